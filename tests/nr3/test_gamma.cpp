// The gamma family and the incomplete gamma and beta functions against closed forms and
// the C library: ln Gamma, factorials, P and Q (series, fraction and the large-a
// quadrature), I_x(a, b), the inverses and the F distribution's 95 % point.
#include <gtest/gtest.h>

#include <cmath>

#include "gamma.h"
#include "incgammabeta.h"

TEST(NrGamma, LnGammaAndFactorialsAgainstTheCLibrary) {
    for (double x : {1e-6, 0.1, 0.5, 1.0, 1.5, 2.0, 3.7, 10.0, 14.99, 15.0, 33.3, 171.5, 1e4})
        EXPECT_NEAR(gammln(x), std::lgamma(x), 1e-13 * std::max(1.0, fabs(std::lgamma(x)))) << x;
    EXPECT_EQ(factrl(0), 1.0);
    EXPECT_EQ(factrl(10), 3628800.0);
    EXPECT_NEAR(factrl(170) / std::tgamma(171.0), 1.0, 1e-13);
    EXPECT_NEAR(factln(2500), std::lgamma(2501.0), 1e-9);
    EXPECT_NEAR(factln(1999), std::lgamma(2000.0), 1e-9);
    EXPECT_EQ(bico(10, 3), 120.0);
    EXPECT_EQ(bico(200, 2), 19900.0);
    EXPECT_NEAR(beta(2, 3), 1.0 / 12, 1e-15);
}

TEST(NrGamma, BadArgumentsRaiseTheirErrors) {
    EXPECT_THROW(factrl(171), int);
    EXPECT_THROW(factrl(-1), int);
    EXPECT_THROW(gammln(0), int);
    EXPECT_THROW(factln(-1), int);
    EXPECT_THROW(bico(3, 4), int);
    Gamma g;
    EXPECT_THROW(g.gammp(0, 1), int);
    EXPECT_THROW(g.gammq(1, -1), int);
    EXPECT_THROW(g.gammq(1, NAN), int);  // the continued fraction never ended on it
    EXPECT_THROW(g.gammp(NAN, 1), int);
    EXPECT_THROW(g.invgammp(0.5, 0), int);
    Beta b;
    EXPECT_THROW(b.betai(0, 1, 0.5), int);
    EXPECT_THROW(b.betai(1, 1, 1.5), int);
    EXPECT_THROW(Fdist(0, 3), int);
}

// Q(a, x) for integer a is the Poisson tail e^-x sum_{k<a} x^k / k!.
static double poissonQ(int a, double x) {
    long double term = expl(-(long double)x), sum = 0;
    for (int k = 0; k < a; k++) {
        sum += term;
        term *= x / (k + 1);
    }
    return (double)sum;
}

TEST(NrIncGamma, PAndQAgainstClosedForms) {
    Gamma g;
    EXPECT_NEAR(g.gammq(5, 5), 0.440493, 1e-6);
    struct Case { int a; double x; };
    // Series (x < a + 1), fraction, and the quadrature of a >= 100 on both sides of the peak.
    for (Case c : {Case{1, 0.3}, Case{3, 1.0}, Case{3, 9.0}, Case{20, 25.0}, Case{150, 140.0},
                   Case{150, 170.0}, Case{400, 300.0}}) {
        double q = poissonQ(c.a, c.x);
        EXPECT_NEAR(g.gammq(c.a, c.x), q, 1e-12 + 1e-10 * q) << c.a << " " << c.x;
        EXPECT_NEAR(g.gammp(c.a, c.x), 1 - q, 1e-12) << c.a << " " << c.x;
    }
    for (double x : {0.01, 0.5, 2.0, 8.0}) EXPECT_NEAR(g.gammp(0.5, x), erf(sqrt(x)), 1e-14);
    EXPECT_EQ(g.gammp(2, 0), 0.0);
    for (double a : {0.5, 3.0, 150.0}) {  // an infinite chi2 has no chance left (it hung)
        EXPECT_EQ(g.gammq(a, INFINITY), 0.0) << a;
        EXPECT_EQ(g.gammp(a, INFINITY), 1.0) << a;
    }
    for (double a : {0.3, 1.0, 4.5, 150.0})
        for (double p : {0.01, 0.5, 0.99}) EXPECT_NEAR(g.gammp(a, g.invgammp(p, a)), p, 1e-8) << a << " " << p;
}

TEST(NrIncBeta, BetaiInverseAndF) {
    Beta b;
    for (double x : {0.1, 0.5, 0.9}) {
        EXPECT_NEAR(b.betai(1, 1, x), x, 1e-14);
        EXPECT_NEAR(b.betai(3.5, 1, x), pow(x, 3.5), 1e-14);
        EXPECT_NEAR(b.betai(1, 2.5, x), 1 - pow(1 - x, 2.5), 1e-14);
    }
    // I_x(a, b) with integer a, b is a binomial tail: P(at least a successes of a+b-1).
    EXPECT_NEAR(b.betai(2, 3, 0.4), 1 - pow(0.6, 4) - 4 * 0.4 * pow(0.6, 3), 1e-14);
    // Large a and b: the quadrature; symmetric at the mean.
    EXPECT_NEAR(b.betai(4000, 4000, 0.5), 0.5, 1e-10);
    EXPECT_NEAR(b.betai(4000, 4000, 0.51) + b.betai(4000, 4000, 0.49), 1.0, 1e-10);
    for (double a : {0.5, 2.0, 10.0})
        for (double p : {0.05, 0.5, 0.95}) EXPECT_NEAR(b.betai(a, 3.0, b.invbetai(p, a, 3.0)), p, 1e-9);
    // F(2, nu2) has cdf 1 - (1 + 2f/nu2)^(-nu2/2): its 95 % point in closed form.
    for (double nu2 : {5.0, 20.0, 60.0}) {
        double closed = nu2 / 2 * (pow(0.05, -2 / nu2) - 1);
        Fdist f(2, nu2);
        EXPECT_NEAR(f.invcdf(0.95), closed, 1e-8 * closed) << nu2;
        EXPECT_NEAR(f.cdf(closed), 0.95, 1e-12);
    }
    EXPECT_NEAR(Fdist(2, 20).invcdf(0.95), 3.4928, 1e-4);
}
