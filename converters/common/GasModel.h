#pragma once

#include <array>
#include <cmath>
#include <cstddef>
#include <string>

#include "ChamberGeometry.h"

// The drift-gas model of the chamber: from the high-voltage setting and the gas pressure
// to the drift parameters p0 ... p11 (CalcParam), from a hit's time-stamp delay to its drift
// time, and from the drift time to the hit's radius. Both converters hold one each.
//
// A converter takes the latest time stamp of an event's chamber and BGO hits as the
// reference R and gives a hit with time stamp t the drift time DriftTime((R - t) / tick rate)
// and the radius Radius(drift time). To make a time stamp for a radius r, run the way back
// with a model in the converter's state: T = DriftTimeAtRadius(r, readout), then
// t = R - round(DelayForDriftTime(T, timeshift) x tick rate), and give the event a hit at R
// itself (a BGO hit serves) so that the converter finds the same reference.
class GasModel {
public:
    enum class Gas : short { HeCO2 = 0, IsoB = 1 };
    // The HeCO2 radius carries a scale factor in UK MIDAS data; IsoB is the same for both.
    enum class Readout { VF48, UKMidas };

    static constexpr float kDefaultHighVoltage = 1000.0f;  // volts
    static constexpr float kDefaultPressure = 500.0f;      // mbar
    static constexpr float kDefaultDriftFraction = 0.486f;
    static constexpr float kDividerDriftSection = 2.8417f;  // MOhm, between R6 and R7
    static constexpr float kVF48TickRate = 40.0f;           // time-stamp units per microsecond
    static constexpr float kUKMidasTickRate = 1250.0f;      // TDC units per microsecond
    static constexpr double kUKMidasHeCO2Scale = 0.926819642;
    static constexpr double kRadiusAtZeroDrift = chamber::kWallRadiusMm;  // mm
    static constexpr int kParameterCount = 12;
    // Reduced drift voltages covered by the tables; outside them CalcParam clamps.
    static constexpr float kLowestReducedVoltage = 0.1f;    // row 0
    static constexpr float kHighestReducedVoltage = 20.0f;  // row 103

    struct State {
        float highVoltage = kDefaultHighVoltage;  // total HV, volts
        float pressure = kDefaultPressure;        // mbar
        Gas gas = Gas::HeCO2;
        float driftFraction = kDefaultDriftFraction;  // share of the total HV across the drift region
    };

    // Where CalcParam read the tables.
    struct Lookup {
        float reducedVoltage;  // c = HV x drift fraction / pressure, as computed
        float usedVoltage;     // c after clamping to the tables
        bool clamped;          // c lay outside 0 < c <= 20 (or was not a number)
        int row;               // lower table row
        double weight;         // share of the row after it
    };

    State state;

    // Recomputes p0 ... p11 from the state; until the first call they are all zero.
    Lookup CalcParam();

    float Parameter(int i) const { return p[static_cast<std::size_t>(i)]; }
    const std::array<float, kParameterCount>& Parameters() const { return p; }

    // The longest drift time the model knows, microseconds: p10 for HeCO2, p9 for IsoB.
    double MaxDriftTime() const { return state.gas == Gas::IsoB ? p[9] : p[10]; }

    // Drift time in microseconds of a hit whose time stamp lies delay microseconds before the
    // event's reference time stamp. timeshift is added for HeCO2 only.
    double DriftTime(double delay, double timeshift = 0.0) const {
        if (state.gas == Gas::IsoB) return p[9] - delay;
        return p[10] - delay + timeshift;
    }

    // The inverse of DriftTime: how many microseconds before the reference time stamp a hit
    // with this drift time lies.
    double DelayForDriftTime(double driftTime, double timeshift = 0.0) const {
        if (state.gas == Gas::IsoB) return p[9] - driftTime;
        return p[10] + timeshift - driftTime;
    }

    // Radius in mm (50 at zero drift time) of a hit with this drift time.
    double Radius(double driftTime, Readout readout) const {
        const double t = driftTime;
        if (state.gas == Gas::IsoB) {
            if (t <= p[10]) return std::sqrt(kSquaredWall + 2.0 * p[0] * t) - p[1] * t;
            if (t < p[7]) return p[2] + std::exp(-(t - p[3]) / p[4]);
            return p[2] + p[11] + (t - p[7]) * p[5];
        }
        if (readout == Readout::UKMidas)
            return kRadiusAtZeroDrift + kUKMidasHeCO2Scale * (p[0] * t + poleOffset + p[1] / (t - p[2]));
        return kRadiusAtZeroDrift + p[0] * t + poleOffset + p[1] / (t - p[2]);
    }

    // The inverse of Radius over the drift times 0 ... MaxDriftTime(): the shortest drift time
    // whose radius is r (to about 1e-9 microseconds), NaN when no drift time in that range gives r.
    double DriftTimeAtRadius(double r, Readout readout) const;

    // The gas a name selects; false, with HeCO2 chosen, for any name but "HeCO2" and "IsoB".
    static bool GasFromName(const std::string& name, Gas& gas);

    // Share of the total HV across the drift region for divider resistors R6 and R7 (MOhm).
    static float DriftFraction(float r6, float r7) {
        return kDividerDriftSection / (r6 + kDividerDriftSection + r7);
    }

private:
    static constexpr double kSquaredWall = kRadiusAtZeroDrift * kRadiusAtZeroDrift;

    std::array<float, kParameterCount> p{};
    double poleOffset = 0.0;  // p1 / p2, constant between recomputations
};
