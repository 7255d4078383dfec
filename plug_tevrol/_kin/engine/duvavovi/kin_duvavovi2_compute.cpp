// kin_duvavovi2_compute.cpp: the DuvAvovi run: the refit of the best fit, the boundary search
// of each parameter, interior and user-range samples, the normalized set, resume.
#include <cfloat>
#include <cmath>
#include <cstring>

#include "kin_project.h"
#include "kin_duvavovi2.h"
#include "kin_fit.h"
#include "kin_system.h"
#include "kin_thread2.h"
#include "kin_tuning.h"
#include "kin_threadpool.h"
#include "zmsg.h"
#include "zplatform.h"
#include "ztime.h"
#include "ztrace.h"

namespace {

bool cancelled() { return duvAvoviCancelled(); }

// One attempt at x of the parameter from start (systems shared); presetBest also sets
// the parameter's best value to x.
FitData* attempt(FitData& start, const char* name, double x, bool presetBest, const DuvAvoviSettings& s) {
    FitData* a = new FitData(start);
    for (int i = 0; i < a->paramTotal(); i++) a->paramByOrder(i)->initValue = a->paramByOrder(i)->bestFitVal;
    ParamInfo* p = a->paramByName(name);
    p->constraint = CT_FIXED;
    p->initValue = x;
    if (presetBest) p->bestFitVal = x;
    duvAvoviRefit(*a, s);
    return a;
}

void takeBestFitValues(FitData& to, FitData& from) {
    for (int i = 0; i < to.paramTotal(); i++) {
        ParamInfo* p = to.paramByOrder(i);
        if (ParamInfo* q = from.paramByName(p->name)) p->bestFitVal = q->bestFitVal;
    }
}

int returnCode(FitData& fd) { return fd.properties.getI("fitReturnValue", 0); }

// Every parameter of a within the allowed range relative to best.
bool inRange(FitData& a, FitData& best, const DuvAvoviSettings& s) {
    for (int i = 0; i < a.paramTotal(); i++) {
        ParamInfo* p = a.paramByOrder(i);
        ParamInfo* b = best.paramByName(p->name);
        double v = p->bestFitVal, bv = b ? b->bestFitVal : v;
        if (s.paramsInRange) {
            if (v > s.searchMultMax * bv || v < bv * s.searchMultMin) return false;
        } else if (v > s.maxParameterValue) {
            return false;
        }
    }
    return true;
}

double paramValue(FitData& fd, const char* name) { return fd.paramByName(name)->bestFitVal; }

// The model copies of parallel refits still point at the same measured traces, whose
// attribute tables the residual functions read (and a read uses the table's scratch).
void shareMeasuredTraces(KineticSystem* s) {
    if (!s) return;
    for (int e = 0; e < s->experiments.count; e++) {
        KineticExperiment* x = s->experiments.vec[e];
        for (int i = 0; i < x->measured.count; i++)
            if (x->measured[(size_t)i]) x->measured[(size_t)i]->attributes.setThreadSafe(1);
        for (int i = 0; i < FDC_FITOBSERVABLES_MAX; i++)
            if (x->fitContext.dataTrace[i]) x->fitContext.dataTrace[i]->attributes.setThreadSafe(1);
    }
}

// 1 when some parameter taking part has no boundary set yet.
int missingBoundaries(DuvAvoviData& d, int all) {
    for (int i = 0; i < d.bestFit.paramTotal(); i++) {
        const char* name = d.bestFit.paramByOrder(i)->name;
        if (d.paramInDuvAvovi(name, all) && !d.boundaryFitSet(name)) return 1;
    }
    return 0;
}

int viewIndex(FitData& fd, const char* name) {
    int i = fd.fitIndexByParamName(name);
    return i < 2 ? 0 : i - 1;
}

}  // namespace

int duvAvoviCancelled() { return fitRequest || tpCancelRequested(); }

namespace {
PMutex modelCopyMutex;
}

void duvAvoviCopyWithModels(FitData& dst, FitData& src) {
    PMutexLock lock(modelCopyMutex);
    dst.copy(src, new TevrolSystem, new TevrolSystem, true);
}

void duvAvoviCopyModels(FitData& dst, FitData& src) {
    PMutexLock lock(modelCopyMutex);
    dst.setupKineticSystems(&src, new TevrolSystem, new TevrolSystem, true);
}

void duvAvoviRefit(FitData& fd, const DuvAvoviSettings& s, int bestFit) {
    // Fits read from a record carry no settings of this run.
    fd.settings = s.fit;
    fd.settings.duvAvoviBestFit = bestFit;
    if (fd.paramCount(-1, 1, 0) > 0) {
        fit(fd, 1, nullptr);
        for (int i = 0; s.refineFits && i < 5 && !duvAvoviCancelled(); i++) {
            fd.copyBestFitValuesToInitialValues();
            fit(fd, 1, nullptr);
        }
    } else {
        evaluateFitFunctionAtInitialParamGuesses(fd, nullptr);
    }
}

int duvAvoviFitOverflowed(FitData& fd) {
    if (!std::isfinite(fd.chi2)) return 1;
    for (int i = 0; i < fd.paramTotal(); i++)
        if (!std::isfinite(fd.paramByOrder(i)->bestFitVal)) return 1;
    return 0;
}

double DuvAvoviData::chi2Ratio(double chi2) {
    double d = bestFit.chi2 > chi2Floor ? bestFit.chi2 : chi2Floor;
    return chi2 / d;
}

void DuvAvoviData::updateChi2Floor() {
    chi2Floor = 0;
    if (bestFit.chi2 > 0) return;
    // Exact data fit to chi2 0: ratios need a positive denominator on the problem's scale.
    double scale = 0;
    for (int i = 0; i < bestFit.paramTotal(); i++) scale += fabs(bestFit.paramByOrder(i)->bestFitVal);
    chi2Floor = 1e-30 * std::max(1.0, bestFit.nDataPointsToFit * 1.0) * std::max(1.0, scale * scale);
    trace("DuvAvovi: the best chi2 is 0; chi2 ratios use %g instead\n", chi2Floor);
}

void DuvAvoviBoundarySplit::lowerAdded(int fits, int done) {
    PMutexLock lock(mutex);
    lowerFits = fits;
    lowerDone = done;
    pthread_cond_broadcast(&changed);
}

int DuvAvoviBoundarySplit::lowerAddedAtLeast(int n) {
    PMutexLock lock(mutex);
    // The downward search runs on another worker: it started before this job was queued.
    while (lowerFits < n && !lowerDone) pthread_cond_wait(&changed, &mutex.mutex);
    return lowerFits >= n;
}

void DuvAvoviData::searchBoundary(const char* name, FitSet* set, double t, double low, double high, bool lower,
                                  DuvAvoviBoundarySplit* split) {
    if (cancelled()) return;
    // The set holds at least n fits, counting those of a downward search that runs apart.
    auto holds = [&](int n) {
        if (set->fitCount >= n) return true;
        return !lower && split && split->lowerAddedAtLeast(n - set->fitCount);
    };
    double S = run.searchMultiple;
    double mult = lower ? 1 / S : S;
    double b = paramValue(bestFit, name);
    double base = b == 0 ? 1e-9 : b;
    double good = b, bad = 0;
    bool bisecting = false, stop = false;
    const char* side = lower ? "lower" : "upper";
    for (;;) {
        double x = bisecting ? (bad + good) / 2 : base * mult;
        x = lower ? std::max(x, low) : std::min(x, high);
        FitData* start = set->fitCount ? set->getNearestByValue(x) : &bestFit;
        trace("attempt %s at %g\n", name, x);
        FitData* a = attempt(*start, name, x, true, run);
        double ratio = chi2Ratio(a->chi2);
        bool ranged = inRange(*a, bestFit, run);
        int code = returnCode(*a);
        bool overflow = duvAvoviFitOverflowed(*a);
        if (code == -1) {
            trace("         Boundary Abort, fitter returned -1\n");
            stop = true;
        } else if (overflow) {
            trace("         %s: paramName -- fitReturnValue indicates error %d '%s'\n", name, 16, "overflow");
        }
        if (cancelled()) {
            delete a;
            return;
        }
        if (code != -1 && !overflow && ranged && ratio < t) {
            trace(" (good)  %s: %s = %g, chi2 = %g ( %g )\n", side, name, x, a->chi2, ratio);
            widenChi2Range(a->chi2);
            set->addFit(a, 0);
            if (lower && split) split->lowerAdded(set->fitCount - 1, 0);
            good = x;
            if (!bisecting) mult *= lower ? 1 / S : S;
        } else {
            if (ranged)
                trace("         %s: %s = %g, chi2 = %g ( %g rejected )\n", side, name, x, a->chi2, ratio);
            else
                trace("         %s: %s = %g, chi2 = %g ( rejected: RANGE )\n", side, name, x, a->chi2);
            delete a;
            bad = x;
            bisecting = true;
        }
        if ((lower && set->fitCount >= 2 && x <= low) || (!lower && x >= high && holds(3))) {
            trace("      ** %s searchBoundary early out: we have reached the parameter's set boundary.\n", name);
            set->properties.putI(lower ? "unboundedLower" : "unboundedUpper", 1);
            return;
        }
        if (bisecting && fabs(good - b) >= 2.220446049250313e-16 && good != 0 && fabs(bad - good) / good < 0.1 &&
            (lower ? set->fitCount > 1 : holds(3))) {
            trace("      ** %s searchBoundary early out: we are within 10%% of boundary.\n", name);
            return;
        }
        if (stop || cancelled()) return;
    }
}

void DuvAvoviData::sampleInterior(const char* name, FitSet* set, int bins) {
    if (bins < 1) return;
    set->sortByValue(name);
    std::vector<int> hist((size_t)bins);
    set->getHistogram(hist.data(), bins);
    double lo = set->getMinValue(), hi = set->getMaxValue();
    if (cancelled()) return;
    double w = (hi - lo) / bins;
    for (int i = 0; i < bins && !cancelled(); i++) {
        if (hist[(size_t)i]) continue;
        double x = lo + (i + 0.5) * w;
        FitData* a = attempt(*set->getNearestByValue(x), name, x, false, run);
        if (cancelled()) {
            delete a;
            return;
        }
        if (returnCode(*a) == -1 || duvAvoviFitOverflowed(*a)) {
            trace(" ** internal sample not used, param overflow:\n");
            delete a;
            continue;
        }
        widenChi2Range(a->chi2);
        trace("         %s: %s = %g, chi2 = %g\n", "inter", name, x, a->chi2);
        set->addFit(a, 0);
    }
}

void DuvAvoviData::sampleLinearRange(const char* name, FitSet* set, double low, double high) {
    set->sortByValue(name);
    if (cancelled()) return;
    double S = run.searchMultiple;
    for (int up = 0; up < 2; up++) {
        double v = paramValue(bestFit, name);
        for (;;) {
            double raw = up ? v * S : v / S;
            double x = up ? std::min(high, raw) : std::max(low, raw);
            FitData* a = attempt(*set->getNearestByValue(x), name, x, false, run);
            if (cancelled()) {
                delete a;
                return;
            }
            if (duvAvoviFitOverflowed(*a)) {
                delete a;
                break;
            }
            set->addFit(a, 0);
            if (up ? raw > high : raw < low) break;
            // A zero best value never moves: one sample is all this side has.
            if (x == v) break;
            v = x;
        }
    }
}

FitSet* DuvAvoviData::computeBoundaryFitSet(const char* name, double low, double high, double t) {
    FitSet* set = beginBoundaryFitSet(name, low, high, t);
    if (run.userRanges) {
        sampleLinearRange(name, set, low, high);
    } else {
        searchBoundary(name, set, t, low, high, true);
        searchBoundary(name, set, t, low, high, false);
    }
    noteSearchedRange(name, set);
    endBoundaryFitSet(name, set);
    return set;
}

FitSet* DuvAvoviData::beginBoundaryFitSet(const char* name, double low, double high, double t) {
    FitSet* set = new FitSet;
    set->properties.putD("tolerance", t);
    char text[PARAMNAME_MAXLEN + 16];
    snprintf(text, sizeof text, "Bounds: %s", name);
    set->properties.putS("name", text);
    set->properties.putS("paramName1", name);
    set->sortByValue(name);
    FitData* first = new FitData;
    duvAvoviCopyWithModels(*first, bestFit);
    set->addFit(first, 0);
    trace("   \n-----------------------\n Begin Bounds Search for %s = %g in [%g,%g], chi2 = %g, tolerance = %g\n",
          name, paramValue(bestFit, name), low, high, bestFit.chi2, t);
    return set;
}

void DuvAvoviData::endBoundaryFitSet(const char* name, FitSet* set) {
    if (run.sampleInterior) sampleInterior(name, set, run.gridSteps);
    set->sortByValue(name);
}

void DuvAvoviData::computeNormalizedBoundaryFitSet(double limit) {
    FitSet& n = normalizedBoundaryFitSet;
    PMutexLock lock(n.mutex);
    n.clear(true);
    for (int i = 0; i < bestFit.paramTotal() && !fitRequest; i++) {
        FitSet* s = boundaryFitSet(bestFit.paramByOrder(i)->name);
        if (!s) continue;
        PMutexLock setLock(s->mutex);
        for (int k = 0; k < s->fitCount; k++)
            if (chi2Ratio(s->ppFitData[k]->chi2) < limit) n.addFit(new FitData(*s->ppFitData[k]), 1);
    }
    if (!n.fitCount) return;
    for (int i = 0; i < bestFit.paramTotal() && !fitRequest; i++) {
        ParamInfo* p = bestFit.paramByOrder(i);
        if (!p->usedByFit()) continue;
        n.sortByValue(p->name);
        double m = n.getMaxValue();
        char key[PARAMNAME_MAXLEN + 8];
        snprintf(key, sizeof key, "max_%s", p->name);
        n.properties.putD(key, m);
        if (m <= 0) continue;
        for (int k = 0; k < n.fitCount; k++) {
            ParamInfo* q = n.ppFitData[k]->paramByName(p->name);
            q->bestFitVal /= m;
            q->initValue /= m;
        }
    }
}

FitData* DuvAvoviData::getBestFitInDuvavovi() {
    FitData* best = nullptr;
    auto scan = [&](ZHashTable& table, PMutex& mutex) {
        PMutexLock lock(mutex);
        for (int i = 0; i < table.size; i++) {
            if (!table.getKey(i)) continue;
            FitSet* s = (FitSet*)table.getValp(i);
            PMutexLock setLock(s->mutex);
            for (int k = 0; k < s->fitCount; k++)
                if (!best || s->ppFitData[k]->chi2 < best->chi2) best = s->ppFitData[k];
        }
    };
    scan(boundaryFitSets, boundaryMutex);
    scan(gridFitSets, gridMutex);
    return best;
}

bool DuvAvoviData::isWellConstrained(int* count) {
    int c = 0;
    for (int i = 0; i < bestFit.paramTotal(); i++) {
        const char* name = bestFit.paramByOrder(i)->name;
        if (!boundaryFitSet(name)) continue;
        PMutexLock lock(normalizedBoundaryFitSet.mutex);
        if (!normalizedBoundaryFitSet.fitCount) continue;
        normalizedBoundaryFitSet.sortByValue(name);
        if (normalizedBoundaryFitSet.getMinValue() < Kin_duvavoviNormConstrainTest) c++;
    }
    if (count) *count = c;
    return c == 0;
}

bool DuvAvoviData::canResume() {
    if (stale) return false;
    if (!containsData()) return false;
    int n = paramsInDuvAvovi();
    if (n < 2) return false;
    char *a = nullptr, *b = nullptr;
    getParamNamesByPairIndex(pairCount() - 1, &a, &b);
    GridSet* g = a && b ? gridFitSet(a, b) : nullptr;
    return !g || !g->isComplete(20 * gDuvAvoviData.bestFit.chi2, 0);
}

void DuvAvoviData::computeDuvAvovi(FitData& fitIn, double value, const DuvAvoviSettings& settingsIn) {
    // The jobs of an earlier run have all ended: nobody reads the settings now.
    run = settingsIn;
    stale = 0;
    boundariesComplete = 0;
    zassert(!gComputingDuvAvovi);
    gComputingDuvAvovi = true;
    double start = zTimeNow();
    // globalFit's table is thread-safe from the start: setting it again here would write
    // its lock flag while the window reads it.
    int gridSample = fitIn.properties.getI("gridsample");
    shareMeasuredTraces(fitIn.fitSystem);
    shareMeasuredTraces(fitIn.jacSystem);
    {
        // Refitted aside: the window may be drawing the last run's best fit meanwhile.
        FitData fresh;
        fresh.copy(fitIn, nullptr, nullptr, false);
        duvAvoviRefit(fresh, run, 1);
        PMutexLock lock(bestFitMutex);
        bestFit.copy(fresh, nullptr, nullptr, false);
    }
    updateChi2Floor();
    if (!containsData()) {
        chi2Min = bestFit.chi2;
        chi2Max = bestFit.chi2;
    }
    int n = paramsInDuvAvovi();
    // Read before the window hears of the search: from then on the window reads the best
    // fit's table, whose typed getters share one scratch value.
    int all = bestFit.properties.getI("includeNonRateParams");
    if (n == 0) {
        gComputingDuvAvovi = false;
        zMsgQueue("type=Kin_DuvAvoviNoParams; type=Kin_viewDuvAvovi display=0");
        return;
    }
    bool pool = run.pool != 0;
    if (!cancelled()) {
        zMsgQueue("type=Kin_duvavoviInitialized");
        int enabled = run.userRanges;
        double t = 1 / value;
        bool computedAny = false;
        // Pooled runs grow each grid as soon as both of its boundary sets are filed; grids of
        // earlier boundaries are discarded before the first of them starts.
        bool early = pool && gridSample && n >= 2;
        {
            PMutexLock lock(gridStartMutex);
            gridsStarted.assign((size_t)bestFit.paramTotal() * (size_t)bestFit.paramTotal(), 0);
            searchedRanges.clear();
        }
        if (early && missingBoundaries(*this, all)) clearGrids();
        gridsEarly = early;
        for (int i = 0; i < bestFit.paramTotal() && !cancelled(); i++) {
            ParamInfo* p = bestFit.paramByOrder(i);
            FitSet* fs = boundaryFitSet(p->name);
            if (!paramInDuvAvovi(p->name, all)) {
                zassert(!fs);
                continue;
            }
            if (fs) {
                t = fs->properties.getD("tolerance", 0);
                continue;
            }
            double b = p->bestFitVal;
            double low0 = run.searchMultMin * b, high0 = run.searchMultMax * b;
            if (enabled) {
                auto range = [&](const char* end, double fallback) {
                    auto it = run.ranges.find(std::string(p->name) + end);
                    return it == run.ranges.end() ? fallback : it->second;
                };
                low0 = range("-MIN", low0);
                high0 = range("-MAX", high0);
            }
            double low = std::max(low0, 1e-12);
            double high = fabs(high0 - low0) < 1e-12 ? low0 * 0.1 + 0.1 : high0;
            if (pool) {
                TP_REQUEST_computeBoundaryFitSet(p->name, low, high, t);
                computedAny = true;
                continue;
            }
            zMsgQueue("type=Kin_viewNextDuvAvovi index=%d", viewIndex(bestFit, p->name));
            FitSet* set = computeBoundaryFitSet(p->name, low, high, t);
            if (cancelled()) {
                delete set;
            } else {
                fileBoundaryFitSet(p->name, set);
                computedAny = true;
                zMsgQueue("type=Kin_duvavoviBoundaryComplete param=%s", p->name);
            }
        }
        if (pool) TP_WAIT_computeBoundaryFitSet();
        gridsEarly = 0;
        if (!cancelled()) {
            computeNormalizedBoundaryFitSet(run.normPlotTolerance);
            boundariesComplete = 1;
            zMsgQueue("type=Kin_duvavoviBoundariesComplete");
        }
        if (computedAny && !early) clearGrids();
        if (gridSample && n >= 2) {
            zMsgQueue("type=Kin_duvavoviViewMode cmd=DisplayLayout mode=%d", 1);
            if (!cancelled()) computeGrids(run.gridSteps);
        }
        // Grids started early may run after a cancel in the boundary stage: wait in any case.
        if (pool) TP_WAIT_computeGridFitSet();
        // A stopped run keeps only grids whose boundary sets are both filed, as grids that
        // start once both sets are filed would be, so that a resume sees what is missing.
        if (early && cancelled()) dropGridsWithoutBoundaries();
        // The notes describe this run's searches only.
        PMutexLock lock(gridStartMutex);
        searchedRanges.clear();
    }
    // The best fit takes its last value before the completion goes out: the window reads it
    // when the completion arrives.
    FitData* best = getBestFitInDuvavovi();
    if (best && bestFit.chi2 > best->chi2) {
        trace("Setting duvavovi bestFit.chi2 to bestOverall %g -> %g\n", bestFit.chi2, best->chi2);
        // The better fit's values and chi2 together, so that the stored best fit is one real
        // fit; not its parameters' set-up, which holds the searched ones fixed: the store's
        // parameters, pairs and view stay those of the run.
        PMutexLock lock(bestFitMutex);
        takeBestFitValues(bestFit, *best);
        bestFit.chi2 = best->chi2;
        bestFit.dof = best->dof;
    }
    releaseEngines();
    if (cancelled()) {
        printf("****** ABORTING DUVAVOVI due to user cancel.\n\n\n");
    } else {
        if (gridSample) gridsComplete = 1;
        zMsgQueue("type=Kin_duvavoviComplete");
        zMsgQueue("type=Kin_viewNextDuvAvovi index=%d", 0);
    }
    gComputingDuvAvovi = false;
    trace("Duvavovi compute time: %.02lf seconds\n", zTimeNow() - start);
}

namespace {

void duvAvoviJob(FitData* fit, double tolerance, const DuvAvoviSettings& settings) {
    fitRequest = 0;
    gDuvAvoviData.computeDuvAvovi(*fit, tolerance, settings);
}

// Files a finished boundary set unless the run was cancelled; 1 when filed.
int fileBoundary(const char* name, FitSet* set) {
    if (cancelled()) {
        delete set;
        return 0;
    }
    gDuvAvoviData.fileBoundaryFitSet(name, set);
    gDuvAvoviData.startGridsWith(name);
    return 1;
}

// The second direction to end joins the upward fits to the set, samples its interior and
// files it; 1 when it filed the set.
int boundaryDirectionDone(DuvAvoviBoundarySplit* s) {
    if (--s->left > 0) return 0;
    FitSet* set = s->set;
    FitSet* upper = s->upper;
    // The upward fits share the model copies of the upper set's best-fit copy, which stays
    // behind: the first of them takes the copies over.
    FitData* copy = upper->ppFitData[0];
    if (upper->fitCount > 1 && copy->ownsSystems) {
        upper->ppFitData[1]->ownsSystems = true;
        copy->ownsSystems = false;
    }
    for (int i = 1; i < upper->fitCount; i++) set->addFit(upper->ppFitData[i], 0);
    upper->clear(false);
    delete copy;
    delete upper;
    char name[PARAMNAME_MAXLEN];
    snprintf(name, sizeof name, "%s", s->name);
    delete s;
    gDuvAvoviData.noteSearchedRange(name, set);
    gDuvAvoviData.endBoundaryFitSet(name, set);
    return fileBoundary(name, set);
}

// The downward search of a split boundary, or the whole search when it does not split.
int boundaryJob(const char* name, double low, double high, double t) {
    DuvAvoviData& d = gDuvAvoviData;
    double b = paramValue(d.bestFit, name);
    // Apart from the user's ranges, the directions split when each stays on its own side of
    // the best value.
    if (d.run.userRanges || !(b > 0 && low < b && b < high))
        return fileBoundary(name, d.computeBoundaryFitSet(name, low, high, t));
    DuvAvoviBoundarySplit* s = new DuvAvoviBoundarySplit;
    snprintf(s->name, sizeof s->name, "%s", name);
    s->low = low;
    s->high = high;
    s->t = t;
    s->set = d.beginBoundaryFitSet(name, low, high, t);
    if (!TP_REQUEST_computeBoundaryFitSetUpper(name, s)) {
        // The pool is stopping: both directions here, one after the other.
        FitSet* set = s->set;
        delete s;
        d.searchBoundary(name, set, t, low, high, true);
        d.searchBoundary(name, set, t, low, high, false);
        d.noteSearchedRange(name, set);
        d.endBoundaryFitSet(name, set);
        return fileBoundary(name, set);
    }
    d.searchBoundary(name, s->set, t, low, high, true, s);
    s->lowerAdded(s->set->fitCount - 1, 1);
    return boundaryDirectionDone(s);
}

int boundaryUpperJob(DuvAvoviBoundarySplit* s) {
    DuvAvoviData& d = gDuvAvoviData;
    FitSet* upper = new FitSet;
    upper->sortByValue(s->name);
    FitData* first = new FitData;
    duvAvoviCopyWithModels(*first, d.bestFit);
    upper->addFit(first, 0);
    s->upper = upper;
    d.searchBoundary(s->name, upper, s->t, s->low, s->high, false, s);
    return boundaryDirectionDone(s);
}

int gridStepJob(DuvAvoviGridGrowth* g, int step);

// Hands the round's refits to the pool; a refused one (the pool is stopping) runs here.
// Returns 1 when the grid ended meanwhile.
int queueGridRound(DuvAvoviGridGrowth* g) {
    // Once the last step is queued, it may end the round and replan before this loop ends.
    int n = (int)g->steps.size();
    int ended = 0;
    for (int i = 0; i < n; i++)
        if (!TP_REQUEST_computeGridFitSetStep(g, i)) ended |= gridStepJob(g, i);
    return ended;
}

int gridJob(const char* p1, const char* p2, int steps, GridSet* grid) {
    bool made = !grid;
    DuvAvoviGridGrowth* g = gDuvAvoviData.beginGridGrowth(p1, p2, steps, grid);
    if (!g) {
        // Nothing to grow: a grid made here was never filed.
        if (made) delete grid;
        return 1;
    }
    return queueGridRound(g);
}

// The last step of a round plans the next one or ends the grid.
int gridStepJob(DuvAvoviGridGrowth* g, int step) {
    gDuvAvoviData.runGridStep(*g, step);
    if (--g->left > 0) return 0;
    if (gDuvAvoviData.finishGridRound(*g) && gDuvAvoviData.planGridRound(*g)) return queueGridRound(g);
    trace("     %s x %s grown in %g s\n", g->p1, g->p2, zTimeNow() - g->startTime);
    gDuvAvoviData.endGridGrowth(g);
    return 1;
}

// Hands the pool its DuvAvovi work.
struct RegisterDuvAvoviJobs {
    RegisterDuvAvoviJobs() {
        tpJobWork.duvAvovi = duvAvoviJob;
        tpJobWork.boundary = boundaryJob;
        tpJobWork.boundaryUpper = boundaryUpperJob;
        tpJobWork.grid = gridJob;
        tpJobWork.gridStep = gridStepJob;
    }
} registerDuvAvoviJobs;

}  // namespace
