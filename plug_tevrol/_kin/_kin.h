// _kin.h: the kinetics plug-in's entry points and the globals of its current project. The
// "Kin_" settings have their own header, kin_tuning.h.
//
// Sections:
//   Entry points      - start-up, shutdown, the per-frame update
//   Project globals   - the model, its fitting copies, fits, repository, options, constraints
//   Threads           - the worker pool and the flags shared with its jobs
//   Plain globals     - selection, scratch buffer, texts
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
// Entry points
// ---------------------------------------------------------------------------

namespace kin {
// The worker pool, the project reset, pictures, fonts, the screen "_kin.zui", the model
// panels and the first project (the option "-f", else the last one opened).
void startup();
// Stops and deletes the worker pool (queued jobs dropped, running ones cancelled and
// joined), removes the plug-in's panels and saves the user options.
void shutdown();
// Per frame: requests the simulation of experiments that need one, harvests the
// simulated ones (residuals and the plot messages), shows the total and idles.
void update();
// Experiments whose simulation is still to come or running; experiments that can never
// be simulated (see _kin_update.cpp) do not count.
int simulationsPending();
// Every message the plug-in view receives: the keyboard shortcuts.
void handleMsg(ZHashTable* msg);
// Last seen grey levels of the plot colours; plotColorInit: still to be read.
extern int plotColorInit;
extern int lastPlotBackground, lastPlotLegend, lastPlotAxis, lastPlotMajor, lastPlotMinor;
// The plug-in's export table, registered as plug-in "kin".
extern ZHashTable* propertyTable;
}  // namespace kin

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
extern const char* saveErrorMsg;       // shown when a file cannot be opened for writing
extern int gTwiddling;                 // the last value change was a drag, not an edit
extern int gIdling;                    // the last frame slept
extern int gAnimating;                 // an animation runs: no idling
extern int gFirstSimulation;           // a loaded project has not finished its first simulation
extern double totalSSE;                // sum of the experiments' series SSE ("totalSSEValue")
extern unsigned chevronTex, ratioGroupTex, fixedConstantTex;  // the plug-in's pictures
extern std::set<int> Kin_suspendedExps;  // "Kin_ModelDirty" requests held while suspended
class ZUI;
extern ZUI* gPluginPanel;              // the frame's plug-in view
extern ZUI* gUIPanel;                  // the plug-in's control panel "kinZUI"

// ---------------------------------------------------------------------------
// Model helpers
// ---------------------------------------------------------------------------

// findUnmatchedReactions of the kinetic core against the live model kSystem.
int findUnmatchedReactions(KineticSystem& parsed, ZTLVec<int>& indices);
