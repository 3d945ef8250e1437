#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TrackerTestSupport.h"

namespace {

using NewObject = PFBase* (*)(std::string&);
using DelObject = void (*)(void*);

// The plug-in file as a host loads it: created by name, fed through its inputs, deleted.
TEST(PluginFile, CreatesTracksAndDeletesThroughTheFactory) {
    void* library = dlopen(TRACKER_PLUGIN_FILE, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    auto create = reinterpret_cast<NewObject>(dlsym(library, "newObject"));
    auto destroy = reinterpret_cast<DelObject>(dlsym(library, "delObject"));
    ASSERT_NE(create, nullptr);
    ASSERT_NE(destroy, nullptr);

    std::string name = "tracker3";
    testing::internal::CaptureStdout();
    PFBase* tracker = create(name);
    ASSERT_NE(tracker, nullptr);
    tracker->Init();
    Sink sink;
    tracker->AddReceiver("fevent", &sink, "normal");
    HitEvent event;
    tracker->SetInput("fevent", event.fill(lineHits(2, 20, 29, 0.5, -100.0)));
    EXPECT_EQ(sink.normalCount, 1);
    EXPECT_EQ(event.shorts("trackNo"), std::vector<short>(10, 0));  // lists live as long as the tracker
    destroy(tracker);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "tracker3 instantiated\ntracker3 deleted\n");
    dlclose(library);
}

}  // namespace
