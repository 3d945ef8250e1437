// VF48Encoder on hand-made columns, decoded straight back by VF48Decoder: what it keeps, what it
// leaves out and says so, and how its banks come and go.
#include <functional>

#include "MidasFixtures.h"
#include "VF48Decoder.h"
#include "VF48Encoder.h"

namespace {

// The columns of a decoded VF48 event, with the simulation's truth.
struct Columns {
    // The properties below store the addresses of these vectors, so a copied Columns would still
    // point at the data of the one it was copied from. Pass it by reference, as EncodeAndDecode
    // does.
    FlowEvent event;
    std::vector<short> channel, pulseHeight;
    std::vector<float> pedestal;
    std::vector<unsigned long long> time;
    // These columns and the next line's have one entry per track and describe a single track,
    // whereas track and labels grow by one entry per hit.
    std::vector<double> z0{1.0}, slope{0.5}, angle{26.5};
    std::vector<short> sector{2}, neighbour{-1}, pads{9};
    std::vector<short> track;
    std::vector<std::string> labels;
    Columns() {
        event["Channel"] = FlowProperty(PF_VSHORT, FlowBinning(), &channel);
        event["Pulseheight"] = FlowProperty(PF_VSHORT, FlowBinning(), &pulseHeight);
        event["Pedestal"] = FlowProperty(PF_VFLOAT, FlowBinning(), &pedestal);
        event["Time"] = FlowProperty(PF_VULONG, FlowBinning(), &time);
        event["true_z0"] = FlowProperty(PF_VDOUBLE, FlowBinning(), &z0);
        event["true_slope"] = FlowProperty(PF_VDOUBLE, FlowBinning(), &slope);
        event["true_angle"] = FlowProperty(PF_VDOUBLE, FlowBinning(), &angle);
        event["true_sector"] = FlowProperty(PF_VSHORT, FlowBinning(), &sector);
        event["true_sector2"] = FlowProperty(PF_VSHORT, FlowBinning(), &neighbour);
        event["true_pads"] = FlowProperty(PF_VSHORT, FlowBinning(), &pads);
        event["true_track"] = FlowProperty(PF_VSHORT, FlowBinning(), &track);
        event["PointPart_s"] = FlowProperty(PF_VSTRING, FlowBinning(), &labels);
    }
    // Appends to the four measured columns and the two per-hit truth columns together, which keeps
    // them equal in length; the encoder refuses an event whose measured columns differ in length.
    void hit(short ch, short height, float ped, unsigned long long t, short trueTrack,
             const std::string& label) {
        channel.push_back(ch);
        pulseHeight.push_back(height);
        pedestal.push_back(ped);
        time.push_back(t);
        track.push_back(trueTrack);
        labels.push_back(label);
    }
};

struct Encoded {
    std::vector<SeenEvent> banks;    // the encoder's events
    std::vector<SeenEvent> decoded;  // the decoder's
    // Holds, for each setup pass, how many events had arrived before it: {0, 1} means one pass
    // ahead of the first event and another between the first and the second.
    std::vector<std::size_t> setupBeforeEvent;
    unsigned long long refused = 0;  // events the encoder counted as refused
    std::string out;
};

// Sends one setup pass and then the same event object the given number of times. Encoder, decoder
// and captures live only inside the lambda, so whatever a test needs is copied into the result
// before it returns.
Encoded EncodeAndDecode(Columns& columns, int events,
                        const std::function<void(VF48Encoder&)>& configure = {}) {
    Encoded result;
    result.out = StdoutOf([&] {
        VF48Encoder encoder("encoder");
        VF48Decoder decoder("decoder");
        Capture banks, decoded;
        encoder.AddReceiver("midas_event", &banks, "event");
        encoder.AddReceiver("midas_event", &decoder, "midas_event");
        decoder.AddReceiver("fevent", &decoded, "event");
        // Inputs are set before the setup pass, so that the pass already runs with them.
        if (configure) configure(encoder);
        columns.event.setupPass = true;
        encoder.encode(&columns.event);
        columns.event.setupPass = false;
        for (int i = 0; i < events; ++i) encoder.encode(&columns.event);
        // Stop runs while output is still captured, so what it prints ends up in out with the
        // rest.
        encoder.Stop();
        result.banks = banks.events;
        result.decoded = decoded.events;
        result.setupBeforeEvent = banks.setupBeforeEvent;
        result.refused = encoder.EventsRefused();
    });
    return result;
}

class EncodedLayouts : public ::testing::TestWithParam<short> {};

// Hits go in out of channel order and must come back sorted by channel. A module has 48 channels
// in groups of 8, so channel 60 is 48 + 12: module 1, group 12 / 8 = 1.
TEST_P(EncodedLayouts, DecodeBackToTheColumnsInReadoutOrderWithTheirTruth) {
    Columns c;
    c.hit(60, 400, 100.0f, 5000, 0, "track0");  // module 1, group 1
    c.hit(3, 250, 98.6f, 4200, 0, "track0");    // module 0, group 0
    // The height lies above 1023, the highest value the waveform samples reach, and track -1 marks
    // a hit that belongs to no track.
    c.hit(576, 1100, 100.0f, 6000, -1, "trigger");
    c.hit(5, 300, 100.0f, 4100, 1, "track1");
    const short layout = GetParam();
    const Encoded e = EncodeAndDecode(c, 2, [layout](VF48Encoder& encoder) {
        short chosen = layout;
        encoder.setLayout(&chosen);
    });
    ASSERT_EQ(e.decoded.size(), 2u) << e.out;
    // The second event is the one checked, so its trigger number below is 1 and differs from the
    // zero a first event would give.
    const SeenEvent& d = e.decoded[1];
    EXPECT_EQ(d.shorts.at("Channel"), (std::vector<short>{3, 5, 60, 576}));
    EXPECT_EQ(d.shorts.at("Pulseheight"), (std::vector<short>{250, 300, 400, 1100}));
    EXPECT_EQ(d.floats.at("Pedestal"), (std::vector<float>{99.0f, 100.0f, 100.0f, 100.0f}))
        << "the baseline is a whole ADC value";
    // Times follow the channel order, not the order in time. Channels 3 and 5 share a group and so
    // one time stamp, yet each gets its own time back.
    EXPECT_EQ(d.ulongs.at("Time"), (std::vector<unsigned long long>{4200, 4100, 5000, 6000}));
    EXPECT_EQ(d.shorts.at("WFPheight"), (std::vector<short>{250, 300, 400, 1023})) << "the ADC saturates";
    EXPECT_EQ(d.ulongs.at("WFTime"), d.ulongs.at("Time"));
    EXPECT_EQ(d.ulongs.at("WFCFDTime"), d.ulongs.at("Time"));
    // The truth of every hit follows it into readout order.
    const SeenEvent& b = e.banks[1];
    // The tracks went in as 0, 0, -1, 1 for channels 60, 3, 576, 5; sorted by channel that gives
    // 0, 1, 0, -1.
    EXPECT_EQ(b.shorts.at("ZTHT"), (std::vector<short>{0, 1, 0, -1}));
    // The length is given because a string built from the literal alone would end at its first
    // zero byte: three times 7 bytes for the tracks and 8 for the trigger make 29.
    EXPECT_EQ(b.strings.at("ZTLB"), std::string("track0\0track1\0track0\0trigger\0", 29));
    EXPECT_EQ(b.doubles.at("ZTRK"), (std::vector<double>{1.0, 0.5, 26.5, 2, -1, 9}));
    // Every module of the default map writes its bank, the trigger counts the events.
    EXPECT_EQ(b.u32s.size(), 16u);
    // Module 7 has no hits, yet it writes 4 words for each of its six groups, 24 in all. The
    // interleaved layout adds one marker per group, which makes 30 and moves the trigger word from
    // index 0 to 1.
    EXPECT_EQ(b.u32s.at("VFA7").size(), GetParam() == 0 ? 24u : 30u) << "six empty groups";
    EXPECT_EQ(b.u32s.at("VFA7")[GetParam() == 0 ? 0 : 1], 0x80000001u);
}

INSTANTIATE_TEST_SUITE_P(Firmware, EncodedLayouts, ::testing::Values(0, 1),
                         [](const ::testing::TestParamInfo<short>& info) {
                             return info.param == 0 ? std::string("GroupsInSequence")
                                                    : "InterleavedBehindMarkers";
                         });

// A shard of a simulated run begins inside the run: its trigger numbers follow the simulation's
// event numbers, not the encoder's own count.
TEST(VF48Encoder, TriggerNumbersFollowTheEventNumbersTheEventsCarry) {
    Columns c;
    c.hit(10, 200, 100.0f, 5000, 0, "track0");
    std::vector<unsigned long long> number{41};
    c.event["event"] = FlowProperty(PF_VULONG, FlowBinning(), &number);
    const Encoded e = EncodeAndDecode(c, 1);
    ASSERT_EQ(e.banks.size(), 1u);
    // Event number 41 becomes trigger 40, which is 0x28, because triggers count from 0 and event
    // numbers from 1. The encoder's own count would have given 0 here.
    EXPECT_EQ(e.banks[0].u32s.at("VFA0")[0], 0x80000028u);
}

// Of four hits only channel 10 survives. Channel 1728 is 36 * 48, one past the last that fits, and
// channel 11 shares the group of channel 10 but comes 2^24 ticks later, one more than 24 bits can
// hold.
TEST(VF48Encoder, HitsNoBankCanHoldAreLeftOutWithTheirTruthAndCounted) {
    Columns c;
    c.hit(-1, 100, 100.0f, 5000, 3, "track3");
    c.hit(10, 200, 100.0f, 5000, 0, "track0");
    c.hit(1728, 100, 100.0f, 5000, 4, "track4");               // module 36: no name character
    c.hit(11, 200, 100.0f, 5000 + (1ull << 24), 1, "track1");  // past the time word of its group
    const Encoded e = EncodeAndDecode(c, 1);
    ASSERT_EQ(e.decoded.size(), 1u);
    EXPECT_EQ(e.decoded[0].shorts.at("Channel"), std::vector<short>{10});
    EXPECT_EQ(e.banks[0].shorts.at("ZTHT"), std::vector<short>{0});
    EXPECT_NE(
        e.out.find("encoder: 2 hits had a channel outside the 36 modules bank names can tell apart (0 to "
                   "1727) and were left out\n"),
        std::string::npos)
        << e.out;
    EXPECT_NE(
        e.out.find("encoder: left out 1 hits of a time that a VF48 time stamp (48 bits) and time word (24 "
                   "bits after the group's stamp) cannot hold\n"),
        std::string::npos)
        << e.out;
}

// No setup pass is sent from outside, so both recorded passes are the encoder's own: one before
// the first event and one when the set of banks grows.
TEST(VF48Encoder, AHitInALaterModuleAddsItsBankAfterASetupPass) {
    Columns c;
    c.hit(10, 200, 100.0f, 5000, 0, "track0");
    VF48Encoder encoder("encoder");
    Capture banks;
    encoder.AddReceiver("midas_event", &banks, "event");
    StdoutOf([&] {
        encoder.encode(&c.event);
        // The event points at the vectors, so the added hit is part of it without registering the
        // columns again.
        c.hit(20 * 48 + 1, 200, 100.0f, 5000, 0, "track0");  // module 20, 'K'
        encoder.encode(&c.event);
    });
    ASSERT_EQ(banks.events.size(), 2u);
    EXPECT_EQ(banks.setupBeforeEvent, (std::vector<std::size_t>{0, 1}));
    EXPECT_EQ(banks.events[0].u32s.count("VFAK"), 0u);
    // The banks grow from the 16 of the default map to modules 0 to 20 without a gap, so modules
    // 16 to 19 get banks although they have no hits.
    EXPECT_EQ(banks.events[1].u32s.size(), 21u);
    EXPECT_FALSE(banks.events[1].u32s.at("VFAK").empty());
}

TEST(VF48Encoder, ColumnsOfUnequalLengthAreReportedAndNotSent) {
    Columns c;
    c.hit(10, 200, 100.0f, 5000, 0, "track0");
    c.time.push_back(1);
    const Encoded e = EncodeAndDecode(c, 2);
    EXPECT_TRUE(e.decoded.empty());
    // Three calls were made, but the setup pass is not counted as a refused event.
    EXPECT_EQ(e.refused, 2u) << "counted for the run's summary";
    EXPECT_NE(
        e.out.find("encoder: Channel, Pulseheight, Pedestal and Time differ in length (1, 1, 1, 2); the "
                   "event is not sent\n"),
        std::string::npos)
        << e.out;
}

TEST(VF48Encoder, EventsWithoutTheColumnsAreNotEncoded) {
    FlowEvent empty;
    VF48Encoder encoder("encoder");
    Capture banks;
    encoder.AddReceiver("midas_event", &banks, "event");
    const std::string out = StdoutOf([&] {
        encoder.encode(&empty);
        encoder.encode(&empty);
    });
    EXPECT_TRUE(banks.events.empty());
    EXPECT_EQ(encoder.EventsRefused(), 2u);
    // Equal first and last positions mean at most one message, since both are npos when there is
    // none; the next check makes sure that it was printed.
    EXPECT_EQ(out.find("cannot encode events"), out.rfind("cannot encode events"))
        << "one message for the object";
    EXPECT_NE(out.find("encoder: cannot encode events: the event has no property \"Channel\" of type "
                       "vector<short>\n"),
              std::string::npos)
        << out;
}

}  // namespace
