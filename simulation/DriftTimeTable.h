#pragma once

#include <algorithm>
#include <cstddef>
#include <limits>
#include <vector>

#include "GasModel.h"

// The drift time at which the gas model gives a radius, looked up in a table of fine radius
// steps: GasModel::DriftTimeAtRadius searches the curve anew for every call, far too slow for
// every hit of every event. Linear interpolation between steps of 0.01 mm stays within
// 1e-6 microseconds of the search wherever the curve is smooth, far below one time-stamp tick.
class DriftTimeTable {
public:
    static constexpr double kLargestStep = 0.01;  // mm

    // Tabulates the model at its present parameters for radii lowest ... highest.
    void Build(const GasModel& model, GasModel::Readout readout, double lowest, double highest);

    // Drift time in microseconds of radius r; NaN outside the table or where the model has none.
    // Inline: the simulation asks it for every hit.
    double At(double r) const {
        if (times.size() < 2 || !(r >= lowest && r <= highest))
            return std::numeric_limits<double>::quiet_NaN();
        const double position = (r - lowest) * stepsPerMm;
        const std::size_t below = std::min(static_cast<std::size_t>(position), times.size() - 2);
        const double weight = position - static_cast<double>(below);
        // A step with a missing end stays missing (NaN carries through).
        return times[below] + weight * (times[below + 1] - times[below]);
    }

    // Radii of the table without a drift time (the model does not reach them at this gas state).
    int MissingSteps() const { return missing; }
    double Lowest() const { return lowest; }
    double Highest() const { return highest; }

private:
    std::vector<double> times;  // at lowest + i * step
    double step = kLargestStep;
    double stepsPerMm = 1.0 / kLargestStep;
    double lowest = 0.0;
    double highest = 0.0;
    int missing = 0;
};
