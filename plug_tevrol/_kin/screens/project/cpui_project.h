// cpui_project.h: what the project commands (cpui_project.cpp) offer other screens.
#pragma once

#include <string>

#include "zhashtable.h"

// The current project's file, read whole under the model table's lock; "" for a new one.
std::string currentFilename();
// The path a save or open panel proposes: the default project folder (from "Kin_modelPath",
// "<folder>/*.mec") and the project's file name with extension in place of its own.
std::string projectFolderPathWith(const char* extension);

// ---------------------------------------------------------------------------
// Unsaved changes (cpui_project_unsaved.cpp)
// ---------------------------------------------------------------------------

// A hint for display only: 1 after an edit or import since the last save or open. The
// question follows projectUnsaved(), which every change a save writes reaches.
extern int gProjectChanged;
// 1 when a save would write other bytes than the last save or open (or those could not
// be made); compares digests, so it costs a save into memory.
int projectUnsaved();
// 0 when msg's action may go ahead (nothing unsaved, or msg lacks "askUnsaved=1", which
// the user's buttons and keys send); else 1, with the question
// "unsavedChangesDialog" shown and msg kept to be queued again after Save or Discard.
int askBeforeLeavingProject(ZHashTable* msg);
// The same box titled title, asking text before action (a copy is held) drops data: Discard
// queues the action, Save queues it once the project is saved, Cancel or a save that does
// not happen queues onCancel instead. 1 when the action waits (or, with another question
// open, is not made); 0 when no box can be shown and the caller goes on.
int askBeforeDroppingData(ZHashTable* action, const char* title, const char* text, const char* onCancel);
// The question is on screen.
int unsavedQuestionShown();
// "Save" was answered and the save has not ended yet.
int waitsForSave();
// A save succeeded: the project is unchanged and an action waiting on the save runs.
void projectSaved();
// A save was cancelled or failed: an action waiting on it is dropped.
void projectSaveAbandoned();
// The frame asks before it ends: 1 when it may end now, else 0 with the question shown.
int kinQuitRequest();
