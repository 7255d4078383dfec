// The small dialogs in the running program: the message box any thread may ask for shows
// its text as it stands; the minimal interface replaces the control panel, sizes itself
// from its tables' lines and gives the control panel back; the reaction-times table
// lists every master experiment's steps and edits the experiment it names; the colour
// picker's cancel puts back the colour it opened with; the tutorial remembers to be
// skipped. KIN_SCREENSHOT keeps pictures of the dialogs.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "_kin.h"
#include "cpui_project.h"
#include "cpui.h"
#include "cpui_datafit.h"
#include "cpui_model.h"
#include "dlg_misc.h"
#include "kin_loadsave.h"
#include "kin_options.h"
#include "main.h"
#include "screen_harness.h"
#include "screen_model.h"
#include "screen_pointer.h"
#include "zmsg.h"
#include "zui.h"
#include "zuivar.h"

namespace {

std::string keepShot(const char* name) {
    const char* dir = getenv("KIN_SCREENSHOT");
    return dir ? std::string(dir) + "-" + name : std::string();
}

ZUI* child(ZUI* parent, int i) {
    ZUI* c = parent ? parent->headChild : nullptr;
    while (c && i-- > 0) c = c->nextSibling;
    return c;
}

int childCount(ZUI* parent) {
    int n = 0;
    for (ZUI* c = parent ? parent->headChild : nullptr; c; c = c->nextSibling) n += !c->getI("dead", 0);
    return n;
}

std::vector<ZHashTable*> recorded;
void record(ZHashTable* m) {
    ZHashTable* copy = new ZHashTable(16);
    for (int i = 0; i < m->size; i++) {
        const char* k = m->getKey(i);
        if (k) copy->putS(k, m->getS(k, ""));
    }
    recorded.push_back(copy);
}
void forgetRecorded() {
    for (ZHashTable* m : recorded) delete m;
    recorded.clear();
}

// Two experiments: "Experiment 1" with one step and "Experiment 2a" (the master of a
// series) with two.
void buildTwoExperiments() {
    modelClear(1);
    projectOptions.clear();
    setDefaultProjectOptions(1, 0);
    ASSERT_EQ(kSystem.reactionsAddByFullText("A = B"), 1);
    const char* names[] = {"Experiment 1", "Experiment 2a"};
    for (int i = 0; i < 2; i++) {
        TevrolExperiment* e = dynamic_cast<TevrolExperiment*>(kSystem.newExperiment());
        ASSERT_NE(e, nullptr);
        e->observableInstructions.add(strdup("B"));
        e->mixstepSetDuration(0, 3);
        if (i == 1) {
            ASSERT_EQ(e->newMixstep(nullptr, 1.0, 4.0), 2);
        }
    }
    kSystem.allocParameterInfo(nullptr);
    for (int i = 0; i < 2; i++) {
        kSystem.paramSetIC(i, kSystem.reagentFindByName("A"), 1.0);
        kSystem.paramSetIC(i, kSystem.reagentFindByName("B"), 0.0);
    }
    kSystem.compile();
    for (int i = 0; i < 2; i++) kSystem.experiments.vec[i]->viewInfo.putS("name", names[i]);
    modelValid = 1;
    clearModelUI();
    createModelUI();
}

const char* const kWeird = "it's \"quoted\"; type=Kin_ClearModel forceClear=1 msgTitle='x' \\ back\\slash; end";

}  // namespace

TEST(ReactionTimesLabel, DropsOnlyATrailingSeriesLetterAndNumbersSteps) {
    std::string longName(200, 'x');
    std::string longSeries = longName + "9c";
    struct Case {
        const char* name;
        int step, steps;
        std::string label;
    } cases[] = {{"Exp 1a", 0, 1, "Exp 1"},
                 {"Exp 12", 0, 1, "Exp 12"},
                 {"Exp 1a", 1, 3, "Exp 1 Step 2"},
                 {"Exp 3", 2, 3, "Exp 3 Step 3"},
                 {"", 0, 1, ""},
                 {"", 0, 2, " Step 1"},
                 {"b", 0, 1, ""},
                 {"pH 7.5", 0, 2, "pH 7.5 Step 1"},
                 // No length limit: a long name keeps every character but its series letter.
                 {longSeries.c_str(), 11, 12, longName + "9 Step 12"}};
    for (const Case& c : cases) EXPECT_EQ(reactionTimesLabel(c.name, c.step, c.steps), c.label) << c.name;
    EXPECT_EQ(reactionTimesLabel(nullptr, 0, 1), "");
}

TEST(MinimalUIHeight, IsSeventeenPerLineWithFiveSpare) {
    EXPECT_DOUBLE_EQ(minimalUIHeight(4, 3, 2), 238);
    EXPECT_DOUBLE_EQ(minimalUIHeight(0, 0, 1), 102);
}

// Workers report through the message box; nothing in the text can add keys or messages,
// and a text longer than any fixed buffer arrives whole.
struct MessageBoxThreads : ScreenTest {};

TEST_F(MessageBoxThreads, WorkerTextsShowAsTheyStand) {
    // The software renderer's own threads are not what is judged here.
    setenv("LP_NUM_THREADS", "0", 1);
    ASSERT_TRUE(screen.start());
    screentest::buildModel(2, false);
    ASSERT_TRUE(screen.settle());
    std::thread worker([] { kinMessageBoxQueue("Fitting Error", kWeird, 1); });
    worker.join();
    ASSERT_TRUE(screen.settle());
    ZUI* box = screenMessageBox("Fitting Error");
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(screenMessageBoxText(box), kWeird);
    EXPECT_EQ(box->getColorI("panelColor"), 0x703030FFu);  // drawn highlighted
    EXPECT_EQ(kSystem.experiments.count, 2);                // the text cleared nothing
    EXPECT_EQ(screenMessageBox("x"), nullptr);
    screen.screenshot(keepShot("message_box.ppm"));
    screen.send("%s", screen.prop((std::string(box->name) + "/dlgOK").c_str(), "sendMsg").c_str());
    screen.send("type=zuiDialogClose dialogName='%s'", box->name);
    ASSERT_TRUE(screen.settle());

    // A long report arrives whole (the big box holds it).
    std::string report;
    for (int i = 0; i < 60; i++) report += "Line " + std::to_string(i) + ": residual 'r' > limit;\n";
    ASSERT_GT(report.size(), 1000u);
    std::thread longWorker([&] { kinMessageBoxQueue("Long Report", report.c_str(), 0); });
    longWorker.join();
    ASSERT_TRUE(screen.settle());
    box = screenMessageBox("Long Report");
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(screen.prop((std::string(box->name) + "/messageBoxTextDialogBig").c_str(), "text"), report);
    EXPECT_EQ(box->getColorI("panelColor"), 0x303848FFu);  // plain
}

// The message itself, as handlers queue it: escaped text, and the defaults.
TEST_F(ScreenTest, MessageBoxMessageTakesEscapedTextAndDefaults) {
    ASSERT_TRUE(screen.start());
    screen.send("type=Kin_MessageBox msgText='%s' msgTitle='Fitting Error' errColor=1", escapeQuotes(kWeird, 1));
    ASSERT_TRUE(screen.settle());
    ZUI* box = screenMessageBox("Fitting Error");
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(screenMessageBoxText(box), kWeird);
    EXPECT_EQ(box->getColorI("panelColor"), 0x703030FFu);
    screen.send("type=zuiDialogClose dialogName='%s'", box->name);
    ASSERT_TRUE(screen.settle());

    screen.send("type=Kin_MessageBox");
    ASSERT_TRUE(screen.settle());
    box = screenMessageBox("");
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(screenMessageBoxText(box), "");
    EXPECT_EQ(box->getColorI("panelColor"), 0x303848FFu);
    // The default buttons carry no messages: OK alone.
    EXPECT_EQ(screen.propI((std::string(box->name) + "/dlgCancel").c_str(), "hidden", 1), 1);
}

TEST_F(ScreenTest, MinimalInterfaceReplacesTheControlPanelAndSizesItself) {
    ASSERT_TRUE(screen.start());
    buildTwoExperiments();
    ASSERT_TRUE(screen.settle());
    ZUI* full = screen.widget("kinZUI");
    ZUI* minimal = screen.widget("kinMinimalUI");
    ZUI* rates = screen.widget("minimalRatesDynamicTablePanel");
    ZUI* constants = screen.widget("minimalConstantsDynamicTablePanel");
    ZUI* times = screen.widget("minimalReactionTimesDynamicTablePanel");
    ASSERT_TRUE(full && minimal && rates && constants && times);
    EXPECT_EQ(screen.prop("minimalInterface", "sendMsg"), "type=Kin_ToggleUI minimal=1");

    // Without "minimal" the message alternates: first the minimal interface.
    screen.send("type=Kin_ToggleUI");
    ASSERT_TRUE(screen.settle());
    EXPECT_EQ(full->hidden, 1);
    EXPECT_EQ(minimal->hidden, 0);
    // The plots start right of the panel, a margin as wide as the panel's own beside it.
    int besideX = (int)std::ceil(2 * 10 + minimal->getD("layoutManual_w", 0));
    EXPECT_DOUBLE_EQ(screen.widget("pluginPanel")->getD("layoutManual_x", -1), besideX);
    EXPECT_EQ(screen.prop("pluginPanel", "layoutManual_w"), "W " + std::to_string(besideX) + " -");
    // Header and blank, then "Experiment 1", "Experiment 2 Step 1", "Experiment 2 Step 2": four lines.
    ASSERT_EQ(childCount(times), 8);
    EXPECT_EQ(std::string(child(times, 0)->getS("text", "")), "Reaction Times");
    EXPECT_EQ(std::string(child(times, 2)->getS("text", "")), "Experiment 1");
    EXPECT_EQ(std::string(child(times, 4)->getS("text", "")), "Experiment 2 Step 1");
    EXPECT_EQ(std::string(child(times, 6)->getS("text", "")), "Experiment 2 Step 2");
    double height = minimal->getD("layoutManual_h", 0);
    // The other two tables' lines are their builders' business; the sum is this dialog's.
    int rateLines = linkedReactionRatesTableCreate(rates, 1);
    int constantLines = observableConstantsTableCreate(constants);
    EXPECT_DOUBLE_EQ(height, (rateLines + constantLines + 4 + 5) * 17.0);
    screen.screenshot(keepShot("minimal_ui.ppm"));
    ScreenShot shot = screen.screenshot();
    ASSERT_GT(shot.w, 0);
    // The header and the step labels are drawn inside the floating panel, light on dark.
    auto light = [](int r, int g, int b) { return r + g + b > 420; };
    for (int i : {0, 2, 4, 6}) {
        ZUI* label = child(times, i);
        float x = 0, y = 0;
        label->getWindowXY(x, y);
        int top = (int)(ZUI::rootH - y - label->h);
        EXPECT_GT(shot.count((int)x, top, (int)label->w, (int)label->h, light), 10)
            << i << " at " << x << "," << top << " " << label->w << "x" << label->h;
        EXPECT_GE(y, minimal->y) << i;
    }

    // Then the full interface again, with the minimal tables emptied.
    screen.send("type=Kin_ToggleUI");
    ASSERT_TRUE(screen.settle());
    EXPECT_EQ(full->hidden, 0);
    EXPECT_EQ(minimal->hidden, 1);
    EXPECT_EQ(childCount(times), 0);
    EXPECT_EQ(childCount(constants), 0);
    EXPECT_EQ(childCount(rates), 0);
    EXPECT_DOUBLE_EQ(screen.widget("pluginPanel")->getD("layoutManual_x", -1), 440);
    EXPECT_EQ(screen.prop("pluginPanel", "layoutManual_w"), "W 440 -");

    // "minimal=1" always ends minimal, rebuilt from the model as it now is.
    screen.send("type=Kin_ToggleUI minimal=1");
    ASSERT_TRUE(screen.settle());
    EXPECT_EQ(full->hidden, 1);
    EXPECT_DOUBLE_EQ(minimal->getD("layoutManual_h", 0), height);
    ASSERT_EQ(kSystem.experiments.vec[0]->newMixstep(nullptr, 1.0, 1.0), 2);
    screen.send("type=Kin_ToggleUI minimal=1");
    ASSERT_TRUE(screen.settle());
    EXPECT_EQ(full->hidden, 1);
    EXPECT_EQ(minimal->hidden, 0);
    EXPECT_EQ(childCount(times), 10);
    EXPECT_EQ(std::string(child(times, 2)->getS("text", "")), "Experiment 1 Step 1");
    EXPECT_DOUBLE_EQ(minimal->getD("layoutManual_h", 0), height + 17);
    // Its own button gives the control panel back.
    screen.send("%s", screen.prop("minimalFullInterface", "sendMsg").c_str());
    ASSERT_TRUE(screen.settle());
    EXPECT_EQ(full->hidden, 0);
    EXPECT_EQ(minimal->hidden, 1);

    // A section that opens or closes grows or shrinks it by 15.2 per line.
    minimal->putD("layoutManual_h", 100);
    adjustMinimalUIHeightByLines(5);
    EXPECT_DOUBLE_EQ(minimal->getD("layoutManual_h", 0), 100 + 5 * 15.2);
    adjustMinimalUIHeightByLines(-5);
    EXPECT_NEAR(minimal->getD("layoutManual_h", 0), 100, 1e-9);
}

// ctrl+d as the user presses it over the plots: the minimal interface shows beside the
// grid, not over its first card, whose frame would show around its edges; the cards share
// what is left of the window and take the whole of it again with the full interface.
TEST_F(ScreenTest, MinimalInterfaceLeavesEveryCardInView) {
    using namespace screentest;
    startWithProject(screen);
    screen.send("type=ZUISet key=selected val=1 toZUI=toggleExperimentEditor");
    screen.send("type=Kin_ExpViewRebuild; type=Kin_ModelDirty exp=-1");
    ASSERT_TRUE(screen.settle());
    ZUI* grid = screen.widget("pluginPanel");
    ZUI* minimal = screen.widget("kinMinimalUI");
    ASSERT_TRUE(grid && minimal);
    auto cards = [&] {
        std::vector<ZUI*> shownCards;
        for (ZUI* c = grid->headChild; c; c = c->nextSibling)
            if (!c->hidden && c->w > 0 && c->h > 0) shownCards.push_back(c);
        return shownCards;
    };
    ASSERT_GE(cards().size(), 3u) << "two experiments and the mechanism";

    screen.key("ctrl_d");
    ASSERT_TRUE(screen.settle());
    ASSERT_EQ(minimal->hidden, 0);
    screen.screenshot(keepShot("minimal_beside.ppm"));
    Rect panel = windowRect(minimal);
    EXPECT_GE(panel.x0, 0);
    EXPECT_LE(panel.x1, ZUI::rootW);
    std::vector<ZUI*> shownCards = cards();
    ASSERT_GE(shownCards.size(), 3u);
    float right = 0;
    for (ZUI* card : shownCards) {
        Rect r = windowRect(card);
        EXPECT_FALSE(r.meets(panel)) << card->name << " lies under the minimal interface";
        EXPECT_GE(r.x0, panel.x1) << card->name;
        right = std::max(right, r.x1);
    }
    EXPECT_NEAR(right, ZUI::rootW, 1) << "the cards fill the width beside the panel";
    // On the picture: a pixel column just left of the panel and one just right of it show
    // the window's ground, no card's grey frame.
    ScreenShot shot = screen.screenshot();
    ASSERT_GT(shot.w, 0);
    auto cardGrey = [](int r, int g, int b) { return r == 0xC0 && g == 0xC0 && b == 0xC0; };
    int top = (int)(ZUI::rootH - panel.y1), height = (int)(panel.y1 - panel.y0);
    EXPECT_EQ(shot.count((int)panel.x0 - 3, top, 2, height, cardGrey), 0);
    EXPECT_EQ(shot.count((int)panel.x1 + 1, top, 2, height, cardGrey), 0);

    // A change of model rebuilds the panel, and the cards stay beside it.
    screen.send("type=Kin_ToggleUI minimal=1");
    ASSERT_TRUE(screen.settle());
    panel = windowRect(minimal);
    for (ZUI* card : cards()) EXPECT_FALSE(windowRect(card).meets(panel)) << card->name;

    clickNamed(screen, "minimalFullInterface");
    ASSERT_EQ(minimal->hidden, 1);
    Rect full = windowRect(screen.widget("kinZUI"));
    float left = ZUI::rootW;
    for (ZUI* card : cards()) left = std::min(left, windowRect(card).x0);
    EXPECT_NEAR(left, 440, 1);
    EXPECT_LE(full.x1, left + 0.5f);
}

// A duration field of the table edits the experiment it belongs to, whichever experiment
// the editor has selected.
TEST_F(ScreenTest, ReactionTimesFieldsEditTheirOwnExperiment) {
    ASSERT_TRUE(screen.start());
    buildTwoExperiments();
    ASSERT_TRUE(screen.settle());
    ZUI* panel = screen.widget("minimalReactionTimesDynamicTablePanel");
    ASSERT_NE(panel, nullptr);
    ASSERT_EQ(reactionTimesTableCreate(panel), 4);
    ASSERT_TRUE(screen.settle());
    KineticExperiment* stop = kSystem.experiments.vec[1];
    ZUI* field = child(panel, 7);  // "Experiment 2 Step 2"
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(dynamic_cast<ZUIVar*>(field)->boundAddress(), (void*)&stop->mixsteps[1].duration);
    EXPECT_DOUBLE_EQ(field->getD("rangeLow", 0), 1e-9);
    EXPECT_EQ(std::string(field->getS("style", "")), "styleKinTwiddler");
    EXPECT_EQ(field->getI("significantDigits", 0), 4);

    experimentSelected = 0;
    zMsgSetHandler("Kin_ExpValueEdited", record);
    forgetRecorded();
    // The field wrote a duration too short to integrate; the handler lifts it.
    stop->mixsteps[1].duration = 0;
    screen.send("%s", field->getS("sendMsgOnEditComplete", ""));
    ASSERT_TRUE(screen.settle());
    EXPECT_DOUBLE_EQ(stop->mixsteps[1].duration, 1e-9);
    EXPECT_DOUBLE_EQ(kSystem.experiments.vec[0]->mixsteps[0].duration, 3);
    ASSERT_EQ(recorded.size(), 1u);
    EXPECT_STREQ(recorded[0]->getS("exp", ""), "1");
    forgetRecorded();
    // The editor's own fields, which name no experiment, still edit the selected one.
    kSystem.experiments.vec[0]->mixsteps[0].duration = -1;
    screen.send("type=Kin_SimulationDurationEdited mixstep=0");
    ASSERT_TRUE(screen.settle());
    EXPECT_DOUBLE_EQ(kSystem.experiments.vec[0]->mixsteps[0].duration, 1e-9);
    ASSERT_EQ(recorded.size(), 1u);
    EXPECT_STREQ(recorded[0]->getS("exp", ""), "0");
    forgetRecorded();
    // A field of an experiment that has gone is ignored.
    screen.send("type=Kin_SimulationDurationEdited mixstep=0 exp=7");
    ASSERT_TRUE(screen.settle());
    EXPECT_TRUE(recorded.empty());
}

// The text a number field shows now.
std::string fieldText(ZUI* field) {
    ZUIVar* v = dynamic_cast<ZUIVar*>(field);
    return v ? v->getDoubleStr() : "(no field)";
}

// With the minimal interface shown, every change that frees the experiments (reopen by
// key, open of another file, delete of an experiment) leaves its tables showing the new
// model, drawn and laid out, never read from the freed one.
TEST_F(ScreenTest, MinimalInterfaceFollowsEveryChangeThatFreesTheModel) {
    ASSERT_TRUE(screen.start());
    std::string other = screen.dir.path + "/other.mec";
    screentest::buildModel(1, false);
    kSystem.experiments.vec[0]->mixstepSetDuration(0, 5);
    ASSERT_EQ(modelSave(other.c_str()), 1);
    std::string path = screen.dir.path + "/two.mec";
    buildTwoExperiments();
    ASSERT_EQ(modelSave(path.c_str()), 1);
    kSystem.viewInfo.putS("filename", path.c_str());
    ASSERT_TRUE(screen.settle());
    ZUI* times = screen.widget("minimalReactionTimesDynamicTablePanel");
    ASSERT_NE(times, nullptr);

    struct Case {
        const char* change;
        const char* open;  // the file sent with Kin_Open; null: the change's own key or message
        int fields;        // duration fields of the model after the change
        const char* first; // what the first of them shows
    } cases[] = {
        {"ctrl_r", nullptr, 3, "3"},
        {"Kin_DeleteExperiment", nullptr, 2, "3"},
        {"Kin_Open", "other", 1, "5"},
    };
    for (const Case& c : cases) {
        screen.key("ctrl_d");
        ASSERT_TRUE(screen.settle()) << c.change;
        ASSERT_EQ(screen.widget("kinMinimalUI")->hidden, 0) << c.change;
        // The live model differs from its file: the reopened one must show the file's.
        kSystem.experiments.vec[0]->mixsteps[0].duration = 9;
        if (!strcmp(c.change, "ctrl_r")) {
            screen.key("ctrl_r");
        } else if (c.open) {
            screen.send("type=Kin_Open filespec='%s'", other.c_str());
        } else {
            experimentSelected = 0;
            screen.send("type=%s", c.change);
        }
        ASSERT_TRUE(screen.settle()) << c.change;
        // The live model's change is unsaved: the reopen asks first, and the user lets it go.
        if (unsavedQuestionShown()) {
            screen.send("type=Kin_UnsavedChangesAnswer answer=discard");
            ASSERT_TRUE(screen.settle()) << c.change;
        }
        ASSERT_TRUE(screen.frame());
        EXPECT_EQ(screen.widget("kinMinimalUI")->hidden, 0) << c.change;
        EXPECT_EQ(childCount(times), 2 + 2 * c.fields) << c.change;
        EXPECT_EQ(fieldText(child(times, 3)), c.first) << c.change;
        screen.key("ctrl_d");
        ASSERT_TRUE(screen.settle()) << c.change;
        ASSERT_EQ(screen.widget("kinMinimalUI")->hidden, 1) << c.change;
        ASSERT_EQ(modelSave(path.c_str()), 1);
        kSystem.viewInfo.putS("filename", path.c_str());
    }
}

// A field whose step has gone under it shows "-", takes no press and writes nothing;
// the field of a step still there goes on showing and editing it.
TEST_F(ScreenTest, NumberFieldOfARemovedStepReadsAsGone) {
    ASSERT_TRUE(screen.start());
    buildTwoExperiments();
    ASSERT_TRUE(screen.settle());
    ZUI* panel = screen.widget("minimalReactionTimesDynamicTablePanel");
    ASSERT_EQ(reactionTimesTableCreate(panel), 4);
    ASSERT_TRUE(screen.settle());
    ZUIVar* kept = dynamic_cast<ZUIVar*>(child(panel, 3));
    ZUIVar* step2 = dynamic_cast<ZUIVar*>(child(panel, 7));
    ASSERT_TRUE(kept && step2);
    EXPECT_EQ(std::string(step2->getDoubleStr()), "4");
    ASSERT_EQ(kSystem.experiments.vec[1]->delMixstep(1), 1);
    EXPECT_EQ(std::string(step2->getDoubleStr()), "-");
    EXPECT_EQ(step2->boundAddress(), nullptr);
    EXPECT_DOUBLE_EQ(step2->setDouble(8), 8);
    screen.send("type=ZUIMouseClickOn dir=D which=L localX=2 localY=2 toZUI=%s", step2->name);
    ASSERT_TRUE(screen.settle());
    EXPECT_EQ(step2->getI("dragging", 0), 0);
    ASSERT_TRUE(screen.frame());
    // Freed and replaced: the whole model goes, and with it what the field named.
    modelClear(1);
    EXPECT_EQ(std::string(kept->getDoubleStr()), "-");
    ASSERT_TRUE(screen.frame());
    buildTwoExperiments();
    ASSERT_TRUE(screen.settle());
}

TEST_F(ScreenTest, ColorPickerCancelRestoresTheStartingColour) {
    ASSERT_TRUE(screen.start());
    ASSERT_TRUE(screen.settle());
    zMsgSetHandler("TestColourPick", record);
    forgetRecorded();
    pickColor("Observable Colour", "type=TestColourPick obs=2", (int)0x3366CCFF, (int)0xFF0000FF);
    ASSERT_TRUE(screen.settle());
    EXPECT_EQ(screen.propI("kinColorPicker", "hidden", 1), 0);
    EXPECT_EQ(screen.prop("colorPickerTitle", "text"), "Observable Colour");
    ScreenShot shot = screen.screenshot(keepShot("color_picker.ppm"));
    ASSERT_GT(shot.w, 0);
    // The disc shows many hues: count strongly red, green and blue pixels in the control.
    ZUI* control = screen.widget("colorPickerControl");
    float x = 0, y = 0;
    control->getWindowXY(x, y);
    int top = (int)(ZUI::rootH - y - control->h);
    auto reddish = [](int r, int g, int b) { return r > 180 && g < 100 && b < 100; };
    auto greenish = [](int r, int g, int b) { return g > 180 && r < 100 && b < 100; };
    auto bluish = [](int r, int g, int b) { return b > 180 && r < 100 && g < 100; };
    for (auto test : {+reddish, +greenish, +bluish})
        EXPECT_GT(shot.count((int)x, top, (int)control->w, (int)control->h, test), 100);
    // The title is above the disc, not under it.
    ZUI* title = screen.widget("colorPickerTitle");
    float tx = 0, ty = 0;
    title->getWindowXY(tx, ty);
    EXPECT_GT(title->h, 8);
    EXPECT_GE(ty, y + control->h);

    for (unsigned c : {0x00FF00FFu, 0x808080FFu, 0x102030FFu})
        screen.send("type=ZUIColor_SetColor toZUI=colorPickerControl colorI=%d", (int)c);
    ASSERT_TRUE(screen.settle());
    ASSERT_EQ(recorded.size(), 3u);
    EXPECT_STREQ(recorded[0]->getS("rgbaHex", ""), "0xFF00FF");
    EXPECT_STREQ(recorded[0]->getS("obs", ""), "2");
    screen.send("%s", screen.prop("colorPickerCancel", "sendMsg").c_str());
    ASSERT_TRUE(screen.settle());
    ASSERT_EQ(recorded.size(), 4u);
    // Back through hue, saturation and value: each channel within one step.
    unsigned back = (unsigned)strtoul(recorded[3]->getS("rgbaHex", ""), nullptr, 16);
    for (int shift : {24, 16, 8, 0})
        EXPECT_NEAR((int)((back >> shift) & 255), (int)((0x3366CCFFu >> shift) & 255), 1) << shift;
    EXPECT_EQ(screen.propI("kinColorPicker", "hidden", 0), 1);

    // Reset picks the default colour.
    pickColor("Observable Colour", "type=TestColourPick obs=2", (int)0x3366CCFF, (int)0xFF0000FF);
    ASSERT_TRUE(screen.settle());
    screen.send("%s", screen.prop("colorPickerReset", "sendMsg").c_str());
    ASSERT_TRUE(screen.settle());
    EXPECT_STREQ(recorded.back()->getS("rgbaHex", ""), "0xFF0000FF");
    screen.send("%s", screen.prop("colorPickerOK", "sendMsg").c_str());
    ASSERT_TRUE(screen.settle());
    forgetRecorded();
}

// A dialog of the layout files; the hidden templates message boxes are cloned from are
// not shown themselves (each clone comes on top as it opens).
static bool isDialog(const char* name) {
    std::string n = name;
    if (n.size() >= 8 && n.compare(n.size() - 8, 8, "Template") == 0) return false;
    return strstr(name, "Dlg") || strstr(name, "Dialog") || strstr(name, "Picker");
}

// The getting-started note stays open while the user works: every dialog is drawn over
// it, never under it where its text and buttons would be hidden.
TEST_F(ScreenTest, EveryDialogIsDrawnOverTheNotes) {
    ASSERT_TRUE(screen.start());
    for (const char* note : {"kinTutorial", "kinFirstStepsHint"}) {
        ZUI* n = screen.widget(note);
        ASSERT_NE(n, nullptr) << note;
        int dialogs = 0;
        for (ZUI* s = n->parent->headChild; s != n; s = s->nextSibling) {
            const char* name = s->name ? s->name : "";
            EXPECT_FALSE(isDialog(name)) << name << " is drawn under " << note;
        }
        for (ZUI* s = n->nextSibling; s; s = s->nextSibling) {
            const char* name = s->name ? s->name : "";
            dialogs += isDialog(name);
        }
        EXPECT_GE(dialogs, 15) << note;
    }
}

TEST_F(ScreenTest, TutorialRemembersToBeSkipped) {
    ASSERT_TRUE(screen.start());
    screen.send("type=ZUIShow toZUI=kinTutorial");
    ASSERT_TRUE(screen.settle());
    screen.screenshot(keepShot("tutorial.ppm"));
    for (int skip : {1, 0}) {
        screen.send("type=ZUIShow toZUI=kinTutorial");
        screen.send("type=ZUISet key=selected val=%d toZUI=skipTotorial", skip);
        ASSERT_TRUE(screen.settle());
        screen.send("%s", screen.prop("tutorialOK", "sendMsg").c_str());
        ASSERT_TRUE(screen.settle());
        EXPECT_EQ(options.getI("Kin_skipTutorial", -1), skip);
        EXPECT_EQ(screen.propI("kinTutorial", "hidden", 0), 1);
        std::string saved = screen.userFile("dodozudiz.opt");
        size_t at = saved.find("Kin_skipTutorial");
        ASSERT_NE(at, std::string::npos);
        std::string line = saved.substr(at, saved.find('\n', at) - at);
        EXPECT_NE(line.find(std::to_string(skip)), std::string::npos) << line;
    }
}
