// The simulation driver through the whole path (mechanism text, parameters,
// compile, simulate) against closed forms; mixing steps with dilution, purged
// and held reagents; output modes; observables; refusals and failures.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "kinetic_test_model.h"
#include "kineticbase_vm.h"

namespace {

using namespace kintest;

// A one-experiment model; steps are (dilution, duration) after the first step's duration.
struct Sim {
    KineticSystem s;
    KineticExperiment* e;
    Sim(const char* mechanism, std::vector<double> rates, double firstDuration,
        std::vector<std::pair<double, double>> steps = {}) {
        EXPECT_EQ(s.reactionsAddByFullText(mechanism), 1);
        e = s.newExperiment();
        e->mixstepSetDuration(0, firstDuration);
        for (auto& st : steps) e->newMixstep(nullptr, st.first, st.second);
        e->viewInfo.putD("integratorErrorTolerance", 1e-10);
        alloc();
        for (size_t r = 0; r < rates.size(); r++) s.paramSetReactionRate((int)r, rates[r]);
        for (auto& p : s.paramInfo)
            if (p.type == KPI::PI_INIT_COND) p.value = 0.0;
    }
    // The fixed sequence after a structural edit; values carry over by key.
    void alloc() { s.allocParameterInfo(nullptr); }
    int run(int points) {
        alloc();
        s.compile();
        return s.simulate(1, points);
    }
    double c(int col, const char* reagent) {
        return e->traceC.data[(long)col * e->traceC.rows + s.reagentFindByName(reagent)];
    }
    double dcdt(int col, const char* reagent) {
        return e->traceC.derivs[(long)col * e->traceC.rows + s.reagentFindByName(reagent)];
    }
};

typedef std::function<double(double)> Exact;

// Every recorded point of every species within 1e-6 relative of the closed form.
void expectClosedForm(Sim& m, const std::vector<std::pair<const char*, Exact>>& exact, int minCols) {
    ASSERT_GE(m.e->traceC.cols, minCols);
    for (int col = 0; col < m.e->traceC.cols; col++) {
        double t = m.e->traceC.time[col];
        for (auto& x : exact) {
            double want = x.second(t);
            EXPECT_NEAR(m.c(col, x.first), want, 1e-6 * fabs(want) + 1e-13) << x.first << " at t=" << t;
        }
    }
}

struct ClosedForm {
    const char* name;
    const char* mechanism;
    std::vector<double> rates;
    std::vector<std::pair<const char*, double>> ic;
    std::vector<std::pair<const char*, Exact>> exact;
};

std::vector<ClosedForm> closedForms() {
    const double kf = 3, kr = 1, k2 = 2, a0 = 1, b0 = 0.5, k1 = 1.5, k3 = 0.4;
    const double aEq = kr / (kf + kr);
    return {
        {"A = B to equilibrium", "A = B", {kf, kr}, {{"A", 1.0}},
         {{"A", [=](double t) { return aEq + (1 - aEq) * exp(-(kf + kr) * t); }},
          {"B", [=](double t) { return 1 - (aEq + (1 - aEq) * exp(-(kf + kr) * t)); }}}},
        {"A + B = C, reverse 0", "A + B = C", {k2, 0}, {{"A", a0}, {"B", b0}},
         {{"B", [=](double t) { return (a0 - b0) * b0 / (a0 * exp(k2 * (a0 - b0) * t) - b0); }},
          {"A", [=](double t) { return (a0 - b0) + (a0 - b0) * b0 / (a0 * exp(k2 * (a0 - b0) * t) - b0); }},
          {"C", [=](double t) { return b0 - (a0 - b0) * b0 / (a0 * exp(k2 * (a0 - b0) * t) - b0); }}}},
        {"A = B = C irreversible", "A = B = C", {k1, 0, k3, 0}, {{"A", 1.0}},
         {{"A", [=](double t) { return exp(-k1 * t); }},
          {"B", [=](double t) { return k1 / (k3 - k1) * (exp(-k1 * t) - exp(-k3 * t)); }},
          {"C", [=](double t) {
               return 1 - exp(-k1 * t) - k1 / (k3 - k1) * (exp(-k1 * t) - exp(-k3 * t));
           }}}},
    };
}

TEST(Simulate, ClosedFormsAdaptiveAndFixedStep) {
    for (auto& cf : closedForms()) {
        for (int points : {-1, 41}) {
            SCOPED_TRACE(std::string(cf.name) + (points < 1 ? ", adaptive" : ", fixed step"));
            Sim m(cf.mechanism, cf.rates, 3.0);
            for (auto& ic : cf.ic) setIC(m.s, 0, 0, ic.first, ic.second);
            addObservable(m.e, "A");
            ASSERT_EQ(m.run(points), 1);
            expectClosedForm(m, cf.exact, points < 1 ? 20 : points);
            if (points > 0) {
                ASSERT_EQ(m.e->traceC.cols, points);
                for (int i = 0; i < points; i++) EXPECT_NEAR(m.e->traceC.time[i], 3.0 * i / (points - 1), 1e-12);
            }
            EXPECT_EQ(m.e->traceC.time[m.e->traceC.cols - 1], 3.0);
            // The observable "A" is the concentration of A at every point.
            ASSERT_EQ(m.e->traceOC.cols, m.e->traceC.cols);
            for (int col = 0; col < m.e->traceC.cols; col++) EXPECT_EQ(m.e->traceOC.data[col], m.c(col, "A"));
            EXPECT_EQ(m.e->simState, SIM_SIMULATED);
            EXPECT_EQ(m.e->viewInfo.has("simulationFailed"), 0);
        }
    }
}

// A simulation smooths its new trace in the coefficient matrices of the one it
// replaces: between the recorded points a rerun reads the closed form as the first run
// does, and a rerun too short to smooth reads linearly, never the old coefficients.
TEST(Simulate, RerunsSmoothTheirOwnTrace) {
    ClosedForm cf = closedForms()[0];
    Sim m(cf.mechanism, cf.rates, 3.0);
    setIC(m.s, 0, 0, "A", 1.0);
    addObservable(m.e, "A");
    int a = m.s.reagentFindByName("A");
    std::vector<double> first;
    for (int run = 0; run < 3; run++) {
        SCOPED_TRACE(run);
        ASSERT_EQ(m.run(-1), 1);
        KineticTrace& t = m.e->traceC;
        ASSERT_GT(t.cols, 20);
        ASSERT_EQ(t.polyMat.count, t.rows);
        std::vector<double> mid;
        for (int col = 0; col + 2 < t.cols; col++) {
            double tm = 0.5 * (t.time[col] + t.time[col + 1]), want = cf.exact[0].second(tm);
            mid.push_back(t.getElemSLERP(tm, a));
            EXPECT_NEAR(mid.back(), want, 1e-6 * want) << "t=" << tm;
        }
        if (run == 0) first = mid;
        EXPECT_EQ(mid, first);
    }
    ASSERT_EQ(m.run(2), 1);
    KineticTrace& t = m.e->traceC;
    ASSERT_EQ(t.cols, 2);
    EXPECT_EQ(t.polyMat.count, 0);
    EXPECT_EQ(t.getElemSLERP(1.5, a), t.getElemLERP(1.5, a));
}

// A = B over two steps: step 1 dilutes by 0.5 and adds 0.3 of A and 0.2 of B.
struct TwoSteps : Sim {
    static constexpr double kf = 2, kr = 0.5, d0 = 1, d1 = 2, dil = 0.5;
    TwoSteps() : Sim("A = B", {kf, kr}, d0, {{dil, d1}}) {
        setIC(s, 0, 0, "A", 1.0);
        setIC(s, 0, 1, "A", 0.3);
        setIC(s, 0, 1, "B", 0.2);
    }
    // A relaxing from a0 (total tot) after time t.
    static double relax(double a0, double tot, double t) {
        double eq = tot * kr / (kf + kr);
        return eq + (a0 - eq) * exp(-(kf + kr) * t);
    }
    int firstOfStep1() {
        for (int c = 0; c < e->traceC.cols; c++)
            if (e->traceC.time[c] >= 1.0) return c;
        return -1;
    }
};

TEST(Simulate, TwoMixingStepsWithDilution) {
    for (int points : {-1, 30}) {
        SCOPED_TRACE(points);
        TwoSteps m;
        ASSERT_EQ(m.run(points), 1);
        int first = m.firstOfStep1();
        ASSERT_GT(first, 1);
        double end0 = 1.0 - 1e-10;
        EXPECT_EQ(m.e->traceC.time[first - 1], end0);
        EXPECT_EQ(m.e->traceC.time[first], 1.0);
        EXPECT_EQ(m.e->traceC.time[m.e->traceC.cols - 1], 3.0);
        double aEnd = TwoSteps::relax(1.0, 1.0, end0), bEnd = 1.0 - aEnd;
        double a1 = 0.3 + 0.5 * aEnd, b1 = 0.2 + 0.5 * bEnd;
        EXPECT_NEAR(m.c(first, "A"), a1, 1e-6 * a1);
        EXPECT_NEAR(m.c(first, "B"), b1, 1e-6 * b1);
        for (int col = first; col < m.e->traceC.cols; col++) {
            double t = m.e->traceC.time[col] - 1.0;
            double want = TwoSteps::relax(a1, a1 + b1, t);
            EXPECT_NEAR(m.c(col, "A"), want, 1e-6 * want) << t;
        }
        if (points > 0) {
            EXPECT_EQ(m.e->traceC.cols, 2 * points);
        }
    }
}

// A = B with kf = 1, kr = 3 from B alone; step 1 (duration 1.5) dilutes by 0.25 and
// adds 1.0 of A. Values worked out by hand from A(t) = eq + (A0 - eq) exp(-4 t):
//   step 0: eq = 2 * 3/4 = 1.5, A(0.5) = 1.5 (1 - e^-2) = 1.2969970750638797
//   step 1 starts at A = 1 + 0.25 * 1.29699707506 = 1.32424926876597,
//          B = 0.25 * 0.70300292494 = 0.17575073123403007 (total 1.5, eq 1.125)
//   A(1.0) = 1.125 + 0.19924926876597 e^-2 = 1.1519654562231305
//   A(2.0) = 1.125 + 0.19924926876597 e^-6 = 1.1254938895586528, B = 0.3745061104413472
TEST(Simulate, TwoMixingStepsAgainstHandComputedValues) {
    for (int points : {-1, 31}) {
        SCOPED_TRACE(points);
        Sim m("A = B", {1, 3}, 0.5, {{0.25, 1.5}});
        setIC(m.s, 0, 0, "B", 2.0);
        setIC(m.s, 0, 1, "A", 1.0);
        addObservable(m.e, "A");
        ASSERT_EQ(m.run(points), 1);
        KineticTrace& c = m.e->traceC;
        int first = -1;
        for (int i = 0; i < c.cols && first < 0; i++)
            if (c.time[i] >= 0.5) first = i;
        ASSERT_GT(first, 0);
        EXPECT_EQ(c.time[first - 1], 0.5 - 1e-10);
        EXPECT_EQ(c.time[first], 0.5);
        EXPECT_EQ(c.time[c.cols - 1], 2.0);
        EXPECT_NEAR(m.c(first - 1, "A"), 1.2969970750638797, 1e-7);
        EXPECT_NEAR(m.c(first, "A"), 1.32424926876597, 1e-7);
        EXPECT_NEAR(m.c(first, "B"), 0.17575073123403007, 1e-7);
        EXPECT_NEAR(m.c(c.cols - 1, "A"), 1.1254938895586528, 1e-7);
        EXPECT_NEAR(m.c(c.cols - 1, "B"), 0.3745061104413472, 1e-7);
        // The smoothed observable between the points, in each step.
        EXPECT_NEAR(m.e->getTraceOCSLERP(0.25, 0, 0), 1.5 * (1 - exp(-1.0)), 1e-6);
        EXPECT_NEAR(m.e->getTraceOCSLERP(1.0, 0, 0), 1.1519654562231305, 1e-6);
        if (points > 0) {
            ASSERT_EQ(c.cols, 2 * points);
            for (int i = 0; i < points; i++) EXPECT_NEAR(c.time[first + i], 0.5 + 1.5 * i / (points - 1), 1e-12);
        }
    }
}

// A + A = B counts A twice: dA/dt = -2 k A^2, so A = A0 / (1 + 2 k A0 t) and B = (A0 - A) / 2.
TEST(Simulate, DimerisationConsumesTwoPerReaction) {
    const double k = 0.7, a0 = 1.5;
    for (int points : {-1, 21}) {
        SCOPED_TRACE(points);
        Sim m("A + A = B", {k, 0}, 2.0);
        setIC(m.s, 0, 0, "A", a0);
        addObservable(m.e, "A");
        ASSERT_EQ(m.run(points), 1);
        ASSERT_GE(m.e->traceC.cols, points < 1 ? 10 : points);
        for (int col = 0; col < m.e->traceC.cols; col++) {
            double t = m.e->traceC.time[col], a = a0 / (1 + 2 * k * a0 * t);
            EXPECT_NEAR(m.c(col, "A"), a, 1e-6 * a) << t;
            EXPECT_NEAR(m.c(col, "B"), (a0 - a) / 2, 1e-6 * a) << t;
        }
    }
}

TEST(Simulate, PurgedReagentStartsAtItsInitialConcentration) {
    TwoSteps m;
    m.e->viewInfo.putI("purgeReagentMix1B", 1);
    ASSERT_EQ(m.run(-1), 1);
    int first = m.firstOfStep1();
    EXPECT_EQ(m.c(first, "B"), 0.2);
    double aEnd = TwoSteps::relax(1.0, 1.0, 1.0 - 1e-10);
    EXPECT_NEAR(m.c(first, "A"), 0.3 + 0.5 * aEnd, 1e-7);
}

TEST(Simulate, HeldReagentStaysHeldInBothOutputModes) {
    for (int points : {-1, 25}) {
        SCOPED_TRACE(points);
        TwoSteps m;
        m.e->viewInfo.putI("purgeReagentMix1AHold", 1);
        ASSERT_EQ(m.run(points), 1);
        int first = m.firstOfStep1();
        double aHeld = m.c(first, "A"), b1 = m.c(first, "B");
        EXPECT_NE(m.dcdt(first, "A"), 0.0);  // the first point records the true rate
        for (int col = first + 1; col < m.e->traceC.cols; col++) {
            EXPECT_EQ(m.c(col, "A"), aHeld);
            EXPECT_EQ(m.dcdt(col, "A"), 0.0);
            // B relaxes towards kf * A / kr with A constant.
            double t = m.e->traceC.time[col] - 1.0, eq = TwoSteps::kf * aHeld / TwoSteps::kr;
            double want = eq + (b1 - eq) * exp(-TwoSteps::kr * t);
            EXPECT_NEAR(m.c(col, "B"), want, 1e-6 * want) << t;
        }
        // Step 0 is not held: A moved there.
        EXPECT_LT(m.c(first - 1, "A"), 0.5);
    }
}

TEST(Simulate, OnePointPerStepStillIntegratesTheStep) {
    TwoSteps m;
    ASSERT_EQ(m.run(1), 1);
    ASSERT_EQ(m.e->traceC.cols, 2);
    EXPECT_EQ(m.e->traceC.time[0], 0.0);
    EXPECT_EQ(m.e->traceC.time[1], 1.0);
    double aEnd = TwoSteps::relax(1.0, 1.0, 1.0 - 1e-10);
    EXPECT_NEAR(m.c(1, "A"), 0.3 + 0.5 * aEnd, 1e-7);
}

TEST(Simulate, PartialReagentRestartsAtEachStep) {
    TwoSteps m;
    addObservable(m.e, "A::1");
    ASSERT_EQ(m.run(-1), 1);
    ASSERT_EQ(m.s.partialReagents.count, 1);
    int first = m.firstOfStep1(), p = m.s.reagentCount();
    auto partial = [&](int col) { return m.e->traceC.data[(long)col * m.e->traceC.rows + p]; };
    EXPECT_EQ(partial(0), 0.0);
    EXPECT_EQ(partial(first), 0.0);
    // Over step 0 the partial species follows the net flux of A: A(t) - A(0). Its
    // Jacobian row is left empty, so the integrator tracks it less tightly than A.
    EXPECT_NEAR(partial(first - 1), m.c(first - 1, "A") - 1.0, 1e-5);
}

TEST(Simulate, ObservablesDerivativeOnlyRowsAndStepTraces) {
    TwoSteps m;
    addObservable(m.e, "[DERIV]A");
    addObservable(m.e, "A+B");
    ASSERT_EQ(m.run(-1), 1);
    KineticTrace& oc = m.e->traceOC;
    ASSERT_EQ(oc.cols, m.e->traceC.cols);
    for (int col = 0; col < oc.cols; col++) {
        EXPECT_NEAR(oc.data[col * 2 + 0], m.dcdt(col, "A"), 1e-12);
        EXPECT_NEAR(oc.data[col * 2 + 1], m.c(col, "A") + m.c(col, "B"), 1e-12);
    }
    EXPECT_EQ(oc.attributes.getI("row0_derivative_only"), 1);
    EXPECT_EQ(oc.attributes.has("row1_derivative_only"), 0);
    // Each step's own trace starts at its local time 0.
    EXPECT_GT(m.e->mixsteps[0].trace.cols, 2);
    EXPECT_GT(m.e->mixsteps[1].trace.cols, 2);
    EXPECT_EQ(m.e->mixsteps[1].trace.time[0], 0.0);
    EXPECT_NEAR(m.e->getTraceOCSLERP(1.0 + 1e-9, 1, 0), m.c(m.firstOfStep1(), "A") + m.c(m.firstOfStep1(), "B"),
                1e-6);
}

TEST(Simulate, RatesFollowEachStepsTemperature) {
    Sim m("A = B", {2, 0}, 1.0, {{1.0, 2.0}});
    m.s.viewInfo.putI("rateDependType", KineticSystem::DependTemperature);
    m.alloc();
    setIC(m.s, 0, 0, "A", 1.0);
    const double ea = 10, gas = 0.0083144621, temps[2] = {310, 280};
    m.s.paramGetRateCoefs(0, KPI::PI_TEMPERATURE_COEF)[1].value = ea;
    for (int step = 0; step < 2; step++) m.s.paramGet(KPI::PI_TEMPERATURE, nullptr, 0, step)->value = temps[step];
    ASSERT_EQ(m.run(-1), 1);
    double k0 = 2 * exp(-(ea / gas) * (1 / temps[0] - 1 / 298.0));
    double k1 = 2 * exp(-(ea / gas) * (1 / temps[1] - 1 / 298.0));
    ASSERT_GT(fabs(k0 - k1), 0.5);
    KineticTrace& c = m.e->traceC;
    for (int col = 0; col < c.cols; col++) {
        double t = c.time[col];
        double want = t <= 1.0 - 1e-10 ? exp(-k0 * t) : exp(-k0 * (1.0 - 1e-10)) * exp(-k1 * (t - 1.0));
        EXPECT_NEAR(m.c(col, "A"), want, 1e-6 * want) << t;
    }
}

// The observables of each mixing step read that step's conditions; the point at a
// step's end time (the first point of the next step) still belongs to that step.
TEST(Simulate, ObservablesReadEachStepsConditions) {
    Sim m("A = B", {2, 1}, 1.0, {{1.0, 2.0}});
    m.s.viewInfo.putI("rateDependType", KineticSystem::DependTemperature);
    m.alloc();
    setIC(m.s, 0, 0, "A", 1.0);
    const double temps[2] = {310, 280};
    for (int step = 0; step < 2; step++) m.s.paramGet(KPI::PI_TEMPERATURE, nullptr, 0, step)->value = temps[step];
    addObservable(m.e, "TEMP");
    addObservable(m.e, "CONC*A");
    ASSERT_EQ(m.run(-1), 1);
    KineticTrace& oc = m.e->traceOC;
    ASSERT_EQ(oc.cols, m.e->traceC.cols);
    int seenStep1 = 0;
    for (int col = 0; col < oc.cols; col++) {
        double t = oc.time[col];
        EXPECT_EQ(oc.data[col * 2], t <= 1.0 ? 310.0 : 280.0) << t;
        seenStep1 |= t > 1.0;
        // Without a series reagent the series concentration is 1.
        EXPECT_EQ(oc.data[col * 2 + 1], m.c(col, "A")) << t;
    }
    EXPECT_TRUE(seenStep1);

    // With a series reagent it is that reagent's initial concentration in the step.
    m.e->reagentIndexForSeries = m.s.reagentFindByName("B");
    setIC(m.s, 0, 0, "B", 0.7);
    setIC(m.s, 0, 1, "B", 0.4);
    ASSERT_EQ(m.run(-1), 1);
    for (int col = 0; col < oc.cols; col++) {
        double t = oc.time[col];
        EXPECT_DOUBLE_EQ(oc.data[col * 2 + 1], (t <= 1.0 ? 0.7 : 0.4) * m.c(col, "A")) << t;
    }
}

TEST(Simulate, SingleMoleculeSwitchesARateOff) {
    Sim m("A = B", {3, 1}, 1.0);
    setIC(m.s, 0, 0, "B", 1.0);
    m.e->viewInfo.putI("singleMolecule", 1);
    m.e->viewInfo.putI("singleMoleculeRate1", 1);
    ASSERT_EQ(m.run(5), 1);
    for (int col = 0; col < 5; col++) EXPECT_EQ(m.c(col, "B"), 1.0);
}

TEST(Simulate, OnlyRequestedExperimentsAndUntouchedEditedStates) {
    Sim m("A = B", {1, 1}, 1.0);
    KineticExperiment* second = m.s.newExperiment();
    m.alloc();
    m.s.compile();
    m.e->simState = SIM_REQUESTED;
    second->simState = SIM_NEEDS;
    EXPECT_EQ(m.s.simulate(0, 3), 1);
    EXPECT_EQ(m.e->simState, SIM_SIMULATED);
    EXPECT_EQ(second->simState, SIM_NEEDS);
    EXPECT_EQ(second->traceC.cols, 0);

    // A state an edit set during the run is left alone.
    std::vector<double> P(2 + 5 + 2, 0.0);
    m.e->simState = SIM_NEEDS;
    EXPECT_EQ(m.e->simulate(m.s.vmd, P.data(), 3), 1);
    EXPECT_EQ(m.e->simState, SIM_NEEDS);
}

// An experiment whose turn in the simulation loop waits for the main thread.
struct GatedExperiment : KineticExperiment {
    std::function<void()> gate;
    explicit GatedExperiment(KineticSystem* s) : KineticExperiment(s) {}
    void simulatePulseChaseTevrol(KineticVMCodeD*, double*) override {
        if (gate) gate();
    }
};
struct GatedSystem : KineticSystem {
    KineticExperiment* newExperiment() override {
        KineticExperiment* e = new GatedExperiment(this);
        experiments.add(e);
        return e;
    }
};

// The worker holds the structure mutex for the whole run and the state mutex only
// around each state change, so the main thread can cancel a request that has not
// been reached yet while an earlier experiment simulates.
TEST(Simulate, StatesChangeUnderTheStateMutexWhileTheWorkerRuns) {
    GatedSystem s;
    ASSERT_EQ(s.reactionsAddByFullText("A = B"), 1);
    GatedExperiment* gated = (GatedExperiment*)s.newExperiment();
    KineticExperiment* cancelled = s.newExperiment();
    KineticExperiment* kept = s.newExperiment();
    gated->viewInfo.putI("isPulseChase", 1);
    s.allocParameterInfo(nullptr);
    s.compile();
    std::promise<void> entered, released;
    std::shared_future<void> release = released.get_future().share();
    gated->gate = [&] {
        entered.set_value();
        release.wait();
    };
    for (KineticExperiment* e : {(KineticExperiment*)gated, cancelled, kept}) e->simState = SIM_REQUESTED;
    std::thread worker([&] {
        s.structureMutex.lock();
        s.simulate(0, 5);
        s.structureMutex.unlock();
    });
    entered.get_future().wait();
    s.simulationStateMutex.lock();
    EXPECT_EQ(gated->simState, SIM_SIMULATING);
    EXPECT_EQ(cancelled->simState, SIM_REQUESTED);
    cancelled->simState = SIM_NEEDS;
    s.simulationStateMutex.unlock();
    released.set_value();
    worker.join();
    EXPECT_EQ(cancelled->simState, SIM_NEEDS);
    EXPECT_EQ(cancelled->traceC.cols, 0);
    EXPECT_EQ(kept->simState, SIM_SIMULATED);
    EXPECT_EQ(kept->traceC.cols, 5);
}

TEST(Simulate, NumbersInObservablesAreFixedConstants) {
    Sim m("A = B", {1, 1}, 1.0);
    setIC(m.s, 0, 0, "A", 1.0);
    addObservable(m.e, "2.5e-3*A - 1e+2*B + 0.5");
    ASSERT_EQ(m.run(4), 1);
    EXPECT_EQ(m.e->observableError[0], 0);
    for (int col = 0; col < 4; col++)
        EXPECT_NEAR(m.e->traceOC.data[col], 2.5e-3 * m.c(col, "A") - 1e2 * m.c(col, "B") + 0.5, 1e-12);
}

TEST(Simulate, ObservableConstantsAndFunctionsThroughTheWholePath) {
    Sim m("A = B", {2, 1}, 1.0);
    setIC(m.s, 0, 0, "A", 1.0);
    setIC(m.s, 0, 0, "B", 0.5);
    addObservable(m.e, "eps*ln(A) + pow(x) - log(B)/eps + exp(A*x)");
    addObservable(m.e, "[DERIV]eps*A*B");
    m.alloc();
    m.s.paramGetByName("eps")->value = 3.0;
    m.s.paramGetByName("x")->value = 0.25;
    ASSERT_EQ(m.run(6), 1);
    ASSERT_EQ(m.e->traceOC.cols, 6);
    for (int col = 0; col < 6; col++) {
        double a = m.c(col, "A"), b = m.c(col, "B"), da = m.dcdt(col, "A"), db = m.dcdt(col, "B");
        double want = 3 * log(a) + pow(10.0, 0.25) - log10(b) / 3 + exp(a * 0.25);
        EXPECT_NEAR(m.e->traceOC.data[col * 2], want, 1e-12 * fabs(want));
        double deriv = 3 * (da * b + a * db);
        EXPECT_NEAR(m.e->traceOC.data[col * 2 + 1], deriv, 1e-12 * std::max(1.0, fabs(deriv)));
    }
}

TEST(Simulate, ObservablesWithCompileErrorsAreNotEvaluated) {
    Sim m("A = B", {1, 1}, 1.0);
    setIC(m.s, 0, 0, "A", 1.0);
    addObservable(m.e, "A*");
    addObservable(m.e, "B");
    ASSERT_EQ(m.run(4), 1);
    EXPECT_NE(m.e->observableError[0], 0);
    ASSERT_EQ(m.e->traceOC.cols, 4);
    for (int col = 0; col < 4; col++) {
        EXPECT_EQ(m.e->traceOC.data[col * 2], 0.0);
        EXPECT_EQ(m.e->traceOC.data[col * 2 + 1], m.c(col, "B"));
    }
}

TEST(Simulate, EquilibriumExperimentBeforeItsStepsIntegratesNothing) {
    Sim m("A = B", {1, 1}, 1.0);
    m.e->viewInfo.putI("isEquilibrium", 1);
    m.e->mixstepIndexForSeries = 0;
    m.s.compile();
    std::vector<double> P(2 + 5 + 2, 0.0);
    EXPECT_EQ(m.e->simulate(m.s.vmd, P.data(), -1), 1);
    EXPECT_EQ(m.e->traceC.cols, 0);
}

TEST(Simulate, RefusedBeforeSimulating) {
    struct Case {
        const char* name;
        std::function<void(Sim&)> edit;
    } cases[] = {
        {"zero-length step", [](Sim& m) { m.e->newMixstep(nullptr, 1.0, 0.0); }},
        {"negative step", [](Sim& m) { m.e->mixstepSetDuration(0, -1.0); }},
        {"zero total", [](Sim& m) { m.e->mixstepSetDuration(0, 0.0); }},
        // A step before the last ends the dilution time (1e-10) early: it would end
        // before it started.
        {"step shorter than the dilution time",
         [](Sim& m) {
             m.e->newMixstep(nullptr, 1.0, 1.0);
             m.e->mixstepSetDuration(0, 5e-11);
         }},
        {"step as long as the dilution time",
         [](Sim& m) {
             m.e->newMixstep(nullptr, 1.0, 1.0);
             m.e->mixstepSetDuration(0, 1e-10);
         }},
        {"negative dilution time",
         [](Sim& m) {
             m.e->newMixstep(nullptr, 1.0, 1.0);
             m.e->mixstepDilutionTime = -1e-3;
         }},
        // The integrator refuses tolerances that are negative or not finite.
        {"negative tolerance", [](Sim& m) { m.e->viewInfo.putD("integratorErrorTolerance", -1e-6); }},
        {"tolerance not a number", [](Sim& m) { m.e->viewInfo.putD("integratorErrorTolerance", NAN); }},
    };
    for (auto& k : cases) {
        for (int points : {-1, 5}) {
            SCOPED_TRACE(std::string(k.name) + (points < 1 ? ", adaptive" : ", fixed step"));
            Sim m("A = B", {1, 1}, 1.0);
            k.edit(m);
            EXPECT_EQ(m.run(points), 0);
            EXPECT_EQ(m.e->viewInfo.getI("simulationFailed"), 1);
            EXPECT_EQ(m.e->simState, SIM_SIMULATED);
            EXPECT_EQ(m.e->traceC.cols, 0);
        }
    }
    // The last step ends on time, so it may be shorter than the dilution time.
    Sim last("A = B", {1, 1}, 1.0, {{1.0, 5e-11}});
    EXPECT_EQ(last.run(5), 1);
    EXPECT_EQ(last.e->traceC.time[last.e->traceC.cols - 1], 1.0 + 5e-11);
    KineticSystem empty;
    EXPECT_EQ(empty.reactionsAddByFullText("A"), 0);
    KineticExperiment* e = empty.newExperiment();
    empty.allocParameterInfo(nullptr);
    empty.compile();
    EXPECT_EQ(empty.simulate(1, -1), 0);
    EXPECT_EQ(e->viewInfo.getI("simulationFailed"), 1);
}

// Counts the integrator steps of simulations and raises the flag at step stopAt.
struct StepCounter {
    static std::atomic<int> steps;
    static int stopAt;
    static std::atomic<int64_t> flag;
    static void step() {
        if (++steps == stopAt) flag = 1;
    }
    StepCounter(int at) {
        steps = 0;
        stopAt = at;
        flag = 0;
        kineticStepObserver = step;
    }
    ~StepCounter() { kineticStepObserver = nullptr; }
};
std::atomic<int> StepCounter::steps{0};
int StepCounter::stopAt = 0;
std::atomic<int64_t> StepCounter::flag{0};

// A cancel that comes during a run ends it at the next step, in both output modes and
// in any mixing step: the run reports itself cancelled, no experiment takes the
// stopped run's traces or is marked failed, and each one cut short needs simulating again.
TEST(Simulate, CancelStopsAtTheNextStepAndKeepsTheFormerTraces) {
    for (int points : {-1, 40}) {
        Sim m("A = B", {3, 1}, 5.0, {{1.0, 5.0}});
        setIC(m.s, 0, 0, "A", 1.0);
        int steps = 0;
        {
            StepCounter all(1 << 30);
            ASSERT_EQ(m.run(points), 1);
            steps = StepCounter::steps;
        }
        // The former run, with other rates and a second experiment after the first.
        KineticExperiment* second = m.s.newExperiment();
        second->mixstepSetDuration(0, 5.0);
        m.s.paramSetReactionRate(0, 1.0);
        ASSERT_EQ(m.run(points), 1);
        KineticTrace before;
        before.copy(m.e->traceC);
        int secondCols = second->traceC.cols;
        ASSERT_GT(before.cols, 2);
        m.s.paramSetReactionRate(0, 3.0);
        // In the first mixing step, and near the end of the second.
        for (int stopAt : {5, steps - 3}) {
            SCOPED_TRACE(std::to_string(points) + " " + std::to_string(stopAt));
            StepCounter counter(stopAt);
            ZCancelSignal signal;
            signal.counter = &StepCounter::flag;
            kineticSetThreadCancel(signal);
            EXPECT_EQ(m.s.simulate(1, points), 0);
            EXPECT_EQ(kineticCancelled(), 1);
            kineticSetThreadCancel(ZCancelSignal());
            // The step that saw the flag is the last one.
            EXPECT_EQ(StepCounter::steps.load(), stopAt + 1);
            ASSERT_EQ(m.e->traceC.cols, before.cols);
            EXPECT_EQ(memcmp(m.e->traceC.data, before.data, sizeof(double) * before.cols * before.rows), 0);
            EXPECT_EQ(m.e->simState, SIM_NEEDS);
            EXPECT_EQ(m.e->viewInfo.has("simulationFailed"), 0);
            EXPECT_EQ(second->traceC.cols, secondCols);
            EXPECT_EQ(second->simState, SIM_SIMULATED);
            EXPECT_EQ(kineticCancelled(), 0);
        }
        EXPECT_EQ(m.s.simulate(1, points), 1);
        EXPECT_NE(m.e->traceC.cols, 0);
    }
}

TEST(Simulate, IntegratorFailureMarksTheExperiment) {
    // A negative rate for A + A makes A blow up in finite time near t = 1/(2e6).
    Sim m("A + A = B", {-1e6, 0}, 1.0, {{1.0, 1.0}});
    setIC(m.s, 0, 0, "A", 1.0);
    ASSERT_EQ(m.run(-1), 0);
    EXPECT_EQ(m.e->viewInfo.getI("simulationFailed"), 1);
    double reached = m.e->viewInfo.getD("simulationFailedTime");
    EXPECT_GT(reached, 0.0);
    EXPECT_LT(reached, 1e-5);
    EXPECT_EQ(m.e->simState, SIM_SIMULATED);
    // A later successful run clears the mark.
    m.s.paramSetReactionRate(0, 1.0);
    ASSERT_EQ(m.run(-1), 1);
    EXPECT_EQ(m.e->viewInfo.has("simulationFailed"), 0);
}

// Sets the trace budget for a scope.
struct TraceBudget {
    long long saved;
    explicit TraceBudget(long long bytes) : saved(kineticSetTraceBudget(bytes)) {}
    ~TraceBudget() { kineticSetTraceBudget(saved); }
};

// Trial rates of a fit of "A = B\nB = C" (the fuzz seed "full") hold the step to
// rounding-noise size over the whole span, so the run cannot finish.
struct CannotFinish : Sim {
    explicit CannotFinish(std::vector<std::pair<double, double>> steps = {})
        : Sim("A = B\nB = C", {1.9361232670844197e24, 4.9055104881698369e14, 185.26629354759879, 1489053.5558753938},
              3.0, steps) {
        e->viewInfo.putD("integratorErrorTolerance", 0.0);
        e->viewInfo.putS("name", "Experiment 1a");
        setIC(s, 0, 0, "A", 1.0);
        setIC(s, 0, 0, "B", 1.0);
    }
};

// Recording every step the run ends where its trace and what follows from it would pass
// the memory budget; recording output points it ends at a step budget its caller set
// (its points alone never fill a budget). Each fails naming the experiment, the time
// reached and the budget. Every step of A, B and C costs 8 (1 + 2 * 3) bytes of trace
// and 8 * 6 * 3 + 1 of smoothing: 1 MiB holds 1048576 / 201 = 5216 points.
TEST(Simulate, CostBudgetsEndARunThatCannotFinish) {
    const struct {
        int points, stepBudget;
        const char* says;
    } cases[] = {
        {-1, 0, "its trace would pass the memory budget of 1 MiB (5216 points of 3 species)"},
        {40, 5000, "the run passed its budget of 5000 integrator steps"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.says);
        CannotFinish m;
        TraceBudget budget(1 << 20);
        StepCounter counter(1 << 30);
        kineticSetThreadStepBudget(c.stepBudget);
        testing::internal::CaptureStdout();
        int ok = m.run(c.points);
        std::string out = testing::internal::GetCapturedStdout();
        kineticSetThreadStepBudget(0);
        ASSERT_EQ(ok, 0);
        EXPECT_NE(out.find("('Experiment 1a') failed at t = "), std::string::npos) << out;
        EXPECT_NE(out.find(c.says), std::string::npos) << out;
        // The observer also sees the calls that reach an output point.
        int limit = c.stepBudget ? c.stepBudget : 5216;
        EXPECT_GE(StepCounter::steps.load(), limit - 41);
        EXPECT_LE(StepCounter::steps.load(), limit + 40);
        EXPECT_EQ(m.e->viewInfo.getI("simulationFailed"), 1);
        double reached = m.e->viewInfo.getD("simulationFailedTime");
        EXPECT_GT(reached, 0.0);
        EXPECT_LT(reached, 3.0);
        EXPECT_EQ(m.e->simState, SIM_SIMULATED);
    }
}

// What a run past the memory budget is charged per point: its trace, the smoothing of
// the species, and the observables with their derivatives and smoothing, once more
// when several mixing steps each get their share (bytes by hand: a trace of r rows takes
// 8 (1 + 2 r) per point, a quintic smoothing 48 r + 1, a cubic one 16 r + 1). Such a run
// fails at the point that would not fit, its trace neither smoothed nor evaluated, and
// the traces of the experiment's former run go with it: they belong to other values.
TEST(Simulate, MemoryBudgetCountsWhatTheRunMakesOfItsTrace) {
    const struct {
        const char* name;
        int observable, mixsteps, cubic;
        long long perPoint;
    } cases[] = {
        {"species alone", 0, 1, 0, 56 + 145},
        {"an observable", 1, 1, 0, 56 + 145 + 24 + 49},
        {"an observable over two mixing steps", 1, 2, 0, 56 + 145 + 24 + 24 + 49},
        {"cubic smoothing", 1, 1, 1, 56 + 49 + 24 + 17},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::pair<double, double>> steps;
        if (c.mixsteps == 2) steps.push_back({1.0, 1.0});
        CannotFinish m(steps);
        if (c.observable) addObservable(m.e, "A + B");
        // A former run with tame rates leaves traces behind.
        std::vector<double> rates;
        for (int i = 0; i < 4; i++) rates.push_back(m.s.paramGetReactionRate(i));
        for (int i = 0; i < 4; i++) m.s.paramSetReactionRate(i, 1.0);
        ASSERT_EQ(m.run(-1), 1);
        ASSERT_GT(m.e->traceC.cols, 1);
        ASSERT_EQ(m.e->traceOC.cols, c.observable ? m.e->traceC.cols : 0);
        for (int i = 0; i < 4; i++) m.s.paramSetReactionRate(i, rates[(size_t)i]);
        int savedCubic = Kin_simSmoothing3;
        Kin_simSmoothing3 = c.cubic;
        long long bytes = 1 << 20;
        TraceBudget budget(bytes);
        testing::internal::CaptureStdout();
        int ok = m.run(-1);
        std::string out = testing::internal::GetCapturedStdout();
        Kin_simSmoothing3 = savedCubic;
        ASSERT_EQ(ok, 0);
        std::string says = "('Experiment 1a') failed at t = ";
        EXPECT_NE(out.find(says), std::string::npos) << out;
        says = "its trace would pass the memory budget of 1 MiB (" + std::to_string(bytes / c.perPoint) +
               " points of 3 species)";
        EXPECT_NE(out.find(says), std::string::npos) << out;
        EXPECT_EQ(m.e->viewInfo.getI("simulationFailed"), 1);
        EXPECT_GT(m.e->viewInfo.getD("simulationFailedTime"), 0.0);
        EXPECT_EQ(m.e->traceC.cols, 0);
        EXPECT_EQ(m.e->traceC.polyMat.count, 0);
        EXPECT_EQ(m.e->traceOC.cols, 0);
        EXPECT_EQ(m.e->traceOC.polyMat.count, 0);
        for (int i = 0; i < m.e->mixstepCount; i++) EXPECT_EQ(m.e->mixsteps[i].trace.cols, 0);
        // Values that finish bring the traces back.
        for (int i = 0; i < 4; i++) m.s.paramSetReactionRate(i, 1.0);
        EXPECT_EQ(m.run(-1), 1);
        EXPECT_GT(m.e->traceC.cols, 1);
        EXPECT_EQ(m.e->viewInfo.has("simulationFailed"), 0);
    }
}

// The trace grows by doubling and holds its old arrays beside the new ones while it
// grows, so with nothing to follow the run its last growth takes only what the budget
// leaves beside the former arrays. A, B and C take 56 bytes a point: 1 MiB holds 18724,
// but from 8192 points the trace may grow only to 18724 - 8192 = 10532, and from there
// not at all.
TEST(Simulate, MemoryBudgetCountsTheTraceGrowing) {
    CannotFinish m;
    m.alloc();
    m.s.compile();
    TraceBudget budget(1 << 20);
    KineticIntegrator ki(KI_ROSENBROCK_STIFFLY_STABLE, m.s.vmd, 1e-7, 1e-7, nullptr);
    ki.bytesPerPointAfterRun = 0;
    ZMat Q, P;
    m.s.getQ(Q);
    m.s.getP(Q, 0, P, 0);
    std::vector<double> c0 = {1.0, 1.0, 0.0, 0.0};
    EXPECT_EQ(ki.integrateD(c0.data(), (double*)P.data, 3.0, 0.0, 0.0, nullptr), 1);
    EXPECT_EQ(ki.integrator->status, KIN_TRACE_OVER_BUDGET);
    EXPECT_EQ(ki.traceC.cols, 10532);
    EXPECT_EQ(ki.traceC.colsAlloced, 10532);
}

// A step budget counts from when it is set and holds until lifted: a run within it
// succeeds, and the same run after the budget is spent fails at once.
TEST(Simulate, StepBudgetCountsFromWhenItIsSet) {
    Sim m("A = B", {3, 1}, 5.0);
    setIC(m.s, 0, 0, "A", 1.0);
    long long before = kineticThreadSteps();
    ASSERT_EQ(m.run(-1), 1);
    long long steps = kineticThreadSteps() - before;
    ASSERT_GT(steps, 10);
    kineticSetThreadStepBudget(steps + steps / 2);
    before = kineticThreadSteps();
    EXPECT_EQ(m.run(-1), 1);
    EXPECT_EQ(kineticThreadSteps() - before, steps);
    EXPECT_EQ(m.run(-1), 0);
    kineticSetThreadStepBudget(0);
    EXPECT_EQ(m.run(-1), 1);
}

// The Oregonator test problem (y1' = 77.27 (y2 + y1 (1 - 8.375e-6 y1 - y2)), y2' = (y3 -
// (1 + y1) y2) / 77.27, y3' = 0.161 (y1 - y3), y = (1, 2, 3) at 0) written as mass-action
// reactions of X, Y, Z; P and Q take what leaves.
const char* kOregonator =
    "Y = X + Y\nX + Y = Y\nX + Y = X\nX = X + X\nX + X = X\nZ = Y + Z\nY = P\nX = X + Z\nZ = Q";
const std::vector<double> kOregonatorRates = {77.27, 0, 77.27, 0, 1 / 77.27, 0, 77.27,  0, 77.27 * 8.375e-6,
                                              0,     1 / 77.27, 0, 1 / 77.27, 0, 0.161, 0, 0.161, 0};

// Times at which species r rises through level, between recorded points.
std::vector<double> upCrossings(Sim& m, const char* r, double level) {
    std::vector<double> at;
    for (int c = 1; c < m.e->traceC.cols; c++) {
        double a = m.c(c - 1, r), b = m.c(c, r);
        if (a < level && b >= level) {
            double t0 = m.e->traceC.time[c - 1], t1 = m.e->traceC.time[c];
            at.push_back(t0 + (t1 - t0) * (level - a) / (b - a));
        }
    }
    return at;
}

// Long oscillator runs at the program's default tolerance and a tighter one take hundreds
// of thousands of steps, and finish. The Oregonator over 119 periods: its spikes (X rising
// through 1e4) as scipy 1.10 finds them (solve_ivp, "Radau", rtol and atol 1e-10, analytic
// Jacobian: 119 spikes, the first at t = 20.38, the last at 35757.63; X stays within 1 and
// 117846).
TEST(Simulate, OregonatorOverOneHundredNineteenPeriodsFinishes) {
    for (double tol : {1e-7, 1e-9}) {
        SCOPED_TRACE(tol);
        Sim m(kOregonator, kOregonatorRates, 36000.0);
        m.e->viewInfo.putD("integratorErrorTolerance", tol);
        setIC(m.s, 0, 0, "X", 1.0);
        setIC(m.s, 0, 0, "Y", 2.0);
        setIC(m.s, 0, 0, "Z", 3.0);
        StepCounter counter(1 << 30);
        ASSERT_EQ(m.run(-1), 1);
        EXPECT_GT(StepCounter::steps.load(), 100000);
        EXPECT_EQ(m.e->traceC.time[m.e->traceC.cols - 1], 36000.0);
        std::vector<double> spikes = upCrossings(m, "X", 1e4);
        ASSERT_EQ(spikes.size(), 119u);
        EXPECT_NEAR(spikes.front(), 20.38, 0.05);
        EXPECT_NEAR(spikes.back(), 35757.63, 0.5);
    }
}

// A run recording only its output points keeps nothing between them, so only its points
// count against the memory budget: the Oregonator over 119 periods, hundreds of thousands
// of steps, finishes within 64 KiB, while recording every step it fails at the budget
// once its trace, smoothing included, reaches 65536 / (8 * 11 + 48 * 5 + 1) = 199 points.
TEST(Simulate, OutputPointsOfALongOscillatorFinishWithinASmallBudget) {
    for (int points : {-1, 100}) {
        SCOPED_TRACE(points);
        Sim m(kOregonator, kOregonatorRates, 36000.0);
        m.e->viewInfo.putD("integratorErrorTolerance", 1e-7);
        setIC(m.s, 0, 0, "X", 1.0);
        setIC(m.s, 0, 0, "Y", 2.0);
        setIC(m.s, 0, 0, "Z", 3.0);
        TraceBudget budget(64 << 10);
        StepCounter counter(1 << 30);
        testing::internal::CaptureStdout();
        int ok = m.run(points);
        std::string out = testing::internal::GetCapturedStdout();
        if (points < 1) {
            EXPECT_EQ(ok, 0);
            EXPECT_NE(out.find("its trace would pass the memory budget of 64 KiB (199 points of 5 species)"),
                      std::string::npos) << out;
            continue;
        }
        ASSERT_EQ(ok, 1) << out;
        EXPECT_GT(StepCounter::steps.load(), 100000);
        ASSERT_EQ(m.e->traceC.cols, 100);
        EXPECT_EQ(m.e->traceC.time[99], 36000.0);
        for (int c = 0; c < 100; c++) {
            EXPECT_GT(m.c(c, "X"), 0.5);
            EXPECT_LT(m.c(c, "X"), 2e5);
        }
    }
}

// A stop from another thread ends a long run at the step after it, in both output modes:
// the run reports itself cancelled and the experiment needs simulating again.
TEST(SimulateThread, StopEndsALongRunPromptly) {
    for (int points : {-1, 40}) {
        SCOPED_TRACE(points);
        Sim m(kOregonator, kOregonatorRates, 36000.0);
        m.e->viewInfo.putD("integratorErrorTolerance", 1e-7);
        setIC(m.s, 0, 0, "X", 1.0);
        setIC(m.s, 0, 0, "Y", 2.0);
        setIC(m.s, 0, 0, "Z", 3.0);
        m.alloc();
        m.s.compile();
        StepCounter counter(1 << 30);
        std::atomic<int64_t> stop{0};
        int result = -1, cancelled = -1;
        std::thread worker([&] {
            ZCancelSignal signal;
            signal.counter = &stop;
            kineticSetThreadCancel(signal);
            result = m.s.simulate(1, points);
            cancelled = kineticCancelled();
            kineticSetThreadCancel(ZCancelSignal());
        });
        while (StepCounter::steps.load() < 2000) std::this_thread::yield();
        stop = 1;
        int atStop = StepCounter::steps.load();
        worker.join();
        EXPECT_EQ(result, 0);
        EXPECT_EQ(cancelled, 1);
        EXPECT_LE(StepCounter::steps.load(), atStop + 2);
        EXPECT_EQ(m.e->simState, SIM_NEEDS);
        EXPECT_EQ(m.e->viewInfo.has("simulationFailed"), 0);
    }
}

// Lotka-Volterra (X' = X - X Y, Y' = X Y - Y) to t = 10,000, over 1,500 periods: its first
// integral V = X - ln X + Y - ln Y holds along the whole run.
TEST(Simulate, LotkaVolterraOverThousandsOfPeriodsFinishes) {
    for (double tol : {1e-7, 1e-9}) {
        SCOPED_TRACE(tol);
        Sim m("X = X + X\nX + Y = Y + Y\nY = W", {1, 0, 1, 0, 1, 0}, 10000.0);
        m.e->viewInfo.putD("integratorErrorTolerance", tol);
        setIC(m.s, 0, 0, "X", 2.0);
        setIC(m.s, 0, 0, "Y", 1.0);
        StepCounter counter(1 << 30);
        ASSERT_EQ(m.run(-1), 1);
        EXPECT_GT(StepCounter::steps.load(), 100000);
        EXPECT_EQ(m.e->traceC.time[m.e->traceC.cols - 1], 10000.0);
        auto V = [&](int c) { return m.c(c, "X") - log(m.c(c, "X")) + m.c(c, "Y") - log(m.c(c, "Y")); };
        double v0 = 2.0 - log(2.0) + 1.0;
        double worst = 0.0;
        for (int c = 0; c < m.e->traceC.cols; c++) worst = std::max(worst, fabs(V(c) - v0));
        EXPECT_LT(worst, 1e3 * tol);
    }
}

// The chemical test problem as a mechanism, over the span of its test set: the first
// step (a thousandth of the span) is far too large and shrinks. y at 1e11 computed once
// with scipy 1.10 (solve_ivp, method "Radau", rtol 1e-12, atol 1e-22, analytic Jacobian).
TEST(Simulate, ChemicalTestProblemRunsToOneHundredBillion) {
    const double want[3] = {2.0833401496993261e-08, 8.3333607703269229e-14, 0.99999997916651373};
    const double early04[3] = {0.9851721, 3.386395e-5, 0.0147940}, early40[3] = {0.7158271, 9.185535e-6, 0.2841637};
    for (double tol : {1e-6, 1e-8}) {
        SCOPED_TRACE(tol);
        Sim m("A = B\nB + B = C + B\nB + C = A + C", {0.04, 0, 3e7, 0, 1e4, 0}, 1e11);
        m.e->viewInfo.putD("integratorErrorTolerance", tol);
        setIC(m.s, 0, 0, "A", 1.0);
        ASSERT_EQ(m.run(-1), 1);
        int last = m.e->traceC.cols - 1;
        EXPECT_EQ(m.e->traceC.time[last], 1e11);
        const char* names[3] = {"A", "B", "C"};
        for (int i = 0; i < 3; i++) EXPECT_NEAR(m.c(last, names[i]), want[i], 10 * tol * (1 + want[i])) << names[i];
        // Its trace holds the early values too (the test set's references at t = 0.4 and 40).
        for (int i = 0; i < 3; i++) {
            int r = m.s.reagentFindByName(names[i]);
            EXPECT_NEAR(m.e->traceC.getElemSLERP(0.4, r), early04[i], 1e-3 * early04[i]) << names[i];
            EXPECT_NEAR(m.e->traceC.getElemSLERP(40, r), early40[i], 1e-3 * early40[i]) << names[i];
        }
    }
}

// A first step of a thousandth of a long run can pass over the start's fast transient:
// its stiff decay takes both embedded solutions to the end, the error estimate is small,
// and the recorded trace overshot by the start's slope times the step (B near 1e8 at
// mid-step where it is 0.5, and the whole early rise missing). The start is resolved:
// the decay A = B (k = 1 each way) read anywhere on [0, 3] from runs of 1e9 to 1e13.
TEST(Simulate, AFastStartIsResolvedOverALongRun) {
    struct Case {
        double duration, tol;
    } cases[] = {{1e9, 1e-6}, {1e12, 1e-8}, {1e13, 1e-6}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.duration);
        Sim m("A = B", {1, 1}, c.duration);
        m.e->viewInfo.putD("integratorErrorTolerance", c.tol);
        setIC(m.s, 0, 0, "A", 1.0);
        ASSERT_EQ(m.run(-1), 1);
        int b = m.s.reagentFindByName("B");
        for (double t = 0.05; t <= 3.0; t += 0.05)
            EXPECT_NEAR(m.e->traceC.getElemSLERP(t, b), 0.5 * (1 - exp(-2 * t)), 100 * c.tol) << t;
        EXPECT_NEAR(m.c(m.e->traceC.cols - 1, "B"), 0.5, 100 * c.tol);
    }
}

}  // namespace
