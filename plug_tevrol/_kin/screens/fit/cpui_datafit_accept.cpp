// cpui_datafit_accept.cpp: what the user does with a completed model fit: accept it into the
// live model, refine it, revert to earlier values, or discard it.
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "_kin.h"
#include "cpui_datafit.h"
#include "cpui_sections.h"
#include "kin_jobs.h"
#include "kin_loadsave.h"
#include "kin_tuning.h"
#include "kin_ui_gate.h"
#include "ui_zuilist_data_collections.h"
#include "zmsg.h"
#include "ztrace.h"
#include "zui.h"

namespace {

// What each model fit replaced, newest last; a few suffice for Discard after Discard. Each is
// a state the user had settled on (accepted, saved or opened, or no fit of this session yet),
// but for the newest when its fit started from a fit the user left pending: that one is kept
// only until the fit's job ends, in case a save during the job writes it.
struct FitsBefore {
    std::string records;
    bool settled;
    // The spectral results a Discard puts back in the repository, when a pending fit that
    // this one replaced had taken them away (see spectraPrior).
    bool spectraPriorKept;
    unsigned spectraPrior;
};
std::vector<FitsBefore> gFitsBefore;
const size_t kFitsBeforeMax = 8;
int gFitsBeforeNewestRun = 0;  // the job that kept the newest
// The fit records hold a model fit of this session that the user has neither accepted nor
// saved: Discard never comes back to it.
bool gFitPendingUnsettled = false;

void dropUnsettledNewest() {
    while (!gFitsBefore.empty() && !gFitsBefore.back().settled) gFitsBefore.pop_back();
}

// The spectral results before the fits Discard takes away: those the first fit of a pending
// run of them kept aside, else those the current fit kept aside (when it kept any).
void spectraPrior(bool& kept, unsigned& utc) {
    kept = false;
    utc = 0;
    if (!gFitsBefore.empty() && !gFitsBefore.back().settled && gFitsBefore.back().spectraPriorKept) {
        kept = true;
        utc = gFitsBefore.back().spectraPrior;
    } else if (globalFit.properties.has("spectraFitPriorUTC")) {
        kept = true;
        utc = globalFit.properties.getU("spectraFitPriorUTC", 0);
    }
}

void rebuildConstantTables() {
    if (ZUI* p = ZUI::zuiFindByName("obsConstDynamicTablePanel")) observableConstantsTableCreate(p);
    if (ZUI* p = ZUI::zuiFindByName("initConcDynamicTablePanel")) initialConcentrationsTableCreate(p);
}

}  // namespace

// Values whose errors could not be computed, or of a fit that did not reach its minimum, are no
// measurement: the user is asked before they go into the model. 1 when the question was put
// (Accept there sends the request again).
static int undeterminedAcceptAsked(ZHashTable* msg) {
    std::string notConverged = fitNotConvergedText(lastModelFit);
    int undetermined = fitHasUndeterminedErrors(lastModelFit);
    if (msg->getI("undeterminedAccepted", 0) || (!undetermined && notConverged.empty())) return 0;
    std::string text;
    if (!notConverged.empty())
        text = "This fit stopped short of its minimum: its values are not the best the data give.\n\n" + notConverged;
    if (undetermined)
        text += std::string(text.empty() ? "" : "\n\n") +
                "Some standard errors of this fit are undetermined: the fit cannot say how well it knows those "
                "values.\n\n" +
                fitUndeterminedText(lastModelFit);
    text += "\n\nAccept these values into the model anyway?";
    zuiMessageBox("Accept Undetermined Values?", text.c_str(), 1, "type=Kin_CopyFitToModel undeterminedAccepted=1", "",
                  "Accept", "Cancel");
    return 1;
}

void handleKin_CopyFitToModel(ZHashTable* msg) {
    if (changeRefusedWhileJobRuns("The fit cannot be accepted into the model until it has finished or been stopped."))
        return;
    if (lastModelFit.fitFuncType != FT_MODEL || !lastModelFit.fitSystem) {
        trace("Accept: there is no model fit to accept\n");
        return;
    }
    if (undeterminedAcceptAsked(msg)) return;
    int spectra = lastModelFit.properties.getI("fitSpectra", 0);
    if (spectra || gModelParamsDirty) revertToParamsStackPush(spectra, lastModelFit.properties.getU("spectraFitPriorUTC", 0));
    lastModelFit.copyBestFitValuesToKineticSystem(kSystem);
    lastModelFit.properties.putI("fitCopiedToModel", 1);
    datafitFitsBeforeClear();
    rebuildConstantTables();
    unsigned utc = lastModelFit.properties.getU("utc", 0);
    printf("pushing to revert stack with fitSpectra=%d and utc=%u\n", spectra, utc);
    revertToParamsStackPush(spectra, utc);
    zMsgQueue("type=Kin_ExpViewRebuild");
    zMsgQueue("type=Kin_UpdateThermodynamicEqProduct");
    zMsgQueue("type=Kin_UpdatePathsEqProduct");
    zMsgQueue("type=Kin_ModelDirty exp=-1 copyFit=1");
    globalFitToModelUICreate();
    if (bDisplayDuvavovi) {
        bDisplayDuvavovi = 0;
        zMsgQueue("type=Kin_viewDuvAvovi display=0");
    }
}

void handleKin_RefineFit(ZHashTable*) {
    if (changeRefusedWhileJobRuns("The fit cannot be refined until it has finished or been stopped.")) return;
    // A project loaded with a pending fit may carry no domain of its own: all experiments.
    int domain = gLastFitDomain == 1 || gLastFitDomain == 2 ? gLastFitDomain : 2;
    zMsgQueue("type=Kin_PerformModelFit domain=%d refit=1", domain);
}

void handleKin_RevertParams(ZHashTable*) {
    if (changeRefusedWhileJobRuns("The model's values cannot be reverted until it has finished or been stopped."))
        return;
    if (revertToParamsStack.count == 0) return;
    revertToParamsStackPop();
    globalFitToModelUICreate();
    zMsgQueue("type=Kin_UpdateThermodynamicEqProduct");
    zMsgQueue("type=Kin_UpdatePathsEqProduct");
    zMsgQueue("type=Kin_ModelDirty exp=-1 copyFit=1");
}

// Discards the new fit only: the records go back to what they were before it, the previous
// fit's results to the panel and the plots, and a save writes those. The switches stay the
// user's ("Best fit" too).
void handleKin_DiscardFit(ZHashTable*) {
    if (changeRefusedWhileJobRuns("The fit cannot be discarded until it has finished or been stopped.")) return;
    // Fits the user left pending on the way go with the newest: Discard returns to what was
    // last accepted, saved or opened.
    bool priorKept = false;
    unsigned prior = 0;
    spectraPrior(priorKept, prior);
    dropUnsettledNewest();
    if (priorKept) {
        // With no results before this fit there is nothing to bring back: its own go, cards too.
        if (prior) revertSpectraFitResultsToRepo(prior);
        else {
            removeSpectraFitResultsFromRepo(0, 0);
            zMsgQueue("type=Kin_UpdateProjectDataList");
        }
    }
    std::vector<FitsBefore> before;
    before.swap(gFitsBefore);
    int bounds = Kin_PlotStdErrBoundsTraces;
    resetDatafit(1);
    // The reset takes the band of the discarded fit away, not the user's choice to see one.
    if (bounds && !Kin_PlotStdErrBoundsTraces) {
        Kin_PlotStdErrBoundsTraces = bounds;
        if (ZUI* check = ZUI::zuiFindByName("plotStdErrBoundTraces")) check->putI("selected", 1);
    }
    if (!before.empty()) {
        std::string records = std::move(before.back().records);
        before.pop_back();
        fitRecordsRestore(records);
        gFitsBefore.swap(before);
        gFitsBeforeNewestRun = 0;
    }
    gFitPendingUnsettled = false;
    globalFitToModelUICreate();
    if (lastModelFit.fitFuncType == FT_MODEL && lastModelFit.fitSystem) updateModelFitResults(lastModelFit);
}

void datafitKeepFitsBefore(std::string records, int run) {
    FitsBefore kept{std::move(records), !gFitPendingUnsettled, false, 0};
    if (!kept.settled) {
        // A fit started from a pending one: Discard goes back past both, to the spectral
        // results the first of them replaced.
        spectraPrior(kept.spectraPriorKept, kept.spectraPrior);
        dropUnsettledNewest();
    }
    if (gFitsBefore.size() >= kFitsBeforeMax) gFitsBefore.erase(gFitsBefore.begin());
    gFitsBefore.push_back(std::move(kept));
    gFitsBeforeNewestRun = run;
}

void datafitFitsBeforeRunContinues(int previousRun, int run) {
    if (previousRun && previousRun == gFitsBeforeNewestRun) gFitsBeforeNewestRun = run;
}

void datafitFitsBeforeDropFor(int run) {
    if (!run || run != gFitsBeforeNewestRun) return;
    if (!gFitsBefore.empty()) {
        // The records are what they were before the job: settled when what it kept was.
        gFitPendingUnsettled = !gFitsBefore.back().settled;
        gFitsBefore.pop_back();
    }
    gFitsBeforeNewestRun = 0;
}

void datafitFitsBeforeClear() {
    gFitsBefore.clear();
    gFitsBeforeNewestRun = 0;
    gFitPendingUnsettled = false;
}

void datafitModelFitCompleted() { gFitPendingUnsettled = true; }

void datafitProjectSaved() {
    // A save while a fit's job runs writes the records that job started from (the newest kept).
    if (kinJobIsOpen() && gFitsBeforeNewestRun && gFitsBeforeNewestRun == kinJobRun(KJ_FIT)) {
        if (!gFitsBefore.empty()) gFitsBefore.back().settled = true;
        return;
    }
    gFitPendingUnsettled = false;
}

// ---------------------------------------------------------------------------
// Revert stack
// ---------------------------------------------------------------------------

void revertToParamsStackPush(int fitSpectra, unsigned fitUTC) {
    ZHashTable* snapshot = new ZHashTable(64);
    kSystem.saveParameterInfo(*snapshot);
    snapshot->putI("fitSpectra", fitSpectra);
    snapshot->putU("fitUTC", fitUTC);
    revertToParamsStack.add(snapshot);
    gModelParamsDirty = 0;
}

void revertToParamsStackPop() {
    int n = revertToParamsStack.count;
    zassert(n > 0 && "revertToParamsStack");
    if (n >= 2 && !gModelParamsDirty) {
        revertToParamsStack.setCount(n - 1);
        n--;
    }
    ZHashTable* snapshot = revertToParamsStack.vec[n - 1];
    kSystem.loadParameterValues(*snapshot);
    if (snapshot->getI("fitSpectra", 0)) revertSpectraFitResultsToRepo(snapshot->getU("fitUTC", 0));
    gModelParamsDirty = 0;
}
