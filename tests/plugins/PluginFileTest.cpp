/*
 * Runs two parameterised tests over one table of plug-in files, reaching the code only through
 * symbols looked up in the loaded library. The first test builds a scene for the case, lets it
 * feed the plug-in while standard output is captured, and checks the results before the plug-in is
 * deleted. The second compares the plug-in's inputs with its catalogue in both directions. In
 * both, the object must be deleted before the library is closed, since its code lives there.
 */
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "ChamberGeometry.h"
#include "FlowEvent.h"
#include "PFBase.h"
#include "PluginCatalogue.h"

// Every plug-in file as a host uses it, without the test linking the plug-in's code: loaded,
// created by name through its exported factory, configured through text-converted inputs, fed
// an event where it takes one, and deleted, with its lifecycle lines on standard output.

namespace {

using NewObject = PFBase* (*)(std::string&);
using DelObject = void (*)(void*);

// What a plug-in is connected to and fed, and what must have come out of it while it lives.
class Scene {
public:
    // Scenes are held and deleted through a pointer to this base, so the destructor must be
    // virtual.
    virtual ~Scene() = default;
    // Called while standard output is captured, after the settings are made. Sinks connected here
    // belong to the scene, which outlives the plug-in.
    virtual void Feed(PFBase& plugin) = 0;
    // Called once the capture has ended and before the plug-in is deleted.
    virtual void Check() = 0;
};

class EventSink : public PFBase {
public:
    EventSink() : PFBase(nullptr, "sink") { AddInput("in", &EventSink::take, PF_EVENT, "events"); }
    // Only the pointer is stored, so a scene can tell that the very same event object was passed
    // on, and how often.
    void take(FlowEvent* event) { received.push_back(event); }
    std::vector<FlowEvent*> received;
};

class TextSink : public PFBase {
public:
    TextSink() : PFBase(nullptr, "sink") { AddInput("text", &TextSink::take, PF_CSTRING, "texts"); }
    // The characters are copied into a string, so the check does not depend on the sender's buffer
    // after the call.
    void take(char* text) { texts.emplace_back(text); }
    std::vector<std::string> texts;
};

// The four hit columns of a converted event.
struct HitColumns {
    explicit HitColumns(std::vector<short> sectors, std::vector<short> pads, std::vector<double> radii,
                        std::vector<double> energies)
        : sector(std::move(sectors)), pad(std::move(pads)), r(std::move(radii)), energy(std::move(energies)) {
        // The event stores addresses of this object's own vectors. A copied or moved object would
        // carry an event that still points to the old one, so the scenes build it in place as a
        // member.
        event["Sector"] = FlowProperty(PF_VSHORT, FlowBinning(), &sector);
        event["Pad"] = FlowProperty(PF_VSHORT, FlowBinning(), &pad);
        event["r"] = FlowProperty(PF_VDOUBLE, FlowBinning(), &r);
        event["Energy"] = FlowProperty(PF_VDOUBLE, FlowBinning(), &energy);
    }
    std::vector<short> sector, pad;
    std::vector<double> r, energy;
    FlowEvent event;
};

// Ten hits of one straight track in sector 2: the track finder keeps it as track 0, and the result
// lists it attached live as long as the finder.
class TrackScene : public Scene {
public:
    // The columns start empty and are filled below; the event sees the new entries because it
    // points to the vectors themselves.
    TrackScene() : hits({}, {}, {}, {}) {
        constexpr double kSlope = 0.5, kVertexMm = -100.0;
        for (short pad = 20; pad <= 29; ++pad) {
            hits.sector.push_back(2);
            hits.pad.push_back(pad);
            // This places each hit exactly on the line r = slope * (z - vertex). A pad at z = 0
            // mm, for example, would get 0.5 * (0 + 100) = 50 mm.
            hits.r.push_back(kSlope * (chamber::padZMm(pad) - kVertexMm));
            hits.energy.push_back(1.0);
        }
    }
    void Feed(PFBase& tracker) override {
        // The sink is connected before the event goes in, because the plug-in passes the event on
        // while it handles this input. Connected later, the sink would miss it.
        tracker.AddReceiver("fevent", &sink, "in");
        tracker.SetInput("fevent", &hits.event);
    }
    void Check() override {
        EXPECT_EQ(sink.received, std::vector<FlowEvent*>{&hits.event});
        const auto track = hits.event.find("trackNo");
        ASSERT_NE(track, hits.event.end());
        // The type is asserted before the cast below, since a cast from an untyped pointer would
        // accept a wrong vector type without complaint.
        ASSERT_EQ(track->second.type, PF_VSHORT);
        // The parentheses make ten zeros, one track number for each hit; braces would give the two
        // values 10 and 0.
        EXPECT_EQ(*static_cast<std::vector<short>*>(track->second.data), std::vector<short>(10, 0));
    }

private:
    HitColumns hits;
    EventSink sink;
};

// One hit: with energy noise and gains its energy changes, without radius noise its radius stays.
class NoiseScene : public Scene {
public:
    void Feed(PFBase& noise) override {
        noise.AddReceiver("fevent", &sink, "in");
        noise.SetInput("fevent", &hit.event);
    }
    void Check() override {
        EXPECT_EQ(sink.received, std::vector<FlowEvent*>{&hit.event});
        // The plug-in changes the column in place, so the result is read from the scene's own
        // vector. The change comes from the sigma_E and sigma_gain settings in the case table,
        // without which this check has no basis.
        EXPECT_NE(hit.energy[0], 1.0);
        EXPECT_EQ(hit.r[0], 20.0);
    }

private:
    HitColumns hit{{2}, {1}, {20.0}, {1.0}};
    EventSink sink;
};

// A BGO hit, written from the decoder's columns.
class BgoTextScene : public Scene {
public:
    BgoTextScene() {
        bgo.event["Channel"] = FlowProperty(PF_VSHORT, FlowBinning(), &channel);
        bgo.event["Pulseheight"] = FlowProperty(PF_VSHORT, FlowBinning(), &height);
        bgo.event["Time"] = FlowProperty(PF_VULONG, FlowBinning(), &time);
    }
    void Feed(PFBase& smelker) override {
        smelker.AddReceiver("smelked", &sink, "text");
        smelker.SetInput("fevent", &bgo.event);
    }
    void Check() override {
        // The line gives channel, time and pulse height in that order, 17, 4000 and 900, although
        // the height is attached before the time.
        EXPECT_EQ(sink.texts, std::vector<std::string>{"#BGO\n17\t4000\t900\n#TIME 0\n##\n"});
    }

private:
    // The hit has no mapped sector or pad, and its radius and energy are -1, so the numbers
    // expected in the BGO line can come only from the decoder columns below.
    HitColumns bgo{{chamber::kUnmappedSector}, {chamber::kUnmappedPad}, {-1.0}, {-1.0}};
    std::vector<short> channel{17}, height{900};
    std::vector<unsigned long long> time{4000};
    TextSink sink;
};

// The cases below fill this struct by position, so a new member or a changed order means changing
// each of them.
struct PluginFileCase {
    const char* label;
    const char* path;
    const char* instance;
    const char* description;
    bool initialised;                                           // Init() called after creation
    std::vector<std::pair<const char*, const char*>> settings;  // input and its value as text
    // A maker is stored rather than a scene, so that a scene is built inside the running test and
    // not when the table is set up.
    std::function<std::unique_ptr<Scene>()> scene;              // null: nothing fed
    bool exportsGasTables;
    const char* printed;  // standard output from creation to deletion
};

// GoogleTest finds this function by the type of its argument and prints the label where it would
// otherwise dump the bytes of the struct.
void PrintTo(const PluginFileCase& c, std::ostream* os) { *os << c.label; }

template <class SceneType>
std::function<std::unique_ptr<Scene>()> make() {
    // The pointer to the concrete scene converts to a pointer to Scene when the std::function
    // returns it.
    return [] { return std::make_unique<SceneType>(); };
}

class PluginFileTest : public ::testing::TestWithParam<PluginFileCase> {};

TEST_P(PluginFileTest, LoadsConfiguresProcessesAndDeletesThroughTheFactory) {
    const PluginFileCase& c = GetParam();
    // RTLD_NOW resolves undefined functions at once, so a missing one fails here with a message
    // and not in the middle of a test. RTLD_LOCAL keeps the library's names from serving libraries
    // loaded later, which matters as they all export the same ones.
    void* library = dlopen(c.path, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    auto create = reinterpret_cast<NewObject>(dlsym(library, "newObject"));
    auto destroy = reinterpret_cast<DelObject>(dlsym(library, "delObject"));
    ASSERT_NE(create, nullptr);
    ASSERT_NE(destroy, nullptr);

    // Both converter files export the gas tables under their own names.
    if (c.exportsGasTables) {
        // The lookup gives a bare address, so the row lengths, 12 and 9, must be stated here. With
        // a wrong length, he[79][0] would read a different element, as it lies 79 * 12 = 948
        // doubles from the start.
        auto* he = static_cast<double(*)[12]>(dlsym(library, "He_param"));
        auto* isoB = static_cast<double(*)[9]>(dlsym(library, "isoB_param"));
        ASSERT_NE(he, nullptr);
        ASSERT_NE(isoB, nullptr);
        // The comparison is exact, so the tables must hold the very same doubles. Index 103 also
        // shows that they have at least 104 rows.
        EXPECT_EQ(he[79][0], -25.4907641051129);
        EXPECT_EQ(he[103][11], 0.829379962768338);
        EXPECT_EQ(isoB[0][0], 9.62669277012339);
        EXPECT_EQ(isoB[103][8], 0.692664705882353);
    }

    // The factory takes a reference to a string that is not const, so it needs a named variable
    // and not a temporary.
    std::string name = c.instance;
    std::unique_ptr<Scene> scene = c.scene ? c.scene() : nullptr;
    testing::internal::CaptureStdout();
    PFBase* plugin = create(name);
    // A null result is only skipped here and asserted after the capture has ended. A fatal
    // assertion at this point would leave the test with standard output still captured.
    if (plugin != nullptr) {
        // Init comes before the settings, as its output is part of the expected text. The Smelker
        // case, for one, leaves it out.
        if (c.initialised) plugin->Init();
        for (const auto& [input, text] : c.settings) {
            std::string error;
            // The input name and the converter's message are added because one case may make
            // several settings.
            EXPECT_TRUE(plugin->SetInputFromText(input, text, error)) << input << ": " << error;
        }
        if (scene) scene->Feed(*plugin);
    }
    std::string printed = testing::internal::GetCapturedStdout();
    ASSERT_NE(plugin, nullptr);
    EXPECT_EQ(plugin->GetName(), c.instance);
    EXPECT_EQ(plugin->GetDescription(), c.description);
    if (scene) scene->Check();

    // The second capture covers the deletion alone. Joining the two parts keeps messages from the
    // checks in between out of the compared text.
    testing::internal::CaptureStdout();
    destroy(plugin);
    printed += testing::internal::GetCapturedStdout();
    EXPECT_EQ(printed, c.printed);
    // This must come after the deletion, because the plug-in's destructor and the delete function
    // are code inside the library.
    dlclose(library);
}

// "zephor plugins NAME" shows the table beside each plug-in: every input the plug-in takes from a
// chain file has its default there, and the table names no input that the plug-in lacks.
TEST_P(PluginFileTest, ItsCatalogueDescribesEveryInputItHasAndNoOther) {
    const PluginFileCase& c = GetParam();
    void* library = dlopen(c.path, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    using Catalogue = const PluginCatalogue* (*)();
    auto catalogueOf = reinterpret_cast<Catalogue>(dlsym(library, kCatalogueFunction));
    ASSERT_NE(catalogueOf, nullptr);
    const PluginCatalogue& catalogue = *catalogueOf();
    auto create = reinterpret_cast<NewObject>(dlsym(library, "newObject"));
    auto destroy = reinterpret_cast<DelObject>(dlsym(library, "delObject"));
    std::string name = c.instance;
    testing::internal::CaptureStdout();
    PFBase* plugin = create(name);
    // The creation lines are thrown away here; the other test compares them.
    testing::internal::GetCapturedStdout();
    ASSERT_NE(plugin, nullptr);

    std::vector<std::string> described;
    for (std::size_t k = 0; k < catalogue.inputCount; ++k) {
        const CatalogueInput& entry = catalogue.inputs[k];
        described.emplace_back(entry.input);
        // First direction: an entry whose input the plug-in does not know gives a negative index
        // and fails.
        EXPECT_GE(plugin->FindInput(entry.input), 0) << entry.input;
        EXPECT_STRNE(entry.defaultValue, "") << entry.input;
    }
    for (const PFBase::Input& input : plugin->GetInputs()) {
        // Second direction: each remaining input must be in the table, such as sigma_E of
        // ZephorNoise. Event inputs are left out because they are fed by other plug-ins and have
        // no default that could be written as text.
        if (input.type == PF_EVENT) continue;
        EXPECT_NE(std::find(described.begin(), described.end(), input.name), described.end()) << input.name;
    }
    // Without this assertion an empty column table would pass, as the loop below would check
    // nothing.
    ASSERT_GT(catalogue.columnCount, 0u);
    for (std::size_t k = 0; k < catalogue.columnCount; ++k) {
        const CatalogueColumn& column = catalogue.columns[k];
        EXPECT_STRNE(column.type, "") << column.column;
        EXPECT_STRNE(column.per, "") << column.column;
        EXPECT_STRNE(column.use, "") << column.column;
    }
    testing::internal::CaptureStdout();
    destroy(plugin);
    testing::internal::GetCapturedStdout();
    dlclose(library);
}

// Each case runs through both tests. The lambda at the end makes the label part of the test name,
// so labels must be unique and contain only letters, digits and underscores. The instance name may
// repeat, as "loaded" does for the two converters. In each case the last string must match the
// output exactly, including the order of its lines.
INSTANTIATE_TEST_SUITE_P(
    Plugins, PluginFileTest,
    ::testing::Values(PluginFileCase{"ZephorTracker",
                                     TRACKER_PLUGIN_FILE,
                                     "tracker3",
                                     "TODO: Physical analysis of track (vertex, energy, angle, ...)",
                                     true,
                                     {},
                                     make<TrackScene>(),
                                     false,
                                     "tracker3 instantiated\ntracker3 deleted\n"},
                      PluginFileCase{
                          "ZephorNoise",
                          NOISE_PLUGIN_FILE,
                          "smear",
                          "Adds noise-like features to simulated Zephor events",
                          true,
                          {{"sigma_E", "0.5"}, {"sigma_gain", "0.05 0.02"}},
                          make<NoiseScene>(),
                          false,
                          "smear initialized.\nFlowProperty PointPart_s not found.\nsmear deleted\n"},
                      PluginFileCase{"Smelker",
                                     SMELKER_PLUGIN_FILE,
                                     "writer",
                                     "Create string representation of ZEPHOR event for SMELK and Morvik",
                                     false,
                                     {{"bgo", "1"}},
                                     make<BgoTextScene>(),
                                     false,
                                     "writer instantiated\nwriter deleted\n"},
                      PluginFileCase{"ZephorFromVF",
                                     ZEPHOR_FROM_VF_FILE,
                                     "loaded",
                                     "Create Zephor event from VFEvent and additional data",
                                     false,
                                     {},
                                     nullptr,
                                     true,
                                     "BGO module is 12\nloaded instantiated\nloaded deleted\n"},
                      PluginFileCase{"ZephorFromUKM",
                                     ZEPHOR_FROM_UKM_FILE,
                                     "loaded",
                                     "Create Zephor event from UKMidas and additional data",
                                     false,
                                     {},
                                     nullptr,
                                     true,
                                     "loaded instantiated\nloaded deleted\n"}),
    [](const ::testing::TestParamInfo<PluginFileCase>& info) { return std::string(info.param.label); });

}  // namespace
