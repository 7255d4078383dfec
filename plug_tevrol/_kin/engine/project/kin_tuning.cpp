// kin_tuning.cpp: the plug-in's "Kin_" settings and the registration of its tuning variables.
#include "kin_tuning.h"

#include <cstring>

#include "kineticbase_trace.h"
#include "zvars.h"

// ---------------------------------------------------------------------------
// Tuning variables, registered in the table's order before main
// ---------------------------------------------------------------------------

double Kin_drawZ = 1;
// The variable's type matters as much as its value: the registration hands zVarsAdd a pointer of
// exactly this type, and each extern declaration has to agree with it. A new default must also lie
// within the range its row in kinTuningVars gives.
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
// This default is the upper end of its range, 0.1 to 1, so it can only be lowered.
float Kin_duvavoviPlotExtraFits = 1;
int Kin_duvavoviPlotP1Fits = 1;
int Kin_duvavoviPlotP2Fits = 1;
int Kin_duvavoviRefineFits = 0;
int Kin_duvavoviUnionBounds = 0;
int Kin_genDataConcOffset = 0;
// The default equals the lower bound of its range, 0.01 to 10. An offset of zero is not in that
// range; Kin_genDataConcOffset is the separate 0 or 1 setting beside it.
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
// This one is registered from -zVarUnboundedReal to zVarUnboundedReal, so readers cannot count on
// a positive value as they can with the other cutoffs and scales.
double Kin_spectraSingularValCutoff = 0.01;
int Kin_spectraSyncAnim = 0;
int Kin_threadPool = 1;
int Kin_UIdirtyRectsDebug = 0;
int Kin_voltageDisplayAmplitudes = 0;
int Kin_suspendCalculation = 0;

// ---------------------------------------------------------------------------
// Registration table
// ---------------------------------------------------------------------------

static_assert(zVarINT == 1 && zVarFLOAT == 3 && zVarDOUBLE == 4, "the table's type numbers");

// Each row ties a name to a variable's address and its lowest and highest value. The name is plain
// text that the compiler does not compare with the variable, so both must be changed together when
// one is renamed. Bounds count as valid values, since some defaults lie right on them. The bounds
// are written as real numbers even for integer variables, and a range of 0 to 1 on an int makes it
// an on/off setting. Row order is the order of registration.
constexpr KinTuningVar kinTuningVars[] = {
    {"Kin_drawZ", &Kin_drawZ, -100000, 1000000},
    {"Kin_fitFiniteDiffScale", &Kin_fitFiniteDiffScale, 0.01, 0.3},
    {"Kin_fitInvertSelection", &Kin_fitInvertSelection, 0, 1},
    {"Kin_fitMinParamDelta", &Kin_fitMinParamDelta, 1e-9, 0.01},
    {"Kin_fitMaxFitTime", &Kin_fitMaxFitTime, 1, 3000},
    {"Kin_fitSampleFudge", &Kin_fitSampleFudge, 0.0001, 10000},
    {"Kin_fitSmallRateScaling", &Kin_fitSmallRateScaling, 0, 1},
    {"Kin_fitUseSLERP", &Kin_fitUseSLERP, 0, 1},
    {"Kin_fitVerbose", &Kin_fitVerbose, 0, 1},
    {"Kin_fitLevmarMaxIter", &Kin_fitLevmarMaxIter, 5, 1000},
    {"Kin_duvavovi3dSmoothing", &Kin_duvavovi3dSmoothing, 0, 10},
    {"Kin_duvavoviBoundaryGap", &Kin_duvavoviBoundaryGap, 1, 52},
    {"Kin_duvavoviColorBoundary", &Kin_duvavoviColorBoundary, 0.001, 0.999},
    {"Kin_duvavoviColorBoundaryON", &Kin_duvavoviColorBoundaryON, 0, 1},
    {"Kin_duvavoviColorBandSize", &Kin_duvavoviColorBandSize, 1, 52},
    {"Kin_duvavoviMaxParameterValue", &Kin_duvavoviMaxParameterValue, 1e10, 1e30},
    {"Kin_duvavoviNormConstrainTest", &Kin_duvavoviNormConstrainTest, 0.25, 0.8},
    {"Kin_duvavoviNormPlotSVD", &Kin_duvavoviNormPlotSVD, 0, 1},
    {"Kin_duvavoviParamsInRange", &Kin_duvavoviParamsInRange, 0, 1},
    {"Kin_duvavoviPlotExtraFits", &Kin_duvavoviPlotExtraFits, 0.1, 1},
    {"Kin_duvavoviPlotP1Fits", &Kin_duvavoviPlotP1Fits, 0, 1},
    {"Kin_duvavoviPlotP2Fits", &Kin_duvavoviPlotP2Fits, 0, 1},
    {"Kin_duvavoviRefineFits", &Kin_duvavoviRefineFits, 0, 1},
    {"Kin_duvavoviUnionBounds", &Kin_duvavoviUnionBounds, 0, 1},
    {"Kin_genDataConcOffset", &Kin_genDataConcOffset, 0, 1},
    {"Kin_genDataConcOffsetVal", &Kin_genDataConcOffsetVal, 0.01, 10},
    {"Kin_genDataErrType", &Kin_genDataErrType, 0, 1},
    {"Kin_genDataErrP1", &Kin_genDataErrP1, 0, 100},
    {"Kin_genDataErrP2", &Kin_genDataErrP2, 0, 100},
    {"Kin_importDataScale", &Kin_importDataScale, 1e-6, 1000000},
    {"Kin_importTimeScale", &Kin_importTimeScale, 0.001, 1000000},
    {"Kin_modelViewAlpha", &Kin_modelViewAlpha, 0.1, 1},
    {"Kin_plotDataLines", &Kin_plotDataLines, 0, 1},
    {"Kin_plotBackground", &Kin_plotBackground, 0, 255},
    {"Kin_plotMinor", &Kin_plotMinor, 0, 255},
    {"Kin_plotMajor", &Kin_plotMajor, 0, 255},
    {"Kin_plotAxis", &Kin_plotAxis, 0, 255},
    {"Kin_plotLegend", &Kin_plotLegend, 0, 255},
    {"Kin_simExportHeader", &Kin_simExportHeader, 0, 1},
    {"Kin_simFixedSteps", &Kin_simFixedSteps, 0, 1},
    {"Kin_simPlotObsDeriv", &Kin_simPlotObsDeriv, 0, 1},
    {"Kin_simSmoothing3", &Kin_simSmoothing3, 0, 1},
    {"Kin_spectraDiffEnding", &Kin_spectraDiffEnding, 0, 1},
    {"Kin_spectraImportTimeScale", &Kin_spectraImportTimeScale, -6, 6},
    {"Kin_spectraMaxComponents", &Kin_spectraMaxComponents, 1, 20},
    {"Kin_spectraSelfModelType", &Kin_spectraSelfModelType, 1, 4},
    {"Kin_spectraSingularValCutoff", &Kin_spectraSingularValCutoff, -zVarUnboundedReal, zVarUnboundedReal},
    {"Kin_spectraSyncAnim", &Kin_spectraSyncAnim, 0, 1},
    {"Kin_threadPool", &Kin_threadPool, 0, 1},
    {"Kin_UIdirtyRectsDebug", &Kin_UIdirtyRectsDebug, 0, 1},
    {"Kin_voltageDisplayAmplitudes", &Kin_voltageDisplayAmplitudes, 0, 1},
    {"Kin_suspendCalculation", &Kin_suspendCalculation, 0, 1},
};
// Derived from the array's size, so a new row needs no change here.
const int kinTuningVarCount = (int)(sizeof kinTuningVars / sizeof kinTuningVars[0]);

// A linear search with an exact, case-sensitive match. The result points into the static table, so
// it stays valid and must not be freed; a null or unknown name gives null. The plain settings
// further down have no row, so "Kin_fitLevmarBox", for example, gives null too.
const KinTuningVar* kinTuningVarNamed(const char* name) {
    for (const KinTuningVar& v : kinTuningVars)
        if (name && !strcmp(v.name, name)) return &v;
    return nullptr;
}

namespace {

// Registers every entry; each default is the variable's initial value above.
struct KinTuningRegister {
    // Runs while static objects are being constructed. The variables and the table have constant
    // initial values and are ready by then, wherever they stand in the file. Objects of other
    // source files that need a constructor may not exist yet, so nothing here should depend on
    // them.
    KinTuningRegister() {
        for (const KinTuningVar& v : kinTuningVars) {
            // The row holds its address without a type, so the type number decides the cast, and
            // the cast selects the zVarsAdd overload. A wrong cast would make a 4-byte float be
            // read and written as an 8-byte double, spilling into its neighbour. A type added to
            // the table needs its own case, because the default treats whatever is left as a
            // double.
            switch (v.type) {
            case zVarINT: zVarsAdd(v.name, (int*)v.variable, v.min, v.max); break;
            case zVarFLOAT: zVarsAdd(v.name, (float*)v.variable, v.min, v.max); break;
            default: zVarsAdd(v.name, (double*)v.variable, v.min, v.max); break;
            }
        }
    }
} gKinTuningRegister;

}  // namespace

// ---------------------------------------------------------------------------
// Plain settings
// ---------------------------------------------------------------------------

int Kin_fitPolynomialDegree = 3;
// A project replaces this start value: it is one of the mirrored settings that applyProjectOptions
// sets and syncProjectOptionsToAppState writes back. A new mirrored setting also needs a field in
// MirroredSettings, or a refused project file would not give the user's value back.
int Kin_fitWhichFitter = 1;
double Kin_fitLevmarInitialMu = 0.0001;
double Kin_fitLevmarTol1 = 1e-8;
double Kin_fitLevmarTol2 = 1e-8;
double Kin_fitLevmarTol3 = 1e-12;
// A 0 here can be temporary. While a DuvAvovi search runs with the box off, the user's own choice
// is held in gBoxBeforeDuvAvovi, so code that saves or shows the setting must look there first.
int Kin_fitLevmarBox = 0;
int Kin_fitLevmarLn = 0;
int Kin_fitLevmarCycle = 0;
int Kin_fitLevmarLinear = 0;
// Part of MirroredSettings because modelClear changes it, so that a refused project file gives the
// user's step count back as well.
int Kin_duvavoviGridSteps = 10;
int Kin_duvavoviNonlinearChi2Map = 1;
// Widened to double this is about 1.10000002, so comparing it with the double 1.1 for equality
// fails. Kin_duvavoviSearchMultiple below has no such gap, as 1.25 is exact in binary.
float Kin_duvavoviNormPlotTolerance = 1.1f;
int Kin_duvavoviNormPlotExpandX = 1;
int Kin_duvavoviOpacity = 60;
int Kin_duvavoviSampleInterior = 1;
float Kin_duvavoviSearchMultiple = 1.25f;
// An integer upper multiple paired with a double lower one, 10 and 0.001. Both are mirrored from
// the project, so these values hold only until options are applied.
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
int Kin_genDataFixedStepsize = 1;
int Kin_genDataN = 100;
float Kin_genDataSigma = 0.001f;
float Kin_genDataDeadTime = 0.0f;
float Kin_genDataWavelength = 0.0f;
// The best fit starts shown and the two bounds traces below start hidden. All three are mirrored
// settings, so an opened project can change them.
int Kin_PlotBestModelFit = 1;
int Kin_PlotStdErrBoundsTraces = 0;
int Kin_PlotDuvAvoviBoundsTraces = 0;
