// A synthetic time-resolved spectrum of A -> B (A = B with no back reaction): two
// Gaussian species spectra times the exponential profiles A0 e^-kt and A0 (1 - e^-kt),
// with noise. The SVD keeps two components; the amplitude coefficients are known in
// closed form (amplitude i times its singular value is sum_j c_j(t) (eps_j . v_i), so
// coefficient (i, j) = eps_j . v_i); and a model fit through the transformed
// observables, with levmar driven directly through the model residual and Jacobian,
// recovers k within its standard error.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "kin_project.h"
#include "kin_data.h"
#include "kin_exp.h"
#include "kin_fit.h"
#include "kin_fit_funjac.h"
#include "kin_spectra.h"
#include "kin_system.h"
#include "kin_tuning.h"
#include "kin_util.h"
#include "levmar.h"
#include "spectra_model_fixture.h"
#include "zmat.h"

namespace {

const double kTrue = 0.8;
const int nTimes = 21, nWaves = 30;

double epsA(double wl) { return exp(-pow((wl - 450) / 40, 2)); }
double epsB(double wl) { return 0.7 * exp(-pow((wl - 580) / 60, 2)); }


// The experiment, its repository entries and the decomposition, in the global repository.
struct SpectralSetup {
    std::vector<double> times, waves;
    ZMat data;
    KineticTrace *u = nullptr, *vt = nullptr;
    ZMat* s = nullptr;
    int kept = 0;
    TraceCollection* amps = nullptr;

    explicit SpectralSetup(double noise) : data(nTimes, nWaves, zmatF64) {
        for (int i = 0; i < nTimes; i++) times.push_back(0.25 * i);
        for (int j = 0; j < nWaves; j++) waves.push_back(400 + 10 * j);
        Noise n;
        for (int i = 0; i < nTimes; i++) {
            double a = exp(-kTrue * times[(size_t)i]);
            for (int j = 0; j < nWaves; j++)
                data.putD(i, j, a * epsA(waves[(size_t)j]) + (1 - a) * epsB(waves[(size_t)j]) + noise * n.normal());
        }
        testing::internal::CaptureStdout();
        kept = decompSpectra(data, times.data(), waves.data(), &u, &s, &vt, nullptr, nullptr);
        testing::internal::GetCapturedStdout();
        amps = addDecomposition(*u, *vt, *s);
    }
    ~SpectralSetup() {
        delete u;
        delete vt;
        delete s;
    }
    // eps_j . v_i over the sampled wavelengths.
    double closedForm(int i, int j) {
        double d = 0;
        for (int w = 0; w < nWaves; w++)
            d += (j == 0 ? epsA(waves[(size_t)w]) : epsB(waves[(size_t)w])) * vt->getColPtr(w)[i];
        return d;
    }
};

// "A = B" observed as A and B (both plotted) with transformed observables for the
// amplitudes, rates k+1 = k, k-1 = 0, A0 = 1.
// knownId (when not -1) names A's known spectrum.
TevrolExperiment* buildModel(TevrolSystem& sys, SpectralSetup& sp, double k, int knownId = -1, int id = 1) {
    TevrolExperiment* e = addABExperiment(sys, id);
    if (knownId != -1) e->viewInfo.putI("observableSpectraId0", knownId);
    testing::internal::CaptureStdout();
    e->createTransformedObservables(*sp.amps, projectData);
    testing::internal::GetCapturedStdout();
    setABParameters(sys, k);
    EXPECT_EQ(e->measuredCreateFromMixstepDataRefs(&projectData, 1), 1);
    sys.simulate(1, -1);
    return e;
}

struct SpectraFit : ::testing::Test {
    void SetUp() override { projectData.clear(); }
    void TearDown() override { projectData.clear(); }
};

// levmar's callbacks over the model residual and Jacobian of a fit record.
void levmarFunc(double* p, double* hx, int, int, void* fd) { func_model_piecewise(p, fd, hx); }
void levmarJac(double* p, double* j, int, int, void* fd) { jac_model_piecewise(p, fd, j); }

}  // namespace

TEST_F(SpectraFit, TwoComponentsAndClosedFormCoefficients) {
    SpectralSetup sp(3e-4);
    EXPECT_EQ(sp.kept, 2);
    EXPECT_LT(sp.s->getD(2, 0), Kin_spectraSingularValCutoff);
    TevrolSystem sys;
    TevrolExperiment* e = buildModel(sys, sp, kTrue);
    ASSERT_EQ(e->observableInstructions.count, 4);
    EXPECT_STREQ(e->observableInstructions.vec[2], "(A)*svd_111 + (B)*svd_112");
    EXPECT_STREQ(e->observableInstructions.vec[3], "(A)*svd_121 + (B)*svd_122");
    // The measured amplitude is the stored amplitude times its singular value.
    EXPECT_NEAR(e->measured[2]->data[0], sp.u->getColPtr(0)[0] * sp.s->getD(0, 0), 1e-12);

    EXPECT_EQ(updateSVDAmplitudeCoefficients(sys, nullptr), 1);
    ZMat coef(2, 2, zmatF64);
    ASSERT_EQ(getAmplitudeCoefficients(e, coef), 1);
    for (int i = 0; i < 2; i++)
        for (int j = 0; j < 2; j++) EXPECT_NEAR(coef.getD(i, j), sp.closedForm(i, j), 2e-3) << i << j;
    // The re-simulation made the transformed observables the weighted sums.
    int last = e->traceOC.cols - 1;
    double* col = e->traceOC.getColPtr(last);
    EXPECT_NEAR(col[2], col[0] * coef.getD(0, 0) + col[1] * coef.getD(0, 1), 1e-9);

    // A wrong rate and a re-simulation: the refresh follows the new profiles.
    sys.paramSetReactionRate(0, 0.3);
    sys.simulate(1, -1);
    ASSERT_EQ(updateSVDAmplitudeCoefficients(e, nullptr), 1);
    ZMat moved(2, 2, zmatF64), solved;
    ASSERT_EQ(getAmplitudeCoefficients(e, moved), 1);
    solveAmplitudeCoefficients(e, solved);
    ASSERT_EQ(solved.rows, 2);
    EXPECT_GT(fabs(moved.getD(0, 0) - coef.getD(0, 0)), 1e-3);
    for (int i = 0; i < 2; i++)
        for (int j = 0; j < 2; j++) EXPECT_DOUBLE_EQ(moved.getD(i, j), solved.getD(i, j));
}

TEST_F(SpectraFit, KnownSpectrumLeavesOnlyTheUnknownSpecies) {
    SpectralSetup sp(3e-4);
    // A's spectrum is known: a trace over the wavelengths.
    KineticTrace* known = new KineticTrace;
    known->init(1, nWaves, 0, 0);
    for (double w : sp.waves) {
        double v = epsA(w);
        known->add(w, &v, nullptr, nullptr);
    }
    int knownId = projectData.add(known);
    TevrolSystem sys;
    TevrolExperiment* e = buildModel(sys, sp, kTrue, knownId);
    EXPECT_STREQ(e->observableInstructions.vec[2], "(B)*svd_111");
    EXPECT_STREQ(e->observableInstructions.vec[3], "(B)*svd_121");
    ASSERT_EQ(e->solveKnownSpectraCoefficientsCp(), 1);
    ASSERT_NE(e->knownSpectraCoefficients, nullptr);
    for (int i = 0; i < 2; i++) EXPECT_NEAR(e->knownSpectraCoefficients->getD(i, 0), sp.closedForm(i, 0), 1e-9);
    ASSERT_EQ(e->measuredCreateFromMixstepDataRefs(&projectData, 1), 1);
    // The measured amplitudes now hold B's share only: c_B(t) (eps_B . v_i).
    for (int c = 0; c < nTimes; c += 5) {
        double t = sp.times[(size_t)c], cb = 1 - exp(-kTrue * t);
        for (int i = 0; i < 2; i++)
            EXPECT_NEAR(e->measured[(size_t)(2 + i)]->data[c], cb * sp.closedForm(i, 1), 5e-3) << c << " " << i;
    }
    ASSERT_EQ(updateSVDAmplitudeCoefficients(e, nullptr), 1);
    ZMat coef(2, 1, zmatF64);
    ASSERT_EQ(getAmplitudeCoefficients(e, coef), 1);
    for (int i = 0; i < 2; i++) EXPECT_NEAR(coef.getD(i, 0), sp.closedForm(i, 1), 2e-3);
    // Asking for a coefficient the model does not have is refused.
    ZMat tooWide(2, 2, zmatF64);
    tooWide.zero();
    EXPECT_EQ(setAmplitudeCoefficients(e, tooWide, nullptr), 0);
    ZMat after(2, 1, zmatF64);
    getAmplitudeCoefficients(e, after);
    EXPECT_DOUBLE_EQ(after.getD(0, 0), coef.getD(0, 0));
}

TEST_F(SpectraFit, FittingThroughTheTransformedObservablesRecoversTheRate) {
    SpectralSetup sp(3e-4);
    TevrolSystem fit, jac;
    TevrolExperiment* e = buildModel(fit, sp, 0.5);
    buildModel(jac, sp, 0.5);
    updateSVDAmplitudeCoefficients(fit, nullptr);
    updateSVDAmplitudeCoefficients(jac, nullptr);
    e->fitContext.observableFitEnabled[2] = 1;
    e->fitContext.observableFitEnabled[3] = 1;
    FitData fd;
    ASSERT_GT(setupModelFit(fd, fit, jac), 0);
    for (int i = 0; i < fd.paramTotal(); i++) {
        ParamInfo* p = fd.paramByOrder(i);
        if (p->paramType == 7 || strcmp(p->name, "k-1") == 0) p->constraint = CT_FIXED;
        if (strncmp(p->name, "svd_", 4) == 0) p->constraint = CT_FREE;
    }
    ASSERT_NE(fd.paramByName("svd_111"), nullptr);
    ASSERT_NE(fd.paramByName("svd_122"), nullptr);
    double* raw = nullptr;
    int m = fd.createParamVectorFromParams(&raw, 0);
    std::vector<double> p(raw, raw + m);
    free(raw);
    double* vec = p.data();
    ASSERT_EQ(m, 5);  // k+1 and four coefficients
    int n = fd.nDataPointsToFit;
    ASSERT_EQ(n, 2 * nTimes);
    double opts[4] = {1e-3, 1e-15, 1e-15, 1e-20}, info[10];
    int iters = dlevmar_der(levmarFunc, levmarJac, vec, nullptr, m, n, 200, opts, info, nullptr, nullptr, &fd);
    ASSERT_GT(iters, 0);
    std::vector<double> j((size_t)n * m);
    ASSERT_EQ(jac_model_piecewise(vec, &fd, j.data()), 0);
    fd.updateParamsFromParamVector(vec);
    fd.computeCovarFromJacobian(vec, j.data(), 1);
    fd.updateParamErrorsFromCovar(sqrt(info[1] / (n - m)));
    ParamInfo* k = fd.paramByName("k+1");
    ASSERT_NE(k, nullptr);
    EXPECT_GT(k->covarStdError, 0.0);
    EXPECT_LT(k->covarStdError, 0.05);
    EXPECT_NEAR(k->bestFitVal, kTrue, 3 * k->covarStdError);
    // The weights are solved at every evaluation of the residual (fixed in a real fit), so
    // the model holds the closed-form ones.
    ASSERT_NE(fit.paramGetByName("svd_112"), nullptr);
    EXPECT_NEAR(fit.paramGetByName("svd_112")->value, sp.closedForm(0, 1), 5e-3);
}

TEST_F(SpectraFit, TwoDigitExperimentIdsCompileToSeparateParameters) {
    SpectralSetup sp(3e-4);
    TevrolSystem sys;
    TevrolExperiment* e = buildModel(sys, sp, kTrue, -1, 12);
    EXPECT_STREQ(e->observableInstructions.vec[2], "(A)*svd_12_1_1 + (B)*svd_12_1_2");
    for (int err : e->observableError) EXPECT_EQ(err, 0);
    for (const char* name : {"svd_12_1_1", "svd_12_1_2", "svd_12_2_1", "svd_12_2_2"})
        EXPECT_NE(sys.paramGetByName(name), nullptr) << name;
    EXPECT_EQ(updateSVDAmplitudeCoefficients(sys, nullptr), 1);
    ZMat coef(2, 2, zmatF64);
    ASSERT_EQ(getAmplitudeCoefficients(e, coef), 1);
    EXPECT_NEAR(coef.getD(1, 0), sp.closedForm(1, 0), 2e-3);
}
