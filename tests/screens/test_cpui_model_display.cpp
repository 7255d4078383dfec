// The mechanism panel's switches and the clear command in the running program: clearing
// asks first, keeps the repository and the project's file name, and is refused while a
// fit or DuvAvovi search runs; each switch stores its setting only when it changes; the
// display optimisation asks to be kept and is saved as off until it is. KIN_SCREENSHOT
// keeps pictures of the panel and of the clear question.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "_kin.h"
#include "cpui.h"
#include "cpui_sections.h"
#include "kin_duvavovi2.h"
#include "kin_loadsave.h"
#include "kin_options.h"
#include "main.h"
#include "screen_harness.h"
#include "screen_model.h"
#include "zmsg.h"
#include "zui.h"

using screentest::buildModel;

namespace {

// The model's table is shared with workers: read under its lock; "?" when absent.
std::string modelText(const char* key) {
    kSystem.viewInfo.lock();
    const char* v = kSystem.viewInfo.getS(key, nullptr, nullptr, nullptr, 1);
    std::string text = v ? v : "?";
    kSystem.viewInfo.unlock();
    return text;
}
std::string filename() { return modelText("filename"); }

std::string keepShot(const char* name) {
    const char* dir = getenv("KIN_SCREENSHOT");
    return dir ? std::string(dir) + "-" + name : std::string();
}

void press(ScreenHarness& screen, ZUI* box, const char* button) {
    ZUI* b = ZUI::zuiFindByName((std::string(box->name) + "/" + button).c_str());
    ASSERT_NE(b, nullptr) << button;
    ASSERT_FALSE(b->hidden) << button;
    screen.send("%s", b->getS("sendMsg", ""));
}

const char* const kClearTitle = "Clear Model and Experiments?";
const char* const kClearText =
    "The mechanism and all experiments will be cleared.  Any unsaved changes will be lost.  Press OK to continue...";

// A project with a mechanism, two experiments, repository data and a file name.
void buildNamedProject(ScreenHarness& screen, const std::string& name) {
    buildModel(2, true);
    kSystem.viewInfo.putS("filename", name.c_str());
    kSystem.viewInfo.putS("reactionText", "A = B");
    clearModelUI();
    createModelUI();
    screen.send("type=Kin_ModelDirty exp=-1");
}

}  // namespace

TEST_F(ScreenTest, ClearModelAsksFirstThenKeepsRepositoryAndFileName) {
    ASSERT_TRUE(screen.start());
    std::string name = screen.dir.file("it's mine.mec");
    buildNamedProject(screen, name);
    kSystem.viewInfo.putI("visualizeModel", 0);
    options.putS("clearTestMarker", "kept");
    ASSERT_TRUE(screen.settle());
    // The button of the panel sends the request.
    EXPECT_EQ(screen.prop("clearModel", "sendMsg"), "type=Kin_ClearModel");

    screen.send("type=Kin_ClearModel");
    ASSERT_TRUE(screen.settle());
    ZUI* box = screenMessageBox(kClearTitle);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(screenMessageBoxText(box), kClearText);
    screen.screenshot(keepShot("clear_question.ppm"));
    EXPECT_EQ(kSystem.experiments.count, 2);
    press(screen, box, "dlgCancel");
    ASSERT_TRUE(screen.settle());
    EXPECT_EQ(screenMessageBox(kClearTitle), nullptr);
    EXPECT_EQ(kSystem.experiments.count, 2);
    EXPECT_GT(kSystem.reactions.count, 0);

    screen.send("type=Kin_ClearModel");
    ASSERT_TRUE(screen.settle());
    box = screenMessageBox(kClearTitle);
    ASSERT_NE(box, nullptr);
    press(screen, box, "dlgOK");
    ASSERT_TRUE(screen.settle());
    EXPECT_EQ(screenMessageBox(kClearTitle), nullptr);
    EXPECT_EQ(kSystem.experiments.count, 0);
    EXPECT_EQ(kSystem.reactions.count, 0);
    EXPECT_EQ(modelText("reactionText"), "");
    EXPECT_EQ(kSystem.viewInfo.getI("visualizeModel", 0), 1);
    EXPECT_EQ(screen.propI("modelVisual", "selected"), 1);
    // What a clear keeps.
    EXPECT_EQ(projectData.traces.count, 1);
    EXPECT_EQ(filename(), name);
    EXPECT_EQ(screen.prop("modelFilename", "text"), name);
    EXPECT_EQ(screen.prop("reactionDisplay", "text"), "<none>");
    EXPECT_STREQ(options.getS("clearTestMarker", ""), "kept");
    EXPECT_EQ(bDisplayDuvavovi, 0);
}

// Nothing is cleared under a running job, neither when asked nor when confirmed: the user
// learns why instead of being asked a question whose answer would be ignored.
TEST_F(ScreenTest, ClearModelIsRefusedWithAReasonWhileAFitOrDuvAvoviRuns) {
    ASSERT_TRUE(screen.start());
    buildNamedProject(screen, screen.dir.file("a.mec"));
    ASSERT_TRUE(screen.settle());
    gDuvAvoviData.settings.putI("clearTestMarker", 7);
    enum Job { MODEL_FIT, REPOSITORY_FIT, DUVAVOVI };
    struct Case {
        Job job;
        const char* request;
        const char* reason;
    } cases[] = {{MODEL_FIT, "type=Kin_ClearModel", "A fit is running"},
                 {MODEL_FIT, "type=Kin_ClearModel forceClear=1", "A fit is running"},
                 {REPOSITORY_FIT, "type=Kin_ClearModel forceClear=1", "A fit is running"},
                 {DUVAVOVI, "type=Kin_ClearModel", "A DuvAvovi computation is running"},
                 {DUVAVOVI, "type=Kin_ClearModel forceClear=1", "A DuvAvovi computation is running"}};
    for (const Case& c : cases) {
        // Set only while the request is handled: settling waits for running jobs.
        if (c.job == MODEL_FIT) globalFit.busy = 1;
        else if (c.job == REPOSITORY_FIT) repoFit.busy = 1;
        else gComputingDuvAvovi = true;
        screen.send("%s", c.request);
        for (int i = 0; i < 3; i++) ASSERT_TRUE(screen.frame());
        globalFit.busy = 0;
        repoFit.busy = 0;
        gComputingDuvAvovi = false;
        ASSERT_TRUE(screen.settle());
        EXPECT_EQ(kSystem.experiments.count, 2) << c.request;
        EXPECT_EQ(gDuvAvoviData.settings.getI("clearTestMarker", 0), 7) << c.request;
        EXPECT_EQ(screenMessageBox(kClearTitle), nullptr) << c.request;
        ZUI* box = screenMessageBox("Computation Running");
        ASSERT_NE(box, nullptr) << c.request;
        std::string text = screenMessageBoxText(box);
        EXPECT_EQ(text.find(c.reason), 0u) << text;
        EXPECT_NE(text.find("clearing the model"), std::string::npos) << text;
        press(screen, box, "dlgOK");
        ASSERT_TRUE(screen.settle());
    }
    // Once the job has ended the confirmed clear goes through.
    screen.send("type=Kin_ClearModel forceClear=1");
    ASSERT_TRUE(screen.settle());
    EXPECT_EQ(kSystem.experiments.count, 0);
    EXPECT_EQ(screenMessageBox("Computation Running"), nullptr);
}

// Each check box of the panel sends its switch, and the switch lands in its store.
TEST_F(ScreenTest, DisplaySwitchesStoreWhatTheirCheckBoxesSay) {
    ASSERT_TRUE(screen.start());
    buildNamedProject(screen, "");
    kSystem.viewInfo.putI("preprocessedLinkedReactionCount", 1);
    screen.send("type=Kin_ModelDirty exp=-1");
    ASSERT_TRUE(screen.settle());
    enum Store { MODEL, PROJECT };
    struct Case {
        const char* check;
        Store store;
        const char* key;
    } cases[] = {{"modelVisual", MODEL, "visualizeModel"},
                 {"modelFitIcons", MODEL, "modelFitIcons"},
                 {"modelReactionNumbers", MODEL, "modelReactionNumbers"},
                 {"modelRepeatReactionUI", MODEL, "modelRepeatReactionUI"},
                 {"continuousSim", PROJECT, "continuousSim"}};
    auto stored = [](const Case& c) {
        return c.store == MODEL ? kSystem.viewInfo.getI(c.key, -5) : projectOptions.getI(c.key, -5);
    };
    for (const Case& c : cases) {
        // From a known start: stored and shown off.
        if (c.store == MODEL) kSystem.viewInfo.putI(c.key, 0);
        else projectOptions.putI(c.key, 0);
        screen.send("type=ZUIShow toZUIGroup=visualizeModelGroup");
        screen.send("type=ZUISet key=selected val=0 toZUI=%s", c.check);
        ASSERT_TRUE(screen.settle());
        for (int on : {1, 0, 1}) {
            // Shown for the whole time: the graph's own switches are hidden with the graph.
            screen.send("type=ZUIShow toZUIGroup=visualizeModelGroup");
            screen.send("type=ZUISet key=selected val=%d toZUI=%s", on, c.check);
            ASSERT_TRUE(screen.settle());
            EXPECT_EQ(stored(c), on) << c.check;
        }
    }
}

// A switch that repeats the stored value rebuilds and lays out nothing; a change does.
TEST_F(ScreenTest, RepeatedSwitchValuesRebuildNothing) {
    ASSERT_TRUE(screen.start());
    buildNamedProject(screen, "");
    ASSERT_TRUE(screen.settle());
    ZUI* view = screen.widget("Kin_ModelViewFS");
    ASSERT_NE(view, nullptr);

    // A project without the key shows its view, and unchecking hides it.
    ASSERT_FALSE(kSystem.viewInfo.has("visualizeModel"));
    EXPECT_EQ(view->hidden, 0);
    screen.send("type=Kin_VisualizeModel val=0");
    ASSERT_TRUE(screen.settle());
    EXPECT_EQ(kSystem.viewInfo.getI("visualizeModel", 1), 0);
    EXPECT_EQ(view->hidden, 1);
    screen.send("type=Kin_VisualizeModel val=1");
    ASSERT_TRUE(screen.settle());
    EXPECT_EQ(kSystem.viewInfo.getI("visualizeModel", 0), 1);
    EXPECT_EQ(view->hidden, 0);
    // The same value again: the group is not touched.
    view->putI("hidden", 1);
    screen.send("type=Kin_VisualizeModel val=1");
    ASSERT_TRUE(screen.settle());
    EXPECT_EQ(view->hidden, 1);
    view->putI("hidden", 0);

    // The rates-table switch rebuilds the panels only when it changes.
    ZUI* panel = screen.widget("Kin_ExperimentTabButton1");
    ASSERT_NE(panel, nullptr);
    screen.send("type=Kin_RepeatReactionUI val=0");
    ASSERT_TRUE(screen.settle());
    EXPECT_EQ(screen.widget("Kin_ExperimentTabButton1"), panel);
    screen.send("type=Kin_RepeatReactionUI val=1");
    ASSERT_TRUE(screen.settle());
    EXPECT_EQ(kSystem.viewInfo.getI("modelRepeatReactionUI", 0), 1);
    EXPECT_NE(screen.widget("Kin_ExperimentTabButton1"), nullptr);
    EXPECT_NE(screen.widget("Kin_ExperimentTabButton1"), panel);

    // An absent project option counts as unset: the first message always stores.
    projectOptions.putS("continuousSim", nullptr);
    screen.send("type=Kin_RealtimeSimulation val=0");
    ASSERT_TRUE(screen.settle());
    EXPECT_TRUE(projectOptions.has("continuousSim"));
    EXPECT_EQ(projectOptions.getI("continuousSim", -1), 0);
}

// Turning the optimisation on asks to keep it; until kept it is saved as off, and revert
// unchecks the box, which turns it off again. Every message lets the frame choose its
// drawing method anew.
TEST_F(ScreenTest, DisplayOptimizationIsSavedOnlyOnceKept) {
    // From a saved choice of off: the program's own default is on.
    ASSERT_TRUE(screen.start({}, "displayOptimize = 0\n"));
    ASSERT_TRUE(screen.settle());
    auto savedValue = [&]() {
        saveUserProgramOptions();
        std::string text = screen.userFile("dodozudiz.opt");
        size_t at = text.find("displayOptimize");
        if (at == std::string::npos) return std::string("absent");
        size_t end = text.find('\n', at);
        return text.substr(at, end - at);
    };
    std::string off = savedValue();
    ASSERT_NE(off, "absent");

    copyPixels = 5;
    screen.send("type=ZUISet key=selected val=1 toZUI=displayOptimize");
    ASSERT_TRUE(screen.settle());
    EXPECT_NE(copyPixels, 5);
    EXPECT_EQ(options.getI("displayOptimize", 0), 1);
    EXPECT_EQ(displayOptimizeVerified, 0);
    ZUI* box = screenMessageBox("Display Optimization");
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(screenMessageBoxText(box),
              "You have turned on display optimization.  If everything still looks good and you wish to keep this "
              "setting, press 'Keep'.  Otherwise select 'Revert' and the optimization will be disabled.");
    EXPECT_EQ(screen.prop((std::string(box->name) + "/dlgOK").c_str(), "text"), "Keep");
    EXPECT_EQ(screen.prop((std::string(box->name) + "/dlgCancel").c_str(), "text"), "Revert");
    // Quitting now would save it as off.
    EXPECT_EQ(savedValue(), off);
    EXPECT_EQ(options.getI("displayOptimize", 0), 1);  // still in force

    press(screen, box, "dlgCancel");
    ASSERT_TRUE(screen.settle());
    EXPECT_EQ(screen.propI("displayOptimize", "selected"), 0);
    EXPECT_EQ(options.getI("displayOptimize", 1), 0);

    screen.send("type=ZUISet key=selected val=1 toZUI=displayOptimize");
    ASSERT_TRUE(screen.settle());
    box = screenMessageBox("Display Optimization");
    ASSERT_NE(box, nullptr);
    press(screen, box, "dlgOK");
    ASSERT_TRUE(screen.settle());
    EXPECT_EQ(displayOptimizeVerified, 1);
    EXPECT_EQ(options.getI("displayOptimize", 0), 1);
    EXPECT_NE(savedValue(), off);

    // Repeating the stored value asks nothing, yet still resets the drawing method.
    copyPixels = 5;
    screen.send("type=Kin_DisplayOptimize val=1");
    for (int i = 0; i < 2; i++) ASSERT_TRUE(screen.frame());
    EXPECT_NE(copyPixels, 5);
    EXPECT_EQ(screenMessageBox("Display Optimization"), nullptr);
    screen.send("type=ZUISet key=selected val=0 toZUI=displayOptimize");
    ASSERT_TRUE(screen.settle());
}

// The panel with its switches, the buttons that open the free-energy and cycles dialogs.
TEST_F(ScreenTest, ModelPanelPictureShowsItsSwitchesAndDialogButtons) {
    ASSERT_TRUE(screen.start());
    buildNamedProject(screen, "");
    ASSERT_TRUE(screen.settle());
    screen.send("type=Kin_ModelLayoutDefault");
    ASSERT_TRUE(screen.settle());
    EXPECT_EQ(screen.prop("freeEnergyProfile", "sendMsg"), "type=Kin_freeEnergy initLigands=1");
    EXPECT_EQ(screen.prop("editCycles", "sendMsg"), "type=Kin_EditCycles");
    screen.send("type=ZUISet key=selected val=1 toZUI=modelFitIcons");
    ASSERT_TRUE(screen.settle());
    ScreenShot shot = screen.screenshot(keepShot("model_panel.ppm"));
    ASSERT_GT(shot.w, 0);
    // Every switch and button of the panel is drawn inside the control panel, with its text.
    auto light = [](int r, int g, int b) { return r > 170 && g > 170 && b > 170; };
    for (const char* name : {"modelVisual", "modelFitIcons", "modelReactionNumbers", "modelRepeatReactionUI",
                             "freeEnergyProfile", "editCycles", "clearModel", "minimalInterface", "continuousSim",
                             "rateDependencyDisplay"}) {
        ZUI* z = screen.widget(name);
        ASSERT_NE(z, nullptr) << name;
        EXPECT_FALSE(z->hidden) << name;
        float x = 0, y = 0;
        z->getWindowXY(x, y);
        EXPECT_GT(z->w, 10) << name;
        EXPECT_LE(x + z->w, 440) << name;
        int top = (int)(ZUI::rootH - y - z->h);
        EXPECT_GT(shot.count((int)x, top, (int)z->w, (int)z->h, light), 10) << name;
    }

    // The buttons open their dialogs.
    screen.send("%s", screen.prop("editCycles", "sendMsg").c_str());
    ASSERT_TRUE(screen.settle());
    EXPECT_EQ(screen.propI("cyclesDlg", "hidden", 1), 0);
    screen.send("type=cyclesDlgCancel; type=zuiDialogClose dialogName=cyclesDlg");
    ASSERT_TRUE(screen.settle());
    screen.send("%s", screen.prop("freeEnergyProfile", "sendMsg").c_str());
    ASSERT_TRUE(screen.settle());
    EXPECT_EQ(screen.propI("kinFreeEnergyDialog", "hidden", 1), 0);
}
