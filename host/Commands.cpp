#include "Commands.h"

#include <dlfcn.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#include "Chain.h"
#include "ChainFile.h"
#include "EventSource.h"
#include "OutputLines.h"
#include "PFManager.h"
#include "PluginCatalogue.h"
#include "PluginLibraries.h"
#include "Printable.h"

namespace zephor_host {

namespace {
constexpr std::size_t kTextWidth = 100;  // descriptions wrap here

void report(const Problems& problems) {
    for (const std::string& problem : problems)
        std::cerr << "zephor: error: " << printableLine(problem) << "\n";
    std::cerr.flush();
}

// Reads the chain and applies the command line; the output folder is known to
// the plug-ins before any of them is made.
std::unique_ptr<Chain> prepare(const RunOptions& options, bool forCheck, RunSettings& settings,
                               OutputLines& lines, Problems& problems) {
    ChainSpec plan = readChainFile(options.chainFile, problems);
    if (!problems.empty()) return nullptr;
    applyOverrides(plan, options.overrides, problems);
    if (!problems.empty()) return nullptr;
    settings.events = options.events ? *options.events : plan.run.events.value_or(0);
    settings.skip = options.skip;
    settings.quiet = options.quiet || plan.run.quiet.value_or(false);
    if (options.seed) {
        plan.run.seed = options.seed;
        plan.run.seedWhere = "--seed";
    }
    std::vector<std::string> names;
    for (const InstanceSpec& instance : plan.instances) names.push_back(instance.name);
    lines.SetInstances(names, settings.quiet);
    const std::string output = options.output ? *options.output : plan.run.output.value_or(".");
    if (!forCheck) {
        // Made here, so that a folder that cannot be made is one clear error before anything runs.
        std::error_code ec;
        std::filesystem::create_directories(output, ec);
        if (ec) {
            problems.push_back("cannot create the output folder " + output + ": " + ec.message());
            return nullptr;
        }
    }
    PFManager::SetArgs(kOutputFolderKey, {output});
    // What a result file may record of its origin: the chain as written and the program.
    std::ifstream chainText(options.chainFile, std::ios::binary);
    std::ostringstream text;
    text << chainText.rdbuf();
    PFManager::SetArgs(kChainTextKey, {text.str()});
    PFManager::SetArgs(kProgramVersionKey, {"zephor " ZEPHOR_VERSION});
    auto chain = std::make_unique<Chain>(std::move(plan));
    chain->SetOutputLines(&lines);
    chain->build(forCheck, problems);
    if (problems.empty())
        for (const std::string& warning : chain->warnings())
            std::cerr << "zephor: warning: " << printableLine(warning) << "\n";
    return chain;
}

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
    std::ostringstream out;
    out << handle->library << "  (" << handle->path << ")\n" << wrapped(plugin->GetDescription(), "  ");
    if (dynamic_cast<EventSource*>(plugin) != nullptr)
        out << "  An event source: it drives the chain it is in.\n";

    auto& inputs = plugin->GetInputs();
    auto& outputs = plugin->GetOutputs();
    // The table beside the plug-in, when its file carries one: defaults, units and columns.
    using CatalogueFunction = const PluginCatalogue* (*)();
    const auto catalogueOf = reinterpret_cast<CatalogueFunction>(dlsym(handle->dl, kCatalogueFunction));
    const PluginCatalogue* catalogue = catalogueOf != nullptr ? catalogueOf() : nullptr;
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
    auto section = [&](const char* title, const std::vector<std::string>& names,
                       const std::vector<pf_type>& types, const std::vector<std::string>& descriptions) {
        out << "\n" << title << ":\n";
        if (names.empty()) {
            out << "  (none)\n";
            return;
        }
        std::size_t nameWidth = 4, typeWidth = 4;
        for (std::size_t i = 0; i < names.size(); ++i) {
            nameWidth = std::max(nameWidth, names[i].size());
            typeWidth = std::max(typeWidth, std::string(pfTypeName(types[i])).size());
        }
        const std::string head =
            "  " + padded("#", 4) + padded("name", nameWidth + 2) + padded("type", typeWidth + 2);
        out << head << "description\n";
        const std::string indent(head.size(), ' ');
        for (std::size_t i = 0; i < names.size(); ++i) {
            const std::string start = "  " + padded(std::to_string(i), 4) + padded(names[i], nameWidth + 2) +
                                      padded(pfTypeName(types[i]), typeWidth + 2);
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
            rows.push_back({c.column, c.type, c.per, c.unit[0] != '\0' ? c.unit : "-", c.use, c.meaning});
        }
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
}  // namespace

int runCommand(const RunOptions& options) {
    InterruptGuard interruptGuard;
    OutputLines lines;
    RunSettings settings;
    Problems problems;
    std::unique_ptr<Chain> chain = prepare(options, false, settings, lines, problems);
    if (!problems.empty()) {
        chain.reset();
        report(problems);
        return kExitConfiguration;
    }
    return chain->run(settings);
}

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
        if (entry.shadowed) {
            summary = "(hidden by the one found earlier) " + entry.path;
        } else {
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
                summary =
                    "(cannot load: " + (error.empty() ? std::string("newObject gave no object") : error) +
                    ")";
            }
        }
        constexpr std::size_t kSummaryLength = 70;  // one line per library; details come with its name
        if (summary.size() > kSummaryLength) summary = summary.substr(0, kSummaryLength - 3) + "...";
        std::cout << "  " << padded(entry.name, width + 2) << summary << "\n";
    }
    std::cout << "\n\"zephor plugins NAME\" describes one library, its inputs and outputs.\n";
    return kExitSuccess;
}

}  // namespace zephor_host
