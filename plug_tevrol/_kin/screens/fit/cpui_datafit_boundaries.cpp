// cpui_datafit_boundaries.cpp: the fits at one standard error either side of every fitted
// parameter, which the experiment plots draw as a band around the best fit; and the rows of
// the fit panel through which the user sees and bounds the observable constants and the
// series scale and offset factors, with their collapsible sub-tables and the handlers of
// their fields. Main thread only; the refits run on the pool as a fit job.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "_kin.h"
#include "cpui_datafit.h"
#include "cpui_field_source.h"
#include "cpui_model.h"
#include "kin_jobs.h"
#include "kin_exp.h"
#include "kin_fit.h"
#include "kin_thread2.h"
#include "kin_tuning.h"
#include "kin_ui_gate.h"
#include "kin_util.h"
#include "zmsg.h"
#include "zregexp.h"
#include "ztrace.h"
#include "zui.h"

using KPI = KineticParameterInfo;

namespace {

// The fitter's own bound for a parameter that has none: a constant whose value gives no
// scale for an upper bound (0, or below 0) gets this rather than a bound that pins it.
const double kNoBound = 1e15;
// A factor this close to its neutral value needs no "Apply To Data".
const double kFactorTolerance = 2.220446049250313e-16;
// Height of one text line of the minimal interface.
const double kMinimalLineHeight = 15.2;

ZUI* makeWidget(const char* cls, ZUI* parent) {
    ZUI* z = ZUI::factory(nullptr, cls);
    if (parent) z->attachTo(parent);
    return z;
}

ZUI* makeText(ZUI* parent, const char* text, const char* style = nullptr) {
    ZUI* t = makeWidget("ZUIText", parent);
    t->putS("text", text);
    if (style) t->putS("style", style);
    return t;
}

void blanks(ZUI* table, int n, const char* cls = "ZUIText") {
    for (int i = 0; i < n; i++) {
        ZUI* z = makeWidget(cls, table);
        if (!strcmp(cls, "ZUIText")) z->putS("text", "");
    }
}

// The rate tables' number field, unnamed.
ZUI* boundField(ZUI* table, double val) {
    ZUI* v = rateNumberField(table, "");
    v->putD("val", val);
    return v;
}

// The factor number of a "scale_3a" or "offset_3a" name, else 0.
int factorNumber(const char* name, int offset) {
    ZRegExp re(offset ? "^offset_(\\d+)[a-z]" : "^scale_(\\d+)[a-z]");
    return re.test(name) ? re.getI(1) : 0;
}

void setSelected(const char* widget, int on) {
    if (ZUI* z = ZUI::zuiFindByName(widget)) {
        z->putI("selected", on);
        z->dirty(0, 0, 0, 0);
    }
}

int hasFitSystem(FitData& fd) { return fd.fitSystem && fd.fitSystem->experiments.count > 0; }

// The fit whose standard errors the band shows: the current model fit, else the last one;
// only one with a model to refit on. A pending fit read from a project file has no
// systems (the file keeps its parameters and results only), while the last model fit
// read with it has its own: the band comes from that one. A DuvAvovi search sets the
// current record up afresh for itself, and it is never fitted (its parameters get no fit
// index): the fit shown is then the last one.
FitData* boundarySourceFit() {
    if (globalFit.fitFuncType == FT_MODEL && hasFitSystem(globalFit) && globalFit.paramByFitIndex(0))
        return &globalFit;
    if (lastModelFit.fitFuncType == FT_MODEL && hasFitSystem(lastModelFit)) return &lastModelFit;
    return nullptr;
}

int modelFitShown() { return globalFit.fitFuncType == FT_MODEL || lastModelFit.fitFuncType == FT_MODEL; }

// A fit record that can be refitted: lastModelFit keeps the model but not the measured
// data, so a scratch record with systems of its own gets them back from the repository.
struct RefitSource {
    FitData* fit = nullptr;
    FitData scratch;
};

void refitSourcePrepare(FitData& fd, RefitSource& src) {
    if (&fd != &lastModelFit) {
        src.fit = &fd;
        return;
    }
    src.scratch.copy(fd, new TevrolSystem, new TevrolSystem, true);
    for (KineticSystem* s : {src.scratch.fitSystem, src.scratch.jacSystem}) {
        for (int i = 0; s && i < s->experiments.count; i++) {
            TevrolExperiment* e = dynamic_cast<TevrolExperiment*>(s->experiments.vec[i]);
            if (e) e->measuredCreateFromMixstepDataRefs(&projectData, 1);
        }
    }
    // The contexts point at data the copy no longer holds: set them up again.
    src.scratch.contextsSetUp = 0;
    src.fit = &src.scratch;
}

// Jacobian systems made for fits that had none; a fit may refer to one until the program ends.
std::vector<std::unique_ptr<TevrolSystem>> gMadeJacobians;

// A Jacobian system for a fit that has none: a compiled full copy of its fit system.
void ensureJacobianSystem(FitData& fd) {
    if (fd.jacSystem || !fd.fitSystem) return;
    int svd = 0;
    for (int i = 0; i < fd.fitSystem->experiments.count; i++)
        if (fd.fitSystem->experiments.vec[i]->viewInfo.getI("amplitudesSVD", 0)) svd = 1;
    TevrolSystem* jac = new TevrolSystem;
    // A record that owns its systems deletes this one with them.
    if (!fd.ownsSystems) gMadeJacobians.emplace_back(jac);
    jac->copy(*fd.fitSystem, 1, svd);
    jac->compile();
    fd.jacSystem = jac;
}

// One boundary fit: src with param held at value, set up for the refit of the others (unless
// it is the only fitted parameter) with its constraint rows taken here.
FitData* boundaryFit(FitData& src, const char* param, double value, int refit) {
    FitData* copy = new FitData(src);
    ParamInfo* p = copy->paramByName(param);
    zassert(p);
    p->bestFitVal = value;
    copy->computeRatioParamValues();
    p->constraint = CT_FIXED;
    copy->copyBestFitValuesToInitialValues();
    if (refit) {
        // The source's time would make a failed refit look done.
        copy->properties.putS("fitTime", nullptr);
        fitTakeConstraintRows(*copy);
    }
    return copy;
}

// The refits of the boundary job that runs (moved into stdErrBoundFits at its end), the
// record they bound, the scratch record they were made from and the job's run.
FitSet gBoundaryRefits;
FitData* gBoundaryFor = nullptr;
std::unique_ptr<RefitSource> gBoundarySource;
int gBoundaryRun = 0;

// Why the record cannot be refitted at its bounds, null when it can.
std::string boundaryRefusal(FitData& fd) {
    if (fd.typeOfDataToFit != DT_SIMULATED && fd.typeOfDataToFit != DT_EMPIRICAL)
        return "The fit record read with the project does not say whether it was fitted to simulated or measured "
               "data, so it cannot be refitted. Fit the model again to show its standard-error boundaries.";
    int n = fd.paramCount(-1, 1, 0), used = 0;
    for (int i = 0; i < n; i++) {
        ParamInfo* p = fd.paramByFitIndex(i);
        if (!p || !p->usedByFit()) continue;
        used++;
        if (!std::isfinite(p->bestFitVal) || !std::isfinite(p->covarStdError) || p->covarStdError < 0)
            return std::string("The standard error of ") + p->name +
                   " is undetermined, so it has no boundary to refit at.";
    }
    if (!used) return "The fit has no fitted parameters to show boundaries of.";
    return "";
}

void boundsBoxOff() {
    Kin_PlotStdErrBoundsTraces = 0;
    setSelected("plotStdErrBoundTraces", 0);
}

// The fit panel while the refits run: Stop ends them, nothing else starts.
void showBoundsRunning() {
    datafitStopInPlaceOf("performModelFit2");
    zMsgQueue("type=ZUIShow toZUI=stopMultiFit");
    zMsgQueue("type=ZUIHide toZUI=performModelFit2");
    for (const char* b : {"performModelFit1", "performAnalyticFit", "acceptFit", "refineFit", "discardFit", "exportFit", "revertFit"})
        zMsgQueue("type=ZUISet key=disabled val=1 toZUI=%s", b);
    zMsgQueue("type=ZUILayout");
}

// The panel back as it was; the fit's own buttons follow the record (globalFitToModelUICreate).
void leaveBoundsRunning() {
    zMsgQueue("type=ZUIHide toZUI=stopMultiFit");
    zMsgQueue("type=ZUISet key=disabled val=0 toZUI=performAnalyticFit");
    globalFitToModelUICreate();
}

// Sets up the refits and hands them to the pool; their end comes as Kin_StdErrBoundsComplete.
void startBoundaryFits(FitData& fd) {
    gBoundarySource.reset(new RefitSource);
    refitSourcePrepare(fd, *gBoundarySource);
    FitData& base = *gBoundarySource->fit;
    int n = base.paramCount(-1, 1, 0);
    std::vector<std::string> names;
    for (int i = 0; i < n; i++) {
        ParamInfo* p = base.paramByFitIndex(i);
        if (p && p->usedByFit()) names.push_back(p->name);
    }
    gBoundaryRefits.clear(true);
    for (const std::string& name : names) {
        ParamInfo* p = base.paramByName(name.c_str());
        double best = p->bestFitVal, err = p->covarStdError;
        double lower = best - err;
        // Only parameters that may be negative keep a lower bound below 0.
        if (!allowNegativeObservableConstant(p->name)) lower = std::max(lower, 0.0);
        gBoundaryRefits.addFit(boundaryFit(base, name.c_str(), lower, n != 1), 0);
        gBoundaryRefits.addFit(boundaryFit(base, name.c_str(), best + err, n != 1), 0);
    }
    gBoundaryFor = &fd;
    gBoundaryRun = kinJobOpen(KJ_FIT);
    // A lone parameter held at its bound leaves nothing to refit.
    if (n == 1) {
        zMsgQueue("type=Kin_StdErrBoundsComplete aborted=0");
        return;
    }
    showBoundsRunning();
    if (Kin_threadPool && g_pThreadPool) {
        if (!TP_REQUEST_boundaryFits(base.fitSystem == fd.fitSystem ? &fd : &base, &gBoundaryRefits))
            zMsgQueue("type=Kin_StdErrBoundsComplete aborted=1");
        return;
    }
    // Without the pool the refits run here, blocking the window, and report as the job would.
    fitRequest = 0;
    fitBoundaryRefits(gBoundaryRefits);
}

// Grows or shrinks the minimal interface by lines of text.
void adjustMinimalUIByLines(int lines) {
    ZUI* minimal = ZUI::zuiFindByName("kinMinimalUI");
    if (!minimal) return;
    minimal->putD("layoutManual_h", minimal->getD("layoutManual_h", 0) + lines * kMinimalLineHeight);
    ZUI::layoutRequest();
}

int minimalShown() {
    ZUI* minimal = ZUI::zuiFindByName("kinMinimalUI");
    return minimal && !minimal->hidden;
}

}  // namespace

// ---------------------------------------------------------------------------
// Boundary defaults
// ---------------------------------------------------------------------------

double ocBoundaryDefault(const KineticParameterInfo& constant, int upper) {
    double v = constant.value;
    if (upper) return v > 0 ? v * 1000 : kNoBound;
    return v < 0 ? v * 1000 : 0.0;
}

double ocBoundaryGet(const KineticParameterInfo& constant, int upper) {
    std::string key = std::string(constant.name) + (upper ? "U" : "L");
    // A missing key is the one "not set": any stored number, -1 included, is the user's bound.
    if (!globalFit.properties.has(key.c_str())) globalFit.properties.putD(key.c_str(), ocBoundaryDefault(constant, upper));
    return globalFit.properties.getD(key.c_str(), 0.0);
}

// ---------------------------------------------------------------------------
// Table builders
// ---------------------------------------------------------------------------

ZUI* ocInteriorTablePanel(ZUI* parent, const char* optionName, const char* title) {
    zassert(parent && optionName);
    ZUI* panel = ZUI::factory(nullptr, "ZUIPanel");
    panel->putI("layout_padX", 8);
    panel->putI("layout_padY", 2);
    panel->putI("panelColor", 0);
    panel->putS("layout", "table");
    panel->putI("table_cols", 5);
    const double weights[] = {8, 0.5, 3.5, 0.5, 3.5};
    for (int i = 0; i < 5; i++) {
        char key[32];
        snprintf(key, sizeof key, "table_colWeight%d", i + 1);
        panel->putD(key, weights[i]);
    }
    panel->putS("pack_side", "t");
    panel->putI("pack_fillOpposite", 1);
    panel->putI("pack_fillLast", 1);
    panel->putS("layout_cellFill", "wh");
    if (title) {
        std::string option = std::string(optionName) + "Select";
        int selected = projectOptions.getI(option.c_str(), 1);
        std::string checkName = std::string(panel->name) + "Check";
        ZUI* check = ZUI::factory(checkName.c_str(), "ZUICheck");
        check->attachTo(parent);
        check->putS("text", title);
        check->putI("selected", selected);
        check->putS("style", "styleSubheader");
        check->putS("checkTextColor", "0x202060FF");
        std::string opt = escapeQuotes(option.c_str(), 1);
        std::string pan = escapeQuotes(panel->name, 1);
        check->putKeyStr("sendMsgOnSelect", "type=Kin_ConstantSubpanelToggle optionName='%s' panelName='%s' show=1",
                         opt.c_str(), pan.c_str());
        check->putKeyStr("sendMsgOnUnselect",
                         "type=Kin_ConstantSubpanelToggle optionName='%s' panelName='%s' show=0", opt.c_str(),
                         pan.c_str());
        panel->putI("hidden", !selected);
    }
    panel->attachTo(parent);
    return panel;
}

void createOcBoundariesUI(ZUI* table, int upper, KineticParameterInfo& constant) {
    zassert(table);
    std::string key = std::string(constant.name) + (upper ? "U" : "L");
    double bound = ocBoundaryGet(constant, upper);
    blanks(table, 1, "ZUI");
    makeText(table, upper ? " U" : " L", "styleSubheader");
    ZUI* v = boundField(table, bound);
    if (upper) {
        v->putD("rangeLow", constant.value);
        v->putD("rangeHigh", kNoBound);
    } else {
        // Constants that may be negative may have a negative lower bound.
        v->putD("rangeLow", allowNegativeObservableConstant(constant.name) ? -kNoBound : 0.0);
        v->putD("rangeHigh", constant.value);
    }
    v->putKeyStr("sendMsgOnEditComplete", "type=Kin_ConstantBoundaryEdit name='%s'", escapeQuotes(key.c_str(), 1));
    blanks(table, 2, "ZUI");
}

void ocTableRowCreate(KineticParameterInfo& constant, int index, ZUI* table, int withBoundaries,
                      v2::ZTLVec<ZUI*>* editFields) {
    zassert(table);
    int bounded = withBoundaries && constant.fitFlag;
    if (bounded) createOcBoundariesUI(table, 1, constant);
    makeText(table, constant.name);
    ZUI* hold = makeWidget("ZUICheckMulti", table);
    hold->putKeyStr("sendMsgOnSelect", "type=Kin_HoldOutputFactorFixedChanged fixed=1 index=%d", index);
    hold->putKeyStr("sendMsgOnUnselect", "type=Kin_HoldOutputFactorFixedChanged fixed=0 index=%d", index);
    holdFixedCheckLook(hold, !constant.fitFlag);
    ZUI* v = makeWidget("ZUIVar", table);
    fieldShowParam(v, constant);
    v->putS("style", "styleKinTwiddler");
    v->putS("type", "double");
    v->putKeyStr("sendMsgOnEditComplete", "type=Kin_ObsConstValueEdit index=%d twiddle=0", index);
    v->putKeyStr("sendMsgOnVarChanging", "type=Kin_ObsConstValueEdit index=%d twiddle=1", index);
    if (!allowNegativeObservableConstant(constant.name)) v->putD("rangeLow", 0);
    v->putI("stdNotationPowLimit", 3);
    v->putI("significantDigits", 4);
    v->putI("formatShortest", 1);
    v->putS("layout_forceW", "200");
    if (editFields) editFields->add(v);
    blanks(table, 2);
    if (bounded) createOcBoundariesUI(table, 0, constant);
}

int ocExperimentScaleOrOffsetCreate(KineticParameterInfo* params, int count, int experiment, ZUI* table, int offset) {
    zassert(table);
    char text[96];
    snprintf(text, sizeof text, "Experiment %d %s Factors", experiment + 1, offset ? "Offset" : "Scale");
    makeText(table, text, "styleSubheader");
    blanks(table, 4);
    int lines = 1, away = 0;
    // Neutral values: a scale of 1 and an offset of 0 leave the data as they are.
    double neutral = offset ? 0.0 : 1.0;
    for (int i = 0; params && i < count; i++) {
        if (factorNumber(params[i].name, offset) != experiment + 1) continue;
        ocTableRowCreate(params[i], i, table, 0, nullptr);
        lines++;
        if (fabs(params[i].value - neutral) >= kFactorTolerance) away = 1;
    }
    if (away) {
        ZUI* b = makeWidget("ZUIButton", table);
        b->putS("text", "Apply To Data");
        b->putKeyStr("sendMsg", "type=Kin_Apply%sFactor exp=%d", offset ? "Offset" : "Scale", experiment);
        blanks(table, 4);
        lines += 2;
    }
    return lines;
}

void scaleOffsetBoundaryUICreate(ZUI* table) {
    zassert(table);
    blanks(table, 5);
    struct Row {
        const char* title;
        const char* lowKey;
        double low;
        const char* highKey;
        double high;
    };
    const Row rows[] = {{"Scale Boundaries", "scaleConstantL", 0.9, "scaleConstantU", 1.1},
                        {"Offset Boundaries", "offsetConstantL", -0.1, "offsetConstantU", 0.1}};
    for (const Row& r : rows) {
        makeText(table, r.title, "styleSubheader");
        makeText(table, "L", "styleSubheader");
        for (int upper = 0; upper < 2; upper++) {
            if (upper) makeText(table, "U", "styleSubheader");
            const char* key = upper ? r.highKey : r.lowKey;
            // Shown, not written: the fit takes the same defaults until the user edits them.
            ZUI* v = boundField(table, globalFit.properties.getD(key, upper ? r.high : r.low));
            v->putD("rangeLow", -1000);
            v->putD("rangeHigh", 1000);
            v->putKeyStr("sendMsgOnEditComplete", "type=Kin_ScaleOffsetBoundaryEdit name=%s", key);
        }
    }
}

// ---------------------------------------------------------------------------
// Extra traces
// ---------------------------------------------------------------------------

void setExtraTracesFromFitSet(FitSet& set) {
    {
        PMutexLock lock(kSystem.structureMutex);
        kSystem.clearExtraTraces();
    }
    if (set.fitCount == 0) return;
    TevrolSystem scratch;
    {
        // A worker may be simulating kSystem; it holds the structure mutex while it does.
        PMutexLock lock(kSystem.structureMutex);
        scratch.copy(kSystem, 1, 1);
    }
    scratch.compile();
    for (int f = 0; f < set.fitCount; f++) {
        set.ppFitData[f]->copyBestFitValuesToKineticSystem(scratch);
        scratch.simulate(1, -1);
        PMutexLock lock(kSystem.structureMutex);
        if (scratch.experiments.count < kSystem.experiments.count) {
            trace("std. err. boundaries: the model changed while its traces were made; dropped\n");
            kSystem.clearExtraTraces();
            return;
        }
        kSystem.stealTracesToExtra(scratch);
    }
}

// ---------------------------------------------------------------------------
// Handlers
// ---------------------------------------------------------------------------

void handleKin_UpdateStdErrBoundaries(ZHashTable*) {
    FitData* fd = boundarySourceFit();
    if (!fd) {
        if (!modelFitShown()) return;
        trace("Std. err. boundaries refused: the model fit has no model to refit on\n");
        Kin_PlotStdErrBoundsTraces = 0;
        setSelected("plotStdErrBoundTraces", 0);
        zuiMessageBox("Boundaries Not Computed",
                      "The model fit keeps no copy of the model it was made on, so it cannot be refitted. Fit the "
                      "model again to show its standard-error boundaries.",
                      1);
        return;
    }
    if (stdErrBoundFits.fitCount == 0) {
        // The refits run on the fit's own systems, which a running fit or DuvAvovi job uses.
        if (changeRefusedWhileJobRuns("The standard-error boundaries are computed by refitting the model; show "
                                      "them again once it has ended.",
                                      "Boundaries Not Computed")) {
            boundsBoxOff();
            return;
        }
        std::string why = boundaryRefusal(*fd);
        if (!why.empty()) {
            trace("Std. err. boundaries refused: %s\n", why.c_str());
            boundsBoxOff();
            zuiMessageBox("Boundaries Not Computed", why.c_str(), 1);
            return;
        }
        ensureJacobianSystem(*fd);
        startBoundaryFits(*fd);
        return;
    }
    setExtraTracesFromFitSet(stdErrBoundFits);
}

void handleKin_StdErrBoundsComplete(ZHashTable* msg) {
    if (!gBoundaryRun || kinJobRun(KJ_FIT) != gBoundaryRun) {
        trace("Kin_StdErrBoundsComplete: no boundary refits are open; ignored\n");
        return;
    }
    kinJobClose(gBoundaryRun);
    gBoundaryRun = 0;
    leaveBoundsRunning();
    FitData& fd = *gBoundaryFor;
    gBoundaryFor = nullptr;
    if (msg->getI("aborted", 0)) {
        trace("Std. err. boundaries stopped before they were all refitted\n");
        gBoundaryRefits.clear(true);
        gBoundarySource.reset();
        boundsBoxOff();
    } else {
        stdErrBoundFits.clear(true);
        for (int f = 0; f < gBoundaryRefits.fitCount; f++) {
            // The fits must not keep the scratch systems, which end here.
            if (gBoundarySource->fit != &fd) gBoundaryRefits.ppFitData[f]->setupKineticSystems(&fd, nullptr, nullptr, false);
            stdErrBoundFits.addFit(gBoundaryRefits.ppFitData[f], 0);
        }
        gBoundaryRefits.clear(false);
        gBoundarySource.reset();
    }
    // The refits left their last simulation in the fit system; the best fit goes back in.
    if (fd.fitSystem) {
        fd.copyBestFitValuesToKineticSystem(*fd.fitSystem);
        fd.fitSystem->simulate(1, -1);
    }
    if (stdErrBoundFits.fitCount) setExtraTracesFromFitSet(stdErrBoundFits);
}

void handleKin_PlotStdErrBoundsFits(ZHashTable* msg) {
    int val = 0;
    if (!zMsgIntIn(msg, "val", 0, 1, &val) || val == Kin_PlotStdErrBoundsTraces) return;
    Kin_PlotStdErrBoundsTraces = val;
    if (!val) return;
    if (Kin_PlotDuvAvoviBoundsTraces) {
        Kin_PlotDuvAvoviBoundsTraces = 0;
        setSelected("plotDuvAvoviBoundTraces", 0);
    }
    zMsgQueue("type=Kin_UpdateStdErrBoundaries __countdown__=1");
}

namespace {

// The worker reads the bounds from globalFit's table when its fit starts: an edit made
// meanwhile waits for the job to end.
void storeBoundary(ZHashTable* msg) {
    const char* name = msg->getS("name", "");
    if (!*name) {
        trace("%s without a name; ignored\n", msg->getS("type", ""));
        return;
    }
    double val = msg->getD("val", 0);
    if (!std::isfinite(val)) {
        trace("%s: %s is not a number; ignored\n", msg->getS("type", ""), name);
        return;
    }
    if (kinJobIsOpen()) {
        char text[40];
        snprintf(text, sizeof text, "%.17g", val);
        zMsgQueue("type=%s name='%s' val=%s __countdown__=10", msg->getS("type", ""), escapeQuotes(name, 1), text);
        return;
    }
    globalFit.properties.putD(name, val);
}

}  // namespace

// The name must be a bound of an observable constant of the model: the record's table also
// holds the fit's status keys, which no field may overwrite.
void handleKin_ConstantBoundaryEdit(ZHashTable* msg) {
    std::string name = msg->getS("name", "");
    char side = name.empty() ? 0 : name.back();
    std::string constant = name.substr(0, name.empty() ? 0 : name.size() - 1);
    int known = 0;
    for (KPI& p : kSystem.paramInfo)
        if (p.type == KPI::PI_OBS_CONST && constant == p.name) known = 1;
    if (!known || (side != 'U' && side != 'L')) {
        trace("Kin_ConstantBoundaryEdit: %s is no constant's bound; ignored\n", name.c_str());
        return;
    }
    storeBoundary(msg);
}

void handleKin_ScaleOffsetBoundaryEdit(ZHashTable* msg) {
    const char* name = msg->getS("name", "");
    for (const char* key : {"scaleConstantL", "scaleConstantU", "offsetConstantL", "offsetConstantU"}) {
        if (!strcmp(name, key)) {
            storeBoundary(msg);
            return;
        }
    }
    trace("Kin_ScaleOffsetBoundaryEdit: %s is no factor bound; ignored\n", name);
}

void handleKin_constantBoundariesDisplay(ZHashTable* msg) {
    int val = 0;
    if (!zMsgIntIn(msg, "val", 0, 1, &val)) return;
    // A toggle made anew announces the state it was made with when first drawn; rebuilding
    // for that would make another toggle that announces again, a frame after frame loop.
    if (val == projectOptions.getI("constantBoundariesDisplay", 0)) return;
    projectOptions.putI("constantBoundariesDisplay", val);
    if (gUIPanel && gUIPanel->hidden) {
        zMsgQueue("type=Kin_ToggleUI minimal=1");
        return;
    }
    if (ZUI* p = ZUI::zuiFindByName("obsConstDynamicTablePanel")) observableConstantsTableCreate(p);
    ZUI::layoutRequest();
}

void handleKin_ShowInitConcFitStatus(ZHashTable* msg) {
    int show = 0;
    if (!zMsgIntIn(msg, "show", 0, 1, &show)) return;
    if (show != projectOptions.getI("initConcFitDisplay", 0)) projectOptions.putI("initConcFitDisplay", show);
    // The check's own show of the panel comes first in its message.
    if (show) initialConcentrationsTableShown();
}

void handleKin_fitConcentrationBoundaryPercent(ZHashTable* msg) {
    double val = msg->getD("val", 0);
    // The fit's box around each starting concentration must have a width.
    if (!std::isfinite(val) || val <= 0) {
        trace("Kin_fitConcentrationBoundaryPercent: %g is no width; ignored\n", val);
        return;
    }
    projectOptions.putD("fitConcentrationBoundaryPercent", val);
}

void handleKin_ConstantSubpanelToggle(ZHashTable* msg) {
    const char* option = msg->getS("optionName", "");
    std::string panel = msg->getS("panelName", "");
    int show = 0;
    if (!zMsgIntIn(msg, "show", 0, 1, &show)) return;
    if (*option && show != projectOptions.getI(option, 1)) {
        trace("processing subpanel toggle message...\n");
        zMsgQueue("type=Kin_SetProjectOption key='%s' val=%d", escapeQuotes(option, 1), show);
        if (minimalShown())
            zMsgQueue("type=Kin_AdjustMinimalUIForPanelToggle panel='%s' show=%d", escapeQuotes(panel.c_str(), 1),
                      show);
    }
    zMsgQueue("type=%s toZUI='%s'", show ? "ZUIShow" : "ZUIHide", escapeQuotes(panel.c_str(), 1));
}

void handleKin_AdjustMinimalUIForPanelToggle(ZHashTable* msg) {
    if (!minimalShown()) return;
    ZUI* panel = ZUI::zuiFindByName(msg->getS("panel", ""));
    if (!panel) return;
    int lines = panel->getI("lineCount", 0);
    adjustMinimalUIByLines(msg->getI("show", 0) ? lines : -lines);
}

namespace {

struct BoundaryMessage {
    const char* type;
    ZMsgHandler handler;
};

const BoundaryMessage kBoundaryMessages[] = {
    {"Kin_UpdateStdErrBoundaries", handleKin_UpdateStdErrBoundaries},
    {"Kin_PlotStdErrBoundsFits", handleKin_PlotStdErrBoundsFits},
    {"Kin_StdErrBoundsComplete", handleKin_StdErrBoundsComplete},
    {"Kin_ConstantBoundaryEdit", handleKin_ConstantBoundaryEdit},
    {"Kin_ScaleOffsetBoundaryEdit", handleKin_ScaleOffsetBoundaryEdit},
    {"Kin_constantBoundariesDisplay", handleKin_constantBoundariesDisplay},
    {"Kin_ShowInitConcFitStatus", handleKin_ShowInitConcFitStatus},
    {"Kin_fitConcentrationBoundaryPercent", handleKin_fitConcentrationBoundaryPercent},
    {"Kin_ConstantSubpanelToggle", handleKin_ConstantSubpanelToggle},
    {"Kin_AdjustMinimalUIForPanelToggle", handleKin_AdjustMinimalUIForPanelToggle},
};

struct BoundaryMessagesRegister {
    BoundaryMessagesRegister() {
        for (const BoundaryMessage& m : kBoundaryMessages) ZMsgRegister(m.type, m.handler);
    }
} boundaryMessagesRegister;

}  // namespace
