// Initial guesses of the empirical fits: assumed rates, sample times, amplitudes from the
// linear solve and their fallbacks, and the half-saturation guess.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "empirical_fixture.h"
#include "kin_fit_funjac.h"
#include "scratch_folder.h"
#include "sffit_shared.h"

using emptest::fillTrace;

namespace {

// Rates and amplitudes of a type, both sized as the fit set-up sizes them.
struct Guess {
    VectorN rates, amps;
    explicit Guess(int n) {
        rates.alloc(n);
        amps.alloc(n);
        rates.fill(7);
        amps.fill(7);
    }
    ~Guess() {
        rates.destroy();
        amps.destroy();
    }
    Guess(const Guess&) = delete;
    Guess& operator=(const Guess&) = delete;
};

// n + 1 points from t0 to t0 + span of y(t - t0).
template <class F>
void sampled(KineticTrace& k, double t0, double span, int n, F y) {
    std::vector<double> t, v;
    for (int i = 0; i <= n; i++) {
        t.push_back(t0 + span * i / n);
        v.push_back(y(span * i / n));
    }
    fillTrace(k, t, v);
}

// Settings that read the data smoothly (slerp 1) or linearly.
FitSettings reading(int slerp) {
    FitSettings s;
    s.useSLERP = slerp;
    return s;
}

}  // namespace

TEST(EmpiricalGuess, SingleExponentialOverTenUnits) {
    for (int slerp : {0, 1}) {
        for (double t0 : {0.0, 2.5}) {
            KineticTrace k;
            sampled(k, t0, 10, 40, [](double t) { return 5 - 4 * exp(-0.41589 * t); });
            Guess g(2);
            guessInitialParams(FT_EXP1, &k, 0, 40, 0, g.rates, g.amps, reading(slerp));
            EXPECT_NEAR(g.rates[0], 0.41589, 1e-5) << slerp;
            EXPECT_EQ(g.rates[1], 0.0);
            EXPECT_NEAR(g.amps[0], 4, 1e-4) << slerp;  // a1
            EXPECT_NEAR(g.amps[1], 1, 1e-12) << slerp;  // a0, the value at the first point
        }
    }
}

TEST(EmpiricalGuess, AssumedRatesAndSampleTimes) {
    const double T = 10, L = SFFIT_LN64;
    struct Case {
        int nExps;
        bool linear;
        std::vector<double> mult;
        double fraction;
    } cases[] = {
        {1, false, {1}, 1},          {2, false, {6, 1}, 1},     {3, false, {8, 3, 1}, 1},
        {4, false, {8, 3, 2, 1}, 1}, {1, true, {4}, 0.25},      {2, true, {10, 3}, 1.0 / 3},
        {3, true, {10, 3, 2}, 0.5},  {0, true, {}, 0},
    };
    for (const Case& c : cases) {
        VectorN rates, times;
        rates.alloc(c.nExps + 1);
        times.alloc(c.nExps + 1);
        double fraction = -1;
        get_assumed_rates(c.nExps + 1, 0, T, c.nExps, c.linear, &fraction, rates);
        get_desired_sample_times(c.nExps + 1, rates, 0, T, times);
        EXPECT_NEAR(fraction, c.fraction, 1e-15);
        for (int j = 0; j < c.nExps; j++) {
            EXPECT_NEAR(rates[j], L / T * c.mult[j], 1e-12);
            EXPECT_NEAR(times[j], T / c.mult[j], 1e-12);
        }
        EXPECT_EQ(rates[c.nExps], 0.0);
        EXPECT_EQ(times[c.nExps], 0.0);
        rates.destroy();
        times.destroy();
    }
    // The rates of a double exponential over a span of 10, through the whole guess.
    KineticTrace k;
    sampled(k, 0, 10, 50, [](double t) { return 1 + exp(-t); });
    Guess g(3);
    guessInitialParams(FT_EXP2, &k, 0, 50, 0, g.rates, g.amps, FitSettings());
    EXPECT_NEAR(g.rates[0], 2.4953, 1e-4);
    EXPECT_NEAR(g.rates[1], 0.41589, 1e-5);
}

TEST(EmpiricalGuess, SlopesOfLinearAndBurst) {
    KineticTrace k;
    sampled(k, 1, 8, 8, [](double t) { return t * t + 3; });
    // Linear: from the first to the last point.
    Guess lin(1);
    guessInitialParams(FT_LINEAR, &k, 0, 8, 0, lin.rates, lin.amps, reading(0));
    EXPECT_DOUBLE_EQ(lin.rates[0], 64.0 / 8);
    EXPECT_DOUBLE_EQ(lin.amps[0], 3);
    // Burst: from a quarter of the span (t = 2 after the first point) to the last point.
    Guess burst(2);
    guessInitialParams(FT_BURST1, &k, 0, 8, 0, burst.rates, burst.amps, reading(0));
    EXPECT_NEAR(burst.rates[0], SFFIT_LN64 / 8 * 4, 1e-12);
    EXPECT_DOUBLE_EQ(burst.rates[1], (64.0 - 4) / 6);
    // Amplitudes from the samples at 0 and T/4 less the slope's share.
    double e = exp(-burst.rates[0] * 2);
    double A0 = ((4 + 3 - burst.rates[1] * 2) - 3) / (e - 1), A1 = 3 - A0;
    EXPECT_NEAR(burst.amps[0], -A0, 1e-9);
    EXPECT_NEAR(burst.amps[1], A1 + A0, 1e-9);
}

TEST(EmpiricalGuess, SingularSystemFallsBackToAllOnes) {
    FitSettings atFirstPoint;
    atFirstPoint.sampleFudge = 0;  // every sample at the first point: identical rows
    for (int type : {FT_EXP1, FT_EXP2, FT_EXP4, FT_BURST3}) {
        KineticTrace k;
        sampled(k, 0, 10, 20, [](double t) { return exp(-t); });
        int nExps;
        bool linear;
        getNumExponentials(type, &nExps, &linear);
        Guess g(nExps + 1);
        testing::internal::CaptureStdout();
        guessInitialParams(type, &k, 0, 20, 0, g.rates, g.amps, atFirstPoint);
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_NE(out.find("Exception in LU system. Using all ones as guess.\n"),
                  std::string::npos);
        EXPECT_NE(out.find("MatrixN error 1 : "), std::string::npos);
        for (int j = 0; j < nExps; j++) EXPECT_EQ(g.amps[j], -1.0) << type;
        EXPECT_EQ(g.amps[nExps], 1.0 + nExps) << type;
        EXPECT_TRUE(std::isfinite(g.rates[0]));
    }
}

TEST(EmpiricalGuess, TypesBeyondTheExponentialsGetZeros) {
    KineticTrace k;
    sampled(k, 0, 10, 10, [](double t) { return t; });
    for (int type : {FT_POLY, FT_HYPERBOLA, FT_HILL, FT_4SBINDING}) {
        Guess g(1);
        guessInitialParams(type, &k, 0, 10, 0, g.rates, g.amps, FitSettings());
        EXPECT_EQ(g.rates[0], 0.0);
        EXPECT_EQ(g.amps[0], 0.0);
    }
}

// Data that give no rate or amplitude still give finite guesses, with a line that says so.
TEST(EmpiricalGuess, DegenerateDataGiveFiniteGuesses) {
    struct Case {
        const char* what;
        int type;
        std::vector<double> t, y;
        const char* line;
    } cases[] = {
        {"zero span", FT_EXP2, {5, 5, 5}, {1, 2, 3}, "time span 0"},
        {"one point", FT_BURST1, {5}, {1}, "time span 0"},
        {"data not a number", FT_EXP1, {0, 1, 2}, {NAN, NAN, NAN}, "no finite amplitudes"},
        {"slope not a number", FT_LINEAR, {0, 1, 2}, {1, 2, NAN}, "no finite slope"},
    };
    for (const Case& c : cases) {
        KineticTrace k;
        fillTrace(k, c.t, c.y);
        int nExps;
        bool linear;
        getNumExponentials(c.type, &nExps, &linear);
        Guess g(nExps + 1);
        testing::internal::CaptureStdout();
        guessInitialParams(c.type, &k, 0, (int)c.t.size() - 1, 0, g.rates, g.amps, FitSettings());
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_NE(out.find(c.line), std::string::npos) << c.what << ": " << out;
        for (int j = 0; j <= nExps; j++) {
            EXPECT_TRUE(std::isfinite(g.rates[j])) << c.what;
            EXPECT_TRUE(std::isfinite(g.amps[j])) << c.what;
        }
    }
}

TEST(EmpiricalGuess, HalfSaturationPoint) {
    struct Case {
        std::vector<double> x, y;
        double k;
    } cases[] = {
        {{0, 2, 10}, {0, 0.5, 1}, 2},     // q = 0.5: the abscissa itself
        {{0, 2, 10}, {0, 0.25, 1}, 6},    // q = 0.25: 2 * 0.75 / 0.25
        {{1, 3, 10}, {0, 0, 1}, 1},       // q = 0 at the first point: its abscissa
    };
    for (const Case& c : cases) {
        KineticTrace k;
        fillTrace(k, c.x, c.y);
        EXPECT_DOUBLE_EQ(guessKdHyperbola(&k, 0, 0, 2), c.k);
    }
    // Flat data have no rise: a finite guess from the abscissas, and a line.
    KineticTrace flat;
    fillTrace(flat, {0, 4, 8}, {2, 2, 2});
    testing::internal::CaptureStdout();
    double k = guessKdHyperbola(&flat, 0, 0, 2);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(k, 4.0);
    EXPECT_NE(out.find("no finite half-saturation point"), std::string::npos);
}

TEST(EmpiricalGuessDeathTest, ProgrammingErrorsAssert) {
    ScratchFolder dir;
    VectorN rates;
    rates.alloc(2);
    EXPECT_DEATH({ dir.enter(); get_assumed_rates(1, 0, 1, 0, false, nullptr, rates); },
                 "Invalid model");
    EXPECT_DEATH({ dir.enter(); get_assumed_rates(3, 0, 1, 2, false, nullptr, rates); }, "nTerms");
    rates.destroy();
}
