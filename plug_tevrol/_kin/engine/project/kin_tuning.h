// kin_tuning.h: the plug-in's "Kin_" settings: the tuning variables, registered by name
// with their bounds, and the plain settings that only code and messages change.
//
// Sections:
//   Tuning variables  - registered "Kin_" variables (bounded, set by name)
//   Registration table - name, variable and bounds of each, in registration order
//   Plain settings    - "Kin_" settings the options and "SetVar" do not reach
//
// Threads: main thread only. Fits and DuvAvovi searches run on a copy taken when they are
// requested (FitSettings, DuvAvoviSettings), so a change reaches the next request.
#pragma once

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
// Registration table
// ---------------------------------------------------------------------------

// One tuning variable as it is registered: its default is its initial value.
struct KinTuningVar {
    const char* name;
    int type;        // zVarINT (1), zVarFLOAT (3) or zVarDOUBLE (4)
    void* variable;
    double min, max; // zVarUnboundedReal and its negative: no bounds

    // Constant: the table is complete before any registration runs.
    constexpr KinTuningVar(const char* n, int* v, double lo, double hi)
        : name(n), type(1), variable(v), min(lo), max(hi) {}
    constexpr KinTuningVar(const char* n, float* v, double lo, double hi)
        : name(n), type(3), variable(v), min(lo), max(hi) {}
    constexpr KinTuningVar(const char* n, double* v, double lo, double hi)
        : name(n), type(4), variable(v), min(lo), max(hi) {}
};

// Every tuning variable, in registration order; registered before main.
extern const KinTuningVar kinTuningVars[];
extern const int kinTuningVarCount;
// The entry registered under name; null when there is none.
const KinTuningVar* kinTuningVarNamed(const char* name);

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
// The grid steps a DuvAvovi run takes: each parameter's interior samples and each pair's
// grid of steps x steps refits. A grid of one step has no width; beyond the largest, a typo
// (2000000000) made the run allocate gigabytes before its first refit and end the program.
const int kDuvAvoviGridStepsMin = 2;
const int kDuvAvoviGridStepsMax = 500;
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
// Settings of generated data, edited in place by the experiment editor's fields.
extern int Kin_genDataFixedStepsize;  // 1: Kin_genDataN points per trace; 0: the simulation's own times
extern int Kin_genDataN;
extern float Kin_genDataSigma;
extern float Kin_genDataDeadTime;
extern float Kin_genDataWavelength;  // recorded on the generated data; 0: none
extern int Kin_PlotBestModelFit;
extern int Kin_PlotStdErrBoundsTraces;
extern int Kin_PlotDuvAvoviBoundsTraces;
