// cpui_experiment_commands.cpp: new, copy and delete experiments, the experiment
// selection, new and delete mixing steps and the selected and plotted step; the series
// tear-downs and the renumbering of series factors those commands need.
#include "cpui_experiment_commands.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "_kin.h"
#include "cpui.h"
#include "cpui_datafit.h"
#include "cpui_experiment.h"
#include "cpui_sections.h"
#include "kin_exp.h"
#include "kin_exp_series.h"
#include "kin_system.h"
#include "kin_ui_gate.h"
#include "kin_ui_names.h"
#include "kin_util.h"
#include "pmutex.h"
#include "ui_plots_exp.h"
#include "zmsg.h"
#include "ztrace.h"
#include "zui.h"

namespace {

// The handlers below share one pattern: refuse before touching anything, take the panels down with
// clearModelUI, change the model under kSystem.structureMutex, re-allocate the parameter table and
// compile, then build the panels again and queue "Kin_ModelDirty". Keep that order when adding a
// structural command.
typedef KineticParameterInfo KPI;

// Null when experimentSelected lies outside the list, as with -1 after the last experiment is
// deleted, so callers test the result before using it.
KineticExperiment* selectedExperiment() {
    if (experimentSelected < 0 || experimentSelected >= kSystem.experiments.count) return nullptr;
    return kSystem.experiments.vec[experimentSelected];
}

int isEquilibrium(KineticExperiment* e) { return attributeInt(e->viewInfo, "isEquilibrium", 0) != 0; }
int isPulseChase(KineticExperiment* e) { return attributeInt(e->viewInfo, "isPulseChase", 0) != 0; }
int fitsSeriesFactors(KineticExperiment* e) {
    return attributeInt(e->viewInfo, "fitSeriesWithOffset", 0) || attributeInt(e->viewInfo, "fitSeriesWithScaling", 0);
}

// Switching a factor off and on again writes it into the members' expressions under the
// master's present ordinal.
void renumberSeriesFactors(KineticExperiment* master) {
    // Each factor is switched only if it was already on, so a master that fits just a scaling does
    // not gain an offset.
    if (attributeInt(master->viewInfo, "fitSeriesWithOffset", 0)) {
        setSeriesOffset(master, 0);
        setSeriesOffset(master, 1);
    }
    if (attributeInt(master->viewInfo, "fitSeriesWithScaling", 0)) {
        setSeriesScaling(master, 0);
        setSeriesScaling(master, 1);
    }
}

// The copy of src appended to the list, with src's parameter values; the parameter
// table is re-allocated for it.
KineticExperiment* appendCopy(KineticExperiment* src, int masterId) {
    KineticExperiment* copy = kSystem.copyExperiment(src, 1, 1);
    if (TevrolExperiment* te = dynamic_cast<TevrolExperiment*>(copy)) te->clearTransformedObservables();
    // With -1 the copy is left as copyExperiment made it; any other id ties it to that master as a
    // member of its series.
    if (masterId != -1) copy->slaveToExperimentId = masterId;
    // This comes before copyInitialConditions because the table must already have entries for the
    // new experiment to receive src's values.
    kSystem.allocParameterInfo(nullptr);
    kSystem.copyInitialConditions(src, copy);
    return copy;
}

// The nearest master at or below index, -1 when none.
int nearestMasterAtOrBelow(int index) {
    // The start is clamped to the last experiment, and an empty list starts at -1 and skips the
    // loop. With masters at 0 and 3 and members at 1 and 2, index 2 gives 0 and index 9 gives 3.
    for (int i = std::min(index, kSystem.experiments.count - 1); i >= 0; i--) {
        if (kSystem.experiments.vec[i]->isMaster()) return i;
    }
    return -1;
}

// The tear-down a deletion of step s needs first: 2 equilibrium, 1 series, 0 none.
int stepTearDown(KineticExperiment* e, int s) {
    // Equilibrium is tested first, so a titration is handled by destroyEquilibrium and not as a
    // plain series. Deleting one of its other steps needs no tear-down.
    if (isEquilibrium(e)) return s == e->mixstepIndexForSeries ? 2 : 0;
    // The chase member is kept by the observables' marker, not by a varying value.
    if (isPulseChase(e)) return 0;
    // Initial concentrations are stored per reagent, so each reagent is asked about separately;
    // the step conditions in the next loop are asked about once, with index 0.
    for (int r = 0; r < e->reagentCount(); r++) {
        if (e->seriesParamVariesAndExclusively(KPI::PI_INIT_COND, s, r)) return 1;
    }
    for (int type : {KPI::PI_VOLTAGE, KPI::PI_TEMPERATURE, KPI::PI_SOLVENTCONC}) {
        if (e->seriesParamVariesAndExclusively(type, s, 0)) return 1;
    }
    return 0;
}

void setMixstepDomain(KineticExperiment* e, int domain) {
    PMutexLock lock(kSystem.structureMutex);
    e->mixstepDomain = domain;
}

}  // namespace

// ---------------------------------------------------------------------------
// Helpers
// ---------------------------------------------------------------------------

void copyScaleAndOffsetParams(ZHashTable& saved, int fromOrdinal, int toOrdinal) {
    // Walks the series suffixes from 0 and stops at the first one that has neither a scale nor an
    // offset record. A suffix with just one of the two still counts, so a master fitting one
    // factor is copied in full. From ordinal 3 to 2, "scale_3" plus a suffix is stored again as
    // "scale_2" plus the same suffix, and the source record stays.
    for (int k = 0;; k++) {
        std::string suffix = getExperimentSeriesSuffix(k);
        int found = 0;
        for (const char* prefix : {"scale_", "offset_"}) {
            std::string from = prefix + std::to_string(fromOrdinal) + suffix;
            std::string to = prefix + std::to_string(toOrdinal) + suffix;
            SavedKineticParameterInfo record;
            int len = (int)sizeof record, valLen = 0;
            if (!saved.bgetb(from.c_str(), -1, &valLen, nullptr, 0, (char*)&record, &len)) continue;
            // A record of another size cannot be read as a SavedKineticParameterInfo; it is passed
            // over and does not count as found.
            if (len != (int)sizeof record) continue;
            saved.putB(to.c_str(), &record, (int)sizeof record);
            found = 1;
        }
        if (!found) return;
    }
}

// Turns e back into a single experiment. The factors are switched off first, while the members
// whose expressions carry them still exist. Re-allocating the parameter table and compiling are
// left to the caller, as handleKin_DelMixingStep does.
void destroySeries(KineticExperiment* e) {
    zassert(e);
    setSeriesOffset(e, 0);
    setSeriesScaling(e, 0);
    kSystem.delSeriesExperiments(e->getExperimentIndex());
    if (TevrolExperiment* te = dynamic_cast<TevrolExperiment*>(e)) te->mixstepDataRefsClear(-1, -1);
    // A plain experiment again: its name loses the member's letter, as an open names it.
    renameExperiments(kSystem);
}

// Does all that destroySeries does, then gives back the display choices saved in viewInfo. A
// caller therefore runs one of the two, not both.
void destroyEquilibrium(KineticExperiment* e) {
    destroySeries(e);
    // The plotted steps go back to the choice the titration replaced.
    if (e->viewInfo.has(kMixstepDomainBeforeTitration)) {
        int domain = attributeInt(e->viewInfo, kMixstepDomainBeforeTitration, e->mixstepDomain);
        // -1 stands for no single step and is accepted too. A saved step that no longer exists is
        // ignored: with 2 steps, -1, 0 and 1 are restored and 3 leaves the present choice.
        if (domain >= -1 && domain < e->mixstepCount) e->mixstepDomain = domain;
    }
    if (e->viewInfo.has(kPlotSmoothingBeforeTitration)) {
        int smoothing = attributeInt(e->viewInfo, kPlotSmoothingBeforeTitration, 0);
        if (smoothing >= (int)kPlotSmoothingRange.low && smoothing <= (int)kPlotSmoothingRange.high)
            e->viewInfo.putI("plotSmoothing", smoothing);
    }
    // Cleared last, because the blocks above still read two of these keys.
    for (const char* key : {"isEquilibrium", "eqStart", "eqEnd", "eqSteps", "eqStepsExp", kMixstepDomainBeforeTitration,
                            kPlotSmoothingBeforeTitration})
        e->viewInfo.putS(key, nullptr);
    zMsgQueue("type=ZUISet key=disabled val=0 toZUI=%s", kinWidgetName("Kin_MixstepShowAll", e->getExperimentIndex()).c_str());
}

// Reactions are taken in pairs, hence the step of 2. The first repeat of the linked block is
// tested and its further repeats are skipped: with stride 2 and count 3, pairs 4 to 10 are passed
// over, while 0, 2 and those from 12 up are tested. Without linked reactions the answer is 1 at
// once, with no test of the reagent.
int reagentIsUsedByNonChainReaction(int reagent) {
    int count = attributeInt(kSystem.viewInfo, "preprocessedLinkedReactionCount", 0);
    if (!count) return 1;
    int stride = attributeInt(kSystem.viewInfo, "preprocessedLinkedReactionStride", 0);
    for (int r = 0; r < kSystem.reactionCount(); r += 2) {
        if (r >= 2 * stride && r <= 2 * stride * count - 2) continue;
        if (kSystem.reagentIsUsedByReaction(reagent, r)) return 1;
    }
    return 0;
}

// Returns 1 after telling the user, 0 when the addition fits. Reaching the limit exactly is
// allowed: 250 experiments plus 6 make 256 and pass, plus 7 are refused.
int experimentLimitRefused(int adding) {
    if (kSystem.experiments.count + adding <= KIN_EXPERIMENTS_MAX) return 0;
    char text[256];
    snprintf(text, sizeof text,
             "A project holds at most %d experiments, series members included.  This would make %d.",
             KIN_EXPERIMENTS_MAX, kSystem.experiments.count + adding);
    zuiMessageBox("Too Many Experiments", text);
    return 1;
}

int structuralEditRefusedWhileJobRuns() {
    return changeRefusedWhileJobRuns(
        "Experiments and mixing steps cannot be added or deleted until it has finished or been stopped.");
}

// ---------------------------------------------------------------------------
// Experiments
// ---------------------------------------------------------------------------

void handleKin_NewExperiment(ZHashTable*) {
    // Both refusals come before clearModelUI, so a refused command leaves the screen as it was.
    if (structuralEditRefusedWhileJobRuns() || experimentLimitRefused(1)) return;
    clearModelUI();
    {
        PMutexLock lock(kSystem.structureMutex);
        KineticExperiment* e = kSystem.newExperiment();
        // Its measured slots as an open builds them, so that a save writes them the same
        // before and after a reopen.
        if (TevrolExperiment* te = dynamic_cast<TevrolExperiment*>(e)) te->measuredCreateFromMixstepDataRefs(&projectData, 1);
        kSystem.allocParameterInfo(nullptr);
        kSystem.compile();
    }
    renameExperiments(kSystem);
    // The new experiment is the last in the list, and createModelUI below builds with it already
    // selected.
    experimentSelected = kSystem.experiments.count - 1;
    createModelUI();
    zMsgQueue("type=ZUISet key=selected val=1 toZUI=%s", kinWidgetName("Kin_ExperimentTabButton", experimentSelected).c_str());
    zMsgQueue("type=Kin_ModelDirty exp=%d", experimentSelected);
}

void handleKin_CopyExperiment(ZHashTable*) {
    KineticExperiment* src = selectedExperiment();
    if (!src || !src->isMaster()) {
        trace("Kin_CopyExperiment: no master experiment is selected (%d); ignored\n", experimentSelected);
        return;
    }
    if (structuralEditRefusedWhileJobRuns()) return;
    v2::ZTLVec<KineticExperiment*> series;
    src->getSeries(series, 1);
    // The whole series counts, not just its master: copying a master with 4 members needs room for
    // 5.
    if (experimentLimitRefused((int)series.size())) return;
    resetDatafit(1);
    clearModelUI();
    {
        PMutexLock lock(kSystem.structureMutex);
        int fromOrdinal = src->getMasterExperimentOrdinal(nullptr);
        KineticExperiment* master = appendCopy(src, -1);
        // Taken now, while the new master is still the last entry; the members appended next would
        // move the count past it.
        experimentSelected = kSystem.experiments.count - 1;
        // Entry 0 is the source master, already copied above, so the members start at 1. They are
        // tied to the new master's id, not to src's.
        for (size_t i = 1; i < series.size(); i++) {
            if (series[i]) appendCopy(series[i], master->id);
        }
        renameExperiments(kSystem);
        // The copied expressions still name the factors by src's ordinal. The saved records are
        // doubled under the copy's ordinal, the expressions are rewritten to it, and the
        // allocation then reads the values from saved. For a copy of master 1 that becomes master
        // 3, "scale_1" records also appear as "scale_3" ones.
        if (fitsSeriesFactors(src)) {
            ZHashTable saved(64);
            kSystem.saveParameterInfo(saved);
            copyScaleAndOffsetParams(saved, fromOrdinal, master->getMasterExperimentOrdinal(nullptr));
            renumberSeriesFactors(master);
            kSystem.allocParameterInfo(&saved);
        }
        kSystem.compile();
    }
    createModelUI();
    zMsgQueue("type=ZUISet key=selected val=1 toZUI=%s",
              kinWidgetName("Kin_ExperimentTabButton", kSystem.experiments.count - 1).c_str());
    zMsgQueue("type=Kin_ModelDirty exp=-1");
}

void handleKin_DeleteExperiment(ZHashTable*) {
    KineticExperiment* doomed = selectedExperiment();
    if (!doomed) return;
    if (structuralEditRefusedWhileJobRuns()) return;
    int index = experimentSelected;
    clearModelUI();
    {
        PMutexLock lock(kSystem.structureMutex);
        ZHashTable saved(64);
        // Saved before the deletion, while the factor records still carry the old ordinals that
        // the loop below reads.
        kSystem.saveParameterInfo(saved);
        kSystem.delExperiment(index);
        renameExperiments(kSystem);
        // Masters behind the deleted one move down one ordinal, so their factor records must
        // follow. Going upwards matters: after deleting master 2 of 4, 3 is copied to 2 before 4
        // is copied to 3; the reverse order would overwrite 3 before it was read.
        for (int i = index; i < kSystem.experiments.count; i++) {
            KineticExperiment* master = kSystem.experiments.vec[i];
            if (!master->isMaster() || !fitsSeriesFactors(master)) continue;
            int ordinal = master->getMasterExperimentOrdinal(nullptr);
            copyScaleAndOffsetParams(saved, ordinal + 1, ordinal);
            renumberSeriesFactors(master);
        }
        kSystem.allocParameterInfo(&saved);
        kSystem.compile();
    }
    // The entry now at index is the one that followed the deleted experiment; it is selected if it
    // is a master, otherwise the nearest master before it. An empty model gives -1.
    experimentSelected = nearestMasterAtOrBelow(std::min(index, kSystem.experiments.count - 1));
    createModelUI();
    // A double click deletes one experiment: the second press would take the next one, its
    // data and steps with it, and nothing brings them back.
    datafitGuardReplacedButton("delExp");
    zMsgQueue("type=Kin_ModelDirty exp=-2");
}

void handleKin_ExperimentSelect(ZHashTable* msg) {
    if (experimentSelectRefuse(msg)) return;
    int expNum = msg->getI("expNum", -1);
    // Series members have no tab of their own, so a member's index is refused like one out of
    // range.
    if (expNum < 0 || expNum >= kSystem.experiments.count || !kSystem.experiments.vec[expNum]->isMaster()) {
        trace("Kin_ExperimentSelect: experiment %d is no master of the model; ignored\n", expNum);
        return;
    }
    zMsgQueue("type=ZUISet key=experiment val=%d toZUI=flowView", expNum);
    // Compared before the selection is overwritten; choosing the same experiment again leaves the
    // data fit as it is.
    if (expNum != experimentSelected) resetDatafit(0);
    experimentSelected = expNum;
    experimentPanelShow(expNum);
    experimentPlotsUpdateFrameColor();
    // When a single plot is being shown, it has to switch to the newly selected experiment, which
    // is named by its id rather than its list index.
    ZUI* single = ZUI::zuiFindByName("plotSingleExp");
    if (single && single->getI("selected", 0))
        zMsgQueue("type=Kin_MaximizePlot plotType=0 id=%d", kSystem.experiments.vec[expNum]->id);
}

// ---------------------------------------------------------------------------
// Mixing steps
// ---------------------------------------------------------------------------

void handleKin_NewMixingStep(ZHashTable*) {
    KineticExperiment* e = selectedExperiment();
    if (!e) {
        trace("Kin_NewMixingStep: no experiment is selected; ignored\n");
        return;
    }
    if (structuralEditRefusedWhileJobRuns()) return;
    if (e->mixstepCount >= MAX_MIX_STEPS) {
        trace("Kin_NewMixingStep: experiment %d already has %d steps; ignored\n", experimentSelected, MAX_MIX_STEPS);
        return;
    }
    // The stored selection may be missing or out of range: -1 becomes 0, and 7 in an experiment of
    // 3 steps becomes 2.
    int s = std::min(std::max(attributeInt(e->viewInfo, "mixstepSelected", 0), 0), e->mixstepCount - 1);
    clearModelUI();
    double start = 0, end = 0, dilution = 1;
    // The new step takes the selected step's dilution and length. A step running from 0.5 to 2
    // gives a new one lasting 1.5.
    e->mixstepInfo(s, start, end, dilution);
    {
        PMutexLock lock(kSystem.structureMutex);
        // Equilibrium and pulse-chase members simulate the same steps as their master.
        v2::ZTLVec<KineticExperiment*> series;
        e->getSeries(series, 1);
        for (KineticExperiment* m : series) {
            if (m) m->newMixstep(nullptr, dilution, end - start);
        }
        kSystem.allocParameterInfo(nullptr);
        kSystem.compile();
    }
    e->viewInfo.putI("mixstepSelected", s + 1);
    createModelUI();
    zMsgQueue("type=Kin_ModelDirty exp=%d", experimentSelected);
}

void handleKin_DelMixingStep(ZHashTable*) {
    KineticExperiment* e = selectedExperiment();
    // An experiment keeps at least one step, so the last one cannot be deleted.
    if (!e || e->mixstepCount < 2) {
        trace("Kin_DelMixingStep: no experiment with a step to delete is selected; ignored\n");
        return;
    }
    if (structuralEditRefusedWhileJobRuns()) return;
    int s = attributeInt(e->viewInfo, "mixstepSelected", 0);
    if (s < 0 || s >= e->mixstepCount) {
        trace("Kin_DelMixingStep: step %d of experiment %d does not exist; ignored\n", s, experimentSelected);
        return;
    }
    int tearDown = stepTearDown(e, s);
    // The step carries a series, but the varying values are not exclusive to it, so no tear-down
    // can be chosen. This also stops a pulse-chase experiment from losing its series step, since
    // stepTearDown returns 0 for it.
    if (!tearDown && s == e->mixstepIndexForSeries && e->seriesCount(1) > 1) {
        zuiMessageBox("Mixing Step In Use",
                      "This mixing step carries the experiment's series, together with values that vary in "
                      "other steps or reagents.  Enter single values for the series before deleting the step.");
        return;
    }
    // Taken before the tear-down, so that the allocation at the end can restore the values of what
    // remains.
    ZHashTable saved(64);
    kSystem.saveParameterInfo(saved);
    // Every panel goes, not only the editor: any number field bound into the parameter
    // table would point into freed memory after the re-allocation.
    clearModelUI();
    {
        PMutexLock lock(kSystem.structureMutex);
        if (tearDown == 2) destroyEquilibrium(e);
        if (tearDown == 1) destroySeries(e);
        // Collected after the tear-down, which deletes members; a list made earlier would hold
        // pointers to them. Where the series survives, each member loses the same step as its
        // master and their steps stay aligned.
        v2::ZTLVec<KineticExperiment*> series;
        e->getSeries(series, 1);
        for (KineticExperiment* m : series) {
            if (m) m->delMixstep(s);
        }
        kSystem.allocParameterInfo(&saved);
        kSystem.compile();
    }
    // Deleting the last of 3 steps leaves 2, so the selection falls from 2 to 1; otherwise the
    // index stays and now means the step that followed.
    e->viewInfo.putI("mixstepSelected", std::min(s, e->mixstepCount - 1));
    createModelUI();
    zMsgQueue("type=Kin_ModelDirty exp=%d", experimentSelected);
}

void handleKin_MixingStepSelect(ZHashTable* msg) {
    KineticExperiment* e = selectedExperiment();
    int which = msg->getI("which", -1);
    if (!e || which < 0 || which >= e->mixstepCount) {
        trace("Kin_MixingStepSelect: step %d of experiment %d does not exist; ignored\n", which, experimentSelected);
        return;
    }
    // The default of -1 matches no valid step, so a first choice of step 0 is still stored.
    if (which == attributeInt(e->viewInfo, "mixstepSelected", -1)) return;
    e->viewInfo.putI("mixstepSelected", which);
    ZUI* all = ZUI::zuiFindByName(kinWidgetName("Kin_MixstepShowAll", experimentSelected).c_str());
    // The selection is stored by now. With all steps shown, or this one already plotted, the plot
    // does not change and the model is not marked dirty.
    if ((all && all->getI("selected", 0)) || e->mixstepDomain == which) return;
    setMixstepDomain(e, which);
    zMsgQueue("type=Kin_ModelDirty exp=%d", experimentSelected);
}

void handleKin_MixstepDomain(ZHashTable* msg) {
    KineticExperiment* e = selectedExperiment();
    if (!e) {
        trace("Kin_MixstepDomain: no experiment is selected; ignored\n");
        return;
    }
    int on = 0;
    // A "val" that is not 0 or 1 ends the handler with nothing changed.
    if (!zMsgIntIn(msg, "val", 0, 1, &on)) return;
    // On plots the selected step alone, off stores -1. A stored selection beyond the last step is
    // brought back to it below.
    int domain = on ? attributeInt(e->viewInfo, "mixstepSelected", 0) : -1;
    if (domain >= e->mixstepCount) domain = e->mixstepCount - 1;
    if (domain == e->mixstepDomain) return;
    setMixstepDomain(e, domain);
    zMsgQueue("type=Kin_ModelDirty exp=%d", experimentSelected);
}
