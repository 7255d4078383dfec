// cpui_experiment_commands.h: the experiment editor's structural commands: new, copy and
// delete experiments, the selection, new and delete mixing steps, the selected and the
// plotted mixing step; the tear-downs of a series and of an equilibrium titration that
// the series edits share; the renumbering of series scale and offset factors when a
// master's ordinal changes.
//
// Every structural edit follows one pattern: the model panels go first (their number
// fields point into the parameter table), then the edit, the parameter re-allocation and
// the compile inside one hold of kSystem's structure mutex, then the panels are built
// again and "Kin_ModelDirty" is queued. While a fit or DuvAvovi job runs such edits are
// refused with a message box, since they would rebuild the systems the job works from.
//
// A message can still be queued when the experiment, step or reagent it names is gone (a
// delete ran in the same pass): handlers check every index and ignore such a message
// with a trace line. Main thread only.
#pragma once

#include "zhashtable.h"

class KineticExperiment;

// ---------------------------------------------------------------------------
// Helpers
// ---------------------------------------------------------------------------

// Copies the saved records of the series factors "scale_<from><s>" and
// "offset_<from><s>" to "scale_<to><s>" and "offset_<to><s>" for the series suffixes s
// "a", "b", ... in turn, up to the first suffix for which neither record exists.
void copyScaleAndOffsetParams(ZHashTable& saved, int fromOrdinal, int toOrdinal);
// The key of a titration's master that holds the plotted step the titration replaced
// (-1: all of them), for the plain experiment it may become again.
const char* const kMixstepDomainBeforeTitration = "eqMixstepDomainBefore";
// The key of a titration's master that holds the curve smoothing the titration replaced
// (a titration is drawn unsmoothed); absent when there was none.
const char* const kPlotSmoothingBeforeTitration = "eqPlotSmoothingBefore";
// Turns the master e back into a plain experiment: series factors off, the slaves of
// its series (equilibrium and pulse-chase members too) deleted, its data references
// cleared, the equilibrium keys removed, its plotted steps, curve smoothing and name as
// before the titration and its "Plot All Mix Steps" check enabled again.
// The caller holds the structure mutex and re-allocates the parameters afterwards.
void destroyEquilibrium(KineticExperiment* e);
// The first three steps of destroyEquilibrium: factors, slaves, data references; the
// experiments are named anew.
void destroySeries(KineticExperiment* e);
// 1 when reagent takes part in a forward reaction outside the block that a repetition
// shorthand of the mechanism copied ("preprocessedLinkedReactionCount" copies of
// "preprocessedLinkedReactionStride" pairs), or when the mechanism has no such block.
int reagentIsUsedByNonChainReaction(int reagent);
// 1 when the new experiments would pass the editor's limit of experiments; the user is
// told why.
int experimentLimitRefused(int adding);
// 1 (and the user told why) while a fit or DuvAvovi job runs.
int structuralEditRefusedWhileJobRuns();

// ---------------------------------------------------------------------------
// Handlers
// ---------------------------------------------------------------------------

void handleKin_NewExperiment(ZHashTable* msg);
void handleKin_CopyExperiment(ZHashTable* msg);
void handleKin_DeleteExperiment(ZHashTable* msg);
// "expNum": the master to select; refused (message marked used) while a job runs.
void handleKin_ExperimentSelect(ZHashTable* msg);
// Appends a step to every member of the selected experiment's series with the
// dilution and duration of its selected step.
void handleKin_NewMixingStep(ZHashTable* msg);
// Deletes the selected step from every member, tearing down a series or equilibrium
// that the step carries.
void handleKin_DelMixingStep(ZHashTable* msg);
// "which": the step tab chosen; while single steps are plotted it is also the plotted one.
void handleKin_MixingStepSelect(ZHashTable* msg);
// "val": 0 plots all steps, otherwise the selected step alone.
void handleKin_MixstepDomain(ZHashTable* msg);
