#include "Chain.h"

#include <algorithm>
#include <csignal>
#include <exception>
#include <iostream>

#include "FlowEvent.h"
#include "Messages.h"
#include "Progress.h"

namespace zephor_host {

namespace {
constexpr const char* kDisplayPluginLibrary = "ZephorPlotter";

volatile std::sig_atomic_t interrupted = 0;
void onInterrupt(int) { interrupted = 1; }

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

bool isNumber(const ConfigValue& value) {
    return value.kind == ConfigValue::Kind::Integer || value.kind == ConfigValue::Kind::Float;
}

template <class Work>
bool guarded(const std::string& what, std::string& error, Work work) {
    try {
        work();
        return true;
    } catch (const std::exception& e) {
        error = what + " threw: " + e.what();
    } catch (...) {
        error = what + " threw an exception";
    }
    return false;
}
}  // namespace

bool convertSetting(const PFBase& plugin, pf_type type, const ConfigValue& value, TextValue& converted,
                    std::string& error) {
    using Kind = ConfigValue::Kind;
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
    for (auto it = instances.rbegin(); it != instances.rend(); ++it) {
        std::string ignored;
        guarded("deleting", ignored, [&] { it->handle->destroy(it->object); });
    }
    instances.clear();
    display.reset();  // after the plug-ins that drew into it, before the libraries close
}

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
    if (!display->open(options, error)) {
        problems.push_back((plan.display ? plan.display->where : plan.file) + ": " + error);
        display.reset();
        return;
    }
    manager.SetGui(display->backend()->Gui());
}

void Chain::build(bool forCheck, Problems& problems) {
    for (const auto& [key, words] : plan.args) PFManager::SetArgs(key.c_str(), words);
    if (showsEvents()) openDisplay(forCheck, problems);
    for (const InstanceSpec& instance : plan.instances) createInstance(instance, problems);
    for (const ConnectionSpec& connection : plan.connections) connect(connection, problems);

    std::vector<std::string> sources;
    for (Instance& instance : instances)
        if (instance.source != nullptr) sources.push_back(quote(instance.name));
    if (sources.empty() && failedInstances.empty()) {
        problems.push_back(plan.file +
                           ": no event source: no instance is of a plug-in that produces events "
                           "(such as EventTableReader)");
    } else if (sources.size() > 1) {
        problems.push_back(plan.file + ": instances " + joinNames(sources) +
                           " are all event sources; a chain has one");
    }
    for (Instance& instance : instances)
        if (instance.source != nullptr && source == nullptr) source = &instance;
}

void Chain::createInstance(const InstanceSpec& instanceSpec, Problems& problems) {
    std::string error;
    pluginHandle* handle = libraries.load(instanceSpec.library, error);
    if (handle == nullptr) {
        problems.push_back(instanceSpec.libraryWhere + ": instance " + quote(instanceSpec.name) + ": " +
                           error);
        failedInstances.push_back(instanceSpec.name);
        return;
    }
    PFBase* object = nullptr;
    std::string name = instanceSpec.name;
    if (!guarded("creating it", error, [&] { object = handle->create(name); }) || object == nullptr) {
        problems.push_back(instanceSpec.where + ": " + described(instanceSpec.name, handle) + ": " +
                           (error.empty() ? "newObject gave no object" : error));
        failedInstances.push_back(instanceSpec.name);
        return;
    }
    instances.push_back(Instance{instanceSpec.name, handle, object, dynamic_cast<EventSource*>(object),
                                 dynamic_cast<FallibleStage*>(object)});
    Instance& instance = instances.back();
    object->SetHandle(handle);
    object->SetManager(&manager);
    if (!guarded("Init", error, [&] { object->Init(); })) {
        problems.push_back(instanceSpec.where + ": " + described(instance.name, handle) + ": " + error);
        return;
    }
    configure(instance, instanceSpec, problems);
}

void Chain::configure(Instance& instance, const InstanceSpec& instanceSpec, Problems& problems) {
    PFBase& object = *instance.object;
    for (const InputSetting& setting : instanceSpec.inputs) {
        const int index = object.FindInput(setting.input);
        if (index < 0) {
            problems.push_back(setting.where + ": " + described(instance.name, instance.handle) +
                               " has no input " + quote(setting.input) +
                               "; its inputs: " + joinNamesOf(object.GetInputs()));
            continue;
        }
        const PFBase::Input& input = object.GetInputs()[static_cast<std::size_t>(index)];
        TextValue value;
        std::string error;
        if (!convertSetting(object, input.type, setting.value, value, error)) {
            problems.push_back(setting.where + ": " + described(instance.name, instance.handle) + ", input " +
                               quote(setting.input) + ": " + error);
            continue;
        }
        if (!guarded("setting input " + quote(setting.input), error,
                     [&] { object.SetInput(index, value.pointer()); }))
            problems.push_back(setting.where + ": " + described(instance.name, instance.handle) + ": " +
                               error);
    }
}

Chain::Instance* Chain::find(const std::string& name) {
    for (Instance& instance : instances)
        if (instance.name == name) return &instance;
    return nullptr;
}

void Chain::connect(const ConnectionSpec& connection, Problems& problems) {
    auto named = [&](const Endpoint& end, const char* side) -> Instance* {
        if (std::find(failedInstances.begin(), failedInstances.end(), end.instance) != failedInstances.end())
            return nullptr;  // its own problem is reported already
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
    if (output < 0 || input < 0) return;

    const std::string link = quote(connection.from.text) + " -> " + quote(connection.to.text);
    const PFBase::Output& out = sender->object->GetOutputs()[static_cast<std::size_t>(output)];
    const PFBase::Input& in = receiver->object->GetInputs()[static_cast<std::size_t>(input)];
    if (out.type != in.type) {
        problems.push_back(connection.where + ": connection " + link + " refused: output " + quote(out.name) +
                           " sends " + pfTypeName(out.type) + ", but input " + quote(in.name) + " takes " +
                           pfTypeName(in.type));
        return;
    }
    for (const ConnectionSpec& earlier : plan.connections) {
        if (&earlier == &connection) break;
        if (earlier.from.instance == connection.from.instance && earlier.from.port == connection.from.port &&
            earlier.to.instance == connection.to.instance && earlier.to.port == connection.to.port) {
            problems.push_back(connection.where + ": connection " + link + " is made twice (first at " +
                               earlier.where + "); every event would arrive twice");
            return;
        }
    }
    std::string error;
    if (!guarded("AddReceiver", error,
                 [&] { sender->object->AddReceiver(output, receiver->object, input); })) {
        problems.push_back(connection.where + ": connection " + link + ": " + error);
        return;
    }
    ++connections;
}

std::string Chain::sourceName() const { return source != nullptr ? source->name : std::string(); }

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
// its start reaches receivers that are ready; the source stops first.
void Chain::startAll() {
    for (Instance& instance : instances)
        if (&instance != source) instance.object->Start();
    if (source != nullptr) source->object->Start();
}

void Chain::stopAll() {
    if (source != nullptr) source->object->Stop();
    for (Instance& instance : instances)
        if (&instance != source) instance.object->Stop();
}

int Chain::run(const RunSettings& settings) {
    if (source == nullptr) return kExitConfiguration;
    std::string failure;
    std::string error;
    if (!guarded("Start", error, [&] { startAll(); })) failure = error;
    if (failure.empty()) stageFailure(failure);

    // Sends made while starting (set-up passes) are not events.
    std::vector<std::vector<unsigned long long>> sentAtStart;
    for (Instance& instance : instances) {
        sentAtStart.emplace_back();
        for (const PFBase::Output& output : instance.object->GetOutputs())
            sentAtStart.back().push_back(output.sendCount);
    }

    EventSource& events = *source->source;
    const long long known = events.KnownEventCount();
    const long long total =
        settings.events > 0 ? (known >= 0 ? std::min(known, settings.events) : settings.events) : known;
    DisplayBackend* backend = display ? display->backend() : nullptr;
    ProgressReport progress(!settings.quiet, total);
    long long sent = 0;
    bool windowClosed = false;
    // Made once: the text is too long to live inside a string, and built for every event it
    // would cost an allocation each time.
    const std::string sendingAnEvent = "sending an event";
    while (failure.empty() && (settings.events <= 0 || sent < settings.events) && !interrupted) {
        if (backend != nullptr) backend->BeginEvent(sent + 1);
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
        if (stageFailure(failure)) break;
        if (backend != nullptr && !backend->EndEvent()) {
            windowClosed = true;
            break;
        }
        progress.update(sent);
    }
    progress.finish();
    const double seconds = progress.elapsed();

    if (!guarded("Stop", error, [&] { stopAll(); }) && failure.empty()) failure = error;
    if (failure.empty()) stageFailure(failure);

    if (!settings.quiet) {
        std::vector<OutputCount> counts;
        for (std::size_t i = 0; i < instances.size(); ++i) {
            const auto& outputs = instances[i].object->GetOutputs();
            for (std::size_t o = 0; o < outputs.size(); ++o)
                counts.push_back(
                    {instances[i].name + ":" + outputs[o].name, outputs[o].sendCount - sentAtStart[i][o]});
        }
        std::cerr << summaryText(sent, seconds, counts);
        if (windowClosed) std::cerr << "The display window was closed; the run ended there.\n";
        if (interrupted) std::cerr << "Interrupted; the run ended after event " << sent << ".\n";
    }
    if (backend != nullptr) backend->Finish();
    if (!failure.empty()) {
        std::cerr << "zephor: error: " << failure << std::endl;
        return kExitRunFailure;
    }
    return interrupted ? kExitInterrupted : kExitSuccess;
}

InterruptGuard::InterruptGuard() {
    interrupted = 0;
    struct sigaction action {};
    action.sa_handler = onInterrupt;
    action.sa_flags = static_cast<int>(SA_RESETHAND);
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, &previous);
}

InterruptGuard::~InterruptGuard() { sigaction(SIGINT, &previous, nullptr); }

}  // namespace zephor_host
