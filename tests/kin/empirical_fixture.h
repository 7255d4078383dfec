// empirical_fixture.h: a one-observable empirical fit set up by hand (data trace, fit
// record with the function's parameters, the evaluation view), closed forms of the
// seventeen models written from their textbook definitions, and levmar driven through the
// fit function tables.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "kin_fit_funjac.h"
#include "kinfit_v2.h"
#include "levmar.h"

namespace emptest {

// The model of a type for effective parameters (squared ones given as their squares).
inline double closedForm(int type, const std::vector<double>& v, double x) {
    auto expTerms = [&](int nExp, bool slope) {
        double f = 0;
        for (int k = 0; k < nExp; k++) f += v[2 * k] * (1 - exp(-v[2 * k + 1] * x));
        int i = 2 * nExp;
        if (slope) f += v[i++] * x;
        return f + v[i];
    };
    switch (type) {
    case FT_LINEAR: return v[0] * x + v[1];
    case FT_EXP1: return expTerms(1, false);
    case FT_EXP2: return expTerms(2, false);
    case FT_EXP3: return expTerms(3, false);
    case FT_EXP4: return expTerms(4, false);
    case FT_BURST1: return expTerms(1, true);
    case FT_BURST2: return expTerms(2, true);
    case FT_BURST3: return expTerms(3, true);
    case FT_POLY: {
        double f = v.back();
        for (size_t k = 0; k + 1 < v.size(); k++) f += v[k] * pow(x, (double)(k + 1));
        return f;
    }
    case FT_HYPERBOLA: return v[0] * x / (v[1] + x) + v[2];
    case FT_MM: return v[0] * x / (v[1] + x);
    case FT_MM2: return v[0] * x / (v[0] * x / v[1] + 1);
    case FT_QUADRATIC: {
        // Complex B of total enzyme E and total ligand x: the smaller root of
        // B^2 - (E + x + Kd) B + E x = 0; the signal follows the bound fraction B / E.
        double a = v[0], kd = v[1], e = v[2];
        double s = e + x + kd;
        double bound = (s - sqrt(s * s - 4 * e * x)) / 2;
        return a * bound / e + v[3];
    }
    case FT_HILL: return v[0] * pow(x, v[2]) / (pow(v[1], v[2]) + pow(x, v[2])) + v[3];
    case FT_2SBINDING:
    case FT_3SBINDING:
    case FT_4SBINDING: {
        // Fractional saturation of n equivalent sites from the binding polynomial
        // Z = sum C(n, j) P_j x^j: Y = x Z' / (n Z).
        int n = type - FT_2SBINDING + 2;
        double z = 1, dz = 0, prod = 1;
        for (int j = 1; j <= n; j++) {
            prod *= v[j];
            double c = tgamma(n + 1.0) / (tgamma(j + 1.0) * tgamma(n - j + 1.0));
            z += c * prod * pow(x, j);
            dz += c * prod * j * pow(x, j - 1);
        }
        return v[0] * x * dz / (n * z) + v[n + 1];
    }
    default: break;
    }
    ADD_FAILURE() << "no closed form for type " << type;
    return 0;
}

// A one-row data trace with optional sigmas.
inline void fillTrace(KineticTrace& k, const std::vector<double>& t, const std::vector<double>& y,
                      const std::vector<double>* sigma = nullptr) {
    k.init(1, (int)t.size() + 1, sigma != nullptr, 0);
    for (size_t i = 0; i < t.size(); i++) {
        double yi = y[i];
        double si = sigma ? (*sigma)[i] : 0;
        k.add(t[i], &yi, nullptr, sigma ? &si : nullptr);
    }
}

// One empirical fit on one trace: record, context, view and the fitted curve's trace.
struct EmpiricalFit {
    KineticTrace data;
    KineticTrace curve;
    FitData fd;
    fitDataContext ctx;
    fitDataContextSingle* view = nullptr;
    std::vector<double> p;  // the fitter's vector

    EmpiricalFit() { curve.init(1, 256, 0, 0); }
    ~EmpiricalFit() { delete view; }
    EmpiricalFit(const EmpiricalFit&) = delete;
    EmpiricalFit& operator=(const EmpiricalFit&) = delete;

    // Data t, y; parameters of `type` at effective values v, squared ones kept
    // non-negative through their square roots as the fit set-up keeps them; held names
    // become CT_FIXED. The view spans [t0, t1].
    void setup(int type, const std::vector<double>& t, const std::vector<double>& y,
               const std::vector<double>& v, const std::vector<std::string>& held = {},
               double t0 = 0, double t1 = -1, const std::vector<double>* sigma = nullptr) {
        fillTrace(data, t, y, sigma);
        fd.fitFuncType = type;
        fd.normalizeType = ntNone;
        int degree = fd.settings.polynomialDegree;
        int n = fitFuncParamCount(type, degree);
        EXPECT_EQ((int)v.size(), n);
        for (int i = 0; i < n; i++) {
            char name[PARAMNAME_MAXLEN];
            fitFuncParamName(type, i, degree, name);
            bool sq = fitFuncParamIsSquared(type, i);
            constraintType ct = sq ? CT_NONNEGATIVE : CT_FREE;
            for (const std::string& h : held)
                if (h == name) ct = CT_FIXED;
            fd.addParameter(name, v[i], sq ? 1 : 0, ct);
        }
        double* vec = nullptr;
        int m = fd.createParamVectorFromParams(&vec, 0);
        p.assign(vec, vec + m);
        free(vec);
        ctx.observableFitEnabled[0] = 1;
        ctx.nObservables = 1;
        ctx.dataTrace[0] = &data;
        ctx.dataRow[0] = 0;
        ctx.firstPoint[0] = 0;
        ctx.nPointsToFit[0] = (int)t.size();
        ctx.windowBegin = t0;
        ctx.windowEnd = t1 >= 0 ? t1 : (t.empty() ? 0 : t.back());
        delete view;
        view = new fitDataContextSingle(ctx, (int)t.size(), &fd);
        view->evalTrace = &curve;
    }

    int n() const { return view->nPoints; }
    int m() const { return (int)p.size(); }

    int residuals(const std::vector<double>& at, std::vector<double>& out) {
        out.assign(n(), 0.0);
        return fitFuncs[fd.fitFuncType](at.data(), view, out.data());
    }
    int jacobian(const std::vector<double>& at, std::vector<double>& jac) {
        jac.assign((size_t)n() * m(), 0.0);
        return fitJacs[fd.fitFuncType](at.data(), view, jac.data());
    }
};

// levmar's model: hx = model - data (with the residual sign set the function gives data
// minus model), so that levmar's error -hx is the function's residual.
inline void levmarFunc(double* p, double* hx, int, int n, void* adata) {
    EmpiricalFit* f = static_cast<EmpiricalFit*>(adata);
    fitFuncs[f->fd.fitFuncType](p, f->view, hx);
    for (int i = 0; i < n; i++) hx[i] = -hx[i];
}

inline void levmarJac(double* p, double* j, int, int, void* adata) {
    EmpiricalFit* f = static_cast<EmpiricalFit*>(adata);
    fitJacs[f->fd.fitFuncType](p, f->view, j);
}

// Fits from the fitter's vector f.p; returns the iteration count, covariance in covar.
inline int levmarFit(EmpiricalFit& f, std::vector<double>* covar = nullptr,
                     double* info = nullptr) {
    f.fd.residualSign = 1;
    double opts[LM_OPTS_SZ] = {LM_INIT_MU, 1e-15, 1e-15, 1e-20, 0};
    double localInfo[LM_INFO_SZ];
    if (covar) covar->assign((size_t)f.m() * f.m(), 0.0);
    return dlevmar_der(levmarFunc, levmarJac, f.p.data(), nullptr, f.m(), f.n(), 2000, opts,
                       info ? info : localInfo, nullptr, covar ? covar->data() : nullptr, &f);
}

// Effective value of parameter i of the fitted vector (squared ones squared).
inline double effective(int type, const std::vector<double>& p, int i) {
    return fitFuncParamIsSquared(type, i) ? p[i] * p[i] : p[i];
}

}  // namespace emptest
