// screen_pointer.h: widgets where the window shows them, and the mouse as the window
// sends it, for screen tests that act through the window's own events.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "cpui.h"
#include "screen_harness.h"
#include "screen_model.h"
#include "zmsg.h"
#include "ztime.h"
#include "zui.h"
#include "zuivar.h"

namespace screentest {

// A window rectangle in pixels, y up.
struct Rect {
    float x0, y0, x1, y1;
    bool meets(const Rect& o) const { return x0 < o.x1 && o.x0 < x1 && y0 < o.y1 && o.y0 < y1; }
};

inline Rect windowRect(ZUI* z) {
    float x, y;
    z->getWindowXY(x, y);
    return Rect{x, y, x + z->w, y + z->h};
}

// Pixels of what z shows on a shot of the screen (rows from the top) for which
// test(r, g, b) holds.
template <class Test>
int pixelsOf(const ScreenShot& shot, ZUI* z, Test test) {
    ZUI* root = z;
    while (root->parent) root = root->parent;
    Rect r = windowRect(z);
    return shot.count((int)r.x0, (int)(root->h - r.y1), (int)z->w, (int)z->h, test);
}

// Neither the widget nor any of its parents is hidden.
inline bool shown(ZUI* z) {
    for (ZUI* a = z; a; a = a->parent)
        if (a->hidden) return false;
    return true;
}

inline void mouse(ScreenHarness& screen, const char* action, char which, const char* dir, float x, float y) {
    screen.send("type=MouseSpoof action=%s which=%c dir=%s x=%d y=%d inPixels=1", action, which, dir, (int)x,
                (int)y);
}

// A left click at the widget's centre, the pointer moved there first. A button that has just
// taken a stop button's place drops presses for a moment ("ignorePressUntil"); a user's click
// meant for it comes after that, and so does this one.
inline void clickWidget(ScreenHarness& screen, ZUI* z) {
    Rect r = windowRect(z);
    float x = (r.x0 + r.x1) / 2, y = (r.y0 + r.y1) / 2;
    mouse(screen, "MouseMove", 'L', "U", x, y);
    ASSERT_TRUE(screen.settle());
    for (int i = 0; i < 200 && zTimeNow() < z->getD("ignorePressUntil", 0); i++) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_TRUE(screen.settle());
    }
    mouse(screen, "MouseClick", 'L', "D", x, y);
    mouse(screen, "MouseClick", 'L', "U", x, y);
    ASSERT_TRUE(screen.settle());
}

// The scrolling panel the control panel shows its sections in, and its part of the window.
inline ZUI* scroller() { return ZUI::zuiFindByName("kinZUIScrollable"); }
inline Rect scrollerView() { return windowRect(scroller()); }

inline bool inView(ZUI* z) {
    Rect r = windowRect(z), v = scrollerView();
    return r.y0 >= v.y0 - 0.5f && r.y1 <= v.y1 + 0.5f && r.x0 >= v.x0 - 0.5f && r.x1 <= v.x1 + 0.5f;
}

// One wheel step at a window point, as the window sends it.
inline void wheel(ScreenHarness& screen, const char* which, float x, float y) {
    screen.send("type=Key which=%s x=%d y=%d", which, (int)x, (int)y);
    ASSERT_TRUE(screen.settle());
}

// The wheel over the panel's own margin, left of every section, until the widget is in view.
inline bool bringWidgetIntoView(ScreenHarness& screen, ZUI* z) {
    if (!z || !shown(z)) return false;
    for (int i = 0; i < 200 && !inView(z); i++) {
        Rect r = windowRect(z), v = scrollerView();
        float before = scroller()->scrollY;
        wheel(screen, r.y0 < v.y0 ? "wheelbackward" : "wheelforward", v.x0 + 1, (v.y0 + v.y1) / 2);
        if (scroller()->scrollY == before) break;
    }
    return inView(z);
}

inline bool bringIntoView(ScreenHarness& screen, const char* name) { return bringWidgetIntoView(screen, screen.widget(name)); }

// A left click at the named widget's centre, scrolled into view first when it lies in the
// control panel, as the window sends it.
inline void clickNamed(ScreenHarness& screen, const char* name) {
    ZUI* z = screen.widget(name);
    ASSERT_NE(z, nullptr) << name;
    if (z->isMyAncestor(scroller()))
        ASSERT_TRUE(bringIntoView(screen, name)) << name << " cannot be scrolled into view";
    else
        ASSERT_TRUE(shown(z)) << name;
    clickWidget(screen, z);
}

// Two experiments with data in the running program, their panels built, the first selected.
inline void buildProjectPanels(ScreenHarness& screen) {
    buildModel(2, true);
    clearModelUI();
    createModelUI();
    screen.send("type=Kin_ModelDirty exp=-1");
    screen.send("type=Kin_ExperimentSelect expNum=0");
    ASSERT_TRUE(screen.settle());
}

// The program started on two experiments with data, their panels built, the first selected.
inline void startWithProject(ScreenHarness& screen) {
    ASSERT_TRUE(screen.start());
    buildProjectPanels(screen);
}

// What the window sends for a typed key.
inline void typeKey(const std::string& which) {
    ZHashTable* m = new ZHashTable(8);
    m->putS("type", "Key");
    m->putS("which", which.c_str());
    zMsgQueue(m);
}

// A click into the field, its text replaced by typing, and Return.
inline void typeIntoField(ScreenHarness& screen, ZUIVar* field, const std::string& text) {
    ASSERT_NE(field, nullptr);
    ASSERT_TRUE(bringIntoView(screen, field->name));
    clickWidget(screen, field);
    ZUI* editor = field->headChild;
    ASSERT_EQ(editor->getI("focused"), 1);
    typeKey("end");
    for (size_t n = strlen(editor->getS("text", "")); n > 0; n--) typeKey("backspace");
    for (char c : text) typeKey(std::string(1, c));
    typeKey("\n");
    ASSERT_TRUE(screen.settle());
}

}  // namespace screentest
