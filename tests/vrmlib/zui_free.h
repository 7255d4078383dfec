// zui_free.h: what leaves no widget, binding or queued message behind: shared by the
// widget tests and the layout fuzz target (so it needs no test framework).
#pragma once

#include <vector>

#include "zmousemsg_glfw3.h"
#include "zmsg.h"
#include "zui.h"
#include "zui_layoutsubtree.h"

// Every message now in the queue, taken out; the caller owns them.
inline std::vector<ZHashTable*> takeQueued() {
    std::vector<ZHashTable*> out;
    while (ZHashTable* m = zMsgDequeue()) out.push_back(m);
    return out;
}

inline void freeAll(std::vector<ZHashTable*>& msgs) {
    for (ZHashTable* m : msgs) delete m;
    msgs.clear();
}

inline void dropQueued() {
    std::vector<ZHashTable*> msgs = takeQueued();
    freeAll(msgs);
}

// Kills and frees every widget and drops bindings, drag state and queued messages.
inline void zuiFreeEverything() {
    std::vector<ZUI*> all;
    for (int i = 0; i < ZUI::zuiByNameHash.size; i++) {
        if (ZUI::zuiByNameHash.getKey(i)) all.push_back((ZUI*)ZUI::zuiByNameHash.getValp(i));
    }
    for (ZUI* z : all) z->putI("immortal", 0);
    for (ZUI* z : all) {
        if (!z->getI("dead", 0)) z->die();
    }
    ZUI::zuiGarbageCollect();
    while (ZUI::headModalKeyBinding) ZUI::modalKeysUnbind(ZUI::headModalKeyBinding->zui);
    ZUI::globalKeyBindings.clear();
    ZUI::zuiSetErrorTrap(0);
    zMouseMsgCancelExclusiveDrag();
    ZUI::zuiLayoutRequest = 0;
    zuiLayoutSubtreesForget();
    ZUI::resetDragAndDrop();
    dirtyRectCount = 0;
    ZUI::postLayoutRender = 0;
    useDirtyRects = 0;
    zuiPreviousFrameKept = 0;
    dropQueued();
}
