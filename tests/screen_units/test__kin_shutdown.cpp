// The plug-in's shutdown keeps the worker pool until its workers are joined: a search
// stopped by the shutdown may still ask the pool for work as it ends.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "_kin.h"
#include "kin_thread2.h"
#include "thread_test_util.h"
#include "zmsg.h"

namespace {

void sleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// What the stand-in work functions saw.
struct Probe {
    std::atomic<int> started{0}, ended{0}, boundaries{0};
    std::atomic<int> poolSeenLate{-1};
};
Probe* probe = nullptr;

// A search that, once stopped, ends its evaluation and then asks for one more boundary
// job, reading the pool pointer as a search does.
void lateDuvAvovi(FitData*, double, const DuvAvoviSettings&) {
    probe->started++;
    while (!tpCancelRequested()) sleepMs(1);
    sleepMs(50);
    probe->poolSeenLate = g_pThreadPool != nullptr;
    TP_REQUEST_computeBoundaryFitSet("k+1", 1.0, 2.0, 3.0);
    TP_WAIT_computeBoundaryFitSet();
    probe->ended++;
}

int countedBoundary(const char*, double, double, double) {
    probe->boundaries++;
    return tpCancelRequested() ? 0 : 1;
}

void dropMessages() {
    while (ZHashTable* m = zMsgDequeue()) delete m;
}

class ShutdownThreads : public ::testing::Test {
  protected:
    Probe p;
    FitData f1;
    void SetUp() override {
        probe = &p;
        tpJobWork = TPJobWork();
        tpJobWork.boundary = countedBoundary;
        dropMessages();
        fitRequest = 0;
    }
    void TearDown() override {
        if (g_pThreadPool) {
            TP_REQUEST_fit(nullptr, nullptr);
            delete g_pThreadPool;
            g_pThreadPool = nullptr;
        }
        dropMessages();
        tpJobWork = TPJobWork();
        probe = nullptr;
    }
};

TEST_F(ShutdownThreads, PoolStaysUntilTheStoppedSearchHasEnded) {
    kin::startup();
    ASSERT_NE(g_pThreadPool, nullptr);
    tpJobWork.duvAvovi = lateDuvAvovi;
    TP_REQUEST_duvAvovi(&f1);
    ASSERT_TRUE(waitFor([&] { return p.started == 1; }));
    kin::shutdown();
    EXPECT_EQ(g_pThreadPool, nullptr);
    EXPECT_EQ(p.ended, 1);
    EXPECT_EQ(p.poolSeenLate, 1);
    EXPECT_EQ(p.boundaries, 0);
    EXPECT_EQ(computeBoundaryFitSet_jobs.count, 0);
}

}  // namespace
