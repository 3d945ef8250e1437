// The test program exports the plotter factory and both optional drawing
// functions: the event function takes over every event, the factory the detector.
#include <gtest/gtest.h>

#include "PlotterFixture.h"

namespace {

using PlotterTakeover = PlotterFixture;

TEST_F(PlotterTakeover, InitReportsBothFunctionsFound) {
    EXPECT_EQ(init(), "plotevent found: 1\nplotDetector found: 1\n");
}

TEST_F(PlotterTakeover, EveryEventGoesToTheEventFunctionAlsoWithoutHits) {
    init();
    drawDetector();
    // The log is copied here because the factory keeps appending to the same vector. Comparing the
    // copy at the end shows that neither event added a line.
    const std::vector<std::string> detector = globalDrawing().factory.log;
    TestEvent event;
    event.addHit(2, 30, 25.0, 0.5);
    event.attachHitColumns();
    send(event);
    // The columns are emptied in place, so the event still points to the same four vectors. Both
    // calls must therefore report equal addresses, while the hit count drops from 1 to 0.
    event.sector.clear();
    event.pad.clear();
    event.r.clear();
    event.energy.clear();
    send(event);

    const auto& calls = globalDrawing().plotEventCalls;
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].hits, 1u);
    EXPECT_EQ(calls[1].hits, 0u);
    for (const auto& call : calls) {
        EXPECT_EQ(call.sector, &event.sector);
        EXPECT_EQ(call.pad, &event.pad);
        EXPECT_EQ(call.r, &event.r);
        EXPECT_EQ(call.energy, &event.energy);
        // no track column was ever found
        EXPECT_EQ(call.z0, nullptr);
        EXPECT_EQ(call.slope, nullptr);
        EXPECT_EQ(call.startSector, nullptr);
        EXPECT_EQ(call.zEnd, nullptr);
    }
    EXPECT_EQ(globalDrawing().factory.log, detector);  // the factory drew the detector only
}

TEST_F(PlotterTakeover, TheEventFunctionGetsTheTrackColumnsInOrder) {
    init();
    TestEvent event;
    event.addHit(2, 30, 25.0, 0.5);
    event.addTrack(-15.0, 0.25, 2, 105.0);
    event.attachHitColumns();
    event.attachTrackColumns();
    // The flag is written again by each send, so the second send, with its default of false, turns
    // the same event into an ordinary one.
    send(event, true);
    EXPECT_TRUE(globalDrawing().plotEventCalls.empty());  // a set-up pass only binds
    send(event);
    ASSERT_EQ(globalDrawing().plotEventCalls.size(), 1u);
    const auto& call = globalDrawing().plotEventCalls[0];
    EXPECT_EQ(call.z0, &event.z0);
    EXPECT_EQ(call.slope, &event.slope);
    EXPECT_EQ(call.startSector, &event.startSector);
    EXPECT_EQ(call.zEnd, &event.zEnd);
}

TEST_F(PlotterTakeover, WithAFactoryTheDetectorIsBuiltThroughIt) {
    init();
    drawDetector();
    // The program exports the detector function as well, so a count of 0 proves that the factory
    // takes precedence over it.
    EXPECT_EQ(globalDrawing().plotDetectorCalls, 0);
    EXPECT_EQ(globalDrawing().factory.linesOf("showScene").size(), 1u);
}

TEST_F(PlotterTakeover, AFactoryMakerGivingNoFactoryLeavesTheDetectorToTheFunction) {
    // SetUp resets this switch to false, so it has to be set in the test body, and before init()
    // so that it holds for the whole life of the plug-in.
    globalDrawing().factoryMakerGivesNone = true;
    init();
    drawDetector();
    // One request covers both init() and the drawing: a null answer does not lead to a second
    // attempt.
    EXPECT_EQ(globalDrawing().factoryRequests, 1);
    EXPECT_EQ(globalDrawing().plotDetectorCalls, 1);
    EXPECT_TRUE(globalDrawing().factory.log.empty());
}

}  // namespace
