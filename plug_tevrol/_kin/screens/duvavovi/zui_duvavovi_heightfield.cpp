// zui_duvavovi_heightfield.cpp: the DuvAvovi chi2 surfaces: building them from the grids,
// smoothing, normals, and the per-pair, compact and flat views.
#include "zui_duvavovi_heightfield.h"

#include <GL/gl.h>
#include <GL/glu.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "_kin.h"
#include "cpui_duvavovi.h"
#include "kin_jobs.h"
#include "kin_duvavovi2.h"
#include "kin_tuning.h"
#include "main.h"
#include "zgltools.h"
#include "zglfont.h"
#include "zhash2d.h"
#include "zplatform.h"
#include "zui.h"
#include "zui_duvavovi.h"
#include "zviewpoint.h"

// The palette and the draw mode of the view's plots (cpui_duvavovi_plots.cpp).
float* getFSColor(float v, int mode);
extern int gFSDrawMode;

HeightField* heightFields = nullptr;
int heightFieldCount = 0;
float eyez = 33.0f;

static_assert(sizeof(FVec3) == 3 * sizeof(float), "vertex arrays read FVec3 as three floats");

namespace {

// A rebuild asked for while a search still runs (its completion is read before the worker
// has let go of the store); the next draw after the search makes it.
bool rebuildPending = false;

const char* const kLabelFont = "verdana60r";

}  // namespace

// ---------------------------------------------------------------------------
// HeightField
// ---------------------------------------------------------------------------

void HeightField::alloc(int _dim) {
    zassert(_dim > 1 && "_dim > 1");
    release();
    dim = _dim;
    size_t n = (size_t)dim * (size_t)dim;
    size_t t = (size_t)(dim + 1) * (size_t)(dim + 1) * 2;
    verts = new FVec3[n]();
    vertsNormals = new FVec3[n]();
    triNormals = new FVec3[t]();
}

void HeightField::release() {
    delete[] verts;
    delete[] vertsNormals;
    delete[] triNormals;
    verts = vertsNormals = triNormals = nullptr;
    dim = 0;
    colorFunc = nullptr;
    filled = false;
}

namespace {

FVec3 sub(const FVec3& a, const FVec3& b) { return FVec3(a.x - b.x, a.y - b.y, a.z - b.z); }

FVec3 cross(const FVec3& a, const FVec3& b) {
    return FVec3(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}

}  // namespace

void HeightField::computeTriNormals() {
    zassert(dim && triNormals && "dim && triNormals");
    size_t t = (size_t)(dim + 1) * (size_t)(dim + 1) * 2;
    for (size_t k = 0; k < t; k++) triNormals[k] = FVec3();
    for (int i = 1; i < dim; i++) {
        for (int j = 0; j < dim - 1; j++) {
            const FVec3& a = vert(i - 1, j);
            const FVec3& b = vert(i, j);
            const FVec3& c = vert(i - 1, j + 1);
            const FVec3& d = vert(i, j + 1);
            triNormal(i, 2 * (j + 1)) = cross(sub(b, a), sub(c, a));
            triNormal(i, 2 * (j + 1) + 1) = cross(sub(c, d), sub(b, d));
        }
    }
}

void HeightField::computeVertexNormals() {
    zassert(dim && vertsNormals && triNormals && "dim && vertsNormals && triNormals");
    for (int r = 0; r < dim; r++) {
        for (int c = 0; c < dim; c++) {
            // The triangles that share vertex (r, c): three in the cells above it, three
            // in the cells below; entries past the grid's border are zero.
            const FVec3 around[6] = {triNormal(r, 2 * c + 1),     triNormal(r, 2 * c + 2),
                                     triNormal(r, 2 * c + 3),     triNormal(r + 1, 2 * c),
                                     triNormal(r + 1, 2 * c + 1), triNormal(r + 1, 2 * c + 2)};
            FVec3 s;
            for (const FVec3& n : around) {
                s.x += n.x;
                s.y += n.y;
                s.z += n.z;
            }
            vertsNormals[r * dim + c] = FVec3(s.x / 6, s.y / 6, s.z / 6);
        }
    }
}

void HeightField::render() {
    if (dim < 2 || !verts) return;
    // Vertex arrays: every vertex is read once per frame instead of up to four times.
    static std::vector<float> colors;
    static std::vector<GLuint> strip;
    size_t n = (size_t)dim * (size_t)dim;
    glEnableClientState(GL_VERTEX_ARRAY);
    glVertexPointer(3, GL_FLOAT, 0, verts);
    if (vertsNormals) {
        glEnableClientState(GL_NORMAL_ARRAY);
        glNormalPointer(GL_FLOAT, 0, vertsNormals);
    }
    if (colorFunc) {
        colors.resize(n * 3);
        for (size_t i = 0; i < n; i++) {
            const float* c = colorFunc(verts[i].z);
            colors[i * 3] = c[0];
            colors[i * 3 + 1] = c[1];
            colors[i * 3 + 2] = c[2];
        }
        glEnableClientState(GL_COLOR_ARRAY);
        glColorPointer(3, GL_FLOAT, 0, colors.data());
    }
    // The triangles of the row pairs' strips, (r + 1, c), (r, c), (r + 1, c + 1) and
    // (r, c), (r + 1, c + 1), (r, c + 1) in each cell, in one call: the software renderer
    // pays for every call with a copy of the arrays.
    size_t cells = (size_t)(dim - 1) * (size_t)(dim - 1);
    strip.resize(cells * 6);
    GLuint* s = strip.data();
    for (int r = 0; r < dim - 1; r++) {
        for (int c = 0; c < dim - 1; c++) {
            GLuint a0 = (GLuint)((r + 1) * dim + c), b0 = (GLuint)(r * dim + c);
            GLuint a1 = a0 + 1, b1 = b0 + 1;
            *s++ = a0, *s++ = b0, *s++ = a1;
            *s++ = b0, *s++ = b1, *s++ = a1;
        }
    }
    glDrawRangeElements(GL_TRIANGLES, 0, (GLuint)(n - 1), (GLsizei)strip.size(), GL_UNSIGNED_INT, strip.data());
    glDisableClientState(GL_COLOR_ARRAY);
    glDisableClientState(GL_NORMAL_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
}

// ---------------------------------------------------------------------------
// Building the surfaces
// ---------------------------------------------------------------------------

void resetHeightFields() {
    delete[] heightFields;
    heightFields = nullptr;
    heightFieldCount = 0;
}

float* getHeightFieldColor(float z) { return getFSColor(z, -1); }

namespace {

// The colour-scale height of chi2. A linear map over a range of one value has no slope:
// every height is the top.
float heightOf(double chi2, double chi2min, double chi2max) {
    double v = invertNormalize(chi2, chi2min, chi2max);
    return std::isnan(v) ? 1.0f : (float)v;
}

// The fit of lowest chi2 in a bin (the first of equals in list order); null when empty.
// A resumed run may file a second fit in a bin, and the bin's head is then the newest,
// not the best.
FitData* lowestInBin(ZHash2DElement* head) {
    FitData* best = nullptr;
    for (ZHash2DElement* e = head; e; e = e->next) {
        FitData* f = (FitData*)e->payload;
        if (f && (!best || f->chi2 < best->chi2)) best = f;
    }
    return best;
}

}  // namespace

int heightFieldFromGrid(HeightField& f, GridSet& g, const char* name1, const char* name2, double chi2min,
                        double chi2max) {
    int S = g.properties.getI("gridsteps", 0);
    ZHash2D& hash = g.spatialHash;
    if (S < 2 || !hash.bins || hash.rows < S || hash.cols < S) return 0;
    f.alloc(S);
    float low = heightOf(chi2max, chi2min, chi2max);
    for (int r = 0; r < S; r++) {
        for (int c = 0; c < S; c++) {
            // Bin columns follow the first parameter, as do the vertex rows.
            FVec3& v = f.vert(c, r);
            FitData* fit = lowestInBin(*hash.getBinByRowCol(r, c));
            ParamInfo* a = fit ? fit->paramByName(name1) : nullptr;
            ParamInfo* b = fit ? fit->paramByName(name2) : nullptr;
            if (a && b) {
                v = FVec3((float)a->bestFitVal, (float)b->bestFitVal, heightOf(fit->chi2, chi2min, chi2max));
                continue;
            }
            float x, y;
            hash.getBinCentroid(r, c, x, y);
            v = FVec3(x, y, low);
        }
    }
    return 1;
}

void smoothHeightField(HeightField& f, int s) {
    if (s <= 0 || f.dim < 2) return;
    int D = f.dim, D2 = s * (D - 1) + D;
    // Heights along the old columns of each old row first, then along the rows.
    std::vector<float> rowsFine((size_t)D * (size_t)D2);
    for (int i = 0; i < D; i++) {
        for (int b = 0; b < D2; b++) {
            int c = b / (s + 1), k = b % (s + 1);
            float t = (float)k / (float)(s + 1);
            float z0 = f.vert(i, c).z;
            float z1 = k ? f.vert(i, c + 1).z : z0;
            rowsFine[(size_t)i * D2 + b] = z0 + (z1 - z0) * t;
        }
    }
    HeightField out;
    out.alloc(D2);
    for (int a = 0; a < D2; a++) {
        int r = a / (s + 1), k = a % (s + 1);
        float t = (float)k / (float)(s + 1);
        for (int b = 0; b < D2; b++) {
            float z0 = rowsFine[(size_t)r * D2 + b];
            float z1 = k ? rowsFine[(size_t)(r + 1) * D2 + b] : z0;
            out.vert(a, b) = FVec3((float)a / (float)(D2 - 1), (float)b / (float)(D2 - 1), z0 + (z1 - z0) * t);
        }
    }
    std::swap(f.verts, out.verts);
    std::swap(f.vertsNormals, out.vertsNormals);
    std::swap(f.triNormals, out.triNormals);
    std::swap(f.dim, out.dim);
}

void normalizeHeightFieldXY(HeightField& f) {
    // Seeded with infinities: a seed of any finite size would win over values beyond it.
    float inf = std::numeric_limits<float>::infinity();
    float x0 = inf, x1 = -inf, y0 = inf, y1 = -inf;
    size_t n = (size_t)f.dim * (size_t)f.dim;
    for (size_t i = 0; i < n; i++) {
        x0 = std::min(x0, f.verts[i].x);
        x1 = std::max(x1, f.verts[i].x);
        y0 = std::min(y0, f.verts[i].y);
        y1 = std::max(y1, f.verts[i].y);
    }
    float wx = std::max(x1 - x0, 1e-12f), wy = std::max(y1 - y0, 1e-12f);
    for (size_t i = 0; i < n; i++) {
        f.verts[i].x = (f.verts[i].x - x0) / wx;
        f.verts[i].y = (f.verts[i].y - y0) / wy;
    }
}

namespace {

// Pair k's names, or false. They are kept in keep1 and keep2: a run frees the best fit's
// own records as it ends.
bool pairNames(int k, std::string& keep1, std::string& keep2, const char*& name1, const char*& name2) {
    bool found = gDuvAvoviData.bestFitPairNames(k, keep1, keep2);
    name1 = keep1.c_str();
    name2 = keep2.c_str();
    return found;
}

void buildField(HeightField& f, int k) {
    DuvAvoviData& d = gDuvAvoviData;
    std::string keep1, keep2;
    const char* name1;
    const char* name2;
    if (!pairNames(k, keep1, keep2, name1, name2)) return;
    GridSet* g = d.gridFitSet(name1, name2);
    if (!g) return;
    GridSet* shadow = nullptr;
    if (options.getI("insertBoundaryFeatures", 0)) {
        shadow = g->createShadowGridWithBoundaryFeatures(d.boundaryFitSet(name1), d.boundaryFitSet(name2));
        g = shadow;
    }
    if (heightFieldFromGrid(f, *g, name1, name2, d.chi2Min, d.chi2Max)) {
        smoothHeightField(f, Kin_duvavovi3dSmoothing);
        normalizeHeightFieldXY(f);
        f.computeTriNormals();
        f.computeVertexNormals();
        f.colorFunc = getHeightFieldColor;
        f.filled = true;
    }
    if (shadow) {
        // Its fits belong to the sets it was made from.
        shadow->clear(false);
        delete shadow;
    }
}

}  // namespace

int copyDuvAvoviDataToHeightFields() {
    resetHeightFields();
    if (kinJobDuvAvoviWorking()) {
        rebuildPending = true;
        return 0;
    }
    rebuildPending = false;
    int P = gDuvAvoviData.pairCount();
    if (P <= 0) return 0;
    heightFields = new HeightField[(size_t)P];
    heightFieldCount = P;
    for (int k = 0; k < P; k++) buildField(heightFields[k], k);
    return P;
}

// ---------------------------------------------------------------------------
// Drawing
// ---------------------------------------------------------------------------

namespace {

void rebuildIfPending() {
    if (rebuildPending && !kinJobDuvAvoviWorking()) copyDuvAvoviDataToHeightFields();
}

void polygonModes() {
    glPolygonMode(GL_FRONT, gFSDrawMode == 0 ? GL_LINE : GL_FILL);
    glPolygonMode(GL_BACK, gFSDrawMode == 0 ? GL_FILL : GL_LINE);
}

void beginSurfaceState() {
    glColorMaterial(GL_FRONT, GL_AMBIENT_AND_DIFFUSE);
    glEnable(GL_COLOR_MATERIAL);
    glClear(GL_DEPTH_BUFFER_BIT);
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_NORMALIZE);
    const GLfloat white[4] = {1, 1, 1, 1};
    glLightModelfv(GL_LIGHT_MODEL_AMBIENT, white);
}

void endSurfaceState() {
    glDisable(GL_COLOR_MATERIAL);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_NORMALIZE);
    // Both sides: the widgets drawn after the cell have faces of either winding.
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
}

void projectionAndLook(float sx, float sy) {
    glMatrixMode(GL_PROJECTION);
    glOrtho(-1, 1, -1, 1, 0, 1000);
    glMatrixMode(GL_MODELVIEW);
    glTranslatef(-0.8f, -0.8f, 0);
    glScalef(sx, sy, 1);
    gluLookAt(0, 0, eyez, 0, 0, 0, 0, 1, 0);
}

// v to 3 significant digits, as the labels show it.
double roundedForLabel(double v) {
    char fmt[16], text[64];
    snprintf(fmt, sizeof fmt, "%%%d.%de", 3, 2);
    snprintf(text, sizeof text, fmt, v);
    return atof(text);
}

// Whether name's boundary search found no lower (upper) end.
bool unbounded(const char* name, const char* key) {
    FitSet* set = gDuvAvoviData.boundaryFitSet(name);
    if (!set) return false;
    PMutexLock lock(set->mutex);
    return set->properties.getI(key, 0) != 0;
}

void labelColor(bool orange) {
    if (orange)
        glColor4ub(255, 128, 0, 192);
    else
        glColor4ub(255, 255, 255, 192);
}

// The label frame: font pixels of the label font scaled into a cell one unit wide.
const float kLabelScale = 0.0013f;
const float kCellUnits = 1 / kLabelScale;
// Kept between an axis's name and its range labels, in label units.
const float kLabelGap = 40;

float labelWidth(const char* text) {
    float w = 0, h = 0, d = 0;
    zglFontGetDim(text, w, h, d, kLabelFont);
    return w;
}

// One axis's range, low end at margin from the cell's edge, high end as far from the
// other edge, and its name between them. Labels too wide for the cell together are drawn
// smaller, so that none is cut and the name never runs into a value ("0.0767k-2"); labels
// that would then stand lower than the panel's text (unitPx: the cell's pixels per unit)
// are left to the larger maps, where they read; the only map (one pair) has none to leave
// them to and draws them at its size.
void axisLabels(const char* name, double lo, double hi, float margin, float y, float unitPx, bool onlyMap) {
    char loText[64], hiText[64];
    snprintf(loText, sizeof loText, "%g", roundedForLabel(lo));
    snprintf(hiText, sizeof hiText, "%g", roundedForLabel(hi));
    float wLo = labelWidth(loText), wName = labelWidth(name), wHi = labelWidth(hiText);
    float room = kCellUnits - 2 * margin, need = wLo + wName + wHi + 2 * kLabelGap;
    float s = need > room && need > 0 ? room / need : 1;
    if (!onlyMap && duvavoviLabelPixels(unitPx, s) < zglFontGetLineH("controls")) return;
    float loX = margin, hiX = kCellUnits - margin - s * wHi;
    float nameX = (loX + s * wLo + hiX - s * wName) / 2;
    glPushMatrix();
    glScalef(s, s, 1);
    labelColor(false);
    zglFontPrint(name, nameX / s, y / s, kLabelFont);
    labelColor(unbounded(name, "unboundedLower"));
    zglFontPrint(loText, loX / s, y / s, kLabelFont);
    labelColor(unbounded(name, "unboundedUpper"));
    zglFontPrint(hiText, hiX / s, y / s, kLabelFont);
    glPopMatrix();
}

struct GridRange {
    double minp1 = 0, maxp1 = 0, minp2 = 0, maxp2 = 0;
};

GridRange rangeOfPair(const char* name1, const char* name2) {
    GridRange r;
    gDuvAvoviData.readGrid(name1, name2, [&](GridSet& g) {
        r.minp1 = g.properties.getD("minp1", 0);
        r.maxp1 = g.properties.getD("maxp1", 0);
        r.minp2 = g.properties.getD("minp2", 0);
        r.maxp2 = g.properties.getD("maxp2", 0);
    });
    return r;
}

// Labels of both axes of a pair (or of the one axis a compact cell shows).
void pairLabels(const char* name1, const char* name2, bool first, bool second, float margin, float unitPx,
                bool onlyMap) {
    GridRange r = rangeOfPair(name1, name2);
    glPushMatrix();
    glScalef(kLabelScale, kLabelScale, kLabelScale);
    // At -100 the x labels' lowest pixels fell past the cell's bottom edge, where the
    // cell cuts them.
    if (first) axisLabels(name1, r.minp1, r.maxp1, margin, -85, unitPx, onlyMap);
    if (second) {
        glRotatef(90, 0, 0, 1);
        axisLabels(name2, r.minp2, r.maxp2, margin, 5, unitPx, onlyMap);
    }
    glPopMatrix();
}

// The cell's pixels per unit of the surface: the orthographic view spans 2 units of the
// projection across the cell, and a unit of the surface is scale of them.
float unitPixels(float cellPx, float scale) { return cellPx / 2 * scale; }

}  // namespace

float duvavoviLabelPixels(float unitPx, float shrink) {
    return zglFontGetLineH(kLabelFont) * kLabelScale * shrink * unitPx;
}

bool duvavoviPairNamesInMargins() { return gDuvAvoviData.paramsInDuvAvovi() > 2; }

namespace {

// Pixels between a cell and its axis name.
const float kMarginGap = 2;

float textWidth(const char* t, const char* font) {
    float tw = 0, th = 0, td = 0;
    zglFontGetDim(t, tw, th, td, font);
    return tw;
}

// How a range may stand beside its name, tried in turn: its ends to three significant
// digits, as the surfaces' own labels, else to two, then closer to the name, then in the
// cards' small text, so that a short cell (the small maps' last row) still shows its range.
struct RangeStyle {
    const char* format;
    float gap;
    const char* font;
};
const RangeStyle kRangeStyles[] = {
    {"%.3g", 8, "controls"}, {"%.2g", 8, "controls"}, {"%.2g", 4, "controls"}, {"%.2g", 4, "verdana8"}};

// The texts of one axis along a side of cell rectangle (x, y, w, h): under it, or left of it
// reading upwards.
void axisTextsBeside(std::vector<DuvavoviAxisText>& out, const char* name, double lo, double hi, float x, float y,
                     float w, float h, int upright) {
    char loText[64], hiText[64];
    float wLo = 0, wName = textWidth(name, "controls"), wHi = 0, length = upright ? h : w;
    const RangeStyle* style = nullptr;
    for (const RangeStyle& s : kRangeStyles) {
        snprintf(loText, sizeof loText, s.format, lo);
        snprintf(hiText, sizeof hiText, s.format, hi);
        wLo = textWidth(loText, s.font), wHi = textWidth(hiText, s.font);
        if (wLo + wName + wHi + 2 * s.gap <= length) {
            style = &s;
            break;
        }
    }
    // Along the side: where each piece starts, from the cell's low edge.
    struct Piece {
        const char* text;
        float at, width;
        bool open;
        const char* font;
    };
    std::vector<Piece> pieces;
    if (style) {
        pieces.push_back({loText, 0, wLo, unbounded(name, "unboundedLower"), style->font});
        pieces.push_back({hiText, length - wHi, wHi, unbounded(name, "unboundedUpper"), style->font});
        pieces.push_back({name, (wLo + length - wHi - wName) / 2, wName, false, "controls"});
    } else {
        pieces.push_back({name, (length - wName) / 2, wName, false, "controls"});
    }
    for (const Piece& p : pieces) {
        DuvavoviAxisText t{p.text, 0, 0, 0, 0, upright, p.open, p.font};
        // Every piece's foot faces the cell.
        float lineH = zglFontGetLineH(p.font);
        if (upright) {
            t.x0 = x - kMarginGap - lineH, t.x1 = x - kMarginGap;
            t.y0 = y + p.at, t.y1 = y + p.at + p.width;
        } else {
            t.x0 = x + p.at, t.x1 = x + p.at + p.width;
            t.y0 = y - kMarginGap - lineH, t.y1 = y - kMarginGap;
        }
        out.push_back(t);
    }
}

}  // namespace

std::vector<DuvavoviAxisText> duvavoviPairAxisTexts(ZUI* container) {
    std::vector<DuvavoviAxisText> out;
    int n = gDuvAvoviData.paramsInDuvAvovi();
    if (!container || n < 2) return out;
    // The cells follow the pairs' order, as the layout places them: the first parameter's
    // column, the second's row.
    ZUI* cell = container->headChild;
    for (int i = 0, j = 0; i < n && cell; i++)
        for (int i2 = i + 1; i2 < n && cell; i2++, j++, cell = cell->nextSibling) {
            if (i2 != n - 1 && i != 0) continue;
            std::string keep1, keep2;
            const char* name1;
            const char* name2;
            if (!pairNames(j, keep1, keep2, name1, name2)) continue;
            GridRange r = rangeOfPair(name1, name2);
            if (i2 == n - 1) axisTextsBeside(out, name1, r.minp1, r.maxp1, cell->x, cell->y, cell->w, cell->h, 0);
            if (i == 0) axisTextsBeside(out, name2, r.minp2, r.maxp2, cell->x, cell->y, cell->w, cell->h, 1);
        }
    return out;
}

void duvavoviPairAxisNamesRender(ZUI* container) {
    if (!duvavoviPairNamesInMargins() || options.getI("duvavoviCompact", 0)) return;
    for (const DuvavoviAxisText& t : duvavoviPairAxisTexts(container)) {
        // The panel's own text colours: white, an open range end orange.
        if (t.open)
            glColor3ub(255, 160, 64);
        else
            glColor3ub(255, 255, 255);
        if (!t.upright) {
            zglFontPrint(t.text.c_str(), t.x0, t.y0, t.font);
            continue;
        }
        // Turned a quarter left: the text's foot faces the cell.
        glPushMatrix();
        glRotatef(90, 0, 0, 1);
        zglFontPrint(t.text.c_str(), t.y0, -t.x1, t.font);
        glPopMatrix();
    }
}

void duvavovi3dRender(ZUI3d* cell, int userid, void*) {
    int k = userid - 1;
    glLineWidth(ZUI_SCALING);
    if (kinJobDuvAvoviWorking()) {
        renderSpatialHash(cell, k);
        return;
    }
    rebuildIfPending();
    if (!heightFields || k < 0 || k >= heightFieldCount || !heightFields[k].filled) return;
    std::string keep1, keep2;
    const char* name1;
    const char* name2;
    if (!pairNames(k, keep1, keep2, name1, name2)) return;
    projectionAndLook(1.6f, 1.6f);
    beginSurfaceState();
    if (k == duvAvoviViewIndex && heightFieldCount >= 2) {
        glPolygonMode(GL_FRONT, GL_LINE);
        glColor4ub(255, 255, 255, 192);
        glRectf(-0.2f, -0.2f, 1.2f, 1.2f);
        glClear(GL_DEPTH_BUFFER_BIT);
    }
    glPushMatrix();
    zviewpointSetupView();
    glDisable(GL_LIGHTING);
    zglDrawStandardAxis(1);
    // Text quads face either way with the camera: both sides filled.
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    if (!duvavoviPairNamesInMargins())
        pairLabels(name1, name2, true, true, 1, unitPixels(std::min(cell->w, cell->h), 1.6f), heightFieldCount == 1);
    polygonModes();
    heightFields[k].render();
    glPopMatrix();
    endSurfaceState();
}

void duvavovi3dRenderCompact(ZUI3d* cell, int userid, void*) {
    glLineWidth(ZUI_SCALING);
    if (kinJobDuvAvoviWorking()) {
        renderSpatialHash(cell, userid - 1);
        return;
    }
    rebuildIfPending();
    if (!heightFields) return;
    int N = gDuvAvoviData.paramsInDuvAvovi(), M = N - 1;
    if (M < 1) return;
    float w = cell->w, h = cell->h, ax = 1, ay = 1;
    if (w > h && w > 0) ax = h / w;
    if (w < h && h > 0) ay = w / h;
    projectionAndLook(ax * 1.6f / (float)M, ay * 1.6f / (float)M);
    beginSurfaceState();
    glPushMatrix();
    zviewpointSetupView();
    glDisable(GL_LIGHTING);
    polygonModes();
    glTranslatef(0, (float)(N - 2), 0);
    for (int i = 0, j = 0; i < N; i++) {
        for (int i2 = i + 1; i2 < N; i2++, j++) {
            if (j >= heightFieldCount || !heightFields[j].filled) continue;
            int m = i, fr = i2 - 1;
            glPushMatrix();
            glTranslatef(1.025f * (float)m, -1.025f * (float)fr, 0);
            bool bottom = fr == M - 1, left = m == 0;
            std::string keep1, keep2;
            const char* name1;
            const char* name2;
            if ((bottom || left) && pairNames(j, keep1, keep2, name1, name2)) {
                glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
                pairLabels(name1, name2, bottom, left, 50, unitPixels(std::min(w * ax, h * ay), 1.6f / (float)M),
                           M == 1);
                polygonModes();
            }
            heightFields[j].render();
            glPopMatrix();
        }
    }
    glPopMatrix();
    endSurfaceState();
}

namespace {

// A width to divide by: a grid over one value (or none) is drawn as if one unit wide.
double drawableWidth(double w) { return std::isfinite(w) && w > 0 ? w : 1.0; }

void pointAt(FitData* f, const char* name1, const char* name2) {
    ParamInfo* a = f ? f->paramByName(name1) : nullptr;
    ParamInfo* b = f ? f->paramByName(name2) : nullptr;
    if (a && b) glVertex2d(a->bestFitVal, b->bestFitVal);
}

void setPoints(FitSet& set, const char* name1, const char* name2) {
    PMutexLock lock(set.mutex);
    for (int i = 0; i < set.fitCount; i++) pointAt(set.ppFitData[i], name1, name2);
}

// The grid's bins and fits; the caller holds the store's grid table lock and the grid's own.
void drawGridLocked(GridSet& g, const char* name1, const char* name2) {
    ZHash2D& hash = g.spatialHash;
    int cols = hash.cols, rows = hash.rows;
    if (!hash.bins || cols <= 0 || rows <= 0) return;
    double x0 = hash.xMin, x1 = hash.xMax, y0 = hash.yMin, y1 = hash.yMax;
    double bw = (x1 - x0) / cols, bh = (y1 - y0) / rows;
    glTranslatef(-0.5f, 0.1f, 0);
    glScaled(0.9 / drawableWidth(x1 - x0), 0.9 / drawableWidth(y1 - y0), 0);
    glTranslated(-x0, -y0, 0);
    glColor3f(0, 0, 1);
    glBegin(GL_LINES);
    for (int i = 0; i < cols; i++) {
        glVertex2d(x0 + i * bw, y0);
        glVertex2d(x0 + i * bw, y0 + (rows - 1) * bh);
    }
    for (int j = 0; j < rows; j++) {
        glVertex2d(x0, y0 + j * bh);
        glVertex2d(x0 + (cols - 1) * bw, y0 + j * bh);
    }
    glEnd();
    glPointSize(ZUI_SCALING);
    glColor3f(1, 1, 1);
    glBegin(GL_POINTS);
    for (int r = 0; r < rows; r++)
        for (int c = 0; c < cols; c++) pointAt(lowestInBin(*hash.getBinByRowCol(r, c)), name1, name2);
    glEnd();
    glPointSize(4 * ZUI_SCALING);
    glColor3f(0, 1, 0);
    glBegin(GL_POINTS);
    {
        PMutexLock lock(gDuvAvoviData.bestFitMutex);
        pointAt(&gDuvAvoviData.bestFit, name1, name2);
    }
    glEnd();
    glPointSize(ZUI_SCALING);
    glColor3f(1, 0, 0);
    glBegin(GL_POINTS);
    setPoints(g.lowerBoundsDetailP1, name1, name2);
    setPoints(g.lowerBoundsDetailP2, name1, name2);
    glEnd();
}

}  // namespace

void renderSpatialHash(ZUI3d* cell, int pairIndex) {
    std::string keep1, keep2;
    const char* name1;
    const char* name2;
    if (!cell || !pairNames(pairIndex, keep1, keep2, name1, name2)) return;
    gDuvAvoviData.readGrid(name1, name2, [&](GridSet& g) {
        cell->begin3d(1);
        drawGridLocked(g, name1, name2);
        cell->end3d();
    });
}
