// incgammabeta.h: the regularized incomplete gamma and beta functions, their inverses and
// the F distribution built on them. Errors follow nr3.h (print, then throw).
#pragma once

// The regularized incomplete gamma functions P(a, x) and Q(a, x) = 1 - P(a, x).
struct Gamma {
    double gln = 0;  // ln Gamma(a) of the last evaluation

    double gammp(double a, double x);
    double gammq(double a, double x);
    // P (psig 1) or Q (psig 0) for large a by Gauss-Legendre quadrature of the integrand.
    double gammpapprox(double a, double x, int psig);
    // x with P(a, x) = p.
    double invgammp(double p, double a);

  private:
    double gser(double a, double x);
    double gcf(double a, double x);
};

// The regularized incomplete beta function I_x(a, b).
struct Beta {
    double betai(double a, double b, double x);
    // I_x(a, b) for large a and b by Gauss-Legendre quadrature.
    double betaiapprox(double a, double b, double x);
    // x with I_x(a, b) = p.
    double invbetai(double p, double a, double b);

  private:
    double betacf(double a, double b, double x);
};

// The F distribution with nu1 and nu2 degrees of freedom.
struct Fdist : Beta {
    double nu1, nu2;
    double fac;  // ln of the density's normalisation

    Fdist(double nu1, double nu2);
    double p(double f);       // density
    double cdf(double f);     // P(F <= f)
    double invcdf(double p);  // f with cdf(f) = p
};
