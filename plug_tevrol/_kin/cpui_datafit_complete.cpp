// cpui_datafit_complete.cpp: the end of a fit that a worker ran: the second pass of a
// scale-factor fit, the panel out of its running state, the fit's stamp, and the deep copy
// of a completed model fit in lastModelFit.
#include "_kin.h"
#include "cpui_datafit.h"
#include "cpui_sections.h"
#include "kin_loadsave.h"
#include "kin_tuning.h"
#include "ztime.h"
#include "ztrace.h"
#include "zmsg.h"
#include "zui.h"

namespace {

void queueSet(const char* widget, const char* key, int val) {
    zMsgQueue("type=ZUISet key=%s val=%d toZUI=%s", key, val, widget);
}

void leaveRunningState() {
    for (const char* b : {"performAnalyticFit", "rd_performAnalyticFit"}) {
        queueSet(b, "disabled", 0);
        queueSet(b, "hidden", 0);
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

}  // namespace

void handleKin_DataFitComplete(ZHashTable* msg) {
    int valid = msg->getI("valid", 0);
    int aborted = msg->getI("aborted", 0);
    int repo = msg->getI("repo", 0);
    if (valid && !aborted && msg->getI("fitScaleFactors", 0)) {
        zMsgQueue("type=Kin_PerformModelFit domain=%d fitScaleFactors=1", gLastFitDomain);
        return;
    }
    gDatafitRunning = 0;
    if (msg->getI("batchFit", 0))
        zMsgQueue("type=Kin_BatchProcess phase=fitComplete valid=%d trial=%d", valid && !aborted ? 1 : 0,
                  msg->getI("trial", 0));
    leaveRunningState();
    // Only a new model fit makes a fit pending again; an analytic or failed one leaves it as it was.
    if (valid && !msg->getI("analytic", 0)) lastModelFit.properties.putS("fitCopiedToModel", nullptr);
    globalFitToModelUICreate();
    if (!valid) {
        hideWidget(repo ? "rd_fitResultPanel" : "fitResultPanel");
        ZUI::layoutRequest();
        return;
    }
    if (!repo) {
        setText("fitStatus", "");
        gLastModelFitDirty = 0;
        if (globalFit.fitSystem != &fitSystem) {
            trace("ERROR: fit completion: globalFit.fitSystem is not fitSystem; ignored\n");
            return;
        }
        globalFit.properties.putU("utc", zTimeUTC());
    }
    zMsgQueue("type=Kin_UpdateFitResults repo=%d", repo);
}

void handleKin_UpdateFitResults(ZHashTable* msg) {
    if (msg->getI("repo", 0)) return;
    FitData& chosen = msg->getI("useLastModelFit", 0) ? lastModelFit : globalFit;
    if (&chosen == &globalFit && globalFit.fitFuncType == FT_MODEL) {
        lastModelFit.copy(globalFit, new TevrolSystem, new TevrolSystem, true);
        // The copy keeps the model and the fit, not the data.
        for (KineticSystem* s : {lastModelFit.fitSystem, lastModelFit.jacSystem})
            for (int i = 0; s && i < s->experiments.count; i++) s->experiments.vec[i]->measuredClear();
    }
    if (chosen.fitFuncType == FT_MODEL) updateModelFitResults(chosen);
}

void handleKin_PlotBestModelFit(ZHashTable* msg) { Kin_PlotBestModelFit = msg->getI("val", 0); }
