// zui_render.cpp: drawing the widget tree: the dirty list, the recursive render
// with its glide, culling, clipping and stack checks, the text helpers widgets
// draw with, the 3-D bracket, colours, and drag and drop with its fly-back.
#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <typeinfo>
#include <vector>

#include "zglfont.h"
#include "zglfw3tools.h"
#include "zglgfiletools.h"
#include "zmousemsg_glfw3.h"
#include "zmsg.h"
#include "zplatform.h"
#include "ztime.h"
#include "ztrace.h"
#include "zui.h"
#include "zuibutton.h"
#include "zuitext.h"

#define zuiFail(text) __assert_fail(text, __FILE__, __LINE__, __func__)

ZUIRect dirtyRects[ZUI_DIRTY_RECTS_MAX];
int dirtyRectCount = 0;
int useDirtyRects = 0;
int drawDirtyRects = 0;
int zuiPreviousFrameKept = 0;
int zuiTreeDrawing = 0;

namespace {

// The whole window as one dirty rectangle.
const ZUIRect kWholeWindow = {0, 0, 100000, 100000};

// Drag state: the grab point, the source's pixels and the fly-back.
float dragOffsetX = 0, dragOffsetY = 0;
int dragTextureId = -1;
double cancelTime = -1;
float cancelX = 0, cancelY = 0;
int dragSerial = 0;

// The layout command "!createfont" loads through the font registry.
struct FontLoaderInstall {
    FontLoaderInstall() {
        zuiFontLoader = [](const char* name, const char* file, float size) {
            return zglFontLoad(name, file, size);
        };
    }
} fontLoaderInstall;

// A refreshed window is drawn whole: the tree marks everything dirty.
struct RefreshRedrawInstall {
    RefreshRedrawInstall() { zglfwRefreshRedraw = ZUI::dirtyAll; }
} refreshRedrawInstall;

// Calls of recurseRender under way: the outermost one leaves no text state on behind it.
int renderDepth = 0;

int contains(const ZUIRect& a, const ZUIRect& b) {
    return b.x >= a.x && b.y >= a.y && b.x + b.w <= a.x + a.w && b.y + b.h <= a.y + a.h;
}

int clampI(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

int glInt(GLenum which) {
    GLint v = 0;
    glGetIntegerv(which, &v);
    return v;
}

// What the scissor lets through while the tree draws, in window pixels [x0, x1) x
// [y0, y1), and where the children of the widget being drawn have their origin. Kept
// here rather than read back from the driver for each widget. Outside a drawing of the
// tree nothing is culled.
struct DrawClip {
    int x0, y0, x1, y1;
    float originX, originY;
};
const DrawClip kNoClip = {-(1 << 30), -(1 << 30), 1 << 30, 1 << 30, 0, 0};
DrawClip drawClip = kNoClip;

// Widgets draw a little past their boxes: an outline on the edge, a plot's scissor a
// pixel out, the multi-state check box five pixels right and one up.
const float kOverdraw = 5;

// Nothing a widget at (ox, oy) draws can pass the scissor: its subtree need not draw.
int outsideDrawClip(float ox, float oy, float w, float h) {
    const DrawClip& c = drawClip;
    if (c.x1 <= c.x0 || c.y1 <= c.y0) return 1;
    return ox + w + kOverdraw < (float)c.x0 || ox - kOverdraw >= (float)c.x1 ||
           oy + h + kOverdraw < (float)c.y0 || oy - kOverdraw >= (float)c.y1;
}

void narrowDrawClip(int x, int y, int w, int h) {
    DrawClip& c = drawClip;
    c.x0 = std::max(c.x0, x);
    c.y0 = std::max(c.y0, y);
    c.x1 = std::min(c.x1, x + w);
    c.y1 = std::min(c.y1, y + h);
}

// A widget's box as it was always tested against a dirty rectangle: rounded out half a
// pixel, touching counts as meeting.
int missesDirtyRect(ZUI* z, int rectIndex) {
    if (rectIndex < 0 || rectIndex >= dirtyRectCount) return 0;
    float wx, wy;
    z->getWindowXY(wx, wy);
    const ZUIRect& r = dirtyRects[rectIndex];
    return r.x + r.w < (int)(wx - 0.5f) || (int)(z->w + wx + 0.5f) < r.x ||
           r.y + r.h < (int)(wy - 0.5f) || (int)(z->h + wy + 0.5f) < r.y;
}

// A culled subtree sends what its drawing would have sent, from the same widgets (those
// the dirty rectangle reaches) in the same order.
void announceSubtree(ZUI* z, int rectIndex) {
    if (z->hidden || missesDirtyRect(z, rectIndex)) return;
    z->announceDrawnState();
    for (ZUI* c = z->headChild; c; c = c->nextSibling) announceSubtree(c, rectIndex);
}

// Goals advance once per frame, whatever the number of dirty rectangles, so a
// glide keeps its speed however much of the window changed. 1 when a widget moved
// by a pixel or more: what it covered before is then unknown to the dirty list.
int glideTree(ZUI* z, float f) {
    if (z->hidden) return 0;
    float x0 = floorf(z->x), y0 = floorf(z->y);
    z->x += f * (z->goalX - z->x);
    z->y += f * (z->goalY - z->y);
    int moved = floorf(z->x) != x0 || floorf(z->y) != y0;
    for (ZUI* c = z->headChild; c; c = c->nextSibling) moved |= glideTree(c, f);
    return moved;
}

// A button announces a change of its selection when it is drawn, and the plug-ins act on
// those messages, wherever the button is. A frame drawn by dirty rectangles would hold
// back the announcements of buttons outside them (selected through their variable, or
// scrolled out of the window, where even the whole window's rectangle culls it): such a
// frame draws the whole tree, which sends them in the order a whole drawing always has.
int announcementPending(ZUI* z) {
    if (z->hidden) return 0;
    if (ZUICheckMulti* m = dynamic_cast<ZUICheckMulti*>(z)) {
        if (m->getSelected(1) != m->getI("lastSelectedState", -1)) return 1;
    } else if (ZUIButton* b = dynamic_cast<ZUIButton*>(z)) {
        if (!b->getI(b->getSelected(0) ? "sentSelectedMsg" : "sentUnselectedMsg", 0)) return 1;
    }
    for (ZUI* c = z->headChild; c; c = c->nextSibling)
        if (announcementPending(c)) return 1;
    return 0;
}

void outlineDirtyRects() {
    glColor3ub((GLubyte)(200 + rand() % 50), (GLubyte)(200 + rand() % 50), (GLubyte)(200 + rand() % 50));
    for (int i = 0; i < dirtyRectCount; i++) {
        const ZUIRect& r = dirtyRects[i];
        glBegin(GL_LINE_LOOP);
        glVertex2i(r.x, r.y);
        glVertex2i(r.x + r.w, r.y);
        glVertex2i(r.x + r.w, r.y + r.h);
        glVertex2i(r.x, r.y + r.h);
        glEnd();
    }
}

const char* fontOf(ZUI* z) { return z->getS("font", ""); }

// Saves the projection and model-view matrices and starts both afresh; the
// matrix mode is model-view afterwards.
void pushBothIdentity() {
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
}

void popBoth() {
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
}

}  // namespace

// ---------------------------------------------------------------------------
// Dirty list
// ---------------------------------------------------------------------------

void ZUI::dirtyRectAdd(int x, int y, int w, int h) {
    if (w <= 0 || h <= 0) return;
    ZUIRect r = {x, y, w, h};
    for (int i = 0; i < dirtyRectCount; i++) {
        if (contains(dirtyRects[i], r)) return;
    }
    int kept = 0;
    for (int i = 0; i < dirtyRectCount; i++) {
        if (!contains(r, dirtyRects[i])) dirtyRects[kept++] = dirtyRects[i];
    }
    dirtyRectCount = kept;
    if (dirtyRectCount == ZUI_DIRTY_RECTS_MAX) {
        dirtyAll();
        return;
    }
    dirtyRects[dirtyRectCount++] = r;
}

void ZUI::dirtyAll() {
    dirtyRects[0] = kWholeWindow;
    dirtyRectCount = 1;
}

void ZUI::dirty(int left, int right, int top, int bottom) {
    float fx, fy;
    getWindowXY(fx, fy);
    int wx = (int)(fx - 0.5f), wy = (int)(fy - 0.5f);
    int W = (int)(w + 1), H = (int)(h + 1);
    int rw = (int)rootW, rh = (int)rootH;
    int x0 = clampI(wx - left, 0, rw);
    int y0 = clampI(wy - bottom, 0, rh);
    int x1 = std::max(std::min(x0 + left + right + W, rw), x0);
    int y1 = std::max(std::min(y0 + bottom + top + H, rh), y0);
    dirtyRectAdd(x0, y0, x1 - x0, y1 - y0);
}

void ZUI::scissorIntersect(int x, int y, int w, int h) {
    GLint box[4];
    glGetIntegerv(GL_SCISSOR_BOX, box);
    int x0 = std::max(x, (int)box[0]), y0 = std::max(y, (int)box[1]);
    int x1 = std::min(x + w, (int)(box[0] + box[2])), y1 = std::min(y + h, (int)(box[1] + box[3]));
    glScissor(x0, y0, std::max(0, x1 - x0), std::max(0, y1 - y0));
}

// ---------------------------------------------------------------------------
// Drawing the tree
// ---------------------------------------------------------------------------

void ZUI::zuiRenderTree(ZUI* root) {
    if (!root) root = zuiFindByName("root");
    zuiTreeDrawing = 1;
    glPushAttrib(GL_ALL_ATTRIB_BITS);
    for (GLenum cap : {GL_LIGHTING, GL_COLOR_MATERIAL, GL_CULL_FACE, GL_DEPTH_TEST, GL_BLEND,
                       GL_TEXTURE_2D, GL_FOG})
        glDisable(cap);
    pushBothIdentity();
    glTranslatef(-1.f, -1.f, 0.f);
    GLint vp[4];
    glGetIntegerv(GL_VIEWPORT, vp);
    if (vp[2] && vp[3]) glScalef(2.f / (float)vp[2], 2.f / (float)vp[3], 1.f);
    // Widgets that clip narrow the box they find: start from the whole viewport.
    glScissor(vp[0], vp[1], vp[2], vp[3]);
    const DrawClip wholeViewport = {vp[0], vp[1], vp[0] + vp[2], vp[1] + vp[3], 0, 0};
    drawClip = wholeViewport;
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);

    if (root) {
        float f = std::min(1.f, (float)(6 * (zuiTime - zuiLastTime)));
        // A glide leaves the moved widgets' old places behind: drawn whole until it ends.
        if (f > 0 && glideTree(root, f) && useDirtyRects) dirtyAll();
        if (!useDirtyRects || postLayoutRender) {
            root->recurseRender(-1);
            postLayoutRender = 0;
        } else if (!zuiPreviousFrameKept || announcementPending(root)) {
            // Outside the dirty rectangles the buffer holds no earlier frame to keep, or a
            // button outside them (the window's too) has a change to announce.
            root->recurseRender(-1);
            if (drawDirtyRects) outlineDirtyRects();
            dirtyRectCount = 0;
        } else {
            glEnable(GL_SCISSOR_TEST);
            for (int i = 0; i < dirtyRectCount; i++) {
                const ZUIRect& r = dirtyRects[i];
                glScissor(r.x, r.y, r.w, r.h);
                drawClip = wholeViewport;
                narrowDrawClip(r.x, r.y, r.w, r.h);
                root->recurseRender(i);
            }
            glDisable(GL_SCISSOR_TEST);
            if (drawDirtyRects) outlineDirtyRects();
            dirtyRectCount = 0;
        }
    }
    drawClip = kNoClip;
    renderDragAndDrop();
    popBoth();
    glPopAttrib();
    zuiTreeDrawing = 0;
}

void ZUI::recurseRender(int rectIndex) {
    if (hidden || missesDirtyRect(this, rectIndex)) return;
    const DrawClip parentClip = drawClip;
    float ox = parentClip.originX + floorf(x + translateX);
    float oy = parentClip.originY + floorf(y + translateY);
    if (outsideDrawClip(ox, oy, w, h)) {
        announceSubtree(this, rectIndex);
        return;
    }
    renderDepth++;
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glTranslatef(floorf(x + translateX), floorf(y + translateY), 0.f);
    int clip = getI("clipToBounds", 0);
    if (clip) {
        glPushAttrib(GL_SCISSOR_BIT);
        glEnable(GL_SCISSOR_TEST);
        float wx, wy;
        getWindowXY(wx, wy);
        scissorIntersect((int)wx, (int)wy, (int)w, (int)h);
        narrowDrawClip((int)wx, (int)wy, (int)w, (int)h);
    }
    // Labels draw nothing but their text: from one label to the next the text's GL state
    // stays on. Anything else, a label's subclass too, finds it off.
    int textOnly = typeid(*this) == typeid(ZUIText);
    if (!textOnly) zglFontEndTextState();
    zglFontKeepTextState(textOnly);
    render();
    zglFontKeepTextState(0);
    glTranslatef(scrollX, scrollY, 0.f);
    drawClip.originX = ox + scrollX;
    drawClip.originY = oy + scrollY;
    // A child that returns the stacks as it found them leaves them as the next one finds
    // them, so they are read once before the first child and once after each: two calls
    // into the driver per widget and frame instead of four.
    int attDepth1 = headChild ? glInt(GL_ATTRIB_STACK_DEPTH) : 0;
    int matDepth1 = headChild ? glInt(GL_MODELVIEW_STACK_DEPTH) : 0;
    for (ZUI* c = headChild; c; c = c->nextSibling) {
        c->recurseRender(rectIndex);
        int attDepth2 = glInt(GL_ATTRIB_STACK_DEPTH), matDepth2 = glInt(GL_MODELVIEW_STACK_DEPTH);
        if (matDepth1 != matDepth2) {
            trace("matDepth problem: matDepth1=%d, matDepth2=%d, recurseRender chain follows:\n",
                  matDepth1, matDepth2);
            traceRecurseRenderChain(c);
            zuiFail("matDepth1 == matDepth2");
        }
        if (attDepth1 != attDepth2) {
            trace("attDepth problem: attDepth1=%d, attDepth2=%d\n", attDepth1, attDepth2);
            zuiFail("attDepth1 == attDepth2");
        }
    }
    drawClip = parentClip;
    if (clip) glPopAttrib();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    if (--renderDepth == 0) zglFontEndTextState();
}

namespace {

void traceChain(ZUI* z, int depth) {
    trace("%s%s %s\n", std::string((size_t)depth, ' ').c_str(), z->name ? z->name : "",
          z->getS("class", "unknown"));
    if (depth == 1) {
        char* dump = z->dumpToString();
        trace(" zui dump for top of recurse:\n%s\n", dump);
        delete[] dump;
    }
    for (ZUI* c = z->headChild; c; c = c->nextSibling) traceChain(c, depth + 1);
}

}  // namespace

void ZUI::traceRecurseRenderChain(ZUI* widget) {
    if (widget) traceChain(widget, 1);
}

// ---------------------------------------------------------------------------
// Colours
// ---------------------------------------------------------------------------

void ZUI::setColorI(unsigned rgba) {
    if ((rgba & 0xFF) == 0xFF) {
        glDisable(GL_BLEND);
    } else {
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    }
    glColor4ub((GLubyte)(rgba >> 24), (GLubyte)(rgba >> 16), (GLubyte)(rgba >> 8), (GLubyte)rgba);
}

void ZUI::scaleAlpha(float factor) {
    GLfloat c[4];
    glGetFloatv(GL_CURRENT_COLOR, c);
    glColor4f(c[0], c[1], c[2], c[3] * factor);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
}

// ---------------------------------------------------------------------------
// Text
// ---------------------------------------------------------------------------

void ZUI::printSize(const char* text, float& tw, float& th, float& descent, int len) {
    tw = th = descent = 0;
    zglFontGetDim(text ? text : "", tw, th, descent, fontOf(this), nullptr, len);
}

void ZUI::print(const char* text, float px, float py, int len) {
    float adv = 0, H = 0, D = 0;
    zglFontGetDimChar('W', adv, H, D, fontOf(this));
    zglFontPrint(text, px, py - H + D, fontOf(this), 0, nullptr, len);
}

void ZUI::printWordWrap(const char* text, float px, float py, float width, float top,
                        float* widest, float* height) {
    std::string s = text ? text : "";
    std::string font = fontOf(this);
    float adv = 0, L = 0, D = 0;
    zglFontGetDimChar('W', adv, L, D, font.c_str());
    float place = top - py - L, maxW = 0;
    int lines = 0;
    auto emit = [&](size_t from, size_t to) {
        const char* line = s.c_str() + from;
        int len = (int)(to - from);
        if (!height) {
            zglFontPrint(line, px, place + D, font.c_str(), 0, nullptr, len);
        } else {
            float lw = 0, lh = 0, ld = 0;
            if (len > 0) zglFontGetDim(line, lw, lh, ld, font.c_str(), nullptr, len);
            maxW = std::max(maxW, lw);
        }
        place -= L;
        lines++;
    };
    size_t n = s.size(), start = 0, i = 0;
    long lastBlank = -1;
    float sum = 0;
    while (true) {
        if (i >= n || s[i] == '\n') {
            if (i < n || start < n || lines == 0) emit(start, i);
            if (i >= n) break;
            start = i = i + 1;
            sum = 0;
            lastBlank = -1;
            continue;
        }
        float cw = 0, ch = 0, cd = 0;
        zglFontGetDimChar((unsigned char)s[i], cw, ch, cd, font.c_str());
        sum += cw;
        // A line always keeps its first character, or a glyph wider than the
        // width would never be placed.
        if (sum > width && i > start) {
            if (s[i] == ' ') {
                emit(start, i);
                start = i + 1;
            } else if (lastBlank >= (long)start) {
                emit(start, (size_t)lastBlank);
                start = (size_t)lastBlank + 1;
            } else {
                emit(start, i);
                start = i;
            }
            i = start;
            sum = 0;
            lastBlank = -1;
            continue;
        }
        if (s[i] == ' ') lastBlank = (long)i;
        i++;
    }
    if (widest) *widest = maxW;
    if (height) *height = (float)lines * L;
}

// ---------------------------------------------------------------------------
// 3-D bracket
// ---------------------------------------------------------------------------

void ZUI::begin3d(int setViewport) {
    pushBothIdentity();
    if (setViewport) {
        putI("setViewport", 1);
        glPushAttrib(GL_VIEWPORT_BIT);
        float wx, wy;
        getWindowXY(wx, wy);
        glViewport((int)wx, (int)wy, (int)w, (int)h);
    }
}

void ZUI::end3d() {
    if (getI("setViewport", 0)) {
        putI("setViewport", 0);
        glPopAttrib();
    }
    popBoth();
}

// ---------------------------------------------------------------------------
// Drag and drop
// ---------------------------------------------------------------------------

void ZUI::pixelsToTexture(int textureId) {
    float wx, wy;
    getWindowXY(wx, wy);
    int iw = (int)w, ih = (int)h;
    if (iw <= 0 || ih <= 0 || textureId < 0) return;
    std::vector<unsigned char> pixels((size_t)iw * ih * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels((int)wx, (int)wy, iw, ih, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    glBindTexture(GL_TEXTURE_2D, (GLuint)textureId);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, iw, ih, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
}

namespace {

ZUI* dropTargetAtMouse(ZUI* source) {
    ZUI* root = ZUI::zuiFindByName("root");
    if (!root) return nullptr;
    std::string type = source->getS("dragEmitObjectType", "");
    return root->findByCoordWithAttribute((float)zMouseMsgX, (float)zMouseMsgY,
                                          "dragAcceptObjectType", type.c_str(), 0);
}

}  // namespace

void ZUI::beginDragAndDrop(float, float) {
    // A fly-back still running belongs to an earlier drag: its texture goes now.
    resetDragAndDrop();
    putI("dragAndDropping", 1);
    putI("dragId", ++dragSerial);
    dragOffsetX = w / 2;
    dragOffsetY = h / 2;
    dragZuiSource = this;
    dragZuiTarget = nullptr;
    dragTextureId = zglGenTexture();
    pixelsToTexture(dragTextureId);
    zMsgQueue("%s", getS("sendMsgOnDragInit", ""));
}

void ZUI::updateDragAndDrop() { dragZuiTarget = dropTargetAtMouse(this); }

// The accepted object travels as the source's drag id: a receiver that runs
// after the source or its object are gone finds nothing instead of a stale address.
void ZUI::endDragAndDrop() {
    ZUI* target = dropTargetAtMouse(this);
    int cancelled = 1;
    if (target && target != this) {
        std::string accept = target->getS("sendMsgOnDragAccept", "");
        std::string targetName = escapeQuotes(target->name ? target->name : "", 1);
        std::string type = escapeQuotes(getS("dragEmitObjectType", ""), 1);
        zMsgQueue("%s zuiAccept='%s' dragAcceptObjectType='%s' dragAcceptObject=%d", accept.c_str(),
                  targetName.c_str(), type.c_str(), getI("dragId", 0));
        resetDragAndDrop();
        cancelled = 0;
    } else {
        cancelTime = zTimeNow();
        cancelX = (float)zMouseMsgX;
        cancelY = (float)zMouseMsgY;
    }
    if (has("sendMsgOnDragEnd")) zMsgQueue("%s cancel=%d", getS("sendMsgOnDragEnd", ""), cancelled);
    putI("dragAndDropping", 0);
}

ZUI* ZUI::dragSourceById(int id) {
    if (id <= 0) return nullptr;
    for (int i = 0; i < zuiByNameHash.size; i++) {
        if (!zuiByNameHash.getKey(i)) continue;
        ZUI* z = (ZUI*)zuiByNameHash.getValp(i);
        if (z && !z->getI("dead", 0) && z->getI("dragId", 0) == id) return z;
    }
    return nullptr;
}

void ZUI::renderDragAndDrop() {
    if (dragZuiTarget && dragZuiSource) {
        float tx, ty;
        dragZuiTarget->getWindowXY(tx, ty);
        float tw = dragZuiTarget->w, th = dragZuiTarget->h;
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glLineWidth(2.f);
        glColor4ub(255, 255, 255, 200);
        glBegin(GL_LINE_LOOP);
        glVertex2f(tx + 2, ty + 2);
        glVertex2f(tx + tw - 3, ty + 2);
        glVertex2f(tx + tw - 3, ty + th - 3);
        glVertex2f(tx + 2, ty + th - 3);
        glEnd();
        glLineWidth(1.f);
        glDisable(GL_BLEND);
        dirtyRectAdd((int)tx, (int)ty, (int)tw, (int)th);
    }
    if (!dragZuiSource || dragTextureId < 0) return;
    ZUI* src = dragZuiSource;
    float cx = (float)zMouseMsgX - dragOffsetX, cy = (float)zMouseMsgY - dragOffsetY;
    if (cancelTime >= 0) {
        float sx, sy;
        src->getWindowXY(sx, sy);
        float vx = sx + dragOffsetX - cancelX, vy = sy + dragOffsetY - cancelY;
        double d = sqrt((double)vx * vx + (double)vy * vy);
        double t = zTimeNow() - cancelTime;
        double s = 1000 * t + 0.5 * 10000 * t * t;
        if (d <= s) {
            resetDragAndDrop();
            return;
        }
        cx = cancelX + (float)(s * vx / d) - dragOffsetX;
        cy = cancelY + (float)(s * vy / d) - dragOffsetY;
    }
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, (GLuint)dragTextureId);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    if (dragZuiTarget) glColor4ub(255, 255, 255, 220);
    else glColor4ub(255, 200, 200, 128);
    glBegin(GL_QUADS);
    glTexCoord2f(0, 0);
    glVertex2f(cx, cy);
    glTexCoord2f(1, 0);
    glVertex2f(cx + src->w, cy);
    glTexCoord2f(1, 1);
    glVertex2f(cx + src->w, cy + src->h);
    glTexCoord2f(0, 1);
    glVertex2f(cx, cy + src->h);
    glEnd();
    glDisable(GL_BLEND);
    glDisable(GL_TEXTURE_2D);
    dirtyRectAdd((int)floorf(cx) - 1, (int)floorf(cy) - 1, (int)src->w + 3, (int)src->h + 3);
}

void ZUI::resetDragAndDrop() {
    if (dragTextureId >= 0) {
        GLuint t = (GLuint)dragTextureId;
        glDeleteTextures(1, &t);
    }
    dragTextureId = -1;
    dragZuiSource = nullptr;
    dragZuiTarget = nullptr;
    cancelTime = -1;
}
