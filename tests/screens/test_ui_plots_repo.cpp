// The repository plots in the running program: their ranges from the data, their tool
// buttons and what the buttons' messages do, the fit window set by shift-clicks, which
// plots the grid shows, and animation switching.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "_kin.h"
#include "cpui_sections.h"
#include "kin_data.h"
#include "kin_tuning.h"
#include "kineticbase.h"
#include "screen_harness.h"
#include "screen_model.h"
#include "ui_plots_repo.h"
#include "ui_plots_repo_panel.h"
#include "zmsg.h"
#include "zui.h"
#include "zuiplot3d.h"

namespace {

struct Points {
    std::vector<double> t, v;
};

// A repository trace of one row through the points (rows > 1: row k holds v + k).
KineticTrace* makeTrace(const Points& p, int rows = 1) {
    KineticTrace* t = new KineticTrace;
    t->init(rows, (int)p.t.size(), 0, rows > 1);
    t->cols = (int)p.t.size();
    for (int j = 0; j < t->cols; j++) {
        t->time[j] = p.t[j];
        for (int k = 0; k < rows; k++) t->getColPtr(j)[k] = p.v[j] + k;
    }
    if (rows > 1)
        for (int k = 0; k < rows; k++) t->rowCoords[k] = 400 + 10 * k;
    return t;
}

// A collection of the traces, in the repository, with its "id".
TraceCollection* makeCollection(const std::vector<KineticTrace*>& traces) {
    TraceCollection* c = new TraceCollection;
    for (KineticTrace* t : traces) c->ids.add(projectData.add(t));
    projectData.add(c);
    return c;
}

int idOf(TraceCollection* c) { return c->properties.getI("id", -1); }

std::string name(const char* prefix, TraceCollection* c) { return prefix + std::to_string(idOf(c)); }

// The texts of a widget's children in order.
std::vector<std::string> childTexts(ZUI* z) {
    std::vector<std::string> out;
    for (ZUI* k = z->headChild; k; k = k->nextSibling) out.push_back(k->getS("text", ""));
    return out;
}

ZUI* childWithText(ZUI* z, const char* text) {
    for (ZUI* k = z->headChild; k; k = k->nextSibling)
        if (std::string(k->getS("text", "")) == text) return k;
    return nullptr;
}

// A panel with its plot, attached to the plug-in view so that its widgets are live.
ZUI* panelFor(TraceCollection* c) {
    ZUI* panel = createDataPlotUI(c);
    panel->attachTo(gPluginPanel);
    return panel;
}

}  // namespace

TEST_F(ScreenTest, RepositoryPlotRangesFollowTheData) {
    ASSERT_TRUE(screen.start());
    const double b = 0.04999995;
    struct Case {
        const char* what;
        Points data;
        int logX, vsWavelength;
        double x0, x1, y0, y1;
    } cases[] = {
        // Starting within 15 % of the span: from 0, half a spacing of room at the end.
        {"near zero", {{1, 6, 11}, {2, 4, 3}}, 0, 0, 0, 11 + 10.0 / 6, 2 - 2 * b, 4 + 2 * b},
        {"far from zero", {{10, 15, 20}, {-1, 1, 0}}, 0, 0, 10, 20 + 10.0 / 6, -1 - 2 * b, 1 + 2 * b},
        // One constant point: one unit of x and y from y to 1.1 y.
        {"one point", {{5}, {2}}, 0, 0, 5, 6.5, 2 - 0.2 * b, 2.2 + 0.2 * b},
        {"log axis", {{0.01, 1, 100}, {0, 1, 2}}, 1, 0, 0.01, 100, -2 * b, 2 + 2 * b},
        {"wavelength", {{400, 500, 600}, {1, 3, 2}}, 0, 1, 400, 600, 1 - 2 * b, 3 + 2 * b},
    };
    for (const Case& k : cases) {
        TraceCollection* c = makeCollection({makeTrace(k.data)});
        c->properties.putI("logX", k.logX);
        c->properties.putI("vsWavelength", k.vsWavelength);
        ZUI* plot = createZUIPlotForData(c, nullptr, 1, k.vsWavelength, 0);
        EXPECT_NEAR(plot->getD("x0"), k.x0, 1e-9) << k.what;
        EXPECT_NEAR(plot->getD("x1"), k.x1, 1e-9) << k.what;
        EXPECT_NEAR(plot->getD("y0"), k.y0, 1e-9) << k.what;
        EXPECT_NEAR(plot->getD("y1"), k.y1, 1e-9) << k.what;
        EXPECT_EQ(plot->getI("plotLogX"), k.logX) << k.what;
        plot->die();
    }
    // The lowest decade of a log axis: floor(10 log10(0.01)) / 10 = -2, kept in the collection too.
    TraceCollection* logged = makeCollection({makeTrace({{0.02, 1}, {1, 2}})});
    logged->properties.putI("logX", 1);
    ZUI* plot = createZUIPlotForData(logged, nullptr, 1, 0, 0);
    EXPECT_NEAR(plot->getD("minLogscaleExponentX"), std::floor(10 * std::log10(0.02)) / 10, 1e-12);
    EXPECT_NEAR(logged->properties.getD("minLogscaleExponentX"), -1.7, 1e-12);
    plot->die();

    // Nothing plotted: every axis 0 to 1.
    KineticTrace* hidden = makeTrace({{10, 20}, {5, 6}});
    TraceCollection* none = makeCollection({hidden});
    hidden->attributes.putI("plot", 0);
    plot = createZUIPlotForData(none, nullptr, 1, 0, 0);
    EXPECT_EQ(plot->getD("x0"), 0);
    EXPECT_EQ(plot->getD("x1"), 1);
    EXPECT_EQ(plot->getD("y0"), 0);
    EXPECT_EQ(plot->getD("y1"), 1);
    plot->die();

    // Singular-value scaling widens the values, not the times.
    KineticTrace* sv = makeTrace({{10, 20}, {1, -2}});
    sv->attributes.putD("singularValue", 3);
    TraceCollection* scaled = makeCollection({sv});
    scaled->properties.putI("plotSingularValueScale", 1);
    plot = createZUIPlotForData(scaled, nullptr, 1, 0, 0);
    EXPECT_NEAR(plot->getD("y0"), -6 - 9 * b, 1e-9);
    EXPECT_NEAR(plot->getD("y1"), 3 + 9 * b, 1e-9);
    EXPECT_NEAR(plot->getD("x0"), 10, 1e-9);
    plot->die();

    // A 3-D spectrum: rows are wavelengths 400 to 420, z ranges and frames from them; the
    // ranges are remembered in the collection.
    TraceCollection* spectrum = makeCollection({makeTrace({{1, 2, 3, 4}, {0, 1, 2, 3}}, 3)});
    spectrum->properties.putI("dimensions", 3);
    plot = createZUIPlotForData(spectrum, nullptr, 1, 0, 0);
    EXPECT_NE(dynamic_cast<ZUIPlot3d*>(plot), nullptr);
    EXPECT_EQ(plot->getD("z0"), 400);
    EXPECT_EQ(plot->getD("z1"), 420);
    EXPECT_EQ(plot->getI("numFrames"), 3);
    EXPECT_NEAR(plot->getD("y1"), 5 + 5 * b, 1e-9);
    EXPECT_EQ(spectrum->properties.getD("z1"), 420);
    EXPECT_NEAR(spectrum->properties.getD("y1"), 5 + 5 * b, 1e-9);
    EXPECT_NEAR(plot->getD("minLogscaleExponentZ"), std::floor(10 * std::log10(400.0)) / 10, 1e-12);
    EXPECT_EQ(plot->getI("permitScaleX"), 0);
    plot->die();
    ASSERT_TRUE(screen.settle());
    projectData.clear();
}

TEST_F(ScreenTest, RepositoryPlotButtonsCycleViewScaleAndLog) {
    ASSERT_TRUE(screen.start());
    // A wavelength spectrum: maximise, animate, view mode and log, in that order.
    TraceCollection* spectrum = makeCollection({makeTrace({{400, 500, 600}, {0, 1, 2}}, 4)});
    spectrum->properties.putI("dimensions", 3);
    spectrum->properties.putI("vsWavelength", 1);
    ZUI* panel3d = panelFor(spectrum);
    ZUI* plot3d = screen.widget(name("Kin_DataPlot", spectrum).c_str());
    ASSERT_NE(plot3d, nullptr);
    EXPECT_TRUE(plot3d->isMyAncestor(panel3d));
    EXPECT_EQ(childTexts(plot3d), (std::vector<std::string>{">", "Anim", "Ortho", "Log"}));
    EXPECT_EQ(plot3d->getI("userid"), idOf(spectrum));
    EXPECT_EQ(plot3d->getp("unrangedCallback"), (void*)dataPlot3dCallback);
    EXPECT_EQ(std::string(plot3d->getS("sendMsgOnLClick", "")),
              "type=Kin_DataPlotClicked left=1 repoId=" + std::to_string(idOf(spectrum)));
    ZUI* view = childWithText(plot3d, "Ortho");
    std::string press = view->getS("sendMsg", "");
    // The view button names its plot by the collection's id, never by an address.
    EXPECT_EQ(press.find("zuiplot"), std::string::npos) << press;
    for (const char* next : {"Time", "Wave", "Ortho"}) {
        screen.send("%s", press.c_str());
        ASSERT_TRUE(screen.settle());
        EXPECT_EQ(std::string(view->getS("text", "")), next);
        EXPECT_EQ(plot3d->getI("viewmode"), spectrum->properties.getI("viewmode"));
    }
    EXPECT_EQ(spectrum->properties.getI("viewmode"), 0);
    // A view press for a collection that is gone changes nothing and ends nothing.
    screen.send("type=Kin_Plot3DViewMode tcId=99999 buttonName=%s", view->name);
    ASSERT_TRUE(screen.settle());
    EXPECT_EQ(std::string(view->getS("text", "")), "Ortho");

    // Log on a 3-D plot is the z axis.
    ZUI* log = childWithText(plot3d, "Log");
    screen.send("%s", log->getS("sendMsgOnSelect", ""));
    ASSERT_TRUE(screen.settle());
    EXPECT_EQ(spectrum->properties.getI("logZ"), 1);
    EXPECT_EQ(plot3d->getI("plotLogZ"), 1);
    EXPECT_EQ(spectrum->properties.getI("logX"), 0);

    // SVD amplitudes: maximise, SV scale, log; the scale toggles and autoscales.
    KineticTrace* amp = makeTrace({{10, 20}, {1, 2}});
    amp->attributes.putD("singularValue", 10);
    TraceCollection* svd = makeCollection({amp});
    svd->properties.putI("spectralAmplitudesSVD", 1);
    panelFor(svd);
    ZUI* plot = screen.widget(name("Kin_DataPlot", svd).c_str());
    EXPECT_EQ(childTexts(plot), (std::vector<std::string>{">", "Unscaled", "Log"}));
    double unscaledTop = plot->getD("y1");
    screen.send("%s", childWithText(plot, "Unscaled")->getS("sendMsg", ""));
    ASSERT_TRUE(screen.settle());
    EXPECT_EQ(svd->properties.getI("plotSingularValueScale"), 1);
    ASSERT_NE(childWithText(plot, "SV Scale"), nullptr);
    EXPECT_NEAR(plot->getD("y1"), 20 + 10 * 0.04999995, 1e-9);
    EXPECT_LT(unscaledTop, 3);
    screen.send("%s", childWithText(plot, "Log")->getS("sendMsgOnSelect", ""));
    ASSERT_TRUE(screen.settle());
    EXPECT_EQ(svd->properties.getI("logX"), 1);
    EXPECT_EQ(plot->getI("plotLogX"), 1);
    screen.send("%s", childWithText(plot, "Log")->getS("sendMsgOnUnselect", ""));
    ASSERT_TRUE(screen.settle());
    EXPECT_EQ(plot->getI("plotLogX"), 0);

    // The maximise button shows "<" only for the maximised repository plot: an experiment
    // maximised under the same number does not count.
    projectOptions.putI("maximizePlotType", 0);
    projectOptions.putI("maximizePlotId", idOf(svd));
    ZUI* other = createZUIPlotForData(svd, nullptr, 1, 0, 1);
    EXPECT_EQ(std::string(other->headChild->getS("text", "")), ">");
    other->die();
    projectOptions.putI("maximizePlotType", 1);
    other = createZUIPlotForData(svd, nullptr, 1, 0, 1);
    EXPECT_EQ(std::string(other->headChild->getS("text", "")), "<");
    EXPECT_NE(std::string(other->headChild->getS("sendMsg", "")).find("type=Kin_MaximizePlot plotType=1 id=" +
                                                                      std::to_string(idOf(svd)) + " buttonName="),
              std::string::npos);
    other->die();
    projectOptions.putI("maximizePlotId", -1);
    ASSERT_TRUE(screen.settle());
    projectData.clear();
}

TEST_F(ScreenTest, ShiftClicksSetAndClearTheFitWindow) {
    ASSERT_TRUE(screen.start());
    TraceCollection* c = makeCollection({makeTrace({{0, 5, 10}, {0, 1, 2}})});
    panelFor(c);
    ZUI* plot = screen.widget(name("Kin_DataPlot", c).c_str());
    ASSERT_NE(plot, nullptr);
    int id = idOf(c);
    screen.send("type=Kin_DataPlotClicked left=1 repoId=%d x=2.5 y=0 shift=1 ctrl=0 alt=0", id);
    screen.send("type=Kin_DataPlotClicked right=1 repoId=%d x=7.25 y=0 shift=1 ctrl=0 alt=0", id);
    ASSERT_TRUE(screen.settle());
    EXPECT_DOUBLE_EQ(c->properties.getD("fitTimeBegin", -1), 2.5);
    EXPECT_DOUBLE_EQ(c->properties.getD("fitTimeEnd", -1), 7.25);
    // On a log axis the plot sends the exponent: the window stores the time.
    plot->putI("plotLogX", 1);
    screen.send("type=Kin_DataPlotClicked left=1 repoId=%d x=-2 y=0 shift=1 ctrl=0 alt=0", id);
    ASSERT_TRUE(screen.settle());
    EXPECT_NEAR(c->properties.getD("fitTimeBegin", -1), 0.01, 1e-15);
    screen.send("type=Kin_DataPlotClicked left=1 repoId=%d x=3 y=0 shift=1 ctrl=1 alt=0", id);
    ASSERT_TRUE(screen.settle());
    EXPECT_FALSE(c->properties.has("fitTimeBegin"));
    EXPECT_FALSE(c->properties.has("fitTimeEnd"));

    // Ids that name nothing are skipped with a trace line.
    screen.send("type=Kin_DataPlotClicked left=1 repoId=99999 x=1 shift=1");
    screen.send("type=Kin_DataPlotClicked left=1 expId=99999 x=1 shift=1");
    ASSERT_TRUE(screen.settle());
    EXPECT_NE(screen.traceLog().find("no repository collection 99999"), std::string::npos);
    EXPECT_NE(screen.traceLog().find("no experiment 99999"), std::string::npos);

    // While a fit runs clicks do nothing.
    globalFit.busy = 1;
    screen.send("type=Kin_DataPlotClicked left=1 repoId=%d x=4 y=0 shift=1 ctrl=0 alt=0", id);
    // A busy fit never settles: a few frames handle the queue.
    for (int i = 0; i < 3; i++) ASSERT_TRUE(screen.frame());
    globalFit.busy = 0;
    EXPECT_FALSE(c->properties.has("fitTimeBegin"));

    // An experiment showing its second mixing step (which starts at 3): the window is in
    // the experiment's own time.
    screentest::buildModel(1, false);
    KineticExperiment* e = kSystem.experiments.vec[0];
    ASSERT_GT(e->newMixstep(nullptr, 1, 2), 1);
    e->mixstepDomain = 1;
    screen.send("type=Kin_DataPlotClicked left=1 expId=%d x=0.5 y=0 shift=1 ctrl=0 alt=0", e->id);
    ASSERT_TRUE(screen.settle());
    EXPECT_DOUBLE_EQ(e->viewInfo.getD("fitTimeBegin", -1), 3.5);
    screen.send("type=Kin_DataPlotClicked right=1 expId=%d x=0.5 y=0 shift=1 ctrl=1 alt=0", e->id);
    ASSERT_TRUE(screen.settle());
    EXPECT_FALSE(e->viewInfo.has("fitTimeBegin"));
    projectData.clear();
}

TEST_F(ScreenTest, ClickSelectsTheCollectionAndVisibilityFollowsTheToggles) {
    ASSERT_TRUE(screen.start());
    TraceCollection* a = makeCollection({makeTrace({{0, 1}, {0, 1}})});
    TraceCollection* b = makeCollection({makeTrace({{0, 1}, {1, 0}})});
    a->properties.putI("plot", 1);
    ZUI* pa = panelFor(a);
    ZUI* pb = panelFor(b);
    screen.send("type=Kin_DataPlotClicked left=1 repoId=%d x=0.5 y=0 shift=0 ctrl=0 alt=0", idOf(b));
    ASSERT_TRUE(screen.settle());
    EXPECT_EQ(b->properties.getI("highlight"), 1);
    EXPECT_EQ(a->properties.getI("highlight"), 0);

    ZUI* repo = screen.widget("toggleDataRepository");
    ASSERT_NE(repo, nullptr);
    repo->putI("selected", 1);
    projectOptions.putI("maximizePlotId", -1);
    // Only the plotted collection shows.
    EXPECT_EQ(dataPlotsUpdateVisibility(), 1);
    EXPECT_EQ(pa->getI("hidden"), 0);
    EXPECT_EQ(pb->getI("hidden"), 1);
    // Maximised: only that collection, and only as a repository plot.
    b->properties.putI("plot", 1);
    projectOptions.putI("maximizePlotType", 1);
    projectOptions.putI("maximizePlotId", idOf(b));
    EXPECT_EQ(dataPlotsUpdateVisibility(), 1);
    EXPECT_EQ(pa->getI("hidden"), 1);
    EXPECT_EQ(pb->getI("hidden"), 0);
    projectOptions.putI("maximizePlotType", 0);
    EXPECT_EQ(dataPlotsUpdateVisibility(), 0);
    projectOptions.putI("maximizePlotId", -1);
    EXPECT_EQ(dataPlotsUpdateVisibility(), 2);
    // The DuvAvovi view and a closed repository screen hide them all.
    bDisplayDuvavovi = 1;
    EXPECT_EQ(dataPlotsUpdateVisibility(), 0);
    bDisplayDuvavovi = 0;
    repo->putI("selected", 0);
    EXPECT_EQ(dataPlotsUpdateVisibility(), 0);
    EXPECT_EQ(pb->getI("hidden"), 1);
    ASSERT_TRUE(screen.settle());
    projectData.clear();
}

TEST_F(ScreenTest, AnimationSwitchesFollowTheCollections) {
    ASSERT_TRUE(screen.start());
    TraceCollection* a = makeCollection({makeTrace({{400, 500}, {0, 1}}, 3)});
    TraceCollection* b = makeCollection({makeTrace({{400, 500}, {0, 1}}, 3)});
    for (TraceCollection* c : {a, b}) {
        c->properties.putI("dimensions", 3);
        c->properties.putI("vsWavelength", 1);
    }
    screen.send("type=Kin_SpectraAnimate tcId=%d val=1", idOf(a));
    screen.send("type=Kin_SpectraAnimate tcId=%d val=1", idOf(b));
    ASSERT_TRUE(screen.settle());
    EXPECT_EQ(gAnimating, 1);
    screen.send("type=Kin_SpectraAnimate tcId=%d val=0", idOf(a));
    ASSERT_TRUE(screen.frame());
    // b still animates.
    EXPECT_EQ(a->properties.getI("animate"), 0);
    EXPECT_EQ(gAnimating, 1);
    screen.send("type=Kin_SpectraAnimate tcId=%d val=0", idOf(b));
    ASSERT_TRUE(screen.settle());
    EXPECT_EQ(gAnimating, 0);
    projectData.clear();
}

TEST_F(ScreenTest, ExperimentPlotClicksFindTheirExperimentById) {
    ASSERT_TRUE(screen.start());
    screentest::buildModel(2, false);
    screen.send("type=Kin_ExpViewRebuild");
    ASSERT_TRUE(screen.settle());
    KineticExperiment* second = kSystem.experiments.vec[1];
    ZUI* plot = screen.widget("Kin_ExperimentPlot1");
    ASSERT_NE(plot, nullptr);
    // A plain click selects the experiment's tab.
    screen.send("type=Kin_DataPlotClicked left=1 expId=%d x=1 y=0 shift=0 ctrl=0 alt=0", second->id);
    ASSERT_TRUE(screen.settle());
    EXPECT_EQ(screen.propI("Kin_ExperimentTabButton1", "selected"), 1);
    EXPECT_EQ(experimentSelected, 1);
    // The experiment's own plot (found by its index) decides the log axis: 10^0.5.
    plot->putI("plotLogX", 1);
    screen.send("type=Kin_DataPlotClicked right=1 expId=%d x=0.5 y=0 shift=1 ctrl=0 alt=0", second->id);
    ASSERT_TRUE(screen.settle());
    EXPECT_NEAR(second->viewInfo.getD("fitTimeEnd", -1), std::sqrt(10.0), 1e-12);
    EXPECT_FALSE(kSystem.experiments.vec[0]->viewInfo.has("fitTimeEnd"));
}
