// Component spectra solve: time-resolved spectra of A -> B made from two known bands
// and the closed-form profiles e^-kt and 1 - e^-kt. The solved spectra are the bands,
// the non-negative mode never goes below zero, residual blocks land at their offsets in
// row-major order, a fit of whole spectra recovers k (and of two tied rates, their sum), and
// each consistency rule of a simultaneous solve has its own message.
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
#include "kin_util.h"
#include "levmar.h"
#include "spectra_model_fixture.h"
#include "zmat.h"
#include "ztmpstr.h"

namespace {

const double kTrue = 0.8;
const int nWaves = 50;

double epsA(double wl) { return exp(-0.5 * pow((wl - 450) / 30, 2)); }
double epsB(double wl) { return 0.7 * exp(-0.5 * pow((wl - 580) / 40, 2)); }
double wave(int j) { return 400 + 5 * j; }


// A data trace of nTimes spectra (one series per time point) in the repository.
int addSpectralData(int nTimes, double noise, double (*bump)(int, int) = nullptr) {
    KineticTrace* d = new KineticTrace;
    d->init(nTimes, nWaves, 0, 1);
    d->cols = nWaves;
    Noise n(777);
    for (int r = 0; r < nTimes; r++) d->rowCoords[r] = 0.25 * r;
    for (int c = 0; c < nWaves; c++) {
        d->time[c] = wave(c);
        for (int r = 0; r < nTimes; r++) {
            double a = exp(-kTrue * d->rowCoords[r]);
            d->getColPtr(c)[r] = a * epsA(wave(c)) + (1 - a) * epsB(wave(c)) + noise * n.normal() + (bump ? bump(r, c) : 0);
        }
    }
    return projectData.add(d);
}

// "A = B" observed as A and B, both plotted, k+1 = k, k-1 = 0, A0 = 1.
TevrolExperiment* buildModel(TevrolSystem& sys, int dataId, double k, int id = 1) {
    TevrolExperiment* e = addABExperiment(sys, id);
    e->viewInfo.putI("spectralData", dataId);
    setABParameters(sys, k);
    sys.simulate(1, -1);
    return e;
}

struct SpectraSolve : ::testing::Test {
    void SetUp() override {
        projectData.clear();
        globalFit.properties.clear();
    }
    void TearDown() override {
        projectData.clear();
        globalFit.properties.clear();
    }
};

void deleteAll(v2::ZTLVec<ZMat*>& v) {
    for (ZMat* m : v) delete m;
    v.clear();
}

double minCell(ZMat& m) {
    double lo = 1e300;
    for (int r = 0; r < m.rows; r++)
        for (int c = 0; c < m.cols; c++) lo = std::min(lo, m.getD(r, c));
    return lo;
}

void levmarFunc(double* p, double* hx, int, int, void* fd) { func_model_piecewise(p, fd, hx); }
void levmarJac(double* p, double* j, int, int, void* fd) { jac_model_piecewise(p, fd, j); }

}  // namespace

TEST_F(SpectraSolve, SolvedSpectraAreTheBands) {
    TevrolSystem sys;
    v2::ZTLVec<TevrolExperiment*> exps;
    exps.add(buildModel(sys, addSpectralData(20, 0.0), kTrue));
    v2::ZTLVec<ZMat*> spectra;
    ZTmpStr msg;
    double sse = -1;
    ASSERT_EQ(solveForComponentSpectra(exps, 1, spectra, msg, nullptr, nullptr, 1, &sse), 1);
    ASSERT_EQ(spectra.count, 1);
    ZMat& s = *spectra[0];
    ASSERT_EQ(s.rows, 2);
    ASSERT_EQ(s.cols, nWaves);
    for (int c = 0; c < nWaves; c++) {
        EXPECT_NEAR(s.getD(0, c), epsA(wave(c)), 1e-5) << c;
        EXPECT_NEAR(s.getD(1, c), epsB(wave(c)), 1e-5) << c;
    }
    EXPECT_LT(sse, 1e-8);
    deleteAll(spectra);
}

TEST_F(SpectraSolve, NonNegativeModeNeverGoesBelowZero) {
    // A rate far from the data's makes the unconstrained spectra swing negative.
    TevrolSystem sys;
    v2::ZTLVec<TevrolExperiment*> exps;
    exps.add(buildModel(sys, addSpectralData(20, 1e-3), 5.0));
    v2::ZTLVec<ZMat*> spectra;
    ZTmpStr msg;
    for (int allow = 1; allow >= 0; allow--) {
        globalFit.properties.putI("fitSpectraAllowNegativeAbsorbance", allow);
        ASSERT_EQ(solveForComponentSpectra(exps, 1, spectra, msg, nullptr, nullptr, 1, nullptr), 1);
        double lo = minCell(*spectra[0]);
        if (allow)
            EXPECT_LT(lo, -0.01);
        else
            EXPECT_GE(lo, 0.0);
        deleteAll(spectra);
    }
}

double bumpAt(int r, int c) { return r == 3 && c == 17 ? 0.5 : 0.0; }
double bumpAt2(int r, int c) { return r == 6 && c == 40 ? 0.5 : 0.0; }

TEST_F(SpectraSolve, ResidualBlocksOfTwoExperimentsAtTheirOffsets) {
    // 10 and 8 rows of 50 wavelengths: 500 and 400 residuals, each experiment with its
    // own spectra; a bump in one cell shows the row-major order.
    globalFit.properties.putI("fitSpectraTotal3D", 1);
    globalFit.properties.putI("fitSpectraComponentsPerExperiment", 1);
    TevrolSystem sys;
    TevrolExperiment* e1 = buildModel(sys, addSpectralData(10, 0.0, bumpAt), kTrue, 1);
    TevrolExperiment* e2 = buildModel(sys, addSpectralData(8, 0.0, bumpAt2), kTrue, 2);
    sys.simulate(1, -1);
    e1->viewInfo.putI("nDataPointsToFit", 500);
    e2->viewInfo.putI("nDataPointsToFit", 400);
    std::vector<double> res(901, 99.0);
    solveLinearSystemsForSpectra(sys, res.data(), 1);
    EXPECT_EQ(e1->fitContext.spectralResiduals, res.data());
    EXPECT_EQ(e2->fitContext.spectralResiduals, res.data() + 500);
    EXPECT_EQ(res[900], 99.0);
    auto argmax = [&](int from, int n) {
        int best = from;
        for (int i = from; i < from + n; i++)
            if (fabs(res[(size_t)i]) > fabs(res[(size_t)best])) best = i;
        return best - from;
    };
    EXPECT_EQ(argmax(0, 500), 3 * 50 + 17);
    EXPECT_EQ(argmax(500, 400), 6 * 50 + 40);
    EXPECT_GT(res[3 * 50 + 17], 0.3);  // data minus model
    // The sum of squares agrees with the blocks; model minus data flips every sign.
    v2::ZTLVec<TevrolExperiment*> exps;
    exps.add(e1);
    exps.add(e2);
    v2::ZTLVec<ZMat*> spectra;
    ZTmpStr msg;
    double sse = 0, sum = 0;
    std::vector<double> flipped(900);
    v2::ZTLVec<int> offsets;
    offsets.add(0);
    offsets.add(500);
    ASSERT_EQ(solveForComponentSpectra(exps, 0, spectra, msg, flipped.data(), &offsets, 0, &sse), 1);
    EXPECT_EQ(spectra.count, 2);
    for (int i = 0; i < 900; i++) {
        sum += res[(size_t)i] * res[(size_t)i];
        EXPECT_NEAR(flipped[(size_t)i], -res[(size_t)i], 1e-12);
    }
    EXPECT_NEAR(sse, sum, 1e-12);
    deleteAll(spectra);

    // Without the whole-spectra option nothing is written.
    globalFit.properties.putI("fitSpectraTotal3D", 0);
    std::vector<double> untouched(900, 7.0);
    solveLinearSystemsForSpectra(sys, untouched.data(), 1);
    for (double v : untouched) EXPECT_EQ(v, 7.0);
}

TEST_F(SpectraSolve, WholeSpectraFitRecoversTheRate) {
    globalFit.properties.putI("fitSpectraTotal3D", 1);
    int dataId = addSpectralData(20, 2e-3);
    TevrolSystem fit, jac;
    TevrolExperiment* e = buildModel(fit, dataId, 0.4);
    buildModel(jac, dataId, 0.4);
    e->fitContext.observableFitEnabled[0] = 1;
    FitData fd;
    ASSERT_GT(setupModelFit(fd, fit, jac), 0);
    ASSERT_EQ(fd.nDataPointsToFit, 20 * nWaves);
    for (int i = 0; i < fd.paramTotal(); i++) {
        ParamInfo* p = fd.paramByOrder(i);
        if (strcmp(p->name, "k+1") != 0) p->constraint = CT_FIXED;
    }
    double* raw = nullptr;
    int m = fd.createParamVectorFromParams(&raw, 0);
    ASSERT_EQ(m, 1);
    double vec[1] = {raw[0]};
    free(raw);
    int n = fd.nDataPointsToFit;
    double opts[4] = {1e-3, 1e-15, 1e-15, 1e-20}, info[10];
    int iters = dlevmar_der(levmarFunc, levmarJac, vec, nullptr, m, n, 100, opts, info, nullptr, nullptr, &fd);
    ASSERT_GT(iters, 0);
    fd.updateParamsFromParamVector(vec);
    EXPECT_NEAR(fd.paramByName("k+1")->bestFitVal, kTrue, 0.01);
    // The solved spectra at the optimum are the bands within the noise.
    v2::ZTLVec<TevrolExperiment*> exps;
    exps.add(e);
    v2::ZTLVec<ZMat*> spectra;
    ZTmpStr msg;
    ASSERT_EQ(solveForComponentSpectra(exps, 1, spectra, msg, nullptr, nullptr, 1, nullptr), 1);
    for (int c = 0; c < nWaves; c += 7) {
        EXPECT_NEAR(spectra[0]->getD(0, c), epsA(wave(c)), 0.01) << c;
        EXPECT_NEAR(spectra[0]->getD(1, c), epsB(wave(c)), 0.01) << c;
    }
    deleteAll(spectra);
}

namespace {

// Lists for validateForSimultaneousFit: names per experiment, known spectra (rows with
// zeros where none is assigned, or null), data traces over wavelength grids.
struct ValidateCase {
    const char* what;
    std::vector<std::vector<const char*>> names;
    std::vector<std::vector<int>> assigned;  // per experiment: rows, 1 = assigned; empty: none
    std::vector<double> firstWave;           // first wavelength of each data trace
    const char* message;                      // null: passes
};

}  // namespace

TEST(SpectraValidate, EachRuleHasItsMessage) {
    const ValidateCase cases[] = {
        {"one experiment", {{"A", "B"}}, {{}}, {400}, nullptr},
        {"consistent", {{"A", "B"}, {"A", "B"}}, {{0, 1}, {0, 1}}, {400, 400}, nullptr},
        {"count", {{"A", "B"}, {"A"}}, {{}, {}}, {400, 400}, "All experiments must fit the same number of observables."},
        {"order", {{"A", "B"}, {"B", "A"}}, {{}, {}}, {400, 400},
         "All experiments must fit the same observables, in the same order."},
        {"assigned", {{"A", "B"}, {"A", "B"}}, {{0, 1}, {1, 0}}, {400, 400},
         "Which observables have assigned spectra should be consistent across experiments."},
        {"third against first", {{"A", "B"}, {"A", "B"}, {"A", "B"}}, {{1, 0}, {}, {0, 1}}, {400, 400, 400},
         "Which observables have assigned spectra should be consistent across experiments."},
        {"wavelengths", {{"A", "B"}, {"A", "B"}}, {{}, {}}, {400, 401},
         "The observed time-evolved spectra for each experiment must have the same wavelength domain."},
    };
    for (const ValidateCase& k : cases) {
        ZTLPVec<ZTLPVec<char> > names;
        ZTLPVec<ZMat> sk;
        ZTLVec<KineticTrace*> traces;
        std::vector<KineticTrace*> owned;
        for (size_t i = 0; i < k.names.size(); i++) {
            ZTLPVec<char>* n = new ZTLPVec<char>;
            for (const char* s : k.names[i]) n->add(strdup(s));
            names.add(n);
            ZMat* m = nullptr;
            if (!k.assigned[i].empty()) {
                m = new ZMat((int)k.assigned[i].size(), 3, zmatF64);
                for (int r = 0; r < m->rows; r++)
                    for (int c = 0; c < 3; c++) m->putD(r, c, k.assigned[i][(size_t)r] ? 0.5 : 0.0);
            }
            sk.add(m);
            KineticTrace* t = new KineticTrace;
            t->init(1, 3, 0, 0);
            t->cols = 3;
            for (int c = 0; c < 3; c++) t->time[c] = k.firstWave[i] + c;
            owned.push_back(t);
            traces.add(t);
        }
        ZTmpStr msg;
        int ok = validateForSimultaneousFit(names, sk, traces, msg);
        EXPECT_EQ(ok, k.message ? 0 : 1) << k.what;
        if (k.message) {
            EXPECT_STREQ(msg.s, k.message) << k.what;
        }
        for (KineticTrace* t : owned) delete t;
    }
}

TEST(SpectraValidate, ZeroRowsAndStacking) {
    ZMat m(2, 3, zmatF64);
    m.zero();
    m.putD(1, 2, 1e-300);
    EXPECT_EQ(zmatF64IsZeroRow(&m, 0), 1);
    EXPECT_EQ(zmatF64IsZeroRow(&m, 1), 0);
    m.putD(0, 0, NAN);
    EXPECT_EQ(zmatF64IsZeroRow(&m, 0), 0);
    ZMat empty(1, 0, zmatF64);
    EXPECT_EQ(zmatF64IsZeroRow(&empty, 0), 1);

    ZTLPVec<ZMat> v;
    for (int k = 1; k <= 3; k++) {
        ZMat* a = new ZMat(k, 2, zmatF64);
        for (int r = 0; r < k; r++)
            for (int c = 0; c < 2; c++) a->putD(r, c, 10 * k + c);
        v.add(a);
    }
    concatMatrices(v);
    ASSERT_EQ(v.count, 1);
    ASSERT_EQ(v.vec[0]->rows, 6);
    EXPECT_DOUBLE_EQ(v.vec[0]->getD(0, 1), 11);
    EXPECT_DOUBLE_EQ(v.vec[0]->getD(2, 0), 20);
    EXPECT_DOUBLE_EQ(v.vec[0]->getD(5, 1), 31);
}

TEST(SpectraValidate, NonNegativeSolveMatchesAHandCase) {
    // A = I (3 x 2 padded), b = (1, -2, 5): x = (1, 0); and a well-posed positive case.
    ZMat a(3, 2, zmatF64), b(3, 2, zmatF64), x;
    a.zero();
    a.putD(0, 0, 1);
    a.putD(1, 1, 1);
    double cols[2][3] = {{1, -2, 5}, {2, 3, 0}};
    for (int c = 0; c < 2; c++)
        for (int r = 0; r < 3; r++) b.putD(r, c, cols[c][r]);
    nonNegativeLeastSquaresSolve(a, x, b);
    ASSERT_EQ(x.rows, 2);
    ASSERT_EQ(x.cols, 2);
    EXPECT_NEAR(x.getD(0, 0), 1, 1e-12);
    EXPECT_NEAR(x.getD(1, 0), 0, 1e-12);
    EXPECT_NEAR(x.getD(0, 1), 2, 1e-12);
    EXPECT_NEAR(x.getD(1, 1), 3, 1e-12);
}

// A = B fitted to whole spectra of A -> B with both species' spectra unknown: the profiles
// are a constant and e^-(k+1 + k-1)t, so only the sum of the rates shows. From starts on
// and off that sum, at the window's integrator tolerance, the fit reaches it, says it
// converged, and the two rates are undetermined: along the direction that keeps the sum the
// gradient is the simulations' own error, which the build before took for a minimum not
// reached (from 1/1: "a further step would move the values by about 0.59 standard errors").
TEST_F(SpectraSolve, WholeSpectraFitOfTiedRatesConvergesWithTheRatesUndetermined) {
    globalFit.properties.putI("fitSpectraTotal3D", 1);
    int dataId = addSpectralData(20, 2e-3);
    const double starts[][2] = {{0.6, 0.2}, {1, 1}, {0.2, 0.2}};
    for (const auto& s : starts) {
        SCOPED_TRACE(std::to_string(s[0]) + " " + std::to_string(s[1]));
        TevrolSystem fitSys, jacSys;
        TevrolExperiment* e = buildModel(fitSys, dataId, s[0]);
        buildModel(jacSys, dataId, s[0]);
        for (TevrolSystem* sys : {&fitSys, &jacSys}) {
            sys->paramSetReactionRate(1, s[1]);
            sys->experiments.vec[0]->viewInfo.putD("integratorErrorTolerance", 1e-8);
        }
        e->fitContext.observableFitEnabled[0] = 1;
        FitData fd;
        ASSERT_GT(setupModelFit(fd, fitSys, jacSys), 0);
        for (int i = 0; i < fd.paramTotal(); i++) {
            ParamInfo* p = fd.paramByOrder(i);
            if (strcmp(p->name, "k+1") && strcmp(p->name, "k-1")) p->constraint = CT_FIXED;
        }
        fd.paramByName("k-1")->bestFitVal = fd.paramByName("k-1")->initValue = s[1];
        testing::internal::CaptureStdout();
        fit(fd, 0, nullptr);
        testing::internal::GetCapturedStdout();
        ASSERT_EQ(fd.properties.getI("aborted", -1), 0);
        char buf[1024];
        int len = sizeof buf;
        std::string why = fd.properties.getS("fitNotConvergedWhy", "", buf, &len);
        double k1 = fd.paramByName("k+1")->bestFitVal, k2 = fd.paramByName("k-1")->bestFitVal;
        EXPECT_EQ(fd.properties.getI("fitNotConverged", 0), 0) << why;
        EXPECT_NEAR(k1 + k2, kTrue, 0.01) << k1 << " " << k2;
        EXPECT_TRUE(std::isnan(fd.paramByName("k+1")->covarStdError)) << fd.paramByName("k+1")->covarStdError;
    }
}
