#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "EbyeFormat.h"
#include "EventSource.h"
#include "FlowEvent.h"
#include "PFBase.h"
#include "PendingFile.h"

// Writes the UK MIDAS readings of every event it receives ("ADCChannel", "ADCValue",
// "TDCChannel", "TDCValue", as the simulation or UKMidasFileReader send them) as a UK MIDAS
// event-by-event file (see EbyeFormat.h) that UKMidasFileReader reads back: fixed-size
// little-endian blocks of simple items, and the simulation's truth when the events carry it.
// The file is written under a temporary name in its folder and takes its own name only when
// complete, so that no reader ever meets half a run (see PendingFile.h).
class UKMidasFileWriter : public PFBase,
                          public FallibleStage,
                          public SettingRefusals,
                          public EventRefusals,
                          public FileUser {
public:
    explicit UKMidasFileWriter(const std::string& name);
    ~UKMidasFileWriter() override;

    void Start() override;
    void Stop() override;
    std::string StageFailure() const override { return failure; }
    // Events that could not be written, each reported.
    unsigned long long EventsRefused() const override { return eventsSkipped; }
    std::vector<File> FilesInUse() const override;

    void write(FlowEvent* event);
    void setFile(std::string* file);
    void setBlockSize(int* bytes);

    unsigned long long EventsWritten() const { return eventsWritten; }
    unsigned long long EventsSkipped() const { return eventsSkipped; }

private:
    bool bind(FlowEvent& event);
    void bindTruth(FlowEvent& event);
    bool encodeEvent(std::string& problem);
    bool encodeReadings(const std::vector<unsigned short>& channels,
                        const std::vector<unsigned short>& values, unsigned item, const char* channelName,
                        const char* valueName, std::string& problem);
    void flushBlock();
    bool writeAll(const unsigned char* bytes, std::size_t length);
    void fail(const std::string& what);
    void closeFile();

    // Inputs.
    std::string fileName;
    std::size_t blockSize;

    // Columns of the current event object.
    FlowEvent* current = nullptr;
    const std::vector<unsigned short>* adcChannel = nullptr;
    const std::vector<unsigned short>* adcValue = nullptr;
    const std::vector<unsigned short>* tdcChannel = nullptr;
    const std::vector<unsigned short>* tdcValue = nullptr;
    bool withTruth = false;
    ebye::TruthView truth{};

    // The file being written.
    bool started = false;
    int descriptor = -1;
    PendingFile file;
    std::vector<unsigned char> block;
    std::size_t blockFill = 0;
    std::uint32_t sequence = 0;
    std::vector<unsigned char> eventBytes;
    std::vector<std::uint16_t> truthWords;

    unsigned long long eventsReceived = 0;
    unsigned long long eventsWritten = 0;
    unsigned long long eventsSkipped = 0;
    unsigned long long blocksWritten = 0;
    std::string failure;
};
