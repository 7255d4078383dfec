// Residuals and weighting: residual traces and sums against hand-computed values for
// every weighting mode, divisors that cannot be applied, mixing steps, series sums,
// value ranges, the weighting profile and the residuals it weighs, and the fit context.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "kineticbase.h"

namespace {

// Observable row k of the simulation is the line k + t on 0 <= t <= 10, so linear
// interpolation (no smoothing coefficients are built) gives exact simulated values.
void simulateLines(KineticTrace& oc, int rows, double tEnd = 10.0) {
    oc.init(rows, 0, 0, 0);
    for (int c = 0; c <= 10; c++) {
        double t = tEnd * c / 10.0;
        std::vector<double> v((size_t)rows), d((size_t)rows, 1.0);
        for (int r = 0; r < rows; r++) v[(size_t)r] = r + t;
        oc.add(t, v.data(), d.data(), nullptr);
    }
}

// A one-row measured trace; sigma null for a trace without a sigma array.
KineticTrace* measuredTrace(const std::vector<double>& t, const std::vector<double>& y,
                            const std::vector<double>* sigma) {
    KineticTrace* m = new KineticTrace(1, 0);
    for (size_t j = 0; j < t.size(); j++) {
        double s = sigma ? (*sigma)[j] : 0.0;
        m->add(t[j], (double*)&y[j], nullptr, sigma ? &s : nullptr);
    }
    return m;
}

void expectNear(double got, double want) {
    EXPECT_NEAR(got, want, 1e-12 * (1.0 + fabs(want)));
}

}  // namespace

// Observable 1 (simulated 1 + t) measured at t = 1, 2, 4 with values 2.5, 2.0, 6.0:
// raw residuals 0.5, -1.0, 1.0; sigmas 0.5, 0 (counts as 1), 2.0.
TEST(KineticResiduals, EveryWeightingModeAgainstHandValues) {
    const std::vector<double> t = {1, 2, 4}, y = {2.5, 2.0, 6.0}, sig = {0.5, 0.0, 2.0};
    const std::vector<double> raw = {0.5, -1.0, 1.0};
    struct Case {
        const char* what;
        normalizeType mode;
        bool withSigma;
        const char* attr;  // attribute set on the measured trace, or null
        double attrValue;
        normalizeType used;
        std::vector<double> div;  // divisor of each point
        double reported;          // divisor reported for the observable
    };
    const double sigmaAvg = (0.5 + 0.0 + 2.0) / 3.0;
    const std::vector<Case> cases = {
        {"None", ntNone, true, nullptr, 0, ntNone, {1, 1, 1}, 1},
        {"Sigma", ntSigma, true, nullptr, 0, ntSigma, {0.5, 1, 2}, 0.5},
        {"Sigma without a sigma array", ntSigma, false, nullptr, 0, ntNone, {1, 1, 1}, 1},
        {"SigmaAvg", ntSigmaAvg, true, nullptr, 0, ntSigmaAvg, {sigmaAvg, sigmaAvg, sigmaAvg}, sigmaAvg},
        {"SigmaAvg without sigmas", ntSigmaAvg, false, nullptr, 0, ntNone, {1, 1, 1}, 1},
        {"external", ntSigmaAvgExternal, false, "sigmaAvgExternal", 0.25, ntSigmaAvgExternal,
         {0.25, 0.25, 0.25}, 0.25},
        {"external of 0", ntSigmaAvgExternal, false, "sigmaAvgExternal", 0.0, ntNone, {1, 1, 1}, 1},
        {"external absent", ntSigmaAvgExternal, false, nullptr, 0, ntNone, {1, 1, 1}, 1},
        {"fit", ntSigmaAvgAFit, false, "sigmaAvgAFit", 4.0, ntSigmaAvgAFit, {4, 4, 4}, 4},
        {"family", ntSigmaAvgAFitFamily, false, "sigmaAvgAFitFamily", 0.5, ntSigmaAvgAFitFamily,
         {0.5, 0.5, 0.5}, 0.5},
        {"MaxData", ntMaxData, false, nullptr, 0, ntMaxData, {6, 6, 6}, 6},
        {"best: sigma array", (normalizeType)7, true, nullptr, 0, ntSigma, {0.5, 1, 2}, 0.5},
        {"best: fit attribute", (normalizeType)7, false, "sigmaAvgAFit", 2.0, ntSigmaAvgAFit, {2, 2, 2}, 2},
        {"best: nothing", (normalizeType)7, false, nullptr, 0, ntNone, {1, 1, 1}, 1},
        {"trace's own choice", (normalizeType)7, true, "sigmaNormalizeTypeForFit", 6, ntMaxData,
         {6, 6, 6}, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        KineticSystem sys;
        KineticExperiment* e = sys.newExperiment();
        simulateLines(e->traceOC, 2);
        e->measured.add(nullptr);
        KineticTrace* m = measuredTrace(t, y, c.withSigma ? &sig : nullptr);
        if (c.attr && !strcmp(c.attr, "sigmaNormalizeTypeForFit")) {
            m->attributes.putI(c.attr, (int)c.attrValue);
        } else if (c.attr) {
            m->attributes.putD(c.attr, c.attrValue);
        }
        e->measured.add(m);
        v2::ZTLVec<double> divisors;
        e->computeSSEPerObservable(c.mode, &divisors);

        ASSERT_EQ(e->residuals.count, 2);
        EXPECT_EQ(e->residuals.vec[0], nullptr);
        KineticTrace* r = e->residuals.vec[1];
        ASSERT_NE(r, nullptr);
        ASSERT_EQ(r->cols, 3);
        double sse = 0;
        for (int j = 0; j < 3; j++) {
            double want = raw[(size_t)j] / c.div[(size_t)j];
            EXPECT_EQ(r->time[j], t[(size_t)j]);
            expectNear(r->data[j], want);
            sse += want * want;
        }
        expectNear(e->ssePerObservable[1], sse);
        EXPECT_EQ(e->ssePerObservable[0], 0.0);
        EXPECT_EQ(e->normalizeTypePerObservable[0], ntInvalid);
        EXPECT_EQ(e->normalizeTypePerObservable[1], c.used);
        ASSERT_EQ(divisors.count, 2);
        expectNear(divisors[1], c.reported);
        expectNear(e->getExpSSE(), sse);
    }
}

TEST(KineticResiduals, ObservablesWithoutDataHaveNoResiduals) {
    KineticSystem sys;
    KineticExperiment* e = sys.newExperiment();
    simulateLines(e->traceOC, 4);
    KineticTrace empty(1, 0);
    KineticTrace noRows;
    noRows.init(0, 4, 0, 0);
    noRows.cols = 2;  // columns without values, as a damaged file can give
    e->measuredOwned = 0;
    e->measured.add(&empty);  // no columns
    e->measured.add(measuredTrace({0, 5}, {2.0, 5.0}, nullptr));
    e->measured.add(&noRows);
    // observable 3 is beyond the measured list
    e->computeSSEPerObservable(ntNone, nullptr);
    ASSERT_EQ(e->residuals.count, 4);
    EXPECT_EQ(e->residuals.vec[0], nullptr);
    EXPECT_NE(e->residuals.vec[1], nullptr);
    EXPECT_EQ(e->residuals.vec[2], nullptr);
    EXPECT_EQ(e->residuals.vec[3], nullptr);
    const normalizeType used[4] = {ntInvalid, ntNone, ntInvalid, ntInvalid};
    const double sse[4] = {0.0, 1.0 + 1.0, 0.0, 0.0};  // residuals 1 and -1
    for (int k = 0; k < 4; k++) {
        EXPECT_EQ(e->normalizeTypePerObservable[(size_t)k], used[k]) << k;
        expectNear(e->ssePerObservable[(size_t)k], sse[k]);
    }
    delete e->measured[1];
    e->measured.clear();
}

// Divisors of 0 or below would give infinite, NaN or sign-flipped residuals: the
// observable falls back to no weighting, and a bad point sigma counts as 1.
TEST(KineticResiduals, UnusableDivisorsFallBackToOne) {
    struct Case {
        const char* what;
        normalizeType mode;
        std::vector<double> y;
        std::vector<double> sigma;
        normalizeType used;
    };
    const std::vector<Case> cases = {
        {"SigmaAvg of zero sigmas", ntSigmaAvg, {2.5, 2.0}, {0.0, 0.0}, ntNone},
        {"MaxData of zero data", ntMaxData, {0.0, 0.0}, {1, 1}, ntNone},
        {"MaxData of negative data", ntMaxData, {-1.0, -2.0}, {1, 1}, ntNone},
        {"negative point sigmas", ntSigma, {2.5, 2.0}, {-1.0, -4.0}, ntSigma},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        KineticSystem sys;
        KineticExperiment* e = sys.newExperiment();
        simulateLines(e->traceOC, 1);
        e->measured.add(measuredTrace({1, 2}, c.y, &c.sigma));
        v2::ZTLVec<double> divisors;
        e->computeSSEPerObservable(c.mode, &divisors);
        KineticTrace* r = e->residuals.vec[0];
        double sse = 0;
        for (int j = 0; j < 2; j++) {
            double want = c.y[(size_t)j] - (1.0 + j);  // simulated value t at t = 1, 2
            EXPECT_EQ(r->data[j], want);
            sse += want * want;
        }
        EXPECT_TRUE(std::isfinite(e->ssePerObservable[0]));
        expectNear(e->ssePerObservable[0], sse);
        EXPECT_EQ(e->normalizeTypePerObservable[0], c.used);
        EXPECT_EQ(divisors[0], 1.0);
    }
}

TEST(KineticResiduals, NoneAfterMaxDataReportsDivisorOne) {
    KineticSystem sys;
    KineticExperiment* e = sys.newExperiment();
    simulateLines(e->traceOC, 2);
    KineticTrace* a = measuredTrace({1}, {4.0}, nullptr);
    KineticTrace* b = measuredTrace({1}, {4.0}, nullptr);
    b->attributes.putI("sigmaNormalizeTypeForFit", 0);
    a->attributes.putI("sigmaNormalizeTypeForFit", 6);
    e->measured.add(a);
    e->measured.add(b);
    v2::ZTLVec<double> divisors;
    e->computeSSEPerObservable((normalizeType)7, &divisors);
    EXPECT_EQ(divisors[0], 4.0);
    EXPECT_EQ(divisors[1], 1.0);
    expectNear(e->residuals.vec[0]->data[0], (4.0 - 1.0) / 4.0);
    expectNear(e->residuals.vec[1]->data[0], 4.0 - 2.0);
}

// With two steps a measured time is read from the step that holds it, at local time.
TEST(KineticResiduals, MixingStepsAreReadAtLocalTime) {
    KineticSystem sys;
    KineticExperiment* e = sys.newExperiment();
    e->newMixstep(nullptr, 1.0, 1.0);
    simulateLines(e->traceOC, 1, 2.0);          // whole experiment: t
    simulateLines(e->mixsteps[0].trace, 1, 1.0);  // step 0: local t
    e->mixsteps[1].trace.init(1, 0, 0, 0);
    for (int c = 0; c <= 10; c++) {
        double t = 0.1 * c, v = 100.0 + t;
        e->mixsteps[1].trace.add(t, &v, nullptr, nullptr);
    }
    e->measured.add(measuredTrace({0.5, 1.5}, {0.5, 100.5}, nullptr));
    e->computeSSEPerObservable(ntNone, nullptr);
    KineticTrace* r = e->residuals.vec[0];
    expectNear(r->data[0], 0.0);
    expectNear(r->data[1], 0.0);
    EXPECT_EQ(r->time[1], 1.5);

    // An equilibrium experiment reads the whole-experiment trace instead.
    e->viewInfo.putI("isPulseChase", 1);
    e->computeSSEPerObservable(ntNone, nullptr);
    expectNear(e->residuals.vec[0]->data[1], 100.5 - 1.5);
}

TEST(KineticResiduals, SeriesSumAddsTheMembers) {
    KineticSystem sys;
    KineticExperiment* master = sys.newExperiment();
    KineticExperiment* slave = sys.addSeriesExperiment(0, -1, -1, 1);
    KineticExperiment* other = sys.newExperiment();
    master->ssePerObservable.add(1.5);
    master->ssePerObservable.add(2.0);
    slave->ssePerObservable.add(4.0);
    other->ssePerObservable.add(100.0);
    EXPECT_EQ(master->getExpSSE(), 3.5);
    EXPECT_EQ(slave->getSeriesSSE(), 7.5);
    EXPECT_EQ(master->getSeriesSSE(), 7.5);
    EXPECT_EQ(other->getSeriesSSE(), 100.0);
    KineticExperiment* fresh = sys.newExperiment();
    EXPECT_EQ(fresh->getExpSSE(), 0.0);
}

TEST(KineticResiduals, ObservableRangeInsideTheFitWindow) {
    KineticSystem sys;
    KineticExperiment* e = sys.newExperiment();
    double lo = 5, hi = 5;
    e->observablesGetMinMax(lo, hi, 1, 0, 0, 0, -1);
    EXPECT_EQ(lo, 0.0);
    EXPECT_EQ(hi, 0.0);

    e->observableInstructions.add(strdup("A"));
    e->observableInstructions.add(strdup("B"));
    e->mixsteps[0].duration = 6.0;
    e->newMixstep(nullptr, 1.0, 4.0);
    simulateLines(e->traceOC, 2);                             // rows t and 1 + t on [0, 10]
    e->measured.add(measuredTrace({3, 11}, {-7.0, 50.0}, nullptr));  // 11 is outside
    e->observablesGetMinMax(lo, hi, 0, 0, 0, 0, -1);
    EXPECT_EQ(lo, 0.0);
    EXPECT_EQ(hi, 11.0);
    e->observablesGetMinMax(lo, hi, 1, 0, 0, 0, -1);
    EXPECT_EQ(lo, -7.0);
    e->observablesGetMinMax(lo, hi, 0, 0, 0, 1, 1);
    EXPECT_EQ(lo, 1.0);
    e->viewInfo.putI("obs1-plot", 1);
    e->observablesGetMinMax(lo, hi, 0, 1, 0, 0, -1);  // row 0 is not plotted
    EXPECT_EQ(lo, 1.0);
    EXPECT_EQ(hi, 11.0);
    // The window of step 0 ends one dilution time before 6.
    e->mixstepDomain = 0;
    e->observablesGetMinMax(lo, hi, 0, 0, 0, 0, -1);
    EXPECT_EQ(lo, 0.0);
    EXPECT_EQ(hi, 6.0);  // 1 + 5 at t = 5; t = 6 lies beyond the window
    e->mixstepDomain = 1;
    e->observablesGetMinMax(lo, hi, 0, 0, 1, 0, -1);  // derivatives are 1
    EXPECT_EQ(lo, 1.0);
    EXPECT_EQ(hi, 11.0);
}

TEST(KineticResiduals, WeightingProfileExp1) {
    KineticSystem sys;
    KineticExperiment* e = sys.newExperiment();
    simulateLines(e->traceOC, 1);
    e->setWeightingProfileExp1(2, 3, 0.5);
    KineticTrace& w = e->weightingProfile;
    ASSERT_EQ(w.cols, 11);
    EXPECT_EQ(w.rows, 1);
    expectNear(w.data[0], 2.5);
    expectNear(w.data[5], 2 * exp(-1.5) + 0.5);
    expectNear(w.data[10], 2 * exp(-3.0) + 0.5);
    EXPECT_EQ(w.time[10], 10.0);

    // One time point: no span to divide by, and no NaN weight.
    KineticExperiment* one = sys.newExperiment();
    one->traceOC.init(1, 0, 0, 0);
    double v = 1.0;
    one->traceOC.add(3.0, &v, nullptr, nullptr);
    one->setWeightingProfileExp1(2, 3, 0.5);
    ASSERT_EQ(one->weightingProfile.cols, 1);
    EXPECT_EQ(one->weightingProfile.data[0], 2.5);

    KineticExperiment* none = sys.newExperiment();
    none->setWeightingProfileExp1(2, 3, 0.5);
    EXPECT_EQ(none->weightingProfile.cols, 0);
}

// The profile weighs the residuals while "customWeightingProfile" is on: each residual times
// the square root of the profile at its time (linear between the profile's points, its end
// values beyond them); off, or with no profile built, the residuals stand as they are.
TEST(KineticResiduals, WeightingProfileWeighsTheResidualsWhenOn) {
    // Observable 0 (simulated t, read as 10 past its end) measured at 1, 2.5 and 12 with raw
    // residuals 0.5, -1 and 2; the profile w(t) = 0.5 exp(-t / 10) + 0.5 over 0 .. 10.
    const std::vector<double> t = {1, 2.5, 12}, y = {1.5, 1.5, 12.0};
    KineticSystem sys;
    KineticExperiment* e = sys.newExperiment();
    simulateLines(e->traceOC, 1);
    e->measured.add(measuredTrace(t, y, nullptr));
    e->setWeightingProfileExp1(0.5, 1.0, 0.5);
    auto w = [](double x) { return 0.5 * exp(-x / 10) + 0.5; };
    // 2.5 lies halfway between the profile's points at 2 and 3.
    const double weights[3] = {w(1), (w(2) + w(3)) / 2, w(10)};
    const double raw[3] = {0.5, -1.0, 2.0};

    for (int on : {0, 1}) {
        SCOPED_TRACE(on);
        e->viewInfo.putI("customWeightingProfile", on);
        e->computeSSEPerObservable(ntNone, nullptr);
        KineticTrace* r = e->residuals.vec[0];
        ASSERT_NE(r, nullptr);
        double sse = 0;
        for (int j = 0; j < 3; j++) {
            double want = raw[j] * (on ? sqrt(weights[j]) : 1.0);
            expectNear(r->data[j], want);
            expectNear(e->weightingProfileAt(t[(size_t)j]), on ? weights[j] : 1.0);
            sse += want * want;
        }
        expectNear(e->ssePerObservable[0], sse);
    }
    // Before the first time the first value; a profile below 0 weighs nothing.
    expectNear(e->weightingProfileAt(-5), w(0));
    e->setWeightingProfileExp1(-2, 0, 1);
    EXPECT_EQ(e->weightingProfileAt(3), 0.0);
    // On, with no profile built: no weighting.
    KineticExperiment* bare = sys.newExperiment();
    bare->viewInfo.putI("customWeightingProfile", 1);
    EXPECT_EQ(bare->weightingProfileAt(3), 1.0);
}

TEST(KineticResiduals, FitContextResetAndObservableFlags) {
    KineticSystem sys;
    KineticExperiment* master = sys.newExperiment();
    KineticExperiment* slave = sys.addSeriesExperiment(0, -1, -1, 1);
    master->enableObservableFit(3, 0);
    EXPECT_EQ(master->fitContext.observableFitEnabled[3], 1);
    EXPECT_EQ(slave->fitContext.observableFitEnabled[3], 0);
    slave->enableObservableFit(31, 1);
    EXPECT_EQ(master->fitContext.observableFitEnabled[31], 1);
    EXPECT_EQ(slave->fitContext.observableFitEnabled[31], 1);

    fitDataContext& fc = master->fitContext;
    KineticTrace data;
    fc.nObservables = 2;
    fc.spareFitFlags[1] = 7;
    fc.nPointsToFit[0] = 9;
    fc.firstPoint[0] = 2;
    fc.windowBegin = 1;
    fc.windowEnd = 2;
    fc.dataTrace[0] = &data;
    fc.dataRow[0] = 1;
    fc.evalTrace[0] = new KineticTrace;
    master->resetFitContext(0);
    EXPECT_EQ(fc.nObservables, 0);
    EXPECT_EQ(fc.observableFitEnabled[3], 0);
    EXPECT_EQ(fc.nPointsToFit[0], 0);
    EXPECT_EQ(fc.firstPoint[0], 0);
    EXPECT_EQ(fc.windowBegin, 0.0);
    EXPECT_EQ(fc.windowEnd, 0.0);
    EXPECT_EQ(fc.dataTrace[0], nullptr);
    EXPECT_EQ(fc.evalTrace[0], nullptr);
    EXPECT_EQ(fc.spareFitFlags[1], 7);
    master->resetFitContext(1);
    EXPECT_EQ(fc.spareFitFlags[1], 0);
}

TEST(KineticResiduals, ObservableConstantsOfOneExperiment) {
    KineticSystem sys;
    KineticExperiment* e = sys.newExperiment();
    auto param = [&](int type, const char* name) {
        KineticParameterInfo p;
        memset(&p, 0, sizeof p);
        p.type = type;
        p.experiment = -1;
        strcpy(p.name, name);
        sys.paramInfo.add(p);
    };
    param(KineticParameterInfo::PI_REACTION_RATE, "k+1");
    param(KineticParameterInfo::PI_OBS_CONST, "scale");
    param(KineticParameterInfo::PI_OBS_CONST, "offset_1a");
    param(KineticParameterInfo::PI_OBS_CONST, "2.5");
    param(KineticParameterInfo::PI_INIT_COND, "scale");
    e->observableConstants.putI("offset_1a", 0);
    e->observableConstants.putI("2.5", -1);
    e->observableConstants.putI("scale", 1);
    v2::ZTLVec<KineticParameterInfo*> out;
    out.add(nullptr);
    ASSERT_EQ(e->getObservableConstantsForExperiment(out), 2);
    EXPECT_STREQ(out[0]->name, "scale");
    EXPECT_STREQ(out[1]->name, "offset_1a");
    EXPECT_EQ(out[0], &sys.paramInfo[1]);
}
