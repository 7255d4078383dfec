// The DuvAvovi plots: the colour map against palettes computed from its written rules by
// an independent script (data/duvavovi_palette.py), the colour key's labels, the axis
// ranges of the chi2 and pair plots (beyond 1e10 and below 0 too), the normalized plots'
// one colour order, and the arrangement of the 3-D cells.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "_kin.h"
#include "cpui_duvavovi.h"
#include "cpui_duvavovi_plots.h"
#include "cpui_sections.h"
#include "kin_duvavovi2.h"
#include "kin_thread2.h"
#include "kin_tuning.h"
#include "main.h"
#include "scratch_folder.h"
#include "zglfont.h"
#include "duvavovi_fixture.h"
#include "screen_harness.h"
#include "screen_model.h"
#include "zmat.h"
#include "ztime.h"
#include "zui.h"
#include "zui_duvavovi.h"

namespace {

// A fit with the best fit's parameters at these values (in parameter order) and chi2.
FitData* fitAt(std::vector<double> values, double chi2) {
    FitData* f = new FitData;
    FitData& best = gDuvAvoviData.bestFit;
    for (int i = 0; i < best.paramTotal(); i++)
        f->addParameter(best.paramByOrder(i)->name, i < (int)values.size() ? values[(size_t)i] : 1, 1, CT_NONNEGATIVE);
    f->chi2 = chi2;
    return f;
}

void fileSet(const char* name, std::vector<FitData*> fits) {
    FitSet* s = new FitSet;
    for (FitData* f : fits) s->addFit(f, 0);
    gDuvAvoviData.fileBoundaryFitSet(name, s);
}

std::vector<std::vector<double>> readGolden(const std::string& path) {
    std::vector<std::vector<double>> rows;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream s(line);
        double r, g, b;
        if (s >> r >> g >> b) rows.push_back({r, g, b});
    }
    return rows;
}

std::string dataPath(const char* name) {
    const char* root = getenv("KIN_TEST_DATA");
    return std::string(root ? root : "../../tests") + "/screens/data/" + name;
}

struct Tuning {
    int on = Kin_duvavoviColorBoundaryON, gap = Kin_duvavoviBoundaryGap, band = Kin_duvavoviColorBandSize,
        nonlinear = Kin_duvavoviNonlinearChi2Map, svd = Kin_duvavoviNormPlotSVD;
    ~Tuning() {
        Kin_duvavoviColorBoundaryON = on;
        Kin_duvavoviBoundaryGap = gap;
        Kin_duvavoviColorBandSize = band;
        Kin_duvavoviNonlinearChi2Map = nonlinear;
        Kin_duvavoviNormPlotSVD = svd;
        options.putI("duvavoviGrayscale", 0);
    }
};

ZUIMultiPlots* box(const char* name) { return dynamic_cast<ZUIMultiPlots*>(ZUI::zuiFindByName(name)); }

}  // namespace

// ---------------------------------------------------------------------------
// Colour map and key
// ---------------------------------------------------------------------------

TEST(DuvAvoviColours, PaletteFileMatchesTheIndependentlyComputedPalettes) {
    Tuning keep;
    struct Case {
        const char* golden;
        int on, grey, gap, band, nonlinear;
    } cases[] = {
        {"duvavovi_palette_band.txt", 1, 0, 5, 1, 1},
        {"duvavovi_palette_plain.txt", 0, 0, 5, 1, 1},
        {"duvavovi_palette_grey4.txt", 1, 1, 3, 4, 0},
    };
    ScratchFolder dir;
    for (const Case& c : cases) {
        screentest::fakeBestFit({"k+1"}, 10);
        gDuvAvoviData.chi2Min = 10;
        gDuvAvoviData.chi2Max = 14;
        projectOptions.putD("duvavoviColorBoundary", 1.2);
        Kin_duvavoviColorBoundaryON = c.on;
        Kin_duvavoviBoundaryGap = c.gap;
        Kin_duvavoviColorBandSize = c.band;
        Kin_duvavoviNonlinearChi2Map = c.nonlinear;
        options.putI("duvavoviGrayscale", c.grey);
        std::string path = dir.file("palette.txt");
        ZMat* palette = getFSPalette(-1, 1024);
        ASSERT_TRUE(palette->saveCSV(path.c_str()));

        std::ifstream in(path);
        std::string rows, cols;
        std::getline(in, rows);
        std::getline(in, cols);
        EXPECT_EQ(rows, "rows,1024") << c.golden;
        EXPECT_EQ(cols, "cols,3") << c.golden;
        ZMat back;
        ASSERT_TRUE(back.loadCSV(path.c_str()));
        std::vector<std::vector<double>> want = readGolden(dataPath(c.golden));
        ASSERT_EQ(want.size(), 1024u) << c.golden;
        ASSERT_EQ(back.rows, 1024);
        ASSERT_EQ(back.cols, 3);
        int wrong = 0;
        for (int r = 0; r < 1024; r++)
            for (int k = 0; k < 3; k++)
                if (std::fabs(back.getF(r, k) - want[(size_t)r][(size_t)k]) > 1e-6 && wrong++ < 5)
                    ADD_FAILURE() << c.golden << " row " << r << " channel " << k << ": " << back.getF(r, k)
                                  << " against " << want[(size_t)r][(size_t)k];
        EXPECT_EQ(wrong, 0) << c.golden;
    }
    // The band case at its ends: the worst fits blue, the best red, the threshold yellow.
    Kin_duvavoviColorBoundaryON = 1;
    Kin_duvavoviBoundaryGap = 5;
    Kin_duvavoviColorBandSize = 1;
    Kin_duvavoviNonlinearChi2Map = 1;
    options.putI("duvavoviGrayscale", 0);
    float* best = getFSColor(1, -1);
    EXPECT_FLOAT_EQ(best[0], 1);
    EXPECT_FLOAT_EQ(best[1], 0);
    EXPECT_FLOAT_EQ(best[2], 0);
    float* threshold = getFSColor((float)(10 / 12.0), -1);
    EXPECT_FLOAT_EQ(threshold[0], 1);
    EXPECT_NEAR(threshold[1], 1, 1e-6);
    EXPECT_FLOAT_EQ(threshold[2], 0);
}

TEST(DuvAvoviColours, KeyLabelsEndAtTheHighestChi2) {
    Tuning keep;
    Kin_duvavoviNonlinearChi2Map = 1;
    struct Case {
        double lo, hi;
        std::vector<std::string> texts;
        std::vector<double> v;
    } cases[] = {
        {10, 14, {"10 (min)", "13 (0.77)", "14 (0.714)"}, {1, 10 / 13.0, 10 / 14.0}},
        {10, 100, {"10 (min)", "13 (0.77)", "15 (0.67)", "20 (0.50)", "100 (0.1)"}, {1, 10 / 13.0, 10 / 15.0, 0.5, 0.1}},
        // A best chi2 of 0 counts from 1e-6.
        {0, 5, {"1e-06 (min)", "1.3e-06 (0.77)", "1.5e-06 (0.67)", "2e-06 (0.50)", "5 (2e-07)"}, {1, 1 / 1.3, 1 / 1.5, 0.5, 2e-7}},
        {10, 10, {"10 (min)", "10 (1)"}, {1, 1}},
    };
    for (const Case& c : cases) {
        std::vector<FSKeyLabel> labels = spectralLegendLabels(c.lo, c.hi);
        ASSERT_EQ(labels.size(), c.texts.size()) << c.lo << ".." << c.hi;
        for (size_t i = 0; i < labels.size(); i++) {
            EXPECT_EQ(labels[i].text, c.texts[i]);
            EXPECT_NEAR(labels[i].v, c.v[i], 1e-6) << labels[i].text;
        }
    }
}

// A key 100 pixels high with lines of 15: labels closer than a line give way, the best
// and the highest chi2 stay.
TEST(DuvAvoviColours, KeyLabelsThatWouldMeetGiveWay) {
    Tuning keep;
    Kin_duvavoviNonlinearChi2Map = 1;
    struct Case {
        double lo, hi;
        std::vector<std::string> texts;
    } cases[] = {
        {10, 14, {"10 (min)", "14 (0.714)"}},
        {10, 100, {"10 (min)", "100 (0.1)", "13 (0.77)", "20 (0.50)"}},
        {10, 10, {"10 (min)"}},
    };
    for (const Case& c : cases) {
        std::vector<FSKeyLabel> kept = spectralLegendLabelsApart(spectralLegendLabels(c.lo, c.hi), 100, 15);
        std::vector<std::string> texts;
        for (const FSKeyLabel& l : kept) texts.push_back(l.text);
        EXPECT_EQ(texts, c.texts) << c.lo << ".." << c.hi;
        for (size_t i = 0; i < kept.size(); i++)
            for (size_t j = i + 1; j < kept.size(); j++) EXPECT_GE(std::fabs(kept[i].v - kept[j].v) * 100, 15);
    }
    EXPECT_TRUE(spectralLegendLabelsApart({}, 100, 15).empty());
}

TEST(DuvAvoviColours, NormalizedPlotsAndLegendShareOneColourOrder) {
    Tuning keep;
    screentest::fakeBestFit({"k+1", "svd_111", "k-1", "k+2"});
    gDuvAvoviData.bestFit.paramByName("k-1")->constraint = CT_FIXED;
    // "svd_" parameters left out, wherever they stand; unused ones take no colour.
    Kin_duvavoviNormPlotSVD = 0;
    EXPECT_EQ(normalizedPlotParams(), (std::vector<std::string>{"k+1", "k+2"}));
    Kin_duvavoviNormPlotSVD = 1;
    EXPECT_EQ(normalizedPlotParams(), (std::vector<std::string>{"k+1", "svd_111", "k+2"}));
}

TEST(DuvAvoviColours, ThresholdLineSpansBeyondTheFitsOnBothSides) {
    const struct {
        double lo, hi, x0, x1;
    } cases[] = {{1, 4, 0.5, 8}, {-8, -2, -16, -1}, {-2, 3, -4, 6}, {0, 0, 0, 0}};
    for (auto c : cases) {
        double x0 = 99, x1 = 99;
        chi2ThresholdSpan(c.lo, c.hi, x0, x1);
        EXPECT_DOUBLE_EQ(x0, c.x0) << c.lo;
        EXPECT_DOUBLE_EQ(x1, c.x1) << c.hi;
    }
}

// ---------------------------------------------------------------------------
// Ranges and layouts in the view
// ---------------------------------------------------------------------------

struct DuvAvoviPlotsScreen : ScreenTest {
    void SetUp() override {
        ScreenTest::SetUp();
        ASSERT_TRUE(screen.start());
        screentest::buildModel(1, true);
    }
    void open() {
        duvavoviViewMode = 0;
        duvAvoviViewIndex = 0;
        screen.send("type=Kin_viewDuvAvovi display=1");
        ASSERT_TRUE(screen.settle());
    }
    ZUI* pairPlot(int i) {
        ZUIMultiPlots* c = box("Kin_ZUIDuvavovi2D");
        return c && c->getPlotFrame(i) ? c->getPlotFrame(i)->plot() : nullptr;
    }
};

TEST_F(DuvAvoviPlotsScreen, PairRangesFromSetsSettingsOrBestFit) {
    screentest::fakeBestFit({"k+1", "k-1"});
    open();
    ASSERT_EQ(duvAvoviPairCount, 1);
    ZUI* bounds = pairPlot(0);
    ASSERT_NE(bounds, nullptr);
    ASSERT_NE(pairPlot(1), nullptr);
    DuvAvoviData& d = gDuvAvoviData;
    struct Case {
        const char* what;
        std::vector<std::vector<double>> set1, set2;  // fits as (k+1, k-1)
        double bestA, bestB;
        double x0, x1, y0, y1;
        double lowest;  // the least second value a point takes
    } cases[] = {
        {"no sets, best 0", {}, {}, 0, 0, 0.0192, 0.51, 0.00192, 0.051, 0.002},
        {"no sets", {}, {}, 2, 3, 0.384, 10.2, 0.576, 15.3, 0.6},
        {"both sets", {{1, 5}, {3, 6}}, {{2, 4}}, 1, 1, 0.96, 3.06, 3.84, 6.12, 4},
        {"equal second values", {{1, 5}, {2, 5}}, {{3, 5}}, 1, 1, 0.96, 3.06, 4.8, 1.02 * 5.01, 5},
        {"all negative", {{-5, -8}, {-2, -3}}, {}, 1, 1, -4.8, -2.04, -7.68, -3.06, -8},
        {"beyond 1e10", {{2e10, 3e10}, {4e10, 5e10}}, {}, 1, 1, 1.92e10, 4.08e10, 2.88e10, 5.1e10, 3e10},
    };
    // The bottom of the y range lies at most at y0, so far below that the lowest row of
    // points, 8 pixels wide, clears the x labels on the plot's bottom edge.
    auto expectBottomClearsLabels = [](ZUI* plot, double y0, double lowest, const char* what) {
        double bottom = plot->getD("y0"), top = plot->getD("y1");
        EXPECT_LE(bottom, y0 + 1e-9 * std::fabs(y0)) << what;
        ASSERT_GT(plot->h, 0) << what;
        double above = (lowest - bottom) / (top - bottom) * plot->h - 4 * ZUI_SCALING;
        EXPECT_GE(above, zglFontGetLineH("controls") - 1e-3) << what;
    };
    for (const Case& c : cases) {
        d.clearBoundaries();
        d.bestFit.paramByName("k+1")->bestFitVal = c.bestA;
        d.bestFit.paramByName("k-1")->bestFitVal = c.bestB;
        std::vector<FitData*> a, b;
        for (auto& v : c.set1) a.push_back(fitAt(v, 2));
        for (auto& v : c.set2) b.push_back(fitAt(v, 2));
        if (!a.empty()) fileSet("k+1", a);
        if (!b.empty()) fileSet("k-1", b);
        updateDuvAvovi2DPlotBounds();
        for (int i = 0; i < 2; i++) {
            ZUI* plot = pairPlot(i);
            EXPECT_NEAR(plot->getD("x0"), c.x0, 1e-9 * std::fabs(c.x0) + 1e-12) << c.what;
            EXPECT_NEAR(plot->getD("x1"), c.x1, 1e-9 * std::fabs(c.x1) + 1e-12) << c.what;
            expectBottomClearsLabels(plot, c.y0, c.lowest, c.what);
            EXPECT_NEAR(plot->getD("y1"), c.y1, 1e-9 * std::fabs(c.y1) + 1e-12) << c.what;
        }
    }
    // The user's ranges win over the sets; the legends name the pair.
    d.settings.putI("enabled", 1);
    d.settings.putD("k+1-MIN", 0.5);
    d.settings.putD("k+1-MAX", 4);
    d.settings.putD("k-1-MIN", 1);
    d.settings.putD("k-1-MAX", 2);
    updateDuvAvovi2DPlotBounds();
    EXPECT_NEAR(bounds->getD("x0"), 0.48, 1e-12);
    EXPECT_NEAR(bounds->getD("x1"), 4.08, 1e-12);
    expectBottomClearsLabels(bounds, 0.96, 1, "settings");
    EXPECT_NEAR(bounds->getD("y1"), 2.04, 1e-12);
    ZUIPlotFrame* frame = box("Kin_ZUIDuvavovi2D")->getPlotFrame(0);
    EXPECT_STREQ(frame->getS("xlegend"), "k+1");
    EXPECT_STREQ(frame->getS("ylegend"), "k-1");
    // Past the last pair nothing changes.
    d.settings.putI("enabled", 0);
    duvAvoviViewIndex = duvAvoviPairCount;
    updateDuvAvovi2DPlotBounds();
    EXPECT_NEAR(bounds->getD("x0"), 0.48, 1e-12);
    duvAvoviViewIndex = 0;
    d.settings.clear();
}

TEST_F(DuvAvoviPlotsScreen, Chi2RangesFromEachParametersSet) {
    screentest::fakeBestFit({"k+1", "k-1"});
    fileSet("k+1", {fitAt({2, 1}, 8), fitAt({1, 1}, 4), fitAt({4, 1}, 10)});
    open();
    ZUIMultiPlots* chi2 = box("Kin_ZUIDuvavoviChi2");
    ASSERT_EQ(chi2->childCount(), 2);
    ZUI* plot = chi2->getPlotFrame(0)->plot();
    EXPECT_NEAR(plot->getD("x0"), 0.95, 1e-6);
    EXPECT_NEAR(plot->getD("x1"), 4.2, 1e-6);
    EXPECT_NEAR(plot->getD("y0"), 0.9 * 4 / 10, 1e-12);
    EXPECT_NEAR(plot->getD("y1"), 1.05, 1e-12);
}

TEST_F(DuvAvoviPlotsScreen, CellsOfFourParametersStandInColumnsOfThreeTwoAndOne) {
    screentest::fakeBestFit({"k+1", "k-1", "k+2", "k-2"});
    gDuvAvoviData.gridsComplete = 1;
    duvavoviViewMode = 2;
    screen.send("type=Kin_viewDuvAvovi display=1");
    ASSERT_TRUE(screen.settle());
    ZUIMultiPlots* three = box("Kin_ZUIDuvavovi3D");
    ASSERT_NE(three, nullptr);
    ASSERT_EQ(three->childCount(), 6);
    // 620 x 500, padding 20: s = min(540, 420) / 3 = 140, step 160, total 500.
    three->w = 620;
    three->h = 500;
    duvavovi3DPlotsLayout(three);
    const int x[] = {60, 60, 60, 220, 220, 380};
    const int y[] = {340, 180, 20, 180, 20, 20};
    for (int i = 0; i < 6; i++) {
        ZUI* cell = three->getZUI3d(i);
        ASSERT_NE(cell, nullptr);
        EXPECT_EQ(cell->getI("layoutManual"), 1);
        EXPECT_EQ(cell->getI("layoutManual_x"), x[i]) << i;
        EXPECT_EQ(cell->getI("layoutManual_y"), y[i]) << i;
        EXPECT_STREQ(cell->getS("layoutManual_w"), "R140");
        EXPECT_STREQ(cell->getS("layoutManual_h"), "R140");
    }
    // Compact: one cell filling the container.
    screen.send("type=Kin_DuvAvoviCompact val=1");
    ASSERT_TRUE(screen.settle());
    ASSERT_EQ(three->childCount(), 1);
    three->w = 300;
    three->h = 200;
    duvavovi3DPlotsLayoutCompact(three);
    EXPECT_STREQ(three->getZUI3d(0)->getS("layoutManual_w"), "R300.00");
    EXPECT_STREQ(three->getZUI3d(0)->getS("layoutManual_h"), "R200.00");
    screen.send("type=Kin_DuvAvoviCompact val=0");
    ASSERT_TRUE(screen.settle());
}

// ---------------------------------------------------------------------------
// Drawing while a run files sets and adds fits
// ---------------------------------------------------------------------------

namespace {

// What a search does to the store from its worker, with the store's locks: files the
// boundary set of each parameter once, grows a grid fit by fit under the grid's mutex,
// widens the chi2 range, and fills the normalized set under its mutex at the end.
void searchLikeWorker(std::atomic<int>* stop) {
    DuvAvoviData& d = gDuvAvoviData;
    GridSet* grid = d.gridFitSet("k+1", "k-1");
    for (int round = 0; round < 3000 && !*stop; round++) {
        if (round == 20) fileSet("k+2", {fitAt({1, 2, 3}, 1.2), fitAt({1, 2, 2.5}, 1.4)});
        double chi2 = 1 + 0.01 * (round % 50);
        double a = 1 + 0.01 * round, b = 2 - 0.002 * round;
        grid->addFit(fitAt({a, b, 3}, chi2), a, b);
        d.widenChi2Range(chi2);
        for (const char* name : {"k+1", "k-1"}) {
            FitSet* s = d.boundaryFitSet(name);
            s->addFit(fitAt({1 + 0.005 * round, 2 + 0.003 * round, 3}, chi2 + 0.1), 0);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    FitSet& n = d.normalizedBoundaryFitSet;
    PMutexLock lock(n.mutex);
    for (int k = 0; k < 20; k++) n.addFit(fitAt({0.5 + 0.02 * k, 0.3 + 0.01 * k, 0.9}, 1.1), 1);
    for (const char* name : {"k+1", "k-1", "k+2"}) n.properties.putD((std::string("max_") + name).c_str(), 2);
}

}  // namespace

TEST_F(DuvAvoviPlotsScreen, ThreadDrawsEveryPlotWhileARunAddsFits) {
    screentest::fakeBestFit({"k+1", "k-1", "k+2"});
    DuvAvoviData& d = gDuvAvoviData;
    d.chi2Min = 1;
    d.chi2Max = 1;
    fileSet("k+1", {fitAt({1, 2, 3}, 1), fitAt({1.5, 2, 3}, 1.3)});
    fileSet("k-1", {fitAt({1, 2, 3}, 1), fitAt({1, 2.5, 3}, 1.3)});
    GridSet* grid = new GridSet;
    grid->initSpatialHash(10, 0, 6, 0, 3);
    grid->addFit(fitAt({1, 2, 3}, 1), 1, 2);
    d.fileGridFitSet("k+1", "k-1", grid);
    d.gridsComplete = 1;
    Kin_duvavoviPlotExtraFits = 1;
    duvavoviViewMode = 1;
    duvAvoviViewIndex = 0;
    screen.send("type=Kin_viewDuvAvovi display=1");
    ASSERT_TRUE(screen.settle());

    std::atomic<int> stop{0};
    std::thread worker(searchLikeWorker, &stop);
    // Every plot is drawn, and every range follows, while the worker runs; the pair plot
    // takes up the third parameter's set when it is filed.
    // Frames are slow under the thread sanitizer: as many as fit in a few seconds.
    double limit = zTimeNow() + 8;
    int frames = 0;
    const char* const modes[] = {"type=Kin_duvavoviViewMode cmd=DisplayLayout mode=0",
                                 "type=Kin_duvavoviViewMode cmd=DisplayLayout mode=1"};
    while (frames < 40 && zTimeNow() < limit) {
        if (frames % 10 == 0) screen.send("%s", modes[(frames / 10) % 2]);
        ASSERT_TRUE(screen.frame());
        updateDuvAvovi1DPlotBounds("Kin_ZUIDuvavoviChi2");
        updateDuvAvovi2DPlotBounds();
        updateDuvAvoviNormalizedPlotBounds();
        frames++;
    }
    stop = 1;
    worker.join();
    ASSERT_TRUE(screen.settle());
    EXPECT_GE(frames, 4);
    // The pair plot's range now spans the fits the worker added to both sets.
    ZUI* plot = pairPlot(0);
    ASSERT_NE(plot, nullptr);
    updateDuvAvovi2DPlotBounds();
    FitSet* s = d.boundaryFitSet("k+1");
    double hi = 0;
    {
        PMutexLock lock(s->mutex);
        for (int i = 0; i < s->fitCount; i++) hi = std::max(hi, s->ppFitData[i]->paramByName("k+1")->bestFitVal);
    }
    EXPECT_NEAR(plot->getD("x1"), 1.02 * hi, 1e-9);
    // Extra fits off: the first frame without them updates the ranges once more, outside
    // the walk.
    Kin_duvavoviPlotExtraFits = 0.1f;
    screen.send("type=Kin_duvavoviViewMode cmd=DisplayLayout mode=1");
    ASSERT_TRUE(screen.settle());
    Kin_duvavoviPlotExtraFits = 1;
    ASSERT_TRUE(screen.settle());
}

// ---------------------------------------------------------------------------
// Pictures of a finished two-parameter run
// ---------------------------------------------------------------------------

namespace {

struct Rect {
    int x, y, w, h;
};

// Where a widget is in a screenshot (window y runs up, the shot's rows down).
Rect onScreen(ZUI* z) {
    ZUI* root = z;
    while (root->parent) root = root->parent;
    float wx = 0, wy = 0;
    z->getWindowXY(wx, wy);
    return {(int)wx, (int)(root->h - wy - z->h), (int)z->w, (int)z->h};
}

std::string keepShot(const char* name) {
    const char* dir = getenv("KIN_SCREENSHOT");
    return dir ? std::string(dir) + "/" + name : "";
}

}  // namespace

TEST_F(DuvAvoviPlotsScreen, PictureOfATwoParameterRunDrawsCurvesAndContoursInTheirCells) {
    screentest::buildModel(2, true);
    Kin_duvavoviGridSteps = 4;
    screen.send("type=Kin_ModelDirty exp=-1; type=Kin_ExpViewRebuild");
    ASSERT_TRUE(screen.settle());
    screen.send("type=Kin_computeDuvAvoviBegin gridsample=1");
    double limit = zTimeNow() + kHangSeconds;
    while (screentest::duvavoviSearching() && zTimeNow() < limit) ASSERT_TRUE(screen.frame());
    ASSERT_TRUE(screen.settle());
    Kin_duvavoviGridSteps = 10;
    ASSERT_EQ((int)gDuvAvoviData.gridsComplete, 1);
    ASSERT_EQ(gDuvAvoviData.paramsInDuvAvovi(), 2);

    // The chi2 curves: one cell per parameter, each with its green points inside.
    duvavoviViewMode = 0;
    duvAvoviViewIndex = 0;
    screen.send("type=Kin_viewDuvAvovi display=1");
    ASSERT_TRUE(screen.settle());
    ZUIMultiPlots* chi2 = box("Kin_ZUIDuvavoviChi2");
    ASSERT_EQ(chi2->childCount(), 2);
    ScreenShot shot = screen.screenshot(keepShot("duvavovi_chi2_curves.ppm"));
    ASSERT_GT(shot.w, 0);
    auto green = [](int r, int g, int b) { return g > 60 && g > r + 30 && g > b + 30; };
    auto stipple = [](int r, int g, int b) { return r > 80 && r < 112 && g > 80 && g < 112 && b > 80 && b < 112; };
    for (int i = 0; i < 2; i++) {
        Rect cell = onScreen(chi2->getPlotFrame(i)->plot());
        ASSERT_GT(cell.w, 100) << i;
        ASSERT_GT(cell.h, 60) << i;
        EXPECT_GT(shot.count(cell.x, cell.y, cell.w, cell.h, green), 100) << "curve " << i;
        EXPECT_GT(shot.count(cell.x, cell.y, cell.w, cell.h, stipple), 20) << "threshold " << i;
    }

    // A set whose lowest chi2 is 0 draws neither its curve nor its line.
    {
        FitSet* s = gDuvAvoviData.boundaryFitSet("k+1");
        ASSERT_NE(s, nullptr);
        PMutexLock lock(s->mutex);
        s->sortByValue("Chi2");
        s->ppFitData[0]->chi2 = 0;
    }
    shot = screen.screenshot(keepShot("duvavovi_chi2_zero.ppm"));
    Rect zero = onScreen(chi2->getPlotFrame(0)->plot()), kept = onScreen(chi2->getPlotFrame(1)->plot());
    EXPECT_EQ(shot.count(zero.x, zero.y, zero.w, zero.h, green), 0);
    // Grey of the line in the kept plot, only the grid's few grey pixels in the other.
    EXPECT_GT(shot.count(kept.x, kept.y, kept.w, kept.h, stipple),
              shot.count(zero.x, zero.y, zero.w, zero.h, stipple) + 200);
    EXPECT_GT(shot.count(kept.x, kept.y, kept.w, kept.h, green), 100);

    // The pair: the boundary fits and the grid in the colours of their chi2, the best
    // fit black, all inside their plots.
    screen.send("type=Kin_duvavoviViewMode cmd=DisplayLayout mode=1");
    ASSERT_TRUE(screen.settle());
    ZUIMultiPlots* pair = box("Kin_ZUIDuvavovi2D");
    ASSERT_EQ(pair->childCount(), 2);
    shot = screen.screenshot(keepShot("duvavovi_pair.ppm"));
    auto coloured = [](int r, int g, int b) { return std::max({r, g, b}) - std::min({r, g, b}) > 120; };
    auto black = [](int r, int g, int b) { return r < 30 && g < 30 && b < 30; };
    for (int i = 0; i < 2; i++) {
        Rect cell = onScreen(pair->getPlotFrame(i)->plot());
        ASSERT_GT(cell.w, 100) << i;
        ASSERT_GT(cell.h, 60) << i;
        EXPECT_GT(shot.count(cell.x, cell.y, cell.w, cell.h, coloured), 150) << "pair plot " << i;
        EXPECT_GT(shot.count(cell.x, cell.y, cell.w, cell.h, black), 10) << "best fit " << i;
    }
    // The colour key of the surfaces: a bar 30 pixels wide inside its container.
    Rect surfaces = onScreen(box("Kin_ZUIDuvavovi3D"));
    EXPECT_GT(shot.count(surfaces.x, surfaces.y, surfaces.w, surfaces.h, coloured), 30 * 100);
}
