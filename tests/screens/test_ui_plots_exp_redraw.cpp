// Which experiment plots a frame draws again, in the running program: the plots draw what
// the data hold as they draw, so each is drawn again only when something it reads changed.
// The plots' callbacks are wrapped to count the times each plot is drawn.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "_kin.h"
#include "cpui_experiment.h"
#include "kin_exp_overlays.h"
#include "kin_tuning.h"
#include "kin_ui_names.h"
#include "kineticbase_trace.h"
#include "screen_harness.h"
#include "screen_model.h"
#include "ui_plots_exp.h"
#include "zui.h"

using screentest::buildModel;

namespace {

const int kExperiments = 3;

std::vector<int> plotDraws, residualDraws;

void countPlotDraw(int userid) {
    if (userid >= 0 && userid < (int)plotDraws.size()) plotDraws[(size_t)userid]++;
    viewExperimentPlotCallback(userid);
}

void countResidualDraw(int userid) {
    if (userid >= 0 && userid < (int)residualDraws.size()) residualDraws[(size_t)userid]++;
    viewExperimentPlotResidualCallback(userid);
}

KineticExperiment* experiment(int i) { return kSystem.experiments.vec[i]; }

struct PlotRedrawScreen : ScreenTest {
    void SetUp() override {
        ScreenTest::SetUp();
        ASSERT_TRUE(screen.start());
        buildModel(kExperiments, true);
        // A new project starts with the experiment screen closed, and its plots hidden.
        if (ZUI* toggle = screen.widget("toggleExperimentEditor")) toggle->putI("selected", 1);
        for (int i = 0; i < kExperiments; i++) experiment(i)->viewInfo.putI("obs0-plot", 1);
        screen.send("type=Kin_ModelDirty exp=-1; type=Kin_ExpViewRebuild");
        ASSERT_TRUE(screen.settle());
        // Experiment 1 shows its residuals too.
        experiment(1)->viewInfo.putI("plotResiduals", 1);
        createExperimentResidualPlot(1, 1);
        ASSERT_TRUE(screen.settle());
        for (int i = 0; i < kExperiments; i++) {
            ZUI* plot = screen.widget(kinWidgetName("Kin_ExperimentPlot", i).c_str());
            ASSERT_NE(plot, nullptr);
            plot->putP("unrangedCallback", (void*)countPlotDraw);
        }
        ZUI* residual = screen.widget("Kin_ExperimentResidualPlot1");
        ASSERT_NE(residual, nullptr);
        residual->putP("unrangedCallback", (void*)countResidualDraw);
        ASSERT_TRUE(screen.settle());
        screen.runFor(0.2);
        resetCounts();
    }

    void resetCounts() {
        plotDraws.assign(kExperiments, 0);
        residualDraws.assign(kExperiments, 0);
    }

    // The frames after a change made behind the screen's back, opened by a message as
    // any change of the model comes with one.
    void framesAfterChange() {
        screen.send("type=Kin_NoSuchMessage");
        ASSERT_TRUE(screen.settle());
        screen.runFor(0.2);
    }
};

}  // namespace

// A key typed into a field and the first frame of an edit of one experiment, whose results
// are still to come: no plot is drawn again, though the whole plot area once was.
TEST_F(PlotRedrawScreen, AnInputAndAnEditsFirstFrameDrawNoPlotWhoseInputsStayed) {
    // A first edit notes on the fit and confidence panels that the settings changed: the
    // note's new lines lay the window out again, which draws it whole.
    screen.send("type=Kin_ExpValueEdited exp=0");
    ASSERT_TRUE(screen.settle());
    screen.runFor(0.2);
    ASSERT_NE(screen.widget("ReactionRate0-0"), nullptr);
    resetCounts();
    screen.send("type=ZUISet key=text val='2.5' toZUI='ReactionRate0-0'");
    ASSERT_TRUE(screen.frame());
    ASSERT_TRUE(screen.settle());
    EXPECT_EQ(plotDraws, std::vector<int>(kExperiments, 0)) << "a key in a field";

    const unsigned revision = experiment(2)->traceOC.revision;
    kSystem.paramSetIC(2, kSystem.reagentFindByName("A"), 2.0);
    screen.send("type=Kin_ExpValueEdited exp=2");
    ASSERT_TRUE(screen.frame());
    EXPECT_EQ(plotDraws[0], 0) << "the edit's first frame";
    EXPECT_EQ(plotDraws[1], 0);
    EXPECT_EQ(residualDraws[1], 0);
    ASSERT_TRUE(screen.settle());
    screen.runFor(0.2);
    ASSERT_NE(experiment(2)->traceOC.revision, revision) << "the edit simulated experiment 2";
    EXPECT_GE(plotDraws[2], 1) << "its new results are drawn";
}

// Each kind of input a plot reads draws that plot again, and only the plots that read it.
TEST_F(PlotRedrawScreen, EachKindOfInputDrawsThePlotsThatReadIt) {
    struct Case {
        const char* what;
        std::function<void()> change;
        std::vector<int> plots;      // 1: drawn again, 0: not
        int residual;                // experiment 1's residual plot drawn again
    };
    KineticExperiment* e0 = experiment(0);
    KineticExperiment* e1 = experiment(1);
    KineticExperiment* e2 = experiment(2);
    unsigned majorColor = ZUI::colorPaletteHash.getU("plotMajorColor", 0);
    const Case cases[] = {
        {"simulated trace", [&] { PMutexLock h(e1->traceMutex); e1->traceOC.touch(); }, {0, 1, 0}, 1},
        {"measured trace", [&] { PMutexLock h(e0->measuredMutex); e0->measured[0]->touch(); }, {1, 0, 0}, 0},
        {"residuals", [&] { PMutexLock h(e1->traceMutex); e1->residuals.vec[0]->touch(); }, {0, 1, 0}, 1},
        {"view option", [&] { e2->viewInfo.putI("plotSmoothing", 3); }, {0, 0, 1}, 0},
        {"observable colour", [&] { e0->viewInfo.putI("obs0-color", (int)0xFF0000FF); }, {1, 0, 0}, 0},
        {"overlay of a fit", [&] { setExperimentPlotOverlay(e2->id, 0, screentest::trace4(2.0)); }, {0, 0, 1}, 0},
        {"zoom", [&] { screen.widget("Kin_ExperimentPlot2")->putF("scaleY", 2); }, {0, 0, 1}, 0},
        {"plug-in option", [&] { Kin_simPlotObsDeriv = 1; }, {1, 1, 1}, 1},
        {"plug-in option back", [&] { Kin_simPlotObsDeriv = 0; }, {1, 1, 1}, 1},
        {"palette colour", [&] { ZUI::colorPaletteHash.putU("plotMajorColor", 0x102030FF); }, {1, 1, 1}, 1},
        {"palette colour back", [&] { ZUI::colorPaletteHash.putU("plotMajorColor", majorColor); }, {1, 1, 1}, 1},
        {"selection", [&] { experimentSelected = 2; }, {0, 0, 1}, 0},
        {"combining plots", [&] { e0->viewInfo.putI("plotCombined", 1); }, {1, 0, 0}, 0},
        {"results of a combined experiment", [&] { PMutexLock h(e1->traceMutex); e1->traceOC.touch(); }, {1, 1, 0}, 1},
    };
    experimentSelected = -1;
    framesAfterChange();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        resetCounts();
        c.change();
        framesAfterChange();
        for (int i = 0; i < kExperiments; i++) {
            if (c.plots[(size_t)i]) EXPECT_GE(plotDraws[(size_t)i], 1) << "plot " << i;
            else EXPECT_EQ(plotDraws[(size_t)i], 0) << "plot " << i;
        }
        if (c.residual) EXPECT_GE(residualDraws[1], 1);
        else EXPECT_EQ(residualDraws[1], 0);
    }
    clearExperimentPlotOverlays();
}

void setState(KineticExperiment* e, int state) {
    PMutexLock hold(kSystem.simulationStateMutex);
    e->simState = state;
}

// Results to come switch a plot's smoothing vertices off and change nothing else it draws.
// While a fit runs its workers write what the plots draw, and a preview blinks with the
// clock: such plots have no fingerprint, and are drawn in each frame that may show a change.
TEST_F(PlotRedrawScreen, TheFingerprintFollowsTheSmoothingAndIsUnknownWhileAFitRuns) {
    unsigned long long shared = experimentPlotSharedInputs();
    KineticExperiment* e = experiment(2);
    unsigned long long idle = experimentPlotInputs(2, shared);
    EXPECT_NE(idle, 0u);
    EXPECT_NE(experimentPlotInputs(1, shared), idle);
    setState(e, SIM_NEEDS);
    EXPECT_EQ(experimentPlotInputs(2, shared), idle) << "no smoothing to switch off";
    setState(e, SIM_IDLE);
    e->viewInfo.putI("plotSmoothing", 3);
    idle = experimentPlotInputs(2, shared);
    setState(e, SIM_NEEDS);
    EXPECT_NE(experimentPlotInputs(2, shared), idle);
    setState(e, SIM_IDLE);
    EXPECT_EQ(experimentPlotInputs(2, shared), idle);

    globalFit.busy = 1;
    EXPECT_EQ(experimentPlotInputs(0, shared), 0u);
    globalFit.busy = 0;
    experimentSelected = 0;
    experiment(0)->viewInfo.putI("choosingTraceId", 1);
    EXPECT_EQ(experimentPlotInputs(0, experimentPlotSharedInputs()), 0u);
    resetCounts();
    for (int k = 0; k < 3; k++) {
        screen.send("type=Kin_NoSuchMessage");
        ASSERT_TRUE(screen.frame());
    }
    EXPECT_GE(plotDraws[0], 3);
    EXPECT_EQ(plotDraws[1], 0);
    experiment(0)->viewInfo.putS("choosingTraceId", nullptr);
}

// While a fit runs nothing is known of what the plots draw: each frame that may show a
// change draws them all, and so does the first frame after the fit, whose plots may still
// show what the fit's workers wrote although their own inputs are as before it.
TEST_F(PlotRedrawScreen, AFitDrawsEveryPlotAndLeavesThemAllToBeDrawnAfterIt) {
    // A fit holds the window unsettled: its frames are run one by one.
    auto framesWithAMessage = [&]() {
        for (int k = 0; k < 3; k++) {
            screen.send("type=Kin_NoSuchMessage");
            ASSERT_TRUE(screen.frame());
        }
    };
    globalFit.busy = 1;
    EXPECT_EQ(experimentPlotSharedInputs(), 0u);
    framesWithAMessage();
    for (int i = 0; i < kExperiments; i++) EXPECT_GE(plotDraws[(size_t)i], 1) << i;
    globalFit.busy = 0;
    resetCounts();
    framesWithAMessage();
    for (int i = 0; i < kExperiments; i++) EXPECT_GE(plotDraws[(size_t)i], 1) << i;
    resetCounts();
    framesAfterChange();
    for (int i = 0; i < kExperiments; i++) EXPECT_EQ(plotDraws[(size_t)i], 0) << i;
}
