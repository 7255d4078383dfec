// kin_hooks.h: what the engine tells the screens and asks of the frame, through
// function pointers the screens set (_kin_hooks.cpp) so that the engine links without
// them. Unset, every call below does nothing (or answers "none"): a fit, a test or a
// benchmark without a window runs the same computations and shows nothing.
//
// Sections:
//   Hooks     - the table the screens fill
//   Calls     - what the engine calls, each safe with the hook unset
#pragma once

#include "ztl.h"

class ZHashTable;
class TevrolExperiment;

// ---------------------------------------------------------------------------
// Hooks
// ---------------------------------------------------------------------------

struct KinHooks {
    // The frame: its options table (configuration files, command line, user options),
    // the program's version text and the name of the plug-in folder's option.
    ZHashTable* userOptions;
    const char* programVersion;
    const char* (*pluginPathVariable)();
    const char* (*pluginPath)(const char* name);
    // A modal box of the screens (callable from any thread).
    void (*messageBox)(const char* title, const char* text);
    // The fit panel: the fit's refit round, the parameter snapshots it reverts to and the
    // group parameters it keeps.
    int (*refitCount)();
    ZTLPVec<ZHashTable>* revertStack;
    void (*revertStackPush)(int fitSpectra, unsigned fitUTC);
    void (*groupParametersSave)();
    // The experiment plots: a loaded fit sets its overlays (kin_exp_overlays.h).
    void (*plotOverlaysSet)(TevrolExperiment* experiment);
    // DuvAvovi: the views' height fields.
    void (*duvavoviViewsReset)();
    void (*duvavoviViewsRebuild)();
};
extern KinHooks kinHooks;

// ---------------------------------------------------------------------------
// Calls
// ---------------------------------------------------------------------------

// The frame's options table; without a frame, one of the engine's own.
ZHashTable& kinUserOptions();
// The frame's version text; "" without a frame.
const char* kinProgramVersion();
// The option naming the plug-in's folder; "" without a frame.
const char* kinPluginPathVariable();
// name within the plug-in's folder; name itself without a frame.
const char* kinPluginPath(const char* name);
// Without screens the box is traced.
void kinMessageBox(const char* title, const char* text);
int kinRefitCount();
// The fit panel's parameter snapshots; without screens, an empty list of the engine's own.
ZTLPVec<ZHashTable>& kinRevertStack();
void kinRevertStackPush(int fitSpectra, unsigned fitUTC);
void kinGroupParametersSave();
void kinPlotOverlaysSet(TevrolExperiment* experiment);
void kinDuvAvoviViewsReset();
void kinDuvAvoviViewsRebuild();
