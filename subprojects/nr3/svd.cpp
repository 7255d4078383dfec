// svd.cpp: Golub-Reinsch singular value decomposition. Householder reflections
// bring the matrix to upper bidiagonal form; implicitly shifted QR sweeps then
// drive the superdiagonal to zero, splitting the form wherever an element is
// negligible against the matrix norm.
#include "svd.h"

#include <cmath>

namespace {

const int kMaxSweeps = 30;

// The bidiagonal form while it is being diagonalised: diagonal in w, the element
// above w[i] in e[i] (e[0] is always 0), u and v the accumulated transformations.
struct SvdWork {
    int m, n;
    NRmatrix<double>& u;
    NRmatrix<double>& v;
    NRvector<double>& w;
    NRvector<double> e;
    double tol;  // eps times the norm of the bidiagonal form
};

// Replaces columns (j, k) of a by (c a_j + s a_k, -s a_j + c a_k).
void rotateColumns(NRmatrix<double>& a, int j, int k, double c, double s) {
    for (int r = 0; r < a.rows; r++) {
        double x = a[r][j], z = a[r][k];
        a[r][j] = c * x + s * z;
        a[r][k] = -s * x + c * z;
    }
}

// Rotation (c, s) that turns (y, z) into (hypot(y, z), 0).
void givens(double y, double z, double& c, double& s, double& r) {
    r = svdHypot(y, z);
    c = r != 0.0 ? y / r : 1.0;
    s = r != 0.0 ? z / r : 0.0;
}

// Householder reflection I + x x^T / h (h = x_i * alpha) zeroing column i of u
// below the diagonal; applied to the columns right of i, its vector x is left in
// column i. Returns the new diagonal alpha (0 when the column was already zero).
double reflectColumn(NRmatrix<double>& u, int i) {
    int m = u.rows, n = u.cols;
    double scale = 0.0;
    for (int k = i; k < m; k++) scale += fabs(u[k][i]);
    if (scale == 0.0) return 0.0;
    double s = 0.0;
    for (int k = i; k < m; k++) {
        u[k][i] /= scale;
        s += u[k][i] * u[k][i];
    }
    double f = u[i][i];
    double g = -copysign(sqrt(s), f);
    double h = f * g - s;
    u[i][i] = f - g;
    for (int j = i + 1; j < n; j++) {
        double t = 0.0;
        for (int k = i; k < m; k++) t += u[k][i] * u[k][j];
        t /= h;
        for (int k = i; k < m; k++) u[k][j] += t * u[k][i];
    }
    for (int k = i; k < m; k++) u[k][i] *= scale;
    return scale * g;
}

// The same from the right: zeroes row i of u beyond the superdiagonal, applied to
// the rows below i, its vector left in row i. Returns the new superdiagonal.
double reflectRow(NRmatrix<double>& u, int i) {
    int m = u.rows, n = u.cols;
    double scale = 0.0;
    for (int k = i + 1; k < n; k++) scale += fabs(u[i][k]);
    if (scale == 0.0) return 0.0;
    double s = 0.0;
    for (int k = i + 1; k < n; k++) {
        u[i][k] /= scale;
        s += u[i][k] * u[i][k];
    }
    double f = u[i][i + 1];
    double g = -copysign(sqrt(s), f);
    double h = f * g - s;
    u[i][i + 1] = f - g;
    for (int j = i + 1; j < m; j++) {
        double t = 0.0;
        for (int k = i + 1; k < n; k++) t += u[j][k] * u[i][k];
        t /= h;
        for (int k = i + 1; k < n; k++) u[j][k] += t * u[i][k];
    }
    for (int k = i + 1; k < n; k++) u[i][k] *= scale;
    return scale * g;
}

// Returns the norm estimate max(|w[i]| + |e[i]|) of the bidiagonal form.
double bidiagonalise(SvdWork& s) {
    double anorm = 0.0;
    s.e[0] = 0.0;
    for (int i = 0; i < s.n; i++) {
        s.w[i] = i < s.m ? reflectColumn(s.u, i) : 0.0;
        if (i + 1 < s.n) s.e[i + 1] = i < s.m ? reflectRow(s.u, i) : 0.0;
        anorm = fmax(anorm, fabs(s.w[i]) + fabs(s.e[i]));
    }
    return anorm;
}

// v = P_0 P_1 ... built from the back: each P_i only touches indices above i.
void accumulateRight(SvdWork& s) {
    NRmatrix<double>& u = s.u;
    NRmatrix<double>& v = s.v;
    for (int i = s.n - 1; i >= 0; i--) {
        for (int j = i + 1; j < s.n; j++) v[i][j] = v[j][i] = 0.0;
        v[i][i] = 1.0;
        double alpha = i + 1 < s.n ? s.e[i + 1] : 0.0;
        if (alpha == 0.0) continue;
        double h = u[i][i + 1] * alpha;
        for (int j = i + 1; j < s.n; j++) {
            double t = 0.0;
            for (int k = i + 1; k < s.n; k++) t += u[i][k] * v[k][j];
            t /= h;
            for (int k = i + 1; k < s.n; k++) v[k][j] += t * u[i][k];
        }
    }
}

// u = H_0 H_1 ... applied to the first n columns of the identity, in place over
// the stored reflection vectors (row parts already used by accumulateRight).
void accumulateLeft(SvdWork& s) {
    NRmatrix<double>& u = s.u;
    int p = s.m < s.n ? s.m : s.n;
    for (int i = p - 1; i >= 0; i--) {
        for (int j = i + 1; j < s.n; j++) u[i][j] = 0.0;
        double alpha = s.w[i];
        if (alpha != 0.0) {
            double h = u[i][i] * alpha;
            for (int j = i + 1; j < s.n; j++) {
                double t = 0.0;
                for (int k = i + 1; k < s.m; k++) t += u[k][i] * u[k][j];
                t /= h;
                for (int k = i; k < s.m; k++) u[k][j] += t * u[k][i];
            }
            for (int k = i; k < s.m; k++) u[k][i] /= alpha;
        } else {
            for (int k = i; k < s.m; k++) u[k][i] = 0.0;
        }
        u[i][i] += 1.0;
    }
}

// Start l of the unreduced block ending at k; cancel is set when w[l - 1] is
// negligible while e[l] is not.
int findSplit(const SvdWork& s, int k, bool& cancel) {
    cancel = false;
    int l = k;
    for (; l > 0; l--) {
        if (fabs(s.e[l]) <= s.tol) return l;
        if (fabs(s.w[l - 1]) <= s.tol) {
            cancel = true;
            return l;
        }
    }
    return 0;
}

// With w[l - 1] negligible, rotations of row l - 1 against rows l..k chase its
// superdiagonal element e[l] out of the block.
void cancelSuperdiagonal(SvdWork& s, int l, int k) {
    double f = s.e[l];
    s.e[l] = 0.0;
    for (int i = l;; i++) {
        double c, sn, r;
        givens(s.w[i], f, c, sn, r);
        s.w[i] = r;
        rotateColumns(s.u, i, l - 1, c, sn);
        if (i == k) break;
        f = -sn * s.e[i + 1];
        s.e[i + 1] *= c;
        if (fabs(f) <= s.tol) break;
    }
}

// Eigenvalue of the trailing 2 x 2 block of B^T B nearer its last entry, in units
// of scale (the largest entry involved) so that squares cannot overflow.
double wilkinsonShift(const SvdWork& s, int l, int k, double scale) {
    double dk1 = s.w[k - 1] / scale, dk = s.w[k] / scale, ek = s.e[k] / scale;
    double ek1 = k - 1 > l ? s.e[k - 1] / scale : 0.0;
    double a = dk1 * dk1 + ek1 * ek1, b = dk1 * ek, c = dk * dk + ek * ek;
    double delta = 0.5 * (a - c);
    double den = delta + copysign(svdHypot(delta, b), delta);
    return den != 0.0 ? c - b * b / den : c;
}

// One implicitly shifted QR sweep over the block l..k: a rotation from the right
// makes a bulge below the diagonal, one from the left moves it above, and so on
// down to the end of the block.
void qrSweep(SvdWork& s, int l, int k) {
    NRvector<double>& w = s.w;
    NRvector<double>& e = s.e;
    double scale = fmax(fmax(fabs(w[k - 1]), fabs(w[k])), fmax(fabs(e[k]), fabs(e[k - 1])));
    double mu = wilkinsonShift(s, l, k, scale);
    double dl = w[l] / scale;
    double y = dl * dl - mu, z = dl * (e[l + 1] / scale);
    for (int j = l; j < k; j++) {
        double c, sn, r;
        givens(y, z, c, sn, r);
        if (j > l) e[j] = r;
        double dj = c * w[j] + sn * e[j + 1];
        double ej1 = -sn * w[j] + c * e[j + 1];
        double bulge = sn * w[j + 1];
        double dj1 = c * w[j + 1];
        rotateColumns(s.v, j, j + 1, c, sn);

        givens(dj, bulge, c, sn, r);
        w[j] = r;
        e[j + 1] = c * ej1 + sn * dj1;
        w[j + 1] = -sn * ej1 + c * dj1;
        if (j + 1 < k) {
            y = e[j + 1];
            z = sn * e[j + 2];
            e[j + 2] *= c;
        }
        rotateColumns(s.u, j, j + 1, c, sn);
    }
}

void negateColumn(NRmatrix<double>& a, int k) {
    for (int r = 0; r < a.rows; r++) a[r][k] = -a[r][k];
}

void diagonalise(SvdWork& s) {
    for (int k = s.n - 1; k >= 0; k--) {
        for (int sweeps = 0;; sweeps++) {
            bool cancel;
            int l = findSplit(s, k, cancel);
            if (cancel) cancelSuperdiagonal(s, l, k);
            if (l == k) {
                if (s.w[k] < 0.0) {
                    s.w[k] = -s.w[k];
                    negateColumn(s.v, k);
                }
                break;
            }
            // An unconverged value is kept as it stands, without an error.
            if (sweeps == kMaxSweeps) break;
            qrSweep(s, l, k);
        }
    }
}

void copyColumn(const NRmatrix<double>& a, int from, NRmatrix<double>& b, int to) {
    for (int r = 0; r < a.rows; r++) b[r][to] = a[r][from];
}

int countNegative(const NRmatrix<double>& a, int k) {
    int count = 0;
    for (int r = 0; r < a.rows; r++) count += a[r][k] < 0.0;
    return count;
}

}  // namespace

double svdHypot(double a, double b) {
    double fa = fabs(a), fb = fabs(b);
    if (fa > fb) return fa * sqrt(1.0 + (fb / fa) * (fb / fa));
    if (fb != 0.0) return fb * sqrt(1.0 + (fa / fb) * (fa / fb));
    return 0.0;
}

SVD::SVD(const NRmatrix<double>& a)
    : m(a.rows), n(a.cols), u(a), v(a.cols, a.cols), w(a.cols), eps(2.220446049250313e-16), tsh(0.0) {
    decompose();
    reorder();
    tsh = defaultThreshold();
}

void SVD::decompose() {
    if (n <= 0) return;
    SvdWork s{m, n, u, v, w, NRvector<double>(n), 0.0};
    s.tol = eps * bidiagonalise(s);
    accumulateRight(s);
    accumulateLeft(s);
    diagonalise(s);
}

// Shell sort into decreasing order (increments ..., 40, 13, 4, 1), then the sign
// convention that makes the factors reproducible.
void SVD::reorder() {
    NRmatrix<double> su(m, 1), sv(n, 1);
    int inc = 1;
    do {
        inc = 3 * inc + 1;
    } while (inc <= n);
    do {
        inc /= 3;
        for (int i = inc; i < n; i++) {
            double sw = w[i];
            copyColumn(u, i, su, 0);
            copyColumn(v, i, sv, 0);
            int j = i;
            for (; j >= inc && w[j - inc] < sw; j -= inc) {
                w[j] = w[j - inc];
                copyColumn(u, j - inc, u, j);
                copyColumn(v, j - inc, v, j);
            }
            w[j] = sw;
            copyColumn(su, 0, u, j);
            copyColumn(sv, 0, v, j);
        }
    } while (inc > 1);
    for (int k = 0; k < n; k++) {
        if (countNegative(u, k) + countNegative(v, k) > (m + n) / 2) {
            negateColumn(u, k);
            negateColumn(v, k);
        }
    }
}

double SVD::defaultThreshold() const { return n > 0 ? 0.5 * sqrt(m + n + 1.0) * w[0] * eps : 0.0; }

double SVD::useThreshold(double thresh) {
    tsh = thresh >= 0.0 ? thresh : defaultThreshold();
    return tsh;
}

void SVD::solve(const NRvector<double>& b, NRvector<double>& x, double thresh) {
    if (b.size() != m || x.size() != n) NR_ERROR("SVD::solve bad sizes");
    double thr = useThreshold(thresh);
    NRvector<double> t(n);
    for (int j = 0; j < n; j++) {
        double s = 0.0;
        if (w[j] > thr) {
            for (int i = 0; i < m; i++) s += u[i][j] * b[i];
            s /= w[j];
        }
        t[j] = s;
    }
    for (int j = 0; j < n; j++) {
        double s = 0.0;
        for (int jj = 0; jj < n; jj++) s += v[j][jj] * t[jj];
        x[j] = s;
    }
}

void SVD::solve(const NRmatrix<double>& B, NRmatrix<double>& X, double thresh) {
    if (B.rows != m || X.rows != n || B.cols != X.cols) NR_ERROR("SVD::solve bad sizes");
    NRvector<double> xx(n), bcol(m);
    for (int j = 0; j < B.cols; j++) {
        for (int i = 0; i < m; i++) bcol[i] = B[i][j];
        solve(bcol, xx, thresh);
        for (int i = 0; i < n; i++) X[i][j] = xx[i];
    }
}

int SVD::rank(double thresh) {
    double thr = useThreshold(thresh);
    int count = 0;
    for (int j = 0; j < n; j++) count += w[j] > thr;
    return count;
}

int SVD::nullity(double thresh) {
    double thr = useThreshold(thresh);
    int count = 0;
    for (int j = 0; j < n; j++) count += w[j] <= thr;
    return count;
}

NRmatrix<double> SVD::range(double thresh) {
    NRmatrix<double> r(m, rank(thresh));
    int col = 0;
    for (int j = 0; j < n; j++)
        if (w[j] > tsh) copyColumn(u, j, r, col++);
    return r;
}

NRmatrix<double> SVD::nullspace(double thresh) {
    NRmatrix<double> r(n, nullity(thresh));
    int col = 0;
    for (int j = 0; j < n; j++)
        if (w[j] <= tsh) copyColumn(v, j, r, col++);
    return r;
}
