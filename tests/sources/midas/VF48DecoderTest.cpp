// VF48Decoder on hand-made bank words: both firmware layouts, fill and padding words, broken
// modules, the clocks, and the waveform values of hand-made samples.
#include <cmath>
#include <functional>

#include "MidasFixtures.h"
#include "VF48Decoder.h"

namespace {

using Words32 = std::vector<unsigned int>;

// An event object as MidasFileReader sends it: banks by name and the serial number.
class BankEvent {
public:
    // The event keeps pointers to this object's own members, so a BankEvent has to be used where
    // it was made; a copy would still point into the first one. The serial number 7 is the one
    // that the expected "event 7" lines show.
    BankEvent() {
        event["serial"] = FlowProperty(PF_VULONG, FlowBinning(), &serial);
        serial.assign(1, 7);
    }
    // The words are stored in a std::map because its elements stay in place when others are added:
    // the pointer given for VFA0 is still good after VFA1 comes in. A second call with the same
    // name replaces that bank's words.
    void bank(const std::string& name, const Words32& words) {
        contents[name] = words;
        FlowProperty property(PF_VUINT, FlowBinning(), &contents[name]);
        property.user1 = 6;
        event[name] = property;
    }
    FlowEvent event;
    std::vector<unsigned long long> serial;
    std::map<std::string, Words32> contents;
};

// What a single decode call gave: the event sent, the lines printed and the number of events sent.
// With sent at 0, event is just default-constructed, so tests that expect hits check sent first or
// use at(), which throws on a missing column.
struct Decoded {
    SeenEvent event;
    std::string out;
    int sent = 0;
};

// Runs one event through a fresh decoder, calling decode directly. The optional configure function
// is applied before it, so settings hold for the whole event. Decoder and capture live inside the
// lambda, which puts the decoder's closing line into the captured output too; both lifecycle lines
// are then cut away.
Decoded Decode(BankEvent& input, const std::function<void(VF48Decoder&)>& configure = {}) {
    Decoded result;
    result.out = StdoutOf([&] {
        VF48Decoder decoder("decoder");
        Capture capture;
        decoder.AddReceiver("fevent", &capture, "event");
        if (configure) configure(decoder);
        decoder.decode(&input.event);
        result.sent = static_cast<int>(capture.events.size());
        // Copied out here because the capture ends with the lambda.
        if (!capture.events.empty()) result.event = capture.events.back();
    });
    // Only the decoder's own lines, without its lifecycle.
    const std::string created = "decoder instantiated\n", deleted = "decoder deleted\n";
    // rfind with position 0 matches at the very start or not at all, so the creation line is
    // removed just where it opens the output.
    if (result.out.rfind(created, 0) == 0) result.out.erase(0, created.size());
    // Searches from the end and cuts from the last match onwards, so anything the decoder reported
    // before it stays.
    const std::size_t end = result.out.rfind(deleted);
    if (end != std::string::npos) result.out.erase(end);
    return result;
}

// Module 0 as older firmware writes it: group 0 with channel 3 (four sample words, the
// pedestal 100), then group 1 with channel 0 (no samples), each group with its header,
// time stamp and trailer, trigger 5.
const Words32 kSequence = {
    0x80000005,                                      // group 0 header, trigger 5
    0xA0000100, 0xA0000002,                          // time stamp 2 << 24 | 0x100
    0xC0000003,                                      // channel 3, group 0
    0x00640064, 0x00640064, 0x00C80096, 0x00640064,  // samples 100 100 100 100 150 200 100 100
    0x40000010,                                      // time 16
    0x50000190,                                      // charge 400
    0xE0000005,                                      // trailer
    0x80000005, 0xA0000200, 0xA0000000,              // group 1: header, time stamp 0x200
    0xC0000010,                                      // channel 0, group 1
    0x40000008, 0x55000064,                          // time 8, charge 100 (subtype 5)
    0xE0000005,
};

// The same as newer firmware writes it: groups interleaved behind markers, group 1 done first.
const Words32 kInterleaved = {
    0xFFFFFFF0, 0x80000005, 0xA0000100, 0xFFFFFFF1, 0x80000005, 0xA0000200, 0xA0000000, 0xC0000000,
    0xFFFFFFF0, 0xA0000002, 0xC0000003, 0x00640064, 0x00640064, 0xFFFFFFF1, 0x40000008, 0x55000064,
    0xE0000005, 0xFFFFFFF0, 0x00C80096, 0x00640064, 0x40000010, 0x50000190, 0xE0000005,
};

// Returns the same stream with words mixed in that must not change the result, so the filled cases
// share the expectations of the plain ones. Taking the words by value leaves the constants
// untouched.
Words32 WithFill(Words32 words) {
    // Fill words between any two words, padding words among the samples.
    Words32 filled;
    // The different steps, 3 and 4, let the two fill words fall at different places and sometimes
    // together: in kSequence the charge at index 9 is followed by both.
    for (std::size_t i = 0; i < words.size(); ++i) {
        filled.push_back(words[i]);
        if (i % 3 == 0) filled.push_back(0xDEADBEEF);
        if (i % 4 == 1) filled.push_back(0xDEADDEAD);
        // A word whose top four bits are 0 holds samples, such as 0x00640064. The zero word goes
        // right behind it, where a decoder that took it for two samples of 0 would spoil the
        // pedestal.
        if (words[i] >> 28 == 0) filled.push_back(0x00000000);
    }
    return filled;
}

// The first time stamp word carries the low 24 bits and the second the bits above them: 2 *
// 16777216 + 256 = 33554688. With the time word 16, the hit of channel 3 lies at 33554704.
constexpr unsigned long long kStampGroup0 = (2ull << 24) | 0x100;
constexpr unsigned long long kStampGroup1 = 0x200;

struct LayoutCase {
    const char* name;
    Words32 words;
};

void PrintTo(const LayoutCase& c, std::ostream* os) { *os << c.name; }

class Layouts : public ::testing::TestWithParam<LayoutCase> {};

// In the interleaved stream group 1 reaches its trailer first, yet its hit is expected second: the
// order of the hits follows the group number and not the order of completion. The empty output
// shows that markers, fill and padding pass without a report.
TEST_P(Layouts, GiveTheSameHitsInGroupOrder) {
    BankEvent input;
    input.bank("VFA0", GetParam().words);
    const Decoded d = Decode(input);
    EXPECT_EQ(d.out, "");
    ASSERT_EQ(d.sent, 1);
    const SeenEvent& e = d.event;
    // A group has eight channels, so channel 0 of group 1 becomes 8.
    EXPECT_EQ(e.shorts.at("Channel"), (std::vector<short>{3, 8}));
    // The height is the low 24 bits of the charge word: 0x50000190 gives 400, and 0x55000064 gives
    // 100 with its subtype left out.
    EXPECT_EQ(e.shorts.at("Pulseheight"), (std::vector<short>{400, 100}));
    // Six samples of 100, one of 150 and one of 200 make 950, and 950 / 8 = 118.75, which a float
    // holds exactly. A padding word counted as samples would lower this mean. The hit without
    // samples gets 0.
    EXPECT_EQ(e.floats.at("Pedestal"), (std::vector<float>{118.75f, 0.0f})) << "all eight samples or none";
    EXPECT_EQ(e.ulongs.at("Time"), (std::vector<unsigned long long>{kStampGroup0 + 16, kStampGroup1 + 8}));
    // The lower half of a sample word comes first, so 0x00C80096 is 150 and then 200, the largest
    // sample. A hit without samples still gets an entry, 0, which keeps the columns equally long.
    EXPECT_EQ(e.shorts.at("WFPheight"), (std::vector<short>{200, 0}));
    EXPECT_EQ(e.floats.at("WFPed"), e.floats.at("Pedestal"));
    EXPECT_EQ(e.shorts.at("WFMWD").size(), 2u);
}

INSTANTIATE_TEST_SUITE_P(Firmware, Layouts,
                         ::testing::Values(LayoutCase{"GroupsInSequence", kSequence},
                                           LayoutCase{"InterleavedBehindMarkers", kInterleaved},
                                           LayoutCase{"SequenceWithFillAndPadding", WithFill(kSequence)},
                                           LayoutCase{"InterleavedWithFillAndPadding",
                                                      WithFill(kInterleaved)}),
                         [](const ::testing::TestParamInfo<LayoutCase>& info) { return info.param.name; });

// Module 1's bank spoilt in one way each; module 0 (kSequence) stays whole.
struct BrokenCase {
    const char* name;
    Words32 module1;
    std::vector<short> channels;  // what the event keeps
    std::string line;             // after "decoder: event 7: module 1 (bank VFA1): "
};

void PrintTo(const BrokenCase& c, std::ostream* os) { *os << c.name; }

class BrokenModules : public ::testing::TestWithParam<BrokenCase> {};

// Module 0 is whole in every case, so channels 3 and 8 must survive whatever happens to module 1.
// A word out of place costs the group it belongs to; a missing trailer or triggers that disagree
// cost both groups of the module.
TEST_P(BrokenModules, AreReportedInOneLineAndTheRestIsSent) {
    const BrokenCase& c = GetParam();
    BankEvent input;
    input.bank("VFA0", kSequence);
    input.bank("VFA1", c.module1);
    const Decoded d = Decode(input);
    ASSERT_EQ(d.sent, 1);
    EXPECT_EQ(d.event.shorts.at("Channel"), c.channels);
    // Hits left out must go from the other columns too, or values would slide to the wrong
    // channel; Time stands in for them here.
    EXPECT_EQ(d.event.ulongs.at("Time").size(), c.channels.size());
    // Compares the whole output, so a second line about the same fault fails the test. A case with
    // an empty line demands silence.
    EXPECT_EQ(d.out, c.line.empty() ? "" : "decoder: event 7: module 1 (bank VFA1): " + c.line + "\n");
}

// Module 1: group 0 with channel 2, group 1 with channel 5, trigger 9.
Words32 Module1(std::uint32_t trailer0 = 0xE0000009, std::uint32_t header1 = 0x80000009,
                std::uint32_t trailer1 = 0xE0000009) {
    // A module spans 6 groups of 8 channels, so module 1 starts at 48: group 0 channel 2 becomes
    // 50, and 0xC0000015, group 1 channel 5, becomes 48 + 8 + 5 = 61. The cases below address
    // these words by index: 3 and 10 are the channel words, 4 and 11 the times, 5 and 12 the
    // charges, 6 and 13 the trailers, 7 the header of group 1.
    return {0x80000009, 0xA0000001, 0xA0000000, 0xC0000002, 0x40000001, 0x50000011, trailer0,
            header1,    0xA0000001, 0xA0000000, 0xC0000015, 0x40000001, 0x50000012, trailer1};
}

// Works on its own copy. The position must be less than the number of words, and the words behind
// it move up by one.
Words32 Without(Words32 words, std::size_t at) {
    words.erase(words.begin() + static_cast<std::ptrdiff_t>(at));
    return words;
}

// The new word ends up at exactly this index, which is the position the decoder's message has to
// name.
Words32 Inserted(Words32 words, std::size_t at, unsigned int word) {
    words.insert(words.begin() + static_cast<std::ptrdiff_t>(at), word);
    return words;
}

// Positions count from 0 within module 1's bank. Removing word 13 cuts off the last trailer, while
// removing word 6 lets the header of group 1 arrive with group 0 still open. Removing word 11, a
// time, makes the charge behind it the unexpected word 11. The marker inserted at 7 follows the
// trailer of group 0, so channel 50 is complete, and the whole of group 1 falls under the unknown
// marker and is skipped.
INSTANTIATE_TEST_SUITE_P(
    Faults, BrokenModules,
    ::testing::Values(
        BrokenCase{"Whole", Module1(), {3, 8, 50, 61}, ""},
        BrokenCase{"TriggerMismatch",
                   Module1(0xE0000008),
                   {3, 8},
                   "group 0 has trigger 9 in its header but 8 in its trailer; its hits are left out"},
        BrokenCase{"GroupsDisagree",
                   Module1(0xE0000009, 0x8000000A, 0xE000000A),
                   {3, 8},
                   "its groups disagree: trigger 9 in group 0, 10 in group 1; its hits are left out"},
        BrokenCase{"CutShort",
                   Without(Module1(), 13),
                   {3, 8},
                   "group 1 ends without its trailer (cut short); its hits are left out"},
        BrokenCase{"HeaderBeforeTrailer",
                   Without(Module1(), 6),
                   {3, 8},
                   "group 0 ends without its trailer (cut short); its hits are left out"},
        BrokenCase{"UnexpectedWord",
                   Inserted(Module1(), 4, 0x30000000),
                   {3, 8, 61},
                   "unexpected word 0x30000000 at word 4; group 0 skipped to its next event header"},
        BrokenCase{"SamplesOutsideAChannel",
                   Inserted(Module1(), 3, 0x00640064),
                   {3, 8, 61},
                   "unexpected word 0x00640064 at word 3; group 0 skipped to its next event header"},
        BrokenCase{"ChargeBeforeTime",
                   Without(Module1(), 11),
                   {3, 8, 50},
                   "unexpected word 0x50000012 at word 11; group 1 skipped to its next event header"},
        BrokenCase{"MarkerOfAGroupThatIsNot",
                   Inserted(Module1(), 7, 0xFFFFFFF6),
                   {3, 8, 50},
                   "marker 0xFFFFFFF6 of a group the module does not have at word 7; its words are skipped"}),
    [](const ::testing::TestParamInfo<BrokenCase>& info) { return info.param.name; });

// The digit after the prefix is the module number: VFB2 is module 2, starting at 96, which turns
// channels 2 and 13 into 98 and 109. VFA0 is passed over without a word because its prefix
// differs, whereas VFB3 has the right prefix and the wrong type, and is reported.
TEST(VF48Decoder, BanksOfOtherPrefixesOrTypesAreNotRead) {
    BankEvent input;
    input.bank("VFA0", kSequence);
    input.bank("VFB2", Module1());
    std::vector<short> words{1, 2};
    input.event["VFB3"] = FlowProperty(PF_VSHORT, FlowBinning(), &words);
    const Decoded d = Decode(input, [](VF48Decoder& decoder) {
        // This string ends with the lambda, before decode runs, so the test relies on the setter
        // taking the value over during the call.
        std::string prefix = "VFB";
        decoder.setBankPrefix(&prefix);
    });
    EXPECT_EQ(d.event.shorts.at("Channel"), (std::vector<short>{98, 109}));
    EXPECT_EQ(d.out, "decoder: bank VFB3 holds a vector<short>, not 32-bit words; module 3 is left out\n");
}

// The host makes each refusal a configuration error naming the instance, the input and the value.
TEST(VF48Decoder, BadInputValuesAreRefusedWithWhatIsExpected) {
    // Created outside StdoutOf, so its creation line does not get into the output that is expected
    // to be empty.
    VF48Decoder decoder("decoder");
    std::string prefix = "VF";
    double zero = 0.0, fraction = 1.5;
    short none = 0;
    std::vector<std::string> refusals;
    const std::string out = StdoutOf([&] {
        // The refusal is fetched after each setter so that it can be matched to its input. The
        // values lie just outside what is accepted: two characters for three, 0 for a number above
        // 0, 1.5 for a fraction up to 1, and 0 for a count from 1.
        decoder.setBankPrefix(&prefix);
        refusals.push_back(decoder.TakeRefusal());
        decoder.setClockMhz(&zero);
        refusals.push_back(decoder.TakeRefusal());
        decoder.setCfdFraction(&fraction);
        refusals.push_back(decoder.TakeRefusal());
        decoder.setMwdWindow(&none);
        refusals.push_back(decoder.TakeRefusal());
    });
    EXPECT_EQ(out, "");
    EXPECT_EQ(refusals, (std::vector<std::string>{"three printable characters", "a number above 0",
                                                  "a number from 0 to 1", "a whole number, 1 or more"}));
}

// The three rates are in MHz and the two expected times in units of 1/40 microsecond. Each case
// after the first changes one rate, which shows that the rates act independently.
struct ClockCase {
    const char* name;
    double clock, timeWord, sample;
    unsigned long long time, waveformTime;
};

void PrintTo(const ClockCase& c, std::ostream* os) { *os << c.name; }

class Clocks : public ::testing::TestWithParam<ClockCase> {};

TEST_P(Clocks, TurnIntoTheConvertersFortyPerMicrosecond) {
    const ClockCase& c = GetParam();
    // Stamp 600, time word 30, the pulse's half height reached at sample 10.
    Words32 words = {0x80000001, 0xA0000258, 0xA0000000, 0xC0000000};
    // Pedestal 100 and top 300 put half the height at 200, which is exactly sample 10, so no
    // interpolation or rounding enters the expected times.
    const std::vector<unsigned> samples = {100, 100, 100, 100, 100, 100, 100, 100,
                                           100, 100, 200, 300, 300, 300, 300, 300};
    // Packs two samples into a word, the earlier one in the lower half. The loop reads pairs, so
    // the number of samples must be even.
    for (std::size_t i = 0; i < samples.size(); i += 2) words.push_back(samples[i] | samples[i + 1] << 16);
    words.insert(words.end(), {0x4000001E, 0x500000C8, 0xE0000001});
    BankEvent input;
    input.bank("VFA0", words);
    // With eight pedestal samples the mean stays clear of the rise at sample 10; a longer baseline
    // would take in part of the pulse and move the half height.
    const Decoded d = Decode(input, [&](VF48Decoder& decoder) {
        double clock = c.clock, timeWord = c.timeWord, sample = c.sample;
        short eight = 8;  // the baseline before the pulse
        decoder.setPedestalSamples(&eight);
        decoder.setClockMhz(&clock);
        decoder.setTimeWordMhz(&timeWord);
        decoder.setSampleMhz(&sample);
    });
    EXPECT_EQ(d.event.ulongs.at("Time"), std::vector<unsigned long long>{c.time});
    EXPECT_EQ(d.event.ulongs.at("WFTime"), std::vector<unsigned long long>{c.waveformTime});
}

// Stamp 600, time word 30 and sample 10 are scaled to 40 per microsecond one by one and then
// added. At 40 MHz throughout: 600 + 30 = 630 and 600 + 10 = 610. A stamp at 60 MHz counts 600 *
// 40 / 60 = 400, giving 430 and 410. A time word at 20 MHz counts double, 600 + 60 = 660, and
// samples at 20 MHz give 600 + 20 = 620.
INSTANTIATE_TEST_SUITE_P(Inputs, Clocks,
                         ::testing::Values(ClockCase{"AllForty", 40, 40, 40, 630, 610},
                                           ClockCase{"StampAtSixty", 60, 40, 40, 430, 410},
                                           ClockCase{"TimeWordAtTwenty", 40, 20, 40, 660, 610},
                                           ClockCase{"SamplesAtTwenty", 40, 40, 20, 630, 620}),
                         [](const ::testing::TestParamInfo<ClockCase>& info) { return info.param.name; });

// Switching the waveforms off leaves the pedestal in place, since it is still averaged from the
// samples: the first two are both 100, where all eight would give 118.75.
TEST(VF48Decoder, FirmwareValuesOnlyLeaveTheWaveformColumnsEmpty) {
    BankEvent input;
    input.bank("VFA0", kSequence);
    const Decoded d = Decode(input, [](VF48Decoder& decoder) {
        short off = 0, two = 2;
        decoder.setWaveforms(&off);
        decoder.setPedestalSamples(&two);
    });
    EXPECT_EQ(d.event.floats.at("Pedestal"), (std::vector<float>{100.0f, 0.0f}));
    EXPECT_EQ(d.event.shorts.at("Pulseheight"), (std::vector<short>{400, 100}));
    // The columns must exist, or at() would throw, but hold no entries, not even zeros.
    for (const char* column : {"WFPheight", "WFMWD"})
        EXPECT_TRUE(d.event.shorts.at(column).empty()) << column;
    for (const char* column : {"WFTime", "WFCFDTime"})
        EXPECT_TRUE(d.event.ulongs.at(column).empty()) << column;
}

// The low 24 bits of the charge word are 0xFFFFFF = 16777215. Plain narrowing to a short would
// turn that into -1, so the value has to be limited before it is converted.
TEST(VF48Decoder, PulseHeightsBeyondAShortAreCutToTheLargestShort) {
    BankEvent input;
    input.bank("VFA0", {0x80000001, 0xA0000000, 0xA0000000, 0xC0000000, 0x40000000, 0x50FFFFFF, 0xE0000001});
    EXPECT_EQ(Decode(input).event.shorts.at("Pulseheight"), std::vector<short>{32767});
}

// One decoder has to see all four calls, which is why this test does not use Decode. The second
// setup pass comes after the bank was added and before the event that needs it, and it is the step
// that lets the decoder find VFA0.
TEST(VF48Decoder, ASetupPassIsForwardedAndBindsNewBanks) {
    BankEvent input;
    VF48Decoder decoder("decoder");
    Capture capture;
    decoder.AddReceiver("fevent", &capture, "event");
    StdoutOf([&] {
        input.event.setupPass = true;
        decoder.decode(&input.event);
        input.event.setupPass = false;
        // An event without banks is still sent on, with empty columns, so the receivers do not
        // lose count of the events.
        decoder.decode(&input.event);  // no bank yet
        input.bank("VFA0", kSequence);
        input.event.setupPass = true;  // as the reader announces a new bank
        decoder.decode(&input.event);
        input.event.setupPass = false;
        decoder.decode(&input.event);
    });
    EXPECT_EQ(capture.setupPasses, 2);
    // Must stop the test on failure, as both entries are indexed below.
    ASSERT_EQ(capture.events.size(), 2u);
    EXPECT_TRUE(capture.events[0].shorts.at("Channel").empty());
    EXPECT_EQ(capture.events[1].shorts.at("Channel"), (std::vector<short>{3, 8}));
}

// The waveform values of hand-made samples, each against its formula.
struct WaveformCase {
    const char* name;
    std::vector<unsigned> samples;
    // Applied to the decoder before the samples are decoded; a case that needs several settings
    // makes them in one function.
    std::function<void(VF48Decoder&)> configure;
    short peak;
    float pedestal;
    // Both are full times, but with stamp and time word at 0 they equal the position in the
    // samples, rounded to a whole time unit.
    unsigned long long leadingEdge, constantFraction;
    short deconvolved;
};

void PrintTo(const WaveformCase& c, std::ostream* os) { *os << c.name; }

class Waveforms : public ::testing::TestWithParam<WaveformCase> {};

// The stamp, the time word and the charge are all 0, so whatever appears in the waveform columns
// was worked out from the samples.
TEST_P(Waveforms, GiveTheirValues) {
    const WaveformCase& c = GetParam();
    Words32 words = {0x80000001, 0xA0000000, 0xA0000000, 0xC0000000};
    // With an odd number of samples the last one is repeated in the upper half of the final word;
    // a 0 there would be read as one more sample far below the pedestal.
    for (std::size_t i = 0; i < c.samples.size(); i += 2)
        words.push_back(c.samples[i] | (i + 1 < c.samples.size() ? c.samples[i + 1] : c.samples[i]) << 16);
    words.insert(words.end(), {0x40000000, 0x50000000, 0xE0000001});
    BankEvent input;
    input.bank("VFA0", words);
    const Decoded d = Decode(input, c.configure);
    EXPECT_EQ(d.event.shorts.at("WFPheight"), std::vector<short>{c.peak});
    EXPECT_EQ(d.event.floats.at("WFPed"), std::vector<float>{c.pedestal});
    EXPECT_EQ(d.event.ulongs.at("WFTime"), std::vector<unsigned long long>{c.leadingEdge});
    EXPECT_EQ(d.event.ulongs.at("WFCFDTime"), std::vector<unsigned long long>{c.constantFraction});
    EXPECT_EQ(d.event.shorts.at("WFMWD"), std::vector<short>{c.deconvolved});
}

// Builds a baseline at the pedestal, then the rising samples, then a flat top. Step(10, {50, 130},
// 130, 18, 20) has 10 at samples 0 to 17, 50 at 18, and 130 from 19 to 39, 40 samples in all.
std::vector<unsigned> Step(unsigned pedestal, std::vector<unsigned> rise, unsigned top, int baseline,
                           int flat) {
    std::vector<unsigned> samples(static_cast<std::size_t>(baseline), pedestal);
    samples.insert(samples.end(), rise.begin(), rise.end());
    samples.insert(samples.end(), static_cast<std::size_t>(flat), top);
    return samples;
}

// With a decay time of 1e12 microseconds the loss within one sample of 0.025 microseconds is far
// too small to matter, so the deconvolution leaves a flat step at its own height.
void NoDecay(VF48Decoder& decoder) {
    double forever = 1e12;
    decoder.setMwdDecayUs(&forever);
}

INSTANTIATE_TEST_SUITE_P(
    Formulas, Waveforms,
    ::testing::Values(
        // Half height 50 is reached at sample 18 itself; the delayed pulse meets half the
        // pulse there too; a step of 100 without decay deconvolves to 100.
        WaveformCase{"StepOnTheSample", Step(100, {125, 150, 175}, 200, 17, 30), NoDecay, 200, 100.0f, 18, 18,
                     100},
        // Above the pedestal 10 (a sample word of two zeros would be padding), half height 60 lies
        // a quarter of the way from sample 18 (40) to 19 (120): 18.25, so 18;
        // y[i-1] - y[i]/2 goes from -20 at 19 to 60 at 20: 19.25, so 19. At 20 MHz sampling each
        // sample is two time units: 36.5 and 38.5, so 37 and 39.
        WaveformCase{"BetweenSamples", Step(10, {50, 130}, 130, 18, 20), NoDecay, 130, 10.0f, 18, 19, 120},
        WaveformCase{"BetweenSamplesAtTwentyMHz", Step(10, {50, 130}, 130, 18, 20),
                     [](VF48Decoder& decoder) {
                         // Twice the time per sample doubles the times but not the heights: peak,
                         // pedestal and deconvolved amplitude stay those of the case before.
                         double twenty = 20.0;
                         NoDecay(decoder);
                         decoder.setSampleMhz(&twenty);
                     },
                     130, 10.0f, 37, 39, 120},
        // A preamplifier pulse A exp(-k / tau) of 400 on 50, tau = 2 microseconds at 40 MHz:
        // undone by the deconvolution.
        WaveformCase{"ExponentialDecay",
                     [] {
                         // The pulse jumps from 0 to 400 above the pedestal at sample 16. Half the
                         // height, 200, lies at 15.5, which rounds up to 16. The constant-fraction
                         // signal y[i-1] - y[i]/2 is -200 at 16 and, with y = 395 at 17, 202.5
                         // there; it crosses zero at about 16.497, which rounds down to 16.
                         std::vector<unsigned> samples(16, 50);
                         for (int k = 0; k < 60; ++k)
                             samples.push_back(50 +
                                               static_cast<unsigned>(std::lround(400 * std::exp(-k / 80.0))));
                         return samples;
                     }(),
                     [](VF48Decoder& decoder) {
                         // Must match the 80 samples in the exponent above, 2 microseconds * 40
                         // per microsecond; with another value the deconvolved amplitude would not
                         // come back as 400.
                         double two = 2.0;
                         decoder.setMwdDecayUs(&two);
                     },
                     450, 50.0f, 16, 16, 400},
        // No pulse: nothing rises above the pedestal, every time is sample 0.
        WaveformCase{"Flat", std::vector<unsigned>(20, 77), NoDecay, 77, 77.0f, 0, 0, 0}),
    [](const ::testing::TestParamInfo<WaveformCase>& info) { return info.param.name; });

}  // namespace
