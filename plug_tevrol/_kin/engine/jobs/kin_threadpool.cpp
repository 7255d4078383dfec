// kin_threadpool.cpp: the worker pool and the cancel tokens of its jobs.
#include "kin_threadpool.h"

#include <cstring>
#include <ctime>
#include <new>

#include "kineticbase.h"
#include "zplatform.h"
#include "ztime.h"
#include "ztrace.h"
#include "zwake.h"

// ---------------------------------------------------------------------------
// Cancel tokens
// ---------------------------------------------------------------------------

namespace {

std::atomic<int64_t> gTokenSerial{0};     // last token drawn
std::atomic<int64_t> gCancelBoundary{1};  // tokens below it are cancelled
thread_local TPCancelToken gCurrentToken = 0;
std::atomic<int64_t> gPoolStops{0};         // raised by every pool's stop
std::atomic<int64_t> gStopsAll{0};          // raised by every stop of all jobs
thread_local int64_t gPoolStopsAtStart = -1;  // its value when the worker's task started, -1 off a task

// The boundary only ever moves up, so two stops racing cannot revive a token.
void raiseBoundary(int64_t to) {
    int64_t seen = gCancelBoundary.load();
    while (seen < to && !gCancelBoundary.compare_exchange_weak(seen, to)) {
    }
}

}  // namespace

TPCancelToken tpTokenNew() { return ++gTokenSerial; }

void tpCancelBefore(TPCancelToken t) { raiseBoundary(t); }

void tpCancelAll() {
    raiseBoundary(gTokenSerial.load() + 1);
    gStopsAll++;
}

int64_t tpStopAllCount() { return gStopsAll.load(); }

int tpStoppedAllSince(int64_t since) { return gStopsAll.load() > since; }

TPStopAllSince::TPStopAllSince(int64_t since) : saved(kineticThreadCancel()) {
    ZCancelSignal signal;
    signal.counter = &gStopsAll;
    signal.serial = since;
    kineticSetThreadCancel(signal);
}

TPStopAllSince::~TPStopAllSince() { kineticSetThreadCancel(saved); }

int tpTokenCancelled(TPCancelToken t) { return t > 0 && t < gCancelBoundary.load(); }

TPCancelToken tpCurrentToken() { return gCurrentToken; }

TPCancelToken tpSetCurrentToken(TPCancelToken t) {
    TPCancelToken old = gCurrentToken;
    gCurrentToken = t;
    // Cancelled once the boundary has passed the token, as tpTokenCancelled says.
    ZCancelSignal signal;
    if (t > 0) {
        signal.counter = &gCancelBoundary;
        signal.serial = t;
    }
    kineticSetThreadCancel(signal);
    return old;
}

int tpCancelRequested() { return tpTokenCancelled(gCurrentToken); }

TPPoolStopOnly::TPPoolStopOnly(int active) : saved(kineticThreadCancel()) {
    if (!active || gPoolStopsAtStart < 0) return;
    ZCancelSignal signal;
    signal.counter = &gPoolStops;
    signal.serial = gPoolStopsAtStart;
    kineticSetThreadCancel(signal);
}

TPPoolStopOnly::~TPPoolStopOnly() { kineticSetThreadCancel(saved); }

int threadPoolSizeFor(int physicalCores) {
    int n = 4 * (physicalCores > 0 ? physicalCores : 1);
    return n > 29 ? 29 : n;
}

// ---------------------------------------------------------------------------
// ThreadPool
// ---------------------------------------------------------------------------

namespace {

// What a new worker needs; the worker deletes it when it leaves.
struct WorkerStart {
    ThreadPool* pool;
    int threadIndex;
};

void* threadPoolMain(void* start) {
    WorkerStart* s = (WorkerStart*)start;
    ThreadPool* pool = s->pool;
    int index = s->threadIndex;
    delete s;
    pool->workerMain(index);
    trace("**** ThreadPool: thread %d exiting.\n", index);
    return nullptr;
}

// Removes entry i, moving the later ones down and zeroing the freed slot.
void removeTask(ZTLVec<ThreadPoolTask>& list, int i) {
    memmove((void*)&list.vec[i], (void*)&list.vec[i + 1], (size_t)(list.count - i - 1) * sizeof(ThreadPoolTask));
    list.count--;
    memset((void*)&list.vec[list.count], 0, sizeof(ThreadPoolTask));
}

// Argument records are plain records: no destructor runs for them.
void releaseArgument(void* argument) {
    if (argument) ::operator delete(argument);
}

}  // namespace

ThreadPool::ThreadPool() : shutdown(0), tasksEnded(0), tasksCpuSeconds(0), workersRunning(0) {
    int err = pthread_mutex_init(&taskListMutex, nullptr);
    zassert(!err);
    err = pthread_cond_init(&pendingTaskCond, nullptr);
    zassert(!err);
}

ThreadPool::~ThreadPool() {
    free();
    int err = pthread_mutex_destroy(&taskListMutex);
    if (err) trace("ThreadPool: Error %d (%s) destroying taskListMutex.\n", err, strerror(err));
    pthread_cond_destroy(&pendingTaskCond);
}

void ThreadPool::lockTaskList() {
    int err = pthread_mutex_lock(&taskListMutex);
    zassert(!err);
}

void ThreadPool::unlockTaskList() {
    int err = pthread_mutex_unlock(&taskListMutex);
    zassert(!err);
}

void ThreadPool::alloc(int n) {
    free();
    shutdown = 0;
    for (int i = 0; i < n; i++) threads.add(pthread_t());
    for (int i = 0; i < n; i++) {
        WorkerStart* s = new WorkerStart{this, i};
        int err = pthread_create(&threads.vec[i], nullptr, threadPoolMain, s);
        zassert(!err && "thread creation failed");
        workersRunning++;
    }
}

void ThreadPool::free() {
    // Cancel first, so that every cancellable task, pending or running, sees it.
    tpCancelAll();
    lockTaskList();
    // What runs under TPPoolStopOnly stops too: the evaluations a stopped job still makes,
    // and the tasks without a token.
    gPoolStops++;
    shutdown = 1;
    // Tasks without a token are dropped unrun. Cancellable ones stay: run cancelled they
    // return at once, yet keep their books (a counted job still counts down, so the
    // search waiting for it wakes and returns).
    int kept = 0;
    for (int i = 0; i < pendingTasks.count; i++) {
        if (pendingTasks.vec[i].token)
            pendingTasks.vec[kept++] = pendingTasks.vec[i];
        else
            releaseArgument(pendingTasks.vec[i].argument);
    }
    pendingTasks.count = kept;
    pthread_cond_broadcast(&pendingTaskCond);
    unlockTaskList();
    for (int i = 0; i < workersRunning; i++) {
        int err = pthread_join(threads.vec[i], nullptr);
        if (err) trace("Warning: pthread_join returned %d\n", err);
    }
    workersRunning = 0;
    threads.count = 0;
}

int ThreadPool::taskCount(const char* name, int* pending, int* active) {
    int p = 0, a = 0;
    for (int i = 0; i < pendingTasks.count; i++)
        if (!name || !strcmp(pendingTasks.vec[i].name, name)) p++;
    for (int i = 0; i < activeTasks.count; i++)
        if (!name || !strcmp(activeTasks.vec[i].name, name)) a++;
    if (pending) *pending = p;
    if (active) *active = a;
    return p + a;
}

int ThreadPool::setTask(const char* name, void (*function)(void*), void* argument, int maxSame,
                        TPCancelToken token) {
    zassert(name && strlen(name) < sizeof(ThreadPoolTask::name) && function);
    lockTaskList();
    if (shutdown || (maxSame && taskCount(name, nullptr, nullptr) >= maxSame)) {
        unlockTaskList();
        return 0;
    }
    ThreadPoolTask t;
    memset(&t, 0, sizeof t);
    strcpy(t.name, name);
    t.function = function;
    t.argument = argument;
    t.threadIndex = -1;
    t.token = token;
    pendingTasks.add(t);
    pthread_cond_signal(&pendingTaskCond);
    unlockTaskList();
    return 1;
}

void ThreadPool::workerMain(int index) {
    for (;;) {
        lockTaskList();
        while (!shutdown && pendingTasks.count == 0) pthread_cond_wait(&pendingTaskCond, &taskListMutex);
        if (pendingTasks.count == 0) {
            unlockTaskList();
            return;
        }
        ThreadPoolTask t = pendingTasks.vec[0];
        removeTask(pendingTasks, 0);
        t.threadIndex = index;
        activeTasks.add(t);
        // Under the lock: a stop either comes after this or has dropped the task.
        gPoolStopsAtStart = gPoolStops.load();
        unlockTaskList();

        double cpu0 = zTimeThreadCpuSeconds();
        TPCancelToken outer = tpSetCurrentToken(t.token);
        {
            // A task without a token still stops its simulations when the pool stops.
            TPPoolStopOnly poolStop(!t.token);
            try {
                t.function(t.argument);
            } catch (...) {
                trace("ThreadPool: task %s ended by an exception\n", t.name);
            }
        }
        tpSetCurrentToken(outer);
        gPoolStopsAtStart = -1;
        double cpu = zTimeThreadCpuSeconds() - cpu0;

        lockTaskList();
        int found = -1;
        for (int i = 0; i < activeTasks.count && found < 0; i++)
            if (activeTasks.vec[i].threadIndex == index) found = i;
        zassert(found >= 0 && "threadIndex not found in activeTasks!");
        releaseArgument(activeTasks.vec[found].argument);
        removeTask(activeTasks, found);
        tasksEnded++;
        tasksCpuSeconds += cpu;
        unlockTaskList();
        // An idle frame waits for what can change the experiments: this task may have.
        zWakePost();
    }
}
