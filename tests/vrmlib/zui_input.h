// zui_input.h: synthetic mouse and key input for widget tests, in the forms the
// mouse layer produces (clicks dispatched at once, moves and the release sent to
// the widget holding the exclusive drag), and a pump that serves queued widget
// messages while recording the others.
#pragma once

#include <string>
#include <vector>

#include "zmousemsg_glfw3.h"
#include "zmsg.h"
#include "zui.h"
#include "zui_fixture.h"

namespace zuiinput {

inline void dispatchText(const std::string& text) {
    ZHashTable* m = zHashTable("%s", text.c_str());
    ZUI::zuiDispatchTree(m);
    delete m;
}

// A button press ('D') or release ('U') of button which ('L', 'R') at window (x, y).
inline void click(char which, char dir, int x, int y) {
    zMouseMsgX = x;
    zMouseMsgY = y;
    if (dir == 'U' && zMouseMsgExclusive[0]) {
        std::string text = std::string(zMouseMsgExclusive) + " x=" + std::to_string(x) +
                           " y=" + std::to_string(y) + " releaseDrag=1 which=" + which;
        zMouseMsgCancelExclusiveDrag();
        dispatchText(text);
        return;
    }
    dispatchText(std::string("type=MouseClick dir=") + dir + " which=" + which + " x=" +
                 std::to_string(x) + " y=" + std::to_string(y));
}

// The pointer moved to (x, y) with the left (l) or right (r) button held.
inline void drag(int x, int y, int l, int r) {
    zMouseMsgX = x;
    zMouseMsgY = y;
    if (!zMouseMsgExclusive[0]) return;
    dispatchText(std::string(zMouseMsgExclusive) + " x=" + std::to_string(x) + " y=" +
                 std::to_string(y) + " l=" + std::to_string(l) + " r=" + std::to_string(r));
}

// A key going down: to the widgets capturing keys, else down the tree from root.
inline void key(const char* which) {
    ZHashTable* m = zHashTable("type=Key which=%s", which);
    if (ZUI::headModalKeyBinding) ZUI::zuiDispatchTree(m);
    else if (ZUI* root = ZUI::zuiFindByName("root")) root->dispatch(m);
    delete m;
}

// Serves queued messages whose type begins with "ZUI" through the tree until
// none is left; returns the types of the others, in order.
inline std::vector<std::string> pump() {
    std::vector<std::string> others;
    for (int round = 0; round < 20; round++) {
        std::vector<ZHashTable*> msgs = takeQueued();
        if (msgs.empty()) break;
        for (ZHashTable* m : msgs) {
            std::string type = m->getS("type", "");
            if (type.compare(0, 3, "ZUI") == 0) ZUI::zuiDispatchTree(m);
            else others.push_back(type);
        }
        freeAll(msgs);
    }
    return others;
}

}  // namespace zuiinput
