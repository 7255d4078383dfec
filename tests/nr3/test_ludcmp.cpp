/*
 * Checks an LU decomposition with row pivoting, first by its stored factors, row swaps and sign,
 * then by the solutions it yields. Each test builds a small matrix, constructs the decomposition
 * from it and usually solves for a right-hand side whose answer is known or can be multiplied
 * back. Failures are caught as a thrown int 1 together with the text printed on stdout. The
 * container tests cover the difference between borrowed and owned storage. The decomposition also
 * keeps access to its input matrix, so that matrix must stay alive for as long as it may be
 * refactored.
 */
#include <gmock/gmock.h>

#include <cmath>

#include "ludcmp.h"
#include "nr3_test_util.h"

TEST(LUdcmp, SwapsRowsForAZeroLeadingPivot) {
    NRmatrix<double> a = nrMat({{0, 1}, {1, 0}});
    LUdcmp lu(a);
    // The first pivot comes from row 1, and that single interchange turns the sign d to -1.
    EXPECT_EQ(lu.indx[0], 1);
    EXPECT_EQ(lu.d, -1.0);
    NRvector<double> b = nrVec({2, 3}), x(2);
    lu.solve(b, x);
    EXPECT_EQ(x[0], 3.0);
    EXPECT_EQ(x[1], 2.0);
}

TEST(LUdcmp, PivotsOnTheRowScaledEntryNotTheRawOne) {
    // Raw partial pivoting would keep row 0 (2 > 1); relative to its row, 2 is tiny.
    NRmatrix<double> a = nrMat({{2, 1e6}, {1, 1}});
    LUdcmp lu(a);
    EXPECT_EQ(lu.indx[0], 1);
    // This is the matrix times (1, 1), so both unknowns should come back as 1.
    NRvector<double> b = nrVec({1e6 + 2, 2}), x(2);
    lu.solve(b, x);
    EXPECT_NEAR(x[0], 1.0, 1e-9);
    EXPECT_NEAR(x[1], 1.0, 1e-9);
}

TEST(LUdcmp, SingularWithoutZeroRowGetsTinyPivotAndNoError) {
    NRmatrix<double> a = nrMat({{1, 1}, {1, 1}});
    LUdcmp lu(a);
    // Eliminating the second row leaves exactly 0 on the diagonal, which is replaced by 1e-40
    // instead of raising an error. Forward substitution then gives 2 - 1 = 1, and dividing by the
    // pivot makes x[1] about 1e40. A caller sees singularity only through such huge values.
    EXPECT_EQ(lu.lu[1][1], 1e-40);
    NRvector<double> b = nrVec({1, 2}), x(2);
    lu.solve(b, x);
    EXPECT_GT(fabs(x[1]), 1e39);
}

TEST(LUdcmp, ZeroRowPrintsTheErrorAndThrowsOne) {
    // A row of zeros has no largest entry to scale by, so unlike the previous case it is an error.
    NRmatrix<double> a = nrMat({{1, 2, 3}, {0, 0, 0}, {4, 5, 6}});
    std::string out = nrExpectError([&] { LUdcmp lu(a); });
    EXPECT_THAT(out, testing::MatchesRegex("ERROR: Singular matrix in LUdcmp\n     in file ludcmp\\.cpp at line [0-9]+\n"));
}

TEST(LUdcmp, SolveRefusesWrongSizes) {
    NRmatrix<double> a = nrMat({{2, 0}, {0, 2}});
    LUdcmp lu(a);
    // Each call below has just one vector of the wrong length, so both the right-hand side and the
    // result must be checked.
    NRvector<double> b3(3), x2(2), b2 = nrVec({1, 1}), x3(3);
    EXPECT_THAT(nrExpectError([&] { lu.solve(b3, x2); }), testing::StartsWith("ERROR: LUdcmp::solve bad sizes\n"));
    EXPECT_THAT(nrExpectError([&] { lu.solve(b2, x3); }), testing::StartsWith("ERROR: LUdcmp::solve bad sizes\n"));
}

TEST(LUdcmp, SolvesKnownSystemsAndGivesTheDeterminant) {
    struct Case {
        NRmatrix<double> a;
        NRvector<double> x;
        double det;
    } cases[] = {
        {nrMat({{4}}), nrVec({0.25}), 4},
        {nrMat({{2, 1, 1}, {4, -6, 0}, {-2, 7, 2}}), nrVec({1, 1, 2}), -16},
        {nrMat({{0, 0, 1}, {0, 1, 0}, {1, 0, 0}}), nrVec({3, -1, 0}), -1},
        // Leading zeros in b exercise the skipped part of the forward substitution.
        {nrMat({{1, 2, 0, 0}, {3, 1, 0, 0}, {0, 1, 5, 2}, {0, 0, 1, 3}}), nrVec({0, 0, 0, 1}), -65},
    };
    // The right-hand side is built from the known x, and the determinant is d times the product of
    // the diagonal of lu. For the last matrix the upper left block gives 1 - 6 = -5 and the lower
    // right one 15 - 2 = 13, hence -65.
    for (auto& c : cases) {
        int n = c.a.rows;
        NRvector<double> b(n), x(n);
        for (int i = 0; i < n; i++) {
            b[i] = 0;
            for (int j = 0; j < n; j++) b[i] += c.a[i][j] * c.x[j];
        }
        LUdcmp lu(c.a);
        lu.solve(b, x);
        double det = lu.d;
        for (int i = 0; i < n; i++) {
            EXPECT_NEAR(x[i], c.x[i], 1e-12) << "n=" << n << " i=" << i;
            det *= lu.lu[i][i];
        }
        EXPECT_NEAR(det, c.det, 1e-12 * fabs(c.det));
    }
}

TEST(LUdcmp, RandomSystemsSolveToSmallResiduals) {
    for (int n : {2, 5, 12, 30}) {
        NRmatrix<double> a = nrRandom(n, n, 100 + n);
        NRvector<double> b(n), x(n);
        for (int i = 0; i < n; i++) b[i] = i + 1.0;
        LUdcmp lu(a);
        lu.solve(b, x);
        for (int i = 0; i < n; i++) {
            // The residual uses the original a after the decomposition, so this also relies on the
            // constructor leaving its input unchanged.
            double r = -b[i];
            for (int j = 0; j < n; j++) r += a[i][j] * x[j];
            EXPECT_NEAR(r, 0.0, 1e-10) << "n=" << n;
        }
    }
}

TEST(LUdcmp, SolveMayOverwriteItsRightHandSide) {
    NRmatrix<double> a = nrMat({{0, 2}, {3, 0}});
    LUdcmp lu(a);
    NRvector<double> b = nrVec({4, 9});
    // With b passed as both arguments, solve must not overwrite an entry it still needs. The
    // matrix forces a row swap, which makes the order of reads and writes matter: 2 x1 = 4 and 3
    // x0 = 9 give (3, 2).
    lu.solve(b, b);
    EXPECT_EQ(b[0], 3.0);
    EXPECT_EQ(b[1], 2.0);
}

TEST(NRcontainers, ViewsBorrowAndCopiesOwn) {
    double block[6] = {1, 2, 3, 4, 5, 6};
    NRmatrix<double> view(block, 2, 3);
    EXPECT_EQ(view.borrowed, 1);
    EXPECT_EQ(view[1][0], 4.0);
    // Writing through the view reaches the caller's block, whereas the write to the copy further
    // down must not.
    view[1][2] = 60;
    EXPECT_EQ(block[5], 60.0);
    NRmatrix<double> copy(view);
    EXPECT_EQ(copy.borrowed, 0);
    copy[0][0] = -1;
    EXPECT_EQ(block[0], 1.0);
    NRvector<double> vv(block, 6), vc(vv);
    EXPECT_EQ(vv.borrowed, 1);
    EXPECT_EQ(vc.borrowed, 0);
    EXPECT_EQ(vc[5], 60.0);
    // If either dimension is zero, nothing is allocated and the pointer stays null.
    NRmatrix<int> empty(0, 4);
    EXPECT_EQ(empty.v, nullptr);
    NRvector<int> none(0);
    EXPECT_EQ(none.v, nullptr);
}

TEST(LUdcmp, RefactorReadsTheRefilledInput) {
    NRmatrix<double> a = nrMat({{0, 1}, {1, 0}});
    LUdcmp lu(a);
    // Only a is refilled; refactor takes no argument and reads it again. The new matrix needs no
    // swap, so d must be reset from -1 to 1 and not carried over.
    a[0][0] = 2, a[0][1] = 0, a[1][0] = 0, a[1][1] = 4;
    lu.refactor();
    EXPECT_EQ(lu.d, 1.0);
    NRvector<double> b = nrVec({2, 4}), x(2);
    lu.solve(b, x);
    EXPECT_EQ(x[0], 1.0);
    EXPECT_EQ(x[1], 1.0);
    a[1][1] = 0, a[1][0] = 0;
    EXPECT_THAT(nrExpectError([&] { lu.refactor(); }), testing::StartsWith("ERROR: Singular matrix in LUdcmp\n"));
}

// A shape error is a programming error: it ends the program through the assertion
// hook that the in-house library installs, with the checked expression.
TEST(LUdcmpDeathTest, NonSquareMatrixIsAnAssertion) {
    NRmatrix<double> a = nrMat({{1, 2, 3}, {4, 5, 6}});
    EXPECT_DEATH(LUdcmp lu(a), "a.rows == a.cols");
}
