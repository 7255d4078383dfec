// kin_ui_gate.cpp: the busy gate of the handlers that change the model, the data, the
// fit record or the project (see kin_ui_gate.h).
#include "kin_ui_gate.h"

#include <string>

#include "kin_jobs.h"
#include "ztrace.h"
#include "zui.h"

const char* runningJobName() {
    switch (kinJobOpenKind()) {
    case KJ_DUVAVOVI: return "A DuvAvovi computation";
    case KJ_FIT: return "A fit";
    default: return nullptr;
    }
}

int changeRefusedWhileJobRuns(const char* what, const char* title) {
    const char* job = runningJobName();
    if (!job) return 0;
    trace("Change refused: %s is running (%s)\n", job, what);
    const char* stop = kinJobOpenKind() == KJ_DUVAVOVI ? "\"STOP Computation\" in the DuvAvovi panel stops it."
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
