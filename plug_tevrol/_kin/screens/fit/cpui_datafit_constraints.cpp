// cpui_datafit_constraints.cpp: the thermodynamic cycles and reaction paths that a global fit
// may hold the rate constants to, kept in step with the model and shown with their current
// products; and the chi-square labels of the experiments after a weighting change.
#include "kin_ui_names.h"
#include <cstdio>
#include <string>

#include "_kin.h"
#include "cpui_datafit.h"
#include "cpui_field_source.h"
#include "cpui_sections.h"
#include "kin_tuning.h"
#include "zmsg.h"
#include "tbutil_plotcolors.h"
#include "ui_colors.h"
#include "zcontrast.h"
#include "ztrace.h"
#include "zui.h"

namespace {

// The text lives in one buffer per thread, so the next call on that thread overwrites it: use one
// product's text before asking for another. 0.98765 comes out as "0.988".
const char* productText(double product) {
    static thread_local char text[64];
    snprintf(text, sizeof text, "%4.3lf", product);
    return text;
}

// pathsText can be shorter than paths or hold a null entry. Both give an empty string, so rows and
// keys can be built without a check; i itself must not be negative.
const char* pathText(PathConstraints& set, int i) {
    return i < set.pathsText.count && set.pathsText.vec[i] ? set.pathsText.vec[i] : "";
}

// Option 3 is Kin_fitLevmarLinear. Clearing it in the option handler also clears the log option
// when the cycle option is off, so this can change more than one check box.
void disablePaths() {
    zMsgQueue("type=Kin_FitLevmarOption which=3 val=0; type=ZUISet key=disabled val=1 toZUI=levmarLinear");
    zMsgQueue("type=ZUIHide toZUIGroup=levmarPaths");
}

}  // namespace

void handleKin_UpdateThermodynamicCyclesForSystem(ZHashTable* msg) {
    // The cycles are rebuilt from the model before anything reads their count; the product handler
    // queued below works on this same kSystemCycles.
    kSystemCycles.init(kSystem, 1);
    if (kSystemCycles.paths.count == 0) {
        zMsgQueue("type=Kin_FitLevmarOption which=2 val=0; type=ZUISet key=disabled val=1 toZUI=levmarCycle");
        zMsgQueue("type=ZUIHide toZUIGroup=levmarCycles");
        return;
    }
    zMsgQueue("type=ZUISet key=disabled val=0 toZUI=levmarCycle");
    // Only a model edit switches the cycle fit on; another refresh leaves the user's choice alone.
    // Switching on option 2 also sets options 1 and 0, the log and box it depends on.
    if (msg->getI("modelEdit", 0)) zMsgQueue("type=Kin_FitLevmarOption which=2 val=1");
    zMsgQueue("type=Kin_UpdateThermodynamicEqProduct");
    zMsgQueue("type=ZUIShow toZUIGroup=levmarCycles");
}

void handleKin_UpdateThermodynamicEqProduct(ZHashTable*) {
    // A null system means that no cycles have been set up yet, so there is nothing to compute.
    if (!kSystemCycles.system) return;
    // The products are computed before the panel is looked up, so eqProducts is brought up to date
    // even when the panel does not exist.
    kSystemCycles.computePathsEqProduct(nullptr, 0);
    ZUI* panel = ZUI::zuiFindByName("thermoCyclesPanel");
    if (!panel) return;
    // The rows are built afresh on each update; without this the old ones would stay above the
    // new.
    panel->killChildren();
    for (int i = 0; i < kSystemCycles.paths.count; i++) {
        ZUI* line = kinMakeText(panel, pathText(kSystemCycles, i));
        line->putI("wordWrap", 1);
        // The cycle's colour on the graph, lighter where it would not read on the section.
        line->putI("textColor", (int)zContrastLegible((unsigned)getPlotColorI(i, 255, 0), KIN_SECTION_BACKGROUND, ZCONTRAST_MIN));
        kinMakeText(panel, productText(kSystemCycles.eqProducts.vec[i]));
    }
    ZUI::layoutRequest();
}

void handleKin_UpdateEQPathsForSystem(ZHashTable* msg) {
    // Without "text" the stored paths stay: every mechanism edit asks for a reload so. A new
    // text switches the paths fit on, unless it is the stored one read back ("modelEdit=0").
    if (msg->has("text")) {
        const char* text = msg->getS("text", "");
        // An empty text is stored as null, so clearing the paths leaves no empty text behind.
        kSystem.viewInfo.putS("pathConstraintsReactionText", *text ? text : nullptr);
    }
    int parsed = kSystemPaths.init(kSystem, 1);
    if (!parsed) {
        trace("Path constraints: the path text names a reaction the model lacks; paths dropped\n");
        // The rejected text is dropped before the second init, so that the set is not left with
        // the outcome of the failed parse and a later reload does not meet the same text again.
        kSystem.viewInfo.putS("pathConstraintsReactionText", nullptr);
        kSystemPaths.init(kSystem, 0);
        disablePaths();
        return;
    }
    // A text can be accepted and still give no path, as an empty one does; the option is then
    // switched off just as after a rejected text.
    if (kSystemPaths.paths.count == 0) {
        disablePaths();
        return;
    }
    zMsgQueue("type=ZUISet key=disabled val=0 toZUI=levmarLinear");
    if (msg->has("text") && msg->getI("modelEdit", 1)) zMsgQueue("type=Kin_FitLevmarOption which=3 val=1");
    zMsgQueue("type=Kin_UpdatePathsEqProduct");
    zMsgQueue("type=ZUIShow toZUIGroup=levmarPaths");
}

void handleKin_UpdatePathsEqProduct(ZHashTable*) {
    if (!kSystemPaths.system) return;
    // As with the cycles, the products are refreshed whether or not the panel exists. Each row
    // here also gets an editable target beside its current product.
    kSystemPaths.computePathsEqProduct(nullptr, 1);
    ZUI* panel = ZUI::zuiFindByName("pathConstraintsPanel");
    if (!panel) return;
    panel->killChildren();
    char msg[96];
    for (int i = 0; i < kSystemPaths.paths.count; i++) {
        kinMakeText(panel, pathText(kSystemPaths, i))->putI("wordWrap", 1);
        ZUI* target = kinMakeWidget("ZUIVar", panel);
        target->putS("style", "styleKinTwiddler");
        fieldShowPathTarget(target, i);
        target->putS("type", "double");
        target->putI("stdNotationPowLimit", 3);
        target->putI("significantDigits", 3);
        target->putI("formatShortest", 1);
        // The row's index travels in the edit message, so it is right only for the path list the
        // rows were built from; the edit handler checks it against the present count.
        snprintf(msg, sizeof msg, "type=Kin_EqProductConstraintEdit index=%d", i);
        target->putS("sendMsgOnEditComplete", msg);
        target->putS("layout_forceW", "90");
        kinMakeText(panel, productText(kSystemPaths.eqProducts.vec[i]));
    }
    ZUI::layoutRequest();
}

void handleKin_EqProductConstraintEdit(ZHashTable* msg) {
    int index = msg->getI("index", 0);
    if (index < 0 || index >= kSystemPaths.paths.count) {
        trace("Kin_EqProductConstraintEdit: path %d does not exist; ignored\n", index);
        return;
    }
    // The target is stored under the path's text, not its index, so it stays with its path when
    // paths are added, removed or reordered.
    std::string key = std::string("EQPATH:") + pathText(kSystemPaths, index);
    kSystem.viewInfo.putD(key.c_str(), msg->getD("val", 0));
}

void handleKin_PathConstraintReactionsUpdate(ZHashTable*) {
    ZUI* edit = ZUI::zuiFindByName("reactionText");
    std::string text = edit ? edit->getS("text", "") : "";
    // The text is quoted and escaped to remain one value of the message. No modelEdit is sent, so
    // the receiver takes its default of 1 and switches the paths fit on if the text gives paths.
    zMsgQueue("type=Kin_UpdateEQPathsForSystem text='%s'", escapeQuotes(text.c_str(), 1));
    if (ZUI* dlg = ZUI::zuiFindByName("editReactionDlg")) {
        dlg->modal(0);
        dlg->putI("hidden", 1);
    }
}

void handleKin_ClearPathConstraintReactions(ZHashTable*) { zMsgQueue("type=Kin_UpdateEQPathsForSystem text=''"); }

void handleKin_UpdateChi2Computation(ZHashTable*) {
    // A forced mode applies globalFit's type throughout. Otherwise 7 is passed, and the type used
    // for each observable is read back from normalizeTypePerObservable after the computation.
    normalizeType mode = globalFit.forceNormalizeType ? globalFit.normalizeType : (normalizeType)7;
    v2::ZTLVec<KineticExperiment*> masters;
    kSystem.getMasterExperiments(masters, 0);
    for (int m = 0; m < (int)masters.count; m++) {
        KineticExperiment* master = masters[(size_t)m];
        v2::ZTLVec<KineticExperiment*> series;
        master->getSeries(series, 0);
        // Collects the types of the whole series for the master's label, while "used" below starts
        // empty for each member and feeds that member's own label.
        v2::ZTLVec<normalizeType> all;
        for (int k = 0; k < (int)series.count; k++) {
            KineticExperiment* e = series[(size_t)k];
            if (!e) continue;
            v2::ZTLVec<normalizeType> used;
            // Takes the member's trace lock itself.
            e->computeSSEPerObservable(mode, nullptr);
            for (int i = 0; i < (int)e->normalizeTypePerObservable.count; i++) {
                used.add(e->normalizeTypePerObservable[(size_t)i]);
                all.add(e->normalizeTypePerObservable[(size_t)i]);
            }
            int n = 0;
            e->viewInfo.putS("chi2Normalized", getNormalizeTypeString(used, &n));
        }
        int n = 0;
        // Written after the member loop, so if the master is itself a member of its series, the
        // series-wide label replaces its own. The legend is updated only once this label is in
        // place.
        master->viewInfo.putS("chi2Normalized", getNormalizeTypeString(all, &n));
        int index = master->getExperimentIndex();
        updateExperimentLegend(index, 1);
        zMsgQueue("type=Kin_ResidualPlotUpdate expIndex=%d", index);
    }
}
