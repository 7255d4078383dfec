// The busy gate in the running program: edits that would reset the fit or free what a job
// reads are refused from a fit's or DuvAvovi search's request until its end is handled
// (sent in the request's own batch, they come before any worker could end it); a refused
// open keeps the project byte for byte, fits included; a save during a fit writes the fit
// record the request found. Tests named "Thread" also run under the thread sanitizer.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "_kin.h"
#include "cpui_datafit.h"
#include "cpui_duvavovi.h"
#include "cpui_project.h"
#include "duvavovi_fixture.h"
#include "held_evaluations.h"
#include "kin_jobs.h"
#include "kin_data.h"
#include "kin_duvavovi2.h"
#include "kin_loadsave.h"
#include "kin_thread2.h"
#include "read_all.h"
#include "screen_harness.h"
#include "screen_model.h"
#include "ui_zuilist_data.h"
#include "zglfw3tools.h"
#include "zmsg.h"
#include "zui.h"

using screentest::buildModel;

namespace {

// OK on every shown box.
void closeBoxes(ScreenHarness& screen) {
    ZUI* root = ZUI::zuiFindByName("root");
    for (ZUI* z = root ? root->headChild : nullptr; z; z = z->nextSibling) {
        if (!z->name || z->hidden) continue;
        ZUI* ok = ZUI::zuiFindByName((std::string(z->name) + "/dlgOK").c_str());
        if (ok && ZUI::zuiFindByName((std::string(z->name) + "/dlgTitle").c_str()))
            screen.send("%s", ok->getS("sendMsg", ""));
    }
    screen.settle(10);
}

// globalFit's record as a save writes it.
std::string fitRecordBytes() {
    char* data = nullptr;
    size_t size = 0;
    FILE* f = open_memstream(&data, &size);
    if (!f) return "";
    globalFit.saveBinary(f);
    fclose(f);
    std::string out(data, size);
    free(data);
    return out;
}

std::string inQuotes(const std::string& path) { return escapeQuotes(path.c_str(), 1); }

// Two experiments observing B with the repository's data assigned, the first selected,
// one more collection in the repository to assign or delete.
struct GateScreen : ScreenTest {
    TraceCollection* spare = nullptr;
    void SetUp() override {
        ScreenTest::SetUp();
        ASSERT_TRUE(screen.start());
        buildModel(2, true);
        v2::ZTLVec<KineticTrace*> traces;
        traces.add(screentest::trace4(2.0));
        spare = projectData.addAsCollection(traces);
        experimentSelected = 0;
        screen.send("type=Kin_ModelDirty exp=-1; type=Kin_ExpViewRebuild; type=Kin_UpdateProjectDataList");
        ASSERT_TRUE(screen.settle());
        setSelectedCollection(spare, 1);
    }
    void TearDown() override {
        if (screen.started && screentest::duvavoviSearching()) {
            TP_REQUEST_duvAvovi(nullptr);
            screentest::finishDuvAvoviSearch(screen);
        }
    }
    void fitAll() {
        screen.send("type=Kin_PerformModelFit domain=2 warnedAboutNormalization=1");
        ASSERT_TRUE(screentest::finishDuvAvoviSearch(screen));
        ASSERT_EQ(lastModelFit.fitFuncType, FT_MODEL);
    }
    // What the edits must leave: the experiments, their data and the repository.
    void expectModelIntact(const char* what) {
        ASSERT_EQ(kSystem.experiments.count, 2) << what;
        for (int i = 0; i < 2; i++) {
            KineticExperiment* e = kSystem.experiments.vec[i];
            ASSERT_GE(e->measured.count, 1u) << what;
            ASSERT_NE(e->measured[0], nullptr) << what << " " << i;
            EXPECT_EQ(e->measured[0]->cols, 4) << what << " " << i;
        }
        EXPECT_EQ(projectData.traces.count, 2) << what;
        EXPECT_EQ(projectData.getTraceCollectionFromId(spare->properties.getI("id", -1)), spare) << what;
    }
};

}  // namespace

// Each edit comes in the batch of the search's request, before a worker could take it, and
// the stop after them: the gate sees the search from its request on.
TEST_F(GateScreen, ThreadEditsThatResetTheFitAreRefusedFromADuvAvoviRequestOn) {
    int A = kSystem.reagentFindByName("A");
    struct Edit {
        std::string msg;
        const char* box;  // the title of its refusal; null: held without one
    } edits[] = {
        {"type=Kin_ClearData", "Computation Running"},
        {"type=Kin_AddSimulationDataForExperiment", "Computation Running"},
        {"type=Kin_AssignData assignSelected=1 experimentIndex=1 observableIndex=0", "Computation Running"},
        {"type=Kin_DiscardFit", "Computation Running"},
        {"type=Kin_GenerateData", "Computation Running"},
        {"type=Kin_ShowObservableOptions which=0", "Computation Running"},
        {"type=Kin_HideObservableOptions which=0", nullptr},
        {"type=Kin_DeleteRawData confirmed=1", "Computation Running"},
        {"type=Kin_InitialConcSeriesEdit exp=0 which=" + std::to_string(A) + " seriesCount=3 val0=1 val1=2 val2=3",
         "Series"},
        {"type=Kin_ToggleFontColor", nullptr},
    };
    for (const Edit& e : edits) {
        screen.send("type=Kin_computeDuvAvoviBegin gridsample=0 restart=1; %s; type=Kin_StopFitting", e.msg.c_str());
        ASSERT_TRUE(screen.frame());
        if (e.box) {
            EXPECT_EQ(screenMessageBoxCount(e.box), 1) << e.msg;
        }
        ASSERT_TRUE(screentest::finishDuvAvoviSearch(screen)) << e.msg;
        expectModelIntact(e.msg.c_str());
        closeBoxes(screen);
        EXPECT_EQ(kinJobIsOpen(), 0) << e.msg;
    }
    // Nothing runs: an edit goes through.
    screen.send("type=Kin_NewExperiment");
    ASSERT_TRUE(screen.settle());
    EXPECT_EQ(screenMessageBoxCount("Computation Running"), 0);
    EXPECT_EQ(kSystem.experiments.count, 3);
}

// Open and New right after the request: refused with a box naming the search; the search
// goes on to its end on the project it started with.
TEST_F(GateScreen, ThreadOpenAndNewRightAfterADuvAvoviRequestAreRefused) {
    std::string a = screen.dir.file("a.mec");
    ASSERT_EQ(modelSave(a.c_str()), 1);
    kSystem.paramSetReactionRate(0, 5.0);
    screen.send("type=Kin_computeDuvAvoviBegin gridsample=0; type=Kin_Open filespec='%s'; type=Kin_NewProject no_edit=1",
                inQuotes(a).c_str());
    ASSERT_TRUE(screen.frame());
    EXPECT_EQ(screenMessageBoxCount("Computation Running"), 2);
    ZUI* box = screenMessageBox("Computation Running");
    ASSERT_NE(box, nullptr);
    std::string text = screenMessageBoxText(box);
    EXPECT_EQ(text.find("A DuvAvovi computation is running"), 0u) << text;
    EXPECT_NE(text.find("STOP Computation"), std::string::npos) << text;
    ASSERT_TRUE(screentest::finishDuvAvoviSearch(screen));
    EXPECT_EQ((int)gDuvAvoviData.boundariesComplete, 1);
    expectModelIntact("open");
    EXPECT_DOUBLE_EQ(kSystem.paramGetReactionRate(0), 5.0);
}

// A fit counts from its request as well, and a stopped one until its end is handled.
TEST_F(GateScreen, ThreadDeleteOfUsedDataAndNewExperimentAreRefusedFromAFitRequestOn) {
    TraceCollection* used = projectData.getTraceCollectionFromId(spare->properties.getI("id", -1));
    ASSERT_NE(used, nullptr);
    dynamic_cast<TevrolExperiment*>(kSystem.experiments.vec[1])
        ->mixstepDataRefsSet(projectData.getTraceFromId(used->ids[0]), 0, -1, nullptr);
    screen.send("type=Kin_PerformModelFit domain=2 warnedAboutNormalization=1; type=Kin_DeleteRawData confirmed=1; "
                "type=Kin_NewExperiment; type=Kin_StopFitting; type=Kin_DeleteExperiment");
    ASSERT_TRUE(screen.frame());
    EXPECT_EQ(screenMessageBoxCount("Computation Running"), 3);
    ZUI* box = screenMessageBox("Computation Running");
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(screenMessageBoxText(box).find("A fit is running"), 0u) << screenMessageBoxText(box);
    ASSERT_TRUE(screentest::finishDuvAvoviSearch(screen));
    expectModelIntact("delete");
    EXPECT_EQ(kSystem.measuredRefsId(used->ids[0], 0), 1);
}

// A file the loader refuses leaves the open project as it was: the same bytes saved.
TEST_F(GateScreen, RefusedOpenKeepsTheProjectAndItsFitsByteForByte) {
    fitAll();
    // A rebuild of the panels marks the last model fit as older than the settings (its own
    // fault, apart from the open's): the project as it stands is the one to keep.
    screen.send("type=Kin_ExpViewRebuild");
    ASSERT_TRUE(screen.settle());
    std::string before = screen.dir.file("before.mec"), after = screen.dir.file("after.mec");
    ASSERT_EQ(modelSave(before.c_str()), 1);
    std::string bad = screen.dir.write("data.txt", "time,A\n0,1\n1,2\n2,3\n");
    screen.send("type=Kin_Open filespec='%s'", inQuotes(bad).c_str());
    ASSERT_TRUE(screen.settle());
    ASSERT_NE(screenMessageBox("File Error"), nullptr);
    EXPECT_EQ(lastModelFit.fitFuncType, FT_MODEL);
    ASSERT_EQ(modelSave(after.c_str()), 1);
    std::string b = readAll(before), c = readAll(after);
    ASSERT_FALSE(b.empty());
    size_t at = 0;
    while (at < b.size() && at < c.size() && b[at] == c[at]) at++;
    EXPECT_TRUE(b == c) << "the saved project changed: " << b.size() << " bytes before, " << c.size()
                        << " after, first difference at " << at;
}

// The save in the request's batch runs while the fit's record is being rebuilt for the
// worker: it writes the record the request found.
TEST_F(GateScreen, ThreadSaveDuringAFitWritesTheLastCompletedFitRecord) {
    fitAll();
    std::string completed = fitRecordBytes();
    kSystem.paramSetReactionRate(0, 7.0);  // the new fit starts elsewhere
    std::string during = screen.dir.file("during.mec");
    screen.send("type=Kin_PerformModelFit domain=2 warnedAboutNormalization=1; type=Kin_Save filespec='%s'",
                inQuotes(during).c_str());
    ASSERT_TRUE(screentest::finishDuvAvoviSearch(screen));
    closeBoxes(screen);
    screen.send("type=Kin_Open filespec='%s'", inQuotes(during).c_str());
    ASSERT_TRUE(screen.settle());
    ASSERT_EQ(kSystem.experiments.count, 2);
    EXPECT_TRUE(fitRecordBytes() == completed) << "the saved fit record is not the completed one";
}

// A rate edit reads globalFit's table, whose lock flag a search must not write.
TEST_F(GateScreen, ThreadRateEditsWhileADuvAvoviSearchStarts) {
    screen.send("type=Kin_computeDuvAvoviBegin gridsample=0");
    for (int i = 0; i < 20 && screentest::duvavoviSearching(); i++) {
        screen.send("type=Kin_RateValueEdit which=0 val=2");
        ASSERT_TRUE(screen.frame());
    }
    ASSERT_TRUE(screentest::finishDuvAvoviSearch(screen));
    EXPECT_EQ(globalFit.properties.isThreadSafe(), 1);
}

// The edits that once returned without a word while a job ran: each is refused with a box
// naming the search, and the setting a check box sends stays and shows as it was.
TEST_F(GateScreen, ThreadEditsOnceDroppedSilentlyAreRefusedWithABox) {
    struct Edit {
        const char* msg;
        const char* box;
    } edits[] = {
        {"type=Kin_SetFreeEnergyReactions", "Computation Running"},
        {"type=Kin_SetPathConstraintReactions", "Computation Running"},
        {"type=Kin_EditReaction", "Computation Running"},
        {"type=Kin_duvavoviSetParamBounds", "DuvAvovi"},
        {"type=Kin_duvavoviNonRateParams val=1", "DuvAvovi"},
        {"type=Kin_duvavoviUserBounds val=1", "DuvAvovi"},
    };
    projectOptions.putI("includeNonRateParamsInDuvavovi", 0);
    gDuvAvoviData.settings.putI("enabled", 0);
    for (const Edit& e : edits) {
        screen.send("type=Kin_computeDuvAvoviBegin gridsample=0 restart=1; %s; type=Kin_StopFitting", e.msg);
        ASSERT_TRUE(screen.frame());
        EXPECT_EQ(screenMessageBoxCount(e.box), 1) << e.msg;
        ASSERT_TRUE(screentest::finishDuvAvoviSearch(screen)) << e.msg;
        closeBoxes(screen);
        EXPECT_EQ(projectOptions.getI("includeNonRateParamsInDuvavovi", 0), 0) << e.msg;
        EXPECT_EQ(gDuvAvoviData.settings.getI("enabled", 0), 0) << e.msg;
        for (const char* check : {"nonRateParams", "useParamBounds"}) {
            ZUI* z = ZUI::zuiFindByName(check);
            ASSERT_NE(z, nullptr);
            EXPECT_EQ(z->getI("selected", 0), 0) << e.msg << " " << check;
        }
    }
    // With nothing running the settings change.
    screen.send("type=Kin_duvavoviNonRateParams val=1; type=Kin_duvavoviUserBounds val=1");
    ASSERT_TRUE(screen.settle());
    EXPECT_EQ(projectOptions.getI("includeNonRateParamsInDuvavovi", 0), 1);
    EXPECT_EQ(gDuvAvoviData.settings.getI("enabled", 0), 1);
}

// A search asked for in the batch of an open, before the rebuilt panels were first drawn:
// the DuvAvovi section's checks announce the state they show as they first draw, which
// changes nothing and is let through, so no box comes up that nobody asked for. A user's
// change of the same checks while the search runs is still refused.
TEST_F(GateScreen, ThreadAPanelsStartUpMessagesPassTheGateWhileAFitStarts) {
    std::string file = screen.dir.file("startup.mec");
    screen.send("type=Kin_Save filespec='%s'", inQuotes(file).c_str());
    ASSERT_TRUE(screen.settle());
    projectOptions.putI("includeNonRateParamsInDuvavovi", 0);
    gDuvAvoviData.settings.putI("enabled", 0);
    {
        // The search surely runs while the user's change comes, however slow the machine.
        HeldEvaluations hold;
        screen.send("type=Kin_Open filespec='%s'; type=Kin_computeDuvAvoviBegin gridsample=0",
                    inQuotes(file).c_str());
        // The first frame draws the rebuilt panels, the second handles what their checks sent.
        for (int f = 0; f < 2; f++) ASSERT_TRUE(screen.frame());
        ASSERT_TRUE(kinJobIsOpen()) << "the search runs while the panels draw";
        screen.send("type=Kin_duvavoviUserBounds val=1");
        ASSERT_TRUE(screen.frame());
        EXPECT_EQ(screenMessageBoxCount("DuvAvovi"), 1) << "a change is refused";
        TP_REQUEST_duvAvovi(nullptr);
        ASSERT_TRUE(screen.frame());
    }
    ASSERT_TRUE(screentest::finishDuvAvoviSearch(screen));
    EXPECT_EQ(screenMessageBoxCount("DuvAvovi"), 1) << "only the change asked for was refused";
    EXPECT_EQ(screenMessageBoxCount("Computation Running"), 0);
    EXPECT_EQ(gDuvAvoviData.settings.getI("enabled", 0), 0);
    EXPECT_EQ(screen.propI("useParamBounds", "selected"), 0);
    closeBoxes(screen);
}

namespace {

bool unsavedQuestionUp(ScreenHarness& screen) { return screen.propI("unsavedChangesDialog", "hidden", 1) == 0; }

}  // namespace

// A close of a changed project asks, at whatever moment of a search's start it comes: right
// at the request, while a worker takes it, while the search works.
TEST_F(GateScreen, ThreadACloseDuringADuvAvoviStartAlwaysAsks) {
    std::mt19937 rng(87);
    // The project built after the start-up's empty one is unsaved.
    ASSERT_EQ(projectUnsaved(), 1);
    for (int trial = 0; trial < 6; trial++) {
        int at = (int)(rng() % 6);
        screen.send("type=Kin_computeDuvAvoviBegin gridsample=0 restart=1");
        for (int f = 0; f < at; f++) ASSERT_TRUE(screen.frame());
        zglfwSignalClose();
        ASSERT_TRUE(screen.frame()) << "a changed project ended without asking, close " << at << " frames in";
        EXPECT_TRUE(unsavedQuestionUp(screen)) << at;
        EXPECT_FALSE(zglfwWindowCloseSignaled()) << at;
        screen.send("type=Kin_UnsavedChangesAnswer answer=cancel");
        TP_REQUEST_duvAvovi(nullptr);
        ASSERT_TRUE(screentest::finishDuvAvoviSearch(screen)) << at;
        closeBoxes(screen);
        EXPECT_FALSE(unsavedQuestionUp(screen)) << at;
    }
    // A question closed some other way leaves no action waiting unseen: the next close asks.
    zglfwSignalClose();
    ASSERT_TRUE(screen.frame());
    ASSERT_TRUE(unsavedQuestionUp(screen));
    screen.send("type=ZUIHide toZUI=unsavedChangesDialog");
    ASSERT_TRUE(screen.settle());
    ASSERT_FALSE(unsavedQuestionUp(screen));
    zglfwSignalClose();
    ASSERT_TRUE(screen.frame());
    EXPECT_TRUE(unsavedQuestionUp(screen));
}

// With nothing to ask about, a close during a search's start ends the program: the frame
// says so at once and the search stops with the shutdown. (The search's fits are held: a
// result it had already found would be unsaved work, and asked about.)
TEST_F(GateScreen, ThreadACloseOfAnUnchangedProjectDuringADuvAvoviStartEnds) {
    screen.send("type=Kin_ProjectUnchanged");
    ASSERT_TRUE(screen.settle());
    ASSERT_EQ(projectUnsaved(), 0);
    HeldEvaluations hold;
    screen.send("type=Kin_computeDuvAvoviBegin gridsample=0 restart=1");
    ASSERT_TRUE(screen.frame());
    zglfwSignalClose();
    EXPECT_FALSE(screen.frame());
    EXPECT_FALSE(unsavedQuestionUp(screen));
    // The shutdown joins the search's workers while their evaluations are still ours.
    EXPECT_EQ(screen.stop(), 0);
    EXPECT_FALSE(screentest::duvavoviSearching());
}

namespace {

// The frames from a DuvAvovi search's request until its worker has taken it and works, and
// two more: every moment of the start a close can come in. A loaded machine's worker starts
// many frames later, but those frames are all one moment (the request queued, no worker yet):
// the first twelve stand for them, so the trials do not grow with the load.
int framesOfADuvAvoviStart(ScreenHarness& screen) {
    screen.send("type=Kin_computeDuvAvoviBegin gridsample=0 restart=1");
    int frames = 0;
    while (frames < 12 && !kinJobDuvAvoviWorking()) {
        if (!screen.frame()) return -1;
        frames++;
    }
    TP_REQUEST_duvAvovi(nullptr);
    if (!screentest::finishDuvAvoviSearch(screen)) return -1;
    return frames + 2;
}

// Frames until the close is acted on: the program ends (false) or the question shows.
bool closeActedOn(ScreenHarness& screen, bool& ended) {
    ended = false;
    for (int f = 0; f < 20; f++) {
        if (!screen.frame()) return ended = true;
        if (unsavedQuestionUp(screen)) return true;
    }
    return false;
}

}  // namespace

// The window's close box, pressed at every frame of a DuvAvovi search's start, reaches the
// plug-in through the display server and the window system: a changed project asks each
// time, and the window stays until the user has answered.
TEST_F(GateScreen, ThreadTheCloseBoxIsActedOnAtEveryFrameOfADuvAvoviStart) {
    int frames = framesOfADuvAvoviStart(screen);
    ASSERT_GT(frames, 0);
    closeBoxes(screen);
    for (int at = 0; at <= frames; at++) {
        gProjectChanged = 1;
        screen.send("type=Kin_computeDuvAvoviBegin gridsample=0 restart=1");
        for (int f = 0; f < at; f++) ASSERT_TRUE(screen.frame());
        ASSERT_TRUE(screenCloseBox());
        bool ended = false;
        EXPECT_TRUE(closeActedOn(screen, ended)) << "the close " << at << " frames in was lost";
        ASSERT_FALSE(ended) << "a changed project ended without asking, close " << at << " frames in";
        EXPECT_FALSE(zglfwWindowCloseSignaled()) << at;
        screen.send("type=Kin_UnsavedChangesAnswer answer=cancel");
        TP_REQUEST_duvAvovi(nullptr);
        ASSERT_TRUE(screentest::finishDuvAvoviSearch(screen)) << at;
        closeBoxes(screen);
        ASSERT_FALSE(unsavedQuestionUp(screen)) << at;
    }
}

// An unchanged project's close box at a given frame of a DuvAvovi start ends the program,
// and its shutdown ends too: the search's workers are stopped and joined wherever the start
// was. One program per frame.
struct CloseOffsetScreen : GateScreen, ::testing::WithParamInterface<int> {
    // A program that ended has nothing left to stop.
    void TearDown() override {
        if (screen.started) GateScreen::TearDown();
    }
};

TEST_P(CloseOffsetScreen, ThreadTheCloseBoxOfAnUnchangedProjectEndsTheProgram) {
    projectSaved();
    // A search that ended before the close would leave results to save, and be asked about.
    HeldEvaluations hold;
    screen.send("type=Kin_computeDuvAvoviBegin gridsample=0 restart=1");
    for (int f = 0; f < GetParam(); f++) ASSERT_TRUE(screen.frame());
    ASSERT_TRUE(screenCloseBox());
    bool ended = false;
    EXPECT_TRUE(closeActedOn(screen, ended)) << "the close was lost";
    EXPECT_TRUE(ended);
    EXPECT_FALSE(unsavedQuestionUp(screen));
    EXPECT_EQ(screen.stop(), 0);
}

INSTANTIATE_TEST_SUITE_P(Frames, CloseOffsetScreen, ::testing::Values(0, 1, 3, 6));

// A fit running after an earlier one: the earlier fit's row is disabled where it stands (the
// panel does not move), and its Accept, Refine, Revert and Discard, sent in the request's own
// batch, are refused with a box.
TEST_F(GateScreen, ThreadThePreviousFitsRowIsDisabledAndRefusedWhileAFitRuns) {
    fitAll();
    screen.send("type=Kin_ExpViewRebuild");
    ASSERT_TRUE(screen.settle());
    ASSERT_EQ(screen.propI("acceptFit", "hidden", 1), 0);
    const char* const row[] = {"acceptFit", "refineFit", "revertFit", "discardFit", "exportFit"};
    std::vector<int> hiddenBefore;
    for (const char* b : row) hiddenBefore.push_back(screen.propI(b, "hidden", 0));
    float rowX = 0, rowY = 0;
    screen.widget("acceptFit")->getWindowXY(rowX, rowY);
    double rate = kSystem.paramGetReactionRate(0);
    int reverts = revertToParamsStack.count;
    {
        // The fit's evaluations wait on its worker: the fit surely runs while the row is
        // looked at, however fast the machine.
        HeldEvaluations hold;
        screen.send("type=Kin_PerformModelFit domain=2 warnedAboutNormalization=1; type=Kin_CopyFitToModel; "
                    "type=Kin_RefineFit; type=Kin_RevertParams; type=Kin_DiscardFit");
        ASSERT_TRUE(screen.frame());
        EXPECT_EQ(screenMessageBoxCount("Computation Running"), 4);
        for (size_t i = 0; i < hiddenBefore.size(); i++) {
            EXPECT_EQ(screen.propI(row[i], "hidden", 0), hiddenBefore[i]) << row[i];
            EXPECT_EQ(screen.propI(row[i], "disabled", 0), 1) << row[i];
        }
        float x = 0, y = 0;
        screen.widget("acceptFit")->getWindowXY(x, y);
        EXPECT_FLOAT_EQ(y, rowY) << "the row moved";
        EXPECT_EQ(kSystem.paramGetReactionRate(0), rate);
        EXPECT_EQ(revertToParamsStack.count, reverts);
        screen.send("type=Kin_StopFitting");
        ASSERT_TRUE(screen.frame());
    }
    ASSERT_TRUE(screentest::finishDuvAvoviSearch(screen));
    closeBoxes(screen);
    EXPECT_EQ(kinJobIsOpen(), 0);
}
