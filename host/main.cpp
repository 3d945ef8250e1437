// zephor: runs chains of analysis plug-ins described in TOML chain files.
#include <CLI/CLI.hpp>
#include <iostream>
#include <optional>

#include "Chain.h"
#include "Commands.h"
#include "Printable.h"

int main(int argc, char** argv) {
    using namespace zephor_host;
    CLI::App app{
        "zephor: runs chains of ZEPHOR analysis plug-ins. A chain file (TOML) names plug-in instances, their "
        "inputs and the connections between them; one instance is the event source that drives the chain.",
        "zephor"};
    app.set_version_flag("--version", "zephor " ZEPHOR_VERSION);
    app.require_subcommand(1);
    app.footer(
        "Plug-ins are found in the build's plug-in folder, then in the folders of ZEPHOR_PLUGIN_PATH "
        "(colon-separated).\nExit status: 0 success, 1 failure while running, 2 configuration error, 128 + N "
        "when\n"
        "signal N (SIGINT, SIGTERM, SIGHUP) ended the run after the event in hand (130 for Ctrl-C), 3 when\n"
        "a second signal ended it at once.\n"
        "Run \"zephor COMMAND --help\" for the options of a command.");

    app.failure_message([](const CLI::App*, const CLI::Error& error) {
        return "zephor: error: " + printableLine(error.what()) + "\nRun with --help for more information.\n";
    });

    RunOptions options;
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
        "Optional tables: [args] (argument vectors, e.g. ONX_ARGS = [\"zephor\"]) and [display]\n"
        "(mode = \"offscreen\" or \"window\", width, height, pictures, inventor, pause).");
    run->add_option("-n,--events", events, "stop after N events (0: all; default: [run] events, else all)");
    run->add_option("-s,--set", options.overrides,
                    "set an input, replacing the chain file's value: instance.input=value (repeatable)")
        ->type_name("INST.INPUT=VALUE")
        ->allow_extra_args(false);
    run->add_option("-o,--output", output,
                    "folder for the files the chain writes (default: [run] output, else .)");
    run->add_flag("-q,--quiet", options.quiet, "no progress line and no summary");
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
    check->add_option("chain", options.chainFile, "chain file (TOML)")->required();
    check->add_option("-s,--set", options.overrides, "set an input: instance.input=value (repeatable)")
        ->type_name("INST.INPUT=VALUE")
        ->allow_extra_args(false);

    std::string library;
    CLI::App* plugins = app.add_subcommand(
        "plugins", "List the plug-in libraries found; with a name, describe its inputs and outputs");
    plugins->add_option("library", library, "a library to describe, e.g. EventTableReader");

    // CLI11 would only say that a command is missing.
    if (argc > 1 && argv[1][0] != '-' && std::string(argv[1]) != "run" && std::string(argv[1]) != "check" &&
        std::string(argv[1]) != "plugins" && std::string(argv[1]) != "merge") {
        std::cerr << "zephor: error: " << printableLine("unknown command \"" + std::string(argv[1]) + "\"")
                  << "; commands: run, check, plugins, merge\n"
                  << "Run with --help for more information." << std::endl;
        return kExitConfiguration;
    }
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        const int status = app.exit(error);
        // Help and version are successes; every other mistake on the command line is a configuration error.
        return status == 0 ? kExitSuccess : kExitConfiguration;
    }
    if (events && *events < 0) {
        std::cerr << "zephor: error: --events " << *events
                  << ": expected a whole number of events >= 0 (0: all)" << std::endl;
        return kExitConfiguration;
    }
    options.events = events;
    if (!output.empty()) options.output = output;
    if (!shard.empty()) options.shard = shard;
    if (options.jobs < 1) {
        std::cerr << "zephor: error: --jobs " << options.jobs << ": expected a number of shards >= 1"
                  << std::endl;
        return kExitConfiguration;
    }
    if (options.shard && options.jobs > 1) {
        std::cerr << "zephor: error: --shard and --jobs together: a shard is one process; run --jobs on a "
                     "whole run, or --shard once per shard"
                  << std::endl;
        return kExitConfiguration;
    }

    if (merge->parsed()) return mergeCommand(mergeFolders, mergeOutput, mergeQuiet);
    if (run->parsed() && options.jobs > 1) return runJobs(options, "/proc/self/exe");
    if (run->parsed()) return runCommand(options);
    if (check->parsed()) return checkCommand(options);
    return pluginsCommand(library);
}
