// kin_ui_gate.cpp: the busy gate of the handlers that change the model, the data, the
// fit record or the project (see kin_ui_gate.h).
#include "kin_ui_gate.h"

#include <string>

#include "_kin.h"
#include "cpui_datafit.h"
#include "cpui_duvavovi.h"
#include "kin_thread2.h"
#include "ztrace.h"
#include "zui.h"

namespace {

int duvAvoviOpen() { return gComputingDuvAvovi || gDuvAvoviRunOpen; }

// A job stopped by the user is no longer live but may still work until its next poll,
// and its completion message may still be queued: both count.
int fitOpen() { return gDatafitRunning || globalFit.busy || repoFit.busy || tpFitJobLive() || tpFitJobWorking(); }

}  // namespace

int datafitJobRunning() { return duvAvoviOpen() || fitOpen(); }

const char* runningJobName() {
    if (duvAvoviOpen()) return "A DuvAvovi computation";
    return fitOpen() ? "A fit" : nullptr;
}

int changeRefusedWhileJobRuns(const char* what, const char* title) {
    const char* job = runningJobName();
    if (!job) return 0;
    trace("Change refused: %s is running (%s)\n", job, what);
    const char* stop = duvAvoviOpen() ? "\"STOP Computation\" in the DuvAvovi panel stops it."
                                      : "\"Stop Fit\" in the fit panel stops it.";
    std::string text = std::string(job) + " is running on this project.  " + what + "  " + stop;
    zuiMessageBox(title, text.c_str());
    return 1;
}

int changeHeldWhileJobRuns(const char* what) {
    const char* job = runningJobName();
    if (!job) return 0;
    trace("%s held: %s is running\n", what, job);
    return 1;
}
