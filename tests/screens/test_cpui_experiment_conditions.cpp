// The mixing-step section's handlers through the program's own message table: titration
// profiles chosen in the open panel stand-in (the repository collection, the folder the
// next panel opens in, the field's text) and the step headings after a duration edit.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "_kin.h"
#include "cpui_experiment_conditions.h"
#include "filedialog_native.h"
#include "kin_util.h"
#include "screen_harness.h"
#include "screen_model.h"
#include "zui.h"

namespace {

ZUI* makeText(const std::string& name) {
    ZUI* t = ZUI::factory(name.c_str(), "ZUIText");
    t->attachTo(ZUI::zuiFindByName("root"));
    t->layoutManual = 1;
    return t;
}

}  // namespace

TEST_F(ScreenTest, TitrationProfilesLoadedTwiceThroughThePanel) {
    ASSERT_TRUE(screen.start());
    screentest::buildModel(1, false);
    experimentSelected = 0;
    makeText("TitrationProfile0");
    std::string folder = screen.dir.file("Bob's data;x");
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    std::string path = folder + "/profile.txt";
    std::ofstream(path) << "0 1\n1 3\n2 2\n";
    setenv(FILE_PANEL_ANSWER_VARIABLE, path.c_str(), 1);
    for (int i = 0; i < 2; i++) {
        screen.send("type=Kin_ChooseTitrationProfile");
        ASSERT_TRUE(screen.settle());
    }
    unsetenv(FILE_PANEL_ANSWER_VARIABLE);
    TraceCollection* c = projectData.getTraceCollectionFromName("Titration Profiles");
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(c->ids.size(), 2u);
    for (int id : {c->ids[0], c->ids[1]}) {
        KineticTrace* t = projectData.getTraceFromId(id);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(attributeText(t->attributes, "name", ""), "TP");
        EXPECT_EQ(t->time[2], 1);
        EXPECT_EQ(t->getColPtr(1)[0], 1);
        EXPECT_EQ(t->getColPtr(2)[0], 0.5);
    }
    EXPECT_EQ(titrationProfileFolder(), folder);
    EXPECT_EQ(screen.prop("TitrationProfile0", "text"), "..." + path.substr(path.size() - 31));
}

TEST_F(ScreenTest, DurationEditRelabelsTheMixingSteps) {
    ASSERT_TRUE(screen.start());
    screentest::buildModel(1, false);
    experimentSelected = 0;
    KineticExperiment* e = kSystem.experiments.vec[0];
    e->mixstepSetDuration(0, 1);
    e->newMixstep(nullptr, 1, 2);
    e->newMixstep(nullptr, 1, 5);
    for (int i = 1; i < 3; i++) makeText("Kin_MixstepLabel0_" + std::to_string(i));
    screen.send("type=Kin_SimulationDurationEdited mixstep=2");
    ASSERT_TRUE(screen.settle());
    EXPECT_EQ(screen.prop("Kin_MixstepLabel0_1", "text"), "Mixing step 2 [ t=1 ]");
    EXPECT_EQ(screen.prop("Kin_MixstepLabel0_2", "text"), "Mixing step 3 [ t=3 ]");
}
