// Unsaved changes in the running program: the Save / Discard / Cancel question before a new
// project, an open, a batch fit and the end of the program after an edit or an import, none
// when nothing changed or when the command is not the user's own, Cancel keeping the
// project, Discard and a successful Save letting the held command run, and a file panel
// cancelled after Discard keeping the edits unsaved.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "_kin.h"
#include "cpui_project.h"
#include "filedialog_native.h"
#include "kin_data.h"
#include "kin_loadsave.h"
#include "kin_tuning.h"
#include "screen_harness.h"
#include "screen_model.h"
#include "screen_pointer.h"
#include "tbutil_text.h"
#include "zmsg.h"
#include "zui.h"

using screentest::buildModel;

namespace {

int quits = 0;
void countQuit(ZHashTable*) { quits++; }

bool questionShown(ScreenHarness& screen) { return screen.propI("unsavedChangesDialog", "hidden", 1) == 0; }

// A saved project of one experiment, open and unchanged: saved once from the window, as a
// user's project is, so that it holds what its drawn plot keeps.
std::string openSavedProject(ScreenHarness& screen, const char* name) {
    std::string path = screen.dir.file(name);
    buildModel(1, false);
    EXPECT_EQ(modelSave(path.c_str()), 1);
    for (const char* type : {"Kin_Open", "Kin_Save", "Kin_Open"}) {
        screen.send("type=%s filespec='%s'", type, escapeQuotes(path.c_str(), 1));
        EXPECT_TRUE(screen.settle());
    }
    return path;
}

// The user's own commands, each of which leaves the open project.
struct Leaving {
    const char* what;
    std::string message;  // empty: the end of the program
    std::string question;  // what the dialog asks before it
};

std::vector<Leaving> leavingCommands(const std::string& other) {
    const std::string head = "The project has changes that are not saved. Save them before ";
    return {{"new", "type=Kin_NewProject askUnsaved=1 no_edit=1", head + "a new project starts?"},
            {"open", std::string("type=Kin_Open askUnsaved=1 filespec='") + escapeQuotes(other.c_str(), 1) + "'",
             head + "another project opens?"},
            {"quit", "", head + "the program ends?"}};
}

// Runs a command as the user would; for the end of the program, the frame's question.
int issue(ScreenHarness& screen, const Leaving& c) {
    if (c.message.empty()) return kinQuitRequest();
    screen.send("%s", c.message.c_str());
    return screen.settle() ? 1 : -1;
}

// The saved project open with an edit the file does not hold, as the user makes it.
std::string openEditedProject(ScreenHarness& screen) {
    std::string path = openSavedProject(screen, "p.mec");
    kSystem.paramSetReactionRate(0, 7.5);
    screen.send("type=Kin_ModelDirty exp=-1");
    EXPECT_TRUE(screen.settle());
    EXPECT_EQ(gProjectChanged, 1);
    return path;
}

// Clicks the named button of the control panel or of the question, as the window sends it.
void click(ScreenHarness& screen, const char* name) { screentest::clickNamed(screen, name); }

// The file panel answers with answer ("" cancels) for as long as the object lives.
struct PanelAnswer {
    explicit PanelAnswer(const std::string& answer) { setenv(FILE_PANEL_ANSWER_VARIABLE, answer.c_str(), 1); }
    ~PanelAnswer() { unsetenv(FILE_PANEL_ANSWER_VARIABLE); }
};

}  // namespace

TEST_F(ScreenTest, NothingChangedAsksNothing) {
    ASSERT_TRUE(screen.start());
    EXPECT_EQ(gProjectChanged, 0);  // the start-up's empty project
    EXPECT_EQ(kinQuitRequest(), 1);
    std::string other = openSavedProject(screen, "other.mec");
    std::string path = openSavedProject(screen, "p.mec");
    EXPECT_EQ(gProjectChanged, 0);
    for (const Leaving& c : leavingCommands(other)) {
        if (!c.message.empty()) {
            screen.send("type=Kin_Open filespec='%s'", escapeQuotes(path.c_str(), 1));
            ASSERT_TRUE(screen.settle());
        }
        EXPECT_EQ(issue(screen, c), 1) << c.what;
        EXPECT_FALSE(questionShown(screen)) << c.what;
    }
}

TEST_F(ScreenTest, AnEditIsAskedAboutAndCancelKeepsTheProject) {
    ASSERT_TRUE(screen.start());
    std::string other = openSavedProject(screen, "other.mec");
    for (const Leaving& c : leavingCommands(other)) {
        std::string path = openSavedProject(screen, "p.mec");
        kSystem.paramSetReactionRate(0, 7.5);
        screen.send("type=Kin_ModelDirty exp=-1");
        ASSERT_TRUE(screen.settle());
        ASSERT_EQ(gProjectChanged, 1) << c.what;
        int answer = issue(screen, c);
        if (c.message.empty()) {
            EXPECT_EQ(answer, 0);
        }
        ASSERT_TRUE(questionShown(screen)) << c.what;
        EXPECT_EQ(screen.prop("unsavedChangesText", "text"), c.question);
        screen.send("%s", screen.widget("unsavedChangesCancel")->getS("sendMsg", ""));
        ASSERT_TRUE(screen.settle());
        EXPECT_FALSE(questionShown(screen)) << c.what;
        EXPECT_EQ(kSystem.experiments.count, 1) << c.what;
        EXPECT_DOUBLE_EQ(kSystem.paramGetReactionRate(0), 7.5) << c.what;
        EXPECT_EQ(screen.prop("modelFilename", "text"), path) << c.what;
        EXPECT_EQ(gProjectChanged, 1) << c.what;
        // The same command without the user's flag (start-up, batch, self-test) goes ahead.
        if (!c.message.empty()) {
            std::string plain = c.message;
            plain.erase(plain.find(" askUnsaved=1"), 13);
            screen.send("%s", plain.c_str());
            ASSERT_TRUE(screen.settle());
            EXPECT_FALSE(questionShown(screen)) << c.what;
            EXPECT_EQ(gProjectChanged, 0) << c.what;
        }
    }
}

// A user who edits and starts a new project before closing the getting-started note: the
// question is drawn over the note, which the layout file lists after it.
TEST_F(ScreenTest, TheQuestionIsDrawnOverTheGettingStartedNote) {
    ASSERT_TRUE(screen.start());
    openEditedProject(screen);
    screen.send("type=ZUIShow toZUI=kinTutorial");
    ASSERT_TRUE(screen.settle());
    issue(screen, leavingCommands("")[0]);
    ASSERT_TRUE(questionShown(screen));
    ZUI* note = screen.widget("kinTutorial");
    ZUI* question = screen.widget("unsavedChangesDialog");
    ASSERT_EQ(note->hidden, 0);
    ASSERT_EQ(note->parent, question->parent);
    bool drawnLater = false;
    for (ZUI* s = note->nextSibling; s; s = s->nextSibling) drawnLater = drawnLater || s == question;
    EXPECT_TRUE(drawnLater);
}

TEST_F(ScreenTest, DiscardRunsTheCommandAndSaveWritesFirst) {
    ASSERT_TRUE(screen.start());
    zMsgSetHandler("QuitApp", countQuit);
    std::string other = openSavedProject(screen, "other.mec");
    for (const char* answer : {"Discard", "Save"}) {
        for (const Leaving& c : leavingCommands(other)) {
            std::string path = openSavedProject(screen, "p.mec");
            kSystem.paramSetReactionRate(0, 7.5);
            screen.send("type=Kin_ModelDirty exp=-1");
            ASSERT_TRUE(screen.settle());
            quits = 0;
            issue(screen, c);
            ASSERT_TRUE(questionShown(screen)) << answer << " " << c.what;
            std::string button = std::string("unsavedChanges") + answer;
            screen.send("%s", screen.widget(button.c_str())->getS("sendMsg", ""));
            ASSERT_TRUE(screen.settle());
            EXPECT_FALSE(questionShown(screen));
            EXPECT_EQ(gProjectChanged, 0) << answer << " " << c.what;
            if (c.message.empty()) EXPECT_EQ(quits, 1) << answer;
            else if (c.what == std::string("new")) EXPECT_EQ(kSystem.experiments.count, 0) << answer;
            else EXPECT_EQ(screen.prop("modelFilename", "text"), other) << answer;
            // What the file holds: the edit only when it was saved.
            screen.send("type=Kin_Open filespec='%s'", escapeQuotes(path.c_str(), 1));
            ASSERT_TRUE(screen.settle());
            EXPECT_DOUBLE_EQ(kSystem.paramGetReactionRate(0), answer == std::string("Save") ? 7.5 : 2.0)
                << answer << " " << c.what;
            ASSERT_EQ(modelSave(path.c_str()), 1);
        }
    }
}

TEST_F(ScreenTest, AnImportIsAskedAboutBeforeTheProgramEnds) {
    ASSERT_TRUE(screen.start());
    openSavedProject(screen, "p.mec");
    std::string data = screen.dir.file("run.txt");
    std::ofstream(data) << "time\tA\n1\t1\n2\t2\n3\t3\n";
    screen.send("type=Kin_BeginImportData2 filespec='%s' noImportUI=1 importDataType=0", data.c_str());
    ASSERT_TRUE(screen.settle());
    EXPECT_EQ(gProjectChanged, 0);  // the mapper is open: nothing imported yet
    screen.send("type=Kin_FinishImportData2");
    ASSERT_TRUE(screen.settle());
    ASSERT_EQ(projectData.collections.count, 1);
    EXPECT_EQ(kinQuitRequest(), 0);
    EXPECT_TRUE(questionShown(screen));
    EXPECT_NE(screen.prop("unsavedChangesText", "text").find("before the program ends"), std::string::npos);
}

// Discard lets the open go ahead; the project is dropped only when another replaces it, so
// a cancelled file panel leaves the edits on screen and still counted as unsaved.
TEST_F(ScreenTest, OpenDiscardAndACancelledPanelKeepTheEditsUnsaved) {
    ASSERT_TRUE(screen.start());
    std::string path = openEditedProject(screen);
    {
        PanelAnswer cancel("");
        click(screen, "openProject");
        ASSERT_TRUE(questionShown(screen));
        click(screen, "unsavedChangesDiscard");
    }
    EXPECT_FALSE(questionShown(screen));
    EXPECT_DOUBLE_EQ(kSystem.paramGetReactionRate(0), 7.5);
    EXPECT_EQ(screen.prop("modelFilename", "text"), path);
    EXPECT_EQ(gProjectChanged, 1);
    // New still asks, and so does the end of the program.
    click(screen, "newProject");
    EXPECT_TRUE(questionShown(screen));
    click(screen, "unsavedChangesCancel");
    EXPECT_EQ(kinQuitRequest(), 0);
    EXPECT_TRUE(questionShown(screen));
    click(screen, "unsavedChangesCancel");
    // A panel that names a file after the discard opens it: the project is replaced.
    std::string other = openSavedProject(screen, "other.mec");
    openEditedProject(screen);
    {
        PanelAnswer chosen(other);
        click(screen, "openProject");
        click(screen, "unsavedChangesDiscard");
    }
    EXPECT_EQ(screen.prop("modelFilename", "text"), other);
    EXPECT_DOUBLE_EQ(kSystem.paramGetReactionRate(0), 2.0);
    EXPECT_EQ(gProjectChanged, 0);
}

// Every batch trial reloads the saved project: the command asks first, as New and Open do.
TEST_F(ScreenTest, BatchFitAsksBeforeItReloadsTheSavedProject) {
    ASSERT_TRUE(screen.start());
    std::string path = openEditedProject(screen);
    click(screen, "fitOptionsToggle");
    PanelAnswer cancel("");
    click(screen, "batchFitButton");
    ASSERT_TRUE(questionShown(screen));
    EXPECT_EQ(screen.prop("unsavedChangesText", "text"),
              "The project has changes that are not saved. Save them before the batch fit reloads the saved project?");
    click(screen, "unsavedChangesCancel");
    EXPECT_DOUBLE_EQ(kSystem.paramGetReactionRate(0), 7.5);
    EXPECT_EQ(gProjectChanged, 1);
    // Discard, then no data file chosen: nothing was reloaded.
    click(screen, "batchFitButton");
    ASSERT_TRUE(questionShown(screen));
    click(screen, "unsavedChangesDiscard");
    EXPECT_DOUBLE_EQ(kSystem.paramGetReactionRate(0), 7.5);
    EXPECT_EQ(gProjectChanged, 1);
    // Save writes the edit first; the file then holds it.
    click(screen, "batchFitButton");
    ASSERT_TRUE(questionShown(screen));
    click(screen, "unsavedChangesSave");
    EXPECT_FALSE(questionShown(screen));
    EXPECT_EQ(gProjectChanged, 0);
    screen.send("type=Kin_Open filespec='%s'", escapeQuotes(path.c_str(), 1));
    ASSERT_TRUE(screen.settle());
    EXPECT_DOUBLE_EQ(kSystem.paramGetReactionRate(0), 7.5);
}

namespace {

// The question before the end of the program: 1 when it was put (and is cancelled again).
int quitAsks(ScreenHarness& screen) {
    int asks = kinQuitRequest() == 0 && questionShown(screen);
    if (questionShown(screen)) click(screen, "unsavedChangesCancel");
    return asks;
}

void sendSettled(ScreenHarness& screen, const std::string& msg) {
    screen.send("%s", msg.c_str());
    ASSERT_TRUE(screen.settle());
}

// A control whose setting a save writes, changed from what the file holds.
struct SavedSetting {
    const char* what;
    std::function<void(ScreenHarness&)> change;
};

std::function<void(ScreenHarness&)> sending(const std::string& msg) {
    return [msg](ScreenHarness& s) { sendSettled(s, msg); };
}

std::function<void(ScreenHarness&)> clicking(const char* name) {
    return [name](ScreenHarness& s) { click(s, name); };
}

// A DuvAvovi field bound to its variable, edited as the field does: the variable, then the
// field's message.
template <class T>
std::function<void(ScreenHarness&)> duvavoviField(T* var, T value, const char* msg) {
    std::string m = msg;
    return [var, value, m](ScreenHarness& s) {
        *var = value;
        sendSettled(s, m);
    };
}

}  // namespace

// Every setting a save writes asks before the project is left, with no handler marking it:
// the question compares what a save would write with the last save or open. "Show model"
// and "Best fit" are clicked in the window.
TEST_F(ScreenTest, EverySettingASaveWritesAsks) {
    ASSERT_TRUE(screen.start());
    std::string path = openSavedProject(screen, "p.mec");
    ASSERT_EQ(experimentSelected, 0);
    auto levmar = [](int which, int val) {
        return "type=Kin_FitLevmarOption which=" + std::to_string(which) + " val=" + std::to_string(val);
    };
    const std::vector<SavedSetting> settings = {
        {"Show model", clicking("modelVisual")},
        {"fit icons", sending("type=Kin_ModelFitIcons val=1")},
        {"reaction numbers", sending("type=Kin_ModelReactionNumbers val=1")},
        {"rate boundaries display", sending("type=Kin_rateBoundariesDisplay val=1")},
        {"constant boundaries display", sending("type=Kin_constantBoundariesDisplay val=1")},
        {"continuous simulation", sending("type=Kin_RealtimeSimulation val=0")},
        {"Best fit", clicking("plotBestModelFit")},
        {"One plot at a time", sending("type=Kin_PlotSingle plotSingleExp=1")},
        {"fitter's log option", sending(levmar(1, !Kin_fitLevmarLn))},
        {"fitter's box option", sending(levmar(0, !Kin_fitLevmarBox))},
        {"DuvAvovi's non-rate box", sending("type=Kin_duvavoviNonRateParams val=1")},
        {"Grid steps", duvavoviField(&Kin_duvavoviGridSteps, Kin_duvavoviGridSteps + 3, "type=Kin_Gridsteps")},
        {"search multiple",
         duvavoviField(&Kin_duvavoviSearchMultMax, Kin_duvavoviSearchMultMax + 2, "type=Kin_DuvAvoviParamMult")},
        {"SSE threshold", duvavoviField(&Kin_duvavoviSSETolerance, Kin_duvavoviSSETolerance * 2, "type=Kin_SSEThreshold")},
        {"Global Fit Weight", sending("type=Kin_FitWeight val=2.5")},
        {"Custom Weighting Profile", sending("type=Kin_FitWeightProfile val=1")},
        {"Exclude from global fits", sending("type=Kin_ExcludeFromGlobalFits val=1")},
        // Last: the pause outlasts the opens.
        {"Pause", clicking("kinCalculationToggleButton")},
    };
    for (const SavedSetting& c : settings) {
        SCOPED_TRACE(c.what);
        screen.send("type=Kin_Open filespec='%s'", escapeQuotes(path.c_str(), 1));
        ASSERT_TRUE(screen.settle());
        ASSERT_EQ(projectUnsaved(), 0);
        c.change(screen);
        EXPECT_EQ(projectUnsaved(), 1);
        EXPECT_EQ(quitAsks(screen), 1);
    }
    // New asks as the end of the program does, and Cancel keeps the project.
    screen.send("type=Kin_NewProject askUnsaved=1 no_edit=1");
    ASSERT_TRUE(screen.settle());
    EXPECT_TRUE(questionShown(screen));
    click(screen, "unsavedChangesCancel");
    EXPECT_EQ(screen.prop("modelFilename", "text"), path);
    ASSERT_EQ(Kin_suspendCalculation, 1);
    click(screen, "kinCalculationToggleButton");
    EXPECT_EQ(Kin_suspendCalculation, 0);
}

// What a save does not write asks nothing: a click into a rate and away, a section folded
// and unfolded, the program's own options.
TEST_F(ScreenTest, AChangeThatSavesNothingAsksNothing) {
    ASSERT_TRUE(screen.start());
    openSavedProject(screen, "p.mec");
    ASSERT_EQ(projectUnsaved(), 0);
    screentest::clickNamed(screen, "ReactionRate0-0");
    screentest::clickNamed(screen, "modelFilename");
    ASSERT_TRUE(screen.settle());
    EXPECT_EQ(projectUnsaved(), 0);
    sendSettled(screen, "type=Kin_DisplayOptimize val=0");
    EXPECT_EQ(projectUnsaved(), 0);
    // Paused and resumed: the save writes what it wrote.
    click(screen, "kinCalculationToggleButton");
    ASSERT_EQ(Kin_suspendCalculation, 1);
    EXPECT_EQ(projectUnsaved(), 1);
    click(screen, "kinCalculationToggleButton");
    ASSERT_EQ(Kin_suspendCalculation, 0);
    EXPECT_EQ(projectUnsaved(), 0);
    // A value changed and changed back writes what the file holds.
    double rate = kSystem.paramGetReactionRate(0);
    kSystem.paramSetReactionRate(0, rate * 3);
    sendSettled(screen, "type=Kin_ModelDirty exp=-1");
    EXPECT_EQ(projectUnsaved(), 1);
    kSystem.paramSetReactionRate(0, rate);
    sendSettled(screen, "type=Kin_ModelDirty exp=-1");
    EXPECT_EQ(projectUnsaved(), 0);
    EXPECT_EQ(quitAsks(screen), 0);
}
