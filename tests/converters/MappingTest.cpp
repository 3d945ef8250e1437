/*
 * Checks the lookup from channel number to sector and pad, and back, on the default map and on
 * maps built from lists of module strings. Each test takes a map from quietMapping(), except the
 * one on the constructor's output, and may replace its module list with mapperize(). Expected
 * lookups are rows passed to expectChannels(), where 99 and -1 are the outputs for an unmapped
 * channel. A module covers 48 channels in three groups of 16, so the string at index n describes
 * channels 48 * n to 48 * n + 47.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TestSupport.h"
#include "mapping.h"

namespace {

struct ChannelCase {
    int channel;
    bool mapped;
    short sector;
    short pad;
};

void expectChannels(const mapping& map, const std::vector<ChannelCase>& cases) {
    for (const ChannelCase& c : cases) {
        const short channel = static_cast<short>(c.channel);
        // Starts from a value that no row expects, so a lookup that leaves its outputs untouched
        // fails, even for an unmapped channel.
        short sector = -7, pad = -7;
        EXPECT_EQ(map.GetSectorAndPad(channel, sector, pad), c.mapped) << "channel " << c.channel;
        EXPECT_EQ(sector, c.sector) << "channel " << c.channel;
        EXPECT_EQ(pad, c.pad) << "channel " << c.channel;
    }
}

// The constructor prints the BGO line, so it runs under capture, and the pointer carries the
// object out of the lambda. GoogleTest allows one stdout capture at a time, so don't call this
// inside stdoutOf().
mapping quietMapping() {
    mapping* made = nullptr;
    stdoutOf([&] { made = new mapping(); });
    mapping copy = *made;
    delete made;
    return copy;
}

TEST(MappingTest, DefaultMapWorkedExamples) {
    const mapping map = quietMapping();
    // In module 0 the pad is channel + 16 up to channel 13 and channel + 12 from channel 18: 18 +
    // 12 = 30, 47 + 12 = 59. Sector 1 runs backwards. Channel 432 = 9 * 48 opens module 9.
    expectChannels(map, {{0, true, 0, 16},
                         {13, true, 0, 29},
                         {14, false, 99, -1},
                         {15, false, 99, -1},
                         {16, false, 99, -1},
                         {17, false, 99, -1},
                         {18, true, 0, 30},
                         {47, true, 0, 59},
                         {48, true, 1, 59},
                         {95, true, 1, 16},
                         {432, true, 0, 0},
                         {448, true, 1, 15},
                         {463, true, 1, 0}});
    EXPECT_EQ(map.GetBGOModule(), 12);
    EXPECT_EQ(map.GetModuleCount(), 16u);
}

TEST(MappingTest, BGOModuleChannelsAreUnmapped) {
    const mapping map = quietMapping();
    // Module 12 spans 12 * 48 = 576 to 623.
    for (int channel = 576; channel <= 623; ++channel) expectChannels(map, {{channel, false, 99, -1}});
}

// Channels before 0 or from the end of the table on read no pad and touch nothing outside it.
TEST(MappingTest, ChannelsOutsideTheTableAreUnmapped) {
    const mapping map = quietMapping();
    // 768 = 16 modules * 48 is the first channel past the table; -32768 and 32767 are the limits
    // of short.
    expectChannels(
        map, {{-1, false, 99, -1}, {-32768, false, 99, -1}, {768, false, 99, -1}, {32767, false, 99, -1}});
}

TEST(MappingTest, DefaultMapGivesEveryPadExactlyOneChannel) {
    const mapping map = quietMapping();
    std::vector<int> readers(480, 0);
    for (int channel = 0; channel < 768; ++channel) {
        short sector, pad;
        if (!map.GetSectorAndPad(static_cast<short>(channel), sector, pad)) continue;
        // Has to abort the test rather than just report, because the next line uses the two values
        // as an index into 480 = 8 * 60 counters.
        ASSERT_TRUE(sector >= 0 && sector < 8 && pad >= 0 && pad < 60) << "channel " << channel;
        ++readers[static_cast<std::size_t>(60 * sector + pad)];
        EXPECT_EQ(map.GetChannel(sector, pad), channel);
    }
    for (int totalPad = 0; totalPad < 480; ++totalPad)
        EXPECT_EQ(readers[static_cast<std::size_t>(totalPad)], 1) << totalPad;
}

TEST(MappingTest, ReverseLookupOfPadsThatNoChannelReads) {
    mapping map = quietMapping();
    // This list maps pads 0 to 15 of sector 0 only, so pad 16 exists but has no channel.
    stdoutOf([&] { map.mapperize(std::vector<std::string>{"0UE"}); });
    EXPECT_EQ(map.GetChannel(0, 3), 3);
    EXPECT_EQ(map.GetChannel(0, 16), -1);
    EXPECT_EQ(map.GetChannel(1, 0), -1);
    EXPECT_EQ(map.GetChannel(-1, 0), -1);
    EXPECT_EQ(map.GetChannel(0, 60), -1);
    EXPECT_EQ(map.GetChannel(10, 0), -1);
}

// The text in what becomes the test's name suffix, so it must be unique and hold only letters,
// digits or underscores.
struct StringCase {
    const char* what;
    std::vector<std::string> modules;
    std::vector<ChannelCase> channels;
};

void PrintTo(const StringCase& c, std::ostream* os) { *os << c.what; }

class MappingStringTest : public ::testing::TestWithParam<StringCase> {};

TEST_P(MappingStringTest, ReadsGroupsOfThreeCharacters) {
    mapping map = quietMapping();
    const std::string output = stdoutOf([&] { map.mapperize(GetParam().modules); });
    EXPECT_EQ(output, "");
    EXPECT_EQ(map.GetModuleCount(), GetParam().modules.size());
    // The default map had its BGO module at 12, so -1 shows that mapperize() drops the old value.
    EXPECT_EQ(map.GetBGOModule(), -1);
    expectChannels(map, GetParam().channels);
}

// Along a sector, pads 0-15 are the upstream end block, 16-29 upstream inner, 30-43 downstream
// inner and 44-59 downstream end. Inner blocks fill 14 of their 16 channels. In "cutShort" the
// lone "4" is the second group of string 0, hence channels 16 to 31, and "5D" opens string 1 at
// channel 48.
INSTANTIATE_TEST_SUITE_P(
    Groups, MappingStringTest,
    ::testing::Values(
        // Two groups only: the third group's channels stay unmapped.
        StringCase{"sixCharacters",
                   {"6UE7UE"},
                   {{0, true, 6, 0},
                    {15, true, 6, 15},
                    {16, true, 7, 15},
                    {31, true, 7, 0},
                    {32, false, 99, -1},
                    {47, false, 99, -1}}},
        StringCase{"letterInsteadOfDigit",
                   {"0UEXUE2UE"},
                   {{0, true, 0, 0}, {16, false, 99, -1}, {31, false, 99, -1}, {32, true, 2, 0}}},
        // No range test on the digit.
        StringCase{"sectorNine", {"9UE"}, {{0, true, 9, 15}, {15, true, 9, 0}}},
        // Odd sector with an upstream inner block: last 14 of the 16 channels, pads backwards.
        StringCase{"oddUpstreamInner",
                   {"1UI"},
                   {{0, false, 99, -1}, {1, false, 99, -1}, {2, true, 1, 29}, {15, true, 1, 16}}},
        // Even sector downstream inner: also offset by two.
        StringCase{"evenDownstreamInner", {"2DI"}, {{0, false, 99, -1}, {2, true, 2, 30}, {15, true, 2, 43}}},
        // Odd sector downstream inner: the first 14 channels.
        StringCase{"oddDownstreamInner", {"3DI"}, {{0, true, 3, 43}, {13, true, 3, 30}, {14, false, 99, -1}}},
        // Anything but 'D' is upstream, anything but 'I' an end block.
        StringCase{"otherLetters", {"4XYxDE"}, {{0, true, 4, 0}, {15, true, 4, 15}, {16, false, 99, -1}}},
        // A group cut short reads its missing characters as upstream or end block.
        StringCase{"cutShort",
                   {"0DI4", "5D"},
                   {{16, true, 4, 0}, {31, true, 4, 15}, {48, true, 5, 59}, {63, true, 5, 44}}},
        StringCase{"charactersAfterTheNinthIgnored", {"0UE1UE2UE3UE"}, {{47, true, 2, 15}}},
        StringCase{
            "emptyModuleBetween", {"", "0UE"}, {{0, false, 99, -1}, {47, false, 99, -1}, {48, true, 0, 0}}},
        StringCase{"bgoNotWhole", {"BGO1"}, {{0, false, 99, -1}}}),
    [](const ::testing::TestParamInfo<StringCase>& info) { return std::string(info.param.what); });

TEST(MappingTest, EveryBGOStringIsAnnouncedAndTheLastWins) {
    mapping map = quietMapping();
    const std::string output = stdoutOf([&] {
        map.mapperize(std::vector<std::string>{"BGO", "0UE", "BGO"});
    });
    EXPECT_EQ(output, "BGO module is 0\nBGO module is 2\n");
    EXPECT_EQ(map.GetBGOModule(), 2);
    // A BGO string still takes up its 48 channels, so "0UE" at index 1 starts at 48.
    expectChannels(map, {{0, false, 99, -1}, {48, true, 0, 0}, {96, false, 99, -1}});
}

TEST(MappingTest, ANewListWithoutBGOLeavesNone) {
    mapping map = quietMapping();
    stdoutOf([&] { map.mapperize(std::vector<std::string>{"0UE"}); });
    EXPECT_EQ(map.GetBGOModule(), -1);
}

TEST(MappingTest, EmptyListMapsNoChannel) {
    mapping map = quietMapping();
    stdoutOf([&] { map.mapperize(std::vector<std::string>{}); });
    EXPECT_EQ(map.GetModuleCount(), 0u);
    EXPECT_EQ(map.GetBGOModule(), -1);
    // Channel 432 was mapped by the default list, so this also shows that old entries are cleared.
    expectChannels(map, {{0, false, 99, -1}, {432, false, 99, -1}});
}

TEST(MappingTest, DefaultConstructionAnnouncesTheBGOModule) {
    EXPECT_EQ(stdoutOf([] { mapping map; }), "BGO module is 12\n");
}

TEST(MappingTest, CStringListsAreReadLikeStrings) {
    mapping map = quietMapping();
    // The null entry counts as a module without channels and keeps "BGO" at index 2.
    const char* const modules[] = {"1UE", nullptr, "BGO"};
    const std::string output = stdoutOf([&] { map.mapperize(modules, 3); });
    EXPECT_EQ(output, "BGO module is 2\n");
    EXPECT_EQ(map.GetModuleCount(), 3u);
    expectChannels(map, {{0, true, 1, 15}, {48, false, 99, -1}, {96, false, 99, -1}});

    stdoutOf([&] { map.mapperize(nullptr, 4); });
    EXPECT_EQ(map.GetModuleCount(), 0u);
}

}  // namespace
