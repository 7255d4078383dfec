/*
 * Checks the linear solvers built on the NR3 routines, by LU, SVD and QR, against small systems
 * solved by hand. A solver is constructed on a plain array or a ZMat, then decompose factors the
 * matrix, and after that solve, solveMat or rank may be used. Much of the care goes to storage
 * order: a ZMat keeps its cells by column while NR3 reads them by row, and a flag tells the solver
 * how to take them. The SVD factors and the helpers that copy and dump an NR3 matrix are checked
 * as well.
 */
#include <gmock/gmock.h>

#include <cmath>
#include <initializer_list>
#include <string>

#include "zmat.h"
#include "zmat_nr3.h"

namespace {

// A zmatF64 matrix from rows written out in the test (a ZMat is column-major).
ZMat zRows(std::initializer_list<std::initializer_list<double>> rows) {
    // The column count comes from the first row, so the list needs at least one row and the others
    // must not be longer.
    int r = (int)rows.size(), c = (int)rows.begin()->size();
    ZMat m(r, c, zmatF64);
    int i = 0;
    for (auto& row : rows) {
        int j = 0;
        for (double x : row) m.putD(i, j++, x);
        i++;
    }
    return m;
}

}  // namespace

TEST(ZMatLUSolver_NR3, ArrayViewIsReadAtEachDecompose) {
    // The zero in the top left corner forces a row exchange. The matrix swaps two values, so b =
    // (2, 3) gives x = (3, 2).
    double a[4] = {0, 1, 1, 0};  // row-major
    ZMatLUSolver_NR3 s(a, 2, 2, 0);
    // Construction just takes the view; the factors do not exist before decompose.
    EXPECT_EQ(s.lu, nullptr);
    EXPECT_EQ(s.decompose(), 1);
    double b[2] = {2, 3}, x[2];
    EXPECT_EQ(s.solve(b, x), 1);
    EXPECT_EQ(x[0], 3.0);
    EXPECT_EQ(x[1], 2.0);
    // Refilled in place, as the integrator does with its stage matrix.
    a[0] = 2, a[1] = 1, a[2] = 0, a[3] = 4;
    // Must read the array again: 4y = 8 gives y = 2, and 2x + y = 4 gives x = 1. Factors kept from
    // the first matrix would give (8, 4).
    s.decompose();
    double b2[2] = {4, 8};
    s.solve(b2, x);
    EXPECT_EQ(x[0], 1.0);
    EXPECT_EQ(x[1], 2.0);
}

TEST(ZMatLUSolver_NR3, SingularMatrixPropagatesAndLeavesNoDecomposition) {
    // The row of zeros makes the matrix singular.
    double a[4] = {1, 2, 0, 0};
    ZMatLUSolver_NR3 s(a, 2, 2, 0);
    for (int round = 0; round < 2; round++) {  // first decomposition, then a refactor
        testing::internal::CaptureStdout();
        int thrown = 0;
        try {
            s.decompose();
        } catch (int e) {
            thrown = e;
        }
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(thrown, 1);
        // Compared up to the line number, which may change with the NR3 source.
        EXPECT_THAT(out, testing::StartsWith("ERROR: Singular matrix in LUdcmp\n     in file ludcmp.cpp at line "));
        // In the second round a good decomposition existed before the failure, and it must be
        // dropped so that it cannot be used for the wrong matrix.
        EXPECT_EQ(s.lu, nullptr);
        // Makes the matrix regular, [[1, 2], [3, 4]], so that the next round starts with factors
        // in place; the zeros are put back afterwards.
        a[2] = 3, a[3] = 4;
        EXPECT_EQ(s.decompose(), 1);
        a[2] = 0, a[3] = 0;
    }
}

TEST(ZMatLUSolver_NR3, ArrayMustBeRowMajor) {
    // The identity reads the same in both orders, so just the flag can cause the assertion.
    double a[4] = {1, 0, 0, 1};
    EXPECT_DEATH(ZMatLUSolver_NR3(a, 2, 2, 1), "assert failed: 'NR3 must be in rowMajor'");
}

TEST(ZMatLUSolver_NR3, ColumnMajorZMatIsSolvedAsWritten) {
    // Non-symmetric, so reading it transposed would give another answer.
    ZMat a = zRows({{2, 1, 0}, {0, 3, 1}, {1, 0, 4}});
    ZMatLUSolver_NR3 s(a, 1);
    // The flag passed in was 1, but the solver works on rows and so reports 0 for the data it
    // holds.
    EXPECT_EQ(s.colMajor, 0);
    EXPECT_EQ(s.rows, 3);
    s.decompose();
    double b[3] = {2 + 2, 6 + 3, 1 + 12}, x[3];  // x = (1, 2, 3)
    s.solve(b, x);
    for (int i = 0; i < 3; i++) EXPECT_NEAR(x[i], i + 1.0, 1e-14);
}

TEST(ZMatLUSolver_NR3, RowMajorFlagReadsTheZMatStorageRowByRow) {
    ZMat a = zRows({{2, 1}, {0, 3}});  // storage 2, 0, 1, 3 read as rows: [[2, 0], [1, 3]]
    ZMatLUSolver_NR3 s(a, 0);
    // The cells are used in place here, not copied, so the matrix must outlive the solver.
    EXPECT_EQ(s.data, (double*)a.data);
    s.decompose();
    // From the rows [2, 0] and [1, 3]: 2 * 2 = 4 and 1 * 2 + 3 * 3 = 11, hence x = (2, 3).
    double b[2] = {4, 11}, x[2];
    s.solve(b, x);
    EXPECT_NEAR(x[0], 2, 1e-15);
    EXPECT_NEAR(x[1], 3, 1e-15);
}

TEST(ZMatLUSolver_NR3, OtherElementTypesAreConvertedNotRelabelled) {
    for (int colMajor : {1, 0}) {
        for (int type : {zmatF32, zmatS32}) {
            ZMat a(2, 2, type);
            a.putD(0, 0, 2), a.putD(0, 1, 1), a.putD(1, 0, 0), a.putD(1, 1, 4);
            // Kept to show that the conversion to double happens in the solver's own data and
            // leaves the caller's matrix alone.
            ZMat before(a);
            ZMatLUSolver_NR3 s(a, colMajor);
            EXPECT_EQ(a.type, type);
            EXPECT_EQ(a.binaryCompare(before), 1);
            s.decompose();
            // colMajor 1: [[2, 1], [0, 4]]; colMajor 0: the storage 2, 0, 1, 4 as rows.
            double b[2] = {4, 8}, x[2];
            s.solve(b, x);
            // By columns, 4y = 8 and 2x + y = 4 give (1, 2). By rows, 2x = 4 and x + 4y = 8 give
            // (2, 1.5).
            if (colMajor) {
                EXPECT_NEAR(x[0], 1, 1e-15);
                EXPECT_NEAR(x[1], 2, 1e-15);
            } else {
                EXPECT_NEAR(x[0], 2, 1e-15);
                EXPECT_NEAR(x[1], 1.5, 1e-15);
            }
        }
    }
}

TEST(ZMatSVDSolver_NR3, TallSystemSolvesInTheLeastSquaresSense) {
    ZMat a = zRows({{1, 0}, {0, 1}, {1, 1}});
    ZMatSVDSolver_NR3 s(a, 1);
    EXPECT_EQ(s.decompose(), 1);
    EXPECT_EQ(s.rank(), 2);
    // Normal equations [[2, 1], [1, 2]] x = (b0 + b2, b1 + b2).
    double b[3] = {1, 2, 4}, x[2];
    EXPECT_EQ(s.solve(b, x), 1);
    EXPECT_NEAR(x[0], 4.0 / 3, 1e-14);
    EXPECT_NEAR(x[1], 7.0 / 3, 1e-14);

    // The first column repeats b, and the second is zero. The third is the matrix times (3, 3) and
    // is met exactly. The fourth has normal right side (1, 0), which gives (2/3, -1/3).
    ZMat B = zRows({{1, 0, 3, 1}, {2, 0, 3, 0}, {4, 0, 6, 0}}), X;
    EXPECT_EQ(s.solveMat(B, X), 1);
    EXPECT_EQ(X.rows, 2);
    EXPECT_EQ(X.cols, 4);
    EXPECT_EQ(X.type, zmatF64);
    EXPECT_NEAR(X.getD(0, 0), 4.0 / 3, 1e-14);
    EXPECT_NEAR(X.getD(1, 0), 7.0 / 3, 1e-14);
    EXPECT_NEAR(X.getD(0, 1), 0, 1e-14);
    EXPECT_NEAR(X.getD(0, 2), 3, 1e-14);
    EXPECT_NEAR(X.getD(1, 2), 3, 1e-14);
    EXPECT_NEAR(X.getD(0, 3), 2.0 / 3, 1e-14);
    EXPECT_NEAR(X.getD(1, 3), -1.0 / 3, 1e-14);
}

TEST(ZMatSVDSolver_NR3, RankOfDeficientAndZeroMatrices) {
    // The second row of r1 is twice the first, leaving rank 1; changing its last cell makes r2
    // rank 2.
    ZMat r1 = zRows({{1, 2, 3}, {2, 4, 6}}), r2 = zRows({{1, 2, 3}, {2, 4, 7}}), z(3, 3, zmatF64);
    int expected[] = {1, 2, 0};
    ZMat* mats[] = {&r1, &r2, &z};
    for (int i = 0; i < 3; i++) {
        ZMatSVDSolver_NR3 s(*mats[i], 1);
        s.decompose();
        EXPECT_EQ(s.rank(), expected[i]) << i;
    }
}

TEST(ZMatSVD_NR3, FactorsReproduceTheMatrixWithTheSignConvention) {
    // The larger value comes second, so singular values left in matrix order would fail the check
    // for 4 and then 3.
    ZMat tall = zRows({{3, 0}, {0, 4}, {0, 0}});
    ZMat square = zRows({{4, -2, 1}, {3, 6, -4}, {2, 1, 8}});
    ZMat wide = zRows({{1, 2, 3, 4}, {-2, 0, 1, 5}});
    for (ZMat* a : {&tall, &square, &wide}) {
        ZMat U, w, Vt;
        zmatSVD_NR3(*a, U, w, Vt);
        int m = a->rows, n = a->cols;
        ASSERT_EQ(U.rows, m);
        // U is m by n even for the wide matrix, where it has more columns than rows and w has four
        // entries.
        ASSERT_EQ(U.cols, n);
        ASSERT_EQ(w.rows, n);
        ASSERT_EQ(w.cols, 1);
        ASSERT_EQ(Vt.rows, n);
        ASSERT_EQ(Vt.cols, n);
        for (int i = 0; i < m; i++)
            for (int j = 0; j < n; j++) {
                double r = 0;
                for (int k = 0; k < n; k++) r += U.getD(i, k) * w.getD(k, 0) * Vt.getD(k, j);
                EXPECT_NEAR(r, a->getD(i, j), 1e-13);
            }
        for (int k = 0; k < n; k++) {
            if (k > 0) {
                EXPECT_LE(w.getD(k, 0), w.getD(k - 1, 0));
            }
            // Negating a column of U together with its row of Vt leaves the product unchanged, so
            // the sign has to be fixed by rule: at most half of the m + n entries may be negative.
            // For the 3x2 matrix that is 2 of 5.
            int neg = 0;
            for (int i = 0; i < m; i++) neg += U.getD(i, k) < 0;
            for (int j = 0; j < n; j++) neg += Vt.getD(k, j) < 0;
            EXPECT_LE(neg, (m + n) / 2);
        }
    }
    ZMat U, w, Vt;
    zmatSVD_NR3(tall, U, w, Vt);
    EXPECT_DOUBLE_EQ(w.getD(0, 0), 4.0);
    EXPECT_DOUBLE_EQ(w.getD(1, 0), 3.0);
}

TEST(ZMatQRSolver_NR3, SolvesSquareSystems) {
    ZMat a = zRows({{2, 1, 0}, {0, 3, 1}, {1, 0, 4}});
    ZMatQRSolver_NR3 s(a, 1);
    EXPECT_EQ(s.decompose(), 1);
    // The first column is the matrix times (1, 2, 3); the second is the matrix's own first column,
    // so its solution is (1, 0, 0).
    ZMat B = zRows({{4, 2}, {9, 0}, {13, 1}}), X;
    EXPECT_EQ(s.solveMat(B, X), 1);
    for (int i = 0; i < 3; i++) EXPECT_NEAR(X.getD(i, 0), i + 1.0, 1e-14);
    EXPECT_NEAR(X.getD(0, 1), 1, 1e-14);
    EXPECT_NEAR(X.getD(1, 1), 0, 1e-14);
    EXPECT_NEAR(X.getD(2, 1), 0, 1e-14);
}

TEST(ZMatNR3Helpers, CopyAndDump) {
    NRmatrix<double> m(2, 3);
    for (int i = 0; i < 2; i++)
        for (int j = 0; j < 3; j++) m[i][j] = 10 * i + j - 1.5;
    // Wrong in shape and type, so the first copy has to reallocate. The second finds a fitting
    // matrix and must keep its buffer.
    ZMat z(1, 1, zmatS32);
    copyNRMatToZMat(m, z);
    EXPECT_EQ(z.rows, 2);
    EXPECT_EQ(z.cols, 3);
    EXPECT_EQ(z.type, zmatF64);
    EXPECT_EQ(z.getD(1, 2), 10.5);
    char* kept = z.data;
    copyNRMatToZMat(m, z);
    EXPECT_EQ(z.data, kept);
    testing::internal::CaptureStdout();
    dump_nrmat(m);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "-1.50e+00 -5.00e-01 +5.00e-01 \n+8.50e+00 +9.50e+00 +1.05e+01 \n");
}
