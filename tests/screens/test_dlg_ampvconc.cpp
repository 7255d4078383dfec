// The amplitude versus concentration dialog in the running program: the records of a
// series of exponential fits (absolute values, error bars, the sum), the check boxes by
// amplitude name, hiding and clicking points, the copy into the repository, series of
// any length and any number of amplitudes, and the refusals (no series values, a fit
// still running). KIN_SCREENSHOT keeps the picture.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "_kin.h"
#include "dlg_ampvconc.h"
#include "fit_results_model.h"
#include "kin_exp.h"
#include "kin_fit.h"
#include "kin_fit_funjac.h"
#include "screen_harness.h"
#include "tbutil_plotcolors.h"
#include "vsconc_fixture.h"
#include "zui.h"

using vsconc::Param;

namespace {

const char* const kDialog = "ampkinPlotDialog";

// A double exponential at concentrations 4, 1, 2 (out of order): member i has
// a1 = -(i + 1) / 10 (error 0), b1 = 5, a2 = 0.5 + i (error 0.05), b2 = 0.5, a0 = 0.1 (error 0.01).
std::vector<Param> doubleExp(int i) {
    return {{"a1", -(i + 1) / 10.0, 0, 0, CT_FREE}, {"b1", 5, 0.2, 1, CT_NONNEGATIVE},
            {"a2", 0.5 + i, 0.05, 0, CT_FREE},      {"b2", 0.5, 0.01, 1, CT_NONNEGATIVE},
            {"a0", 0.1, 0.01, 0, CT_FREE}};
}

void open(ScreenHarness& screen, int repo = 0) {
    screen.send("type=Kin_AmpVsConcDialog repo=%d", repo);
    ASSERT_TRUE(screen.settle());
}

std::string box(int k) { return std::string(kDialog) + "/amprvc" + std::to_string(k); }

int boxHidden(ScreenHarness& screen, int k) { return screen.propI(box(k).c_str(), "hidden", -1); }

}  // namespace

TEST_F(ScreenTest, AmplitudeDialogPlotsTheFittedAmplitudesOfADoubleExponentialSeries) {
    ASSERT_TRUE(screen.start());
    vsconc::buildSeries({4, 1, 2});
    vsconc::makeSeriesFit(globalFit, FT_EXP2, doubleExp);
    open(screen);
    EXPECT_EQ(screen.propI(kDialog, "hidden", -1), 0);
    EXPECT_EQ(screen.prop("ampkinPlotDialog/ampplotDialogTitle", "text"), "Amplitude vs Concentration");
    EXPECT_EQ(screen.prop("ampkinPlotDialog/ampxAxisLabel", "text"), std::string(42, ' ') + "Concentration");

    // Slots a1, b1, a2, b2, a0: the elements a1, a2, a0 and their sum.
    ASSERT_EQ(ampVsConc.exp_count, 3);
    ASSERT_EQ(ampVsConc.elementCount, 4);
    EXPECT_EQ(ampVsConc.elementNames, (std::vector<std::string>{"a1", "a2", "a0", "sum"}));
    // Sorted by concentration: 1 (member 1), 2 (member 2), 4 (member 0).
    const int member[3] = {1, 2, 0};
    const float x[3] = {1, 2, 4};
    for (int r = 0; r < 3; r++) {
        const VsConcRecord& rec = ampVsConc.rateVsConcCoords[(size_t)r];
        int i = member[r];
        float a1 = (i + 1) / 10.0f, a2 = 0.5f + i;
        EXPECT_FLOAT_EQ(rec.x, x[r]);
        // a1 is fitted below 0 with no error: plotted as its size, its bar twice that.
        EXPECT_FLOAT_EQ(rec.value[0], a1);
        EXPECT_FLOAT_EQ(rec.err[0], 0);
        EXPECT_FLOAT_EQ(rec.bar[0], 2 * a1);
        EXPECT_FLOAT_EQ(rec.value[1], a2);
        EXPECT_FLOAT_EQ(rec.bar[1], 0.05f);
        EXPECT_FLOAT_EQ(rec.value[2], 0.1f);
        EXPECT_FLOAT_EQ(rec.err[2], 0.01f);
        // The sum leaves the offset out.
        EXPECT_FLOAT_EQ(rec.value[3], a1 + a2);
        EXPECT_FLOAT_EQ(rec.err[3], 0.05f);
        EXPECT_FLOAT_EQ(rec.bar[3], 2 * a1 + 0.05f);
        EXPECT_EQ(rec.included, (std::vector<int32_t>{1, 1, 1, 1}));
    }
    // Boxes 1, 2, 5, 6; 3 and 4 hidden.
    struct Want {
        int k, hidden;
        const char* text;
    };
    for (const Want& w : {Want{1, 0, "a1  "}, Want{2, 0, "a2  "}, Want{3, 1, ""}, Want{4, 1, ""}, Want{5, 0, "a0"},
                          Want{6, 0, "sum"}}) {
        EXPECT_EQ(boxHidden(screen, w.k), w.hidden) << w.k;
        if (!w.hidden) {
            EXPECT_EQ(screen.prop(box(w.k).c_str(), "text"), w.text) << w.k;
        }
    }
    // Range: x from 0 to 4 + 0.1 x 3; y over value -+ err (the a1 points have no error):
    // lowest 0.1 - 0.01 = 0.09, highest member 2's sum 0.3 + 2.5 + 0.05 = 2.85.
    ZUI* plot = screen.widget("ampkinPlotDialog/ampdialogPlotControl");
    ASSERT_NE(plot, nullptr);
    EXPECT_FLOAT_EQ(plot->getF("x0"), 0);
    EXPECT_FLOAT_EQ(plot->getF("x1"), 4.3f);
    double r = 2.85 - 0.09;
    EXPECT_NEAR(plot->getF("y0"), 0.09 - 0.1 * r < 0 ? 0 : 0.09 - 0.1 * r, 1e-5);
    EXPECT_NEAR(plot->getF("y1"), 2.85 + 0.1 * r, 1e-5);
    EXPECT_NEAR(plot->getD("minLogscaleExponentX"), 0, 1e-9);
}

TEST_F(ScreenTest, AmplitudeCopyMakesOneTracePerCheckedElementWithSigmas) {
    ASSERT_TRUE(screen.start());
    vsconc::buildSeries({4, 1, 2});
    vsconc::makeSeriesFit(globalFit, FT_EXP2, doubleExp);
    experimentSelected = 0;
    open(screen);
    int before = projectData.collections.count;
    screen.send("type=Kin_CopyAmpVsConcToRepo");
    ASSERT_TRUE(screen.settle());
    ASSERT_EQ(projectData.collections.count, before + 1);
    std::vector<KineticTrace*> traces;
    TraceCollection* c = vsconc::lastCollection(traces);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->properties.getI("vsConcentration", 0), 1);
    EXPECT_EQ(c->properties.getI("plot", 0), 1);
    EXPECT_EQ(c->properties.getI("plotSigma", 0), 1);
    EXPECT_STREQ(c->properties.getS("optime", ""), "Experiment 1: Amplitude vs Concentration");
    EXPECT_NE(std::string(c->properties.getS("source", "")).find('\n'), std::string::npos);
    ASSERT_EQ(traces.size(), 4u);
    const char* names[] = {"Amp0", "Amp1", "Amp2", "Amp3"};
    for (size_t j = 0; j < 4; j++) {
        ASSERT_NE(traces[j], nullptr);
        EXPECT_EQ(vsconc::traceName(traces[j]), names[j]);
        EXPECT_EQ(traces[j]->attributes.getI("AmpVs", 0), 1);
        EXPECT_EQ(traces[j]->attributes.getI("vsConcentration", 0), 1);
        EXPECT_EQ(traces[j]->rows, 1);
        EXPECT_EQ(traces[j]->cols, 3);
    }
    // -0.2 with error 0 at concentration 1 (member 1): 0.2 with sigma 0.4, in x order.
    KineticTrace* a1 = traces[0];
    EXPECT_DOUBLE_EQ(a1->time[0], 1);
    EXPECT_DOUBLE_EQ(a1->time[2], 4);
    EXPECT_NEAR(a1->data[0], 0.2, 1e-7);
    EXPECT_NEAR(a1->getSigma(0, 0, ntSigma, 1.0), 0.4, 1e-7);
    EXPECT_NEAR(traces[1]->getSigma(0, 0, ntSigma, 1.0), 0.05, 1e-7);
}

TEST_F(ScreenTest, AmplitudeOfMinusPointThreeWithNoErrorIsPlottedAtPointThreeWithBarPointSix) {
    ASSERT_TRUE(screen.start());
    vsconc::buildSeries({1, 2});
    vsconc::makeSeriesFit(globalFit, FT_EXP1, [](int i) {
        return std::vector<Param>{{"a1", -0.3, 0, 0, CT_FREE}, {"b1", 2.0 + i, 0.1, 1, CT_NONNEGATIVE}, {"a0", 1, 0.02, 0, CT_FREE}};
    });
    open(screen);
    // One exponential: a1 and a0, no sum; a0 on box 5 in colour entry 4.
    ASSERT_EQ(ampVsConc.elementCount, 2);
    EXPECT_EQ(boxHidden(screen, 1), 0);
    EXPECT_EQ(boxHidden(screen, 5), 0);
    EXPECT_EQ(boxHidden(screen, 6), 1);
    for (const VsConcRecord& r : ampVsConc.rateVsConcCoords) {
        EXPECT_FLOAT_EQ(r.value[0], 0.3f);
        EXPECT_FLOAT_EQ(r.bar[0], 0.6f);
    }
    // Only a1 copied: a0's box unticked.
    screen.send("type=Kin_AmpVsConcRatePlot which=4 plot=0");
    screen.send("type=Kin_CopyAmpVsConcToRepo");
    ASSERT_TRUE(screen.settle());
    std::vector<KineticTrace*> traces;
    ASSERT_NE(vsconc::lastCollection(traces), nullptr);
    ASSERT_EQ(traces.size(), 1u);
    EXPECT_EQ(vsconc::traceName(traces[0]), "Amp0");
    ASSERT_EQ(traces[0]->cols, 2);
    for (int k = 0; k < 2; k++) {
        EXPECT_NEAR(traces[0]->data[k], 0.3, 1e-7);
        EXPECT_NEAR(traces[0]->getSigma(k, 0, ntSigma, 1.0), 0.6, 1e-7);
    }
}

TEST_F(ScreenTest, HidingTheOffsetOfATripleExponentialKeepsTheSumInTheCopy) {
    ASSERT_TRUE(screen.start());
    vsconc::buildSeries({1, 2, 3});
    vsconc::makeSeriesFit(globalFit, FT_EXP3, [](int i) {
        return std::vector<Param>{{"a1", 1, 0.1, 0, CT_FREE}, {"b1", 9, 0.1, 1, CT_FREE}, {"a2", 2, 0.1, 0, CT_FREE},
                                  {"b2", 3, 0.1, 1, CT_FREE}, {"a3", 3.0 + i, 0.1, 0, CT_FREE}, {"b3", 1, 0.1, 1, CT_FREE},
                                  {"a0", 0.5, 0.1, 0, CT_FREE}};
    });
    open(screen);
    ASSERT_EQ(ampVsConc.elementNames, (std::vector<std::string>{"a1", "a2", "a3", "a0", "sum"}));
    EXPECT_EQ(screen.prop(box(3).c_str(), "text"), "a3  ");
    EXPECT_EQ(boxHidden(screen, 4), 1);
    // Box 5 is a0 (element 3), box 6 the sum (element 4).
    EXPECT_EQ(ampVsConcElementForWhich(4), 3);
    EXPECT_EQ(ampVsConcElementForWhich(5), 4);
    EXPECT_EQ(ampVsConcElementForWhich(3), -1);
    screen.send("type=Kin_AmpVsConcRatePlot which=4 plot=0");
    ASSERT_TRUE(screen.settle());
    for (const VsConcRecord& r : ampVsConc.rateVsConcCoords) EXPECT_EQ(r.included, (std::vector<int32_t>{1, 1, 1, 0, 1}));
    // The sum of member 2: 1 + 2 + 5.
    EXPECT_FLOAT_EQ(ampVsConc.rateVsConcCoords[2].value[4], 8);
    screen.send("type=Kin_CopyAmpVsConcToRepo");
    ASSERT_TRUE(screen.settle());
    std::vector<KineticTrace*> traces;
    ASSERT_NE(vsconc::lastCollection(traces), nullptr);
    std::vector<std::string> names;
    for (KineticTrace* t : traces) names.push_back(vsconc::traceName(t));
    EXPECT_EQ(names, (std::vector<std::string>{"Amp0", "Amp1", "Amp2", "Amp4"}));
    // Shown again: every point back, and the offset copied too.
    screen.send("type=Kin_AmpVsConcRatePlot which=4 plot=1");
    ASSERT_TRUE(screen.settle());
    EXPECT_EQ(ampVsConc.paramCheckbox, (std::vector<int>{1, 1, 1, 1, 1}));
}

TEST_F(ScreenTest, ShiftClicksDropTheNearestPointOrWithAltTheLargestBar) {
    ASSERT_TRUE(screen.start());
    vsconc::buildSeries({1, 2, 3});
    vsconc::makeSeriesFit(globalFit, FT_EXP1, [](int i) {
        return std::vector<Param>{{"a1", 1.0 + i, 0.1 * (i + 1), 0, CT_FREE}, {"b1", 1, 0.1, 1, CT_FREE}, {"a0", 0.2, 0.01, 0, CT_FREE}};
    });
    open(screen);
    auto included = [](int r, int j) { return ampVsConc.rateVsConcCoords[(size_t)r].included[(size_t)j]; };
    struct Case {
        const char* msg;
        int record, element;  // the point dropped, -1 none
    };
    const Case cases[] = {
        {"shift=0 alt=0 x=2 y=2", -1, -1},         // no shift: nothing
        {"shift=1 alt=0 x=100004 y=0", -1, -1},    // squared distance of 1e10 or more: nothing
        {"shift=1 alt=0 x=2.1 y=1.9", 1, 0},       // nearest: (2, 2) of a1
        {"shift=1 alt=1 x=0 y=0", 2, 0},           // largest bar: a1 at 3 (0.3)
        {"shift=1 alt=0 x=1 y=0.2", 0, 1},         // a0 at 1 before a0 at 2: (1, 0.2) exactly
    };
    int dropped = 0;
    for (const Case& c : cases) {
        screen.send("type=Kin_AmpVsConcClick %s", c.msg);
        ASSERT_TRUE(screen.settle());
        int count = 0;
        for (int r = 0; r < 3; r++)
            for (int j = 0; j < 2; j++) count += !included(r, j);
        if (c.record >= 0) {
            dropped++;
            EXPECT_EQ(included(c.record, c.element), 0) << c.msg;
        }
        EXPECT_EQ(count, dropped) << c.msg << " " << ::testing::PrintToString(ampVsConc.rateVsConcCoords[0].included)
                                  << ::testing::PrintToString(ampVsConc.rateVsConcCoords[1].included)
                                  << ::testing::PrintToString(ampVsConc.rateVsConcCoords[2].included);
    }
    // On a log axis the click's x is an exponent: 10^0.3 is next to 2 (a0 at 2).
    screen.send("type=Kin_PlotAmpVsConcLog plotLog=1");
    ASSERT_TRUE(screen.settle());
    EXPECT_EQ(screen.propI("ampkinPlotDialog/ampdialogPlotControl", "plotLogX"), 1);
    screen.send("type=Kin_AmpVsConcClick shift=1 alt=0 x=0.30103 y=0.2");
    ASSERT_TRUE(screen.settle());
    EXPECT_EQ(included(1, 1), 0);
    screen.send("type=Kin_PlotAmpVsConcLog plotLog=0");
    ASSERT_TRUE(screen.settle());
}

TEST_F(ScreenTest, ACopyWithEveryPointOfAnElementDroppedMakesNoTraceForIt) {
    ASSERT_TRUE(screen.start());
    vsconc::buildSeries({1, 2});
    vsconc::makeSeriesFit(globalFit, FT_EXP1, [](int i) {
        return std::vector<Param>{{"a1", 1.0 + i, 0.1, 0, CT_FREE}, {"b1", 1, 0.1, 1, CT_FREE}, {"a0", 5, 0.01, 0, CT_FREE}};
    });
    open(screen);
    // Both a1 points dropped by clicks: a0 alone is copied.
    screen.send("type=Kin_AmpVsConcClick shift=1 alt=0 x=1 y=1");
    screen.send("type=Kin_AmpVsConcClick shift=1 alt=0 x=2 y=2");
    screen.send("type=Kin_CopyAmpVsConcToRepo");
    ASSERT_TRUE(screen.settle());
    std::vector<KineticTrace*> traces;
    ASSERT_NE(vsconc::lastCollection(traces), nullptr);
    ASSERT_EQ(traces.size(), 1u);
    EXPECT_EQ(vsconc::traceName(traces[0]), "Amp1");
    // Nothing left to copy: no collection.
    int before = projectData.collections.count;
    screen.send("type=Kin_AmpVsConcRatePlot which=4 plot=0");
    screen.send("type=Kin_CopyAmpVsConcToRepo");
    ASSERT_TRUE(screen.settle());
    EXPECT_EQ(projectData.collections.count, before);
}

TEST_F(ScreenTest, AmplitudesOfAnyNumberAndSeriesOfAnyLengthGetTheirOwnRecordsAndBoxes) {
    ASSERT_TRUE(screen.start());
    // 70 members, concentrations 70 down to 1; a polynomial of degree 8: a1 .. a8, a0.
    std::vector<double> concs;
    for (int i = 0; i < 70; i++) concs.push_back(70 - i);
    vsconc::buildSeries(concs);
    vsconc::makeSeriesFit(globalFit, FT_POLY, [](int i) {
        std::vector<Param> p;
        static char names[9][16];
        for (int k = 1; k <= 8; k++) {
            snprintf(names[k], sizeof names[k], "a%d", k);
            p.push_back({names[k], k + 0.01 * i, 0.1, 0, CT_FREE});
        }
        p.push_back({"a0", -1, 0.1, 0, CT_FREE});
        return p;
    });
    open(screen);
    ASSERT_EQ(ampVsConc.exp_count, 70);
    ASSERT_EQ(ampVsConc.elementCount, 10);
    // Member 69 (concentration 1) first; a8 of it 8.69; the sum 36 + 8 x 0.69.
    const VsConcRecord& first = ampVsConc.rateVsConcCoords[0];
    EXPECT_FLOAT_EQ(first.x, 1);
    EXPECT_NEAR(first.value[7], 8.69, 1e-5);
    EXPECT_NEAR(first.value[9], 36 + 8 * 0.69, 1e-4);
    EXPECT_FLOAT_EQ(ampVsConc.rateVsConcCoords[69].x, 70);
    // Boxes: a1 .. a4 on 1 .. 4, a0 on 5, the sum on 6, a5 .. a8 on 7 .. 10 (made in code).
    for (int k = 1; k <= 10; k++) EXPECT_EQ(boxHidden(screen, k), 0) << k;
    EXPECT_EQ(screen.prop(box(7).c_str(), "text"), "a5  ");
    EXPECT_EQ(screen.prop(box(10).c_str(), "text"), "a8  ");
    EXPECT_STREQ(screen.widget(box(10).c_str())->getS("sendMsgOnUnselect", ""), "type=Kin_AmpVsConcRatePlot which=9 plot=0");
    // Box 10 hides a8 (element 7).
    screen.send("type=Kin_AmpVsConcRatePlot which=9 plot=0");
    ASSERT_TRUE(screen.settle());
    EXPECT_EQ(ampVsConc.paramCheckbox[7], 0);
    EXPECT_EQ(ampVsConc.rateVsConcCoords[5].included[7], 0);
    screen.send("type=Kin_CopyAmpVsConcToRepo");
    ASSERT_TRUE(screen.settle());
    std::vector<KineticTrace*> traces;
    ASSERT_NE(vsconc::lastCollection(traces), nullptr);
    ASSERT_EQ(traces.size(), 9u);
    EXPECT_EQ(traces[8]->cols, 70);
    // A later single exponential hides the boxes made for the polynomial.
    vsconc::makeSeriesFit(globalFit, FT_EXP1, [](int) {
        return std::vector<Param>{{"a1", 1, 0.1, 0, CT_FREE}, {"b1", 1, 0.1, 1, CT_FREE}, {"a0", 5, 0.01, 0, CT_FREE}};
    });
    open(screen);
    EXPECT_EQ(ampVsConc.elementCount, 2);
    for (int k : {2, 3, 4, 6, 7, 8, 9, 10}) EXPECT_EQ(boxHidden(screen, k), 1) << k;
}

TEST_F(ScreenTest, SeriesWithoutSeriesValuesGetsAMessageAlsoWhenAnOpenDialogIsRefreshed) {
    ASSERT_TRUE(screen.start());
    // Every member at the same concentration: nothing varies.
    vsconc::buildSeries({2, 2, 2});
    vsconc::makeSeriesFit(globalFit, FT_EXP1, [](int) {
        return std::vector<Param>{{"a1", 1, 0.1, 0, CT_FREE}, {"b1", 1, 0.1, 1, CT_FREE}, {"a0", 5, 0.01, 0, CT_FREE}};
    });
    open(screen);
    ZUI* msgBox = screenMessageBox("Missing Concentration/Series-Values");
    ASSERT_NE(msgBox, nullptr);
    EXPECT_NE(screenMessageBoxText(msgBox).find("'List Individual Traces' is selected."), std::string::npos);
    EXPECT_EQ(screen.propI(kDialog, "hidden", -1), 1);
    vsconc::closeBoxes(screen);

    // Open on a real series, then a repository fit of one trace refreshes it, as the
    // results panel does after the fit: a message, and nothing left plotted.
    vsconc::buildSeries({1, 2});
    vsconc::makeSeriesFit(globalFit, FT_EXP1, [](int) {
        return std::vector<Param>{{"a1", 1, 0.1, 0, CT_FREE}, {"b1", 1, 0.1, 1, CT_FREE}, {"a0", 5, 0.01, 0, CT_FREE}};
    });
    open(screen);
    ASSERT_EQ(screen.propI(kDialog, "hidden", -1), 0);
    fitfix::buildModel("A = B", 1, "A", 1);
    vsconc::makeSeriesFit(repoFit, FT_EXP1, [](int) {
        return std::vector<Param>{{"a1", 1, 0.1, 0, CT_FREE}, {"b1", 1, 0.1, 1, CT_FREE}, {"a0", 5, 0.01, 0, CT_FREE}};
    });
    open(screen, 1);
    EXPECT_NE(screenMessageBox("Missing Concentration/Series-Values"), nullptr);
    EXPECT_EQ(ampVsConc.exp_count, 0);
    EXPECT_EQ(ampVsConc.elementCount, 0);
    vsconc::closeBoxes(screen);
    // No fit at all: nothing to plot, and the box says so.
    repoFit.clear();
    open(screen, 1);
    ZUI* none = screenMessageBox("Amplitude vs Concentration");
    ASSERT_NE(none, nullptr);
    EXPECT_NE(screenMessageBoxText(none).find("not a fit of an empirical function"), std::string::npos);
    vsconc::closeBoxes(screen);
}

TEST_F(ScreenTest, AmplitudeDialogWaitsForARunningFitAndRefusesAModelFit) {
    ASSERT_TRUE(screen.start());
    vsconc::buildSeries({1, 2});
    vsconc::makeSeriesFit(globalFit, FT_EXP1, [](int) {
        return std::vector<Param>{{"a1", 1, 0.1, 0, CT_FREE}, {"b1", 1, 0.1, 1, CT_FREE}, {"a0", 5, 0.01, 0, CT_FREE}};
    });
    globalFit.busy = 1;
    screen.send("type=Kin_AmpVsConcDialog repo=0");
    screen.runFor(0.3);
    globalFit.busy = 0;
    ZUI* running = screenMessageBox("Amplitude vs Concentration");
    ASSERT_NE(running, nullptr);
    EXPECT_NE(screenMessageBoxText(running).find("A fit is running"), std::string::npos);
    EXPECT_EQ(ampVsConc.exp_count, 0);
    EXPECT_EQ(screen.propI(kDialog, "hidden", -1), 1);
    vsconc::closeBoxes(screen);
    // A model fit leaves the members' own records from an older analytic fit: not read.
    globalFit.fitFuncType = FT_MODEL;
    open(screen);
    ZUI* model = screenMessageBox("Amplitude vs Concentration");
    ASSERT_NE(model, nullptr);
    EXPECT_NE(screenMessageBoxText(model).find("not a fit of an empirical function"), std::string::npos);
    EXPECT_EQ(ampVsConc.exp_count, 0);
    vsconc::closeBoxes(screen);
}

TEST_F(ScreenTest, AmplitudeDialogDrawsEachElementInItsColour) {
    ASSERT_TRUE(screen.start());
    vsconc::buildSeries({1, 2, 3, 4});
    vsconc::makeSeriesFit(globalFit, FT_EXP1, [](int i) {
        return std::vector<Param>{{"a1", 1.0 + i, 0.2, 0, CT_FREE}, {"b1", 1, 0.1, 1, CT_FREE}, {"a0", 0.5, 0.1, 0, CT_FREE}};
    });
    open(screen);
    screen.runFor(0.3);
    ZUI* plot = screen.widget("ampkinPlotDialog/ampdialogPlotControl");
    ASSERT_NE(plot, nullptr);
    float wx = 0, wy = 0;
    plot->getWindowXY(wx, wy);
    auto near = [](const unsigned char* c) {
        return [c](int r, int g, int b) { return std::abs(r - c[0]) < 40 && std::abs(g - c[1]) < 40 && std::abs(b - c[2]) < 40; };
    };
    ScreenShot shot = screen.screenshot(vsconc::keepShot("h60c_ampvconc.ppm"));
    ASSERT_GT(shot.w, 0);
    // The window's y grows upwards, the picture's downwards.
    int x0 = (int)wx, y0 = (int)(screen.widget("root")->h - wy - plot->h), w = (int)plot->w, h = (int)plot->h;
    int a1 = shot.count(x0, y0, w, h, near(plotColors[0])), a0 = shot.count(x0, y0, w, h, near(plotColors[4]));
    EXPECT_GT(a1, 300);
    EXPECT_GT(a0, 300);
    // a1 hidden: its colour goes.
    screen.send("type=Kin_AmpVsConcRatePlot which=0 plot=0");
    ASSERT_TRUE(screen.settle());
    ScreenShot after = screen.screenshot();
    EXPECT_LT(after.count(x0, y0, w, h, near(plotColors[0])), a1 / 10);
    EXPECT_GT(after.count(x0, y0, w, h, near(plotColors[4])), a0 / 2);
}

// A real fit of the engine: each member's measured trace is a1 (1 - exp(-b1 t)) + a0 with
// a1 = 0.5 + 0.25 i, b1 = 1 + i, a0 = 0.1; the dialogs plot what the fit found, which is
// the truth for data without noise.
TEST_F(ScreenTest, RecordsOfAnEngineFitEqualTheFittedValuesAndTheTruth) {
    ASSERT_TRUE(screen.start());
    vsconc::buildSeries({1, 2, 4});
    for (int i = 0; i < 3; i++) {
        KineticTrace* t = new KineticTrace;
        t->init(1, 60, 0, 0);
        for (int j = 0; j < 60; j++) {
            double time = 0.05 * j, y = (0.5 + 0.25 * i) * (1 - std::exp(-(1.0 + i) * time)) + 0.1;
            t->add(time, &y, nullptr, nullptr);
        }
        projectData.add(t);
        auto* e = dynamic_cast<TevrolExperiment*>(kSystem.experiments.vec[i]);
        ASSERT_NE(e, nullptr);
        e->mixstepDataRefsSet(t, 0, -1, nullptr);
        e->measuredCreateFromMixstepDataRefs(&projectData, 1);
    }
    globalFit.clear();
    TevrolSystem* sys = new TevrolSystem;
    sys->copy(kSystem, 1, 1);
    for (int i = 0; i < sys->experiments.count; i++) {
        fitDataContext& ctx = sys->experiments.vec[i]->fitContext;
        ctx.nObservables = 1;
        ctx.observableFitEnabled[0] = 1;
    }
    globalFit.fitSystem = sys;
    globalFit.jacSystem = new TevrolSystem;
    globalFit.ownsSystems = true;
    globalFit.fitFuncType = FT_EXP1;
    globalFit.typeOfDataToFit = DT_EMPIRICAL;
    globalFit.forceNormalizeType = 1;
    globalFit.normalizeType = ntNone;
    fit(globalFit, 0, nullptr);
    open(screen);
    screen.send("type=Kin_RateVsConcDialog repo=0");
    ASSERT_TRUE(screen.settle());
    ASSERT_EQ(ampVsConc.elementNames, (std::vector<std::string>{"a1", "a0"}));
    ASSERT_EQ(rateVsConc.elementNames, (std::vector<std::string>{"b1"}));
    ASSERT_EQ(ampVsConc.exp_count, 3);
    for (int i = 0; i < 3; i++) {
        FitData& own = sys->experiments.vec[i]->fitData;
        ParamInfo *a1 = own.paramByName("a1"), *b1 = own.paramByName("b1"), *a0 = own.paramByName("a0");
        ASSERT_TRUE(a1 && b1 && a0);
        // Members were made in concentration order: record i is member i.
        const VsConcRecord &amp = ampVsConc.rateVsConcCoords[(size_t)i], &rate = rateVsConc.rateVsConcCoords[(size_t)i];
        EXPECT_FLOAT_EQ(amp.value[0], (float)std::fabs(a1->bestFitVal));
        EXPECT_FLOAT_EQ(amp.err[0], (float)a1->covarStdError);
        EXPECT_FLOAT_EQ(amp.value[1], (float)std::fabs(a0->bestFitVal));
        EXPECT_FLOAT_EQ(rate.value[0], (float)b1->bestFitVal);
        EXPECT_FLOAT_EQ(rate.err[0], (float)b1->covarStdError);
        EXPECT_NEAR(amp.value[0], 0.5 + 0.25 * i, 1e-4);
        EXPECT_NEAR(rate.value[0], 1.0 + i, 1e-4);
        EXPECT_NEAR(amp.value[1], 0.1, 1e-4);
    }
}
