// _kin.h: the kinetics plug-in's entry points and the globals its screens own; the
// project's globals, which the engine owns, are in kin_project.h. The "Kin_" settings
// have their own header, kin_tuning.h.
//
// Sections:
//   Entry points      - start-up, shutdown, the per-frame update
//   Plain globals     - texts, frame flags, pictures, panels
#pragma once

#include <set>

#include "kin_project.h"
#include "zhashtable.h"

// ---------------------------------------------------------------------------
// Entry points
// ---------------------------------------------------------------------------

namespace kin {
// The worker pool, the project reset, pictures, fonts, the screen "_kin.zui", the model
// panels and the first project (the option "-f", else the last one opened).
void startup();
// Stops and deletes the worker pool (queued jobs dropped, running ones cancelled and
// joined), removes the plug-in's panels and saves the user options.
void shutdown();
// Per frame: requests the simulation of experiments that need one, harvests the
// simulated ones (residuals and the plot messages), shows the total and idles.
void update();
// Experiments whose simulation is still to come or running; experiments that can never
// be simulated (see _kin_update.cpp) do not count.
int simulationsPending();
// Every message the plug-in view receives: the keyboard shortcuts.
void handleMsg(ZHashTable* msg);
// Last seen grey levels of the plot colours; plotColorInit: still to be read.
extern int plotColorInit;
extern int lastPlotBackground, lastPlotLegend, lastPlotAxis, lastPlotMajor, lastPlotMinor;
// The plug-in's export table, registered as plug-in "kin".
extern ZHashTable* propertyTable;
}  // namespace kin

// ---------------------------------------------------------------------------
// Plain globals (main thread)
// ---------------------------------------------------------------------------

extern const char* saveErrorMsg;       // shown when a file cannot be opened for writing
extern int gTwiddling;                 // the last value change was a drag, not an edit
extern int gIdling;                    // the last frame idled
extern int gAnimating;                 // an animation runs: no idling
extern int gFirstSimulation;           // a loaded project has not finished its first simulation
extern double totalSSE;                // sum of the experiments' series SSE ("totalSSEValue")
extern unsigned chevronTex, ratioGroupTex, fixedConstantTex;  // the plug-in's pictures
extern std::set<int> Kin_suspendedExps;  // "Kin_ModelDirty" requests held while suspended
// A model fit has just become the last one, its note clear: what the model holds now is what
// it was computed for (_kin_update.cpp).
void datafitFitBasisRenew();
class ZUI;
extern ZUI* gPluginPanel;              // the frame's plug-in view
extern ZUI* gUIPanel;                  // the plug-in's control panel "kinZUI"
