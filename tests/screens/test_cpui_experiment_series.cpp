// Series, titrations and temperature series typed into an experiment that has data: each
// member that still exists keeps its data assignments, and an edit that would drop some
// asks first (Save, Discard, Cancel), from the window's own clicks and keys. A series field's
// editor opens with its text selected; a titration typed and typed back changes nothing.
#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>

#include "_kin.h"
#include "cpui_experiment.h"
#include "kin_exp.h"
#include "kin_util.h"
#include "read_all.h"
#include "screen_harness.h"
#include "screen_model.h"
#include "screen_pointer.h"
#include "zmsg.h"
#include "zui.h"
#include "zuitexteditor.h"

namespace {

// The concentration field of reagent A in the first step of experiment 0.
std::string concentrationField(ScreenHarness& screen) {
    ZUI* panel = screen.widget("Kin_MixstepPanel0_0");
    if (!panel || !panel->headChild || !panel->headChild->nextSibling) return "";
    ZUI* table = panel->headChild->nextSibling;
    if (!table->headChild || !table->headChild->nextSibling) return "";
    EXPECT_STREQ(table->headChild->getS("text", ""), "A");
    ZUI* field = table->headChild->nextSibling;
    return field->name ? field->name : "";
}

// What the field's editor sends when the user ends typing text.
void typeInto(ScreenHarness& screen, const char* text) {
    std::string field = concentrationField(screen);
    ASSERT_FALSE(field.empty());
    screen.send("type=ZUIVar_EditCallback toZUI='%s' text='%s' fromEnter=1", field.c_str(), text);
    ASSERT_TRUE(screen.settle());
}

// The repository trace the member's observable 0 is assigned in step 0, -1 when none.
int assigned(int experiment) {
    if (experiment >= kSystem.experiments.count) return -1;
    KineticExperiment* e = kSystem.experiments.vec[experiment];
    ZTLPVec<KineticExperiment::Mixstep::MixstepDataRef>& refs = e->mixsteps[0].dataRefs;
    return refs.count > 0 && refs.vec[0] ? refs.vec[0]->dataId : -1;
}

void assign(int experiment, int traceId) {
    TevrolExperiment* e = dynamic_cast<TevrolExperiment*>(kSystem.experiments.vec[experiment]);
    ASSERT_NE(e, nullptr);
    e->mixstepDataRefsSet(projectData.getTraceFromId(traceId), 0, -1, nullptr);
}

void start(ScreenHarness& screen) {
    ASSERT_TRUE(screen.start());
    screentest::buildModel(1, true);
    experimentSelected = 0;
    clearModelUI();
    createModelUI();
    screen.send("type=Kin_ModelDirty exp=-1");
    ASSERT_TRUE(screen.settle());
}

bool asking(ScreenHarness& screen) { return screen.propI("unsavedChangesDialog", "hidden", 1) == 0; }

}  // namespace

TEST_F(ScreenTest, SeriesTitrationAndTemperatureSeriesKeepTheExperimentsData) {
    start(screen);
    int data = assigned(0);
    ASSERT_GE(data, 0);
    // Typed in the window: a click on the field opens its editor with the number selected,
    // so the keys replace it.
    std::string field = concentrationField(screen);
    ASSERT_FALSE(field.empty());
    screentest::clickNamed(screen, field.c_str());
    for (const char* k : {"1", ",", "2", ",", "3", "\n"}) screen.key(k);
    ASSERT_TRUE(screen.settle());
    ASSERT_EQ(kSystem.experiments.count, 3);
    EXPECT_FALSE(asking(screen));
    EXPECT_EQ(assigned(0), data);
    EXPECT_EQ(assigned(1), -1);
    EXPECT_EQ(assigned(2), -1);
    // The plot still finds the four points; it showed "data=0".
    std::string sse = screen.prop("Kin_ExperimentPlotSSE0", "text");
    EXPECT_NE(sse.find(" data=4 "), std::string::npos) << sse;

    // Back to one value: the members without data go without a question.
    typeInto(screen, "1");
    ASSERT_EQ(kSystem.experiments.count, 1);
    EXPECT_FALSE(asking(screen));
    EXPECT_EQ(assigned(0), data);

    typeInto(screen, "@0.1-10,5");
    ASSERT_EQ(kSystem.experiments.count, 2);
    EXPECT_EQ(kSystem.experiments.vec[0]->viewInfo.getI("isEquilibrium", 0), 1);
    EXPECT_EQ(assigned(0), data);
    typeInto(screen, "1");
    ASSERT_EQ(kSystem.experiments.count, 1);
    EXPECT_EQ(assigned(0), data);

    screen.send("type=Kin_VoltageOrTemperatureSeriesEdit exp=0 seriesType=2 seriesCount=2 val0=290 val1=300");
    ASSERT_TRUE(screen.settle());
    ASSERT_EQ(kSystem.experiments.count, 2);
    EXPECT_EQ(assigned(0), data);
    EXPECT_FALSE(asking(screen));
}

TEST_F(ScreenTest, ASeriesEditThatWouldDropDataAsksFirst) {
    start(screen);
    int data = assigned(0);
    typeInto(screen, "1,2,3");
    ASSERT_EQ(kSystem.experiments.count, 3);
    int second = projectData.add(screentest::trace4(2.0)), third = projectData.add(screentest::trace4(3.0));
    assign(1, second);
    assign(2, third);

    // Cancel: the series and every assignment stay as they were.
    typeInto(screen, "1,2");
    ASSERT_TRUE(asking(screen));
    EXPECT_EQ(screen.prop("unsavedChangesTitle", "text"), "Series Data");
    std::string question = screen.prop("unsavedChangesText", "text");
    EXPECT_NE(question.find("would lose its data (1 assignment)"), std::string::npos) << question;
    EXPECT_EQ(kSystem.experiments.count, 3);
    screentest::clickNamed(screen, "unsavedChangesCancel");
    EXPECT_FALSE(asking(screen));
    ASSERT_EQ(kSystem.experiments.count, 3);
    EXPECT_EQ(assigned(0), data);
    EXPECT_EQ(assigned(1), second);
    EXPECT_EQ(assigned(2), third);

    // Discard: the series shrinks; the members left keep theirs.
    typeInto(screen, "1,2");
    ASSERT_TRUE(asking(screen));
    screentest::clickNamed(screen, "unsavedChangesDiscard");
    EXPECT_FALSE(asking(screen));
    ASSERT_EQ(kSystem.experiments.count, 2);
    EXPECT_EQ(assigned(0), data);
    EXPECT_EQ(assigned(1), second);

    // Save: the project file keeps the assignment the edit then drops.
    std::string path = screen.root + "/series.mec";
    kSystem.viewInfo.putS("filename", path.c_str());
    typeInto(screen, "4");
    ASSERT_TRUE(asking(screen));
    question = screen.prop("unsavedChangesText", "text");
    EXPECT_NE(question.find("would lose its data"), std::string::npos) << question;
    screentest::clickNamed(screen, "unsavedChangesSave");
    EXPECT_FALSE(asking(screen));
    struct stat st;
    EXPECT_EQ(stat(path.c_str(), &st), 0);
    ASSERT_EQ(kSystem.experiments.count, 1);
    EXPECT_EQ(assigned(0), data);
    EXPECT_EQ(kSystem.paramGetIC(0, 0), 4);

    // A temperature series asks as well, when it has fewer members than have data.
    typeInto(screen, "1,2");
    assign(1, second);
    screen.send("type=Kin_VoltageOrTemperatureSeriesEdit exp=0 seriesType=2 seriesCount=3 val0=290 val1=300 val2=310");
    ASSERT_TRUE(screen.settle());
    EXPECT_FALSE(asking(screen));  // a member more: nothing is dropped
    ASSERT_EQ(kSystem.experiments.count, 3);
    EXPECT_EQ(assigned(0), data);
    EXPECT_EQ(assigned(1), second);
    assign(2, third);
    screen.send("type=Kin_VoltageOrTemperatureSeriesEdit exp=0 seriesType=2 seriesCount=2 val0=290 val1=300");
    ASSERT_TRUE(screen.settle());
    ASSERT_TRUE(asking(screen));
    EXPECT_EQ(kSystem.experiments.count, 3);
    screentest::clickNamed(screen, "unsavedChangesDiscard");
    ASSERT_EQ(kSystem.experiments.count, 2);
    EXPECT_EQ(assigned(0), data);
    EXPECT_EQ(assigned(1), second);
}

// A field that shows a series edits as a number field does: a click opens its editor with
// the whole text selected, so that "1" typed over "1,2" is the one value 1, not "11,2".
TEST_F(ScreenTest, ASeriesFieldsEditorOpensWithItsWholeTextSelected) {
    start(screen);
    typeInto(screen, "1,2");
    ASSERT_EQ(kSystem.experiments.count, 2);
    std::string field = concentrationField(screen);
    ASSERT_FALSE(field.empty());
    ZUITextEditor* editor = dynamic_cast<ZUITextEditor*>(screen.widget(field.c_str())->headChild);
    ASSERT_NE(editor, nullptr);
    std::string shown = editor->text();
    ASSERT_EQ(shown.find("1"), 0u) << shown;
    screentest::clickNamed(screen, field.c_str());
    ASSERT_TRUE(screen.settle());
    EXPECT_EQ(editor->getI("focused", 0), 1);
    EXPECT_EQ(editor->getI("markBeg", -1), 0);
    EXPECT_EQ(editor->getI("markEnd", -1), (int)shown.size());
    for (const char* k : {"1", "\n"}) screen.key(k);
    ASSERT_TRUE(screen.settle());
    EXPECT_EQ(kSystem.experiments.count, 1);
    EXPECT_EQ(kSystem.paramGetIC(0, kSystem.reagentFindByName("A")), 1);
}

// A titration typed and the old value typed back: the experiment is as it was, its name
// (not "Experiment 1a"), its "Plot All Mix Steps" ticked and its curve smoothing (a
// titration is drawn unsmoothed), and its save the same bytes.
TEST_F(ScreenTest, ATitrationTypedAndTypedBackLeavesTheExperimentAsItWas) {
    start(screen);
    // What the "Curve smoothing" field sends when 3 is typed into it.
    screen.send("type=Kin_ExperimentSelect expNum=0; type=Kin_PlotSmoothing val=3");
    ASSERT_TRUE(screen.settle());
    ASSERT_EQ(attributeInt(kSystem.experiments.vec[0]->viewInfo, "plotSmoothing", 0), 3);
    std::string p = screen.dir.file("t.mec");
    auto saved = [&] {
        screen.send("type=Kin_Save filespec='%s'", escapeQuotes(p.c_str(), 1));
        EXPECT_TRUE(screen.settle());
        return readAll(p);
    };
    saved();
    screen.send("type=Kin_Open filespec='%s'", escapeQuotes(p.c_str(), 1));
    ASSERT_TRUE(screen.settle());
    screen.send("type=Kin_ExperimentSelect expNum=0");
    ASSERT_TRUE(screen.settle());
    std::string before = saved();
    ASSERT_EQ(screen.propI("Kin_MixstepShowAll0", "selected", -1), 1);
    std::string name = screen.prop("Kin_ExperimentTabButton0", "text");
    int nextId = kSystem.nextExperimentId;

    typeInto(screen, "@0.1-10,5");
    ASSERT_EQ(kSystem.experiments.count, 2);
    EXPECT_EQ(screen.propI("Kin_MixstepShowAll0", "disabled", -1), 1);
    EXPECT_EQ(attributeInt(kSystem.experiments.vec[0]->viewInfo, "plotSmoothing", -1), 0);
    typeInto(screen, "1");
    ASSERT_EQ(kSystem.experiments.count, 1);
    EXPECT_EQ(attributeText(kSystem.experiments.vec[0]->viewInfo, "name", ""), "Experiment 1");
    EXPECT_EQ(kSystem.experiments.vec[0]->mixstepDomain, -1);
    EXPECT_EQ(attributeInt(kSystem.experiments.vec[0]->viewInfo, "plotSmoothing", 0), 3);
    EXPECT_EQ(screen.propI("Kin_MixstepShowAll0", "selected", -1), 1);
    EXPECT_EQ(screen.propI("Kin_MixstepShowAll0", "disabled", -1), 0);
    EXPECT_EQ(screen.prop("Kin_ExperimentTabButton0", "text"), name);
    // Ids are never used twice: the counter stays past the member the titration made, and
    // is the one thing a save writes otherwise.
    EXPECT_EQ(kSystem.nextExperimentId, nextId + 1);
    kSystem.nextExperimentId = nextId;
    std::string after = saved();
    EXPECT_TRUE(after == before) << "sizes " << before.size() << " and " << after.size();
}

// A series count past the experiment limit is refused whole, also one near the int's end,
// whose sum with the experiments there overflowed and slipped under the limit.
TEST_F(ScreenTest, ASeriesCountPastTheLimitIsRefusedWhateverItsSize) {
    ASSERT_TRUE(screen.start());
    // Experiments beside the edited one: their count is what the sum adds to the series'.
    const int experiments = 12;
    screentest::buildModel(experiments, true);
    experimentSelected = 0;
    clearModelUI();
    createModelUI();
    screen.send("type=Kin_ModelDirty exp=-1");
    ASSERT_TRUE(screen.settle());
    const char* edits[] = {
        "type=Kin_VoltageOrTemperatureSeriesEdit exp=0 seriesType=2 seriesCount=%d val0=290",
        "type=Kin_InitialConcSeriesEdit exp=0 which=0 seriesCount=%d val0=1",
    };
    for (const char* edit : edits) {
        for (int count : {KIN_EXPERIMENTS_MAX + 1, 2147483647}) {
            screen.send(edit, count);
            ASSERT_TRUE(screen.settle());
            ZUI* box = screenMessageBox("Series");
            ASSERT_NE(box, nullptr) << edit << " " << count;
            EXPECT_NE(screenMessageBoxText(box).find("would pass the limit of"), std::string::npos);
            screen.send("type=zuiDialogClose die=1 dialogName='%s'", box->name);
            ASSERT_TRUE(screen.settle());
            EXPECT_EQ(kSystem.experiments.count, experiments) << edit << " " << count;
        }
    }
}
