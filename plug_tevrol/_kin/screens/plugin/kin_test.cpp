// kin_test.cpp: the unattended self-test run; see kin_test.h.
#include "kin_jobs.h"
#include "kin_test.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "_kin.h"
#include "cpui_datafit.h"
#include "cpui_duvavovi.h"
#include "kin_duvavovi2.h"
#include "kin_exp.h"
#include "kin_system.h"
#include "kin_thread2.h"
#include "kin_tuning.h"
#include "kin_util.h"
#include "kineticbase.h"
#include "main.h"
#include "zfilereplace.h"
#include "zhashtable.h"
#include "zmsg.h"
#include "ztime.h"
#include "ztrace.h"
#include "zui.h"

namespace fs = std::filesystem;

// ---------------------------------------------------------------------------
// Globals
// ---------------------------------------------------------------------------

int gAutotest = 0;
int gMultipleFitters = 0;
int gNextFitterToTest = 0;
int gSkipDuvavovi = 0;
int gRepeatDuvavovi = 0;
const char* const gMultipleFittersList[] = {"levmar_gsl", "levmar_nr3", "levmar_nr3_250", "levmar_nr4444_250",
                                            nullptr};
// "gsl" would name a fitter this program does not have: every fit of a run would be refused.
const char* const kAutotestDefaultConfig = "levmar";
AutotestState gAutotestState;

namespace {

enum { kAwaitNone = 0, kAwaitFit = 1, kAwaitDuvAvovi = 2 };

std::string optionText(const char* key, const char* dflt) {
    const char* v = options.getS(key, dflt);
    return v ? v : dflt;
}

std::string projectPath() { return attributeText(kSystem.viewInfo, "filename", ""); }

// The project's file name without folder and extension ("file" of the result names).
std::string projectStem() { return fs::path(projectPath()).stem().string(); }

std::string outputFile(const char* suffix) {
    return optionText("-o", ".") + "/" + projectStem() + suffix;
}

void queueNext() { zMsgQueue("type=Kin_Autotest"); }

// Long steps are requested by message: the check that follows the request in the same
// pass sees whether it was taken, so a refused request does not leave the run waiting.
void requestLongStep(int what, const char* request, const std::string& step) {
    gAutotestState.awaiting = what;
    gAutotestState.lastStepOk = 0;
    gAutotestState.step = step;
    gAutotestState.boxesBefore = zuiMessageBoxLast(nullptr, 0, nullptr, 0);
    zMsgQueue("%s", request);
    zMsgQueue("type=Kin_AutotestStartCheck");
}

// A fit or search the run did not do goes on its list of skipped ones, with why.
void noteSkipped(const std::string& step, const std::string& why) {
    std::string line = step + ": " + why;
    trace("Self-test: skipped %s\n", line.c_str());
    gAutotestState.skipped.push_back(line);
}

// Why the awaited step ended without a result: the box it showed, else what it was.
std::string whyNoResult(const char* dflt) {
    char title[128], text[1024];
    if (zuiMessageBoxLast(title, sizeof title, text, sizeof text) == gAutotestState.boxesBefore) return dflt;
    std::string why = std::string(title) + ": " + text;
    // One line per skipped step on standard error.
    for (char& c : why)
        if (c == '\n' || c == '\r' || c == '\t') c = ' ';
    return why;
}

void longStepEnded(int ok) {
    if (!gAutotest || gAutotestState.awaiting == kAwaitNone) return;
    if (!ok)
        noteSkipped(gAutotestState.step, whyNoResult(gAutotestState.awaiting == kAwaitFit
                                                         ? "the fit ended without a result"
                                                         : "the search did not complete"));
    if (ok && gAutotestState.awaiting == kAwaitFit) {
        std::string why = fitNotConvergedText(globalFit);
        if (!why.empty()) {
            std::string line = gAutotestState.step + ": " + why;
            trace("Self-test: %s\n", line.c_str());
            gAutotestState.notConverged.push_back(line);
        }
    }
    gAutotestState.awaiting = kAwaitNone;
    gAutotestState.lastStepOk = ok;
    zMsgQueue("type=Kin_Autotest __countdown__=1");
}

// The name of master experiment number n (counted from 0) at index, for the skipped list.
std::string masterFitStep(int n, int index) {
    std::string name = attributeText(kSystem.experiments.vec[index]->viewInfo, "name", "");
    char text[64];
    snprintf(text, sizeof text, "the fit of master experiment %d", n + 1);
    return name.empty() ? std::string(text) : std::string(text) + " ('" + name + "')";
}

// The run's end: every skipped fit on standard error, and a status that says the run did
// not do all its work.
void shutDown() {
    std::vector<std::string>& skipped = gAutotestState.skipped;
    for (const std::string& line : skipped) fprintf(stderr, "Self-test: skipped %s\n", line.c_str());
    std::vector<std::string>& shortOf = gAutotestState.notConverged;
    for (const std::string& line : shortOf) fprintf(stderr, "Self-test: %s\n", line.c_str());
    fflush(stderr);
    zMsgQueue("type=Kin_Shutdown status=%d", skipped.empty() && shortOf.empty() ? 0 : 1);
}

// The fit's report, written only for a fit that ended with a result: a report of an
// earlier fit under this name would be taken for this one's.
void exportFit(const std::string& path) {
    if (!gAutotestState.lastStepOk) {
        trace("Self-test: the fit did not end with a result; %s not written\n", path.c_str());
        return;
    }
    zMsgQueue("type=Kin_ExportFitResults fitToModel=1 filespec='%s'", escapeQuotes(path.c_str(), 1));
}

// Index in the experiment list of the first master from number masterExp on that has
// something to fit (masterExp moves to it); -1 when none is left.
int nextFittableMaster() {
    for (;; gAutotestState.masterExp++) {
        int index = getIndexForNthMasterExperiment(kSystem, gAutotestState.masterExp);
        if (index < 0) return -1;
        if (canFitExperimentToModel(kSystem.experiments.vec[index])) return index;
        noteSkipped(masterFitStep(gAutotestState.masterExp, index), "it has no shown observable with data to fit");
    }
}

// Why path is not the open project: what the system says when it cannot be read, else
// what the loader refused. A relative path is looked for from the program's working
// folder (the one above its core folder), not from where the program was started.
std::string whyNotOpened(const std::string& path) {
    if (path.empty()) return "no project was named (-f=path) and none was opened last";
    std::string where = lookedForFromText(path);
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return strerror(errno) + where;
    if (S_ISDIR(st.st_mode)) return "it is a folder";
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) return strerror(errno) + where;
    fclose(f);
    return "it is damaged or not a project file this program reads";
}

// A run given a project it could not open would fit nothing and end with status 0, as if
// all went well: it says on standard error which file and why, and ends with status 2.
// Only a run started from the command line checks: "Kin_Autotest" sent in the window
// works on whatever is open.
int projectMissing() {
    if (!options.has("-t")) return 0;
    std::string wanted = options.has("-f") ? optionText("-f", "") : "";
    std::string open = projectPath();
    if (!open.empty() && (wanted.empty() || open == wanted)) return 0;
    std::string why = whyNotOpened(wanted);
    fprintf(stderr, "Self-test: the project file '%s' could not be opened: %s\n", wanted.c_str(), why.c_str());
    fflush(stderr);
    trace("Self-test: the project file '%s' could not be opened: %s\n", wanted.c_str(), why.c_str());
    gAutotest = 0;
    zMsgQueue("type=Kin_Shutdown status=2");
    return 1;
}

// State 5: DuvAvovi. Returns 1 when a long step was requested (nothing more queued).
int stepDuvAvovi() {
    AutotestState& s = gAutotestState;
    if (s.testAction == 2) {
        if (!gSkipDuvavovi && gDuvAvoviData.containsData() && canFitToModel(kSystem)) {
            options.putI("autosave", 1);
            s.testAction = 4;
            requestLongStep(kAwaitDuvAvovi, "type=Kin_computeDuvAvoviBegin restart=1 gridsample=1",
                            "the DuvAvovi search");
            return 1;
        }
        s.testState = 2;
        s.testAction = 2;
    } else if (s.testAction == 4 && !s.lastStepOk) {
        // A search that did not complete has no boundaries worth a file.
        trace("Self-test: DuvAvovi did not complete; %s not written\n", outputFile("_duvavovi.out").c_str());
        s.testState = gRepeatDuvavovi ? 0 : 2;
        s.testAction = 2;
    } else if (s.testAction == 4) {
        zMsgQueue("type=Kin_Open filespec='%s'", escapeQuotes(projectPath().c_str(), 1));
        s.testAction = 5;
    } else if (s.testAction == 5) {
        std::string path = outputFile("_duvavovi.out");
        // Whole or not at all: a cut-off table would read as fewer boundaries.
        int ok = zFileWriteReplacing(path.c_str(), "w", [](FILE* f) {
            exportDuvAvoviBoundaryTable(f);
            return ferror(f) ? 0 : 1;
        });
        if (!ok) trace("Self-test: %s could not be written\n", path.c_str());
        s.testState = gRepeatDuvavovi ? 0 : 2;
        s.testAction = 2;
    }
    return 0;
}

// State 2: the global fit over every experiment.
int stepGlobalFit() {
    AutotestState& s = gAutotestState;
    if (s.testAction == 2) {
        int severalMasters = getIndexForNthMasterExperiment(kSystem, s.masterExp + 1) >= 0;
        if (severalMasters && canFitToModel(kSystem)) {
            s.testAction = 3;
            requestLongStep(kAwaitFit, "type=Kin_PerformModelFit domain=2", "the global fit");
            return 1;
        }
        if (severalMasters) noteSkipped("the global fit", "no experiment has a shown observable with data to fit");
        s.testState = 1;
        s.testAction = 0;
    } else if (s.testAction == 3) {
        exportFit(outputFile("_global.out"));
        s.testState = 1;
        s.testAction = 0;
    }
    return 0;
}

// State 1: one fit per master experiment with something to fit.
int stepMasterFits() {
    AutotestState& s = gAutotestState;
    if (s.testAction == 0) {
        int index = nextFittableMaster();
        if (index < 0) {
            s.testState = 6;
            s.testAction = 2;
        } else {
            zMsgQueue("type=Kin_ExperimentSelect expNum=%d", index);
            s.testAction = 2;
        }
    } else if (s.testAction == 2) {
        s.testAction = 3;
        int index = getIndexForNthMasterExperiment(kSystem, s.masterExp);
        std::string step = index >= 0 ? masterFitStep(s.masterExp, index) : std::string("a master experiment's fit");
        requestLongStep(kAwaitFit, "type=Kin_PerformModelFit domain=1", step);
        return 1;
    } else if (s.testAction == 3) {
        char suffix[32];
        snprintf(suffix, sizeof suffix, "_%d.out", s.masterExp + 1);
        exportFit(outputFile(suffix));
        s.masterExp++;
        s.testAction = 0;
    }
    return 0;
}

// State 6: the end of one pass. Returns 1 when the run is over without a further message.
int stepFinish() {
    AutotestState& s = gAutotestState;
    if (!gMultipleFitters) {
        s.testAction = 6;
        return 0;
    }
    if (gMultipleFittersList[gNextFitterToTest]) {
        s.testState = 0;
        return 0;
    }
    zipMulitpleFitterTests();
    gAutotest = 0;
    gMultipleFitters = 0;
    s.testState = 0;
    return 1;
}

}  // namespace

// ---------------------------------------------------------------------------
// Handlers
// ---------------------------------------------------------------------------

void handleKin_Autotest(ZHashTable*) {
    gAutotest = 1;
    AutotestState& s = gAutotestState;
    int stop = 0;
    switch (s.testState) {
    case 0:
        if (projectMissing()) return;
        s.masterExp = 0;
        s.skipped.clear();
        s.notConverged.clear();
        setupTestConfiguration();
        trace("%s", getTestConfigurationDesc());
        s.testState = 5;
        s.testAction = 2;
        break;
    case 5: stop = stepDuvAvovi(); break;
    case 2: stop = stepGlobalFit(); break;
    case 1: stop = stepMasterFits(); break;
    case 6: stop = stepFinish(); break;
    default: break;
    }
    if (stop) return;
    if (s.testAction == 6) {
        shutDown();
        return;
    }
    queueNext();
}

void handleKin_AutotestMultipleFitters(ZHashTable*) {
    gMultipleFitters = 1;
    gNextFitterToTest = 0;
    queueNext();
}

void handleKin_AutotestRepeatDuvavovi(ZHashTable*) {
    gRepeatDuvavovi = 1;
    queueNext();
}

// Dispatched right after the run's request: a fit or search that was taken is running (or
// has queued its completion, which comes later); anything else was refused.
void handleKin_AutotestStartCheck(ZHashTable*) {
    AutotestState& s = gAutotestState;
    int started = 0;
    if (s.awaiting == kAwaitFit) started = kinJobOpenKind() == KJ_FIT;
    else if (s.awaiting == kAwaitDuvAvovi) started = kinJobOpenKind() == KJ_DUVAVOVI;
    else return;
    if (started) return;
    trace("Self-test: the %s request was refused; going on without it\n", s.awaiting == kAwaitFit ? "fit" : "DuvAvovi");
    longStepEnded(0);
}

void handleKin_AutotestDuvAvoviEndCheck(ZHashTable*) { autotestDuvAvoviEnded(); }

void autotestStartFromCommandLine() {
    if (!options.has("-t")) return;
    gAutotest = 1;
    zMsgQueue("type=Kin_Autotest __countdown__=1");
}

void autotestFitEnded(int ok) {
    if (!gAutotest || gAutotestState.awaiting != kAwaitFit) return;
    // The completion is queued before the job has gone; the next fit or the report would
    // be refused while it is there. Look again a pass later.
    if (kinJobWorkerMayWrite()) {
        zMsgQueue("type=Kin_AutotestFitEndCheck ok=%d __countdown__=1", ok ? 1 : 0);
        return;
    }
    longStepEnded(ok);
}

void handleKin_AutotestFitEndCheck(ZHashTable* msg) { autotestFitEnded(msg->getI("ok", 0)); }

void autotestDuvAvoviEnded() {
    if (!gAutotest || gAutotestState.awaiting != kAwaitDuvAvovi) return;
    // The completion may come while the job still winds down; saving and reopening the
    // project would be refused then. Look again a pass later.
    if (kinJobDuvAvoviWorking() || kinJobWorkerBusy()) {
        zMsgQueue("type=Kin_AutotestDuvAvoviEndCheck __countdown__=1");
        return;
    }
    int complete = gDuvAvoviData.boundariesComplete && gDuvAvoviData.gridsComplete;
    std::string path = projectPath();
    struct stat st;
    if (complete && options.getI("autosave", 0) && !path.empty() && stat(path.c_str(), &st) == 0 &&
        S_ISREG(st.st_mode))
        zMsgQueue("type=Kin_Save ignoreDuvAvoviActive=1 ignoreDuvAvoviDirty=1");
    longStepEnded(complete);
}

// ---------------------------------------------------------------------------
// Fittability
// ---------------------------------------------------------------------------

bool canFitExperimentToModel(KineticExperiment* e) {
    if (!e) return false;
    int slots = experimentSlotCount(e);
    bool any = false;
    e->measuredMutex.lock();
    for (int i = 0; i < slots && i < (int)e->measured.count && !any; i++) {
        KineticTrace* t = e->measured[(size_t)i];
        if (!t || t->cols < 1) continue;
        char key[32];
        snprintf(key, sizeof key, "obs%d-plot", i);
        any = attributeInt(e->viewInfo, key, 1) != 0;
    }
    e->measuredMutex.unlock();
    return any;
}

bool canFitToModel(KineticSystem& system) {
    for (int i = 0; i < system.experiments.count; i++)
        if (canFitExperimentToModel(system.experiments.vec[i])) return true;
    return false;
}

// ---------------------------------------------------------------------------
// Configuration
// ---------------------------------------------------------------------------

void setupTestConfiguration() {
    std::string name = optionText("-c", kAutotestDefaultConfig);
    if (gMultipleFitters) {
        if (gNextFitterToTest == 0 && !createTmpFolderForMultipleFittersExport(gAutotestState.outputRoot))
            trace("Self-test: no output folder for the fitter configurations\n");
        if (gMultipleFittersList[gNextFitterToTest]) name = gMultipleFittersList[gNextFitterToTest++];
        if (gAutotestState.outputRoot[0]) createFolderAndConfigForFitterTest(gAutotestState.outputRoot, name.c_str());
    }
    gAutotestState.config = name;
    trace("\n***\nSetting test configuration to %s\n", name.c_str());
    gSkipDuvavovi = options.has("-skipfs");
    Kin_fitLevmarMaxIter = 500;
    if (name == "gsl") Kin_fitWhichFitter = 0;
    else if (name.compare(0, 6, "levmar") == 0) Kin_fitWhichFitter = 1;
    if (gMultipleFitters) gSkipDuvavovi = 1;
}

std::string autotestConfigLine() {
    if (!gAutotest) return "";
    // A run over several configurations names the one in use, which "-c" does not give.
    const std::string& chosen = gAutotestState.config;
    std::string name = chosen.empty() ? optionText("-c", kAutotestDefaultConfig) : chosen;
    return "Config      : " + name + "\n";
}

// ---------------------------------------------------------------------------
// Folders and archive
// ---------------------------------------------------------------------------

namespace {

int makeFolder(const std::string& path) { return mkdir(path.c_str(), 0777) == 0 || errno == EEXIST; }

// Writes text to path whole, or not at all.
void writeSmallFile(const std::string& path, const std::string& text) {
    int ok = zFileWriteReplacing(path.c_str(), "w", [&](FILE* f) {
        return fwrite(text.data(), 1, text.size(), f) == text.size() ? 1 : 0;
    });
    if (!ok) trace("Self-test: %s could not be written\n", path.c_str());
}

std::string hostNameShort() {
    char host[256] = {0};
    if (gethostname(host, sizeof host - 1) != 0) return "unknown";
    std::string h = host;
    return h.substr(0, h.find('.'));
}

}  // namespace

int createTmpFolderForMultipleFittersExport(char* out) {
    out[0] = 0;
    const char* tmp = getenv("TMPDIR");
    std::string base = tmp && *tmp ? tmp : "/tmp";
    std::string stem = projectStem();
    // A name too long for the buffer is cut: the folder only has to be recognisable.
    size_t room = 255 - base.size() - strlen("/tevrol_.XXXXXX");
    if (base.size() + strlen("/tevrol_.XXXXXX") > 255) return 0;
    if (stem.size() > room) stem.resize(room);
    std::string tmpl = base + "/tevrol_" + stem + ".XXXXXX";
    if (!mkdtemp(tmpl.data())) {
        trace("Self-test: could not make a folder from %s: %s\n", tmpl.c_str(), strerror(errno));
        return 0;
    }
    snprintf(out, 256, "%s", tmpl.c_str());
    trace("Multiple fitters test results will be written to '%s'\n", out);
    options.putS("-zo", out);
    return 1;
}

int createFolderAndConfigForFitterTest(const char* root, const char* config) {
    fs::path project(projectPath());
    std::string folderName = project.parent_path().filename().string();
    std::string configFolder = std::string(root) + "/" + config;
    std::string output = configFolder + "/" + folderName;
    if (!makeFolder(configFolder) || !makeFolder(output)) {
        trace("Self-test: could not make %s\n", output.c_str());
        return 0;
    }
    options.putS("-o", output.c_str());
    std::string text = std::string("date ") + zTimeGetUTCTimeStringNumeric(1, 0) + "\n";
    text += "env osx_" + hostNameShort() + "\n";
    text += std::string("cfg ") + config + "\n";
    text += "list testlist.txt\n";
    writeSmallFile(configFolder + "/config.txt", text);
    writeSmallFile(configFolder + "/testlist.txt", folderName + "/" + project.filename().string() + "\n");
    return 1;
}

int autotestRunArchiver(const char* folder) {
    pid_t pid = fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        // The archive lies in the folder it packs: made before tar reads the folder and
        // left out, so that tar sees nothing change and ends with status 0.
        const char* const argv[] = {"tar", "-pczf", "tests.tgz", "--exclude=./tests.tgz", ".", nullptr};
        if (chdir(folder) != 0) _exit(127);
        int fd = open("tests.tgz", O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fd < 0) _exit(127);
        close(fd);
        execvp(argv[0], const_cast<char* const*>(argv));
        _exit(127);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int zipMulitpleFitterTests() {
    if (!options.has("-zo")) return 0;
    std::string folder = optionText("-zo", "");
    trace("cd to %s and create tgz...\n", folder.c_str());
    int status = autotestRunArchiver(folder.c_str());
    if (status != 0) {
        trace("Self-test: the archiver ended with status %d\n", status);
        zuiMessageBox("Tests Not Zipped", ("The results are in\n\n" + folder).c_str(), 1);
        return 0;
    }
    zuiMessageBox("Tests written & zipped", ("Upload the file\n\n" + folder + "/tests.tgz").c_str(), 1);
    return 1;
}

// ---------------------------------------------------------------------------
// Registration
// ---------------------------------------------------------------------------

namespace {
ZMsgRegister registerAutotest("Kin_Autotest", handleKin_Autotest);
ZMsgRegister registerMultipleFitters("Kin_AutotestMultipleFitters", handleKin_AutotestMultipleFitters);
ZMsgRegister registerRepeatDuvavovi("Kin_AutotestRepeatDuvavovi", handleKin_AutotestRepeatDuvavovi);
ZMsgRegister registerStartCheck("Kin_AutotestStartCheck", handleKin_AutotestStartCheck);
ZMsgRegister registerFitEndCheck("Kin_AutotestFitEndCheck", handleKin_AutotestFitEndCheck);
ZMsgRegister registerDuvAvoviEndCheck("Kin_AutotestDuvAvoviEndCheck", handleKin_AutotestDuvAvoviEndCheck);
}  // namespace
