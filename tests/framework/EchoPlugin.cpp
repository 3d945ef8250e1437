// A minimal plug-in: remembers its configuration and forwards events.
#include <iostream>
#include <string>
#include <vector>

#include "FlowEvent.h"
#include "PFBase.h"

class EchoPlugin : public PFBase {
public:
    // The base gets a placeholder name first, and SetName puts the real one in place before
    // GetName() is printed. The order of the AddInput calls gives the indexes: event 0, gain 1,
    // labels 2.
    explicit EchoPlugin(const std::string& name) : PFBase(nullptr, "NoName") {
        SetName(name);
        SetDescription("Forwards every event and remembers its configuration");
        AddInput("event", &EchoPlugin::forward, PF_EVENT, "event to forward");
        AddInput("gain", &EchoPlugin::setGain, PF_DOUBLE, "a number to remember");
        AddInput("labels", &EchoPlugin::setLabels, PF_VSTRING, "words to remember");
        AddOutput("event", PF_EVENT, "the same event");
        std::cout << GetName() << " instantiated" << std::endl;
    }
    ~EchoPlugin() override { std::cout << GetName() << " deleted" << std::endl; }
    void Init() override { std::cout << GetName() << " initialized." << std::endl; }

    void forward(FlowEvent* event) {
        (*event)["echoed_by_" + GetName()] = FlowProperty(PF_DOUBLE, FlowBinning(), &gain);
        SendOutput(0, event);
    }
    // Copies the number, so the caller's variable need not outlive the call.
    void setGain(double* value) { gain = *value; }
    void setLabels(std::vector<std::string>* value) { labels = *value; }

private:
    double gain = 0.0;
    std::vector<std::string> labels;
};

PF_PLUGIN_FACTORY(EchoPlugin)
