// Thinning of a plot's vertices to its pixel columns: a bounded count per column, each
// column's lowest and highest value kept, sparse data kept whole.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <random>
#include <set>
#include <vector>

#include "plotthin.h"

namespace {

// Plot x in [0, 1) over 200 pixel columns, y in [-1, 1] over 100 pixel rows.
const PlotPixelMap kMap = {200, 0, 50, 50};

struct Extent {
    double lo = INFINITY, hi = -INFINITY;
    int count = 0;
};

// Each pixel column's count and extent, computed straight from the vertices.
std::map<long, Extent> byColumn(const std::vector<double>& xy) {
    std::map<long, Extent> cols;
    for (size_t i = 0; i + 1 < xy.size(); i += 2) {
        Extent& e = cols[(long)std::floor(kMap.ax * xy[i] + kMap.bx)];
        e.lo = std::min(e.lo, xy[i + 1]);
        e.hi = std::max(e.hi, xy[i + 1]);
        e.count++;
    }
    return cols;
}

// n vertices across [0, 1) in order: a sine with noise.
std::vector<double> noisyTrace(int n, unsigned seed) {
    std::mt19937 rng(seed);
    std::normal_distribution<double> noise(0.0, 0.1);
    std::vector<double> xy;
    for (int i = 0; i < n; i++) {
        double x = (i + 0.5) / n;
        xy.push_back(x);
        xy.push_back(std::sin(6 * x) * 0.8 + noise(rng));
    }
    return xy;
}

using Thin = void (*)(const double*, int, const PlotPixelMap&, std::vector<double>&);

struct Kind {
    const char* name;
    Thin thin;
    int perColumnMax;  // for the strip; the points' bound is the column's pixel rows plus two
};

const Kind kKinds[] = {{"strip", plotThinStrip, 4}, {"points", plotThinPoints, 0}};

TEST(PlotThin, DenseDataKeepsEachColumnsExtentWithinABoundedCount) {
    for (const Kind& k : kKinds) {
        SCOPED_TRACE(k.name);
        for (int n : {10000, 1000000}) {
            std::vector<double> xy = noisyTrace(n, 7), out;
            k.thin(xy.data(), n, kMap, out);
            std::map<long, Extent> in = byColumn(xy), kept = byColumn(out);
            ASSERT_EQ(kept.size(), in.size());
            for (auto& [col, e] : in) {
                const Extent& o = kept[col];
                EXPECT_EQ(o.lo, e.lo) << "column " << col;
                EXPECT_EQ(o.hi, e.hi) << "column " << col;
                int rows = (int)(std::floor(kMap.ay * e.hi + kMap.by) - std::floor(kMap.ay * e.lo + kMap.by)) + 1;
                EXPECT_LE(o.count, k.perColumnMax ? k.perColumnMax : rows + 2) << "column " << col;
            }
            if (!k.perColumnMax) continue;
            // The strip still starts and ends where the data do, and the same width costs
            // the same whatever the data.
            EXPECT_EQ(out[0], xy[0]);
            EXPECT_EQ(out[out.size() - 1], xy[xy.size() - 1]);
            EXPECT_LE(out.size() / 2, 200u * 4);
        }
    }
}

TEST(PlotThin, SparseDataIsKeptWhole) {
    for (const Kind& k : kKinds) {
        SCOPED_TRACE(k.name);
        std::vector<double> xy = noisyTrace(800, 3), out;  // four a column
        k.thin(xy.data(), 800, kMap, out);
        EXPECT_EQ(out, xy);
    }
}

TEST(PlotThin, PointsKeepOnePerPixelOfAColumn) {
    // 1,000 points in one column over rows 50 to 59: ten points survive, one per row.
    std::vector<double> xy, out;
    for (int i = 0; i < 1000; i++) {
        xy.push_back(0.001);
        xy.push_back((i % 10) / 50.0 + 0.001);
    }
    plotThinPoints(xy.data(), 1000, kMap, out);
    std::set<long> rows;
    for (size_t i = 1; i < out.size(); i += 2) rows.insert((long)std::floor(kMap.ay * out[i] + kMap.by));
    EXPECT_EQ(out.size() / 2, 10u);
    EXPECT_EQ(rows.size(), 10u);
}

TEST(PlotThin, ValuesOffTheFiniteGridAreKeptAndOrdered) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    std::vector<double> xy, out;
    for (int i = 0; i < 20; i++) {
        xy.push_back(0.0021);
        xy.push_back(i == 5 ? nan : i * 0.01);
    }
    xy.push_back(nan);
    xy.push_back(0.5);
    plotThinStrip(xy.data(), 21, kMap, out);
    // The column's first is its lowest, its last its highest; the NaN value is passed over.
    ASSERT_EQ(out.size(), 3u * 2);
    EXPECT_EQ(out[1], 0.0);
    EXPECT_EQ(out[3], 0.19);
    EXPECT_TRUE(std::isnan(out[4]));
    plotThinPoints(xy.data(), 21, kMap, out);
    int nans = 0;
    for (size_t i = 0; i < out.size(); i += 2) nans += std::isnan(out[i]) || std::isnan(out[i + 1]);
    EXPECT_EQ(nans, 2);
}

}  // namespace

namespace {

// Wide points keep, of each run of adjacent occupied rows of a column, its two ends and
// every rowStep-th row: every occupied row stays within rowStep / 2 rows of a kept point
// (so points at least rowStep wide still cover it), and the column's extent is kept.
TEST(PlotThin, WidePointsKeepRunEndsAndEveryStepthRow) {
    // One column; occupied rows (each held by three points): two runs and a lone row.
    const std::vector<int> occupied = {10, 11, 12, 13, 14, 15, 16, 30, 31, 32, 33, 60};
    std::vector<double> xy, out;
    for (int copy = 0; copy < 3; copy++)
        for (int r : occupied) {
            xy.push_back(0.001);
            xy.push_back((r + 0.5 - kMap.by) / kMap.ay);
        }
    struct Case {
        int step;
        std::vector<int> kept;
    };
    const Case cases[] = {
        {1, occupied},
        {2, {10, 12, 14, 16, 30, 32, 33, 60}},
        {3, {10, 13, 16, 30, 33, 60}},
    };
    for (const Case& c : cases) {
        plotThinPoints(xy.data(), (int)xy.size() / 2, kMap, out, c.step);
        std::set<int> rows;
        for (size_t i = 1; i < out.size(); i += 2) rows.insert((int)std::floor(kMap.ay * out[i] + kMap.by));
        EXPECT_EQ(std::vector<int>(rows.begin(), rows.end()), c.kept) << "step " << c.step;
        EXPECT_EQ(out.size() / 2, c.kept.size()) << "one point a kept row, step " << c.step;
        for (int r : occupied) {
            int nearest = 1 << 20;
            for (int k : rows) nearest = std::min(nearest, std::abs(k - r));
            EXPECT_LE(nearest, c.step / 2) << "row " << r << ", step " << c.step;
        }
    }
}

}  // namespace

namespace {

// Of the points sharing a pixel row, the first drawn stands for them (another one would
// sit elsewhere in the pixel, and a smoothed point would light it otherwise): in a column
// whose rows lie close together as in one with a far outlier.
TEST(PlotThin, PointsKeepTheFirstOfEachRowInDrawingOrder) {
    struct Case {
        const char* name;
        double outlier;  // y of one more point of the column
    };
    const Case cases[] = {{"rows close together", 0.3}, {"a far outlier", 1e9}};
    for (const Case& c : cases) {
        std::mt19937 rng(11);
        std::uniform_real_distribution<double> y(-0.2, 0.2);
        std::vector<double> xy, out;
        for (int i = 0; i < 300; i++) xy.push_back(0.0012), xy.push_back(i == 150 ? c.outlier : y(rng));
        // Expected, straight from the definition: each row's first point, then the lowest
        // and highest, in drawing order.
        std::map<long, int> firstOfRow;
        int lo = 0, hi = 0;
        for (int i = 0; i < 300; i++) {
            firstOfRow.emplace((long)std::floor(kMap.ay * xy[2 * i + 1] + kMap.by), i);
            if (xy[2 * i + 1] < xy[2 * lo + 1]) lo = i;
            if (xy[2 * i + 1] > xy[2 * hi + 1]) hi = i;
        }
        std::set<int> kept = {lo, hi};
        for (auto& [row, i] : firstOfRow) kept.insert(i);
        std::vector<double> expected;
        for (int i : kept) expected.push_back(xy[2 * i]), expected.push_back(xy[2 * i + 1]);
        plotThinPoints(xy.data(), 300, kMap, out);
        EXPECT_EQ(out, expected) << c.name;
    }
}

}  // namespace
