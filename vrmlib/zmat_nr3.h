// zmat_nr3.h: linear-equation solvers over the dense decompositions.
//
// Sections:
//   Interface   - ZMatLinEqSolver, what every solver offers
//   Adapters    - ZMatLinEqSolver_NR3, a row-major view of a ZMat or a caller's array
//   Solvers     - LU, SVD and QR solvers
//   Helpers     - one-call SVD of a ZMat, copies and dumps
//
// Threads: Every solver belongs to the thread that made it; no shared state.
#pragma once

#include "ludcmp.h"
#include "nr3.h"
#include "qrdcmp.h"
#include "svd.h"
#include "zmat.h"

// ---------------------------------------------------------------------------
// Interface
// ---------------------------------------------------------------------------

// A linear system A x = b that is decomposed once and solved for many b.
struct ZMatLinEqSolver {
    virtual ~ZMatLinEqSolver() {}
    // Decomposes the matrix's present contents; 1 on success.
    virtual int decompose() = 0;
    // b holds rows values, x receives cols values; needs a held decomposition.
    virtual int solve(double* b, double* x) = 0;
};

// ---------------------------------------------------------------------------
// Adapters
// ---------------------------------------------------------------------------

// The matrix the decompositions read: a row-major block viewed as an NRmatrix.
struct ZMatLinEqSolver_NR3 : ZMatLinEqSolver {
    double* data;  // row-major storage read at each decompose
    int rows;
    int cols;
    ZMat copyMat;  // row-major copy of a ZMat (transposed or converted), else empty
    int colMajor;  // 0 once the view is row-major, which it always is
    NRmatrix<double>* A;  // owned view into data

    // Over a ZMat: with colMajor 1 (a ZMat's own order) the solver reads a
    // transposed copy, so that A(r, c) = a(r, c); with colMajor 0 it reads a's
    // storage row by row. A matrix of another element type is converted into
    // the solver's own copy; the caller's matrix is left as it is.
    ZMatLinEqSolver_NR3(ZMat& a, int colMajor);
    // Over the caller's row-major array, not copied: it must outlive the solver
    // and may be refilled between decompositions.
    ZMatLinEqSolver_NR3(double* p, int rows, int cols, int colMajor);
    ~ZMatLinEqSolver_NR3() override;

    ZMatLinEqSolver_NR3(const ZMatLinEqSolver_NR3&) = delete;
    ZMatLinEqSolver_NR3& operator=(const ZMatLinEqSolver_NR3&) = delete;
};

// ---------------------------------------------------------------------------
// Solvers
// ---------------------------------------------------------------------------

// Square systems. decompose lets the "Singular matrix in LUdcmp" failure (the
// int 1) propagate, and then holds no decomposition.
struct ZMatLUSolver_NR3 : ZMatLinEqSolver_NR3 {
    LUdcmp* lu = nullptr;
    using ZMatLinEqSolver_NR3::ZMatLinEqSolver_NR3;
    ~ZMatLUSolver_NR3() override;
    int decompose() override;
    int solve(double* b, double* x) override;
};

// Least squares with the default singular-value threshold; decompose returns 0
// instead of throwing.
struct ZMatSVDSolver_NR3 : ZMatLinEqSolver_NR3 {
    SVD* svd = nullptr;
    using ZMatLinEqSolver_NR3::ZMatLinEqSolver_NR3;
    ~ZMatSVDSolver_NR3() override;
    int decompose() override;
    int solve(double* b, double* x) override;
    // X = cols x (columns of B), each column solved from the same column of B.
    int solveMat(ZMat& B, ZMat& X);
    // Singular values above the default threshold.
    int rank();
    // U (m x n), w (n x 1, decreasing) and Vt (n x n), all zmatF64.
    void zmatGet(ZMat& U, ZMat& w, ZMat& Vt);
};

// R^-1 Q^T b; solving a singular matrix fails with the int 1.
struct ZMatQRSolver_NR3 : ZMatLinEqSolver_NR3 {
    QRdcmp* qr = nullptr;
    using ZMatLinEqSolver_NR3::ZMatLinEqSolver_NR3;
    ~ZMatQRSolver_NR3() override;
    int decompose() override;
    int solve(double* b, double* x) override;
    int solveMat(ZMat& B, ZMat& X);
};

// ---------------------------------------------------------------------------
// Helpers
// ---------------------------------------------------------------------------

// A = U diag(w) Vt for a column-major ZMat, in one call.
void zmatSVD_NR3(ZMat& A, ZMat& U, ZMat& w, ZMat& Vt);
// Every element with "%+3.2le ", a newline after each row, to standard output.
void dump_nrmat(NRmatrix<double>& m);
// Copies all elements, re-allocating z as rows x cols zmatF64 when its shape differs.
void copyNRMatToZMat(NRmatrix<double>& m, ZMat& z);
// out = the cols x rows pseudo-inverse of A through its SVD, zero singular values
// contributing 0. Returns the condition number (largest over smallest singular
// value: infinite for a singular A, 0 for an empty one).
double zmatPseudoInverseViaSVD(ZMat& A, ZMat& out);
