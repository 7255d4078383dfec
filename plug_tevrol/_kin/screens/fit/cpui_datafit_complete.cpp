// cpui_datafit_complete.cpp: the end of a fit that a worker ran: the second pass of a
// scale-factor fit, the panel out of its running state, the fit's stamp, and the deep copy
// of a completed model fit in lastModelFit.
#include <string>

#include "_kin.h"
#include "cpui_datafit.h"
#include "cpui_sections.h"
#include "kin_jobs.h"
#include "kin_loadsave.h"
#include "kin_test.h"
#include "kin_tuning.h"
#include "ui_zuilist_data.h"
#include "ztime.h"
#include "ztrace.h"
#include "zmsg.h"
#include "zui.h"
#include "zuilist.h"

namespace {

void queueSet(const char* widget, const char* key, int val) {
    zMsgQueue("type=ZUISet key=%s val=%d toZUI=%s", key, val, widget);
}

void leaveRunningState() {
    for (const char* b : {"performAnalyticFit", "rd_performAnalyticFit"}) {
        queueSet(b, "disabled", 0);
        queueSet(b, "hidden", 0);
        datafitGuardReplacedButton(b);
    }
    for (const char* b : {"stopSingleFit", "rd_stopSingleFit", "stopMultiFit"}) queueSet(b, "hidden", 1);
}

void hideWidget(const char* name) {
    if (ZUI* z = ZUI::zuiFindByName(name)) z->putI("hidden", 1);
}

void setText(const char* name, const char* text) {
    if (ZUI* z = ZUI::zuiFindByName(name)) {
        z->putS("text", text);
        z->dirty(0, 0, 0, 0);
    }
}

// A repository fit's data become visible: the selected collection, and the selected
// trace of it, are plotted. Any other selection is left alone.
void showFittedRepositoryData() {
    if (projectOptions.getI("ExperimentEditorPlotSingle", 0)) zMsgQueue("type=Kin_PlotSingle plotSingleExp=0");
    int kind = -1;
    ListItem* row = nullptr;
    TraceCollection* c = nullptr;
    getRepoSelection(kind, row, &c);
    if (!c) return;
    KineticTrace* t = kind == 1 ? (KineticTrace*)row->userItem : nullptr;
    int changed = 0;
    if (!c->properties.getI("plot", 0)) {
        c->properties.putI("plot", 1);
        if (t) t->attributes.putI("plot", 1);
        changed = 1;
    } else if (t && !t->attributes.getI("plot", 1)) {
        t->attributes.putI("plot", 1);
        changed = 1;
    }
    if (changed) zMsgQueue("type=Kin_UpdateProjectDataList");
}

// A fit that ended without a result (the fit engine marked it "fitFailed"): its reason in a
// box, since no results panel will show.
void reportFailedFit(FitData& fd) {
    if (!fd.properties.getI("fitFailed", 0)) return;
    char reason[1024];
    int len = sizeof reason - 1;
    const char* r = fd.properties.getS("fitStopReason", nullptr, reason, &len);
    if (r) reason[len < (int)sizeof reason - 1 ? len : (int)sizeof reason - 1] = 0;
    std::string text = r && *reason ? reason : "The fit produced no result.";
    trace("fit completion: the fit failed: %s\n", text.c_str());
    zuiMessageBox("Fit Failed", text.c_str(), 1);
}

// What the results panel shows of a model fit but the saved record cannot give again: the
// weighting of its data (read from the data traces, which a reopened fit has not set up)
// and the experiments it was asked for. Kept in the record, so that they are saved with it.
void keepShownFitSettings(FitData& fd) {
    int noneAbsent = 1, allNone = 1;
    const char* norm = getCombinedFitNormalization(&fd, noneAbsent, allNone);
    fd.properties.putS("fitNormalization", norm);
    fd.properties.putI("fitWeighted", fitDataWeighted(fd, noneAbsent));
    fd.properties.putS("fitWeightingProfile", nullptr);
    std::string profiled = getFitWeightingProfileText(&fd);
    if (!profiled.empty()) fd.properties.putS("fitWeightingProfile", profiled.c_str());
    fd.properties.putI("fitDomain", gLastFitDomain);
}

// The experiment's measured traces go, and with them every address its context kept.
void forgetMeasured(KineticExperiment& e) {
    e.measuredClear();
    for (int j = 0; j < FDC_FITOBSERVABLES_MAX; j++) e.fitContext.dataTrace[j] = nullptr;
    e.fitContext.spectralResiduals = nullptr;
}

}  // namespace

void handleKin_DataFitComplete(ZHashTable* msg) {
    int valid = msg->getI("valid", 0);
    int aborted = msg->getI("aborted", 0);
    int repo = msg->getI("repo", 0);
    if (valid && !aborted && msg->getI("fitScaleFactors", 0)) {
        // A batch fit's second pass carries the batch keys, so that its completion goes on
        // with the batch.
        if (msg->getI("batchFit", 0))
            zMsgQueue("type=Kin_PerformModelFit domain=%d fitScaleFactors=1 msgAppend='batchFit=1 trial=%d'",
                      gLastFitDomain, msg->getI("trial", 0));
        else
            zMsgQueue("type=Kin_PerformModelFit domain=%d fitScaleFactors=1", gLastFitDomain);
        return;
    }
    int run = kinJobRun(KJ_FIT);
    kinJobClose(run);
    if (msg->getI("batchFit", 0))
        zMsgQueue("type=Kin_BatchProcess phase=fitComplete valid=%d trial=%d", valid && !aborted ? 1 : 0,
                  msg->getI("trial", 0));
    leaveRunningState();
    // Only a new model fit makes a fit pending again; an analytic or failed one leaves it as it was.
    if (valid && !msg->getI("analytic", 0)) {
        lastModelFit.properties.putS("fitCopiedToModel", nullptr);
        datafitModelFitCompleted();
    }
    globalFitToModelUICreate();
    if (!valid) {
        // A model fit without a result replaced nothing that Discard would put back.
        datafitFitsBeforeDropFor(run);
        hideWidget(repo ? "rd_fitResultPanel" : "fitResultPanel");
        // A batch says so in its own box; elsewhere a fit that ran and failed says why.
        if (!aborted && !msg->getI("batchFit", 0)) reportFailedFit(repo ? repoFit : globalFit);
        ZUI::layoutRequest();
        // A self-test run goes on without this fit's results.
        if (gAutotest) autotestFitEnded(0);
        return;
    }
    if (repo) {
        showFittedRepositoryData();
    } else {
        setText("fitStatus", "");
        gLastModelFitDirty = 0;
        if (globalFit.fitSystem != &fitSystem) {
            trace("ERROR: fit completion: globalFit.fitSystem is not fitSystem; ignored\n");
            if (gAutotest) autotestFitEnded(0);
            return;
        }
        globalFit.properties.putU("utc", zTimeUTC());
        if (globalFit.fitFuncType == FT_MODEL) keepShownFitSettings(globalFit);
        // Spectra are solved from a model fit's simulations; an analytic fit has none.
        if (globalFit.fitFuncType == FT_MODEL) updateSpectralFitResults(globalFit, 0);
    }
    zMsgQueue("type=Kin_UpdateFitResults repo=%d", repo);
    if (!repo) datafitFitBasisRenew();
    if (gAutotest) autotestFitEnded(!aborted);
}

void handleKin_UpdateFitResults(ZHashTable* msg) {
    if (msg->getI("repo", 0)) {
        if (repoFit.fitFuncType != FT_NONE && repoFit.fitFuncType != FT_MODEL) updateAnalyticFitResults(repoFit, 1);
        return;
    }
    FitData& chosen = msg->getI("useLastModelFit", 0) ? lastModelFit : globalFit;
    if (&chosen == &globalFit && globalFit.fitFuncType == FT_MODEL) {
        lastModelFit.copy(globalFit, new TevrolSystem, new TevrolSystem, true);
        // The copy keeps the model and the fit, not the data: its contexts named the traces
        // the clear frees (what the panel shows of them is kept in the record's properties).
        for (KineticSystem* s : {lastModelFit.fitSystem, lastModelFit.jacSystem})
            for (int i = 0; s && i < s->experiments.count; i++) forgetMeasured(*s->experiments.vec[i]);
        lastModelFit.contextsSetUp = 0;
    }
    if (chosen.fitFuncType == FT_MODEL) updateModelFitResults(chosen);
    // No fit at all (a last model fit asked for before any): nothing to show.
    else if (chosen.fitFuncType != FT_NONE) updateAnalyticFitResults(chosen, 0);
}

void handleKin_PlotBestModelFit(ZHashTable* msg) {
    int val = 0;
    if (zMsgIntIn(msg, "val", 0, 1, &val)) Kin_PlotBestModelFit = val;
}
