#pragma once

#include <cstdint>

// Random numbers of the simulation: xoshiro256** seeded through splitmix64, with its own
// uniform and Gaussian transforms, so that one seed gives the same events with any compiler
// and standard library (the standard distributions are free to differ between libraries).
class SimRandom {
public:
    explicit SimRandom(std::uint64_t seed = 0) { Seed(seed); }

    void Seed(std::uint64_t seed) {
        std::uint64_t x = seed;
        for (std::uint64_t& word : state) word = splitmix(x);
    }

    // The numbers of event number event (counting from 0) of a run with this seed: each event has
    // a stream of its own, so that any block of a run's events can be drawn without the others.
    void SeedEvent(std::uint64_t seed, std::uint64_t event) {
        std::uint64_t x = seed;
        x = splitmix(x) ^ (event * kEventStride);
        for (std::uint64_t& word : state) word = splitmix(x);
    }

    std::uint64_t Next() {
        const std::uint64_t result = rotl(state[1] * 5, 7) * 9;
        const std::uint64_t t = state[1] << 17;
        state[2] ^= state[0];
        state[3] ^= state[1];
        state[1] ^= state[2];
        state[0] ^= state[3];
        state[2] ^= t;
        state[3] = rotl(state[3], 45);
        return result;
    }

    // Uniform in [0, 1), from the top 53 bits.
    double Uniform() { return static_cast<double>(Next() >> 11) * kUnitStep; }
    double Uniform(double low, double high) { return low + (high - low) * Uniform(); }
    // Uniform whole number in [low, high]; low when high < low.
    int Integer(int low, int high) {
        if (high <= low) return low;
        const auto span = static_cast<std::uint64_t>(high - low) + 1;
        return low + static_cast<int>(Next() % span);
    }
    bool Chance(double probability) { return Uniform() < probability; }

    // Numbers of mean 0 and width 1 from the sum of four uniform numbers: close to a Gaussian
    // within about three widths, and several times cheaper than the polar method (no logarithm, no root).
    double RoughGauss() {
        constexpr double kTerms = 4.0;
        const double sum = Uniform() + Uniform() + Uniform() + Uniform();
        return (sum - 0.5 * kTerms) * kWidthOfFourUniforms;
    }

private:
    static constexpr double kWidthOfFourUniforms = 1.7320508075688772;  // sqrt(12 / 4)
    static constexpr std::uint64_t kEventStride =
        0xd1b54a32d192ed03ULL;                                     // odd: distinct events, distinct keys
    static constexpr double kUnitStep = 1.0 / 9007199254740992.0;  // 2^-53

    static std::uint64_t rotl(std::uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }
    static std::uint64_t splitmix(std::uint64_t& x) {
        std::uint64_t z = (x += 0x9e3779b97f4a7c15ULL);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        return z ^ (z >> 31);
    }

    std::uint64_t state[4];
};
