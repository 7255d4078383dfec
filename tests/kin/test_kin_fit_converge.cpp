// One global model fit, from a plain start, reaches the least-squares minimum that an
// independent least-squares solver (python3 with scipy's least_squares on the same data,
// simulated by scipy's own integrator at a tight tolerance, or a Gauss-Newton fit of our own
// with forward sensitivities) or NIST's certified values give:
// chi2 within 0.1 % of the reference, and the fit says it converged. The data are the
// exact curves (a fine fixed-step RK4 here) plus noise from a small integer generator that the
// reference's script (data/fit_converge_reference.py) repeats bit for bit. And a direction the
// data cannot tell reads undetermined, whatever the start.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "model_fit_fixture.h"
#include "reference_curves.h"

using namespace modelfit;

namespace {

using refcurves::evenTimes;
using refcurves::Lcg;
using refcurves::Rhs;
using refcurves::rk4;
using refcurves::State;

// One experiment: starting concentrations by species, the observables and each one's data.
struct ExperimentSetup {
    std::vector<std::pair<std::string, double>> start;
    std::vector<std::string> observables;
    std::vector<std::vector<double>> data;
    double duration;
};

// A model fit over measured data, built on plain kinetic systems as the engine's fit runs it.
struct Study {
    KineticSystem fit, jac;
    FitData fd;
    std::vector<double> times;
    double sigma = 0;  // 0: the data carry no sigma

    void build(KineticSystem& s, const char* mechanism, const std::vector<ExperimentSetup>& exps,
               const std::vector<double>& rates, double tolerance) {
        ASSERT_GE(s.reactionsAddByFullText(mechanism), 1);
        for (const ExperimentSetup& x : exps) {
            KineticExperiment* e = s.newExperiment();
            e->mixstepSetDuration(0, x.duration);
            for (const std::string& o : x.observables) e->observableInstructions.add(strdup(o.c_str()));
            e->viewInfo.putD("integratorErrorTolerance", tolerance);
        }
        s.allocParameterInfo(nullptr);
        for (size_t r = 0; r < rates.size(); r++) s.paramSetReactionRate((int)r, rates[r]);
        for (KineticParameterInfo& p : s.paramInfo)
            if (p.type == KineticParameterInfo::PI_INIT_COND) p.value = 0.0;
        for (size_t e = 0; e < exps.size(); e++)
            for (const auto& c : exps[e].start) s.paramSetIC((int)e, s.reagentFindByName(c.first.c_str()), c.second);
        s.compile();
    }
    // The fitted starting concentrations: "species" in every experiment; the others are held.
    void setUp(const char* mechanism, const std::vector<ExperimentSetup>& exps, const std::vector<double>& rates,
               const std::vector<std::string>& fittedStarts = {}, const std::vector<int>& heldRates = {},
               double tolerance = 1e-9) {
        build(fit, mechanism, exps, rates, tolerance);
        build(jac, mechanism, exps, rates, tolerance);
        for (size_t e = 0; e < exps.size(); e++) {
            KineticExperiment* x = fit.experiments.vec[e];
            for (size_t o = 0; o < exps[e].data.size(); o++) {
                std::vector<double> s(times.size(), sigma);
                setMeasured(x, (int)o, makeTrace(times, exps[e].data[o], sigma > 0 ? &s : nullptr));
                x->fitContext.observableFitEnabled[o] = 1;
            }
        }
        for (KineticParameterInfo& p : fit.paramInfo)
            if (p.type == KineticParameterInfo::PI_INIT_COND)
                for (const std::string& f : fittedStarts) p.fitFlag = p.fitFlag || f == fit.reagents.vec[p.reagent];
        modelFitRecord(fd, fit, jac);
        ASSERT_GT(setupExpFitDataContexts(fd, 9999), 0);
        for (int i = 0; i < fd.paramTotal(); i++) {
            ParamInfo* p = fd.paramByOrder(i);
            if (p->paramType != 7) continue;
            bool fitted = false;
            for (const std::string& f : fittedStarts) fitted = fitted || p->name == f + "_e" + std::to_string(fit.experiments.vec[0]->id) + "_m0";
            if (!fitted) p->constraint = CT_FIXED;
        }
        for (int r : heldRates) {
            std::string name = (r % 2 == 0 ? "k+" : "k-") + std::to_string(r / 2 + 1);
            fd.paramByName(name.c_str())->constraint = CT_FIXED;
        }
    }
};

// "A + B = C", "C = D" observed as C + D, A0 = 1 and B0 = 1 or 2, 200 points on 0..5 s with
// sigma 0.002, data at rates 2, 0.5, 1, 0.1 with the noise of seed, simulated at tolerance.
void twoExperimentStudyOn(Study& s, const std::vector<double>& start, uint64_t seed, double tolerance) {
    s.times = evenTimes(200, 5.0);
    s.sigma = 0.002;
    const double k[4] = {2, 0.5, 1, 0.1};
    Rhs f = [&](const State& y) {
        double r1 = k[0] * y[0] * y[1] - k[1] * y[2], r2 = k[2] * y[2] - k[3] * y[3];
        return State{-r1, -r1, r1 - r2, r2};
    };
    Lcg g(seed);
    std::vector<ExperimentSetup> exps;
    for (double b0 : {1.0, 2.0}) {
        ExperimentSetup x{{{"A", 1.0}, {"B", b0}}, {"C + D"}, {{}}, 5.0};
        for (const State& y : rk4(f, {1.0, b0, 0, 0}, s.times)) x.data[0].push_back(y[2] + y[3] + s.sigma * g.gauss());
        exps.push_back(x);
    }
    s.setUp("A + B = C\nC = D", exps, start, {}, {}, tolerance);
}

void twoExperimentStudy(Study& s, const std::vector<double>& start) { twoExperimentStudyOn(s, start, 20261215, 1e-9); }

// The study on other noise, at the tolerance a new experiment gets: from 1/1/1/1 the iteration's
// coarse differences lead it to where C = D is all but undone (k-2 near 1,000) and stall there
// near chi2 28,000, so the descent to the minimum is the accurate Jacobian's.
void stallingStudy(Study& s, const std::vector<double>& start) { twoExperimentStudyOn(s, start, 4, 1e-8); }

// The reversible chain A = B = ... = J (18 rates), three experiments that start from A, E
// and J and observe three species each, 100 points on 0..10 s with sigma 0.005.
void reversibleChain(Study& s, const std::vector<double>& start) {
    s.times = evenTimes(100, 10.0);
    s.sigma = 0.005;
    const double kf[9] = {1.5, 0.8, 2.2, 1.1, 0.6, 1.9, 1.3, 0.9, 2.5};
    const double kb[9] = {0.4, 0.3, 0.7, 0.5, 0.2, 0.6, 0.35, 0.45, 0.8};
    Rhs f = [&](const State& y) {
        State d(10, 0.0);
        for (int i = 0; i < 9; i++) {
            double r = kf[i] * y[(size_t)i] - kb[i] * y[(size_t)i + 1];
            d[(size_t)i] -= r, d[(size_t)i + 1] += r;
        }
        return d;
    };
    const char* species = "ABCDEFGHIJ";
    const int first[3] = {0, 4, 9};
    const int seen[3][3] = {{1, 4, 7}, {0, 5, 9}, {2, 6, 8}};
    Lcg g(918);
    std::vector<ExperimentSetup> exps;
    for (int e = 0; e < 3; e++) {
        ExperimentSetup x{{{std::string(1, species[first[e]]), 1.0}}, {}, {}, 10.0};
        State y0(10, 0.0);
        y0[(size_t)first[e]] = 1.0;
        std::vector<State> ys = rk4(f, y0, s.times);
        for (int o = 0; o < 3; o++) {
            x.observables.push_back(std::string(1, species[seen[e][o]]));
            std::vector<double> d;
            for (const State& y : ys) d.push_back(y[(size_t)seen[e][o]] + s.sigma * g.gauss());
            x.data.push_back(d);
        }
        exps.push_back(x);
    }
    s.setUp("A = B\nB = C\nC = D\nD = E\nE = F\nF = G\nG = H\nH = I\nI = J", exps, start);
}

// NIST StRD Lanczos3, y = b1 exp(-b2 x) + b3 exp(-b4 x) + b5 exp(-b6 x), as three decays
// A = P, B = Q, C = R observed as A + B + C: rates b2, b4, b6 and starting concentrations
// b1, b3, b5 fitted, unweighted; NIST's second start.
void lanczos3(Study& s, const std::vector<double>&) {
    static const double y[24] = {2.5134, 2.0443, 1.6684, 1.3664, 1.1232, 0.9269, 0.7679, 0.6389,
                                 0.5338, 0.4479, 0.3776, 0.3197, 0.2720, 0.2325, 0.1997, 0.1723,
                                 0.1493, 0.1301, 0.1138, 0.1000, 0.0883, 0.0783, 0.0698, 0.0624};
    s.times = evenTimes(24, 1.15);
    s.sigma = 0;
    ExperimentSetup x{{{"A", 0.5}, {"B", 3.6}, {"C", 4.0}}, {"A + B + C"}, {std::vector<double>(y, y + 24)}, 1.15};
    s.setUp("A = P\nB = Q\nC = R", {x}, {0.7, 0, 4.2, 0, 6.3, 0}, {"A", "B", "C"}, {1, 3, 5}, 1e-11);
}

// Lotka-Volterra X = X + X, X + Y = Y + Y, Y = W seen through X from X 1.5, Y 1: the first 250
// points (45 periods) of the error tests' 91-period data file (made at rates 1, 1, 1 with sigma
// 0.01), at the tolerance a new experiment gets. Its reference is a Gauss-Newton fit with forward
// sensitivities by RK4 at a step of 2e-3 (data/lotka_volterra_reference.py): chi2 253.532522 at
// 0.99956951, 1.00047427, 1.00043239. From 2 % off the truth the phase is a large part of a
// period off at the end: the iteration's coarse differences and then the end's forward ones
// stall, and the build before ended there "not converged" at chi2 797, since the damping their
// failed step had raised held every step of the better Jacobians to nothing (the whole 91
// periods, a benchmark row, stopped so at chi2 2,396 of 501.9).
void lotkaVolterra45(Study& s, const std::vector<double>& start) {
    const char* root = getenv("KIN_TEST_DATA");
    std::ifstream in(std::string(root ? root : "tests") + "/kin/data/lotka_volterra_91.txt");
    ASSERT_TRUE(in.good());
    std::vector<double> y;
    std::string line;
    while (std::getline(in, line) && s.times.size() < 250) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream row(line);
        double a, b;
        if (row >> a >> b) s.times.push_back(a), y.push_back(b);
    }
    ASSERT_EQ(s.times.size(), 250u);
    s.sigma = 0.01;
    ExperimentSetup x{{{"X", 1.5}, {"Y", 1.0}}, {"X"}, {y}, s.times.back()};
    s.setUp("X = X + X\nX + Y = Y + Y\nY = W", {x}, start, {}, {1, 3, 5}, 1e-7);
}

struct Case {
    const char* name;
    void (*build)(Study&, const std::vector<double>&);
    std::vector<double> start;
    double referenceChi2;  // scipy's least_squares, or NIST's certified residual sum of squares
    double within;         // relative
    // The simulations a fit may take (its residuals, and each Jacobian's one per value); 0: any.
    int maxSimulations;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class FitConverges : public ::testing::TestWithParam<Case> {};

TEST_P(FitConverges, OneFitReachesTheReferenceMinimum) {
    const Case& c = GetParam();
    Study s;
    c.build(s, c.start);
    ASSERT_FALSE(HasFatalFailure());
    fit(s.fd, 0, nullptr);
    SCOPED_TRACE(testing::Message() << "stop: " << s.fd.properties.getS("fitStopReason", "") << " status "
                                    << s.fd.properties.getS("fitStopStatus", ""));
    EXPECT_EQ(s.fd.properties.getI("aborted", -1), 0);
    EXPECT_TRUE(s.fd.properties.has("fitTime"));
    EXPECT_NEAR(s.fd.chi2, c.referenceChi2, c.within * c.referenceChi2);
    EXPECT_EQ(s.fd.properties.getI("fitNotConverged", 0), 0) << s.fd.properties.getS("fitNotConvergedWhy", "");
    if (c.maxSimulations > 0) {
        EXPECT_LE(s.fd.fnCount + s.fd.jacCount * s.fd.paramCount(-1, 1, 0), c.maxSimulations);
    }
}

INSTANTIATE_TEST_SUITE_P(
    References, FitConverges,
    // The stalling study's bound: the build before took 752 simulations from 1/1/1/1, its end
    // stepping with the fully measured Jacobian all the way down.
    ::testing::Values(Case{"TwoExperimentsFromDefaultRates", twoExperimentStudy, {10, 1, 10, 1}, 349.618640, 1e-3, 0},
                      Case{"TwoExperimentsFromOnes", twoExperimentStudy, {1, 1, 1, 1}, 349.618640, 1e-3, 0},
                      Case{"StallingStudyFromDefaultRates", stallingStudy, {10, 1, 10, 1}, 432.892290, 1e-3, 0},
                      Case{"StallingStudyFromOnes", stallingStudy, {1, 1, 1, 1}, 432.892290, 1e-3, 650},
                      Case{"ChainOf18RatesFromOnes", reversibleChain, std::vector<double>(18, 1.0), 883.116980, 1e-3, 0},
                      Case{"Lanczos3AsDecaysFromNistStart2", lanczos3, {}, 1.6117193594e-08, 1e-3, 0},
                      Case{"LotkaVolterra45PeriodsFrom2PercentOff", lotkaVolterra45, {1.02, 0, 1.02, 0, 0.98, 0}, 253.532522, 1e-3, 0}),
    [](const ::testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

}  // namespace

namespace {

std::string text(FitData& fd, const char* key) {
    char buf[1024] = {0};
    int len = sizeof buf - 1;
    const char* got = fd.properties.getS(key, "", buf, &len);
    return got ? std::string(got) : std::string();
}

// Three iterations leave Lanczos3 far up its curved valley: the fit gives its values but says
// it did not converge, and why. The limit is the limit: the fit ends where three plain levmar
// iterations from the same start end (a DuvAvovi refit runs just those), and only measures the
// errors there; its status counts three iterations.
TEST(FitStopsShort, IterationLimitIsSaidInWords) {
    struct DuvAvoviFlagGuard {
        ~DuvAvoviFlagGuard() { gComputingDuvAvovi = false; }
    } guard;
    Study plain;
    lanczos3(plain, {});
    ASSERT_FALSE(HasFatalFailure());
    plain.fd.settings.levmarMaxIter = 3;
    gComputingDuvAvovi = true;
    fit(plain.fd, 0, nullptr);
    gComputingDuvAvovi = false;

    Study s;
    lanczos3(s, {});
    ASSERT_FALSE(HasFatalFailure());
    s.fd.settings.levmarMaxIter = 3;
    fit(s.fd, 0, nullptr);
    EXPECT_TRUE(s.fd.properties.has("fitTime"));
    EXPECT_GT(s.fd.chi2, 1.5 * 1.6117193594e-08);
    EXPECT_EQ(s.fd.properties.getI("fitNotConverged", 0), 1);
    std::string why = text(s.fd, "fitNotConvergedWhy");
    EXPECT_EQ(why.find("the iteration limit (3 iterations) was reached"), 0u) << why;
    double iterations = -1;
    EXPECT_EQ(sscanf(text(s.fd, "fitStopStatus").c_str(), "iter:%lf", &iterations), 1);
    EXPECT_EQ(iterations, 3);
    for (int i = 0; i < s.fd.paramTotal(); i++) {
        ParamInfo* p = s.fd.paramByOrder(i);
        if (!p->usedByFit()) continue;
        EXPECT_DOUBLE_EQ(p->bestFitVal, plain.fd.paramByName(p->name)->bestFitVal) << p->name;
    }
    // The errors are measured all the same.
    EXPECT_TRUE(std::isfinite(s.fd.paramByName("k+1")->covarStdError));
}

// A model that can be simulated at no values (a negative dilution time): the fit says where
// the simulation failed, counts the failed trials, and is no converged result.
TEST(FitStopsShort, FailedSimulationsAreSaidInWords) {
    Study s;
    twoExperimentStudy(s, {1, 1, 1, 1});
    ASSERT_FALSE(HasFatalFailure());
    s.fit.experiments.vec[1]->mixstepDilutionTime = -1.0;
    fit(s.fd, 0, nullptr);
    EXPECT_GE(s.fd.properties.getI("fitFailedSimulations", 0), 1);
    std::string stop = text(s.fd, "fitStopReason");
    EXPECT_EQ(stop.find("NaN"), std::string::npos) << stop;
    std::string where = "the simulation failed at t = 0 for experiment 2";
    // Nothing could be simulated: no result, and the failure is the reason given.
    EXPECT_FALSE(s.fd.properties.has("fitTime")) << stop;
    EXPECT_EQ(s.fd.properties.getI("fitFailed", 0), 1);
    EXPECT_EQ(stop.find("Fit failed: " + where), 0u) << stop;
}

// "A = B", "B -> C" observed through C only, A = B fast: data from k+1 = k-1 = 1e4, k+2 = 1
// (the closed form of the linear system plus noise, sigma 0.002, 200 points on 0..10 s), at
// the default integrator tolerance. C(t) depends on the three rates only through k+1 + k-1 +
// k+2 and k+1 k+2, so one direction is exactly invisible. From these starts the build before
// showed numbers along it (376 +- 2,872 from 30/30/1; 194,003 +- 4.9e7, "converged", from
// 10/10/1), since the Jacobian's measured error missed the simulation's own error that both of
// its difference steps share. Every rate's error is now undetermined with the reason, or a
// number smaller than the rate; none is a number the data cannot give.
TEST(FitUndetermined, TiedDirectionOfAFastEquilibriumSeenThroughItsProduct) {
    for (std::vector<double> start : {std::vector<double>{30, 30, 1, 0}, std::vector<double>{10, 10, 1, 0}}) {
        SCOPED_TRACE(testing::Message() << "from " << start[0] << "/" << start[1] << "/" << start[2]);
        Study s;
        s.times = evenTimes(200, 10.0);
        s.sigma = 0.002;
        const double k1 = 1e4, km1 = 1e4, k2 = 1;
        // A and B of the linear system from A0 = 1: eigenvalues l1 (fast) and l2 of
        // [[-k1, km1], [k1, -(km1 + k2)]], whose sum and product are -(k1 + km1 + k2) and k1 k2.
        double sum = k1 + km1 + k2, root = sqrt(sum * sum - 4 * k1 * k2);
        double l1 = (-sum - root) / 2, l2 = k1 * k2 / l1, a1 = (-k1 - l2) / (l1 - l2), a2 = 1 - a1;
        Lcg g(4242);
        ExperimentSetup x{{{"A", 1.0}}, {"C"}, {{}}, 10.0};
        for (double t : s.times) {
            double A = a1 * exp(l1 * t) + a2 * exp(l2 * t);
            double B = (a1 * (l1 + k1) * exp(l1 * t) + a2 * (l2 + k1) * exp(l2 * t)) / km1;
            x.data[0].push_back(1 - A - B + s.sigma * g.gauss());
        }
        s.setUp("A = B\nB = C", {x}, start, {}, {3}, 1e-7);
        ASSERT_FALSE(HasFatalFailure());
        fit(s.fd, 0, nullptr);
        ASSERT_TRUE(s.fd.properties.has("fitTime"));
        std::string why = text(s.fd, "undeterminedWhy");
        int undetermined = 0;
        for (const char* k : {"k+1", "k-1", "k+2"}) {
            ParamInfo* p = s.fd.paramByName(k);
            if (std::isnan(p->covarStdError)) {
                undetermined++;
                continue;
            }
            EXPECT_LT(p->covarStdError, p->bestFitVal) << k << " = " << p->bestFitVal << "\n" << why;
        }
        EXPECT_GE(undetermined, 2) << why;
        EXPECT_NE(why.find("tied"), std::string::npos) << why;
    }
}

// C of "A = B", "B -> C" from A0 = 1 (no B, no C) at rates k1, km1, k2, in closed form: the
// eigenvalues l1 (fast) and l2 of [[-k1, km1], [k1, -(km1 + k2)]], whose sum and product are
// -(k1 + km1 + k2) and k1 k2.
double fastEquilibriumProduct(double k1, double km1, double k2, double t) {
    double sum = k1 + km1 + k2, root = sqrt(sum * sum - 4 * k1 * k2);
    double l1 = (-sum - root) / 2, l2 = k1 * k2 / l1, a1 = (-k1 - l2) / (l1 - l2), a2 = 1 - a1;
    double A = a1 * exp(l1 * t) + a2 * exp(l2 * t);
    double B = (a1 * (l1 + k1) * exp(l1 * t) + a2 * (l2 + k1) * exp(l2 * t)) / km1;
    return 1 - A - B;
}

// The decay "D = E" (held back rate) beside "A = B", "B = C": D from 1, observed as C + D.
const double kSecondDecay = 0.2;

struct TiedStart {
    std::string name;
    bool secondDecay;      // C + D observed, D's rate fitted too
    double tolerance;      // the experiment's integrator tolerance
    std::vector<double> start;  // k+1, k-1, k+2 (and D's rate)
    bool everyRun;         // run in every test run; the others with KIN_FIT_EVERY_START set
};

void PrintTo(const TiedStart& c, std::ostream* os) { *os << c.name; }

class FitUndeterminedFromEveryStart : public ::testing::TestWithParam<TiedStart> {};

// "A = B", "B -> C" seen through C only (or C + D beside a second decay), A = B fast: data from
// k+1 = k-1 = 1e4, k+2 = 1 (closed form plus noise, sigma 0.002, 200 points on 0..10 s). C(t)
// depends on the rates only through k+1 + k-1 + k+2 and k+1 k+2, and on those two only as far
// as the fast phase shows, which it does not here: the data fix the slow rate and no more. From
// every start and at both tolerances the fit may end anywhere along that valley, but what it
// shows is what the data give: every rate's error is undetermined with its reason named, or a
// number smaller than the rate (the build before showed k+1 = 434,790 +- 2.5e8, "converged",
// from 10/10/1 at 1e-9, and 37,074 +- 1.8e6 from 15/15/1 at 1e-7); a rate that ran off is said
// in "not converged". D's rate keeps the error of the two-rate fit that only sees the slow rate
// and D's (closed form, Gauss-Newton here), within the spread the valley's weak directions give
// it; the build before left it undetermined from 45/45/1/0.3, where a column of k+1 measured to
// 7 % spoilt the tolerance of every direction.
TEST_P(FitUndeterminedFromEveryStart, TiedRatesReadUndeterminedWithTheirReason) {
    const TiedStart& c = GetParam();
    if (!c.everyRun && !getenv("KIN_FIT_EVERY_START")) GTEST_SKIP() << "set KIN_FIT_EVERY_START to run every start";
    Study s;
    s.times = evenTimes(200, 10.0);
    s.sigma = 0.002;
    Lcg g(4242);
    ExperimentSetup x{{{"A", 1.0}}, {"C"}, {{}}, 10.0};
    if (c.secondDecay) x = ExperimentSetup{{{"A", 1.0}, {"D", 1.0}}, {"C + D"}, {{}}, 10.0};
    std::vector<double> y;
    for (double t : s.times) {
        double v = fastEquilibriumProduct(1e4, 1e4, 1, t) + (c.secondDecay ? exp(-kSecondDecay * t) : 0.0);
        y.push_back(v + s.sigma * g.gauss());
    }
    x.data[0] = y;
    if (c.secondDecay)
        s.setUp("A = B\nB = C\nD = E", {x}, {c.start[0], c.start[1], c.start[2], 0, c.start[3], 0}, {}, {3, 5},
                c.tolerance);
    else
        s.setUp("A = B\nB = C", {x}, {c.start[0], c.start[1], c.start[2], 0}, {}, {3}, c.tolerance);
    ASSERT_FALSE(HasFatalFailure());
    testing::internal::CaptureStdout();
    fit(s.fd, 0, nullptr);
    testing::internal::GetCapturedStdout();
    ASSERT_TRUE(s.fd.properties.has("fitTime"));
    std::string why = text(s.fd, "undeterminedWhy");
    SCOPED_TRACE(testing::Message() << "undetermined: " << why << "\nnot converged: " << text(s.fd, "fitNotConvergedWhy"));
    int undetermined = 0;
    for (const char* k : {"k+1", "k-1", "k+2"}) {
        ParamInfo* p = s.fd.paramByName(k);
        if (std::isnan(p->covarStdError)) {
            undetermined++;
            EXPECT_NE(why.find(k), std::string::npos) << k;
            continue;
        }
        EXPECT_LT(p->covarStdError, p->bestFitVal) << k << " = " << p->bestFitVal;
    }
    EXPECT_GE(undetermined, 2);
    if (!c.secondDecay) return;
    // The two-rate reference: y = 1 - exp(-l t) + exp(-kd t), by Gauss-Newton from the truth.
    double l = 0.5, kd = kSecondDecay, A[3] = {0, 0, 0};
    for (int it = 0; it < 30; it++) {
        double g0 = 0, g1 = 0;
        A[0] = A[1] = A[2] = 0;
        for (size_t i = 0; i < s.times.size(); i++) {
            double t = s.times[i], r = (1 - exp(-l * t) + exp(-kd * t) - y[i]) / s.sigma;
            double j0 = t * exp(-l * t) / s.sigma, j1 = -t * exp(-kd * t) / s.sigma;
            A[0] += j0 * j0, A[1] += j0 * j1, A[2] += j1 * j1, g0 += j0 * r, g1 += j1 * r;
        }
        double det = A[0] * A[2] - A[1] * A[1];
        l -= (A[2] * g0 - A[1] * g1) / det;
        kd -= (A[0] * g1 - A[1] * g0) / det;
    }
    double se = sqrt(A[0] / (A[0] * A[2] - A[1] * A[1]));
    ParamInfo* d = s.fd.paramByName("k+3");
    EXPECT_NEAR(d->bestFitVal, kd, se);
    EXPECT_NEAR(d->covarStdError, se, 0.15 * se);
}

std::vector<TiedStart> tiedStarts() {
    std::vector<TiedStart> out;
    struct Row {
        const char* name;
        std::vector<double> start;
    };
    const Row seenThroughC[] = {{"1_1_1", {1, 1, 1}},          {"3_3_1", {3, 3, 1}},
                                {"10_10_1", {10, 10, 1}},      {"15_15_1", {15, 15, 1}},
                                {"20_20_1", {20, 20, 1}},      {"30_30_1", {30, 30, 1}},
                                {"50_50_1", {50, 50, 1}},      {"100_100_1", {100, 100, 1}},
                                {"300_300_1", {300, 300, 1}},  {"1000_1000_1", {1000, 1000, 1}},
                                {"10_10_0p3", {10, 10, 0.3}},  {"100_10_1", {100, 10, 1}},
                                {"10_100_3", {10, 100, 3}}};
    for (double tolerance : {1e-7, 1e-9}) {
        for (const Row& r : seenThroughC) {
            std::string name = std::string("SeenThroughC_") + r.name + (tolerance < 1e-8 ? "_At1e9" : "_At1e7");
            bool every = (tolerance > 1e-8 && !strcmp(r.name, "15_15_1")) || (tolerance < 1e-8 && !strcmp(r.name, "10_10_1"));
            out.push_back({name, false, tolerance, r.start, every});
        }
    }
    const Row besideD[] = {{"100_100_2_0p3", {100, 100, 2, 0.3}}, {"30_30_1_0p3", {30, 30, 1, 0.3}},
                           {"50_50_1_0p1", {50, 50, 1, 0.1}},     {"10_10_1_0p3", {10, 10, 1, 0.3}},
                           {"15_15_1_0p3", {15, 15, 1, 0.3}},     {"20_20_1_0p3", {20, 20, 1, 0.3}},
                           {"25_25_1_0p3", {25, 25, 1, 0.3}},     {"35_35_1_0p3", {35, 35, 1, 0.3}},
                           {"40_40_1_0p3", {40, 40, 1, 0.3}},     {"45_45_1_0p3", {45, 45, 1, 0.3}},
                           {"60_60_1_0p3", {60, 60, 1, 0.3}},     {"1_1_1_1", {1, 1, 1, 1}},
                           {"1000_1000_1_0p3", {1000, 1000, 1, 0.3}}};
    for (const Row& r : besideD) {
        std::string name = std::string("BesideD_") + r.name;
        bool every = !strcmp(r.name, "45_45_1_0p3") || !strcmp(r.name, "30_30_1_0p3");
        out.push_back({name, true, 1e-7, r.start, every});
    }
    return out;
}

INSTANTIATE_TEST_SUITE_P(Starts, FitUndeterminedFromEveryStart, ::testing::ValuesIn(tiedStarts()),
                         [](const testing::TestParamInfo<TiedStart>& i) { return i.param.name; });

// A B = C observed as B + C: no rate changes what the data see, so the fit ends where it
// started, which is no minimum: "not converged", and why.
TEST(FitStopsShort, PlateauWhereNothingChangesIsNotAMinimum) {
    Study s;
    s.times = evenTimes(50, 5.0);
    s.sigma = 0.01;
    std::vector<double> y;
    for (size_t i = 0; i < s.times.size(); i++) y.push_back(1.0 + 0.01 * (i % 2 ? 1 : -1));
    ExperimentSetup x{{{"B", 1.0}}, {"B + C"}, {y}, 5.0};
    s.setUp("B = C", {x}, {1.0, 0.5});
    ASSERT_FALSE(HasFatalFailure());
    fit(s.fd, 0, nullptr);
    EXPECT_EQ(s.fd.properties.getI("fitNotConverged", 0), 1);
    std::string why = text(s.fd, "fitNotConvergedWhy");
    EXPECT_EQ(why.find("no fitted value changes the fit where it stopped"), 0u) << why;
}

}  // namespace
