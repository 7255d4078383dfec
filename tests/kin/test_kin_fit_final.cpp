// The end of a model fit on "A = B" against its closed form: from a start far off, at rates
// from 0.001 to 1000, the fit ends on the least-squares minimum that a Gauss-Newton iteration
// with the analytic Jacobian finds, with that minimum's chi2 and standard errors; and a
// DuvAvovi refit, which reports no standard errors, spends no evaluation on the end. The
// errors at the minimum of harder studies (weakly fixed decays, an oscillator over hundreds
// of periods) against references computed outside the program, and a rate the data cannot
// see, which the fit holds.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <ostream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "levmar.h"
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

namespace {

// Pseudo-noise of variance 1, the same in the reference computations (numpy): sqrt(6) times
// the sum of the fractional parts of i (sqrt(5) - 1) / 2 and i sqrt(2), less 1.
double fixedNoise(int i) {
    double a = i * ((sqrt(5.0) - 1) / 2), b = i * sqrt(2.0);
    return sqrt(6.0) * ((a - floor(a)) + (b - floor(b)) - 1.0);
}

// A study of one experiment observing one expression, fitted from the given values.
struct StudyCase {
    const char* name;
    const char* mechanism;
    const char* observable;
    std::vector<double> rates;                            // k+1, k-1, k+2, ...; the back rates held
    std::vector<std::pair<const char*, double>> starts;   // starting concentrations (others 0)
    std::vector<const char*> fittedStarts;                // species whose start is fitted
    std::function<void(std::vector<double>&, std::vector<double>&)> data;  // times and values
    double sigma;                                         // of every point; 0 unweighted
    std::vector<std::pair<const char*, double>> errors;   // reference standard errors
    double within;                                        // relative
};

void PrintTo(const StudyCase& c, std::ostream* os) { *os << c.name; }

void buildStudy(KineticSystem& s, const StudyCase& c, double duration) {
    ASSERT_EQ(s.reactionsAddByFullText(c.mechanism), 1) << c.mechanism;
    KineticExperiment* e = s.newExperiment();
    e->mixstepSetDuration(0, duration);
    e->observableInstructions.add(strdup(c.observable));
    s.allocParameterInfo(nullptr);
    for (size_t i = 0; i < c.rates.size(); i++) s.paramSetReactionRate((int)i, c.rates[i]);
    for (KPI& p : s.paramInfo) {
        if (p.type != KPI::PI_INIT_COND) continue;
        p.value = 0.0;
        for (const auto& a : c.starts)
            if (p.reagent == s.reagentFindByName(a.first)) p.value = a.second;
    }
    s.compile();
}

// The model fit of a study case, set up as the case says.
struct Study {
    KineticSystem fit, jac;
    FitData fd;
    explicit Study(const StudyCase& c) {
        std::vector<double> t, y;
        c.data(t, y);
        buildStudy(fit, c, t.back());
        buildStudy(jac, c, t.back());
        std::vector<double> s(t.size(), c.sigma);
        setMeasured(fit.experiments.vec[0], 0, makeTrace(t, y, c.sigma > 0 ? &s : nullptr));
        fit.experiments.vec[0]->fitContext.observableFitEnabled[0] = 1;
        modelFitRecord(fd, fit, jac);
        EXPECT_GT(setupExpFitDataContexts(fd, 9999), 0);
        for (int i = 0; i < fd.paramTotal(); i++) {
            ParamInfo* p = fd.paramByOrder(i);
            bool start = false;
            for (const char* a : c.fittedStarts)
                start |= p->paramType == 7 && !strncmp(p->name, a, strlen(a)) && p->name[strlen(a)] == '_';
            if (start) p->constraint = CT_NONNEGATIVE;
            else if (!(p->paramType == 1 && p->name[1] == '+')) p->constraint = CT_FIXED;
        }
    }
    // The fitted parameter of a rate's name or a species' start.
    ParamInfo* param(const char* name) {
        if (ParamInfo* p = fd.paramByName(name)) return p;
        for (int i = 0; i < fd.paramTotal(); i++) {
            ParamInfo* p = fd.paramByOrder(i);
            if (p->paramType == 7 && !strncmp(p->name, name, strlen(name)) && p->name[strlen(name)] == '_') return p;
        }
        return nullptr;
    }
};

// Times and values of a data file under tests/kin/data: lines "time value", # for comments.
void readData(const char* file, std::vector<double>& t, std::vector<double>& y) {
    const char* root = getenv("KIN_TEST_DATA");
    std::ifstream in(std::string(root ? root : "tests") + "/kin/data/" + file);
    ASSERT_TRUE(in.good()) << file;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream row(line);
        double a, b;
        if (row >> a >> b) t.push_back(a), y.push_back(b);
    }
}

// NIST StRD Lanczos3: y = b1 exp(-b2 x) + b3 exp(-b4 x) + b5 exp(-b6 x), 24 points.
void lanczos3(std::vector<double>& t, std::vector<double>& y) {
    y = {2.5134, 2.0443, 1.6684, 1.3664, 1.1232, 0.9269, 0.7679, 0.6389, 0.5338, 0.4479, 0.3776, 0.3197,
         0.2720, 0.2325, 0.1997, 0.1723, 0.1493, 0.1301, 0.1138, 0.1000, 0.0883, 0.0783, 0.0698, 0.0624};
    for (int i = 0; i < 24; i++) t.push_back(0.05 * i);
}

// Three decays at rates 1, 3 and 5 from 1 each, 200 points 0.02 apart, sigma 5e-4.
void threeDecays(std::vector<double>& t, std::vector<double>& y) {
    for (int i = 0; i < 200; i++) {
        double x = 0.02 * i;
        t.push_back(x);
        y.push_back(exp(-x) + exp(-3 * x) + exp(-5 * x) + 5e-4 * fixedNoise(i));
    }
}

const char* const kDecays = "A = P\nB = Q\nC = R";
const char* const kLotkaVolterra = "X = X + X\nX + Y = Y + Y\nY = W";

class FitEndErrors : public ::testing::TestWithParam<StudyCase> {};

// Started on the reference minimum, the fit ends there with the reference's errors: every
// one determined, within the case's margin. References: NIST's certified errors for
// Lanczos3 (the fit's errors scaled by sqrt(chi2 / dof) as NIST's are); for the others the
// minimum and the errors sqrt(diag((J^T J)^-1)) of a least-squares fit with the closed form
// (decays) or forward sensitivity equations at rtol 1e-12 (scipy's solve_ivp, Lotka-Volterra,
// X from 1.5 and Y from 1; the data files say how they were made).
TEST_P(FitEndErrors, AreThoseOfTheReference) {
    const StudyCase c = GetParam();
    Study f(c);
    testing::internal::CaptureStdout();
    fit(f.fd, 0, nullptr);
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(f.fd.properties.getI("aborted", -1), 0);
    char why[1024];
    int len = sizeof why;
    EXPECT_STREQ(f.fd.properties.getS("undeterminedWhy", "", why, &len), "");
    for (const auto& e : c.errors) {
        ParamInfo* p = f.param(e.first);
        ASSERT_NE(p, nullptr) << e.first;
        EXPECT_NEAR(p->covarStdError, e.second, c.within * e.second) << e.first;
    }
}

std::vector<StudyCase> errorCases() {
    std::vector<StudyCase> out;
    out.push_back({"Lanczos3",
                   kDecays,
                   "A+B+C",
                   {9.5498101505e-01, 0, 2.9515951832e+00, 0, 4.9863565084e+00, 0},
                   {{"A", 8.6816414977e-02}, {"B", 8.4400777463e-01}, {"C", 1.5825685901e+00}},
                   {"A", "B", "C"},
                   lanczos3,
                   0,
                   {{"k+1", 9.7041624475e-02}, {"A", 1.7197908859e-02}, {"k+2", 1.0766312506e-01},
                    {"B", 4.1488663282e-02}, {"k+3", 3.4436403035e-02}, {"C", 5.8371576281e-02}},
                   0.05});
    out.push_back({"ThreeDecays",
                   kDecays,
                   "A+B+C",
                   {0.9992128950492828, 0, 2.949646638459764, 0, 4.927622458094435, 0},
                   {{"A", 0.9973528565349938}, {"B", 0.9473270039512306}, {"C", 1.0546797315160317}},
                   {"A", "B", "C"},
                   threeDecays,
                   5e-4,
                   {{"k+1", 0.0023061542555444436}, {"A", 0.0065559502563904614}, {"k+2", 0.07755443708967436},
                    {"B", 0.06547561080507494}, {"k+3", 0.0787206977232664}, {"C", 0.07114254060774543}},
                   0.05});
    struct Oscillator {
        const char* name;
        const char* file;
        double k[3], se[3];
    } oscillators[] = {
        {"LotkaVolterra15Periods", "lotka_volterra_15.txt", {1.00024769, 0.9994985, 0.99975065}, {7.7660e-4, 6.8046e-4, 6.9115e-4}},
        {"LotkaVolterra91Periods", "lotka_volterra_91.txt", {0.99972206, 1.00014585, 1.00025972}, {7.3686e-4, 7.2491e-4, 7.2556e-4}},
        {"LotkaVolterra378Periods", "lotka_volterra_378.txt", {1.00130829, 0.9983369, 0.99860735}, {7.2938e-4, 7.3255e-4, 7.2586e-4}},
    };
    for (const Oscillator& o : oscillators) {
        std::string file = o.file;
        out.push_back({o.name,
                       kLotkaVolterra,
                       "X",
                       {o.k[0], 0, o.k[1], 0, o.k[2], 0},
                       {{"X", 1.5}, {"Y", 1.0}},
                       {},
                       [file](std::vector<double>& t, std::vector<double>& y) { readData(file.c_str(), t, y); },
                       0.01,
                       {{"k+1", o.se[0]}, {"k+2", o.se[1]}, {"k+3", o.se[2]}},
                       0.2});
    }
    return out;
}

INSTANTIATE_TEST_SUITE_P(References, FitEndErrors, ::testing::ValuesIn(errorCases()),
                         [](const testing::TestParamInfo<StudyCase>& i) { return std::string(i.param.name); });

// The model's residuals, except that a simulation at a tolerance tighter than the fit's (the
// end's) fails, as one that needs more steps than it may take does.
struct FailingWhenTight {
    FitData* fd;
    static void func(double* p, double* hx, int, int, void* data) {
        FitData* fd = static_cast<FailingWhenTight*>(data)->fd;
        if (fd->fitSystem->experiments.vec[0]->viewInfo.getD("integratorErrorTolerance", 0) < 1e-10) {
            hx[0] = NAN;
            return;
        }
        func_model_piecewise(p, fd, hx);
    }
    static void jacf(double* p, double* jac, int, int, void* data) {
        jac_model_piecewise(p, static_cast<FailingWhenTight*>(data)->fd, jac);
    }
};

// When the end's simulations fail, no error comes from another Jacobian: the end hands back
// NaN and the reason, and every error reads undetermined with it.
TEST(FitEndErrors, FailedEndLeavesEveryErrorUndeterminedWithTheReason) {
    ABFit f({1.0, 2.0}, 1.0, 0.5);
    FailingWhenTight data = {&f.fd};
    int m = f.m(), n = f.n();
    auto run = [&](dlevmar_func func, dlevmar_jacf jacf, double* at, int itmax, double mu, double* info, void* adata) {
        double opts[LM_OPTS_SZ] = {mu, 1e-8, 1e-8, 1e-12, 0};
        return dlevmar_der(func, jacf, at, nullptr, m, n, itmax, opts, info, nullptr, nullptr, adata);
    };
    FitFinalSolver solver = {FailingWhenTight::func, FailingWhenTight::jacf, &data, nullptr, nullptr, 30, 0, run, nullptr};
    std::vector<double> p = f.p, start = f.p, jac((size_t)n * m, 0.0);
    double chi2 = 0;
    int rounds = 0, reason = 0;
    testing::internal::CaptureStdout();
    EXPECT_EQ(fitFinalJacobian(f.fd, solver, p.data(), start.data(), m, n, jac.data(), chi2, rounds, reason), 0);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(p, start);
    for (double v : jac) ASSERT_TRUE(std::isnan(v));
    f.fd.computeCovarFromJacobian(p.data(), jac.data(), 1);
    f.fd.updateParamErrorsFromCovar(1.0);
    for (const char* k : {"k+1", "k-1"}) EXPECT_TRUE(std::isnan(f.fd.paramByName(k)->covarStdError)) << k;
    char why[512];
    int len = sizeof why;
    EXPECT_STREQ(f.fd.properties.getS("undeterminedWhy", "", why, &len),
                 "No error could be computed: the simulations for the error estimate failed");
}

// y = a exp(-b t) at 30 points 0.1 apart (a 2, b 0.7, noise of sigma 0.01), as weighted
// residuals with the analytic Jacobian; every evaluation's point is kept.
struct DecayResiduals {
    std::vector<double> t, y;
    std::vector<std::vector<double>> asked;
    DecayResiduals() {
        for (int i = 0; i < 30; i++) {
            t.push_back(0.1 * i);
            y.push_back(2.0 * exp(-0.7 * t.back()) + 0.01 * fixedNoise(i + 1));
        }
    }
    static void func(double* p, double* hx, int m, int n, void* data) {
        DecayResiduals& d = *static_cast<DecayResiduals*>(data);
        d.asked.emplace_back(p, p + m);
        for (int i = 0; i < n; i++) hx[i] = (p[0] * exp(-p[1] * d.t[(size_t)i]) - d.y[(size_t)i]) / 0.01;
    }
    static void jacf(double* p, double* jac, int, int n, void* data) {
        DecayResiduals& d = *static_cast<DecayResiduals*>(data);
        for (int i = 0; i < n; i++) {
            double e = exp(-p[1] * d.t[(size_t)i]);
            jac[2 * i] = e / 0.01;
            jac[2 * i + 1] = -p[0] * d.t[(size_t)i] * e / 0.01;
        }
    }
    // The minimum by Gauss-Newton from the truth, and its chi2.
    double minimum(double& a, double& b) const {
        a = 2.0, b = 0.7;
        double chi2 = 0;
        for (int it = 0; it < 50; it++) {
            double A00 = 0, A01 = 0, A11 = 0, g0 = 0, g1 = 0;
            chi2 = 0;
            for (size_t i = 0; i < t.size(); i++) {
                double e = exp(-b * t[i]), r = (a * e - y[i]) / 0.01, j0 = e / 0.01, j1 = -a * t[i] * e / 0.01;
                A00 += j0 * j0, A01 += j0 * j1, A11 += j1 * j1, g0 += j0 * r, g1 += j1 * r, chi2 += r * r;
            }
            double det = A00 * A11 - A01 * A01;
            a -= (A11 * g0 - A01 * g1) / det;
            b -= (A00 * g1 - A01 * g0) / det;
        }
        return chi2;
    }
};

// The iteration runs in stretches, each a levmar run that begins by evaluating its start: the
// point the stretch before ended at, whose residuals it has. No point is evaluated twice in a
// row, every run's first evaluation but the first stretch's is saved, and the iteration
// still ends on the minimum (where it creeps and would hand over to the end).
TEST(FitEndCost, StretchesDoNotEvaluateTheirStartAgain) {
    DecayResiduals d;
    int runs = 0;
    auto run = [&](dlevmar_func func, dlevmar_jacf jacf, double* at, int itmax, double mu, double* info, void* adata) {
        runs++;
        double opts[LM_OPTS_SZ] = {mu, 1e-8, 1e-8, 1e-12, 0};
        return dlevmar_der(func, jacf, at, nullptr, 2, 30, itmax, opts, info, nullptr, nullptr, adata);
    };
    FitFinalSolver solver = {DecayResiduals::func, DecayResiduals::jacf, &d, nullptr, nullptr, 0, 0, run, nullptr};
    std::vector<double> p = {0.2, 8.0};
    double info[LM_INFO_SZ] = {0};
    int stalled = 0;
    testing::internal::CaptureStdout();
    int done = fitIterateUntilStalled(solver, p.data(), 2, 30, 500, 1e-3, info, stalled);
    testing::internal::GetCapturedStdout();
    ASSERT_GT(done, 0);
    ASSERT_GE(runs, 2);
    EXPECT_EQ((double)d.asked.size(), info[7] - (runs - 1));
    for (size_t i = 1; i < d.asked.size(); i++) EXPECT_NE(d.asked[i], d.asked[i - 1]) << "evaluation " << i;
    double a, b, chi2 = d.minimum(a, b);
    EXPECT_NEAR(p[0], a, 1e-6 * a);
    EXPECT_NEAR(p[1], b, 1e-6 * b);
    EXPECT_NEAR(info[1], chi2, 1e-9 * chi2);
}

// The iteration's hand-overs, with levmar's runs scripted (chi2 before and after, the damping
// each ends with, why it stopped): a run that took no step leaves the finer differences the
// damping it began with, not the one its rejected steps raised; the finest differences go on
// while a run gains a hundredth of the unit, and hand over to the end once one gains less.
TEST(FitEndCost, StretchesHandOverWithTheirDampingAndGain) {
    struct Scripted {
        int iterations;
        double gain, endMu, reason;
    };
    struct Case {
        const char* name;
        int finerLevels;
        std::vector<Scripted> runs;
        std::vector<double> mus;  // the damping each run is given
        int stalled;
    };
    const std::vector<Case> cases = {
        {"no step, then finer", 1, {{0, 0.0, 1e6, 2}, {3, 5.0, 1e-4, 1}}, {1e-3, 1e-3}, 0},
        {"finest while it gains", 0,
         {{3, 500.0, 1e-4, 3}, {3, 0.05, 2e-4, 3}, {3, 0.03, 3e-4, 3}, {3, 0.005, 4e-4, 3}},
         {1e-3, 1e-4, 2e-4, 3e-4}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<double> given;
        double chi2 = 1000.0;
        int levels = c.finerLevels;
        auto run = [&](dlevmar_func, dlevmar_jacf, double*, int, double mu, double* info, void*) {
            const Scripted& s = c.runs[given.size()];
            given.push_back(mu);
            info[0] = chi2;
            info[1] = chi2 -= s.gain;
            info[4] = s.endMu;
            info[5] = s.iterations;
            info[6] = s.reason;
            return s.iterations;
        };
        FitFinalSolver solver = {nullptr, nullptr, nullptr, nullptr, nullptr, 0, 1.0, run,
                                 [&] { return levels-- > 0 ? 1 : 0; }};
        std::vector<double> p = {1.0, 1.0};
        double info[LM_INFO_SZ] = {0};
        int stalled = -1;
        testing::internal::CaptureStdout();
        fitIterateUntilStalled(solver, p.data(), 2, 102, 500, 1e-3, info, stalled);
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(given, c.mus);
        EXPECT_EQ(stalled, c.stalled);
    }
}

// "C = D" beside "A = B" with only A observed: the rates of C = D do not change the fit. From
// either start the fit holds them where they stand, says so, and gives k+1 and k-1 the errors
// and chi2 of A = B alone, with the degrees of freedom of two fitted rates.
TEST(FitEndHeld, RatesTheDataCannotSeeAreHeldAndUndetermined) {
    NoisyAB d(1.0, 0.5, 1.0, 31);
    double m1 = 1.0, m2 = 0.5, se1, se2;
    d.minimum(m1, m2, se1, se2);
    for (double spectator : {2.9, 0.5}) {
        SCOPED_TRACE(testing::Message() << "k+2 from " << spectator);
        KineticSystem fitSys, jacSys;
        for (KineticSystem* s : {&fitSys, &jacSys}) {
            ASSERT_EQ(s->reactionsAddByFullText("A = B\nC = D"), 1);
            for (int e = 0; e < 2; e++) {
                KineticExperiment* x = s->newExperiment();
                x->mixstepSetDuration(0, d.t.back());
                x->observableInstructions.add(strdup("A"));
                x->viewInfo.putD("integratorErrorTolerance", 1e-10);
            }
            s->allocParameterInfo(nullptr);
            const double k[4] = {0.8, 0.7, spectator, 1.3};
            for (int i = 0; i < 4; i++) s->paramSetReactionRate(i, k[i]);
            for (KPI& p : s->paramInfo)
                if (p.type == KPI::PI_INIT_COND)
                    p.value = p.reagent == s->reagentFindByName("A") ? kA0[p.experiment]
                              : p.reagent == s->reagentFindByName("C") ? 1.0 : 0.0;
            s->compile();
        }
        FitData fd;
        for (int e = 0; e < 2; e++) {
            std::vector<double> s(d.t.size(), kSigma);
            setMeasured(fitSys.experiments.vec[e], 0, makeTrace(d.t, d.y[e], &s));
            fitSys.experiments.vec[e]->fitContext.observableFitEnabled[0] = 1;
        }
        modelFitRecord(fd, fitSys, jacSys);
        ASSERT_GT(setupExpFitDataContexts(fd, 9999), 0);
        for (int i = 0; i < fd.paramTotal(); i++)
            if (fd.paramByOrder(i)->paramType == 7) fd.paramByOrder(i)->constraint = CT_FIXED;
        testing::internal::CaptureStdout();
        fit(fd, 0, nullptr);
        testing::internal::GetCapturedStdout();
        ASSERT_EQ(fd.properties.getI("aborted", -1), 0);
        EXPECT_DOUBLE_EQ(fd.paramByName("k+2")->bestFitVal, spectator);
        EXPECT_DOUBLE_EQ(fd.paramByName("k-2")->bestFitVal, 1.3);
        for (const char* k : {"k+2", "k-2"}) {
            EXPECT_TRUE(std::isnan(fd.paramByName(k)->covarStdError)) << k;
            EXPECT_FALSE(std::signbit(fd.paramByName(k)->covarStdError)) << k;
        }
        char why[512];
        int len = sizeof why;
        EXPECT_STREQ(fd.properties.getS("undeterminedWhy", "", why, &len),
                     "k+2 does not change the fit\nk-2 does not change the fit");
        EXPECT_NEAR(fd.paramByName("k+1")->bestFitVal, m1, 0.1 * se1);
        EXPECT_NEAR(fd.paramByName("k-1")->bestFitVal, m2, 0.1 * se2);
        EXPECT_NEAR(fd.paramByName("k+1")->covarStdError, se1, 0.02 * se1);
        EXPECT_NEAR(fd.paramByName("k-1")->covarStdError, se2, 0.02 * se2);
        EXPECT_EQ(fd.dof, 2 * (int)d.t.size() - 2);
    }
}

}  // namespace
