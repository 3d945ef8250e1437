#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "PFManager.h"
#include "RecordingPlotter.h"
#include "ZephorPlotter.h"

// A display plug-in whose manager hands out the recording GUI; the recording
// factory and the optional functions start from scratch for every test.
class PlotterFixture : public ::testing::Test {
protected:
    void SetUp() override {
        globalDrawing().clear();
        PFManager::SetArgs("ONX_ARGS", {"zephor", "-geometry", "800x600"});
        manager.SetGui(&gui);
        plotter.SetManager(&manager);
    }

    // Init, returning what it printed.
    std::string init() {
        testing::internal::CaptureStdout();
        plotter.Init();
        return testing::internal::GetCapturedStdout();
    }

    void drawDetector(int value = 1) { plotter.SetInput("drawDet", &value); }

    // Sends an event, returning what the plug-in printed.
    std::string send(TestEvent& event, bool setupPass = false) {
        event.event.setupPass = setupPass;
        testing::internal::CaptureStdout();
        plotter.SetInput("fevent", event.data());
        return testing::internal::GetCapturedStdout();
    }

    std::vector<std::string>& factoryLog() { return globalDrawing().factory.log; }

    RecordingGui gui;
    PFManager manager;
    ZephorPlotter plotter{"display"};
};
