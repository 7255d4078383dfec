// kin_fit.cpp: the fit driver: one fit of a record to its end, the empirical fit of a
// series member by member, the fitter selection, and the constraint rows a fit takes on
// the main thread when it is requested.
#include "kin_fit.h"

#include <cmath>
#include <cstdio>
#include <map>
#include <string>

#include "kin_hooks.h"
#include "kin_project.h"
#include "kin_fit_funjac.h"
#include "kin_thread2.h"
#include "kin_tuning.h"
#include "zmsg.h"
#include "ztime.h"
#include "ztrace.h"

namespace {

// The fit job of the pool runs this driver.
struct RegisterFitJob {
    RegisterFitJob() {
        tpJobWork.fit = fit;
        tpJobWork.boundaryFits = fitBoundaryRefits;
    }
} registerFitJob;

// Rows taken for a record's next fit, by record.
PMutex gRowsMutex;
std::map<const FitData*, FitConstraintRows> gRows;

// Cancelled by the user interface or by the fit's own job token.
bool fitCancelled() { return fitRequest.load() != 0 || tpCancelRequested(); }

// A fit produced results unless the solver failed without a cancel or never ran.
int fitProducedResults(FitData& fd, int aborted) {
    if (!fd.properties.has("fitReturnValue")) return 0;
    return fd.properties.getI("fitReturnValue") != -1 || aborted;
}

// The rows of one constraint set over fd's fitter variables, copied out of the set.
int copyRows(PathConstraints& set, FitData& fd, int reloadTargets, std::vector<double>& A,
             std::vector<double>& b, ZMat& rates) {
    set.computePathsEqProduct(&fd, reloadTargets);
    rates.copy(set.rateMatrix);
    double *a = nullptr, *bb = nullptr;
    int k = set.createLinearEqualityConstraintSystem(&fd, a, bb);
    int m = fd.paramCount(-1, 1, 0);
    if (k > 0) {
        A.assign(a, a + (size_t)k * m);
        b.assign(bb, bb + k);
    }
    free(a);
    free(bb);
    return k;
}

}  // namespace

// ---------------------------------------------------------------------------
// Constraint rows
// ---------------------------------------------------------------------------

int fitTakeConstraintRows(FitData& fd) {
    const FitSettings& s = fd.settings;
    if (fd.fitFuncType != FT_MODEL || !s.levmarBox || (!s.levmarCycle && !s.levmarLinear)) return 0;
    if (!fd.fitSystem || fd.fitSystem->experiments.count == 0) return 0;
    if (!fd.contextsSetUp && !setupExpFitDataContexts(fd, 9999)) return 0;
    // The rows index the fitter's vector: assign the fit indices as the fit will.
    double* vec = nullptr;
    FitConstraintRows rows;
    rows.m = fd.createParamVectorFromParams(&vec, 0);
    free(vec);
    if (rows.m == 0) return 0;
    if (s.levmarCycle && kSystemCycles.system)
        rows.cycleRows = copyRows(kSystemCycles, fd, 0, rows.cycleA, rows.cycleB, rows.cycleRates);
    if (s.levmarLinear && kSystemPaths.system)
        rows.pathRows = copyRows(kSystemPaths, fd, 1, rows.pathA, rows.pathB, rows.pathRates);
    fitKeepConstraintRows(fd, rows);
    return 1;
}

void fitKeepConstraintRows(FitData& fd, const FitConstraintRows& rows) {
    PMutexLock lock(gRowsMutex);
    gRows[&fd] = rows;
}

int fitReleaseConstraintRows(FitData& fd, FitConstraintRows& rows) {
    PMutexLock lock(gRowsMutex);
    auto it = gRows.find(&fd);
    if (it == gRows.end()) return 0;
    rows = it->second;
    gRows.erase(it);
    return 1;
}

// ---------------------------------------------------------------------------
// Settings
// ---------------------------------------------------------------------------

FitSettings fitSettingsFromTuning() {
    FitSettings s;
    s.whichFitter = Kin_fitWhichFitter;
    s.levmarBox = Kin_fitLevmarBox;
    s.levmarLn = Kin_fitLevmarLn;
    s.levmarCycle = Kin_fitLevmarCycle;
    s.levmarLinear = Kin_fitLevmarLinear;
    s.levmarMaxIter = Kin_fitLevmarMaxIter;
    s.levmarInitialMu = Kin_fitLevmarInitialMu;
    s.levmarTol1 = Kin_fitLevmarTol1;
    s.levmarTol2 = Kin_fitLevmarTol2;
    s.levmarTol3 = Kin_fitLevmarTol3;
    s.finiteDiffScale = Kin_fitFiniteDiffScale;
    s.smallRateScaling = Kin_fitSmallRateScaling;
    s.minParamDelta = Kin_fitMinParamDelta;
    s.refitCount = kinRefitCount();
    s.useSLERP = Kin_fitUseSLERP;
    s.sampleFudge = Kin_fitSampleFudge;
    s.polynomialDegree = Kin_fitPolynomialDegree;
    s.verbose = Kin_fitVerbose;
    s.concentrationBoundaryPercent = projectOptions.getD("fitConcentrationBoundaryPercent", 5.0);
    return s;
}

// ---------------------------------------------------------------------------
// Fit driver
// ---------------------------------------------------------------------------

// What the set-up had to leave out goes with the result the user reads.
static void appendFitWarning(FitData& fd) {
    char warning[2048], reason[512];
    int warningLen = sizeof warning, reasonLen = sizeof reason;
    const char* w = fd.properties.getS("fitWarning", nullptr, warning, &warningLen);
    if (!w || !*w) return;
    const char* r = fd.properties.getS("fitStopReason", "", reason, &reasonLen);
    std::string text = *r ? std::string(r) + "\n" + w : std::string(w);
    fd.properties.putS("fitStopReason", text.c_str());
}

// The first varied parameter of the record whose value is no result: not finite, or beyond
// kRanOffLimit with an error the covariance could not give ("ND" on screen). Null when none.
static ParamInfo* paramRanOff(FitData& fd) {
    for (int i = 0; i < fd.paramTotal(); i++) {
        ParamInfo* p = fd.paramByOrder(i);
        if (!p || !p->usedByFit()) continue;
        double v = p->bestFitVal, e = p->covarStdError;
        if (!std::isfinite(v)) return p;
        if (fabs(v) > kRanOffLimit && (e == 0 || !std::isfinite(e))) return p;
    }
    return nullptr;
}

int fitParamsRanOff(FitData& fd, std::string& why) {
    why.clear();
    char text[256];
    if (fd.fitFuncType == FT_MODEL || !fd.fitSystem || fd.fitSystem->experiments.count == 0) {
        ParamInfo* p = paramRanOff(fd);
        if (!p) return 0;
        snprintf(text, sizeof text, "Fit failed: %s ran off to %g with an undetermined error.", p->name, p->bestFitVal);
        why = text;
        return 1;
    }
    // An empirical fit of a series is one fit per member: any member that ran off fails it.
    v2::ZTLVec<KineticExperiment*> series;
    fd.fitSystem->experiments.vec[0]->getSeries(series, 0);
    int n = (int)series.count;
    for (int i = 0; i < n; i++) {
        KineticExperiment* e = series[(size_t)i];
        ParamInfo* p = e ? paramRanOff(n == 1 ? fd : e->fitData) : nullptr;
        if (!p) continue;
        if (n == 1)
            snprintf(text, sizeof text, "Fit failed: %s ran off to %g with an undetermined error.", p->name,
                     p->bestFitVal);
        else
            snprintf(text, sizeof text, "Fit failed: %s of series member %d ran off to %g with an undetermined error.",
                     p->name, i + 1, p->bestFitVal);
        why = text;
        return 1;
    }
    return 0;
}

void fit(FitData& fd, int notify, const char* msgAppend) {
    zassert(fd.fitFuncType >= 1 && fd.fitFuncType <= FT_MODEL && !fd.busy && fd.fitSystem &&
            fd.fitSystem->experiments.count > 0 && "bad call to fit!");
    // A fit time marks a result to accept: the one of an earlier fit must not stand for this one.
    for (const char* key : {"fitReturnValue", "fitStopStatus", "fitStopReason", "cycleEqProduct", "pathEqProduct",
                            "fitTime", "fitFailed", "undeterminedWhy", "fitNotConverged", "fitNotConvergedWhy",
                            "fitConverged", "fitRemainingDecrease", "fitFailedSimulations", "fitSimulationFailure"})
        fd.properties.putS(key, nullptr);
    double start = zTimeNow();
    fd.properties.putD("fitStartTime", start);
    fd.busy = 1;
    int setUp = fd.fitFuncType == FT_MODEL ? fitToModel(fd) : fitAnalyticSimple(fd);
    fd.busy = 0;
    appendFitWarning(fd);
    int aborted = fitCancelled() ? 1 : 0;
    fd.properties.putI("aborted", aborted);

    int np = fd.paramCount(-1, 1, 0);
    if (setUp && (np == 0 || np > fd.nDataPointsToFit)) {
        zMsgQueue("type=Kin_FitAbortedByProgram reason=%d", np == 0 ? 1 : 2);
        return;
    }
    int valid = setUp && fitProducedResults(fd, aborted);
    std::string ranOff;
    if (valid && fitParamsRanOff(fd, ranOff)) {
        valid = 0;
        fd.properties.putS("fitStopReason", ranOff.c_str());
        trace("fit: %s\n", ranOff.c_str());
    }
    // A model that could not be simulated where the fit ended (nor anywhere it tried) is no
    // result: the failure, not a chi2 of the rejected trials, is what the user reads.
    if (valid && !aborted && fd.fitFuncType == FT_MODEL && fd.chi2 >= kFailedTrialResidual * kFailedTrialResidual) {
        valid = 0;
        char buf[512] = {0};
        int len = sizeof buf - 1;
        const char* where = fd.properties.getS("fitSimulationFailure", nullptr, buf, &len);
        std::string why = std::string("Fit failed: ") + (where && *where ? where : "the model could not be simulated") + ".";
        fd.properties.putS("fitStopReason", why.c_str());
        trace("fit: %s\n", why.c_str());
    }
    // Completed but no result: the completion tells the user why.
    int failed = !valid && !aborted;
    if (failed) fd.properties.putI("fitFailed", 1);
    if (valid) fd.properties.putD("fitTime", zTimeNow() - start);
    if (fd.settings.verbose)
        trace("Fit Time (%s): %.3lf seconds. Fn: %d, Jac: %d\n", fd.settings.whichFitter == 0 ? "gsl" : "levmar",
              zTimeNow() - start, fd.fnCount, fd.jacCount);
    if (notify && !gComputingDuvAvovi)
        zMsgQueue("type=Kin_DataFitComplete valid=%d aborted=%d analytic=%d %s", valid, aborted,
                  fd.fitFuncType < FT_MODEL ? 1 : 0, msgAppend ? msgAppend : "");
}

void fitBoundaryRefits(FitSet& refits) {
    for (int i = 0; i < refits.fitCount && !fitCancelled(); i++) {
        FitData& copy = *refits.ppFitData[i];
        fit(copy, 0, nullptr);
        // A refit without a result leaves the held parameter moved and the others at their best.
        if (!copy.properties.has("fitTime") && !fitCancelled())
            trace("std. err. boundary fit %d of %d produced no result\n", i + 1, refits.fitCount);
    }
    zMsgQueue("type=Kin_StdErrBoundsComplete aborted=%d", fitCancelled() ? 1 : 0);
}

// A record that could not be set up never reaches the solver: its point count would not
// match its contexts. The reason goes where the fit screen shows the stop reason.
static int refuseSetUp(FitData& fd) {
    // The set-up's own reason where it gives one (an experiment not simulated yet, say).
    std::string why = fitSetupRefusal();
    why = "Fit not started: " + (why.empty() ? std::string("an experiment has no data points in its fit window.") : why);
    fd.properties.putS("fitStopReason", why.c_str());
    trace("fit: set-up of the experiments failed, no fit\n");
    return 0;
}

int fitToModel(FitData& fd) {
    if (!fd.contextsSetUp && !setupExpFitDataContexts(fd, 9999)) return refuseSetUp(fd);
    if (fd.paramCount(-1, 1, 0) == 0) return 1;
    fitUsingSelectedFitter(fd);
    return 1;
}

void fitUsingSelectedFitter(FitData& fd) {
    fd.jacobian = nullptr;
    fd.logRates = 0;
    fd.residualSign = 0;
    switch (fd.settings.whichFitter) {
    case 1:
        fd.logRates = fd.settings.levmarLn;
        fd.residualSign = 1;
        fitLevmar(fd);
        break;
    case 0: trace("ERROR: GSL fitter unavailable in production builds.\n"); break;
    case 2: trace("ERROR: Zfitter unavailable in production builds.\n"); break;
    default: break;
    }
}

int fitAnalyticSimple(FitData& fd) {
    KineticSystem scratch;
    scratch.copy(*fd.fitSystem, 0, 0);
    KineticExperiment* first = fd.fitSystem->experiments.vec[0];
    v2::ZTLVec<KineticExperiment*> series;
    first->getSeries(series, 0);
    double chi2Sum = 0;
    FitData* last = nullptr;
    int ok = 1;
    for (int i = 0; i < (int)series.count && ok; i++) {
        KineticExperiment* e = series[(size_t)i];
        if (!e) continue;
        scratch.experiments.add(e);
        FitData& rec = e->fitData;
        rec.copy(fd, nullptr, nullptr, false);
        rec.fitSystem = &scratch;
        scratch.allocParameterInfo(nullptr);
        scratch.compile();
        if ((e != first || !rec.contextsSetUp) && !setupExpFitDataContexts(rec, 9999)) ok = 0;
        if (ok) fitUsingSelectedFitter(rec);
        chi2Sum += rec.chi2;
        rec.busy = 0;
        rec.fitSystem = fd.fitSystem;
        // The member stays owned by its own system.
        scratch.experiments.vec[0] = nullptr;
        scratch.experiments.count = 0;
        if (ok) last = &rec;
    }
    if (!ok) return refuseSetUp(fd);
    if (!last) return 1;
    // The copy clears fd, which must not delete the systems the members share with it.
    bool owns = fd.ownsSystems;
    fd.ownsSystems = false;
    fd.copy(*last, nullptr, nullptr, false);
    fd.ownsSystems = owns;
    fd.busy = 1;
    fd.chi2 = chi2Sum;
    return 1;
}
