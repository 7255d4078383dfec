// The plot grid in the running program: the grid's shape for 1 to 9 plots and the
// layout expressions of its cells, the cells the panels get, maximising and restoring
// experiment and repository plots by kind and id, single-plot mode, and the grid coming
// back by itself when nothing is left to show.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "_kin.h"
#include "cpui_experiment.h"
#include "dlg_reactioneditor.h"
#include "kin_data.h"
#include "kin_ui_names.h"
#include "screen_harness.h"
#include "screen_model.h"
#include "ui_plots.h"
#include "ui_plots_repo_panel.h"
#include "screen_pointer.h"
#include "ui_zuilist_data.h"
#include "zmsg.h"
#include "zui.h"

using screentest::buildModel;

namespace {

std::string keep(const char* suffix) {
    const char* base = getenv("KIN_SCREENSHOT");
    return base ? std::string(base) + suffix : std::string();
}

// The experiment screen open (a project may have closed it, and its plots hidden),
// the editor rebuilt and every experiment simulated.
void showAndSimulate(ScreenHarness& screen) {
    screen.send("type=ZUISet key=selected val=1 toZUI=toggleExperimentEditor");
    screen.send("type=Kin_ExpViewRebuild; type=Kin_ModelDirty exp=-1");
    ASSERT_TRUE(screen.settle());
}

ZUI* expPanel(ScreenHarness& screen, int i) {
    return screen.widget(kinWidgetName("Kin_ExperimentPlotPanel", i).c_str());
}

// The maximise button of experiment i's plot: its first child.
ZUI* expButton(ScreenHarness& screen, int i) {
    ZUI* plot = screen.widget(kinWidgetName("Kin_ExperimentPlot", i).c_str());
    return plot ? plot->headChild : nullptr;
}

// What a press on experiment i's maximise button sends (its own message, as built).
void pressExpButton(ScreenHarness& screen, int i) {
    ZUI* b = expButton(screen, i);
    ASSERT_NE(b, nullptr);
    screen.send("%s", b->getS("sendMsg", ""));
    ASSERT_TRUE(screen.settle());
}

int maxId() { return projectOptions.getI("maximizePlotId", -1); }
int maxType() { return projectOptions.getI("maximizePlotType", -1); }

// A plotted repository collection of one trace, listed in the repository list, with the
// panel and plot the list makes for it; the plot's maximise button (its first child) is
// named "Kin_DataPlotMax%d" here, so that the test can read its text.
TraceCollection* plottedCollection(ScreenHarness& screen) {
    KineticTrace* t = screentest::trace4(1.0);
    TraceCollection* c = new TraceCollection;
    c->ids.add(projectData.add(t));
    projectData.add(c);
    c->properties.putI("plot", 1);
    screen.send("type=Kin_UpdateProjectDataList");
    EXPECT_TRUE(screen.settle());
    int id = c->properties.getI("id", -1);
    ZUI* plot = screen.widget(kinWidgetName("Kin_DataPlot", id).c_str());
    EXPECT_NE(plot, nullptr);
    if (plot && plot->headChild) plot->headChild->registerAs(kinWidgetName("Kin_DataPlotMax", id).c_str());
    return c;
}

}  // namespace

// cols = max(1, trunc(sqrt(n) + 0.5)), rows = ceil(n / cols).
TEST(PlotGrid, ShapeForOneToNinePlots) {
    struct Case {
        int n, rows, cols;
    } cases[] = {{1, 1, 1}, {2, 2, 1}, {3, 2, 2}, {4, 2, 2}, {5, 3, 2},
                 {6, 3, 2}, {7, 3, 3}, {8, 3, 3}, {9, 3, 3}};
    for (const Case& c : cases) {
        int rows = 0, cols = 0;
        plotGridShape(c.n, rows, cols);
        EXPECT_EQ(rows, c.rows) << c.n;
        EXPECT_EQ(cols, c.cols) << c.n;
        EXPECT_GE(rows * cols, c.n);
    }
}

TEST_F(ScreenTest, CellsGetPostfixExpressionsWithRowZeroAtTheTop) {
    ASSERT_TRUE(screen.start());
    struct Case {
        int f, rows, cols;
        const char *x, *y, *w, *h;
    } cases[] = {
        {0, 1, 1, "W 1 / 0 *", "H H 1 / - H 1 / 0 * -", "W 1 /", "H 1 /"},
        {1, 2, 1, "W 1 / 0 *", "H H 2 / - H 2 / 1 * -", "W 1 /", "H 2 /"},
        {4, 3, 2, "W 2 / 0 *", "H H 3 / - H 3 / 2 * -", "W 2 /", "H 3 /"},
        {5, 3, 3, "W 3 / 2 *", "H H 3 / - H 3 / 1 * -", "W 3 /", "H 3 /"},
    };
    ZUI* panel = ZUI::factory("testGridCell", "ZUIPanel");
    for (const Case& c : cases) {
        plotGridPlace(panel, c.f, c.rows, c.cols);
        EXPECT_STREQ(panel->getS("layoutManual_x", ""), c.x) << c.f;
        EXPECT_STREQ(panel->getS("layoutManual_y", ""), c.y) << c.f;
        EXPECT_STREQ(panel->getS("layoutManual_w", ""), c.w) << c.f;
        EXPECT_STREQ(panel->getS("layoutManual_h", ""), c.h) << c.f;
    }
    panel->die();
}

// Three plots: two columns, two rows; the first two on top, the third below the first.
TEST_F(ScreenTest, ThreePlotsFillTwoByTwoInExperimentOrder) {
    ASSERT_TRUE(screen.start());
    buildModel(3, true);
    showAndSimulate(screen);
    ZUI* area = screen.widget("pluginPanel");
    ASSERT_NE(area, nullptr);
    float W = area->w, H = area->h;
    struct Cell {
        float x, y;
    } cells[] = {{0, H / 2}, {W / 2, H / 2}, {0, 0}};
    for (int i = 0; i < 3; i++) {
        ZUI* p = expPanel(screen, i);
        ASSERT_NE(p, nullptr);
        EXPECT_FALSE(p->hidden) << i;
        EXPECT_NEAR(p->x, cells[i].x, 1) << i;
        EXPECT_NEAR(p->y, cells[i].y, 1) << i;
        EXPECT_NEAR(p->w, W / 2, 1) << i;
        EXPECT_NEAR(p->h, H / 2, 1) << i;
    }
    screen.screenshot(keep("-grid3.ppm"));
}

TEST_F(ScreenTest, MaximiseThenRestoreLeavesTheButtonOpen) {
    ASSERT_TRUE(screen.start());
    buildModel(3, true);
    showAndSimulate(screen);
    int id1 = kSystem.experiments.vec[1]->id;
    pressExpButton(screen, 1);
    EXPECT_EQ(maxType(), 0);
    EXPECT_EQ(maxId(), id1);
    EXPECT_STREQ(expButton(screen, 1)->getS("text", ""), "<");
    EXPECT_STREQ(expButton(screen, 0)->getS("text", ""), ">");
    ZUI* area = screen.widget("pluginPanel");
    EXPECT_TRUE(expPanel(screen, 0)->hidden);
    EXPECT_TRUE(expPanel(screen, 2)->hidden);
    ZUI* alone = expPanel(screen, 1);
    EXPECT_FALSE(alone->hidden);
    EXPECT_NEAR(alone->w, area->w, 1);
    EXPECT_NEAR(alone->h, area->h, 1);
    // The maximised panel lies above its siblings.
    for (int i : {0, 2}) {
        int above = 0;
        for (ZUI* s = expPanel(screen, i)->nextSibling; s; s = s->nextSibling) above |= s == alone;
        EXPECT_TRUE(above) << i;
    }
    screen.screenshot(keep("-maximised.ppm"));

    pressExpButton(screen, 1);
    EXPECT_EQ(maxType(), -1);
    EXPECT_EQ(maxId(), -1);
    EXPECT_STREQ(expButton(screen, 1)->getS("text", ""), ">");
    for (int i = 0; i < 3; i++) EXPECT_FALSE(expPanel(screen, i)->hidden) << i;
    EXPECT_NEAR(alone->w, area->w / 2, 1);
}

// Ids of experiments and collections overlap: a press on collection k's button while
// experiment k is maximised maximises the collection.
TEST_F(ScreenTest, MaximiseRestoresOnlyWhenKindAndIdBothMatch) {
    ASSERT_TRUE(screen.start());
    buildModel(2, true);
    showAndSimulate(screen);
    TraceCollection* c = plottedCollection(screen);
    int cid = c->properties.getI("id", -1);
    int ownId = kSystem.experiments.vec[0]->id;
    // Experiment 0 takes the collection's id; its rebuilt button sends it.
    kSystem.experiments.vec[0]->id = cid;
    screen.send("type=Kin_ExpViewRebuild; type=Kin_PlotsLayout");
    ASSERT_TRUE(screen.settle());
    ZUI* dataPanel = screen.widget(kinWidgetName("Kin_DataPlotPanel", cid).c_str());
    ASSERT_NE(dataPanel, nullptr);
    EXPECT_FALSE(dataPanel->hidden);

    pressExpButton(screen, 0);
    EXPECT_EQ(maxType(), 0);
    EXPECT_EQ(maxId(), cid);
    EXPECT_TRUE(dataPanel->hidden);

    std::string button = kinWidgetName("Kin_DataPlotMax", cid);
    screen.send("type=Kin_MaximizePlot plotType=1 id=%d buttonName=%s", cid, button.c_str());
    ASSERT_TRUE(screen.settle());
    EXPECT_EQ(maxType(), 1);
    EXPECT_EQ(maxId(), cid);
    EXPECT_FALSE(dataPanel->hidden);
    EXPECT_TRUE(expPanel(screen, 0)->hidden);
    EXPECT_TRUE(expPanel(screen, 1)->hidden);
    EXPECT_EQ(screen.prop(button.c_str(), "text"), "<");
    EXPECT_STREQ(expButton(screen, 0)->getS("text", ""), ">");

    screen.send("type=Kin_MaximizePlot plotType=1 id=%d buttonName=%s", cid, button.c_str());
    ASSERT_TRUE(screen.settle());
    EXPECT_EQ(maxId(), -1);
    EXPECT_EQ(screen.prop(button.c_str(), "text"), ">");
    EXPECT_FALSE(expPanel(screen, 0)->hidden);
    EXPECT_FALSE(dataPanel->hidden);
    kSystem.experiments.vec[0]->id = ownId;
}

TEST_F(ScreenTest, MaximiseOfAnUnknownPlotIsIgnored) {
    ASSERT_TRUE(screen.start());
    buildModel(2, true);
    showAndSimulate(screen);
    const char* asks[] = {"type=Kin_MaximizePlot plotType=0 id=999",
                          "type=Kin_MaximizePlot plotType=1 id=999 buttonName=noSuchButton",
                          "type=Kin_MaximizePlot plotType=0 id=998 buttonName='a; type=QuitApp'"};
    for (const char* ask : asks) {
        screen.send("%s", ask);
        ASSERT_TRUE(screen.settle()) << ask;
        EXPECT_EQ(maxId(), -1) << ask;
        EXPECT_FALSE(expPanel(screen, 0)->hidden) << ask;
        EXPECT_FALSE(expPanel(screen, 1)->hidden) << ask;
    }
    EXPECT_NE(screen.traceLog().find("Kin_MaximizePlot: no plot of kind 0 with id 999"), std::string::npos);
}

// A stored kind of -1 hides every plot; the layout then finds nothing to show, forgets
// the maximised plot and shows the grid again.
TEST_F(ScreenTest, NothingVisibleRestoresTheGridByItself) {
    ASSERT_TRUE(screen.start());
    buildModel(2, true);
    showAndSimulate(screen);
    screen.send("type=Kin_MaximizePlot plotType=-1 id=1");
    ASSERT_TRUE(screen.settle());
    EXPECT_FALSE(projectOptions.has("maximizePlotId"));
    EXPECT_FALSE(projectOptions.has("maximizePlotType"));
    EXPECT_FALSE(expPanel(screen, 0)->hidden);
    EXPECT_FALSE(expPanel(screen, 1)->hidden);
}

TEST_F(ScreenTest, ClosingTheExperimentScreenRestoresAMaximisedExperimentPlot) {
    ASSERT_TRUE(screen.start());
    buildModel(2, true);
    showAndSimulate(screen);
    pressExpButton(screen, 0);
    ASSERT_EQ(maxType(), 0);
    // The toggle's own message on unselect.
    screen.send("type=ZUISet key=selected val=0 toZUI=toggleExperimentEditor; type=Kin_PlotsLayout");
    ASSERT_TRUE(screen.settle());
    EXPECT_EQ(maxType(), -1);
    EXPECT_EQ(maxId(), -1);
    EXPECT_STREQ(expButton(screen, 0)->getS("text", ""), ">");
    // The screen is closed: no experiment plot takes part.
    EXPECT_TRUE(expPanel(screen, 0)->hidden);
    screen.send("type=ZUISet key=selected val=1 toZUI=toggleExperimentEditor; type=Kin_PlotsLayout");
    ASSERT_TRUE(screen.settle());
    EXPECT_FALSE(expPanel(screen, 0)->hidden);
    EXPECT_FALSE(expPanel(screen, 1)->hidden);
}

// A new project shows its experiments' plots: whoever makes an experiment with the window's
// own buttons sees its plot without pressing the section's head first.
TEST_F(ScreenTest, ANewProjectsFirstExperimentShowsItsPlot) {
    ASSERT_TRUE(screen.start());
    screen.send("type=Kin_NewProject");
    ASSERT_TRUE(screen.settle());
    EXPECT_EQ(screen.propI("toggleExperimentEditor", "selected", -1), 1);
    editReactionsEditorText("A = B");
    screen.send("type=Kin_ReactionsChanged text='A = B'; type=Kin_ReactionsUpdate");
    ASSERT_TRUE(screen.settle());
    screentest::clickNamed(screen, "newExp");
    ASSERT_TRUE(screen.settle());
    ASSERT_EQ(kSystem.experiments.count, 1);
    ASSERT_NE(expPanel(screen, 0), nullptr);
    EXPECT_FALSE(expPanel(screen, 0)->hidden);
}

TEST_F(ScreenTest, SingleExperimentModeShowsTheSelectedExperimentAlone) {
    ASSERT_TRUE(screen.start());
    buildModel(3, true);
    showAndSimulate(screen);
    screen.send("type=Kin_ExperimentSelect expNum=2");
    ASSERT_TRUE(screen.settle());
    ASSERT_EQ(experimentSelected, 2);
    screen.send("type=ZUISet key=selected val=1 toZUI=plotSingleExp; type=Kin_PlotSingle plotSingleExp=1");
    ASSERT_TRUE(screen.settle());
    EXPECT_EQ(projectOptions.getI("ExperimentEditorPlotSingle", 0), 1);
    EXPECT_EQ(maxType(), 0);
    EXPECT_EQ(maxId(), kSystem.experiments.vec[2]->id);
    EXPECT_TRUE(expPanel(screen, 0)->hidden);
    EXPECT_TRUE(expPanel(screen, 1)->hidden);
    EXPECT_FALSE(expPanel(screen, 2)->hidden);
    // A repeat of the same state changes nothing.
    screen.send("type=Kin_PlotSingle plotSingleExp=1");
    ASSERT_TRUE(screen.settle());
    EXPECT_EQ(maxId(), kSystem.experiments.vec[2]->id);

    screen.send("type=ZUISet key=selected val=0 toZUI=plotSingleExp; type=Kin_PlotSingle plotSingleExp=0");
    ASSERT_TRUE(screen.settle());
    EXPECT_EQ(projectOptions.getI("ExperimentEditorPlotSingle", 1), 0);
    EXPECT_EQ(maxId(), -1);
    for (int i = 0; i < 3; i++) EXPECT_FALSE(expPanel(screen, i)->hidden) << i;
}

TEST_F(ScreenTest, SingleDataModeSwitchesSingleExperimentModeOff) {
    ASSERT_TRUE(screen.start());
    buildModel(2, true);
    showAndSimulate(screen);
    projectOptions.putI("ExperimentEditorPlotSingle", 1);
    screen.send("type=ZUISet key=selected val=1 toZUI=plotSingleExp");
    // No collection selected: there is no plot to show alone, so the restore that
    // follows switches both modes off again and the grid stays whole.
    screen.send("type=ZUISet key=selected val=1 toZUI=plotSingleData; type=Kin_PlotSingle plotSingleData=1");
    ASSERT_TRUE(screen.settle());
    EXPECT_EQ(projectOptions.getI("DataRepoPlotSingle", 1), 0);
    EXPECT_EQ(projectOptions.getI("ExperimentEditorPlotSingle", 1), 0);
    EXPECT_EQ(screen.propI("plotSingleExp", "selected", 1), 0);
    EXPECT_EQ(screen.propI("plotSingleData", "selected", 1), 0);
    EXPECT_EQ(maxId(), -1);
    EXPECT_FALSE(expPanel(screen, 0)->hidden);

    // With a selected collection it alone is shown.
    TraceCollection* c = plottedCollection(screen);
    int cid = c->properties.getI("id", -1);
    setSelectedCollection(c, 1);
    screen.send("type=ZUISet key=selected val=1 toZUI=plotSingleData; type=Kin_PlotSingle plotSingleData=1");
    ASSERT_TRUE(screen.settle());
    EXPECT_EQ(projectOptions.getI("DataRepoPlotSingle", 0), 1);
    EXPECT_EQ(maxType(), 1);
    EXPECT_EQ(maxId(), cid);
    EXPECT_TRUE(expPanel(screen, 0)->hidden);
    EXPECT_FALSE(screen.widget(kinWidgetName("Kin_DataPlotPanel", cid).c_str())->hidden);
    // Neither key: restore.
    screen.send("type=Kin_PlotSingle");
    ASSERT_TRUE(screen.settle());
    EXPECT_EQ(maxId(), -1);
    EXPECT_EQ(projectOptions.getI("DataRepoPlotSingle", 1), 0);
    EXPECT_EQ(screen.propI("plotSingleData", "selected", 1), 0);
    EXPECT_FALSE(expPanel(screen, 0)->hidden);
}

// The mechanism graph needs its widget class; removing it leaves no widget of
// that name behind, so the next build may make it again.
TEST_F(ScreenTest, ModelGraphViewIsMadeWithItsClassAndRemovedAtOnce) {
    ASSERT_TRUE(screen.start());
    viewModelRemove();
    viewModelFSCreate();
    ZUI* view = screen.widget("Kin_ModelViewFS");
    if (ZUI::factoryHasClass("ZUIModelView")) {
        ASSERT_NE(view, nullptr);
        EXPECT_EQ(view->parent, gPluginPanel);
        EXPECT_TRUE(view->hidden);
        // The grid shows it in a cell of its own; a group show must not lay it over the plots.
        EXPECT_STREQ(view->getS("group", ""), "");
        EXPECT_EQ(view->getI("clipToBounds", 0), 1);
        EXPECT_STREQ(view->getS("layoutManual_w", ""), "W");
        EXPECT_STREQ(view->getS("layoutManual_h", ""), "H");
        viewModelFSCreate();
        EXPECT_EQ(screen.widget("Kin_ModelViewFS"), view);
    } else {
        EXPECT_EQ(view, nullptr);
        ZUI::factory("Kin_ModelViewFS", "ZUIPanel")->attachTo(gPluginPanel);
    }
    viewModelRemove();
    EXPECT_EQ(screen.widget("Kin_ModelViewFS"), nullptr);
    ASSERT_TRUE(screen.settle());
}

namespace {

// Where each experiment's plot panel stands, and its rank among the panel's children.
struct CellPlace {
    float x, y, w, h;
    int rank;
    int hidden;
};

std::vector<CellPlace> experimentCells(ScreenHarness& screen, int n) {
    std::vector<CellPlace> cells;
    for (int i = 0; i < n; i++) {
        ZUI* p = expPanel(screen, i);
        if (!p) return cells;
        int rank = 0;
        for (ZUI* c = p->parent ? p->parent->headChild : nullptr; c && c != p; c = c->nextSibling) rank++;
        cells.push_back({p->x, p->y, p->w, p->h, rank, p->hidden});
    }
    return cells;
}

int experimentPanelCount(ScreenHarness& screen) {
    int n = 0;
    for (ZUI* c = screen.widget("pluginPanel")->headChild; c; c = c->nextSibling)
        n += c->name && !strncmp(c->name, "Kin_ExperimentPlotPanel", strlen("Kin_ExperimentPlotPanel"));
    return n;
}

}  // namespace

// A grid of more cells than a frame builds takes a few frames, the first of them at once,
// and ends as the grid built in one go: every panel once, in its place and in experiment
// order. A rebuild while cells still wait starts the grid afresh.
TEST_F(ScreenTest, GridOfManyCellsIsBuiltAFewAFrameAndEndsAsOneBuiltAtOnce) {
    ASSERT_TRUE(screen.start());
    const int n = 8;
    buildModel(n, false);
    showAndSimulate(screen);
    std::vector<CellPlace> atOnce = experimentCells(screen, n);
    ASSERT_EQ((int)atOnce.size(), n);

    gPlotCellsPerFrame = 3;
    screen.send("type=Kin_ExpViewRebuild");
    ASSERT_TRUE(screen.frame());
    EXPECT_EQ(experimentPanelCount(screen), 3);
    ASSERT_TRUE(screen.frame());
    EXPECT_EQ(experimentPanelCount(screen), 6);
    screen.send("type=Kin_ExpViewRebuild");
    ASSERT_TRUE(screen.settle());
    EXPECT_EQ(experimentPanelCount(screen), n);
    std::vector<CellPlace> sliced = experimentCells(screen, n);
    ASSERT_EQ((int)sliced.size(), n);
    for (int i = 0; i < n; i++) {
        EXPECT_FALSE(sliced[i].hidden) << i;
        EXPECT_NEAR(sliced[i].x, atOnce[i].x, 0.5) << i;
        EXPECT_NEAR(sliced[i].y, atOnce[i].y, 0.5) << i;
        EXPECT_NEAR(sliced[i].w, atOnce[i].w, 0.5) << i;
        EXPECT_NEAR(sliced[i].h, atOnce[i].h, 0.5) << i;
        if (i) {
            EXPECT_LT(sliced[i - 1].rank, sliced[i].rank) << i;
        }
    }
    gPlotCellsPerFrame = 100;
}

// A grid that changed between two slices of its build (a built panel no longer shown,
// told to no handler) moves panels built before: the slice lays the whole grid out, and
// it ends as one built at once.
TEST_F(ScreenTest, GridChangedBetweenSlicesIsLaidOutWhole) {
    ASSERT_TRUE(screen.start());
    const int n = 8;
    buildModel(n, false);
    showAndSimulate(screen);
    gPlotCellsPerFrame = 3;
    screen.send("type=Kin_ExpViewRebuild");
    ASSERT_TRUE(screen.frame());
    ASSERT_TRUE(screen.frame());
    ASSERT_EQ(experimentPanelCount(screen), 6);
    kSystem.experiments.vec[1]->viewInfo.putI("expPlot", 0);
    ASSERT_TRUE(screen.settle());
    gPlotCellsPerFrame = 100;
    std::vector<CellPlace> sliced = experimentCells(screen, n);
    screen.send("type=Kin_ExpViewRebuild");
    ASSERT_TRUE(screen.settle());
    std::vector<CellPlace> atOnce = experimentCells(screen, n);
    ASSERT_EQ((int)sliced.size(), n);
    ASSERT_EQ((int)atOnce.size(), n);
    EXPECT_TRUE(sliced[1].hidden);
    for (int i = 0; i < n; i++) {
        if (i == 1) continue;
        EXPECT_FALSE(sliced[i].hidden) << i;
        EXPECT_NEAR(sliced[i].x, atOnce[i].x, 0.5) << i;
        EXPECT_NEAR(sliced[i].y, atOnce[i].y, 0.5) << i;
        EXPECT_NEAR(sliced[i].w, atOnce[i].w, 0.5) << i;
        EXPECT_NEAR(sliced[i].h, atOnce[i].h, 0.5) << i;
    }
}
