// zuipanel.cpp: the container widget's drawing (fills, gradients, the five
// frames) and its mouse handling: scrolling by wheel and right-button drag,
// moving by left-button drag, and starting drag and drop.
#include "zuipanel.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "zmsg.h"
#include "zui_scrollanchor.h"

ZUIPanel ZUIPanel::templateCopy("ZUIPanel", "ZUI");
static ZUIListen listenZUIPanel("ZUIPanel", "ZUIMouseClickOn Key ZUIMouseReleaseDrag ZUIExclusiveMouseDrag ZUIReshape");

void ZUIPanel::factoryInit() { container = 1; }

void ZUIPanel::render() { renderBase(0, 0, w, h); }

// ---------------------------------------------------------------------------
// Drawing
// ---------------------------------------------------------------------------

namespace {

// Corner colours lower-left, lower-right, upper-right, upper-left; all
// transparent black without the first.
struct Gradient {
    int on = 0;
    unsigned c[4] = {0, 0, 0, 0};

    explicit Gradient(ZUI* z) {
        on = z->getI("panelUseColorGradient", 0);
        if (!on || !z->has("panelColorGradient0")) return;
        static const char* keys[4] = {"panelColorGradient0", "panelColorGradient1",
                                      "panelColorGradient2", "panelColorGradient3"};
        for (int i = 0; i < 4; i++) c[i] = z->getColorI(keys[i]);
    }
    // Colours are set inside glBegin, where blending cannot be switched: turn it
    // on before when any corner is translucent.
    void prepare() const {
        if (!on) return;
        for (unsigned v : c) {
            if ((v & 0xFF) != 0xFF) {
                glEnable(GL_BLEND);
                glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
                return;
            }
        }
    }
    void corner(int i) const {
        if (on) glColor4ub((GLubyte)(c[i] >> 24), (GLubyte)(c[i] >> 16), (GLubyte)(c[i] >> 8), (GLubyte)c[i]);
    }
};

void quad(const Gradient& g, float x0, float y0, float x1, float y1) {
    g.prepare();
    glBegin(GL_QUADS);
    g.corner(0);
    glVertex2f(x0, y0);
    g.corner(1);
    glVertex2f(x1, y0);
    g.corner(2);
    glVertex2f(x1, y1);
    g.corner(3);
    glVertex2f(x0, y1);
    glEnd();
}

void blendOn() {
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
}

// The sixteen outline points of a rounded frame, counter-clockwise from (0, 10).
void roundedPoints(float w, float h, float pts[16][2]) {
    const float r = 10;
    const float cx[4] = {r, w - 11, w - 11, r}, cy[4] = {r, r, h - 11, h - 11};
    const float start[4] = {180, 270, 0, 90};
    for (int c = 0; c < 4; c++) {
        for (int k = 0; k < 4; k++) {
            double a = (start[c] + 30.0 * k) * M_PI / 180.0;
            pts[c * 4 + k][0] = cx[c] + r * (float)cos(a);
            pts[c * 4 + k][1] = cy[c] + r * (float)sin(a);
        }
    }
}

void roundedFrame(const Gradient& g, float w, float h, int raised) {
    float pts[16][2];
    roundedPoints(w, h, pts);
    g.prepare();
    glBegin(GL_TRIANGLE_FAN);
    for (int i = 0; i < 16; i++) {
        if (i % 4 == 0) g.corner(i / 4);
        glVertex2fv(pts[i]);
    }
    glEnd();
    blendOn();
    glLineWidth(2.f);
    glEnable(GL_LINE_SMOOTH);
    GLubyte dark = raised ? 255 : 0, light = raised ? 0 : 255;
    glBegin(GL_LINE_STRIP);
    for (int i = 0; i <= 16; i++) {
        GLubyte v = (i >= 1 && i <= 8) ? light : dark;
        glColor4ub(v, v, v, 128);
        glVertex2fv(pts[i % 16]);
    }
    glEnd();
    glLineWidth(1.f);
    glDisable(GL_BLEND);
    glDisable(GL_LINE_SMOOTH);
}

}  // namespace

// Fills of frames 0 and 2 reach the widget's own width (and frame 0 its own
// height) whatever rectangle is asked for.
void ZUIPanel::renderBase(float rx, float ry, float rw, float rh) {
    unsigned color = getColorI("panelColor");
    setColorI(color);
    Gradient g(this);
    glPushMatrix();
    glTranslatef(rx, ry, 0.f);
    switch (getI("panelFrame", 0)) {
        case 0:
            // A fill of no opacity, blended, leaves every pixel as it was: many panels only
            // arrange their children, and each fill costs the driver a draw.
            if (g.on || (color & 0xFF)) quad(g, 0, 0, w, h);
            break;
        case 1:
            quad(g, 0, 0, w, h);
            glDisable(GL_BLEND);
            glColor4ub(0, 0, 0, 255);
            glBegin(GL_LINE_LOOP);
            glVertex2f(0, 0);
            glVertex2f(rw - 1, 0);
            glVertex2f(rw - 1, rh - 1);
            glVertex2f(0, rh - 1);
            glEnd();
            break;
        case 2:
            quad(g, 1, 1, w - 1, rh - 1);
            blendOn();
            glBegin(GL_LINE_STRIP);
            glColor4ub(255, 255, 255, 192);
            glVertex2f(0, 0);
            glVertex2f(rw - 1, 0);
            glVertex2f(rw - 1, rh - 1);
            glEnd();
            glBegin(GL_LINE_STRIP);
            glColor4ub(0, 0, 0, 192);
            glVertex2f(rw - 1, rh - 1);
            glVertex2f(1, rh - 1);
            glVertex2f(1, 1);
            glEnd();
            glDisable(GL_BLEND);
            break;
        case 3:
        case 4:
            roundedFrame(g, rw, rh, getI("panelFrame", 0) == 4);
            break;
        default:
            break;
    }
    glPopMatrix();
}

// ---------------------------------------------------------------------------
// Messages
// ---------------------------------------------------------------------------

namespace {

// Scroll limits as whole numbers: the vertical position runs from its home up
// to the range's end, the horizontal one from its home leftwards by its range.
// The end may be passed by the overhang the scroll anchor left (zui_scrollanchor.cpp);
// scrolling back gives up what the new position no longer needs.
float clampY(ZUI* z, float v) {
    float home = floorf(z->getF("scrollYHome", 0));
    float end = std::max(home, floorf(z->getF("maxScrollY", 0)));
    float overhang = z->getF("scrollYOverhang", 0);
    float y = std::min(std::max(v, home), end + overhang);
    if (overhang > 0) z->putF("scrollYOverhang", std::max(0.f, std::min(overhang, y - end)));
    zuiScrollAnchorUserScrolled(z);
    return y;
}

float clampX(ZUI* z, float v) {
    float home = floorf(z->getF("scrollXHome", 0));
    float low = std::min(home, home - floorf(z->getF("maxScrollX", 0)));
    return std::min(std::max(v, low), home);
}

}  // namespace

int ZUIPanel::canScrollX() { return getI("permitScrollX", 0) && getF("maxScrollX", 0) > 0; }

int ZUIPanel::canScrollY() { return getI("permitScrollY", 0) && getF("maxScrollY", 0) > 0; }

// The five kinds of message the panel handles end here whether or not it acted
// on them; only the others reach the base widget.
void ZUIPanel::handleMsg(ZHashTable* msg) {
    if (zMsgIs(msg, "ZUIMouseClickOn")) {
        handleClick(msg);
    } else if (zMsgIs(msg, "Key") && msg->getI("on", 0)) {
        handleWheel(msg);
    } else if (zMsgIs(msg, "ZUIMouseReleaseDrag")) {
        handleRelease(msg);
    } else if (zMsgIs(msg, "ZUIExclusiveMouseDrag")) {
        handleDrag(msg);
    } else if (zMsgIs(msg, "ZUIReshape")) {
        handleReshape();
    } else if (!zMsgUsed(msg)) {
        ZUI::handleMsg(msg);
    }
}

void ZUIPanel::handleClick(ZHashTable* msg) {
    if (getI("panelConsumeClicks", 0)) zMsgMarkUsed(msg);
    if (!msg->isS("dir", "D")) return;
    if (msg->isS("which", "L")) pressLeft(msg);
    else if (msg->isS("which", "R")) pressRight(msg);
}

// A left press may start a drag and drop, send the panel's message and start
// a move; all that the panel permits happens.
void ZUIPanel::pressLeft(ZHashTable* msg) {
    int permitDragDropInit = getI("permitDragDropInit", 0), permitTranslate = getI("permitTranslate", 0);
    if (permitDragDropInit) {
        requestExclusiveMouse(1, 1);
        putI("dragArmed", 1);
        zMsgMarkUsed(msg);
    }
    if (has("sendMsg")) {
        zMsgQueue("%s", getS("sendMsg", ""));
        zMsgMarkUsed(msg);
    }
    if (permitTranslate) {
        dirty(0, 0, 0, 0);
        requestExclusiveMouse(1, 1);
        putF("translateStartMouseX", msg->getF("x", 0));
        putF("translateStartMouseY", msg->getF("y", 0));
        zMsgMarkUsed(msg);
    }
}

// A right press starts a scroll drag along the directions that have a range.
void ZUIPanel::pressRight(ZHashTable* msg) {
    int scrollsX = canScrollX(), scrollsY = canScrollY();
    if (!scrollsX && !scrollsY) return;
    dirty(0, 0, 0, 0);
    requestExclusiveMouse(1, 1);
    zMsgMarkUsed(msg);
    if (scrollsX) {
        putF("scrollStartX", scrollX);
        putF("scrollStartMouseX", msg->getF("x", 0));
    }
    if (scrollsY) {
        putF("scrollStartY", scrollY);
        putF("scrollStartMouseY", msg->getF("y", 0));
    }
}

// The wheel scrolls by "scrollYStep" while the position lies inside the range;
// other keys change nothing.
// Page up and down, given the pointer's position, turn the page that shows less one step.
void ZUIPanel::handleWheel(ZHashTable* msg) {
    int pageUp = msg->isS("which", "pageup"), pageDown = msg->isS("which", "pagedown");
    int forward = msg->isS("which", "wheelforward") || pageUp;
    int backward = msg->isS("which", "wheelbackward") || pageDown;
    if (!forward && !backward) return;
    int permitScrollY = getI("permitScrollY", 0);
    float maxScrollY = getF("maxScrollY", 0);
    if (getI("panelConsumeClicks", 0)) zMsgMarkUsed(msg);
    float home = floorf(getF("scrollYHome", 0)), s = floorf(scrollY);
    float step = (float)getI("scrollYStep", 80);
    if (pageUp || pageDown) step = std::max(step, floorf(h) - step);
    if (forward && permitScrollY && scrollY > 0) {
        dirty(0, 0, 0, 0);
        scrollY = clampY(this, home > s - step ? home : s - step);
        zMsgMarkUsed(msg);
    } else if (backward && permitScrollY && maxScrollY > scrollY) {
        dirty(0, 0, 0, 0);
        scrollY = clampY(this, home > s + step ? home : s + step);
        zMsgMarkUsed(msg);
    }
}

// The release ends whichever drag the panel held.
void ZUIPanel::handleRelease(ZHashTable* msg) {
    dirty(0, 0, 0, 0);
    requestExclusiveMouse(1, 0);
    putI("dragArmed", 0);
    if (getI("dragAndDropping", 0)) endDragAndDrop();
    zMsgMarkUsed(msg);
}

void ZUIPanel::handleDrag(ZHashTable* msg) {
    if (getI("dragAndDropping", 0)) {
        updateDragAndDrop();
        zMsgMarkUsed(msg);
    } else if (msg->getI("r", 0)) {
        dragScroll(msg);
    } else if (msg->getI("l", 0)) {
        dragLeft(msg);
    }
}

// The position follows the pointer from where the right press left it.
void ZUIPanel::dragScroll(ZHashTable* msg) {
    int scrollsX = canScrollX(), scrollsY = canScrollY();
    if (scrollsX) {
        dirty(0, 0, 0, 0);
        float d = msg->getF("x", 0) - getF("scrollStartMouseX", 0);
        float home = floorf(getF("scrollXHome", 0)), start = floorf(getF("scrollStartX", 0));
        scrollX = clampX(this, start + d > home ? home : start + d);
        zMsgMarkUsed(msg);
    }
    if (scrollsY) {
        dirty(0, 0, 0, 0);
        float d = msg->getF("y", 0) - getF("scrollStartMouseY", 0);
        float home = floorf(getF("scrollYHome", 0)), start = floorf(getF("scrollStartY", 0));
        scrollY = clampY(this, home > start + d ? home : start + d);
        zMsgMarkUsed(msg);
    }
}

// With the left button held the panel moves when it may, else the first move
// starts a drag and drop.
void ZUIPanel::dragLeft(ZHashTable* msg) {
    if (getI("permitTranslate", 0)) {
        dirty(0, 0, 0, 0);
        float mx = msg->getF("x", 0), my = msg->getF("y", 0);
        translateX += mx - getF("translateStartMouseX", 0);
        translateY += my - getF("translateStartMouseY", 0);
        putF("translateStartMouseX", mx);
        putF("translateStartMouseY", my);
        dirty(0, 0, 0, 0);
        zMsgMarkUsed(msg);
    } else if (getI("permitDragDropInit", 0) && !getI("dragAndDropping", 0) && getI("dragArmed", 0)) {
        // Only a press starts a drag: a move read while the button was still down but
        // delivered after its release would start a second drag, and the drop of the first
        // would find its source taken.
        putI("dragArmed", 0);
        beginDragAndDrop(msg->getF("localX", 0), msg->getF("localY", 0));
        zMsgMarkUsed(msg);
    }
}

// A panel taller or wider than any window is laid out for scrolling: its home
// puts its top (or right) edge at the window's.
void ZUIPanel::handleReshape() {
    int permitScrollX = getI("permitScrollX", 0), permitScrollY = getI("permitScrollY", 0);
    if (!permitScrollX && !permitScrollY) return;
    dirty(0, 0, 0, 0);
    GLint vp[4] = {0, 0, 0, 0};
    glGetIntegerv(GL_VIEWPORT, vp);
    if (permitScrollY && h > 5000) {
        scrollY = (float)(int)((float)vp[3] - h);
        putF("scrollYHome", scrollY);
    }
    if (permitScrollX && w > 5000) {
        scrollX = (float)(int)((float)vp[2] - w);
        putF("scrollXHome", scrollX);
    }
}
