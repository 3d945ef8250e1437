/*
 * Drives the noise plug-in through its shared library alone: the test resolves the factory
 * functions by name, configures the object from text, sends one event to a Sink and destroys the
 * object before unloading. Standard output is captured from creation to deletion, so the messages
 * of both ends can be checked together.
 */
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FlowEvent.h"
#include "PFBase.h"

namespace {

using NewObject = PFBase* (*)(std::string&);
using DelObject = void (*)(void*);

class Sink : public PFBase {
public:
    Sink() : PFBase(nullptr, "sink") { AddInput("in", &Sink::take, PF_EVENT, "events"); }
    void take(FlowEvent* event) { received.push_back(event); }
    std::vector<FlowEvent*> received;
};

// The plug-in file as a host uses it: factory, text-converted configuration, events.
TEST(NoisePluginFile, LoadsConfiguresAndProcesses) {
    void* library = dlopen(NOISE_PLUGIN_FILE, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    auto create = reinterpret_cast<NewObject>(dlsym(library, "newObject"));
    auto destroy = reinterpret_cast<DelObject>(dlsym(library, "delObject"));
    ASSERT_NE(create, nullptr);
    ASSERT_NE(destroy, nullptr);

    std::string name = "smear";
    testing::internal::CaptureStdout();
    PFBase* noise = create(name);
    ASSERT_NE(noise, nullptr);
    noise->Init();
    std::string error;
    EXPECT_TRUE(noise->SetInputFromText("sigma_E", "0.5", error)) << error;
    EXPECT_TRUE(noise->SetInputFromText("sigma_gain", "0.05 0.02", error)) << error;

    std::vector<short> pad{1}, sector{2};
    std::vector<double> energy{1.0}, r{20.0};
    FlowEvent event;
    event["Pad"] = FlowProperty(PF_VSHORT, FlowBinning(), &pad);
    event["Sector"] = FlowProperty(PF_VSHORT, FlowBinning(), &sector);
    event["Energy"] = FlowProperty(PF_VDOUBLE, FlowBinning(), &energy);
    event["r"] = FlowProperty(PF_VDOUBLE, FlowBinning(), &r);
    Sink sink;
    noise->AddReceiver("fevent", &sink, "in");
    noise->SetInput("fevent", &event);
    // The object has to go before dlclose, since its code lives in the library. Destroying it
    // inside the capture also puts the deletion message into printed.
    destroy(noise);
    const std::string printed = testing::internal::GetCapturedStdout();

    EXPECT_EQ(sink.received, std::vector<FlowEvent*>{&event});
    // sigma_E and the gains both act on the energy, whereas sigma_r was never set, so the radius
    // must come back exactly as sent.
    EXPECT_NE(energy[0], 1.0);
    EXPECT_EQ(r[0], 20.0);
    EXPECT_EQ(printed.find("smear initialized.\n"), 0u);
    EXPECT_NE(printed.find("smear deleted\n"), std::string::npos);
    dlclose(library);
}

}  // namespace
