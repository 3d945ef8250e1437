// zephor: runs chains of analysis plug-ins described in TOML chain files.
#include <CLI/CLI.hpp>
#include <iostream>
#include <optional>

#include "Chain.h"
#include "ChainFile.h"
#include "Commands.h"
#include "Printable.h"

// Turns the command line into one call of a command. CLI11 fills the variables declared here by
// reference while parse runs, so they must live until it returns. The values are then checked,
// moved into options where a command expects them there, and the command's exit status becomes the
// program's.
int main(int argc, char** argv) {
    using namespace zephor_host;
    CLI::App app{
        "zephor: runs chains of ZEPHOR analysis plug-ins. A chain file (TOML) names plug-in instances, their "
        "inputs and the connections between them; one instance is the event source that drives the chain.",
        "zephor"};
    app.set_version_flag("--version", "zephor " ZEPHOR_VERSION);
    // Exactly one command has to be given. The dispatch at the end relies on this when it takes
    // whatever is not merge, run or check for plugins.
    app.require_subcommand(1);
    app.footer(
        "Plug-ins are found in the build's plug-in folder, then in the folders of ZEPHOR_PLUGIN_PATH "
        "(colon-separated).\nExit status: 0 success, 1 failure while running, 2 configuration error, 128 + N "
        "when\n"
        "signal N (SIGINT, SIGTERM, SIGHUP) ended the run after the event in hand (130 for Ctrl-C), 3 when\n"
        "a second signal ended it at once.\n"
        "Run \"zephor COMMAND --help\" for the options of a command.");

    // Replaces CLI11's own wording, so that its errors start with the same prefix as those printed
    // below.
    app.failure_message([](const CLI::App*, const CLI::Error& error) {
        return "zephor: error: " + printableLine(error.what()) + "\nRun with --help for more information.\n";
    });

    RunOptions options;
    // Optional because 0 has a meaning of its own: "--events 0" asks for all events, while leaving
    // the option out lets the chain file's [run] events apply.
    std::optional<long long> events;
    std::string output;

    CLI::App* run = app.add_subcommand("run", "Run a chain: events from its source through every instance");
    run->add_option("chain", options.chainFile, "chain file (TOML)")->required();
    run->footer(
        "A chain file:\n"
        "  [run]\n"
        "  output = \"out\"                  # folder for written files; events = N stops after N\n"
        "  [[instance]]\n"
        "  name = \"reader\"\n"
        "  library = \"EventTableReader\"    # \"zephor plugins NAME\" lists its inputs and outputs\n"
        "  inputs = { file = \"hits.tsv\" }  # numbers, \"texts\" and [arrays] for vector inputs\n"
        "  [[instance]]\n"
        "  name = \"writer\"\n"
        "  library = \"EventTableWriter\"\n"
        "  [[connection]]\n"
        "  from = \"reader:event\"           # instance:output\n"
        "  to = \"writer:event\"             # instance:input\n"
        "Optional tables: [args] (argument vectors, e.g. ONX_ARGS = [\"zephor\"]), [display]\n"
        "(mode = \"offscreen\" or \"window\", width, height, pictures, inventor, pause) and [conditions]\n"
        "(gas, hv, press, R6R7: given to every instance with inputs of those names; --set "
        "conditions.hv=1500).\n"
        "Relative file names in the chain file: files read are relative to its folder, files written to the\n"
        "output folder.");
    run->add_option("-n,--events", events, "stop after N events (0: all; default: [run] events, else all)");
    // Needs no "not given" state, unlike events and seed: 0 is both the default and the value that
    // passes over nothing.
    long long skip = 0;
    run->add_option(
        "--skip", skip,
        "pass over the first N events: they go through the chain, but the display shows its first "
        "picture for event N + 1; the event limit counts after them");
    // An option bound to a vector would by default take all the words that follow, including the
    // chain file. Without extra arguments each -s takes one value, so "-s a.x=1 chain.toml" leaves
    // chain.toml as the chain.
    run->add_option("-s,--set", options.overrides,
                    "set an input, replacing the chain file's value: instance.input=value (repeatable)")
        ->type_name("INST.INPUT=VALUE")
        ->allow_extra_args(false);
    run->add_option("-o,--output", output,
                    "folder for the files the chain writes (default: [run] output, else .)");
    run->add_flag("-q,--quiet", options.quiet,
                  "no progress line, no summary, no lifecycle lines of the plug-ins");
    // Optional for the same reason as events: 0 is a valid seed and must differ from no seed at
    // all.
    std::optional<long long> seed;
    run->add_option("--seed", seed,
                    "seed of the run (default: [run] seed, else none): the C library's generator is seeded "
                    "with it after every instance's Init, and it is the seed of instances that set none");
    std::string shard;
    run->add_option(
           "--shard", shard,
           "run only shard I of N: a block of the source's events, into an empty output folder with a "
           "manifest; \"zephor merge\" joins the folders of all N")
        ->type_name("I/N");
    run->add_option(
           "-j,--jobs", options.jobs,
           "run N shards at once on this machine and join their files into the output folder (default 1)")
        ->type_name("N");
    // A shard started by --jobs reports its progress through memory shared with its parent.
    run->add_option("--progress-fd", options.progressFd)->group("");

    // These go straight to mergeCommand; merging takes nothing from options.
    std::vector<std::string> mergeFolders;
    std::string mergeOutput;
    bool mergeQuiet = false;
    CLI::App* merge = app.add_subcommand(
        "merge", "Join the output folders of the shards of a run (run --shard I/N) into what one run writes");
    merge->add_option("folders", mergeFolders, "the shards' output folders, every shard once, in any order")
        ->required();
    merge->add_option("-o,--output", mergeOutput, "folder for the joined files")->required();
    merge->add_flag("-q,--quiet", mergeQuiet, "no closing line");

    CLI::App* check = app.add_subcommand(
        "check", "Load, create, configure and connect a chain without running events; report every problem");
    // Bound to the same variables as the options of run. The two cannot mix, because only one
    // command is accepted per call.
    check->add_option("chain", options.chainFile, "chain file (TOML)")->required();
    check->add_option("-s,--set", options.overrides, "set an input: instance.input=value (repeatable)")
        ->type_name("INST.INPUT=VALUE")
        ->allow_extra_args(false);
    // The options of "run" that change what is checked: where outputs go, the seed given to the
    // instances, and the lines shown.
    check->add_option("-o,--output", output,
                      "folder the chain would write to, checked for writing (default: [run] output, else .)");
    check->add_flag("-q,--quiet", options.quiet, "no lifecycle lines of the plug-ins");
    check->add_option("--seed", seed, "seed of the run, as for run (default: [run] seed, else none)");

    // Stays empty when no name is given and is passed on that way.
    std::string library;
    CLI::App* plugins = app.add_subcommand(
        "plugins", "List the plug-in libraries found; with a name, describe its inputs and outputs");
    plugins->add_option("library", library, "a library to describe, e.g. EventTableReader");

    // CLI11 would only say that a command is missing.
    if (argc > 1 && argv[1][0] != '-' && std::string(argv[1]) != "run" && std::string(argv[1]) != "check" &&
        std::string(argv[1]) != "plugins" && std::string(argv[1]) != "merge") {
        // Only a first word without a leading dash comes here; options are left to CLI11. The
        // names are spelled out in the condition and again in this message, so a new subcommand
        // must be added to both or it is refused before parsing.
        std::cerr << "zephor: error: " << printableLine("unknown command \"" + std::string(argv[1]) + "\"")
                  << "; commands: run, check, plugins, merge\n"
                  << "Run with --help for more information." << std::endl;
        return kExitConfiguration;
    }
    try {
        // CLI11 also reports requests for help and the version by throwing, so these leave through
        // the handler too; app.exit prints the matching text and returns 0 for them.
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        const int status = app.exit(error);
        // Help and version are successes; every other mistake on the command line is a configuration error.
        return status == 0 ? kExitSuccess : kExitConfiguration;
    }
    // These range checks run for every command, but an option the command does not have keeps its
    // default. A value of 0 passes, and a missing one is not tested.
    if (events && *events < 0) {
        std::cerr << "zephor: error: --events " << *events
                  << ": expected a whole number of events >= 0 (0: all)" << std::endl;
        return kExitConfiguration;
    }
    // Both ends are allowed: 0 and kLargestSeed itself are valid seeds.
    if (seed && (*seed < 0 || *seed > kLargestSeed)) {
        std::cerr << "zephor: error: --seed " << *seed << ": expected a whole number from 0 to "
                  << kLargestSeed << std::endl;
        return kExitConfiguration;
    }
    if (skip < 0) {
        std::cerr << "zephor: error: --skip " << skip << ": expected a whole number of events >= 0"
                  << std::endl;
        return kExitConfiguration;
    }
    options.skip = skip;
    options.events = events;
    options.seed = seed;
    // An empty text counts as not given and leaves the field in options as it was. The same holds
    // for shard, whose I/N form is not examined here.
    if (!output.empty()) options.output = output;
    if (!shard.empty()) options.shard = shard;
    if (options.jobs < 1) {
        std::cerr << "zephor: error: --jobs " << options.jobs << ": expected a number of shards >= 1"
                  << std::endl;
        return kExitConfiguration;
    }
    // Only more than one job conflicts with a shard: "--shard 2/4 --jobs 1" passes and goes to
    // runCommand as a single process.
    if (options.shard && options.jobs > 1) {
        std::cerr << "zephor: error: --shard and --jobs together: a shard is one process; run --jobs on a "
                     "whole run, or --shard once per shard"
                  << std::endl;
        return kExitConfiguration;
    }

    if (merge->parsed()) return mergeCommand(mergeFolders, mergeOutput, mergeQuiet);
    // Has to be tested before the plain run below, which would otherwise take these calls as well.
    // /proc/self/exe is Linux's link to the program now running, so it leads to this same program
    // whatever name or folder it was started from.
    if (run->parsed() && options.jobs > 1) return runJobs(options, "/proc/self/exe");
    if (run->parsed()) return runCommand(options);
    if (check->parsed()) return checkCommand(options);
    return pluginsCommand(library);
}
