#pragma once

#include <string>
#include <vector>

#include "GasModel.h"

// The gas-model inputs as both converters apply them ("hv", "press", "gas", "R6R7"), so that
// both store, recompute and report alike. owner is the converter's instance name.
namespace gas_inputs {

// CalcParam, reporting a reduced drift voltage outside the tables.
void recompute(GasModel& model, const std::string& owner);

void setHighVoltage(GasModel& model, float volts, const std::string& owner);
void setPressure(GasModel& model, float mbar, const std::string& owner);
void setGas(GasModel& model, const std::string& name, const std::string& owner);
// Takes the drift fraction from R6 and R7 (MOhm) without recomputing: it reaches the
// parameters with the next recomputation.
void setResistors(GasModel& model, const std::vector<float>& r6r7, const std::string& owner);

}  // namespace gas_inputs
