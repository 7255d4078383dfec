// _kin_hooks.cpp: the screens and the frame answer the engine's hooks (kin_hooks.h).
// They are set while the program starts, before any project exists, so that wherever
// the screens are linked the engine reaches them as if it called them itself.
#include "kin_hooks.h"

#include "cpui_datafit.h"
#include "cpui_model.h"
#include "kin_ui_gate.h"
#include "main.h"
#include "zui.h"
#include "zui_duvavovi_heightfield.h"

namespace {

void messageBox(const char* title, const char* text) { zuiMessageBox(title, text); }


const char* pluginPathOption() { return pluginPathVariable(); }

const char* pluginFile(const char* name) { return pluginPath(name); }

int refitCount() { return gRefitCount; }

void duvavoviViewsReset() { resetHeightFields(); }

void duvavoviViewsRebuild() { copyDuvAvoviDataToHeightFields(); }

struct ScreenHooks {
    ScreenHooks() {
        kinHooks.userOptions = &options;
        kinHooks.programVersion = programVersion;
        kinHooks.pluginPathVariable = pluginPathOption;
        kinHooks.pluginPath = pluginFile;
        kinHooks.messageBox = messageBox;
        kinHooks.refitCount = refitCount;
        kinHooks.revertStack = &revertToParamsStack;
        kinHooks.revertStackPush = revertToParamsStackPush;
        kinHooks.groupParametersSave = saveGroupParameters;
        kinHooks.plotOverlaysSet = setTransformedPlotOverlays;
        kinHooks.duvavoviViewsReset = duvavoviViewsReset;
        kinHooks.duvavoviViewsRebuild = duvavoviViewsRebuild;
    }
} screenHooks;

}  // namespace
