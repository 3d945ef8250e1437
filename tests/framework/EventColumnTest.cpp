#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "EventColumn.h"

namespace {

// An event as a converter leaves it, with one column of each kind of trouble and one nested event.
class EventColumnTest : public ::testing::Test {
protected:
    EventColumnTest() {
        event["Pad"] = FlowProperty(PF_VSHORT, FlowBinning(), &pads);
        event["Energy"] = FlowProperty(PF_VDOUBLE, FlowBinning(), &energies);
        event["Hollow"] = FlowProperty(PF_VSHORT, FlowBinning(), nullptr);
        inner["r"] = FlowProperty(PF_VDOUBLE, FlowBinning(), &radii);
        event["inner"] = FlowProperty(PF_EVENT, FlowBinning(), &inner);
    }

    std::vector<short> pads{3, 4};
    std::vector<double> energies{0.5};
    std::vector<double> radii{20.0, 30.0};
    FlowEvent inner;
    FlowEvent event;
};

struct ColumnCase {
    const char* label;
    const char* name;
    pf_type type;
    ColumnLookup lookup;
    ColumnProblem problem;
    pf_type foundType;
    const char* printed;
};

void PrintTo(const ColumnCase& c, std::ostream* os) { *os << c.label; }

class ReadColumnCases : public EventColumnTest, public ::testing::WithParamInterface<ColumnCase> {};

// Whatever stands in the way is told apart, with both types for a wrong one; the plain lookup
// says nothing, the path lookup prints its own line for a missing name.
TEST_P(ReadColumnCases, GivesTheVectorOrWhyNot) {
    const ColumnCase& c = GetParam();
    const std::size_t properties = event.size();
    testing::internal::CaptureStdout();
    const EventColumn<short> column = readColumn<short>(event, c.name, c.type, c.lookup);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.printed);

    EXPECT_EQ(column.problem, c.problem);
    EXPECT_EQ(static_cast<bool>(column), c.problem == ColumnProblem::None);
    EXPECT_EQ(column.expected, c.type);
    EXPECT_EQ(column.foundType(), c.foundType);
    EXPECT_EQ(column.property == nullptr, c.problem == ColumnProblem::Missing);
    if (c.problem == ColumnProblem::None)
        EXPECT_EQ(column.data, &pads);
    else
        EXPECT_EQ(column.data, nullptr);
    EXPECT_EQ(event.size(), properties);  // nothing inserted
}

INSTANTIATE_TEST_SUITE_P(
    Lookups, ReadColumnCases,
    ::testing::Values(
        ColumnCase{"Found", "Pad", PF_VSHORT, ColumnLookup::Find, ColumnProblem::None, PF_VSHORT, ""},
        ColumnCase{"FoundByPath", "Pad", PF_VSHORT, ColumnLookup::Path, ColumnProblem::None, PF_VSHORT, ""},
        ColumnCase{"Missing", "Sector", PF_VSHORT, ColumnLookup::Find, ColumnProblem::Missing, PF_NONE, ""},
        ColumnCase{"MissingByPath", "Sector", PF_VSHORT, ColumnLookup::Path, ColumnProblem::Missing, PF_NONE,
                   "FlowProperty Sector not found.\n"},
        ColumnCase{"WrongType", "Energy", PF_VSHORT, ColumnLookup::Find, ColumnProblem::WrongType, PF_VDOUBLE,
                   ""},
        ColumnCase{"NoData", "Hollow", PF_VSHORT, ColumnLookup::Find, ColumnProblem::NoData, PF_VSHORT, ""},
        // A wrong type is told before missing data: the caller learns what the property is.
        ColumnCase{"WrongTypeWithoutData", "Hollow", PF_VDOUBLE, ColumnLookup::Find, ColumnProblem::WrongType,
                   PF_VSHORT, ""}),
    [](const ::testing::TestParamInfo<ColumnCase>& info) { return std::string(info.param.label); });

TEST_F(EventColumnTest, PathLookupReachesIntoNestedEvents) {
    const EventColumn<double> nested = readColumn<double>(event, "inner/r", PF_VDOUBLE, ColumnLookup::Path);
    ASSERT_TRUE(nested);
    EXPECT_EQ(nested.data, &radii);

    // The plain lookup takes the whole text as one name.
    const EventColumn<double> plain = readColumn<double>(event, "inner/r", PF_VDOUBLE);
    EXPECT_EQ(plain.problem, ColumnProblem::Missing);
}

}  // namespace
