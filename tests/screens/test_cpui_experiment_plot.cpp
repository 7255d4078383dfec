// The plot panel of every master experiment in the running program: its widgets, the
// live legend and title the simulation's harvest writes, the residual plot, the legends
// after a resize, the colour picker of an observable, and a look at the picture (pixel
// statistics; KIN_SCREENSHOT keeps it).
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "_kin.h"
#include "cpui_experiment.h"
#include "cpui_sections.h"
#include "kin_data.h"
#include "kin_loadsave.h"
#include "kin_ui_names.h"
#include "main.h"
#include "screen_harness.h"
#include "screen_model.h"
#include "tbutil_plotcolors.h"
#include "ui_plots_exp.h"
#include "zglfw3tools.h"
#include "zcontrast.h"
#include "zmsg.h"
#include "ztime.h"
#include "zui.h"
#include "zuiplot.h"
#include "zuitext.h"
#include "zglfont.h"

using screentest::buildModel;

namespace {

std::string keep(const char* suffix) {
    const char* base = getenv("KIN_SCREENSHOT");
    return base ? std::string(base) + suffix : std::string();
}

std::string obsLabel(ScreenHarness& screen, int e, int slot, int member, const char* key = "text") {
    return screen.prop(kinWidgetName("Kin_ObsSSE", e, slot, member).c_str(), key);
}

// The editor's rebuild and the first simulation of every experiment.
void showAndSimulate(ScreenHarness& screen) {
    // A new project starts with the experiment screen closed, and its plots hidden.
    screen.send("type=ZUISet key=selected val=1 toZUI=toggleExperimentEditor");
    screen.send("type=Kin_ExpViewRebuild; type=Kin_ModelDirty exp=-1");
    ASSERT_TRUE(screen.settle());
}

// Master 0 of buildModel(1, ...) made a series of three at A = conc[0], conc[1] and
// conc[2], observing B and A.
void makeSeriesOfThree(const double (&conc)[3]) {
    KineticExperiment* master = kSystem.experiments.vec[0];
    master->observableInstructions.add(strdup("A"));
    kSystem.addSeriesExperiment(0, kSystem.reagentFindByName("A"), 0, 0);
    kSystem.addSeriesExperiment(0, kSystem.reagentFindByName("A"), 0, 0);
    master->updateSeriesFromMaster();
    kSystem.allocParameterInfo(nullptr);
    for (int i = 0; i < 3; i++) {
        kSystem.paramSetIC(i, kSystem.reagentFindByName("A"), conc[i]);
        kSystem.paramSetIC(i, kSystem.reagentFindByName("B"), 0.0);
    }
    kSystem.compile();
}

int layouts = 0;
void countLayout(ZHashTable*) { layouts++; }

int handled = 0;
void countChangedSize(ZHashTable* msg) {
    handled++;
    handleKin_ExperimentPlotsChangedSize(msg);
}

}  // namespace

TEST_F(ScreenTest, PlotPanelShowsTitleLegendAndCurves) {
    ASSERT_TRUE(screen.start());
    buildModel(1, false);
    showAndSimulate(screen);
    ZUI* panel = screen.widget("Kin_ExperimentPlotPanel0");
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->parent, screen.widget("pluginPanel"));
    EXPECT_EQ(screen.prop("Kin_ExperimentPlotLabel0", "text"), "Exp 1. (TIME) (no description)");
    std::string sse = screen.prop("Kin_ExperimentPlotSSE0", "text");
    EXPECT_EQ(sse.find("sim="), 0u) << sse;
    EXPECT_NE(sse.find(" data=0 Chi2=0"), std::string::npos) << sse;
    EXPECT_EQ(screen.propI("Kin_ExperimentPlot0", "userid", -1), 0);
    // Only the maximize button: no transformed observables, no spectra.
    ASSERT_EQ(screen.widget("Kin_ExperimentPlot0")->childCount(), 1);
    EXPECT_STREQ(screen.widget("Kin_ExperimentPlot0")->headChild->getS("text", ""), ">");
    // The plot grid gives the panel the plug-in view's whole area, the plot most of it.
    EXPECT_EQ(panel->w, screen.widget("pluginPanel")->w);
    EXPECT_GT(screen.widget("Kin_ExperimentPlot0")->h, panel->h * 0.7f);

    zglfwTouchLastActivity();
    ScreenShot shot = screen.screenshot(keep("-plot.ppm"));
    ZUI* plot = screen.widget("Kin_ExperimentPlot0");
    float px, py;
    plot->getWindowXY(px, py);
    // The window sits at the display's top left; its rows count from the bottom.
    int top = (int)(screen.widget("root")->h - py - plot->h);
    // The simulated B (red, plot colour 0) rises across the black plot.
    auto red = [](int r, int g, int b) { return r > 150 && g < 80 && b < 80; };
    int curve = shot.count((int)px, top, (int)plot->w, (int)plot->h, red);
    EXPECT_GT(curve, 200) << "red pixels of the curve";
}

TEST_F(ScreenTest, TitleNamesTheDataFileAndEscapesTheDescription) {
    ASSERT_TRUE(screen.start());
    buildModel(2, true);
    projectData.traces.vec[0]->attributes.putS("source", "/data/run 3/trace.txt");
    for (int i = 0; i < 2; i++)
        dynamic_cast<TevrolExperiment*>(kSystem.experiments.vec[i])->measuredCreateFromMixstepDataRefs(&projectData, 1);
    kSystem.experiments.vec[1]->viewInfo.putS("desc", "it's B; type=QuitApp");
    // Plots alone: the mechanism graph would take a grid cell of its own.
    kSystem.viewInfo.putI("visualizeModel", 0);
    showAndSimulate(screen);
    EXPECT_EQ(screen.prop("Kin_ExperimentPlotLabel0", "text"), "Exp 1. (TIME) (no description) / trace.txt");
    EXPECT_EQ(screen.prop("Kin_ExperimentPlotLabel1", "text"), "Exp 2. (TIME) it's B; type=QuitApp / trace.txt");
    EXPECT_NE(screen.prop("Kin_ExperimentPlotSSE1", "text").find(" data=4 Chi2="), std::string::npos);
    // Two plots: one column, two rows.
    EXPECT_EQ(screen.widget("Kin_ExperimentPlotPanel0")->h, screen.widget("Kin_ExperimentPlotPanel1")->h);
    EXPECT_GT(screen.widget("Kin_ExperimentPlotPanel0")->y, screen.widget("Kin_ExperimentPlotPanel1")->y);
}

// An expression holding a quote and a ";" is shown as it stands, typed and after a
// project round trip, and adds no message of its own.
TEST_F(ScreenTest, ObservableLabelShowsTheExpressionEscaped) {
    ASSERT_TRUE(screen.start());
    buildModel(1, true);
    experimentSelected = 0;
    showAndSimulate(screen);
    const char* text = "B+0*(1); type=QuitApp x='";
    screen.send("type=Kin_ObservableExpressionChanged which=0 text='%s'", escapeQuotes(text, 1));
    ASSERT_TRUE(screen.settle());
    ASSERT_STREQ(kSystem.experiments.vec[0]->observableInstructions.vec[0], text);
    KineticExperiment* e = kSystem.experiments.vec[0];
    e->ssePerObservable.clear();
    e->ssePerObservable.add(0.5);
    updateExperimentLegend(0, 1);
    ASSERT_TRUE(screen.settle());
    EXPECT_EQ(obsLabel(screen, 0, 0, 0), std::string("[") + text + ",0.5]");

    // The program refuses to save an expression that does not compile; a file may hold
    // one all the same.
    std::string path = screen.root + "/quoted.mec";
    FILE* f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(saveBinary(f), 1);
    fclose(f);
    screen.send("type=Kin_Open filespec='%s'", escapeQuotes(path.c_str(), 1));
    ASSERT_TRUE(screen.settle());
    e = kSystem.experiments.vec[0];
    ASSERT_STREQ(e->observableInstructions.vec[0], text);
    e->ssePerObservable.clear();
    e->ssePerObservable.add(0.25);
    updateExperimentLegend(0, 1);
    ASSERT_TRUE(screen.settle());
    EXPECT_EQ(obsLabel(screen, 0, 0, 0), std::string("[") + text + ",0.25]");
}

TEST_F(ScreenTest, SeriesLegendLabelsEveryMemberOfEveryObservable) {
    ASSERT_TRUE(screen.start());
    buildModel(1, false);
    makeSeriesOfThree({1, 2, 5});
    kSystem.experiments.vec[0]->viewInfo.putI("obs1-plot", 0);
    showAndSimulate(screen);
    for (int slot = 0; slot < 2; slot++)
        for (int j = 0; j < 3; j++) {
            ZUI* label = screen.widget(kinWidgetName("Kin_ObsSSE", 0, slot, j).c_str());
            ASSERT_NE(label, nullptr) << slot << " " << j;
            EXPECT_EQ(label->hidden, slot == 1) << slot << " " << j;
        }
    EXPECT_EQ(screen.widget(kinWidgetName("Kin_ObsSSE", 0, 2, 0).c_str()), nullptr);
    EXPECT_EQ(obsLabel(screen, 0, 0, 1).find("[2,"), 0u) << obsLabel(screen, 0, 0, 1);
    EXPECT_EQ(obsLabel(screen, 0, 0, 2).find("[5,"), 0u) << obsLabel(screen, 0, 0, 2);
    EXPECT_NE(screen.prop("Kin_ExperimentPlotSSE0", "text").find("sim="), std::string::npos);
    // One plotted observable: the members are told apart by successive plot colours, each
    // in a form that reads on the card's light ground.
    unsigned c0 = screen.widget(kinWidgetName("Kin_ObsSSE", 0, 0, 0).c_str())->getColorI("textColor");
    unsigned c1 = screen.widget(kinWidgetName("Kin_ObsSSE", 0, 0, 1).c_str())->getColorI("textColor");
    auto legible = [](int k) {
        return zContrastLegible((unsigned)getPlotColorI(k, 255, 0), 0xF8E6A8FFu, ZCONTRAST_MIN) | 0xFFu;
    };
    EXPECT_EQ(c0, legible(0));
    EXPECT_EQ(c1, legible(1));
    EXPECT_NE(c0, c1);
    zglfwTouchLastActivity();
    screen.screenshot(keep("-series.ppm"));
}

TEST_F(ScreenTest, ResidualPlotIsMadeOnceAndRemovedWithItsNotifications) {
    ASSERT_TRUE(screen.start());
    buildModel(1, true);
    showAndSimulate(screen);
    createExperimentResidualPlot(0, 1);
    createExperimentResidualPlot(0, 1);
    ASSERT_TRUE(screen.settle());
    ZUI* plot = screen.widget("Kin_ExperimentPlot0");
    ZUI* residual = screen.widget("Kin_ExperimentResidualPlot0");
    ASSERT_NE(residual, nullptr);
    int residuals = 0;
    for (ZUI* c = plot->parent->headChild; c; c = c->nextSibling) residuals += c == residual;
    EXPECT_EQ(residuals, 1);
    EXPECT_EQ(residual->nextSibling, plot);
    EXPECT_EQ(screen.prop("Kin_ExperimentPlot0", "notify-x0"), "type=Kin_ResidualPlotUpdate expIndex=0");
    EXPECT_EQ(screen.prop("Kin_ExperimentPlot0", "notify-y0"), "type=Kin_ResidualPlotUpdate expIndex=0");
    // The residual plot follows the main plot's time range and spans the residuals.
    EXPECT_FLOAT_EQ(residual->getF("scaleX", 0), plot->getF("scaleX", 0));
    EXPECT_LT(residual->getF("y0", 0), residual->getF("y1", 0));
    EXPECT_GT(residual->h, plot->parent->h * 0.15f);
    EXPECT_LT(residual->h, plot->parent->h * 0.25f);
    zglfwTouchLastActivity();
    screen.screenshot(keep("-residuals.ppm"));

    createExperimentResidualPlot(0, 0);
    ASSERT_TRUE(screen.settle());
    EXPECT_EQ(screen.widget("Kin_ExperimentResidualPlot0"), nullptr);
    EXPECT_FALSE(plot->has("notify-x0"));
    EXPECT_FALSE(plot->has("notify-y0"));
}

// The time axis switched or its lower limit typed after the residual plot was made: the
// residuals keep standing under their points (they stayed on the old axis before).
TEST_F(ScreenTest, ResidualPlotFollowsTheLogTimeAxisOfThePlotAboveIt) {
    ASSERT_TRUE(screen.start());
    buildModel(1, true);
    showAndSimulate(screen);
    experimentSelected = 0;
    createExperimentResidualPlot(0, 1);
    ASSERT_TRUE(screen.settle());
    ZUI* plot = screen.widget("Kin_ExperimentPlot0");
    ZUI* residual = screen.widget("Kin_ExperimentResidualPlot0");
    ASSERT_NE(residual, nullptr);
    ASSERT_EQ(residual->getI("plotLogX", -1), 0);
    struct Step {
        const char* msg;
        int logX;
        double lowerLimit;
    } steps[] = {
        {"type=Kin_PlotLogX val=1", 1, -3},
        {"type=Kin_MinExpLogX val=-1.5", 1, -1.5},
        {"type=Kin_MinExpLogX val=5", 1, 5},
        {"type=Kin_PlotLogX val=0", 0, 5},
    };
    for (const Step& s : steps) {
        screen.send("%s", s.msg);
        ASSERT_TRUE(screen.settle());
        EXPECT_EQ(plot->getI("plotLogX", -1), s.logX) << s.msg;
        EXPECT_EQ(residual->getI("plotLogX", -1), s.logX) << s.msg;
        EXPECT_DOUBLE_EQ(plot->getD("minLogscaleExponentX", 0), s.lowerLimit) << s.msg;
        EXPECT_DOUBLE_EQ(residual->getD("minLogscaleExponentX", 0), s.lowerLimit) << s.msg;
        EXPECT_FLOAT_EQ(residual->getF("x1", 0), plot->getF("x1", 0)) << s.msg;
    }
}

TEST_F(ScreenTest, LegendsAreRebuiltOncePerResizeOnThePassAfterIt) {
    ASSERT_TRUE(screen.start());
    buildModel(1, false);
    showAndSimulate(screen);
    handled = 0;
    zMsgSetHandler("Kin_ExperimentPlotsChangedSize", countChangedSize);
    screen.send("type=ZUIReshape oldW=1 oldH=1 newW=2 newH=2");
    ASSERT_TRUE(screen.frame());
    EXPECT_EQ(handled, 0);
    ASSERT_TRUE(screen.settle());
    EXPECT_EQ(handled, 1);
    EXPECT_EQ(screen.prop("Kin_ExperimentPlotLabel0", "text"), "Exp 1. (TIME) (no description)");
}

TEST_F(ScreenTest, ObservableColourIsPickedCancelledAndReset) {
    ASSERT_TRUE(screen.start());
    buildModel(1, false);
    experimentSelected = 0;
    showAndSimulate(screen);
    std::string check = kinWidgetName("Kin_ExperimentObservablesCheck", 0, 0);
    screen.send("type=Kin_ObservableEditColor which=0");
    ASSERT_TRUE(screen.settle());
    EXPECT_EQ(screen.propI("kinColorPicker", "hidden"), 0);
    EXPECT_EQ(screen.prop("colorPickerTitle", "text"), "Choose Observable Color: S1");
    // A pick: green.
    screen.send("type=ZUIColor_SetColor toZUI=colorPickerControl r=0 g=1 b=0 a=1");
    ASSERT_TRUE(screen.settle());
    KineticExperiment* e = kSystem.experiments.vec[0];
    EXPECT_EQ((unsigned)e->viewInfo.getI("obs0-color", 0), 0x00FF00FFu);
    // The label shows green in a form that reads on its white ground.
    unsigned label = screen.widget(check.c_str())->getColorI("checkTextColor");
    EXPECT_EQ(label >> 24, 0u);
    EXPECT_EQ((label >> 8) & 0xFF, 0u);
    EXPECT_GT((label >> 16) & 0xFF, 0x40u);
    EXPECT_GE(zContrastRatio(label, 0xFFFFFFFFu), ZCONTRAST_MIN);
    // Cancel puts the colour it opened with back (the default: stored as 0) and closes.
    screen.send("%s", screen.prop("colorPickerCancel", "sendMsg").c_str());
    ASSERT_TRUE(screen.settle());
    EXPECT_EQ(e->viewInfo.getI("obs0-color", -1), 0);
    EXPECT_EQ(screen.propI("kinColorPicker", "hidden"), 1);
    EXPECT_EQ(screen.widget(check.c_str())->getColorI("checkTextColor"),
              zContrastLegible((unsigned)getPlotColorI(0, 255, 0), 0xFFFFFFFFu, ZCONTRAST_MIN));
    // Opened again, the picker starts from the colour itself, not the label's darker form:
    // its cancel would put that back.
    screen.send("type=Kin_ObservableEditColor which=0");
    ASSERT_TRUE(screen.settle());
    EXPECT_NE(screen.prop("colorPickerCancel", "sendMsg").find("colorI=" + std::to_string(getPlotColorI(0, 255, 0)) + ";"),
              std::string::npos);
}

// The legend's error label of an observable is drawn in its colour: a pick recolours it at
// once, not at the next simulation.
TEST_F(ScreenTest, PickedColourReachesThePlotLegendAtOnce) {
    ASSERT_TRUE(screen.start());
    buildModel(1, true);
    experimentSelected = 0;
    showAndSimulate(screen);
    std::string label = kinWidgetName("Kin_ObsSSE", 0, 0, 0);
    ASSERT_NE(screen.widget(label.c_str()), nullptr);
    screen.send("type=Kin_ObservableEditColor which=0");
    ASSERT_TRUE(screen.settle());
    screen.send("type=ZUIColor_SetColor toZUI=colorPickerControl r=0 g=1 b=0 a=1");
    ASSERT_TRUE(screen.settle());
    // Green itself would not read on the card: the label takes a darker green.
    unsigned shown = screen.widget(label.c_str())->getColorI("textColor");
    EXPECT_EQ(shown >> 24, 0u);
    EXPECT_EQ((shown >> 8) & 0xFF, 0u);
    EXPECT_GT((shown >> 16) & 0xFF, 0x40u);
    EXPECT_GE(zContrastRatio(shown | 0xFF, 0xF8E6A8FF), ZCONTRAST_MIN);
}

// A series whose members are all alike varies nothing: its labels show the errors alone.
TEST_F(ScreenTest, SeriesThatVariesNothingIsLabelledByErrorsAlone) {
    ASSERT_TRUE(screen.start());
    buildModel(1, false);
    makeSeriesOfThree({1, 1, 1});
    ASSERT_EQ(kSystem.experiments.vec[1]->getPrimarySeriesParameterInfo(), nullptr);
    showAndSimulate(screen);
    std::string label = obsLabel(screen, 0, 0, 2);
    ASSERT_FALSE(label.empty());
    EXPECT_EQ(label.find(','), std::string::npos) << label;
}

// With plot panels on screen, an idle program sleeps: the legend and the plots are not
// redrawn or laid out again and again.
TEST_F(ScreenTest, IdleWithPlotPanelsUsesLittleCpu) {
    ASSERT_TRUE(screen.start());
    buildModel(2, true);
    createExperimentResidualPlot(0, 1);
    kSystem.experiments.vec[0]->viewInfo.putI("plotResiduals", 1);
    showAndSimulate(screen);
    zglfwTouchLastActivity();
    screen.runFor(1.0);
    zglfwLastActivity = zTimeNow() - 10;
    screen.runFor(0.3);
    int frames = 0, idle = 0;
    for (double until = zTimeNow() + 2.0; zTimeNow() < until && screen.frame(); frames++) idle += gIdling;
    EXPECT_EQ(idle, frames);
    // Idle frames with nothing to draw wait for input or a wake, up to a second: 2 s hold
    // far fewer than 20 of them and one begun at the end, the bound of the 100 ms sleep
    // they once took. A busy machine only makes them fewer, so this holds under any load.
    EXPECT_LE(frames, 21);
}

// The legend written again with what it shows queues no layout; a changed text does.
TEST_F(ScreenTest, UnchangedLegendAsksForNoLayout) {
    ASSERT_TRUE(screen.start());
    buildModel(1, true);
    showAndSimulate(screen);
    layouts = 0;
    zMsgSetHandler("ZUILayout", countLayout);
    updateExperimentLegend(0, 1);
    handleKin_ExperimentPlotsChangedSize(nullptr);
    ASSERT_TRUE(screen.settle());
    EXPECT_EQ(layouts, 0);
    kSystem.experiments.vec[0]->viewInfo.putS("desc", "new");
    updateExperimentLegend(0, 1);
    ASSERT_TRUE(screen.settle());
    EXPECT_EQ(layouts, 1);
    EXPECT_EQ(screen.prop("Kin_ExperimentPlotLabel0", "text"), "Exp 1. (TIME) new / Unknown");
}

// A legend whose labels keep their sizes, a new text as wide as the old one or a new
// colour, is drawn again without a layout of its strip; a text of another width asks
// for one.
TEST_F(ScreenTest, LegendLabelsKeepingTheirSizesAskForNoLayout) {
    ASSERT_TRUE(screen.start());
    buildModel(1, true);
    showAndSimulate(screen);
    layouts = 0;
    zMsgSetHandler("ZUILayout", countLayout);
    KineticExperiment* e = kSystem.experiments.vec[0];
    struct Case {
        const char* desc;
        unsigned color;
        int layouts;
    };
    // "won" holds the letters of "now": the same width in any font without kerning.
    const Case cases[] = {{"now", 0, 1}, {"won", 0, 1}, {"won", 0x336699FF, 1}, {"a longer one", 0x336699FF, 2}};
    for (const Case& c : cases) {
        e->viewInfo.putS("desc", c.desc);
        if (c.color) e->viewInfo.putI("obs0-color", (int)c.color);
        updateExperimentLegend(0, 1);
        ASSERT_TRUE(screen.settle());
        EXPECT_EQ(layouts, c.layouts) << c.desc;
        EXPECT_EQ(screen.prop("Kin_ExperimentPlotLabel0", "text"), std::string("Exp 1. (TIME) ") + c.desc + " / Unknown");
        ZUI* label = screen.widget(kinWidgetName("Kin_ObsSSE", 0, 0, 0).c_str());
        ASSERT_NE(label, nullptr);
        if (c.color) {
            EXPECT_EQ(label->getColorI("textColor"), 0x336699FFu) << c.desc;
        }
    }
}

// How much of each expression a legend shows depends on its strip's width alone of the layout: a
// strip written again only when its width changed still shows, when built in a later
// slice of the grid and after its plot was maximized and restored, what a legend written
// for that width shows.
TEST_F(ScreenTest, LegendFollowsItsStripsWidthWhenBuiltLaterAndAfterAResize) {
    ASSERT_TRUE(screen.start());
    const int n = 8;
    buildModel(n, true);
    showAndSimulate(screen);
    std::vector<std::string> atOnce;
    for (int i = 0; i < n; i++) {
        atOnce.push_back(obsLabel(screen, i, 0, 0));
        EXPECT_EQ(atOnce[i].find("[B,"), 0u) << i << " " << atOnce[i];
    }
    // Experiment 0 observes B by an expression too long for its cell of the grid, short
    // enough for the whole area.
    KineticExperiment* e0 = kSystem.experiments.vec[0];
    std::string expression = "B";
    while (experimentLegendIncludeObservableInstructions(0)) {
        expression += "+0*B";
        free(e0->observableInstructions.vec[0]);
        e0->observableInstructions.vec[0] = strdup(expression.c_str());
    }
    screen.send("type=Kin_ModelDirty exp=-1");
    ASSERT_TRUE(screen.settle());
    std::string narrow = obsLabel(screen, 0, 0, 0);
    // The narrow strip names the observable by the start of its expression, and the label
    // ends with its whole error inside the strip.
    EXPECT_EQ(narrow.find("[B"), 0u) << narrow;
    EXPECT_NE(narrow.find("...,"), std::string::npos) << narrow;
    size_t kept = narrow.find("...,") - 1;
    EXPECT_LT(kept, expression.size()) << narrow;
    EXPECT_EQ(narrow.substr(1, kept), expression.substr(0, kept)) << narrow;
    EXPECT_EQ(narrow.back(), ']') << narrow;
    int stacked = -1;
    EXPECT_GT(experimentLegendNameChars(0, &stacked), 0);
    EXPECT_EQ(stacked, 0) << "shorter names keep the legend on one row";
    {
        ZUI* label = screen.widget(kinWidgetName("Kin_ObsSSE", 0, 0, 0).c_str());
        ZUI* strip = screen.widget(kinWidgetName("Kin_ExperimentPlotInfo", 0).c_str());
        ASSERT_TRUE(label && strip);
        float lx = 0, ly = 0, sx = 0, sy = 0;
        label->getWindowXY(lx, ly);
        strip->getWindowXY(sx, sy);
        EXPECT_LE(lx + label->w, sx + strip->w + 0.5f) << narrow << " runs past its strip";
    }

    screen.send("type=Kin_MaximizePlot plotType=0 id=%d", e0->id);
    ASSERT_TRUE(screen.settle());
    ASSERT_TRUE(experimentLegendIncludeObservableInstructions(0)) << "the whole area holds it";
    EXPECT_EQ(obsLabel(screen, 0, 0, 0).find("[" + expression + ","), 0u) << obsLabel(screen, 0, 0, 0);
    screen.send("type=Kin_MaximizePlot plotType=-1 id=-1");
    ASSERT_TRUE(screen.settle());
    EXPECT_EQ(obsLabel(screen, 0, 0, 0), narrow);

    gPlotCellsPerFrame = 3;
    screen.send("type=Kin_ExpViewRebuild");
    ASSERT_TRUE(screen.settle());
    gPlotCellsPerFrame = 100;
    EXPECT_EQ(obsLabel(screen, 0, 0, 0), narrow);
    for (int i = 1; i < n; i++) EXPECT_EQ(obsLabel(screen, i, 0, 0), atOnce[i]) << i;
}

namespace {

// A widget's rectangle in window pixels.
struct Box {
    float x0, y0, x1, y1;
    bool meets(const Box& o) const { return x0 < o.x1 && o.x0 < x1 && y0 < o.y1 && o.y0 < y1; }
    bool inside(const Box& o) const { return x0 >= o.x0 && y0 >= o.y0 && x1 <= o.x1 && y1 <= o.y1; }
};
Box boxOf(ZUI* z) {
    float x = 0, y = 0;
    z->getWindowXY(x, y);
    return {x, y, x + z->w, y + z->h};
}

}  // namespace

// Four columns of cards: the title and the counts keep a line each (their texts whole, the
// part that does not fit ended by "..."), the legend a row, and the plot's data area, under
// the strip that keeps the ">" button off the points, at least half the card. Nothing in a
// card lies over another part or past the card's edges.
TEST_F(ScreenTest, AFourColumnCardGivesHalfItsHeightToTheData) {
    ASSERT_TRUE(screen.start());
    buildModel(12, true);
    showAndSimulate(screen);
    zglfwTouchLastActivity();
    screen.screenshot(keep("-four-columns.ppm"));
    for (int i : {0, 11}) {
        ZUI* panel = screen.widget(kinWidgetName("Kin_ExperimentPlotPanel", i).c_str());
        auto* plot = dynamic_cast<ZUIPlot*>(screen.widget(kinWidgetName("Kin_ExperimentPlot", i).c_str()));
        auto* title = dynamic_cast<ZUIText*>(screen.widget(kinWidgetName("Kin_ExperimentPlotLabel", i).c_str()));
        auto* counts = dynamic_cast<ZUIText*>(screen.widget(kinWidgetName("Kin_ExperimentPlotSSE", i).c_str()));
        ZUI* legend = screen.widget(kinWidgetName("Kin_ObsSSE", i, 0, 0).c_str());
        ASSERT_TRUE(panel && plot && title && counts && legend && legend->parent) << i;
        ASSERT_GT(screen.widget("pluginPanel")->w, 3.5f * panel->w) << "four columns";
        ZUIPlotView v = plot->computeView(plot->w, plot->h);
        EXPECT_GT(v.dataTopPx, 0.) << "the \">\" button stands over the data";
        EXPECT_GE(plot->h - v.dataTopPx, 0.5 * panel->h) << "a plot " << plot->h << " px high in a card of " << panel->h;

        float qw = 0, qh = 0, qd = 0;
        zglFontGetDim("Q", qw, qh, qd, "subheader");
        EXPECT_LT(title->h, 1.5f * qh) << "the title takes more than a line";
        zglFontGetDim("Q", qw, qh, qd, "verdana8");
        EXPECT_LT(counts->h, 1.5f * qh) << "the counts take more than a line";
        std::string full = "Exp " + std::to_string(i + 1) + ". (TIME) (no description) / Unknown";
        EXPECT_EQ(title->getS("text", ""), full);
        std::string shown = title->shownText();
        ASSERT_GT(shown.size(), 3u);
        EXPECT_EQ(shown.substr(shown.size() - 3), "...") << shown;
        EXPECT_EQ(full.rfind(shown.substr(0, shown.size() - 3), 0), 0u) << shown;
        EXPECT_EQ(std::string(counts->getS("text", "")).find("sim="), 0u);
        int stacked = -1;
        experimentLegendNameChars(i, &stacked);
        EXPECT_EQ(stacked, 0) << "the legend of one short name keeps a row";

        Box card = boxOf(panel);
        const Box parts[] = {boxOf(plot), boxOf(title), boxOf(counts), boxOf(legend->parent)};
        for (size_t a = 0; a < 4; a++) {
            EXPECT_TRUE(parts[a].inside(card)) << "part " << a << " of card " << i;
            for (size_t b = a + 1; b < 4; b++) EXPECT_FALSE(parts[a].meets(parts[b])) << "parts " << a << ", " << b;
        }
    }
}

// A point at either end of a card's time range is drawn whole: the range maps inside the
// data area by half the largest marker, on both sides.
TEST_F(ScreenTest, ACardDrawsThePointsAtItsTimeRangesEndsWhole) {
    ASSERT_TRUE(screen.start());
    buildModel(12, true);
    showAndSimulate(screen);
    auto* plot = dynamic_cast<ZUIPlot*>(screen.widget(kinWidgetName("Kin_ExperimentPlot", 0).c_str()));
    ASSERT_NE(plot, nullptr);
    // The data: t = 0 to 3, the experiment's duration.
    ZUIPlotView v = plot->computeView(plot->w, plot->h);
    double first = v.dataLeftPx + (0 - v.left) / v.dx, last = v.dataLeftPx + (3 - v.left) / v.dx;
    const double reach = 5 * ZUI_SCALING;  // half a data point of a trace under 20 points
    EXPECT_GE(first - reach, v.dataLeftPx - 0.5) << "the first point is cut by the labels' margin";
    EXPECT_LE(last + reach, plot->w + 0.5) << "the last point is cut by the plot's edge";
    EXPECT_GT(last + 2 * reach, plot->w) << "the range leaves more of the data area unused than a point needs";
}

// Four columns of cards: a strip too narrow for the heading and even a one-letter name in
// a row stands the error label under the heading, named and whole inside its strip.
TEST_F(ScreenTest, ANarrowCardStacksItsLegendAndKeepsTheName) {
    ASSERT_TRUE(screen.start());
    buildModel(12, true);
    KineticExperiment* e0 = kSystem.experiments.vec[0];
    free(e0->observableInstructions.vec[0]);
    e0->observableInstructions.vec[0] = strdup("B+0*B+0*B+0*B");
    showAndSimulate(screen);
    int stacked = 0;
    int keep = experimentLegendNameChars(0, &stacked);
    ZUI* label = screen.widget(kinWidgetName("Kin_ObsSSE", 0, 0, 0).c_str());
    ZUI* strip = screen.widget(kinWidgetName("Kin_ExperimentPlotInfo", 0).c_str());
    ASSERT_TRUE(label && strip && label->parent && label->parent->headChild);
    ASSERT_EQ(stacked, 1) << "a strip " << strip->w << " wide";
    std::string text = obsLabel(screen, 0, 0, 0);
    EXPECT_EQ(text.find("[B"), 0u) << text;
    EXPECT_EQ(text.back(), ']') << text;
    if (keep > 0) {
        EXPECT_NE(text.find("...,"), std::string::npos) << text;
    }
    float lx = 0, ly = 0, sx = 0, sy = 0, hx = 0, hy = 0;
    label->getWindowXY(lx, ly);
    strip->getWindowXY(sx, sy);
    label->parent->headChild->getWindowXY(hx, hy);
    EXPECT_LE(lx + label->w, sx + strip->w + 0.5f) << text << " runs past its strip";
    EXPECT_LT(ly, hy) << "the label stands under the heading";
}
