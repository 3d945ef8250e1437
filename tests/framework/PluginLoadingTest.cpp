/*
 * Loads the echo plug-in from its shared library and drives it through the two factory functions
 * found there by name. The fixture opens the library and looks both up before a test and closes it
 * afterwards. The tests then follow a plug-in's life by its printed lines, read back its
 * registered inputs and outputs, and chain two plug-ins to see an event pass through both. A test
 * must destroy its plug-ins before it ends, because their code lives in the library.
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

class PluginLoadingTest : public ::testing::Test {
protected:
    void SetUp() override {
        // RTLD_NOW resolves the symbols at once, so an undefined one fails here with a message and
        // not in the middle of a test. RTLD_LOCAL keeps the plug-in's symbols from serving other
        // libraries.
        library = dlopen(ECHO_PLUGIN_FILE, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(library, nullptr) << dlerror();
        create = reinterpret_cast<NewObject>(dlsym(library, "newObject"));
        destroy = reinterpret_cast<DelObject>(dlsym(library, "delObject"));
        ASSERT_NE(create, nullptr);
        ASSERT_NE(destroy, nullptr);
    }
    void TearDown() override {
        // Runs also after SetUp has failed, when there may be no library to close.
        if (library != nullptr) dlclose(library);
    }
    void* library = nullptr;
    NewObject create = nullptr;
    DelObject destroy = nullptr;
};

TEST_F(PluginLoadingTest, LifecycleThroughTheFactory) {
    std::string name = "echo1";
    testing::internal::CaptureStdout();
    PFBase* plugin = create(name);
    ASSERT_NE(plugin, nullptr);
    plugin->Init();
    destroy(plugin);
    destroy(nullptr);  // harmless
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "echo1 instantiated\necho1 initialized.\necho1 deleted\n");
}

TEST_F(PluginLoadingTest, RegistersTypedInputsAndOutputs) {
    std::string name = "echo";
    testing::internal::CaptureStdout();
    PFBase* plugin = create(name);
    EXPECT_EQ(plugin->GetName(), "echo");
    EXPECT_EQ(plugin->GetDescription(), "Forwards every event and remembers its configuration");
    const auto& inputs = plugin->GetInputs();
    ASSERT_EQ(inputs.size(), 3u);
    EXPECT_EQ(inputs[0].name, "event");
    EXPECT_EQ(inputs[0].type, PF_EVENT);
    EXPECT_EQ(inputs[1].type, PF_DOUBLE);
    EXPECT_EQ(inputs[2].type, PF_VSTRING);
    EXPECT_EQ(inputs[2].description, "words to remember");
    // Before anything redirects an input, its redirect equals its own setter and it has no target.
    EXPECT_TRUE(inputs[1].redirect == inputs[1].setter);
    EXPECT_EQ(inputs[1].target, nullptr);
    ASSERT_EQ(plugin->GetOutputs().size(), 1u);
    EXPECT_EQ(plugin->GetOutputs()[0].name, "event");
    destroy(plugin);
    testing::internal::GetCapturedStdout();
}

TEST_F(PluginLoadingTest, ConfiguredByTextAndForwardsEvents) {
    std::string first = "first", second = "second";
    testing::internal::CaptureStdout();
    PFBase* a = create(first);
    PFBase* b = create(second);
    std::string error;
    ASSERT_TRUE(a->SetInputFromText("gain", "2.5", error)) << error;
    double gain = 4.0;
    // Inputs count from 0 in the order they were added, so 1 is gain.
    b->SetInput(1, &gain);  // by index
    a->AddReceiver("event", b, "event");

    FlowEvent event;
    // Setting the input runs first's forward, which sends the event on to second before the call
    // returns; both entries are therefore present afterwards.
    a->SetInput("event", &event);
    ASSERT_EQ(event.count("echoed_by_first"), 1u);
    ASSERT_EQ(event.count("echoed_by_second"), 1u);
    // The pointer leads into the plug-in's own member, so it has to be read before destroy.
    EXPECT_EQ(*static_cast<double*>(event["echoed_by_first"].data), 2.5);
    EXPECT_EQ(*static_cast<double*>(event["echoed_by_second"].data), 4.0);

    EXPECT_FALSE(a->SetInputFromText("gain", "2,5", error));
    EXPECT_FALSE(a->SetInputFromText("volume", "1", error));
    EXPECT_EQ(error, "no input \"volume\"");
    // The receiver goes before its sender, and the sender must drop it from its list or it would
    // send to a deleted plug-in.
    destroy(b);
    EXPECT_TRUE(a->GetOutputs()[0].receivers.empty());
    destroy(a);
    testing::internal::GetCapturedStdout();
}

}  // namespace
