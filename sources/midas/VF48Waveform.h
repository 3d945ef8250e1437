#pragma once

// The values a channel's samples give, and the pulse VF48Encoder writes so that they give back
// its pulse height and time. Every formula of them is written here, once.
//
// Positions count samples from sample 0, the first sample of the channel; between two samples
// they are interpolated linearly. y[i] = x[i] - pedestal is a sample above the pedestal, and
// y[i] = 0 before sample 0.

#include <cstddef>
#include <cstdint>
#include <vector>

// The formulas' parameters; the defaults match the pulses VF48Encoder writes.
struct WaveformSettings {
    double sampleMhz = 40.0;   // samples per microsecond
    int pedestalSamples = 16;  // first samples that give the pedestal
    int cfdDelay = 1;          // samples
    double cfdFraction = 0.5;  // of the delayed pulse
    double mwdDecayUs = 50.0;  // decay time of the preamplifier's pulse, microseconds
    int mwdWindow = 16;        // samples of the deconvolution window
    int mwdAverage = 4;        // samples averaged after the deconvolution
};

struct WaveformValues {
    float pedestal = 0.0f;
    int peak = 0;                   // largest sample, pedestal included
    double leadingEdge = 0.0;       // samples
    double constantFraction = 0.0;  // samples
    double deconvolved = 0.0;       // moving-window-deconvolution amplitude, ADC units
};

// Pedestal: the mean of the first pedestalSamples samples (of all when there are fewer);
// 0 without samples.
float Pedestal(const std::uint16_t* samples, std::size_t count, int pedestalSamples);

class WaveformAnalyser {
public:
    explicit WaveformAnalyser(const WaveformSettings& settings = WaveformSettings());
    void configure(const WaveformSettings& settings);
    const WaveformSettings& settings() const { return current; }

    // Every value of one channel's samples; all 0 without samples.
    WaveformValues analyse(const std::uint16_t* samples, std::size_t count);

private:
    WaveformSettings current;
    double decayPerSample;         // 1 - exp(-1 / (decay time in samples))
    std::vector<double> averaged;  // the last mwdAverage deconvolved values
};

// The pulse VF48Encoder writes for a pulse at sample position time, height above the baseline,
// as the sample at position: a straight rise over four samples centred on time, then the
// preamplifier's exponential decay. Clipped to the ADC's range.
constexpr int kPulseRiseSamples = 4;
// Samples the encoder writes after a pulse's time so that every value can be taken.
int PulseTailSamples(const WaveformSettings& settings);
int PulseSample(long long position, long long time, int baseline, int height,
                const WaveformSettings& settings);
