// hermite_cubic.h: the cubic Hermite interpolant on one interval and the
// piecewise Hermite spline through a table of nodes.
//
// Sections:
//   One interval  - values, derivatives, integrals, Lagrange basis, power form
//   Spline        - values, integrals and a quadrature rule over a node table
//   Helpers       - interval search, even spacing, uniform random numbers, time stamp
//
// On [x1, x2] (h = x2 - x1, t = (x - x1) / h, dx = x - x1) the basis functions,
// in the order of every array of four, are L0 = 1 - 3t^2 + 2t^3 (for f1),
// L1 = dx (1 - t)^2 (for d1), L2 = 3t^2 - 2t^3 (for f2), L3 = dx t (t - 1) (for d2).
// Per-point results of the four basis functions are laid out point by point
// (element 4 j + k). Arrays returned are malloc'ed and belong to the caller.
//
// Threads: Re-entrant except timestamp, which formats into its static buffer.
#pragma once

// ---------------------------------------------------------------------------
// One interval
// ---------------------------------------------------------------------------

// Value f, first d, second s and third derivative t at each of the n points x;
// points outside [x1, x2] are extrapolated with the same cubic.
void hermite_cubic_value(double x1, double f1, double d1, double x2, double f2, double d2, int n,
                         const double* x, double* f, double* d, double* s, double* t);
// Integral over [x1, x2].
double hermite_cubic_integral(double x1, double f1, double d1, double x2, double f2, double d2);
// Integral from a to b (anywhere; b < a gives the negated value).
double hermite_cubic_integrate(double x1, double f1, double d1, double x2, double f2, double d2,
                               double a, double b);
// Integrals of L0..L3 over [x1, x2]: new array of 4.
double* hermite_cubic_lagrange_integral(double x1, double x2);
// Integrals of L0..L3 from a to b: new array of 4.
double* hermite_cubic_lagrange_integrate(double x1, double x2, double a, double b);
// L0..L3 and their first three derivatives at n points; each output holds 4 n.
void hermite_cubic_lagrange_value(double x1, double x2, int n, const double* x, double* f,
                                  double* d, double* s, double* t);
// c0 + c1 x + c2 x^2 + c3 x^3 equal to the Hermite cubic.
void hermite_cubic_to_power_cubic(double x1, double f1, double d1, double x2, double f2, double d2,
                                  double* c0, double* c1, double* c2, double* c3);
// p(x1), p'(x1), p(x2), p'(x2) of the power form p.
void power_cubic_to_hermite_cubic(double c0, double c1, double c2, double c3, double x1, double x2,
                                  double* f1, double* d1, double* f2, double* d2);

// ---------------------------------------------------------------------------
// Spline
// ---------------------------------------------------------------------------

// Integral over the whole table; 0 for fewer than two nodes.
double hermite_cubic_spline_integral(int nn, const double* xn, const double* fn, const double* dn);
// Element i is the integral from a[i] to b[i] (the end cubics extended beyond
// the table): new array of n.
double* hermite_cubic_spline_integrate(int nn, const double* xn, const double* fn,
                                       const double* dn, int n, const double* a, const double* b);
// Weights w with sum(w[2i] fn[i] + w[2i+1] dn[i]) = the spline integral: new
// array of 2 nn (all zero for a single node).
double* hermite_cubic_spline_quad_rule(int nn, const double* xn);
// The spline and its first three derivatives at n points.
void hermite_cubic_spline_value(int nn, const double* xn, const double* fn, const double* dn,
                                int n, const double* x, double* f, double* d, double* s,
                                double* t);

// ---------------------------------------------------------------------------
// Helpers
// ---------------------------------------------------------------------------

// Interval of the increasing table t (n >= 2) holding tval; *left is the
// starting guess and the result. Values beyond the ends give the end intervals.
void r8vec_bracket3(int n, const double* t, double tval, int* left);
// x when x >= 0, else -x.
double r8_abs(double x);
// Park-Miller minimal standard generator: advances *seed, returns a number in (0, 1).
double r8_uniform_01(int* seed);
// n successive values of r8_uniform_01: new array; a zero seed ends the program.
double* r8vec_uniform_01_new(int n, int* seed);
// n values from alo to ahi, the ends exact; one value is the midpoint: new array.
double* r8vec_even_new(int n, double alo, double ahi);
// Prints the local time as "%d %B %Y %I:%M:%S %p" and a newline.
void timestamp();
