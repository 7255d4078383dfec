// The curve of the analytic-fit guesses on a repository plot, judged by pixel statistics of
// a screenshot: drawn in light green over the selected trace while the guesses table is
// shown, gone once it is hidden. KIN_SCREENSHOT keeps the pictures.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "_kin.h"
#include "cpui_datafit.h"
#include "kin_data.h"
#include "kin_fit_funjac.h"
#include "kin_loadsave.h"
#include "screen_harness.h"
#include "ui_zuilist_data.h"
#include "zui.h"

namespace {

std::string keepShot(const char* name) {
    const char* dir = getenv("KIN_SCREENSHOT");
    return dir ? std::string(dir) + "/" + name : std::string();
}

// Light green pixels of the plot widget on a shot of the screen.
int greenInPlot(ScreenHarness& screen, ZUI* plot, const char* shotName) {
    ScreenShot shot = screen.screenshot(keepShot(shotName));
    EXPECT_GT(shot.w, 0);
    ZUI* root = plot;
    while (root->parent) root = root->parent;
    float wx = 0, wy = 0;
    plot->getWindowXY(wx, wy);
    int px = (int)wx, py = (int)(root->h - wy - plot->h);
    // (128, 255, 128) at three quarters over a dark plot.
    auto green = [](int r, int g, int b) { return g > 150 && g > r + 50 && g > b + 50 && r > 40 && b > 40; };
    return shot.count(px, py, (int)plot->w, (int)plot->h, green);
}

}  // namespace

TEST_F(ScreenTest, GuessCurveIsDrawnOnTheSelectedRepositoryTraceWhileTheTableShows) {
    ASSERT_TRUE(screen.start());
    modelClear(1);
    KineticTrace* t = new KineticTrace;
    t->init(1, 40, 0, 0);
    t->cols = 40;
    for (int j = 0; j < 40; j++) t->set(j, 0, j * 0.1, 0.2 + 1.5 * (1 - std::exp(-2.5 * j * 0.1)), nullptr);
    TraceCollection* c = projectData.addAsCollection(t);
    delete t;
    ASSERT_NE(c, nullptr);
    c->properties.putI("plot", 1);
    screen.send("type=Kin_UpdateProjectDataList");
    ASSERT_TRUE(screen.settle());
    setSelectedCollection(c, 1);
    ASSERT_EQ(c->properties.getI("highlight", 0), 1);

    // The collection's plot panel, built by the list update, alone over the plug-in's view.
    ZUI* panel = screen.widget(("Kin_DataPlotPanel" + std::to_string(c->properties.getI("id"))).c_str());
    ASSERT_NE(panel, nullptr);
    panel->detachFrom();
    for (auto [key, expr] : {std::pair{"layoutManual", "1"}, {"layoutManual_x", "0"}, {"layoutManual_y", "0"},
                             {"layoutManual_w", "W"}, {"layoutManual_h", "H"}})
        panel->putS(key, expr);
    panel->putI("hidden", 0);
    panel->attachTo(gPluginPanel);
    ZUI::layoutRequest();
    ASSERT_TRUE(screen.settle());
    ZUI* plot = screen.widget(("Kin_DataPlot" + std::to_string(c->properties.getI("id"))).c_str());
    ASSERT_NE(plot, nullptr);
    ASSERT_GT(plot->w, 200);
    ASSERT_GT(plot->h, 150);
    int before = greenInPlot(screen, plot, "afit_plot_none.ppm");

    screen.send("type=Kin_ShowRawDataFitting set=1");
    ASSERT_TRUE(screen.settle());
    for (int i = 1; i <= 17; i++) screen.send("type=ZUISet key=selected val=%d toZUI=rd_ft%d", i == FT_EXP1, i);
    screen.send("type=ZUISet key=selected val=1 toZUI=rd_analyticGuessesToggle");
    ASSERT_TRUE(screen.settle());
    ASSERT_EQ(userDirectedAFitIsActive(1), 1);
    // Guesses well away from the points, so that the curve shows beside them.
    userDirectedAFit_repo.paramByName("a1")->initValue = 0.6;
    screen.send("type=Kin_EvaluateAnalyticGuesses repo=1");
    ASSERT_TRUE(screen.settle());
    ASSERT_EQ(userDirectedAFitEvalTrace_repo.cols, ANALYTIC_PREVIEW_POINTS);
    int shown = greenInPlot(screen, plot, "afit_plot_guess.ppm");
    // A 2-pixel line across most of the plot's width.
    EXPECT_GT(shown - before, (int)plot->w / 2) << "before " << before << ", shown " << shown;

    screen.send("type=ZUISet key=selected val=0 toZUI=rd_analyticGuessesToggle");
    ASSERT_TRUE(screen.settle());
    EXPECT_EQ(userDirectedAFitIsActive(1), 0);
    int hidden = greenInPlot(screen, plot, "afit_plot_hidden.ppm");
    EXPECT_LT(hidden - before, (int)plot->w / 20) << "before " << before << ", hidden " << hidden;
}
