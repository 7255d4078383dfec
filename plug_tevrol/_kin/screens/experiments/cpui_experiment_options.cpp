// cpui_experiment_options.cpp: the option controls of an experiment's panel: which plots
// are shown and how, the integrator tolerance, the weight and weighting profile in global
// fits, exclusion from them, the description and the zero rates of single-molecule data.
// Check boxes replay their state after every rebuild of the editor, so their handlers
// treat a value equal to the stored one as no change.
#include <cmath>
#include <cstring>
#include <string>

#include "_kin.h"
#include "cpui_experiment.h"
#include "cpui_sections.h"
#include "kin_options.h"
#include "kin_ui_names.h"
#include "kin_util.h"
#include "kineticbase_trace.h"
#include "main.h"
#include "zmsg.h"
#include "zplatform.h"
#include "zui.h"

namespace {

KineticExperiment* selectedExperiment() {
    if (experimentSelected < 0 || experimentSelected >= kSystem.experiments.count) return nullptr;
    return kSystem.experiments.vec[experimentSelected];
}

// Stores "val" of a check under key of the selected experiment; 0 when there is none, the
// value is no check's or it is stored already (a replay).
KineticExperiment* storeCheck(ZHashTable* msg, const char* key, int dflt) {
    KineticExperiment* e = selectedExperiment();
    int val = 0;
    if (!e || !zMsgIntIn(msg, "val", 0, 1, &val)) return nullptr;
    if (e->viewInfo.getI(key, dflt) == val) return nullptr;
    e->viewInfo.putI(key, val);
    return e;
}

ZUI* experimentPlot(int index) { return ZUI::zuiFindByName(kinWidgetName("Kin_ExperimentPlot", index).c_str()); }

int selectedWidget(const char* name) {
    ZUI* z = ZUI::zuiFindByName(name);
    return z && z->getI("selected", 0);
}

// w(t) = a exp(-b (t - tmin)/(tmax - tmin)) + c from the experiment's profile keys.
void weightingProfileRebuild(KineticExperiment* e) {
    double b = attributeNumber(e->viewInfo, "customWeightingProfile_b", 0);
    double limit = attributeNumber(e->viewInfo, "customWeightingProfile_minWeight", 0);
    int decay = (int)attributeNumber(e->viewInfo, "customWeightingProfile_decay", 1);
    // Over the simulated times, which a worker may be writing.
    PMutexLock hold(e->traceMutex);
    if (decay) e->setWeightingProfileExp1(1 - limit, b, limit);
    else e->setWeightingProfileExp1(limit - 1, b, 1);
}

}  // namespace

void handleKin_ExperimentPlotCheck(ZHashTable* msg) {
    int index = msg->getI("expNum", -1);
    if (index < 0 || index >= kSystem.experiments.count) return;
    KineticExperiment* e = kSystem.experiments.vec[index];
    int selected = 0;
    if (!zMsgIntIn(msg, "selected", 0, 1, &selected)) return;
    std::string panelName = kinWidgetName("Kin_ExperimentPlotPanel", index);
    ZUI* panel = ZUI::zuiFindByName(panelName.c_str());
    // The panels built for a project just opened send this with the stored choice: the
    // plot shows, but the fit and DuvAvovi results of that project stay current.
    int choiceChanged = !e->viewInfo.has("expPlot") || e->viewInfo.getI("expPlot", 0) != selected;
    e->viewInfo.putI("expPlot", selected);
    int changed = panel && (panel->hidden ? selected == 1 : selected == 0);
    if (!changed) return;
    zMsgQueue("type=%s toZUI=%s", selected ? "ZUIShow" : "ZUIHide", panelName.c_str());
    if (selectedWidget("plotSingleExp")) zMsgQueue("type=Kin_MaximizePlot plotType=0 id=%d", e->id);
    plotsLayout();
    if (choiceChanged) zMsgQueue("type=Kin_ModelDirty exp=-2");
    zMsgQueue("type=Kin_CombinedPlotsRefresh fromExp=%d", index);
}

void handleKin_PlotCombined(ZHashTable* msg) {
    if (storeCheck(msg, "plotCombined", 0)) updateAutoScaleValues(experimentSelected, 1, 1, 1);
}

void handleKin_AutoScale(ZHashTable* msg) {
    KineticExperiment* e = storeCheck(msg, "autoScalePlot", 0);
    if (e && msg->getI("val", 0)) updateAutoScaleValues(experimentSelected, 1, 1, 1);
}

void handleKin_PlotSimSteps(ZHashTable* msg) { storeCheck(msg, "plotSimSteps", 0); }

void handleKin_ThickLines(ZHashTable* msg) {
    if (!storeCheck(msg, "thickLines", 0)) return;
    // The last choice becomes the default of new experiments.
    int val = msg->getI("val", 0);
    if (options.getI("userDefault_thickLines", 0) == val) return;
    options.putI("userDefault_thickLines", val);
    saveUserProgramOptions();
}

void handleKin_PlotSmoothing(ZHashTable* msg) {
    KineticExperiment* e = selectedExperiment();
    int val = 0;
    if (e && zMsgIntIn(msg, "val", (int)kPlotSmoothingRange.low, (int)kPlotSmoothingRange.high, &val))
        e->viewInfo.putI("plotSmoothing", val);
}

void handleKin_PlotLogX(ZHashTable* msg) {
    KineticExperiment* e = storeCheck(msg, "plotLogX", 0);
    if (!e) return;
    int val = msg->getI("val", 0);
    if (ZUI* plot = experimentPlot(experimentSelected)) {
        plot->putI("plotLogX", val);
        plot->putD("minLogscaleExponentX", attributeNumber(e->viewInfo, "minLogscaleExponentX", -3));
        plot->dirty(0, 0, 0, 0);
        zMsgQueue("type=Kin_ResidualPlotUpdate expIndex=%d", experimentSelected);
    }
    if (attributeInt(e->viewInfo, "isEquilibrium", 0)) {
        e->viewInfo.putI("eqStepsExp", val);
        zMsgQueue("type=Kin_ModelDirty exp=%d", experimentSelected);
    }
}

void handleKin_MinExpLogX(ZHashTable* msg) {
    KineticExperiment* e = selectedExperiment();
    double val = -3;
    if (!e || !zMsgDoubleIn(msg, "val", kLogLimitRange.low, kLogLimitRange.high, &val)) return;
    e->viewInfo.putD("minLogscaleExponentX", val);
    if (ZUI* plot = experimentPlot(experimentSelected)) {
        plot->putD("minLogscaleExponentX", val);
        plot->dirty(0, 0, 0, 0);
        zMsgQueue("type=Kin_ResidualPlotUpdate expIndex=%d", experimentSelected);
    }
    // An equilibrium's logarithmic titration points start at the limit.
    if (attributeInt(e->viewInfo, "isEquilibrium", 0) && attributeInt(e->viewInfo, "eqStepsExp", 0) &&
        attributeNumber(e->viewInfo, "eqStart", 0) == 0)
        zMsgQueue("type=Kin_ModelDirty exp=%d", experimentSelected);
}

void handleKin_PlotResiduals(ZHashTable* msg) {
    KineticExperiment* e = selectedExperiment();
    int val = 0;
    if (!e || !e->measuredHasAnyData() || !zMsgIntIn(msg, "val", 0, 1, &val)) return;
    if (e->viewInfo.getI("plotResiduals", 0) == val) return;
    e->viewInfo.putI("plotResiduals", val);
    createExperimentResidualPlot(experimentSelected, val);
}

void handleKin_PlotTransformedObservables(ZHashTable* msg) {
    int index = msg->getI("eIndex", -1);
    if (index < 0 || index >= kSystem.experiments.count) return;
    KineticExperiment* e = kSystem.experiments.vec[index];
    int transformed = e->viewInfo.getI("hasTransformedObservables", 0) != 0;
    int spectra = e->viewInfo.getI("hasObservableSpectra", 0) != 0;
    int mode = attributeInt(e->viewInfo, "plotTransformedObservables", 0);
    // Four steps at most bring any mode round to one that is allowed; mode 0 always is.
    for (int step = 0; step < 4; step++) {
        mode = (mode + 1) % 4;
        const char* label = plotTransformedObservablesLabel(mode);
        if (!transformed && strstr(label, "SVD")) continue;
        if (!spectra && strstr(label, "Spectra")) continue;
        break;
    }
    e->viewInfo.putI("plotTransformedObservables", mode);
    std::string button = msg->getS("buttonName", "");
    zMsgQueue("type=ZUISet key=text val='%s' toZUI='%s'; type=ZUILayout", plotTransformedObservablesLabel(mode),
              escapeQuotes(button.c_str(), 1));
    updateAutoScaleValues(index, 1, 1, 1);
}

void handleKin_ExperimentDescEdit(ZHashTable* msg) {
    KineticExperiment* e = selectedExperiment();
    if (!e) return;
    e->viewInfo.putS("desc", msg->getS("text", ""));
    updateExperimentLegend(experimentSelected, 0);
}

void handleKin_IntegratorErrorTolerance(ZHashTable* msg) {
    KineticExperiment* e = selectedExperiment();
    double val = NAN;
    const ExperimentFieldRange& r = kIntegratorToleranceRange;
    if (!e || !zMsgDoubleIn(msg, "val", r.low, r.high, &val)) return;
    double stored = e->viewInfo.getD("integratorErrorTolerance", 0);
    if (val == stored) return;
    e->viewInfo.putD("integratorErrorTolerance", val);
    zMsgQueue("type=Kin_ModelDirty exp=%d", experimentSelected);
}

void handleKin_ExcludeFromGlobalFits(ZHashTable* msg) {
    KineticExperiment* e = selectedExperiment();
    int val = 0;
    if (!e || !zMsgIntIn(msg, "val", 0, 1, &val)) return;
    v2::ZTLVec<KineticExperiment*> series;
    e->getSeries(series, 1);
    for (KineticExperiment* m : series)
        if (m) m->viewInfo.putI("excludeFromGlobalFits", val);
    if (ZUI* plot = experimentPlot(experimentSelected)) {
        plot->putS("panelColor", e->viewInfo.getI("excludeFromGlobalFits", 0) ? "expGraphBackgroundExcluded"
                                                                                : "plotBackground");
        plot->dirty(0, 0, 0, 0);
    }
}

void handleKin_FitWeight(ZHashTable* msg) {
    KineticExperiment* e = selectedExperiment();
    double val = 1;
    if (e && zMsgDoubleIn(msg, "val", kFitWeightRange.low, kFitWeightRange.high, &val))
        e->viewInfo.putD("fitWeight", val);
}

void handleKin_FitWeightProfile(ZHashTable* msg) {
    KineticExperiment* e = selectedExperiment();
    int val = 0;
    if (!e || !zMsgIntIn(msg, "val", 0, 1, &val)) return;
    int profiled;
    {
        PMutexLock hold(e->weightingMutex);
        profiled = e->weightingProfile.cols > 0;
    }
    if (val == e->viewInfo.getI("customWeightingProfile", 0) && profiled) return;
    e->viewInfo.putI("customWeightingProfile", val);
    // The profile's keys stand at their defaults from its start: its panel, built later,
    // only shows them.
    if (val) weightingProfileDefaults(e->viewInfo);
    if (ZUI* panel = ZUI::zuiFindByName(msg->getS("panel", ""))) panel->putI("hidden", val == 0);
    ZUI::layoutRequest();
    // Built from the stored keys as they are: a value passed through a message text would
    // be rounded, and the project would change each time its panel is drawn.
    if (!profiled) zMsgQueue("type=Kin_FitWeightProfileEditComplete");
    v2::ZTLVec<KineticExperiment*> series;
    e->getSeries(series, 1);
    for (int j = 1; j < series.count; j++)
        if (series[j]) series[j]->viewInfo.putI("customWeightingProfile", val);
}

void fitWeightProfileEdit(const char* which, double value) {
    KineticExperiment* e = selectedExperiment();
    if (!e) return;
    std::string key = std::string("customWeightingProfile_") + (which ? which : "");
    // The direction is a switch, stored as one; the check's replay of what is stored
    // stores nothing.
    if (key == "customWeightingProfile_decay") {
        int decay = value != 0;
        if (e->viewInfo.has(key.c_str()) && attributeInt(e->viewInfo, key.c_str(), 1) == decay) return;
        e->viewInfo.putI(key.c_str(), decay);
    } else {
        e->viewInfo.putD(key.c_str(), value);
    }
    weightingProfileRebuild(e);
}

// Without "which" the value is the decay rate; without "val" (the completion the profile
// switch queues) the profile is only rebuilt.
void handleKin_FitWeightProfileEdit(ZHashTable* msg) {
    KineticExperiment* e = selectedExperiment();
    if (!e) return;
    if (!msg->has("val")) {
        weightingProfileRebuild(e);
        return;
    }
    std::string which = msg->getS("which", "b");
    if (which == "decay") {
        // The direction is a check box's.
        int decay = 0;
        if (zMsgIntIn(msg, "val", 0, 1, &decay)) fitWeightProfileEdit("decay", decay);
        return;
    }
    const ExperimentFieldRange& r = which == "minWeight" ? kProfileLimitWeightRange : kProfileDecayRateRange;
    double val = 0;
    if (zMsgDoubleIn(msg, "val", r.low, r.high, &val)) fitWeightProfileEdit(which.c_str(), val);
}

void handleKin_FitWeightProfileEditComplete(ZHashTable* msg) {
    handleKin_FitWeightProfileEdit(msg);
    KineticExperiment* e = selectedExperiment();
    if (!e) return;
    v2::ZTLVec<KineticExperiment*> series;
    e->getSeries(series, 1);
    for (int j = 1; j < series.count; j++) {
        KineticExperiment* slave = series[j];
        if (!slave || slave == e) continue;
        PMutexLock mine(e->weightingMutex);
        PMutexLock theirs(slave->weightingMutex);
        slave->weightingProfile.copy(e->weightingProfile);
    }
}

void handleKin_SingleMolecule(ZHashTable* msg) {
    KineticExperiment* e = selectedExperiment();
    int val = 0;
    if (!e || !zMsgIntIn(msg, "val", 0, 1, &val)) return;
    if (e->viewInfo.getI("singleMolecule", 0) == val) return;
    if (val) {
        zMsgQueue("type=ZUIShow toZUIGroup=singleMolecule");
        e->viewInfo.putI("singleMolecule", 1);
    } else {
        zMsgQueue("type=ZUIHide toZUIGroup=singleMolecule");
        e->viewInfo.putS("singleMolecule", nullptr);
    }
    zMsgQueue("type=Kin_ModelDirty exp=%d", experimentSelected);
}

void handleKin_SingleMoleculeRate(ZHashTable* msg) {
    int index = msg->getI("exp", -1);
    if (index < 0 || index >= kSystem.experiments.count) return;
    KineticExperiment* e = kSystem.experiments.vec[index];
    std::string key = "singleMoleculeRate" + std::to_string(msg->getI("which", 0));
    int val = 0;
    if (!zMsgIntIn(msg, "val", 0, 1, &val)) return;
    if (e->viewInfo.getI(key.c_str(), 0) == val) return;
    if (val) e->viewInfo.putI(key.c_str(), 1);
    else e->viewInfo.putS(key.c_str(), nullptr);
    zMsgQueue("type=Kin_ModelDirty exp=%d", index);
}
