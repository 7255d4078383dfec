// The plot panel of a repository collection in the running program: its frame and legend
// lines, and the legend following changes of the data.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include "_kin.h"
#include "kin_data.h"
#include "kineticbase.h"
#include "screen_harness.h"
#include "ui_plots_repo_desc.h"
#include "ui_plots_repo_panel.h"
#include "zglfont.h"
#include "zui.h"

namespace {

// A repository collection of one trace per point count, from the source named.
TraceCollection* addCollection(std::initializer_list<int> pointCounts, const char* source) {
    TraceCollection* c = new TraceCollection;
    for (int n : pointCounts) {
        KineticTrace* t = new KineticTrace;
        t->init(1, n, 0, 0);
        t->cols = n;
        c->ids.add(projectData.add(t));
    }
    c->properties.putS("source", source);
    projectData.add(c);
    return c;
}

}  // namespace

TEST_F(ScreenTest, DataPlotPanelShowsSourceUsersAndSize) {
    ASSERT_TRUE(screen.start());
    TraceCollection* c = addCollection({3, 5}, "/lab/day 2/run7.txt");
    c->properties.putI("highlight", 1);
    int id = c->properties.getI("id");
    ZUI* panel = createDataPlotUI(c);
    ASSERT_NE(panel, nullptr);
    std::string suffix = std::to_string(id);
    EXPECT_EQ(screen.widget(("Kin_DataPlotPanel" + suffix).c_str()), panel);
    // Not plotted: the panel stays hidden until the collection's "plot" is set.
    EXPECT_EQ(panel->getI("hidden", 0), 1);
    EXPECT_EQ(screen.prop(("Kin_DataPlotLabel" + suffix).c_str(), "text"), "run7");
    EXPECT_EQ(screen.prop(("Kin_DataPlotExpDesc" + suffix).c_str(), "text"), "(no experiments)");
    EXPECT_EQ(screen.prop(("Kin_DataPlotStats" + suffix).c_str(), "text"), "data=3,5");
    ZUI* label = screen.widget(("Kin_DataPlotLabel" + suffix).c_str());
    ASSERT_NE(label, nullptr);
    EXPECT_TRUE(label->isMyAncestor(panel));
    c->properties.putS("source", "SVDModel: Components");
    projectData.delTrace(c->ids[0]);
    updateDataLegend(c);
    EXPECT_EQ(screen.prop(("Kin_DataPlotLabel" + suffix).c_str(), "text"), "SVDModel: Components");
    EXPECT_EQ(screen.prop(("Kin_DataPlotStats" + suffix).c_str(), "text"), "data=5");
    panel->attachTo(gPluginPanel);
    ASSERT_TRUE(screen.settle());
    panel->die();
    ASSERT_TRUE(screen.settle());
    projectData.clear();
}

// In a small card the legend leaves the plot its room: the description of data that many
// experiments use keeps one line, cut with "...", instead of wrapping over the plot.
TEST_F(ScreenTest, DataPlotLegendOfManyExperimentsKeepsOneLine) {
    ASSERT_TRUE(screen.start());
    TraceCollection* c = addCollection({4}, "run7.txt");
    c->properties.putI("plot", 1);
    int id = c->properties.getI("id");
    ZUI* panel = createDataPlotUI(c);
    ASSERT_NE(panel, nullptr);
    panel->putS("layoutManual_x", "0");
    panel->putS("layoutManual_y", "0");
    panel->putS("layoutManual_w", "150");
    panel->putS("layoutManual_h", "140");
    panel->attachTo(gPluginPanel);
    std::string suffix = std::to_string(id);
    ZUI* desc = screen.widget(("Kin_DataPlotExpDesc" + suffix).c_str());
    ASSERT_NE(desc, nullptr);
    desc->putS("text", "Exp 1,2,3,4,5,6,7,8,9,10,11,12,13,14. (no description)");
    gPluginPanel->layoutRequest();
    ASSERT_TRUE(screen.settle());
    float lineH = zglFontGetLineH("verdana8");
    EXPECT_LE(desc->h, 1.5f * lineH) << "the description wraps";
    ZUI* plot = screen.widget(("Kin_DataPlot" + suffix).c_str());
    ASSERT_NE(plot, nullptr);
    EXPECT_GE(plot->h, 50) << "the plot is squeezed under its legend";
    EXPECT_LE(desc->w, plot->parent->w) << "the description runs past the card";
    panel->die();
    ASSERT_TRUE(screen.settle());
    projectData.clear();
}
