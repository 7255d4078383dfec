// levmar_lapack.h: the few LAPACK operations the solver needs, on column-major arrays.
// Each returns 1 on success and 0 on failure; they allocate their own scratch, so they are
// safe to call from any number of threads at once.
#pragma once

// QR of a (rows x cols, leading dimension rows) in place, rows >= cols; tau gets cols entries.
int lmQr(double* a, int rows, int cols, double* tau);

// y <- Q^T y for the Q that lmQr left in a and tau (y has rows entries).
int lmApplyQt(const double* a, int rows, int cols, const double* tau, double* y);

// Solves U x = y (trans 0) or U^T x = y (trans 1) in place for the n x n upper triangle U
// stored with leading dimension lda; 0 when U has a zero on its diagonal.
int lmSolveUpper(const double* u, int lda, int n, double* y, int trans);

// Upper Cholesky factor U (A = U^T U) of the symmetric n x n matrix a in place; the strict lower
// triangle is zeroed. 0 when a is not positive definite.
int lmCholesky(double* a, int n);

// Thin SVD of a (rows x cols): s gets min(rows, cols) values in decreasing order, u (may be
// null) rows x min(rows, cols), vt the full cols x cols matrix V^T.
int lmSvd(const double* a, int rows, int cols, double* s, double* u, double* vt);

// Rank of the singular values s (n of them) at the relative tolerance that LAPACK's accuracy allows.
int lmRank(const double* s, int n, int rows, int cols);
