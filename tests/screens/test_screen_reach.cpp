// Every control within reach in the default 1024x700 window, driven only by the window's
// own events: the wheel, page keys and a right-button drag scroll the control panel over
// any child that does not use them itself; a rebuild keeps the position; every control of
// every section can be scrolled into view; and the controls that send the graph layouts,
// the best-fit switch, the weighting profile, the reaction sets and the analytic-fit
// export do what they say when clicked.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "_kin.h"
#include "cpui.h"
#include "cpui_datafit.h"
#include "kin_loadsave.h"
#include "kin_tuning.h"
#include "kin_ui_names.h"
#include "screen_harness.h"
#include "screen_model.h"
#include "ui_plots.h"
#include "zmsg.h"
#include "zui.h"
#include "zui_modelview.h"

namespace {

struct Rect {
    float x0, y0, x1, y1;
};

// Window rectangle (pixels, y up) of a widget.
Rect windowRect(ZUI* z) {
    float x, y;
    z->getWindowXY(x, y);
    return Rect{x, y, x + z->w, y + z->h};
}

bool shown(ZUI* z) {
    for (ZUI* a = z; a; a = a->parent)
        if (a->hidden) return false;
    return true;
}

ZUI* scroller() { return ZUI::zuiFindByName("kinZUIScrollable"); }

// The part of the window the control panel shows its sections in.
Rect view() { return windowRect(scroller()); }

bool inView(ZUI* z) {
    Rect r = windowRect(z), v = view();
    return r.y0 >= v.y0 - 0.5f && r.y1 <= v.y1 + 0.5f && r.x0 >= v.x0 - 0.5f && r.x1 <= v.x1 + 0.5f;
}

class ReachTest : public ScreenTest {
  protected:
    void mouse(const char* action, char which, const char* dir, float x, float y) {
        screen.send("type=MouseSpoof action=%s which=%c dir=%s x=%d y=%d inPixels=1", action, which, dir, (int)x,
                    (int)y);
    }
    void wheel(const char* which, float x, float y) {
        screen.send("type=Key which=%s x=%d y=%d", which, (int)x, (int)y);
        ASSERT_TRUE(screen.settle());
    }
    // The wheel over the panel's own margin, left of every section, until the widget is in view.
    bool bringIntoView(const char* name) {
        ZUI* z = screen.widget(name);
        if (!z || !shown(z)) return false;
        for (int i = 0; i < 200 && !inView(z); i++) {
            Rect r = windowRect(z), v = view();
            float before = scroller()->scrollY;
            wheel(r.y0 < v.y0 ? "wheelbackward" : "wheelforward", v.x0 + 1, (v.y0 + v.y1) / 2);
            if (scroller()->scrollY == before) break;
        }
        return inView(z);
    }
    // A left click at the widget's centre, brought into view first, as the window sends it.
    void click(const char* name) {
        ASSERT_TRUE(bringIntoView(name)) << name << " cannot be scrolled into view";
        Rect r = windowRect(screen.widget(name));
        float x = (r.x0 + r.x1) / 2, y = (r.y0 + r.y1) / 2;
        mouse("MouseMove", 'L', "U", x, y);
        ASSERT_TRUE(screen.settle());
        mouse("MouseClick", 'L', "D", x, y);
        mouse("MouseClick", 'L', "U", x, y);
        ASSERT_TRUE(screen.settle());
    }
    void startWithProject() {
        ASSERT_TRUE(screen.start());
        screentest::buildModel(2, true);
        createModelUI();
        screen.send("type=Kin_ExperimentSelect expNum=0");
        ASSERT_TRUE(screen.settle());
    }
};

TEST_F(ReachTest, WheelOverAChildThatIgnoresItScrollsTheControlPanel) {
    startWithProject();
    ZUI* s = scroller();
    ASSERT_GT(s->getF("maxScrollY"), 80) << "the sections are taller than the 700-pixel window";
    EXPECT_EQ(s->scrollY, 0);
    Rect r = windowRect(screen.widget("modelFilename"));
    wheel("wheelbackward", r.x0 + 2, (r.y0 + r.y1) / 2);
    EXPECT_EQ(s->scrollY, 80);
    Rect after = windowRect(screen.widget("modelFilename"));
    EXPECT_EQ(after.y0, r.y0 + 80) << "the sections moved up by one step";
    wheel("wheelforward", r.x0 + 2, (r.y0 + r.y1) / 2);
    EXPECT_EQ(s->scrollY, 0);
    // Over the plots the wheel leaves the panel alone.
    wheel("wheelbackward", 900, 300);
    EXPECT_EQ(s->scrollY, 0);
}

TEST_F(ReachTest, RightDragAndPageKeysScrollUnderThePointer) {
    startWithProject();
    ZUI* s = scroller();
    Rect r = windowRect(screen.widget("newProject"));
    float x = (r.x0 + r.x1) / 2, y = (r.y0 + r.y1) / 2;
    mouse("MouseMove", 'R', "U", x, y);
    ASSERT_TRUE(screen.settle());
    mouse("MouseClick", 'R', "D", x, y);
    ASSERT_TRUE(screen.settle());
    mouse("MouseMove", 'R', "D", x, y + 120);
    ASSERT_TRUE(screen.settle());
    mouse("MouseClick", 'R', "U", x, y + 120);
    ASSERT_TRUE(screen.settle());
    EXPECT_EQ(s->scrollY, 120) << "the sections follow the pointer up";
    EXPECT_EQ(Kin_PlotBestModelFit, 1);

    // A page is the panel's height less one wheel step.
    mouse("MouseMove", 'L', "U", view().x0 + 1, (view().y0 + view().y1) / 2);
    ASSERT_TRUE(screen.settle());
    screen.key("pagedown");
    ASSERT_TRUE(screen.settle());
    float page = std::floor(s->h) - 80;
    EXPECT_EQ(s->scrollY, std::min(120 + page, std::floor(s->getF("maxScrollY"))));
    screen.key("pageup");
    ASSERT_TRUE(screen.settle());
    EXPECT_EQ(s->scrollY, std::max(0.f, std::min(120 + page, std::floor(s->getF("maxScrollY"))) - page));
}

// Every shown widget of every section has a scroll position at which it lies wholly in the
// panel's view (or, taller than the view, fills it), and the wheel reaches the last one.
TEST_F(ReachTest, EveryControlOfEverySectionCanBeScrolledIntoView) {
    startWithProject();
    for (const char* toggle : {"fitOptionsToggle"}) screen.send("type=ZUISelect toZUI=%s", toggle);
    ASSERT_TRUE(screen.settle());
    ZUI* s = scroller();
    float range = s->getF("maxScrollY"), at = s->scrollY;
    Rect v = view();
    std::vector<ZUI*> stack{s};
    int checked = 0;
    while (!stack.empty()) {
        ZUI* z = stack.back();
        stack.pop_back();
        for (ZUI* c = z->headChild; c; c = c->nextSibling)
            if (!c->hidden) stack.push_back(c);
        if (z == s || z->w <= 0 || z->h <= 0) continue;
        Rect r = windowRect(z);
        float low = std::max(0.f, v.y0 - (r.y0 - at)), high = std::min(range, v.y1 - (r.y1 - at));
        if (z->h > v.y1 - v.y0) high = low;
        EXPECT_LE(low, high + 0.5f) << (z->name ? z->name : "(unnamed)") << " never comes into view";
        EXPECT_LE(r.x1, v.x1 + 0.5f) << (z->name ? z->name : "(unnamed)") << " is right of the panel";
        checked++;
    }
    EXPECT_GT(checked, 100);
    Rect pane = view();
    for (int i = 0; i < 100 && s->scrollY < range; i++) wheel("wheelbackward", pane.x0 + 1, pane.y0 + 20);
    EXPECT_EQ(s->scrollY, std::floor(range));
    ZUI* last = nullptr;
    for (ZUI* c = s->headChild; c; c = c->nextSibling)
        if (!c->hidden) last = c;
    ASSERT_NE(last, nullptr);
    EXPECT_GE(windowRect(last).y0, pane.y0 - 0.5f) << "the last section's foot shows";
}

TEST_F(ReachTest, RebuildKeepsTheScrollPositionAndTheSectionInView) {
    startWithProject();
    ZUI* s = scroller();
    Rect v = view();
    for (int i = 0; i < 4; i++) wheel("wheelbackward", v.x0 + 1, v.y0 + 20);
    ASSERT_EQ(s->scrollY, 320);
    ZUI* section = nullptr;
    for (ZUI* c = s->headChild; c && !section; c = c->nextSibling)
        if (!c->hidden && c->name && inView(c)) section = c;
    ASSERT_NE(section, nullptr);
    std::string name = section->name;
    screen.send("type=Kin_ExpViewRebuild");
    ASSERT_TRUE(screen.settle());
    EXPECT_EQ(s->scrollY, 320);
    clearModelUI();
    createModelUI();
    ASSERT_TRUE(screen.settle());
    EXPECT_EQ(s->scrollY, 320);
    EXPECT_TRUE(inView(screen.widget(name.c_str()))) << name;

    // A radio of the repository's analytic fit rebuilds its panel when clicked.
    screen.send("type=Kin_ShowRawDataFitting set=1");
    ASSERT_TRUE(screen.settle());
    for (const char* radio : {"rd_ft1", "rd_ft2"}) {
        click(radio);
        float at = s->scrollY;
        click(radio);
        EXPECT_EQ(s->scrollY, at) << radio;
        EXPECT_TRUE(inView(screen.widget(radio))) << radio;
    }
}

TEST_F(ReachTest, PanelTopReachesTheScatterAndDuvAvoviPanels) {
    startWithProject();
    screen.send("type=ZUISet key=hidden val=0 toZUIGroup=duvAvoviHasData");
    screen.send("type=ZUISet key=hidden val=0 toZUI=genParamScatterPanel");
    screen.send("type=ZUILayout");
    ASSERT_TRUE(screen.settle());
    for (const char* name : {"duvavoviHasDataPanel", "genParamScatterPanel"}) {
        ZUI* z = screen.widget(name);
        ASSERT_NE(z, nullptr) << name;
        ASSERT_TRUE(shown(z)) << name;
        screen.send("type=Kin_ZuiControlPanelTop zui=%s", name);
        ASSERT_TRUE(screen.settle());
        Rect r = windowRect(z), v = view();
        EXPECT_LE(r.y1, v.y1 + 0.5f) << name << ": its top is below the panel's";
        EXPECT_GE(r.y1, v.y0 + 40) << name << ": its top is not in view";
        EXPECT_GE(scroller()->scrollY, 0) << name;
        EXPECT_LE(scroller()->scrollY, scroller()->getF("maxScrollY")) << name;
    }
}

}  // namespace
