/*
 * Loads the plug-in library at run time, makes an object through its two exported functions and
 * drives it through the PFBase interface alone: a switch given as text, one BGO event, one text
 * received.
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

class TextSink : public PFBase {
public:
    TextSink() : PFBase(nullptr, "sink") { AddInput("text", &TextSink::take, PF_CSTRING, "texts"); }
    void take(char* text) { texts.emplace_back(text); }
    std::vector<std::string> texts;
};

// The plug-in file as a host uses it: factory, text-converted configuration, events.
TEST(SmelkerPluginFile, LoadsConfiguresAndWrites) {
    void* library = dlopen(SMELKER_PLUGIN_FILE, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    // dlsym gives an untyped address, so these casts must agree with the signatures the library
    // exports; neither compiler nor loader checks them.
    auto create = reinterpret_cast<NewObject>(dlsym(library, "newObject"));
    auto destroy = reinterpret_cast<DelObject>(dlsym(library, "delObject"));
    ASSERT_NE(create, nullptr);
    ASSERT_NE(destroy, nullptr);

    std::string name = "writer";
    testing::internal::CaptureStdout();
    PFBase* smelker = create(name);
    ASSERT_NE(smelker, nullptr);
    std::string error;
    EXPECT_TRUE(smelker->SetInputFromText("bgo", "1", error)) << error;

    // One hit in sector 99, which with bgo on is written as channel, time and height; the -1
    // values never reach the text.
    std::vector<short> sector{99}, pad{-1}, channel{17}, height{900};
    std::vector<double> r{-1.0}, energy{-1.0};
    std::vector<unsigned long long> time{4000};
    FlowEvent event;
    event["Sector"] = FlowProperty(PF_VSHORT, FlowBinning(), &sector);
    event["Pad"] = FlowProperty(PF_VSHORT, FlowBinning(), &pad);
    event["r"] = FlowProperty(PF_VDOUBLE, FlowBinning(), &r);
    event["Energy"] = FlowProperty(PF_VDOUBLE, FlowBinning(), &energy);
    event["Channel"] = FlowProperty(PF_VSHORT, FlowBinning(), &channel);
    event["Pulseheight"] = FlowProperty(PF_VSHORT, FlowBinning(), &height);
    event["Time"] = FlowProperty(PF_VULONG, FlowBinning(), &time);
    TextSink sink;
    smelker->AddReceiver("smelked", &sink, "text");
    smelker->SetInput("fevent", &event);
    // Destroyed before the capture is read, since the deletion line is part of the expected
    // output, and before dlclose, which may unmap the destructor's code.
    destroy(smelker);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "writer instantiated\nwriter deleted\n");
    EXPECT_EQ(sink.texts, std::vector<std::string>{"#BGO\n17\t4000\t900\n#TIME 0\n##\n"});
    dlclose(library);
}

}  // namespace
