#pragma once

#include <string>
#include <type_traits>
#include <vector>

#include "pf_type.h"

class PFManager;

// The host's token for a loaded plug-in; plug-ins only pass it around.
struct pluginHandle;

// A value of any pf_type made from text, owning its storage, so that a host can
// feed any input from a configuration file or a command line.
struct TextValue {
    pf_type type = PF_NONE;
    short shortValue = 0;
    int intValue = 0;
    float floatValue = 0.0f;
    double doubleValue = 0.0;
    std::string text;  // PF_STRING, and the characters behind PF_CSTRING
    std::vector<short> shorts;
    std::vector<unsigned long long> ulongs;
    std::vector<float> floats;
    std::vector<double> doubles;
    std::vector<std::string> strings;

    // What a setter of this type receives (for PF_CSTRING the characters themselves).
    void* pointer();
};

// Base of every plug-in: named inputs with typed setters, named outputs with
// receiver lists, and direct, nested delivery of data from outputs to inputs.
class PFBase {
public:
    typedef void (PFBase::*Setter)(void*);

    struct Input {
        std::string name;
        Setter setter;
        pf_type type;
        std::string description;
        Setter redirect;  // equal to setter unless the input is forwarded to target
        PFBase* target;
    };

    struct Output {
        std::string name;
        pf_type type;
        std::string description;
        std::vector<PFBase*> receivers;
        std::vector<int> inputIndices;
        std::vector<Setter> setters;
        unsigned long long sendCount;  // sends so far, for the host's run summary
    };

    PFBase(pluginHandle* handle, const std::string& name);
    PFBase(const PFBase&) = delete;
    PFBase& operator=(const PFBase&) = delete;

    virtual ~PFBase();
    virtual void Init();
    virtual void Reset();
    virtual void AddReceiver(const std::string& output, PFBase* receiver, const std::string& input);
    virtual void AddReceiver(int output, PFBase* receiver, int input);
    virtual void RemoveReceiver(const std::string& output, PFBase* receiver, const std::string& input);
    virtual void RemoveReceiver(int output, PFBase* receiver, int input);
    virtual void RefreshReceivers();
    // Records that output of sender feeds input; AddReceiver calls it on the receiver.
    virtual void SetSender(const std::string& input, PFBase* sender, const std::string& output);
    virtual void SetSender(int input, PFBase* sender, int output);
    virtual void SetInput(const std::string& input, void* value);
    virtual void SetInput(int input, void* value);
    virtual void SendOutput(unsigned output, void* data);
    virtual void Start();
    virtual void Stop();
    // Where a graphical host draws the plug-in; unused by the plug-ins themselves.
    virtual void SetLayout(int x, int y);
    virtual void GetLayout(int& x, int& y) const;
    virtual void SetName(const std::string& name);
    virtual const std::string& GetName() const;
    virtual void SetHandle(pluginHandle* handle);
    virtual pluginHandle* GetHandle() const;
    virtual void SetManager(PFManager* manager);
    virtual PFManager* GetManager() const;
    virtual void SendOutput(Output& output, void* data);
    virtual std::vector<Input>& GetInputs();
    virtual std::vector<Output>& GetOutputs();

    // Text converters: turn text into a value of the given type. On failure the
    // message names the expected type and the text; value is then unspecified.
    virtual bool FromText(pf_type type, const std::string& text, TextValue& value,
                          std::string& error) const;
    // Converts text to the input's type and feeds it; false with a message otherwise.
    virtual bool SetInputFromText(const std::string& input, const std::string& text,
                                  std::string& error);

    // Input helpers.
    int FindInput(const std::string& name) const;   // -1 when there is none
    int FindOutput(const std::string& name) const;  // -1 when there is none
    int GetInputIndex() const { return inputBeingFed; }  // the input whose setter runs
    // Forwards input to another object's setter (the redirect rule of SetInput).
    void RedirectInput(int input, PFBase* target, Setter redirect);

    const std::string& GetDescription() const { return description; }

protected:
    template <class Plugin, class Value>
    void AddInput(const std::string& name, void (Plugin::*setter)(Value*), pf_type type,
                  const std::string& description) {
        static_assert(std::is_base_of<PFBase, Plugin>::value, "setter must be a plug-in member");
        // Setters differ only in the pointee type of their argument; every call passes
        // a pointer to a value of the input's type, so the stored form takes void*.
        auto erased = reinterpret_cast<void (Plugin::*)(void*)>(setter);
        AddInputSetter(name, static_cast<Setter>(erased), type, description);
    }
    void AddOutput(const std::string& name, pf_type type, const std::string& description);
    void SetDescription(const std::string& text) { description = text; }

private:
    void AddInputSetter(const std::string& name, Setter setter, pf_type type,
                        const std::string& description);
    // Calls input of receiver with value: through the input's redirect when it has one, else
    // through setter (the input's own, or the one an output recorded when it connected).
    static void Deliver(PFBase& receiver, int input, Setter setter, void* value);
    void ForgetSender(PFBase* sender);
    void ForgetReceiver(PFBase* receiver, std::size_t connections);

    std::string name;
    std::string description;
    std::vector<Input> inputs;
    std::vector<Output> outputs;
    std::vector<PFBase*> senders;  // one entry per connection that feeds this object
    int inputBeingFed;
    pluginHandle* handle;
    PFManager* manager;
    int layoutX;
    int layoutY;
};

extern "C" PFBase* newObject(std::string& name);
extern "C" void delObject(void* object);

// Defines the two exported factory functions of a plug-in library.
#define PF_PLUGIN_FACTORY(PluginClass)                                                        \
    extern "C" __attribute__((visibility("default"))) PFBase* newObject(std::string& name) { \
        return new PluginClass(name);                                                        \
    }                                                                                        \
    extern "C" __attribute__((visibility("default"))) void delObject(void* object) {         \
        delete static_cast<PFBase*>(object);                                                 \
    }
