/*
 * Setters store one operating value in the model's state; voltage, pressure and gas changes then
 * go through recompute at once, so each intermediate combination is looked up and may be reported.
 */
#include "GasInputs.h"

#include <iostream>

namespace gas_inputs {

void recompute(GasModel& model, const std::string& owner) {
    // CalcParam has already rewritten the model's parameters when it returns; the lookup only
    // feeds the message, so a clamped voltage still leaves usable table values.
    const GasModel::Lookup lookup = model.CalcParam();
    if (lookup.clamped)
        std::cout << owner << ": reduced drift voltage " << lookup.reducedVoltage
                  << " outside the gas table, using " << lookup.usedVoltage << std::endl;
}

void setHighVoltage(GasModel& model, float volts, const std::string& owner) {
    model.state.highVoltage = volts;
    recompute(model, owner);
}

void setPressure(GasModel& model, float mbar, const std::string& owner) {
    model.state.pressure = mbar;
    recompute(model, owner);
}

void setGas(GasModel& model, const std::string& name, const std::string& owner) {
    // GasFromName stores HeCO2 even when it returns false, so an unknown name also replaces an
    // earlier IsoB.
    if (!GasModel::GasFromName(name, model.state.gas))
        std::cout << owner << ": Gas " << name << " unknown, assuming HeCO2." << std::endl;
    recompute(model, owner);
}

void setResistors(GasModel& model, const std::vector<float>& r6r7, const std::string& owner) {
    // Without both resistors the divider is unknown: keep the fraction and say so.
    if (r6r7.size() < 2) {
        std::cout << owner << ": R6R7 needs two values (R6 and R7 in MOhm), drift fraction stays "
                  << model.state.driftFraction << std::endl;
        return;
    }
    // Entries after the first two are ignored.
    model.state.driftFraction = GasModel::DriftFraction(r6r7[0], r6r7[1]);
}

}  // namespace gas_inputs
