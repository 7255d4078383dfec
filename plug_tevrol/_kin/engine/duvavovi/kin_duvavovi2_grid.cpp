// kin_duvavovi2_grid.cpp: the DuvAvovi grids of parameter pairs, the chi2-threshold queries,
// the chi2 colour mapping and the numbering of parameter pairs.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

#include "kin_project.h"
#include "kin_duvavovi2.h"
#include "kin_system.h"
#include "kin_thread2.h"
#include "kin_tuning.h"
#include "zmsg.h"
#include "zplatform.h"
#include "ztime.h"
#include "ztrace.h"

namespace {

bool cancelled() { return duvAvoviCancelled(); }

// The smallest and largest value of name in set. The set keeps its order: a set filed
// for several grids that start in any order would otherwise end sorted by whichever
// started last. The caller holds the set's mutex, or owns the set alone.
void rangeOfLocked(FitSet* set, const char* name, double& lo, double& hi) {
    lo = 1e300;
    hi = -1e300;
    for (int i = 0; i < set->fitCount; i++) {
        double v = set->ppFitData[i]->paramByName(name)->bestFitVal;
        if (i == 0 || v < lo) lo = v;
        if (i == 0 || v > hi) hi = v;
    }
}

void rangeOf(FitSet* set, const char* name, double& lo, double& hi) {
    PMutexLock lock(set->mutex);
    rangeOfLocked(set, name, lo, hi);
}

// A zero-width range would give a step of 0: widen it as an empty search range is widened.
void widen(double& lo, double& hi) {
    if (hi - lo > 0) return;
    hi = lo * 0.1 + 0.1 + lo;
    if (hi <= lo) hi = lo + 0.1;
}

// The empty bins next to fit's bin, in the order GridSet::hasEmptyNeighbor looks at them.
void emptyNeighbours(GridSet* grid, FitData* fit, const char* p1, const char* p2,
                     std::vector<std::pair<int, int>>& bins) {
    ParamInfo* a = fit->paramByName(p1);
    ParamInfo* b = fit->paramByName(p2);
    ZHash2D& hash = grid->spatialHash;
    int n = grid->properties.getI("gridsteps", 0);
    if (!a || !b || !hash.bins) return;
    int row, col;
    hash.getBinRowCol((float)a->bestFitVal, (float)b->bestFitVal, row, col);
    static const int kAround[8][2] = {{-1, -1}, {-1, 0}, {-1, 1}, {0, 1}, {1, 1}, {1, 0}, {1, -1}, {0, -1}};
    for (const auto& d : kAround) {
        int r = row + d[0], c = col + d[1];
        if (r < 0 || r >= n || c < 0 || c >= n || r >= hash.rows || c >= hash.cols) continue;
        if (!*hash.getBinByRowCol(r, c)) bins.push_back({r, c});
    }
}

// A refit of the bin at (row, col) from fit, as GridSet::hasEmptyNeighbor makes one: every
// value starts at fit's, the two grid parameters at the bin's centre.
FitData* fitForBin(GridSet* grid, FitData* fit, const char* p1, const char* p2, int row, int col) {
    FitData* next = new FitData(*fit);
    next->copyBestFitValuesToInitialValues();
    float cx, cy;
    grid->spatialHash.getBinCentroid(row, col, cx, cy);
    ParamInfo* a = next->paramByName(p1);
    ParamInfo* b = next->paramByName(p2);
    if (cx < 0 && (a->paramType == 1 || a->paramType == 2)) cx = 0;
    if (cy < 0 && (b->paramType == 1 || b->paramType == 2)) cy = 0;
    a->initValue = cx;
    b->initValue = cy;
    return next;
}

// The pair's filed grid, emptied when it was laid out for another size (the user changed
// the size before resuming): it is regrown at n. The window may be drawing it, so it is
// emptied under the locks the window reads it with.
GridSet* gridToGrow(DuvAvoviData& d, const char* p1, const char* p2, int n) {
    GridSet* g = d.gridFitSet(p1, p2);
    if (!g || g->properties.getI("gridsteps") == n) return g;
    PMutexLock lock(g->mutex);
    PMutexLock detail1(g->lowerBoundsDetailP1.mutex);
    PMutexLock detail2(g->lowerBoundsDetailP2.mutex);
    g->clear(true);
    return g;
}

}  // namespace

double invertNormalize(double chi2, double min, double max) {
    if (Kin_duvavoviNonlinearChi2Map) return chi2 == 0 ? 1000000 : min / chi2;
    return 1 - (chi2 - min) / (max - min);
}

void DuvAvoviData::computeGrids(int n) {
    int pair = -1, c = bestFit.paramTotal();
    bool pool = run.pool != 0;
    PMutexLock lock(gridStartMutex);
    for (int i = 0; i < c && !cancelled(); i++) {
        const char* pi = bestFit.paramByOrder(i)->name;
        if (!boundaryFitSet(pi)) continue;
        for (int j = i + 1; j < c && !cancelled(); j++) {
            const char* pj = bestFit.paramByOrder(j)->name;
            if (!boundaryFitSet(pj)) continue;
            pair++;
            if (pool) {
                startGridOfPairLocked(i, j, n);
                continue;
            }
            GridSet* g = gridToGrow(*this, pi, pj, n);
            if (g && g->isComplete(20 * gDuvAvoviData.bestFit.chi2, 0)) continue;
            double start = zTimeNow();
            zMsgQueue("type=Kin_viewNextDuvAvovi index=%d", pair);
            GridSet* made = computeGridFitSet(pi, pj, n, g);
            if (!cancelled() && run.calcLBoundDetail) sampleLowerBoundDetail(made);
            if (!cancelled()) zMsgQueue("type=Kin_duvavoviGridComplete");
            trace("     %s x %s compute time: %g\n", pi, pj, zTimeNow() - start);
        }
    }
}

void DuvAvoviData::startGridOfPairLocked(int i, int j, int n) {
    size_t c = (size_t)bestFit.paramTotal();
    size_t k = (size_t)i * c + (size_t)j;
    if (gridsStarted.size() != c * c) gridsStarted.assign(c * c, 0);
    if (gridsStarted[k]) return;
    gridsStarted[k] = 1;
    const char* pi = bestFit.paramByOrder(i)->name;
    const char* pj = bestFit.paramByOrder(j)->name;
    GridSet* g = gridToGrow(*this, pi, pj, n);
    if (g && g->isComplete(20 * gDuvAvoviData.bestFit.chi2, 0)) return;
    TP_REQUEST_computeGridFitSet(pi, pj, n, g);
}

void DuvAvoviData::startGridsWith(const char* name) {
    if (!gridsEarly || cancelled()) return;
    PMutexLock lock(gridStartMutex);
    int c = bestFit.paramTotal(), k = -1;
    for (int i = 0; i < c; i++)
        if (!strcmp(bestFit.paramByOrder(i)->name, name)) k = i;
    if (k < 0) return;
    for (int m = 0; m < c && !cancelled(); m++) {
        const char* other = bestFit.paramByOrder(m)->name;
        if (m == k || (!searchedRanges.count(other) && !boundaryFitSet(other))) continue;
        startGridOfPairLocked(std::min(m, k), std::max(m, k), run.gridSteps);
    }
}

void DuvAvoviData::noteSearchedRange(const char* name, FitSet* set) {
    if (!gridsEarly || run.unionBounds || !set->fitCount) return;
    double lo, hi;
    rangeOfLocked(set, name, lo, hi);
    {
        PMutexLock lock(gridStartMutex);
        searchedRanges[name] = {lo, hi};
    }
    startGridsWith(name);
}

void DuvAvoviData::dropGridsWithoutBoundaries() {
    std::vector<std::string> keys, p1s, p2s;
    {
        PMutexLock lock(gridMutex);
        for (int i = 0; i < gridFitSets.size; i++) {
            if (!gridFitSets.getKey(i)) continue;
            GridSet* g = (GridSet*)gridFitSets.getValp(i);
            keys.push_back(gridFitSets.getKey(i));
            p1s.push_back(g->properties.getS("paramName1", ""));
            p2s.push_back(g->properties.getS("paramName2", ""));
        }
    }
    // The two table locks are never held together.
    for (size_t i = 0; i < keys.size(); i++) {
        if (boundaryFitSet(p1s[i].c_str()) && boundaryFitSet(p2s[i].c_str())) continue;
        PMutexLock lock(gridMutex);
        delete (GridSet*)gridFitSets.getp(keys[i].c_str());
        gridFitSets.putP(keys[i].c_str(), nullptr, 0, 1);
    }
}

bool DuvAvoviData::searchedRange(const char* name, double& lo, double& hi) {
    PMutexLock lock(gridStartMutex);
    auto it = searchedRanges.find(name);
    if (it == searchedRanges.end()) return false;
    lo = it->second.first;
    hi = it->second.second;
    return true;
}

GridSet* DuvAvoviData::computeGridFitSet(const char* p1, const char* p2, int n, GridSet* grid) {
    DuvAvoviGridGrowth* g = beginGridGrowth(p1, p2, n, grid);
    if (!g) return grid;
    do {
        for (int i = 0; i < (int)g->steps.size(); i++) runGridStep(*g, i);
    } while (finishGridRound(*g) && planGridRound(*g));
    endGridGrowth(g);
    return grid;
}

DuvAvoviGridGrowth* DuvAvoviData::beginGridGrowth(const char* p1, const char* p2, int n, GridSet*& grid) {
    // One step would make the bin width 0.
    if (n < 2) n = 2;
    bool made = !grid;
    if (made) grid = new GridSet;
    double a1min, a1max, a2min, a2max, b1min, b1max, b2min, b2max;
    double minp1, maxp1, minp2, maxp2;
    // A parameter whose search range was noted may still be sampling its interior, its set
    // not yet filed: the noted range is the one its set will have. Only pooled runs note
    // ranges (and serial ones hold gridStartMutex here).
    bool notes = run.pool && !run.unionBounds;
    bool noted1 = notes && searchedRange(p1, minp1, maxp1);
    bool noted2 = notes && searchedRange(p2, minp2, maxp2);
    FitSet* A = noted1 ? nullptr : boundaryFitSet(p1);
    FitSet* B = noted2 ? nullptr : boundaryFitSet(p2);
    zassert((noted1 || A) && (noted2 || B));
    if (A) rangeOf(A, p1, minp1, maxp1);
    if (B) rangeOf(B, p2, minp2, maxp2);
    if (run.unionBounds) {
        rangeOf(A, p1, a1min, a1max);
        rangeOf(A, p2, a2min, a2max);
        rangeOf(B, p2, b2min, b2max);
        rangeOf(B, p1, b1min, b1max);
        minp1 = std::min(a1min, b1min);
        maxp1 = std::max(a1max, b1max);
        minp2 = std::min(b2min, a2min);
        maxp2 = std::max(b2max, a2max);
    }
    widen(minp1, maxp1);
    widen(minp2, maxp2);
    printf("   \n-----------------------\n Begin Grid for %s[%g,%g] vs %s[%g,%g]\n", p1, minp1, maxp1, p2, minp2,
           maxp2);
    double s1 = (maxp1 - minp1) / (n - 1), s2 = (maxp2 - minp2) / (n - 1);
    {
        // A resumed grid is on screen: the window reads its description and bins.
        PMutexLock lock(grid->mutex);
        char text[2 * PARAMNAME_MAXLEN + 16];
        snprintf(text, sizeof text, "Grid: %s vs %s", p2, p1);
        grid->properties.putS("name", text);
        grid->properties.putS("paramName1", p1);
        grid->properties.putS("paramName2", p2);
        grid->properties.putI("gridsteps", n);
        grid->properties.putD("stepp1", s1);
        grid->properties.putD("stepp2", s2);
        grid->properties.putD("minp1", minp1);
        grid->properties.putD("minp2", minp2);
        grid->properties.putD("maxp1", maxp1);
        grid->properties.putD("maxp2", maxp2);
        grid->initSpatialHash(n, minp1 - s1 / 2, maxp1 + s1 / 2, minp2 - s2 / 2, maxp2 + s2 / 2);
    }
    if (!grid->fitCount) {
        FitData* seed = new FitData;
        duvAvoviCopyWithModels(*seed, bestFit);
        seed->paramByName(p1)->constraint = CT_FIXED;
        seed->paramByName(p2)->constraint = CT_FIXED;
        grid->addFit(seed, seed->paramByName(p1)->bestFitVal, seed->paramByName(p2)->bestFitVal);
        zassert(grid->fitCount);
    }
    DuvAvoviGridGrowth* g = new DuvAvoviGridGrowth;
    g->grid = grid;
    snprintf(g->p1, sizeof g->p1, "%s", p1);
    snprintf(g->p2, sizeof g->p2, "%s", p2);
    g->limit = 20 * gDuvAvoviData.bestFit.chi2;
    g->startTime = zTimeNow();
    if (!planGridRound(*g)) {
        delete g;
        return nullptr;
    }
    // Filed before it is filled, so that the screens can watch it grow.
    if (made) fileGridFitSet(p1, p2, grid);
    return g;
}

int DuvAvoviData::planGridRound(DuvAvoviGridGrowth& g) {
    g.steps.clear();
    GridSet* grid = g.grid;
    std::vector<FitData*> frontier;
    for (int i = 0; i < grid->fitCount; i++) {
        FitData* f = grid->ppFitData[i];
        if (f->chi2 < g.limit && grid->hasEmptyNeighbor(f, nullptr)) frontier.push_back(f);
    }
    // Best first: a bin bordering several fits starts from the one of lowest chi2.
    std::stable_sort(frontier.begin(), frontier.end(), [](FitData* a, FitData* b) { return a->chi2 < b->chi2; });
    ZHash2D& hash = grid->spatialHash;
    std::vector<char> claimed((size_t)hash.rows * (size_t)hash.cols, 0);
    for (FitData* f : frontier) {
        std::vector<std::pair<int, int>> bins;
        emptyNeighbours(grid, f, g.p1, g.p2, bins);
        for (const auto& b : bins) {
            char& c = claimed[(size_t)b.first * (size_t)hash.cols + (size_t)b.second];
            if (c) continue;
            c = 1;
            g.steps.push_back(fitForBin(grid, f, g.p1, g.p2, b.first, b.second));
        }
    }
    g.left = (int)g.steps.size();
    return (int)g.steps.size();
}

void DuvAvoviData::runGridStep(DuvAvoviGridGrowth& g, int i) {
    FitData* f = g.steps[(size_t)i];
    // A cancelled step is discarded when the round ends.
    if (cancelled()) return;
    FitData* engine = borrowEngine();
    f->setupKineticSystems(engine, nullptr, nullptr, false);
    duvAvoviRefit(*f, run);
    returnEngine(engine);
}

FitData* DuvAvoviData::borrowEngine() {
    {
        PMutexLock lock(engineMutex);
        if (!engines.empty()) {
            FitData* e = engines.back();
            engines.pop_back();
            return e;
        }
    }
    FitData* e = new FitData;
    duvAvoviCopyModels(*e, bestFit);
    trace("created threadLocalFitData for a grid refit\n");
    return e;
}

void DuvAvoviData::returnEngine(FitData* engine) {
    PMutexLock lock(engineMutex);
    engines.push_back(engine);
}

void DuvAvoviData::releaseEngines() {
    PMutexLock lock(engineMutex);
    for (FitData* e : engines) delete e;
    engines.clear();
}

bool DuvAvoviData::finishGridRound(DuvAvoviGridGrowth& g) {
    bool grow = !cancelled();
    for (FitData* f : g.steps) {
        if (!grow || f->properties.getI("fitReturnValue", 0) == -1) {
            // A failed refit ends the growth as if the round had run one refit at a time:
            // the refits planned before it stay.
            grow = false;
            delete f;
            continue;
        }
        widenChi2Range(f->chi2);
        g.grid->addFit(f, f->paramByName(g.p1)->bestFitVal, f->paramByName(g.p2)->bestFitVal);
    }
    g.steps.clear();
    return grow && !cancelled();
}

void DuvAvoviData::endGridGrowth(DuvAvoviGridGrowth* g) {
    for (FitData* f : g->steps) delete f;
    {
        // The borrowed model copies go when the run ends; the grid's fits then hold none,
        // as fits read from a record do, and a later run gives them copies again.
        PMutexLock lock(g->grid->mutex);
        for (int i = 0; i < g->grid->fitCount; i++) {
            FitData* f = g->grid->ppFitData[i];
            if (!f->ownsSystems) f->setupKineticSystems(nullptr, nullptr, nullptr, false);
        }
    }
    delete g;
}

namespace {

// A refit of the fit heading the bin at (column, row) with p held at 0.9 times its value,
// on the best fit's own model systems.
FitData* lowerDetailFit(DuvAvoviData& d, GridSet* g, int column, int row, const char* p) {
    double x = g->properties.getD("minp1") + column * g->properties.getD("stepp1");
    double y = g->properties.getD("minp2") + row * g->properties.getD("stepp2");
    FitData* head = g->fitFromCoords(x, y);
    if (!head) return nullptr;
    FitData* f = new FitData(*head);
    f->setupKineticSystems(&d.bestFit, nullptr, nullptr, false);
    f->paramByName(p)->initValue = 0.9 * f->paramByName(p)->bestFitVal;
    duvAvoviRefit(*f, d.run);
    return f;
}

}  // namespace

void DuvAvoviData::sampleLowerBoundDetail(GridSet* g) {
    zassert(!run.pool && "sampleLowerBoundDetail is not threadsafe!");
    for (FitSet* detail : {&g->lowerBoundsDetailP1, &g->lowerBoundsDetailP2}) {
        // The window draws them while the search runs.
        PMutexLock lock(detail->mutex);
        detail->clear(true);
    }
    char p1[PARAMNAME_MAXLEN], p2[PARAMNAME_MAXLEN];
    snprintf(p1, sizeof p1, "%s", g->properties.getS("paramName1", ""));
    snprintf(p2, sizeof p2, "%s", g->properties.getS("paramName2", ""));
    FitSet* a = boundaryFitSet(p1);
    FitSet* b = boundaryFitSet(p2);
    if (a && b && a->properties.getI("unboundedLower") && b->properties.getI("unboundedLower")) return;
    if (!g->lowerBoundsDetailCriteria(2 * bestFit.chi2)) return;
    int n = g->properties.getI("gridsteps");
    if (!cancelled() && n > 0) {
        if (FitData* f = lowerDetailFit(*this, g, 0, 0, p1)) {
            g->lowerBoundsDetailP1.addFit(f, 0);
            FitData* f2 = new FitData(*f);
            f2->paramByName(p2)->initValue = 0.9 * f2->paramByName(p2)->bestFitVal;
            duvAvoviRefit(*f2, run);
            g->lowerBoundsDetailP1.addFit(f2, 0);
        }
        for (int r = 1; r < n && !cancelled(); r++)
            if (FitData* f = lowerDetailFit(*this, g, 0, r, p1)) g->lowerBoundsDetailP1.addFit(f, 0);
    }
    for (int c = 0; c < n && !cancelled(); c++)
        if (FitData* f = lowerDetailFit(*this, g, c, 0, p2)) g->lowerBoundsDetailP2.addFit(f, 0);
}

int DuvAvoviData::pairCount() {
    int n = paramsInDuvAvovi();
    return n * (n - 1) / 2;
}

void DuvAvoviData::getParamNamesByPairIndex(int k, char** a, char** b) {
    *a = *b = nullptr;
    int n = paramsInDuvAvovi();
    for (int i = 0, at = 0; i < n; i++) {
        for (int j = i + 1; j < n; j++, at++) {
            if (at != k) continue;
            ParamInfo* pi = bestFit.paramByFitIndex(i);
            ParamInfo* pj = bestFit.paramByFitIndex(j);
            if (!pi || !pj) return;
            *a = pi->name;
            *b = pj->name;
            return;
        }
    }
}

namespace {

// The extreme value of name over the fits within threshold of every set of table. Every
// fit is looked at, in the set's own order: a set is never sorted here, so that asking
// (a report, a plot) leaves the store, and the project saved from it, as it was.
void scanExtreme(ZHashTable& table, PMutex& mutex, const char* name, double threshold, bool wantMax,
                 double& value, FitData*& candidate) {
    PMutexLock lock(mutex);
    for (int i = 0; i < table.size; i++) {
        if (!table.getKey(i)) continue;
        FitSet* s = (FitSet*)table.getValp(i);
        PMutexLock setLock(s->mutex);
        if (!s->fitCount || !s->ppFitData[0]->paramByName(name)) continue;
        for (int k = 0; k < s->fitCount; k++) {
            FitData* f = s->ppFitData[k];
            ParamInfo* p = f ? f->paramByName(name) : nullptr;
            if (!p || f->chi2 > threshold) continue;
            double v = p->bestFitVal;
            if (wantMax ? v > value : v < value) {
                value = v;
                candidate = f;
            }
        }
    }
}

}  // namespace

double DuvAvoviData::getMinParamValueForChi2Threshold(const char* name, double threshold, FitData** out,
                                                      bool grids, bool) {
    double v = 1e100;
    FitData* c = nullptr;
    scanExtreme(boundaryFitSets, boundaryMutex, name, threshold, false, v, c);
    if (grids && !gComputingDuvAvovi) scanExtreme(gridFitSets, gridMutex, name, threshold, false, v, c);
    if (out && c) *out = c;
    return v;
}

double DuvAvoviData::getMaxParamValueForChi2Threshold(const char* name, double threshold, FitData** out,
                                                      bool grids, bool) {
    double v = -1e100;
    FitData* c = nullptr;
    scanExtreme(boundaryFitSets, boundaryMutex, name, threshold, true, v, c);
    if (grids && !gComputingDuvAvovi) scanExtreme(gridFitSets, gridMutex, name, threshold, true, v, c);
    if (out && c) *out = c;
    return v;
}

FitSet* DuvAvoviData::createFitSetForChi2Threshold(double ratio, int copy) {
    FitSet* out = new FitSet;
    for (int i = 0; i < bestFit.paramTotal(); i++) {
        FitSet* s = boundaryFitSet(bestFit.paramByOrder(i)->name);
        if (!s) continue;
        PMutexLock lock(s->mutex);
        for (int k = 0; k < s->fitCount; k++)
            if (chi2Ratio(s->ppFitData[k]->chi2) < ratio)
                out->addFit(copy ? new FitData(*s->ppFitData[k]) : s->ppFitData[k], 0);
    }
    return out;
}
