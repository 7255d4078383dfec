// kin_duvavovi2.cpp: the DuvAvovi store, its locks and its small queries.
#include "kin_duvavovi2.h"

#include <algorithm>
#include <cstring>

#include "kin_fit.h"
#include "kin_hooks.h"
#include "kin_tuning.h"
#include "zplatform.h"

DuvAvoviData gDuvAvoviData;

// Gathers the global tuning values and the store's own settings table into one value that the
// caller holds as a copy.
DuvAvoviSettings duvAvoviSettingsFromTuning() {
    DuvAvoviSettings s;
    s.searchMultiple = Kin_duvavoviSearchMultiple;
    s.searchMultMin = Kin_duvavoviSearchMultMin;
    s.searchMultMax = Kin_duvavoviSearchMultMax;
    s.maxParameterValue = Kin_duvavoviMaxParameterValue;
    s.paramsInRange = Kin_duvavoviParamsInRange;
    s.refineFits = Kin_duvavoviRefineFits;
    s.sampleInterior = Kin_duvavoviSampleInterior;
    // The step count is clamped to its two limits, whatever the tuning value says.
    s.gridSteps = std::min(std::max(Kin_duvavoviGridSteps, kDuvAvoviGridStepsMin), kDuvAvoviGridStepsMax);
    s.normPlotTolerance = Kin_duvavoviNormPlotTolerance;
    s.pool = Kin_threadPool;
    s.calcLBoundDetail = Kin_duvavoviCalcLBoundDetail;
    s.unionBounds = Kin_duvavoviUnionBounds;
    ZHashTable& table = gDuvAvoviData.settings;
    // "enabled" is the switch for the user's ranges and shares the table with them, so the loop
    // below leaves it out. Slots without a key are skipped too.
    s.userRanges = table.getI("enabled");
    for (int i = 0; i < table.size; i++) {
        const char* key = table.getKey(i);
        if (key && strcmp(key, "enabled")) s.ranges[key] = table.getD(key);
    }
    s.fit = fitSettingsFromTuning();
    return s;
}

DuvAvoviData::DuvAvoviData()
    : settings(64), boundaryFitSets(64), gridFitSets(64), boundariesComplete(0), gridsComplete(0),
      chi2Min(0), chi2Max(0), stale(0) {}

DuvAvoviData::~DuvAvoviData() { clear(); }

// Empties the whole store for reuse; the destructor runs it as well. It holds no lock across the
// steps: clearBoundaries and clearGrids each take their own, so a caller must not already hold
// those mutexes unless they are recursive.
void DuvAvoviData::clear() {
    stale = 1;
    boundariesComplete = 0;
    gridsComplete = 0;
    bestFit.clear();
    clearBoundaries();
    clearGrids();
    releaseEngines();
    chi2Min = 0;
    chi2Max = 0;
    duvAvoviPlots.clear();
    kinDuvAvoviViewsReset();
}

void DuvAvoviData::clearBoundaries() {
    {
        PMutexLock lock(boundaryMutex);
        for (int i = 0; i < boundaryFitSets.size; i++) {
            if (!boundaryFitSets.getKey(i)) continue;
            FitSet* set = (FitSet*)boundaryFitSets.getValp(i);
            if (!set) continue;
            // The set's own mutex is taken inside boundaryMutex, so code that needs both must keep
            // that order. It is released before the delete, since a mutex must not be destroyed
            // while locked.
            set->mutex.lock();
            set->clear(true);
            set->mutex.unlock();
            delete set;
        }
        // The table is emptied under the same lock as the deletes, so boundaryFitSet cannot hand
        // out a pointer that was just freed.
        boundaryFitSets.clear();
    }
    {
        // This set is a member of the store, not a table entry, so it is emptied and not deleted.
        // boundaryMutex has been released by now.
        PMutexLock lock(normalizedBoundaryFitSet.mutex);
        normalizedBoundaryFitSet.clear(true);
    }
    boundariesComplete = 0;
    // Dropping the boundaries also marks the grids as incomplete, although the grid sets stay in
    // their table until clearGrids.
    gridsComplete = 0;
}

void DuvAvoviData::clearGrids() {
    {
        PMutexLock lock(gridMutex);
        for (int i = 0; i < gridFitSets.size; i++) {
            if (!gridFitSets.getKey(i)) continue;
            delete (GridSet*)gridFitSets.getValp(i);
        }
        gridFitSets.clear();
    }
    gridsComplete = 0;
}

// Only boundary sets count as data here; a store that holds nothing but grids answers false.
bool DuvAvoviData::containsData() {
    PMutexLock lock(boundaryMutex);
    return boundaryFitSets.numRecords > 0;
}

// Takes no lock although it reads bestFit; bestFitParamsInDuvAvovi reaches it with bestFitMutex
// held. An unknown name trips the assertion, and if execution continues the answer is false.
bool DuvAvoviData::paramInDuvAvovi(const char* name, int all) {
    ParamInfo* p = bestFit.paramByName(name);
    zassert(p && "paramInDuvAvovi: no such parameter");
    if (!p || !p->usedByFit()) return false;
    // A nonzero all accepts every parameter the fit uses; otherwise the type must be 1, 3, 4 or 5.
    if (all) return true;
    int t = p->paramType;
    return t == 1 || t == 3 || t == 4 || t == 5;
}

int DuvAvoviData::paramsInDuvAvovi() {
    int all = bestFit.properties.getI("includeNonRateParams");
    int n = 0;
    for (int i = 0; i < bestFit.paramTotal(); i++)
        if (paramInDuvAvovi(bestFit.paramByOrder(i)->name, all)) n++;
    return n;
}

// The lock covers the lookup only. The set stays the store's, and clearBoundaries or a later
// fileBoundaryFitSet under the same name deletes it, so the pointer must not be kept across
// either.
FitSet* DuvAvoviData::boundaryFitSet(const char* name) {
    PMutexLock lock(boundaryMutex);
    return (FitSet*)boundaryFitSets.getp(name);
}

GridSet* DuvAvoviData::gridFitSet(const char* a, const char* b) {
    PMutexLock lock(gridMutex);
    return gridFitSetLocked(a, b);
}

// The caller holds gridMutex. Both orders of the names are tried, so a grid filed as "a vs b" is
// also found when asked for as b and a.
GridSet* DuvAvoviData::gridFitSetLocked(const char* a, const char* b) {
    char key[2 * PARAMNAME_MAXLEN + 8];
    snprintf(key, sizeof key, "%s vs %s", a, b);
    GridSet* g = (GridSet*)gridFitSets.getp(key);
    if (g) return g;
    snprintf(key, sizeof key, "%s vs %s", b, a);
    return (GridSet*)gridFitSets.getp(key);
}

// Lock-free widening for concurrent callers. A failed exchange reloads lo or hi with the current
// value and the loop tests again, so another thread's wider bound is never narrowed. From 5 and 9,
// a value of 12 gives 5 and 12. The two bounds change separately, so a reader may see one updated
// before the other.
void DuvAvoviData::widenChi2Range(double chi2) {
    double lo = chi2Min.load();
    while (chi2 < lo && !chi2Min.compare_exchange_weak(lo, chi2)) {}
    double hi = chi2Max.load();
    while (chi2 > hi && !chi2Max.compare_exchange_weak(hi, chi2)) {}
}

// The store takes ownership of the set and deletes the one it replaces. Filing the same pointer
// again is harmless, because it is compared before the delete.
void DuvAvoviData::fileBoundaryFitSet(const char* name, FitSet* set) {
    PMutexLock lock(boundaryMutex);
    FitSet* old = (FitSet*)boundaryFitSets.getp(name);
    if (old && old != set) delete old;
    boundaryFitSets.putP(name, set);
}

void DuvAvoviData::fileGridFitSet(const char* p1, const char* p2, GridSet* grid) {
    char key[2 * PARAMNAME_MAXLEN + 8];
    // The key keeps the order given, and only a grid under that exact key is replaced; the
    // reversed order is handled on lookup by gridFitSetLocked.
    snprintf(key, sizeof key, "%s vs %s", p1, p2);
    PMutexLock lock(gridMutex);
    GridSet* old = (GridSet*)gridFitSets.getp(key);
    if (old && old != grid) delete old;
    gridFitSets.putP(key, grid);
}

// Old names held the rate number in one character counted on from '0', so numbers above 9 used the
// characters after '9'. "k+:" becomes "k+10", as ':' is 58 and '0' is 48. "k+1" is copied
// unchanged, and anything behind the third character of a converted name is dropped.
void duvAvoviConvertOldRateName(const char* old, char* out, int outLen) {
    size_t n = strlen(old);
    if (n >= 3 && old[0] == 'k' && (old[1] == '+' || old[1] == '-') && old[2] > '9') {
        snprintf(out, (size_t)outLen, "k%c%d", old[1], old[2] - '0');
        return;
    }
    snprintf(out, (size_t)outLen, "%s", old);
}

// ---------------------------------------------------------------------------
// The window's reads of the best fit
// ---------------------------------------------------------------------------

std::string DuvAvoviData::bestFitParamName(int fitIndex) {
    // The name is copied into the result under the lock, so the caller's string stays valid when
    // the best fit changes later.
    PMutexLock lock(bestFitMutex);
    ParamInfo* p = bestFit.paramByFitIndex(fitIndex);
    return p ? p->name : "";
}

double DuvAvoviData::bestFitValue(const char* name) {
    PMutexLock lock(bestFitMutex);
    ParamInfo* p = bestFit.paramByName(name);
    return p ? p->bestFitVal : 0;
}

double DuvAvoviData::bestFitChi2() {
    PMutexLock lock(bestFitMutex);
    return bestFit.chi2;
}

// Both names are copied out while the lock is held. A name that was not found comes back as an
// empty string, and the result is true only when both were found.
bool DuvAvoviData::bestFitPairNames(int k, std::string& a, std::string& b) {
    PMutexLock lock(bestFitMutex);
    char *pa = nullptr, *pb = nullptr;
    getParamNamesByPairIndex(k, &pa, &pb);
    a = pa ? pa : "";
    b = pb ? pb : "";
    return pa && pb;
}

std::vector<DuvAvoviData::BestFitParam> DuvAvoviData::bestFitFittedParams() {
    PMutexLock lock(bestFitMutex);
    std::vector<BestFitParam> out;
    int n = bestFit.paramCount(-1, 1, 0);
    for (int i = 0; i < n; i++)
        if (ParamInfo* p = bestFit.paramByFitIndex(i)) out.push_back({p->name, p->usedByFit() ? 1 : 0, p->paramType});
    return out;
}

// An empty best fit gives 0 without reading its properties. The lock is taken here because
// paramsInDuvAvovi takes none.
int DuvAvoviData::bestFitParamsInDuvAvovi() {
    PMutexLock lock(bestFitMutex);
    return bestFit.paramTotal() ? paramsInDuvAvovi() : 0;
}

// Lists the names in the best fit's own parameter order, as copies that outlive the lock.
std::vector<std::string> DuvAvoviData::bestFitUsedParamNames() {
    PMutexLock lock(bestFitMutex);
    std::vector<std::string> out;
    for (int i = 0; i < bestFit.paramTotal(); i++) {
        ParamInfo* p = bestFit.paramByOrder(i);
        if (p && p->usedByFit()) out.push_back(p->name);
    }
    return out;
}
