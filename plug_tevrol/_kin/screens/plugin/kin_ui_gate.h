// kin_ui_gate.h: the one answer to "may this change happen now?" for every handler that
// changes the mechanism, the experiments, data references, the repository, the fit record
// or the project as a whole. A fit or DuvAvovi job works on copies of the model, on the
// fit records and on the repository's traces from its request until its end has been
// handled here; a change meanwhile would free or rebuild what its workers read.
#pragma once

// Whether a job is open, and which, is the engine's (kin_jobs.h: kinJobIsOpen, kinJobOpenKind).
// What runs, as the user reads it ("A fit", "A DuvAvovi computation"); null when nothing does.
const char* runningJobName();
// The gate: 0 when the change may happen now. While a job runs, 1, with a trace line and a
// box naming what runs and how to stop it; what tells the user what cannot happen, as a
// sentence ("Experiments cannot be deleted until it has ended.").
int changeRefusedWhileJobRuns(const char* what, const char* title = "Computation Running");
// The same gate for a change nobody asked for in words (a selection, a rebuild of the
// panels): 1 with a trace line naming it, no box.
int changeHeldWhileJobRuns(const char* what);
