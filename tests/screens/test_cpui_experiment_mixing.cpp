// The mixing-step section in the running program with the real screen file: a step tab
// chosen by the user shows its panel and becomes the selected step, "New Mix" appends a
// copy of it with its own tab and panel, and the section is drawn (pixel statistics;
// KIN_SCREENSHOT keeps the picture).
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "_kin.h"
#include "cpui.h"
#include "kin_util.h"
#include "screen_harness.h"
#include "screen_model.h"
#include "zui.h"

namespace {

// Light text on the control panel's dark background.
int lightPixels(const ScreenShot& shot) {
    return shot.count(0, 0, 440, shot.h, [](int r, int g, int b) { return r > 0xB0 && g > 0xB0 && b > 0xB0; });
}

}  // namespace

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
    int before = lightPixels(screen.screenshot());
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
    int after = lightPixels(screen.screenshot(keep ? keep : ""));
    // The section is drawn: its tabs, headings and fields are light text on the panel.
    EXPECT_GT(before, 500);
    EXPECT_GT(after, 500);
}
