/*
 * Turns the events of a run into one MIDAS file. Start opens the output, write() builds each
 * record in a shared byte buffer that emit() hands to the compressing writer, and Stop adds the
 * end-of-run event and closes the file. The begin-of-run event waits for the first data event,
 * because the run number and settings may come from it. The first failure is kept until the next
 * Start, and write() drops events while it stands.
 */
#include "MidasFileWriter.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iostream>
#include <limits>

#include "MidasFormat.h"
#include "MidasJoin.h"
#include "TextFiles.h"

namespace {

constexpr std::uint16_t kDefaultEventId = 1;
constexpr int kDefaultRunNumber = 1;

// A fixed time for the run's events from SOURCE_DATE_EPOCH (as for reproducible builds, so that
// two runs of the same events write the same bytes); -1 when it is not set to a number.
long long fixedClock() {
    const char* fixed = std::getenv("SOURCE_DATE_EPOCH");
    // Checking the first character for a digit turns away an empty value, leading blanks and
    // signs, which strtoull would otherwise accept: "-1" would wrap to a huge number.
    if (fixed == nullptr || *fixed < '0' || *fixed > '9') return -1;
    char* end = nullptr;
    errno = 0;
    const unsigned long long seconds = std::strtoull(fixed, &end, 10);
    // The whole text must be a number that fits the 32-bit time stamp of an event header, so "12x"
    // and 4294967296 both give -1.
    if (*end != '\0' || errno != 0 || seconds > std::numeric_limits<std::uint32_t>::max()) return -1;
    return static_cast<long long>(seconds);
}

// The first number of a one-number column the event may carry (serial, event_id, ...).
bool headerField(FlowEvent& event, const char* name, unsigned long long& value) {
    const auto it = event.find(name);
    if (it == event.end() || it->second.type != PF_VULONG || it->second.data == nullptr) return false;
    const auto& values = *static_cast<const std::vector<unsigned long long>*>(it->second.data);
    if (values.empty()) return false;
    value = values[0];
    return true;
}

// The bytes of a bank property's contents.
bool contentsOf(const FlowProperty& property, const void*& data, std::size_t& bytes) {
    if (property.data == nullptr) return false;
    switch (property.type) {
        case PF_STRING: {
            const auto& text = *static_cast<const std::string*>(property.data);
            data = text.data();
            bytes = text.size();
            return true;
        }
// The cast relies on property.type naming the real vector type. The size is in bytes, so three
// floats give 12.
#define ZEPHOR_BANK_VECTOR(code, Element)                                              \
    case code: {                                                                       \
        const auto& values = *static_cast<const std::vector<Element>*>(property.data); \
        data = values.data();                                                          \
        bytes = values.size() * sizeof(Element);                                       \
        return true;                                                                   \
    }
            ZEPHOR_BANK_VECTOR(PF_VUSHORT, unsigned short)
            ZEPHOR_BANK_VECTOR(PF_VSHORT, short)
            ZEPHOR_BANK_VECTOR(PF_VUINT, unsigned int)
            ZEPHOR_BANK_VECTOR(PF_VFLOAT, float)
            ZEPHOR_BANK_VECTOR(PF_VDOUBLE, double)
            ZEPHOR_BANK_VECTOR(PF_VULONG, unsigned long long)
#undef ZEPHOR_BANK_VECTOR
        default: return false;
    }
}

}  // namespace

MidasFileWriter::MidasFileWriter(const std::string& name) : PFBase(nullptr, "NoName") {
    SetName(name);
    SetDescription(
        "Writes every event it receives as a MIDAS data event holding the event's banks (properties marked "
        "as banks, as VF48Encoder and MidasFileReader make them), between begin- and end-of-run events with "
        "a settings dump; .mid, .mid.gz, .mid.lz4 or .mid.bz2 by the name's ending, written under a "
        "temporary name until complete");
    AddInput("event", &MidasFileWriter::write, PF_EVENT, "events to write");
    AddInput("file", &MidasFileWriter::setFile, PF_STRING,
             "MIDAS file to write, relative to the output folder; its ending chooses the compression: .mid "
             "plain, .mid.gz gzip, .mid.lz4 LZ4, .mid.bz2 bzip2 (default \"run.mid\")");
    AddInput("run_number", &MidasFileWriter::setRunNumber, PF_INT,
             "run number (default: the events' \"run_number\" when they carry one, else 1)");
    AddInput("settings", &MidasFileWriter::setSettings, PF_STRING,
             "settings dump of the begin- and end-of-run events (default: the events' \"run_settings\" when "
             "they carry one, else a short JSON record of the run)");
}

// A run that never reached a successful close in Stop must not leave its output behind as a
// finished file.
MidasFileWriter::~MidasFileWriter() { out.abandon(); }

void MidasFileWriter::setFile(std::string* file) {
    if (file != nullptr) fileName = *file;
}

void MidasFileWriter::setRunNumber(int* number) {
    if (number == nullptr) return;
    // Negative numbers are refused because -1 in chosenRunNumber means that no number was chosen.
    if (*number < 0) return RefuseSetting("a run number, 0 or more");
    chosenRunNumber = *number;
}

std::vector<FileUser::File> MidasFileWriter::FilesInUse() const {
    if (fileName.empty()) return {};
    // The path goes through the same outputPath call as in Start, so the file reported is the one
    // opened.
    return {File{text_files::outputPath(fileName), true, "file"}};
}

void MidasFileWriter::setSettings(std::string* dump) {
    if (dump == nullptr) return;
    // Kept apart from the text, so that a chosen empty dump still overrides the events'
    // "run_settings"; beginRun then falls back to the default record.
    settingsChosen = true;
    chosenSettings = *dump;
}

void MidasFileWriter::fail(const std::string& what) {
    // Only the first message is kept, as later ones tend to follow from it.
    if (failure.empty()) failure = what;
    out.abandon();
}

std::uint32_t MidasFileWriter::now() const {
    return static_cast<std::uint32_t>(fixedTime >= 0 ? fixedTime : std::time(nullptr));
}

void MidasFileWriter::Start() {
    failure.clear();
    runBegun = false;
    dataEvents = 0;
    fixedTime = fixedClock();
    // Read after fixedTime is set, because now() depends on it.
    startTime = now();
    Compression compression = Compression::None;
    if (!midasCompressionOfName(fileName, compression)) {
        fail("file name \"" + fileName + "\" must end in .mid, .mid.gz, .mid.lz4 or .mid.bz2");
        return;
    }
    std::string error;
    if (!out.open(text_files::outputPath(fileName), compression, error)) fail(error);
}

void MidasFileWriter::Stop() {
    if (!out.isOpen()) return;
    // A run without any data event still gets its begin-of-run event here, so the file always has
    // both ends.
    if (!runBegun && !beginRun(nullptr)) return;
    if (!writeRunEvent(midas::kEndOfRun)) return;
    std::string error;
    if (!out.close(error)) fail(error);
}

void MidasFileWriter::write(FlowEvent* event) {
    // Set-up passes exist for receivers to bind to properties and are not data, so they are
    // neither written nor counted.
    if (event == nullptr || !failure.empty() || !out.isOpen() || event->setupPass) return;
    if (!runBegun && !beginRun(event)) return;
    writeDataEvent(*event);
}

// Uses runNumber and startTime, so beginRun must settle the run number before calling it.
std::string MidasFileWriter::defaultSettings() const {
    return "{\n  \"Experiment\": {\"Name\": \"ZEPHOR\"},\n  \"Runinfo\": {\"Run number\": " +
           std::to_string(runNumber) + ", \"Start time\": \"" + midas::utcText(startTime) +
           "\", \"Start time binary\": " + std::to_string(startTime) + "},\n  \"Writer\": {\"Name\": \"" +
           GetName() + "\", \"File\": \"" + fileName + "\"}\n}\n";
}

// The run number and the settings come from the inputs, else from the first event.
bool MidasFileWriter::beginRun(FlowEvent* first) {
    // Set before anything is written, so the begin-of-run event is attempted once even if writing
    // it fails.
    runBegun = true;
    // An input wins over the event, and the event over the default: with no input, an event
    // carrying 42 gives run 42, while an input of 0 gives run 0 whatever the event says.
    runNumber = chosenRunNumber >= 0 ? chosenRunNumber : kDefaultRunNumber;
    settings.clear();
    if (first != nullptr) {
        const auto number = first->find("run_number");
        if (chosenRunNumber < 0 && number != first->end() && number->second.type == PF_INT &&
            number->second.data != nullptr && *static_cast<const int*>(number->second.data) >= 0)
            runNumber = *static_cast<const int*>(number->second.data);
        const auto dump = first->find("run_settings");
        if (dump != first->end() && dump->second.type == PF_STRING && dump->second.data != nullptr)
            settings = *static_cast<const std::string*>(dump->second.data);
    }
    if (settingsChosen) settings = chosenSettings;
    // Reached with an empty text when neither source gave a dump, or when the one given was empty.
    if (settings.empty()) settings = defaultSettings();
    return writeRunEvent(midas::kBeginOfRun);
}

bool MidasFileWriter::writeRunEvent(std::uint16_t id) {
    bytes.clear();
    midas::EventHeader header;
    header.id = id;
    header.triggerMask = midas::kRunMark;
    // In run events the serial field carries the run number, not a count.
    header.serial = static_cast<std::uint32_t>(runNumber);
    // The begin-of-run event takes the stored start time, so its header agrees with the "Start
    // time binary" of the default settings.
    header.timeStamp = id == midas::kBeginOfRun ? startTime : now();
    header.dataSize = static_cast<std::uint32_t>(settings.size());
    midas::appendEventHeader(bytes, header);
    bytes.insert(bytes.end(), settings.begin(), settings.end());
    return emit();
}

bool MidasFileWriter::writeDataEvent(FlowEvent& event) {
    bytes.clear();
    // Leaves room for the event header, which needs the data size and is filled in last.
    bytes.resize(midas::kEventHeaderBytes);
    midas::appendU32(bytes, 0);  // all_bank_size, known at the end
    midas::appendU32(bytes, midas::kBanks32Aligned);
    if (!appendBanks(event)) return false;
    // Counts the bank list header and the banks but not the event header. With 24 bytes of banks,
    // dataSize is 32 and all_bank_size, patched below, is 32 - 8 = 24.
    const std::size_t dataSize = bytes.size() - midas::kEventHeaderBytes;
    if (dataSize > std::numeric_limits<std::uint32_t>::max()) {
        fail("an event of " + std::to_string(dataSize) + " bytes is too large for a MIDAS file (4 GiB)");
        return false;
    }
    midas::putU32(bytes, midas::kEventHeaderBytes,
                  static_cast<std::uint32_t>(dataSize - midas::kBankListHeaderBytes));

    // Header fields the event carries (a file being copied) are kept; the rest are made here.
    unsigned long long id = kDefaultEventId, mask = 0, serial = dataEvents, stamp = 0;
    headerField(event, "event_id", id);
    headerField(event, "trigger_mask", mask);
    headerField(event, "serial", serial);
    // The clock is asked only when the event brings no stamp, so a copied event keeps its original
    // time.
    if (!headerField(event, "time_stamp", stamp)) stamp = now();
    midas::EventHeader header;
    header.id = static_cast<std::uint16_t>(id);
    header.triggerMask = static_cast<std::uint16_t>(mask);
    header.serial = static_cast<std::uint32_t>(serial);
    header.timeStamp = static_cast<std::uint32_t>(stamp);
    header.dataSize = static_cast<std::uint32_t>(dataSize);
    midas::putEventHeader(bytes.data(), header);
    ++dataEvents;
    return emit();
}

// Banks follow the event's own iteration order. On failure the buffer may hold some banks already,
// but writeDataEvent returns before emitting it.
bool MidasFileWriter::appendBanks(FlowEvent& event) {
    for (const auto& [name, property] : event) {
        const std::uint32_t code = midas::bankTypeOf(property);
        // Code 0 means the property is not marked as a bank, as with "serial" or "run_number".
        if (code == 0) continue;
        const midas::BankType* type = midas::findBankType(code);
        if (!midas::isBankName(name.data(), name.size())) {
            fail("property \"" + name +
                 "\" is marked as a bank, but a bank name has four printable characters");
            return false;
        }
        // The type code must agree with what the property holds, since the code sets the element
        // size used for the byte swap. Code 6 (u32) on a float vector fails here, as 6 stands for
        // PF_VUINT. The null test must come first.
        if (type == nullptr || type->type != property.type) {
            fail("property \"" + name + "\" is marked as a bank of type code " + std::to_string(code) +
                 " but holds a " + pfTypeName(property.type));
            return false;
        }
        const void* data = nullptr;
        std::size_t size = 0;
        if (!contentsOf(property, data, size)) continue;  // no data: no bank in this event
        midas::appendBank(bytes, name.data(), code, data, size, type->elementBytes);
    }
    return true;
}

// The one way to the output for run and data events alike, so that every write error ends in
// fail().
bool MidasFileWriter::emit() {
    std::string error;
    if (out.write(bytes.data(), bytes.size(), error)) return true;
    fail(error);
    return false;
}
