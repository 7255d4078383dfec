// zui_edit_input.h: what the editor, number field and variable editor tests
// share: keys with modifiers sent the way the window layer sends them (to the
// focused widget first), and a pump that keeps the messages no widget serves.
#pragma once

#include <string>
#include <vector>

#include "zmsg.h"
#include "zui.h"
#include "zui_fixture.h"

namespace zuiedit {

// A "Key" message through the router, as the window layer's key callback makes it.
inline void key(const char* which, int shift = 0, int ctrl = 0, int alt = 0) {
    ZHashTable* m = zHashTable("type=Key shift=%d ctrl=%d alt=%d", shift, ctrl, alt);
    m->putS("which", which);
    ZUI::zuiDispatchTree(m);
    delete m;
}

// Each character of text typed as its own key.
inline void type(const std::string& text) {
    for (char c : text) key(std::string(1, c).c_str());
}

// Serves queued messages whose type begins with "ZUI" through the tree until
// none is left; the others are returned in order (the caller frees them).
inline std::vector<ZHashTable*> pumpKeep() {
    std::vector<ZHashTable*> others;
    for (int round = 0; round < 20; round++) {
        std::vector<ZHashTable*> msgs = takeQueued();
        if (msgs.empty()) break;
        for (ZHashTable* m : msgs) {
            std::string t = m->getS("type", "");
            if (t.compare(0, 3, "ZUI") == 0) {
                ZUI::zuiDispatchTree(m);
                delete m;
            } else {
                others.push_back(m);
            }
        }
    }
    return others;
}

// The queued message types in order, without serving them; all are freed.
inline std::vector<std::string> queuedTypes(std::vector<ZHashTable*>* keep = nullptr) {
    std::vector<ZHashTable*> msgs = takeQueued();
    std::vector<std::string> out;
    for (ZHashTable* m : msgs) out.push_back(m->getS("type", ""));
    if (keep) *keep = msgs;
    else freeAll(msgs);
    return out;
}

}  // namespace zuiedit
