// cpui_model_display.cpp: the mechanism panel's switches (show the mechanism view, fit
// icons and reaction numbers on it, every copy of a repeated reaction block in the rates
// table, simulate while dragging, redraw only changed regions) and the command that
// clears the model. Each switch stores its setting only when it changes, so a check box
// that announces the state it was given causes no rebuild.
#include <string>

#include "_kin.h"
#include "cpui.h"
#include "cpui_sections.h"
#include "kin_loadsave.h"
#include "kin_options.h"
#include "kin_ui_gate.h"
#include "main.h"
#include "ui_plots.h"
#include "zmsg.h"
#include "ztrace.h"
#include "zui.h"

namespace {

// The file name stays with the project across a clear; read whole under the table's lock.
std::string projectFilename() {
    kSystem.viewInfo.lock();
    const char* v = kSystem.viewInfo.getS("filename", nullptr, nullptr, nullptr, 1);
    std::string name = v ? v : "";
    kSystem.viewInfo.unlock();
    return name;
}

void handleKin_ClearModel(ZHashTable* msg) {
    // A fit works on the model's copies and a DuvAvovi search writes into the store a clear
    // empties (and the clear would cancel a repository fit).
    if (changeRefusedWhileJobRuns("Stop it before clearing the model.")) return;
    if (!msg->getI("forceClear", 0)) {
        zuiMessageBox("Clear Model and Experiments?",
                      "The mechanism and all experiments will be cleared.  Any unsaved changes will be lost.  Press OK "
                      "to continue...",
                      1, "type=Kin_ClearModel forceClear=1", "");
        return;
    }
    bDisplayDuvavovi = 0;
    std::string filename = projectFilename();
    clearModelUI();
    modelClear(0);
    modelViewInfoDefaults(filename.c_str());
    createModelUI();
    zMsgQueue("type=ZUISet toZUI=reactionDisplay key=text val='<none>'");
    zMsgQueue("type=Kin_UpdateThermodynamicCyclesForSystem; type=Kin_UpdateEQPathsForSystem");
    zMsgQueue("type=Kin_ModelDirty exp=-1");
}

// Stores an int of the model's view table when it differs; 1 when it did.
int storeModelSwitch(const char* key, int val, int absent) {
    if (kSystem.viewInfo.getI(key, absent) == val) return 0;
    kSystem.viewInfo.putI(key, val);
    return 1;
}

// A model without the key shows its view (the panel's sync does so): an uncheck must
// then hide it.
void handleKin_VisualizeModel(ZHashTable* msg) {
    int val = 0;
    if (!zMsgIntIn(msg, "val", 0, 1, &val) || !storeModelSwitch("visualizeModel", val, 1)) return;
    zMsgQueue("type=%s toZUIGroup=visualizeModelGroup", val ? "ZUIShow" : "ZUIHide");
    plotsLayout();
}

// The mechanism graph reads these at every drawing.
void redrawModelView() {
    if (ZUI* view = ZUI::zuiFindByName("Kin_ModelViewFS")) view->dirty(0, 0, 0, 0);
}

void handleKin_ModelFitIcons(ZHashTable* msg) {
    int val = 0;
    if (zMsgIntIn(msg, "val", 0, 1, &val) && storeModelSwitch("modelFitIcons", val, 0)) redrawModelView();
}

void handleKin_ModelReactionNumbers(ZHashTable* msg) {
    int val = 0;
    if (zMsgIntIn(msg, "val", 0, 1, &val) && storeModelSwitch("modelReactionNumbers", val, 0)) redrawModelView();
}

void handleKin_RepeatReactionUI(ZHashTable* msg) {
    int val = 0;
    if (!zMsgIntIn(msg, "val", 0, 1, &val) || !storeModelSwitch("modelRepeatReactionUI", val, 0)) return;
    resetDatafit(1);
    clearModelUI();
    createModelUI();
    if (gUIPanel && gUIPanel->hidden) zMsgQueue("type=Kin_ToggleUI minimal=1");
}

void handleKin_RealtimeSimulation(ZHashTable* msg) {
    int val = 0;
    if (!zMsgIntIn(msg, "val", 0, 1, &val)) return;
    if (projectOptions.getI("continuousSim", -1) != val) projectOptions.putI("continuousSim", val);
}

void handleKin_DisplayOptimize(ZHashTable* msg) {
    int val = 0;
    if (!zMsgIntIn(msg, "val", 0, 1, &val)) return;
    if (options.getI("displayOptimize", -1) != val) {
        options.putI("displayOptimize", val);
        if (val) {
            displayOptimizeVerified = 0;
            zuiMessageBox("Display Optimization",
                          "You have turned on display optimization.  If everything still looks good and you wish to "
                          "keep this setting, press 'Keep'.  Otherwise select 'Revert' and the optimization will be "
                          "disabled.",
                          1, "type=Kin_DisplayOptimizeVerified", "type=ZUISet key=selected val=0 toZUI=displayOptimize",
                          "Keep", "Revert");
        }
    }
    copyPixels = -1;
}

void handleKin_DisplayOptimizeVerified(ZHashTable*) { displayOptimizeVerified = 1; }

ZMsgRegister registerClearModel("Kin_ClearModel", handleKin_ClearModel);
ZMsgRegister registerVisualizeModel("Kin_VisualizeModel", handleKin_VisualizeModel);
ZMsgRegister registerModelFitIcons("Kin_ModelFitIcons", handleKin_ModelFitIcons);
ZMsgRegister registerModelReactionNumbers("Kin_ModelReactionNumbers", handleKin_ModelReactionNumbers);
ZMsgRegister registerRepeatReactionUI("Kin_RepeatReactionUI", handleKin_RepeatReactionUI);
ZMsgRegister registerRealtimeSimulation("Kin_RealtimeSimulation", handleKin_RealtimeSimulation);
ZMsgRegister registerDisplayOptimize("Kin_DisplayOptimize", handleKin_DisplayOptimize);
ZMsgRegister registerDisplayOptimizeVerified("Kin_DisplayOptimizeVerified", handleKin_DisplayOptimizeVerified);

}  // namespace
