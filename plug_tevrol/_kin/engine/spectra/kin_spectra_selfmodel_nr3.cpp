// kin_spectra_selfmodel_nr3.cpp: the self-model's penalty, its gradient by central
// differences, and the quasi-Newton search over the transformation.
#include <cmath>
#include <cstring>
#include <vector>

#include "kin_spectra_selfmodel.h"
#include "qnewton.h"
#include "zmat.h"
#include "zmat_nr3.h"
#include "zplatform.h"
#include "ztrace.h"

namespace {

const double kGradientStep = 0.1;

// P (w x n) = the pseudo-inverse of s (n x w), zero singular values giving 0; returns
// the condition number over the non-zero singular values, -1 when there is none.
double pseudoInverse(ZMat& s, ZMat& P) {
    int n = s.rows, w = s.cols;
    P.alloc(w, n, zmatF64);
    P.zero();
    ZMat U, sv, V;
    // The decomposition wants at least as many rows as columns: the usual spectra
    // matrix is decomposed through its transpose.
    bool transposed = n < w;
    if (transposed) {
        ZMat st(w, n, zmatF64);
        for (int i = 0; i < w; i++)
            for (int j = 0; j < n; j++) st.putD(i, j, s.getD(j, i));
        zmatSVD_NR3(st, U, sv, V);  // s^T = U diag(sv) V
    } else {
        zmatSVD_NR3(s, U, sv, V);  // s = U diag(sv) V
    }
    int k = sv.cols == 1 ? sv.rows : sv.rows * sv.cols;
    double hi = 0.0, lo = 0.0;
    for (int q = 0; q < k; q++) {
        double v = sv.cols == 1 ? sv.getD(q, 0) : sv.getD(0, q);
        if (v == 0.0) continue;
        if (hi == 0.0 || v > hi) hi = v;
        if (lo == 0.0 || v < lo) lo = v;
        double inv = 1.0 / v;
        // transposed: P = U diag(1/sv) V (w x n); else P = V^T diag(1/sv) U^T.
        for (int i = 0; i < w; i++)
            for (int j = 0; j < n; j++) {
                double add = transposed ? U.getD(i, q) * inv * V.getD(q, j) : V.getD(q, i) * inv * U.getD(j, q);
                P.getD(i, j) += add;
            }
    }
    return hi > 0.0 ? hi / lo : -1.0;
}

void mul(ZMat& a, ZMat& b, ZMat& out) {
    out.alloc(a.rows, b.cols, zmatF64);
    for (int i = 0; i < a.rows; i++)
        for (int j = 0; j < b.cols; j++) {
            double v = 0.0;
            for (int k = 0; k < a.cols; k++) v += a.getD(i, k) * b.getD(k, j);
            out.putD(i, j, v);
        }
}

}  // namespace

double sseNegatives(ZMat& m) {
    zassert(m.type == zmatF64 && "m.type == zmatF64");
    double s = 0.0;
    for (int r = 0; r < m.rows; r++)
        for (int c = 0; c < m.cols; c++) {
            double v = m.getD(r, c);
            if (v < 0) s += v * v;
        }
    return s;
}

double sseMagnitudeExceeds(ZMat& m, double limit) {
    zassert(m.type == zmatF64 && "m.type == zmatF64");
    double s = 0.0;
    for (int r = 0; r < m.rows; r++)
        for (int c = 0; c < m.cols; c++) {
            double v = m.getD(r, c);
            if (fabs(v) > limit) s += v * v;
        }
    return s;
}

double getSpectraLen(ZMat& m, double* x) {
    zassert(m.type == zmatF64 && "m.type == zmatF64");
    if (m.cols < 2) return 0.0;
    double len = 0.0;
    for (int r = 0; r < m.rows; r++)
        for (int i = 0; i + 1 < m.cols; i++) {
            double dx = x[i + 1] - x[i], dy = m.getD(r, i + 1) - m.getD(r, i);
            len += sqrt(dx * dx + dy * dy);
        }
    return len;
}

double NR3MinimizerContext::operator()(NRvector<double>& x) {
    if (std::isnan(x[0])) {
        trace("QNAN encountered in params passed to selfmodel penalty fn.  Aborting minimization.\n");
        gAbortSelfModel.store(1);
        return 0.0;
    }
    zassert(sp && "sp");
    zassert(sp->Vt && "sp->Vt");
    int n = sp->Vt->rows;
    zassert(n * n == x.size() && "sp->Vt->rows * sp->Vt->rows == x.size()");
    if (!sp->lastX) sp->lastX = new ZMat;
    if (!sp->spectra) sp->spectra = new ZMat;
    if (!sp->concentrations) sp->concentrations = new ZMat;
    sp->lastX->alloc(n, n, zmatF64);
    for (int c = 0; c < n; c++)
        for (int r = 0; r < n; r++) sp->lastX->putD(r, c, x[c * n + r]);
    mul(*sp->lastX, *sp->Vt, *sp->spectra);
    ZMat P;
    double cond = pseudoInverse(*sp->spectra, P);
    mul(*sp->spectraDenoised, P, *sp->concentrations);
    double len = getSpectraLen(*sp->spectra, sp->wavelengths);
    double negS = sseNegatives(*sp->spectra);
    double negC = sseNegatives(*sp->concentrations);
    double big = sseMagnitudeExceeds(*sp->spectra, 1.0);
    double m = sp->minDenoised;
    // Data that go clearly negative (difference spectra) lift the demand on the spectra
    // and strengthen the one on the concentrations.
    double wC = m < -0.5 ? 50.0 : 1.0;
    double wS = m < -0.05 ? 0.0 : 50.0;
    double condTerm = cond == -1.0 ? 0.0 : cond * cond - 1.0;
    sp->penalty = len + wC * negC + wS * negS + 0.0 * big + condTerm;
    return sp->penalty;
}

void NR3MinimizerContext::df(NRvector<double>& x, NRvector<double>& g) {
    int n = x.size();
    if (gAbortSelfModel.load()) {
        for (int i = 0; i < n; i++) g[i] = 0.0;
        return;
    }
    zassert(x.size() == sp->lastX->rows * sp->lastX->cols && "x.size() == sp->lastX->rows * sp->lastX->cols");
    // lastX is column-major storage of x by construction.
    for (int c = 0, k = 0; c < sp->lastX->cols; c++)
        for (int r = 0; r < sp->lastX->rows; r++, k++) zassert(sp->lastX->getD(r, c) == x[k] && "!memcmp( x.v, sp->lastX->mat, x.size() )");
    // The record keeps the last point evaluated outside the gradient.
    ZMat* keepX = sp->lastX;
    ZMat* keepS = sp->spectra;
    ZMat* keepC = sp->concentrations;
    double keepP = sp->penalty;
    sp->lastX = sp->spectra = sp->concentrations = nullptr;
    NRvector<double> y(x);
    for (int i = 0; i < n; i++) {
        y[i] = x[i] + kGradientStep;
        double up = (*this)(y);
        y[i] = x[i] - kGradientStep;
        double down = (*this)(y);
        y[i] = x[i];
        g[i] = (up - down) / (2 * kGradientStep);
    }
    delete sp->lastX;
    delete sp->spectra;
    delete sp->concentrations;
    sp->lastX = keepX;
    sp->spectra = keepS;
    sp->concentrations = keepC;
    sp->penalty = keepP;
}

void spectraSelfModelNR3(SpectraInfo* si) {
    zassert(si->Vt && si->spectraDenoised && "si->Vt && si->spectraDenoised");
    int n = si->Vt->rows;
    NRvector<double> x(n * n);
    for (int i = 0; i < n * n; i++) x[i] = (i % (n + 1) == 0) ? 1.0 : 0.0;
    NR3MinimizerContext ctx{si};
    int iterations = 0;
    double minimum = 0.0;
    try {
        dfpmin(x, 1e-4, iterations, minimum, ctx);
    } catch (...) {
        // Too many iterations or a failed line search: the last evaluated point stands.
        trace("WARNING: the NR3 minimization did not converge.\n");
    }
    gAbortSelfModel.store(0);
    trace("Minimum penalty found (NR3): %g\n", si->penalty);
}
