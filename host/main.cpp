// zephor: runs chains of analysis plug-ins described in TOML chain files.
#include <CLI/CLI.hpp>

#include <iostream>

#include "Chain.h"
#include "Commands.h"

int main(int argc, char** argv) {
    using namespace zephor_host;
    CLI::App app{
        "zephor: runs chains of ZEPHOR analysis plug-ins. A chain file (TOML) names plug-in instances, their "
        "inputs and the connections between them; one instance is the event source that drives the chain.",
        "zephor"};
    app.set_version_flag("--version", "zephor 0.1.0");
    app.require_subcommand(1);
    app.footer(
        "Plug-ins are found in the build's plug-in folder, then in the folders of ZEPHOR_PLUGIN_PATH "
        "(colon-separated).\nExit status: 0 success, 1 failure while running, 2 configuration error.\n"
        "Run \"zephor COMMAND --help\" for the options of a command.");

    RunOptions options;
    long long events = -1;
    std::string output;

    CLI::App* run = app.add_subcommand("run", "Run a chain: events from its source through every instance");
    run->add_option("chain", options.chainFile, "chain file (TOML)")->required();
    run->add_option("-n,--events", events, "stop after N events (0: all; default: [run] events, else all)")
        ->check(CLI::NonNegativeNumber);
    run->add_option("-s,--set", options.overrides,
                    "set an input, replacing the chain file's value: instance.input=value (repeatable)")
        ->type_name("INST.INPUT=VALUE");
    run->add_option("-o,--output", output, "folder for the files the chain writes (default: [run] output, else .)");
    run->add_flag("-q,--quiet", options.quiet, "no progress line and no summary");

    CLI::App* check = app.add_subcommand(
        "check", "Load, create, configure and connect a chain without running events; report every problem");
    check->add_option("chain", options.chainFile, "chain file (TOML)")->required();
    check->add_option("-s,--set", options.overrides, "set an input: instance.input=value (repeatable)")
        ->type_name("INST.INPUT=VALUE");

    std::string library;
    CLI::App* plugins = app.add_subcommand(
        "plugins", "List the plug-in libraries found; with a name, describe its inputs and outputs");
    plugins->add_option("library", library, "a library to describe, e.g. EventTableReader");

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        const int status = app.exit(error);
        // Help and version are successes; every other mistake on the command line is a configuration error.
        return status == 0 ? kExitSuccess : kExitConfiguration;
    }
    if (events >= 0) options.events = events;
    if (!output.empty()) options.output = output;

    if (run->parsed()) return runCommand(options);
    if (check->parsed()) return checkCommand(options);
    return pluginsCommand(library);
}
