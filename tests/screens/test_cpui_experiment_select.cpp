// Selecting an experiment by its tab in the running program, and the click refused while
// a fit runs: the old tab and panel come back, so edits land in the experiment shown.
#include <gtest/gtest.h>

#include <string>

#include "_kin.h"
#include "kin_ui_names.h"
#include "screen_harness.h"
#include "screen_model.h"
#include "zui.h"

using screentest::buildModel;

namespace {

// A click on the tab of master index, as the tab announces it.
void clickTab(ScreenHarness& screen, int index) {
    screen.send("type=ZUISet key=selected val=1 toZUI=%s", kinWidgetName("Kin_ExperimentTabButton", index).c_str());
}

int tabSelected(ScreenHarness& screen, int index) {
    return screen.propI(kinWidgetName("Kin_ExperimentTabButton", index).c_str(), "selected");
}

int panelHidden(ScreenHarness& screen, int index) {
    return screen.propI(kinWidgetName("Kin_ExperimentPanel", index).c_str(), "hidden");
}

}  // namespace

TEST_F(ScreenTest, TabClickRefusedWhileAFitRunsKeepsTheOldTabAndPanel) {
    ASSERT_TRUE(screen.start());
    buildModel(2, false);
    experimentSelected = 0;
    screen.send("type=Kin_ExpViewRebuild");
    ASSERT_TRUE(screen.settle());
    ASSERT_EQ(panelHidden(screen, 0), 0);

    globalFit.busy = 1;
    clickTab(screen, 1);
    for (int i = 0; i < 5; i++) ASSERT_TRUE(screen.frame());
    EXPECT_EQ(experimentSelected, 0);
    EXPECT_EQ(tabSelected(screen, 0), 1);
    EXPECT_EQ(tabSelected(screen, 1), 0);
    EXPECT_EQ(panelHidden(screen, 0), 0);
    EXPECT_EQ(panelHidden(screen, 1), 1);
    globalFit.busy = 0;

    clickTab(screen, 1);
    ASSERT_TRUE(screen.settle());
    EXPECT_EQ(experimentSelected, 1);
    EXPECT_EQ(tabSelected(screen, 0), 0);
    EXPECT_EQ(panelHidden(screen, 0), 1);
    EXPECT_EQ(panelHidden(screen, 1), 0);
    // The selected experiment's plot is framed apart from the others.
    ZUI* frame0 = screen.widget("Kin_ExperimentPlotPanel0")->headChild;
    ZUI* frame1 = screen.widget("Kin_ExperimentPlotPanel1")->headChild;
    EXPECT_STREQ(frame1->getS("panelColor", ""), "expFrameSelected");
    EXPECT_STREQ(frame0->getS("panelColor", ""), "expFrameNormal");
}
