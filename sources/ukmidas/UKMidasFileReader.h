#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "EbyeFormat.h"
#include "EventSource.h"
#include "FlowEvent.h"
#include "PFBase.h"

// Reads UK MIDAS event-by-event files (see EbyeFormat.h) and sends each event like an outside
// source: one FlowEvent object again and again, after a set-up pass at Start, with the
// readings "ADCChannel", "ADCValue", "TDCChannel", "TDCValue" (unsigned 16-bit) and, for a
// simulated file, the truth it carries.
//
// A bad block (a header that is not "EBYEDATA", a data length past the block or past the end
// of the file, an event length past the data) is reported in one line and skipped whole; a
// malformed event likewise. Reading goes on with the next block or event, and the end of the
// run counts what was skipped and the readings of other items. Files are streamed through a
// bounded window, so memory stays the same however large they are.
//
// For a shard of a run, the events are counted in a first pass and those before the shard's block
// read again, unsent and unreported: each bad block or malformed event is reported by the shard
// that reads the event after it, so once over all shards. The first event of the run, not of the
// block, decides whether the truth columns are attached.
class UKMidasFileReader : public PFBase,
                          public EventSource,
                          public SettingRefusals,
                          public EventRefusals,
                          public FileUser,
                          public ShardableSource {
public:
    static constexpr int kDefaultBlockSize = 65536;

    explicit UKMidasFileReader(const std::string& name);
    ~UKMidasFileReader() override;

    void Start() override;
    void Stop() override;
    Status SendNextEvent() override;
    std::string FailureMessage() const override { return failure; }
    // Malformed events skipped, each reported.
    unsigned long long EventsRefused() const override { return counts.badEvents; }
    std::vector<File> FilesInUse() const override;
    long long CountEvents(long long limit, std::string& error) override;
    bool SelectEvents(long long first, long long count, std::string& error) override;

    void setFile(std::string* file);
    void setFiles(std::vector<std::string>* files);
    void setBlockSize(int* bytes);

private:
    // What the run met so far.
    struct Counts {
        unsigned long long events = 0;        // sent
        unsigned long long blocks = 0;        // read whole
        unsigned long long badBlocks = 0;     // skipped
        unsigned long long badEvents = 0;     // malformed, skipped
        unsigned long long files = 0;         // opened
        unsigned long long emptyFiles = 0;    // without a single byte
        unsigned long long truthDiffers = 0;  // events with truth unlike the first event, or without
    };

    // A forward-moving window on the open file: the bytes asked for stay in memory until the
    // next request.
    class Window {
    public:
        Window() = default;
        Window(const Window&) = delete;
        Window& operator=(const Window&) = delete;
        ~Window() { close(); }
        bool open(const std::string& path, std::size_t capacity, std::string& error);
        void close();
        std::uint64_t size() const { return fileSize; }
        // Bytes [offset, offset + length) of the file, or null on a read error (see error()).
        // The range must lie within the file and length within the capacity.
        const unsigned char* at(std::uint64_t offset, std::size_t length);
        const std::string& error() const { return readError; }

    private:
        int descriptor = -1;
        std::vector<unsigned char> bytes;
        std::uint64_t start = 0;     // file offset of bytes[0]
        std::size_t fill = 0;        // bytes held
        std::uint64_t position = 0;  // file offset the next read() reads from
        std::uint64_t fileSize = 0;
        std::string readError;
    };

    bool openNextFile();
    bool nextBlock();
    bool takeBlock(std::uint64_t offset, const unsigned char* head);
    bool nextEvent();
    void reportBadBlock(std::uint64_t offset, const std::string& what);
    bool fail(const std::string& what);
    void attachColumns();
    void sendPending();
    std::string otherItemsText() const;

    // Inputs.
    std::vector<std::string> fileNames;
    bool fileGiven = false;
    bool filesGiven = false;
    std::size_t blockSize = kDefaultBlockSize;

    // Where reading stands.
    Window window;
    std::size_t fileIndex = 0;
    bool fileOpen = false;
    bool anyBlockHeader = false;         // the open file held at least one "EBYEDATA"
    bool resynchronising = false;        // after a bad block: looking for the next header silently
    std::string deferredReport;          // a bad start of the file, until a header shows it is one of ours
    unsigned long long blockNumber = 0;  // blocks met in the open file
    std::uint64_t nextBlockAt = 0;
    // The block in hand: its events lie in [eventAt, eventsEnd) of the file.
    const unsigned char* blockEvents = nullptr;
    std::uint64_t blockEventsOffset = 0;
    std::size_t eventAt = 0;
    std::size_t eventsEnd = 0;
    bool dataBigEndian = false;

    ebye::EventContents contents;
    FlowEvent event;
    bool truthAttached = false;
    bool pending = false;  // an event decoded at Start waits to be sent
    bool started = false;
    bool passing = false;         // events are read without reports: counted, or before a shard's block
    long long skipEvents = 0;     // events before the shard's block still to be read past
    long long eventsToSend = -1;  // events of the shard's block still to be sent; -1: every one
    Counts counts;
    std::string failure;
};
