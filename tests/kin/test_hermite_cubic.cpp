/*
 * Checks cubic Hermite interpolation, where each piece is fixed by value and slope at its two
 * ends, against worked numbers and against itself. The single-interval evaluator is tested first;
 * later checks of the basis, and of the spline integrals through simpson, lean on it, so a fault
 * there shows in several tests. Splines are then tested as chains of such pieces, followed by the
 * interval search and small numeric helpers. Evaluators fill arrays owned by the caller, while
 * functions that return a pointer hand over memory that the test releases with free. The tests
 * share only constants and can run in any order.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "hermite_cubic.h"

namespace {

// The tolerance is absolute, not relative. Expected values here stay below about 15, so 1e-12
// leaves room for ordinary rounding in double precision.
const double kTol = 1e-12;

// The interval of the worked examples: (1, 2, -1) to (3, 5, 0.5).
const double X1 = 1, F1 = 2, D1 = -1, X2 = 3, F2 = 5, D2 = 0.5;

// The spline of the examples.
const int NN = 5;
// The node spacings are 1, 1.5, 0.5 and 2. The expected integrals and quadrature weights below are
// derived from them, so changing a node means working those numbers out again.
const double XN[NN] = {0, 1, 2.5, 3, 5};
const double FN[NN] = {1, 2, 0.5, 1.5, 3};
const double DN[NN] = {0, 1, -1, 2, 0.5};

TEST(HermiteCubic, ValuesAndDerivatives) {
    // With dx = x - 1 the cubic is 2 - dx + 3 dx^2 - 0.875 dx^3. At 1.5 that is 2 - 0.5 + 0.75 -
    // 0.109375 = 2.140625. The last point, 0.5, lies left of the interval and is extrapolated with
    // the same cubic, dx = -0.5 giving 3.359375.
    const double x[] = {1, 1.5, 2.2, 3, 0.5};
    const double fe[] = {2, 2.140625, 3.608, 5, 3.359375};
    const double de[] = {-1, 1.34375, 2.42, 0.5, -4.65625};
    const double se[] = {6, 3.375, -0.3, -4.5, 8.625};
    double f[5], d[5], s[5], t[5];
    hermite_cubic_value(X1, F1, D1, X2, F2, D2, 5, x, f, d, s, t);
    for (int i = 0; i < 5; i++) {
        EXPECT_NEAR(f[i], fe[i], kTol) << x[i];
        EXPECT_NEAR(d[i], de[i], kTol) << x[i];
        EXPECT_NEAR(s[i], se[i], kTol) << x[i];
        // The third derivative of a cubic is constant: 6 * -0.875 = -5.25 at every point.
        EXPECT_NEAR(t[i], -5.25, kTol) << x[i];
    }
    // No points: nothing is written.
    f[0] = 42;
    hermite_cubic_value(X1, F1, D1, X2, F2, D2, 0, x, f, d, s, t);
    EXPECT_EQ(f[0], 42);
}

// The free-energy view's use: the curve passes exactly through both ends with their slopes.
TEST(HermiteCubic, EndsAreExact) {
    const double x[] = {-2.0, 7.5};
    double f[2], d[2], s[2], t[2];
    hermite_cubic_value(-2.0, 0.125, 3.0, 7.5, -4.0, -0.25, 2, x, f, d, s, t);
    // The left end must match to the bit, while the right end is allowed 1e-14 for the rounding of
    // the summed terms.
    EXPECT_EQ(f[0], 0.125);
    EXPECT_EQ(d[0], 3.0);
    EXPECT_NEAR(f[1], -4.0, 1e-14);
    EXPECT_NEAR(d[1], -0.25, 1e-14);
}

TEST(HermiteCubic, Integrals) {
    // From h (f1 + f2) / 2 + h^2 (d1 - d2) / 12 with h = 2: 7 - 0.5 = 6.5.
    EXPECT_NEAR(hermite_cubic_integral(X1, F1, D1, X2, F2, D2), 6.5, kTol);
    struct Case {
        double a, b, q;
    } cases[] = {{1.5, 2.5, 3.15625}, {0, 4, 14.5}, {2.5, 1.5, -3.15625}, {1, 3, 6.5}, {2, 2, 0}};
    // Limits may run backwards, which flips the sign, may lie outside the interval, as 0 to 4
    // does, or may be equal, which gives 0.
    for (const Case& c : cases)
        EXPECT_NEAR(hermite_cubic_integrate(X1, F1, D1, X2, F2, D2, c.a, c.b), c.q, kTol)
            << c.a << ".." << c.b;

    // The four results are the weights of left value, left slope, right value and right slope.
    // Applied to the data they give 1 - 0.229167 + 2.5 - 0.114583 = 3.15625, the first case above.
    double* q = hermite_cubic_lagrange_integrate(1, 3, 1.5, 2.5);
    const double qe[] = {0.5, 0.22916666666666666, 0.5, -0.22916666666666666};
    for (int k = 0; k < 4; k++) EXPECT_NEAR(q[k], qe[k], kTol) << k;
    free(q);

    q = hermite_cubic_lagrange_integral(1, 3);
    // Over the whole interval the weights are h/2 and h^2/12 for the left end, h/2 and -h^2/12 for
    // the right.
    const double qi[] = {1, 1.0 / 3, 1, -1.0 / 3};
    for (int k = 0; k < 4; k++) EXPECT_NEAR(q[k], qi[k], kTol) << k;
    // Over the whole interval the basis integrals weigh the data to the integral.
    EXPECT_NEAR(F1 * q[0] + D1 * q[1] + F2 * q[2] + D2 * q[3], 6.5, kTol);
    free(q);
}

// The basis, weighted by the data, is the interpolant in all four orders.
TEST(HermiteCubic, LagrangeBasisRebuildsTheCubic) {
    const double x[] = {1, 1.5, 2.2, 3, 0.5};
    // Four basis functions at five points, stored point by point: function k at point j is at 4 *
    // j + k.
    double lf[20], ld[20], ls[20], lt[20];
    hermite_cubic_lagrange_value(X1, X2, 5, x, lf, ld, ls, lt);
    double f[5], d[5], s[5], t[5];
    hermite_cubic_value(X1, F1, D1, X2, F2, D2, 5, x, f, d, s, t);
    const double w[4] = {F1, D1, F2, D2};
    for (int j = 0; j < 5; j++) {
        double sf = 0, sd = 0, ss = 0, st = 0;
        for (int k = 0; k < 4; k++) {
            sf += w[k] * lf[4 * j + k];
            sd += w[k] * ld[4 * j + k];
            ss += w[k] * ls[4 * j + k];
            st += w[k] * lt[4 * j + k];
        }
        EXPECT_NEAR(sf, f[j], kTol);
        EXPECT_NEAR(sd, d[j], kTol);
        EXPECT_NEAR(ss, s[j], kTol);
        EXPECT_NEAR(st, t[j], kTol);
        // These are 12/h^3, 6/h^2, -12/h^3 and 6/h^2 with h = 2, the same at every x.
        const double te[] = {1.5, 1.5, -1.5, 1.5};
        for (int k = 0; k < 4; k++) EXPECT_NEAR(lt[4 * j + k], te[k], kTol);
    }
    // At x1: L0 = 1, L1' = 1, the rest 0.
    EXPECT_NEAR(lf[0], 1, kTol);
    EXPECT_NEAR(ld[1], 1, kTol);
    EXPECT_NEAR(lf[2], 0, kTol);
}

TEST(HermiteCubic, PowerFormRoundTrip) {
    double c0, c1, c2, c3;
    hermite_cubic_to_power_cubic(X1, F1, D1, X2, F2, D2, &c0, &c1, &c2, &c3);
    // Expanding the cubic in dx about x = 0, the constant term is 2 + 1 + 3 + 0.875 = 6.875.
    EXPECT_NEAR(c0, 6.875, kTol);
    EXPECT_NEAR(c1, -9.625, kTol);
    EXPECT_NEAR(c2, 5.625, kTol);
    EXPECT_NEAR(c3, -0.875, kTol);
    double f1, d1, f2, d2;
    power_cubic_to_hermite_cubic(c0, c1, c2, c3, 1, 3, &f1, &d1, &f2, &d2);
    EXPECT_NEAR(f1, 2, kTol);
    EXPECT_NEAR(d1, -1, kTol);
    EXPECT_NEAR(f2, 5, kTol);
    EXPECT_NEAR(d2, 0.5, kTol);
}

TEST(HermiteSpline, IntegralAndQuadratureWeights) {
    EXPECT_NEAR(hermite_cubic_spline_integral(NN, XN, FN, DN), 9.104166666666666, kTol);
    // A single node has no interval, so the integral is exactly 0.
    EXPECT_EQ(hermite_cubic_spline_integral(1, XN, FN, DN), 0.0);

    double* w = hermite_cubic_spline_quad_rule(NN, XN);
    // Weights come in pairs, value then slope, per node. An inner node gets half the sum of its
    // neighbouring spacings and the difference of their squares over 12: at node 1, (1 + 1.5) / 2
    // = 1.25 and (2.25 - 1) / 12 = 0.104167.
    const double we[] = {0.5, 1.0 / 12, 1.25, 0.10416666666666667, 1, -1.0 / 6, 1.25, 0.3125, 1,
                         -1.0 / 3};
    double q = 0;
    for (int i = 0; i < 2 * NN; i++) EXPECT_NEAR(w[i], we[i], kTol) << i;
    for (int i = 0; i < NN; i++) q += w[2 * i] * FN[i] + w[2 * i + 1] * DN[i];
    EXPECT_NEAR(q, 9.104166666666666, kTol);
    free(w);
}

// One node spans nothing; its weights are zeros instead of reading past the table.
TEST(HermiteSpline, QuadratureRuleOfOneNode) {
    double* w = hermite_cubic_spline_quad_rule(1, XN);
    EXPECT_EQ(w[0], 0.0);
    EXPECT_EQ(w[1], 0.0);
    free(w);
}

TEST(HermiteSpline, ValuesMatchNodesAndExtendTheEnds) {
    const double x[] = {-0.5, 6, 0, 1, 2.5, 3, 5};
    double f[7], d[7], s[7], t[7];
    hermite_cubic_spline_value(NN, XN, FN, DN, 7, x, f, d, s, t);
    // Points outside the nodes use the nearest end piece. Left of 0 that is 1 + 2x^2 - x^3, so
    // -0.5 gives 1 + 0.5 + 0.125 = 1.625.
    EXPECT_NEAR(f[0], 1.625, kTol);
    EXPECT_NEAR(f[1], 4.125, kTol);
    for (int i = 0; i < NN; i++) {
        EXPECT_NEAR(f[2 + i], FN[i], kTol) << XN[i];
        EXPECT_NEAR(d[2 + i], DN[i], kTol) << XN[i];
    }
}

// Simpson's rule is exact for cubics, so it integrates each piece exactly.
double simpson(int i, double a, double b) {
    // The limits may lie outside piece i, since the evaluator extends its cubic; i itself must
    // stay within 0 to NN - 2 because node i + 1 is read.
    double x[3] = {a, 0.5 * (a + b), b}, f[3], d[3], s[3], t[3];
    hermite_cubic_value(XN[i], FN[i], DN[i], XN[i + 1], FN[i + 1], DN[i + 1], 3, x, f, d, s, t);
    return (b - a) / 6.0 * (f[0] + 4.0 * f[1] + f[2]);
}

TEST(HermiteSpline, IntegrateBetweenLimits) {
    // The pairs cover a backward run over several nodes, the full range, two runs inside one
    // piece, a run past both ends, a backward run over one node, and equal limits on a node.
    const double a[] = {4, 0, 0.2, 2.6, -1, 1.5, 2.5};
    const double b[] = {0.5, 5, 0.7, 2.9, 6, 0.25, 2.5};
    double* q = hermite_cubic_spline_integrate(NN, XN, FN, DN, 7, a, b);
    EXPECT_NEAR(q[0], -5.723958333333333, kTol);
    EXPECT_NEAR(q[1], 9.104166666666666, kTol);
    EXPECT_NEAR(q[2], simpson(0, 0.2, 0.7), kTol);
    EXPECT_NEAR(q[3], simpson(2, 2.6, 2.9), kTol);
    EXPECT_NEAR(q[4], simpson(0, -1, 0) + 9.104166666666666 + simpson(3, 5, 6), kTol);
    EXPECT_NEAR(q[5], -(simpson(0, 0.25, 1) + simpson(1, 1, 1.5)), kTol);
    EXPECT_EQ(q[6], 0.0);
    free(q);
}

// Equal limits on a node can bracket to intervals in the wrong order (the two
// searches keep their own guesses); the integral must still be 0.
TEST(HermiteSpline, EqualLimitsOnANodeIntegrateToZero) {
    const double xn[] = {0, 1, 2, 3, 4, 5, 6};
    const double fn[] = {1, 3, -2, 0.5, 4, 1, 2};
    const double dn[] = {0, 2, -1, 1, 0.5, 3, 1};
    // The pair 1.5 to 3.5 comes first because it leaves the two searches in intervals 1 and 3
    // before both look for 1.0; swapping the pairs would lose that starting state.
    const double a[] = {1.5, 1.0}, b[] = {3.5, 1.0};
    double* q = hermite_cubic_spline_integrate(7, xn, fn, dn, 2, a, b);
    EXPECT_EQ(q[1], 0.0);
    free(q);
}

TEST(HermiteHelpers, BracketExamples) {
    const double t[] = {0, 1, 2, 3, 4, 5, 6};
    for (int guess : {-3, 0, 1, 2, 3, 4, 5, 6, 9}) {
        // The last argument is both the starting guess and the result, so it is reset before each
        // search. Guesses outside the table, such as -3 and 9, are accepted.
        int l = guess;
        r8vec_bracket3(7, t, 7.0, &l);
        EXPECT_EQ(l, 5) << guess;
        l = guess;
        r8vec_bracket3(7, t, -1.0, &l);
        EXPECT_EQ(l, 0) << guess;
    }
    // A value on an inner node belongs to two intervals, and the guess decides which is returned:
    // 1.0 gives 1 from guess 2 but 0 from guess -1.
    int l = 2;
    r8vec_bracket3(7, t, 1.0, &l);
    EXPECT_EQ(l, 1);
    l = -1;
    r8vec_bracket3(7, t, 1.0, &l);
    EXPECT_EQ(l, 0);
}

// Every value from every guess lands in an interval that holds it.
TEST(HermiteHelpers, BracketAlwaysHoldsTheValue) {
    const double t[] = {-2, -1.5, 0, 0.1, 1, 4, 4.5, 7, 10, 10.5};
    const int n = 10;
    for (double v = -3; v <= 11; v += 0.05)
        for (int guess = -1; guess <= n; guess++) {
            int l = guess;
            r8vec_bracket3(n, t, v, &l);
            ASSERT_GE(l, 0);
            ASSERT_LE(l, n - 2);
            if (v < t[0])
                EXPECT_EQ(l, 0);
            else if (v > t[n - 1])
                EXPECT_EQ(l, n - 2);
            else
                EXPECT_TRUE(t[l] <= v && v <= t[l + 1]) << v << " guess " << guess;
        }
}

// A NaN fails every comparison; from the guess n - 4 that once sent the search
// into a range with low above high, where it never ended.
TEST(HermiteHelpers, BracketOfNaNEndsInAnInterval) {
    const double t[] = {0, 1, 2, 3, 4, 5, 6, 7, 8};
    for (int n = 2; n <= 9; n++)
        for (int guess = -1; guess <= n; guess++) {
            int l = guess;
            // No interval holds a NaN, so only the index range can be checked. A search that never
            // ends would hang here instead of failing an expectation.
            r8vec_bracket3(n, t, NAN, &l);
            EXPECT_GE(l, 0) << "n " << n << " guess " << guess;
            EXPECT_LE(l, n - 2) << "n " << n << " guess " << guess;
        }
}

TEST(HermiteHelpers, UniformGenerator) {
    int seed = 123456789;
    // Each step multiplies the seed by 16807 modulo 2147483647 and returns the new seed divided by
    // that modulus.
    const double e[] = {0.2184182969823758, 0.9563175765089297, 0.8295092339327006};
    for (double v : e) EXPECT_NEAR(r8_uniform_01(&seed), v, kTol);

    // A negative seed is wrapped into range: -5 * 16807 = -84035, plus 2147483647 is 2147399612,
    // which gives 0.99996087.
    seed = -5;
    EXPECT_NEAR(r8_uniform_01(&seed), 0.9999608681009204, kTol);

    // Zero is a fixed point, so the scalar form returns 0 and stays there, whereas the vector form
    // ends the program on it.
    seed = 0;
    EXPECT_EQ(r8_uniform_01(&seed), 0.0);
    EXPECT_EQ(seed, 0);

    // The vector form is the same sequence and leaves the seed at its last state.
    int s1 = 123456789, s2 = 123456789;
    double* r = r8vec_uniform_01_new(3, &s1);
    for (int i = 0; i < 3; i++) EXPECT_EQ(r[i], r8_uniform_01(&s2));
    EXPECT_EQ(s1, s2);
    free(r);
}

TEST(HermiteHelpers, EvenVectorAndAbs) {
    double* a = r8vec_even_new(5, 1, 3);
    const double e[] = {1, 1.5, 2, 2.5, 3};
    for (int i = 0; i < 5; i++) EXPECT_NEAR(a[i], e[i], kTol);
    free(a);
    // A single point is placed at the middle of the range, (1 + 3) / 2 = 2.
    a = r8vec_even_new(1, 1, 3);
    EXPECT_EQ(a[0], 2.0);
    free(a);
    // The ends are exact even where the weighted form would round them.
    a = r8vec_even_new(4, 0.1, 0.7);
    EXPECT_EQ(a[0], 0.1);
    EXPECT_EQ(a[3], 0.7);
    free(a);

    EXPECT_EQ(r8_abs(-2.5), 2.5);
    EXPECT_EQ(r8_abs(3.0), 3.0);
    // Negative zero keeps its sign here, unlike with std::fabs.
    EXPECT_TRUE(std::signbit(r8_abs(-0.0)));
}

TEST(HermiteHelpers, TimestampFormat) {
    testing::internal::CaptureStdout();
    timestamp();
    std::string out = testing::internal::GetCapturedStdout();
    // The whole output has to match, including the final newline, so extra text printed by
    // timestamp would fail.
    EXPECT_TRUE(testing::internal::RE::FullMatch(
        out, testing::internal::RE("[0-9][0-9] [A-Z][a-z]+ [0-9][0-9][0-9][0-9] "
                                   "[0-9][0-9]:[0-9][0-9]:[0-9][0-9] [AP]M\n")))
        << out;
}

TEST(HermiteHelpersDeath, FatalChecks) {
    const double t[] = {0, 1};
    int l = 0;
    // The call runs in a child process, which must exit with code 1 and print the message to
    // stderr; the test program itself carries on.
    EXPECT_EXIT(r8vec_bracket3(1, t, 0.5, &l), testing::ExitedWithCode(1),
                "\nR8VEC_BRACKET3 - Fatal error\n  N must be at least 2.\n");
    int seed = 0;
    EXPECT_EXIT(free(r8vec_uniform_01_new(3, &seed)), testing::ExitedWithCode(1),
                "\nR8VEC_UNIFORM_01_NEW - Fatal error!\n  Input value of SEED = 0.\n");
}

}  // namespace
