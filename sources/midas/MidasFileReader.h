#pragma once

#include <memory>
#include <string>
#include <vector>

#include "DecompressingReader.h"
#include "EventSource.h"
#include "FlowEvent.h"
#include "MidasFormat.h"
#include "MidasTruth.h"
#include "PFBase.h"

// Reads MIDAS event files (MidasFormat.h), plain or compressed (DecompressingReader), and sends
// their data events like an outside source: one FlowEvent object again and again. Each bank is
// a property named after it (its contents in the type MidasFormat.h gives, its type code in
// user1), beside "serial", "event_id", "trigger_mask", "time_stamp" (one number each) and the
// run's "run_number" and "run_settings" from its begin-of-run event. Simulated files hand on
// their truth as ZephorSim's truth columns (MidasTruth.h).
//
// A bank name not seen before, or a bank whose type changes, adds or changes a property: the
// reader then sends a set-up pass before the event, so that receivers bind again. It reads the
// first data event at Start, so that the first set-up pass already carries its banks.
// Memory stays bounded by the largest event, however large the file.
class MidasFileReader : public PFBase,
                        public EventSource,
                        public SettingRefusals,
                        public FileUser,
                        public ShardableSource {
public:
    explicit MidasFileReader(const std::string& name);
    ~MidasFileReader() override;

    void Start() override;
    void Stop() override;
    using PFBase::AddReceiver;
    // A receiver connected after the start gets the event at once as a set-up pass.
    void AddReceiver(int output, PFBase* receiver, int input) override;

    Status SendNextEvent() override;
    std::string FailureMessage() const override { return failure; }
    // Counts the data events the run sends in a pass over its files.
    long long CountEvents(long long limit, std::string& error) override;
    bool SelectEvents(long long first, long long count, std::string& error) override;
    std::vector<File> FilesInUse() const override {
        std::vector<File> files;
        for (const std::string& name : fileNames) files.push_back(File{name, false, "file"});
        return files;
    }

    void setFile(std::string* file);
    void setFiles(std::vector<std::string>* files);
    void setEventIds(std::vector<unsigned long long>* ids);

    int RunNumber() const { return runNumber; }
    const std::string& RunSettings() const { return runSettings; }

private:
    // The storage behind one bank's property, kept for the whole run.
    struct Bank {
        char name[midas::kBankNameBytes];
        std::string property;
        const midas::BankType* type = nullptr;
        bool present = false;  // in the current event
        std::vector<unsigned short> u16s;
        std::vector<short> i16s;
        std::vector<unsigned int> u32s;
        std::vector<float> f32s;
        std::vector<double> f64s;
        std::vector<unsigned long long> u64s;
        std::string bytes;
        void* data();
        void fill(const char* from, std::size_t size, const midas::ByteOrder& order);
        void clear();
    };

    enum class Read { Data, End, Failed };
    Read readDataEvent();
    bool openNextFile();
    bool ensure(std::size_t bytes);
    bool takeBanks(const midas::EventHeader& header, const char* data, std::size_t size);
    Bank& bankNamed(const char* name, const midas::BankType* type);
    void registerTruth(Bank& bank);
    bool fillTruth();
    void beginRun(const midas::EventHeader& header, const char* data, std::size_t size);
    bool wanted(std::uint16_t id) const;
    bool fail(const std::string& what);
    bool failAt(unsigned long long offset, const std::string& what);
    bool corruptHeader(unsigned long long offset, const std::string& what);
    void attachAll();
    void sendSetupPass();

    std::vector<std::string> fileNames;
    std::vector<unsigned long long> wantedIds;  // empty: every data event

    std::size_t nextFile = 0;
    DecompressingReader stream;
    bool fileOpen = false;
    midas::ByteOrder order;
    std::vector<char> buffer;
    std::size_t begin = 0;  // unread bytes of the buffer: [begin, end)
    std::size_t end = 0;
    unsigned long long offset = 0;  // in the file's data, of buffer[begin]
    unsigned long long eventOffset = 0;

    FlowEvent event;
    std::vector<std::unique_ptr<Bank>> banks;
    midas_truth::TruthColumns truth;
    Bank* truthBanks[3] = {nullptr, nullptr, nullptr};  // tracks, hit tracks, labels; null until seen
    std::vector<unsigned long long> serial;
    std::vector<unsigned long long> eventId;
    std::vector<unsigned long long> triggerMask;
    std::vector<unsigned long long> timeStamp;
    int runNumber = -1;  // until a begin-of-run event is read
    std::string runSettings;

    bool started = false;
    bool pending = false;         // a data event read ahead waits to be sent
    bool needsSetup = false;      // properties added or changed since the last set-up pass
    bool counting = false;        // a pass that only counts the events: no messages
    bool passing = false;         // events are counted or read past, their banks not taken
    long long skipEvents = 0;     // data events to read past before the first one sent (a shard's block)
    long long eventsToSend = -1;  // data events left to send; -1: every one
    std::string failure;
};
