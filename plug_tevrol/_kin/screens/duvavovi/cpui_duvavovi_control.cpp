// cpui_duvavovi_control.cpp: starting, stopping and resuming the DuvAvovi search, the
// compute buttons, deleting results, the editor's options and the messages the search
// sends while it runs. The search works on globalFit on a worker; while it is pending or
// running nothing here rebuilds globalFit, fitSystem or the Jacobian copy.
#include <string>

#include "_kin.h"
#include "cpui_datafit.h"
#include "cpui_duvavovi.h"
#include "cpui_duvavovi_plots.h"
#include "cpui_sections.h"
#include "kin_ui_gate.h"
#include "kin_jobs.h"
#include "kin_duvavovi2.h"
#include "kin_fit.h"
#include "kin_fit_funjac.h"
#include "kin_loadsave.h"
#include "kin_options.h"
#include "kin_test.h"
#include "kin_thread2.h"
#include "kin_tuning.h"
#include "ui_colors.h"
#include "zmsg.h"
#include "ztime.h"
#include "ztrace.h"
#include "zui.h"
#include "zui_duvavovi_heightfield.h"

double gDuvAvoviComputeTime = 0;
int gDuvAvoviGridRequest = 0;

namespace {

const char* const kNoDataText =
    "No data to fit.  Please ensure at least 1 experiment is enabled for global fitting, and that at least one "
    "observable is enabled and has data assigned.";

const char* const kContainers[] = {"Kin_ZUIDuvavovi3D", "Kin_ZUIDuvavoviChi2", "Kin_ZUIDuvavoviSingleParam",
                                   "Kin_ZUIDuvavoviNorm", "Kin_ZUIDuvavovi2D"};

// The frame of the last request: a second request in it is a double click.
int gDuvAvoviStartFrame = -1;
// When the search running (or the last one) started.
double gDuvAvoviStartTime = 0;
// The Jacobian copy the search's record points at; globalFit does not own it.
TevrolSystem* gDuvAvoviJacobian = nullptr;

void queueRunningButton(int grid) {
    const char* button = grid ? "computeDuvAvovi2" : "computeDuvAvovi";
    zMsgQueue("type=ZUISet key=text val='STOP Computation' toZUI=%s", button);
    zMsgQueue("type=ZUISet key=buttonColor val=0x%08X toZUI=%s", KIN_STOP_BUTTON_COLOR, button);
    // A button is as wide as the text it was laid out with: another text needs a layout.
    zMsgQueue("type=ZUILayout");
}

void queueIdleButtons() {
    zMsgQueue("type=ZUISet key=text val='Compute DuvAvovi 1D' toZUI=computeDuvAvovi");
    zMsgQueue("type=ZUISet key=buttonColor val=0x%08X toZUI=computeDuvAvovi", KIN_IDLE_BUTTON_COLOR);
    zMsgQueue("type=ZUISet key=text val='Compute DuvAvovi 2D' toZUI=computeDuvAvovi2");
    zMsgQueue("type=ZUISet key=buttonColor val=0x%08X toZUI=computeDuvAvovi2", KIN_IDLE_BUTTON_COLOR);
    // The texts are longer than "STOP Computation": without a layout they are cut.
    zMsgQueue("type=ZUILayout");
}

void queueSelectedBack(const char* widget, int selected) {
    zMsgQueue("type=ZUISet key=selected val=%d toZUI=%s", selected ? 1 : 0, widget);
}

void hideContainers() {
    for (const char* name : kContainers)
        if (ZUI* z = ZUI::zuiFindByName(name)) z->putI("hidden", 1);
}

// The count of parameters the view shows: every fitted one when the best fit includes the
// non-rate ones, else the rate constants.
int viewedParamCount() {
    FitData& best = gDuvAvoviData.bestFit;
    PMutexLock lock(gDuvAvoviData.bestFitMutex);
    int kind = best.properties.getI("includeNonRateParams", 0) ? -1 : 1;
    return best.paramCount(kind, 1, 0);
}

// Clears the stored results for a fresh start.
void clearStore() {
    duvavoviListRemove();
    gDuvAvoviData.clear();
}

void refuse(const char* why) {
    trace("DuvAvovi request refused: %s\n", why);
    zuiMessageBox("DuvAvovi Not Started", why, 1);
}

// 1 (and the user told why) while the search requested last has not begun: a second
// request in the frame of the first (a double click), or before a worker took it, would
// start a second search on the same records.
int startPending() {
    if (!kinJobRun(KJ_DUVAVOVI)) return 0;
    if (ZUI::zuiFrameCounter != gDuvAvoviStartFrame && !kinJobDuvAvoviStarting()) return 0;
    refuse("A DuvAvovi computation is starting. Press STOP Computation once it runs to stop it.");
    return 1;
}

// 1 (and the user told why) while a fit has the records.
int startRefused() {
    if (kinJobOpenKind() != KJ_FIT) return 0;
    refuse("A fit is running. Stop it before computing DuvAvovi.");
    return 1;
}

// Steps 9 and 10 of a start: fitSystem fits what the user marked in the live model, and
// the search's record gets a Jacobian copy of its own.
void prepareSystems() {
    ZHashTable saved(64);
    kSystem.saveParameterInfo(saved);
    {
        PMutexLock lock(fitSystem.structureMutex);
        fitSystem.allocParameterInfo(&saved);
        fitSystem.compile();
    }
    TevrolSystem* old = gDuvAvoviJacobian;
    gDuvAvoviJacobian = new TevrolSystem;
    KineticSystem& fit = *globalFit.fitSystem;
    gDuvAvoviJacobian->copy(fit, 1, jacobianCalculationNeedsExperimentData(&fit));
    gDuvAvoviJacobian->compile();
    globalFit.jacSystem = gDuvAvoviJacobian;
    // The stored best fit may still name the old copy; the next run replaces its systems
    // before reading them, and nothing else reads them.
    if (gDuvAvoviData.bestFit.jacSystem == old) gDuvAvoviData.bestFit.jacSystem = gDuvAvoviJacobian;
    delete old;
}

// The search's end, by whatever way, brings the buttons and the box setting back once.
void watchRun() { zMsgQueue("type=Kin_duvavoviRunCheck run=%d __countdown__=1", kinJobRun(KJ_DUVAVOVI)); }

// The run's end as seen here: buttons and box setting back. A stopped run sends no
// completion: the notes and table then describe what it left.
void closeRun() {
    kinJobClose(kinJobRun(KJ_DUVAVOVI));
    duvAvoviShowIdle();
    zMsgQueue("type=Kin_UpdateDuvAvoviBoundaryTable");
    if (gAutotest) autotestDuvAvoviEnded();
}

}  // namespace

void adjustBoundaryConstraintSettingForDuvavovi() {
    if (Kin_fitLevmarBox && !Kin_fitLevmarCycle && !Kin_fitLevmarLinear) {
        gBoxBeforeDuvAvovi = Kin_fitLevmarBox;
        Kin_fitLevmarBox = 0;
    }
}

void restoreBoundaryConstraintSettingAfterDuvavovi() {
    // What the search turned off comes back as the user had it, saved or not; a setting
    // the search never touched stays as it is.
    if (gBoxBeforeDuvAvovi < 0) return;
    Kin_fitLevmarBox = gBoxBeforeDuvAvovi;
    gBoxBeforeDuvAvovi = -1;
}

void duvAvoviShowIdle() {
    restoreBoundaryConstraintSettingAfterDuvavovi();
    queueIdleButtons();
}

// ---------------------------------------------------------------------------
// Start, stop, resume
// ---------------------------------------------------------------------------

void handleKin_computeDuvAvoviBegin(ZHashTable* msg) {
    if (startPending()) return;
    if (kinJobDuvAvoviWorking()) {
        TP_REQUEST_duvAvovi(nullptr);
        closeRun();
        // The stop becomes "Compute" where it was pressed: the second press of a double
        // click would start the search again, and over results that changed settings made
        // stale, start afresh and drop them.
        datafitGuardReplacedButton("computeDuvAvovi");
        datafitGuardReplacedButton("computeDuvAvovi2");
        return;
    }
    if (startRefused()) return;
    // Without a fitter every fit of the search would end at once and the search would
    // report a boundary of nothing as complete.
    if (fitterMissingRefused("DuvAvovi Not Started")) return;
    std::string invalid = invalidObservableText(2);
    if (!invalid.empty()) {
        refuse(invalid.c_str());
        return;
    }
    adjustBoundaryConstraintSettingForDuvavovi();
    hideContainers();
    if (msg->has("gridsample")) gDuvAvoviGridRequest = msg->getI("gridsample", 0);
    int grid = gDuvAvoviGridRequest;
    queueRunningButton(grid);

    // Only data the search can resume may be forced on: stale data, or sets made for other
    // parameters, lack what the search refits.
    int forceResume = 0;
    zMsgIntIn(msg, "forceResume", 0, gDuvAvoviData.canResume() ? 1 : 0, &forceResume);
    if (!forceResume) {
        bool fresh = msg->getI("restart", 0) || !gDuvAvoviData.canResume() ||
                     (!grid && gDuvAvoviData.boundariesComplete);
        if (fresh) {
            clearStore();
        } else if (!msg->getI("resume", 0)) {
            // The buttons keep their running look until the answer comes back as a request.
            zuiMessageBox("DuvAvovi Resume?",
                          "This model contains partial DuvAvovi data which may be resumed if desired.  Otherwise "
                          "choose 'Restart' to recompute DuvAvovi.",
                          0, "type=Kin_computeDuvAvoviBegin resume=1", "type=Kin_computeDuvAvoviBegin restart=1",
                          "Resume", "Restart");
            restoreBoundaryConstraintSettingAfterDuvavovi();
            return;
        }
    }

    fitRecordKeepForSave();
    v2::ZTLVec<normalizeType> types;
    if (!setupFitDataForModelFit(globalFit, fitSystem, 2, types)) {
        fitRecordKeptDrop();
        duvAvoviShowIdle();
        zuiMessageBox("DuvAvovi Aborted", kNoDataText, 1);
        return;
    }
    prepareSystems();
    // The search's refits start from the record's parameters, which the data contexts make.
    globalFit.settings = fitSettingsFromTuning();
    if (!setupExpFitDataContexts(globalFit, 9999)) {
        fitRecordKeptDrop();
        duvAvoviShowIdle();
        zuiMessageBox("DuvAvovi Aborted", kNoDataText, 1);
        return;
    }
    // Each fit of the search would be refused as the best fit is, and each refusal would
    // tell the window again: thousands of "Fit Aborted" boxes and a full message queue.
    if (globalFit.paramCount(-1, 1, 0) > globalFit.nDataPointsToFit) {
        fitRecordKeptDrop();
        duvAvoviShowIdle();
        zuiMessageBox("DuvAvovi Aborted", fitAbortedText(2), 1);
        return;
    }
    globalFit.properties.putI("gridsample", grid);
    globalFit.properties.putI("includeNonRateParams", projectOptions.getI("includeNonRateParamsInDuvavovi", 0));

    kinJobOpen(KJ_DUVAVOVI);
    gDuvAvoviStartFrame = ZUI::zuiFrameCounter;
    // The results it makes have a time only once it completes: a stopped one has none.
    gDuvAvoviStartTime = zTimeNow();
    gDuvAvoviComputeTime = 0;
    if (gMultiThreaded && g_pThreadPool) {
        TP_REQUEST_duvAvovi(&globalFit);
        watchRun();
        return;
    }
    // Without the pool the search runs here, blocking the window; its messages follow.
    fitRequest = 0;
    gDuvAvoviData.computeDuvAvovi(globalFit, Kin_duvavoviSSETolerance, duvAvoviSettingsFromTuning());
    if (kinJobRun(KJ_DUVAVOVI)) watchRun();
}

// A stop through the fit panel, a cancelled request or a search that ended without its
// completion: the buttons and the box setting come back all the same.
void handleKin_duvavoviRunCheck(ZHashTable* msg) {
    int run = kinJobRun(KJ_DUVAVOVI);
    if (!run || msg->getI("run", 0) != run) return;
    if (kinJobDuvAvoviWorking() || kinJobWorkerBusy()) {
        zMsgQueue("type=Kin_duvavoviRunCheck run=%d __countdown__=1", run);
        return;
    }
    trace("DuvAvovi run %d ended\n", run);
    closeRun();
}

// ---------------------------------------------------------------------------
// Delete and options
// ---------------------------------------------------------------------------

void handleKin_deleteDuvAvovi(ZHashTable* msg) {
    if (kinJobOpenKind() == KJ_DUVAVOVI) {
        zuiMessageBox("Not Permitted", "Please stop the current computation before attempting to delete.", 1);
        zMsgQueue("type=Kin_viewDuvAvovi display=1");
        return;
    }
    if (msg->getI("force", 0)) {
        clearStore();
        zMsgQueue("type=ZUISet key=hidden val=1 toZUIGroup=duvAvoviHasData");
        zMsgQueue("type=ZUISet key=hidden val=1 toZUIGroup=duvAvoviPlotListUI");
        return;
    }
    // Cancel closes the box and queues nothing: the data stay.
    zuiMessageBox("Confirm Delete", "Press OK to delete all DuvAvovi data for this kSystem.", 1,
                  "type=Kin_deleteDuvAvovi force=1", "");
}

void handleKin_duvavoviEditorChanged(ZHashTable* msg) {
    if (msg->getI("changed", 1)) zMsgQueue("type=Kin_ModelDirty duvavoviSetting=1");
}

// The search reads both settings at its start and its refits read the bounds: the box
// goes back to what holds while a job runs.
// A check announces the state it shows when the panel is first drawn: a message that asks
// for the value already held changes nothing, so it passes while a job runs.
void handleKin_duvavoviNonRateParams(ZHashTable* msg) {
    int val = 0;
    if (!zMsgIntIn(msg, "val", 0, 1, &val)) return;
    int held = projectOptions.getI("includeNonRateParamsInDuvavovi", 0) ? 1 : 0;
    if (val == held) return;
    if (changeRefusedWhileJobRuns("The DuvAvovi parameters cannot be changed until it has ended.", "DuvAvovi")) {
        queueSelectedBack("nonRateParams", held);
        return;
    }
    projectOptions.putI("includeNonRateParamsInDuvavovi", val);
}

void handleKin_duvavoviUserBounds(ZHashTable* msg) {
    int val = 0;
    if (!zMsgIntIn(msg, "val", 0, 1, &val)) return;
    int held = gDuvAvoviData.settings.getI("enabled", 0) ? 1 : 0;
    if (val == held) return;
    if (changeRefusedWhileJobRuns("The DuvAvovi parameter bounds cannot be changed until it has ended.", "DuvAvovi")) {
        queueSelectedBack("useParamBounds", held);
        return;
    }
    gDuvAvoviData.settings.putI("enabled", val);
}

// ---------------------------------------------------------------------------
// Messages of the running search
// ---------------------------------------------------------------------------

void handleKin_DuvAvoviNoParams(ZHashTable*) {
    zuiMessageBox("DuvAvovi Criteria",
                  "There are no parameters setup for duvavovi.  At least 1 rate must be enabled for fitting, or you "
                  "must select 'Include Non-Rate Parameters in DuvAvovi' in the DuvAvovi Editor settings.",
                  1);
    closeRun();
}

void handleKin_duvavoviInitialized(ZHashTable*) {
    zMsgQueue("type=ZUISet key=hidden val=0 toZUIGroup=duvAvoviHasData");
    zMsgQueue("type=Kin_viewDuvAvovi display=1");
    zMsgQueue("type=Kin_duvavoviViewMode cmd=DisplayLayout mode=%d", viewedParamCount() == 1 ? -1 : 0);
    zMsgQueue("type=Kin_UpdateDuvAvoviBoundaryTable");
}

void handleKin_duvavoviBoundaryComplete(ZHashTable*) {
    if (viewedParamCount() == 1) {
        updateDuvAvovi1DPlotBounds("Kin_ZUIDuvavoviSingleParam");
    } else {
        updateDuvAvovi1DPlotBounds("Kin_ZUIDuvavoviChi2");
        updateDuvAvovi2DPlotBounds();
    }
    zMsgQueue("type=Kin_UpdateDuvAvoviBoundaryTable");
}

void handleKin_duvavoviBoundariesComplete(ZHashTable*) { updateDuvAvoviNormalizedPlotBounds(); }

void handleKin_duvavoviGridSampleComplete(ZHashTable*) {}

void handleKin_duvavoviGridComplete(ZHashTable*) { zMsgQueue("type=Kin_UpdateDuvAvoviBoundaryTable"); }

void handleKin_duvavoviComplete(ZHashTable*) {
    kinJobClose(kinJobRun(KJ_DUVAVOVI));
    restoreBoundaryConstraintSettingAfterDuvavovi();
    queueIdleButtons();
    zMsgQueue("type=Kin_UpdateDuvAvoviBoundaryTable");
    if (gDuvAvoviData.gridsComplete) copyDuvAvoviDataToHeightFields();
    gDuvAvoviComputeTime = zTimeNow() - gDuvAvoviStartTime;
    if (gAutotest) autotestDuvAvoviEnded();
}
