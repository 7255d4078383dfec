// The solver's linear algebra. The SVD comes from LAPACK through its Fortran interface (no C
// wrapper is installed); the trailing size_t arguments are the lengths of the character
// arguments that gfortran passes hidden.
#include "levmar_lapack.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <vector>

extern "C" {
void dgesvd_(const char* jobu, const char* jobvt, const int* m, const int* n, double* a,
             const int* lda, double* s, double* u, const int* ldu, double* vt, const int* ldvt,
             double* work, const int* lwork, int* info, size_t, size_t);
}

// The solver's matrices are narrow (a few to a few dozen columns), where the cost of a
// LAPACK call (argument checks, one BLAS call per reflector and column) outweighs the
// arithmetic: the QR, its application, the triangular solves and the Cholesky factor are
// plain loops. The reflectors are LAPACK's (H = I - tau v v^T, v[0] = 1, beta = -sign(alpha)
// ||x||), so the factors are the ones dgeqr2 and dorm2r give.

namespace {

// ||x|| of n entries, scaled so that neither overflow nor underflow spoils it.
double scaledNorm(const double* x, int n) {
    double big = 0;
    for (int i = 0; i < n; i++) big = std::max(big, std::fabs(x[i]));
    if (!(big > 0) || !std::isfinite(big)) return big;
    double s = 0, inv = 1 / big;
    for (int i = 0; i < n; i++) {
        double v = x[i] * inv;
        s += v * v;
    }
    return big * std::sqrt(s);
}

// y <- (I - tau v v^T) y over len entries, v[0] taken as 1.
void reflect(const double* v, int len, double tau, double* y) {
    if (tau == 0) return;
    double w = y[0];
    for (int i = 1; i < len; i++) w += v[i] * y[i];
    w *= tau;
    y[0] -= w;
    for (int i = 1; i < len; i++) y[i] -= w * v[i];
}

}  // namespace

int lmQr(double* a, int rows, int cols, double* tau) {
    for (int c = 0; c < cols; c++) {
        double* col = a + (size_t)c * rows + c;
        int len = rows - c;
        double alpha = col[0], xnorm = len > 1 ? scaledNorm(col + 1, len - 1) : 0;
        if (xnorm == 0) {
            tau[c] = 0;
        } else {
            double beta = -std::copysign(std::hypot(alpha, xnorm), alpha);
            tau[c] = (beta - alpha) / beta;
            double scale = 1 / (alpha - beta);
            for (int i = 1; i < len; i++) col[i] *= scale;
            col[0] = beta;
        }
        double keep = col[0];
        col[0] = 1;
        for (int j = c + 1; j < cols; j++) reflect(col, len, tau[c], a + (size_t)j * rows + c);
        col[0] = keep;
    }
    return 1;
}

int lmApplyQt(const double* a, int rows, int cols, const double* tau, double* y) {
    for (int c = 0; c < cols; c++) {
        // The reflector's first entry is stored as R's diagonal; reflect takes it as 1.
        reflect(a + (size_t)c * rows + c, rows - c, tau[c], y + c);
    }
    return 1;
}

int lmSolveUpper(const double* u, int lda, int n, double* y, int trans) {
    for (int i = 0; i < n; i++)
        if (u[(size_t)i * lda + i] == 0) return 0;
    if (trans) {
        for (int i = 0; i < n; i++) {
            double v = y[i];
            for (int k = 0; k < i; k++) v -= u[(size_t)i * lda + k] * y[k];
            y[i] = v / u[(size_t)i * lda + i];
        }
        return 1;
    }
    for (int i = n - 1; i >= 0; i--) {
        double v = y[i];
        for (int k = i + 1; k < n; k++) v -= u[(size_t)k * lda + i] * y[k];
        y[i] = v / u[(size_t)i * lda + i];
    }
    return 1;
}

int lmCholesky(double* a, int n) {
    for (int j = 0; j < n; j++) {
        double d = a[(size_t)j * n + j];
        for (int k = 0; k < j; k++) d -= a[(size_t)j * n + k] * a[(size_t)j * n + k];
        if (!(d > 0)) return 0;
        d = std::sqrt(d);
        a[(size_t)j * n + j] = d;
        for (int c = j + 1; c < n; c++) {
            double v = a[(size_t)c * n + j];
            for (int k = 0; k < j; k++) v -= a[(size_t)j * n + k] * a[(size_t)c * n + k];
            a[(size_t)c * n + j] = v / d;
        }
    }
    for (int c = 0; c < n; c++)
        for (int r = c + 1; r < n; r++) a[c * n + r] = 0;
    return 1;
}

int lmSvd(const double* a, int rows, int cols, double* s, double* u, double* vt) {
    if (rows == 0 || cols == 0) {
        for (int i = 0; i < cols; i++)
            for (int j = 0; j < cols; j++) vt[j * cols + i] = i == j;
        return 1;
    }
    std::vector<double> copy(a, a + (size_t)rows * cols);
    int mn = std::min(rows, cols), info = 0, lwork = -1, ldu = rows;
    double query = 0, dummy = 0;
    const char* jobu = u ? "S" : "N";
    double* uu = u ? u : &dummy;
    dgesvd_(jobu, "A", &rows, &cols, copy.data(), &rows, s, uu, &ldu, vt, &cols, &query, &lwork,
            &info, 1, 1);
    lwork = std::max(5 * mn + std::max(rows, cols), (int)query);
    std::vector<double> work(lwork);
    dgesvd_(jobu, "A", &rows, &cols, copy.data(), &rows, s, uu, &ldu, vt, &cols, work.data(),
            &lwork, &info, 1, 1);
    return info == 0;
}

int lmRank(const double* s, int n, int rows, int cols) {
    if (n == 0 || !(s[0] > 0)) return 0;
    double tol = std::max(rows, cols) * DBL_EPSILON * s[0];
    int r = 0;
    while (r < n && s[r] > tol) r++;
    return r;
}
