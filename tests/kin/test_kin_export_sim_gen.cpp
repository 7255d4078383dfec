// Data sets made for the text exports: simulation samples, residuals, SVD overlays,
// fitted-function curves and the curves of the DuvAvovi boundary fits, checked against
// the closed form of A -> B and hand-computed residuals.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "fitdata.h"
#include "kin_duvavovi2.h"
#include "kin_duvavovi_bounds.h"
#include "kin_export_sim.h"
#include "kin_project.h"
#include "kin_system.h"
#include "export_fixture.h"
#include "kin_tuning.h"
#include "model_fit_fixture.h"

namespace {

using modelfit::makeTrace;
using modelfit::setMeasured;

// A(t) of A -> B from A0 = a0.
double decay(double a0, double k, double t) {
    return a0 * exp(-k * t);
}

// "A = B" in a plug-in system: one master of one step of `duration` observing obs (all
// plotted), with `slaves` series members; member i starts from A0 = 1 + i. k2 = 0 makes
// it A -> B.
void build(TevrolSystem& s, double k1, double k2, const std::vector<const char*>& obs, int slaves = 0,
           double duration = 5.0) {
    // A failed ASSERT leaves only this helper, not the calling test, which then runs on with a
    // half-built system. When several checks fail together, look here first.
    ASSERT_EQ(s.reactionsAddByFullText("A = B"), 1);
    KineticExperiment* m = s.newExperiment();
    m->mixstepSetDuration(0, duration);
    for (size_t i = 0; i < obs.size(); i++) {
        m->observableInstructions.add(strdup(obs[i]));
        m->viewInfo.putI(("obs" + std::to_string(i) + "-plot").c_str(), 1);
    }
    // The integrator's error has to stay well under the 1e-6 margins the tests allow against the
    // closed form.
    m->viewInfo.putD("integratorErrorTolerance", 1e-10);
    // Members are added before the parameter table is made, because the loop below sets one
    // starting concentration per experiment. The values in turn go in before compile().
    for (int i = 0; i < slaves; i++) s.addSeriesExperiment(0, -1, -1, 0);
    s.allocParameterInfo(nullptr);
    s.paramSetReactionRate(0, k1);
    s.paramSetReactionRate(1, k2);
    int a = s.reagentFindByName("A");
    // With two slaves, A starts at 1.0, 2.0 and 3.0 in experiments 0, 1 and 2, and B at 0 in each
    // of them.
    for (KineticParameterInfo& p : s.paramInfo)
        if (p.type == KineticParameterInfo::PI_INIT_COND) p.value = p.reagent == a ? 1.0 + p.experiment : 0.0;
    s.compile();
}

// Copies the times into a vector so that EXPECT_EQ compares both the length and each value
// exactly, with no tolerance.
std::vector<double> timesOf(KineticTrace* t) {
    return std::vector<double>(t->time, t->time + t->cols);
}

// Keeps the sample count as the test found it.
struct KeepSampleCount {
    // Read when the guard is constructed, so declare the guard before changing Kin_simExportN. The
    // destructor also restores it when a failed ASSERT leaves the test early.
    int n = Kin_simExportN;
    ~KeepSampleCount() { Kin_simExportN = n; }
};

}  // namespace

// ---------------------------------------------------------------------------
// Simulation samples
// ---------------------------------------------------------------------------

TEST(GenSimulation, SamplesFollowTheClosedFormAt201Points) {
    KeepSampleCount keep;
    // 200 is the number of intervals, so there are 201 samples, both ends included, and the step
    // is 5.0 / 200 = 0.025.
    Kin_simExportN = 200;
    TevrolSystem s;
    build(s, 0.7, 0.0, {"A"});
    genMeasuredFromSimulation(s);
    KineticExperiment* e = s.experiments.vec[0];
    ASSERT_GE(e->measured.count, 1u);
    KineticTrace* t = e->measured[0];
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(t->cols, 201);
    EXPECT_DOUBLE_EQ(t->time[0], 0.0);
    EXPECT_NEAR(t->time[200], 5.0, 1e-12);
    EXPECT_NEAR(t->time[1], 0.025, 1e-12);
    for (int j = 0; j < t->cols; j += 20) EXPECT_NEAR(t->data[j], decay(1.0, 0.7, t->time[j]), 1e-6) << j;
}

TEST(GenSimulation, PlotLogXSpacesSamplesLogarithmically) {
    TevrolSystem s;
    build(s, 0.7, 0.0, {"A"});
    s.experiments.vec[0]->viewInfo.putI("plotLogX", 1);
    genMeasuredFromSimulation(s);
    KineticTrace* t = s.experiments.vec[0]->measured[0];
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(t->cols, Kin_simExportN + 1);
    // Time 0 has no logarithm, so a log axis must start at a positive time.
    ASSERT_GT(t->time[0], 0.0);
    EXPECT_LE(t->time[0], 1e-3 * (1 + 1e-12));
    // Equal steps in log10 mean a constant ratio between neighbouring times. The first pair gives
    // the step that the other pairs must repeat.
    double step = log10(t->time[1]) - log10(t->time[0]);
    EXPECT_GT(step, 0.0);
    for (int j = 1; j < t->cols; j++) EXPECT_NEAR(log10(t->time[j]) - log10(t->time[j - 1]), step, 1e-9) << j;
    EXPECT_NEAR(t->data[150], decay(1.0, 0.7, t->time[150]), 1e-6);
}

TEST(GenSimulation, ThreeSeriesMembersShareOneTimeColumn) {
    TevrolSystem s;
    build(s, 0.7, 0.0, {"A"}, 2);
    ASSERT_EQ(s.experiments.count, 3);
    genMeasuredFromSimulation(s);
    KineticTrace* first = s.experiments.vec[0]->measured[0];
    ASSERT_NE(first, nullptr);
    for (int i = 0; i < 3; i++) {
        KineticTrace* t = s.experiments.vec[i]->measured[0];
        ASSERT_NE(t, nullptr);
        // Compared exactly: one printed time column can stand for the three members only if their
        // times are identical.
        EXPECT_EQ(timesOf(t), timesOf(first)) << i;
        // A(t) is proportional to A0, so the margin grows with the member's starting value, from
        // 1e-6 to 3e-6.
        EXPECT_NEAR(t->data[100], decay(1.0 + i, 0.7, t->time[100]), 1e-6 * (1 + i)) << i;
    }
    FILE* f = tmpfile();
    EXPECT_EQ(printMeasured(s, f, 0.0, 0, 0, 0), 3);
    // The same stream is written and then read, and C requires a reposition between the two.
    rewind(f);
    char line[512];
    std::vector<std::string> lines;
    while (fgets(line, sizeof line, f)) lines.push_back(line);
    fclose(f);
    ASSERT_GE(lines.size(), 3u);
    // The series line, then the names line with a single time column.
    EXPECT_EQ(lines[0].substr(0, 1), " ");
    std::string names = lines[1];
    EXPECT_EQ(names.find("Time"), 0u);
    // The search starts at 1 to pass over the match at 0, so a second time column would be found.
    EXPECT_EQ(names.find("Time", 1), std::string::npos);
}

// ---------------------------------------------------------------------------
// Residuals
// ---------------------------------------------------------------------------

namespace {

// Measured A of member e at the closed form plus `offset`, with per-point sigma when given.
KineticTrace* offsetData(double a0, double k, double offset, const std::vector<double>* sigma = nullptr) {
    // Few and unevenly spaced times, unlike the export's own samples, so residuals taken on the
    // wrong time grid would differ in count.
    std::vector<double> t = {0.0, 1.0, 2.0, 4.0}, y;
    for (double x : t) y.push_back(decay(a0, k, x) + offset);
    return makeTrace(t, y, sigma);
}

}  // namespace

TEST(GenResiduals, PlainResidualsAreDataMinusModelAtTheDataTimes) {
    TevrolSystem s;
    build(s, 0.7, 0.0, {"A", "B"});
    KineticExperiment* e = s.experiments.vec[0];
    setMeasured(e, 0, offsetData(1.0, 0.7, 0.1));
    std::vector<double> weights;
    genMeasuredFromResiduals(s, 0, &weights);
    // Fetched only after the call: the residuals are found in the slot that held the data. The
    // data lie 0.1 above the model, so data minus model is +0.1 at each point.
    KineticTrace* r = e->measured[0];
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(r->cols, 4);
    EXPECT_DOUBLE_EQ(r->time[3], 4.0);
    for (int j = 0; j < r->cols; j++) EXPECT_NEAR(r->data[j], 0.1, 1e-6) << j;
    // An observable without data gets no residuals, and unweighted runs report no weights.
    EXPECT_TRUE(e->measured.count < 2 || e->measured[1] == nullptr);
    EXPECT_TRUE(weights.empty());
}

// A custom weighting profile (here a constant 0.25) weighs the weighted residuals, as it
// weighs the fit; the plain ones stay data minus model, and the profile stays on.
TEST(GenResiduals, OnlyTheWeightedResidualsCarryTheWeightingProfile) {
    for (int weighted : {0, 1}) {
        SCOPED_TRACE(weighted);
        TevrolSystem s;
        build(s, 0.7, 0.0, {"A"});
        KineticExperiment* e = s.experiments.vec[0];
        setMeasured(e, 0, offsetData(1.0, 0.7, 0.1));
        // The profile is laid over the simulation's time steps, so a simulation has to exist
        // before setWeightingProfileExp1.
        s.simulate(1, 0);
        e->viewInfo.putI("customWeightingProfile", 1);
        e->setWeightingProfileExp1(0.0, 0.0, 0.25);
        genMeasuredFromResiduals(s, weighted, nullptr);
        KineticTrace* r = e->measured[0];
        ASSERT_EQ(r->cols, 4);
        // The profile weighs the squared residual, so the residual itself is multiplied by the
        // root of the weight: 0.1 * sqrt(0.25) = 0.05.
        for (int j = 0; j < r->cols; j++) EXPECT_NEAR(r->data[j], weighted ? 0.05 : 0.1, 1e-6) << j;
        // Checked for the plain run too: leaving the profile out of those residuals must not
        // switch it off for the experiment.
        EXPECT_EQ(e->viewInfo.getI("customWeightingProfile", 0), 1);
    }
}

TEST(GenResiduals, WeightedResidualsAreDividedByEachTracesWeight) {
    TevrolSystem s;
    // The same observable is listed twice, so each member has two traces with the same model but
    // different kinds of weight.
    build(s, 0.7, 0.0, {"A", "A"}, 1);
    std::vector<double> sigma = {0.5, 0.25, 0.2, 0.1};
    for (int i = 0; i < 2; i++) {
        KineticExperiment* e = s.experiments.vec[i];
        KineticTrace* own = offsetData(1.0 + i, 0.7, 0.1, &sigma);
        // Type 1 divides each point by the trace's own sigma; type 3, set below, divides the whole
        // trace by sigmaAvgExternal.
        own->attributes.putI("sigmaNormalizeTypeForFit", 1);
        setMeasured(e, 0, own);
        KineticTrace* external = offsetData(1.0 + i, 0.7, -0.1);
        external->attributes.putI("sigmaNormalizeTypeForFit", 3);
        external->attributes.putD("sigmaAvgExternal", 0.05);
        setMeasured(e, 1, external);
    }
    std::vector<double> weights;
    genMeasuredFromResiduals(s, 1, &weights);
    for (int i = 0; i < 2; i++) {
        KineticExperiment* e = s.experiments.vec[i];
        KineticTrace* own = e->measured[0];
        KineticTrace* external = e->measured[1];
        for (int j = 0; j < 4; j++) {
            // The own-sigma trace gives 0.1 / sigma = 0.2, 0.4, 0.5 and 1.0, the external one -0.1
            // / 0.05 = -2.0. The division also magnifies the integration error, up to 20 times for
            // the external trace, hence its wider margin.
            EXPECT_NEAR(own->data[j], 0.1 / sigma[(size_t)j], 1e-5) << i << " " << j;
            EXPECT_NEAR(external->data[j], -2.0, 1e-4) << i << " " << j;
        }
        // The sigma array stays with the data.
        ASSERT_NE(own->sigma, nullptr);
        EXPECT_DOUBLE_EQ(own->sigma[3], 0.1);
    }
    // One entry per distinct weight, in order of first appearance, over both members.
    ASSERT_EQ(weights.size(), 2u);
    EXPECT_DOUBLE_EQ(weights[0], 0.5);
    EXPECT_DOUBLE_EQ(weights[1], 0.05);
}

// ---------------------------------------------------------------------------
// SVD overlay and fitted functions
// ---------------------------------------------------------------------------

TEST(GenSVDOverlay, EveryMemberGetsItsOwnSplitOfTheRows) {
    TevrolSystem s;
    build(s, 0.7, 0.0, {"A", "B", "A+B"}, 1);
    TevrolExperiment* master = dynamic_cast<TevrolExperiment*>(s.experiments.vec[0]);
    ASSERT_NE(master, nullptr);
    // Slot 2 lies past the overlay's two rows. Its old data and the data reference set below must
    // both be gone afterwards, leaving a measured count of 2.
    setMeasured(master, 2, offsetData(1.0, 0.7, 0.0));
    master->mixsteps[0].dataRefs.setCount(3);
    master->mixsteps[0].dataRefs.set(2, new TevrolExperiment::MixstepDataRef());
    KineticTrace overlay(2, 4);
    for (int j = 0; j < 3; j++) {
        // Over t = 0, 0.5 and 1, row 0 holds 1, 2, 3 and row 1 holds 0, -10, -20, so a swapped or
        // shifted row shows up in the last column.
        double v[2] = {1.0 + j, -10.0 * j};
        overlay.add(0.5 * j, v, nullptr, nullptr);
    }
    genMeasuredFromSVDOverlay(s, &overlay, 0);
    EXPECT_EQ(master->mixsteps[0].dataRefs.vec[2], nullptr);
    KineticTrace* seen = nullptr;
    for (int i = 0; i < 2; i++) {
        KineticExperiment* e = s.experiments.vec[i];
        ASSERT_EQ(e->measured.count, 2u) << i;
        EXPECT_EQ(e->measuredOwned, 1);
        for (int r = 0; r < 2; r++) {
            KineticTrace* t = e->measured[(size_t)r];
            ASSERT_NE(t, nullptr);
            ASSERT_EQ(t->rows, 1);
            ASSERT_EQ(t->cols, 3);
            EXPECT_DOUBLE_EQ(t->time[2], 1.0);
            EXPECT_DOUBLE_EQ(t->data[2], r == 0 ? 3.0 : -20.0);
        }
        // Each member owns its measured traces (measuredOwned is 1), so two members holding the
        // same pointer would free it twice. On the first pass the comparison is with null.
        EXPECT_NE(e->measured[0], seen);
        seen = e->measured[0];
    }
}

TEST(GenAnalyticFitEval, MeasuredSlotsPointAtTheFitContextsCurves) {
    TevrolSystem s;
    build(s, 0.7, 0.0, {"A", "B"});
    KineticExperiment* e = s.experiments.vec[0];
    setMeasured(e, 0, offsetData(1.0, 0.7, 0.0));
    KineticTrace* curve = makeTrace({0, 1, 2}, {3, 2, 1});
    e->fitContext.evalTrace[1] = curve;
    genMeasuredFromAnalyticFitEval(s);
    ASSERT_EQ(e->measured.count, 2u);
    // Observable 0 has data but no fitted curve. Its slot must become null, or the data would be
    // exported as if they were a curve.
    EXPECT_EQ(e->measured[0], nullptr);
    EXPECT_EQ(e->measured[1], curve);
    // Shared, not owned: the fit context alone frees the curve.
    EXPECT_EQ(e->measuredOwned, 0);
}

TEST(GenAnalyticFitEval, CurveBeyondTheObservablesLengthensTheList) {
    TevrolSystem s;
    build(s, 0.7, 0.0, {"A"});
    KineticExperiment* e = s.experiments.vec[0];
    KineticTrace* curve = makeTrace({0, 1}, {1, 1});
    // Index 3 with a single observable: the list must grow to 3 + 1 = 4 slots, and the gap before
    // the curve is filled with nulls.
    e->fitContext.evalTrace[3] = curve;
    genMeasuredFromAnalyticFitEval(s);
    ASSERT_EQ(e->measured.count, 4u);
    EXPECT_EQ(e->measured[3], curve);
    EXPECT_EQ(e->measured[1], nullptr);
}

// ---------------------------------------------------------------------------
// DuvAvovi boundary fits
// ---------------------------------------------------------------------------

namespace {

struct BoundaryStore : ::testing::Test {
    void SetUp() override {
        // Each pair is a k+1 value and the number held against the boundary multiple, the best fit
        // being 1.0. They are not sorted by rate, so the bounding fits can't be picked by
        // position.
        exportfix::fileRateBoundaryFits({{1.0, 1.0}, {0.8, 1.1}, {1.3, 1.15}, {2.0, 1.4}, {0.5, 5.0}});
    }
    void TearDown() override {
        gDuvAvoviData.clear();
        // The curve tests below don't set the multiple themselves, yet expect the fits 0.8 and
        // 1.3, which are the bounds at 1.2.
        projectOptions.putD("duvavoviColorBoundary", 1.2);
    }
};

}  // namespace

TEST_F(BoundaryStore, BoundingFitsFollowTheProjectOptionsMultiple) {
    // At 1.2 the rates 0.8, 1.0 and 1.3 are within bounds, so the outermost are 0.8 and 1.3. At
    // 1.5 the rate 2.0 (1.4) joins them. At 1.05 only the best fit is left and serves as both
    // bounds, so the count stays 2.
    struct Case {
        double multiple, low, high;
    } cases[] = {{1.2, 0.8, 1.3}, {1.5, 0.8, 2.0}, {1.05, 1.0, 1.0}};
    for (const Case& c : cases) {
        projectOptions.putD("duvavoviColorBoundary", c.multiple);
        FitSet set;
        getFitsWithinCurrentDuvAvoviBounds(set);
        ASSERT_EQ(set.fitCount, 2) << c.multiple;
        EXPECT_DOUBLE_EQ(set.ppFitData[0]->paramByName("k+1")->bestFitVal, c.low) << c.multiple;
        EXPECT_DOUBLE_EQ(set.ppFitData[1]->paramByName("k+1")->bestFitVal, c.high) << c.multiple;
        set.clear(false);
    }
}

TEST_F(BoundaryStore, TwoBoundaryFitsByTwoObservablesGiveFourNamedCurves) {
    TevrolSystem s;
    build(s, 1.0, 0.0, {"A", "B"});
    std::vector<KineticTrace*> traces;
    ASSERT_EQ(getTracesFromDuvAvoviBoundaryFits(s, traces), 4);
    // The digit is the observable's number and the letter the series member. The curves run
    // through the observables of one boundary fit before going on to the next.
    const char* names[] = {"S1a", "S2a", "S1a", "S2a"};
    const double k[] = {0.8, 0.8, 1.3, 1.3};
    for (int i = 0; i < 4; i++) {
        KineticTrace* t = traces[(size_t)i];
        EXPECT_STREQ(t->attributes.getS("exportName", ""), names[i]) << i;
        ASSERT_EQ(t->cols, Kin_simExportN + 1);
        EXPECT_EQ(timesOf(t), timesOf(traces[0])) << i;
        double a = decay(1.0, k[i], t->time[150]);
        // Odd entries are B. Nothing flows back and the total is 1, so B = 1 - A. The rates are
        // the stored fits' 0.8 and 1.3, not the 1.0 the system was built with.
        EXPECT_NEAR(t->data[150], i % 2 ? 1.0 - a : a, 1e-6) << i;
    }
    // The experiment's measured lists are left alone.
    EXPECT_TRUE(s.experiments.vec[0]->measured.count == 0 || !s.experiments.vec[0]->measured[0]);
    // The caller owns the returned curves and must delete them.
    for (KineticTrace* t : traces) delete t;
}

TEST_F(BoundaryStore, SeriesMembersAreNamedByTheirPlace) {
    TevrolSystem s;
    build(s, 1.0, 0.0, {"A"}, 1);
    std::vector<KineticTrace*> traces;
    ASSERT_EQ(getTracesFromDuvAvoviBoundaryFits(s, traces), 4);
    const char* names[] = {"S1a", "S1b", "S1a", "S1b"};
    for (int i = 0; i < 4; i++) {
        EXPECT_STREQ(traces[(size_t)i]->attributes.getS("exportName", ""), names[i]) << i;
        // Sample 200 is at t = 5.0 only while Kin_simExportN is 200. Within each fit the second
        // curve belongs to the member with A0 = 2.
        EXPECT_NEAR(traces[(size_t)i]->data[200], decay(1.0 + i % 2, i < 2 ? 0.8 : 1.3, 5.0), 1e-6) << i;
    }
    for (KineticTrace* t : traces) delete t;
}

TEST(GenBoundaryFits, NoDuvAvoviDataGivesNoCurves) {
    // This test runs without the fixture, so it empties the global store itself.
    gDuvAvoviData.clear();
    TevrolSystem s;
    build(s, 1.0, 0.0, {"A", "B"});
    std::vector<KineticTrace*> traces;
    EXPECT_EQ(getTracesFromDuvAvoviBoundaryFits(s, traces), 0);
    EXPECT_TRUE(traces.empty());
}

TEST_F(BoundaryStore, TransformedObservablesShownApartGiveOnlyTheShownCurves) {
    // Mode 0 shows the plain observables, 1 only the transformed one and 2 both. The transformed
    // observable keeps its number, S3, even when it is exported alone.
    struct Case {
        int mode;
        std::vector<std::string> names;
    } cases[] = {{0, {"S1a", "S2a", "S1a", "S2a"}}, {1, {"S3a", "S3a"}}, {2, {"S1a", "S2a", "S3a", "S1a", "S2a", "S3a"}}};
    for (const Case& c : cases) {
        TevrolSystem s;
        build(s, 1.0, 0.0, {"A", "B", "svd_111*A"});
        TevrolExperiment* e = dynamic_cast<TevrolExperiment*>(s.experiments.vec[0]);
        ASSERT_EQ(e->observablesTransformedCount(nullptr, nullptr), 1);
        e->viewInfo.putI("plotTransformedObservables", c.mode);
        std::vector<KineticTrace*> traces;
        getTracesFromDuvAvoviBoundaryFits(s, traces);
        std::vector<std::string> names;
        for (KineticTrace* t : traces) names.push_back(t->attributes.getS("exportName", ""));
        EXPECT_EQ(names, c.names) << c.mode;
        for (KineticTrace* t : traces) delete t;
    }
}

TEST_F(BoundaryStore, MastersOfDifferentStepCountsSampleTheirOwnSteps) {
    TevrolSystem s;
    build(s, 1.0, 0.0, {"A"});
    // A second master of two steps, exported together with the first.
    KineticExperiment* two = s.newExperiment();
    two->mixstepSetDuration(0, 2.0);
    two->newMixstep(nullptr, 1.0, 3.0);
    two->observableInstructions.add(strdup("A"));
    two->viewInfo.putI("obs0-plot", 1);
    // The new experiment needs entries of its own in the parameter table, so the table is made
    // again and rates and starting values are set once more.
    s.allocParameterInfo(nullptr);
    s.paramSetReactionRate(0, 1.0);
    s.paramSetReactionRate(1, 0.0);
    int a = s.reagentFindByName("A");
    for (KineticParameterInfo& p : s.paramInfo)
        if (p.type == KineticParameterInfo::PI_INIT_COND) p.value = p.reagent == a && p.mixstep == 0 ? 1.0 : 0.0;
    s.compile();
    std::vector<KineticTrace*> traces;
    ASSERT_EQ(getTracesFromDuvAvoviBoundaryFits(s, traces), 4);
    for (int i = 0; i < 4; i++) {
        EXPECT_STREQ(traces[(size_t)i]->attributes.getS("exportName", ""), "S1a") << i;
        // Each step is sampled with Kin_simExportN + 1 points, so at 200 the first master has 201
        // columns and the second 402. Both are named S1a because the letter counts places within a
        // series, not masters.
        EXPECT_EQ(traces[(size_t)i]->cols, (i % 2 ? 2 : 1) * (Kin_simExportN + 1)) << i;
    }
    EXPECT_EQ(timesOf(traces[2]), timesOf(traces[0]));
    EXPECT_EQ(timesOf(traces[3]), timesOf(traces[1]));
    for (KineticTrace* t : traces) delete t;
}
