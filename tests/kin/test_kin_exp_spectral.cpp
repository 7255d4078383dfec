// Transformed observables of an experiment: their expressions, the SVD keys, plotting
// and colour rules; and a synthetic A -> B spectrum, made from two species spectra and
// two exponential profiles, whose SVD amplitude coefficients are known in closed form:
// amplitude i times its singular value is the sum over species j of c_j(t) (eps_j . v_i),
// so coefficient (i, j) is the dot product of species spectrum j with basis spectrum i.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "kin_project.h"
#include "kin_data.h"
#include "kin_exp.h"
#include "kin_fit.h"
#include "kin_spectra.h"
#include "kin_system.h"
#include "kin_util.h"
#include "zmat.h"

namespace {

// One-row trace over times 0..n-1 with value v.
KineticTrace* flatTrace(int n, double v) {
    KineticTrace* t = new KineticTrace;
    // With n = 0 the trace starts out empty, and the caller can add points at coordinates of its
    // own.
    t->init(1, n, 0, 0);
    for (int i = 0; i < n; i++) t->add(i, &v, nullptr, nullptr);
    return t;
}

// Spectral data: rows at times 0..3, wavelengths 500, 510, 520, value 1 everywhere.
KineticTrace* spectralOnes() {
    KineticTrace* d = new KineticTrace;
    d->init(4, 3, 0, 1);
    double ones[4] = {1, 1, 1, 1};
    // Each add appends one wavelength as a column of four values. The times therefore belong in
    // rowCoords, whereas in the simulated traces time is the column coordinate.
    for (int w = 0; w < 3; w++) d->add(500 + 10 * w, ones, nullptr, nullptr);
    for (int r = 0; r < 4; r++) d->rowCoords[r] = r;
    return d;
}

// An experiment with the given plotted observables, and the global repository emptied
// before and after.
struct TransformedFixture : ::testing::Test {
    TevrolSystem sys;
    TevrolExperiment* e = nullptr;

    void SetUp() override { projectData.clear(); }
    void TearDown() override { projectData.clear(); }

    void build(int id, const std::vector<const char*>& obs) {
        ASSERT_EQ(sys.reactionsAddByFullText("A = B"), 1);
        e = dynamic_cast<TevrolExperiment*>(sys.newExperiment());
        ASSERT_NE(e, nullptr);
        // The id becomes part of the coefficient names, so each test picks it: in svd_212 the 2 is
        // the experiment, the first 1 the amplitude and the last 2 the species.
        e->id = id;
        e->mixstepSetDuration(0, 5.0);
        for (size_t i = 0; i < obs.size(); i++) {
            e->observableInstructions.add(strdup(obs[i]));
            // Only plotted observables get a term in the transformed expressions, so all are
            // switched on here.
            plot((int)i, 1);
        }
    }
    void plot(int slot, int on) {
        char key[32];
        snprintf(key, sizeof key, "obs%d-plot", slot);
        e->viewInfo.putI(key, on);
    }
    // n amplitude traces, "plot" set on those listed, singular values 10, 9, ...
    TraceCollection* amplitudes(int n, const std::vector<int>& chosen, bool withSingular = true) {
        v2::ZTLVec<KineticTrace*> v;
        for (int i = 0; i < n; i++) {
            KineticTrace* t = flatTrace(6, 1.0);
            int on = 0;
            for (int c : chosen) on |= c == i;
            t->attributes.putI("plot", on);
            // Every trace has a different singular value, so a scale shows which trace it came
            // from: index 2 gives 10 - 2 = 8.
            if (withSingular) t->attributes.putD("singularValue", 10.0 - i);
            v.add(t);
        }
        TraceCollection* c = projectData.addAsCollection(v);
        // 77 and 78 are mere markers; the tests look for them again under the experiment's own
        // keys.
        c->properties.putI("idVt", 77);
        c->properties.putI("vsWavelenId", 78);
        return c;
    }
    std::string expr(int slot) { return e->observableInstructions.vec[slot]; }
};

}  // namespace

TEST_F(TransformedFixture, ChosenAmplitudesBecomeWeightedSums) {
    build(2, {"A", "B"});
    // Traces 0 and 2 are chosen, but the names number them 1 and 2. The number counts the chosen
    // amplitudes and is not the position in the collection, so svd_221 belongs to trace 2.
    TraceCollection* c = amplitudes(4, {0, 2});
    // Creating the observables prints a line for each one. The output is captured here to check
    // it, and in other tests to keep it out of the log.
    testing::internal::CaptureStdout();
    ASSERT_EQ(e->createTransformedObservables(*c, projectData), 1);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("adding trans obs: (A)*svd_211 + (B)*svd_212\n"), std::string::npos);
    ASSERT_EQ(e->observableInstructions.count, 4);
    EXPECT_EQ(expr(2), "(A)*svd_211 + (B)*svd_212");
    EXPECT_EQ(expr(3), "(A)*svd_221 + (B)*svd_222");
    int first = 0, last = 0;
    EXPECT_EQ(e->observablesTransformedCount(&first, &last), 2);
    EXPECT_EQ(first, 2);
    EXPECT_EQ(last, 3);
    // The count covers all four amplitudes in the collection, not just the two chosen.
    EXPECT_EQ(e->viewInfo.getI("eigenCountSVD"), 4);
    EXPECT_EQ(e->viewInfo.getI("hasTransformedObservables"), 1);
    EXPECT_EQ(e->viewInfo.getI("amplitudesSVD"), c->properties.getI("id"));
    EXPECT_EQ(e->viewInfo.getI("spectraSVD"), 77);
    EXPECT_EQ(e->viewInfo.getI("spectralData"), 78);
    // The slot's reference points at the third trace, scaled by its singular value.
    TevrolExperiment::MixstepDataRef* r = e->mixsteps[0].dataRefs.vec[3];
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->dataId, c->ids[2]);
    EXPECT_DOUBLE_EQ(r->scale, 8.0);
    ASSERT_EQ(e->measuredCreateFromMixstepDataRefs(&projectData, 1), 1);
    // The flat trace holds 1, so the measured value is the singular value itself.
    EXPECT_DOUBLE_EQ(e->measured[3]->data[0], 8.0);
}

TEST_F(TransformedFixture, KnownSpectrumTakesNoTermAndTwoDigitIdsStaySeparate) {
    build(2, {"A", "B"});
    // No trace has this id, yet the key alone is enough to leave A out of the sums. B then becomes
    // species 1 of the names, hence svd_211.
    e->viewInfo.putI("observableSpectraId0", 12345);
    TraceCollection* c = amplitudes(1, {0});
    testing::internal::CaptureStdout();
    ASSERT_EQ(e->createTransformedObservables(*c, projectData), 1);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(expr(2), "(B)*svd_211");
    // The missing trace still counts, with a null entry.
    v2::ZTLVec<KineticTrace*> known;
    EXPECT_EQ(e->getKnownObservableSpectra(known), 1);
    ASSERT_EQ(known.count, 2);
    EXPECT_EQ(known[0], nullptr);
    // Experiment 11: the names may not run together.
    e->id = 11;
    // Putting a null string removes the key, so A counts as unknown again and gets its term back.
    e->viewInfo.putS("observableSpectraId0", nullptr);
    testing::internal::CaptureStdout();
    ASSERT_EQ(e->createTransformedObservables(*c, projectData), 1);
    testing::internal::GetCapturedStdout();
    // The second call replaces the observable made by the first: two plain ones and one
    // transformed, not four in all.
    ASSERT_EQ(e->observableInstructions.count, 3);
    // Without separators, svd_1111 could not be split reliably into experiment, amplitude and
    // species once an id has two digits.
    EXPECT_EQ(expr(2), "(A)*svd_11_1_1 + (B)*svd_11_1_2");
}

TEST_F(TransformedFixture, MissingSingularValueIsRefusedAndNothingChanges) {
    build(1, {"A"});
    // The chosen amplitude has no singular value to scale its reference with. The call has to find
    // this out before it writes anything, so neither an expression nor a key may appear.
    TraceCollection* c = amplitudes(2, {1}, false);
    EXPECT_EQ(e->createTransformedObservables(*c, projectData), 0);
    EXPECT_EQ(e->observableInstructions.count, 1);
    EXPECT_FALSE(e->viewInfo.has("amplitudesSVD"));
}

TEST_F(TransformedFixture, NoPlottedObservableStillSetsTheKeys) {
    build(1, {"A"});
    plot(0, 0);
    TraceCollection* c = amplitudes(2, {0, 1});
    ASSERT_EQ(e->createTransformedObservables(*c, projectData), 1);
    EXPECT_EQ(e->observableInstructions.count, 1);
    // The stored 0 differs from the default of -1, so the key is really written even though there
    // was nothing to transform.
    EXPECT_EQ(e->viewInfo.getI("hasTransformedObservables", -1), 0);
    EXPECT_TRUE(e->viewInfo.has("amplitudesSVD"));
}

TEST_F(TransformedFixture, PlotSwitchColoursAndClearing) {
    build(1, {"A", "B", "C"});
    TraceCollection* c = amplitudes(3, {0, 1, 2});
    testing::internal::CaptureStdout();
    ASSERT_EQ(e->createTransformedObservables(*c, projectData), 1);
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(e->observableInstructions.count, 6);
    // All transformed slots are plotted, so in the table below the mode alone decides: 0 shows the
    // plain observables, 1 the transformed ones and 2 both.
    for (int s = 3; s < 6; s++) plot(s, 1);
    struct Case {
        int mode, slot, shown;
    } cases[] = {{0, 0, 1}, {0, 4, 0}, {1, 0, 0}, {1, 4, 1}, {2, 0, 1}, {2, 5, 1}};
    for (const Case& k : cases) {
        e->viewInfo.putI("plotTransformedObservables", k.mode);
        EXPECT_EQ(e->observablePlotted(k.slot), k.shown) << k.mode << " " << k.slot;
    }
    // The mode is still 2 from the last case, so slot 4 is hidden by its own plot flag. Both the
    // mode and the flag must allow a slot.
    plot(4, 0);
    EXPECT_EQ(e->observablePlotted(4), 0);
    // First transformed slot 3, eigen count 6: slot 5 takes colour 8.
    e->viewInfo.putI("eigenCountSVD", 6);
    // The colour is the eigen count plus the position among the transformed slots: 6 + (5 - 3) =
    // 8. A plain slot keeps its own index.
    EXPECT_EQ(e->observablePlotColorIndex(5), 8);
    EXPECT_EQ(e->observablePlotColorIndex(1), 1);
    // Without the count it is taken from the collection and stored.
    e->viewInfo.putI("eigenCountSVD", 0);
    // The collection has three traces, so the colour is 3 + (5 - 3) = 5.
    EXPECT_EQ(e->observablePlotColorIndex(5), 5);
    EXPECT_EQ(e->viewInfo.getI("eigenCountSVD"), 3);

    e->viewInfo.putI("plotTransformedObservables", 1);
    e->clearTransformedObservables();
    EXPECT_EQ(e->observableInstructions.count, 3);
    // The data references shrink along with the expressions, as both are indexed by slot.
    EXPECT_EQ(e->mixsteps[0].dataRefs.count, 3);
    EXPECT_EQ(e->viewInfo.getI("plotTransformedObservables", -1), 0);
    EXPECT_FALSE(e->viewInfo.has("hasTransformedObservables"));
    // A second call finds no transformed observables and must not cut into the plain ones.
    e->clearTransformedObservables();
    EXPECT_EQ(e->observableInstructions.count, 3);
    EXPECT_EQ(expr(2), "C");
}

TEST_F(TransformedFixture, SpectrumReferencesAreCountedAndRemoved) {
    build(1, {"A", "B"});
    e->viewInfo.putI("observableSpectraId0", 5);
    // Two slots share one spectrum, so both the count and the number of removed references are 2.
    e->viewInfo.putI("observableSpectraId1", 5);
    EXPECT_EQ(e->observableSpectraRefsId(5), 2);
    EXPECT_EQ(e->observableSpectraRemoveRefsById(5), 2);
    EXPECT_EQ(e->observableSpectraRefsId(5), 0);
}

TEST_F(TransformedFixture, PlainObservablesGoBeforeTheTransformedOnes) {
    build(1, {"A", "B"});
    TraceCollection* c = amplitudes(2, {0, 1});
    testing::internal::CaptureStdout();
    ASSERT_EQ(e->createTransformedObservables(*c, projectData), 1);
    testing::internal::GetCapturedStdout();
    // Slots 2 and 3 get opposite plot flags, so the shift by one slot can be seen afterwards.
    plot(2, 1);
    plot(3, 0);
    e->fitContext.observableFitEnabled[3] = 1;
    int idOf3 = e->mixsteps[0].dataRefs.vec[3]->dataId;
    // The new observable takes slot 2, and the transformed ones move up to 3 and 4. Everything
    // kept by slot has to move with them: data references, plot keys and fit switches.
    EXPECT_EQ(e->observableAdd("A+B"), 2);
    ASSERT_EQ(e->observableInstructions.count, 5);
    EXPECT_EQ(expr(2), "A+B");
    EXPECT_EQ(expr(3), "(A)*svd_111 + (B)*svd_112");
    // The new slot starts without data. A reference left behind here would tie A+B to the data of
    // an amplitude.
    EXPECT_EQ(e->mixsteps[0].dataRefs.vec[2], nullptr);
    EXPECT_EQ(e->mixsteps[0].dataRefs.vec[4]->dataId, idOf3);
    EXPECT_EQ(e->viewInfo.getI("obs3-plot", -1), 1);
    EXPECT_EQ(e->viewInfo.getI("obs4-plot", -1), 0);
    EXPECT_EQ(e->fitContext.observableFitEnabled[4], 1);
    // The fit switch of the inserted slot is off; the one set for old slot 3 has moved to slot 4.
    EXPECT_EQ(e->fitContext.observableFitEnabled[2], 0);
    int first = -1;
    EXPECT_EQ(e->observablesTransformedCount(&first, nullptr), 2);
    EXPECT_EQ(first, 3);
    // A transformed expression still goes last.
    EXPECT_EQ(e->observableAdd("(A)*svd_131"), 5);
    ASSERT_EQ(e->measuredCreateFromMixstepDataRefs(&projectData, 1), 1);
    // The measured list has one entry per observable, including those without a data reference.
    EXPECT_EQ((int)e->measured.count, 6);
}

TEST_F(TransformedFixture, FittingDataStopsAtTheSimulationEndAndRemovesKnownShare) {
    build(1, {"A", "B"});
    KineticTrace* d = spectralOnes();
    // A's known spectrum: 0.5 at every wavelength.
    KineticTrace* spectrum = flatTrace(0, 0);
    double half = 0.5;
    for (int w = 0; w < 3; w++) spectrum->add(500 + 10 * w, &half, nullptr, nullptr);
    e->viewInfo.putI("spectralData", projectData.add(d));
    // With a spectrum of its own, A goes to the known side, which leaves B as the only unknown
    // species.
    e->viewInfo.putI("observableSpectraId0", projectData.add(spectrum));
    // Simulated A = 1 - t / 5 and B = t / 5 up to 2.5.
    e->traceOC.init(2, 8, 0, 0);
    // The six points run from 0 to 2.5 in steps of 0.5. The spectral row at time 3 lies beyond the
    // last one, so only the rows at 0, 1 and 2 can be used.
    for (int i = 0; i <= 5; i++) {
        double t = 0.5 * i, v[2] = {1 - t / 5, t / 5};
        e->traceOC.add(t, v, nullptr, nullptr);
    }
    ZTLPVec<char> names;
    ZMat *unknown, *known, *spectra, *data;
    KineticTrace* trace = nullptr;
    // The call sets all the output pointers. The four matrices belong to the caller and are
    // deleted below, while the trace is the one in the repository and must not be deleted here.
    ASSERT_EQ(e->getSpectraFittingData(names, &unknown, &known, &spectra, &data, &trace), 1);
    EXPECT_EQ(trace, d);
    ASSERT_EQ(names.count, 2);
    EXPECT_STREQ(names.vec[1], "B");
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->rows, 3);
    EXPECT_EQ(data->cols, 3);
    ASSERT_NE(known, nullptr);
    ASSERT_NE(unknown, nullptr);
    // The known matrix has times by known species and the spectra matrix known species by
    // wavelengths. Their 3 by 3 product is the share taken off the data.
    EXPECT_EQ(known->rows, 3);
    EXPECT_EQ(known->cols, 1);
    EXPECT_EQ(spectra->rows, 1);
    EXPECT_EQ(spectra->cols, 3);
    // data = 1 - A(t) 0.5 at t = 0, 1, 2; B sampled at the same times.
    for (int r = 0; r < 3; r++) {
        // At r = 2, A is 1 - 2/5 = 0.6, so the data value is 1 - 0.5 * 0.6 = 0.7 and B is 0.4.
        EXPECT_NEAR(data->getD(r, 1), 1 - 0.5 * (1 - r / 5.0), 1e-12) << r;
        EXPECT_NEAR(unknown->getD(r, 0), r / 5.0, 1e-12) << r;
    }
    delete unknown;
    delete known;
    delete spectra;
    delete data;
}

TEST_F(TransformedFixture, SpectralFitSetUpTakesTheWholeSpectralTrace) {
    build(1, {"A", "B"});
    KineticTrace* d = spectralOnes();
    int id = projectData.add(d);
    // globalFit is shared by all tests, so the key is removed again at the end.
    globalFit.properties.putI("fitSpectraTotal3D", 1);
    e->fitContext.observableFitEnabled[0] = 1;
    e->viewInfo.putI("spectralData", id);
    // The 12 points are 4 times by 3 wavelengths, the whole trace.
    EXPECT_EQ(e->fitContext.setupFitForExperiment(DT_EMPIRICAL, e), 12);
    // The fit uses the repository's trace itself and not a copy.
    EXPECT_EQ(e->fitContext.dataTrace[0], d);
    EXPECT_EQ(e->fitContext.firstPoint[0], 0);
    EXPECT_EQ(e->fitContext.spectralResiduals, nullptr);
    // A spectral trace the repository no longer has stops the set-up.
    e->viewInfo.putI("spectralData", id + 1000);
    // The return value of 0 means there are no points to fit.
    EXPECT_EQ(e->fitContext.setupFitForExperiment(DT_EMPIRICAL, e), 0);
    globalFit.properties.putS("fitSpectraTotal3D", nullptr);
}
