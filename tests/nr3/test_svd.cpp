/*
 * Checks a singular value decomposition on tall, wide, square, rank-deficient and badly scaled
 * matrices. One helper verifies the properties any valid result must have, and another builds
 * matrices whose singular values are known beforehand, so tests can combine general checks with
 * exact values. The remaining tests follow the threshold that separates real singular values from
 * rounding noise, through rank, null space, range and solve. A threshold passed to solve is stored
 * in the object, so the order of calls matters when reading it afterwards.
 */
#include <gmock/gmock.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "nr3_test_util.h"
#include "svd.h"

namespace {

// Every property that makes a decomposition an SVD under our conventions:
// reconstruction, orthonormal columns, decreasing non-negative values and
// the sign rule.
void expectValidSvd(const NRmatrix<double>& a, SVD& s, double tol) {
    int m = a.rows, n = a.cols;
    // A failed size check returns at once, because the loops below index the factors with m and n.
    ASSERT_EQ(s.m, m);
    ASSERT_EQ(s.n, n);
    // The reconstruction error is measured against the largest entry of a, so one tolerance serves
    // entries near 1e150 and near 1e-150. A zero matrix uses 1 instead.
    double scale = 0;
    for (int i = 0; i < m; i++)
        for (int j = 0; j < n; j++) scale = std::max(scale, fabs(a[i][j]));
    for (int i = 0; i < m; i++)
        for (int j = 0; j < n; j++) {
            double r = 0;
            for (int k = 0; k < n; k++) r += s.u[i][k] * s.w[k] * s.v[j][k];
            EXPECT_NEAR(r, a[i][j], tol * (scale > 0 ? scale : 1)) << "A(" << i << "," << j << ")";
        }
    for (int k = 0; k < n; k++) {
        EXPECT_GE(s.w[k], 0.0);
        if (k) {
            EXPECT_LE(s.w[k], s.w[k - 1]);
        }
        // Flipping column k in both u and v leaves the product unchanged, so a rule has to fix the
        // sign: at most half of the m + n entries may be negative. For a 3 x 2 matrix that is 5 /
        // 2 = 2 of 5.
        int neg = 0;
        for (int i = 0; i < m; i++) neg += s.u[i][k] < 0;
        for (int i = 0; i < n; i++) neg += s.v[i][k] < 0;
        EXPECT_LE(neg, (m + n) / 2) << "column " << k;
    }
    for (int p = 0; p < n; p++)
        for (int q = 0; q < n; q++) {
            // V is square and must be orthonormal throughout, even in columns that belong to zero
            // singular values. U is held to this only for pairs of columns with nonzero values and
            // indices below m.
            double vv = 0, uu = 0;
            for (int i = 0; i < n; i++) vv += s.v[i][p] * s.v[i][q];
            EXPECT_NEAR(vv, p == q ? 1.0 : 0.0, tol) << "V^T V (" << p << "," << q << ")";
            // Columns of u for a zero singular value of a wide matrix are zero.
            if (s.w[p] == 0 || s.w[q] == 0 || p >= m || q >= m) continue;
            for (int i = 0; i < m; i++) uu += s.u[i][p] * s.u[i][q];
            EXPECT_NEAR(uu, p == q ? 1.0 : 0.0, tol) << "U^T U (" << p << "," << q << ")";
        }
}

// Q1 diag(sigma) Q2^T with Householder matrices Q = I - 2 x x^T / x^T x, so the
// singular values are known exactly up to rounding.
NRmatrix<double> withSingularValues(int m, int n, const std::vector<double>& sigma, unsigned seed) {
    // The two vectors use neighbouring seeds so that the left and right factors differ. Sigma may
    // have at most min(m, n) entries, as k indexes both vectors.
    NRmatrix<double> x1 = nrRandom(m, 1, seed), x2 = nrRandom(n, 1, seed + 1);
    // Computes one entry of the reflection without storing the matrix. For x = (1, 1), nn is 2, so
    // entry (0, 0) is 1 - 2/2 = 0 and entry (0, 1) is -1.
    auto house = [](NRmatrix<double>& x, int i, int j) {
        double nn = 0;
        for (int k = 0; k < x.rows; k++) nn += x[k][0] * x[k][0];
        return (i == j ? 1.0 : 0.0) - 2 * x[i][0] * x[j][0] / nn;
    };
    NRmatrix<double> a(m, n);
    for (int i = 0; i < m; i++)
        for (int j = 0; j < n; j++) {
            double r = 0;
            for (int k = 0; k < (int)sigma.size(); k++) r += house(x1, i, k) * sigma[k] * house(x2, j, k);
            a[i][j] = r;
        }
    return a;
}

}  // namespace

TEST(SVD, DiagonalTallMatrixGivesDecreasingValues) {
    NRmatrix<double> a = nrMat({{3, 0}, {0, 4}, {0, 0}});
    SVD s(a);
    // The input has 3 before 4, so the values, and the columns with them, have to be reordered. U
    // keeps only as many columns as a has.
    EXPECT_DOUBLE_EQ(s.w[0], 4.0);
    EXPECT_DOUBLE_EQ(s.w[1], 3.0);
    EXPECT_EQ(s.u.rows, 3);
    EXPECT_EQ(s.u.cols, 2);
    EXPECT_EQ(s.rank(), 2);
    expectValidSvd(a, s, 1e-14);
}

TEST(SVD, ZeroMatrixHasZeroThresholdRankAndSolution) {
    NRmatrix<double> a = nrMat({{0, 0, 0}, {0, 0, 0}});
    SVD s(a);
    for (int k = 0; k < 3; k++) EXPECT_EQ(s.w[k], 0.0);
    // With no nonzero singular value the default threshold is 0 too, so a value has to be strictly
    // above it to count. Otherwise the rank would be 3 and solve would divide by zero.
    EXPECT_EQ(s.tsh, 0.0);
    EXPECT_EQ(s.rank(), 0);
    EXPECT_EQ(s.nullity(), 3);
    NRvector<double> b = nrVec({1, 2}), x(3);
    s.solve(b, x);
    for (int k = 0; k < 3; k++) EXPECT_EQ(x[k], 0.0);
}

TEST(SVD, RankOneGivesMinimumNormLeastSquares) {
    // A = (1,2)^T (1,2): its pseudo-inverse is A / 25.
    NRmatrix<double> a = nrMat({{1, 2}, {2, 4}});
    SVD s(a);
    // The only nonzero singular value is the squared length of (1, 2), 1 + 4 = 5. The other may
    // come out as rounding noise, so it is compared with the threshold and not with 0.
    EXPECT_NEAR(s.w[0], 5.0, 1e-14);
    EXPECT_LT(s.w[1], s.tsh);
    EXPECT_EQ(s.rank(), 1);
    NRvector<double> b = nrVec({1, 0}), x(2);
    s.solve(b, x);
    EXPECT_NEAR(x[0], 1.0 / 25, 1e-15);
    EXPECT_NEAR(x[1], 2.0 / 25, 1e-15);
    NRmatrix<double> ns = s.nullspace();
    ASSERT_EQ(ns.cols, 1);
    // The null space is spanned by (2, -1) / sqrt(5). Its sign is left open, so the size of one
    // entry and the orthogonality to (1, 2) are checked instead.
    EXPECT_NEAR(fabs(ns[0][0]), 2 / sqrt(5.0), 1e-14);
    EXPECT_NEAR(ns[0][0] + 2 * ns[1][0], 0.0, 1e-14);
    NRmatrix<double> rg = s.range();
    ASSERT_EQ(rg.cols, 1);
    EXPECT_NEAR(fabs(rg[1][0]), 2 / sqrt(5.0), 1e-14);
}

TEST(SVD, RecoversPrescribedSingularValues) {
    struct Case {
        int m, n;
        std::vector<double> sigma;
    } cases[] = {
        {4, 4, {7, 3, 2, 0.5}},
        {6, 3, {1e3, 1, 1e-3}},
        {5, 5, {2, 2, 2, 1, 1}},  // repeated values
        {3, 3, {1e150, 1e149, 1e148}},  // squares would overflow
        {4, 4, {1e-150, 5e-151, 1e-151, 1e-152}},
        {5, 4, {9, 4, 0, 0}},  // rank deficient
    };
    for (auto& c : cases) {
        NRmatrix<double> a = withSingularValues(c.m, c.n, c.sigma, 7 * c.m + c.n);
        SVD s(a);
        // The error allowed is relative to the largest value. For the 6 x 3 case it is 1e-10, so
        // the smallest value 1e-3 is confirmed to about seven digits.
        for (int k = 0; k < c.n; k++)
            EXPECT_NEAR(s.w[k], c.sigma[k], 1e-13 * c.sigma[0]) << c.m << "x" << c.n << " k=" << k;
        expectValidSvd(a, s, 1e-13);
    }
}

TEST(SVD, RandomShapesIncludingWideOnes) {
    int shapes[][2] = {{1, 1}, {1, 4}, {4, 1}, {3, 7}, {7, 3}, {10, 10}, {25, 8}, {8, 25}};
    for (auto& sh : shapes) {
        NRmatrix<double> a = nrRandom(sh[0], sh[1], 31 * sh[0] + sh[1]);
        SVD s(a);
        // Failures inside the helper report the helper's own lines; the trace adds which shape was
        // running.
        SCOPED_TRACE(testing::Message() << sh[0] << "x" << sh[1]);
        expectValidSvd(a, s, 1e-13);
        // A wide matrix has at least n - m zero singular values.
        for (int k = sh[0]; k < sh[1]; k++) EXPECT_LT(s.w[k], s.tsh);
        // Random entries give full rank in practice, so the rank equals the smaller dimension.
        EXPECT_EQ(s.rank(), std::min(sh[0], sh[1]));
    }
}

TEST(SVD, ZeroDiagonalInTheBidiagonalFormIsCancelled) {
    // Already bidiagonal with zeros on the diagonal: singular values 1, 1, 0 and
    // sqrt(2), 1, 0 (A A^T of the second is diag(2, 1, 0)).
    NRmatrix<double> a1 = nrMat({{0, 1, 0}, {0, 0, 1}, {0, 0, 0}});
    NRmatrix<double> a2 = nrMat({{1, 1, 0}, {0, 0, 1}, {0, 0, 0}});
    SVD s1(a1), s2(a2);
    expectValidSvd(a1, s1, 1e-14);
    expectValidSvd(a2, s2, 1e-14);
    EXPECT_NEAR(s1.w[0], 1, 1e-15);
    EXPECT_NEAR(s1.w[1], 1, 1e-15);
    EXPECT_NEAR(s1.w[2], 0, 1e-15);
    EXPECT_NEAR(s2.w[0], sqrt(2.0), 1e-15);
    EXPECT_NEAR(s2.w[1], 1, 1e-15);
    EXPECT_NEAR(s2.w[2], 0, 1e-15);
}

TEST(SVD, IllConditionedHilbertMatrix) {
    int n = 8;
    NRmatrix<double> a(n, n);
    for (int i = 0; i < n; i++)
        for (int j = 0; j < n; j++) a[i][j] = 1.0 / (i + j + 1);
    SVD s(a);
    expectValidSvd(a, s, 1e-13);
    // Largest and smallest singular values of the 8 x 8 Hilbert matrix.
    EXPECT_NEAR(s.w[0], 1.6959389969219498, 1e-13);
    // The smallest value is compared as a ratio, since an absolute tolerance of 1e-13 would be
    // about a thousandth of it. The 1e-4 allowed here corresponds to roughly 1e-14 in absolute
    // terms.
    EXPECT_NEAR(s.w[7] / 1.1115389663180122e-10, 1.0, 1e-4);
}

TEST(SVD, SolveAndMatrixSolveWithThresholds) {
    NRmatrix<double> a = nrMat({{1, 0}, {0, 1e-10}, {0, 0}});
    SVD s(a);
    NRvector<double> b = nrVec({2, 3, 5}), x(2);
    s.solve(b, x);
    EXPECT_NEAR(x[0], 2, 1e-15);
    // The tiny value 1e-10 is above the default threshold, so it is used and 3 / 1e-10 = 3e10. The
    // third entry of b lies outside the range of a and has no effect.
    EXPECT_NEAR(x[1], 3e10, 1e-3);
    s.solve(b, x, 1e-6);  // drops the small value
    EXPECT_EQ(s.tsh, 1e-6);
    EXPECT_NEAR(x[1], 0, 1e-15);
    EXPECT_EQ(s.rank(1e-6), 1);
    EXPECT_EQ(s.nullity(1e-6), 1);
    NRmatrix<double> B = nrMat({{1, 2}, {0, 1e-10}, {7, 7}}), X(2, 2);
    // Without an explicit threshold, solve must go back to the default and not reuse the stored
    // 1e-6. Only then is X[1][1] = 1e-10 / 1e-10 = 1; with the old threshold it would be 0.
    s.solve(B, X);
    EXPECT_NEAR(X[0][0], 1, 1e-15);
    EXPECT_NEAR(X[0][1], 2, 1e-15);
    EXPECT_NEAR(X[1][0], 0, 1e-15);
    EXPECT_NEAR(X[1][1], 1, 1e-6);
}

TEST(SVD, SolveRefusesWrongSizes) {
    SVD s(nrMat({{1, 0}, {0, 1}, {0, 0}}));
    // The matrix is 3 x 2, so b needs 3 entries and x needs 2. Each call gets one of the two
    // wrong.
    NRvector<double> b2(2), x2(2), b3 = nrVec({1, 1, 1}), x3(3);
    EXPECT_THAT(nrExpectError([&] { s.solve(b2, x2); }), testing::StartsWith("ERROR: SVD::solve bad sizes\n"));
    EXPECT_THAT(nrExpectError([&] { s.solve(b3, x3); }), testing::StartsWith("ERROR: SVD::solve bad sizes\n"));
    // Here the row counts fit, but X has 3 columns against the 2 of B.
    NRmatrix<double> B(3, 2), X(2, 3);
    EXPECT_THAT(nrExpectError([&] { s.solve(B, X); }),
                testing::MatchesRegex("ERROR: SVD::solve bad sizes\n     in file svd\\.cpp at line [0-9]+\n"));
}
