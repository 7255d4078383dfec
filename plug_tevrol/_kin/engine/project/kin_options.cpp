// kin_options.cpp: project options and their mirror into the "Kin_" variables, the user
// options file and the default folders.
#include "kin_options.h"

#include <sys/stat.h>

#include <cerrno>
#include <cmath>

#include <cstdio>
#include <cstring>
#include <algorithm>
#include <string>
#include <vector>

#include "kin_hooks.h"
#include "kin_project.h"
#include "kin_switches.h"
#include "kin_tuning.h"
#include "kin_util.h"
#include "zconfig.h"
#include "zfilereplace.h"
#include "zmsg.h"
#include "ztrace.h"

// The user's box setting while a DuvAvovi search has turned the box off (-1: none); saves
// write the user's setting, not the search's.
int gBoxBeforeDuvAvovi = -1;

// A copy of the table given to setMainOptions. loadUserProgramOptions refills the live options
// from it after clearing them, so it has to be set before that load.
ZHashTable mainOptions(64);
// While 0, saveUserProgramOptions writes displayOptimize as 0 whatever the live table holds;
// otherwise it writes the live value, or 1 when there is none.
int displayOptimizeVerified = 1;

namespace {

// Used in two ways: passed to getUserLocalFilespec it gives the user's own file, while bare it
// names the shipped file, relative to the current folder.
const char* kUserOptionsFile = "dodozudiz.opt";

// A null or empty path counts as missing. A folder passes as well as a file, which the plug-in
// folder test in loadUserProgramOptions relies on.
bool pathExists(const char* path) {
    struct stat st;
    return path && *path && stat(path, &st) == 0;
}

void eraseKey(ZHashTable& table, const char* key) { table.bputB(key, -1, nullptr, 0, 0); }

// Every entry of src into dst, replacing equal keys, values in their own types.
void mergeInto(ZHashTable& dst, ZHashTable& src) {
    // The index runs over the table's slots, not its entries, so a null key only means there is
    // nothing to copy at this one.
    for (int i = 0; i < src.size; i++) {
        int keyLen = 0;
        char* key = src.getKey(i, &keyLen);
        if (!key) continue;
        int valLen = 0, type = 0;
        char* val = src.bgetb(key, keyLen, &valLen, &type);
        // A null value is not passed on, because bputB with a null value is how eraseKey takes a
        // key out.
        if (val) dst.bputB(key, keyLen, val, valLen, type);
    }
}

// With overwrite 0 a value already in the table wins, so defaults can be filled in after a
// project's own options without touching them.
void putDefault(ZHashTable& t, const char* key, double v, int overwrite) {
    if (overwrite || !t.has(key)) t.putD(key, v);
}
void putDefault(ZHashTable& t, const char* key, int v, int overwrite) {
    if (overwrite || !t.has(key)) t.putI(key, v);
}
void putDefaultS(ZHashTable& t, const char* key, const char* v, int overwrite) {
    if (overwrite || !t.has(key)) t.putS(key, v);
}

// The colour boundary is the chi2 multiple 1 / r of the tuning variable's ratio r: a file's
// multiple beyond that range is brought to its nearest end, one that is no number to the
// default.
void boundColourBoundary(ZHashTable& t) {
    const char* key = "duvavoviColorBoundary";
    if (!t.has(key)) return;
    const KinTuningVar* ratio = kinTuningVarNamed("Kin_duvavoviColorBoundary");
    // Taking reciprocals swaps the ends: a ratio range of 0.5 to 0.8 would allow multiples from
    // 1.25 to 2. NAN as the fallback marks a value that cannot be read as a number.
    double lo = 1 / ratio->max, hi = 1 / ratio->min, m = attributeNumber(t, key, NAN);
    if (m >= lo && m <= hi) return;
    // The NaN test must come first: NaN compares false with everything, so m < lo alone would send
    // it to the upper end.
    double bounded = std::isnan(m) ? 1.2 : m < lo ? lo : hi;
    trace("%s = %g read as %g\n", key, m, bounded);
    t.putD(key, bounded);
}

// A damaged or hand-edited project's grid steps, within what a run takes.
int boundGridSteps(ZHashTable& t) {
    const char* key = "duvavoviGridsteps";
    // An absent key gives 10 without being stored, so the table gains an entry only when a bad
    // value is corrected.
    if (!t.has(key)) return 10;
    double n = attributeNumber(t, key, NAN);
    // The range is checked on the double, before the cast, because converting a huge value to int
    // is undefined. A fraction in range is cut only in the result: 12.7 returns 12 while the table
    // keeps 12.7.
    if (n >= kDuvAvoviGridStepsMin && n <= kDuvAvoviGridStepsMax) return (int)n;
    int bounded = std::isnan(n) ? 10 : n < kDuvAvoviGridStepsMin ? kDuvAvoviGridStepsMin : kDuvAvoviGridStepsMax;
    trace("%s = %g read as %d\n", key, n, bounded);
    t.putI(key, bounded);
    return bounded;
}

void traceOptions(const char* when) {
    char* dump = kinUserOptions().dumpToString();
    trace("loadUserProgramOptions(): current options %s are:\n", when);
    // Option values may contain percent signs, so the dump must not be used as a format string.
    traceNoFormat(dump ? dump : "");
    // The dump is a new array that belongs to this function.
    delete[] dump;
}

}  // namespace

const char* getVersionString() { return kinProgramVersion(); }

// ---------------------------------------------------------------------------
// Project options
// ---------------------------------------------------------------------------

void setDefaultProjectOptions(int uiSections, int overwrite) {
    ZHashTable& t = projectOptions;
    putDefault(t, "duvavoviColorBoundary", 1.2, overwrite);
    putDefault(t, "continuousSim", 1, overwrite);
    // The fitter's thresholds are not a project's choice: always the program's own.
    t.putD("fitLevmarInitialMu", Kin_fitLevmarInitialMu = 1e-4);
    t.putD("fitLevmarTol1", Kin_fitLevmarTol1 = 1e-8);
    t.putD("fitLevmarTol2", Kin_fitLevmarTol2 = 1e-8);
    t.putD("fitLevmarTol3", Kin_fitLevmarTol3 = 1e-12);
    // The panel states below are stored as the texts "1" and "0", unlike the numeric options
    // above.
    if (!uiSections) return;
    putDefaultS(t, "uiSection_Project", "1", overwrite);
    putDefaultS(t, "uiSection_Model", "1", overwrite);
    putDefaultS(t, "uiSection_DataFit", "0", overwrite);
    putDefaultS(t, "uiSection_DuvAvovi", "0", overwrite);
    // Shown: whoever makes an experiment expects to see its plots.
    putDefaultS(t, "uiSection_Experiment", "1", overwrite);
    putDefaultS(t, "uiSection_DataRepository", "1", overwrite);
}

void applyProjectOptions(ZHashTable& t) {
    // Both bounding calls come before the reads because they work on t itself: what they correct
    // is also what a later save of this table writes.
    boundProjectOptionSwitches(t);
    boundColourBoundary(t);
    // Set to 1 whatever the table says; no key is read for it.
    Kin_fitWhichFitter = 1;
    Kin_fitLevmarInitialMu = t.getD("fitLevmarInitialMu", 1e-4);
    Kin_fitLevmarTol1 = t.getD("fitLevmarTol1", 1e-8);
    Kin_fitLevmarTol2 = t.getD("fitLevmarTol2", 1e-8);
    Kin_fitLevmarTol3 = t.getD("fitLevmarTol3", 1e-12);
    // Absent keys keep the program's starting values: zeros would give a degenerate
    // confidence-contour search (no grid steps, no search range).
    Kin_duvavoviGridSteps = boundGridSteps(t);
    Kin_duvavoviSearchMultMax = t.getI("duvavoviMaxParamMult", 10);
    Kin_duvavoviSearchMultMin = t.getD("duvavoviMinParamMult", 0.001);
    // The table holds the reciprocal of the variable: a stored 2 becomes a tolerance of 0.5. An
    // absent key gives about 1.49, which turns back into 0.67, and a stored 0 is replaced by 0.67
    // instead of being divided by.
    double sse = t.getD("duvavoviSSETolerance", 1.0 / (double)0.67f);
    Kin_duvavoviSSETolerance = sse != 0 ? 1.0 / sse : (double)0.67f;
    Kin_PlotDuvAvoviBoundsTraces = t.getI("plotObservableBounds", 0);
    Kin_PlotStdErrBoundsTraces = t.getI("plotStdErrBounds", 0);
    Kin_PlotBestModelFit = t.getI("plotBestModelFit", 1);
    // Without fitNormalizeType both normalisation fields of globalFit stay as they are, and
    // forceHomogenousNormalization is not looked at even if present.
    if (t.has("fitNormalizeType")) {
        globalFit.normalizeType = (normalizeType)t.getI("fitNormalizeType");
        globalFit.forceNormalizeType = t.getI("forceHomogenousNormalization", 0);
    }
    Kin_fitLevmarBox = t.getI("fitLevmarBox", 0);
    Kin_fitLevmarLn = t.getI("fitLevmarLn", 0);
    Kin_fitLevmarCycle = t.getI("fitLevmarCycle", 0);
    Kin_fitLevmarLinear = t.getI("fitLevmarLinear", 0);
}

// Goes the other way from applyProjectOptions, copying the live variables into projectOptions. The
// table does not follow the variables by itself, so this must run before a save that should
// contain their current values. The fitter's thresholds and the normalisation are not copied here.
void syncProjectOptionsToAppState() {
    ZHashTable& t = projectOptions;
    t.putS("version", getVersionString());
    t.putI("experimentSelected", experimentSelected);
    t.putI("duvavoviGridsteps", Kin_duvavoviGridSteps);
    t.putI("duvavoviMaxParamMult", Kin_duvavoviSearchMultMax);
    t.putD("duvavoviMinParamMult", Kin_duvavoviSearchMultMin);
    // Stored as the reciprocal that applyProjectOptions turns back: a tolerance of 0.5 is written
    // as 2.
    t.putD("duvavoviSSETolerance", 1.0 / Kin_duvavoviSSETolerance);
    t.putI("plotObservableBounds", Kin_PlotDuvAvoviBoundsTraces);
    t.putI("plotStdErrBounds", Kin_PlotStdErrBoundsTraces);
    t.putI("plotBestModelFit", Kin_PlotBestModelFit);
    t.putI("fitLevmarLn", Kin_fitLevmarLn);
    // With the user's box on and a search running, gBoxBeforeDuvAvovi is 1 and Kin_fitLevmarBox 0,
    // so 1 is written. At -1 the live variable is used.
    t.putI("fitLevmarBox", gBoxBeforeDuvAvovi >= 0 ? gBoxBeforeDuvAvovi : Kin_fitLevmarBox);
    t.putI("fitLevmarCycle", Kin_fitLevmarCycle);
    t.putI("fitLevmarLinear", Kin_fitLevmarLinear);
}

// Takes a snapshot by value that mirroredSettingsSet can put back later. A setting added to the
// struct has to be added to both functions, or it is lost on the way. No lock is taken, so the
// variables should not be changing meanwhile.
MirroredSettings mirroredSettingsGet() {
    MirroredSettings s;
    s.fitWhichFitter = Kin_fitWhichFitter;
    s.fitLevmarInitialMu = Kin_fitLevmarInitialMu;
    s.fitLevmarTol1 = Kin_fitLevmarTol1;
    s.fitLevmarTol2 = Kin_fitLevmarTol2;
    s.fitLevmarTol3 = Kin_fitLevmarTol3;
    s.duvavoviGridSteps = Kin_duvavoviGridSteps;
    s.duvavoviSearchMultMax = Kin_duvavoviSearchMultMax;
    s.duvavoviSearchMultMin = Kin_duvavoviSearchMultMin;
    s.duvavoviSSETolerance = Kin_duvavoviSSETolerance;
    s.plotDuvAvoviBoundsTraces = Kin_PlotDuvAvoviBoundsTraces;
    s.plotStdErrBoundsTraces = Kin_PlotStdErrBoundsTraces;
    s.plotBestModelFit = Kin_PlotBestModelFit;
    s.fitLevmarBox = Kin_fitLevmarBox;
    s.fitLevmarLn = Kin_fitLevmarLn;
    s.fitLevmarCycle = Kin_fitLevmarCycle;
    s.fitLevmarLinear = Kin_fitLevmarLinear;
    return s;
}

// Writes every field without checking it, so s should come from mirroredSettingsGet or be filled
// completely; projectOptions is left unchanged.
void mirroredSettingsSet(const MirroredSettings& s) {
    Kin_fitWhichFitter = s.fitWhichFitter;
    Kin_fitLevmarInitialMu = s.fitLevmarInitialMu;
    Kin_fitLevmarTol1 = s.fitLevmarTol1;
    Kin_fitLevmarTol2 = s.fitLevmarTol2;
    Kin_fitLevmarTol3 = s.fitLevmarTol3;
    Kin_duvavoviGridSteps = s.duvavoviGridSteps;
    Kin_duvavoviSearchMultMax = s.duvavoviSearchMultMax;
    Kin_duvavoviSearchMultMin = s.duvavoviSearchMultMin;
    Kin_duvavoviSSETolerance = s.duvavoviSSETolerance;
    Kin_PlotDuvAvoviBoundsTraces = s.plotDuvAvoviBoundsTraces;
    Kin_PlotStdErrBoundsTraces = s.plotStdErrBoundsTraces;
    Kin_PlotBestModelFit = s.plotBestModelFit;
    Kin_fitLevmarBox = s.fitLevmarBox;
    Kin_fitLevmarLn = s.fitLevmarLn;
    Kin_fitLevmarCycle = s.fitLevmarCycle;
    Kin_fitLevmarLinear = s.fitLevmarLinear;
}

int saveProjectOptions(FILE* file) {
    std::vector<std::string> keys;
    for (int i = 0; i < projectOptions.size; i++) {
        int keyLen = 0;
        char* key = projectOptions.getKey(i, &keyLen);
        // The key is copied with its length, since keys are handled here as counted bytes rather
        // than as terminated text.
        if (key) keys.emplace_back(key, (size_t)keyLen);
    }
    // Sorting makes the order of insertion below independent of how projectOptions came to be
    // filled. The comparison is by bytes, so capitals come before small letters.
    std::sort(keys.begin(), keys.end());
    ZHashTable ordered(64);
    for (const std::string& k : keys) {
        int valLen = 0, type = 0;
        char* val = projectOptions.bgetb(k.data(), (int)k.size(), &valLen, &type);
        // The type goes along with the bytes, so numbers and texts are saved as what they were.
        // projectOptions itself is not reordered.
        if (val) ordered.bputB(k.data(), (int)k.size(), val, valLen, type);
    }
    return zHashTableSave(ordered, file);
}

void handleKin_SetProjectOption(ZHashTable* msg) {
    const char* key = msg->getS("key", "");
    int on = 0;
    int isSwitch = isProjectOptionSwitch(key);
    // A switch whose val is not an integer from 0 to 1 ends the message here, leaving the stored
    // value alone. Other keys are not checked and are stored as text.
    if (isSwitch && !zMsgIntIn(msg, "val", 0, 1, &on)) return;
    const char* val = msg->getS("val", "");
    // A check drawn anew announces its state: the value stored already, in whatever type the
    // file gave it, stores nothing. A switch is stored as the number an open reads it as.
    if (projectOptions.has(key) && attributeText(projectOptions, key, "") == val) return;
    trace("Setting projectOption %s to %s\n", key, val);
    if (isSwitch) projectOptions.putI(key, on);
    else projectOptions.putS(key, val);
}

// Constructed during static initialisation, so the handler needs no separate call at start-up.
static ZMsgRegister registerSetProjectOption("Kin_SetProjectOption", handleKin_SetProjectOption);

// Overwrites these three entries whatever they held and leaves the rest of viewInfo alone; a null
// filename is stored as "".
void modelViewInfoDefaults(const char* filename) {
    kSystem.viewInfo.putS("reactionText", "");
    kSystem.viewInfo.putS("filename", filename ? filename : "");
    kSystem.viewInfo.putI("visualizeModel", 1);
}

// ---------------------------------------------------------------------------
// User options
// ---------------------------------------------------------------------------

void setMainOptions(ZHashTable& table) {
    // The old entries go first so that none outlives the new table. For the same reason table must
    // not be mainOptions itself, which would be emptied before it is read.
    mainOptions.clear();
    mergeInto(mainOptions, table);
}

int saveUserProgramOptions() {
    // The stamp goes into the live table too; the next loadUserProgramOptions compares it with its
    // own version to decide whether to return to the shipped options.
    kinUserOptions().putS("Kin_Version", getVersionString());
    // The changes below are meant for the file only, so they are made on a copy and the running
    // program keeps its switches and display setting.
    ZHashTable copy(64);
    mergeInto(copy, kinUserOptions());
    // An unconfirmed optimisation stays in force for this run; only the file says off.
    copy.putI("displayOptimize", displayOptimizeVerified ? kinUserOptions().getI("displayOptimize", 1) : 0);
    // Command-line switches belong to one run, never to the saved file.
    for (int i = 0; i < copy.size; i++) {
        char* key = copy.getKey(i);
        if (key && key[0] == '-') eraseKey(copy, key);
    }
    // The path's buffer is shared: the trace log's own lookup may overwrite it.
    const char* found = getUserLocalFilespec(kUserOptionsFile, 0);
    if (!found) {
        trace("ERROR: the user options could not be saved: no per-user folder\n");
        return 0;
    }
    std::string path = found;
    if (zConfigSaveFile(path.c_str(), &copy)) return 1;
    // errno is read before the trace call, which could change it.
    std::string reason = zFileWriteErrorText(errno);
    trace("ERROR: the user options could not be saved to %s: %s\n", path.c_str(), reason.c_str());
    return 0;
}

void loadUserProgramOptions() {
    trace("=============================================================\n");
    traceOptions("before load");
    // The user's file is first read into a table of its own, so that a file that turns out
    // unusable leaves nothing in the live options.
    ZHashTable user(64);
    char* userPath = getUserLocalFilespec(kUserOptionsFile, 1);
    if (userPath) zConfigLoadFile(userPath, &user);
    const char* plugin = user.getS(kinPluginPathVariable(), nullptr);
    // The user's file counts only if the plug-in folder it names still exists; after a move or
    // removal of that folder, the shipped options are read instead.
    if (plugin && pathExists(plugin)) {
        trace("Loading recent options from %s\n", userPath);
        mergeInto(kinUserOptions(), user);
    } else {
        trace("Loading shipped options...\n");
        zConfigLoadFile(kUserOptionsFile, &kinUserOptions());
    }
    std::string saved;
    if (kinUserOptions().has("Kin_Version")) {
        const char* v = kinUserOptions().getS("Kin_Version", "");
        const char* from = strstr(v, "Version");
        // Text in front of the word is dropped, so "ABC Version 2" is kept as "Version 2"; a stamp
        // without the word is kept whole.
        saved = from ? from : v;
        trace("options were saved with version %s\n", saved.c_str());
    }
    trace("this is version %s\n", getVersionString());
    // The shipped file must be there before anything is cleared, or the user's entries would go
    // with nothing to replace them. The -t switch keeps the options even when the versions differ.
    if (saved != getVersionString() && !kinUserOptions().has("-t") && pathExists(kUserOptionsFile)) {
        trace("(New Version!) Clearing current options and loading shipped options...\n");
        // Only the user's entries go: the configuration files and the command line stay.
        kinUserOptions().clear();
        mergeInto(kinUserOptions(), mainOptions);
        zConfigLoadFile(kUserOptionsFile, &kinUserOptions());
    }
    // Redrawing only what changed is the program's default; a saved choice of off holds.
    if (!kinUserOptions().has("displayOptimize")) kinUserOptions().putI("displayOptimize", 1);
    trace("-------------------------------------------------------------\n");
    traceOptions("AFTER load");
    trace("=============================================================\n");
}

int removeUserProgramOptions() {
    char* path = getUserLocalFilespec(kUserOptionsFile, 0);
    // Returns 0 once the file is deleted and -1 on failure or without a path. The live options
    // stay, so a later save creates the file again.
    return path ? remove(path) : -1;
}

// Parks the value under a second key so that restoreLastMecLoadedOption can bring it back, and
// saves at once so that the next run sees the change. Called again with no value present, it
// leaves the parked one in place.
void removeLastMecLoadedOption() {
    if (kinUserOptions().has("Kin_lastMecLoaded"))
        kinUserOptions().putS("Kin_lastMecLoadedRemoved", kinUserOptions().getS("Kin_lastMecLoaded", ""));
    eraseKey(kinUserOptions(), "Kin_lastMecLoaded");
    saveUserProgramOptions();
}

// Undoes removeLastMecLoadedOption. With nothing parked, the current Kin_lastMecLoaded stays, but
// the options file is still written.
void restoreLastMecLoadedOption() {
    if (kinUserOptions().has("Kin_lastMecLoadedRemoved"))
        kinUserOptions().putS("Kin_lastMecLoaded", kinUserOptions().getS("Kin_lastMecLoadedRemoved", ""));
    eraseKey(kinUserOptions(), "Kin_lastMecLoadedRemoved");
    saveUserProgramOptions();
}

// ---------------------------------------------------------------------------
// Paths
// ---------------------------------------------------------------------------

void updateDefaultPaths(const char* path, const char* key, const char* extension, int save) {
    // A path that does not exist leaves the stored default folder as it was.
    if (!pathExists(path)) return;
    std::string p(path);
    size_t slash = p.find_last_of('/');
    std::string folder = slash == std::string::npos ? std::string() : p.substr(0, slash + 1);
    kinUserOptions().putS(key, (folder + "*." + (extension ? extension : "")).c_str());
    // This writes the whole options file, so a caller updating several keys can pass 0 until the
    // last one.
    if (save) saveUserProgramOptions();
}
