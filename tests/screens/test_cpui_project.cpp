// The project commands in the running program: new, open, save and save as with their
// bookkeeping of the file names, the overwrite and DuvAvovi questions, refused files and
// saves, and refusals while a fit or DuvAvovi computation runs. The save and open panels
// answer through the test variable in place of the user.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "_kin.h"
#include "cpui_project.h"
#include "cpui_sections.h"
#include "filedialog_native.h"
#include "kin_data.h"
#include "kin_loadsave.h"
#include "kin_ui_names.h"
#include "main.h"
#include "read_all.h"
#include "screen_harness.h"
#include "screen_model.h"
#include "screen_pointer.h"
#include "zmsg.h"
#include "zui.h"

using screentest::buildModel;

namespace {

std::vector<std::string> seen;  // types of the recorded messages
void record(ZHashTable* m) { seen.push_back(m->getS("type", "")); }

int count(const char* type) {
    int n = 0;
    for (const std::string& s : seen) n += s == type;
    return n;
}

// The panels answer with this path (empty: cancel) instead of showing anything.
struct PanelAnswer {
    explicit PanelAnswer(const std::string& path) { setenv(FILE_PANEL_ANSWER_VARIABLE, path.c_str(), 1); }
    ~PanelAnswer() { unsetenv(FILE_PANEL_ANSWER_VARIABLE); }
};

// What a click on the box's button sends.
void press(ScreenHarness& screen, ZUI* box, const char* button) {
    ZUI* b = ZUI::zuiFindByName((std::string(box->name) + "/" + button).c_str());
    ASSERT_NE(b, nullptr) << button;
    ASSERT_FALSE(b->hidden) << button;
    screen.send("%s", b->getS("sendMsg", ""));
}

// The model's table is shared with workers: read under its lock.
std::string filename() {
    kSystem.viewInfo.lock();
    const char* v = kSystem.viewInfo.getS("filename", nullptr, nullptr, nullptr, 1);
    std::string name = v ? v : "";
    kSystem.viewInfo.unlock();
    return name;
}
std::string option(const char* key) { return options.getS(key, ""); }

bool exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// The values the tests change between saves: the forward rate and a repository point.
double forwardRate() { return kSystem.paramGetReactionRate(0); }

}  // namespace

TEST_F(ScreenTest, SaveAsThenOpenGivesTheSameProjectAndRemembersItsFile) {
    ASSERT_TRUE(screen.start());
    buildModel(2, true);
    kSystem.paramSetReactionRate(0, 3.25);
    ASSERT_TRUE(screen.settle());
    std::string p = screen.dir.file("P.mec");
    {
        // The user types the name without its extension.
        PanelAnswer answer(screen.dir.file("P"));
        screen.send("type=Kin_Save");  // no file yet: asks for one
        ASSERT_TRUE(screen.settle());
    }
    ASSERT_TRUE(exists(p));
    EXPECT_EQ(filename(), p);
    EXPECT_EQ(screen.prop("modelFilename", "text"), p);
    EXPECT_EQ(option("Kin_lastMecLoaded"), p);
    EXPECT_EQ(option("Kin_modelPath"), screen.dir.path + "/*.mec");

    screen.send("type=Kin_NewProject no_edit=1");
    ASSERT_TRUE(screen.settle());
    EXPECT_EQ(kSystem.experiments.count, 0);
    EXPECT_EQ(projectData.traces.count, 0);
    EXPECT_EQ(filename(), "");
    EXPECT_EQ(screen.prop("modelFilename", "text"), "<none>");
    EXPECT_EQ(screen.prop("reactionDisplay", "text"), "<none>");
    EXPECT_EQ(screen.propI("reactionUpdateButton", "disabled"), 1);

    {
        PanelAnswer answer(p);
        screen.send("type=Kin_Open");  // no file: the open panel chooses it
        ASSERT_TRUE(screen.settle());
    }
    ASSERT_EQ(kSystem.experiments.count, 2);
    EXPECT_DOUBLE_EQ(forwardRate(), 3.25);
    EXPECT_DOUBLE_EQ(kSystem.paramGetReactionRate(1), 1.0);
    ASSERT_EQ(projectData.traces.count, 1);
    KineticTrace* t = projectData.traces.vec[0];
    ASSERT_EQ(t->cols, 4);
    EXPECT_DOUBLE_EQ(t->data[3], 0.65);
    EXPECT_EQ(filename(), p);
    EXPECT_EQ(screen.prop("modelFilename", "text"), p);
    // Remembered again once the first simulation has ended.
    EXPECT_EQ(option("Kin_lastMecLoaded"), p);
    EXPECT_EQ(screenMessageBoxCount("File Error"), 0);

    // A later save without a path writes to the same file.
    kSystem.paramSetReactionRate(0, 4.5);
    screen.send("type=Kin_Save");
    ASSERT_TRUE(screen.settle());
    screen.send("type=Kin_NewProject no_edit=1");
    ASSERT_TRUE(screen.settle());
    screen.send("type=Kin_Open filespec='%s'", escapeQuotes(p.c_str(), 1));
    ASSERT_TRUE(screen.settle());
    EXPECT_DOUBLE_EQ(forwardRate(), 4.5);
}

TEST_F(ScreenTest, NewProjectOpensTheReactionEditorUnlessToldNotTo) {
    ASSERT_TRUE(screen.start());
    zMsgSetHandler("Kin_EditReaction", record);
    for (int noEdit : {1, 0}) {
        seen.clear();
        buildModel(1, false);
        screen.send("type=Kin_NewProject no_edit=%d", noEdit);
        ASSERT_TRUE(screen.settle());
        EXPECT_EQ(kSystem.experiments.count, 0);
        EXPECT_EQ(count("Kin_EditReaction"), noEdit ? 0 : 1);
    }
}

TEST_F(ScreenTest, RefusedFileNamesTheFileAndKeepsTheOpenProject) {
    ASSERT_TRUE(screen.start());
    buildModel(2, true);
    std::string a = screen.dir.file("a.mec");
    screen.send("type=Kin_Save filespec='%s'", escapeQuotes(a.c_str(), 1));
    ASSERT_TRUE(screen.settle());
    ASSERT_EQ(filename(), a);
    // Delimited data, not a project.
    std::string bad = screen.dir.write("it's data.txt", "time,A\n0,1\n1,2\n2,3\n");
    screen.send("type=Kin_Open filespec='%s'", escapeQuotes(bad.c_str(), 1));
    ASSERT_TRUE(screen.settle());
    ZUI* box = screenMessageBox("File Error");
    ASSERT_NE(box, nullptr);
    std::string text = screenMessageBoxText(box);
    EXPECT_EQ(text.find("The file you have selected does not appear to be in a supported format."), 0u) << text;
    EXPECT_NE(text.find(bad), std::string::npos) << text;
    EXPECT_EQ(kSystem.experiments.count, 2);
    EXPECT_EQ(projectData.traces.count, 1);
    EXPECT_EQ(filename(), a);
    EXPECT_EQ(screen.prop("modelFilename", "text"), a);
    EXPECT_EQ(option("Kin_lastMecLoaded"), a);
    EXPECT_NE(screen.widget("Kin_ExperimentTabButton1"), nullptr);  // the panels are back
    // Drawn on its highlight colours, not see-through over the control panel.
    EXPECT_EQ(box->getColorI("panelColor"), 0x703030FFu);
    ZUI* panel = ZUI::zuiFindByName((std::string(box->name) + "/dlgPanel").c_str());
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->getColorI("panelColor"), 0x502020FFu);
    const char* keep = getenv("KIN_SCREENSHOT");
    if (keep) screen.screenshot(std::string(keep) + "-file-error.ppm");
    press(screen, box, "dlgOK");
    ASSERT_TRUE(screen.settle());
    EXPECT_EQ(screenMessageBox("File Error"), nullptr);

    // A missing file and a folder: nothing happens at all.
    for (const std::string& path : {screen.dir.file("missing.mec"), screen.dir.path}) {
        screen.send("type=Kin_Open filespec='%s'", escapeQuotes(path.c_str(), 1));
        ASSERT_TRUE(screen.settle());
        EXPECT_EQ(screenMessageBoxCount("File Error"), 0) << path;
        EXPECT_EQ(kSystem.experiments.count, 2) << path;
        EXPECT_EQ(filename(), a) << path;
    }
}

TEST_F(ScreenTest, SaveAsOverAFileAsksAndCancelAsksForAnotherName) {
    ASSERT_TRUE(screen.start());
    buildModel(1, false);
    kSystem.paramSetReactionRate(0, 7.0);
    std::string x = screen.dir.write("x.mec", "previous");
    std::string y = screen.dir.file("y.mec");
    // Whenever the save panel shows, the user picks y.mec.
    PanelAnswer answer(y);
    screen.send("type=Kin_Save fromSaveAs=1 filespec='%s'", escapeQuotes(x.c_str(), 1));
    ASSERT_TRUE(screen.settle());
    ZUI* box = screenMessageBox("Overwrite File?");
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(screenMessageBoxText(box), "A file with that name already exists.  Press OK to overwrite the existing file.");
    EXPECT_EQ(readAll(x), "previous");
    EXPECT_EQ(box->getColorI("panelColor"), 0x303848FFu);  // a plain question: not highlighted
    const char* keep = getenv("KIN_SCREENSHOT");
    if (keep) screen.screenshot(std::string(keep) + "-overwrite.ppm");
    press(screen, box, "dlgCancel");
    ASSERT_TRUE(screen.settle());
    EXPECT_EQ(readAll(x), "previous");
    EXPECT_TRUE(exists(y));  // the save panel was shown again
    EXPECT_EQ(filename(), y);

    // Asked again; OK replaces the file the question named.
    screen.send("type=Kin_Save fromSaveAs=1 filespec='%s'", escapeQuotes(x.c_str(), 1));
    ASSERT_TRUE(screen.settle());
    box = screenMessageBox("Overwrite File?");
    ASSERT_NE(box, nullptr);
    press(screen, box, "dlgOK");
    ASSERT_TRUE(screen.settle());
    EXPECT_EQ(screenMessageBoxCount("Overwrite File?"), 0);
    EXPECT_NE(readAll(x), "previous");
    EXPECT_EQ(filename(), x);
    EXPECT_EQ(screen.prop("modelFilename", "text"), x);

    // The save panel asked itself: its answer replaces the file at once.
    kSystem.paramSetReactionRate(0, 8.0);
    screen.send("type=Kin_SaveAs");
    ASSERT_TRUE(screen.settle());
    EXPECT_EQ(screenMessageBoxCount("Overwrite File?"), 0);
    EXPECT_EQ(filename(), y);
    screen.send("type=Kin_NewProject no_edit=1");
    ASSERT_TRUE(screen.settle());
    screen.send("type=Kin_Open filespec='%s'", escapeQuotes(y.c_str(), 1));
    ASSERT_TRUE(screen.settle());
    EXPECT_DOUBLE_EQ(forwardRate(), 8.0);
}

TEST_F(ScreenTest, FailedSaveKeepsTheFileNamesOfTheProject) {
    ASSERT_TRUE(screen.start());
    buildModel(1, false);
    std::string a = screen.dir.file("a.mec");
    screen.send("type=Kin_Save filespec='%s'", escapeQuotes(a.c_str(), 1));
    ASSERT_TRUE(screen.settle());
    ASSERT_EQ(filename(), a);
    std::string modelPath = option("Kin_modelPath");

    std::string nowhere = screen.dir.file("no such folder/b.mec");
    screen.send("type=Kin_Save filespec='%s'", escapeQuotes(nowhere.c_str(), 1));
    ASSERT_TRUE(screen.settle());
    ZUI* box = screenMessageBox("File Save Error");
    ASSERT_NE(box, nullptr);
    EXPECT_NE(screenMessageBoxText(box).find(nowhere), std::string::npos) << screenMessageBoxText(box);
    EXPECT_EQ(filename(), a);
    EXPECT_EQ(screen.prop("modelFilename", "text"), a);
    EXPECT_EQ(option("Kin_lastMecLoaded"), a);
    EXPECT_EQ(option("Kin_modelPath"), modelPath);
}

TEST_F(ScreenTest, SaveDuringDuvAvoviAsksAndOkSavesThePartialSearch) {
    ASSERT_TRUE(screen.start());
    buildModel(1, false);
    ASSERT_TRUE(screen.settle());
    std::string d = screen.dir.file("d's run.mec");
    gComputingDuvAvovi = true;
    screen.send("type=Kin_Save filespec='%s'", escapeQuotes(d.c_str(), 1));
    ASSERT_TRUE(screen.settle());
    ZUI* box = screenMessageBox("Save Incomplete DuvAvovi Computations?");
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(screenMessageBoxText(box),
              "DuvAvovi computation is active.  Press OK to save anyway, which will include partial DuvAvovi "
              "data.  Files saved with incomplete DuvAvovi data may be resumed when later loaded.");
    EXPECT_FALSE(exists(d));
    const char* keep = getenv("KIN_SCREENSHOT");
    if (keep) screen.screenshot(std::string(keep) + "-duvavovi.ppm");
    // Cancel saves nothing and asks nothing further.
    press(screen, box, "dlgCancel");
    ASSERT_TRUE(screen.settle());
    EXPECT_EQ(screenMessageBoxCount("Save Incomplete DuvAvovi Computations?"), 0);
    EXPECT_FALSE(exists(d));

    screen.send("type=Kin_Save filespec='%s'", escapeQuotes(d.c_str(), 1));
    ASSERT_TRUE(screen.settle());
    box = screenMessageBox("Save Incomplete DuvAvovi Computations?");
    ASSERT_NE(box, nullptr);
    press(screen, box, "dlgOK");
    ASSERT_TRUE(screen.settle());
    EXPECT_TRUE(exists(d));
    EXPECT_EQ(filename(), d);
    EXPECT_EQ(screenMessageBoxCount("Save Incomplete DuvAvovi Computations?"), 0);

    // A replacement not yet confirmed is still asked about after the DuvAvovi question.
    screen.send("type=Kin_Save fromSaveAs=1 filespec='%s'", escapeQuotes(d.c_str(), 1));
    ASSERT_TRUE(screen.settle());
    box = screenMessageBox("Save Incomplete DuvAvovi Computations?");
    ASSERT_NE(box, nullptr);
    press(screen, box, "dlgOK");
    ASSERT_TRUE(screen.settle());
    EXPECT_NE(screenMessageBox("Overwrite File?"), nullptr);
    gComputingDuvAvovi = false;
}

TEST_F(ScreenTest, NewAndOpenAreRefusedWithAReasonWhileAFitOrDuvAvoviRuns) {
    ASSERT_TRUE(screen.start());
    buildModel(1, false);
    std::string a = screen.dir.file("a.mec");
    screen.send("type=Kin_Save filespec='%s'", escapeQuotes(a.c_str(), 1));
    ASSERT_TRUE(screen.settle());
    buildModel(2, false);
    kSystem.viewInfo.putS("filename", a.c_str());
    struct Job {
        const char* name;
        const char* reason;
    } jobs[] = {{"fit", "A fit is running"}, {"duvavovi", "A DuvAvovi computation is running"}};
    for (const Job& job : jobs) {
        for (std::string request : {std::string("type=Kin_NewProject no_edit=1"),
                                    "type=Kin_Open filespec='" + std::string(escapeQuotes(a.c_str(), 1)) + "'"}) {
            bDisplayDuvavovi = 1;
            // Set only while the request is handled: the screen's settling waits for fits.
            if (!strcmp(job.name, "fit")) globalFit.busy = 1;
            else gComputingDuvAvovi = true;
            screen.send("%s", request.c_str());
            for (int i = 0; i < 3; i++) ASSERT_TRUE(screen.frame());
            globalFit.busy = 0;
            gComputingDuvAvovi = false;
            ASSERT_TRUE(screen.settle());
            // Nothing was replaced: the view stays as it was, and its button closes it.
            EXPECT_EQ(bDisplayDuvavovi, 1) << request;
            EXPECT_EQ(kSystem.experiments.count, 2) << job.name << " " << request;
            EXPECT_EQ(filename(), a) << request;
            ZUI* box = screenMessageBox("Computation Running");
            ASSERT_NE(box, nullptr) << request;
            EXPECT_EQ(screenMessageBoxText(box).find(job.reason), 0u) << screenMessageBoxText(box);
            press(screen, box, "dlgOK");
            ASSERT_TRUE(screen.settle());
        }
    }
    // With nothing running the same request goes through.
    screen.send("type=Kin_Open filespec='%s'", escapeQuotes(a.c_str(), 1));
    ASSERT_TRUE(screen.settle());
    EXPECT_EQ(kSystem.experiments.count, 1);
    EXPECT_EQ(bDisplayDuvavovi, 0);
    EXPECT_EQ(screenMessageBoxCount("Computation Running"), 0);
}

// The selection a file names selects only an experiment the file has.
TEST_F(ScreenTest, OpenSelectsTheSavedExperimentOrTheFirst) {
    ASSERT_TRUE(screen.start());
    for (int saved : {1, 7}) {
        buildModel(2, false);
        experimentSelected = saved;
        std::string p = screen.dir.file(("sel" + std::to_string(saved) + ".mec").c_str());
        ASSERT_EQ(modelSave(p.c_str()), 1);
        screen.send("type=Kin_Open filespec='%s'", escapeQuotes(p.c_str(), 1));
        ASSERT_TRUE(screen.settle());
        ASSERT_EQ(kSystem.experiments.count, 2);
        EXPECT_EQ(experimentSelected, saved == 1 ? 1 : 0) << saved;
    }
}

// From the window, on a saved and unchanged project: "Open..." opens the file the panel
// names; "Save" writes the project into its own file without asking where.
TEST_F(ScreenTest, OpenAndSaveButtonsFromTheWindow) {
    ASSERT_TRUE(screen.start());
    std::string path = screen.dir.file("clicked.mec");
    buildModel(2, true);
    kSystem.paramSetReactionRate(0, 3.25);
    ASSERT_EQ(modelSave(path.c_str()), 1);
    screen.send("type=Kin_NewProject no_edit=1");
    ASSERT_TRUE(screen.settle());
    ASSERT_EQ(kSystem.reactionCount(), 0);
    {
        PanelAnswer answer(path);
        screentest::clickNamed(screen, "openProject");
    }
    ASSERT_EQ(filename(), path);
    EXPECT_EQ(kSystem.experiments.count, 2);
    EXPECT_DOUBLE_EQ(kSystem.paramGetReactionRate(0), 3.25);

    kSystem.paramSetReactionRate(0, 4.5);
    {
        // A panel asking where would be cancelled: the file must be the project's own.
        PanelAnswer answer("");
        screentest::clickNamed(screen, "saveProject");
    }
    EXPECT_EQ(filename(), path);
    modelClear(1);
    ASSERT_TRUE(modelLoad(path.c_str()));
    EXPECT_DOUBLE_EQ(kSystem.paramGetReactionRate(0), 4.5);
    EXPECT_EQ(kSystem.experiments.count, 2);
}

namespace {

// The first shown button with this text under z (the experiment editor's toggles are built
// without names).
ZUI* shownButton(ZUI* z, const char* text) {
    if (!z || z->hidden) return nullptr;
    if (z->isS("class", "ZUIButton") && z->isS("text", text)) return z;
    for (ZUI* c = z->headChild; c; c = c->nextSibling)
        if (ZUI* found = shownButton(c, text)) return found;
    return nullptr;
}

// The wheel over the control panel's margin until z is in view, as bringIntoView does for
// a named widget.
bool wheelIntoView(ScreenHarness& screen, ZUI* z) {
    using namespace screentest;
    for (int i = 0; i < 200 && !inView(z); i++) {
        Rect r = windowRect(z), v = scrollerView();
        float before = scroller()->scrollY;
        screen.send("type=Key which=%s x=%d y=%d", r.y0 < v.y0 ? "wheelbackward" : "wheelforward", (int)v.x0 + 1,
                    (int)((v.y0 + v.y1) / 2));
        if (!screen.settle()) return false;
        if (scroller()->scrollY == before) break;
    }
    return inView(z);
}

}  // namespace

// "New" by the user after a project worked in: the scatter plot's parameter names, the
// repository's analytic fit with its function ticked, the experiment editor's pressed
// "Endpoints" and the rate table's import note are all gone from the new project, in the
// reaction editor opened on the free-energy set and in "Batch Edit..." too.
TEST_F(ScreenTest, NewStartsCleanOfTheProjectLeft) {
    using namespace screentest;
    startWithProject(screen);
    for (int k = 1; k <= 3; k++) screen.send("type=ZUITextEditor_SetText toZUI=scatterParam%d text=k+%d", k, k);
    screen.send("%s", screen.prop("repoFit", "sendMsg").c_str());
    ASSERT_TRUE(screen.settle());
    clickNamed(screen, "rd_ft2");
    ASSERT_EQ(screen.prop("repoFit", "text"), "Back");
    ASSERT_EQ(screen.propI("rd_ft2", "selected"), 1);
    ZUI* endpoints = shownButton(ZUI::zuiFindByName("root"), "Endpoints");
    ASSERT_NE(endpoints, nullptr);
    ASSERT_TRUE(wheelIntoView(screen, endpoints));
    clickWidget(screen, endpoints);
    ASSERT_EQ(endpoints->getI("selected", 0), 1);
    std::string rates = screen.dir.file("rates.tsv");
    screen.send("type=Kin_ExportReactionsTSVSelected filespec='%s'", rates.c_str());
    screen.send("type=Kin_ImportReactionsTSVSelected filespec='%s'", rates.c_str());
    ASSERT_TRUE(screen.settle());
    ASSERT_EQ(screen.prop("batchEditDialogStatus", "text"), "Reaction import success.");
    // Within the project too, the note is of the model's rate table: the free-energy set's
    // editor opened afterwards does not show it.
    clickNamed(screen, "freeEnergyProfile");
    clickNamed(screen, "freeEnergyReactions");
    ASSERT_EQ(screen.propI("editReactionDlg", "hidden", 1), 0);
    EXPECT_EQ(screen.prop("BatchReactionEditStatus", "text"), "");
    clickWidget(screen, screen.widget("reactionCancelButton"));
    clickNamed(screen, "freeEnergyClose");
    screen.send("type=Kin_ImportReactionsTSVSelected filespec='%s'", rates.c_str());
    ASSERT_TRUE(screen.settle());
    projectSaved();

    clickNamed(screen, "newProject");
    ASSERT_TRUE(screen.settle());
    // The new project's first reaction, typed into the editor New opens, and its first
    // experiment.
    ASSERT_EQ(screen.propI("editReactionDlg", "hidden", 1), 0);
    screen.send("type=ZUITextEditor_SetText toZUI=reactionText text='A = B'");
    // What the field sends as the user types.
    screen.send("type=Kin_ReactionsChanged text='A = B'");
    ASSERT_TRUE(screen.settle());
    ASSERT_EQ(screen.propI("reactionUpdateButton", "disabled"), 0);
    clickWidget(screen, screen.widget("reactionUpdateButton"));
    clickNamed(screen, "newExp");
    ASSERT_EQ(kSystem.experiments.count, 1);

    for (int k = 1; k <= 3; k++)
        EXPECT_EQ(screen.prop(("scatterParam" + std::to_string(k)).c_str(), "text"), "") << k;
    EXPECT_EQ(screen.prop("repoFit", "text"), "aFit");
    EXPECT_EQ(screen.propI("repoFit", "selected"), 0);
    EXPECT_EQ(screen.propI("rawDataFittingPanel", "hidden"), 1);
    EXPECT_EQ(screen.propI("rd_ft1", "selected"), 1);
    for (int k = 2; k <= 17; k++) EXPECT_EQ(screen.propI(("rd_ft" + std::to_string(k)).c_str(), "selected"), 0) << k;
    ZUI* fresh = shownButton(ZUI::zuiFindByName("root"), "Endpoints");
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(fresh->getI("selected", 0), 0);

    clickNamed(screen, "freeEnergyProfile");
    clickNamed(screen, "freeEnergyReactions");
    ASSERT_EQ(screen.propI("editReactionDlg", "hidden", 1), 0);
    EXPECT_EQ(screen.prop("BatchReactionEditStatus", "text"), "");
    clickWidget(screen, screen.widget("reactionCancelButton"));
    clickNamed(screen, "freeEnergyClose");
    clickNamed(screen, "batchEditRateConstants");
    ASSERT_EQ(screen.propI("batchEditDialog", "hidden", 1), 0);
    EXPECT_EQ(screen.prop("batchEditDialogStatus", "text"), "");
}

// "Endpoints" pressed and then New, nothing else between, as a user does it: with the
// project saved, and unsaved with the question answered by saving or by discarding. The
// new project's experiment editor shows the button up and its panel closed.
TEST_F(ScreenTest, NewAfterEndpointsShowsTheButtonUp) {
    using namespace screentest;
    struct Case {
        const char* how;
        const char* answer;  // the unsaved question's button, or null when nothing is unsaved
    } cases[] = {{"saved", nullptr}, {"discarded", "unsavedChangesDiscard"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        if (!screen.started) {
            startWithProject(screen);
        } else {
            ASSERT_NO_FATAL_FAILURE(buildProjectPanels(screen));
        }
        ZUI* endpoints = shownButton(ZUI::zuiFindByName("root"), "Endpoints");
        ASSERT_NE(endpoints, nullptr);
        ASSERT_TRUE(wheelIntoView(screen, endpoints));
        clickWidget(screen, endpoints);
        ASSERT_EQ(endpoints->getI("selected", 0), 1);
        if (c.answer) {
            kSystem.paramSetReactionRate(0, 7.5);
            screen.send("type=Kin_ModelDirty exp=-1");
            ASSERT_TRUE(screen.settle());
            ASSERT_EQ(gProjectChanged, 1);
        } else {
            projectSaved();
        }

        clickNamed(screen, "newProject");
        if (c.answer) {
            ASSERT_EQ(screen.propI("unsavedChangesDialog", "hidden", 1), 0);
            clickNamed(screen, c.answer);
        }
        ASSERT_TRUE(screen.settle());
        ASSERT_EQ(screen.propI("editReactionDlg", "hidden", 1), 0);
        screen.send("type=ZUITextEditor_SetText toZUI=reactionText text='A = B'");
        screen.send("type=Kin_ReactionsChanged text='A = B'");
        ASSERT_TRUE(screen.settle());
        clickWidget(screen, screen.widget("reactionUpdateButton"));
        clickNamed(screen, "newExp");
        ASSERT_EQ(kSystem.experiments.count, 1);
        ZUI* fresh = shownButton(ZUI::zuiFindByName("root"), "Endpoints");
        ASSERT_NE(fresh, nullptr);
        EXPECT_EQ(fresh->getI("selected", 0), 0);
        ZUI* panel = screen.widget(kinWidgetName("Kin_EndpointPanel", 0).c_str());
        ASSERT_NE(panel, nullptr);
        EXPECT_EQ(panel->hidden, 1);
        if (const char* keep = getenv("KIN_SCREENSHOT"))
            screen.screenshot(std::string(keep) + "-new_after_endpoints_" + c.how + ".ppm");
    }
}
