/*
 * Turns a parsed chain description into connected plug-in instances, checks it, and runs it event
 * by event. build creates, configures and connects the instances and gathers problems in a list
 * instead of stopping at the first; run then starts the instances, asks the one source for events
 * until a limit, failure, signal or closed window, and stops them. Plug-in calls that may throw go
 * through guarded, which makes messages of exceptions. The instances vector is the shared state:
 * source points into it, and links and instanceIndex hold positions in it. PFManager's named
 * arguments carry run-wide facts to the plug-ins.
 */
#include "Chain.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <iostream>
#include <new>
#include <set>
#include <sstream>

#include "FlowEvent.h"
#include "Messages.h"
#include "PendingFile.h"
#include "Printable.h"
#include "Progress.h"
#include "ShardMerge.h"

namespace zephor_host {

namespace {
constexpr const char* kDisplayPluginLibrary = "ZephorPlotter";
// The input that the run's seed goes to when an instance does not set it itself.
constexpr const char* kSeedInput = "seed";
// Where a setting from the command line was made (see applyOverrides).
constexpr const char* kCommandLineWhere = "--set";
// InterruptGuard saves the previous handler of each signal at the same position, so its array must
// have room for as many entries as this one.
constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP};
// A loop is named by at most this many of its connections.
constexpr std::size_t kConnectionsShown = 8;

// Zero means no signal yet. This is the one type the standard lets a handler write and the
// interrupted code read; run polls it between events and InterruptGuard resets it.
volatile std::sig_atomic_t endingSignal = 0;

// The first signal asks the run to end after the current event. A second one ends the
// program at once; only async-signal-safe calls follow.
void onEndingSignal(int signal) {
    if (endingSignal == 0) {
        endingSignal = signal;
        return;
    }
    RemoveUnfinishedFiles();
    static const char message[] =
        "zephor: a second signal: stopped at once; files not yet complete were removed\n";
    // The length leaves out the terminating NUL. A failed write is of no consequence, since the
    // process ends on the next call; _exit skips destructors and exit handlers, which could wait
    // on a lock the interrupted code holds.
    const ssize_t written = ::write(STDERR_FILENO, message, sizeof message - 1);
    static_cast<void>(written);
    ::_exit(kExitAbandoned);
}

const char* signalName(int signal) {
    switch (signal) {
        case SIGINT: return "SIGINT";
        case SIGTERM: return "SIGTERM";
        case SIGHUP: return "SIGHUP";
        default: return "a signal";
    }
}

std::string described(const std::string& name, const pluginHandle* handle) {
    return "instance " + quote(name) + " (" + handle->library + ")";
}

// What a value of the type looks like in a chain file, for messages.
std::string expectation(pf_type type) {
    switch (type) {
        case PF_SHORT: return "short (a whole number from -32768 to 32767)";
        case PF_INT: return "int (a whole number)";
        case PF_FLOAT: return "float (a number)";
        case PF_DOUBLE: return "double (a number)";
        case PF_CSTRING:
        case PF_STRING: return std::string(pfTypeName(type)) + " (text in quotes)";
        case PF_VSHORT:
        case PF_VULONG:
        case PF_VFLOAT:
        case PF_VDOUBLE: return std::string(pfTypeName(type)) + " (an array of numbers, e.g. [1, 2])";
        case PF_VSTRING: return "vector<string> (an array of texts, e.g. [\"a\", \"b\"])";
        default: return pfTypeName(type);
    }
}

// A whole number is accepted wherever a fraction is, so a chain file may say 3 for 3.0; the
// reverse is refused in convertSetting.
bool isNumber(const ConfigValue& value) {
    return value.kind == ConfigValue::Kind::Integer || value.kind == ConfigValue::Kind::Float;
}

template <class Work>
bool guarded(const std::string& what, std::string& error, Work work) {
    // The text in error starts with what was being done: a std::runtime_error("x") out of Init
    // gives "Init threw: x". On success error keeps whatever it held, so callers go by the result.
    // bad_alloc is caught first because it derives from std::exception and would otherwise land in
    // the general branch.
    try {
        work();
        return true;
    } catch (const std::bad_alloc&) {
        error = what + " ran out of memory";
    } catch (const std::exception& e) {
        error = what + " threw: " + e.what();
    } catch (...) {
        error = what + " threw an exception";
    }
    return false;
}

// The NUL character ends every C string: a file name or text holding one would reach the
// plug-in cut short, so it is refused.
bool holdsNul(const ConfigValue& value) {
    // Arrays are searched element by element, nested ones included, since a NUL in one text of a
    // list would cut that text just as well.
    if (value.text.find('\0') != std::string::npos) return true;
    return std::any_of(value.elements.begin(), value.elements.end(), holdsNul);
}

// Files compare by what they are on disk when they exist (a link or a second path to the same
// file is the same file), else by their path made absolute and free of "." and "..".
struct FileIdentity {
    bool onDisk = false;
    dev_t device = 0;
    ino_t inode = 0;
    std::string path;
    bool operator<(const FileIdentity& other) const {
        // Files known only by path sort before files on disk, so the two kinds cannot compare
        // equal. On-disk files compare by device and inode alone; two hard links to one file
        // therefore give the same key. The order must stay strict and consistent, as a std::map in
        // refuseFileClashes is built on it.
        if (onDisk != other.onDisk) return onDisk < other.onDisk;
        if (onDisk) return device != other.device ? device < other.device : inode < other.inode;
        return path < other.path;
    }
};

// False for what is not a file to compare: standard output, devices, pipes, folders.
bool identify(const std::string& path, FileIdentity& identity) {
    if (path.empty() || path == "-") return false;
    struct stat status {};
    // stat follows symbolic links, so a link gets the identity of its target. When it fails,
    // usually because an output does not exist yet, the path decides instead.
    if (::stat(path.c_str(), &status) == 0) {
        if (!S_ISREG(status.st_mode)) return false;
        identity.onDisk = true;
        identity.device = status.st_dev;
        identity.inode = status.st_ino;
        return true;
    }
    std::error_code ec;
    // weakly_canonical resolves links in the part of the path that exists and tidies the rest, so
    // "out/../a.txt" and "a.txt" become one path when out is a plain folder. If that fails, the
    // purely textual form is used.
    identity.path = std::filesystem::weakly_canonical(std::filesystem::absolute(path, ec), ec).string();
    if (ec) identity.path = std::filesystem::absolute(path, ec).lexically_normal().string();
    return true;
}
}  // namespace

bool convertSetting(const PFBase& plugin, pf_type type, const ConfigValue& value, TextValue& converted,
                    std::string& error) {
    using Kind = ConfigValue::Kind;
    if (holdsNul(value)) {
        error = "the value holds a NUL character (\\u0000), which no text or file name can hold";
        return false;
    }
    // A command-line value carries no type of its own, only the typed text, so the plug-in's
    // parser alone decides whether it fits. Values from the chain file must first match in kind
    // below: the text "5" is refused for an int.
    if (value.kind == Kind::CommandLine) return plugin.FromText(type, value.text, converted, error);
    auto mismatch = [&] {
        error = "expected " + expectation(type) + ", but got " + value.shown();
        return false;
    };
    switch (type) {
        case PF_SHORT:
        case PF_INT:
            if (value.kind != Kind::Integer) return mismatch();
            return plugin.FromText(type, value.text, converted, error);
        case PF_FLOAT:
        case PF_DOUBLE:
            if (!isNumber(value)) return mismatch();
            return plugin.FromText(type, value.text, converted, error);
        case PF_CSTRING:
        case PF_STRING:
            if (value.kind != Kind::String) return mismatch();
            return plugin.FromText(type, value.text, converted, error);
        case PF_VSHORT:
        case PF_VULONG:
        case PF_VFLOAT:
        case PF_VDOUBLE: {
            if (value.kind != Kind::Array) return mismatch();
            // The parser takes a list as words, so [1, 2] is handed on as "1 2 ". Whole numbers
            // are accepted in float lists, while short and unsigned long lists take nothing else;
            // one wrong element refuses the whole array.
            std::string words;
            for (const ConfigValue& element : value.elements) {
                const bool whole = element.kind == Kind::Integer;
                if (!(type == PF_VFLOAT || type == PF_VDOUBLE ? isNumber(element) : whole)) return mismatch();
                words += element.text + " ";
            }
            return plugin.FromText(type, words, converted, error);
        }
        case PF_VSTRING:
            if (value.kind != Kind::Array) return mismatch();
            // Texts may contain blanks, which the word form used for numbers could not keep apart,
            // so they are copied one by one. A mismatch halfway leaves converted partly filled; it
            // counts only when the result is true.
            converted.type = PF_VSTRING;
            converted.strings.clear();
            for (const ConfigValue& element : value.elements) {
                if (element.kind != Kind::String) return mismatch();
                converted.strings.push_back(element.text);
            }
            return true;
        default:
            error =
                "takes " + std::string(pfTypeName(type)) + ", which comes through a connection, not a value";
            return false;
    }
}

Chain::Chain(ChainSpec chainSpec) : plan(std::move(chainSpec)) {}

Chain::~Chain() {
    // Later instances go first, each through the destroy function of the library that created it.
    // An exception from one is dropped so that the rest are still deleted and none leaves the
    // destructor.
    for (auto it = instances.rbegin(); it != instances.rend(); ++it) {
        std::string ignored;
        guarded("deleting", ignored, [&] { it->handle->destroy(it->object); });
    }
    instances.clear();
    display.reset();  // after the plug-ins that drew into it, before the libraries close
}

// Reads the plan and not the instances, because build needs the answer before any instance exists.
// An instance of the plotter library opens a display even when the chain file has no display
// settings.
bool Chain::showsEvents() const {
    if (plan.display) return true;
    return std::any_of(plan.instances.begin(), plan.instances.end(),
                       [](const InstanceSpec& i) { return libraryName(i.library) == kDisplayPluginLibrary; });
}

void Chain::openDisplay(bool forCheck, Problems& problems) {
    const DisplaySpec settings = plan.display ? *plan.display : DisplaySpec();
    DisplayOptions options;
    options.mode = settings.mode;
    options.width = settings.width;
    options.height = settings.height;
    options.writePictures = settings.pictures;
    options.writeInventor = settings.inventor;
    options.pauseBetweenEvents = settings.pause;
    options.drawAxes = settings.axes;
    options.drawSectorNumbers = settings.sectorNumbers;
    options.drawEventNumber = settings.eventNumber;
    if (!settings.camera.empty() || settings.azimuth || settings.elevation) {
        // Azimuth and elevation, when given, choose the direction; else the named view does.
        double azimuth = settings.camera == "end" ? 90.0 : 0.0;
        double elevation = settings.camera == "top" ? 90.0 : 0.0;
        if (settings.azimuth) azimuth = *settings.azimuth;
        if (settings.elevation) elevation = *settings.elevation;
        constexpr double kRadiansPerDegree = 3.14159265358979323846 / 180.0;
        const double a = azimuth * kRadiansPerDegree, e = elevation * kRadiansPerDegree;
        // The vector points from the centre of the scene towards the camera. Azimuth 0 and
        // elevation 0 give (-1, 0, 0); "end" sets azimuth 90 and gives (0, 0, -1); "top" sets
        // elevation 90 and gives (0, 1, 0), up to rounding. An angle replaces just its own half of
        // a named view: "end" with elevation 30 keeps azimuth 90.
        options.viewFrom[0] = static_cast<float>(-std::cos(e) * std::cos(a));
        options.viewFrom[1] = static_cast<float>(std::sin(e));
        options.viewFrom[2] = static_cast<float>(-std::cos(e) * std::sin(a));
    }
    const std::vector<char*> folder = PFManager::GetArgs(kOutputFolderKey);
    options.outputFolder = folder.empty() ? "." : folder[0];
    if (forCheck) {
        // A check opens nothing on the screen and writes nothing.
        options.mode = "offscreen";
        options.writePictures = false;
        options.writeInventor = false;
        options.pauseBetweenEvents = false;
    }
    display = std::make_unique<DisplayLibrary>();
    std::string error;
    // A display that fails to open is dropped and building goes on without a GUI, so that the
    // remaining problems of the chain are reported in the same pass.
    if (!display->open(options, error)) {
        problems.push_back((plan.display ? plan.display->where : plan.file) + ": " + error);
        display.reset();
        return;
    }
    // Set before the first instance is created, since each gets this manager just ahead of its
    // Init and may ask for the GUI there.
    manager.SetGui(display->backend()->Gui());
}

void Chain::build(bool forCheck, Problems& problems) {
    // The order of the steps matters: arguments first, because openDisplay and the plug-ins can
    // read them back; then the display, the instances, the connections between them, and the
    // checks that need the finished links and settings. Nothing is returned, so the caller has to
    // look at problems before it calls run.
    for (const auto& [key, words] : plan.args) PFManager::SetArgs(key.c_str(), words);
    if (showsEvents()) openDisplay(forCheck, problems);
    instances.reserve(plan.instances.size());  // Instance pointers stay valid while building
    for (const InstanceSpec& instance : plan.instances) createInstance(instance, problems);
    for (const ConnectionSpec& connection : plan.connections) connect(connection, problems);
    refuseLoops(problems);
    refuseFileClashes(problems);
    refuseMissingFiles(problems);
    warnOfDisagreeingConditions();
    provenanceText = describeProvenance();
    PFManager::SetArgs(kProvenanceKey, {provenanceText});

    std::vector<std::string> sources;
    for (Instance& instance : instances)
        if (instance.source != nullptr) sources.push_back(quote(instance.name));
    // When an instance failed to load or to be created, it may have been the source, so the lack
    // of one is not reported on top of that failure.
    if (sources.empty() && failedInstances.empty()) {
        problems.push_back(plan.file +
                           ": no event source: no instance is of a plug-in that produces events "
                           "(such as EventTableReader)");
    } else if (sources.size() > 1) {
        problems.push_back(plan.file + ": instances " + joinNames(sources) +
                           " are all event sources; a chain has one");
    }
    // The first source in the plan's order is taken even when several exist; that case has been
    // reported above. The pointer stays good because instances does not grow after this.
    for (Instance& instance : instances)
        if (instance.source != nullptr && source == nullptr) source = &instance;
}

void Chain::createInstance(const InstanceSpec& instanceSpec, Problems& problems) {
    std::string error;
    pluginHandle* handle = libraries.load(instanceSpec.library, error);
    // A failure here or in creating the object puts the name in failedInstances, which keeps
    // connect from reporting every connection to it as a second problem. A failing Init is
    // different: the object exists by then, stays in the list without its settings, and is deleted
    // with the others.
    if (handle == nullptr) {
        problems.push_back(instanceSpec.libraryWhere + ": instance " + quote(instanceSpec.name) + ": " +
                           error);
        failedInstances.insert(instanceSpec.name);
        return;
    }
    PFBase* object = nullptr;
    std::string name = instanceSpec.name;
    if (!guarded("creating it", error, [&] { object = handle->create(name); }) || object == nullptr) {
        problems.push_back(instanceSpec.where + ": " + described(instanceSpec.name, handle) + ": " +
                           (error.empty() ? "newObject gave no object" : error));
        failedInstances.insert(instanceSpec.name);
        return;
    }
    // The size before the push is the position the new instance is about to take.
    instanceIndex.emplace(instanceSpec.name, instances.size());
    // The casts ask which optional interfaces the plug-in implements; a null pointer means it
    // lacks one, and each use tests for that. The address of instanceSpec is kept too, so
    // plan.instances must not change while the chain lives.
    instances.push_back(Instance{instanceSpec.name, handle, object, &instanceSpec,
                                 dynamic_cast<EventSource*>(object), dynamic_cast<FallibleStage*>(object),
                                 dynamic_cast<SettingRefusals*>(object), dynamic_cast<EventRefusals*>(object),
                                 dynamic_cast<FileUser*>(object)});
    Instance& instance = instances.back();
    object->SetHandle(handle);
    object->SetManager(&manager);
    if (!guarded("Init", error, [&] { object->Init(); })) {
        problems.push_back(instanceSpec.where + ": " + described(instance.name, handle) + ": " + error);
        return;
    }
    // A plug-in that seeds the C library's generator in Init (from the clock) is given the run's
    // seed instead, so that a seeded run repeats exactly.
    if (plan.run.seed) std::srand(static_cast<unsigned>(*plan.run.seed));
    configure(instance, instanceSpec, problems);
}

// The chamber conditions first (those the instance does not set itself), in the order that lets
// the divider reach the drift-gas parameters; then the run's seed for a "seed" input the instance
// leaves unset; then the instance's own inputs in the file's order.
void Chain::configure(Instance& instance, const InstanceSpec& instanceSpec, Problems& problems) {
    PFBase& object = *instance.object;
    // An instance's own setting wins over a chamber condition or the run's seed by keeping the
    // shared one from being set at all, so the plug-in sees one value and not two in turn.
    auto setsItself = [&](const std::string& input) {
        return std::any_of(instanceSpec.inputs.begin(), instanceSpec.inputs.end(),
                           [&](const InputSetting& own) { return own.input == input; });
    };
    // A condition is meant for those that know it: an instance without such an input is passed
    // over silently, whereas an unknown name among its own inputs is a problem in setInput.
    for (const InputSetting& condition : plan.conditions)
        if (object.FindInput(condition.input) >= 0 && !setsItself(condition.input))
            setInput(instance, condition, "condition " + quote(condition.input), problems);
    if (plan.run.seed && object.FindInput(kSeedInput) >= 0 && !setsItself(kSeedInput)) {
        // The seed is dressed up as a whole number from the chain file, so it takes the same path
        // as any setting, with the same type check and the same form of message.
        InputSetting seed{kSeedInput, ConfigValue{}, plan.run.seedWhere};
        seed.value.kind = ConfigValue::Kind::Integer;
        seed.value.text = std::to_string(*plan.run.seed);
        setInput(instance, seed, "the run's seed, input " + quote(kSeedInput), problems);
    }
    for (const InputSetting& setting : instanceSpec.inputs) {
        // A relative file name in the chain file is relative to the chain file's folder; one given
        // on the command line to the working folder.
        const std::string folder = setting.where == kCommandLineWhere
                                       ? std::string()
                                       : std::filesystem::path(plan.file).parent_path().string();
        // The folder is a side channel that holds for the setInput call that follows. With the
        // chain file "runs/a.toml" it is "runs" for a setting made there and empty for one made
        // with --set. It is cleared after the loop, so that no later reader takes it for its own.
        PFManager::SetArgs(kSettingFolderKey, {folder});
        setInput(instance, setting, "input " + quote(setting.input), problems);
    }
    PFManager::SetArgs(kSettingFolderKey, {});
}

void Chain::setInput(Instance& instance, const InputSetting& setting, const std::string& what,
                     Problems& problems) {
    PFBase& object = *instance.object;
    // Four steps, each with its own report: find the input, convert the value, hand it over, and
    // ask the plug-in whether it accepts it. The first failure ends the work on this setting only;
    // configure goes on with the next.
    const int index = object.FindInput(setting.input);
    if (index < 0) {
        problems.push_back(setting.where + ": " + described(instance.name, instance.handle) +
                           " has no input " + quote(setting.input) +
                           "; its inputs: " + joinNamesOf(object.GetInputs()));
        return;
    }
    const PFBase::Input& input = object.GetInputs()[static_cast<std::size_t>(index)];
    // SetInput receives a pointer into this local, which is good only until setInput returns.
    TextValue value;
    std::string error;
    if (!convertSetting(object, input.type, setting.value, value, error)) {
        problems.push_back(setting.where + ": " + described(instance.name, instance.handle) + ", " + what +
                           ": " + error);
        return;
    }
    if (!guarded("setting input " + quote(setting.input), error,
                 [&] { object.SetInput(index, value.pointer()); })) {
        problems.push_back(setting.where + ": " + described(instance.name, instance.handle) + ": " + error);
        return;
    }
    // An input may have the right type and still be unacceptable to the plug-in. One that
    // implements SettingRefusals then says what it expected, and an empty text means the value was
    // taken.
    const std::string expected = instance.settings != nullptr ? instance.settings->TakeRefusal() : "";
    if (!expected.empty())
        problems.push_back(setting.where + ": " + described(instance.name, instance.handle) + ", " + what +
                           ": expected " + expected + ", but got " + setting.value.shown());
}

namespace {
// A condition's value in a form that compares equal for equal values: numbers by their value.
std::string comparable(const ConfigValue& value) {
    if (value.kind == ConfigValue::Kind::Array) {
        std::string list = "[";
        for (const ConfigValue& element : value.elements) list += comparable(element) + ",";
        return list + "]";
    }
    char* end = nullptr;
    const double number = std::strtod(value.text.c_str(), &end);
    // The whole text must parse, so "1 2" is no number here although strtod reads its start. Nine
    // significant digits make 0.50 and 0.5 both "0.5", and 1e3 and 1000 both "1000". A quoted "5"
    // from the chain file is excluded and stays a text, different from the number 5.
    if (!value.text.empty() && end != nullptr && *end == '\0' && value.kind != ConfigValue::Kind::String) {
        char digits[32];
        std::snprintf(digits, sizeof digits, "%.9g", number);
        return digits;
    }
    // Typed as 1 2, a list gives "[1,2,]", the same as the array [1, 2] from a chain file; the
    // last comma is harmless because both forms have it.
    if (value.kind == ConfigValue::Kind::CommandLine &&
        value.text.find_first_of(" \t") != std::string::npos) {
        // Command-line arrays of numbers come as words.
        std::istringstream words(value.text);
        std::string list = "[", word;
        while (words >> word) {
            ConfigValue element;
            element.kind = ConfigValue::Kind::CommandLine;
            element.text = word;
            list += comparable(element) + ",";
        }
        return list + "]";
    }
    return "\"" + value.text + "\"";
}
}  // namespace

namespace {
// A value in a message as the user wrote it: command-line values as typed, others as TOML shows them.
std::string writtenAs(const ConfigValue& value) {
    return value.kind == ConfigValue::Kind::CommandLine ? value.text : value.shown();
}
}  // namespace

// Instances that read one chamber condition each their own way (one set, another at its default)
// see different chambers; the chain still runs, but the user is told in one line that names every
// condition they disagree on and, for each, every instance with its value.
void Chain::warnOfDisagreeingConditions() {
    // For each condition, values gathers the comparable forms and holders the texts for the user;
    // more than one distinct form is a disagreement. Instances without such an input take no part.
    // The result goes to warningLines and not to problems, so it does not stop the run.
    std::vector<std::string> disagreements;
    for (const std::string& name : conditionNames()) {
        const InputSetting* common = nullptr;
        for (const InputSetting& condition : plan.conditions)
            if (condition.input == name) common = &condition;
        std::vector<std::string> holders;
        std::set<std::string> values;
        for (const Instance& instance : instances) {
            if (instance.object->FindInput(name) < 0) continue;
            // The last setting of an input wins, as it does in configure, which applies them in
            // order; the shared condition counts only when the instance has none of its own.
            const InputSetting* own = nullptr;
            for (const InputSetting& setting : instance.plan->inputs)
                if (setting.input == name) own = &setting;
            const InputSetting* used = own != nullptr ? own : common;
            // An instance left at its default agrees with one given the default's value.
            ConfigValue byDefault;
            byDefault.kind = ConfigValue::Kind::CommandLine;
            byDefault.text = conditionDefault(name);
            // A condition whose default is not known is entered as "default", which differs from
            // every number, so an unset instance then disagrees with one that sets it to a number.
            values.insert(used != nullptr          ? comparable(used->value)
                          : byDefault.text.empty() ? std::string("default")
                                                   : comparable(byDefault));
            holders.push_back(
                quote(instance.name) + " " +
                (used != nullptr ? writtenAs(used->value) + " (" + used->where + ")" : "its default"));
        }
        if (values.size() > 1) disagreements.push_back(quote(name) + ": " + joinNames(holders));
    }
    if (disagreements.empty()) return;
    std::string line = plan.file + ": the instances disagree on the chamber condition" +
                       (disagreements.size() > 1 ? "s " : " ");
    for (std::size_t i = 0; i < disagreements.size(); ++i) line += (i > 0 ? "; " : "") + disagreements[i];
    warningLines.push_back(line + (disagreements.size() > 1 ? "; set them once in [conditions]"
                                                            : "; set it once in [conditions]"));
}

// A file to be read must be there, and a file to be written needs a folder it can be written in
// (or one that can be made): both are found before anything runs.
void Chain::refuseMissingFiles(Problems& problems) const {
    namespace fs = std::filesystem;
    for (const Instance& instance : instances) {
        if (instance.files == nullptr) continue;
        std::vector<FileUser::File> files;
        std::string error;
        // An instance that cannot list its files is left out of the check, here and in the other
        // places that ask for them.
        if (!guarded("FilesInUse", error, [&] { files = instance.files->FilesInUse(); })) continue;
        for (const FileUser::File& file : files) {
            // No file is named, or standard input or output is meant: there is nothing on disk to
            // look for.
            if (file.path.empty() || file.path == "-") continue;
            const std::string who = whereInputIsSet(instance, file.input) + ": " +
                                    described(instance.name, instance.handle) + ", input " +
                                    quote(file.input);
            std::error_code ec;
            if (!file.written) {
                if (!fs::exists(file.path, ec))
                    problems.push_back(who + ": no file " + file.path);
                else if (::access(file.path.c_str(), R_OK) != 0)
                    problems.push_back(who + ": cannot read " + file.path + ": " + std::strerror(errno));
                continue;
            }
            // The nearest folder that exists must take new files.
            fs::path folder = fs::absolute(fs::path(file.path), ec).parent_path();
            // For "out/run1/a.txt" with only out present, the walk starts at run1 and stops at
            // out, whose permissions then decide. The root is its own parent, which ends the climb
            // there.
            while (!folder.empty() && !fs::exists(folder, ec) && folder != folder.parent_path())
                folder = folder.parent_path();
            // What the walk found may be a plain file standing where a folder is needed. A folder
            // must also be both writable and searchable, since making an entry in it takes both
            // rights.
            if (!fs::is_directory(folder, ec))
                problems.push_back(who + ": cannot write " + file.path + ": " + folder.string() +
                                   " is not a folder");
            else if (::access(folder.c_str(), W_OK | X_OK) != 0)
                problems.push_back(who + ": cannot write " + file.path + ": folder " + folder.string() +
                                   ": " + std::strerror(errno));
        }
    }
}

namespace {
std::string json(const std::string& text) {
    std::string quoted = "\"";
    for (const unsigned char c : text) {
        switch (c) {
            case '"': quoted += "\\\""; break;
            case '\\': quoted += "\\\\"; break;
            case '\n': quoted += "\\n"; break;
            case '\r': quoted += "\\r"; break;
            case '\t': quoted += "\\t"; break;
            default:
                if (c < 0x20) {
                    char escaped[8];
                    std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
                    quoted += escaped;
                } else {
                    quoted += static_cast<char>(c);
                }
        }
    }
    return quoted + "\"";
}

// A number as JSON writes one: -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)?
bool isJsonNumber(const std::string& text) {
    // The text is walked once with at as the position: digits moves it past a run of digits and
    // returns the run's length. "-0.5" and "1e3" pass; "007", ".5", "5." and "+1" do not, though
    // strtod would take them.
    std::size_t at = text.compare(0, 1, "-") == 0 ? 1 : 0;
    auto digits = [&] {
        const std::size_t from = at;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at;
        return at - from;
    };
    const std::size_t whole = at;
    if (digits() == 0 || (text[whole] == '0' && at - whole > 1)) return false;
    if (at < text.size() && text[at] == '.') {
        ++at;
        if (digits() == 0) return false;
    }
    if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
        ++at;
        if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
        if (digits() == 0) return false;
    }
    return at == text.size();
}

std::string json(const ConfigValue& value) {
    if (value.kind == ConfigValue::Kind::CommandLine) {
        // As typed after --set: a number, numbers separated by blanks (a list), or a text.
        std::istringstream words(value.text);
        std::vector<std::string> numbers;
        std::string word;
        bool allNumbers = true;
        while (words >> word) {
            allNumbers = allNumbers && isJsonNumber(word);
            numbers.push_back(word);
        }
        // The count matters as well as the flag, because blank text has no words and leaves
        // allNumbers true. "5" becomes 5, "1 2" becomes [1, 2], and "run 2" falls through to the
        // switch, which writes the text as typed with its blanks.
        if (allNumbers && numbers.size() == 1) return numbers[0];
        if (allNumbers && numbers.size() > 1) {
            std::string list = "[";
            for (std::size_t i = 0; i < numbers.size(); ++i) list += (i > 0 ? ", " : "") + numbers[i];
            return list + "]";
        }
    }
    switch (value.kind) {
        case ConfigValue::Kind::Integer:
        case ConfigValue::Kind::Float:
        case ConfigValue::Kind::Boolean: return value.text;
        case ConfigValue::Kind::Array: {
            std::string list = "[";
            for (std::size_t i = 0; i < value.elements.size(); ++i)
                list += (i > 0 ? ", " : "") + json(value.elements[i]);
            return list + "]";
        }
        default: return json(value.text);
    }
}

// A key without words gives an empty text, so the provenance keeps its field in that case.
std::string firstArgument(const char* key) {
    const std::vector<char*> words = PFManager::GetArgs(key);
    return words.empty() || words[0] == nullptr ? std::string() : std::string(words[0]);
}
}  // namespace

std::string Chain::describeProvenance() const {
    // Builds one JSON object by hand. It needs the created instances, for only those with a seed
    // input appear under "seeds", which is why build calls it after they exist and before they can
    // be started.
    std::string text = "{\"program\": " + json(firstArgument(kProgramVersionKey)) +
                       ", \"chain_file\": " + json(plan.file) +
                       ", \"chain\": " + json(firstArgument(kChainTextKey)) + ", \"overrides\": [";
    for (std::size_t i = 0; i < plan.overrides.size(); ++i)
        text += (i > 0 ? ", " : "") + json(plan.overrides[i]);
    text += "], \"seed\": " + (plan.run.seed ? std::to_string(*plan.run.seed) : std::string("null")) +
            ", \"seeds\": {";
    bool first = true;
    for (const Instance& instance : instances) {
        if (instance.object->FindInput(kSeedInput) < 0) continue;
        std::string value = "null";  // the plug-in's own default
        // The same precedence as in configure: with a run seed of 7, an instance that sets 3
        // itself is recorded with 3 and the others with 7. "null" remains when neither is given.
        for (const InputSetting& setting : instance.plan->inputs)
            if (setting.input == kSeedInput) value = json(setting.value);
        if (value == "null" && plan.run.seed) value = std::to_string(*plan.run.seed);
        text += (first ? "" : ", ") + json(instance.name) + ": " + value;
        first = false;
    }
    text += "}, \"conditions\": {";
    // The shared conditions are listed as the plan gives them; a value that one instance sets for
    // itself is not shown here.
    for (std::size_t i = 0; i < plan.conditions.size(); ++i)
        text += (i > 0 ? ", " : "") + json(plan.conditions[i].input) + ": " + json(plan.conditions[i].value);
    return text + "}}";
}

Chain::Instance* Chain::find(const std::string& name) {
    const auto it = instanceIndex.find(name);
    return it != instanceIndex.end() ? &instances[it->second] : nullptr;
}

void Chain::connect(const ConnectionSpec& connection, Problems& problems) {
    // Looks up one end of the connection and reports it when it is unknown. Both ends are looked
    // up before either is tested, so that two wrong names give two messages at once.
    auto named = [&](const Endpoint& end, const char* side) -> Instance* {
        if (failedInstances.count(end.instance) > 0) return nullptr;  // its own problem is reported already
        Instance* instance = find(end.instance);
        if (instance == nullptr) {
            problems.push_back(end.where + ": connection " + side + " " + quote(end.text) + ": no instance " +
                               quote(end.instance) + "; instances: " + joinNamesOf(plan.instances));
        }
        return instance;
    };
    Instance* sender = named(connection.from, "from");
    Instance* receiver = named(connection.to, "to");
    if (sender == nullptr || receiver == nullptr) return;

    const int output = sender->object->FindOutput(connection.from.port);
    if (output < 0) {
        problems.push_back(connection.from.where + ": connection from " + quote(connection.from.text) + ": " +
                           described(sender->name, sender->handle) + " has no output " +
                           quote(connection.from.port) +
                           "; its outputs: " + joinNamesOf(sender->object->GetOutputs()));
    }
    const int input = receiver->object->FindInput(connection.to.port);
    if (input < 0) {
        problems.push_back(connection.to.where + ": connection to " + quote(connection.to.text) + ": " +
                           described(receiver->name, receiver->handle) + " has no input " +
                           quote(connection.to.port) +
                           "; its inputs: " + joinNamesOf(receiver->object->GetInputs()));
    }
    // Tested only now, so that a wrong output and a wrong input of one connection are both
    // reported.
    if (output < 0 || input < 0) return;

    const std::string link = quote(connection.from.text) + " -> " + quote(connection.to.text);
    const PFBase::Output& out = sender->object->GetOutputs()[static_cast<std::size_t>(output)];
    const PFBase::Input& in = receiver->object->GetInputs()[static_cast<std::size_t>(input)];
    // The types must be identical: nothing between the two plug-ins converts a value, not even an
    // int to a float.
    if (out.type != in.type) {
        problems.push_back(connection.where + ": connection " + link + " refused: output " + quote(out.name) +
                           " sends " + pfTypeName(out.type) + ", but input " + quote(in.name) + " takes " +
                           pfTypeName(in.type));
        return;
    }
    // The four names form the key and the place in the chain file the value. A failed emplace
    // hands back the earlier entry, whose place goes into the message. Connections refused above
    // are not entered.
    const auto made =
        madeConnections.emplace(std::array<std::string, 4>{connection.from.instance, connection.from.port,
                                                           connection.to.instance, connection.to.port},
                                connection.where);
    if (!made.second) {
        problems.push_back(connection.where + ": connection " + link + " is made twice (first at " +
                           made.first->second + "); every event would arrive twice");
        return;
    }
    std::string error;
    if (!guarded("AddReceiver", error,
                 [&] { sender->object->AddReceiver(output, receiver->object, input); })) {
        problems.push_back(connection.where + ": connection " + link + ": " + error);
        return;
    }
    // Both pointers come from find and point into instances, so subtracting its start gives their
    // positions. Only connections that were really made are recorded, and refuseLoops sees no
    // others.
    links.push_back(Link{static_cast<std::size_t>(sender - instances.data()),
                         static_cast<std::size_t>(receiver - instances.data()), &connection});
    ++connections;
}

// An event sent into a loop of connections would travel round it inside nested sends until the
// stack overflows. Each group of instances that reach one another (Tarjan's strongly connected
// components, walked without recursion) is reported once, by the shortest loop through its
// first instance.
void Chain::refuseLoops(Problems& problems) const {
    const std::size_t count = instances.size();
    std::vector<std::vector<std::size_t>> outgoing(count);  // link indices by sender
    for (std::size_t l = 0; l < links.size(); ++l) outgoing[links[l].sender].push_back(l);

    constexpr std::size_t kUnvisited = static_cast<std::size_t>(-1);
    // order numbers the instances as they are first reached, and kUnvisited marks the rest. lowest
    // is the smallest such number known to be reachable among instances still on the stack.
    // component receives the group's number when the group is complete.
    std::vector<std::size_t> order(count, kUnvisited), lowest(count, 0), component(count, kUnvisited);
    std::vector<bool> onStack(count, false);
    std::vector<std::size_t> stack;
    std::vector<std::pair<std::size_t, std::size_t>> walk;  // instance, next of its links to follow
    std::size_t visited = 0, components = 0;
    for (std::size_t root = 0; root < count; ++root) {
        if (order[root] != kUnvisited) continue;
        walk.emplace_back(root, 0);
        while (!walk.empty()) {
            // Both names refer into walk's last entry, which emplace_back below may move; hence
            // nothing uses them after it and the loop starts afresh. next is zero only on the
            // first arrival, when the instance gets its number.
            auto& [node, next] = walk.back();
            if (next == 0) {
                order[node] = lowest[node] = visited++;
                stack.push_back(node);
                onStack[node] = true;
            }
            if (next < outgoing[node].size()) {
                const std::size_t target = links[outgoing[node][next++]].receiver;
                if (order[target] == kUnvisited) {
                    walk.emplace_back(target, 0);
                } else if (onStack[target]) {
                    lowest[node] = std::min(lowest[node], order[target]);
                }
                continue;
            }
            // Copied because node refers to the entry that is removed on the next line.
            const std::size_t done = node;
            walk.pop_back();
            // Hands the result to the instance the walk came from, as a recursive version would on
            // returning.
            if (!walk.empty()) lowest[walk.back().first] = std::min(lowest[walk.back().first], lowest[done]);
            // An instance that reaches nothing older heads its group, made up of all that lies
            // above it on the stack. With a -> b, b -> a and b -> c, c closes first as a group
            // alone; b has lowest 0 from its link to a and waits; a then closes the group of a and
            // b.
            if (lowest[done] != order[done]) continue;
            std::size_t member;
            do {
                member = stack.back();
                stack.pop_back();
                onStack[member] = false;
                component[member] = components;
            } while (member != done);
            ++components;
        }
    }

    // The first link of every group that lies inside it, in the file's order.
    std::vector<bool> reported(components, false);
    std::vector<std::size_t> arrivedBy(count, kUnvisited);
    std::vector<bool> seen(count, false);
    // Holds the instances reached by the latest search, so that the next one can clear their marks
    // in seen without going over all.
    std::vector<std::size_t> queue;
    for (std::size_t l = 0; l < links.size(); ++l) {
        const Link& first = links[l];
        const std::size_t group = component[first.sender];
        // A link with both ends in one group must lie on a loop, since its receiver can reach its
        // sender. Reporting a group once keeps a tangle of loops from flooding the list.
        if (component[first.receiver] != group || reported[group]) continue;
        reported[group] = true;
        // Breadth-first from the receiver back to the sender, inside the group.
        for (std::size_t touched : queue) seen[touched] = false;
        queue.assign(1, first.receiver);
        seen[first.receiver] = true;
        for (std::size_t q = 0; q < queue.size() && !seen[first.sender]; ++q) {
            for (std::size_t k : outgoing[queue[q]]) {
                const std::size_t target = links[k].receiver;
                if (component[target] != group || seen[target]) continue;
                seen[target] = true;
                // The search goes outwards in steps, so the link that first reaches an instance
                // belongs to a shortest path to it.
                arrivedBy[target] = k;
                queue.push_back(target);
            }
        }
        std::vector<std::size_t> loop{l};
        // Follows the arrival links backwards from the sender and puts each just behind the first
        // link, which restores the direction of travel. For a -> b closed by b -> c and c -> a, c
        // -> a goes in first and b -> c is then put before it.
        for (std::size_t at = first.sender; at != first.receiver; at = links[arrivedBy[at]].sender)
            loop.insert(loop.begin() + 1, arrivedBy[at]);
        // A connection from an instance to itself: the sender was marked before the search began,
        // so loop holds this one link.
        if (first.sender == first.receiver) {
            problems.push_back(first.plan->where + ": connection " + quote(first.plan->from.text) + " -> " +
                               quote(first.plan->to.text) + " sends the events of instance " +
                               quote(instances[first.sender].name) +
                               " back into it; every event would go round for ever");
            continue;
        }
        std::string named;
        for (std::size_t k = 0; k < loop.size() && k < kConnectionsShown; ++k) {
            const ConnectionSpec& c = *links[loop[k]].plan;
            named += (k > 0 ? ", " : "") + quote(c.from.text) + " -> " + quote(c.to.text) +
                     (k > 0 ? " (" + c.where + ")" : "");
        }
        // A loop of ten connections shows eight and ends with "and 2 more".
        if (loop.size() > kConnectionsShown)
            named += " and " + std::to_string(loop.size() - kConnectionsShown) + " more";
        problems.push_back(first.plan->where + ": connections " + named +
                           " close a loop; every event would go round for ever");
    }
}

std::string Chain::whereInputIsSet(const Instance& instance, const std::string& input) const {
    // An input that the instance does not set itself, such as one left at its default, is reported
    // at the place of the instance.
    for (const InputSetting& setting : instance.plan->inputs)
        if (setting.input == input) return setting.where;
    return instance.plan->where;
}

// A writer that opens a file the chain reads truncates it before it is read; two writers of one
// file interleave or overwrite each other. The chain file itself counts as read.
void Chain::refuseFileClashes(Problems& problems) const {
    struct Use {
        std::string path;
        bool written;
        std::string who;  // "instance "w" (EventTableWriter), input "file""
        std::string where;
    };
    std::map<FileIdentity, Use> uses;
    auto add = [&](const Use& use) {
        FileIdentity identity;
        if (!identify(use.path, identity)) return;
        // The first use of a file stays in the map and later ones are compared with it. Uses
        // without an identity, such as standard output, were left out above and cannot clash.
        const auto found = uses.emplace(identity, use);
        if (found.second) return;
        const Use& first = found.first->second;
        if (!use.written && !first.written) return;  // read twice: no harm
        const Use& writer = use.written ? use : first;
        const Use& other = use.written ? first : use;
        const std::string what = other.written ? ", which " + other.who + " (" + other.where +
                                                     ") writes as well; the two would overwrite each other"
                                               : ", which " + other.who + " (" + other.where +
                                                     ") reads; it would be lost before it is read";
        problems.push_back(writer.where + ": " + writer.who + " would write " + writer.path + what);
        // If a read is followed by two writes, the first write is reported against the reader and
        // takes its place here; the second is then reported against that writer, as two files
        // overwriting each other.
        if (use.written && !first.written) found.first->second = use;  // later clashes name the writer
    };
    add(Use{plan.file, false, "the chain file", plan.file});
    for (const Instance& instance : instances) {
        if (instance.files == nullptr) continue;
        std::vector<FileUser::File> files;
        std::string error;
        if (!guarded("FilesInUse", error, [&] { files = instance.files->FilesInUse(); })) continue;
        for (const FileUser::File& file : files)
            add(Use{file.path, file.written,
                    described(instance.name, instance.handle) + ", input " + quote(file.input),
                    whereInputIsSet(instance, file.input)});
    }
}

std::string Chain::sourceName() const { return source != nullptr ? source->name : std::string(); }

// Asks the stages in the order of the instances and returns the first failure with the instance's
// name. Without one, message is left alone, so run can pass the text it keeps for the whole run.
bool Chain::stageFailure(std::string& message) const {
    for (const Instance& instance : instances) {
        if (instance.stage == nullptr) continue;
        std::string failure = instance.stage->StageFailure();
        if (!failure.empty()) {
            message = instance.name + ": " + failure;
            return true;
        }
    }
    return false;
}

// Stages start before the source, so that the set-up pass a source may send at
// its start reaches receivers that are ready; the source stops first. Every
// instance is stopped even when another one throws, so that each closes its files.
void Chain::startAll(std::string& failure) {
    std::string error;
    for (Instance& instance : instances) {
        if (&instance == source) continue;
        // Starting ends at the first failure, but run still calls stopAll afterwards, so Stop can
        // reach an instance whose Start did not run.
        if (!guarded("Start", error, [&] { instance.object->Start(); })) {
            failure = instance.name + ": " + error;
            return;
        }
    }
    if (source != nullptr && !guarded("Start", error, [&] { source->object->Start(); }))
        failure = source->name + ": " + error;
}

void Chain::stopAll(std::string& failure) {
    std::string error;
    auto stop = [&](Instance& instance) {
        // guarded must stand first in the condition: with failure.empty() ahead of it, an earlier
        // failure would skip the call and leave the instance running. The first failure is kept,
        // as later ones are often its consequence.
        if (!guarded("Stop", error, [&] { instance.object->Stop(); }) && failure.empty())
            failure = instance.name + ": " + error;
    };
    if (source != nullptr) stop(*source);
    for (Instance& instance : instances)
        if (&instance != source) stop(instance);
}

int Chain::run(const RunSettings& settings) {
    if (source == nullptr) return kExitConfiguration;
    // Clears the word left by an earlier run, so that a plug-in asking during this one does not
    // find an old ending.
    PFManager::SetArgs(kRunEndKey, {});
    std::string failure;
    std::string error;
    startAll(failure);
    if (failure.empty()) stageFailure(failure);

    // Sends made while starting (set-up passes) are not events.
    std::vector<std::vector<unsigned long long>> sentAtStart;
    // One row for each instance and one number for each of its outputs, in their order; the counts
    // after the run are subtracted by the same positions, so outputs must not be added meanwhile.
    for (Instance& instance : instances) {
        sentAtStart.emplace_back();
        for (const PFBase::Output& output : instance.object->GetOutputs())
            sentAtStart.back().push_back(output.sendCount);
    }

    EventSource& events = *source->source;
    const long long known = events.KnownEventCount();
    // Skipped events are read too and count towards the limit: skip 10 and events 5 give 15. With
    // events 0 there is no limit. A source that knows it has 12 lowers the total shown by the
    // progress report to 12, and a negative count means it does not know.
    const long long limit = settings.events > 0 ? settings.skip + settings.events : 0;
    const long long total = limit > 0 ? (known >= 0 ? std::min(known, limit) : limit) : known;
    DisplayBackend* backend = display ? display->backend() : nullptr;
    ProgressReport progress(!settings.quiet, total);
    if (outputLines != nullptr) outputLines->CollapseRepeats();
    long long sent = 0;
    bool windowClosed = false;
    // Made once: the text is too long to live inside a string, and built for every event it
    // would cost an allocation each time.
    const std::string sendingAnEvent = "sending an event";
    // The conditions are tested between events only, so a signal lets the event in hand pass
    // through the whole chain first.
    while (failure.empty() && (limit <= 0 || sent < limit) && endingSignal == 0) {
        // firstEvent is where this run's block starts in the undivided run, so numbers agree
        // between shards. They count from 0 here and from 1 for the display: with skip 2, the
        // third event is the first one shown, as event 3.
        const bool shown = settings.firstEvent + sent >= settings.skip;
        if (backend != nullptr) {
            if (shown)
                backend->BeginEvent(settings.firstEvent + sent + 1);
            else
                backend->SkipEvent(settings.firstEvent + sent + 1);
        }
        EventSource::Status status = EventSource::Status::Failed;
        if (!guarded(sendingAnEvent, error, [&] { status = events.SendNextEvent(); })) {
            failure = source->name + ": " + error;
            break;
        }
        if (status == EventSource::Status::Exhausted) break;
        if (status == EventSource::Status::Failed) {
            const std::string reason = events.FailureMessage();
            failure =
                source->name + ": " + (reason.empty() ? "the source failed without saying why" : reason);
            break;
        }
        ++sent;
        // Relaxed order is enough, as the number stands for itself and no other data is published
        // with it.
        if (settings.progress != nullptr) settings.progress->store(sent, std::memory_order_relaxed);
        // Asked after each event, because a stage reports its trouble here and not through the
        // source's status. The event was counted already, having been read.
        if (stageFailure(failure)) break;
        if (backend != nullptr && shown && !backend->EndEvent()) {
            windowClosed = true;
            break;
        }
        progress.update(sent);
    }
    progress.finish();
    const double seconds = progress.elapsed();

    // Writers learn how the run ended before they close their files: a failed run leaves no data
    // file under its own name, and reports say whether they cover the whole run.
    const int signal = endingSignal;
    const RunEnd end = !failure.empty()              ? RunEnd::Failed
                       : signal != 0 || windowClosed ? RunEnd::Interrupted
                                                     : RunEnd::Complete;
    PFManager::SetArgs(kRunEndKey, {RunEndWord(end)});
    stopAll(failure);
    // Asked again, since closing a file can fail where writing to it seemed to succeed.
    if (failure.empty()) stageFailure(failure);
    if (outputLines != nullptr) outputLines->ReportRepeats();

    lastRun = RunRecord();
    lastRun.eventsRead = sent;
    for (std::size_t i = 0; i < instances.size(); ++i) {
        // An output that sent 101 times, once of them while starting, is recorded with 100.
        const auto& outputs = instances[i].object->GetOutputs();
        for (std::size_t o = 0; o < outputs.size(); ++o)
            lastRun.sent.emplace_back(instances[i].name + ":" + outputs[o].name,
                                      outputs[o].sendCount - sentAtStart[i][o]);
    }
    if (!settings.quiet) {
        std::vector<OutputCount> counts;
        std::vector<OutputCount> refused;
        for (std::size_t i = 0; i < instances.size(); ++i) {
            const auto& outputs = instances[i].object->GetOutputs();
            for (std::size_t o = 0; o < outputs.size(); ++o)
                counts.push_back(
                    {instances[i].name + ":" + outputs[o].name, outputs[o].sendCount - sentAtStart[i][o]});
            if (instances[i].refusals != nullptr && instances[i].refusals->EventsRefused() > 0)
                refused.push_back({instances[i].name, instances[i].refusals->EventsRefused()});
        }
        std::cerr << summaryText(sent, seconds, counts, refused);
        if (windowClosed) std::cerr << "The display window was closed; the run ended there.\n";
        if (signal != 0)
            std::cerr << "Interrupted; the run ended after event " << sent << ". (" << signalName(signal)
                      << ")\n";
    }
    // Comes after the summary because the display may wait here until the user closes its window.
    if (backend != nullptr) backend->Finish();
    // A failure outranks a signal in the exit code and is printed even in a quiet run. A closed
    // window alone counts as success.
    if (!failure.empty()) {
        std::cerr << "zephor: error: " << printableLine(failure) << std::endl;
        return kExitRunFailure;
    }
    return signal != 0 ? kExitBySignal + signal : kExitSuccess;
}

void shardBlock(const ShardChoice& shard, long long total, long long& first, long long& count) {
    // Blocks differ in size by one event at most; with fewer events than shards some are empty.
    const auto edge = [&](long long k) {
        return static_cast<long long>(static_cast<__int128>(total) * k / shard.count);
    };
    // Shards are numbered from 1, and each ends where the next begins, so no event is lost or read
    // twice. Ten events in three shards have edges 0, 3, 6 and 10, which gives blocks of 3, 3 and
    // 4. The 128-bit product keeps a large total from overflowing before the division.
    first = edge(shard.index - 1);
    count = edge(shard.index) - first;
}

void Chain::refuseSharding(Problems& problems) const {
    for (const Instance& instance : instances) {
        if (&instance == source && dynamic_cast<ShardableSource*>(instance.object) == nullptr)
            problems.push_back(instance.plan->where + ": " + described(instance.name, instance.handle) +
                               " is an event source that cannot deliver a block of its events, so the run "
                               "cannot be divided into shards (--shard, --jobs)");
        if (instance.files == nullptr) continue;
        std::vector<FileUser::File> files;
        std::string error;
        if (!guarded("FilesInUse", error, [&] { files = instance.files->FilesInUse(); })) continue;
        const bool writes =
            std::any_of(files.begin(), files.end(), [](const FileUser::File& f) { return f.written; });
        // The hook is looked up in the plug-in's own library. It is asked only of instances that
        // write, so those that merely compute or read need none.
        if (writes && ::dlsym(instance.handle->dl, kMergeHookName) == nullptr)
            problems.push_back(instance.plan->where + ": " + described(instance.name, instance.handle) +
                               " writes a file that cannot be joined from the files of shards, so the run "
                               "cannot be divided into shards (--shard, --jobs)");
    }
}

bool Chain::selectShard(const ShardChoice& shard, long long limit, long long& total, long long& first,
                        long long& count, Problems& problems) {
    auto* shardable = source != nullptr ? dynamic_cast<ShardableSource*>(source->object) : nullptr;
    if (shardable == nullptr) return false;  // refused by refuseSharding
    std::string error;
    // A reason can come from either side, as an exception put into error by guarded or as text the
    // source writes there itself; a negative total marks the second kind.
    if (!guarded("counting events", error, [&] { total = shardable->CountEvents(limit, error); }) ||
        total < 0) {
        problems.push_back(source->plan->where + ": " + described(source->name, source->handle) +
                           ": cannot count the events of the run to divide it into shards: " + error);
        return false;
    }
    shardBlock(shard, total, first, count);
    bool selected = false;
    if (!guarded("selecting events", error,
                 [&] { selected = shardable->SelectEvents(first, count, error); }) ||
        !selected) {
        // The message counts events from 1: a block with first 3 and count 3 is named as events 4
        // to 6.
        problems.push_back(source->plan->where + ": " + described(source->name, source->handle) +
                           ": cannot deliver events " + std::to_string(first + 1) + " to " +
                           std::to_string(first + count) + ": " + error);
        return false;
    }
    return true;
}

// Lists the outputs with the instance and library behind each, in the order of the instances;
// files that are only read are left out.
std::vector<WrittenFile> Chain::writtenFiles() const {
    std::vector<WrittenFile> written;
    for (const Instance& instance : instances) {
        if (instance.files == nullptr) continue;
        std::vector<FileUser::File> files;
        std::string error;
        if (!guarded("FilesInUse", error, [&] { files = instance.files->FilesInUse(); })) continue;
        for (const FileUser::File& file : files)
            if (file.written) written.push_back({file.path, instance.name, instance.plan->library});
    }
    return written;
}

InterruptGuard::InterruptGuard() {
    // Forgets a signal from an earlier run, which would end this one before its first event.
    // Guards must not overlap, since a second one would wipe out a signal meant for the first.
    endingSignal = 0;
    struct sigaction action {};
    action.sa_handler = onEndingSignal;
    // Reads and writes in progress go on: the run ends between events.
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    for (std::size_t k = 0; k < std::size(kEndingSignals); ++k)
        sigaction(kEndingSignals[k], &action, &previous[k]);
}

InterruptGuard::~InterruptGuard() {
    // Puts back what was in force before, so that outside a run the signals act as the rest of the
    // program has set them.
    for (std::size_t k = 0; k < std::size(kEndingSignals); ++k)
        sigaction(kEndingSignals[k], &previous[k], nullptr);
}

int InterruptGuard::Signal() { return endingSignal; }

}  // namespace zephor_host
