// _kin.h: the kinetics plug-in's entry points and the globals of its current project.
//
// Sections:
//   Entry points      - start-up, shutdown, the per-frame update
//   Project globals   - the model, its fitting copies, fits, repository, options, constraints
//   Threads           - the worker pool and the flags shared with its jobs
//   Plain globals     - selection, scratch buffer, texts
//   Tuning variables  - registered "Kin_" variables (bounded, set by name)
//   Plain settings    - "Kin_" settings the options and "SetVar" do not reach
//   Model helpers     - the mechanism matched against the live model
#pragma once

#include <atomic>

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
// Creates the worker pool (gMultiThreaded) sized for this machine.
void startup();
// Stops and deletes the worker pool: queued jobs are dropped, running ones cancelled and joined.
void shutdown();
// Per frame: requests the simulation of experiments that need one and harvests the
// simulated ones (residuals and the plot messages).
void update();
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

// ---------------------------------------------------------------------------
// Tuning variables
// ---------------------------------------------------------------------------

extern double Kin_drawZ;
extern float Kin_fitFiniteDiffScale;
extern int Kin_fitInvertSelection;
extern double Kin_fitMinParamDelta;
extern double Kin_fitMaxFitTime;
extern double Kin_fitSampleFudge;
extern int Kin_fitSmallRateScaling;
extern int Kin_fitUseSLERP;
extern int Kin_fitVerbose;
extern int Kin_fitLevmarMaxIter;
extern int Kin_duvavovi3dSmoothing;
extern int Kin_duvavoviBoundaryGap;
extern double Kin_duvavoviColorBoundary;
extern int Kin_duvavoviColorBoundaryON;
extern int Kin_duvavoviColorBandSize;
extern double Kin_duvavoviMaxParameterValue;
extern float Kin_duvavoviNormConstrainTest;
extern int Kin_duvavoviNormPlotSVD;
extern int Kin_duvavoviParamsInRange;
extern float Kin_duvavoviPlotExtraFits;
extern int Kin_duvavoviPlotP1Fits;
extern int Kin_duvavoviPlotP2Fits;
extern int Kin_duvavoviRefineFits;
extern int Kin_duvavoviUnionBounds;
extern int Kin_genDataConcOffset;
extern double Kin_genDataConcOffsetVal;
extern int Kin_genDataErrType;
extern double Kin_genDataErrP1;
extern double Kin_genDataErrP2;
extern double Kin_importDataScale;
extern double Kin_importTimeScale;
extern float Kin_modelViewAlpha;
extern int Kin_plotDataLines;
extern int Kin_plotBackground;
extern int Kin_plotMinor;
extern int Kin_plotMajor;
extern int Kin_plotAxis;
extern int Kin_plotLegend;
extern int Kin_simExportHeader;
extern int Kin_simFixedSteps;
extern int Kin_simPlotObsDeriv;
// Kin_simSmoothing3 lives with the trace interpolation (kineticbase_trace.h).
extern int Kin_spectraDiffEnding;
extern int Kin_spectraImportTimeScale;
extern int Kin_spectraMaxComponents;
extern int Kin_spectraSelfModelType;
extern double Kin_spectraSingularValCutoff;
extern int Kin_spectraSyncAnim;
extern int Kin_threadPool;
extern int Kin_UIdirtyRectsDebug;
extern int Kin_voltageDisplayAmplitudes;
extern int Kin_suspendCalculation;

// ---------------------------------------------------------------------------
// Plain settings
// ---------------------------------------------------------------------------

extern int Kin_fitPolynomialDegree;
extern int Kin_fitWhichFitter;
extern double Kin_fitLevmarInitialMu;
extern double Kin_fitLevmarTol1;
extern double Kin_fitLevmarTol2;
extern double Kin_fitLevmarTol3;
extern int Kin_fitLevmarBox;
extern int Kin_fitLevmarLn;
extern int Kin_fitLevmarCycle;
extern int Kin_fitLevmarLinear;
extern int Kin_duvavoviGridSteps;
extern int Kin_duvavoviNonlinearChi2Map;
extern float Kin_duvavoviNormPlotTolerance;
extern int Kin_duvavoviNormPlotExpandX;
extern int Kin_duvavoviOpacity;
extern int Kin_duvavoviSampleInterior;
extern float Kin_duvavoviSearchMultiple;
extern int Kin_duvavoviSearchMultMax;
extern double Kin_duvavoviSearchMultMin;
extern double Kin_duvavoviSSETolerance;
extern int Kin_duvavoviCalcLBoundDetail;
extern int Kin_duvavoviPlotLBoundDetail;
extern double Kin_simDilutionTime;
extern int Kin_simExportUseTabs;
extern int Kin_simExportDataSigma;
extern int Kin_simExportN;
extern int Kin_PlotBestModelFit;
extern int Kin_PlotStdErrBoundsTraces;
extern int Kin_PlotDuvAvoviBoundsTraces;

// ---------------------------------------------------------------------------
// Model helpers
// ---------------------------------------------------------------------------

// findUnmatchedReactions of the kinetic core against the live model kSystem.
int findUnmatchedReactions(KineticSystem& parsed, ZTLVec<int>& indices);
