// A soak of the window against its background work: a project with a titration, a series
// and a fit, opened, edited, drawn and saved while the simulations run behind it. Under
// ThreadSanitizer (scripts/test-tsan.sh) any report fails it. In CI it runs one round;
// KIN_THREAD_SOAK_ROUNDS sets how many by hand (say 200 for a long run).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "_kin.h"
#include "duvavovi_fixture.h"
#include "kin_data.h"
#include "kin_fit_funjac.h"
#include "kin_loadsave.h"
#include "kin_thread2.h"
#include "kin_threadpool.h"
#include "kin_ui_names.h"
#include "read_all.h"
#include "screen_harness.h"
#include "screen_model.h"
#include "screen_project_files.h"
#include "ui_zuilist_data.h"
#include "ztime.h"
#include "zmsg.h"
#include "zui.h"

namespace {

const int kTitrationPoints = 30;

int soakRounds() {
    const char* text = getenv("KIN_THREAD_SOAK_ROUNDS");
    int n = text ? atoi(text) : 0;
    return n > 0 ? n : 1;
}

std::string inQuotes(const std::string& path) { return escapeQuotes(path.c_str(), 1); }

int poolTasks() {
    if (!g_pThreadPool) return 0;
    g_pThreadPool->lockTaskList();
    int n = g_pThreadPool->taskCount(nullptr, nullptr, nullptr);
    g_pThreadPool->unlockTaskList();
    return n;
}

bool working() { return kin::simulationsPending() || poolTasks() > 0 || screentest::duvavoviSearching(); }

// Every experiment plot is drawn in the next frame, whether its data changed or not.
void dirtyPlots() {
    for (int i = 0; i < kSystem.experiments.count; i++) {
        if (ZUI* plot = ZUI::zuiFindByName(kinWidgetName("Kin_ExperimentPlot", i).c_str())) plot->dirty(0, 0, 0, 0);
    }
}

// Frames that draw every plot while the background works; at the given frame the message
// is sent in the midst of that work. False when a frame failed or the work never ended.
bool drawWhileWorking(ScreenHarness& screen, int atFrame = -1, const std::string& msg = "") {
    double limit = zTimeNow() + 600;  // only a hang reaches it
    for (int frame = 0; zTimeNow() < limit; frame++) {
        if (frame == atFrame) screen.send("%s", msg.c_str());
        dirtyPlots();
        if (!screen.frame()) return false;
        if (frame >= atFrame && !working()) return screen.settle();
    }
    return false;
}

KineticExperiment* titrationMaster() {
    for (int i = 0; i < kSystem.experiments.count; i++) {
        KineticExperiment* e = kSystem.experiments.vec[i];
        if (e->isMaster() && e->viewInfo.getI("isEquilibrium", 0)) return e;
    }
    return nullptr;
}

}  // namespace

TEST(ThreadSoak, TitrationSeriesAndFitOpenedEditedDrawnAndSavedWhileTheySimulate) {
    // The software renderer's own threads share buffers in ways ThreadSanitizer cannot
    // follow; rasterising on the main thread leaves only the program's threads to judge.
    setenv("LP_NUM_THREADS", "0", 1);
    ScreenHarness screen;
    ASSERT_NE(getenv("DISPLAY"), nullptr) << "run under xvfb-run";
    ASSERT_TRUE(screen.start());
    ASSERT_NO_FATAL_FAILURE(screentest::buildTitrationAndSeriesProject(screen, kTitrationPoints));
    if (HasFatalFailure()) return;
    std::string path = screen.dir.file("soak.mec");
    screen.send("type=Kin_Save filespec='%s'", inQuotes(path).c_str());
    ASSERT_TRUE(screen.settle());

    // Opened: every experiment simulates again, the titration among them.
    ASSERT_TRUE(drawWhileWorking(screen, 0, "type=Kin_Open filespec='" + inQuotes(path) + "'"));
    ASSERT_EQ(kSystem.experiments.count, 5);
    int rounds = soakRounds();
    for (int round = 0; round < rounds; round++) {
        SCOPED_TRACE(round);
        // A rate edit simulates everything; the repository list, a save and the fit come
        // while it runs.
        screen.send("type=Kin_RateValueEdit which=0 val=%g", 2.0 + 0.25 * (round % 4));
        ASSERT_TRUE(drawWhileWorking(screen, 1, "type=Kin_UpdateProjectDataList"));
        screen.send("type=Kin_RateValueEdit which=1 val=%g", 1.0 + 0.25 * (round % 3));
        ASSERT_TRUE(drawWhileWorking(screen, 1, "type=Kin_Save filespec='" + inQuotes(path) + "'"));
        // A titration's points changed: a structural edit while it may still run.
        screen.send("type=Kin_ExperimentSelect expNum=0; "
                    "type=Kin_InitialConcSeriesEdit exp=0 which=%d seriesCount=2 isEquilibrium=1 val0=0.1 "
                    "val1=10 start=0.1 end=%g steps=%d",
                    kSystem.reagentFindByName("B"), 10.0 + round % 2, kTitrationPoints - round % 2);
        ASSERT_TRUE(drawWhileWorking(screen, 2, "type=Kin_PerformModelFit domain=2 warnedAboutNormalization=1"));
        ASSERT_TRUE(screentest::finishDuvAvoviSearch(screen, 600));
    }

    // What the window drew is what the runs made: the titration's points, and the
    // series members on their master's steps.
    KineticExperiment* master = titrationMaster();
    ASSERT_NE(master, nullptr);
    {
        PMutexLock lock(master->traceMutex);
        EXPECT_EQ(master->traceOC.cols, master->viewInfo.getI("eqSteps", 0));
    }
    KineticExperiment* series = kSystem.experiments.vec[kSystem.experiments.count - 1];
    KineticExperiment* seriesMaster = kSystem.seriesMaster(series);
    ASSERT_NE(seriesMaster, nullptr);
    EXPECT_EQ(series->simulationDuration(), seriesMaster->simulationDuration());

    // The last save, written once nothing runs and every plot has drawn what the runs made
    // (an auto-scaled plot stores the range it last drew), opens again, and saved once more
    // repeats its bytes.
    ASSERT_TRUE(drawWhileWorking(screen));
    screen.send("type=Kin_Save filespec='%s'", inQuotes(path).c_str());
    ASSERT_TRUE(screen.settle());
    std::string saved = readAll(path);
    ASSERT_FALSE(saved.empty());
    ASSERT_TRUE(drawWhileWorking(screen, 0, "type=Kin_Open filespec='" + inQuotes(path) + "'"));
    EXPECT_EQ(kSystem.experiments.count, 5);
    ASSERT_NE(titrationMaster(), nullptr);
    screen.send("type=Kin_Save filespec='%s'", inQuotes(path).c_str());
    ASSERT_TRUE(screen.settle());
    std::string resaved = readAll(path);
    EXPECT_TRUE(resaved == saved) << screentest::firstDifference(saved, resaved);
}

// The repository's analytic fit runs on a worker, on copies of the traces: meanwhile the window
// draws the repository's plot with the fit's curve, and is asked to store the fit's sigma on
// the traces, which waits for the fit's end.
TEST(ThreadSoak, RepositoryFitDrawnAndItsSigmaAskedForWhileItRuns) {
    setenv("LP_NUM_THREADS", "0", 1);
    ScreenHarness screen;
    ASSERT_NE(getenv("DISPLAY"), nullptr) << "run under xvfb-run";
    ASSERT_TRUE(screen.start());
    modelClear(1);
    // A rising exponential of 20000 points with a ripple the fit cannot follow.
    const int n = 20000;
    KineticTrace* data = new KineticTrace;
    data->init(1, n, 0, 0);
    data->cols = n;
    for (int i = 0; i < n; i++) {
        double t = 3.0 * i / (n - 1);
        data->set(i, 0, t, 0.2 + 1.5 * (1 - exp(-2.5 * t)) + 0.01 * sin(37.0 * i), nullptr);
    }
    v2::ZTLVec<KineticTrace*> traces;
    traces.add(data);
    TraceCollection* c = projectData.addAsCollection(traces);
    ASSERT_NE(c, nullptr);
    int id = c->ids[0];
    screen.send("type=Kin_UpdateProjectDataList");
    ASSERT_TRUE(screen.settle());
    setSelectedCollection(c, 1);
    screen.send("type=Kin_ShowRawDataFitting set=1");
    for (int i = 1; i <= 17; i++) screen.send("type=ZUISet key=selected val=%d toZUI=rd_ft%d", i == FT_EXP1, i);
    ASSERT_TRUE(screen.settle());

    int rounds = soakRounds();
    for (int round = 0; round < rounds; round++) {
        SCOPED_TRACE(round);
        // The sigma is asked for as the fit has just been handed to the worker.
        screen.send("type=Kin_PerformAnalyticFit repo=1");
        screen.send("type=Kin_AssignSigma repo=1");
        ZUI* plot = screen.widget(("Kin_DataPlot" + std::to_string(c->properties.getI("id", -1))).c_str());
        ASSERT_NE(plot, nullptr);
        double limit = zTimeNow() + 600;  // only a hang reaches it
        int frame = 0;
        for (; zTimeNow() < limit; frame++) {
            plot->dirty(0, 0, 0, 0);
            ASSERT_TRUE(screen.frame());
            if (frame >= 1 && !working() && !repoFit.busy.load()) break;
        }
        ASSERT_TRUE(screen.settle());
        ASSERT_EQ(repoSystem.experiments.count, 1);
        EXPECT_GT(repoFit.sigma, 0);
        // Refused: the running fit had no sigma yet (0 or the last fit's was stored).
        EXPECT_GE(screenMessageBoxCount("Fit Running"), 1);
        EXPECT_FALSE(projectData.getTraceFromId(id)->attributes.has("sigmaAvgAFit"));
    }
    // Asked for once the fit has ended, the sigma is stored on the repository's trace.
    screen.send("type=Kin_AssignSigma repo=1");
    ASSERT_TRUE(screen.settle());
    KineticTrace* t = projectData.getTraceFromId(id);
    ASSERT_NE(t, nullptr);
    EXPECT_DOUBLE_EQ(t->attributes.getD("sigmaAvgAFit", 0), repoFit.sigma);
}
