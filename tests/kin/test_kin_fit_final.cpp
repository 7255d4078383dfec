// The end of a model fit on "A = B" against its closed form: from a start far off, at rates
// from 0.001 to 1000, the fit ends on the least-squares minimum that a Gauss-Newton iteration
// with the analytic Jacobian finds, with that minimum's chi2 and standard errors; and a
// DuvAvovi refit, which reports no standard errors, spends no evaluation on the end.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <ostream>
#include <random>
#include <vector>

#include "model_fit_fixture.h"

using namespace modelfit;

namespace {

const double kSigma = 0.02;
const double kA0[2] = {1.0, 2.0};

// Noisy data of A from A0 = 1 and 2 at rates (k1, k2), times scaled to match.
struct NoisyAB {
    std::vector<double> t;
    std::vector<double> y[2];
    NoisyAB(double k1, double k2, double scale, unsigned seed) : t(grid(0.25 / scale, 5.0 / scale)) {
        std::mt19937 rng(seed);
        std::normal_distribution<double> noise(0.0, kSigma);
        for (int e = 0; e < 2; e++)
            for (double x : t) y[e].push_back(exactA(kA0[e], k1, k2, x) + noise(rng));
    }
    // chi2 at (k1, k2) and, when asked, the Gauss-Newton normal matrix and gradient.
    double chi2(double k1, double k2, double* A = nullptr, double* g = nullptr) const {
        double sum = 0;
        if (A) A[0] = A[1] = A[2] = g[0] = g[1] = 0;
        for (int e = 0; e < 2; e++)
            for (size_t i = 0; i < t.size(); i++) {
                double r = (exactA(kA0[e], k1, k2, t[i]) - y[e][i]) / kSigma;
                sum += r * r;
                if (!A) continue;
                double j1 = dAdk1(kA0[e], k1, k2, t[i]) / kSigma, j2 = dAdk2(kA0[e], k1, k2, t[i]) / kSigma;
                A[0] += j1 * j1, A[1] += j1 * j2, A[2] += j2 * j2;
                g[0] += j1 * r, g[1] += j2 * r;
            }
        return sum;
    }
    // The least-squares minimum by Gauss-Newton from (k1, k2), with its standard errors.
    void minimum(double& k1, double& k2, double& se1, double& se2) const {
        double A[3], g[2];
        for (int it = 0; it < 50; it++) {
            chi2(k1, k2, A, g);
            double det = A[0] * A[2] - A[1] * A[1];
            double d1 = (A[2] * g[0] - A[1] * g[1]) / det, d2 = (A[0] * g[1] - A[1] * g[0]) / det;
            k1 -= d1, k2 -= d2;
        }
        chi2(k1, k2, A, g);
        double det = A[0] * A[2] - A[1] * A[1];
        se1 = sqrt(A[2] / det);
        se2 = sqrt(A[0] / det);
    }
};

// The model fit of the data from (k1, k2), weighted by the data's sigma.
struct ABRecord {
    KineticSystem fit, jac;
    FitData fd;
    ABRecord(const NoisyAB& d, double k1, double k2) {
        buildAB(fit, {kA0[0], kA0[1]}, k1, k2, d.t.back(), {"A", "A"});
        buildAB(jac, {kA0[0], kA0[1]}, k1, k2, d.t.back(), {"A", "A"});
        for (int e = 0; e < 2; e++) {
            std::vector<double> s(d.t.size(), kSigma);
            setMeasured(fit.experiments.vec[e], 0, makeTrace(d.t, d.y[e], &s));
            fit.experiments.vec[e]->fitContext.observableFitEnabled[0] = 1;
        }
        modelFitRecord(fd, fit, jac);
        EXPECT_GT(setupExpFitDataContexts(fd, 9999), 0);
        for (int i = 0; i < fd.paramTotal(); i++)
            if (fd.paramByOrder(i)->paramType == 7) fd.paramByOrder(i)->constraint = CT_FIXED;
    }
    double k(const char* name) { return fd.paramByName(name)->bestFitVal; }
    double se(const char* name) { return fd.paramByName(name)->covarStdError; }
    // levmar's own function evaluations, from "fitStopStatus".
    int levmarEvaluations() {
        double iter = -1, fn = -1, jacs = -1;
        EXPECT_EQ(sscanf(fd.properties.getS("fitStopStatus", ""), "iter:%lf fn:%lf jac:%lf", &iter, &fn, &jacs), 3);
        return (int)fn;
    }
};

struct DuvAvoviFlagGuard {
    ~DuvAvoviFlagGuard() { gComputingDuvAvovi = false; }
};

struct FarStart {
    double scale;
    double k1Factor, k2Factor;  // start = truth times these
};

void PrintTo(const FarStart& c, std::ostream* os) {
    *os << "rates" << c.scale << "_start" << c.k1Factor << "x" << c.k2Factor;
}

class FitEnd : public ::testing::TestWithParam<FarStart> {};

// The rates 1 and 0.5 times the scale, from a start off by the factors. (At rates of 0.001 a
// start three times off is out of reach: the iteration's Jacobian steps such a rate by an
// absolute 0.1, which sends the fit to rates at which everything has decayed before the
// first point, a plateau of chi2 the end cannot leave.)
TEST_P(FitEnd, EndsOnTheLeastSquaresMinimum) {
    const FarStart c = GetParam();
    const double k1 = 1.0 * c.scale, k2 = 0.5 * c.scale;
    for (unsigned seed : {11u, 12u, 13u}) {
        NoisyAB d(k1, k2, c.scale, seed);
        double m1 = k1, m2 = k2, se1, se2;
        d.minimum(m1, m2, se1, se2);
        ABRecord f(d, k1 * c.k1Factor, k2 * c.k2Factor);
        fit(f.fd, 0, nullptr);
        ASSERT_EQ(f.fd.properties.getI("aborted", -1), 0);
        SCOPED_TRACE(testing::Message() << "scale " << c.scale << " seed " << seed << " stop "
                                        << f.fd.properties.getS("fitStopReason", ""));
        // On the minimum to a tenth of a standard error (the end stops once a Gauss-Newton
        // step would gain less than 1 % of chi2 / dof, a move of less than that)...
        EXPECT_NEAR(f.k("k+1"), m1, 0.1 * se1);
        EXPECT_NEAR(f.k("k-1"), m2, 0.1 * se2);
        // ...with its chi2 (the simulation's error is far below the data's) and errors.
        double chi2 = d.chi2(m1, m2), dof = 2.0 * d.t.size() - 2;
        EXPECT_NEAR(f.fd.chi2, chi2, 0.02 * chi2 / dof);
        EXPECT_NEAR(f.se("k+1"), se1, 0.02 * se1);
        EXPECT_NEAR(f.se("k-1"), se2, 0.02 * se2);
    }
}

INSTANTIATE_TEST_SUITE_P(Rates, FitEnd,
                         ::testing::Values(FarStart{1e-3, 0.8, 1.4}, FarStart{1.0, 0.3, 3.0}, FarStart{1e3, 3.0, 0.3},
                                           FarStart{1.0, 1.0, 1.0}));

// A refit inside a DuvAvovi search evaluates only what levmar asks for; the same fit outside
// one also pays for its end, and only that one reports the minimum's standard errors.
TEST(FitEndCost, DuvAvoviRefitsTakeNoEnd) {
    DuvAvoviFlagGuard g;
    NoisyAB d(1.0, 0.5, 1.0, 21);
    double m1 = 1.0, m2 = 0.5, se1, se2;
    d.minimum(m1, m2, se1, se2);

    ABRecord inSearch(d, 0.8, 0.7);
    gComputingDuvAvovi = true;
    fit(inSearch.fd, 0, nullptr);
    gComputingDuvAvovi = false;
    EXPECT_EQ(inSearch.fd.fnCount, inSearch.levmarEvaluations());

    ABRecord alone(d, 0.8, 0.7);
    fit(alone.fd, 0, nullptr);
    EXPECT_GT(alone.fd.fnCount, alone.levmarEvaluations());
    EXPECT_NEAR(alone.se("k+1"), se1, 0.02 * se1);
    EXPECT_NEAR(alone.se("k-1"), se2, 0.02 * se2);
    // Both reach the minimum's chi2 here; the search's refit just does not pay for the errors.
    EXPECT_NEAR(inSearch.fd.chi2, alone.fd.chi2, 1e-3 * alone.fd.chi2);
}

}  // namespace
