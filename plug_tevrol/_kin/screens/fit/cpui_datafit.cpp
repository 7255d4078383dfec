// cpui_datafit.cpp: the data-fit section of the control panel: its button states from the
// fit state, the option checks and tolerance fields, the tables of observable constants and
// starting concentrations, the reset of the fit when the model changes, and the message
// registrations of the global fit.
#include "cpui_datafit.h"
#include "kin_ui_names.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "_kin.h"
#include "cpui_experiment_initial.h"
#include "cpui_sections.h"
#include "kin_jobs.h"
#include "kin_loadsave.h"
#include "kin_thread2.h"
#include "kin_tuning.h"
#include "kin_util.h"
#include "ui_plots_exp.h"
#include "zmsg.h"
#include "zregexp.h"
#include "ztime.h"
#include "ztrace.h"
#include "zui.h"

using KPI = KineticParameterInfo;

int gRefitCount = 0;
int gModelParamsDirty = 0;
ZTLPVec<ZHashTable> revertToParamsStack;

namespace {

ZUI* find(const char* name) { return ZUI::zuiFindByName(name); }

void setProp(const char* widget, const char* key, int val) {
    if (ZUI* z = find(widget)) {
        z->putI(key, val);
        z->dirty(0, 0, 0, 0);
    }
}

void syncFitButtons() {
    // A refresh during a fit keeps the panel in its running state, until its end is handled
    // (the worker may still be leaving the job then: the gate holds what it must).
    int running = kinJobRun(KJ_FIT) || kinJobRun(KJ_DUVAVOVI);
    int off = kSystem.experiments.count == 0 || !modelValid;
    for (const char* b : {"performModelFit1", "performModelFit2"}) {
        ZUI* z = find(b);
        if (z && z->hidden && !running) datafitGuardReplacedButton(b);
        setProp(b, "hidden", running && !strcmp(b, datafitButtonStopped()));
        setProp(b, "disabled", off || running);
    }
    if (running) {
        // Disabled where they stand: hidden, the row would fold and move the panel under
        // the pointer while the fit runs, and again when it ends.
        for (const char* b : kPreviousFitRow) setProp(b, "disabled", 1);
        return;
    }
    int pending = datafitFitPending();
    int revert = datafitRevertPossible();
    int none = !pending && !revert;
    for (const char* b : {"acceptFit", "refineFit"}) {
        setProp(b, "hidden", none);
        setProp(b, "disabled", !pending);
    }
    // A shown model fit (a reopened one too) can be reported whether or not it is pending.
    int exportable = lastModelFit.fitFuncType == FT_MODEL && lastModelFit.fitSystem;
    setProp("exportFit", "hidden", none && !exportable);
    setProp("exportFit", "disabled", none && !exportable);
    setProp("discardFit", "hidden", !pending);
    setProp("discardFit", "disabled", !pending);
    setProp("revertFit", "hidden", pending || !revert);
    setProp("revertFit", "disabled", !revert);
}

void syncOptionWidgets() {
    setProp("normalizeData", "selected", !globalFit.forceNormalizeType);
    setProp("fitSpectraComponentsPerExperiment", "selected",
            globalFit.properties.getI("fitSpectraComponentsPerExperiment", 0));
    setProp("fitSpectraTotal3D", "selected", globalFit.properties.getI("fitSpectraTotal3D", 0));
    setProp("fitSpectraAllowNegativeAbsorbance", "selected",
            globalFit.properties.getI("fitSpectraAllowNegativeAbsorbance", 1));
    setProp("useLevmarFitter", "selected", Kin_fitWhichFitter == 1);
    setProp("levmarBox", "selected", Kin_fitLevmarBox == 1);
    setProp("levmarLn", "selected", Kin_fitLevmarLn == 1);
    setProp("levmarCycle", "selected", Kin_fitLevmarCycle == 1);
    setProp("levmarLinear", "selected", Kin_fitLevmarLinear == 1);
    const char* fields[] = {"levmarInitialMu", "levmarTol1", "levmarTol2", "levmarTol3"};
    double* values[] = {&Kin_fitLevmarInitialMu, &Kin_fitLevmarTol1, &Kin_fitLevmarTol2, &Kin_fitLevmarTol3};
    for (int i = 0; i < 4; i++)
        if (ZUI* z = find(fields[i])) z->putP("valPtr", values[i]);
    setProp("showInitConcFitStatus", "selected", projectOptions.getI("initConcFitDisplay", 0));
}

// Indices of the observable constants shown: not numbers, not SVD amplitude coefficients,
// not series factors (the scale/offset table of the boundaries shows those), sorted by name.
std::vector<int> standardConstants(int& anyNamed) {
    ZRegExp svd("^svd_\\d+");
    ZRegExp factor("^(scale|offset)_\\d+[a-z]");
    std::vector<int> out;
    anyNamed = 0;
    int index = 0;
    for (KPI& p : kSystem.paramInfo) {
        if (p.type != KPI::PI_OBS_CONST) continue;
        int i = index++;
        if (KineticSystem::isNumberSymbol(p.name)) continue;
        anyNamed = 1;
        if (svd.test(p.name) || factor.test(p.name)) continue;
        out.push_back(i);
    }
    KPI* first = kSystem.paramGet(KPI::PI_OBS_CONST, nullptr, -1, -1);
    std::sort(out.begin(), out.end(), [&](int a, int b) { return strcmp(first[a].name, first[b].name) < 0; });
    return out;
}

}  // namespace

// ---------------------------------------------------------------------------
// Fit state
// ---------------------------------------------------------------------------

int datafitFitPending() {
    return globalFit.fitFuncType == FT_MODEL && globalFit.fitSystem && globalFit.contextsSetUp &&
           globalFit.properties.has("fitTime") && !lastModelFit.properties.getI("fitCopiedToModel", 0);
}

void datafitGuardReplacedButton(const char* widget) {
    if (ZUI* z = find(widget)) z->putD("ignorePressUntil", zTimeNow() + kReplacedButtonGuardSeconds);
}

void datafitStopInPlaceOf(const char* fitButton) {
    ZUI* stop = find("stopMultiFit");
    ZUI* pressed = find(fitButton);
    if (!stop || !pressed || stop->parent != pressed->parent) return;
    stop->putS("inPlaceOf", fitButton);
    if (pressed->nextSibling == stop) return;
    // Right after the pressed button, from whichever side the stop comes.
    if (ZUI* after = pressed->nextSibling) ZUI::orderBelow(stop, after);
    ZUI::orderAbove(stop, pressed);
}

const char* datafitButtonStopped() {
    ZUI* stop = find("stopMultiFit");
    const char* name = stop ? stop->getS("inPlaceOf", "") : "";
    return *name ? name : "performModelFit2";
}

int datafitRevertPossible() {
    if (globalFit.fitFuncType != FT_MODEL && globalFit.fitFuncType != FT_NONE) return 0;
    return revertToParamsStack.count > 1 || (revertToParamsStack.count == 1 && gModelParamsDirty);
}

int globalFitToModelUICreate() {
    syncFitButtons();
    syncOptionWidgets();
    // The worker reads the weighting of a running fit.
    if (!kinJobIsOpen()) globalFit.normalizeType = ntNone;
    if (ZUI* p = find("obsConstDynamicTablePanel")) observableConstantsTableCreate(p);
    int lines = 0;
    if (ZUI* p = find("initConcDynamicTablePanel")) lines = initialConcentrationsTableCreate(p);
    ZUI::layoutRequest();
    return lines;
}

// ---------------------------------------------------------------------------
// Tables
// ---------------------------------------------------------------------------

namespace {

// The data factors of a series that differ from their neutral value (scale 1, offset 0), as
// 5-cell rows of table; returns the lines.
int dataFactorsTableCreate(ZUI* table, int offsets) {
    const char* title = offsets ? "Experiment %d : Data Offset" : "Experiment %d : Data Scaling";
    const char* revert = offsets ? "Revert Offset" : "Revert Scaling";
    const char* revertMsg = offsets ? "type=Kin_RevertOffsetFactor exp=%d" : "type=Kin_RevertScaleFactor exp=%d";
    const char* name = offsets ? "offset_%d%s" : "scale_%d%s";
    auto blanks = [&](int n) {
        for (int i = 0; i < n; i++) kinMakeText(table, "");
    };
    v2::ZTLVec<KineticExperiment*> masters;
    kSystem.getMasterExperiments(masters, 0);
    int lines = 0, open = -1;
    char text[96];
    auto close = [&]() {
        if (open < 0) return;
        ZUI* b = kinMakeWidget("ZUIButton", table);
        b->putS("text", revert);
        snprintf(text, sizeof text, revertMsg, open);
        b->putS("sendMsg", text);
        blanks(4);
        lines += 2;
    };
    for (int m = 0; m < (int)masters.count; m++) {
        KineticExperiment* master = masters[(size_t)m];
        v2::ZTLVec<KineticExperiment*> series;
        master->getSeries(series, 0);
        for (int k = 0; k < (int)series.count; k++) {
            KineticExperiment* e = series[(size_t)k];
            for (int s = 0; e && s < e->mixstepCount; s++) {
                ZTLPVec<KineticExperiment::Mixstep::MixstepDataRef>& refs = e->mixsteps[s].dataRefs;
                for (int r = 0; r < refs.count; r++) {
                    KineticExperiment::Mixstep::MixstepDataRef* ref = refs.vec[r];
                    if (!ref) continue;
                    double factor = offsets ? ref->offset : ref->scale;
                    if (factor == (offsets ? 0.0 : 1.0)) continue;
                    if (!offsets) {
                        KineticTrace* t = projectData.getTraceFromId(ref->dataId);
                        if (!t) {
                            trace("WARNING: createScaledDataUI encountered a nullpointer for trace ID %d\n", ref->dataId);
                            continue;
                        }
                        if (t->attributes.has("singularValue")) continue;
                    }
                    int index = master->getExperimentIndex();
                    if (open != index) {
                        close();
                        open = index;
                        snprintf(text, sizeof text, title, m + 1);
                        kinMakeText(table, text)->putS("style", "styleSubheader");
                        blanks(4);
                        lines++;
                    }
                    std::string suffix(1, (char)('a' + k % 26));
                    snprintf(text, sizeof text, name, m + 1, suffix.c_str());
                    kinMakeText(table, text);
                    snprintf(text, sizeof text, "%g", factor);
                    kinMakeText(table, text);
                    blanks(3);
                    lines++;
                }
            }
        }
    }
    close();
    return lines;
}


// Whether the full interface shows; the minimal one hides it.
int fullInterfaceShown() { return !(gUIPanel && gUIPanel->getI("hidden", 0)); }

// The width of the box the fit keeps each starting concentration in, in percent of its
// value; 5 until the user sets it. Returns its lines.
int concentrationBoundaryFieldCreate(ZUI* panel) {
    if (!projectOptions.has("fitConcentrationBoundaryPercent")) projectOptions.putD("fitConcentrationBoundaryPercent", 5);
    ZUI* row = kinMakeWidget("ZUIPanel", panel);
    row->putI("layout_padY", 10);
    row->putI("panelColor", 0);
    kinMakeText(row, "Concentration boundaries (percent)  ");
    ZUI* v = kinMakeWidget("ZUIVar", row);
    v->putS("style", "styleKinTwiddler");
    v->putS("type", "double");
    v->putD("val", projectOptions.getD("fitConcentrationBoundaryPercent", 5));
    v->putS("sendMsgOnEditComplete", "type=Kin_fitConcentrationBoundaryPercent");
    v->putI("stdNotationPowLimit", 3);
    v->putI("significantDigits", 4);
    v->putI("formatShortest", 1);
    v->putD("rangeHigh", 100);
    v->putD("rangeLow", 0.1);
    v->putS("layout_forceW", "80");
    return 2;
}

// The standard constants' rows, each in a table of its own between rules when their
// boundaries show, else all in one table; the boundaries toggle follows on the full
// interface.
int standardConstantsTableCreate(ZUI* panel, const std::vector<int>& shown) {
    int full = fullInterfaceShown();
    int bounds = full && projectOptions.getI("constantBoundariesDisplay", 0);
    KPI* first = kSystem.paramGet(KPI::PI_OBS_CONST, nullptr, -1, -1);
    v2::ZTLVec<ZUI*> fields;
    ZUI* table = nullptr;
    int lines = 0;
    for (int i : shown) {
        if (bounds) {
            kinMakeWidget("ZUILine", panel)->putI("lineEmbossed", 1);
            table = ocInteriorTablePanel(panel, "ocStd", nullptr);
            lines += 4;
        } else {
            if (!table) table = ocInteriorTablePanel(panel, "ocStd", nullptr);
            lines++;
        }
        ocTableRowCreate(first[i], i, table, bounds, &fields);
    }
    setupZUIVarTabbing(fields);
    if (full) {
        ZUI* toggle = kinMakeWidget("ZUIButton", panel);
        toggle->putS("group", "fitBoundaries");
        toggle->putI("toggle", 1);
        toggle->putS("text", "Constant Boundaries");
        toggle->putI("selected", bounds);
        toggle->putS("sendMsgOnSelect", "type=Kin_constantBoundariesDisplay val=1");
        toggle->putS("sendMsgOnUnselect", "type=Kin_constantBoundariesDisplay val=0");
        kinMakeText(panel, "");
        lines += 3;
    }
    return lines;
}

// The series numbers (from 0) that scale (offset 0) or offset (offset 1) constants name,
// each once, in the order the model first names them.
std::vector<int> factorExperiments(int offset) {
    ZRegExp re(offset ? "offset_(\\d+)[a-z]" : "scale_(\\d+)[a-z]");
    std::vector<int> out;
    for (KPI& p : kSystem.paramInfo) {
        if (p.type != KPI::PI_OBS_CONST || !re.test(p.name)) continue;
        int e = re.getI(1) - 1;
        if (std::find(out.begin(), out.end(), e) == out.end()) out.push_back(e);
    }
    return out;
}

}  // namespace

int createScaledDataUI(ZUI* panel) { return dataFactorsTableCreate(panel, 0); }
int createOffsetDataUI(ZUI* panel) { return dataFactorsTableCreate(panel, 1); }

void holdFixedCheckLook(ZUI* hold, int fixed) {
    hold->putI("selected", fixed);
    hold->putI("lastSelectedState", fixed);
    hold->putI("textureID", (int)fixedConstantTex);
    hold->putF("scaleX", 1.11f);
    hold->putF("scaleY", 1.11f);
    hold->putF("textureAspectW", 1);
    hold->putF("textureAspectH", 0.515625f);
    hold->putI("stateCount", 2);
    // A check without text asks for no room: the picture needs some.
    hold->putS("layout_forceW", "12");
    hold->putS("layout_forceH", "12");
}

namespace {

// The series' scale and offset constants, the data factors away from neutral and the
// factor bounds, in one table under its title check; removed when it has nothing to show.
int dataFactorsSectionCreate(ZUI* panel) {
    ZUI* table = ocInteriorTablePanel(panel, "ocScale", "Show Scale/Offset Constants");
    int count = 0;
    KPI* params = kSystem.paramGet(KPI::PI_OBS_CONST, &count, -1, -1);
    int n = 0;
    for (int offset = 0; offset < 2; offset++)
        for (int e : factorExperiments(offset)) n += ocExperimentScaleOrOffsetCreate(params, count, e, table, offset);
    n += createScaledDataUI(table) + createOffsetDataUI(table);
    scaleOffsetBoundaryUICreate(table);
    table->putI("lineCount", n + 5);
    if (n == 0) {
        if (ZUI* check = ZUI::zuiFindByName((std::string(table->name) + "Check").c_str())) check->die();
        table->die();
        return 0;
    }
    return 3 + (projectOptions.getI("ocScaleSelect", 1) ? n + 5 : 0);
}

}  // namespace

int observableConstantsTableCreate(ZUI* panel) {
    zassert(panel && "panel");
    panel->killChildren();
    int anyNamed = 0;
    std::vector<int> shown = standardConstants(anyNamed);
    if (ZUI* line = find("obsConstLine")) line->putI("hidden", !anyNamed);
    int lines = 0;
    if (anyNamed) {
        kinMakeText(panel, "Observable Constants Fit Status")->putS("style", "styleSubheader");
        lines++;
    }
    if (!shown.empty()) lines += standardConstantsTableCreate(panel, shown);
    return lines + dataFactorsSectionCreate(panel);
}

int initialConcentrationsTableCreate(ZUI* panel) {
    zassert(panel && "panel");
    panel->killChildren();
    setProp("showInitConcFitStatus", "selected", projectOptions.getI("initConcFitDisplay", 0));
    // A row per experiment made the closed table most of a large project's widgets and of
    // its opening frame; it is built when its check shows it.
    panel->putI(kInitConcTableStale, panel->hidden ? 1 : 0);
    if (panel->hidden) return 0;
    v2::ZTLVec<KineticExperiment*> masters;
    kSystem.getMasterExperiments(masters, 0);
    v2::ZTLVec<ZUI*> fields;
    int lines = 0;
    char text[64];
    for (int m = 0; m < (int)masters.count; m++) {
        KineticExperiment* e = masters[(size_t)m];
        int index = e->getExperimentIndex();
        snprintf(text, sizeof text, "Experiment %d", m + 1);
        kinMakeText(panel, text)->putS("font", "subheader");
        lines += e->mixstepCount > 1 ? e->mixstepCount : 1;
        for (int s = 0; s < e->mixstepCount; s++) {
            if (s > 0) {
                snprintf(text, sizeof text, " Mixing step %d", s + 1);
                kinMakeText(panel, text);
            }
            mixstepConcentrationsPanelPopulate(panel, index, s, fields, 1);
        }
    }
    setupZUIVarTabbing(fields);
    lines += (int)fields.count;
    if (fullInterfaceShown()) lines += concentrationBoundaryFieldCreate(panel);
    return lines;
}

void initialConcentrationsTableShown() {
    ZUI* panel = find("initConcDynamicTablePanel");
    if (!panel || panel->hidden || !panel->getI(kInitConcTableStale, 0)) return;
    initialConcentrationsTableCreate(panel);
    ZUI::layoutRequest();
}

// ---------------------------------------------------------------------------
// Reset
// ---------------------------------------------------------------------------

void resetDatafit(int all) {
    // A job works on the fit record and its systems until its end has been handled; a
    // rebuild of the panels meanwhile leaves them to it.
    if (changeHeldWhileJobRuns("Reset of the fit")) return;
    globalFit.fitFuncType = FT_NONE;
    globalFit.contextsSetUp = 0;
    if (globalFit.fitSystem) globalFit.fitSystem->clear();
    if (ZUI* z = find("fitResultPanel")) z->putI("hidden", 1);
    if (all) {
        if (ZUI* z = find("g_fitResultPanel")) z->putI("hidden", 1);
        if (ZUI* z = find("fitStatus")) z->putS("text", " ");
        gLastModelFitDirty = 0;
        lastModelFit.clear();
        datafitFitsBeforeClear();
        stdErrBoundFits.clear(true);
        if (Kin_PlotStdErrBoundsTraces) {
            Kin_PlotStdErrBoundsTraces = 0;
            setProp("plotStdErrBoundTraces", "selected", 0);
            kSystem.clearExtraTraces();
        }
        clearExperimentPlotOverlays();
    }
    if (ZUI* z = find("observableOptionsPanel")) {
        z->putI("hidden", 1);
        ZUI::layoutRequest();
    }
    zMsgQueue("type=ZUIHide toZUIGroup=fitResultActions");
}

void handleKin_HoldOutputFactorFixedChanged(ZHashTable* msg) {
    int index = msg->getI("index", 0);
    int count = 0;
    KPI* first = kSystem.paramGet(KPI::PI_OBS_CONST, &count, -1, -1);
    // A check of a table built for an older model names a constant that is gone.
    if (!first || index < 0 || index >= count) {
        trace("Kin_HoldOutputFactorFixedChanged: constant %d does not exist; ignored\n", index);
        return;
    }
    int fixed = 0;
    if (!zMsgIntIn(msg, "fixed", 0, 1, &fixed)) return;
    first[index].fitFlag = !fixed;
    zMsgQueue("type=Kin_ModelDirty exp=-2");
}

// ---------------------------------------------------------------------------
// Registrations
// ---------------------------------------------------------------------------

namespace {

struct DatafitMessage {
    const char* type;
    ZMsgHandler handler;
};

const DatafitMessage kDatafitMessages[] = {
    {"Kin_PerformModelFit", handleKin_PerformModelFit},
    {"Kin_StopFitting", handleKin_StopFitting},
    {"Kin_FitAbortedByProgram", handleKin_FitAbortedByProgram},
    {"Kin_FitStopCheck", handleKin_FitStopCheck},
    {"Kin_DataFitComplete", handleKin_DataFitComplete},
    {"Kin_UpdateFitResults", handleKin_UpdateFitResults},
    {"Kin_PlotBestModelFit", handleKin_PlotBestModelFit},
    {"Kin_CopyFitToModel", handleKin_CopyFitToModel},
    {"Kin_RefineFit", handleKin_RefineFit},
    {"Kin_RevertParams", handleKin_RevertParams},
    {"Kin_DiscardFit", handleKin_DiscardFit},
    {"Kin_HoldOutputFactorFixedChanged", handleKin_HoldOutputFactorFixedChanged},
    {"Kin_FitNormalize", handleKin_FitNormalize},
    {"Kin_FitSpectraComponentsPerExperiment", handleKin_FitSpectraComponentsPerExperiment},
    {"Kin_FitSpectraAllowNegativeAbsorbance", handleKin_FitSpectraAllowNegativeAbsorbance},
    {"Kin_FitSpectraTotal3D", handleKin_FitSpectraTotal3D},
    {"Kin_FitUseLevmar", handleKin_FitUseLevmar},
    {"Kin_FitLevmarOption", handleKin_FitLevmarOption},
    {"Kin_UpdateThermodynamicCyclesForSystem", handleKin_UpdateThermodynamicCyclesForSystem},
    {"Kin_UpdateThermodynamicEqProduct", handleKin_UpdateThermodynamicEqProduct},
    {"Kin_UpdateEQPathsForSystem", handleKin_UpdateEQPathsForSystem},
    {"Kin_UpdatePathsEqProduct", handleKin_UpdatePathsEqProduct},
    {"Kin_EqProductConstraintEdit", handleKin_EqProductConstraintEdit},
    {"Kin_PathConstraintReactionsUpdate", handleKin_PathConstraintReactionsUpdate},
    {"Kin_ClearPathConstraintReactions", handleKin_ClearPathConstraintReactions},
    {"Kin_UpdateChi2Computation", handleKin_UpdateChi2Computation},
};

struct DatafitMessagesRegister {
    DatafitMessagesRegister() {
        for (const DatafitMessage& m : kDatafitMessages) ZMsgRegister(m.type, m.handler);
    }
} datafitMessagesRegister;

}  // namespace
