// gamma.h: the gamma function family: ln Gamma, factorials, binomial coefficients, beta.
// Errors follow nr3.h (print, then throw).
#pragma once

// ln Gamma(x) for x > 0.
double gammln(double x);
// n! for 0 <= n <= 170.
double factrl(int n);
// ln n! for n >= 0.
double factln(int n);
// The binomial coefficient n over k, rounded to the nearest integer value.
double bico(int n, int k);
// The beta function B(z, w).
double beta(double z, double w);
