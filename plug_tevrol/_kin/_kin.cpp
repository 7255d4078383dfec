// _kin.cpp: the kinetics plug-in's globals, tuning variables, start-up, shutdown and
// per-frame update.
#include "_kin.h"
#include "kin_options.h"

#include <cstring>
#include <string>

#include "kin_thread2.h"
#include "kineticbase.h"
#include "main.h"
#include "zmsg.h"
#include "zplatform.h"
#include "zplugin.h"
#include "ztrace.h"
#include "zui.h"
#include "zvars.h"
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
// Tuning variables, registered in this order before main
// ---------------------------------------------------------------------------

double Kin_drawZ = 1;
float Kin_fitFiniteDiffScale = 0.1f;
int Kin_fitInvertSelection = 1;
double Kin_fitMinParamDelta = 0.0001;
double Kin_fitMaxFitTime = 30;
double Kin_fitSampleFudge = 1;
int Kin_fitSmallRateScaling = 1;
int Kin_fitUseSLERP = 1;
int Kin_fitVerbose = 0;
int Kin_fitLevmarMaxIter = 500;
int Kin_duvavovi3dSmoothing = 3;
int Kin_duvavoviBoundaryGap = 5;
double Kin_duvavoviColorBoundary = 0.9;
int Kin_duvavoviColorBoundaryON = 1;
int Kin_duvavoviColorBandSize = 1;
double Kin_duvavoviMaxParameterValue = 1e15;
float Kin_duvavoviNormConstrainTest = 0.5f;
int Kin_duvavoviNormPlotSVD = 0;
int Kin_duvavoviParamsInRange = 0;
float Kin_duvavoviPlotExtraFits = 1;
int Kin_duvavoviPlotP1Fits = 1;
int Kin_duvavoviPlotP2Fits = 1;
int Kin_duvavoviRefineFits = 0;
int Kin_duvavoviUnionBounds = 0;
int Kin_genDataConcOffset = 0;
double Kin_genDataConcOffsetVal = 0.01;
int Kin_genDataErrType = 0;
double Kin_genDataErrP1 = 0.5;
double Kin_genDataErrP2 = 0.002;
double Kin_importDataScale = 1;
double Kin_importTimeScale = 1;
float Kin_modelViewAlpha = 0.5f;
int Kin_plotDataLines = 0;
int Kin_plotBackground = 0;
int Kin_plotMinor = 0;
int Kin_plotMajor = 0;
int Kin_plotAxis = 0;
int Kin_plotLegend = 0;
int Kin_simExportHeader = 1;
int Kin_simFixedSteps = 0;
int Kin_simPlotObsDeriv = 0;
int Kin_spectraDiffEnding = 1;
int Kin_spectraImportTimeScale = 0;
int Kin_spectraMaxComponents = 5;
int Kin_spectraSelfModelType = 3;
double Kin_spectraSingularValCutoff = 0.01;
int Kin_spectraSyncAnim = 0;
int Kin_threadPool = 1;
int Kin_UIdirtyRectsDebug = 0;
int Kin_voltageDisplayAmplitudes = 0;
int Kin_suspendCalculation = 0;

namespace {

// Registers the plug-in's tuning variables; their defaults are the initial values above.
struct KinVarsRegister {
    KinVarsRegister() {
        const double U = zVarUnboundedReal;
        zVarsAdd("Kin_drawZ", &Kin_drawZ, -100000, 1000000);
        zVarsAdd("Kin_fitFiniteDiffScale", &Kin_fitFiniteDiffScale, 0.01, 0.3);
        zVarsAdd("Kin_fitInvertSelection", &Kin_fitInvertSelection, 0, 1);
        zVarsAdd("Kin_fitMinParamDelta", &Kin_fitMinParamDelta, 1e-9, 0.01);
        zVarsAdd("Kin_fitMaxFitTime", &Kin_fitMaxFitTime, 1, 3000);
        zVarsAdd("Kin_fitSampleFudge", &Kin_fitSampleFudge, 0.0001, 10000);
        zVarsAdd("Kin_fitSmallRateScaling", &Kin_fitSmallRateScaling, 0, 1);
        zVarsAdd("Kin_fitUseSLERP", &Kin_fitUseSLERP, 0, 1);
        zVarsAdd("Kin_fitVerbose", &Kin_fitVerbose, 0, 1);
        zVarsAdd("Kin_fitLevmarMaxIter", &Kin_fitLevmarMaxIter, 5, 1000);
        zVarsAdd("Kin_duvavovi3dSmoothing", &Kin_duvavovi3dSmoothing, 0, 10);
        zVarsAdd("Kin_duvavoviBoundaryGap", &Kin_duvavoviBoundaryGap, 1, 52);
        zVarsAdd("Kin_duvavoviColorBoundary", &Kin_duvavoviColorBoundary, 0.001, 0.999);
        zVarsAdd("Kin_duvavoviColorBoundaryON", &Kin_duvavoviColorBoundaryON, 0, 1);
        zVarsAdd("Kin_duvavoviColorBandSize", &Kin_duvavoviColorBandSize, 1, 52);
        zVarsAdd("Kin_duvavoviMaxParameterValue", &Kin_duvavoviMaxParameterValue, 1e10, 1e30);
        zVarsAdd("Kin_duvavoviNormConstrainTest", &Kin_duvavoviNormConstrainTest, 0.25, 0.8);
        zVarsAdd("Kin_duvavoviNormPlotSVD", &Kin_duvavoviNormPlotSVD, 0, 1);
        zVarsAdd("Kin_duvavoviParamsInRange", &Kin_duvavoviParamsInRange, 0, 1);
        zVarsAdd("Kin_duvavoviPlotExtraFits", &Kin_duvavoviPlotExtraFits, 0.1, 1);
        zVarsAdd("Kin_duvavoviPlotP1Fits", &Kin_duvavoviPlotP1Fits, 0, 1);
        zVarsAdd("Kin_duvavoviPlotP2Fits", &Kin_duvavoviPlotP2Fits, 0, 1);
        zVarsAdd("Kin_duvavoviRefineFits", &Kin_duvavoviRefineFits, 0, 1);
        zVarsAdd("Kin_duvavoviUnionBounds", &Kin_duvavoviUnionBounds, 0, 1);
        zVarsAdd("Kin_genDataConcOffset", &Kin_genDataConcOffset, 0, 1);
        zVarsAdd("Kin_genDataConcOffsetVal", &Kin_genDataConcOffsetVal, 0.01, 10);
        zVarsAdd("Kin_genDataErrType", &Kin_genDataErrType, 0, 1);
        zVarsAdd("Kin_genDataErrP1", &Kin_genDataErrP1, 0, 100);
        zVarsAdd("Kin_genDataErrP2", &Kin_genDataErrP2, 0, 100);
        zVarsAdd("Kin_importDataScale", &Kin_importDataScale, 1e-6, 1000000);
        zVarsAdd("Kin_importTimeScale", &Kin_importTimeScale, 0.001, 1000000);
        zVarsAdd("Kin_modelViewAlpha", &Kin_modelViewAlpha, 0.1, 1);
        zVarsAdd("Kin_plotDataLines", &Kin_plotDataLines, 0, 1);
        zVarsAdd("Kin_plotBackground", &Kin_plotBackground, 0, 255);
        zVarsAdd("Kin_plotMinor", &Kin_plotMinor, 0, 255);
        zVarsAdd("Kin_plotMajor", &Kin_plotMajor, 0, 255);
        zVarsAdd("Kin_plotAxis", &Kin_plotAxis, 0, 255);
        zVarsAdd("Kin_plotLegend", &Kin_plotLegend, 0, 255);
        zVarsAdd("Kin_simExportHeader", &Kin_simExportHeader, 0, 1);
        zVarsAdd("Kin_simFixedSteps", &Kin_simFixedSteps, 0, 1);
        zVarsAdd("Kin_simPlotObsDeriv", &Kin_simPlotObsDeriv, 0, 1);
        zVarsAdd("Kin_simSmoothing3", &Kin_simSmoothing3, 0, 1);
        zVarsAdd("Kin_spectraDiffEnding", &Kin_spectraDiffEnding, 0, 1);
        zVarsAdd("Kin_spectraImportTimeScale", &Kin_spectraImportTimeScale, -6, 6);
        zVarsAdd("Kin_spectraMaxComponents", &Kin_spectraMaxComponents, 1, 20);
        zVarsAdd("Kin_spectraSelfModelType", &Kin_spectraSelfModelType, 1, 4);
        zVarsAdd("Kin_spectraSingularValCutoff", &Kin_spectraSingularValCutoff, -U, U);
        zVarsAdd("Kin_spectraSyncAnim", &Kin_spectraSyncAnim, 0, 1);
        zVarsAdd("Kin_threadPool", &Kin_threadPool, 0, 1);
        zVarsAdd("Kin_UIdirtyRectsDebug", &Kin_UIdirtyRectsDebug, 0, 1);
        zVarsAdd("Kin_voltageDisplayAmplitudes", &Kin_voltageDisplayAmplitudes, 0, 1);
        zVarsAdd("Kin_suspendCalculation", &Kin_suspendCalculation, 0, 1);
    }
} gKinVarsRegister;

}  // namespace

// ---------------------------------------------------------------------------
// Plain settings
// ---------------------------------------------------------------------------

int Kin_fitPolynomialDegree = 3;
int Kin_fitWhichFitter = 1;
double Kin_fitLevmarInitialMu = 0.0001;
double Kin_fitLevmarTol1 = 1e-8;
double Kin_fitLevmarTol2 = 1e-8;
double Kin_fitLevmarTol3 = 1e-12;
int Kin_fitLevmarBox = 0;
int Kin_fitLevmarLn = 0;
int Kin_fitLevmarCycle = 0;
int Kin_fitLevmarLinear = 0;
int Kin_duvavoviGridSteps = 10;
int Kin_duvavoviNonlinearChi2Map = 1;
float Kin_duvavoviNormPlotTolerance = 1.1f;
int Kin_duvavoviNormPlotExpandX = 1;
int Kin_duvavoviOpacity = 60;
int Kin_duvavoviSampleInterior = 1;
float Kin_duvavoviSearchMultiple = 1.25f;
int Kin_duvavoviSearchMultMax = 10;
double Kin_duvavoviSearchMultMin = 0.001;
// The single-precision value of 0.67: saved projects and reports carry this value.
double Kin_duvavoviSSETolerance = (double)0.67f;
int Kin_duvavoviCalcLBoundDetail = 0;
int Kin_duvavoviPlotLBoundDetail = 0;
double Kin_simDilutionTime = 0.00001;
int Kin_simExportUseTabs = 1;
int Kin_simExportDataSigma = 0;
int Kin_simExportN = 200;
int Kin_PlotBestModelFit = 1;
int Kin_PlotStdErrBoundsTraces = 0;
int Kin_PlotDuvAvoviBoundsTraces = 0;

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
