// The mixing-step section's handlers through the program's own message table: titration
// profiles chosen in the open panel stand-in (the repository collection, the folder the
// next panel opens in, the field's text), the step headings after a duration edit, and a
// temperature series typed into a titration's step, refused.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "_kin.h"
#include "cpui_experiment_conditions.h"
#include "filedialog_native.h"
#include "kin_util.h"
#include "screen_harness.h"
#include "screen_model.h"
#include "screen_pointer.h"
#include "zmsg.h"
#include "zui.h"
#include "zuivar.h"

namespace {

ZUI* makeText(const std::string& name) {
    ZUI* t = ZUI::factory(name.c_str(), "ZUIText");
    t->attachTo(ZUI::zuiFindByName("root"));
    t->layoutManual = 1;
    return t;
}

// The number field right of the label text inside panel, depth first; null when none.
ZUIVar* fieldAfter(ZUI* panel, const char* label) {
    for (ZUI* c = panel ? panel->headChild : nullptr; c; c = c->nextSibling) {
        ZUIVar* next = dynamic_cast<ZUIVar*>(c->nextSibling);
        if (next && !dynamic_cast<ZUIVar*>(c) && c->isS("text", label)) return next;
        if (ZUIVar* inner = fieldAfter(c, label)) return inner;
    }
    return nullptr;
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

// An equilibrium titration holds its reagent's ends in its two members: a temperature series
// typed into its step cannot share them and is refused with a box; the titration stays on
// its reagent with its values.
TEST_F(ScreenTest, ATemperatureSeriesTypedIntoATitrationIsRefused) {
    ASSERT_TRUE(screen.start());
    screentest::buildModel(1, false);
    experimentSelected = 0;
    screen.send("type=Kin_RateDepend dtype=1 selected=1");
    screen.send("type=Kin_ExpViewRebuild");
    ASSERT_TRUE(screen.settle());
    int A = kSystem.reagentFindByName("A"), B = kSystem.reagentFindByName("B");
    screentest::typeIntoField(screen, fieldAfter(screen.widget("Kin_MixstepPanel0_0"), "B"), "@0.1-10,5");
    KineticExperiment* e = kSystem.experiments.vec[0];
    ASSERT_EQ(kSystem.experiments.count, 2);
    ASSERT_EQ(e->viewInfo.getI("isEquilibrium", 0), 1);
    ASSERT_EQ(e->reagentIndexForSeries, B);

    ZUIVar* temperature = fieldAfter(screen.widget("Kin_MixstepPanel0_0"), "Temperature");
    screentest::typeIntoField(screen, temperature, "290, 300, 310");
    ZUI* box = screenMessageBox("Conflict");
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(screenMessageBoxText(box),
              "You may not define a temperature series when the experiment is an equilibrium titration of B.  Your "
              "last edit will be discarded.");
    EXPECT_EQ(kSystem.experiments.count, 2);
    EXPECT_EQ(e->viewInfo.getI("isEquilibrium", 0), 1);
    EXPECT_EQ(e->reagentIndexForSeries, B);
    EXPECT_EQ(e->viewInfo.getD("eqStart", 0), 0.1);
    EXPECT_EQ(e->viewInfo.getD("eqEnd", 0), 10);
    EXPECT_EQ(e->viewInfo.getI("eqSteps", 0), 5);
    for (int i = 0; i < 2; i++) {
        EXPECT_EQ(kSystem.paramGetIC(i, A), 1.0) << i;
        EXPECT_EQ(kSystem.paramGetIC(i, B), i ? 10 : 0.1) << i;
    }
    // The fields show the model again: the titration on B, one temperature.
    ZUIVar* fieldB = fieldAfter(screen.widget("Kin_MixstepPanel0_0"), "B");
    ASSERT_NE(fieldB, nullptr);
    EXPECT_STREQ(fieldB->headChild->getS("text", ""), "@0.1-10,5");
    EXPECT_EQ(fieldB->headChild->hidden, 0);
    temperature = fieldAfter(screen.widget("Kin_MixstepPanel0_0"), "Temperature");
    ASSERT_NE(temperature, nullptr);
    EXPECT_EQ(temperature->headChild->hidden, 1);
}

// A time or a concentration the field cannot take is refused with a box that names the
// values it takes, and the field keeps and shows its old value; the model stays unchanged.
TEST_F(ScreenTest, OutOfRangeEntriesAreRefusedWithTheirRange) {
    ASSERT_TRUE(screen.start());
    screentest::buildModel(1, false);
    experimentSelected = 0;
    KineticExperiment* e = kSystem.experiments.vec[0];
    e->mixstepSetDuration(0, 3);
    screen.send("type=Kin_ExpViewRebuild");
    ASSERT_TRUE(screen.settle());
    int A = kSystem.reagentFindByName("A");
    const char* const timeRange = "Time takes a number from 1e-09 to 1e+15: \"";
    const char* const concRange = "The concentration of A takes a number from 0 to 1e+15: \"";
    const char* const concList =
        "The concentration of A takes a list of numbers with one between each two commas: \"";
    const char* const concTitration =
        "The concentration of A takes a titration that rises from its first value to its last: \"";
    struct Case {
        const char* label;  // the field's label in the step's table
        const char* typed;
        std::string says;   // the box's text; empty: taken
    } cases[] = {
        {"Time", "0", std::string(timeRange) + "0\" is outside that range. It stays 3."},
        {"Time", "-5", std::string(timeRange) + "-5\" is outside that range. It stays 3."},
        {"Time", "nan", std::string(timeRange) + "nan\" is not such a number. It stays 3."},
        {"Time", "1e400", std::string(timeRange) + "1e400\" is outside that range. It stays 3."},
        {"Time", "three", std::string(timeRange) + "three\" is not such a number. It stays 3."},
        {"A", "-1", std::string(concRange) + "-1\" is outside that range. It stays 1."},
        {"A", "x", std::string(concRange) + "x\" is not such a number. It stays 1."},
        {"A", "2, -1", std::string(concRange) + "-1\" is outside that range. It stays 1."},
        // The forms read by pattern hold the same range: a titration's ends, fixed values.
        {"A", "@-1-2,5", std::string(concRange) + "-1\" is outside that range. It stays 1."},
        {"A", "@0-1e300,5", std::string(concRange) + "1e+300\" is outside that range. It stays 1."},
        {"A", "[-5]", std::string(concRange) + "-5\" is outside that range. It stays 1."},
        {"A", "[1, 2e15]", std::string(concRange) + "2e+15\" is outside that range. It stays 1."},
        // A titration runs up from its first amount, as its points are placed and plotted.
        {"A", "@5-1,3", std::string(concTitration) + "@5-1,3\" does not. It stays 1."},
        {"A", "@2-2,4", std::string(concTitration) + "@2-2,4\" does not. It stays 1."},
        // An empty place in a list is said, not taken as no edit.
        {"A", "1,,2", std::string(concList) + "1,,2\" has an empty place. It stays 1."},
        {"A", "1, 2,", std::string(concList) + "1, 2,\" has an empty place. It stays 1."},
        {"Time", "4", ""},
    };
    for (const Case& c : cases) {
        int boxes = zuiMessageBoxLast(nullptr, 0, nullptr, 0);
        screentest::typeIntoField(screen, fieldAfter(screen.widget("Kin_MixstepPanel0_0"), c.label), c.typed);
        char title[64] = "", text[512] = "";
        int now = zuiMessageBoxLast(title, sizeof title, text, sizeof text);
        if (c.says.empty()) {
            EXPECT_EQ(now, boxes) << c.typed << ": " << text;
            continue;
        }
        ASSERT_EQ(now, boxes + 1) << c.label << " " << c.typed;
        EXPECT_STREQ(title, "Value Not Accepted");
        EXPECT_EQ(text, c.says);
        EXPECT_EQ(e->mixsteps[0].duration, 3) << c.typed;
        EXPECT_EQ(kSystem.paramGetIC(0, A), 1.0) << c.typed;
        EXPECT_EQ(kSystem.experiments.count, 1) << c.typed;
        ZUIVar* field = fieldAfter(screen.widget("Kin_MixstepPanel0_0"), c.label);
        ASSERT_NE(field, nullptr);
        EXPECT_STREQ(field->getDoubleStr(), *c.label == 'T' ? "3" : "1") << c.typed;
        // The box is shown over the window and its OK closes it.
        ZUI* box = screenMessageBox("Value Not Accepted");
        ASSERT_NE(box, nullptr) << c.typed;
        EXPECT_EQ(screenMessageBoxText(box), c.says);
        screentest::clickWidget(screen, ZUI::zuiFindByName((std::string(box->name) + "/dlgOK").c_str()));
        EXPECT_EQ(screenMessageBox("Value Not Accepted"), nullptr) << c.typed;
    }
    EXPECT_EQ(e->mixsteps[0].duration, 4);
}
