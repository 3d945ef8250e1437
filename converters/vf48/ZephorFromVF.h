#pragma once

#include <array>
#include <string>
#include <vector>

#include "ChamberGeometry.h"
#include "FlowEvent.h"
#include "GasModel.h"
#include "PFBase.h"
#include "mapping.h"

// Turns a decoded VF48 event into a ZEPHOR event: maps every hit's channel to sector and
// pad, computes energy, drift time and radius, attaches the hit columns "Energy", "r",
// "Sector", "Pad", "TotalPad" and "Drifttime" to the decoder's own event and sends it on
// "fevent". With "t_adjust" set it first realigns the time stamps of unsynchronised
// digitisers (TAdjust) and sends only events whose time stamps it changed.
class ZephorFromVF : public PFBase {
public:
    explicit ZephorFromVF(const std::string& name);
    ~ZephorFromVF() override;

    void Init() override;
    using PFBase::AddReceiver;
    // A receiver connected while an event is held gets that event at once as a set-up pass.
    void AddReceiver(int output, PFBase* receiver, int input) override;

    // Inputs.
    void setMap(std::vector<std::string>* modules);
    void analyze(FlowEvent* event);
    void setSoft(short* value);
    void setHV(float* volts);
    void setP(float* mbar);
    void setGas(std::string* name);
    void setHVFrac(std::vector<float>* r6r7);
    void setTShift(double* microseconds);
    void setTAdjust(short* value);

    void calcParam();
    // Binds the current event's input columns and attaches the hit columns.
    void setFE();
    // Realigns the current event's time stamps; returns how many it shifted.
    int TAdjust();

    const GasModel& GetGasModel() const { return gas; }
    const mapping& GetMapping() const { return channelMap; }

private:
    // A sector group of the readjustment: one sector, or two neighbours aligned to each other.
    struct SectorGroup {
        int count;
        std::array<int, 2> sectors;  // ascending
        bool operator<(const SectorGroup& other) const;
        bool operator==(const SectorGroup& other) const;
    };

    bool inputsUsable();
    void fillHits();
    void fillDriftTimes();
    // Readjustment stages.
    void listSectors();
    int alignModulesOfSectors();
    int alignNeighbourSectors(bool& pairAligned);
    int alignCoincidences();
    void addGroup(const SectorGroup& group);
    bool hasGroup(const SectorGroup& group) const;
    int moduleOfHit(int hit) const {
        return (*channels)[static_cast<std::size_t>(hit)] / mapping::kChannelsPerModule;
    }

    mapping channelMap;
    GasModel gas;
    float lowerRadiusEdge = static_cast<float>(chamber::kCathodeRadiusMm);
    float tickRate = GasModel::kVF48TickRate;
    short softValues = 0;
    short boundSoftValues = 0;  // the kind of values the bound columns hold
    short timeReadjustment = 0;
    double timeshift = 0.0;
    FlowEvent* currentEvent = nullptr;
    bool readjusted = false;
    unsigned long long referenceTime = 0;  // latest chamber or BGO time stamp of the event

    // Columns of the current event; all null while bindProblem says why they could not be bound.
    std::vector<short>* channels = nullptr;
    std::vector<short>* pulseHeights = nullptr;
    std::vector<float>* pedestals = nullptr;  // none for soft values 2
    std::vector<unsigned long long>* times = nullptr;
    std::string bindProblem;
    std::string eventProblem;

    std::vector<double> energy;
    std::vector<double> radius;
    std::vector<double> driftTime;
    std::vector<short> sector;
    std::vector<short> pad;
    std::vector<short> totalPad;

    // Readjustment work space, refilled for every event.
    std::array<std::vector<int>, chamber::kSectors> sectorHits;
    std::vector<SectorGroup> groups;
};
