/*
 * Writes decoded hits back into raw VF48 words, with a synthetic pulse sampled for every hit.
 * encode() binds the input columns and attaches the output banks when either has changed, then
 * encodeEvent() filters and sorts the hits by channel, and writeModule() and writeGroup() turn
 * each stretch of the sorted list into words. The list of placed hits is shared by all these steps
 * and by writeTruth(), so the truth entries follow the order of the written hits. Receivers hold
 * on to the attached banks between events, so a change in the set of banks has to be announced by
 * a set-up pass before the next event goes out.
 */
#include "VF48Encoder.h"

#include <algorithm>
#include <cmath>
#include <iostream>

#include "MidasFormat.h"

namespace {

constexpr std::uint64_t kLargestStamp = (std::uint64_t{1} << 48) - 1;  // time stamps have 48 bits
constexpr std::size_t kInterleavedRun = 32;  // words of one group between two markers
// Channel 5 at input place 3 gives the key 5 * 2^32 + 3, so sorting by key orders by channel first
// and by input place within a channel.
constexpr unsigned kIndexBits = 32;          // sort key: channel above the hit's place in the input
constexpr int kChannels = vf48::kModules * vf48::kChannelsPerModule;

// Yields the event's own vector, not a copy, so the pointer is good only as long as the event
// keeps that vector. Only the first missing or mistyped column is put into the problem text; later
// ones leave it as it is.
template <class Element>
const std::vector<Element>* Column(FlowEvent& event, const char* name, pf_type type, std::string& problem) {
    const auto it = event.find(name);
    if (it == event.end() || it->second.type != type || it->second.data == nullptr) {
        if (problem.empty())
            problem = std::string("the event has no property \"") + name + "\" of type " + pfTypeName(type);
        return nullptr;
    }
    return static_cast<const std::vector<Element>*>(it->second.data);
}

// Valid only for channels that passed the range check in encodeEvent(): integer division truncates
// towards zero, so -1 would count as module 0.
int moduleOf(short channel) { return channel / vf48::kChannelsPerModule; }
int groupOf(short channel) { return channel % vf48::kChannelsPerModule / vf48::kChannelsPerGroup; }

}  // namespace

VF48Encoder::VF48Encoder(const std::string& name) : PFBase(nullptr, "NoName") {
    SetName(name);
    SetDescription(
        "Turns decoded VF48 columns (Channel, Pulseheight, Pedestal, Time at 40 per microsecond) into VF48 "
        "banks with a sampled pulse per hit, for MidasFileWriter; the simulation's truth goes into banks "
        "ZTRK, "
        "ZTHT, ZTLB");
    AddInput("vf_fevent", &VF48Encoder::encode, PF_EVENT,
             "decoded VF48 event: Channel, Pulseheight, Pedestal, Time (ZephorSim's \"vf48\" output)");
    AddInput("bank_prefix", &VF48Encoder::setBankPrefix, PF_STRING,
             "three characters the banks' names start with, before the module character (default \"VFA\")");
    AddInput("layout", &VF48Encoder::setLayout, PF_SHORT,
             "0 (default): each module's groups one after another (older firmware); 1: the groups' words "
             "interleaved behind group markers (newer firmware)");
    AddInput("modules", &VF48Encoder::setModules, PF_SHORT,
             "modules that write a bank every event, 1 to 36 (default 16, the built-in map's); a hit in a "
             "later module adds its bank");
    AddOutput("midas_event", PF_EVENT, "the VF48 banks and the truth banks, for MidasFileWriter");
    std::cout << GetName() << " instantiated" << std::endl;
}

VF48Encoder::~VF48Encoder() { std::cout << GetName() << " deleted" << std::endl; }

// The "0" stands in for the module character, so that a whole bank name is checked. A null pointer
// or a refused text leaves the earlier prefix in force.
void VF48Encoder::setBankPrefix(std::string* text) {
    if (text == nullptr) return;
    if (text->size() != vf48::kPrefixLength || !midas::isBankName((*text + "0").data(), text->size() + 1))
        return RefuseSetting("three printable characters");
    prefix = *text;
    attached = false;  // the banks are named anew with the next event
}

// The banks stay attached, because the layout changes the words inside them but neither their
// names nor their number.
void VF48Encoder::setLayout(short* value) {
    if (value == nullptr) return;
    if (*value != kGroupsInSequence && *value != kInterleaved)
        return RefuseSetting("0 (groups in sequence) or 1 (interleaved behind group markers)");
    layout = *value;
}

void VF48Encoder::setModules(short* count) {
    if (count == nullptr) return;
    if (*count < 1 || *count > vf48::kModules)
        return RefuseSetting("a number of modules from 1 to " + std::to_string(vf48::kModules));
    moduleCount = *count;
    // The next event starts again from this count, so banks added earlier for a hit in a later
    // module go until such a hit comes again.
    attached = false;
}

void VF48Encoder::Stop() {
    if (outsideModules > 0)
        std::cout << GetName() << ": " << outsideModules << " hits had a channel outside the "
                  << vf48::kModules << " modules bank names can tell apart (0 to " << kChannels - 1
                  << ") and were left out" << std::endl;
    if (outsideTimeRange > 0)
        std::cout << GetName() << ": left out " << outsideTimeRange
                  << " hits of a time that a VF48 time stamp (48 bits) and time word (24 bits after the "
                     "group's stamp) cannot hold"
                  << std::endl;
    // Cleared so that a following run reports only its own hits.
    outsideModules = outsideTimeRange = 0;
}

// A receiver that connects after the banks were attached has missed their set-up pass, so it gets
// one of its own here. The parameter hides the member of the same name, hence the explicit this.
void VF48Encoder::AddReceiver(int output, PFBase* receiver, int inputIndex) {
    PFBase::AddReceiver(output, receiver, inputIndex);
    if (!attached || receiver == nullptr || output != 0 || inputIndex < 0 ||
        inputIndex >= static_cast<int>(receiver->GetInputs().size()))
        return;
    this->output.setupPass = true;
    receiver->SetInput(inputIndex, &this->output);
    this->output.setupPass = false;
}

// Keeps pointers into the event for use in later calls, until encode() binds again for another
// event object or a set-up pass. The four hit columns are required; the truth and the event number
// are optional and do not affect the result.
bool VF48Encoder::bind(FlowEvent& event) {
    input = &event;
    bindProblem.clear();
    channels = Column<short>(event, "Channel", PF_VSHORT, bindProblem);
    pulseHeights = Column<short>(event, "Pulseheight", PF_VSHORT, bindProblem);
    pedestals = Column<float>(event, "Pedestal", PF_VFLOAT, bindProblem);
    times = Column<unsigned long long>(event, "Time", PF_VULONG, bindProblem);
    hasTruth = truthSource.bind(event);
    const auto number = event.find("event");
    eventNumbers = number != event.end() && number->second.type == PF_VULONG
                       ? static_cast<const std::vector<unsigned long long>*>(number->second.data)
                       : nullptr;
    return bindProblem.empty();
}

// Every property of the output is made anew, so that banks of an earlier prefix go.
void VF48Encoder::attach() {
    output.clear();
    for (int module = 0; module < attachedModules; ++module) {
        // The property carries the address of the module's vector. writeModule() refills that same
        // vector for each event, which is why receivers need no new binding while the set of banks
        // stays the same.
        FlowProperty bank(PF_VUINT, FlowBinning(), &banks[static_cast<std::size_t>(module)]);
        midas::markBank(bank, 6);
        output[vf48::bankName(prefix, module)] = bank;
    }
    if (hasTruth) {
        FlowProperty tracks(PF_VDOUBLE, FlowBinning(), &truthTracks);
        FlowProperty hitTracks(PF_VSHORT, FlowBinning(), &truthHitTracks);
        FlowProperty labels(PF_STRING, FlowBinning(), &truthLabels);
        midas::markBank(tracks, 10);
        midas::markBank(hitTracks, 5);
        midas::markBank(labels, 12);
        output[midas_truth::kTrackBank] = tracks;
        output[midas_truth::kHitTrackBank] = hitTracks;
        output[midas_truth::kLabelBank] = labels;
    }
    attached = true;
}

void VF48Encoder::sendSetupPass() {
    output.setupPass = true;
    SendOutput(0, &output);
    output.setupPass = false;
}

// Receivers bind again whenever the banks are attached anew: a new input object, a set-up pass,
// a new prefix or module count, or a hit in a later module.
void VF48Encoder::encode(FlowEvent* event) {
    if (event == nullptr) return;
    if (event != input || event->setupPass) {
        // A failed binding is printed once, here; the events that follow are only counted. The
        // banks are attached and announced even then.
        if (!bind(*event)) std::cout << GetName() << ": cannot encode events: " << bindProblem << std::endl;
        attachedModules = moduleCount;
        attach();
        sendSetupPass();
        if (event->setupPass) return;
    }
    if (!bindProblem.empty()) {
        ++eventsRefused;
        return;
    }
    // Reached when the input is unchanged but a new prefix or module count has withdrawn the
    // banks.
    if (!attached) {
        attachedModules = moduleCount;
        attach();
        sendSetupPass();
    }
    if (encodeEvent())
        SendOutput(0, &output);
    else
        ++eventsRefused;
}

// Returns false only when the columns differ in length. Single hits that cannot be written are
// counted and dropped, and the rest of the event goes out, even if no hit is left.
bool VF48Encoder::encodeEvent() {
    const std::size_t hits = channels->size();
    if (pulseHeights->size() != hits || pedestals->size() != hits || times->size() != hits) {
        std::cout << GetName() << ": Channel, Pulseheight, Pedestal and Time differ in length (" << hits
                  << ", " << pulseHeights->size() << ", " << pedestals->size() << ", " << times->size()
                  << "); the event is not sent" << std::endl;
        return false;
    }
    const WaveformSettings& shape = pulse;
    // Number of samples wanted ahead of a group's earliest pulse. writeGroup() computes the same
    // value, and the two must stay equal, or the range check below would be made against a
    // different stamp than the one written.
    const std::uint64_t lead = kPulseRiseSamples / 2 + static_cast<std::uint64_t>(shape.pedestalSamples);

    placed.clear();
    for (std::size_t i = 0; i < hits; ++i) {
        const short channel = (*channels)[i];
        if (channel < 0 || channel >= kChannels) {
            ++outsideModules;
            continue;
        }
        if ((*times)[i] > kLargestStamp) {
            ++outsideTimeRange;
            continue;
        }
        placed.push_back(Placed{static_cast<std::uint64_t>(channel) << kIndexBits | i, i});
    }
    // No two keys are equal, since each contains the hit's input place, so the order is fixed
    // although std::sort is not stable. The loops below rely on hits of a group, and of a module,
    // being neighbours.
    std::sort(placed.begin(), placed.end(), [](const Placed& a, const Placed& b) { return a.key < b.key; });

    // A group's time stamp is its earliest pulse less the samples before it; a later pulse must
    // lie within the time word's 24 bits of it.
    std::uint64_t eventStamp = kLargestStamp;
    std::size_t kept = 0;
    for (std::size_t first = 0; first < placed.size();) {
        const short channel = (*channels)[placed[first].index];
        std::size_t last = first;
        std::uint64_t earliest = kLargestStamp;
        while (last < placed.size() &&
               (*channels)[placed[last].index] / vf48::kChannelsPerGroup == channel / vf48::kChannelsPerGroup)
            earliest = std::min<std::uint64_t>(earliest, (*times)[placed[last++].index]);
        // With a lead of 20, an earliest time of 1000 gives the stamp 980, while an earliest time
        // of 5 gives 0 instead of wrapping below zero; such a pulse simply has fewer samples
        // before it.
        const std::uint64_t stamp = earliest > lead ? earliest - lead : 0;
        eventStamp = std::min(eventStamp, stamp);
        for (std::size_t p = first; p < last; ++p) {
            // The stamp is never later than a hit of its group, so the unsigned difference cannot
            // wrap. For a stamp of 1000 the last time that fits is 16778215, which is 16777215
            // later. The earliest hit lies within the lead of the stamp and stays, so writeGroup()
            // finds the same stamp again from the hits kept.
            if ((*times)[placed[p].index] - stamp > vf48::kFieldMask) {
                ++outsideTimeRange;
                continue;
            }
            // Compacts the list in place: the write position never passes the read position, and
            // the sorted order is preserved.
            placed[kept++] = placed[p];
        }
        first = last;
    }
    placed.resize(kept);
    // With no hits the starting value is still there; groups without hits then carry the stamp 0.
    if (eventStamp == kLargestStamp) eventStamp = 0;

    // The list is sorted by channel, so its last hit lies in the highest module. The added banks
    // are announced before any words are written and stay for later events.
    const int highest = placed.empty() ? -1 : moduleOf((*channels)[placed.back().index]);
    if (highest >= attachedModules) {
        attachedModules = highest + 1;
        attach();
        sendSetupPass();
    }
    // The simulation numbers its events from 1 in the whole run: a run divided into shards writes
    // the trigger numbers one run writes.
    if (eventNumbers != nullptr && !eventNumbers->empty() && eventNumbers->front() > 0)
        trigger = static_cast<std::uint32_t>((eventNumbers->front() - 1) & vf48::kFieldMask);
    std::size_t first = 0;
    // Each module takes its stretch from the front of what remains, and a module without hits gets
    // an empty stretch but still writes its bank.
    for (int module = 0; module < attachedModules; ++module) {
        std::size_t last = first;
        while (last < placed.size() && moduleOf((*channels)[placed[last].index]) == module) ++last;
        writeModule(module, first, last, eventStamp);
        first = last;
    }
    if (hasTruth) writeTruth();
    trigger = (trigger + 1) & vf48::kFieldMask;
    return true;
}

// Builds every group's words first, in buffers reused between modules, because the interleaved
// layout needs them all at hand. The given range must hold this module's hits only, sorted by
// channel.
void VF48Encoder::writeModule(int module, std::size_t first, std::size_t last, std::uint64_t eventStamp) {
    for (int group = 0; group < vf48::kGroupsPerModule; ++group) {
        std::size_t end = first;
        while (end < last && groupOf((*channels)[placed[end].index]) == group) ++end;
        writeGroup(group, first, end, eventStamp);
        first = end;
    }
    std::vector<unsigned int>& bank = banks[static_cast<std::size_t>(module)];
    bank.clear();
    if (layout == kGroupsInSequence) {
        for (const auto& words : groupWords) bank.insert(bank.end(), words.begin(), words.end());
        return;
    }
    // Newer firmware: runs of each group's words in turn, each behind its group's marker.
    std::array<std::size_t, vf48::kGroupsPerModule> taken{};
    bool more = true;
    while (more) {
        more = false;
        for (int group = 0; group < vf48::kGroupsPerModule; ++group) {
            const auto& words = groupWords[static_cast<std::size_t>(group)];
            std::size_t& from = taken[static_cast<std::size_t>(group)];
            // A finished group gets no further marker, so no marker stands without words behind
            // it.
            if (from == words.size()) continue;
            // A group of 70 words goes out in runs of 32, 32 and 6, one in each round of the outer
            // loop.
            const std::size_t to = std::min(words.size(), from + kInterleavedRun);
            bank.push_back(vf48::groupMarkerWord(group));
            bank.insert(bank.end(), words.begin() + static_cast<std::ptrdiff_t>(from),
                        words.begin() + static_cast<std::ptrdiff_t>(to));
            from = to;
            more = more || to < words.size();
        }
    }
}

// A group without hits still writes four words: header, the two halves of the event's earliest
// stamp, and trailer. Header and trailer carry the same trigger number, which the decoder
// compares.
void VF48Encoder::writeGroup(int group, std::size_t first, std::size_t last, std::uint64_t eventStamp) {
    const WaveformSettings& shape = pulse;
    const std::uint64_t lead = kPulseRiseSamples / 2 + static_cast<std::uint64_t>(shape.pedestalSamples);
    std::uint64_t stamp = eventStamp;
    if (first < last) {
        std::uint64_t earliest = kLargestStamp;
        for (std::size_t p = first; p < last; ++p)
            earliest = std::min<std::uint64_t>(earliest, (*times)[placed[p].index]);
        stamp = earliest > lead ? earliest - lead : 0;
    }
    std::vector<unsigned int>& words = groupWords[static_cast<std::size_t>(group)];
    words.clear();
    words.push_back(vf48::headerWord(trigger));
    words.push_back(vf48::timeStampLowWord(stamp));
    words.push_back(vf48::timeStampHighWord(stamp));
    const int tail = PulseTailSamples(shape);
    for (std::size_t p = first; p < last; ++p) {
        const std::size_t i = placed[p].index;
        const short channel = (*channels)[i];
        const long long at = static_cast<long long>((*times)[i] - stamp);  // in samples from sample 0
        const int baseline = std::clamp(static_cast<int>(std::lround((*pedestals)[i])), 0, vf48::kAdcMax);
        // The pulse height includes the pedestal, so the pulse drawn is the part above it: 300
        // over a baseline of 200 gives 100, and 150 gives 0. Clamping the baseline first keeps the
        // lower bound from exceeding the upper one, which std::clamp requires.
        const int height = std::clamp<int>((*pulseHeights)[i], baseline, vf48::kAdcMax) - baseline;
        words.push_back(vf48::channelHeaderWord(channel % vf48::kChannelsPerGroup,
                                                layout == kGroupsInSequence ? group : 0));
        // Sampling starts at the group's stamp for every channel, so a pulse 1000 samples after it
        // costs 1000 samples more than its tail. Two samples share a word, and an odd count is
        // rounded up: 7 samples fill 4 words.
        const long long samples = at + tail;
        for (long long k = 0; k < samples; k += 2)
            words.push_back(vf48::samplesWord(
                static_cast<std::uint32_t>(PulseSample(k, at, baseline, height, shape)),
                static_cast<std::uint32_t>(PulseSample(k + 1, at, baseline, height, shape))));
        words.push_back(vf48::timeWord(static_cast<std::uint32_t>(at)));
        // The charge word is unsigned: a negative pulse height is written as 0.
        words.push_back(vf48::chargeWord(static_cast<std::uint32_t>(std::max<short>((*pulseHeights)[i], 0))));
    }
    words.push_back(vf48::trailerWord(trigger));
}

// Writes one track number and one label for each hit that was kept, in the order of the banks. The
// input columns are read at the hit's original place, since sorting has moved it.
void VF48Encoder::writeTruth() {
    std::string problem;
    if (!truthSource.consistent(problem)) {
        std::cout << GetName() << ": " << problem << "; the event's truth is left out" << std::endl;
        // The truth banks stay attached, so without emptying them the previous event's truth would
        // go out with this event.
        truthTracks.clear();
        truthHitTracks.clear();
        truthLabels.clear();
        return;
    }
    truthSource.trackNumbers(truthTracks);
    truthHitTracks.clear();
    truthLabels.clear();
    constexpr short kNoTrack = -1;
    for (const Placed& p : placed) {
        const auto* tracks = truthSource.hitTrack;
        truthHitTracks.push_back(tracks != nullptr && p.index < tracks->size() ? (*tracks)[p.index]
                                                                               : kNoTrack);
        const auto* labels = truthSource.labels;
        if (labels != nullptr && p.index < labels->size()) {
            const std::string& label = (*labels)[p.index];
            // A label ends at its first zero byte: the bank keeps them apart by it.
            truthLabels.append(label.c_str());
        }
        // Added even when the hit has no label, so that the n-th label still belongs to the n-th
        // hit.
        truthLabels.push_back(midas_truth::kLabelEnd);
    }
    // Without a label column the loop has gathered nothing but end marks; the bank is left empty
    // instead.
    if (truthSource.labels == nullptr) truthLabels.clear();
}
