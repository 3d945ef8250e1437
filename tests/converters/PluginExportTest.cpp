/*
 * Loads each plug-in library at run time, looks up its gas tables and factory functions by name,
 * and takes one object through creation and destruction. The library has to stay open until that
 * object is gone.
 */
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>

#include "PFBase.h"

namespace {

using NewObject = PFBase* (*)(std::string&);
using DelObject = void (*)(void*);

struct PluginFile {
    const char* path;
    const char* description;
};

void PrintTo(const PluginFile& c, std::ostream* os) { *os << c.path; }

class PluginExportTest : public ::testing::TestWithParam<PluginFile> {};

// Both plug-in files export the gas tables under their own names and the factory functions.
TEST_P(PluginExportTest, ExportsTablesAndFactory) {
    // RTLD_NOW makes an unresolved function fail here and not at its first call; RTLD_LOCAL keeps
    // the equal names of the two libraries apart.
    void* library = dlopen(GetParam().path, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    // The symbol is the table's first element, so the cast restores the row length: he[79][0] is
    // value 79 * 12 = 948.
    auto* he = static_cast<double(*)[12]>(dlsym(library, "He_param"));
    auto* isoB = static_cast<double(*)[9]>(dlsym(library, "isoB_param"));
    ASSERT_NE(he, nullptr);
    ASSERT_NE(isoB, nullptr);
    EXPECT_EQ(he[79][0], -25.4907641051129);
    EXPECT_EQ(he[103][11], 0.829379962768338);
    EXPECT_EQ(isoB[0][0], 9.62669277012339);
    EXPECT_EQ(isoB[103][8], 0.692664705882353);

    auto create = reinterpret_cast<NewObject>(dlsym(library, "newObject"));
    auto destroy = reinterpret_cast<DelObject>(dlsym(library, "delObject"));
    ASSERT_NE(create, nullptr);
    ASSERT_NE(destroy, nullptr);
    std::string name = "loaded";
    testing::internal::CaptureStdout();
    PFBase* plugin = create(name);
    ASSERT_NE(plugin, nullptr);
    EXPECT_EQ(plugin->GetName(), "loaded");
    EXPECT_EQ(plugin->GetDescription(), GetParam().description);
    // Comes before the captured text is fetched, which must include the "deleted" line, and before
    // dlclose() unmaps the code.
    destroy(plugin);
    const std::string output = testing::internal::GetCapturedStdout();
    EXPECT_NE(output.find("loaded instantiated\n"), std::string::npos);
    EXPECT_NE(output.find("loaded deleted\n"), std::string::npos);
    dlclose(library);
}

INSTANTIATE_TEST_SUITE_P(
    Converters, PluginExportTest,
    ::testing::Values(PluginFile{ZEPHOR_FROM_VF_FILE, "Create Zephor event from VFEvent and additional data"},
                      PluginFile{ZEPHOR_FROM_UKM_FILE,
                                 "Create Zephor event from UKMidas and additional data"}));

}  // namespace
