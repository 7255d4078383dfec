// Synthetic data: time grids per mixing step, the fit window, logarithmic spacing,
// the simulation's own times, noise models and seeding, and the residuals of the
// generated data.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "kineticbase.h"

namespace {

// Fills a trace with row 0 = slope * (t + offset) at the given local times.
void line(KineticTrace& tr, double tEnd, int cols, double slope, double offset) {
    tr.init(1, 0, 0, 0);
    for (int c = 0; c < cols; c++) {
        // Dividing by cols - 1 puts the last point on tEnd itself, so cols must be at least 2.
        // With tEnd 10 and 11 columns the times are 0, 1 .. 10.
        double t = tEnd * c / (cols - 1), v = slope * (t + offset);
        tr.add(t, &v, nullptr, nullptr);
    }
}

// One plotted observable; the simulation is the line 2t over the whole experiment.
KineticExperiment* oneObservable(KineticSystem& sys) {
    KineticExperiment* e = sys.newExperiment();
    // The entry has to be a heap copy, not a literal: GeneratedFromASimulation releases it with
    // free before putting another name in its place.
    e->observableInstructions.add(strdup("A"));
    e->viewInfo.putI("obs0-plot", 1);
    return e;
}

// Steps of 10 and 5 time units, each step trace in local time.
KineticExperiment* twoSteps(KineticSystem& sys) {
    KineticExperiment* e = oneObservable(sys);
    e->mixsteps[0].duration = 10.0;
    e->newMixstep(nullptr, 1.0, 5.0);
    line(e->traceOC, 15.0, 151, 2.0, 0.0);
    line(e->mixsteps[0].trace, 10.0, 101, 2.0, 0.0);
    // The offset of 10 turns local time back into experiment time, so both traces describe the
    // same line: local 2.5 gives 2 * (2.5 + 10) = 25, the value traceOC holds at 12.5.
    line(e->mixsteps[1].trace, 5.0, 51, 2.0, 10.0);
    return e;
}

// Deletes the traces themselves, so it fits only lists whose entries all came from new; null
// entries are harmless.
void freeAll(v2::ZTLVec<KineticTrace*>& out) {
    for (KineticTrace* t : out) delete t;
    out.clear();
}

}  // namespace

TEST(KineticSynthetic, OneWindowPerMixingStep) {
    KineticSystem sys;
    KineticExperiment* e = twoSteps(sys);
    v2::ZTLVec<KineticTrace*> out;
    // The count of 3 applies to each mixing step, so two steps give 6 points, all joined in the
    // single trace of the one plotted observable.
    EXPECT_EQ(e->measuredCreateFakeForMixsteps(out, 3, 0.0, 1.0, 0, nullptr, 0, 0, 0), 6);
    ASSERT_EQ(out.count, 1);
    KineticTrace* t = out[0];
    ASSERT_EQ(t->cols, 6);
    // The start of 1.0 shifts only the first window; the second begins at 10, not 11. The first
    // window ends 1e-10 short of the step boundary, which keeps time 10 from occurring twice, and
    // its midpoint is (1 + 10 - 1e-10) / 2 = 5.5 - 5e-11.
    const double want[6] = {1, 5.5 - 5e-11, 10 - 1e-10, 10, 12.5, 15};
    for (int c = 0; c < 6; c++) {
        EXPECT_NEAR(t->time[c], want[c], 1e-12) << c;
        EXPECT_NEAR(t->data[c], 2 * want[c], 1e-9) << c;
        ASSERT_NE(t->sigma, nullptr);
        EXPECT_EQ(t->sigma[c], 0.0);
    }
    // N is the total over both steps, not the 3 points requested for each.
    EXPECT_TRUE(t->attributes.isS("source", "Generated: (sigma 0.000, N=6)"));
    freeAll(out);
}

TEST(KineticSynthetic, FitWindowOfOneStepStoresLocalTimes) {
    KineticSystem sys;
    KineticExperiment* e = twoSteps(sys);
    e->mixstepDomain = 1;
    // A non-zero count is planted here so that the last check can tell that generating data resets
    // it.
    e->fitContext.nPointsToFit[4] = 12;
    v2::ZTLVec<KineticTrace*> out;
    EXPECT_EQ(e->measuredCreateFakeForMixsteps(out, 3, 0.0, 0.0, 0, nullptr, 0, 0, 0), 3);
    KineticTrace* t = out[0];
    ASSERT_EQ(t->cols, 3);
    for (int c = 0; c < 3; c++) {
        EXPECT_DOUBLE_EQ(t->time[c], 2.5 * c);
        // Times are local to the second step but values belong to the whole experiment: local 0,
        // 2.5 and 5 must give 20, 25 and 30.
        EXPECT_NEAR(t->data[c], 2 * (10 + 2.5 * c), 1e-9);
    }
    EXPECT_EQ(e->fitContext.nPointsToFit[4], 0);
    freeAll(out);
}

TEST(KineticSynthetic, LogarithmicTimesStartAboveZero) {
    struct Case {
        double firstSimulated;  // smallest non-zero simulated time
        double exponent;        // "minLogscaleExponentX", NAN when absent
        double first;           // expected first point
    };
    // The expected first points equal the smaller of the first simulated time and a cap. Without
    // an exponent the cap is 0.001, so 0.01 becomes 0.001 while 0.0005 stays; an exponent of -1
    // gives a cap of 0.1, and 0.01 stays.
    const std::vector<Case> cases = {
        {0.01, NAN, 0.001},
        {0.0005, NAN, 0.0005},
        {0.01, -1, 0.01},
    };
    for (const Case& c : cases) {
        KineticSystem sys;
        KineticExperiment* e = oneObservable(sys);
        e->traceOC.init(1, 0, 0, 0);
        // The simulation includes time 0, which has no logarithm, so the first non-zero time has
        // to be found behind it.
        for (double t : {0.0, c.firstSimulated, 1.0, 10.0}) {
            double v = 2 * t;
            e->traceOC.add(t, &v, nullptr, nullptr);
        }
        if (!std::isnan(c.exponent)) e->viewInfo.putD("minLogscaleExponentX", c.exponent);
        v2::ZTLVec<KineticTrace*> out;
        e->measuredCreateFakeForMixsteps(out, 5, 0.0, 0.0, 1, nullptr, 0, 0, 0);
        KineticTrace* t = out[0];
        ASSERT_EQ(t->cols, 5);
        EXPECT_NEAR(t->time[0], c.first, 1e-15);
        // The window keeps its length of 10 and is shifted by the first point, so the last point
        // lies slightly beyond the simulated end, at 10.001 in the first case.
        EXPECT_NEAR(t->time[4], c.first + 10.0, 1e-9);
        // Even spacing in log10.
        double step = log10(t->time[1]) - log10(t->time[0]);
        for (int i = 1; i < 4; i++) EXPECT_NEAR(log10(t->time[i + 1]) - log10(t->time[i]), step, 1e-12);
        freeAll(out);
    }
}

// One point: no division by zero, the point is the window start.
TEST(KineticSynthetic, OnePointLiesAtTheWindowStart) {
    for (int logTime : {0, 1}) {
        KineticSystem sys;
        KineticExperiment* e = oneObservable(sys);
        line(e->traceOC, 10.0, 11, 2.0, 0.0);
        v2::ZTLVec<KineticTrace*> out;
        // A start of 2.0 is already above zero, so the logarithmic spacing must leave it alone and
        // agree with the linear one.
        e->measuredCreateFakeForMixsteps(out, 1, 0.0, 2.0, logTime, nullptr, 0, 0, 0);
        ASSERT_EQ(out[0]->cols, 1);
        EXPECT_DOUBLE_EQ(out[0]->time[0], 2.0) << logTime;
        EXPECT_DOUBLE_EQ(out[0]->data[0], 4.0) << logTime;
        freeAll(out);
    }
}

TEST(KineticSynthetic, SimulationTimesWhenNIsNegative) {
    KineticSystem sys;
    KineticExperiment* e = twoSteps(sys);
    e->mixstepDomain = 1;  // times 10 .. 15 in steps of 0.1
    v2::ZTLVec<KineticTrace*> out;
    // The step has 51 simulated times, 10.0 to 15.0. A start of 1.0 counts from the start of the
    // chosen step, which drops the ten times before 11.0 and leaves 41, stored as local 1.0 to
    // 5.0.
    EXPECT_EQ(e->measuredCreateFakeForMixsteps(out, -1, 0.0, 1.0, 0, nullptr, 0, 0, 0), 41);
    KineticTrace* t = out[0];
    ASSERT_EQ(t->cols, 41);
    EXPECT_NEAR(t->time[0], 1.0, 1e-9);
    EXPECT_NEAR(t->time[40], 5.0, 1e-9);
    // Local time 1.0 is experiment time 11, hence 2 * 11 = 22.
    EXPECT_NEAR(t->data[0], 22.0, 1e-9);
    for (int c = 1; c < t->cols; c++) EXPECT_GT(t->time[c], t->time[c - 1]);
    // A second run over the same window replaces its points.
    EXPECT_EQ(e->measuredCreateFakeForMixsteps(out, -1, 0.0, 1.0, 0, nullptr, 0, 0, 0), 41);
    EXPECT_EQ(out[0]->cols, 41);
    freeAll(out);
}

TEST(KineticSynthetic, GivenTimesAndUnplottedRows) {
    KineticSystem sys;
    KineticExperiment* e = oneObservable(sys);
    e->observableInstructions.add(strdup("B"));
    e->observableInstructions.add(strdup("C"));
    e->viewInfo.putI("obs1-plot", 0);
    e->viewInfo.putI("obs2-plot", 1);
    e->traceOC.init(3, 0, 0, 0);
    for (int c = 0; c <= 10; c++) {
        // The offsets 0, 10 and 20 make each value reveal the row it was read from.
        double t = c, v[3] = {t, 10 + t, 20 + t};
        e->traceOC.add(t, v, nullptr, nullptr);
    }
    KineticTrace keep(1, 0);
    v2::ZTLVec<KineticTrace*> out;
    // Slots correspond to observable rows: the null slot receives a new trace, and the slot of the
    // unplotted row 1 must keep its pointer and stay empty.
    out.add(nullptr);
    out.add(&keep);
    double mine[3] = {0.5, 2.0, 7.25};
    double* times[3] = {nullptr, nullptr, mine};
    // Row 0 has no times of its own and gets the even grid 0, 5, 10, while row 2 uses the given
    // ones. The result is 3 although two rows are filled, so it counts points per observable.
    EXPECT_EQ(e->measuredCreateFakeForMixsteps(out, 3, 0.0, 0.0, 0, times, 0, 0, 0), 3);
    ASSERT_EQ(out.count, 3);
    EXPECT_EQ(out[1], &keep);
    EXPECT_EQ(keep.cols, 0);
    EXPECT_EQ(out[0]->time[1], 5.0);
    EXPECT_EQ(out[2]->time[2], 7.25);
    EXPECT_EQ(out[2]->data[2], 27.25);
    // The list also holds the address of a stack object, so freeAll cannot be used here.
    delete out[0];
    delete out[2];
}

TEST(KineticSynthetic, SineDriftWithoutNoiseAddsNothing) {
    KineticSystem sys;
    KineticExperiment* e = oneObservable(sys);
    line(e->traceOC, 10.0, 11, 2.0, 0.0);
    v2::ZTLVec<KineticTrace*> out;
    // The drift parameters 3.0 and 5.0 are non-zero while sigma is 0, so the exact comparison
    // shows that they add nothing by themselves.
    e->measuredCreateFakeForMixsteps(out, 11, 0.0, 0.0, 0, nullptr, 1, 3.0, 5.0);
    for (int c = 0; c < 11; c++) EXPECT_EQ(out[0]->data[c], 2.0 * c);
    e->measuredCreateFakeForMixsteps(out, 11, 0.0, 0.0, 0, nullptr, 7, 3.0, 5.0);
    for (int c = 0; c < 11; c++) EXPECT_EQ(out[0]->data[c], 2.0 * c);
    freeAll(out);
}

// The noise has the requested spread, repeated generations draw different noise, and
// the residuals of noise-free data are zero.
TEST(KineticSynthetic, NoiseSpreadAndFreshDraws) {
    KineticSystem sys;
    KineticExperiment* e = oneObservable(sys);
    line(e->traceOC, 10.0, 11, 2.0, 0.0);
    const int n = 4000;
    const double sigma = 0.1;
    e->measuredCreateFakeForMixsteps(n, 0.0, 0.0, 0, nullptr, 0, 0, 0);
    e->computeSSEPerObservable(ntNone, nullptr);
    EXPECT_NEAR(e->getExpSSE(), 0.0, 1e-18);

    e->measuredCreateFakeForMixsteps(n, sigma, 0.0, 0, nullptr, 0, 0, 0);
    e->computeSSEPerObservable(ntNone, nullptr);
    double meanSquare = e->getExpSSE() / n;
    // The noise-free curve is the simulation itself, so SSE / n estimates the variance, 0.01. For
    // normal noise its relative spread is sqrt(2 / 4000), about 2.2 percent, which puts the 10
    // percent limit at roughly 4.5 standard deviations.
    EXPECT_NEAR(meanSquare, sigma * sigma, 0.1 * sigma * sigma);
    // The values are copied because the next generation replaces the data they are compared with.
    std::vector<double> first(e->measured[0]->data, e->measured[0]->data + n);

    // In Sigma weighting the residuals are standard deviates.
    e->computeSSEPerObservable(ntSigma, nullptr);
    EXPECT_NEAR(e->getExpSSE() / n, 1.0, 0.1);

    for (int again = 0; again < 3; again++) {
        e->measuredCreateFakeForMixsteps(n, sigma, 0.0, 0, nullptr, 0, 0, 0);
        EXPECT_NE(std::vector<double>(e->measured[0]->data, e->measured[0]->data + n), first);
    }
}

TEST(KineticSynthetic, SimpleFormForOneStep) {
    KineticSystem sys;
    KineticExperiment* e = sys.newExperiment();
    e->traceOC.init(2, 0, 0, 0);
    for (int c = 0; c <= 10; c++) {
        double v[2] = {1.0 * c, 5.0};
        e->traceOC.add(c, v, nullptr, nullptr);
    }
    // This earlier trace must not survive beside the new ones: the count afterwards is 2, one for
    // each row of traceOC, not 3.
    e->measured.add(new KineticTrace(1, 0));
    e->measuredCreateFake(0, 0.0);
    ASSERT_EQ(e->measured.count, 2);
    ASSERT_EQ(e->measured[0]->cols, 1000);
    EXPECT_EQ(e->measured[0]->time[0], 0.0);
    // A count of 0 yields 1000 points spaced 10 / 1000 apart with the end left out, so the last is
    // 9.99, unlike the mixing step form, whose grid includes its end.
    EXPECT_NEAR(e->measured[0]->time[999], 9.99, 1e-12);
    EXPECT_NEAR(e->measured[0]->data[500], 5.0, 1e-12);
    EXPECT_EQ(e->measured[1]->data[999], 5.0);

    // For an equilibrium experiment a further call must leave the number of traces unchanged.
    e->equilibriumExperiment = 1;
    e->measuredCreateFake(0, 0.0);
    EXPECT_EQ(e->measured.count, 2);
}

// Through the whole path: mechanism, parameters, compile, simulate, generate, residuals.
TEST(KineticSynthetic, GeneratedFromASimulation) {
    KineticSystem sys;
    ASSERT_EQ(sys.reactionsAddByFullText("A = B"), 1);
    KineticExperiment* e = oneObservable(sys);
    free(e->observableInstructions.vec[0]);
    e->observableInstructions.vec[0] = strdup("B");
    sys.allocParameterInfo(nullptr);  // k+1 = 10, k-1 = 1, A and B start at 1
    sys.compile();
    ASSERT_EQ(sys.simulate(1, 200), 1);
    ASSERT_GT(e->traceOC.cols, 0);

    const int n = 2000;
    e->measuredCreateFakeForMixsteps(n, 0.0, 0.0, 0, nullptr, 0, 0, 0);
    KineticTrace* m = e->measured[0];
    ASSERT_EQ(m->cols, n);
    // A + B stays at 2, so B settles at 2 * 10 / (10 + 1), about 1.818, and approaches it from 1
    // with rate 10 + 1 = 11.
    const double beq = 2.0 * 10.0 / 11.0;
    for (int c : {0, 137, n / 2, n - 1}) {
        double t = m->time[c];
        EXPECT_NEAR(m->data[c], beq + (1.0 - beq) * exp(-11.0 * t), 1e-4) << t;
    }
    e->computeSSEPerObservable(ntNone, nullptr);
    // This limit is far tighter than the 1e-4 above because the residuals compare the data with
    // the simulation they were generated from, so the integration error against the exact solution
    // does not enter.
    EXPECT_NEAR(e->getExpSSE(), 0.0, 1e-20);

    const double sigma = 0.01;
    e->measuredCreateFakeForMixsteps(n, sigma, 0.0, 0, nullptr, 0, 0, 0);
    e->computeSSEPerObservable(ntNone, nullptr);
    // The noise is drawn fresh each run: 0.2 is over six standard deviations of a
    // 2000-point sample variance, so the check never fails by chance.
    EXPECT_NEAR(e->getExpSSE() / n, sigma * sigma, 0.2 * sigma * sigma);
}
