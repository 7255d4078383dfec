// zui_update.cpp: the per-frame step of the widget tree: freeing killed widgets,
// copying pending styles, the update calls of widgets that asked for them, and
// serving layout requests and new window sizes (the managers themselves are
// in zui_layout.cpp).
#include <cstring>
#include <vector>

#include "zmsg.h"
#include "zplatform.h"
#include "zui.h"
#include "zui_layoutsubtree.h"

#define zuiFail(text) __assert_fail(text, __FILE__, __LINE__, __func__)

void ZUI::setUpdate(int on) {
    putI("update", on);
    ZUI* self = this;
    // Off leaves the table, so the frame's scan of it follows the widgets that update.
    if (on) zuiWantUpdates.bputI(&self, sizeof self, 1);
    else zuiWantUpdates.bputB(&self, sizeof self, nullptr, 0, zhS32);
}

namespace {

// Widgets of a table keyed by widget pointers (values as ints) or by names
// (values as pointers), collected before any of them runs.
std::vector<ZUI*> wantingUpdates() {
    std::vector<ZUI*> out;
    ZHashTable& t = ZUI::zuiWantUpdates;
    for (int i = 0; i < t.size; i++) {
        int keyLen = 0;
        char* key = t.getKey(i, &keyLen);
        if (!key || keyLen != (int)sizeof(ZUI*) || !t.getValI(i)) continue;
        ZUI* z;
        memcpy(&z, key, sizeof z);
        out.push_back(z);
    }
    return out;
}

std::vector<ZUI*> namedWidgets() {
    std::vector<ZUI*> out;
    ZHashTable& t = ZUI::zuiByNameHash;
    for (int i = 0; i < t.size; i++) {
        if (t.getKey(i)) out.push_back((ZUI*)t.getValp(i));
    }
    return out;
}

}  // namespace

void ZUI::zuiUpdate(double time) {
    zuiLastTime = zuiTime;
    zuiFrameCounter++;
    zuiTime = time;
    zuiGarbageCollect();
    // Every widget is looked at only when one asked: a frame where nothing was made or
    // moved costs nothing per widget.
    std::vector<ZUI*> styled;
    if (zuiStylesPending) styled = namedWidgets();
    zuiStylesPending = 0;
    styleCopiesPass(1);
    for (ZUI* z : styled) {
        if (!z || !z->styleDirty) continue;
        z->styleUpdate();
        z->propertiesInherit();
        styleCopiesChanged(z);
        z->styleDirty = 0;
    }
    styleCopiesPass(0);
    for (ZUI* z : wantingUpdates()) {
        // A widget killed by an earlier update call of this frame left the table.
        ZUI* self = z;
        if (!zuiWantUpdates.bgetI(&self, sizeof self, 0)) continue;
        if (z->getI("dead", 0)) zuiFail("!(*o)->getI(\"dead\")");
        if (z->hidden && !z->getI("updateWhenHidden", 0)) continue;
        z->update();
    }
    // A layout asked for single widgets that keep their sizes leaves the rest in place.
    if (!zuiLayoutRequest && zuiLayoutSubtreesPending()) {
        if (zuiLayoutSubtrees()) {
            lastLayoutFrame = zuiFrameCounter;
            postLayoutRender = 1;
        } else {
            layoutRequest();
        }
    }
    if (zuiLayoutRequest) {
        zuiLayoutSubtreesForget();
        if (ZUI* root = zuiFindByName("root")) {
            root->w = rootW;
            root->h = rootH;
            root->layout(rootW, rootH);
        }
        zuiLayoutRequest = 0;
        lastLayoutFrame = zuiFrameCounter;
        postLayoutRender = 1;
    }
}

void ZUI::zuiReshape(float w, float h) {
    ::zMsgQueue("type=ZUIReshape oldW=%f oldH=%f newW=%f newH=%f", rootW, rootH, w, h);
    rootW = w;
    rootH = h;
    layoutRequest();
    dirtyAll();
}

void ZUI::recurseVisibilityNotify(int show) {
    ZHashTable* showMsg = zHashTable("type=ZUINotifyShow");
    ZHashTable* hideMsg = zHashTable("type=ZUINotifyHide");
    for (ZUI* c = headChild; c; c = c->nextSibling) {
        if (c->hidden) continue;
        c->handleMsg(show ? showMsg : hideMsg);
        c->recurseVisibilityNotify(show);
    }
    delete showMsg;
    delete hideMsg;
}
