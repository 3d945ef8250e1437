#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "FlowEvent.h"
#include "ZephorNoise.h"

namespace noise_test {

constexpr unsigned kSeed = 20240611u;

// The generator as the plug-in documents it, replayed independently of the plug-in:
// uniform numbers are rand() / 2147483647, Gaussian pairs come from the polar method.
inline double uniform() { return std::rand() / 2147483647.0; }

inline std::array<double, 2> polarPair(double sigma) {
    double u, v, s;
    do {
        u = 2.0 * uniform() - 1.0;
        v = 2.0 * uniform() - 1.0;
        s = u * u + v * v;
    } while (s > 1.0);
    const double f = std::sqrt(-2.0 * std::log(s) / s);
    return {v * f * sigma, u * f * sigma};
}

// A stream of Gaussian numbers the way callers use pairs: second element first.
struct ReferencePool {
    explicit ReferencePool(double sigma) : sigma(sigma) {}
    double next() {
        if (left == 0) {
            pair = polarPair(sigma);
            left = 2;
        }
        return pair[static_cast<std::size_t>(--left)];
    }
    double sigma;
    std::array<double, 2> pair{};
    int left = 0;
};

struct Hit {
    short sector;
    short pad;
    double energy;
    double r;
};

// The hit columns of one event, owned here as a converter owns them.
struct HitColumns {
    std::vector<short> pad, sector;
    std::vector<double> energy, r;
    std::vector<std::string> part;
    FlowEvent event;

    explicit HitColumns(const std::vector<Hit>& hits, bool withPart = false) {
        for (const Hit& hit : hits) {
            pad.push_back(hit.pad);
            sector.push_back(hit.sector);
            energy.push_back(hit.energy);
            r.push_back(hit.r);
            part.push_back("track");
        }
        event["Pad"] = FlowProperty(PF_VSHORT, FlowBinning(0, 60, 60), &pad);
        event["Sector"] = FlowProperty(PF_VSHORT, FlowBinning(0, 8, 8), &sector);
        event["Energy"] = FlowProperty(PF_VDOUBLE, FlowBinning(), &energy);
        event["r"] = FlowProperty(PF_VDOUBLE, FlowBinning(12, 50, 2000), &r);
        if (withPart) event["PointPart_s"] = FlowProperty(PF_VSTRING, FlowBinning(), &part);
    }
};

// Counts what arrives on the noise plug-in's output.
class EventSink : public PFBase {
public:
    EventSink() : PFBase(nullptr, "sink") { AddInput("in", &EventSink::take, PF_EVENT, "events"); }
    void take(FlowEvent* event) { received.push_back(event); }
    std::vector<FlowEvent*> received;
};

// An initialised plug-in with a receiver, its generator then seeded with kSeed.
struct NoiseChain {
    ZephorNoise noise{"noise"};
    EventSink sink;

    NoiseChain() {
        testing::internal::CaptureStdout();
        noise.Init();
        testing::internal::GetCapturedStdout();
        noise.AddReceiver(0, &sink, 0);
        std::srand(kSeed);
    }
    void set(const char* input, double value) { noise.SetInput(input, &value); }
    void setSigmaGain(std::vector<double> sigmas) { noise.SetInput("sigma_gain", &sigmas); }
    void setGainFile(std::string name) { noise.SetInput("gainfile", &name); }
    void send(FlowEvent& event) { noise.SetInput("fevent", &event); }
};

// Runs f with standard output captured and returns what it printed.
template <class F>
std::string printedBy(F f) {
    testing::internal::CaptureStdout();
    f();
    return testing::internal::GetCapturedStdout();
}

}  // namespace noise_test
