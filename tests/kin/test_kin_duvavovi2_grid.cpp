// A DuvAvovi search stopped by the user while its grid is partly filled and then resumed
// ends with the grid an uninterrupted run fills, fit for fit, on the "A = B" fit; resumed on
// another grid size, it regrows the grid at that size while the window reads it.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "kin_duvavovi2.h"
#include "kin_thread2.h"
#include "kin_tuning.h"
#include "kin_threadpool.h"
#include "model_fit_fixture.h"
#include "thread_test_util.h"
#include "zmsg.h"

using namespace modelfit;

namespace {

void drain() {
    while (ZHashTable* m = zMsgDequeue()) delete m;
}

// Stops a search still running (a failed wait leaves one) and ends the pool.
void stopPool() {
    if (!g_pThreadPool) return;
    TP_REQUEST_duvAvovi(nullptr);
    delete g_pThreadPool;
    g_pThreadPool = nullptr;
}

// Restores the DuvAvovi tuning the test changes, stops the pool and empties the store.
struct GridRunGuard {
    int pool = Kin_threadPool, steps = Kin_duvavoviGridSteps, interior = Kin_duvavoviSampleInterior;
    ~GridRunGuard() {
        stopPool();
        Kin_threadPool = pool;
        Kin_duvavoviGridSteps = steps;
        Kin_duvavoviSampleInterior = interior;
        fitRequest = 0;
        gDuvAvoviData.clear();
        gDuvAvoviData.settings.clear();
        drain();
    }
};

// The grid's fits as (k+1, k-1, chi2), lowest chi2 first.
std::vector<double> gridFits() {
    std::vector<double> out;
    GridSet* g = gDuvAvoviData.gridFitSet("k+1", "k-1");
    if (!g) return out;
    PMutexLock lock(g->mutex);
    g->sortByValue("Chi2");
    for (int i = 0; i < g->fitCount; i++) {
        FitData* f = g->ppFitData[i];
        for (double v : {f->paramByName("k+1")->bestFitVal, f->paramByName("k-1")->bestFitVal, f->chi2})
            out.push_back(v);
    }
    return out;
}

int gridFitCount() {
    GridSet* g = gDuvAvoviData.gridFitSet("k+1", "k-1");
    if (!g) return 0;
    PMutexLock lock(g->mutex);
    return g->fitCount;
}

struct DuvAvoviGridThreads : testing::Test {
    GridRunGuard guard;
    ABFit ab{{1.0, 2.0}, 1.0, 0.5};
    void SetUp() override {
        ASSERT_GT(ab.setupResult, 0);
        Kin_duvavoviGridSteps = 8;
        Kin_duvavoviSampleInterior = 0;
        ab.fd.properties.putI("gridsample", 1);
        drain();
    }
    // Before the fixture's model goes: the pool's workers may still refit it.
    void TearDown() override { stopPool(); }
    int poolIdle() {
        g_pThreadPool->lockTaskList();
        int n = g_pThreadPool->taskCount(nullptr, nullptr, nullptr);
        g_pThreadPool->unlockTaskList();
        return n == 0;
    }
    // Requests the search on the pool; with stopAt above 0 the user stops it once the
    // grid holds that many fits. Returns once the search has ended.
    void searchOnPool(int stopAt) {
        TP_REQUEST_duvAvovi(&ab.fd);
        if (stopAt > 0) {
            ASSERT_TRUE(waitFor([&] { return gridFitCount() >= stopAt; }));
            TP_REQUEST_duvAvovi(nullptr);
        }
        ASSERT_TRUE(waitFor([&] { return !tpFitJobLive() && !gComputingDuvAvovi.load() && poolIdle(); }));
    }
    // Starts the pool and the search, which the user stops once the grid holds twenty fits.
    void stopAfterTwentyGridFits() {
        zMsgMutex = msgQueueMutexFunc;
        g_pThreadPool = new ThreadPool();
        g_pThreadPool->alloc(3);
        Kin_threadPool = 1;
        searchOnPool(20);
    }
};

}  // namespace

TEST_F(DuvAvoviGridThreads, StoppedAfterTwentyGridFitsResumesToTheUninterruptedGrid) {
    stopAfterTwentyGridFits();
    int stoppedAt = gridFitCount();
    ASSERT_GE(stoppedAt, 20);
    ASSERT_TRUE(gDuvAvoviData.canResume());
    searchOnPool(0);
    std::vector<double> resumed = gridFits();
    double resumedBest = gDuvAvoviData.bestFit.chi2;
    EXPECT_FALSE(gDuvAvoviData.canResume());
    // Enough cells that twenty fits left the grid open.
    EXPECT_GT((int)resumed.size() / 3, stoppedAt);
    for (size_t i = 2; i < resumed.size(); i += 3) EXPECT_GT(resumed[i], 0) << "fit " << i / 3;

    // The same grid filled in one go, on the boundaries both runs share.
    gDuvAvoviData.clearGrids();
    searchOnPool(0);
    EXPECT_EQ(resumed, gridFits());
    EXPECT_EQ(resumedBest, gDuvAvoviData.bestFit.chi2);
}

// The user stops the search, changes the grid size and resumes: the grid laid out for the
// old size is emptied and regrown at the new one while the window goes on drawing it, as
// it does every frame (its fits, its bins, the ranges its axes are labelled with). The
// thread sanitizer's build of this test checks the worker's emptying and laying out of the
// grid against those reads.
TEST_F(DuvAvoviGridThreads, ResumedOnAnotherGridSizeRegrowsTheGridTheWindowReads) {
    stopAfterTwentyGridFits();
    ASSERT_TRUE(gDuvAvoviData.canResume());
    Kin_duvavoviGridSteps = 5;
    std::atomic<bool> done{false};
    double seen = 0;
    std::thread window([&] {
        while (!done) {
            gDuvAvoviData.readGrid("k+1", "k-1", [&](GridSet& g) {
                seen += g.properties.getD("minp1", 0) + g.properties.getD("maxp2", 0);
                for (int i = 0; i < g.fitCount; i++) seen += g.ppFitData[i]->chi2;
                ZHash2D& hash = g.spatialHash;
                for (int r = 0; hash.bins && r < hash.rows; r++)
                    for (int c = 0; c < hash.cols; c++)
                        for (ZHash2DElement* e = *hash.getBinByRowCol(r, c); e; e = e->next)
                            seen += ((FitData*)e->payload)->chi2;
            });
        }
    });
    searchOnPool(0);
    done = true;
    window.join();
    EXPECT_FALSE(gDuvAvoviData.canResume());
    GridSet* g = gDuvAvoviData.gridFitSet("k+1", "k-1");
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->properties.getI("gridsteps"), 5);
    std::vector<double> resumed = gridFits();
    // One fit per bin at most: none of the old size's fits is left.
    EXPECT_LE((int)resumed.size() / 3, 25);

    // The same grid grown in one go at the new size.
    gDuvAvoviData.clearGrids();
    searchOnPool(0);
    EXPECT_EQ(resumed, gridFits());
    EXPECT_GT(seen, 0);
}
