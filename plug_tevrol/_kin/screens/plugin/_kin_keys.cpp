// _kin_keys.cpp: the plug-in's keyboard shortcuts; the plug-in view hands every message
// it receives to kin::handleMsg.
#include <sys/stat.h>

#include <cstring>
#include <string>

#include "_kin.h"
#include "cpui_sections.h"
#include "zmsg.h"
#include "zui.h"

namespace {

// Flags of the two view shortcuts; they live for the process and are not saved.
int showObservableSSE = 1;
int showSimSteps = 0;

// Writes !flag into every experiment's view key, then flips the flag.
void flipExperimentFlag(int& flag, const char* key) {
    for (int i = 0; i < kSystem.experiments.count; i++) kSystem.experiments.vec[i]->viewInfo.putI(key, !flag);
    flag = !flag;
    zMsgQueue("type=Kin_ExpViewRebuild");
}

void flipResidualPlots() {
    for (int i = 0; i < kSystem.experiments.count; i++) {
        KineticExperiment* e = kSystem.experiments.vec[i];
        if (!e->measuredHasAnyData()) continue;
        e->viewInfo.putI("plotResiduals", !e->viewInfo.getI("plotResiduals", 0));
    }
    zMsgQueue("type=Kin_ExpViewRebuild; type=Kin_UpdateChi2Computation");
}

bool fileExists(const char* path) {
    struct stat st;
    return path && path[0] && stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

// Opens the current project's file again; 0 when it has none on disk.
int reopen() {
    const char* name = kSystem.viewInfo.getS("filename", "", gBuf, resetGBufLen());
    std::string path = name ? name : "";
    if (!fileExists(path.c_str())) return 0;
    zMsgQueue("type=Kin_Open askUnsaved=1 filespec='%s'", escapeQuotes(path.c_str(), 1));
    ZUI* panel = ZUI::zuiFindByName("kinZUI");
    if (panel && panel->getI("hidden", 0)) zMsgQueue("type=Kin_ToggleUI minimal=1");
    return 1;
}

}  // namespace

// The plug-in view hands kin::handleMsg what reaches it; only key presses concern it, so
// no other message need walk the tree for the view.
static ZUIListen listenPluginView("ZUIPluginView", "KeyDown");

void kin::handleMsg(ZHashTable* msg) {
    if (!zMsgIs(msg, "KeyDown")) return;
    std::string key = msg->getS("which", "");
    if (key == "ctrl_r" || key == "cmd_r") {
        // The reopen shortcut leaves the key to others when there is nothing to reopen.
        if (reopen()) zMsgMarkUsed(msg);
        return;
    }
    if (key == "ctrl_B") {
        zMsgQueue("type=Kin_ToggleBoldFonts");
    } else if (key == "ctrl_F") {
        zMsgQueue("type=Kin_ToggleFontColor");
    } else if (key == "ctrl_K") {
        zMsgQueue("type=Kin_AddSimulationDataForExperiment");
    } else if (key == "ctrl_a") {
        zMsgQueue("type=Kin_ModelDirty exp=-1 recompute=1");
    } else if (key == "ctrl_b") {
        flipExperimentFlag(showObservableSSE, "displayObservableSSE");
    } else if (key == "ctrl_d") {
        if (kSystem.experiments.count) {
            zMsgQueue("type=Kin_ToggleUI");
            if (bDisplayDuvavovi) zMsgQueue("type=Kin_duvavoviViewMode cmd=DisplayLayout __countdown__=1");
        }
    } else if (key == "ctrl_e") {
        flipResidualPlots();
    } else if (key == "ctrl_s" || key == "cmd_s") {
        zMsgQueue("type=Kin_Save");
    } else if (key == "ctrl_t") {
        flipExperimentFlag(showSimSteps, "plotSimSteps");
    } else {
        return;
    }
    zMsgMarkUsed(msg);
}
