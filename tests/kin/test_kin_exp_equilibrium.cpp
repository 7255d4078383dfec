// Equilibrium titrations and pulse-chase experiments computed by their slaves into the
// master's simulated observables, titration spacing and the titration profile.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "kin_system.h"
#include "scratch_folder.h"

namespace {

// AB at equilibrium of A + B = AB from totals a0 and b0 with Kd.
double boundAtEquilibrium(double a0, double b0, double kd) {
    double s = a0 + b0 + kd;
    return (s - sqrt(s * s - 4 * a0 * b0)) / 2;
}

// A master experiment titrating `titrant` from `start` to `end` in `points` points and its
// series slave, on a system whose reactions are already typed.
struct TitrationSetup {
    const char* observable;  // nullptr: the master observes nothing
    const char* titrant;
    double start, end;
    int points;
    int steps = 1;  // mixing steps, each `duration` long
    double duration = 40.0;
    int seriesStep = 0;
    const char* kind = "isEquilibrium";
};

// The slave, or nullptr when the series is refused.
TevrolExperiment* addTitration(TevrolSystem& sys, const TitrationSetup& s) {
    KineticExperiment* master = sys.newExperiment();
    if (s.observable) master->observableInstructions.add(strdup(s.observable));
    for (int m = 1; m < s.steps; m++) master->newMixstep(nullptr, 1.0, s.duration);
    master->mixstepSetDuration(0, s.duration);
    master->viewInfo.putI(s.kind, 1);
    master->viewInfo.putD("eqStart", s.start);
    master->viewInfo.putD("eqEnd", s.end);
    master->viewInfo.putI("eqSteps", s.points);
    return dynamic_cast<TevrolExperiment*>(
        sys.addSeriesExperiment(master->getExperimentIndex(), sys.reagentFindByName(s.titrant), s.seriesStep, 0));
}

// "A + B = AB" (k+ = 1, k- = 2, so Kd = 2) whose master observes AB and titrates B
// into A0 = 5 in its series slave.
struct Titration : ::testing::Test {
    TevrolSystem sys;
    TevrolExperiment* master = nullptr;
    TevrolExperiment* slave = nullptr;

    void build(int steps, int seriesStep) {
        ASSERT_EQ(sys.reactionsAddByFullText("A + B = AB"), 1);
        TitrationSetup setup{"AB", "B", 1, 10, 10};
        setup.steps = steps;
        setup.seriesStep = seriesStep;
        slave = addTitration(sys, setup);
        ASSERT_NE(slave, nullptr);
        master = dynamic_cast<TevrolExperiment*>(sys.experiments.vec[0]);
        sys.allocParameterInfo(nullptr);
        sys.paramSetReactionRate(0, 1.0);
        sys.paramSetReactionRate(1, 2.0);
        for (int m = 0; m < steps; m++) {
            // Only the first step holds A; later steps dilute nothing in.
            for (KineticParameterInfo& p : sys.paramInfo)
                if (p.type == KineticParameterInfo::PI_INIT_COND && p.experiment == 0 && p.mixstep == m)
                    p.value = (m == 0 && p.reagent == sys.reagentFindByName("A")) ? 5.0 : 0.0;
        }
        sys.compile();
    }
};

TEST_F(Titration, BoundComplexMatchesTheClosedForm) {
    build(1, 0);
    sys.simulate(1, 0);
    KineticTrace& oc = master->traceOC;
    ASSERT_EQ(oc.cols, 10);
    for (int k = 0; k < 10; k++) {
        double b0 = 1 + k;
        EXPECT_NEAR(oc.time[k], b0, 1e-12);
        double want = boundAtEquilibrium(5, b0, 2);
        EXPECT_NEAR(oc.getColPtr(k)[0], want, 1e-4 * want) << "B0 = " << b0;
    }
    EXPECT_EQ(slave->simState, SIM_SIMULATED);
    sys.simulate(1, 0);
    EXPECT_EQ(oc.cols, 10) << "a second run replaces the points";
    // The master requested alone leaves "simulating" too.
    master->simState = SIM_REQUESTED;
    sys.simulate(0, 0);
    EXPECT_EQ(master->simState, SIM_SIMULATED);
    EXPECT_EQ(slave->simState, SIM_SIMULATED);
}

TEST_F(Titration, IncrementalPointsAddOnlyTheTitrantDifference) {
    build(1, 0);
    master->viewInfo.putI("incrementalTitration", 1);
    sys.simulate(1, 0);
    // Without dilution the totals after each addition are A0 = 5 and B0 = the amount.
    KineticTrace& oc = master->traceOC;
    ASSERT_EQ(oc.cols, 10);
    for (int k = 0; k < 10; k++) {
        double want = boundAtEquilibrium(5, 1 + k, 2);
        EXPECT_NEAR(oc.getColPtr(k)[0], want, 1e-4 * want) << k;
    }
    // The last point started from the previous equilibrium, not from free A and B.
    EXPECT_NEAR(slave->traceC.getColPtr(0)[sys.reagentFindByName("AB")], boundAtEquilibrium(5, 9, 2), 1e-3);
}

TEST_F(Titration, PointsAfterTheSeriesStepAreAppendedPerStep) {
    build(3, 1);
    master->viewInfo.putI("eqSteps", 5);
    for (int run = 0; run < 2; run++) {
        sys.simulate(1, 0);
        // 5 points per step from the series step on.
        EXPECT_EQ(master->traceOC.cols, 10) << "run " << run;
    }
    // The slave alone again: its points replace its earlier ones.
    master->simState = SIM_SIMULATED;
    slave->simState = SIM_REQUESTED;
    sys.simulate(0, 0);
    EXPECT_EQ(master->traceOC.cols, 10);
    EXPECT_GT(master->traceC.cols, 1) << "the master ran its own first step";
    KineticTrace& oc = master->traceOC;
    int old = oc.cols - 10;
    double s1, e1, s2, e2;
    master->eqMixstepInfo(1, s1, e1);
    master->eqMixstepInfo(2, s2, e2);
    EXPECT_NEAR(oc.time[old], s1 + 1, 1e-9);
    EXPECT_NEAR(oc.time[old + 5], s2 + 1, 1e-9);
    EXPECT_NEAR(oc.time[old + 9], s2 + 10, 1e-9);
    // B meets the A of the first step in the series step; the next step, with nothing
    // added and no dilution, stays at that equilibrium.
    const double amounts[] = {1, 3.25, 5.5, 7.75, 10};
    for (int k = 0; k < 5; k++) {
        double want = boundAtEquilibrium(5, amounts[k], 2);
        EXPECT_NEAR(oc.getColPtr(old + k)[0], want, 1e-4 * want) << k;
        EXPECT_NEAR(oc.getColPtr(old + 5 + k)[0], want, 1e-4 * want) << k;
    }
}

TEST_F(Titration, Spacing) {
    build(1, 0);
    const struct {
        double start, end;
        int steps, logSpacing;
        std::vector<double> want;
    } cases[] = {
        {1, 10, 10, 0, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
        {1, 10, 0, 0, {1, 10}},
        {1, 10, 2, 0, {1, 10}},
        {1, 10, 4, 1, {1, pow(10, 1.0 / 3), pow(10, 2.0 / 3), 10}},
        {0, 10, 3, 1, {1e-3, pow(10, -1.0), 10}},  // log spacing from 0 starts at 10^-3
    };
    for (auto& c : cases) {
        master->viewInfo.putD("eqStart", c.start);
        master->viewInfo.putD("eqEnd", c.end);
        master->viewInfo.putI("eqSteps", c.steps);
        master->viewInfo.putI("eqStepsExp", c.logSpacing);
        std::vector<double> v, x;
        ASSERT_EQ(slave->getTitrationPoints(master, v, x), 1);
        ASSERT_EQ(v.size(), c.want.size());
        for (size_t i = 0; i < v.size(); i++) {
            EXPECT_NEAR(v[i], c.want[i], 1e-9 * c.want[i]) << i;
            EXPECT_DOUBLE_EQ(x[i], v[i]);
        }
    }
    master->viewInfo.putD("eqStart", -1);
    std::vector<double> v, x;
    EXPECT_EQ(slave->getTitrationPoints(master, v, x), 0) << "log10 of a negative amount";
}

// Each titration point is a whole simulation: a number of points past the bound is refused
// when the titration runs, whatever put it there, and the experiment still leaves
// "simulating".
TEST_F(Titration, PointsPastTheBoundAreRefused) {
    build(1, 0);
    std::vector<double> v, x;
    for (int n : {KIN_TITRATION_POINTS_MAX + 1, 100000000}) {
        master->viewInfo.putI("eqSteps", n);
        EXPECT_EQ(slave->getTitrationPoints(master, v, x), 0) << n;
    }
    master->viewInfo.putI("eqSteps", KIN_TITRATION_POINTS_MAX);
    ASSERT_EQ(slave->getTitrationPoints(master, v, x), 1);
    EXPECT_EQ(v.size(), (size_t)KIN_TITRATION_POINTS_MAX);
    master->viewInfo.putI("eqSteps", 100000000);
    sys.simulate(1, 0);
    EXPECT_EQ(slave->simState, SIM_SIMULATED);
    EXPECT_LE(master->traceOC.cols, 1);
}

// A stop ends a titration between its points: the points not begun are not computed,
// the master keeps none of the run's columns, and the slave takes the state its runner
// gives stopped runs: by default it needs simulating again; the background simulation,
// which the user stopped, leaves it idle.
TEST_F(Titration, ThreadStopEndsATitrationBetweenItsPoints) {
    build(1, 0);
    for (int stopped : {(int)SIM_NEEDS, (int)SIM_IDLE}) {
        SCOPED_TRACE(stopped);
        if (stopped != SIM_NEEDS) sys.stoppedSimState = stopped;
        std::atomic<int64_t> stop{1};
        ZCancelSignal signal;
        signal.counter = &stop;
        master->simState = SIM_SIMULATED;
        slave->simState = SIM_SIMULATING;
        kineticSetThreadCancel(signal);
        ZMat Q, P;
        sys.getQ(Q);
        sys.getP(Q, slave->getExperimentIndex(), P, 0);
        slave->simulateEquilibriumTevrol(sys.vmd, (double*)P.data);
        kineticSetThreadCancel(ZCancelSignal());
        EXPECT_EQ(slave->simState, stopped);
        EXPECT_EQ(master->traceOC.cols, 0);
        EXPECT_EQ(slave->traceC.cols, 0) << "no point was integrated";
    }
}

// A stop keeps what was there: whether the master ran first (which empties its observables)
// or the slave ran alone, a titration stopped at its first point leaves the master's former
// curve, not an empty one; a run that ends forgets the curve it kept.
TEST_F(Titration, AStoppedTitrationKeepsTheFormerCurve) {
    build(1, 0);
    auto runStopped = [&](TevrolExperiment* e) {
        std::atomic<int64_t> stop{1};
        ZCancelSignal signal;
        signal.counter = &stop;
        e->simState = SIM_SIMULATING;
        kineticSetThreadCancel(signal);
        ZMat Q, P;
        sys.getQ(Q);
        sys.getP(Q, e->getExperimentIndex(), P, 0);
        e->simulateEquilibriumTevrol(sys.vmd, (double*)P.data);
        kineticSetThreadCancel(ZCancelSignal());
    };
    for (int masterFirst : {1, 0}) {
        SCOPED_TRACE(masterFirst ? "the master ran first" : "the slave ran alone");
        sys.paramSetReactionRate(1, 2.0);
        sys.simulate(1, 0);
        ASSERT_EQ(master->traceOC.cols, 10);
        EXPECT_EQ(master->formerObservables, nullptr);
        // Another Kd: a run to its end would give other points.
        sys.paramSetReactionRate(1, 8.0);
        if (masterFirst) {
            ZMat Q, P;
            sys.getQ(Q);
            sys.getP(Q, 0, P, 0);
            master->simulateEquilibriumTevrol(sys.vmd, (double*)P.data);
            EXPECT_EQ(master->traceOC.cols, 0) << "the master's run empties its points";
        }
        runStopped(slave);
        KineticTrace& oc = master->traceOC;
        ASSERT_EQ(oc.cols, 10);
        for (int k = 0; k < 10; k++) {
            EXPECT_NEAR(oc.time[k], 1 + k, 1e-12);
            double want = boundAtEquilibrium(5, 1 + k, 2);
            EXPECT_NEAR(oc.getColPtr(k)[0], want, 1e-4 * want) << k;
        }
        EXPECT_EQ(master->formerObservables, nullptr);
    }
}

// What "New Experiment" makes has no observables: a titration or pulse-chase on it has
// nothing to compute, and its state leaves "simulating" at once.
TEST(TitrationNothing, WithoutObservablesTheRunFinishesAtOnce) {
    for (const char* kind : {"isEquilibrium", "isPulseChase"}) {
        SCOPED_TRACE(kind);
        TevrolSystem sys;
        ASSERT_EQ(sys.reactionsAddByFullText("A + B = AB"), 1);
        TitrationSetup setup{nullptr, "B", 1, 10, 10};
        setup.steps = strcmp(kind, "isPulseChase") ? 1 : 2;
        setup.duration = 2.0;
        setup.kind = kind;
        TevrolExperiment* slave = addTitration(sys, setup);
        ASSERT_NE(slave, nullptr);
        KineticExperiment* master = sys.experiments.vec[0];
        sys.allocParameterInfo(nullptr);
        sys.paramSetReactionRate(0, 1.0);
        sys.compile();
        ASSERT_EQ(slave->slotCount(), 0);
        sys.simulate(1, 0);
        EXPECT_EQ(master->simState, SIM_SIMULATED);
        EXPECT_EQ(slave->simState, SIM_SIMULATED);
    }
}

TEST(TitrationPH, PHTitrantRunsFrom4To6) {
    TevrolSystem sys;
    ASSERT_EQ(sys.reactionsAddByFullText("A + pH = AH"), 1);
    TevrolExperiment* slave = addTitration(sys, {"AH", "pH", 1, 100, 3});
    ASSERT_NE(slave, nullptr);
    KineticExperiment* master = sys.experiments.vec[0];
    std::vector<double> v, x;
    ASSERT_EQ(slave->getTitrationPoints(master, v, x), 1);
    const double wantV[] = {100, 10, 1}, wantX[] = {4, 5, 6};
    for (int i = 0; i < 3; i++) {
        EXPECT_NEAR(v[(size_t)i], wantV[i], 1e-9 * wantV[i]);
        EXPECT_NEAR(x[(size_t)i], wantX[i], 1e-12);
    }
    master->viewInfo.putD("eqStart", 0);
    EXPECT_EQ(slave->getTitrationPoints(master, v, x), 0) << "pH of 0 concentration";
}

// pH 7 to 9 is 0.001 to 0.1 micromolar: its points sit at pH 7, 8 and 9 in the first step's
// block and 9 further on in the second's, each inside the window the fit and the plot
// take of that step (a block as wide as the end concentration left every point outside).
TEST(TitrationPH, PointsLieInTheirStepsWindow) {
    TevrolSystem sys;
    ASSERT_EQ(sys.reactionsAddByFullText("A + pH = AH"), 1);
    TitrationSetup setup{"AH", "pH", 0.001, 0.1, 3};
    setup.steps = 2;
    setup.duration = 10.0;
    ASSERT_NE(addTitration(sys, setup), nullptr);
    KineticExperiment* master = sys.experiments.vec[0];
    sys.allocParameterInfo(nullptr);
    for (KineticParameterInfo& p : sys.paramInfo)
        if (p.type == KineticParameterInfo::PI_INIT_COND && p.mixstep == 0 && p.reagent == sys.reagentFindByName("A"))
            p.value = 1.0;
    sys.compile();
    sys.simulate(1, 0);
    KineticTrace& oc = master->traceOC;
    ASSERT_EQ(oc.cols, 6);
    for (int step = 0; step < 2; step++) {
        double start = 0, end = 0;
        master->eqMixstepInfo(step, start, end);
        for (int k = 0; k < 3; k++) {
            double x = oc.time[step * 3 + k];
            EXPECT_NEAR(x - start, 7.0 + k, 1e-9) << "step " << step << " point " << k;
            EXPECT_LE(x, end + 1e-9) << "step " << step << " point " << k;
        }
    }
}

struct Profile : ::testing::Test {
    TevrolSystem sys;
    TevrolExperiment* e = nullptr;
    ScratchFolder dir;
    void SetUp() override {
        e = dynamic_cast<TevrolExperiment*>(sys.newExperiment());
        e->viewInfo.putS("name", "Experiment 1a");
    }
    int load(const char* text) {
        std::string path = dir.write("profile.txt", text);
        return e->loadTitrationProfile((char*)path.c_str());
    }
};

TEST_F(Profile, PairsAreNormalisedAndNamed) {
    ASSERT_EQ(load("0 0\n10 5\n"), 1);
    KineticTrace& p = e->titrationProfile;
    ASSERT_EQ(p.cols, 2);
    EXPECT_DOUBLE_EQ(p.time[0], 0);
    EXPECT_DOUBLE_EQ(p.data[0], 0);
    EXPECT_DOUBLE_EQ(p.time[1], 1);
    EXPECT_DOUBLE_EQ(p.data[1], 1);
    char buf[256];
    int len = sizeof buf;
    EXPECT_STREQ(p.attributes.getS("name", "", buf, &len), "TP");
    len = sizeof buf;
    EXPECT_EQ(std::string(p.attributes.getS("optime", "", buf, &len)).rfind("Exp1a ", 0), 0u);
    // A profile rising as x squared maps the midpoint of 0..10 to 2.5.
    ASSERT_EQ(load("0 0\n0.5 0.25\n1 1\nnot a number\n"), 1);
    EXPECT_EQ(e->titrationProfile.cols, 3);
    EXPECT_DOUBLE_EQ(e->getTitrationProfileLERP(0, 10, 5), 2.5);
    EXPECT_DOUBLE_EQ(e->getTitrationProfileLERP(0, 10, 7.5), 0.25 * 10 + 0.75 * 0.5 * 10);
}

TEST_F(Profile, UnusableFilesAreRefusedAndTheOldProfileStays) {
    ASSERT_EQ(load("0 0\n10 5\n"), 1);
    const char* bad[] = {"3 4\n", "0 1\n5 1\n", "2 0\n2 3\n", "x y\n"};
    for (const char* text : bad) EXPECT_EQ(load(text), 0) << text;
    EXPECT_EQ(e->loadTitrationProfile((char*)"/nonexistent/profile.txt"), 0);
    EXPECT_EQ(e->titrationProfile.cols, 2);
}

TEST_F(Profile, PointsOutOfOrderAreSorted) {
    ASSERT_EQ(load("1 1\n0 0\n0.5 0.25\n"), 1);
    KineticTrace& p = e->titrationProfile;
    ASSERT_EQ(p.cols, 3);
    EXPECT_DOUBLE_EQ(p.time[0], 0);
    EXPECT_DOUBLE_EQ(p.time[1], 0.5);
    EXPECT_DOUBLE_EQ(p.data[1], 0.25);
    EXPECT_DOUBLE_EQ(e->getTitrationProfileLERP(0, 10, 5), 2.5);
}

TEST_F(Profile, PointsThatAreNotFiniteAreRefused) {
    ASSERT_EQ(load("0 0\n10 5\n"), 1);
    const char* bad[] = {"0 0\nnan 1\n2 2\n", "0 0\n1 inf\n2 2\n", "-infinity 0\n1 1\n", "0 0\n1 1\n2 NAN\n",
                         "0 -1e308\n1 1e308\n", "-1e308 0\n1e308 1\n"};
    for (const char* text : bad) EXPECT_EQ(load(text), 0) << text;
    EXPECT_EQ(e->titrationProfile.cols, 2);
    EXPECT_DOUBLE_EQ(e->getTitrationProfileLERP(0, 10, 5), 5);
}

// A path that names a FIFO would wait for a writer for ever.
TEST_F(Profile, OnlyRegularFilesAreRead) {
    std::string fifo = dir.file("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(e->loadTitrationProfile((char*)fifo.c_str()), 0);
    EXPECT_EQ(e->loadTitrationProfile((char*)dir.path.c_str()), 0);
}

TEST_F(Titration, ProfileWithEqualEndsIsRefused) {
    build(1, 0);
    master->titrationProfile.init(1, 4, 0, 0);
    double y0 = 0, y1 = 1;
    master->titrationProfile.add(0, &y0, nullptr, nullptr);
    master->titrationProfile.add(1, &y1, nullptr, nullptr);
    master->viewInfo.putI("useTitrationProfile", 1);
    master->viewInfo.putD("eqEnd", 1);
    std::vector<double> v, x;
    EXPECT_EQ(slave->getTitrationPoints(master, v, x), 0);
}

}  // namespace

namespace {

// "A = B" (k+ = 1, k- = 0): the master's pulse of 2 time units from A = 1, then a chase of
// 1 unit that adds nothing; the master observes A and the chased ">B".
struct PulseChase : ::testing::Test {
    TevrolSystem sys;
    TevrolExperiment* master = nullptr;
    TevrolExperiment* slave = nullptr;

    void SetUp() override {
        ASSERT_EQ(sys.reactionsAddByFullText("A = B"), 1);
        master = dynamic_cast<TevrolExperiment*>(sys.newExperiment());
        master->observableInstructions.add(strdup("A"));
        master->observableInstructions.add(strdup(">B"));
        master->mixstepSetDuration(0, 2.0);
        master->newMixstep(nullptr, 1.0, 1.0);
        master->viewInfo.putI("isPulseChase", 1);
        slave = dynamic_cast<TevrolExperiment*>(sys.addSeriesExperiment(0, 0, 0, 0));
        ASSERT_NE(slave, nullptr);
        sys.allocParameterInfo(nullptr);
        sys.paramSetReactionRate(0, 1.0);
        sys.paramSetReactionRate(1, 0.0);
        for (KineticParameterInfo& p : sys.paramInfo)
            if (p.type == KineticParameterInfo::PI_INIT_COND) p.value = 0.0;
        sys.compile();
    }
    // The pulse state at the given times and an observable trace of oc columns of 7.
    void setPulse(const std::vector<double>& times, int oc) {
        master->traceC.clear();
        master->traceC.init(2, (int)times.size(), 0, 0);
        for (double t : times) {
            double c[2] = {exp(-t), 1 - exp(-t)};
            master->traceC.add(t, c, nullptr, nullptr);
        }
        master->traceOC.clear();
        master->traceOC.init(2, oc, 0, 0);
        for (int i = 0; i < oc; i++) {
            double v[2] = {7, 7};
            master->traceOC.add(i, v, nullptr, nullptr);
        }
    }
    void chase() {
        ZMat Q, P;
        sys.getQ(Q);
        sys.getP(Q, slave->getExperimentIndex(), P, 0);
        slave->simulatePulseChaseTevrol(sys.vmd, (double*)P.data);
    }
};

TEST_F(PulseChase, ChasedRowsTakeTheChaseOfEachPulseState) {
    setPulse({0, 1, 2, 3}, 4);
    chase();
    // B after the chase: 1 - A(t) e^-1.
    const double want[] = {1 - exp(-1.0), 1 - exp(-2.0), 1 - exp(-2.0), 1 - exp(-2.0)};
    for (int c = 0; c < 4; c++) {
        EXPECT_NEAR(master->traceOC.getColPtr(c)[1], want[c], 1e-4) << c;
        EXPECT_EQ(master->traceOC.getColPtr(c)[0], 7) << "A is no chase row";
    }
}

TEST_F(PulseChase, ColumnsPastThePulseTraceTakeTheLastChase) {
    setPulse({0, 1}, 6);
    chase();
    for (int c = 1; c < 6; c++) EXPECT_NEAR(master->traceOC.getColPtr(c)[1], 1 - exp(-2.0), 1e-4) << c;
}

}  // namespace

namespace {

// A pulse-chase stopped before its chase is done leaves the master's former curve, not the
// new pulse with part of its chase.
TEST_F(PulseChase, AStoppedChaseKeepsTheFormerCurve) {
    for (KineticParameterInfo& p : sys.paramInfo)
        if (p.type == KineticParameterInfo::PI_INIT_COND && p.experiment == 0 && p.mixstep == 0 && p.reagent == 0)
            p.value = 1.0;
    sys.simulate(1, 0);
    ASSERT_GT(master->traceOC.cols, 2);
    std::vector<double> former;
    std::vector<double> times;
    for (int c = 0; c < master->traceOC.cols; c++) {
        former.push_back(master->traceOC.getColPtr(c)[1]);
        times.push_back(master->traceOC.time[c]);
    }
    sys.paramSetReactionRate(0, 3.0);
    ZMat Q, P;
    sys.getQ(Q);
    sys.getP(Q, 0, P, 0);
    master->simulatePulseChaseTevrol(sys.vmd, (double*)P.data);
    std::atomic<int64_t> stop{1};
    ZCancelSignal signal;
    signal.counter = &stop;
    slave->simState = SIM_SIMULATING;
    kineticSetThreadCancel(signal);
    chase();
    kineticSetThreadCancel(ZCancelSignal());
    ASSERT_EQ(master->traceOC.cols, (int)former.size());
    for (int c = 0; c < master->traceOC.cols; c++) {
        EXPECT_EQ(master->traceOC.time[c], times[(size_t)c]) << c;
        EXPECT_EQ(master->traceOC.getColPtr(c)[1], former[(size_t)c]) << c;
    }
    EXPECT_EQ(master->formerObservables, nullptr);
}

TEST_F(PulseChase, MasterRunsThePulseWithoutDerivatives) {
    for (KineticParameterInfo& p : sys.paramInfo)
        if (p.type == KineticParameterInfo::PI_INIT_COND && p.experiment == 0 && p.mixstep == 0 && p.reagent == 0)
            p.value = 1.0;
    ZMat Q, P;
    sys.getQ(Q);
    sys.getP(Q, 0, P, 0);
    master->simulatePulseChaseTevrol(sys.vmd, (double*)P.data);
    ASSERT_GT(master->traceC.cols, 2);
    EXPECT_EQ(master->traceC.derivs, nullptr);
    EXPECT_EQ(master->traceOC.derivs, nullptr);
    double t = master->traceC.time[1];
    EXPECT_NEAR(master->traceC.getColPtr(1)[0], exp(-t), 1e-4);
}

}  // namespace
