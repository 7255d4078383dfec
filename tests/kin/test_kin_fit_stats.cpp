// Post-fit statistics against independent values: the chi-square tail probability and
// the confidence multiplier, the unweighted error scale, a straight line's errors against
// the textbook formulas, the series of empirical fits, the ordering of exponential terms
// and the span of a drawn curve; errors at a stopped end of NIST's MGH10 that no number
// would show rightly.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "levmar.h"
#include "model_fit_fixture.h"

using namespace modelfit;

TEST(FitStatistics, GammaQAndTheChi2Multiplier) {
    struct Case {
        double chi2;
        int dof, nFitted;
        double gammaQ;   // -1: left as it was
        double chi2mult; // -1: absent
    };
    // Q(5, 5) = 0.440493; F(1, 10) at 95 % is t(0.975, 10)^2 = 2.2281389^2; F(2, 20) at
    // 95 % is 3.492828: 1 + p / dof * F.
    for (Case c : {Case{10, 10, 1, 0.440493, 1 + 0.1 * 2.2281389 * 2.2281389}, Case{20, 20, 2, -1, 1.3492828},
                   Case{-1, 10, 2, -1, -1}, Case{5, 0, 2, -1, -1}, Case{5, 5, 0, -1, -1}}) {
        SCOPED_TRACE(std::to_string(c.chi2) + " " + std::to_string(c.dof));
        FitData fd;
        fd.gammaQ = 123;
        fd.properties.putD("BW_chi2mult", 9);
        fd.properties.putD("AIC", 9);
        fd.chi2 = c.chi2;
        fd.dof = c.dof;
        postFitStatistics(fd, c.nFitted);
        if (c.gammaQ >= 0) {
            EXPECT_NEAR(fd.gammaQ, c.gammaQ, 1e-6);
        }
        if (c.chi2 < 0 || c.dof < 1) {
            EXPECT_EQ(fd.gammaQ, 123);
        }
        if (c.chi2mult >= 0) {
            EXPECT_NEAR(fd.properties.getD("BW_chi2mult"), c.chi2mult, 1e-6);
        } else {
            EXPECT_FALSE(fd.properties.has("BW_chi2mult"));
        }
        EXPECT_FALSE(fd.properties.has("AIC"));
    }
}

// Unweighted: chi2 8 over 9 points with one fitted parameter is a scale of 1 (n - p = 8).
TEST(FitStatistics, UnweightedScaleUsesTheDegreesOfFreedom) {
    FitData fd;
    KineticSystem s;
    fd.fitSystem = &s;
    fd.forceNormalizeType = 1;
    fd.normalizeType = ntNone;
    fd.addParameter("a", 1, 0, CT_FREE);
    fd.nDataPointsToFit = 9;
    fd.chi2 = 8;
    EXPECT_DOUBLE_EQ(postFitComputeSigma(fd), 1.0);
    EXPECT_DOUBLE_EQ(fd.sigma, 1.0);
    EXPECT_EQ(fd.properties.getI("errorsScaledBySigma"), 1);
    fd.addParameter("b", 1, 0, CT_FREE);
    fd.chi2 = 14;
    EXPECT_DOUBLE_EQ(postFitComputeSigma(fd), sqrt(2.0));  // 14 / (9 - 2)
}

namespace {

// Linear data y = slope x + 1 with a fixed wiggle, on one experiment (plus series members).
std::vector<double> lineData(const std::vector<double>& t, double slope) {
    std::vector<double> y;
    for (size_t i = 0; i < t.size(); i++) y.push_back(slope * t[i] + 1 + 0.1 * ((i * 7) % 5 - 2.0));
    return y;
}

// The textbook least-squares line: slope, intercept, their standard errors with
// s^2 = SSE / (n - 2), and SSE.
struct Line {
    double a, b, sa, sb, sse;
    Line(const std::vector<double>& x, const std::vector<double>& y) {
        double n = (double)x.size(), mx = 0, my = 0;
        for (size_t i = 0; i < x.size(); i++) mx += x[i] / n, my += y[i] / n;
        double sxx = 0, sxy = 0;
        for (size_t i = 0; i < x.size(); i++) sxx += (x[i] - mx) * (x[i] - mx), sxy += (x[i] - mx) * (y[i] - my);
        a = sxy / sxx;
        b = my - a * mx;
        sse = 0;
        for (size_t i = 0; i < x.size(); i++) sse += pow(y[i] - a * x[i] - b, 2);
        double s = sqrt(sse / (n - 2));
        sa = s / sqrt(sxx);
        sb = s * sqrt(1 / n + mx * mx / sxx);
    }
};

std::string paramName(int type, int i) {
    char name[PARAMNAME_MAXLEN];
    fitFuncParamName(type, i, 3, name);
    return name;
}

// An empirical fit record over the first experiment of s with data y at t.
struct EmpiricalFit {
    KineticSystem s;
    FitData fd;
    std::vector<double> t;
    explicit EmpiricalFit(int type, std::vector<double> times) : t(times) {
        buildAB(s, {1.0}, 1.0, 0.5, t.back());
        fd.fitSystem = &s;
        fd.fitFuncType = type;
        fd.typeOfDataToFit = DT_EMPIRICAL;
    }
    void data(KineticExperiment* e, const std::vector<double>& y) {
        setMeasured(e, 0, makeTrace(t, y));
        e->fitContext.observableFitEnabled[0] = 1;
    }
};

}  // namespace

TEST(FitStatistics, StraightLineErrorsAreTheTextbookOnes) {
    EmpiricalFit f(FT_LINEAR, grid(0.5, 6.0));
    std::vector<double> y = lineData(f.t, 1.5);
    f.data(f.s.experiments.vec[0], y);
    fit(f.fd, 0, nullptr);
    Line line(f.t, y);
    ParamInfo* a = f.fd.paramByName(paramName(FT_LINEAR, 0).c_str());
    ParamInfo* b = f.fd.paramByName(paramName(FT_LINEAR, 1).c_str());
    ASSERT_TRUE(a && b);
    EXPECT_NEAR(a->bestFitVal, line.a, 1e-8);
    EXPECT_NEAR(b->bestFitVal, line.b, 1e-8);
    EXPECT_NEAR(f.fd.chi2, line.sse, 1e-10);
    EXPECT_NEAR(a->covarStdError, line.sa, 1e-5 * line.sa);
    EXPECT_NEAR(b->covarStdError, line.sb, 1e-5 * line.sb);
    EXPECT_EQ(f.fd.properties.getI("errorsScaledBySigma"), 1);
}

// Each member of a three-member series keeps its own line; the record shows the last
// member's and the sum of the three chi-squares.
TEST(FitStatistics, SeriesMembersKeepTheirOwnFits) {
    EmpiricalFit f(FT_LINEAR, grid(0.5, 5.0));
    int a = f.s.reagentFindByName("A");
    f.s.addSeriesExperiment(0, a, 0, 0);
    f.s.addSeriesExperiment(0, a, 0, 0);
    f.s.allocParameterInfo(nullptr);
    ASSERT_EQ(f.s.experiments.count, 3);
    const double slopes[] = {1.0, 2.0, 3.0};
    double sum = 0;
    std::vector<Line> lines;
    for (int e = 0; e < 3; e++) {
        std::vector<double> y = lineData(f.t, slopes[e]);
        y[(size_t)e] += 0.3;  // every member a different spread
        f.data(f.s.experiments.vec[e], y);
        lines.emplace_back(f.t, y);
        sum += lines.back().sse;
    }
    fit(f.fd, 0, nullptr);
    std::string an = paramName(FT_LINEAR, 0);
    for (int e = 0; e < 3; e++) {
        FitData& rec = f.s.experiments.vec[e]->fitData;
        EXPECT_NEAR(rec.paramByName(an.c_str())->bestFitVal, lines[(size_t)e].a, 1e-8) << e;
        EXPECT_NEAR(rec.chi2, lines[(size_t)e].sse, 1e-10) << e;
        EXPECT_EQ(rec.busy, 0);
    }
    EXPECT_NEAR(f.fd.paramByName(an.c_str())->bestFitVal, lines[2].a, 1e-8);
    EXPECT_NEAR(f.fd.chi2, sum, 1e-10);
}

// An FT_EXP3 result with rates 1, 5, 3 ends 5, 3, 1, each amplitude moving with its rate.
TEST(FitStatistics, SortRatesOrdersTheTermsByDecreasingRate) {
    FitData fd;
    fd.fitFuncType = FT_EXP3;
    const double rates[] = {1, 5, 3}, amps[] = {10, 50, 30};
    for (int i = 0; i < 3; i++) {
        fd.addParameter(paramName(FT_EXP3, 2 * i).c_str(), amps[i], 0, CT_FREE);
        fd.addParameter(paramName(FT_EXP3, 2 * i + 1).c_str(), rates[i], 1, CT_FREE);
    }
    fd.addParameter(paramName(FT_EXP3, 6).c_str(), 7, 0, CT_FREE);
    for (int i = 0; i < fd.paramTotal(); i++) fd.paramByOrder(i)->bestFitVal = fd.paramByOrder(i)->initValue;
    sortRates(fd);
    const double want[] = {50, 5, 30, 3, 10, 1, 7};
    for (int i = 0; i < 7; i++) {
        EXPECT_EQ(fd.paramByOrder(i)->bestFitVal, want[i]) << i;
        EXPECT_EQ(std::string(fd.paramByOrder(i)->name), paramName(FT_EXP3, i));
    }
}

// A curve over data of fewer than 50 points runs 5 % past them.
TEST(FitStatistics, DrawnCurveSpan) {
    for (int n : {30, 60}) {
        SCOPED_TRACE(n);
        std::vector<double> t;
        for (int i = 0; i < n; i++) t.push_back(10.0 * i / (n - 1));
        EmpiricalFit f(FT_LINEAR, t);
        f.data(f.s.experiments.vec[0], lineData(t, 1.0));
        fit(f.fd, 0, nullptr);
        KineticTrace* curve = f.s.experiments.vec[0]->fitContext.evalTrace[0];
        ASSERT_NE(curve, nullptr);
        ASSERT_EQ(curve->cols, FIT_CURVE_POINTS);
        EXPECT_NEAR(curve->time[0], 0.0, 1e-12);
        EXPECT_NEAR(curve->time[curve->cols - 1], n < 50 ? 10.5 : 10.0, 1e-9);
    }
}

namespace {

// NIST StRD MGH10, y = b1 exp(b2 / (x + b3)), x = 50, 55, ..., 125.
const double kMgh10[16] = {34780, 28610, 23650, 19630, 16370, 13720, 11540, 9744,
                           8261,  7030,  6005,  5147,  4427,  3820,  3307,  2872};

void mgh10(double* b, double* hx, int, int n, void*) {
    for (int i = 0; i < n; i++) hx[i] = b[0] * exp(b[1] / (50 + 5 * i + b[2]));
}

void mgh10Jacobian(double* b, double* jac, int, int n, void*) {
    for (int i = 0; i < n; i++) {
        double u = 50 + 5 * i + b[2], e = exp(b[1] / u);
        jac[3 * i] = e;
        jac[3 * i + 1] = b[0] * e / u;
        jac[3 * i + 2] = -b[0] * b[1] * e / (u * u);
    }
}

}  // namespace

// MGH10 from NIST's first start, stopped by the program's default 500 iterations far from its
// minimum: b1 ends near 1e-50 with an error hundreds of times its value, a variance no single-
// precision number holds (it used to read 0). Every error is either the exact one, from the
// inverse of J^T J in long double with the columns scaled, or undetermined with its reason.
TEST(FitStatistics, StoppedMgh10ShowsNoErrorThatIsNotOne) {
    double b[3] = {2, 400000, 25000}, info[LM_INFO_SZ];
    double opts[4] = {1e-4, 1e-8, 1e-8, 1e-12};
    ASSERT_EQ(dlevmar_der(mgh10, mgh10Jacobian, b, const_cast<double*>(kMgh10), 3, 16, 500, opts, info, nullptr,
                          nullptr, nullptr),
              500);
    std::vector<double> jac(48);
    mgh10Jacobian(b, jac.data(), 3, 16, nullptr);
    long double norm[3] = {0, 0, 0}, A[3][3];
    for (int k = 0; k < 3; k++) {
        for (int i = 0; i < 16; i++) norm[k] += (long double)jac[3 * i + k] * jac[3 * i + k];
        norm[k] = sqrtl(norm[k]);
    }
    for (int a = 0; a < 3; a++)
        for (int c = 0; c < 3; c++) {
            A[a][c] = 0;
            for (int i = 0; i < 16; i++) A[a][c] += jac[3 * i + a] / norm[a] * (jac[3 * i + c] / norm[c]);
        }
    long double det = A[0][0] * (A[1][1] * A[2][2] - A[1][2] * A[2][1]) - A[0][1] * (A[1][0] * A[2][2] - A[1][2] * A[2][0]) +
                      A[0][2] * (A[1][0] * A[2][1] - A[1][1] * A[2][0]);
    const long double inverse[3] = {(A[1][1] * A[2][2] - A[1][2] * A[2][1]) / det,
                                    (A[0][0] * A[2][2] - A[0][2] * A[2][0]) / det,
                                    (A[0][0] * A[1][1] - A[0][1] * A[1][0]) / det};
    double scale = sqrt(info[1] / 13);

    FitData fd;
    for (const char* name : {"b1", "b2", "b3"}) ASSERT_EQ(fd.addParameter(name, 1.0, 0, CT_FREE), 1);
    double* vec = nullptr;
    ASSERT_EQ(fd.createParamVectorFromParams(&vec, 0), 3);
    free(vec);
    fd.nDataPointsToFit = 16;
    fd.computeCovarFromJacobian(b, jac.data(), 1);
    fd.updateParamErrorsFromCovar(scale);
    char why[512];
    int len = sizeof why;
    std::string text = fd.properties.getS("undeterminedWhy", "", why, &len);
    for (int k = 0; k < 3; k++) {
        ParamInfo* p = fd.paramByOrder(k);
        double exact = (double)(sqrtl(inverse[k]) / norm[k]) * scale;
        if (std::isnan(p->covarStdError)) {
            EXPECT_NE(text.find(p->name), std::string::npos) << text;
        } else {
            EXPECT_NEAR(p->covarStdError, exact, 1e-3 * exact) << p->name;
        }
    }
    EXPECT_GT(fabs(b[0]), 0.0);
    EXPECT_LT(fabs(b[0]), 1e-40);
    EXPECT_TRUE(std::isnan(fd.paramByName("b1")->covarStdError));
    EXPECT_NE(text.find("b1's error is too small to be held as a number"), std::string::npos) << text;
}

// A value that follows another by a ratio (a linked rate, a series member's concentration)
// shows its master's new error times the ratio, not the error 0 the covariance leaves it.
// J = (1, 1, 1, 1)^T for the one varied value gives the variance 1/4 by hand.
TEST(FitStatistics, AFollowerTakesItsMastersNewErrorTimesItsRatio) {
    FitData fd;
    ASSERT_EQ(fd.addParameter("k+1", 4.0, 1, CT_FREE), 1);
    ASSERT_EQ(fd.addParameter("k-1", 2.0, 1, CT_FREE), 1);
    ASSERT_EQ(fd.paramByName("k-1")->setRatioMaster(fd.paramByName("k+1")), 1);
    fd.paramByName("k+1")->covarStdError = 9.0;  // the error of the fit before
    double* x = nullptr;
    ASSERT_EQ(fd.createParamVectorFromParams(&x, 0), 1);
    std::vector<double> jac = {1, 1, 1, 1};
    fd.nDataPointsToFit = 4;
    fd.jacobian = jac.data();
    x[0] = 6.0;
    postFitGetBestFitValuesAndErrors(x, fd, 1.0);
    free(x);
    fd.jacobian = nullptr;
    EXPECT_NEAR(fd.paramByName("k+1")->covarStdError, 0.5, 1e-6);
    EXPECT_EQ(fd.paramByName("k-1")->bestFitVal, 3.0);
    EXPECT_NEAR(fd.paramByName("k-1")->covarStdError, 0.25, 1e-6);
}
