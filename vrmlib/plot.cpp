// plot.cpp: the 2-D plot axes grid.
#include "plot.h"

#include <GL/gl.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <vector>

#include "plotaxislabels.h"
#include "zglfont.h"
#include "zgltools.h"

// Draws 2-D plot grids with their axis labels through OpenGL, in a double-precision form with
// optional log axes and a single-precision form that can fill the viewport. Both turn a range into
// a major step, gather the segments in batches and send minor, major and axis lines in that order,
// so that later ones cover earlier ones. Labels come last, in window pixels, after the plot corner
// has been projected under the caller's matrix. Lines and labels go through the shared
// plotGridOutput table, and the colours are globals read at each draw, so a setter affects only
// later grids.
float gridMajorColor[3] = {0.2f, 0.2f, 0.2f};
float gridMinorColor[3] = {0.75f, 0.75f, 0.75f};
float gridAxisColor[3] = {0.f, 0.f, 0.f};
float gridLegendColor[3] = {1.f, 1.f, 1.f};

namespace {

// xy holds four doubles per segment (x0, y0, x1, y1), so lineCount is a quarter of its length.
// Width and colour stay set in the GL state afterwards.
void glLines(float width, const float* rgb, const double* xy, int lineCount) {
    glLineWidth(width);
    glColor3fv(rgb);
    glBegin(GL_LINES);
    for (int i = 0; i < lineCount; i++) glVertex2d(xy[4 * i], xy[4 * i + 1]), glVertex2d(xy[4 * i + 2], xy[4 * i + 3]);
    glEnd();
}

void fontLabel(const char* text, float x, float y) { zglFontPrint(text, x, y, "controls", 1); }

void set3(float* c, float r, float g, float b) { c[0] = r, c[1] = g, c[2] = b; }

void set3ub(float* c, unsigned char r, unsigned char g, unsigned char b) {
    set3(c, (float)r / 255.f, (float)g / 255.f, (float)b / 255.f);
}

// Positions are whole multiples of the step, so anything this close to zero is a
// rounding residue of zero itself, whatever the axis's scale.
bool isZeroPosition(double v, double step) { return fabs(v) < 1e-3 * fabs(step); }

// Segments gathered for one batch.
struct Batch {
    std::vector<double> xy;
    void add(double x0, double y0, double x1, double y1) { xy.insert(xy.end(), {x0, y0, x1, y1}); }
    // Goes through the replaceable output table instead of calling glLines directly; an empty
    // batch makes no call at all.
    void emit(float width, const float* rgb) const {
        if (!xy.empty()) plotGridOutput.lines(width, rgb, xy.data(), (int)(xy.size() / 4));
    }
};

// The major positions of one axis of the double-precision grid.
struct AxisPlan {
    // Stays 0 when no usable step or count was found; callers then leave out both the lines and
    // the labels of this axis.
    int ok = 0;
    int isLog = 0;
    double step = 0.;
    double first = 0.;
    int count = 0;  // major positions
};

// Log axes take lo and hi as base-10 exponents and step one decade at a time. Example: lo = -1.5,
// hi = 0.3 gives range 1 + 1.5 = 2.5, n = 2, first = -2 and count = 4, so the positions are -2,
// -1, 0 and 1.
AxisPlan planAxis(double lo, double hi, int isLog) {
    AxisPlan a;
    a.isLog = isLog;
    double range;
    if (isLog) {
        range = ceil(hi) - lo;
        a.step = 1.;
    } else {
        range = hi - lo;
        a.step = plotAxisStep(lo, hi);
        // Written as a negated comparison so that a NaN step is refused as well as zero or a
        // negative one.
        if (!(a.step > 0.)) return a;
    }
    double n = floor(range / a.step);
    // The upper limit leaves room for the + 2 below within an int; NaN fails both comparisons and
    // is refused too.
    if (!(n >= (double)INT_MIN && n <= (double)(INT_MAX - 2))) return a;
    a.ok = 1;
    // One extra position because n steps have n + 1 ends, and another because first may lie up to
    // a step below lo. With lo = 3, hi = 27 and a step of 10, n = 2 and the four positions 0, 10,
    // 20, 30 enclose the range.
    a.count = n + 2 < 1 ? 1 : (int)n + 2;
    a.first = floor(lo / a.step) * a.step;
    return a;
}

// The major positions, accumulated by repeated addition as the labels are.
std::vector<double> majorPositions(const AxisPlan& a) {
    std::vector<double> out;
    double p = a.first;
    for (int i = 0; i < a.count; i++, p += a.step) out.push_back(p);
    return out;
}

// Lines across the other axis's extent: vertical for x (runs bottom to top),
// horizontal for y.
void addCross(Batch& b, int isX, double v, double lo, double hi) {
    if (isX)
        b.add(v, lo, v, hi);
    else
        b.add(lo, v, hi, v);
}

// Minor divisions of a linear step: a step of 2 or 5 times a power of ten is divided
// into 4 or 5, so that minor lines stay as far apart as those of a decimal step.
int minorDivisions(double step) {
    // Scales the step to its leading digit: 0.05 has floor(log10) = -2, so m = 5 and the minor
    // lines are 0.01 apart. The 0.1 tolerance below absorbs rounding in pow and log10.
    double m = step / pow(10., floor(log10(step)));
    return fabs(m - 2.) < 0.1 ? 4 : fabs(m - 5.) < 0.1 ? 5 : 10;
}

void minorLines(const AxisPlan& a, int isX, double lo, double hi) {
    Batch b;
    // On a log axis k runs over 1 to 9 within each decade, which puts k = 2 at p + 0.301. There k
    // = 1 falls on the major line itself, which is drawn over it later.
    int n = a.isLog ? 10 : minorDivisions(a.step);
    for (double p : majorPositions(a))
        for (int k = 1; k < n; k++)
            addCross(b, isX, a.isLog ? p + log10((double)k) * a.step : p + k * a.step / n, lo, hi);
    b.emit(1.f, gridMinorColor);
}

void majorLines(const AxisPlan& a, int isX, double lo, double hi) {
    Batch b;
    for (double p : majorPositions(a)) addCross(b, isX, p, lo, hi);
    b.emit(2.f, gridMajorColor);
}

// Pixels kept free between neighbouring labels.
const double LABEL_GAP = 6.;

float labelWidth(const char* text) {
    float w = 0.f, h = 0.f, d = 0.f;
    zglFontGetDim(text, w, h, d, "controls");
    return w;
}

float labelHeight() { return zglFontGetLineH("controls"); }

// Only every stride-th position of the axis has a label, counted from zero so that the
// labels keep round values.
bool labelled(double v, double step, int stride) {
    // Example with step 10 and stride 3: v = -30 gives k = -3 and remainder 0, so it is labelled,
    // while v = 20 leaves 2 and is not. Rounding first removes the drift of the accumulated
    // positions.
    if (stride <= 1) return true;
    double k = std::round(v / step);
    return std::fmod(std::fabs(k), (double)stride) < 0.5;
}

// Gives plotAxisLabels a measuring callback that returns double.
double labelWidthPx(const char* text) { return labelWidth(text); }

// The labels of a y axis heightPx high, whether inside or outside the data area; those
// outside may reach roomAbovePx above it.
std::vector<PlotAxisLabel> yAxisLabels(double bottom, double top, int logY, double heightPx, double roomAbovePx = 0.) {
    // Labels of a y axis are stacked, so the room each takes along the axis is the line height,
    // not the text width, and half the usual gap is enough.
    PlotAxis a;
    a.lo = bottom, a.hi = top, a.lengthPx = heightPx, a.isLog = logY;
    a.textAlong = 0, a.sizePx = labelHeight(), a.gapPx = LABEL_GAP / 2;
    a.roomPastHighPx = roomAbovePx;
    return plotAxisLabels(a, labelWidthPx);
}

// The labels of a y axis that has a grid to label (none on an empty or inverted range).
std::vector<PlotAxisLabel> yAxisLabelsIfGridded(double bottom, double top, int logY, double heightPx,
                                                double roomAbovePx) {
    // Applies the same range and plan tests as the grid itself, so labels never appear beside an
    // axis that has no lines.
    if (!(top - bottom > 0.) || !(heightPx > 0.) || !planAxis(bottom, top, logY).ok) return {};
    return yAxisLabels(bottom, top, logY, heightPx, roomAbovePx);
}

// The labels of both axes, bottom left corner at (cornerX, cornerY) in window pixels, the
// axes widthPx and heightPx long. An x label does not start where a y label stands in
// the bottom left corner: the two would run together.
void axisLabels(double left, double bottom, double right, double top, int logX, int logY, int skipX, int skipY,
                double cornerX, double cornerY, double widthPx, double heightPx) {
    double h = labelHeight();
    // The y labels are laid out before the x labels because the x axis needs their widths; when
    // they are skipped the list stays empty and reserves nothing.
    std::vector<PlotAxisLabel> ys;
    if (!skipY) ys = yAxisLabels(bottom, top, logY, heightPx);
    if (!skipX) {
        PlotAxis a;
        a.lo = left, a.hi = right, a.lengthPx = widthPx, a.isLog = logX, a.gapPx = LABEL_GAP;
        // Only y labels starting less than one line height above the corner can collide with the
        // row of x labels. One 30 pixels wide moves the first allowed x start to 2 + 30 + 6 = 38.
        for (const PlotAxisLabel& y : ys)
            if (y.start < h) a.minStartPx = std::max(a.minStartPx, 2. + labelWidth(y.text.c_str()) + LABEL_GAP);
        for (const PlotAxisLabel& x : plotAxisLabels(a, labelWidthPx))
            plotGridOutput.label(x.text.c_str(), (float)(cornerX + x.start), (float)cornerY);
    }
    for (const PlotAxisLabel& y : ys) plotGridOutput.label(y.text.c_str(), (float)(cornerX + 2.), (float)(cornerY + y.start));
}

// Labels are drawn in window pixels: the modelview becomes the pixel matrix.
void beginLabels() {
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    zglPixelMatrixFirstQuadrant();
    glColor3fv(gridLegendColor);
}

void endLabels() {
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
}

// ---- single precision ----------------------------------------------------

float floatStep(float range) {
    // The logarithm divided by 2.3025851 is base 10, so decade is the largest power of ten not
    // above the range. A range of 50 gives step 10; a range of 10 is below 1.1 * 10 and gives step
    // 1, since a step of 10 would leave hardly any lines.
    float decade = powf(10.f, floorf(logf(range) / 2.3025851f));
    return range < 1.1f * decade ? decade / 10.f : decade;
}


// The viewport's corners on the plane z = 0 and the viewport's size.
struct ViewportOnZ0 {
    float a[3] = {0, 0, 0}, b[3] = {0, 0, 0};
    int w = 0, h = 0;
    ViewportOnZ0() {
        GLint vp[4];
        glGetIntegerv(GL_VIEWPORT, vp);
        w = vp[2], h = vp[3];
        float origin[3] = {0, 0, 0}, normal[3] = {0, 0, 1};
        float corner0[2] = {0.f, 0.f}, corner1[2] = {(float)w, (float)h};
        zglProjectScreenCoordsOnWorldPlane(corner0, origin, normal, a);
        zglProjectScreenCoordsOnWorldPlane(corner1, origin, normal, b);
    }
    // World units per pixel: a span of 8 across 800 pixels gives 0.01.
    float dx() const { return (b[0] - a[0]) / (float)w; }
    float dy() const { return (b[1] - a[1]) / (float)h; }
};

}  // namespace

// The table that drawing reads at each call; assigning other functions redirects all lines and
// labels, and plotGridOutputDefault keeps the GL pair for restoring it.
PlotGridOutput plotGridOutput = {glLines, fontLabel};
const PlotGridOutput plotGridOutputDefault = {glLines, fontLabel};

// ---------------------------------------------------------------------------
// Colours
// ---------------------------------------------------------------------------

void plotGridMajorColor3f(float r, float g, float b) { set3(gridMajorColor, r, g, b); }
void plotGridMinorColor3f(float r, float g, float b) { set3(gridMinorColor, r, g, b); }
void plotGridAxisColor3f(float r, float g, float b) { set3(gridAxisColor, r, g, b); }
void plotGridMajorColor3ub(unsigned char r, unsigned char g, unsigned char b) { set3ub(gridMajorColor, r, g, b); }
void plotGridMinorColor3ub(unsigned char r, unsigned char g, unsigned char b) { set3ub(gridMinorColor, r, g, b); }
void plotGridAxisColor3ub(unsigned char r, unsigned char g, unsigned char b) { set3ub(gridAxisColor, r, g, b); }
void plotGridLegendColor3ub(unsigned char r, unsigned char g, unsigned char b) { set3ub(gridLegendColor, r, g, b); }

// ---------------------------------------------------------------------------
// Grids
// ---------------------------------------------------------------------------

void plotGridlinesLinLog(double left, double bottom, double right, double top, double pixelW, double pixelH,
                         int logX, int logY, int skipMinor, int skipXLabels, int skipYLabels) {
    // Refuses empty and inverted ranges, and NaN bounds as well, because the comparisons are
    // negated.
    if (!(right - left > 0.) || !(top - bottom > 0.)) return;
    AxisPlan ax = planAxis(left, right, logX), ay = planAxis(bottom, top, logY);
    if (!skipMinor) {
        if (ax.ok) minorLines(ax, 1, bottom, top);
        if (ay.ok) minorLines(ay, 0, left, right);
    }
    if (ax.ok) majorLines(ax, 1, bottom, top);
    if (ay.ok) majorLines(ay, 0, left, right);
    Batch axes;
    // The axis lines sit at coordinate 0 whatever the range; on a log axis that is the value 1.
    axes.add(left, 0., right, 0.);
    axes.add(0., bottom, 0., top);
    axes.emit(4.f, gridAxisColor);

    double cornerPt[3] = {left, bottom, 0.}, cornerPx[3];
    zglProjectWorldCoordsOnScreenPlane(cornerPt, cornerPx);
    beginLabels();
    // An axis whose plan failed is treated as skipped. Dividing the extents by the world size of a
    // pixel gives the lengths in pixels: 10 units at 0.02 per pixel are 500 pixels.
    axisLabels(left, bottom, right, top, logX, logY, skipXLabels || !ax.ok, skipYLabels || !ay.ok, cornerPx[0],
               cornerPx[1], (right - left) / pixelW, (top - bottom) / pixelH);
    endLabels();
}

double plotYLabelsOutsideWidth(double bottom, double top, double heightPx, int logY, double roomAbovePx) {
    // A negative start tells "no labels", which returns 0, from labels of zero width, which still
    // need the gap on both sides.
    double widest = -1.;
    for (const PlotAxisLabel& y : yAxisLabelsIfGridded(bottom, top, logY, heightPx, roomAbovePx))
        widest = std::max(widest, (double)labelWidth(y.text.c_str()));
    return widest < 0. ? 0. : std::ceil(widest + 2. * PLOT_Y_LABEL_GAP);
}

void plotYLabelsOutside(double left, double bottom, double top, double pixelH, int logY, double roomAbovePx) {
    if (!(pixelH > 0.)) return;
    double cornerPt[3] = {left, bottom, 0.}, cornerPx[3];
    zglProjectWorldCoordsOnScreenPlane(cornerPt, cornerPx);
    // Lays the labels out with the same helper as plotYLabelsOutsideWidth, so the width reserved
    // there fits these labels if it was given the same range, pixel height and room above.
    std::vector<PlotAxisLabel> ys = yAxisLabelsIfGridded(bottom, top, logY, (top - bottom) / pixelH, roomAbovePx);
    if (ys.empty()) return;
    beginLabels();
    for (const PlotAxisLabel& y : ys) {
        // Right-aligns the labels: each one ends a gap to the left of the plot's edge, whatever
        // its width.
        double x = cornerPx[0] - PLOT_Y_LABEL_GAP - labelWidth(y.text.c_str());
        plotGridOutput.label(y.text.c_str(), (float)x, (float)(cornerPx[1] + y.start));
    }
    endLabels();
}

void plotGridlines(float left, float bottom, float right, float top, float pixelW, float pixelH) {
    if (!(right - left > 0.f) || !(top - bottom > 0.f)) return;
    float sx = floatStep(right - left), sy = floatStep(top - bottom);
    // Starts and ends on multiples of the step outside the range. For left = 0.3 and right = 4.7
    // the step is 1, so fx = -1 and lx = 5.
    float fx = floorf(left / sx) * sx - sx, lx = floorf(right / sx) * sx + sx;
    float fy = floorf(bottom / sy) * sy - sy, ly = floorf(top / sy) * sy + sy;
    Batch minor, major, axes;
    zglForEachStep(fx, lx, sx / 10.f, [&](float x) { minor.add(x, bottom, x, top); });
    zglForEachStep(fy, ly, sy / 10.f, [&](float y) { minor.add(left, y, right, y); });
    zglForEachStep(fx, lx, sx, [&](float x) { major.add(x, bottom, x, top); });
    zglForEachStep(fy, ly, sy, [&](float y) { major.add(left, y, right, y); });
    axes.add(left, 0., right, 0.);
    axes.add(0., bottom, 0., top);
    minor.emit(1.f, gridMinorColor);
    major.emit(2.f, gridMajorColor);
    axes.emit(4.f, gridAxisColor);
    // Without valid pixel sizes the lines are still drawn, but no labels.
    if (!(pixelW > 0.f) || !(pixelH > 0.f)) return;

    // Three points are projected together: the plot corner, then the first and last grid
    // crossings. Their pixel positions are px[0..2], px[3..5] and px[6..8].
    float pts[9] = {left, bottom, 0.f, fx, fy, 0.f, lx, ly, 0.f}, px[9];
    zglProjectWorldCoordsVecOnScreenPlane(pts, px, 3);
    // Pixels per major step. With fx = -1, lx = 5 and sx = 1 there are 6 steps, so 600 pixels
    // between the end crossings give dx = 100.
    float dx = (px[6] - px[3]) / ((lx - fx) / sx), dy = (px[7] - px[4]) / ((ly - fy) / sy);
    if (!(dx > 0.f)) return;
    beginLabels();
    char text[64];
    if (px[6] >= px[3]) {
        // Keeps the label row at least 5 pixels above the window's bottom when the plot's lower
        // edge is below it, but never above the plot's top. With px[1] = -40 and a height of 300
        // the row is at 5; with a height of 30 it stays at -10.
        float y = fminf(fmaxf(px[1], 5.f), px[1] + (top - bottom) / pixelH);
        float widest = 0.f;
        // The width is estimated from both ends and the second position only, and that one stride
        // then serves the whole axis.
        for (float v : {fx, lx, fx + sx}) {
            snprintf(text, sizeof text, "%g", (double)v);
            widest = std::max(widest, labelWidth(text));
        }
        int stride = plotLabelStride(dx, widest, LABEL_GAP);
        float v = fx;
        zglForEachStep(px[3], px[6], dx, [&](float x) {
            // Zero gets no label on this axis, as the y loop below prints it. Resetting v also
            // drops the rounding residue before the next addition.
            if (isZeroPosition(v, sx))
                v = 0.f;
            else if (labelled(v, sx, stride))
                snprintf(text, sizeof text, "%g", (double)v), plotGridOutput.label(text, x + 2.f, y);
            // v follows the pixel position x in step, so it must advance on every call, including
            // those that print nothing.
            v += sx;
        });
    }
    if (dy > 0.f && px[7] >= px[4]) {
        float x = fminf(fmaxf(px[0], 5.f), px[0] + (right - left) / pixelW) + 2.f;
        int stride = plotLabelStride(dy, labelHeight(), LABEL_GAP / 2);
        float v = fy;
        zglForEachStep(px[4], px[7], dy, [&](float y) {
            // Snapped before printing, so that zero reads "0" and not a tiny residue in exponent
            // form. Unlike on the x axis, it is then labelled.
            if (isZeroPosition(v, sy)) v = 0.f;
            if (labelled(v, sy, stride)) {
                snprintf(text, sizeof text, "%g", (double)v);
                plotGridOutput.label(text, x, y);
            }
            v += sy;
        });
    }
    endLabels();
}

int plotLabelStride(double stepPx, double sizePx, double gapPx) {
    // A step that is not positive, or one wide enough for a label and its gap, needs no thinning.
    if (!(stepPx > 0.) || !(sizePx + gapPx > stepPx)) return 1;
    // Size 40 and gap 6 on steps of 20 pixels give 46 / 20 = 2.3, so every third position is
    // labelled.
    double n = std::ceil((sizePx + gapPx) / stepPx);
    // Limited before the cast, since converting a double too large for an int is undefined.
    return n >= (double)INT_MAX ? INT_MAX : (int)n;
}

void plotGridlines3d(float, float, float, float, float, float, float, float, float) {}

// ---------------------------------------------------------------------------
// Camera
// ---------------------------------------------------------------------------

void plotUsingViewpointGetBoundFullscreen(float& left, float& top, float& right, float& bottom) {
    ViewportOnZ0 v;
    left = v.a[0], bottom = v.a[1], right = v.b[0], top = v.b[1];
}

void plotUsingViewpointGetPixelDXDY(float& dx, float& dy) {
    ViewportOnZ0 v;
    dx = v.dx(), dy = v.dy();
}

void plotUsingViewpointGridlinesFullscreen() {
    // One instance supplies both the bounds and the pixel size, so the two describe the same
    // camera.
    ViewportOnZ0 v;
    plotGridlines(v.a[0], v.a[1], v.b[0], v.b[1], v.dx(), v.dy());
}
