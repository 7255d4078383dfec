/*
 * Checks how experiments are grouped into series: which members belong together, in what order,
 * and what range of trace columns they span. Each test builds the same system of six experiments
 * and reaches them by id. Marking an experiment as equilibrium or pulse-chase makes it count alone
 * when it is asked, unless the caller wants the whole series.
 */
#include <gtest/gtest.h>

#include <vector>

#include "kineticbase.h"

namespace {

// A null entry becomes -99 instead of being dropped, so its position in the list still shows.
std::vector<int> memberIds(v2::ZTLVec<KineticExperiment*>& list) {
    std::vector<int> out;
    for (KineticExperiment* e : list) out.push_back(e ? e->id : -99);
    return out;
}

// Masters 0 (slaves 1, 2) and 3 (slave 5), with master 4 between them in the list.
struct TwoSeries {
    KineticSystem s;
    TwoSeries() {
        // Ids follow the order of creation from 0, so these calls fix the ids 0 to 5 that the
        // tests look up.
        s.newExperiment();
        s.addSeriesExperiment(0, -1, -1, 0);
        s.addSeriesExperiment(0, -1, -1, 0);
        s.newExperiment();
        s.newExperiment();
        s.addSeriesExperiment(3, -1, -1, 0);
    }
    KineticExperiment* byId(int id) { return s.getExperimentById(id); }
};

}  // namespace

TEST(ExperimentSeries, MembersMasterFirstInListOrder) {
    TwoSeries t;
    v2::ZTLVec<KineticExperiment*> list;
    for (int id : {0, 1, 2}) {
        // The same list serves all three passes, so getSeries has to replace its contents;
        // appending would leave six ids after the second pass.
        EXPECT_EQ(t.byId(id)->getSeries(list, 0), 3) << id;
        EXPECT_EQ(memberIds(list), (std::vector<int>{0, 1, 2})) << id;
        EXPECT_EQ(t.byId(id)->seriesCount(0), 3) << id;
        EXPECT_EQ(t.byId(id)->seriesCount(1), 3) << id;
    }
    EXPECT_EQ(t.byId(5)->getSeries(list, 1), 2);
    EXPECT_EQ(memberIds(list), (std::vector<int>{3, 5}));
    EXPECT_EQ(t.byId(4)->getSeries(list, 0), 1);
    EXPECT_EQ(memberIds(list), std::vector<int>{4});
    EXPECT_EQ(t.byId(4)->seriesCount(1), 1);
}

TEST(ExperimentSeries, EquilibriumAndPulseChaseCountAloneUnlessAsked) {
    for (const char* key : {"isEquilibrium", "isPulseChase"}) {
        TwoSeries t;
        KineticExperiment* m = t.byId(0);
        m->viewInfo.putI(key, 1);
        v2::ZTLVec<KineticExperiment*> list;
        EXPECT_EQ(m->getSeries(list, 0), 1) << key;
        EXPECT_EQ(memberIds(list), std::vector<int>{0});
        EXPECT_EQ(m->seriesCount(0), 1);
        // Passing 1 asks for the whole series despite the attribute, giving the master and both
        // slaves again.
        EXPECT_EQ(m->getSeries(list, 1), 3);
        EXPECT_EQ(m->seriesCount(1), 3);
        // The slaves carry their own copy of the attribute only when it was set before.
        EXPECT_EQ(t.byId(1)->getSeries(list, 0), 3);
    }
}

TEST(ExperimentSeries, ASlaveWithoutMasterHasANullHead) {
    TwoSeries t;
    KineticExperiment* orphan = t.byId(5);
    // No experiment has id 42. The null head is still counted, so the result is 2, and callers
    // must check the first entry before using it.
    orphan->slaveToExperimentId = 42;
    v2::ZTLVec<KineticExperiment*> list;
    EXPECT_EQ(orphan->getSeries(list, 0), 2);
    EXPECT_EQ(memberIds(list), (std::vector<int>{-99, 5}));
}

TEST(ExperimentSeries, MasterOrdinalsAndPlaces) {
    TwoSeries t;
    struct Case { int id; int ordinal; int place; };
    // The ordinal ranks the masters in list order, and the place counts from 1 within the series,
    // with 0 for an experiment on its own. Slave 5 belongs to the second master and comes second
    // there, hence 2 and 2.
    const Case cases[] = {{0, 1, 1}, {1, 1, 2}, {2, 1, 3}, {3, 2, 1}, {4, 3, 0}, {5, 2, 2}};
    for (const Case& c : cases) {
        int place = -1;
        EXPECT_EQ(t.byId(c.id)->getMasterExperimentOrdinal(&place), c.ordinal) << c.id;
        EXPECT_EQ(place, c.place) << c.id;
        EXPECT_EQ(t.byId(c.id)->getMasterExperimentOrdinal(nullptr), c.ordinal) << c.id;
    }
    // An equilibrium series counts alone for the place.
    t.byId(3)->viewInfo.putI("isEquilibrium", 1);
    int place = -1;
    EXPECT_EQ(t.byId(3)->getMasterExperimentOrdinal(&place), 2);
    EXPECT_EQ(place, 0);
}

namespace {

// With cols 0 the trace is still initialised, with room for one column, but none is added. The
// values are all 1.0 because only the number of columns matters here.
void fillTrace(KineticTrace& t, int rows, int cols) {
    t.init(rows, cols > 0 ? cols : 1, 0, 0);
    std::vector<double> column((size_t)rows, 1.0);
    for (int c = 0; c < cols; c++) t.add((double)c, column.data(), nullptr, nullptr);
}

KineticTrace* measuredTrace(int cols) {
    KineticTrace* t = new KineticTrace;
    fillTrace(*t, 1, cols);
    return t;
}

struct StatsCase {
    int id;
    int includeEmpty;
    int minSim, maxSim, minMeasured, maxMeasured;
};

}  // namespace

TEST(ExperimentSeries, StatsForSeriesRangeOverMembersAndMeasuredEntries) {
    TwoSeries t;
    // Series 0: simulated 5, 3 and an empty trace; measured 4, null, 0 and 7 columns.
    fillTrace(t.byId(0)->traceC, 2, 5);
    fillTrace(t.byId(1)->traceC, 2, 3);
    t.byId(0)->measured.add(measuredTrace(4));
    t.byId(0)->measured.add(nullptr);
    t.byId(1)->measured.add(measuredTrace(0));
    t.byId(2)->measured.add(measuredTrace(7));
    // Series 3 lies outside series 0 and must not widen its ranges.
    fillTrace(t.byId(3)->traceC, 2, 9);
    t.byId(3)->measured.add(measuredTrace(1));
    // With includeEmpty set, a trace without columns counts as 0. Asking slave 5 gives a simulated
    // range of 0 to 9, because its own traceC is empty while its master has 9 columns.
    const StatsCase cases[] = {
        {0, 0, 3, 5, 4, 7}, {2, 0, 3, 5, 4, 7}, {1, 1, 0, 5, 0, 7},
        {3, 0, 9, 9, 1, 1}, {5, 1, 0, 9, 1, 1},
        // Nothing at all: minima fall back from their start value to 0.
        {4, 0, 0, 0, 0, 0}, {4, 1, 0, 0, 0, 0},
    };
    for (const StatsCase& c : cases) {
        // Starting from -1 reveals any output that getStatsForSeries leaves unwritten.
        int minSim = -1, maxSim = -1, minMeasured = -1, maxMeasured = -1;
        t.byId(c.id)->getStatsForSeries(minSim, maxSim, minMeasured, maxMeasured, c.includeEmpty);
        EXPECT_EQ(minSim, c.minSim) << c.id << " " << c.includeEmpty;
        EXPECT_EQ(maxSim, c.maxSim) << c.id << " " << c.includeEmpty;
        EXPECT_EQ(minMeasured, c.minMeasured) << c.id << " " << c.includeEmpty;
        EXPECT_EQ(maxMeasured, c.maxMeasured) << c.id << " " << c.includeEmpty;
    }
}

TEST(ExperimentSeries, StatsForAPulseChaseMasterCountItAlone) {
    TwoSeries t;
    fillTrace(t.byId(0)->traceC, 1, 6);
    // The slave's 2 columns would lower the minimum if the slave were counted.
    fillTrace(t.byId(1)->traceC, 1, 2);
    t.byId(0)->viewInfo.putI("isPulseChase", 1);
    int minSim, maxSim, minMeasured, maxMeasured;
    t.byId(0)->getStatsForSeries(minSim, maxSim, minMeasured, maxMeasured, 0);
    EXPECT_EQ(minSim, 6);
    EXPECT_EQ(maxSim, 6);
    EXPECT_EQ(minMeasured, 0);
    EXPECT_EQ(maxMeasured, 0);
}
