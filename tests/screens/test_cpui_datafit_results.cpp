// The fit results panels in the running program with the real screen file: the model panel
// of a finished fit (errors scaled for a poor fit, "ND" and doubtful values in dark red,
// hidden parameters, pKa rows, the status line, no degrees of freedom), the combined
// weighting name, the experiments weighed by their profile, and the analytic panels of a single repository trace and of a series.
// KIN_SCREENSHOT keeps a picture of the model panel.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "_kin.h"
#include "cpui_datafit.h"
#include "cpui_sections.h"
#include "fit_results_model.h"
#include "kin_fit.h"
#include "kin_loadsave.h"
#include "screen_harness.h"
#include "zui.h"

namespace {

// A row as the screen shows it, not as the fit holds it: the three texts of the cells, plus
// whether the error cell is coloured as doubtful.
struct Row {
    std::string name, value, error;
    bool red;
};

// The rows of a three-column parameter table.
std::vector<Row> paramRows(const char* table) {
    // The table keeps its cells as one flat list of children, read three at a time as name, value
    // and error; an incomplete group at the end is dropped. An unknown table name records a
    // failure and gives an empty list, so callers assert the size before they index.
    std::vector<Row> out;
    ZUI* t = ZUI::zuiFindByName(table);
    EXPECT_NE(t, nullptr) << table;
    for (ZUI* c = t ? t->headChild : nullptr; c && c->nextSibling && c->nextSibling->nextSibling;) {
        ZUI* v = c->nextSibling;
        ZUI* e = v->nextSibling;
        // Only the error cell's colour is looked at; the colours of the name and value cells do
        // not count.
        out.push_back({c->getS("text", ""), v->getS("text", ""), e->getS("text", ""), e->isS("textColor", "darkRedText") != 0});
        c = e->nextSibling;
    }
    return out;
}

// Label -> value of a two-column table, in order.
std::vector<std::pair<std::string, std::string>> statRows(const char* table) {
    std::vector<std::pair<std::string, std::string>> out;
    ZUI* t = ZUI::zuiFindByName(table);
    EXPECT_NE(t, nullptr) << table;
    // Steps by two cells. With an odd cell at the end the condition stops the loop before the
    // second step could go through a null pointer.
    for (ZUI* c = t ? t->headChild : nullptr; c && c->nextSibling; c = c->nextSibling->nextSibling)
        out.push_back({c->getS("text", ""), c->nextSibling->getS("text", "")});
    return out;
}

// Reads the table afresh on each call, so it sees the panel as last filled. The first row with the
// label wins, and "(missing)" tells an absent row from one whose value is blank.
std::string stat(const char* table, const char* label) {
    for (auto& r : statRows(table))
        if (r.first == label) return r.second;
    return "(missing)";
}

// Gives an empty path when KIN_SCREENSHOT is not set; otherwise the name is joined to that
// directory, which is not created here.
std::string keepShot(const char* name) {
    const char* dir = getenv("KIN_SCREENSHOT");
    return dir ? std::string(dir) + "/" + name : std::string();
}

// Fills the model panel from lastModelFit as the completion does; returns what it printed.
std::string showModelFit(ScreenHarness& screen) {
    // The capture is ended before the result of settle is checked, and that result is only an
    // EXPECT, so a slow screen cannot leave stdout captured for the next call. Googletest allows
    // one stdout capture at a time.
    testing::internal::CaptureStdout();
    screen.send("type=Kin_UpdateFitResults useLastModelFit=1");
    bool settled = screen.settle();
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(settled);
    return out;
}

// The 2 is the square root of chi2 / DoF = 4, the ratio the first test sets up. The message of the
// analytic panels is worded differently, so this constant serves the model panel only.
const char* kDoubled = "Errors were multiplied by 2 to compensate for poor fit based on Chi2 / DOF >> 1";

}  // namespace

// Fills the panel three times from one fit: first for the rows, statistics and colours, then twice
// more for the status line alone.
TEST_F(ScreenTest, ModelPanelDoublesErrorsForChi2FourOverOneDegreeAndHidesHeldParameters) {
    ASSERT_TRUE(screen.start());
    fitfix::buildReference();
    // 4 / 1 = 4 and its square root is 2, so a stored error of 0.1 must appear as 0.2.
    lastModelFit.chi2 = 4;
    lastModelFit.dof = 1;
    // Scaling cannot hide this one: twice 0 is still 0, and the row must read "ND".
    lastModelFit.paramByName("s")->covarStdError = 0;
    gLastFitDomain = 2;
    // Has to be clear, since a set flag puts the "Settings have changed" text into the status line
    // that is expected to be blank below.
    gLastModelFitDirty = 0;
    // Taken before the panel is filled, so that red already on the screen can be told from the red
    // the rows add.
    ScreenShot before = screen.screenshot();
    std::string printed = showModelFit(screen);
    EXPECT_NE(printed.find(kDoubled), std::string::npos) << printed;

    // Ratio-linked k-1, fixed k+2 and the starting concentrations are not shown.
    std::vector<Row> rows = paramRows("lmParamTable0m");
    ASSERT_EQ(rows.size(), 3u);
    struct Want {
        const char *name, *value, *error;
        bool red;
    };
    const Want want[] = {
        {"k+1", "2", "0.2", false},   // 0.1 doubled
        {"k-2", "0", "0.1", true},    // an error larger than the value
        {"s", "1.5", "ND", true},     // an error of exactly 0
    };
    for (size_t i = 0; i < 3; i++) {
        EXPECT_EQ(rows[i].name, want[i].name);
        EXPECT_EQ(rows[i].value, want[i].value) << want[i].name;
        EXPECT_EQ(rows[i].error, want[i].error) << want[i].name;
        EXPECT_EQ(rows[i].red, want[i].red) << want[i].name;
    }
    std::vector<std::pair<std::string, std::string>> stats = statRows("mFitResults0Table");
    std::vector<std::pair<std::string, std::string>> wantStats = {
        {"Data Normalization", "Sigma"}, {"Sigma w.r.t. fit", "0.25"}, {"Chi2", "4"}, {"Chi2/DoF", "4"}, {"p-value", "0.5"}};
    // Compares whole lists, so an extra row or a changed order fails as well as a wrong value.
    EXPECT_EQ(stats, wantStats);
    EXPECT_EQ(screen.propI("g_fitResultPanel", "hidden", -1), 0);
    EXPECT_EQ(screen.prop("g_fitResultTitle", "text"), " Last Fit Results: Multiple Experiments (N=40, DoF=1)");
    EXPECT_EQ(screen.prop("fitStatus", "text"), "");
    // The two doubtful errors are drawn in dark red.
    ScreenShot shot = screen.screenshot(keepShot("datafit_results_model.ppm"));
    // Accepts a range of strong reds instead of one exact shade, because the blended edges of
    // letters vary. The margin of 20 pixels keeps a few stray ones from passing the check.
    auto red = [](int r, int g, int b) { return r > 200 && g < 150 && b < 150; };
    EXPECT_GT(shot.count(0, 0, shot.w, shot.h, red), before.count(0, 0, before.w, before.h, red) + 20);

    // The status line: an interrupted fit, then a model changed since.
    lastModelFit.properties.putI("aborted", 1);
    showModelFit(screen);
    EXPECT_EQ(screen.prop("fitStatus", "text"), "Fit interrupted by user.");
    // "aborted" is still 1 here, so this step also shows that a changed model takes precedence
    // over an interrupted fit.
    gLastModelFitDirty = 1;
    showModelFit(screen);
    EXPECT_EQ(screen.prop("fitStatus", "text"), "Settings have changed since this fit was computed.");
    // The flag is a global that outlives the test.
    gLastModelFitDirty = 0;
}

TEST_F(ScreenTest, ModelPanelKeepsErrorsWhenScaledAlreadyOrWithoutDegreesOfFreedom) {
    ASSERT_TRUE(screen.start());
    fitfix::buildReference();
    struct Case {
        int dof;
        double chi2;
        int scaledBySigma;
        const char* perDof;
    };
    // The first case has the ratio 4 that would double the errors, but they are marked as scaled
    // already and must not be scaled twice. With 0 or -2 degrees of freedom there is no ratio to
    // scale by. In the last, 1 / 4 = 0.25 is below 1, and a good fit does not shrink its errors.
    const Case cases[] = {{1, 4, 1, "4"}, {0, 4, 0, "n/a"}, {-2, 4, 0, "n/a"}, {4, 1, 0, "0.25"}};
    for (const Case& c : cases) {
        // The cases share one fit, so each pass sets all three inputs and does not depend on the
        // pass before.
        lastModelFit.dof = c.dof;
        lastModelFit.chi2 = c.chi2;
        lastModelFit.properties.putI("errorsScaledBySigma", c.scaledBySigma);
        std::string printed = showModelFit(screen);
        EXPECT_EQ(printed.find("Errors were multiplied"), std::string::npos) << printed;
        std::vector<Row> rows = paramRows("lmParamTable0m");
        ASSERT_EQ(rows.size(), 3u);
        EXPECT_EQ(rows[0].error, "0.1") << "dof " << c.dof;
        EXPECT_EQ(stat("mFitResults0Table", "Chi2/DoF"), c.perDof) << "dof " << c.dof;
    }
}

TEST_F(ScreenTest, PhReactionRowShowsThePKaWithItsError) {
    ASSERT_TRUE(screen.start());
    fitfix::buildModel("A + pH = AH", 1, "AH", 1);
    ASSERT_EQ(kSystem.reactionIspH(0), 1);
    kSystem.paramSetReactionRate(0, 1e3);  // the pH-consuming rate of the pair
    struct Case {
        double b;
        const char *label, *value, *error;
    };
    // log10(1e3 * 1e6 / 10) = 8; error 0.5 / (10 ln 10). A zero b stays a rate.
    const Case cases[] = {{10, "pKa 1", "8", "0.0217147"}, {0, "k-1", "0", "0.5"}};
    // The error follows from the derivative of log10(b): 0.5 / (10 * 2.302585) = 0.0217147. A zero
    // b has no logarithm, which is why that row falls back to the plain rate and its unconverted
    // error.
    for (const Case& c : cases) {
        // Chi2 5.5 over 11 degrees of freedom is 0.5, so no scaling disturbs the expected errors.
        // The fixed k+1 gets no row, which leaves one.
        fitfix::makeFit(lastModelFit, FT_MODEL, {{"k+1", 1e3, 0, 1, CT_FIXED}, {"k-1", c.b, 0.5, 1, CT_FREE}}, {0.25},
                        12, 11, 5.5);
        showModelFit(screen);
        std::vector<Row> rows = paramRows("lmParamTable0m");
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0].name, c.label);
        EXPECT_EQ(rows[0].value, c.value);
        EXPECT_EQ(rows[0].error, c.error);
        // Colour is checked for the pKa row only; in the other case the error 0.5 is larger than
        // the value 0.
        EXPECT_FALSE(rows[0].red && c.b != 0);
    }
}

TEST_F(ScreenTest, CombinedWeightingNamesOneModeOrMixed) {
    ASSERT_TRUE(screen.start());
    fitfix::buildReference();
    lastModelFit.forceNormalizeType = 0;
    lastModelFit.settings.whichFitter = 1;
    // Live on this test's stack while the fit's experiments point at them; the pointers are
    // cleared at the end.
    KineticTrace traces[2];
    struct Case {
        std::vector<int> types;  // weighting of each fitted trace
        const char* name;
        int noneAbsent, allNone;
    };
    // The first flag is 1 when no fitted trace has type 0, the second when every one has. With no
    // fitted traces both hold trivially, giving 1 and 1, and the name is the mixed one.
    const Case cases[] = {{{0, 0}, "None", 0, 1},
                          {{1, 1}, "Sigma", 1, 0},
                          {{0, 1}, "Mixed Sigma", 0, 0},
                          {{}, "Mixed Sigma", 1, 1}};
    KineticSystem* sys = lastModelFit.fitSystem;
    for (const Case& c : cases) {
        for (int e = 0; e < 2; e++) {
            fitDataContext& ctx = sys->experiments.vec[e]->fitContext;
            // The case without types switches the observable off but leaves the trace pointer set,
            // so it is the enabled flag that must keep a trace out.
            ctx.observableFitEnabled[0] = !c.types.empty();
            ctx.dataTrace[0] = &traces[e];
            if (!c.types.empty()) traces[e].attributes.putI("sigmaNormalizeTypeForFit", c.types[(size_t)e]);
        }
        // Start at -1, a value no case expects, so an output left unwritten is noticed.
        int noneAbsent = -1, allNone = -1;
        EXPECT_STREQ(getCombinedFitNormalization(&lastModelFit, noneAbsent, allNone), c.name);
        EXPECT_EQ(noneAbsent, c.noneAbsent) << c.name;
        EXPECT_EQ(allNone, c.allNone) << c.name;
    }
    // Mixed weighting: no statistics that need weighted residuals.
    sys->experiments.vec[0]->fitContext.observableFitEnabled[0] = 1;
    // The last case above switched the observable off in both experiments.
    sys->experiments.vec[1]->fitContext.observableFitEnabled[0] = 1;
    traces[0].attributes.putI("sigmaNormalizeTypeForFit", 0);
    traces[1].attributes.putI("sigmaNormalizeTypeForFit", 1);
    // Set before the mixed fill, so the threshold row is absent because of the weighting and not
    // for want of a value. Once shown it reads 1 / 0.5 = 2.
    lastModelFit.properties.putD("BW_chi2mult", 0.5);
    showModelFit(screen);
    EXPECT_EQ(stat("mFitResults0Table", "Data Normalization"), "Mixed Sigma");
    for (const char* hidden : {"Chi2/DoF", "p-value", "Chi2 Threshold"})
        EXPECT_EQ(stat("mFitResults0Table", hidden), "(missing)") << hidden;
    // Weighted alike: the threshold shows inverted.
    traces[0].attributes.putI("sigmaNormalizeTypeForFit", 1);
    showModelFit(screen);
    EXPECT_EQ(stat("mFitResults0Table", "Chi2 Threshold"), "2");
    // The fit is a global and would otherwise keep pointers to traces that end with this function.
    for (int e = 0; e < 2; e++) sys->experiments.vec[e]->fitContext.dataTrace[0] = nullptr;
}

// The panel names the experiments whose custom weighting profile weighed the fit: from the
// fit's copies of the experiments, or as a kept fit recorded it.
TEST_F(ScreenTest, ModelPanelNamesTheExperimentsWeighedByTheirProfile) {
    ASSERT_TRUE(screen.start());
    fitfix::buildReference();
    showModelFit(screen);
    EXPECT_EQ(stat("mFitResults0Table", "Weighting Profile"), "(missing)");
    KineticExperiment* second = lastModelFit.fitSystem->experiments.vec[1];
    second->viewInfo.putI("customWeightingProfile", 1);
    showModelFit(screen);
    EXPECT_EQ(stat("mFitResults0Table", "Weighting Profile"), "(missing)") << "on, but no profile built";
    second->weightingProfile.init(1, 0, 0, 0);
    double w = 0.5;
    // One point is enough to make the profile count; the switch in viewInfo alone was not.
    second->weightingProfile.add(0.0, &w, nullptr, nullptr);
    showModelFit(screen);
    EXPECT_EQ(stat("mFitResults0Table", "Weighting Profile"), "Exp2");
    // The experiments on their own would still give "Exp2", so the longer answer shows that the
    // recorded text comes first.
    lastModelFit.properties.putS("fitWeightingProfile", "Exp1, Exp2");
    showModelFit(screen);
    EXPECT_EQ(stat("mFitResults0Table", "Weighting Profile"), "Exp1, Exp2");
}

TEST_F(ScreenTest, AnalyticPanelOfOneRepositoryTraceShowsTheOffsetFirstAndNoSeriesPlots) {
    ASSERT_TRUE(screen.start());
    fitfix::buildModel("A = B", 1, "B", 1);
    // The matrix is the 3 x 3 covariance, with the squared errors on its diagonal: 0.01, 0.05 and
    // 0.004 squared are 1e-4, 0.0025 and 1.6e-5. Chi2 / DoF is 12.345 / 97 = 0.127268, below 1, so
    // the errors stay as given.
    fitfix::makeFit(repoFit, 2, {{"a1", -0.8, 0.01, 0, CT_FREE}, {"b1", 2.5, 0.05, 1, CT_FREE}, {"c", 0.75, 0.004, 0, CT_FREE}},
                    {1e-4, 0, 0, 0, 0.0025, 0, 0, 0, 1.6e-5}, 100, 97, 12.345);
    testing::internal::CaptureStdout();
    updateAnalyticFitResults(repoFit, 1);
    std::string printed = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(screen.settle());
    EXPECT_EQ(printed.find("Errors were multiplied"), std::string::npos);
    std::vector<Row> rows = paramRows("lmParamTable0r");
    ASSERT_EQ(rows.size(), 3u);
    // The constant term goes in last as "c" and comes out first as "a0"; the other two keep their
    // order.
    EXPECT_EQ(rows[0].name, "a0");
    EXPECT_EQ(rows[0].value, "0.75");
    EXPECT_EQ(rows[0].error, "0.004");
    EXPECT_EQ(rows[1].name, "a1");
    EXPECT_EQ(rows[2].name, "b1");
    std::vector<std::pair<std::string, std::string>> want = {{"N", "100"},     {"DoF", "97"},        {"Chi2", "12.345 Sigma"},
                                                             {"Chi2/DoF", "0.127268"}, {"p-Value", "0.5"}, {"Sigma", "0.25"}};
    EXPECT_EQ(statRows("rFitResults0Table"), want);
    EXPECT_EQ(screen.prop("rFitResults0SeriesText", "text"), "");
    EXPECT_EQ(screen.prop("rd_fitResultTitle", "text"), "Fit Results: (Total Chi2=12.3)");
    EXPECT_EQ(screen.propI("rd_fitResultActionsPanel", "hidden", -1), 0);
    EXPECT_EQ(screen.propI("rd_ratevconc", "hidden", -1), 1);
    EXPECT_EQ(screen.propI("rd_ampvconc", "hidden", -1), 1);
    // Weighted by sigma: no offer to assign sigmas.
    EXPECT_EQ(screen.propI("rd_assignSigma", "hidden", -1), 1);
}

TEST_F(ScreenTest, AnalyticPanelOfALinearSeriesOffersTheRatePlotOnly) {
    ASSERT_TRUE(screen.start());
    fitfix::buildModel("A = B", 1, "B", 1);
    int a = kSystem.reagentFindByName("A");
    // The second member must exist before its concentration is set below. Those concentrations, 1
    // and 3, are what the series texts show.
    kSystem.addSeriesExperiment(0, a, 0, 0);
    kSystem.allocParameterInfo(nullptr);
    kSystem.paramSetIC(0, a, 1);
    kSystem.paramSetIC(1, a, 3);
    kSystem.compile();
    renameExperiments(kSystem);
    fitfix::makeFit(globalFit, 1, {{"a1", 0.5, 0.01, 0, CT_FREE}, {"a0", 0.1, 0.01, 0, CT_FREE}}, {1e-4, 0, 0, 1e-4}, 40,
                    36, 40);
    KineticSystem* sys = globalFit.fitSystem;
    for (int i = 0; i < 2; i++) {
        // The rows come from each member's own fit data, so these are filled apart from the totals
        // in globalFit.
        FitData& f = sys->experiments.vec[i]->fitData;
        f.clear();
        ASSERT_EQ(f.addParameter("a1", 0.5 * (i + 1), 0, CT_FREE), 1);
        ASSERT_EQ(f.addParameter("a0", 0.1, 0, CT_FIXED), 1);
        f.paramByName("a1")->bestFitVal = 0.5 * (i + 1);
        f.paramByName("a1")->covarStdError = 0.01;
        f.nDataPointsToFit = 20;
        f.dof = 19;
        // 76 / 19 = 4 with square root 2, so 0.01 becomes 0.02; 19 / 19 = 1 leaves 0.01 alone.
        f.chi2 = i == 0 ? 76 : 19;  // member 1: errors doubled; member 2 not
    }
    testing::internal::CaptureStdout();
    updateAnalyticFitResults(globalFit, 0);
    std::string printed = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(screen.settle());
    EXPECT_NE(printed.find("Errors were multiplied by 2 to compensate for poor fit based on chi^2 / DOF >> 1"),
              std::string::npos);
    EXPECT_EQ(screen.prop("aFitResults0SeriesText", "text"), "Concentration 1\n");
    EXPECT_EQ(screen.prop("aFitResults1SeriesText", "text"), "Concentration 3\n");
    std::vector<Row> first = paramRows("lmParamTable0a"), second = paramRows("lmParamTable1a");
    // The fixed constant term is left out.
    ASSERT_EQ(first.size(), 1u);
    ASSERT_EQ(second.size(), 1u);
    EXPECT_EQ(first[0].error, "0.02");
    EXPECT_EQ(second[0].error, "0.01");
    EXPECT_EQ(screen.propI("fitResultPanel", "hidden", -1), 0);
    EXPECT_EQ(screen.propI("ratevconc", "hidden", -1), 0);
    EXPECT_EQ(screen.prop("ratevconc", "text"), "Rate vs Conc");
    EXPECT_EQ(screen.propI("ampvconc", "hidden", -1), 1);
}

// Each member of a series is fitted on its own: its p-value comes from its own chi2 at its
// own degrees of freedom, not from the last member's. Upper regularized gamma Q(95/2, chi2/2)
// of the three, worked out apart from the program (mpmath): 0.311737, 0.688871, 0.674653.
TEST_F(ScreenTest, AnalyticSeriesShowsEachMembersOwnPValue) {
    ASSERT_TRUE(screen.start());
    fitfix::buildModel("A = B", 1, "B", 1);
    int a = kSystem.reagentFindByName("A");
    kSystem.addSeriesExperiment(0, a, 0, 0);
    kSystem.addSeriesExperiment(0, a, 0, 0);
    kSystem.allocParameterInfo(nullptr);
    for (int i = 0; i < 3; i++) kSystem.paramSetIC(i, a, i + 1);
    kSystem.compile();
    renameExperiments(kSystem);
    // The overall fit carries the chi2 and degrees of freedom of the third member, so a panel that
    // used one shared p-value would show 0.674653 three times.
    fitfix::makeFit(globalFit, 2, {{"a1", 0.5, 0.01, 0, CT_FREE}, {"b1", 2, 0.01, 0, CT_FREE}}, {1e-4, 0, 0, 1e-4}, 97,
                    95, 88.2542);
    KineticSystem* sys = globalFit.fitSystem;
    ASSERT_EQ(sys->experiments.count, 3);
    const double chi2[] = {101.235, 87.732, 88.2542};
    for (int i = 0; i < 3; i++) {
        FitData& f = sys->experiments.vec[i]->fitData;
        f.clear();
        ASSERT_EQ(f.addParameter("a1", 0.5, 0, CT_FREE), 1);
        ASSERT_EQ(f.addParameter("b1", 2, 0, CT_FREE), 1);
        f.nDataPointsToFit = 97;
        f.dof = 95;
        f.chi2 = chi2[i];
        // Comes after chi2 and dof are set, since the p-value depends on both.
        postFitStatistics(f, 2);
    }
    updateAnalyticFitResults(globalFit, 0);
    ASSERT_TRUE(screen.settle());
    EXPECT_EQ(stat("aFitResults0Table", "p-Value"), "0.311737");
    EXPECT_EQ(stat("aFitResults1Table", "p-Value"), "0.688871");
    EXPECT_EQ(stat("aFitResults2Table", "p-Value"), "0.674653");
    EXPECT_EQ(stat("aFitResults0Table", "Chi2"), "101.235 Sigma");
}

// A reason naming every rate of a long mechanism is shown whole, not cut where a buffer ended.
TEST(FitReasonText, AReasonOfAnyLengthIsShownWhole) {
    // The 60 entries make roughly 1,550 characters.
    std::string rates;
    for (int i = 1; i <= 60; i++)
        rates += (i > 1 ? ", " : "") + std::string("k+") + std::to_string(i) + " (to 2.3e+14 from 1)";
    FitData fit;
    fit.properties.putI("fitNotConverged", 1);
    // Stored without a closing full stop; the prefix and the stop are added by the function under
    // test.
    fit.properties.putS("fitNotConvergedWhy", (rates + " ran off").c_str());
    EXPECT_EQ(fitNotConvergedText(fit), "Not converged: " + rates + " ran off.");
    // With the flag set but no reason given, a general sentence takes its place.
    fit.properties.putS("fitNotConvergedWhy", "");
    EXPECT_EQ(fitNotConvergedText(fit), "Not converged: the fit stopped short of its minimum.");
}
