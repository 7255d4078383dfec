#include <gmock/gmock.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <vector>

#include "stiff_test_problem.h"
#include "zintegrator.h"
#include "zmat_nr3.h"

namespace {

// Linear systems y' = M y with M given row by row; counts the calls.
struct Linear {
    int n;
    std::vector<double> m;  // row-major
    int derivCalls = 0, jacCalls = 0;
};

int linDerivs(double, double* y, double* dydx, void* user) {
    Linear* L = (Linear*)user;
    L->derivCalls++;
    for (int i = 0; i < L->n; i++) {
        dydx[i] = 0;
        for (int j = 0; j < L->n; j++) dydx[i] += L->m[i * L->n + j] * y[j];
    }
    return 0;
}

int linJacobian(double, double*, double* dfdy, double* dfdx, void* user) {
    Linear* L = (Linear*)user;
    L->jacCalls++;
    for (int i = 0; i < L->n; i++) {
        dfdx[i] = 0;
        for (int j = 0; j < L->n; j++) dfdy[i + L->n * j] = L->m[i * L->n + j];
    }
    return 0;
}

// Runs evolve until it reports anything but 0; returns that status.
int runToEnd(ZIntegrator& z, int limit = 1000000) {
    int s = 0;
    for (int i = 0; i < limit && s == 0; i++) s = z.evolve();
    return s;
}

}  // namespace

TEST(ZIntegrator, DecayReachesExpMinusOne) {
    Linear L{1, {-1.0}};
    double y0 = 1.0;
    ZIntegratorRosenbrockStifflyStable z(1, &y0, 0.0, 1.0, 1e-12, 1e-12, 1e-3, 0, linDerivs, linJacobian, &L);
    EXPECT_EQ(runToEnd(z), ZINTEGRATOR_END);
    EXPECT_EQ(z.x, 1.0);
    EXPECT_NEAR(z.y[0], exp(-1.0), 1e-9);
    EXPECT_EQ(z.status, ZINTEGRATOR_END);
}

TEST(ZIntegrator, StiffNonSymmetricSystemMatchesClosedForm) {
    // J = [[-1, 0], [999, -1000]]: y1 = e^-x, y2 = e^-x - e^-1000x. A Jacobian read
    // transposed would couple the wrong way and miss this badly.
    Linear L{2, {-1, 0, 999, -1000}};
    double y0[2] = {1, 0};
    ZIntegratorRosenbrockStifflyStable z(2, y0, 0.0, 20.0, 1e-10, 1e-8, 1e-6, 1, linDerivs, linJacobian, &L);
    // A transposed Jacobian crawls on for minutes in tiny steps; the bound makes it fail at once.
    EXPECT_EQ(runToEnd(z, 20000), ZINTEGRATOR_END);
    ASSERT_GT(z.storedCount, 10);
    for (int p = 0; p < z.storedCount; p++) {
        double t = z.storedX[p];
        EXPECT_NEAR(z.storedY[2 * p], exp(-t), 1e-7) << "t=" << t;
        EXPECT_NEAR(z.storedY[2 * p + 1], exp(-t) - exp(-1000 * t), 1e-7) << "t=" << t;
    }
    // Stiffness must not dictate the step once the fast mode has died out: an
    // explicit method would need 10000 steps here.
    EXPECT_LT(z.storedCount, 1000);
}

TEST(ZIntegrator, ChemicalTestProblemMatchesReferenceAtForty) {
    double y0[3] = {1, 0, 0};
    ZIntegratorRosenbrockStifflyStable z(3, y0, 0.0, 40.0, 1e-14, 1e-10, 1e-6, 0, robDerivs, robJacobian, nullptr);
    EXPECT_EQ(runToEnd(z), ZINTEGRATOR_END);
    EXPECT_EQ(z.x, 40.0);
    EXPECT_NEAR(z.y[0] / 0.7158270687193772, 1.0, 1e-7);
    EXPECT_NEAR(z.y[1] / 9.185534764557053e-06, 1.0, 1e-6);
    EXPECT_NEAR(z.y[2] / 0.2841637457458583, 1.0, 1e-7);
}

namespace {

// The chemical test problem from (1, 0, 0): t, y1, y2, y3. Computed once with scipy 1.10
// (solve_ivp, method "Radau", rtol 1e-12, atol 1e-22, the analytic Jacobian, first step
// 1e-12, t_eval at these times); y at 1e11 agrees with the published reference
// (2.083340149701255e-08, 8.333360770334713e-14, 0.9999999791665050) to 1e-11 relative.
const double kChemicalReference[][4] = {
    {1e-5, 0.9999996000000797, 3.9998392077264502e-07, 1.5999227237639994e-11},
    {1e-3, 0.99996000156321652, 2.9169034944882418e-05, 1.0829401837963753e-05},
    {1, 0.9664597373330025, 3.074626578578692e-05, 0.033509516401211907},
    {1e3, 0.33687453066072798, 2.0137023182615723e-06, 0.66312345563695163},
    {1e6, 0.0020314839249739132, 8.1422777833581421e-09, 0.99796850793275094},
    {1e7, 0.00020760934390173021, 8.3060774850712314e-10, 0.99979238982549146},
    {1e9, 2.0832294716465124e-06, 8.3329350377587478e-12, 0.99999791676219674},
    {1e11, 2.0833401496993261e-08, 8.3333607703269229e-14, 0.99999997916651373},
};

}  // namespace

// Over a long span the first step, a thousandth of it, is far too large: its stages
// overflow and its stage matrix may be singular. The step shrinks until it can be taken,
// and every end time up to 1e11 is reached, matching the reference.
TEST(ZIntegrator, ChemicalTestProblemReachesEveryEndTime) {
    // (atol, rtol): the simulation driver's equal tolerances, and a tight absolute one
    // that holds the small second component to the relative tolerance too.
    const double tolerances[][2] = {{1e-6, 1e-6}, {1e-8, 1e-8}, {1e-10, 1e-10}, {1e-20, 1e-7}};
    for (auto& tol : tolerances) {
        for (auto& ref : kChemicalReference) {
            double T = ref[0];
            SCOPED_TRACE("atol " + std::to_string(tol[0]) + " rtol " + std::to_string(tol[1]) + " T " +
                         std::to_string(T));
            double y0[3] = {1, 0, 0};
            ZIntegratorRosenbrockStifflyStable z(3, y0, 0.0, T, tol[0], tol[1], T / 1000, 0, robDerivs, robJacobian,
                                                 nullptr);
            z.firstCall = 0;
            ASSERT_EQ(runToEnd(z, 100000), ZINTEGRATOR_END);
            EXPECT_EQ(z.x, T);
            for (int i = 0; i < 3; i++) {
                double want = ref[i + 1];
                EXPECT_NEAR(z.y[i], want, 10 * (tol[0] + tol[1] * fabs(want))) << "y" << i + 1;
            }
        }
    }
}

TEST(ZIntegrator, FirstEvolveOnlyRecordsTheStartPoint) {
    Linear L{1, {-2.0}};
    double y0 = 3.0;
    ZIntegratorRosenbrockStifflyStable z(1, &y0, 0.5, 1.0, 1e-8, 1e-8, 0.01, 1, linDerivs, linJacobian, &L);
    EXPECT_EQ(z.evolve(), ZINTEGRATOR_OK);
    EXPECT_EQ(z.x, 0.5);
    EXPECT_EQ(z.dydx[0], -6.0);
    EXPECT_EQ(z.storedCount, 1);
    EXPECT_EQ(L.jacCalls, 0);
}

TEST(ZIntegrator, EvolveLandsExactlyOnTheEndThenReturnsTwo) {
    // Steps just short of, or slightly beyond, the remaining interval end there.
    double cases[][3] = {{0.0, 0.3, 0.30002}, {0.0, 0.3, 0.29999}, {0.1, 0.7, 0.6}, {1e-3, 123.4, 123.41}};
    for (auto& c : cases) {
        Linear L{1, {-1e-4}};
        double y0 = 1.0;
        ZIntegratorRosenbrockStifflyStable z(1, &y0, c[0], c[1], 1e-4, 1e-4, c[2], 0, linDerivs, linJacobian, &L);
        z.firstCall = 0;
        EXPECT_EQ(z.evolve(), ZINTEGRATOR_OK);
        EXPECT_EQ(z.x, c[1]) << c[1];
        EXPECT_EQ(z.evolve(), ZINTEGRATOR_END);
        EXPECT_EQ(z.x, c[1]);
    }
}

TEST(ZIntegrator, EqualStepsReachTheEndWithoutFreezing) {
    // x + (x2 - x) can round one unit short of x2; without landing exactly on
    // x2 the sliver left over would end the run with status 3. These intervals,
    // tolerances and first steps (as fractions of T) all meet that rounding.
    double cases[][3] = {{48.78, 1e-7, 1e-4}, {1.431, 1e-5, 1e-4}, {0.167, 1e-5, 1e-5}, {0.154, 1e-3, 1e-5},
                         {5.352, 1e-6, 1e-5}, {33.577, 1e-5, 1e-5}, {1.0, 1e-4, 1e-6}, {1e4, 1e-4, 1e-6}};
    for (auto& c : cases) {
        double T = c[0];
        Linear L{1, {-1.0 / T}};
        double y0 = 1.0;
        ZIntegratorRosenbrockStifflyStable z(1, &y0, 0.0, T, c[1], c[1], T * c[2], 1, linDerivs, linJacobian, &L);
        z.firstCall = 0;
        for (int i = 0; i < 99; i++) ASSERT_EQ(z.step(T / 99), ZINTEGRATOR_OK) << "T=" << T << " call " << i;
        EXPECT_NEAR(z.x, T, 1e-12 * T);
        EXPECT_EQ(z.storedCount, 99);
        EXPECT_NEAR(z.y[0], exp(-z.x / T), 1e-3);
    }
}

TEST(ZIntegrator, StepSizeControllerLimits) {
    // A far too large first step forces rejections; then the controller runs freely.
    double y0[3] = {1, 0, 0};
    ZIntegratorRosenbrockStifflyStable z(3, y0, 0.0, 1e5, 1e-12, 1e-6, 10.0, 0, robDerivs, robJacobian, nullptr);
    z.firstCall = 0;
    int rejected = 0, s = 0;
    while (s == 0) {
        double xBefore = z.x, hTried = z.h;
        s = z.evolve();
        if (s != 0 || z.x >= z.x2) break;
        double taken = z.x - xBefore, hnext = z.h;
        EXPECT_GE(z.errold, 0.01);
        EXPECT_LE(hnext, 6.0 * taken * (1 + 1e-12));
        EXPECT_GE(hnext, taken / 5.0 * (1 - 1e-12));
        if (taken < hTried * (1 - 1e-9)) {
            rejected++;
            EXPECT_LE(hnext, taken) << "at x=" << z.x;
        }
    }
    EXPECT_EQ(s, ZINTEGRATOR_OK);
    EXPECT_EQ(z.evolve(), ZINTEGRATOR_END);
    EXPECT_GT(rejected, 0);
}

namespace {
int calls = 0;
int nanAfter(double x, double* y, double* dydx, void*) {
    calls++;
    dydx[0] = x > 0.3 ? NAN : -y[0];
    return 0;
}
int infAfter(double x, double* y, double* dydx, void*) {
    calls++;
    dydx[0] = x > 0.3 ? INFINITY : -y[0];
    return 0;
}
int nanAtOrAfter(double x, double* y, double* dydx, void*) {
    calls++;
    dydx[0] = x >= 0.3 ? NAN : -y[0];
    return 0;
}
int infJacobian(double, double*, double* dfdy, double* dfdx, void*) {
    dfdy[0] = -INFINITY;
    dfdx[0] = 0;
    return 0;
}
int decayCounted(double, double* y, double* dydx, void*) {
    calls++;
    dydx[0] = -y[0];
    return 0;
}
int scalarJacobian(double, double*, double* dfdy, double* dfdx, void*) {
    dfdy[0] = -1;
    dfdx[0] = 0;
    return 0;
}
// Growth at rate 16 whose stage matrix 1 / (0.25 h) - 16 is exactly 0 for h = 0.25.
int growth(double, double* y, double* dydx, void*) {
    dydx[0] = 16 * y[0];
    return 0;
}
int growthJacobian(double, double*, double* dfdy, double* dfdx, void*) {
    dfdy[0] = 16;
    dfdx[0] = 0;
    return 0;
}
}  // namespace

// Derivatives that are not finite beyond x = 0.3 are a wall a too-large step runs into:
// the step shrinks, the run creeps up to the wall and fails there, at a finite state,
// after a bounded number of evaluations.
TEST(ZIntegrator, NonFiniteDerivativeAheadIsApproachedThenFails) {
    for (ZIntegratorDerivs f : {nanAfter, infAfter}) {
        double y0 = 1.0;
        ZIntegratorRosenbrockStifflyStable z(1, &y0, 0.0, 1.0, 1e-8, 1e-8, 0.01, 0, f, scalarJacobian, nullptr);
        z.firstCall = 0;
        calls = 0;
        int s = runToEnd(z);
        EXPECT_EQ(s, ZINTEGRATOR_TOO_SMALL);
        EXPECT_LE(z.x, 0.3);
        EXPECT_GT(z.x, 0.3 - 1e-9);
        EXPECT_NEAR(z.y[0], exp(-z.x), 1e-7);
        EXPECT_LT(calls, 1000);
    }
}

// Where the derivatives or the Jacobian at the current point are not finite, no step
// size can help: the step fails at once, after the one evaluation at the point.
TEST(ZIntegrator, NonFiniteDerivativeAtThePointFailsAtOnce) {
    struct Case {
        ZIntegratorDerivs f;
        ZIntegratorJacobian jac;
        double x1;
    } cases[] = {{nanAtOrAfter, scalarJacobian, 0.3}, {decayCounted, infJacobian, 0.0}};
    for (auto& c : cases) {
        double y0 = 1.0;
        ZIntegratorRosenbrockStifflyStable z(1, &y0, c.x1, 1.0, 1e-8, 1e-8, 0.01, 0, c.f, c.jac, nullptr);
        z.firstCall = 0;
        calls = 0;
        EXPECT_EQ(z.evolve(), ZINTEGRATOR_TOO_SMALL);
        EXPECT_EQ(calls, 1);
        EXPECT_EQ(z.x, c.x1);
        EXPECT_EQ(z.y[0], 1.0);
    }
}

TEST(ZIntegrator, InfiniteErrorNormFailsAtOnce) {
    // Zero tolerances divide a non-zero error by zero: an infinite norm that no
    // smaller step can cure, so there must be no shrinking loop.
    double y0 = 1.0;
    ZIntegratorRosenbrockStifflyStable z(1, &y0, 0.0, 1.0, 0.0, 0.0, 0.1, 0, decayCounted, scalarJacobian, nullptr);
    z.firstCall = 0;
    calls = 0;
    EXPECT_EQ(z.evolve(), ZINTEGRATOR_TOO_SMALL);
    EXPECT_EQ(calls, 6);
    EXPECT_EQ(z.x, 0.0);
    EXPECT_EQ(z.y[0], 1.0);
}

// A step that makes the stage matrix singular is too large, not a failure: it shrinks,
// the run goes on past it and reaches the end on the exact solution.
TEST(ZIntegrator, SingularStageMatrixShrinksTheStep) {
    double y0 = 1.0;
    ZIntegratorRosenbrockStifflyStable z(1, &y0, 0.0, 1.0, 1e-8, 1e-8, 0.25, 0, growth, growthJacobian, nullptr);
    z.firstCall = 0;
    testing::internal::CaptureStdout();
    int s = z.evolve();
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_THAT(out, testing::StartsWith("ERROR: Singular matrix in LUdcmp\n"));
    EXPECT_EQ(s, ZINTEGRATOR_OK);
    EXPECT_GT(z.x, 0.0);
    EXPECT_LT(z.x, 0.25);
    EXPECT_NEAR(z.y[0] / exp(16 * z.x), 1.0, 1e-7);
    EXPECT_EQ(runToEnd(z), ZINTEGRATOR_END);
    EXPECT_EQ(z.x, 1.0);
    EXPECT_NEAR(z.y[0] / exp(16.0), 1.0, 1e-6);
}

TEST(ZIntegrator, IntegrateStoresEveryPointAndHonoursTheStepLimit) {
    Linear L{1, {-1.0}};
    double y0 = 1.0;
    ZIntegratorRosenbrockStifflyStable z(1, &y0, 0.0, 50.0, 1e-12, 1e-12, 1e-4, 1, linDerivs, linJacobian, &L);
    EXPECT_EQ(z.integrate(), ZINTEGRATOR_END);
    ASSERT_GT(z.storedCount, 128);  // the stored arrays have grown past their first size
    int cap = 128;
    while (cap < z.storedCount) cap *= 4;
    EXPECT_EQ(z.storedAlloc, cap);
    EXPECT_EQ(z.storedX[0], 0.0);
    EXPECT_EQ(z.storedY[0], 1.0);
    for (int p = 1; p < z.storedCount; p++) {
        EXPECT_GT(z.storedX[p], z.storedX[p - 1]);
        EXPECT_NEAR(z.storedY[p], exp(-z.storedX[p]), 1e-9);
        EXPECT_NEAR(z.storedDydx[p], -z.storedY[p], 1e-15);
    }
    EXPECT_NEAR(z.storedX[z.storedCount - 1], 50.0, 1e-12);

    ZIntegratorRosenbrockStifflyStable few(1, &y0, 0.0, 50.0, 1e-12, 1e-12, 1e-4, 0, linDerivs, linJacobian, &L);
    few.maxSteps = 3;
    EXPECT_EQ(few.integrate(), ZINTEGRATOR_TOO_MANY);
    EXPECT_EQ(few.status, ZINTEGRATOR_TOO_MANY);
    EXPECT_EQ(few.storedCount, 0);
}

TEST(ZIntegrator, LoadYReplacesAStateValue) {
    Linear L{2, {-1, 0, 0, -1}};
    double y0[2] = {1, 1};
    ZIntegratorRosenbrockStifflyStable z(2, y0, 0.0, 1.0, 1e-10, 1e-10, 0.1, 0, linDerivs, linJacobian, &L);
    z.loadY(1, 5.0);
    EXPECT_EQ(z.y[1], 5.0);
    EXPECT_EQ(y0[1], 1.0);
    EXPECT_EQ(runToEnd(z), ZINTEGRATOR_END);
    EXPECT_NEAR(z.y[1], 5 * exp(-1.0), 1e-8);
}

// Negative or non-finite tolerances are refused before the right-hand side runs,
// by every way of driving the integrator.
TEST(ZIntegrator, BadTolerancesAreRefused) {
    const double inf = INFINITY, nan = NAN;
    const double bad[][2] = {{-1e-8, 1e-6}, {1e-8, -1e-6}, {inf, 1e-6}, {1e-8, nan}, {nan, nan}};
    for (auto& tol : bad) {
        for (int way = 0; way < 3; way++) {
            Linear L{1, {-1.0}};
            double y0 = 1.0;
            ZIntegratorRosenbrockStifflyStable z(1, &y0, 0.0, 1.0, tol[0], tol[1], 0.01, 1, linDerivs,
                                                 linJacobian, &L);
            int s = way == 0 ? z.evolve() : way == 1 ? z.step(0.5) : z.integrate();
            EXPECT_EQ(s, ZINTEGRATOR_BAD_TOLERANCE) << tol[0] << " " << tol[1] << " way " << way;
            EXPECT_EQ(z.status, ZINTEGRATOR_BAD_TOLERANCE);
            EXPECT_EQ(L.derivCalls, 0);
            EXPECT_EQ(z.y[0], 1.0);
        }
    }
    // Zero is a valid tolerance when the other one is not.
    Linear L{1, {-1.0}};
    double y0 = 1.0;
    ZIntegratorRosenbrockStifflyStable z(1, &y0, 0.0, 1.0, 0.0, 1e-8, 0.01, 0, linDerivs, linJacobian, &L);
    EXPECT_EQ(runToEnd(z), ZINTEGRATOR_END);
    EXPECT_NEAR(z.y[0], exp(-1.0), 1e-6);
}

// A span whose start or end is no finite number (an end read from a damaged file) is
// refused before the right-hand side runs, by every way of driving the integrator: its
// steps are infinite, never accepted and never shorter, so the run would go on for ever.
TEST(ZIntegrator, SpansThatAreNoFiniteNumberAreRefused) {
    const double inf = INFINITY, nan = NAN;
    struct Case {
        double x1, x2, h1, dx;  // dx: the same span for step
    };
    const Case cases[] = {{0.0, inf, inf, inf}, {0.0, inf, 0.01, inf}, {0.0, nan, 0.01, nan},
                          {-inf, 1.0, 0.01, inf}, {0.0, -inf, 0.01, -inf}, {nan, 1.0, 0.01, nan}};
    for (const Case& c : cases) {
        for (int way = 0; way < 3; way++) {
            Linear L{1, {-1.0}};
            double y0 = 1.0;
            ZIntegratorRosenbrockStifflyStable z(1, &y0, c.x1, c.x2, 1e-8, 1e-8, c.h1, 1, linDerivs, linJacobian, &L);
            z.firstCall = 0;
            int s = way == 0 ? z.evolve() : way == 1 ? z.step(c.dx) : z.integrate();
            EXPECT_EQ(s, ZINTEGRATOR_BAD_SPAN) << c.x1 << " " << c.x2 << " " << c.h1 << " way " << way;
            EXPECT_EQ(L.derivCalls, 0);
            EXPECT_EQ(z.y[0], 1.0);
        }
    }
}

namespace {

// An oscillator over a long span: tens of thousands of steps unless stopped. Its
// Jacobian, evaluated once per step, raises the flag at step stopAt.
struct Stoppable {
    Linear L{2, {0, 1, -1, 0}};
    std::atomic<int64_t> flag{0};
    int stopAt = 0;
};

int stoppingJacobian(double x, double* y, double* dfdy, double* dfdx, void* user) {
    Stoppable* s = (Stoppable*)user;
    linJacobian(x, y, dfdy, dfdx, &s->L);
    if (s->L.jacCalls == s->stopAt) s->flag = 1;
    return 0;
}

int stoppingDerivs(double x, double* y, double* dydx, void* user) {
    return linDerivs(x, y, dydx, &((Stoppable*)user)->L);
}

// Drives z the given way over its whole span.
int drive(ZIntegrator& z, int way) {
    if (way == 0) return runToEnd(z);
    if (way == 1) return z.step(z.x2 - z.x);
    return z.integrate();
}

}  // namespace

// A set flag ends every way of driving the integrator before its next step, leaving the
// point of the last step taken: the one the same run without a flag reaches there.
TEST(ZIntegrator, CancelSignalStopsBeforeTheNextStep) {
    const int stopAt = 25;
    for (int way = 0; way < 3; way++) {
        SCOPED_TRACE(way);
        double y0[2] = {1, 0};
        Stoppable s;
        s.stopAt = stopAt;
        ZIntegratorRosenbrockStifflyStable z(2, y0, 0.0, 1e4, 1e-12, 1e-10, 1e-3, 0, stoppingDerivs,
                                             stoppingJacobian, &s);
        z.cancel.counter = &s.flag;
        EXPECT_EQ(drive(z, way), ZINTEGRATOR_CANCELLED);
        EXPECT_EQ(z.status, ZINTEGRATOR_CANCELLED);
        EXPECT_EQ(s.L.jacCalls, stopAt);
        EXPECT_LT(z.x, 1.0);

        // The same steps without a signal.
        Linear L{2, {0, 1, -1, 0}};
        ZIntegratorRosenbrockStifflyStable unstopped(2, y0, 0.0, 1e4, 1e-12, 1e-10, 1e-3, 0, linDerivs, linJacobian, &L);
        unstopped.evolve();
        while (L.jacCalls < stopAt) ASSERT_EQ(unstopped.evolve(), ZINTEGRATOR_OK);
        EXPECT_EQ(unstopped.x, z.x);
        EXPECT_EQ(unstopped.y[0], z.y[0]);
        EXPECT_EQ(unstopped.y[1], z.y[1]);
    }
}

// A signal that never comes changes nothing: every stored point is the same bit for bit,
// also against a serial the counter has reached but not passed.
TEST(ZIntegrator, UnsetCancelSignalLeavesEveryPointAsItWas) {
    double y0[3] = {1, 0, 0};
    std::atomic<int64_t> counter{7};
    ZIntegratorRosenbrockStifflyStable plain(3, y0, 0.0, 40.0, 1e-14, 1e-10, 1e-6, 1, robDerivs, robJacobian, nullptr);
    ZIntegratorRosenbrockStifflyStable watched(3, y0, 0.0, 40.0, 1e-14, 1e-10, 1e-6, 1, robDerivs, robJacobian,
                                               nullptr);
    watched.cancel.counter = &counter;
    watched.cancel.serial = 7;
    ASSERT_EQ(plain.integrate(), ZINTEGRATOR_END);
    ASSERT_EQ(watched.integrate(), ZINTEGRATOR_END);
    ASSERT_EQ(watched.storedCount, plain.storedCount);
    EXPECT_EQ(memcmp(watched.storedX, plain.storedX, sizeof(double) * plain.storedCount), 0);
    EXPECT_EQ(memcmp(watched.storedY, plain.storedY, sizeof(double) * 3 * plain.storedCount), 0);
    // Once the counter passes the serial the next run stops before its first step.
    counter = 8;
    ZIntegratorRosenbrockStifflyStable late(3, y0, 0.0, 40.0, 1e-14, 1e-10, 1e-6, 0, robDerivs, robJacobian, nullptr);
    late.cancel = watched.cancel;
    EXPECT_EQ(late.step(1.0), ZINTEGRATOR_CANCELLED);
    EXPECT_EQ(late.x, 0.0);
}
