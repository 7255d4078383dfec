#include "matrixn_lu.h"

#include <cmath>
#include <cstdlib>

#include "matrixn.h"
#include "zplatform.h"

namespace {

// A NaN pivot would spread NaN through every later step without a word, so
// it is refused like an exact zero.
void checkPivot(double p, const char* message) {
    if (p == 0.0 || std::isnan(p)) throw MatrixN_Exception(1, message);
}

void swapValues(double& x, double& y) {
    double t = x;
    x = y;
    y = t;
}

// Row p >= k with the largest |a[p][k]|, the first one on a tie.
int findPivotRow(double* const* a, int k, int n) {
    int p = k;
    double best = fabs(a[k][k]);
    for (int r = k + 1; r < n; r++) {
        double x = fabs(a[r][k]);
        if (x > best) {
            best = x;
            p = r;
        }
    }
    return p;
}

// Column k of U above the diagonal from the unit lower factor already in place.
void updateUpperColumn(double** a, int k) {
    for (int l = 0; l + 2 <= k; l++)
        for (int m = l + 1; m < k; m++) a[m][k] -= a[m][l] * a[l][k];
}

// Rows k and below of column k, still to be divided by the pivot.
void updateLowerColumn(double** a, int k, int n) {
    for (int i = 0; i < k; i++)
        for (int r = k; r < n; r++) a[r][k] -= a[r][i] * a[i][k];
}

void scaleBelowPivot(double** a, int k, int n) {
    double inv = 1.0 / a[k][k];
    for (int r = k + 1; r < n; r++) a[r][k] *= inv;
}

// Forward pass with the unit lower factor, then the backward pass with U.
void substitute(double* const* a, double* b, int n) {
    for (int k = 0; k + 1 < n; k++)
        for (int r = k + 1; r < n; r++) b[r] -= b[k] * a[r][k];
    for (int m = n - 1; m >= 1; m--) {
        b[m] /= a[m][m];
        for (int c = 0; c < m; c++) b[c] -= b[m] * a[c][m];
    }
    b[0] /= a[0][0];
}

}  // namespace

// ---------------------------------------------------------------------------
// Full LU
// ---------------------------------------------------------------------------

void matrix_lu_decompose(double** a, int* pivot, int n) {
    for (int k = 0; k < n; k++) {
        // Later columns of exchanged rows are swapped only when their turn comes.
        for (int i = 0; i < k; i++) swapValues(a[i][k], a[pivot[i]][k]);
        updateUpperColumn(a, k);
        updateLowerColumn(a, k, n);
        int p = findPivotRow(a, k, n);
        pivot[k] = p;
        for (int j = 0; j <= k; j++) swapValues(a[k][j], a[p][j]);
        checkPivot(a[k][k], "Division by zero in matrix_lu_decompose.");
        scaleBelowPivot(a, k, n);
    }
}

void matrix_lu_backsub(double* const* a, const int* pivot, double* b, int n) {
    if (n < 1) return;
    for (int i = 0; i < n; i++) swapValues(b[i], b[pivot[i]]);
    substitute(a, b, n);
}

void matrix_lu_nopivot_decompose(double** a, int n) {
    for (int k = 0; k < n; k++) {
        updateUpperColumn(a, k);
        updateLowerColumn(a, k, n);
        checkPivot(a[k][k], "Division by zero in matrix_lu_nopivot_decompose.");
        scaleBelowPivot(a, k, n);
    }
}

void matrix_lu_nopivot_backsub(double* const* a, double* b, int n) {
    if (n < 1) return;
    substitute(a, b, n);
}

void matrix_lu_inverse(double** a, double** inv, int n) {
    if (n < 1) return;
    VectorN col;
    IntVectorN pivot;
    col.alloc(n);
    pivot.alloc(n);
    try {
        matrix_lu_decompose(a, pivot.v, n);
    } catch (...) {
        // The work vectors have no destructor; a singular matrix must not leak them.
        col.destroy();
        pivot.destroy();
        throw;
    }
    for (int i = 0; i < n; i++) {
        col.fill(0.0);
        col.v[i] = 1.0;
        matrix_lu_backsub(a, pivot.v, col.v, n);
        for (int r = 0; r < n; r++) inv[r][i] = col.v[r];
    }
    col.destroy();
    pivot.destroy();
}

// ---------------------------------------------------------------------------
// Band
// ---------------------------------------------------------------------------

void matrix_lu_tridiagonal_solve(const double* a, const double* b, const double* c,
                                 const double* r, double* x, int n) {
    if (n < 1) return;
    VectorN g, y;
    g.alloc(n);
    y.alloc(n);
    zassert(b[0] != 0.0);
    g.v[0] = c[0] / b[0];
    y.v[0] = r[0] / b[0];
    for (int i = 1; i < n; i++) {
        double denom = b[i] - g.v[i - 1] * a[i];
        zassert(denom != 0.0);
        y.v[i] = (r[i] - a[i] * y.v[i - 1]) / denom;
        g.v[i] = c[i] / denom;
    }
    x[n - 1] = y.v[n - 1];
    for (int i = n - 2; i >= 0; i--) x[i] = y.v[i] - g.v[i] * x[i + 1];
    g.destroy();
    y.destroy();
}

void matrix_lu_banded_decompose(double** a, int n, int bw) {
    for (int j = 0; j < n; j++) {
        // One row beyond the band is included, as the sums start there too.
        int top = band_max(0, j - bw - 1);
        for (int i = top; i <= j; i++)
            for (int l = top; l < i; l++) a[i][j] -= a[i][l] * a[l][j];
        int bottom = band_min(n - 1, j + bw);
        for (int r = j + 1; r <= bottom; r++)
            for (int l = band_max(0, r - bw - 1); l < j; l++) a[r][j] -= a[r][l] * a[l][j];
        checkPivot(a[j][j], "Division by zero in matrix_lu_banded_decompose.");
        double inv = 1.0 / a[j][j];
        for (int r = j + 1; r <= bottom; r++) a[r][j] *= inv;
    }
}

void matrix_lu_banded_backsub(double* const* A, double* b, int n, int bw) {
    for (int i = 0; i < n; i++)
        for (int k = band_max(0, i - bw - 1); k < i; k++) b[i] -= A[i][k] * b[k];
    for (int i = n - 1; i >= 0; i--) {
        int last = band_min(n - 1, i + bw);
        for (int k = i + 1; k <= last; k++) b[i] -= A[i][k] * b[k];
        zassert(A[i][i] != 0.0);
        b[i] /= A[i][i];
    }
}

// ---------------------------------------------------------------------------
// Helpers
// ---------------------------------------------------------------------------

int band_min(int x, int y) {
    return x < y ? x : y;
}

int band_max(int x, int y) {
    return x > y ? x : y;
}

bool banded_check_indices(int i, int j, int n, int bw) {
    bool ok = band_max(0, i - bw) <= j && j <= band_min(i + bw, n - 1);
    zassert(ok);
    return ok;
}

double randf() {
    return rand() / 2147483647.0;
}

int randi(int n) {
    return (int)floor(n * randf());
}
