// KineticTrace time lookup, linear, cubic Hermite and smooth quintic interpolation.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <string>
#include <functional>
#include <vector>

#include "kineticbase_trace.h"
#include "zvars.h"
#include "scratch_folder.h"

namespace {

using Fn = std::function<double(double)>;

// One row sampled at the given times with its exact values and slopes.
void sample(KineticTrace& k, const std::vector<double>& times, Fn f, Fn df) {
    for (double t : times) {
        double v = f(t), d = df(t);
        k.add(t, &v, &d, nullptr);
    }
}

// Restores the smoothing switch whatever a test does with it.
struct SmoothingGuard {
    int saved = Kin_simSmoothing3;
    ~SmoothingGuard() { Kin_simSmoothing3 = saved; }
};

double cube(double t) { return t * t * t; }
double cubeSlope(double t) { return 3 * t * t; }

}  // namespace

TEST(KineticTraceInterp, QuinticReproducesACubic) {
    KineticTrace k(1, 0);
    sample(k, {0, 1, 2, 3}, cube, cubeSlope);
    k.polyFit();
    ASSERT_EQ(k.polyMat.count, 1);
    EXPECT_EQ(k.polyMat.vec[0]->rows, 6);
    EXPECT_EQ(k.polyMat.vec[0]->cols, 2);
    EXPECT_NEAR(k.getElemSLERP(0.5, 0), 0.125, 1e-12);
    EXPECT_NEAR(k.getElemSLERP(1.5, 0), 3.375, 1e-12);
    EXPECT_DOUBLE_EQ(k.getElemSLERP(2.5, 0), 17.5);  // last interval is linear
    EXPECT_EQ(k.getElemSLERP(3.0, 0), 27.0);
    EXPECT_EQ(k.getElemSLERP(10.0, 0), 27.0);
    EXPECT_NEAR(k.getElemSLERP(-1.0, 0), -1.0, 1e-12);  // column 0's polynomial extrapolates
    for (int c = 0; c < 3; c++) EXPECT_EQ(k.getElemSLERP(c, 0), cube(c));
}

// Three values and three slopes fix a quintic, so a quintic comes back exactly on
// every interval but the last, whatever the spacing.
TEST(KineticTraceInterp, QuinticReproducesAQuinticOnUnevenSteps) {
    Fn f = [](double t) { return pow(t, 5) - 2 * pow(t, 3) + t - 0.5; };
    Fn df = [](double t) { return 5 * pow(t, 4) - 6 * t * t + 1; };
    std::vector<double> times = {-1.0, -0.7, -0.1, 0.05, 0.6, 0.65, 1.3, 2.0};
    KineticTrace k(1, 0);
    sample(k, times, f, df);
    k.polyFit();
    for (size_t c = 0; c + 2 < times.size(); c++) {
        for (double w : {0.1, 0.5, 0.9}) {
            double t = times[c] + w * (times[c + 1] - times[c]);
            EXPECT_NEAR(k.getElemSLERP(t, 0), f(t), 1e-11) << t;
        }
    }
}

// Far from time zero the fit must be as good as near it.
TEST(KineticTraceInterp, QuinticKeepsItsAccuracyAtLargeTimes) {
    for (double t0 : {1e3, 1e6, 1e9}) {
        KineticTrace k(1, 0);
        Fn f = [t0](double t) { return cube(t - t0); };
        Fn df = [t0](double t) { return cubeSlope(t - t0); };
        sample(k, {t0, t0 + 1, t0 + 2, t0 + 3}, f, df);
        k.polyFit();
        EXPECT_NEAR(k.getElemSLERP(t0 + 0.5, 0), 0.125, 1e-6) << t0;
        EXPECT_NEAR(k.getElemSLERP(t0 + 1.5, 0), 3.375, 1e-6) << t0;
    }
}

TEST(KineticTraceInterp, QuinticFollowsASmoothDecay) {
    // Uneven steps that widen by a factor 1.3, as an integrator's do.
    std::vector<double> times;
    for (double t = 0, h = 1e-3; t < 5; t += h, h *= 1.3) times.push_back(t);
    KineticTrace k(2, 0);
    for (double t : times) {
        double v[2] = {exp(-2 * t), 1 - exp(-0.5 * t)};
        double d[2] = {-2 * exp(-2 * t), 0.5 * exp(-0.5 * t)};
        k.add(t, v, d, nullptr);
    }
    k.polyFit();
    double worst = 0;
    double out[2];
    for (int c = 0; c + 2 < k.cols; c++) {
        double t = 0.5 * (times[c] + times[c + 1]);
        worst = fmax(worst, fabs(k.getElemSLERP(t, 0) - exp(-2 * t)));
        worst = fmax(worst, fabs(k.getElemSLERP(t, 1) - (1 - exp(-0.5 * t))));
        k.getColSLERP(t, out);
        EXPECT_EQ(out[0], k.getElemSLERP(t, 0));
        EXPECT_EQ(out[1], k.getElemSLERP(t, 1));
    }
    EXPECT_LT(worst, 1e-5);
}

// A whole-experiment trace: step 0 ends at 1 - 1e-10, step 1 starts at 1 with a jump.
// Smoothing must keep each step to itself.
TEST(KineticTraceInterp, SmoothingNeverFitsAcrossTheMixingGap) {
    KineticTrace k(1, 0);
    std::vector<double> step0, step1;
    for (int i = 0; i < 10; i++) step0.push_back(0.1 * i);
    step0.push_back(1.0 - 1e-10);
    for (int i = 0; i <= 10; i++) step1.push_back(1.0 + 0.1 * i);
    Fn f0 = [](double t) { return exp(-t); };
    Fn d0 = [](double t) { return -exp(-t); };
    // After mixing: half of what was left plus a fresh 1.0, decaying again.
    double c1 = 0.5 * exp(-(1.0 - 1e-10)) + 1.0;
    Fn f1 = [c1](double t) { return c1 * exp(-(t - 1)); };
    Fn d1 = [c1](double t) { return -c1 * exp(-(t - 1)); };
    sample(k, step0, f0, d0);
    sample(k, step1, f1, d1);
    k.polyFit();

    // The interval just before the gap: close to the truth, not orders of magnitude off.
    EXPECT_NEAR(k.getElemSLERP(0.95, 0), exp(-0.95), 1e-3);
    // Inside each step the quintic is as good as ever.
    for (double t : {0.05, 0.45, 0.85}) EXPECT_NEAR(k.getElemSLERP(t, 0), f0(t), 1e-7) << t;
    for (double t : {1.05, 1.45, 1.85}) EXPECT_NEAR(k.getElemSLERP(t, 0), f1(t), 1e-7) << t;
    // Inside the gap the value runs straight from one side to the other.
    double mid = k.getElemSLERP(1.0 - 0.5e-10, 0);
    EXPECT_GT(mid, f0(1.0) - 1e-9);
    EXPECT_LT(mid, f1(1.0) + 1e-9);
    // Nodes keep their values.
    for (int c = 0; c < k.cols; c++) EXPECT_NEAR(k.getElemSLERP(k.time[c], 0), k.data[c], 1e-15);
}

// In a microsecond experiment the 1e-10 gap is not small beside the steps around it;
// the jump in the values marks it instead.
TEST(KineticTraceInterp, SmoothingFindsTheGapOfShortExperimentsByTheJump) {
    const double tau = 1e-6, end0 = 1e-6 - 1e-10;
    Fn f0 = [tau](double t) { return exp(-t / tau); };
    Fn d0 = [tau](double t) { return -exp(-t / tau) / tau; };
    double c1 = 0.5 * f0(end0) + 1.0;
    Fn f1 = [c1, tau](double t) { return c1 * exp(-(t - 1e-6) / tau); };
    Fn d1 = [c1, tau](double t) { return -c1 * exp(-(t - 1e-6) / tau) / tau; };
    std::vector<double> step0, step1;
    for (int i = 0; i < 10; i++) step0.push_back(i * 1e-7);
    step0.push_back(end0);
    for (double dt : {0.0, 1e-9, 5e-9, 2.5e-8, 1e-7, 3e-7, 6e-7, 1e-6}) step1.push_back(1e-6 + dt);
    KineticTrace k(1, 0);
    sample(k, step0, f0, d0);
    sample(k, step1, f1, d1);
    k.polyFit();
    EXPECT_NEAR(k.getElemSLERP(0.95e-6, 0), f0(0.95e-6), 1e-3);
    for (double t : {0.05e-6, 0.45e-6, 0.85e-6}) EXPECT_NEAR(k.getElemSLERP(t, 0), f0(t), 1e-7) << t;
    for (double t : {1e-6 + 0.5e-9, 1e-6 + 3e-9, 1e-6 + 2e-7})
        EXPECT_NEAR(k.getElemSLERP(t, 0), f1(t), 1e-6) << t;
}

// Data without derivatives has no slopes to judge jumps by and is smoothed as before.
TEST(KineticTraceInterp, ZeroSlopesAreNoJump) {
    KineticTrace k(1, 0);
    sample(k, {0, 1, 2, 3}, [](double t) { return t; }, [](double) { return 0.0; });
    k.polyFit();
    // The quintic through (0,0), (1,1), (2,2) with flat ends is not the straight line.
    EXPECT_GT(fabs(k.getElemSLERP(0.5, 0) - 0.5), 1e-3);
    EXPECT_EQ(k.getElemSLERP(1.0, 0), 1.0);
}

// Repeated times (a step stored twice) must give finite values everywhere.
TEST(KineticTraceInterp, EqualNeighbouringTimesNeverDivideByZero) {
    SmoothingGuard guard;
    KineticTrace k(1, 0);
    double ts[] = {0, 1, 1, 2, 3}, ys[] = {0, 1, 5, 6, 7}, ds[] = {1, 1, 1, 1, 1};
    for (int c = 0; c < 5; c++) k.add(ts[c], &ys[c], &ds[c], nullptr);
    for (int cubic : {0, 1}) {
        Kin_simSmoothing3 = cubic;
        k.polyFit();
        for (double t : {-0.5, 0.0, 0.5, 1.0, 1.5, 2.5, 3.5}) {
            EXPECT_TRUE(std::isfinite(k.getElemSLERP(t, 0))) << t << " cubic " << cubic;
            EXPECT_TRUE(std::isfinite(k.getElemLERP(t, 0))) << t;
        }
        EXPECT_EQ(k.getElemSLERP(1.0, 0), 5.0);  // the later of the two columns
    }
    KineticTrace flat(1, 0);
    double v0 = 2, v1 = 4, d = 0;
    flat.add(1.0, &v0, &d, nullptr);
    flat.add(1.0, &v1, &d, nullptr);
    flat.add(2.0, &v1, &d, nullptr);
    Kin_simSmoothing3 = 0;
    flat.polyFit();
    EXPECT_EQ(flat.getElemSLERP(0.5, 0), 2.0);
    EXPECT_EQ(flat.getElemLERP(0.5, 0), 2.0);
}

TEST(KineticTraceInterp, TooFewColumnsOrNoFitReadLinearly) {
    KineticTrace k(1, 0);
    sample(k, {0, 2}, cube, cubeSlope);
    k.polyFit();
    EXPECT_EQ(k.polyMat.count, 0);
    EXPECT_EQ(k.getElemSLERP(1.0, 0), 4.0);
    KineticTrace never(1, 0);
    sample(never, {0, 1, 2, 3}, cube, cubeSlope);
    EXPECT_EQ(never.getElemSLERP(0.5, 0), 0.5);
}

TEST(KineticTraceInterp, DerivativeOnlyRowsReadLinearly) {
    KineticTrace k(2, 0);
    for (double t : {0.0, 1.0, 2.0, 3.0}) {
        double v[2] = {cube(t), t * t}, d[2] = {cubeSlope(t), 2 * t};
        k.add(t, v, d, nullptr);
    }
    k.attributes.putI("row1_derivative_only", 1);
    k.polyFit();
    ASSERT_EQ(k.polyMat.count, 2);
    EXPECT_EQ(k.polyMat.vec[1]->rows, 0);
    EXPECT_EQ(k.polyMat.vec[1]->cols, 0);
    EXPECT_NEAR(k.getElemSLERP(0.5, 0), 0.125, 1e-12);
    EXPECT_EQ(k.getElemSLERP(0.5, 1), 0.5);
    double out[2];
    for (double t : {0.5, 1.25, 2.5, 4.0}) {
        k.getColSLERP(t, out);
        EXPECT_EQ(out[0], k.getElemSLERP(t, 0));
        EXPECT_EQ(out[1], k.getElemSLERP(t, 1));
    }
}

TEST(KineticTraceInterp, StaleCoefficientsReadLinearly) {
    KineticTrace k(1, 0);
    sample(k, {0, 1, 2, 3}, cube, cubeSlope);
    k.polyFit();
    sample(k, {4}, cube, cubeSlope);
    EXPECT_EQ(k.getElemSLERP(0.5, 0), 0.5);
    double out;
    k.getColSLERP(0.5, &out);
    EXPECT_EQ(out, 0.5);
    k.polyFit();
    EXPECT_NEAR(k.getElemSLERP(0.5, 0), 0.125, 1e-12);
}

TEST(KineticTraceInterp, CubicSchemeBySwitch) {
    SmoothingGuard guard;
    KineticTrace k(1, 0);
    sample(k, {0, 1, 2, 3}, cube, cubeSlope);
    Kin_simSmoothing3 = 1;
    k.polyFit();
    ASSERT_EQ(k.polyMat.count, 1);
    EXPECT_EQ(k.polyMat.vec[0]->rows, 2);
    EXPECT_EQ(k.polyMat.vec[0]->cols, 3);
    // The cubic Hermite interpolant reproduces a cubic on every interval, the last too.
    for (double t : {0.5, 1.5, 2.5}) EXPECT_NEAR(k.getElemSLERP(t, 0), cube(t), 1e-12) << t;
    EXPECT_NEAR(k.getElemCubic(2.5, 0), 15.625, 1e-12);
    double out;
    k.getColSLERP(2.5, &out);
    EXPECT_NEAR(out, 15.625, 1e-12);
    // The switch reaches the next fit; until then the trace reads the scheme it was fitted
    // with, as a worker reading while the user turns the switch must.
    Kin_simSmoothing3 = 0;
    EXPECT_NEAR(k.getElemSLERP(2.5, 0), 15.625, 1e-12);
    k.polyFit();
    EXPECT_EQ(k.polyMat.vec[0]->rows, 6);
    EXPECT_DOUBLE_EQ(k.getElemSLERP(2.5, 0), 17.5);  // a stretch's last interval reads linearly
}

TEST(KineticTraceInterp, SmoothingSwitchIsATweakableVariable) {
    SmoothingGuard guard;
    ZVarPtr* v = zVarsLookup("Kin_simSmoothing3");
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->ptr, (void*)&Kin_simSmoothing3);
    EXPECT_EQ(v->type, zVarINT);
    EXPECT_EQ(v->defaultVal, 0.0);
    zVarsSetFromDouble("Kin_simSmoothing3", 5);
    EXPECT_EQ(Kin_simSmoothing3, 1);
    zVarsSetFromDouble("Kin_simSmoothing3", -2);
    EXPECT_EQ(Kin_simSmoothing3, 0);
}

TEST(KineticTraceInterp, CubicFollowsHermiteFormula) {
    KineticTrace k(1, 0);
    double ys[] = {1, 3}, ds[] = {0, -4};
    k.add(0, &ys[0], &ds[0], nullptr);
    k.add(2, &ys[1], &ds[1], nullptr);
    k.cubicFit();
    // u = 0.25: A = 0*2 - 2 = -2, B = 2 - (-4)*2 = 10.
    double u = 0.25, want = 0.75 * 1 + u * 3 + u * 0.75 * (-2 * 0.75 + 10 * u);
    EXPECT_DOUBLE_EQ(k.getElemCubic(0.5, 0), want);
    double out;
    k.getColCubic(0.5, &out);
    EXPECT_DOUBLE_EQ(out, want);
}

TEST(KineticTraceInterp, LookupCachesTheLastColumn) {
    KineticTrace k(1, 0);
    sample(k, {0, 1, 2, 3}, cube, cubeSlope);
    EXPECT_EQ(k.findClosestTimeCol(0.5), 0);
    EXPECT_EQ(k.findClosestTimeCol(2.5), 2);
    EXPECT_EQ(k.last, 2);
    EXPECT_EQ(k.findClosestTimeCol(1.5), 1);
    EXPECT_EQ(k.last, 1);
    EXPECT_EQ(k.findClosestTimeCol(-5), 0);
    EXPECT_EQ(k.findClosestTimeCol(3), 3);
    EXPECT_EQ(k.findClosestTimeCol(30), 3);
    k.useLast = 0;
    k.last = 2;
    EXPECT_EQ(k.findClosestTimeCol(0.5), 0);
    EXPECT_EQ(k.last, 2);
}

TEST(KineticTraceInterp, LinearReaders) {
    ScratchFolder scratch;
    KineticTrace e(1, 0);
    EXPECT_EQ(e.getElemLERP(1.0, 0), 0.0);
    EXPECT_EQ(e.getElemSLERP(1.0, 0), 0.0);
    EXPECT_EQ(e.getElemCubic(1.0, 0), 0.0);
    double out = 9;
    e.getColSLERP(1.0, &out);
    EXPECT_EQ(out, 0.0);
    EXPECT_DEATH({ scratch.enter(); e.getColLERP(1.0, &out); }, "cols > 0");

    KineticTrace one(1, 0);
    sample(one, {2}, cube, cubeSlope);
    EXPECT_EQ(one.getElemLERP(-4, 0), 8.0);
    EXPECT_EQ(one.getElemLERP(9, 0), 8.0);

    KineticTrace k(2, 0);
    double v0[2] = {0, 10}, v1[2] = {4, 20};
    k.add(1, v0, nullptr, nullptr);
    k.add(3, v1, nullptr, nullptr);
    double col[2];
    k.getColLERP(2.5, col);
    EXPECT_EQ(col[0], 3.0);
    EXPECT_EQ(col[1], 17.5);
    EXPECT_EQ(k.getElemLERP(0, 0), -2.0);  // before the first time the first line extends
    EXPECT_EQ(k.getElemLERP(5, 1), 20.0);  // no extrapolation after the last
}

// A refit, and a trace handed another trace's matrices, reshape the matrices already
// there (refit after growth, a row turned derivative-only, a switch of scheme, more
// or fewer rows than the matrices) and still reproduce the exact cubic.
TEST(KineticTraceInterp, ReusedCoefficientMatricesGiveTheFreshFit) {
    SmoothingGuard guard;
    Kin_simSmoothing3 = 0;
    auto fill = [](KineticTrace& k, int rows, const std::vector<double>& times) {
        k.init(rows, 0, 0, 0);
        for (double t : times) {
            std::vector<double> v((size_t)rows), d((size_t)rows);
            for (int r = 0; r < rows; r++) v[(size_t)r] = (r + 1) * cube(t), d[(size_t)r] = (r + 1) * cubeSlope(t);
            k.add(t, v.data(), d.data(), nullptr);
        }
    };
    struct Case {
        const char* name;
        int rowsBefore, rowsAfter;
        std::vector<double> timesAfter;
        int derivativeOnlyRow;  // -1 for none
        int cubicScheme;
    };
    std::vector<Case> cases = {
        {"grown", 2, 2, {0, 0.5, 1, 1.7, 2.5, 3}, -1, 0},
        {"shrunk", 2, 2, {0, 1, 2.5}, -1, 0},
        {"more rows", 1, 3, {0, 1, 2, 3}, -1, 0},
        {"fewer rows", 3, 1, {0, 1, 2, 3}, -1, 0},
        {"derivative-only row", 2, 2, {0, 1, 2, 3}, 1, 0},
        {"cubic over quintic", 2, 2, {0, 1, 2, 3}, -1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KineticTrace before, after;
        fill(before, c.rowsBefore, {0, 0.25, 1, 2, 2.5, 3, 4});
        Kin_simSmoothing3 = 0;
        before.polyFit();
        fill(after, c.rowsAfter, c.timesAfter);
        before.passCoefficientsTo(after);
        EXPECT_EQ(before.polyMat.count, 0);
        EXPECT_EQ(before.getElemSLERP(0.5, 0), before.getElemLERP(0.5, 0));
        if (c.derivativeOnlyRow >= 0) {
            char key[32];
            snprintf(key, sizeof key, "row%d_derivative_only", c.derivativeOnlyRow);
            after.attributes.putI(key, 1);
        }
        Kin_simSmoothing3 = c.cubicScheme;
        after.polyFit();
        ASSERT_EQ(after.polyMat.count, c.rowsAfter);
        int n = (int)c.timesAfter.size();
        for (int r = 0; r < c.rowsAfter; r++) {
            ZMat* m = after.polyMat.vec[r];
            if (r == c.derivativeOnlyRow) {
                EXPECT_EQ(m->rows, 0);
                EXPECT_EQ(m->cols, 0);
                continue;
            }
            EXPECT_EQ(m->rows, c.cubicScheme ? 2 : 6);
            EXPECT_EQ(m->cols, c.cubicScheme ? n - 1 : n - 2);
            // Both schemes reproduce a cubic exactly; the quintic's last interval is linear.
            double tEnd = c.cubicScheme ? c.timesAfter[(size_t)n - 1] : c.timesAfter[(size_t)n - 2];
            for (double t = 0.05; t < tEnd; t += 0.1)
                EXPECT_NEAR(after.getElemSLERP(t, r), (r + 1) * cube(t), 1e-12 * (r + 1) * 64) << "t " << t;
        }
    }
}

// Rows far from zero keep their shape: the coefficients of a small wiggle on a large
// level come out as accurately as without the level.
TEST(KineticTraceInterp, QuinticShapeIsIndependentOfTheRowsLevel) {
    for (double level : {0.0, 1e6}) {
        SCOPED_TRACE(level);
        KineticTrace k(1, 0);
        sample(k, {0, 0.3, 0.7, 1.2, 1.5, 2.0}, [level](double t) { return level + 1e-3 * cube(t); },
               [](double t) { return 1e-3 * cubeSlope(t); });
        k.polyFit();
        for (double t : {0.1, 0.5, 0.9, 1.3})
            EXPECT_NEAR(k.getElemSLERP(t, 0) - level, 1e-3 * cube(t), 1e-3 * 1e-12 + level * 4e-16) << "t " << t;
    }
}
