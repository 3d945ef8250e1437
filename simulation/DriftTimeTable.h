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
        if (lastStep < 0 || !(r >= lowest && r <= highest)) return std::numeric_limits<double>::quiet_NaN();
        const double position = (r - lowest) * stepsPerMm;
        // Signed whole numbers: the step is never negative here, and a conversion between double and an
        // unsigned number takes several instructions where a signed one takes one.
        const std::ptrdiff_t below = std::min(static_cast<std::ptrdiff_t>(position), lastStep);
        const double weight = position - static_cast<double>(below);
        const double* const ends = times.data() + below;
        // A step with a missing end stays missing (NaN carries through).
        return ends[0] + weight * (ends[1] - ends[0]);
    }

    // Radii of the table without a drift time (the model does not reach them at this gas state).
    int MissingSteps() const { return missing; }
    double Lowest() const { return lowest; }
    double Highest() const { return highest; }

private:
    std::vector<double> times;     // at lowest + i * step
    std::ptrdiff_t lastStep = -1;  // the first time of the table's last step; -1: no table
    double step = kLargestStep;
    double stepsPerMm = 1.0 / kLargestStep;
    double lowest = 0.0;
    double highest = 0.0;
    int missing = 0;
};
