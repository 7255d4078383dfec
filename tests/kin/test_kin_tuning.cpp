// The settings a fit or DuvAvovi search runs with: taken from the "Kin_" settings when it is
// requested, carried by the fit record and its copies, and untouched by changes made by name
// ("SetVar") or by hand while the job runs on a worker.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "kin_project.h"
#include "kin_duvavovi2.h"
#include "kin_hooks.h"
#include "kin_thread2.h"
#include "kin_tuning.h"
#include "model_fit_fixture.h"
#include "thread_test_util.h"
#include "zmsg.h"
#include "zvars.h"

using namespace modelfit;

namespace {

std::vector<std::string> drainTypes() {
    std::vector<std::string> out;
    while (ZHashTable* m = zMsgDequeue()) {
        const char* t = m->getS("type");
        out.push_back(t ? t : "");
        delete m;
    }
    return out;
}

// The fit panel's refit round as the screens would answer it.
int refitRound = 0;
struct RefitHook {
    RefitHook() { kinHooks.refitCount = [] { return refitRound; }; }
} refitHook;

// Puts every setting a test touches back to its initial value.
struct SettingsGuard {
    ~SettingsGuard() {
        zVarsResetMatching("Kin_");
        Kin_fitWhichFitter = 1;
        Kin_fitPolynomialDegree = 3;
        Kin_fitLevmarBox = Kin_fitLevmarLn = Kin_fitLevmarCycle = Kin_fitLevmarLinear = 0;
        Kin_fitLevmarTol1 = 1e-8;
        Kin_duvavoviGridSteps = 10;
        Kin_duvavoviSampleInterior = 1;
        Kin_duvavoviSearchMultiple = 1.25f;
        refitRound = 0;
        projectOptions.putS("fitConcentrationBoundaryPercent", nullptr);
        gDuvAvoviData.clear();
        gDuvAvoviData.settings.clear();
        gDuvAvoviData.run = DuvAvoviSettings();
        fitRequest = 0;
        drainTypes();
    }
};

// A pool for one test; deleted (workers joined) at the end.
struct Pool {
    explicit Pool(int n) {
        zMsgMutex = msgQueueMutexFunc;
        g_pThreadPool = new ThreadPool();
        g_pThreadPool->alloc(n);
    }
    ~Pool() {
        delete g_pThreadPool;
        g_pThreadPool = nullptr;
    }
};

void expectSameFitSettings(const FitSettings& a, const FitSettings& b) {
    EXPECT_EQ(a.whichFitter, b.whichFitter);
    EXPECT_EQ(a.levmarBox, b.levmarBox);
    EXPECT_EQ(a.levmarLn, b.levmarLn);
    EXPECT_EQ(a.levmarCycle, b.levmarCycle);
    EXPECT_EQ(a.levmarLinear, b.levmarLinear);
    EXPECT_EQ(a.levmarMaxIter, b.levmarMaxIter);
    EXPECT_EQ(a.levmarInitialMu, b.levmarInitialMu);
    EXPECT_EQ(a.levmarTol1, b.levmarTol1);
    EXPECT_EQ(a.levmarTol2, b.levmarTol2);
    EXPECT_EQ(a.levmarTol3, b.levmarTol3);
    EXPECT_EQ(a.finiteDiffScale, b.finiteDiffScale);
    EXPECT_EQ(a.smallRateScaling, b.smallRateScaling);
    EXPECT_EQ(a.minParamDelta, b.minParamDelta);
    EXPECT_EQ(a.refitCount, b.refitCount);
    EXPECT_EQ(a.useSLERP, b.useSLERP);
    EXPECT_EQ(a.sampleFudge, b.sampleFudge);
    EXPECT_EQ(a.polynomialDegree, b.polynomialDegree);
    EXPECT_EQ(a.verbose, b.verbose);
    EXPECT_EQ(a.concentrationBoundaryPercent, b.concentrationBoundaryPercent);
}

}  // namespace

// A record made without a request fits as the program does with untouched settings.
TEST(SettingsSnapshot, DefaultsAreTheInitialValuesOfTheSettings) {
    SettingsGuard guard;
    expectSameFitSettings(FitSettings(), fitSettingsFromTuning());
    DuvAvoviSettings d, now = duvAvoviSettingsFromTuning();
    EXPECT_EQ(d.searchMultiple, now.searchMultiple);
    EXPECT_EQ(d.searchMultMin, now.searchMultMin);
    EXPECT_EQ(d.searchMultMax, now.searchMultMax);
    EXPECT_EQ(d.maxParameterValue, now.maxParameterValue);
    EXPECT_EQ(d.paramsInRange, now.paramsInRange);
    EXPECT_EQ(d.refineFits, now.refineFits);
    EXPECT_EQ(d.sampleInterior, now.sampleInterior);
    EXPECT_EQ(d.gridSteps, now.gridSteps);
    EXPECT_EQ(d.normPlotTolerance, now.normPlotTolerance);
    EXPECT_EQ(d.pool, now.pool);
    EXPECT_EQ(d.calcLBoundDetail, now.calcLBoundDetail);
    EXPECT_EQ(d.unionBounds, now.unionBounds);
    EXPECT_EQ(d.userRanges, now.userRanges);
    EXPECT_TRUE(now.ranges.empty());
}

TEST(SettingsSnapshot, TakesWhatTheUserSetAtTheRequest) {
    SettingsGuard guard;
    zVarsSetFromDouble("Kin_fitLevmarMaxIter", 42);
    zVarsSetFromDouble("Kin_fitFiniteDiffScale", 0.2);
    zVarsSetFromDouble("Kin_fitUseSLERP", 0);
    zVarsSetFromDouble("Kin_duvavoviRefineFits", 1);
    zVarsSetFromDouble("Kin_threadPool", 0);
    Kin_fitLevmarBox = 1;
    Kin_fitPolynomialDegree = 5;
    Kin_duvavoviGridSteps = 6;
    refitRound = 2;
    projectOptions.putD("fitConcentrationBoundaryPercent", 12.5);
    gDuvAvoviData.settings.putI("enabled", 1);
    gDuvAvoviData.settings.putD("k+1-MIN", 0.25);
    gDuvAvoviData.settings.putD("k+1-MAX", 4.0);

    FitSettings f = fitSettingsFromTuning();
    EXPECT_EQ(f.levmarMaxIter, 42);
    EXPECT_FLOAT_EQ(f.finiteDiffScale, 0.2f);
    EXPECT_EQ(f.useSLERP, 0);
    EXPECT_EQ(f.levmarBox, 1);
    EXPECT_EQ(f.polynomialDegree, 5);
    EXPECT_EQ(f.refitCount, 2);
    EXPECT_EQ(f.concentrationBoundaryPercent, 12.5);
    DuvAvoviSettings d = duvAvoviSettingsFromTuning();
    EXPECT_EQ(d.refineFits, 1);
    EXPECT_EQ(d.pool, 0);
    EXPECT_EQ(d.gridSteps, 6);
    EXPECT_EQ(d.userRanges, 1);
    EXPECT_EQ(d.ranges.size(), 2u);
    EXPECT_EQ(d.ranges["k+1-MIN"], 0.25);
    EXPECT_EQ(d.ranges["k+1-MAX"], 4.0);
    EXPECT_EQ(d.fit.levmarMaxIter, 42);
}

// Copies of a record (DuvAvovi's attempts, the analytic series members) run as it does;
// emptying a record keeps what it runs with.
TEST(SettingsSnapshot, RecordCopiesCarryTheSettings) {
    FitData a;
    a.settings.levmarMaxIter = 7;
    a.settings.useSLERP = 0;
    FitData b(a);
    EXPECT_EQ(b.settings.levmarMaxIter, 7);
    FitData c;
    c.copy(a, nullptr, nullptr, false);
    EXPECT_EQ(c.settings.useSLERP, 0);
    a.clear();
    EXPECT_EQ(a.settings.levmarMaxIter, 7);
}

// The experiments of a fit keep the data reading of the fit's own settings.
TEST(SettingsSnapshot, SetUpMarksTheExperimentsWithTheRecordsReading) {
    for (int slerp : {0, 1}) {
        ABFit f({1.0, 2.0}, 1.0, 0.5);
        f.fd.settings.useSLERP = slerp;
        ASSERT_GT(setupExpFitDataContexts(f.fd, 9999), 0);
        for (int e = 0; e < f.fit.experiments.count; e++)
            EXPECT_EQ(f.fit.experiments.vec[e]->viewInfo.getI("Kin_fitUseSLERP", -1), slerp) << e;
    }
}

namespace {

// The settings a fit engine reads, changed by name as "SetVar" changes them, and by hand.
void changeFitSettings(int round) {
    int odd = round & 1;
    zVarsSetFromDouble("Kin_fitLevmarMaxIter", 1000);
    zVarsSetFromDouble("Kin_fitFiniteDiffScale", odd ? 0.05 : 0.1);
    zVarsSetFromDouble("Kin_fitMinParamDelta", odd ? 1e-6 : 1e-4);
    zVarsSetFromDouble("Kin_fitSmallRateScaling", odd);
    zVarsSetFromDouble("Kin_fitUseSLERP", odd);
    zVarsSetFromDouble("Kin_fitSampleFudge", odd ? 2 : 1);
    zVarsSetFromDouble("Kin_fitVerbose", 0);
    Kin_fitLevmarTol1 = odd ? 1e-9 : 1e-8;
    Kin_fitWhichFitter = 1;
    refitRound = odd;
}

}  // namespace

// The fit runs with the iteration limit of its request, though the user raised it at once;
// under ThreadSanitizer no change races with the fit's reads.
TEST(TuningThreads, SetVarDuringAFitReachesOnlyTheNextFit) {
    SettingsGuard guard;
    Pool pool(2);
    drainTypes();
    // Far from the data's rates: levmar needs more than five iterations.
    ABFit f({1.0, 2.0}, 4.0, 3.0);
    ASSERT_GT(f.setupResult, 0);
    f.fd.contextsSetUp = 0;
    zVarsSetFromDouble("Kin_fitLevmarMaxIter", 5);
    TP_REQUEST_fit(&f.fd, nullptr);
    int round = 0;
    std::vector<std::string> seen;
    EXPECT_TRUE(waitFor([&] {
        changeFitSettings(round++);
        for (const std::string& t : drainTypes()) seen.push_back(t);
        return std::count(seen.begin(), seen.end(), "Kin_DataFitComplete") == 1;
    }));
    EXPECT_TRUE(waitFor([] { return !tpFitJobLive(); }));
    EXPECT_GT(round, 1);
    EXPECT_STREQ(f.fd.properties.getS("fitStopReason", ""), "max iterations");
    const char* status = f.fd.properties.getS("fitStopStatus", "");
    int iterations = -1;
    ASSERT_EQ(sscanf(status, "iter:%d", &iterations), 1) << status;
    EXPECT_EQ(iterations, 5);
}

namespace {

// The settings a DuvAvovi run and its jobs read, changed while it runs.
void changeDuvAvoviSettings(int round) {
    int odd = round & 1;
    zVarsSetFromDouble("Kin_duvavoviRefineFits", odd);
    zVarsSetFromDouble("Kin_duvavoviMaxParameterValue", odd ? 1e12 : 1e15);
    zVarsSetFromDouble("Kin_duvavoviParamsInRange", odd);
    zVarsSetFromDouble("Kin_duvavoviUnionBounds", odd);
    zVarsSetFromDouble("Kin_threadPool", odd);
    zVarsSetFromDouble("Kin_fitFiniteDiffScale", odd ? 0.05 : 0.1);
    Kin_duvavoviGridSteps = 10;
    Kin_duvavoviSampleInterior = 1;
    Kin_duvavoviSearchMultiple = odd ? 1.5f : 1.25f;
    gDuvAvoviData.settings.putI("enabled", 0);
    gDuvAvoviData.settings.putD("k+1-MIN", odd ? 0.1 : 0.2);
}

// Waits for the end of a pooled DuvAvovi run, changing the settings meanwhile when asked.
void waitForDuvAvovi(std::vector<std::string>& seen, bool change) {
    int round = 0;
    EXPECT_TRUE(waitFor([&] {
        if (change) changeDuvAvoviSettings(round++);
        for (const std::string& t : drainTypes()) seen.push_back(t);
        return std::find(seen.begin(), seen.end(), "Kin_duvavoviComplete") != seen.end();
    }));
    EXPECT_TRUE(waitFor([] { return !gComputingDuvAvovi.load() && !tpFitJobLive(); }));
}

}  // namespace

// The search keeps the grid size, pool use and limits of its request; under
// ThreadSanitizer no change races with the run or its boundary and grid jobs.
TEST(TuningThreads, SetVarDuringADuvAvoviRunReachesOnlyTheNextRun) {
    SettingsGuard guard;
    Pool pool(4);
    drainTypes();
    ABFit ab({1.0, 2.0}, 1.0, 0.5);
    ASSERT_GT(ab.setupResult, 0);
    Kin_duvavoviGridSteps = 4;
    Kin_duvavoviSampleInterior = 0;
    ab.fd.properties.putI("gridsample", 1);
    TP_REQUEST_duvAvovi(&ab.fd);
    std::vector<std::string> seen;
    waitForDuvAvovi(seen, true);
    EXPECT_EQ(std::count(seen.begin(), seen.end(), "Kin_duvavoviBoundaryComplete"), 2);
    EXPECT_EQ(std::count(seen.begin(), seen.end(), "Kin_duvavoviGridComplete"), 1);
    GridSet* g = gDuvAvoviData.gridFitSet("k+1", "k-1");
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->properties.getI("gridsteps"), 4);
    EXPECT_TRUE(g->isComplete(20 * gDuvAvoviData.bestFit.chi2, 0));
}

// Two boundary jobs sample the user's ranges at once, each from the run's own copy of the
// store's settings, while the main thread edits the store's table.
TEST(DuvAvoviThreads, TwoBoundaryJobsSampleTheRequestedRanges) {
    SettingsGuard guard;
    Pool pool(4);
    drainTypes();
    ABFit ab({1.0, 2.0}, 1.0, 0.5);
    ASSERT_GT(ab.setupResult, 0);
    Kin_duvavoviSampleInterior = 0;
    ZHashTable& table = gDuvAvoviData.settings;
    table.putI("enabled", 1);
    table.putD("k+1-MIN", 0.5);
    table.putD("k+1-MAX", 2.0);
    table.putD("k-1-MIN", 0.25);
    table.putD("k-1-MAX", 1.0);
    ab.fd.properties.putI("gridsample", 0);
    TP_REQUEST_duvAvovi(&ab.fd);
    int round = 0;
    std::vector<std::string> seen;
    EXPECT_TRUE(waitFor([&] {
        // Edits of the table reach the next search only.
        table.putD("k+1-MIN", round++ & 1 ? 0.9 : 0.8);
        table.putI("enabled", 0);
        for (const std::string& t : drainTypes()) seen.push_back(t);
        return std::find(seen.begin(), seen.end(), "Kin_duvavoviComplete") != seen.end();
    }));
    EXPECT_TRUE(waitFor([] { return !gComputingDuvAvovi.load() && !tpFitJobLive(); }));
    EXPECT_EQ(std::count(seen.begin(), seen.end(), "Kin_duvavoviBoundaryComplete"), 2);
    struct Want {
        const char* name;
        double lo, hi;
    };
    for (Want w : {Want{"k+1", 0.5, 2.0}, Want{"k-1", 0.25, 1.0}}) {
        FitSet* s = gDuvAvoviData.boundaryFitSet(w.name);
        ASSERT_NE(s, nullptr) << w.name;
        s->sortByValue(w.name);
        EXPECT_DOUBLE_EQ(s->getMinValue(), w.lo) << w.name;
        EXPECT_DOUBLE_EQ(s->getMaxValue(), w.hi) << w.name;
    }
}
