/*
 * Turns a list of MIDAS files into a series of events whose banks appear as properties. Start()
 * rewinds, reads the first data event, sends a set-up pass that shows its banks and leaves the
 * event pending; SendNextEvent() sends that one and then reads on. readDataEvent() walks over the
 * events of one file after another in a buffer that ensure() fills, passes begin-of-run events to
 * beginRun() and data events to takeBanks(). The event object is given the addresses of vectors
 * that are refilled in place, so it has to be attached again only when a bank is new or changes
 * its type. The first error is kept in failure and stops the sending.
 */
#include "MidasFileReader.h"

#include <algorithm>
#include <cstring>
#include <iostream>

#include "FilePaths.h"

namespace {

// Room for the file's bytes: a buffer starts small and doubles, up to 2 MiB (or one event), each
// time the file fills it, so a short file does not cost a megabyte cleared for each start.
constexpr std::size_t kFirstBlock = 64 * 1024;
constexpr std::size_t kReadBlock = 1 << 20;
// A header that gives more data than this is taken for corrupt rather than read into memory.
constexpr std::uint32_t kLargestEvent = 1u << 30;
// Used in the error message only; it has to change together with kLargestEvent.
constexpr const char* kLargestEventText = "1 GiB";
constexpr unsigned long long kLargestEventId = 0xFFFF;

// The values index kTruthBankNames, kTruthBankTypes and truthBanks, and registerTruth() runs from
// the first to the last, so a new entry needs its place in all of them.
enum TruthBank { kTracks, kHitTracks, kLabels };
const char* const kTruthBankNames[] = {midas_truth::kTrackBank, midas_truth::kHitTrackBank,
                                       midas_truth::kLabelBank};
const pf_type kTruthBankTypes[] = {PF_VDOUBLE, PF_VSHORT, PF_STRING};

}  // namespace

// Gives the address of the vector itself, not of its elements, so it stays valid when the vector
// grows. The cases must match those of fill(): a type handled in one alone would be filled in one
// vector and shown from another.
void* MidasFileReader::Bank::data() {
    switch (type->type) {
        case PF_VUSHORT: return &u16s;
        case PF_VSHORT: return &i16s;
        case PF_VUINT: return &u32s;
        case PF_VFLOAT: return &f32s;
        case PF_VDOUBLE: return &f64s;
        case PF_VULONG: return &u64s;
        default: return &bytes;
    }
}

template <class Element>
static void fillElements(std::vector<Element>& into, const char* from, std::size_t size,
                         const midas::ByteOrder& order) {
    // The size counts bytes: 12 bytes of float become 3 elements.
    into.resize(size / sizeof(Element));
    order.copyElements(into.data(), from, size, sizeof(Element));
}

void MidasFileReader::Bank::fill(const char* from, std::size_t size, const midas::ByteOrder& order) {
    switch (type->type) {
        case PF_VUSHORT: fillElements(u16s, from, size, order); break;
        case PF_VSHORT: fillElements(i16s, from, size, order); break;
        case PF_VUINT: fillElements(u32s, from, size, order); break;
        case PF_VFLOAT: fillElements(f32s, from, size, order); break;
        case PF_VDOUBLE: fillElements(f64s, from, size, order); break;
        case PF_VULONG: fillElements(u64s, from, size, order); break;
        default: bytes.assign(from, size); break;
    }
}

// Empties every vector, not just the one of the present type, and leaves their addresses as they
// are, so properties attached to them now show an empty bank.
void MidasFileReader::Bank::clear() {
    u16s.clear();
    i16s.clear();
    u32s.clear();
    f32s.clear();
    f64s.clear();
    u64s.clear();
    bytes.clear();
}

MidasFileReader::MidasFileReader(const std::string& name) : PFBase(nullptr, "NoName") {
    SetName(name);
    SetDescription(
        "Reads MIDAS event files (.mid, and .mid.gz, .mid.lz4, .mid.bz2 recognised by their first bytes; "
        "either byte order; 16-bit, 32-bit and 32-bit-aligned bank lists) and sends each data event with its "
        "banks, each a property named after it, and serial, event_id, trigger_mask, time_stamp, run_number "
        "and run_settings");
    AddInput("file", &MidasFileReader::setFile, PF_STRING, "MIDAS file to read");
    AddInput("files", &MidasFileReader::setFiles, PF_VSTRING,
             "MIDAS files to read in this order as one stream (instead of \"file\")");
    AddInput("event_ids", &MidasFileReader::setEventIds, PF_VULONG,
             "ids of the data events to send, 0 to 65535 (default: every data event)");
    AddOutput(
        "event", PF_EVENT,
        "each data event in turn: its banks by name, serial, event_id, trigger_mask, time_stamp (one "
        "number each), run_number (int), run_settings (the begin-of-run settings dump); the simulation's "
        "truth columns when the file carries them");
    // takeBanks() assigns one number to each of these for every event; with the room made here
    // that needs no allocation.
    serial.reserve(1);
    eventId.reserve(1);
    triggerMask.reserve(1);
    timeStamp.reserve(1);
}

MidasFileReader::~MidasFileReader() = default;

// Whichever of "file" and "files" comes last gives the files.
void MidasFileReader::setFile(std::string* file) {
    if (file != nullptr) fileNames.assign(1, file_paths::inputPath(*file));
}

void MidasFileReader::setFiles(std::vector<std::string>* files) {
    if (files == nullptr) return;
    // An empty list is taken as given and leaves no files, which Start() then reports.
    fileNames.clear();
    for (const std::string& file : *files) fileNames.push_back(file_paths::inputPath(file));
}

void MidasFileReader::setEventIds(std::vector<unsigned long long>* ids) {
    if (ids == nullptr) return;
    // All ids are checked before any is taken, so a refused list, say one with 70000 in it, leaves
    // the earlier choice standing. An empty list selects every data event.
    for (unsigned long long id : *ids)
        if (id > kLargestEventId)
            return RefuseSetting("event ids from 0 to " + std::to_string(kLargestEventId));
    wantedIds = *ids;
}

// Keeps the first message, since later ones may merely follow from it. The result is false without
// exception, so that callers can report and return in one statement.
bool MidasFileReader::fail(const std::string& what) {
    if (failure.empty()) failure = what;
    return false;
}

// The position counts decompressed bytes from the start of the current file, not bytes of the
// compressed file on disk.
bool MidasFileReader::failAt(unsigned long long at, const std::string& what) {
    return fail(stream.path() + ": at byte " + std::to_string(at) + ": " + what);
}

// A file whose very first header makes no sense is likely no MIDAS file at all.
bool MidasFileReader::corruptHeader(unsigned long long at, const std::string& what) {
    return failAt(at, what + (at == 0 ? " (not a MIDAS file?)" : " (corrupt header?)"));
}

void MidasFileReader::Start() {
    failure.clear();
    nextFile = 0;
    fileOpen = false;
    stream.close();
    order = midas::ByteOrder(false);
    begin = end = 0;
    pending = false;
    runNumber = -1;
    runSettings.clear();
    // The banks are emptied but not removed: the event from an earlier run may still point at
    // their vectors.
    for (auto& bank : banks) bank->clear();
    truth.clear();
    started = true;
    if (fileNames.empty()) {
        fail("no MIDAS file given (input \"file\" or \"files\")");
        return;
    }

    // The first data event, so that the set-up pass carries its banks.
    if (readDataEvent() == Read::Data) pending = true;
    attachAll();
    sendSetupPass();
}

// With started false, SendNextEvent() has nothing more to give and AddReceiver() sends no set-up
// pass.
void MidasFileReader::Stop() {
    stream.close();
    fileOpen = false;
    started = false;
}

void MidasFileReader::AddReceiver(int output, PFBase* receiver, int input) {
    PFBase::AddReceiver(output, receiver, input);
    if (!started || receiver == nullptr || output != 0 || input < 0 ||
        input >= static_cast<int>(receiver->GetInputs().size()))
        return;
    // A receiver connected during a run has missed the set-up pass, so it gets one directly,
    // without repeating it to the others. The flag is taken back because the same object later
    // carries data.
    event.setupPass = true;
    receiver->SetInput(input, &event);
    event.setupPass = false;
}

// Hands the event the addresses of this object's own members, so that a later event needs new
// contents but no new properties. A bank whose type changed gets its property replaced under the
// same name.
void MidasFileReader::attachAll() {
    event["serial"] = FlowProperty(PF_VULONG, FlowBinning(), &serial);
    event["event_id"] = FlowProperty(PF_VULONG, FlowBinning(), &eventId);
    event["trigger_mask"] = FlowProperty(PF_VULONG, FlowBinning(), &triggerMask);
    event["time_stamp"] = FlowProperty(PF_VULONG, FlowBinning(), &timeStamp);
    event["run_number"] = FlowProperty(PF_INT, FlowBinning(), &runNumber);
    event["run_settings"] = FlowProperty(PF_STRING, FlowBinning(), &runSettings);
    for (auto& bank : banks) {
        FlowProperty property(bank->type->type, FlowBinning(), bank->data());
        midas::markBank(property, bank->type->code);
        event[bank->property] = property;
    }
    if (truthBanks[kTracks] != nullptr) truth.attach(event);
    needsSetup = false;
}

void MidasFileReader::sendSetupPass() {
    event.setupPass = true;
    SendOutput(0, &event);
    event.setupPass = false;
}

long long MidasFileReader::CountEvents(long long limit, std::string& error) {
    if (fileNames.empty()) {
        error = "no MIDAS file given (input \"file\" or \"files\")";
        return -1;
    }
    // The reading of a run, from its first file, without sending anything; the run starts afresh.
    failure.clear();
    nextFile = 0;
    fileOpen = false;
    stream.close();
    begin = end = 0;
    order = midas::ByteOrder(false);
    // passing skips the decoding of banks, counting keeps beginRun() from printing. Errors inside
    // a bank list therefore do not show up in a count.
    counting = passing = true;
    long long events = 0;
    Read read = Read::Data;
    while ((limit <= 0 || events < limit) && (read = readDataEvent()) == Read::Data) ++events;
    // Both flags must be off again before the next run, or its events would arrive without their
    // banks.
    counting = passing = false;
    stream.close();
    fileOpen = false;
    if (read == Read::Failed) {
        // The message moves to the caller, so that a failed count does not leave the source itself
        // marked as failed.
        error = failure;
        failure.clear();
        return -1;
    }
    return events;
}

// With first 2 and count 3, SendNextEvent() passes over events 0 and 1 and sends 2, 3 and 4.
// Start() does not reset these numbers, so a block chosen before it holds for the run.
bool MidasFileReader::SelectEvents(long long first, long long count, std::string& error) {
    if (!IsEventBlock(first, count, error)) return false;
    skipEvents = first;
    eventsToSend = count;
    return true;
}

EventSource::Status MidasFileReader::SendNextEvent() {
    if (!failure.empty()) return Status::Failed;
    if (!started) return Status::Exhausted;
    // The data events before a shard's block are read, and checked, but not sent.
    for (; skipEvents > 0; --skipEvents) {
        // Start() has already read the first data event; it counts as the first one skipped.
        if (pending) {
            pending = false;
            continue;
        }
        passing = true;
        const Read read = readDataEvent();
        passing = false;
        if (read == Read::End) return Status::Exhausted;
        if (read == Read::Failed) return Status::Failed;
    }
    // A negative number means no limit: it is neither zero here nor counted down below.
    if (eventsToSend == 0) return Status::Exhausted;
    if (eventsToSend > 0) --eventsToSend;
    if (!pending) {
        const Read read = readDataEvent();
        if (read == Read::End) return Status::Exhausted;
        if (read == Read::Failed) return Status::Failed;
    }
    pending = false;
    // This event brought a new bank or a new type, so the receivers get a set-up pass with the new
    // properties before the event itself.
    if (needsSetup) {
        attachAll();
        sendSetupPass();
    }
    SendOutput(0, &event);
    return Status::Sent;
}

bool MidasFileReader::openNextFile() {
    const std::string& name = fileNames[nextFile++];
    std::string error;
    if (!stream.open(name, error)) return fail(error);
    fileOpen = true;
    begin = end = 0;
    offset = 0;
    constexpr std::size_t kIdBytes = 2;
    // The id is only looked at: begin does not move, and readDataEvent() reads the same bytes
    // again as part of the header.
    if (!ensure(kIdBytes)) {
        if (!stream.error().empty()) return failAt(0, stream.error());
        if (end == 0) return fail(name + ": the file is empty: it holds no MIDAS event");
        return true;  // too short for any event; reading says so
    }
    // The begin-of-run id tells the byte order; a file that starts with another event (a later
    // part of a run) keeps the order of the file before it.
    const std::uint16_t first = midas::ByteOrder(false).u16(buffer.data());
    if (first == midas::kSwappedBeginOfRun) {
        order = midas::ByteOrder(true);
    } else if (first == midas::kBeginOfRun) {
        order = midas::ByteOrder(false);
    }
    return true;
}

// Makes the next bytes of the file available from buffer[begin]; the buffer grows only when
// the data filled it, so a corrupt size cannot claim memory the file does not fill.
bool MidasFileReader::ensure(std::size_t bytes) {
    if (end - begin >= bytes) return true;
    // The unread bytes move to the front to make room behind them. Pointers taken into the buffer
    // before this call are no longer valid.
    if (begin > 0) {
        std::memmove(buffer.data(), buffer.data() + begin, end - begin);
        end -= begin;
        begin = 0;
    }
    while (end < bytes) {
        // An empty buffer becomes 64 KiB, then 128 KiB and so on up to 2 MiB; an event of 5 MiB
        // raises that limit to its own size. A full buffer here is smaller than bytes, so the
        // resize makes it larger and the read below has room.
        if (end == buffer.size())
            buffer.resize(
                std::min(std::max(2 * buffer.size(), kFirstBlock), std::max(bytes, 2 * kReadBlock)));
        const std::size_t got = stream.read(buffer.data() + end, buffer.size() - end);
        // Either the end or an error: the caller tells them apart by stream.error(), and end -
        // begin says how much there was.
        if (got == 0) return false;
        end += got;
    }
    return true;
}

bool MidasFileReader::wanted(std::uint16_t id) const {
    return wantedIds.empty() || std::find(wantedIds.begin(), wantedIds.end(), id) != wantedIds.end();
}

MidasFileReader::Read MidasFileReader::readDataEvent() {
    while (true) {
        if (!fileOpen) {
            if (nextFile == fileNames.size()) return Read::End;
            if (!openNextFile()) return Read::Failed;
        }
        // Kept because offset moves past the event before its banks are read, while their errors
        // should name where the event starts.
        eventOffset = offset;
        if (!ensure(midas::kEventHeaderBytes)) {
            if (!stream.error().empty()) {
                failAt(eventOffset, stream.error());
                return Read::Failed;
            }
            // Nothing is left behind the last whole event, which is the regular end of a file; the
            // loop goes on with the next one.
            if (end == begin) {
                stream.close();
                fileOpen = false;
                continue;
            }
            failAt(eventOffset, "the file ends " + std::to_string(end - begin) +
                                    " bytes into an event header of 16 bytes: it is cut short");
            return Read::Failed;
        }
        const midas::EventHeader header = order.eventHeader(buffer.data() + begin);
        // Tested before ensure(total), which would otherwise try to gather as much as the header
        // claims.
        if (header.dataSize > kLargestEvent) {
            corruptHeader(eventOffset, "event header gives " + std::to_string(header.dataSize) +
                                           " bytes of data, more than the " + kLargestEventText +
                                           " an event may hold");
            return Read::Failed;
        }
        if (midas::isRunEvent(header.id) && header.triggerMask != midas::kRunMark) {
            corruptHeader(eventOffset, std::string(header.id == midas::kBeginOfRun ? "begin" : "end") +
                                           "-of-run event without the \"MI\" mark 0x494D");
            return Read::Failed;
        }
        const std::size_t total = midas::kEventHeaderBytes + header.dataSize;
        if (!ensure(total)) {
            if (!stream.error().empty()) {
                failAt(eventOffset, stream.error());
                return Read::Failed;
            }
            // For a header that gives 100 bytes total is 116; if the buffer holds 76, the message
            // says 60. The subtraction cannot wrap, because the first ensure() has already found a
            // whole header.
            failAt(eventOffset, "event cut short: its header gives " + std::to_string(header.dataSize) +
                                    " bytes of data, the file ends after " +
                                    std::to_string(end - begin - midas::kEventHeaderBytes));
            return Read::Failed;
        }
        // Taken only after ensure(total), which may move or reallocate the buffer. It stays valid
        // until the next ensure(), so the banks must be copied out before the loop reads on.
        const char* data = buffer.data() + begin + midas::kEventHeaderBytes;
        begin += total;
        offset += total;

        // Comes before the test of wanted ids, so that run number and settings are kept up to date
        // whatever event_ids selects.
        if (header.id == midas::kBeginOfRun) {
            beginRun(header, data, header.dataSize);
            continue;
        }
        if (!midas::isDataEvent(header.id) || !wanted(header.id)) continue;
        if (passing) return Read::Data;  // counted or read past: its banks are not needed
        if (!takeBanks(header, data, header.dataSize)) return Read::Failed;
        return Read::Data;
    }
}

void MidasFileReader::beginRun(const midas::EventHeader& header, const char* data, std::size_t size) {
    runNumber = static_cast<int>(header.serial);
    // The dump is text; a writer may pad it with zero bytes.
    while (size > 0 && data[size - 1] == '\0') --size;
    runSettings.assign(data, size);
    // Events skipped for a shard set passing but not counting, so the start of their run is still
    // announced.
    if (counting) return;
    std::cout << GetName() << ": run " << header.serial << " started " << midas::utcText(header.timeStamp)
              << std::endl;
}

MidasFileReader::Bank& MidasFileReader::bankNamed(const char* name, const midas::BankType* type) {
    for (auto& bank : banks)
        if (std::memcmp(bank->name, name, midas::kBankNameBytes) == 0) {
            // The old contents go before the type changes, because data() and fill() then turn to
            // another vector.
            if (bank->type != type) {
                bank->clear();
                bank->type = type;
                registerTruth(*bank);
                needsSetup = true;
            }
            return *bank;
        }
    auto bank = std::make_unique<Bank>();
    std::memcpy(bank->name, name, midas::kBankNameBytes);
    bank->property.assign(name, midas::kBankNameBytes);
    bank->type = type;
    registerTruth(*bank);
    needsSetup = true;
    banks.push_back(std::move(bank));
    // The reference outlives later growth of the list, since each Bank has its own allocation and
    // the list holds just the pointer.
    return *banks.back();
}

bool MidasFileReader::takeBanks(const midas::EventHeader& header, const char* data, std::size_t size) {
    // The flags serve twice: they reveal a name that comes up twice in this event, and afterwards
    // the banks that did not come at all.
    for (auto& bank : banks) bank->present = false;
    midas::BankList list;
    std::string error;
    if (!list.start(data, size, order, error)) return failAt(eventOffset, error);
    midas::BankView view;
    while (list.next(view, error)) {
        Bank& bank = bankNamed(view.name, midas::findBankType(view.type));
        // Two banks of one name would need two properties of one name: the event is taken for broken.
        if (bank.present) return failAt(eventOffset, "bank " + bank.property + " appears twice in one event");
        bank.present = true;
        bank.fill(view.data, view.size, order);
    }
    // next() returns false at the end of the list as well as on an error; the text tells which.
    if (!error.empty()) return failAt(eventOffset, error);
    // A bank seen in an earlier event but not in this one keeps its property and shows no
    // elements, instead of the values of that earlier event. This has to come before fillTruth(),
    // which reads the truth banks in the same way.
    for (auto& bank : banks)
        if (!bank->present) bank->clear();
    if (!fillTruth()) return false;

    serial.assign(1, header.serial);
    eventId.assign(1, header.id);
    triggerMask.assign(1, header.triggerMask);
    timeStamp.assign(1, header.timeStamp);
    return true;
}

// A bank of a truth bank's name and type is that truth bank; of another type it is an ordinary one.
void MidasFileReader::registerTruth(Bank& bank) {
    for (int t = kTracks; t <= kLabels; ++t) {
        if (bank.property != kTruthBankNames[t]) continue;
        // Also withdraws a bank registered earlier whose type has changed since.
        truthBanks[t] = bank.type->type == kTruthBankTypes[t] ? &bank : nullptr;
        // Truth columns attached before stay in the event, so they are emptied. The other two
        // banks need no such step: fillTruth() puts empty data in their place.
        if (t == kTracks && truthBanks[t] == nullptr) truth.clear();
    }
}

// Once a file has shown its truth banks, every later event carries the truth columns.
bool MidasFileReader::fillTruth() {
    if (truthBanks[kTracks] == nullptr) return true;
    static const std::vector<short> kNoHits;
    static const std::string kNoLabels;
    std::string error;
    if (!truth.fill(truthBanks[kTracks]->f64s,
                    truthBanks[kHitTracks] ? truthBanks[kHitTracks]->i16s : kNoHits,
                    truthBanks[kLabels] ? truthBanks[kLabels]->bytes : kNoLabels, error))
        return failAt(eventOffset, error);
    return true;
}
