#pragma once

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
    double At(double r) const;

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
