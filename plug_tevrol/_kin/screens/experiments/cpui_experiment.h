// cpui_experiment.h: the experiment editor: one numbered tab per master experiment of
// kSystem and under it that experiment's panel (description, options, fit options,
// single-molecule rates, then the mixing-step, tool, observable and plot sections).
// The editor is never patched: every structural change removes it and builds it anew
// from the model, so a rebuild shows the same screen. Its containers and buttons come
// from the plug-in's layout file, found by name.
//
// Sections:
//   Builder and cleaner  - viewExperimentsCreate, viewExperimentsRemove (cpui_experiment.cpp)
//   Experiment state     - viewInfo defaults, observable slots, why an experiment cannot run
//   Sections             - the builders of the panel's later sections (cpui_experiment_sections.cpp)
//   Messages             - the editor's registrations and systemReparam (cpui_experiment_msgs.cpp)
//
// Everything here belongs to the main thread.
#pragma once

#include <cstddef>
#include <string>

#include "kin_switches.h"
#include "zhashtable.h"
#include "zmsg.h"

class KineticExperiment;
class TevrolExperiment;
class ZUI;

// The most experiments (masters and members of series together) the editor lets the
// user create: "newExp" and "copyExp" are disabled at this count.
const int KIN_EXPERIMENTS_MAX = 256;

// The ranges of the panel's number fields, which their handlers hold a message's value to.
struct ExperimentFieldRange {
    double low, high;
};
const ExperimentFieldRange kIntegratorToleranceRange = {1e-20, 1e-4};
const ExperimentFieldRange kPlotSmoothingRange = {0, 10};
const ExperimentFieldRange kLogLimitRange = {-10, 10};
const ExperimentFieldRange kFitWeightRange = {kFitWeightMin, kFitWeightMax};
const ExperimentFieldRange kProfileDecayRateRange = {0, 1000};
const ExperimentFieldRange kProfileLimitWeightRange = {0, 1};

// ---------------------------------------------------------------------------
// Builder and cleaner
// ---------------------------------------------------------------------------

// Builds the whole editor into the layout file's "experimentsTabs" and
// "experimentControls", and the plot panels into "pluginPanel". Of more than 16 masters
// only the selected master's panel is filled (experimentPanelShow fills another).
void viewExperimentsCreate();
// Fills the panel of the master at index, when the last build left it empty, and, with
// more than 16 masters, empties every other master's panel.
void experimentPanelShow(int index);
// Kills every widget the last build made and frees them at once, so the names are free
// for a build in the same frame.
void viewExperimentsRemove();
// Fills panel (which must be given) with the single-molecule rate table of experiment
// index: a heading row and one row of two checks per reaction pair. Returns the rows
// built including the heading, 0 when nothing was built.
int singleMoleculeRatesTableCreate(int index, ZUI* panel);
// "Kin_ExpViewRebuild": remove, build, lay the plots out.
void handleKin_ExpViewRebuild(ZHashTable* msg);
// "ZUIReshape": the plots follow the window's new size one pass later.
void handleZUIReshape(ZHashTable* msg);

// ---------------------------------------------------------------------------
// Experiment state
// ---------------------------------------------------------------------------

// Stores the defaults the editor shows, so that the model and the screen agree:
// "integratorErrorTolerance" (the project option, else 1e-4 for an equilibrium and
// 1e-8 for any other experiment), "plotSmoothing" (0, and always 0 for equilibrium and
// pulse-chase experiments), "minLogscaleExponentX" (-3; stored as a double) and
// "fitWeight" (1); and, where absent, the keys the panel's controls store when first
// drawn, so that a save does not depend on which panels were shown: "expPlot" (1),
// "autoScalePlot" (1), "thickLines" (the user's default), "mixstepSelected" (0),
// "excludeFromGlobalFits" and "customWeightingProfile" (0, the series members taking the
// master's) and "customWeightingProfile_b" (0); with a profile, its other keys too.
void experimentViewInfoNormalize(KineticExperiment* e);
// A weighting profile's limit weight (0) and direction (1, decays), where v lacks them: put
// when the profile is switched on, so that its panel never stores them first.
void weightingProfileDefaults(ZHashTable& v);
// The experiment's observable expressions, plus one per reagent for an equilibrium
// experiment.
int observableSlotCount(KineticExperiment* e);
// Why the experiment can never be simulated as it stands: an observable that does not
// compile, no starting concentrations, or simulations switched off. Empty when it can.
std::string experimentNotSimulatedReason(KineticExperiment* e);

// ---------------------------------------------------------------------------
// Sections
// ---------------------------------------------------------------------------
// Each builds into the experiment's panel, in this order, after the single-molecule group.

void mixstepSectionCreate(KineticExperiment* e, int index, ZUI* panel);
void simulationToolPanelsCreate(KineticExperiment* e, int index, ZUI* panel);
// The tool section's flags (cpui_experiment_tools.cpp): data when some observable slot has a
// data reference (or "spectralData" is recorded and there is a slot), spectra when some
// slot's "observableSpectraId%d" names a trace of the repository.
void experimentToolFlags(KineticExperiment* e, int& dataFlag, int& spectraFlag);
void observablesSectionCreate(KineticExperiment* e, int index, ZUI* panel);
// What the observable section stores into e's viewInfo as it builds ("obs%d-plot" of
// each slot, "hasObservableSpectra", "hasObservableData"), without building it: the
// plot panel reads them for every master, the section exists for the selected one only.
void observablesStateNormalize(KineticExperiment* e);
// "eqSteps" of an equilibrium experiment, derived once from an older project's step
// width "eqStep" when absent (cpui_experiment_initial.cpp).
int equilibriumSteps(KineticExperiment* e);
// The label of observable check row: "S2", or "S2_c", "S2_s", "S2_cs" when the slot has
// data references or a known spectrum in the repository (hasData, hasSpectrum say which).
std::string observableLabel(TevrolExperiment* te, int row, int& hasData, int& hasSpectrum);
// The colour observable row of e is plotted in (0xRRGGBBAA): its "obs%d-color" when set,
// else the plot colour of the row's colour index.
unsigned observableColor(KineticExperiment* e, int row);
// The colour the row's label takes on the given ground: the observable's colour, darker
// or lighter where it would not read there as text.
unsigned observableLabelColor(unsigned color, unsigned ground);

// ---------------------------------------------------------------------------
// Plot panel (cpui_experiment_plot.cpp)
// ---------------------------------------------------------------------------

// The experiment's plot panel (plot, information strip, its buttons and, when asked for,
// the residual plot), for the caller to attach to "pluginPanel".
ZUI* createExperimentPlotUI(KineticExperiment* e, int index, int unused, int maximizeButton);
// on: (re)creates the residual plot above experiment index's plot, which then keeps it
// following its pans and zooms; off: removes it.
void createExperimentResidualPlot(int index, int on);
// The label of a "plotTransformedObservables" mode, "" outside 0..3.
const char* plotTransformedObservablesLabel(int mode);

// The plot grid's cells of a large project are built this many a frame: a cell is about
// ten widgets, and building, laying out and drawing a thousand of them in the frame that
// opens the project froze the window for seconds. A project with at most this many
// masters has every cell built at once.
extern int gPlotCellsPerFrame;
// Builds master index's plot panel into "pluginPanel" now; returns the panel.
ZUI* experimentPlotCellBuild(KineticExperiment* e, int index);
// Leaves master index's plot panel to a later frame; experimentPlotCellsStart, once every
// master is listed, queues the first of the frames that build them, in index order.
void experimentPlotCellWait(int index);
void experimentPlotCellsStart();
// 1 while master index's plot panel waits to be built: the grid keeps its place.
int experimentPlotCellWaiting(int index);
// Forgets the waiting panels (the editor they belong to is removed).
void experimentPlotCellsForget();
// "Kin_ExperimentPlotCellsBuild": builds the next gPlotCellsPerFrame waiting panels, lays
// the grid out and asks for the next frame's while any wait.
void handleKin_ExperimentPlotCellsBuild(ZHashTable* msg);

// ---------------------------------------------------------------------------
// Legend (cpui_experiment_legend.cpp)
// ---------------------------------------------------------------------------

// "sim=%d data=%d" and its range forms, from getStatsForSeries' counts.
std::string legendPointsText(int members, int minSim, int maxSim, int minMeasured, int maxMeasured);
// "Chi2=%g %s", with "(w=%g)" between when the weight is not 1.
std::string legendChi2Text(double sse, double weight, const char* normalized);
// An observable's error label: "[value,error]" in a series, "[expression,error]" when
// an expression is given, else "[error]"; the error in three significant digits.
std::string legendObservableText(int members, double seriesValue, const char* expression, double error);
// Queues the plot title "Exp n. (TIME) description / data source" of a master.
void setExperimentPlotLabel(TevrolExperiment* e);
// 1 when the per-observable errors with their expressions fit on the information strip
// of experiment index's plot, else 0 (also without the strip).
int experimentLegendIncludeObservableInstructions(int index);
// How many characters of each expression the legend shows before "...": -1 every
// character (they fit), else the most that fit, at least 1; 0 without the strip. The
// legend stays on one row where it can; stacked says when its lines stand one under
// another instead.
int experimentLegendNameChars(int index, int* stacked = nullptr);
// Whether index's card is too narrow to wrap its title and counts: each keeps one line,
// ended by "..." where it does not fit (the label's "text" stays whole).
int experimentStripOneLine(int index);
// "Kin_ExperimentPlotsChangedSize", after a new layout: the legend again of every master
// whose information strip is not as wide as when its legend was last written.
void handleKin_ExperimentPlotsChangedSize(ZHashTable* msg);

// ---------------------------------------------------------------------------
// Messages
// ---------------------------------------------------------------------------

// Snapshot of kSystem's parameters (values, groups, fit flags) across a structural edit.
extern ZHashTable systemReparam;

// Observables (cpui_experiment_observables.cpp).
// The editor's text as stored: leading and trailing white space cut, control and
// non-ASCII bytes made blanks, at most outSize - 1 bytes kept.
void observableTextTrim(const char* text, char* out, size_t outSize);
// Drops slot's per-slot viewInfo keys and fit flag of e (of slots slots); the later
// slots' move down by one.
void observableSlotKeysRemove(KineticExperiment* e, int slot, int slots);
// "Kin_ObservableExpressionChanged": sets, adds or deletes an expression of the selected
// experiment, keeping every per-slot list aligned, and marks pulse-chase experiments.
void handleKin_ObservableExpressionChanged(ZHashTable* msg);
// "Kin_ShowObservableOptions": opens the analytic-fit options under observable "which".
void handleKin_ShowObservableOptions(ZHashTable* msg);
// "Kin_HideObservableOptions": closes the options panel and turns the row's "Back"
// button into "aFit" again; a row no longer built is left alone.
void handleKin_HideObservableOptions(ZHashTable* msg);
// "Kin_ObservablePlotCheckChanged": plots a slot or not, with the legend's labels.
void handleKin_ObservablePlotCheckChanged(ZHashTable* msg);
// "Kin_ObservableEditColor": opens the colour picker on observable "which"'s colour.
void handleKin_ObservableEditColor(ZHashTable* msg);
// "Kin_ObservableSetColor": stores the chosen colour, 0 when it is the slot's default.
void handleKin_ObservableSetColor(ZHashTable* msg);
// "Kin_CreateExtCoefsForObs", "Kin_RemoveExtCoefsFromObs": extinction-coefficient
// factors into or out of observable "obs" of experiment "exp".
void handleKin_CreateExtCoefsForObs(ZHashTable* msg);
void handleKin_RemoveExtCoefsFromObs(ZHashTable* msg);
// "Kin_ObsConstValueEdit": re-simulates the masters whose series use the constant.
void handleKin_ObsConstValueEdit(ZHashTable* msg);

// Selection refused (cpui_experiment_select.cpp; the handler is in cpui_experiment_commands).
// While a fit or DuvAvovi search runs: marks msg used, puts the selected experiment's tab
// and panel back in place of the clicked ones and returns 1; otherwise 0.
int experimentSelectRefuse(ZHashTable* msg);

// Options (cpui_experiment_options.cpp): plots, tolerance, weights and weighting
// profile, exclusion from global fits, description, single-molecule zero rates.
void handleKin_ExperimentPlotCheck(ZHashTable* msg);
void handleKin_PlotCombined(ZHashTable* msg);
void handleKin_AutoScale(ZHashTable* msg);
void handleKin_PlotSimSteps(ZHashTable* msg);
void handleKin_ThickLines(ZHashTable* msg);
void handleKin_PlotSmoothing(ZHashTable* msg);
void handleKin_PlotLogX(ZHashTable* msg);
void handleKin_MinExpLogX(ZHashTable* msg);
// "Kin_PlotResiduals": only for an experiment with measured data.
void handleKin_PlotResiduals(ZHashTable* msg);
// "Kin_PlotTransformedObservables": the next of the plot modes the experiment allows.
void handleKin_PlotTransformedObservables(ZHashTable* msg);
void handleKin_ExperimentDescEdit(ZHashTable* msg);
void handleKin_IntegratorErrorTolerance(ZHashTable* msg);
void handleKin_ExcludeFromGlobalFits(ZHashTable* msg);
void handleKin_FitWeight(ZHashTable* msg);
void handleKin_FitWeightProfile(ZHashTable* msg);
void handleKin_FitWeightProfileEdit(ZHashTable* msg);
void handleKin_FitWeightProfileEditComplete(ZHashTable* msg);
// Stores "customWeightingProfile_" + which and rebuilds the selected experiment's profile.
void fitWeightProfileEdit(const char* which, double value);
void handleKin_SingleMolecule(ZHashTable* msg);
void handleKin_SingleMoleculeRate(ZHashTable* msg);

// One message type of the editor and its handler.
struct ExperimentEditorMessage {
    const char* type;
    ZMsgHandler handler;
};
// The editor's message types in registration order; count receives their number.
const ExperimentEditorMessage* experimentEditorMessages(int& count);
