// Simulated UK MIDAS events written to a file and read back give the converter and the track
// finder the same hits, the same tracks and the same quality figures as the simulation itself.
#include <memory>

#include "EbyeFixture.h"
#include "TrackQuality.h"
#include "UKMidasFileReader.h"
#include "UKMidasFileWriter.h"
#include "ZephorFromUKM.h"
#include "ZephorSim.h"
#include "ZephorTracker.h"

namespace {

// This one number sets the length of the simulation loop, the count expected in the reader's
// message and the floor for sent track events: with 600, more than 300 must reach the track
// capture.
constexpr int kEvents = 600;

// Every event it is sent, as the text of the columns that matter, so that two runs compare
// in one line and a difference shows where it is.
class ColumnsText : public PFBase {
public:
    // The names are kept as bare pointers, so the strings must outlive this object; the literals
    // passed by Analysis do.
    explicit ColumnsText(std::vector<const char*> names)
        : PFBase(nullptr, "text"), columns(std::move(names)) {
        AddInput("in", &ColumnsText::take, PF_EVENT, "events");
    }
    void take(FlowEvent* event) {
        // Setup passes leave no entry, so the size of events counts real events and index i can be
        // compared between two runs.
        if (event->setupPass) return;
        std::ostringstream text;
        // 17 significant digits tell any two different finite doubles apart. With the default of
        // 6, small differences between the runs would vanish in the text.
        text.precision(17);
        for (const char* name : columns) {
            const auto it = event->find(name);
            text << name << ":";
            if (it == event->end()) {
                // An absent column is written down rather than left out, so a column lost in one
                // run shows up as a difference.
                text << " missing\n";
                continue;
            }
            const FlowProperty& p = it->second;
            if (p.type == PF_VSHORT) {
                for (short v : *static_cast<const std::vector<short>*>(p.data)) text << " " << v;
            } else if (p.type == PF_VDOUBLE) {
                for (double v : *static_cast<const std::vector<double>*>(p.data)) text << " " << v;
            } else if (p.type == PF_VSTRING) {
                for (const std::string& v : *static_cast<const std::vector<std::string>*>(p.data))
                    text << " " << v;
            } else {
                // For other types the type number stands in for the values, which then take no
                // part in the comparison.
                text << " type " << p.type;
            }
            text << "\n";
        }
        events.push_back(text.str());
    }
    std::vector<const char*> columns;
    std::vector<std::string> events;
};

// The converter, the track finder and the quality report behind a source, with the hits the
// converter made and the tracks the finder sent captured as text.
struct Analysis {
    ZephorFromUKM converter{"ukm"};
    ZephorTracker tracker{"tracker"};
    TrackQuality quality{"quality"};
    ColumnsText hits{{"Sector", "Pad", "r", "Energy", "Drifttime"}};
    ColumnsText tracks{{"trackNo", "z0", "slope", "correl", "true_track", "PointPart_s", "true_z0",
                        "true_slope", "true_angle", "true_sector", "true_sector2", "true_pads"}};

    Analysis() {
        converter.Init();
        tracker.Init();
        quality.Init();
        std::string noFile;
        quality.setFile(&noFile);
        converter.AddReceiver("fevent", &hits, "in");
        converter.AddReceiver("fevent", &tracker, "fevent");
        // Both tracker outputs end in the same capture, so tracks.events counts normal and special
        // events together, while quality receives them on separate inputs.
        for (const char* route : {"fevent", "special"}) {
            tracker.AddReceiver(route, &quality, route);
            tracker.AddReceiver(route, &tracks, "in");
        }
    }
    // Call this before the source sends anything. The quality report also listens to the source
    // directly, so it learns of events for which the tracker sends nothing. It is started here,
    // but stopping it is left to the caller.
    void follow(PFBase& source, const char* output) {
        source.AddReceiver(output, &converter, "ukm_fevent");
        source.AddReceiver(output, &quality, "source");
        quality.Start();
    }
};

void Simulate(ZephorSim& sim) {
    // Init runs first, so nothing it sets can replace the values given below. The fixed seed makes
    // the simulated events repeatable.
    sim.Init();
    int seed = 7;
    std::vector<short> sectors{0, 4};
    std::vector<short> tracks{1, 2};
    double crossing = 0.0;
    sim.setSeed(&seed);
    sim.setSectors(&sectors);
    sim.setTracks(&tracks);
    sim.setCrossing(&crossing);
}

using RoundTrip = EbyeTest;

TEST_F(RoundTrip, TheFileGivesTheSameHitsTracksAndQualityAsTheSimulation) {
    auto direct = std::make_unique<Analysis>();
    auto fromFile = std::make_unique<Analysis>();
    std::string writerFailure;
    std::string readerOut;
    StdoutOf([&] {
        ZephorSim sim("sim");
        Simulate(sim);
        UKMidasFileWriter writer("writer");
        // The same output feeds the writer and the direct analysis, so both sides see one
        // simulation run and no second run has to reproduce it.
        sim.AddReceiver("ukmidas", &writer, "event");
        direct->follow(sim, "ukmidas");
        writer.Start();
        sim.Start();
        for (int i = 0; i < kEvents; ++i) ASSERT_EQ(sim.SendNextEvent(), EventSource::Status::Sent);
        sim.Stop();
        writer.Stop();
        direct->quality.Stop();
        // The text is copied out because the writer ends with the lambda.
        writerFailure = writer.StageFailure();
    });
    ASSERT_EQ(writerFailure, "");

    readerOut = StdoutOf([&] {
        UKMidasFileReader reader("reader");
        std::string file = path("run.ebye");
        reader.setFile(&file);
        fromFile->follow(reader, "event");
        reader.Start();
        // Any status other than Sent ends the loop, the end of the file and an error alike; the
        // event count in the reader's message tells them apart.
        while (reader.SendNextEvent() == EventSource::Status::Sent) {
        }
        reader.Stop();
        fromFile->quality.Stop();
    });
    EXPECT_NE(readerOut.find("reader: read " + std::to_string(kEvents) + " events in "), std::string::npos)
        << readerOut;
    EXPECT_EQ(readerOut.find("skipped"), std::string::npos) << readerOut;

    // Both sizes are asserted before the loop, which indexes the two lists up to kEvents.
    ASSERT_EQ(fromFile->hits.events.size(), static_cast<std::size_t>(kEvents));
    ASSERT_EQ(direct->hits.events.size(), static_cast<std::size_t>(kEvents));
    for (int i = 0; i < kEvents; ++i)
        ASSERT_EQ(fromFile->hits.events[i], direct->hits.events[i]) << "event " << i;
    // Two empty lists would also be equal, so a floor comes first. It is half of kEvents because
    // the finder need not send each event on.
    ASSERT_GT(direct->tracks.events.size(), static_cast<std::size_t>(kEvents / 2));
    ASSERT_EQ(fromFile->tracks.events.size(), direct->tracks.events.size());
    for (std::size_t i = 0; i < direct->tracks.events.size(); ++i)
        ASSERT_EQ(fromFile->tracks.events[i], direct->tracks.events[i]) << "sent event " << i;

    const QualityFigures a = direct->quality.Figures(), b = fromFile->quality.Figures();
    EXPECT_EQ(b.events, kEvents);
    EXPECT_GT(a.foundTracks, a.trueTracksInAcceptance / 2) << "the chain finds tracks at all";
    // Both reports get the same name, so a difference in the text can come from the figures alone.
    EXPECT_EQ(qualityReport("quality", b), qualityReport("quality", a));
}

}  // namespace
