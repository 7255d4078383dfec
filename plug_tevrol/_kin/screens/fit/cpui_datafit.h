// cpui_datafit.h: the global model fit from the window: the request and its set-up, the fit
// panel's buttons and tables, the fit options, the cycle and path constraints shown with
// the fit, the completion, and the revert stack behind accept, refine, revert and discard.
// Main thread only; the fit itself runs on a worker (kin_thread2).
//
// Sections:
//   Revert stack   - snapshots of kSystem's parameters (cpui_datafit.cpp)
//   Fit panel      - button states, options and tables of the data-fit section (cpui_datafit.cpp)
//   Request        - "Kin_PerformModelFit", its set-up, stop and abort (cpui_datafit_request.cpp)
//   Completion     - "Kin_DataFitComplete" and the last model fit (cpui_datafit_complete.cpp)
//   Decisions      - accept, refine, revert, discard (cpui_datafit_accept.cpp)
//   Options        - weighting, spectral switches, fitter and levmar options (cpui_datafit_options.cpp)
//   Constraints    - cycles, paths and the chi-square labels (cpui_datafit_constraints.cpp)
//   Boundaries     - standard-error boundary fits and the constant, scale and offset
//                    boundary rows (cpui_datafit_boundaries.cpp)
//   Results        - the results panels of model and analytic fits (cpui_datafit_results.cpp)
//   Report         - the fit report file and its export front ends (cpui_datafit_report.cpp)
//   Batch          - batch fitting over numbered trials of data files (cpui_datafit_batch.cpp)
//   Spectral       - spectra-fit results and transformed-observable overlays (cpui_datafit_spectral.cpp)
//   Analytic       - single-trace fits of an empirical function to experiment or repository
//                    traces: guesses table, preview, saved guesses (cpui_datafit_analytic.cpp)
#pragma once

#include "kin_ui_gate.h"
#include <string>

#include "fitdata.h"
#include "zhashtable.h"
#include "ztl.h"

class KineticSystem;
struct KineticParameterInfo;
class TevrolSystem;
class ZUI;

// ---------------------------------------------------------------------------
// Revert stack
// ---------------------------------------------------------------------------

// Consecutive refine requests; the model Jacobian narrows its step by it.
extern int gRefitCount;
// The model's parameters were edited by hand since the last snapshot was pushed or popped.
extern int gModelParamsDirty;
// Snapshots of kSystem's parameters, oldest first, each with "fitSpectra" and "fitUTC".
extern ZTLPVec<ZHashTable> revertToParamsStack;

// Pushes a snapshot of kSystem's parameters and clears gModelParamsDirty.
void revertToParamsStackPush(int fitSpectra, unsigned fitUTC);
// Restores a snapshot into kSystem: the one below the top when the values were not edited
// since (the top is dropped), else the top, which stays. The stack must not be empty.
void revertToParamsStackPop();

// ---------------------------------------------------------------------------
// Fit panel
// ---------------------------------------------------------------------------

// Sets the fit buttons, option checks and tolerance fields from the fit state and rebuilds
// the constants tables; returns the line count of the initial-concentrations table.
int globalFitToModelUICreate();
// The fit status of the observable constants; returns its line count.
int observableConstantsTableCreate(ZUI* panel);
// The series' data scale factors and offsets away from their neutral values, as 5-cell rows
// of a 5-column table; each returns its line count.
int createScaledDataUI(ZUI* panel);
int createOffsetDataUI(ZUI* panel);
// The starting concentrations of every master experiment; returns its line count. A hidden
// panel is left empty and marked stale (kInitConcTableStale) until
// initialConcentrationsTableShown finds it shown.
int initialConcentrationsTableCreate(ZUI* panel);
void initialConcentrationsTableShown();
const char* const kInitConcTableStale = "initConcTableStale";
// Dresses a "ZUICheckMulti" as a hold-fixed box (the fixed-constant picture), checked when fixed.
void holdFixedCheckLook(ZUI* hold, int fixed);
// resetDatafit(int all) is declared with the other section entry points in cpui_sections.h.
// 1 while a fit is pending: a completed model fit not yet accepted.
int datafitFitPending();
// 1 while revert has a snapshot to go back to.
int datafitRevertPossible();
// The fit records as a model fit's request found them (fitRecordsSnapshot), kept once its
// job (run) opens so that Discard of that fit puts them back; newest last, a few deep.
void datafitKeepFitsBefore(std::string records, int run);
// The fit's second pass goes on under a new run.
void datafitFitsBeforeRunContinues(int previousRun, int run);
// A model fit's job that ended without a result replaced nothing: what it kept goes.
void datafitFitsBeforeDropFor(int run);
// Accept, a reset of the fit and another project end what Discard could go back to.
void datafitFitsBeforeClear();
// A model fit's result is in the records, pending: Discard does not come back to it unless
// the user saves it first.
void datafitModelFitCompleted();
// The project was saved: the fit records it wrote are a state Discard comes back to.
void datafitProjectSaved();

// ---------------------------------------------------------------------------
// Request
// ---------------------------------------------------------------------------

// Rebuilds fitSys from kSystem for the domain (1 the selected series, 2 every experiment not
// excluded), prepares fd for a model fit, appends one weighting mode per fitted observable to
// types and returns the number of fitted observables (0 for any other domain).
int setupFitDataForModelFit(FitData& fd, KineticSystem& fitSys, int domain, v2::ZTLVec<normalizeType>& types);
// Why a fit of the domain (1 the selected series, 2 every experiment) found no data to fit:
// no experiment, no data assigned, every experiment with data excluded, or data only on
// observables the plots do not show.
std::string nothingToFitText(int domain);
// Why a fit of the domain (1 the selected series, 2 every experiment) cannot start while an
// experiment it takes has an observable expression that does not compile; empty when none has.
std::string invalidObservableText(int domain);
// 1 when the model marks no parameter to be fitted (a series' scale factors aside).
int noParameterFree();
// Clears the fit flag of every series scale constant of sys; returns how many.
int fixSeriesScalingFactors(KineticSystem& sys);
// Frees every series scale constant except that of each series' member with the smallest SSE.
void unfixSeriesScalingFactorsBySSE(TevrolSystem& sys, FitData& fd);
// 1 when an experiment of sys carries SVD amplitudes, whose Jacobian needs the measured data.
int jacobianCalculationNeedsExperimentData(KineticSystem* sys);
// The key=value tokens of a requester's text, blank-separated; anything else is dropped with
// a trace line, so that the text can neither add keys with quotes nor messages.
std::string datafitAppendedKeys(const char* text);

// The buttons of the previous fit: none applies while a fit runs.
const char* const kPreviousFitRow[] = {"acceptFit", "refineFit", "revertFit", "discardFit", "exportFit"};
// How long a guarded button takes no press: a click meant for the stop whose place it took,
// late by a moment, must not start what the stop ended, nor the second press of a double
// click undo or repeat what the first did.
const double kReplacedButtonGuardSeconds = 0.5;
void datafitGuardReplacedButton(const char* widget);
// The fit button a running fit hides: "Stop Fit" is placed where it is, so that the buttons
// beside it stay where the user saw them. Set when a fit starts, read by every refresh of
// the fit buttons while it runs.
void datafitStopInPlaceOf(const char* fitButton);
const char* datafitButtonStopped();

// 1 when the fit options name no fitter this program has: the user is told so in a box
// titled title (the same text for every job that would fit), and the job does not start.
int fitterMissingRefused(const char* title);
void handleKin_PerformModelFit(ZHashTable* msg);
void handleKin_StopFitting(ZHashTable* msg);
void handleKin_FitAbortedByProgram(ZHashTable* msg);
// What the "Fit Aborted" box says for a "Kin_FitAbortedByProgram" reason (1 no fitted
// parameter, 2 more fitted parameters than data points, anything else the general text).
const char* fitAbortedText(int reason);
// After a stop: restores the panel when the stopped fit will never report (its job had not
// started), through a completion with valid=0.
void handleKin_FitStopCheck(ZHashTable* msg);

// ---------------------------------------------------------------------------
// Completion
// ---------------------------------------------------------------------------

void handleKin_DataFitComplete(ZHashTable* msg);
void handleKin_UpdateFitResults(ZHashTable* msg);
void handleKin_PlotBestModelFit(ZHashTable* msg);

// ---------------------------------------------------------------------------
// Decisions
// ---------------------------------------------------------------------------

void handleKin_CopyFitToModel(ZHashTable* msg);
void handleKin_RefineFit(ZHashTable* msg);
void handleKin_RevertParams(ZHashTable* msg);
void handleKin_DiscardFit(ZHashTable* msg);
void handleKin_HoldOutputFactorFixedChanged(ZHashTable* msg);

// ---------------------------------------------------------------------------
// Options
// ---------------------------------------------------------------------------

void handleKin_FitNormalize(ZHashTable* msg);
void handleKin_FitSpectraComponentsPerExperiment(ZHashTable* msg);
void handleKin_FitSpectraAllowNegativeAbsorbance(ZHashTable* msg);
void handleKin_FitSpectraTotal3D(ZHashTable* msg);
void handleKin_FitUseLevmar(ZHashTable* msg);
void handleKin_FitLevmarOption(ZHashTable* msg);

// ---------------------------------------------------------------------------
// Constraints
// ---------------------------------------------------------------------------

void handleKin_UpdateThermodynamicCyclesForSystem(ZHashTable* msg);
void handleKin_UpdateThermodynamicEqProduct(ZHashTable* msg);
void handleKin_UpdateEQPathsForSystem(ZHashTable* msg);
void handleKin_UpdatePathsEqProduct(ZHashTable* msg);
void handleKin_EqProductConstraintEdit(ZHashTable* msg);
void handleKin_PathConstraintReactionsUpdate(ZHashTable* msg);
void handleKin_ClearPathConstraintReactions(ZHashTable* msg);
void handleKin_UpdateChi2Computation(ZHashTable* msg);

// ---------------------------------------------------------------------------
// Boundaries
// ---------------------------------------------------------------------------

// A 5-column table panel attached to parent. With a title, a check box named after the
// panel plus "Check" comes first; it shows and hides the panel and keeps its state in the
// project option optionName + "Select" (default 1: open).
ZUI* ocInteriorTablePanel(ZUI* parent, const char* optionName, const char* title);
// One row of table for an observable constant (index among the model's observable
// constants): name, hold-fixed check, value field, two blanks. withBoundaries puts the
// upper boundary row before and the lower after, for a fitted constant only. The value
// field is appended to editFields when given.
void ocTableRowCreate(KineticParameterInfo& constant, int index, ZUI* table, int withBoundaries,
                      v2::ZTLVec<ZUI*>* editFields);
// One boundary row (upper or lower) of a constant; its bound is written when not yet set.
void createOcBoundariesUI(ZUI* table, int upper, KineticParameterInfo& constant);
// A constant's default bound: lower 0 (value x 1000 for a negative value), upper value x
// 1000 (1e15, no bound, for a value that is not above 0).
double ocBoundaryDefault(const KineticParameterInfo& constant, int upper);
// The bound stored in globalFit's table under the constant's name + "U" or "L"; a missing
// key is "not set" and takes the default, written at once.
double ocBoundaryGet(const KineticParameterInfo& constant, int upper);
// The scale (offset 0) or offset (offset 1) factors of master experiment experiment (from
// 0) among params[0..count), with "Apply To Data" when one is away from neutral; returns
// its lines.
int ocExperimentScaleOrOffsetCreate(KineticParameterInfo* params, int count, int experiment, ZUI* table,
                                    int offset);
// The bounds of every series scale and offset factor, shown with their defaults until edited.
void scaleOffsetBoundaryUICreate(ZUI* table);
// Replaces the extra traces of kSystem's experiments by the simulations of the set's fits,
// one set of traces per fit in the set's order (also the DuvAvovi bounding fits').
void setExtraTracesFromFitSet(FitSet& set);

void handleKin_UpdateStdErrBoundaries(ZHashTable* msg);
void handleKin_PlotStdErrBoundsFits(ZHashTable* msg);
// The end of the boundary refits' job: their fits go to the plots, or a stop drops them.
void handleKin_StdErrBoundsComplete(ZHashTable* msg);
void handleKin_ConstantBoundaryEdit(ZHashTable* msg);
void handleKin_ScaleOffsetBoundaryEdit(ZHashTable* msg);
void handleKin_constantBoundariesDisplay(ZHashTable* msg);
void handleKin_ShowInitConcFitStatus(ZHashTable* msg);
void handleKin_fitConcentrationBoundaryPercent(ZHashTable* msg);
void handleKin_ConstantSubpanelToggle(ZHashTable* msg);
void handleKin_AdjustMinimalUIForPanelToggle(ZHashTable* msg);

// ---------------------------------------------------------------------------
// Results
// ---------------------------------------------------------------------------

// The factor every standard error shown is multiplied by: 1 when the fit's
// "errorsScaledBySigma" is set or it has no degrees of freedom, else max(1, sqrt(chi2/dof)).
double fitErrorScaleFactor(FitData& fit);
// "ND" for an unscaled error of exactly 0, "undetermined" for one that is not finite (the
// covariance could not give it), else "%g" of the scaled one.
std::string fitErrorText(double unscaled, double scaled);
// 1 when the error of a varied parameter of the fit is not finite.
int fitHasUndeterminedErrors(FitData& fit);
// Why the fit's undetermined errors are undetermined, a line each ("Undetermined: k+1 and
// k-1 are tied: ..."); "" when every error was computed.
std::string fitUndeterminedText(FitData& fit);
// "Not converged: <why>." when the fit stopped short of its minimum (its "fitNotConverged"),
// else "".
std::string fitNotConvergedText(FitData& fit);
// chi2/dof in format, or "n/a" when the fit has no degrees of freedom.
std::string fitChi2PerDofText(FitData& fit, const char* format);
// 1 when the fit's residuals were weighted: no fitted trace unweighted (noneAbsent) and,
// for a forced weighting, a weighting other than none.
int fitDataWeighted(FitData& fit, int noneAbsent);
// The one weighting name of the fitted traces, or "Mixed Sigma" (also when nothing is
// fitted). noneAbsent: no fitted trace is unweighted; allNone: every one is. The name is
// a buffer of the function that the next call overwrites.
const char* getCombinedFitNormalization(FitData* fit, int& noneAbsent, int& allNone);
// The experiments whose custom weighting profile weighed the model fit's residuals, as
// "Exp%d" (position in the model) joined by ", "; empty when none. A finished fit keeps the
// text as its property "fitWeightingProfile" (its copies' profiles are not saved with it).
std::string getFitWeightingProfileText(FitData* fit);
// The detached panel of a statistics and a parameter table; kind 'm' model, 'a' analytic
// fit of experiment traces, 'r' of repository traces; index the series member.
ZUI* createResultsPanel(char kind, int index);
// updateModelFitResults(FitData&) is declared with the section entry points in cpui_sections.h.
// Fills the analytic panel of experiment traces (repo 0) or repository traces (repo 1).
void updateAnalyticFitResults(FitData& fit, int repo);

// ---------------------------------------------------------------------------
// Report
// ---------------------------------------------------------------------------

// The fitter and its constraint options, one "name: value" line each; a buffer of the
// function that the next call overwrites.
const char* getTestConfigurationDesc();
// The model-fit body of the report for lastModelFit.
void writeModelFitResults(FILE* file);
void handleKin_ExportFitResults(ZHashTable* msg);
void handleKin_ExportFitResultsAs(ZHashTable* msg);
void handleKin_ExportRepoFitResultsAs(ZHashTable* msg);
void handleKin_ExportRepoFitResults(ZHashTable* msg);

// ---------------------------------------------------------------------------
// Batch
// ---------------------------------------------------------------------------

class TevrolExperiment;

// The data folder (ending in "/" unless it is the working folder), the output file, the data
// file imported last, unassisted mode, the current trial and the message that starts the
// next trial while the dialog waits. Held whole: no path is cut to a buffer's size.
extern std::string batchDataPath;
extern std::string batchDataOutput;
extern std::string batchFitCurrentDataFile;
extern int batchFitUnassisted;
extern int batchFitTrialNumber;
extern std::string batchFitNextMsg;
// What one run (from "Kin_BatchFitBegin" to its end box) did: the end box reports these.
struct BatchFitRunRecord {
    int active = 0;
    int firstTrial = 0;
    int trialsDone = 0;      // trials whose line was written or tried
    int linesWritten = 0;
    int linesFailed = 0;
    std::string lastError;   // why the last line failed
    int paramColumns = -1;   // value columns of the last fitted line (-1: none yet)
    int trialsNotSetUp = 0;  // trials whose data could not be assigned: written as failed lines
    std::string notSetUp;    // their numbers, for the end box
};
extern BatchFitRunRecord batchFitRun;

// The first file (by name) of folder named "%04d.%02d.*" for trial and exp; "" when none.
std::string batchFitDataFile(const std::string& folder, int trial, int exp);
// The "*.mec" files in "user_accepted" and "user_discarded" of the data folder: counted, or
// deleted (returns how many were).
int countBatchFitMecFiles(const char* dataFolder);
int removeBatchFitMecFiles(const char* dataFolder);
// One output line of fit (valid 0: every value "N/A"; -1, a trial never fitted: the sums
// too), after the header line when asked; fixed parameters have no columns.
std::string batchFitLineItem(FitData& fit, double sse, int trial, int valid, int header);
// Appends the line of the current trial to batchDataOutput (truncating it with the header at
// trial 1); 0, counted in batchFitRun, when it could not be written.
int writeBatchFitLineItem(int valid);
// Saves the project under the current data file's name with ".mec" into "user_accepted"
// (accepted 1) or "user_discarded"; 1 when saved.
int saveBatchFitMecFile(int accepted);

void handleKin_BatchFit(ZHashTable* msg);
void handleKin_BatchFitBegin(ZHashTable* msg);
void handleKin_BatchProcess(ZHashTable* msg);
void handleKin_BatchFitUnassisted(ZHashTable* msg);
void handleKin_BatchFitDialog(ZHashTable* msg);

// ---------------------------------------------------------------------------
// Spectral
// ---------------------------------------------------------------------------

// After a completed model fit: solves the component spectra of fd's spectral experiments,
// adds them and the reconstructed spectra to the repository in place of the previous
// results (kept aside under "spectraFitPriorUTC"), and sets the experiments' overlays.
// Without a spectral experiment only "fitSpectra" and "spectraResidualSSE" are removed.
// quiet 1: no message box about an inconsistent set of experiments.
void updateSpectralFitResults(FitData& fd, int quiet);
// Overlay slot 0: the simulated observables; slot 1: the measured SVD amplitudes mapped
// back through the amplitude coefficients (only when every transformed observable has its
// measured trace). Masters with SVD-transformed observables only.
void setTransformedPlotOverlays(TevrolExperiment* exp);

// ---------------------------------------------------------------------------
// Analytic
// ---------------------------------------------------------------------------

// The guesses and hold-fixed choices of the experiment side (0) and the repository side
// (1), each on a fitting system of its own that no fit uses; and the function evaluated at
// those guesses, which the plots draw while the side's guesses table is in use.
extern FitData userDirectedAFit;
extern FitData userDirectedAFit_repo;
extern KineticTrace userDirectedAFitEvalTrace;
extern KineticTrace userDirectedAFitEvalTrace_repo;
// Points of the curve evaluated at the guesses.
const int ANALYTIC_PREVIEW_POINTS = 256;

// The number 1 .. 17 of the first selected function button of a side, 0 when none is.
int getFitFunctionOrdinal(int repo);
// Prepares fd (its fitSystem set by the caller) for a fit of the selected experiment series.
void setupFitDataForAnalyticFit(FitData& fd);
// Prepares fd (its fitSystem set by the caller) for a fit of the selected repository row:
// the mechanism "A=B" and one experiment per trace, holding a copy of the trace of its own
// (copyTraces, for a fit on a worker) or the repository's trace itself.
void repo_setupFitDataForAnalyticFit(FitData& fd, int copyTraces = 1);
// 1 when the side's guesses table is shown and its guesses record has an experiment.
int userDirectedAFitIsActive(int repo);
// Both sides' guesses records, curves and tables back to empty: the model's panels call it
// before the model and the repository the records read are freed.
void analyticGuessesReset();
// The project option "afit%d_%d_%s" of one guess: store one, or recall every saved one of
// fd's function into its initial values (returns how many were recalled).
void saveFitDataParamValueForAnalyticFit(int repo, FitData& fd, ParamInfo& p);
int recallSavedFitDataParamValuesForAnalyticFit(int repo, FitData& fd);

void handleKin_UpdateAnalyticFit(ZHashTable* msg);
void handleKin_ResetAnalyticFitParams(ZHashTable* msg);
void handleKin_PolynomialDegree(ZHashTable* msg);
void handleKin_UpdateAnalyticFitUIAndEvaluate(ZHashTable* msg);
void handleKin_HoldAnalyticParamFixedChanged(ZHashTable* msg);
void handleKin_EvaluateAnalyticGuesses(ZHashTable* msg);
void handleKin_PerformAnalyticFit(ZHashTable* msg);
