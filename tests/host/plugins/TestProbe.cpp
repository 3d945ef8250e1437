// A stage for host tests: prints every value it is given (one input of every
// type a chain file can set), the argument vector "ONX_ARGS" and the GUI it
// finds at Init, and turns every event into a line of text. On request it
// refuses a setting, refuses events, or stalls inside an event.
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "EventSource.h"
#include "FlowEvent.h"
#include "PFBase.h"
#include "PFManager.h"

namespace {
// Writes values with the stream's default six digits: {1, 2.5} becomes "[1,2.5]" and an empty
// vector "[]".
template <class T>
std::string list(const std::vector<T>& values) {
    std::ostringstream out;
    out << "[";
    for (std::size_t i = 0; i < values.size(); ++i) out << (i > 0 ? "," : "") << values[i];
    out << "]";
    return out.str();
}
}  // namespace

// Most setters print their value at once, while failAt, refuseFrom, stallAt and complain are
// stored silently and steer take() later. For each real event take() counts, stalls, complains,
// refuses and describes, in that order. StageFailure() and EventsRefused() report from the
// counters it keeps.
class TestProbe : public PFBase, public FallibleStage, public SettingRefusals, public EventRefusals {
public:
    explicit TestProbe(const std::string& name) : PFBase(nullptr, "NoName") {
        SetName(name);
        SetDescription("Prints what it is given and describes every event as text");
        AddInput("event", &TestProbe::take, PF_EVENT, "events to describe");
        AddInput("s", &TestProbe::setShort, PF_SHORT, "a short");
        AddInput("i", &TestProbe::setInt, PF_INT, "an int");
        AddInput("f", &TestProbe::setFloat, PF_FLOAT, "a float");
        AddInput("d", &TestProbe::setDouble, PF_DOUBLE, "a double");
        AddInput("c", &TestProbe::setCString, PF_CSTRING, "a C string");
        AddInput("str", &TestProbe::setString, PF_STRING, "a string");
        AddInput("vs", &TestProbe::setShorts, PF_VSHORT, "shorts");
        AddInput("vu", &TestProbe::setULongs, PF_VULONG, "unsigned 64-bit numbers");
        AddInput("vf", &TestProbe::setFloats, PF_VFLOAT, "floats");
        AddInput("vd", &TestProbe::setDoubles, PF_VDOUBLE, "doubles");
        AddInput("vstr", &TestProbe::setStrings, PF_VSTRING, "texts");
        AddInput("failAt", &TestProbe::setFailAt, PF_INT, "event after which the stage reports a failure");
        AddInput("positive", &TestProbe::setPositive, PF_INT, "a whole number above 0; others are refused");
        AddInput("refuseFrom", &TestProbe::setRefuseFrom, PF_INT,
                 "event from which on every event is refused with a message (0: none)");
        AddInput("stallAt", &TestProbe::setStallAt, PF_INT,
                 "event in which the stage stalls for a minute, signals or not (0: none)");
        // Chamber conditions and a seed, as the simulation and the converters take them.
        AddInput("R6R7", &TestProbe::setR6R7, PF_VFLOAT, "divider resistors");
        AddInput("gas", &TestProbe::setGas, PF_STRING, "drift gas");
        AddInput("hv", &TestProbe::setHV, PF_FLOAT, "high voltage");
        AddInput("press", &TestProbe::setPress, PF_FLOAT, "pressure");
        AddInput("seed", &TestProbe::setSeed, PF_INT, "a seed");
        AddInput("draw", &TestProbe::setDraw, PF_INT,
                 "prints that many numbers of the C library's generator");
        AddInput("complain", &TestProbe::setComplain, PF_INT,
                 "1: says the same line about every event, as a plug-in with a bad setting does");
        // take() sends by position, 0 for the event and 1 for the text, so these two outputs must
        // keep their order.
        AddOutput("event", PF_EVENT, "the same event");
        AddOutput("text", PF_CSTRING, "one line per event");
        std::cout << GetName() << " instantiated" << std::endl;
    }
    ~TestProbe() override {
        // Null unless Init() opened a GUI. The interface belongs to the display side and must
        // still exist when the stage is deleted.
        if (gui != nullptr) gui->release();
        std::cout << GetName() << " deleted" << std::endl;
    }
    void Init() override {
        // Seeds the C library's generator from the clock, as the noise plug-in does.
        std::srand(static_cast<unsigned>(std::time(nullptr)) ^ static_cast<unsigned>(getpid()));
        std::cout << GetName() << " initialized." << std::endl;
        std::vector<char*> args = PFManager::GetArgs("ONX_ARGS");
        std::cout << GetName() << ": ONX_ARGS";
        for (char* arg : args) std::cout << " " << arg;
        std::cout << std::endl;
        // A missing manager and a manager without a GUI are treated alike: both print "gui no" and
        // leave gui null.
        GuiAccess* access = GetManager() != nullptr ? GetManager()->GetGui() : nullptr;
        std::cout << GetName() << ": gui " << (access != nullptr ? "yes" : "no") << std::endl;
        if (access != nullptr)
            gui = access->openGui(static_cast<int>(args.size()), args.data(), GetName(), "");
    }
    void Start() override { std::cout << GetName() << " started" << std::endl; }
    void Stop() override { std::cout << GetName() << " stopped" << std::endl; }
    std::string StageFailure() const override {
        // An empty text means no failure. With failAt = 3 it stays empty after events 1 and 2,
        // then reads "gave up after event 3"; the number goes on growing if more events arrive.
        // With failAt at 0 it stays empty.
        return failAt > 0 && events >= failAt ? "gave up after event " + std::to_string(events)
                                              : std::string();
    }

    unsigned long long EventsRefused() const override { return refused; }

    void take(FlowEvent* event) {
        // The set-up pass is handed on but neither counted nor described, so event 1 is the first
        // real event.
        if (event->setupPass) {
            std::cout << GetName() << ": set-up pass" << std::endl;
            SendOutput(0, event);
            return;
        }
        // Counted before the checks below, so numbers start at 1 and the default stallAt of 0
        // never matches. Refused events count too.
        ++events;
        if (events == stallAt) {
            std::cout << GetName() << ": stalls in event " << events << std::endl;
            // Sleeps on through the signals that cut each sleep short.
            const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
            // The steady clock keeps the minute the same when the system time is changed.
            // Afterwards the event is handled like any other.
            while (std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (complain != 0) std::cout << GetName() << ": the same complaint about every event" << std::endl;
        // Returns before either output is sent, so later stages see nothing of a refused event.
        // With refuseFrom = 2 and three events, event 1 passes and EventsRefused() ends at 2.
        if (refuseFrom > 0 && events >= refuseFrom) {
            ++refused;
            std::cout << GetName() << ": event " << events << " refused" << std::endl;
            return;
        }
        // The cast relies on the column holding a std::vector<double>, as TestSource sends it; its
        // first event gives "<name> saw [1,0.5]". An event without the column is described as "?".
        FlowProperty* value = event->GetProperty("value");
        text = GetName() + " saw " +
               (value != nullptr ? list(*static_cast<std::vector<double>*>(value->data)) : "?");
        SendOutput(0, event);
        // The output carries a bare pointer into text. Being a member, text outlives this call,
        // but the next event overwrites it.
        SendOutput(1, const_cast<char*>(text.c_str()));
    }
    void setShort(short* v) { print("s", *v); }
    void setInt(int* v) { print("i", *v); }
    void setFloat(float* v) { print("f", *v); }
    void setDouble(double* v) {
        std::ostringstream out;
        // Seventeen significant digits identify a double exactly, so a value changed on its way
        // here shows up: 0.1 prints as 0.10000000000000001.
        out.precision(17);
        out << *v;
        print("d", out.str());
    }
    // The angle brackets make empty texts and outer blanks visible: an empty string prints as
    // "<>".
    void setCString(const char* v) { print("c", std::string("<") + v + ">"); }
    void setString(std::string* v) { print("str", "<" + *v + ">"); }
    void setShorts(std::vector<short>* v) { print("vs", list(*v)); }
    void setULongs(std::vector<unsigned long long>* v) { print("vu", list(*v)); }
    void setFloats(std::vector<float>* v) { print("vf", list(*v)); }
    void setDoubles(std::vector<double>* v) { print("vd", list(*v)); }
    void setStrings(std::vector<std::string>* v) {
        std::string joined;
        // The brackets alone separate the items: {"a", "b c"} prints as "<a><b c>", and an empty
        // vector prints nothing after the equals sign.
        for (const std::string& s : *v) joined += "<" + s + ">";
        print("vstr", joined);
    }
    void setFailAt(int* v) { failAt = *v; }
    void setPositive(int* v) {
        // Zero and negative values are refused with the expected form as the message, and no
        // "positive" line is printed for them.
        if (*v <= 0) return RefuseSetting("a whole number above 0");
        print("positive", *v);
    }
    void setRefuseFrom(int* v) { refuseFrom = *v; }
    void setStallAt(int* v) { stallAt = *v; }
    void setR6R7(std::vector<float>* v) { print("R6R7", list(*v)); }
    void setGas(std::string* v) { print("gas", "<" + *v + ">"); }
    void setHV(float* v) { print("hv", *v); }
    void setPress(float* v) { print("press", *v); }
    void setSeed(int* v) { print("seed", *v); }
    void setDraw(int* v) {
        std::ostringstream drawn;
        // Takes numbers from the generator shared by the whole process, so drawing here shifts
        // what later callers of std::rand() get. Zero or a negative count draws none and prints an
        // empty value.
        for (int k = 0; k < *v; ++k) drawn << (k > 0 ? " " : "") << std::rand();
        print("draw", drawn.str());
    }
    void setComplain(int* v) { complain = *v; }

private:
    template <class T>
    void print(const char* input, const T& value) {
        // std::endl flushes each line, so it is out even if the process is killed later, for
        // example during a stall.
        std::cout << GetName() << ": " << input << " = " << value << std::endl;
    }
    GuiInterface* gui = nullptr;
    int failAt = 0;
    int refuseFrom = 0;
    int stallAt = 0;
    int complain = 0;
    int events = 0;
    unsigned long long refused = 0;
    std::string text;
};

PF_PLUGIN_FACTORY(TestProbe)
