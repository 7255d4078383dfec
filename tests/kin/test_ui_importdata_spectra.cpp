// Spectra matrices from imported text: orientation, order, refusals and the SVD collections.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "kin_project.h"
#include "kin_data.h"
#include "kineticbase.h"
#include "import_fixture.h"
#include "ui_importdata.h"

namespace {

// Reads the matrix whose title line is line 0 and whose data follow it.
int readMatrix(const std::vector<std::string>& text, int timeScale, SpectraMatrix* m) {
    ImportLines lines(text);
    ZStr* titles = zStrSplit(importDataRegex, text[0].c_str());
    int ok = readSpectraMatrix(lines.list, 1, (int)text.size() - 1, titles, timeScale, m);
    zStrDelete(titles);
    return ok;
}

// projectData and projectOptions are globals that outlive a test. Clearing them in a destructor
// also works when a failed ASSERT returns early, so no collection or option leaks into the next
// test.
struct RepositoryReset {
    ~RepositoryReset() {
        projectData.clear();
        projectOptions.clear();
    }
};

}  // namespace

// Whichever way the text is laid out, the result has one row per time and one column per
// wavelength. The second text is thus transposed on reading, and entry (i, j) is 1 + 2i + j in
// both.
TEST(ImportSpectra, BothOrientationsGiveTheSameMatrix) {
    SpectraMatrix byTime, byWave;
    ASSERT_EQ(readMatrix({"time/w\t350\t352", "0.0\t1\t2", "0.1\t3\t4", "0.2\t5\t6"}, 0, &byTime), 1);
    ASSERT_EQ(readMatrix({"wave/t\t0.0\t0.1\t0.2", "350\t1\t3\t5", "352\t2\t4\t6"}, 0, &byWave), 1);
    for (SpectraMatrix* m : {&byTime, &byWave}) {
        EXPECT_EQ(m->times, (std::vector<double>{0.0, 0.1, 0.2}));
        EXPECT_EQ(m->wavelengths, (std::vector<double>{350, 352}));
        ASSERT_EQ(m->spectra.rows, 3);
        ASSERT_EQ(m->spectra.cols, 2);
        for (int i = 0; i < 3; i++) {
            EXPECT_DOUBLE_EQ(m->spectra.getD(i, 0), 1 + 2 * i);
            EXPECT_DOUBLE_EQ(m->spectra.getD(i, 1), 2 + 2 * i);
        }
    }
    RepositoryReset reset;
    testing::internal::CaptureStdout();
    TraceCollection* c = importSpectraToRepo(byTime, "/data/day 1/f.txt", nullptr);
    testing::internal::GetCapturedStdout();
    KineticTrace* t = projectData.getTraceFromId(c->ids[0]);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->rows, 3);
    EXPECT_EQ(t->cols, 2);
    EXPECT_EQ(c->properties.getI("id"), t->attributes.getI("id") + 1);
    EXPECT_EQ(c->properties.getI("dimensions"), 3);
    EXPECT_NE(c->properties.getI("idU"), 0);
    // The decomposition names the file as the collection's legend does: without folders.
    TraceCollection* u = projectData.getTraceCollectionFromId(c->properties.getI("idU"));
    TraceCollection* vt = projectData.getTraceCollectionFromId(c->properties.getI("idVt"));
    ASSERT_NE(u, nullptr);
    ASSERT_NE(vt, nullptr);
    // The extension goes as well as the folders: "/data/day 1/f.txt" leaves "f".
    EXPECT_STREQ(u->properties.getS("source"), "SVD.U / f");
    EXPECT_STREQ(vt->properties.getS("source"), "SVD.Vt / f");
}

// Descending wavelengths are reversed together with their data columns, while descending times
// stay as they came. Entry (0, 0) is therefore the 596 reading at the first time, 3, and entry (2,
// 2) the 600 reading at the last, 7. Time scale 3 divides by 1000, so 1500 becomes 1.5.
TEST(ImportSpectra, WavelengthsAscendTimesKeepOrderAndScale) {
    SpectraMatrix m;
    ASSERT_EQ(readMatrix({"time/w\t600\t598\t596", "1500\t1\t2\t3", "500\t4\t5\t6", "100\t7\t8\t9"}, 3, &m), 1);
    EXPECT_EQ(m.wavelengths, (std::vector<double>{596, 598, 600}));
    ASSERT_EQ(m.times.size(), 3u);
    EXPECT_DOUBLE_EQ(m.times[0], 1.5);
    EXPECT_DOUBLE_EQ(m.times[2], 0.1);
    EXPECT_DOUBLE_EQ(m.spectra.getD(0, 0), 3.0);
    EXPECT_DOUBLE_EQ(m.spectra.getD(2, 2), 7.0);
}

TEST(ImportSpectra, RefusesMalformedMatrices) {
    // In order: a repeated time, times that change direction, a repeated wavelength, a single time
    // and a single wavelength. Times may run either way but must be strictly monotonic, and each
    // axis needs at least two values.
    const std::vector<std::vector<std::string>> cases = {
        {"wave/t\t0.1\t0.1", "350\t1\t2", "352\t1\t2"},
        {"wave/t\t0.1\t0.2\t0.15", "350\t1\t2\t3", "352\t1\t2\t3"},
        {"wave/t\t0.1\t0.2", "350\t1\t2", "350\t1\t2"},
        {"wave/t\t0.1", "350\t1", "352\t1"},
        {"wave/t\t0.1\t0.2", "350\t1\t2"},
    };
    for (const auto& text : cases) {
        SpectraMatrix m;
        EXPECT_EQ(readMatrix(text, 0, &m), 0) << text[1];
        // The message is read after readMatrix has deleted the titles, so it must not point into
        // them.
        ASSERT_NE(m.refusal, nullptr);
        // Searching backwards from position 0 can match only at the start, which makes this a
        // prefix test.
        EXPECT_EQ(std::string(m.refusal).rfind("The data you are importing does not appear", 0), 0u);
    }
}

TEST(ImportSpectra, LagOneAutocorrelation) {
    const double v[] = {1, 2, 3, 4};
    // The deviations from the mean 2.5 are -1.5, -0.5, 0.5 and 1.5, and the products of neighbours
    // sum to 1.25. The divisor 2.75 is the sum of three squares, 2.25 + 0.25 + 0.25, not of all
    // four, which would be 5.
    EXPECT_NEAR(lag1_autocorrelation(v, 4), 1.25 / 2.75, 1e-12);
    // One value has no neighbour to pair with, so the result is NaN rather than 0.
    EXPECT_TRUE(std::isnan(lag1_autocorrelation(v, 1)));
}

// The matrix is built from known factors. u1 and u2 are orthogonal unit vectors, as are v1 and v2,
// so the singular values are 10 and 2 by construction. nT must stay even, or the alternating signs
// of u2 no longer cancel against the constant u1.
TEST(ImportSpectra, DecompositionOfTwoComponents) {
    const int nT = 6, nW = 5;
    double u1[nT], u2[nT], v1[nW], v2[nW];
    for (int i = 0; i < nT; i++) {
        u1[i] = 1 / sqrt(6.0);
        u2[i] = (i % 2 ? -1 : 1) / sqrt(6.0);
    }
    for (int j = 0; j < nW; j++) {
        v1[j] = 1 / sqrt(5.0);
        v2[j] = (2 - j) / sqrt(10.0);
    }
    ZMat a(nT, nW, zmatF64);
    std::vector<double> times, waves;
    for (int i = 0; i < nT; i++) times.push_back(i);
    for (int j = 0; j < nW; j++) waves.push_back(400 + 10 * j);
    for (int i = 0; i < nT; i++) {
        for (int j = 0; j < nW; j++) {
            // The noise runs from -2e-12 to 2e-12. It fills the remaining singular directions, yet
            // is small enough to leave the two real ones within the 1e-9 tolerances.
            double noise = 1e-12 * ((i * 7 + j * 3) % 5 - 2);
            a.putD(i, j, 10 * u1[i] * v1[j] + 2 * u2[i] * v2[j] + noise);
        }
    }
    RepositoryReset reset;
    int idU = 0, idVt = 0;
    testing::internal::CaptureStdout();
    decompSpectraToRepo(a, times.data(), waves.data(), 1000, &idU, &idVt);
    testing::internal::GetCapturedStdout();
    TraceCollection* cu = projectData.getTraceCollectionFromId(idU);
    TraceCollection* cv = projectData.getTraceCollectionFromId(idVt);
    ASSERT_NE(cu, nullptr);
    ASSERT_NE(cv, nullptr);
    // A 6 by 5 matrix has five singular pairs. The three that hold only noise must not be stored.
    ASSERT_EQ(cu->ids.size(), 2u);
    ASSERT_EQ(cv->ids.size(), 2u);
    for (TraceCollection* c : {cu, cv}) {
        EXPECT_NEAR(c->properties.getD("S0"), 10.0, 1e-9);
        EXPECT_NEAR(c->properties.getD("S1"), 2.0, 1e-9);
    }
    const double* uRef[] = {u1, u2};
    const double* vRef[] = {v1, v2};
    for (int k = 0; k < 2; k++) {
        KineticTrace* u = projectData.getTraceFromId(cu->ids[(size_t)k]);
        KineticTrace* v = projectData.getTraceFromId(cv->ids[(size_t)k]);
        ASSERT_NE(u, nullptr);
        ASSERT_NE(v, nullptr);
        EXPECT_STREQ(u->attributes.getS("name"), k ? "U2" : "U1");
        EXPECT_STREQ(v->attributes.getS("name"), k ? "Vt2" : "Vt1");
        ASSERT_EQ(u->cols, nT);
        ASSERT_EQ(v->cols, nW);
        // A singular pair is fixed up to a common sign.
        double du = 0, dv = 0;
        for (int i = 0; i < nT; i++) du += u->data[i] * uRef[k][i];
        for (int j = 0; j < nW; j++) dv += v->data[j] * vRef[k][j];
        EXPECT_NEAR(fabs(du), 1.0, 1e-9);
        // Flipping both vectors leaves their product unchanged, but flipping one would negate the
        // component. The product of the two projections must therefore be +1, whichever sign each
        // has.
        EXPECT_NEAR(du * dv, 1.0, 1e-9);
        EXPECT_DOUBLE_EQ(u->time[nT - 1], 5.0);
        // The time array holds whatever axis the trace runs over: times for U, wavelengths for Vt,
        // whose last value is 400 + 10 * 4.
        EXPECT_DOUBLE_EQ(v->time[nW - 1], 440.0);
    }
    KineticTrace* vt1 = projectData.getTraceFromId(cv->ids[0]);
    EXPECT_NEAR(vt1->attributes.getD("sigmaAvgExternal"), 0.1, 1e-10);
    EXPECT_EQ(cu->properties.getI("idVt"), idVt);
    EXPECT_EQ(cv->properties.getI("idU"), idU);
    EXPECT_EQ(projectOptions.getI("spectralAmplitudesSVD"), idU);
    EXPECT_EQ(projectOptions.getI("vsWavelenId"), 1000);
    // The call passes no file name, so the label falls back to "unknown".
    EXPECT_STREQ(cu->properties.getS("source"), "SVD.U / unknown");
}
