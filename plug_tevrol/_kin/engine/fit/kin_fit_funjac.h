// kin_fit_funjac.h: the residual and Jacobian functions the fitter calls, through tables
// indexed by the fit record's fitFuncType.
//
// Sections:
//   Empirical fits - function type numbers, the function tables, parameter counts and names,
//                    which parameters enter squared, the seventeen closed-form models as
//                    residual, Jacobian and combined functions, and their helpers
//                    (kin_fit_funjac_empirical.cpp)
//   Model fit      - the global model's residual and finite-difference Jacobian, matrix
//                    helpers (kin_fit_funjac.cpp)
#pragma once

#include "fitdata.h"
#include "kinfit_v2.h"

// ---------------------------------------------------------------------------
// Empirical fits
// ---------------------------------------------------------------------------

// Empirical function types; the numbers are stored in fit records and project files.
// FT_NONE (0) and FT_MODEL (18) are declared with the fit record.
enum {
    FT_LINEAR = 1,
    FT_EXP1 = 2,
    FT_EXP2 = 3,
    FT_EXP3 = 4,
    FT_EXP4 = 5,
    FT_BURST1 = 6,
    FT_BURST2 = 7,
    FT_BURST3 = 8,
    FT_POLY = 9,
    FT_HYPERBOLA = 10,
    FT_MM = 11,
    FT_MM2 = 12,
    FT_QUADRATIC = 13,
    FT_HILL = 14,
    FT_2SBINDING = 15,
    FT_3SBINDING = 16,
    FT_4SBINDING = 17,
};

// Number of entries of fitFuncs and fitJacs (types 0 .. FT_MODEL).
const int FIT_FUNC_TABLE_SIZE = FT_MODEL + 1;
// Name slots per type in funcTypeParamNames (FT_EXP4 needs them all).
const int FIT_FUNC_MAX_NAMES = 9;
// Highest polynomial degree; the coefficients and powers fit arrays of 64.
const int FIT_POLY_MAX_DEGREE = 63;
// Most parameters any empirical function has (the polynomial of the highest degree).
const int FIT_FUNC_MAX_PARAMS = FIT_POLY_MAX_DEGREE + 1;
// Points of a curve drawn in evaluate-only mode.
const int FIT_CURVE_POINTS = 200;

// Status of a fit function: 0 success, -1 cancelled, 16 overflow of the trial values,
// 17 a simulation of the model fit failed (the fitter rejects such a trial).
const int FIT_STATUS_OVERFLOW = 16;
const int FIT_STATUS_SIMULATION_FAILED = 17;

// Residual function: weighted residuals of p into out; context as the table's user needs.
typedef int (*FitFunc)(const double* p, void* context, double* out);
// Jacobian function: the row-major n x m Jacobian of the weighted model at p into jac.
typedef int (*FitJac)(const double* p, void* context, double* jac);

// Indexed by fitFuncType; entry 0 is empty, entry FT_MODEL is the model fit's.
extern FitFunc fitFuncs[FIT_FUNC_TABLE_SIZE];
extern FitJac fitJacs[FIT_FUNC_TABLE_SIZE];
// Parameters of types 0 .. 17; the polynomial's 0 stands for degree + 1.
extern const int funcTypeNumParams[FT_MODEL];
// Parameter names of types 0 .. 17 in the function's order; unused slots and the
// polynomial's row are empty.
extern const char funcTypeParamNames[FT_MODEL][FIT_FUNC_MAX_NAMES][8];

// The polynomial degree a degree setting (a fit's polynomialDegree) gives: the setting
// clamped to 0 .. FIT_POLY_MAX_DEGREE.
int fitPolynomialDegree(int setting);
// Parameters of an empirical type as the functions use them (the polynomial's from the
// degree setting); 0 for types outside 1 .. 17.
int fitFuncParamCount(int type, int degreeSetting);
// Name of parameter i of an empirical type (the polynomial's "a1" .. "aD", then "a0"),
// written into name (PARAMNAME_MAXLEN bytes).
void fitFuncParamName(int type, int i, int degreeSetting, char* name);
// 1 when parameter i of an empirical type enters its model squared.
int fitFuncParamIsSquared(int type, int i);

// Effective residual weighting of a trace: the record's when forced (or the record's
// fitter selector is 2 or more), else the trace's "sigmaNormalizeTypeForFit", else the best the
// trace supports; -1 for a null trace when not forced.
int getEffectiveNormalizeType(FitData* fd, KineticTrace* trace);
// Values and varied flags of the parameters of fd's empirical function, in the function's
// order: varied ones from p at their fitIndex, held ones from their initial value (its
// square root when the function squares the parameter). Returns the number varied, or -1
// with a trace-log line when the record lacks one of the parameters.
int getParamsForAnalyticFn(FitData* fd, double* values, const double* p, int* varied);
// The same for an explicit type.
int getParamsForAnalyticFnOfType(FitData* fd, int type, double* values, const double* p,
                                 int* varied);
// A logarithmic grid of count abscissas (0, then 10^e up to the view's span) when the fit
// system's first experiment plots on a logarithmic axis: returns 1; else 0, times untouched.
int evaluateAnalyticFnWithLogTimescale(fitDataContextSingle* view, double* times, int count);

// The closed-form models: residual (func_), Jacobian (jac_) and both (combined_). The
// context is a fitDataContextSingle. Residual and Jacobian functions return 0, or
// FIT_STATUS_OVERFLOW when a value came out infinite or not a number or (quadratic
// residuals) a guard had to replace E^2 or the radicand. The combined ones return the
// residual function's status and skip the Jacobian when it is not 0.
int func_linear(const double* p, void* context, double* out);
int jac_linear(const double* p, void* context, double* jac);
int combined_linear(const double* p, void* context, double* out, double* jac);
int func_exp1(const double* p, void* context, double* out);
int jac_exp1(const double* p, void* context, double* jac);
int combined_exp1(const double* p, void* context, double* out, double* jac);
int func_exp2(const double* p, void* context, double* out);
int jac_exp2(const double* p, void* context, double* jac);
int combined_exp2(const double* p, void* context, double* out, double* jac);
int func_exp3(const double* p, void* context, double* out);
int jac_exp3(const double* p, void* context, double* jac);
int combined_exp3(const double* p, void* context, double* out, double* jac);
int func_exp4(const double* p, void* context, double* out);
int jac_exp4(const double* p, void* context, double* jac);
int combined_exp4(const double* p, void* context, double* out, double* jac);
int func_burst1(const double* p, void* context, double* out);
int jac_burst1(const double* p, void* context, double* jac);
int combined_burst1(const double* p, void* context, double* out, double* jac);
int func_burst2(const double* p, void* context, double* out);
int jac_burst2(const double* p, void* context, double* jac);
int combined_burst2(const double* p, void* context, double* out, double* jac);
int func_burst3(const double* p, void* context, double* out);
int jac_burst3(const double* p, void* context, double* jac);
int combined_burst3(const double* p, void* context, double* out, double* jac);
int func_poly(const double* p, void* context, double* out);
int jac_poly(const double* p, void* context, double* jac);
int combined_poly(const double* p, void* context, double* out, double* jac);
int func_hyperbola(const double* p, void* context, double* out);
int jac_hyperbola(const double* p, void* context, double* jac);
int combined_hyperbola(const double* p, void* context, double* out, double* jac);
int func_mm(const double* p, void* context, double* out);
int jac_mm(const double* p, void* context, double* jac);
int combined_mm(const double* p, void* context, double* out, double* jac);
int func_mm2(const double* p, void* context, double* out);
int jac_mm2(const double* p, void* context, double* jac);
int combined_mm2(const double* p, void* context, double* out, double* jac);
int func_quadratic(const double* p, void* context, double* out);
int jac_quadratic(const double* p, void* context, double* jac);
int combined_quadratic(const double* p, void* context, double* out, double* jac);
int func_hill(const double* p, void* context, double* out);
int jac_hill(const double* p, void* context, double* jac);
int combined_hill(const double* p, void* context, double* out, double* jac);
int func_2sBinding(const double* p, void* context, double* out);
int jac_2sBinding(const double* p, void* context, double* jac);
int combined_2sBinding(const double* p, void* context, double* out, double* jac);
int func_3sBinding(const double* p, void* context, double* out);
int jac_3sBinding(const double* p, void* context, double* jac);
int combined_3sBinding(const double* p, void* context, double* out, double* jac);
int func_4sBinding(const double* p, void* context, double* out);
int jac_4sBinding(const double* p, void* context, double* jac);
int combined_4sBinding(const double* p, void* context, double* out, double* jac);

// The model value of an empirical type at x for the effective-parameter vector q (raw
// values as the function receives them, squared ones unsquared), and with grad its
// derivative with respect to every q[i]. Sets *guarded when a guard replaced a value.
double empiricalModelValue(int type, const double* q, int degreeSetting, double x, double* grad,
                           int* guarded);

// ---------------------------------------------------------------------------
// Model fit
// ---------------------------------------------------------------------------

// Weighted residuals of every experiment of the record's fit system at the fitter's
// vector p, one simulation of each per call, in the residual layout. 0, -1 when the fit
// was cancelled (before or during the walk: out is then no result), or
// FIT_STATUS_OVERFLOW when a fitted trial value exceeds 1e15 or a DuvAvovi trial
// diverges, or FIT_STATUS_SIMULATION_FAILED when an experiment could not be simulated
// (out then holds the residuals of what was simulated). The record's parameters hold
// the evaluated point afterwards.
int func_model_piecewise(const double* p, void* fitRecord, double* out);
// The n x m Jacobian of the weighted model at p by one-sided differences on the
// record's jacSystem, taken at the point the last residual evaluation simulated. A column
// within the simulation's noise (fitChangeIsNoise) is 0: levmar then holds its parameter.
// 0, -1 when cancelled, or FIT_STATUS_SIMULATION_FAILED when a moved model could not be
// simulated (jac then holds no Jacobian).
int jac_model_piecewise(const double* p, void* fitRecord, double* jac);
// The simulation's own noise in each residual of the record's fit system as last simulated
// (n = nDataPointsToFit entries): the experiment's integrator tolerance times the largest
// simulated magnitude of the residual's observable, weighted as the residual is; 0 for the
// entries of whole-spectrum blocks.
void fitSimulationNoise(FitData& fd, double* noise);
// 1 when every change[i * stride] * scale (i < n), a change of the residuals between two
// simulations, lies within the simulations' noise (a small multiple of noise[i]): the
// change is no effect of what was moved.
int fitChangeIsNoise(const double* change, int stride, double scale, const double* noise, int n);
// Residuals, then the Jacobian when they succeeded; the first non-zero status.
int combined_model(const double* p, void* fitRecord, double* out, double* jac);
// 1 when the model fit weighs experiment x's residuals by its custom weighting profile
// (each multiplied by the square root of KineticExperiment::weightingProfileAt its time);
// a whole-spectrum block, which the spectral solve writes, is not weighted.
int fitExperimentProfileWeighted(KineticExperiment* x);
// The finite-difference step d of a value v (the Jacobian evaluates at v - d): relative
// finiteDiffScale, smaller for small values with smallRateScaling, refined by the refit
// count; upwards (negative d) when v is below the relative step.
double fitFiniteDiffStep(double v, const FitSettings& settings);

// Row-major element access and a printout of at most 100 rows to standard output.
void matrix_set(int row, double* values, int cols, int col, double v);
double matrix_get(int row, double* values, int cols, int col);
void print_jacobian(double* values, int rows, int cols);
