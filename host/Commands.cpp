/*
 * Carries out the commands of the program: running a chain, checking it, joining shards,
 * describing plug-in libraries, and running one chain as several processes. The run, check and
 * jobs paths go through prepare, which turns the chain file and the command line into a built
 * Chain, fills RunSettings and stores the output folder in PFManager's arguments. Errors gather in
 * a Problems list, and a caller must find it empty before it uses the chain. runJobs checks the
 * plan in its own process, then starts this program once per shard with "run --shard k/N", where
 * runCommand writes a manifest beside the shard's files. The parent follows the shards through
 * shared counters and joins their folders once all have ended well.
 */
#include "Commands.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <new>
#include <sstream>

#include "Chain.h"
#include "ChainFile.h"
#include "EventSource.h"
#include "Messages.h"
#include "OutputLines.h"
#include "PFManager.h"
#include "PluginCatalogue.h"
#include "PluginLibraries.h"
#include "Printable.h"
#include "Progress.h"
#include "Shards.h"

namespace zephor_host {

namespace {
constexpr std::size_t kTextWidth = 100;  // descriptions wrap here

void report(const Problems& problems) {
    for (const std::string& problem : problems)
        std::cerr << "zephor: error: " << printableLine(problem) << "\n";
    std::cerr.flush();
}

// True when folder, or a folder in it, holds a file.
bool holdsFiles(const std::string& folder) {
    // A folder that is missing or cannot be opened gives the end iterator, so the answer is false,
    // as for an empty one. Folders holding nothing but empty folders count as empty too.
    std::error_code ec;
    for (std::filesystem::recursive_directory_iterator it(folder, ec), end; !ec && it != end;
         it.increment(ec))
        if (!it->is_directory(ec)) return true;
    return false;
}

// Reads the chain and applies the command line; the output folder is known to
// the plug-ins before any of them is made.
std::unique_ptr<Chain> prepare(const RunOptions& options, bool forCheck, RunSettings& settings,
                               OutputLines& lines, Problems& problems) {
    // Each early return leaves at least one problem in the list, so callers test problems, not the
    // pointer, before they use the chain. Overrides are applied only to a file that was read
    // without problems.
    ChainSpec plan = readChainFile(options.chainFile, problems);
    if (!problems.empty()) return nullptr;
    applyOverrides(plan, options.overrides, problems);
    if (!problems.empty()) return nullptr;
    if ((options.shard || options.jobs > 1) && plan.display && plan.display->mode == "window") {
        problems.push_back(
            plan.display->where +
            ": the display shows events in a window, which a run divided into shards (--shard, "
            "--jobs) cannot share; use mode = \"offscreen\" for pictures");
        return nullptr;
    }
    // The command line wins over the chain file, and the file over the default: with events = 100
    // in [run] and --events 20, 20 are run. 0 means all events.
    settings.events = options.events ? *options.events : plan.run.events.value_or(0);
    settings.skip = options.skip;
    settings.quiet = options.quiet || plan.run.quiet.value_or(false);
    // The seed is put into the plan itself, since the chain is built from the plan, and its origin
    // is replaced with it so that the two agree.
    if (options.seed) {
        plan.run.seed = options.seed;
        plan.run.seedWhere = "--seed";
    }
    // The names are copied out while the plan is still here; it is moved into the chain below.
    std::vector<std::string> names;
    for (const InstanceSpec& instance : plan.instances) names.push_back(instance.name);
    lines.SetInstances(names, settings.quiet);
    const std::string output = options.output ? *options.output : plan.run.output.value_or(".");
    // A check leaves the disk as it is: it neither makes the output folder nor looks for files in
    // it.
    if (!forCheck) {
        // Made here, so that a folder that cannot be made is one clear error before anything runs.
        std::error_code ec;
        std::filesystem::create_directories(output, ec);
        if (ec) {
            problems.push_back("cannot create the output folder " + output + ": " + ec.message());
            return nullptr;
        }
    }
    // Everything in a shard's folder is the shard's: its manifest lists every file. Checked before
    // the chain is built, as the display draws the detector then.
    if (options.shard && !forCheck && holdsFiles(output)) {
        problems.push_back("--shard: the output folder " + output +
                           " holds files already; a shard writes into an empty folder of its own");
        return nullptr;
    }
    PFManager::SetArgs(kOutputFolderKey, {output});
    // What a result file may record of its origin: the chain as written and the program.
    std::ifstream chainText(options.chainFile, std::ios::binary);
    // The file is read again as raw bytes, so this is the text on disk; values from --set or
    // --seed are not in it.
    std::ostringstream text;
    text << chainText.rdbuf();
    PFManager::SetArgs(kChainTextKey, {text.str()});
    PFManager::SetArgs(kProgramVersionKey, {"zephor " ZEPHOR_VERSION});
    // The plan is empty after this move. The chain keeps a pointer to lines, so the caller must
    // declare lines before the chain and let the chain go first.
    auto chain = std::make_unique<Chain>(std::move(plan));
    chain->SetOutputLines(&lines);
    // A build that fails still gives back a chain, with its problems in the list; the caller drops
    // it before reporting. Warnings are shown only when the chain is usable.
    chain->build(forCheck, problems);
    if (problems.empty())
        for (const std::string& warning : chain->warnings())
            std::cerr << "zephor: warning: " << printableLine(warning) << "\n";
    return chain;
}

// Fills lines word by word, each starting with indent and ending with a line break. With an indent
// of 2 and a line of 90 characters, a word of 7 still fits (2 + 90 + 1 + 7 = 100) and one of 8
// starts a new line. A word too long for any line stands alone, uncut. Text without words gives an
// empty string.
std::string wrapped(const std::string& text, const std::string& indent) {
    std::istringstream words(text);
    std::string word, line, result;
    while (words >> word) {
        if (!line.empty() && indent.size() + line.size() + 1 + word.size() > kTextWidth) {
            result += indent + line + "\n";
            line.clear();
        }
        line += (line.empty() ? "" : " ") + word;
    }
    if (!line.empty()) result += indent + line + "\n";
    return result;
}

// At least one space follows the text in either case, so neighbouring columns never touch: "#" at
// width 4 gets three spaces, and a text of 4 or more gets one.
std::string padded(const std::string& text, std::size_t width) {
    return text.size() >= width ? text + " " : text + std::string(width - text.size(), ' ');
}

// Describes one library from an instance made only for that purpose.
int describe(const std::string& written) {
    PluginLibraries libraries;
    std::string error;
    pluginHandle* handle = libraries.load(written, error);
    if (handle == nullptr) {
        report({error});
        return kExitConfiguration;
    }
    PFBase* plugin = nullptr;
    std::string name = handle->library;
    withoutStandardOutput([&] { plugin = handle->create(name); });
    if (plugin == nullptr) {
        report({handle->path + ": newObject gave no object"});
        return kExitConfiguration;
    }
    // The whole description is collected here while the plug-in exists and printed in one go after
    // it is destroyed.
    std::ostringstream out;
    out << handle->library << "  (" << handle->path << ")\n" << wrapped(plugin->GetDescription(), "  ");
    if (dynamic_cast<EventSource*>(plugin) != nullptr)
        out << "  An event source: it drives the chain it is in.\n";

    auto& inputs = plugin->GetInputs();
    auto& outputs = plugin->GetOutputs();
    // The table beside the plug-in, when its file carries one: defaults, units and columns.
    using CatalogueFunction = const PluginCatalogue* (*)();
    // dlsym gives null for a library without this function. The catalogue is then null too, and
    // the description goes without defaults, units and columns.
    const auto catalogueOf = reinterpret_cast<CatalogueFunction>(dlsym(handle->dl, kCatalogueFunction));
    const PluginCatalogue* catalogue = catalogueOf != nullptr ? catalogueOf() : nullptr;
    // Joins what the catalogue knows of an input, for example "default: 1000; unit: V". An empty
    // default or unit is left out, and an input that is not in the table gives an empty text.
    auto detailsOf = [&](const std::string& input) {
        std::string details;
        for (std::size_t k = 0; catalogue != nullptr && k < catalogue->inputCount; ++k) {
            const CatalogueInput& entry = catalogue->inputs[k];
            if (input != entry.input) continue;
            if (entry.defaultValue[0] != '\0') details += std::string("default: ") + entry.defaultValue;
            if (entry.unit[0] != '\0')
                details += (details.empty() ? "" : "; ") + std::string("unit: ") + entry.unit;
        }
        return details;
    };
    // Prints one table from three lists that run in parallel: entry i of each belongs to the same
    // input or output, so they must have equal lengths.
    auto section = [&](const char* title, const std::vector<std::string>& names,
                       const std::vector<pf_type>& types, const std::vector<std::string>& descriptions) {
        out << "\n" << title << ":\n";
        if (names.empty()) {
            out << "  (none)\n";
            return;
        }
        // 4 is the length of the headings "name" and "type", the least width these columns can
        // have.
        std::size_t nameWidth = 4, typeWidth = 4;
        for (std::size_t i = 0; i < names.size(); ++i) {
            nameWidth = std::max(nameWidth, names[i].size());
            typeWidth = std::max(typeWidth, std::string(pfTypeName(types[i])).size());
        }
        // The length of this heading is also the indent of the descriptions. With both widths at 4
        // it is 2 + 4 + 6 + 6 = 18, so wrapped lines continue at column 18, under the word
        // "description".
        const std::string head =
            "  " + padded("#", 4) + padded("name", nameWidth + 2) + padded("type", typeWidth + 2);
        out << head << "description\n";
        const std::string indent(head.size(), ' ');
        for (std::size_t i = 0; i < names.size(); ++i) {
            const std::string start = "  " + padded(std::to_string(i), 4) + padded(names[i], nameWidth + 2) +
                                      padded(pfTypeName(types[i]), typeWidth + 2);
            // wrapped indents the first line as well; that indent is cut off below because start
            // already fills the same width. An empty description becomes a bare indent, so that
            // the cut is valid and the row still ends its line.
            std::string text = wrapped(descriptions[i], indent);
            if (text.empty()) text = indent + "\n";
            out << start << text.substr(indent.size());
            const std::string details = std::string(title) == "Inputs" ? detailsOf(names[i]) : "";
            if (!details.empty()) out << wrapped("(" + details + ")", indent);
        }
    };
    std::vector<std::string> names, descriptions;
    std::vector<pf_type> types;
    for (const PFBase::Input& input : inputs) {
        names.push_back(input.name);
        types.push_back(input.type);
        descriptions.push_back(input.description);
    }
    section("Inputs", names, types, descriptions);
    // The same three lists serve the outputs next, so the inputs must be out of them first.
    names.clear(), types.clear(), descriptions.clear();
    for (const PFBase::Output& output : outputs) {
        names.push_back(output.name);
        types.push_back(output.type);
        descriptions.push_back(output.description);
    }
    section("Outputs", names, types, descriptions);
    if (catalogue != nullptr && catalogue->columnCount > 0) {
        // The event columns it reads and writes (docs/COLUMNS.md lists every column of an event).
        const std::vector<std::string> head{"column", "type", "per", "unit", "use", "meaning"};
        std::vector<std::array<std::string, 6>> rows;
        for (std::size_t k = 0; k < catalogue->columnCount; ++k) {
            const CatalogueColumn& c = catalogue->columns[k];
            // A dash stands for a missing unit, so that the cell is not blank.
            rows.push_back({c.column, c.type, c.per, c.unit[0] != '\0' ? c.unit : "-", c.use, c.meaning});
        }
        // Each column is as wide as its longest cell, heading included. The last one is not
        // padded, which keeps blanks off the line ends.
        std::array<std::size_t, 6> width{};
        for (std::size_t f = 0; f < head.size(); ++f) width[f] = head[f].size();
        for (const auto& row : rows)
            for (std::size_t f = 0; f < row.size(); ++f) width[f] = std::max(width[f], row[f].size());
        out << "\nColumns:\n  ";
        for (std::size_t f = 0; f < head.size(); ++f)
            out << (f + 1 < head.size() ? padded(head[f], width[f] + 2) : head[f]);
        out << "\n";
        for (const auto& row : rows) {
            out << "  ";
            for (std::size_t f = 0; f < row.size(); ++f)
                out << (f + 1 < row.size() ? padded(row[f], width[f] + 2) : row[f]);
            out << "\n";
        }
    }
    withoutStandardOutput([&] { handle->destroy(plugin); });
    std::cout << out.str();
    return kExitSuccess;
}
// The events of the whole run: the skipped ones go through the chain too, so a shard's block is
// taken from the skipped and the shown events together.
long long runLimit(const RunSettings& settings) {
    // With --skip 10 and --events 100 the run reaches 110 events into the source. Without a limit
    // the result stays 0, for all, whatever is skipped.
    return settings.events > 0 ? settings.skip + settings.events : 0;
}
}  // namespace

// Runs a chain in this process, whole or as one shard. For a shard, the choice is parsed, the
// chain is asked whether it can be divided, its files are checked to lie in the output folder, and
// the block of events is chosen; a problem at one of these steps ends the command before the first
// event.
int runCommand(const RunOptions& options) {
    InterruptGuard interruptGuard;
    // Declared before the chain, which points to it, so that it is destroyed after the chain.
    OutputLines lines;
    RunSettings settings;
    Problems problems;
    std::unique_ptr<Chain> chain = prepare(options, false, settings, lines, problems);
    ShardChoice shard;
    Manifest manifest;
    std::string output;
    // The limit as asked for. A shard sets settings.events to 0 further down, yet the chain's
    // identity in the manifest has to be made from the original number.
    const long long eventLimit = settings.events;
    if (problems.empty() && options.shard) {
        std::string error;
        if (!parseShard(*options.shard, shard, error)) problems.push_back(error);
        const std::vector<char*> folder = PFManager::GetArgs(kOutputFolderKey);
        output = folder.empty() ? "." : folder[0];
        if (problems.empty()) chain->refuseSharding(problems);
        for (const WrittenFile& file :
             problems.empty() ? chain->writtenFiles() : std::vector<WrittenFile>()) {
            // Compares the paths as text, without looking at the disk. For the folder "out",
            // "out/a.tsv" gives "a.tsv" and passes, while "b.tsv" gives "../b.tsv" and is refused.
            // The result is empty when one path is absolute and the other relative, which is
            // refused as well.
            const auto relative = std::filesystem::path(file.path).lexically_relative(output);
            if (relative.empty() || *relative.begin() == "..")
                problems.push_back("--shard: instance " + quote(file.instance) + " writes " + file.path +
                                   ", outside the output folder " + output +
                                   "; the shards would write it together");
        }
        long long first = 0, count = 0;
        if (problems.empty() &&
            chain->selectShard(shard, runLimit(settings), manifest.totalEvents, first, count, problems)) {
            settings.firstEvent = first;
            settings.events = 0;  // the source ends with its block
            manifest.firstEvent = first;
        }
    }
    if (!problems.empty()) {
        // The chain may be null here, if prepare stopped early, or only partly built. It goes
        // before the messages are printed.
        chain.reset();
        report(problems);
        return kExitConfiguration;
    }
    std::atomic<long long>* progress = nullptr;
    if (options.progressFd >= 0) {
        // Started by --jobs: the files are joined when the run ends, the first shard's becoming the
        // joined ones, the others' removed.
        PFManager::SetArgs(kScratchOutputKey, {shard.index == 1 ? kScratchTakenOver : kScratchRemoved});
        // Shared with the parent, which has already constructed the counter in this memory, so it
        // is only mapped here and must have the same size there. If the mapping fails, progress
        // stays null, as in a run without --jobs.
        void* shared = ::mmap(nullptr, sizeof(std::atomic<long long>), PROT_READ | PROT_WRITE, MAP_SHARED,
                              options.progressFd, 0);
        if (shared != MAP_FAILED) progress = static_cast<std::atomic<long long>*>(shared);
    }
    settings.progress = progress;
    const int status = chain->run(settings);
    // Only a shard that ended well goes on to write a manifest.
    if (status != kExitSuccess || !options.shard) return status;

    manifest.shard = shard;
    manifest.chainFile = options.chainFile;
    manifest.overrides = options.overrides;
    std::ifstream chainText(options.chainFile, std::ios::binary);
    std::ostringstream text;
    text << chainText.rdbuf();
    manifest.chainText = text.str();
    manifest.chainId = chainIdentity(chain->provenance(), eventLimit, settings.skip);
    manifest.eventsRead = chain->record().eventsRead;
    manifest.sent = chain->record().sent;
    std::string error;
    // A shard run by --jobs is joined by its parent moments later (see writeManifest).
    const bool checksumWritten = options.progressFd < 0;
    if (!writeManifest(output, manifest, chain->writtenFiles(), checksumWritten, error)) {
        std::cerr << "zephor: error: " << printableLine(error) << std::endl;
        return kExitRunFailure;
    }
    return kExitSuccess;
}

// Joins shards that were run one by one. runJobs calls the same function, but marks its folders as
// scratch and asks for the totals.
int mergeCommand(const std::vector<std::string>& folders, const std::string& output, bool quiet) {
    return mergeShardFolders(folders, output, quiet);
}

// Builds the chain as a run does and reports what is wrong with it, but never runs it.
int checkCommand(const RunOptions& options) {
    OutputLines lines;
    RunSettings settings;
    Problems problems;
    std::unique_ptr<Chain> chain = prepare(options, true, settings, lines, problems);
    if (!problems.empty()) {
        chain.reset();
        report(problems);
        return kExitConfiguration;
    }
    std::cerr << printableLine(options.chainFile) << ": ready: " << chain->instanceCount()
              << (chain->instanceCount() == 1 ? " instance, " : " instances, ") << chain->connectionCount()
              << (chain->connectionCount() == 1 ? " connection" : " connections") << ", events from \""
              << chain->sourceName() << "\"\n";
    return kExitSuccess;
}

int pluginsCommand(const std::string& library) {
    if (!library.empty()) return describe(library);
    const std::vector<SearchFolder> folders = pluginSearchPath();
    std::cout << "Plug-in folders, in search order:\n";
    for (const SearchFolder& folder : folders)
        std::cout << "  " << folder.path << "  (" << folder.origin << ")\n";
    const std::vector<FoundLibrary> found = listLibraries();
    std::cout << "\nPlug-in libraries:\n";
    if (found.empty()) std::cout << "  (none)\n";
    std::size_t width = 0;
    for (const FoundLibrary& entry : found) width = std::max(width, entry.name.size());
    for (const FoundLibrary& entry : found) {
        std::string summary;
        // A hidden library is listed with its path and not loaded.
        if (entry.shadowed) {
            summary = "(hidden by the one found earlier) " + entry.path;
        } else {
            // Each library is loaded on its own, for one round of the loop, and by the path found,
            // so that the summary comes from the very file listed.
            PluginLibraries libraries;
            std::string error;
            pluginHandle* handle = libraries.load(entry.path, error);
            PFBase* plugin = nullptr;
            std::string name = entry.name;
            if (handle != nullptr) withoutStandardOutput([&] { plugin = handle->create(name); });
            if (plugin != nullptr) {
                summary = plugin->GetDescription();
                withoutStandardOutput([&] { handle->destroy(plugin); });
            } else {
                // An empty error means that the library did load but made no object.
                summary =
                    "(cannot load: " + (error.empty() ? std::string("newObject gave no object") : error) +
                    ")";
            }
        }
        constexpr std::size_t kSummaryLength = 70;  // one line per library; details come with its name
        // A longer summary keeps its first 67 characters, and "..." brings it to 70. This cuts
        // load errors as well.
        if (summary.size() > kSummaryLength) summary = summary.substr(0, kSummaryLength - 3) + "...";
        std::cout << "  " << padded(entry.name, width + 2) << summary << "\n";
    }
    std::cout << "\n\"zephor plugins NAME\" describes one library, its inputs and outputs.\n";
    return kExitSuccess;
}

}  // namespace zephor_host

namespace zephor_host {

namespace {
// The last error line a shard printed, without its "zephor: error: ".
// lastLine is the last line that is not blank, for a shard that ended without an error line (a
// sanitizer's report, a library's own message).
std::string lastErrorLine(const std::string& log, std::string& lastLine) {
    // Both results are overwritten at each match, so the last one stands. A log that cannot be
    // opened leaves them as they were: no error line, and lastLine unchanged.
    std::ifstream in(log);
    std::string line, found;
    const std::string mark = "zephor: error: ";
    while (std::getline(in, line)) {
        if (line.compare(0, mark.size(), mark) == 0) found = line.substr(mark.size());
        if (line.find_first_not_of(" \t\r") != std::string::npos) lastLine = line;
    }
    return found;
}

// How often the running shards are looked at: a few milliseconds, a small part of the
// time a shard takes to start.
constexpr useconds_t kShardPollMicroseconds = 4000;

// One shard as the parent sees it. running guards pid: signals go only to jobs still marked as
// running. status is the raw value from waitpid and means something only once running is false
// again.
struct Job {
    pid_t pid = -1;
    int progressFd = -1;
    std::atomic<long long>* progress = nullptr;
    std::string folder;
    std::string log;
    bool running = false;
    int status = 0;
};
}  // namespace

// Runs the chain as options.jobs processes and joins their files. The order matters: check the
// plan once, start the shards, wait until all have ended, read the log of a failed one, and only
// then join or give up and remove the work folder. program goes to execv, which does no PATH
// search, so it must be a path that can be started as it stands.
int runJobs(const RunOptions& options, const char* program) {
    namespace fs = std::filesystem;
    InterruptGuard interruptGuard;
    const int jobCount = options.jobs;
    std::string output;
    long long total = -1;
    {
        // What one run checks, and what a run in shards refuses, before any shard starts.
        RunSettings settings;
        Problems problems;
        OutputLines lines;
        std::unique_ptr<Chain> chain = prepare(options, true, settings, lines, problems);
        const std::vector<char*> folder = PFManager::GetArgs(kOutputFolderKey);
        output = folder.empty() ? "." : folder[0];
        if (problems.empty()) chain->refuseSharding(problems);
        if (problems.empty()) {
            for (const WrittenFile& file : chain->writtenFiles()) {
                const auto relative = fs::path(file.path).lexically_relative(output);
                if (relative.empty() || *relative.begin() == "..")
                    problems.push_back("--jobs: instance " + quote(file.instance) + " writes " + file.path +
                                       ", outside the output folder " + output +
                                       "; the shards would write it together");
            }
        }
        long long first = 0, count = 0;
        // Shard 1 of 1 is the whole run, so this gives the total number of events for the progress
        // line.
        if (problems.empty())
            chain->selectShard(ShardChoice{1, 1}, runLimit(settings), total, first, count, problems);
        // The chain made for the check is gone before the first fork, so no shard inherits its
        // plug-ins.
        chain.reset();
        if (!problems.empty()) {
            report(problems);
            return kExitConfiguration;
        }
    }
    std::error_code ec;
    fs::create_directories(output, ec);
    // The process number keeps two runs into the same output folder apart, as in
    // "out/.zephor-jobs.4242".
    const std::string work = (fs::path(output) / (".zephor-jobs." + std::to_string(::getpid()))).string();
    // This call makes missing parents too and sets ec anew, so testing ec once covers both
    // folders.
    fs::create_directories(work, ec);
    if (ec) {
        report({"cannot create the folder " + work + " for the shards: " + ec.message()});
        return kExitRunFailure;
    }
    // Every return below calls this first. It removes the logs along with the shards' folders, so
    // a log must be read before it.
    auto cleanUp = [&] {
        std::error_code ignored;
        fs::remove_all(work, ignored);
    };

    std::vector<Job> jobs(static_cast<std::size_t>(jobCount));
    const auto started = std::chrono::steady_clock::now();
    for (int k = 0; k < jobCount; ++k) {
        Job& job = jobs[static_cast<std::size_t>(k)];
        job.folder = (fs::path(work) / std::to_string(k + 1)).string();
        job.log = (fs::path(work) / ("shard-" + std::to_string(k + 1) + ".log")).string();
        // Flags of 0 leave the descriptor open across execv, so the number passed with
        // --progress-fd is valid in the shard. A new memfd has size 0 and must be enlarged before
        // its memory can be used. Without a counter a shard still runs, but its events are missing
        // from the progress line.
        job.progressFd = ::memfd_create("zephor-progress", 0);
        if (job.progressFd >= 0 && ::ftruncate(job.progressFd, sizeof(std::atomic<long long>)) == 0) {
            void* shared = ::mmap(nullptr, sizeof(std::atomic<long long>), PROT_READ | PROT_WRITE, MAP_SHARED,
                                  job.progressFd, 0);
            // Constructed before the fork, so the counter is 0 and ready when the shard maps it.
            if (shared != MAP_FAILED) job.progress = new (shared) std::atomic<long long>(0);
        }
        // The command line of one shard, for example "--shard 2/4" with its own folder "2". The
        // limit and the skip are handed on unchanged, since each shard works out its own block
        // from the numbers of the whole run.
        std::vector<std::string> words = {program,
                                          "run",
                                          options.chainFile,
                                          "--shard",
                                          std::to_string(k + 1) + "/" + std::to_string(jobCount),
                                          "--output",
                                          job.folder,
                                          "--quiet"};
        for (const std::string& setting : options.overrides) words.insert(words.end(), {"--set", setting});
        if (options.events) words.insert(words.end(), {"--events", std::to_string(*options.events)});
        if (options.seed) words.insert(words.end(), {"--seed", std::to_string(*options.seed)});
        if (options.skip > 0) words.insert(words.end(), {"--skip", std::to_string(options.skip)});
        if (job.progressFd >= 0) words.insert(words.end(), {"--progress-fd", std::to_string(job.progressFd)});
        // These pointers lead into the strings of words, which must not change or go away before
        // execv. The null at the end is required by execv.
        std::vector<char*> argv;
        for (std::string& word : words) argv.push_back(word.data());
        argv.push_back(nullptr);
        // Written out before the fork, so that the child does not start with a copy of the
        // parent's pending text.
        std::cout.flush();
        std::cerr.flush();
        const pid_t pid = ::fork();
        if (pid == 0) {
            // A group of its own: Ctrl-C reaches the parent, which ends every shard once.
            ::setpgid(0, 0);
            // Output and errors share one log, where lastErrorLine looks for the reason of a
            // failure. execv returns only when the program cannot be started, and 127 is then the
            // exit status the parent sees.
            const int logFd = ::open(job.log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (logFd >= 0) {
                ::dup2(logFd, STDOUT_FILENO);
                ::dup2(logFd, STDERR_FILENO);
            }
            ::execv(program, argv.data());
            ::_exit(127);
        }
        // The shards already started are ended and waited for first, so that none still writes
        // into the folder while it is removed.
        if (pid < 0) {
            report({"cannot start shard " + std::to_string(k + 1) + ": " + std::strerror(errno)});
            for (Job& other : jobs)
                if (other.running) ::kill(other.pid, SIGTERM);
            for (Job& other : jobs)
                if (other.running) ::waitpid(other.pid, nullptr, 0);
            cleanUp();
            return kExitRunFailure;
        }
        job.pid = pid;
        job.running = true;
    }

    ProgressReport progress(!options.quiet, total);
    int failed = -1;  // the first shard that failed
    bool forwarded = false;
    std::size_t running = jobs.size();
    // Each round takes in one ended shard, or else passes on a signal, updates the progress and
    // sleeps. WNOHANG keeps waitpid from blocking, so signals and progress are looked after while
    // the shards run.
    while (running > 0) {
        int status = 0;
        const pid_t ended = ::waitpid(-1, &status, WNOHANG);
        if (ended > 0) {
            for (std::size_t k = 0; k < jobs.size(); ++k) {
                if (jobs[k].pid != ended) continue;
                jobs[k].running = false;
                jobs[k].status = status;
                --running;
                const bool ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
                // The first failure ends the other shards, since their files could not be joined
                // any more. Those then end by SIGTERM but do not replace the one recorded. After a
                // forwarded signal a bad ending is expected and is not counted as a failure.
                if (!ok && failed < 0 && !forwarded) {
                    failed = static_cast<int>(k);
                    for (Job& other : jobs)
                        if (other.running) ::kill(other.pid, SIGTERM);
                }
            }
            // Looks for another ended shard at once, without sleeping in between.
            continue;
        }
        const int signal = InterruptGuard::Signal();
        // Passed on once; the loop then goes on until every shard has ended.
        if (signal != 0 && !forwarded) {
            forwarded = true;
            for (Job& job : jobs)
                if (job.running) ::kill(job.pid, signal);
        }
        long long events = 0;
        // A relaxed read is enough, because the sum is only shown and no other data depends on its
        // order.
        for (const Job& job : jobs)
            if (job.progress != nullptr) events += job.progress->load(std::memory_order_relaxed);
        progress.update(events);
        // Short, so that the joining starts soon after the last shard ends; the line is redrawn
        // at its own pace.
        ::usleep(kShardPollMicroseconds);
    }
    progress.finish();
    // The counters are released only after the loop has read them for the last time.
    for (Job& job : jobs) {
        if (job.progress != nullptr) ::munmap(job.progress, sizeof(std::atomic<long long>));
        if (job.progressFd >= 0) ::close(job.progressFd);
    }

    // An interruption takes precedence over a failed shard. One that comes after the last shard
    // ended still counts, and nothing is joined.
    const int signal = InterruptGuard::Signal();
    if (failed >= 0 && signal == 0) {
        const Job& job = jobs[static_cast<std::size_t>(failed)];
        std::string lastLine;
        std::string message = lastErrorLine(job.log, lastLine);
        // A signal outranks any error line in the log; the exit status is used only when there is
        // no such line.
        if (WIFSIGNALED(job.status))
            message = "ended by signal " + std::to_string(WTERMSIG(job.status));
        else if (message.empty())
            message = "ended with exit status " + std::to_string(WEXITSTATUS(job.status));
        // Only the messages made just above get the last line, as in "ended by signal 11; its last
        // line: ...". A shard's own error line already says what happened.
        if (message.compare(0, 6, "ended ") == 0 && !lastLine.empty())
            message += "; its last line: " + lastLine;
        std::cerr << "zephor: error: shard " << failed + 1 << " of " << jobCount << ": "
                  << printableLine(message) << std::endl;
        cleanUp();
        // A configuration error in a shard stays one for the caller; any other ending, such as 127
        // or a signal, becomes a run failure.
        const int code = WIFEXITED(job.status) ? WEXITSTATUS(job.status) : kExitRunFailure;
        return code == kExitConfiguration ? kExitConfiguration : kExitRunFailure;
    }
    if (signal != 0) {
        cleanUp();
        if (!options.quiet)
            std::cerr << "Interrupted; every shard ended and nothing was joined. (signal " << signal << ")\n";
        return kExitBySignal + signal;
    }

    // Taken before the joining, so that the difference from the full time gives its cost: 12.0 s
    // in all and 11.5 s here make 0.5 s, the removal of the work folder included.
    const double runSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    // In shard order, with the first shard's folder at the front.
    std::vector<std::string> folders;
    for (const Job& job : jobs) folders.push_back(job.folder);
    RunRecord totals;
    const int merged = mergeShardFolders(folders, output, options.quiet, &totals, ShardFiles::Scratch);
    cleanUp();
    // The folders joined here were made by this run and not named by the user, so a configuration
    // status from the joining is reported as a run failure.
    if (merged != kExitSuccess) return merged == kExitConfiguration ? kExitRunFailure : merged;
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    if (!options.quiet) {
        std::vector<OutputCount> counts;
        for (const auto& [name, sent] : totals.sent) counts.push_back({name, sent});
        std::cerr << summaryText(totals.eventsRead, seconds, counts);
        std::cerr << "Ran as " << jobCount << " shards; joining their files took "
                  << formatDuration(seconds - runSeconds) << " of it.\n";
    }
    return kExitSuccess;
}

}  // namespace zephor_host
