// The test program exports the two optional drawing functions and no plotter factory.
#include <gtest/gtest.h>

#include "PlotterFixture.h"

namespace {

using PlotterWithoutFactory = PlotterFixture;

TEST_F(PlotterWithoutFactory, TheDetectorFunctionDrawsTheDetectorOnce) {
    EXPECT_EQ(init(), "plotevent found: 1\nplotDetector found: 1\n");
    drawDetector();
    EXPECT_EQ(globalDrawing().plotDetectorCalls, 1);
}

TEST_F(PlotterWithoutFactory, EventsGoToTheEventFunction) {
    init();
    TestEvent event;
    event.addHit(2, 30, 25.0, 0.5);
    event.attachHitColumns();
    send(event);
    send(event);
    ASSERT_EQ(globalDrawing().plotEventCalls.size(), 2u);
    EXPECT_EQ(globalDrawing().plotEventCalls[1].sector, &event.sector);
}

}  // namespace
