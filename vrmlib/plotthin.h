// plotthin.h: a plot's vertices cut to what its pixel columns can show, so that drawing
// costs follow the plot's width and not its data: a strip keeps, of each column's run of
// vertices, the first, the lowest, the highest and the last (so its outline and every
// column's extent stay as drawn in full); a point cloud keeps one point per pixel of each
// column (or per few pixels, for wide points) and its lowest and highest point. A
// column's run of at most PLOT_THIN_SPARSE vertices is kept whole.
//
// Threads: any; no state.
#pragma once

#include <vector>

const int PLOT_THIN_SPARSE = 4;

// Window pixel column of plot x: floor(ax * x + bx); row of plot y: floor(ay * y + by).
struct PlotPixelMap {
    double ax, bx, ay, by;
};

// xy holds n vertices as x, y pairs in drawing order; out gets the kept ones, in the same
// order (replacing what it held). Vertices whose column is not finite are kept.
void plotThinStrip(const double* xy, int n, const PlotPixelMap& map, std::vector<double>& out);
// rowStep > 1 (for points drawn wider than rowStep pixels): of a column's run of adjacent
// occupied rows only its ends and every rowStep-th row between are kept.
void plotThinPoints(const double* xy, int n, const PlotPixelMap& map, std::vector<double>& out, int rowStep);
void plotThinPoints(const double* xy, int n, const PlotPixelMap& map, std::vector<double>& out);
