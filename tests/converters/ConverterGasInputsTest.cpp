/*
 * Runs the same gas input tests on both converters, ZephorFromVF and ZephorFromUKM, through one
 * typed fixture. The fixture builds and initialises a converter, and its helpers call one setter
 * or Init and return what was printed. The tests compare that output with the exact expected
 * message, an empty string for an accepted input, and then read the converter's GasModel to see
 * whether the parameters were recomputed.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "GasTables.h"
#include "TestSupport.h"
#include "ZephorFromUKM.h"
#include "ZephorFromVF.h"

namespace {

// Both converters take the gas model's inputs alike.
template <class Converter>
class ConverterGasInputsTest : public ::testing::Test {
protected:
    // Init runs here, so each test starts from computed default parameters. Its output is captured
    // and dropped and cannot mix with the messages a test compares.
    void SetUp() override {
        stdoutOf([&] {
            converter = std::make_unique<Converter>("conv");
            converter->Init();
        });
    }
    void TearDown() override {
        stdoutOf([&] { converter.reset(); });
    }
    std::string hv(float volts) {
        return stdoutOf([&] { converter->setHV(&volts); });
    }
    std::string pressure(float mbar) {
        return stdoutOf([&] { converter->setP(&mbar); });
    }
    std::string gas(std::string name) {
        return stdoutOf([&] { converter->setGas(&name); });
    }
    std::string resistors(std::vector<float> values) {
        return stdoutOf([&] { converter->setHVFrac(&values); });
    }
    std::string init() {
        return stdoutOf([&] { converter->Init(); });
    }
    const GasModel& model() const { return converter->GetGasModel(); }
    // p10 of HeCO2 at a reduced drift voltage between rows 8 and 9.
    static double heLongestDrift(double c) {
        // Row 8 stands for 0.9 and row 9 for 1.0, so the default 0.972 gives w = 0.72. The result
        // holds only between these two rows.
        const double w = (c - 0.9) / 0.1;
        return He_param[8][10] + w * (He_param[9][10] - He_param[8][10]);
    }

    std::unique_ptr<Converter> converter;
};

using Converters = ::testing::Types<ZephorFromVF, ZephorFromUKM>;
TYPED_TEST_SUITE(ConverterGasInputsTest, Converters);

// The fixture is a dependent base class in a typed test, so its members are reachable only through
// this->.
TYPED_TEST(ConverterGasInputsTest, InitComputesTheDefaultParameters) {
    EXPECT_NEAR(this->model().Parameter(10), this->heLongestDrift(0.972), 1e-5);
}

TYPED_TEST(ConverterGasInputsTest, GasNamesSelectTheGasAndReportUnknownOnes) {
    struct Case {
        const char* name;
        GasModel::Gas gas;
        std::string output;
    };
    // The IsoB entries in between move the model away from HeCO2. Without them the fallback for an
    // unknown name would look the same as a setter that left the gas alone.
    for (const Case& c :
         {Case{"IsoB", GasModel::Gas::IsoB, ""}, Case{"HeCO2", GasModel::Gas::HeCO2, ""},
          Case{"IsoB", GasModel::Gas::IsoB, ""},
          Case{"heco2", GasModel::Gas::HeCO2, "conv: Gas heco2 unknown, assuming HeCO2.\n"},
          Case{"IsoB", GasModel::Gas::IsoB, ""},
          Case{"Argon", GasModel::Gas::HeCO2, "conv: Gas Argon unknown, assuming HeCO2.\n"}}) {
        EXPECT_EQ(this->gas(c.name), c.output) << c.name;
        EXPECT_EQ(this->model().state.gas, c.gas) << c.name;
        // Recomputed for the selected gas: IsoB reads its longest drift time from p9.
        const double longest = c.gas == GasModel::Gas::IsoB
                                   ? isoB_param[8][7] + 0.72 * (isoB_param[9][7] - isoB_param[8][7])
                                   : this->heLongestDrift(0.972);
        EXPECT_NEAR(this->model().MaxDriftTime(), longest, 1e-5) << c.name;
    }
}

// The divider reaches the parameters only with the next recomputation.
TYPED_TEST(ConverterGasInputsTest, DefaultResistorsTakeEffectAtTheNextRecomputation) {
    // The comparison with this value is exact, because a changed fraction alone must not touch the
    // parameters. After Init the reduced voltage is 1000 * 0.48645 / 500 = 0.9729 instead of
    // 0.972.
    const float before = this->model().Parameter(10);
    EXPECT_EQ(this->resistors({1.94723333f, 1.05276667f}), "");
    EXPECT_NEAR(this->model().state.driftFraction, 0.48645, 1e-5);
    EXPECT_EQ(this->model().Parameter(10), before);
    EXPECT_EQ(this->init(), "");
    EXPECT_NEAR(this->model().Parameter(10), this->heLongestDrift(0.97290), 1e-5);
}

TYPED_TEST(ConverterGasInputsTest, ResistorsNeedTwoValues) {
    for (const std::vector<float>& values : {std::vector<float>{}, std::vector<float>{1.9f}}) {
        EXPECT_EQ(this->resistors(values),
                  "conv: R6R7 needs two values (R6 and R7 in MOhm), drift fraction stays 0.486\n");
        EXPECT_EQ(this->model().state.driftFraction, 0.486f);
    }
}

TYPED_TEST(ConverterGasInputsTest, HighVoltageAndPressureRecompute) {
    EXPECT_EQ(this->hv(2000), "");  // c = 1.944: rows 18 and 19
    const double w = (1.944 - 1.9) / 0.1;
    EXPECT_NEAR(this->model().Parameter(10), He_param[18][10] + w * (He_param[19][10] - He_param[18][10]),
                1e-4);
    EXPECT_EQ(this->pressure(1000), "");  // back to c = 0.972
    EXPECT_NEAR(this->model().Parameter(10), this->heLongestDrift(0.972), 1e-5);
}

TYPED_TEST(ConverterGasInputsTest, ReducedVoltageOutsideTheTableIsClampedAndReported) {
    struct Case {
        float hv;
        float pressure;
        std::string output;  // from the second setting
        int row;
    };
    for (const Case& c :
         {Case{0, 500, "conv: reduced drift voltage 0 outside the gas table, using 0.1\n", 0},
          Case{-1000, 500, "conv: reduced drift voltage -0.972 outside the gas table, using 0.1\n", 0},
          Case{30000, 500, "conv: reduced drift voltage 29.16 outside the gas table, using 20\n", 103},
          Case{1000, 0, "conv: reduced drift voltage inf outside the gas table, using 20\n", 103}}) {
        // Both inputs return to their defaults first, since the previous case left one of them out
        // of range. Messages from these two calls are dropped. A case then changes just one input:
        // 30000 * 0.486 / 500 gives the 29.16 of the message.
        this->pressure(500);
        this->hv(1000);
        const std::string output = c.pressure != 500 ? this->pressure(c.pressure) : this->hv(c.hv);
        EXPECT_EQ(output, c.output);
        EXPECT_EQ(this->model().Parameter(10), static_cast<float>(He_param[c.row][10])) << c.output;
        EXPECT_EQ(this->init(), c.output) << "every recomputation reports";
    }
}

}  // namespace
