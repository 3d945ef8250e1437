/*
 * Wires plug-ins together and pushes data through them by direct calls. A connection is held
 * twice: the sender keeps receiver, input index and setter at one position of three parallel
 * lists, and the receiver keeps the sender once per connection. Sending walks those lists and runs
 * each setter before it returns, so delivery goes depth first. Text from a host reaches the same
 * setters by another road: it is parsed into a TextValue, whose pointer is then fed like sent
 * data. Inputs and outputs must exist before they are connected, since names are resolved to
 * indices at that moment.
 */
#include "PFBase.h"

#include "EventSource.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <iostream>
#include <limits>

// The names go into messages. A type named here need not be convertible: FromText refuses
// vector<unsigned short>, for one.
const char* pfTypeName(pf_type type) {
    switch (type) {
        case PF_SHORT: return "short";
        case PF_INT: return "int";
        case PF_FLOAT: return "float";
        case PF_DOUBLE: return "double";
        case PF_CSTRING: return "C string";
        case PF_NONE: return "none";
        case PF_STRING: return "string";
        case PF_VSHORT: return "vector<short>";
        case PF_VUSHORT: return "vector<unsigned short>";
        case PF_VULONG: return "vector<unsigned long long>";
        case PF_VUINT: return "vector<unsigned int>";
        case PF_VFLOAT: return "vector<float>";
        case PF_VDOUBLE: return "vector<double>";
        case PF_VSTRING: return "vector<string>";
        case PF_EVENT: return "FlowEvent";
        default: return "unknown type";
    }
}

// Chooses the member by type, which FromText sets before it parses. The address points into this
// object, so it must not be used after the object is gone; types without storage here, such as
// PF_EVENT, give null.
void* TextValue::pointer() {
    switch (type) {
        case PF_SHORT: return &shortValue;
        case PF_INT: return &intValue;
        case PF_FLOAT: return &floatValue;
        case PF_DOUBLE: return &doubleValue;
        // The characters, not the string object; an empty text still gives a valid pointer, to its
        // terminating zero.
        case PF_CSTRING: return &text[0];
        case PF_STRING: return &text;
        case PF_VSHORT: return &shorts;
        case PF_VULONG: return &ulongs;
        case PF_VFLOAT: return &floats;
        case PF_VDOUBLE: return &doubles;
        case PF_VSTRING: return &strings;
        default: return nullptr;
    }
}

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// A run of blanks counts as one separator and blanks at the ends give no word: " 1  2 " becomes
// "1" and "2", and blank text an empty list.
std::vector<std::string> splitWords(const std::string& text) {
    std::vector<std::string> words;
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && isBlank(text[i])) ++i;
        std::size_t start = i;
        while (i < text.size() && !isBlank(text[i])) ++i;
        // After trailing blanks both loops stop at the end with i equal to start, so no empty word
        // is added.
        if (i > start) words.emplace_back(text, start, i - start);
    }
    return words;
}

// Whole-word parses in the C locale: the word must be a number and nothing else.
template <class Integer>
bool parseInteger(const std::string& word, Integer& value) {
    const char* first = word.data();
    const char* last = first + word.size();
    // from_chars takes no leading plus, so it is skipped here: "+7" is parsed as 7, while "+"
    // alone leaves nothing and is refused.
    if (first != last && *first == '+') ++first;
    if (first == last) return false;
    // from_chars for unsigned types would read "-1" as an error anyway; keep it so.
    auto result = std::from_chars(first, last, value, 10);
    // Both tests are needed: "12x" parses as 12 without an error but stops at the x, while "40000"
    // for a short is read to its end but is out of range.
    return result.ec == std::errc() && result.ptr == last;
}

template <class Real>
bool parseReal(const std::string& word, Real& value) {
    const char* first = word.data();
    const char* last = first + word.size();
    if (first != last && *first == '+') ++first;
    if (first == last) return false;
    // The general format takes fixed and exponent notation, so "2.5" and "1e3" both pass, but
    // "0x10" stops after the 0 and is refused.
    auto result = std::from_chars(first, last, value, std::chars_format::general);
    if (result.ec == std::errc() && result.ptr == last) return true;
    // from_chars reports overflow as out of range; so do we.
    return false;
}

// Has no general body, so parseList works just for the element types specialized below.
template <class Element>
bool parseElement(const std::string& word, Element& value);
template <>
bool parseElement(const std::string& word, short& value) { return parseInteger(word, value); }
template <>
bool parseElement(const std::string& word, unsigned long long& value) { return parseInteger(word, value); }
template <>
bool parseElement(const std::string& word, float& value) { return parseReal(word, value); }
template <>
bool parseElement(const std::string& word, double& value) { return parseReal(word, value); }

const char* elementName(pf_type vectorType) {
    switch (vectorType) {
        case PF_VSHORT: return "short";
        case PF_VULONG: return "unsigned long long";
        case PF_VFLOAT: return "float";
        default: return "double";
    }
}

// Stops at the first bad word and names it in error; the elements before it stay in values. Text
// without words succeeds with an empty list.
template <class Element>
bool parseList(pf_type type, const std::string& text, std::vector<Element>& values, std::string& error) {
    values.clear();
    for (const std::string& word : splitWords(text)) {
        Element element{};
        if (!parseElement(word, element)) {
            error = std::string("expected ") + pfTypeName(type) + " (numbers separated by blanks), but \"" +
                    word + "\" in \"" + text + "\" is not a " + elementName(type);
            return false;
        }
        values.push_back(element);
    }
    return true;
}

std::string trimmed(const std::string& text) {
    std::size_t begin = 0, end = text.size();
    while (begin < end && isBlank(text[begin])) ++begin;
    while (end > begin && isBlank(text[end - 1])) --end;
    return text.substr(begin, end - begin);
}

}  // namespace

EventSource::~EventSource() = default;
FallibleStage::~FallibleStage() = default;
SettingRefusals::~SettingRefusals() = default;
EventRefusals::~EventRefusals() = default;
FileUser::~FileUser() = default;

ShardableSource::~ShardableSource() = default;

// An inputBeingFed of -1 means that no setter is running.
PFBase::PFBase(pluginHandle* handle, const std::string& name)
    : name(name), inputBeingFed(-1), handle(handle), manager(nullptr), layoutX(0), layoutY(0) {}

PFBase::~PFBase() {
    // No sender may call into a deleted receiver, and no receiver keeps a dangling sender.
    std::vector<PFBase*> feeding(senders);
    // Sorting brings equal senders together, so each is told once, with its number of connections:
    // senders A, B, A give A with 2 and B with 1.
    std::sort(feeding.begin(), feeding.end());
    for (auto first = feeding.begin(); first != feeding.end();) {
        const auto last = std::upper_bound(first, feeding.end(), *first);
        // A plug-in connected to itself is skipped, as its own lists go away with it.
        if (*first != this) (*first)->ForgetReceiver(this, static_cast<std::size_t>(last - first));
        first = last;
    }
    // A receiver connected several times is told several times; the first call removes all its
    // entries for this object and the later ones find nothing.
    for (Output& output : outputs)
        for (PFBase* receiver : output.receivers)
            if (receiver != this) receiver->ForgetSender(this);
}

void PFBase::Init() {}
void PFBase::Reset() {}

void PFBase::AddReceiver(const std::string& output, PFBase* receiver, const std::string& input) {
    const int outputIndex = FindOutput(output);
    // A null receiver gets -1 here and so ends in the message below instead of being dereferenced.
    const int inputIndex = receiver != nullptr ? receiver->FindInput(input) : -1;
    if (outputIndex < 0 || inputIndex < 0) {
        std::cerr << GetName() << ": cannot connect output \"" << output << "\" to input \"" << input
                  << "\"" << (outputIndex < 0 ? ": no such output" : ": no such input") << std::endl;
        return;
    }
    AddReceiver(outputIndex, receiver, inputIndex);
}

void PFBase::AddReceiver(int output, PFBase* receiver, int input) {
    if (receiver == nullptr || output < 0 || output >= static_cast<int>(outputs.size()) || input < 0 ||
        input >= static_cast<int>(receiver->inputs.size())) {
        std::cerr << GetName() << ": cannot connect output " << output << " to input " << input
                  << ": no such output or input" << std::endl;
        return;
    }
    Output& out = outputs[output];
    // The three lists must grow and shrink together, since position k in each describes the same
    // connection. The setter is a copy: a later change to the input's setter does not reach it
    // until RefreshReceivers runs.
    out.receivers.push_back(receiver);
    out.inputIndices.push_back(input);
    out.setters.push_back(receiver->inputs[input].setter);
    receiver->SetSender(input, this, output);
}

void PFBase::RemoveReceiver(const std::string& output, PFBase* receiver, const std::string& input) {
    if (receiver == nullptr) return;
    RemoveReceiver(FindOutput(output), receiver, receiver->FindInput(input));
}

// Removes one connection, the first that matches. A pair connected twice therefore takes two calls
// to undo, and erasing a single senders entry below keeps the receiver's count equal to the
// connections left.
void PFBase::RemoveReceiver(int output, PFBase* receiver, int input) {
    if (output < 0 || output >= static_cast<int>(outputs.size())) return;
    Output& out = outputs[output];
    for (std::size_t k = 0; k < out.receivers.size(); ++k) {
        if (out.receivers[k] == receiver && out.inputIndices[k] == input) {
            out.receivers.erase(out.receivers.begin() + static_cast<long>(k));
            out.inputIndices.erase(out.inputIndices.begin() + static_cast<long>(k));
            out.setters.erase(out.setters.begin() + static_cast<long>(k));
            auto it = std::find(receiver->senders.begin(), receiver->senders.end(), this);
            if (it != receiver->senders.end()) receiver->senders.erase(it);
            return;
        }
    }
}

// Copies the setters anew from the receivers' inputs, which GetInputs lets callers change after a
// connection was made.
void PFBase::RefreshReceivers() {
    for (Output& out : outputs)
        for (std::size_t k = 0; k < out.receivers.size(); ++k)
            out.setters[k] = out.receivers[k]->inputs[static_cast<std::size_t>(out.inputIndices[k])].setter;
}

void PFBase::SetSender(const std::string& input, PFBase* sender, const std::string& output) {
    if (sender == nullptr) return;
    SetSender(FindInput(input), sender, sender->FindOutput(output));
}

// Stores the sender alone, once per call; the indices serve as a check, so that a name which was
// not found (-1) records nothing.
void PFBase::SetSender(int input, PFBase* sender, int output) {
    if (sender == nullptr || input < 0 || output < 0) return;
    senders.push_back(sender);
}

void PFBase::SetInput(const std::string& input, void* value) {
    const int index = FindInput(input);
    if (index < 0) {
        std::cerr << GetName() << ": no input \"" << input << "\"" << std::endl;
        return;
    }
    SetInput(index, value);
}

void PFBase::SetInput(int input, void* value) {
    if (input < 0 || input >= static_cast<int>(inputs.size())) {
        std::cerr << GetName() << ": no input with index " << input << std::endl;
        return;
    }
    Deliver(*this, input, inputs[static_cast<std::size_t>(input)].setter, value);
}

void PFBase::Deliver(PFBase& receiver, int input, Setter setter, void* value) {
    const Input& in = receiver.inputs[static_cast<std::size_t>(input)];
    // Deliveries nest, so the old index is kept and put back: if the setter of input 0 sends data
    // that comes back to input 2 of the same object, GetInputIndex gives 2 during the inner call
    // and 0 again after it.
    const int previous = receiver.inputBeingFed;
    receiver.inputBeingFed = input;
    // A forwarded input runs on target, yet the index set above is the receiver's; the target's
    // own is not touched.
    if (in.redirect != in.setter && in.target != nullptr)
        (in.target->*in.redirect)(value);
    else
        (receiver.*setter)(value);
    receiver.inputBeingFed = previous;
}

void PFBase::SendOutput(unsigned output, void* data) {
    if (output >= outputs.size()) return;
    SendOutput(outputs[output], data);
}

// Hands the same data pointer to each receiver in order of connection, so a change that one makes
// to the data is seen by the next.
void PFBase::SendOutput(Output& output, void* data) {
    // Counts the send even when nothing is connected.
    ++output.sendCount;
    // Indexing, not iterators: a receiver may add or remove connections while it runs.
    for (std::size_t k = 0; k < output.receivers.size(); ++k)
        Deliver(*output.receivers[k], output.inputIndices[k], output.setters[k], data);
}

void PFBase::Start() {}
void PFBase::Stop() {}

void PFBase::SetLayout(int x, int y) {
    layoutX = x;
    layoutY = y;
}

void PFBase::GetLayout(int& x, int& y) const {
    x = layoutX;
    y = layoutY;
}

void PFBase::SetName(const std::string& newName) { name = newName; }
const std::string& PFBase::GetName() const { return name; }
void PFBase::SetHandle(pluginHandle* newHandle) { handle = newHandle; }
pluginHandle* PFBase::GetHandle() const { return handle; }
void PFBase::SetManager(PFManager* newManager) { manager = newManager; }
PFManager* PFBase::GetManager() const { return manager; }
std::vector<PFBase::Input>& PFBase::GetInputs() { return inputs; }
std::vector<PFBase::Output>& PFBase::GetOutputs() { return outputs; }

bool PFBase::FromText(pf_type type, const std::string& text, TextValue& value, std::string& error) const {
    value.type = type;
    // Only numbers use the trimmed word; the string types keep text exactly as given, and the list
    // types split it themselves.
    const std::string word = trimmed(text);
    auto fail = [&](const char* expected) {
        error = std::string("expected ") + expected + ", but got \"" + text + "\"";
        return false;
    };
    switch (type) {
        case PF_SHORT:
            if (!parseInteger(word, value.shortValue)) return fail("short (a whole number from -32768 to 32767)");
            return true;
        case PF_INT:
            if (!parseInteger(word, value.intValue)) return fail("int (a whole number)");
            return true;
        case PF_FLOAT:
            if (!parseReal(word, value.floatValue)) return fail("float (a number)");
            return true;
        case PF_DOUBLE:
            if (!parseReal(word, value.doubleValue)) return fail("double (a number)");
            return true;
        case PF_CSTRING:
        case PF_STRING: value.text = text; return true;
        case PF_VSHORT: return parseList(type, text, value.shorts, error);
        case PF_VULONG: return parseList(type, text, value.ulongs, error);
        case PF_VFLOAT: return parseList(type, text, value.floats, error);
        case PF_VDOUBLE: return parseList(type, text, value.doubles, error);
        case PF_VSTRING: value.strings = splitWords(text); return true;
        case PF_EVENT: return fail("FlowEvent, which comes from another plug-in and cannot be given as text");
        // Reached by types such as PF_VUINT, which have a name but no storage in TextValue.
        default:
            error = std::string("type ") + std::to_string(type) + " (" + pfTypeName(type) +
                    ") cannot be given as text, got \"" + text + "\"";
            return false;
    }
}

bool PFBase::SetInputFromText(const std::string& input, const std::string& text, std::string& error) {
    const int index = FindInput(input);
    if (index < 0) {
        error = "no input \"" + input + "\"";
        return false;
    }
    // value lives until this method returns and the setter gets a pointer into it, so a setter
    // that needs the data later must copy it. A failed conversion returns before the setter is
    // called.
    TextValue value;
    if (!FromText(inputs[static_cast<std::size_t>(index)].type, text, value, error)) return false;
    SetInput(index, value.pointer());
    return true;
}

// The first match wins, so of two inputs with the same name the later one is not found by name.
int PFBase::FindInput(const std::string& inputName) const {
    for (std::size_t i = 0; i < inputs.size(); ++i)
        if (inputs[i].name == inputName) return static_cast<int>(i);
    return -1;
}

int PFBase::FindOutput(const std::string& outputName) const {
    for (std::size_t i = 0; i < outputs.size(); ++i)
        if (outputs[i].name == outputName) return static_cast<int>(i);
    return -1;
}

// A null target ends the forwarding: redirect becomes the setter again, which is how
// AddInputSetter leaves a new input and what Deliver reads as not forwarded.
void PFBase::RedirectInput(int input, PFBase* target, Setter redirect) {
    if (input < 0 || input >= static_cast<int>(inputs.size())) return;
    inputs[static_cast<std::size_t>(input)].target = target;
    inputs[static_cast<std::size_t>(input)].redirect = target != nullptr ? redirect : inputs[static_cast<std::size_t>(input)].setter;
}

void PFBase::AddInputSetter(const std::string& inputName, Setter setter, pf_type type,
                            const std::string& inputDescription) {
    inputs.push_back(Input{inputName, setter, type, inputDescription, setter, nullptr});
}

void PFBase::AddOutput(const std::string& outputName, pf_type type, const std::string& outputDescription) {
    outputs.push_back(Output{outputName, type, outputDescription, {}, {}, {}, 0});
}

// Drops all entries of sender at once, unlike RemoveReceiver, because the sender is being
// destroyed.
void PFBase::ForgetSender(PFBase* sender) {
    senders.erase(std::remove(senders.begin(), senders.end(), sender), senders.end());
}

// connections: how often receiver stands in the receiver lists (its senders list holds this
// object once per connection). Lists are searched from their end and the search stops when all
// are found: a chain deleted in reverse order of making finds each at once, however many
// receivers a sender has.
void PFBase::ForgetReceiver(PFBase* receiver, std::size_t connections) {
    for (Output& out : outputs) {
        // The test comes before the subtraction, so the unsigned k runs from size - 1 down to 0.
        // Erasing at k moves only entries already visited.
        for (std::size_t k = out.receivers.size(); k-- > 0 && connections > 0;) {
            if (out.receivers[k] != receiver) continue;
            --connections;
            out.receivers.erase(out.receivers.begin() + static_cast<long>(k));
            out.inputIndices.erase(out.inputIndices.begin() + static_cast<long>(k));
            out.setters.erase(out.setters.begin() + static_cast<long>(k));
        }
    }
}
