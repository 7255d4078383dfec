// zui_tree.cpp: the widget tree: child links, the name table and lookups by
// name and position, coordinate frames, moves, killing and freeing, the modal
// stack and the focus.
#include <cstring>
#include <string>
#include <vector>

#include "zmousemsg_glfw3.h"
#include "zmsg.h"
#include "zplatform.h"
#include "ztrace.h"
#include "zui.h"
#include "zui_layoutsubtree.h"
#include "zui_scrollanchor.h"

#define zuiFail(text) __assert_fail(text, __FILE__, __LINE__, __func__)

// ---------------------------------------------------------------------------
// Links
// ---------------------------------------------------------------------------

namespace {

// Only the root's tree is laid out: a widget attached in a tree not under it yet asks for
// nothing (attaching that tree asks). One placed by hand asks for its own placing alone:
// its parent's layout, and so every other widget's, does not depend on it.
void layoutAttached(ZUI* z) {
    ZUI* top = z;
    while (top->parent) top = top->parent;
    if (top != ZUI::zuiFindByName("root")) return;
    if (z->layoutManual && z->name) zuiLayoutSubtreeRequest(z->name);
    else ZUI::layoutRequest();
}

}  // namespace

void ZUI::attachTo(ZUI* _parent) {
    if (!_parent) zuiFail("_parent");
    detachFrom();
    parent = _parent;
    ZUI* last = _parent->headChild;
    while (last && last->nextSibling) last = last->nextSibling;
    if (last) {
        last->nextSibling = this;
        prevSibling = last;
    } else {
        _parent->headChild = this;
    }
    styleRequest();
    layoutAttached(this);
}

ZUI* ZUI::detachFrom() {
    ZUI* old = parent;
    if (!old) return nullptr;
    if (prevSibling) prevSibling->nextSibling = nextSibling;
    else old->headChild = nextSibling;
    if (nextSibling) nextSibling->prevSibling = prevSibling;
    parent = nextSibling = prevSibling = nullptr;
    layoutRequest();
    return old;
}

namespace {

// Position of a child in its parent's list, -1 when it is not there.
int indexOf(ZUI* child) {
    if (!child || !child->parent) return -1;
    int i = 0;
    for (ZUI* c = child->parent->headChild; c; c = c->nextSibling, i++) {
        if (c == child) return i;
    }
    return -1;
}

// Links widget into its parent's list just before `before` (null: at the end),
// after unlinking it; the parent stays the same.
void relink(ZUI* widget, ZUI* before) {
    ZUI* p = widget->parent;
    if (widget->prevSibling) widget->prevSibling->nextSibling = widget->nextSibling;
    else p->headChild = widget->nextSibling;
    if (widget->nextSibling) widget->nextSibling->prevSibling = widget->prevSibling;
    widget->nextSibling = widget->prevSibling = nullptr;
    if (before) {
        widget->prevSibling = before->prevSibling;
        widget->nextSibling = before;
        if (before->prevSibling) before->prevSibling->nextSibling = widget;
        else p->headChild = widget;
        before->prevSibling = widget;
        return;
    }
    ZUI* last = p->headChild;
    while (last && last->nextSibling) last = last->nextSibling;
    if (last) {
        last->nextSibling = widget;
        widget->prevSibling = last;
    } else {
        p->headChild = widget;
    }
}

}  // namespace

ZUI* ZUI::orderAbove(ZUI* widget, ZUI* reference) {
    if (!widget || !widget->parent) return nullptr;
    if (!reference) {
        if (widget->nextSibling) relink(widget, nullptr);
    } else if (reference->parent == widget->parent && indexOf(widget) < indexOf(reference)) {
        relink(widget, reference->nextSibling);
    }
    return widget->parent;
}

ZUI* ZUI::orderBelow(ZUI* widget, ZUI* reference) {
    if (!widget || !widget->parent) return nullptr;
    if (reference && reference->parent == widget->parent &&
        indexOf(reference) < indexOf(widget)) {
        relink(widget, reference);
    }
    return widget->parent;
}

int ZUI::childCount() {
    int n = 0;
    for (ZUI* c = headChild; c; c = c->nextSibling) n++;
    return n;
}

int ZUI::isMyAncestor(ZUI* widget) {
    for (ZUI* a = parent; a; a = a->parent) {
        if (a == widget) return 1;
    }
    return 0;
}

int ZUI::isMyChild(const char* text) {
    return headChild && name && text && !strcmp(name, text);
}

// ---------------------------------------------------------------------------
// Lookups
// ---------------------------------------------------------------------------

ZUI* ZUI::zuiFindByName(const char* n) {
    if (!n || !*n) return nullptr;
    const char* slash = strchr(n, '/');
    if (!slash) return (ZUI*)zuiByNameHash.getp(n);
    ZUI* top = (ZUI*)zuiByNameHash.getp(std::string(n, slash - n).c_str());
    if (!top) return nullptr;
    const char* local = slash + 1;
    // Every child yet to be looked into waits here: a wide tree (a long session's hidden
    // boxes under the root) holds thousands.
    std::vector<ZUI*> stack(1, top);
    while (!stack.empty()) {
        ZUI* z = stack.back();
        stack.pop_back();
        for (ZUI* c = z->headChild; c; c = c->nextSibling) {
            if (c->isS("localName", local)) return c;
            stack.push_back(c);
        }
    }
    return nullptr;
}

ZUI* ZUI::findByCoord(float wx, float wy) {
    for (ZUI* c = headChild; c; c = c->nextSibling) {
        if (ZUI* hit = c->findByCoord(wx, wy)) return hit;
    }
    getLocalXY(wx, wy);
    return containsLocal(wx, wy) ? this : nullptr;
}

ZUI* ZUI::findByCoordWithAttribute(float wx, float wy, const char* key, const char* value,
                                   int includeHidden) {
    if (hidden && !includeHidden) return nullptr;
    for (ZUI* c = headChild; c; c = c->nextSibling) {
        if (ZUI* hit = c->findByCoordWithAttribute(wx, wy, key, value, includeHidden)) return hit;
    }
    getLocalXY(wx, wy);
    if (!containsLocal(wx, wy)) return nullptr;
    return value && !strcmp(getS(key, "key"), value) ? this : nullptr;
}

// ---------------------------------------------------------------------------
// Geometry
// ---------------------------------------------------------------------------

void ZUI::getXY(float& ox, float& oy) {
    ox = x;
    oy = y;
}

void ZUI::getWH(float& ow, float& oh) {
    ow = w;
    oh = h;
}

void ZUI::getXYWH(float& ox, float& oy, float& ow, float& oh) {
    getXY(ox, oy);
    getWH(ow, oh);
}

// A widget is drawn at its x + translateX inside its parent, whose own scroll
// shifts it; its own scroll moves only its children.
void ZUI::getWindowXY(float& wx, float& wy) {
    wx = x + translateX;
    wy = y + translateY;
    for (ZUI* a = parent; a; a = a->parent) {
        wx += a->x + a->translateX + a->scrollX;
        wy += a->y + a->translateY + a->scrollY;
    }
}

void ZUI::getLocalXY(float& px, float& py) {
    float wx, wy;
    getWindowXY(wx, wy);
    px -= wx;
    py -= wy;
}

void ZUI::getMouseLocalXY(float& px, float& py) {
    px = (float)zMouseMsgX;
    py = (float)zMouseMsgY;
    getLocalXY(px, py);
}

int ZUI::containsLocal(float px, float py) { return px >= 0 && px < w && py >= 0 && py < h; }

void ZUI::move(float nx, float ny) {
    if (nx == x && ny == y) return;
    const float values[4] = {x, y, nx, ny};
    zMsgQueueGeometry("ZUIMoved", kMovedKeys, values);
    x = nx;
    y = ny;
}

void ZUI::resize(float nw, float nh, int requestLayout) {
    if (nw != w || nh != h) {
        const float values[4] = {w, h, nw, nh};
        zMsgQueueGeometry("ZUIResized", kResizedKeys, values);
        w = nw;
        h = nh;
    }
    if (requestLayout) layoutRequest();
}

// The window point is turned into the parent's frame, so the widget appears
// exactly there whatever its ancestors' offsets.
void ZUI::moveNear(const char* who, const char* where, float dx, float dy) {
    ZUI* other = zuiFindByName(who);
    if (!other) return;
    float px, py;
    other->getWindowXY(px, py);
    if (where && where[0] == 'T') py += other->h;
    else if (where && where[0] == 'B') py -= h;
    else px = py = 0;
    px += dx;
    py += dy;
    float vw = (float)zMouseMsgViewportW, vh = (float)zMouseMsgViewportH;
    px = px < 0 ? 0 : px > vw ? vw : px;
    py = py < 0 ? 0 : py > vh ? vh : py;
    if (parent) parent->getLocalXY(px, py);
    if (parent) {
        px -= parent->scrollX;
        py -= parent->scrollY;
    }
    move(px - translateX, py - translateY);
}

void ZUI::layoutRequest() { zuiLayoutRequest++; }

// ---------------------------------------------------------------------------
// Killing and freeing
// ---------------------------------------------------------------------------

// Everything that still points at a dying widget lets go of it, so nothing can
// reach it once it is freed: a modal entry anywhere in the stack, the focus,
// modal key bindings, a drag it is the source or the target of, and an
// exclusive mouse drag that would keep addressing it.
void ZUI::dropBindings() {
    int n = 0;
    for (int i = 0; i < modalStackTop; i++) {
        if (modalStack[i] != this) modalStack[n++] = modalStack[i];
    }
    for (int i = n; i < modalStackTop; i++) modalStack[i] = nullptr;
    modalStackTop = n;
    focus(0);
    auto bound = [this] {
        for (ZUIModalKeyBinding* b = headModalKeyBinding; b; b = b->next) {
            if (b->zui == this) return true;
        }
        return false;
    };
    while (bound()) modalKeysUnbind(this);
    if (dragZuiSource == this) resetDragAndDrop();
    if (dragZuiTarget == this) dragZuiTarget = nullptr;
    if (getI("mouseExclusiveDrag", 0) && zMouseMsgIsExclusiveDrag()) {
        std::string mine = std::string("type=ZUIExclusiveMouseDrag toZUI='") +
                           escapeQuotes(name ? name : "", 1) + "'";
        if (mine == zMouseMsgExclusive) zMouseMsgCancelExclusiveDrag();
    }
}

ZUI* ZUI::die() {
    if (getI("immortal", 0)) return detachFrom();
    if (getI("dead", 0)) return nullptr;
    while (headChild) headChild->die();
    dropBindings();
    if (name && zuiByNameHash.getp(name) == this) zuiByNameHash.putP(name, nullptr, 0, 1);
    ZUI* self = this;
    zuiWantUpdates.bputB(&self, sizeof self, nullptr, 0, zhS32);
    putI("dead", 1);
    ZUI* old = detachFrom();
    nextSibling = deadHead;
    deadHead = this;
    return old;
}

void ZUI::killChildren() {
    while (headChild) headChild->die();
}

void ZUI::zuiGarbageCollect() {
    while (ZUI* z = deadHead) {
        deadHead = z->nextSibling;
        z->nextSibling = nullptr;
        z->destruct();
        delete z;
    }
}

// ---------------------------------------------------------------------------
// Modal stack and focus
// ---------------------------------------------------------------------------

// A full stack refuses one more rather than ending the program: the widget shows,
// just not modally (seventeen refused imports sent in a row used to get there). A widget
// closed while another opened above it leaves from where it stands, so the one above
// stays on top; one that is not on the stack has nothing to give back.
void ZUI::modal(int on) {
    if (on) {
        if (modalStackTop >= ZUI_STACK_SIZE) {
            trace("modal stack full (%d): %s shown without taking the modal state\n", ZUI_STACK_SIZE,
                  name ? name : "(unnamed)");
            return;
        }
        modalStack[modalStackTop++] = this;
        zuiScrollAnchorModalShown();
        return;
    }
    int at = modalStackTop - 1;
    while (at >= 0 && modalStack[at] != this) at--;
    if (at < 0) {
        trace("modal(0) of %s, which is not on the modal stack: nothing to do\n", name ? name : "(unnamed)");
        return;
    }
    zuiScrollAnchorModalLeaves(this);
    for (int i = at; i + 1 < modalStackTop; i++) modalStack[i] = modalStack[i + 1];
    modalStack[--modalStackTop] = nullptr;
}

int ZUI::focus(int on) {
    if (on) {
        focusStack[0] = this;
        focusStackTop = 1;
        return 1;
    }
    if (focusStackTop && focusStack[0] == this) {
        focusStack[0] = nullptr;
        focusStackTop = 0;
        return 0;
    }
    return 1;
}
