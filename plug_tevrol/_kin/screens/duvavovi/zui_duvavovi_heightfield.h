// zui_duvavovi_heightfield.h: the 3-D chi2 surfaces of the DuvAvovi view. Each parameter
// pair's grid becomes a height field whose height is the chi2's colour-scale value, so the
// best region forms a peak; the view's 3-D cells draw one surface each, or all of them in
// one cell as a lower-triangular matrix. While a search runs a cell shows its grid flat.
// Main thread only; the flat view reads a growing grid under the store's locks.
#pragma once

#include <string>
#include <vector>

#include "zvec.h"

class ZUI;
class ZUI3d;
struct GridSet;

// A surface of dim x dim vertices over the unit square.
struct HeightField {
    FVec3* verts = nullptr;         // dim x dim, row-major (row x dim + column)
    FVec3* vertsNormals = nullptr;  // one per vertex
    // (dim + 1) rows of 2 (dim + 1) entries: two triangle normals per grid cell, framed by
    // zero entries so that every vertex has six entries around it.
    FVec3* triNormals = nullptr;
    int dim = 0;
    float* (*colorFunc)(float z) = nullptr;
    bool filled = false;

    HeightField() = default;
    ~HeightField() { release(); }
    HeightField(const HeightField&) = delete;
    HeightField& operator=(const HeightField&) = delete;

    // Zero-filled arrays for dim x dim vertices; dim must exceed 1.
    void alloc(int dim);
    // Frees the arrays and empties the field.
    void release();
    FVec3& vert(int row, int col) { return verts[row * dim + col]; }
    FVec3& triNormal(int row, int entry) { return triNormals[row * 2 * (dim + 1) + entry]; }
    void computeTriNormals();
    // Each vertex normal: the mean of the six table entries around it.
    void computeVertexNormals();
    void render();
};

// One field per parameter pair, in the store's pair order; null when there are none.
extern HeightField* heightFields;
extern int heightFieldCount;
// Camera distance along z.
extern float eyez;

void resetHeightFields();
// How many pixels high a line of a surface cell's axis labels stands, in a cell of unitPx
// pixels per surface unit, the labels drawn shrink times their size. Labels lower than the
// panel's text are not drawn: the larger maps show the names.
float duvavoviLabelPixels(float unitPx, float shrink);
float* getHeightFieldColor(float z);

// Rebuilds every surface; the number of pairs. During a search the rebuild waits for the
// first draw after it.
int copyDuvAvoviDataToHeightFields();

// The surface of grid g (first parameter name1, second name2) with heights between chi2min
// and chi2max, before smoothing and normalising. Each bin gives its fit of lowest chi2; an
// empty bin the lowest height at its centre. 0 when the grid has fewer than 2 steps or no
// bins.
int heightFieldFromGrid(HeightField& f, GridSet& g, const char* name1, const char* name2, double chi2min,
                        double chi2max);
// s interpolated vertices between neighbours (bilinear in height, evenly spaced in x and y).
void smoothHeightField(HeightField& f, int s);
// x and y onto the unit square; heights stay.
void normalizeHeightFieldXY(HeightField& f);

// One piece of a pair map's axis name: its text and box in the container's pixels; an
// upright piece reads upwards, its box still given as the window shows it. open marks a
// range end the boundary search did not close; font is the one it is drawn in (a range
// too long for its side in the panel's text is written smaller).
struct DuvavoviAxisText {
    std::string text;
    float x0, y0, x1, y1;
    int upright;
    bool open;
    const char* font = "controls";
};
// Whether the cells of the 3-D container leave their axes' names to the container: with
// more than one pair the names in a cell would stand lower than the panel's text.
bool duvavoviPairNamesInMargins();
// The names and ranges of the pairs' axes in a container of one cell a pair: one a column
// under its lowest cell (the first parameter, low end left, high end right, name between)
// and one a row left of its first cell, upright. A range that does not fit beside its
// name even in small text is left out, never the name.
std::vector<DuvavoviAxisText> duvavoviPairAxisTexts(ZUI* container);
void duvavoviPairAxisNamesRender(ZUI* container);

// "userRender" callbacks of the 3-D cells: cell k (1-based "userid") shows pair k - 1;
// the compact view draws every pair in its one cell.
void duvavovi3dRender(ZUI3d* cell, int userid, void* data);
void duvavovi3dRenderCompact(ZUI3d* cell, int userid, void* data);
// The grid of a pair flat, as a search fills it.
void renderSpatialHash(ZUI3d* cell, int pairIndex);
