// The link selectors of the rates table as the user sees them: each shows its group's
// letter (or the ring of a free constant) in white over the dark panel. Judged by a
// screenshot of the shared display, so this program runs alone.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "_kin.h"
#include "cpui.h"
#include "cpui_model.h"
#include "kin_loadsave.h"
#include "kin_options.h"
#include "kin_system.h"
#include "screen_harness.h"
#include "zui.h"

using KPI = KineticParameterInfo;

namespace {

std::string keep(const char* name) {
    const char* dir = getenv("KIN_SCREENSHOT");
    return dir ? std::string(dir) + "-" + name : "";
}

ZUI* before(ZUI* w) {
    ZUI* prev = nullptr;
    for (ZUI* c = w && w->parent ? w->parent->headChild : nullptr; c; c = c->nextSibling) {
        if (c == w) return prev;
        prev = c;
    }
    return nullptr;
}

}  // namespace

TEST_F(ScreenTest, LinkSelectorsShowTheirGroupsLetters) {
    ASSERT_TRUE(screen.start());
    modelClear(1);
    projectOptions.clear();
    setDefaultProjectOptions(1, 0);
    ASSERT_EQ(kSystem.reactionsAddByFullText("A = B\nB = C\nC = D"), 1);
    kSystem.newExperiment()->mixstepSetDuration(0, 1);
    kSystem.allocParameterInfo(nullptr);
    kSystem.compile();
    renameExperiments(kSystem);
    modelValid = 1;
    clearModelUI();
    createModelUI();
    ASSERT_TRUE(screen.settle());
    // Free, fixed, then the groups a to d.
    for (int which = 0; which < 6; which++) screen.send("type=Kin_RateLinkChanged which=%d selected=%d", which, which);
    screen.send("type=Kin_LinkedReactionRatesTableRebuild");
    ASSERT_TRUE(screen.settle());
    zuiControlPanelTop("ratesDynamicTablePanel");
    ASSERT_TRUE(screen.settle());
    ScreenShot shot = screen.screenshot(keep("rates.ppm"));
    ASSERT_GT(shot.w, 0);
    float rootH = screen.widget("root")->h;
    int lit[6] = {0};
    for (int which = 0; which < 6; which++) {
        ZUI* sel = before(screen.widget(("ReactionRate" + std::to_string(which) + "-0").c_str()));
        ASSERT_NE(sel, nullptr);
        EXPECT_EQ(sel->getI("selected", -1), which);
        float wx = 0, wy = 0;
        sel->getWindowXY(wx, wy);
        float side = std::max(sel->w, sel->h) * 1.12f;
        lit[which] = shot.count((int)wx, (int)(rootH - wy - side), (int)side, (int)side,
                                [](int r, int g, int b) { return r > 200 && g > 200 && b > 200; });
        EXPECT_GT(lit[which], 8) << which;
    }
    // Different pictures: the padlock and the letters are not the ring of a free constant.
    for (int which = 1; which < 6; which++) EXPECT_NE(lit[which], lit[0]) << which;
}

TEST_F(ScreenTest, BoundsAndTheDependencyTableShowTheirValues) {
    ASSERT_TRUE(screen.start());
    modelClear(1);
    projectOptions.clear();
    setDefaultProjectOptions(1, 0);
    ASSERT_EQ(kSystem.reactionsAddByFullText("A = B\nB + pH = C"), 1);
    kSystem.newExperiment()->mixstepSetDuration(0, 1);
    kSystem.allocParameterInfo(nullptr);
    kSystem.compile();
    renameExperiments(kSystem);
    modelValid = 1;
    clearModelUI();
    createModelUI();
    ASSERT_TRUE(screen.settle());
    screen.send("type=ZUISet key=hidden val=0 toZUI=rateBoundariesDisplay; type=ZUISet key=selected val=1 "
                "toZUI=rateBoundariesDisplay; type=ZUISet key=selected val=1 toZUI=rateDependencyDisplay");
    ASSERT_TRUE(screen.settle());
    screen.send("type=Kin_RateDepend dtype=1 selected=1");
    ASSERT_TRUE(screen.settle());
    zuiControlPanelTop("ratesDynamicTablePanel");
    ASSERT_TRUE(screen.settle());
    ScreenShot shot = screen.screenshot(keep("rates-bounds.ppm"));
    ASSERT_GT(shot.w, 0);
    float rootH = screen.widget("root")->h;
    // Each value field shows its number in the fields' green.
    for (const char* name : {"k+1U0", "k+1L0", "ReactionRate0-0", "ReactionRate3-0", "rateCoef0", "rateCoef3"}) {
        ZUI* f = screen.widget(name);
        ASSERT_NE(f, nullptr) << name;
        float wx = 0, wy = 0;
        f->getWindowXY(wx, wy);
        int green = shot.count((int)wx, (int)(rootH - wy - f->h), (int)f->w, (int)f->h,
                               [](int r, int g, int b) { return g > 150 && r < g - 40 && b < g - 40; });
        EXPECT_GT(green, 5) << name;
    }
    EXPECT_EQ(screen.prop("voltageExponentName", "text"), "Ea kJ/mol");
}
