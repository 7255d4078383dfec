// The per-frame update with a worker pool: experiments that need simulation are
// simulated by the "simulate" job and harvested, with the traces a serial simulation
// of the same model gives; a third simulate request while two are pending or running
// queues nothing, and the pending task takes what it marked.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <set>
#include <thread>

#include "hang_cap.h"
#include "_kin.h"
#include "kin_thread2.h"
#include "kin_tuning.h"
#include "zmsg.h"

namespace {

const int EXPERIMENTS = 8;

// A <=> B (k+1 = 2, k-1 = 1) in eight experiments that differ in their starting A,
// observed through B.
void buildModel(KineticSystem& s) {
    ASSERT_EQ(s.reactionsAddByFullText("A = B"), 1);
    for (int i = 0; i < EXPERIMENTS; i++) {
        KineticExperiment* e = s.newExperiment();
        e->mixstepSetDuration(0, 2.0);
        e->viewInfo.putD("integratorErrorTolerance", 1e-9);
        e->observableInstructions.add(strdup("B"));
    }
    s.allocParameterInfo(nullptr);
    s.paramSetReactionRate(0, 2.0);
    s.paramSetReactionRate(1, 1.0);
    for (int i = 0; i < EXPERIMENTS; i++) {
        s.paramSetIC(i, s.reagentFindByName("A"), 1.0 + i);
        s.paramSetIC(i, s.reagentFindByName("B"), 0.0);
    }
    s.compile();
}

void setStates(KineticSystem& s, int state) {
    s.simulationStateMutex.lock();
    for (int i = 0; i < s.experiments.count; i++) s.experiments.vec[i]->simState = state;
    s.simulationStateMutex.unlock();
}

int countState(KineticSystem& s, int state) {
    int n = 0;
    s.simulationStateMutex.lock();
    for (int i = 0; i < s.experiments.count; i++) n += s.experiments.vec[i]->simState == state;
    s.simulationStateMutex.unlock();
    return n;
}

void drainMessages() {
    while (ZHashTable* m = zMsgDequeue()) delete m;
}

// The plug-in started (pool sized for this machine) around each test, the live model built.
class UpdateThreads : public ::testing::Test {
  protected:
    void SetUp() override {
        drainMessages();
        kin::startup();
        ASSERT_NE(g_pThreadPool, nullptr);
        buildModel(kSystem);
        // No data references: the update has no measured traces to rebuild and harvests
        // an experiment only once it is simulated.
        for (int i = 0; i < kSystem.experiments.count; i++)
            dynamic_cast<TevrolExperiment*>(kSystem.experiments.vec[i])->measuredStale = 0;
    }
    void TearDown() override {
        kin::shutdown();
        EXPECT_EQ(g_pThreadPool, nullptr);
        kSystem.clear();
        drainMessages();
    }
};

TEST_F(UpdateThreads, EightExperimentsSimulatedOnWorkersEqualSerialRun) {
    setStates(kSystem, SIM_NEEDS);
    std::set<int> plotted;
    int endpoints = 0;
    auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(kHangSeconds);
    while ((int)plotted.size() < EXPERIMENTS && std::chrono::steady_clock::now() < until) {
        kin::update();
        while (ZHashTable* m = zMsgDequeue()) {
            if (!strcmp(m->getS("type", ""), "Kin_ResidualPlotUpdate")) plotted.insert(m->getI("expIndex", -1));
            if (!strcmp(m->getS("type", ""), "Kin_UpdateEndpoints")) endpoints++;
            delete m;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_EQ((int)plotted.size(), EXPERIMENTS);
    EXPECT_EQ(*plotted.begin(), 0);
    EXPECT_EQ(*plotted.rbegin(), EXPERIMENTS - 1);
    EXPECT_EQ(endpoints, EXPERIMENTS);
    EXPECT_EQ(countState(kSystem, SIM_IDLE), EXPERIMENTS);
    // Every harvested experiment names its residual weighting for the legend.
    for (int i = 0; i < EXPERIMENTS; i++) EXPECT_TRUE(kSystem.experiments.vec[i]->viewInfo.has("chi2Normalized")) << i;

    KineticSystem serial;
    buildModel(serial);
    ASSERT_EQ(serial.simulate(1, -1), 1);
    for (int i = 0; i < EXPERIMENTS; i++) {
        KineticTrace& w = kSystem.experiments.vec[i]->traceC;
        KineticTrace& s = serial.experiments.vec[i]->traceC;
        ASSERT_EQ(w.cols, s.cols) << i;
        ASSERT_GT(w.cols, 2) << i;
        for (int c = 0; c < w.cols; c++) {
            ASSERT_EQ(w.time[c], s.time[c]) << i << " " << c;
            for (int r = 0; r < w.rows; r++) ASSERT_EQ(w.data[c * w.rows + r], s.data[c * s.rows + r]);
        }
        // Independent truth at the end: A + B is conserved and A -> a0 k-1/(k+1 + k-1).
        double a0 = 1.0 + i, t = w.time[w.cols - 1];
        double a = a0 / 3.0 + (2.0 * a0 / 3.0) * exp(-3.0 * t);
        EXPECT_NEAR(w.data[(w.cols - 1) * w.rows + 0], a, 1e-6 * a0) << i;
        EXPECT_NEAR(w.data[(w.cols - 1) * w.rows + 1], a0 - a, 1e-6 * a0) << i;
    }
}

// A series member left needing simulation on its own (a titration that gave the model up
// to the window) is requested as its master would be: it must not wait forever.
TEST_F(UpdateThreads, AMemberNeedingSimulationAloneIsSimulated) {
    KineticExperiment* member = kSystem.addSeriesExperiment(0, kSystem.reagentFindByName("A"), 0, 0);
    ASSERT_NE(member, nullptr);
    kSystem.allocParameterInfo(nullptr);
    kSystem.compile();
    setStates(kSystem, SIM_IDLE);
    kSystem.simulationStateMutex.lock();
    member->simState = SIM_NEEDS;
    kSystem.simulationStateMutex.unlock();
    // As after the job that left it so ended: the next frame is not an idle one.
    gIdling = 0;
    auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(kHangSeconds);
    while (countState(kSystem, SIM_IDLE) < kSystem.experiments.count && std::chrono::steady_clock::now() < until) {
        kin::update();
        drainMessages();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_EQ(countState(kSystem, SIM_IDLE), kSystem.experiments.count);
    EXPECT_GT(member->traceC.cols, 2);
    EXPECT_EQ(kSystem.experiments.vec[0]->traceC.cols, 0) << "its master was not simulated";
}

TEST_F(UpdateThreads, NothingRequestedWhileThreadPoolVariableIsZero) {
    Kin_threadPool = 0;
    setStates(kSystem, SIM_NEEDS);
    kin::update();
    EXPECT_EQ(countState(kSystem, SIM_NEEDS), EXPERIMENTS);
    Kin_threadPool = 1;
    // An experiment without reagents asks for nothing either.
    for (int i = 0; i < EXPERIMENTS; i++) kSystem.paramSetIC(i, kSystem.reagentFindByName("A"), 0.0);
    kin::update();
    EXPECT_EQ(countState(kSystem, SIM_NEEDS), EXPERIMENTS);
}

TEST_F(UpdateThreads, ThirdSimulateRequestQueuesNothingAndPendingTaskTakesItsExperiments) {
    ThreadPool* pool = g_pThreadPool;
    auto simulateTasks = [&](int* pending, int* active) {
        pool->lockTaskList();
        int n = pool->taskCount("simulate", pending, active);
        pool->unlockTaskList();
        return n;
    };
    int pending = 0, active = 0;
    {
        // Holding the structure mutex keeps the first task running (waiting for it).
        PMutexLock structure(kSystem.structureMutex);
        kSystem.experiments.vec[0]->simState = SIM_NEEDS;
        TP_REQUEST_simulate(&kSystem);
        auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(kHangSeconds);
        while (simulateTasks(&pending, &active) && active == 0 && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_EQ(active, 1);
        kSystem.simulationStateMutex.lock();
        kSystem.experiments.vec[1]->simState = SIM_NEEDS;
        kSystem.simulationStateMutex.unlock();
        TP_REQUEST_simulate(&kSystem);
        kSystem.simulationStateMutex.lock();
        kSystem.experiments.vec[2]->simState = SIM_NEEDS;
        kSystem.simulationStateMutex.unlock();
        TP_REQUEST_simulate(&kSystem);  // refused: two are there, running or waiting for the mutex
        EXPECT_EQ(simulateTasks(&pending, &active), 2);
        EXPECT_GE(active, 1);
        EXPECT_EQ(countState(kSystem, SIM_REQUESTED), 3);
    }
    auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(kHangSeconds);
    while ((countState(kSystem, SIM_SIMULATED) < 3 || simulateTasks(nullptr, nullptr)) &&
           std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(countState(kSystem, SIM_SIMULATED), 3);
    EXPECT_EQ(countState(kSystem, SIM_IDLE), EXPERIMENTS - 3);
}

}  // namespace
