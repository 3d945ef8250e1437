#include "DriftTimeTable.h"

#include <algorithm>
#include <cmath>
#include <limits>

void DriftTimeTable::Build(const GasModel& model, GasModel::Readout readout, double low, double high) {
    lowest = low;
    highest = high;
    // Equal steps that end exactly on the highest radius.
    constexpr double kRounding = 1e-9;
    const double steps = std::max(1.0, std::ceil((high - low) / kLargestStep - kRounding));
    step = (high - low) / steps;
    stepsPerMm = 1.0 / step;
    times.resize(static_cast<std::size_t>(steps) + 1);
    missing = 0;
    for (std::size_t i = 0; i < times.size(); ++i) {
        const double r = i + 1 == times.size() ? high : low + static_cast<double>(i) * step;
        times[i] = model.DriftTimeAtRadius(r, readout);
        if (std::isnan(times[i])) ++missing;
    }
}

double DriftTimeTable::At(double r) const {
    if (times.size() < 2 || !(r >= lowest && r <= highest)) return std::numeric_limits<double>::quiet_NaN();
    const double position = (r - lowest) * stepsPerMm;
    const std::size_t below = std::min(static_cast<std::size_t>(position), times.size() - 2);
    const double weight = position - static_cast<double>(below);
    // A step with a missing end stays missing (NaN carries through).
    return times[below] + weight * (times[below + 1] - times[below]);
}
