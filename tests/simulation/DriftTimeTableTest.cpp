// The drift-time lookup that turns true radii into time stamps.
#include <gtest/gtest.h>

#include <cmath>

#include "ChamberTracks.h"
#include "DriftTimeTable.h"

namespace {

struct GasCase {
    const char* name;
    float highVoltage;
    float pressure;
    GasModel::Readout readout;
};

void PrintTo(const GasCase& c, std::ostream* os) { *os << c.name; }

class DriftTimeTableTest : public testing::TestWithParam<GasCase> {};

TEST_P(DriftTimeTableTest, AgreesWithTheModelsOwnSearchFarBelowOneTick) {
    const GasCase& c = GetParam();
    GasModel model;
    // The state is set before CalcParam and the table built after it, so table and model describe
    // the same gas.
    model.state.highVoltage = c.highVoltage;
    model.state.pressure = c.pressure;
    model.CalcParam();
    DriftTimeTable table;
    table.Build(model, c.readout, chamber::kCathodeRadiusMm, chamber::kWallRadiusMm);
    // Each step of the table needs a time, or the comparisons below would meet NaN.
    ASSERT_EQ(table.MissingSteps(), 0);
    // Radii between the table's steps, and its ends.
    for (double r = chamber::kCathodeRadiusMm; r <= chamber::kWallRadiusMm; r += 0.0373) {
        // The 38 mm range is not a multiple of 0.0373 mm, so the loop stops short of the wall
        // radius; that end has its own check after the loop.
        const double expected = model.DriftTimeAtRadius(r, c.readout);
        EXPECT_NEAR(table.At(r), expected, 1e-6) << "r = " << r;
        // The time found gives the radius back.
        EXPECT_NEAR(model.Radius(table.At(r), c.readout), r, 2e-5) << "r = " << r;
    }
    // Charge released at the wall has no way to drift, so its time is zero.
    EXPECT_NEAR(table.At(chamber::kWallRadiusMm), 0.0, 1e-9);
}

INSTANTIATE_TEST_SUITE_P(Gas, DriftTimeTableTest,
                         testing::Values(GasCase{"DefaultVF48", 1000.0f, 500.0f, GasModel::Readout::VF48},
                                         GasCase{"DefaultUKMidas", 1000.0f, 500.0f,
                                                 GasModel::Readout::UKMidas},
                                         GasCase{"HigherField", 1600.0f, 450.0f, GasModel::Readout::VF48}),
                         [](const testing::TestParamInfo<GasCase>& info) { return info.param.name; });

TEST(DriftTimeTable, HasNoTimeOutsideItsRadii) {
    GasModel model;
    model.CalcParam();
    DriftTimeTable table;
    table.Build(model, GasModel::Readout::VF48, chamber::kCathodeRadiusMm, chamber::kWallRadiusMm);
    // 0.01 mm beyond either end already gives NaN instead of an extrapolated or clamped time, and
    // a NaN radius passes through as NaN.
    EXPECT_TRUE(std::isnan(table.At(11.99)));
    EXPECT_TRUE(std::isnan(table.At(50.01)));
    EXPECT_TRUE(std::isnan(table.At(std::nan(""))));
}

TEST(DriftTimeTable, MarksRadiiTheModelCannotReach) {
    // IsoB at the default field: its radius grows with the drift time, so no time gives 12 ... 50.
    GasModel model;
    // The gas has to be chosen before CalcParam, like voltage and pressure above.
    model.state.gas = GasModel::Gas::IsoB;
    model.CalcParam();
    DriftTimeTable table;
    table.Build(model, GasModel::Readout::VF48, chamber::kCathodeRadiusMm, chamber::kWallRadiusMm);
    EXPECT_GT(table.MissingSteps(), 0);
    // 30 mm lies well inside the table's range, so the NaN comes from the missing steps and not
    // from the range check.
    EXPECT_TRUE(std::isnan(table.At(30.0)));
}

}  // namespace
