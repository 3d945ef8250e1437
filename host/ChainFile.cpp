/*
 * Turns a chain file written in TOML, and the --set options of the command line, into a ChainSpec.
 * readChainFile bounds the file's size and the depth of its keys before the TOML parser sees it,
 * refuses texts with NUL characters, then has a Reader walk the tables in file order and convert
 * their values through fromToml. Problems are collected in a list the caller passes in, with the
 * place they stand at, so that one pass can report several. applyOverrides changes a ChainSpec
 * already read, so it has to come after readChainFile. After a problem the ChainSpec may be
 * partial: callers must look at the list before using it.
 */
#include "ChainFile.h"

#include <toml++/toml.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <unordered_map>

#include "Messages.h"

namespace zephor_host {

namespace {

// The word that stands for the chain's conditions in front of the dot of a --set option. An
// instance of the same name takes precedence, see applyOverrides.
constexpr const char* kConditionsTable = "conditions";

// Gives "file:line", with the line where the key, value or table begins.
std::string place(const std::string& file, const toml::source_region& source) {
    return file + ":" + std::to_string(source.begin.line);
}

// A chain file is text, a few kilobytes as a rule and some megabytes for tens of thousands of
// instances; anything larger is not one (a data file or a device named by mistake), and is
// refused before it is read whole.
constexpr std::size_t kLargestChainFile = std::size_t{16} << 20;
// 64 KiB, held on the stack by readBounded. The size limit is tested after each block, so the text
// in memory exceeds it by at most one block.
constexpr std::size_t kReadBlock = 1 << 16;
// Every part of a dotted key or table header nests one table in the next, and the TOML parser
// descends once per level: keys of tens of thousands of parts overflow its stack. A chain file
// needs two ("instance.inputs").
constexpr std::size_t kMostKeyParts = 32;

// Decides what keeps a run of dotted parts going in overDeepKeyLine. It need not match TOML
// exactly: '+' cannot stand in a bare key, and taking it here merely leaves the count of dots as
// it is.
bool isBareKeyCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-' || c == '+';
}

// The line of the first dotted key or table header of more than kMostKeyParts parts, 0 when
// there is none. Dots inside strings and comments do not count, nor does the single dot of a
// number; a quoted part ("a"."b") continues the key.
std::size_t overDeepKeyLine(const std::string& text) {
    // A scan of the raw text without recursion, since it has to be done before the parser may
    // descend into the keys. Lines count from 1, which leaves 0 free to mean that nothing was
    // found.
    std::size_t line = 1;
    std::size_t dots = 0;  // in the run of dotted parts being read
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // A key cannot continue on the next line, so the count starts afresh. The branch for '#'
        // stops just before the newline, so that the line of a comment is counted here as well.
        if (c == '\n') {
            ++line;
            dots = 0;
        } else if (c == '#') {
            while (i + 1 < text.size() && text[i + 1] != '\n') ++i;
        } else if (c == '"' || c == '\'') {
            // Three equal quotes open a multi-line string. Near the end of the text compare looks
            // only at the characters left, so a quote in one of the last two places is never taken
            // for a triple one.
            const bool multiLine = text.compare(i, 3, std::string(3, c)) == 0;
            const std::size_t open = multiLine ? 3 : 1;
            std::size_t j = i + open;
            while (j < text.size()) {
                // Only strings in double quotes know escapes: stepping over two characters keeps
                // \" from ending the string. In single quotes a backslash stands for itself.
                if (c == '"' && text[j] == '\\') {
                    j += 2;
                    continue;
                }
                if (text.compare(j, open, std::string(open, c)) == 0) break;
                if (text[j] == '\n') {
                    if (!multiLine) break;  // the parser reports the unclosed string
                    ++line;
                }
                ++j;
            }
            // For a closed string this puts i on its last quote, and the loop's ++i moves past it.
            // The minimum is needed because an unclosed string, or a backslash as the last
            // character, takes j + open beyond the end. The count of dots is untouched, so a
            // quoted part continues the key.
            i = std::min(j + open, text.size()) - 1;
        } else if (c == '.') {
            // A key of n parts has n - 1 dots: 32 parts have 31 dots and pass, the 32nd dot means
            // a 33rd part and is refused.
            if (++dots >= kMostKeyParts) return line;
        } else if (!isBareKeyCharacter(c) && c != ' ' && c != '\t') {
            // Characters such as '=', '[' and ',' end a key. In a.b = 1.5 the key counts one dot,
            // '=' resets the count, and the number then counts one of its own. Blanks do not reset
            // it, because TOML allows a . b as a key.
            dots = 0;
        }
    }
    return 0;
}

// Reads a chain file into text, refusing what cannot be one. Empty with a problem otherwise.
bool readBounded(const std::string& path, std::string& text, Problems& problems) {
    std::error_code ec;
    // Asked first because some platforms open a folder as a stream and fail only when it is read.
    // With the error code nothing is thrown: a path that cannot be examined counts as no folder,
    // and opening it below reports the failure.
    if (std::filesystem::is_directory(path, ec)) {
        problems.push_back(path + ": is a folder, not a chain file");
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        problems.push_back(path + ": cannot read the chain file");
        return false;
    }
    char block[kReadBlock];
    // The last read usually comes up short and fails, yet gcount tells how much it delivered. A
    // file of 70000 bytes gives 65536, then 4464 with a failed read, then 0, which ends the loop.
    // Without the test of gcount the end of the file would be lost.
    while (in.read(block, sizeof block) || in.gcount() > 0) {
        text.append(block, static_cast<std::size_t>(in.gcount()));
        // Tested while reading rather than by asking for the file's size, so that an endless
        // device is stopped too. Exactly 16 MiB, 256 full blocks, still passes.
        if (text.size() > kLargestChainFile) {
            problems.push_back(path + ": longer than " + std::to_string(kLargestChainFile >> 20) +
                               " MiB; a chain file is a few kilobytes of text");
            return false;
        }
    }
    // Reaching the end sets only the end and fail bits; the bad bit means that reading itself
    // broke off, and the text gathered so far must not pass for the whole file.
    if (in.bad()) {
        problems.push_back(path + ": cannot read the chain file");
        return false;
    }
    return true;
}

// The NUL character ends every C string, so a name, file name or setting holding one would reach
// its user cut short. Every text of the file is looked at (the nesting is bounded by the parser
// and by keysAreShallow).
void refuseNulTexts(const toml::node& node, const std::string& file, Problems& problems) {
    // Numbers, booleans and dates match none of the three branches and are passed over. The walk
    // goes on after a find, so every such text gets its own problem.
    if (const auto* text = node.as_string()) {
        if (text->get().find('\0') != std::string::npos)
            problems.push_back(place(file, node.source()) +
                               ": a text holds a NUL character (\\u0000), which no name, file name or "
                               "setting can hold");
    } else if (const auto* array = node.as_array()) {
        for (const toml::node& element : *array) refuseNulTexts(element, file, problems);
    } else if (const auto* table = node.as_table()) {
        // Keys are checked as well as values, because names of inputs come from keys. The table is
        // walked in the parser's sorted order, so these problems need not come in the order of
        // their lines.
        for (auto&& [key, value] : *table) {
            if (key.str().find('\0') != std::string::npos)
                problems.push_back(place(file, key.source()) +
                                   ": a key holds a NUL character (\\u0000), which no name can hold");
            refuseNulTexts(value, file, problems);
        }
    }
}

// where is the file's name (the line is added) or the --set option.
bool keysAreShallow(const std::string& text, const std::string& where, bool inFile, Problems& problems) {
    // Has to be called before each toml::parse of text from outside, since the parser's stack is
    // what it protects. An option has no line to name, hence inFile.
    const std::size_t line = overDeepKeyLine(text);
    if (line == 0) return true;
    problems.push_back(where + (inFile ? ":" + std::to_string(line) : std::string()) +
                       ": a dotted key or table header of more than " + std::to_string(kMostKeyParts) +
                       " parts; a chain file nests tables two deep");
    return false;
}

// Keeps a value as its kind and a text, and leaves the conversion to an input's type for later. An
// array holds its values in elements, nested arrays included, and its own text stays empty. A
// table, date or time gets only a description, which lets shown() name it in a message.
ConfigValue fromToml(const toml::node& node) {
    ConfigValue value;
    if (auto integer = node.as_integer()) {
        value.kind = ConfigValue::Kind::Integer;
        value.text = std::to_string(integer->get());
    } else if (auto real = node.as_floating_point()) {
        value.kind = ConfigValue::Kind::Float;
        // The shortest form of a double needs at most 24 characters, so to_chars cannot run out of
        // room and its error code is not looked at. 0.1 gives "0.1", and 2.0 gives "2" while the
        // kind stays Float.
        char digits[64];
        auto result = std::to_chars(digits, digits + sizeof digits, real->get());  // shortest exact form
        value.text.assign(digits, result.ptr);
    } else if (auto boolean = node.as_boolean()) {
        value.kind = ConfigValue::Kind::Boolean;
        value.text = boolean->get() ? "true" : "false";
    } else if (auto text = node.as_string()) {
        value.kind = ConfigValue::Kind::String;
        value.text = text->get();
    } else if (auto array = node.as_array()) {
        value.kind = ConfigValue::Kind::Array;
        for (const toml::node& element : *array) value.elements.push_back(fromToml(element));
    } else {
        value.kind = ConfigValue::Kind::Other;
        value.text = node.is_table() ? "a table" : "a date or time";
    }
    return value;
}

// Keys of a table in the order they stand in the file (toml++ keeps them sorted).
std::vector<std::pair<const toml::key*, const toml::node*>> inFileOrder(const toml::table& table) {
    // The pointers lead into the table, which must therefore outlive the returned list.
    std::vector<std::pair<const toml::key*, const toml::node*>> entries;
    for (auto&& [key, node] : table) entries.emplace_back(&key, &node);
    // The column decides between keys on one line, as in inputs = { b = 1, a = 2 }, where b has to
    // come before a.
    std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
        const auto& pa = a.first->source().begin;
        const auto& pb = b.first->source().begin;
        return pa.line != pb.line ? pa.line < pb.line : pa.column < pb.column;
    });
    return entries;
}

// Puts conditions in the order of conditionNames(), whatever order the file or the --set options
// gave them in. An unknown name would rank after the known ones, but both callers refuse those
// beforehand.
void sortConditions(std::vector<InputSetting>& conditions) {
    const std::vector<std::string>& names = conditionNames();
    auto rank = [&](const InputSetting& c) {
        return std::find(names.begin(), names.end(), c.input) - names.begin();
    };
    std::stable_sort(conditions.begin(), conditions.end(),
                     [&](const InputSetting& a, const InputSetting& b) { return rank(a) < rank(b); });
}

// Fills a ChainSpec from the parsed tables. A wrong entry is reported and left out while reading
// goes on, so a user sees the problems of a file together. It keeps references to the file name
// and the problem list, which must outlive it, and remembers the instance names taken, so each
// file needs a Reader of its own.
class Reader {
public:
    Reader(const std::string& file, Problems& problems) : file(file), problems(problems) {}

    void read(const toml::table& root, ChainSpec& chain) {
        // TOML forbids defining a key twice, so each branch below runs at most once for a file.
        for (auto [key, node] : inFileOrder(root)) {
            const std::string name(key->str());
            if (name == "run") {
                readRun(*key, *node, chain.run);
            } else if (name == "args") {
                readArgs(*key, *node, chain.args);
            } else if (name == "display") {
                readDisplay(*key, *node, chain);
            } else if (name == "conditions") {
                readConditions(*key, *node, chain.conditions);
            } else if (name == "instance") {
                // The parser gathers the [[instance]] tables in one array, wherever they stand
                // among the other tables, so they are read here in one go. Connections may
                // therefore be written before the instances they name.
                forEachTable(*key, *node, "[[instance]]",
                             [&](const toml::table& t) { readInstance(t, chain); });
            } else if (name == "connection") {
                forEachTable(*key, *node, "[[connection]]",
                             [&](const toml::table& t) { readConnection(t, chain); });
            } else {
                problem(*key,
                        "unknown table " + quote(name) +
                            "; a chain file holds run, args, display, conditions, instance and connection");
            }
        }
    }

private:
    // Names the key's line, which is where the entry begins even when its value spans several
    // lines.
    void problem(const toml::key& key, const std::string& what) {
        problems.push_back(place(file, key.source()) + ": " + what);
    }
    void problem(const toml::node& node, const std::string& what) {
        problems.push_back(place(file, node.source()) + ": " + what);
    }

    template <class Each>
    void forEachTable(const toml::key& key, const toml::node& node, const char* form, Each each) {
        // The test covers each element, which is why as_table() in the loop below cannot give
        // null. An array of inline tables, instance = [{ ... }], passes as well.
        const toml::array* array = node.as_array();
        if (array == nullptr || !array->is_array_of_tables()) {
            problem(key, quote(std::string(key.str())) + " must be an array of tables, written " + form);
            return;
        }
        for (const toml::node& element : *array) each(*element.as_table());
    }

    const toml::table* tableOf(const toml::key& key, const toml::node& node, const char* form) {
        // Null tells the caller that the problem has been reported already and that it has only to
        // return. The inline form, run = { ... }, is a table too and is accepted.
        const toml::table* table = node.as_table();
        if (table == nullptr)
            problem(key, quote(std::string(key.str())) + " must be a table, written " + form);
        return table;
    }

    void readRun(const toml::key& key, const toml::node& node, RunSpec& run) {
        const toml::table* table = tableOf(key, node, "[run]");
        if (table == nullptr) return;
        for (auto [k, value] : inFileOrder(*table)) {
            const std::string name(k->str());
            // Put together before the value is checked, so that the messages below can quote the
            // entry as it was understood.
            const std::string setting = "[run] " + name + " = " + fromToml(*value).shown();
            if (name == "events") {
                // as_integer is strict: 100 is taken, 100.0 and "100" are refused. A refused
                // option leaves the field of run as it was.
                auto integer = value->as_integer();
                if (integer == nullptr || integer->get() < 0)
                    problem(*k, setting + ": expected a whole number of events >= 0 (0: all)");
                else
                    run.events = integer->get();
            } else if (name == "output") {
                if (value->as_string() == nullptr || value->as_string()->get().empty())
                    problem(*k, setting + ": expected the name of the output folder, in quotes");
                else
                    run.output = value->as_string()->get();
            } else if (name == "quiet") {
                if (value->as_boolean() == nullptr)
                    problem(*k, setting + ": expected true or false");
                else
                    run.quiet = value->as_boolean()->get();
            } else if (name == "seed") {
                // seedWhere is set together with an accepted seed only, so the place and the value
                // always belong together.
                auto integer = value->as_integer();
                if (integer == nullptr || integer->get() < 0 || integer->get() > kLargestSeed)
                    problem(*k,
                            setting + ": expected a whole number from 0 to " + std::to_string(kLargestSeed));
                else
                    run.seed = integer->get(), run.seedWhere = place(file, k->source());
            } else {
                problem(*k,
                        "unknown run option " + quote(name) + "; run options: events, output, quiet, seed");
            }
        }
    }

    void readArgs(const toml::key& key, const toml::node& node,
                  std::map<std::string, std::vector<std::string>>& args) {
        const toml::table* table = tableOf(key, node, "[args]");
        if (table == nullptr) return;
        for (auto [k, value] : inFileOrder(*table)) {
            const toml::array* array = value->as_array();
            std::vector<std::string> words;
            // The list is taken whole or not at all: one element that is not a text refuses the
            // entry, and words gathered before it are dropped. An empty array is valid and stores
            // an empty list.
            bool ok = array != nullptr;
            if (ok) {
                for (const toml::node& element : *array) {
                    if (element.as_string() == nullptr) {
                        ok = false;
                        break;
                    }
                    words.push_back(element.as_string()->get());
                }
            }
            if (!ok) {
                problem(*k,
                        "[args] " + std::string(k->str()) + " = " + fromToml(*value).shown() +
                            ": expected an array of texts, e.g. [\"zephor\", \"-geometry\", \"800x600\"]");
                continue;
            }
            args[std::string(k->str())] = words;
        }
    }

    void readConditions(const toml::key& key, const toml::node& node, std::vector<InputSetting>& conditions) {
        const toml::table* table = tableOf(key, node, "[conditions]");
        if (table == nullptr) return;
        const std::vector<std::string>& names = conditionNames();
        for (auto [k, value] : inFileOrder(*table)) {
            const std::string name(k->str());
            // Only the name is checked here. The value is stored with its kind and place, whatever
            // its type.
            if (std::find(names.begin(), names.end(), name) == names.end()) {
                problem(*k, "unknown condition " + quote(name) + "; conditions: " + joinNames(names));
                continue;
            }
            conditions.push_back(InputSetting{name, fromToml(*value), place(file, k->source())});
        }
        sortConditions(conditions);
    }

    void readDisplay(const toml::key& key, const toml::node& node, ChainSpec& chain) {
        const toml::table* table = tableOf(key, node, "[display]");
        if (table == nullptr) return;
        // Starts from the defaults of DisplaySpec, so an option that is absent or refused keeps
        // its default.
        DisplaySpec display;
        display.where = place(file, key.source());
        for (auto [k, value] : inFileOrder(*table)) {
            const std::string name(k->str());
            const std::string setting = "[display] " + name + " = " + fromToml(*value).shown();
            if (name == "mode") {
                auto text = value->as_string();
                if (text == nullptr || (text->get() != "offscreen" && text->get() != "window"))
                    problem(*k, setting +
                                    ": expected \"offscreen\" (pictures in the output folder) or \"window\"");
                else
                    display.mode = text->get();
            } else if (name == "width" || name == "height") {
                constexpr long long kLargestSide = 16384;  // pixels; larger sides are typing mistakes
                auto integer = value->as_integer();
                // The bounds also ensure that the cast to int below loses nothing.
                if (integer == nullptr || integer->get() < 1 || integer->get() > kLargestSide)
                    problem(*k, setting + ": expected a whole number of pixels from 1 to " +
                                    std::to_string(kLargestSide));
                else
                    (name == "width" ? display.width : display.height) = static_cast<int>(integer->get());
            } else if (name == "pictures" || name == "inventor" || name == "pause") {
                if (value->as_boolean() == nullptr)
                    problem(*k, setting + ": expected true or false");
                else
                    (name == "pictures"   ? display.pictures
                     : name == "inventor" ? display.inventor
                                          : display.pause) = value->as_boolean()->get();
            } else if (name == "camera") {
                auto text = value->as_string();
                if (text == nullptr ||
                    (text->get() != "side" && text->get() != "end" && text->get() != "top"))
                    problem(*k, setting + ": expected \"side\", \"end\" (along the beam axis) or \"top\"");
                else
                    display.camera = text->get();
            } else if (name == "azimuth" || name == "elevation") {
                constexpr double kWidestAngle = 360.0;  // degrees; beyond it a typing mistake
                // value<double> converts integers, so 45 and 45.0 both work, while is_number()
                // keeps out every other type. Both limits belong to the range: -360 and 360 pass.
                auto number = value->value<double>();
                if (!value->is_number() || !number || std::fabs(*number) > kWidestAngle)
                    problem(*k, setting + ": expected an angle in degrees from -360 to 360");
                else
                    (name == "azimuth" ? display.azimuth : display.elevation) = *number;
            } else {
                problem(*k, "unknown display option " + quote(name) +
                                "; display options: mode, width, height, pictures, inventor, pause, camera, "
                                "azimuth, elevation");
            }
        }
        // Set even when the table is empty or an option was refused: the presence of [display] is
        // what gives the chain a display.
        chain.display = display;
    }

    void readInstance(const toml::table& table, ChainSpec& chain) {
        InstanceSpec instance;
        instance.where = place(file, table.source());
        // Set only after a text that is not empty was accepted, so below they tell which of the
        // two required keys is still to be asked for.
        bool named = false, hasLibrary = false;
        for (auto [k, value] : inFileOrder(table)) {
            const std::string name(k->str());
            if (name == "name" || name == "library") {
                auto text = value->as_string();
                // Leaves at once, dropping the instance: going on would add a second message, that
                // the key is needed, for the same mistake.
                if (text == nullptr || text->get().empty()) {
                    problem(*k, "instance " + name + " = " + fromToml(*value).shown() +
                                    ": expected a name in quotes");
                    return;
                }
                (name == "name" ? instance.name : instance.library) = text->get();
                (name == "name" ? named : hasLibrary) = true;
                (name == "name" ? instance.nameWhere : instance.libraryWhere) = place(file, k->source());
            } else if (name == "inputs") {
                // Both ways of writing inputs, the inline table and [instance.inputs], arrive here
                // as the same kind of node.
                const toml::table* inputs = value->as_table();
                if (inputs == nullptr) {
                    problem(*k,
                            "instance inputs must be a table: inputs = { name = value, ... } or "
                            "[instance.inputs]");
                    return;
                }
                // The file's order is kept in instance.inputs. Whether the plug-in has such an
                // input is not checked here.
                for (auto [inputKey, inputValue] : inFileOrder(*inputs))
                    instance.inputs.push_back(InputSetting{std::string(inputKey->str()),
                                                           fromToml(*inputValue),
                                                           place(file, inputKey->source())});
            } else {
                // Does not return, unlike the cases above: the instance is still read to its end
                // and kept, so its other problems show as well.
                problem(*k,
                        "unknown instance key " + quote(name) + "; an instance has name, library and inputs");
            }
        }
        // The message asks for just what is absent: with only a library it ends in needs name =
        // "...", with neither key the two are joined by "and".
        if (!named || !hasLibrary) {
            problems.push_back(instance.where + ": instance" + (named ? " " + quote(instance.name) : "") +
                               " needs " + (named ? "" : "name = \"...\"") +
                               (!named && !hasLibrary ? " and " : "") +
                               (hasLibrary ? "" : "library = \"...\""));
            return;
        }
        // Other syntax relies on this set of characters: a connection's end is split at its first
        // ':' and a --set option at its first '.' and '='. A name holding one of these could not
        // be addressed.
        if (instance.name.find_first_not_of(
                "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_-") != std::string::npos) {
            problems.push_back(instance.nameWhere + ": instance name " + quote(instance.name) +
                               " may hold only letters, digits, '_' and '-'");
            return;
        }
        // emplace leaves an existing entry alone, so taken.first leads to the first instance of
        // that name, and a third one cites the first as well. As this comes after the other
        // checks, a refused instance does not take up its name.
        const auto taken = instanceWhere.emplace(instance.name, instance.where);
        if (!taken.second) {
            problems.push_back(instance.nameWhere + ": instance name " + quote(instance.name) +
                               " is taken already, by the instance at " + taken.first->second);
            return;
        }
        chain.instances.push_back(std::move(instance));
    }

    bool endpoint(const toml::key& key, const toml::node& node, const char* side, Endpoint& end) {
        auto text = node.as_string();
        const std::string written = text != nullptr ? text->get() : std::string();
        // The first colon splits the text: "gen:out" has it at 3 and gives "gen" and "out", while
        // "a:b:c" gives "a" and "b:c". A text without a colon, or with nothing on one side of it,
        // is refused. When the node is no text, written stays empty and end is not touched.
        const std::size_t colon = written.find(':');
        if (text == nullptr || colon == std::string::npos || colon == 0 || colon + 1 == written.size()) {
            problem(key, std::string("connection ") + side + " = " + fromToml(node).shown() +
                             ": expected \"instance:" + (std::string(side) == "from" ? "output" : "input") +
                             "\"");
            return false;
        }
        end =
            Endpoint{written.substr(0, colon), written.substr(colon + 1), written, place(file, key.source())};
        return true;
    }

    void readConnection(const toml::table& table, ChainSpec& chain) {
        ConnectionSpec connection;
        connection.where = place(file, table.source());
        bool hasFrom = false, hasTo = false;
        // A connection is added whole or not at all, so any wrong key or end leaves at once. That
        // the instances named exist is not checked here, since a Reader may meet connections
        // first.
        for (auto [k, value] : inFileOrder(table)) {
            const std::string name(k->str());
            if (name == "from") {
                if (!endpoint(*k, *value, "from", connection.from)) return;
                hasFrom = true;
            } else if (name == "to") {
                if (!endpoint(*k, *value, "to", connection.to)) return;
                hasTo = true;
            } else {
                problem(*k, "unknown connection key " + quote(name) + "; a connection has from and to");
                return;
            }
        }
        if (!hasFrom || !hasTo) {
            problems.push_back(connection.where + ": connection needs " +
                               std::string(hasFrom ? "" : "from = \"instance:output\"") +
                               (!hasFrom && !hasTo ? " and " : "") +
                               (hasTo ? "" : "to = \"instance:input\""));
            return;
        }
        chain.connections.push_back(connection);
    }

    const std::string& file;
    Problems& problems;
    std::unordered_map<std::string, std::string> instanceWhere;  // by name, "file:line" of the instance
};

}  // namespace

std::string ConfigValue::shown() const {
    // Made for messages. Texts are passed through quote so that they stand out from numbers, and
    // an array is shown element by element, in a form close to the file's own: [1, 2].
    switch (kind) {
        case Kind::String:
        case Kind::CommandLine: return quote(text);
        case Kind::Array: {
            std::string list = "[";
            for (std::size_t i = 0; i < elements.size(); ++i)
                list += (i > 0 ? ", " : "") + elements[i].shown();
            return list + "]";
        }
        // Integers, floats and booleans hold their written form already; for the kind Other the
        // text is the description set by fromToml.
        default: return text;
    }
}

ChainSpec readChainFile(const std::string& path, Problems& problems) {
    ChainSpec chain;
    chain.file = path;
    std::string text;
    // The order matters: the depth can be judged only once the text is read, and the parser must
    // not run before both tests have passed. After a failure the returned chain holds nothing but
    // the file name.
    if (!readBounded(path, text, problems) || !keysAreShallow(text, path, true, problems)) return chain;
    try {
        const toml::table root = toml::parse(text, path);
        // The list may hold problems from earlier steps, so only its growth tells whether
        // refuseNulTexts found something. If it did, no table is read.
        const std::size_t before = problems.size();
        refuseNulTexts(root, path, problems);
        if (problems.size() == before) Reader(path, problems).read(root, chain);
    } catch (const toml::parse_error& error) {
        // The parser gives up at its first syntax error, so a file yields at most one such
        // message, and no table has been read by then.
        problems.push_back(path + ":" + std::to_string(error.source().begin.line) + ":" +
                           std::to_string(error.source().begin.column) + ": " +
                           std::string(error.description()));
    }
    return chain;
}

void applyOverrides(ChainSpec& chain, const std::vector<std::string>& overrides, Problems& problems) {
    // Options are applied in the order given, so the last one for an input wins. A refused option
    // is reported and skipped, and the rest still apply.
    for (const std::string& text : overrides) {
        // The first '=' and the first '.' are the separators: gen.mean=1.5 has the dot at 3 and
        // '=' at 8, which gives "gen", "mean" and "1.5". In gen=1.5 the dot comes after '=' and
        // belongs to the value, so the option is refused. The value itself may hold further dots
        // and equal signs.
        const std::size_t equals = text.find('=');
        const std::size_t dot = text.find('.');
        if (equals == std::string::npos || dot == std::string::npos || dot > equals || dot == 0 ||
            dot + 1 == equals) {
            problems.push_back("--set " + quote(text) + ": expected instance.input=value");
            continue;
        }
        const std::string instanceName = text.substr(0, dot);
        const std::string input = text.substr(dot + 1, equals - dot - 1);
        auto instance = std::find_if(chain.instances.begin(), chain.instances.end(),
                                     [&](const InstanceSpec& i) { return i.name == instanceName; });
        // Conditions are meant only when no instance bears that name, so an instance called
        // "conditions" stays reachable.
        const bool condition = instance == chain.instances.end() && instanceName == kConditionsTable;
        if (condition) {
            const std::vector<std::string>& names = conditionNames();
            if (std::find(names.begin(), names.end(), input) == names.end()) {
                problems.push_back("--set " + quote(text) + ": unknown condition " + quote(input) +
                                   "; conditions: " + joinNames(names));
                continue;
            }
        } else if (instance == chain.instances.end()) {
            problems.push_back("--set " + quote(text) + ": no instance " + quote(instanceName) +
                               "; instances: " + joinNamesOf(chain.instances));
            continue;
        }
        ConfigValue value;
        // Marks a text whose type the command line does not tell: gen.mean=5 is kept as the text
        // "5", not as an integer.
        value.kind = ConfigValue::Kind::CommandLine;
        value.text = text.substr(equals + 1);
        // An array may be written as in a chain file, [1, 2] or ["a b", "c"], and a text in quotes
        // as well ("name" or 'name'); anything else goes to the plug-in's text converter as it stands.
        const std::size_t first = value.text.find_first_not_of(" \t");
        // An option with nothing after '=', or only blanks, finds no first character and keeps its
        // text as it stands.
        if (first != std::string::npos &&
            (value.text[first] == '[' || value.text[first] == '"' || value.text[first] == '\'')) {
            try {
                const std::string assignment = "value = " + value.text;
                // The text is about to be parsed as TOML, so the same limit of depth applies as
                // for a file. The continue belongs to the loop over the options: this one is
                // dropped, not passed on as plain text.
                if (!keysAreShallow(assignment, "--set " + quote(text), false, problems)) continue;
                const toml::table parsed = toml::parse(assignment);
                // The kind changes along with the text: "5" in quotes becomes a String holding 5,
                // and [1, 2] an Array of two Integers.
                if (const toml::node* node = parsed.get("value");
                    node != nullptr && (node->is_array() || node->is_string()))
                    value = fromToml(*node);
            } catch (const toml::parse_error&) {
                // Not TOML: the text converter will say what it expected.
            }
        }
        // Reached only by options that take effect, so the list holds these alone, as they were
        // typed and in their order.
        chain.overrides.push_back(text);
        if (condition) {
            auto known = std::find_if(chain.conditions.begin(), chain.conditions.end(),
                                      [&](const InputSetting& c) { return c.input == input; });
            // The place becomes "--set", so that a later message about the value points to the
            // option and not to a line of the file. A condition the file did not give is appended,
            // hence the sort that follows.
            if (known != chain.conditions.end())
                *known = InputSetting{input, value, "--set"};
            else
                chain.conditions.push_back(InputSetting{input, value, "--set"});
            sortConditions(chain.conditions);
            continue;
        }
        auto setting = std::find_if(instance->inputs.begin(), instance->inputs.end(),
                                    [&](const InputSetting& s) { return s.input == input; });
        // Changed in place, the input keeps its position among the instance's inputs; one that the
        // file does not set goes to the end.
        if (setting != instance->inputs.end()) {
            setting->value = value;
            setting->where = "--set";
        } else {
            instance->inputs.push_back(InputSetting{input, value, "--set"});
        }
    }
}

}  // namespace zephor_host
