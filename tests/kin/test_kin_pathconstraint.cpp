// Path constraints: reading paths, their rate-matrix rows, texts and products, the
// fit's linear equality constraints, and those rows honoured by the constrained
// Levenberg-Marquardt solver.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "fitdata.h"
#include "kin_pathconstraint.h"
#include "kin_thermocycle.h"
#include "levmar.h"
#include "mechanism_fixture.h"

namespace {

using mechtest::load;

std::vector<double> row(ZMat& m, int r) {
    std::vector<double> out;
    for (int c = 0; c < m.cols; c++) out.push_back(m.getD(r, c));
    return out;
}

// Reads the paths with standard output captured; returns init's result.
int initPaths(PathConstraints& p, KineticSystem& s, const char* text, std::string* out = nullptr) {
    s.viewInfo.putS("pathConstraintsReactionText", text);
    testing::internal::CaptureStdout();
    int ok = p.init(s, 1);
    fflush(stdout);
    std::string printed = testing::internal::GetCapturedStdout();
    if (out) *out = printed;
    return ok;
}

// The model's rates, its paths read from text and their products computed.
void setUpPaths(KineticSystem& s, PathConstraints& p, const char* mechanism, const std::vector<double>& rates,
                const char* text, int reloadTargets) {
    load(s, mechanism, rates);
    ASSERT_EQ(initPaths(p, s, text), 1);
    p.computePathsEqProduct(nullptr, reloadTargets);
}

// A fit record holding the model's rate constants, every one varied unless named in
// fixed; fit indices assigned as the fit's parameter vector assigns them.
struct RateFit {
    FitData fit;
    RateFit(KineticSystem& s, const std::vector<std::string>& fixed = {}) {
        for (int r = 0; r < s.reactionCount(); r++) {
            std::string name = KineticSystem::reactionGetRateName(r);
            bool isFixed = std::find(fixed.begin(), fixed.end(), name) != fixed.end();
            fit.addParameter(name.c_str(), s.paramGetReactionRate(r), 1, isFixed ? CT_FIXED : CT_FREE);
            fit.paramByName(name.c_str())->bestFitVal = s.paramGetReactionRate(r);
        }
        index();
    }
    void index() {
        double* v = nullptr;
        if (fit.createParamVectorFromParams(&v, 0)) free(v);
    }
};

struct PathCase {
    const char* text;
    std::vector<double> row;
    const char* pathText;
    double product;  // for k = (2, 1, 3, 1)
};

TEST(KinPathConstraints, RowsTextsAndProducts) {
    const PathCase cases[] = {
        {"A=B=C", {1, -1, 1, -1}, "A=B=C", 6.0},
        {"C=B=A", {-1, 1, -1, 1}, "C=B=A", 1.0 / 6.0},
        {"B=C", {0, 0, 1, -1}, "B=C", 3.0},
        {"A=B\nC=B", {1, -1, -1, 1}, "A=B;C=B", 2.0 / 3.0},
    };
    for (const PathCase& c : cases) {
        KineticSystem s;
        load(s, "A=B\nB=C", {2, 1, 3, 1});
        PathConstraints p;
        ASSERT_EQ(initPaths(p, s, c.text), 1) << c.text;
        ASSERT_EQ(p.paths.count, 1) << c.text;
        EXPECT_EQ(row(p.rateMatrix, 0), c.row) << c.text;
        EXPECT_STREQ(p.pathsText.vec[0], c.pathText);
        EXPECT_EQ(p.eqProductTargets.vec[0], 1.0);
        p.computePathsEqProduct(nullptr, 0);
        EXPECT_NEAR(p.eqProducts.vec[0], c.product, 1e-14) << c.text;
    }
}

TEST(KinPathConstraints, BalancedRatesGiveProductOneAndFitValuesAreUsed) {
    KineticSystem s;
    PathConstraints p;
    ASSERT_NO_FATAL_FAILURE(setUpPaths(s, p, "A=B\nB=C", {2, 1, 3, 6}, "A=B=C", 0));
    EXPECT_DOUBLE_EQ(p.eqProducts.vec[0], 1.0);
    RateFit f(s);
    f.fit.paramByName("k+1")->bestFitVal = 10;
    p.computePathsEqProduct(&f.fit, 0);
    EXPECT_DOUBLE_EQ(p.eqProducts.vec[0], 5.0);
}

TEST(KinPathConstraints, DuplicateAndDependentPathsAreDropped) {
    KineticSystem s;
    load(s, "A=B\nB=C");
    PathConstraints p;
    ASSERT_EQ(initPaths(p, s, "A=B=C PATH: A=B=C PATH: C=B=A PATH: A=B"), 1);
    EXPECT_EQ(p.paths.count, 2);
    EXPECT_EQ(p.rateMatrix.rows, 2);
    EXPECT_STREQ(p.pathsText.vec[1], "A=B");
}

TEST(KinPathConstraints, MissingReactionLeavesNoPaths) {
    KineticSystem s;
    load(s, "A=B\nB=C");
    PathConstraints p;
    EXPECT_EQ(initPaths(p, s, "A=B PATH: A=D"), 0);
    EXPECT_EQ(p.paths.count, 0);
    EXPECT_EQ(p.rateMatrix.rows, 0);
    EXPECT_EQ(p.eqProductTargets.count, 0);
    // No text, or an unparsable one, is no path and no failure.
    EXPECT_EQ(initPaths(p, s, ""), 1);
    EXPECT_EQ(initPaths(p, s, "A=+"), 1);
    EXPECT_EQ(p.paths.count, 0);
}

// A=B and A+C=B share the pair A-B, whose one edge carries the later line: a path
// over the first line cannot be expressed and is refused with a line, not a crash.
TEST(KinPathConstraints, PathTheGraphCannotExpressIsRefused) {
    KineticSystem s;
    load(s, "A=B\nA+C=B\nB=D");
    PathConstraints p;
    std::string out;
    EXPECT_EQ(initPaths(p, s, "A=B=D PATH: B=D", &out), 1);
    EXPECT_NE(out.find("cannot be expressed"), std::string::npos) << out;
    ASSERT_EQ(p.paths.count, 1);
    EXPECT_STREQ(p.pathsText.vec[0], "B=D");
}

TEST(KinPathConstraints, ZeroRateCountsAsTinyAndIsReported) {
    KineticSystem s;
    PathConstraints p;
    ASSERT_NO_FATAL_FAILURE(setUpPaths(s, p, "A=B\nB=C", {2, 1, 0, 1}, "A=B=C", 0));
    EXPECT_NEAR(p.eqProducts.vec[0], 2e-15, 1e-29);
    EXPECT_EQ(p.pathsContainsZeroRate(0), 1);

    // A zero against the walked direction counts only when both directions are asked for.
    KineticSystem t;
    load(t, "A=B\nB=C", {2, 1, 3, 0});
    ASSERT_EQ(initPaths(p, t, "A=B=C"), 1);
    EXPECT_EQ(p.pathsContainsZeroRate(0), 0);
    EXPECT_EQ(p.pathsContainsZeroRate(1), 1);
    ASSERT_EQ(initPaths(p, t, "C=B=A"), 1);
    EXPECT_EQ(p.pathsContainsZeroRate(0), 1);
    ASSERT_EQ(initPaths(p, t, "A=B"), 1);
    EXPECT_EQ(p.pathsContainsZeroRate(1), 0);
}

TEST(KinPathConstraints, DefaultTargetGivesLnHundred) {
    KineticSystem s;
    PathConstraints p;
    ASSERT_NO_FATAL_FAILURE(setUpPaths(s, p, "A=B\nB=C", {2, 1, 3, 1}, "A=B=C", 1));
    EXPECT_EQ(p.eqProductTargets.vec[0], 100.0);
    RateFit f(s);
    double *A = nullptr, *b = nullptr;
    ASSERT_EQ(p.createLinearEqualityConstraintSystem(&f.fit, A, b), 1);
    EXPECT_NEAR(b[0], 4.605170186, 1e-9);
    std::vector<double> a(A, A + 4);
    EXPECT_EQ(a, (std::vector<double>{1, -1, 1, -1}));
    free(A);
    free(b);
    // A stored target is read under the path's text.
    s.viewInfo.putD("EQPATH:A=B=C", 6.0);
    p.computePathsEqProduct(nullptr, 1);
    EXPECT_EQ(p.eqProductTargets.vec[0], 6.0);
}

TEST(KinPathConstraints, FixedAndRatioRatesMoveIntoTheRightHandSide) {
    KineticSystem s;
    PathConstraints p;
    ASSERT_NO_FATAL_FAILURE(setUpPaths(s, p, "A=B\nB=C\nC=D", {2, 1, 3, 5, 1, 1}, "A=B=C", 0));
    RateFit f(s, {"k-1", "k+2"});
    // k-2 follows k+3 at the ratio 4.
    ParamInfo* r = f.fit.paramByName("k-2");
    r->constraint = CT_RATIO;
    snprintf(r->ratioMasterParamName, sizeof r->ratioMasterParamName, "k+3");
    r->ratio = 4;
    f.index();
    int m = f.fit.paramCount(-1, 1, 0);
    ASSERT_EQ(m, 3);  // k+1, k+3, k-3
    double *A = nullptr, *b = nullptr;
    ASSERT_EQ(p.createLinearEqualityConstraintSystem(&f.fit, A, b), 1);
    // ln k+1 - ln 1 + ln 3 - (ln k+3 + ln 4) = ln 1
    std::vector<double> a(A, A + m);
    std::vector<double> want(3, 0.0);
    want[f.fit.fitIndexByParamName("k+1")] = 1;
    want[f.fit.fitIndexByParamName("k+3")] = -1;
    EXPECT_EQ(a, want);
    EXPECT_NEAR(b[0], std::log(4.0 / 3.0), 1e-14);
    free(A);
    free(b);

    // A ratio on a master that is not varied enters with the master's value.
    f.fit.paramByName("k+3")->constraint = CT_FIXED;
    f.index();
    ASSERT_EQ(p.createLinearEqualityConstraintSystem(&f.fit, A, b), 1);
    EXPECT_EQ(A[f.fit.fitIndexByParamName("k+1")], 1.0);
    EXPECT_NEAR(b[0], std::log(4.0 * 1.0 / 3.0), 1e-14);  // k+3 = 1
    free(A);
    free(b);
    f.fit.paramByName("k+3")->constraint = CT_FREE;

    // With k-2 fixed instead, the row keeps k+1 and b carries the fixed values.
    r->constraint = CT_FIXED;
    f.index();
    ASSERT_EQ(p.createLinearEqualityConstraintSystem(&f.fit, A, b), 1);
    EXPECT_EQ(A[f.fit.fitIndexByParamName("k+1")], 1.0);
    EXPECT_NEAR(b[0], -(-std::log(1.0) + std::log(3.0) - std::log(5.0)), 1e-14);
    free(A);
    free(b);
}

TEST(KinPathConstraints, RowsWithoutVariedRatesAreDroppedSilently) {
    KineticSystem s;
    PathConstraints p;
    ASSERT_NO_FATAL_FAILURE(setUpPaths(s, p, "A=B\nB=C\nC=D", {2, 1, 3, 5, 1, 1}, "A=B=C", 0));
    RateFit f(s, {"k+1", "k-1", "k+2", "k-2"});
    double *A = nullptr, *b = nullptr;
    testing::internal::CaptureStdout();
    EXPECT_EQ(p.createLinearEqualityConstraintSystem(&f.fit, A, b), 0);
    fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    ASSERT_NE(A, nullptr);
    EXPECT_EQ(A[0], 0.0);
    EXPECT_EQ(b[0], 0.0);
    free(A);
    free(b);
}

TEST(KinPathConstraints, RowsDependentInTheFittersVariablesAreDroppedWithALine) {
    KineticSystem s;
    load(s, "A=B\nB=C\nC=D", {2, 1, 3, 5, 1, 1});
    PathConstraints p;
    ASSERT_EQ(initPaths(p, s, "A=B PATH: B=C"), 1);
    ASSERT_EQ(p.paths.count, 2);
    p.computePathsEqProduct(nullptr, 0);
    RateFit f(s, {"k-1", "k-2"});
    ParamInfo* r = f.fit.paramByName("k+2");
    r->constraint = CT_RATIO;
    snprintf(r->ratioMasterParamName, sizeof r->ratioMasterParamName, "k+1");
    r->ratio = 1.5;
    f.index();  // varied: k+1, k+3, k-3
    double *A = nullptr, *b = nullptr;
    testing::internal::CaptureStdout();
    EXPECT_EQ(p.createLinearEqualityConstraintSystem(&f.fit, A, b), 1);
    fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "  The constraint via path B=C is not linearly independent and will not be used.\n");
    free(A);
    free(b);
}

TEST(KinPathConstraints, TooManyRowsForTheVariedRatesAreRefused) {
    KineticSystem s;
    PathConstraints p;
    ASSERT_NO_FATAL_FAILURE(setUpPaths(s, p, "A=B\nB=C", {2, 1, 3, 5}, "A=B PATH: B=C", 0));
    RateFit f(s, {"k-1", "k-2"});  // two varied rates, two independent rows
    double* A = (double*)1;
    double* b = (double*)1;
    testing::internal::CaptureStdout();
    EXPECT_EQ(p.createLinearEqualityConstraintSystem(&f.fit, A, b), 0);
    fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Rejecting constraints, too many for fitted params.\n");
    EXPECT_EQ(A, nullptr);
    EXPECT_EQ(b, nullptr);
}

TEST(KinPathConstraints, TargetNotAboveZeroIsRefusedWithALine) {
    for (double target : {0.0, -2.0}) {
        KineticSystem s;
        load(s, "A=B\nB=C", {2, 1, 3, 5});
        s.viewInfo.putD("EQPATH:A=B=C", target);
        PathConstraints p;
        ASSERT_EQ(initPaths(p, s, "A=B=C"), 1);
        p.computePathsEqProduct(nullptr, 1);
        RateFit f(s);
        double *A = nullptr, *b = nullptr;
        testing::internal::CaptureStdout();
        EXPECT_EQ(p.createLinearEqualityConstraintSystem(&f.fit, A, b), 0);
        fflush(stdout);
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_NE(out.find("The constraint via path A=B=C"), std::string::npos) << out;
        EXPECT_NE(out.find("will not be used"), std::string::npos) << out;
        ASSERT_NE(b, nullptr);
        EXPECT_TRUE(std::isfinite(b[0]));
        free(A);
        free(b);
    }
}

TEST(KinPathConstraints, NoPathsLeaveTheArraysAlone) {
    KineticSystem s;
    load(s, "A=B");
    PathConstraints p;
    ASSERT_EQ(initPaths(p, s, ""), 1);
    RateFit f(s);
    double* A = (double*)&s;
    double* b = (double*)&p;
    EXPECT_EQ(p.createLinearEqualityConstraintSystem(&f.fit, A, b), 0);
    EXPECT_EQ(A, (double*)&s);
    EXPECT_EQ(b, (double*)&p);
    p.clear();
    EXPECT_EQ(p.system, nullptr);
    EXPECT_EQ(p.graph, nullptr);
}

TEST(KinPathConstraints, RankOfWideAndTallRows) {
    ZMat m(2, 4, zmatF64);
    m.putD(0, 0, 1);
    m.putD(0, 1, -1);
    m.putD(1, 0, -2);
    m.putD(1, 1, 2);
    EXPECT_EQ(matrixRank(m), 1);
    EXPECT_EQ(matrixIsFullRank(m), 0);
    m.putD(1, 3, 1);
    EXPECT_EQ(matrixRank(m), 2);
    ZMat empty;
    EXPECT_EQ(matrixRank(empty), 0);
}

// ---------------------------------------------------------------------------
// The rows with the constrained solver
// ---------------------------------------------------------------------------

// Relaxation rates k+ + k- and equilibrium constants k+/k- of the three lines of
// A=B, B=C, C=A, from the fitter's ln k.
struct CycleData {
    double y[6];
};

void cycleModel(double* p, double* hx, int, int, void*) {
    for (int i = 0; i < 3; i++) {
        double kf = std::exp(p[2 * i]), kr = std::exp(p[2 * i + 1]);
        hx[i] = kf + kr;
        hx[3 + i] = p[2 * i] - p[2 * i + 1];
    }
}

void cycleJacobian(double* p, double* j, int m, int, void*) {
    for (int k = 0; k < 6 * m; k++) j[k] = 0;
    for (int i = 0; i < 3; i++) {
        j[i * m + 2 * i] = std::exp(p[2 * i]);
        j[i * m + 2 * i + 1] = std::exp(p[2 * i + 1]);
        j[(3 + i) * m + 2 * i] = 1;
        j[(3 + i) * m + 2 * i + 1] = -1;
    }
}

TEST(KinPathConstraints, CycleRowKeepsAConstrainedFitBalanced) {
    KineticSystem s;
    // Balanced rates: (2/1) (3/4) (2/3) = 1. The model's values are the fit's start.
    const double truth[6] = {2, 1, 3, 4, 2, 3};
    load(s, "A=B\nB=C\nC=A", {5, 1, 1, 2, 1, 7});
    ThermodynamicCycles t;
    testing::internal::CaptureStdout();
    t.init(s, 0);
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(t.paths.count, 1);
    t.computePathsEqProduct(nullptr, 0);
    RateFit f(s);
    double *A = nullptr, *b = nullptr;
    ASSERT_EQ(t.createLinearEqualityConstraintSystem(&f.fit, A, b), 1);

    // Data from the balanced rates with a small disturbance that breaks the balance.
    double y[6];
    const double noise[6] = {0.01, -0.02, 0.015, 0.004, -0.003, 0.005};
    for (int i = 0; i < 3; i++) {
        y[i] = truth[2 * i] + truth[2 * i + 1] + noise[i];
        y[3 + i] = std::log(truth[2 * i] / truth[2 * i + 1]) + noise[3 + i];
    }
    double start[6];
    for (int r = 0; r < 6; r++) start[r] = std::log(s.paramGetReactionRate(r));

    double p[6], info[LM_INFO_SZ];
    std::copy(start, start + 6, p);
    ASSERT_GE(dlevmar_der(cycleModel, cycleJacobian, p, y, 6, 6, 500, nullptr, info, nullptr, nullptr,
                          nullptr), 0);
    double freeChi2 = info[1];
    double freeLogProduct = 0;
    for (int r = 0; r < 6; r++) freeLogProduct += A[r] * p[r];
    EXPECT_GT(std::fabs(freeLogProduct), 1e-3);  // the free fit follows the disturbed data

    std::copy(start, start + 6, p);
    ASSERT_GE(dlevmar_blec_der(cycleModel, cycleJacobian, p, y, 6, 6, nullptr, nullptr, A, b, 1, nullptr,
                               500, nullptr, info, nullptr, nullptr, nullptr), 0);
    double product = 1;
    for (int r = 0; r < 6; r++) product *= std::pow(std::exp(p[r]), A[r]);
    EXPECT_NEAR(product, 1.0, 1e-10);
    // One constraint costs at most about one residual's worth of noise.
    EXPECT_LT(info[1] - freeChi2, 1e-3);
    for (int r = 0; r < 6; r++) EXPECT_NEAR(std::exp(p[r]), truth[r], 0.05 * truth[r]) << r;

    // The products of the fitted values as the fit panel shows them.
    for (int r = 0; r < 6; r++) f.fit.paramByName(KineticSystem::reactionGetRateName(r))->bestFitVal = std::exp(p[r]);
    t.computePathsEqProduct(&f.fit, 0);
    EXPECT_NEAR(t.eqProducts.vec[0], 1.0, 1e-10);
    free(A);
    free(b);
}

}  // namespace
