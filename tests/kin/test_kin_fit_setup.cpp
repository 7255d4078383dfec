// Fit set-up: the selection of fitted points by window, mixing step and user range,
// the time-order check, failures of the set-up, and the fit parameters of the empirical
// functions and of the model.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "model_fit_fixture.h"
#include "sffit_shared.h"
#include "zmsg.h"

using namespace modelfit;

namespace {

const char* const kNoPoints = "DATAFIT Error: mixstep selection for datafit includes 0 datapoints!\n";
const char* const kNotMonotonic = "Datafit ERROR: data time is not monotonically increasing!\n";
const char* const kNoData = "Datafit ERROR: All observables selected for fit must have data!\n";

void drainMessages(std::vector<std::string>* texts = nullptr) {
    while (ZHashTable* m = zMsgDequeue()) {
        if (texts && m->isS("type", "Kin_MessageBox")) {
            texts->push_back(m->getS("msgText", ""));
            EXPECT_TRUE(m->isS("msgTitle", "Fitting Error"));
            EXPECT_EQ(m->getI("errColor"), 1);
        }
        delete m;
    }
}

// One experiment observing A, with the given step durations and measured times.
struct OneExperiment {
    KineticSystem s;
    KineticExperiment* e = nullptr;
    explicit OneExperiment(const std::vector<double>& durations, double simulatedEnd = -1) {
        buildAB(s, {1.0}, 1.0, 0.5, durations[0]);
        e = s.experiments.vec[0];
        for (size_t i = 1; i < durations.size(); i++) e->newMixstep(nullptr, 1.0, durations[i]);
        if (simulatedEnd > 0) {
            double v = 0;
            e->traceOC.init(1, 4, 0, 0);
            e->traceOC.add(0.0, &v, nullptr, nullptr);
            e->traceOC.add(simulatedEnd, &v, nullptr, nullptr);
        }
        e->fitContext.observableFitEnabled[0] = 1;
    }
    void measure(const std::vector<double>& t) { setMeasured(e, 0, makeTrace(t, std::vector<double>(t.size(), 1.0))); }
};

}  // namespace

// Which points of a slot a fit takes: the window start with its 1e-9 allowance, the
// end of an intermediate mixing step (belongs to the next), the experiment's end and
// the user's end (included), and the order of the times.
TEST(FitContextSetup, TimeSelection) {
    const double nan = NAN;
    struct Case {
        const char* what;
        std::vector<double> durations;
        int domain;
        double simulatedEnd;  // simulated times 0 .. this; -1 none
        double fitBegin, fitEnd;  // NaN: not set
        std::vector<double> times;
        int first, n;          // n 0: the set-up fails
        const char* message;   // trace line of a failure
        bool box;              // a message box is queued
    };
    const std::vector<Case> cases = {
        {"1e-9 below the start is selected", {3}, -1, -1, 1.0, nan, {0.5, 1 - 1e-9, 1.5, 2}, 1, 3, nullptr, false},
        {"2e-9 below the start is not", {3}, -1, -1, 1.0, nan, {0.5, 1 - 2e-9, 1.5, 2}, 2, 2, nullptr, false},
        {"intermediate step end belongs to the next step", {1, 1}, 0, -1, nan, nan, {0, 0.5, 1, 1.5, 2}, 0, 2, nullptr, false},
        {"1e-9 above an intermediate end is not selected", {1, 1}, 0, -1, nan, nan, {0, 0.5, 1 + 1e-9, 1.5, 2}, 0, 2, nullptr, false},
        {"the last step keeps the experiment's end", {1, 1}, 1, -1, nan, nan, {0, 0.5, 1, 1.5, 2}, 2, 3, nullptr, false},
        {"the experiment's end point", {2}, -1, 2, nan, nan, {0, 0.5, 1, 1.5, 2}, 0, 5, nullptr, false},
        {"a user end below the window keeps its point", {2}, -1, 2, nan, 1.5, {0, 0.5, 1, 1.5, 2}, 0, 4, nullptr, false},
        {"repeated increasing times", {2}, -1, 2, nan, nan, {0, 1, 1, 2}, 0, 4, nullptr, false},
        {"decreasing times", {3}, -1, 3, nan, nan, {3, 2, 1}, 0, 3, nullptr, false},
        {"repeated decreasing times", {3}, -1, 3, nan, nan, {3, 2, 2, 1}, 0, 0, kNotMonotonic, true},
        {"a turn in the times", {3}, -1, 3, nan, nan, {3, 2, 1, 2}, 0, 0, kNotMonotonic, true},
        {"equal times", {5}, -1, 5, nan, nan, {5, 5, 5}, 0, 0, kNotMonotonic, true},
        {"two points are never checked", {5}, -1, 5, nan, nan, {2, 1}, 0, 2, nullptr, false},
        {"no point in the window", {3}, -1, 3, 2.5, nan, {0, 1, 2}, 0, 0, kNoPoints, false},
        // A project file may name a step the experiment no longer has.
        {"a domain beyond the steps", {2}, 3, -1, nan, nan, {0, 1, 2}, 0, 0,
         "Datafit ERROR: mixstep domain 3 of experiment", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OneExperiment x(c.durations, c.simulatedEnd);
        x.e->mixstepDomain = c.domain;
        if (!std::isnan(c.fitBegin)) x.e->viewInfo.putD("fitTimeBegin", c.fitBegin);
        if (!std::isnan(c.fitEnd)) x.e->viewInfo.putD("fitTimeEnd", c.fitEnd);
        x.measure(c.times);
        drainMessages();
        testing::internal::CaptureStdout();
        int got = x.e->fitContext.setupFitForExperiment(DT_EMPIRICAL, x.e);
        std::string said = testing::internal::GetCapturedStdout();
        std::vector<std::string> boxes;
        drainMessages(&boxes);
        EXPECT_EQ(got, c.n);
        if (c.n > 0) {
            EXPECT_EQ(x.e->fitContext.firstPoint[0], c.first);
            EXPECT_EQ(x.e->fitContext.nPointsToFit[0], c.n);
            EXPECT_EQ(x.e->fitContext.dataTrace[0], x.e->measured[0]);
        } else {
            EXPECT_NE(said.find(c.message), std::string::npos) << said;
        }
        ASSERT_EQ(boxes.size(), c.box ? 1u : 0u);
        if (c.box) {
            EXPECT_EQ(boxes[0],
                      "Some of the data you attempted to fit contains time values that are not "
                      "monotonically increasing or decreasing.\n\nThis data cannot be fit.  Try "
                      "reimporting your original data, or setting a user-defined fit range.");
        }
    }
}

// The window of the context: simulated times, else the data; a mixing-step domain
// narrows it to its step.
TEST(FitContextSetup, WindowFromSimulationDataOrMixingStep) {
    OneExperiment sim({4}, 4);
    sim.measure({0, 1, 2});
    ASSERT_EQ(sim.e->fitContext.setupFitForExperiment(DT_EMPIRICAL, sim.e), 3);
    EXPECT_EQ(sim.e->fitContext.windowBegin, 0.0);
    EXPECT_EQ(sim.e->fitContext.windowEnd, 4.0);
    OneExperiment data({4});
    data.measure({0, 1, 2});
    ASSERT_EQ(data.e->fitContext.setupFitForExperiment(DT_EMPIRICAL, data.e), 3);
    EXPECT_EQ(data.e->fitContext.windowEnd, 2.0);
    OneExperiment step({1, 2, 4});
    step.e->mixstepDomain = 1;
    step.measure({0, 1.5, 2, 6});
    ASSERT_EQ(step.e->fitContext.setupFitForExperiment(DT_EMPIRICAL, step.e), 2);
    EXPECT_EQ(step.e->fitContext.windowBegin, 1.0);
    EXPECT_EQ(step.e->fitContext.windowEnd, 3.0);
    EXPECT_EQ(step.e->fitContext.firstPoint[0], 1);
}

// Missing or empty data of a fitted slot fail the set-up; simulated data read the
// experiment's own simulated rows; an equilibrium experiment has a slot per reagent.
TEST(FitContextSetup, DataSources) {
    OneExperiment none({2});
    testing::internal::CaptureStdout();
    EXPECT_EQ(none.e->fitContext.setupFitForExperiment(DT_EMPIRICAL, none.e), 0);
    none.measure({});
    EXPECT_EQ(none.e->fitContext.setupFitForExperiment(DT_EMPIRICAL, none.e), 0);
    std::string said = testing::internal::GetCapturedStdout();
    size_t at = said.find(kNoData);
    ASSERT_NE(at, std::string::npos);
    EXPECT_NE(said.find(kNoData, at + 1), std::string::npos);

    OneExperiment eq({2});
    eq.e->equilibriumExperiment = 1;
    eq.e->traceOC.init(3, 8, 0, 0);
    for (int c = 0; c < 6; c++) {
        double v[3] = {1, 2, 3};
        eq.e->traceOC.add(0.25 * c, v, nullptr, nullptr);
    }
    int cols = eq.e->traceOC.cols;
    eq.e->fitContext.observableFitEnabled[2] = 1;
    EXPECT_EQ(eq.e->fitContext.setupFitForExperiment(DT_SIMULATED, eq.e), 2 * cols);
    EXPECT_EQ(eq.e->fitContext.nObservables, 3);
    EXPECT_EQ(eq.e->fitContext.dataTrace[2], &eq.e->traceOC);
    EXPECT_EQ(eq.e->fitContext.dataRow[2], 2);
}

// A plain experiment without points fails the whole set-up; an equilibrium one takes
// part with an empty block.
TEST(FitContextSetup, EmptyExperimentsFailUnlessEquilibrium) {
    for (int equilibrium : {0, 1}) {
        SCOPED_TRACE(equilibrium);
        ABFit f({1.0, 2.0}, 1.0, 0.5);
        ASSERT_GT(f.setupResult, 0);
        EXPECT_EQ(f.n(), 2 * (int)f.times.size());
        EXPECT_EQ(f.fit.experiments.vec[1]->viewInfo.getI("nDataPointsToFit"), (int)f.times.size());
        EXPECT_EQ(f.jac.experiments.vec[1]->viewInfo.getI("nDataPointsToFit"), (int)f.times.size());
        KineticExperiment* e = f.fit.experiments.vec[0];
        e->viewInfo.putD("fitTimeBegin", 100.0);
        if (equilibrium) e->viewInfo.putI("isEquilibrium", 1);
        testing::internal::CaptureStdout();
        int got = setupExpFitDataContexts(f.fd, 9999);
        testing::internal::GetCapturedStdout();
        if (equilibrium) {
            EXPECT_EQ(got, f.fd.paramTotal());
            EXPECT_EQ(f.fd.contextsSetUp, 1);
            EXPECT_EQ(e->viewInfo.getI("nDataPointsToFit", -1), 0);
            EXPECT_EQ(f.n(), (int)f.times.size());
        } else {
            EXPECT_EQ(got, 0);
            EXPECT_EQ(f.fd.contextsSetUp, 0);
        }
    }
}

// ---------------------------------------------------------------------------
// initFitParams
// ---------------------------------------------------------------------------

namespace {

// An empirical fit record over one experiment whose measured data are t, y.
struct EmpiricalSetup {
    KineticSystem s;
    FitData fd;
    EmpiricalSetup(int type, const std::vector<double>& t, const std::vector<double>& y) {
        buildAB(s, {1.0}, 1.0, 0.5, t.back());
        setMeasured(s.experiments.vec[0], 0, makeTrace(t, y));
        s.experiments.vec[0]->fitContext.observableFitEnabled[0] = 1;
        fd.fitSystem = &s;
        fd.fitFuncType = type;
        fd.typeOfDataToFit = DT_EMPIRICAL;
    }
    int setup() { return setupExpFitDataContexts(fd, 9999); }
    std::string names() {
        std::string out;
        for (int i = 0; i < fd.paramTotal(); i++) out += std::string(out.empty() ? "" : " ") + fd.paramByOrder(i)->name;
        return out;
    }
    double value(const char* name) { return fd.paramByName(name)->initValue; }
};

std::vector<double> rising(const std::vector<double>& t) {
    std::vector<double> y;
    for (double x : t) y.push_back(1 - exp(-0.7 * x));
    return y;
}

}  // namespace

// Every empirical type: its parameters in the function's order, rate-like ones as rate
// parameters, and exactly the squared ones non-negative.
TEST(InitFitParams, EmpiricalNamesAndConstraints) {
    std::vector<double> t = grid(0.5, 10.0);
    for (int type = FT_LINEAR; type < FT_MODEL; type++) {
        SCOPED_TRACE(type);
        EmpiricalSetup x(type, t, rising(t));
        testing::internal::CaptureStdout();
        int n = x.setup();
        testing::internal::GetCapturedStdout();
        ASSERT_EQ(n, fitFuncParamCount(type, 3));
        for (int i = 0; i < n; i++) {
            char name[PARAMNAME_MAXLEN];
            fitFuncParamName(type, i, 3, name);
            ParamInfo* p = x.fd.paramByOrder(i);
            EXPECT_STREQ(p->name, name);
            EXPECT_EQ(p->constraint, fitFuncParamIsSquared(type, i) ? CT_NONNEGATIVE : CT_FREE) << name;
            EXPECT_TRUE(std::isfinite(p->initValue)) << name;
        }
    }
}

// Starting values: the exponentials' rates decay by 64 over the span and a sixth of
// it; a polynomial starts flat at the first value; the hyperbola's Kd from the point
// nearest the mid value.
TEST(InitFitParams, EmpiricalGuesses) {
    std::vector<double> t = grid(0.5, 10.0);
    EmpiricalSetup exp2(FT_EXP2, t, rising(t));
    ASSERT_EQ(exp2.setup(), 5);
    EXPECT_EQ(exp2.names(), "a1 b1 a2 b2 a0");
    EXPECT_NEAR(exp2.value("b1"), 6 * log(64.0) / 10, 1e-12);
    EXPECT_NEAR(exp2.value("b2"), log(64.0) / 10, 1e-12);
    EXPECT_EQ(exp2.fd.paramByName("b1")->paramType, 1);
    EXPECT_EQ(exp2.fd.paramByName("a1")->paramType, 0);

    EmpiricalSetup poly(FT_POLY, t, rising(t));
    ASSERT_EQ(poly.setup(), 4);
    EXPECT_EQ(poly.names(), "a1 a2 a3 a0");
    EXPECT_EQ(poly.value("a1"), 1.0);
    EXPECT_EQ(poly.value("a3"), 1.0);
    EXPECT_EQ(poly.value("a0"), 0.0);

    struct Kd {
        std::vector<double> y;
        double kd;
    };
    for (const Kd& c : {Kd{{0, 0.5, 1}, 2.0}, Kd{{0, 0.25, 1}, 6.0}}) {
        EmpiricalSetup h(FT_HYPERBOLA, {0, 2, 10}, c.y);
        ASSERT_EQ(h.setup(), 3);
        EXPECT_EQ(h.names(), "a Kd a0");
        EXPECT_NEAR(h.value("Kd"), c.kd, 1e-12);
        EXPECT_EQ(h.value("a"), 1.0);
        EXPECT_EQ(h.value("a0"), 0.0);
    }
}

// Flat data have no rise to halve: the half-saturation guesses stay finite and the
// trace log says what was used.
TEST(InitFitParams, FlatDataGiveFiniteHalfSaturationGuesses) {
    for (int type : {FT_HYPERBOLA, FT_MM, FT_MM2, FT_QUADRATIC}) {
        SCOPED_TRACE(type);
        EmpiricalSetup x(type, {0, 1, 2, 3, 4}, {2, 2, 2, 2, 2});
        testing::internal::CaptureStdout();
        ASSERT_GT(x.setup(), 0);
        std::string said = testing::internal::GetCapturedStdout();
        EXPECT_NE(said.find("no finite half-saturation point"), std::string::npos);
        for (int i = 0; i < x.fd.paramTotal(); i++)
            EXPECT_TRUE(std::isfinite(x.fd.paramByOrder(i)->initValue)) << x.fd.paramByOrder(i)->name;
    }
}

// The model's list: rate constants (fixed in group 1), observable constants by name,
// and starting concentrations with their +-p % boxes; Box makes fitted ones bounded.
TEST(InitFitParams, ModelParametersConstraintsAndBounds) {
    struct Expect {
        const char* name;
        int paramType;
        int plain, box;  // constraint without and with Box
    };
    const Expect expected[] = {
        {"k+1", 1, CT_NONNEGATIVE, CT_BOUNDED},
        {"k-1", 1, CT_FIXED, CT_FIXED},
        {"c", 2, CT_NONNEGATIVE, CT_BOUNDED},
        {"offset_1a", 2, CT_FREE, CT_BOUNDED},
        {"svd_111", 2, CT_FIXED, CT_FIXED},
        {"d", 2, CT_FIXED, CT_FIXED},
    };
    for (int box : {0, 1}) {
        SCOPED_TRACE(box);
        ABFit f({2.0}, 1.0, 0.5, false, {"A*c + offset_1a + svd_111*B + d"});
        f.fd.settings.levmarBox = box;
        f.fd.settings.concentrationBoundaryPercent = 10.0;
        // Rebuild with the groups and flags the model now carries.
        f.fit.paramInfo[1].group = 1;
        for (KPI& p : f.fit.paramInfo) {
            if (!strcmp(p.name, "d")) p.fitFlag = 0;
            if (p.type == KPI::PI_INIT_COND) p.fitFlag = 1;
        }
        testing::internal::CaptureStdout();
        initFitParams(f.fd);
        std::string said = testing::internal::GetCapturedStdout();
        EXPECT_NE(said.find("!!! Adding parameter k-1 - value 0.500000 - contraint type 3, group 1\n"),
                  std::string::npos);
        for (const Expect& x : expected) {
            ParamInfo* p = f.fd.paramByName(x.name);
            ASSERT_NE(p, nullptr) << x.name;
            EXPECT_EQ(p->paramType, x.paramType) << x.name;
            EXPECT_EQ((int)p->constraint, box ? x.box : x.plain) << x.name;
        }
        KineticExperiment* e = f.fit.experiments.vec[0];
        std::string a = fitInitCondParamName("A", e->id, e->mixsteps[0].id);
        ParamInfo* ic = f.fd.paramByName(a.c_str());
        ASSERT_NE(ic, nullptr);
        EXPECT_EQ(ic->paramType, 7);
        EXPECT_EQ((int)ic->constraint, box ? CT_BOUNDED : CT_NONNEGATIVE);
        EXPECT_NEAR(f.fd.properties.getD((a + "L").c_str()), 1.8, 1e-12);
        EXPECT_NEAR(f.fd.properties.getD((a + "U").c_str()), 2.2, 1e-12);
    }
}

// A series member whose concentration equals the master's follows it (ratio 1); one
// that varies is its own parameter.
TEST(InitFitParams, SeriesMembersFollowTheMastersConcentration) {
    ABFit f({2.0}, 1.0, 0.5, false);
    KineticSystem& s = f.fit;
    KineticExperiment* slave = s.addSeriesExperiment(0, s.reagentFindByName("A"), 0, 0);
    s.allocParameterInfo(nullptr);
    int a = s.reagentFindByName("A"), b = s.reagentFindByName("B");
    for (KPI& p : s.paramInfo) {
        if (p.type != KPI::PI_INIT_COND) continue;
        if (p.reagent == a) p.value = p.experiment == 0 ? 2.0 : 3.0;
        if (p.reagent == b) p.value = 0.5;
        p.fitFlag = 1;
    }
    initFitParams(f.fd);
    KineticExperiment* master = s.experiments.vec[0];
    auto name = [&](const char* r, KineticExperiment* e) { return fitInitCondParamName(r, e->id, e->mixsteps[0].id); };
    ParamInfo* slaveB = f.fd.paramByName(name("B", slave).c_str());
    ASSERT_NE(slaveB, nullptr);
    EXPECT_EQ(slaveB->constraint, CT_RATIO);
    EXPECT_STREQ(slaveB->ratioMasterParamName, name("B", master).c_str());
    EXPECT_EQ(slaveB->ratio, 1.0);
    ParamInfo* slaveA = f.fd.paramByName(name("A", slave).c_str());
    ASSERT_NE(slaveA, nullptr);
    EXPECT_EQ(slaveA->constraint, CT_NONNEGATIVE);
    EXPECT_EQ(slaveA->initValue, 3.0);
}

// A rate that depends on a condition brings its coefficient (the pair's second
// record) with the paramType of its kind; solvent-concentration coefficients are free.
TEST(InitFitParams, RateCoefficientsByKind) {
    // The model allocates no pressure coefficients.
    for (int kind : {0, 1, 3}) {
        SCOPED_TRACE(kind);
        KineticSystem s;
        ASSERT_EQ(s.reactionsAddByFullText("A = B"), 1);
        s.newExperiment()->observableInstructions.add(strdup("A"));
        s.viewInfo.putI("rateDependType", kind);
        s.allocParameterInfo(nullptr);
        int coefType = KineticSystem::rateDependCoefTypes[kind];
        KPI* pair = s.paramGetRateCoefs(0, coefType);
        ASSERT_NE(pair, nullptr);
        pair[1].value = 2.0;
        ASSERT_TRUE(s.isRateDependent(0, coefType, 0));
        ASSERT_FALSE(s.isRateDependent(1, coefType, 0));
        FitData fd;
        fd.fitSystem = &s;
        fd.fitFuncType = FT_MODEL;
        testing::internal::CaptureStdout();
        initFitParams(fd);
        testing::internal::GetCapturedStdout();
        int coefs = 0;
        for (int i = 0; i < fd.paramTotal(); i++) {
            ParamInfo* p = fd.paramByOrder(i);
            if (p->paramType < 3 || p->paramType > 6) continue;
            coefs++;
            EXPECT_STREQ(p->name, pair[1].name);
            EXPECT_EQ(p->paramType, 3 + kind);
            EXPECT_EQ(p->initValue, 2.0);
            EXPECT_EQ(p->constraint, kind == 3 ? CT_FREE : CT_NONNEGATIVE);
        }
        EXPECT_EQ(coefs, 1);
    }
}

// A series member's starting concentration that follows the master's is left out, and
// named, when the master's parameter name (with its own, longer ids) is the one too long.
TEST(InitFitParams, MemberFollowingAMasterWhoseNameIsTooLongIsNamed) {
    KineticSystem s;
    ASSERT_EQ(s.reactionsAddByFullText("A = B"), 1);
    KineticExperiment* master = s.newExperiment();
    master->mixstepSetDuration(0, 5.0);
    master->observableInstructions.add(strdup("A"));
    s.allocParameterInfo(nullptr);
    KineticExperiment* member = s.addSeriesExperiment(0, s.reagentFindByName("A"), 0, 0);
    // Ids as a project may hold them after edits: the master's has more digits.
    master->id = 100;
    member->id = 1;
    member->slaveToExperimentId = master->id;
    std::string tail = fitInitCondParamName("", member->id, member->mixsteps[0].id);
    std::string species(PARAMNAME_MAXLEN - 1 - tail.size(), 'Q');
    ASSERT_GT(fitInitCondParamName(species.c_str(), master->id, master->mixsteps[0].id).size(),
              (size_t)PARAMNAME_MAXLEN - 1);
    ASSERT_EQ(s.reactionsAddByFullText(("A = " + species).c_str()), 1);
    s.allocParameterInfo(nullptr);
    for (KPI& p : s.paramInfo)
        if (p.type == KPI::PI_INIT_COND) p.fitFlag = 1, p.value = 1.0;
    FitData fd;
    fd.fitSystem = &s;
    fd.fitFuncType = FT_MODEL;
    initFitParams(fd);
    EXPECT_EQ(fd.paramByName(fitInitCondParamName(species.c_str(), member->id, member->mixsteps[0].id).c_str()),
              nullptr);
    EXPECT_NE(fd.paramByName(fitInitCondParamName("A", member->id, member->mixsteps[0].id).c_str()), nullptr);
    EXPECT_EQ(std::string(fd.properties.getS("fitWarning", "")),
              "Not fitted: the starting concentration of '" + species +
                  "', whose name is too long for a fit parameter.");
}
