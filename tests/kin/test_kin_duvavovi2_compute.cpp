// The DuvAvovi run on the "A = B" fit: stage messages, boundary sets against an independent
// profile, grids closed at 20 times the best chi2, cancel and resume, pooled against serial.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "kin_duvavovi2.h"
#include "kin_thread2.h"
#include "kin_threadpool.h"
#include "kin_tuning.h"
#include "model_fit_fixture.h"
#include "thread_test_util.h"
#include "zmsg.h"

using namespace modelfit;

namespace {

std::vector<std::string> drain() {
    std::vector<std::string> out;
    while (ZHashTable* m = zMsgDequeue()) {
        char* t = m->getS("type");
        out.push_back(t ? t : "");
        delete m;
    }
    return out;
}

// Empties the store and takes back what a test changes.
struct DuvAvoviGuard {
    ~DuvAvoviGuard() {
        fitRequest = 0;
        gDuvAvoviData.clear();
        gDuvAvoviData.settings.clear();
        gDuvAvoviData.run = DuvAvoviSettings();
        drain();
    }
};

// A small serial run: four grid steps, no interior samples.
DuvAvoviSettings smallSerialRun() {
    DuvAvoviSettings s;
    s.pool = 0;
    s.gridSteps = 4;
    s.sampleInterior = 0;
    return s;
}

struct DuvAvoviRun : testing::Test {
    DuvAvoviGuard guard;
    ABFit ab{{1.0, 2.0}, 1.0, 0.5};
    DuvAvoviSettings settings = smallSerialRun();
    void SetUp() override {
        ASSERT_GT(ab.setupResult, 0);
        drain();
    }
    void run(int grid) {
        ab.fd.properties.putI("gridsample", grid);
        gDuvAvoviData.computeDuvAvovi(ab.fd, Kin_duvavoviSSETolerance, settings);
    }
};

// The chi2 of the fit with name held at x and the other rate refitted.
double profileChi2(FitData& best, const char* name, double x) {
    FitData f(best);
    for (int i = 0; i < f.paramTotal(); i++) f.paramByOrder(i)->initValue = f.paramByOrder(i)->bestFitVal;
    f.paramByName(name)->constraint = CT_FIXED;
    f.paramByName(name)->initValue = x;
    fit(f, 1, nullptr);
    return f.chi2;
}

}  // namespace

TEST(DuvAvoviNumbers, ToleranceAndColourMapAndPairs) {
    EXPECT_DOUBLE_EQ(1 / Kin_duvavoviSSETolerance, 1.492537276254622);
    int map = Kin_duvavoviNonlinearChi2Map;
    Kin_duvavoviNonlinearChi2Map = 1;
    EXPECT_EQ(invertNormalize(0, 2, 10), 1000000);
    EXPECT_DOUBLE_EQ(invertNormalize(4, 2, 10), 0.5);
    Kin_duvavoviNonlinearChi2Map = 0;
    EXPECT_DOUBLE_EQ(invertNormalize(0, 2, 10), 1 + 2.0 / 8);
    EXPECT_DOUBLE_EQ(invertNormalize(10, 2, 10), 0);
    Kin_duvavoviNonlinearChi2Map = map;
}

TEST(DuvAvoviNumbers, OverflowIsNotAnIterationCount) {
    FitData f;
    f.addParameter("k+1", 1, 1, CT_FREE);
    f.properties.putI("fitReturnValue", 16);
    f.chi2 = 1;
    EXPECT_EQ(duvAvoviFitOverflowed(f), 0);
    f.chi2 = INFINITY;
    EXPECT_EQ(duvAvoviFitOverflowed(f), 1);
}

TEST_F(DuvAvoviRun, StagesArriveInOrderAndGridsClose) {
    run(1);
    std::vector<std::string> m = drain();
    std::vector<std::string> want = {"Kin_duvavoviInitialized",      "Kin_viewNextDuvAvovi",
                                     "Kin_duvavoviBoundaryComplete", "Kin_viewNextDuvAvovi",
                                     "Kin_duvavoviBoundaryComplete", "Kin_duvavoviBoundariesComplete",
                                     "Kin_duvavoviViewMode",         "Kin_viewNextDuvAvovi",
                                     "Kin_duvavoviGridComplete",     "Kin_duvavoviComplete",
                                     "Kin_viewNextDuvAvovi"};
    EXPECT_EQ(m, want);
    EXPECT_EQ(gDuvAvoviData.boundariesComplete, 1);
    EXPECT_EQ(gDuvAvoviData.gridsComplete, 1);
    EXPECT_FALSE(gComputingDuvAvovi.load());
    EXPECT_EQ(gDuvAvoviData.pairCount(), 1);
    char *a, *b;
    gDuvAvoviData.getParamNamesByPairIndex(0, &a, &b);
    ASSERT_NE(a, nullptr);
    GridSet* g = gDuvAvoviData.gridFitSet(a, b);
    ASSERT_NE(g, nullptr);
    EXPECT_TRUE(g->isComplete(20 * gDuvAvoviData.bestFit.chi2, 0));
    gDuvAvoviData.getParamNamesByPairIndex(1, &a, &b);
    EXPECT_EQ(a, nullptr);
    EXPECT_EQ(b, nullptr);
    EXPECT_FALSE(gDuvAvoviData.canResume());
}

TEST_F(DuvAvoviRun, BoundaryAgreesWithAnIndependentProfile) {
    run(0);
    double best = gDuvAvoviData.bestFit.chi2, t = 1 / Kin_duvavoviSSETolerance;
    for (const char* name : {"k+1", "k-1"}) {
        FitSet* s = gDuvAvoviData.boundaryFitSet(name);
        ASSERT_NE(s, nullptr) << name;
        EXPECT_DOUBLE_EQ(s->properties.getD("tolerance"), t);
        s->sortByValue(name);
        double lo = s->getMinValue(), hi = s->getMaxValue();
        double b = gDuvAvoviData.bestFit.paramByName(name)->bestFitVal;
        for (int side = 0; side < 2; side++) {
            double edge = side ? hi : lo;
            if (s->properties.getI(side ? "unboundedUpper" : "unboundedLower")) continue;
            // The profile crosses the threshold between the last accepted value and 10 % past it.
            double inside = profileChi2(gDuvAvoviData.bestFit, name, edge) / best;
            double outside = profileChi2(gDuvAvoviData.bestFit, name, side ? edge * 1.12 : edge * 0.88) / best;
            EXPECT_LT(inside, t) << name << " side " << side << " b " << b;
            EXPECT_GT(outside, t) << name << " side " << side << " edge " << edge;
        }
    }
}

TEST_F(DuvAvoviRun, CancelLeavesAResumableStoreAndResumeFinishes) {
    run(1);
    drain();
    FitSet* full = gDuvAvoviData.boundaryFitSet("k+1");
    int fullCount = full->fitCount;
    // Stop in the grid stage: the boundaries are kept, the grid is not finished.
    gDuvAvoviData.clearGrids();
    gDuvAvoviData.gridsComplete = 0;
    EXPECT_TRUE(gDuvAvoviData.canResume());
    fitRequest = 1;
    gDuvAvoviData.computeDuvAvovi(ab.fd, Kin_duvavoviSSETolerance, settings);
    std::vector<std::string> m = drain();
    for (const std::string& s : m) EXPECT_NE(s, "Kin_duvavoviComplete");
    EXPECT_TRUE(gDuvAvoviData.canResume());
    fitRequest = 0;
    run(1);
    EXPECT_EQ(gDuvAvoviData.boundaryFitSet("k+1")->fitCount, fullCount);
    GridSet* g = gDuvAvoviData.gridFitSet("k+1", "k-1");
    ASSERT_NE(g, nullptr);
    EXPECT_TRUE(g->isComplete(20 * gDuvAvoviData.bestFit.chi2, 0));
    EXPECT_FALSE(gDuvAvoviData.canResume());
}

TEST_F(DuvAvoviRun, ThresholdQueriesFindNothingBelowEveryChi2) {
    run(0);
    FitData* out = nullptr;
    EXPECT_EQ(gDuvAvoviData.getMinParamValueForChi2Threshold("k+1", 0, &out, true, false), 1e100);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(gDuvAvoviData.getMaxParamValueForChi2Threshold("k+1", 0, &out, true, false), -1e100);
    double t = 1.2 * gDuvAvoviData.bestFit.chi2;
    double lo = gDuvAvoviData.getMinParamValueForChi2Threshold("k+1", t, &out, true, false);
    ASSERT_NE(out, nullptr);
    EXPECT_LE(out->chi2, t);
    EXPECT_LE(lo, gDuvAvoviData.bestFit.paramByName("k+1")->bestFitVal);
}

namespace {

// Every boundary set's and grid's fits as (k+1, k-1, chi2), in their stored order; with
// sorted, the grid's sorted by chi2 (which leaves it so).
std::vector<double> snapshot(bool sorted) {
    std::vector<double> out;
    auto add = [&](FitSet* s) {
        for (int i = 0; i < s->fitCount; i++)
            for (double v : {s->ppFitData[i]->paramByName("k+1")->bestFitVal,
                             s->ppFitData[i]->paramByName("k-1")->bestFitVal, s->ppFitData[i]->chi2})
                out.push_back(v);
        out.push_back(-1);
    };
    add(gDuvAvoviData.boundaryFitSet("k+1"));
    add(gDuvAvoviData.boundaryFitSet("k-1"));
    GridSet* g = gDuvAvoviData.gridFitSet("k+1", "k-1");
    if (g) {
        if (sorted) g->sortByValue("Chi2");
        add(g);
    }
    return out;
}

}  // namespace

// The refits of a grid's round run on several workers at once and join it in the order they
// were planned: any number of workers gives the serial run's sets and grid, fit for fit in
// stored order.
TEST_F(DuvAvoviRun, PooledThreadsGiveTheSerialSets) {
    run(1);
    std::vector<double> serial = snapshot(false);
    std::vector<double> serialSorted = snapshot(true);
    zMsgMutex = msgQueueMutexFunc;
    for (int threads : {3, 7}) {
        gDuvAvoviData.clear();
        drain();
        g_pThreadPool = new ThreadPool();
        g_pThreadPool->alloc(threads);
        // The request takes the user's settings: those of the serial run, with the pool.
        int steps = Kin_duvavoviGridSteps, interior = Kin_duvavoviSampleInterior;
        Kin_duvavoviGridSteps = settings.gridSteps;
        Kin_duvavoviSampleInterior = settings.sampleInterior;
        ab.fd.properties.putI("gridsample", 1);
        std::vector<std::string> seen;
        TP_REQUEST_duvAvovi(&ab.fd);
        Kin_duvavoviGridSteps = steps;
        Kin_duvavoviSampleInterior = interior;
        EXPECT_TRUE(waitFor([&] {
            for (const std::string& m : drain()) seen.push_back(m);
            return !seen.empty() && seen.back() == "Kin_viewNextDuvAvovi" &&
                   std::find(seen.begin(), seen.end(), "Kin_duvavoviComplete") != seen.end();
        }));
        EXPECT_TRUE(waitFor([] { return !gComputingDuvAvovi.load(); }));
        delete g_pThreadPool;
        g_pThreadPool = nullptr;
        EXPECT_EQ(std::count(seen.begin(), seen.end(), "Kin_duvavoviBoundaryComplete"), 2) << threads;
        EXPECT_EQ(std::count(seen.begin(), seen.end(), "Kin_duvavoviGridComplete"), 1) << threads;
        EXPECT_EQ(snapshot(false), serial) << threads;
        EXPECT_EQ(snapshot(true), serialSorted) << threads;
    }
}

namespace {

// The fits of every boundary set and grid of the parameters taking part, as (every
// parameter's value, chi2) in stored order; a missing set or grid shows as -2.
std::vector<double> snapshotAll() {
    std::vector<double> out;
    auto add = [&](FitSet* s) {
        for (int i = 0; s && i < s->fitCount; i++) {
            FitData* f = s->ppFitData[i];
            for (int k = 0; k < f->paramTotal(); k++) out.push_back(f->paramByOrder(k)->bestFitVal);
            out.push_back(f->chi2);
        }
        out.push_back(s ? -1 : -2);
    };
    FitData& b = gDuvAvoviData.bestFit;
    std::vector<const char*> names;
    for (int i = 0; i < b.paramTotal(); i++)
        if (gDuvAvoviData.paramInDuvAvovi(b.paramByOrder(i)->name, 1)) names.push_back(b.paramByOrder(i)->name);
    for (size_t i = 0; i < names.size(); i++) {
        add(gDuvAvoviData.boundaryFitSet(names[i]));
        for (size_t j = i + 1; j < names.size(); j++) add(gDuvAvoviData.gridFitSet(names[i], names[j]));
    }
    return out;
}

}  // namespace

// Three parameters (both rates and the first experiment's A0) with interior samples: in
// pooled runs each boundary search runs as two jobs, each grid starts as soon as the
// searches of its two parameters have ended (while their interior samples are still being
// refitted) and grows in rounds of refits that run as single jobs. However many workers
// share that work, the sets and grids are the serial run's, fit for fit in stored order
// (eight workers here; the two-parameter test above runs on fewer).
TEST_F(DuvAvoviRun, FinelySplitPooledThreadsGiveTheSerialSetsOfThreeParameters) {
    ParamInfo* a0 = nullptr;
    for (int i = 0; i < ab.fd.paramTotal() && !a0; i++) {
        ParamInfo* p = ab.fd.paramByOrder(i);
        if (p->paramType == 7 && p->initValue > 0) a0 = p;
    }
    ASSERT_NE(a0, nullptr);
    a0->constraint = CT_FREE;
    fit(ab.fd, 0, nullptr);
    ab.fd.properties.putI("includeNonRateParams", 1);
    settings.sampleInterior = 1;
    settings.gridSteps = 3;
    // Short searches (a tenth to three times each best value) keep the test quick.
    settings.searchMultMin = 0.1;
    settings.searchMultMax = 3;
    run(1);
    ASSERT_EQ(gDuvAvoviData.paramsInDuvAvovi(), 3);
    ASSERT_EQ(gDuvAvoviData.pairCount(), 3);
    std::vector<double> serial = snapshotAll();
    // Every set and every grid is there, and some interior sample was taken.
    EXPECT_EQ(std::count(serial.begin(), serial.end(), -2.0), 0);
    int boundaryFits = 0;
    for (const char* n : {"k+1", "k-1", (const char*)a0->name}) boundaryFits += gDuvAvoviData.boundaryFitSet(n)->fitCount;
    EXPECT_GT(boundaryFits, 3);
    zMsgMutex = msgQueueMutexFunc;
    for (int threads : {9}) {
        gDuvAvoviData.clear();
        drain();
        g_pThreadPool = new ThreadPool();
        g_pThreadPool->alloc(threads);
        int steps = Kin_duvavoviGridSteps, interior = Kin_duvavoviSampleInterior, multMax = Kin_duvavoviSearchMultMax;
        double multMin = Kin_duvavoviSearchMultMin;
        Kin_duvavoviGridSteps = settings.gridSteps;
        Kin_duvavoviSampleInterior = settings.sampleInterior;
        Kin_duvavoviSearchMultMin = settings.searchMultMin;
        Kin_duvavoviSearchMultMax = settings.searchMultMax;
        TP_REQUEST_duvAvovi(&ab.fd);
        Kin_duvavoviGridSteps = steps;
        Kin_duvavoviSampleInterior = interior;
        Kin_duvavoviSearchMultMin = multMin;
        Kin_duvavoviSearchMultMax = multMax;
        // Waits on the job itself: it ends after every job it started.
        TP_WAIT_fitJobsIdle();
        EXPECT_FALSE(gComputingDuvAvovi.load());
        EXPECT_EQ(computeGridFitSet_jobs.count, 0);
        EXPECT_EQ(computeBoundaryFitSet_jobs.count, 0);
        delete g_pThreadPool;
        g_pThreadPool = nullptr;
        std::vector<std::string> seen = drain();
        EXPECT_EQ(std::count(seen.begin(), seen.end(), "Kin_duvavoviBoundaryComplete"), 3) << threads;
        EXPECT_EQ(std::count(seen.begin(), seen.end(), "Kin_duvavoviComplete"), 1) << threads;
        EXPECT_EQ(snapshotAll(), serial) << threads;
    }
}

// A stop while split boundary searches and grid rounds are on the pool: every job ends,
// each releases what it holds (the leak checker sees the rest), and the store can resume.
TEST_F(DuvAvoviRun, PooledThreadsStopMidRunAndEndEveryJob) {
    zMsgMutex = msgQueueMutexFunc;
    g_pThreadPool = new ThreadPool();
    g_pThreadPool->alloc(5);
    int steps = Kin_duvavoviGridSteps;
    Kin_duvavoviGridSteps = 10;
    ab.fd.properties.putI("gridsample", 1);
    TP_REQUEST_duvAvovi(&ab.fd);
    Kin_duvavoviGridSteps = steps;
    std::vector<std::string> seen;
    EXPECT_TRUE(waitFor([&] {
        for (const std::string& m : drain()) seen.push_back(m);
        return std::find(seen.begin(), seen.end(), "Kin_duvavoviBoundaryComplete") != seen.end();
    }));
    TP_REQUEST_duvAvovi(nullptr);
    EXPECT_TRUE(waitFor([] { return !gComputingDuvAvovi.load(); }));
    EXPECT_TRUE(waitFor([] { return computeGridFitSet_jobs.count == 0 && computeBoundaryFitSet_jobs.count == 0; }));
    delete g_pThreadPool;
    g_pThreadPool = nullptr;
    for (const std::string& m : drain()) seen.push_back(m);
    EXPECT_EQ(gDuvAvoviData.engines.size(), 0u);
    // On a fast machine the run may have ended before the stop came; on a loaded one the
    // stop may reach the workers only after the last grid was done, before the run said so.
    // Either way nothing is left to resume.
    char *a = nullptr, *b = nullptr;
    gDuvAvoviData.getParamNamesByPairIndex(gDuvAvoviData.pairCount() - 1, &a, &b);
    GridSet* last = a && b ? gDuvAvoviData.gridFitSet(a, b) : nullptr;
    bool allDone = last && last->isComplete(20 * gDuvAvoviData.bestFit.chi2, 0);
    if (!std::count(seen.begin(), seen.end(), "Kin_duvavoviComplete") && !allDone) {
        EXPECT_TRUE(gDuvAvoviData.canResume());
    }
    fitRequest = 0;
}

// Counts the integrator steps of every simulation; at step stopAt it runs the stop once.
struct StepStop {
    static std::atomic<int> steps, stoppedAt;
    static int stopAt;
    static void (*stop)();
    static void step() {
        int n = ++steps;
        if (n != stopAt) return;
        stop();
        // Steps other workers finished meanwhile began before the stop.
        stoppedAt = steps.load();
    }
    StepStop(int at, void (*f)()) {
        steps = 0;
        stoppedAt = 0;
        stopAt = at;
        stop = f;
        kineticStepObserver = step;
    }
    ~StepStop() { kineticStepObserver = nullptr; }
    // Steps taken after the stop: at most the one in progress and the one that sees it, on each worker.
    static int after() { return steps - stoppedAt; }
};
std::atomic<int> StepStop::steps{0}, StepStop::stoppedAt{0};
int StepStop::stopAt = 0;
void (*StepStop::stop)() = nullptr;

// The user's stop, arriving inside a simulation of a search on five workers: every
// simulation then running ends at its next step, and none starts.
TEST_F(DuvAvoviRun, ThreadStopInsideASimulationEndsTheSearchWithinTwoStepsPerWorker) {
    zMsgMutex = msgQueueMutexFunc;
    g_pThreadPool = new ThreadPool();
    g_pThreadPool->alloc(5);
    {
        StepStop stop(3000, [] { TP_REQUEST_duvAvovi(nullptr); });
        ab.fd.properties.putI("gridsample", 1);
        TP_REQUEST_duvAvovi(&ab.fd);
        EXPECT_TRUE(waitFor([] { return StepStop::stoppedAt.load() != 0 || !tpFitJobLive(); }));
        TP_WAIT_fitJobsIdle();
        ASSERT_NE(StepStop::stoppedAt.load(), 0) << "the search ended before its step " << StepStop::stopAt;
        EXPECT_EQ(computeGridFitSet_jobs.count + computeBoundaryFitSet_jobs.count, 0);
        EXPECT_LE(StepStop::after(), 2 * 5);
    }
    delete g_pThreadPool;
    g_pThreadPool = nullptr;
    EXPECT_EQ((int)gDuvAvoviData.boundariesComplete, 0);
    fitRequest = 0;
}

// Closing the window inside a fit's simulation: the pool's stop ends it at the next step,
// the stopped fit's last evaluation too, and the fit is not reported as a result.
TEST_F(DuvAvoviRun, ThreadPoolStopInsideAFitSimulationEndsItAtTheNextStep) {
    zMsgMutex = msgQueueMutexFunc;
    g_pThreadPool = new ThreadPool();
    g_pThreadPool->alloc(2);
    static std::atomic<int> held{0};
    held = 0;
    {
        // The worker waits inside its simulation until the pool's stop has begun.
        StepStop stop(40, [] {
            held = 1;
            while (!g_pThreadPool->shutdown) usleep(1000);
        });
        ASSERT_EQ(TP_REQUEST_fit(&ab.fd, ""), 1);
        ASSERT_TRUE(waitFor([] { return held.load() != 0; }));
        g_pThreadPool->free();
        EXPECT_EQ(StepStop::stoppedAt.load(), 40);
        EXPECT_LE(StepStop::after(), 2);
    }
    delete g_pThreadPool;
    g_pThreadPool = nullptr;
    int completions = 0;
    while (ZHashTable* m = zMsgDequeue()) {
        if (!strcmp(m->getS("type", ""), "Kin_DataFitComplete")) {
            completions++;
            EXPECT_EQ(m->getI("valid", -1), 0);
            EXPECT_EQ(m->getI("aborted", -1), 1);
        }
        delete m;
    }
    EXPECT_EQ(completions, 1);
    fitRequest = 0;
}

// Closing the window while the model simulates: the pool's stop ends that simulation at
// its next step too, and the experiments it did not finish go idle, as after the user's Stop.
TEST_F(DuvAvoviRun, ThreadPoolStopInsideAModelSimulationEndsItAtTheNextStep) {
    zMsgMutex = msgQueueMutexFunc;
    g_pThreadPool = new ThreadPool();
    g_pThreadPool->alloc(1);
    static std::atomic<int> held{0};
    held = 0;
    ASSERT_EQ(ab.fit.experiments.count, 2);
    {
        StepStop stop(10, [] {
            held = 1;
            while (!g_pThreadPool->shutdown) usleep(1000);
        });
        for (int i = 0; i < ab.fit.experiments.count; i++) ab.fit.experiments.vec[i]->simState = SIM_NEEDS;
        TP_REQUEST_simulate(&ab.fit);
        ASSERT_TRUE(waitFor([] { return held.load() != 0; }));
        g_pThreadPool->free();
        EXPECT_EQ(StepStop::stoppedAt.load(), 10);
        EXPECT_LE(StepStop::after(), 2);
    }
    delete g_pThreadPool;
    g_pThreadPool = nullptr;
    EXPECT_EQ(ab.fit.experiments.vec[0]->simState, SIM_IDLE);
    EXPECT_EQ(ab.fit.experiments.vec[1]->simState, SIM_IDLE);
}

TEST_F(DuvAvoviRun, SearchRangeIsAThousandthToTenTimesTheBestValue) {
    run(0);
    std::string log = traceLog();
    for (const char* name : {"k+1", "k-1"}) {
        double b = gDuvAvoviData.bestFit.paramByName(name)->bestFitVal;
        char line[256];
        snprintf(line, sizeof line, "Begin Bounds Search for %s = %g in [%g,%g]", name, b, 0.001 * b, 10 * b);
        EXPECT_NE(log.find(line), std::string::npos) << line;
    }
}

TEST(DuvAvoviNumbers, ZeroBestChi2GivesFiniteRatios) {
    DuvAvoviData d;
    d.bestFit.addParameter("k+1", 2, 1, CT_FREE);
    d.bestFit.paramByName("k+1")->bestFitVal = 2;
    d.bestFit.chi2 = 0;
    d.updateChi2Floor();
    EXPECT_GT(d.chi2Floor, 0);
    EXPECT_TRUE(std::isfinite(d.chi2Ratio(1e-3)));
    EXPECT_GT(d.chi2Ratio(1e-3), 1e6);  // far worse than the exact fit
    EXPECT_EQ(d.chi2Ratio(0), 0);       // the exact fit itself is accepted
    EXPECT_NE(traceLog().find("the best chi2 is 0"), std::string::npos);
    d.bestFit.chi2 = 4;
    d.updateChi2Floor();
    EXPECT_DOUBLE_EQ(d.chi2Ratio(6), 1.5);
}

namespace {

// A boundary set of name whose fits span lo .. hi of p1 and q of p2.
FitSet* spanSet(const char* name, double lo, double hi, double q) {
    FitSet* s = new FitSet;
    s->properties.putS("paramName1", name);
    for (double v : {lo, hi}) {
        FitData* f = new FitData;
        f->addParameter("p1", name[1] == '1' ? v : q, 1, CT_FREE);
        f->addParameter("p2", name[1] == '2' ? v : q, 1, CT_FREE);
        f->paramByName("p1")->bestFitVal = f->paramByName("p1")->initValue;
        f->paramByName("p2")->bestFitVal = f->paramByName("p2")->initValue;
        s->addFit(f, 0);
    }
    return s;
}

}  // namespace

TEST(DuvAvoviGridLayout, StepsAndCentresFollowTheBoundaryRanges) {
    DuvAvoviGuard guard;
    struct Case {
        int n;
        double lo, hi;
        int wantSteps;
        double wantStep, wantMin;
    } cases[] = {
        {10, 1, 10, 10, 1.0, 1.0},  // centres 1 .. 10
        {1, 1, 3, 2, 2.0, 1.0},     // one step is made two
        {4, 2, 2, 4, 0.3 / 3, 2.0}, // a zero-width range is widened
    };
    for (const Case& c : cases) {
        gDuvAvoviData.clear();
        // chi2 0 makes the threshold 0: the grid is laid out but not grown.
        gDuvAvoviData.bestFit.addParameter("p1", c.lo, 1, CT_FREE);
        gDuvAvoviData.bestFit.addParameter("p2", 5, 1, CT_FREE);
        gDuvAvoviData.bestFit.paramByName("p1")->bestFitVal = c.lo;
        gDuvAvoviData.bestFit.paramByName("p2")->bestFitVal = 5;
        gDuvAvoviData.fileBoundaryFitSet("p1", spanSet("p1", c.lo, c.hi, 5));
        gDuvAvoviData.fileBoundaryFitSet("p2", spanSet("p2", 4, 6, c.lo));
        GridSet* g = gDuvAvoviData.computeGridFitSet("p1", "p2", c.n, nullptr);
        EXPECT_EQ(g->properties.getI("gridsteps"), c.wantSteps) << c.n;
        EXPECT_NEAR(g->properties.getD("stepp1"), c.wantStep, 1e-12) << c.n;
        EXPECT_DOUBLE_EQ(g->properties.getD("minp1"), c.wantMin) << c.n;
        EXPECT_NEAR(g->spatialHash.xMin, c.wantMin - c.wantStep / 2, 1e-6) << c.n;
        EXPECT_EQ(gDuvAvoviData.gridFitSet("p1", "p2"), nullptr);  // never grown, never filed
        delete g;
    }
}

TEST_F(DuvAvoviRun, ABetterFitFoundByTheRunGivesTheBestFitItsValuesButNotItsHeldParameter) {
    run(0);
    // A fit better than the refit, as a search may find on a rough surface: one of k+1's
    // boundary search, which held k+1 fixed.
    FitSet* s = gDuvAvoviData.boundaryFitSet("k+1");
    FitData* better = new FitData(*s->ppFitData[0]);
    better->chi2 = gDuvAvoviData.bestFit.chi2 / 2;
    better->paramByName("k-1")->bestFitVal = 0.777;
    {
        PMutexLock lock(s->mutex);
        s->addFit(better, 1);
    }
    run(0);  // resumes: both sets are kept, only the final step runs again
    EXPECT_DOUBLE_EQ(gDuvAvoviData.bestFit.chi2, better->chi2);
    EXPECT_DOUBLE_EQ(gDuvAvoviData.bestFit.paramByName("k-1")->bestFitVal, 0.777);
    EXPECT_DOUBLE_EQ(gDuvAvoviData.bestFit.paramByName("k+1")->bestFitVal, better->paramByName("k+1")->bestFitVal);
    // Both rates are still the run's parameters: the pairs and the view's cells stand.
    EXPECT_EQ(better->paramByName("k+1")->constraint, CT_FIXED);
    EXPECT_TRUE(gDuvAvoviData.bestFit.paramByName("k+1")->usedByFit());
    EXPECT_EQ(gDuvAvoviData.paramsInDuvAvovi(), 2);
    EXPECT_EQ(gDuvAvoviData.pairCount(), 1);
}

TEST_F(DuvAvoviRun, LowerBoundDetailSamplesBelowTheGridUnlessBothAreUnbounded) {
    run(1);
    GridSet* g = gDuvAvoviData.gridFitSet("k+1", "k-1");
    ASSERT_NE(g, nullptr);
    for (const char* name : {"k+1", "k-1"}) gDuvAvoviData.boundaryFitSet(name)->properties.putI("unboundedLower", 1);
    gDuvAvoviData.sampleLowerBoundDetail(g);
    EXPECT_EQ(g->lowerBoundsDetailP1.fitCount, 0);
    EXPECT_EQ(g->lowerBoundsDetailP2.fitCount, 0);
    for (const char* name : {"k+1", "k-1"}) gDuvAvoviData.boundaryFitSet(name)->properties.putI("unboundedLower", 0);
    bool criteria = g->lowerBoundsDetailCriteria(2 * gDuvAvoviData.bestFit.chi2);
    gDuvAvoviData.sampleLowerBoundDetail(g);
    int n = g->properties.getI("gridsteps");
    EXPECT_EQ(g->lowerBoundsDetailP1.fitCount, criteria ? n + 1 : 0);
    EXPECT_EQ(g->lowerBoundsDetailP2.fitCount, criteria ? n : 0);
}

// The search's best fit is the least-squares one, to the digits the simulation gives: scipy's
// least_squares on the closed form of the fixture's data (tolerances 1e-15) gives k+1
// 0.99945913, k-1 0.49979217 and a sum of squares of 0.0020247257716. levmar's coarse
// differences alone stopped at 0.999512 and 0.499828.
TEST_F(DuvAvoviRun, BestFitIsTheLeastSquaresOne) {
    run(0);
    EXPECT_NEAR(gDuvAvoviData.bestFit.paramByName("k+1")->bestFitVal, 0.99945913, 1e-5);
    EXPECT_NEAR(gDuvAvoviData.bestFit.paramByName("k-1")->bestFitVal, 0.49979217, 1e-5);
    EXPECT_NEAR(gDuvAvoviData.bestFit.chi2, 0.0020247257716, 1e-6 * 0.0020247257716);
}

namespace {

// The sum of squares of A(t) = a0 exp(-k t) against the fixture's data, and the k that makes
// it least, by golden section: the closed form of A -> B, independent of the fit.
double decaySumOfSquares(const ABFit& ab, double k) {
    double sum = 0;
    for (double a0 : ab.a0)
        for (double t : ab.times) {
            double r = a0 * exp(-k * t) - (exactA(a0, 1.0, 0.5, t) + ABFit::wiggle(t));
            sum += r * r;
        }
    return sum;
}

double leastSquaresDecayRate(const ABFit& ab) {
    double lo = 0.1, hi = 1.0, g = (sqrt(5.0) - 1) / 2;
    while (hi - lo > 1e-12) {
        double a = hi - g * (hi - lo), b = lo + g * (hi - lo);
        if (decaySumOfSquares(ab, a) < decaySumOfSquares(ab, b)) hi = b;
        else lo = a;
    }
    return (lo + hi) / 2;
}

}  // namespace

// A model far from its data: each experiment holds k-1 at zero (a single-molecule partition),
// so that A -> B alone meets the A = B data, and k-1 changes nothing. levmar's coarse differences
// stopped short of the minimum here (k+1 0.7 % low, chi2 2e-4 too high); the search's best fit,
// against which every ratio is taken, is the least-squares one.
TEST_F(DuvAvoviRun, BestFitOfAModelFarFromItsDataIsTheLeastSquaresOne) {
    for (KineticSystem* s : {&ab.fit, &ab.jac})
        for (int e = 0; e < s->experiments.count; e++) {
            s->experiments.vec[e]->viewInfo.putI("singleMolecule", 1);
            s->experiments.vec[e]->viewInfo.putI("singleMoleculeRate1", 1);
        }
    double k = leastSquaresDecayRate(ab), least = decaySumOfSquares(ab, k);
    ASSERT_GT(least, 1.0);  // far from the data indeed
    run(0);
    // chi2 is flat at its minimum: the simulation's error moves k+1 by about 1e-4 of it.
    EXPECT_NEAR(gDuvAvoviData.bestFit.paramByName("k+1")->bestFitVal, k, 1e-3 * k);
    EXPECT_NEAR(gDuvAvoviData.bestFit.chi2, least, 1e-6 * least);
}
