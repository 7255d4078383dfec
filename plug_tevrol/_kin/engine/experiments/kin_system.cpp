// TevrolSystem: the plug-in's experiments, its versioned record, repository queries,
// and the naming of experiments and series.
#include "kin_system.h"

#include <cstring>
#include <string>

#include "kin_project.h"
#include "kin_data.h"
#include "zendian.h"
#include "kin_util.h"
#include "ztrace.h"

namespace {

// Older block versions that loadBinary converts.
enum {
    // The version is the second item of a block. Each value here selects its own path in
    // loadBinary, so these numbers must keep matching what was written to disk.
    kVersionMeasuredIds = 20090701,  // experiments list repository ids
    kVersionEmbedded = 20090700,     // bare base record, data inside the experiments
};

// Null when the experiment is of another class; callers must test the result before using it.
TevrolExperiment* tevrol(KineticExperiment* e) {
    return dynamic_cast<TevrolExperiment*>(e);
}

// The text with white space cut at both ends; the stored expression stays as it is.
std::string trimmed(const char* text) {
    std::string s = text ? text : "";
    size_t a = s.find_first_not_of(" \t\r\n\f\v");
    // Text of nothing but white space has no first kept character, so it ends here rather than
    // reaching substr with npos.
    if (a == std::string::npos) return "";
    size_t b = s.find_last_not_of(" \t\r\n\f\v");
    // Both ends are inclusive, hence the + 1: " AB " gives a = 1 and b = 2, so two characters are
    // kept.
    return s.substr(a, b - a + 1);
}

}  // namespace

// ---------------------------------------------------------------------------
// TevrolSystem
// ---------------------------------------------------------------------------

KineticExperiment* TevrolSystem::newExperiment() {
    // The new experiment is already in the list on return, so a caller must not add it again.
    TevrolExperiment* e = new TevrolExperiment(this);
    experiments.add(e);
    return e;
}

int TevrolSystem::saveBinary(FILE* file) {
    // loadBinary reads in this same order: compatibility data, version, then the base record. A
    // failed write ends the save before the base record is begun.
    if (!saveBinaryCompatData(file) || !kineticRecordWriteInt(file, TevrolSystem_Version)) return 0;
    return KineticSystem::saveBinary(file);
}

int TevrolSystem::convertOldData() {
    return convertMeasuredToRefsByMixstep(this, &projectData);
}

int TevrolSystem::loadBinary(FILE* file) {
    // Remembered before anything is read, because the oldest layout has to be read again from this
    // point.
    long at = ftell(file);
    int swap = 0, longSize = 0, version = 0;
    if (!loadBinaryCompatData(file, swap, longSize)) return 0;
    if (!kineticRecordReadInt(file, swap, version)) return 0;
    // Versions are matched exactly, apart from the old embedded range. A block marked 20091207,
    // for instance, fits no branch and is refused with 0.
    if (version == TevrolSystem_Version) return KineticSystem::loadBinary(file);
    if (version == kVersionMeasuredIds) {
        if (!KineticSystem::loadBinary(file)) return 0;
        // The base record has to be loaded first, since the conversion works on the experiments it
        // fills in.
        return convertOldData();
    }
    if (version <= kVersionEmbedded) {
        // This layout has no block header of its own, so the bytes just read belong to the base
        // record. Going back to the start lets the base class read them itself; an unknown
        // position (ftell gave -1) fails the load.
        if (at < 0 || fseek(file, at, SEEK_SET) != 0) return 0;
        if (!KineticSystem::loadBinary(file)) return 0;
        // The embedded data must be in projectData before convertOldData turns the experiments'
        // measured data into references to it.
        if (!importDataFromSystem(this, &projectData)) return 0;
        return convertOldData();
    }
    trace("Bad version read in TevrolSystem::loadBinary!\n");
    return 0;
}

int TevrolSystem::measuredRefsId(int id, int mark) {
    int total = 0;
    for (int i = 0; i < experiments.count; i++) {
        TevrolExperiment* e = tevrol(experiments.vec[i]);
        if (!e) continue;
        int n = e->measuredRefsId(id);
        total += n;
        // Only experiments that hold the id are flagged. With counts of 2 and 0 and mark set, the
        // result is 2 and just the first becomes stale; with mark 0 nothing is changed.
        if (mark && n) e->measuredStale = 1;
    }
    return total;
}

int TevrolSystem::spectraRefsId(int id) {
    int total = 0;
    for (int i = 0; i < experiments.count; i++) {
        TevrolExperiment* e = tevrol(experiments.vec[i]);
        if (e) total += e->observableSpectraRefsId(id);
    }
    return total;
}

// Looks through the masters for a spectrum tied to an observable named like the species. A
// spectrum from an experiment with transformed observables wins over a plain one, wherever it
// stands in the list; among equals the first found is used.
int TevrolSystem::getExtinctionCoefficientForSpecies(const char* species, double wavelength,
                                                     double& coef) {
    KineticTrace* plain = nullptr;
    KineticTrace* transformed = nullptr;
    std::string name = species ? species : "";
    for (int i = 0; i < experiments.count && !transformed; i++) {
        KineticExperiment* e = experiments.vec[i];
        if (!e->isMaster()) continue;
        int svd = e->viewInfo.getI("hasTransformedObservables", 0);
        for (int j = 0; j < e->observableInstructions.count; j++) {
            // The whole trimmed expression must equal the name, case included: " A " matches "A",
            // but "A+B" or "2*A" does not.
            if (trimmed(e->observableInstructions.vec[j]) != name) continue;
            char key[48];
            snprintf(key, sizeof key, "observableSpectraId%d", j);
            // The spectrum id is stored per observable position, so observable 3 is looked up
            // under "observableSpectraId3".
            if (!e->viewInfo.has(key)) continue;
            KineticTrace* t = projectData.getTraceFromId(e->viewInfo.getI(key, -1));
            // An id that the repository does not resolve is passed over, and the search goes on.
            if (!t) continue;
            if (svd) {
                transformed = t;
                // Leaves the inner loop only; the outer loop then stops because transformed is
                // set.
                break;
            }
            // Kept as a fallback while the search continues for a transformed one.
            if (!plain) plain = t;
        }
    }
    KineticTrace* t = transformed ? transformed : plain;
    if (!t) return 0;
    coef = t->getElemSLERP(wavelength, 0);
    return 1;
}

// ---------------------------------------------------------------------------
// Naming and checks
// ---------------------------------------------------------------------------

int getIndexForNthMasterExperiment(KineticSystem& system, int n) {
    int k = 0;
    for (int i = 0; i < system.experiments.count; i++) {
        if (!system.experiments.vec[i]->isMaster()) continue;
        // k counts the masters passed so far. With masters at indices 0, 3 and 5, n = 1 gives 3; a
        // negative n matches none and gives -1.
        if (k++ == n) return i;
    }
    return -1;
}

const char* getExperimentSeriesSuffix(int n) {
    thread_local char buf[256];
    if (n < 0) n = 0;
    // The letter is repeated once more for each full round of 26: n = 52 gives length 3 and 'a',
    // so "aaa".
    int len = n / 26 + 1;
    // Leaves one byte of the buffer for the terminator.
    if (len > (int)sizeof buf - 1) len = (int)sizeof buf - 1;
    memset(buf, 'a' + n % 26, (size_t)len);
    buf[len] = 0;
    return buf;
}

void renameExperiments(KineticSystem& system) {
    int ordinal = 0;
    for (int i = 0; i < system.experiments.count; i++) {
        KineticExperiment* master = system.experiments.vec[i];
        if (!master->isMaster()) continue;
        // Counts masters only, so numbers stay consecutive whatever other experiments lie between
        // them in the list.
        ordinal++;
        // Large enough for the longest suffix, 255 letters, after "Experiment " and a ten-digit
        // number.
        char name[320];
        snprintf(name, sizeof name, "Experiment %d", ordinal);
        master->viewInfo.putS("name", name);
        // -1 means the master has no series, so it keeps the name without letters.
        if (master->mixstepIndexForSeries == -1) continue;
        v2::ZTLVec<KineticExperiment*> series;
        master->getSeries(series, 1);
        for (size_t k = 0; k < series.size(); k++) {
            if (!series[k]) continue;
            snprintf(name, sizeof name, "Experiment %d%s", ordinal, getExperimentSeriesSuffix((int)k));
            series[k]->viewInfo.putS("name", name);
        }
    }
}

bool observableExprsValid(KineticSystem& system) {
    for (int i = 0; i < system.experiments.count; i++) {
        // Any nonzero entry counts as a failure; a system without experiments is valid.
        for (int err : system.experiments.vec[i]->observableError)
            if (err) return false;
    }
    return true;
}

namespace {

// One line of a series condition that varies across the members.
void dumpCondition(v2::ZTLVec<KineticExperiment*>& series, const char* label, int type, int m) {
    // The first member answers for the whole series, so the list must not be empty; seriesDump
    // ensures this by asking for more than one member.
    if (!series[0]->seriesParamVaries(type, m, 0)) return;
    printf("    %s: ", label);
    for (KineticExperiment* e : series) printf("%g ", e->getSeriesValue(type, m, 0));
    printf("\n");
}

void dumpSeriesStep(KineticSystem& system, v2::ZTLVec<KineticExperiment*>& series, int m) {
    typedef KineticParameterInfo KPI;
    printf("   (ms%d id=%d)\n", m, series[0]->mixsteps[m].id);
    // Concentrations are kept per reagent and need a loop; the three conditions below have a
    // single value per mixing step, at index 0.
    for (int r = 0; r < system.reagentCount(); r++) {
        if (!series[0]->seriesParamVaries(KPI::PI_INIT_COND, m, r)) continue;
        printf("    CONC %-10s: ", system.reagents.vec[r]);
        for (KineticExperiment* e : series) printf("%g ", e->getSeriesConcentration(m, r));
        printf("\n");
    }
    dumpCondition(series, "VOLT", KPI::PI_VOLTAGE, m);
    dumpCondition(series, "TEMP", KPI::PI_TEMPERATURE, m);
    dumpCondition(series, "SOLV", KPI::PI_SOLVENTCONC, m);
}

}  // namespace

void seriesDump(KineticSystem& system) {
    trace("----------------------- Series Experiment Info\n");
    trace("There are %d experiments.\n", system.experiments.count);
    for (int i = 0; i < system.experiments.count; i++) {
        KineticExperiment* master = system.experiments.vec[i];
        if (!master->isMaster()) continue;
        printf("  Exp index %d, id=%d ", i, master->id);
        for (int m = 0; m < master->mixstepCount; m++) printf("(ms%d id=%d) ", m, master->mixsteps[m].id);
        printf("\n");
        v2::ZTLVec<KineticExperiment*> series;
        // A series of one has nothing to compare, so only its heading line is printed.
        if (master->getSeries(series, 1) > 1) {
            for (int m = 0; m < master->mixstepCount; m++) dumpSeriesStep(system, series, m);
        }
        printf("\n");
    }
    trace("The next unique experiment id will be: %d\n", system.nextExperimentId);
}
