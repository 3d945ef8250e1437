/*
 * Turns fuzz bytes into events with drawn column names, types, lengths and contents, and reads
 * received events through in a sink. A column holds only a raw pointer into a storage that the
 * builder owns, so storages and events are kept until the builder goes, and nothing it hands out
 * may be used after that. Each call of change makes one step on the current event or picks
 * another, and eventToSend then hands out the current one. All draws come from one provider, so
 * changing their order changes what a saved input means. The sink adds name lengths and vector
 * contents to a checksum, which makes it touch memory the columns point to.
 */
#include "FuzzEvents.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "FuzzSupport.h"

namespace fuzz_events {

namespace {
constexpr std::size_t kMaxColumnLength = 80;  // entries; longer columns only slow the search down
constexpr std::size_t kMaxTextLength = 24;    // characters of a text entry
constexpr int kMaxNesting = 2;                // nested events within nested events
const char* const kExtraNames[] = {"", "x", "event", "Channel", "noise"};

// Declared without a body: a value type that has no specialisation below fails to build instead of
// getting a default.
template <class Value>
Value draw(FuzzedDataProvider& in);
template <>
short draw<short>(FuzzedDataProvider& in) {
    return fuzz_support::drawShort(in);
}
// The unsigned types reuse the signed draws and convert them, so the edges carry over: -1 becomes
// 65535 here, and 4294967295 for unsigned int.
template <>
unsigned short draw<unsigned short>(FuzzedDataProvider& in) {
    return static_cast<unsigned short>(fuzz_support::drawShort(in));
}
template <>
int draw<int>(FuzzedDataProvider& in) {
    return fuzz_support::drawInt(in);
}
template <>
unsigned int draw<unsigned int>(FuzzedDataProvider& in) {
    return static_cast<unsigned int>(fuzz_support::drawInt(in));
}
template <>
unsigned long long draw<unsigned long long>(FuzzedDataProvider& in) {
    return fuzz_support::drawULong(in);
}
template <>
float draw<float>(FuzzedDataProvider& in) {
    return fuzz_support::drawFloat(in);
}
template <>
double draw<double>(FuzzedDataProvider& in) {
    return fuzz_support::drawDouble(in);
}
template <>
std::string draw<std::string>(FuzzedDataProvider& in) {
    return fuzz_support::drawText(in, kMaxTextLength);
}
}  // namespace

template <class Value>
struct EventBuilder::VectorStorage : Storage {
    std::vector<Value> values;
    // The column gets the address of the vector itself, not of its elements, so it stays valid
    // when a refill changes the length and the elements move.
    void* data() override { return &values; }
    void refill(EventBuilder& builder) override {
        values.resize(builder.drawLength());
        for (Value& value : values) value = draw<Value>(builder.in);
    }
};

template <class Value>
struct EventBuilder::ScalarStorage : Storage {
    Value value{};
    void* data() override { return &value; }
    void refill(EventBuilder& builder) override { value = draw<Value>(builder.in); }
};

// A C string whose characters stay where they are when it is refilled, as a source's buffer
// would: the column's pointer is to them, not to a string that may move.
struct EventBuilder::CTextStorage : Storage {
    // One place more than the longest text, for the zero byte: 24 characters fill all 25.
    std::array<char, kMaxTextLength + 1> text{};
    void* data() override { return text.data(); }
    void refill(EventBuilder& builder) override {
        const std::string drawn = fuzz_support::drawText(builder.in, kMaxTextLength);
        std::memcpy(text.data(), drawn.c_str(), drawn.size() + 1);
    }
};

// A refill adds up to three columns and clears nothing, so earlier columns stay unless their name
// is drawn again. Each added column that has data points to new storage, so events never nest in a
// ring.
struct EventBuilder::EventStorage : Storage {
    FlowEvent nested;
    void* data() override { return &nested; }
    void refill(EventBuilder& builder) override {
        // With the count at 2, an event column of a sent event gets columns, and so does an event
        // column within it; one more level down the count is 0 and the new event stays empty.
        if (builder.nestingLeft <= 0) return;
        --builder.nestingLeft;
        const int columns = builder.in.ConsumeIntegralInRange<int>(0, 3);
        for (int i = 0; i < columns; ++i) builder.setColumn(nested);
        ++builder.nestingLeft;
    }
};

EventBuilder::EventBuilder(FuzzedDataProvider& in, std::vector<std::string> columnNames)
    : in(in), names(std::move(columnNames)), current(nullptr), nestingLeft(kMaxNesting) {
    // These also keep the list from being empty, so that names.size() - 1 in drawName cannot wrap
    // round when no names are passed.
    for (const char* extra : kExtraNames) names.emplace_back(extra);
    // Events are held by pointer so that they keep their address as the list grows; current and
    // receivers may point to them. The first is made here because change and eventToSend use
    // current without a check.
    events.push_back(std::make_unique<FlowEvent>());
    current = events.back().get();
}

EventBuilder::~EventBuilder() = default;

std::string EventBuilder::drawName() {
    // Now and then a path into a nested event, or a name of the bytes' own.
    switch (in.ConsumeIntegralInRange<int>(0, 15)) {
        case 0: return fuzz_support::drawText(in, 12);
        case 1:
            return names[in.ConsumeIntegralInRange<std::size_t>(0, names.size() - 1)] + "/" +
                   names[in.ConsumeIntegralInRange<std::size_t>(0, names.size() - 1)];
        // Values 2 to 15, thus 14 of 16, give a listed name, so that columns often meet the inputs
        // that look for them.
        default: return names[in.ConsumeIntegralInRange<std::size_t>(0, names.size() - 1)];
    }
}

std::size_t EventBuilder::drawLength() {
    // Mostly short columns, so that lengths differ by few entries between columns.
    if (in.ConsumeBool()) return in.ConsumeIntegralInRange<std::size_t>(0, 6);
    // Once the bytes have run out, the provider gives the lowest value of a range, so the length
    // is 0 and refills of vectors end at once.
    return in.ConsumeIntegralInRange<std::size_t>(0, kMaxColumnLength);
}

// The storage must hold exactly the C++ type its code stands for, since receivers cast the untyped
// pointer by that code. A new code needs a case here, a place in the list in setColumn and, to be
// read through, a case in readEvent.
EventBuilder::Storage* EventBuilder::makeStorage(pf_type type) {
    std::unique_ptr<Storage> storage;
    switch (type) {
        case PF_SHORT: storage = std::make_unique<ScalarStorage<short>>(); break;
        case PF_INT: storage = std::make_unique<ScalarStorage<int>>(); break;
        case PF_FLOAT: storage = std::make_unique<ScalarStorage<float>>(); break;
        case PF_DOUBLE: storage = std::make_unique<ScalarStorage<double>>(); break;
        case PF_CSTRING: storage = std::make_unique<CTextStorage>(); break;
        case PF_STRING: storage = std::make_unique<ScalarStorage<std::string>>(); break;
        case PF_VSHORT: storage = std::make_unique<VectorStorage<short>>(); break;
        case PF_VUSHORT: storage = std::make_unique<VectorStorage<unsigned short>>(); break;
        case PF_VULONG: storage = std::make_unique<VectorStorage<unsigned long long>>(); break;
        case PF_VUINT: storage = std::make_unique<VectorStorage<unsigned int>>(); break;
        case PF_VFLOAT: storage = std::make_unique<VectorStorage<float>>(); break;
        case PF_VDOUBLE: storage = std::make_unique<VectorStorage<double>>(); break;
        case PF_VSTRING: storage = std::make_unique<VectorStorage<std::string>>(); break;
        case PF_EVENT: storage = std::make_unique<EventStorage>(); break;
        default: return nullptr;  // PF_NONE and codes not in use carry no data
    }
    // Filled before it joins the list: filling an event may itself add storages for its columns,
    // and back() below must be this one, not one of those.
    storage->refill(*this);
    storages.push_back(std::move(storage));
    return storages.back().get();
}

void EventBuilder::setColumn(FlowEvent& target) {
    // PF_NONE and 12345, which is no code of pf_type.h, get no storage, so their columns carry a
    // null pointer under that type.
    static const pf_type kTypes[] = {PF_SHORT,   PF_INT,     PF_FLOAT,   PF_DOUBLE, PF_CSTRING, PF_NONE,
                                     PF_STRING,  PF_VSHORT,  PF_VUSHORT, PF_VULONG, PF_VUINT,   PF_VFLOAT,
                                     PF_VDOUBLE, PF_VSTRING, PF_EVENT,   12345};
    const std::string name = drawName();
    const pf_type type = kTypes[in.ConsumeIntegralInRange<std::size_t>(0, std::size(kTypes) - 1)];
    void* data = nullptr;
    if (Storage* storage = makeStorage(type)) {
        data = storage->data();
    }
    // A typed column without data now and then: a source may insert the property first.
    if (in.ConsumeIntegralInRange<int>(0, 15) == 0) data = nullptr;
    // Replaces a column of the same name. The storage of the old one stays in the list, so a later
    // refill may pick it though no column points to it.
    target[name] = FlowProperty(type, FlowBinning(), data);
}

// The hit columns a converter attaches, of one length, with values mostly in their ranges.
void EventBuilder::fillHits(FlowEvent& target) {
    auto sector = std::make_unique<VectorStorage<short>>();
    auto pad = std::make_unique<VectorStorage<short>>();
    auto totalPad = std::make_unique<VectorStorage<short>>();
    auto radius = std::make_unique<VectorStorage<double>>();
    auto energy = std::make_unique<VectorStorage<double>>();
    auto drift = std::make_unique<VectorStorage<double>>();
    // One length for all six columns, as for hits read side by side. A later refill of one of them
    // draws its own length, and that is how columns of unequal length come about.
    const std::size_t hits = drawLength();
    for (std::size_t h = 0; h < hits; ++h) {
        // Drawn once per hit: in a wild hit every drawn value may be anything, not just one of
        // them.
        const bool wild = in.ConsumeIntegralInRange<int>(0, 15) == 0;
        const short s = wild ? fuzz_support::drawShort(in) : in.ConsumeIntegralInRange<short>(0, 7);
        const short p = wild ? fuzz_support::drawShort(in) : in.ConsumeIntegralInRange<short>(0, 59);
        sector->values.push_back(s);
        pad->values.push_back(p);
        // Sector 3 and pad 12 give 192. The sum is formed as an int, where it always fits, and
        // only then cut to a short: sector 1000 and pad 0 give 60000, stored as -5536.
        totalPad->values.push_back(static_cast<short>(s * 60 + p));
        radius->values.push_back(wild ? fuzz_support::drawDouble(in)
                                      : in.ConsumeFloatingPointInRange(12.0, 50.0));
        energy->values.push_back(wild ? fuzz_support::drawDouble(in)
                                      : in.ConsumeFloatingPointInRange(0.0, 5.0));
        drift->values.push_back(wild ? fuzz_support::drawDouble(in)
                                     : in.ConsumeFloatingPointInRange(0.0, 10.0));
    }
    target["Sector"] = FlowProperty(PF_VSHORT, FlowBinning(), sector->data());
    target["Pad"] = FlowProperty(PF_VSHORT, FlowBinning(), pad->data());
    target["TotalPad"] = FlowProperty(PF_VSHORT, FlowBinning(), totalPad->data());
    target["r"] = FlowProperty(PF_VDOUBLE, FlowBinning(), radius->data());
    target["Energy"] = FlowProperty(PF_VDOUBLE, FlowBinning(), energy->data());
    target["Drifttime"] = FlowProperty(PF_VDOUBLE, FlowBinning(), drift->data());
    // Only ownership moves; the storages stay where they are, so the pointers just put into the
    // columns hold. Those had to be taken first, as the local pointers are null after the move.
    storages.push_back(std::move(sector));
    storages.push_back(std::move(pad));
    storages.push_back(std::move(totalPad));
    storages.push_back(std::move(radius));
    storages.push_back(std::move(energy));
    storages.push_back(std::move(drift));
}

bool EventBuilder::change() {
    // Ends the caller's loop. Without this, a used-up provider would answer 0 for ever and each
    // call would set one more column.
    if (in.remaining_bytes() == 0) return false;
    switch (in.ConsumeIntegralInRange<int>(0, 7)) {
        case 0:
        case 1: setColumn(*current); break;
        case 2: fillHits(*current); break;
        // Refilling an event column may lengthen the list while the refill runs. That moves only
        // the owning pointers, not the storage being refilled.
        case 3:
        case 4:
            // Contents change in place, as between two events of one object.
            if (!storages.empty())
                storages[in.ConsumeIntegralInRange<std::size_t>(0, storages.size() - 1)]->refill(*this);
            break;
        case 5: {
            const std::string name = drawName();
            // Only the column goes; its storage stays in the list, so other pointers to the data
            // remain valid.
            current->erase(name);
            break;
        }
        case 6:
            // The new event starts without columns, and the one before it stays alive for a
            // receiver that kept its address.
            events.push_back(std::make_unique<FlowEvent>());
            current = events.back().get();
            break;
        // May pick the current event again. The list holds at least the constructor's event, so
        // the range is never empty.
        case 7: current = events[in.ConsumeIntegralInRange<std::size_t>(0, events.size() - 1)].get(); break;
    }
    return true;
}

// The column starts empty and the caller fills it through the reference, which lasts as long as
// the builder. A later change may refill it with drawn words.
std::vector<unsigned int>& EventBuilder::newWordColumn(const std::string& name) {
    auto words = std::make_unique<VectorStorage<unsigned int>>();
    std::vector<unsigned int>& values = words->values;
    (*current)[name] = FlowProperty(PF_VUINT, FlowBinning(), words->data());
    storages.push_back(std::move(words));
    return values;
}

FlowEvent& EventBuilder::eventToSend(bool drawSetupFlag) {
    // Written at each send, so a flag set for one send does not stick to the event for the next.
    // With drawSetupFlag false no byte is used.
    current->setupPass = drawSetupFlag && in.ConsumeIntegralInRange<int>(0, 3) == 0;
    return *current;
}

}  // namespace fuzz_events

namespace fuzz_events {

ReadingSink::ReadingSink() : PFBase(nullptr, "sink") {
    AddInput("event", &ReadingSink::take, PF_EVENT, "events to read through");
    AddInput("text", &ReadingSink::takeText, PF_CSTRING, "texts to read through");
}

void ReadingSink::take(FlowEvent* event) {
    // Counted before the null check, so a null event also counts as received.
    ++received;
    if (event != nullptr) readEvent(*event, 0);
}

void ReadingSink::takeText(char* text) {
    ++received;
    if (text == nullptr) return;
    // Goes through unsigned char so that bytes above 127 add their value rather than a negative
    // number.
    for (const char* p = text; *p != '\0'; ++p) checksum += static_cast<unsigned char>(*p);
}

namespace {
// Works on the bytes of each value, so that a NaN or a huge double needs no conversion to an
// integer, which would be undefined. It suits only types that may be copied byte by byte, which is
// why strings are handled apart.
template <class Value>
unsigned long long sumOf(const void* data) {
    unsigned long long sum = 0;
    for (const Value& value : *static_cast<const std::vector<Value>*>(data)) {
        unsigned char bytes[sizeof(Value)];
        std::memcpy(bytes, &value, sizeof value);
        for (unsigned char b : bytes) sum += b;
    }
    return sum;
}
}  // namespace

void ReadingSink::readEvent(const FlowEvent& event, int depth) {
    // Refilling a nested event starts the builder's count again, so nesting can grow past
    // kMaxNesting. Counting the received event as depth 0, events down to depth 4 are read and
    // deeper ones are passed over.
    constexpr int kDeepest = 4;
    for (const auto& [name, property] : event) {
        checksum += name.size();
        const void* data = property.data;
        if (data == nullptr) continue;
        switch (property.type) {
            case PF_VSHORT: checksum += sumOf<short>(data); break;
            case PF_VUSHORT: checksum += sumOf<unsigned short>(data); break;
            case PF_VULONG: checksum += sumOf<unsigned long long>(data); break;
            case PF_VUINT: checksum += sumOf<unsigned int>(data); break;
            case PF_VFLOAT: checksum += sumOf<float>(data); break;
            case PF_VDOUBLE: checksum += sumOf<double>(data); break;
            case PF_VSTRING:
                // Strings count by their length; their characters are not read.
                for (const std::string& text : *static_cast<const std::vector<std::string>*>(data))
                    checksum += text.size();
                break;
            case PF_EVENT:
                if (depth < kDeepest) readEvent(*static_cast<const FlowEvent*>(data), depth + 1);
                break;
            // Single values, C strings and unknown codes add only the length of their name.
            default: break;
        }
    }
}

// For plug-ins that need nothing done between events: the callback does nothing.
void drive(FuzzedDataProvider& in, PFBase& plugin, const char* eventInput, EventBuilder& builder,
           const char* skippedInputs) {
    drive(in, plugin, eventInput, builder, skippedInputs, [] {});
}

}  // namespace fuzz_events
