// Time readjustment of ZephorFromVF: realigns the time stamps of hits read by VF48 modules
// whose clocks were only coarsely synchronised.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iostream>
#include <limits>

#include "ZephorFromVF.h"

namespace {

// Stage 2 realigns a sector's second module only if it starts at most this many pads
// after the first module's last hit.
constexpr int kMaxPadGap = 2;

// a - b of two time stamps as a signed number; the stamps' arithmetic is modular, so a
// stamp moved below zero still gives the right difference.
long long signedDifference(unsigned long long a, unsigned long long b) {
    return static_cast<long long>(a - b);
}

unsigned long long shifted(unsigned long long stamp, long long shift) {
    return stamp + static_cast<unsigned long long>(shift);
}

// The integer part of (stamp - offset), computed exactly: a float cannot hold a time stamp.
// For an offset with a fraction that is floor(stamp - offset), the integer part of every
// positive result.
unsigned long long minusOffset(unsigned long long stamp, float offset) {
    constexpr double kLargest = 4.0e18;  // far beyond any time difference, inside long long
    const double whole = std::min(std::max(std::ceil(static_cast<double>(offset)), -kLargest), kLargest);
    return shifted(stamp, -static_cast<long long>(whole));
}

}  // namespace

bool ZephorFromVF::SectorGroup::operator<(const SectorGroup& other) const {
    return std::lexicographical_compare(sectors.begin(), sectors.begin() + count, other.sectors.begin(),
                                        other.sectors.begin() + other.count);
}

bool ZephorFromVF::SectorGroup::operator==(const SectorGroup& other) const {
    return count == other.count &&
           std::equal(sectors.begin(), sectors.begin() + count, other.sectors.begin());
}

int ZephorFromVF::TAdjust() {
    // Only the hits of a bound event, mapped by fillHits, can be readjusted.
    if (channels == nullptr || times == nullptr || sector.size() != times->size()) return 0;
    listSectors();
    int adjusted = alignModulesOfSectors();
    bool pairAligned = false;
    adjusted += alignNeighbourSectors(pairAligned);
    if (pairAligned && groups.size() > 1) adjusted += alignCoincidences();
    if (adjusted != 0) std::cout << GetName() << " adjusted " << adjusted << std::endl;
    return adjusted;
}

// Stage 1: each sector's hits ordered by module, largest first, and inside a module by pad,
// equal pads in arrival order. With the built-in map this runs along the sector in pad order.
void ZephorFromVF::listSectors() {
    for (std::vector<int>& hits : sectorHits) hits.clear();
    for (std::size_t i = 0; i < sector.size(); ++i) {
        const short s = sector[i];
        if (s < 0 || s >= chamber::kSectors) continue;
        const int hit = static_cast<int>(i);
        const int module = moduleOfHit(hit);
        std::vector<int>& hits = sectorHits[static_cast<std::size_t>(s)];
        auto position = std::find_if(hits.begin(), hits.end(), [&](int other) {
            const int otherModule = moduleOfHit(other);
            return otherModule < module ||
                   (otherModule == module && pad[static_cast<std::size_t>(other)] > pad[i]);
        });
        hits.insert(position, hit);
    }
}

// Stage 2: the last two hits of a sector's first module give the time per pad; the next
// module's first hit is moved onto that line and every later hit of the sector with it.
int ZephorFromVF::alignModulesOfSectors() {
    std::vector<unsigned long long>& time = *times;
    int adjusted = 0;
    for (int s = 0; s < chamber::kSectors; ++s) {
        const std::vector<int>& hits = sectorHits[static_cast<std::size_t>(s)];
        if (hits.empty()) continue;
        const int firstModule = moduleOfHit(hits[0]);
        std::size_t g = 1;
        while (g < hits.size() && moduleOfHit(hits[g]) == firstModule) ++g;
        if (hits.size() <= g || g < 2) continue;

        auto padAt = [&](std::size_t k) { return static_cast<int>(pad[static_cast<std::size_t>(hits[k])]); };
        auto timeAt = [&](std::size_t k) { return time[static_cast<std::size_t>(hits[k])]; };
        const int gap = padAt(g) - padAt(g - 1);
        if (gap > kMaxPadGap) continue;
        // Two hits on one pad give no time per pad to follow.
        const int lastRun = padAt(g - 1) - padAt(g - 2);
        if (lastRun == 0) continue;
        const float slope = static_cast<float>(signedDifference(timeAt(g - 1), timeAt(g - 2))) / lastRun;
        const float shift = gap * slope - static_cast<float>(signedDifference(timeAt(g), timeAt(g - 1)));
        // A shift beyond the 32-bit range means broken time stamps: leave them as they are.
        if (!(shift > static_cast<float>(std::numeric_limits<std::int32_t>::min()) &&
              shift < static_cast<float>(std::numeric_limits<std::int32_t>::max()))) {
            std::cout << GetName() << ": time shift " << shift << " in sector " << s
                      << " out of range, not applied" << std::endl;
            continue;
        }
        const std::int32_t ticks = static_cast<std::int32_t>(shift);
        for (std::size_t k = g; k < hits.size(); ++k) {
            std::size_t hit = static_cast<std::size_t>(hits[k]);
            time[hit] = shifted(time[hit], ticks);
            ++adjusted;
        }
    }
    return adjusted;
}

bool ZephorFromVF::hasGroup(const SectorGroup& group) const {
    return std::binary_search(groups.begin(), groups.end(), group);
}

void ZephorFromVF::addGroup(const SectorGroup& group) {
    auto position = std::lower_bound(groups.begin(), groups.end(), group);
    if (position == groups.end() || !(*position == group)) groups.insert(position, group);
}

// Stage 3: a track crossing from sector S into a neighbour N shows up on the same pads of
// both; N's time stamps are moved by the average time offset on those pads.
int ZephorFromVF::alignNeighbourSectors(bool& pairAligned) {
    std::vector<unsigned long long>& time = *times;
    int adjusted = 0;
    groups.clear();
    pairAligned = false;
    for (int s = 0; s < chamber::kSectors; ++s) {
        const std::vector<int>& own = sectorHits[static_cast<std::size_t>(s)];
        if (own.empty()) continue;  // a sector without hits forms no group
        bool grouped = false;
        for (const int n : {(s + chamber::kSectors - 1) % chamber::kSectors, (s + 1) % chamber::kSectors}) {
            std::vector<int>& neighbour = sectorHits[static_cast<std::size_t>(n)];
            if (neighbour.empty()) continue;
            const SectorGroup pair{2, {std::min(s, n), std::max(s, n)}};
            if (hasGroup(pair)) {
                grouped = true;
                continue;
            }
            float offset = 0.0f;
            bool first = true;
            for (const int o : own) {
                for (const int h : neighbour) {
                    if (pad[static_cast<std::size_t>(h)] != pad[static_cast<std::size_t>(o)]) continue;
                    const long long d = signedDifference(time[static_cast<std::size_t>(h)],
                                                         time[static_cast<std::size_t>(o)]);
                    offset = first ? static_cast<float>(d) : (d + offset) / 2;
                    first = false;
                }
            }
            if (offset == 0.0f) continue;
            for (const int h : neighbour) {
                time[static_cast<std::size_t>(h)] = minusOffset(time[static_cast<std::size_t>(h)], offset);
                ++adjusted;
            }
            addGroup(pair);
            grouped = true;
            pairAligned = true;
        }
        if (!grouped) addGroup(SectorGroup{1, {s, s}});
    }
    return adjusted;
}

// Stage 4: separate tracks of one event all start at the cathode, so every group is moved
// until its latest time stamp meets the event's latest one.
int ZephorFromVF::alignCoincidences() {
    std::vector<unsigned long long>& time = *times;
    std::array<unsigned long long, 2 * chamber::kSectors> latest{};
    unsigned long long overall = 0;
    std::cout << "\"Tracks\": " << std::endl;
    for (std::size_t k = 0; k < groups.size(); ++k) {
        const SectorGroup& group = groups[k];
        for (int m = 0; m < group.count; ++m) {
            const int s = group.sectors[static_cast<std::size_t>(m)];
            std::cout << s << ' ';
            for (const int h : sectorHits[static_cast<std::size_t>(s)])
                latest[k] = std::max(latest[k], time[static_cast<std::size_t>(h)]);
        }
        std::cout << std::endl;
        overall = std::max(overall, latest[k]);
    }
    int adjusted = 0;
    for (std::size_t k = 0; k < groups.size(); ++k) {
        if (latest[k] >= overall) continue;
        const unsigned long long difference = overall - latest[k];
        const SectorGroup& group = groups[k];
        for (int m = 0; m < group.count; ++m) {
            for (const int h :
                 sectorHits[static_cast<std::size_t>(group.sectors[static_cast<std::size_t>(m)])]) {
                time[static_cast<std::size_t>(h)] += difference;
                ++adjusted;
            }
        }
    }
    return adjusted;
}
