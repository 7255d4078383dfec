// The seventeen empirical fit functions: values against their closed forms, analytic
// Jacobians against central differences, exact and noisy data refitted through levmar from
// the initial guesses, the curve of evaluate-only mode, weighting, held parameters and the
// guards that keep every value finite or reported.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <thread>

#include "empirical_fixture.h"
#include "kineticbase.h"
#include "sffit_shared.h"

using namespace emptest;

namespace {

// One model of the table: its source parameters (effective values) and abscissas.
struct ModelCase {
    // Also the index into the function tables, so it must be a type with a registered function and
    // Jacobian.
    int type;
    // Ordered as the parameter names of the type: for FT_EXP1, {4, 0.5, 1} is a1 = 4, b1 = 0.5, a0
    // = 1. Rates and other squared parameters are given here as they act in the formula, not as
    // the square roots the fitter moves.
    std::vector<double> v;
    double xEnd;
    // Must be at least 2, because the spacing is found by dividing by points - 1.
    int points;
};

// Built once and shared by the value, Jacobian and refit tests. Terms of multi-exponential models
// are listed fastest rate first, and the refits compare by position, so the order within a row
// matters. FT_POLY has four values, which fits degree 3.
const std::vector<ModelCase>& modelCases() {
    static const std::vector<ModelCase> cases = {
        {FT_LINEAR, {0.7, 1.5}, 10, 60},
        {FT_EXP1, {4, 0.5, 1}, 10, 60},
        {FT_EXP2, {3, 3.0, 2, 0.3, 0.5}, 10, 80},
        {FT_EXP3, {2, 4, 1.5, 1.2, 1, 0.35, 0.2}, 10, 120},
        {FT_EXP4, {1, 3.5, 1, 1.3, 1, 0.8, 1, 0.4, 0.3}, 10, 200},
        {FT_BURST1, {3, 1.5, 0.2, 0.5}, 10, 60},
        {FT_BURST2, {2, 3, 1.5, 0.6, 0.1, 0.3}, 10, 100},
        {FT_BURST3, {1, 4.5, 1, 1.2, 1, 0.8, 0.05, 0.4}, 10, 160},
        {FT_POLY, {0.5, -0.2, 0.03, 1}, 10, 40},
        {FT_HYPERBOLA, {5, 3, 0.5}, 20, 40},
        {FT_MM, {4, 2.5}, 20, 40},
        {FT_MM2, {2, 5}, 20, 40},
        {FT_QUADRATIC, {3, 0.5, 4, 0.2}, 20, 40},
        {FT_HILL, {2, 3, 2.5, 0.1}, 20, 40},
        {FT_2SBINDING, {2, 0.8, 0.5, 0.1}, 20, 40},
        {FT_3SBINDING, {2, 0.8, 0.5, 0.3, 0.1}, 20, 40},
        {FT_4SBINDING, {2, 0.8, 0.5, 0.3, 0.2, 0.1}, 20, 60},
    };
    return cases;
}

// Evenly spaced from 0 to xEnd with both ends included. The product with xEnd is taken first and
// is a double, so the division is not an integer one: 60 points to 10 give steps of 10/59.
std::vector<double> abscissas(const ModelCase& c) {
    std::vector<double> t(c.points);
    for (int i = 0; i < c.points; i++) t[i] = c.xEnd * i / (c.points - 1);
    return t;
}

// Noise-free ordinates from the reference formula rather than from the function under test, so a
// refit cannot agree with its own mistake.
std::vector<double> exactData(const ModelCase& c, const std::vector<double>& t) {
    std::vector<double> y;
    for (double x : t) y.push_back(closedForm(c.type, c.v, x));
    return y;
}

// Starting values as the fit set-up makes them: the exponential rules for types 1 .. 8,
// the data's ends and half-saturation point for the others.
std::vector<double> initialGuess(int type, KineticTrace& data) {
    int last = data.cols - 1;
    double y0 = data.data[0], y1 = data.data[last];
    if (type <= FT_BURST3) {
        int nExps;
        bool linear;
        getNumExponentials(type, &nExps, &linear);
        VectorN rates, amps;
        // One slot more than there are exponentials: the last rate holds the slope of a linear
        // term and the last amplitude holds the offset.
        rates.alloc(nExps + 1);
        amps.alloc(nExps + 1);
        guessInitialParams(type, &data, 0, last, 0, rates, amps, FitSettings());
        std::vector<double> v;
        if (type == FT_LINEAR) {
            v = {rates[0], amps[0]};
        } else {
            // Amplitudes and rates come back in separate vectors and are interleaved into
            // parameter order. Two exponentials with a slope give a1 b1 a2 b2 b3 a0, the slope and
            // offset being appended after the loop.
            for (int k = 0; k < nExps; k++) v.insert(v.end(), {amps[k], rates[k]});
            if (linear) v.push_back(rates[nExps]);
            v.push_back(amps[nExps]);
        }
        // The vectors are released by hand, after their values have been copied into v.
        rates.destroy();
        amps.destroy();
        return v;
    }
    // The abscissa of half saturation serves as the starting Kd or Km of the binding and rate
    // models below.
    double k = guessKdHyperbola(&data, 0, 0, last);
    switch (type) {
    // Four values, so this start only suits a polynomial of degree 3.
    case FT_POLY: return {1, 1, 1, y0};
    case FT_HYPERBOLA: return {y1 - y0, k, y0};
    case FT_MM: return {y1 - y0, k};
    // The parameter order is kon then kcat, so the amplitude comes second here, unlike in FT_MM.
    case FT_MM2: return {k, y1 - y0};
    // In the quadratic, half of E is bound at x = Kd + E/2. With Kd = k/2 and E = k that is k/2 +
    // k/2 = k, so the starting curve keeps the half-saturation point read from the data.
    case FT_QUADRATIC: return {y1 - y0, k / 2, k, y0};
    case FT_HILL: return {y1 - y0, 1, 2, y0};
    default: break;
    }
    std::vector<double> v = {y1 - y0};
    // One constant per site, which relies on the site types having consecutive numbers:
    // FT_3SBINDING gives 1 + 2 = 3 ones and, with amplitude and offset, the five parameters of
    // that model.
    for (int s = 0; s < type - FT_2SBINDING + 2; s++) v.push_back(1);
    v.push_back(y0);
    return v;
}

// The model curve itself: zero data, unit weights, residual sign off.
std::vector<double> modelAt(EmpiricalFit& f, const std::vector<double>& p) {
    std::vector<double> out;
    // A status of 0 is expected here, so tests that provoke an overflow report call the residuals
    // directly instead of using this helper.
    EXPECT_EQ(f.residuals(p, out), 0);
    return out;
}

std::string typeName(int type) { return "type " + std::to_string(type); }

}  // namespace

// ---------------------------------------------------------------------------
// Tables
// ---------------------------------------------------------------------------

TEST(EmpiricalTables, ParameterCountsAndNames) {
    // Indexed by function type. Entry 0 belongs to FT_NONE, and the 0 at index 9 is the
    // polynomial, whose count depends on the degree setting and is obtained from
    // fitFuncParamCount.
    const int counts[] = {0, 2, 3, 5, 7, 9, 4, 6, 8, 0, 3, 2, 2, 4, 4, 4, 5, 6};
    for (int t = 0; t < FT_MODEL; t++) EXPECT_EQ(funcTypeNumParams[t], counts[t]) << t;
    const char* names[FT_MODEL] = {"",
                                   "b a0",
                                   "a1 b1 a0",
                                   "a1 b1 a2 b2 a0",
                                   "a1 b1 a2 b2 a3 b3 a0",
                                   "a1 b1 a2 b2 a3 b3 a4 b4 a0",
                                   "a1 b1 b2 a0",
                                   "a1 b1 a2 b2 b3 a0",
                                   "a1 b1 a2 b2 a3 b3 b4 a0",
                                   "a1 a2 a3 a0",
                                   "a Kd a0",
                                   "kcat Km",
                                   "kon kcat",
                                   "a Kd E a0",
                                   "a K n a0",
                                   "a K1 K2 a0",
                                   "a K1 K2 K3 a0",
                                   "a K1 K2 K3 K4 a0"};
    for (int t = 1; t < FT_MODEL; t++) {
        std::string joined;
        // The degree argument 3 matters for the polynomial, where it yields a1 a2 a3 a0. The same
        // degree has to be passed when asking for the names.
        for (int i = 0; i < fitFuncParamCount(t, 3); i++) {
            char name[PARAMNAME_MAXLEN];
            fitFuncParamName(t, i, 3, name);
            joined += (i ? " " : "") + std::string(name);
        }
        EXPECT_EQ(joined, names[t]) << t;
        EXPECT_TRUE(fitFuncs[t] && fitJacs[t]) << t;
    }
    // The polynomial has no fixed names in the table; the loop above obtained them through
    // fitFuncParamName.
    EXPECT_EQ(funcTypeParamNames[FT_POLY][0][0], '\0');
    EXPECT_EQ(fitFuncs[FT_NONE], nullptr);
}

TEST(EmpiricalTables, PolynomialDegreeFollowsTheSettingWithinRange) {
    struct Case {
        // The count is the degree clamped to 0 .. 63, plus one for the constant term: 5 gives 6,
        // -4 becomes 0 and gives 1, 1000 becomes 63 and gives 64.
        int setting, count;
    } cases[] = {{3, 4}, {5, 6}, {0, 1}, {-4, 1}, {63, 64}, {64, 64}, {1000, 64}};
    for (const Case& c : cases) EXPECT_EQ(fitFuncParamCount(FT_POLY, c.setting), c.count) << c.setting;
}

// ---------------------------------------------------------------------------
// Values and Jacobians
// ---------------------------------------------------------------------------

TEST(EmpiricalModels, ValuesMatchClosedForms) {
    for (const ModelCase& c : modelCases()) {
        std::vector<double> t = {0, 0.3, 1.7, 4.2, 9.5};
        EmpiricalFit f;
        // Zero data turn each residual, model minus data, into the model value itself.
        f.setup(c.type, t, std::vector<double>(t.size(), 0.0), c.v);
        std::vector<double> got = modelAt(f, f.p);
        for (size_t i = 0; i < t.size(); i++) {
            double want = closedForm(c.type, c.v, t[i]);
            // The tolerance is relative for large values and falls back to an absolute 1e-12 near
            // zero, where a purely relative one could not be met.
            EXPECT_NEAR(got[i], want, 1e-12 * (1 + fabs(want)))
                << typeName(c.type) << " x " << t[i];
            // The curve drawn along the residuals is the model at the same abscissas.
            EXPECT_EQ(f.curve.time[i], t[i]);
            EXPECT_EQ(f.curve.data[i], got[i]);
        }
        EXPECT_EQ(f.curve.cols, (int)t.size());
    }
}

TEST(EmpiricalModels, JacobiansMatchCentralDifferences) {
    // A fixed seed keeps the jittered points the same from run to run.
    std::mt19937 rng(2024);
    std::uniform_real_distribution<double> jitter(0.8, 1.2);
    for (const ModelCase& c : modelCases()) {
        std::vector<double> t = abscissas(c);
        EmpiricalFit f;
        f.setup(c.type, t, std::vector<double>(t.size(), 0.0), c.v);
        std::vector<double> p = f.p;
        // The jitter acts on the fitter's coordinates and keeps their signs. It moves the check
        // away from the round source values, where a wrong term might happen to cancel.
        for (double& x : p) x *= jitter(rng);
        std::vector<double> jac;
        ASSERT_EQ(f.jacobian(p, jac), 0);
        for (int j = 0; j < f.m(); j++) {
            // The step grows with the parameter but never drops below 1e-5. A central difference
            // has a truncation error of order h squared, about 1e-10 here, and rounding adds
            // roughly 1e-11, both well inside the 1e-6 tolerance.
            double h = 1e-5 * std::max(1.0, fabs(p[j]));
            std::vector<double> up = p, down = p;
            up[j] += h;
            down[j] -= h;
            std::vector<double> fu = modelAt(f, up), fd = modelAt(f, down);
            for (int i = 0; i < f.n(); i++) {
                double numeric = (fu[i] - fd[i]) / (2 * h);
                // The Jacobian is stored by rows, one row per point and one column per free
                // parameter: with three parameters, point 2 and parameter 1 are at 2 * 3 + 1 = 7.
                double analytic = jac[(size_t)i * f.m() + j];
                EXPECT_NEAR(analytic, numeric, 1e-6 * (1 + fabs(numeric)))
                    << typeName(c.type) << " param " << j << " point " << i;
            }
        }
    }
}

TEST(EmpiricalModels, ResidualSignFlipsResidualsNotJacobian) {
    EmpiricalFit f;
    std::vector<double> t = {0, 1, 2, 5}, y = {0.5, 1, 2, 3};
    f.setup(FT_EXP1, t, y, {4, 0.5, 1});
    std::vector<double> plain, flipped, j1, j2;
    f.residuals(f.p, plain);
    f.jacobian(f.p, j1);
    // Sign 0 gives model minus data and 1 gives data minus model. At t = 0 the model is 1 and the
    // datum 0.5, so the residual goes from 0.5 to -0.5, while the Jacobian stays the derivative of
    // the model in both cases.
    f.fd.residualSign = 1;
    f.residuals(f.p, flipped);
    f.jacobian(f.p, j2);
    for (int i = 0; i < f.n(); i++) {
        EXPECT_DOUBLE_EQ(plain[i], closedForm(FT_EXP1, {4, 0.5, 1}, t[i]) - y[i]);
        EXPECT_EQ(flipped[i], -plain[i]);
    }
    EXPECT_EQ(j1, j2);
}

TEST(EmpiricalModels, HeldParameterHasNoColumn) {
    EmpiricalFit f;
    std::vector<double> t = {0, 1, 2, 5};
    f.setup(FT_EXP1, t, std::vector<double>(4, 0.0), {4, 0.25, 1}, {"b1"});
    // Has to stop the test on failure, since the indexing below assumes rows of two columns, a1
    // and a0. The later columns move up to close the gap left by b1.
    ASSERT_EQ(f.m(), 2);
    std::vector<double> jac;
    ASSERT_EQ(f.jacobian(f.p, jac), 0);
    for (int i = 0; i < f.n(); i++) {
        EXPECT_NEAR(jac[i * 2], 1 - exp(-0.25 * t[i]), 1e-15);  // a1
        EXPECT_EQ(jac[i * 2 + 1], 1.0);                         // a0
    }
    // The held rate enters at its stored value: the model uses 0.25, not its square.
    std::vector<double> out = modelAt(f, f.p);
    // At t = 1 the rate 0.25 gives about 1.88, whereas its square, 0.0625, would give about 1.24,
    // so a wrongly squared held value cannot slip through the tolerance.
    for (int i = 0; i < f.n(); i++)
        EXPECT_NEAR(out[i], closedForm(FT_EXP1, {4, 0.25, 1}, t[i]), 1e-14);
}

// A held parameter enters as the function uses it: slopes as they are (a negative one
// stays negative), squared parameters through their square roots.
TEST(EmpiricalModels, HeldParametersEnterInTheFunctionsForm) {
    struct Case {
        int type;
        std::vector<double> v;
        std::vector<std::string> held;
    } cases[] = {
        {FT_LINEAR, {-2, 1}, {"b"}},
        {FT_BURST1, {3, 1.5, -0.2, 0.5}, {"b2"}},
        {FT_BURST2, {2, 3, 1.5, 0.6, -0.1, 0.3}, {"b3"}},
        {FT_BURST3, {2, 5, 1.5, 1.5, 1, 0.5, -0.05, 0.4}, {"b4", "b3"}},
        {FT_HILL, {2, 3, -1.5, 0.1}, {"n", "K"}},
        {FT_MM, {4, 2.5}, {"kcat", "Km"}},
    };
    for (const Case& c : cases) {
        // Zero is left out because a Hill exponent of -1.5 would there bring in the substitute
        // abscissa that HillAtZeroWithNegativeExponent covers.
        std::vector<double> t = {0.5, 1, 3};
        EmpiricalFit f;
        f.setup(c.type, t, std::vector<double>(t.size(), 0.0), c.v, c.held);
        std::vector<double> out = modelAt(f, f.p);
        for (size_t i = 0; i < t.size(); i++)
            EXPECT_NEAR(out[i], closedForm(c.type, c.v, t[i]), 1e-12) << typeName(c.type);
    }
}

TEST(EmpiricalModels, NegativeRateGivesTheSameCurve) {
    EmpiricalFit f;
    std::vector<double> t = {0, 1, 2, 5};
    f.setup(FT_EXP1, t, std::vector<double>(4, 0.0), {4, 0.49, 1});
    std::vector<double> neg = f.p;
    // The fitter moves the square root of the rate, 0.7 for 0.49, and nothing keeps it positive.
    // Since -0.7 squares to the same rate, the curves must agree exactly, not just closely.
    neg[1] = -neg[1];
    EXPECT_EQ(modelAt(f, f.p), modelAt(f, neg));
}

TEST(EmpiricalModels, CombinedFunctionsGiveBoth) {
    std::vector<double> t = {0, 1, 2, 5}, y = {0.5, 1, 2, 3};
    EmpiricalFit f;
    f.setup(FT_EXP2, t, y, {3, 3.0, 2, 0.3, 0.5});
    std::vector<double> out, jac, out2(4), jac2(4 * 5);
    f.residuals(f.p, out);
    f.jacobian(f.p, jac);
    // The combined form must give bit-identical results to the separate calls, hence the exact
    // comparisons of whole vectors. The buffers hold 4 residuals and 4 rows of 5 derivatives.
    EXPECT_EQ(combined_exp2(f.p.data(), f.view, out2.data(), jac2.data()), 0);
    EXPECT_EQ(out, out2);
    EXPECT_EQ(jac, jac2);
    // The quadratic's guard status stops before the Jacobian.
    EmpiricalFit q;
    q.setup(FT_QUADRATIC, t, y, {3, 0.5, 0, 0.2});
    // The fill value 7 shows whether the Jacobian was written. Called alone, the quadratic's
    // Jacobian applies the guard and returns 0, but the combined form returns the residual status
    // first and leaves the buffer as it was.
    std::vector<double> qo(4), qj(16, 7.0);
    EXPECT_EQ(combined_quadratic(q.p.data(), q.view, qo.data(), qj.data()), FIT_STATUS_OVERFLOW);
    for (double v : qj) EXPECT_EQ(v, 7.0);
}

// Degrees beyond what the coefficient storage holds are clamped, never overrun it.
TEST(EmpiricalModels, PolynomialOfTheHighestDegree) {
    std::vector<double> v(FIT_POLY_MAX_DEGREE + 1);
    // The order is a1 .. a63, a0, so the last element, 1/64, is the constant term.
    for (size_t k = 0; k < v.size(); k++) v[k] = 1.0 / (k + 1);
    std::vector<double> t = {0, 0.5, 0.9, 1.0};
    EmpiricalFit f;
    // 500 is clamped to 63, so the 64 values above match the parameter count exactly.
    f.fd.settings.polynomialDegree = 500;
    f.setup(FT_POLY, t, std::vector<double>(t.size(), 0.0), v);
    ASSERT_EQ(f.m(), FIT_POLY_MAX_DEGREE + 1);
    std::vector<double> out = modelAt(f, f.p), jac;
    for (size_t i = 0; i < t.size(); i++) EXPECT_NEAR(out[i], closedForm(FT_POLY, v, t[i]), 1e-12);
    EXPECT_EQ(f.jacobian(f.p, jac), 0);
    // Row 1 is x = 0.5, and column 62 is a63 because a1 has column 0. The value is about 1.1e-19,
    // so the tolerance must be far smaller to tell it from the neighbouring power, which is twice
    // as large.
    EXPECT_NEAR(jac[(size_t)1 * f.m() + 62], pow(0.5, 63), 1e-30);  // d/d a63 at x = 0.5
}

TEST(EmpiricalModels, VerboseTracesEffectiveParameters) {
    EmpiricalFit f;
    f.setup(FT_HYPERBOLA, {1, 2}, {1, 4}, {5, 3, 0.5});
    f.fd.settings.verbose = 1;
    testing::internal::CaptureStdout();
    std::vector<double> out;
    f.residuals(f.p, out);
    std::string text = testing::internal::GetCapturedStdout();
    // The trace shows effective values, and it labels the offset c although the parameter table
    // calls it a0.
    EXPECT_NE(text.find("Try params: a=5 Kd=3 c=0.5\n"), std::string::npos) << text;
    // The model gives 1.75 and 2.5 against data of 1 and 4, so the residuals are 0.75 and -1.5 and
    // the sum is 0.5625 + 2.25 = 2.8125.
    double sse = out[0] * out[0] + out[1] * out[1];
    char want[64];
    snprintf(want, sizeof want, "sumSSE = %g\n", sse);
    EXPECT_NE(text.find(want), std::string::npos) << text;
}

// ---------------------------------------------------------------------------
// Guards
// ---------------------------------------------------------------------------

TEST(EmpiricalGuards, QuadraticWithZeroEUsesTinyEAndReportsOverflow) {
    EmpiricalFit f;
    std::vector<double> t = {0.5, 1, 4};
    f.setup(FT_QUADRATIC, t, std::vector<double>(3, 0.0), {3, 0.5, 0, 0.2});
    std::vector<double> out, jac;
    // The status reports the guard, yet the residuals are still filled in, as the loop below
    // relies on.
    EXPECT_EQ(f.residuals(f.p, out), FIT_STATUS_OVERFLOW);
    for (size_t i = 0; i < t.size(); i++) {
        // With E^2 = 1e-9 the bound fraction is the hyperbola x / (Kd + x) to 1e-9.
        EXPECT_NEAR(out[i], closedForm(FT_QUADRATIC, {3, 0.5, 1e-9, 0.2}, t[i]), 1e-6);
        EXPECT_NEAR(out[i], 3 * t[i] / (0.5 + t[i]) + 0.2, 1e-6);
    }
    // The Jacobian applies the same guard and carries on.
    EXPECT_EQ(f.jacobian(f.p, jac), 0);
    // E and Kd both zero at x = E^2: the radicand is not positive; the value stays finite.
    EmpiricalFit g;
    g.setup(FT_QUADRATIC, {0.0}, {0.0}, {1, 0, 0, 0});
    EXPECT_EQ(g.residuals(g.p, out), FIT_STATUS_OVERFLOW);
    EXPECT_TRUE(std::isfinite(out[0]));
}

TEST(EmpiricalGuards, HillAtZeroWithNegativeExponent) {
    EmpiricalFit f;
    f.setup(FT_HILL, {0.0}, {0.0}, {2, 3, -1, 0.1});
    std::vector<double> out = modelAt(f, f.p);
    // The abscissa 0 is replaced by 1e-12, whose power -1 is 1e12; without this the power would be
    // infinite. The 1/3 is the reciprocal of K.
    EXPECT_NEAR(out[0], 2 * 1e12 / (1.0 / 3 + 1e12) + 0.1, 1e-12);
    std::vector<double> jac;
    EXPECT_EQ(f.jacobian(f.p, jac), 0);
}

TEST(EmpiricalGuards, MichaelisMentenHasNoOffset) {
    EmpiricalFit f;
    f.setup(FT_MM, {0.0}, {0.0}, {4, 2.5});
    EXPECT_EQ(modelAt(f, f.p)[0], 0.0);
}

// A value that is not finite never passes silently: the function reports an overflow.
TEST(EmpiricalGuards, NonFiniteValuesReportOverflow) {
    struct Case {
        int type;
        std::vector<double> v;
        double x;
        int jacobianToo;  // the derivatives are not finite either
    } cases[] = {
        {FT_HILL, {2, 3, 0.5, 0}, -1.0, 1},    // a negative abscissa to a fractional power
        {FT_LINEAR, {1e308, 0}, 1e10, 0},      // overflow to infinity
        {FT_HYPERBOLA, {1, 0, 0}, 0.0, 1},     // 0 / 0
    };
    for (const Case& c : cases) {
        EmpiricalFit f;
        f.setup(c.type, {c.x}, {0.0}, c.v);
        std::vector<double> out, jac;
        EXPECT_EQ(f.residuals(f.p, out), FIT_STATUS_OVERFLOW) << typeName(c.type);
        // The linear case overflows only in its value, 1e308 * 1e10; its derivatives are x = 1e10
        // and 1, both finite, so its Jacobian succeeds. The other two carry the invalid power or
        // the 0 / 0 into the derivatives as well.
        EXPECT_EQ(f.jacobian(f.p, jac), c.jacobianToo ? FIT_STATUS_OVERFLOW : 0)
            << typeName(c.type);
    }
}

TEST(EmpiricalGuards, LinearCurveIsClampedToSinglePrecisionRange) {
    EmpiricalFit f;
    // The values -1e39 and -2e39 are ordinary doubles but lie beyond the largest float, about
    // 3.4e38. Only the stored curve is limited, so the call still returns 0.
    f.setup(FT_LINEAR, {1.0, 2.0}, {0.0, 0.0}, {-1e39, 0});
    std::vector<double> out;
    EXPECT_EQ(f.residuals(f.p, out), 0);
    EXPECT_EQ(out[0], -1e39);  // the residual keeps the true value
    EXPECT_EQ(f.curve.data[0], -3.4028234663852886e38);
    EXPECT_EQ(f.curve.data[1], -3.4028234663852886e38);
}

TEST(EmpiricalGuards, MissingParameterStopsTheFitNotTheProgram) {
    EmpiricalFit f;
    f.setup(FT_EXP1, {0.0, 1.0}, {0.0, 0.0}, {4, 0.5, 1});
    f.fd.fitFuncType = FT_EXP2;  // a record whose parameters belong to another function
    // Sized for the two points and five parameters of FT_EXP2, not for the three parameters that
    // were set up, so the buffers suit the function actually called.
    std::vector<double> out(2, 7.0), jac(10, 7.0);
    std::vector<double> p(5, 1.0);
    // The record has a1, b1 and a0 but neither a2 nor b2. The function must notice this before
    // writing, which the untouched 7 in the output confirms.
    EXPECT_EQ(fitFuncs[FT_EXP2](p.data(), f.view, out.data()), FIT_STATUS_OVERFLOW);
    EXPECT_EQ(fitJacs[FT_EXP2](p.data(), f.view, jac.data()), FIT_STATUS_OVERFLOW);
    EXPECT_EQ(out[0], 7.0);
}

// ---------------------------------------------------------------------------
// Weighting
// ---------------------------------------------------------------------------

TEST(EmpiricalWeighting, ResidualsAndJacobianShareTheWeights) {
    std::vector<double> t = {0, 1, 2}, y = {1, 2, 4}, sig = {0.5, 2, 4};
    struct Case {
        const char* what;
        int force;
        normalizeType forced;
        int attribute;  // "sigmaNormalizeTypeForFit", -1 absent
        std::vector<double> divisor;
    } cases[] = {
        {"own sigma, best available", 0, ntNone, -1, {0.5, 2, 4}},
        {"forced none", 1, ntNone, -1, {1, 1, 1}},
        {"forced average", 1, ntSigmaAvg, -1, {6.5 / 3, 6.5 / 3, 6.5 / 3}},
        {"trace asks for none", 0, ntNone, 0, {1, 1, 1}},
    };
    for (const Case& c : cases) {
        EmpiricalFit f;
        f.setup(FT_LINEAR, t, y, {2, 0.5}, {}, 0, -1, &sig);
        f.fd.forceNormalizeType = c.force;
        f.fd.normalizeType = c.forced;
        // The attribute is written only when the case has one, because a missing attribute and a
        // stored 0 behave differently: the former divides by the sigmas, the latter by 1.
        if (c.attribute >= 0) f.data.attributes.putI("sigmaNormalizeTypeForFit", c.attribute);
        std::vector<double> out, jac;
        f.residuals(f.p, out);
        f.jacobian(f.p, jac);
        for (int i = 0; i < 3; i++) {
            // Values and derivatives must be divided by the same number, or the fitter's steps
            // would not match its residuals. With own sigmas at t = 2, the residual is (4.5 - 4) /
            // 4 = 0.125 and the slope derivative 2 / 4 = 0.5.
            EXPECT_NEAR(out[i], (2 * t[i] + 0.5 - y[i]) / c.divisor[i], 1e-14) << c.what;
            EXPECT_NEAR(jac[i * 2], t[i] / c.divisor[i], 1e-14) << c.what;
            EXPECT_NEAR(jac[i * 2 + 1], 1 / c.divisor[i], 1e-14) << c.what;
        }
    }
}

// ---------------------------------------------------------------------------
// Evaluate-only curve
// ---------------------------------------------------------------------------

TEST(EmpiricalCurve, TwoHundredPointsOverTheWindow) {
    std::vector<double> t, y;
    for (int i = 0; i < 30; i++) {
        t.push_back(10.0 * i / 29);
        y.push_back(1);
    }
    EmpiricalFit f;
    // The window ends at 10.5, past the last datum at 10, which shows that the curve follows the
    // window and not the data.
    f.setup(FT_EXP1, t, y, {4, 0.5, 1}, {}, 0, 10.5);
    f.view->evalMode = 1;
    // Evaluate-only mode draws the curve and leaves the residual buffer alone, so the fill value
    // must survive.
    std::vector<double> out(30, 7.0);
    EXPECT_EQ(fitFuncs[FT_EXP1](f.p.data(), f.view, out.data()), 0);
    ASSERT_EQ(f.curve.cols, FIT_CURVE_POINTS);
    EXPECT_EQ(f.curve.time[0], 0.0);
    EXPECT_NEAR(f.curve.time[199], 10.5, 1e-12);
    // 200 points have 199 intervals between them.
    EXPECT_NEAR(f.curve.time[1], 10.5 / 199, 1e-15);
    for (int i = 0; i < 200; i += 37)
        EXPECT_NEAR(f.curve.data[i], closedForm(FT_EXP1, {4, 0.5, 1}, f.curve.time[i]), 1e-13);
    for (double v : out) EXPECT_EQ(v, 7.0);
    // A second call starts the curve afresh.
    fitFuncs[FT_EXP1](f.p.data(), f.view, out.data());
    EXPECT_EQ(f.curve.cols, FIT_CURVE_POINTS);
}

TEST(EmpiricalCurve, LogarithmicAxisSpacing) {
    KineticSystem system;
    KineticExperiment* e = system.newExperiment();
    e->viewInfo.putI("plotLogX", 1);
    e->viewInfo.putD("minLogscaleExponentX", -2);
    EmpiricalFit f;
    f.setup(FT_HYPERBOLA, {0, 50, 100}, {0, 1, 1}, {5, 3, 0.5}, {}, 0, 100);
    // The axis settings are read from the experiment in this system, so the record has to point at
    // it before the call.
    f.fd.fitSystem = &system;
    f.view->evalMode = 1;
    // No residual buffer is needed, since this mode does not write one.
    EXPECT_EQ(fitFuncs[FT_HYPERBOLA](f.p.data(), f.view, nullptr), 0);
    ASSERT_EQ(f.curve.cols, FIT_CURVE_POINTS);
    // Zero has no logarithm, so it takes the first point by itself. The other 199 run from 10^-2
    // to 10^2, which leaves 198 equal steps.
    EXPECT_EQ(f.curve.time[0], 0.0);
    EXPECT_NEAR(f.curve.time[1], 0.01, 1e-15);
    EXPECT_NEAR(f.curve.time[199], 100, 1e-10);
    // Equal steps of the exponent: (2 - (-2)) / 198 per point.
    EXPECT_NEAR(log10(f.curve.time[100]) - log10(f.curve.time[99]), 4.0 / 198, 1e-12);
    // Detached while the local system still exists, so the record holds no pointer to it when f is
    // destroyed.
    f.fd.fitSystem = nullptr;
}

// ---------------------------------------------------------------------------
// Refits through levmar
// ---------------------------------------------------------------------------

TEST(EmpiricalRefit, ExactDataReturnTheirSourceFromTheGuess) {
    for (const ModelCase& c : modelCases()) {
        std::vector<double> t = abscissas(c);
        std::vector<double> y = exactData(c, t);
        EmpiricalFit f;
        // The trace is filled before the set-up because the guess is read from it, and the set-up
        // needs the guess.
        fillTrace(f.data, t, y);
        std::vector<double> guess = initialGuess(c.type, f.data);
        f.setup(c.type, t, y, guess);
        double info[LM_INFO_SZ];
        int iterations = levmarFit(f, nullptr, info);
        // levmar returns a negative number on failure. Zero iterations are accepted, as a guess
        // from exact data may already be the solution.
        EXPECT_GE(iterations, 0) << typeName(c.type);
        // Parameters are compared by position, so two exponential terms that came back swapped
        // would fail even though they describe the same curve. The small absolute part of the
        // tolerance covers sources near zero, and info[6] is levmar's reason for stopping.
        for (int i = 0; i < f.m(); i++)
            EXPECT_NEAR(effective(c.type, f.p, i), c.v[i], 1e-6 * fabs(c.v[i]) + 1e-9)
                << typeName(c.type) << " param " << i << " stop " << info[6];
    }
}

TEST(EmpiricalRefit, NoisyDataWithinTheReportedErrors) {
    // One generator runs through all models, so adding or reordering cases changes the noise of
    // the ones that follow.
    std::mt19937 rng(77);
    for (const ModelCase& c : modelCases()) {
        std::vector<double> t = abscissas(c);
        std::vector<double> y = exactData(c, t);
        double lo = *std::min_element(y.begin(), y.end());
        double hi = *std::max_element(y.begin(), y.end());
        // Four exponential terms with rates as close as the guess rules assume are told apart
        // only at low noise; at more the fit may settle in a neighbouring minimum, which says
        // nothing of the functions (checked over 30 seeds at these levels).
        double level = (c.type == FT_EXP4 || c.type == FT_BURST3) ? 1e-5 : 1e-3;
        // The noise scales with the span of the data: FT_LINEAR runs from 1.5 to 8.5, so its
        // standard deviation is 0.007.
        std::normal_distribution<double> noise(0, level * (hi - lo));
        for (double& v : y) v += noise(rng);
        EmpiricalFit f;
        fillTrace(f.data, t, y);
        f.setup(c.type, t, y, initialGuess(c.type, f.data));
        std::vector<double> covar;
        EXPECT_GT(levmarFit(f, &covar), 0) << typeName(c.type);
        for (int i = 0; i < f.m(); i++) {
            // Compared in the fitter's coordinates, where the errors are reported.
            double truth = fitFuncParamIsSquared(c.type, i) ? sqrt(c.v[i]) : c.v[i];
            // The sign of a squared parameter is arbitrary after a fit, so its magnitude is
            // compared with the positive root.
            double got = fitFuncParamIsSquared(c.type, i) ? fabs(f.p[i]) : f.p[i];
            // The diagonal of the covariance holds the variances, and its root is the standard
            // error of the parameter.
            double err = sqrt(covar[(size_t)i * f.m() + i]);
            EXPECT_GT(err, 0) << typeName(c.type) << " param " << i;
            EXPECT_LT(fabs(got - truth), 4 * err) << typeName(c.type) << " param " << i;
        }
    }
}

// ---------------------------------------------------------------------------
// Threads
// ---------------------------------------------------------------------------

// Polynomial fits on two threads at once each see their own coefficients.
TEST(EmpiricalThreads, PolynomialFitsRunConcurrently) {
    auto run = [](double scale, int* failures) {
        // Each thread has its own fit record, so only storage shared inside the polynomial
        // function could mix the two runs. The scales make that visible: at x = 4 the curves are
        // 21 and 2001.
        std::vector<double> t = {0, 1, 2, 3, 4};
        std::vector<double> v = {scale, -scale, 0.5 * scale, 1};
        EmpiricalFit f;
        f.setup(FT_POLY, t, std::vector<double>(t.size(), 0.0), v);
        for (int rep = 0; rep < 2000; rep++) {
            std::vector<double> out;
            f.residuals(f.p, out);
            for (size_t i = 0; i < t.size(); i++)
                if (fabs(out[i] - closedForm(FT_POLY, v, t[i])) > 1e-12) (*failures)++;
        }
    };
    int fa = 0, fb = 0;
    std::thread a(run, 1.0, &fa), b(run, 100.0, &fb);
    a.join();
    b.join();
    EXPECT_EQ(fa, 0);
    EXPECT_EQ(fb, 0);
}
