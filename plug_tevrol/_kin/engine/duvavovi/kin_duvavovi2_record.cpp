// kin_duvavovi2_record.cpp: the binary record of the DuvAvovi store and its older versions.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "kin_hooks.h"
#include "kin_project.h"
#include "kin_duvavovi2.h"
#include "kin_tuning.h"
#include "zendian.h"
#include "zplatform.h"
#include "ztrace.h"

namespace {

int writeI32(FILE* f, int v) {
    int32_t x = v;
    return fwrite(&x, sizeof x, 1, f) == 1;
}
int writeF64(FILE* f, double v) { return fwrite(&v, sizeof v, 1, f) == 1; }
int readI32(FILE* f, int swap, int& v) {
    int32_t x;
    if (freadEndian(&x, sizeof x, 1, f, swap) != 1) return 0;
    v = x;
    return 1;
}
int readF64(FILE* f, int swap, double& v) { return freadEndian(&v, sizeof v, 1, f, swap) == 1; }

// Writes every FitSet (or GridSet) of table, each under its own mutex, in the order of
// their keys: the table's own order follows the history of its inserts, so a project
// saved, opened and saved again would list the same sets in another order.
template <class Set>
int saveTable(FILE* f, ZHashTable& table, PMutex& mutex, const char* what) {
    PMutexLock lock(mutex);
    trace("DuvAvovi saving %d %s\n", table.numRecords, what);
    std::vector<std::pair<std::string, Set*>> sets;
    for (int i = 0; i < table.size; i++)
        if (const char* key = table.getKey(i)) sets.emplace_back(key, (Set*)table.getValp(i));
    std::sort(sets.begin(), sets.end(),
              [](const std::pair<std::string, Set*>& a, const std::pair<std::string, Set*>& b) { return a.first < b.first; });
    int ok = writeI32(f, (int)sets.size());
    for (size_t i = 0; ok && i < sets.size(); i++) {
        Set* s = sets[i].second;
        PMutexLock setLock(s->mutex);
        ok = s->saveBinary(f);
    }
    return ok;
}

// A 20080609 record may name sets by old rate names; converts the name under key in place.
void convertOld(FitSet& s, const char* key, char* out) {
    char* name = s.properties.getS(key);
    duvAvoviConvertOldRateName(name ? name : "", out, PARAMNAME_MAXLEN);
}

// 1 when every fit of the set has the parameter: the store sorts and reads its sets by
// their parameters, and a damaged file must not turn into a failed assertion there.
// The oldest records' sets are renamed on reading while their fits keep the names they
// were saved with, so those are not checked.
int fitsHoldParameter(FitSet& s, const char* name) {
    for (int i = 0; i < s.fitCount; i++)
        if (!s.ppFitData[i] || !s.ppFitData[i]->paramByName(name)) return 0;
    return 1;
}

// The normalized set, the report and the extreme-value scans sort the fits of every set
// by each parameter of the best fit, so every fit must hold all of them, as the fits a
// search makes do (each starts as a copy of the best fit). The oldest records keep the
// saved names in both the best fit and its fits, so this holds for them too.
int fitsHoldBestFitParameters(FitSet& s, FitData& best) {
    for (int i = 0; i < best.paramTotal(); i++) {
        ParamInfo* p = best.paramByOrder(i);
        if (p && !fitsHoldParameter(s, p->name)) {
            trace("ERROR: a DuvAvovi set holds fits without the best fit's parameter %s\n", p->name);
            return 0;
        }
    }
    return 1;
}

}  // namespace

int DuvAvoviData::saveBinary(FILE* f) {
    trace("DuvAvovi::saveBinary() begin ...\n");
    int ok = saveBinaryCompatData(f) && writeI32(f, DuvAvoviData_Version) && bestFit.saveBinary(f) &&
             zHashTableSave(settings, f);
    ok = ok && saveTable<FitSet>(f, boundaryFitSets, boundaryMutex, "boundary FitSets");
    ok = ok && saveTable<GridSet>(f, gridFitSets, gridMutex, "GridSets");
    trace("DuvAvovi saving misc params\n");
    ok = ok && writeI32(f, boundariesComplete) && writeI32(f, gridsComplete) && writeF64(f, chi2Min) &&
         writeF64(f, chi2Max) && writeI32(f, stale) && duvAvoviPlots.saveBinary(f);
    trace(ok ? "DuvAvovi saveBinary() completed.\n" : "ERROR: DuvAvovi saveBinary() failed to write\n");
    return ok;
}

namespace {

// The body of a record after its version; 0 on any short or damaged part.
int loadBody(DuvAvoviData& d, FILE* f, int swap, int version) {
    bool old = version == 20080609;
    if (!old) trace("DuvAvovi loading bestFit\n");
    if (!d.bestFit.loadBinary(f, swap)) return 0;
    if (!old && !zHashTableLoad(f, d.settings)) return 0;
    int n = 0;
    if (!fitRecordReadCount(f, swap, n, 8)) return 0;
    if (!old) trace("DuvAvovi loading %d FitSets\n", n);
    for (int i = 0; i < n; i++) {
        FitSet* s = new FitSet;
        char name[PARAMNAME_MAXLEN];
        if (!s->loadBinary(f, swap) || !s->properties.getS("paramName1")) {
            trace("ERROR: DuvAvovi boundary set %d of %d is damaged or unnamed\n", i + 1, n);
            delete s;
            return 0;
        }
        convertOld(*s, "paramName1", name);
        if (old && strcmp(name, s->properties.getS("paramName1"))) {
            trace("Converting %s to ", s->properties.getS("paramName1"));
            trace("%s\n", name);
            s->properties.putS("paramName1", name);
        }
        if (!fitsHoldBestFitParameters(*s, d.bestFit)) {
            delete s;
            return 0;
        }
        if (!old && !fitsHoldParameter(*s, name)) {
            trace("ERROR: DuvAvovi boundary set of %s holds fits without that parameter\n", name);
            delete s;
            return 0;
        }
        if (!old) trace("Loading boundaryFitSet for parameter %s\n", name);
        d.fileBoundaryFitSet(name, s);
    }
    if (!fitRecordReadCount(f, swap, n, 8)) return 0;
    if (!old) trace("DuvAvovi loading %d GridSets\n", n);
    for (int i = 0; i < n; i++) {
        GridSet* g = new GridSet;
        char a[PARAMNAME_MAXLEN], b[PARAMNAME_MAXLEN];
        if (!g->loadBinary(f, swap) || !g->properties.getS("paramName1") || !g->properties.getS("paramName2")) {
            trace("ERROR: DuvAvovi grid %d of %d is damaged or unnamed\n", i + 1, n);
            delete g;
            return 0;
        }
        convertOld(*g, "paramName1", a);
        convertOld(*g, "paramName2", b);
        if (old) {
            g->properties.putS("paramName1", a);
            g->properties.putS("paramName2", b);
        } else {
            trace("Loading gridSet for %s vs %s\n", a, b);
        }
        if (!fitsHoldBestFitParameters(*g, d.bestFit)) {
            delete g;
            return 0;
        }
        if (!old && (!fitsHoldParameter(*g, a) || !fitsHoldParameter(*g, b))) {
            trace("ERROR: DuvAvovi grid of %s vs %s holds fits without those parameters\n", a, b);
            delete g;
            return 0;
        }
        d.fileGridFitSet(a, b, g);
    }
    if (!old) trace("DuvAvovi loading misc params\n");
    int bc, gc, st;
    double lo, hi;
    if (!readI32(f, swap, bc) || !readI32(f, swap, gc) || !readF64(f, swap, lo) || !readF64(f, swap, hi) ||
        !readI32(f, swap, st))
        return 0;
    d.boundariesComplete = bc;
    d.gridsComplete = gc;
    d.chi2Min = lo;
    d.chi2Max = hi;
    d.stale = st;
    if (version == DuvAvoviData::DuvAvoviData_Version && !d.duvAvoviPlots.loadBinary(f)) return 0;
    return 1;
}

}  // namespace

int DuvAvoviData::loadBinary(FILE* f) {
    zassert(!gComputingDuvAvovi && "cannot load while computing duvavovi");
    int swap = 0, longSize = 0;
    if (!loadBinaryCompatData(f, swap, longSize)) return 0;
    stale = 0;
    settings.clear();
    int version = 0;
    if (!readI32(f, swap, version)) return 0;
    trace("DuvAvovi load version %d, byteswap=%d\n", version, swap);
    int ok = 0;
    if (version == DuvAvoviData_Version || version == 20110831 || version == 20080609) {
        ok = loadBody(*this, f, swap, version);
    } else {
        trace("ERROR: DuvAvovi record of unknown version %d\n", version);
    }
    if (!ok) {
        // A half-read store would be taken for results: leave it empty instead.
        clear();
        settings.clear();
        stale = 0;
        return 0;
    }
    // A store saved from an exact fit (best chi2 0) needs its ratio floor back.
    updateChi2Floor();
    computeNormalizedBoundaryFitSet(Kin_duvavoviNormPlotTolerance);
    kinDuvAvoviViewsRebuild();
    trace("DuvAvovi loadBinary() completed.\n");
    return 1;
}
