// zmat_nr3.cpp: the solver classes over the decompositions.
#include "zmat_nr3.h"

#include <cstdio>

#include "zplatform.h"

// ---------------------------------------------------------------------------
// Adapters
// ---------------------------------------------------------------------------

ZMatLinEqSolver_NR3::ZMatLinEqSolver_NR3(double* p, int rows, int cols, int colMajor)
    : data(p), rows(rows), cols(cols), copy(nullptr), colMajor(colMajor), A(nullptr) {
    // A caller's array is read as it lies; there is nothing to transpose it into.
    if (colMajor) __assert_fail("NR3 must be in rowMajor", __FILE__, __LINE__, __func__);
    A = new NRmatrix<double>(data, rows, cols);
}

ZMatLinEqSolver_NR3::~ZMatLinEqSolver_NR3() {
    delete A;
}

// ---------------------------------------------------------------------------
// Solvers
// ---------------------------------------------------------------------------

ZMatLUSolver_NR3::~ZMatLUSolver_NR3() { delete lu; }

// The first decomposition allocates; later ones refactor the same storage, since
// the integrator decomposes its stage matrix for every step attempt.
int ZMatLUSolver_NR3::decompose() {
    if (lu) {
        try {
            lu->refactor();
        } catch (...) {
            delete lu;
            lu = nullptr;
            throw;
        }
        return 1;
    }
    lu = new LUdcmp(*A);
    return 1;
}

int ZMatLUSolver_NR3::solve(double* b, double* x) {
    zassert(lu);
    NRvector<double> bv(b, rows), xv(x, cols);
    lu->solve(bv, xv);
    return 1;
}

ZMatSVDSolver_NR3::~ZMatSVDSolver_NR3() { delete svd; }

int ZMatSVDSolver_NR3::decompose() {
    delete svd;
    svd = nullptr;
    try {
        svd = new SVD(*A);
    } catch (...) {
        svd = nullptr;
        return 0;
    }
    return 1;
}

int ZMatSVDSolver_NR3::solve(double* b, double* x) {
    zassert(svd);
    NRvector<double> bv(b, rows), xv(x, cols);
    svd->solve(bv, xv);
    return 1;
}

int ZMatSVDSolver_NR3::rank() {
    zassert(svd);
    return svd->rank();
}

ZMatQRSolver_NR3::~ZMatQRSolver_NR3() { delete qr; }

int ZMatQRSolver_NR3::decompose() {
    delete qr;
    qr = nullptr;
    qr = new QRdcmp(*A);
    return 1;
}

int ZMatQRSolver_NR3::solve(double* b, double* x) {
    zassert(qr);
    NRvector<double> bv(b, rows), xv(x, cols);
    for (int i = qr->n; i < cols; i++) x[i] = 0.0;
    qr->solve(bv, xv);
    return 1;
}

// ---------------------------------------------------------------------------
// Helpers
// ---------------------------------------------------------------------------

void dump_nrmat(NRmatrix<double>& m) {
    for (int i = 0; i < m.rows; i++) {
        for (int j = 0; j < m.cols; j++) printf("%+3.2le ", m[i][j]);
        printf("\n");
    }
}
