// Box bounds and linear equality constraints: optima on a bound against closed forms, and
// constrained optima against fits of the reduced problem.
#include <gtest/gtest.h>

#include <cmath>

#include "levmar.h"
#include "toy_problems.h"

namespace {

double tightOpts[4] = {1e-3, 1e-15, 1e-15, 1e-20};

// Best amplitude of a exp(-k t) for a fixed k: a linear least-squares problem.
double bestAmplitude(const ToyData& d, double k) {
    double num = 0, den = 0;
    for (size_t i = 0; i < d.t.size(); i++) {
        double e = std::exp(-k * d.t[i]);
        num += d.y[i] * e;
        den += e * e;
    }
    return num / den;
}

// A bound case: start, lower and upper bounds of (a, k), where k must end.
struct BoundCase {
    const char* name;
    double start[2], lb[2], ub[2];
    double kEnd;
    int outward;  // sign of the descent direction at the end (+1 pushes up through ub)
};

TEST(LevmarBounds, OptimumOutsideEndsOnBoundWithGradientPointingOut) {
    const BoundCase cases[] = {
        {"upper bound on k", {1, 0.1}, {-10, 0}, {10, 0.3}, 0.3, +1},
        {"lower bound on k", {1, 2.0}, {-10, 0.8}, {10, 5}, 0.8, -1},
        {"start above the box", {1, 5.0}, {-10, 0}, {10, 0.3}, 0.3, +1},
        {"start below the box", {-50, 0.1}, {-10, 0.8}, {10, 5}, 0.8, -1},
    };
    for (const BoundCase& c : cases) {
        ToyData d = decayData(2, 0.5, 0, 30, 10, 0);
        double p[2] = {c.start[0], c.start[1]}, info[LM_INFO_SZ];
        int ret = dlevmar_bc_der(decayFunc, decayJac, p, d.y.data(), 2, 30, (double*)c.lb, (double*)c.ub,
                                 nullptr, 1000, tightOpts, info, nullptr, nullptr, &d);
        ASSERT_GE(ret, 0) << c.name;
        EXPECT_EQ(p[1], c.kEnd) << c.name;
        EXPECT_NEAR(p[0], bestAmplitude(d, c.kEnd), 1e-10 * std::fabs(p[0])) << c.name;
        std::vector<double> g = decayDescent(d, {p[0], p[1]});
        EXPECT_GT(g[1] * c.outward, 0) << c.name;
        EXPECT_LE(std::fabs(g[0]), 1e-8) << c.name;
        EXPECT_TRUE(info[6] == 1 || info[6] == 2) << c.name << " stop " << info[6];
        // The model was never evaluated outside the box.
        EXPECT_GE(d.firstEvaluated[1], c.lb[1]) << c.name;
        EXPECT_LE(d.firstEvaluated[1], c.ub[1]) << c.name;
    }
}

TEST(LevmarBounds, InactiveBoundsGiveTheUnconstrainedOptimum) {
    ToyData d = decayData(2, 0.5, 0, 30, 10, 0);
    double p[2] = {1, 0.1}, lb[2] = {-10, 0}, ub[2] = {10, 5}, info[LM_INFO_SZ];
    ASSERT_GE(dlevmar_bc_der(decayFunc, decayJac, p, d.y.data(), 2, 30, lb, ub, nullptr, 1000, tightOpts,
                             info, nullptr, nullptr, &d),
              0);
    EXPECT_NEAR(p[0], 2, 1e-12);
    EXPECT_NEAR(p[1], 0.5, 1e-12);
}

// The reduced problem of the constrained tests: a = k + offset eliminated by hand, so that
// y = (k + offset) exp(-k t) + c over (k, c).
struct Reduced {
    ToyData* d;
    double offset;
};

void reducedFunc(double* q, double* hx, int, int n, void* adata) {
    Reduced& r = *(Reduced*)adata;
    for (int i = 0; i < n; i++) hx[i] = (q[0] + r.offset) * std::exp(-q[0] * r.d->t[i]) + q[1];
}

void reducedJac(double* q, double* jac, int, int n, void* adata) {
    Reduced& r = *(Reduced*)adata;
    for (int i = 0; i < n; i++) {
        double t = r.d->t[i], e = std::exp(-q[0] * t);
        jac[2 * i] = e - (q[0] + r.offset) * t * e;
        jac[2 * i + 1] = 1;
    }
}

// A constrained case: p0 - p1 = offset, optionally with c <= cMax.
struct EqualityCase {
    const char* name;
    double start[3];
    double offset;
    bool boundOnC;
    double cMax;
};

TEST(LevmarEquality, MatchesTheReducedFitAndMeetsTheConstraint) {
    const EqualityCase cases[] = {
        {"feasible start", {2, 1, 0}, 1.0, false, 0},
        {"start violating the constraint", {1, 1, 0}, 1.0, false, 0},
        {"with an active bound on c", {1.5, 0.5, 0}, 1.0, true, 0.2},
        {"violating start and active bound", {3, 0.2, 0.9}, 1.0, true, 0.2},
    };
    for (const EqualityCase& c : cases) {
        ToyData d = decayData(2, 0.5, 0.3, 40, 10, 0.01);
        double A[3] = {1, -1, 0}, b[1] = {c.offset}, info[LM_INFO_SZ];
        double lb[3] = {-HUGE_VAL, -HUGE_VAL, -HUGE_VAL}, ub[3] = {HUGE_VAL, HUGE_VAL, c.cMax};
        double p[3] = {c.start[0], c.start[1], c.start[2]};
        int ret = dlevmar_blec_der(decayFunc, decayJac, p, d.y.data(), 3, 40, c.boundOnC ? lb : nullptr,
                                   c.boundOnC ? ub : nullptr, A, b, 1, nullptr, 1000, tightOpts, info, nullptr,
                                   nullptr, &d);
        ASSERT_GE(ret, 0) << c.name;
        EXPECT_NEAR(p[0] - p[1], c.offset, 1e-9) << c.name;
        // Projected onto the constraint before the first evaluation, not penalised.
        EXPECT_NEAR(d.firstEvaluated[0] - d.firstEvaluated[1], c.offset, 1e-12) << c.name;

        ToyData same = decayData(2, 0.5, 0.3, 40, 10, 0.01);
        Reduced r{&same, c.offset};
        double q[2] = {0.4, 0.0}, qlb[2] = {-HUGE_VAL, -HUGE_VAL}, qub[2] = {HUGE_VAL, c.cMax};
        if (c.boundOnC)
            ASSERT_GE(dlevmar_bc_der(reducedFunc, reducedJac, q, same.y.data(), 2, 40, qlb, qub, nullptr, 1000,
                                     tightOpts, nullptr, nullptr, nullptr, &r),
                      0);
        else
            ASSERT_GE(dlevmar_der(reducedFunc, reducedJac, q, same.y.data(), 2, 40, 1000, tightOpts, nullptr,
                                  nullptr, nullptr, &r),
                      0);
        // Within 1e-8 of the optimum the sum of squares changes by less than its own rounding,
        // so two correct fits may differ that much.
        EXPECT_NEAR(p[1], q[0], 1e-7) << c.name;
        EXPECT_NEAR(p[2], q[1], 1e-7) << c.name;
        if (c.boundOnC) {
            EXPECT_EQ(p[2], c.cMax) << c.name;
        }
    }
}

TEST(LevmarEquality, DependentOrTooManyConstraintsAreRefused) {
    ToyData d = decayData(2, 0.5, 0.3, 40, 10, 0.01);
    double p[3] = {1, 1, 0};
    double twice[6] = {1, -1, 0, 2, -2, 0}, b2[2] = {1, 2};
    EXPECT_EQ(dlevmar_blec_der(decayFunc, decayJac, p, d.y.data(), 3, 40, nullptr, nullptr, twice, b2, 2, nullptr,
                               100, nullptr, nullptr, nullptr, nullptr, &d),
              -1);
    double three[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1}, b3[3] = {1, 2, 3};
    EXPECT_EQ(dlevmar_blec_der(decayFunc, decayJac, p, d.y.data(), 3, 40, nullptr, nullptr, three, b3, 3, nullptr,
                               100, nullptr, nullptr, nullptr, nullptr, &d),
              -1);
    // Constraint and bounds that no point satisfies together.
    double A[3] = {1, -1, 0}, b[1] = {1}, lb[3] = {0, 0, -1}, ub[3] = {0.5, 0.5, 1};
    EXPECT_EQ(dlevmar_blec_der(decayFunc, decayJac, p, d.y.data(), 3, 40, lb, ub, A, b, 1, nullptr, 100,
                               nullptr, nullptr, nullptr, nullptr, &d),
              -1);
    EXPECT_EQ(d.evaluations, 0);
}

}  // namespace
