// qnewton.h: variable-metric (BFGS) minimisation with a backtracking line search.
//
// The function object T provides double operator()(NRvector<double>&) (the value)
// and void df(NRvector<double>& x, NRvector<double>& g) (the gradient at x). Both
// routines report their failures through NR_ERROR (printed, then the int 1 thrown).
//
// Threads: No shared state: everything lives in the caller's objects.
#pragma once

#include <algorithm>
#include <cmath>
#include <vector>

#include "nr3.h"

// Machine epsilon of double (2^-52), the scale of every tolerance below.
const double kQNewtonEps = 2.220446049250313e-16;

// Backtracking along p from xold (value fold, gradient g): x receives the accepted
// point and f its value; a direction longer than stpmax is shortened to it first.
// check is set when the step fell below the smallest one allowed: x is then xold,
// and the caller should test its gradient.
template <class T>
void lnsrch(NRvector<double>& xold, double fold, NRvector<double>& g, NRvector<double>& p, NRvector<double>& x,
            double& f, double stpmax, bool& check, T& func) {
    const double ALF = 1.0e-4, TOLX = kQNewtonEps;
    double a, alam, alam2 = 0.0, alamin, b, disc, f2 = 0.0;
    double rhs1, rhs2, slope = 0.0, sum = 0.0, temp, test, tmplam;
    int n = xold.size();
    check = false;
    for (int i = 0; i < n; i++) sum += p[i] * p[i];
    sum = sqrt(sum);
    if (sum > stpmax)
        for (int i = 0; i < n; i++) p[i] *= stpmax / sum;
    for (int i = 0; i < n; i++) slope += g[i] * p[i];
    if (slope >= 0.0) NR_ERROR("Roundoff problem in lnsrch.");
    test = 0.0;
    for (int i = 0; i < n; i++) {
        temp = fabs(p[i]) / std::max(fabs(xold[i]), 1.0);
        if (temp > test) test = temp;
    }
    alamin = TOLX / test;
    alam = 1.0;
    for (;;) {
        for (int i = 0; i < n; i++) x[i] = xold[i] + alam * p[i];
        f = func(x);
        if (alam < alamin) {
            for (int i = 0; i < n; i++) x[i] = xold[i];
            check = true;
            return;
        } else if (f <= fold + ALF * alam * slope) {
            return;
        } else {
            if (alam == 1.0) {
                tmplam = -slope / (2.0 * (f - fold - slope));
            } else {
                rhs1 = f - fold - alam * slope;
                rhs2 = f2 - fold - alam2 * slope;
                a = (rhs1 / (alam * alam) - rhs2 / (alam2 * alam2)) / (alam - alam2);
                b = (-alam2 * rhs1 / (alam * alam) + alam * rhs2 / (alam2 * alam2)) / (alam - alam2);
                if (a == 0.0) {
                    tmplam = -slope / (2.0 * b);
                } else {
                    disc = b * b - 3.0 * a * slope;
                    if (disc < 0.0)
                        tmplam = 0.5 * alam;
                    else if (b <= 0.0)
                        tmplam = (-b + sqrt(disc)) / (3.0 * a);
                    else
                        tmplam = -slope / (b + sqrt(disc));
                }
                if (tmplam > 0.5 * alam) tmplam = 0.5 * alam;
            }
        }
        alam2 = alam;
        f2 = f;
        alam = std::max(tmplam, 0.1 * alam);
    }
}

// Minimises funcd from p (on return the minimum found), with the gradient test gtol;
// iter receives the iterations taken and fret the value at p. At most 200 iterations.
template <class T>
void dfpmin(NRvector<double>& p, double gtol, int& iter, double& fret, T& funcd) {
    const int ITMAX = 200;
    const double EPS = kQNewtonEps, TOLX = 4 * EPS, STPMX = 100.0;
    bool check;
    double den, fac, fad, fae, fp, stpmax, sum = 0.0, sumdg, sumxi, temp, test;
    int n = p.size();
    NRvector<double> dg(n), g(n), hdg(n), pnew(n), xi(n);
    std::vector<double> hessin((size_t)n * n, 0.0);
    auto H = [&](int i, int j) -> double& { return hessin[(size_t)i * n + j]; };
    fp = funcd(p);
    funcd.df(p, g);
    for (int i = 0; i < n; i++) {
        H(i, i) = 1.0;
        xi[i] = -g[i];
        sum += p[i] * p[i];
    }
    stpmax = STPMX * std::max(sqrt(sum), double(n));
    for (int its = 0; its < ITMAX; its++) {
        iter = its;
        lnsrch(p, fp, g, xi, pnew, fret, stpmax, check, funcd);
        fp = fret;
        for (int i = 0; i < n; i++) {
            xi[i] = pnew[i] - p[i];
            p[i] = pnew[i];
        }
        test = 0.0;
        for (int i = 0; i < n; i++) {
            temp = fabs(xi[i]) / std::max(fabs(p[i]), 1.0);
            if (temp > test) test = temp;
        }
        if (test < TOLX) return;
        for (int i = 0; i < n; i++) dg[i] = g[i];
        funcd.df(p, g);
        test = 0.0;
        den = std::max(fabs(fret), 1.0);
        for (int i = 0; i < n; i++) {
            temp = fabs(g[i]) * std::max(fabs(p[i]), 1.0) / den;
            if (temp > test) test = temp;
        }
        if (test < gtol) return;
        for (int i = 0; i < n; i++) dg[i] = g[i] - dg[i];
        for (int i = 0; i < n; i++) {
            hdg[i] = 0.0;
            for (int j = 0; j < n; j++) hdg[i] += H(i, j) * dg[j];
        }
        fac = fae = sumdg = sumxi = 0.0;
        for (int i = 0; i < n; i++) {
            fac += dg[i] * xi[i];
            fae += dg[i] * hdg[i];
            sumdg += dg[i] * dg[i];
            sumxi += xi[i] * xi[i];
        }
        // The update keeps the inverse Hessian positive definite only with enough curvature.
        if (fac > sqrt(EPS * sumdg * sumxi)) {
            fac = 1.0 / fac;
            fad = 1.0 / fae;
            for (int i = 0; i < n; i++) dg[i] = fac * xi[i] - fad * hdg[i];
            for (int i = 0; i < n; i++)
                for (int j = i; j < n; j++) {
                    H(i, j) += fac * xi[i] * xi[j] - fad * hdg[i] * hdg[j] + fae * dg[i] * dg[j];
                    H(j, i) = H(i, j);
                }
        }
        for (int i = 0; i < n; i++) {
            xi[i] = 0.0;
            for (int j = 0; j < n; j++) xi[i] -= H(i, j) * g[j];
        }
    }
    NR_ERROR("too many iterations in dfpmin");
}
