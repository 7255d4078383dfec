// zuiplot3d.cpp: the 3-D plot widget: the scene box, the legend (scales, walls,
// axes, dotted grid), the camera set-up around the creator's callback, and
// animation keys.
#include "zuiplot3d.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "zglfont.h"
#include "zglfw3tools.h"
#include "zgltools.h"
#include "zmousemsg_glfw3.h"
#include "zmsg.h"

namespace {

// An axis that is empty, inverted or not finite gets this length instead.
const float kGuardRange = 1;

void guardAxis(float lo, float& hi) {
    // A low edge that is not finite leaves the axis as it is, since no high edge could be derived
    // from it. Otherwise 5..5 becomes 5..6, and so does 5..3.
    if (!std::isfinite(lo)) return;
    if (!std::isfinite(hi) || !(hi > lo)) hi = lo + kGuardRange;
}

FVec3 operator+(FVec3 a, FVec3 b) { return FVec3(a.x + b.x, a.y + b.y, a.z + b.z); }
FVec3 operator*(FVec3 a, float k) { return FVec3(a.x * k, a.y * k, a.z * k); }

// Adds one segment; the caller must have opened glBegin(GL_LINES). quad below needs GL_QUADS in
// the same way.
void line(FVec3 a, FVec3 b) {
    glVertex3f(a.x, a.y, a.z);
    glVertex3f(b.x, b.y, b.z);
}

void quad(FVec3 n, FVec3 a, FVec3 b, FVec3 c, FVec3 d) {
    glNormal3f(n.x, n.y, n.z);
    for (FVec3 p : {a, b, c, d}) glVertex3f(p.x, p.y, p.z);
}

// A label's box in window pixels as the current matrices show it.
struct PixelBox {
    float x0, y0, x1, y1;
    // Boxes meet when they overlap or are less than gap apart. With a gap of 3, a box ending at x
    // = 10 meets one starting at 12 but not one starting at 13, given that their rows overlap.
    bool meets(const PixelBox& o, float gap) const {
        return x0 < o.x1 + gap && o.x0 < x1 + gap && y0 < o.y1 + gap && o.y0 < y1 + gap;
    }
};

// The window box of text printed at q with the text scales k (one font unit is 1 / k).
PixelBox textPixelBox(const char* text, const char* font, FVec3 q, FVec3 k) {
    float w = 0, h = 0, d = 0;
    zglFontGetDim(text, w, h, d, font);
    PixelBox b{1e30f, 1e30f, -1e30f, -1e30f};
    // All four corners are projected, because in a turned scene any of them can be the outermost
    // in the window. The box starts inside out, so the first corner sets every side.
    for (float cx : {0.f, w / k.x})
        for (float cy : {0.f, h / k.y}) {
            float world[3] = {q.x + cx, q.y + cy, q.z}, win[3];
            zglProjectWorldCoordsOnScreenPlane(world, win);
            b.x0 = std::min(b.x0, win[0]), b.x1 = std::max(b.x1, win[0]);
            b.y0 = std::min(b.y0, win[1]), b.y1 = std::max(b.y1, win[1]);
        }
    return b;
}

// Pixels kept between two tick labels of a 3-D axis.
const float kLabelGapPx = 3;

// Pixels kept between a label and the widget's edge.
const float kEdgePx = 1;

// Where the text printed at q must stand instead so that its box lies inside the window
// rectangle r (its left or bottom edge kept when it is wider or taller than r). The
// text's plane is x-y at q.z: a shift in pixels is turned back into world units through
// the projection's derivative there; a plane seen edge-on keeps q.
FVec3 textMovedInside(const char* text, const char* font, FVec3 q, FVec3 k, const PixelBox& r) {
    PixelBox b = textPixelBox(text, font, q, k);
    // The right and top sides are tested first, then left and bottom with the shift so far
    // included. The later test wins, which is what keeps the left or bottom edge of an oversized
    // text.
    float dx = 0, dy = 0;
    if (b.x1 > r.x1 - kEdgePx) dx = r.x1 - kEdgePx - b.x1;
    if (b.x0 + dx < r.x0 + kEdgePx) dx = r.x0 + kEdgePx - b.x0;
    if (b.y1 > r.y1 - kEdgePx) dy = r.y1 - kEdgePx - b.y1;
    if (b.y0 + dy < r.y0 + kEdgePx) dy = r.y0 + kEdgePx - b.y0;
    if (dx == 0 && dy == 0) return q;
    float u = 1 / k.x, v = 1 / k.y;
    float o[3] = {q.x, q.y, q.z}, ax[3] = {q.x + u, q.y, q.z}, ay[3] = {q.x, q.y + v, q.z}, po[3], px[3], py[3];
    zglProjectWorldCoordsOnScreenPlane(o, po);
    zglProjectWorldCoordsOnScreenPlane(ax, px);
    zglProjectWorldCoordsOnScreenPlane(ay, py);
    // These are the pixel movements for a step of one font unit: (a, c) along the text's x and
    // (bb, d) along its y.
    float a = px[0] - po[0], c = px[1] - po[1], bb = py[0] - po[0], d = py[1] - po[1];
    float det = a * d - bb * c;
    if (!(std::fabs(det) > 1e-6f)) return q;
    // This solves a * su + bb * sv = dx and c * su + d * sv = dy for the shift in font units. With
    // a = d = 0.5 and no cross terms, dx = -10 gives su = -20, which u then turns into world
    // units.
    float su = (d * dx - bb * dy) / det, sv = (a * dy - c * dx) / det;
    return FVec3(q.x + su * u, q.y + sv * v, q.z);
}

// Where text printed at the end q of a tick drawn from q - tick must stand instead so
// that its box lies beyond that end as the window shows the tick: a tick that points left
// (or down) more than it points down (left) would otherwise have its text run back over
// the tick and the box's edge it stands on. Along the other direction the text keeps its
// place, so that it stays level with its tick.
FVec3 textBeyondTick(const char* text, const char* font, FVec3 q, FVec3 tick, FVec3 k) {
    float end[3] = {q.x, q.y, q.z}, base[3] = {q.x - tick.x, q.y - tick.y, q.z - tick.z}, pe[3], pb[3];
    zglProjectWorldCoordsOnScreenPlane(end, pe);
    zglProjectWorldCoordsOnScreenPlane(base, pb);
    float dx = pe[0] - pb[0], dy = pe[1] - pb[1];
    // The rectangle is open on every side, and at most one side is closed below, so the text can
    // only be pushed along the tick's main direction.
    PixelBox r{-1e30f, -1e30f, 1e30f, 1e30f};
    // textMovedInside keeps kEdgePx from the side it is given, so that pixel is added back here.
    // For a tick ending at x = 100 the side is 98 and the text ends at 97 at most, 3 pixels from
    // the tick. A tick at exactly 45 degrees down and left counts as pointing left.
    if (dx < 0 && -dx >= std::fabs(dy))
        r.x1 = pe[0] - kLabelGapPx + kEdgePx;
    else if (dy < 0 && -dy > std::fabs(dx))
        r.y1 = pe[1] - kLabelGapPx + kEdgePx;
    else
        return q;
    return textMovedInside(text, font, q, k, r);
}

}  // namespace

ZUIPlot3d ZUIPlot3d::templateCopy("ZUIPlot3d", "ZUIPanel");
// Key and Viewpoint_MouseDrag have no branch in handleMsg; they are listed because it passes them
// on to the camera.
static ZUIListen listenZUIPlot3d("ZUIPlot3d", "ZUIPlot_Reset MouseClick ZUIMouseClickOn KeyDown Key Viewpoint_MouseDrag");

ZUIPlot3d::ZUIPlot3d(const char* className, const char* superName)
    : ZUIPanel(className, superName), camera(), angleX(0), angleY(0) {
    for (int i = 0; i < 16; i++) {
        // Elements 0, 5, 10 and 15 are the diagonal, so both reference matrices start as the
        // identity.
        camera.referenceModel[i] = camera.referenceProj[i] = (i % 5 == 0) ? 1 : 0;
    }
    camera.zviewpointSetButtons('M', 'R');
    camera.keyRotateStep = 0.15707964f;
    camera.mode = 0;
    camera.zviewpointReset();
}

void ZUIPlot3d::factoryInit() {
    ZUIPanel::factoryInit();
    for (const char* k : {"x0", "y0", "z0"}) putF(k, -1);
    for (const char* k : {"x1", "y1", "z1"}) putF(k, 1);
    putI("viewmode", 0);
    putI("clipMessagesToBounds", 1);
    putI("drawQuads", 1);
    putS("quadColor", "0x80808080");
    putS("quadGridColor", "0xA0A0A080");
    putS("axesColor", "0x000000FF");
    // This replaces the middle and right buttons chosen in the constructor. The two angles below
    // repeat the entry for viewmode 0 in getAnglesForViewmode and must stay equal to it, or a
    // reset would not return to the first view.
    camera.zviewpointSetButtons('L', 'R');
    angleX = 22.5f;
    angleY = -45.f;
}

int ZUIPlot3d::layoutQueryNonContainer(float, float, float, float, float& outW, float& outH, int) {
    outW = 100;
    outH = 100;
    return 0;
}

// ---------------------------------------------------------------------------
// Scene box and ticks
// ---------------------------------------------------------------------------

void ZUIPlot3d::getRanges(float& x0, float& x1, float& y0, float& y1, float& z0, float& z1) {
    x0 = getF("x0", -1), x1 = getF("x1", 1);
    y0 = getF("y0", -1), y1 = getF("y1", 1);
    z0 = getF("z0", -1), z1 = getF("z1", 1);
    // On a log axis both z edges become exponents. For z1 = 1000 the top is 3, and a z0 of zero or
    // less gives -2. For z1 = 0.001 the top is -3, so such a z0 gives -4, one decade lower.
    if (getI("plotLogZ", 0)) {
        float top = z1 > 0 ? std::log10(z1) : 0;
        z0 = z0 > 0 ? std::log10(z0) : std::fmin(-2.f, top - 1);
        z1 = top;
    }
    // The guard comes after the logarithm and so works on exponents: z from 100 to 100 becomes
    // 2..3. Callers divide by these lengths and rely on them being positive.
    guardAxis(x0, x1);
    guardAxis(y0, y1);
    guardAxis(z0, z1);
}

// Works out the factors that make all three axes equally long. With half lengths 1, 5 and 5 the x
// scale is 5 and the others are 1. The six edges are returned scaled, while center and half stay
// in data units. The border is a share f of the half length on either side: x from -1 to 1 with f
// = 0.1 gives edges at -5.5 and 5.5.
ZUIPlot3dBox ZUIPlot3d::getSceneScaledDimsWithBorder(float f) {
    float x0, x1, y0, y1, z0, z1;
    getRanges(x0, x1, y0, y1, z0, z1);
    ZUIPlot3dBox b;
    b.half = FVec3((x1 - x0) / 2, (y1 - y0) / 2, (z1 - z0) / 2);
    b.center = FVec3(x0 + b.half.x, y0 + b.half.y, z0 + b.half.z);
    float m = std::fmax(b.half.x, std::fmax(b.half.y, b.half.z));
    b.scale = FVec3(m / b.half.x, m / b.half.y, m / b.half.z);
    b.left = (x0 - b.half.x * f) * b.scale.x;
    b.right = (x1 + b.half.x * f) * b.scale.x;
    b.bottom = (y0 - b.half.y * f) * b.scale.y;
    b.top = (y1 + b.half.y * f) * b.scale.y;
    b.nearZ = (z0 - b.half.z * f) * b.scale.z;
    b.farZ = (z1 + b.half.z * f) * b.scale.z;
    return b;
}

// The same box in data units with all scales 1. Unlike the scaled version, half grows with the
// border here: a half length of 1 with f = 0.25 becomes 1.25.
ZUIPlot3dBox ZUIPlot3d::getSceneDimsWithBorder(float f) {
    ZUIPlot3dBox b = getSceneScaledDimsWithBorder(0);
    b.scale = FVec3(1, 1, 1);
    if (f != 0) b.half = b.half * (1 + f);
    b.left = b.center.x - b.half.x, b.right = b.center.x + b.half.x;
    b.bottom = b.center.y - b.half.y, b.top = b.center.y + b.half.y;
    b.nearZ = b.center.z - b.half.z, b.farZ = b.center.z + b.half.z;
    return b;
}

// An unknown mode returns 0 and leaves both angles untouched, so applyViewmode then keeps the
// current view.
int ZUIPlot3d::getAnglesForViewmode(int mode, float& ax, float& ay) {
    static const float angles[3][2] = {{22.5f, -45.f}, {0.f, -90.f}, {0.f, 0.f}};
    if (mode < 0 || mode > 2) return 0;
    ax = angles[mode][0];
    ay = angles[mode][1];
    return 1;
}

// The step is the power of ten at or below the range, or a tenth of it when the range is barely
// longer than that power. The default axis with its border, -1.1..1.1, has range 2.2 and step 1,
// so 3 ticks start at -1. A range of 1.05 would get steps of 0.1.
void ZUIPlot3d::legendTickValues(float low, float high, float& first, float& step, int& count) {
    guardAxis(low, high);
    float range = high - low;
    float r = std::pow(10.f, std::floor(std::log10(range)));
    step = range < 1.1f * r ? r / 10 : r;
    count = (int)std::floor(range / step) + 1;
    first = std::ceil(low / step) * step;
}

// The sum that mirrors z inside its range: z becomes z0 + z1 - z, so in 0..10 the value 2 is drawn
// at 8. On a log axis the sum is of exponents.
float ZUIPlot3d::zShift() {
    float x0, x1, y0, y1, z0, z1;
    getRanges(x0, x1, y0, y1, z0, z1);
    return z0 + z1;
}

void ZUIPlot3d::stepAnimation(int step) {
    int n = getI("numFrames", 0), i = getI("frameIndex", 0) + step;
    // Stepping past the last frame goes to the first and stepping back from the first goes to the
    // last: with 10 frames, 9 leads to 0 and 0 leads to 9.
    if (i >= n) i = 0;
    if (i < 0) i = n - 1;
    putI("frameIndex", i);
}

// ---------------------------------------------------------------------------
// Legend
// ---------------------------------------------------------------------------

std::vector<ZUIPlot3dLabel> ZUIPlot3d::legendScaleLabels(FVec3 a, FVec3 b, FVec3 tick,
                                                         float first, float offset, float step,
                                                         int count) {
    FVec3 d(b.x - a.x, b.y - a.y, b.z - a.z);
    float len = d.mag();
    // Ends that coincide leave the direction zero, so all ticks fall on a instead of dividing by
    // zero.
    if (len > 0) d = d * (1 / len);
    FVec3 p = a + d * offset, stepVec = d * step;
    std::vector<ZUIPlot3dLabel> out;
    float value = first;
    for (int i = 0; i < count; i++, p = p + stepVec) {
        // The value is rounded to a multiple of the step each time, so float errors do not build
        // up and show in the printed numbers. The label stands at the outer end of its tick.
        float rounded = std::floor(value / step + 0.5f) * step;
        out.push_back({rounded, p + tick});
        value = rounded + step;
    }
    return out;
}

void ZUIPlot3d::zglLegendScale(FVec3 a, FVec3 b, FVec3 tick, float first, float offset,
                               float step, float count, FVec3 textScale, const char* title,
                               int isLog) {
    // Draws one axis line from a to b with its ticks, then places and prints the numbers and the
    // name. The offset is the distance from a to the first tick. Texts are chosen in full before
    // any is printed, as the name can push out tick labels.
    int n = (int)count;
    std::vector<ZUIPlot3dLabel> labels = legendScaleLabels(a, b, tick, first, offset, step, n);
    glBegin(GL_LINES);
    line(a, b);
    for (const ZUIPlot3dLabel& l : labels) {
        FVec3 p(l.at.x - tick.x, l.at.y - tick.y, l.at.z - tick.z);
        line(p, l.at);
    }
    glEnd();
    // k is the number of font units per data unit. An axis with twice the half length gets half
    // the k, so its text is twice as large in data units, which the scaling of the axes evens out
    // again.
    FVec3 k(ZUI_SCALING * 1000 / textScale.x, ZUI_SCALING * 1000 / textScale.y,
            ZUI_SCALING * 1000 / textScale.z);
    // Scaled by the box alone, labels in a small cell come out a few pixels tall: a plot
    // that asks for a height in pixels gets its labels at least that tall.
    float grow = legendTextGrowth(k, getF("legendTextPixels", 0));
    // A smaller k means larger text. The growth is at least 1, so labels are never shrunk here.
    k = k * (1 / grow);
    int stride = legendLabelStride(labels, k, step, isLog);
    const char* font = "verdana60";
    float wx = 0, wy = 0;
    getWindowXY(wx, wy);
    PixelBox inside{wx, wy, wx + w, wy + h};
    auto boxOf = [&](const std::string& text, FVec3 q) {
        PixelBox pb = textPixelBox(text.c_str(), font, q, k);
        return ZUIPlot3dLabelBox{text, pb.x0, pb.y0, pb.x1, pb.y1};
    };
    auto meets = [](const ZUIPlot3dLabelBox& p, const ZUIPlot3dLabelBox& q) {
        return PixelBox{p.x0, p.y0, p.x1, p.y1}.meets(PixelBox{q.x0, q.y0, q.x1, q.y1}, kLabelGapPx);
    };
    // drawnLabels is shared by all scales of one frame, so a label also gives way to those of axes
    // drawn before.
    auto meetsPlaced = [&](const ZUIPlot3dLabelBox& p) {
        for (const ZUIPlot3dLabelBox& q : drawnLabels)
            if (meets(p, q)) return true;
        return false;
    };
    // The tick labels this scale would print, each moved inside the widget.
    struct Placed {
        FVec3 at;
        ZUIPlot3dLabelBox box;
        bool keep;
    };
    std::vector<Placed> ticks;
    char buf[64];
    for (const ZUIPlot3dLabel& l : labels) {
        if (!legendLabelShown(l, labels, step, stride)) continue;
        snprintf(buf, sizeof buf, isLog ? "1e%g" : "%g", l.value);
        // The text is first pushed clear of its tick and then into the widget. The second move
        // wins, so near the widget's edge a label may come back over its tick.
        FVec3 q = textMovedInside(buf, font, textBeyondTick(buf, font, l.at, tick, k), k, inside);
        ticks.push_back({q, boxOf(buf, q), true});
    }
    // The name stands out from the middle of its axis, further out while it meets a label
    // placed before it or one of its own ticks; where no place is clear its ticks give way.
    bool named = title && *title && n > 0;
    Placed name{};
    if (named) {
        FVec3 d(b.x - a.x, b.y - a.y, b.z - a.z);
        float len = d.mag();
        if (len > 0) d = d * (1 / len);
        // The middle is put between two ticks and not on one: 5 ticks give 2.5 and 4 ticks give
        // 1.5, counted in steps from the first tick.
        float c = (n % 2) ? n / 2.f : (n - 1) / 2.f;
        FVec3 middle = a + d * offset + d * (step * c);
        // Out from the axis first, then along it by half steps either way; a place clear
        // of the other axes' labels alone comes second.
        bool clear = false;
        // The first pass wants a place clear of everything; the second accepts one that meets this
        // axis's own ticks.
        for (int pass = 0; pass < 2 && !clear; pass++)
            for (int along = 0; along <= 6 && !clear; along++) {
                // The shifts run 0, +1/2, -1/2, +1, -1, +3/2, -3/2 steps along the axis.
                float shift = (along % 2 ? 1.f : -1.f) * (float)((along + 1) / 2) * step / 2;
                for (int out = 2; out <= 6 && !clear; out++) {
                    FVec3 q = textMovedInside(title, font, middle + d * shift + tick * (float)out, k, inside);
                    Placed tried{q, boxOf(title, q), true};
                    clear = !meetsPlaced(tried.box);
                    for (const Placed& t : ticks) clear = clear && (pass == 1 || !meets(t.box, tried.box));
                    // The very first place tried is kept as a fallback, so name holds a position
                    // even if neither pass finds a clear one.
                    if (clear || (pass == 0 && along == 0 && out == 2)) name = tried;
                }
            }
        for (Placed& t : ticks)
            if (meets(t.box, name.box)) t.keep = false;
    }
    // The pointers refer into ticks and to name, so neither may be changed or grown from here
    // until printing is done.
    std::vector<const Placed*> printed;
    for (const Placed& t : ticks) {
        // Each accepted box joins drawnLabels at once, so later ticks of the same scale are tested
        // against it too.
        if (!t.keep || meetsPlaced(t.box) || (named && meets(t.box, name.box))) continue;
        drawnLabels.push_back(t.box);
        printed.push_back(&t);
    }
    // The name is dropped if it still meets a label that is already placed.
    if (named && !meetsPlaced(name.box)) {
        drawnLabels.push_back(name.box);
        printed.push_back(&name);
    }
    if (has("gridLegendColor")) setupColor("gridLegendColor");
    glPushMatrix();
    glScalef(1 / k.x, 1 / k.y, 1 / k.z);
    for (const Placed* p : printed) {
        // The font call takes only x and y, so the depth is set by a translation and undone after
        // each text. Under the scaling above, coordinates are in font units, hence the factors k.
        glTranslatef(0, 0, p->at.z * k.z);
        zglFontPrint(p->box.text.c_str(), p->at.x * k.x, p->at.y * k.y, font, 1);
        glTranslatef(0, 0, -p->at.z * k.z);
    }
    glPopMatrix();
    // Puts the axis colour back for the lines of the next scale.
    setupColor("axesColor");
}

bool ZUIPlot3d::legendLabelShown(const ZUIPlot3dLabel& l, const std::vector<ZUIPlot3dLabel>& labels, float step,
                                 int stride) {
    // The first label is recognised by its address, so l must be an element of labels and not a
    // copy. It is shown at any stride, to keep a number at the start of the axis.
    if (stride <= 1 || &l == &labels.front()) return true;
    float n = std::round(l.value / step);
    // Labels are picked by value and not by position, which keeps round numbers: step 1 with
    // stride 5 shows -5, 0, 5 and 10. The tolerance of a half absorbs float errors.
    return std::fmod(std::fabs(n), (float)stride) < 0.5f;
}

int ZUIPlot3d::legendLabelStride(const std::vector<ZUIPlot3dLabel>& labels, FVec3 k, float step, int isLog) {
    std::vector<PixelBox> boxes;
    char buf[64];
    for (const ZUIPlot3dLabel& l : labels) {
        snprintf(buf, sizeof buf, isLog ? "1e%g" : "%g", l.value);
        boxes.push_back(textPixelBox(buf, "verdana60", l.at, k));
    }
    // The smallest stride whose shown labels keep their gap is taken. Each box is compared only
    // with the one shown before it, which is enough for labels in a row. If none fits, 100 is
    // returned and zglLegendScale drops the labels that still collide.
    for (int stride : {1, 2, 5, 10, 20, 50, 100}) {
        const PixelBox* previous = nullptr;
        bool apart = true;
        for (size_t i = 0; i < labels.size() && apart; i++) {
            if (!legendLabelShown(labels[i], labels, step, stride)) continue;
            if (previous && previous->meets(boxes[i], kLabelGapPx)) apart = false;
            previous = &boxes[i];
        }
        if (apart) return stride;
    }
    return 100;
}

float ZUIPlot3d::legendTextGrowth(FVec3 k, float pixels) {
    if (!(pixels > 0)) return 1;
    // The font's 60 units as drawn, along x and along y, in window pixels.
    float o[3] = {0, 0, 0}, ax[3] = {60 / k.x, 0, 0}, ay[3] = {0, 60 / k.y, 0}, po[3], px[3], py[3];
    zglProjectWorldCoordsOnScreenPlane(o, po);
    zglProjectWorldCoordsOnScreenPlane(ax, px);
    zglProjectWorldCoordsOnScreenPlane(ay, py);
    // The larger of the two projected lengths counts, so a direction seen edge-on does not inflate
    // the text. At 8 pixels now and 12 wanted the result is 1.5; at 20 now it is 1.
    float now = std::max(std::hypot(px[0] - po[0], px[1] - po[1]), std::hypot(py[0] - po[0], py[1] - po[1]));
    if (!(now > 0) || !std::isfinite(now)) return 1;
    return std::max(1.f, pixels / now);
}

void ZUIPlot3d::drawLegendAxes() {
    ZUIPlot3dBox s = getSceneScaledDimsWithBorder(0.1f);
    // Dividing by the scale brings the edges back to data units, in which the ticks and walls are
    // given.
    float l = s.left / s.scale.x, r = s.right / s.scale.x, b = s.bottom / s.scale.y,
          t = s.top / s.scale.y, n = s.nearZ / s.scale.z, f = s.farZ / s.scale.z;
    float fx, sx, fy, sy, fz, sz;
    int cx, cy, cz;
    legendTickValues(l, r, fx, sx, cx);
    legendTickValues(b, t, fy, sy, cy);
    legendTickValues(n, f, fz, sz, cz);

    glLineWidth(1);
    setupColor("axesColor");
    // The list must be emptied for each frame, or the labels of the last one would block those of
    // this one.
    drawnLabels.clear();
    FVec3 tickZ(0, 0, (f - n) / 20), tickX((r - l) / 20, 0, 0);
    FVec3 textScale = s.half;
    // The order of the four scales decides who gives way: labels of a later scale are left out
    // where they meet earlier ones.
    zglLegendScale({l, b, f}, {l, t, f}, tickZ, fy, fy - b, sy, (float)cy, textScale,
                   getS("y-label", ""), 0);
    zglLegendScale({l, b, f}, {r, b, f}, tickZ, fx, fx - l, sx, (float)cx, textScale,
                   getS("x-label", ""), 0);
    // This scale runs from f towards n, against the z direction, because the data is drawn
    // mirrored in z. A value z thus stands at n + f - z, the same place where render puts it; the
    // border is equal on both sides, so n + f equals zShift.
    zglLegendScale({r, b, f}, {r, b, n}, tickX, fz, fz - n, sz, (float)cz, textScale,
                   getS("z-label", ""), getI("plotLogZ", 0));
    zglLegendScale({r, b, n}, {r, t, n}, tickX, fy, fy - b, sy, (float)cy, textScale,
                   getS("y-label", ""), 0);

    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    if (getI("drawQuads", 0)) {
        setupColor("quadColor");
        glBegin(GL_QUADS);
        quad({1, 0, 0}, {l, b, n}, {l, t, n}, {l, t, f}, {l, b, f});
        quad({0, 0, 1}, {l, b, n}, {r, b, n}, {r, t, n}, {l, t, n});
        quad({0, 1, 0}, {l, b, n}, {r, b, n}, {r, b, f}, {l, b, f});
        glEnd();
    }
    glDisable(GL_BLEND);

    setupColor("axesColor");
    glBegin(GL_LINES);
    line({l, b, n}, {l, b, f});
    line({l, b, n}, {r, b, n});
    line({l, b, n}, {l, t, n});
    glEnd();

    // The z grid stands with the z labels, mirrored like the data they label.
    glEnable(GL_LINE_STIPPLE);
    glLineStipple(1, 0x2AAA);
    setupColor("quadGridColor");
    glBegin(GL_LINES);
    for (int i = 0; i < cz; i++) {
        // With n = -1.1, f = 1.1 and the first tick at -1, the first grid line is drawn at z = 1.
        float z = n + f - (fz + i * sz);
        line({l, b, z}, {l, t, z});
        line({l, b, z}, {r, b, z});
    }
    for (int i = 0; i < cy; i++) {
        float v = fy + i * sy;
        line({l, v, n}, {l, v, f});
        line({l, v, n}, {r, v, n});
    }
    for (int i = 0; i < cx; i++) {
        float v = fx + i * sx;
        line({v, b, n}, {v, t, n});
        line({v, b, n}, {v, b, f});
    }
    glEnd();
    glDisable(GL_LINE_STIPPLE);
}

// ---------------------------------------------------------------------------
// Drawing
// ---------------------------------------------------------------------------

void ZUIPlot3d::render() {
    ZUIPanel::render();
    if (w <= 0 || h <= 0) return;
    glPushAttrib(GL_SCISSOR_BIT);
    glEnable(GL_SCISSOR_TEST);
    float wx = 0, wy = 0;
    getWindowXY(wx, wy);
    scissorIntersect((int)wx - 1, (int)wy - 1, (int)std::ceil(w) + 1, (int)std::ceil(h) + 1);

    // The oblique view of viewmode 0 needs a wider border, since the corners of a turned box reach
    // further out than its faces.
    ZUIPlot3dBox s = getSceneScaledDimsWithBorder(getI("viewmode", 0) == 0 ? 0.75f : 0.25f);
    begin3d(1);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(s.left, s.right, s.bottom, s.top, -1000000, 1000000);
    glMatrixMode(GL_MODELVIEW);
    // The edges given to glOrtho are scaled, so the pivot must be scaled as well. The translations
    // around the two rotations turn the scene about the box's centre instead of the origin.
    FVec3 c(s.center.x * s.scale.x, s.center.y * s.scale.y, s.center.z * s.scale.z);
    glTranslatef(c.x, c.y, c.z);
    glRotatef(angleX, 1, 0, 0);
    glRotatef(angleY, 0, 1, 0);
    glTranslatef(-c.x, -c.y, -c.z);
    // The camera needs the centre and the axis scales before it sets up the view; the legend after
    // it is drawn in data units.
    camera.center = s.center;
    camera.axisScale = s.scale;
    camera.zviewpointSetupView();
    drawLegendAxes();
    int userid = getI("userid", 0);
    if (auto cb = (ZUIPlot3dCallback)getp("unrangedCallback")) {
        // Together these two calls map z to z0 + z1 - z for the callback. The legend is already
        // drawn by then and has allowed for the mirroring in its z labels and grid.
        glTranslatef(0, 0, zShift());
        glScalef(1, 1, -1);
        cb(userid);
    }
    end3d();
    // This callback runs outside the 3-D set-up but still clipped to the widget.
    if (auto cb2 = (ZUIPlot3dCallback)getp("unrangedCallback2")) cb2(userid);
    glPopAttrib();
}

// ---------------------------------------------------------------------------
// Messages
// ---------------------------------------------------------------------------

void ZUIPlot3d::applyViewmode() { getAnglesForViewmode(getI("viewmode", 0), angleX, angleY); }

int ZUIPlot3d::mouseOver() {
    // The position comes from the last mouse message, so the test also works for key messages.
    float lx = (float)zMouseMsgX, ly = (float)zMouseMsgY;
    getLocalXY(lx, ly);
    return containsLocal(lx, ly);
}

void ZUIPlot3d::sendMouseMsg(const char* text, float mx, float my, int shift, int ctrl, int alt) {
    if (!text) return;
    // The coordinates go out as given, in local pixels from handleMsg, and not in plot units as in
    // the 2-D plot.
    zMsgQueue("%s x=%g y=%g shift=%d ctrl=%d alt=%d", text, mx, my, shift, ctrl, alt);
}

void ZUIPlot3d::animationKey(ZHashTable* msg) {
    const char* which = msg->getS("which", "");
    if (!strcmp(which, "up")) {
        putI("frameIndex", 0);
    } else if (!strcmp(which, "down")) {
        putI("frameIndex", getI("numFrames", 0) - 1);
    } else if (!strcmp(which, "left") || !strcmp(which, "right")) {
        stepAnimation(!strcmp(which, "left") ? -1 : 1);
    } else if (!strcmp(which, "ctrl_p")) {
        putI("freezeAnim", !getI("freezeAnim", 0));
    } else {
        // Other keys return before the message is marked used, so they can still reach the camera.
        return;
    }
    zMsgMarkUsed(msg);
}

void ZUIPlot3d::handleMsg(ZHashTable* msg) {
    if (getI("isIconic", 0)) return;
    if (zMsgIs(msg, "ZUIPlot_Reset")) {
        applyViewmode();
        camera.zviewpointReset();
        return;
    }
    int shift = msg->getI("shift", 0), ctrl = msg->getI("ctrl", 0), alt = msg->getI("alt", 0);
    const char* which = msg->getS("which", "");
    int down = !strcmp(msg->getS("dir", ""), "D");
    int click = zMsgIs(msg, "MouseClick") || zMsgIs(msg, "ZUIMouseClickOn");
    // This test comes before the one for the pointer, so every 3-D plot that gets the press
    // returns to its viewmode angles, not only the one under the mouse.
    if (click && down && (!strcmp(which, "R") || !strcmp(which, "M")) && shift && ctrl && alt) {
        applyViewmode();
    }
    // A message with "animSync" was passed on by another plot's animCallback. It is accepted
    // although it is already used and the pointer is elsewhere, so that several plots can step
    // together.
    int sync = msg->has("animSync");
    if ((!zMsgUsed(msg) || sync) && (sync || mouseOver())) {
        if (zMsgIs(msg, "KeyDown") && !zglfwGetShift()) {
            animationKey(msg);
            // A passed-on message stops here. Calling animCallback for it again could send it
            // round between the plots without end.
            if (sync) return;
            auto anim = (ZUIPlot3dAnimCallback)getp("animCallback");
            if (zMsgUsed(msg) && anim) {
                // The mark must be set before the callback runs, as the plots it hands the message
                // to look for it.
                msg->putI("animSync", 1);
                anim(this, msg);
            }
        }
        if (zMsgIs(msg, "ZUIMouseClickOn") && down && !strcmp(which, "L")) {
            float lx = (float)zMouseMsgX, ly = (float)zMouseMsgY;
            getLocalXY(lx, ly);
            // The click is not marked used, so the camera below also sees the press and can start
            // a drag with the left button.
            sendMouseMsg(getS("sendMsgOnLClick", nullptr), lx, ly, shift, ctrl, alt);
        }
        if (!zMsgUsed(msg)) camera.zviewpointHandleMsg(msg);
    }
    if (!zMsgUsed(msg)) ZUIPanel::handleMsg(msg);
}
