// zintegrator.cpp: the adaptive driver and the Rosenbrock step.
#include "zintegrator.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "zmat_nr3.h"
#include "zplatform.h"
#include "zsparselu.h"

// Below this a proposed step cannot advance x in any useful way.
static const double kMinStep = 8.881784197001252e-16;  // 2^-50
static const double kRound = 2.220446049250313e-16;    // 2^-52
// A step resolved by its error control moves the state by about its start slope times
// the step (a decay of rate k over a step h: k h / (1 - e^-kh), which error control keeps
// near 1); a hundred times more is a transient passed over, not resolved.
static const double kMaxFirstLeap = 100.0;
static const double kResolvableStep = 1e4 * kMinStep;

// Sizes in 64 bits: n * n of a large system must not wrap.
static double* zIntegratorAlloc(long long count) {
    double* p = (double*)calloc(count > 0 ? (size_t)count : 1, sizeof(double));
    zassert(p);
    return p;
}

// ---------------------------------------------------------------------------
// ZIntegrator
// ---------------------------------------------------------------------------

ZIntegrator::ZIntegrator(int n, double* y0, double x1, double x2, double atol, double rtol, double h1, int keep,
                         ZIntegratorDerivs derivs, ZIntegratorJacobian jacobian, void* user)
    : n(n), x(x1), y(zIntegratorAlloc(n)), dydx(zIntegratorAlloc(n)), x1(x1), x2(x2), h1(h1),
      maxSteps(ZINTEGRATOR_MAX_STEPS), h(h1), atol(atol), rtol(rtol), derivs(derivs), jacobian(jacobian), user(user),
      storedAlloc(0), storedCount(0), storedX(nullptr), storedY(nullptr), storedDydx(nullptr), keep(keep),
      firstCall(1), status(0) {
    zassert(n >= 0);
    zassert(derivs);
    if (n > 0) memcpy(y, y0, n * sizeof(double));
}

ZIntegrator::~ZIntegrator() {
    free(y);
    free(dydx);
    free(storedX);
    free(storedY);
    free(storedDydx);
}

void ZIntegrator::loadY(int i, double v) {
    zassert(i >= 0 && i < n);
    y[i] = v;
}

int ZIntegrator::stepper(double&) { return 0; }

void ZIntegrator::outAdd() {
    if (!keep) return;
    if (storedCount == storedAlloc) {
        int cap = storedAlloc < 32 ? 128 : 4 * storedAlloc;
        size_t per = n > 0 ? (size_t)n : 1;
        storedX = (double*)realloc(storedX, cap * sizeof(double));
        storedY = (double*)realloc(storedY, cap * per * sizeof(double));
        storedDydx = (double*)realloc(storedDydx, cap * per * sizeof(double));
        zassert(storedX && storedY && storedDydx);
        storedAlloc = cap;
    }
    storedX[storedCount] = x;
    if (n > 0) {
        memcpy(storedY + (size_t)storedCount * n, y, n * sizeof(double));
        memcpy(storedDydx + (size_t)storedCount * n, dydx, n * sizeof(double));
    }
    storedCount++;
}

int ZIntegrator::tolerancesValid() const {
    return std::isfinite(atol) && std::isfinite(rtol) && atol >= 0.0 && rtol >= 0.0;
}

int ZIntegrator::spanValid(double from, double to) const { return std::isfinite(from) && std::isfinite(to); }

int ZIntegrator::finish(int s) {
    status = s;
    return s;
}

// Stretches or shrinks the last step so that it lands on x2 rather than leaving
// a sliver behind.
void ZIntegrator::approachEnd() {
    if (x2 < x + 1.0001 * h && x2 > x1) h = x2 - x;
}

// x + (x2 - x) can round to a neighbour of x2; landing exactly keeps "x >= x2"
// true at the end, so no sliver of one rounding unit is left to integrate.
void ZIntegrator::snapToEnd() {
    if (fabs(x - x2) < fabs(x2) * 100.0 * kRound) x = x2;
}

int ZIntegrator::evolve() {
    if (!tolerancesValid()) return finish(ZINTEGRATOR_BAD_TOLERANCE);
    if (!spanValid(x1, x2)) return finish(ZINTEGRATOR_BAD_SPAN);
    // Before the end test: a stopped run at its end still reads as stopped.
    if (zCancelSignalled(cancel)) return finish(ZINTEGRATOR_CANCELLED);
    if (x >= x2 && x2 >= x1) return finish(ZINTEGRATOR_END);
    derivs(x, y, dydx, user);
    if (firstCall) {
        outAdd();
        firstCall = 0;
        return finish(ZINTEGRATOR_OK);
    }
    approachEnd();
    double hnext = h;
    int s = stepper(hnext);
    if (s) return finish(s);
    snapToEnd();
    outAdd();
    if (x >= x2 && x2 >= x1) return finish(ZINTEGRATOR_OK);
    if (fabs(hnext) <= kMinStep) return finish(ZINTEGRATOR_TOO_SMALL);
    h = hnext;
    return finish(ZINTEGRATOR_OK);
}

int ZIntegrator::step(double dx) {
    if (!tolerancesValid()) return finish(ZINTEGRATOR_BAD_TOLERANCE);
    if (!spanValid(x, x + dx)) return finish(ZINTEGRATOR_BAD_SPAN);
    derivs(x, y, dydx, user);
    x2 = x + dx;
    while (x < x2) {
        if (zCancelSignalled(cancel)) return finish(ZINTEGRATOR_CANCELLED);
        approachEnd();
        double hnext = h;
        int s = stepper(hnext);
        if (s) return finish(s);
        snapToEnd();
        if (fabs(hnext) <= kMinStep) return finish(ZINTEGRATOR_TOO_SMALL);
        h = hnext;
    }
    outAdd();
    return finish(ZINTEGRATOR_OK);
}

int ZIntegrator::integrate() {
    if (!tolerancesValid()) return finish(ZINTEGRATOR_BAD_TOLERANCE);
    if (!spanValid(x1, x2)) return finish(ZINTEGRATOR_BAD_SPAN);
    derivs(x, y, dydx, user);
    outAdd();
    for (int i = 0; i < maxSteps; i++) {
        if (zCancelSignalled(cancel)) return finish(ZINTEGRATOR_CANCELLED);
        approachEnd();
        double hnext = h;
        int s = stepper(hnext);
        if (s) return finish(s);
        outAdd();
        if (x >= x2 && x2 >= x1) {
            if (keep && storedCount > 0 && fabs(storedX[storedCount - 1] - x2) > fabs(x2) * 100.0 * kRound) outAdd();
            return finish(ZINTEGRATOR_END);
        }
        if (fabs(hnext) <= kMinStep) return finish(ZINTEGRATOR_TOO_SMALL);
        h = hnext;
    }
    return finish(ZINTEGRATOR_TOO_MANY);
}

// ---------------------------------------------------------------------------
// Rosenbrock
// ---------------------------------------------------------------------------

namespace {

const double GAM = 0.25;
const double C2 = 0.386, C3 = 0.21, C4 = 0.63;
const double D1 = 0.25, D2 = -0.1043, D3 = 0.1035, D4 = -0.03620000000000023;
const double A21 = 1.544;
const double A31 = 0.9466785280815826, A32 = 0.2557011698983284;
const double A41 = 3.314825187068521, A42 = 2.896124015972201, A43 = 0.9986419139977817;
const double A51 = 1.221224509226641, A52 = 6.019134481288629, A53 = 12.53708332932087, A54 = -0.687886036105895;
const double C21 = -5.6688;
const double C31 = -2.430093356833875, C32 = -0.2063599157091915;
const double C41 = -0.1073529058151375, C42 = -9.594562251023355, C43 = -20.47028614809616;
const double C51 = 7.496443313967647, C52 = -10.24680431464352, C53 = -33.99990352819905, C54 = 11.7089089320616;
const double C61 = 8.083246795921522, C62 = -7.981132988064893, C63 = -31.52159432874371, C64 = 16.31930543123136,
             C65 = -6.058818238834054;

double clampFactor(double fac) { return fac < 1.0 / 6.0 ? 1.0 / 6.0 : (fac > 5.0 ? 5.0 : fac); }

}  // namespace

ZIntegratorRosenbrockStifflyStable::ZIntegratorRosenbrockStifflyStable(int n, double* y0, double x1, double x2,
                                                                       double atol, double rtol, double h1, int keep,
                                                                       ZIntegratorDerivs derivs,
                                                                       ZIntegratorJacobian jacobian, void* user)
    : ZIntegrator(n, y0, x1, x2, atol, rtol, h1, keep, derivs, jacobian, user), dfdy(nullptr), stage(nullptr),
      dfdx(zIntegratorAlloc(n)), k1(zIntegratorAlloc(n)), k2(zIntegratorAlloc(n)),
      k3(zIntegratorAlloc(n)), k4(zIntegratorAlloc(n)), k5(zIntegratorAlloc(n)), err(zIntegratorAlloc(n)),
      yTrial(zIntegratorAlloc(n)), yNew(zIntegratorAlloc(n)), dydxNew(zIntegratorAlloc(n)), g(zIntegratorAlloc(n)),
      rhs(zIntegratorAlloc(n)), yStage(zIntegratorAlloc(n)), reject(0), firstStep(1), errold(0.0), hold(0.0),
      lu(nullptr) {
    zassert(jacobian);
}

ZIntegratorRosenbrockStifflyStable::~ZIntegratorRosenbrockStifflyStable() {
    delete lu;
    delete sparse;
    free(jacValues);
    free(stageValues);
    free(diagonalAt);
    double* work[] = {dfdy, stage, dfdx, k1, k2, k3, k4, k5, err, yTrial, yNew, dydxNew, g, rhs, yStage};
    for (double* p : work) free(p);
}

// The dense Jacobian, stage matrix and their solver take n * n doubles each: a
// large mechanism on the sparse form never touches them, so they are made only
// when a dense attempt needs them.
void ZIntegratorRosenbrockStifflyStable::allocDense() {
    if (lu) return;
    dfdy = zIntegratorAlloc((long long)n * n);
    stage = zIntegratorAlloc((long long)n * n);
    lu = new ZMatLUSolver_NR3(stage, n, n, 0);
}

int ZIntegratorRosenbrockStifflyStable::useSparse(ZSparseLUPattern* pattern, ZIntegratorJacobianSparse jac) {
    zassert(jac);
    if (!pattern || pattern->n != n || !pattern->symbolic || sparse) return 0;
    int* diag = (int*)malloc((size_t)n * sizeof(int));
    zassert(diag);
    for (int j = 0; j < n; j++) {
        diag[j] = zSparseLUPatternFind(pattern, j, j);
        if (diag[j] < 0) {
            free(diag);
            return 0;
        }
    }
    diagonalAt = diag;
    jacValues = zIntegratorAlloc(pattern->nnz);
    stageValues = zIntegratorAlloc(pattern->nnz);
    sparse = new ZSparseLU(pattern);
    jacobianSparse = jac;
    return 1;
}

// Stage matrix I / (gamma h) - J, decomposed. The sparse form builds the same
// entries as the dense one; a sparse factorisation that finds the matrix
// singular hands this attempt to the dense one, whose tiny-pivot rule decides
// as it would without the pattern. Returns 0 when the matrix cannot be decomposed.
int ZIntegratorRosenbrockStifflyStable::decomposeStage() {
    double diag = 1.0 / (GAM * h);
    denseAttempt = 1;
    if (sparse) {
        int nnz = sparse->pattern->nnz;
        for (int k = 0; k < nnz; k++) stageValues[k] = -jacValues[k];
        for (int j = 0; j < n; j++) stageValues[diagonalAt[j]] += diag;
        if (sparse->factor(stageValues)) {
            denseAttempt = 0;
            return 1;
        }
        allocDense();
        const int* colStart = sparse->pattern->colStart;
        const int* rowIndex = sparse->pattern->rowIndex;
        memset(dfdy, 0, (size_t)n * n * sizeof(double));
        for (int j = 0; j < n; j++)
            for (int k = colStart[j]; k < colStart[j + 1]; k++) dfdy[rowIndex[k] + (size_t)n * j] = jacValues[k];
    }
    // Row-major from the column-major Jacobian.
    for (int i = 0; i < n; i++) {
        for (int j = 0; j < n; j++) stage[i * n + j] = -dfdy[i + n * j];
        stage[i * n + i] += diag;
    }
    try {
        lu->decompose();
    } catch (int) {
        return 0;
    }
    return 1;
}

void ZIntegratorRosenbrockStifflyStable::solveStage(double* b, double* out) {
    if (denseAttempt) {
        lu->solve(b, out);
        return;
    }
    memcpy(out, b, (size_t)n * sizeof(double));
    sparse->solve(out);
}

// One attempt with step h: the five stages, the error stage and the scaled error
// norm. Returns 0 when the stage matrix cannot be decomposed.
int ZIntegratorRosenbrockStifflyStable::attempt(double& errNorm) {
    if (!decomposeStage()) return 0;
    for (int i = 0; i < n; i++) rhs[i] = dydx[i] + h * D1 * dfdx[i];
    solveStage(rhs, k1);

    for (int i = 0; i < n; i++) yStage[i] = y[i] + A21 * k1[i];
    derivs(x + C2 * h, yStage, g, user);
    for (int i = 0; i < n; i++) rhs[i] = g[i] + h * D2 * dfdx[i] + C21 * k1[i] / h;
    solveStage(rhs, k2);

    for (int i = 0; i < n; i++) yStage[i] = y[i] + A31 * k1[i] + A32 * k2[i];
    derivs(x + C3 * h, yStage, g, user);
    for (int i = 0; i < n; i++) rhs[i] = g[i] + h * D3 * dfdx[i] + (C31 * k1[i] + C32 * k2[i]) / h;
    solveStage(rhs, k3);

    for (int i = 0; i < n; i++) yStage[i] = y[i] + A41 * k1[i] + A42 * k2[i] + A43 * k3[i];
    derivs(x + C4 * h, yStage, g, user);
    for (int i = 0; i < n; i++) rhs[i] = g[i] + h * D4 * dfdx[i] + (C41 * k1[i] + C42 * k2[i] + C43 * k3[i]) / h;
    solveStage(rhs, k4);

    for (int i = 0; i < n; i++) yTrial[i] = y[i] + A51 * k1[i] + A52 * k2[i] + A53 * k3[i] + A54 * k4[i];
    derivs(x + h, yTrial, g, user);
    for (int i = 0; i < n; i++) rhs[i] = g[i] + (C51 * k1[i] + C52 * k2[i] + C53 * k3[i] + C54 * k4[i]) / h;
    solveStage(rhs, k5);
    for (int i = 0; i < n; i++) yTrial[i] += k5[i];

    derivs(x + h, yTrial, g, user);
    for (int i = 0; i < n; i++)
        rhs[i] = g[i] + (C61 * k1[i] + C62 * k2[i] + C63 * k3[i] + C64 * k4[i] + C65 * k5[i]) / h;
    solveStage(rhs, err);

    double sum = 0.0;
    for (int i = 0; i < n; i++) {
        yNew[i] = yTrial[i] + err[i];
        double sk = atol + rtol * fmax(fabs(y[i]), fabs(yNew[i]));
        double e = err[i] / sk;
        sum += e * e;
    }
    errNorm = n > 0 ? sqrt(sum / n) : 0.0;
    return 1;
}

// Predictive control (the error history of the last two steps) on top of the
// plain estimate; never grow right after a rejection.
void ZIntegratorRosenbrockStifflyStable::accept(double errNorm, double fac, double& hnext) {
    if (!firstStep) {
        double facpred = clampFactor((hold / h) * pow(errNorm * errNorm / errold, 0.25) / 0.9);
        fac = fmax(fac, facpred);
    }
    double hnew = h / fac;
    firstStep = 0;
    hold = h;
    errold = fmax(0.01, errNorm);
    if (reject)
        hnext = h >= 0.0 ? fmin(hnew, h) : fmax(hnew, h);
    else
        hnext = hnew;
    reject = 0;
    derivs(x + h, yNew, dydx, user);
    memcpy(y, yNew, n * sizeof(double));
    x += h;
}

// The first step starts where the caller's state may be far from the slow manifold (a
// mixture just made), at a length the caller guessed. Far too long, it passes a fast
// transient whose stiff decay both embedded solutions follow to the end: the error
// estimate is then small and the step would be accepted, while the start's slope times
// the step is many times the change the step made, and the interpolation over the step
// (the recorded trace) overshoots by that factor. How many times, in the error's scale
// and over all values together: one value may turn within a resolved step (an
// oscillator's at its peak), the whole state does not.
double ZIntegratorRosenbrockStifflyStable::firstStepLeap() const {
    double slope = 0.0, change = 0.0;
    for (int i = 0; i < n; i++) {
        double sk = atol + rtol * fmax(fabs(y[i]), fabs(yNew[i]));
        if (!(sk > 0.0)) return 0.0;
        double a = h * dydx[i] / sk, b = (yNew[i] - y[i]) / sk;
        slope += a * a;
        change += b * b;
    }
    return sqrt(slope) / (sqrt(change) + sqrt((double)n));
}

// 1 when the n values are all finite.
static int allFinite(const double* v, long long count) {
    for (long long i = 0; i < count; i++)
        if (!std::isfinite(v[i])) return 0;
    return 1;
}

// 1 when f and its Jacobian at the current point are finite: every attempt starts
// from them, so a smaller step cannot help when they are not.
int ZIntegratorRosenbrockStifflyStable::derivativesFinite() const {
    if (!allFinite(dydx, n) || !allFinite(dfdx, n)) return 0;
    if (sparse) return allFinite(jacValues, sparse->pattern->nnz);
    return allFinite(dfdy, (long long)n * n);
}

// A too-large step can make the stage matrix singular (1 / (gamma h) meets an
// eigenvalue of J) or drive the stages of a stiff system to overflow, which leaves
// the error not finite; a smaller step cures both. Only the derivatives at the
// current point are beyond cure, and zero tolerances, which make every error infinite.
int ZIntegratorRosenbrockStifflyStable::stepper(double& hnext) {
    if (sparse) {
        jacobianSparse(x, y, jacValues, dfdx, user);
    } else {
        allocDense();
        jacobian(x, y, dfdy, dfdx, user);
    }
    if (!derivativesFinite()) {
        reject = 1;
        return ZINTEGRATOR_TOO_SMALL;
    }
    for (;;) {
        double errNorm;
        int taken = attempt(errNorm) && std::isfinite(errNorm);
        if (taken && errNorm <= 1.0 && firstStep) {
            // Short enough that the start's slope moves the state by about what it
            // changes. A transient that only steps near the floor of evolve could
            // resolve (the error control shrinks them further) is taken as it comes.
            double leap = firstStepLeap(), hr = h / leap;
            if (leap > kMaxFirstLeap && fabs(x) * kRound < fabs(hr) && fabs(hr) > kResolvableStep) {
                reject = 1;
                h = hr;
                continue;
            }
        }
        if (taken && errNorm <= 1.0) {
            accept(errNorm, clampFactor(pow(errNorm, 0.25) / 0.9), hnext);
            return ZINTEGRATOR_OK;
        }
        reject = 1;
        if (!taken && atol == 0.0 && rtol == 0.0) return ZINTEGRATOR_TOO_SMALL;
        // An attempt that could not be taken shrinks as far as one rejection may.
        double fac = taken ? clampFactor(pow(errNorm, 0.25) / 0.9) : 5.0;
        double hnew = h / fac;
        if (fabs(x) * kRound >= fabs(hnew) || std::isnan(hnew)) return ZINTEGRATOR_TOO_SMALL;
        // Below the floor of evolve no step could follow this one.
        if (!taken && fabs(hnew) <= kMinStep) return ZINTEGRATOR_TOO_SMALL;
        h = hnew;
    }
}
