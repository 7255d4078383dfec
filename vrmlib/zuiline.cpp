// zuiline.cpp: the separator line: a coloured line, or a dark and a light line side
// by side that look engraved.
#include "zuiline.h"

#include <GL/gl.h>

// Draws a separator across the widget, either in one colour or as a dark and light pair, lying or
// upright. The layout query asks for a small size from the spacing properties, and render then
// spans whatever w and h the widget has.
ZUILine ZUILine::templateCopy("ZUILine", "ZUI");
static ZUIListen listenZUILine("ZUILine", "");

namespace {

void segment(float x0, float y0, float x1, float y1) {
    glBegin(GL_LINES);
    glVertex2f(x0, y0);
    glVertex2f(x1, y1);
    glEnd();
}

}  // namespace

void ZUILine::factoryInit() { putS("layout_cellFill", "wh"); }

int ZUILine::layoutQueryNonContainer(float, float, float, float, float& outW, float& outH, int) {
    outW = 1;
    float below = getI("lineEmbossed", 0) ? getF("lineSpaceBot", 0) : getF("thickness", 0);
    // With lineSpaceTop 4, a plain line of thickness 3 asks for 4 + 1 + 3 = 8.
    outH = getF("lineSpaceTop", 0) + 1 + below;
    return 0;
}

void ZUILine::render() {
    int vert = getI("lineVert", 0);
    if (!getI("lineEmbossed", 0)) {
        setupColor("lineColor");
        glLineWidth(getF("thickness", 1));
        if (vert) {
            segment(w / 2, 0, w / 2, h);
        } else {
            segment(0, h / 2, w, h / 2);
            segment(0, h / 2 + 1, w, h / 2 + 1);
        }
        return;
    }
    // Blending lets the half-opaque black and white tint the background, so the groove suits any
    // colour behind it.
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glLineWidth(1);
    if (vert) {
        glColor4ub(0, 0, 0, 128);
        segment(w / 2, 0, w / 2, h);
        glColor4ub(255, 255, 255, 128);
        segment(w / 2 + 1, 0, w / 2 + 1, h);
    } else {
        float b = getF("lineSpaceBot", 0);
        glColor4ub(255, 255, 255, 128);
        segment(0, b, w, b);
        glColor4ub(0, 0, 0, 128);
        // The dark line lies just above the light one, like the shaded upper edge of a groove.
        segment(0, b + 1, w, b + 1);
    }
    glDisable(GL_BLEND);
}
