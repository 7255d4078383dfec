// LAPACK through its Fortran interface (no C wrapper is installed); the trailing size_t
// arguments are the lengths of the character arguments that gfortran passes hidden.
#include "levmar_lapack.h"

#include <algorithm>
#include <cfloat>
#include <cstddef>
#include <vector>

extern "C" {
void dgeqr2_(const int* m, const int* n, double* a, const int* lda, double* tau, double* work, int* info);
void dorm2r_(const char* side, const char* trans, const int* m, const int* n, const int* k,
             const double* a, const int* lda, const double* tau, double* c, const int* ldc,
             double* work, int* info, size_t, size_t);
void dtrtrs_(const char* uplo, const char* trans, const char* diag, const int* n, const int* nrhs,
             const double* a, const int* lda, double* b, const int* ldb, int* info, size_t, size_t,
             size_t);
void dpotrf_(const char* uplo, const int* n, double* a, const int* lda, int* info, size_t);
void dgesvd_(const char* jobu, const char* jobvt, const int* m, const int* n, double* a,
             const int* lda, double* s, double* u, const int* ldu, double* vt, const int* ldvt,
             double* work, const int* lwork, int* info, size_t, size_t);
}

// The solver's matrices are narrow (a few to a few dozen columns): the unblocked
// Householder routines need no workspace query and no block-size look-up per call.
int lmQr(double* a, int rows, int cols, double* tau) {
    if (cols == 0) return 1;
    int info = 0;
    std::vector<double> work((size_t)cols);
    dgeqr2_(&rows, &cols, a, &rows, tau, work.data(), &info);
    return info == 0;
}

int lmApplyQt(const double* a, int rows, int cols, const double* tau, double* y) {
    if (cols == 0) return 1;
    int info = 0, one = 1;
    double work = 0;
    dorm2r_("L", "T", &rows, &one, &cols, a, &rows, tau, y, &rows, &work, &info, 1, 1);
    return info == 0;
}

int lmSolveUpper(const double* u, int lda, int n, double* y, int trans) {
    if (n == 0) return 1;
    int info = 0, one = 1;
    dtrtrs_("U", trans ? "T" : "N", "N", &n, &one, u, &lda, y, &n, &info, 1, 1, 1);
    return info == 0;
}

int lmCholesky(double* a, int n) {
    if (n == 0) return 1;
    int info = 0;
    dpotrf_("U", &n, a, &n, &info, 1);
    if (info != 0) return 0;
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
