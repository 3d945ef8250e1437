#pragma once

// Drift-gas parameter tables, one row per reduced drift voltage c (total HV times drift
// fraction over pressure): c = 0.1 * (row + 1) for rows 0 to 78, c = 8.0 + 0.5 * (row - 79)
// from row 79 to 103. Exported under these names by both converter plug-ins.
constexpr int kGasTableRows = 104;
constexpr int kHeColumns = 12;   // p0 ... p11 for HeCO2
constexpr int kIsoBColumns = 9;  // p2 ... p10 for IsoB

extern __attribute__((visibility("default"))) double He_param[kGasTableRows][kHeColumns];
extern __attribute__((visibility("default"))) double isoB_param[kGasTableRows][kIsoBColumns];
