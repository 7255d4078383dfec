// cpui.cpp: the model panels, their sync with the model and the options, the control
// panel's scroll and the value style toggles.
#include "cpui.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "_kin.h"
#include "cpui_datafit.h"
#include "cpui_experiment.h"
#include "cpui_sections.h"
#include "dlg_misc.h"
#include "kin_duvavovi2.h"
#include "kin_loadsave.h"
#include "kin_options.h"
#include "kin_tuning.h"
#include "main.h"
#include "ui_zuilist_cycles.h"
#include "zglfw3tools.h"
#include "zmsg.h"
#include "zui.h"

namespace {

// A text of the model's attribute table, read whole under its lock.
std::string modelText(const char* key) {
    // The text is copied into a string before the unlock, so v is not read once another thread may
    // change the table. A missing key and an empty text both come back as an empty string, and the
    // callers test only for that.
    kSystem.viewInfo.lock();
    const char* v = kSystem.viewInfo.getS(key, nullptr, nullptr, nullptr, 1);
    std::string text = v ? v : "";
    int present = v != nullptr;
    kSystem.viewInfo.unlock();
    return present ? text : std::string();
}

int modelFlag(const char* key, int dflt) { return kSystem.viewInfo.getI(key, dflt); }

// The change is made when the queued message is handled, not on return, while setSelected writes
// to the widget at once. Any nonzero value is sent as 1.
void queueSelected(const char* widget, int on) {
    zMsgQueue("type=ZUISet key=selected val=%d toZUI=%s", on ? 1 : 0, widget);
}

void queueDisabled(const char* widget, int on) {
    zMsgQueue("type=ZUISet key=disabled val=%d toZUI=%s", on ? 1 : 0, widget);
}

void setSelected(const char* widget, int on) {
    if (ZUI* z = ZUI::zuiFindByName(widget)) z->putI("selected", on ? 1 : 0);
}

// The widget is given the variable's address, not its value, so the variable must outlive the
// widget's use of it; the callers here pass globals.
void setValPtr(const char* widget, void* variable) {
    if (ZUI* z = ZUI::zuiFindByName(widget)) z->putP("valPtr", variable);
}

// Texts of any length (a mechanism of many kilobytes) go straight into the widget: no
// message text has to hold them.
void setText(const char* widget, const std::string& text) {
    ZUI* z = ZUI::zuiFindByName(widget);
    if (!z) return;
    z->putS("text", text.c_str());
    z->dirty(0, 0, 0, 0);
    ZUI::layoutRequest();
}

void syncModelWidgets() {
    int visual = modelFlag("visualizeModel", 1);
    queueSelected("modelVisual", visual);
    // The whole group of widgets follows the flag that sets the toggle, so the toggle and what it
    // governs cannot disagree after a sync.
    zMsgQueue("type=%s toZUIGroup=visualizeModelGroup", visual ? "ZUIShow" : "ZUIHide");
    queueSelected("modelFitIcons", modelFlag("modelFitIcons", 0));
    queueSelected("modelReactionNumbers", modelFlag("modelReactionNumbers", 0));
    queueSelected("modelRepeatReactionUI", modelFlag("modelRepeatReactionUI", 0));
    // A model with no count stored reads as 0 linked reactions, which leaves the toggle disabled.
    queueDisabled("modelRepeatReactionUI", modelFlag("preprocessedLinkedReactionCount", 0) == 0);
    std::string filename = modelText("filename");
    setText("modelFilename", filename.empty() ? "<none>" : filename);
    std::string reactions = modelText("preprocessReactionsInputText");
    if (reactions.empty()) reactions = modelText("reactionText");
    setText("reactionDisplay", reactions.empty() ? "<none>" : reactions);
    queueDisabled("resetLayout", !modelValid);
    queueDisabled("clearModel", !modelValid);
}

void syncSectionToggles() {
    // Each row pairs a toggle widget with the project option that holds its state, so a new
    // section needs a row here for its toggle to follow the project. An option not yet stored
    // counts as 1, so the toggle starts selected.
    static const char* const toggles[][2] = {{"toggleProjectEditor", "uiSection_Project"},
                                             {"toggleModelEditor", "uiSection_Model"},
                                             {"toggleDataFitEditor", "uiSection_DataFit"},
                                             {"toggleDuvAvoviEditor", "uiSection_DuvAvovi"},
                                             {"toggleExperimentEditor", "uiSection_Experiment"},
                                             {"toggleDataRepository", "uiSection_DataRepository"}};
    for (const auto& t : toggles) setSelected(t[0], projectOptions.getI(t[1], 1));
}

void syncDuvAvoviWidgets() {
    setValPtr("duvavoviSSEThreshold", &Kin_duvavoviSSETolerance);
    setValPtr("duvavoviGridRes", &Kin_duvavoviGridSteps);
    if (ZUI* grid = ZUI::zuiFindByName("duvavoviGridRes")) {
        grid->putS("label", "Grid");
        grid->putD("rangeLow", kDuvAvoviGridStepsMin);
        grid->putD("rangeHigh", kDuvAvoviGridStepsMax);
    }
    setValPtr("duvavoviMaxParamMult", &Kin_duvavoviSearchMultMax);
    setValPtr("duvavoviMinParamMult", &Kin_duvavoviSearchMultMin);
    setSelected("useParamBounds", gDuvAvoviData.settings.getI("enabled", 0));
    setSelected("nonRateParams", projectOptions.getI("includeNonRateParamsInDuvavovi", 0));
    setSelected("findCyclesInReactions", options.getI("findCyclesInReactions", 1));
    for (const char* k : {"duvavoviSolid", "duvavoviGrayscale", "duvavoviCompact"}) setSelected(k, options.getI(k, 0));
    // The option holds the reciprocal of what the field shows: the default 1.2 gives 1 / 1.2,
    // about 0.833. A stored 0 has no reciprocal and leaves the variable at its earlier value.
    double boundary = projectOptions.getD("duvavoviColorBoundary", 1.2);
    if (boundary != 0) Kin_duvavoviColorBoundary = 1.0 / boundary;
    setValPtr("paramBoundsThreshold", &Kin_duvavoviColorBoundary);
}

void syncPlotWidgets() {
    setSelected("plotDuvAvoviBoundTraces", Kin_PlotDuvAvoviBoundsTraces);
    setSelected("plotStdErrBoundTraces", Kin_PlotStdErrBoundsTraces);
    setSelected("plotBestModelFit", Kin_PlotBestModelFit);
    setSelected("plotSingleExp", projectOptions.getI("ExperimentEditorPlotSingle", 0));
    setSelected("plotSingleData", projectOptions.getI("DataRepoPlotSingle", 0));
    setSelected("continuousSim", projectOptions.getI("continuousSim", 0));
    setSelected("displayOptimize", options.getI("displayOptimize", 0));
    setSelected("rateBoundariesDisplay", projectOptions.getI("rateBoundariesDisplay", 0));
    setSelected("rateDependencyDisplay", projectOptions.getI("rateDependencyDisplay", 0));
    // These three default to 1 when the project has no entry, unlike the plot toggles read from
    // the options above, which default to 0.
    for (const char* k : {"repoShowData2d", "repoShowSpectra3d", "repoShowSpectraFits"})
        queueSelected(k, projectOptions.getI(k, 1));
}

}  // namespace

// Dialogs that show the model or its fits go before what they show is freed.
void hideDialogs() {
    zMsgQueue("type=ZUIHide toZUI=kinFreeEnergyDialog");
    zMsgQueue("type=ZUIHide toZUI=kinPlotDialog; type=ZUIHide toZUI=ampkinPlotDialog");
    cyclesDialogClose();
}

// Counterpart of createModelUI: a rebuild calls this first and then that, as
// handleKin_ToggleFontColor does, so that the old panels are gone before new ones are made.
void clearModelUI() {
    resetDatafit(1);
    viewExperimentsRemove();
    viewModelRemove();
    viewDataRemove();
    duvavoviListRemove();
    minimalInterfaceTablesRemove();
    analyticGuessesReset();
    hideDialogs();
}

void createModelUI() {
    // The flag is cleared at once and the message follows through the queue, so the builders
    // called below already see the DuvAvovi view as off.
    if (bDisplayDuvavovi) {
        bDisplayDuvavovi = 0;
        zMsgQueue("type=Kin_viewDuvAvovi display=0");
    }
    duvavoviListCreate(0);
    viewDataCreate(0);
    viewExperimentsCreate();
    viewModelFSCreate();
    syncUIToModelState();
    minimalInterfaceTablesRebuild();
    plotsLayout();
    if (kSystem.experiments.count) {
        // -1 means that no experiment is selected; the first one is then taken, while an earlier
        // selection is kept across the rebuild. The selection and the boundary table are queued in
        // this order and handled after the panels exist.
        if (experimentSelected == -1) experimentSelected = 0;
        zMsgQueue("type=Kin_ExperimentSelect expNum=%d", experimentSelected);
        zMsgQueue("type=Kin_UpdateDuvAvoviBoundaryTable");
        // The results of the last fit are put back for this one fit type only, and only when the
        // model has experiments.
        if (lastModelFit.fitFuncType == 18) updateModelFitResults(lastModelFit);
    }
}

void syncUIToModelState() {
    syncModelWidgets();
    syncSectionToggles();
    syncDuvAvoviWidgets();
    syncPlotWidgets();
    globalFitToModelUICreate();
}

// ---------------------------------------------------------------------------
// Control panel scroll and value styles
// ---------------------------------------------------------------------------

int zuiControlPanelTop(const char* name, int* out) {
    ZUI* z = ZUI::zuiFindByName(name ? name : "");
    if (!z) return 0;
    int fbw = 0, fbh = 0;
    zglfwGetFrameBufferSize(fbw, fbh);
    float wx = 0, wy = 0;
    z->getWindowXY(wx, wy);
    // Window y grows upward, so wy + h is the widget's top and d is how far that top lies below
    // its target. With a frame buffer 1000 high, wy 300, h 200 and a container 100 high, d is 1000
    // - 500 - 50 - 100 = 350.
    float d = (float)fbh - (wy + z->h) - 50;
    if (zglfwGetScalingFactor() > 1.5f) d -= 15;
    if (ZUI* container = ZUI::zuiFindByName("projectContainerPanel")) d -= container->h;
    if (out) {
        *out = (int)d;
        // With out given, the result is the distance cut to a whole number, so 0 also comes back
        // for a widget already in place. When the widget is not found, out is left untouched.
        return *out;
    }
    if (ZUI* scroll = ZUI::zuiFindByName("kinZUIScrollable")) {
        // A section near the panel's end cannot come to the top: the panel stops at its end.
        float home = floorf(scroll->getF("scrollYHome", 0));
        // The end is never below home, so the clamp keeps a valid range even when maxScrollY is
        // missing or small. With home 0, maxScrollY 300, scrollY 120 and d 350, the sum 470 is cut
        // to 300.
        float end = std::max(home, floorf(scroll->getF("maxScrollY", 0)));
        scroll->putF("scrollY", std::min(std::max(floorf(scroll->getF("scrollY", 0) + d), home), end));
        scroll->dirty(0, 0, 0, 0);
    }
    return 1;
}

namespace {

void handleKin_ZuiControlPanelTop(ZHashTable* msg) { zuiControlPanelTop(msg->getS("zui", "")); }

void handleKin_ToggleBoldFonts(ZHashTable*) {
    ZUI* style = ZUI::zuiFindByName("styleKinTwiddler");
    if (!style) return;
    // Any font other than "verbold" switches to "verbold", so the first toggle from an unexpected
    // font makes the text bold. The style is shared, hence the change message, and the new font
    // can alter text sizes, hence the layout.
    style->putS("font", style->isS("font", "verbold") ? "controls" : "verbold");
    zMsgQueue("type=ZUIStyleChanged which=styleKinTwiddler");
    zMsgQueue("type=ZUILayout");
}

void handleKin_ToggleFontColor(ZHashTable*) {
    ZUI* style = ZUI::zuiFindByName("styleKinTwiddler");
    if (!style) return;
    const char* colour = style->isS("varTextColor", "yellowText") ? "darkGreenText" : "yellowText";
    style->putS("varTextColor", colour);
    // The edit mode gets the same colour, so a value does not change colour while it is being
    // edited.
    style->putS("varTextColorEditMode", colour);
    zMsgQueue("type=ZUIStyleChanged which=styleKinTwiddler");
    // The font toggle makes do with a new layout, but here the model panels are removed and built
    // again, with all that createModelUI resets, such as the DuvAvovi view being turned off.
    clearModelUI();
    createModelUI();
}

// These objects register their handlers as they are constructed during static initialization,
// which ties each message type to its function without a call from elsewhere.
ZMsgRegister registerControlPanelTop("Kin_ZuiControlPanelTop", handleKin_ZuiControlPanelTop);
ZMsgRegister registerToggleBoldFonts("Kin_ToggleBoldFonts", handleKin_ToggleBoldFonts);
ZMsgRegister registerToggleFontColor("Kin_ToggleFontColor", handleKin_ToggleFontColor);

}  // namespace
