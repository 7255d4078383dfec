// kin_fit_stats.cpp: what a fit record gets after levmar has stopped: the residual scale,
// the chi-square tail probability, the chi-square multiplier of the joint confidence
// region, best-fit values with standard errors, and the result evaluated afresh.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "kin_project.h"
#include "incgammabeta.h"
#include "kin_fit.h"
#include "kin_spectra.h"
#include "kin_fit_funjac.h"
#include "kin_threadpool.h"
#include "ztrace.h"

namespace {

// Sum of squared unweighted residuals (model - data) over the residual layout.
struct UnweightedSSE : FitLayoutVisitor {
    FitData& fd;
    double sum = 0;
    int points = 0;
    int single = 0;
    explicit UnweightedSSE(FitData& f) : fd(f) {}

    int experiment(int, KineticExperiment* x, int, int& blockSize) override {
        if (fitExperimentIsSpectral(x)) {
            blockSize = x->viewInfo.getI("nDataPointsToFit", 0);
            const double* r = x->fitContext.spectralResiduals;
            for (int i = 0; r && i < blockSize; i++) sum += r[i] * r[i];
            points += blockSize;
            return FIT_WALK_BLOCK;
        }
        // Read the simulation as the residuals did.
        single = x->isEquilibriumOrPulseChase();
        return FIT_WALK_POINTS;
    }
    void point(const FitPoint& p) override {
        KineticExperiment* x = fd.fitSystem->experiments.vec[p.experiment];
        double model;
        if (fd.fitFuncType == FT_MODEL) {
            model = x->getTraceOCSLERP(p.t, p.slot, single);
        } else {
            KineticTrace* e = x->fitContext.evalTrace[p.slot];
            model = e && p.k < e->cols ? e->data[(size_t)p.k * e->rows] : p.y;
        }
        sum += (model - p.y) * (model - p.y);
        points++;
    }
};

}  // namespace

int fitIsUnweighted(FitData& fd) {
    if (fd.forceNormalizeType && fd.normalizeType == 0) return 1;
    KineticSystem* s = fd.fitSystem;
    for (int e = 0; e < s->experiments.count; e++) {
        fitDataContext& ctx = s->experiments.vec[e]->fitContext;
        for (int j = 0; j < ctx.nObservables && j < FDC_FITOBSERVABLES_MAX; j++)
            if (ctx.observableFitEnabled[j] && getEffectiveNormalizeType(&fd, ctx.dataTrace[j]) != 0) return 0;
    }
    return 1;
}

double sum_squares(double* values, int count) {
    double s = 0;
    for (int i = 0; i < count; i++) s += values[i] * values[i];
    return s;
}

int fitParamsWithoutEffect(FitData& fd) {
    int m = fd.paramCount(-1, 1, 0), n = fd.nDataPointsToFit, held = 0;
    if (!fd.jacobian || m < 1 || n < 1) return 0;
    for (int j = 0; j < m; j++) {
        int zero = 1;
        for (int i = 0; i < n && zero; i++) zero = fd.jacobian[(size_t)i * m + j] == 0.0;
        held += zero;
    }
    return held;
}

double postFitComputeSigma(FitData& fd) {
    fd.properties.putS("errorsScaledBySigma", nullptr);
    int n = fd.nDataPointsToFit;
    if (fitIsUnweighted(fd)) {
        // Unweighted residuals carry their own scale: chi2 / dof estimates its square.
        int dof = n - fd.paramCount(-1, 1, 0) + fitParamsWithoutEffect(fd);
        fd.sigma = sqrt(fd.chi2 / (dof > 0 ? dof : 1));
        fd.properties.putI("errorsScaledBySigma", 1);
        return fd.sigma;
    }
    UnweightedSSE sse(fd);
    walkFitLayout(fd.fitSystem, sse);
    zassert(sse.points == fd.nDataPointsToFit && "numPoints == fd.nDataPointsToFit");
    printf("sigma: sse=%g, ndata=%d\n", sse.sum, n);
    fd.sigma = sqrt(sse.sum / (n > 1 ? n - 1 : 1));
    return 1;
}

void postFitStatistics(FitData& fd, int nFitted) {
    for (const char* key : {"BW_chi2mult", "NR_chi2mult", "AIC"}) fd.properties.putS(key, nullptr);
    if (!(fd.chi2 >= 0) || fd.dof < 1) return;
    try {
        Gamma g;
        fd.gammaQ = g.gammq(fd.dof / 2.0, fd.chi2 / 2.0);
        trace("gammaQ for the fit (%s) is %g\n", "NR3", fd.gammaQ);
        if (nFitted < 1) return;
        Fdist f(nFitted, fd.dof);
        double x = f.invbetai(0.95, nFitted / 2.0, fd.dof / 2.0);
        double F = fd.dof * x / (nFitted * (1 - x));
        fd.properties.putD("BW_chi2mult", 1 + (double)nFitted / fd.dof * F);
    } catch (int) {
        // The special function has said why on standard output; the statistic stays unset.
    }
}

double fitGammaQ(double chi2, int dof) {
    if (!(chi2 >= 0) || dof < 1) return 0;
    try {
        Gamma g;
        return g.gammq(dof / 2.0, chi2 / 2.0);
    } catch (int) {
        return 0;
    }
}

namespace {

// A rate this many times the slowest fitted rate that is not 0 is fast beside the rest...
const double kFastBeyondSlowest = 100;

// ...and when its error is no smaller than itself the data do not fix it: a fast equilibrium's
// rates, which the data see only through their balance, get errors hundreds of times their
// values from an accurate Jacobian, and the linear error says nothing of where such a rate
// lies (it cannot be told from far larger values). Its error is undetermined with that reason,
// its covariance and that of the values that follow it too. A slow rate whose interval
// reaches 0 (a back rate fitted at its bound 0) keeps its error: that bound is the data's.
void leaveUnfixedRatesUndetermined(FitData& fd) {
    if (fd.fitFuncType != FT_MODEL) return;
    double slowest = 0;
    for (int pos = 0; pos < fd.paramTotal(); pos++) {
        ParamInfo* p = fd.paramByOrder(pos);
        if (p && p->usedByFit() && p->paramType == 1 && p->bestFitVal > 0 && (slowest == 0 || p->bestFitVal < slowest))
            slowest = p->bestFitVal;
    }
    char buf[1024] = {0};
    int len = sizeof buf - 1;
    const char* had = fd.properties.getS("undeterminedWhy", nullptr, buf, &len);
    std::string why = had ? had : "";
    bool changed = false;
    for (int pos = 0; pos < fd.paramTotal(); pos++) {
        ParamInfo* p = fd.paramByOrder(pos);
        if (!p || !p->usedByFit() || p->paramType != 1) continue;
        double error = p->covarStdError, value = fabs(p->bestFitVal);
        if (!std::isfinite(error) || !(error > 0) || error < value || !(value >= kFastBeyondSlowest * slowest)) continue;
        char line[256];
        snprintf(line, sizeof line, "%s's error would be %.2g times its value: the data do not fix the rate", p->name,
                 value > 0 ? error / value : HUGE_VAL);
        why += (why.empty() ? "" : "\n") + std::string(line);
        p->covarStdError = NAN;
        int k = p->fitIndex;
        for (int c = 0; k >= 0 && k < fd.covariance.rows && c < fd.covariance.cols; c++) {
            fd.covariance.putF(k, c, NAN);
            fd.covariance.putF(c, k, NAN);
        }
        for (int f = 0; f < fd.paramTotal(); f++) {
            ParamInfo* follower = fd.paramByOrder(f);
            if (follower && follower->constraint == CT_RATIO && !strcmp(follower->ratioMasterParamName, p->name))
                follower->covarStdError = NAN;
        }
        changed = true;
    }
    if (changed) fd.properties.putS("undeterminedWhy", why.c_str());
}

}  // namespace

void postFitGetBestFitValuesAndErrors(double* p, FitData& fd, double scale) {
    if (fd.jacobian) fd.computeCovarFromJacobian(p, fd.jacobian, 1);
    fd.updateParamsFromParamVector(p);
    fd.updateParamErrorsFromCovar(scale);
    // The covariance holds only what the fitter varies: a value that follows another by a
    // ratio takes its error from its master's, now that the master's is the new one.
    fd.computeRatioParamValues();
    leaveUnfixedRatesUndetermined(fd);
}

int postFitEvaluate(FitData& fd, fitDataContextSingle* view) {
    if (fd.fitFuncType != FT_MODEL) {
        if (view) evaluateFitFunction(fd, view);
        sortRates(fd);
        return 1;
    }
    fd.copyBestFitValuesToKineticSystem(*fd.fitSystem);
    int simulated, cancelled;
    {
        // A search drops a stopped fit anyway; a fit the user stopped shows where it stopped.
        TPPoolStopOnly shield(!gComputingDuvAvovi);
        simulated = fd.fitSystem->simulate(1, -1);
        cancelled = !simulated && kineticCancelled();
    }
    if (cancelled) {
        trace("postFitEvaluate: the simulation at the fitted values was cancelled\n");
        return 0;
    }
    if (!simulated) trace("postFitEvaluate: the simulation at the fitted values failed\n");
    updateSVDAmplitudeCoefficients(*fd.fitSystem, &fd);
    return 1;
}

void evaluateFitFunction(FitData& fd, fitDataContextSingle* view) {
    view->evalTrace->init(1, FIT_CURVE_POINTS, 0, 0);
    view->evalMode = 1;
    double* v = nullptr;
    int m = fd.createParamVectorFromParams(&v, 1);
    double none = 0;
    // Few points leave the curve short of the eye: draw it 5 % past the data.
    if (view->nPoints < 50) view->windowEnd = view->windowBegin + 1.05 * (view->windowEnd - view->windowBegin);
    fitFuncs[fd.fitFuncType](m ? v : &none, view, nullptr);
    KineticExperiment* first = fd.fitSystem->experiments.vec[0];
    if (first->mixstepDomain >= 0) {
        double start = 0, end = 0, dilution = 0;
        first->mixstepInfo(first->mixstepDomain, start, end, dilution);
        for (int i = 0; i < view->evalTrace->cols; i++) view->evalTrace->time[i] += start;
    }
    free(v);
    view->evalMode = 0;
}

void sortRates(FitData& fd) {
    int terms = 0;
    switch (fd.fitFuncType) {
    case FT_EXP2: case FT_BURST2: terms = 2; break;
    case FT_EXP3: case FT_BURST3: terms = 3; break;
    case FT_EXP4: terms = 4; break;
    default: return;
    }
    for (int swapped = 1; swapped;) {
        swapped = 0;
        for (int i = 0; i + 1 < terms; i++) {
            ParamInfo *a1 = fd.paramByOrder(2 * i), *b1 = fd.paramByOrder(2 * i + 1);
            ParamInfo *a2 = fd.paramByOrder(2 * i + 2), *b2 = fd.paramByOrder(2 * i + 3);
            if (!a1 || !b1 || !a2 || !b2) return;
            if (b2->bestFitVal > b1->bestFitVal) {
                fd.swapParamDataPreservingNames(b1, b2);
                fd.swapParamDataPreservingNames(a1, a2);
                swapped = 1;
            }
        }
    }
}

double evaluateFitFunctionAtInitialParamGuesses(FitData& fd, KineticTrace* trace) {
    int n = fd.nDataPointsToFit;
    std::vector<double> out((size_t)(n > 0 ? n : 1));
    double* v = nullptr;
    int m = fd.createParamVectorFromParams(&v, 0);
    double none = 0;
    void* object = &fd;
    fitDataContextSingle* view = nullptr;
    if (fd.fitFuncType != FT_MODEL) {
        view = new fitDataContextSingle(fd.fitSystem->experiments.vec[0]->fitContext, n, &fd);
        if (trace) view->evalTrace = trace;
        object = view;
    }
    fitFuncs[fd.fitFuncType](m ? v : &none, object, out.data());
    fd.chi2 = sum_squares(out.data(), n);
    delete view;
    free(v);
    return fd.chi2;
}
