// Runs divided into shards, by --jobs or by --shard and merge, give what one run gives: the same
// text and table bytes, the same quality figures, the same HDF5 contents.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct ProgramRun {
    int status;
    std::string out;
    std::string err;
};

std::string readFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The figures of a quality.json: every line before the histograms, whose sums of residuals may
// differ in their last digit when added in another order.
std::string qualityFigures(const fs::path& file) {
    const std::string json = readFile(file);
    return json.substr(0, json.find("\"histograms\""));
}

class ShardedRuns : public testing::Test {
protected:
    void SetUp() override {
        const auto* info = testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(info->test_suite_name()) + "_" + info->name();
        for (char& c : name)
            if (c == '/') c = '_';
        folder = fs::path(testing::TempDir()) / ("zephor_shards_" + std::to_string(getpid()) + "_" + name);
        fs::remove_all(folder);
        fs::create_directories(folder);
    }
    void TearDown() override {
        if (!HasFailure()) fs::remove_all(folder);
    }
    // Runs the program from the repository's top folder, as the examples expect.
    ProgramRun Zephor(const std::string& arguments) const {
        ProgramRun run = ZephorOnce(arguments);
        // Under the sanitizers, g++ 12's leak checker now and then crashes in its own
        // thread-stopping code at the end of a process that joined files on threads ("Tracer
        // caught signal 11"); the check did not happen, so the run is made again, a few times at
        // most, as the crash tends to come back at once.
        for (int again = 0; again < 5 && run.status != 0 &&
                            run.err.find("LeakSanitizer has encountered a fatal error") != std::string::npos;
             ++again) {
            std::cerr << "the leak checker itself crashed; running again: zephor " << arguments << "\n";
            const std::size_t output = arguments.rfind("--output '");
            if (output != std::string::npos) {
                const std::size_t from = output + 10;
                fs::remove_all(arguments.substr(from, arguments.find('\'', from) - from));
            }
            run = ZephorOnce(arguments);
        }
        return run;
    }
    ProgramRun ZephorOnce(const std::string& arguments) const {
        const std::string out = (folder / "stdout").string(), err = (folder / "stderr").string();
        const std::string command = "cd '" + std::string(SOURCE_DIR) + "' && '" +
                                    std::string(ZEPHOR_PROGRAM) + "' " + arguments + " >'" + out + "' 2>'" +
                                    err + "' </dev/null";
        const int status = std::system(command.c_str());
        return ProgramRun{WIFEXITED(status) ? WEXITSTATUS(status) : -1, readFile(out), readFile(err)};
    }
    std::string at(const std::string& name) const { return (folder / name).string(); }

    // The files of a folder, relative, without the shards' manifests.
    static std::vector<std::string> filesOf(const fs::path& root) {
        std::vector<std::string> files;
        for (const auto& entry : fs::recursive_directory_iterator(root))
            if (entry.is_regular_file()) files.push_back(fs::relative(entry.path(), root).generic_string());
        std::sort(files.begin(), files.end());
        return files;
    }

    // The joined folder holds the same files as the plain run's, with the same contents.
    void ExpectSameOutputs(const fs::path& plain, const fs::path& joined) const {
        ASSERT_EQ(filesOf(plain), filesOf(joined));
        for (const std::string& file : filesOf(plain)) {
            const fs::path a = plain / file, b = joined / file;
            if (file.size() > 5 && file.compare(file.size() - 5, 5, ".json") == 0) {
                EXPECT_EQ(qualityFigures(a), qualityFigures(b)) << file;
            } else if (file.size() > 3 && file.compare(file.size() - 3, 3, ".h5") == 0) {
                EXPECT_EQ(h5Contents(a), h5Contents(b)) << file;
            } else {
                EXPECT_TRUE(readFile(a) == readFile(b)) << file << " differs";
            }
        }
    }

    // Every dataset and attribute of an HDF5 file as text (h5dump), or "" without h5dump.
    std::string h5Contents(const fs::path& file) const {
        const std::string dumped = at("dump.txt");
        const std::string command =
            "h5dump '" + file.string() + "' 2>/dev/null | tail -n +2 >'" + dumped + "'";
        if (std::system(command.c_str()) != 0) return "";
        return readFile(dumped);
    }

    fs::path folder;
};

struct ChainCase {
    const char* name;
    const char* chain;        // in examples/
    const char* settings;     // further command-line settings; % stands for the test's folder
    const char* before = "";  // a run that makes the chain's input first, if any
};

std::string withFolder(std::string text, const std::string& folder) {
    for (std::size_t at = text.find('%'); at != std::string::npos; at = text.find('%', at + folder.size()))
        text.replace(at, 1, folder);
    return text;
}

void PrintTo(const ChainCase& c, std::ostream* out) { *out << c.name; }

class ShardedChain : public ShardedRuns, public testing::WithParamInterface<ChainCase> {};

// --jobs N and --shard I/N with merge, for N = 1, 2, 3 and 7, against one run of the chain.
TEST_P(ShardedChain, GivesTheOutputsOfOneRun) {
    const ChainCase& c = GetParam();
    // MIDAS events carry the time they were written: fixed, so that runs can be compared by bytes.
    ::setenv("SOURCE_DATE_EPOCH", "1700000000", 1);
    if (*c.before != '\0') {
        const ProgramRun input = Zephor(withFolder(c.before, folder.string()));
        ASSERT_EQ(input.status, 0) << input.err;
    }
    const std::string run =
        "run examples/" + std::string(c.chain) + ".toml " + withFolder(c.settings, folder.string());
    const ProgramRun plain = Zephor(run + " -q --output '" + at("plain") + "'");
    ASSERT_EQ(plain.status, 0) << plain.err;

    for (int jobs : {2, 3, 7}) {
        SCOPED_TRACE("--jobs " + std::to_string(jobs));
        const std::string out = at("jobs" + std::to_string(jobs));
        const ProgramRun joined = Zephor(run + " --jobs " + std::to_string(jobs) + " --output '" + out + "'");
        ASSERT_EQ(joined.status, 0) << joined.err;
        ExpectSameOutputs(at("plain"), out);
    }
    for (int count : {1, 3}) {
        SCOPED_TRACE("--shard I/" + std::to_string(count));
        std::string folders;
        for (int index = 1; index <= count; ++index) {
            const std::string shard = at("shard" + std::to_string(count) + "-" + std::to_string(index));
            const ProgramRun part = Zephor(run + " -q --shard " + std::to_string(index) + "/" +
                                           std::to_string(count) + " --output '" + shard + "'");
            ASSERT_EQ(part.status, 0) << part.err;
            folders = "'" + shard + "' " + folders;  // given in any order
        }
        // Merged twice: the first merge only read the shards' folders.
        for (const char* time : {"", "again"}) {
            const std::string out = at("merged" + std::to_string(count) + time);
            const ProgramRun merged = Zephor("merge " + folders + "--output '" + out + "'");
            ASSERT_EQ(merged.status, 0) << merged.err;
            ExpectSameOutputs(at("plain"), out);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Examples, ShardedChain,
    testing::Values(
        ChainCase{"MainJob", "default", "-n 400"},
        // 5 events in 7 shards: two shards hold none.
        ChainCase{"MainJobWithEmptyShards", "default", "-n 5"},
        ChainCase{"Calibration", "calibration", "-n 300"}, ChainCase{"SavedRawEvents", "save-raw", "-n 200"},
        ChainCase{"TableCopy", "table", ""}, ChainCase{"Display", "display", "-n 9"},
        // Skipped events go through the chain unshown; shards hold both kinds.
        ChainCase{"DisplayAfterSkippedEvents", "display", "-n 5 --skip 4"},
        ChainCase{"MainJobWithRunSeed", "default", "-n 60 --seed 11"},
        ChainCase{"MidasFile", "midas", "--set reader.file='%/input/run.mid.lz4'",
                  "run examples/simulate-midas.toml -q -n 250 --output '%/input'"},
        ChainCase{"UKMidasFile", "read-ukmidas", "--set reader.file='%/input/run.ebye'",
                  "run examples/simulate-ukmidas.toml -q -n 250 --output '%/input'"},
        // Raw files written: LZ4 (recompressed whole), plain (taken over), gzip.
        ChainCase{"MidasWriting", "simulate-midas", "-n 120"},
        ChainCase{"MidasWritingPlain", "simulate-midas", "-n 120 --set writer.file=run.mid"},
        ChainCase{"MidasWritingGzipWithEmptyShards", "simulate-midas", "-n 5 --set writer.file=run.mid.gz"},
        // The run number and settings come from the run's first event.
        ChainCase{"MidasCopy", "copy-midas", "--set reader.file='%/input/run.mid'",
                  "run examples/simulate-midas.toml -q -n 40 --set writer.file=run.mid "
                  "--set writer.run_number=77 --output '%/input'"},
        // The first shards hold no events; the run number and settings come from the
        // first that does.
        ChainCase{"MidasCopyWithEmptyShards", "copy-midas", "-n 5 --set reader.file='%/input/run.mid'",
                  "run examples/simulate-midas.toml -q -n 40 --set writer.file=run.mid "
                  "--set writer.run_number=77 --output '%/input'"},
        // Small blocks: every shard ends in a part-filled block that one run fills up.
        ChainCase{"UKMidasWriting", "simulate-ukmidas", "-n 250 --set writer.block_size=1024"},
        ChainCase{"UKMidasWritingWithEmptyShards", "simulate-ukmidas", "-n 5"}),
    [](const auto& info) { return std::string(info.param.name); });

struct RefusalCase {
    const char* name;
    const char* arguments;
    const char* message;
    // A run that makes the chain's input first, if any; % stands for the test's folder.
    const char* before = "";
    // A chain of the test plug-ins, written as %/chain.toml, if any.
    const char* chain = "";
};

void PrintTo(const RefusalCase& c, std::ostream* out) { *out << c.name; }

class ShardRefusal : public ShardedRuns, public testing::WithParamInterface<RefusalCase> {};

// A chain that cannot be divided is refused before anything runs, naming what stands in the way.
TEST_P(ShardRefusal, IsAConfigurationErrorNamingTheCause) {
    const RefusalCase& c = GetParam();
    if (*c.chain != '\0') {
        std::ofstream(at("chain.toml")) << c.chain;
        ::setenv("ZEPHOR_PLUGIN_PATH", TEST_PLUGIN_DIR, 1);
    }
    if (*c.before != '\0') {
        const ProgramRun input = Zephor(withFolder(c.before, folder.string()));
        ASSERT_EQ(input.status, 0) << input.err;
    }
    const ProgramRun run = Zephor(withFolder(c.arguments, folder.string()) + " --output '" + at("out") + "'");
    EXPECT_EQ(run.status, 2) << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    EXPECT_FALSE(fs::exists(at("out/events.smelk")));
}

INSTANTIATE_TEST_SUITE_P(
    Chains, ShardRefusal,
    testing::Values(
        RefusalCase{"AWriterThatCannotJoin", "run examples/noise.toml -n 10 --jobs 2",
                    "instance \"noise\" (ZephorNoise) writes a file that cannot be joined"},
        RefusalCase{
            "ASourceWithoutBlocks", "run '%/chain.toml' --shard 1/2",
            "(TestSource) is an event source that cannot deliver a block of its events", "",
            "[[instance]]\nname = \"src\"\nlibrary = \"TestSource\"\n"
            "[[instance]]\nname = \"text\"\nlibrary = \"TextSink\"\ninputs = { file = \"labels.txt\" }\n"
            "[[connection]]\nfrom = \"src:label\"\nto = \"text:text\"\n"},
        RefusalCase{"ASimulationWithoutEnd", "run examples/default.toml --set sim.events=0 -n 0 --jobs 2",
                    "cannot count the events of the run"},
        RefusalCase{"ShardZero", "run examples/default.toml --shard 0/2", "expected I/N"},
        RefusalCase{"ShardBeyondItsCount", "run examples/default.toml --shard 3/2", "expected I/N"},
        RefusalCase{"NoJobs", "run examples/default.toml --jobs 0", "expected a number of shards >= 1"}),
    [](const auto& info) { return std::string(info.param.name); });

// Shards of one run of the main job, and what merge refuses of them.
class MergeRefusal : public ShardedRuns {
protected:
    void SetUp() override {
        ShardedRuns::SetUp();
        for (int index = 1; index <= 3; ++index) {
            const ProgramRun part =
                Zephor("run examples/default.toml -n 30 -q --shard " + std::to_string(index) +
                       "/3 --output '" + at("s" + std::to_string(index)) + "'");
            ASSERT_EQ(part.status, 0) << part.err;
        }
    }
    ProgramRun Merge(const std::string& folders) const {
        return Zephor("merge " + folders + " --output '" + at("joined") + "'");
    }
};

TEST_F(MergeRefusal, AMissingShard) {
    const ProgramRun run = Merge(at("s1") + " " + at("s3"));
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("shard 2 of 3 is missing"), std::string::npos) << run.err;
    EXPECT_FALSE(fs::exists(at("joined/events.smelk")));
}

TEST_F(MergeRefusal, ARepeatedShard) {
    fs::copy(at("s2"), at("s2-again"), fs::copy_options::recursive);
    const ProgramRun run = Merge(at("s1") + " " + at("s2") + " " + at("s2-again") + " " + at("s3"));
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("shard 2 of 3 is given twice"), std::string::npos) << run.err;
}

struct OtherRunCase {
    const char* name;
    const char* settings;  // what makes shard 2 part of another run than shards 1 and 3
};

void PrintTo(const OtherRunCase& c, std::ostream* out) { *out << c.name; }

class MergeOfAnotherRun : public MergeRefusal, public testing::WithParamInterface<OtherRunCase> {};

TEST_P(MergeOfAnotherRun, IsRefused) {
    const ProgramRun other = Zephor("run examples/default.toml -n 30 -q " + std::string(GetParam().settings) +
                                    " --shard 2/3 --output '" + at("other") + "'");
    ASSERT_EQ(other.status, 0) << other.err;
    const ProgramRun run = Merge(at("s1") + " " + at("other") + " " + at("s3"));
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("holds a shard of another run"), std::string::npos) << run.err;
    EXPECT_FALSE(fs::exists(at("joined/events.smelk")));
}

INSTANTIATE_TEST_SUITE_P(Shards, MergeOfAnotherRun,
                         testing::Values(OtherRunCase{"AnotherSetting", "--set sim.seed=2"},
                                         OtherRunCase{"AnotherRunSeed", "--seed 5"},
                                         OtherRunCase{"MoreSkippedEvents", "--skip 3"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(MergeRefusal, AFileThatDoesNotMatchItsManifest) {
    std::ofstream(at("s2/events.smelk"), std::ios::app) << "one line more\n";
    const ProgramRun run = Merge(at("s1") + " " + at("s2") + " " + at("s3"));
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("events.smelk does not match its manifest"), std::string::npos) << run.err;
    EXPECT_FALSE(fs::exists(at("joined/events.smelk")));
}

// A file that matches its manifest but that its writer's library cannot join fails the merge,
// naming the writer and what is wrong; the shards' folders stay as they were.
TEST_F(MergeRefusal, AFileItsWriterCannotJoinIsNamed) {
    std::string manifest = readFile(at("s2/shard.manifest"));
    const std::string file = "\tquality\tTrackQuality\tquality.json";
    const std::size_t line = manifest.find(file);
    ASSERT_NE(line, std::string::npos) << manifest;
    const std::size_t start = manifest.rfind("\nfile\t", line) + 1;
    manifest.replace(start, line - start, "file\t3\t-");
    std::ofstream(at("s2/shard.manifest"), std::ios::binary | std::ios::trunc) << manifest;
    std::ofstream(at("s2/quality.json"), std::ios::binary | std::ios::trunc) << "{}\n";
    const std::string text = readFile(at("s1/events.smelk"));

    const ProgramRun run = Merge(at("s1") + " " + at("s2") + " " + at("s3"));
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(
        run.err.find("zephor: error: quality: " + at("s2/quality.json") + ": key \"complete\" is missing"),
        std::string::npos)
        << run.err;
    EXPECT_FALSE(fs::exists(at("joined/quality.json")));
    EXPECT_TRUE(readFile(at("s1/events.smelk")) == text);
}

// A shard run by --jobs leaves its writers' files without checksums, checked by size only.
TEST_F(MergeRefusal, AFileCheckedBySizeOnlyThatGrew) {
    std::string manifest = readFile(at("s2/shard.manifest"));
    const std::string file = "\ttext\tTextSink\tevents.smelk";
    const std::size_t line = manifest.find(file);
    ASSERT_NE(line, std::string::npos) << manifest;
    const std::size_t checksum = manifest.rfind('\t', line - 1) + 1;
    manifest.replace(checksum, line - checksum, "-");
    std::ofstream(at("s2/shard.manifest"), std::ios::binary | std::ios::trunc) << manifest;

    const ProgramRun same = Merge(at("s1") + " " + at("s2") + " " + at("s3"));
    EXPECT_EQ(same.status, 0) << same.err;
    fs::remove_all(at("joined"));
    std::ofstream(at("s2/events.smelk"), std::ios::app) << "one line more\n";
    const ProgramRun grown = Merge(at("s1") + " " + at("s2") + " " + at("s3"));
    EXPECT_EQ(grown.status, 2);
    EXPECT_NE(grown.err.find("events.smelk does not match its manifest"), std::string::npos) << grown.err;
    EXPECT_FALSE(fs::exists(at("joined/events.smelk")));
}

struct DamagedShardCase {
    const char* name;
    const char* chain;     // in examples/
    const char* settings;  // further command-line settings
    const char* file;      // the raw file of shard 2 that is damaged
    long cut;              // bytes cut off its end, or
    std::string contents;  // what it is replaced with when cut is 0
    const char* message;   // what the merge says of it, after its path
};

void PrintTo(const DamagedShardCase& c, std::ostream* out) { *out << c.name; }

class DamagedRawShard : public ShardedRuns, public testing::WithParamInterface<DamagedShardCase> {};

// A raw file that matches its manifest but is not what its writer writes fails the merge in one
// line naming the file; nothing is joined and the shards' folders stay as they were.
TEST_P(DamagedRawShard, IsRefusedNamingTheFile) {
    const DamagedShardCase& c = GetParam();
    for (int index = 1; index <= 2; ++index) {
        const ProgramRun part =
            Zephor("run examples/" + std::string(c.chain) + ".toml " + c.settings + " -q --shard " +
                   std::to_string(index) + "/2 --output '" + at("s" + std::to_string(index)) + "'");
        ASSERT_EQ(part.status, 0) << part.err;
    }
    const fs::path damaged = at("s2/" + std::string(c.file));
    std::string contents = readFile(damaged);
    ASSERT_GT(contents.size(), static_cast<std::size_t>(c.cut));
    contents = c.cut > 0 ? contents.substr(0, contents.size() - c.cut) : c.contents;
    std::ofstream(damaged, std::ios::binary | std::ios::trunc) << contents;
    // The manifest is made to match, so that the file reaches its writer's join.
    std::string manifest = readFile(at("s2/shard.manifest"));
    const std::size_t line = manifest.find("\twriter\t");
    ASSERT_NE(line, std::string::npos) << manifest;
    const std::size_t start = manifest.rfind("\nfile\t", line) + 1;
    manifest.replace(start, line - start, "file\t" + std::to_string(contents.size()) + "\t-");
    std::ofstream(at("s2/shard.manifest"), std::ios::binary | std::ios::trunc) << manifest;
    const std::string first = readFile(at("s1/" + std::string(c.file)));

    const ProgramRun run =
        Zephor("merge '" + at("s1") + "' '" + at("s2") + "' --output '" + at("joined") + "'");
    EXPECT_EQ(run.status, 1) << run.err;
    const std::string expected = "zephor: error: writer: " + damaged.string() + ": ";
    const std::size_t said = run.err.find(expected);
    ASSERT_NE(said, std::string::npos) << run.err;
    const std::string saidLine = run.err.substr(said, run.err.find('\n', said) - said);
    EXPECT_NE(saidLine.find(c.message), std::string::npos) << saidLine;
    EXPECT_FALSE(fs::exists(at("joined/" + std::string(c.file))));
    EXPECT_TRUE(readFile(at("s1/" + std::string(c.file))) == first);
}

INSTANTIATE_TEST_SUITE_P(
    Files, DamagedRawShard,
    testing::Values(
        DamagedShardCase{"MidasCutShort", "simulate-midas", "-n 20 --set writer.file=run.mid", "run.mid", 10,
                         "", "not a MIDAS file as the writer writes it: the file ends inside an event"},
        DamagedShardCase{"MidasCompressedCutShort", "simulate-midas", "-n 20", "run.mid.lz4", 10, "",
                         "not a MIDAS file as the writer writes it"},
        DamagedShardCase{"MidasWithoutEndOfRun", "simulate-midas", "-n 20 --set writer.file=run.mid",
                         "run.mid", 0,
                         // A begin-of-run event of run 1 with no data, and nothing after it.
                         std::string("\x00\x80MI\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00", 16),
                         "it has no end-of-run event"},
        DamagedShardCase{"UKMidasCutShort", "simulate-ukmidas", "-n 40 --set writer.block_size=1024",
                         "run.ebye", 100, "", "no whole number of blocks of 1024"},
        DamagedShardCase{"UKMidasOfAnotherKind", "simulate-ukmidas", "-n 40", "run.ebye", 0,
                         "these words are not blocks of events\n", "no block begins here"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(MergeRefusal, AFolderWithoutManifest) {
    fs::create_directories(at("empty"));
    const ProgramRun run = Merge(at("s1") + " " + at("empty"));
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("no shard.manifest"), std::string::npos) << run.err;
}

TEST_F(ShardedRuns, AShardWritesIntoAnEmptyFolderOnly) {
    fs::create_directories(at("used"));
    std::ofstream(at("used/old.txt")) << "from before\n";
    const ProgramRun run =
        Zephor("run examples/default.toml -n 10 --shard 1/2 --output '" + at("used") + "'");
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("holds files already"), std::string::npos) << run.err;
}

// A failing shard stops the others; the run names it and leaves no joined file and no shard folder.
TEST_F(ShardedRuns, AFailingShardEndsTheRunNamingIt) {
    // The table that the reader reads is cut off in its last event's line: the last shard fails.
    std::string table = readFile(fs::path(SOURCE_DIR) / "examples/data/hits.tsv");
    table += "999\tnot a number\n";
    std::ofstream(at("bad.tsv"), std::ios::binary) << table;
    const ProgramRun run = Zephor("run examples/table.toml --set reader.file='" + at("bad.tsv") +
                                  "' --jobs 2 --output '" + at("out") + "'");
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_NE(run.err.find("zephor: error: shard 2 of 2: "), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("bad.tsv"), std::string::npos) << run.err;
    EXPECT_FALSE(fs::exists(at("out/hits-copy.tsv.gz")));
    for (const auto& entry : fs::directory_iterator(at("out")))
        ADD_FAILURE() << "left behind: " << entry.path();
}

}  // namespace

namespace {
// The display in a window shows one process's events: a divided run is refused before it opens.
TEST_F(ShardedRuns, TheDisplayInAWindowIsRefused) {
    std::string chain = readFile(fs::path(SOURCE_DIR) / "examples/display.toml");
    const std::string offscreen = "mode = \"offscreen\"";
    chain.replace(chain.find("\n" + offscreen) + 1, offscreen.size(), "mode = \"window\"");
    std::ofstream(at("window.toml")) << chain;
    for (const char* divided : {"--jobs 2", "--shard 1/2"}) {
        const ProgramRun run =
            Zephor("run '" + at("window.toml") + "' " + divided + " --output '" + at("out") + "'");
        EXPECT_EQ(run.status, 2) << divided;
        EXPECT_NE(run.err.find("the display shows events in a window"), std::string::npos) << run.err;
    }
}

// Ctrl-C ends every shard; the run exits as one run does and leaves nothing in its folder.
TEST_F(ShardedRuns, AnInterruptEndsEveryShardAndLeavesNothing) {
    const std::string command =
        "cd '" + std::string(SOURCE_DIR) + "' && ('" + ZEPHOR_PROGRAM +
        "' run examples/default.toml --set sim.events=0 -n 50000000 --jobs 2 --output '" + at("out") +
        "' 2>'" + at("err") + "' >/dev/null </dev/null & pid=$!; sleep 3; kill -INT $pid; wait $pid)";
    const int raw = std::system(command.c_str());
    const std::string err = readFile(at("err"));
    EXPECT_EQ(WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, 130) << err;
    EXPECT_NE(err.find("Interrupted"), std::string::npos) << err;
    for (const auto& entry : fs::directory_iterator(at("out")))
        ADD_FAILURE() << "left behind: " << entry.path();
}

}  // namespace
