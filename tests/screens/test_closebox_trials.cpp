// The window's close box pressed right after key presses, both sent through the display
// server as a keyboard and a window manager send them: idle, and while each kind of job
// runs (a fit, boundary refits, a DuvAvovi search, an import in its mapper). Every close
// is acted on: a changed project asks, an unchanged one ends. Each close is waited for
// until the question shows or the program ends, with a bound only a hang reaches, so no
// trial depends on the machine's speed. KIN_CLOSE_TRIALS sets the trials per kind (a long
// run by hand); the default keeps the run short.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "_kin.h"
#include "cpui_project.h"
#include "duvavovi_fixture.h"
#include "held_evaluations.h"
#include "kin_jobs.h"
#include "kin_thread2.h"
#include "screen_harness.h"
#include "screen_model.h"
#include "zglfw3tools.h"
#include "zmsg.h"
#include "ztime.h"
#include "zui.h"

namespace {

bool questionUp(ScreenHarness& screen) { return screen.propI("unsavedChangesDialog", "hidden", 1) == 0; }

int trialsPerKind() {
    const char* env = getenv("KIN_CLOSE_TRIALS");
    int n = env ? atoi(env) : 0;
    return n > 0 ? n : 6;
}

// Keys a user presses in passing; none is bound to an action of its own.
const char* const kKeys[] = {"a", "z", "Left", "Right", "Up", "Down", "Home", "BackSpace"};

// What became of a close.
enum CloseOutcome { CLOSE_LOST, CLOSE_ASKED, CLOSE_ENDED };

// Frames until the close is acted on; a frame that ends the program is the end.
CloseOutcome waitForClose(ScreenHarness& screen) {
    double limit = zTimeNow() + kHangSeconds;
    while (zTimeNow() < limit) {
        if (!screen.frame()) return CLOSE_ENDED;
        if (questionUp(screen)) return CLOSE_ASKED;
    }
    return CLOSE_LOST;
}

template <class Done>
bool framesUntil(ScreenHarness& screen, Done done) {
    double limit = zTimeNow() + kHangSeconds;
    while (!done() && zTimeNow() < limit)
        if (!screen.frame()) return false;
    return done();
}

std::string writeImportFile(ScreenHarness& screen) {
    std::string path = screen.dir.file("counting.txt");
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) return "";
    fputs("time\tA\n", f);
    for (int i = 1; i <= 10; i++) fprintf(f, "%d\t%d\n", i, i);
    fclose(f);
    return path;
}

// A job the close comes during: begun before the key, ended after the question.
struct Job {
    const char* what;
    void (*begin)(ScreenHarness&);
    bool (*running)();
    void (*end)(ScreenHarness&);
};

std::string gImportFile;

bool fitWorks() { return kinJobIsOpen() != 0; }
bool importShown() {
    ZUI* mapper = ZUI::zuiFindByName("importMapperDlg2");
    return mapper && !mapper->getI("hidden", 1);
}
bool nothing() { return true; }

void endFitJob(ScreenHarness& screen) {
    screen.send("type=Kin_StopFitting");
    TP_REQUEST_duvAvovi(nullptr);
    framesUntil(screen, [] { return !kinJobIsOpen() && !screentest::duvavoviSearching(); });
}

const Job kJobs[] = {
    {"idle", [](ScreenHarness&) {}, nothing, [](ScreenHarness&) {}},
    {"boundary refits", [](ScreenHarness& s) { s.send("type=Kin_PlotStdErrBoundsFits val=1"); }, fitWorks,
     [](ScreenHarness& s) {
         endFitJob(s);
         s.send("type=Kin_PlotStdErrBoundsFits val=0");
     }},
    {"a fit", [](ScreenHarness& s) { s.send("type=Kin_PerformModelFit domain=2 warnedAboutNormalization=1"); },
     fitWorks, endFitJob},
    {"a DuvAvovi search", [](ScreenHarness& s) { s.send("type=Kin_computeDuvAvoviBegin gridsample=0 restart=1"); },
     fitWorks, endFitJob},
    {"an import",
     [](ScreenHarness& s) {
         s.send("type=Kin_BeginImportData2 filespec='%s' importDataType=0", escapeQuotes(gImportFile.c_str(), 1));
     },
     importShown, [](ScreenHarness& s) { s.send("type=Kin_CancelImportData2"); }},
};

// Two experiments observing B with data: a changed project, so that every close asks.
struct CloseBoxScreen : ScreenTest {
    void SetUp() override {
        ScreenTest::SetUp();
        ASSERT_TRUE(screen.start());
        screentest::buildModel(2, true);
        experimentSelected = 0;
        screen.send("type=Kin_ModelDirty exp=-1; type=Kin_ExpViewRebuild; type=Kin_UpdateProjectDataList");
        ASSERT_TRUE(screen.settle(kHangSeconds));
        gImportFile = writeImportFile(screen);
        ASSERT_FALSE(gImportFile.empty());
    }
};

}  // namespace

TEST_F(CloseBoxScreen, EveryCloseRightAfterKeysAsksIdleAndDuringEachJob) {
    // The refits start from a finished fit.
    screen.send("type=Kin_PerformModelFit domain=2 warnedAboutNormalization=1");
    ASSERT_TRUE(framesUntil(screen, [] { return !kinJobIsOpen(); }));
    ASSERT_TRUE(screen.settle(kHangSeconds));
    ASSERT_EQ(projectUnsaved(), 1);
    std::mt19937 rng(98);
    int trials = trialsPerKind();
    for (const Job& job : kJobs) {
        int lost = 0;
        double kindBegun = zTimeNow();
        for (int t = 0; t < trials; t++) {
            // The job's evaluations wait on its worker: the close surely comes while it runs.
            HeldEvaluations hold;
            job.begin(screen);
            ASSERT_TRUE(framesUntil(screen, job.running)) << job.what << " did not begin";
            int before = (int)(rng() % 4), after = (int)(rng() % 4), keys = 1 + (int)(rng() % 3);
            for (int f = 0; f < before; f++) ASSERT_TRUE(screen.frame());
            std::string pressed;
            for (int k = 0; k < keys; k++) {
                const char* key = kKeys[rng() % (sizeof kKeys / sizeof kKeys[0])];
                ASSERT_TRUE(screenKeyThroughDisplay(key));
                pressed += std::string(" ") + key;
            }
            for (int f = 0; f < after; f++) ASSERT_TRUE(screen.frame());
            ASSERT_TRUE(screenCloseBox());
            CloseOutcome outcome = waitForClose(screen);
            ASSERT_NE(outcome, CLOSE_ENDED) << job.what << ": a changed project ended without asking";
            if (outcome == CLOSE_LOST) lost++;
            EXPECT_EQ(outcome, CLOSE_ASKED) << job.what << ", trial " << t << ": the close after keys" << pressed
                                            << " and " << after << " frames was lost";
            EXPECT_FALSE(zglfwWindowCloseSignaled()) << job.what;
            screen.send("type=Kin_UnsavedChangesAnswer answer=cancel");
            job.end(screen);
            ASSERT_TRUE(screen.settle(kHangSeconds)) << job.what;
            ASSERT_FALSE(questionUp(screen)) << job.what;
        }
        printf("%s: %d of %d closes lost (%.1f s)\n", job.what, lost, trials, zTimeNow() - kindBegun);
    }
}

// An unchanged project's close right after a key ends the program, idle and during a job.
struct UnchangedCloseScreen : CloseBoxScreen, ::testing::WithParamInterface<int> {};

TEST_P(UnchangedCloseScreen, TheCloseRightAfterAKeyEndsTheProgram) {
    const Job& job = kJobs[GetParam()];
    screen.send("type=Kin_ProjectUnchanged");
    ASSERT_TRUE(screen.settle(kHangSeconds));
    ASSERT_EQ(projectUnsaved(), 0);
    HeldEvaluations hold;
    job.begin(screen);
    ASSERT_TRUE(framesUntil(screen, job.running)) << job.what;
    ASSERT_TRUE(screenKeyThroughDisplay("Left"));
    ASSERT_TRUE(screenCloseBox());
    EXPECT_EQ(waitForClose(screen), CLOSE_ENDED) << job.what;
    EXPECT_EQ(screen.stop(), 0);
}

// Idle and during a fit; the DuvAvovi search's start has its own (test_kin_ui_gate.cpp).
INSTANTIATE_TEST_SUITE_P(Jobs, UnchangedCloseScreen, ::testing::Values(0, 2));
