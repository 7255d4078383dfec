// kin_loadsave.cpp: the project container, its older layouts, and the project
// operations that run on the main thread.
#include "kin_jobs.h"
#include "kin_loadsave.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "kin_hooks.h"
#include "kin_loadcheck.h"
#include "kin_project.h"
#include "kin_duvavovi2.h"
#include "kin_exp.h"
#include "kin_exp_overlays.h"
#include "kin_fit.h"
#include "kin_modelv1.h"
#include "kin_options.h"
#include "kin_switches.h"
#include "kin_tuning.h"
#include "zendian.h"
#include "zfilereplace.h"
#include "zmsg.h"
#include "zstr.h"
#include "ztrace.h"
#include "zvars.h"

int modelValid = 0;
int gLastModelFitDirty = 0;
int gLastFitDomain = 1;

namespace {

const int kVersions[] = {20081016, 20090128, 20090130, 20090629, 20110224, 20141021};

bool knownVersion(int v) {
    for (int k : kVersions)
        if (k == v) return true;
    return false;
}

int readInt(FILE* f, int swap, int& v) { return kineticRecordReadInt(f, swap, v); }
int writeInt(FILE* f, int v) { return kineticRecordWriteInt(f, v); }

// Reads n per-observable fit flags into the first slots; values past the last slot
// are read and dropped. e may be null: everything is dropped.
int readFitFlags(FILE* f, int swap, int n, KineticExperiment* e) {
    if (n < 0 || n > 1 << 20) return 0;
    for (int i = 0; i < n; i++) {
        int v = 0;
        if (!readInt(f, swap, v)) return 0;
        if (e && i < FDC_FITOBSERVABLES_MAX) e->fitContext.observableFitEnabled[i] = v;
    }
    return 1;
}

// A fresh system for the last model fit, owned by that fit.
TevrolSystem* newLastFitSystem(int withExperiments) {
    TevrolSystem* s = new TevrolSystem;
    s->copy(kSystem, withExperiments, 0);
    lastModelFit.fitSystem = s;
    lastModelFit.ownsSystems = true;
    return s;
}

// The last model fit of 20090128 .. 20090629: a full copy of the model.
int loadLastFitCopyingModel(FILE* f, int swap, int version) {
    TevrolSystem* s = newLastFitSystem(1);
    s->compile();
    lastModelFit.copyBestFitValuesToKineticSystem(*s);
    if (version == 20090128) {
        s->simulate(1, -1);
        return 1;
    }
    if (version == 20090130) s->simulate(1, -1);
    int count = 0;
    if (!readInt(f, swap, count) || count < 0 || count > 1 << 20) return 0;
    bool match = count == s->experiments.count;
    for (int i = 0; i < count; i++) {
        int n = 0;
        if (!readInt(f, swap, n)) return 0;
        if (!readFitFlags(f, swap, n, match ? s->experiments.vec[i] : nullptr)) return 0;
    }
    if (version == 20090629) {
        if (!match || gLastModelFitDirty)
            lastModelFit.clear();
        else
            s->simulate(1, -1);
    }
    return 1;
}

// The last model fit of 20110224 and later: its experiments named by id.
int loadLastFitById(FILE* f, int swap, int version) {
    TevrolSystem* s = newLastFitSystem(0);
    int count = 0;
    if (!readInt(f, swap, count) || count < 0 || count > 1 << 20) return 0;
    int missing = 0, masters = 0;
    for (int i = 0; i < count; i++) {
        int id = 0, n = 0;
        if (!readInt(f, swap, id) || !readInt(f, swap, n)) return 0;
        KineticExperiment* src = kSystem.getExperimentById(id);
        KineticExperiment* copy = nullptr;
        if (src) {
            copy = s->copyExperiment(src, 0, 1);
            if (src->slaveToExperimentId == -1) masters++;
        } else {
            trace("ERROR: lastModelFit contains experiment id %d not found in kSystem!\n", id);
            missing = 1;
        }
        if (!readFitFlags(f, swap, n, copy)) return 0;
    }
    if (missing) {
        lastModelFit.clear();
        return 1;
    }
    ZHashTable params(64);
    kSystem.saveParameterInfo(params);
    s->allocParameterInfo(&params);
    s->compile();
    lastModelFit.copyBestFitValuesToKineticSystem(*s);
    s->simulate(1, -1);
    gLastFitDomain = masters >= 2 ? 2 : 1;
    for (int i = 0; i < s->experiments.count; i++) {
        TevrolExperiment* e = dynamic_cast<TevrolExperiment*>(s->experiments.vec[i]);
        if (!e) continue;
        // Files of this version carry known spectra, whose coefficients the rebuild's
        // amplitude correction reads.
        if (version >= 20141021) e->solveKnownSpectraCoefficientsCp();
        e->measuredCreateFromMixstepDataRefs(&projectData, 1);
    }
    return 1;
}

// Set while a refused file's open puts the kept project back: its values held their types
// in memory before, and a value no type takes must not empty the project now.
int gPuttingBack = 0;
int typedOrPuttingBack(int typed) { return typed || gPuttingBack; }

int loadLastModelFit(FILE* f, int swap, int version) {
    lastModelFit.clear();
    if (!readInt(f, swap, gLastModelFitDirty)) return 0;
    if (!lastModelFit.loadBinary(f, swap) || !typedOrPuttingBack(typeLoadedFitRecord(lastModelFit))) return 0;
    // The file keeps chi2 and dof, from which the fit had its p-value.
    lastModelFit.gammaQ = fitGammaQ(lastModelFit.chi2, lastModelFit.dof);
    return version >= 20110224 ? loadLastFitById(f, swap, version)
                               : loadLastFitCopyingModel(f, swap, version);
}

int loadFlag(FILE* f, int swap, int& flag) { return readInt(f, swap, flag); }


// Everything after the file version, in the order of that version's layout.
int readBlocks(FILE* f, int swap, int version) {
    // A load adds to the table: defaults stay for keys that this file lacks.
    if (!zHashTableLoad(f, projectOptions)) return 0;
    applyProjectOptions(projectOptions);
    int flag = 0;
    if (!loadFlag(f, swap, flag)) return 0;
    if (flag) {
        ZHashTable scratch(64);
        if (!zHashTableLoad(f, scratch)) return 0;
    }
    if (version >= 20090629) {
        if (!loadFlag(f, swap, flag)) return 0;
        if (flag && !projectData.loadBinary(f)) return 0;
        if (!loadFlag(f, swap, flag)) return 0;
    } else {
        flag = 1;
    }
    // Typed before anything reads them: the last model fit copies and simulates them.
    if (flag && (!kSystem.loadBinary(f) || !typedOrPuttingBack(typeLoadedModel(kSystem)))) return 0;
    repairLoadedSeriesKinds(kSystem);
    repairLoadedStepSelections(kSystem);
    if (version >= 20141021) {
        if (!loadFlag(f, swap, flag)) return 0;
        globalFit.clear();
        if (flag && !globalFit.loadBinary(f, swap)) return 0;
        if (flag) globalFit.gammaQ = fitGammaQ(globalFit.chi2, globalFit.dof);
    }
    if (!loadFlag(f, swap, flag)) return 0;
    if (flag && !duvAvoviBlockLoad(f, swap)) return 0;
    if (version == 20081016) return 1;
    if (!loadFlag(f, swap, flag)) return 0;
    if (flag && !loadLastModelFit(f, swap, version)) return 0;
    if (version >= 20090130) renameExperiments(kSystem);
    return 1;
}

// The version of the system record that starts here; 0 when its head cannot be read (the
// reader refuses the record then). The file is left where it was.
int peekSystemRecordVersion(FILE* f, int& version) {
    long at = ftell(f);
    int swap = 0, longSize = 0;
    int ok = at >= 0 && loadBinaryCompatData(f, swap, longSize) && readInt(f, swap, version);
    return at >= 0 && fseek(f, at, SEEK_SET) == 0 && ok;
}

// The blocks of a current file read into records of the trial's own, with the checks of
// the read into the open project: a file refused here is refused before the open project
// is touched, which stays whole. 1 when the file passes, 0 when it is refused, -1 when the
// trial cannot tell (older layouts, whose readers move data into the open repository as
// they read): the read itself decides, and a refusal there puts the kept project back.
int trialRead(FILE* f, int swap, int version) {
    if (version != Tevrol_Version) return -1;
    ZHashTable options(64);
    if (!zHashTableLoad(f, options)) return 0;
    int flag = 0;
    if (!loadFlag(f, swap, flag)) return 0;
    if (flag) {
        ZHashTable scratch(64);
        if (!zHashTableLoad(f, scratch)) return 0;
    }
    ProjectData data;
    if (!loadFlag(f, swap, flag) || (flag && !data.loadBinary(f)) || !loadFlag(f, swap, flag)) return 0;
    TevrolSystem sys;
    if (flag) {
        // The older layouts the reader takes are 20090701 and the dated records up to
        // 20090700; any other version but the current one it refuses.
        int inner = 0;
        if (!peekSystemRecordVersion(f, inner)) return 0;
        if (inner != TevrolSystem::TevrolSystem_Version)
            return inner == 20090701 || (inner >= 20000101 && inner <= 20090700) ? -1 : 0;
        if (!sys.loadBinary(f) || !typeLoadedModel(sys)) return 0;
    }
    FitData fit;
    if (!loadFlag(f, swap, flag) || (flag && !fit.loadBinary(f, swap))) return 0;
    DuvAvoviData duv;
    if (!loadFlag(f, swap, flag) || (flag && !duv.loadBinary(f))) return 0;
    if (!loadFlag(f, swap, flag)) return 0;
    FitData last;
    if (flag) {
        int dirty = 0, count = 0;
        if (!readInt(f, swap, dirty) || !last.loadBinary(f, swap) || !typeLoadedFitRecord(last)) return 0;
        if (!readInt(f, swap, count) || count < 0 || count > 1 << 20) return 0;
        for (int i = 0; i < count; i++) {
            int id = 0, n = 0;
            if (!readInt(f, swap, id) || !readInt(f, swap, n) || !readFitFlags(f, swap, n, nullptr)) return 0;
        }
    }
    return typeLoadedFitRecord(fit) && typeLoadedRecords(data, duv) ? 1 : 0;
}

int loadBlocks(FILE* f, int swap, int version) {
    return readBlocks(f, swap, version) && typedOrPuttingBack(typeLoadedValues());
}

// The file's bytes, so that an open project can be put back exactly.
struct MemoryFile {
    char* data = nullptr;
    size_t size = 0;
    ~MemoryFile() { free(data); }
};

// The bytes a writer puts into a file, made in memory; 0 when the writer or the stream
// failed.
template <typename Write>
int writeToMemory(std::string& out, Write write) {
    MemoryFile m;
    FILE* f = open_memstream(&m.data, &m.size);
    if (!f) return 0;
    int ok = write(f);
    ok = fclose(f) == 0 && ok;
    if (ok) out.assign(m.data, m.size);
    return ok ? 1 : 0;
}

// What a refused file must not take from the open project: its file form, and what
// that form does not carry as it stands (the options before the mirrored settings are
// synced into them, the settings themselves, the selection, the revert stack).
struct KeptProject {
    std::string file;
    ZHashTable options{64};
    MirroredSettings settings{};
    int selected = -1, valid = 0, lastFitDirty = 0, lastFitDomain = 1;
    bool hadDuvavoviFile = false;
    std::string duvavoviFile;
    std::vector<ZHashTable*> revert;  // owned until handed back
    ~KeptProject() {
        for (ZHashTable* t : revert) delete t;
    }
};

// Writes the container after the magic's owner has decided what the options hold; the
// tuning table only with tuning (readers skip it).
int writeProject(FILE* f, bool tuning = true);

// Takes the open project aside without changing it; the revert stack alone moves out,
// as the load empties it.
int keepProject(KeptProject& k) {
    int ok;
    {
        PMutexLock lock(kSystem.structureMutex);
        int contexts = lastModelFit.contextsSetUp;
        ok = writeToMemory(k.file, [](FILE* f) { return writeProject(f); });
        lastModelFit.contextsSetUp = contexts;
    }
    if (!ok) return 0;
    k.options.copyFrom(projectOptions);
    k.settings = mirroredSettingsGet();
    k.selected = experimentSelected;
    k.valid = modelValid;
    k.lastFitDirty = gLastModelFitDirty;
    k.lastFitDomain = gLastFitDomain;
    k.hadDuvavoviFile = kinUserOptions().has("duvavoviFile");
    if (k.hadDuvavoviFile) k.duvavoviFile = kinUserOptions().getS("duvavoviFile", "");
    for (int i = 0; i < kinRevertStack().count; i++) {
        k.revert.push_back(kinRevertStack().vec[i]);
        kinRevertStack().vec[i] = nullptr;
    }
    kinRevertStack().clear();
    return 1;
}

void afterLoad(int measuredFromRefs);

// Puts the kept project back after a failed load, through the steps of a good open; 0
// when its bytes did not read back whole.
int restoreProject(KeptProject& k) {
    modelClear(1);
    // The failed file may have filled it; the kept project holds the one to keep.
    lastModelFit.clear();
    int ok = 0;
    FILE* f = fmemopen(&k.file[0], k.file.size(), "rb");
    if (f) {
        int magic = 0;
        if (fread(&magic, 4, 1, f) == 1) {
            PMutexLock lock(kSystem.structureMutex);
            struct PuttingBack {
                PuttingBack() { gPuttingBack = 1; }
                ~PuttingBack() { gPuttingBack = 0; }
            } puttingBack;
            // Memory may run out here as in the open that failed: the program goes on.
            try {
                ok = loadBinary(f);
            } catch (const std::bad_alloc&) {
                trace("ERROR: not enough memory to put the previous project back\n");
                ok = 0;
            }
        }
        fclose(f);
    }
    if (!ok) trace("ERROR: the previous project could not be put back whole\n");
    projectOptions.clear();
    projectOptions.copyFrom(k.options);
    mirroredSettingsSet(k.settings);
    gLastModelFitDirty = k.lastFitDirty;
    gLastFitDomain = k.lastFitDomain;
    if (k.hadDuvavoviFile)
        kinUserOptions().putS("duvavoviFile", k.duvavoviFile.c_str());
    else
        kinUserOptions().bputB("duvavoviFile", -1, nullptr, 0, 0);
    afterLoad(1);
    kinRevertStack().clear();
    for (ZHashTable* t : k.revert) kinRevertStack().add(t);
    k.revert.clear();
    experimentSelected = k.selected < kSystem.experiments.count ? k.selected : -1;
    zMsgQueue("type=Kin_ExperimentSelect expNum=%d", experimentSelected);
    modelValid = k.valid;
    return ok;
}

// Reads up to the file version and refuses what cannot be read, before anything
// of the open project is touched.
int checkBinaryHead(FILE* f, int& swap, int& version) {
    char text[32];
    int longSize = 0;
    if (fread(text, 1, 32, f) != 32 || !loadBinaryCompatData(f, swap, longSize) ||
        !readInt(f, swap, version))
        return 0;
    if (!knownVersion(version)) {
        trace("ERROR: Invalid Tevrol_Version encountered in loadBinary()\n");
        return 0;
    }
    return 1;
}

// Runs a reader; a project too large for the memory left is refused like a damaged one.
template <class Read>
int readGuarded(const char* path, Read read) {
    try {
        return read();
    } catch (const std::bad_alloc&) {
        trace("ERROR: not enough memory to open %s\n", path);
        return 0;
    }
}

// The steps after a successful load: rebuilt data, parameters, messages.
void afterLoad(int measuredFromRefs) {
    boundLoadedFitWeights();
    for (int i = 0; measuredFromRefs && i < kSystem.experiments.count; i++) {
        TevrolExperiment* e = dynamic_cast<TevrolExperiment*>(kSystem.experiments.vec[i]);
        if (e) e->measuredCreateFromMixstepDataRefs(&projectData, 1);
    }
    // The overlays of the previous project's experiments go; the loaded fit sets its own.
    clearExperimentPlotOverlays();
    if (lastModelFit.fitSystem) {
        KineticSystem* s = lastModelFit.fitSystem;
        for (int i = 0; i < s->experiments.count; i++) {
            TevrolExperiment* e = dynamic_cast<TevrolExperiment*>(s->experiments.vec[i]);
            if (e) e->measuredCreateFromMixstepDataRefs(&projectData, 1);
            if (e) kinPlotOverlaysSet(e);
        }
    }
    kinGroupParametersSave();
    kinRevertStack().clear();
    kinRevertStackPush(0, 0);
    zMsgQueue("type=Kin_UpdateThermodynamicCyclesForSystem modelEdit=%d",
              projectOptions.has("fitLevmarCycle") ? 0 : 1);
    // The text comes from the file: quoted so that it cannot add keys or messages. Like the
    // cycles, the paths switch as the file stored it; only a file that names no such switch
    // gets the paths fitted as a new path text would.
    const char* path = kSystem.viewInfo.getS("pathConstraintsReactionText", "", gBuf, resetGBufLen());
    zMsgQueue("type=Kin_UpdateEQPathsForSystem text='%s' modelEdit=%d", escapeQuotes(path, 1),
              projectOptions.has("fitLevmarLinear") ? 0 : 1);
    zMsgQueue("type=Kin_ModelDirty exp=-1 modelLoad=1");
}

// The text branch: legacy projects. Returns -1 when the file was refused before
// anything changed, else the loader's result.
int loadTextProject(const char* path) {
    ZStr* lines = zStrReadFile(path, "end_text_segment");
    if (!lines) return -1;
    std::string text;
    for (ZStr* l = lines; l; l = l->next) {
        if (l != lines) text += "\n";
        text += l->str ? l->str : "";
    }
    bool v2 = lines->str && !strcmp(lines->str, "// ZazAdarevo2");
    zStrDelete(lines);
    if (v2) {
        kinMessageBox("Oops...",
                      "Sorry, the unreleased version2 text format can't be loaded.  You should load "
                      "your old v1 version of this file instead.");
        return -1;
    }
    kinUserOptions().putS("duvavoviFile", path);
    projectOptions.clear();
    int ok = legacyTextProjectLoad(text.c_str(), path) && typeLoadedValues();
    applyProjectOptions(projectOptions);
    if (ok && !observableExprsValid(kSystem))
        kinMessageBox("Observable Expressions Notice!",
                      "Some observable expressions must be manually edited to reflect the new input "
                      "format.  Please edit those highlighted in red.\n\nExpressions should be written "
                      "in standard infix notation, rather than the previous 'rpn' format.\n\n     old: "
                      "A B +\n     new: A + B");
    return ok;
}

// Called at once after the failed save, while errno still tells why.
void saveFailedDialog(const char* path) {
    std::string text = zFileSaveFailureText(path, errno);
    trace("ERROR: %s\n", text.c_str());
    kinMessageBox("File Save Error", text.c_str());
}

}  // namespace

// ---------------------------------------------------------------------------
// Later blocks
// ---------------------------------------------------------------------------

int duvAvoviBlockPresent() { return gDuvAvoviData.containsData() ? 1 : 0; }
int duvAvoviBlockSave(FILE* file) { return gDuvAvoviData.saveBinary(file); }
// The record carries its own byte-order header.
int duvAvoviBlockLoad(FILE* file, int) {
    if (gDuvAvoviData.loadBinary(file)) return 1;
    trace("ERROR: the DuvAvovi results of the project could not be read\n");
    return 0;
}
int legacyTextProjectLoad(const char* text, const char* path) {
    std::string work = text ? text : "";
    int ok = parse(&work[0], kSystem, projectOptions, psRoot);
    if (!ok) trace("ERROR: legacy text project %s cannot be read:\n%s", path, parseErrorStr.c_str());
    return ok;
}

// ---------------------------------------------------------------------------
// Operations
// ---------------------------------------------------------------------------

void modelClear(int clearData) {
    // Running jobs use the model; they stop at their next check.
    tpCancelAll();
    {
        PMutexLock lock(kSystem.structureMutex);
        kSystem.clear();
        experimentSelected = -1;
        kSystemCycles.clear();
        kSystemPaths.clear();
    }
    modelValid = 0;
    if (clearData) projectData.clear();
    globalFit.clear();
    // The kept record was of the project that goes.
    fitRecordKeptDrop();
    gDuvAvoviData.clear();
    kinRevertStack().clear();
    kinGroupParametersSave();
    Kin_duvavoviGridSteps = 10;
    zMsgQueue("type=Kin_duvavoviCleared");
    zMsgQueue("type=Kin_ExperimentSelect expNum=-1");
}

bool modelLoad(const char* path, void (*beforeClear)()) {
    kineticRecordRefusalSet("");
    FILE* f = path ? fopen(path, "rb") : nullptr;
    if (!f) return false;
    unsigned char magic[4];
    bool binary = fread(magic, 1, 4, f) == 4 && magic[0] == 0x69 && magic[1] == 0x69 &&
                  magic[2] == 0x69 && magic[3] == 0x69;
    int swap = 0, version = 0;
    if (binary && !checkBinaryHead(f, swap, version)) {
        fclose(f);
        return false;
    }
    // A file the trial refuses leaves the open project untouched.
    int trial = binary ? readGuarded(path, [&] { return trialRead(f, swap, version); }) : -1;
    if (trial == 0) {
        fclose(f);
        trace("modelLoad(): %s refused; the open project was not touched.\n", path);
        return false;
    }
    if (binary && trial < 0) trace("modelLoad(): an older layout; %s is read without a trial\n", path);
    KeptProject kept;
    if (!keepProject(kept)) {
        fclose(f);
        trace("ERROR: the open project could not be kept; %s not loaded\n", path);
        return false;
    }
    if (beforeClear) beforeClear();
    modelClear(1);
    // A file without a last model fit must not inherit the open project's.
    lastModelFit.clear();
    gLastModelFitDirty = 0;
    gLastFitDomain = 1;
    modelValid = 1;
    if (binary) fseek(f, 4, SEEK_SET);
    {
        PMutexLock lock(kSystem.structureMutex);
        trace("Begin loading file %s ...\n", path);
        modelValid = binary ? readGuarded(path, [&] { return loadBinary(f); })
                            : readGuarded(path, [&] { return loadTextProject(path) > 0 ? 1 : 0; });
        trace("modelValid = %d after load.\n", modelValid);
    }
    fclose(f);
    if (!modelValid) {
        // The refusal's reason outlives the reading back of the kept project.
        std::string why = kineticRecordRefusal();
        if (restoreProject(kept))
            trace("modelLoad() failed; the previous project was kept.\n");
        else
            trace("ERROR: modelLoad() failed and the previous project could not be put back whole\n");
        kineticRecordRefusalSet(why.c_str());
        return false;
    }
    // Early text projects carry their measured data in the experiments, not in the
    // repository: rebuilding from references would drop it.
    afterLoad(binary ? 1 : 0);
    trace("modelLoad() completed.\n");
    return modelValid == 1;
}

int loadBinary(FILE* f) {
    char text[33];
    if (fread(text, 1, 32, f) != 32) return 0;
    text[32] = 0;
    trace("Loading file saved with version %s\n", text);
    int swap = 0, longSize = 0, version = 0;
    if (!loadBinaryCompatData(f, swap, longSize)) return 0;
    projectOptions.clear();
    setDefaultProjectOptions(0, 0);
    if (!readInt(f, swap, version)) return 0;
    if (!knownVersion(version)) {
        trace("ERROR: Invalid Tevrol_Version encountered in loadBinary()\n");
        return 0;
    }
    return loadBlocks(f, swap, version);
}

int saveBinary(FILE* f) {
    syncProjectOptionsToAppState();
    return writeProject(f);
}

namespace {

// The tuning variables by name and value. The registry's own table holds where each
// variable lives in this process: addresses that differ from run to run and tell a reader
// nothing. Readers skip the table either way, so files written before still open.
int saveTuningValues(FILE* f) {
    ZHashTable values(64);
    int i = -1;
    ZVarPtr* v = nullptr;
    while (zVarsEnum(i, v)) values.putD(v->name, v->getDouble());
    return zHashTableSave(values, f);
}

// The fit record as a job's request found it: while that job runs its worker rewrites
// globalFit, and a save writes these bytes instead. The record belongs to the job that
// opens next after the keep (gKeptRun); no other job, and no other project, may use it.
std::string gKeptFitRecord;
bool gFitRecordKept = false;
bool gKeptPending = false;  // kept at a request whose job has not opened yet
int gKeptRun = 0;

void keptRecordDrop() {
    gFitRecordKept = false;
    gKeptPending = false;
    gKeptRun = 0;
    gKeptFitRecord.clear();
}

int openJobRun() {
    int run = kinJobRun(KJ_FIT);
    return run ? run : kinJobRun(KJ_DUVAVOVI);
}

// While its job is open, or its worker has not yet let go of the record after the end.
bool keptRecordInUse() {
    if (!gFitRecordKept || !gKeptRun) return false;
    int open = openJobRun();
    return open == gKeptRun || (!open && kinJobWorkerMayWrite());
}

int writeFitRecord(FILE* f) {
    if (!keptRecordInUse()) return globalFit.saveBinary(f);
    return fwrite(gKeptFitRecord.data(), 1, gKeptFitRecord.size(), f) == gKeptFitRecord.size() ? 1 : 0;
}

// The last model fit's flag and, when there is one, its block.
int writeLastModelFit(FILE* f) {
    int last = lastModelFit.fitFuncType == FT_MODEL && lastModelFit.fitSystem;
    if (!writeInt(f, last)) return 0;
    if (!last) return 1;
    lastModelFit.contextsSetUp = 0;
    KineticSystem* s = lastModelFit.fitSystem;
    int ok = writeInt(f, gLastModelFitDirty) && lastModelFit.saveBinary(f) && writeInt(f, s->experiments.count);
    for (int i = 0; ok && i < s->experiments.count; i++) {
        KineticExperiment* e = s->experiments.vec[i];
        ok = writeInt(f, e->id) && writeInt(f, FDC_FITOBSERVABLES_MAX);
        for (int k = 0; ok && k < FDC_FITOBSERVABLES_MAX; k++)
            ok = writeInt(f, e->fitContext.observableFitEnabled[k]);
    }
    return ok ? 1 : 0;
}

int writeProject(FILE* f, bool tuning) {
    char text[32] = {0};
    strncpy(text, getVersionString(), 31);
    int ok = writeInt(f, Tevrol_Magic) && fwrite(text, 1, 32, f) == 32 && saveBinaryCompatData(f) &&
             writeInt(f, Tevrol_Version);
    ok = ok && saveProjectOptions(f);
    int vars = tuning && zVarsCount() > 0;
    ok = ok && writeInt(f, vars) && (!vars || saveTuningValues(f));
    int repo = projectData.traces.count > 0;
    ok = ok && writeInt(f, repo) && (!repo || projectData.saveBinary(f));
    int model = kSystem.reagentCount() > 0;
    ok = ok && writeInt(f, model) && (!model || kSystem.saveBinary(f));
    ok = ok && writeInt(f, 1) && writeFitRecord(f);
    // A search's partial results are written as they stand: a later search resumes them.
    int duv = duvAvoviBlockPresent();
    ok = ok && writeInt(f, duv) && (!duv || duvAvoviBlockSave(f));
    return ok && writeLastModelFit(f) ? 1 : 0;
}

}  // namespace

namespace {

// The series scale factors of the model, which a fit's scale pass marks as fitted there: a
// fit discarded later must not leave its marks.
bool isSeriesScaleFactor(const KineticParameterInfo& p) {
    return p.type == KineticParameterInfo::PI_OBS_CONST && !strncmp(p.name, "scale_", 6);
}

int writeScaleFactorFitFlags(FILE* f) {
    int n = 0;
    for (KineticParameterInfo& p : kSystem.paramInfo) n += isSeriesScaleFactor(p);
    int ok = writeInt(f, n);
    for (KineticParameterInfo& p : kSystem.paramInfo) {
        if (!ok || !isSeriesScaleFactor(p)) continue;
        int len = (int)strlen(p.name);
        ok = writeInt(f, len) && fwrite(p.name, 1, (size_t)len, f) == (size_t)len && writeInt(f, p.fitFlag);
    }
    return ok;
}

// Factors the model no longer has are passed over.
int readScaleFactorFitFlags(FILE* f) {
    int n = 0;
    if (!readInt(f, 0, n) || n < 0) return 0;
    for (int i = 0; i < n; i++) {
        int len = 0, flag = 0;
        if (!readInt(f, 0, len) || len < 0 || len > 4096) return 0;
        std::string name((size_t)len, '\0');
        if (fread(&name[0], 1, (size_t)len, f) != (size_t)len || !readInt(f, 0, flag)) return 0;
        KineticParameterInfo* p = kSystem.paramGetByName(name.c_str());
        if (p && isSeriesScaleFactor(*p)) p->fitFlag = flag;
    }
    return 1;
}

}  // namespace

void fitRecordKeepForSave() {
    keptRecordDrop();
    if (writeToMemory(gKeptFitRecord, [](FILE* f) { return globalFit.saveBinary(f); })) {
        gFitRecordKept = true;
        gKeptPending = true;
    }
    if (!gFitRecordKept) trace("ERROR: the fit record could not be kept for saves during the job\n");
}

int fitRecordsSnapshot(std::string& out) {
    PMutexLock lock(kSystem.structureMutex);
    int contexts = lastModelFit.contextsSetUp;
    int ok = writeToMemory(out, [](FILE* f) {
        return globalFit.saveBinary(f) && writeInt(f, gLastFitDomain) && writeLastModelFit(f) &&
               writeScaleFactorFitFlags(f);
    });
    lastModelFit.contextsSetUp = contexts;
    return ok;
}

int fitRecordsRestore(const std::string& records) {
    globalFit.clear();
    lastModelFit.clear();
    int ok = 0, domain = 1, last = 0;
    FILE* f = records.empty() ? nullptr : fmemopen((void*)records.data(), records.size(), "rb");
    if (f) {
        PMutexLock lock(kSystem.structureMutex);
        ok = globalFit.loadBinary(f, 0) && readInt(f, 0, domain) && readInt(f, 0, last);
        if (ok) globalFit.gammaQ = fitGammaQ(globalFit.chi2, globalFit.dof);
        if (ok && last) ok = loadLastModelFit(f, 0, Tevrol_Version);
        ok = ok && readScaleFactorFitFlags(f);
        fclose(f);
    }
    if (!ok) {
        trace("ERROR: the earlier fit records could not be put back\n");
        globalFit.clear();
        lastModelFit.clear();
    }
    gLastFitDomain = domain == 2 ? 2 : 1;
    // The overlays follow the fit that is back, as after an open.
    clearExperimentPlotOverlays();
    KineticSystem* s = lastModelFit.fitSystem;
    for (int i = 0; s && i < s->experiments.count; i++)
        if (TevrolExperiment* e = dynamic_cast<TevrolExperiment*>(s->experiments.vec[i])) kinPlotOverlaysSet(e);
    return ok;
}

int projectDigest(unsigned long long& digest) {
    std::string bytes;
    int ok;
    {
        PMutexLock lock(kSystem.structureMutex);
        // A save forgets the last fit's contexts; a question must leave them as they are.
        int contexts = lastModelFit.contextsSetUp;
        syncProjectOptionsToAppState();
        // The tuning table is written for the record but never read back: the window's
        // own colours and sizes in it are no change to the project. The pause of the
        // simulation in it is the user's own choice, which a save writes: it counts.
        ok = writeToMemory(bytes, [](FILE* f) { return writeProject(f, false) && writeInt(f, Kin_suspendCalculation); });
        lastModelFit.contextsSetUp = contexts;
    }
    if (!ok) return 0;
    // FNV-1a over the bytes: differing files give differing digests but for chance.
    unsigned long long h = 14695981039346656037ull;
    for (unsigned char c : bytes) {
        h ^= c;
        h *= 1099511628211ull;
    }
    digest = h;
    return 1;
}

int modelRecordDigestIfFree(unsigned long long& digest) {
    if (!kSystem.structureMutex.tryLock()) return -1;
    std::string bytes;
    int ok = writeToMemory(bytes, [](FILE* f) { return kSystem.saveBinary(f); });
    kSystem.structureMutex.unlock();
    if (!ok) return 0;
    unsigned long long h = 14695981039346656037ull;
    for (unsigned char c : bytes) {
        h ^= c;
        h *= 1099511628211ull;
    }
    digest = h;
    return 1;
}

void fitRecordKeptJobOpened(int previousRun, int run) {
    if (gKeptPending) {
        gKeptPending = false;
        gKeptRun = run;
        return;
    }
    // A job that goes on under a new run (a fit's second pass) keeps its record; any other
    // job kept none, and a record of an earlier job is no state of this one.
    if (gFitRecordKept && gKeptRun && gKeptRun == previousRun) {
        gKeptRun = run;
        return;
    }
    keptRecordDrop();
}

void fitRecordKeptJobClosed(int run) {
    if (run && run == gKeptRun && !kinJobWorkerMayWrite()) keptRecordDrop();
}

void fitRecordKeptDrop() { keptRecordDrop(); }

int modelSave(const char* path) {
    trace("modelSave( %s )\n", path);
    if (!observableExprsValid(kSystem)) {
        kinMessageBox("Observable Expression Error",
                      "This model contains experiments with invalid observable expressions, shown in "
                      "red.  They must be repaired or removed before saving.");
        return 0;
    }
    int ok = zFileWriteReplacing(path, "wb", [&](FILE* f) {
        int saved;
        {
            PMutexLock lock(kSystem.structureMutex);
            trace("Begin saveBinary %s ...\n", path);
            errno = 0;
            saved = saveBinary(f);
            int err = errno;  // the trace line must not hide why the write failed
            trace("Finished saveBinary, success = %d\n", saved);
            errno = err;
        }
        if (!saved) return 0;
        trace("Begin end-string add on\n");
        errno = 0;
        int tail = fprintf(f, "\n// File saved by Tevrol %s\n\n", getVersionString()) > 0;
        int err = errno;
        trace("Finished end-string add on\n");
        errno = err;
        return tail;
    });
    int err = errno;
    trace("File %s is now closed.\n", path);
    trace("Leaving modelSave( %s )\n", path);
    if (!ok) {
        errno = err;
        saveFailedDialog(path);
    }
    return ok;
}
