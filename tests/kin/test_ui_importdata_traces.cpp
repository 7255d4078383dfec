// Traces from imported columns: averaging, sigmas and the cumulative SMH and ITC forms.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "kin_data.h"
#include "kineticbase.h"
#include "ui_importdata.h"

namespace {

// Owns the list and deletes it at the end of the scope. Don't copy a Lines: both copies would
// delete the same list.
struct Lines {
    ZStr* list = nullptr;
    explicit Lines(const std::vector<std::string>& l) {
        for (const std::string& s : l) zStrAppendS(list, s.c_str());
    }
    ~Lines() { zStrDelete(list); }
};

std::vector<std::string> countingLines(int n) {
    std::vector<std::string> l{"time\tA"};
    // x equals y on each line, so an averaged group must show the same mean in time and in data.
    for (int i = 1; i <= n; i++) l.push_back(std::to_string(i) + "\t" + std::to_string(i));
    return l;
}

// A repository holding one collection with one trace of the given values at t = 0, 1, ...
TraceCollection* collectionOf(ProjectData& data, const std::vector<double>& values) {
    // The trace is not deleted here once the repository has it, unlike those returned by
    // importDataToKineticTrace, which the tests delete themselves.
    KineticTrace* t = new KineticTrace;
    t->init(1, (int)values.size(), 0, 0);
    t->cols = (int)values.size();
    for (size_t i = 0; i < values.size(); i++) t->set((int)i, 0, (double)i, values[i], nullptr);
    v2::ZTLVec<KineticTrace*> vec;
    vec.add(t);
    return data.addAsCollection(vec);
}

}  // namespace

TEST(ImportTraces, AveragesGroupsOfN) {
    Lines file(countingLines(10));
    KineticTrace* t = importDataToKineticTrace(file.list, 10, 1, 0, 1, -1, 3, 0.0);
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(t->cols, 4);
    const double expect[] = {2, 5, 8, 10};
    for (int c = 0; c < 4; c++) {
        EXPECT_DOUBLE_EQ(t->time[c], expect[c]);
        EXPECT_DOUBLE_EQ(t->data[c], expect[c]);
    }
    EXPECT_EQ(t->sigma, nullptr);
    delete t;
    // The count rounds up, since a partial group still gives a point: 10 lines in threes make 4.
    EXPECT_EQ(importResultDatapointCount(10, 3), 4);
    EXPECT_EQ(importResultDatapointCount(10, 1), 10);
}

TEST(ImportTraces, BlankLinesInsideTheBlockLoseNoLastLines) {
    Lines file({"time\tA", "1\t1", "", "2\t2", "", "3\t3", "4\t4"});
    // The survey counts four data lines; all four become points.
    KineticTrace* t = importDataToKineticTrace(file.list, 4, 1, 0, 1, -1, 1, 0.0);
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(t->cols, 4);
    EXPECT_DOUBLE_EQ(t->time[3], 4.0);
    delete t;
}

TEST(ImportTraces, SigmasOfGroupsAndEmptyFields) {
    Lines pair({"0\t1\t0.1", "1\t1\t0.1"});
    KineticTrace* t = importDataToKineticTrace(pair.list, 2, 0, 0, 1, 2, 2, 0.0);
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(t->cols, 1);
    // The sigma of a mean is the root of the summed squares over the count: sqrt(0.01 + 0.01) / 2
    // = 0.0707.
    EXPECT_NEAR(t->sigma[0], 0.070711, 1e-6);
    delete t;
    Lines empty({"0\t1\t", "1\t2\tnull", "2\t3\t0.5"});
    t = importDataToKineticTrace(empty.list, 3, 0, 0, 1, 2, 1, 0.0);
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(t->cols, 3);
    // An empty or "null" sigma field becomes 1.0, whereas a literal NaN is kept for
    // validatePerDataSigma to deal with.
    EXPECT_DOUBLE_EQ(t->sigma[0], 1.0);
    EXPECT_DOUBLE_EQ(t->sigma[1], 1.0);
    EXPECT_DOUBLE_EQ(t->sigma[2], 0.5);
    delete t;
}

TEST(ImportTraces, OffsetRangeMissingValuesAndOrder) {
    // The offset turns 0.2 into -0.3, which is dropped as negative, and 0.7 into 0.2. The rows
    // with x = 1e11 and y = NaN go too, and the last row both lacks a value and steps back in
    // time. That leaves 0.2 and 1.5.
    Lines file({"0.2\t1", "0.7\t2", "1e11\t3", "3\tNaN", "2\t4", "1.5\t"});
    KineticTrace* t = importDataToKineticTrace(file.list, 6, 0, 0, 1, -1, 1, -0.5);
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(t->cols, 2);
    EXPECT_NEAR(t->time[0], 0.2, 1e-12);
    EXPECT_DOUBLE_EQ(t->data[0], 2.0);
    EXPECT_NEAR(t->time[1], 1.5, 1e-12);
    EXPECT_DOUBLE_EQ(t->data[1], 4.0);
    delete t;
    Lines allNaN({"1\tNaN", "2\tnull"});
    // When no point survives, the result is null, not an empty trace.
    EXPECT_EQ(importDataToKineticTrace(allNaN.list, 2, 0, 0, 1, -1, 1, 0.0), nullptr);
}

TEST(ImportTraces, NaNSigmasTakeTheMeanOrGo) {
    Lines file({"0\t1\t0.2", "1\t1\tNaN", "2\t1\t0.4"});
    KineticTrace* t = importDataToKineticTrace(file.list, 3, 0, 0, 1, 2, 1, 0.0);
    ASSERT_NE(t, nullptr);
    int nans = 0, others = 0;
    // Returns 1 when the NaNs could be replaced by the mean of the valid sigmas, and 2 when there
    // were none and the sigma array was removed.
    EXPECT_EQ(validatePerDataSigma(t, 0, nans, others), 1);
    EXPECT_EQ(nans, 1);
    EXPECT_NEAR(t->sigma[1], 0.3, 1e-12);
    delete t;
    Lines allNaN({"0\t1\tNaN", "1\t1\tNaN"});
    t = importDataToKineticTrace(allNaN.list, 2, 0, 0, 1, 2, 1, 0.0);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(validatePerDataSigma(t, 0, nans, others), 2);
    EXPECT_EQ(t->sigma, nullptr);
    // The counter is added to, not reset: 1 from the first trace plus 2 from this one. Callers
    // must zero it before the first call.
    EXPECT_EQ(nans, 3);
    delete t;
}

TEST(ImportTraces, CumulativeSMHAndITC) {
    struct Case {
        std::vector<double> values;
        int invert;
        std::vector<double> expect;
    } cases[] = {
        {{1, 2, 1}, 1, {0.75, 0.25, 0}},
        {{1, 2, 1}, 0, {0.25, 0.75, 1}},
        {{0.1, 0.2}, 0, {0.1, 0.3}},
    };
    // In the first two cases the running sums 1, 3, 4 are divided by the total 4, and inverting
    // takes the result from 1. The third is a plain running sum, 0.1 then 0.3, not scaled to end
    // at 1.
    for (const Case& c : cases) {
        ProjectData data;
        TraceCollection* col = collectionOf(data, c.values);
        importPostProcessSMHandITC(&data, col, c.invert);
        KineticTrace* t = data.getTraceFromId(col->ids[0]);
        ASSERT_NE(t, nullptr);
        for (size_t i = 0; i < c.expect.size(); i++) EXPECT_NEAR(t->data[i], c.expect[i], 1e-12);
    }
}
