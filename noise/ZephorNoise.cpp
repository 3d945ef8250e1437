#include "ZephorNoise.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#include "ChamberGeometry.h"
#include "EventColumn.h"
#include "FilePaths.h"

namespace {

// Uniform numbers are rand() over this divisor, so they lie in [0, 1].
constexpr double kRandDivisor = 2147483647.0;
// Two preamplifiers per sector: the first serves pads 0-29, the second pads 30-59.
constexpr int kPreampsPerSector = 2;
constexpr int kPadsPerPreamp = chamber::kPadsPerSector / kPreampsPerSector;
constexpr int kPreamps = kPreampsPerSector * chamber::kSectors;
// The smallest radius of an event is searched from here down.
constexpr double kRadiusSearchStart = 100.0;
// A spurious hit's radius is uniform in [-30, 70].
constexpr double kNoiseRadiusSpan = 100.0;
constexpr double kNoiseRadiusOffset = 30.0;
constexpr const char* kNoiseLabel = "noise";

double uniform() { return std::rand() / kRandDivisor; }

bool isChannel(int sector, int pad) {
    return sector >= 0 && sector < chamber::kSectors && pad >= 0 && pad < chamber::kPadsPerSector;
}

template <class T>
void eraseAt(std::vector<T>& values, std::size_t index) {
    if (index < values.size()) values.erase(values.begin() + static_cast<std::ptrdiff_t>(index));
}

// Binds target to a property's vector. A missing property (or one without data) leaves
// target null with a line; a property of the wrong type gives false.
template <class Element>
bool bindColumn(FlowEvent& event, const char* property, const char* label, pf_type type, const char* mismatch,
                std::vector<Element>*& target, const std::string& owner) {
    const EventColumn<Element> column = readColumn<Element>(event, property, type, ColumnLookup::Path);
    target = column.data;
    if (column.problem == ColumnProblem::WrongType) {
        std::cerr << mismatch << std::endl;
        return false;
    }
    if (!column) std::cout << owner << ": " << label << " property not found." << std::endl;
    return true;
}

}  // namespace

ZephorNoise::ZephorNoise(const std::string& name)
    : PFBase(nullptr, "NoName"),
      p_Noise(0.0),
      sigma_E(0.0),
      sigma_r(0.0),
      gainsActive(false),
      hitPad(nullptr),
      hitSector(nullptr),
      hitEnergy(nullptr),
      hitRadius(nullptr),
      hitPart(nullptr),
      currentEvent(nullptr) {
    SetName(name);
    SetDescription("Adds noise-like features to simulated Zephor events");
    AddInput("fevent", &ZephorNoise::processFe, PF_EVENT, "FlowEvent to be analysed");
    AddInput("sigma_E", &ZephorNoise::setSigma_E, PF_DOUBLE, "Sigma of energy uncertainty");
    AddInput("sigma_r", &ZephorNoise::setSigma_r, PF_DOUBLE, "Sigma of radius uncertainty");
    AddInput("p_Noise", &ZephorNoise::setP_Noise, PF_DOUBLE,
             "probability of spurious signal per channel (i.e. larger than 1/480=2e-3 will produce spurious "
             "signals in most events)");
    AddInput("sigma_gain", &ZephorNoise::setSigma_gain, PF_VDOUBLE,
             "Assign random gain to each pad, gaussian distributed around 1 with this sigma. Use two numbers "
             "(s_pad, s_preamp) to assign variation in a preamp and between preamps");
    AddInput(
        "gainfile", &ZephorNoise::setGFile, PF_STRING,
        "File containing relative gains. Use '>file.dat' to save randomly generated gains to that file.");
    AddOutput("fevent", PF_EVENT, "noisy FlowEvent");
    // The table exists from the start, so that an input set before Init cannot index
    // an empty one; Init sets it to 1.0 as well.
    resetGains();
}

ZephorNoise::~ZephorNoise() { std::cout << GetName() << " deleted" << std::endl; }

void ZephorNoise::Init() {
    std::srand(static_cast<unsigned>(std::time(nullptr)));
    resetGains();
    std::cout << GetName() << " initialized." << std::endl;
}

void ZephorNoise::Reset() {}

void ZephorNoise::setSigma_E(double* value) {
    if (value != nullptr) sigma_E = *value;
}

void ZephorNoise::setSigma_r(double* value) {
    if (value != nullptr) sigma_r = *value;
}

void ZephorNoise::setP_Noise(double* value) {
    if (value != nullptr) p_Noise = *value;
}

// ---------------------------------------------------------------------------------------
// Random numbers

std::array<double, 2> ZephorNoise::gaussPair(double sigma) {
    double u, v, s;
    do {
        u = 2.0 * uniform() - 1.0;
        v = 2.0 * uniform() - 1.0;
        s = u * u + v * v;
    } while (s > 1.0);
    const double f = std::sqrt(-2.0 * std::log(s) / s);
    return {v * f * sigma, u * f * sigma};
}

std::vector<double> ZephorNoise::rGauss(const double& sigma) {
    const std::array<double, 2> pair = gaussPair(sigma);
    return {pair[0], pair[1]};
}

double ZephorNoise::GaussPool::next() {
    if (left == 0) {
        pair = owner.gaussPair(sigma);
        left = 2;
    }
    return pair[static_cast<std::size_t>(--left)];
}

// ---------------------------------------------------------------------------------------
// Gains

void ZephorNoise::resetGains() {
    for (auto& sector : gains) sector.fill(1.0);
}

void ZephorNoise::setSigma_gain(std::vector<double>* sigmas) {
    if (sigmas == nullptr || sigmas->empty()) {
        std::cout << GetName() << ": sigma_gain needs one or two numbers, gains unchanged" << std::endl;
        return;
    }
    const std::vector<double>& s = *sigmas;
    // Three or more numbers draw no preamplifier offsets; the user learns that only the
    // first is used rather than finding out from the gains.
    if (s.size() > 2)
        std::cout << GetName() << ": sigma_gain takes one or two numbers, only the first is used"
                  << std::endl;

    const bool withPreamps = s.size() == 2;
    std::array<double, kPreamps> offsets{};
    if (withPreamps) {
        for (int k = 0; k < chamber::kSectors; ++k) {
            const std::array<double, 2> pair = gaussPair(s[1]);
            offsets[static_cast<std::size_t>(2 * k)] = pair[0];
            offsets[static_cast<std::size_t>(2 * k + 1)] = pair[1];
        }
    }

    if (s[0] > 0.0) {
        GaussPool pool(*this, s[0]);
        for (int sector = 0; sector < chamber::kSectors; ++sector) {
            for (int pad = 0; pad < chamber::kPadsPerSector; ++pad) {
                double gain = 1.0 + pool.next();
                if (withPreamps)
                    gain += offsets[static_cast<std::size_t>(2 * sector + (pad < kPadsPerPreamp ? 0 : 1))];
                gains[static_cast<std::size_t>(sector)][static_cast<std::size_t>(pad)] = gain;
            }
        }
        if (!gainSaveFile.empty()) saveGains(gainSaveFile);
        gainsActive = true;
    } else {
        resetGains();
        gainsActive = false;
    }
}

void ZephorNoise::setGFile(std::string* name) {
    if (name == nullptr || name->empty()) return;
    if (name->find('>') != std::string::npos) {
        const std::size_t start = name->find_first_not_of("> \t");
        // Saved in the run's output folder, read relative to the chain file's folder (see FilePaths.h).
        gainSaveFile =
            start == std::string::npos ? std::string() : file_paths::outputPath(name->substr(start));
        if (gainsActive && !gainSaveFile.empty()) saveGains(gainSaveFile);
        return;
    }
    gainReadFile = file_paths::inputPath(*name);
    readGains(gainReadFile);
}

std::vector<FileUser::File> ZephorNoise::FilesInUse() const {
    std::vector<File> files;
    if (!gainReadFile.empty()) files.push_back(File{gainReadFile, false, "gainfile"});
    if (!gainSaveFile.empty()) files.push_back(File{gainSaveFile, true, "gainfile"});
    return files;
}

namespace {

// The part of a gain-file line that is kept: the numbers must begin within it, and the rest of
// a longer line is skipped unread, so that a file without line ends (a device such as
// /dev/zero, or a damaged file) cannot take memory without bound.
constexpr std::size_t kMostKeptOfALine = 4096;

enum class LineRead { Line, End, Error };

// Reads the next line into line, without its end, keeping at most kMostKeptOfALine
// characters; cut tells whether more of the line follows unread.
LineRead readKeptLine(std::FILE* file, std::string& line, bool& cut) {
    line.clear();
    cut = false;
    int c = 0;
    while ((c = std::getc(file)) != EOF && c != '\n') {
        line += static_cast<char>(c);
        if (line.size() == kMostKeptOfALine) {
            cut = true;
            break;
        }
    }
    if (std::ferror(file)) return LineRead::Error;
    if (c == EOF && line.empty() && !cut) return LineRead::End;
    return LineRead::Line;
}

// Skips what is left of a line that was cut; false on a read error.
bool skipRestOfLine(std::FILE* file) {
    int c = 0;
    while ((c = std::getc(file)) != EOF && c != '\n') {
    }
    return !std::ferror(file);
}

}  // namespace

// Read line by line, so that a blank line or a long comment line cannot end the
// reading early; a line without the three numbers still ends it. A file that cannot be read
// to its end (a folder, a failing disk) leaves the gains as after a file that cannot be opened.
void ZephorNoise::readGains(const std::string& file) {
    resetGains();
    std::FILE* in = std::fopen(file.c_str(), "r");
    if (in == nullptr) {
        gainsActive = false;
        std::cout << GetName() << ": Couldn't open file " << file << std::endl;
        return;
    }
    std::string line;
    bool cut = false;
    int lineNumber = 0;
    LineRead read = LineRead::Line;
    while ((read = readKeptLine(in, line, cut)) == LineRead::Line) {
        ++lineNumber;
        if (!line.empty() && line[0] == '#') {
            if (cut && !skipRestOfLine(in)) {
                read = LineRead::Error;
                break;
            }
            continue;
        }
        if (!cut && line.find_first_not_of(" \t\r\f\v") == std::string::npos) continue;
        std::istringstream fields(line);
        int sector = 0, pad = 0;
        double gain = 0.0;
        if (!(fields >> sector >> pad >> gain)) {
            std::cout << GetName() << ": gain file " << file << " line " << lineNumber
                      << ": no sector, pad and gain, rest of file ignored" << std::endl;
            break;
        }
        if (cut && !skipRestOfLine(in)) {
            read = LineRead::Error;
            break;
        }
        if (!isChannel(sector, pad)) {
            std::cout << GetName() << ": gain file " << file << " line " << lineNumber
                      << ": sector or pad out of range, skipped" << std::endl;
            continue;
        }
        gains[static_cast<std::size_t>(sector)][static_cast<std::size_t>(pad)] = gain;
    }
    const int readError = errno;
    std::fclose(in);
    if (read == LineRead::Error) {
        resetGains();
        gainsActive = false;
        std::cout << GetName() << ": Couldn't read file " << file << ": " << std::strerror(readError)
                  << std::endl;
        return;
    }
    gainsActive = true;
    std::cout << GetName() << ": relative gains set." << std::endl;
}

// Written under a temporary name beside the file and renamed when complete, so that a gain file
// under its own name is never one cut short (the rule every writer of this project follows). A
// name that stands for something other than a regular file (/dev/null) is written directly.
void ZephorNoise::saveGains(std::string& file) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path target(file);
    const bool direct = fs::exists(target, ec) && !fs::is_regular_file(target, ec);
    const std::string written =
        direct ? file : (target.parent_path() / ("." + target.filename().string() + ".part")).string();
    std::ofstream out(written, std::ios::out | std::ios::trunc);
    if (!out) {
        std::cout << GetName() << ": Couldn't open file " << file << std::endl;
        return;
    }
    out << "## Saved randomized gains\n# Sector\tPad\tMean\n";
    for (int sector = 0; sector < chamber::kSectors; ++sector)
        for (int pad = 0; pad < chamber::kPadsPerSector; ++pad)
            out << sector << '\t' << pad << '\t'
                << gains[static_cast<std::size_t>(sector)][static_cast<std::size_t>(pad)] << '\n';
    out.close();
    // A full disk must not be reported as a saved file.
    if (!out || (!direct && std::rename(written.c_str(), file.c_str()) != 0)) {
        if (!direct) std::remove(written.c_str());
        std::cout << GetName() << ": Couldn't write file " << file << std::endl;
        return;
    }
    std::cout << GetName() << ": Saved randomized gains to file " << file << std::endl;
}

// ---------------------------------------------------------------------------------------
// Events

void ZephorNoise::unbind() {
    hitPad = hitSector = nullptr;
    hitEnergy = hitRadius = nullptr;
    hitPart = nullptr;
    currentEvent = nullptr;
}

bool ZephorNoise::bind(FlowEvent* event) {
    currentEvent = event;
    const bool typesMatch = bindColumn(*event, "Pad", "Pad", PF_VSHORT,
                                       "Incompatible with non-short pad vector", hitPad, GetName()) &&
                            bindColumn(*event, "Sector", "Sector", PF_VSHORT,
                                       "Incompatible with non-short sector vector", hitSector, GetName()) &&
                            bindColumn(*event, "Energy", "Energy", PF_VDOUBLE,
                                       "Incompatible with non-double energy vector", hitEnergy, GetName()) &&
                            bindColumn(*event, "r", "Radius", PF_VDOUBLE,
                                       "Incompatible with non-double radius vector", hitRadius, GetName());
    if (!typesMatch) {
        // Stay unbound, so that the next event is bound afresh.
        unbind();
        return false;
    }
    hitPart = readColumn<std::string>(*event, "PointPart_s", PF_VSTRING, ColumnLookup::Path).data;
    return true;
}

void ZephorNoise::processFe(FlowEvent* event) {
    if (event == nullptr) {
        std::cout << GetName() << ": null event ignored" << std::endl;
        return;
    }
    if (event != currentEvent && !bind(event)) return;
    if (event->setupPass) {
        SendOutput(0, currentEvent);
        return;
    }
    // Steps whose columns are missing are skipped.
    if (gainsActive && hitEnergy != nullptr && hitSector != nullptr && hitPad != nullptr) applyGains();
    if (sigma_E != 0.0 && hitEnergy != nullptr) addNoise(*hitEnergy, sigma_E);
    if (sigma_r != 0.0 && hitRadius != nullptr) addNoise(*hitRadius, sigma_r);
    if (p_Noise != 0.0 && hitPad != nullptr && hitSector != nullptr && hitEnergy != nullptr &&
        hitRadius != nullptr)
        addSpuriousSignals();
    SendOutput(0, currentEvent);
}

// Hits outside the detector's channels (BGO, unmapped) and hits beyond the end of
// "Sector" or "Pad" keep their energy.
void ZephorNoise::applyGains() {
    std::vector<double>& energy = *hitEnergy;
    const std::size_t hits = std::min({energy.size(), hitSector->size(), hitPad->size()});
    for (std::size_t i = 0; i < hits; ++i) {
        const int sector = (*hitSector)[i];
        const int pad = (*hitPad)[i];
        if (isChannel(sector, pad))
            energy[i] = gains[static_cast<std::size_t>(sector)][static_cast<std::size_t>(pad)] * energy[i];
    }
}

void ZephorNoise::addNoise(std::vector<double>& values, double sigma) {
    GaussPool pool(*this, sigma);
    for (double& value : values) value += pool.next();
}

// Only the detector's own sectors take spurious signals: sector 99 marks BGO and
// unmapped hits, which have no pads to strike.
void ZephorNoise::addSpuriousSignals() {
    std::array<bool, chamber::kSectors> hitSectors{};
    for (const short sector : *hitSector)
        if (sector >= 0 && sector < chamber::kSectors) hitSectors[static_cast<std::size_t>(sector)] = true;

    for (int sector = 0; sector < chamber::kSectors; ++sector) {
        if (!hitSectors[static_cast<std::size_t>(sector)]) continue;
        for (int pad = 0; pad < chamber::kPadsPerSector; ++pad)
            if (p_Noise > uniform()) strikeChannel(static_cast<short>(sector), static_cast<short>(pad));
    }
}

// A struck channel loses its hit if it has one, else gains a hit; a new hit below the
// event's smallest radius lifts every radius so that the smallest one is kept.
void ZephorNoise::strikeChannel(short sector, short pad) {
    std::vector<short>& pads = *hitPad;
    std::vector<short>& sectors = *hitSector;
    std::vector<double>& radii = *hitRadius;
    const std::size_t hitCount = pads.size();

    double smallestRadius = kRadiusSearchStart;
    std::size_t struck = hitCount;
    for (std::size_t h = 0; h < hitCount; ++h) {
        if (h < radii.size() && radii[h] < smallestRadius) smallestRadius = radii[h];
        if (h < sectors.size() && pads[h] == pad && sectors[h] == sector) struck = h;
    }

    if (struck < hitCount) {
        eraseAt(pads, struck);
        eraseAt(sectors, struck);
        eraseAt(*hitEnergy, struck);
        eraseAt(radii, struck);
        if (hitPart != nullptr) eraseAt(*hitPart, struck);
        return;
    }

    pads.push_back(pad);
    sectors.push_back(sector);
    hitEnergy->push_back(uniform());
    if (hitPart != nullptr) hitPart->push_back(kNoiseLabel);
    const double radius = kNoiseRadiusSpan * uniform() - kNoiseRadiusOffset;
    radii.push_back(radius);
    if (smallestRadius > radius) {
        const double lift = smallestRadius - radius;
        for (double& r : radii) r += lift;
    }
}
