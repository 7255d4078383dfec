/*
 * Tests a solver that minimises |Ax - b| with x held at zero or above, together with the rotation,
 * reflection and sign helpers exercised beside it. Most solver tests go through runNnls, which
 * calls nnls_c on copies, so that the caller's a and b are still intact when residualNorm and
 * bruteForceBest judge the answer independently. Matrices are column-major throughout, with
 * element (i, j) at a[j * m + i]. Outputs start from impossible values, which lets a test tell a
 * written result from an untouched one.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "nnls.h"

namespace {

// One call on copies of a (column-major, m x n) and b, with the outputs kept.
struct Solve {
    std::vector<double> x, w;
    std::vector<int> index;
    // A residual norm can't be negative, so -1 surviving the call shows that nothing was stored
    // here.
    double rnorm = -1;
    int mode = -1;
    int ret = -1;
};

Solve runNnls(int m, int n, const std::vector<double>& a, const std::vector<double>& b) {
    Solve s;
    // Whatever the call does to its arguments hits only the copies. The size of zz is held at one
    // or more because a negative m would turn into a huge unsigned vector size.
    std::vector<double> ac(a), bc(b), zz(m > 0 ? m : 1);
    // At least one element exists even when n is zero or negative, so the bad-dimension test can
    // read x[0] and find the -7 marker.
    s.x.assign(n > 0 ? n : 1, -7.0);
    s.w.assign(n > 0 ? n : 1, -7.0);
    s.index.assign(n > 0 ? n : 1, -7);
    // The columns are packed without padding, so the leading dimension equals the row count.
    int mda = m;
    s.ret = nnls_c(ac.data(), &mda, &m, &n, bc.data(), s.x.data(), &s.rnorm, s.w.data(), zz.data(),
                   s.index.data(), &s.mode);
    return s;
}

double residualNorm(int m, int n, const std::vector<double>& a, const std::vector<double>& b,
                    const std::vector<double>& x) {
    double s = 0;
    for (int i = 0; i < m; i++) {
        // The sign is that of Ax - b, which doesn't matter once squared. For a column of ones, b =
        // (1, 2, 3) and x = 2, the terms are 1, 0 and -1 and the norm is sqrt(2).
        double r = -b[i];
        for (int j = 0; j < n; j++) r += a[j * m + i] * x[j];
        s += r * r;
    }
    return sqrt(s);
}

// Least squares restricted to the columns in mask, by normal equations and
// Gauss-Jordan elimination; false when they are (nearly) dependent.
bool subsetLeastSquares(int m, int n, const std::vector<double>& a, const std::vector<double>& b,
                        unsigned mask, std::vector<double>& x) {
    // Bit j of mask frees column j, so mask 5 picks columns 0 and 2.
    std::vector<int> cols;
    for (int j = 0; j < n; j++)
        if (mask & (1u << j)) cols.push_back(j);
    int k = (int)cols.size();
    // Row-major k x (k + 1) augmented matrix: the products of the chosen columns, then their
    // products with b in the last place of each row.
    std::vector<double> g(k * (k + 1));
    for (int r = 0; r < k; r++) {
        for (int c = 0; c < k; c++) {
            double s = 0;
            for (int i = 0; i < m; i++) s += a[cols[r] * m + i] * a[cols[c] * m + i];
            g[r * (k + 1) + c] = s;
        }
        double s = 0;
        for (int i = 0; i < m; i++) s += a[cols[r] * m + i] * b[i];
        g[r * (k + 1) + k] = s;
    }
    for (int p = 0; p < k; p++) {
        int best = p;
        for (int r = p + 1; r < k; r++)
            if (fabs(g[r * (k + 1) + p]) > fabs(g[best * (k + 1) + p])) best = r;
        // No pivot of usable size is left, so the chosen columns don't determine a solution. x is
        // not touched on this path.
        if (fabs(g[best * (k + 1) + p]) < 1e-12) return false;
        for (int c = 0; c <= k; c++) std::swap(g[p * (k + 1) + c], g[best * (k + 1) + c]);
        // Clearing the rows above the pivot as well as below leaves a diagonal matrix, so no back
        // substitution is needed afterwards.
        for (int r = 0; r < k; r++) {
            if (r == p) continue;
            // The factor is taken before the row changes, because the loop below zeroes the very
            // element it is read from.
            double f = g[r * (k + 1) + p] / g[p * (k + 1) + p];
            for (int c = 0; c <= k; c++) g[r * (k + 1) + c] -= f * g[p * (k + 1) + c];
        }
    }
    // Columns outside the mask stay at zero, which gives x its full length n for residualNorm.
    x.assign(n, 0.0);
    for (int r = 0; r < k; r++) x[cols[r]] = g[r * (k + 1) + k] / g[r * (k + 1) + r];
    return true;
}

// The best feasible residual over every choice of free columns.
double bruteForceBest(int m, int n, const std::vector<double>& a, const std::vector<double>& b) {
    // The empty set of free columns means x = 0 and residual |b|. It is handled here, so the masks
    // can start at 1.
    double best = residualNorm(m, n, a, b, std::vector<double>(n, 0.0));
    // Runs 2^n - 1 subsets, 255 for the largest n used below, so it suits small n only.
    for (unsigned mask = 1; mask < (1u << n); mask++) {
        std::vector<double> x;
        // Skipping dependent columns loses nothing: an optimum can also be reached with an
        // independent set of positive columns.
        if (!subsetLeastSquares(m, n, a, b, mask, x)) continue;
        bool feasible = true;
        // A negative entry breaks the constraint. The true optimum is the plain fit on its own
        // positive columns, so it turns up under another mask.
        for (double v : x) feasible = feasible && v >= 0;
        if (feasible) best = std::min(best, residualNorm(m, n, a, b, x));
    }
    return best;
}

TEST(Nnls, SmallProblemsWithKnownSolutions) {
    struct Case {
        const char* name;
        int m, n;
        // In the two line fits the first three numbers of a are the column of ones and the next
        // three the abscissas, so x is (intercept, slope).
        std::vector<double> a, b, x;
        double rnorm;
    } cases[] = {
        {"identity, one negative", 2, 2, {1, 0, 0, 1}, {1, -1}, {1, 0}, 1.0},
        {"single column", 3, 1, {1, 1, 1}, {1, 2, 3}, {2}, sqrt(2.0)},
        {"zero right-hand side", 2, 2, {1, 2, 3, 4}, {0, 0}, {0, 0}, 0.0},
        {"excluded cone", 2, 2, {1, 0, 0, 1}, {-1, -2}, {0, 0}, sqrt(5.0)},
        // A line through (0, 2.5), (1, 1), (2, 1): the free fit (0.75, 0.75)
        // first, then a falling one whose slope is held at 0 (mean 1.5).
        {"interior", 3, 2, {1, 1, 1, 0, 1, 2}, {1, 1, 2.5}, {0.75, 0.75}, sqrt(0.375)},
        {"active bound", 3, 2, {1, 1, 1, 0, 1, 2}, {2.5, 1, 1}, {1.5, 0}, sqrt(1.5)},
    };
    for (const Case& c : cases) {
        Solve s = runNnls(c.m, c.n, c.a, c.b);
        EXPECT_EQ(s.ret, 0) << c.name;
        EXPECT_EQ(s.mode, 1) << c.name;
        for (int j = 0; j < c.n; j++) EXPECT_NEAR(s.x[j], c.x[j], 1e-13) << c.name << " x" << j;
        EXPECT_NEAR(s.rnorm, c.rnorm, 1e-13) << c.name;
    }
}

// The dual vector and the index permutation after a solve.
TEST(Nnls, DualVectorAndIndexPermutation) {
    // Here x = (1, 0) and b - Ax = (0, -1). With the identity as A, that residual is also the dual
    // vector w.
    Solve s = runNnls(2, 2, {1, 0, 0, 1}, {1, -1});
    EXPECT_EQ(s.w[0], 0.0);
    EXPECT_LE(s.w[1], 0.0);
    EXPECT_NEAR(s.w[1], -1.0, 1e-15);
    // Entries count from 1, and the positive variables come first.
    EXPECT_EQ(s.index[0], 1);
    EXPECT_EQ(s.index[1], 2);

    // Only the second variable can be positive, so it moves to the front of the permutation.
    s = runNnls(2, 2, {1, 0, 0, 1}, {-1, 2});
    EXPECT_EQ(s.index[0], 2);
    EXPECT_EQ(s.index[1], 1);
    EXPECT_NEAR(s.w[0], -1.0, 1e-15);

    // No variable leaves zero, so w is simply A'b, which equals b here.
    s = runNnls(2, 2, {1, 0, 0, 1}, {-1, -2});
    EXPECT_EQ(s.w[0], -1.0);
    EXPECT_EQ(s.w[1], -2.0);
}

TEST(Nnls, BadDimensionsChangeNothing) {
    for (int m : {0, -1, 2})
        for (int n : {0, -3, 2}) {
            // Drops the one valid pair, 2 x 2.
            if (m > 0 && n > 0) continue;
            std::vector<double> a = {1, 2, 3, 4}, b = {5, 6};
            Solve s = runNnls(m, n, a, b);
            EXPECT_EQ(s.mode, 2);
            // The return value is 0 even for refused dimensions, so only mode tells the caller of
            // the failure.
            EXPECT_EQ(s.ret, 0);
            EXPECT_EQ(s.rnorm, -1.0);
            EXPECT_EQ(s.x[0], -7.0);
            EXPECT_EQ(s.w[0], -7.0);
            EXPECT_EQ(s.index[0], -7);
        }
}

// More unknowns than rows: the positive set fills the rows and the fit is exact.
TEST(Nnls, MoreUnknownsThanRows) {
    std::vector<double> a = {1, 0, 0, 1, 1, 1}, b = {1, 2};
    // Both (1, 2, 0) and (0, 1, 1) fit exactly, so the checks ask for properties of the answer and
    // not for one particular x.
    Solve s = runNnls(2, 3, a, b);
    EXPECT_EQ(s.mode, 1);
    EXPECT_EQ(s.rnorm, 0.0);
    int positive = 0;
    for (int j = 0; j < 3; j++) {
        EXPECT_GE(s.x[j], 0.0);
        EXPECT_EQ(s.w[j], 0.0);
        positive += s.x[j] > 0;
    }
    EXPECT_LE(positive, 2);
    EXPECT_NEAR(residualNorm(2, 3, a, b, s.x), 0.0, 1e-14);
}

// Random problems against an exhaustive search over the free sets, plus the
// optimality conditions: feasible, zero gradient on the free variables,
// non-positive gradient on the bound ones, and w equal to that gradient.
TEST(Nnls, RandomProblemsMatchExhaustiveSearch) {
    srand(42);
    for (int trial = 0; trial < 120; trial++) {
        // m runs over 3 to 12 and n over 1 to 8, which includes problems wider than tall: trial 30
        // gives 3 x 7.
        int m = 3 + trial % 10, n = 1 + trial % 8;
        std::vector<double> a(m * n), b(m);
        for (double& v : a) v = rand() / (double)RAND_MAX * 2.0 - 1.0;
        for (double& v : b) v = rand() / (double)RAND_MAX * 2.0 - 1.0;
        Solve s = runNnls(m, n, a, b);
        ASSERT_EQ(s.mode, 1) << trial;
        double r = residualNorm(m, n, a, b, s.x);
        EXPECT_NEAR(s.rnorm, r, 1e-12) << trial;
        // Looser than the check above, because normal equations square the condition number of the
        // columns.
        EXPECT_NEAR(r, bruteForceBest(m, n, a, b), 1e-10) << trial;
        // One slot more than n, as the index entries start at 1.
        std::vector<bool> seen(n + 1, false);
        for (int j = 0; j < n; j++) {
            EXPECT_GE(s.x[j], 0.0) << trial;
            double g = 0;
            for (int i = 0; i < m; i++) {
                // g becomes column j times b - Ax, computed from the untouched inputs.
                double res = b[i];
                for (int k = 0; k < n; k++) res -= a[k * m + i] * s.x[k];
                g += a[j * m + i] * res;
            }
            if (s.x[j] > 0) {
                EXPECT_NEAR(g, 0.0, 1e-12) << trial;
                EXPECT_EQ(s.w[j], 0.0) << trial;
            } else if (m > n) {
                // A positive g would mean that raising x[j] from zero lowers the residual, so x
                // wouldn't be optimal.
                EXPECT_LE(g, 1e-12) << trial;
                EXPECT_NEAR(s.w[j], g, 1e-12) << trial;
            }
            // The range is asserted first because the value then subscripts seen. In range and
            // without repeats, the n entries form a permutation.
            ASSERT_GE(s.index[j], 1);
            ASSERT_LE(s.index[j], n);
            EXPECT_FALSE(seen[s.index[j]]) << trial;
            seen[s.index[j]] = true;
        }
    }
}

// A leading dimension above m leaves the padding rows alone.
TEST(Nnls, LeadingDimensionLargerThanRows) {
    int mda = 4, m = 3, n = 1, mode = 0, index[1];
    double a[4] = {1, 1, 1, 99}, b[3] = {1, 2, 3}, x[1], w[1], zz[3], rnorm;
    // Called directly because runNnls always packs its columns. a[3] is the padding row.
    nnls_(a, &mda, &m, &n, b, x, &rnorm, w, zz, index, &mode);
    EXPECT_EQ(mode, 1);
    EXPECT_NEAR(x[0], 2.0, 1e-14);
    EXPECT_NEAR(rnorm, sqrt(2.0), 1e-14);
    EXPECT_EQ(a[3], 99.0);
}

TEST(NnlsGivens, RotationsZeroTheSecondElement) {
    struct Case {
        double a, b, c, s, sig;
    } cases[] = {
        {0, 0, 0, 1, 0}, {3, 4, 0.6, 0.8, 5}, {4, 3, 0.8, 0.6, 5},
        {-3, 4, -0.6, 0.8, 5}, {3, -4, 0.6, -0.8, 5}, {-4, 3, -0.8, 0.6, 5}, {0, -2, 0, -1, 2},
    };
    for (const Case& k : cases) {
        double c, s, sig;
        EXPECT_EQ(g1_(&k.a, &k.b, &c, &s, &sig), 0);
        EXPECT_NEAR(c, k.c, 1e-15) << k.a << "," << k.b;
        EXPECT_NEAR(s, k.s, 1e-15) << k.a << "," << k.b;
        EXPECT_NEAR(sig, k.sig, 1e-15) << k.a << "," << k.b;
        // For (3, 4): 0.6 * 3 + 0.8 * 4 = 5, and -0.8 * 3 + 0.6 * 4 = 0.
        EXPECT_NEAR(c * k.a + s * k.b, sig, 1e-14);
        EXPECT_NEAR(-s * k.a + c * k.b, 0.0, 1e-14);
    }
    // sig may share its address with a.
    double a = 3, b = 4, c, s;
    // This works only if a is fully read before sig is written.
    g1_(&a, &b, &c, &s, &a);
    EXPECT_EQ(a, 5.0);
}

TEST(NnlsHouseholder, BuildsAndAppliesAReflection) {
    const int one = 1, two = 2, none = 0, lp = 1, l1 = 2, m = 2;
    double u[2] = {3, 4}, up = 0;
    // The first argument selects building (one) or applying (two). No vectors are passed along,
    // hence the null pointer and the count of none.
    h12_(&one, &lp, &l1, &m, u, &one, &up, nullptr, &one, &one, &none);
    // The pivot becomes the length 5 with its sign opposite to 3, so up = 3 - (-5) = 8 adds
    // magnitudes and loses no digits to cancellation.
    EXPECT_EQ(u[0], -5.0);
    EXPECT_EQ(up, 8.0);

    // The reflection maps (3, 4) to (-5, 0), keeps lengths and undoes itself.
    double c[4] = {3, 4, 1, 2};
    const int icv = 2, ncv = 2;
    // Two vectors lie one after the other in c: steps of one between elements and of two between
    // vectors.
    h12_(&two, &lp, &l1, &m, u, &one, &up, c, &one, &icv, &ncv);
    EXPECT_NEAR(c[0], -5.0, 1e-15);
    EXPECT_NEAR(c[1], 0.0, 1e-15);
    EXPECT_NEAR(c[2] * c[2] + c[3] * c[3], 5.0, 1e-14);
    // Applying the same reflection again to the second vector must bring back (1, 2).
    h12_(&two, &lp, &l1, &m, u, &one, &up, c + 2, &one, &icv, &one);
    EXPECT_NEAR(c[2], 1.0, 1e-15);
    EXPECT_NEAR(c[3], 2.0, 1e-15);

    // Out-of-order pivots leave everything as it was.
    const int badL1 = 1;
    double v[2] = {3, 4};
    // The pivot is element 1, so the elements to be zeroed must start at 2 or later.
    h12_(&one, &lp, &badL1, &m, v, &one, &up, nullptr, &one, &one, &none);
    EXPECT_EQ(v[0], 3.0);
}

TEST(NnlsHelpers, DiffAndSign) {
    const double x = 5, y = 3, neg = -2, zero = 0;
    EXPECT_EQ(diff_(&x, &y), 2.0);
    // The magnitude comes from the first argument and the sign from the second, with zero counting
    // as positive.
    EXPECT_EQ(d_sign(&neg, &zero), 2.0);
    EXPECT_EQ(d_sign(&x, &neg), -5.0);
    EXPECT_EQ(d_sign(&neg, &x), 2.0);
}

}  // namespace
