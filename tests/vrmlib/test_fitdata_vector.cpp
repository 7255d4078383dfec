// The fitter's view of a fit record: vector and bounds in both directions, ratio
// values, covariance and standard errors, the data to fit, and the pseudo-inverse.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "fitdata.h"
#include "kineticbase.h"
#include "zmat_nr3.h"

namespace {

// The vector of a record, freed by the caller's vector.
std::vector<double> vectorOf(FitData& fd, int useBestFit) {
    double* x = nullptr;
    int n = fd.createParamVectorFromParams(&x, useBestFit);
    std::vector<double> v(x, x + n);
    free(x);
    return v;
}

}  // namespace

TEST(FitVector, TransformsInBothDirections) {
    const double e = exp(1.0);
    struct Case {
        const char* what;
        constraintType ct;
        int type, logRates;
        double v, x;          // value and its variable
        double x2, v2;        // another variable and its value
    } cases[] = {
        {"free", CT_FREE, 0, 1, -3.0, -3.0, 1.5, 1.5},
        {"nonnegative", CT_NONNEGATIVE, 1, 0, 4.0, 2.0, 3.0, 9.0},
        {"nonpositive", CT_NONPOSITIVE, 2, 0, -4.0, 2.0, 3.0, -9.0},
        {"log rate", CT_BOUNDED, 1, 1, e * e, 2.0, 1.0, e},
        {"log rate at 0", CT_BOUNDED, 1, 1, 0.0, log(1e-15), log(1e-15), 1e-15},
        {"bounded rate, no logs", CT_BOUNDED, 1, 0, 5.0, 5.0, 6.0, 6.0},
        {"bounded constant", CT_BOUNDED, 2, 1, 5.0, 5.0, 6.0, 6.0},
    };
    for (auto& c : cases) {
        FitData fd;
        fd.logRates = c.logRates;
        ASSERT_EQ(fd.addParameter("p", c.v, c.type, c.ct), 1);
        std::vector<double> x = vectorOf(fd, 0);
        ASSERT_EQ(x.size(), 1u) << c.what;
        EXPECT_NEAR(x[0], c.x, 1e-12) << c.what;
        fd.updateParamsFromParamVector(x.data());
        EXPECT_NEAR(fd.paramByName("p")->bestFitVal, c.v == 0.0 ? 1e-15 : c.v, 1e-12 * fabs(c.v) + 1e-27)
            << c.what;
        fd.updateParamsFromParamVector(&c.x2);
        EXPECT_NEAR(fd.paramByName("p")->bestFitVal, c.v2, 1e-12 * fabs(c.v2)) << c.what;
    }
}

TEST(FitVector, FixedAndRatioParametersAreNotVaried) {
    FitData fd;
    ASSERT_EQ(fd.addParameter("k+1", 4.0, 1, CT_NONNEGATIVE), 1);
    ASSERT_EQ(fd.addParameter("fixed", 7.0, 0, CT_FIXED), 1);
    ASSERT_EQ(fd.addParameter("k+2", 2.0, 1, CT_FREE), 1);
    ASSERT_EQ(fd.addParameter("k-2", 1.0, 1, CT_FREE), 1);
    ASSERT_EQ(fd.paramByName("k-2")->setRatioMaster(fd.paramByName("k+2")), 1);
    fd.paramByName("fixed")->bestFitVal = 99.0;
    fd.paramByName("k+2")->bestFitVal = 3.0;

    std::vector<double> best = vectorOf(fd, 1);
    ASSERT_EQ(best, (std::vector<double>{2.0, 3.0}));
    std::vector<double> x = vectorOf(fd, 0);
    ASSERT_EQ(x, (std::vector<double>{2.0, 2.0}));
    EXPECT_EQ(fd.paramByName("k+1")->fitIndex, 0);
    EXPECT_EQ(fd.paramByName("fixed")->fitIndex, -1);
    EXPECT_EQ(fd.paramByName("k+2")->fitIndex, 1);
    EXPECT_EQ(fd.paramByName("k-2")->fitIndex, -1);
    EXPECT_EQ(fd.paramByFitIndex(1), fd.paramByName("k+2"));
    EXPECT_EQ(fd.fitIndexByParamName("fixed"), -1);
    EXPECT_EQ(fd.fitIndexByParamName("none"), -2);

    double next[] = {3.0, 10.0};
    fd.updateParamsFromParamVector(next);
    EXPECT_EQ(fd.paramByName("k+1")->bestFitVal, 9.0);
    EXPECT_EQ(fd.paramByName("k+1")->bestFitValLast, 4.0);
    EXPECT_EQ(fd.paramByName("fixed")->bestFitVal, 7.0);
    EXPECT_EQ(fd.paramByName("fixed")->bestFitValLast, 99.0);
    EXPECT_EQ(fd.paramByName("k+2")->bestFitVal, 10.0);
    EXPECT_EQ(fd.paramByName("k+2")->bestFitValLast, 3.0);
    EXPECT_EQ(fd.paramByName("k-2")->bestFitVal, 5.0);

    fd.paramByName("k+2")->covarStdError = 0.4;
    fd.computeRatioParamValues();
    EXPECT_EQ(fd.paramByName("k-2")->covarStdError, 0.2);
}

TEST(FitVector, NothingVariedAllocatesNothing) {
    FitData fd;
    ASSERT_EQ(fd.addParameter("a", 1.0, 0, CT_FIXED), 1);
    ASSERT_EQ(fd.addParameter("b", 1.0, 0, CT_FREE), 1);
    ASSERT_EQ(fd.paramByName("b")->setRatioMaster(fd.paramByName("a")), 1);
    fd.paramByName("a")->fitIndex = 7;
    double* x = (double*)&fd;  // must stay as it is
    double *lo = x, *hi = x;
    EXPECT_EQ(fd.createParamVectorFromParams(&x, 0), 0);
    EXPECT_EQ(fd.createParamBoundsVectors(&lo, &hi), 0);
    EXPECT_EQ(x, (double*)&fd);
    EXPECT_EQ(lo, (double*)&fd);
    EXPECT_EQ(hi, (double*)&fd);
    EXPECT_EQ(fd.paramByName("a")->fitIndex, 7);
}

TEST(FitVector, Bounds) {
    struct Case {
        const char* name;
        int type;
        constraintType ct;
        std::vector<std::pair<const char*, double>> props;
        double lo, hi;
    } cases[] = {
        {"scale_2a", 0, CT_BOUNDED, {}, 0.9, 1.1},
        {"scale_2a", 0, CT_BOUNDED, {{"scaleConstantL", 0.5}, {"scaleConstantU", 2.0}}, 0.5, 2.0},
        {"offset_1b", 0, CT_BOUNDED, {}, -0.1, 0.1},
        {"obs_offset_12c", 0, CT_BOUNDED, {{"offsetConstantU", 0.3}}, -0.1, 0.3},
        {"scale_a", 0, CT_BOUNDED, {}, 0.0, 1e15},
        {"Kd", 2, CT_BOUNDED, {}, 0.0, 1e15},
        {"Kd", 2, CT_BOUNDED, {{"KdL", 2.0}, {"KdU", 3.0}}, 2.0, 3.0},
        {"k+1", 1, CT_BOUNDED, {}, log(1e-15), log(1e15)},
        {"k+1", 1, CT_BOUNDED, {{"k+1L", 1e-3}, {"k+1U", 10.0}}, log(1e-3), log(10.0)},
        {"k+1", 1, CT_BOUNDED, {{"k+1L", -5.0}}, log(1e-15), log(1e15)},
        {"k+1", 1, CT_FREE, {{"k+1L", 1.0}}, -1e15, 1e15},
        {"k-1", 1, CT_NONNEGATIVE, {}, -1e15, 1e15},
    };
    for (auto& c : cases) {
        FitData fd;
        fd.logRates = 1;
        ASSERT_EQ(fd.addParameter("fixed", 1.0, 0, CT_FIXED), 1);
        ASSERT_EQ(fd.addParameter(c.name, 1.0, c.type, c.ct), 1);
        for (auto& p : c.props) fd.properties.putD(p.first, p.second);
        ParamInfo* p = fd.paramByName(c.name);
        p->lb = p->ub = 42.0;
        double *lo = nullptr, *hi = nullptr;
        testing::internal::CaptureStdout();
        ASSERT_EQ(fd.createParamBoundsVectors(&lo, &hi), 1);
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_NEAR(lo[0], c.lo, 1e-12 * fabs(c.lo)) << c.name;
        EXPECT_NEAR(hi[0], c.hi, 1e-12 * fabs(c.hi)) << c.name;
        if (c.ct == CT_BOUNDED) {
            EXPECT_EQ(p->lb, lo[0]);
            EXPECT_EQ(p->ub, hi[0]);
            char line[128];
            snprintf(line, sizeof line, "Bounds for parameter %s: %g, %g\n", c.name, lo[0], hi[0]);
            EXPECT_EQ(out, line);
        } else {
            EXPECT_EQ(p->lb, 42.0);
            EXPECT_EQ(out, "");
        }
        free(lo);
        free(hi);
    }
}

// A straight line y = a + b t through t = 0 .. 4: the covariance of (a, b) is
// (X^T X)^-1 = [[0.6, -0.2], [-0.2, 0.1]], and the errors are sigma times the
// square roots of its diagonal.
TEST(FitCovariance, StraightLineInBothJacobianOrders) {
    for (int transposed = 0; transposed < 2; transposed++) {
        FitData fd;
        ASSERT_EQ(fd.addParameter("a", 1.0, 0, CT_FREE), 1);
        ASSERT_EQ(fd.addParameter("b", 2.0, 0, CT_FREE), 1);
        std::vector<double> x = vectorOf(fd, 0);
        fd.nDataPointsToFit = 5;
        std::vector<double> jac(10);
        for (int i = 0; i < 5; i++) {
            double row[2] = {1.0, (double)i};
            for (int k = 0; k < 2; k++) jac[transposed ? (size_t)(i * 2 + k) : (size_t)(k * 5 + i)] = row[k];
        }
        fd.computeCovarFromJacobian(x.data(), jac.data(), transposed);
        ASSERT_EQ(fd.covariance.rows, 2);
        ASSERT_EQ(fd.covariance.type, zmatF32);
        EXPECT_NEAR(fd.covariance.fetchF(0, 0), 0.6, 1e-6);
        EXPECT_NEAR(fd.covariance.fetchF(0, 1), -0.2, 1e-6);
        EXPECT_NEAR(fd.covariance.fetchF(1, 0), -0.2, 1e-6);
        EXPECT_NEAR(fd.covariance.fetchF(1, 1), 0.1, 1e-6);
        fd.updateParamErrorsFromCovar(0.5);
        EXPECT_NEAR(fd.paramByName("a")->covarStdError, 0.5 * sqrt(0.6), 1e-6);
        EXPECT_NEAR(fd.paramByName("b")->covarStdError, 0.5 * sqrt(0.1), 1e-6);
    }
}

// The fitter's Jacobian is in its own variables; the covariance must be that of the
// values: compare with (Jv^T Jv)^-1 from derivatives taken in the values directly.
TEST(FitCovariance, ChainRuleMatchesDerivativesInTheValues) {
    FitData fd;
    fd.logRates = 1;
    ASSERT_EQ(fd.addParameter("k+1", 4.0, 1, CT_NONNEGATIVE), 1);
    ASSERT_EQ(fd.addParameter("c", -9.0, 2, CT_NONPOSITIVE), 1);
    ASSERT_EQ(fd.addParameter("k-1", exp(0.5), 1, CT_BOUNDED), 1);
    ASSERT_EQ(fd.addParameter("d", 0.3, 0, CT_FREE), 1);
    std::vector<double> x = vectorOf(fd, 0);
    const int m = 12, n = 4;
    fd.nDataPointsToFit = m;
    auto model = [](const double* v, int i) {
        double t = 0.25 * i;
        return v[0] * t + v[1] * t * t + exp(-v[2] * t) + v[3] * sin(t);
    };
    auto values = [&](const std::vector<double>& xs) {
        return std::vector<double>{xs[0] * xs[0], -xs[1] * xs[1], exp(xs[2]), xs[3]};
    };
    std::vector<double> v0 = values(x);
    std::vector<double> jacX((size_t)m * n), jacV((size_t)m * n);
    const double h = 1e-6;
    for (int k = 0; k < n; k++) {
        std::vector<double> xp = x, xm = x, vp = v0, vm = v0;
        xp[(size_t)k] += h;
        xm[(size_t)k] -= h;
        vp[(size_t)k] += h;
        vm[(size_t)k] -= h;
        std::vector<double> a = values(xp), b = values(xm);
        for (int i = 0; i < m; i++) {
            jacX[(size_t)(i * n + k)] = (model(a.data(), i) - model(b.data(), i)) / (2 * h);
            jacV[(size_t)(i * n + k)] = (model(vp.data(), i) - model(vm.data(), i)) / (2 * h);
        }
    }
    fd.computeCovarFromJacobian(x.data(), jacX.data(), 1);
    ZMat J(m, n, zmatF64), Jt, A, C;
    for (int i = 0; i < m; i++)
        for (int k = 0; k < n; k++) J.putD(i, k, jacV[(size_t)(i * n + k)]);
    zmatTranspose(J, Jt);
    zmatMul(Jt, J, A);
    zmatPseudoInverseViaSVD(A, C);
    int negatives = 0;
    for (int r = 0; r < n; r++) {
        for (int c = 0; c < n; c++) {
            double want = C.getD(r, c);
            negatives += want < 0;
            EXPECT_NEAR(fd.covariance.fetchF(r, c), want, 1e-4 * fabs(want) + 1e-6) << r << "," << c;
        }
    }
    EXPECT_GT(negatives, 0);
}

// A variance single precision cannot hold is no number to show, neither capped nor 0: the
// error is undetermined and says why; one it holds is kept as it is.
TEST(FitCovariance, VariancesNoFloatHoldsAreUndeterminedWithTheirReason) {
    struct Case { double jac; float want; const char* why; } cases[] = {
        {1e-160, NAN, "a's error is too large to be held as a number: the data hardly fix it"},  // 1 / (4e-320)
        {1e-30, NAN, "a's error is too large to be held as a number: the data hardly fix it"},   // 2.5e59
        {1e30, NAN, "a's error is too small to be held as a number"},                            // 2.5e-61
        {1e-19, 2.5e37f, ""},  // near the largest single-precision number, still held
        {0.5, 1.0f, ""},       // 1 / (4 x 0.25)
    };
    for (auto& c : cases) {
        FitData fd;
        ASSERT_EQ(fd.addParameter("a", 1.0, 0, CT_FREE), 1);
        std::vector<double> x = vectorOf(fd, 0);
        fd.nDataPointsToFit = 4;
        std::vector<double> jac(4, c.jac);
        fd.computeCovarFromJacobian(x.data(), jac.data(), 1);
        fd.updateParamErrorsFromCovar(1.0);
        char why[512];
        int len = sizeof why;
        EXPECT_STREQ(fd.properties.getS("undeterminedWhy", "", why, &len), c.why) << c.jac;
        if (std::isnan(c.want)) {
            EXPECT_TRUE(std::isnan(fd.covariance.fetchF(0, 0))) << c.jac;
            EXPECT_TRUE(std::isnan(fd.paramByName("a")->covarStdError)) << c.jac;
        } else {
            EXPECT_FLOAT_EQ(fd.covariance.fetchF(0, 0), c.want) << c.jac;
        }
    }
}

TEST(FitErrors, FixedAndRatioParametersGetNoErrorOfTheirOwn) {
    FitData fd;
    ASSERT_EQ(fd.addParameter("a", 1.0, 0, CT_FREE), 1);
    ASSERT_EQ(fd.addParameter("f", 1.0, 0, CT_FIXED), 1);
    ASSERT_EQ(fd.addParameter("r", 3.0, 0, CT_FREE), 1);
    ASSERT_EQ(fd.paramByName("r")->setRatioMaster(fd.paramByName("a")), 1);
    vectorOf(fd, 0);
    fd.paramByName("f")->covarStdError = 5.0;
    fd.covariance.alloc(1, 1, zmatF32);
    fd.covariance.putF(0, 0, 0.16f);
    fd.updateParamErrorsFromCovar(2.0);
    EXPECT_NEAR(fd.paramByName("a")->covarStdError, 0.8, 1e-6);
    EXPECT_EQ(fd.paramByName("f")->covarStdError, 0.0);
    fd.computeRatioParamValues();
    EXPECT_NEAR(fd.paramByName("r")->covarStdError, 2.4, 1e-6);
}

TEST(FitData, DataToFitFollowsExperimentsSlotsAndWindows) {
    KineticSystem s;
    KineticExperiment* e1 = s.newExperiment();
    KineticExperiment* e2 = s.newExperiment();
    // Two rows, five points: row r of point k holds 10 k + r.
    KineticTrace t(2, 5);
    for (int k = 0; k < 5; k++) {
        double v[2] = {10.0 * k, 10.0 * k + 1};
        t.add(k, v, nullptr, nullptr);
    }
    e1->fitContext.nObservables = 2;
    e1->fitContext.observableFitEnabled[1] = 1;
    e1->fitContext.dataTrace[1] = &t;
    e1->fitContext.dataRow[1] = 1;
    e1->fitContext.firstPoint[1] = 2;
    e1->fitContext.nPointsToFit[1] = 3;
    // Enabled but empty, and a slot past the slots in use: both skipped.
    e1->fitContext.observableFitEnabled[0] = 1;
    e1->fitContext.observableFitEnabled[2] = 1;
    e1->fitContext.nPointsToFit[2] = 4;
    e2->fitContext.nObservables = 1;
    e2->fitContext.observableFitEnabled[0] = 1;
    e2->fitContext.dataTrace[0] = &t;
    e2->fitContext.nPointsToFit[0] = 2;

    FitData fd;
    fd.fitSystem = &s;
    fd.nDataPointsToFit = 5;
    double* got = fd.getDataToFit(nullptr);
    EXPECT_EQ(std::vector<double>(got, got + 5), (std::vector<double>{21, 31, 41, 0, 10}));
    double mine[5] = {0};
    EXPECT_EQ(fd.getDataToFit(mine), mine);
    EXPECT_EQ(mine[2], 41.0);
    free(got);
}

TEST(PseudoInverse, SingularRectangularAndEmpty) {
    ZMat d(2, 2, zmatF64), out;
    d.putD(0, 0, 2.0);
    EXPECT_TRUE(std::isinf(zmatPseudoInverseViaSVD(d, out)));
    ASSERT_EQ(out.rows, 2);
    EXPECT_DOUBLE_EQ(out.getD(0, 0), 0.5);
    EXPECT_EQ(out.getD(1, 1), 0.0);
    EXPECT_EQ(out.getD(0, 1), 0.0);

    // A 3 x 2 matrix of full rank: A+ A = I, and A+ is 2 x 3.
    ZMat a(3, 2, zmatF64), ai, prod;
    double cells[3][2] = {{1, 2}, {3, 4}, {5, 7}};
    for (int r = 0; r < 3; r++)
        for (int c = 0; c < 2; c++) a.putD(r, c, cells[r][c]);
    double cond = zmatPseudoInverseViaSVD(a, ai);
    EXPECT_GT(cond, 1.0);
    ASSERT_EQ(ai.rows, 2);
    ASSERT_EQ(ai.cols, 3);
    zmatMul(ai, a, prod);
    for (int r = 0; r < 2; r++)
        for (int c = 0; c < 2; c++) EXPECT_NEAR(prod.getD(r, c), r == c ? 1.0 : 0.0, 1e-12);

    ZMat diag(2, 2, zmatF64), di;
    diag.putD(0, 0, 4.0);
    diag.putD(1, 1, 2.0);
    EXPECT_DOUBLE_EQ(zmatPseudoInverseViaSVD(diag, di), 2.0);

    ZMat empty, eo;
    EXPECT_EQ(zmatPseudoInverseViaSVD(empty, eo), 0.0);
}

// Two parameters a and b whose columns differ by delta (b = a + delta d, d orthogonal to a)
// and a third, c, orthogonal to both. Where the Jacobian cannot tell b - a from no change
// (its tolerance) a and b are undetermined, NaN in the covariance, and c keeps its closed-form
// variance 1 / |c|^2; elsewhere the covariance is the closed-form inverse of J^T J:
// [[4, 4], [4, 4 + 2 delta^2]]^-1 for (a, b).
TEST(FitCovariance, NearlyTiedParametersAreUndeterminedBelowTheJacobiansTolerance) {
    struct Case {
        double delta, tolerance;
        bool undetermined;
    } cases[] = {
        {0.0, kJacobianRoundingTolerance, true},    // exactly tied
        {1e-8, kJacobianRoundingTolerance, true},   // tied to rounding
        {1e-4, kJacobianRoundingTolerance, false},  // an analytic Jacobian tells them apart
        {1e-4, 1e-3, true},                         // one from central differences does not
        {1.0, 1e-3, false},                         // well determined
    };
    for (const Case& c : cases) {
        FitData fd;
        ASSERT_EQ(fd.addParameter("a", 1.0, 0, CT_FREE), 1);
        ASSERT_EQ(fd.addParameter("b", 1.0, 0, CT_FREE), 1);
        ASSERT_EQ(fd.addParameter("c", 1.0, 0, CT_FREE), 1);
        std::vector<double> x = vectorOf(fd, 0);
        fd.nDataPointsToFit = 4;
        fd.jacobianTolerance = c.tolerance;
        const double d[4] = {0, 1, 0, -1}, cc[4] = {1, -1, 1, -1};
        std::vector<double> jac;
        for (int i = 0; i < 4; i++) jac.insert(jac.end(), {1.0, 1.0 + c.delta * d[i], cc[i]});
        fd.computeCovarFromJacobian(x.data(), jac.data(), 1);
        fd.updateParamErrorsFromCovar(1.0);
        char why[512];
        int len = sizeof why;
        std::string text = fd.properties.getS("undeterminedWhy", "", why, &len);
        ParamInfo *a = fd.paramByName("a"), *b = fd.paramByName("b");
        EXPECT_NEAR(fd.paramByName("c")->covarStdError, 0.5, 1e-6) << c.delta;
        EXPECT_NEAR(fd.covariance.fetchF(2, 2), 0.25, 1e-6) << c.delta;
        if (c.undetermined) {
            for (ParamInfo* p : {a, b}) {
                EXPECT_TRUE(std::isnan(p->covarStdError)) << c.delta << " " << p->name;
                EXPECT_FALSE(std::signbit(p->covarStdError));
            }
            for (int k = 0; k < 3; k++) EXPECT_TRUE(std::isnan(fd.covariance.fetchF(0, k))) << c.delta << " " << k;
            EXPECT_TRUE(std::isnan(fd.covariance.fetchF(2, 1)));
            EXPECT_EQ(text, "a and b are tied: they change the fit alike, so only their combination is fitted");
        } else {
            double det = 8 * c.delta * c.delta;
            EXPECT_NEAR(a->covarStdError, sqrt((4 + 2 * c.delta * c.delta) / det), 1e-5 * a->covarStdError);
            EXPECT_NEAR(b->covarStdError, sqrt(4 / det), 1e-5 * b->covarStdError);
            EXPECT_NEAR(fd.covariance.fetchF(0, 1), -4 / det, 1e-5 * 4 / det);
            EXPECT_EQ(text, "") << c.delta;
        }
    }
}

// A Jacobian whose measured error is larger than itself (a tolerance above 1, as a fit
// stopped where nothing happens measures) tells no direction: every error is undetermined,
// none the 0 that reads as "ND".
TEST(FitCovariance, JacobianNoBetterThanItsErrorLeavesEveryErrorUndetermined) {
    for (double tolerance : {1.5, 9.9}) {
        FitData fd;
        for (const char* name : {"a", "b"}) ASSERT_EQ(fd.addParameter(name, 1.0, 0, CT_FREE), 1);
        std::vector<double> x = vectorOf(fd, 0);
        fd.nDataPointsToFit = 4;
        fd.jacobianTolerance = tolerance;
        const double a[4] = {1, 1, 1, 1}, b[4] = {1, -1, 1, -1};
        std::vector<double> jac;
        for (int i = 0; i < 4; i++) jac.insert(jac.end(), {a[i], 2 * b[i]});
        fd.computeCovarFromJacobian(x.data(), jac.data(), 1);
        fd.updateParamErrorsFromCovar(1.0);
        for (const char* name : {"a", "b"}) {
            EXPECT_TRUE(std::isnan(fd.paramByName(name)->covarStdError)) << tolerance << " " << name;
            EXPECT_FALSE(std::signbit(fd.paramByName(name)->covarStdError));
        }
        char why[512];
        int len = sizeof why;
        EXPECT_STRNE(fd.properties.getS("undeterminedWhy", "", why, &len), "") << tolerance;
    }
}

// A column that is not finite (the derivative could not be evaluated) leaves its parameter
// undetermined and says so; the others keep the covariance of their own columns: a and c are
// orthogonal, so their variances are 1 / |column|^2.
TEST(FitCovariance, ParameterWithoutAFiniteColumnIsUndetermined) {
    FitData fd;
    for (const char* name : {"a", "b", "c"}) ASSERT_EQ(fd.addParameter(name, 1.0, 0, CT_FREE), 1);
    std::vector<double> x = vectorOf(fd, 0);
    fd.nDataPointsToFit = 4;
    const double a[4] = {1, 1, 1, 1}, c[4] = {1, -1, 1, -1};
    std::vector<double> jac;
    for (int i = 0; i < 4; i++) jac.insert(jac.end(), {a[i], i == 2 ? NAN : 0.5, 2 * c[i]});
    fd.computeCovarFromJacobian(x.data(), jac.data(), 1);
    fd.updateParamErrorsFromCovar(1.0);
    EXPECT_NEAR(fd.paramByName("a")->covarStdError, 0.5, 1e-6);
    EXPECT_NEAR(fd.paramByName("c")->covarStdError, 0.25, 1e-6);
    EXPECT_TRUE(std::isnan(fd.paramByName("b")->covarStdError));
    EXPECT_FALSE(std::signbit(fd.paramByName("b")->covarStdError));
    EXPECT_EQ(fd.covariance.fetchF(0, 2), 0.0f);
    char why[512];
    int len = sizeof why;
    EXPECT_STREQ(fd.properties.getS("undeterminedWhy", "", why, &len),
                 "b has no derivative: the fit could not be evaluated beside its value");
}

// Columns of very different lengths are no reason for an undetermined error: only their
// directions count (an error too large for the stored covariance is one, and says so). Each row is J (4 or 16 rows) with the errors of its free parameters in
// closed form or from NIST's certified values, for the residual scale given.
TEST(FitCovariance, ColumnsOfAnyLengthKeepTheirErrors) {
    struct Case {
        const char* what;
        std::vector<std::vector<double>> columns;
        double scale;
        std::vector<double> errors;
    };
    // Two columns (1, 1, 1, 1) and 1e-20 (1, 2, 3, 5): J^T J of the second without its factor is
    // [[4, 11], [11, 39]], so se(a) = sqrt(39 / 35) whatever the factor.
    Case small = {"tiny second column", {{1, 1, 1, 1}, {1e-20, 2e-20, 3e-20, 5e-20}}, 1.0, {sqrt(39.0 / 35.0)}};
    // NIST StRD MGH10, y = b1 exp(b2 / (x + b3)), at its certified minimum (residual sum of
    // squares 87.945855171 over 13 degrees of freedom), with b2 counted in units of 1e18: the
    // columns lie 13 decades apart; the certified errors are 1.5687892471e-4, 2.3309021107e1
    // (2.33e-17 in those units) and 7.8486103508e-1.
    Case mgh10 = {"MGH10", {{}, {}, {}}, sqrt(87.945855171 / 13), {1.5687892471e-4, 2.3309021107e1 * 1e-18, 7.8486103508e-1}};
    const double b1 = 5.6096364710e-3, b2 = 6.1813463463e3, b3 = 3.4522363462e2;
    for (int i = 0; i < 16; i++) {
        double x = 50 + 5 * i, e = exp(b2 / (x + b3));
        mgh10.columns[0].push_back(e);
        mgh10.columns[1].push_back(b1 * e / (x + b3) * 1e18);
        mgh10.columns[2].push_back(-b1 * b2 * e / ((x + b3) * (x + b3)));
    }
    for (const Case& c : {small, mgh10}) {
        FitData fd;
        int m = (int)c.columns.size(), n = (int)c.columns[0].size();
        for (int k = 0; k < m; k++) ASSERT_EQ(fd.addParameter(std::string(1, (char)('a' + k)).c_str(), 1.0, 0, CT_FREE), 1);
        std::vector<double> x = vectorOf(fd, 0), jac;
        fd.nDataPointsToFit = n;
        for (int r = 0; r < n; r++)
            for (int k = 0; k < m; k++) jac.push_back(c.columns[(size_t)k][(size_t)r]);
        fd.computeCovarFromJacobian(x.data(), jac.data(), 1);
        fd.updateParamErrorsFromCovar(c.scale);
        char why[512];
        int len = sizeof why;
        for (size_t k = 0; k < c.errors.size(); k++) {
            ParamInfo* p = fd.paramByOrder((int)k);
            EXPECT_NEAR(p->covarStdError, c.errors[k], 1e-4 * c.errors[k]) << c.what << " " << p->name;
        }
        // The tiny column's own variance, 4 / 35 * 1e40, is beyond what the single-precision
        // covariance holds: that error is undetermined and says why, and a keeps its own.
        if (m == 2) {
            EXPECT_TRUE(std::isnan(fd.paramByName("b")->covarStdError));
            EXPECT_STREQ(fd.properties.getS("undeterminedWhy", "", why, &len),
                         "b's error is too large to be held as a number: the data hardly fix it");
            continue;
        }
        EXPECT_STREQ(fd.properties.getS("undeterminedWhy", "", why, &len), "") << c.what;
    }
}

// A column of exact zeros (the model fit holds a parameter whose column is within the
// simulation's noise) is undetermined, says so, and leaves the others the covariance of their
// own columns, as if it were not fitted: (1, 1, 1, 1) and (1, 2, 3, 5) give se(a) = sqrt(39 / 35).
TEST(FitCovariance, ZeroColumnIsUndeterminedAndLeavesTheOthersTheirErrors) {
    FitData fd;
    for (const char* name : {"a", "held", "b"}) ASSERT_EQ(fd.addParameter(name, 1.0, 0, CT_FREE), 1);
    std::vector<double> x = vectorOf(fd, 0);
    fd.nDataPointsToFit = 4;
    const double b[4] = {1, 2, 3, 5};
    std::vector<double> jac;
    for (int i = 0; i < 4; i++) jac.insert(jac.end(), {1.0, 0.0, b[i]});
    fd.computeCovarFromJacobian(x.data(), jac.data(), 1);
    fd.updateParamErrorsFromCovar(1.0);
    EXPECT_NEAR(fd.paramByName("a")->covarStdError, sqrt(39.0 / 35.0), 1e-6);
    EXPECT_NEAR(fd.paramByName("b")->covarStdError, sqrt(4.0 / 35.0), 1e-6);
    EXPECT_TRUE(std::isnan(fd.paramByName("held")->covarStdError));
    EXPECT_FALSE(std::signbit(fd.paramByName("held")->covarStdError));
    char why[512];
    int len = sizeof why;
    EXPECT_STREQ(fd.properties.getS("undeterminedWhy", "", why, &len), "held does not change the fit");
}

// A Jacobian the fit could not compute (every cell NaN, the reason in jacobianFailure) leaves
// every error undetermined, with that reason said once.
TEST(FitCovariance, FailedJacobianSaysWhyEveryErrorIsUndetermined) {
    FitData fd;
    for (const char* name : {"a", "b"}) ASSERT_EQ(fd.addParameter(name, 1.0, 0, CT_FREE), 1);
    std::vector<double> x = vectorOf(fd, 0), jac(8, NAN);
    fd.nDataPointsToFit = 4;
    fd.jacobianFailure = "the simulations for the error estimate failed";
    fd.computeCovarFromJacobian(x.data(), jac.data(), 1);
    fd.updateParamErrorsFromCovar(1.0);
    for (const char* name : {"a", "b"}) EXPECT_TRUE(std::isnan(fd.paramByName(name)->covarStdError)) << name;
    char why[512];
    int len = sizeof why;
    EXPECT_STREQ(fd.properties.getS("undeterminedWhy", "", why, &len),
                 "No error could be computed: the simulations for the error estimate failed");
}
