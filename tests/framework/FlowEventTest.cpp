/*
 * Checks how an event finds, holds and bins its properties. The path cases look columns up in an
 * outer event with one nested event and compare both the pointer returned and the text printed.
 * The remaining tests build small events of their own to show what a new property contains, that
 * copies share the column but not the binning, and which columns get a binning from SetBinnings.
 * Properties hold plain pointers to vectors, so the vectors must outlive the events that name
 * them.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <vector>

#include "FlowEvent.h"

namespace {

struct PathCase {
    const char* path;
    bool found;
    const char* line;  // what goes to standard output
};

// Lets GoogleTest name a case by its path in failure messages instead of dumping the struct's
// bytes.
std::ostream& operator<<(std::ostream& os, const PathCase& c) { return os << '"' << c.path << '"'; }

class GetPropertyTest : public ::testing::TestWithParam<PathCase> {
protected:
    // The same vector is entered as r in the outer event and as hits in the nested one, so one
    // address check serves both successful paths.
    void SetUp() override {
        inner["hits"] = FlowProperty(PF_VDOUBLE, FlowBinning(), &hits);
        outer["sub"] = FlowProperty(PF_EVENT, FlowBinning(), &inner);
        outer["r"] = FlowProperty(PF_VDOUBLE, FlowBinning(), &hits);
    }
    std::vector<double> hits{1.0, 2.0};
    FlowEvent inner;
    FlowEvent outer;
};

TEST_P(GetPropertyTest, FollowsPathAndReportsMisses) {
    const PathCase& c = GetParam();
    testing::internal::CaptureStdout();
    FlowProperty* property = outer.GetProperty(c.path);
    // The capture ends before the first check, since a failure message printed during it would be
    // swallowed.
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(property != nullptr, c.found);
    if (property != nullptr) {
        EXPECT_EQ(property->data, &hits);
    }
    EXPECT_EQ(printed, c.line);
}

// A path through r misses silently because r is a column and has nothing below it. For gone/hits
// the printed line names the last component, hits, and not the missing gone.
INSTANTIATE_TEST_SUITE_P(
    Paths, GetPropertyTest,
    ::testing::Values(PathCase{"r", true, ""},                                       //
                      PathCase{"sub/hits", true, ""},                                //
                      PathCase{"missing", false, "FlowProperty missing not found.\n"},  //
                      PathCase{"r/hits", false, ""},  // first component is not an event
                      PathCase{"sub/nothing", false, "FlowProperty nothing not found.\n"},
                      PathCase{"gone/hits", false, "FlowProperty hits not found.\n"}));

TEST(GetPropertyTest, DoesNotInsert) {
    FlowEvent event;
    testing::internal::CaptureStdout();
    EXPECT_EQ(event.GetProperty("x"), nullptr);
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(event.empty());
}

TEST(FlowPropertyTest, NewPropertyIsEmptyOfTypeNone) {
    FlowEvent event;
    EXPECT_FALSE(event.setupPass);
    // operator[] inserts a default property for an unknown name, which is why the event's size is
    // 1 at the end; GetProperty leaves the event as it was.
    FlowProperty& property = event["new"];
    EXPECT_EQ(property.type, PF_NONE);
    EXPECT_EQ(property.data, nullptr);
    EXPECT_EQ(property.binning.bins, 0);
    EXPECT_EQ(property.binning.lower, 0.0);
    EXPECT_EQ(property.binning.upper, 0.0);
    EXPECT_TRUE(property.binning.edges.empty());
    EXPECT_EQ(event.size(), 1u);
}

TEST(FlowPropertyTest, CopySharesDataAndCopiesBinning) {
    std::vector<short> column{1, 2, 3};
    FlowBinning binning(-120.0, 120.0, 60);
    binning.edges = {-120.0, 0.0, 120.0};
    FlowProperty original(PF_VSHORT, binning, &column);
    binning.edges.clear();  // the property holds its own copy of the binning
    EXPECT_EQ(original.binning.edges.size(), 3u);

    FlowProperty copy(original);
    FlowProperty assigned;
    assigned = original;
    for (const FlowProperty* p : {&copy, &assigned}) {
        EXPECT_EQ(p->type, PF_VSHORT);
        EXPECT_EQ(p->data, &column);
        EXPECT_EQ(p->binning.lower, -120.0);
        EXPECT_EQ(p->binning.upper, 120.0);
        EXPECT_EQ(p->binning.bins, 60);
    }
    copy.binning.edges.push_back(7.0);
    EXPECT_EQ(original.binning.edges.size(), 3u);
    // The data pointer has lost its type, so the cast must match the property's PF_VSHORT.
    static_cast<std::vector<short>*>(copy.data)->push_back(4);
    EXPECT_EQ(column.size(), 4u);  // one column behind both
}

// r starts with 0 bins and three values from 1.0 to 3.0, and comes out with 3 bins and an upper
// limit of 3.0. Pad keeps the 60 bins it was given, and a property without data stays at 0.
TEST(FlowEventTest, SetBinningsBinsUnbinnedColumnsOnly) {
    std::vector<double> r{1.0, 2.0, 3.0};
    std::vector<short> pads{4, 5};
    FlowEvent event;
    event["r"] = FlowProperty(PF_VDOUBLE, FlowBinning(), &r);
    event["Pad"] = FlowProperty(PF_VSHORT, FlowBinning(0.0, 60.0, 60), &pads);
    event["none"] = FlowProperty();
    event.SetBinnings();
    EXPECT_EQ(event["r"].binning.bins, 3);
    EXPECT_EQ(event["r"].binning.upper, 3.0);
    EXPECT_EQ(event["Pad"].binning.bins, 60);
    EXPECT_EQ(event["none"].binning.bins, 0);
}

}  // namespace
