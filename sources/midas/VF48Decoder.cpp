/*
 * Turns the 32-bit words of up to one bank per module into parallel columns with one entry per
 * channel pulse, and passes the same event on with those columns attached. On a new event object
 * or a set-up pass, bind looks up the banks and publishes the column vectors; otherwise decode
 * goes straight to clearing and refilling them. For each module, decodeModule runs a state machine
 * per group stream, finishChannel turns a completed channel into a staged hit, and keepHit copies
 * the hits into the columns once the whole module has been accepted. The bound pointers are reused
 * between events, so the event's source must refill the same vectors or trigger a new bind.
 */
#include "VF48Decoder.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <limits>
#include <sstream>

namespace {

// One unit is therefore 25 ns.
constexpr double kConverterTicksMhz =
    40.0;  // "Time" counts 40 units per microsecond, as the converter reads it
constexpr unsigned kLargestPulseHeight = std::numeric_limits<short>::max();

// Eight hex digits, the "0x" and the closing zero take 11 of the 16 characters; 255 becomes
// 0x000000FF.
std::string hexWord(std::uint32_t word) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", word);
    return text;
}

// A time in the converter's units from a count of one clock plus a count of another.
unsigned long long converterTicks(std::uint64_t stamp, double stampMhz, double offset, double offsetMhz) {
    // Each count is scaled from its own clock before the sum is rounded once. A stamp of 120 at 60
    // MHz gives 80 and an offset of 3 at 40 MHz gives 3, so the result is 83.
    const double ticks = static_cast<double>(stamp) * (kConverterTicksMhz / stampMhz) +
                         offset * (kConverterTicksMhz / offsetMhz);
    // A negative offset can pull the sum below zero, which the unsigned result cannot hold, so
    // such times become 0.
    return ticks <= 0.0 ? 0 : static_cast<unsigned long long>(std::llround(ticks));
}

// Clamping comes before the conversion because a value outside a short's range would not survive
// the cast: 40000.0 becomes 32767 and -1.5 rounds to -2.
short toShort(double value) {
    constexpr double kLow = std::numeric_limits<short>::min();
    constexpr double kHigh = std::numeric_limits<short>::max();
    return static_cast<short>(std::llround(std::clamp(value, kLow, kHigh)));
}

// A space fails as well. Bytes from 0x80 up fail whether char is signed or not: as negative values
// they miss the lower bound, as positive ones the upper.
bool printableText(const std::string& text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return c > 0x20 && c < 0x7F; });
}

}  // namespace

// Registers the settings and the single output, which is the output 0 that decode and AddReceiver
// refer to. The bank names are built here from the initial prefix, so that binding works even if
// bank_prefix is never set.
VF48Decoder::VF48Decoder(const std::string& name) : PFBase(nullptr, "NoName"), analyser(waveformSettings) {
    SetName(name);
    SetDescription(
        "Unpacks the VF48 banks of MIDAS events (bank_prefix and the module character 0-9, A-Z; groups in "
        "sequence or interleaved behind group markers) into Channel, Pulseheight, Pedestal, Time and the "
        "waveform columns WFPheight, WFPed, WFTime, WFMWD, WFCFDTime for ZephorFromVF");
    AddInput("midas_event", &VF48Decoder::decode, PF_EVENT, "MIDAS event with VF48 banks (MidasFileReader)");
    AddInput(
        "bank_prefix", &VF48Decoder::setBankPrefix, PF_STRING,
        "three characters the VF48 banks' names start with, before the module character (default \"VFA\")");
    AddInput("clock_mhz", &VF48Decoder::setClockMhz, PF_DOUBLE,
             "clock of the groups' time stamps in MHz (default 40; a module counting on its 60 MHz ADC "
             "clock: 60)");
    AddInput("time_word_mhz", &VF48Decoder::setTimeWordMhz, PF_DOUBLE,
             "clock of the firmware's time words in MHz (default 40)");
    AddInput("sample_mhz", &VF48Decoder::setSampleMhz, PF_DOUBLE,
             "sampling rate of the waveforms in MHz (default 40)");
    AddInput("pedestal_samples", &VF48Decoder::setPedestalSamples, PF_SHORT,
             "number of first samples whose mean is the pedestal, in samples (default 16)");
    AddInput("cfd_delay", &VF48Decoder::setCfdDelay, PF_SHORT,
             "delay of the software constant-fraction discriminator, in samples (default 1)");
    AddInput(
        "cfd_fraction", &VF48Decoder::setCfdFraction, PF_DOUBLE,
        "fraction of the software constant-fraction discriminator, between 0 and 1, no unit (default 0.5)");
    AddInput(
        "mwd_decay_us", &VF48Decoder::setMwdDecayUs, PF_DOUBLE,
        "decay time of the preamplifier pulse that the moving window deconvolution undoes, in microseconds "
        "(default 50)");
    AddInput("mwd_window", &VF48Decoder::setMwdWindow, PF_SHORT,
             "window of the moving window deconvolution, in samples (default 16)");
    AddInput("mwd_average", &VF48Decoder::setMwdAverage, PF_SHORT,
             "moving average after the deconvolution, in samples (default 4)");
    AddInput("waveforms", &VF48Decoder::setWaveforms, PF_SHORT,
             "1 (default): fill the waveform columns from the samples; 0: firmware values only, the waveform "
             "columns stay empty");
    AddOutput(
        "fevent", PF_EVENT,
        "the MIDAS event with one entry per channel pulse in Channel, Pulseheight, Pedestal, Time (40 per "
        "microsecond) and WFPheight, WFPed, WFTime, WFMWD, WFCFDTime, for ZephorFromVF's \"vf_fevent\"");
    for (int module = 0; module < vf48::kModules; ++module)
        bankNames[static_cast<std::size_t>(module)] = vf48::bankName(prefix, module);
    std::cout << GetName() << " instantiated" << std::endl;
}

VF48Decoder::~VF48Decoder() { std::cout << GetName() << " deleted" << std::endl; }

// A new prefix takes effect when the decoder next binds (a new event object or a set-up pass).
void VF48Decoder::setBankPrefix(std::string* text) {
    // The setters share one pattern: a null pointer leaves the setting alone, and a refused value
    // returns before the assignment, so the former value stays in force.
    if (text == nullptr) return;
    if (text->size() != vf48::kPrefixLength || !printableText(*text))
        return RefuseSetting("three printable characters");
    prefix = *text;
    for (int module = 0; module < vf48::kModules; ++module)
        bankNames[static_cast<std::size_t>(module)] = vf48::bankName(prefix, module);
}

void VF48Decoder::setClockMhz(double* mhz) {
    if (mhz == nullptr) return;
    // The negated comparison also refuses NaN, and the second test refuses infinity; the value
    // later serves as a divisor in converterTicks.
    if (!(*mhz > 0.0) || !std::isfinite(*mhz)) return RefuseSetting("a number above 0");
    clockMhz = *mhz;
}

void VF48Decoder::setTimeWordMhz(double* mhz) {
    if (mhz == nullptr) return;
    if (!(*mhz > 0.0) || !std::isfinite(*mhz)) return RefuseSetting("a number above 0");
    timeWordMhz = *mhz;
}

void VF48Decoder::setSampleMhz(double* mhz) {
    if (mhz == nullptr) return;
    if (!(*mhz > 0.0) || !std::isfinite(*mhz)) return RefuseSetting("a number above 0");
    // Used in two places: by the analyser, and by finishChannel when it converts sample positions
    // to times. Changes to waveformSettings are handed to the analyser through configure.
    waveformSettings.sampleMhz = *mhz;
    analyser.configure(waveformSettings);
}

void VF48Decoder::setPedestalSamples(short* count) {
    if (count == nullptr) return;
    if (*count < 1) return RefuseSetting("a whole number, 1 or more");
    // With waveforms off, this count also limits how many samples decodeModule stores for a
    // channel.
    waveformSettings.pedestalSamples = *count;
    analyser.configure(waveformSettings);
}

void VF48Decoder::setCfdDelay(short* samples) {
    if (samples == nullptr) return;
    if (*samples < 1) return RefuseSetting("a whole number, 1 or more");
    waveformSettings.cfdDelay = *samples;
    analyser.configure(waveformSettings);
}

void VF48Decoder::setCfdFraction(double* fraction) {
    if (fraction == nullptr) return;
    // Both ends are excluded, and NaN fails the comparisons, so no separate test for finite values
    // is needed.
    if (!(*fraction > 0.0 && *fraction < 1.0)) return RefuseSetting("a number from 0 to 1");
    waveformSettings.cfdFraction = *fraction;
    analyser.configure(waveformSettings);
}

void VF48Decoder::setMwdDecayUs(double* microseconds) {
    if (microseconds == nullptr) return;
    if (!(*microseconds > 0.0) || !std::isfinite(*microseconds)) return RefuseSetting("a number above 0");
    waveformSettings.mwdDecayUs = *microseconds;
    analyser.configure(waveformSettings);
}

void VF48Decoder::setMwdWindow(short* samples) {
    if (samples == nullptr) return;
    if (*samples < 1) return RefuseSetting("a whole number, 1 or more");
    waveformSettings.mwdWindow = *samples;
    analyser.configure(waveformSettings);
}

void VF48Decoder::setMwdAverage(short* samples) {
    if (samples == nullptr) return;
    if (*samples < 1) return RefuseSetting("a whole number, 1 or more");
    waveformSettings.mwdAverage = *samples;
    analyser.configure(waveformSettings);
}

void VF48Decoder::setWaveforms(short* on) {
    if (on != nullptr) waveforms = *on != 0;
}

// A receiver connected after an event has been bound gets that event at once as a set-up pass, so
// it can find the columns without waiting for the next event. Only the new receiver is called, and
// the flag is lowered again so that the next decode treats the event as data.
void VF48Decoder::AddReceiver(int output, PFBase* receiver, int input) {
    PFBase::AddReceiver(output, receiver, input);
    if (current == nullptr || receiver == nullptr || output != 0 || input < 0 ||
        input >= static_cast<int>(receiver->GetInputs().size()))
        return;
    current->setupPass = true;
    receiver->SetInput(input, current);
    current->setupPass = false;
}

// The event receives pointers to this decoder's own vectors, so the decoder must outlive the
// event's use of them. Later events change only the contents, and the published addresses stay
// valid.
void VF48Decoder::bind(FlowEvent& event) {
    current = &event;
    for (int module = 0; module < vf48::kModules; ++module) {
        const std::string& name = bankNames[static_cast<std::size_t>(module)];
        // A reference to the stored pointer, so the assignments below change the member itself.
        const std::vector<unsigned int>*& words = moduleWords[static_cast<std::size_t>(module)];
        // Reset first, so that a module without a bank in this event does not keep the pointer
        // found in an earlier one.
        words = nullptr;
        const auto it = event.find(name);
        if (it == event.end()) continue;
        // The type is compared before the cast from the untyped pointer. A mismatch is reported
        // when binding, not again for each event decoded on that binding.
        if (it->second.type != PF_VUINT || it->second.data == nullptr) {
            std::cout << GetName() << ": bank " << name << " holds a " << pfTypeName(it->second.type)
                      << ", not 32-bit words; module " << module << " is left out" << std::endl;
            continue;
        }
        words = static_cast<const std::vector<unsigned int>*>(it->second.data);
    }
    // The serial serves only to name the event in messages; without it the message shows "?".
    const auto it = event.find("serial");
    serial = it != event.end() && it->second.type == PF_VULONG
                 ? static_cast<const std::vector<unsigned long long>*>(it->second.data)
                 : nullptr;

    event["Channel"] = FlowProperty(PF_VSHORT, FlowBinning(), &channel);
    event["Pulseheight"] = FlowProperty(PF_VSHORT, FlowBinning(), &pulseHeight);
    event["Pedestal"] = FlowProperty(PF_VFLOAT, FlowBinning(), &pedestal);
    event["Time"] = FlowProperty(PF_VULONG, FlowBinning(), &time);
    event["WFPheight"] = FlowProperty(PF_VSHORT, FlowBinning(), &waveformPeak);
    event["WFPed"] = FlowProperty(PF_VFLOAT, FlowBinning(), &waveformPedestal);
    event["WFTime"] = FlowProperty(PF_VULONG, FlowBinning(), &waveformTime);
    event["WFMWD"] = FlowProperty(PF_VSHORT, FlowBinning(), &deconvolved);
    event["WFCFDTime"] = FlowProperty(PF_VULONG, FlowBinning(), &constantFractionTime);
}

void VF48Decoder::clearColumns() {
    channel.clear();
    pulseHeight.clear();
    pedestal.clear();
    time.clear();
    waveformPeak.clear();
    waveformPedestal.clear();
    waveformTime.clear();
    deconvolved.clear();
    constantFractionTime.clear();
}

void VF48Decoder::decode(FlowEvent* event) {
    if (event == nullptr) return;
    // A set-up pass binds again even for the known event, since its properties may have changed,
    // and is then forwarded without unpacking any words.
    if (event != current || event->setupPass) {
        bind(*event);
        if (event->setupPass) {
            SendOutput(0, event);
            return;
        }
    }
    clearColumns();
    for (int module = 0; module < vf48::kModules; ++module) {
        const std::vector<unsigned int>* words = moduleWords[static_cast<std::size_t>(module)];
        if (words != nullptr) decodeModule(module, *words);
    }
    // The event goes on even when no module yielded a hit, so receivers still get one call per
    // event, then with empty columns.
    SendOutput(0, event);
}

// A block passes through StampLow, StampHigh and Channels, then Samples and Charge for each
// channel, and its trailer returns it to Idle; the state names what is expected next. An
// unexpected word costs only the open block, while a missing trailer or a trigger mismatch sets
// dropModule and costs all hits of the module in this event. Decoding goes on to the end of the
// bank in either case.
void VF48Decoder::decodeModule(int module, const std::vector<unsigned int>& words) {
    for (GroupStream& stream : streams) {
        stream.state = GroupStream::State::Idle;
        // The first event header raises this to 0, so the count gives the block's place in a bank
        // without markers.
        stream.block = -1;
        stream.staged.clear();
    }
    for (std::vector<Hit>& hits : groupHits) hits.clear();
    markers = false;
    moduleTriggerKnown = false;
    dropModule = false;
    problem.clear();

    using S = GroupStream::State;
    // Without waveforms only the pedestal needs samples, so storing stops early. Samples arrive in
    // pairs and the limit is tested before each pair, so a limit of 5 stores 6.
    const std::size_t keptSamples = waveforms ? std::numeric_limits<std::size_t>::max()
                                              : static_cast<std::size_t>(waveformSettings.pedestalSamples);
    int group = 0;           // the stream the words belong to
    bool groupKnown = true;  // false after a marker of a group the module does not have
    const std::size_t count = words.size();
    for (std::size_t at = 0; at < count; ++at) {
        const std::uint32_t word = words[at];
        const unsigned kind = vf48::kindOf(word);
        if (kind == vf48::kSamples) {
            // The padding word has the same kind bits as sample words, so it must be dropped here,
            // before it could be stored as two samples or reported as unexpected.
            if (word == vf48::kPadding || !groupKnown) continue;
            GroupStream& stream = streams[static_cast<std::size_t>(group)];
            if (stream.state == S::Samples) {
                if (stream.samples.size() < keptSamples) {
                    // The sample in the low bits is the earlier one; swapping the two pushes would
                    // disturb the waveform's order in time.
                    stream.samples.push_back(static_cast<std::uint16_t>(word & vf48::kSampleMask));
                    stream.samples.push_back(
                        static_cast<std::uint16_t>(word >> vf48::kSecondSampleShift & vf48::kSampleMask));
                }
            } else if (stream.state != S::Skipping) {
                unexpected(stream, markers ? group : std::max(stream.block, 0), at, word);
            }
            continue;
        }
        // Fill words may stand anywhere, even inside a block, and leave the state as it is.
        if (vf48::isFill(word)) continue;
        // A marker only selects the stream for the words that follow. The stream left behind keeps
        // its state, so interleaved groups each resume where they stopped. Without any marker, all
        // words go through stream 0.
        if (vf48::isGroupMarker(word)) {
            const int marked = static_cast<int>(word & vf48::kChannelMask);
            markers = true;
            // The number is checked before it becomes an index into streams; until a marker of a
            // known group arrives, words other than markers are passed over.
            groupKnown = marked < vf48::kGroupsPerModule;
            if (groupKnown) {
                group = marked;
            } else if (problem.empty()) {
                problem = "marker " + hexWord(word) + " of a group the module does not have at word " +
                          std::to_string(at) + "; its words are skipped";
            }
            continue;
        }
        if (!groupKnown) continue;
        GroupStream& stream = streams[static_cast<std::size_t>(group)];
        // Messages name a group by its marker, or without markers by its place in the bank.
        const int shownGroup = markers ? group : std::max(stream.block, 0);
        // Only an event header ends the skipping, so the remains of a lost block cause no further
        // messages.
        if (stream.state == S::Skipping && kind != vf48::kHeader) continue;
        switch (kind) {
            case vf48::kHeader:
                // A header while a block is still open means that its trailer never came. The new
                // block is still followed, but the module's hits will be dropped.
                if (stream.state != S::Idle && stream.state != S::Skipping) {
                    if (problem.empty())
                        problem =
                            "group " + std::to_string(shownGroup) + " ends without its trailer (cut short)";
                    dropModule = true;
                }
                ++stream.block;
                stream.trigger = word & vf48::kFieldMask;
                // Discards hits staged by a block that did not reach a matching trailer, so they
                // cannot join those of the new block.
                stream.staged.clear();
                stream.state = S::StampLow;
                break;
            case vf48::kTimeStamp:
                // Both halves of the stamp have the same word kind, so only the state tells them
                // apart: low half first, then high. The first is assigned and the second ORed in,
                // which also clears the previous block's stamp.
                if (stream.state == S::StampLow) {
                    stream.stamp = word & vf48::kFieldMask;
                    stream.state = S::StampHigh;
                } else if (stream.state == S::StampHigh) {
                    // Widened to 64 bits before the shift; in 32 bits the upper part of the stamp
                    // would be lost.
                    stream.stamp |= static_cast<std::uint64_t>(word & vf48::kFieldMask)
                                    << vf48::kTimeStampHalfBits;
                    stream.state = S::Channels;
                } else {
                    unexpected(stream, shownGroup, at, word);
                }
                break;
            case vf48::kChannelHeader: {
                const int headerGroup =
                    static_cast<int>(word >> vf48::kChannelHeaderGroupShift & vf48::kChannelMask);
                // Without markers the group comes from this word and has to be in range, as it
                // enters the channel number and later an index. With markers the marker decides
                // and the word's group field is not used.
                if (stream.state != S::Channels || (!markers && headerGroup >= vf48::kGroupsPerModule)) {
                    unexpected(stream, shownGroup, at, word);
                    break;
                }
                stream.channel = static_cast<int>(word & vf48::kChannelMask);
                stream.group = markers ? group : headerGroup;
                stream.samples.clear();
                stream.state = S::Samples;
                break;
            }
            // The time word closes the samples. A channel header followed directly by a time word
            // is accepted and gives a channel with no samples.
            case vf48::kTime:
                if (stream.state != S::Samples) {
                    unexpected(stream, shownGroup, at, word);
                    break;
                }
                stream.timeWord = word & vf48::kFieldMask;
                stream.state = S::Charge;
                break;
            case vf48::kCharge:
                if (stream.state != S::Charge) {
                    unexpected(stream, shownGroup, at, word);
                    break;
                }
                finishChannel(stream, module, word & vf48::kFieldMask);
                // Back to Channels, where either another channel header or the trailer may follow.
                stream.state = S::Channels;
                break;
            case vf48::kTrailer: {
                if (stream.state != S::Channels) {
                    unexpected(stream, shownGroup, at, word);
                    break;
                }
                // The block counts as closed even if its triggers disagree, so the check after the
                // loop does not report it as cut short as well.
                stream.state = S::Idle;
                const std::uint32_t trigger = word & vf48::kFieldMask;
                if (trigger != stream.trigger) {
                    if (problem.empty())
                        problem = "group " + std::to_string(shownGroup) + " has trigger " +
                                  std::to_string(stream.trigger) + " in its header but " +
                                  std::to_string(trigger) + " in its trailer";
                    dropModule = true;
                    break;
                }
                // The first completed block sets the trigger that the module's later blocks must
                // match. With triggers 7, 7 and 8 the third block causes the whole module to be
                // dropped.
                if (!moduleTriggerKnown) {
                    moduleTriggerKnown = true;
                    moduleTrigger = trigger;
                    moduleTriggerGroup = shownGroup;
                } else if (trigger != moduleTrigger) {
                    if (problem.empty())
                        problem = "its groups disagree: trigger " + std::to_string(moduleTrigger) +
                                  " in group " + std::to_string(moduleTriggerGroup) + ", " +
                                  std::to_string(trigger) + " in group " + std::to_string(shownGroup);
                    dropModule = true;
                }
                for (const Hit& hit : stream.staged) {
                    // The remainder removes the module's share of the channel number and the
                    // division leaves the group. Sorting by group here puts the columns in module
                    // and group order, then in the order written, however the groups were
                    // interleaved; the per-hit truth banks rely on that order.
                    const int hitGroup = hit.channel % vf48::kChannelsPerModule / vf48::kChannelsPerGroup;
                    groupHits[static_cast<std::size_t>(hitGroup)].push_back(hit);
                }
                stream.staged.clear();
                break;
            }
            default: unexpected(stream, shownGroup, at, word); break;
        }
    }
    // A stream still inside a block at the end of the bank lost its trailer. A skipping stream is
    // left out because its block was already given up and a problem noted.
    for (std::size_t g = 0; g < streams.size(); ++g) {
        const GroupStream& stream = streams[g];
        if (stream.state == S::Idle || stream.state == S::Skipping) continue;
        if (problem.empty()) {
            const int shownGroup = markers ? static_cast<int>(g) : stream.block;
            problem = "group " + std::to_string(shownGroup) + " ends without its trailer (cut short)";
        }
        dropModule = true;
    }
    if (!dropModule)
        for (const std::vector<Hit>& hits : groupHits)
            for (const Hit& hit : hits) keepHit(hit);
    // At most one line per module and event, naming the first problem found. It is printed even
    // when the hits are kept, as after a skipped block.
    if (!problem.empty()) {
        std::cout << GetName() << ": event ";
        if (serial != nullptr && !serial->empty()) {
            std::cout << (*serial)[0];
        } else {
            std::cout << "?";
        }
        std::cout << ": module " << module << " (bank " << bankNames[static_cast<std::size_t>(module)]
                  << "): " << problem << (dropModule ? "; its hits are left out" : "") << std::endl;
    }
}

// The group's open block is lost; its words are skipped up to the group's next event header.
void VF48Decoder::unexpected(GroupStream& stream, int group, std::size_t at, std::uint32_t word) {
    // Later problems do not replace the first, which is often the cause of those that follow.
    if (problem.empty())
        problem = "unexpected word " + hexWord(word) + " at word " + std::to_string(at) + "; group " +
                  std::to_string(group) + " skipped to its next event header";
    stream.staged.clear();
    stream.state = GroupStream::State::Skipping;
}

// Called on the charge word, when stamp, time word and samples are complete. The hit is only
// staged, since the block's trailer may still be missing or disagree.
void VF48Decoder::finishChannel(GroupStream& stream, int module, std::uint32_t charge) {
    Hit hit{};
    // Numbers channels across all modules, module first, then group, then channel within the
    // group; decodeModule takes the group back out of this number.
    hit.channel = static_cast<short>(module * vf48::kChannelsPerModule +
                                     stream.group * vf48::kChannelsPerGroup + stream.channel);
    // A charge word holds 24 bits; one beyond a short is cut to the largest short.
    hit.pulseHeight = static_cast<short>(std::min(charge, kLargestPulseHeight));
    hit.time = converterTicks(stream.stamp, clockMhz, stream.timeWord, timeWordMhz);
    const std::uint16_t* samples = stream.samples.data();
    const std::size_t count = stream.samples.size();
    if (waveforms) {
        const WaveformValues values = analyser.analyse(samples, count);
        hit.pedestal = values.pedestal;
        hit.waveformPeak = static_cast<short>(values.peak);
        // The leading edge is a position in samples, so it is converted with the sampling rate,
        // unlike the time word, which has a clock of its own.
        hit.waveformTime =
            converterTicks(stream.stamp, clockMhz, values.leadingEdge, waveformSettings.sampleMhz);
        hit.deconvolved = toShort(values.deconvolved);
        hit.constantFractionTime =
            converterTicks(stream.stamp, clockMhz, values.constantFraction, waveformSettings.sampleMhz);
    } else {
        // The hit's waveform fields stay zero from its initialisation, and keepHit does not copy
        // them while waveforms are off.
        hit.pedestal = Pedestal(samples, count, waveformSettings.pedestalSamples);
    }
    stream.staged.push_back(hit);
}

// The one place where the columns grow. Every column in use gets one entry per call, so index i
// means the same pulse in each of them.
void VF48Decoder::keepHit(const Hit& hit) {
    channel.push_back(hit.channel);
    pulseHeight.push_back(hit.pulseHeight);
    pedestal.push_back(hit.pedestal);
    time.push_back(hit.time);
    if (!waveforms) return;
    waveformPeak.push_back(hit.waveformPeak);
    // The same pedestal goes into both pedestal columns, as only one is computed per channel.
    waveformPedestal.push_back(hit.pedestal);
    waveformTime.push_back(hit.waveformTime);
    deconvolved.push_back(hit.deconvolved);
    constantFractionTime.push_back(hit.constantFractionTime);
}
