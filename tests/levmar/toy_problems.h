// toy_problems.h: small least-squares problems with known answers for the solver's tests.
#pragma once

#include <cmath>
#include <vector>

// Samples y(t) of a model at the times t; the residual callbacks take it as adata.
struct ToyData {
    std::vector<double> t, y;
    int evaluations = 0;
    int nanAfter = -1;                 // from this evaluation on the model returns NaN (-1: never)
    bool nanJacobian = false;          // the Jacobian's first entry is NaN
    std::vector<double> lastFinite;    // the last parameters whose model values were finite
    std::vector<double> firstEvaluated;
};

// Model y = p0 exp(-p1 t) + p2 (p2 may be absent when m is 2).
inline void decayFunc(double* p, double* hx, int m, int n, void* adata) {
    ToyData& d = *(ToyData*)adata;
    if (d.firstEvaluated.empty()) d.firstEvaluated.assign(p, p + m);
    bool poison = d.nanAfter >= 0 && d.evaluations >= d.nanAfter;
    d.evaluations++;
    for (int i = 0; i < n; i++) hx[i] = p[0] * std::exp(-p[1] * d.t[i]) + (m > 2 ? p[2] : 0.0);
    if (poison)
        hx[n / 2] = NAN;
    else
        d.lastFinite.assign(p, p + m);
}

inline void decayJac(double* p, double* jac, int m, int n, void* adata) {
    ToyData& d = *(ToyData*)adata;
    for (int i = 0; i < n; i++) {
        double e = std::exp(-p[1] * d.t[i]);
        jac[i * m + 0] = e;
        jac[i * m + 1] = -p[0] * d.t[i] * e;
        if (m > 2) jac[i * m + 2] = 1;
    }
    if (d.nanJacobian) jac[0] = NAN;
}

// n samples on [0, tEnd] of a exp(-k t) + c, plus a fixed wiggle of size noise so the optimum
// leaves a residual.
inline ToyData decayData(double a, double k, double c, int n, double tEnd, double noise) {
    ToyData d;
    for (int i = 0; i < n; i++) {
        double t = tEnd * i / (n - 1);
        d.t.push_back(t);
        d.y.push_back(a * std::exp(-k * t) + c + noise * std::sin(3.7 * i + 1));
    }
    return d;
}

// The solver's descent direction J^T (y - hx) at p, for checking which way the gradient points.
inline std::vector<double> decayDescent(ToyData& d, const std::vector<double>& p) {
    int m = (int)p.size(), n = (int)d.t.size();
    std::vector<double> hx(n), jac((size_t)n * m), g(m, 0.0), q = p;
    decayFunc(q.data(), hx.data(), m, n, &d);
    decayJac(q.data(), jac.data(), m, n, &d);
    for (int i = 0; i < n; i++)
        for (int l = 0; l < m; l++) g[l] += jac[i * m + l] * (d.y[i] - hx[i]);
    return g;
}
