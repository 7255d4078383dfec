// Analytic single-trace fits in the running program with the real screen file: an
// exponential fitted on the worker to a repository trace (the completion goes to the
// repository panel, the values are those of the fit library run on the same data and of
// the curve the data were made from), the four-exponential function, the polynomial and
// its degree, the experiment side; the table of guesses with its 256-point curve, saved
// and reset guesses and the hold-fixed boxes; the repository set-up of a series and of no
// selection; and requests that must not start a fit (a fit running, no pool, no function,
// nothing selected), which leave the panel and the fitting systems as they were.
// KIN_SCREENSHOT keeps a picture of the repository panel with its guesses.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "_kin.h"
#include "cpui_datafit.h"
#include "kin_fit.h"
#include "kin_fit_funjac.h"
#include "kin_loadsave.h"
#include "kin_system.h"
#include "kin_tuning.h"
#include "screen_harness.h"
#include "screen_pointer.h"
#include "ui_zuilist_data.h"
#include "zui.h"

namespace {

using KPI = KineticParameterInfo;

std::string keepShot(const char* name) {
    const char* dir = getenv("KIN_SCREENSHOT");
    return dir ? std::string(dir) + "/" + name : std::string();
}

// count points of f on [0, end], no noise.
KineticTrace* curveTrace(const std::function<double(double)>& f, int count, double end) {
    KineticTrace* k = new KineticTrace;
    k->init(1, count, 0, 0);
    k->cols = count;
    for (int i = 0; i < count; i++) {
        double t = end * i / (count - 1);
        k->set(i, 0, t, f(t), nullptr);
    }
    return k;
}

// The traces (the repository takes them) as one collection, listed and selected.
TraceCollection* addSelected(ScreenHarness& screen, std::vector<KineticTrace*> traces) {
    v2::ZTLVec<KineticTrace*> vec;
    for (KineticTrace* t : traces) vec.add(t);
    TraceCollection* c = projectData.addAsCollection(vec);
    EXPECT_NE(c, nullptr);
    screen.send("type=Kin_UpdateProjectDataList");
    EXPECT_TRUE(screen.settle());
    setSelectedCollection(c, 1);
    return c;
}

// Chooses function type on a side as its radio button does.
void chooseFunction(ScreenHarness& screen, int repo, int type) {
    for (int i = 1; i <= 17; i++)
        screen.send("type=ZUISet key=selected val=%d toZUI=%sft%d", i == type, repo ? "rd_" : "", i);
    ASSERT_TRUE(screen.settle());
}

void openRepositoryFitting(ScreenHarness& screen, int withGuesses) {
    screen.send("type=Kin_ShowRawDataFitting set=1");
    ASSERT_TRUE(screen.settle());
    // The button shows the guesses once it is drawn selected.
    if (withGuesses) screen.send("type=ZUISet key=selected val=1 toZUI=rd_analyticGuessesToggle");
    ASSERT_TRUE(screen.settle());
    ASSERT_EQ(screen.propI("rd_analyticFitParamsPanel", "hidden"), withGuesses ? 0 : 1);
}

const double kA1 = 1.5, kB1 = 2.5, kA0 = 0.2;
double oneExp(double t) { return kA0 + kA1 * (1 - exp(-kB1 * t)); }

// A fresh window with one 40-point rising exponential selected in the repository, its
// fitting panel open with the guesses and the one-exponential function chosen.
void openOneExpGuesses(ScreenHarness& screen) {
    ASSERT_TRUE(screen.start());
    modelClear(1);
    addSelected(screen, {curveTrace(oneExp, 40, 3.0)});
    openRepositoryFitting(screen, 1);
    chooseFunction(screen, 1, FT_EXP1);
}

// The library on its own: the trace fitted with function type by a record of our own.
void libraryFit(KineticTrace* data, int type, FitData& fd, TevrolSystem& sys) {
    ASSERT_EQ(sys.reactionsAddByFullText("A=B"), 1);
    KineticExperiment* e = sys.newExperiment();
    e->observableInstructions.add(strdup("A"));
    e->measuredOwned = 0;
    e->measured.add(data);
    e->mixstepSetDuration(0, data->time[data->cols - 1]);
    e->resetFitContext(1);
    e->enableObservableFit(0, 0);
    sys.allocParameterInfo(nullptr);
    sys.compile();
    fd.fitSystem = &sys;
    fd.fitFuncType = type;
    fd.typeOfDataToFit = DT_EMPIRICAL;
    fd.normalizeType = globalFit.normalizeType;
    fd.forceNormalizeType = globalFit.forceNormalizeType;
    fd.settings = fitSettingsFromTuning();
    fitRequest = 0;
    fit(fd, 0, nullptr);
}

double best(FitData& fd, const char* name) {
    ParamInfo* p = fd.paramByName(name);
    EXPECT_NE(p, nullptr) << name;
    return p ? p->bestFitVal : NAN;
}

// Label texts of the guesses table, one per row.
std::vector<std::string> guessLabels(const char* table) {
    std::vector<std::string> out;
    ZUI* t = ZUI::zuiFindByName(table);
    EXPECT_NE(t, nullptr);
    int i = 0;
    for (ZUI* c = t ? t->headChild : nullptr; c; c = c->nextSibling, i++)
        if (i % 3 == 0) out.push_back(c->getS("text", ""));
    return out;
}

// The cell of the guesses table at row and column.
ZUI* guessCell(const char* table, int row, int col) {
    ZUI* t = ZUI::zuiFindByName(table);
    int i = 0;
    for (ZUI* c = t ? t->headChild : nullptr; c; c = c->nextSibling, i++)
        if (i == row * 3 + col) return c;
    return nullptr;
}

// Every trace the repository-side guesses read is one the repository holds now (compared
// by address only).
bool repositoryGuessesReadLiveTraces() {
    KineticSystem* sys = userDirectedAFit_repo.fitSystem;
    for (int i = 0; sys && i < sys->experiments.count; i++) {
        KineticExperiment* e = sys->experiments.vec[i];
        for (KineticTrace* t : e->measured) {
            bool held = false;
            for (int k = 0; k < projectData.traces.count; k++) held |= projectData.traces.vec[k] == t;
            if (!held) return false;
        }
    }
    return true;
}

}  // namespace

TEST_F(ScreenTest, RepositoryExponentialFitOnAWorkerThreadMatchesTheLibraryAndTheTruth) {
    ASSERT_TRUE(screen.start());
    modelClear(1);
    TraceCollection* c = addSelected(screen, {curveTrace(oneExp, 80, 3.0)});
    ASSERT_NE(c, nullptr);
    openRepositoryFitting(screen, 0);
    chooseFunction(screen, 1, FT_EXP1);
    screen.send("type=Kin_PerformAnalyticFit repo=1");
    ASSERT_TRUE(screen.settle());

    ASSERT_EQ(repoFit.fitFuncType, FT_EXP1);
    EXPECT_EQ(repoFit.fitSystem, &repoSystem);
    // The worker fitted a copy of its own while the window kept reading the repository's trace.
    ASSERT_EQ(repoSystem.experiments.count, 1);
    KineticExperiment* member = repoSystem.experiments.vec[0];
    ASSERT_EQ(member->measured.count, 1);
    KineticTrace* repoTrace = projectData.getTraceFromId(c->ids[0]);
    EXPECT_EQ(member->measuredOwned, 1);
    EXPECT_NE(member->measured[0], repoTrace);
    EXPECT_EQ(member->measured[0]->attributes.getI("id", -1), repoTrace->attributes.getI("id", -2));
    EXPECT_EQ(member->measured[0]->cols, repoTrace->cols);
    // The completion carried "repo=1": the repository panel shows the result, the
    // experiment panel nothing.
    EXPECT_EQ(screen.prop("rd_fitResultTitle", "text").rfind("Fit Results: (Total Chi2=", 0), 0u)
        << screen.prop("rd_fitResultTitle", "text");
    EXPECT_EQ(screen.prop("fitResultTitle", "text"), "");
    EXPECT_NE(screen.widget("lmParamTable0r"), nullptr);
    // Out of the running state.
    EXPECT_EQ(screen.propI("rd_stopSingleFit", "hidden"), 1);
    EXPECT_EQ(screen.propI("rd_performAnalyticFit", "hidden"), 0);

    // The truth the data were made from.
    EXPECT_NEAR(best(repoFit, "a1"), kA1, 1e-6);
    EXPECT_NEAR(best(repoFit, "b1"), kB1, 1e-6);
    EXPECT_NEAR(best(repoFit, "a0"), kA0, 1e-6);
    // The library on the same data, without the screen.
    std::unique_ptr<KineticTrace> same(curveTrace(oneExp, 80, 3.0));
    FitData lib;
    TevrolSystem sys;
    libraryFit(same.get(), FT_EXP1, lib, sys);
    for (const char* n : {"a1", "b1", "a0"}) EXPECT_NEAR(best(repoFit, n), best(lib, n), 1e-9) << n;
    EXPECT_NEAR(repoFit.chi2, lib.chi2, 1e-12);
    EXPECT_EQ(repoFit.nDataPointsToFit, 80);
}

TEST_F(ScreenTest, GuessesTableDrawsA256PointCurveAndKeepsTypedGuesses) {
    ASSERT_NO_FATAL_FAILURE(openOneExpGuesses(screen));
    screen.send("type=Kin_UpdateAnalyticFit repo=1");
    ASSERT_TRUE(screen.settle());

    EXPECT_EQ(userDirectedAFitIsActive(1), 1);
    // The guesses work on a system of their own, never on a fit's.
    FitData& g = userDirectedAFit_repo;
    ASSERT_NE(g.fitSystem, nullptr);
    EXPECT_NE(g.fitSystem, &repoSystem);
    EXPECT_NE(g.fitSystem, &fitSystem);
    EXPECT_EQ(guessLabels("rd_analyticFitParams"), (std::vector<std::string>{"a0", "a1", "b1"}));
    EXPECT_NE(screen.prop("rd_analyticFunctionImage", "filename").find("afit2.png"), std::string::npos);
    // The picture was found and read: it has the size the picture script draws.
    EXPECT_EQ(screen.propI("rd_analyticFunctionImage", "pictureW"), 160);
    EXPECT_EQ(screen.propI("rd_analyticFunctionImage", "pictureH"), 80);

    // The curve: 256 points over the data's span, the function at the guesses.
    KineticTrace& curve = userDirectedAFitEvalTrace_repo;
    ASSERT_EQ(curve.rows, 1);
    ASSERT_EQ(curve.cols, ANALYTIC_PREVIEW_POINTS);
    EXPECT_DOUBLE_EQ(curve.time[0], 0.0);
    EXPECT_NEAR(curve.time[255], 3.0, 1e-12);
    auto expected = [&](double t) {
        double a1 = g.paramByName("a1")->initValue, b1 = g.paramByName("b1")->initValue;
        return g.paramByName("a0")->initValue + a1 * (1 - exp(-b1 * t));
    };
    for (int i : {0, 17, 128, 255}) EXPECT_NEAR(curve.data[i], expected(curve.time[i]), 1e-9) << i;

    // A typed guess: stored when the field is left, redrawn, recalled by the next table.
    g.paramByName("a1")->initValue = 0.7;
    screen.send("type=Kin_EvaluateAnalyticGuesses repo=1 param=a1");
    ASSERT_TRUE(screen.settle());
    EXPECT_DOUBLE_EQ(projectOptions.getD("afit1_2_a1", 0), 0.7);
    EXPECT_NEAR(curve.data[255], expected(curve.time[255]), 1e-9);
    EXPECT_NEAR(curve.data[255] - curve.data[0], 0.7 * (1 - exp(-g.paramByName("b1")->initValue * 3.0)), 1e-9);
    screen.send("type=Kin_UpdateAnalyticFit repo=1");
    ASSERT_TRUE(screen.settle());
    EXPECT_DOUBLE_EQ(userDirectedAFit_repo.paramByName("a1")->initValue, 0.7);
    // The defaults, with the saved guess kept for later.
    screen.send("type=Kin_ResetAnalyticFitParams repo=1");
    ASSERT_TRUE(screen.settle());
    EXPECT_NE(userDirectedAFit_repo.paramByName("a1")->initValue, 0.7);
    EXPECT_DOUBLE_EQ(projectOptions.getD("afit1_2_a1", 0), 0.7);
    // A guess of another function is not this one's.
    chooseFunction(screen, 1, FT_EXP2);
    screen.send("type=Kin_UpdateAnalyticFit repo=1");
    ASSERT_TRUE(screen.settle());
    EXPECT_NE(userDirectedAFit_repo.paramByName("a1")->initValue, 0.7);
    EXPECT_EQ(guessLabels("rd_analyticFitParams"), (std::vector<std::string>{"a0", "a1", "b1", "a2", "b2"}));
    screen.send("type=Kin_ZuiControlPanelTop zui=rawDataFittingPanel");
    ASSERT_TRUE(screen.settle());
    screen.screenshot(keepShot("afit_guesses.ppm"));
}

TEST_F(ScreenTest, HoldFixedBoxRestoresTheConstraintItWasBuiltWithAndTheFitHoldsIt) {
    ASSERT_NO_FATAL_FAILURE(openOneExpGuesses(screen));
    screen.send("type=Kin_UpdateAnalyticFit repo=1");
    ASSERT_TRUE(screen.settle());
    // Row 2 is b1, a rate: non-negative.
    ZUI* hold = guessCell("rd_analyticFitParams", 2, 1);
    ASSERT_NE(hold, nullptr);
    ParamInfo* b1 = userDirectedAFit_repo.paramByName("b1");
    ASSERT_EQ(b1->constraint, CT_NONNEGATIVE);
    EXPECT_EQ(guessCell("rd_analyticFitParams", 2, 2)->getD("rangeLow", -1), 0.0);
    std::string on = hold->getS("sendMsgOnSelect", ""), off = hold->getS("sendMsgOnUnselect", "");
    EXPECT_NE(on.find("constraint=3"), std::string::npos) << on;
    EXPECT_NE(off.find("constraint=1"), std::string::npos) << off;
    screen.send("%s", on.c_str());
    ASSERT_TRUE(screen.settle());
    EXPECT_EQ(b1->constraint, CT_FIXED);
    screen.send("%s", off.c_str());
    ASSERT_TRUE(screen.settle());
    EXPECT_EQ(b1->constraint, CT_NONNEGATIVE);
    // A name the table no longer holds, or a constraint that is none, changes nothing.
    for (const char* m : {"type=Kin_HoldAnalyticParamFixedChanged constraint=3 which=b7 repo=1",
                          "type=Kin_HoldAnalyticParamFixedChanged constraint=9 which=b1 repo=1"}) {
        screen.send("%s", m);
        ASSERT_TRUE(screen.settle());
        EXPECT_EQ(b1->constraint, CT_NONNEGATIVE) << m;
    }

    // Held at a value off the truth, the fit keeps it and fits the rest around it.
    b1->initValue = 2.0;
    screen.send("%s", on.c_str());
    screen.send("type=Kin_PerformAnalyticFit repo=1");
    ASSERT_TRUE(screen.settle());
    ASSERT_EQ(repoFit.fitFuncType, FT_EXP1);
    EXPECT_EQ(repoFit.paramByName("b1")->constraint, CT_FIXED);
    EXPECT_DOUBLE_EQ(best(repoFit, "b1"), 2.0);
    EXPECT_GT(repoFit.chi2, 1e-6);
}

TEST_F(ScreenTest, FourExponentialFitKeepsAllFourRates) {
    ASSERT_TRUE(screen.start());
    modelClear(1);
    const double a[4] = {1.0, 0.8, 0.6, 0.4}, k[4] = {40, 8, 1.5, 0.25};
    auto f = [&](double t) {
        double y = 0.1;
        for (int i = 0; i < 4; i++) y += a[i] * (1 - exp(-k[i] * t));
        return y;
    };
    addSelected(screen, {curveTrace(f, 400, 20.0)});
    openRepositoryFitting(screen, 1);
    chooseFunction(screen, 1, FT_EXP4);
    screen.send("type=Kin_UpdateAnalyticFit repo=1");
    ASSERT_TRUE(screen.settle());
    FitData& g = userDirectedAFit_repo;
    ASSERT_EQ(g.paramTotal(), 9);
    // Guesses near the truth, the rates in another order than the result's.
    const char* order[4] = {"4", "2", "3", "1"};
    for (int i = 0; i < 4; i++) {
        g.paramByName((std::string("a") + order[i]).c_str())->initValue = a[i] * 1.1;
        g.paramByName((std::string("b") + order[i]).c_str())->initValue = k[i] * 0.9;
    }
    g.paramByName("a0")->initValue = 0.12;
    screen.send("type=Kin_EvaluateAnalyticGuesses repo=1");
    screen.send("type=Kin_PerformAnalyticFit repo=1");
    ASSERT_TRUE(screen.settle());
    ASSERT_EQ(repoFit.fitFuncType, FT_EXP4);
    // Sorted by falling rate.
    for (int i = 0; i < 4; i++) {
        std::string n = std::to_string(i + 1);
        EXPECT_NEAR(best(repoFit, ("b" + n).c_str()), k[i], 1e-4 * k[i]) << n;
        EXPECT_NEAR(best(repoFit, ("a" + n).c_str()), a[i], 1e-4) << n;
    }
    EXPECT_NEAR(best(repoFit, "a0"), 0.1, 1e-4);
    // Every rate has its row in the results table.
    ZUI* table = screen.widget("lmParamTable0r");
    ASSERT_NE(table, nullptr);
    int rates = 0;
    for (ZUI* c = table->headChild; c; c = c->nextSibling)
        for (const char* n : {"b1", "b2", "b3", "b4"}) rates += !strcmp(c->getS("text", ""), n);
    EXPECT_EQ(rates, 4);
}

TEST_F(ScreenTest, PolynomialDegreeRefitsOnlyWhileThePolynomialIsChosen) {
    ASSERT_TRUE(screen.start());
    modelClear(1);
    addSelected(screen, {curveTrace([](double x) { return 1 + 2 * x - 0.5 * x * x; }, 30, 4.0)});
    openRepositoryFitting(screen, 0);
    chooseFunction(screen, 1, FT_EXP1);
    screen.send("type=Kin_PolynomialDegree val=2 repo=1");
    ASSERT_TRUE(screen.settle());
    EXPECT_EQ(Kin_fitPolynomialDegree, 2);
    EXPECT_EQ(repoFit.fitFuncType, FT_NONE) << "no fit with another function chosen";

    chooseFunction(screen, 1, FT_POLY);
    screen.send("type=Kin_PolynomialDegree val=2 repo=1");
    ASSERT_TRUE(screen.settle());
    ASSERT_EQ(repoFit.fitFuncType, FT_POLY);
    EXPECT_EQ(repoFit.paramTotal(), 3);
    EXPECT_NEAR(best(repoFit, "a1"), 2.0, 1e-8);
    EXPECT_NEAR(best(repoFit, "a2"), -0.5, 1e-8);
    EXPECT_NEAR(best(repoFit, "a0"), 1.0, 1e-8);
    // Degrees beyond the coefficient arrays are clamped.
    screen.send("type=Kin_PolynomialDegree val=500 repo=0");
    ASSERT_TRUE(screen.settle());
    EXPECT_EQ(Kin_fitPolynomialDegree, FIT_POLY_MAX_DEGREE);
    Kin_fitPolynomialDegree = 3;
}

TEST_F(ScreenTest, RepositorySeriesSetUpTakesConcentrationsAndTheFitWindow) {
    ASSERT_TRUE(screen.start());
    modelClear(1);
    std::vector<KineticTrace*> traces = {curveTrace(oneExp, 20, 2.0), curveTrace(oneExp, 20, 4.0),
                                         curveTrace(oneExp, 20, 3.0)};
    traces[0]->attributes.putD("concentration", 0.5);
    traces[1]->attributes.putD("concentration", 2.0);
    TraceCollection* c = addSelected(screen, traces);
    ASSERT_NE(c, nullptr);
    openRepositoryFitting(screen, 1);
    chooseFunction(screen, 1, FT_EXP1);
    struct Case {
        double fitTimeEnd;  // < 0: not set
        double windowEnd;
    };
    for (Case k : {Case{-1, 4.0}, Case{3.5, 3.5}, Case{10, 4.0}}) {
        if (k.fitTimeEnd < 0)
            c->properties.putS("fitTimeEnd", nullptr);
        else
            c->properties.putD("fitTimeEnd", k.fitTimeEnd);
        screen.send("type=Kin_UpdateAnalyticFit repo=1");
        ASSERT_TRUE(screen.settle());
        KineticSystem* sys = userDirectedAFit_repo.fitSystem;
        ASSERT_NE(sys, nullptr);
        ASSERT_EQ(sys->experiments.count, 3);
        KineticExperiment* master = sys->experiments.vec[0];
        EXPECT_TRUE(master->isMaster());
        EXPECT_DOUBLE_EQ(master->viewInfo.getD("fitTimeEnd", -1), k.windowEnd) << k.fitTimeEnd;
        EXPECT_EQ(userDirectedAFit_repo.properties.getI("repoFitTraceId", -1), c->properties.getI("id", -2));
        const double conc[3] = {0.5, 2.0, -1};
        for (int i = 0; i < 3; i++) {
            KineticExperiment* e = sys->experiments.vec[i];
            EXPECT_EQ(e->seriesId(), master->id) << i;
            EXPECT_EQ(e->measuredOwned, 0);
            ASSERT_EQ(e->measured.count, 1);
            EXPECT_EQ(e->measured[0], projectData.getTraceFromId(c->ids[(size_t)i]));
            int count = 0;
            KPI* p = sys->paramGet(KPI::PI_INIT_COND, &count, i, 0);
            ASSERT_NE(p, nullptr);
            EXPECT_DOUBLE_EQ(p->value, conc[i]) << i;
        }
    }
    // A trace deleted while the table shows it: the next evaluation rebuilds the table
    // from what the repository still holds, never reading the deleted trace.
    projectData.delTrace(c->ids[2]);
    projectData.updateCollectionsAfterTraceDelete();
    screen.send("type=Kin_UpdateProjectDataList");
    ASSERT_TRUE(screen.settle());
    setSelectedCollection(c, 1);
    screen.send("type=Kin_EvaluateAnalyticGuesses repo=1");
    ASSERT_TRUE(screen.settle());
    ASSERT_NE(userDirectedAFit_repo.fitSystem, nullptr);
    EXPECT_EQ(userDirectedAFit_repo.fitSystem->experiments.count, 2);
}

TEST_F(ScreenTest, NoRepositorySelectionLeavesOnlyTheMechanism) {
    ASSERT_TRUE(screen.start());
    modelClear(1);
    openRepositoryFitting(screen, 1);
    chooseFunction(screen, 1, FT_EXP1);
    screen.send("type=Kin_UpdateAnalyticFit repo=1");
    ASSERT_TRUE(screen.settle());
    KineticSystem* sys = userDirectedAFit_repo.fitSystem;
    ASSERT_NE(sys, nullptr);
    // "A=B": the forward and the reverse reaction.
    EXPECT_EQ(sys->reactionCount(), 2);
    EXPECT_EQ(sys->reagentCount(), 2);
    EXPECT_EQ(sys->experiments.count, 0);
    EXPECT_EQ(userDirectedAFitIsActive(1), 0);
    EXPECT_EQ(guessLabels("rd_analyticFitParams").size(), 0u);
    screen.send("type=Kin_PerformAnalyticFit repo=1");
    ASSERT_TRUE(screen.settle());
    ZUI* box = screenMessageBox("Fit Not Started");
    ASSERT_NE(box, nullptr);
    EXPECT_NE(screenMessageBoxText(box).find("Data Repository"), std::string::npos);
    EXPECT_EQ(screen.propI("rd_stopSingleFit", "hidden"), 1);
}

// The panel enters its running state only for a request the pool took; a refused one
// leaves the fit's system as it was.
TEST_F(ScreenTest, RefusedRequestsLeaveThePanelAndTheFitSystemsAlone) {
    ASSERT_NO_FATAL_FAILURE(openOneExpGuesses(screen));
    screen.send("type=Kin_PerformAnalyticFit repo=1");
    ASSERT_TRUE(screen.settle());
    ASSERT_EQ(repoSystem.experiments.count, 1);
    KineticExperiment* fitted = repoSystem.experiments.vec[0];

    struct Case {
        const char* what;
        std::function<void()> arrange, undo;
        int function;
        const char* says;
    };
    std::vector<Case> cases = {
        {"a fit running", [] { repoFit.busy = 1; }, [] { repoFit.busy = 0; }, FT_EXP1, "running"},
        {"a model fit running", [] { globalFit.busy = 1; }, [] { globalFit.busy = 0; }, FT_EXP1, "running"},
        {"no pool", [] { Kin_threadPool = 0; }, [] { Kin_threadPool = 1; }, FT_EXP1, "worker pool"},
        {"no function", [] {}, [] {}, FT_NONE, "Choose a function"},
    };
    int modelFitOff = screen.propI("performModelFit1", "disabled");
    for (Case& k : cases) {
        chooseFunction(screen, 1, k.function);
        k.arrange();
        // Editing guesses meanwhile works on the guesses' own system.
        screen.send("type=Kin_UpdateAnalyticFit repo=1");
        screen.send("type=Kin_PerformAnalyticFit repo=1");
        // A busy record never settles: frames instead.
        for (int i = 0; i < 20; i++) ASSERT_TRUE(screen.frame());
        k.undo();
        ASSERT_TRUE(screen.settle()) << k.what;
        ZUI* box = screenMessageBox("Fit Not Started");
        ASSERT_NE(box, nullptr) << k.what;
        EXPECT_NE(screenMessageBoxText(box).find(k.says), std::string::npos) << k.what;
        box->putI("hidden", 1);
        EXPECT_EQ(screen.propI("rd_stopSingleFit", "hidden"), 1) << k.what;
        EXPECT_EQ(screen.propI("rd_performAnalyticFit", "hidden"), 0) << k.what;
        EXPECT_EQ(screen.propI("performModelFit1", "disabled"), modelFitOff) << k.what;
        ASSERT_EQ(repoSystem.experiments.count, 1) << k.what;
        EXPECT_EQ(repoSystem.experiments.vec[0], fitted) << k.what;
    }
    if (ZUI* box = screenMessageBox("Fit Not Started")) box->putI("hidden", 1);
    // The refit the per-frame update queues after a simulation is dropped without a box.
    repoFit.busy = 1;
    screen.send("type=Kin_PerformAnalyticFit");
    for (int i = 0; i < 20; i++) ASSERT_TRUE(screen.frame());
    repoFit.busy = 0;
    ASSERT_TRUE(screen.settle());
    EXPECT_EQ(screenMessageBox("Fit Not Started"), nullptr);
    EXPECT_EQ(screen.propI("stopSingleFit", "hidden"), 1);
}

// An "A = B" experiment observing A through y = 0.25 + 0.75 e^(-4t), selected, measured data
// chosen and the one-exponential function with its guesses shown on the experiment side.
void openExperimentSideOneExp(ScreenHarness& screen, TevrolExperiment** made = nullptr) {
    ASSERT_TRUE(screen.start());
    modelClear(1);
    ASSERT_GE(kSystem.reactionsAddByFullText("A = B"), 1);
    TevrolExperiment* e = dynamic_cast<TevrolExperiment*>(kSystem.newExperiment());
    ASSERT_NE(e, nullptr);
    e->observableInstructions.add(strdup("A"));
    e->mixstepSetDuration(0, 3.0);
    int id = projectData.add(curveTrace([](double t) { return 0.25 + 0.75 * exp(-4 * t); }, 60, 3.0));
    e->mixstepDataRefsSet(projectData.getTraceFromId(id), 0, -1, nullptr);
    kSystem.allocParameterInfo(nullptr);
    kSystem.compile();
    renameExperiments(kSystem);
    e->measuredCreateFromMixstepDataRefs(&projectData, 1);
    modelValid = 1;
    experimentSelected = 0;
    if (made) *made = e;
    ZUI::zuiFindByName("observableOptionsPanel")->putI("whichObservable", 0);
    screen.send("type=ZUISet key=selected val=0 toZUI=dt1; type=ZUISet key=selected val=1 toZUI=dt2");
    screen.send("type=ZUIShow toZUI=observableOptionsPanel");
    ASSERT_TRUE(screen.settle());
    screen.send("type=ZUISet key=selected val=1 toZUI=analyticGuessesToggle");
    chooseFunction(screen, 0, FT_EXP1);
}

TEST_F(ScreenTest, ExperimentSideFitsTheSelectedObservableOnTheModelFitRecord) {
    ASSERT_NO_FATAL_FAILURE(openExperimentSideOneExp(screen));
    screen.send("type=Kin_UpdateAnalyticFit repo=0");
    ASSERT_TRUE(screen.settle());
    EXPECT_EQ(userDirectedAFitIsActive(0), 1);
    EXPECT_NE(userDirectedAFit.fitSystem, &fitSystem);
    EXPECT_EQ(userDirectedAFit.typeOfDataToFit, DT_EMPIRICAL);
    EXPECT_EQ(userDirectedAFitEvalTrace.cols, ANALYTIC_PREVIEW_POINTS);
    EXPECT_EQ(guessLabels("analyticFitParams"), (std::vector<std::string>{"a0", "a1", "b1"}));

    // The panel's "Fit", clicked in the window.
    screentest::clickNamed(screen, "performAnalyticFit");
    ASSERT_TRUE(screen.settle());
    ASSERT_EQ(globalFit.fitFuncType, FT_EXP1);
    EXPECT_EQ(globalFit.fitSystem, &fitSystem);
    // y = 0.25 + 0.75 e^(-4t) is a0 + a1 (1 - e^(-b1 t)) with a0 1, a1 -0.75, b1 4.
    EXPECT_NEAR(best(globalFit, "b1"), 4.0, 1e-6);
    EXPECT_NEAR(best(globalFit, "a1"), -0.75, 1e-6);
    EXPECT_NEAR(best(globalFit, "a0"), 1.0, 1e-6);
    EXPECT_EQ(screen.prop("fitResultTitle", "text").rfind("Fit Results", 0), 0u);
    EXPECT_EQ(screen.prop("rd_fitResultTitle", "text"), "");
}

// "Whole spectra" fits an experiment's spectra as one block in the model fit; an empirical
// function still fits the one observable chosen, so its guesses and its fit read that
// observable's trace, not the spectra (which ended the program when read as one trace).
TEST_F(ScreenTest, ExperimentSideFitsTheObservableWhenWholeSpectraAreFitted) {
    TevrolExperiment* e = nullptr;
    ASSERT_NO_FATAL_FAILURE(openExperimentSideOneExp(screen, &e));
    KineticTrace* spectra = new KineticTrace;
    spectra->init(3, 60, 0, 0);
    for (int i = 0; i < 60; i++) {
        double t = 3.0 * i / 59, v[3] = {exp(-4 * t), 0.5 * exp(-4 * t), 1 - exp(-4 * t)};
        spectra->add(t, v, nullptr, nullptr);
    }
    e->viewInfo.putI("spectralData", projectData.add(spectra));
    globalFit.properties.putI("fitSpectraTotal3D", 1);
    screen.send("type=Kin_UpdateAnalyticFitUIAndEvaluate repo=0");
    ASSERT_TRUE(screen.settle());
    EXPECT_EQ(guessLabels("analyticFitParams"), (std::vector<std::string>{"a0", "a1", "b1"}));
    screentest::clickNamed(screen, "performAnalyticFit");
    ASSERT_TRUE(screen.settle());
    EXPECT_EQ(globalFit.fitFuncType, FT_EXP1);
    EXPECT_NEAR(best(globalFit, "b1"), 4.0, 1e-6);
    EXPECT_NEAR(best(globalFit, "a1"), -0.75, 1e-6);
    EXPECT_EQ(globalFit.nDataPointsToFit, 60);
    EXPECT_TRUE(e->viewInfo.has("spectralData")) << "the experiment keeps its spectra";
    globalFit.properties.putS("fitSpectraTotal3D", nullptr);
}

// The repository-side guesses read the repository's own traces: New and Open free them, and
// neither a guess evaluated afterwards nor a rebuild of the other side's table reads them.
// A deleted trace is noticed by id before it is read, whichever side's table was built last.
TEST_F(ScreenTest, RepositoryGuessesReadNoTraceThatNewOrOpenFreed) {
    ASSERT_NO_FATAL_FAILURE(openOneExpGuesses(screen));
    std::string path = screen.dir.file("guesses.mec");
    ASSERT_EQ(modelSave(path.c_str()), 1);
    // The messages that reproduced the fault, in one go.
    screen.send("type=Kin_UpdateAnalyticFit repo=1");
    ASSERT_TRUE(screen.settle());
    ASSERT_EQ(userDirectedAFitIsActive(1), 1);
    screen.send("type=Kin_NewProject no_edit=1");
    screen.send("type=Kin_Open filespec='%s'", path.c_str());
    screen.send("type=Kin_UpdateAnalyticFitUIAndEvaluate repo=0");
    screen.send("type=Kin_EvaluateAnalyticGuesses repo=1");
    ASSERT_TRUE(screen.settle());
    EXPECT_TRUE(repositoryGuessesReadLiveTraces());

    // The opened project's trace, selected, its guesses built, then the other side's table:
    // a delete of the trace is noticed before the guesses read it.
    ASSERT_EQ(projectData.collections.count, 1);
    ASSERT_NO_FATAL_FAILURE(openRepositoryFitting(screen, 1));
    chooseFunction(screen, 1, FT_EXP1);
    setSelectedCollection(projectData.collections.vec[0], 1);
    screen.send("type=Kin_UpdateAnalyticFit repo=1");
    ASSERT_TRUE(screen.settle());
    ASSERT_EQ(userDirectedAFitIsActive(1), 1);
    screen.send("type=Kin_UpdateAnalyticFitUIAndEvaluate repo=0");
    ASSERT_TRUE(screen.settle());
    screen.send("type=Kin_DeleteRawData; type=Kin_EvaluateAnalyticGuesses repo=1");
    ASSERT_TRUE(screen.settle());
    EXPECT_EQ(projectData.traces.count, 0);
    EXPECT_NE(screen.traceLog().find("a repository trace was deleted; the table is rebuilt"), std::string::npos);
}

// An "A = B" experiment observing A, and B when observable is 1, whose last simulation saw
// the first `simulated` observables (0: none has ended yet); the experiment side's guesses of
// its simulation are asked for that observable.
void askSimulationGuesses(ScreenHarness& screen, int simulated, int observable) {
    ASSERT_TRUE(screen.start());
    modelClear(1);
    ASSERT_GE(kSystem.reactionsAddByFullText("A = B"), 1);
    TevrolExperiment* e = dynamic_cast<TevrolExperiment*>(kSystem.newExperiment());
    ASSERT_NE(e, nullptr);
    e->observableInstructions.add(strdup("A"));
    e->mixstepSetDuration(0, 3.0);
    kSystem.allocParameterInfo(nullptr);
    kSystem.compile();
    renameExperiments(kSystem);
    modelValid = 1;
    experimentSelected = 0;
    if (simulated) {
        e->traceOC.init(simulated, 8, 0, 0);
        for (int i = 0; i <= 6; i++) {
            double t = 0.5 * i, v[2] = {exp(-t), 1 - exp(-t)};
            e->traceOC.add(t, v, nullptr, nullptr);
        }
    }
    if (observable == 1) e->observableInstructions.add(strdup("B"));
    ZUI::zuiFindByName("observableOptionsPanel")->putI("whichObservable", observable);
    screen.send("type=ZUISet key=selected val=1 toZUI=dt1; type=ZUISet key=selected val=0 toZUI=dt2");
    screen.send("type=ZUISet key=selected val=1 toZUI=analyticGuessesToggle");
    chooseFunction(screen, 0, FT_EXP1);
    screen.send("type=Kin_UpdateAnalyticFitUIAndEvaluate repo=0");
    ASSERT_TRUE(screen.settle());
}

// A simulated experiment whose first simulation has not ended (or failed) has no simulated
// times: the experiment side's guesses say why they cannot be evaluated instead of ending
// the program.
TEST_F(ScreenTest, ExperimentSideWithoutSimulatedTimesSaysWhyItCannotEvaluate) {
    ASSERT_NO_FATAL_FAILURE(askSimulationGuesses(screen, 0, 0));
    EXPECT_NE(screen.prop("analyticFitWhy", "text").find("has no simulated times yet"), std::string::npos)
        << screen.prop("analyticFitWhy", "text");
    EXPECT_NE(screen.traceLog().find("has no simulated times to fit"), std::string::npos);
}

// An observable added since the last simulation (paused, or a mechanism that does not compile)
// has no row in the simulated trace yet: the guesses say why instead of reading past the trace.
TEST_F(ScreenTest, ExperimentSideSaysWhyAnObservableNotYetSimulatedCannotBeEvaluated) {
    ASSERT_NO_FATAL_FAILURE(askSimulationGuesses(screen, 1, 1));
    EXPECT_NE(screen.prop("analyticFitWhy", "text").find("not been simulated yet"), std::string::npos)
        << screen.prop("analyticFitWhy", "text");
    EXPECT_NE(screen.traceLog().find("observable 1 of experiment"), std::string::npos);
    // Its "Fit" is refused with the same reason.
    screen.send("type=ZUIShow toZUI=observableOptionsPanel");
    ASSERT_TRUE(screen.settle());
    screentest::clickNamed(screen, "performAnalyticFit");
    ASSERT_TRUE(screen.settle());
    ZUI* box = screenMessageBox("Fit Failed");
    ASSERT_NE(box, nullptr);
    EXPECT_NE(screenMessageBoxText(box).find("Fit not started: The experiment \"Experiment 1\" has observables that have "
                                             "not been simulated yet"),
              std::string::npos)
        << screenMessageBoxText(box);
}

// A guesses update for a side whose panel is not built (the message fuzzer reached it after
// panels were rebuilt) ends nothing and leaves the record alone.
TEST_F(ScreenTest, GuessesUpdateWithoutItsPanelChangesNothing) {
    ASSERT_TRUE(screen.start());
    ZUI* table = ZUI::zuiFindByName("analyticFitParams");
    ASSERT_NE(table, nullptr);
    ASSERT_NE(table->parent, nullptr);
    table->parent->killChildren();
    ASSERT_EQ(ZUI::zuiFindByName("analyticFitParams"), nullptr);
    userDirectedAFit.settings.levmarMaxIter = 7;
    screen.send("type=Kin_UpdateAnalyticFitUIAndEvaluate repo=0");
    screen.send("type=Kin_ResetAnalyticFitParams repo=0");
    ASSERT_TRUE(screen.settle());
    EXPECT_EQ(userDirectedAFit.settings.levmarMaxIter, 7) << "the record was set up again";
    EXPECT_TRUE(screen.frame());
}
