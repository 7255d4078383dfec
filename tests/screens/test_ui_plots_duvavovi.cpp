// The DuvAvovi scatter plots in the running program: point sizes by count, the extents
// the plots start with, the requests (refused ones name the bad parameter's position), the
// list and its height, the selection between list and panels with rows named by id and
// generation, deletion, and which panels the plot grid shows.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "_kin.h"
#include "cpui_sections.h"
#include "kin_duvavovi2.h"
#include "kin_tuning.h"
#include "kin_ui_names.h"
#include "screen_harness.h"
#include "screen_model.h"
#include "screen_pointer.h"
#include "ui_plots_duvavovi.h"
#include "zglfont.h"
#include "zui.h"
#include "zuilist.h"

namespace {

// A finished 1-D search over k+1, k-1 and k+2 (best values 1, 2, 3, best chi2 1): each
// boundary set holds the best copy and two refits, one within the threshold ratio 0.9
// (chi2 1.05) and one beyond it (chi2 2).
void fakeSearch() {
    DuvAvoviData& d = gDuvAvoviData;
    d.clear();
    const char* names[] = {"k+1", "k-1", "k+2"};
    for (int i = 0; i < 3; i++) d.bestFit.addParameter(names[i], i + 1.0, 1, CT_NONNEGATIVE);
    double* x = nullptr;
    d.bestFit.createParamVectorFromParams(&x, 0);
    free(x);
    d.bestFit.chi2 = 1;
    for (int s = 0; s < 3; s++) {
        FitSet* set = new FitSet;
        const double chi2[] = {1, 1.05, 2};
        for (int k = 0; k < 3; k++) {
            FitData* f = new FitData;
            for (int i = 0; i < 3; i++) f->addParameter(names[i], i + 1.0 + (i == s ? 0.1 * k : 0), 1, CT_NONNEGATIVE);
            f->chi2 = chi2[k];
            set->addFit(f, 0);
        }
        d.fileBoundaryFitSet(names[s], set);
    }
    d.chi2Min = 1;
    d.chi2Max = 2;
    d.boundariesComplete = 1;
    d.stale = 0;
}

ZUIList* list() { return dynamic_cast<ZUIList*>(ZUI::zuiFindByName("duvavoviList")); }

std::string panelName(int id) { return kinWidgetName("Kin_DuvavoviPlotPanel_", id); }

ZUI* panel(int id) { return ZUI::zuiFindByName(panelName(id).c_str()); }

void ask(ScreenHarness& screen, const char* a, const char* b, const char* c) {
    const char* names[] = {a, b, c};
    for (int k = 0; k < 3; k++) screen.widget(kinWidgetName("scatterParam", k + 1).c_str())->putS("text", names[k]);
    screen.send("type=Kin_GenParamScatterPlot");
    ASSERT_TRUE(screen.settle());
}

// Closes the shown box titled title and returns its text ("" when none is shown).
std::string takeBox(ScreenHarness& screen, const char* title) {
    ZUI* box = screenMessageBox(title);
    if (!box) return "";
    std::string text = screenMessageBoxText(box);
    ZUI* ok = ZUI::zuiFindByName((std::string(box->name) + "/dlgOK").c_str());
    if (ok) screen.send("%s", ok->getS("sendMsg", ""));
    screen.settle();
    return text;
}

struct ScatterScreen : ScreenTest {
    void SetUp() override {
        ScreenTest::SetUp();
        ASSERT_TRUE(screen.start());
        screentest::buildModel(1, true);
        fakeSearch();
        duvavoviListRemove();
        duvavoviListCreate(0);
        ASSERT_TRUE(screen.settle());
    }
    void TearDown() override { gDuvAvoviData.clear(); }
};

}  // namespace

TEST(DuvAvoviScatter, PointSizeFollowsTheCount) {
    const struct {
        int n;
        float size;
    } cases[] = {{0, 10}, {19, 10}, {20, 8}, {99, 8}, {100, 5}, {999, 5}, {1000, 1.5f}, {50000, 1.5f}};
    for (auto c : cases) EXPECT_EQ(duvavoviScatterPointSize(c.n), c.size) << c.n;
}

TEST_F(ScatterScreen, ExtentsStartAtZeroOnlyBelowOneTenth) {
    const struct {
        double xmin, x0;
    } cases[] = {{0.05, 0}, {-2, -2}, {0.5, 0.5}, {0.1, 0.1}};
    for (auto c : cases) {
        PlotData pd;
        pd.properties.putS("row0", "k+1");
        pd.properties.putS("row1", "k-1");
        pd.properties.putS("row2", "k+2");
        pd.values.alloc(4, 2, zmatF64);
        const double v[4][2] = {{c.xmin, 3}, {10, 30}, {-1, 1}, {1, 1.5}};
        for (int r = 0; r < 4; r++)
            for (int k = 0; k < 2; k++) pd.values.getD(r, k) = v[r][k];
        ZUI* plot = createZUIPlotForDuvavovi(&pd, nullptr, 0);
        EXPECT_FLOAT_EQ(plot->getF("x0"), (float)c.x0) << c.xmin;
        EXPECT_FLOAT_EQ(pd.properties.getF("x0"), (float)c.x0) << c.xmin;
        EXPECT_FLOAT_EQ(plot->getF("x1"), 3);
        // y keeps a border of (nearly) 5 % of its span on both sides.
        EXPECT_NEAR(plot->getF("y0"), 9, 1e-5);
        EXPECT_NEAR(plot->getF("y1"), 31, 1e-5);
        EXPECT_NEAR(plot->getF("y_border"), 1, 1e-5);
        EXPECT_FLOAT_EQ(plot->getF("z0"), -1);
        EXPECT_FLOAT_EQ(plot->getF("z1"), 1);
        EXPECT_FLOAT_EQ(pd.properties.getF("w0"), 1);
        EXPECT_FLOAT_EQ(pd.properties.getF("w1"), 1.5f);
        EXPECT_STREQ(plot->getS("x-label"), "k+1");
        EXPECT_STREQ(plot->getS("z-label"), "k+2");
        plot->die();
    }
}

TEST_F(ScatterScreen, RequestsRefuseWhatTheSearchLacksAndMakeAListedPlot) {
    // The button opens and closes the panel of names.
    EXPECT_EQ(screen.propI("genParamScatterPanel", "hidden"), 1);
    for (int hidden : {0, 1}) {
        screen.send("type=Kin_GenParamScatterPanel");
        ASSERT_TRUE(screen.settle());
        EXPECT_EQ(screen.propI("genParamScatterPanel", "hidden"), hidden);
    }
    // Boundaries not complete: refused before the names are read.
    gDuvAvoviData.boundariesComplete = 0;
    ask(screen, "k+1", "k-1", "k+2");
    EXPECT_EQ(takeBox(screen, "Scatter Plot"),
              "You must complete at least 1D DuvAvovi to generate parameter scatter plots.");
    gDuvAvoviData.boundariesComplete = 1;
    // The first name without a boundary set is named with its position; nothing is made.
    const struct {
        const char *a, *b, *c;
        const char* text;
    } bad[] = {
        {"k+9", "k-1", "k+2", "You specified 'k+9' for parameter 1, but that parameter is not included in the DuvAvovi calculations."},
        {"k+1", "", "k+2", "You specified '' for parameter 2, but that parameter is not included in the DuvAvovi calculations."},
        {"k+1", "k-1", "k+2 x=1; type=Kin_Quit", "You specified 'k+2 x=1; type=Kin_Quit' for parameter 3, but that parameter is not included in the DuvAvovi calculations."},
    };
    for (auto b : bad) {
        ask(screen, b.a, b.b, b.c);
        EXPECT_EQ(takeBox(screen, "Scatter Plot"), b.text);
        EXPECT_EQ(gDuvAvoviData.duvAvoviPlots.plots.count, 0);
    }
    EXPECT_EQ(screen.propI("duvavoviPlotListPanel", "hidden"), 1);

    ask(screen, "k+1", "k-1", "k+2");
    EXPECT_EQ(takeBox(screen, ""), "");
    ASSERT_EQ(gDuvAvoviData.duvAvoviPlots.plots.count, 1);
    PlotData* pd = gDuvAvoviData.duvAvoviPlots.plots.vec[0];
    int id = pd->properties.getI("id");
    // The three within the threshold of the three sets: every best copy and one refit each.
    EXPECT_EQ(pd->values.cols, 6);
    EXPECT_EQ(pd->properties.getI("plot"), 1);
    ASSERT_EQ(list()->items.count, 1);
    EXPECT_EQ(list()->items.vec[0]->userItem, pd);
    ASSERT_NE(panel(id), nullptr);
    EXPECT_EQ(panel(id)->hidden, 0);
    char title[96];
    snprintf(title, sizeof title, "Scatter: minChi2/Chi2>%.3lf for k+1, k-1, k+2", Kin_duvavoviColorBoundary);
    EXPECT_EQ(screen.prop(kinWidgetName("Kin_DuvavoviPlotLabel_", id).c_str(), "text"), title);
    EXPECT_EQ(screen.propI("duvavoviPlotListPanel", "hidden"), 0);
    EXPECT_EQ(screen.propI("delDuvavoviPlot", "hidden"), 1);

    // In the plot grid with the DuvAvovi editor shown: the cloud's red points inside the plot.
    screen.send("type=ZUISet key=selected val=1 toZUI=toggleDuvAvoviEditor; type=Kin_PlotsLayout");
    ASSERT_TRUE(screen.settle());
    ZUI* plot = screen.widget(kinWidgetName("Kin_DuvavoviPlot_", id).c_str());
    ASSERT_NE(plot, nullptr);
    ASSERT_GT(plot->w, 100);
    ASSERT_GT(plot->h, 100);
    const char* dir = getenv("KIN_SCREENSHOT");
    ScreenShot shot = screen.screenshot(dir ? std::string(dir) + "/duvavovi_scatter.ppm" : "");
    ASSERT_GT(shot.w, 0);
    auto red = [](int r, int g, int b) { return r > 150 && g < 90 && b < 90; };
    // Six points of 10 pixels across.
    EXPECT_GT(screentest::pixelsOf(shot, plot, red), 6 * 30);
}

TEST_F(ScatterScreen, SelectionLinksListAndPanelsByIdAndDeletionRemovesThePlot) {
    char* names[] = {(char*)"k+1", (char*)"k-1", (char*)"k+2"};
    for (int i = 0; i < 2; i++) gDuvAvoviData.newScatterPlot(0.9, names)->properties.putI("plot", 1);
    duvavoviListRemove();
    duvavoviListCreate(0);
    ASSERT_TRUE(screen.settle());
    PlotData* first = gDuvAvoviData.duvAvoviPlots.plots.vec[0];
    PlotData* second = gDuvAvoviData.duvAvoviPlots.plots.vec[1];
    int id1 = first->properties.getI("id"), id2 = second->properties.getI("id");
    ASSERT_EQ(list()->items.count, 2);

    // A click on the second plot selects its row.
    screen.send("type=Kin_DuvavoviPlotClicked left=1 fsId=%d", id2);
    ASSERT_TRUE(screen.settle());
    ASSERT_NE(list()->getSelectedListItem(), nullptr);
    EXPECT_EQ(list()->getSelectedListItem()->userItem, second);
    EXPECT_EQ(second->properties.getI("highlight"), 1);
    EXPECT_EQ(first->properties.getI("highlight"), 0);
    EXPECT_STREQ(panel(id2)->headChild->getS("panelColor"), "dataFrameSelected");
    EXPECT_STREQ(panel(id1)->headChild->getS("panelColor"), "dataFrameNormal");
    EXPECT_EQ(screen.propI("delDuvavoviPlot", "hidden"), 0);

    // Rows travel by id and generation: a stale generation, a malformed or unknown id, an
    // unknown plot id change nothing.
    int gen = list()->generation;
    const std::string stale[] = {
        "type=duvavoviListItemClick listItem=0 listGeneration=" + std::to_string(gen - 1),
        "type=duvavoviListItemClick listItem=94036412345 listGeneration=" + std::to_string(gen),
        "type=duvavoviListItemClick listItem=7 listGeneration=" + std::to_string(gen),
        "type=duvavoviListItemClick listItem=0",
        "type=Kin_DuvavoviPlotClicked fsId=999",
    };
    for (const std::string& m : stale) {
        screen.send("%s", m.c_str());
        ASSERT_TRUE(screen.settle());
        EXPECT_EQ(second->properties.getI("highlight"), 1) << m;
        EXPECT_EQ(first->properties.getI("highlight"), 0) << m;
    }
    // A click on the first row recolours the frames.
    screen.send("type=duvavoviListItemClick listItem=0 listGeneration=%d", gen);
    ASSERT_TRUE(screen.settle());
    EXPECT_EQ(first->properties.getI("highlight"), 1);
    EXPECT_STREQ(panel(id1)->headChild->getS("panelColor"), "dataFrameSelected");
    EXPECT_STREQ(panel(id2)->headChild->getS("panelColor"), "dataFrameNormal");

    // The selection survives a rebuild, and deletion takes the selected plot.
    duvavoviListRemove();
    duvavoviListCreate(0);
    ASSERT_TRUE(screen.settle());
    ASSERT_NE(list()->getSelectedListItem(), nullptr);
    EXPECT_EQ(list()->getSelectedListItem()->userItem, first);
    screen.send("type=Kin_DelDuvavoviPlot");
    ASSERT_TRUE(screen.settle());
    ASSERT_EQ(gDuvAvoviData.duvAvoviPlots.plots.count, 1);
    EXPECT_EQ(gDuvAvoviData.duvAvoviPlots.plots.vec[0], second);
    EXPECT_EQ(panel(id1), nullptr);
    EXPECT_NE(panel(id2), nullptr);
    EXPECT_EQ(list()->items.count, 1);
    EXPECT_EQ(screen.propI("delDuvavoviPlot", "hidden"), 1);
    // Nothing selected: a delete does nothing.
    screen.send("type=Kin_DelDuvavoviPlot");
    ASSERT_TRUE(screen.settle());
    EXPECT_EQ(gDuvAvoviData.duvAvoviPlots.plots.count, 1);
}

TEST_F(ScatterScreen, ListOfMoreThanTenRowsIs400High) {
    char* names[] = {(char*)"k+1", (char*)"k-1", (char*)"k+2"};
    for (int i = 0; i < 10; i++) gDuvAvoviData.newScatterPlot(0.9, names);
    duvavoviListRemove();
    duvavoviListCreate(0);
    ASSERT_TRUE(screen.settle());
    EXPECT_EQ(list()->items.count, 10);
    EXPECT_FALSE(list()->has("layout_forceH"));
    gDuvAvoviData.newScatterPlot(0.9, names);
    duvavoviListRemove();
    duvavoviListCreate(0);
    ASSERT_TRUE(screen.settle());
    EXPECT_EQ(list()->items.count, 11);
    EXPECT_EQ(list()->getI("layout_forceH"), 400);
}

TEST_F(ScatterScreen, GridShowsPlottedPanelsUnlessSingleModeOrAnotherIsMaximised) {
    char* names[] = {(char*)"k+1", (char*)"k-1", (char*)"k+2"};
    for (int i = 0; i < 3; i++) gDuvAvoviData.newScatterPlot(0.9, names)->properties.putI("plot", i != 1);
    duvavoviListRemove();
    duvavoviListCreate(0);
    ASSERT_TRUE(screen.settle());
    PlotData** plots = gDuvAvoviData.duvAvoviPlots.plots.vec;
    int ids[3];
    for (int i = 0; i < 3; i++) ids[i] = plots[i]->properties.getI("id");
    projectOptions.putI("maximizePlotId", -1);
    projectOptions.putI("maximizePlotType", -1);
    // The DuvAvovi editor shown (it starts closed).
    screen.send("type=ZUISet key=selected val=1 toZUI=toggleDuvAvoviEditor");
    ASSERT_TRUE(screen.settle());
    EXPECT_EQ(screen.propI("plotSingleExp", "selected"), 0);
    EXPECT_EQ(bDisplayDuvavovi, 0);
    EXPECT_EQ(duvavoviPlotsUpdateVisibility(), 2);
    EXPECT_EQ(panel(ids[1])->hidden, 1);
    // The third maximised: only it.
    projectOptions.putI("maximizePlotId", ids[2]);
    projectOptions.putI("maximizePlotType", 2);
    EXPECT_EQ(duvavoviPlotsUpdateVisibility(), 1);
    EXPECT_EQ(panel(ids[0])->hidden, 1);
    EXPECT_EQ(panel(ids[2])->hidden, 0);
    // An experiment maximised: none.
    projectOptions.putI("maximizePlotType", 0);
    EXPECT_EQ(duvavoviPlotsUpdateVisibility(), 0);
    projectOptions.putI("maximizePlotId", -1);
    projectOptions.putI("maximizePlotType", -1);
    // Single-plot mode of the shown experiment editor: none.
    screen.widget("toggleExperimentEditor")->putI("selected", 1);
    screen.widget("plotSingleExp")->putI("selected", 1);
    EXPECT_EQ(duvavoviPlotsUpdateVisibility(), 0);
    screen.widget("plotSingleExp")->putI("selected", 0);
    // The DuvAvovi view open or its editor closed: none.
    bDisplayDuvavovi = 1;
    EXPECT_EQ(duvavoviPlotsUpdateVisibility(), 0);
    bDisplayDuvavovi = 0;
    screen.widget("toggleDuvAvoviEditor")->putI("selected", 0);
    EXPECT_EQ(duvavoviPlotsUpdateVisibility(), 0);
    screen.widget("toggleDuvAvoviEditor")->putI("selected", 1);
    EXPECT_EQ(duvavoviPlotsUpdateVisibility(), 2);
}

// From the window: "Delete plot" takes the selected plot and its panel.
TEST_F(ScatterScreen, DeletePlotButtonFromTheWindowTakesTheSelectedPlot) {
    char* names[] = {(char*)"k+1", (char*)"k-1", (char*)"k+2"};
    for (int i = 0; i < 2; i++) gDuvAvoviData.newScatterPlot(0.9, names)->properties.putI("plot", 1);
    duvavoviListRemove();
    duvavoviListCreate(0);
    ASSERT_TRUE(screen.settle());
    PlotData* first = gDuvAvoviData.duvAvoviPlots.plots.vec[0];
    PlotData* second = gDuvAvoviData.duvAvoviPlots.plots.vec[1];
    int id2 = second->properties.getI("id");
    screen.send("type=Kin_DuvavoviPlotClicked left=1 fsId=%d", id2);
    ASSERT_TRUE(screen.settle());
    ASSERT_EQ(screen.propI("delDuvavoviPlot", "hidden"), 0);
    screentest::clickNamed(screen, "delDuvavoviPlot");
    ASSERT_EQ(gDuvAvoviData.duvAvoviPlots.plots.count, 1);
    EXPECT_EQ(gDuvAvoviData.duvAvoviPlots.plots.vec[0], first);
    EXPECT_EQ(panel(id2), nullptr);
    EXPECT_EQ(list()->items.count, 1);
}

// A title longer than its card wraps inside it instead of running over the next card.
TEST_F(ScatterScreen, ALongTitleWrapsInsideItsCard) {
    ask(screen, "k+1", "k-1", "k+2");
    ASSERT_EQ(gDuvAvoviData.duvAvoviPlots.plots.count, 1);
    PlotData* pd = gDuvAvoviData.duvAvoviPlots.plots.vec[0];
    int id = pd->properties.getI("id");
    std::string name;
    for (int i = 0; i < 12; i++) name += "Scatter of k+1, k-1 and k+2 ";
    pd->properties.putS("name", name.c_str());
    updateDuvavoviLegend(pd);
    screen.send("type=ZUISet key=selected val=1 toZUI=toggleDuvAvoviEditor; type=Kin_PlotsLayout");
    ASSERT_TRUE(screen.settle());
    ZUI* label = screen.widget(kinWidgetName("Kin_DuvavoviPlotLabel_", id).c_str());
    ZUI* card = panel(id);
    ASSERT_NE(label, nullptr);
    ASSERT_NE(card, nullptr);
    screen.screenshot();
    screentest::Rect l = screentest::windowRect(label), c = screentest::windowRect(card);
    EXPECT_LE(l.x1, c.x1 + 0.5f) << "the title runs past its card's right edge";
    EXPECT_GE(l.x0, c.x0 - 0.5f);
    EXPECT_GT(l.y1 - l.y0, 1.5f * zglFontGetLineH("subheader")) << "the title is wrapped";
    EXPECT_GT(screen.widget(kinWidgetName("Kin_DuvavoviPlot_", id).c_str())->h, 50) << "the plot keeps room";
}
