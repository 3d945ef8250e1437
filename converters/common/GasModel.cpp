#include "GasModel.h"

#include <limits>

#include "GasTables.h"

namespace {

// Table grid: rows of 0.1 up to 7.9, from 8.0 on rows of 0.5.
constexpr double kFineStep = 0.1;
constexpr double kCoarseStep = 0.5;
constexpr double kCoarseFrom = 8.0;
constexpr int kFirstCoarseRow = 79;
constexpr int kLastRow = kGasTableRows - 1;

// IsoB p0 and p1, fitted functions of the reduced drift voltage.
double isoBP0(double c) { return 1825.0 * std::exp(-c / 3.23) + 1.65 * c * c - 1385.0; }
double isoBP1(double c) { return 1.853 * c - 33.1 / (std::exp(c / 4.049) + 1.0) + 9.7 / (c - 1.27); }

// Samples of the radius curve taken before DriftTimeAtRadius bisects between two of them.
constexpr int kInverseSamples = 256;
constexpr int kBisections = 80;
constexpr double kRadiusTolerance = 1e-6;  // mm

}  // namespace

GasModel::Lookup GasModel::CalcParam() {
    Lookup lookup{};
    const float c = (state.highVoltage * state.driftFraction) / state.pressure;
    lookup.reducedVoltage = c;
    lookup.usedVoltage = c;
    // Below the first row the grid continues down to c = 0, where row 0 holds alone: a c of 0,
    // a negative one, or no number at all reads row 0 unchanged, as c = 0.1 does. Above 20 there
    // is no row, so such a c reads the last row.
    if (!(c > 0.0f)) {
        lookup.usedVoltage = kLowestReducedVoltage;
        lookup.clamped = true;
    } else if (c > kHighestReducedVoltage) {
        lookup.usedVoltage = kHighestReducedVoltage;
        lookup.clamped = true;
    }

    int row = 0;
    double weight = 0.0;
    if (lookup.clamped) {
        row = c > 0.0f ? kLastRow : 0;
    } else if (c < kCoarseFrom) {
        row = static_cast<int>(10.0 * c - 1.0);  // truncation toward zero: row 0 for all c below 0.2
        const double gridPoint = std::floor(10.0 * c) / 10.0;
        weight = (c - gridPoint) / kFineStep;
    } else {
        row = static_cast<int>(2.0 * (c - kCoarseFrom) + kFirstCoarseRow);
        const double gridPoint = std::floor(2.0 * c) / 2.0;
        weight = (c - gridPoint) / kCoarseStep;
    }
    if (row < 0) row = 0;
    if (row > kLastRow) row = kLastRow;
    lookup.row = row;
    lookup.weight = weight;
    const double used = lookup.usedVoltage;
    // c = 20 lands on the last row with weight 0; there is no row after it to read.
    const int next = row < kLastRow ? row + 1 : row;
    const double w = lookup.weight;

    if (state.gas == Gas::IsoB) {
        p[0] = static_cast<float>(isoBP0(used));
        p[1] = static_cast<float>(isoBP1(used));
        for (int i = 0; i < kIsoBColumns; ++i)
            p[static_cast<std::size_t>(i + 2)] =
                static_cast<float>(isoB_param[row][i] + w * (isoB_param[next][i] - isoB_param[row][i]));
        // The exponential term's value at p7, so that the exponential and linear regions join.
        p[11] = std::exp(-(p[7] - p[3]) / p[4]);
    } else {
        for (int i = 0; i < kHeColumns; ++i)
            p[static_cast<std::size_t>(i)] =
                static_cast<float>(He_param[row][i] + w * (He_param[next][i] - He_param[row][i]));
    }
    poleOffset = static_cast<double>(p[1]) / static_cast<double>(p[2]);
    return lookup;
}

double GasModel::DriftTimeAtRadius(double r, Readout readout) const {
    const double longest = MaxDriftTime();
    if (!(longest > 0.0)) return std::numeric_limits<double>::quiet_NaN();
    auto miss = [&](double t) { return Radius(t, readout) - r; };
    double lower = 0.0;
    double lowerMiss = miss(lower);
    if (lowerMiss == 0.0) return lower;
    for (int k = 1; k <= kInverseSamples; ++k) {
        const double upper = longest * k / kInverseSamples;
        const double upperMiss = miss(upper);
        if (upperMiss == 0.0) return upper;
        if ((lowerMiss < 0.0) != (upperMiss < 0.0) && std::isfinite(lowerMiss) && std::isfinite(upperMiss)) {
            double a = lower, b = upper;
            for (int i = 0; i < kBisections && b - a > 0.0; ++i) {
                const double mid = 0.5 * (a + b);
                if ((miss(mid) < 0.0) == (lowerMiss < 0.0)) {
                    a = mid;
                } else {
                    b = mid;
                }
            }
            // A sign change across a step of the curve (IsoB regions) is no crossing.
            const double t = 0.5 * (a + b);
            if (std::fabs(miss(t)) <= kRadiusTolerance) return t;
        }
        lower = upper;
        lowerMiss = upperMiss;
    }
    return std::numeric_limits<double>::quiet_NaN();
}

bool GasModel::GasFromName(const std::string& name, Gas& gas) {
    if (name == "IsoB") {
        gas = Gas::IsoB;
        return true;
    }
    gas = Gas::HeCO2;
    return name == "HeCO2";
}
