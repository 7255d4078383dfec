// cpui_project_unsaved.cpp: changes not saved yet. The project is unsaved exactly when a
// save would write other bytes than the last save or open: the question compares digests
// of those bytes, so that no control has to remember to mark the project, and a change
// that saves nothing asks nothing. Before a new project, an open, a batch fit (which
// reloads the saved project) or the end of the program the user chooses Save, Discard or
// Cancel: the action waits in the question and runs after a discard, or once the save has
// succeeded. A discard only lets the action go ahead: the project counts as changed until
// the action has really replaced it, so a file panel cancelled after the discard leaves
// the edits on screen and still unsaved. The same box
// asks before an edit drops data assignments, with that edit held in the same way.
#include <string>

#include "_kin.h"
#include "cpui_project.h"
#include "kin_loadsave.h"
#include "zmsg.h"
#include "ztrace.h"
#include "zui.h"

int gProjectChanged = 0;

namespace {

// The digest of what the last save or open left on disk, as a save would write it.
unsigned long long gSavedDigest = 0;
int gSavedDigestKnown = 0;

void markSaved() {
    gProjectChanged = 0;
    // A save writes the file's name into the model's record: what the fit was computed for is
    // taken again from the record as saved.
    datafitFitBasisRenew();
    unsigned long long d = 0;
    gSavedDigestKnown = projectDigest(d);
    gSavedDigest = d;
    if (!gSavedDigestKnown) trace("ERROR: the project's bytes could not be made; the next question asks\n");
}

ZHashTable* gWaiting = nullptr;  // the action the question holds back
int gWaitsForSave = 0;           // "Save" was chosen: the action runs when the save succeeds
std::string gOnDrop;             // queued when the held action is dropped (Cancel, no save)

void showQuestion(int show) {
    ZUI* dialog = ZUI::zuiFindByName("unsavedChangesDialog");
    if (!dialog) return;
    if (show == !dialog->getI("hidden", 0)) return;
    dialog->putI("hidden", !show);
    // On top of the dialogs already open: the question takes every click.
    if (show) ZUI::orderAbove(dialog, nullptr);
    dialog->modal(show);
    ZUI::layoutRequest();
    dialog->dirty(0, 0, 0, 0);
}

void dropWaiting() {
    delete gWaiting;
    gWaiting = nullptr;
    gWaitsForSave = 0;
    if (!gOnDrop.empty()) zMsgQueue("%s", gOnDrop.c_str());
    gOnDrop.clear();
}

void runWaiting() {
    ZHashTable* action = gWaiting;
    gWaiting = nullptr;
    gWaitsForSave = 0;
    gOnDrop.clear();
    if (action) zMsgQueue(action);
}

void setQuestion(const char* title, const char* text) {
    if (ZUI* t = ZUI::zuiFindByName("unsavedChangesTitle")) t->putS("text", title);
    if (ZUI* t = ZUI::zuiFindByName("unsavedChangesText")) t->putS("text", text);
}

const char* questionFor(const std::string& type) {
    if (type == "QuitApp") return "The project has changes that are not saved. Save them before the program ends?";
    if (type == "Kin_Open") return "The project has changes that are not saved. Save them before another project opens?";
    if (type == "Kin_BatchFit")
        return "The project has changes that are not saved. Save them before the batch fit reloads the saved project?";
    return "The project has changes that are not saved. Save them before a new project starts?";
}

void handleKin_UnsavedChangesAnswer(ZHashTable* msg) {
    showQuestion(0);
    if (!gWaiting) return;
    std::string answer = msg->getS("answer", "");
    if (answer == "discard") {
        // The held action goes ahead without asking again; only the end of the program,
        // which asks through the frame, drops the project here.
        gWaiting->putS("askUnsaved", nullptr);
        if (gWaiting->isS("type", "QuitApp")) markSaved();
        runWaiting();
    } else if (answer == "save") {
        gWaitsForSave = 1;
        zMsgQueue("type=Kin_Save");
    } else {
        dropWaiting();
    }
}

void handleKin_ProjectUnchanged(ZHashTable*) { markSaved(); }
void handleKin_SaveAbandoned(ZHashTable*) { projectSaveAbandoned(); }

ZMsgRegister registerAnswer("Kin_UnsavedChangesAnswer", handleKin_UnsavedChangesAnswer);
ZMsgRegister registerUnchanged("Kin_ProjectUnchanged", handleKin_ProjectUnchanged);
ZMsgRegister registerSaveAbandoned("Kin_SaveAbandoned", handleKin_SaveAbandoned);

}  // namespace

int askBeforeLeavingProject(ZHashTable* msg) {
    // Only the user's own commands ask: start-up, a batch or a self-test run open projects
    // on their own and have nobody to answer.
    if (!msg->getI("askUnsaved", 0) || !projectUnsaved()) return 0;
    std::string type = msg->getS("type", "");
    // One question at a time; a second action while it is shown is the same wish again.
    // An action held without its question (the question closed some other way, a save
    // chosen that never ended) would take every later command with it unseen: this one
    // asks again in its place.
    if (gWaiting) {
        if (unsavedQuestionShown()) return 1;
        trace("%s: an earlier action waited without its question; it is dropped\n", type.c_str());
        dropWaiting();
    }
    setQuestion("Unsaved Changes", questionFor(type));
    showQuestion(1);
    // Nobody could answer a question that is not shown: the action goes on.
    if (!unsavedQuestionShown()) {
        trace("%s: the project has unsaved changes, and no question can be shown; going on\n", type.c_str());
        return 0;
    }
    gWaiting = new ZHashTable(*msg);
    trace("%s: the project has unsaved changes; asking first\n", type.c_str());
    return 1;
}

int askBeforeDroppingData(ZHashTable* action, const char* title, const char* text, const char* onCancel) {
    if (gWaiting) {
        // The box is taken: this edit waits for no answer and is not made.
        if (unsavedQuestionShown()) {
            trace("%s: another question is open; the edit is not made\n", action->getS("type", ""));
            if (onCancel && *onCancel) zMsgQueue("%s", onCancel);
            return 1;
        }
        dropWaiting();
    }
    setQuestion(title, text);
    showQuestion(1);
    if (!unsavedQuestionShown()) {
        trace("%s: %s No question can be shown; going on\n", action->getS("type", ""), text);
        return 0;
    }
    gWaiting = new ZHashTable(*action);
    gOnDrop = onCancel ? onCancel : "";
    trace("%s: asking before data assignments are dropped\n", action->getS("type", ""));
    return 1;
}

int unsavedQuestionShown() {
    ZUI* dialog = ZUI::zuiFindByName("unsavedChangesDialog");
    return dialog && !dialog->getI("hidden", 0);
}

int waitsForSave() { return gWaitsForSave; }

int projectUnsaved() {
    unsigned long long d = 0;
    if (!gSavedDigestKnown || !projectDigest(d)) return 1;
    return d != gSavedDigest ? 1 : 0;
}

void projectSaved() {
    markSaved();
    if (gWaitsForSave) runWaiting();
}

void projectSaveAbandoned() {
    if (gWaitsForSave) dropWaiting();
}

int kinQuitRequest() {
    ZHashTable quit;
    quit.putS("type", "QuitApp");
    quit.putI("askUnsaved", 1);
    return !askBeforeLeavingProject(&quit);
}
