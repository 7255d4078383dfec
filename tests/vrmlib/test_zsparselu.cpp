// Sparse LU over a fixed pattern: malformed patterns refused, solutions against
// hand-computed ones, reused pivots and their renewal, singular matrices.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <thread>
#include <vector>

#include "zsparselu.h"

namespace {

// A pattern with values, column-compressed.
struct Csc {
    int n;
    std::vector<int> colStart, rowIndex;
    std::vector<double> values;
};

// Column-compressed form of a dense row-major matrix, keeping its non-zero entries.
Csc fromDense(int n, const std::vector<double>& rowMajor) {
    Csc c{n, {0}, {}, {}};
    for (int j = 0; j < n; j++) {
        for (int i = 0; i < n; i++) {
            double v = rowMajor[(size_t)(i * n + j)];
            if (v == 0.0) continue;
            c.rowIndex.push_back(i);
            c.values.push_back(v);
        }
        c.colStart.push_back((int)c.rowIndex.size());
    }
    return c;
}

// The full pattern of a 2 x 2 matrix.
ZSparseLUPattern* fullPattern2() {
    std::vector<int> colStart = {0, 2, 4}, rowIndex = {0, 1, 0, 1};
    return zSparseLUPatternMake(2, colStart.data(), rowIndex.data());
}

TEST(SparseLU, MalformedPatternsAreRefused) {
    struct Case {
        const char* name;
        int n;
        std::vector<int> colStart, rowIndex;
    };
    std::vector<Case> cases = {
        {"no columns", 0, {0}, {}},
        {"first column start not 0", 2, {1, 2, 3}, {0, 1, 1}},
        {"column starts decrease", 2, {0, 2, 1}, {0, 1}},
        {"row out of range", 2, {0, 1, 2}, {0, 2}},
        {"negative row", 2, {0, 1, 2}, {-1, 1}},
        {"rows unsorted", 2, {0, 2, 3}, {1, 0, 1}},
        {"row twice", 2, {0, 2, 3}, {0, 0, 1}},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(zSparseLUPatternMake(c.n, c.colStart.data(), c.rowIndex.data()), nullptr);
    }
    EXPECT_EQ(zSparseLUPatternMake(2, nullptr, nullptr), nullptr);
}

TEST(SparseLU, PatternIsCopiedAndSearchable) {
    std::vector<int> colStart = {0, 2, 3}, rowIndex = {0, 1, 1};
    ZSparseLUPattern* p = zSparseLUPatternMake(2, colStart.data(), rowIndex.data());
    ASSERT_NE(p, nullptr);
    colStart[1] = 1, rowIndex[0] = 1;  // the caller's arrays are not kept
    EXPECT_EQ(p->nnz, 3);
    EXPECT_EQ(zSparseLUPatternFind(p, 0, 0), 0);
    EXPECT_EQ(zSparseLUPatternFind(p, 1, 0), 1);
    EXPECT_EQ(zSparseLUPatternFind(p, 1, 1), 2);
    EXPECT_EQ(zSparseLUPatternFind(p, 0, 1), -1);
    EXPECT_EQ(zSparseLUPatternFind(p, 0, 2), -1);
    zSparseLUPatternFree(p);
    EXPECT_EQ(p, nullptr);
    zSparseLUPatternFree(p);  // freeing null is harmless
}

TEST(SparseLU, SolvesAgainstHandComputedSolutions) {
    // Tridiagonal, an arrow (one species meeting all others) and a matrix whose
    // diagonal is zero somewhere, so that rows must be exchanged.
    struct Case {
        const char* name;
        int n;
        std::vector<double> a;  // row-major
        std::vector<double> x;
    };
    std::vector<Case> cases = {
        {"tridiagonal", 4, {4, 1, 0, 0, 1, 4, 1, 0, 0, 1, 4, 1, 0, 0, 1, 4}, {1, 2, 3, 4}},
        {"arrow", 4, {5, 1, 1, 1, 1, 2, 0, 0, 1, 0, 3, 0, 1, 0, 0, 4}, {-1, 0.5, 2, 1}},
        {"zero on the diagonal", 3, {0, 2, 0, 1, 0, 3, 0, 1, 1}, {3, -2, 0.25}},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        Csc m = fromDense(c.n, c.a);
        ZSparseLUPattern* p = zSparseLUPatternMake(c.n, m.colStart.data(), m.rowIndex.data());
        ASSERT_NE(p, nullptr);
        std::vector<double> b((size_t)c.n, 0.0);
        for (int i = 0; i < c.n; i++)
            for (int j = 0; j < c.n; j++) b[(size_t)i] += c.a[(size_t)(i * c.n + j)] * c.x[(size_t)j];
        for (int split : {1, 0}) {
            SCOPED_TRACE(split);
            ZSparseLU lu(p);
            lu.useSplit = split;
            std::vector<double> x = b;
            ASSERT_EQ(lu.factor(m.values.data()), 1);
            lu.solve(x.data());
            for (int i = 0; i < c.n; i++) EXPECT_NEAR(x[(size_t)i], c.x[(size_t)i], 1e-14) << i;
        }
        zSparseLUPatternFree(p);
    }
}

TEST(SparseLU, ReusesPivotsAndChoosesAfreshWhenTheyDecay) {
    ZSparseLUPattern* p = fullPattern2();
    ASSERT_NE(p, nullptr);
    // The split kernel (the default) and the general solver's refactorisation.
    for (int split : {1, 0}) {
        SCOPED_TRACE(split);
        ZSparseLU lu(p);
        EXPECT_EQ(lu.useSplit, 1);
        lu.useSplit = split;
        // [[2, 1], [1, 2]]: the diagonal pivots are chosen.
        std::vector<double> v = {2, 1, 1, 2};
        ASSERT_EQ(lu.factor(v.data()), 1);
        // [[3, 1], [1, 5]] x = (1, 1): the same pivots serve.
        v = {3, 1, 1, 5};
        ASSERT_EQ(lu.factor(v.data()), 1);
        EXPECT_EQ(lu.factorCount, 1);
        EXPECT_EQ(lu.refactorCount, 1);
        std::vector<double> b = {4, 6};
        lu.solve(b.data());
        EXPECT_NEAR(b[0], 1.0, 1e-15);
        EXPECT_NEAR(b[1], 1.0, 1e-15);
        // [[1e-14, 1], [1, 1]] x = (1, 1): the old first pivot is 1e-14; the rows
        // are exchanged instead and the solution stays exact to rounding.
        v = {1e-14, 1, 1, 1};
        ASSERT_EQ(lu.factor(v.data()), 1);
        EXPECT_EQ(lu.factorCount, 2);
        b = {1 + 1e-14, 2};
        lu.solve(b.data());
        EXPECT_NEAR(b[0], 1.0, 1e-15);
        EXPECT_NEAR(b[1], 1.0, 1e-15);
    }
    zSparseLUPatternFree(p);
}

// Column-compressed pattern of a tridiagonal (band 1) or full n x n matrix.
ZSparseLUPattern* bandPattern(int n, int band) {
    std::vector<int> colStart = {0}, rowIndex;
    for (int j = 0; j < n; j++) {
        for (int i = std::max(0, j - band); i <= std::min(n - 1, j + band); i++) rowIndex.push_back(i);
        colStart.push_back((int)rowIndex.size());
    }
    return zSparseLUPatternMake(n, colStart.data(), rowIndex.data());
}

TEST(SparseLU, FactorWorkIsCountedAndDecidesAgainstTheDenseForm) {
    // Without row exchanges column k of an n x n factorisation divides m = (entries
    // below the diagonal) values and updates m * m' entries of the rest, two
    // operations each: tridiagonal, 3 (n - 1) operations and 2 (2n - 1) entries; full,
    // the sum of m + 2 m^2 over m = 0 .. n - 1 and n (n + 1) entries.
    struct Case {
        const char* name;
        int n, band;
        double flops;
        int entries, cheaper;
    };
    std::vector<Case> cases = {
        {"tridiagonal 3", 3, 1, 6, 10, 0},     {"tridiagonal 10", 10, 1, 27, 38, 1},
        {"tridiagonal 200", 200, 1, 597, 798, 1}, {"full 4", 4, 3, 6 + 2 * 14, 20, 0},
        {"full 10", 10, 9, 45 + 2 * 285, 110, 0},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        ZSparseLUPattern* p = bandPattern(c.n, c.band);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->factorFlops, c.flops);
        EXPECT_EQ(p->factorEntries, c.entries);
        EXPECT_EQ(zSparseLUCheaperThanDense(p, 6), c.cheaper);
        zSparseLUPatternFree(p);
    }
    // An empty column cannot be factored: never cheaper. Nor is a missing pattern.
    std::vector<int> colStart = {0, 2, 2}, rowIndex = {0, 1};
    ZSparseLUPattern* p = zSparseLUPatternMake(2, colStart.data(), rowIndex.data());
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(zSparseLUCheaperThanDense(p, 6), 0);
    zSparseLUPatternFree(p);
    EXPECT_EQ(zSparseLUCheaperThanDense(nullptr, 6), 0);
}

TEST(SparseLU, SingularMatricesAreReported) {
    ZSparseLUPattern* p = fullPattern2();
    ASSERT_NE(p, nullptr);
    for (int split : {1, 0}) {
        SCOPED_TRACE(split);
        ZSparseLU lu(p);
        lu.useSplit = split;
        std::vector<double> rankOne = {1, 2, 1, 2}, zero = {0, 0, 0, 0}, regular = {1, 0, 0, 1};
        EXPECT_EQ(lu.factor(rankOne.data()), 0);
        EXPECT_EQ(lu.factor(zero.data()), 0);
        // A later regular matrix factors again.
        ASSERT_EQ(lu.factor(regular.data()), 1);
        // A singular matrix after pivots were chosen is caught as well.
        EXPECT_EQ(lu.factor(rankOne.data()), 0);
    }
    zSparseLUPatternFree(p);
}

// A random network's stage-like matrix: each of n species coupled to 2 to 4 random
// partners both ways, diagonals large enough to keep the matrix regular.
Csc randomNetwork(int n, unsigned seed) {
    std::vector<double> a((size_t)(n * n), 0.0);
    auto next = [&seed]() {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) / 16777216.0;
    };
    for (int i = 0; i < n; i++) {
        int steps = 2 + (int)(next() * 3);
        for (int s = 0; s < steps; s++) {
            int j = (i + 1 + (int)(next() * (n - 1))) % n;
            a[(size_t)(i * n + j)] -= 0.5 + next(), a[(size_t)(j * n + i)] -= 0.5 + next();
        }
    }
    for (int i = 0; i < n; i++) a[(size_t)(i * n + i)] = 0.1 + next();  // not dominant: rows are exchanged
    return fromDense(n, a);
}

std::vector<double> times(const Csc& m, const std::vector<double>& x) {
    std::vector<double> b((size_t)m.n, 0.0);
    for (int j = 0; j < m.n; j++)
        for (int k = m.colStart[(size_t)j]; k < m.colStart[(size_t)j + 1]; k++)
            b[(size_t)m.rowIndex[(size_t)k]] += m.values[(size_t)k] * x[(size_t)j];
    return b;
}

TEST(SparseLU, SplitFactorsSolveAsTheSparseOnes) {
    // Dense blocks of every size from none to the whole matrix, on a network of 90
    // species: the solution of A x = b for a known x, then again after the values
    // change (pivots kept), within rounding of the plain sparse factors.
    Csc m = randomNetwork(90, 7);
    ZSparseLUPattern* p = zSparseLUPatternMake(m.n, m.colStart.data(), m.rowIndex.data());
    ASSERT_NE(p, nullptr);
    std::vector<double> x((size_t)m.n);
    for (int i = 0; i < m.n; i++) x[(size_t)i] = 1.0 + (i % 7) - 0.5 * (i % 3);
    for (int dense : {0, 1, 30, 89, 90}) {
        SCOPED_TRACE(dense);
        ZSparseLU lu(p);
        lu.useSplit = 1, lu.denseSize = dense;
        Csc v = m;
        for (int round = 0; round < 2; round++) {
            ASSERT_EQ(lu.factor(v.values.data()), 1);
            std::vector<double> b = times(v, x);
            lu.solve(b.data());
            for (int i = 0; i < m.n; i++) EXPECT_NEAR(b[(size_t)i], x[(size_t)i], 1e-11) << i;
            for (double& w : v.values) w *= 1.0 + 1e-3 * (w > 0);  // the next attempt's values
        }
        EXPECT_EQ(lu.factorCount, 1);
        EXPECT_EQ(lu.refactorCount, 1);
    }
    zSparseLUPatternFree(p);
}

// Stage matrices d I - J of one network for a falling d (a growing step): the
// factors refactored on the pivots of the first solve as a fresh factorisation of
// each does. Then a matrix whose kept pivot in one column all but vanishes (its
// diagonal zero, the others large) makes the factors choose pivots afresh, and the
// solution stays exact to rounding.
TEST(SparseLU, RefactorisationOnKeptPivotsSolvesAsAFreshFactorisation) {
    Csc m = randomNetwork(90, 5);
    ZSparseLUPattern* p = zSparseLUPatternMake(m.n, m.colStart.data(), m.rowIndex.data());
    ASSERT_NE(p, nullptr);
    std::vector<double> x((size_t)m.n);
    for (int i = 0; i < m.n; i++) x[(size_t)i] = 1.0 - 0.1 * (i % 9);
    auto stage = [&](double d) {
        Csc v = m;
        for (int j = 0; j < m.n; j++)
            for (int k = m.colStart[(size_t)j]; k < m.colStart[(size_t)j + 1]; k++)
                v.values[(size_t)k] = m.rowIndex[(size_t)k] == j ? d : -m.values[(size_t)k];
        return v;
    };
    ZSparseLU kept(p);
    EXPECT_EQ(kept.useSplit, 1);
    for (double d : {1000.0, 300.0, 50.0, 12.0}) {
        SCOPED_TRACE(d);
        Csc v = stage(d);
        std::vector<double> b = times(v, x), fresh = b;
        ASSERT_EQ(kept.factor(v.values.data()), 1);
        kept.solve(b.data());
        ZSparseLU once(p);
        ASSERT_EQ(once.factor(v.values.data()), 1);
        once.solve(fresh.data());
        for (int i = 0; i < m.n; i++) {
            EXPECT_NEAR(b[(size_t)i], x[(size_t)i], 1e-12) << i;
            EXPECT_NEAR(b[(size_t)i], fresh[(size_t)i], 1e-12) << i;
        }
    }
    EXPECT_EQ(kept.factorCount, 1);
    EXPECT_EQ(kept.refactorCount, 3);
    Csc v = stage(1000.0);
    v.values[(size_t)zSparseLUPatternFind(p, 40, 40)] = 0.0;
    std::vector<double> b = times(v, x);
    ASSERT_EQ(kept.factor(v.values.data()), 1);
    EXPECT_EQ(kept.factorCount, 2);
    kept.solve(b.data());
    for (int i = 0; i < m.n; i++) EXPECT_NEAR(b[(size_t)i], x[(size_t)i], 1e-12) << i;
    zSparseLUPatternFree(p);
}

// Fits and DuvAvovi searches simulate on several workers at once, each with its own
// factors over a pattern they share: split factors (with their dense block in LAPACK)
// and the plain sparse ones on four threads give, bit for bit, what they give on one.
TEST(SparseLUThreads, FactorsOnFourThreadsOverOneSharedPatternSolveAsOnOne) {
    Csc m = randomNetwork(90, 11);
    ZSparseLUPattern* p = zSparseLUPatternMake(m.n, m.colStart.data(), m.rowIndex.data());
    ASSERT_NE(p, nullptr);
    const int kThreads = 4, kRounds = 6;
    // Thread t's matrix in round r: the network's values scaled apart per thread and round.
    auto solveAll = [&](int t, int split) {
        ZSparseLU lu(p);
        lu.useSplit = split, lu.denseSize = split ? 30 : -1;
        std::vector<double> out;
        for (int r = 0; r < kRounds; r++) {
            Csc v = m;
            for (double& w : v.values) w *= 1.0 + 1e-3 * (t + 1) * (r + 1) * (w > 0);
            std::vector<double> b((size_t)m.n);
            for (int i = 0; i < m.n; i++) b[(size_t)i] = 1.0 + (i + t) % 5;
            if (!lu.factor(v.values.data())) return std::vector<double>();
            lu.solve(b.data());
            out.insert(out.end(), b.begin(), b.end());
        }
        return out;
    };
    for (int split : {1, 0}) {
        SCOPED_TRACE(split);
        std::vector<std::vector<double>> serial(kThreads), pooled(kThreads);
        for (int t = 0; t < kThreads; t++) serial[(size_t)t] = solveAll(t, split);
        std::vector<std::thread> workers;
        for (int t = 0; t < kThreads; t++) workers.emplace_back([&, t] { pooled[(size_t)t] = solveAll(t, split); });
        for (std::thread& w : workers) w.join();
        for (int t = 0; t < kThreads; t++) {
            ASSERT_EQ(serial[(size_t)t].size(), (size_t)(kRounds * m.n));
            EXPECT_EQ(pooled[(size_t)t], serial[(size_t)t]) << "thread " << t;
        }
    }
    zSparseLUPatternFree(p);
}

TEST(SparseLU, SplitFactorsReportSingularMatrices) {
    // Singular in the sparse columns and in the dense block; a regular matrix
    // after them factors again, and a singular one after reused pivots is caught.
    ZSparseLUPattern* p = fullPattern2();
    ASSERT_NE(p, nullptr);
    for (int dense : {0, 1, 2}) {
        SCOPED_TRACE(dense);
        ZSparseLU lu(p);
        lu.useSplit = 1, lu.denseSize = dense;
        std::vector<double> rankOne = {1, 2, 1, 2}, zero = {0, 0, 0, 0}, regular = {1, 0, 0, 1};
        EXPECT_EQ(lu.factor(rankOne.data()), 0);
        EXPECT_EQ(lu.factor(zero.data()), 0);
        ASSERT_EQ(lu.factor(regular.data()), 1);
        std::vector<double> b = {2, 3};
        lu.solve(b.data());
        EXPECT_EQ(b[0], 2.0);
        EXPECT_EQ(b[1], 3.0);
        EXPECT_EQ(lu.factor(rankOne.data()), 0);
    }
    zSparseLUPatternFree(p);
}

TEST(SparseLU, DenseTailIsChosenOnlyWhenLargeAndFull) {
    // A chain has no fill; a full matrix is one dense block once it is large
    // enough to pay for the dense kernels.
    struct Case {
        const char* name;
        int n, band, tail;
    };
    std::vector<Case> cases = {{"tridiagonal 200", 200, 1, 0}, {"full 10", 10, 9, 0}, {"full 80", 80, 79, 80}};
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        ZSparseLUPattern* p = bandPattern(c.n, c.band);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->denseTail, c.tail);
        zSparseLUPatternFree(p);
    }
}

TEST(SparseLU, DenseTailLeavesColumnsThatOnlyFeedItToTheSparseElimination) {
    // Seventy columns that hold their diagonal only, sixty that each feed every row of
    // a full 70 x 70 block and nothing else, then the block. Trailing blocks of up to
    // 136 columns are more than half full, but eliminating the sixty feeding columns sparsely
    // costs 70 multiply-adds each, far less than growing the dense block from 70 to
    // 130 columns (about 250,000 dense operations more): the tail is the full block.
    const int lone = 70, feed = 60, full = 70, n = lone + feed + full;
    std::vector<int> colStart = {0}, rowIndex;
    for (int j = 0; j < n; j++) {
        if (j < lone + feed) rowIndex.push_back(j);
        for (int i = lone + feed; i < n; i++)
            if (j >= lone) rowIndex.push_back(i);
        colStart.push_back((int)rowIndex.size());
    }
    ZSparseLUPattern* p = zSparseLUPatternMake(n, colStart.data(), rowIndex.data());
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->denseTail, full);
    // Split there, the factors still solve: the feeding columns are exact.
    std::vector<double> values((size_t)p->nnz), x((size_t)n), b((size_t)n, 0.0);
    for (int i = 0; i < n; i++) x[(size_t)i] = 1.0 + i % 5;
    for (int j = 0; j < n; j++)
        for (int k = p->colStart[j]; k < p->colStart[j + 1]; k++) {
            int i = p->rowIndex[k];
            values[(size_t)k] = i == j ? 2.0 + n : -1.0 - (i + j) % 3;
            b[(size_t)i] += values[(size_t)k] * x[(size_t)j];
        }
    ZSparseLU lu(p);
    ASSERT_EQ(lu.useSplit, 1);
    ASSERT_EQ(lu.factor(values.data()), 1);
    lu.solve(b.data());
    for (int i = 0; i < n; i++) EXPECT_NEAR(b[(size_t)i], x[(size_t)i], 1e-12) << i;
    zSparseLUPatternFree(p);
}

}  // namespace
