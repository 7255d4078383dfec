// The experiment buttons of the real screen file in the running program: new, copy and
// delete each rebuild the editor with one tab per master and the new selection shown.
#include <gtest/gtest.h>

#include "_kin.h"
#include "screen_harness.h"
#include "screen_model.h"
#include "zui.h"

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
