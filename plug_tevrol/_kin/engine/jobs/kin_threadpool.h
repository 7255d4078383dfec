// kin_threadpool.h: the pool of worker threads that runs the plug-in's long computations,
// and the cancel tokens its jobs poll.
//
// Sections:
//   Cancel tokens  - one per cancellable job; a stop cancels every token drawn before it
//   ThreadPoolTask - one queued or running task
//   ThreadPool     - the workers, the task lists and their lock
//
// Workers are stopped cooperatively: free() cancels every token, drops the pending tasks
// that have none (cancellable ones still run, see their cancel and return at once),
// wakes the idle workers and joins them all. A task that ignores its token is waited
// for, so long work must poll tpCancelRequested() between evaluations.
#pragma once

#include <pthread.h>

#include <atomic>
#include <cstdint>

#include "zintegrator.h"
#include "ztl.h"

// ---------------------------------------------------------------------------
// Cancel tokens
// ---------------------------------------------------------------------------

// A job's cancel token: the serial its request drew (from 1 up; 0 is no token).
// A token is cancelled once a stop has moved the boundary past it, so a stop can
// never be undone by a later start, and stopping one job never touches a younger one.
typedef int64_t TPCancelToken;

// A fresh token, younger than every token drawn before.
TPCancelToken tpTokenNew();
// Cancels every token older than t (t itself stays live).
void tpCancelBefore(TPCancelToken t);
// Cancels every token drawn so far.
void tpCancelAll();
// 1 when t is cancelled; the null token 0 is never cancelled.
int tpTokenCancelled(TPCancelToken t);

// The token of the job that runs on the calling thread (0 outside a cancellable job).
TPCancelToken tpCurrentToken();
// Sets the calling thread's token, returning the one it replaces. The simulations the
// thread runs look at it too (kineticSetThreadCancel): a cancel stops them within one
// integrator step, and they report themselves cancelled.
TPCancelToken tpSetCurrentToken(TPCancelToken t);
// 1 when the job running on the calling thread was asked to stop. Fits, DuvAvovi
// searches and their counted jobs poll this between evaluations.
int tpCancelRequested();

// Stops of every job (tpCancelAll) so far. Work that such a stop must end, while the start
// of a younger job (tpCancelBefore) must not, takes the count when it is requested: the
// background simulation, which every fit's start would otherwise end.
int64_t tpStopAllCount();
// 1 once a stop of every job has come after the count since.
int tpStoppedAllSince(int64_t since);
// While it lives, the simulations of the calling thread stop once a stop of every job has
// come after the count since (the pool's stop is one).
struct TPStopAllSince {
    ZCancelSignal saved;
    explicit TPStopAllSince(int64_t since);
    ~TPStopAllSince();
    TPStopAllSince(const TPStopAllSince&) = delete;
    TPStopAllSince& operator=(const TPStopAllSince&) = delete;
};

// While it lives (and active is set), the simulations of the calling worker's task stop
// only when a pool is stopped, not for its job's own cancel: a fit the user stopped still
// evaluates the point it ends at, while closing the window ends that evaluation too. A
// task without a token runs under it whole. For pool workers only: the pool's stop is
// counted from the start of the worker's task.
struct TPPoolStopOnly {
    ZCancelSignal saved;
    explicit TPPoolStopOnly(int active);
    ~TPPoolStopOnly();
    TPPoolStopOnly(const TPPoolStopOnly&) = delete;
    TPPoolStopOnly& operator=(const TPPoolStopOnly&) = delete;
};

// ---------------------------------------------------------------------------
// ThreadPoolTask
// ---------------------------------------------------------------------------

// One task; copied by value from the pending list to the active list.
struct ThreadPoolTask {
    char name[64];              // job name, at most 63 characters
    void (*function)(void*);    // the task function
    void* argument;             // owned by the pool once queued; released with plain operator delete
    int threadIndex;            // -1 while pending, else the worker that runs it
    TPCancelToken token;        // the job's token, made current on its worker (0 none)
};

// ---------------------------------------------------------------------------
// ThreadPool
// ---------------------------------------------------------------------------

// Named tasks started first in, first out on a fixed set of workers.
class ThreadPool {
  public:
    ZTLVec<pthread_t> threads;               // one handle per worker; index = thread index
    std::atomic<int> shutdown;               // 1 tells the workers to leave
    ZTLVec<ThreadPoolTask> pendingTasks;     // not yet started, oldest first
    ZTLVec<ThreadPoolTask> activeTasks;      // running, each with its worker's index
    pthread_mutex_t taskListMutex;           // guards both task lists
    pthread_cond_t pendingTaskCond;          // idle workers wait here for a task or the stop
    // Tasks that have returned, under the task-list lock: with the lists it tells whether
    // any work ran between two looks, even work that began and ended between them.
    unsigned tasksEnded;
    // The CPU time the workers' threads spent in tasks that have returned, seconds, under
    // the task-list lock: the work the pool did, whatever other threads the process runs
    // (the renderer's among them).
    double tasksCpuSeconds;

    ThreadPool();
    ~ThreadPool();
    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;

    // Stops any workers, then starts n new ones.
    void alloc(int n);
    // Stops the workers: every cancel token is cancelled, pending tasks without one are
    // dropped (their arguments released), and each worker is joined once the tasks it
    // takes have returned.
    void free();
    // Queues a task; 1 queued (the pool owns argument from now on), 0 refused (the
    // caller still owns it): maxSame > 0 and that many tasks of the name are pending
    // or running, or the pool is stopping.
    int setTask(const char* name, void (*function)(void*), void* argument, int maxSame,
                TPCancelToken token = 0);
    // Pending and active tasks of the name (every task for a null name), stored where
    // the pointers are not null; returns their sum. Takes no lock: bracket it with
    // lockTaskList and unlockTaskList.
    int taskCount(const char* name, int* pending, int* active);
    void lockTaskList();
    void unlockTaskList();

    // The worker's loop; public only so the thread entry can reach it.
    void workerMain(int threadIndex);

  private:
    int workersRunning;                      // handles in threads that must be joined
};

// Size of the plug-in's pool for a machine with that many physical cores: 4 per core, at most 29.
int threadPoolSizeFor(int physicalCores);
