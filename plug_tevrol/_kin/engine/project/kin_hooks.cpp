// kin_hooks.cpp: the engine's side of its hooks: each call falls back when unset.
#include "kin_hooks.h"

#include "zhashtable.h"
#include "ztrace.h"

// Routes each engine call through one global table whose pointers start null and are tested anew
// at every call. Getters fall back to a local substitute, notifications do nothing, and a message
// box becomes a trace line.
KinHooks kinHooks = {};

ZHashTable& kinUserOptions() {
    // Built on the first call and kept for the whole run. Entries written here before userOptions
    // is set stay here; they do not move to the frame's table.
    static ZHashTable own(64);
    return kinHooks.userOptions ? *kinHooks.userOptions : own;
}

const char* kinProgramVersion() { return kinHooks.programVersion ? kinHooks.programVersion : ""; }

const char* kinPluginPathVariable() { return kinHooks.pluginPathVariable ? kinHooks.pluginPathVariable() : ""; }

const char* kinPluginPath(const char* name) { return kinHooks.pluginPath ? kinHooks.pluginPath(name) : name; }

void kinMessageBox(const char* title, const char* text) {
    // The title and text are passed on as they came, on the caller's own thread.
    if (kinHooks.messageBox)
        kinHooks.messageBox(title, text);
    else
        trace("%s: %s\n", title, text);
}



int kinRefitCount() { return kinHooks.refitCount ? kinHooks.refitCount() : 0; }

ZTLPVec<ZHashTable>& kinRevertStack() {
    static ZTLPVec<ZHashTable> own;
    return kinHooks.revertStack ? *kinHooks.revertStack : own;
}

void kinRevertStackPush(int fitSpectra, unsigned fitUTC) {
    if (kinHooks.revertStackPush) kinHooks.revertStackPush(fitSpectra, fitUTC);
}

void kinGroupParametersSave() {
    if (kinHooks.groupParametersSave) kinHooks.groupParametersSave();
}

void kinPlotOverlaysSet(TevrolExperiment* experiment) {
    if (kinHooks.plotOverlaysSet) kinHooks.plotOverlaysSet(experiment);
}

void kinDuvAvoviViewsReset() {
    if (kinHooks.duvavoviViewsReset) kinHooks.duvavoviViewsReset();
}

void kinDuvAvoviViewsRebuild() {
    if (kinHooks.duvavoviViewsRebuild) kinHooks.duvavoviViewsRebuild();
}
