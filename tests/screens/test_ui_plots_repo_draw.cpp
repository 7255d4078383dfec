// Drawing of the repository plots: the geometry of points and error bars (checked against
// hand-computed values), the 3-D animation's frame steps, and a screenshot of a 2-D plot
// with two traces and a fit window, judged by pixel statistics.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "_kin.h"
#include "kin_data.h"
#include "kineticbase.h"
#include "screen_harness.h"
#include "ui_plots_repo.h"
#include "ui_plots_repo_panel.h"
#include "zui.h"
#include "zuiplot3d.h"

namespace {

// cols x rows values v(j, k) = 10 j + k at times times[j], each with sigma 0.5.
KineticTrace* gridTrace(const std::vector<double>& times, int rows) {
    KineticTrace* t = new KineticTrace;
    t->init(rows, (int)times.size(), 1, 1);
    t->cols = (int)times.size();
    for (int j = 0; j < t->cols; j++) {
        t->time[j] = times[j];
        for (int k = 0; k < rows; k++) {
            t->getColPtr(j)[k] = 10 * j + k;
            t->sigma[j * rows + k] = 0.5;
        }
    }
    for (int k = 0; k < rows; k++) t->rowCoords[k] = 500 + k;
    return t;
}

std::string keepShot(const char* name) {
    const char* dir = getenv("KIN_SCREENSHOT");
    return dir ? std::string(dir) + "/" + name : std::string();
}

}  // namespace

TEST(RepoPlotGeometry, PointSizeGrowsToOneAndAHalfTimesItsBaseOnSmallScales) {
    struct Case {
        int n;
        float scale, size;
    } cases[] = {{5, 1, 15}, {19, 2, 20}, {20, 1, 12}, {99, 1, 12}, {100, 1, 7.5f}, {999, 3, 15}, {1000, 1, 2.25f}};
    for (const Case& c : cases) EXPECT_FLOAT_EQ(repoPointSize(c.n, c.scale), c.size) << c.n << " at " << c.scale;
}

TEST(RepoPlotGeometry, ErrorBarIsABarAndTwoCaps) {
    std::vector<double> s;
    errorBarSegments(1, 2, 0.5, 0.2, 0, s);
    const double linear[12] = {1, 1.5, 1, 2.5, 0.9, 2.5, 1.1, 2.5, 1.1, 1.5, 0.9, 1.5};
    ASSERT_EQ(s.size(), 12u);
    for (int i = 0; i < 12; i++) EXPECT_NEAR(s[i], linear[i], 1e-12) << i;
    // On a log axis x = 100 stands at 2 and the cap is min(0.2 / 2, |log10 0.2|) = 0.1 wide.
    s.clear();
    errorBarSegments(100, 0, 1, 0.2, 1, s);
    EXPECT_NEAR(s[0], 2, 1e-12);
    EXPECT_NEAR(s[4], 1.95, 1e-12);
    EXPECT_NEAR(s[6], 2.05, 1e-12);
    // A wide cap on a log axis is held to |log10 w|: w = 0.9 gives 0.0458.
    s.clear();
    errorBarSegments(10, 0, 1, 0.9, 1, s);
    EXPECT_NEAR(s[6] - s[4], std::fabs(std::log10(0.9)), 1e-12);
}

TEST(RepoPlotGeometry, SingularValueScaleMovesPointsAndTheirErrorBarsAlike) {
    KineticTrace* t = gridTrace({1, 2}, 1);
    for (double scale : {1.0, 3.0, -2.0}) {
        RepoTraceGeometry g = repoTraceGeometry(t, scale, 0, 1, 0.3);
        ASSERT_EQ(g.points.size(), 4u);
        ASSERT_EQ(g.bars.size(), 24u);
        for (int p = 0; p < 2; p++) {
            double y = 10 * p * scale;
            EXPECT_DOUBLE_EQ(g.points[2 * p + 1], y);
            // The bar spans the scaled point's scaled sigma, 0.5 |scale| either side.
            EXPECT_NEAR(g.bars[12 * p + 1], y - 0.5 * std::fabs(scale), 1e-12) << scale;
            EXPECT_NEAR(g.bars[12 * p + 3], y + 0.5 * std::fabs(scale), 1e-12) << scale;
        }
    }
    delete t;
}

TEST(RepoPlotGeometry, RowsZigZagWithinColumnsAndLogSkipsNonPositiveTimes) {
    KineticTrace* t = gridTrace({0, 1, 100}, 2);
    RepoTraceGeometry g = repoTraceGeometry(t, 1, 0, 0, 1);
    const double linear[] = {0, 0, 0, 1, 1, 10, 1, 11, 100, 20, 100, 21};
    ASSERT_EQ(g.points.size(), 12u);
    for (int i = 0; i < 12; i++) EXPECT_DOUBLE_EQ(g.points[i], linear[i]) << i;
    EXPECT_TRUE(g.bars.empty());
    g = repoTraceGeometry(t, 1, 1, 1, 1);
    const double logged[] = {0, 10, 0, 11, 2, 20, 2, 21};
    ASSERT_EQ(g.points.size(), 8u);
    for (int i = 0; i < 8; i++) EXPECT_DOUBLE_EQ(g.points[i], logged[i]) << i;
    EXPECT_EQ(g.bars.size(), 4 * 12u);
    delete t;
}

TEST_F(ScreenTest, AnimatedSpectrumAdvancesOneFramePerDrawWhateverItsTraceCount) {
    ASSERT_TRUE(screen.start());
    TraceCollection* c = new TraceCollection;
    for (int i = 0; i < 3; i++) c->ids.add(projectData.add(gridTrace({400, 500, 600}, 4)));
    c->properties.putI("dimensions", 3);
    c->properties.putI("vsWavelength", 1);
    projectData.add(c);
    int id = c->properties.getI("id");
    ZUI* panel = createDataPlotUI(c);
    panel->attachTo(gPluginPanel);
    ZUIPlot3d* plot = dynamic_cast<ZUIPlot3d*>(screen.widget(("Kin_DataPlot" + std::to_string(id)).c_str()));
    ASSERT_NE(plot, nullptr);
    ASSERT_EQ(plot->getI("numFrames"), 4);
    // Not animating: the frame stays.
    dataPlot3dCallback(id);
    EXPECT_EQ(plot->getI("frameIndex"), 0);
    c->properties.putI("animate", 1);
    for (int expected : {1, 2, 3, 0, 1}) {
        dataPlot3dCallback(id);
        EXPECT_EQ(plot->getI("frameIndex"), expected);
    }
    plot->putI("freezeAnim", 1);
    dataPlot3dCallback(id);
    EXPECT_EQ(plot->getI("frameIndex"), 1);
    // A collection or plot that is gone draws nothing and steps nothing.
    dataPlot3dCallback(99999);
    dataPlotCallback(99999);
    panel->die();
    ASSERT_TRUE(screen.settle());
    projectData.clear();
}

TEST_F(ScreenTest, RepositoryPlotShowsItsTracesAndTheShadedFitWindow) {
    ASSERT_TRUE(screen.start());
    TraceCollection* c = new TraceCollection;
    // Two noisy decays of 40 points, palette colours 0 (red) and 2 (blue).
    for (int k = 0; k < 2; k++) {
        KineticTrace* t = new KineticTrace;
        t->init(1, 40, 0, 0);
        t->cols = 40;
        for (int j = 0; j < 40; j++) {
            t->time[j] = j * 0.25;
            t->getColPtr(j)[0] = (1 + k) * std::exp(-j * 0.1) + 0.03 * std::sin(j * 7.0);
        }
        t->attributes.putI("obsIndex", 2 * k);
        c->ids.add(projectData.add(t));
    }
    c->properties.putI("plot", 1);
    c->properties.putD("fitTimeBegin", 2.5);
    c->properties.putD("fitTimeEnd", 6);
    projectData.add(c);
    int id = c->properties.getI("id");
    ZUI* panel = createDataPlotUI(c);
    for (auto [key, expr] : {std::pair{"layoutManual_x", "0"}, {"layoutManual_y", "0"}, {"layoutManual_w", "W"},
                             {"layoutManual_h", "H"}})
        panel->putS(key, expr);
    panel->putI("hidden", 0);
    panel->attachTo(gPluginPanel);
    ZUI::layoutRequest();
    ASSERT_TRUE(screen.settle());
    ZUI* plot = screen.widget(("Kin_DataPlot" + std::to_string(id)).c_str());
    ASSERT_NE(plot, nullptr);
    ASSERT_GT(plot->w, 200);
    ASSERT_GT(plot->h, 150);
    ScreenShot shot = screen.screenshot(keepShot("repo_plot_2d.ppm"));
    ASSERT_GT(shot.w, 0);

    // Where the plot is on the screen (window y runs up, the shot's rows down).
    ZUI* root = plot;
    while (root->parent) root = root->parent;
    float wx = 0, wy = 0;
    plot->getWindowXY(wx, wy);
    int px = (int)wx, py = (int)(root->h - wy - plot->h), pw = (int)plot->w, ph = (int)plot->h;
    ASSERT_GE(px, 0);
    ASSERT_GE(py, 0);

    auto red = [](int r, int g, int b) { return r > 180 && g < 90 && b < 90; };
    // The blue is drawn lighter than the palette's, so that it reads on the plot's grid.
    auto blue = [](int r, int g, int b) { return b > 180 && b > r + 80 && b > g + 80; };
    // 40 points of 8 x 1.5 pixels each: each trace covers hundreds of pixels.
    EXPECT_GT(shot.count(px, py, pw, ph, red), 400);
    EXPECT_GT(shot.count(px, py, pw, ph, blue), 400);

    // The fit window 2.5 to 6 is tinted green against the same rows outside it.
    double x0 = plot->getD("x0"), x1 = plot->getD("x1");
    auto column = [&](double x) { return px + (int)((x - x0) / (x1 - x0) * pw); };
    auto greenExcess = [&](int left, int right) {
        double sum = 0;
        int n = 0;
        for (int y = py + ph / 10; y < py + ph * 9 / 10; y++)
            for (int x = left; x < right; x++) {
                const unsigned char* p = shot.at(x, y);
                sum += p[1] - (p[0] + p[2]) / 2.0;
                n++;
            }
        return n ? sum / n : 0;
    };
    double inside = greenExcess(column(3), column(5.5));
    double outside = greenExcess(column(6.5), column(9));
    EXPECT_GT(inside, outside + 8) << "inside " << inside << " outside " << outside;
    panel->die();
    ASSERT_TRUE(screen.settle());
    projectData.clear();
}

TEST_F(ScreenTest, SpectrumIsAPointCloudColouredByWavelength) {
    ASSERT_TRUE(screen.start());
    // 31 wavelengths from 400 to 700 nm at 8 times: a band decaying with time.
    KineticTrace* t = new KineticTrace;
    t->init(8, 31, 0, 1);
    t->cols = 31;
    for (int j = 0; j < 31; j++) {
        t->time[j] = 400 + 10 * j;
        for (int k = 0; k < 8; k++) t->getColPtr(j)[k] = std::exp(-k * 0.3) * std::exp(-std::pow((j - 15) / 8.0, 2));
    }
    for (int k = 0; k < 8; k++) t->rowCoords[k] = 1 + k;
    TraceCollection* c = new TraceCollection;
    c->ids.add(projectData.add(t));
    c->properties.putI("dimensions", 3);
    c->properties.putI("vsWavelength", 1);
    c->properties.putI("plot", 1);
    projectData.add(c);
    ZUI* panel = createDataPlotUI(c);
    for (auto [key, expr] : {std::pair{"layoutManual_x", "0"}, {"layoutManual_y", "0"}, {"layoutManual_w", "W"},
                             {"layoutManual_h", "H"}})
        panel->putS(key, expr);
    panel->putI("hidden", 0);
    panel->attachTo(gPluginPanel);
    ZUI::layoutRequest();
    ASSERT_TRUE(screen.settle());
    ScreenShot shot = screen.screenshot(keepShot("repo_plot_3d.ppm"));
    ASSERT_GT(shot.w, 0);
    ZUI* plot = screen.widget(("Kin_DataPlot" + std::to_string(c->properties.getI("id"))).c_str());
    ASSERT_NE(plot, nullptr);
    ZUI* root = plot;
    while (root->parent) root = root->parent;
    float wx = 0, wy = 0;
    plot->getWindowXY(wx, wy);
    int px = (int)wx, py = (int)(root->h - wy - plot->h), pw = (int)plot->w, ph = (int)plot->h;
    // The ramp runs from red at the long end through green to blue and violet: each
    // shows in its own points, opaque and saturated.
    auto red = [](int r, int g, int b) { return r > 200 && g < 80 && b < 80; };
    auto green = [](int r, int g, int b) { return g > 200 && r < 120 && b < 120; };
    auto blue = [](int r, int g, int b) { return b > 200 && r < 150 && g < 120; };
    EXPECT_GT(shot.count(px, py, pw, ph, red), 100);
    EXPECT_GT(shot.count(px, py, pw, ph, green), 100);
    EXPECT_GT(shot.count(px, py, pw, ph, blue), 100);
    panel->die();
    ASSERT_TRUE(screen.settle());
    projectData.clear();
}

TEST_F(ScreenTest, SmallPlotsDrawTheTracesTheirIdNames) {
    ASSERT_TRUE(screen.start());
    // Two lines of 150 points across the plot: red (palette 0) and blue (palette 2).
    TraceCollection* c = new TraceCollection;
    int traceIds[2];
    for (int k = 0; k < 2; k++) {
        KineticTrace* t = new KineticTrace;
        t->init(1, 150, 0, 0);
        t->cols = 150;
        for (int j = 0; j < 150; j++) {
            t->time[j] = j / 150.0;
            t->getColPtr(j)[0] = 0.3 + 0.4 * k;
        }
        t->attributes.putI("obsIndex", 2 * k);
        traceIds[k] = projectData.add(t);
        c->ids.add(traceIds[k]);
    }
    projectData.add(c);
    int id = c->properties.getI("id");
    ZUI* plot = ZUI::factory("repoTinyTestPlot", "ZUIPlot");
    for (auto [key, expr] : {std::pair{"layoutManual_x", "0"}, {"layoutManual_y", "0"}, {"layoutManual_w", "300"},
                             {"layoutManual_h", "200"}})
        plot->putS(key, expr);
    plot->putI("layoutManual", 1);
    plot->putS("panelColor", "plotBackground");
    plot->putI("skipGrid", 1);
    plot->putD("x0", 0);
    plot->putD("x1", 1);
    plot->putD("y0", 0);
    plot->putD("y1", 1);
    plot->attachTo(gPluginPanel);
    auto red = [](int r, int g, int b) { return r > 150 && g < 100 && b < 100; };
    // The blue is drawn lighter than the palette's, so that it reads on the plot's grid.
    auto blue = [](int r, int g, int b) { return b > 150 && b > r + 80 && b > g + 80; };
    struct Case {
        const char* what;
        void (*callback)(int);
        int userid;
        bool redShown, blueShown;
    } cases[] = {
        {"every plotted trace", dataPlotTinyCallback, (id << 16) + 0xFFFF, true, true},
        {"the second trace", dataPlotTinyCallback, (id << 16) + (traceIds[1] & 0xFFFF), false, true},
        {"one trace alone", dataPlotTinyTraceCallback, traceIds[0], true, false},
        {"a collection that is gone", dataPlotTinyCallback, (9999 << 16) + 0xFFFF, false, false},
    };
    for (const Case& k : cases) {
        plot->putP("unrangedCallback", (void*)k.callback);
        plot->putI("userid", k.userid);
        plot->dirty(0, 0, 0, 0);
        ZUI::layoutRequest();
        ASSERT_TRUE(screen.settle());
        ScreenShot shot = screen.screenshot(keepShot("repo_plot_tiny.ppm"));
        ZUI* root = plot;
        while (root->parent) root = root->parent;
        float wx = 0, wy = 0;
        plot->getWindowXY(wx, wy);
        int px = (int)wx, py = (int)(root->h - wy - plot->h);
        ASSERT_EQ((int)plot->w, 300);
        EXPECT_EQ(shot.count(px, py, 300, 200, red) > 100, k.redShown) << k.what;
        EXPECT_EQ(shot.count(px, py, 300, 200, blue) > 100, k.blueShown) << k.what;
    }
    plot->die();
    ASSERT_TRUE(screen.settle());
    projectData.clear();
}
