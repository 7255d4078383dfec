// The worker pool: its size, first-in first-out starts, the per-name limit, task
// argument ownership, and a cooperative stop that joins every worker.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "kin_threadpool.h"
#include "thread_test_util.h"
#include "zmsg.h"
#include "ztime.h"

namespace {

// Shared state of the test tasks.
struct Log {
    std::atomic<int> gateOpen{0};
    std::atomic<int> started{0};
    std::atomic<int> order[16];
    std::atomic<int> running{0};
    Log() {
        for (auto& o : order) o = -1;
    }
};

// A plain task record, as the jobs use: released by the pool without a destructor.
struct TaskArgs {
    Log* log;
    int index;
};

// Records its start position, then waits for the gate.
void gatedTask(void* p) {
    TaskArgs* a = (TaskArgs*)p;
    a->log->running++;
    int pos = a->log->started++;
    if (pos < 16) a->log->order[pos] = a->index;
    while (!a->log->gateOpen) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    a->log->running--;
}

// Runs until its job is cancelled, then queues a message as a report would.
void cancellableTask(void* p) {
    TaskArgs* a = (TaskArgs*)p;
    a->log->running++;
    while (!tpCancelRequested()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    zMsgQueue("type=PoolTestStopped index=%d", a->index);
    a->log->running--;
}

void throwingTask(void*) { throw std::runtime_error("task failure"); }

int activeCount(ThreadPool& pool, const char* name) {
    int active = 0;
    pool.lockTaskList();
    pool.taskCount(name, nullptr, &active);
    pool.unlockTaskList();
    return active;
}

TEST(PoolThreads, SizeIsFourPerCoreAtMostTwentyNine) {
    const int cases[][2] = {{0, 4}, {1, 4}, {4, 16}, {7, 28}, {8, 29}, {64, 29}};
    for (auto& c : cases) EXPECT_EQ(threadPoolSizeFor(c[0]), c[1]) << c[0];
}

TEST(PoolThreads, NamedTasksStartFirstInFirstOut) {
    Log log;
    ThreadPool pool;
    pool.alloc(1);
    const char* names[] = {"fit", "spectraModel", "duvavovi", "fit", "simulate", "computeGridFitSet"};
    for (int i = 0; i < 6; i++) ASSERT_EQ(pool.setTask(names[i], gatedTask, new TaskArgs{&log, i}, 0), 1);
    ASSERT_TRUE(waitFor([&] { return log.started == 1; }));
    // The rest wait in arrival order.
    pool.lockTaskList();
    ASSERT_EQ(pool.pendingTasks.count, 5);
    for (int i = 0; i < 5; i++) {
        EXPECT_STREQ(pool.pendingTasks.vec[i].name, names[i + 1]);
        EXPECT_EQ(pool.pendingTasks.vec[i].threadIndex, -1);
    }
    ASSERT_EQ(pool.activeTasks.count, 1);
    EXPECT_EQ(pool.activeTasks.vec[0].threadIndex, 0);
    pool.unlockTaskList();
    log.gateOpen = 1;
    ASSERT_TRUE(waitFor([&] { return activeCount(pool, nullptr) == 0 && log.started == 6; }));
    for (int i = 0; i < 6; i++) EXPECT_EQ(log.order[i], i);
}

TEST(PoolThreads, LimitOfTwoRefusesThirdWhetherPendingOrRunning) {
    Log log;
    // No workers: both stay pending.
    {
        ThreadPool idle;
        EXPECT_EQ(idle.setTask("simulate", gatedTask, new TaskArgs{&log, 0}, 2), 1);
        EXPECT_EQ(idle.setTask("simulate", gatedTask, new TaskArgs{&log, 1}, 2), 1);
        TaskArgs third{&log, 2};
        EXPECT_EQ(idle.setTask("simulate", gatedTask, &third, 2), 0);  // still ours
        EXPECT_EQ(idle.setTask("fit", gatedTask, new TaskArgs{&log, 3}, 2), 1);  // other names count apart
        int pending = -1, active = -1;
        idle.lockTaskList();
        EXPECT_EQ(idle.taskCount("simulate", &pending, &active), 2);
        EXPECT_EQ(idle.taskCount(nullptr, nullptr, nullptr), 3);
        idle.unlockTaskList();
        EXPECT_EQ(pending, 2);
        EXPECT_EQ(active, 0);
    }  // the pending records are released with the pool
    // One running, one pending.
    ThreadPool pool;
    pool.alloc(2);
    ASSERT_EQ(pool.setTask("simulate", gatedTask, new TaskArgs{&log, 0}, 2), 1);
    ASSERT_TRUE(waitFor([&] { return log.started == 1; }));
    ASSERT_EQ(pool.setTask("other", gatedTask, new TaskArgs{&log, 1}, 0), 1);  // keeps the second worker busy
    ASSERT_TRUE(waitFor([&] { return log.started == 2; }));
    ASSERT_EQ(pool.setTask("simulate", gatedTask, new TaskArgs{&log, 2}, 2), 1);
    TaskArgs third{&log, 3};
    EXPECT_EQ(pool.setTask("simulate", gatedTask, &third, 2), 0);
    // Without a limit any number is taken.
    for (int i = 0; i < 10; i++) EXPECT_EQ(pool.setTask("simulate", gatedTask, new TaskArgs{&log, 4 + i}, 0), 1);
    log.gateOpen = 1;
    ASSERT_TRUE(waitFor([&] { return log.started == 13; }));
}

TEST(PoolThreads, ExceptionInTaskIsContained) {
    Log log;
    ThreadPool pool;
    pool.alloc(1);
    log.gateOpen = 1;
    ASSERT_EQ(pool.setTask("thrower", throwingTask, nullptr, 0), 1);
    ASSERT_EQ(pool.setTask("after", gatedTask, new TaskArgs{&log, 7}, 0), 1);
    ASSERT_TRUE(waitFor([&] { return log.started == 1 && activeCount(pool, nullptr) == 0; }));
    EXPECT_EQ(log.order[0], 7);
    EXPECT_NE(traceLog().find("ThreadPool: task thrower ended by an exception"), std::string::npos);
}

TEST(PoolThreads, ShutdownCancelsRunningJobJoinsWorkersAndKeepsMessages) {
    zMsgMutex = msgQueueMutexFunc;  // workers queue messages, as the frame arranges
    while (ZHashTable* m = zMsgDequeue()) delete m;
    Log log;
    const int n = 4;
    auto* pool = new ThreadPool();
    pool->alloc(n);
    ASSERT_EQ(pool->setTask("fit", cancellableTask, new TaskArgs{&log, 1}, 0, tpTokenNew()), 1);
    ASSERT_TRUE(waitFor([&] { return log.running == 1; }));
    // Queued behind busy workers, these never start.
    Log blocked;
    for (int i = 0; i < n - 1; i++) ASSERT_EQ(pool->setTask("gate", gatedTask, new TaskArgs{&blocked, i}, 0), 1);
    ASSERT_TRUE(waitFor([&] { return blocked.started == n - 1; }));
    Log never;
    for (int i = 0; i < 5; i++) ASSERT_EQ(pool->setTask("late", gatedTask, new TaskArgs{&never, i}, 0), 1);
    // The gated tasks end while the stop is under way; the late ones must not start then.
    std::thread opener([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        blocked.gateOpen = 1;
    });
    delete pool;
    opener.join();
    EXPECT_EQ(log.running, 0);  // joined: the job has returned
    EXPECT_EQ(blocked.running, 0);
    EXPECT_EQ(never.started, 0);
    // The report queued while stopping is in the queue.
    ZHashTable* m = zMsgDequeue();
    ASSERT_NE(m, nullptr);
    EXPECT_STREQ(m->getS("type"), "PoolTestStopped");
    EXPECT_EQ(m->getI("index"), 1);
    delete m;
    std::string trace = traceLog();
    for (int i = 0; i < n; i++) {
        char line[64];
        snprintf(line, sizeof line, "**** ThreadPool: thread %d exiting.\n", i);
        EXPECT_NE(trace.find(line), std::string::npos) << line;
    }
}

TEST(PoolThreads, StopDropsPendingTasksAndRefusesNewOnes) {
    Log log;
    ThreadPool pool;
    pool.alloc(1);
    ASSERT_EQ(pool.setTask("gate", gatedTask, new TaskArgs{&log, 0}, 0), 1);
    ASSERT_TRUE(waitFor([&] { return log.started == 1; }));
    for (int i = 1; i < 4; i++) ASSERT_EQ(pool.setTask("gate", gatedTask, new TaskArgs{&log, i}, 0), 1);
    std::thread opener([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        log.gateOpen = 1;
    });
    pool.free();
    opener.join();
    EXPECT_EQ(log.started, 1);  // the pending three never ran
    EXPECT_EQ(pool.threads.count, 0);
    TaskArgs refused{&log, 9};
    EXPECT_EQ(pool.setTask("gate", gatedTask, &refused, 0), 0);
    // A pool can be started again after a stop.
    pool.alloc(2);
    ASSERT_EQ(pool.setTask("gate", gatedTask, new TaskArgs{&log, 5}, 0), 1);
    ASSERT_TRUE(waitFor([&] { return log.started == 2; }));
    EXPECT_EQ(log.order[1], 5);
}

// What a task measured of itself.
struct CpuArgs {
    double burn;                 // CPU seconds to spend, 0 to sleep instead
    std::atomic<double>* spent;  // the task adds its thread's CPU time here
};

// Burns CPU until its own thread has spent burn, or sleeps 50 ms without working.
void cpuTask(void* p) {
    CpuArgs* a = (CpuArgs*)p;
    double c0 = zTimeThreadCpuSeconds();
    if (a->burn > 0) {
        volatile double x = 0;
        while (zTimeThreadCpuSeconds() - c0 < a->burn) x = x + 1;
    } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    double own = zTimeThreadCpuSeconds() - c0, seen = a->spent->load();
    while (!a->spent->compare_exchange_weak(seen, seen + own)) {
    }
}

TEST(PoolThreads, TaskCpuIsCountedFromTheWorkersThreadsNotTheWallClock) {
    ThreadPool pool;
    pool.alloc(3);
    std::atomic<double> spent{0};
    // Six working tasks on three workers, and two that only wait.
    for (int i = 0; i < 6; i++) ASSERT_EQ(pool.setTask("burn", cpuTask, new CpuArgs{0.02, &spent}, 0), 1);
    for (int i = 0; i < 2; i++) ASSERT_EQ(pool.setTask("sleep", cpuTask, new CpuArgs{0, &spent}, 0), 1);
    auto ended = [&] {
        pool.lockTaskList();
        unsigned n = pool.tasksEnded;
        pool.unlockTaskList();
        return n == 8;
    };
    ASSERT_TRUE(waitFor(ended));
    pool.lockTaskList();
    double counted = pool.tasksCpuSeconds;
    pool.unlockTaskList();
    // At least what the tasks measured of themselves; the margin is the pool's own
    // bookkeeping around each task, far below the 100 ms the sleepers waited.
    EXPECT_GE(counted, spent.load());
    EXPECT_GE(counted, 6 * 0.02);
    EXPECT_LT(counted, spent.load() + 0.05);
}

TEST(PoolThreads, CancelTokensAreOrderedAndNeverRevived) {
    TPCancelToken a = tpTokenNew(), b = tpTokenNew(), c = tpTokenNew();
    EXPECT_FALSE(tpTokenCancelled(a) || tpTokenCancelled(b) || tpTokenCancelled(c));
    tpCancelBefore(c);
    EXPECT_TRUE(tpTokenCancelled(a));
    EXPECT_TRUE(tpTokenCancelled(b));
    EXPECT_FALSE(tpTokenCancelled(c));
    tpCancelBefore(a);  // an older boundary does not revive b
    EXPECT_TRUE(tpTokenCancelled(b));
    tpCancelAll();
    EXPECT_TRUE(tpTokenCancelled(c));
    EXPECT_FALSE(tpTokenCancelled(0));
    EXPECT_FALSE(tpTokenCancelled(tpTokenNew()));
    EXPECT_EQ(tpCurrentToken(), 0);
    EXPECT_FALSE(tpCancelRequested());
}

}  // namespace
