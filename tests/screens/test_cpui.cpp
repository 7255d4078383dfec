// The model panels and the keyboard shortcuts in the running program: the fixed widgets
// synced from the model, a mechanism of any length shown whole, the value style toggles,
// the rebuild's experiment selection and the shortcuts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include <string>
#include <vector>

#include "_kin.h"
#include "cpui.h"
#include "cpui_project.h"
#include "kin_loadsave.h"
#include "screen_harness.h"
#include "screen_model.h"
#include "zmsg.h"
#include "zui.h"

using screentest::buildModel;
using screentest::countState;

namespace {

std::vector<std::string> seen;  // "type key=value" of the recorded messages
void record(ZHashTable* m) {
    std::string t = m->getS("type", "");
    if (m->has("expNum")) t += std::string(" expNum=") + m->getS("expNum", "");
    seen.push_back(t);
}

int count(const std::string& text) {
    int n = 0;
    for (const std::string& s : seen) n += s == text;
    return n;
}

}  // namespace

TEST_F(ScreenTest, MechanismOfTwentyKilobytesIsShownWhole) {
    ASSERT_TRUE(screen.start());
    std::string text;
    for (int i = 0; text.size() < 20000; i++) text += "A" + std::to_string(i) + " = 'B" + std::to_string(i) + "'\n";
    kSystem.viewInfo.putS("reactionText", text.c_str());
    kSystem.viewInfo.putS("filename", "/projects/it's \"quoted\".mec");
    screen.send("type=Kin_ToggleFontColor");
    ASSERT_TRUE(screen.settle());
    EXPECT_EQ(screen.prop("reactionDisplay", "text"), text);
    EXPECT_EQ(screen.prop("modelFilename", "text"), "/projects/it's \"quoted\".mec");
    EXPECT_EQ(screen.prop("styleKinTwiddler", "varTextColor"), "yellowText");
    EXPECT_EQ(screen.prop("styleKinTwiddler", "varTextColorEditMode"), "yellowText");
    screen.send("type=Kin_ToggleFontColor");
    ASSERT_TRUE(screen.settle());
    EXPECT_EQ(screen.prop("styleKinTwiddler", "varTextColor"), "darkGreenText");
}

TEST_F(ScreenTest, BoldToggleTwiceReturnsToTheControlsFont) {
    ASSERT_TRUE(screen.start());
    screen.key("ctrl_B");
    ASSERT_TRUE(screen.settle());
    EXPECT_EQ(screen.prop("styleKinTwiddler", "font"), "verbold");
    screen.send("type=Kin_ToggleBoldFonts");
    ASSERT_TRUE(screen.settle());
    EXPECT_EQ(screen.prop("styleKinTwiddler", "font"), "controls");
}

TEST_F(ScreenTest, RebuildSelectsTheFirstExperimentAndSyncsTheSectionToggles) {
    ASSERT_TRUE(screen.start());
    buildModel(3, false);
    projectOptions.putI("uiSection_DataFit", 0);
    experimentSelected = -1;
    zMsgSetHandler("Kin_ExperimentSelect", record);
    clearModelUI();
    createModelUI();
    ASSERT_TRUE(screen.settle());
    EXPECT_EQ(experimentSelected, 0);
    // The rebuild's own, and the selected tab's replay of its state when first drawn.
    EXPECT_EQ(count("Kin_ExperimentSelect expNum=0"), 2);
    EXPECT_EQ(count("Kin_ExperimentSelect expNum=1"), 0);
    EXPECT_EQ(screen.propI("toggleDataFitEditor", "selected"), 0);
    EXPECT_EQ(screen.propI("toggleModelEditor", "selected"), 1);
    EXPECT_EQ(screen.propI("resetLayout", "disabled"), 0);
}

TEST_F(ScreenTest, ShortcutsRecomputeSaveAndFlipTheObservableSSE) {
    ASSERT_TRUE(screen.start());
    buildModel(2, false);
    ASSERT_TRUE(screen.settle());
    zMsgSetHandler("Kin_Save", record);
    zMsgSetHandler("Kin_ExpViewRebuild", record);

    screen.key("ctrl_a");
    ASSERT_TRUE(screen.frame());
    EXPECT_EQ(countState(SIM_IDLE), 0);
    ASSERT_TRUE(screen.settle());
    EXPECT_EQ(countState(SIM_IDLE), 2);
    EXPECT_GT(kSystem.experiments.vec[1]->traceOC.cols, 0);

    screen.key("ctrl_s");
    ASSERT_TRUE(screen.settle());
    EXPECT_EQ(count("Kin_Save"), 1);

    for (int expected : {0, 1}) {
        screen.key("ctrl_b");
        ASSERT_TRUE(screen.settle());
        for (int i = 0; i < 2; i++)
            EXPECT_EQ(kSystem.experiments.vec[i]->viewInfo.getI("displayObservableSSE", -1), expected);
    }
    EXPECT_EQ(count("Kin_ExpViewRebuild"), 2);
}

TEST_F(ScreenTest, ReopenWithoutAFileDoesNothingAndLeavesTheKeyUnused) {
    ASSERT_TRUE(screen.start());
    ZHashTable key(8);
    key.putS("type", "KeyDown");
    key.putS("which", "ctrl_r");
    kin::handleMsg(&key);
    EXPECT_FALSE(zMsgUsed(&key));
    ASSERT_TRUE(screen.settle());

    // With a saved project the same key opens it again.
    std::string path = screen.dir.path + "/again.mec";
    buildModel(1, false);
    // As the Save command does: the name goes into the file, and the file is the saved state.
    kSystem.viewInfo.putS("filename", path.c_str());
    ASSERT_EQ(modelSave(path.c_str()), 1);
    projectSaved();
    ZHashTable again(8);
    again.putS("type", "KeyDown");
    again.putS("which", "ctrl_r");
    kin::handleMsg(&again);
    EXPECT_TRUE(zMsgUsed(&again));
    ASSERT_TRUE(screen.settle());
    EXPECT_EQ(screen.prop("modelFilename", "text"), path);
    EXPECT_EQ(kSystem.experiments.count, 1);
}

// The scroll brings a section's top to 50 pixels below the project section, or as near as
// the panel's range allows: the last section cannot come up that far.
TEST_F(ScreenTest, ControlPanelScrollsASectionBelowTheProjectSection) {
    ASSERT_TRUE(screen.start());
    int d = 0;
    EXPECT_EQ(zuiControlPanelTop("noSuchPanel", &d), 0);
    // Two experiments: the panel is taller than the window.
    screentest::buildModel(2, true);
    clearModelUI();
    createModelUI();
    ASSERT_TRUE(screen.settle());
    ZUI* scroll = screen.widget("kinZUIScrollable");
    for (const char* section : {"duvavoviContainerPanel", "rawDataContainerPanel"}) {
        scroll->scrollY = 0;
        ASSERT_NE(zuiControlPanelTop(section, &d), 0) << section;
        float end = scroll->getF("maxScrollY");
        if (!strcmp(section, "duvavoviContainerPanel")) ASSERT_LE(d, end) << "within the range";
        else ASSERT_GT(d, end) << "past the range";
        screen.send("type=Kin_ZuiControlPanelTop zui=%s", section);
        ASSERT_TRUE(screen.settle());
        EXPECT_NEAR(scroll->scrollY, std::min((float)d, end), 1) << section;
    }
}
