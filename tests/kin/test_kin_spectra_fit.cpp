// A synthetic time-resolved spectrum of A -> B (A = B with no back reaction): two
// Gaussian species spectra times the exponential profiles A0 e^-kt and A0 (1 - e^-kt),
// with noise. The SVD keeps two components; the amplitude coefficients are known in
// closed form (amplitude i times its singular value is sum_j c_j(t) (eps_j . v_i), so
// coefficient (i, j) = eps_j . v_i); and a model fit through the transformed
// observables, with levmar driven directly through the model residual and Jacobian,
// recovers k within its standard error. Then A = B = C through its amplitudes: errors
// against a reference fit, the Jacobian against its residual, and the rates the data
// cannot tell apart.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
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
#include "spectra_abc_study.h"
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

// A's spectrum as a known one, a trace over the setup's wavelengths in the repository; its id.
int addKnownSpectrumOfA(SpectralSetup& sp) {
    KineticTrace* known = new KineticTrace;
    known->init(1, nWaves, 0, 0);
    for (double w : sp.waves) {
        double v = epsA(w);
        known->add(w, &v, nullptr, nullptr);
    }
    return projectData.add(known);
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
    int knownId = addKnownSpectrumOfA(sp);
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

// Without noise, what the known species' share leaves of the amplitudes is the unknown
// species' share, c_B(t) (eps_B . v_i), to the simulation's accuracy: the known profile is read
// as the fit's residual reads the profiles, not by straight lines between integrator steps.
TEST_F(SpectraFit, KnownShareTakenOutLeavesTheUnknownShareToTheSimulationsAccuracy) {
    SpectralSetup sp(0.0);
    int knownId = addKnownSpectrumOfA(sp);
    TevrolSystem sys;
    TevrolExperiment* e = buildModel(sys, sp, kTrue, knownId);
    ASSERT_EQ(e->solveKnownSpectraCoefficientsCp(), 1);
    ASSERT_EQ(e->measuredCreateFromMixstepDataRefs(&projectData, 1), 1);
    double worst = 0;
    for (int c = 0; c < nTimes; c++) {
        double t = sp.times[(size_t)c], cb = 1 - exp(-kTrue * t);
        for (int i = 0; i < 2; i++)
            worst = std::max(worst, fabs(e->measured[(size_t)(2 + i)]->data[c] - cb * sp.closedForm(i, 1)));
    }
    EXPECT_LT(worst, 1e-6);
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

// ---------------------------------------------------------------------------------------
// The standard errors of a fit through the SVD amplitudes against a reference fit of the
// same model. Spectra of A = B = C (41 wavelengths by 51 times, noise 0.002, from A0 = 1)
// are decomposed; the program's fit varies the rates while the amplitude coefficients are
// solved at every evaluation; the reference fits rates and coefficients together by
// Gauss-Newton with its own integrator (classical Runge-Kutta) and its own linear algebra,
// its errors sqrt(chi2 / dof) times the square roots of the diagonal of the inverse normal
// matrix. With every spectrum unknown the data fix only the two decay rates of the
// profiles, so the fitted chain is A -> B -> C: its two rates are what the data determine.
// ---------------------------------------------------------------------------------------

namespace {

// Inverse of the n x n matrix a (row-major) by Gauss-Jordan with partial pivoting.
std::vector<double> invert(std::vector<double> a, int n) {
    std::vector<double> inv((size_t)n * n, 0.0);
    auto at = [n](std::vector<double>& v, int r, int c) -> double& { return v[(size_t)r * n + c]; };
    for (int i = 0; i < n; i++) at(inv, i, i) = 1;
    for (int c = 0; c < n; c++) {
        int pivot = c;
        for (int r = c + 1; r < n; r++)
            if (fabs(at(a, r, c)) > fabs(at(a, pivot, c))) pivot = r;
        for (int j = 0; j < n; j++) std::swap(at(a, c, j), at(a, pivot, j)), std::swap(at(inv, c, j), at(inv, pivot, j));
        double d = at(a, c, c);
        for (int j = 0; j < n; j++) at(a, c, j) /= d, at(inv, c, j) /= d;
        for (int r = 0; r < n; r++) {
            if (r == c) continue;
            double f = at(a, r, c);
            for (int j = 0; j < n; j++) at(a, r, j) -= f * at(a, c, j), at(inv, r, j) -= f * at(inv, c, j);
        }
    }
    return inv;
}

// The reference fit of the amplitudes: amplitude i at time t is sum_s coef(i, s) conc_s(t).
// Parameters: the rates named by fitted (indices into k), then the coefficients amplitude by
// amplitude. Gauss-Newton from k with the coefficients' least-squares values; k receives
// the fitted rates and se their errors.
struct ReferenceFit {
    const std::vector<std::vector<double>>& amps;
    std::vector<int> fitted;
    int nAmp, nRates, m, n;
    std::vector<double> jac, r;

    ReferenceFit(const std::vector<std::vector<double>>& a, const std::vector<int>& f)
        : amps(a), fitted(f), nAmp((int)a.size()), nRates((int)f.size()), m(nRates + 3 * nAmp), n(nAmp * abcTimes),
          jac((size_t)n * m), r((size_t)n) {}

    double coef(const std::vector<double>& th, int i, int s) { return th[(size_t)(nRates + 3 * i + s)]; }

    // Residuals (data - model), the Jacobian of the model and the sum of squares at rates k.
    double evaluate(const double* k, const std::vector<double>& th) {
        Profiles c = abcProfiles(k);
        std::vector<Profiles> dc;
        for (int q : fitted) {
            double up[4], down[4];
            std::copy(k, k + 4, up), std::copy(k, k + 4, down);
            double h = 1e-5 * k[q];
            up[q] += h, down[q] -= h;
            Profiles a = abcProfiles(up), b = abcProfiles(down), d(abcTimes);
            for (int t = 0; t < abcTimes; t++)
                for (int s = 0; s < 3; s++) d[(size_t)t][(size_t)s] = (a[(size_t)t][(size_t)s] - b[(size_t)t][(size_t)s]) / (2 * h);
            dc.push_back(d);
        }
        double sse = 0;
        for (int i = 0; i < nAmp; i++)
            for (int t = 0; t < abcTimes; t++) {
                size_t row = (size_t)(i * abcTimes + t);
                double model = 0;
                for (int s = 0; s < 3; s++) model += coef(th, i, s) * c[(size_t)t][(size_t)s];
                r[row] = amps[(size_t)i][(size_t)t] - model;
                sse += r[row] * r[row];
                for (int q = 0; q < m; q++) jac[row * m + q] = 0;
                for (int q = 0; q < nRates; q++)
                    for (int s = 0; s < 3; s++) jac[row * m + q] += coef(th, i, s) * dc[(size_t)q][(size_t)t][(size_t)s];
                for (int s = 0; s < 3; s++) jac[row * m + nRates + 3 * i + s] = c[(size_t)t][(size_t)s];
            }
        return sse;
    }
    std::vector<double> normalMatrix() {
        std::vector<double> a((size_t)m * m, 0.0);
        for (int x = 0; x < m; x++)
            for (int y = 0; y < m; y++)
                for (int i = 0; i < n; i++) a[(size_t)x * m + y] += jac[(size_t)i * m + x] * jac[(size_t)i * m + y];
        return a;
    }
    // th += (J'J)^-1 J'r over the parameters from `from` on.
    void step(std::vector<double>& th, int from) {
        int w = m - from;
        std::vector<double> full = normalMatrix(), sub((size_t)w * w), jtr((size_t)w, 0.0);
        for (int x = 0; x < w; x++) {
            for (int y = 0; y < w; y++) sub[(size_t)x * w + y] = full[(size_t)(x + from) * m + y + from];
            for (int i = 0; i < n; i++) jtr[(size_t)x] += jac[(size_t)i * m + x + from] * r[(size_t)i];
        }
        std::vector<double> inv = invert(sub, w);
        for (int x = 0; x < w; x++)
            for (int y = 0; y < w; y++) th[(size_t)(x + from)] += inv[(size_t)x * w + y] * jtr[(size_t)y];
    }
    void run(double* k, double* se) {
        std::vector<double> th((size_t)m, 0.0);
        for (int q = 0; q < nRates; q++) th[(size_t)q] = k[fitted[(size_t)q]];
        // The coefficients first (linear in them: one step from zero), then all together.
        evaluate(k, th);
        step(th, nRates);
        for (int iter = 0; iter < 10; iter++) {
            evaluate(k, th);
            step(th, 0);
            for (int q = 0; q < nRates; q++) k[fitted[(size_t)q]] = th[(size_t)q];
        }
        double sse = evaluate(k, th);
        std::vector<double> cov = invert(normalMatrix(), m);
        for (int q = 0; q < nRates; q++) se[q] = sqrt(cov[(size_t)q * m + q] * sse / (n - m));
    }
};

// The data of A = B = C at rates truth decomposed into the repository, and a model fit
// record over a fit system and its Jacobian copy that start from rates start, observe A,
// B and C and fit the transformed observables; the rates not in fitted are held.
struct AbcSpectralFit {
    const char* names[4] = {"k+1", "k-1", "k+2", "k-2"};
    KineticTrace *u = nullptr, *vt = nullptr;
    ZMat* sv = nullptr;
    int kept = 0;
    TevrolSystem fitSys, jacSys;
    TevrolExperiment* fe = nullptr;
    FitData fd;

    AbcSpectralFit(const double* truth, const double* start, const std::vector<int>& fitted) {
        ZMat data(abcTimes, abcWaves, zmatF64);
        std::vector<double> times, waves;
        for (int i = 0; i < abcTimes; i++) times.push_back(abcTime(i));
        for (int j = 0; j < abcWaves; j++) waves.push_back(abcWave(j));
        Profiles conc = abcProfiles(truth);
        Noise noise(4242);
        for (int i = 0; i < abcTimes; i++)
            for (int j = 0; j < abcWaves; j++) {
                double v = 0.002 * noise.normal();
                for (int s = 0; s < 3; s++) v += conc[(size_t)i][(size_t)s] * abcEps(s, waves[(size_t)j]);
                data.putD(i, j, v);
            }
        testing::internal::CaptureStdout();
        kept = decompSpectra(data, times.data(), waves.data(), &u, &sv, &vt, nullptr, nullptr);
        TraceCollection* amps = addDecomposition(*u, *vt, *sv);
        for (TevrolSystem* sys : {&fitSys, &jacSys}) {
            EXPECT_EQ(sys->reactionsAddByFullText("A = B = C"), 1);
            TevrolExperiment* e = dynamic_cast<TevrolExperiment*>(sys->newExperiment());
            e->id = 1;
            e->mixstepSetDuration(0, abcTime(abcTimes - 1));
            e->viewInfo.putD("integratorErrorTolerance", 1e-10);
            for (const char* o : {"A", "B", "C"}) e->observableInstructions.add(strdup(o));
            for (int o = 0; o < 3; o++) e->viewInfo.putI(("obs" + std::to_string(o) + "-plot").c_str(), 1);
            EXPECT_EQ(e->createTransformedObservables(*amps, projectData), 1);
            sys->allocParameterInfo(nullptr);
            for (int q = 0; q < 4; q++) sys->paramSetReactionRate(q, start[q]);
            int a = sys->reagentFindByName("A");
            for (KineticParameterInfo& p : sys->paramInfo)
                if (p.type == KineticParameterInfo::PI_INIT_COND) p.value = p.reagent == a ? 1.0 : 0.0;
            sys->compile();
            EXPECT_EQ(e->measuredCreateFromMixstepDataRefs(&projectData, 1), 1);
            sys->simulate(1, -1);
            updateSVDAmplitudeCoefficients(*sys, nullptr);
            if (sys == &fitSys) fe = e;
        }
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(fe->observableInstructions.count, 3 + kept);
        for (int i = 0; i < kept; i++) fe->fitContext.observableFitEnabled[3 + i] = 1;
        EXPECT_GT(setupModelFit(fd, fitSys, jacSys), 0);
        for (int i = 0; i < fd.paramTotal(); i++)
            if (fd.paramByOrder(i)->paramType == 7) fd.paramByOrder(i)->constraint = CT_FIXED;
        for (int q = 0; q < 4; q++)
            if (std::find(fitted.begin(), fitted.end(), q) == fitted.end()) fd.paramByName(names[q])->constraint = CT_FIXED;
    }
    ~AbcSpectralFit() {
        delete u;
        delete vt;
        delete sv;
    }
    // The measured amplitudes, one vector per transformed observable.
    std::vector<std::vector<double>> amplitudes() {
        std::vector<std::vector<double>> out;
        for (int i = 0; i < kept; i++) {
            KineticTrace* m = fe->measured[(size_t)(3 + i)];
            out.emplace_back(m->data, m->data + m->cols);
        }
        return out;
    }
};

// The least-squares minimum of the amplitudes of the study at truth: the reference fit of
// A -> B -> C at the truth's two decay rates (the roots of x^2 - 4.4 x + 3.33), which spans the
// same profiles.
double abcReferenceMinimum(AbcSpectralFit& f) {
    const double lambda1 = 2.2 + sqrt(4.4 * 4.4 / 4 - 3.33), lambda2 = 2.2 - sqrt(4.4 * 4.4 / 4 - 3.33);
    double k[4] = {lambda1, 0, lambda2, 0}, se[2];
    std::vector<std::vector<double>> amps = f.amplitudes();
    ReferenceFit ref(amps, {0, 2});
    ref.run(k, se);
    std::vector<double> th((size_t)ref.m, 0.0);
    th[0] = k[0], th[1] = k[2];
    ref.evaluate(k, th);
    ref.step(th, ref.nRates);
    return ref.evaluate(k, th);
}

}  // namespace

TEST_F(SpectraFit, RateErrorsThroughTheAmplitudesAreThoseOfAReferenceFit) {
    const double truth[4] = {3.0, 0.0, 1.0, 0.0}, start[4] = {2.0, 0.0, 0.7, 0.0};
    const std::vector<int> fitted = {0, 2};
    AbcSpectralFit f(truth, start, fitted);
    ASSERT_GE(f.kept, 3);
    ASSERT_EQ(f.fd.paramByName("svd_111")->constraint, CT_FIXED);
    testing::internal::CaptureStdout();
    fit(f.fd, 0, nullptr);
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(f.fd.properties.getI("aborted", -1), 0);
    EXPECT_EQ(f.fd.nDataPointsToFit, f.kept * abcTimes);
    EXPECT_EQ(f.fd.properties.getI("errorsScaledBySigma", 0), 1);

    double k[4] = {start[0], start[1], start[2], start[3]}, se[2];
    std::vector<std::vector<double>> amps = f.amplitudes();
    for (const std::vector<double>& a : amps) ASSERT_EQ((int)a.size(), abcTimes);
    ReferenceFit(amps, fitted).run(k, se);
    for (size_t q = 0; q < fitted.size(); q++) {
        int i = fitted[q];
        ParamInfo* p = f.fd.paramByName(f.names[i]);
        EXPECT_NEAR(p->bestFitVal, k[i], 0.05 * se[q]) << f.names[i];
        // The program counts the rates alone as fitted (sqrt(chi2 / dof) with dof = points
        // - 2), the reference the coefficients too: about 3 % apart here.
        EXPECT_NEAR(p->covarStdError, se[q], 0.05 * se[q]) << f.names[i];
        EXPECT_NEAR(p->bestFitVal, truth[i], 4 * se[q]) << f.names[i];
    }
}

// Each fit evaluation solves the amplitude coefficients for its own profiles, so the
// Jacobian that steers the fit is the derivative of that residual: a column matches the
// central difference of the residual function, away from the solution, where the
// coefficients solved at the start no longer fit.
TEST_F(SpectraFit, AmplitudeFitJacobianIsTheDerivativeOfItsResidual) {
    const double truth[4] = {3.0, 0.0, 1.0, 0.0}, start[4] = {2.0, 0.0, 0.7, 0.0}, at[4] = {2.6, 0.0, 1.2, 0.0};
    AbcSpectralFit f(truth, start, {0, 2});
    f.fd.settings.finiteDiffScale = 1e-4;
    f.fd.settings.smallRateScaling = 0;
    ASSERT_EQ(f.fd.settings.levmarLn, 0);
    ASSERT_EQ(f.fd.residualSign, 0);  // residual model - data: its derivative is the model's
    f.fd.paramByName("k+1")->bestFitVal = at[0];
    f.fd.paramByName("k+2")->bestFitVal = at[2];
    double* raw = nullptr;
    int m = f.fd.createParamVectorFromParams(&raw, 1);
    std::vector<double> p(raw, raw + m);
    free(raw);
    ASSERT_EQ(m, 2);
    int n = f.fd.nDataPointsToFit;
    std::vector<double> r0((size_t)n), up((size_t)n), down((size_t)n), jac((size_t)n * m);
    testing::internal::CaptureStdout();
    ASSERT_EQ(func_model_piecewise(p.data(), &f.fd, r0.data()), 0);
    ASSERT_EQ(jac_model_piecewise(p.data(), &f.fd, jac.data()), 0);
    for (int j = 0; j < m; j++) {
        // The fitter's variable is the square root of a non-negative rate.
        double h = 1e-5 * p[(size_t)j];
        std::vector<double> q = p;
        q[(size_t)j] = p[(size_t)j] + h;
        ASSERT_EQ(func_model_piecewise(q.data(), &f.fd, up.data()), 0);
        q[(size_t)j] = p[(size_t)j] - h;
        ASSERT_EQ(func_model_piecewise(q.data(), &f.fd, down.data()), 0);
        double norm = 0, diff = 0;
        for (int i = 0; i < n; i++) {
            double d = (up[(size_t)i] - down[(size_t)i]) / (2 * h);
            norm += d * d;
            diff += pow(jac[(size_t)i * m + j] - d, 2);
        }
        EXPECT_LT(sqrt(diff), 0.01 * sqrt(norm)) << "column " << j;
    }
    testing::internal::GetCapturedStdout();
}

// Why a fit of all four rates of A = B = C through the amplitudes reports errors larger than
// the rates: with every spectrum unknown the amplitudes hold only the profiles' two decay
// rates (the roots of x^2 - (sum of the rates) x + k+1 k+2 + k+1 k-2 + k-1 k-2), and rates
// with the same roots fit equally well.
TEST_F(SpectraFit, ReversibleRatesWithEveryAmplitudeUnknownAreNotDetermined) {
    const double truth[4] = {3.0, 0.3, 1.0, 0.1}, twin[4] = {1.0, 0.1, 3.0, 0.3}, off[4] = {3.03, 0.3, 1.0, 0.1};
    AbcSpectralFit f(truth, truth, {0, 1, 2, 3});
    int n = f.fd.nDataPointsToFit;
    std::vector<double> r((size_t)n);
    double chi2[3];
    testing::internal::CaptureStdout();
    for (int s = 0; s < 3; s++) {
        const double* k = s == 0 ? truth : s == 1 ? twin : off;
        for (int q = 0; q < 4; q++) f.fd.paramByName(f.names[q])->bestFitVal = k[q];
        double* raw = nullptr;
        f.fd.createParamVectorFromParams(&raw, 1);
        EXPECT_EQ(func_model_piecewise(raw, &f.fd, r.data()), 0);
        free(raw);
        chi2[s] = sum_squares(r.data(), n);
    }
    testing::internal::GetCapturedStdout();
    // Equal to the simulations' accuracy; one rate 1 % off the truth moves a decay rate and
    // is clearly worse.
    EXPECT_NEAR(chi2[1], chi2[0], 1e-4 * chi2[0]);
    EXPECT_GT(chi2[2], 1.02 * chi2[0]);
}

// The same four rates fitted: the Jacobian at the end tells two directions from none only
// by its own error, so the four errors are undetermined (not the tens the covariance of those
// directions would give) and the record says why.
TEST_F(SpectraFit, ReversibleRatesWithEveryAmplitudeUnknownFitWithUndeterminedErrors) {
    const double truth[4] = {3.0, 0.3, 1.0, 0.1}, start[4] = {2.5, 0.25, 1.2, 0.12};
    AbcSpectralFit f(truth, start, {0, 1, 2, 3});
    testing::internal::CaptureStdout();
    fit(f.fd, 0, nullptr);
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(f.fd.properties.getI("aborted", -1), 0);
    for (const char* name : f.names) {
        ParamInfo* p = f.fd.paramByName(name);
        EXPECT_TRUE(std::isfinite(p->bestFitVal)) << name;
        EXPECT_TRUE(std::isnan(p->covarStdError)) << name << " " << p->covarStdError;
        EXPECT_FALSE(std::signbit(p->covarStdError)) << name;
        EXPECT_TRUE(std::isnan(f.fd.covariance.fetchF(p->fitIndex, p->fitIndex))) << name;
    }
    char why[1024];
    int len = sizeof why;
    std::string text = f.fd.properties.getS("undeterminedWhy", "", why, &len);
    EXPECT_NE(text.find("k+1 is tied to a combination of the other parameters"), std::string::npos) << text;
    for (const char* name : f.names) EXPECT_NE(text.find(name), std::string::npos) << text;
}

// From every rate 1 at the window's integrator tolerance the fit ends at the minimum with the
// decay rates tied, whichever way the rates are fitted: plainly (square roots), bounded, or
// bounded as logarithms, and in each the tied rates' errors are undetermined, not numbers.
TEST_F(SpectraFit, TiedRatesAreUndeterminedWhicheverWayTheRatesAreFitted) {
    const double truth[4] = {3.0, 0.3, 1.0, 0.1}, start[4] = {1, 1, 1, 1};
    const struct {
        const char* name;
        constraintType constraint;
        int logarithms;
    } ways[] = {{"non-negative", CT_NONNEGATIVE, 0}, {"bounded", CT_BOUNDED, 0}, {"bounded as logarithms", CT_BOUNDED, 1}};
    double minimum = -1;
    for (const auto& way : ways) {
        SCOPED_TRACE(way.name);
        AbcSpectralFit f(truth, start, {0, 1, 2, 3});
        if (minimum < 0) minimum = abcReferenceMinimum(f);
        for (TevrolSystem* sys : {&f.fitSys, &f.jacSys}) sys->experiments.vec[0]->viewInfo.putD("integratorErrorTolerance", 1e-8);
        for (const char* name : f.names) f.fd.paramByName(name)->constraint = way.constraint;
        f.fd.settings.levmarLn = way.logarithms;
        testing::internal::CaptureStdout();
        fit(f.fd, 0, nullptr);
        testing::internal::GetCapturedStdout();
        ASSERT_EQ(f.fd.properties.getI("aborted", -1), 0);
        EXPECT_EQ(f.fd.properties.getI("fitNotConverged", 0), 0);
        EXPECT_NEAR(f.fd.chi2, minimum, 1e-4 * minimum);
        for (const char* name : f.names) {
            ParamInfo* p = f.fd.paramByName(name);
            EXPECT_TRUE(std::isnan(p->covarStdError)) << name << " " << p->bestFitVal << " +- " << p->covarStdError;
        }
    }
}

// The four rates of A = B = C fitted through the amplitudes from plain starts. From the
// program's default rates, and from every rate 1e-6 (too slow to show: the end's steps, steered
// by central differences at the tight tolerance, climb out where the build before stopped with
// steps too small), the fit reaches the least-squares minimum (that of the reference fit of
// A -> B -> C at the same two decay rates, which spans the same profiles) and says it
// converged, its tied rates' errors undetermined; from 100 it ends at a local minimum where only
// ratios of rates are seen, every error undetermined; from starts where nothing happens (rates
// so fast that no change of them is seen) or whence rates run off (from 0, to where only their
// ratio counts) it is no result: "not converged" and why, and no error is a number (nor 0,
// which reads as "ND").
TEST_F(SpectraFit, AmplitudeFitFromPlainStartsReachesTheMinimumOrSaysItDidNot) {
    const double truth[4] = {3.0, 0.3, 1.0, 0.1};
    struct Case {
        std::array<double, 4> start;
        int converged;
        int global;       // at the least-squares minimum, not a local one
        const char* why;  // words of the reason
    };
    const Case cases[] = {
        {{10, 1, 10, 1}, 1, 1, ""},
        {{0, 0, 0, 0}, 0, 0, "ran off to where the data no longer tell them"},
        {{1e-6, 1e-6, 1e-6, 1e-6}, 1, 1, ""},
        {{1e4, 1, 1e4, 1}, 0, 0, "no fitted value changes the fit where it stopped"},
        // A local minimum at the model's edge: B a fast intermediate between A and C (k-1 and
        // k+2 in the thousands, only their ratio seen), where chi2 no longer falls.
        {{100, 100, 100, 100}, 1, 0, ""},
    };
    double minimum = -1;
    for (const Case& c : cases) {
        AbcSpectralFit f(truth, c.start.data(), {0, 1, 2, 3});
        if (minimum < 0) minimum = abcReferenceMinimum(f);
        testing::internal::CaptureStdout();
        fit(f.fd, 0, nullptr);
        testing::internal::GetCapturedStdout();
        std::string label = std::to_string(c.start[0]) + " " + std::to_string(c.start[1]);
        ASSERT_EQ(f.fd.properties.getI("aborted", -1), 0) << label;
        char buf[1024];
        int len = sizeof buf;
        std::string why = f.fd.properties.getS("fitNotConvergedWhy", "", buf, &len);
        EXPECT_EQ(f.fd.properties.getI("fitNotConverged", 0), !c.converged) << label << " " << why;
        EXPECT_NE(why.find(c.why), std::string::npos) << label << " " << why;
        if (c.global) EXPECT_NEAR(f.fd.chi2, minimum, 0.01 * minimum) << label;
        else EXPECT_GT(f.fd.chi2, 10 * minimum) << label;
        len = sizeof buf;
        std::string undetermined = f.fd.properties.getS("undeterminedWhy", "", buf, &len);
        EXPECT_FALSE(undetermined.empty()) << label;
        // Every rate moves the decay rates with others: none has an error of its own, except where
        // a rate alone sets one (k-1 beside k+1 = k+2 with k-2 at 0, as from the default start).
        int numbers = 0;
        for (const char* name : f.names) {
            ParamInfo* p = f.fd.paramByName(name);
            EXPECT_TRUE(std::isfinite(p->bestFitVal)) << label << " " << name;
            EXPECT_NE(p->covarStdError, 0.0) << label << " " << name;
            numbers += std::isfinite(p->covarStdError);
        }
        EXPECT_LE(numbers, c.global ? 1 : 0) << label;
    }
}
