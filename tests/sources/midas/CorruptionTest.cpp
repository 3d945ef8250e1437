// A sound file with VF48 banks, spoilt at random places: the reader and the decoder never read
// outside what they hold (the sanitizer build watches), and every run ends either cleanly or
// failed with one line naming the file.
#include <random>

#include "MidasFileReader.h"
#include "MidasFileWriter.h"
#include "MidasFixtures.h"
#include "VF48Decoder.h"
#include "VF48Encoder.h"

namespace {

// Pushes generated events through the encoder and the writer to get one valid file per layout,
// then damages copies of its bytes and runs each copy through a new reader, decoder and capture.
// The valid bytes are made once per test and copied for each variant, so damage does not add up
// from one variant to the next. The checks look at how a run ends, at its failure message and at
// the number of events that reach the capture, not at the decoded values.
constexpr int kEvents = 20;
constexpr int kSpoiltFiles = 300;

// Twenty events of a few hits each, with truth, through the encoder and the writer.
std::string SoundFile(const std::string& path, short layout) {
    // The event is given the addresses of these vectors. The loop below refills them in place
    // before each encode and never touches the event's entries again, so they must outlive the
    // loop.
    FlowEvent event;
    std::vector<short> channel, height;
    std::vector<float> pedestal;
    std::vector<unsigned long long> time;
    std::vector<double> z0{1.0}, slope{0.5}, angle{26.5};
    std::vector<short> sector{0}, neighbour{-1}, pads{5}, track;
    std::vector<std::string> labels;
    event["Channel"] = FlowProperty(PF_VSHORT, FlowBinning(), &channel);
    event["Pulseheight"] = FlowProperty(PF_VSHORT, FlowBinning(), &height);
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

    VF48Encoder encoder("encoder");
    MidasFileWriter writer("writer");
    std::string name = path;
    short modules = 3;
    writer.setFile(&name);
    encoder.setLayout(&layout);
    encoder.setModules(&modules);
    encoder.AddReceiver("midas_event", &writer, "event");
    StdoutOf([&] {
        writer.Start();
        for (int e = 0; e < kEvents; ++e) {
            // Each event has three hits, and the lists below run parallel to them: the third hit
            // has track -1 and the label "trigger", the first two belong to track 0.
            channel = {static_cast<short>(e % 48), static_cast<short>(50 + e), 100};
            height = {static_cast<short>(200 + e), 300, 150};
            pedestal = {100.0f, 101.0f, 99.0f};
            time = {1000u + 40u * e, 1050u + 40u * e, 990u + 40u * e};
            track = {0, 0, -1};
            labels = {"track0", "track0", "trigger"};
            encoder.encode(&event);
        }
        // The file is read back after Stop, so the writer has finished with it by then.
        writer.Stop();
    });
    EXPECT_EQ(writer.StageFailure(), "");
    return FolderTest::read(path);
}

struct SpoilCase {
    const char* name;
    short layout;
};

// GoogleTest finds this by argument lookup and prints the name in place of the struct's raw bytes.
void PrintTo(const SpoilCase& c, std::ostream* os) { *os << c.name; }

class SpoiltFiles : public FolderTest, public ::testing::WithParamInterface<SpoilCase> {};

TEST_P(SpoiltFiles, EndCleanlyOrFailNamingTheFile) {
    const std::string sound = SoundFile(path("sound.mid"), GetParam().layout);
    // The fixed seed gives the same sequence of random numbers in each run.
    std::mt19937 random(7);
    int failed = 0;
    for (int variant = 0; variant < kSpoiltFiles; ++variant) {
        std::string bytes = sound;
        if (variant % 3 == 0) {
            // The new length lies between 0 and size - 1, so at least one byte goes and the file
            // may even be empty.
            bytes.resize(random() % bytes.size());  // cut short
        } else {
            // One to eight bytes are changed. The XOR value lies between 1 and 255, never 0, so
            // each flip really alters its byte.
            const int flips = 1 + static_cast<int>(random() % 8);
            for (int f = 0; f < flips; ++f)
                bytes[random() % bytes.size()] ^= static_cast<char>(1 + random() % 255);
        }
        std::string file = write("spoilt.mid", bytes);
        EventSource::Status status = EventSource::Status::Sent;
        std::string failure;
        std::size_t sent = 0;
        StdoutOf([&] {
            // The stages live inside the lambda, so each variant starts with fresh ones. What the
            // checks need is copied out before they are destroyed.
            MidasFileReader reader("reader");
            VF48Decoder decoder("decoder");
            Capture capture;
            reader.AddReceiver("event", &decoder, "midas_event");
            decoder.AddReceiver("fevent", &capture, "event");
            reader.setFile(&file);
            reader.Start();
            // At most 21 calls: 20 for the events and one that has to report the end. The bound
            // also stops a reader that would go on sending for ever.
            for (int e = 0; e <= kEvents && (status = reader.SendNextEvent()) == EventSource::Status::Sent;
                 ++e) {
            }
            failure = reader.FailureMessage();
            sent = capture.events.size();
        });
        ASSERT_NE(status, EventSource::Status::Sent) << "variant " << variant << ": more events than written";
        if (status == EventSource::Status::Failed) {
            ++failed;
            // rfind with position 0 matches at the start only, so this asks whether the message
            // begins with the file's path.
            EXPECT_EQ(failure.rfind(file + ": ", 0), 0u) << failure;
            EXPECT_EQ(failure.find('\n'), std::string::npos);
        }
        EXPECT_LE(sent, static_cast<std::size_t>(kEvents));
    }
    // 100 of the 300 variants are cut short, so more than 100 failures cannot come from the cuts
    // alone: some flipped bytes must be noticed too.
    EXPECT_GT(failed, kSpoiltFiles / 3) << "most spoilt files are noticed";
}

INSTANTIATE_TEST_SUITE_P(Layouts, SpoiltFiles,
                         ::testing::Values(SpoilCase{"GroupsInSequence", 0}, SpoilCase{"Interleaved", 1}),
                         [](const ::testing::TestParamInfo<SpoilCase>& info) { return info.param.name; });

}  // namespace
