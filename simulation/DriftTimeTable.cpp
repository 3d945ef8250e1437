/*
 * Fills the table that At interpolates: evenly spaced radii from low to high, each with the time
 * that GasModel::DriftTimeAtRadius gives.
 */
#include "DriftTimeTable.h"

#include <algorithm>
#include <cmath>
#include <limits>

void DriftTimeTable::Build(const GasModel& model, GasModel::Readout readout, double low, double high) {
    lowest = low;
    highest = high;
    // Equal steps that end exactly on the highest radius.
    constexpr double kRounding = 1e-9;
    // Taking off the tiny margin keeps a quotient that rounding lifts just above a whole number
    // from costing an extra step.
    const double steps = std::max(1.0, std::ceil((high - low) / kLargestStep - kRounding));
    step = (high - low) / steps;
    stepsPerMm = 1.0 / step;
    times.resize(static_cast<std::size_t>(steps) + 1);
    lastStep = static_cast<std::ptrdiff_t>(times.size()) - 2;
    missing = 0;
    for (std::size_t i = 0; i < times.size(); ++i) {
        const double r = i + 1 == times.size() ? high : low + static_cast<double>(i) * step;
        times[i] = model.DriftTimeAtRadius(r, readout);
        if (std::isnan(times[i])) ++missing;
    }
}
