// The integrator with its stage matrix factored over a sparse pattern: the same
// steps and results as the dense form, patterns that do not fit refused, and
// singular stage matrices failing the step as the dense form does.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "stiff_test_problem.h"
#include "zintegrator.h"
#include "zsparselu.h"

namespace {

// A problem with a dense Jacobian callback; the sparse callback gathers the
// entries of the pattern from it, so both forms see the same numbers.
struct Problem {
    const char* name;
    int n;
    ZIntegratorDerivs f;
    ZIntegratorJacobian jac;
    std::vector<double> y0;
    double x2, tol;
    std::vector<double> exact;  // at x2; empty when unknown
    ZSparseLUPattern* pattern = nullptr;
    std::vector<double> scratch = {};
};

int gatherJacobian(double x, double* y, double* values, double* dfdx, void* user) {
    Problem* p = (Problem*)user;
    p->scratch.assign((size_t)(p->n * p->n), 0.0);
    p->jac(x, y, p->scratch.data(), dfdx, user);
    for (int j = 0; j < p->n; j++)
        for (int k = p->pattern->colStart[j]; k < p->pattern->colStart[j + 1]; k++)
            values[k] = p->scratch[(size_t)(p->pattern->rowIndex[k] + p->n * j)];
    return 0;
}

// y0' = -y0, y1' = 999 y0 - 1000 y1: y0 = e^-t, y1 = e^-t - e^-1000t.
int stiffDerivs(double, double* y, double* f, void*) {
    f[0] = -y[0];
    f[1] = 999 * y[0] - 1000 * y[1];
    return 0;
}
int stiffJacobian(double, double*, double* J, double* dfdx, void*) {
    J[0] = -1, J[1] = 999, J[2] = 0, J[3] = -1000;
    dfdx[0] = dfdx[1] = 0;
    return 0;
}

// A chain of 30 first-order steps of rate 1 starting in the first species:
// y_k = t^k e^-t / k!, a tridiagonal Jacobian.
const int kChain = 30;
int chainDerivs(double, double* y, double* f, void*) {
    for (int k = 0; k < kChain; k++) f[k] = -y[k] + (k > 0 ? y[k - 1] : 0.0);
    return 0;
}
int chainJacobian(double, double*, double* J, double* dfdx, void*) {
    for (int k = 0; k < kChain; k++) {
        J[k + kChain * k] = -1.0;
        if (k > 0) J[k + kChain * (k - 1)] = 1.0;
        dfdx[k] = 0;
    }
    return 0;
}

std::vector<double> chainExact(double t) {
    std::vector<double> y((size_t)kChain);
    double term = exp(-t);
    for (int k = 0; k < kChain; k++) {
        y[(size_t)k] = term;
        term *= t / (k + 1);
    }
    return y;
}

// A <=> B, forward 3 and reverse 1, from A = 1: A = (1 + 3 e^-4t) / 4.
int pairDerivs(double, double* y, double* f, void*) {
    f[0] = -3 * y[0] + y[1];
    f[1] = 3 * y[0] - y[1];
    return 0;
}
int pairJacobian(double, double*, double* J, double* dfdx, void*) {
    J[0] = -3, J[1] = 3, J[2] = 1, J[3] = -1;
    dfdx[0] = dfdx[1] = 0;
    return 0;
}

// A random stiff network of first-order reversible steps: each species in 2 to 4
// steps with random partners, rates spread over six decades (the shape whose
// factors end in a nearly full block). Linear, so the Jacobian is the rate matrix.
const int kNetwork = 80;
std::vector<double> gNetwork;  // column-major rate matrix
void makeNetwork() {
    if (!gNetwork.empty()) return;
    gNetwork.assign((size_t)(kNetwork * kNetwork), 0.0);
    unsigned seed = 12345;
    auto next = [&seed]() {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) / 16777216.0;
    };
    for (int i = 0; i < kNetwork; i++) {
        int steps = 2 + (int)(next() * 3);
        for (int s = 0; s < steps; s++) {
            int j = (i + 1 + (int)(next() * (kNetwork - 1))) % kNetwork;
            double kf = pow(10.0, -2 + 6 * next()), kr = pow(10.0, -2 + 6 * next());
            // i -> j at kf, j -> i at kr.
            gNetwork[(size_t)(i + kNetwork * i)] -= kf, gNetwork[(size_t)(j + kNetwork * i)] += kf;
            gNetwork[(size_t)(j + kNetwork * j)] -= kr, gNetwork[(size_t)(i + kNetwork * j)] += kr;
        }
    }
}
int networkDerivs(double, double* y, double* f, void*) {
    for (int i = 0; i < kNetwork; i++) {
        f[i] = 0;
        for (int j = 0; j < kNetwork; j++) f[i] += gNetwork[(size_t)(i + kNetwork * j)] * y[j];
    }
    return 0;
}
int networkJacobian(double, double*, double* J, double* dfdx, void*) {
    memcpy(J, gNetwork.data(), gNetwork.size() * sizeof(double));
    for (int i = 0; i < kNetwork; i++) dfdx[i] = 0;
    return 0;
}

// The pattern of the Jacobian's non-zero entries at y0, plus the diagonal.
ZSparseLUPattern* patternOf(Problem& p) {
    std::vector<double> J((size_t)(p.n * p.n), 0.0), dfdx((size_t)p.n);
    std::vector<double> y = p.y0;
    for (double& v : y) v += 0.1;  // away from zeros that hide entries
    p.jac(0.0, y.data(), J.data(), dfdx.data(), &p);
    std::vector<int> colStart = {0}, rowIndex;
    for (int j = 0; j < p.n; j++) {
        for (int i = 0; i < p.n; i++)
            if (i == j || J[(size_t)(i + p.n * j)] != 0.0) rowIndex.push_back(i);
        colStart.push_back((int)rowIndex.size());
    }
    return zSparseLUPatternMake(p.n, colStart.data(), rowIndex.data());
}

struct Outcome {
    int status = 0, steps = 0;
    double x = 0;
    std::vector<double> y;
    std::vector<double> xs;  // every accepted step
    int denseStorage = 0;    // the n x n matrices and their solver were made
};

// The forms of the stage matrix's factorisation.
enum { kDense, kSparse, kSplit };
const char* const kFormNames[] = {"dense", "sparse", "split"};

// Sets up the form; the split factors take the trailing half of the columns (at
// least one) as their dense block whatever the pattern's own choice.
void chooseForm(ZIntegratorRosenbrockStifflyStable& z, Problem& p, int form) {
    if (form == kDense) return;
    EXPECT_EQ(z.useSparse(p.pattern, gatherJacobian), 1);
    if (form == kSplit) {
        z.sparse->useSplit = 1;
        z.sparse->denseSize = (p.n + 1) / 2;
    }
}

// fixedStep > 0: output at that interval (step), else one output per step (evolve).
Outcome run(Problem& p, int form, double fixedStep = 0) {
    ZIntegratorRosenbrockStifflyStable z(p.n, p.y0.data(), 0.0, p.x2, p.tol, p.tol, p.x2 / 1000, 0, p.f, p.jac, &p);
    z.firstCall = 0;
    chooseForm(z, p, form);
    Outcome r;
    if (fixedStep > 0) {
        while (z.x < p.x2 && (r.status = z.step(fixedStep)) == ZINTEGRATOR_OK) {
            r.steps++;
            r.xs.push_back(z.x);
        }
        r.x = z.x;
        r.y.assign(z.y, z.y + p.n);
        return r;
    }
    while ((r.status = z.evolve()) == ZINTEGRATOR_OK) {
        r.steps++;
        r.xs.push_back(z.x);
    }
    r.x = z.x;
    r.y.assign(z.y, z.y + p.n);
    r.denseStorage = z.dfdy || z.stage || z.lu;
    return r;
}

TEST(IntegratorSparse, SameStepsAndResultsAsTheDenseForm) {
    std::vector<Problem> problems = {
        {"three-species stiff problem", 3, robDerivs, robJacobian, {1, 0, 0}, 40.0, 1e-8, {}},
        {"linear stiff pair", 2, stiffDerivs, stiffJacobian, {1, 0}, 2.0, 1e-9, {exp(-2.0), exp(-2.0) - exp(-2000.0)}},
        {"chain of 30", kChain, chainDerivs, chainJacobian, std::vector<double>(kChain, 0.0), 20.0, 1e-9, chainExact(20.0)},
        {"A <=> B", 2, pairDerivs, pairJacobian, {1, 0}, 1.0, 1e-9, {(1 + 3 * exp(-4.0)) / 4, 3 * (1 - exp(-4.0)) / 4}},
        {"random network of 80", kNetwork, networkDerivs, networkJacobian, std::vector<double>(kNetwork, 0.0), 10.0, 1e-8, {}},
    };
    problems[2].y0[0] = 1.0;
    makeNetwork();
    for (int i = 0; i < kNetwork; i += 7) problems[4].y0[(size_t)i] = 1.0;
    for (auto& p : problems) {
      for (int form : {kSparse, kSplit}) {
        SCOPED_TRACE(std::string(p.name) + ", " + kFormNames[form]);
        p.pattern = patternOf(p);
        ASSERT_NE(p.pattern, nullptr);
        Outcome dense = run(p, kDense), sparse = run(p, form);
        EXPECT_EQ(dense.status, ZINTEGRATOR_END);
        EXPECT_EQ(sparse.status, ZINTEGRATOR_END);
        ASSERT_EQ(sparse.steps, dense.steps);
        EXPECT_EQ(sparse.x, p.x2);
        // The sparse form's step costs follow the pattern: nothing of size n * n is made.
        EXPECT_EQ(sparse.denseStorage, 0);
        EXPECT_EQ(dense.denseStorage, 1);
        // Step sizes follow an error estimate that cancels large terms, which
        // lifts rounding to about 1e-6 of a step; the results agree far closer
        // than the tolerance.
        for (size_t k = 0; k < dense.xs.size(); k++) EXPECT_NEAR(sparse.xs[k], dense.xs[k], 1e-5 * dense.xs[k]) << k;
        for (int i = 0; i < p.n; i++) {
            EXPECT_NEAR(sparse.y[(size_t)i], dense.y[(size_t)i], 1e-3 * p.tol * (1 + fabs(dense.y[(size_t)i]))) << i;
            if (!p.exact.empty()) {
                EXPECT_NEAR(sparse.y[(size_t)i], p.exact[(size_t)i], 20 * p.tol) << i;
            }
        }
        zSparseLUPatternFree(p.pattern);
      }
    }
}

TEST(IntegratorSparse, FixedOutputIntervalsAgreeWithTheDenseForm) {
    // Output every 0.5 on the random network: the split factors as well as the
    // sparse ones give the dense form's steps and values.
    makeNetwork();
    Problem p = {"random network of 80", kNetwork, networkDerivs, networkJacobian, std::vector<double>(kNetwork, 0.0),
                 5.0, 1e-8, {}};
    for (int i = 0; i < kNetwork; i += 5) p.y0[(size_t)i] = 1.0;
    p.pattern = patternOf(p);
    ASSERT_NE(p.pattern, nullptr);
    Outcome dense = run(p, kDense, 0.5);
    double total = 0;
    for (double v : dense.y) total += v;
    EXPECT_NEAR(total, 16.0, 1e-6);  // first-order exchange keeps the total
    for (int form : {kSparse, kSplit}) {
        SCOPED_TRACE(kFormNames[form]);
        Outcome r = run(p, form, 0.5);
        EXPECT_EQ(r.status, ZINTEGRATOR_OK);
        ASSERT_EQ(r.steps, dense.steps);
        EXPECT_NEAR(r.x, 5.0, 1e-12);
        for (int i = 0; i < p.n; i++) EXPECT_NEAR(r.y[(size_t)i], dense.y[(size_t)i], 1e-3 * p.tol) << i;
    }
    zSparseLUPatternFree(p.pattern);
}

TEST(IntegratorSparse, PatternsThatDoNotFitAreRefused) {
    Problem p = {"linear stiff pair", 2, stiffDerivs, stiffJacobian, {1, 0}, 1.0, 1e-8, {}};
    // No diagonal entry for the second column.
    std::vector<int> colStart = {0, 2, 2}, rowIndex = {0, 1};
    ZSparseLUPattern* noDiagonal = zSparseLUPatternMake(2, colStart.data(), rowIndex.data());
    // A pattern of another size.
    std::vector<int> colStart1 = {0, 1}, rowIndex1 = {0};
    ZSparseLUPattern* wrongSize = zSparseLUPatternMake(1, colStart1.data(), rowIndex1.data());
    ASSERT_NE(noDiagonal, nullptr);
    ASSERT_NE(wrongSize, nullptr);
    for (ZSparseLUPattern* pattern : {noDiagonal, wrongSize, (ZSparseLUPattern*)nullptr}) {
        ZIntegratorRosenbrockStifflyStable z(2, p.y0.data(), 0.0, 1.0, 1e-8, 1e-8, 1e-3, 0, p.f, p.jac, &p);
        EXPECT_EQ(z.useSparse(pattern, gatherJacobian), 0);
        EXPECT_EQ(z.sparse, nullptr);
        // The dense form still runs and reaches the end.
        z.firstCall = 0;
        int s;
        while ((s = z.evolve()) == ZINTEGRATOR_OK) {
        }
        EXPECT_EQ(s, ZINTEGRATOR_END);
        EXPECT_NEAR(z.y[0], exp(-1.0), 1e-6);
    }
    zSparseLUPatternFree(noDiagonal);
    zSparseLUPatternFree(wrongSize);
}

// y0' = lambda y0 with lambda = 1 / (gamma h): the stage matrix's first row is
// zero on the first attempt.
const double kH = 0.01, kLambda = 1.0 / (0.25 * kH);
int singularDerivs(double, double* y, double* f, void*) {
    f[0] = kLambda * y[0];
    f[1] = -y[1];
    return 0;
}
int singularJacobian(double, double*, double* J, double* dfdx, void*) {
    J[0] = kLambda, J[1] = 0, J[2] = 0, J[3] = -1;
    dfdx[0] = dfdx[1] = 0;
    return 0;
}

// The step shrinks off the singular value, in every form alike, and the first step
// taken lies on the exact solution.
TEST(IntegratorSparse, SingularStageMatrixShrinksTheStepAsTheDenseFormDoes) {
    Problem p = {"singular stage", 2, singularDerivs, singularJacobian, {1, 1}, 1.0, 1e-8, {}};
    std::vector<int> colStart = {0, 1, 2}, rowIndex = {0, 1};
    p.pattern = zSparseLUPatternMake(2, colStart.data(), rowIndex.data());
    ASSERT_NE(p.pattern, nullptr);
    double x[3], y0[3];
    for (int form : {kDense, kSparse, kSplit}) {
        SCOPED_TRACE(kFormNames[form]);
        ZIntegratorRosenbrockStifflyStable z(2, p.y0.data(), 0.0, 1.0, 1e-8, 1e-8, kH, 0, p.f, p.jac, &p);
        z.firstCall = 0;
        chooseForm(z, p, form);
        testing::internal::CaptureStdout();
        EXPECT_EQ(z.evolve(), ZINTEGRATOR_OK);
        testing::internal::GetCapturedStdout();
        EXPECT_GT(z.x, 0.0);
        EXPECT_LT(z.x, kH);
        EXPECT_NEAR(z.y[0] / exp(kLambda * z.x), 1.0, 1e-7);
        EXPECT_NEAR(z.y[1], exp(-z.x), 1e-8);
        x[form] = z.x;
        y0[form] = z.y[0];
    }
    for (int form : {kSparse, kSplit}) {
        EXPECT_NEAR(x[form], x[kDense], 1e-9 * x[kDense]);
        EXPECT_NEAR(y0[form], y0[kDense], 1e-9 * y0[kDense]);
    }
    zSparseLUPatternFree(p.pattern);
}

}  // namespace

namespace {

// J = d I - [[0, 1], [1, 0]] with d = 1 / (gamma h) for the first step h: the
// first stage matrix is exactly [[1, 1], [1, 1]] (h a power of two), singular
// without a zero row. The dense form decomposes it with a tiny pivot and rejects
// the attempt; the sparse form must hand it to the dense one and go on.
const double kH2 = 0.0625, kD = 1.0 / (0.25 * kH2);
int rankOneCalls = 0;
int rankOneDerivs(double, double* y, double* f, void*) {
    rankOneCalls++;
    f[0] = (kD - 1) * y[0] + y[1];
    f[1] = y[0] + (kD - 1) * y[1];
    return 0;
}
int rankOneJacobian(double, double*, double* J, double* dfdx, void*) {
    J[0] = J[3] = kD - 1, J[1] = J[2] = 1;
    dfdx[0] = dfdx[1] = 0;
    return 0;
}

TEST(IntegratorSparse, StageMatrixSingularOnceIsDecomposedDenselyAndTheRunGoesOn) {
    // With y0 = 1, y1 = 0: y0 = (e^{d x} + e^{(d-2) x}) / 2, y1 = (e^{d x} - e^{(d-2) x}) / 2.
    Problem p = {"rank one stage", 2, rankOneDerivs, rankOneJacobian, {1, 0}, 0.25, 1e-9, {}};
    std::vector<int> colStart = {0, 2, 4}, rowIndex = {0, 1, 0, 1};
    p.pattern = zSparseLUPatternMake(2, colStart.data(), rowIndex.data());
    ASSERT_NE(p.pattern, nullptr);
    Outcome both[3];
    for (int sparse : {kDense, kSparse, kSplit}) {
        SCOPED_TRACE(kFormNames[sparse]);
        ZIntegratorRosenbrockStifflyStable z(2, p.y0.data(), 0.0, p.x2, p.tol, p.tol, kH2, 0, p.f, p.jac, &p);
        z.firstCall = 0;
        chooseForm(z, p, sparse);
        // The first step: one derivative at its start, five per attempt, one at its end.
        rankOneCalls = 0;
        ASSERT_EQ(z.evolve(), ZINTEGRATOR_OK);
        int attempts = (rankOneCalls - 2) / 5;
        EXPECT_GE(attempts, 2);  // the singular attempt is rejected
        if (sparse) {
            // Every attempt but the singular one was factored sparsely.
            EXPECT_EQ(z.sparse->factorCount + z.sparse->refactorCount, attempts - 1);
        }
        Outcome& r = both[sparse];
        r.steps = 1;
        while ((r.status = z.evolve()) == ZINTEGRATOR_OK) r.steps++;
        r.y.assign(z.y, z.y + 2);
    }
    double a = exp(kD * p.x2), b = exp((kD - 2) * p.x2);
    for (Outcome& r : both) {
        EXPECT_EQ(r.status, ZINTEGRATOR_END);
        EXPECT_NEAR(r.y[0], (a + b) / 2, 1e-6 * (a + b) / 2);
        EXPECT_NEAR(r.y[1], (a - b) / 2, 1e-6 * (a - b) / 2);
    }
    for (int form : {kSparse, kSplit}) {
        EXPECT_EQ(both[form].steps, both[0].steps);
        EXPECT_NEAR(both[form].y[0], both[0].y[0], 1e-9 * both[0].y[0]);
    }
    zSparseLUPatternFree(p.pattern);
}

}  // namespace
