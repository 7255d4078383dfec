// Stop reasons, refused arguments, non-finite values, singular and badly scaled problems, the
// caller's work area and the covariance.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "levmar.h"
#include "toy_problems.h"

namespace {

// A stop-reason case: options, iteration limit and start for the decay problem.
struct StopCase {
    const char* name;
    double opts[4];
    int itmax;
    double noise;
    int reason;
};

TEST(LevmarStops, EachReasonReachedByAProblemBuiltForIt) {
    const StopCase cases[] = {
        {"small gradient", {1e-3, 1e-6, 0, 0}, 1000, 0.05, 1},
        {"small relative step", {1e-3, 0, 1e-6, 0}, 1000, 0.05, 2},
        {"iteration limit", {1e-3, 0, 0, 0}, 2, 0.05, 3},
        {"small error", {1e-3, 0, 0, 1e-20}, 1000, 0, 6},
    };
    for (const StopCase& c : cases) {
        ToyData d = decayData(2, 0.5, 0, 30, 10, c.noise);
        double p[2] = {1, 0.1}, info[LM_INFO_SZ];
        int ret = dlevmar_der(decayFunc, decayJac, p, d.y.data(), 2, 30, c.itmax, (double*)c.opts, info,
                              nullptr, nullptr, &d);
        EXPECT_EQ(info[6], c.reason) << c.name;
        EXPECT_EQ(ret, info[5]) << c.name;
        EXPECT_EQ(info[7], d.evaluations) << c.name;
        EXPECT_GT(info[0], info[1]) << c.name;
        if (c.reason == 1) {
            EXPECT_LE(info[2], 1e-6);
        }
        if (c.reason == 2) {
            EXPECT_LE(info[3], 1e-6 * (std::hypot(p[0], p[1]) + 1e-6));
        }
        if (c.reason == 3) {
            EXPECT_EQ(ret, 2);
        }
        if (c.reason == 6) {
            EXPECT_LE(info[1], 1e-20);
        }
        if (c.reason != 3) {
            EXPECT_NEAR(p[1], 0.5, c.noise > 0 ? 0.05 : 1e-9) << c.name;
        }
    }
}

// NaN from some evaluation on: a start without a finite error stops at once with reason 7;
// later, every trial is rejected until the step is too small, and the fit ends on the last
// point whose error was finite.
TEST(LevmarStops, NonFiniteErrorEndsWithTheLastFiniteParameters) {
    for (int nanAfter : {0, 1, 3, 6}) {
        ToyData d = decayData(2, 0.5, 0, 30, 10, 0.05);
        d.nanAfter = nanAfter;
        double p[2] = {1, 0.1}, info[LM_INFO_SZ];
        int ret = dlevmar_der(decayFunc, decayJac, p, d.y.data(), 2, 30, 1000, nullptr, info, nullptr, nullptr, &d);
        EXPECT_GE(ret, 0) << nanAfter;
        if (nanAfter == 0) {
            // Not even the start had a finite error: the start comes back unchanged.
            EXPECT_EQ(info[6], 7);
            EXPECT_EQ(info[7], 1);
            EXPECT_EQ(p[0], 1);
            EXPECT_EQ(p[1], 0.1);
            continue;
        }
        EXPECT_TRUE(info[6] == 2 || info[6] == 5) << nanAfter << " stop " << info[6];
        EXPECT_GT(info[7], nanAfter + 1) << nanAfter;
        EXPECT_EQ(p[0], d.lastFinite[0]) << nanAfter;
        EXPECT_EQ(p[1], d.lastFinite[1]) << nanAfter;
        ToyData clean = decayData(2, 0.5, 0, 30, 10, 0.05);
        std::vector<double> hx(30);
        decayFunc(p, hx.data(), 2, 30, &clean);
        double F = 0;
        for (int i = 0; i < 30; i++) F += (clean.y[i] - hx[i]) * (clean.y[i] - hx[i]);
        EXPECT_DOUBLE_EQ(info[1], F) << nanAfter;
    }
}

// hx = sqrt(p) t, not finite for p < 0; the data have p = 4.
void rootFunc(double* p, double* hx, int, int n, void*) {
    for (int i = 0; i < n; i++) hx[i] = std::sqrt(p[0]) * (i + 1);
}
void rootJac(double* p, double* j, int, int n, void*) {
    for (int i = 0; i < n; i++) j[i] = (i + 1) / (2 * std::sqrt(p[0]));
}

// From p = 100 the first Gauss-Newton step lands near p = -60, where the model has no value:
// that trial is rejected like any other that fails, and the fit goes on to the solution.
TEST(LevmarStops, NonFiniteTrialIsARejectedStep) {
    double x[5], p[1] = {100}, info[LM_INFO_SZ];
    for (int i = 0; i < 5; i++) x[i] = 2.0 * (i + 1);
    double opts[4] = {1e-6, 1e-15, 1e-15, 1e-30};
    int ret = dlevmar_der(rootFunc, rootJac, p, x, 1, 5, 100, opts, info, nullptr, nullptr, nullptr);
    EXPECT_GT(ret, 0);
    EXPECT_NE(info[6], 7);
    EXPECT_NEAR(p[0], 4.0, 1e-10);
    EXPECT_LT(info[1], 1e-20);
}

// With thresholds no arithmetic can meet, a converged fit stops on the first step whose
// predicted reduction is below the rounding of the error, instead of shrinking it through
// a series of rejected trials until mu overflows.
TEST(LevmarStops, StepBelowTheErrorsRoundingEndsTheFit) {
    ToyData d = decayData(2, 0.5, 0, 30, 10, 0.05);
    double p[2] = {1, 0.1}, info[LM_INFO_SZ], opts[4] = {1e-3, 0, 1e-300, 0};
    int ret = dlevmar_der(decayFunc, decayJac, p, d.y.data(), 2, 30, 1000, opts, info, nullptr, nullptr, &d);
    EXPECT_GT(ret, 0);
    EXPECT_EQ(info[6], 2);
    // One start, one evaluation per iteration, and the one trial that could not tell.
    EXPECT_LE(info[7], info[5] + 3);
    EXPECT_NEAR(p[1], 0.5, 0.05);
}

TEST(LevmarStops, NonFiniteJacobianEndsWithReasonSeven) {
    ToyData d = decayData(2, 0.5, 0, 30, 10, 0.05);
    d.nanJacobian = true;
    double p[2] = {1, 0.1}, info[LM_INFO_SZ];
    EXPECT_EQ(dlevmar_der(decayFunc, decayJac, p, d.y.data(), 2, 30, 100, nullptr, info, nullptr, nullptr, &d), 0);
    EXPECT_EQ(info[6], 7);
    EXPECT_EQ(p[0], 1);
    EXPECT_EQ(p[1], 0.1);
}

TEST(LevmarStops, BadArgumentsReturnMinusOne) {
    ToyData d = decayData(2, 0.5, 0, 30, 10, 0.05);
    double p[2] = {1, 0.1}, lb[2] = {0, 1}, ub[2] = {5, 0.5}, zeroMu[4] = {0, 1e-8, 1e-8, 1e-8};
    double scale[2] = {1, 0}, nanStart[2] = {NAN, 0.1};
    EXPECT_EQ(dlevmar_der(decayFunc, decayJac, p, d.y.data(), 2, 1, 100, nullptr, nullptr, nullptr, nullptr, &d), -1);
    EXPECT_EQ(dlevmar_der(nullptr, decayJac, p, d.y.data(), 2, 30, 100, nullptr, nullptr, nullptr, nullptr, &d), -1);
    EXPECT_EQ(dlevmar_der(decayFunc, nullptr, p, d.y.data(), 2, 30, 100, nullptr, nullptr, nullptr, nullptr, &d), -1);
    EXPECT_EQ(dlevmar_der(decayFunc, decayJac, nullptr, d.y.data(), 2, 30, 100, nullptr, nullptr, nullptr, nullptr, &d),
              -1);
    EXPECT_EQ(dlevmar_der(decayFunc, decayJac, p, d.y.data(), 0, 30, 100, nullptr, nullptr, nullptr, nullptr, &d), -1);
    EXPECT_EQ(dlevmar_der(decayFunc, decayJac, p, d.y.data(), 2, 30, 100, zeroMu, nullptr, nullptr, nullptr, &d), -1);
    EXPECT_EQ(dlevmar_der(decayFunc, decayJac, nanStart, d.y.data(), 2, 30, 100, nullptr, nullptr, nullptr, nullptr, &d),
              -1);
    EXPECT_EQ(dlevmar_bc_der(decayFunc, decayJac, p, d.y.data(), 2, 30, lb, ub, nullptr, 100, nullptr, nullptr,
                             nullptr, nullptr, &d),
              -1);
    EXPECT_EQ(dlevmar_bc_der(decayFunc, decayJac, p, d.y.data(), 2, 30, nullptr, nullptr, scale, 100, nullptr,
                             nullptr, nullptr, nullptr, &d),
              -1);
    EXPECT_EQ(dlevmar_blec_der(decayFunc, decayJac, p, d.y.data(), 2, 1, nullptr, nullptr, nullptr, nullptr, 0,
                               nullptr, 100, nullptr, nullptr, nullptr, nullptr, &d),
              -1);
    EXPECT_EQ(d.evaluations, 0);
    EXPECT_EQ(p[0], 1);
}

// y = p2 exp(-(p0 + p1) t): the first two Jacobian columns are equal, J^T J is singular.
void twinFunc(double* p, double* hx, int, int n, void* adata) {
    ToyData& d = *(ToyData*)adata;
    for (int i = 0; i < n; i++) hx[i] = p[2] * std::exp(-(p[0] + p[1]) * d.t[i]);
}

void twinJac(double* p, double* jac, int, int n, void* adata) {
    ToyData& d = *(ToyData*)adata;
    for (int i = 0; i < n; i++) {
        double e = std::exp(-(p[0] + p[1]) * d.t[i]);
        jac[3 * i] = jac[3 * i + 1] = -p[2] * d.t[i] * e;
        jac[3 * i + 2] = e;
    }
}

TEST(LevmarStops, SingularNormalMatrixRaisesMuInsteadOfFailing) {
    ToyData d = decayData(2, 0.5, 0, 30, 10, 0);
    double p[3] = {0.1, 0.1, 1}, info[LM_INFO_SZ], opts[4] = {1e-3, 1e-15, 1e-15, 1e-24};
    int ret = dlevmar_der(twinFunc, twinJac, p, d.y.data(), 3, 30, 1000, opts, info, nullptr, nullptr, &d);
    ASSERT_GE(ret, 0);
    EXPECT_NE(info[6], 4);
    EXPECT_NE(info[6], 7);
    EXPECT_TRUE(std::isfinite(p[0]) && std::isfinite(p[1]));
    EXPECT_NEAR(p[0] + p[1], 0.5, 1e-10);
    EXPECT_NEAR(p[2], 2, 1e-10);
}

// y = a1 exp(-k1 t) + a2 exp(-k2 t) over times from 1e-12 to 1e4.
void twoRatesFunc(double* p, double* hx, int, int n, void* adata) {
    ToyData& d = *(ToyData*)adata;
    for (int i = 0; i < n; i++) hx[i] = p[0] * std::exp(-p[1] * d.t[i]) + p[2] * std::exp(-p[3] * d.t[i]);
}

void twoRatesJac(double* p, double* jac, int, int n, void* adata) {
    ToyData& d = *(ToyData*)adata;
    for (int i = 0; i < n; i++) {
        double t = d.t[i], e1 = std::exp(-p[1] * t), e2 = std::exp(-p[3] * t);
        jac[4 * i] = e1;
        jac[4 * i + 1] = -p[0] * t * e1;
        jac[4 * i + 2] = e2;
        jac[4 * i + 3] = -p[2] * t * e2;
    }
}

TEST(LevmarStops, RateConstantsTwelveOrdersApartConverge) {
    const double truth[4] = {1, 1e-3, 2, 1e9};
    ToyData d;
    for (int i = 0; i < 80; i++) d.t.push_back(std::pow(10.0, -12 + 16.0 * i / 79));
    d.y.resize(80);
    twoRatesFunc((double*)truth, d.y.data(), 4, 80, &d);
    double p[4] = {0.5, 3e-3, 1, 3e8}, info[LM_INFO_SZ], opts[4] = {1e-3, 1e-15, 1e-15, 1e-24};
    int ret = dlevmar_der(twoRatesFunc, twoRatesJac, p, d.y.data(), 4, 80, 1000, opts, info, nullptr, nullptr, &d);
    ASSERT_GE(ret, 0);
    for (int l = 0; l < 4; l++) EXPECT_NEAR(p[l], truth[l], 1e-8 * truth[l]) << "p" << l;
    EXPECT_LT(info[7], 60);
}

TEST(LevmarStops, CallerWorkAreaGivesTheSameFit) {
    ToyData d = decayData(2, 0.5, 0.3, 40, 10, 0.01);
    double lb[3] = {-5, -5, -5}, ub[3] = {5, 5, 0.2}, A[3] = {1, -1, 0}, b[1] = {1};
    for (int routine = 0; routine < 3; routine++) {
        double p1[3] = {1, 0.2, 0}, p2[3] = {1, 0.2, 0}, i1[LM_INFO_SZ], i2[LM_INFO_SZ];
        long size = routine < 2 ? LM_DER_WORKSZ(3, 40) : LM_BLEC_DER_WORKSZ(3, 40, 1);
        std::vector<double> work(size, NAN);
        double* w[2] = {nullptr, work.data()};
        double* p[2] = {p1, p2};
        double* info[2] = {i1, i2};
        for (int k = 0; k < 2; k++) {
            if (routine == 0)
                dlevmar_der(decayFunc, decayJac, p[k], d.y.data(), 3, 40, 200, nullptr, info[k], w[k], nullptr, &d);
            else if (routine == 1)
                dlevmar_bc_der(decayFunc, decayJac, p[k], d.y.data(), 3, 40, lb, ub, nullptr, 200, nullptr, info[k],
                               w[k], nullptr, &d);
            else
                dlevmar_blec_der(decayFunc, decayJac, p[k], d.y.data(), 3, 40, lb, ub, A, b, 1, nullptr, 200, nullptr,
                                 info[k], w[k], nullptr, &d);
        }
        EXPECT_EQ(memcmp(p1, p2, sizeof p1), 0) << routine;
        EXPECT_EQ(memcmp(i1, i2, sizeof i1), 0) << routine;
    }
}

// y = p0 + p1 x: the covariance has the closed form s^2 (X^T X)^-1.
void lineFunc(double* p, double* hx, int, int n, void* adata) {
    ToyData& d = *(ToyData*)adata;
    for (int i = 0; i < n; i++) hx[i] = p[0] + p[1] * d.t[i];
}

void lineJac(double*, double* jac, int, int n, void* adata) {
    ToyData& d = *(ToyData*)adata;
    for (int i = 0; i < n; i++) jac[2 * i] = 1, jac[2 * i + 1] = d.t[i];
}

TEST(LevmarStops, CovarianceOfAStraightLine) {
    ToyData d = decayData(0, 0, 0, 20, 4, 0.3);
    for (int i = 0; i < 20; i++) d.y[i] += 1 + 2 * d.t[i];
    double p[2] = {0, 0}, covar[4], info[LM_INFO_SZ];
    ASSERT_GE(dlevmar_der(lineFunc, lineJac, p, d.y.data(), 2, 20, 100, nullptr, info, nullptr, covar, &d), 0);
    double sx = 0, sxx = 0, n = 20;
    for (double t : d.t) sx += t, sxx += t * t;
    double det = n * sxx - sx * sx, s2 = info[1] / (n - 2);
    EXPECT_NEAR(covar[0], s2 * sxx / det, 1e-12);
    EXPECT_NEAR(covar[1], -s2 * sx / det, 1e-12);
    EXPECT_NEAR(covar[2], -s2 * sx / det, 1e-12);
    EXPECT_NEAR(covar[3], s2 * n / det, 1e-12);
}

}  // namespace

namespace {

// The decay model minus its data, so that a null measurement vector fits the same problem.
void decayMinusData(double* p, double* hx, int m, int n, void* adata) {
    decayFunc(p, hx, m, n, adata);
    ToyData& d = *(ToyData*)adata;
    for (int i = 0; i < n; i++) hx[i] -= d.y[i];
}

TEST(LevmarStops, NullMeasurementsMeanZero) {
    ToyData d = decayData(2, 0.5, 0, 30, 10, 0.05);
    double p1[2] = {1, 0.1}, p2[2] = {1, 0.1}, i1[LM_INFO_SZ], i2[LM_INFO_SZ];
    ASSERT_GE(dlevmar_der(decayFunc, decayJac, p1, d.y.data(), 2, 30, 200, nullptr, i1, nullptr, nullptr, &d), 0);
    ASSERT_GE(dlevmar_der(decayMinusData, decayJac, p2, nullptr, 2, 30, 200, nullptr, i2, nullptr, nullptr, &d), 0);
    EXPECT_NEAR(p1[0], p2[0], 1e-12);
    EXPECT_NEAR(p1[1], p2[1], 1e-12);
    EXPECT_NEAR(i1[1], i2[1], 1e-14);
    EXPECT_EQ(i1[5], i2[5]);
}

}  // namespace
