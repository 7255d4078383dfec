// The global model fit's residual and Jacobian: every evaluation simulates every
// experiment of the fit system and compares the simulated observables with the points
// of the residual layout; the Jacobian moves one parameter at a time on the second copy
// of the model.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "kin_project.h"
#include "kin_fit.h"
#include "kin_fit_funjac.h"
#include "kin_spectra.h"
#include "kin_threadpool.h"
#include "kineticbase.h"
#include "zplatform.h"
#include "ztrace.h"

namespace {

// Largest accepted trial value of a fitted parameter.
const double kOverflowValue = 1e15;
// Simulated points beyond which a DuvAvovi trial counts as diverging.
const int kDuvAvoviMaxCols = 4096;

// Record every integrator step: the data are read back by interpolation.
const int kSimulateEveryStep = -1;

// The fit's own cancel token, or the global request of the user interface.
bool cancelRequested() { return fitRequest.load() != 0 || tpCancelRequested(); }

// A trial whose simulations cost far more than the fit's first one lies where the model
// cannot be followed (rates that hold the integrator to rounding-noise steps): it is a
// failed evaluation, not a wait without end. The floor keeps a cheap first simulation
// from making ordinary trials fail.
const long long kTrialCostFactor = 100;
const long long kTrialStepsFloor = 20000;

// Integrator steps of the first simulation of the fit that runs on this thread (a fit's
// evaluations all run on the thread of its levmar run), by its record; 0 unknown.
thread_local const FitData* costRecord = nullptr;
thread_local long long firstSimulationSteps = 0;

// The step budget of a trial of fd's fit, 0 none (its first evaluation sets the scale).
long long trialStepBudget(const FitData* fd) {
    if (costRecord != fd || firstSimulationSteps <= 0) return 0;
    return std::max(kTrialStepsFloor, kTrialCostFactor * firstSimulationSteps);
}

// Simulates s under fd's trial budget; the first evaluation of a fit measures the scale.
int simulateTrial(const FitData* fd, KineticSystem* s, int first) {
    if (first) costRecord = nullptr;
    long long before = kineticThreadSteps();
    kineticSetThreadStepBudget(trialStepBudget(fd));
    int ok = s->simulate(1, kSimulateEveryStep);
    kineticSetThreadStepBudget(0);
    if (first && ok) {
        costRecord = fd;
        firstSimulationSteps = kineticThreadSteps() - before;
    }
    return ok;
}

void ensureCompiled(KineticSystem* s) {
    if (s->vmd) return;
    s->compile();
    trace("*** compiled vmd\n");
}

// The weights of the residual layout: the experiment's "fitWeight", each point's sigma and
// the experiment's custom weighting profile at the point's time.
struct ModelWalk : FitLayoutVisitor {
    FitData* fd;
    double w = 1.0;      // experiment weight
    int single = 0;      // read the simulation as one trace
    int nt = 0;          // effective weighting of the slot's data
    double s0 = 1.0;     // divisor of the slot's points unless they have their own
    KineticExperiment* profiled = nullptr;  // the experiment, when its profile weighs

    explicit ModelWalk(FitData* f) : fd(f) {}

    // Weight and reading mode of experiment x; 0 unless it is a spectral block.
    int beginExperiment(KineticExperiment* x, int& blockSize) {
        if (fitExperimentIsSpectral(x)) {
            blockSize = x->viewInfo.getI("nDataPointsToFit", 0);
            return 1;
        }
        w = fd->fitSystem->experiments.count >= 2 ? sqrt(x->viewInfo.getD("fitWeight", 1.0)) : 1.0;
        single = x->isEquilibriumOrPulseChase();
        profiled = fitExperimentProfileWeighted(x) ? x : nullptr;
        return 0;
    }
    void slot(int, KineticExperiment* x, int j) override {
        fitDataContext& ctx = x->fitContext;
        KineticTrace* t = ctx.dataTrace[j];
        nt = getEffectiveNormalizeType(fd, t);
        s0 = 1.0;
        if (nt != ntNone && nt != ntSigma)
            s0 = t->getSigma(ctx.firstPoint[j], ctx.dataRow[j], (normalizeType)nt, 1.0);
    }
    // The weighted factor w / s of a point, times the root of its profile weight.
    double factor(const FitPoint& p) const {
        double f = w;
        if (nt == ntSigma) f = w / p.trace->getSigma(p.column, p.dataRow, ntSigma, 1.0);
        else if (nt != ntNone) f = w / s0;
        return profiled ? f * sqrt(profiled->weightingProfileAt(p.t)) : f;
    }
};

// Writes the weighted residuals.
struct ResidualWalk : ModelWalk {
    double* out;
    double sse = 0.0;
    bool cancelled = false;
    bool duvAvoviOverflow = false;

    ResidualWalk(FitData* f, double* o) : ModelWalk(f), out(o) {}

    int experiment(int, KineticExperiment* x, int row, int& blockSize) override {
        if (beginExperiment(x, blockSize)) {
            // A block the solve did not write this time carries no stale numbers.
            if (x->fitContext.spectralResiduals != out + row)
                for (int i = 0; i < blockSize; i++) out[row + i] = 0.0;
            return FIT_WALK_BLOCK;
        }
        if (cancelRequested()) {
            cancelled = true;
            return FIT_WALK_STOP;
        }
        if (gComputingDuvAvovi.load() && x->traceC.cols > kDuvAvoviMaxCols) {
            trace(">>> trialExp cols is %d, so will return overflow condition.\n", x->traceC.cols);
            duvAvoviOverflow = true;
            return FIT_WALK_STOP;
        }
        return FIT_WALK_POINTS;
    }
    void point(const FitPoint& p) override {
        KineticExperiment* x = fd->fitSystem->experiments.vec[p.experiment];
        double m = x->getTraceOCSLERP(p.t, p.slot, single);
        double r = (m - p.y) * factor(p);
        if (fd->residualSign) r = -r;
        out[p.row] = r;
        sse += r * r;
    }
};

// Writes column j of the Jacobian from the fit system's and the moved copy's simulations.
struct JacobianWalk : ModelWalk {
    double* jac;
    int m;               // columns
    int col;             // this column
    ParamInfo* param;    // the moved parameter
    double d;            // its step (value moved to v - d)
    double f;            // dv/dx
    bool zeroColumn;     // no simulation was made for this column
    bool absent = false; // the parameter plays no part in the experiment
    bool cancelled = false;
    double* spectral = nullptr;  // residuals of the moved simulation, whole-spectra fits only

    JacobianWalk(FitData* fd_, double* j) : ModelWalk(fd_), jac(j), m(0), col(0), param(nullptr),
                                            d(0), f(1), zeroColumn(true) {}

    int experiment(int e, KineticExperiment* x, int row, int& blockSize) override {
        if (beginExperiment(x, blockSize)) {
            // From the moved residuals and those of the last evaluation at the current
            // point, the derivative of the model, as the point columns give it whichever
            // way the residuals are signed.
            const double* base = x->fitContext.spectralResiduals;
            double dir = fd->residualSign ? 1.0 : -1.0;
            for (int i = 0; i < blockSize; i++) {
                double v = 0.0;
                if (!zeroColumn && spectral && base) v = dir * (spectral[row + i] - base[i]) / d * f;
                jac[(size_t)(row + i) * m + col] = v;
            }
            return FIT_WALK_BLOCK;
        }
        if (cancelRequested()) {
            cancelled = true;
            return FIT_WALK_STOP;
        }
        KineticExperiment* ej = fd->jacSystem->experiments.vec[e];
        absent = param->paramType == 2 && !ej->observableConstants.has(param->name);
        return FIT_WALK_POINTS;
    }
    void point(const FitPoint& p) override {
        double* at = &jac[(size_t)p.row * m + col];
        if (zeroColumn || absent) {
            *at = 0.0;
            return;
        }
        KineticExperiment* ef = fd->fitSystem->experiments.vec[p.experiment];
        KineticExperiment* ej = fd->jacSystem->experiments.vec[p.experiment];
        double diff = ef->getTraceOCSLERP(p.t, p.slot, single) - ej->getTraceOCSLERP(p.t, p.slot, single);
        *at = diff / d * f * factor(p);
    }
};

// Counts a trial the fit system could not be simulated at in the record's
// "fitFailedSimulations" and keeps where it failed in "fitSimulationFailure".
void noteFailedSimulation(FitData& fd, KineticSystem& s) {
    fd.properties.putI("fitFailedSimulations", fd.properties.getI("fitFailedSimulations", 0) + 1);
    for (int i = 0; i < s.experiments.count; i++) {
        KineticExperiment* e = s.experiments.vec[i];
        if (!e->viewInfo.getI("simulationFailed", 0)) continue;
        char name[128], text[256];
        int len = sizeof name;
        const char* shown = e->viewInfo.getS("name", "unnamed", name, &len);
        snprintf(text, sizeof text, "the simulation failed at t = %g for experiment %d ('%s')",
                 e->viewInfo.getD("simulationFailedTime", 0.0), i + 1, shown ? shown : "unnamed");
        fd.properties.putS("fitSimulationFailure", text);
        return;
    }
}
// The weights of every residual row and the largest simulated magnitude of each slot's
// observable, which the integrator's tolerance (relative and absolute alike) scales.
struct NoiseWalk : ModelWalk {
    double* out;
    std::vector<int> run;             // per row: its slot's entry below, -1 in a block
    std::vector<double> largest, tol;  // per slot: largest |model|, the experiment's tolerance
    double tolerance = 0;

    NoiseWalk(FitData* f, double* o) : ModelWalk(f), out(o), run((size_t)f->nDataPointsToFit, -1) {}

    int experiment(int, KineticExperiment* x, int, int& blockSize) override {
        if (beginExperiment(x, blockSize)) return FIT_WALK_BLOCK;
        tolerance = x->viewInfo.getD("integratorErrorTolerance", 0.0);
        // As the simulation reads it.
        if (!(tolerance > 0)) tolerance = 1e-7;
        return FIT_WALK_POINTS;
    }
    void slot(int e, KineticExperiment* x, int j) override {
        ModelWalk::slot(e, x, j);
        largest.push_back(0.0);
        tol.push_back(tolerance);
    }
    void point(const FitPoint& p) override {
        KineticExperiment* x = fd->fitSystem->experiments.vec[p.experiment];
        double m = fabs(x->getTraceOCSLERP(p.t, p.slot, single));
        if (std::isfinite(m) && m > largest.back()) largest.back() = m;
        out[p.row] = factor(p);
        run[(size_t)p.row] = (int)largest.size() - 1;
    }
};

// A change of the residuals that stays within this many times the simulation's noise is
// that noise: the integrator holds each step to its tolerance, and two simulations that
// differ only by it also differ by the error they accumulate over many steps.
const double kNoiseMultiple = 10.0;

int fittedParamCount(FitData& fd) {
    int m = 0;
    while (fd.paramByFitIndex(m)) m++;
    return m;
}

}  // namespace

void fitSimulationNoise(FitData& fd, double* noise) {
    int n = fd.nDataPointsToFit;
    for (int i = 0; i < n; i++) noise[i] = 0.0;
    NoiseWalk walk(&fd, noise);
    walkFitLayout(fd.fitSystem, walk);
    for (int i = 0; i < n; i++) {
        int r = walk.run[(size_t)i];
        noise[i] = r < 0 ? 0.0 : fabs(noise[i]) * walk.tol[(size_t)r] * walk.largest[(size_t)r];
    }
}

int fitChangeIsNoise(const double* change, int stride, double scale, const double* noise, int n) {
    for (int i = 0; i < n; i++) {
        double c = fabs(change[(size_t)i * stride] * scale);
        if (!(c <= kNoiseMultiple * noise[i])) return 0;
    }
    return 1;
}

int fitExperimentProfileWeighted(KineticExperiment* x) {
    return x && x->viewInfo.getI("customWeightingProfile", 0) && x->weightingProfile.cols > 0 &&
           x->weightingProfile.rows > 0 && !fitExperimentIsSpectral(x);
}

double fitFiniteDiffStep(double v, const FitSettings& s) {
    double h = s.finiteDiffScale;
    if (s.smallRateScaling && h > 1e-6) {
        while (h > 100.0 * fabs(v)) {
            h /= 10.0;
            if (!(h > 1e-6)) break;
        }
    }
    int refits = s.refitCount < 2 ? s.refitCount : 2;
    for (int i = 0; i < refits && h > 1e-6; i++) h /= 10.0;
    return v < h ? -h : v * h;
}

int func_model_piecewise(const double* p, void* fitRecord, double* out) {
    if (cancelRequested()) return -1;
    FitData* fd = static_cast<FitData*>(fitRecord);
    KineticSystem* s = fd->fitSystem;
    zassert(s);
    fd->fnCount++;
    ensureCompiled(s);
    fd->updateParamsFromParamVector(p);
    fd->copyBestFitValuesToKineticSystem(*s);
    // A cancelled simulation leaves former traces: never a residual.
    int simulated = simulateTrial(fd, s, fd->fnCount == 1);
    if (!simulated && cancelRequested()) return -1;

    solveLinearSystemsForSpectra(*s, out, fd->residualSign);
    ResidualWalk walk(fd, out);
    walkFitLayout(s, walk);
    if (fd->settings.verbose) trace("model_piecewise: sseErr=%g\n", walk.sse);
    // A walk cut short leaves the rest of out from an earlier evaluation: never a result.
    if (walk.cancelled) return -1;

    for (int pos = 0; pos < fd->paramTotal(); pos++) {
        ParamInfo* pi = fd->paramByOrder(pos);
        // Held values are the user's: only trial values of the fit can run away.
        if (!pi || !pi->usedByFit() || !(pi->bestFitVal > kOverflowValue)) continue;
        printf("Overflow: %s trial value of %g rejected.\n", pi->name, pi->bestFitVal);
        return FIT_STATUS_OVERFLOW;
    }
    if (walk.duvAvoviOverflow) {
        trace("Overflow: maxCols exceeded for current paramset.\n");
        return FIT_STATUS_OVERFLOW;
    }
    // Trial values that the model cannot be simulated at (past the trial's cost budget, an
    // integrator that cannot go on) are no point of the fit: the fitter rejects the trial.
    if (!simulated) {
        trace("model_piecewise: a simulation failed at this trial; the trial is rejected\n");
        noteFailedSimulation(*fd, *s);
        return FIT_STATUS_SIMULATION_FAILED;
    }
    return 0;
}

int jac_model_piecewise(const double* p, void* fitRecord, double* jac) {
    if (cancelRequested()) return -1;
    FitData* fd = static_cast<FitData*>(fitRecord);
    zassert(fd->fitSystem && fd->jacSystem);
    fd->jacCount++;
    FitData work(*fd);
    ensureCompiled(work.jacSystem);
    JacobianWalk walk(&work, jac);
    walk.m = fittedParamCount(work);
    std::vector<double> spectral;
    if (globalFit.properties.getI("fitSpectraTotal3D", 0)) {
        spectral.assign((size_t)(work.nDataPointsToFit > 0 ? work.nDataPointsToFit : 1), 0.0);
        walk.spectral = spectral.data();
    }
    // What the simulation at p can tell from its own noise: a column within it belongs to a
    // parameter that does not change the fit here, and is 0 so that levmar holds it.
    std::vector<double> noise((size_t)(work.nDataPointsToFit > 0 ? work.nDataPointsToFit : 1), 0.0);
    fitSimulationNoise(*fd, noise.data());
    bool failed = false;
    for (int j = 0; j < walk.m; j++) {
        ParamInfo* pi = work.paramByFitIndex(j);
        double v = pi->bestFitVal;
        double d = fitFiniteDiffStep(v, work.settings);
        pi->bestFitVal = v - d;
        work.computeRatioParamValues();
        work.copyBestFitValuesToKineticSystem(*work.jacSystem);
        walk.col = j;
        walk.param = pi;
        walk.d = d;
        walk.zeroColumn = !(fabs(d) >= work.settings.minParamDelta);
        if (!walk.zeroColumn) {
            if (!simulateTrial(fd, work.jacSystem, 0)) {
                // A moved model that could not be simulated gives no derivative: its traces
                // are those of a failed run, so the Jacobian is a failed evaluation.
                failed = !cancelRequested();
                walk.cancelled = !failed;
                if (failed)
                    trace("model_piecewise: the simulation with %s moved to %g failed; no Jacobian here\n",
                          pi->name, pi->bestFitVal);
                pi->bestFitVal = v;
                work.computeRatioParamValues();
                break;
            }
            // As the residual does: the moved model's spectra or amplitude coefficients are
            // solved for its own profiles, so that the column is the derivative of the
            // residual the fit minimises, not of a model whose coefficients belong elsewhere.
            if (walk.spectral) solveLinearSystemsForSpectra(*work.jacSystem, walk.spectral, work.residualSign);
            else updateSVDAmplitudeCoefficients(*work.jacSystem, nullptr);
        }
        walk.f = fitParamValueDerivative(work, *pi, p[j]);
        walkFitLayout(work.fitSystem, walk);
        pi->bestFitVal = v;
        work.computeRatioParamValues();
        if (walk.cancelled) break;
        if (!walk.zeroColumn && walk.f != 0 &&
            fitChangeIsNoise(jac + j, walk.m, d / walk.f, noise.data(), work.nDataPointsToFit)) {
            for (int i = 0; i < work.nDataPointsToFit; i++) jac[(size_t)i * walk.m + j] = 0.0;
            if (work.settings.verbose) trace("model_piecewise: %s does not change the fit here; held\n", pi->name);
        }
    }
    // The moved system's blocks pointed into the buffer, which goes now.
    for (int i = 0; i < work.jacSystem->experiments.count; i++)
        work.jacSystem->experiments.vec[i]->fitContext.spectralResiduals = nullptr;
    if (failed) return FIT_STATUS_SIMULATION_FAILED;
    return walk.cancelled ? -1 : 0;
}

int combined_model(const double* p, void* fitRecord, double* out, double* jac) {
    int status = func_model_piecewise(p, fitRecord, out);
    if (status) return status;
    return jac_model_piecewise(p, fitRecord, jac);
}

void matrix_set(int row, double* values, int cols, int col, double v) {
    values[(size_t)row * cols + col] = v;
}

double matrix_get(int row, double* values, int cols, int col) {
    return values[(size_t)row * cols + col];
}

void print_jacobian(double* values, int rows, int cols) {
    for (int r = 0; r < rows && r < 100; r++) {
        for (int c = 0; c < cols; c++) {
            char cell[32];
            snprintf(cell, sizeof cell, "%g", matrix_get(r, values, cols, c));
            printf("%-10s", cell);
        }
        printf("\n");
    }
}
