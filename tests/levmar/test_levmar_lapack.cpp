// The solver's own small linear algebra against hand-computed factors.
#include <gtest/gtest.h>

#include <cmath>

#include "levmar_lapack.h"

namespace {

// A = [3 1; 4 2; 0 2]: R = [-5 -2.2; 0 +-sqrt(4.16)], and Q^T of either column is its column of R.
TEST(LevmarLapack, QrGivesTheHandComputedTriangleAndItsRotation) {
    // Matrices are stored column by column, so a[3] and a[4] are the second column's first two
    // entries. R's corner is -(3*1 + 4*2)/5 = -2.2, and 9 - 2.2^2 = 4.16 is left for the diagonal.
    double a[6] = {3, 4, 0, 1, 2, 2}, tau[2];
    ASSERT_EQ(lmQr(a, 3, 2, tau), 1);
    EXPECT_NEAR(a[0], -5, 1e-14);
    EXPECT_NEAR(a[3], -2.2, 1e-14);
    EXPECT_NEAR(std::fabs(a[4]), std::sqrt(4.16), 1e-14);
    double y0[3] = {3, 4, 0}, y1[3] = {1, 2, 2};
    ASSERT_EQ(lmApplyQt(a, 3, 2, tau, y0), 1);
    ASSERT_EQ(lmApplyQt(a, 3, 2, tau, y1), 1);
    EXPECT_NEAR(y0[0], -5, 1e-14);
    EXPECT_NEAR(y0[1], 0, 1e-14);
    EXPECT_NEAR(y0[2], 0, 1e-14);
    // Compared with the factor itself, so the signs must agree too, which the fabs above leaves
    // open.
    EXPECT_NEAR(y1[0], a[3], 1e-14);
    EXPECT_NEAR(y1[1], a[4], 1e-14);
    EXPECT_NEAR(y1[2], 0, 1e-14);
}

// A column that is already zero below its diagonal needs no reflection.
TEST(LevmarLapack, QrOfATriangleLeavesItAlone) {
    double a[4] = {2, 0, 1, 3}, tau[2];
    ASSERT_EQ(lmQr(a, 2, 2, tau), 1);
    EXPECT_EQ(tau[0], 0);
    // Exact: a reflection would have turned this into -2.
    EXPECT_EQ(a[0], 2);
    EXPECT_EQ(a[2], 1);
    EXPECT_EQ(a[3], 3);
}

// [4 2; 2 5] = U^T U with U = [2 1; 0 2].
TEST(LevmarLapack, CholeskyAndTriangularSolves) {
    double a[4] = {4, 2, 2, 5};
    ASSERT_EQ(lmCholesky(a, 2), 1);
    EXPECT_DOUBLE_EQ(a[0], 2);
    EXPECT_DOUBLE_EQ(a[2], 1);
    EXPECT_DOUBLE_EQ(a[3], 2);
    // The entry below the diagonal held 2 and must be cleared.
    EXPECT_EQ(a[1], 0);
    double y[2] = {4, 4};
    // Last argument 0 solves U y = b from the bottom: 4/2 = 2, then (4 - 1*2)/2 = 1.
    ASSERT_EQ(lmSolveUpper(a, 2, 2, y, 0), 1);
    EXPECT_DOUBLE_EQ(y[0], 1);
    EXPECT_DOUBLE_EQ(y[1], 2);
    double yt[2] = {4, 4};
    // With 1 it solves U^T y = b from the top, so the same numbers come out in reverse order.
    ASSERT_EQ(lmSolveUpper(a, 2, 2, yt, 1), 1);
    EXPECT_DOUBLE_EQ(yt[0], 2);
    EXPECT_DOUBLE_EQ(yt[1], 1);
}

TEST(LevmarLapack, SingularFactorsAreRefused) {
    // The second pivot would be 1 - 2*2 = -3, which has no real root.
    double indefinite[4] = {1, 2, 2, 1};
    EXPECT_EQ(lmCholesky(indefinite, 2), 0);
    // NaN compares false with everything, so a plain test for pivot <= 0 would let it through.
    double notANumber[4] = {NAN, 0, 0, 1};
    EXPECT_EQ(lmCholesky(notANumber, 2), 0);
    // U = [2 1; 0 0]: back substitution would start by dividing by zero.
    double u[4] = {2, 0, 1, 0}, y[2] = {1, 1};
    EXPECT_EQ(lmSolveUpper(u, 2, 2, y, 0), 0);
}

}  // namespace
