// cpui_project.cpp: the project commands. A new project, opening a project file, saving
// it (asking where, and before replacing a file or storing a DuvAvovi search that has not
// ended) and saving it under a new name. The model panels are torn down and built again
// around the loader; a running fit or DuvAvovi search keeps the model it works on.
#include <sys/stat.h>

#include <string>

#include "_kin.h"
#include "cpui.h"
#include "cpui_datafit.h"
#include "cpui_project.h"
#include "cpui_sections.h"
#include "cpui_status.h"
#include "kin_jobs.h"
#include "kin_loadsave.h"
#include "kin_options.h"
#include "kin_ui_gate.h"
#include "main.h"
#include "zmsg.h"
#include "ztrace.h"
#include "zui.h"
#include "zuifilepicker.h"

namespace {

// The path the "Overwrite File?" question waits on.
std::string gOverwritePath;

bool pathExists(const std::string& path) {
    struct stat st;
    return !path.empty() && stat(path.c_str(), &st) == 0;
}

bool isRegularFile(const std::string& path) {
    struct stat st;
    return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Built as a table, not a formatted text: a path of any length and with any quotes
// reaches the widget as it is.
void showFilename(const std::string& path) {
    ZHashTable* m = new ZHashTable(8);
    m->putS("type", "ZUISet");
    m->putS("key", "text");
    m->putS("val", path.c_str());
    m->putS("toZUI", "modelFilename");
    zMsgQueue(m);
    zMsgQueue("type=ZUILayout");
}

// The selection a project file names is a hint only: an index it does not have selects
// nothing, as later handlers index the experiments with it.
int selectionFromProject() {
    int selected = projectOptions.getI("experimentSelected", -1);
    return selected >= 0 && selected < kSystem.experiments.count ? selected : -1;
}

// The notes, fields and section states that speak of the project just left, each back to
// what the layout file gives them.
void clearProjectNotes() {
    const char* const notes[][2] = {{"BatchReactionEditStatus", ""}, {"batchEditDialogStatus", ""},
                                    {"fitStatus", " "},             {"duvavoviStatus", " "},
                                    {"duvavoviStatus2", " "},       {"duvavoviResults", " "}};
    for (const auto& n : notes)
        if (ZUI* z = ZUI::zuiFindByName(n[0])) z->putS("text", n[1]);
    // The scatter plot's parameters named the old project's fits; through the field's own
    // message, so that its line table follows.
    for (const char* field : {"scatterParam1", "scatterParam2", "scatterParam3"})
        zMsgQueue("type=ZUITextEditor_SetText text='' toZUI=%s", field);
    // The repository back out of its analytic fit, its function back to the layout's first.
    zMsgQueue("type=Kin_ShowRawDataFitting set=0");
    zMsgQueue("type=ZUISet key=selected val=0 toZUIGroup=rd_fitRadioButtons");
    zMsgQueue("type=ZUISet key=selected val=1 toZUI=rd_ft1");
    ZUI::layoutRequest();
}

void handleKin_NewProject(ZHashTable* msg) {
    if (changeRefusedWhileJobRuns("Stop it before starting a new project.")) return;
    if (askBeforeLeavingProject(msg)) return;
    // Only a project that really goes takes the view down: a refused or cancelled request
    // leaves the view, and the button that closes it, as they were.
    bDisplayDuvavovi = 0;
    projectOptions.clear();
    setDefaultProjectOptions(1, 0);
    // A new project has the switches and settings of a file that names none, as an open
    // of such a file gives it; the widgets show them when the panels are built below.
    applyProjectOptions(projectOptions);
    clearModelUI();
    modelClear(1);
    // What the status line and the notes said was of the project just left.
    statusLineClear();
    clearProjectNotes();
    modelViewInfoDefaults("");
    createModelUI();
    zMsgQueue("type=ZUISet toZUI=modelFilename key=text val='<none>'");
    zMsgQueue("type=ZUISet toZUI=reactionDisplay key=text val='<none>'");
    zMsgQueue("type=ZUISet key=disabled val=1 toZUI=reactionUpdateButton");
    zMsgQueue("type=Kin_UpdateThermodynamicCyclesForSystem; type=Kin_UpdateEQPathsForSystem");
    zMsgQueue("type=Kin_ModelDirty exp=-1");
    // After the first simulation's mark: an empty project has nothing to save.
    zMsgQueue("type=Kin_ProjectUnchanged");
    if (!msg->getI("no_edit", 0)) zMsgQueue("type=Kin_EditReaction");
}

// Set once an open has taken the panels down, so that a refused file brings them back.
int gOpenClearedPanels = 0;

// Runs after the loader has kept the open project: a refused file then gets back its
// fits and their state with the rest.
void clearPanelsForOpen() {
    bDisplayDuvavovi = 0;
    clearModelUI();
    experimentSelected = -1;
    gOpenClearedPanels = 1;
}

// A file the loader refuses leaves the open project as it was (the loader puts it back);
// the user learns which file was refused.
void openFailed(const std::string& path, int selectedBefore) {
    std::string text = "The file you have selected does not appear to be in a supported format.\n\n" + path;
    // Which value the reader refused, when it said.
    std::string why = kineticRecordRefusal();
    if (!why.empty()) text += "\n\n" + why;
    text += "\n\nThe open project is unchanged.";
    zuiMessageBox("File Error", text.c_str(), 1);
    if (selectedBefore < kSystem.experiments.count) experimentSelected = selectedBefore;
    if (gOpenClearedPanels) createModelUI();
}

void handleKin_Open(ZHashTable* msg) {
    // The view closes when the panels come down for the file (clearPanelsForOpen), not
    // for a request that is refused, cancelled or names no file.
    if (changeRefusedWhileJobRuns("Stop it before opening another project.")) return;
    if (askBeforeLeavingProject(msg)) return;
    if (!msg->has("filespec")) {
        // Without a folder to start from, the panel shows project files of the working folder.
        const char* start = options.getS("Kin_modelPath", "*.mec");
        zuiChooseFile("Open File", start, 1, "type=Kin_Open", nullptr, 0, nullptr);
        return;
    }
    std::string path = msg->getS("filespec", "");
    if (!isRegularFile(path)) {
        trace("Kin_Open: %s is not a file; nothing opened\n", path.c_str());
        return;
    }
    int selectedBefore = experimentSelected;
    gOpenClearedPanels = 0;
    // The loader queues the first simulation ("Kin_ModelDirty modelLoad=1").
    if (!modelLoad(path.c_str(), clearPanelsForOpen)) {
        openFailed(path, selectedBefore);
        return;
    }
    kSystem.viewInfo.putS("filename", path.c_str());
    experimentSelected = selectionFromProject();
    createModelUI();
    // Stored (and the options saved) only once the panels stand: a project whose panels
    // ended the program must not be opened again at the next start. The first
    // simulation's guard holds it back again until that simulation has ended.
    options.putS("Kin_lastMecLoaded", path.c_str());
    updateDefaultPaths(path.c_str(), "Kin_modelPath", "mec", 1);
    statusLineClear();
    // After what the rebuild queues: the project is as its file holds it.
    zMsgQueue("type=Kin_ProjectUnchanged");
}

// Saving during a DuvAvovi search stores its partial results; the user says so first.
void askSaveDuringDuvAvovi(ZHashTable* msg) {
    std::string ok = "type=Kin_Save ignoreDuvAvoviActive=1";
    // A replacement the user has not confirmed yet is still asked about after this question.
    if (msg->getI("fromSaveAs", 0) && !msg->getI("overwriteExisting", 0)) ok += " fromSaveAs=1";
    if (msg->has("filespec")) ok += std::string(" filespec='") + escapeQuotes(msg->getS("filespec", ""), 1) + "'";
    zuiMessageBox("Save Incomplete DuvAvovi Computations?",
                  "DuvAvovi computation is active.  Press OK to save anyway, which will include partial DuvAvovi "
                  "data.  Files saved with incomplete DuvAvovi data may be resumed when later loaded.",
                  1, ok.c_str(), "type=Kin_SaveAbandoned");
}

// The save panel's answer names its file; the overwrite question's OK names none and
// means the path it asked about.
std::string savePath(ZHashTable* msg) {
    if (msg->getI("overwriteExisting", 0)) return msg->getI("osx", 0) ? msg->getS("filespec", "") : gOverwritePath;
    if (msg->has("filespec")) return msg->getS("filespec", "");
    return currentFilename();
}

void handleKin_Save(ZHashTable* msg) {
    if (kinJobDuvAvoviWorking() && !msg->getI("ignoreDuvAvoviActive", 0)) {
        askSaveDuringDuvAvovi(msg);
        return;
    }
    std::string path = savePath(msg);
    if (path.empty()) {
        zMsgQueue("type=Kin_SaveAs");
        return;
    }
    if (msg->getI("fromSaveAs", 0) && !msg->getI("overwriteExisting", 0) && pathExists(path)) {
        gOverwritePath = path;
        zuiMessageBox("Overwrite File?", "A file with that name already exists.  Press OK to overwrite the existing file.",
                      0, "type=Kin_Save overwriteExisting=1 ignoreDuvAvoviActive=1 ignoreDuvAvoviDirty=1",
                      "type=Kin_SaveAs");
        return;
    }
    WrittenFilesReport written("Saved", path);
    // The file holds its own name, as the next save will write it: a first save writes what
    // a second does.
    std::string before = currentFilename();
    int hadName = kSystem.viewInfo.has("filename");
    kSystem.viewInfo.putS("filename", path.c_str());
    // The saver tells the user why a save failed; the project then keeps its file name, so
    // a later save does not take the unwritten path for the project's file.
    if (!modelSave(path.c_str())) {
        kSystem.viewInfo.putS("filename", hadName ? before.c_str() : nullptr);
        trace("Kin_Save: %s not saved; the project keeps its file name\n", path.c_str());
        projectSaveAbandoned();
        return;
    }
    options.putS("Kin_lastMecLoaded", path.c_str());
    updateDefaultPaths(path.c_str(), "Kin_modelPath", "mec", 1);
    showFilename(path);
    datafitProjectSaved();
    projectSaved();
}


void handleKin_SaveAs(ZHashTable*) {
    // A cancelled panel drops an action that waited on this save.
    zuiChooseFile("Save File", projectFolderPathWith("mec").c_str(), 0, "type=Kin_Save fromSaveAs=1",
                  "type=Kin_SaveAbandoned", 0, nullptr);
}

ZMsgRegister registerNewProject("Kin_NewProject", handleKin_NewProject);
ZMsgRegister registerOpen("Kin_Open", handleKin_Open);
ZMsgRegister registerSave("Kin_Save", handleKin_Save);
ZMsgRegister registerSaveAs("Kin_SaveAs", handleKin_SaveAs);

}  // namespace

std::string currentFilename() {
    kSystem.viewInfo.lock();
    const char* v = kSystem.viewInfo.getS("filename", nullptr, nullptr, nullptr, 1);
    std::string name = v ? v : "";
    kSystem.viewInfo.unlock();
    return name;
}

std::string projectFolderPathWith(const char* extension) {
    std::string pattern = options.getS("Kin_modelPath", "");
    std::string folder = pattern.substr(0, pattern.find_last_of('/') + 1);
    std::string name = currentFilename();
    name = name.substr(name.find_last_of('/') + 1);
    size_t dot = name.find_last_of('.');
    if (dot != std::string::npos) name.erase(dot);
    return folder + name + "." + extension;
}
