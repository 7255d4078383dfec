// kin_duvavovi2_grid.cpp: the DuvAvovi grids of parameter pairs, the chi2-threshold queries,
// the chi2 colour mapping and the numbering of parameter pairs.
#include <cmath>
#include <cstring>

#include "_kin.h"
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

// The smallest and largest value of name in set, sorting the set by it.
void rangeOf(FitSet* set, const char* name, double& lo, double& hi) {
    // The sort and both reads share one lock, because another thread sorting the set by a
    // different name in between would change what counts as first and last.
    PMutexLock lock(set->mutex);
    set->sortByValue(name);
    lo = set->getMinValue();
    hi = set->getMaxValue();
}

// A zero-width range would give a step of 0: widen it as an empty search range is widened.
void widen(double& lo, double& hi) {
    if (hi - lo > 0) return;
    // For lo = hi = 2 this gives 2.3. At lo = -1 the two added terms cancel, and below that they
    // turn negative, so the next line falls back to lo + 0.1, here -0.9.
    hi = lo * 0.1 + 0.1 + lo;
    if (hi <= lo) hi = lo + 0.1;
}

// The lowest-chi2 fit below limit that borders an empty bin, or null.
FitData* frontierBest(GridSet* g, double limit, std::vector<FitData*>* all) {
    // A null result means that sampling has nowhere left to grow under the limit. When all is
    // given it collects every such fit, the best one included.
    FitData* best = nullptr;
    for (int i = 0; i < g->fitCount; i++) {
        FitData* f = g->ppFitData[i];
        if (f->chi2 < limit && g->hasEmptyNeighbor(f, nullptr)) {
            if (all) all->push_back(f);
            if (!best || f->chi2 < best->chi2) best = f;
        }
    }
    return best;
}

}  // namespace

// Maps a low chi2 to a high value. The linear form gives 1 at min and 0 at max; the nonlinear form
// ignores max and gives 1 at min and 0.5 at twice min, with a large fixed value for 0 to avoid the
// division.
double invertNormalize(double chi2, double min, double max) {
    if (Kin_duvavoviNonlinearChi2Map) return chi2 == 0 ? 1000000 : min / chi2;
    return 1 - (chi2 - min) / (max - min);
}

// Visits each unordered pair of parameters that both have a boundary set, and fills the grids that
// are not complete yet. A cancel stops both loops.
void DuvAvoviData::computeGrids(int n) {
    int pair = -1, c = bestFit.paramTotal();
    bool pool = run.pool != 0;
    for (int i = 0; i < c && !cancelled(); i++) {
        const char* pi = bestFit.paramByOrder(i)->name;
        if (!boundaryFitSet(pi)) continue;
        for (int j = i + 1; j < c && !cancelled(); j++) {
            const char* pj = bestFit.paramByOrder(j)->name;
            if (!boundaryFitSet(pj)) continue;
            // Counted before the completeness test, so the index sent to the view stays the pair's
            // place in the sequence even when earlier grids are skipped.
            pair++;
            GridSet* g = gridFitSet(pi, pj);
            // The bins depend on the step count, so fits sampled with another count are dropped,
            // while the GridSet object itself is kept and refilled.
            if (g && g->properties.getI("gridsteps") != n) g->clear(true);
            if (g && g->isComplete(20 * gDuvAvoviData.bestFit.chi2, 0)) continue;
            // With a pool the pair is only queued. The view messages, the timing and the
            // lower-bound detail belong to the direct path, and sampleLowerBoundDetail() asserts
            // that no pool is in use.
            if (pool) {
                TP_REQUEST_computeGridFitSet(pi, pj, n, g);
                continue;
            }
            double start = zTimeNow();
            zMsgQueue("type=Kin_viewNextDuvAvovi index=%d", pair);
            GridSet* made = computeGridFitSet(pi, pj, n, g);
            if (!cancelled() && run.calcLBoundDetail) sampleLowerBoundDetail(made);
            if (!cancelled()) zMsgQueue("type=Kin_duvavoviGridComplete");
            trace("     %s x %s compute time: %g\n", pi, pj, zTimeNow() - start);
        }
    }
}

// Sets up the range and bins of one pair, makes sure the grid has a starting fit with usable model
// systems, then lets recurseGridSample() fill it. A null grid makes a new one.
GridSet* DuvAvoviData::computeGridFitSet(const char* p1, const char* p2, int n, GridSet* grid) {
    // One step would make the bin width 0.
    if (n < 2) n = 2;
    bool made = !grid;
    if (made) grid = new GridSet;
    char text[2 * PARAMNAME_MAXLEN + 16];
    snprintf(text, sizeof text, "Grid: %s vs %s", p2, p1);
    grid->properties.putS("name", text);
    grid->properties.putS("paramName1", p1);
    grid->properties.putS("paramName2", p2);
    double a1min, a1max, a2min, a2max, b1min, b1max, b2min, b2max;
    FitSet* A = boundaryFitSet(p1);
    FitSet* B = boundaryFitSet(p2);
    zassert(A && B);
    rangeOf(A, p1, a1min, a1max);
    rangeOf(A, p2, a2min, a2max);
    rangeOf(B, p2, b2min, b2max);
    rangeOf(B, p1, b1min, b1max);
    // By default each parameter's range comes from its own boundary set. With unionBounds it also
    // covers the values that parameter took in the other one's set.
    double minp1 = a1min, maxp1 = a1max, minp2 = b2min, maxp2 = b2max;
    if (run.unionBounds) {
        minp1 = std::min(a1min, b1min);
        maxp1 = std::max(a1max, b1max);
        minp2 = std::min(b2min, a2min);
        maxp2 = std::max(b2max, a2max);
    }
    widen(minp1, maxp1);
    widen(minp2, maxp2);
    printf("   \n-----------------------\n Begin Grid for %s[%g,%g] vs %s[%g,%g]\n", p1, minp1, maxp1, p2, minp2,
           maxp2);
    // n grid points span n - 1 steps: a range of 0 to 4 with n = 5 gives a step of 1.
    double s1 = (maxp1 - minp1) / (n - 1), s2 = (maxp2 - minp2) / (n - 1);
    grid->properties.putI("gridsteps", n);
    grid->properties.putD("stepp1", s1);
    grid->properties.putD("stepp2", s2);
    grid->properties.putD("minp1", minp1);
    grid->properties.putD("minp2", minp2);
    grid->properties.putD("maxp1", maxp1);
    grid->properties.putD("maxp2", maxp2);
    {
        PMutexLock lock(grid->mutex);
        // The hash reaches half a step beyond each end so that grid points fall in the middle of
        // their bins: 0 to 4 with step 1 becomes -0.5 to 4.5, five bins of width 1.
        grid->initSpatialHash(n, minp1 - s1 / 2, maxp1 + s1 / 2, minp2 - s2 / 2, maxp2 + s2 / 2);
    }
    // Sampling spreads from existing fits, so an empty grid is seeded with a copy of the best fit
    // that has its own model systems and both grid parameters fixed.
    if (!grid->fitCount) {
        FitData* seed = new FitData;
        seed->copy(bestFit, new TevrolSystem, new TevrolSystem, true);
        seed->paramByName(p1)->constraint = CT_FIXED;
        seed->paramByName(p2)->constraint = CT_FIXED;
        grid->addFit(seed, seed->paramByName(p1)->bestFitVal, seed->paramByName(p2)->bestFitVal);
        zassert(grid->fitCount);
    }
    double limit = 20 * gDuvAvoviData.bestFit.chi2;
    std::vector<FitData*> frontier;
    FitData* start = frontierBest(grid, limit, &frontier);
    // No fit under the limit borders an empty bin, so there is nothing to sample and no systems
    // need to be set up.
    if (!start) return grid;
    // One pair of model copies per grid, so that grids on different workers never share one.
    FitData* owner = nullptr;
    for (FitData* f : frontier)
        if (f->ownsSystems) owner = f;
    if (!owner) {
        // The copies are made from the best fit's model: the fit's own systems are dropped
        // before the copy is made, and the fits of a loaded grid have none.
        owner = frontier[0];
        owner->setupKineticSystems(&bestFit, new TevrolSystem, new TevrolSystem, true);
        trace("created threadLocalFitData for grid %s x %s\n", p1, p2);
    }
    // The other frontier fits borrow the owner's systems, since any of them may become the start
    // of the next refit. Fits with systems of their own keep them.
    for (FitData* f : frontier)
        if (f != owner && !f->ownsSystems) f->setupKineticSystems(owner, nullptr, nullptr, false);
    // Only a grid made here is filed; one that was passed in already came from the store in
    // computeGrids().
    if (made) fileGridFitSet(p2, p1, grid);
    recurseGridSample(grid, start);
    return grid;
}

// Works as a loop, best first: refit into an empty bin beside the current fit, add the result,
// then take the lowest-chi2 fit that still borders an empty bin. It ends when none is left under
// the limit, on a cancel or on a failed refit.
void DuvAvoviData::recurseGridSample(GridSet* grid, FitData* fit) {
    const char* pname1 = grid->properties.getS("paramName1");
    const char* pname2 = grid->properties.getS("paramName2");
    zassert(pname1 && pname2);
    // Local copies keep the names independent of the property table during the long run of fits.
    char p1[PARAMNAME_MAXLEN], p2[PARAMNAME_MAXLEN];
    snprintf(p1, sizeof p1, "%s", pname1);
    snprintf(p2, sizeof p2, "%s", pname2);
    double limit = 20 * gDuvAvoviData.bestFit.chi2;
    while (fit && !cancelled()) {
        FitData* next = nullptr;
        // The fit passed in must border an empty bin. Later rounds meet this because
        // frontierBest() picks fits by the same test.
        bool found = grid->hasEmptyNeighbor(fit, &next);
        zassert(found && next);
        if (!next) return;
        // The free parameters start from the values already fitted, while the two grid parameters
        // keep the start values that next arrived with.
        for (int i = 0; i < next->paramTotal(); i++)
            if (strcmp(next->paramByOrder(i)->name, p1) && strcmp(next->paramByOrder(i)->name, p2))
                next->paramByOrder(i)->initValue = next->paramByOrder(i)->bestFitVal;
        duvAvoviRefit(*next, run);
        // next is not in the grid yet, so it has to be deleted here. A return value of -1 ends the
        // sampling of the whole grid, not just of this bin.
        if (cancelled() || next->properties.getI("fitReturnValue", 0) == -1) {
            delete next;
            return;
        }
        widenChi2Range(next->chi2);
        grid->addFit(next, next->paramByName(p1)->bestFitVal, next->paramByName(p2)->bestFitVal);
        // The whole grid is searched again, because the new fit may have filled the last gap
        // beside an older one or may itself be the best place to go on. With a best chi2 of 1.5
        // the limit is 30.
        fit = frontierBest(grid, limit, nullptr);
    }
}

namespace {

// A refit of the fit heading the bin at (column, row) with p held at 0.9 times its value,
// on the best fit's own model systems.
FitData* lowerDetailFit(DuvAvoviData& d, GridSet* g, int column, int row, const char* p) {
    // Bin indices turn back into parameter values: minimum 1, step 0.5 and column 2 give 2. An
    // empty bin gives no head fit, and the callers skip it.
    double x = g->properties.getD("minp1") + column * g->properties.getD("stepp1");
    double y = g->properties.getD("minp2") + row * g->properties.getD("stepp2");
    FitData* head = g->fitFromCoords(x, y);
    if (!head) return nullptr;
    FitData* f = new FitData(*head);
    // The copy borrows the best fit's systems instead of owning a pair, which is why this path
    // must not run on several threads.
    f->setupKineticSystems(&d.bestFit, nullptr, nullptr, false);
    f->paramByName(p)->initValue = 0.9 * f->paramByName(p)->bestFitVal;
    duvAvoviRefit(*f, d.run);
    return f;
}

}  // namespace

// Probes just below the low edges of the grid: column 0 with the first parameter lowered, row 0
// with the second. The results go to two separate sets and leave the grid's own bins alone.
void DuvAvoviData::sampleLowerBoundDetail(GridSet* g) {
    zassert(!run.pool && "sampleLowerBoundDetail is not threadsafe!");
    // Both sets are emptied before the early returns, so a grid that no longer qualifies does not
    // keep old detail.
    g->lowerBoundsDetailP1.clear(true);
    g->lowerBoundsDetailP2.clear(true);
    char p1[PARAMNAME_MAXLEN], p2[PARAMNAME_MAXLEN];
    snprintf(p1, sizeof p1, "%s", g->properties.getS("paramName1", ""));
    snprintf(p2, sizeof p2, "%s", g->properties.getS("paramName2", ""));
    FitSet* a = boundaryFitSet(p1);
    FitSet* b = boundaryFitSet(p2);
    if (a && b && a->properties.getI("unboundedLower") && b->properties.getI("unboundedLower")) return;
    if (!g->lowerBoundsDetailCriteria(2 * bestFit.chi2)) return;
    int n = g->properties.getI("gridsteps");
    if (!cancelled() && n > 0) {
        // The corner bin gets two fits: one with the first parameter lowered, then a copy of it
        // with the second lowered as well, to cover the diagonal. The loop below therefore starts
        // at row 1.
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

// Each unordered pair counts once: 4 parameters give 6 pairs.
int DuvAvoviData::pairCount() {
    int n = paramsInDuvAvovi();
    return n * (n - 1) / 2;
}

// Pairs are numbered row by row: with 4 parameters, 0 to 2 are (0,1), (0,2), (0,3) and 3 is (1,2).
// An index out of range leaves both names null. The names point into bestFit and are not copies.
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

// The extreme value of name over the fits within threshold of every set of table.
void scanExtreme(ZHashTable& table, PMutex& mutex, const char* name, double threshold, bool sorted,
                 bool wantMax, double& value, FitData*& candidate) {
    // The table lock is taken before the lock of each set; code that needs both must keep this
    // order to avoid a deadlock.
    PMutexLock lock(mutex);
    for (int i = 0; i < table.size; i++) {
        if (!table.getKey(i)) continue;
        FitSet* s = (FitSet*)table.getValp(i);
        PMutexLock setLock(s->mutex);
        if (!s->fitCount || !s->ppFitData[0]->paramByName(name)) continue;
        // With sorted set, the caller vouches that every set is already ordered by name. The early
        // break below depends on that order.
        if (!sorted) s->sortByValue(name);
        for (int k = 0; k < s->fitCount; k++) {
            // The scan starts at the wanted end, so the first fit within the threshold is this
            // set's extreme and the rest can be skipped.
            FitData* f = s->ppFitData[wantMax ? s->fitCount - 1 - k : k];
            if (f->chi2 > threshold) continue;
            double v = f->paramByName(name)->bestFitVal;
            if (wantMax ? v > value : v < value) {
                value = v;
                candidate = f;
            }
            break;
        }
    }
}

}  // namespace

double DuvAvoviData::getMinParamValueForChi2Threshold(const char* name, double threshold, FitData** out,
                                                      bool grids, bool sorted) {
    // The start value is also the result when no fit qualifies, and *out is then left untouched.
    // The grid scan goes on from the boundary sets' value, so the smaller of the two wins.
    double v = 1e100;
    FitData* c = nullptr;
    scanExtreme(boundaryFitSets, boundaryMutex, name, threshold, sorted, false, v, c);
    if (grids && !gComputingDuvAvovi) scanExtreme(gridFitSets, gridMutex, name, threshold, sorted, false, v, c);
    if (out && c) *out = c;
    return v;
}

double DuvAvoviData::getMaxParamValueForChi2Threshold(const char* name, double threshold, FitData** out,
                                                      bool grids, bool sorted) {
    double v = -1e100;
    FitData* c = nullptr;
    scanExtreme(boundaryFitSets, boundaryMutex, name, threshold, sorted, true, v, c);
    if (grids && !gComputingDuvAvovi) scanExtreme(gridFitSets, gridMutex, name, threshold, sorted, true, v, c);
    if (out && c) *out = c;
    return v;
}

// Collects the boundary fits whose chi2 ratio lies strictly below ratio. With copy 0 the result
// holds the same FitData objects as the boundary sets; otherwise it holds copies of its own.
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
