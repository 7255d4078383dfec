// kin_thread2.h: the background jobs of the plug-in. Each job is a request function
// (runs on the requesting thread, builds the job's record and queues it on
// g_pThreadPool), an execute function (the task, on a worker) and, for the counted
// jobs whose requester waits, a wait function.
//
// Sections:
//   Job records       - what each request hands its task
//   Work functions    - the entry points of the modules that do the work
//   Simulate          - the current model's simulation, at most two pending or running
//   Fit and DuvAvovi  - one at a time, each with its own cancel token
//   Spectral model    - the spectral self-model
//   Counted jobs      - boundary and grid jobs of a DuvAvovi search, with their counters
#pragma once

#include <pthread.h>

#include <atomic>

#include "fitdata.h"
#include "kin_threadpool.h"

class KineticSystem;
struct SpectraInfo;
struct DuvAvoviSettings;
struct DuvAvoviGridGrowth;
struct DuvAvoviBoundarySplit;
struct GridSet;
struct FitSet;

// ---------------------------------------------------------------------------
// Job records (plain: the pool releases them without running a destructor; the one
// pointer a record owns is released by its job)
// ---------------------------------------------------------------------------

// "simulate"
struct TPSimulateArgs {
    KineticSystem* system;
    ThreadPool* pool;       // the pool that runs the task, whose task-list lock guards scanning
    int scanning;           // set once the task may have passed experiments requested later
    int fixedSteps;         // Kin_simFixedSteps at the request
    int64_t stops;          // tpStopAllCount() at the request: a later stop of all jobs ends the task
};

// "fit"
struct TPFitArgs {
    FitData* fit;
    char msgAppend[256];    // appended to the completion message, empty when none
    FitSettings settings;   // the settings at the request; the fit runs with them
    TPCancelToken token;
};

// "duvavovi"
struct TPDuvAvoviArgs {
    FitData* fit;
    double tolerance;       // Kin_duvavoviSSETolerance at the request
    DuvAvoviSettings* settings;  // the settings at the request; owned, deleted by the job
    TPCancelToken token;
};

// "boundaryFits"
struct TPBoundaryFitsArgs {
    FitData* fit;           // the record whose bounds are refitted; the copies share its systems
    FitSet* refits;         // the refits, set up on the requesting thread; stay with the requester
    TPCancelToken token;
};

// "spectraModel"
struct TPSpectraModelArgs {
    SpectraInfo* info;      // stays with its owner
};

// "computeBoundaryFitSet"
struct TPBoundaryArgs {
    char param[64];
    double a, b, c;         // handed in order to the boundary computation
};

// "computeBoundaryFitSetUpper"
struct TPBoundaryUpperArgs {
    char param[64];
    DuvAvoviBoundarySplit* split;   // released by whichever direction ends last
};

// "computeGridFitSet"
struct TPGridArgs {
    char param1[64];
    char param2[64];
    int steps;
    double time;            // request time; the elapsed seconds once the job ends
    GridSet* grid;          // filled by the job, owned by the requester
};

// "computeGridFitSetStep"
struct TPGridStepArgs {
    DuvAvoviGridGrowth* growth;  // the grid's growth, released by the step that ends it
    int step;                    // the refit of the growth's round this job runs
};

// ---------------------------------------------------------------------------
// Work functions
// ---------------------------------------------------------------------------

// The entry points the jobs call; each module sets its own when it is built, and a
// job whose entry point is still null traces that and does nothing. Work running
// under a cancel token polls tpCancelRequested() between evaluations.
struct TPJobWork {
    // Runs the fit to its end or its cancel and, with notify set, queues its
    // completion message with msgAppend as the last field.
    void (*fit)(FitData& fit, int notify, const char* msgAppend);
    // The DuvAvovi search of fit with the chi2 tolerance and the settings of the request.
    void (*duvAvovi)(FitData* fit, double tolerance, const DuvAvoviSettings& settings);
    // The standard-error boundary refits, in order, until the last or a stop; queues their
    // completion ("Kin_StdErrBoundsComplete") before it returns.
    void (*boundaryFits)(FitSet& refits);
    // The spectral self-model of info.
    void (*spectraModel)(SpectraInfo* info);
    // One parameter's boundary set: computes it and, unless its job was cancelled
    // meanwhile, stores it; returns 1 when it stored the set.
    int (*boundary)(const char* param, double a, double b, double c);
    // The upward direction of a boundary search split in two; returns 1 when it ended last
    // and stored the set.
    int (*boundaryUpper)(DuvAvoviBoundarySplit* split);
    // Starts filling the grid of the two parameters; returns 1 when the grid is done,
    // 0 when its refits went to the pool as step jobs.
    int (*grid)(const char* param1, const char* param2, int steps, GridSet* grid);
    // One refit of a grid's round; returns 1 when it was the last one of the grid.
    int (*gridStep)(DuvAvoviGridGrowth* growth, int step);
};
extern TPJobWork tpJobWork;

// ---------------------------------------------------------------------------
// Simulate
// ---------------------------------------------------------------------------

// Experiments needing simulation become requested, and a "simulate" task is queued
// unless two are pending or running and one of them, for this system, has yet to begin
// its scan and was not stopped (that one then takes them). A stop of every job
// (tpCancelAll: Stop, New, Open, the pool's stop) ends the tasks requested before it at
// their next integrator step or titration point, a fit's start does not: what they were
// simulating keeps its former traces and goes idle, as do the experiments they had yet to
// reach, so nothing runs again until the next edit.
void TP_REQUEST_simulate(KineticSystem* system);
void TP_EXECUTE_simulate(void* args);

// ---------------------------------------------------------------------------
// Fit and DuvAvovi
// ---------------------------------------------------------------------------

// With a fit: cancels the running or pending fit and queues this one, which starts
// once the cancelled one has ended. A job still working on the same record is waited
// for (it ends at its next poll) before the record's constraint rows are taken on the
// calling thread (fitTakeConstraintRows). Refused with a trace line while a DuvAvovi
// search is live, or when msgAppend has 256 characters or more. With a null fit:
// stops whatever fit or DuvAvovi job is running or pending. Sets fitRequest in
// every case. 1 when the fit was queued.
int TP_REQUEST_fit(FitData* fit, const char* msgAppend);
void TP_EXECUTE_fit(void* args);
// With a fit: queues a DuvAvovi search; refused with a trace line while a fit or
// another search is live. With a null fit: the same stop as TP_REQUEST_fit(null).
void TP_REQUEST_duvAvovi(FitData* fit);
void TP_EXECUTE_duvAvovi(void* args);

// The standard-error boundary refits of fit, each record already set up with its constraint
// rows: a fit job (the same booking, refusals and stop as a fit). A job stopped before it
// started reports its end all the same ("Kin_StdErrBoundsComplete aborted=1"). 1 when queued.
int TP_REQUEST_boundaryFits(FitData* fit, FitSet* refits);
void TP_EXECUTE_boundaryFits(void* args);

// Returns once no fit or DuvAvovi job is pending or working: a job requested before the
// call has then ended, with the counted jobs it waits for. Never on a job's own worker.
void TP_WAIT_fitJobsIdle();
// 1 while a fit or DuvAvovi request is neither cancelled nor ended.
int tpFitJobLive();
// 1 while a fit or DuvAvovi job works, stopped or not: from its start until it has queued its
// last message and ended.
int tpFitJobWorking();

// ---------------------------------------------------------------------------
// Spectral model
// ---------------------------------------------------------------------------

void TP_REQUEST_spectraModel(SpectraInfo* info);
void TP_EXECUTE_spectraModel(void* args);

// ---------------------------------------------------------------------------
// Counted jobs
// ---------------------------------------------------------------------------

// Jobs of one kind requested and not yet finished (cancelled ones count until they end).
struct TPJobCounter {
    const char* name;           // the job name, also the prefix of its trace lines
    std::atomic<int> count;
    pthread_mutex_t mutex;
    pthread_cond_t cond;        // broadcast when count comes back to 0
};
extern TPJobCounter computeBoundaryFitSet_jobs;
extern TPJobCounter computeGridFitSet_jobs;

// The requests run on the worker of a DuvAvovi search; their jobs share its cancel token.
void TP_REQUEST_computeBoundaryFitSet(const char* param, double a, double b, double c);
void TP_EXECUTE_computeBoundaryFitSet(void* args);
// Counted as a boundary job; requested by the job of the downward direction, so that the
// upward one never waits for a search that has not started. 0 when the pool refused it.
int TP_REQUEST_computeBoundaryFitSetUpper(const char* param, DuvAvoviBoundarySplit* split);
void TP_EXECUTE_computeBoundaryFitSetUpper(void* args);
void TP_WAIT_computeBoundaryFitSet();
void TP_REQUEST_computeGridFitSet(const char* param1, const char* param2, int steps, GridSet* grid);
void TP_EXECUTE_computeGridFitSet(void* args);
// Step jobs count as grid jobs, so that the wait covers every refit of every grid. 0 when
// the pool refused the job (it is stopping); the requester then runs the step itself.
int TP_REQUEST_computeGridFitSetStep(DuvAvoviGridGrowth* growth, int step);
void TP_EXECUTE_computeGridFitSetStep(void* args);
void TP_WAIT_computeGridFitSet();
