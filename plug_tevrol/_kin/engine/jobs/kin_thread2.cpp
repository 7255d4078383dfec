// kin_thread2.cpp: the background jobs of the plug-in and their protocol.
#include "kin_thread2.h"

#include <cstring>
#include <ctime>

#include "kin_project.h"
#include "kin_duvavovi2.h"
#include "kin_exp.h"
#include "kin_fit.h"
#include "kin_tuning.h"
#include "kineticbase.h"
#include "pmutex.h"
#include "zmsg.h"
#include "zplatform.h"
#include "ztime.h"
#include "ztrace.h"

TPJobWork tpJobWork = {};

namespace {

// Queues a job record on pool; on refusal the record goes back to the heap and 0 is returned.
template <class Args>
int queueJobOn(ThreadPool* pool, const char* name, void (*execute)(void*), Args* args, int maxSame,
               TPCancelToken token) {
    if (pool && pool->setTask(name, execute, args, maxSame, token)) return 1;
    delete args;
    return 0;
}

// The same on the plug-in's pool. The pointer is read once: the plug-in's shutdown clears
// it only after every worker has been joined.
template <class Args>
int queueJob(const char* name, void (*execute)(void*), Args* args, int maxSame, TPCancelToken token) {
    return queueJobOn(g_pThreadPool, name, execute, args, maxSame, token);
}

// 1 when a simulate task of system, other than self and not stopped, has yet to begin its
// scan (ahead set) or is queued or running at all (ahead clear); the caller holds the
// pool's task-list lock.
int simulateTaskLiveLocked(ThreadPool& pool, KineticSystem* system, const TPSimulateArgs* self, int ahead) {
    for (ZTLVec<ThreadPoolTask>* list : {&pool.pendingTasks, &pool.activeTasks}) {
        for (int i = 0; i < list->count; i++) {
            ThreadPoolTask& t = list->vec[i];
            if (t.function != TP_EXECUTE_simulate) continue;
            TPSimulateArgs* args = (TPSimulateArgs*)t.argument;
            if (args == self || args->system != system || tpStoppedAllSince(args->stops)) continue;
            if (!ahead || !args->scanning) return 1;
        }
    }
    return 0;
}

// After a stop: the experiments still requested are left to no task unless a task
// requested since will take them, so they take the state the run left its own in (idle
// after the user's stop, needing simulation after giving way). The caller holds the
// system's state lock, under which requests mark and queue.
void releaseStoppedRequests(TPSimulateArgs* args, int state) {
    KineticSystem* system = args->system;
    if (args->pool) {
        args->pool->lockTaskList();
        int live = simulateTaskLiveLocked(*args->pool, system, args, 0);
        args->pool->unlockTaskList();
        if (live) return;
    }
    for (int i = 0; i < system->experiments.count; i++) {
        KineticExperiment* e = system->experiments.vec[i];
        if (e->simState == SIM_REQUESTED) e->simState = state;
    }
}

}  // namespace

// ---------------------------------------------------------------------------
// Simulate
// ---------------------------------------------------------------------------

void TP_REQUEST_simulate(KineticSystem* system) {
    // Marked and queued under the state lock: a stopped task releasing the requests it
    // leaves sees either this request's task or experiments not yet marked.
    PMutexLock states(system->simulationStateMutex);
    for (int i = 0; i < system->experiments.count; i++) {
        KineticExperiment* e = system->experiments.vec[i];
        if (e->simState == SIM_NEEDS) e->simState = SIM_REQUESTED;
    }
    ThreadPool* pool = g_pThreadPool;
    if (!pool) return;
    // A simulate task takes every experiment requested by the time its scan begins. A request
    // beyond two tasks is dropped only while one of this system's has yet to begin: tasks
    // that have begun may have passed the experiments just marked, or already returned.
    // A stopped task takes none.
    pool->lockTaskList();
    int tasks = pool->taskCount("simulate", nullptr, nullptr);
    int ahead = simulateTaskLiveLocked(*pool, system, nullptr, 1);
    pool->unlockTaskList();
    if (tasks >= 2 && ahead) return;
    queueJobOn(pool, "simulate", TP_EXECUTE_simulate,
               new TPSimulateArgs{system, pool, 0, Kin_simFixedSteps, tpStopAllCount()}, 0, 0);
}

void TP_EXECUTE_simulate(void* p) {
    TPSimulateArgs* args = (TPSimulateArgs*)p;
    KineticSystem* system = args->system;
    int fixedSteps = args->fixedSteps;
    // A run waiting behind another is not work the running titration should give way to.
    system->runsWaitingForStructure.fetch_add(1);
    PMutexLock structure(system->structureMutex);
    system->runsWaitingForStructure.fetch_sub(1);
    if (args->pool) {
        args->pool->lockTaskList();
        args->scanning = 1;
        args->pool->unlockTaskList();
    }
    {
        // The user's Stop, New or Open ends the run at its next step; what it stops is
        // not simulated again until the next edit.
        TPStopAllSince stop(args->stops);
        int stoppedState = system->stoppedSimState;
        system->stoppedSimState = SIM_IDLE;
        system->runYielded = 0;
        if (!tpStoppedAllSince(args->stops)) {
            for (int i = 0; i < system->experiments.count; i++) {
                KineticExperiment* e = system->experiments.vec[i];
                if (e->slaveToExperimentId == -1) e->updateSeriesFromMaster();
            }
            // A long titration gives way to the window's work rather than holding it up.
            system->yieldStructure = 1;
            system->simulate(0, fixedSteps ? 100 : -1);
            system->yieldStructure = 0;
            // A stop between a master's run and its slave's leaves the master's former curve.
            experimentsSettleFormerObservables(*system, tpStoppedAllSince(args->stops) || system->runYielded);
        }
        system->stoppedSimState = stoppedState;
    }
    if (tpStoppedAllSince(args->stops)) {
        PMutexLock states(system->simulationStateMutex);
        releaseStoppedRequests(args, SIM_IDLE);
    } else if (system->runYielded) {
        PMutexLock states(system->simulationStateMutex);
        releaseStoppedRequests(args, SIM_NEEDS);
    }
}

// ---------------------------------------------------------------------------
// Fit and DuvAvovi
// ---------------------------------------------------------------------------

namespace {

enum FitJobKind { FJ_NONE = 0, FJ_FIT = 1, FJ_DUVAVOVI = 2 };

// The one fit or DuvAvovi job that may run, and the latest request that may still
// run. Held only for bookkeeping, never while a job works.
struct FitJobs {
    PMutex mutex;
    pthread_cond_t ended = PTHREAD_COND_INITIALIZER;  // the running job ended or a stop came
    TPCancelToken running = 0;                         // job whose work runs now, 0 none
    const FitData* runningRecord = nullptr;            // the record that job works on
    TPCancelToken live = 0;                            // latest request not yet ended
    int liveKind = FJ_NONE;
};
FitJobs gFitJobs;

// The caller holds gFitJobs.mutex.
int liveKindLocked() {
    if (!gFitJobs.live || tpTokenCancelled(gFitJobs.live)) return FJ_NONE;
    return gFitJobs.liveKind;
}

void stopFitJobs() {
    PMutexLock lock(gFitJobs.mutex);
    fitRequest = 1;
    tpCancelAll();
    gFitJobs.live = 0;
    gFitJobs.liveKind = FJ_NONE;
    pthread_cond_broadcast(&gFitJobs.ended);
}

// Books a request of the kind; 0 when it must be refused (traced).
int bookFitJob(int kind, TPCancelToken token) {
    int live = liveKindLocked();
    if (live == FJ_DUVAVOVI) {
        trace("%s request refused: a DuvAvovi computation is running\n", kind == FJ_FIT ? "Fit" : "DuvAvovi");
        return 0;
    }
    if (kind == FJ_DUVAVOVI && live == FJ_FIT) {
        trace("DuvAvovi request refused: a fit is running\n");
        return 0;
    }
    if (kind == FJ_FIT) {
        // A new fit replaces the running or pending one.
        fitRequest = 1;
        tpCancelBefore(token);
        pthread_cond_broadcast(&gFitJobs.ended);
    }
    gFitJobs.live = token;
    gFitJobs.liveKind = kind;
    return 1;
}

void unbookLocked(TPCancelToken token) {
    if (gFitJobs.live == token) {
        gFitJobs.live = 0;
        gFitJobs.liveKind = FJ_NONE;
    }
}

// Up to 50 ms for a job's end, with gFitJobs.mutex held.
void waitForEndedLocked() {
    struct timespec until;
    clock_gettime(CLOCK_REALTIME, &until);
    until.tv_nsec += 50 * 1000000L;
    if (until.tv_nsec >= 1000000000L) {
        until.tv_sec++;
        until.tv_nsec -= 1000000000L;
    }
    pthread_cond_timedwait(&gFitJobs.ended, &gFitJobs.mutex.mutex, &until);
}

// Waits until no other fit or DuvAvovi job works; 0 when this one was cancelled
// first (it is then dropped without running).
int enterFitJob(TPCancelToken token, const char* name, const FitData* record) {
    PMutexLock lock(gFitJobs.mutex);
    // The pool's stop cancels tokens without knowing this lock, hence the timed wait.
    while (gFitJobs.running && !tpTokenCancelled(token)) {
        waitForEndedLocked();
    }
    if (tpTokenCancelled(token)) {
        unbookLocked(token);
        trace("%s job dropped: stopped before it started\n", name);
        return 0;
    }
    gFitJobs.running = token;
    gFitJobs.runningRecord = record;
    fitRequest = 0;
    return 1;
}

void leaveFitJob(TPCancelToken token) {
    PMutexLock lock(gFitJobs.mutex);
    gFitJobs.running = 0;
    gFitJobs.runningRecord = nullptr;
    unbookLocked(token);
    pthread_cond_broadcast(&gFitJobs.ended);
}

// Waits until the job working on record, already cancelled, has ended. The caller holds
// gFitJobs.mutex.
void waitRecordFreeLocked(const FitData* record) {
    while (gFitJobs.runningRecord == record) pthread_cond_wait(&gFitJobs.ended, &gFitJobs.mutex.mutex);
}

// Books and queues a fit or DuvAvovi job; a refused one is released here. A booked fit
// takes its constraint rows first, once no job works on its record any more. 1 when queued.
// The worker must never read the project's cycle and path sets: a fit's rows go with the
// request, taken for the parameters its settings give.
void takeRequestRows(TPFitArgs* args) {
    args->fit->settings = args->settings;
    fitTakeConstraintRows(*args->fit);
}
void takeRequestRows(TPDuvAvoviArgs*) {}
// Each refit took its rows at its set-up.
void takeRequestRows(TPBoundaryFitsArgs*) {}

template <class Args>
int requestFitJob(int kind, const char* name, void (*execute)(void*), Args* args) {
    // Once queued (or refused) the record is no longer ours to read.
    FitData* fit = args->fit;
    TPCancelToken token = args->token = tpTokenNew();
    {
        PMutexLock lock(gFitJobs.mutex);
        if (!bookFitJob(kind, token)) {
            delete args;
            return 0;
        }
        // The booking cancelled a fit running on this record; it ends at its next poll, and
        // no older job can start meanwhile.
        if (kind == FJ_FIT) waitRecordFreeLocked(fit);
    }
    takeRequestRows(args);
    PMutexLock lock(gFitJobs.mutex);
    if (queueJob(name, execute, args, 0, token)) return 1;
    unbookLocked(token);
    return 0;
}

// Runs the work of a fit or DuvAvovi job once no other one works, unless it was
// stopped before its turn came.
template <class Work>
void runFitJob(TPCancelToken token, const char* name, const FitData* record, bool built, Work work) {
    if (!enterFitJob(token, name, record)) return;
    if (built)
        work();
    else
        trace("%s job: its computation is not built in\n", name);
    leaveFitJob(token);
}

}  // namespace

int tpFitJobLive() {
    PMutexLock lock(gFitJobs.mutex);
    return liveKindLocked() != FJ_NONE;
}

int tpFitJobWorking() {
    PMutexLock lock(gFitJobs.mutex);
    return gFitJobs.running != 0;
}

void TP_WAIT_fitJobsIdle() {
    PMutexLock lock(gFitJobs.mutex);
    // The pool's stop cancels tokens without this lock, hence the timed wait.
    while (gFitJobs.running || liveKindLocked() != FJ_NONE) {
        waitForEndedLocked();
    }
}

int TP_REQUEST_fit(FitData* fit, const char* msgAppend) {
    if (!fit) {
        stopFitJobs();
        return 0;
    }
    if (msgAppend && strlen(msgAppend) >= sizeof(TPFitArgs::msgAppend)) {
        trace("Fit request refused: its appended text has %d characters, at most %d are allowed\n",
              (int)strlen(msgAppend), (int)sizeof(TPFitArgs::msgAppend) - 1);
        return 0;
    }
    TPFitArgs* args = new TPFitArgs();
    args->settings = fitSettingsFromTuning();
    args->fit = fit;
    strcpy(args->msgAppend, msgAppend ? msgAppend : "");
    return requestFitJob(FJ_FIT, "fit", TP_EXECUTE_fit, args);
}

void TP_EXECUTE_fit(void* p) {
    TPFitArgs* args = (TPFitArgs*)p;
    runFitJob(args->token, "fit", args->fit, tpJobWork.fit != nullptr, [&] {
        args->fit->settings = args->settings;
        tpJobWork.fit(*args->fit, 1, args->msgAppend);
    });
}

void TP_REQUEST_duvAvovi(FitData* fit) {
    if (!fit) {
        stopFitJobs();
        return;
    }
    TPDuvAvoviArgs* args = new TPDuvAvoviArgs();
    args->fit = fit;
    args->tolerance = Kin_duvavoviSSETolerance;
    DuvAvoviSettings* settings = new DuvAvoviSettings(duvAvoviSettingsFromTuning());
    args->settings = settings;
    // A refused request never reaches its job, which would release the settings.
    if (!requestFitJob(FJ_DUVAVOVI, "duvavovi", TP_EXECUTE_duvAvovi, args)) delete settings;
}

void TP_EXECUTE_duvAvovi(void* p) {
    TPDuvAvoviArgs* args = (TPDuvAvoviArgs*)p;
    runFitJob(args->token, "duvavovi", args->fit, tpJobWork.duvAvovi != nullptr,
              [&] { tpJobWork.duvAvovi(args->fit, args->tolerance, *args->settings); });
    delete args->settings;
    args->settings = nullptr;
}

int TP_REQUEST_boundaryFits(FitData* fit, FitSet* refits) {
    TPBoundaryFitsArgs* args = new TPBoundaryFitsArgs();
    args->fit = fit;
    args->refits = refits;
    return requestFitJob(FJ_FIT, "boundaryFits", TP_EXECUTE_boundaryFits, args);
}

void TP_EXECUTE_boundaryFits(void* p) {
    TPBoundaryFitsArgs* args = (TPBoundaryFitsArgs*)p;
    int ran = 0;
    runFitJob(args->token, "boundaryFits", args->fit, tpJobWork.boundaryFits != nullptr, [&] {
        ran = 1;
        tpJobWork.boundaryFits(*args->refits);
    });
    // The requester waits for an end: a job that never worked reports one too.
    if (!ran) zMsgQueue("type=Kin_StdErrBoundsComplete aborted=1");
}

// ---------------------------------------------------------------------------
// Spectral model
// ---------------------------------------------------------------------------

void TP_REQUEST_spectraModel(SpectraInfo* info) {
    queueJob("spectraModel", TP_EXECUTE_spectraModel, new TPSpectraModelArgs{info}, 0, 0);
}

void TP_EXECUTE_spectraModel(void* p) {
    if (tpJobWork.spectraModel)
        tpJobWork.spectraModel(((TPSpectraModelArgs*)p)->info);
    else
        trace("spectraModel job: no spectral self-model is built in\n");
}

// ---------------------------------------------------------------------------
// Counted jobs
// ---------------------------------------------------------------------------

TPJobCounter computeBoundaryFitSet_jobs = {"computeBoundaryFitSet", {0}, PTHREAD_MUTEX_INITIALIZER,
                                           PTHREAD_COND_INITIALIZER};
TPJobCounter computeGridFitSet_jobs = {"computeGridFitSet", {0}, PTHREAD_MUTEX_INITIALIZER,
                                       PTHREAD_COND_INITIALIZER};

namespace {

// The counter grows before the task is queued, so a wait that follows the requests
// cannot miss a job.
void counterUp(TPJobCounter& c) {
    int err = pthread_mutex_lock(&c.mutex);
    zassert(!err);
    trace("   %s_condvar is now %d\n", c.name, ++c.count);
    err = pthread_mutex_unlock(&c.mutex);
    zassert(!err);
}

// Cancelled jobs count down too, so a waiting search always wakes. The broadcast
// happens under the lock: a waiter cannot slip between the test and the wait.
void counterDown(TPJobCounter& c) {
    int err = pthread_mutex_lock(&c.mutex);
    zassert(!err);
    trace("   %s_condvar is now %d\n", c.name, --c.count);
    if (c.count == 0) pthread_cond_broadcast(&c.cond);
    err = pthread_mutex_unlock(&c.mutex);
    zassert(!err);
}

void counterWait(TPJobCounter& c) {
    int err = pthread_mutex_lock(&c.mutex);
    zassert(!err);
    while (c.count > 0) {
        trace("PRE  WAIT: %s_condvar is now %d\n", c.name, c.count.load());
        pthread_cond_wait(&c.cond, &c.mutex);
        trace("POST WAIT: %s_condvar is now %d\n", c.name, c.count.load());
    }
    err = pthread_mutex_unlock(&c.mutex);
    zassert(!err);
}

// Parameter names come from the parameter table, whose names fit in 63 characters.
void copyName(char (&dst)[64], const char* name) {
    zassert(name && strlen(name) < sizeof dst);
    strcpy(dst, name);
}

}  // namespace

void TP_REQUEST_computeBoundaryFitSet(const char* param, double a, double b, double c) {
    TPBoundaryArgs* args = new TPBoundaryArgs();
    copyName(args->param, param);
    args->a = a;
    args->b = b;
    args->c = c;
    trace("REQUEST computeBoundaryFitSet for %s\n", param);
    counterUp(computeBoundaryFitSet_jobs);
    if (!queueJob("computeBoundaryFitSet", TP_EXECUTE_computeBoundaryFitSet, args, 0, tpCurrentToken())) {
        trace("computeBoundaryFitSet for %s not queued: the pool is stopping\n", param);
        counterDown(computeBoundaryFitSet_jobs);
    }
}

void TP_EXECUTE_computeBoundaryFitSet(void* p) {
    TPBoundaryArgs* args = (TPBoundaryArgs*)p;
    trace("EXECUTE computeBoundaryFitSet for %s\n", args->param);
    int stored = 0;
    if (!tpJobWork.boundary)
        trace("computeBoundaryFitSet job: no DuvAvovi computation is built in\n");
    else if (!tpCancelRequested())
        stored = tpJobWork.boundary(args->param, args->a, args->b, args->c);
    if (stored && !tpCancelRequested())
        zMsgQueue("type=Kin_duvavoviBoundaryComplete param='%s'", escapeQuotes(args->param, 1));
    counterDown(computeBoundaryFitSet_jobs);
}

int TP_REQUEST_computeBoundaryFitSetUpper(const char* param, DuvAvoviBoundarySplit* split) {
    TPBoundaryUpperArgs* args = new TPBoundaryUpperArgs();
    copyName(args->param, param);
    args->split = split;
    counterUp(computeBoundaryFitSet_jobs);
    if (queueJob("computeBoundaryFitSetUpper", TP_EXECUTE_computeBoundaryFitSetUpper, args, 0, tpCurrentToken()))
        return 1;
    counterDown(computeBoundaryFitSet_jobs);
    return 0;
}

void TP_EXECUTE_computeBoundaryFitSetUpper(void* p) {
    TPBoundaryUpperArgs* args = (TPBoundaryUpperArgs*)p;
    // A cancelled one still runs: its search returns at once, and the direction that ends
    // last releases the split.
    if (!tpJobWork.boundaryUpper)
        trace("computeBoundaryFitSetUpper job: no DuvAvovi computation is built in\n");
    else if (tpJobWork.boundaryUpper(args->split) && !tpCancelRequested())
        zMsgQueue("type=Kin_duvavoviBoundaryComplete param='%s'", escapeQuotes(args->param, 1));
    counterDown(computeBoundaryFitSet_jobs);
}

void TP_WAIT_computeBoundaryFitSet() { counterWait(computeBoundaryFitSet_jobs); }

void TP_REQUEST_computeGridFitSet(const char* param1, const char* param2, int steps, GridSet* grid) {
    TPGridArgs* args = new TPGridArgs();
    copyName(args->param1, param1);
    copyName(args->param2, param2);
    args->steps = steps;
    args->grid = grid;
    args->time = zTimeNow();
    trace("REQUEST computeGridFitSet for %s x %s\n", param1, param2);
    counterUp(computeGridFitSet_jobs);
    if (!queueJob("computeGridFitSet", TP_EXECUTE_computeGridFitSet, args, 0, tpCurrentToken())) {
        trace("computeGridFitSet for %s x %s not queued: the pool is stopping\n", param1, param2);
        counterDown(computeGridFitSet_jobs);
    }
}

void TP_EXECUTE_computeGridFitSet(void* p) {
    TPGridArgs* args = (TPGridArgs*)p;
    trace("EXECUTE computeGridFitSet for %s x %s\n", args->param1, args->param2);
    int done = 1;
    if (!tpJobWork.grid)
        trace("computeGridFitSet job: no DuvAvovi computation is built in\n");
    else if (!tpCancelRequested())
        done = tpJobWork.grid(args->param1, args->param2, args->steps, args->grid);
    if (tpJobWork.grid && done && !tpCancelRequested()) zMsgQueue("type=Kin_duvavoviGridComplete");
    args->time = zTimeNow() - args->time;
    trace("     %s x %s compute time: %g\n", args->param1, args->param2, args->time);
    counterDown(computeGridFitSet_jobs);
}

int TP_REQUEST_computeGridFitSetStep(DuvAvoviGridGrowth* growth, int step) {
    counterUp(computeGridFitSet_jobs);
    if (queueJob("computeGridFitSetStep", TP_EXECUTE_computeGridFitSetStep, new TPGridStepArgs{growth, step}, 0,
                 tpCurrentToken()))
        return 1;
    counterDown(computeGridFitSet_jobs);
    return 0;
}

void TP_EXECUTE_computeGridFitSetStep(void* p) {
    TPGridStepArgs* args = (TPGridStepArgs*)p;
    // A cancelled step still runs: the last step of a round ends or continues the growth.
    if (!tpJobWork.gridStep)
        trace("computeGridFitSetStep job: no DuvAvovi computation is built in\n");
    else if (tpJobWork.gridStep(args->growth, args->step) && !tpCancelRequested())
        zMsgQueue("type=Kin_duvavoviGridComplete");
    counterDown(computeGridFitSet_jobs);
}

void TP_WAIT_computeGridFitSet() { counterWait(computeGridFitSet_jobs); }
