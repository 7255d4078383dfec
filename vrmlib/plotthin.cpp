// plotthin.cpp: thinning of a plot's vertices to its pixel columns.
#include "plotthin.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

double column(const double* xy, int i, const PlotPixelMap& m) { return std::floor(m.ax * xy[2 * i] + m.bx); }

void keep(const double* xy, int i, std::vector<double>& out) {
    out.push_back(xy[2 * i]);
    out.push_back(xy[2 * i + 1]);
}

// End of the run of vertices from `from` that share its column; a vertex off the finite
// columns is a run of its own.
int runEnd(const double* xy, int n, int from, const PlotPixelMap& m) {
    double c = column(xy, from, m);
    if (!std::isfinite(c)) return from + 1;
    int i = from + 1;
    while (i < n && column(xy, i, m) == c) i++;
    return i;
}

// Indices of the lowest and highest y in [from, end); NaN values are passed over.
void extremes(const double* xy, int from, int end, int& lo, int& hi) {
    lo = hi = -1;
    for (int i = from; i < end; i++) {
        double y = xy[2 * i + 1];
        if (std::isnan(y)) continue;
        if (lo < 0 || y < xy[2 * lo + 1]) lo = i;
        if (hi < 0 || y > xy[2 * hi + 1]) hi = i;
    }
}

// Reused between the columns of one thinning.
struct RowScratch {
    std::vector<double> rows;                  // pixel row of each point of the column
    std::vector<int> first;                    // by row above the lowest: its first point
    std::vector<std::pair<double, int>> sorted;
};

// The first point of each occupied pixel row of the column [from, end), as (row, index)
// in increasing row order; a point off the finite rows goes to picks, as it cannot be
// ordered among them. A column's rows mostly span a few times its points or fewer: then
// each row's first point is found by its place above the lowest row, in one pass; a
// column with rows far apart is sorted instead.
void firstOfRows(const double* xy, int from, int end, const PlotPixelMap& m, RowScratch& s,
                 std::vector<std::pair<double, int>>& distinct, std::vector<int>& picks) {
    distinct.clear();
    s.rows.resize((size_t)(end - from));
    double low = INFINITY, high = -INFINITY;
    for (int i = from; i < end; i++) {
        double row = std::floor(m.ay * xy[2 * i + 1] + m.by);
        s.rows[(size_t)(i - from)] = row;
        if (!std::isfinite(row)) {
            picks.push_back(i);
            continue;
        }
        low = std::min(low, row);
        high = std::max(high, row);
    }
    if (!(low <= high)) return;
    if (high - low < 4.0 * (end - from) + 64) {
        s.first.assign((size_t)(high - low) + 1, -1);
        for (int i = from; i < end; i++) {
            double row = s.rows[(size_t)(i - from)];
            if (!std::isfinite(row)) continue;
            int& first = s.first[(size_t)(row - low)];
            if (first < 0) first = i;
        }
        for (size_t k = 0; k < s.first.size(); k++)
            if (s.first[k] >= 0) distinct.emplace_back(low + (double)k, s.first[k]);
        return;
    }
    s.sorted.clear();
    for (int i = from; i < end; i++)
        if (std::isfinite(s.rows[(size_t)(i - from)])) s.sorted.emplace_back(s.rows[(size_t)(i - from)], i);
    std::stable_sort(s.sorted.begin(), s.sorted.end(),
                     [](const std::pair<double, int>& a, const std::pair<double, int>& b) { return a.first < b.first; });
    for (size_t k = 0; k < s.sorted.size(); k++)
        if (k == 0 || s.sorted[k].first != s.sorted[k - 1].first) distinct.push_back(s.sorted[k]);
}

}  // namespace

void plotThinStrip(const double* xy, int n, const PlotPixelMap& m, std::vector<double>& out) {
    out.clear();
    for (int from = 0; from < n;) {
        int end = runEnd(xy, n, from, m);
        if (end - from <= PLOT_THIN_SPARSE) {
            for (int i = from; i < end; i++) keep(xy, i, out);
        } else {
            int lo, hi;
            extremes(xy, from, end, lo, hi);
            int picks[4] = {from, lo, hi, end - 1};
            std::sort(picks, picks + 4);
            int last = -1;
            for (int p : picks) {
                if (p < 0 || p == last) continue;
                keep(xy, p, out);
                last = p;
            }
        }
        from = end;
    }
}

void plotThinPoints(const double* xy, int n, const PlotPixelMap& m, std::vector<double>& out, int rowStep) {
    if (rowStep < 1) rowStep = 1;
    out.clear();
    RowScratch scratch;
    std::vector<std::pair<double, int>> distinct;
    std::vector<int> picks;
    for (int from = 0; from < n;) {
        int end = runEnd(xy, n, from, m);
        if (end - from <= PLOT_THIN_SPARSE) {
            for (int i = from; i < end; i++) keep(xy, i, out);
            from = end;
            continue;
        }
        picks.clear();
        firstOfRows(xy, from, end, m, scratch, distinct, picks);
        // Of a run of adjacent rows, its ends and every rowStep-th row between: points
        // wider than rowStep rows still cover every pixel of the run.
        double runStart = 0;
        for (size_t k = 0; k < distinct.size(); k++) {
            double row = distinct[k].first;
            bool starts = k == 0 || row != distinct[k - 1].first + 1;
            bool ends = k + 1 == distinct.size() || distinct[k + 1].first != row + 1;
            if (starts) runStart = row;
            if (starts || ends || std::fmod(row - runStart, rowStep) == 0) picks.push_back(distinct[k].second);
        }
        int lo, hi;
        extremes(xy, from, end, lo, hi);
        if (lo >= 0) picks.push_back(lo);
        if (hi >= 0) picks.push_back(hi);
        std::sort(picks.begin(), picks.end());
        picks.erase(std::unique(picks.begin(), picks.end()), picks.end());
        for (int p : picks) keep(xy, p, out);
        from = end;
    }
}

void plotThinPoints(const double* xy, int n, const PlotPixelMap& m, std::vector<double>& out) {
    plotThinPoints(xy, n, m, out, 1);
}
