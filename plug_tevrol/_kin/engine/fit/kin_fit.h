// kin_fit.h: the model and empirical fits of the plug-in.
//
// Sections:
//   Fit set-up - the experiments' fit contexts and the fit parameters of a record
//                (kin_fit_setup.cpp)
//   Fit driver - one fit to its end, the series of empirical fits, the fitter selection,
//                the constraint rows a fit takes when it is requested (kin_fit.cpp)
//   levmar binding - one levmar run on a record and its two callbacks (kin_fit_levmar.cpp)
//   Fit's end - the accurate Jacobian for the statistics and the steps taken with it
//                (kin_fit_final.cpp)
//   Post-fit statistics - sigma, gammaQ, the chi2 multiplier, best-fit values and errors,
//                the fresh evaluation of the result (kin_fit_stats.cpp)
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "fitdata.h"
#include "kineticbase.h"
#include "kinfit_v2.h"
#include "levmar.h"

// ---------------------------------------------------------------------------
// Fit set-up
// ---------------------------------------------------------------------------

// 1 when a measured-data fit takes the experiment as one spectral block: the global
// fit asks for "fitSpectraTotal3D", the experiment names "spectralData", and it is a
// series master or neither an equilibrium nor a pulse-chase member.
int fitExperimentIsSpectral(KineticExperiment* e);
// Sets up the contexts of the first maxExperiments experiments of the record's fit
// system (9999: all), builds the parameters when the record has none and returns the
// parameter count; 0 when an experiment that must contribute points has none, leaving
// the record not set up.
int setupExpFitDataContexts(FitData& fd, int maxExperiments);
// Why the calling thread's last set-up returned 0, in words for the user; "" when it did
// not say.
const char* fitSetupRefusal();
// The spectral experiments need no set-up of their own.
void setupExperimentSpectralFit(FitData& fd);
// Replaces the record's parameters by those of its fit type (the empirical function's,
// seeded from the first experiment's first fitted observable, or the model's) and
// returns the parameter count.
int initFitParams(FitData& fd);

// ---------------------------------------------------------------------------
// Fit driver
// ---------------------------------------------------------------------------

// Runs the fit of fd on the calling thread to its end or its cancel. With notify set and
// no DuvAvovi search running, queues "type=Kin_DataFitComplete ..." with msgAppend (fewer
// than 256 characters, or null). A fit that did not produce results (set-up refused,
// solver failure, constraint refusal) reports valid=0 and says why in "fitStopReason".
void fit(FitData& fd, int notify, const char* msgAppend);
// The standard-error boundary refits, each record set up with its held parameter and its
// rows, in order until the last or a stop; then queues "Kin_StdErrBoundsComplete" with
// "aborted" 1 when a stop ended them.
void fitBoundaryRefits(FitSet& refits);
// Beyond this a fitted value whose error is undetermined is no result.
const double kRanOffLimit = 1e30;
// 1 when a varied parameter of the record (of any member, for an empirical fit of a series)
// ran off: not finite, or beyond kRanOffLimit with an undetermined error; why then names it.
int fitParamsRanOff(FitData& fd, std::string& why);
// The global model fit; 0 when the record could not be set up (the solver did not run).
int fitToModel(FitData& fd);
// Each member of the first experiment's series fitted on its own with fd's empirical
// function; fd ends as the last member's record with the sum of the chi-squares. 0 when a
// member could not be set up.
int fitAnalyticSimple(FitData& fd);
// The fitter selection of the record's settings: levmar (whichFitter 1) or a trace line.
void fitUsingSelectedFitter(FitData& fd);
// The settings a fit requested now runs with: the "Kin_" settings, the fit panel's refit
// count and the project's "fitConcentrationBoundaryPercent". Main thread only.
FitSettings fitSettingsFromTuning();

// The cycle and path rows of a constrained fit over the fitter's m variables (rates as
// ln k), and the rate matrices for the products after the fit: taken from the project's
// sets on the main thread, so that the fit's worker never reads them.
struct FitConstraintRows {
    int m = 0;                          // fitted parameters the rows span
    int cycleRows = 0, pathRows = 0;    // independent rows of each kind
    std::vector<double> cycleA, cycleB; // cycleRows x m and cycleRows
    std::vector<double> pathA, pathB;   // pathRows x m and pathRows
    ZMat cycleRates, pathRates;         // one row per cycle or path, one column per reaction
};
// Builds fd's rows from kSystemCycles (with the record's levmarCycle) and kSystemPaths
// (with levmarLinear) and keeps them for fd's next fit; sets the record up first when
// needed. Main thread only; TP_REQUEST_fit calls it. 1 when rows were kept.
int fitTakeConstraintRows(FitData& fd);
// Keeps rows for fd's next fit in place of any kept before.
void fitKeepConstraintRows(FitData& fd, const FitConstraintRows& rows);
// Hands over (and forgets) the rows kept for fd; 0 when there are none.
int fitReleaseConstraintRows(FitData& fd, FitConstraintRows& rows);

// ---------------------------------------------------------------------------
// levmar binding
// ---------------------------------------------------------------------------

// One levmar run on the record from its initial values, with the routine the options and
// constraint rows select; fills the results, statistics and status keys. 0 when it did not
// produce results (solver failure or a refused constraint set-up).
int fitLevmar(FitData& fd);
// The residual a model fit's callback gives every point of a trial that could not be simulated
// (or whose values ran off): levmar rejects the trial as it would a worse one.
const double kFailedTrialResidual = 1e30;
// levmar's callbacks; data is the binding's callback record.
void levmarFuncAdapt(double* p, double* hx, int m, int n, void* data);
void levmarJacoAdapt(double* p, double* jac, int m, int n, void* data);
// The results of a levmar run (chi2 from info[1], dof, sigma, statistics, best-fit values
// and errors, the fresh evaluation), without the stop texts. 0 when the fresh evaluation
// was cancelled (postFitEvaluate).
int levmarResultsToFitData(double* p, double* info, FitData* fd, fitDataContextSingle* view);
// rows lines of cols values, each "%g ", to standard output.
void printRowMajor(double* values, int rows, int cols);

// ---------------------------------------------------------------------------
// Fit's end
// ---------------------------------------------------------------------------

// How the fit's end reaches the fit: its residual and Jacobian callbacks (levmar's hx and the
// iteration's Jacobian) with their data, the box of the fitter's variables (both null without
// one), and a run of the fit's own levmar routine (bounds and constraint rows included) from p
// with the given callbacks, iteration limit and initial mu scale, and the fit's other thresholds.
struct FitFinalSolver {
    dlevmar_func func;
    dlevmar_jacf jacf;
    void* adata;
    const double* lb;
    const double* ub;
    int maxRounds;  // further steps at most: what the iteration left of the fit's iteration limit
    // The change of chi2 that moves a value by one of its standard errors: chi2 / dof where the
    // errors are scaled by it (unweighted data), 1 where the data's sigma sets them; 0 takes
    // chi2 / dof at the point.
    double unit;
    std::function<int(dlevmar_func, dlevmar_jacf, double* p, int itmax, double mu, double* info, void* adata)> run;
    // Makes the iteration's difference steps finer, as a Refine does; 0 when none finer is left.
    std::function<int()> finer;
    // Iterations of one run of fitIterateUntilStalled; 0 takes its short runs.
    int stretch = 0;
};
// The iteration of a model fit whose end runs fitFinalJacobian: levmar with the iteration's
// Jacobian from p (m variables, n residuals), at most maxIter iterations from the initial mu
// scale mu, in short runs (of solver.stretch iterations where given) that go on while they gain;
// it hands over to the end (stalled set) as soon as a run lowers chi2 by less than about a
// standard error's worth per iteration, since the coarse Jacobian then creeps towards a point
// that is not the minimum, or when levmar can take no further step even with the finer
// differences solver.finer gives (the finest go on while a run gains a hundredth of
// solver.unit, what the end would take a further step for). A run that ends on a residual that
// is not a number (a cancel, or a DuvAvovi trial that could not be simulated) ends them all.
// info as levmar's, the counts summed over the runs; returns the iterations, or -1 when levmar
// failed.
int fitIterateUntilStalled(const FitFinalSolver& solver, double* p, int m, int n, int maxIter, double mu,
                           double* info, int& stalled);
// After levmar has stopped at p (m variables, n residuals; start is where the fit began):
// while the gradient is not small, further levmar steps with a Jacobian suited to the distance
// (forward differences at the fit's tolerance while far from the minimum, then central ones
// at a tightened tolerance); then the Jacobian for the covariance, by extrapolated central
// differences at steps chosen per parameter for a measured error, with the fit system's
// simulations at a tightened tolerance; a column within the simulation's noise is 0 (the
// parameter was held). p, jac (levmar's layout) and chi2 (at the fit's own tolerance) receive
// the end point, its Jacobian and its chi2, rounds the number of further steps and reason why
// they ended, in levmar's terms: 1 the gradient is small, 2 a step gained next to nothing, 3
// the round limit, 5 a step lowered nothing. 1 on success, with fd.jacobianTolerance from the
// measured error and the record's "fitConverged" (the Gauss-Newton step still predicted at the
// end gains at most a quarter of solver.unit, a move of half a standard error) and
// "fitRemainingDecrease" (that gain over solver.unit);
// 0 when an evaluation failed or was cancelled: p is then untouched, and jac NaN with
// fd.jacobianFailure saying why, so that no error comes from another Jacobian.
int fitFinalJacobian(FitData& fd, const FitFinalSolver& solver, double* p, const double* start, int m,
                     int n, double* jac, double& chi2, int& rounds, int& reason);

// ---------------------------------------------------------------------------
// Post-fit statistics
// ---------------------------------------------------------------------------

// 1 when every enabled slot of every experiment is fitted without weights: the errors are then
// scaled by sqrt(chi2 / dof) (postFitComputeSigma).
int fitIsUnweighted(FitData& fd);
// The varied parameters whose column of the record's last Jacobian is 0: the fit held them,
// as they do not change it, and they count in no degree of freedom. 0 without a Jacobian.
int fitParamsWithoutEffect(FitData& fd);
// Sets fd.sigma and returns the factor for the standard errors: sqrt(chi2 / dof) for
// unweighted data (with "errorsScaledBySigma" 1), else 1 with sigma from the unweighted
// residuals.
double postFitComputeSigma(FitData& fd);
// gammaQ and "BW_chi2mult" from chi2, dof and the fitted parameter count.
void postFitStatistics(FitData& fd, int nFitted);
// The chi-square tail probability of chi2 at dof degrees of freedom, as postFitStatistics
// gives it; 0 when undefined. A record read from a file has its chi2 and dof, not this.
double fitGammaQ(double chi2, int dof);
// Covariance from the record's last Jacobian (when it has one), values from p and the
// errors scaled by scale. In a model fit a rate far faster than the slowest whose error is no
// smaller than the rate is undetermined, with that reason in "undeterminedWhy".
void postFitGetBestFitValuesAndErrors(double* p, FitData& fd, double scale);
// Draws an empirical result on its view (ordering its rates) or simulates the model at
// the best-fit values. 0 when that simulation was cancelled: the record then holds no
// result to show.
int postFitEvaluate(FitData& fd, fitDataContextSingle* view);
// The empirical curve at the best-fit values on the view's evaluation trace.
void evaluateFitFunction(FitData& fd, fitDataContextSingle* view);
// Orders the exponential terms of an empirical result by decreasing rate.
void sortRates(FitData& fd);
// chi2 at the initial values, also stored as the record's chi2; trace replaces the
// view's evaluation trace of an empirical fit when given.
double evaluateFitFunctionAtInitialParamGuesses(FitData& fd, KineticTrace* trace);
// Sum of squares of count values, 0 for count <= 0.
double sum_squares(double* values, int count);
