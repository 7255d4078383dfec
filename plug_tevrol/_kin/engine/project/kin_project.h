// kin_project.h: the globals of the current project that the engine owns: the model, its
// fitting copies, the fits, the repository, the options, the constraints, the worker
// pool and the flags its jobs share. The screens' own globals are in _kin.h.
//
// Sections:
//   Project globals   - the model, its fitting copies, fits, repository, options, constraints
//   Threads           - the worker pool and the flags shared with its jobs
//   Plain globals     - selection, scratch buffer
//   Model helpers     - the mechanism matched against the live model
#pragma once

#include <atomic>
#include <set>

#include "fitdata.h"
#include "kin_data.h"
#include "kin_pathconstraint.h"
#include "kin_system.h"
#include "kin_thermocycle.h"
#include "kin_threadpool.h"
#include "zhashtable.h"
#include "ztl.h"

// ---------------------------------------------------------------------------
// Project globals
// ---------------------------------------------------------------------------

extern TevrolSystem kSystem;           // the live model
extern TevrolSystem fitSystem;         // the model fit's own copy
extern FitData globalFit;              // the model fit and the analytic fits of experiments
extern FitData repoFit;                // analytic fits of repository traces
extern FitData lastModelFit;           // copy of the last completed model fit
extern TevrolSystem repoSystem;        // scratch system of repoFit
extern FitSet stdErrBoundFits;         // fits at each parameter's best value -/+ its standard error
extern ProjectData projectData;        // the data repository
extern ZHashTable projectOptions;      // per-project options, saved with the project
extern ThermodynamicCycles kSystemCycles;
extern PathConstraints kSystemPaths;

// ---------------------------------------------------------------------------
// Threads
// ---------------------------------------------------------------------------

extern ThreadPool* g_pThreadPool;      // null until start-up
extern int gMultiThreaded;             // 1: start-up creates the pool
// 1 once the last fit or DuvAvovi job was asked to stop; 0 again when the next one
// starts (never while another runs). Jobs themselves poll their own cancel token.
extern std::atomic<int> fitRequest;
extern std::atomic<bool> gComputingDuvAvovi;  // a DuvAvovi search runs

// ---------------------------------------------------------------------------
// Plain globals (main thread)
// ---------------------------------------------------------------------------

extern int experimentSelected;         // index of the selected master experiment, -1 none
const int GBUF_SIZE = 16384;
extern char gBuf[GBUF_SIZE];           // scratch buffer for texts read out of tables
extern int gBufLen;
// Sets gBufLen back to the buffer's size and returns its address.
int* resetGBufLen();

// ---------------------------------------------------------------------------
// Model helpers
// ---------------------------------------------------------------------------

// findUnmatchedReactions of the kinetic core against the live model kSystem.
int findUnmatchedReactions(KineticSystem& parsed, ZTLVec<int>& indices);
