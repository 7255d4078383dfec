// The experiment editor in the running program with the real screen file: built by
// "Kin_ExpViewRebuild", tabs named by the masters' list indices, the layout buttons at
// the experiment limit and without experiments, and the flag of an experiment that can
// never be simulated on screen (pixel statistics; KIN_SCREENSHOT keeps the picture).
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "_kin.h"
#include "cpui.h"
#include "cpui_experiment.h"
#include "kin_loadsave.h"
#include "kin_ui_names.h"
#include "screen_harness.h"
#include "screen_model.h"
#include "screen_pointer.h"
#include "zui.h"

namespace {

// "A = B" observed through B in masters masters (the last one's observable given), the
// second master with a series of four after it, so the masters sit at 0, 1 and 6.
void buildThreeMasters(const char* lastObservable) {
    kSystem.clear();
    ASSERT_EQ(kSystem.reactionsAddByFullText("A = B"), 1);
    for (int i = 0; i < 2; i++) kSystem.newExperiment()->observableInstructions.add(strdup("B"));
    for (int i = 0; i < 4; i++) kSystem.addSeriesExperiment(1, 0, 0, 0);
    kSystem.newExperiment()->observableInstructions.add(strdup(lastObservable));
    kSystem.allocParameterInfo(nullptr);
    for (int i = 0; i < kSystem.experiments.count; i++) kSystem.paramSetIC(i, 0, 1.0);
    kSystem.compile();
    modelValid = 1;
}

// Yellow text pixels of the control panel.
int yellowPixels(const ScreenShot& shot) {
    auto yellow = [](int r, int g, int b) { return r > 0xD0 && g > 0xB0 && b < 0x90; };
    return shot.count(0, 0, 440, shot.h, yellow);
}

}  // namespace

TEST_F(ScreenTest, ExperimentEditorShowsMastersByOrdinalAndListIndex) {
    ASSERT_TRUE(screen.start());
    buildThreeMasters("B");
    screen.send("type=Kin_ExpViewRebuild");
    ASSERT_TRUE(screen.settle());
    EXPECT_EQ(screen.prop("Kin_ExperimentTabButton0", "text"), "1");
    EXPECT_EQ(screen.prop("Kin_ExperimentTabButton1", "text"), "2");
    EXPECT_EQ(screen.prop("Kin_ExperimentTabButton6", "text"), "3");
    EXPECT_NE(screen.widget("Kin_ExperimentPanel6"), nullptr);
    EXPECT_EQ(screen.widget("Kin_ExperimentPanel2"), nullptr);
    EXPECT_EQ(screen.propI("experimentsTabPanel", "hidden"), 0);
    // Twice in one pass: the first build's names are free again for the second.
    screen.send("type=Kin_ExpViewRebuild; type=Kin_ExpViewRebuild");
    ASSERT_TRUE(screen.settle());
    EXPECT_EQ(screen.widget("experimentsTabs")->childCount(), 3);
}

TEST_F(ScreenTest, ExperimentEditorButtonsAtTheLimitAndWithoutExperiments) {
    ASSERT_TRUE(screen.start());
    kSystem.clear();
    ASSERT_EQ(kSystem.reactionsAddByFullText("A = B"), 1);
    kSystem.newExperiment()->observableInstructions.add(strdup("B"));
    for (int i = 1; i < KIN_EXPERIMENTS_MAX; i++) kSystem.addSeriesExperiment(0, 0, 0, 0);
    kSystem.allocParameterInfo(nullptr);
    kSystem.compile();
    modelValid = 1;
    screen.send("type=Kin_ExpViewRebuild");
    ASSERT_TRUE(screen.settle());
    EXPECT_EQ(screen.propI("newExp", "disabled"), 1);
    EXPECT_EQ(screen.propI("copyExp", "disabled"), 1);
    EXPECT_EQ(screen.propI("delExp", "disabled"), 0);

    viewExperimentsRemove();
    kSystem.clear();
    screen.send("type=Kin_ExpViewRebuild");
    ASSERT_TRUE(screen.settle());
    for (const char* button : {"copyExp", "delExp", "computeDuvAvovi", "computeDuvAvovi2"})
        EXPECT_EQ(screen.propI(button, "disabled"), 1) << button;
    EXPECT_EQ(screen.propI("experimentsTabPanel", "hidden"), 1);
}

TEST_F(ScreenTest, ExperimentThatCanNeverRunIsFlaggedOnScreen) {
    ASSERT_TRUE(screen.start());
    buildThreeMasters("B +* (");
    experimentSelected = 0;
    screen.send("type=Kin_ExpViewRebuild");
    ASSERT_TRUE(screen.settle());
    // The model's tables stand above the editor: both pictures show it from its tabs down.
    zuiControlPanelTop("experimentsTabPanel");
    ASSERT_TRUE(screen.settle());
    int plain = yellowPixels(screen.screenshot());
    experimentSelected = 6;
    screen.send("type=Kin_ExpViewRebuild");
    ASSERT_TRUE(screen.settle());
    zuiControlPanelTop("experimentsTabPanel");
    ASSERT_TRUE(screen.settle());
    const char* keep = getenv("KIN_SCREENSHOT");
    int flagged = yellowPixels(screen.screenshot(keep ? keep : ""));
    EXPECT_NE(screen.prop("Kin_ExperimentNotSimulated6", "text").find("observable"), std::string::npos);
    EXPECT_EQ(screen.widget("Kin_ExperimentNotSimulated0"), nullptr);
    // The flag's line of yellow text, beyond the yellow tab label both pictures show.
    EXPECT_GT(flagged, plain + 150) << plain << " " << flagged;
}

// The observable editor beside "S1" as the user meets it: clicked, typed into and left
// with Return, which commits the expression as in every other field (it wraps a long
// expression, but never takes a line break into it).
TEST_F(ScreenTest, ObservableEditorCommitsOnReturn) {
    using namespace screentest;
    ASSERT_TRUE(screen.start());
    buildModel(1, true);
    experimentSelected = 0;
    screen.send("type=ZUISet key=selected val=1 toZUI=toggleExperimentEditor");
    screen.send("type=Kin_ExpViewRebuild; type=Kin_ModelDirty exp=-1");
    ASSERT_TRUE(screen.settle());
    std::string name = kinWidgetName("Kin_ExperimentObservablesEdit", 0, 0);
    ZUI* edit = screen.widget(name.c_str());
    ASSERT_NE(edit, nullptr);
    clickNamed(screen, name.c_str());
    ASSERT_EQ(edit->getI("focused", 0), 1);
    for (const char* k : {"End", "minus", "2", "Return"}) ASSERT_TRUE(screenKeyThroughDisplay(k)) << k;
    // The keys travel through the display server: frames until the editor has let go (the
    // commit rebuilds the row, the editor with it).
    auto editing = [&] {
        ZUI* z = ZUI::zuiFindByName(name.c_str());
        return z && z->getI("focused", 0);
    };
    for (int i = 0; i < 3000 && editing(); i++) ASSERT_TRUE(screen.frame());
    ASSERT_TRUE(screen.settle());
    EXPECT_STREQ(kSystem.experiments.vec[0]->observableInstructions.vec[0], "B-2");
    // The rebuilt row shows the expression on one line.
    edit = screen.widget(name.c_str());
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(std::string(edit->getS("text", "")), "B-2");

    // Escape puts the text back.
    clickNamed(screen, name.c_str());
    edit = screen.widget(name.c_str());
    ASSERT_EQ(edit->getI("focused", 0), 1);
    for (const char* k : {"End", "minus", "1", "Escape"}) ASSERT_TRUE(screenKeyThroughDisplay(k)) << k;
    for (int i = 0; i < 3000 && editing(); i++) ASSERT_TRUE(screen.frame());
    ASSERT_TRUE(screen.settle());
    EXPECT_STREQ(kSystem.experiments.vec[0]->observableInstructions.vec[0], "B-2");
}
