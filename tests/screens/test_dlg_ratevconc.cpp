// The rate versus concentration dialog in the running program: the fitted rates of a
// series (signed, with error bars), the labels, the polynomial's linear coefficient, the
// axis below 0 for a negative rate, the copy (an empty trace for an element whose points
// were all dropped), four rates and seventy members, the log axis, and the refresh by the
// results panel after a repository fit without series values. KIN_SCREENSHOT keeps the
// picture.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "_kin.h"
#include "cpui_datafit.h"
#include "dlg_ampvconc.h"
#include "dlg_ratevconc.h"
#include "fit_results_model.h"
#include "kin_data.h"
#include "kin_fit_funjac.h"
#include "screen_harness.h"
#include "tbutil_plotcolors.h"
#include "vsconc_fixture.h"
#include "zui.h"

using vsconc::Param;

namespace {

const char* const kDialog = "kinPlotDialog";
const char* const kPlot = "kinPlotDialog/dialogPlotControl";

void open(ScreenHarness& screen, int repo = 0) {
    screen.send("type=Kin_RateVsConcDialog repo=%d", repo);
    ASSERT_TRUE(screen.settle());
}

std::string box(int k) { return std::string(kDialog) + "/rvc" + std::to_string(k); }

// One exponential per member: a1 = 1, b1 = rates[i] with error errors[i], a0 = 0.1.
void singleExpFit(const std::vector<double>& rates, const std::vector<double>& errors) {
    vsconc::makeSeriesFit(globalFit, FT_EXP1, [&](int i) {
        return std::vector<Param>{{"a1", 1, 0.1, 0, CT_FREE},
                                  {"b1", rates[(size_t)i], errors[(size_t)i], 1, CT_NONNEGATIVE},
                                  {"a0", 0.1, 0.01, 0, CT_FREE}};
    });
}

// n exponentials per member: a_k = k, b_k = k * 10 + member (error 0.5), a0 = 0.
std::vector<Param> expTerms(int n, int member) {
    static const char* a[] = {"a1", "a2", "a3", "a4"};
    static const char* b[] = {"b1", "b2", "b3", "b4"};
    std::vector<Param> p;
    for (int k = 0; k < n; k++) {
        p.push_back({a[k], k + 1.0, 0.1, 0, CT_FREE});
        p.push_back({b[k], (k + 1) * 10.0 + member, 0.5, 1, CT_NONNEGATIVE});
    }
    p.push_back({"a0", 0, 0.1, 0, CT_FREE});
    return p;
}

}  // namespace

TEST_F(ScreenTest, RateDialogPlotsTheFittedRateOfASingleExponentialSeries) {
    ASSERT_TRUE(screen.start());
    vsconc::buildSeries({4, 1, 2});
    singleExpFit({5, 2, 3}, {0.5, 0, 0.25});
    open(screen);
    EXPECT_EQ(screen.propI(kDialog, "hidden", -1), 0);
    EXPECT_EQ(screen.prop("kinPlotDialog/plotDialogTitle", "text"), "Rate vs Concentration");
    EXPECT_EQ(screen.prop("kinPlotDialog/xAxisLabel", "text"), std::string(42, ' ') + "Concentration");
    ASSERT_EQ(rateVsConc.elementNames, (std::vector<std::string>{"b1"}));
    // Sorted by concentration 1, 2, 4; an error of 0 gives a bar of twice the value.
    struct Want {
        float x, value, err, bar;
    };
    const Want want[] = {{1, 2, 0, 4}, {2, 3, 0.25f, 0.25f}, {4, 5, 0.5f, 0.5f}};
    ASSERT_EQ(rateVsConc.exp_count, 3);
    for (int r = 0; r < 3; r++) {
        const VsConcRecord& rec = rateVsConc.rateVsConcCoords[(size_t)r];
        EXPECT_FLOAT_EQ(rec.x, want[r].x);
        EXPECT_FLOAT_EQ(rec.value[0], want[r].value);
        EXPECT_FLOAT_EQ(rec.err[0], want[r].err);
        EXPECT_FLOAT_EQ(rec.bar[0], want[r].bar);
    }
    EXPECT_EQ(screen.prop(box(1).c_str(), "text"), "b1  ");
    EXPECT_EQ(screen.propI(box(1).c_str(), "hidden", -1), 0);
    EXPECT_EQ(screen.propI(box(2).c_str(), "hidden", -1), 1);
    EXPECT_EQ(screen.propI(box(3).c_str(), "hidden", -1), 1);
    // y from 2 (no error below: an error larger than... here 0) to 5.5: range 3.5.
    ZUI* plot = screen.widget(kPlot);
    ASSERT_NE(plot, nullptr);
    EXPECT_FLOAT_EQ(plot->getF("x1"), 4.3f);
    EXPECT_NEAR(plot->getF("y0"), 2 - 0.35, 1e-5);
    EXPECT_NEAR(plot->getF("y1"), 5.5 + 0.35, 1e-5);
    EXPECT_NEAR(plot->getD("minLogscaleExponentX"), 0, 1e-9);

    ScreenShot shot = screen.screenshot(vsconc::keepShot("h60c_ratevconc.ppm"));
    ASSERT_GT(shot.w, 0);
    float wx = 0, wy = 0;
    plot->getWindowXY(wx, wy);
    int y0 = (int)(screen.widget("root")->h - wy - plot->h);
    const unsigned char* c = plotColors[0];
    int red = shot.count((int)wx, y0, (int)plot->w, (int)plot->h, [c](int r, int g, int b) {
        return std::abs(r - c[0]) < 40 && std::abs(g - c[1]) < 40 && std::abs(b - c[2]) < 40;
    });
    EXPECT_GT(red, 300);
}

TEST_F(ScreenTest, PolynomialRateIsItsLinearCoefficientLabelledA1) {
    ASSERT_TRUE(screen.start());
    vsconc::buildSeries({1, 3});
    vsconc::makeSeriesFit(globalFit, FT_POLY, [](int i) {
        return std::vector<Param>{{"a1", 0.5 + i, 0.05, 0, CT_FREE}, {"a2", 7, 0.1, 0, CT_FREE}, {"a0", 1, 0.1, 0, CT_FREE}};
    });
    open(screen);
    ASSERT_EQ(rateVsConc.elementNames, (std::vector<std::string>{"a1"}));
    EXPECT_FLOAT_EQ(rateVsConc.rateVsConcCoords[1].value[0], 1.5f);
    EXPECT_EQ(screen.prop(box(1).c_str(), "text"), "a1  ");
}

TEST_F(ScreenTest, NegativeRateTakesTheAxisBelowZeroByATenthOfTheRange) {
    ASSERT_TRUE(screen.start());
    vsconc::buildSeries({1, 2});
    vsconc::makeSeriesFit(globalFit, FT_LINEAR, [](int i) {
        return std::vector<Param>{{"b", i ? 3.0 : -1.0, 0, 1, CT_FREE}, {"a0", 1, 0.1, 0, CT_FREE}};
    });
    open(screen);
    // The linear function's "b" is shown as b1.
    EXPECT_EQ(screen.prop(box(1).c_str(), "text"), "b1  ");
    EXPECT_FLOAT_EQ(rateVsConc.rateVsConcCoords[0].value[0], -1);
    EXPECT_FLOAT_EQ(rateVsConc.rateVsConcCoords[0].bar[0], 2);
    ZUI* plot = screen.widget(kPlot);
    ASSERT_NE(plot, nullptr);
    EXPECT_NEAR(plot->getF("y0"), -1.4, 1e-6);
    EXPECT_NEAR(plot->getF("y1"), 3.4, 1e-6);
}

TEST_F(ScreenTest, RateCopyKeepsAnEmptyTraceForAnElementWhosePointsWereAllDropped) {
    ASSERT_TRUE(screen.start());
    vsconc::buildSeries({1, 2});
    vsconc::makeSeriesFit(globalFit, FT_EXP2, [](int i) { return expTerms(2, i); });
    experimentSelected = 1;
    open(screen);
    ASSERT_EQ(rateVsConc.elementNames, (std::vector<std::string>{"b1", "b2"}));
    // Both b1 points (10 and 11) dropped by clicks.
    screen.send("type=Kin_RateVsConcClick shift=1 alt=0 x=1 y=10");
    screen.send("type=Kin_RateVsConcClick shift=1 alt=0 x=2 y=11");
    screen.send("type=Kin_CopyRateVsConcToRepo");
    ASSERT_TRUE(screen.settle());
    std::vector<KineticTrace*> traces;
    TraceCollection* c = vsconc::lastCollection(traces);
    ASSERT_NE(c, nullptr);
    EXPECT_STREQ(c->properties.getS("optime", ""), "Experiment 2: Rate vs Concentration");
    EXPECT_EQ(c->properties.getI("vsConcentration", 0), 1);
    ASSERT_EQ(traces.size(), 2u);
    EXPECT_EQ(vsconc::traceName(traces[0]), "Rate0");
    EXPECT_EQ(traces[0]->cols, 0);
    EXPECT_EQ(vsconc::traceName(traces[1]), "Rate1");
    EXPECT_EQ(traces[1]->attributes.getI("RateVs", 0), 1);
    ASSERT_EQ(traces[1]->cols, 2);
    EXPECT_DOUBLE_EQ(traces[1]->data[1], 21);
    EXPECT_DOUBLE_EQ(traces[1]->getSigma(1, 0, ntSigma, 1.0), 0.5);
}

// Two rates copy as two traces and their collection: a repository with room for two ids
// refuses the copy with a box that says why and adds nothing; with room for three it copies.
TEST_F(ScreenTest, RateCopyPastTheRepositorysIdBoundIsRefusedWithABox) {
    ASSERT_TRUE(screen.start());
    vsconc::buildSeries({1, 2});
    vsconc::makeSeriesFit(globalFit, FT_EXP2, [](int i) { return expTerms(2, i); });
    open(screen);
    const int bound = ProjectData::kIdLimit;
    int traces = projectData.traces.count, collections = projectData.collections.count;
    projectData.nextId = bound - 2;
    screen.send("type=Kin_CopyRateVsConcToRepo");
    ASSERT_TRUE(screen.settle());
    ZUI* refusal = screenMessageBox("Data Repository Full");
    ASSERT_NE(refusal, nullptr);
    EXPECT_NE(screenMessageBoxText(refusal).find("Nothing was added."), std::string::npos);
    EXPECT_EQ(projectData.traces.count, traces);
    EXPECT_EQ(projectData.collections.count, collections);
    EXPECT_EQ(projectData.nextId, bound - 2);
    projectData.nextId = bound - 3;
    screen.send("type=Kin_CopyRateVsConcToRepo");
    ASSERT_TRUE(screen.settle());
    EXPECT_EQ(projectData.traces.count, traces + 2);
    EXPECT_EQ(projectData.collections.count, collections + 1);
    EXPECT_EQ(projectData.nextId, bound);
}

TEST_F(ScreenTest, FourRatesAndSeventyMembersAreAllPlottedAndCopied) {
    ASSERT_TRUE(screen.start());
    std::vector<double> concs;
    for (int i = 0; i < 70; i++) concs.push_back(0.5 * (i + 1));
    vsconc::buildSeries(concs);
    vsconc::makeSeriesFit(globalFit, FT_EXP4, [](int i) { return expTerms(4, i); });
    open(screen);
    ASSERT_EQ(rateVsConc.exp_count, 70);
    ASSERT_EQ(rateVsConc.elementNames, (std::vector<std::string>{"b1", "b2", "b3", "b4"}));
    EXPECT_FLOAT_EQ(rateVsConc.rateVsConcCoords[69].value[3], 40 + 69);
    EXPECT_FLOAT_EQ(rateVsConc.rateVsConcCoords[69].x, 35);
    // The fourth box is made in code and names its element like the others.
    EXPECT_EQ(screen.propI(box(4).c_str(), "hidden", -1), 0);
    EXPECT_EQ(screen.prop(box(4).c_str(), "text"), "b4  ");
    EXPECT_EQ(screen.prop(box(4).c_str(), "sendMsgOnSelect"), "type=Kin_RateVsConcRatePlot which=3 plot=1");
    screen.send("type=Kin_RateVsConcRatePlot which=3 plot=0");
    screen.send("type=Kin_CopyRateVsConcToRepo");
    ASSERT_TRUE(screen.settle());
    std::vector<KineticTrace*> traces;
    ASSERT_NE(vsconc::lastCollection(traces), nullptr);
    ASSERT_EQ(traces.size(), 3u);
    for (KineticTrace* t : traces) EXPECT_EQ(t->cols, 70);
    EXPECT_DOUBLE_EQ(traces[2]->data[69], 30 + 69);
    // The amplitude dialog of the same fit: a1 .. a4, a0 and the sum on all six boxes.
    screen.send("type=Kin_AmpVsConcDialog repo=0");
    ASSERT_TRUE(screen.settle());
    EXPECT_EQ(ampVsConc.elementNames, (std::vector<std::string>{"a1", "a2", "a3", "a4", "a0", "sum"}));
    EXPECT_FLOAT_EQ(ampVsConc.rateVsConcCoords[0].value[5], 10);
    // A later single exponential hides the made box again.
    vsconc::makeSeriesFit(globalFit, FT_EXP1, [](int i) { return expTerms(1, i); });
    open(screen);
    EXPECT_EQ(screen.propI(box(4).c_str(), "hidden", -1), 1);
    EXPECT_EQ(screen.propI(box(2).c_str(), "hidden", -1), 1);
}

TEST_F(ScreenTest, AHeldRateLeavesTheOthersTheirOwnLabels) {
    ASSERT_TRUE(screen.start());
    vsconc::buildSeries({1, 2});
    vsconc::makeSeriesFit(globalFit, FT_EXP2, [](int i) {
        std::vector<Param> p = expTerms(2, i);
        p[1].constraint = CT_FIXED;  // b1 held: no fitter slot
        return p;
    });
    open(screen);
    ASSERT_EQ(rateVsConc.elementNames, (std::vector<std::string>{"b2"}));
    EXPECT_EQ(screen.prop(box(1).c_str(), "text"), "b2  ");
}

TEST_F(ScreenTest, LogAxisStaysOnAndStartsAtTheSmallestSeriesValue) {
    ASSERT_TRUE(screen.start());
    vsconc::buildSeries({2, 20});
    singleExpFit({1, 2}, {0.1, 0.1});
    open(screen);
    screen.send("type=Kin_PlotRateVsConcLog plotLog=1");
    ASSERT_TRUE(screen.settle());
    EXPECT_EQ(screen.propI(kPlot, "plotLogX"), 1);
    // floor(10 log10 2) / 10.
    EXPECT_NEAR(screen.widget(kPlot)->getD("minLogscaleExponentX"), 0.3, 1e-9);
    // Reopening keeps the log axis; a member at 0 starts it three decades below 1.
    vsconc::buildSeries({0, 20});
    singleExpFit({1, 2}, {0.1, 0.1});
    open(screen);
    EXPECT_EQ(screen.propI(kPlot, "plotLogX"), 1);
    EXPECT_EQ(screen.propI("kinPlotDialog/logX", "selected"), 1);
    EXPECT_NEAR(screen.widget(kPlot)->getD("minLogscaleExponentX"), -3, 1e-9);
    screen.runFor(0.2);
    screen.send("type=Kin_PlotRateVsConcLog plotLog=0");
    ASSERT_TRUE(screen.settle());
    EXPECT_EQ(rateVsConc.plotLogX, 0);
}

TEST_F(ScreenTest, ResultsPanelRefreshAfterARepositoryFitWithoutSeriesValuesShowsAMessage) {
    ASSERT_TRUE(screen.start());
    vsconc::buildSeries({1, 2});
    singleExpFit({1, 2}, {0.1, 0.1});
    open(screen);
    screen.send("type=Kin_AmpVsConcDialog repo=0");
    ASSERT_TRUE(screen.settle());
    ASSERT_EQ(screen.propI(kDialog, "hidden", -1), 0);
    ASSERT_EQ(screen.propI("ampkinPlotDialog", "hidden", -1), 0);
    // A single repository trace fitted: the panel refreshes both open dialogs.
    fitfix::buildModel("A = B", 1, "A", 1);
    fitfix::makeFit(repoFit, FT_EXP1, {{"a1", -0.8, 0.01, 0, CT_FREE}, {"b1", 2.5, 0.05, 1, CT_FREE}, {"a0", 0.75, 0.004, 0, CT_FREE}},
                    {1e-4, 0, 0, 0, 0.0025, 0, 0, 0, 1.6e-5}, 100, 97, 12.345);
    testing::internal::CaptureStdout();
    updateAnalyticFitResults(repoFit, 1);
    ASSERT_TRUE(screen.settle());
    testing::internal::GetCapturedStdout();
    EXPECT_NE(screenMessageBox("Missing Concentration/Series-Values"), nullptr);
    EXPECT_EQ(rateVsConc.exp_count, 0);
    EXPECT_EQ(ampVsConc.exp_count, 0);
    vsconc::closeBoxes(screen);
    EXPECT_EQ(screenMessageBox("Missing Concentration/Series-Values"), nullptr);
}

TEST_F(ScreenTest, OnALogAxisASeriesValueOfZeroKeepsItsBarButLeavesTheLine) {
    ASSERT_TRUE(screen.start());
    vsconc::buildSeries({0, 10, 100});
    singleExpFit({5, 6, 7}, {0.5, 0.5, 0.5});
    open(screen);
    ZUI* plot = screen.widget(kPlot);
    ASSERT_NE(plot, nullptr);
    // x from 0 to 100 + 10: caps 110 / 30 wide on a linear axis.
    double cap = (plot->getF("x1") - plot->getF("x0")) / 30;
    EXPECT_NEAR(cap, 110.0 / 30, 1e-5);
    VsConcGeometry linear = vsConcGeometry(rateVsConc, 0, cap);
    EXPECT_EQ(linear.points, (std::vector<double>{0, 5, 10, 6, 100, 7}));
    ASSERT_EQ(linear.bars.size(), 36u);
    EXPECT_NEAR(linear.bars[4], -cap / 2, 1e-9);  // the first top cap's left end

    screen.send("type=Kin_PlotRateVsConcLog plotLog=1");
    ASSERT_TRUE(screen.settle());
    VsConcGeometry log = vsConcGeometry(rateVsConc, 0, cap);
    // The member at 0 has no point; the others sit at their decades.
    EXPECT_EQ(log.points, (std::vector<double>{1, 6, 2, 7}));
    ASSERT_EQ(log.bars.size(), 36u);
    // Its bar stands at plot coordinate 0 (where the series value 1 sits), 4.5 to 5.5, with
    // caps min(w / 2, |log10 w|) wide.
    const double bar0[4] = {0, 4.5, 0, 5.5};
    for (int i = 0; i < 4; i++) EXPECT_NEAR(log.bars[(size_t)i], bar0[i], 1e-6) << i;
    double w = std::min(cap / 2, std::fabs(std::log10(cap)));
    EXPECT_NEAR(log.bars[4], -w / 2, 1e-6);
    EXPECT_NEAR(log.bars[12], 1, 1e-9);  // the member at 10
    screen.runFor(0.2);
    screen.send("type=Kin_PlotRateVsConcLog plotLog=0");
    ASSERT_TRUE(screen.settle());
}

TEST_F(ScreenTest, ScalingFollowsTheIncludedPointsAndShowsSeriesBelowZeroWhole) {
    ASSERT_TRUE(screen.start());
    ZUI* plot = screen.widget(kPlot);
    ASSERT_NE(plot, nullptr);
    auto record = [](float x, float value, float err) {
        VsConcRecord r;
        r.x = x;
        r.value = {value};
        r.err = {err};
        r.bar = {err};
        r.included = {1};
        r.present = {1};
        return r;
    };
    struct Case {
        const char* what;
        std::vector<VsConcRecord> records;
        float extent, x0, x1, y0, y1;
        double minExp;
    };
    const Case cases[] = {
        // A voltage series from -50 to 50 mV: the axis starts a tenth below -50.
        {"below zero", {record(-50, 1, 0.1), record(50, 3, 0.1)}, 100, -60, 60, 0.9f - 0.22f, 3.1f + 0.22f, -3},
        // Values far above their spread: 0.9 ymin to 1.1 ymax.
        {"narrow", {record(2, 100, 1), record(4, 102, 1)}, 2, 0, 4.2f, 89.1f, 113.3f, 0.3},
        // An error larger than its value does not stretch the axis; -1 is no series value.
        {"wide error", {record(-1, 1.5f, 0.1f), record(1, 1, 5), record(3, 2, 0)}, 2, 0, 3.2f, 0.9f, 2.1f, 0},
    };
    for (const Case& c : cases) {
        VsConcState s;
        s.rateVsConcCoords = c.records;
        s.exp_count = (int)c.records.size();
        s.elementCount = 1;
        EXPECT_FLOAT_EQ(vsConcAutoscale(s, plot), c.extent) << c.what;
        EXPECT_NEAR(plot->getF("x0"), c.x0, 1e-4) << c.what;
        EXPECT_NEAR(plot->getF("x1"), c.x1, 1e-4) << c.what;
        EXPECT_NEAR(plot->getF("y0"), c.y0, 1e-4) << c.what;
        EXPECT_NEAR(plot->getF("y1"), c.y1, 1e-4) << c.what;
        EXPECT_NEAR(plot->getD("minLogscaleExponentX"), c.minExp, 1e-9) << c.what;
    }
    // Nothing included: the range stays as it was, the exponent is 10.
    VsConcState none;
    none.rateVsConcCoords = {record(1, 1, 0)};
    none.rateVsConcCoords[0].included = {0};
    none.exp_count = 1;
    none.elementCount = 1;
    EXPECT_LT(vsConcAutoscale(none, plot), 0);
    EXPECT_NEAR(plot->getF("x1"), 3.2f, 1e-4);
    EXPECT_NEAR(plot->getD("minLogscaleExponentX"), 10, 1e-9);
}
