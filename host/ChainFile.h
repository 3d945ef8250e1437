#pragma once

// A chain file: plug-in instances with their configuration, connections between
// them, argument vectors and run options, read from TOML:
//
//   [run]                      events = 100, output = "out", quiet = false, seed = 7
//   [conditions]               gas = "HeCO2", hv = 1000, press = 500, R6R7 = [1.9, 1.1]
//   [args]                     ONX_ARGS = ["zephor", "-geometry", "800x600"]
//   [display]                  mode = "offscreen", width = 800, height = 600, ...
//   [[instance]]               name = "reader", library = "EventTableReader"
//   inputs = { file = "hits.tsv" }     (or an [instance.inputs] table)
//   [[connection]]             from = "reader:event", to = "writer:event"

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace zephor_host {

// Problems found while reading, building or running a chain, one line each.
using Problems = std::vector<std::string>;

// A configuration value as written: a TOML value, or text from the command line.
struct ConfigValue {
    enum class Kind { Integer, Float, Boolean, String, Array, Other, CommandLine };
    Kind kind = Kind::Other;
    std::string text;                   // the value as text (numbers in full precision)
    std::vector<ConfigValue> elements;  // Array
    std::string shown() const;          // for messages: strings quoted, arrays bracketed
};

struct InputSetting {
    std::string input;
    ConfigValue value;
    std::string where;  // "file:line" or "--set"
};

struct InstanceSpec {
    std::string name;
    std::string library;
    std::vector<InputSetting> inputs;  // in the file's order
    std::string where;                 // "file:line" of its [[instance]]
    std::string nameWhere;             // ... of its name key
    std::string libraryWhere;          // ... of its library key
};

struct Endpoint {
    std::string instance;
    std::string port;
    std::string text;   // as written, "instance:port"
    std::string where;  // "file:line" of the from or to key
};

struct ConnectionSpec {
    Endpoint from;
    Endpoint to;
    std::string where;
};

struct DisplaySpec {
    std::string mode = "offscreen";
    int width = 800;
    int height = 600;
    bool pictures = true;
    bool inventor = false;
    bool pause = false;
    bool axes = true;                 // scales in mm in the pictures
    bool sectorNumbers = true;        // the sectors' numbers beside the chamber
    bool eventNumber = true;          // "Event N" in the corner
    std::string camera;               // "side", "end", "top"; empty: the default look
    std::optional<double> azimuth;    // degrees around the vertical: 0 side, 90 end
    std::optional<double> elevation;  // degrees above the horizontal: 90 top
    std::string where;
};

struct RunSpec {
    std::optional<long long> events;  // 0: all
    std::optional<std::string> output;
    std::optional<bool> quiet;
    std::optional<long long> seed;  // 0 to kLargestSeed
    std::string seedWhere;          // "file:line" or "--seed"
};

// The largest seed of a run: every "seed" input takes an int.
constexpr long long kLargestSeed = 2147483647;

// The chamber conditions a [conditions] table may set, in the order they are given to every
// instance that has inputs of these names: the divider first, since it reaches the drift-gas
// parameters only when gas, high voltage or pressure is set after it.
inline const std::vector<std::string>& conditionNames() {
    static const std::vector<std::string> names{"R6R7", "gas", "hv", "press"};
    return names;
}

// The value an instance that is given no chamber condition works with: the drift-gas model's
// defaults, which the simulation and both converters share (no default divider: the model's own
// drift fraction). Empty for none.
inline std::string conditionDefault(const std::string& name) {
    if (name == "hv") return "1000";
    if (name == "press") return "500";
    if (name == "gas") return "HeCO2";
    return "";
}

struct ChainSpec {
    std::string file;
    RunSpec run;
    std::map<std::string, std::vector<std::string>> args;
    std::optional<DisplaySpec> display;
    std::vector<InputSetting> conditions;  // in the order of conditionNames()
    std::vector<std::string> overrides;    // the --set options applied, as given
    std::vector<InstanceSpec> instances;
    std::vector<ConnectionSpec> connections;
};

// Reads a chain file; every problem goes to problems as "file:line: what".
ChainSpec readChainFile(const std::string& path, Problems& problems);

// Applies "instance.input=value" overrides: replaces the value set in the file,
// or adds the setting after the file's own. "conditions.NAME=value" sets a chamber condition
// (unless an instance is named "conditions"). A value in quotes is a TOML text, as in the file.
void applyOverrides(ChainSpec& chain, const std::vector<std::string>& overrides, Problems& problems);

}  // namespace zephor_host
