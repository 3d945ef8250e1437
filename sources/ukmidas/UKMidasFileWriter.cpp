/*
 * Packs incoming events into fixed-size UK MIDAS blocks and writes them to disk. Start opens the
 * output and prepares an empty block, write encodes one event into a scratch buffer and copies it
 * into the block, and flushBlock sends the block out when the next event no longer fits. Stop
 * flushes the last block, closes the descriptor and then decides whether the file is kept. The
 * first failure text is shared by these steps: once it is set, later events are ignored and the
 * file is not kept. A single event that cannot be encoded is only reported and skipped.
 */
#include "UKMidasFileWriter.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>

#include "EventColumn.h"
#include "TextFiles.h"

namespace {

constexpr int kDefaultBlockSize = 65536;
// Blocks this writer makes stay within what a reader takes by default.
constexpr int kLargestBlock = 65536;

const char* const kAdcChannelColumn = "ADCChannel";
const char* const kAdcValueColumn = "ADCValue";
const char* const kTdcChannelColumn = "TDCChannel";
const char* const kTdcValueColumn = "TDCValue";

const std::vector<short> kNoShorts;
const std::vector<std::string> kNoLabels;

// The readings under either code: both hold unsigned 16-bit values (the simulation sends them
// with code 20, a file reader with 21).
const std::vector<unsigned short>* readings(FlowEvent& event, const char* name, std::string& problem) {
    EventColumn<unsigned short> column = readColumn<unsigned short>(event, name, PF_VUSHORT);
    if (column.problem == ColumnProblem::WrongType && column.foundType() == PF_VSHORT)
        column = readColumn<unsigned short>(event, name, PF_VSHORT);
    if (column) return column.data;
    if (column.property == nullptr || column.property->data == nullptr)
        problem = std::string("event has no property \"") + name +
                  "\"; the writer takes ADCChannel, ADCValue, TDCChannel and TDCValue";
    else
        problem = std::string("property \"") + name + "\" has type " + pfTypeName(column.foundType()) +
                  ", expected vector<unsigned short> or vector<short>";
    return nullptr;
}

// Looks up one truth column and collects problems instead of stopping at the first. A column that
// is there with another type still sets seen, and is listed in missing with its type, so a caller
// can tell partial truth from none at all.
template <class Element>
const std::vector<Element>* truthColumn(FlowEvent& event, const char* name, pf_type type, bool& seen,
                                        std::string& missing) {
    const EventColumn<Element> column = readColumn<Element>(event, name, type);
    const bool present = column.property != nullptr && column.property->data != nullptr;
    seen = seen || present;
    if (column) return column.data;
    missing += std::string(missing.empty() ? "" : ", ") + name +
               (present ? std::string(" (of type ") + pfTypeName(column.foundType()) + ")" : "");
    return nullptr;
}

}  // namespace

UKMidasFileWriter::UKMidasFileWriter(const std::string& name)
    : PFBase(nullptr, "NoName"), fileName("run.ebye"), blockSize(kDefaultBlockSize) {
    SetName(name);
    SetDescription(
        "Writes the UK MIDAS readings ADCChannel, ADCValue, TDCChannel, TDCValue of every event it receives "
        "as "
        "a UK MIDAS event-by-event file that UKMidasFileReader reads back, with the simulation's truth when "
        "the events carry it");
    AddInput("event", &UKMidasFileWriter::write, PF_EVENT, "events to write");
    AddInput("file", &UKMidasFileWriter::setFile, PF_STRING,
             "file to write, relative to the output folder (default \"run.ebye\")");
    AddInput("block_size", &UKMidasFileWriter::setBlockSize, PF_INT,
             "block size in bytes, a multiple of 1024 up to 65536 (default 65536)");
    std::cout << GetName() << " instantiated" << std::endl;
}

// A run still open is ended here, so that its last, partly filled block reaches the file.
UKMidasFileWriter::~UKMidasFileWriter() {
    if (started) Stop();
    std::cout << GetName() << " deleted" << std::endl;
}

void UKMidasFileWriter::setFile(std::string* file) {
    if (file != nullptr) fileName = *file;
}

void UKMidasFileWriter::setBlockSize(int* bytes) {
    if (bytes == nullptr) return;
    // A refused size leaves the earlier one in force. For example 2048 passes, while 3000 is
    // refused because it leaves a remainder of 952 when divided by 1024.
    if (*bytes < static_cast<int>(ebye::kBoundary) || *bytes > kLargestBlock ||
        *bytes % static_cast<int>(ebye::kBoundary) != 0)
        return RefuseSetting("a multiple of 1024 from 1024 to " + std::to_string(kLargestBlock));
    blockSize = static_cast<std::size_t>(*bytes);
}

std::vector<FileUser::File> UKMidasFileWriter::FilesInUse() const {
    if (fileName.empty()) return {};
    return {File{text_files::outputPath(fileName), true, "file"}};
}

// Keeps the first failure only, since later ones are often consequences of it. A non-empty text
// also stops further writing and makes Stop give up the file.
void UKMidasFileWriter::fail(const std::string& what) {
    if (failure.empty()) failure = what;
}

void UKMidasFileWriter::Start() {
    if (started) Stop();
    failure.clear();
    current = nullptr;
    eventsReceived = eventsWritten = eventsSkipped = blocksWritten = 0;
    sequence = 0;
    // Set before anything can fail, so that Stop still does its clean-up after a Start that went
    // wrong.
    started = true;
    if (fileName.empty()) {
        fail("no file given (input \"file\")");
        return;
    }
    std::string error;
    if (!file.Begin(text_files::outputPath(fileName), error)) {
        fail(error);
        return;
    }
    descriptor = ::open(file.WritePath().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (descriptor < 0) {
        fail("cannot create " + file.WritePath() + ": " + std::strerror(errno));
        file.Discard();
        return;
    }
    // The buffer is one whole block. Filling starts behind the header's place, because the header
    // holds the data length and is written only when the block is flushed.
    block.assign(blockSize, ebye::kFiller);
    blockFill = ebye::kBlockHeaderSize;
}

void UKMidasFileWriter::closeFile() {
    if (descriptor >= 0 && ::close(descriptor) != 0)
        fail("cannot write " + file.WritePath() + ": " + std::strerror(errno));
    // Reset even when close reports an error, so the same descriptor is not closed twice.
    descriptor = -1;
}

void UKMidasFileWriter::Stop() {
    if (!started) return;
    started = false;
    // After a failure the block in hand is dropped, as the file will not be kept anyway.
    if (descriptor >= 0 && failure.empty()) flushBlock();
    // Closing comes before Finish because close can itself report a write error, which must count
    // when deciding whether to keep the file.
    closeFile();
    // A file this writer could not finish, or one of a failed run, is removed.
    std::string error;
    const bool kept = file.Finish(failure.empty(), error);
    if (!error.empty()) fail(error);
    if (!kept) return;
    std::cout << GetName() << ": wrote " << ebye::counted(eventsWritten, "event") << " in "
              << ebye::counted(blocksWritten, "block") << " to " << file.FinalPath();
    if (eventsSkipped > 0)
        std::cout << "; " << ebye::counted(eventsSkipped, "event") << " could not be written, each reported";
    std::cout << std::endl;
}

// Looks up the columns once and keeps pointers to their vectors, which write reuses while the same
// event object comes back. Each lookup depends on the one before, so the problem reported is
// normally the first missing column.
bool UKMidasFileWriter::bind(FlowEvent& event) {
    current = &event;
    std::string problem;
    adcChannel = readings(event, kAdcChannelColumn, problem);
    if (adcChannel != nullptr) adcValue = readings(event, kAdcValueColumn, problem);
    if (adcValue != nullptr) tdcChannel = readings(event, kTdcChannelColumn, problem);
    if (tdcChannel != nullptr) tdcValue = readings(event, kTdcValueColumn, problem);
    if (!problem.empty()) {
        // Writing the wrong columns would make a file that looks like data: the run fails.
        adcChannel = adcValue = tdcChannel = tdcValue = nullptr;
        fail(problem);
        return false;
    }
    bindTruth(event);
    return true;
}

// Truth is written when the event carries the per-track truth and at least one of the per-hit
// columns; a missing per-hit column is written empty, which TrackQuality reads as absent.
void UKMidasFileWriter::bindTruth(FlowEvent& event) {
    bool seen = false;
    std::string missing;
    truth.z0 = truthColumn<double>(event, "true_z0", PF_VDOUBLE, seen, missing);
    truth.slope = truthColumn<double>(event, "true_slope", PF_VDOUBLE, seen, missing);
    truth.angle = truthColumn<double>(event, "true_angle", PF_VDOUBLE, seen, missing);
    truth.sector = truthColumn<short>(event, "true_sector", PF_VSHORT, seen, missing);
    truth.neighbour = truthColumn<short>(event, "true_sector2", PF_VSHORT, seen, missing);
    truth.pads = truthColumn<short>(event, "true_pads", PF_VSHORT, seen, missing);
    // Per-track and per-hit gaps are kept apart because they weigh differently: one missing
    // per-track column rules truth out, while one of the two per-hit columns may be absent.
    const std::string perTrackMissing = missing;
    std::string perHitMissing;
    truth.hitTrack = truthColumn<short>(event, "true_track", PF_VSHORT, seen, perHitMissing);
    truth.labels = truthColumn<std::string>(event, "PointPart_s", PF_VSTRING, seen, perHitMissing);
    const bool anyPerHit = truth.hitTrack != nullptr || truth.labels != nullptr;
    if (truth.hitTrack == nullptr) truth.hitTrack = &kNoShorts;
    if (truth.labels == nullptr) truth.labels = &kNoLabels;
    withTruth = perTrackMissing.empty() && anyPerHit;
    // Events with no truth column at all pass silently; the message is for those that carry some
    // of it.
    if (!withTruth && seen)
        std::cout << GetName() << ": the events carry only part of the truth (missing or of another type: "
                  << (perTrackMissing.empty() ? perHitMissing : perTrackMissing) << "); no truth is written"
                  << std::endl;
}

bool UKMidasFileWriter::encodeReadings(const std::vector<unsigned short>& channels,
                                       const std::vector<unsigned short>& values, unsigned item,
                                       const char* channelName, const char* valueName, std::string& problem) {
    // Channels and values are paired by index, so unequal lengths would leave a reading without
    // its partner.
    if (channels.size() != values.size()) {
        problem = std::string("\"") + channelName + "\" holds " + ebye::counted(channels.size(), "value") +
                  " but \"" + valueName + "\" holds " + std::to_string(values.size());
        return false;
    }
    // Each item owns a run of kGroupsPerItem consecutive channel numbers. The channel is stored as
    // an offset into that run: channel first becomes group 0 and channel last becomes group
    // kGroupsPerItem - 1.
    const unsigned first = item * ebye::kGroupsPerItem, last = first + ebye::kGroupsPerItem - 1;
    for (std::size_t i = 0; i < channels.size(); ++i) {
        if (channels[i] < first || channels[i] > last) {
            problem = std::string(item == ebye::kAdcItem ? "ADC" : "TDC") + " channel " +
                      std::to_string(channels[i]) + " has no place in the file (" + channelName + " is " +
                      std::to_string(first) + " to " + std::to_string(last) + ")";
            return false;
        }
        ebye::appendWord(eventBytes, ebye::addressWord(ebye::kSimpleItem, item, channels[i] - first));
        ebye::appendWord(eventBytes, values[i]);
    }
    return true;
}

// Builds the whole event in eventBytes before the block is touched, so a problem found halfway
// leaves nothing of the event in the file. Needs the column pointers set by bind.
bool UKMidasFileWriter::encodeEvent(std::string& problem) {
    eventBytes.clear();
    ebye::appendWord(eventBytes, ebye::kEventStart);
    ebye::appendWord(eventBytes, 0);  // the length, once known
    if (!encodeReadings(*adcChannel, *adcValue, ebye::kAdcItem, kAdcChannelColumn, kAdcValueColumn,
                        problem) ||
        !encodeReadings(*tdcChannel, *tdcValue, ebye::kTdcItem, kTdcChannelColumn, kTdcValueColumn, problem))
        return false;
    if (withTruth) {
        if (!ebye::encodeTruth(truth, truthWords, problem)) return false;
        for (std::size_t k = 0; k < truthWords.size(); ++k) {
            // The group number starts again at 0 after kGroupsPerItem words, so in longer truth it
            // is the order of the words that tells them apart.
            ebye::appendWord(eventBytes, ebye::addressWord(ebye::kSimpleItem, ebye::kTruthItem,
                                                           static_cast<unsigned>(k % ebye::kGroupsPerItem)));
            ebye::appendWord(eventBytes, truthWords[k]);
        }
    }
    // An event must fit into one empty block behind the header, since it is not split over two.
    const std::size_t longest = std::min(ebye::kLongestEvent, blockSize - ebye::kBlockHeaderSize);
    if (eventBytes.size() > longest) {
        problem = "event of " + std::to_string(eventBytes.size()) + " bytes is longer than the " +
                  std::to_string(longest) + " an event may have in blocks of " + std::to_string(blockSize) +
                  " bytes";
        return false;
    }
    // Fills in the length left as 0 above, low byte first. It counts the whole event, including
    // the start word and the length itself: 300 bytes are stored as 44 and 1.
    eventBytes[2] = static_cast<unsigned char>(eventBytes.size() & 0xFF);
    eventBytes[3] = static_cast<unsigned char>(eventBytes.size() >> 8);
    return true;
}

void UKMidasFileWriter::write(FlowEvent* event) {
    if (event == nullptr || !started || !failure.empty() || descriptor < 0) return;
    // Columns are looked up again for another event object or a set-up pass; otherwise the
    // pointers from the last bind are used. A set-up pass binds but is neither counted nor
    // written.
    if ((event != current || event->setupPass) && !bind(*event)) return;
    if (event->setupPass) return;
    ++eventsReceived;
    std::string problem;
    if (!encodeEvent(problem)) {
        ++eventsSkipped;
        std::cout << GetName() << ": event " << eventsReceived << ": " << problem << "; not written"
                  << std::endl;
        return;
    }
    if (blockFill + eventBytes.size() > blockSize) flushBlock();
    // A failed flush leaves the block as full as it was, so copying now would run past its end.
    if (!failure.empty()) return;
    std::memcpy(block.data() + blockFill, eventBytes.data(), eventBytes.size());
    blockFill += eventBytes.size();
    ++eventsWritten;
}

void UKMidasFileWriter::flushBlock() {
    // A block without events is not written, so a run that received none produces no blocks.
    if (blockFill == ebye::kBlockHeaderSize) return;
    ebye::writeBlockHeader(block.data(), sequence++,
                           static_cast<std::uint32_t>(blockFill - ebye::kBlockHeaderSize));
    // The block goes out at its full size, so the rest is overwritten with filler; otherwise
    // events of the previous block would remain behind the new ones.
    std::memset(block.data() + blockFill, ebye::kFiller, blockSize - blockFill);
    if (!writeAll(block.data(), blockSize)) return;
    ++blocksWritten;
    blockFill = ebye::kBlockHeaderSize;
}

// Repeats until all bytes are taken, because one call may accept fewer: if 40000 of 65536 go out,
// the next call offers the remaining 25536. An interrupted call is retried, and a result of 0
// counts as failure so the loop cannot spin forever.
bool UKMidasFileWriter::writeAll(const unsigned char* bytes, std::size_t length) {
    while (length > 0) {
        const ssize_t done = ::write(descriptor, bytes, length);
        if (done < 0 && errno == EINTR) continue;
        if (done <= 0) {
            fail("cannot write " + file.WritePath() + ": " +
                 (done < 0 ? std::strerror(errno) : "nothing was written"));
            return false;
        }
        bytes += done;
        length -= static_cast<std::size_t>(done);
    }
    return true;
}
