/*
 * Checks the gas tables and the GasModel that interpolates in them. The table tests compare the
 * measured rows exactly and look at the shape of the rows between them. The model tests set the
 * public state, call CalcParam and compare the lookup, the parameters and the drift time and
 * radius formulas with values worked out here independently. The last suite walks through every
 * row for both gases and both readouts and checks that the resulting radii are usable. Parameters
 * are held in single precision, which is why expected values are cast to float or compared with a
 * tolerance.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "GasModel.h"
#include "GasTables.h"

namespace {

using Gas = GasModel::Gas;
using Readout = GasModel::Readout;

// The measured rows, exactly as they were handed over.
struct MeasuredRow {
    // Index into both tables. The he list starts at p0, the isoB list at p2, because p0 and p1 of
    // IsoB come from formulas. Both lists need one value per table column, as the tests index them
    // without a bounds check.
    int row;
    std::vector<double> he;
    std::vector<double> isoB;
};

// The rows must stay in ascending order and include the first and the last table row: the monotony
// test takes neighbouring entries as the two ends of a stretch, and only then are all rows in
// between covered.
const std::vector<MeasuredRow>& measuredRows() {
    static const std::vector<MeasuredRow> rows{
        {0,
         {-0.427500410468579, 481.166350990835, 59.9371929005346, 11.4398541552903, 0.00326255929397509,
          45.5829451962161, -1.77494317518411, 0.0, 1.001, 48.3, 45.3288, 42.1281241179877},
         {9.62669277012339, 6.47898237554707, 0.447958285650418, 1.63882329038673, 4.82157995741089,
          6.19109771893446, 6.34155782083361, 6.20687055555556, 5.92741843137255}},
        {8,
         {-3.66481267120571, 68.9614579648007, 7.82329444081815, 11.7256316559833, 0.000706737383293317,
          5.71199059680118, -16.0489539257519, -0.256630734982083, 0.313051966683946, 5.9, 5.6176,
          5.23399690119018},
         {11.3590366072145, 5.20897750179033, 0.0950340410526264, 1.58651465265998, 20.8882247368464,
          5.38231879006913, 5.5010966655683, 5.38027263157895, 5.16268784313725}},
        {9,
         {-4.13717452169651, 58.7485338420342, 7.04514540996681, 11.8504750279669, 0.00133496458564598,
          4.78338376085704, -17.5666296710109, -0.396939492740065, 0.408554781183932, 4.95, 5.1108,
          4.75590268897693},
         {11.3866335522635, 4.97516934223281, 0.0834437471786242, 1.58103521510994, 7.3319697978066,
          5.14587754478147, 5.25557436791968, 5.14013157894737, 4.93471568627451}},
        {79,
         {-25.4907641051129, 5.77434154163732, 1.82643895080452, 11.235162585943, 0.0286958896070874,
          1.33112870953137, -33.8028620381225, 0.68941431174324, 41.367993942945, 1.325833, 1.2804,
          1.20878123666392},
         {11.2570742489554, 0.879839219170481, 0.0206750112631038, -2.33553683967794, 28.1357824472432,
          0.905140113586738, 0.952249949916912, 0.929835263157895, 0.866191176470588}},
        {103,
         {-30.2666299806014, 6.24761592616578, 1.19410846429671, 11.3278169199085, 0.141494533329783,
          0.867369573418857, -64.8072332507079, 0.0527825185865212, 73.9330847448334, 0.897145, 0.8708,
          0.829379962768338},
         {10.4378580052167, 0.727023660281516, 0.0352783248582408, -0.834303824475013, 34.8926279570659,
          0.722495567083433, 0.746361746772185, 0.731996315789474, 0.692664705882353}},
    };
    return rows;
}

TEST(GasTablesTest, MeasuredRowsAreStoredExactly) {
    for (const MeasuredRow& measured : measuredRows()) {
        for (int i = 0; i < kHeColumns; ++i)
            EXPECT_EQ(He_param[measured.row][i], measured.he[static_cast<std::size_t>(i)])
                << "He_param row " << measured.row << " column " << i;
        for (int i = 0; i < kIsoBColumns; ++i)
            EXPECT_EQ(isoB_param[measured.row][i], measured.isoB[static_cast<std::size_t>(i)])
                << "isoB_param row " << measured.row << " column " << i;
    }
}

// The HeCO2 radius contains p1 / (t - p2), so p2 above p10 keeps the pole out of the drift times
// from 0 to p10. For IsoB, p10 below p7 leaves room for the exponential region between the square
// root and the linear one.
TEST(GasTablesTest, EveryRowKeepsTheInvariantsOfTheRadiusFormulas) {
    for (int row = 0; row < kGasTableRows; ++row) {
        EXPECT_GT(He_param[row][2], He_param[row][10])
            << "HeCO2 pole not above the longest drift, row " << row;
        const double* iso = isoB_param[row];  // columns 0 ... 8 are p2 ... p10
        const double p7 = iso[5], p8 = iso[6], p9 = iso[7], p10 = iso[8];
        EXPECT_GT(p8, p9) << "row " << row;
        EXPECT_GT(p9, p10) << "row " << row;
        EXPECT_LT(p10, p7) << "row " << row;
    }
}

// The radius curve of a HeCO2 row as the three numbers its derived rows are made from: the
// pole's place p2 / p10, the inner end r(p10) and the hyperbolic term's share of the fall to it.
std::vector<double> heCurveShape(const double* p) {
    // With q = p2 / p10, the two hyperbolic terms at t = p10 add up to -(p1 / p2) / (q - 1), which
    // is the third number before the division. Row 79 as an example: q = 1.426, the linear term
    // takes 32.64 and the hyperbolic one 7.41 off the 50, so the inner end is 9.95 and the share
    // 7.41 / 40.05 = 0.185.
    const double q = p[2] / p[10];
    const double innerEnd = 50.0 + p[0] * p[10] + p[1] / p[2] + p[1] / (p[10] - p[2]);
    const double hyperbolic = p[1] / p[2] / (q - 1.0);
    return {q, innerEnd, hyperbolic / (50.0 - innerEnd)};
}

// Between two measured rows a column runs monotonically wherever the measured values at both
// ends allow it, so no table row invents a bump. HeCO2 p0, p1 and p2 are made from the radius
// curve, so there the curve's shape runs monotonically instead.
TEST(GasTablesTest, RowsBetweenMeasuredOnesAreMonotone) {
    const std::vector<MeasuredRow>& rows = measuredRows();
    // The direction is taken anew for each stretch between measured rows, so a column may turn at
    // a measured row but not between two. HeCO2 p3, for instance, rises from 11.73 to 11.85
    // between rows 8 and 9 and falls to 11.24 at row 79. Equal neighbours pass, and equal ends
    // demand a constant column.
    auto check = [&](const char* table, int firstColumn, int columns, auto value) {
        for (std::size_t k = 0; k + 1 < rows.size(); ++k) {
            const int from = rows[k].row, to = rows[k + 1].row;
            for (int column = firstColumn; column < columns; ++column) {
                const double sign = value(to, column) >= value(from, column) ? 1.0 : -1.0;
                for (int row = from; row < to; ++row)
                    EXPECT_GE(sign * (value(row + 1, column) - value(row, column)), 0.0)
                        << table << " column " << column << " between rows " << row << " and " << row + 1;
            }
        }
    };
    check("He_param", 3, kHeColumns, [](int row, int column) { return He_param[row][column]; });
    check("isoB_param", 0, kIsoBColumns, [](int row, int column) { return isoB_param[row][column]; });
    check("HeCO2 curve shape", 0, 3,
          [](int row, int k) { return heCurveShape(He_param[row])[static_cast<std::size_t>(k)]; });
}

// One set of inputs with the lookup it must give. The reduced voltage is highVoltage *
// driftFraction / pressure, and weight is the part of the way from row to the next one. In a
// clamped case expectedVoltage keeps the value as computed, while usedVoltage is the table end
// that replaces it.
struct LookupCase {
    const char* what;
    float highVoltage;
    float pressure;
    float driftFraction;
    float expectedVoltage;  // c before clamping
    int row;
    double weight;
    bool clamped;
    float usedVoltage;
};

void PrintTo(const LookupCase& c, std::ostream* os) { *os << c.what; }

class CalcParamTest : public ::testing::TestWithParam<LookupCase> {};

// Fills in the state only. The caller has to run CalcParam before reading parameters.
GasModel modelFor(const LookupCase& c, Gas gas) {
    GasModel model;
    model.state.highVoltage = c.highVoltage;
    model.state.pressure = c.pressure;
    model.state.driftFraction = c.driftFraction;
    model.state.gas = gas;
    return model;
}

TEST_P(CalcParamTest, FindsRowAndWeight) {
    const LookupCase& c = GetParam();
    GasModel model = modelFor(c, Gas::HeCO2);
    const GasModel::Lookup lookup = model.CalcParam();
    // NaN is unequal even to itself, so the 0 / 0 case needs its own check. It is expected at the
    // first row, as a clamped lookup with 0.1.
    if (std::isnan(c.expectedVoltage)) {
        EXPECT_TRUE(std::isnan(lookup.reducedVoltage));
    } else {
        EXPECT_FLOAT_EQ(lookup.reducedVoltage, c.expectedVoltage);
    }
    EXPECT_EQ(lookup.row, c.row);
    EXPECT_NEAR(lookup.weight, c.weight, 1e-5);
    EXPECT_EQ(lookup.clamped, c.clamped);
    EXPECT_FLOAT_EQ(lookup.usedVoltage, c.usedVoltage);
}

TEST_P(CalcParamTest, InterpolatesHeCO2RowsColumnByColumn) {
    const LookupCase& c = GetParam();
    GasModel model = modelFor(c, Gas::HeCO2);
    model.CalcParam();
    // The last row has no successor. Taking the row itself makes the difference zero and avoids a
    // read past the table.
    const int next = c.row < kGasTableRows - 1 ? c.row + 1 : c.row;
    for (int i = 0; i < kHeColumns; ++i) {
        const double expected = He_param[c.row][i] + c.weight * (He_param[next][i] - He_param[c.row][i]);
        EXPECT_NEAR(model.Parameter(i), expected, 1e-5 * (1.0 + std::fabs(expected))) << "p" << i;
    }
}

TEST_P(CalcParamTest, ComputesIsoBParameters) {
    const LookupCase& c = GetParam();
    GasModel model = modelFor(c, Gas::IsoB);
    model.CalcParam();
    // The formulas for p0 and p1 need the voltage after clamping. With zero pressure the computed
    // value is infinite, and p0 and p1 would be useless, whereas u = 20 gives finite ones.
    const double u = c.usedVoltage;
    const double p0 = 1825.0 * std::exp(-u / 3.23) + 1.65 * u * u - 1385.0;
    const double p1 = 1.853 * u - 33.1 / (std::exp(u / 4.049) + 1.0) + 9.7 / (u - 1.27);
    EXPECT_NEAR(model.Parameter(0), p0, 1e-4 * (1.0 + std::fabs(p0)));
    EXPECT_NEAR(model.Parameter(1), p1, 1e-4 * (1.0 + std::fabs(p1)));
    const int next = c.row < kGasTableRows - 1 ? c.row + 1 : c.row;
    for (int i = 0; i < kIsoBColumns; ++i) {
        const double expected =
            isoB_param[c.row][i] + c.weight * (isoB_param[next][i] - isoB_param[c.row][i]);
        EXPECT_NEAR(model.Parameter(i + 2), expected, 1e-5 * (1.0 + std::fabs(expected))) << "p" << i + 2;
    }
    // p11 is the exponential region's value at p7.
    const double p11 = std::exp(-(model.Parameter(7) - model.Parameter(3)) / model.Parameter(4));
    EXPECT_NEAR(model.Parameter(11), p11, 1e-6 * (1.0 + p11));
}

const float kNaN = std::nanf("");

INSTANTIATE_TEST_SUITE_P(
    ReducedVoltages, CalcParamTest,
    ::testing::Values(LookupCase{"default", 1000, 500, 0.486f, 0.972f, 8, 0.72, false, 0.972f},
                      LookupCase{"eight", 8000, 500, 0.5f, 8.0f, 79, 0.0, false, 8.0f},
                      LookupCase{"justBelowEight", 7950, 500, 0.5f, 7.95f, 78, 0.5, false, 7.95f},
                      LookupCase{"coarseMiddle", 10500, 500, 0.5f, 10.5f, 84, 0.0, false, 10.5f},
                      LookupCase{"coarseBetween", 10250, 500, 0.5f, 10.25f, 83, 0.5, false, 10.25f},
                      LookupCase{"twenty", 20000, 500, 0.5f, 20.0f, 103, 0.0, false, 20.0f},
                      LookupCase{"belowFirstRow", 50, 500, 0.5f, 0.05f, 0, 0.5, false, 0.05f},
                      LookupCase{"aboveTable", 30000, 500, 0.5f, 30.0f, 103, 0.0, true, 20.0f},
                      LookupCase{"zeroPressure", 1000, 0, 0.5f, INFINITY, 103, 0.0, true, 20.0f},
                      LookupCase{"zeroVoltage", 0, 500, 0.486f, 0.0f, 0, 0.0, true, 0.1f},
                      LookupCase{"negativeVoltage", -1000, 500, 0.486f, -0.972f, 0, 0.0, true, 0.1f},
                      LookupCase{"noNumber", 0, 0, 0.486f, kNaN, 0, 0.0, true, 0.1f}),
    [](const ::testing::TestParamInfo<LookupCase>& info) { return std::string(info.param.what); });

TEST(GasModelTest, NoParametersBeforeTheFirstRecomputation) {
    GasModel model;
    for (int i = 0; i < GasModel::kParameterCount; ++i) EXPECT_EQ(model.Parameter(i), 0.0f);
}

// Two zero resistors must still give a finite fraction, namely 1.
TEST(GasModelTest, ResistorsGiveTheDriftFractionOfTheDivider) {
    EXPECT_NEAR(GasModel::DriftFraction(1.94723333f, 1.05276667f), 0.48645, 1e-5);
    EXPECT_NEAR(GasModel::DriftFraction(0.0f, 0.0f), 1.0, 1e-7);
}

TEST(GasModelTest, GasNamesAreExactAndCaseSensitive) {
    struct Case {
        const char* name;
        bool known;
        Gas gas;
    };
    for (const Case& c :
         {Case{"HeCO2", true, Gas::HeCO2}, Case{"IsoB", true, Gas::IsoB}, Case{"heco2", false, Gas::HeCO2},
          Case{"ISOB", false, Gas::HeCO2}, Case{"IsoB ", false, Gas::HeCO2}, Case{"", false, Gas::HeCO2}}) {
        // Starting from IsoB shows that an unknown name really writes HeCO2 into the argument as
        // well as returning false. An untouched argument would fail the comparison.
        Gas gas = Gas::IsoB;
        EXPECT_EQ(GasModel::GasFromName(c.name, gas), c.known) << c.name;
        EXPECT_EQ(gas, c.gas) << c.name;
    }
}

// At c = 8 the parameters are the measured row 79 itself.
GasModel modelAtEight(Gas gas) {
    // 8000 * 0.5 / 500 is exactly 8 in single precision, so the weight is 0 and nothing of row 80
    // is mixed in.
    GasModel model;
    model.state.highVoltage = 8000;
    model.state.pressure = 500;
    model.state.driftFraction = 0.5f;
    model.state.gas = gas;
    model.CalcParam();
    return model;
}

TEST(GasModelTest, DriftTimeCountsBackFromTheLongestDrift) {
    struct Case {
        Gas gas;
        double delay;
        double timeshift;
        double expected;
    };
    // EXPECT_DOUBLE_EQ leaves no room for the rounding to single precision, so the expected values
    // go through the same cast. HeCO2 gives longest - delay + timeshift, for example 1.2804 - 0.5
    // + 0.25 = 1.0304, while IsoB ignores the time shift. A negative delay gives a time beyond the
    // longest drift, so the result is not limited.
    const double heLongest = static_cast<float>(1.2804);              // p10 of row 79
    const double isoLongest = static_cast<float>(0.929835263157895);  // p9 of row 79
    for (const Case& c :
         {Case{Gas::HeCO2, 0.0, 0.0, heLongest}, Case{Gas::HeCO2, 0.5, 0.0, heLongest - 0.5},
          Case{Gas::HeCO2, 0.5, 0.25, heLongest - 0.25}, Case{Gas::HeCO2, -1.0, 0.0, heLongest + 1.0},
          Case{Gas::IsoB, 0.0, 0.0, isoLongest}, Case{Gas::IsoB, 0.5, 0.25, isoLongest - 0.5}}) {
        const GasModel model = modelAtEight(c.gas);
        EXPECT_DOUBLE_EQ(model.DriftTime(c.delay, c.timeshift), c.expected)
            << "gas " << static_cast<int>(c.gas) << " delay " << c.delay << " shift " << c.timeshift;
    }
}

TEST(GasModelTest, HeCO2RadiusFollowsTheHyperbolicFormula) {
    const GasModel model = modelAtEight(Gas::HeCO2);
    const double p0 = static_cast<float>(-25.4907641051129);
    const double p1 = static_cast<float>(5.77434154163732);
    const double p2 = static_cast<float>(1.82643895080452);
    for (const double t : {0.0, 0.3, 0.9, 1.2804}) {
        // The UKMidas factor scales the change from 50, not the radius itself. At t = 1.2804 the
        // sum is -40.05, which makes 9.95 for VF48 and 50 - 37.12 = 12.88 for UKMidas. At t = 0
        // the terms p1 / p2 and p1 / -p2 cancel, so the factor has no effect there.
        const double sum = p0 * t + p1 / p2 + p1 / (t - p2);
        EXPECT_NEAR(model.Radius(t, Readout::VF48), 50.0 + sum, 1e-9) << "T = " << t;
        EXPECT_NEAR(model.Radius(t, Readout::UKMidas), 50.0 + 0.926819642 * sum, 1e-9) << "T = " << t;
    }
    // Zero drift time is the outer wall in both readouts, exactly.
    EXPECT_EQ(model.Radius(0.0, Readout::VF48), 50.0);
    EXPECT_EQ(model.Radius(0.0, Readout::UKMidas), 50.0);
}

TEST(GasModelTest, IsoBRadiusUsesTheRegionOfTheDriftTime) {
    const GasModel model = modelAtEight(Gas::IsoB);
    const double p0 = model.Parameter(0), p1 = model.Parameter(1);
    const double p2 = static_cast<float>(11.2570742489554), p3 = static_cast<float>(0.879839219170481);
    const double p4 = static_cast<float>(0.0206750112631038), p5 = static_cast<float>(-2.33553683967794);
    const double p7 = static_cast<float>(0.905140113586738), p10 = static_cast<float>(0.866191176470588);
    const double p11 = model.Parameter(11);
    auto squareRoot = [&](double t) { return std::sqrt(2500.0 + 2.0 * p0 * t) - p1 * t; };
    auto exponential = [&](double t) { return p2 + std::exp(-(t - p3) / p4); };
    auto linear = [&](double t) { return p2 + p11 + (t - p7) * p5; };
    struct Case {
        double t;
        double expected;
    };
    // The cases fix which region owns each border: p10 (0.866) still belongs to the square root,
    // p7 (0.905) already to the linear part, and 0.88 lies in the exponential one between them. At
    // p7 both later formulas give p2 + p11, about 11.55, because p11 is the exponential taken at
    // p7. The readout makes no difference for IsoB.
    for (const Case& c : {Case{0.0, 50.0}, Case{0.5, squareRoot(0.5)}, Case{p10, squareRoot(p10)},
                          Case{0.88, exponential(0.88)}, Case{p7, linear(p7)}, Case{0.92, linear(0.92)}}) {
        for (const Readout readout : {Readout::VF48, Readout::UKMidas})
            EXPECT_NEAR(model.Radius(c.t, readout), c.expected, 1e-5) << "T = " << c.t;
    }
    // The exponential and the linear region join without a step.
    EXPECT_NEAR(model.Radius(p7 - 1e-9, Readout::VF48), model.Radius(p7, Readout::VF48), 1e-6);
}

TEST(GasModelTest, IsoBPoleNearReducedVoltageOfOnePointTwoSeven) {
    GasModel model;
    model.state.gas = Gas::IsoB;
    model.state.driftFraction = 0.5f;
    model.state.pressure = 500;
    model.state.highVoltage = 1270;  // c = 1.27 as a float, just below the pole
    model.CalcParam();
    // The term 9.7 / (u - 1.27) in p1 grows without limit at the pole. The float nearest to 1.27
    // misses the double 1.27 by less than 1e-7, so the divisor is tiny but not zero, and p1 comes
    // out huge yet finite.
    EXPECT_GT(std::fabs(model.Parameter(1)), 1e6f);
    EXPECT_TRUE(std::isfinite(model.Parameter(1)));
}

TEST(GasModelTest, DriftTimeAtRadiusInvertsTheRadius) {
    struct Case {
        Gas gas;
        Readout readout;
        double r;
    };
    GasModel defaultModel;
    defaultModel.CalcParam();
    const GasModel isoB = modelAtEight(Gas::IsoB);
    // For IsoB the radius 40 falls in the square root region and 11.52 in the linear one, just
    // below the join at about 11.55, so the inversion is tried in two different formulas.
    for (const Case& c : {Case{Gas::HeCO2, Readout::VF48, 49.0}, Case{Gas::HeCO2, Readout::VF48, 30.0},
                          Case{Gas::HeCO2, Readout::VF48, 15.0}, Case{Gas::HeCO2, Readout::UKMidas, 30.0},
                          Case{Gas::IsoB, Readout::VF48, 40.0}, Case{Gas::IsoB, Readout::VF48, 11.52}}) {
        const GasModel& model = c.gas == Gas::IsoB ? isoB : defaultModel;
        const double t = model.DriftTimeAtRadius(c.r, c.readout);
        ASSERT_TRUE(std::isfinite(t)) << "r = " << c.r;
        EXPECT_GE(t, 0.0);
        EXPECT_LE(t, model.MaxDriftTime());
        EXPECT_NEAR(model.Radius(t, c.readout), c.r, 1e-6) << "r = " << c.r;
        for (const double timeshift : {0.0, 0.4}) {
            // The delay has to be turned back with the same time shift it was made with. The round
            // trip then holds for both gases, although only HeCO2 uses the shift.
            const double delay = model.DelayForDriftTime(t, timeshift);
            EXPECT_NEAR(model.DriftTime(delay, timeshift), t, 1e-12) << "r = " << c.r;
        }
    }
    // The outer wall maps to exactly zero drift time. A radius beyond the wall or below the inner
    // end of the curve has no drift time and gives NaN, so callers must test for it.
    EXPECT_EQ(defaultModel.DriftTimeAtRadius(50.0, Readout::VF48), 0.0);
    EXPECT_TRUE(std::isnan(defaultModel.DriftTimeAtRadius(60.0, Readout::VF48)));
    EXPECT_TRUE(std::isnan(defaultModel.DriftTimeAtRadius(1.0, Readout::VF48)));
}

// ---------------------------------------------------------------------------------------------
// Every table row, and the blend halfway to the next row, gives radii a chamber can have.

double reducedVoltageOfRow(int row) { return row < 79 ? 0.1 * (row + 1) : 8.0 + 0.5 * (row - 79); }

// A model whose reduced voltage is c (as a float).
GasModel modelAt(double c, Gas gas) {
    // With a fraction of 1 and a pressure of 1000, the high voltage is simply 1000 * c.
    GasModel model;
    model.state.gas = gas;
    model.state.driftFraction = 1.0f;
    model.state.pressure = 1000.0f;
    model.state.highVoltage = static_cast<float>(1000.0 * c);
    model.CalcParam();
    return model;
}

// The HeCO2 inner ends r(p10) that the measured rows give in one readout: lowest and highest.
std::pair<double, double> measuredInnerEnds(Readout readout) {
    // The range starts inside out, so the first inner end replaces both limits. For VF48 it ends
    // up between about 5.71 (row 0) and 9.95 (row 79). The limits depend on the readout, since
    // UKMidas scales the fall from 50.
    std::pair<double, double> range{INFINITY, -INFINITY};
    for (const MeasuredRow& measured : measuredRows()) {
        const GasModel model = modelAt(reducedVoltageOfRow(measured.row), Gas::HeCO2);
        const double end = model.Radius(model.MaxDriftTime(), readout);
        range.first = std::min(range.first, end);
        range.second = std::max(range.second, end);
    }
    return range;
}

struct RowCase {
    int row;
    Gas gas;
    Readout readout;
};

// Serves as test name and as printed value, for example HeCO2_VF48_row79. Gas, readout and row
// together keep the names unique, which the test registration requires.
std::string rowCaseName(const RowCase& c) {
    return std::string(c.gas == Gas::IsoB ? "IsoB" : "HeCO2") +
           (c.readout == Readout::VF48 ? "_VF48" : "_UKMidas") + "_row" + std::to_string(c.row);
}

void PrintTo(const RowCase& c, std::ostream* os) { *os << rowCaseName(c); }

class GasTableRowTest : public ::testing::TestWithParam<RowCase> {
protected:
    static constexpr int kSamples = 200;  // drift times looked at from 0 to the longest

    // The radius must fall strictly from 50 at zero drift time, because a curve that turned or
    // stood still would give one radius several drift times. The ASSERT macros leave only this
    // function, so the first bad sample ends the check for this voltage and the caller goes on to
    // the next.
    void checkHeCO2(double c) const {
        const Readout readout = GetParam().readout;
        const GasModel model = modelAt(c, Gas::HeCO2);
        const double longest = model.MaxDriftTime();
        ASSERT_GT(longest, 0.0) << "c = " << c;
        EXPECT_NEAR(model.Radius(0.0, readout), 50.0, 1e-9) << "c = " << c;
        double previous = model.Radius(0.0, readout);
        for (int i = 1; i <= kSamples; ++i) {
            const double t = longest * i / kSamples;
            const double r = model.Radius(t, readout);
            ASSERT_TRUE(std::isfinite(r)) << "c = " << c << ", T = " << t;
            ASSERT_LT(r, previous) << "radius does not fall at c = " << c << ", T = " << t;
            // After the last sample this holds the radius at the longest drift time, which the
            // inner end checks below rely on.
            previous = r;
        }
        // Parameters are single precision: a hundredth of a micrometre of slack.
        const std::pair<double, double> ends = measuredInnerEnds(readout);
        EXPECT_GE(previous, ends.first - 1e-5) << "inner end at c = " << c;
        EXPECT_LE(previous, ends.second + 1e-5) << "inner end at c = " << c;
    }

    void checkIsoB(double c) const {
        const GasModel model = modelAt(c, Gas::IsoB);
        const double p0 = model.Parameter(0), p7 = model.Parameter(7), p9 = model.Parameter(9);
        const double p10 = model.Parameter(10);
        // The expression under the root is linear in t and is 2500 at t = 0. If it is not negative
        // at p10, it is not negative anywhere in the square root region.
        EXPECT_GE(2500.0 + 2.0 * p0 * p10, 0.0) << "square root undefined before p10 at c = " << c;
        const Readout readout = GetParam().readout;
        for (int i = 0; i <= kSamples; ++i) {
            const double t = p9 * i / kSamples;
            ASSERT_TRUE(std::isfinite(model.Radius(t, readout))) << "c = " << c << ", T = " << t;
        }
        // The even samples up to p9 may step over the region borders, so these are tried on their
        // own.
        for (const double t : {p10, p7})
            EXPECT_TRUE(std::isfinite(model.Radius(t, readout))) << "c = " << c << ", T = " << t;
    }
};

TEST_P(GasTableRowTest, RadiusIsPhysicalAtTheRowAndHalfwayToTheNext) {
    const RowCase& rowCase = GetParam();
    std::vector<double> voltages{reducedVoltageOfRow(rowCase.row)};
    // The radius is not linear in the parameters, so two good rows do not guarantee a good blend.
    // Row 79 is tried at 8.0 and 8.25. The last row has no next one, and a voltage above it would
    // only be clamped back.
    if (rowCase.row + 1 < kGasTableRows)
        voltages.push_back(0.5 * (reducedVoltageOfRow(rowCase.row) + reducedVoltageOfRow(rowCase.row + 1)));
    for (const double c : voltages) {
        if (rowCase.gas == Gas::HeCO2) {
            checkHeCO2(c);
        } else {
            checkIsoB(c);
        }
    }
}

// Each row, gas and readout becomes a test of its own, so a failure names the row and does not
// hide the others.
std::vector<RowCase> everyRowGasAndReadout() {
    std::vector<RowCase> cases;
    for (const Gas gas : {Gas::HeCO2, Gas::IsoB})
        for (const Readout readout : {Readout::VF48, Readout::UKMidas})
            for (int row = 0; row < kGasTableRows; ++row) cases.push_back({row, gas, readout});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(EveryRow, GasTableRowTest, ::testing::ValuesIn(everyRowGasAndReadout()),
                         [](const ::testing::TestParamInfo<RowCase>& info) {
                             return rowCaseName(info.param);
                         });

}  // namespace
