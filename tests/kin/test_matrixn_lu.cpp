/*
 * Checks the LU solvers: pivoted, unpivoted, banded and tridiagonal, against known systems and
 * against each other. A decomposition overwrites the matrix with its factors; the matching
 * substitution reads them, with the recorded exchanges in the pivoted case, and overwrites the
 * right-hand side with the solution. A matrix therefore has to be copied or set again before its
 * second use, and its old block destroyed first. Unusable pivots are reported in two ways: the
 * decompositions throw an exception, while the banded substitution and the tridiagonal solver end
 * the program through an assertion.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "matrixn.h"
#include "scratch_folder.h"
#include "matrixn_lu.h"
#include "read_all.h"

namespace {

// Makes m an n x n matrix filled row by row from vals. (MatrixN has no
// destructor, so a returned temporary assigned to another would leak.)
void setMatrix(MatrixN& m, int n, const double* vals) {
    // This takes a new block, so a matrix that is set again must have been destroyed before.
    m.alloc(n, n);
    for (int i = 0; i < n * n; i++) m.v[i] = vals[i];
}

// The caller has to destroy the result.
MatrixN makeMatrix(int n, const double* vals) {
    MatrixN m;
    setMatrix(m, n, vals);
    return m;
}

TEST(MatrixLU, PivotedTwoByTwo) {
    // The zero in the corner forces an exchange with row 1. The factors are then 3, 4 in the first
    // row, and in the second the multiplier 0 / 3 = 0 and the pivot 2.
    const double vals[] = {0, 2, 3, 4};
    MatrixN a = makeMatrix(2, vals);
    int pivot[2] = {-1, -1};
    matrix_lu_decompose(a.m, pivot, 2);
    EXPECT_EQ(pivot[0], 1);
    EXPECT_EQ(pivot[1], 1);
    EXPECT_EQ(a.m[0][0], 3.0);
    EXPECT_EQ(a.m[0][1], 4.0);
    EXPECT_EQ(a.m[1][0], 0.0);
    EXPECT_EQ(a.m[1][1], 2.0);
    // The equations are 2y = 2 and 3x + 4y = 7, given in the unexchanged order; the substitution
    // has to apply the exchange itself before it solves for x = y = 1.
    double b[2] = {2, 7};
    matrix_lu_backsub(a.m, pivot, b, 2);
    EXPECT_DOUBLE_EQ(b[0], 1.0);
    EXPECT_DOUBLE_EQ(b[1], 1.0);
    a.destroy();
}

TEST(MatrixLU, OneByOne) {
    const double vals[] = {4};
    MatrixN a = makeMatrix(1, vals);
    int pivot[1] = {-1};
    matrix_lu_decompose(a.m, pivot, 1);
    EXPECT_EQ(pivot[0], 0);
    double b[1] = {8};
    matrix_lu_backsub(a.m, pivot, b, 1);
    EXPECT_EQ(b[0], 2.0);

    MatrixN w = makeMatrix(1, vals), inv;
    inv.alloc(1, 1);
    matrix_lu_inverse(w.m, inv.m, 1);
    EXPECT_EQ(inv.m[0][0], 0.25);
    a.destroy();
    w.destroy();
    inv.destroy();
}

// Systems with known solutions, solved by both decompositions (the
// unpivoted one only where it needs no exchanges).
TEST(MatrixLU, KnownSolutions) {
    // The matrices are stored row by row, n * n values from the start of the array. The second one
    // begins with a zero and cannot be solved without exchanges. The third begins with 1e-3, a
    // small pivot that costs the unpivoted solver digits, so its tolerance below is wider.
    struct Case {
        int n;
        double a[16];
        double x[4];
        bool nopivotToo;
    } cases[] = {
        {3, {2, 1, 1, 4, -6, 0, -2, 7, 2}, {1, 2, 3}, true},
        {3, {0, 1, 2, 1, 0, 3, 4, -3, 8}, {-1, 0.5, 2}, false},
        {4, {1e-3, 2, 0, 1, 3, 1, 4, 0, 0, 5, -2, 1, 6, 0, 1, 7}, {1, -1, 2, -2}, true},
    };
    for (const Case& c : cases) {
        double b[4];
        for (int i = 0; i < c.n; i++) {
            // The right-hand side is built from the chosen solution: the first case gives 7, -8,
            // 18 for x = 1, 2, 3.
            b[i] = 0;
            for (int j = 0; j < c.n; j++) b[i] += c.a[i * c.n + j] * c.x[j];
        }
        MatrixN a = makeMatrix(c.n, c.a);
        int pivot[4];
        double x[4];
        // The substitution replaces its input by the solution, so b itself is kept for the second
        // solver.
        for (int i = 0; i < c.n; i++) x[i] = b[i];
        matrix_lu_decompose(a.m, pivot, c.n);
        matrix_lu_backsub(a.m, pivot, x, c.n);
        for (int i = 0; i < c.n; i++) EXPECT_NEAR(x[i], c.x[i], 1e-12) << "case n=" << c.n;
        a.destroy();

        if (!c.nopivotToo) continue;
        // The pivoted run left its factors in the matrix and the block was destroyed, so the
        // original values are set again.
        setMatrix(a, c.n, c.a);
        for (int i = 0; i < c.n; i++) x[i] = b[i];
        matrix_lu_nopivot_decompose(a.m, c.n);
        matrix_lu_nopivot_backsub(a.m, x, c.n);
        for (int i = 0; i < c.n; i++) EXPECT_NEAR(x[i], c.x[i], 1e-10) << "nopivot n=" << c.n;
        a.destroy();
    }
}

// L * U must give back P * A, the exchanges applied in their recorded order.
TEST(MatrixLU, FactorsReproduceThePermutedMatrix) {
    const int n = 5;
    // A fixed seed repeats the same matrix from run to run; its elements lie between -50 and 50.
    srand(7);
    MatrixN a, lu;
    a.alloc(n, n);
    for (int i = 0; i < n * n; i++) a.v[i] = randf() * 100.0 - 50.0;
    // The factors go into a copy, since the original is needed for the comparison.
    lu = a;
    int pivot[n];
    matrix_lu_decompose(lu.m, pivot, n);
    for (int k = 0; k < n; k++) {
        // Step k may only choose among the rows from k on, because the ones above are finished. An
        // entry equal to k means no exchange.
        EXPECT_GE(pivot[k], k);
        for (int j = 0; j < n; j++) std::swap(a.m[k][j], a.m[pivot[k]][j]);
    }
    for (int i = 0; i < n; i++)
        for (int j = 0; j < n; j++) {
            double s = 0;
            // Both factors share one matrix. The diagonal of L is 1 and not stored, so it is put
            // in here, and the stored diagonal belongs to U. Terms past min(i, j) are zero in one
            // of the factors. For i = 2, j = 1 the sum is L20 * U01 + L21 * U11.
            for (int k = 0; k <= std::min(i, j); k++) s += (k == i ? 1.0 : lu.m[i][k]) * lu.m[k][j];
            EXPECT_NEAR(s, a.m[i][j], 1e-12);
        }
    a.destroy();
    lu.destroy();
}

TEST(MatrixLU, InverseOfKnownMatrix) {
    // The determinant is 4 * 6 - 7 * 2 = 10, so the inverse is 6, -7, -2, 4 divided by 10.
    const double vals[] = {4, 7, 2, 6};
    MatrixN a = makeMatrix(2, vals), inv;
    inv.alloc(2, 2);
    matrix_lu_inverse(a.m, inv.m, 2);
    EXPECT_NEAR(inv.m[0][0], 0.6, 1e-15);
    EXPECT_NEAR(inv.m[0][1], -0.7, 1e-15);
    EXPECT_NEAR(inv.m[1][0], -0.2, 1e-15);
    EXPECT_NEAR(inv.m[1][1], 0.4, 1e-15);
    a.destroy();
    inv.destroy();
}

// Each decomposition's own text, code 1, and the factors left where they stopped.
TEST(MatrixLUException, ZeroPivotsThrowTheirTexts) {
    // With the whole first column zero no exchange can supply a pivot, so even the pivoted routine
    // has to give up at its first step.
    const double firstColumnZero[] = {0, 1, 2, 0, 3, 4, 0, 5, 6};
    MatrixN a = makeMatrix(3, firstColumnZero);
    int pivot[3] = {-1, -1, -1};
    try {
        matrix_lu_decompose(a.m, pivot, 3);
        ADD_FAILURE() << "no exception";
    } catch (const MatrixN_Exception& e) {
        EXPECT_EQ(e.code, 1);
        EXPECT_EQ(e.message, "Division by zero in matrix_lu_decompose.");
        // The exchange of the failing step is recorded before the throw, and the later entries
        // keep their -1.
        EXPECT_EQ(pivot[0], 0);
        EXPECT_EQ(pivot[1], -1);
    }
    a.destroy();

    // This matrix is invertible but has a zero in the corner, so only the routine that exchanges
    // rows can factor it.
    const double swap[] = {0, 1, 1, 0};
    setMatrix(a, 2, swap);
    try {
        matrix_lu_nopivot_decompose(a.m, 2);
        ADD_FAILURE() << "no exception";
    } catch (const MatrixN_Exception& e) {
        EXPECT_EQ(e.code, 1);
        EXPECT_EQ(e.message, "Division by zero in matrix_lu_nopivot_decompose.");
    }
    a.destroy();
    setMatrix(a, 2, swap);
    EXPECT_NO_THROW(matrix_lu_decompose(a.m, pivot, 2));
    a.destroy();

    setMatrix(a, 2, swap);
    try {
        // A band of 1 covers the whole 2 by 2 matrix; the banded routine makes no exchanges either
        // and stops at the same zero.
        matrix_lu_banded_decompose(a.m, 2, 1);
        ADD_FAILURE() << "no exception";
    } catch (const MatrixN_Exception& e) {
        EXPECT_EQ(e.code, 1);
        EXPECT_EQ(e.message, "Division by zero in matrix_lu_banded_decompose.");
    }
    a.destroy();

    // A singular matrix given to the inverse throws, and its work vectors are freed.
    const double singular[] = {1, 2, 2, 4};
    // The second row is twice the first, so elimination leaves exactly zero as the last pivot,
    // whichever row leads: 4 - 2 * 2 or 2 - 0.5 * 4.
    setMatrix(a, 2, singular);
    MatrixN inv;
    inv.alloc(2, 2);
    EXPECT_THROW(matrix_lu_inverse(a.m, inv.m, 2), MatrixN_Exception);
    a.destroy();
    inv.destroy();
}

// A NaN pivot would pass a test for exact zero and fill the factors with NaN.
TEST(MatrixLUException, NaNPivotsAreRefusedLikeZero) {
    // In the last case the NaN is off the diagonal and reaches the second pivot only through
    // elimination, so the last pivot has to be tested as well as the first.
    struct Case {
        int n;
        double a[4];
    } cases[] = {{1, {NAN}}, {2, {NAN, 1, 1, 1}}, {2, {1, NAN, 1, 1}}};
    for (const Case& c : cases) {
        MatrixN a = makeMatrix(c.n, c.a);
        int pivot[2];
        EXPECT_THROW(matrix_lu_decompose(a.m, pivot, c.n), MatrixN_Exception);
        // The failed attempt may have changed the matrix, so each routine gets a newly set one.
        a.destroy();
        setMatrix(a, c.n, c.a);
        EXPECT_THROW(matrix_lu_nopivot_decompose(a.m, c.n), MatrixN_Exception);
        a.destroy();
        setMatrix(a, c.n, c.a);
        EXPECT_THROW(matrix_lu_banded_decompose(a.m, c.n, 1), MatrixN_Exception);
        a.destroy();
    }
}

// An empty system is left alone: no routine reads element 0 of zero-length
// storage (the sanitizer would report it).
TEST(MatrixLU, EmptySystemsTouchNothing) {
    // A negative size must be treated like zero.
    for (int n : {0, -1}) {
        // A zero-length new gives a pointer that may be deleted but not read through.
        double** rows = new double*[0];
        double* b = new double[0];
        int* pivot = new int[0];
        matrix_lu_decompose(rows, pivot, n);
        matrix_lu_backsub(rows, pivot, b, n);
        matrix_lu_nopivot_decompose(rows, n);
        matrix_lu_nopivot_backsub(rows, b, n);
        matrix_lu_banded_decompose(rows, n, 2);
        matrix_lu_banded_backsub(rows, b, n, 2);
        matrix_lu_inverse(rows, rows, n);
        matrix_lu_tridiagonal_solve(b, b, b, b, b, n);
        delete[] rows;
        delete[] b;
        delete[] pivot;
    }
}

// With the band covering the whole matrix the banded factors are the unpivoted ones.
TEST(MatrixLUBanded, WideBandEqualsFull) {
    const int n = 5;
    srand(11);
    MatrixN a, full, band;
    a.alloc(n, n);
    for (int i = 0; i < n * n; i++) a.v[i] = randf();
    // The four other elements of a row add up to at most 4, and the diagonal is now at least 5.
    // Such a matrix needs no exchanges, so the unpivoted routines can be compared on it.
    for (int i = 0; i < n; i++) a.m[i][i] += n;
    // The band counts the diagonals on each side, so n - 1 already covers everything. The wider
    // values check that the loops stop at the matrix edge.
    for (int bw : {n - 1, n, n + 3}) {
        full = a;
        band = a;
        matrix_lu_nopivot_decompose(full.m, n);
        matrix_lu_banded_decompose(band.m, n, bw);
        // The comparison is exact: with a full band the two routines must carry out the same
        // arithmetic.
        for (int i = 0; i < n * n; i++) EXPECT_EQ(band.v[i], full.v[i]) << "bw " << bw;
        double xf[n], xb[n];
        for (int i = 0; i < n; i++) xf[i] = xb[i] = i - 2.0;
        matrix_lu_nopivot_backsub(full.m, xf, n);
        matrix_lu_banded_backsub(band.m, xb, n, bw);
        for (int i = 0; i < n; i++) EXPECT_NEAR(xb[i], xf[i], 1e-14);
    }
    a.destroy();
    full.destroy();
    band.destroy();
}

// On a true band matrix the narrow band gives the full factors and the known solution.
TEST(MatrixLUBanded, NarrowBandMatchesFullAndSolves) {
    const int n = 8;
    srand(3);
    // A band of 0 is a purely diagonal matrix.
    for (int bw : {0, 1, 2, 3}) {
        MatrixN a, full, band;
        a.alloc(n, n);
        // Only cells inside the band are written below, so the rest must be cleared first.
        a.fill(0.0);
        // A row has at most 2 * bw neighbours of at most 1 each, and the diagonal gets 2 * bw + 1
        // on top. For bw = 2 that is at least 5 against at most 4, so no pivot comes near zero.
        for (int i = 0; i < n; i++)
            for (int j = std::max(0, i - bw); j <= std::min(n - 1, i + bw); j++)
                a.m[i][j] = randf() + (i == j ? 2.0 * bw + 1.0 : 0.0);
        full = a;
        band = a;
        matrix_lu_nopivot_decompose(full.m, n);
        matrix_lu_banded_decompose(band.m, n, bw);
        // Elimination without exchanges fills nothing outside the band, so the cells out there
        // must agree too.
        for (int i = 0; i < n * n; i++) EXPECT_NEAR(band.v[i], full.v[i], 1e-14) << "bw " << bw;
        double x[n], b[n];
        for (int i = 0; i < n; i++) x[i] = 1.0 + i;
        // The right-hand side comes from the untouched matrix, since full and band now hold
        // factors.
        matrix_times_vector(a.m, x, b, n);
        matrix_lu_banded_backsub(band.m, b, n, bw);
        for (int i = 0; i < n; i++) EXPECT_NEAR(b[i], x[i], 1e-12) << "bw " << bw;
        a.destroy();
        full.destroy();
        band.destroy();
    }
}

TEST(MatrixLUBanded, IndexCheckAndHelpers) {
    ScratchFolder dir;
    EXPECT_EQ(band_min(3, -2), -2);
    EXPECT_EQ(band_max(3, -2), 3);
    EXPECT_TRUE(banded_check_indices(0, 0, 5, 0));
    // Row 2 and column 4 are exactly two apart, the furthest a band of 2 allows; the next line
    // tries the other side of the diagonal.
    EXPECT_TRUE(banded_check_indices(2, 4, 5, 2));
    EXPECT_TRUE(banded_check_indices(4, 2, 5, 2));
    // The first pair is three apart in a band of 2. The second is inside the band, but column 5
    // does not exist in a matrix of size 5.
    EXPECT_DEATH({ dir.enter(); banded_check_indices(0, 3, 5, 2); }, "assert failed: 'ok'");
    EXPECT_DEATH({ dir.enter(); banded_check_indices(4, 5, 5, 2); }, "assert failed: 'ok'");
}

TEST(MatrixLUBandedDeath, ZeroDiagonalInSubstitution) {
    ScratchFolder dir;
    // The matrix goes straight to the substitution as if it were already factored, and its zero at
    // (1, 1) must stop the program before it is divided by.
    const double vals[] = {1, 0, 0, 0};
    MatrixN a = makeMatrix(2, vals);
    double b[2] = {1, 1};
    // The expected text is a regular expression, so the square brackets are escaped to be matched
    // literally.
    EXPECT_DEATH({ dir.enter(); matrix_lu_banded_backsub(a.m, b, 2, 1); },
                 "A\\[i\\]\\[i\\] != 0.0");
    a.destroy();
}

TEST(MatrixLUTridiagonal, OneUnknownAndKnownSystem) {
    // For one unknown the neighbours a[0] and c[0] lie outside the matrix. The 9s there must be
    // ignored, leaving 10 / 4 = 2.5.
    const double a1[] = {9}, b1[] = {4}, c1[] = {9}, r1[] = {10};
    double x1[1];
    matrix_lu_tridiagonal_solve(a1, b1, c1, r1, x1, 1);
    EXPECT_EQ(x1[0], 2.5);

    // [[2,1,0,0],[1,3,1,0],[0,1,4,2],[0,0,1,5]] x = r for x = (1, -1, 2, 0.5).
    const double a[] = {99, 1, 1, 1}, b[] = {2, 3, 4, 5}, c[] = {1, 1, 2, 99};
    const double xTrue[] = {1, -1, 2, 0.5};
    double r[4];
    for (int i = 0; i < 4; i++) {
        // Built from the known solution, the right-hand side comes to 1, 0, 8, 4.5.
        r[i] = b[i] * xTrue[i];
        if (i > 0) r[i] += a[i] * xTrue[i - 1];
        if (i < 3) r[i] += c[i] * xTrue[i + 1];
    }
    double x[4];
    matrix_lu_tridiagonal_solve(a, b, c, r, x, 4);
    for (int i = 0; i < 4; i++) EXPECT_NEAR(x[i], xTrue[i], 1e-14);
}

TEST(MatrixLUTridiagonalDeath, ZeroLeadingDiagonalOrDenominator) {
    ScratchFolder dir;
    // The solver makes no exchanges and divides by b[0] first, so a zero there ends it even though
    // this system has a solution.
    const double a[] = {0, 1}, bz[] = {0, 1}, c[] = {1, 0}, r[] = {1, 1};
    double x[2];
    EXPECT_DEATH({ dir.enter(); matrix_lu_tridiagonal_solve(a, bz, c, r, x, 2); },
                 "'b\\[0\\] != 0.0'");
    // Here the first division succeeds and the second diagonal vanishes on elimination: 1 - 1 * 1
    // / 1 = 0.
    const double a2[] = {0, 1};
    const double b2[] = {1, 1};
    const double c2[] = {1, 0};
    EXPECT_DEATH({ dir.enter(); matrix_lu_tridiagonal_solve(a2, b2, c2, r, x, 2); },
                 "'denom != 0.0'");
}

TEST(MatrixLURandom, RangesOfTheHelpers) {
    srand(1);
    for (int i = 0; i < 1000; i++) {
        double r = randf();
        EXPECT_GE(r, 0.0);
        EXPECT_LE(r, 1.0);
        // The upper bound is included, so randi(10) may return any of eleven values.
        int k = randi(10);
        EXPECT_GE(k, 0);
        EXPECT_LE(k, 10);
    }
}

// The self-tests run clean on consistent routines and write their headers to both streams.
TEST(MatrixLUSelfTest, FullAndQuickRunsWriteTheirHeaders) {
    srand(5);
    FILE* f = tmpfile();
    ASSERT_NE(f, nullptr);
    testing::internal::CaptureStdout();
    // One round at size 9. Each header must appear both on standard output and in the file.
    matrix_lu_test(f, 1, 9, true, false);
    std::string out = testing::internal::GetCapturedStdout();
    // The file is read back before it is closed, because closing removes it.
    std::string text = readAll(f);
    fclose(f);
    for (const char* h : {"LU test lu_nopivot 0 (size=9):\n", "LU test lu_pivot 0 (size=9) :\n",
                          "LU test inverse 0 (size=9) :\n", "LU test tridiagonal 9 (size=9) :\n",
                          "LU test banded 0 (nr=9, bw=3):\n", "Assignment/copy constructor test\n"}) {
        EXPECT_NE(out.find(h), std::string::npos) << h;
        EXPECT_NE(text.find(h), std::string::npos) << h;
    }
    // Any residual above its warning limit would have printed this word, so its absence shows that
    // the solvers agreed.
    EXPECT_EQ(out.find("warning"), std::string::npos);
    EXPECT_EQ(out.find("banded 0 (nr=9, bw=4)"), std::string::npos);
    EXPECT_NE(text.find("A[9][9]=\n"), std::string::npos);

    f = tmpfile();
    testing::internal::CaptureStdout();
    // Two rounds at size 8 with both flags reversed. The headers numbered 1 belong to the second
    // round, and the unpivoted test must not appear at all.
    matrix_lu_test(f, 2, 8, false, true);
    out = testing::internal::GetCapturedStdout();
    fclose(f);
    for (const char* h : {"LU test lu_pivot 1 (size=8) :\n", "LU test tridiagonal 1 (size=64) :\n",
                          "LU test banded 1 (nr=4, bw=4):\n"})
        EXPECT_NE(out.find(h), std::string::npos) << h;
    EXPECT_EQ(out.find("lu_nopivot"), std::string::npos);
}

}  // namespace
