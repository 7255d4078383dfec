// ludcmp.cpp: Gaussian elimination with implicit (row-scaled) partial pivoting.
#include "ludcmp.h"

#include <cmath>


static const double kTinyPivot = 1.0e-40;

// 1 / (largest magnitude) of every row, so that the pivot choice does not depend
// on how the rows happen to be scaled.
static void luRowScales(const NRmatrix<double>& lu, NRvector<double>& scale) {
    for (int i = 0; i < lu.rows; i++) {
        double big = 0.0;
        for (int j = 0; j < lu.rows; j++) big = fmax(big, fabs(lu[i][j]));
        if (big == 0.0) NR_ERROR("Singular matrix in LUdcmp");
        scale[i] = 1.0 / big;
    }
}

// The row at or below k with the largest scaled entry in column k; the first on a tie.
static int luPivotRow(const NRmatrix<double>& lu, const NRvector<double>& scale, int k) {
    int imax = k;
    double big = 0.0;
    for (int i = k; i < lu.rows; i++) {
        double t = scale[i] * fabs(lu[i][k]);
        if (t > big) {
            big = t;
            imax = i;
        }
    }
    return imax;
}

static void luSwapRows(NRmatrix<double>& lu, int a, int b) {
    for (int j = 0; j < lu.cols; j++) {
        double t = lu[a][j];
        lu[a][j] = lu[b][j];
        lu[b][j] = t;
    }
}

LUdcmp::LUdcmp(const NRmatrix<double>& a) : n(a.rows), lu(a), indx(a.rows), d(1.0), aref(a), scale(a.rows) {
    nrAssert(a.rows == a.cols);
    factor();
}

void LUdcmp::refactor() {
    nrAssert(aref.rows == n && aref.cols == n);
    for (int i = 0; i < n; i++)
        for (int j = 0; j < n; j++) lu[i][j] = aref[i][j];
    d = 1.0;
    factor();
}

void LUdcmp::factor() {
    luRowScales(lu, scale);
    for (int k = 0; k < n; k++) {
        int imax = luPivotRow(lu, scale, k);
        if (imax != k) {
            luSwapRows(lu, imax, k);
            d = -d;
            scale[imax] = scale[k];
        }
        indx[k] = imax;
        if (lu[k][k] == 0.0) lu[k][k] = kTinyPivot;
        for (int i = k + 1; i < n; i++) {
            double f = lu[i][k] /= lu[k][k];
            for (int j = k + 1; j < n; j++) lu[i][j] -= f * lu[k][j];
        }
    }
}

void LUdcmp::solve(const NRvector<double>& b, NRvector<double>& x) const {
    if (b.size() != n || x.size() != n) NR_ERROR("LUdcmp::solve bad sizes");
    for (int i = 0; i < n; i++) x[i] = b[i];
    // Forward substitution; leading zeros of b are skipped (first is 1 + the index
    // of the first non-zero sum, 0 while none has been met; a NaN counts as non-zero).
    int first = 0;
    for (int i = 0; i < n; i++) {
        int ip = indx[i];
        double sum = x[ip];
        x[ip] = x[i];
        if (first)
            for (int j = first - 1; j < i; j++) sum -= lu[i][j] * x[j];
        else if (sum != 0.0)
            first = i + 1;
        x[i] = sum;
    }
    for (int i = n - 1; i >= 0; i--) {
        double sum = x[i];
        for (int j = i + 1; j < n; j++) sum -= lu[i][j] * x[j];
        x[i] = sum / lu[i][i];
    }
}
