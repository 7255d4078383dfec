// Quasi-Newton minimisation: the Rosenbrock valley and a quadratic bowl reach their
// known minima; an ascent direction and an unbounded function raise their errors.
#include <gtest/gtest.h>

#include <cmath>

#include "qnewton.h"

namespace {

// f = 100 (y - x^2)^2 + (1 - x)^2, minimum 0 at (1, 1).
struct Rosenbrock {
    int calls = 0;
    // The argument is a non-const reference because the minimiser's functors are called that way;
    // the function itself leaves x alone.
    double operator()(NRvector<double>& x) {
        calls++;
        return 100 * pow(x[1] - x[0] * x[0], 2) + pow(1 - x[0], 2);
    }
    // Analytic gradient written into g, which the caller must have sized already. It has to match
    // operator() exactly, since the line search judges progress by both.
    void df(NRvector<double>& x, NRvector<double>& g) {
        g[0] = -400 * x[0] * (x[1] - x[0] * x[0]) - 2 * (1 - x[0]);
        g[1] = 200 * (x[1] - x[0] * x[0]);
    }
};

// f = sum (i + 1) (x_i - i)^2, minimum 0 at x_i = i.
struct Bowl {
    double operator()(NRvector<double>& x) {
        double f = 0;
        for (int i = 0; i < x.size(); i++) f += (i + 1) * pow(x[i] - i, 2);
        return f;
    }
    // The curvature along axis i is 2(i + 1), so it runs from 2 to 8 for four variables and a
    // single step length does not suit all axes.
    void df(NRvector<double>& x, NRvector<double>& g) {
        for (int i = 0; i < x.size(); i++) g[i] = 2 * (i + 1) * (x[i] - i);
    }
};

// f = -x: no minimum.
struct Slope {
    double operator()(NRvector<double>& x) { return -x[0]; }
    void df(NRvector<double>&, NRvector<double>& g) { g[0] = -1; }
};

}  // namespace

TEST(QuasiNewton, RosenbrockValley) {
    NRvector<double> p(2);
    p[0] = -1.2;
    p[1] = 1.0;
    Rosenbrock f;
    // Both outputs start at -1, values that the checks on iter and the minimum would expose if
    // iter were never set.
    int iter = -1;
    double fret = -1;
    testing::internal::CaptureStdout();
    dfpmin(p, 1e-8, iter, fret, f);
    testing::internal::GetCapturedStdout();
    EXPECT_NEAR(p[0], 1.0, 1e-4);
    EXPECT_NEAR(p[1], 1.0, 1e-4);
    // The bound on fret is tighter than the one on the position, because f is quadratic near its
    // minimum.
    EXPECT_LT(fret, 1e-8);
    EXPECT_GT(iter, 5);
    EXPECT_LT(iter, 200);
}

TEST(QuasiNewton, QuadraticBowl) {
    NRvector<double> p(4);
    for (int i = 0; i < 4; i++) p[i] = 10.0;
    Bowl f;
    int iter = 0;
    double fret = 0;
    dfpmin(p, 1e-10, iter, fret, f);
    for (int i = 0; i < 4; i++) EXPECT_NEAR(p[i], i, 1e-6);
    EXPECT_NEAR(fret, 0.0, 1e-10);
}

TEST(QuasiNewton, AscentDirectionAndUnboundedFunctionRaise) {
    NRvector<double> x(1), g(1), dir(1), out(1);
    x[0] = 0;
    g[0] = -1;
    // The slope along the step is g * dir = (-1)(-1) = 1. A line search needs a negative slope, so
    // it must raise its error.
    dir[0] = -1;  // uphill for f = -x
    Slope s;
    double f = 0;
    bool check = false;
    testing::internal::CaptureStdout();
    EXPECT_THROW(lnsrch(x, 0.0, g, dir, out, f, 100.0, check, s), int);
    std::string said = testing::internal::GetCapturedStdout();
    EXPECT_NE(said.find("Roundoff problem in lnsrch."), std::string::npos);

    NRvector<double> p(1);
    p[0] = 0;
    int iter = 0;
    double fret = 0;
    // The previous capture has to be fetched before this one starts, as GoogleTest allows one
    // stdout capture at a time.
    testing::internal::CaptureStdout();
    // The gradient stays at -1 however far x moves, so the run ends at the iteration limit.
    EXPECT_THROW(dfpmin(p, 1e-4, iter, fret, s), int);
    said = testing::internal::GetCapturedStdout();
    EXPECT_NE(said.find("too many iterations in dfpmin"), std::string::npos);
}
