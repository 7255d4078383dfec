// svd.h: singular value decomposition A = U diag(w) V^T of an m x n matrix.
//
// Threads: A decomposition belongs to the thread that made it; no shared state.
#pragma once

#include "nr3.h"

// The decomposition, made at construction: w in decreasing order, columns of u
// and v moving with their values, and each column pair signed so that at most
// half of its m + n entries are negative.
struct SVD {
    int m, n;
    NRmatrix<double> u;  // m x n, left singular vectors
    NRmatrix<double> v;  // n x n, right singular vectors
    NRvector<double> w;  // n singular values
    double eps;          // 2^-52
    double tsh;          // threshold last used

    explicit SVD(const NRmatrix<double>& a);

    // Least squares of smallest norm, singular values at or below thresh taken as
    // zero; a negative thresh means the default. b of size m, x of size n
    // (else "SVD::solve bad sizes").
    void solve(const NRvector<double>& b, NRvector<double>& x, double thresh = -1.0);
    // Column by column: B with m rows, X with n rows, equal column counts.
    void solve(const NRmatrix<double>& B, NRmatrix<double>& X, double thresh = -1.0);

    int rank(double thresh = -1.0);
    int nullity(double thresh = -1.0);
    // The m x rank columns of u whose singular value is above the threshold.
    NRmatrix<double> range(double thresh = -1.0);
    // The n x nullity columns of v whose singular value is at or below it.
    NRmatrix<double> nullspace(double thresh = -1.0);

    // 0.5 * sqrt(m + n + 1) * w[0] * eps: rounding noise of the largest value.
    double defaultThreshold() const;

  private:
    double useThreshold(double thresh);
    void decompose();
    void reorder();
};

// sqrt(a^2 + b^2) without overflow or destructive underflow.
double svdHypot(double a, double b);
