// Simulated runs through a MIDAS file: simulation -> VF48Encoder -> MidasFileWriter -> file ->
// MidasFileReader -> VF48Decoder -> ZephorFromVF -> ZephorTracker -> TrackQuality gives the hits
// and the quality figures of the direct chain simulation -> ZephorFromVF -> ZephorTracker.
#include <algorithm>
#include <cmath>
#include <tuple>

#include "MidasFileReader.h"
#include "MidasFileWriter.h"
#include "MidasFixtures.h"
#include "QualityTally.h"
#include "TrackQuality.h"
#include "VF48Decoder.h"
#include "VF48Encoder.h"
#include "ZephorFromVF.h"
#include "ZephorSim.h"
#include "ZephorTracker.h"

namespace {

// The number of events SendNextEvent must deliver and the file must give back. It also sets the
// lower bounds that keep the tests from passing on empty runs: more than 400 found tracks, and
// more than 10 * 400 = 4000 hits.
constexpr int kEvents = 400;

// The converter's hits of every event, in their order.
class HitRecorder : public PFBase {
public:
    using Hit = std::tuple<short, short, double, double, double>;  // sector, pad, energy, drift time, r
    HitRecorder() : PFBase(nullptr, "hits") {
        AddInput("event", &HitRecorder::take, PF_EVENT, "converted events");
    }
    // Copies the values out, so that the hits can be compared after both chains have ended. The
    // casts are unchecked: the element types here must be those the converter publishes, and the
    // columns must be at least as long as Sector, whose size drives the loop. Setup passes are
    // skipped because they would shift the event numbering.
    void take(FlowEvent* event) {
        if (event->setupPass) return;
        const auto& sector = *static_cast<std::vector<short>*>((*event)["Sector"].data);
        const auto& pad = *static_cast<std::vector<short>*>((*event)["Pad"].data);
        const auto& energy = *static_cast<std::vector<double>*>((*event)["Energy"].data);
        const auto& drift = *static_cast<std::vector<double>*>((*event)["Drifttime"].data);
        const auto& radius = *static_cast<std::vector<double>*>((*event)["r"].data);
        std::vector<Hit> hits;
        for (std::size_t i = 0; i < sector.size(); ++i)
            hits.emplace_back(sector[i], pad[i], energy[i], drift[i], radius[i]);
        events.push_back(hits);
    }
    // One entry for each event that is not a setup pass, an empty one included, so the index is
    // the event's position in the run.
    std::vector<std::vector<Hit>> events;
};

// The decoder's columns beside the simulation's, hit by hit, ordered by channel and time.
class DecodedRecorder : public PFBase {
public:
    struct Hit {
        short channel;
        short pulseHeight, waveformPeak, deconvolved;
        float pedestal, waveformPedestal;
        unsigned long long time, waveformTime, constantFractionTime;
        // Two hits with the same channel and time count as equivalent, whatever their other
        // values, and std::sort may then leave them in either order.
        bool operator<(const Hit& other) const {
            return std::tie(channel, time) < std::tie(other.channel, other.time);
        }
    };
    DecodedRecorder() : PFBase(nullptr, "decoded") {
        AddInput("event", &DecodedRecorder::take, PF_EVENT, "decoded or simulated VF48 events");
    }
    // T must be the element type the column was stored with, since the cast from the property's
    // data pointer checks nothing. The reference points into the event's own storage, which is why
    // take copies the values.
    template <class T>
    static const std::vector<T>& column(FlowEvent& event, const char* name) {
        return *static_cast<std::vector<T>*>(event[name].data);
    }
    // Serves both sides: the simulation's vf48 output and the decoder's fevent output use the same
    // column names. The waveform columns are indexed by the size of Channel, so they have to be
    // filled.
    void take(FlowEvent* event) {
        if (event->setupPass) return;
        FlowEvent& e = *event;
        const auto& channel = column<short>(e, "Channel");
        std::vector<Hit> hits;
        // The braces fill Hit by position, so the columns must be read in the order in which the
        // struct declares its members. Swapping two of the same type would compile and compare the
        // wrong values.
        for (std::size_t i = 0; i < channel.size(); ++i)
            hits.push_back(Hit{
                channel[i], column<short>(e, "Pulseheight")[i], column<short>(e, "WFPheight")[i],
                column<short>(e, "WFMWD")[i], column<float>(e, "Pedestal")[i], column<float>(e, "WFPed")[i],
                column<unsigned long long>(e, "Time")[i], column<unsigned long long>(e, "WFTime")[i],
                column<unsigned long long>(e, "WFCFDTime")[i]});
        // Brings both recordings into one order, so that the waveform test can pair hits by index
        // alone.
        std::sort(hits.begin(), hits.end());
        events.push_back(hits);
    }
    std::vector<std::vector<Hit>> events;
};

// Declared by the test and passed in by reference: the recorders are receivers of the plugins, and
// their contents are compared after the plugins of both chains are gone.
struct ChainResult {
    HitRecorder hits;
    DecodedRecorder decoded;
    QualityFigures figures;
    std::string out;
};

// The receiver is handed over by its address, so it has to live for as long as the sender sends to
// it.
void Connect(PFBase& from, const char* output, PFBase& to, const char* input) {
    from.AddReceiver(output, &to, input);
}

// Simulates the run through the direct chain and writes it to the file on the way. The simulation
// sends its hits in readout order, as the decoder gives them back.
void SimulateAndWrite(const std::string& file, short layout, ChainResult& direct) {
    ZephorSim sim("sim");
    ZephorFromVF converter("direct");
    ZephorTracker tracker("tracker");
    TrackQuality quality("quality");
    VF48Encoder encoder("encoder");
    MidasFileWriter writer("writer");
    for (PFBase* plugin :
         std::initializer_list<PFBase*>{&sim, &converter, &tracker, &quality, &encoder, &writer})
        plugin->Init();
    std::string noFile, fileName = file;
    quality.setFile(&noFile);
    writer.setFile(&fileName);
    encoder.setLayout(&layout);
    // One simulated run feeds the recorder, the direct converter, the quality figures and the
    // encoder, so the reference and the file come from the same events.
    Connect(sim, "vf48", direct.decoded, "event");
    Connect(sim, "vf48", converter, "vf_fevent");
    Connect(converter, "fevent", direct.hits, "event");
    Connect(converter, "fevent", tracker, "fevent");
    Connect(tracker, "fevent", quality, "fevent");
    Connect(tracker, "special", quality, "special");
    Connect(sim, "vf48", quality, "source");
    Connect(sim, "vf48", encoder, "vf_fevent");
    Connect(encoder, "midas_event", writer, "event");
    // Receivers start before the simulation and stop after it, so no event reaches a stage that is
    // not running. A failed ASSERT_EQ in here leaves just this lambda; that is also why it returns
    // void.
    direct.out = StdoutOf([&] {
        for (PFBase* stage :
             std::initializer_list<PFBase*>{&converter, &tracker, &quality, &encoder, &writer})
            stage->Start();
        sim.Start();
        for (int i = 0; i < kEvents; ++i) ASSERT_EQ(sim.SendNextEvent(), EventSource::Status::Sent);
        sim.Stop();
        for (PFBase* stage :
             std::initializer_list<PFBase*>{&converter, &tracker, &quality, &encoder, &writer})
            stage->Stop();
    });
    // Asked after Stop, so that a failure while the file is being finished counts as well as one
    // during the events.
    ASSERT_EQ(writer.StageFailure(), "");
    // Taken after Stop and before quality goes out of scope at the end of the function.
    direct.figures = quality.Figures();
}

// softValues chooses what the converter works on: 0 the firmware's values, 1 the waveform values,
// 2 the deconvolved ones. The stages behind the decoder are wired as in the direct chain, so a
// difference in the results comes from the way through the file.
void ReadBack(const std::string& file, short softValues, ChainResult& fromFile) {
    MidasFileReader reader("reader");
    VF48Decoder decoder("decoder");
    ZephorFromVF converter("fromfile");
    ZephorTracker tracker("tracker");
    TrackQuality quality("quality");
    for (PFBase* plugin : std::initializer_list<PFBase*>{&reader, &decoder, &converter, &tracker, &quality})
        plugin->Init();
    std::string noFile, fileName = file;
    quality.setFile(&noFile);
    reader.setFile(&fileName);
    converter.setSoft(&softValues);
    Connect(reader, "event", decoder, "midas_event");
    Connect(decoder, "fevent", fromFile.decoded, "event");
    Connect(decoder, "fevent", converter, "vf_fevent");
    Connect(converter, "fevent", fromFile.hits, "event");
    Connect(converter, "fevent", tracker, "fevent");
    Connect(tracker, "fevent", quality, "fevent");
    Connect(tracker, "special", quality, "special");
    // The reader takes the place the simulation has in the direct chain as the source of the
    // quality figures.
    Connect(reader, "event", quality, "source");
    fromFile.out = StdoutOf([&] {
        for (PFBase* stage : std::initializer_list<PFBase*>{&decoder, &converter, &tracker, &quality})
            stage->Start();
        reader.Start();
        EventSource::Status status;
        // The condition does the work, one event a turn. Any status but Sent ends the loop, and
        // the check after it tells the regular end of the file from a reading failure.
        while ((status = reader.SendNextEvent()) == EventSource::Status::Sent) {
        }
        EXPECT_EQ(status, EventSource::Status::Exhausted) << reader.FailureMessage();
        reader.Stop();
        for (PFBase* stage : std::initializer_list<PFBase*>{&decoder, &converter, &tracker, &quality})
            stage->Stop();
    });
    fromFile.figures = quality.Figures();
}

// The cases differ in the file name, whose ending is the sole hint at compression given to writer
// and reader, and in the layout passed to the encoder: 0 for groups in sequence, 1 for interleaved
// groups.
struct TripCase {
    const char* name;
    const char* file;
    short layout;
};

// GoogleTest finds this by argument-dependent lookup and prints the name in place of the struct's
// bytes.
void PrintTo(const TripCase& c, std::ostream* os) { *os << c.name; }

// FolderTest is a fixture already, so the parameter comes in through WithParamInterface;
// TestWithParam would add a second ::testing::Test base.
class RoundTrip : public FolderTest, public ::testing::WithParamInterface<TripCase> {};

TEST_P(RoundTrip, GivesTheHitsAndQualityFiguresOfTheDirectChain) {
    const TripCase& c = GetParam();
    const std::string file = path(c.file);
    ChainResult direct, fromFile;
    SimulateAndWrite(file, c.layout, direct);
    ReadBack(file, 0, fromFile);

    // Has to stop the test on failure, because the loop below indexes both recordings up to
    // kEvents.
    ASSERT_EQ(fromFile.hits.events.size(), static_cast<std::size_t>(kEvents)) << fromFile.out;
    // Exact equality, doubles included: the file must hand the converter the same input and hit
    // order as the simulation did, so no tolerance is needed.
    for (int i = 0; i < kEvents; ++i)
        ASSERT_EQ(fromFile.hits.events[static_cast<std::size_t>(i)],
                  direct.hits.events[static_cast<std::size_t>(i)])
            << "event " << i;
    EXPECT_EQ(qualityJson(fromFile.figures), qualityJson(direct.figures));
    // Two chains that both found nothing would agree as well; this rules that out.
    EXPECT_GT(direct.figures.foundTracks, kEvents);
    // Nothing was refused or reported on the way.
    EXPECT_EQ(fromFile.out.find(": event "), std::string::npos) << fromFile.out;
}

// The lambda's result becomes part of the test's name, so the case names are limited to letters
// and digits.
INSTANTIATE_TEST_SUITE_P(Files, RoundTrip,
                         ::testing::Values(TripCase{"PlainGroupsInSequence", "run.mid", 0},
                                           TripCase{"Lz4Interleaved", "run.mid.lz4", 1},
                                           TripCase{"GzipInSequence", "run.mid.gz", 0}),
                         [](const ::testing::TestParamInfo<TripCase>& info) { return info.param.name; });

// A fixture of its own, since GoogleTest does not allow TEST_F on the parameterised RoundTrip.
class RoundTripTest : public FolderTest {};

// The sampled pulses give back each hit's height and time: the largest sample the pulse
// height (up to the ADC's 1023), the deconvolved amplitude the height above the pedestal, the
// leading-edge and constant-fraction times the time, all within one unit.
TEST_F(RoundTripTest, WaveformValuesDecodeBackToThePulse) {
    const std::string file = path("run.mid");
    ChainResult direct, fromFile;
    SimulateAndWrite(file, 1, direct);
    ReadBack(file, 0, fromFile);
    ASSERT_EQ(fromFile.decoded.events.size(), direct.decoded.events.size());
    // Samples end at this value while the firmware's pulse height may go beyond it. A height of
    // 1500 on a pedestal of 100 is expected back as pulse height 1500, waveform peak 1023 and a
    // deconvolved amplitude of 923, give or take 1.
    constexpr int kAdcMax = 1023;
    std::size_t hits = 0;
    for (std::size_t e = 0; e < direct.decoded.events.size(); ++e) {
        const auto& made = direct.decoded.events[e];
        const auto& read = fromFile.decoded.events[e];
        // Equal sizes make the index h valid on both sides; after the sorting, the channel check
        // below confirms that the pair belongs together.
        ASSERT_EQ(read.size(), made.size()) << "event " << e;
        for (std::size_t h = 0; h < made.size(); ++h, ++hits) {
            const auto& m = made[h];
            const auto& r = read[h];
            ASSERT_EQ(r.channel, m.channel);
            EXPECT_EQ(r.time, m.time);
            EXPECT_EQ(r.pulseHeight, m.pulseHeight);
            EXPECT_EQ(r.pedestal, m.pedestal);
            EXPECT_EQ(r.waveformPedestal, m.pedestal);
            const int peak = std::min<int>(m.pulseHeight, kAdcMax);
            EXPECT_EQ(r.waveformPeak, peak);
            EXPECT_NEAR(r.deconvolved, peak - m.pedestal, 1.0) << "channel " << m.channel;
            // Compared as doubles because the times are unsigned: 17 - 18 would wrap around to a
            // huge number instead of giving -1.
            EXPECT_NEAR(static_cast<double>(r.waveformTime), static_cast<double>(m.time), 1.0);
            EXPECT_NEAR(static_cast<double>(r.constantFractionTime), static_cast<double>(m.time), 1.0);
        }
    }
    EXPECT_GT(hits, static_cast<std::size_t>(10 * kEvents));
}

// The converter on the waveform values instead of the firmware's finds the same tracks.
TEST_F(RoundTripTest, SoftValuesFindTheTracksOfTheDirectChain) {
    const std::string file = path("run.mid.lz4");
    ChainResult direct, waveform, deconvolved;
    SimulateAndWrite(file, 0, direct);
    // Both readings use the one file written above, so they differ from each other in the soft
    // setting alone.
    ReadBack(file, 1, waveform);
    ReadBack(file, 2, deconvolved);
    for (const ChainResult* soft : {&waveform, &deconvolved}) {
        EXPECT_EQ(soft->figures.foundTracks, direct.figures.foundTracks);
        EXPECT_EQ(soft->figures.reconstructedTracks, direct.figures.reconstructedTracks);
        // The soft values may differ slightly from the firmware's, so this figure gets a
        // tolerance, while the track counts must match exactly.
        EXPECT_NEAR(soft->figures.z0Core, direct.figures.z0Core, 0.05);
    }
}

}  // namespace
