// The first-steps line over the plot area: shown on an empty project, gone once it holds a
// mechanism, an experiment or data, back after New.
#include <gtest/gtest.h>

#include <string>

#include "_kin.h"
#include "cpui_firststeps.h"
#include "kin_data.h"
#include "screen_harness.h"
#include "screen_model.h"

using screentest::buildModel;

TEST_F(ScreenTest, FirstStepsLineShowsOnlyWhileTheProjectIsEmpty) {
    ASSERT_TRUE(screen.start());
    ASSERT_TRUE(screen.frame());
    EXPECT_EQ(screen.propI("kinFirstStepsHint", "hidden", -1), 0);
    std::string text = screen.prop("kinFirstStepsHint", "text");
    EXPECT_NE(text.find("New"), std::string::npos) << text;
    EXPECT_NE(text.find("Open..."), std::string::npos) << text;
    // It lies right of the control panel, where the plots will be.
    EXPECT_GE(screen.propI("kinFirstStepsHint", "layoutManual_x"), 440);

    buildModel(1, false);
    ASSERT_TRUE(screen.frame());
    EXPECT_EQ(screen.propI("kinFirstStepsHint", "hidden", -1), 1);

    screen.send("type=Kin_NewProject no_edit=1");
    ASSERT_TRUE(screen.settle());
    EXPECT_EQ(screen.propI("kinFirstStepsHint", "hidden", -1), 0);

    // Data alone is content too.
    projectData.add(screentest::trace4(1.0));
    ASSERT_TRUE(screen.frame());
    EXPECT_EQ(projectIsEmpty(), 0);
    EXPECT_EQ(screen.propI("kinFirstStepsHint", "hidden", -1), 1);
}
