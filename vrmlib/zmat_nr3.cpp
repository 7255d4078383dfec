// zmat_nr3.cpp: the solver classes over the decompositions.
#include "zmat_nr3.h"

#include <cmath>
#include <cstdio>

#include "zplatform.h"

// ---------------------------------------------------------------------------
// Adapters
// ---------------------------------------------------------------------------

// a(r, c) at row r, column c of a row-major block: a ZMat's transpose, stored
// column by column, is exactly that.
static void zmatNr3TransposeAsF64(const ZMat& a, ZMat& out) {
    if (a.type == zmatF64) {
        zmatTranspose(a, out);
        return;
    }
    out.alloc(a.cols, a.rows, zmatF64);
    for (int r = 0; r < a.rows; r++)
        for (int c = 0; c < a.cols; c++) out.putD(c, r, a.fetchD(r, c));
}

// The same cells in the same storage order, converted to doubles.
static void zmatNr3ConvertToF64(const ZMat& a, ZMat& out) {
    out.alloc(a.rows, a.cols, zmatF64);
    for (int c = 0; c < a.cols; c++)
        for (int r = 0; r < a.rows; r++) out.putD(r, c, a.fetchD(r, c));
}

ZMatLinEqSolver_NR3::ZMatLinEqSolver_NR3(ZMat& a, int colMajor_)
    : data(nullptr), rows(a.rows), cols(a.cols), colMajor(0), A(nullptr) {
    if (colMajor_) {
        zmatNr3TransposeAsF64(a, copyMat);
        data = (double*)copyMat.data;
    } else if (a.type == zmatF64) {
        data = (double*)a.data;
    } else {
        // Relabelling the caller's cells as doubles would read garbage and
        // change the caller's matrix; work on a converted copy instead.
        zmatNr3ConvertToF64(a, copyMat);
        data = (double*)copyMat.data;
    }
    A = new NRmatrix<double>(data, rows, cols);
}

ZMatLinEqSolver_NR3::ZMatLinEqSolver_NR3(double* p, int rows, int cols, int colMajor)
    : data(p), rows(rows), cols(cols), colMajor(colMajor), A(nullptr) {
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

// Column by column through the virtual solve, for the SVD and QR solvers alike.
static int zmatNr3SolveMat(ZMatLinEqSolver_NR3& s, ZMat& B, ZMat& X) {
    zassert(B.type == zmatF64 && B.rows == s.rows);
    if (X.rows != s.cols || X.cols != B.cols || X.type != zmatF64) X.alloc(s.cols, B.cols, zmatF64);
    for (int j = 0; j < B.cols; j++) s.solve(&B.getD(0, j), &X.getD(0, j));
    return 1;
}

int ZMatSVDSolver_NR3::solveMat(ZMat& B, ZMat& X) { return zmatNr3SolveMat(*this, B, X); }

void ZMatSVDSolver_NR3::zmatGet(ZMat& U, ZMat& w, ZMat& Vt) {
    zassert(svd);
    copyNRMatToZMat(svd->u, U);
    w.alloc(svd->n, 1, zmatF64);
    for (int k = 0; k < svd->n; k++) w.putD(k, 0, svd->w[k]);
    ZMat V;
    copyNRMatToZMat(svd->v, V);
    zmatTranspose(V, Vt);
}

ZMatQRSolver_NR3::~ZMatQRSolver_NR3() { delete qr; }

int ZMatQRSolver_NR3::decompose() {
    delete qr;
    qr = nullptr;
    qr = new QRdcmp(*A);
    return 1;
}

int ZMatQRSolver_NR3::solveMat(ZMat& B, ZMat& X) { return zmatNr3SolveMat(*this, B, X); }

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

void copyNRMatToZMat(NRmatrix<double>& m, ZMat& z) {
    if (z.rows != m.rows || z.cols != m.cols || z.type != zmatF64) z.alloc(m.rows, m.cols, zmatF64);
    for (int i = 0; i < m.rows; i++)
        for (int j = 0; j < m.cols; j++) z.putD(i, j, m[i][j]);
}

void zmatSVD_NR3(ZMat& A, ZMat& U, ZMat& w, ZMat& Vt) {
    ZMatSVDSolver_NR3 solver(A, 1);
    solver.decompose();
    solver.zmatGet(U, w, Vt);
}

double zmatPseudoInverseViaSVD(ZMat& A, ZMat& out) {
    ZMatSVDSolver_NR3 solver(A, 1);
    ZMat U, w, Vt;
    if (A.rows > 0 && A.cols > 0 && solver.decompose()) {
        solver.zmatGet(U, w, Vt);
    } else {
        // No decomposition: a zero pseudo-inverse, reported as singular.
        out.alloc(A.cols, A.rows, zmatF64);
        return A.rows > 0 && A.cols > 0 ? HUGE_VAL : 0.0;
    }
    double largest = 0.0, smallest = 1e100;
    ZMat W(w.rows, w.rows, zmatF64);
    for (int k = 0; k < w.rows; k++) {
        double s = w.getD(k, 0);
        if (s > largest) largest = s;
        if (s < smallest) smallest = s;
        W.getD(k, k) = s != 0.0 ? 1.0 / s : 0.0;
    }
    ZMat V, Ut, VW;
    zmatTranspose(Vt, V);
    zmatTranspose(U, Ut);
    zmatMul(V, W, VW);
    zmatMul(VW, Ut, out);
    return w.rows ? largest / smallest : 0.0;
}
