#include "VF48Waveform.h"

#include <algorithm>
#include <cmath>

#include "VF48Format.h"

namespace {

// Samples from the pulse's time back to its foot: the rise is centred on the time.
constexpr int kRiseBeforeTime = kPulseRiseSamples / 2;

double decayInSamples(const WaveformSettings& settings) { return settings.mwdDecayUs * settings.sampleMhz; }

// Height: the largest sample, and where it comes first.
void Peak(const std::uint16_t* x, std::size_t count, int& value, std::size_t& index) {
    value = x[0];
    index = 0;
    for (std::size_t i = 1; i < count; ++i)
        if (x[i] > value) {
            value = x[i];
            index = i;
        }
}

// Leading-edge time: where the rising edge first reaches half the height H above the pedestal,
//   t = i - 1 + (H/2 - y[i-1]) / (y[i] - y[i-1])   with i the first sample where y[i] >= H/2;
// 0 when that is sample 0 or when there is no pulse (H <= 0).
double LeadingEdgeTime(const std::uint16_t* x, std::size_t count, double pedestal, double height) {
    if (height <= 0.0) return 0.0;
    const double half = 0.5 * height;
    for (std::size_t i = 0; i < count; ++i) {
        const double y = x[i] - pedestal;
        if (y < half) continue;
        if (i == 0) return 0.0;
        const double before = x[i - 1] - pedestal;
        return static_cast<double>(i - 1) + (half - before) / (y - before);
    }
    return 0.0;
}

// Constant-fraction time: the zero crossing, from below, of c[i] = y[i - d] - f y[i] (delay d,
// fraction f) on the pulse's rising edge, found from the peak p: back while c stays >= 0 on the
// pulse, or forward while c is still negative; then
//   t = k - 1 + (-c[k-1]) / (c[k] - c[k-1])   with k the first sample of the crossing's c >= 0,
// or t = k when c[k-1] is not negative (the pulse starts there). No crossing: the peak's position.
double ConstantFractionTime(const std::uint16_t* x, std::size_t count, double pedestal, double height,
                            std::size_t peak, int delay, double fraction) {
    if (height <= 0.0) return 0.0;
    auto y = [&](long long i) { return i < 0 ? 0.0 : x[i] - pedestal; };
    auto c = [&](long long i) { return y(i - delay) - fraction * y(i); };
    const long long last = static_cast<long long>(count) - 1;
    long long k = static_cast<long long>(peak);
    if (c(k) < 0.0) {
        while (k < last && c(k) < 0.0) ++k;
        if (c(k) < 0.0) return static_cast<double>(peak);
    } else {
        while (k > 0 && c(k - 1) >= 0.0 && y(k - 1) > 0.0) --k;
    }
    const double before = c(k - 1);
    if (k == 0 || before >= 0.0) return static_cast<double>(k);
    return static_cast<double>(k - 1) + (-before) / (c(k) - before);
}

}  // namespace

float Pedestal(const std::uint16_t* samples, std::size_t count, int pedestalSamples) {
    const std::size_t used = std::min(count, static_cast<std::size_t>(std::max(pedestalSamples, 0)));
    if (used == 0) return 0.0f;
    unsigned long sum = 0;
    for (std::size_t i = 0; i < used; ++i) sum += samples[i];
    return static_cast<float>(static_cast<double>(sum) / static_cast<double>(used));
}

WaveformAnalyser::WaveformAnalyser(const WaveformSettings& settings) : decayPerSample(0.0) {
    configure(settings);
}

void WaveformAnalyser::configure(const WaveformSettings& settings) {
    current = settings;
    decayPerSample = 1.0 - std::exp(-1.0 / decayInSamples(settings));
    averaged.assign(static_cast<std::size_t>(std::max(settings.mwdAverage, 1)), 0.0);
}

WaveformValues WaveformAnalyser::analyse(const std::uint16_t* x, std::size_t count) {
    WaveformValues values;
    if (count == 0) return values;
    values.pedestal = Pedestal(x, count, current.pedestalSamples);
    const double pedestal = values.pedestal;
    std::size_t peak = 0;
    Peak(x, count, values.peak, peak);
    const double height = values.peak - pedestal;
    values.leadingEdge = LeadingEdgeTime(x, count, pedestal, height);
    values.constantFraction =
        ConstantFractionTime(x, count, pedestal, height, peak, current.cfdDelay, current.cfdFraction);

    // Moving window deconvolution (window M, decay time tau in samples): the preamplifier's
    // exponential decay is undone, turning each pulse into a step of its height,
    //   D[n] = y[n] - y[n-M] + (1 - exp(-1/tau)) * sum_{k=n-M}^{n-1} y[k],
    // then averaged over L samples, A[n] = (1/L) sum_{k=n-L+1}^{n} D[k];
    // the amplitude is the largest A[n].
    const std::size_t window = static_cast<std::size_t>(current.mwdWindow);
    const std::size_t average = averaged.size();
    std::fill(averaged.begin(), averaged.end(), 0.0);
    double windowSum = 0.0;  // sum of y[n-M] ... y[n-1]
    double averageSum = 0.0;
    double largest = 0.0;
    std::size_t slot = 0;
    for (std::size_t n = 0; n < count; ++n) {
        const double yn = x[n] - pedestal;
        const double leaving = n >= window ? x[n - window] - pedestal : 0.0;
        const double deconvolved = yn - leaving + decayPerSample * windowSum;
        windowSum += yn - leaving;
        averageSum += deconvolved - averaged[slot];
        averaged[slot] = deconvolved;
        slot = slot + 1 == average ? 0 : slot + 1;
        const double amplitude = averageSum / static_cast<double>(average);
        if (n == 0 || amplitude > largest) largest = amplitude;
    }
    values.deconvolved = largest;
    return values;
}

int PulseTailSamples(const WaveformSettings& settings) {
    // The deconvolved step must stay flat for the whole average after the rise.
    constexpr int kMargin = 4;
    return kRiseBeforeTime + std::max(settings.mwdWindow, kPulseRiseSamples) + settings.mwdAverage + kMargin;
}

// With y the pulse above the baseline B, A its height and tau the decay time in samples:
//   y[t + k] = 0                           k < -2
//   y[t + k] = A (k + 2) / 4               -2 <= k <= 2, the rise
//   y[t + k] = A exp(-(k - 2) / tau)       k > 2, the decay
// each rounded to whole ADC units. At the default settings its leading-edge time is t (half the
// height at t), so is its constant-fraction time (y[t-1] = y[t] / 2), its largest sample is
// B + A and its deconvolved amplitude A, to within about 1.5 A / tau from the rise.
int PulseSample(long long position, long long time, int baseline, int height,
                const WaveformSettings& settings) {
    const long long k = position - time;
    double above = 0.0;
    if (k >= -kRiseBeforeTime && k <= kRiseBeforeTime) {
        above = static_cast<double>(height) * static_cast<double>(k + kRiseBeforeTime) / kPulseRiseSamples;
    } else if (k > kRiseBeforeTime) {
        above = height * std::exp(-static_cast<double>(k - kRiseBeforeTime) / decayInSamples(settings));
    }
    const long long sample = baseline + std::llround(above);
    return static_cast<int>(std::clamp<long long>(sample, 0, vf48::kAdcMax));
}
