/*
 * Describes a column's bins; zero bins and no edges mean nobody chose any.
 */
#pragma once

#include <vector>

struct FlowBinning {
    double lower;
    double upper;
    int bins;
    std::vector<double> edges;

    FlowBinning() : lower(0.0), upper(0.0), bins(0) {}
    FlowBinning(double lower, double upper, int bins) : lower(lower), upper(upper), bins(bins) {}
};
