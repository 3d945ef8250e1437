#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "CompressingWriter.h"
#include "EventSource.h"
#include "FlowEvent.h"
#include "PFBase.h"

// Writes the events it receives as a MIDAS event file (MidasFormat.h): a begin-of-run event
// with a settings dump, one data event per event received holding every property marked as a
// bank (as VF48Encoder and MidasFileReader make them), and an end-of-run event. The name's
// ending chooses the compression: .mid plain, .mid.gz gzip, .mid.lz4 LZ4 frame, .mid.bz2 bzip2.
// The file is written under a temporary name and takes its own only when it is complete. Events
// are stamped with the clock, or with SOURCE_DATE_EPOCH when it is set.
class MidasFileWriter : public PFBase, public FallibleStage, public SettingRefusals, public FileUser {
public:
    static constexpr const char* kDefaultFile = "run.mid";

    explicit MidasFileWriter(const std::string& name);
    ~MidasFileWriter() override;

    void Start() override;
    void Stop() override;
    std::string StageFailure() const override { return failure; }
    std::vector<File> FilesInUse() const override;

    void write(FlowEvent* event);
    void setFile(std::string* file);
    void setRunNumber(int* number);
    void setSettings(std::string* dump);

private:
    bool beginRun(FlowEvent* first);
    bool writeRunEvent(std::uint16_t id);
    bool writeDataEvent(FlowEvent& event);
    bool appendBanks(FlowEvent& event);
    bool emit();
    void fail(const std::string& what);
    std::string defaultSettings() const;
    std::uint32_t now() const;  // seconds since 1970, or the fixed time

    std::string fileName = kDefaultFile;
    int chosenRunNumber = -1;  // -1: from the events, else 1
    bool settingsChosen = false;
    std::string chosenSettings;

    CompressingWriter out;
    std::vector<char> bytes;  // the event being written
    bool runBegun = false;
    int runNumber = 1;
    std::string settings;
    std::uint32_t startTime = 0;
    long long fixedTime = -1;  // SOURCE_DATE_EPOCH, -1 when not set
    unsigned long long dataEvents = 0;
    std::string failure;
};
