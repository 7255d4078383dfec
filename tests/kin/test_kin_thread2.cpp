// Fit, DuvAvovi, spectral-model and counted jobs on the pool, with stand-in work
// functions: each fit or DuvAvovi job has its own cancel token, at most one runs,
// conflicting requests are refused, and counted waits always wake. A simulation request
// is never lost behind simulate jobs that have passed its experiment. (The plug-in's
// shutdown, which keeps the pool until its workers are joined: test__kin_shutdown.cpp
// of the screens' tests.)
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "kin_project.h"
#include "kin_fit.h"
#include "kin_thread2.h"
#include "kin_tuning.h"
#include "model_fit_fixture.h"
#include "thread_test_util.h"
#include "zmsg.h"

namespace {

void sleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// What the stand-in work functions saw.
struct Probe {
    std::atomic<int> started{0}, ended{0}, concurrent{0}, maxConcurrent{0};
    std::atomic<int> release{0};
    std::atomic<int> fitRequestAtStart{-1};
    std::atomic<int> msgAppendLength{-1};
    std::atomic<int> boundaries{0}, grids{0}, spectra{0};
    std::atomic<int> waitsReturned{0};
    std::atomic<int> cycleRowsSeen[2] = {{-1}, {-1}};  // by the first two fits
};
Probe* probe = nullptr;

void enter() {
    int c = ++probe->concurrent;
    int m = probe->maxConcurrent;
    while (c > m && !probe->maxConcurrent.compare_exchange_weak(m, c)) {
    }
    probe->fitRequestAtStart = fitRequest.load();
    probe->started++;
}

void leave() {
    probe->concurrent--;
    probe->ended++;
}

// A fit that runs until cancelled or released, then reports as the fit driver does.
void fakeFit(FitData&, int notify, const char* msgAppend) {
    enter();
    probe->msgAppendLength = (int)strlen(msgAppend);
    while (!tpCancelRequested() && !probe->release) sleepMs(1);
    if (notify) zMsgQueue("type=Kin_DataFitComplete valid=1 aborted=%d analytic=0 %s", tpCancelRequested(), msgAppend);
    leave();
}

// A fit that, as the driver does, marks its record busy and takes the rows kept for it,
// then runs until cancelled or released.
void rowsFit(FitData& fd, int notify, const char* msgAppend) {
    fd.busy = 1;
    FitConstraintRows rows;
    fitReleaseConstraintRows(fd, rows);
    int n = probe->started;
    if (n < 2) probe->cycleRowsSeen[n] = rows.cycleRows;
    fakeFit(fd, notify, msgAppend);
    fd.busy = 0;
}

// A DuvAvovi search that runs until cancelled.
void fakeDuvAvovi(FitData*, double, const DuvAvoviSettings&) {
    enter();
    while (!tpCancelRequested()) sleepMs(1);
    leave();
}

// A DuvAvovi search that hands four boundaries and one grid to other workers and waits.
void fakeDuvAvoviWithJobs(FitData*, double, const DuvAvoviSettings&) {
    enter();
    const char* names[] = {"k+1", "k-1", "k+2", "k-2"};
    for (const char* n : names) TP_REQUEST_computeBoundaryFitSet(n, 1.0, 2.0, 3.0);
    TP_WAIT_computeBoundaryFitSet();
    TP_REQUEST_computeGridFitSet("k+1", "k-1", 10, nullptr);
    TP_WAIT_computeGridFitSet();
    probe->waitsReturned++;
    leave();
}

// A boundary that takes a few milliseconds and is stored unless cancelled.
int quickBoundary(const char*, double a, double b, double c) {
    EXPECT_EQ(a, 1.0);
    EXPECT_EQ(b, 2.0);
    EXPECT_EQ(c, 3.0);
    sleepMs(5);
    probe->boundaries++;
    return tpCancelRequested() ? 0 : 1;
}

// A boundary that runs until its search is cancelled.
int endlessBoundary(const char*, double, double, double) {
    probe->boundaries++;
    while (!tpCancelRequested()) sleepMs(1);
    return 0;
}

int fakeGrid(const char* p1, const char* p2, int steps, GridSet* grid) {
    EXPECT_STREQ(p1, "k+1");
    EXPECT_STREQ(p2, "k-1");
    EXPECT_EQ(steps, 10);
    (void)grid;
    probe->grids++;
    return 1;
}

void fakeSpectra(SpectraInfo* info) {
    EXPECT_EQ((void*)info, (void*)probe);
    probe->spectra++;
}

// Messages of one type now in the queue (all messages are taken out).
std::vector<ZHashTable*> takeMessages() {
    std::vector<ZHashTable*> out;
    while (ZHashTable* m = zMsgDequeue()) out.push_back(m);
    return out;
}

int countType(const std::vector<ZHashTable*>& msgs, const char* type) {
    int n = 0;
    for (ZHashTable* m : msgs) n += !strcmp(m->getS("type", ""), type);
    return n;
}

void freeMessages(std::vector<ZHashTable*>& msgs) {
    for (ZHashTable* m : msgs) delete m;
    msgs.clear();
}

// The completions of two fits requested one after the other ("which=1", then "which=2"):
// the first was stopped by the second, which ran to its end.
void expectFirstFitStoppedAndSecondDone() {
    auto msgs = takeMessages();
    ASSERT_EQ(countType(msgs, "Kin_DataFitComplete"), 2);
    EXPECT_EQ(msgs[0]->getI("which"), 1);
    EXPECT_EQ(msgs[0]->getI("aborted"), 1);
    EXPECT_EQ(msgs[1]->getI("which"), 2);
    EXPECT_EQ(msgs[1]->getI("aborted"), 0);
    freeMessages(msgs);
}

// A pool of the given size as the plug-in's, and fresh stand-in work functions.
class JobFixture : public ::testing::Test {
  protected:
    Probe p;
    FitData f1, f2;
    void startPool(int n) {
        zMsgMutex = msgQueueMutexFunc;  // workers queue messages, as the frame arranges
        g_pThreadPool = new ThreadPool();
        g_pThreadPool->alloc(n);
    }
    void SetUp() override {
        probe = &p;
        tpJobWork = TPJobWork();
        tpJobWork.fit = fakeFit;
        tpJobWork.duvAvovi = fakeDuvAvovi;
        tpJobWork.boundary = quickBoundary;
        tpJobWork.grid = fakeGrid;
        tpJobWork.spectraModel = fakeSpectra;
        auto old = takeMessages();
        freeMessages(old);
        fitRequest = 0;
    }
    void TearDown() override {
        if (g_pThreadPool) {
            TP_REQUEST_fit(nullptr, nullptr);
            delete g_pThreadPool;
            g_pThreadPool = nullptr;
        }
        auto old = takeMessages();
        freeMessages(old);
        tpJobWork = TPJobWork();
        probe = nullptr;
    }
    int poolIdle() {
        g_pThreadPool->lockTaskList();
        int n = g_pThreadPool->taskCount(nullptr, nullptr, nullptr);
        g_pThreadPool->unlockTaskList();
        return n == 0;
    }
};

class FitJobThreads : public JobFixture {};
class CountedJobThreads : public JobFixture {};

TEST_F(FitJobThreads, StopCancelsRunningFit) {
    startPool(4);
    TP_REQUEST_fit(&f1, "which=1");
    // The request sets the flag and the starting fit clears it; a worker may start the
    // fit before this thread looks, so only the value seen at the start is checked.
    ASSERT_TRUE(waitFor([&] { return p.started == 1; }));
    EXPECT_EQ(p.fitRequestAtStart, 0);
    EXPECT_TRUE(tpFitJobLive());
    TP_REQUEST_fit(nullptr, nullptr);
    ASSERT_TRUE(waitFor([&] { return p.ended == 1 && poolIdle(); }));
    EXPECT_EQ(fitRequest.load(), 1);
    EXPECT_FALSE(tpFitJobLive());
    auto msgs = takeMessages();
    ASSERT_EQ(countType(msgs, "Kin_DataFitComplete"), 1);
    EXPECT_EQ(msgs[0]->getI("aborted"), 1);
    EXPECT_EQ(msgs[0]->getI("which"), 1);
    freeMessages(msgs);
}

TEST_F(FitJobThreads, StopWhileFitWaitsDropsItAndStaysSet) {
    startPool(1);
    std::atomic<int> gate{0};
    struct GateArgs {
        std::atomic<int>* gate;
    };
    auto gated = [](void* a) {
        while (!*((GateArgs*)a)->gate) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
    ASSERT_EQ(g_pThreadPool->setTask("gate", gated, new GateArgs{&gate}, 0), 1);
    TP_REQUEST_fit(&f1, "which=1");
    TP_REQUEST_fit(nullptr, nullptr);  // the fit has not started yet
    gate = 1;
    ASSERT_TRUE(waitFor([&] { return poolIdle(); }));
    EXPECT_EQ(p.started, 0);
    EXPECT_EQ(fitRequest.load(), 1);  // the stop was not wiped by the fit task's start
    auto msgs = takeMessages();
    EXPECT_EQ(countType(msgs, "Kin_DataFitComplete"), 0);
    freeMessages(msgs);
    EXPECT_NE(traceLog().find("fit job dropped: stopped before it started"), std::string::npos);
}

TEST_F(FitJobThreads, SecondFitCancelsFirstAndRunsOnlyAfterIt) {
    startPool(4);
    TP_REQUEST_fit(&f1, "which=1");
    ASSERT_TRUE(waitFor([&] { return p.started == 1; }));
    TP_REQUEST_fit(&f2, "which=2");
    ASSERT_TRUE(waitFor([&] { return p.started == 2; }));
    EXPECT_EQ(p.fitRequestAtStart, 0);
    sleepMs(30);
    EXPECT_EQ(p.ended, 1);  // the second is not cancelled by anything
    p.release = 1;
    ASSERT_TRUE(waitFor([&] { return p.ended == 2 && poolIdle(); }));
    EXPECT_EQ(p.maxConcurrent, 1);
    expectFirstFitStoppedAndSecondDone();
}

TEST_F(FitJobThreads, RunningDuvAvoviRefusesFitsAndSecondSearch) {
    startPool(4);
    TP_REQUEST_duvAvovi(&f1);
    ASSERT_TRUE(waitFor([&] { return p.started == 1; }));
    fitRequest = 0;
    TP_REQUEST_fit(&f2, "repo=1");  // even an empirical fit of repository data
    TP_REQUEST_duvAvovi(&f2);
    sleepMs(30);
    EXPECT_EQ(p.started, 1);
    EXPECT_EQ(p.ended, 0);  // the search was not even half-cancelled
    EXPECT_EQ(fitRequest.load(), 0);
    std::string log = traceLog();
    EXPECT_NE(log.find("Fit request refused: a DuvAvovi computation is running"), std::string::npos);
    EXPECT_NE(log.find("DuvAvovi request refused: a DuvAvovi computation is running"), std::string::npos);
    TP_REQUEST_duvAvovi(nullptr);
    ASSERT_TRUE(waitFor([&] { return p.ended == 1 && poolIdle(); }));
    EXPECT_EQ(fitRequest.load(), 1);
    // And a search is refused while a fit runs.
    TP_REQUEST_fit(&f1, "which=1");
    ASSERT_TRUE(waitFor([&] { return p.started == 2; }));
    TP_REQUEST_duvAvovi(&f2);
    EXPECT_NE(traceLog().find("DuvAvovi request refused: a fit is running"), std::string::npos);
    p.release = 1;
    ASSERT_TRUE(waitFor([&] { return p.ended == 2 && poolIdle(); }));
    EXPECT_EQ(p.started, 2);
}

TEST_F(FitJobThreads, AppendedTextOfTwoHundredFiftySixIsRefused) {
    startPool(2);
    p.release = 1;
    std::string tooLong(256, 'x'), longest(255, 'y');
    TP_REQUEST_fit(&f1, tooLong.c_str());
    EXPECT_NE(traceLog().find("Fit request refused: its appended text has 256 characters, at most 255 are allowed"),
              std::string::npos);
    TP_REQUEST_fit(&f1, longest.c_str());
    ASSERT_TRUE(waitFor([&] { return p.ended == 1 && poolIdle(); }));
    EXPECT_EQ(p.msgAppendLength, 255);
    TP_REQUEST_fit(&f1, nullptr);
    ASSERT_TRUE(waitFor([&] { return p.ended == 2 && poolIdle(); }));
    EXPECT_EQ(p.msgAppendLength, 0);
    EXPECT_EQ(p.started, 2);
}

TEST_F(FitJobThreads, NullRequestsOnlySetTheFlag) {
    startPool(1);
    TP_REQUEST_fit(nullptr, "ignored");
    EXPECT_EQ(fitRequest.load(), 1);
    fitRequest = 0;
    TP_REQUEST_duvAvovi(nullptr);
    EXPECT_EQ(fitRequest.load(), 1);
    EXPECT_TRUE(poolIdle());
}

TEST_F(FitJobThreads, SpectraModelRunsWithItsRecord) {
    startPool(1);
    TP_REQUEST_spectraModel((SpectraInfo*)probe);
    ASSERT_TRUE(waitFor([&] { return p.spectra == 1 && poolIdle(); }));
}

TEST_F(CountedJobThreads, WaitReturnsAfterAllJobsEnd) {
    startPool(4);
    TP_WAIT_computeBoundaryFitSet();  // nothing requested: returns at once
    TP_WAIT_computeGridFitSet();
    const char* names[] = {"k+1", "k-1", "k+2", "k-2", "k+3", "k-3"};
    for (const char* n : names) TP_REQUEST_computeBoundaryFitSet(n, 1.0, 2.0, 3.0);
    TP_WAIT_computeBoundaryFitSet();
    EXPECT_EQ(p.boundaries, 6);
    EXPECT_EQ(computeBoundaryFitSet_jobs.count, 0);
    TP_REQUEST_computeGridFitSet("k+1", "k-1", 10, nullptr);
    TP_REQUEST_computeGridFitSet("k+1", "k-1", 10, nullptr);
    TP_WAIT_computeGridFitSet();
    EXPECT_EQ(p.grids, 2);
    EXPECT_EQ(computeGridFitSet_jobs.count, 0);
    auto msgs = takeMessages();
    EXPECT_EQ(countType(msgs, "Kin_duvavoviBoundaryComplete"), 6);
    EXPECT_EQ(countType(msgs, "Kin_duvavoviGridComplete"), 2);
    int namesSeen = 0;
    for (ZHashTable* m : msgs)
        for (const char* n : names) namesSeen += !strcmp(m->getS("param", ""), n);
    EXPECT_EQ(namesSeen, 6);
    freeMessages(msgs);
    std::string log = traceLog();
    EXPECT_NE(log.find("REQUEST computeBoundaryFitSet for k+1\n"), std::string::npos);
    EXPECT_NE(log.find("EXECUTE computeBoundaryFitSet for k-3\n"), std::string::npos);
    EXPECT_NE(log.find("   computeBoundaryFitSet_condvar is now 0\n"), std::string::npos);
    EXPECT_NE(log.find("REQUEST computeGridFitSet for k+1 x k-1\n"), std::string::npos);
    EXPECT_NE(log.find("     k+1 x k-1 compute time: "), std::string::npos);
}

TEST_F(CountedJobThreads, SearchWaitWakesWhenItsJobsAreCancelled) {
    startPool(4);
    tpJobWork.duvAvovi = fakeDuvAvoviWithJobs;
    tpJobWork.boundary = endlessBoundary;
    TP_REQUEST_duvAvovi(&f1);
    // Three workers are left for four boundary jobs: three run, one waits.
    ASSERT_TRUE(waitFor([&] { return p.boundaries == 3; }));
    TP_REQUEST_fit(nullptr, nullptr);
    ASSERT_TRUE(waitFor([&] { return p.ended == 1 && poolIdle(); }));
    EXPECT_EQ(p.waitsReturned, 1);
    EXPECT_EQ(p.boundaries, 3);  // the waiting one saw the cancel before it began
    EXPECT_EQ(p.grids, 0);
    EXPECT_EQ(computeBoundaryFitSet_jobs.count, 0);
    EXPECT_EQ(computeGridFitSet_jobs.count, 0);
    auto msgs = takeMessages();
    EXPECT_EQ(countType(msgs, "Kin_duvavoviBoundaryComplete"), 0);
    EXPECT_EQ(countType(msgs, "Kin_duvavoviGridComplete"), 0);
    freeMessages(msgs);
}

TEST_F(CountedJobThreads, ShutdownEndsSearchAndJoins) {
    startPool(4);
    tpJobWork.duvAvovi = fakeDuvAvoviWithJobs;
    tpJobWork.boundary = endlessBoundary;
    TP_REQUEST_duvAvovi(&f1);
    ASSERT_TRUE(waitFor([&] { return p.boundaries == 3; }));
    // No stop request first: the pool cancels its jobs itself (an endless job would keep
    // this delete from returning).
    delete g_pThreadPool;
    g_pThreadPool = nullptr;
    EXPECT_EQ(p.ended, 1);
    EXPECT_EQ(computeBoundaryFitSet_jobs.count, 0);
}

// "A = B = C = A" observed through A in one experiment: a model fit record whose fit can
// take the thermodynamic cycle's row.
struct CycleFit {
    KineticSystem fit, jac;
    FitData fd;
    CycleFit() {
        for (KineticSystem* s : {&fit, &jac}) {
            EXPECT_EQ(s->reactionsAddByFullText("A = B\nB = C\nC = A"), 1);
            KineticExperiment* x = s->newExperiment();
            x->mixstepSetDuration(0, 4.0);
            x->observableInstructions.add(strdup("A"));
            s->allocParameterInfo(nullptr);
            for (int i = 0; i < 6; i++) s->paramSetReactionRate(i, 1.0 + i);
            for (KineticParameterInfo& p : s->paramInfo)
                if (p.type == KineticParameterInfo::PI_INIT_COND) p.value = p.reagent == 0 ? 1.0 : 0.0;
            s->compile();
        }
        std::vector<double> t = modelfit::grid(0.5, 4.0), y(t.size(), 0.5);
        modelfit::setMeasured(fit.experiments.vec[0], 0, modelfit::makeTrace(t, y));
        fit.experiments.vec[0]->fitContext.observableFitEnabled[0] = 1;
        modelfit::modelFitRecord(fd, fit, jac);
    }
};

// The fit options that make a model fit take the cycle rows, restored afterwards.
struct CycleOptions {
    int box = Kin_fitLevmarBox, cycle = Kin_fitLevmarCycle, linear = Kin_fitLevmarLinear;
    CycleOptions() {
        Kin_fitLevmarBox = 1;
        Kin_fitLevmarCycle = 1;
        Kin_fitLevmarLinear = 0;
    }
    ~CycleOptions() {
        Kin_fitLevmarBox = box;
        Kin_fitLevmarCycle = cycle;
        Kin_fitLevmarLinear = linear;
        kSystemCycles.clear();
    }
};

TEST_F(FitJobThreads, ReplacingFitOfABusyRecordTakesItsRowsAndStartsAfterTheOldOne) {
    CycleOptions options;
    CycleFit c;
    testing::internal::CaptureStdout();
    ASSERT_EQ(kSystemCycles.init(c.fit, 0), 1);
    testing::internal::GetCapturedStdout();
    tpJobWork.fit = rowsFit;
    startPool(4);
    TP_REQUEST_fit(&c.fd, "which=1");
    ASSERT_TRUE(waitFor([&] { return p.started == 1; }));
    EXPECT_EQ(c.fd.busy, 1);  // the panels read it while the worker writes it
    TP_REQUEST_fit(&c.fd, "which=2");
    ASSERT_TRUE(waitFor([&] { return p.started == 2; }));
    EXPECT_EQ(p.ended, 1);
    EXPECT_EQ(p.cycleRowsSeen[0], 1);
    EXPECT_EQ(p.cycleRowsSeen[1], 1);
    p.release = 1;
    ASSERT_TRUE(waitFor([&] { return p.ended == 2 && poolIdle(); }));
    EXPECT_EQ(p.maxConcurrent, 1);
    EXPECT_EQ(c.fd.busy, 0);
    expectFirstFitStoppedAndSecondDone();
}

// An experiment whose run holds its simulate job, past the experiments before it, until
// its system's gate opens.
struct HeldExperiment : KineticExperiment {
    using KineticExperiment::KineticExperiment;
    void simulatePulseChaseTevrol(KineticVMCodeD*, double*) override;
};

// "A = B" in two experiments; the second is held.
struct HeldSystem : KineticSystem {
    std::atomic<int> gate{0}, held{0};
    HeldSystem() {
        EXPECT_EQ(reactionsAddByFullText("A = B"), 1);
        for (int i = 0; i < 2; i++) {
            KineticExperiment* e = newExperiment();
            e->mixstepSetDuration(0, 1.0);
            e->observableInstructions.add(strdup("B"));
        }
        experiments.vec[1]->viewInfo.putI("isPulseChase", 1);
        allocParameterInfo(nullptr);
        paramSetReactionRate(0, 2.0);
        paramSetReactionRate(1, 1.0);
        for (int i = 0; i < 2; i++) paramSetIC(i, reagentFindByName("A"), 1.0);
        compile();
    }
    KineticExperiment* newExperiment() override {
        KineticExperiment* e = experiments.count == 1 ? new HeldExperiment(this) : new KineticExperiment(this);
        experiments.add(e);
        return e;
    }
    void request(int experiment) {
        simulationStateMutex.lock();
        experiments.vec[experiment]->simState = SIM_NEEDS;
        simulationStateMutex.unlock();
        TP_REQUEST_simulate(this);
    }
    int state(int experiment) {
        PMutexLock lock(simulationStateMutex);
        return experiments.vec[experiment]->simState;
    }
};

void HeldExperiment::simulatePulseChaseTevrol(KineticVMCodeD*, double*) {
    HeldSystem* s = (HeldSystem*)system;
    s->held++;
    while (!s->gate) sleepMs(1);
    PMutexLock lock(s->simulationStateMutex);
    if (simState == SIM_SIMULATING) simState = SIM_SIMULATED;
}

class SimulateJobThreads : public JobFixture {};

TEST_F(SimulateJobThreads, RequestBehindJobsPastItsExperimentIsNotLost) {
    HeldSystem one, two;
    startPool(4);
    // Two simulate jobs run, each held past experiment 0 of its system.
    two.request(1);
    ASSERT_TRUE(waitFor([&] { return two.held == 1; }));
    one.request(1);
    ASSERT_TRUE(waitFor([&] { return one.held == 1; }));
    one.request(0);
    EXPECT_EQ(one.state(0), SIM_REQUESTED);
    one.gate = 1;
    two.gate = 1;
    ASSERT_TRUE(waitFor([&] { return poolIdle(); }));
    EXPECT_EQ(one.state(0), SIM_SIMULATED);
    EXPECT_EQ(one.state(1), SIM_SIMULATED);
    EXPECT_EQ(two.state(1), SIM_SIMULATED);
    EXPECT_EQ(one.held, 1);
}

TEST_F(SimulateJobThreads, ThirdRequestWhileOneJobWaitsIsTakenByIt) {
    HeldSystem one;
    startPool(4);
    one.request(1);
    ASSERT_TRUE(waitFor([&] { return one.held == 1; }));
    one.request(1);  // queued: waits for the system while the first is held
    one.request(0);  // refused: the waiting job will take it
    g_pThreadPool->lockTaskList();
    int tasks = g_pThreadPool->taskCount("simulate", nullptr, nullptr);
    g_pThreadPool->unlockTaskList();
    EXPECT_EQ(tasks, 2);
    one.gate = 1;
    ASSERT_TRUE(waitFor([&] { return poolIdle(); }));
    EXPECT_EQ(one.state(0), SIM_SIMULATED);
    EXPECT_EQ(one.state(1), SIM_SIMULATED);
    EXPECT_EQ(one.held, 2);
}


// Lotka-Volterra in two experiments run to t = 1e9, each step slowed to a millisecond:
// far longer than any wait below, unless something stops it.
struct LongSystem : KineticSystem {
    static std::atomic<int> steps;
    static void slowStep() {
        steps++;
        sleepMs(1);
    }
    LongSystem() {
        EXPECT_EQ(reactionsAddByFullText("X = X + X\nX + Y = Y + Y\nY = W"), 1);
        for (int i = 0; i < 2; i++) {
            KineticExperiment* e = newExperiment();
            e->mixstepSetDuration(0, 1e9);
            e->observableInstructions.add(strdup("X"));
        }
        allocParameterInfo(nullptr);
        for (int r = 0; r < 6; r++) paramSetReactionRate(r, r % 2 ? 0.0 : 1.0);
        for (int i = 0; i < 2; i++) {
            paramSetIC(i, reagentFindByName("X"), 2.0);
            paramSetIC(i, reagentFindByName("Y"), 1.0);
        }
        compile();
        steps = 0;
        kineticStepObserver = slowStep;
    }
    ~LongSystem() { kineticStepObserver = nullptr; }
    int state(int experiment) {
        PMutexLock lock(simulationStateMutex);
        return experiments.vec[experiment]->simState;
    }
    void requestBoth() {
        simulationStateMutex.lock();
        for (int i = 0; i < 2; i++) experiments.vec[i]->simState = SIM_NEEDS;
        simulationStateMutex.unlock();
        TP_REQUEST_simulate(this);
    }
};
std::atomic<int> LongSystem::steps{0};

// The user's Stop and the stop of New or Open end the background simulation at its next
// step: the experiment it ran keeps its former (here empty) traces, neither it nor the one
// not yet reached stays requested or simulating, nothing starts it again, and a request
// made after the stop runs as usual.
TEST_F(SimulateJobThreads, StopEndsALongSimulationAndLeavesItIdle) {
    const struct {
        const char* name;
        void (*stop)();
    } stops[] = {{"Stop", [] { TP_REQUEST_fit(nullptr, nullptr); }}, {"New or Open", [] { tpCancelAll(); }}};
    startPool(4);
    for (auto& c : stops) {
        SCOPED_TRACE(c.name);
        LongSystem s;
        s.requestBoth();
        ASSERT_TRUE(waitFor([&] { return LongSystem::steps > 20; }));
        EXPECT_EQ(s.state(0), SIM_SIMULATING);
        EXPECT_EQ(s.state(1), SIM_REQUESTED);
        c.stop();
        ASSERT_TRUE(waitFor([&] { return poolIdle(); }));
        EXPECT_EQ(s.state(0), SIM_IDLE);
        EXPECT_EQ(s.state(1), SIM_IDLE);
        EXPECT_EQ(s.experiments.vec[0]->traceC.cols, 0);
        EXPECT_EQ(s.experiments.vec[1]->traceC.cols, 0);
        EXPECT_EQ(s.experiments.vec[0]->viewInfo.has("simulationFailed"), 0);
        // Later requests are not stopped by the stop that came before them.
        kineticStepObserver = nullptr;
        for (int i = 0; i < 2; i++) s.experiments.vec[i]->mixstepSetDuration(0, 1.0);
        s.requestBoth();
        ASSERT_TRUE(waitFor([&] { return poolIdle(); }));
        EXPECT_EQ(s.state(0), SIM_SIMULATED);
        EXPECT_EQ(s.state(1), SIM_SIMULATED);
        EXPECT_GT(s.experiments.vec[1]->traceC.cols, 1);
    }
}

// "A + B = AB" titrated in 400 points by a series slave, each point's steps slowed as
// above, then a plain experiment: a run far longer than any wait below unless it ends.
struct LongTitration : TevrolSystem {
    KineticExperiment* master = nullptr;
    KineticExperiment* slave = nullptr;
    KineticExperiment* plain = nullptr;
    LongTitration() {
        EXPECT_EQ(reactionsAddByFullText("A + B = AB"), 1);
        master = newExperiment();
        master->observableInstructions.add(strdup("AB"));
        master->mixstepSetDuration(0, 40.0);
        master->viewInfo.putI("isEquilibrium", 1);
        master->viewInfo.putD("eqStart", 1);
        master->viewInfo.putD("eqEnd", 10);
        master->viewInfo.putI("eqSteps", 400);
        slave = addSeriesExperiment(0, reagentFindByName("B"), 0, 0);
        plain = newExperiment();
        plain->observableInstructions.add(strdup("AB"));
        plain->mixstepSetDuration(0, 1.0);
        allocParameterInfo(nullptr);
        paramSetReactionRate(0, 1.0);
        paramSetReactionRate(1, 2.0);
        paramSetIC(0, reagentFindByName("A"), 5.0);
        paramSetIC(plain->getExperimentIndex(), reagentFindByName("A"), 5.0);
        paramSetIC(plain->getExperimentIndex(), reagentFindByName("B"), 1.0);
        compile();
        LongSystem::steps = 0;
        kineticStepObserver = LongSystem::slowStep;
    }
    ~LongTitration() { kineticStepObserver = nullptr; }
    int state(KineticExperiment* e) {
        PMutexLock lock(simulationStateMutex);
        return e->simState;
    }
    void requestAll() {
        simulationStateMutex.lock();
        for (int i = 0; i < experiments.count; i++) experiments.vec[i]->simState = SIM_NEEDS;
        simulationStateMutex.unlock();
        TP_REQUEST_simulate(this);
    }
};

// The background simulation's titration gives the model up between its points when the
// window waits for it (a save, an edit): the window gets in long before the titration's
// end, the titration keeps none of its points and needs simulating again, and a later
// request runs it whole. A second simulate job waiting behind it is no reason to end it.
TEST_F(SimulateJobThreads, ThreadALongTitrationGivesWayToTheWindowNotToAWaitingRun) {
    startPool(4);
    LongTitration s;
    ASSERT_NE(s.slave, nullptr);
    s.requestAll();
    ASSERT_TRUE(waitFor([&] { return s.state(s.slave) == SIM_SIMULATING && LongSystem::steps > 20; }));
    TP_REQUEST_simulate(&s);
    ASSERT_TRUE(waitFor([&] { return s.structureMutex.waiters() == 1; })) << "the second job waits";
    int before = LongSystem::steps;
    sleepMs(100);
    EXPECT_EQ(s.state(s.slave), SIM_SIMULATING);
    EXPECT_GT(LongSystem::steps.load(), before);

    std::atomic<int> inside{0};
    int slaveState = -1, columns = -1;
    std::thread window([&] {
        PMutexLock lock(s.structureMutex);
        slaveState = s.state(s.slave);
        columns = s.master->traceOC.cols;
        inside = 1;
    });
    int gotIn = waitFor([&] { return inside.load() == 1; });
    if (!gotIn) tpCancelAll();
    window.join();
    ASSERT_TRUE(gotIn);
    EXPECT_EQ(slaveState, SIM_NEEDS);
    EXPECT_EQ(columns, 0);

    kineticStepObserver = nullptr;
    ASSERT_TRUE(waitFor([&] { return poolIdle(); }));
    TP_REQUEST_simulate(&s);
    ASSERT_TRUE(waitFor([&] { return poolIdle() && s.state(s.slave) != SIM_REQUESTED; }));
    EXPECT_EQ(s.state(s.slave), SIM_SIMULATED);
    EXPECT_EQ(s.master->traceOC.cols, 400);
    EXPECT_EQ(s.state(s.plain), SIM_SIMULATED);
}

// A titration that gives way to the window, or that the user stops, leaves the master's
// former curve on screen, point for point, not an empty one.
TEST_F(SimulateJobThreads, ThreadAStoppedOrYieldedTitrationKeepsTheFormerCurve) {
    startPool(4);
    for (int yielded : {1, 0}) {
        SCOPED_TRACE(yielded ? "gives way" : "stopped");
        LongTitration s;
        ASSERT_NE(s.slave, nullptr);
        kineticStepObserver = nullptr;
        s.requestAll();
        ASSERT_TRUE(waitFor([&] { return poolIdle() && s.state(s.slave) == SIM_SIMULATED; }, 120.0));
        std::vector<double> former;
        for (int c = 0; c < s.master->traceOC.cols; c++) former.push_back(s.master->traceOC.getColPtr(c)[0]);
        ASSERT_EQ(former.size(), 400u);

        // Another Kd, run slowly: the run ends long before its last point.
        s.paramSetReactionRate(1, 8.0);
        LongSystem::steps = 0;
        kineticStepObserver = LongSystem::slowStep;
        s.requestAll();
        ASSERT_TRUE(waitFor([&] { return s.state(s.slave) == SIM_SIMULATING && LongSystem::steps > 20; }, 60.0));
        std::vector<double> shown;
        if (yielded) {
            std::atomic<int> inside{0};
            std::thread window([&] {
                PMutexLock lock(s.structureMutex);
                PMutexLock trace(s.master->traceMutex);
                for (int c = 0; c < s.master->traceOC.cols; c++) shown.push_back(s.master->traceOC.getColPtr(c)[0]);
                inside = 1;
            });
            int gotIn = waitFor([&] { return inside.load() == 1; }, 60.0);
            if (!gotIn) tpCancelAll();
            window.join();
            ASSERT_TRUE(gotIn);
        } else {
            TP_REQUEST_fit(nullptr, nullptr);
            ASSERT_TRUE(waitFor([&] { return poolIdle(); }, 60.0));
            for (int c = 0; c < s.master->traceOC.cols; c++) shown.push_back(s.master->traceOC.getColPtr(c)[0]);
        }
        EXPECT_EQ(shown, former);
        kineticStepObserver = nullptr;
        ASSERT_TRUE(waitFor([&] { return poolIdle(); }, 60.0));
    }
}

// A stop that comes while the simulate job still waits for its turn ends it before it
// begins: its experiments go idle all the same.
TEST_F(SimulateJobThreads, StopBeforeTheJobBeginsLeavesItsExperimentsIdle) {
    startPool(1);
    std::atomic<int> gate{0};
    struct GateArgs {
        std::atomic<int>* gate;
    };
    auto gated = [](void* a) {
        while (!*((GateArgs*)a)->gate) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
    ASSERT_EQ(g_pThreadPool->setTask("gate", gated, new GateArgs{&gate}, 0), 1);
    LongSystem s;
    s.requestBoth();
    TP_REQUEST_fit(nullptr, nullptr);
    gate = 1;
    ASSERT_TRUE(waitFor([&] { return poolIdle(); }));
    EXPECT_EQ(LongSystem::steps.load(), 0);
    EXPECT_EQ(s.state(0), SIM_IDLE);
    EXPECT_EQ(s.state(1), SIM_IDLE);
}

// A fit's start (which stops the fit before it) leaves the background simulation running:
// the analytic refit queued after every simulation would otherwise stop the next one.
TEST_F(SimulateJobThreads, AFitStartingDoesNotStopTheSimulation) {
    HeldSystem one;
    startPool(4);
    one.request(1);
    ASSERT_TRUE(waitFor([&] { return one.held == 1; }));
    one.request(0);  // a second job, which waits for the held one
    TP_REQUEST_fit(&f1, "which=1");
    ASSERT_TRUE(waitFor([&] { return p.started == 1; }));
    one.gate = 1;
    ASSERT_TRUE(waitFor([&] { return one.state(0) == SIM_SIMULATED && one.state(1) == SIM_SIMULATED; }));
    p.release = 1;
    ASSERT_TRUE(waitFor([&] { return poolIdle(); }));
}

}  // namespace
