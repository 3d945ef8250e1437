/*
 * Checks the noise plug-in by sending events through it and reading the hit vectors it edits in
 * place. For random effects a test seeds rand() again after the event and recomputes the columns
 * with polarPair, ReferencePool or uniform, then asks for exact equality. The generator is state
 * shared by the whole process, so one extra or missing draw on either side shifts all later
 * numbers and fails the comparison. The later groups spoil columns by type, absence or length and
 * check which steps still run and whether the event reaches the sink.
 */
#include <algorithm>

#include "NoiseFixture.h"

using namespace noise_test;

namespace {

// ---------------------------------------------------------------------------------------
// Lifecycle and registration

TEST(NoiseLifecycle, PrintsInitialisationAndDeletionOnly) {
    testing::internal::CaptureStdout();
    {
        // The inner scope destroys the object while output is still captured, so the deletion line
        // belongs to the compared text.
        ZephorNoise noise("smear");
        noise.Init();
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "smear initialized.\nsmear deleted\n");
}

// A second Init puts every gain back to 1 but leaves the switch turned on by sigma_gain as it is,
// so gainsApplied stays true with a table that changes nothing.
TEST(NoiseLifecycle, InitResetsGainsButKeepsThemSwitchedOn) {
    NoiseChain chain;
    chain.setSigmaGain({0.05});
    printedBy([&] { chain.noise.Init(); });
    for (const auto& sector : chain.noise.gainTable())
        for (double gain : sector) ASSERT_EQ(gain, 1.0);
    EXPECT_TRUE(chain.noise.gainsApplied());
}

TEST(NoiseLifecycle, RegistersInputsAndOutput) {
    struct Expected {
        const char* name;
        pf_type type;
        const char* description;
    };
    // The list follows the order of registration, because GetInputs is compared index by index.
    // The size is asserted first so that no index runs past the end.
    const std::vector<Expected> inputs{
        {"fevent", PF_EVENT, "FlowEvent to be analysed"},
        {"sigma_E", PF_DOUBLE, "Sigma of energy uncertainty"},
        {"sigma_r", PF_DOUBLE, "Sigma of radius uncertainty"},
        {"p_Noise", PF_DOUBLE,
         "probability of spurious signal per channel (i.e. larger than 1/480=2e-3 will produce spurious "
         "signals "
         "in most events)"},
        {"sigma_gain", PF_VDOUBLE,
         "Assign random gain to each pad, gaussian distributed around 1 with this sigma. Use two numbers "
         "(s_pad, "
         "s_preamp) to assign variation in a preamp and between preamps"},
        {"gainfile", PF_STRING,
         "File containing relative gains. Use '>file.dat' to save randomly generated gains to that file."}};
    testing::internal::CaptureStdout();
    ZephorNoise noise("smear");
    EXPECT_EQ(noise.GetDescription(), "Adds noise-like features to simulated Zephor events");
    ASSERT_EQ(noise.GetInputs().size(), inputs.size());
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        EXPECT_EQ(noise.GetInputs()[i].name, inputs[i].name);
        EXPECT_EQ(noise.GetInputs()[i].type, inputs[i].type) << inputs[i].name;
        EXPECT_EQ(noise.GetInputs()[i].description, inputs[i].description);
    }
    ASSERT_EQ(noise.GetOutputs().size(), 1u);
    EXPECT_EQ(noise.GetOutputs()[0].name, "fevent");
    EXPECT_EQ(noise.GetOutputs()[0].type, PF_EVENT);
    EXPECT_EQ(noise.GetOutputs()[0].description, "noisy FlowEvent");
    testing::internal::GetCapturedStdout();
}

// ---------------------------------------------------------------------------------------
// Gaussian pairs

class GaussianPair : public testing::TestWithParam<double> {};

// Seeding with the same value before each side lets rGauss and polarPair use the same numbers.
// With u = 0.5, v = -0.5 and sigma 1, s is 0.5, the factor is sqrt(-2 ln 0.5 / 0.5), about 1.665,
// and the pair is about (-0.833, 0.833), v first.
TEST_P(GaussianPair, IsVThenUTimesFactorAndSigma) {
    const double sigma = GetParam();
    NoiseChain chain;
    for (unsigned seed : {1u, 7u, kSeed}) {
        std::srand(seed);
        const std::vector<double> pair = chain.noise.rGauss(sigma);
        std::srand(seed);
        const std::array<double, 2> expected = polarPair(sigma);
        ASSERT_EQ(pair.size(), 2u);
        EXPECT_EQ(pair[0], expected[0]) << "seed " << seed;
        EXPECT_EQ(pair[1], expected[1]) << "seed " << seed;
    }
}

// The negative sigma pins it as a plain signed factor: it flips both numbers instead of being
// turned down or taken by magnitude.
INSTANTIATE_TEST_SUITE_P(Sigmas, GaussianPair, testing::Values(1.0, 0.05, -2.0));

TEST(GaussianPairStatistics, HasUnitSpreadAndNoCorrelation) {
    NoiseChain chain;
    const int pairs = 20000;
    double sum = 0, sumSquares = 0, sumProducts = 0;
    for (int i = 0; i < pairs; ++i) {
        const std::vector<double> pair = chain.noise.rGauss(1.0);
        sum += pair[0] + pair[1];
        sumSquares += pair[0] * pair[0] + pair[1] * pair[1];
        sumProducts += pair[0] * pair[1];
    }
    const double n = 2.0 * pairs;
    // The three tolerances are five standard errors each. With n = 40000 the mean may be off by 5
    // / 200 = 0.025, the mean square by about 0.035, since the square of a unit Gaussian has
    // variance 2, and the mean product over 20000 pairs by about 0.035. The fixed seed makes the
    // outcome repeatable.
    EXPECT_NEAR(sum / n, 0.0, 5.0 / std::sqrt(n));
    EXPECT_NEAR(sumSquares / n, 1.0, 5.0 * std::sqrt(2.0 / n));
    EXPECT_NEAR(sumProducts / pairs, 0.0, 5.0 / std::sqrt(double(pairs)));
}

// ---------------------------------------------------------------------------------------
// Events

TEST(NoiseEvents, EverythingOffForwardsTheEventUnchanged) {
    // The event holds the addresses of the vectors inside columns, and the plug-in works on these,
    // so the untouched copy is built from the same literals as a separate object. The hit in
    // sector 99 shows that values outside the detector pass through too.
    HitColumns columns({{1, 10, 0.5, 20.0}, {1, 11, 0.25, 22.0}, {99, -1, -1.0, -1.0}}, true);
    const HitColumns before({{1, 10, 0.5, 20.0}, {1, 11, 0.25, 22.0}, {99, -1, -1.0, -1.0}}, true);
    NoiseChain chain;
    printedBy([&] { chain.send(columns.event); });
    ASSERT_EQ(chain.sink.received, std::vector<FlowEvent*>{&columns.event});
    EXPECT_EQ(columns.pad, before.pad);
    EXPECT_EQ(columns.sector, before.sector);
    EXPECT_EQ(columns.energy, before.energy);
    EXPECT_EQ(columns.r, before.r);
    EXPECT_EQ(columns.part, before.part);
}

TEST(NoiseEvents, NullEventIsReportedAndNotSent) {
    NoiseChain chain;
    // processFe is called directly because send takes a reference and so cannot pass a null event.
    EXPECT_EQ(printedBy([&] { chain.noise.processFe(nullptr); }), "noise: null event ignored\n");
    EXPECT_TRUE(chain.sink.received.empty());
}

// Energies take one pool, radii a fresh one: a number left over is dropped.
TEST(NoiseEvents, EnergyAndRadiusNoiseUsePoolsInHitOrder) {
    // Three hits make the pools uneven. The energies take the second and first number of pair one
    // and the second of pair two; the first of pair two is dropped, and the radii start with the
    // second number of pair three.
    HitColumns columns({{1, 10, 0.5, 20.0}, {1, 11, 0.25, 22.0}, {2, 3, 1.5, 30.0}});
    NoiseChain chain;
    chain.set("sigma_E", 0.1);
    chain.set("sigma_r", 2.0);
    printedBy([&] { chain.send(columns.event); });

    // The replay begins at the seed set by the NoiseChain constructor, so it also requires that
    // setting the two sigmas draws no number.
    std::srand(kSeed);
    ReferencePool energyPool(0.1);
    std::vector<double> energy{0.5, 0.25, 1.5};
    for (double& e : energy) e += energyPool.next();
    ReferencePool radiusPool(2.0);
    std::vector<double> r{20.0, 22.0, 30.0};
    for (double& x : r) x += radiusPool.next();
    EXPECT_EQ(columns.energy, energy);
    EXPECT_EQ(columns.r, r);
    EXPECT_EQ(chain.sink.received.size(), 1u);
}

// With a spurious signal on every channel, hits of struck sectors swap: what was there
// goes, what was missing comes.
TEST(SpuriousSignals, EveryChannelStruckInvertsTheHitSectors) {
    HitColumns columns({{2, 10, 0.5, 25.0}, {2, 59, 0.7, 20.0}}, true);
    NoiseChain chain;
    chain.set("p_Noise", 1.0);
    printedBy([&] { chain.send(columns.event); });

    // Pads 10 and 59 had hits and lose them. The other 58 pads appear in ascending order, because
    // channels are visited in that order and new hits are appended.
    std::vector<short> expectedPads;
    for (short p = 0; p < 59; ++p)
        if (p != 10) expectedPads.push_back(p);
    EXPECT_EQ(columns.pad, expectedPads);
    EXPECT_EQ(columns.sector, std::vector<short>(expectedPads.size(), 2)) << "other sectors untouched";
    EXPECT_EQ(columns.part, std::vector<std::string>(expectedPads.size(), "noise"));
    ASSERT_EQ(columns.energy.size(), expectedPads.size());
    for (double e : columns.energy) {
        EXPECT_GE(e, 0.0);
        EXPECT_LE(e, 1.0);
    }
    // The old hit on pad 59 is visited last, so it sets the starting minimum of 20 for all the
    // additions. A lift adds a difference to each radius and rounds, hence the tolerance instead
    // of exact equality.
    ASSERT_EQ(columns.r.size(), expectedPads.size());
    // New hits below the smallest radius lift the event, so the smallest radius stays 20.
    EXPECT_NEAR(*std::min_element(columns.r.begin(), columns.r.end()), 20.0, 1e-9);
    EXPECT_EQ(chain.sink.received.size(), 1u);
}

TEST(SpuriousSignals, ChannelWithTwoHitsLosesTheLastOne) {
    // Both hits share sector 2 and pad 5, and a strike removes one hit only. The count becomes 2 -
    // 1 + 59 = 60, as each of the other 59 pads gains one.
    HitColumns columns({{2, 5, 0.111, 30.0}, {2, 5, 0.222, 40.0}}, true);
    // Distinct labels identify the surviving hit wherever it ends up. Assigning to part keeps the
    // vector object itself, whose address the event holds.
    columns.part = {"first", "second"};
    NoiseChain chain;
    chain.set("p_Noise", 1.0);
    printedBy([&] { chain.send(columns.event); });
    // Every other pad of sector 2 gains a hit; pad 5 keeps its first hit only.
    ASSERT_EQ(columns.pad.size(), 60u);
    const auto kept = std::find(columns.part.begin(), columns.part.end(), "first") - columns.part.begin();
    // If the label were lost, find would return the end and the index would be 60, so this check
    // guards the accesses below.
    ASSERT_LT(kept, 60);
    EXPECT_EQ(columns.pad[kept], 5);
    EXPECT_EQ(columns.energy[kept], 0.111);
    EXPECT_EQ(std::count(columns.part.begin(), columns.part.end(), "second"), 0);
    EXPECT_EQ(std::count(columns.pad.begin(), columns.pad.end(), 5), 1);
}

TEST(SpuriousSignals, NewHitAboveSmallestRadiusLeavesRadiiAlone) {
    // The hit on pad 59, far below any spurious radius, is removed last: nothing is lifted.
    HitColumns columns({{5, 59, 0.5, -100.0}});
    NoiseChain chain;
    chain.set("p_Noise", 1.0);
    printedBy([&] { chain.send(columns.event); });
    ASSERT_EQ(columns.r.size(), 59u);
    // A radius is drawn as 100 * u - 30 with u from 0 to 1, so -30 and 70 bound every radius that
    // was not lifted.
    for (double r : columns.r) {
        EXPECT_GE(r, -30.0);
        EXPECT_LE(r, 70.0);
    }
}

// The smallest radius is searched from 100 down, so once a sector's only hit is gone the
// next spurious hit is lifted to 100 and every later one that falls below lifts all.
TEST(SpuriousSignals, EmptiedEventLiftsNewHitsToTheSearchStart) {
    // Pad 0 is visited first, so the event is empty before any hit is added. If the first new
    // radius is 40, it is lifted by 60 to 100. If the next is 10, both gain 90 and stand at 190
    // and 100. No draw exceeds 70, so each addition ends with a minimum of 100.
    HitColumns columns({{5, 0, 0.5, 20.0}});
    NoiseChain chain;
    chain.set("p_Noise", 1.0);
    printedBy([&] { chain.send(columns.event); });
    ASSERT_EQ(columns.r.size(), 59u);
    EXPECT_NEAR(*std::min_element(columns.r.begin(), columns.r.end()), 100.0, 1e-9);
}

TEST(SpuriousSignals, SectorsOutsideTheDetectorTakeNone) {
    // Besides 99, the sectors -1 and 8 are the nearest values on either side of the range 0 to 7,
    // so an error by one at either edge would show.
    HitColumns columns({{99, -1, -1.0, -1.0}, {-1, 3, 1.0, 30.0}, {8, 0, 1.0, 30.0}});
    const HitColumns before({{99, -1, -1.0, -1.0}, {-1, 3, 1.0, 30.0}, {8, 0, 1.0, 30.0}});
    NoiseChain chain;
    chain.set("p_Noise", 1.0);
    printedBy([&] { chain.send(columns.event); });
    EXPECT_EQ(columns.pad, before.pad);
    EXPECT_EQ(columns.sector, before.sector);
    EXPECT_EQ(columns.r, before.r);
    // If the event drew nothing, the generator still stands right after the constructor's seed,
    // and its next number equals the first one after seeding again.
    const int next = std::rand();
    std::srand(kSeed);
    EXPECT_EQ(next, std::rand()) << "numbers drawn for no channel";
}

// One number per channel of each hit sector in ascending order; an added hit then takes
// one for its energy and one for its radius.
TEST(SpuriousSignals, DrawOrderMatchesTheDocumentedSequence) {
    // The sectors are listed out of order and each occurs twice, so the replay below fits only if
    // every hit sector is visited once, in ascending order.
    const std::vector<Hit> hits{
        {6, 4, 0.5, 41.0}, {1, 30, 0.25, 35.0}, {1, 31, 0.75, 33.0}, {6, 40, 1.0, 60.0}};
    HitColumns columns(hits, true);
    // Two sectors of 60 channels at 0.08 give about ten strikes, enough to see additions while
    // most channels stay as they are.
    const double p = 0.08;
    NoiseChain chain;
    chain.set("p_Noise", p);
    printedBy([&] { chain.send(columns.event); });

    std::srand(kSeed);
    HitColumns expected(hits, true);
    int added = 0, removed = 0;
    for (short sector : {1, 6}) {
        for (short pad = 0; pad < 60; ++pad) {
            // Every channel uses up one number, struck or not. The comparison is strict, so a
            // number equal to p is no strike.
            if (!(p > uniform())) continue;
            auto& e = expected;
            // The minimum is taken over the hits present before this strike, with 100 as its
            // ceiling. The loop runs on after a match, so k ends at the last hit of the channel,
            // and k equal to the size means there is none.
            double smallest = 100.0;
            std::size_t k = e.pad.size();
            for (std::size_t h = 0; h < e.pad.size(); ++h) {
                smallest = std::min(smallest, e.r[h]);
                if (e.pad[h] == pad && e.sector[h] == sector) k = h;
            }
            if (k < e.pad.size()) {
                e.pad.erase(e.pad.begin() + k);
                e.sector.erase(e.sector.begin() + k);
                e.energy.erase(e.energy.begin() + k);
                e.r.erase(e.r.begin() + k);
                e.part.erase(e.part.begin() + k);
                ++removed;
            } else {
                e.pad.push_back(pad);
                e.sector.push_back(sector);
                // The energy number must be drawn before the radius number; swapping the two calls
                // would exchange their values and break the comparison.
                e.energy.push_back(uniform());
                e.part.push_back("noise");
                const double q = 100.0 * uniform() - 30.0;
                e.r.push_back(q);
                // The new hit is already in the column and is lifted with the others. With a
                // smallest radius of 33 and q = 3, every radius gains 30 and the new one lands on
                // 33.
                if (smallest > q)
                    for (double& r : e.r) r += smallest - q;
                ++added;
            }
        }
    }
    ASSERT_GT(added, 0) << "choose another seed: the case shows nothing";
    EXPECT_EQ(columns.pad, expected.pad);
    EXPECT_EQ(columns.sector, expected.sector);
    EXPECT_EQ(columns.energy, expected.energy);
    EXPECT_EQ(columns.r, expected.r);
    EXPECT_EQ(columns.part, expected.part);
    // Only four channels hold hits, each struck with probability 0.08, so a run without a removal
    // is likely. The count is therefore recorded and not required.
    RecordProperty("removed", removed);
}

TEST(SetupPass, ForwardedUnchangedWithoutDrawingNumbers) {
    const std::vector<Hit> hits{{3, 5, 0.5, 30.0}, {3, 6, 0.6, 31.0}};
    // Each chain sets its gains right after the seed of its own constructor, so both get the same
    // table. Seeding again at the end gives the events of both chains the same starting point.
    auto configure = [](NoiseChain& chain) {
        chain.set("sigma_E", 0.1);
        chain.set("sigma_r", 1.0);
        chain.set("p_Noise", 0.1);
        chain.setSigmaGain({0.05});
        std::srand(kSeed);
    };

    NoiseChain withSetup;
    configure(withSetup);
    HitColumns columns(hits);
    columns.event.setupPass = true;
    printedBy([&] { withSetup.send(columns.event); });
    EXPECT_EQ(withSetup.sink.received.size(), 1u);
    EXPECT_EQ(columns.energy, (std::vector<double>{0.5, 0.6}));
    EXPECT_EQ(columns.r, (std::vector<double>{30.0, 31.0}));
    columns.event.setupPass = false;
    // The same object now goes through for real. A single number drawn during the set-up pass
    // would shift its noise against that of the direct chain.
    withSetup.send(columns.event);

    NoiseChain direct;
    configure(direct);
    HitColumns reference(hits);
    printedBy([&] { direct.send(reference.event); });

    EXPECT_EQ(columns.pad, reference.pad);
    EXPECT_EQ(columns.energy, reference.energy);
    EXPECT_EQ(columns.r, reference.r);
    EXPECT_EQ(withSetup.sink.received.size(), 2u);
}

// Gains multiply the energies in place, so first, sent twice, carries the gain squared. A plug-in
// that stayed bound to the first event would give it the gain cubed and leave second at 2.
TEST(NoiseEvents, EachNewEventObjectIsBoundToItsOwnColumns) {
    HitColumns first({{0, 1, 1.0, 20.0}});
    HitColumns second({{0, 1, 2.0, 20.0}});
    NoiseChain chain;
    chain.setSigmaGain({0.3});
    const double gain = chain.noise.gainTable()[0][1];
    printedBy([&] {
        chain.send(first.event);
        chain.send(second.event);
        chain.send(first.event);
    });
    EXPECT_EQ(first.energy[0], gain * gain * 1.0);
    EXPECT_EQ(second.energy[0], gain * 2.0);
}

// ---------------------------------------------------------------------------------------
// Columns of the wrong type or missing

struct MismatchCase {
    const char* property;
    pf_type type;
    const char* line;
};

// GoogleTest finds this function by argument type and prints the case by its name; without it, the
// raw bytes of the struct would appear.
void PrintTo(const MismatchCase& c, std::ostream* os) { *os << c.property; }

class TypeMismatch : public testing::TestWithParam<MismatchCase> {};

TEST_P(TypeMismatch, PrintsOnStandardErrorAndSendsNothing) {
    const MismatchCase& c = GetParam();
    HitColumns columns({{1, 2, 0.5, 20.0}});
    // The data are floats whatever type the case declares, so the column has to be refused by its
    // declared type before the data are read.
    std::vector<float> floats{1.0f};
    FlowProperty original = columns.event[c.property];
    columns.event[c.property] = FlowProperty(c.type, FlowBinning(), &floats);
    NoiseChain chain;
    // Energy noise serves as the sign of processing: the energy stays at 0.5 while the event is
    // refused and differs once the column is restored.
    chain.set("sigma_E", 0.1);

    testing::internal::CaptureStderr();
    printedBy([&] { chain.send(columns.event); });
    EXPECT_EQ(testing::internal::GetCapturedStderr(), std::string(c.line) + "\n");
    EXPECT_TRUE(chain.sink.received.empty());
    EXPECT_EQ(columns.energy[0], 0.5);

    // Still unbound: the same object, now right, is bound and processed.
    columns.event[c.property] = original;
    printedBy([&] { chain.send(columns.event); });
    EXPECT_EQ(chain.sink.received.size(), 1u);
    EXPECT_NE(columns.energy[0], 0.5);
}

INSTANTIATE_TEST_SUITE_P(
    Columns, TypeMismatch,
    testing::Values(MismatchCase{"Pad", PF_VFLOAT, "Incompatible with non-short pad vector"},
                    MismatchCase{"Sector", PF_VDOUBLE, "Incompatible with non-short sector vector"},
                    MismatchCase{"Energy", PF_VFLOAT, "Incompatible with non-double energy vector"},
                    MismatchCase{"r", PF_VSHORT, "Incompatible with non-double radius vector"}),
    [](const testing::TestParamInfo<MismatchCase>& info) { return std::string(info.param.property); });

struct MissingCase {
    const char* property;
    const char* printed;
    bool energyChanges;
    bool radiusChanges;
};

void PrintTo(const MissingCase& c, std::ostream* os) { *os << c.property; }

class MissingColumn : public testing::TestWithParam<MissingCase> {};

// All effects on: the steps that need the missing column are skipped, the rest run.
TEST_P(MissingColumn, SkipsTheStepsThatNeedIt) {
    const MissingCase& c = GetParam();
    HitColumns columns({{1, 2, 0.5, 20.0}, {1, 3, 0.5, 21.0}});
    // Only the map entry goes. The vector stays in columns, so the checks below can show whether
    // it was left alone.
    columns.event.erase(c.property);
    NoiseChain chain;
    chain.setSigmaGain({0.05});
    chain.set("sigma_E", 0.1);
    chain.set("sigma_r", 1.0);
    chain.set("p_Noise", 1.0);
    const std::string printed = printedBy([&] { chain.send(columns.event); });
    // The look-up reports first, then the plug-in names the column it misses. The line about
    // PointPart_s comes in each case, because these columns are built without it.
    EXPECT_EQ(printed, std::string("FlowProperty ") + c.property + " not found.\n" + c.printed +
                           "FlowProperty PointPart_s not found.\n");
    EXPECT_EQ(chain.sink.received.size(), 1u);
    EXPECT_EQ(columns.pad.size(), 2u) << "no spurious hits without all four columns";
    EXPECT_EQ((columns.energy != std::vector<double>{0.5, 0.5}), c.energyChanges);
    EXPECT_EQ((columns.r != std::vector<double>{20.0, 21.0}), c.radiusChanges);
}

// Without Pad or Sector the gains cannot be looked up, yet sigma_E still changes the energy. The
// property name becomes part of the test name, so it has to be unique.
INSTANTIATE_TEST_SUITE_P(
    Columns, MissingColumn,
    testing::Values(MissingCase{"Pad", "noise: Pad property not found.\n", true, true},
                    MissingCase{"Sector", "noise: Sector property not found.\n", true, true},
                    MissingCase{"Energy", "noise: Energy property not found.\n", false, true},
                    MissingCase{"r", "noise: Radius property not found.\n", true, false}),
    [](const testing::TestParamInfo<MissingCase>& info) { return std::string(info.param.property); });

// Short columns must be read neither past their end nor as if they were longer.
TEST(ShortColumns, GainsStopAtTheEndOfSectorOrPad) {
    // After the cuts only the first hit has both a sector and a pad. The second lacks a pad and
    // the third lacks both, so their energies stay at 0.5.
    HitColumns columns({{1, 2, 0.5, 20.0}, {1, 3, 0.5, 21.0}, {1, 4, 0.5, 22.0}});
    columns.sector.resize(2);
    columns.pad.resize(1);
    NoiseChain chain;
    chain.setSigmaGain({0.05});
    printedBy([&] { chain.send(columns.event); });
    const std::vector<double> expected{chain.noise.gainTable()[1][2] * 0.5, 0.5, 0.5};
    EXPECT_EQ(columns.energy, expected);
}

// Pad and Energy start with three entries, Sector with two and r with one, so an index valid in
// one column may lie past the end of another.
TEST(ShortColumns, SpuriousHitsStayWithinEveryColumn) {
    HitColumns columns({{1, 2, 0.5, 20.0}, {1, 3, 0.5, 21.0}, {1, 4, 0.5, 22.0}});
    columns.sector.resize(2);
    columns.r.resize(1);
    NoiseChain chain;
    chain.set("sigma_r", 1.0);
    chain.set("p_Noise", 1.0);
    printedBy([&] { chain.send(columns.event); });
    EXPECT_EQ(chain.sink.received.size(), 1u);
    // Every strike adds to or removes from each column alike, so the columns keep their
    // difference in length.
    EXPECT_EQ(columns.pad.size(), columns.sector.size() + 1);
    EXPECT_EQ(columns.pad.size(), columns.energy.size());
}

}  // namespace
