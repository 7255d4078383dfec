// The recompute protocol in the running program: "Kin_ModelDirty" through request,
// simulation and harvest to the total shown; marks without experiments; held requests
// while suspended; experiments that can never be simulated; the idle sleep and the idle
// frames' pass over the experiments.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "_kin.h"
#include "cpui_project.h"
#include "kin_duvavovi2.h"
#include "kin_threadpool.h"
#include "kin_tuning.h"
#include "kineticbase_trace.h"
#include "main.h"
#include "screen_harness.h"
#include "screen_model.h"
#include "screen_pointer.h"
#include "zglfw3tools.h"
#include "zmsg.h"
#include "ztime.h"
#include "zui.h"

using screentest::buildModel;
using screentest::countState;

namespace {

std::vector<std::string> harvested;
void recordResidualPlot(ZHashTable* m) { harvested.push_back(m->getS("expIndex", "")); }

}  // namespace

TEST_F(ScreenTest, ModelDirtyForAllSimulatesHarvestsAndShowsTheTotal) {
    ASSERT_TRUE(screen.start());
    buildModel(3, true);
    zMsgSetHandler("Kin_ResidualPlotUpdate", recordResidualPlot);
    screen.send("type=Kin_ModelDirty exp=-1");
    ASSERT_TRUE(screen.frame());
    // Marked and requested in the same frame.
    EXPECT_EQ(countState(SIM_IDLE), 0);
    ASSERT_TRUE(screen.settle());
    EXPECT_EQ(countState(SIM_IDLE), 3);
    EXPECT_EQ(harvested, std::vector<std::string>({"0", "1", "2"}));
    double sum = 0;
    for (int i = 0; i < 3; i++) {
        KineticExperiment* e = kSystem.experiments.vec[i];
        ASSERT_EQ(e->traceOC.cols > 0, true);
        sum += e->getSeriesSSE();
        char text[64];
        int len = sizeof text;
        EXPECT_EQ(std::string(e->viewInfo.getS("chi2Normalized", "", text, &len)), "None");
    }
    EXPECT_GT(sum, 0);
    char expected[64];
    snprintf(expected, sizeof expected, "%g %s", sum, "None");
    EXPECT_EQ(screen.prop("totalSSEValue", "text"), expected);
    EXPECT_DOUBLE_EQ(totalSSE, sum);
}

TEST_F(ScreenTest, ModelDirtyWithoutExperimentsMarksTheResultsOutOfDate) {
    ASSERT_TRUE(screen.start());
    buildModel(2, false);
    ASSERT_TRUE(screen.settle());
    gLastModelFitDirty = 0;
    gDuvAvoviData.stale = 0;
    screen.widget("fitStatus")->putS("text", "");
    screen.widget("duvavoviStatus2")->putS("text", "");
    // A fit's results are shown: the note speaks of them (without one it would not).
    screen.widget("g_fitResultPanel")->putI("hidden", 0);
    screen.send("type=Kin_ModelDirty exp=-2");
    ASSERT_TRUE(screen.frame());
    EXPECT_EQ(countState(SIM_IDLE), 2);
    EXPECT_EQ(gLastModelFitDirty, 1);
    EXPECT_EQ(gDuvAvoviData.stale.load(), 1);
    EXPECT_EQ(screen.prop("fitStatus", "text"), "Settings have changed since this fit was computed.");
    EXPECT_EQ(screen.prop("duvavoviStatus2", "text"), "Settings have changed since DuvAvovi was computed.");
}

// A recompute (ctrl-a, a smoothing change) simulates the same settings again, and a
// DuvAvovi setting is none of the fit's: neither says the fit is out of date. The DuvAvovi
// setting does say so of DuvAvovi; the recompute of neither.
TEST_F(ScreenTest, RecomputeAndDuvAvoviSettingLeaveTheFitCurrent) {
    ASSERT_TRUE(screen.start());
    buildModel(2, false);
    ASSERT_TRUE(screen.settle());
    screen.widget("g_fitResultPanel")->putI("hidden", 0);
    struct Case {
        const char* msg;
        int duvavoviStale;
    } cases[] = {{"type=Kin_ModelDirty exp=-1 recompute=1", 0}, {"type=Kin_SSEThreshold", 1}};
    for (const Case& c : cases) {
        gLastModelFitDirty = 0;
        gDuvAvoviData.stale = 0;
        screen.widget("fitStatus")->putS("text", "");
        screen.widget("duvavoviStatus2")->putS("text", "");
        screen.send("%s", c.msg);
        ASSERT_TRUE(screen.settle());
        EXPECT_EQ(gLastModelFitDirty, 0) << c.msg;
        EXPECT_EQ(screen.prop("fitStatus", "text"), "") << c.msg;
        EXPECT_EQ(gDuvAvoviData.stale.load(), c.duvavoviStale) << c.msg;
    }
}

TEST_F(ScreenTest, RequestsHeldWhileSuspendedAreSentInOrderOnResume) {
    ASSERT_TRUE(screen.start());
    buildModel(3, false);
    ASSERT_TRUE(screen.settle());
    screen.send("type=Kin_suspendCalculationToggle");
    ASSERT_TRUE(screen.frame());
    EXPECT_EQ(screen.prop("kinCalculationToggleButton", "text"), "Resume");
    for (int exp : {2, 2, 2, 0}) screen.send("type=Kin_ExpValueEdited exp=%d", exp);
    ASSERT_TRUE(screen.settle());
    // Marked where they were edited, and nothing simulated or waited for until the resume.
    EXPECT_EQ(kSystem.experiments.vec[0]->simState, (int)SIM_NEEDS);
    EXPECT_EQ(kSystem.experiments.vec[1]->simState, (int)SIM_IDLE);
    EXPECT_EQ(kSystem.experiments.vec[2]->simState, (int)SIM_NEEDS);
    EXPECT_EQ(kin::simulationsPending(), 0);
    EXPECT_EQ(Kin_suspendedExps, std::set<int>({0, 2}));
    screen.send("type=Kin_suspendCalculationToggle");
    ASSERT_TRUE(screen.settle());
    EXPECT_EQ(screen.prop("kinCalculationToggleButton", "text"), "Pause");
    EXPECT_TRUE(Kin_suspendedExps.empty());
    EXPECT_EQ(countState(SIM_IDLE), 3);
    std::string log = screen.traceLog();
    size_t first = log.find("Sending Kin_ModelDirty for queued exp 0\n");
    size_t second = log.find("Sending Kin_ModelDirty for queued exp 2\n");
    ASSERT_NE(first, std::string::npos) << log;
    ASSERT_NE(second, std::string::npos);
    EXPECT_LT(first, second);
}

// B(t) of the screen model's A = B (k+1 = 2, k-1 = 1) from A0 with no B.
double exactB(double a0, double t) { return a0 * 2.0 * (1.0 - exp(-3.0 * t)) / 3.0; }

// An edit made while suspended is simulated on resume at the settings it made, also when
// an experiment before the edited one was deleted meanwhile, so that the held index names
// another experiment or none; the total shown is then what a fresh computation gives.
TEST_F(ScreenTest, HeldEditIsSimulatedOnResumeAfterAnEarlierExperimentWasDeleted) {
    ASSERT_TRUE(screen.start());
    buildModel(3, true);
    screen.send("type=Kin_ModelDirty exp=-1");
    ASSERT_TRUE(screen.settle());
    const int a = kSystem.reagentFindByName("A");
    KineticExperiment* edited = kSystem.experiments.vec[2];
    screen.send("type=Kin_suspendCalculationToggle");
    ASSERT_TRUE(screen.frame());
    kSystem.paramSetIC(2, a, 0.5);
    screen.send("type=Kin_ExpValueEdited exp=2");
    ASSERT_TRUE(screen.settle());
    experimentSelected = 0;
    screen.send("type=Kin_DeleteExperiment");
    ASSERT_TRUE(screen.settle());
    ASSERT_EQ(kSystem.experiments.count, 2);
    ASSERT_EQ(kSystem.experiments.vec[1], edited);
    ASSERT_EQ(kSystem.paramGetIC(1, a), 0.5);
    screen.send("type=Kin_suspendCalculationToggle");
    ASSERT_TRUE(screen.settle());
    EXPECT_EQ(countState(SIM_IDLE), 2);
    for (double t : {0.25, 1.0, 3.0}) EXPECT_NEAR(edited->getTraceOCSLERP(t, 0, 0), exactB(0.5, t), 1e-4) << t;
    const std::string shown = screen.prop("totalSSEValue", "text");
    screen.send("type=Kin_ModelDirty exp=-1 recompute=1");
    ASSERT_TRUE(screen.settle());
    EXPECT_EQ(screen.prop("totalSSEValue", "text"), shown);
}

// What a held request says besides its experiments counts as it would have unheld: on
// resume a recompute, a load, a copy of the fitted values or a DuvAvovi setting made while
// suspended does not call the fit out of date; an edit does, unless a fit came after it.
// The project is unsaved after whatever changed what a save writes (a copy of fitted
// values, a DuvAvovi setting, an edit), unless a save came after it.
TEST_F(ScreenTest, HeldRequestsKeepWhatTheySayOnResume) {
    ASSERT_TRUE(screen.start());
    buildModel(2, false);
    ASSERT_TRUE(screen.settle());
    screen.widget("g_fitResultPanel")->putI("hidden", 0);
    const char* staleFit = "Settings have changed since this fit was computed.";
    int gridSteps = Kin_duvavoviGridSteps;
    enum Edit { kNone, kRate, kGridSteps, kDuration };
    struct Case {
        const char* held;
        const char* then;  // sent while still suspended, or null
        int fitEnds;       // a fit completes while still suspended
        int fitStale, duvavoviStale, changed;
        Edit edit;  // what the user changed before the held request
    } cases[] = {
        {"type=Kin_ModelDirty exp=-1 recompute=1", nullptr, 0, 0, 0, 0, kNone},
        {"type=Kin_ModelDirty exp=-1 modelLoad=1", nullptr, 0, 0, 0, 0, kNone},
        {"type=Kin_ModelDirty exp=-1 copyFit=1", nullptr, 0, 0, 1, 1, kRate},
        {"type=Kin_Gridsteps", nullptr, 0, 0, 1, 1, kGridSteps},
        {"type=Kin_ExpValueEdited exp=1", nullptr, 0, 1, 1, 1, kDuration},
        // Saved while paused: the resume is itself a change a save writes.
        {"type=Kin_ExpValueEdited exp=1", "type=Kin_ProjectUnchanged", 0, 1, 1, 1, kDuration},
        {"type=Kin_ExpValueEdited exp=1", nullptr, 1, 0, 1, 1, kDuration},
    };
    int step = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.held) + (c.then ? "; " : "") + (c.then ? c.then : "") +
                     (c.fitEnds ? "; a fit" : ""));
        screen.send("type=Kin_ProjectUnchanged");
        ASSERT_TRUE(screen.settle());
        ASSERT_EQ(projectUnsaved(), 0);
        gLastModelFitDirty = 0;
        gDuvAvoviData.stale = 0;
        screen.widget("fitStatus")->putS("text", "");
        screen.widget("duvavoviStatus2")->putS("text", "");
        step++;
        if (c.edit == kRate) kSystem.paramSetReactionRate(0, 2.0 + step);
        if (c.edit == kGridSteps) Kin_duvavoviGridSteps = gridSteps + step;
        if (c.edit == kDuration) kSystem.experiments.vec[1]->mixstepSetDuration(0, 3.0 + step);
        screen.send("type=Kin_suspendCalculationToggle");
        screen.send("%s", c.held);
        ASSERT_TRUE(screen.settle());
        if (c.then) screen.send("%s", c.then);
        ASSERT_TRUE(screen.settle());
        if (c.fitEnds) {
            // What a completed fit does to the fit's state.
            gLastModelFitDirty = 0;
            screen.widget("fitStatus")->putS("text", "");
        }
        screen.send("type=Kin_suspendCalculationToggle");
        ASSERT_TRUE(screen.settle());
        ASSERT_EQ(Kin_suspendCalculation, 0);
        EXPECT_EQ(countState(SIM_IDLE), 2);
        EXPECT_EQ(gLastModelFitDirty, c.fitStale);
        EXPECT_EQ(screen.prop("fitStatus", "text"), c.fitStale ? staleFit : "");
        EXPECT_EQ(gDuvAvoviData.stale.load(), c.duvavoviStale);
        EXPECT_EQ(projectUnsaved(), c.changed);
        if (c.then) {
            // Paused again, the project is as it was saved: the held request added nothing.
            screen.send("type=Kin_suspendCalculationToggle");
            ASSERT_TRUE(screen.settle());
            EXPECT_EQ(projectUnsaved(), 0);
            screen.send("type=Kin_suspendCalculationToggle");
            ASSERT_TRUE(screen.settle());
            ASSERT_EQ(Kin_suspendCalculation, 0);
        }
    }
    Kin_duvavoviGridSteps = gridSteps;
}

// An experiment without reagents (every starting concentration 0) is never requested: it
// stays marked, yet the frame settles, idles and counts a loaded project as simulated.
TEST_F(ScreenTest, ExperimentThatCanNeverBeSimulatedDoesNotKeepTheFrameBusy) {
    ASSERT_TRUE(screen.start());
    buildModel(2, false);
    kSystem.paramSetIC(1, kSystem.reagentFindByName("A"), 0.0);
    ASSERT_EQ(kSystem.experiments.vec[1]->reagentsEmpty(), 1);
    options.putS("Kin_lastMecLoaded", "/somewhere/project.mec");
    screen.send("type=Kin_ModelDirty exp=1 modelLoad=1");
    ASSERT_TRUE(screen.settle());
    EXPECT_EQ(kSystem.experiments.vec[1]->simState, (int)SIM_NEEDS);
    EXPECT_EQ(kin::simulationsPending(), 0);
    EXPECT_EQ(gFirstSimulation, 0);
    EXPECT_EQ(std::string(options.getS("Kin_lastMecLoaded", "")), "/somewhere/project.mec");
}

TEST_F(ScreenTest, IdleFramesUseLittleCpuAndAKeyRestoresTheFrameRate) {
    ASSERT_TRUE(screen.start());
    ASSERT_TRUE(screen.settle());
    // Frames at full rate first (drawing has made what it needs), then the last input
    // lies more than 3 s back, as after a pause of the user's.
    zglfwTouchLastActivity();
    screen.runFor(1.5);
    zglfwLastActivity = zTimeNow() - 10;
    screen.runFor(0.3);
    int frames = 0, idle = 0;
    for (double until = zTimeNow() + 2.0; zTimeNow() < until && screen.frame(); frames++) idle += gIdling;
    EXPECT_EQ(gIdling, 1);
    EXPECT_EQ(idle, frames);
    // Idle frames with nothing to draw wait for input or a wake, up to a second: 2 s hold
    // far fewer than 20 of them and one begun at the end, the bound of the 100 ms sleep
    // they once took. A busy machine only makes them fewer, so this holds under any load.
    EXPECT_LE(frames, 21);
    screen.key("ctrl_z");
    ASSERT_TRUE(screen.frame());
    ASSERT_TRUE(screen.frame());
    EXPECT_EQ(gIdling, 0);
    // After the key no frame idles (a count of frames per second would depend on the
    // machine's load).
    frames = 0;
    idle = 0;
    for (double until = zTimeNow() + 1.0; zTimeNow() < until && screen.frame(); frames++) idle += gIdling;
    EXPECT_EQ(idle, 0);
    EXPECT_GT(frames, 0);
}

void noWork(void*) {}

int poolTasks() {
    g_pThreadPool->lockTaskList();
    int n = g_pThreadPool->taskCount(nullptr, nullptr, nullptr);
    g_pThreadPool->unlockTaskList();
    return n;
}

// Idle, the pass over every experiment waits for what can change them: a message, or a
// pool job, even one that began and ended between two frames. A change with neither
// stays unseen, which is what keeps an idle frame's cost apart from the project's size.
TEST_F(ScreenTest, IdleFramesPassOverTheExperimentsOnlyAfterAMessageOrAPoolJob) {
    ASSERT_TRUE(screen.start());
    buildModel(2, true);
    screen.send("type=Kin_ModelDirty exp=-1");
    ASSERT_TRUE(screen.settle());
    ASSERT_NE(g_pThreadPool, nullptr);
    zglfwLastActivity = zTimeNow() - 10;
    screen.runFor(0.3);
    ASSERT_EQ(gIdling, 1);
    const double shown = totalSSE;
    v2::ZTLVec<double>& sse = kSystem.experiments.vec[0]->ssePerObservable;
    ASSERT_FALSE(sse.empty());
    sse[0] += 1;
    screen.runFor(0.5);
    EXPECT_EQ(totalSSE, shown);

    ASSERT_EQ(g_pThreadPool->setTask("test", noWork, nullptr, 0), 1);
    while (poolTasks()) usleep(1000);
    ASSERT_TRUE(screen.frame());
    EXPECT_DOUBLE_EQ(totalSSE, shown + 1);

    screen.runFor(0.3);
    sse[0] += 1;
    screen.runFor(0.3);
    EXPECT_DOUBLE_EQ(totalSSE, shown + 1);
    screen.send("type=Kin_NoSuchMessage");
    ASSERT_TRUE(screen.frame());
    EXPECT_DOUBLE_EQ(totalSSE, shown + 2);
    EXPECT_EQ(gIdling, 1);
}

// A reference edit rebuilds the measured traces and the residuals without a simulation.
TEST_F(ScreenTest, ChangedDataReferencesAreHarvestedWithoutASimulation) {
    ASSERT_TRUE(screen.start());
    buildModel(2, true);
    screen.send("type=Kin_ModelDirty exp=-1");
    ASSERT_TRUE(screen.settle());
    std::string before = screen.prop("totalSSEValue", "text");
    zMsgSetHandler("Kin_ResidualPlotUpdate", recordResidualPlot);
    TevrolExperiment* e = dynamic_cast<TevrolExperiment*>(kSystem.experiments.vec[1]);
    e->mixstepDataRefsScale(3.0, -1);
    ASSERT_EQ(e->measuredStale, 1);
    ASSERT_TRUE(screen.settle());
    EXPECT_EQ(e->measuredStale, 0);
    EXPECT_EQ(countState(SIM_IDLE), 2);
    EXPECT_EQ(harvested, std::vector<std::string>({"1"}));
    EXPECT_NE(screen.prop("totalSSEValue", "text"), before);
}

// Drags mark nothing unless "continuousSim" is on; commits mark what they edited.
TEST_F(ScreenTest, TwiddlesMarkOnlyWithContinuousSimulationAndEditsAlways) {
    ASSERT_TRUE(screen.start());
    buildModel(3, false);
    ASSERT_TRUE(screen.settle());
    struct Case {
        const char* message;
        int continuous;
        int marked;    // experiments marked by the message
        int twiddling; // gTwiddling afterwards
    };
    const Case cases[] = {
        {"type=Kin_ModelValueTwiddled", 0, 0, 1},
        {"type=Kin_ModelValueEdited", 0, 3, 0},
        {"type=Kin_ModelValueTwiddled", 1, 3, 1},
        {"type=Kin_ExpValueTwiddled exp=1", 0, 0, 1},
        {"type=Kin_ExpValueTwiddled exp=1", 1, 1, 1},
        {"type=Kin_ExpValueEdited exp=2", 0, 1, 0},
        {"type=Kin_ExpValueEdited allExperiments=1", 0, 3, 0},
    };
    for (const Case& c : cases) {
        projectOptions.putI("continuousSim", c.continuous);
        int before = (int)harvested.size();
        zMsgSetHandler("Kin_ResidualPlotUpdate", recordResidualPlot);
        screen.send("%s", c.message);
        ASSERT_TRUE(screen.settle());
        EXPECT_EQ((int)harvested.size() - before, c.marked) << c.message << " " << c.continuous;
        EXPECT_EQ(gTwiddling, c.twiddling) << c.message;
    }
}

// Switching the cubic smoothing recomputes every experiment.
TEST_F(ScreenTest, SmoothingSwitchRecomputesEverything) {
    ASSERT_TRUE(screen.start());
    buildModel(2, false);
    ASSERT_TRUE(screen.settle());
    zMsgSetHandler("Kin_ResidualPlotUpdate", recordResidualPlot);
    screen.send("type=SetVar key=Kin_simSmoothing3 val=1");
    ASSERT_TRUE(screen.settle());
    EXPECT_EQ(harvested, std::vector<std::string>({"0", "1"}));
    Kin_simSmoothing3 = 0;
}

// The updates a harvest queues for each experiment are the plug-in's own: no widget of the
// real screen acts on them without an address, so they cost their handlers and no walk
// over the widget tree, which grows with the experiments.
TEST_F(ScreenTest, HarvestUpdatesWalkNoWidgetOfTheScreen) {
    screentest::startWithProject(screen);
    ASSERT_NE(screen.widget("Kin_ExperimentPlot1"), nullptr);
    for (const char* type : {"Kin_ResidualPlotUpdate", "Kin_UpdateEndpoints", "Kin_ModelDirty"})
        EXPECT_FALSE(ZUI::anyListens(type)) << type;
    // The window's own events still reach the widgets that read them.
    EXPECT_TRUE(ZUI::anyListens("ZUIReshape"));
    EXPECT_TRUE(ZUI::anyListens("MouseClick"));
}
