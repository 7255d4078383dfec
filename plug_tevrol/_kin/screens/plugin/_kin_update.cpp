// _kin_update.cpp: the per-frame driver and the recompute protocol: edits mark
// experiments, the update requests their simulation, harvests the results, shows the
// total and tells the frame when nothing happens, so that it waits.

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "_kin.h"
#include "cpui_firststeps.h"
#include "cpui_project.h"
#include "cpui_sections.h"
#include "kin_jobs.h"
#include "kin_data.h"
#include "kin_duvavovi2.h"
#include "kin_exp.h"
#include "kin_loadsave.h"
#include "kin_options.h"
#include "kin_spectra.h"
#include "kin_thread2.h"
#include "kin_tuning.h"
#include "kineticbase.h"
#include "kineticbase_seriesindex.h"
#include "kineticbase_trace.h"
#include "main.h"
#include "ui_plots_exp.h"
#include "zglfw3tools.h"
#include "zmsg.h"
#include "ztime.h"
#include "ztrace.h"
#include "zui.h"

namespace kin {
int plotColorInit = 1;
int lastPlotBackground = 0, lastPlotLegend = 0, lastPlotAxis = 0, lastPlotMajor = 0, lastPlotMinor = 0;
}  // namespace kin

namespace {

int lastSimSmoothing3 = 0;

// ---------------------------------------------------------------------------
// Simulation states
// ---------------------------------------------------------------------------

// A master the simulation request takes: valid observable code and reagents.
int simulatable(KineticExperiment* e) { return e->observableInstructionsValid() && !e->reagentsEmpty(); }

// Whether e's state still means work to come (the caller holds the state mutex). A state
// 1 that no request will ever take (observables that do not compile, no reagents, the pool
// switched off) is not, nor one held while calculation is suspended: such an experiment
// would keep the frame from idling and a loaded project from ever counting as simulated.
int simulationPending(KineticExperiment* e) {
    int state = e->simState;
    if (state != SIM_NEEDS) return state != SIM_IDLE;
    if (!Kin_threadPool || !g_pThreadPool || Kin_suspendCalculation) return 0;
    KineticExperiment* master = e->isMaster() ? e : kSystem.seriesMaster(e);
    return master && simulatable(master);
}


// ---------------------------------------------------------------------------
// Harvest
// ---------------------------------------------------------------------------

normalizeType sseNormalization() {
    return globalFit.forceNormalizeType ? globalFit.normalizeType : (normalizeType)7;
}

// Experiments harvested by the current pass: their messages reach the screen next frame.
int harvestedInPass = 0;

// The masters ranged anew by the current pass. A refresh of the combined plots from one
// master ranges every combined plot but that master's own, and walks every experiment:
// one refresh after the pass serves them all, where one per master grew with the square
// of the experiments. From two masters on no combined plot is left out ("fromExp=-1").
struct CombinedRefresh {
    int masters = 0;
    int from = -1;
};
CombinedRefresh combinedRefresh;

void combinedRefreshNote(int master) {
    combinedRefresh.masters++;
    combinedRefresh.from = master;
}

void combinedRefreshQueue() {
    if (combinedRefresh.masters == 1) zMsgQueue("type=Kin_CombinedPlotsRefresh fromExp=%d", combinedRefresh.from);
    if (combinedRefresh.masters > 1) zMsgQueue("type=Kin_CombinedPlotsRefresh fromExp=-1");
    combinedRefresh = CombinedRefresh();
}

// The masters whose plots the current pass ranges anew, by list index. A master's range
// spans its members' curves too, and a run finishes the master before its members: ranged
// at the master's harvest alone, the plot, and the range a save writes, would hold what the
// members had at that moment, their former curves or none, as the frames and the run
// happened to meet. So each result, a member's as well, ranges its master once the pass
// has harvested everything that ended.
std::vector<char> rangeInPass;

void rangeNote(int master) {
    if (master < 0) return;
    if ((int)rangeInPass.size() <= master) rangeInPass.resize((size_t)master + 1, 0);
    rangeInPass[(size_t)master] = 1;
}

void rangeNoted() {
    for (int i = 0; i < (int)rangeInPass.size() && i < kSystem.experiments.count; i++) {
        KineticExperiment* e = kSystem.experiments.vec[i];
        if (!rangeInPass[(size_t)i] || !e->isMaster()) continue;
        if (e->viewInfo.getI("autoScalePlot", 1) && updateAutoScaleValues(i, 1, 1, 0)) combinedRefreshNote(i);
    }
    rangeInPass.clear();
}

void harvest(KineticExperiment* e, int index, int plotIndex, int master) {
    harvestedInPass++;
    e->computeSSEPerObservable(sseNormalization(), nullptr);
    zMsgQueue("type=Kin_ResidualPlotUpdate expIndex=%d", plotIndex);
    // The legend names the weighting each observable's residuals were scaled by.
    e->viewInfo.putS("chi2Normalized", getNormalizeTypeString(e->normalizeTypePerObservable, nullptr));
    updateExperimentLegend(index, 0);
    if (master) zMsgQueue("type=Kin_UpdateEndpoints");
}

// A member: a simulated one is harvested. Returns the requests it adds: a member left
// needing simulation alone (a titration that gave way) is requested as its master would be.
int harvestMember(KineticExperiment* e, int i, int changed, const KineticSeriesIndex& series) {
    int simulated = 0;
    KineticExperiment* m = series.masterOf(e);
    kSystem.simulationStateMutex.lock();
    int requests = e->simState == SIM_NEEDS && m && simulatable(m);
    if (e->simState == SIM_SIMULATED) {
        e->simState = SIM_IDLE;
        simulated = 1;
    }
    kSystem.simulationStateMutex.unlock();
    if (simulated && m) rangeNote(series.indexOf(m));
    if (!simulated && !changed) return requests;
    if (e->viewInfo.getI("isEquilibrium") || e->viewInfo.getI("isPulseChase")) return requests;
    harvest(e, i, m ? series.indexOf(m) : i, 0);
    return requests;
}

// A master: a simulated one is harvested (once more simulated first when its spectral
// amplitudes were still to be fitted). Returns the requests it adds.
int harvestMaster(KineticExperiment* e, int i, int changed, const KineticSeriesIndex& series) {
    int simulated = 0;
    kSystem.simulationStateMutex.lock();
    int requests = e->simState == SIM_NEEDS && simulatable(e);
    TevrolExperiment* te = dynamic_cast<TevrolExperiment*>(e);
    if (e->simState == SIM_SIMULATED && te && te->observablesTransformedCount(nullptr, nullptr)) {
        if (!e->viewInfo.getI("svdCoefsUpdated")) {
            updateSVDAmplitudeCoefficients(e, nullptr);
            e->viewInfo.putI("svdCoefsUpdated", 1);
            e->simState = SIM_NEEDS;
            requests++;
        } else {
            e->viewInfo.bputB("svdCoefsUpdated", -1, nullptr, 0, 0);
        }
    }
    if (e->simState == SIM_SIMULATED) {
        e->simState = SIM_IDLE;
        simulated = 1;
        ZUI* results = ZUI::zuiFindByName("fitResultPanel");
        if (!gTwiddling && !kinJobIsOpen() && results && !results->getI("hidden") && globalFit.typeOfDataToFit == 1)
            zMsgQueue("type=Kin_PerformAnalyticFit");
        rangeNote(i);
    }
    kSystem.simulationStateMutex.unlock();
    if (simulated || changed) harvest(e, i, i, 1);
    totalSSE += series.seriesSSE(e);
    return requests;
}

// ---------------------------------------------------------------------------
// Per-frame steps
// ---------------------------------------------------------------------------

void syncPlotColors() {
    struct Grey {
        const char* palette;
        int* variable;
        int* last;
    };
    const Grey greys[] = {{"plotBackground", &Kin_plotBackground, &kin::lastPlotBackground},
                          {"plotLegendColor", &Kin_plotLegend, &kin::lastPlotLegend},
                          {"plotAxisColor", &Kin_plotAxis, &kin::lastPlotAxis},
                          {"plotMajorColor", &Kin_plotMajor, &kin::lastPlotMajor},
                          {"plotMinorColor", &Kin_plotMinor, &kin::lastPlotMinor}};
    if (kin::plotColorInit) {
        for (const Grey& g : greys) *g.variable = *g.last = (int)(ZUI::colorPaletteHash.getU(g.palette, 0) >> 24);
        kin::plotColorInit = 0;
    }
    for (const Grey& g : greys) {
        if (*g.variable == *g.last) continue;
        unsigned v = (unsigned)*g.variable & 255;
        *g.last = *g.variable;
        ZUI::colorPaletteHash.putU(g.palette, (v << 24) | (v << 16) | (v << 8) | 0xFF);
    }
}

// "%g %s" of the total and the weightings, or "Mixed Sigma" when they differ.
std::string totalSSEText() {
    v2::ZTLVec<normalizeType> types;
    for (int i = 0; i < kSystem.experiments.count; i++) {
        v2::ZTLVec<normalizeType>& t = kSystem.experiments.vec[i]->normalizeTypePerObservable;
        for (int k = 0; k < t.count; k++) types.add(t[k]);
    }
    int distinct = 0;
    const char* names = getNormalizeTypeString(types, &distinct);
    if (distinct >= 2) return "Mixed Sigma";
    char text[128];
    snprintf(text, sizeof text, "%g %s", totalSSE, names ? names : "");
    return text;
}

void showTotal() {
    ZUI* z = ZUI::zuiFindByName("totalSSEValue");
    if (!z) return;
    std::string text = totalSSEText();
    if (text == z->getS("text", "")) return;
    z->putS("text", text.c_str());
    z->dirty(0, 50, 0, 0);
}

}  // namespace

// ---------------------------------------------------------------------------
// Per-frame driver
// ---------------------------------------------------------------------------

int kin::simulationsPending() {
    int n = 0;
    // Workers move states while they simulate: read them under the lock, as they write them.
    PMutexLock lock(kSystem.simulationStateMutex);
    for (int i = 0; i < kSystem.experiments.count; i++) n += simulationPending(kSystem.experiments.vec[i]);
    return n;
}

namespace {

// The pool's tasks queued or running, and those ended so far.
struct PoolWork {
    int tasks;
    unsigned ended;
};

PoolWork poolWork() {
    if (!g_pThreadPool) return {0, 0};
    g_pThreadPool->lockTaskList();
    PoolWork w = {g_pThreadPool->taskCount(nullptr, nullptr, nullptr), g_pThreadPool->tasksEnded};
    g_pThreadPool->unlockTaskList();
    return w;
}

int poolBusy() { return poolWork().tasks > 0; }

// Series members take their master's steps, observables and attributes here, on the
// window's thread, before their run is requested: the run then finds them copies and
// writes none of the fields the window draws from. Structure held means a run is under
// way: the request waits for a later frame, rather than the window for the run (nor
// does a titration give way to this). 1 when the members follow.
int membersFollowMasters() {
    if (!kSystem.structureMutex.tryLock()) return 0;
    for (int i = 0; i < kSystem.experiments.count; i++) {
        KineticExperiment* e = kSystem.experiments.vec[i];
        if (e->isMaster()) e->updateSeriesFromMaster();
    }
    kSystem.structureMutex.unlock();
    return 1;
}

int userAway() { return zTimeNow() - zglfwGetLastActivity() > 3.0; }

// Idle, an experiment moves only by a message (an edit, a load, another's results) or
// by a pool job (its worker sets the states of what it simulated): with neither since
// the last pass began, the pass over every experiment would find what it found, so it
// is skipped. A job counts even when it began and ended between two frames.
unsigned deliveredAtPass = 0, tasksEndedAtPass = 0;

int passUnneeded() {
    if (!gIdling || zMsgDelivered != deliveredAtPass || !userAway()) return 0;
    PoolWork w = poolWork();
    return !w.tasks && w.ended == tasksEndedAtPass;
}

// The frame waits, for input or a wake, once it has drawn what it must.
void markIdle() {
    gIdling = 1;
    frameIdle = 1;
}

// The plots draw what the data hold now, so no store marks them: each frame that may have
// changed them marks those whose inputs did. An idle frame in which nothing changed leaves
// the screen as it is, and so does a frame waiting for simulations, whose results arrive
// by the harvest's messages.
void dirtyPluginPanel(int waiting) {
    if (!gPluginPanel) return;
    if (waiting ? frameChangedSinceDrawn() : !gIdling || frameChangedSinceDrawn() || poolBusy())
        pluginPanelDirtyChanged(gPluginPanel);
}

}  // namespace

void kin::update() {
    if (Kin_simSmoothing3 != lastSimSmoothing3) {
        zMsgQueue("type=Kin_ModelDirty exp=-1 recompute=1");
        lastSimSmoothing3 = Kin_simSmoothing3;
        return;
    }
    syncPlotColors();
    useDirtyRects = options.getI("displayOptimize", 0);
    drawDirtyRects = Kin_UIdirtyRectsDebug;
    if (passUnneeded() && !globalFit.busy && !gAnimating) {
        markIdle();
        dirtyPluginPanel(0);
        return;
    }
    tasksEndedAtPass = poolWork().ended;
    harvestedInPass = 0;

    totalSSE = 0;
    int busy = kin::simulationsPending(), requests = 0;
    const KineticSeriesIndex series(kSystem);
    for (int i = 0; i < kSystem.experiments.count; i++) {
        KineticExperiment* e = kSystem.experiments.vec[i];
        TevrolExperiment* te = dynamic_cast<TevrolExperiment*>(e);
        // Reference edits only mark an experiment; its measured traces follow here (the
        // rebuild holds the experiment's measured-data lock) and its residuals with them.
        // A rebuild fails only on a reference the repository cannot give (a trace it no
        // longer holds, one of more rows than a slot takes): trying it again every frame
        // would never let the program rest, so the mark goes; the next edit sets it again.
        int changed = te && te->measuredStale;
        if (changed && !te->measuredCreateFromMixstepDataRefs(&projectData, 1)) te->measuredStale = 0;
        if (e->isMaster())
            requests += harvestMaster(e, i, changed, series);
        else
            requests += harvestMember(e, i, changed, series);
    }
    rangeNoted();
    combinedRefreshQueue();
    if (requests && Kin_threadPool && g_pThreadPool && !Kin_suspendCalculation && membersFollowMasters())
        TP_REQUEST_simulate(&kSystem);
    showTotal();
    showFirstStepsHint();
    if (gFirstSimulation && !busy) {
        restoreLastMecLoadedOption();
        gFirstSimulation = 0;
    }
    gIdling = 0;
    int pending = kin::simulationsPending();
    if (!pending && !globalFit.busy && !gAnimating && userAway()) markIdle();
    // Simulations to come, or results harvested now and delivered next frame: the frame
    // draws them together rather than once per experiment. A fit or an animation shows
    // its progress without messages and keeps drawing every frame.
    if ((pending || harvestedInPass) && !globalFit.busy && !gAnimating) frameWorkPending = 1;
    // Messages the pass queued are delivered in the next frame, which passes again.
    deliveredAtPass = zMsgDelivered;
    dirtyPluginPanel(frameWorkPending);
}

// ---------------------------------------------------------------------------
// Marking experiments
// ---------------------------------------------------------------------------

namespace {

int widgetShown(const char* name) {
    ZUI* z = ZUI::zuiFindByName(name);
    return z && !z->hidden;
}

void setWidgetText(const char* name, const char* text) {
    ZUI* z = ZUI::zuiFindByName(name);
    if (!z || !strcmp(z->getS("text", ""), text)) return;
    z->putS("text", text);
    z->dirty(0, 0, 0, 0);
    // An empty note was laid out with no height: the new text needs its lines, or it is
    // drawn over the rows below it.
    ZUI::layoutRequest();
}

// The experiment of that index and its series; none for an index that names no experiment.
int markExperiments(int exp) {
    int marked = 0;
    if (exp == -2) return 0;
    PMutexLock lock(kSystem.simulationStateMutex);
    if (exp == -1) {
        for (int i = 0; i < kSystem.experiments.count; i++) kSystem.experiments.vec[i]->simState = SIM_NEEDS;
        return kSystem.experiments.count;
    }
    if (exp < 0 || exp >= kSystem.experiments.count) return 0;
    v2::ZTLVec<KineticExperiment*> series;
    kSystem.experiments.vec[exp]->getSeries(series, 1);
    for (int k = 0; k < series.count; k++)
        if (series[k]) {
            series[k]->simState = SIM_NEEDS;
            marked++;
        }
    return marked;
}

// A load held while suspended: its resume is the load's first simulation.
int suspendedLoad = 0;

// The model's record as the last model fit's note last found it current: an edit that brings
// the model back to it (a value typed back, Revert after a drag) leaves the fit current, and
// the project as it was. Taken when the note is clear, compared when it is set.
unsigned long long gFitBasis = 0;
int gFitBasisKnown = 0;
int gFitBasisCheckQueued = 0;
// Frames the check still waits, once the simulations have ended, for the plots' ranges, which
// the record keeps, to follow the new results.
const int kFitBasisSettleFrames = 3;
int gFitBasisSettleLeft = 0;

void queueFitBasisCheck() {
    gFitBasisSettleLeft = kFitBasisSettleFrames;
    if (gFitBasisCheckQueued) return;
    gFitBasisCheckQueued = 1;
    zMsgQueue("type=Kin_FitBasisCheck");
}

void requeueFitBasisCheck() {
    gFitBasisCheckQueued = 1;
    zMsgQueue("type=Kin_FitBasisCheck __countdown__=1");
}

void handleKin_FitBasisCheck(ZHashTable*) {
    gFitBasisCheckQueued = 0;
    if (lastModelFit.fitFuncType != FT_MODEL || !lastModelFit.fitSystem) {
        gFitBasisKnown = 0;
        return;
    }
    unsigned long long d = 0;
    int got = modelRecordDigestIfFree(d);
    if (got < 0) {
        // A simulation holds the model: the next frame looks again.
        requeueFitBasisCheck();
        return;
    }
    if (!got) {
        gFitBasisKnown = 0;
        return;
    }
    if (!gLastModelFitDirty) {
        gFitBasis = d;
        gFitBasisKnown = 1;
    } else if (gFitBasisKnown && d == gFitBasis) {
        trace("The model is back to what the last model fit was computed for\n");
        gLastModelFitDirty = 0;
        if (widgetShown("g_fitResultPanel")) setWidgetText("fitStatus", "");
    } else if (gFitBasisKnown && (kin::simulationsPending() || gFitBasisSettleLeft-- > 0)) {
        // The plots' ranges follow the simulation of the values as they are now.
        requeueFitBasisCheck();
    }
}
ZMsgRegister registerFitBasisCheck("Kin_FitBasisCheck", handleKin_FitBasisCheck);

void handleKin_ModelDirty(ZHashTable* msg) {
    int exp = msg->getI("exp", -2);
    // A loaded project is what its file holds, a recompute changes nothing, and a mark of
    // the fit state alone (exp -2) follows a choice of view; any other mark follows an edit.
    if (exp != -2 && !msg->getI("modelLoad", 0) && !msg->getI("recompute", 0) && !gProjectChanged) {
        trace("Kin_ModelDirty exp=%d: the project has changes to save\n", exp);
        gProjectChanged = 1;
    }
    // Suspended, only the simulation waits. The marks stay with the experiments themselves,
    // whatever is added or deleted before the resume, and what the request says of the fit
    // is said now, in its order with the saves and fits that follow.
    // A loaded project's fit was computed for what the file holds, when its note is clear.
    if (msg->getI("modelLoad", 0)) gFitBasisKnown = 0;
    // A drag is checked when it ends; the model changes under it every frame.
    if (!gTwiddling || msg->getI("copyFit", 0) || msg->getI("modelLoad", 0)) queueFitBasisCheck();
    int marked = markExperiments(exp);
    if (Kin_suspendCalculation) {
        Kin_suspendedExps.insert(exp);
        if (msg->getI("modelLoad", 0)) suspendedLoad = 1;
    }
    if (!msg->getI("modelLoad", 0)) {
        // A recompute simulates the same settings again, and a DuvAvovi setting is none of
        // the fit's: neither makes the fit stale.
        if (!msg->getI("copyFit", 0) && !msg->getI("recompute", 0) && !msg->getI("duvavoviSetting", 0)) {
            gLastModelFitDirty = 1;
            // A note about a fit that is not shown would speak of one that does not exist.
            if (widgetShown("g_fitResultPanel"))
                setWidgetText("fitStatus", "Settings have changed since this fit was computed.");
        }
        if (!gDuvAvoviData.stale && !msg->getI("recompute", 0)) {
            gDuvAvoviData.stale = 1;
            setWidgetText("duvavoviStatus2", "Settings have changed since DuvAvovi was computed.");
        }
    }
    if (marked && msg->getI("modelLoad", 0) && !Kin_suspendCalculation) {
        removeLastMecLoadedOption();
        gFirstSimulation = 1;
    }
}

// The experiment an experiment edit names: all, the one given, else the selected one.
int editedExperiment(ZHashTable* msg) {
    if (msg->getI("allExperiments", 0)) return -1;
    if (msg->has("exp")) return msg->getI("exp", -2);
    return experimentSelected;
}

void handleKin_ExpValueEdited(ZHashTable* msg) {
    gTwiddling = 0;
    zMsgQueue("type=Kin_ModelDirty exp=%d", editedExperiment(msg));
}

void handleKin_ExpValueTwiddled(ZHashTable* msg) {
    gTwiddling = 1;
    zMsgQueue("type=Kin_ModelDirty exp=%d", projectOptions.getI("continuousSim", 0) ? editedExperiment(msg) : -2);
}

void handleKin_ModelValueEdited(ZHashTable*) {
    gTwiddling = 0;
    zMsgQueue("type=Kin_ModelDirty exp=-1");
}

void handleKin_ModelValueTwiddled(ZHashTable*) {
    gTwiddling = 1;
    zMsgQueue("type=Kin_ModelDirty exp=%d", projectOptions.getI("continuousSim", 0) ? -1 : -2);
}

void handleKin_suspendCalculationToggle(ZHashTable*) {
    Kin_suspendCalculation = !Kin_suspendCalculation;
    if (ZUI* b = ZUI::zuiFindByName("kinCalculationToggleButton")) {
        b->putS("text", Kin_suspendCalculation ? "Resume" : "Pause");
        b->putS("buttonColor", Kin_suspendCalculation ? "buttonGreen" : "buttonYellow");
        b->dirty(0, 0, 0, 0);
    }
    if (Kin_suspendCalculation) return;
    // The held requests have said all but their simulation: they come back as recomputes,
    // or as the load's first simulation.
    const char* keys = suspendedLoad ? "modelLoad=1" : "recompute=1";
    if (Kin_suspendedExps.count(-1)) {
        zMsgQueue("type=Kin_ModelDirty exp=-1 %s", keys);
    } else {
        for (int exp : Kin_suspendedExps) {
            trace("Sending Kin_ModelDirty for queued exp %d\n", exp);
            zMsgQueue("type=Kin_ModelDirty exp=%d %s", exp, keys);
        }
    }
    Kin_suspendedExps.clear();
    suspendedLoad = 0;
}

ZMsgRegister registerModelDirty("Kin_ModelDirty", handleKin_ModelDirty);
ZMsgRegister registerExpValueEdited("Kin_ExpValueEdited", handleKin_ExpValueEdited);
ZMsgRegister registerExpValueTwiddled("Kin_ExpValueTwiddled", handleKin_ExpValueTwiddled);
ZMsgRegister registerModelValueEdited("Kin_ModelValueEdited", handleKin_ModelValueEdited);
ZMsgRegister registerModelValueTwiddled("Kin_ModelValueTwiddled", handleKin_ModelValueTwiddled);
ZMsgRegister registerSuspendToggle("Kin_suspendCalculationToggle", handleKin_suspendCalculationToggle);

}  // namespace

void datafitFitBasisRenew() {
    gFitBasisKnown = 0;
    queueFitBasisCheck();
}
