// qrdcmp.cpp: Householder QR. Each reflection P_k = I - x x^T / c_k zeroes column k
// below the diagonal; Q^T = P_(n-2) ... P_0 is accumulated after the sweep.
#include "qrdcmp.h"

#include <cmath>


// Reflects column k and applies the reflection to the columns right of it; the
// reflection vector stays in column k. Returns 0 for a column of zeros.
static int qrReflect(NRmatrix<double>& r, int k, double& c, double& d) {
    int n = r.rows;
    double scale = 0.0;
    for (int i = k; i < n; i++) scale = fmax(scale, fabs(r[i][k]));
    if (scale == 0.0) {
        c = d = 0.0;
        return 0;
    }
    double sum = 0.0;
    for (int i = k; i < n; i++) {
        r[i][k] /= scale;
        sum += r[i][k] * r[i][k];
    }
    double sigma = copysign(sqrt(sum), r[k][k]);
    r[k][k] += sigma;
    c = sigma * r[k][k];
    d = -scale * sigma;
    for (int j = k + 1; j < n; j++) {
        double t = 0.0;
        for (int i = k; i < n; i++) t += r[i][k] * r[i][j];
        t /= c;
        for (int i = k; i < n; i++) r[i][j] -= t * r[i][k];
    }
    return 1;
}

QRdcmp::QRdcmp(const NRmatrix<double>& a) : n(a.rows), qt(a.rows, a.rows), r(a), singular(false) {
    nrAssert(a.cols >= a.rows);
    if (n <= 0) return;
    NRvector<double> c(n), d(n);
    for (int k = 0; k < n - 1; k++)
        if (!qrReflect(r, k, c[k], d[k])) singular = true;
    d[n - 1] = r[n - 1][n - 1];
    if (d[n - 1] == 0.0) singular = true;
    for (int i = 0; i < n; i++)
        for (int j = 0; j < n; j++) qt[i][j] = i == j ? 1.0 : 0.0;
    for (int k = 0; k < n - 1; k++) {
        if (c[k] == 0.0) continue;
        for (int j = 0; j < n; j++) {
            double t = 0.0;
            for (int i = k; i < n; i++) t += r[i][k] * qt[i][j];
            t /= c[k];
            for (int i = k; i < n; i++) qt[i][j] -= t * r[i][k];
        }
    }
    for (int i = 0; i < n; i++) {
        r[i][i] = d[i];
        for (int j = 0; j < i; j++) r[i][j] = 0.0;
    }
}

void QRdcmp::solve(const NRvector<double>& b, NRvector<double>& x) const {
    nrAssert(b.size() >= n && x.size() >= n);
    NRvector<double> t(n);
    for (int i = 0; i < n; i++) {
        double s = 0.0;
        for (int j = 0; j < n; j++) s += qt[i][j] * b[j];
        t[i] = s;
    }
    if (singular) NR_ERROR("attempting solve in a singular QR");
    for (int i = n - 1; i >= 0; i--) {
        double s = t[i];
        for (int j = i + 1; j < n; j++) s -= r[i][j] * x[j];
        x[i] = s / r[i][i];
    }
}
