// The global fit from its request messages, run on the calling thread (no worker pool) and
// on a pool: "A = B" recovered from synthetic data, the abort texts, the warnings that re-send
// the request, the two passes of series scale factors, the option coupling, the last model
// fit as a copy of its own, and the revert stack behind accept and revert.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "cpui_datafit.h"
#include "cpui_sections.h"
#include "kin_jobs.h"
#include "kin_exp_series.h"
#include "kin_loadsave.h"
#include "kin_system.h"
#include "kin_thread2.h"
#include "kin_tuning.h"
#include "../kin/model_fit_fixture.h"
#include "thread_test_util.h"
#include "zmsg.h"

using namespace modelfit;

namespace {

// The message types whose handlers these tests run; everything else is only recorded.
const std::set<std::string> kRun = {
    "Kin_PerformModelFit", "Kin_StopFitting",   "Kin_FitAbortedByProgram", "Kin_DataFitComplete",
    "Kin_UpdateFitResults", "Kin_CopyFitToModel", "Kin_RefineFit",          "Kin_RevertParams",
    "Kin_DiscardFit",       "Kin_FitLevmarOption", "Kin_UpdateEQPathsForSystem",
    "Kin_UpdateThermodynamicCyclesForSystem", "Kin_UpdateThermodynamicEqProduct", "Kin_UpdatePathsEqProduct",
    "Kin_HoldOutputFactorFixedChanged", "Kin_EqProductConstraintEdit", "Kin_FitStopCheck"};

// Every message handled or seen, as "type key=value ..." texts in order.
struct Pump {
    // Owned here: messages stay alive until clear() or the destructor deletes them. ofType() and
    // boxes() hand out the same pointers, so nothing they return may be used after clear().
    std::vector<ZHashTable*> seen;
    ~Pump() { clear(); }
    void clear() {
        for (ZHashTable* m : seen) delete m;
        seen.clear();
    }
    // Runs queued messages until the queue stays empty.
    void run(int passes = 40) {
        // Each pass takes all that is queued at its start, and what the handlers queue waits for
        // the next pass. A test can therefore stop between steps: run(1) handles a request and
        // leaves its answers in the queue. The limit of 40 ends a chain of messages that keep
        // queuing each other.
        for (int i = 0; i < passes; i++) {
            std::vector<ZHashTable*> batch;
            while (ZHashTable* m = zMsgDequeue()) batch.push_back(m);
            if (batch.empty()) return;
            for (ZHashTable* m : batch) {
                // Types outside kRun are kept without being dispatched, and seen takes over the
                // pointer. Such messages show what a handler asked for, such as a dialog or a
                // widget change, while no widget has to exist.
                if (!kRun.count(m->getS("type", ""))) {
                    seen.push_back(m);
                    continue;
                }
                // Dispatching frees the message.
                ZHashTable* kept = new ZHashTable(64);
                kept->copyFrom(*m);
                seen.push_back(kept);
                zMsgDispatchNow(m);
            }
        }
    }
    // The text goes through "%s" so that a percent sign in it is not read as a format. When the
    // fit runs on the calling thread, its result and all that follows from it are in seen on
    // return; on a pool the caller has to wait and run again.
    void send(const char* text) {
        zMsgQueue("%s", text);
        run();
    }
    // The order is that of handling, so the last entry is the latest message. The list covers
    // everything since the last clear(), including earlier send() calls.
    std::vector<ZHashTable*> ofType(const char* type) const {
        std::vector<ZHashTable*> out;
        for (ZHashTable* m : seen)
            if (!strcmp(m->getS("type", ""), type)) out.push_back(m);
        return out;
    }
    // Message boxes shown, by title.
    std::vector<ZHashTable*> boxes(const char* title) const {
        std::vector<ZHashTable*> out;
        for (ZHashTable* m : ofType("zuiDialogOpen"))
            if (!strcmp(m->getS("title", ""), title)) out.push_back(m);
        return out;
    }
};

// A = B observed through A, k+1 3 and k-1 1 behind data with constant sigma (seeded noise),
// one experiment per starting A, the fit starting from the rates given.
void buildABProject(const std::vector<double>& a0s, double k1, double k2, double sigma, bool withSigma = true) {
    modelClear(1);
    lastModelFit.clear();
    globalFit.forceNormalizeType = 0;
    // A failing ASSERT leaves only this function, not the test that called it; the failure is
    // still recorded against that test.
    ASSERT_EQ(kSystem.reactionsAddByFullText("A = B"), 1);
    // The fixed seed gives the same noise on each run, which is what lets a test ask for a result
    // within a single standard error.
    std::mt19937 rng(7);
    std::normal_distribution<double> noise(0.0, sigma);
    std::vector<double> times = grid(0.1, 4.0);
    // Each pass adds an experiment whose data start at a0s[i], so experiment i and a0s[i] belong
    // together; the loop over the initial conditions below relies on that.
    for (size_t i = 0; i < a0s.size(); i++) {
        KineticExperiment* e = kSystem.newExperiment();
        e->mixstepSetDuration(0, 4.0);
        // The list holds C strings from malloc, hence strdup; one of the tests below releases such
        // an entry with free() before putting in another.
        e->observableInstructions.add(strdup("A"));
        // The tolerance is far below the noise of 0.01, so the error of the integrator does not
        // show in the fitted rates.
        e->viewInfo.putD("integratorErrorTolerance", 1e-10);
        std::vector<double> y, s(times.size(), sigma);
        for (double t : times) y.push_back(exactA(a0s[i], 3.0, 1.0, t) + noise(rng));
        // Without withSigma the trace gets no sigma at all, which is what brings up the sigma
        // warning when there are several traces.
        setMeasured(e, 0, makeTrace(times, y, withSigma ? &s : nullptr));
    }
    renameExperiments(kSystem);
    // The parameter entries have to exist before the rates and initial conditions can be written
    // into them, so this comes after the reactions, the experiments and their observables.
    kSystem.allocParameterInfo(nullptr);
    kSystem.paramSetReactionRate(0, k1);
    kSystem.paramSetReactionRate(1, k2);
    int a = kSystem.reagentFindByName("A");
    // A starts at the value its data were made with and any other reagent at 0. With fitFlag 0
    // these values are held, which leaves the two rates as the parameters to fit. p.experiment
    // indexes a0s, so a0s needs an entry for each experiment.
    for (KPI& p : kSystem.paramInfo)
        if (p.type == KPI::PI_INIT_COND) {
            p.value = p.reagent == a ? a0s[(size_t)p.experiment] : 0.0;
            p.fitFlag = 0;
        }
    kSystem.compile();
    modelValid = 1;
    experimentSelected = 0;
}

// Leaves the globals as the next test expects them.
struct DatafitGuard : CancelGuard {
    // Taken when the guard is built, so a test may set Kin_threadPool to 0 or 1 afterwards and the
    // earlier value still comes back.
    int threadPool = Kin_threadPool;
    ~DatafitGuard() {
        while (ZHashTable* m = zMsgDequeue()) delete m;
        Kin_threadPool = threadPool;
        Kin_fitLevmarBox = Kin_fitLevmarLn = Kin_fitLevmarCycle = Kin_fitLevmarLinear = 0;
        gComputingDuvAvovi = false;
        // The argument 1 drops the last model fit along with the global one; with 0 the last fit
        // would carry over into the next test.
        resetDatafit(1);
        modelClear(1);
        kSystem.viewInfo.clear();
    }
};

// The plug-in's worker pool for one test.
struct Pool {
    explicit Pool(int n) {
        // Set before the workers exist, because from then on messages may be queued from several
        // threads at once.
        zMsgMutex = msgQueueMutexFunc;
        g_pThreadPool = new ThreadPool();
        g_pThreadPool->alloc(n);
    }
    ~Pool() {
        delete g_pThreadPool;
        // Tests without a Pool expect no pool, so the pointer must not outlive the object.
        g_pThreadPool = nullptr;
    }
};

// The name has to be a parameter of the fit, since the result of the lookup is used without a
// check.
double rate(FitData& fd, const char* name) { return fd.paramByName(name)->bestFitVal; }
double error(FitData& fd, const char* name) { return fd.paramByName(name)->covarStdError; }

}  // namespace

// The data come from k+1 = 3 and k-1 = 1 while the fit starts from 1 and 1, so k+1 has to move to
// three times its start. The second half checks that the stored copy shares no system with the
// running fit.
TEST(Datafit, RequestFitsAllExperimentsAndKeepsAnOwnCopy) {
    DatafitGuard guard;
    buildABProject({1.0}, 1.0, 1.0, 0.01);
    Pump pump;
    pump.send("type=Kin_PerformModelFit domain=2");
    auto done = pump.ofType("Kin_DataFitComplete");
    ASSERT_EQ(done.size(), 1u);
    // The defaults of -1 make a missing key fail the check, where a default equal to the wanted
    // value would hide it.
    EXPECT_EQ(done[0]->getI("valid", -1), 1);
    EXPECT_EQ(done[0]->getI("aborted", -1), 0);
    EXPECT_EQ(done[0]->getI("analytic", -1), 0);
    EXPECT_EQ(gLastFitDomain, 2);
    // Checked first because these errors serve as the tolerances below.
    for (const char* k : {"k+1", "k-1"}) EXPECT_GT(error(globalFit, k), 0) << k;
    // Within one reported standard error of the rates behind the data (the noise is seeded).
    EXPECT_NEAR(rate(globalFit, "k+1"), 3.0, error(globalFit, "k+1"));
    EXPECT_NEAR(rate(globalFit, "k-1"), 1.0, error(globalFit, "k-1"));
    EXPECT_GT(globalFit.properties.getU("utc", 0), 0u);

    // The last model fit: systems of its own, the same result, no measured data.
    ASSERT_EQ(lastModelFit.fitFuncType, FT_MODEL);
    ASSERT_NE(lastModelFit.fitSystem, nullptr);
    // Different pointers matter because each new set-up rebuilds fitSystem; a copy that pointed at
    // it would change with the next request.
    EXPECT_NE(lastModelFit.fitSystem, globalFit.fitSystem);
    EXPECT_NE(lastModelFit.jacSystem, globalFit.jacSystem);
    EXPECT_NE(lastModelFit.fitSystem, (KineticSystem*)&fitSystem);
    EXPECT_TRUE(lastModelFit.ownsSystems);
    ASSERT_EQ(lastModelFit.fitSystem->experiments.count, 1);
    for (KineticSystem* s : {lastModelFit.fitSystem, lastModelFit.jacSystem})
        for (int i = 0; i < s->experiments.count; i++) EXPECT_FALSE(s->experiments.vec[i]->measuredHasAnyData());
    double k1 = rate(lastModelFit, "k+1");
    // Compared exactly: the value is copied from the finished fit, not computed again.
    EXPECT_EQ(k1, rate(globalFit, "k+1"));
    // A new set-up rebuilds fitSystem; the copy stays whole.
    v2::ZTLVec<normalizeType> types;
    // Both ways of losing the old contents are tried in turn, a set-up for a new fit and then an
    // outright clear, before the copy is read again.
    setupFitDataForModelFit(globalFit, fitSystem, 2, types);
    fitSystem.clear();
    EXPECT_EQ(rate(lastModelFit, "k+1"), k1);
    EXPECT_EQ(lastModelFit.fitSystem->experiments.count, 1);
}

// Two experiments made separately form two series, so domain 1 with the second one selected must
// give a fit system of one experiment.
TEST(Datafit, SeriesDomainFitsTheSelectedSeriesOnly) {
    DatafitGuard guard;
    buildABProject({1.0, 2.0}, 1.0, 1.0, 0.01);
    experimentSelected = 1;
    // Excluding an experiment from global fits does not keep it out of its own series' fit.
    kSystem.experiments.vec[1]->viewInfo.putI("excludeFromGlobalFits", 1);
    Pump pump;
    pump.send("type=Kin_PerformModelFit domain=1");
    ASSERT_EQ(pump.ofType("Kin_DataFitComplete").size(), 1u);
    EXPECT_EQ(gLastFitDomain, 1);
    ASSERT_EQ(fitSystem.experiments.count, 1);
    // Compared by id because positions differ: the experiment at index 1 in kSystem is at index 0
    // in fitSystem.
    EXPECT_EQ(fitSystem.experiments.vec[0]->id, kSystem.experiments.vec[1]->id);
    EXPECT_EQ(globalFit.properties.getI("nExp", 0), 1);
    EXPECT_EQ(globalFit.properties.getI("eid0", -1), kSystem.experiments.vec[1]->id);
    // Domain 2 leaves the excluded experiment out.
    pump.send("type=Kin_PerformModelFit domain=2");
    ASSERT_EQ(fitSystem.experiments.count, 1);
    EXPECT_EQ(fitSystem.experiments.vec[0]->id, kSystem.experiments.vec[0]->id);
}

// A request without a reason and one with an unknown reason, here 9, get the same general text;
// reasons 1 and 2 have texts of their own.
TEST(Datafit, AbortTextsByReason) {
    DatafitGuard guard;
    struct Case {
        const char* msg;
        const char* text;
    } cases[] = {
        {"type=Kin_FitAbortedByProgram", "The fit could not be computed. Please ensure observables + data are setup correctly."},
        {"type=Kin_FitAbortedByProgram reason=1",
         "No parameters are enabled for fitting. Please ensure the observables do not have null columns."},
        {"type=Kin_FitAbortedByProgram reason=2", "There are more parameters to fit than there are data points."},
        {"type=Kin_FitAbortedByProgram reason=9", "The fit could not be computed. Please ensure observables + data are setup correctly."},
    };
    for (const Case& c : cases) {
        Pump pump;
        // Set to 1 before each case so that the 0 checked at the end must come from the abort
        // handler.
        Kin_PlotBestModelFit = 1;
        pump.send(c.msg);
        auto box = pump.boxes("Fit Aborted");
        ASSERT_EQ(box.size(), 1u) << c.msg;
        // Searched for inside the message rather than compared, so other text around it does not
        // matter.
        EXPECT_NE(std::string(box[0]->getS("initMsg", "")).find(c.text), std::string::npos) << c.msg;
        EXPECT_EQ(Kin_PlotBestModelFit, 0);
    }
    // The guard does not cover this flag, so the test puts it back itself.
    Kin_PlotBestModelFit = 1;
}

TEST(Datafit, FittingNothingAbortsWithReasonOne) {
    DatafitGuard guard;
    buildABProject({1.0}, 1.0, 1.0, 0.01);
    // Moving the rates to group 1 takes them out of the fit, and buildABProject already holds the
    // initial conditions, so no parameter is left. Other parameters keep the group they had.
    for (KPI& p : kSystem.paramInfo) p.group = p.type == KPI::PI_REACTION_RATE ? 1 : p.group;
    Pump pump;
    pump.send("type=Kin_PerformModelFit domain=2");
    EXPECT_TRUE(pump.ofType("Kin_DataFitComplete").empty());
    ASSERT_EQ(pump.ofType("Kin_FitAbortedByProgram").size(), 1u);
    EXPECT_EQ(pump.boxes("Fit Aborted").size(), 1u);
}

// A warning stops the request and puts the same request into its OK message with one more flag.
// Sending that message goes past the warning already answered, and the fit then runs.
TEST(Datafit, WarningsReSendTheRequestOncePerChain) {
    DatafitGuard guard;
    // Two traces without sigma: the sigma warning, then the fit once it is overridden.
    buildABProject({1.0, 2.0}, 1.0, 1.0, 0.01, false);
    Pump pump;
    pump.send("type=Kin_PerformModelFit domain=2");
    auto sigma = pump.boxes("Sigma Unavailable");
    ASSERT_EQ(sigma.size(), 1u);
    // The text spells out refit=0 although the request did not give it, and adds
    // warnedAboutNormalization=1, the flag that keeps this box from coming up a second time.
    EXPECT_STREQ(sigma[0]->getS("okMsg", ""), "type=Kin_PerformModelFit domain=2 refit=0 warnedAboutNormalization=1");
    EXPECT_STREQ(sigma[0]->getS("dlgOKText", ""), "Fit Anyway");
    EXPECT_STREQ(sigma[0]->getS("dlgCancelText", ""), "Estimate...");
    EXPECT_TRUE(pump.ofType("Kin_DataFitComplete").empty());
    pump.clear();
    // This stands for a click on OK. The text is written out because clear() has just freed the
    // messages that sigma points to; only the size of the vector may still be asked.
    pump.send(std::string(sigma.empty() ? "" : "type=Kin_PerformModelFit domain=2 refit=0 warnedAboutNormalization=1").c_str());
    EXPECT_TRUE(pump.boxes("Sigma Unavailable").empty());
    EXPECT_EQ(pump.ofType("Kin_DataFitComplete").size(), 1u);

    // Every experiment excluded: nothing to fit, and nothing starts.
    pump.clear();
    // The request below carries the normalization flag already, so the one box left to expect is
    // the one about having nothing to fit.
    for (int i = 0; i < kSystem.experiments.count; i++) kSystem.experiments.vec[i]->viewInfo.putI("excludeFromGlobalFits", 1);
    pump.send("type=Kin_PerformModelFit domain=2 warnedAboutNormalization=1");
    EXPECT_EQ(pump.boxes("Nothing to Fit").size(), 1u);
    EXPECT_TRUE(pump.ofType("Kin_DataFitComplete").empty());
    EXPECT_TRUE(pump.ofType("ZUIShow").empty()) << "the panel stays as it was";
}

// While gComputingDuvAvovi is set, a request has to be turned down before any set-up, since the
// set-up itself would replace the systems in use.
TEST(Datafit, RequestDuringDuvAvoviIsRefusedWithoutTouchingTheFit) {
    DatafitGuard guard;
    buildABProject({1.0}, 1.0, 1.0, 0.01);
    Pump pump;
    pump.send("type=Kin_PerformModelFit domain=2");
    ASSERT_EQ(fitSystem.experiments.count, 1);
    KineticSystem* jac = globalFit.jacSystem;
    // With a second experiment in the model, a rebuild of fitSystem would show as a count of 2 in
    // place of 1.
    kSystem.newExperiment()->observableInstructions.add(strdup("A"));
    gComputingDuvAvovi = true;
    pump.clear();
    pump.send("type=Kin_PerformModelFit domain=2");
    EXPECT_EQ(pump.boxes("Fit Not Started").size(), 1u);
    EXPECT_EQ(fitSystem.experiments.count, 1) << "fitSystem was not rebuilt";
    EXPECT_EQ(globalFit.jacSystem, jac);
    EXPECT_TRUE(pump.ofType("Kin_DataFitComplete").empty());
    gComputingDuvAvovi = false;
}

// All three reactions lie on the loop from A over B and C back to A, so a rate of 0 in one of them
// is a zero within a cycle.
TEST(Datafit, ZeroRateInACycleWarnsOnlyWithCycleConstraints) {
    DatafitGuard guard;
    modelClear(1);
    ASSERT_EQ(kSystem.reactionsAddByFullText("A = B\nB = C\nC = A"), 1);
    KineticExperiment* e = kSystem.newExperiment();
    e->mixstepSetDuration(0, 2.0);
    e->observableInstructions.add(strdup("A"));
    setMeasured(e, 0, makeTrace(grid(0.5, 2.0), {1, 0.8, 0.7, 0.6, 0.55}));
    kSystem.allocParameterInfo(nullptr);
    kSystem.paramSetReactionRate(3, 0.0);
    kSystem.compile();
    modelValid = 1;
    Pump pump;
    pump.send("type=Kin_UpdateThermodynamicCyclesForSystem");
    // The warning needs a known cycle to look at, so the test stops here when none was found.
    ASSERT_GT(kSystemCycles.paths.count, 0);
    Kin_threadPool = 0;
    // Set directly rather than by message, so the box option that a cycle constraint needs is
    // switched on by hand as well.
    Kin_fitLevmarCycle = 1;
    Kin_fitLevmarBox = 1;
    pump.clear();
    pump.send("type=Kin_PerformModelFit domain=2 warnedAboutNormalization=1");
    auto box = pump.boxes("Rate-constant of 0 in Path");
    ASSERT_EQ(box.size(), 1u);
    // The flags add up along the chain: the normalization flag of the request is kept and the one
    // for zero rates is added, so going on does not bring back the first warning.
    EXPECT_STREQ(box[0]->getS("okMsg", ""),
                 "type=Kin_PerformModelFit domain=2 refit=0 warnedAboutNormalization=1 warnedAboutZeroRates=1");
    EXPECT_STREQ(box[0]->getS("dlgOKText", ""), "Continue");
    // Without cycle or path constraints zero rates are not looked at.
    Kin_fitLevmarCycle = 0;
    pump.clear();
    pump.send("type=Kin_PerformModelFit domain=2 warnedAboutNormalization=1");
    EXPECT_TRUE(pump.boxes("Rate-constant of 0 in Path").empty());
}

// Pass one fits the rates with both factors held, then the better fitted member stays the
// reference and pass two frees the factor of the other. The first member's data are multiplied by
// 1.3 and the second's by 1.0, so scale_1a should end at 1.3 with scale_1b held.
TEST(Datafit, ScaleFactorsRunTwoPassesKeepingTheBestMemberFixed) {
    DatafitGuard guard;
    std::vector<double> a0 = {1.0, 2.0}, gain = {1.3, 1.0};
    // The wrapper ends the test when an ASSERT inside the helper fails, since that ASSERT alone
    // would leave only the helper.
    ASSERT_NO_FATAL_FAILURE(buildScaledSeries(a0));
    std::vector<double> times = grid(0.2, 4.0);
    for (int i = 0; i < 2; i++) {
        std::vector<double> y, s(times.size(), 0.01);
        // No noise is added here, which is why the results can be checked to 1e-3 although sigma
        // is given as 0.01.
        for (double t : times) y.push_back(gain[(size_t)i] * exactA(a0[(size_t)i], 3.0, 1.0, t));
        setMeasured(kSystem.experiments.vec[i], 0, makeTrace(times, y, &s));
    }
    kSystem.paramSetReactionRate(0, 1.0);
    kSystem.paramSetReactionRate(1, 1.0);
    kSystem.compile();
    modelValid = 1;
    ASSERT_NE(kSystem.paramGetByName("scale_1a"), nullptr);
    ASSERT_NE(kSystem.paramGetByName("scale_1b"), nullptr);

    Pump pump;
    zMsgQueue("type=Kin_PerformModelFit domain=2");
    // The first pass runs the request and the second its completion. What the completion queues
    // stays in the queue, where it can be looked at before the second fit starts.
    pump.run(2);
    auto first = pump.ofType("Kin_DataFitComplete");
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0]->getI("fitScaleFactors", 0), 1);
    // The held factors belong to globalFit only until the second pass sets it up again, so they
    // have to be read at this point.
    EXPECT_EQ(globalFit.paramByName("scale_1a")->constraint, CT_FIXED);
    EXPECT_EQ(globalFit.paramByName("scale_1b")->constraint, CT_FIXED);
    // Its completion asks for exactly one second pass, and touches no widget.
    std::vector<ZHashTable*> after;
    while (ZHashTable* m = zMsgDequeue()) after.push_back(m);
    int requests = 0, widgets = 0;
    for (ZHashTable* m : after) {
        if (!strcmp(m->getS("type", ""), "Kin_PerformModelFit")) {
            requests++;
            EXPECT_EQ(m->getI("domain", 0), 2);
            EXPECT_EQ(m->getI("fitScaleFactors", 0), 1);
        }
        // Widget commands such as ZUISet and ZUIShow share the prefix ZUI, so counting the prefix
        // catches them all. A count of 0 means the panel does not flicker between the passes.
        widgets += !strncmp(m->getS("type", ""), "ZUI", 3);
    }
    EXPECT_EQ(requests, 1);
    EXPECT_EQ(widgets, 0);
    // The messages go back in their old order and the queue owns them again, so the second pass
    // runs as if nobody had looked.
    for (ZHashTable* m : after) zMsgQueue(m);
    // The reference is the member the first pass fits better: the second, whose data need no
    // factor (ties would go to the first). The second pass then finds the first one's factor.
    pump.run();
    auto all = pump.ofType("Kin_DataFitComplete");
    ASSERT_EQ(all.size(), 2u);
    // Only the completion of the first pass carries fitScaleFactors=1. The 0 here is what ends the
    // chain; otherwise each completion would ask for one more fit.
    EXPECT_EQ(all[1]->getI("fitScaleFactors", 0), 0);
    EXPECT_EQ(all[1]->getI("normalizeByScaleFactorsQuery", 0), 1);
    EXPECT_EQ(globalFit.paramByName("scale_1b")->constraint, CT_FIXED);
    EXPECT_EQ(globalFit.paramByName("scale_1a")->constraint, CT_NONNEGATIVE);
    // The model's own flags have to agree with the constraints of the fit: the freed factor is
    // marked as fitted, the reference is not.
    EXPECT_EQ(kSystem.paramGetByName("scale_1a")->fitFlag, 1);
    EXPECT_EQ(kSystem.paramGetByName("scale_1b")->fitFlag, 0);
    EXPECT_NEAR(rate(globalFit, "scale_1a"), 1.3, 1e-3);
    EXPECT_NEAR(rate(globalFit, "k+1"), 3.0, 1e-3);
    EXPECT_EQ(lastModelFit.fitFuncType, FT_MODEL);
}

TEST(Datafit, AnotherFitterThanLevenbergMarquardtIsRefused) {
    DatafitGuard guard;
    buildABProject({1.0}, 1.0, 1.0, 0.01);
    Kin_fitWhichFitter = 0;
    Pump pump;
    pump.send("type=Kin_PerformModelFit domain=2");
    // Put back right after the request, as the guard does not restore this choice and later tests
    // need it to be 1.
    Kin_fitWhichFitter = 1;
    EXPECT_EQ(pump.boxes("Fit Not Started").size(), 1u);
    EXPECT_TRUE(pump.ofType("Kin_DataFitComplete").empty());
    // A run of 0 means that no fit job is registered, so the refusal left nothing behind that a
    // later request would take for a running fit.
    EXPECT_EQ(kinJobRun(KJ_FIT), 0);
}

TEST(Datafit, SecondPassWithoutAFirstIsIgnored) {
    DatafitGuard guard;
    buildABProject({1.0}, 1.0, 1.0, 0.01);
    // Drops whatever a first pass could have left, so the request below asks for a second pass
    // with nothing to build on.
    resetDatafit(1);
    Pump pump;
    pump.send("type=Kin_PerformModelFit domain=2 fitScaleFactors=1");
    EXPECT_TRUE(pump.ofType("Kin_DataFitComplete").empty());
    EXPECT_EQ(kinJobRun(KJ_FIT), 0);
}

// The rows show the rules: path brings box and ln with it; box going off takes the other three
// along; cycle going off takes ln too unless path still needs it, so 1,1,1,1 becomes 1,1,0,1 but
// 1,1,1,0 becomes 1,0,0,0. A which of 7 or -1 changes nothing.
TEST(Datafit, LevmarOptionCoupling) {
    DatafitGuard guard;
    struct Case {
        int box, ln, cycle, path;  // before
        const char* msg;
        int wantBox, wantLn, wantCycle, wantPath;
    } cases[] = {
        {0, 0, 0, 0, "which=3 val=1", 1, 1, 0, 1},
        {1, 1, 1, 1, "which=0 val=0", 0, 0, 0, 0},
        {1, 1, 1, 1, "which=2 val=0", 1, 1, 0, 1},
        {1, 1, 1, 0, "which=2 val=0", 1, 0, 0, 0},
        {0, 0, 0, 0, "which=1 val=1", 1, 0, 0, 0},
        {1, 1, 0, 1, "which=7 val=1", 1, 1, 0, 1},
        {1, 1, 0, 1, "which=-1 val=0", 1, 1, 0, 1},
    };
    for (const Case& c : cases) {
        // All four options are written directly, so each case starts from its own state and not
        // from the result of the case before.
        Kin_fitLevmarBox = c.box;
        Kin_fitLevmarLn = c.ln;
        Kin_fitLevmarCycle = c.cycle;
        Kin_fitLevmarLinear = c.path;
        Pump pump;
        pump.send((std::string("type=Kin_FitLevmarOption ") + c.msg).c_str());
        EXPECT_EQ(Kin_fitLevmarBox, c.wantBox) << c.msg;
        EXPECT_EQ(Kin_fitLevmarLn, c.wantLn) << c.msg;
        EXPECT_EQ(Kin_fitLevmarCycle, c.wantCycle) << c.msg;
        EXPECT_EQ(Kin_fitLevmarLinear, c.wantPath) << c.msg;
        // The checks follow the options.
        std::map<std::string, int> selected;
        // Messages come in order, so a widget set more than once ends with its last value.
        for (ZHashTable* m : pump.ofType("ZUISet")) selected[m->getS("toZUI", "")] = m->getI("val", -1);
        if (c.box != c.wantBox) {
            EXPECT_EQ(selected["levmarBox"], c.wantBox) << c.msg;
        }
        if (c.path != c.wantPath) {
            EXPECT_EQ(selected["levmarLinear"], c.wantPath) << c.msg;
        }
    }
}

// Revert has two ways to work. With an unsaved edit it puts back the top snapshot and keeps it;
// without one it drops the top and applies the snapshot below. The lowest snapshot is never
// dropped.
TEST(Datafit, AcceptRevertAndHandEditsWalkTheStack) {
    DatafitGuard guard;
    buildABProject({1.0}, 1.0, 1.0, 0.01);
    // As a project load leaves it: one snapshot of the loaded values.
    revertToParamsStack.clear();
    revertToParamsStackPush(0, 0);
    Pump pump;
    pump.send("type=Kin_PerformModelFit domain=2");
    ASSERT_EQ(pump.ofType("Kin_DataFitComplete").size(), 1u);
    EXPECT_TRUE(datafitFitPending());
    double fitted = rate(lastModelFit, "k+1");

    pump.clear();
    pump.send("type=Kin_CopyFitToModel");
    EXPECT_DOUBLE_EQ(kSystem.paramGetReactionRate(0), fitted);
    // The loaded values with k+1 = 1 lie at the bottom and the accepted fit on top of them.
    EXPECT_EQ(revertToParamsStack.count, 2);
    EXPECT_EQ(lastModelFit.properties.getI("fitCopiedToModel", 0), 1);
    EXPECT_FALSE(datafitFitPending());
    auto dirty = pump.ofType("Kin_ModelDirty");
    ASSERT_EQ(dirty.size(), 1u);
    EXPECT_EQ(dirty[0]->getI("exp", 0), -1);
    EXPECT_EQ(dirty[0]->getI("copyFit", 0), 1);

    pump.send("type=Kin_RevertParams");
    EXPECT_DOUBLE_EQ(kSystem.paramGetReactionRate(0), 1.0);
    EXPECT_EQ(revertToParamsStack.count, 1);
    // With one snapshot left there is nothing below to go to, so a second revert changes neither
    // the value nor the count.
    pump.send("type=Kin_RevertParams");
    EXPECT_DOUBLE_EQ(kSystem.paramGetReactionRate(0), 1.0);
    EXPECT_EQ(revertToParamsStack.count, 1);

    // Accept again, edit by hand, revert: the accepted values come back and stay on top.
    revertToParamsStackPush(0, 0);
    // The stack grows to three entries, with k+1 at 1, 1 and the fitted value. The edit to 42 is
    // not pushed, so the fitted value stays on top.
    kSystem.paramSetReactionRate(0, fitted);
    revertToParamsStackPush(0, 0);
    kSystem.paramSetReactionRate(0, 42.0);
    // The value was written without a message, so the flag that tells revert about an unsaved edit
    // is set by hand.
    gModelParamsDirty = 1;
    pump.send("type=Kin_RevertParams");
    EXPECT_DOUBLE_EQ(kSystem.paramGetReactionRate(0), fitted);
    EXPECT_EQ(revertToParamsStack.count, 3);
    // The first revert used up the edit, so this one drops the top: three entries become two and
    // k+1 is 1 again.
    pump.send("type=Kin_RevertParams");
    EXPECT_DOUBLE_EQ(kSystem.paramGetReactionRate(0), 1.0);
    EXPECT_EQ(revertToParamsStack.count, 2);
}

TEST(Datafit, OnlyANewModelFitMakesAnAcceptedFitPendingAgain) {
    DatafitGuard guard;
    buildABProject({1.0}, 1.0, 1.0, 0.01);
    Pump pump;
    pump.send("type=Kin_PerformModelFit domain=2");
    pump.send("type=Kin_CopyFitToModel");
    ASSERT_EQ(lastModelFit.properties.getI("fitCopiedToModel", 0), 1);
    // An analytic fit of an experiment's traces leaves globalFit with its function.
    globalFit.fitFuncType = 2;
    // The completion is sent by hand, with no fit behind it, to see what the handler does with its
    // keys. Neither an analytic completion nor the invalid one after it may clear the mark on the
    // accepted fit.
    pump.send("type=Kin_DataFitComplete valid=1 aborted=0 analytic=1");
    EXPECT_EQ(lastModelFit.properties.getI("fitCopiedToModel", 0), 1);
    pump.send("type=Kin_DataFitComplete valid=0 aborted=0 analytic=0");
    EXPECT_EQ(lastModelFit.properties.getI("fitCopiedToModel", 0), 1);
    pump.send("type=Kin_PerformModelFit domain=2");
    EXPECT_EQ(lastModelFit.properties.getI("fitCopiedToModel", 0), 0);
    EXPECT_TRUE(datafitFitPending());
}

TEST(Datafit, RefineWithoutADomainFitsEverything) {
    DatafitGuard guard;
    gLastFitDomain = 0;
    Pump pump;
    zMsgQueue("type=Kin_RefineFit");
    // A single pass handles the refine message and leaves the request it makes in the queue, so no
    // fit is started.
    pump.run(1);
    auto req = pump.ofType("Kin_RefineFit");
    ASSERT_EQ(req.size(), 1u);
    std::vector<ZHashTable*> queued;
    while (ZHashTable* m = zMsgDequeue()) queued.push_back(m);
    ASSERT_EQ(queued.size(), 1u);
    EXPECT_STREQ(queued[0]->getS("type", ""), "Kin_PerformModelFit");
    EXPECT_EQ(queued[0]->getI("domain", 0), 2);
    EXPECT_EQ(queued[0]->getI("refit", 0), 1);
    // Taken out of the queue and never dispatched, so the test has to free it.
    delete queued[0];
}

// The text is split at spaces, and a piece with a quote or a semicolon is dropped whole:
// "batchFit=1;" goes and "type=Kin_Shutdown" stays. Signs, points and exponents pass, as in
// d=-1.5e3.
TEST(Datafit, AppendedTextKeepsOnlyKeyValueTokens) {
    EXPECT_EQ(datafitAppendedKeys("batchFit=1 trial=3"), "batchFit=1 trial=3");
    EXPECT_EQ(datafitAppendedKeys("batchFit=1; type=Kin_Shutdown"), "type=Kin_Shutdown");
    EXPECT_EQ(datafitAppendedKeys("a=1 b='x' ;c=2 d=-1.5e3"), "a=1 d=-1.5e3");
    EXPECT_EQ(datafitAppendedKeys(""), "");

    DatafitGuard guard;
    buildABProject({1.0}, 1.0, 1.0, 0.01);
    Pump pump;
    // Of the two pieces, trial=3 reaches the completion message, while the piece with the
    // semicolon is dropped, so no message of a second type comes out of it.
    pump.send("type=Kin_PerformModelFit domain=2 msgAppend='trial=3 x;type=Kin_Shutdown'");
    auto done = pump.ofType("Kin_DataFitComplete");
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0]->getI("trial", 0), 3);
    EXPECT_TRUE(pump.ofType("Kin_Shutdown").empty());
}

TEST(Datafit, HoldChecksOfAnOlderTableAreIgnored) {
    DatafitGuard guard;
    buildABProject({1.0}, 1.0, 1.0, 0.01);
    free(kSystem.experiments.vec[0]->observableInstructions.vec[0]);
    // The observable now multiplies A by a constant c1, which gets its parameter entry only when
    // the table is allocated again below.
    kSystem.experiments.vec[0]->observableInstructions.vec[0] = strdup("c1*A");
    kSystem.allocParameterInfo(nullptr);
    kSystem.compile();
    KPI* c1 = kSystem.paramGetByName("c1");
    ASSERT_NE(c1, nullptr);
    // Starts as fitted so that holding it shows as a change from 1 to 0.
    c1->fitFlag = 1;
    Pump pump;
    pump.send("type=Kin_HoldOutputFactorFixedChanged fixed=1 index=0");
    EXPECT_EQ(kSystem.paramGetByName("c1")->fitFlag, 0);
    EXPECT_EQ(pump.ofType("Kin_ModelDirty").size(), 1u);
    pump.clear();
    // The model has one output factor, at index 0, and no path. Index 1, index -1 and path 5
    // therefore name rows that are not there; fixed=0 would show as fitFlag 1 if it were applied
    // to c1 after all.
    for (const char* stale : {"type=Kin_HoldOutputFactorFixedChanged fixed=0 index=1",
                              "type=Kin_HoldOutputFactorFixedChanged fixed=0 index=-1",
                              "type=Kin_EqProductConstraintEdit index=5 val=2"})
        pump.send(stale);
    EXPECT_EQ(kSystem.paramGetByName("c1")->fitFlag, 0);
    EXPECT_TRUE(pump.ofType("Kin_ModelDirty").empty());
}

// The parameter names of the second pass come from the model, so a fit without them must be
// skipped over. Both factors then keep the held state that fixSeriesScalingFactors gave them.
TEST(Datafit, SecondPassSkipsAScaleConstantTheFitNoLongerHas) {
    DatafitGuard guard;
    modelClear(1);
    ASSERT_EQ(kSystem.reactionsAddByFullText("A = B"), 1);
    KineticExperiment* master = kSystem.newExperiment();
    master->observableInstructions.add(strdup("A"));
    kSystem.addSeriesExperiment(0, kSystem.reagentFindByName("A"), 0, 0);
    renameExperiments(kSystem);
    ASSERT_EQ(setSeriesScaling(master, 1), 0);
    kSystem.allocParameterInfo(nullptr);
    fixSeriesScalingFactors(kSystem);
    FitData without;  // a fit whose parameters hold no scale constant
    unfixSeriesScalingFactorsBySSE(kSystem, without);
    EXPECT_EQ(kSystem.paramGetByName("scale_1a")->fitFlag, 0);
    EXPECT_EQ(kSystem.paramGetByName("scale_1b")->fitFlag, 0);
}

// A pool exists but the option is 0, so the fit has to be finished when send() returns and the
// test needs no waiting.
TEST(Datafit, PoolSwitchedOffRunsTheFitAtOnceAndLeavesTheRunningState) {
    DatafitGuard guard;
    Pool pool(1);
    Kin_threadPool = 0;
    buildABProject({1.0}, 1.0, 1.0, 0.01);
    Pump pump;
    pump.send("type=Kin_PerformModelFit domain=2");
    ASSERT_EQ(pump.ofType("Kin_DataFitComplete").size(), 1u);
    EXPECT_EQ(lastModelFit.fitFuncType, FT_MODEL);
    // The last word on the stop button hides it again.
    int stopHidden = -1;
    // The button may be shown and hidden several times during a fit; going through all messages in
    // order leaves the final state in stopHidden.
    for (ZHashTable* m : pump.ofType("ZUISet"))
        if (!strcmp(m->getS("toZUI", ""), "stopMultiFit") && !strcmp(m->getS("key", ""), "hidden")) stopHidden = m->getI("val", -1);
    EXPECT_EQ(stopHidden, 1);
}

// A message without text reloads what the project has stored, while one with an empty text removes
// the paths. The two must not be mixed up, or a plain reload would lose the user's paths.
TEST(Datafit, PathTextSurvivesReloadsWithoutText) {
    DatafitGuard guard;
    modelClear(1);
    ASSERT_EQ(kSystem.reactionsAddByFullText("A = B\nB = C"), 1);
    kSystem.allocParameterInfo(nullptr);
    kSystem.compile();
    Pump pump;
    pump.send("type=Kin_UpdateEQPathsForSystem text='A = B\nB = C'");
    ASSERT_EQ(kSystemPaths.paths.count, 1);
    // Having a path switches the path constraint on, and the box option comes with it as in the
    // option coupling.
    EXPECT_EQ(Kin_fitLevmarLinear, 1);
    EXPECT_EQ(Kin_fitLevmarBox, 1);
    // A target edited in its field is kept under the path's text and read back on reload.
    pump.send("type=Kin_EqProductConstraintEdit index=0 val=2");
    // The target is stored under the text of the path, not its index, so it is found again after
    // the list has been rebuilt.
    std::string key = std::string("EQPATH:") + kSystemPaths.pathsText.vec[0];
    EXPECT_EQ(kSystem.viewInfo.getD(key.c_str(), 0), 2.0);
    pump.send("type=Kin_UpdateEQPathsForSystem");
    EXPECT_EQ(kSystemPaths.paths.count, 1);
    EXPECT_EQ(kSystemPaths.eqProductTargets.vec[0], 2.0);
    char text[256];
    int len = sizeof text;
    EXPECT_STRNE(kSystem.viewInfo.getS("pathConstraintsReactionText", "", text, &len), "");
    // Here the key is present but empty: the paths, the stored text and the path option all go.
    pump.send("type=Kin_UpdateEQPathsForSystem text=''");
    EXPECT_EQ(kSystemPaths.paths.count, 0);
    EXPECT_FALSE(kSystem.viewInfo.has("pathConstraintsReactionText"));
    EXPECT_EQ(Kin_fitLevmarLinear, 0);
}

TEST(Datafit, ChiSquareLabelOfASeriesNamesEveryMembersWeighting) {
    DatafitGuard guard;
    buildABProject({1.0}, 3.0, 1.0, 0.01);
    kSystem.addSeriesExperiment(0, kSystem.reagentFindByName("A"), 0, 0);
    std::vector<double> t = grid(0.5, 4.0), y(t.size(), 0.5);
    // The second member gets a trace without sigma while the first has one, so the two are
    // weighted differently within one series.
    setMeasured(kSystem.experiments.vec[1], 0, makeTrace(t, y));
    kSystem.allocParameterInfo(nullptr);
    kSystem.compile();
    kSystem.simulate(1, -1);
    Pump pump;
    pump.run();
    // Messages left from the set-up are thrown away, so the single plot update counted at the end
    // comes from the handler.
    pump.clear();
    ZHashTable msg;
    handleKin_UpdateChi2Computation(&msg);
    char a[128], b[128];
    int la = sizeof a, lb = sizeof b;
    std::string master = kSystem.experiments.vec[0]->viewInfo.getS("chi2Normalized", "", a, &la);
    std::string member = kSystem.experiments.vec[1]->viewInfo.getS("chi2Normalized", "", b, &lb);
    // The member's label names its own weighting alone; the first experiment's label has to name
    // both, as it speaks for the whole series.
    EXPECT_EQ(member, "None");
    EXPECT_NE(master.find("None"), std::string::npos) << master;
    EXPECT_NE(master.find("Sigma"), std::string::npos) << master;
    pump.run();
    EXPECT_EQ(pump.ofType("Kin_ResidualPlotUpdate").size(), 1u);
}

// On the pool: a second request while the first fit runs is refused and never rebuilds the
// fit's systems; a stop ends the running fit as aborted.
TEST(DatafitThreads, SecondRequestWhileFittingIsRefusedAndStopAborts) {
    DatafitGuard guard;
    Pool pool(2);
    Kin_threadPool = 1;
    // Far from the data with many points: the fit runs long enough to be stopped.
    buildABProject({1.0, 2.0, 0.5, 1.5}, 30.0, 0.01, 0.01);
    for (int i = 0; i < kSystem.experiments.count; i++) {
        KineticExperiment* e = kSystem.experiments.vec[i];
        // Steps of 0.002 up to 4 make about 2000 points for each experiment. The data all start
        // from A = 1 although three of the four experiments start elsewhere, so no pair of rates
        // fits them all.
        std::vector<double> t = grid(0.002, 4.0), y;
        for (double x : t) y.push_back(exactA(1.0, 3.0, 1.0, x));
        // The trace from buildABProject is freed before the new one takes its place. The new one
        // has no sigma, hence the warning flag in the requests below.
        delete e->measured[0];
        setMeasured(e, 0, makeTrace(t, y));
    }
    Pump pump;
    pump.send("type=Kin_PerformModelFit domain=2 warnedAboutNormalization=1");
    KineticSystem* jac = globalFit.jacSystem;
    // The second request must meet a fit that is really running, so the test waits for a worker to
    // mark it busy.
    ASSERT_TRUE(waitFor([] { return globalFit.busy.load() != 0; }));
    pump.send("type=Kin_PerformModelFit domain=2 warnedAboutNormalization=1");
    EXPECT_EQ(globalFit.jacSystem, jac);
    EXPECT_EQ(pump.boxes("Fit Not Started").size(), 1u);
    pump.send("type=Kin_StopFitting");
    // The completion message alone is not enough: the job has to be gone and the busy mark cleared
    // too, or the pool and the systems would be torn down under a working thread.
    ASSERT_TRUE(waitFor([&] {
        pump.run();
        return !pump.ofType("Kin_DataFitComplete").empty() && !tpFitJobLive() && !globalFit.busy && !kinJobRun(KJ_FIT);
    }));
    auto done = pump.ofType("Kin_DataFitComplete");
    ASSERT_EQ(done.size(), 1u);
    // A stopped fit counts as valid and aborted at once, unlike one stopped before it began, which
    // reports valid=0.
    EXPECT_EQ(done[0]->getI("valid", 0), 1);
    EXPECT_EQ(done[0]->getI("aborted", 0), 1);
}

// A stop that comes before the fit's job has started: the job is dropped without a word,
// and the panel still leaves its running state.
TEST(DatafitThreads, StopBeforeTheFitStartsRestoresThePanel) {
    DatafitGuard guard;
    Pool pool(1);
    Kin_threadPool = 1;
    buildABProject({1.0}, 1.0, 1.0, 0.01);
    // The pool's one worker waits at a gate: the fit's job cannot start.
    std::atomic<int> gate{0};
    struct GateArgs {
        std::atomic<int>* gate;
    };
    auto gated = [](void* a) {
        while (!*((GateArgs*)a)->gate) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
    // Queued before the fit so that it takes the only worker; with a second worker the fit could
    // start in spite of the gate.
    ASSERT_EQ(g_pThreadPool->setTask("gate", gated, new GateArgs{&gate}, 0), 1);
    Pump pump;
    pump.send("type=Kin_PerformModelFit domain=2");
    // The job is registered as soon as the request is handled, even though no worker has taken it
    // up.
    EXPECT_GT(kinJobRun(KJ_FIT), 0);
    pump.send("type=Kin_StopFitting");
    // The stop clears the registration at once and does not wait for the worker, which is still
    // held at the gate.
    EXPECT_EQ(kinJobRun(KJ_FIT), 0);
    auto done = pump.ofType("Kin_DataFitComplete");
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0]->getI("valid", -1), 0);
    int stopHidden = -1;
    for (ZHashTable* m : pump.ofType("ZUISet"))
        if (!strcmp(m->getS("toZUI", ""), "stopMultiFit") && !strcmp(m->getS("key", ""), "hidden")) stopHidden = m->getI("val", -1);
    EXPECT_EQ(stopHidden, 1);
    gate = 1;
    // The gate is a local variable that the worker reads, so the test may not end before the task
    // is gone. The count is taken under the lock because the worker changes the list.
    ASSERT_TRUE(waitFor([] {
        g_pThreadPool->lockTaskList();
        int n = g_pThreadPool->taskCount(nullptr, nullptr, nullptr);
        g_pThreadPool->unlockTaskList();
        return n == 0;
    }));
    pump.run();
    // Still one: the dropped job must not add a completion of its own once the worker is free.
    EXPECT_EQ(pump.ofType("Kin_DataFitComplete").size(), 1u);
}

TEST(DatafitThreads, FitOnThePoolRecoversTheRates) {
    DatafitGuard guard;
    Pool pool(2);
    Kin_threadPool = 1;
    buildABProject({1.0}, 1.0, 1.0, 0.01);
    Pump pump;
    pump.send("type=Kin_PerformModelFit domain=2");
    // Waits for the results update rather than the completion, so the last model fit has been
    // stored by the time it is read below.
    ASSERT_TRUE(waitFor([&] {
        pump.run();
        return !pump.ofType("Kin_UpdateFitResults").empty();
    }));
    EXPECT_NEAR(rate(lastModelFit, "k+1"), 3.0, 3 * error(lastModelFit, "k+1"));
}
