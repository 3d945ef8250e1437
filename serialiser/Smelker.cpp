#include "Smelker.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <iostream>

#include "ChamberGeometry.h"
#include "DefaultFormat.h"
#include "EventColumn.h"

namespace {

// The converters mark BGO hits (and unmapped channels) with this sector number.
constexpr short kBgoSector = chamber::kUnmappedSector;
// A pad's position along its row, in mm.
constexpr double kPadRowLength = chamber::kPadRowLengthMm;
constexpr double kPadsPerRow = chamber::kPadsPerSector;
// Room a hit may take: a sector header and a line of three numbers, each number with the
// scratch room its writer needs behind it. The text itself is about a third of that.
constexpr std::size_t kMaxHitChars = 8 + 3 * kDefaultFormatMaxChars + 3;
// "#TIME ", a 64-bit number, "\n##\n" and the terminating zero.
constexpr std::size_t kTailChars = 32;
// Room for about 300 hits from the start; a larger event grows it once.
constexpr std::size_t kInitialTextCapacity = 32768;
constexpr int kIntegerChars = 20;  // the longest 64-bit number

// The position the text gives a pad: along its row, from 0 for pad 0.
double padZ(short pad) { return pad * kPadRowLength / kPadsPerRow; }

char* writeInteger(long long value, char* out) { return std::to_chars(out, out + kIntegerChars, value).ptr; }

char* writeUnsigned(unsigned long long value, char* out) {
    return std::to_chars(out, out + kIntegerChars, value).ptr;
}

// The column's vector when the property exists with the expected type and data;
// otherwise null, with a line unless GetProperty already reported it missing.
template <class Element>
const std::vector<Element>* lookUp(FlowEvent& event, const char* property, pf_type expected,
                                   const std::string& owner) {
    const EventColumn<Element> column = readColumn<Element>(event, property, expected, ColumnLookup::Path);
    if (column.problem == ColumnProblem::WrongType)
        std::cout << owner << ": property " << property << " has type " << pfTypeName(column.foundType())
                  << ", expected " << pfTypeName(expected) << std::endl;
    else if (column.problem == ColumnProblem::NoData)
        std::cout << owner << ": property " << property << " has no data" << std::endl;
    return column.data;
}

}  // namespace

Smelker::Smelker(const std::string& name) : PFBase(nullptr, "NoName"), bgo(false), textLength(0) {
    SetName(name);
    SetDescription("Create string representation of ZEPHOR event for SMELK and Morvik");
    AddInput("fevent", &Smelker::smelk, PF_EVENT, "ZEPHOR FlowEvent to transmogrify");
    AddInput("bgo", &Smelker::setBGO, PF_SHORT, "set to 1 if BGO is present");
    AddOutput("smelked", PF_CSTRING, "C-String representation");
    buffer.resize(kInitialTextCapacity);
    for (std::size_t pad = 0; pad < padTexts.size(); ++pad) {
        char text[kDefaultFormatMaxChars];
        const char* end = writeDefaultFormat(padZ(static_cast<short>(pad)), text);
        PadText& z = padTexts[pad];
        z.length = static_cast<std::size_t>(end - text);
        std::memcpy(z.text, text, sizeof z.text);
    }
    std::cout << GetName() << " instantiated" << std::endl;
}

Smelker::~Smelker() { std::cout << GetName() << " deleted" << std::endl; }

void Smelker::setBGO(short* value) {
    if (value == nullptr) return;
    bgo = *value != 0;
}

void Smelker::smelk(FlowEvent* event) {
    if (event == nullptr) {
        std::cout << GetName() << ": null event ignored" << std::endl;
        return;
    }
    if (event->setupPass) return;

    Columns columns;
    if (bgo && !lookUpBgoColumns(*event, columns)) return;
    if (!lookUpHitColumns(*event, columns)) return;

    // "Timerange" is optional (only UK MIDAS events carry it), so its absence is not
    // reported for every event; an empty one is read like a missing one: time 0.
    columns.timeRange = nullptr;
    if (event->find("Timerange") != event->end()) {
        const auto* range = lookUp<unsigned long long>(*event, "Timerange", PF_VULONG, GetName());
        if (range != nullptr && !range->empty()) columns.timeRange = range;
    }

    const std::size_t hits = writableHits(columns);
    if (hits < columns.sector->size())
        std::cout << GetName() << ": hit columns of unequal length, " << hits << " hits written" << std::endl;

    writeText(columns, hits);
    SendOutput(0, buffer.data());
}

bool Smelker::lookUpBgoColumns(FlowEvent& event, Columns& columns) {
    columns.channel = lookUp<short>(event, "Channel", PF_VSHORT, GetName());
    columns.pulseHeight = lookUp<short>(event, "Pulseheight", PF_VSHORT, GetName());

    // The decoder's time stamps are 64-bit; a list of short is read as such. Missing data is
    // told before a type that is neither.
    const EventColumn<unsigned long long> time =
        readColumn<unsigned long long>(event, "Time", PF_VULONG, ColumnLookup::Path);
    columns.timeStamps = time.data;
    if (time.problem == ColumnProblem::WrongType && time.foundType() == PF_VSHORT)
        columns.shortTimes = readColumn<short>(event, "Time", PF_VSHORT).data;
    const bool noData = time.property != nullptr && time.property->data == nullptr;
    if (noData)
        std::cout << GetName() << ": property Time has no data" << std::endl;
    else if (time.problem == ColumnProblem::WrongType && columns.shortTimes == nullptr)
        std::cout << GetName() << ": property Time has type " << pfTypeName(time.foundType()) << ", expected "
                  << pfTypeName(PF_VULONG) << " or " << pfTypeName(PF_VSHORT) << std::endl;
    const bool timePresent = columns.timeStamps != nullptr || columns.shortTimes != nullptr;
    return columns.channel != nullptr && columns.pulseHeight != nullptr && timePresent;
}

bool Smelker::lookUpHitColumns(FlowEvent& event, Columns& columns) {
    columns.sector = lookUp<short>(event, "Sector", PF_VSHORT, GetName());
    columns.pad = lookUp<short>(event, "Pad", PF_VSHORT, GetName());
    columns.radius = lookUp<double>(event, "r", PF_VDOUBLE, GetName());
    columns.energy = lookUp<double>(event, "Energy", PF_VDOUBLE, GetName());
    return columns.sector != nullptr && columns.pad != nullptr && columns.radius != nullptr &&
           columns.energy != nullptr;
}

// Only the hits that every column read holds can be written.
std::size_t Smelker::writableHits(const Columns& columns) const {
    std::size_t hits = columns.sector->size();
    hits = std::min({hits, columns.pad->size(), columns.radius->size(), columns.energy->size()});
    if (bgo) {
        const std::size_t times =
            columns.timeStamps != nullptr ? columns.timeStamps->size() : columns.shortTimes->size();
        hits = std::min({hits, columns.channel->size(), columns.pulseHeight->size(), times});
    }
    return hits;
}

void Smelker::writeText(const Columns& columns, std::size_t hits) {
    const std::size_t room = hits * kMaxHitChars + kTailChars;
    if (buffer.size() < room) buffer.resize(room);
    char* out = buffer.data();
    int previousSector = -1;
    for (std::size_t i = 0; i < hits; ++i) {
        const short sector = (*columns.sector)[i];
        // Without the BGO columns such a hit cannot be written, and a line under a BGO
        // header would be read as channel, time and pulse height: it is left out whole.
        if (sector == kBgoSector && !bgo) continue;

        if (sector != previousSector || previousSector < 0) {
            *out++ = '#';
            if (sector == kBgoSector) {
                std::memcpy(out, "BGO", 3);
                out += 3;
            } else {
                out = writeInteger(sector, out);
            }
            *out++ = '\n';
        }
        previousSector = sector;

        if (sector == kBgoSector) {
            out = writeInteger((*columns.channel)[i], out);
            *out++ = '\t';
            if (columns.timeStamps != nullptr)
                out = writeUnsigned((*columns.timeStamps)[i], out);
            else
                out = writeInteger((*columns.shortTimes)[i], out);
            *out++ = '\t';
            out = writeInteger((*columns.pulseHeight)[i], out);
        } else {
            const short pad = (*columns.pad)[i];
            if (pad >= 0 && pad < chamber::kPadsPerSector) {
                const PadText& z = padTexts[static_cast<std::size_t>(pad)];
                std::memcpy(out, z.text, sizeof z.text);
                out += z.length;
            } else {
                out = writeDefaultFormat(padZ(pad), out);
            }
            *out++ = '\t';
            out = radiusTexts.Write((*columns.radius)[i], out);
            *out++ = '\t';
            out = energyTexts.Write((*columns.energy)[i], out);
        }
        *out++ = '\n';
    }
    std::memcpy(out, "#TIME ", 6);
    out = writeUnsigned(columns.timeRange != nullptr ? columns.timeRange->front() : 0, out + 6);
    std::memcpy(out, "\n##\n", 5);  // with the terminating zero
    textLength = static_cast<std::size_t>(out + 4 - buffer.data());
}
