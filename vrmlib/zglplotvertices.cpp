// zglplotvertices.cpp: plot vertices as floats, and their drawing.
#include "zglplotvertices.h"

#include <GL/gl.h>

#include <algorithm>
#include <numeric>

namespace {

// Points go through an index list: the software driver draws an indexed run of wide or
// smoothed points about a third cheaper than the same points in order, to the same
// pixels (bench_window_scale --one plot). The list is bounded: longer runs are drawn in
// slices of it, which points allow, as each stands alone.
const int kSlice = 1 << 16;

const std::vector<GLushort>& sliceIndices() {
    static std::vector<GLushort> indices = [] {
        std::vector<GLushort> v(kSlice);
        std::iota(v.begin(), v.end(), (GLushort)0);
        return v;
    }();
    return indices;
}

void drawPoints(const float* xy, int n) {
    const std::vector<GLushort>& indices = sliceIndices();
    for (int from = 0; from < n; from += kSlice) {
        glVertexPointer(2, GL_FLOAT, 0, xy + 2 * (size_t)from);
        glDrawElements(GL_POINTS, std::min(kSlice, n - from), GL_UNSIGNED_SHORT, indices.data());
    }
}

}  // namespace

void zglPlotVerticesAsFloats(const double* xy, int n, std::vector<float>& out) {
    out.resize(2 * (size_t)std::max(0, n));
    for (size_t i = 0; i < out.size(); i++) out[i] = (float)xy[i];
}

void zglPlotDrawVertices(unsigned mode, const float* xy, int n) {
    if (n <= 0) return;
    glEnableClientState(GL_VERTEX_ARRAY);
    if (mode == GL_POINTS) {
        drawPoints(xy, n);
    } else {
        glVertexPointer(2, GL_FLOAT, 0, xy);
        glDrawArrays(mode, 0, n);
    }
    glDisableClientState(GL_VERTEX_ARRAY);
}
