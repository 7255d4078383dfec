// cpui_datafit_batch.cpp: batch fitting. The same global fit repeated over numbered trials
// of data files ("0001.01.*": trial 1, experiment 1) in one folder: for each trial the saved
// project is reloaded, the trial's files are imported and assigned to the masters in order,
// every experiment is fitted, and one line of statistics and values is appended to
// "<project>.batchout.txt" in the data folder. Assisted, the user accepts or discards each
// fit in "batchFitDialog" and a copy of the project goes to "user_accepted" or
// "user_discarded"; unassisted, the lines are written without asking.
//
// The run is a chain of messages on the main thread, each step delayed by dispatch passes
// ("__countdown__") so that the work the step before queued is done first. Paths are kept
// whole in strings and reach the file system directly, never through a shell; in message
// texts they stand quoted and escaped.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "_kin.h"
#include "cpui.h"
#include "cpui_datafit.h"
#include "cpui_project.h"
#include "kin_jobs.h"
#include "kin_loadsave.h"
#include "main.h"
#include "zmsg.h"
#include "zregexp.h"
#include "ztrace.h"
#include "zui.h"
#include "zuifilepicker.h"

std::string batchDataPath;
std::string batchDataOutput;
std::string batchFitCurrentDataFile;
int batchFitUnassisted = 0;
int batchFitTrialNumber = 0;
std::string batchFitNextMsg;
BatchFitRunRecord batchFitRun;

namespace {

const char* const kNamePattern = "^(\\d{4})\\.(\\d{2})\\.(.+)";
const int kLastTrial = 9999;
const char* const kSubfolders[] = {"user_accepted", "user_discarded"};

bool isRegularFile(const std::string& path) {
    struct stat st;
    return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string baseName(const std::string& path) {
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The folder of path with its trailing "/" ("" for a bare name: the working folder).
std::string folderOf(const std::string& path) {
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string joinPath(const std::string& folder, const std::string& name) {
    if (folder.empty()) return name;
    return folder.back() == '/' ? folder + name : folder + "/" + name;
}

std::string withoutExtension(const std::string& name) {
    size_t dot = name.find_last_of('.');
    return dot == std::string::npos ? name : name.substr(0, dot);
}

// Regular files of folder, sorted by name: "the first entry" is then the same on every
// file system.
std::vector<std::string> filesOf(const std::string& folder) {
    std::vector<std::string> names;
    DIR* d = opendir(folder.empty() ? "." : folder.c_str());
    if (!d) return names;
    while (dirent* e = readdir(d)) {
        std::string name = e->d_name;
        if (isRegularFile(joinPath(folder, name))) names.push_back(name);
    }
    closedir(d);
    std::sort(names.begin(), names.end());
    return names;
}

bool endsWith(const std::string& s, const char* tail) {
    size_t n = strlen(tail);
    return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

// The old model copies of a data folder, both subfolders.
std::vector<std::string> mecFilesOf(const std::string& dataFolder) {
    std::vector<std::string> paths;
    for (const char* sub : kSubfolders) {
        std::string folder = joinPath(dataFolder, sub);
        for (const std::string& name : filesOf(folder))
            if (endsWith(name, ".mec")) paths.push_back(joinPath(folder, name));
    }
    return paths;
}

int masterCount() {
    int n = 0;
    for (int i = 0; i < kSystem.experiments.count; i++) n += kSystem.experiments.vec[i]->isMaster() ? 1 : 0;
    return n;
}

// The index in kSystem of master number (from 1); -1 when there are fewer masters.
int masterIndex(int number) {
    int n = 0;
    for (int i = 0; i < kSystem.experiments.count; i++) {
        if (!kSystem.experiments.vec[i]->isMaster()) continue;
        if (++n == number) return i;
    }
    return -1;
}

void stopBatch(const char* title, const std::string& text) {
    batchFitNextMsg.clear();
    batchFitRun.active = 0;
    trace("batch fit: %s: %s\n", title, text.c_str());
    zuiMessageBox(title, text.c_str(), 1);
}

// What the end box says of the output file: where the results were written when every
// line was, else how many were lost and why, so the user knows whether the file is whole.
std::string resultsSentence() {
    std::string text;
    if (batchFitRun.trialsNotSetUp) {
        char count[64];
        snprintf(count, sizeof count, "%d trial%s", batchFitRun.trialsNotSetUp, batchFitRun.trialsNotSetUp == 1 ? "" : "s");
        text = std::string(count) + " could not be set up (" + batchFitRun.notSetUp +
               "): the data file could not be assigned, so the line says N/A.  ";
    }
    if (!batchFitRun.linesFailed) return text + "Results have been written to '" + batchDataOutput + "'.";
    char counts[96];
    snprintf(counts, sizeof counts, "%d of %d result lines could not be written", batchFitRun.linesFailed,
             batchFitRun.linesFailed + batchFitRun.linesWritten);
    return text + counts + " to '" + batchDataOutput + "' (" + batchFitRun.lastError + ").";
}

void queueNextTrialHeld() {
    zMsgQueue("type=Kin_BatchFitDialog hide=1");
    std::string next;
    next.swap(batchFitNextMsg);
    zMsgQueue("%s", next.c_str());
}

std::string nextTrialMessage() {
    std::string m = "type=Kin_BatchProcess phase=begin dataPath='";
    m += escapeQuotes(batchDataPath.c_str(), 1);
    m += "' trial=" + std::to_string(batchFitTrialNumber + 1) + " __countdown__=10";
    return m;
}

// ---------------------------------------------------------------------------
// Phases
// ---------------------------------------------------------------------------

void phaseBegin(ZHashTable* msg) {
    trace("batch trial %d\n", batchFitTrialNumber);
    std::string project = currentFilename();
    // Every trial starts from the saved project: without one the run cannot go on, and the
    // user is told rather than left with a run that silently never started.
    if (project.empty() || !isRegularFile(project)) {
        stopBatch("Batch Fit Stopped",
                  project.empty() ? "Batch fitting reloads the saved project before each trial.  Save the project, "
                                    "then start the batch again."
                                  : "The project file '" + project + "' no longer exists.  Batch fitting reloads it "
                                    "before each trial.");
        return;
    }
    if (kinJobIsOpen()) {
        stopBatch("Batch Fit Stopped", "A fit or DuvAvovi computation is running.  The batch cannot reload the project.");
        return;
    }
    clearModelUI();
    experimentSelected = -1;
    if (!modelLoad(project.c_str())) {
        createModelUI();
        stopBatch("Batch Fit Stopped", "The project file '" + project + "' could not be reloaded.");
        return;
    }
    kSystem.viewInfo.putS("filename", project.c_str());
    int selected = projectOptions.getI("experimentSelected", -1);
    experimentSelected = selected >= 0 && selected < kSystem.experiments.count ? selected : -1;
    createModelUI();
    // After what the rebuild queues: the project is its file again until the trial's import.
    zMsgQueue("type=Kin_ProjectUnchanged");
    batchDataPath = msg->getS("dataPath", "");
    batchDataOutput = joinPath(batchDataPath, withoutExtension(baseName(project)) + ".batchout.txt");
    zMsgQueue("type=Kin_BatchProcess phase=importData dataPath='%s' trial=%d exp=1",
              escapeQuotes(batchDataPath.c_str(), 1), batchFitTrialNumber);
}

void phaseImportData(ZHashTable* msg) {
    std::string folder = msg->getS("dataPath", "");
    int exp = msg->getI("exp", 0);
    std::string file = batchFitDataFile(folder, batchFitTrialNumber, exp);
    if (file.empty()) {
        if (exp > 1) {
            char text[160];
            snprintf(text, sizeof text, "Trial %d has no data file for experiment %d (\"%04d.%02d.*\").  ",
                     batchFitTrialNumber, exp, batchFitTrialNumber, exp);
            stopBatch("Batch Fit Stopped", text + resultsSentence());
            return;
        }
        char count[96];
        snprintf(count, sizeof count, "The fitting of %d trials has completed.  ", batchFitRun.trialsDone);
        batchFitRun.active = 0;
        zuiMessageBox("Batch Fit Complete", (count + resultsSentence()).c_str(), 1);
        return;
    }
    int index = masterIndex(exp);
    if (index < 0) {
        stopBatch("Batch Fit Stopped", "The project has no master experiment to assign the trial's data file '" +
                                           file + "' to.");
        return;
    }
    batchFitCurrentDataFile = file;
    // Whatever this import adds to the repository gets an id from here on: the master's data
    // must come from it, not from the data the project was saved with.
    int firstNewId;
    {
        PMutexLock lock(projectData.mutex);
        firstNewId = projectData.nextId;
    }
    zMsgQueue("type=Kin_BeginImportData2 filespec='%s' noImportUI=1 importDataType=0", escapeQuotes(file.c_str(), 1));
    zMsgQueue("type=Kin_FinishImportData2 __countdown__=3");
    zMsgQueue("type=Kin_AssignData assignSelected=1 experimentIndex=%d observableIndex=0 __countdown__=6", index);
    zMsgQueue("type=Kin_BatchProcess phase=assigned dataPath='%s' trial=%d exp=%d firstNewId=%d __countdown__=9",
              escapeQuotes(folder.c_str(), 1), batchFitTrialNumber, exp, firstNewId);
}

// 1 when a data reference of the experiment at index (or of its series) names a repository
// trace with an id of at least firstNewId.
int experimentTakesNewData(int index, int firstNewId) {
    if (index < 0 || index >= kSystem.experiments.count) return 0;
    v2::ZTLVec<KineticExperiment*> series;
    kSystem.experiments.vec[index]->getSeries(series, 0);
    for (int k = 0; k < (int)series.count; k++) {
        KineticExperiment* e = series[(size_t)k];
        for (int s = 0; e && s < e->mixstepCount; s++)
            for (int r = 0; r < e->mixsteps[s].dataRefs.count; r++) {
                KineticExperiment::Mixstep::MixstepDataRef* ref = e->mixsteps[s].dataRefs.vec[r];
                if (ref && ref->dataId >= firstNewId) return 1;
            }
    }
    return 0;
}

// A trial whose file gave the master no data would be fitted on the project's own data and
// pass for the trial's result: it is written as a failed line and the run goes on.
void failTrialSetUp(const std::string& file) {
    trace("batch fit: trial %d not set up: the data file '%s' could not be assigned\n", batchFitTrialNumber,
          file.c_str());
    char number[16];
    snprintf(number, sizeof number, "%04d", batchFitTrialNumber);
    batchFitRun.trialsNotSetUp++;
    batchFitRun.notSetUp += (batchFitRun.notSetUp.empty() ? "" : ", ") + std::string(number);
    writeBatchFitLineItem(-1);
    zMsgQueue("%s", nextTrialMessage().c_str());
}

void phaseAssigned(ZHashTable* msg) {
    std::string folder = msg->getS("dataPath", "");
    int exp = msg->getI("exp", 0);
    if (!experimentTakesNewData(masterIndex(exp), msg->getI("firstNewId", 0))) {
        failTrialSetUp(batchFitCurrentDataFile);
        return;
    }
    if (exp < masterCount())
        zMsgQueue("type=Kin_BatchProcess phase=importData dataPath='%s' trial=%d exp=%d",
                  escapeQuotes(folder.c_str(), 1), batchFitTrialNumber, exp + 1);
    else
        zMsgQueue("type=Kin_BatchProcess phase=fitData dataPath='%s' trial=%d", escapeQuotes(folder.c_str(), 1),
                  batchFitTrialNumber);
}

void phaseFitData() {
    // "Accept All Remaining" stands for every later trial: the sigma question is answered
    // "Fit Anyway" as the user would have to answer it for each.
    zMsgQueue("type=Kin_PerformModelFit domain=2%s msgAppend='batchFit=1 trial=%d'",
              batchFitUnassisted ? " warnedAboutNormalization=1" : "", batchFitTrialNumber);
}

void phaseFitComplete(ZHashTable* msg) {
    if (!msg->getI("valid", 0)) {
        std::string text = "Either the current fit did not converge, or the process was stopped by the user.";
        if (batchFitRun.linesFailed) text += "\n\n" + resultsSentence();
        stopBatch("Batch Fit Aborted", text);
        return;
    }
    std::string next = nextTrialMessage();
    if (batchFitUnassisted) {
        writeBatchFitLineItem(1);
        zMsgQueue("%s", next.c_str());
        return;
    }
    batchFitNextMsg = next;
    zMsgQueue("type=Kin_BatchFitDialog");
}

// The dialog's decision; only while a fit waits for one.
void phaseDecision(int accepted) {
    if (batchFitNextMsg.empty()) {
        trace("batch fit: a decision with no fit waiting for one; ignored\n");
        return;
    }
    writeBatchFitLineItem(accepted);
    saveBatchFitMecFile(accepted);
    queueNextTrialHeld();
}

void askAboutOldCopies(const std::string& filespec, const std::string& folder, size_t count) {
    std::string again = std::string("type=Kin_BatchFitBegin filespec='") + escapeQuotes(filespec.c_str(), 1) + "'";
    char text[400];
    snprintf(text, sizeof text,
             "The folders \"user_accepted\" and \"user_discarded\" of the data folder hold %zu project copies "
             "from an earlier batch run.\n\nDelete them before this run starts, or keep them (the copy of a "
             "trial fitted again is replaced).",
             count);
    trace("batch fit: %zu old copies in %s\n", count, folder.c_str());
    zuiMessageBox("Old Batch Copies", text, 1, (again + " oldCopies=delete").c_str(),
                  (again + " oldCopies=keep").c_str(), "Delete", "Keep");
}

}  // namespace

// ---------------------------------------------------------------------------
// Helpers
// ---------------------------------------------------------------------------

std::string batchFitDataFile(const std::string& folder, int trial, int exp) {
    if (trial < 0 || trial > 9999 || exp < 0 || exp > 99) return "";
    char prefix[16];
    snprintf(prefix, sizeof prefix, "%04d.%02d.", trial, exp);
    for (const std::string& name : filesOf(folder))
        if (name.compare(0, strlen(prefix), prefix) == 0) return joinPath(folder, name);
    return "";
}

int countBatchFitMecFiles(const char* dataFolder) { return (int)mecFilesOf(dataFolder ? dataFolder : "").size(); }

int removeBatchFitMecFiles(const char* dataFolder) {
    int removed = 0;
    for (const std::string& path : mecFilesOf(dataFolder ? dataFolder : "")) {
        if (remove(path.c_str()) == 0) removed++;
        else trace("batch fit: %s not deleted: %s\n", path.c_str(), strerror(errno));
    }
    return removed;
}

std::string batchFitLineItem(FitData& fit, double sse, int trial, int valid, int header) {
    std::string line;
    char cell[96];
    int n = fit.paramTotal();
    if (header) {
        line = "trial\tchi2\tchi2fit\t";
        for (int i = 0; i < n; i++) {
            ParamInfo* p = fit.paramByOrder(i);
            if (p && p->constraint != CT_FIXED) line += std::string(p->name) + "\terr\t";
        }
        line += "\n";
    }
    if (valid < 0) snprintf(cell, sizeof cell, "%04d\tN/A\tN/A\t", trial);
    else snprintf(cell, sizeof cell, "%04d\t%g\t%g\t", trial, sse, fit.chi2);
    line += cell;
    double scale = fit.dof > 0 ? std::max(1.0, sqrt(fit.chi2 / fit.dof)) : 1.0;
    for (int i = 0; i < n; i++) {
        ParamInfo* p = fit.paramByOrder(i);
        if (!p || p->constraint == CT_FIXED) continue;
        double err = p->covarStdError * scale;
        if (valid > 0 && !std::isfinite(err)) snprintf(cell, sizeof cell, "%g\tundetermined\t", p->bestFitVal);
        else if (valid > 0) snprintf(cell, sizeof cell, "%g\t%g\t", p->bestFitVal, err);
        else snprintf(cell, sizeof cell, "N/A\tN/A\t");
        line += cell;
    }
    return line + "\n";
}

int writeBatchFitLineItem(int valid) {
    batchFitRun.trialsDone++;
    int first = batchFitTrialNumber == 1;
    std::string line = batchFitLineItem(globalFit, totalSSE, batchFitTrialNumber, valid, first);
    if (valid >= 0) {
        batchFitRun.paramColumns = 0;
        for (int i = 0; i < globalFit.paramTotal(); i++)
            if (ParamInfo* p = globalFit.paramByOrder(i)) batchFitRun.paramColumns += p->constraint != CT_FIXED;
    } else if (batchFitRun.paramColumns >= 0 && !first) {
        // A trial never fitted has no record of its own: its line has the columns of the others.
        char cell[32];
        snprintf(cell, sizeof cell, "%04d\tN/A\tN/A\t", batchFitTrialNumber);
        line = cell;
        for (int i = 0; i < batchFitRun.paramColumns; i++) line += "N/A\tN/A\t";
        line += "\n";
    }
    FILE* f = fopen(batchDataOutput.c_str(), first ? "w" : "a");
    int ok = f != nullptr;
    const char* why = nullptr;
    if (!f) why = strerror(errno);
    if (f && fwrite(line.data(), 1, line.size(), f) != line.size()) {
        ok = 0;
        why = strerror(errno);
    }
    if (f && fclose(f) != 0 && ok) {
        ok = 0;
        why = strerror(errno);
    }
    if (ok) {
        batchFitRun.linesWritten++;
        return 1;
    }
    batchFitRun.linesFailed++;
    batchFitRun.lastError = why ? why : "unknown error";
    trace("batch fit: the line of trial %d was not written to %s: %s\n", batchFitTrialNumber, batchDataOutput.c_str(),
          batchFitRun.lastError.c_str());
    return 0;
}

int saveBatchFitMecFile(int accepted) {
    if (batchFitCurrentDataFile.empty()) return 0;
    std::string folder = joinPath(folderOf(batchFitCurrentDataFile), kSubfolders[accepted ? 0 : 1]);
    if (mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST) {
        trace("batch fit: folder %s not made: %s\n", folder.c_str(), strerror(errno));
        return 0;
    }
    std::string path = joinPath(folder, withoutExtension(baseName(batchFitCurrentDataFile)) + ".mec");
    return modelSave(path.c_str()) ? 1 : 0;
}

// ---------------------------------------------------------------------------
// Handlers
// ---------------------------------------------------------------------------

void handleKin_BatchFit(ZHashTable* msg) {
    // Every trial reloads the saved project: unsaved work would be lost without a word.
    if (askBeforeLeavingProject(msg)) return;
    batchFitTrialNumber = 0;
    batchFitUnassisted = 0;
    zuiChooseFile("Pick 1st Data Trial", options.getS("Kin_rawdataPath", ""), 1, "type=Kin_BatchFitBegin", nullptr, 0,
                  nullptr);
}

void handleKin_BatchFitBegin(ZHashTable* msg) {
    std::string path = msg->getS("filespec", "");
    if (!isRegularFile(path)) {
        if (!path.empty()) trace("Kin_BatchFitBegin: %s is not a file; nothing started\n", path.c_str());
        return;
    }
    ZRegExp pattern(kNamePattern);
    if (!pattern.test(baseName(path).c_str())) {
        std::string text = "The filename '" + path +
                           "' does not conform to the batch data naming convention.  Please consult the manual.";
        zuiMessageBox("Batch Error", text.c_str(), 1);
        return;
    }
    int trial = pattern.getI(1);
    std::string folder = folderOf(path);
    // Copies of an earlier run are the user's results: deleted only when the user says so.
    std::string answer = msg->getS("oldCopies", "");
    if (answer.empty()) {
        size_t old = mecFilesOf(folder).size();
        if (old) {
            askAboutOldCopies(path, folder, old);
            return;
        }
    } else if (answer == "delete") {
        removeBatchFitMecFiles(folder.c_str());
    }
    batchFitRun = BatchFitRunRecord();
    batchFitRun.active = 1;
    batchFitRun.firstTrial = trial;
    batchFitNextMsg.clear();
    zMsgQueue("type=Kin_BatchProcess dataPath='%s' trial=%d phase='begin'", escapeQuotes(folder.c_str(), 1), trial);
}

void handleKin_BatchProcess(ZHashTable* msg) {
    // Trial numbers come from four-digit file names; one past the last ends the run.
    int trial = batchFitTrialNumber;
    if (!zMsgIntIn(msg, "trial", 0, kLastTrial + 1, &trial)) return;
    batchFitTrialNumber = trial;
    std::string phase = msg->getS("phase", "");
    if (phase == "begin") phaseBegin(msg);
    else if (phase == "importData") phaseImportData(msg);
    else if (phase == "assigned") phaseAssigned(msg);
    else if (phase == "fitData") phaseFitData();
    else if (phase == "fitComplete") phaseFitComplete(msg);
    else if (phase == "fitAccepted") phaseDecision(1);
    else if (phase == "fitDiscarded") phaseDecision(0);
}

void handleKin_BatchFitUnassisted(ZHashTable*) {
    if (batchFitNextMsg.empty()) {
        trace("Kin_BatchFitUnassisted with no fit waiting; ignored\n");
        return;
    }
    batchFitUnassisted = 1;
    writeBatchFitLineItem(1);
    queueNextTrialHeld();
}

void handleKin_BatchFitDialog(ZHashTable* msg) {
    ZUI* dialog = ZUI::zuiFindByName("batchFitDialog");
    if (!dialog) {
        trace("Kin_BatchFitDialog: no dialog batchFitDialog\n");
        return;
    }
    int hidden = dialog->getI("hidden", 0);
    if (msg->getI("hide", 0) && !hidden) {
        dialog->putI("hidden", 1);
        dialog->modal(0);
    } else if (!msg->getI("hide", 0) && hidden) {
        dialog->putI("hidden", 0);
        dialog->modal(1);
    }
    ZUI::layoutRequest();
    dialog->dirty(0, 0, 0, 0);
}

namespace {

struct BatchMessage {
    const char* type;
    ZMsgHandler handler;
};

const BatchMessage kBatchMessages[] = {
    {"Kin_BatchFit", handleKin_BatchFit},
    {"Kin_BatchFitBegin", handleKin_BatchFitBegin},
    {"Kin_BatchProcess", handleKin_BatchProcess},
    {"Kin_BatchFitUnassisted", handleKin_BatchFitUnassisted},
    {"Kin_BatchFitDialog", handleKin_BatchFitDialog},
};

struct BatchMessagesRegister {
    BatchMessagesRegister() {
        for (const BatchMessage& m : kBatchMessages) ZMsgRegister(m.type, m.handler);
    }
} batchMessagesRegister;

}  // namespace
