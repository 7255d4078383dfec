// The experiment plots' ranges in the running program, from small hand-made traces put
// in place of the simulation and the data: the y range with its border, equal ends, data
// far from 0, nothing to range on; the x range from mixing steps, equilibrium and pH
// titrations; a series' range once its members' runs end; spectra; combined plots; the
// residual plot; which panels the grid shows.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "_kin.h"
#include "cpui_experiment.h"
#include "cpui_sections.h"
#include "kin_data.h"
#include "kin_exp.h"
#include "kin_loadsave.h"
#include "kin_options.h"
#include "kin_ui_names.h"
#include "screen_harness.h"
#include "screen_model.h"
#include "ui_plots.h"
#include "ui_plots_exp.h"
#include "zglfw3tools.h"
#include "zhashtable.h"
#include "zmsg.h"
#include "zui.h"

using screentest::buildModel;

namespace {

const double NaN = std::numeric_limits<double>::quiet_NaN();

void showAndSimulate(ScreenHarness& screen) {
    screen.send("type=ZUISet key=selected val=1 toZUI=toggleExperimentEditor");
    screen.send("type=Kin_ExpViewRebuild; type=Kin_ModelDirty exp=-1");
    ASSERT_TRUE(screen.settle());
}

ZUI* plotOf(int i) { return ZUI::zuiFindByName(kinWidgetName("Kin_ExperimentPlot", i).c_str()); }
ZUI* panelOf(int i) { return ZUI::zuiFindByName(kinWidgetName("Kin_ExperimentPlotPanel", i).c_str()); }

// values at times 0, 1, 2, ... (all within a 3-second step when fewer than 4).
void fill(KineticTrace& t, const std::vector<double>& values) {
    t.clear();
    t.init(1, values.empty() ? 1 : (int)values.size(), 0, 0);
    t.cols = (int)values.size();
    for (int i = 0; i < t.cols; i++) t.set(i, 0, (double)i, values[(size_t)i], nullptr);
}

// Puts sim in place of experiment i's simulated observable B and data in place of its
// measured trace; the plot shows B.
void setTraces(int i, const std::vector<double>& sim, const std::vector<double>& data) {
    KineticExperiment* e = kSystem.experiments.vec[i];
    e->viewInfo.putI("obs0-plot", 1);
    {
        PMutexLock hold(e->traceMutex);
        fill(e->traceOC, sim);
    }
    PMutexLock hold(e->measuredMutex);
    ASSERT_GT(e->measured.count, 0);
    ASSERT_NE(e->measured[0], nullptr);
    fill(*e->measured[0], data);
}

// Three simulated experiments whose B spans [0, 1], [0, 5] and [-10, 0].
void threeExperimentsOfKnownRanges(ScreenHarness& screen) {
    buildModel(3, true);
    showAndSimulate(screen);
    setTraces(0, {0, 1}, {});
    setTraces(1, {0, 5}, {});
    setTraces(2, {-10, 0}, {});
}

}  // namespace

// border = (max - min) x 0.04999995; equal ends give a range of 0.1 (a tenth of the values
// where a float cannot hold 0.1 more, which left nothing to draw); the lower bound
// follows the data wherever they lie; NaN is no value.
TEST_F(ScreenTest, YRangeFromSimulationAndData) {
    ASSERT_TRUE(screen.start());
    buildModel(1, true);
    showAndSimulate(screen);
    struct Case {
        const char* what;
        std::vector<double> sim, data;
        double y0, y1, border, tolerance;
    } cases[] = {
        {"simulation only", {0.2, 1.2}, {}, 0.15000005, 1.24999995, 0.04999995, 1e-6},
        {"data only, far above 10000", {}, {20000, 30000, 25000}, 19500.0005, 30499.9995, 499.9995, 0.01},
        {"both, negative", {-1, -2}, {-3, NaN}, -3.0999999, -0.9000001, 0.0999999, 1e-6},
        {"equal ends", {2, 2}, {2}, 2, 2.1, 0, 1e-6},
        // Where a float cannot hold 0.1 more: a tenth of the values, as the repository gives.
        {"equal ends of ten thousand million", {1e10, 1e10}, {}, 1e10, 1.1e10, 0, 1e4},
        {"equal ends below minus thirty million", {-3e7, -3e7}, {-3e7}, -3e7, -2.7e7, 0, 10},
        {"equal to a float but not a double", {1e10, 1e10 + 500}, {}, 1e10, 1.1e10, 0, 1e4},
    };
    ZUI* plot = plotOf(0);
    ASSERT_NE(plot, nullptr);
    for (const Case& c : cases) {
        setTraces(0, c.sim, c.data);
        plot->putS("boxZoomCachedExtents", "1 2 3 4");
        updateAutoScaleValues(0, 0, 1, 0);
        EXPECT_NEAR(plot->getF("y0", 0), c.y0, c.tolerance) << c.what;
        EXPECT_NEAR(plot->getF("y1", 0), c.y1, c.tolerance) << c.what;
        EXPECT_NEAR(plot->getF("y_border", -1), c.border, c.tolerance / 10) << c.what;
        EXPECT_FLOAT_EQ(plot->getF("scaleY", 0), 1) << c.what;
        EXPECT_FLOAT_EQ(plot->getF("transY", 1), 0) << c.what;
        EXPECT_FALSE(plot->has("boxZoomCachedExtents")) << c.what;
        KineticExperiment* e = kSystem.experiments.vec[0];
        EXPECT_NEAR(e->viewInfo.getF("plotY0", 0), c.y0, c.tolerance) << c.what;
        EXPECT_NEAR(e->viewInfo.getF("plotY1", 0), c.y1, c.tolerance) << c.what;
    }
    // The border factor is just below 0.05, not 0.05.
    setTraces(0, {0, 1}, {});
    updateAutoScaleValues(0, 0, 1, 0);
    EXPECT_LT(plot->getF("y_border", 1), 0.05f);

    // Nothing to range on: the plot keeps the range it has.
    setTraces(0, {}, {});
    plot->putF("y0", -7);
    plot->putF("y1", 7);
    updateAutoScaleValues(0, 1, 1, 0);
    EXPECT_FLOAT_EQ(plot->getF("y0", 0), -7);
    EXPECT_FLOAT_EQ(plot->getF("y1", 0), 7);
    EXPECT_TRUE(std::isfinite(plot->getF("scaleX", NAN)));
    // Missing experiments and plots: nothing happens.
    updateAutoScaleValues(5, 1, 1, 1);
    updateAutoScaleValues(-1, 1, 1, 1);
}

// Only plotted rows count, and only values inside the displayed mixing step.
TEST_F(ScreenTest, YRangeSkipsUnplottedRowsAndTimesOutsideTheStep) {
    ASSERT_TRUE(screen.start());
    buildModel(1, true);
    showAndSimulate(screen);
    ZUI* plot = plotOf(0);
    ASSERT_NE(plot, nullptr);
    KineticExperiment* e = kSystem.experiments.vec[0];
    // Times 0..4 against a 3-second step: 100 at t = 4 lies outside.
    setTraces(0, {0, 1, 2, 3, 100}, {});
    updateAutoScaleValues(0, 0, 1, 0);
    EXPECT_NEAR(plot->getF("y1", 0), 3 + 3 * 0.04999995, 1e-5);
    e->viewInfo.putI("obs0-plot", 0);
    plot->putF("y1", 42);
    updateAutoScaleValues(0, 0, 1, 0);
    EXPECT_FLOAT_EQ(plot->getF("y1", 0), 42);
    e->viewInfo.putI("obs0-plot", 1);
}

TEST_F(ScreenTest, XRangeFromMixingSteps) {
    ASSERT_TRUE(screen.start());
    buildModel(1, true);
    showAndSimulate(screen);
    ZUI* plot = plotOf(0);
    ASSERT_NE(plot, nullptr);
    KineticExperiment* e = kSystem.experiments.vec[0];

    e->mixstepSetDuration(0, 0);
    updateAutoScaleValues(0, 1, 0, 0);
    EXPECT_FLOAT_EQ(plot->getF("scaleX", 0), 1) << "a step of length 0";
    EXPECT_FLOAT_EQ(plot->getF("x0", -1), 0);
    EXPECT_FLOAT_EQ(plot->getF("x1", 0), 1);

    e->mixstepSetDuration(0, 2);
    ASSERT_GT(e->newMixstep(nullptr, 1, 5), 1);
    struct Case {
        int domain;
        float scaleX;
    } cases[] = {{-1, 7}, {0, 2}, {1, 5}};
    for (const Case& c : cases) {
        e->mixstepDomain = c.domain;
        updateAutoScaleValues(0, 1, 0, 0);
        EXPECT_FLOAT_EQ(plot->getF("scaleX", 0), c.scaleX) << c.domain;
        EXPECT_FLOAT_EQ(e->viewInfo.getF("plotScaleX", 0), c.scaleX) << c.domain;
        EXPECT_FLOAT_EQ(plot->getF("x0", -1), 0) << c.domain;
        EXPECT_FLOAT_EQ(plot->getF("transX", -1), 0) << c.domain;
    }
    e->mixstepDomain = -1;
    e->delMixstep(1);
    e->mixstepSetDuration(0, 3);
}

// Equilibrium: the axis runs from "eqStart" to "eqEnd"; titrated by a reagent named pH
// it shows pH = -log10(c / 1e6) of micromolar concentrations, and a concentration of 0
// adds nothing instead of an infinite axis.
TEST_F(ScreenTest, XRangeOfEquilibriumAndPHTitrations) {
    ASSERT_TRUE(screen.start());
    modelClear(1);
    projectOptions.clear();
    setDefaultProjectOptions(1, 0);
    ASSERT_EQ(kSystem.reactionsAddByFullText("pH = B"), 1);
    int data = projectData.add(screentest::trace4(1.0));
    TevrolExperiment* te = dynamic_cast<TevrolExperiment*>(kSystem.newExperiment());
    ASSERT_NE(te, nullptr);
    te->observableInstructions.add(strdup("B"));
    te->mixstepSetDuration(0, 3);
    te->mixstepDataRefsSet(projectData.getTraceFromId(data), 0, -1, nullptr);
    kSystem.allocParameterInfo(nullptr);
    kSystem.compile();
    renameExperiments(kSystem);
    te->measuredCreateFromMixstepDataRefs(&projectData, 1);
    modelValid = 1;
    showAndSimulate(screen);
    ZUI* plot = plotOf(0);
    ASSERT_NE(plot, nullptr);
    KineticExperiment* e = kSystem.experiments.vec[0];
    setTraces(0, {0.1, 0.2}, {});
    e->viewInfo.putI("isEquilibrium", 1);
    e->mixstepIndexForSeries = 0;
    e->mixstepDomain = 0;

    struct Case {
        const char* what;
        int pH;
        double eqStart, eqEnd;
        float scaleX, x0;
    } cases[] = {
        {"concentrations", 0, 1, 10, 10, 0.1f},
        {"pH 7 down to 4", 1, 0.1, 100, 7, 4.0f / 7},
        {"pH 7 down to 0", 1, 0.1, 1e6, 7, 0},
        {"pH 7 down to 0.1: below 0.2 starts at 0", 1, 0.1, 1e6 * 0.7943282347, 7, 0},
        {"no start concentration", 1, 0, 1e6, 1, 0},
        {"no concentrations at all", 1, 0, 0, 1, 0},
    };
    for (const Case& c : cases) {
        e->reagentIndexForSeries = c.pH ? kSystem.reagentFindByName("pH") : -1;
        e->viewInfo.putD("eqStart", c.eqStart);
        e->viewInfo.putD("eqEnd", c.eqEnd);
        updateAutoScaleValues(0, 1, 0, 0);
        EXPECT_NEAR(plot->getF("scaleX", 0), c.scaleX, 1e-5) << c.what;
        EXPECT_NEAR(plot->getF("x0", -1), c.x0, 1e-5) << c.what;
        EXPECT_TRUE(std::isfinite(plot->getF("x0", NAN))) << c.what;
    }
    // Before the series' step the experiment counts by its step's length.
    e->mixstepIndexForSeries = 1;
    updateAutoScaleValues(0, 1, 0, 0);
    EXPECT_FLOAT_EQ(plot->getF("scaleX", 0), 3);
    e->viewInfo.putI("isEquilibrium", 0);
    e->reagentIndexForSeries = -1;
    e->mixstepIndexForSeries = -1;
    e->mixstepDomain = -1;
}

// A combined plot spans every shown master experiment; the refresh after a change
// updates the combined plots of the others only.
TEST_F(ScreenTest, CombinedPlotsSpanEveryShownExperiment) {
    ASSERT_TRUE(screen.start());
    threeExperimentsOfKnownRanges(screen);
    kSystem.experiments.vec[1]->mixstepSetDuration(0, 7);
    kSystem.experiments.vec[2]->viewInfo.putI("expPlot", 0);
    kSystem.experiments.vec[0]->viewInfo.putI("plotCombined", 1);
    updateAutoScaleValues(0, 1, 1, 0);
    ZUI* p0 = plotOf(0);
    EXPECT_NEAR(p0->getF("y0", 0), -0.24999975, 1e-6);
    EXPECT_NEAR(p0->getF("y1", 0), 5.24999975, 1e-6);
    EXPECT_FLOAT_EQ(p0->getF("scaleX", 0), 7);

    ZUI* p1 = plotOf(1);
    p0->putF("y1", 99);
    p1->putF("y1", 99);
    ZHashTable msg;
    msg.putI("fromExp", 1);
    handleKin_CombinedPlotsRefresh(&msg);
    EXPECT_NEAR(p0->getF("y1", 0), 5.24999975, 1e-6);
    EXPECT_FLOAT_EQ(p1->getF("y1", 0), 99);
    kSystem.experiments.vec[0]->viewInfo.putI("plotCombined", 0);
    kSystem.experiments.vec[1]->mixstepSetDuration(0, 3);
}

namespace {

std::vector<int> refreshedFrom;
void recordCombinedRefresh(ZHashTable* m) {
    refreshedFrom.push_back(m->getI("fromExp", -2));
    handleKin_CombinedPlotsRefresh(m);
}

}  // namespace

// The masters a harvest ranges anew are followed by one refresh of the combined plots,
// however many they are: from two on it leaves no combined plot out, for one it leaves
// out that master's own, which the harvest has just ranged.
TEST_F(ScreenTest, HarvestRefreshesTheCombinedPlotsOncePerPass) {
    ASSERT_TRUE(screen.start());
    threeExperimentsOfKnownRanges(screen);
    kSystem.experiments.vec[2]->viewInfo.putI("expPlot", 0);
    kSystem.experiments.vec[0]->viewInfo.putI("plotCombined", 1);
    kSystem.experiments.vec[1]->viewInfo.putI("plotCombined", 1);
    zMsgSetHandler("Kin_CombinedPlotsRefresh", recordCombinedRefresh);
    struct Case {
        std::vector<int> simulated;
        std::vector<int> refreshes;
    };
    const Case cases[] = {{{0, 1, 2}, {-1}}, {{1, 2}, {-1}}, {{0}, {0}}, {{2}, {2}}};
    for (const Case& c : cases) {
        for (int i : {0, 1}) plotOf(i)->putF("y1", 99);
        kSystem.simulationStateMutex.lock();
        for (int i : c.simulated) kSystem.experiments.vec[i]->simState = SIM_SIMULATED;
        kSystem.simulationStateMutex.unlock();
        refreshedFrom.clear();
        zglfwTouchLastActivity();
        ASSERT_TRUE(screen.settle());
        EXPECT_EQ(refreshedFrom, c.refreshes);
        // Both combined plots span experiments 0 and 1 (2 is not shown): 0..5 and a
        // border of a twentieth.
        for (int i : {0, 1}) EXPECT_NEAR(plotOf(i)->getF("y1", 0), 5.24999975, 1e-6) << i;
    }
    kSystem.experiments.vec[0]->viewInfo.putI("plotCombined", 0);
    kSystem.experiments.vec[1]->viewInfo.putI("plotCombined", 0);
}

namespace {

// values at times 0, 1, ... in place of experiment i's simulated observable.
void setSimulated(int i, const std::vector<double>& values) {
    KineticExperiment* e = kSystem.experiments.vec[i];
    PMutexLock hold(e->traceMutex);
    fill(e->traceOC, values);
}

}  // namespace

// A run ends a series' master before its members, and the frames may harvest the master
// while the members still hold their former curves (or none, after an open). Whichever
// order the frames see the ends in, the master's plot and the range every member stores
// for a save span the curves the run ended with.
TEST_F(ScreenTest, SeriesRangeSpansTheCurvesItsRunEndedWithInAnyOrder) {
    ASSERT_TRUE(screen.start());
    buildModel(1, true);
    showAndSimulate(screen);
    screen.send("type=Kin_ExperimentSelect expNum=0; "
                "type=Kin_InitialConcSeriesEdit exp=0 which=%d seriesCount=3 val0=1 val1=2 val2=3",
                kSystem.reagentFindByName("A"));
    ASSERT_TRUE(screen.settle());
    ASSERT_EQ(kSystem.experiments.count, 3);
    ASSERT_TRUE(kSystem.experiments.vec[0]->isMaster());
    ZUI* plot = plotOf(0);
    ASSERT_NE(plot, nullptr);
    setTraces(0, {}, {});
    for (int i : {1, 2}) {
        KineticExperiment* m = kSystem.experiments.vec[i];
        PMutexLock hold(m->measuredMutex);
        for (KineticTrace* data : m->measured)
            if (data) fill(*data, {});
    }
    // The run's curves span [-2, 5]; the former ones reach 100, or there are none.
    const std::vector<std::vector<double>> ended = {{0, 1}, {0, 5}, {-2, 0}};
    const float y0 = -2 - 7 * 0.04999995f, y1 = 5 + 7 * 0.04999995f;
    struct Case {
        const char* what;
        std::vector<std::vector<int>> passes;  // the experiments whose runs each pass finds ended
        std::vector<double> former;
    } cases[] = {
        {"master first, members a frame later", {{0}, {1, 2}}, {0, 100}},
        {"master first, no former curves", {{0}, {1, 2}}, {}},
        {"master first, one member each frame", {{0}, {1}, {2}}, {0, 100}},
        {"all in one frame", {{0, 1, 2}}, {0, 100}},
        {"members before the master", {{1, 2}, {0}}, {0, 100}},
    };
    for (const Case& c : cases) {
        for (int i = 0; i < 3; i++) setSimulated(i, c.former);
        for (const std::vector<int>& pass : c.passes) {
            for (int i : pass) setSimulated(i, ended[(size_t)i]);
            kSystem.simulationStateMutex.lock();
            for (int i : pass) kSystem.experiments.vec[i]->simState = SIM_SIMULATED;
            kSystem.simulationStateMutex.unlock();
            zglfwTouchLastActivity();
            ASSERT_TRUE(screen.settle());
        }
        EXPECT_NEAR(plot->getF("y0", 0), y0, 1e-5) << c.what;
        EXPECT_NEAR(plot->getF("y1", 0), y1, 1e-5) << c.what;
        for (int i = 0; i < 3; i++) {
            KineticExperiment* e = kSystem.experiments.vec[i];
            EXPECT_NEAR(e->viewInfo.getF("plotY0", 0), y0, 1e-5) << c.what << ", experiment " << i;
            EXPECT_NEAR(e->viewInfo.getF("plotY1", 0), y1, 1e-5) << c.what << ", experiment " << i;
        }
    }
}

// Spectra mode ranges the referenced repository spectra; references to spectra that
// are gone are dropped with a warning, and with none left the plot shows observables.
TEST_F(ScreenTest, SpectraModeRangesTheReferencedSpectra) {
    ASSERT_TRUE(screen.start());
    buildModel(1, true);
    showAndSimulate(screen);
    KineticExperiment* e = kSystem.experiments.vec[0];
    ZUI* plot = plotOf(0);
    ASSERT_NE(plot, nullptr);
    KineticTrace* late = new KineticTrace;
    late->init(1, 3, 0, 0);
    late->cols = 3;
    for (int i = 0; i < 3; i++) late->set(i, 0, 1.0 + i, 2.0 * i, nullptr);
    KineticTrace* near = screentest::trace4(1.0);
    late->attributes.putI("plot", 1);
    near->attributes.putI("plot", 1);
    int lateId = projectData.add(late);
    int nearId = projectData.add(near);
    e->viewInfo.putS("name", "Titration 9");
    e->viewInfo.putI("plotTransformedObservables", 3);

    struct Case {
        int id;
        float x0, x1, y0, y1;
    } cases[] = {
        // Times 0..3, values 0..0.65: from 0, half a spacing of room at the end.
        {nearId, 0, 3 + 3.0f / 8, -0.65f * 0.04999995f, 0.65f * 1.04999995f},
        // Times 1..3: 1 / 2 is not below 0.15, so the axis starts at 1.
        {lateId, 1, 3 + 2.0f / 6, -4 * 0.04999995f, 4 * 1.04999995f},
    };
    for (const Case& c : cases) {
        e->viewInfo.putI("observableSpectraId0", c.id);
        updateAutoScaleValues(0, 1, 1, 0);
        EXPECT_NEAR(plot->getF("x0", -1), c.x0, 1e-5) << c.id;
        EXPECT_NEAR(plot->getF("x1", -1), c.x1, 1e-5) << c.id;
        EXPECT_NEAR(plot->getF("y0", -1), c.y0, 1e-5) << c.id;
        EXPECT_NEAR(plot->getF("y1", -1), c.y1, 1e-5) << c.id;
        EXPECT_EQ(e->viewInfo.getI("plotTransformedObservables", 0), 3);
    }

    e->viewInfo.putI("observableSpectraId0", 424242);
    updateAutoScaleValues(0, 1, 1, 0);
    EXPECT_FALSE(e->viewInfo.has("observableSpectraId0"));
    EXPECT_EQ(e->viewInfo.getI("plotTransformedObservables", 3), 0);
    EXPECT_NE(screen.traceLog().find("WARNING: Experiment Titration 9 references spectral data which no longer "
                                     "exists: removing."),
              std::string::npos);
    ASSERT_TRUE(screen.settle());
}

// The residual plot takes the main plot's x range and spans the residuals with a margin
// of a tenth of their range; without residuals it keeps its range.
TEST_F(ScreenTest, ResidualPlotRange) {
    ASSERT_TRUE(screen.start());
    buildModel(1, true);
    showAndSimulate(screen);
    createExperimentResidualPlot(0, 1);
    ASSERT_TRUE(screen.settle());
    ZUI* plot = plotOf(0);
    ZUI* residual = screen.widget("Kin_ExperimentResidualPlot0");
    ASSERT_NE(residual, nullptr);
    KineticExperiment* e = kSystem.experiments.vec[0];
    plot->putF("scaleX", 4);
    plot->putF("x0", 0.25f);
    {
        PMutexLock hold(e->traceMutex);
        ASSERT_GT(e->residuals.count, 0);
        fill(*e->residuals.vec[0], {0.1, -0.2, 0.3});
    }
    ZHashTable msg;
    msg.putI("expIndex", 0);
    handleKin_ResidualPlotUpdate(&msg);
    EXPECT_FLOAT_EQ(residual->getF("scaleX", 0), 4);
    EXPECT_FLOAT_EQ(residual->getF("x0", 0), 0.25f);
    EXPECT_NEAR(residual->getF("y0", 0), -0.25, 1e-6);
    EXPECT_NEAR(residual->getF("y1", 0), 0.35, 1e-6);
    {
        PMutexLock hold(e->traceMutex);
        fill(*e->residuals.vec[0], {});
    }
    handleKin_ResidualPlotUpdate(&msg);
    EXPECT_NEAR(residual->getF("y0", 0), -0.25, 1e-6);
    EXPECT_NEAR(residual->getF("y1", 0), 0.35, 1e-6);
}

TEST_F(ScreenTest, ExperimentPlotVisibility) {
    ASSERT_TRUE(screen.start());
    buildModel(3, true);
    showAndSimulate(screen);
    ZUI* single = screen.widget("plotSingleExp");
    ZUI* editor = screen.widget("toggleExperimentEditor");
    ASSERT_NE(single, nullptr);
    ASSERT_NE(editor, nullptr);
    KineticExperiment* e1 = kSystem.experiments.vec[1];
    int id0 = kSystem.experiments.vec[0]->id, id1 = e1->id;
    e1->viewInfo.putI("expPlot", 0);
    experimentSelected = 1;
    struct Case {
        const char* what;
        int single, editor, duvavovi, maxType, maxId;
        int shown[3];
    } cases[] = {
        {"grid, experiment 2 not plotted", 0, 1, 0, -1, -1, {1, 0, 1}},
        {"single mode shows the selected one, plotted or not", 1, 1, 0, -1, -1, {0, 1, 0}},
        {"experiment screen closed", 0, 0, 0, -1, -1, {0, 0, 0}},
        {"DuvAvovi view open", 0, 1, 1, -1, -1, {0, 0, 0}},
        {"a repository plot maximised", 0, 1, 0, 1, id0, {0, 0, 0}},
        // Ids swapped below: the maximised experiment is found by id, not index.
        {"experiment with id 0 maximised", 0, 1, 0, 0, 0, {0, 0, 1}},
        {"kind -1 hides everything", 0, 1, 0, -1, 0, {0, 0, 0}},
    };
    KineticExperiment* e2 = kSystem.experiments.vec[2];
    int id2 = e2->id;
    for (const Case& c : cases) {
        if (!strncmp(c.what, "experiment with id", 18)) {
            kSystem.experiments.vec[0]->id = id2;
            e2->id = 0;
        }
        single->putI("selected", c.single);
        editor->putI("selected", c.editor);
        bDisplayDuvavovi = c.duvavovi;
        projectOptions.putI("maximizePlotType", c.maxType);
        projectOptions.putI("maximizePlotId", c.maxId);
        int count = experimentPlotsUpdateVisibility();
        EXPECT_EQ(count, c.shown[0] + c.shown[1] + c.shown[2]) << c.what;
        for (int i = 0; i < 3; i++) EXPECT_EQ(panelOf(i)->hidden, !c.shown[i]) << c.what << " " << i;
    }
    kSystem.experiments.vec[0]->id = id0;
    e2->id = id2;
    e1->id = id1;
    bDisplayDuvavovi = 0;
    single->putI("selected", 0);
    projectOptions.putI("maximizePlotType", -1);
    projectOptions.putI("maximizePlotId", -1);
}
