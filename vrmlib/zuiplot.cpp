// zuiplot.cpp: the 2-D plot widget: range mapping for linear and log axes,
// drawing through the grid and the creator's callbacks, and pan, zoom and box
// zoom from the mouse.
#include "zuiplot.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "plot.h"
#include "zmousemsg_glfw3.h"
#include "zmsg.h"
#include "ztrace.h"

namespace {

// An empty axis would divide by zero: it is drawn this many plot units long.
const double kEmptyExtent = 0.01;

// Log axis edges: the exponent at the low edge and the one the high edge
// reaches; an edge at or below the low one is pushed a decade above it.
void logEdges(double minExp, double highValue, int wholeDecade, double& lo, double& hi) {
    lo = minExp;
    hi = highValue == 0 ? 0 : std::log10(highValue);
    // The y axis asks for whole decades and the x axis does not: a high value of 250 has exponent
    // 2.398, which becomes 3 on y and stays 2.398 on x. Zero has no logarithm and counts as
    // exponent 0, without rounding.
    if (wholeDecade && highValue != 0) hi = std::ceil(hi);
    if (lo >= hi) hi = lo + 1;
}

}  // namespace

ZUIPlot ZUIPlot::templateCopy("ZUIPlot", "ZUIPanel");
// These are the five messages that handleMsg tests for.
static ZUIListen listenZUIPlot("ZUIPlot", "Key KeyDown ZUIExclusiveMouseDrag ZUIMouseClickOn ZUIMouseReleaseDrag");

// The panel's defaults go in first, so the plot's own values win where both set a property. The
// permit flags must be set here because the drag and wheel code reads them with a default of 0:
// without them neither pan nor zoom would change anything.
void ZUIPlot::factoryInit() {
    ZUIPanel::factoryInit();
    putF("scaleX", 1);
    putF("scaleY", 1);
    putF("x0", -1);
    putF("y0", -1);
    putF("x1", 1);
    putF("y1", 1);
    putI("permitTransX", 1);
    putI("permitTransY", 1);
    putI("permitScaleX", 1);
    putI("permitScaleY", 1);
}

// The limits and reference sizes are ignored: the plot asks for 100 by 100 whatever it is offered.
int ZUIPlot::layoutQueryNonContainer(float, float, float, float, float& outW, float& outH, int) {
    outW = 100;
    outH = 100;
    return 0;
}

// ---------------------------------------------------------------------------
// Mapping
// ---------------------------------------------------------------------------

void ZUIPlot::computeViewY(ZUIPlotView& v, float ph) {
    // The scale multiplies the edges themselves, so zooming is about plot zero and not about the
    // middle of the view: 2..4 at scale 0.5 shows 1..2. On a log axis it multiplies the high value
    // before the logarithm, so y1 = 100 at scale 10 reaches exponent 3 while the low exponent
    // stays put.
    double sy = getF("scaleY", 1);
    if (getI("plotLogY", 0)) {
        logEdges(getD("minLogscaleExponentY", 0), (double)getF("y1", 1) * sy, 1, v.bottom, v.top);
    } else {
        v.bottom = sy * getF("y0", -1);
        v.top = sy * getF("y1", 1);
    }
    // A widget not yet laid out has no pixels; one keeps the divisions finite.
    double h = ph > 0 ? ph : 1;
    double ey = v.top - v.bottom;
    v.dy = (ey == 0 ? kEmptyExtent : ey) / h;
    // The pan is kept in pixels, so it can only be applied once dy is known. With 200 pixels over
    // a range of 2, dy is 0.01 and a pan of 50 lowers both edges by 0.5, which moves the data up
    // by 50 pixels.
    double ty = getF("transY", 0) * v.dy;
    v.bottom -= ty;
    v.top -= ty;
}

// Height of the strip the child buttons need, measured from the top edge down to the lowest
// visible child, since local y grows upwards. With ph = 200 and the lowest child at y = 175 the
// strip is 26 pixels. At ph = 70 and y = 45 it would also be 26, but 70 is less than 3 * 26, so
// the result is 0.
double ZUIPlot::buttonStripPx(float ph) {
    if (!getI("buttonsAboveData", 0) || !(ph > 0)) return 0;
    float lowest = ph;
    for (ZUI* c = headChild; c; c = c->nextSibling)
        if (!c->getI("hidden", 0) && c->h > 0) lowest = std::min(lowest, c->y);
    double strip = std::ceil(ph - lowest + 1.);
    // A strip would leave a low plot (a card of four columns) a sliver of data: it keeps
    // its whole height, the buttons over its corner, as every plot did before.
    return ph < 3 * strip ? 0 : strip;
}

// The room is all or nothing: one visible child that starts in the left half takes away the whole
// strip. With pw = 301 the limit is 151, so a child at x = 150 blocks the labels and one at 151
// does not.
double ZUIPlot::labelRoomAbovePx(float pw, float ph) {
    double strip = buttonStripPx(ph);
    // The label margin never takes more than half the width (ownYLabelMargin): buttons in
    // the right half leave the strip above it free.
    for (ZUI* c = headChild; c; c = c->nextSibling)
        if (!c->getI("hidden", 0) && c->h > 0 && c->x < std::ceil(pw / 2.)) return 0;
    return strip;
}

// Width this plot's own y labels need, without regard to the plot it is aligned with. It works
// from computeViewY alone, because computeView itself needs this margin and calling it here would
// never end.
double ZUIPlot::ownYLabelMargin(float pw, float ph) {
    if (!getI("yLabelsOutside", 0) || getI("skipGrid", 0) || getI("skipYLabels", 0) || !(pw > 0) || !(ph > 0))
        return 0;
    ZUIPlotView v;
    // The room is taken while ph is still the full height, since labelRoomAbovePx works out the
    // strip from it. Only then is ph cut down to the data area, as computeView does, so that both
    // see the same y range. Of v only the y members are set here.
    double room = labelRoomAbovePx(pw, ph);
    ph -= (float)buttonStripPx(ph);
    computeViewY(v, ph);
    double m = plotYLabelsOutsideWidth(v.bottom, v.top, ph, getI("plotLogY", 0), room);
    // A plot too narrow for its labels keeps half its width for the data.
    return std::min(m, std::floor(pw / 2.));
}

// A plot with no margin of its own keeps none, even when it names another plot to align with.
double ZUIPlot::yLabelMargin(float pw, float ph) {
    double m = ownYLabelMargin(pw, ph);
    if (!(m > 0)) return 0;
    // Plots stacked over one x range keep one data area, so that their x positions agree.
    if (const char* name = getS("yLabelsAlignWith", nullptr)) {
        // The cast gives null both for a name that is not found and for a widget that is not a
        // plot; the own margin then stands.
        auto* other = dynamic_cast<ZUIPlot*>(ZUI::zuiFindByName(name));
        // The other plot is asked for its own margin and not its aligned one, so two plots may
        // name each other without endless recursion. Own 40 and other 55 give 55 here, limited to
        // half of this plot's width.
        if (other && other != this) m = std::max(m, std::min(other->ownYLabelMargin(other->w, other->h), std::floor(pw / 2.)));
    }
    return m;
}

// The order matters: the button strip fixes the height for the y range, the y range fixes the
// label width, and only the width left over gives dx. Padding and pan come last because both are
// pixel counts turned into plot units through dx.
ZUIPlotView ZUIPlot::computeView(float pw, float ph) {
    ZUIPlotView v;
    double sx = getF("scaleX", 1);
    if (getI("plotLogX", 0)) {
        logEdges(getD("minLogscaleExponentX", 0), (double)getF("x1", 1) * sx, 0, v.left, v.right);
    } else {
        v.left = sx * getF("x0", -1);
        v.right = sx * getF("x1", 1);
    }
    v.dataTopPx = buttonStripPx(ph);
    computeViewY(v, ph - (float)v.dataTopPx);
    v.dataLeftPx = yLabelMargin(pw, ph);
    // Markers at the range's ends ("dataPadX": half the largest) are drawn whole, not cut
    // by the data area's edges: the range maps that far inside them.
    double pad = std::max(0.0, getD("dataPadX", 0));
    // The padding is dropped when it would take half of the data width or more.
    if (pw - v.dataLeftPx <= 4 * pad) pad = 0;
    double w = pw - v.dataLeftPx - 2 * pad > 0 ? pw - v.dataLeftPx - 2 * pad : 1;
    double ex = v.right - v.left;
    v.dx = (ex == 0 ? kEmptyExtent : ex) / w;
    // The edges move out by the padding, so left..right still spans the whole data area. With 400
    // pixels and pad 5 the range itself gets 390, and the edges add 5 * dx on each side.
    v.left -= pad * v.dx;
    v.right += pad * v.dx;
    double tx = getF("transX", 0) * v.dx;
    v.left -= tx;
    v.right -= tx;
    return v;
}

// Both axes invert exactly what render draws, so a click lands on the data
// under the pointer on linear and log axes alike.
double ZUIPlot::mapCoordX(float px, int asExponent) {
    ZUIPlotView v = computeView(w, h);
    // The label margin is taken off first: with a margin of 40, pixel 40 maps to v.left. mapCoordY
    // has no such step for the button strip, because the strip lies at the top and rows count from
    // the bottom.
    double c = v.left + ((double)px - v.dataLeftPx) * v.dx;
    if (getI("plotLogX", 0) && !asExponent) return std::pow(10.0, c);
    return c;
}

double ZUIPlot::mapCoordY(float py, int asExponent) {
    ZUIPlotView v = computeView(w, h);
    double c = v.bottom + (double)py * v.dy;
    if (getI("plotLogY", 0) && !asExponent) return std::pow(10.0, c);
    return c;
}

void ZUIPlot::sendMouseMsg(const char* text, float lx, float ly, int shift, int ctrl, int alt) {
    if (!text) return;
    // Both coordinates are sent as drawn, so on a log axis the message carries exponents and not
    // data values.
    zMsgQueue("%s x=%g y=%g shift=%d ctrl=%d alt=%d", text, mapCoordX(lx, 1), mapCoordY(ly, 1),
              shift, ctrl, alt);
}

// ---------------------------------------------------------------------------
// Drawing
// ---------------------------------------------------------------------------

void ZUIPlot::plotCallback(int, float left, float, float right, float, float pixelW, float) {
    // A step of zero, or one that is not a number, would never carry x past the right edge and the
    // loop would not end.
    if (!(pixelW > 0)) return;
    glColor3ub(255, 0, 0);
    glBegin(GL_LINE_STRIP);
    for (float x = left; x <= right; x += pixelW) glVertex2f(x, std::sin(10 * x));
    glEnd();
}

void ZUIPlot::applyGridColors() {
    struct Setter {
        const char* key;
        void (*set)(unsigned char, unsigned char, unsigned char);
    };
    static const Setter setters[] = {{"gridLegendColor", plotGridLegendColor3ub},
                                     {"gridAxisColor", plotGridAxisColor3ub},
                                     {"gridMajorColor", plotGridMajorColor3ub},
                                     {"gridMinorColor", plotGridMinorColor3ub}};
    // A colour that is not set leaves the grid's current one alone. The others are packed with red
    // in the top byte: 0x11223344 sets 0x11, 0x22, 0x33 and drops the last byte, the alpha.
    for (const Setter& s : setters) {
        if (!has(s.key)) continue;
        unsigned c = getColorI(s.key);
        s.set((unsigned char)(c >> 24), (unsigned char)(c >> 16), (unsigned char)(c >> 8));
    }
}

void ZUIPlot::renderZoomBox() {
    // The corners are local pixels and not plot units, so render calls this after it has popped
    // the plot matrix. A negative current x counts as no box.
    if (!has("dragCurrentX") || getF("dragCurrentX", 0) < 0 || !getI("boxZoom", 0)) return;
    float x0 = getF("dragStartX", 0), y0 = getF("dragStartY", 0);
    float x1 = getF("dragCurrentX", 0), y1 = getF("dragCurrentY", 0);
    glColor4ub(255, 255, 255, 92);
    // The outline is drawn with blending off and so appears solid; the same colour then fills the
    // box blended, at 92 / 255 or about 36 percent.
    glDisable(GL_BLEND);
    glBegin(GL_LINE_LOOP);
    glVertex2f(x0, y0);
    glVertex2f(x1, y0);
    glVertex2f(x1, y1);
    glVertex2f(x0, y1);
    glEnd();
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glBegin(GL_QUADS);
    glVertex2f(x0, y0);
    glVertex2f(x1, y0);
    glVertex2f(x1, y1);
    glVertex2f(x0, y1);
    glEnd();
    glDisable(GL_BLEND);
}

void ZUIPlot::render() {
    ZUIPanel::render();
    if (w <= 0 || h <= 0) return;
    glPushMatrix();
    glPushAttrib(GL_SCISSOR_BIT);
    glEnable(GL_SCISSOR_TEST);
    float wx = 0, wy = 0;
    getWindowXY(wx, wy);
    scissorIntersect((int)wx - 1, (int)wy - 1, (int)std::ceil(w) + 1, (int)std::ceil(h) + 1);

    ZUIPlotView v = computeView(w, h);
    int userid = getI("userid", 0);
    // The data keeps to its area; labels left of it stand in the widget's margin.
    glPushAttrib(GL_SCISSOR_BIT);
    if (v.dataLeftPx > 0 || v.dataTopPx > 0) {
        int m = (int)v.dataLeftPx, top = (int)v.dataTopPx;
        // The left edge moves in by the margin and the width shrinks by as much. The height loses
        // the strip, which keeps data from being drawn behind the buttons.
        scissorIntersect((int)wx + m, (int)wy - 1, (int)std::ceil(w) + 1 - m, (int)std::ceil(h) + 1 - top);
        glTranslated(v.dataLeftPx, 0.0, 0.0);
    }
    // OpenGL applies the later call first: a point is moved by -left and -bottom, then divided by
    // the pixel size. With dx = 0.01 a point 1 right of v.left lands 100 pixels into the data
    // area.
    glScaled(1.0 / v.dx, 1.0 / v.dy, 1.0);
    glTranslated(-v.left, -v.bottom, 0.0);
    if (!getI("skipGrid", 0)) {
        applyGridColors();
        // The grid's own y labels are turned off when there is a margin, since plotYLabelsOutside
        // prints them there below.
        plotGridlinesLinLog(v.left, v.bottom, v.right, v.top, v.dx, v.dy, getI("plotLogX", 0),
                            getI("plotLogY", 0), getI("skipGridMinor", 0), getI("skipXLabels", 0),
                            getI("skipYLabels", 0) || v.dataLeftPx > 0);
    }
    // Only one of the two callbacks runs, and the ranged one wins when both are set. Either draws
    // in plot units, clipped to the data area.
    if (auto ranged = (ZUIPlotRangedCallback)getp("rangedCallback")) {
        ranged(userid, (float)v.left, (float)v.bottom, (float)v.right, (float)v.top, (float)v.dx,
               (float)v.dy);
    } else if (auto unranged = (ZUIPlotUnrangedCallback)getp("unrangedCallback")) {
        unranged(userid);
    }
    // This drops the clip to the data area, which would cut off the labels in the margin; the clip
    // to the widget stays. The plot matrix stays too, as the labels are placed in plot units.
    glPopAttrib();
    if (v.dataLeftPx > 0) {
        applyGridColors();
        plotYLabelsOutside(v.left, v.bottom, v.top, v.dy, getI("plotLogY", 0), labelRoomAbovePx(w, h));
    }
    glPopMatrix();

    renderZoomBox();
    // The second callback runs with the plot matrix popped, so it draws in widget pixels, over the
    // data and the zoom box.
    if (auto second = (ZUIPlotUnrangedCallback)getp("unrangedCallback2")) second(userid);
    glPopAttrib();
}

// ---------------------------------------------------------------------------
// Mouse and keys
// ---------------------------------------------------------------------------

void ZUIPlot::startDrag(ZHashTable* msg) {
    // The pointer, pan and scale at the press are stored, and exclusiveDrag works out each new
    // value from them. Nothing is added up from move to move, so returning the pointer to its
    // start returns the view as well.
    requestExclusiveMouse(1, 1);
    putF("dragStartX", msg->getF("localX", 0));
    putF("dragStartY", msg->getF("localY", 0));
    putF("transStartX", getF("transX", 0));
    putF("transStartY", getF("transY", 0));
    putF("scaleStartX", getF("scaleX", 1));
    putF("scaleStartY", getF("scaleY", 1));
    zMsgMarkUsed(msg);
}

// A plain right or middle press only starts a drag. With a modifier held it queues its message
// instead, and drags only when "dragOnRClick" is set. A left press queues its message in either
// case, and drags when "dragOnLClick" or "boxZoom" is set.
void ZUIPlot::clickDown(ZHashTable* msg, int shift, int ctrl, int alt) {
    const char* which = msg->getS("which", "");
    float lx = msg->getF("localX", 0), ly = msg->getF("localY", 0);
    if (!strcmp(which, "R") || !strcmp(which, "M")) {
        if (!shift && !ctrl && !alt) {
            startDrag(msg);
            return;
        }
        sendMouseMsg(getS("sendMsgOnRClick", nullptr), lx, ly, shift, ctrl, alt);
        zMsgMarkUsed(msg);
        if (getI("dragOnRClick", 0)) startDrag(msg);
    } else if (!strcmp(which, "L")) {
        sendMouseMsg(getS("sendMsgOnLClick", nullptr), lx, ly, shift, ctrl, alt);
        zMsgMarkUsed(msg);
        if (getI("dragOnLClick", 0) || getI("boxZoom", 0)) startDrag(msg);
    }
}

// Callers first check "boxZoomCachedExtents": without a saved range the org values would read as 0
// and leave an empty plot. Clearing that flag at the end lets the next box zoom save the range
// anew.
void ZUIPlot::restoreRange() {
    static const char* const keys[][2] = {{"x0", "orgX0"},         {"x1", "orgX1"},
                                          {"y0", "orgY0"},         {"y1", "orgY1"},
                                          {"scaleX", "orgScaleX"}, {"scaleY", "orgScaleY"}};
    for (auto& k : keys) putF(k[0], getF(k[1], 0));
    putS("transX", nullptr);
    putS("transY", nullptr);
    putS("boxZoomCachedExtents", nullptr);
}

void ZUIPlot::applyBoxZoom() {
    float sx = getF("dragStartX", 0), sy = getF("dragStartY", 0);
    float cx = getF("dragCurrentX", 0), cy = getF("dragCurrentY", 0);
    // All four edges must be read before any property is written, since mapCoordX and mapCoordY
    // work from the very range that is replaced below. Sorting the corners makes the direction of
    // the drag irrelevant.
    double nx0 = mapCoordX(std::min(sx, cx), 0), nx1 = mapCoordX(std::max(sx, cx), 0);
    double ny0 = mapCoordY(std::min(sy, cy), 0), ny1 = mapCoordY(std::max(sy, cy), 0);
    // Only the first of several zooms saves the range, so restoring leads back to the view before
    // all of them and not one step back.
    if (!has("boxZoomCachedExtents")) {
        putF("orgX0", getF("x0", -1));
        putF("orgX1", getF("x1", 1));
        putF("orgY0", getF("y0", -1));
        putF("orgY1", getF("y1", 1));
        putF("orgScaleX", getF("scaleX", 1));
        putF("orgScaleY", getF("scaleY", 1));
        putI("boxZoomCachedExtents", 1);
    }
    putF("x0", (float)nx0);
    putF("x1", (float)nx1);
    putF("y0", (float)ny0);
    putF("y1", (float)ny1);
    // The new edges already contain the old scale and pan, which would otherwise be applied twice.
    putF("scaleX", 1);
    putF("scaleY", 1);
    putS("transX", nullptr);
    putS("transY", nullptr);
}

void ZUIPlot::releaseDrag(ZHashTable* msg, int shift, int ctrl, int alt) {
    trace("Release drag, alt is %d\n", alt);
    if (msg->getI("doubleClick", 0)) {
        if (has("boxZoomCachedExtents")) restoreRange();
    } else {
        requestExclusiveMouse(1, 0);
        // A box with no width or no height is ignored, as it would give an empty range. Alt must
        // be down at the release; without it the box just disappears.
        if (getI("boxZoom", 0) && has("dragCurrentX") && alt &&
            getF("dragCurrentX", 0) != getF("dragStartX", 0) &&
            getF("dragCurrentY", 0) != getF("dragStartY", 0)) {
            applyBoxZoom();
        }
    }
    // The corners are cleared only after applyBoxZoom has read them, and renderZoomBox then draws
    // no box. The message below is queued after a zoom, so its coordinates belong to the new
    // range.
    putS("dragCurrentX", nullptr);
    putS("dragCurrentY", nullptr);
    sendMouseMsg(getS("sendMsgOnDragRelease", nullptr), msg->getF("localX", 0),
                 msg->getF("localY", 0), shift, ctrl, alt);
    zMsgMarkUsed(msg);
}

void ZUIPlot::exclusiveDrag(ZHashTable* msg, int shift, int ctrl, int alt) {
    float lx = msg->getF("localX", 0), ly = msg->getF("localY", 0);
    // The left button changes no range while it is held: it only records the moving corner for
    // renderZoomBox and applyBoxZoom.
    if (msg->getI("l", 0)) {
        putF("dragCurrentX", lx);
        putF("dragCurrentY", ly);
    }
    float dx = lx - getF("dragStartX", 0), dy = ly - getF("dragStartY", 0);
    if (msg->getI("r", 0)) {
        if (getI("permitTransX", 0)) putF("transX", getF("transStartX", 0) + dx);
        if (getI("permitTransY", 0)) putF("transY", getF("transStartY", 0) + dy);
        zMsgMarkUsed(msg);
    }
    if (msg->getI("m", 0)) {
        // The exponential keeps the scale positive for any distance. A drag of 50 pixels to the
        // right multiplies the starting scale by 0.37, showing a smaller range; 50 to the left
        // multiplies it by 2.72.
        if (getI("permitScaleX", 0)) putF("scaleX", getF("scaleStartX", 1) * std::exp(dx / -50.f));
        if (getI("permitScaleY", 0)) putF("scaleY", getF("scaleStartY", 1) * std::exp(dy / -50.f));
        zMsgMarkUsed(msg);
    }
    const char* text = getS("sendMsgOnDrag", nullptr);
    if (text) {
        sendMouseMsg(text, lx, ly, shift, ctrl, alt);
        zMsgMarkUsed(msg);
    }
}

void ZUIPlot::wheelKey(ZHashTable* msg) {
    float lx = msg->getF("x", 0), ly = msg->getF("y", 0);
    getLocalXY(lx, ly);
    if (!containsLocal(lx, ly)) return;
    const char* which = msg->getS("which", "");
    // The factor applies to the visible range, so 1.1 shows more and 0.9 shows less. Zero marks a
    // key that is not for zooming, which is left unused for others.
    float factor = 0;
    if (!strcmp(which, "wheelforward") || !strcmp(which, ",")) factor = 1.1f;
    if (!strcmp(which, "wheelbackward") || !strcmp(which, ".")) factor = 0.9f;
    if (factor == 0) return;
    if (getI("permitScaleX", 0)) putF("scaleX", getF("scaleX", 1) * factor);
    if (getI("permitScaleY", 0)) putF("scaleY", getF("scaleY", 1) * factor);
    zMsgMarkUsed(msg);
}

void ZUIPlot::handleMsg(ZHashTable* msg) {
    int shift = msg->getI("shift", 0), ctrl = msg->getI("ctrl", 0), alt = msg->getI("alt", 0);
    if (zMsgIs(msg, "ZUIMouseClickOn") && !strcmp(msg->getS("dir", ""), "D")) {
        clickDown(msg, shift, ctrl, alt);
    }
    if (zMsgIs(msg, "ZUIMouseReleaseDrag")) releaseDrag(msg, shift, ctrl, alt);
    if (zMsgIs(msg, "ZUIExclusiveMouseDrag")) exclusiveDrag(msg, shift, ctrl, alt);
    if (zMsgIs(msg, "Key")) wheelKey(msg);
    // The pointer position comes from the last mouse message, and only the plot under it gives up
    // its box zoom.
    if (zMsgIs(msg, "KeyDown") && !strcmp(msg->getS("which", ""), "ctrl_w")) {
        float lx = (float)zMouseMsgX, ly = (float)zMouseMsgY;
        getLocalXY(lx, ly);
        if (containsLocal(lx, ly) && has("boxZoomCachedExtents")) restoreRange();
    }
    // The panel gets the message even when the plot has marked it used.
    ZUIPanel::handleMsg(msg);
}
