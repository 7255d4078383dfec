// The mixing-step section in the running program with the real screen file: a step tab
// chosen by the user shows its panel and becomes the selected step, "New Mix" appends a
// copy of it with its own tab and panel, and the section is drawn (pixel statistics;
// KIN_SCREENSHOT keeps the picture).
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstdio>
#include <string>

#include "_kin.h"
#include "cpui.h"
#include "kin_util.h"
#include "screen_harness.h"
#include "screen_model.h"
#include "zui.h"

TEST_F(ScreenTest, NewMixCopiesTheChosenStepIntoANewTab) {
    ASSERT_TRUE(screen.start());
    screentest::buildModel(1, false);
    KineticExperiment* e = kSystem.experiments.vec[0];
    e->mixstepSetDuration(0, 1);
    e->newMixstep(nullptr, 0.5, 2);
    e->newMixstep(nullptr, 0.25, 5);
    kSystem.allocParameterInfo(nullptr);
    kSystem.compile();
    experimentSelected = 0;
    screen.send("type=Kin_ExpViewRebuild");
    ASSERT_TRUE(screen.settle());
    EXPECT_EQ(screen.prop("Kin_MixstepLabel0_2", "text"), "Mixing step 3 [ t=3 ]");

    // The user picks the second step's tab.
    screen.send("type=ZUISet key=selected val=1 toZUI=Kin_MixstepTabButton0_1");
    ASSERT_TRUE(screen.settle());
    EXPECT_EQ(attributeInt(e->viewInfo, "mixstepSelected", -1), 1);
    EXPECT_EQ(screen.propI("Kin_MixstepPanel0_1", "hidden", 1), 0);
    EXPECT_EQ(screen.propI("Kin_MixstepPanel0_0", "hidden", 0), 1);

    screen.send("type=Kin_NewMixingStep");
    ASSERT_TRUE(screen.settle());
    ASSERT_EQ(e->mixstepCount, 4);
    EXPECT_EQ(e->mixsteps[3].duration, 2);
    EXPECT_EQ(e->mixsteps[3].dilution, 0.5);
    EXPECT_EQ(screen.prop("Kin_MixstepTabButton0_3", "text"), "t4");
    EXPECT_EQ(screen.prop("Kin_MixstepLabel0_3", "text"), "Mixing step 4 [ t=8 ]");
    EXPECT_EQ(attributeInt(e->viewInfo, "mixstepSelected", -1), 2);
    EXPECT_EQ(screen.propI("Kin_MixstepPanel0_2", "hidden", 1), 0);
    EXPECT_EQ(screen.propI("Kin_MixstepTabButton0_2", "selected", 0), 1);
    // Scrolled so that the section is in view, as the user would.
    EXPECT_EQ(zuiControlPanelTop("Kin_MixstepShowAll0"), 1);
    ASSERT_TRUE(screen.settle());
    const char* keep = getenv("KIN_SCREENSHOT");
    ScreenShot shot = screen.screenshot(keep ? keep : "");
    // The chosen step's page: its own background, with its heading, names and values on it.
    ZUI* page = screen.widget("Kin_MixstepPanel0_2");
    float wx = 0, wy = 0;
    page->getWindowXY(wx, wy);
    int x0 = (int)wx, y0 = (int)(ZUI::rootH - (wy + page->h)), pw = (int)page->w, ph = (int)page->h;
    ASSERT_GT(pw * ph, 0);
    int background = shot.count(x0, y0, pw, ph, [](int r, int g, int b) {
        return abs(r - 0x1C) < 6 && abs(g - 0x22) < 6 && abs(b - 0x2C) < 6;
    });
    int text = shot.count(x0, y0, pw, ph, [](int r, int g, int b) { return r + g + b > 3 * 0x90; });
    EXPECT_GT(background, pw * ph / 2) << background << " of " << pw * ph;
    EXPECT_GT(text, 150);
}
