#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "ChamberTracks.h"
#include "DriftTimeTable.h"
#include "EventSource.h"
#include "FlowEvent.h"
#include "GasModel.h"
#include "PFBase.h"
#include "SimRandom.h"
#include "mapping.h"

// Simulates chamber events with known true tracks and sends them like a real source: one event
// object per output, sent again and again, a set-up pass first. Event k (counting from 0) is
// drawn from random numbers of its own, seeded by the seed and k, and carries its number k + 1 in
// the column "event": a block of a run's events (a shard) is the same as in the whole run. Each output
// carries the raw form one consumer reads ("vf48": decoded VF48 digitiser columns, "ukmidas": UK MIDAS ADC
// and TDC readings, "hits": the hit columns themselves) together with the truth: per true track "true_z0",
// "true_slope", "true_angle", "true_sector", "true_sector2", "true_pads", and per hit "true_track" and the
// label column "PointPart_s" that the noise plug-in keeps in line. Only outputs with receivers are filled. A
// value an input refuses is a configuration error (see SettingRefusals).
class ZephorSim : public PFBase, public EventSource, public SettingRefusals, public ShardableSource {
public:
    static constexpr int kMaxTracks = 100;  // per event

    explicit ZephorSim(const std::string& name);
    ~ZephorSim() override;

    void Init() override;
    void Start() override;
    void Stop() override;
    using PFBase::AddReceiver;
    // A receiver connected after the start gets the output's event at once as a set-up pass.
    void AddReceiver(int output, PFBase* receiver, int input) override;

    Status SendNextEvent() override;
    long long KnownEventCount() const override;
    long long CountEvents(long long limit, std::string& error) override;
    bool SelectEvents(long long first, long long count, std::string& error) override;
    std::string FailureMessage() const override { return failure; }

    // Inputs.
    void setEvents(int* count);
    void setSeed(int* seed);
    void setTracks(std::vector<short>* range);
    void setAngle(std::vector<double>* range);
    void setBackward(double* share);
    void setVertex(std::vector<double>* range);
    void setCrossing(double* share);
    void setSectors(std::vector<short>* sectors);
    void setSeparate(short* value);
    void setDEdx(double* energyPerMm);
    void setMap(std::vector<std::string>* modules);
    void setHV(float* volts);
    void setP(float* mbar);
    void setGas(std::string* name);
    void setHVFrac(std::vector<float>* r6r7);

    // The true tracks and hits of the event sent last.
    const std::vector<TrueTrack>& Tracks() const { return tracks; }
    const std::vector<SimHit>& Hits() const { return hits; }
    const TrackSettings& Settings() const { return settings; }
    const GasModel& GetGasModel() const { return gas; }

    // Time stamp of the trigger (the BGO hit) of event number index, counting from 0.
    static unsigned long long ReferenceTime(long long index);

    enum Output { kVF48 = 0, kUKMidas = 1, kHits = 2 };

private:
    // Per-hit truth, kept with each output's own hit order.
    struct HitTruth {
        std::vector<short> track;
        std::vector<std::string> labels;
        std::size_t labelCount = 0;  // labels in use; the rest keep their storage
        void clear();
        void add(short trackIndex, const std::string& label);
        void finish() { labels.resize(labelCount); }
        // For filling by place instead of add: count entries, then set each place below it. Places
        // added are copies of likely, the label most places get: one of its length is then copied inline
        // where an empty string would be assigned through the library.
        void resize(std::size_t count, const std::string& likely) {
            track.resize(count);
            labels.resize(count, likely);
            labelCount = count;
        }
        void set(std::size_t place, short trackIndex, const std::string& label) {
            track[place] = trackIndex;
            setLabel(labels[place], label);
        }
        // A label of the length the string already has, from four to eight characters ("track0",
        // "trigger"), is copied inline in two pieces of four that overlap as the length requires; the
        // string's assignment, a call into the library and a second one to copy, took a tenth of the
        // simulation's time. Any other label is assigned, which still fits the string's own buffer.
        static void setLabel(std::string& kept, const std::string& label) {
            constexpr std::size_t kPiece = 4;
            const std::size_t length = label.size();
            if (kept.size() != length || length < kPiece || length > 2 * kPiece) {
                kept = label;
                return;
            }
            char* to = &kept[0];
            const char* from = label.data();
            std::memcpy(to, from, kPiece);
            std::memcpy(to + length - kPiece, from + length - kPiece, kPiece);
        }
    };
    struct VF48Event {
        FlowEvent event;
        std::vector<short> channel;
        std::vector<short> pulseHeight;
        std::vector<float> pedestal;
        std::vector<unsigned long long> time;
        std::vector<short> mwd;  // pulse height above the pedestal
        HitTruth truth;
    };
    struct UKMidasEvent {
        FlowEvent event;
        std::vector<unsigned short> adcChannel;
        std::vector<unsigned short> adcValue;
        std::vector<unsigned short> tdcChannel;
        std::vector<unsigned short> tdcValue;
        HitTruth truth;
    };
    struct HitsEvent {
        FlowEvent event;
        std::vector<short> sector;
        std::vector<short> pad;
        std::vector<double> radius;
        std::vector<double> energy;
        HitTruth truth;
    };

    void prepare();
    void mapPads();
    void gasChanged();
    void buildDriftTables();
    void attachTruth(FlowEvent& event, HitTruth& truth);
    void attachAll();
    FlowEvent* eventOf(int output);
    void sendSetupPass(int output);
    bool wanted(int output) { return !GetOutputs()[static_cast<std::size_t>(output)].receivers.empty(); }
    void fillTruthColumns();
    void fillVF48();
    // The columns of "vf48" being filled, by their first elements.
    struct VF48Columns {
        short* channel;
        short* pulseHeight;
        float* pedestal;
        unsigned long long* time;
        short* mwd;
        short* track;
        std::string* labels;
        inline void write(std::size_t place, short channelNumber, short height, unsigned long long timeStamp,
                          short trackIndex, const std::string& label);
    };
    void fillUKMidas();
    void fillHits();
    void placeUKMidasReference();

    TrackSettings settings;
    long long eventLimit = 0;  // no end of its own: the run's event limit governs
    int seed = 1;
    mapping channelMap;
    // The map's channel of every pad of the chamber (-1: none), by kPadsPerSector x sector + pad: looked up
    // for every hit, without a call into the map and its bounds tests (the hits' pads are the chamber's).
    std::array<int, chamber::kSectors * chamber::kPadsPerSector> padChannel{};
    GasModel gas;
    DriftTimeTable vf48Times;
    DriftTimeTable ukmidasTimes;
    std::array<bool, 2> tableBuilt{};  // by output: vf48, ukmidas

    SimRandom random;
    bool prepared = false;
    long long eventIndex = 0;
    long long firstEvent = 0;                     // of the block selected for a shard
    long long blockEnd = -1;                      // one past its last event; -1: no block selected
    std::vector<unsigned long long> eventNumber;  // "event": one entry, the event's number from 1
    std::string failure;
    unsigned long long unmappedHits = 0;         // pads without a channel in the map ("vf48")
    unsigned long long hitsWithoutTime[2] = {};  // radii the gas model has no drift time for, per readout
    unsigned long long hitsOutsideUKMidas = 0;   // sectors the UK MIDAS map does not read

    std::vector<TrueTrack> tracks;
    std::vector<SimHit> hits;
    std::vector<std::string> trackLabels;  // "track0", "track1", ...
    std::string triggerLabel;              // the BGO hit of "vf48"
    std::string referenceLabel;            // the reference reading of "ukmidas"

    // Per true track, shared by every output.
    std::vector<double> trueZ0;
    std::vector<double> trueSlope;
    std::vector<double> trueAngle;
    std::vector<short> trueSector;
    std::vector<short> trueNeighbour;
    std::vector<short> truePads;

    VF48Event vf48;
    // The hits of "vf48" by channel, for the readout order: per channel the first hit on it (-1: none),
    // per hit the next on its channel, and a bit per channel that holds any. All empty again between events.
    std::vector<int> firstOnChannel;
    std::vector<int> nextOnChannel;
    std::vector<std::uint64_t> channelsInUse;
    std::vector<long long> hitTicks;  // per hit of "vf48": ticks before the trigger
    UKMidasEvent ukmidas;
    HitsEvent hitsEvent;
    std::array<bool, chamber::kPadsPerSector> occupied[2];  // UK MIDAS sectors, for the reference reading
};
