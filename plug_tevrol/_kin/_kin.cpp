// _kin.cpp: the kinetics plug-in's globals, start-up, shutdown and per-frame update.
#include "_kin.h"
#include "kin_options.h"

#include <cstring>
#include <string>

#include "kin_thread2.h"
#include "kin_tuning.h"
#include "kineticbase.h"
#include "main.h"
#include "zmsg.h"
#include "zplatform.h"
#include "zplugin.h"
#include "ztrace.h"
#include "zui.h"
#include "zwildcard.h"

// ---------------------------------------------------------------------------
// Globals
// ---------------------------------------------------------------------------

TevrolSystem kSystem;
TevrolSystem fitSystem;
FitData globalFit;
// Fits running side by side (DuvAvovi's boundary and grid jobs) all read its options
// ("fitSpectraTotal3D"); a plain table's reads share one scratch buffer.
static struct GlobalFitLocks {
    GlobalFitLocks() { globalFit.properties.setThreadSafe(1); }
} globalFitLocks;
FitData repoFit;
FitData lastModelFit;
ProjectData projectData;
ZHashTable projectOptions(64);
ThermodynamicCycles kSystemCycles;
PathConstraints kSystemPaths;

ThreadPool* g_pThreadPool = nullptr;
int gMultiThreaded = 1;
std::atomic<int> fitRequest{0};
std::atomic<bool> gComputingDuvAvovi{false};

int experimentSelected = -1;
char gBuf[GBUF_SIZE];
int gBufLen = GBUF_SIZE;
const char* saveErrorMsg = "The file could not be opened for writing.";

int* resetGBufLen() {
    gBufLen = GBUF_SIZE;
    return &gBufLen;
}

// ---------------------------------------------------------------------------
// Start-up and shutdown
// ---------------------------------------------------------------------------

namespace {

// The plug-in's screens; until they exist the frame runs with its root screen alone.
void loadScreens() {
    if (!options.has(pluginPathVariable())) {
        trace("Plugin folder option %s is not set: no plugin screens loaded\n", pluginPathVariable());
        return;
    }
    std::string path = pluginPath("_kin.zui");
    if (!zWildcardFileExists(path.c_str())) {
        trace("Plugin screens %s not found: running without them\n", path.c_str());
        return;
    }
    trace("Loading main plugin at %s\n", path.c_str());
    ZUI::zuiExecuteFile(path.c_str(), nullptr);
}

}  // namespace

void kin::startup() {
    trace("_kin startup...\n");
    int processors = zplatformGetNumProcessors();
    trace("num processors = %d\n", processors);
    // Workers queue their reports: the queue must be locked before the first one
    // starts, whether or not a frame has installed the lock yet.
    if (!zMsgMutex) zMsgMutex = msgQueueMutexFunc;
    if (gMultiThreaded && !g_pThreadPool) {
        int n = threadPoolSizeFor(processors);
        trace("will init %d threads\n", n);
        g_pThreadPool = new ThreadPool();
        g_pThreadPool->alloc(n);
    }
    // The frame's options so far, then the user's: the user file is written back at shutdown.
    setMainOptions(options);
    loadUserProgramOptions();
    loadScreens();
}

void kin::shutdown() {
    trace("begin shutdown...\n");
    if (g_pThreadPool) {
        // Cancels the running fit or DuvAvovi first, so the joins end within an evaluation.
        TP_REQUEST_fit(nullptr, nullptr);
        // A stopped search still queues (refused) jobs on the pool until it sees its cancel:
        // the pointer goes only once every worker has been joined.
        g_pThreadPool->free();
        ThreadPool* pool = g_pThreadPool;
        g_pThreadPool = nullptr;
        delete pool;
    }
    saveUserProgramOptions();
    trace("completed plugin shutdown...\n");
}

// ---------------------------------------------------------------------------
// Per-frame update
// ---------------------------------------------------------------------------

namespace {

// Residuals of a freshly simulated experiment and the messages that redraw its plots.
void harvest(KineticExperiment* e, int plotIndex, int master) {
    normalizeType mode = globalFit.forceNormalizeType ? globalFit.normalizeType : (normalizeType)7;
    e->computeSSEPerObservable(mode, nullptr);
    // The legend names the weighting each observable's residuals were scaled by.
    e->viewInfo.putS("chi2Normalized", getNormalizeTypeString(e->normalizeTypePerObservable, nullptr));
    zMsgQueue("type=Kin_ResidualPlotUpdate expIndex=%d", plotIndex);
    if (master) zMsgQueue("type=Kin_UpdateEndpoints");
}

// Index of e's series master, or e's own when the master is missing.
int masterIndexOf(KineticExperiment* e, int own) {
    KineticExperiment* m = kSystem.seriesMaster(e);
    return m ? m->getExperimentIndex() : own;
}

}  // namespace

void kin::update() {
    int requests = 0;
    for (int i = 0; i < kSystem.experiments.count; i++) {
        KineticExperiment* e = kSystem.experiments.vec[i];
        int master = e->isMaster();
        int wanted = master && e->observableInstructionsValid() && !e->reagentsEmpty();
        int harvested = 0;
        kSystem.simulationStateMutex.lock();
        if (wanted && e->simState == SIM_NEEDS) requests++;
        if (e->simState == SIM_SIMULATED) {
            e->simState = SIM_IDLE;
            harvested = 1;
        }
        kSystem.simulationStateMutex.unlock();
        if (!harvested) continue;
        if (master)
            harvest(e, i, 1);
        else if (!e->viewInfo.getI("isEquilibrium") && !e->viewInfo.getI("isPulseChase"))
            harvest(e, masterIndexOf(e, i), 0);
    }
    if (requests && Kin_threadPool && g_pThreadPool) TP_REQUEST_simulate(&kSystem);
    // Reference edits only mark an experiment; its measured traces follow here. A failed
    // rebuild keeps the mark, so the next frame tries again.
    for (int i = 0; i < kSystem.experiments.count; i++) {
        TevrolExperiment* e = dynamic_cast<TevrolExperiment*>(kSystem.experiments.vec[i]);
        if (e && e->measuredStale) e->measuredCreateFromMixstepDataRefs(&projectData, 1);
    }
}

// ---------------------------------------------------------------------------
// Model helpers
// ---------------------------------------------------------------------------

int findUnmatchedReactions(KineticSystem& parsed, ZTLVec<int>& indices) {
    return findUnmatchedReactions(kSystem, parsed, indices);
}

// ---------------------------------------------------------------------------
// Registration with the frame
// ---------------------------------------------------------------------------

namespace kin {
ZHashTable* propertyTable = new ZHashTable(64);
}  // namespace kin

namespace {
ZPluginRegister gKinPluginRegister("kin", kin::propertyTable);
ZPluginExportRegister gKinNameExport("name", "kin", kin::propertyTable);
ZPluginExportRegister gKinStartupExport("startup", (void*)kin::startup, kin::propertyTable);
ZPluginExportRegister gKinShutdownExport("shutdown", (void*)kin::shutdown, kin::propertyTable);
ZPluginExportRegister gKinUpdateExport("update", (void*)kin::update, kin::propertyTable);
}  // namespace
