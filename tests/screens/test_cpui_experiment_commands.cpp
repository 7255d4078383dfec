// The experiment buttons of the real screen file in the running program: new, copy and
// delete each rebuild the editor with one tab per master and the new selection shown.
#include <gtest/gtest.h>

#include "_kin.h"
#include "cpui_datafit.h"
#include "screen_harness.h"
#include "screen_model.h"
#include "screen_pointer.h"
#include "zui.h"
#include "ztime.h"

TEST_F(ScreenTest, ExperimentButtonsAddCopyAndDeleteTabs) {
    ASSERT_TRUE(screen.start());
    screentest::buildModel(1, false);
    experimentSelected = 0;
    screen.send("type=Kin_ExpViewRebuild");
    ASSERT_TRUE(screen.settle());
    screen.send("type=Kin_NewExperiment");
    ASSERT_TRUE(screen.settle());
    screen.send("type=Kin_CopyExperiment");
    ASSERT_TRUE(screen.settle());
    EXPECT_EQ(kSystem.experiments.count, 3);
    EXPECT_EQ(screen.widget("experimentsTabs")->childCount(), 3);
    EXPECT_EQ(screen.prop("Kin_ExperimentTabButton2", "text"), "3");
    EXPECT_EQ(screen.propI("Kin_ExperimentTabButton2", "selected"), 1);
    EXPECT_EQ(experimentSelected, 2);
    // Deleting the selected last one selects the one before it.
    screen.send("type=Kin_DeleteExperiment");
    ASSERT_TRUE(screen.settle());
    EXPECT_EQ(kSystem.experiments.count, 2);
    EXPECT_EQ(experimentSelected, 1);
    EXPECT_EQ(screen.propI("Kin_ExperimentTabButton1", "selected"), 1);
    EXPECT_EQ(screen.propI("Kin_ExperimentPanel1", "hidden", 1), 0);
}

// A double click on Delete deletes the selected experiment only; a click after it deletes
// the next.
TEST_F(ScreenTest, DoubleClickOnDeleteDeletesOneExperiment) {
    ASSERT_TRUE(screen.start());
    screentest::buildModel(1, false);
    experimentSelected = 0;
    screen.send("type=Kin_ExpViewRebuild");
    ASSERT_TRUE(screen.settle());
    for (int i = 0; i < 2; i++) {
        screen.send("type=Kin_NewExperiment");
        ASSERT_TRUE(screen.settle());
    }
    ASSERT_EQ(kSystem.experiments.count, 3);
    ZUI* del = screen.widget("delExp");
    ASSERT_TRUE(screentest::bringWidgetIntoView(screen, del));
    screentest::Rect r = screentest::windowRect(del);
    float x = (r.x0 + r.x1) / 2, y = (r.y0 + r.y1) / 2;
    screentest::mouse(screen, "MouseMove", 'L', "U", x, y);
    ASSERT_TRUE(screen.settle());
    double pressed = zTimeNow();
    screentest::mouse(screen, "MouseClick", 'L', "D", x, y);
    screentest::mouse(screen, "MouseClick", 'L', "U", x, y);
    ASSERT_TRUE(screen.settle());
    EXPECT_EQ(kSystem.experiments.count, 2);
    double guard = del->getD("ignorePressUntil", 0);
    EXPECT_GE(guard, pressed + kReplacedButtonGuardSeconds) << "the button takes the second press of a double click";
    // The second press, when this machine made it within the guard (the button's dropping of
    // presses is tested with the button).
    if (zTimeNow() < guard) {
        screentest::mouse(screen, "MouseClick", 'L', "D", x, y);
        screentest::mouse(screen, "MouseClick", 'L', "U", x, y);
        ASSERT_TRUE(screen.settle());
        EXPECT_EQ(kSystem.experiments.count, 2);
    }
    screentest::clickWidget(screen, del);
    EXPECT_EQ(kSystem.experiments.count, 1);
}
