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
    std::vector<std::pair<double, int>> rows, distinct;
    std::vector<int> picks;
    for (int from = 0; from < n;) {
        int end = runEnd(xy, n, from, m);
        if (end - from <= PLOT_THIN_SPARSE) {
            for (int i = from; i < end; i++) keep(xy, i, out);
            from = end;
            continue;
        }
        rows.clear();
        picks.clear();
        // The first point of each pixel row stands for the others; a point off the finite
        // rows is kept, as it cannot be ordered among them.
        for (int i = from; i < end; i++) {
            double row = std::floor(m.ay * xy[2 * i + 1] + m.by);
            if (std::isfinite(row)) rows.emplace_back(row, i);
            else picks.push_back(i);
        }
        std::stable_sort(rows.begin(), rows.end(),
                         [](const std::pair<double, int>& a, const std::pair<double, int>& b) { return a.first < b.first; });
        distinct.clear();
        for (size_t k = 0; k < rows.size(); k++)
            if (k == 0 || rows[k].first != rows[k - 1].first) distinct.push_back(rows[k]);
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
