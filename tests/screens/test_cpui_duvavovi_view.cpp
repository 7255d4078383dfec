// The DuvAvovi view and its dialogs in the running program, over results put straight into
// the store: the containers and their plots, the mode toggles, the pair steps, the display
// options, the plot containers' layouts, the range dialog and the colour boundary.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "_kin.h"
#include "cpui_duvavovi.h"
#include "cpui_sections.h"
#include "kin_duvavovi2.h"
#include "kin_tuning.h"
#include "main.h"
#include "duvavovi_fixture.h"
#include "screen_harness.h"
#include "screen_model.h"
#include "zmsg.h"
#include "zui.h"
#include "zui_duvavovi.h"

using screentest::buildModel;
using KPI = KineticParameterInfo;

namespace {

ZUIMultiPlots* box(const char* name) { return dynamic_cast<ZUIMultiPlots*>(ZUI::zuiFindByName(name)); }

const char* const kAll[] = {"Kin_ZUIDuvavovi3D", "Kin_ZUIDuvavoviChi2", "Kin_ZUIDuvavoviSingleParam",
                            "Kin_ZUIDuvavoviNorm", "Kin_ZUIDuvavovi2D"};

// The settings of the range dialog's field: what its edit sends with the value appended.
std::string fieldEdit(ZUI* field, double v) {
    char text[64];
    snprintf(text, sizeof text, " val=%.17g", v);
    return std::string(field->getS("sendMsgOnEditComplete", "")) + text;
}

ZUI* child(ZUI* parent, int i) {
    ZUI* c = parent ? parent->headChild : nullptr;
    for (int k = 0; c && k < i; k++) c = c->nextSibling;
    return c;
}

}  // namespace

TEST_F(ScreenTest, ViewBuildsItsPlotsTogglesModesAndStepsPairs) {
    ASSERT_TRUE(screen.start());
    buildModel(1, true);
    screentest::fakeBestFit({"k+1", "k-1", "k+12"});
    ASSERT_EQ(gDuvAvoviData.bestFit.paramByFitIndex(2)->name, std::string("k+12"));
    duvavoviViewMode = 0;
    screen.send("type=Kin_viewDuvAvovi display=1");
    ASSERT_TRUE(screen.settle());
    EXPECT_EQ(bDisplayDuvavovi, 1);
    EXPECT_EQ(screen.prop("viewDuvAvovi", "text"), "Hide DuvAvovi");
    EXPECT_EQ(duvAvoviPairCount, 3);

    // Normalized plots for the forward rates only, each named by its rate number.
    ZUIMultiPlots* norm = box("Kin_ZUIDuvavoviNorm");
    ASSERT_NE(norm, nullptr);
    ASSERT_EQ(norm->childCount(), 2);
    EXPECT_EQ(norm->getPlotFrame(0)->plot()->getI("userid"), 1001);
    EXPECT_EQ(norm->getPlotFrame(1)->plot()->getI("userid"), 1012);
    EXPECT_STREQ(norm->getPlotFrame(1)->plot()->getS("paramName"), "k+12");
    EXPECT_STREQ(norm->getPlotFrame(1)->getS("forwardRate"), "k+12");
    EXPECT_STREQ(norm->getS("yLegend"), "normalized rates");
    // One chi2 curve per parameter, named by fit index; one 3-D cell per pair.
    ZUIMultiPlots* chi2 = box("Kin_ZUIDuvavoviChi2");
    ASSERT_EQ(chi2->childCount(), 3);
    for (int i = 0; i < 3; i++) EXPECT_EQ(chi2->getPlotFrame(i)->plot()->getI("userid"), i);
    EXPECT_EQ(box("Kin_ZUIDuvavovi3D")->childCount(), 3);
    EXPECT_EQ(box("Kin_ZUIDuvavovi2D")->childCount(), 2);
    EXPECT_EQ(screen.propI("Kin_ZUIDuvavoviChi2", "hidden"), 0);
    EXPECT_EQ(screen.propI("Kin_ZUIDuvavovi3D", "hidden"), 1);
    EXPECT_EQ(screen.propI("Kin_ZUIDuvavoviSingleParam", "hidden"), 1);
    const char* keep = getenv("KIN_SCREENSHOT");
    if (keep) screen.screenshot(std::string(keep) + "/duvavovi_view.ppm");

    // Incomplete grids: 0, 1, 0; complete ones: 0, 1, 2, 0; from -1 to 0.
    gDuvAvoviData.gridsComplete = 0;
    const int partial[] = {1, 0};
    for (int expect : partial) {
        screen.send("type=Kin_duvavoviViewMode cmd=DisplayLayout toggle=1");
        ASSERT_TRUE(screen.settle());
        EXPECT_EQ(duvavoviViewMode, expect);
    }
    gDuvAvoviData.gridsComplete = 1;
    const int complete[] = {1, 2, 0};
    for (int expect : complete) {
        screen.send("type=Kin_duvavoviViewMode cmd=DisplayLayout toggle=1");
        ASSERT_TRUE(screen.settle());
        EXPECT_EQ(duvavoviViewMode, expect);
        EXPECT_EQ(screen.propI("Kin_ZUIDuvavovi3D", "hidden"), expect == 0);
        EXPECT_EQ(screen.propI("Kin_ZUIDuvavoviChi2", "hidden"), expect != 0);
    }
    duvavoviViewMode = -1;
    screen.send("type=Kin_duvavoviViewMode cmd=DisplayLayout toggle=1");
    ASSERT_TRUE(screen.settle());
    EXPECT_EQ(duvavoviViewMode, 0);

    // Pairs: past the end is pair 0, before the first is the last.
    screen.send("type=Kin_viewNextDuvAvovi index=5");
    ASSERT_TRUE(screen.settle());
    EXPECT_EQ(duvAvoviViewIndex, 0);
    screen.send("type=Kin_viewPrevDuvAvovi");
    ASSERT_TRUE(screen.settle());
    EXPECT_EQ(duvAvoviViewIndex, 2);
    screen.send("type=Kin_viewNextDuvAvovi");
    ASSERT_TRUE(screen.settle());
    EXPECT_EQ(duvAvoviViewIndex, 0);

    // Solid background on every container; the containers take the generic messages.
    screen.send("type=Kin_DuvAvoviSolid val=1");
    ASSERT_TRUE(screen.settle());
    for (const char* n : kAll) EXPECT_EQ(screen.propI(n, "panelColor"), 255) << n;
    screen.send("type=Kin_DuvAvoviSolid val=0");
    ASSERT_TRUE(screen.settle());
    for (const char* n : kAll) EXPECT_EQ(screen.propI(n, "panelColor"), Kin_duvavoviOpacity) << n;
    screen.send("type=ZUISet key=hidden val=1 toZUI=Kin_ZUIDuvavoviNorm");
    ASSERT_TRUE(screen.settle());
    EXPECT_EQ(screen.propI("Kin_ZUIDuvavoviNorm", "hidden"), 1);

    // Compact: one 3-D cell whatever the pairs.
    screen.send("type=Kin_DuvAvoviCompact val=1");
    ASSERT_TRUE(screen.settle());
    EXPECT_EQ(box("Kin_ZUIDuvavovi3D")->childCount(), 1);
    screen.send("type=Kin_DuvAvoviCompact val=0");
    ASSERT_TRUE(screen.settle());
    EXPECT_EQ(box("Kin_ZUIDuvavovi3D")->childCount(), 3);

    // A closed view stays closed whatever mode is laid out.
    screen.send("type=Kin_viewDuvAvovi display=0");
    ASSERT_TRUE(screen.settle());
    screen.send("type=Kin_duvavoviViewMode cmd=DisplayLayout mode=1");
    ASSERT_TRUE(screen.settle());
    EXPECT_EQ(duvavoviViewMode, 1);
    for (const char* n : kAll) EXPECT_EQ(screen.propI(n, "hidden"), 1) << n;
    EXPECT_EQ(screen.prop("viewDuvAvovi", "text"), "View DuvAvovi");
}

TEST_F(ScreenTest, AnOpenThatIsRefusedKeepsTheViewAndOneThatReplacesTheProjectClosesIt) {
    ASSERT_TRUE(screen.start());
    buildModel(1, true);
    screentest::fakeBestFit({"k+1", "k-1"});
    std::string path = screen.dir.file("with-view.mec");
    screen.send("type=Kin_Save filespec='%s'", escapeQuotes(path.c_str(), 1));
    ASSERT_TRUE(screen.settle());
    screen.send("type=Kin_viewDuvAvovi display=1");
    ASSERT_TRUE(screen.settle());
    ASSERT_EQ(bDisplayDuvavovi, 1);

    // No such file: nothing is opened, and one press of the button still closes the view.
    screen.send("type=Kin_Open filespec='%s'", escapeQuotes(screen.dir.file("none.mec").c_str(), 1));
    ASSERT_TRUE(screen.settle());
    EXPECT_EQ(bDisplayDuvavovi, 1);
    EXPECT_EQ(screen.prop("viewDuvAvovi", "text"), "Hide DuvAvovi");
    EXPECT_EQ(screen.propI("Kin_ZUIDuvavoviChi2", "hidden"), 0);

    // The project replaced: the view is closed and its button, text and colour, offers it.
    screen.send("type=Kin_Open filespec='%s'", escapeQuotes(path.c_str(), 1));
    ASSERT_TRUE(screen.settle());
    EXPECT_EQ(bDisplayDuvavovi, 0);
    EXPECT_EQ(screen.prop("viewDuvAvovi", "text"), "View DuvAvovi");
    EXPECT_EQ(screen.prop("viewDuvAvovi", "buttonColor"), "buttonBlue");
    // The colour every other button of the section has.
    ZUI* view = ZUI::zuiFindByName("viewDuvAvovi");
    ZUI* compute = ZUI::zuiFindByName("computeDuvAvovi");
    ASSERT_TRUE(view && compute);
    EXPECT_EQ(view->getColorI("buttonColor"), compute->getColorI("buttonColor"));
    EXPECT_EQ(view->getColorI("buttonPressedColor"), compute->getColorI("buttonPressedColor"));
    for (const char* n : kAll) {
        ZUI* z = ZUI::zuiFindByName(n);
        EXPECT_TRUE(!z || z->hidden) << n;
    }
    screen.send("type=Kin_viewDuvAvovi");
    ASSERT_TRUE(screen.settle());
    EXPECT_EQ(bDisplayDuvavovi, 1);
}

TEST_F(ScreenTest, ViewWithOneParameterOrNoneAtAll) {
    ASSERT_TRUE(screen.start());
    buildModel(1, true);
    screentest::fakeBestFit({"k+1"});
    screen.send("type=Kin_viewDuvAvovi display=1; type=Kin_duvavoviViewMode cmd=DisplayLayout mode=-1");
    ASSERT_TRUE(screen.settle());
    ZUIMultiPlots* single = box("Kin_ZUIDuvavoviSingleParam");
    ASSERT_NE(single, nullptr);
    EXPECT_EQ(single->hidden, 0);
    ASSERT_EQ(single->childCount(), 1);
    EXPECT_STREQ(single->getPlotFrame(0)->getS("xlegend"), "k+1");
    EXPECT_STREQ(single->getPlotFrame(0)->getS("ylegend"), "Chi2/MinChi2");
    for (const char* n : {"Kin_ZUIDuvavoviChi2", "Kin_ZUIDuvavoviNorm", "Kin_ZUIDuvavovi2D", "Kin_ZUIDuvavovi3D"})
        EXPECT_EQ(screen.propI(n, "hidden"), 1) << n;

    // No pairs: stepping back leaves a valid index.
    gDuvAvoviData.clear();
    screen.send("type=Kin_viewDuvAvovi display=1");
    ASSERT_TRUE(screen.settle());
    EXPECT_EQ(duvAvoviPairCount, 0);
    screen.send("type=Kin_viewPrevDuvAvovi");
    ASSERT_TRUE(screen.settle());
    EXPECT_EQ(duvAvoviViewIndex, 0);
}

TEST_F(ScreenTest, ContainersLayTheirPlotsOut) {
    ASSERT_TRUE(screen.start());
    ZUIMultiPlots* c = dynamic_cast<ZUIMultiPlots*>(ZUI::factory("testContainer", "ZUIMultiPlots"));
    ASSERT_NE(c, nullptr);
    c->attachTo(gPluginPanel);
    c->putI("layoutManual", 1);
    c->putS("layoutManual_x", "0");
    c->putS("layoutManual_y", "0");
    c->putS("layoutManual_w", "R600");
    c->putS("layoutManual_h", "R300");
    c->putI("squareLayout", 1);
    for (int i = 0; i < 5; i++) EXPECT_EQ(c->addPlot(nullptr, "x", "y", true, 15, 15)->plot()->getI("userid"), i + 1);
    EXPECT_EQ(c->getPlotFrame(5), nullptr);
    c->layoutPlots();
    ASSERT_TRUE(screen.settle());
    // Five in a square: two columns, three rows filled from the top; the fifth bottom left.
    struct Cell {
        float x, y;
    } want[] = {{0, 200}, {300, 200}, {0, 100}, {300, 100}, {0, 0}};
    for (int i = 0; i < 5; i++) {
        ZUI* f = c->getPlotFrame(i);
        EXPECT_FLOAT_EQ(f->x, want[i].x) << i;
        EXPECT_FLOAT_EQ(f->y, want[i].y) << i;
        EXPECT_FLOAT_EQ(f->w, 300) << i;
        EXPECT_FLOAT_EQ(f->h, 90) << i;
    }
    // Two: one column, one above the other.
    c->killChildren();
    c->addPlot(nullptr, "x", "y", true, 15, 15);
    c->addPlot(nullptr, "x", "y", true, 15, 15);
    c->layoutPlots();
    ASSERT_TRUE(screen.settle());
    EXPECT_FLOAT_EQ(c->getPlotFrame(0)->y, 150);
    EXPECT_FLOAT_EQ(c->getPlotFrame(1)->y, 0);
    EXPECT_FLOAT_EQ(c->getPlotFrame(1)->w, 600);
    EXPECT_FLOAT_EQ(c->getPlotFrame(1)->h, 140);

    // A row of three 3-D cells in 600 x 200 with padding 20.
    c->killChildren();
    c->putI("squareLayout", 0);
    c->putS("layoutManual_h", "R200");
    for (int i = 0; i < 3; i++) EXPECT_EQ(c->add3dPlot(nullptr, nullptr, 20)->getI("userid"), i + 1);
    ASSERT_TRUE(screen.settle());
    // The row is computed from the container's size now; callers then ask for a layout.
    c->layoutPlots();
    ZUI::layoutRequest();
    ASSERT_TRUE(screen.settle());
    EXPECT_STREQ(c->getZUI3d(2)->getS("layoutManual_w"), "R170");
    const float xs[] = {0, 190, 380};
    for (int i = 0; i < 3; i++) {
        ZUI* cell = c->getZUI3d(i);
        ASSERT_NE(cell, nullptr);
        EXPECT_FLOAT_EQ(cell->x, xs[i]) << i;
        EXPECT_FLOAT_EQ(cell->y, 0) << i;
        EXPECT_FLOAT_EQ(cell->w, 170) << i;
        EXPECT_FLOAT_EQ(cell->h, 200) << i;
    }
    EXPECT_EQ(c->getPlotFrame(0), nullptr);
    c->die();
}

TEST_F(ScreenTest, RangeDialogRowsDefaultsAndEditsByKey) {
    ASSERT_TRUE(screen.start());
    buildModel(1, true);
    gDuvAvoviData.clear();
    gDuvAvoviData.settings.clear();
    kSystem.paramSetReactionRate(1, 2e13);
    screen.send("type=Kin_duvavoviSetParamBounds");
    ASSERT_TRUE(screen.settle());
    EXPECT_EQ(screen.propI("kinDuvavoviRangesDialog", "layoutManual_h"), 21 * 3 + 125);
    EXPECT_EQ(screen.propI("kinDuvavoviRangesDialog", "hidden"), 0);
    EXPECT_EQ(screen.propI("kinDuvavoviRangesDialog/chi2Multiples", "disabled"), 1);
    ZHashTable& s = gDuvAvoviData.settings;
    EXPECT_DOUBLE_EQ(s.getD("k+1-MIN"), 2 * 0.001);
    EXPECT_DOUBLE_EQ(s.getD("k+1-MAX"), 20);
    EXPECT_DOUBLE_EQ(s.getD("k-1-MIN"), 2e13 * 0.001);
    EXPECT_DOUBLE_EQ(s.getD("k-1-MAX"), 1e14);
    ZUI* table = screen.widget("kinDuvavoviRangesDialog/dialogTable");
    ASSERT_NE(table, nullptr);
    ASSERT_EQ(table->childCount(), 9);
    EXPECT_STREQ(child(table, 3)->getS("text"), "k+1");

    // An edit of the upper field of k+1 writes the table by key and survives a rebuild.
    std::string edit = fieldEdit(child(table, 5), 7);
    screen.send("%s", edit.c_str());
    ASSERT_TRUE(screen.settle());
    EXPECT_DOUBLE_EQ(s.getD("k+1-MAX"), 7);
    std::string stale = fieldEdit(child(table, 5), 99);
    s.putI("enabled", 1);
    screen.send("type=Kin_duvavoviSetParamBounds");
    ASSERT_TRUE(screen.settle());
    EXPECT_DOUBLE_EQ(s.getD("k+1-MAX"), 7);
    // The edit of a field of the older dialog names nothing now.
    screen.send("%s", stale.c_str());
    ASSERT_TRUE(screen.settle());
    EXPECT_DOUBLE_EQ(s.getD("k+1-MAX"), 7);
    // Defaults replace every range and keep "enabled".
    screen.send("type=Kin_duvavoviSetParamBounds defaults=1");
    ASSERT_TRUE(screen.settle());
    EXPECT_DOUBLE_EQ(s.getD("k+1-MAX"), 20);
    EXPECT_EQ(s.getI("enabled"), 1);

    // A link group shows one row, whatever its number; held rates show none.
    for (int group : {5, 30, 104}) {
        for (KPI& p : kSystem.paramInfo)
            if (p.type == KPI::PI_REACTION_RATE) p.group = group;
        screen.send("type=Kin_duvavoviSetParamBounds");
        ASSERT_TRUE(screen.settle());
        EXPECT_EQ(screen.propI("kinDuvavoviRangesDialog", "layoutManual_h"), 21 * 2 + 125) << group;
    }
    for (KPI& p : kSystem.paramInfo)
        if (p.type == KPI::PI_REACTION_RATE) p.group = 1;
    screen.send("type=Kin_duvavoviSetParamBounds");
    ASSERT_TRUE(screen.settle());
    EXPECT_EQ(screen.propI("kinDuvavoviRangesDialog", "layoutManual_h"), 146);

    // A fitted starting concentration: shown by its display name, stored by its fit name.
    projectOptions.putI("includeNonRateParamsInDuvavovi", 1);
    KineticExperiment* e = kSystem.experiments.vec[0];
    for (KPI& p : kSystem.paramInfo)
        if (p.type == KPI::PI_INIT_COND) p.fitFlag = p.reagent == kSystem.reagentFindByName("A");
    screen.send("type=Kin_duvavoviSetParamBounds");
    ASSERT_TRUE(screen.settle());
    ASSERT_EQ(table->childCount(), 6);
    EXPECT_STREQ(child(table, 3)->getS("text"), "A-e1");
    std::string key = fitInitCondParamName("A", e->id, e->mixsteps[0].id) + "-MAX";
    EXPECT_DOUBLE_EQ(s.getD(key.c_str(), -1), 10);
    projectOptions.putI("includeNonRateParamsInDuvavovi", 0);
}

TEST_F(ScreenTest, ColourBoundaryIgnoresAnEmptyRequestAndSmallChanges) {
    ASSERT_TRUE(screen.start());
    projectOptions.putD("duvavoviColorBoundary", 1.2);
    screen.send("type=Kin_UpdateColorBoundaries");
    screen.send("type=Kin_UpdateColorBoundaries val=0.8336");
    ASSERT_TRUE(screen.settle());
    EXPECT_DOUBLE_EQ(projectOptions.getD("duvavoviColorBoundary"), 1.2);
    screen.send("type=Kin_UpdateColorBoundaries val=0.9");
    ASSERT_TRUE(screen.settle());
    EXPECT_DOUBLE_EQ(projectOptions.getD("duvavoviColorBoundary"), 1 / 0.9);
}
