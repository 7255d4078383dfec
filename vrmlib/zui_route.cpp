// zui_route.cpp: how a message finds its widgets: the router, the walk down a
// subtree that turns mouse messages into per-widget events, the messages every
// widget understands, widget queueing, key bindings and the exclusive drag.
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "zmousemsg_glfw3.h"
#include "zmsg.h"
#include "zplatform.h"
#include "ztrace.h"
#include "zui.h"
#include "zui_layoutsubtree.h"

namespace {

// Gives a widget a message of its own and frees it, unless the widget queued it.
void handOver(ZUI* z, ZHashTable* m) {
    z->handleMsg(m);
    if (!m->getI("__queued__", 0)) delete m;
}

// A copy of the message under another type, marked as made by the widget core.
ZHashTable* copyAs(ZHashTable* msg, const char* type) {
    ZHashTable* c = new ZHashTable(64);
    c->copyFrom(*msg);
    c->putS("type", type);
    c->putS("__serial__", "-1");
    return c;
}

// Gives W a copy of msg under a new type; returns 1 when W used it.
int deliverCopy(ZUI* w, ZHashTable* copy) {
    w->handleMsg(copy);
    int u = zMsgUsed(copy);
    if (!copy->getI("__queued__", 0)) delete copy;
    return u;
}

void enterOrLeave(ZUI* w, ZHashTable* msg, int inside) {
    int was = w->getI("mouseWasInside", 0);
    if (inside == (was != 0)) return;
    w->putI("mouseWasInside", inside);
    ZHashTable* m = new ZHashTable(64);
    m->putS("type", inside ? "ZUIMouseEnter" : "ZUIMouseLeave");
    m->putI("dragging", zMsgIs(msg, "ZUIExclusiveMouseDrag"));
    m->putS("__serial__", "-1");
    handOver(w, m);
}

// Widgets of a group, collected before any of them runs: a handler may make or
// kill widgets and so reorder the name table.
std::vector<ZUI*> groupMembers(const char* group, const char* except) {
    std::vector<ZUI*> out;
    ZHashTable& names = ZUI::zuiByNameHash;
    for (int i = 0; i < names.size; i++) {
        char* key = names.getKey(i);
        if (!key) continue;
        ZUI* z = (ZUI*)names.getValp(i);
        if (!z || (except && !strcmp(key, except))) continue;
        if (!strcmp(z->getS("group", ""), group)) out.push_back(z);
    }
    return out;
}

// "ZUISet"'s reading of "val": a whole integer (decimal, octal or hex), or
// else a number read from the start of the text.
int readNumber(const char* s, double& out) {
    if (!s || !*s) return 0;
    char* end;
    long long i = strtoll(s, &end, 0);
    if (end != s && !*end) {
        out = (double)i;
        return 1;
    }
    double d = strtod(s, &end);
    if (end == s || !std::isfinite(d)) return 0;
    out = d;
    return 1;
}

}  // namespace

// ---------------------------------------------------------------------------
// Router
// ---------------------------------------------------------------------------
//
// zuiDispatchTree takes these steps in order; each delivery stops as soon as a
// receiver marks the message used.
//  1. A message already used is ignored.
//  2. "ZUILayout" requests a layout (of the subtree of the widget it names, else of the
//     whole tree) and "Key" is counted; routing goes on.
//  3. "toZUI": the named widget alone (an unknown name drops the message).
//  4. "toZUIGroup": every widget of the group but the one named "exceptToZUI".
//  5. "toZUISiblings": the other children of the sender's parent.
//  6. "toZUIParents": the sender's ancestors, nearest first.
//  7. A "ZUISet" without an address is dropped with a trace line.
//  8. Under a modal widget: the focused widget when it lies inside it, then the
//     modal widget.
//  9. "ZUIOrderAbove": "toMove" goes above "reference", or on top without one.
// 10. "ZUIOrderBelow": "toMove" goes below "reference".
// 11. Under a modal widget only "ZUIShow" goes further.
// 12. The focused widget.
// 13. "ZUIExecuteFile" runs its layout file.
// 14. "Key": the modal key list, else the global key bindings.
// 15. The tree below "root", when some widget listens for the type; in it, only the
//     widgets that listen for it (zui_listen.cpp).

namespace {

// Steps 3 to 6: messages with an address. Returns 1 when the address decided
// the message's way.
int routeAddressed(ZHashTable* msg) {
    const char* to = msg->getS("toZUI", "");
    if (*to) {
        ZUI* z = ZUI::zuiFindByName(to);
        if (!z) return 1;
        msg->putI("__sendDirect__", 1);
        z->dispatch(msg);
        return 1;
    }
    const char* group = msg->getS("toZUIGroup", "");
    if (*group) {
        msg->putI("__sendDirect__", 1);
        std::string g = group, except = msg->getS("exceptToZUI", "");
        for (ZUI* z : groupMembers(g.c_str(), msg->has("exceptToZUI") ? except.c_str() : nullptr)) {
            if (zMsgUsed(msg)) break;
            if (!z->getI("dead", 0)) z->dispatch(msg);
        }
        return 1;
    }
    ZUI* from = ZUI::zuiFindByName(msg->getS("fromZUI", ""));
    // Siblings are the other children of the sender's parent, in drawing order.
    if (msg->getI("toZUISiblings", 0) && from) {
        msg->putI("__sendDirect__", 1);
        for (ZUI* s = from->parent ? from->parent->headChild : nullptr; s && !zMsgUsed(msg);) {
            ZUI* next = s->nextSibling;
            if (s != from) s->dispatch(msg);
            s = next;
        }
        return 1;
    }
    if (msg->getI("toZUIParents", 0) && from) {
        msg->putI("__sendDirect__", 1);
        for (ZUI* p = from->parent; p && !zMsgUsed(msg); p = p->parent) p->dispatch(msg);
        return 1;
    }
    return 0;
}

// Steps 9 and 10: restacking among siblings.
void routeOrder(ZHashTable* msg) {
    ZUI* moved = ZUI::zuiFindByName(msg->getS("toMove", ""));
    if (zMsgIs(msg, "ZUIOrderAbove")) {
        if (!moved) return;
        if (msg->has("reference")) {
            ZUI* ref = ZUI::zuiFindByName(msg->getS("reference", ""));
            if (ref && ref->parent != moved->parent) return;
            ZUI::orderAbove(moved, ref);
        } else {
            ZUI::orderAbove(moved, nullptr);
        }
        return;
    }
    ZUI* ref = ZUI::zuiFindByName(msg->getS("reference", ""));
    if (moved && ref && moved->parent == ref->parent) ZUI::orderBelow(moved, ref);
}

// Step 14: modal key capture, else the global bindings.
void routeKey(ZHashTable* msg) {
    if (ZUI::headModalKeyBinding) {
        std::vector<ZUI*> listed;
        for (ZUIModalKeyBinding* b = ZUI::headModalKeyBinding; b; b = b->next) listed.push_back(b->zui);
        for (ZUI* z : listed) {
            if (zMsgUsed(msg)) break;
            z->handleMsg(msg);
        }
        return;
    }
    const char* bound = ZUI::globalKeyBindings.getS(msg->getS("which", ""));
    if (!bound) return;
    std::string text = bound;
    zMsgQueue("%s", text.c_str());
    zMsgMarkUsed(msg);
}

ZUI* focused() { return ZUI::focusStackTop ? ZUI::focusStack[0] : nullptr; }

// A layout addressed to one widget that exists is of that widget's subtree; any other
// is of the whole tree.
void requestLayout(ZHashTable* msg) {
    const char* to = msg->getS("toZUI", "");
    if (*to && ZUI::zuiFindByName(to)) zuiLayoutSubtreeRequest(to);
    else ZUI::layoutRequest();
}

}  // namespace

void ZUI::zuiDispatchTree(ZHashTable* msg) {
    if (zMsgUsed(msg)) return;
    if (zMsgIs(msg, "ZUILayout")) requestLayout(msg);
    if (zMsgIs(msg, "Key")) zuiKeyEvent++;
    if (routeAddressed(msg)) return;
    // Key bindings come from the user's options; a text without an address must
    // not end the program.
    if (zMsgIs(msg, "ZUISet")) {
        trace("ZUISet without toZUI or toZUIGroup dropped (key=%s)\n", msg->getS("key", ""));
        return;
    }
    if (modalStackTop > 0) {
        ZUI* m = modalStack[modalStackTop - 1];
        ZUI* f = focused();
        if (f && (f == m || f->isMyAncestor(m))) {
            f->dispatch(msg);
            if (zMsgUsed(msg)) return;
            msg->putI("__focusedDispatched__", 1);
        }
        m->dispatch(msg);
        if (zMsgUsed(msg)) return;
    }
    if (zMsgIs(msg, "ZUIOrderAbove") || zMsgIs(msg, "ZUIOrderBelow")) {
        routeOrder(msg);
        return;
    }
    if (modalStackTop > 0 && !zMsgIs(msg, "ZUIShow")) return;
    if (ZUI* f = focused()) {
        f->dispatch(msg);
        if (zMsgUsed(msg)) return;
        msg->putI("__focusedDispatched__", 1);
    }
    if (zMsgIs(msg, "ZUIExecuteFile")) {
        const char* file = msg->getS("file", "");
        if (*file) zuiExecuteFile(file, nullptr);
        return;
    }
    if (zMsgIs(msg, "Key")) {
        routeKey(msg);
        return;
    }
    if (!anyListens(msg->getS("type", ""))) return;
    if (ZUI* root = zuiFindByName("root")) root->dispatch(msg);
}

// ---------------------------------------------------------------------------
// Subtree walk
// ---------------------------------------------------------------------------

void ZUI::dispatch(ZHashTable* msg) {
    if (zMsgUsed(msg)) return;
    if (focused() == this && msg->has("__focusedDispatched__")) return;
    int direct = msg->has("__sendDirect__");
    if (hidden && !direct) return;
    if (getI("clipMessagesToBounds", 0) && msg->getF("x", -1) >= 0) {
        float wx, wy;
        getWindowXY(wx, wy);
        float px = msg->getF("x", 0), py = msg->getF("y", 0);
        if (!(px >= wx && px < wx + w && py >= wy && py < wy + h)) return;
    }
    if (!direct) {
        ZUI* c = headChild;
        while (c && c->nextSibling) c = c->nextSibling;
        while (c && !zMsgUsed(msg)) {
            ZUI* prev = c->prevSibling;
            c->dispatch(msg);
            c = prev;
        }
    }
    if (zMsgUsed(msg)) return;
    if (!direct && !listensTo(msg->getS("type", ""))) return;
    int inside = 0;
    if (msg->has("x") && msg->has("y")) {
        float lx = msg->getF("x", 0), ly = msg->getF("y", 0);
        getLocalXY(lx, ly);
        msg->putF("localX", lx);
        msg->putF("localY", ly);
        inside = containsLocal(lx, ly);
        msg->putI("on", inside);
    }
    if (zMsgIs(msg, "MouseClick")) {
        ZHashTable* copy = copyAs(msg, inside ? "ZUIMouseClickOn" : "ZUIMouseClickOutside");
        if (inside) {
            putI("mouseWasInside", 1);
            copy->putI("doubleClick", msg->getI("doubleClick", 0));
        }
        int u = deliverCopy(this, copy);
        if (!getI("dead", 0) && u) zMsgMarkUsed(msg);
    } else if (zMsgIs(msg, "ZUIMouseMove") || zMsgIs(msg, "ZUIExclusiveMouseDrag")) {
        ZHashTable* copy = copyAs(msg, msg->getS("type", ""));
        if (msg->getI("releaseDrag", 0)) {
            copy->putS("type", "ZUIMouseReleaseDrag");
            copy->putI("doubleClick", msg->getI("doubleClick", 0));
            copy->putI("alt", msg->getI("alt", 0));
        }
        int u = deliverCopy(this, copy);
        if (getI("dead", 0)) return;
        if (u) zMsgMarkUsed(msg);
        enterOrLeave(this, msg, inside);
    } else {
        handleMsg(msg);
    }
}

// ---------------------------------------------------------------------------
// Messages of every widget
// ---------------------------------------------------------------------------

namespace {

// "ZUISet": toggle, delta, scale or the value, then max and min.
void handleSet(ZUI* z, ZHashTable* msg) {
    const char* key = msg->getS("key", "");
    if (!*key) return;
    std::string k = key;
    std::string val = msg->getS("val", "");
    double v = 0;
    int numeric = readNumber(val.c_str(), v);
    int toggle = msg->has("toggle"), delta = msg->has("delta"), scale = msg->has("scale");
    if (!numeric && !toggle && !delta && !scale) {
        z->putS(k.c_str(), val.c_str());
        return;
    }
    double cur = z->getD(k.c_str(), 0);
    if (toggle) v = (int)cur ? 0 : 1;
    else if (delta) v = cur + msg->getD("delta", 0);
    else if (scale) v = cur * msg->getD("scale", 0);
    if (msg->has("max") && v > msg->getD("max", 0)) v = msg->getD("max", 0);
    if (msg->has("min") && msg->getD("min", 0) > v) v = msg->getD("min", 0);
    z->putD(k.c_str(), v);
}

void handleStyleChanged(ZUI* z, ZHashTable* msg) {
    std::string which;
    if (msg->has("which")) which = msg->getS("which", "");
    else if (msg->has("toZUI")) which = z->getS("style", "");
    else {
        // Reachable from a user's key binding: report it instead of stopping.
        trace("ZUIStyleChanged without which or toZUI dropped\n");
        return;
    }
    ZUI* style = ZUI::zuiFindByName(which.c_str());
    if (!style || !z->isS("style", which.c_str())) return;
    std::vector<std::pair<std::string, std::string>> copies;
    for (int i = 0; i < style->size; i++) {
        char* key = style->getKey(i);
        if (!key) continue;
        if (strstr(key, "font") || strstr(key, "color") || strstr(key, "Color"))
            copies.emplace_back(key, style->getValS(i));
    }
    for (auto& c : copies) z->putS(c.first.c_str(), c.second.c_str());
}

// An empty address names no widget: such a message walks the whole tree, and taken as
// addressed it would hide or show every widget there, the root first.
int addressed(ZHashTable* msg) { return *msg->getS("toZUI", "") || *msg->getS("toZUIGroup", ""); }

}  // namespace

static ZUIListen listenWidget("ZUI", "ZUISet ZUISetI ZUISetS ZUIHide ZUIShow ZUIMoveNear ZUIDie ZUIDirty ZUIDirtyAll ZUIStyleChanged ZUINotifyHiddenChanged");

void ZUI::handleMsg(ZHashTable* msg) {
    if (zMsgIs(msg, "ZUISet")) {
        handleSet(this, msg);
    } else if (zMsgIs(msg, "ZUISetI")) {
        std::string k = msg->getS("key", "");
        putI(k.c_str(), msg->getI("val", 0));
    } else if (zMsgIs(msg, "ZUISetS")) {
        std::string k = msg->getS("key", ""), v = msg->getS("val", "");
        putS(k.c_str(), v.c_str());
    } else if (zMsgIs(msg, "ZUIHide")) {
        if (!addressed(msg)) return;
        putI("hidden", 1);
        layoutRequest();
    } else if (zMsgIs(msg, "ZUIShow")) {
        if (!addressed(msg)) return;
        int modalOn = msg->getI("modal", 0);
        if (modalOn && !msg->has("toZUI")) {
            // Also reachable from a user's key binding: drop it rather than stop.
            trace("modal ZUIShow without toZUI dropped\n");
            return;
        }
        putI("hidden", 0);
        if (modalOn) modal(1);
        layoutRequest();
    } else if (zMsgIs(msg, "ZUIMoveNear")) {
        std::string who = msg->getS("who", ""), where = msg->getS("where", "");
        moveNear(who.c_str(), where.c_str(), msg->getF("x", 0), msg->getF("y", 0));
    } else if (zMsgIs(msg, "ZUIDie")) {
        die();
    } else if (zMsgIs(msg, "ZUIDirty")) {
        dirty(0, 0, 0, 0);
    } else if (zMsgIs(msg, "ZUIDirtyAll")) {
        dirtyAll();
    } else if (zMsgIs(msg, "ZUIStyleChanged")) {
        handleStyleChanged(this, msg);
    } else if (zMsgIs(msg, "ZUINotifyHiddenChanged")) {
        for (ZUI* a = parent; a; a = a->parent) {
            if (a->hidden) return;
        }
        recurseVisibilityNotify(!hidden);
    }
}

// ---------------------------------------------------------------------------
// Widget queueing
// ---------------------------------------------------------------------------

// The text is formatted at whatever length it takes: it may carry paths that
// users typed.
void ZUI::zMsgQueue(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    int n = vsnprintf(nullptr, 0, fmt, ap);
    va_end(ap);
    if (n < 0) return;
    std::vector<char> text(n + 1);
    va_start(ap, fmt);
    vsnprintf(text.data(), text.size(), fmt, ap);
    va_end(ap);
    const char* me = name ? name : "";
    for (char* piece : zMsgSplit(text.data())) {
        if (!piece[strspn(piece, " \t\r\n")]) continue;
        ZHashTable* m = new ZHashTable(64);
        m->putEncoded(piece);
        if (m->isS("toZUI", "$this")) m->putS("toZUI", me);
        m->putS("fromZUI", me);
        ::zMsgQueue(m);
    }
}

const char* const ZUI::kMovedKeys[4] = {"oldX", "oldY", "newX", "newY"};
const char* const ZUI::kResizedKeys[4] = {"oldW", "oldH", "newW", "newH"};

void ZUI::zMsgQueueGeometry(const char* type, const char* const keys[4], const float values[4]) {
    // Queued for every widget a layout moves or resizes, thousands in a large project's
    // first layout: the table is filled as the text form would fill it, without writing
    // the text and parsing it back.
    ZHashTable* m = new ZHashTable(64);
    auto put = [m](const char* key, const char* text) {
        m->bputB(key, (int)strlen(key) + 1, text, (int)strlen(text) + 1, zhSTR, 0, 1);
    };
    put("type", type);
    char text[96];
    for (int i = 0; i < 4; i++) {
        snprintf(text, sizeof text, "%f", (double)values[i]);
        put(keys[i], text);
    }
    const char* me = name ? name : "";
    put("toZUI", me);
    m->putS("fromZUI", me);
    ::zMsgQueue(m);
}

// ---------------------------------------------------------------------------
// Key bindings
// ---------------------------------------------------------------------------

void ZUI::zuiBindKey(const char* key, const char* text) {
    if (key) globalKeyBindings.putS(key, text);
}

void ZUI::modalKeysBind(ZUI* widget) {
    ZUIModalKeyBinding* b = new ZUIModalKeyBinding{widget, headModalKeyBinding, nullptr};
    if (headModalKeyBinding) headModalKeyBinding->prev = b;
    headModalKeyBinding = b;
}

void ZUI::modalKeysUnbind(ZUI* widget) {
    for (ZUIModalKeyBinding* b = headModalKeyBinding; b; b = b->next) {
        if (b->zui != widget) continue;
        if (b->prev) b->prev->next = b->next;
        else headModalKeyBinding = b->next;
        if (b->next) b->next->prev = b->prev;
        delete b;
        return;
    }
}

void ZUI::modalKeysClear() {
    while (ZUIModalKeyBinding* b = headModalKeyBinding) {
        headModalKeyBinding = b->next;
        delete b;
    }
    ::zMsgQueue("type=ZUIModalKeysClear");
}

// ---------------------------------------------------------------------------
// Exclusive drag
// ---------------------------------------------------------------------------

int ZUI::requestExclusiveMouse(int, int on) {
    if (on) {
        std::string text = std::string("type=ZUIExclusiveMouseDrag toZUI='") +
                           escapeQuotes(name ? name : "", 1) + "'";
        putI("mouseExclusiveDrag", zMouseMsgRequestExclusiveDrag(text.c_str()));
    } else if (getI("mouseExclusiveDrag", 0)) {
        zMouseMsgCancelExclusiveDrag();
    }
    return 1;
}

// ---------------------------------------------------------------------------
// Global handlers of the widget core
// ---------------------------------------------------------------------------

namespace {

void handleZUIBindKey(ZHashTable* msg) {
    ZUI::zuiBindKey(msg->getS("key", nullptr), msg->getS("sendMsg", ""));
}

void handleZUIDumpAtMouse(ZHashTable* msg) {
    ZUI* root = ZUI::zuiFindByName("root");
    ZUI* z = root ? root->findByCoord((float)zMouseMsgX, (float)zMouseMsgY) : nullptr;
    if (!z) return;
    z->putD("debugFlash", ZUI::zuiTime);
    char* text = z->dumpToString();
    if (ZUI* to = ZUI::zuiFindByName(msg->getS("sendTo", ""))) to->putS("text", text);
    delete[] text;
}

ZMsgRegister registerBindKey("ZUIBindKey", handleZUIBindKey);
ZMsgRegister registerDumpAtMouse("ZUIDumpAtMouse", handleZUIDumpAtMouse);

}  // namespace
