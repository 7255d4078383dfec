// The open fit or DuvAvovi job: opened at its request, closed when its end is handled, and
// answered in one place whichever of its stages it is in.
#include <gtest/gtest.h>

#include "kin_jobs.h"
#include "kin_project.h"

TEST(KinJobs, OpenUntilItsOwnRunIsClosed) {
    ASSERT_EQ(kinJobIsOpen(), 0);
    int fit = kinJobOpen(KJ_FIT);
    EXPECT_GT(fit, 0);
    EXPECT_EQ(kinJobIsOpen(), 1);
    EXPECT_EQ(kinJobOpenKind(), KJ_FIT);
    EXPECT_EQ(kinJobRun(KJ_FIT), fit);
    EXPECT_EQ(kinJobRun(KJ_DUVAVOVI), 0);
    // The end of an older run, or of none, closes nothing.
    kinJobClose(fit - 1);
    kinJobClose(0);
    EXPECT_EQ(kinJobOpenKind(), KJ_FIT);
    kinJobClose(fit);
    EXPECT_EQ(kinJobIsOpen(), 0);
    EXPECT_EQ(kinJobOpenKind(), KJ_NONE);
    EXPECT_EQ(kinJobRun(KJ_FIT), 0);
}

TEST(KinJobs, ANewRequestReplacesTheOpenRun) {
    int first = kinJobOpen(KJ_DUVAVOVI);
    int second = kinJobOpen(KJ_DUVAVOVI);
    EXPECT_GT(second, first);
    kinJobClose(first);
    EXPECT_EQ(kinJobOpenKind(), KJ_DUVAVOVI);
    EXPECT_EQ(kinJobRun(KJ_DUVAVOVI), second);
    kinJobClose(second);
    EXPECT_EQ(kinJobIsOpen(), 0);
}

// A worker still on its job keeps it open after the window closed it: a stopped search
// works until its next poll, a fit until its record is free.
TEST(KinJobs, AWorkerStillWorkingKeepsTheJobOpen) {
    struct Case {
        std::atomic<bool>* computing;
        std::atomic<int>* busy;
        KinJobKind kind;
    } cases[] = {{&gComputingDuvAvovi, nullptr, KJ_DUVAVOVI}, {nullptr, &globalFit.busy, KJ_FIT},
                 {nullptr, &repoFit.busy, KJ_FIT}};
    for (const Case& c : cases) {
        if (c.computing) *c.computing = true;
        if (c.busy) *c.busy = 1;
        EXPECT_EQ(kinJobOpenKind(), c.kind);
        EXPECT_EQ(kinJobIsOpen(), 1);
        if (c.computing) *c.computing = false;
        if (c.busy) *c.busy = 0;
        EXPECT_EQ(kinJobIsOpen(), 0);
    }
    EXPECT_EQ(kinJobWorkerMayWrite(), 0);
    globalFit.busy = 1;
    EXPECT_EQ(kinJobWorkerMayWrite(), 1);
    globalFit.busy = 0;
}
