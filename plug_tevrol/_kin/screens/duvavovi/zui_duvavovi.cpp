// zui_duvavovi.cpp: the plot containers of the DuvAvovi view.
#include "zui_duvavovi.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>

#include "main.h"
#include "zglfont.h"
#include "zmsg.h"
#include "zplatform.h"
#include "zviewpoint.h"
#include "ztrace.h"

ZUIPlotFrame ZUIPlotFrame::templateCopy("ZUIPlotFrame", "ZUIPanel");
ZUI3d ZUI3d::templateCopy("ZUI3d", "ZUIPanel");
ZUIMultiPlots ZUIMultiPlots::templateCopy("ZUIMultiPlots", "ZUIPanel");
static ZUIListen listenZUIPlotFrame("ZUIPlotFrame", "");
static ZUIListen listenZUI3d("ZUI3d", "");
// The viewpoint reads clicks, keys and its own drags.
static ZUIListen listenZUIMultiPlots("ZUIMultiPlots", "ZUIReshape MouseClick ZUIMouseClickOn KeyDown Key Viewpoint_MouseDrag");

namespace {

// Draws text in white, "controls" font, rotated to run upwards with its baseline ylw - 2
// pixels right of the widget's left edge and centred on the span [bottom, bottom + span].
// Returns the text's width; fx and fy are where it was drawn in the rotated frame.
float drawVerticalLegend(const char* text, int ylw, float bottom, float span, float& fx, float& fy) {
    float tw = 0, th = 0, td = 0;
    zglFontGetDim(text, tw, th, td, "controls");
    fx = bottom + (span - tw) / 2;
    fy = 2.0f - (float)ylw;
    glColor3f(1, 1, 1);
    glPushMatrix();
    glRotatef(90, 0, 0, 1);
    zglFontPrint(text, fx, fy, "controls");
    glPopMatrix();
    return tw;
}

}  // namespace

// ---------------------------------------------------------------------------
// ZUIPlotFrame
// ---------------------------------------------------------------------------

void ZUIPlotFrame::factoryInit() {
    // The base class sets itself up before the child is attached. plot() returns headChild, so
    // this plot has to stay the frame's first child.
    ZUIPanel::factoryInit();
    ZUI* plot = ZUI::factory(nullptr, "ZUIPlot");
    plot->attachTo(this);
}

// Null legends are stored as empty strings. The plot starts at (yLegendWidth, xLegendHeight), and
// its size is given as postfix expressions in the frame's W and H, so it is not tied to the
// frame's present size. With a legend width of 15 the plot is W - 18 wide: 15 for the legend and 3
// spare at the right.
void ZUIPlotFrame::setLegend(const char* xlegend, const char* ylegend, bool yVertical, int xLegendHeight,
                             int yLegendWidth) {
    putS("xlegend", xlegend ? xlegend : "");
    putS("ylegend", ylegend ? ylegend : "");
    putI("yVertical", yVertical ? 1 : 0);
    putI("xLegendHeight", xLegendHeight);
    putI("yLegendWidth", yLegendWidth);
    ZUI* p = plot();
    zassert(p && "plot");
    p->putI("layoutManual", 1);
    p->putI("layoutManual_x", yLegendWidth);
    p->putI("layoutManual_y", xLegendHeight);
    p->putKeyStr("layoutManual_w", "W %d -", (int)(1.2 * yLegendWidth));
    p->putKeyStr("layoutManual_h", "H %d -", (int)(1.2 * xLegendHeight));
}

void ZUIPlotFrame::render() {
    // Without "standardLegend" no legend is drawn, but the "userRender" callback below still runs.
    if (getI("standardLegend", 0)) {
        int ylw = getI("yLegendWidth", 15), xlh = getI("xLegendHeight", 15);
        const char* xl = getS("xlegend", "");
        const char* yl = getS("ylegend", "");
        float xw = 0, th = 0, td = 0;
        zglFontGetDim(xl, xw, th, td, "controls");
        // Centres the text over the plot, not the frame. With w 318, ylw 15 and a text 100 wide,
        // tx is (318 - 18 - 100) / 2 + 15 = 115, so the text covers 115 to 215 and the plot 15 to
        // 315, both centred on 165.
        float tx = (w - 1.2f * ylw - xw) / 2 + ylw;
        float ty = (float)xlh - 15;
        if (ZUI_SCALING > 1.5f) ty -= 12;
        glColor3f(1, 1, 1);
        zglFontPrint(xl, tx, ty, "controls");
        // The drawn position and width are left in the properties, where other code can read where
        // the legend stands. The ytext values are in the rotated frame, so ytext_x runs up the
        // widget.
        putF("xtext_x", tx);
        putF("xtext_y", ty);
        putF("xtext_w", xw);
        // Centred along the plot's height, which the frame's width would miss in any
        // frame that is not square.
        float fx = 0, fy = 0;
        float yw = drawVerticalLegend(yl, ylw, (float)xlh, h - 1.2f * xlh, fx, fy);
        putF("ytext_x", fx);
        putF("ytext_y", fy);
        putF("ytext_w", yw);
    }
    if (auto cb = (void (*)(ZUI*))getp("userRender")) cb(this);
}

// ---------------------------------------------------------------------------
// ZUI3d
// ---------------------------------------------------------------------------

void ZUI3d::render() {
    // Returns before any GL state is pushed, so glPushAttrib and begin3d below are always matched
    // by their ends.
    if (h <= 0) return;
    // A turned surface reaches past its cell: it is cut at the cell's edges, not drawn
    // over its neighbours and the plots.
    float wx = 0, wy = 0;
    getWindowXY(wx, wy);
    // Saves both the scissor box and whether the test is on; glPopAttrib restores the two together
    // after the callback.
    glPushAttrib(GL_SCISSOR_BIT);
    glEnable(GL_SCISSOR_TEST);
    scissorIntersect((int)wx, (int)wy, (int)std::ceil(w), (int)std::ceil(h));
    begin3d(0);
    GLint vp[4] = {0, 0, 1, 1};
    glGetIntegerv(GL_VIEWPORT, vp);
    // An empty viewport counts as 1 pixel, which keeps the divisions below defined.
    float vw = vp[2] > 0 ? (float)vp[2] : 1, vh = vp[3] > 0 ? (float)vp[3] : 1;
    // Maps the callback's square -1..1 onto the cell's part of the viewport. For a cell at x 0,
    // 200 wide, in a viewport of 800, the shift is (100 - 400) / 400 = -0.75 and the scale 0.25,
    // so the scene spans -1 to -0.5, which is pixels 0 to 200.
    glTranslatef((w / 2 + wx - vw / 2) / (vw / 2), (h / 2 + wy - vh / 2) / (vh / 2), 0);
    glScalef(w / vw, h / vh, 1);
    if (auto cb = (ZUI3dRenderCallback)getp("userRender")) cb(this, getI("userid", 0), getp("userData"));
    end3d();
    glPopAttrib();
}

// ---------------------------------------------------------------------------
// ZUIMultiPlots
// ---------------------------------------------------------------------------

void ZUIMultiPlots::render() {
    ZUIPanel::render();
    // The margin legend is drawn after the panel itself, so the background does not cover it.
    if (has("yLegend")) {
        int ylw = getI("yLegendWidth", 15);
        float fx = 0, fy = 0;
        // A key drawn at the top of the margin leaves the legend the height below it.
        float yw = drawVerticalLegend(getS("yLegend", ""), ylw, 0, h - getF("yLegendTopRoom", 0), fx, fy);
        putF("ytext_x", fx);
        putF("ytext_y", fy);
        putF("ytext_w", yw);
    }
    if (auto cb = (void (*)(ZUI*))getp("userRender")) cb(this);
}

// The viewpoint gets first refusal of messages that carry a position inside the container, unless
// the compact view is on or "useViewpoint" is off. One it marks as used goes no further;
// everything else reaches ZUIPanel.
void ZUIMultiPlots::handleMsg(ZHashTable* msg) {
    bool inside = false;
    if (msg->has("localX")) {
        float lx = msg->getF("localX", 0), ly = msg->getF("localY", 0);
        // Half-open on both axes: a point at exactly w or h is outside. Messages without "localX"
        // never count as inside and so skip the viewpoint.
        inside = lx >= 0 && ly >= 0 && lx < w && ly < h;
    }
    if (!options.getI("duvavoviCompact", 0) && getI("useViewpoint", 0) && inside) {
        zviewpointHandleMsg(msg);
        if (zMsgUsed(msg)) return;
    }
    // The new layout is asked for through the queue instead of being made in the middle of the
    // reshape.
    if (zMsgIs(msg, "ZUIReshape")) zMsgQueue("type=Kin_duvavoviViewMode cmd=DisplayLayout __countdown__=1");
    // The generic widget messages (ZUISet, ZUIShow, ZUIHide and the rest) reach the
    // container as they reach every panel.
    ZUIPanel::handleMsg(msg);
}

// Places the children in list order in one of three ways: a "userLayout" callback, which replaces
// everything below, a near-square grid, or a single row or column.
void ZUIMultiPlots::layoutPlots() {
    int n = childCount();
    if (n == 0) return;
    if (auto cb = (ZUIMultiPlotsLayoutCallback)getp("userLayout")) {
        cb(this);
        return;
    }
    int ylw = (int)getF("yLegendWidth", 0);
    int i = 0;
    if (getI("squareLayout", 0)) {
        // The rounded square root gives the columns, and the rows are rounded up so every child
        // has a cell: 7 children give 3 by 3, 6 give 2 columns and 3 rows, 2 give 1 column and 2
        // rows.
        int cols = std::max(1, (int)(std::sqrt((double)n) + 0.5));
        int rows = (n + cols - 1) / cols;
        zassert(rows * cols >= n && "rows * cols >= childCnt");
        for (ZUI* c = headChild; c; c = c->nextSibling, i++) {
            c->putI("layoutManual", 1);
            c->putKeyStr("layoutManual_x", "W %d - %d / %d * %d +", ylw, cols, i % cols, ylw);
            // y grows upwards, so the first row gets the highest y. With H 300 and 3 rows, child 4
            // of 3 columns is in row 1 and stands at 300 - 100 - 100 = 100. The height below is 10
            // less than the row, which leaves a gap above each cell.
            c->putKeyStr("layoutManual_y", "H H %d / - H %d / %d * -", rows, rows, i / cols);
            c->putKeyStr("layoutManual_w", "W %d - %d /", ylw, cols);
            c->putKeyStr("layoutManual_h", "H %d / 10 -", rows);
        }
        return;
    }
    int W = (int)w, H = (int)h, pad = getI("padding", 0);
    int vertical = getI("verticalLayout", 0);
    // Unlike the grid's expressions, these are numbers worked out from the present size, so the
    // layout has to be run again after a resize. For W 600, 3 children and padding 5, each is 200
    // - 5 - 10 = 185 wide and they start 190 apart.
    int cw = vertical ? W - ylw - 10 : W / n - pad - 10;
    int ch = vertical ? H / n - pad : H;
    for (ZUI* c = headChild; c; c = c->nextSibling, i++) {
        c->putI("layoutManual", 1);
        c->putI("layoutManual_x", vertical ? ylw : ylw + i * (cw + pad));
        // A column fills from the bottom: child 0 stands at y 0, the opposite of the grid's order.
        c->putI("layoutManual_y", vertical ? i * (ch + pad) : 0);
        c->putKeyStr("layoutManual_w", "R%d", cw);
        c->putKeyStr("layoutManual_h", "R%d", ch);
    }
}

ZUIPlotFrame* ZUIMultiPlots::addPlot(void* callback, const char* xlegend, const char* ylegend, bool yVertical,
                                     int xLegendHeight, int yLegendWidth) {
    ZUIPlotFrame* frame = dynamic_cast<ZUIPlotFrame*>(ZUI::factory(nullptr, "ZUIPlotFrame"));
    zassert(frame && "ZUIPlotFrame");
    frame->attachTo(this);
    frame->putI("standardLegend", 1);
    frame->setLegend(xlegend, ylegend, yVertical, xLegendHeight, yLegendWidth);
    ZUI* plot = frame->plot();
    zassert(plot && "zplot");
    // Counted after the frame is attached, so ids start at 1: the first plot of an empty container
    // gets 1.
    plot->putI("userid", childCount());
    plot->putP("unrangedCallback", callback);
    plot->putS("gridLegendColor", "plotLegendColor");
    plot->putS("gridAxisColor", "plotAxisColor");
    plot->putS("gridMajorColor", "plotMajorColor");
    plot->putS("gridMinorColor", "plotMinorColor");
    plot->putS("panelColor", "plotBackground");
    // Labels inside the data area lay under the points at its left edge.
    plot->putI("yLabelsOutside", 1);
    return frame;
}

ZUI3d* ZUIMultiPlots::add3dPlot(void* render, void* userData, int padding) {
    // The padding belongs to the container, so the latest call sets it for all cells. layoutPlots
    // uses it for rows and columns, not for the square grid.
    putI("padding", padding);
    ZUI3d* cell = dynamic_cast<ZUI3d*>(ZUI::factory(nullptr, "ZUI3d"));
    zassert(cell && "ZUI3d");
    cell->attachTo(this);
    // Starts at 1 as in addPlot. The surface callbacks subtract 1 to get the pair index, so cells
    // must be added in the order of the pairs.
    cell->putI("userid", childCount());
    cell->putP("userRender", render);
    cell->putP("userData", userData);
    return cell;
}

void ZUIMultiPlots::setLegend(const char*, const char* ylegend, bool, int yLegendWidth) {
    putS("yLegend", ylegend ? ylegend : "");
    putI("yLegendWidth", yLegendWidth);
}

ZUIPlotFrame* ZUIMultiPlots::getPlotFrame(int i) {
    ZUI* c = headChild;
    for (int k = 0; c && k < i; k++) c = c->nextSibling;
    // Null for a negative index, an index past the last child, or a child of another class, such
    // as a 3-D cell.
    return i >= 0 ? dynamic_cast<ZUIPlotFrame*>(c) : nullptr;
}

ZUI3d* ZUIMultiPlots::getZUI3d(int i) {
    ZUI* c = headChild;
    for (int k = 0; c && k < i; k++) c = c->nextSibling;
    return i >= 0 ? dynamic_cast<ZUI3d*>(c) : nullptr;
}
