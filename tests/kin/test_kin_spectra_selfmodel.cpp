// Spectral self-model: the penalty's terms against hand values, its weights by the
// smallest denoised value, the NaN abort, the preparation from a basis pair (the count
// stops at the first unplotted trace), a refused second request, and a search on data
// made from two smooth non-negative spectra that lowers the penalty from the identity,
// recovers the spectra up to scale and queues its completion message.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "kin_project.h"
#include "kin_data.h"
#include "kin_spectra.h"
#include "kin_spectra_selfmodel.h"
#include "kin_thread2.h"
#include "kin_tuning.h"
#include "kin_util.h"
#include "kineticbase.h"
#include "zhashtable.h"
#include "zmat.h"
#include "thread_test_util.h"
#include "zmsg.h"

namespace {

ZMat matOf(int rows, int cols, std::vector<double> v) {
    ZMat m(rows, cols, zmatF64);
    for (int r = 0; r < rows; r++)
        for (int c = 0; c < cols; c++) m.putD(r, c, v[(size_t)(r * cols + c)]);
    return m;
}

void drainMessages(std::vector<std::string>* seen = nullptr) {
    while (ZHashTable* m = zMsgDequeue()) {
        if (seen) seen->push_back(m->getS("type", ""));
        delete m;
    }
}

struct SelfModel : ::testing::Test {
    void SetUp() override {
        projectData.clear();
        g_SpectraInfo.clear();
        drainMessages();
    }
    void TearDown() override {
        projectData.clear();
        g_SpectraInfo.clear();
        drainMessages();
    }
};

// A record with an orthonormal 2 x 3 basis (pseudo-inverse = transpose, cond 1) and
// the given denoised data.
void orthonormalRecord(SpectraInfo& si, double minDenoised) {
    si.clear();
    double r2 = 1 / sqrt(2.0);
    si.Vt = new ZMat(matOf(2, 3, {r2, 0, -r2, 0, 1, 0}));
    si.spectraDenoised = new ZMat(matOf(2, 3, {1, 2, 3, -1, 0.5, 0}));
    si.minDenoised = minDenoised;
    si.wavelengths = (double*)malloc(3 * sizeof(double));
    for (int i = 0; i < 3; i++) si.wavelengths[i] = 10.0 * i;
}

}  // namespace

TEST(SelfModelTerms, HandValues) {
    ZMat m = matOf(2, 3, {-1, 2, 0.5, -0.5, -3, 1});
    EXPECT_DOUBLE_EQ(sseNegatives(m), 1 + 0.25 + 9);
    EXPECT_DOUBLE_EQ(sseMagnitudeExceeds(m, 1.0), 4 + 9);
    double x[3] = {0, 3, 7};
    // Row 0: (3, 3) and (4, -1.5); row 1: (3, -2.5) and (4, 4).
    double want = hypot(3, 3) + hypot(4, 1.5) + hypot(3, 2.5) + hypot(4, 4);
    EXPECT_NEAR(getSpectraLen(m, x), want, 1e-12);
    ZMat one = matOf(2, 1, {5, -7});
    EXPECT_EQ(getSpectraLen(one, x), 0.0);
}

TEST_F(SelfModel, PenaltyWeightsFollowTheSmallestDenoisedValue) {
    struct Case {
        double minDenoised, wS, wC;
    } cases[] = {{-0.1, 0, 1}, {-1, 0, 50}, {0, 50, 1}};
    for (const Case& k : cases) {
        SpectraInfo si;
        orthonormalRecord(si, k.minDenoised);
        NR3MinimizerContext ctx{&si};
        NRvector<double> x(4);
        x[0] = 1, x[1] = 0, x[2] = 0, x[3] = 1;
        double p = ctx(x);
        // At T = I the spectra are the basis itself.
        for (int r = 0; r < 2; r++)
            for (int c = 0; c < 3; c++) EXPECT_DOUBLE_EQ(si.spectra->getD(r, c), si.Vt->getD(r, c));
        // Concentrations = D Vt^T: rows (1/r2 (1 - 3), 2) and (1/r2 (-1), 0.5).
        double r2 = 1 / sqrt(2.0);
        double c00 = r2 * (1 - 3), c01 = 2, c10 = r2 * (-1), c11 = 0.5;
        EXPECT_NEAR(si.concentrations->getD(0, 0), c00, 1e-12);
        EXPECT_NEAR(si.concentrations->getD(0, 1), c01, 1e-12);
        EXPECT_NEAR(si.concentrations->getD(1, 0), c10, 1e-12);
        EXPECT_NEAR(si.concentrations->getD(1, 1), c11, 1e-12);
        double negC = c00 * c00 + c10 * c10;
        double negS = r2 * r2;
        double len = hypot(10, r2) * 2 + hypot(10, 1) * 2;
        EXPECT_NEAR(p, len + k.wC * negC + k.wS * negS + 0.0, 1e-9) << k.minDenoised;
        EXPECT_EQ(si.penalty, p);
    }
}

TEST_F(SelfModel, NaNParameterAbortsWithZeroGradient) {
    SpectraInfo si;
    orthonormalRecord(si, 0);
    NR3MinimizerContext ctx{&si};
    NRvector<double> x(4), g(4);
    x[0] = NAN, x[1] = 0, x[2] = 0, x[3] = 1;
    EXPECT_EQ(ctx(x), 0.0);
    EXPECT_EQ(gAbortSelfModel.load(), 1);
    for (int i = 0; i < 4; i++) g[i] = 5;
    ctx.df(x, g);
    for (int i = 0; i < 4; i++) EXPECT_EQ(g[i], 0.0);
    gAbortSelfModel.store(0);
}

namespace {

const int nT = 25, nW = 40;
double specA(double wl) { return exp(-0.5 * pow((wl - 450) / 25, 2)); }
double specB(double wl) { return 0.8 * exp(-0.5 * pow((wl - 560) / 35, 2)); }

// Data of A -> B from two smooth non-negative spectra, decomposed into repository
// basis collections with their singular values; plot flags per basis trace.
struct Basis {
    int idVt = -1, idU = -1;
    std::vector<double> waves;
    explicit Basis(std::vector<int> plot) {
        ZMat d(nT, nW, zmatF64);
        std::vector<double> times;
        for (int i = 0; i < nT; i++) times.push_back(0.2 * i);
        for (int j = 0; j < nW; j++) waves.push_back(400 + 5 * j);
        for (int i = 0; i < nT; i++) {
            double a = exp(-0.9 * times[(size_t)i]);
            for (int j = 0; j < nW; j++)
                d.putD(i, j, a * specA(waves[(size_t)j]) + (1 - a) * specB(waves[(size_t)j]) +
                                 1e-3 * (j % 2 ? 1 : -1) * (i % 3 ? 1 : 0));
        }
        KineticTrace *u = nullptr, *vt = nullptr;
        ZMat* s = nullptr;
        int saved = Kin_spectraMaxComponents;
        Kin_spectraMaxComponents = (int)plot.size();
        double cutoff = Kin_spectraSingularValCutoff;
        Kin_spectraSingularValCutoff = 0;
        testing::internal::CaptureStdout();
        decompSpectra(d, times.data(), waves.data(), &u, &s, &vt, nullptr, nullptr);
        testing::internal::GetCapturedStdout();
        Kin_spectraMaxComponents = saved;
        Kin_spectraSingularValCutoff = cutoff;
        v2::ZTLVec<KineticTrace*> us, vs;
        kineticTraceSplit(*u, us, 1);
        kineticTraceSplit(*vt, vs, 1);
        for (size_t i = 0; i < vs.size(); i++) vs[i]->attributes.putI("plot", i < plot.size() ? plot[i] : 0);
        TraceCollection* cu = projectData.addAsCollection(us);
        TraceCollection* cv = projectData.addAsCollection(vs);
        for (int r = 0; r < s->rows; r++) {
            char key[16];
            snprintf(key, sizeof key, "S%d", r);
            cv->properties.putD(key, s->getD(r, 0));
        }
        idU = cu->properties.getI("id");
        idVt = cv->properties.getI("id");
        delete u;
        delete vt;
        delete s;
    }
};

// |cos| of the angle between a row of m and f sampled at the wavelengths.
double match(ZMat& m, int row, double (*f)(double), std::vector<double>& w) {
    double ab = 0, aa = 0, bb = 0;
    for (int j = 0; j < m.cols; j++) {
        double a = m.getD(row, j), b = f(w[(size_t)j]);
        ab += a * b, aa += a * a, bb += b * b;
    }
    return fabs(ab) / sqrt(aa * bb);
}

}  // namespace

TEST_F(SelfModel, PreparationCountsLeadingPlottedComponents) {
    Basis b({1, 1, 0, 1});
    SpectraInfo* si = prepareSpectraForSelfModel(b.idVt, b.idU);
    ASSERT_EQ(si, &g_SpectraInfo);
    ASSERT_TRUE(si->Vt);
    EXPECT_EQ(si->Vt->rows, 2);
    EXPECT_EQ(si->Vt->cols, nW);
    EXPECT_EQ(si->U->rows, nT);
    EXPECT_EQ(si->U->cols, 2);
    EXPECT_DOUBLE_EQ(si->wavelengths[1], 405);
    EXPECT_DOUBLE_EQ(si->times[1], 0.2);
    // Two components rebuild the data closely; its smallest value is near 0.
    double t = 0.2 * 3, a = exp(-0.9 * t);
    EXPECT_NEAR(si->spectraDenoised->getD(3, 10), a * specA(450) + (1 - a) * specB(450), 3e-3);
    EXPECT_GT(si->minDenoised, -0.01);
    // A second request while this one waits for its search is refused.
    EXPECT_EQ(spectraSelfModelBusy(), 1);
    EXPECT_EQ(prepareSpectraForSelfModel(b.idVt, b.idU), nullptr);
    EXPECT_TRUE(g_SpectraInfo.Vt);  // left alone
    spectraSelfModel(si);
    EXPECT_EQ(spectraSelfModelBusy(), 0);
    // Missing collections are refused, not asserted.
    EXPECT_EQ(prepareSpectraForSelfModel(-5, b.idU), nullptr);
    EXPECT_EQ(g_SpectraInfo.Vt, nullptr);
}

TEST_F(SelfModel, SearchRecoversTwoSpectraUpToScale) {
    Basis b({1, 1, 0});
    SpectraInfo* si = prepareSpectraForSelfModel(b.idVt, b.idU);
    ASSERT_TRUE(si);
    NR3MinimizerContext ctx{si};
    NRvector<double> id(4);
    id[0] = 1, id[1] = 0, id[2] = 0, id[3] = 1;
    double start = ctx(id);
    spectraSelfModel(si);
    EXPECT_LT(si->penalty, start);
    ASSERT_TRUE(si->spectra);
    ASSERT_EQ(si->spectra->rows, 2);
    // Each true spectrum is matched closely by one of the rows.
    double a = std::max(match(*si->spectra, 0, specA, b.waves), match(*si->spectra, 1, specA, b.waves));
    double bb = std::max(match(*si->spectra, 0, specB, b.waves), match(*si->spectra, 1, specB, b.waves));
    EXPECT_GT(a, 0.98);
    EXPECT_GT(bb, 0.98);
    EXPECT_EQ(si->concentrations->rows, nT);
    std::vector<std::string> seen;
    drainMessages(&seen);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0], "Kin_SpectraSelfModelComplete");
}

// The job on a pool worker: the record comes back through the completion message, and
// the record is not refillable until the search has ended.
TEST_F(SelfModel, SelfModelThreadsJobOnThePoolQueuesItsMessage) {
    Basis b({1, 1, 0});
    SpectraInfo* si = prepareSpectraForSelfModel(b.idVt, b.idU);
    ASSERT_TRUE(si);
    zMsgMutex = msgQueueMutexFunc;  // workers queue messages, as the frame arranges
    g_pThreadPool = new ThreadPool();
    g_pThreadPool->alloc(2);
    TP_REQUEST_spectraModel(si);
    std::vector<std::string> seen;
    bool done = waitFor(
        [&] {
            drainMessages(&seen);
            return !seen.empty();
        });
    delete g_pThreadPool;
    g_pThreadPool = nullptr;
    ASSERT_TRUE(done);
    EXPECT_EQ(seen[0], "Kin_SpectraSelfModelComplete");
    EXPECT_EQ(spectraSelfModelBusy(), 0);
    EXPECT_TRUE(g_SpectraInfo.spectra);
    EXPECT_GT(g_SpectraInfo.penalty, 0.0);
}
