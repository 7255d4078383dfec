// Species spectra: Gaussian bands against their closed form, the built-in bands and
// their band files, user band files (a bad width refused by name), the product of
// concentrations and spectra, and erfc against the standard library.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <string>

#include "kin_spectra.h"
#include "kin_util.h"
#include "kineticbase.h"
#include "repo_fixture.h"
#include "scratch_folder.h"
#include "spectra_model_fixture.h"
#include "zhashtable.h"
#include "zmat.h"
#include "ztrace.h"

namespace {

// The tests feed small matrices, band files and a simulated reaction to the spectra routines and
// compare the results with values worked out here. bandsOf packs rows of centre, width and height
// into the three-column matrix that genGaussianPDF takes and saveCSV writes as a band file. A
// generated spectrum holds wavelengths in row 0 and values in row 1; at and spectrumOf look one up
// by wavelength and by species number. Filled tables are emptied with spectraTableClear, while
// matrices and traces returned directly are deleted by the test.
ZMat bandsOf(std::initializer_list<std::array<double, 3>> rows) {
    ZMat m((int)rows.size(), 3, zmatF64);
    int r = 0;
    for (auto& b : rows) {
        for (int c = 0; c < 3; c++) m.putD(r, c, b[(size_t)c]);
        r++;
    }
    return m;
}

// The grid starts at 350 nm in 1 nm steps, so 550 reads column 200. A fractional wavelength is cut
// down to the grid point below, and the range is not checked here.
double at(ZMat& spectrum, double wl) { return spectrum.getD(1, (int)(wl - 350)); }

// Keys count from 1 (S1, S2, ...). A missing key gives nullptr, which the tests use to show that a
// refused load left nothing in the table.
ZMat* spectrumOf(ZHashTable& t, int k) {
    char key[16];
    snprintf(key, sizeof key, "S%d", k);
    return (ZMat*)t.getp(key, nullptr);
}

}  // namespace

TEST(SpeciesBands, SingleBandHasUnitTopAndGaussianShoulders) {
    ZMat b = bandsOf({{550, 10, 1}});
    // The band's height is already 1 and its centre lies on a grid point, so normalizing divides
    // by 1 and both modes must give the same curve.
    for (int normalize = 0; normalize <= 1; normalize++) {
        ZMat* s = genGaussianPDF(b, normalize);
        ASSERT_TRUE(s);
        EXPECT_EQ(s->rows, 2);
        EXPECT_EQ(s->cols, 351);
        EXPECT_DOUBLE_EQ(s->getD(0, 0), 350.0);
        EXPECT_DOUBLE_EQ(s->getD(0, 350), 700.0);
        EXPECT_NEAR(at(*s, 550), 1.0, 1e-12);
        // 10 nm from the centre is one width, exp(-0.5 (10/10)^2), so the width column is a
        // standard deviation and not a full width at half height.
        EXPECT_NEAR(at(*s, 540), exp(-0.5), 1e-12);  // 0.606531
        EXPECT_NEAR(at(*s, 560), 0.606531, 1e-6);
        delete s;
    }
}

TEST(SpeciesBands, OverlappingBandsNormalizeToOne) {
    ZMat b = bandsOf({{500, 10, 1}, {505, 10, 1}});
    ZMat* raw = genGaussianPDF(b, 0);
    ZMat* norm = genGaussianPDF(b, 1);
    double topRaw = 0, topNorm = 0;
    for (int c = 0; c < 351; c++) {
        topRaw = std::max(topRaw, raw->getD(1, c));
        topNorm = std::max(topNorm, norm->getD(1, c));
    }
    // Two unit bands 5 nm apart: at 502 and 503 each contributes exp(-0.5 (2.5/10)^2)-ish.
    EXPECT_GT(topRaw, 1.5);
    EXPECT_NEAR(topNorm, 1.0, 1e-12);
    // Normalizing must scale the whole curve by one factor. Column 150 is 500 nm: raw 1 +
    // exp(-0.125) = 1.8825 over a top of about 1.936 gives 0.972, and multiplying by the top gives
    // the raw value back.
    EXPECT_NEAR(norm->getD(1, 150) * topRaw, raw->getD(1, 150), 1e-12);
    delete raw;
    delete norm;
}

TEST(SpeciesBands, NonPositiveWidthGivesNoSpectrum) {
    // A negative width needs its own check: squared in the exponent, -5 would give the same curve
    // as 5.
    for (double w : {0.0, -5.0}) {
        ZMat b = bandsOf({{500, w, 1}});
        EXPECT_EQ(genGaussianPDF(b, 1), nullptr) << w;
    }
}

TEST(SpeciesBands, DefaultsForFourSpeciesWriteBandFiles) {
    ZHashTable t;
    EXPECT_EQ(genDefaultSpectra(nullptr, t, 4), 4);
    const double centres[] = {400, 500, 600, 650};
    for (int k = 1; k <= 4; k++) {
        ZMat* s = spectrumOf(t, k);
        ASSERT_TRUE(s);
        EXPECT_NEAR(at(*s, centres[k - 1]), 1.0, 1e-12);
        char name[32];
        snprintf(name, sizeof name, "S%d.gauss", k);
        char* path = getUserLocalFilespec(name, 1);
        ASSERT_TRUE(path) << name;
        ZMat back;
        ASSERT_TRUE(back.loadCSV(path));
        EXPECT_EQ(back.rows, 1);
        EXPECT_EQ(back.cols, 3);
        EXPECT_DOUBLE_EQ(back.getD(0, 0), centres[k - 1]);
        EXPECT_DOUBLE_EQ(back.getD(0, 1), 10);
        EXPECT_DOUBLE_EQ(back.getD(0, 2), 1);
    }
    std::string s1 = readAll(getUserLocalFilespec("S1.gauss", 1));
    EXPECT_NE(s1.find("rows,1"), std::string::npos);
    EXPECT_NE(s1.find("cols,3"), std::string::npos);
    spectraTableClear(t);
}

TEST(SpeciesBands, MoreThanSevenSpeciesFail) {
    ZHashTable t;
    EXPECT_EQ(genDefaultSpectra(nullptr, t, 7), 7);
    // The table still holds the seven spectra from the call above, so the empty S1 that follows
    // shows that a failure also clears earlier entries.
    EXPECT_EQ(genDefaultSpectra(nullptr, t, 8), 0);
    EXPECT_EQ(spectrumOf(t, 1), nullptr);
    spectraTableClear(t);
}

TEST(SpeciesBands, BandFilesFromFolderAndBadWidthRefusedByName) {
    ScratchFolder dir;
    ASSERT_TRUE(bandsOf({{450, 20, 2}}).saveCSV(dir.file("S1.gauss").c_str()));
    ASSERT_TRUE(bandsOf({{500, 10, 1}, {600, 10, 0.5}}).saveCSV(dir.file("S2.gauss").c_str()));
    ZHashTable t;
    ASSERT_EQ(loadSpeciesSpectra(nullptr, t, dir.path.c_str(), 2), 2);
    EXPECT_NEAR(at(*spectrumOf(t, 1), 450), 1.0, 1e-12);  // height 2 normalised to 1
    EXPECT_NEAR(at(*spectrumOf(t, 2), 500), 1.0, 1e-12);
    // The whole spectrum is divided by its highest point, so the second band keeps its relative
    // height. The band at 500 adds only exp(-50) here.
    EXPECT_NEAR(at(*spectrumOf(t, 2), 600), 0.5, 1e-9);
    // A missing third file refuses the whole source.
    EXPECT_EQ(loadSpeciesSpectra(nullptr, t, dir.path.c_str(), 3), 0);
    EXPECT_EQ(spectrumOf(t, 1), nullptr);
    EXPECT_EQ(loadSpeciesSpectra(nullptr, t, nullptr, 1), 0);
    EXPECT_EQ(loadSpeciesSpectra(nullptr, t, (dir.path + "/none").c_str(), 1), 0);
    // A width of 0 or below used to end the program; now the source is refused.
    for (double bad : {0.0, -3.0}) {
        // Only S2 is overwritten and S1 stays valid, so the refusal and the path in the message
        // must come from the second file.
        ASSERT_TRUE(bandsOf({{500, bad, 1}}).saveCSV(dir.file("S2.gauss").c_str()));
        testing::internal::CaptureStdout();
        EXPECT_EQ(loadSpeciesSpectra(nullptr, t, dir.path.c_str(), 2), 0) << bad;
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_NE(out.find(dir.file("S2.gauss")), std::string::npos) << out;
    }
    spectraTableClear(t);
}

TEST(SpeciesBands, CompositeIsConcentrationsTimesSpectra) {
    // Two species over three wavelengths at two times.
    KineticTrace conc(2, 4);
    // The columns are filled directly through getColPtr, so the number in use is set by hand; the
    // 4 is only room.
    conc.cols = 2;
    double c[2][2] = {{1.0, 0.5}, {0.0, 0.5}};  // [time][species]
    for (int i = 0; i < 2; i++) {
        conc.time[i] = i;
        for (int j = 0; j < 2; j++) conc.getColPtr(i)[j] = c[i][j];
    }
    double s[2][3] = {{1, 2, 3}, {4, 0, 1}};
    v2::ZTLVec<KineticTrace*> spectra;
    for (int j = 0; j < 2; j++) {
        // Each species has a one-row trace whose time array holds wavelengths.
        KineticTrace* t = new KineticTrace(1, 3);
        t->cols = 3;
        for (int w = 0; w < 3; w++) {
            t->time[w] = 500 + w;
            t->getColPtr(w)[0] = s[j][w];
        }
        spectra.add(t);
    }
    for (int diff = 0; diff <= 1; diff++) {
        ZMat* m = compositeSpectra(conc, spectra, diff, nullptr, 0);
        ASSERT_TRUE(m);
        ASSERT_EQ(m->rows, 2);
        ASSERT_EQ(m->cols, 3);
        for (int r = 0; r < 2; r++)
            for (int w = 0; w < 3; w++) {
                // At the first time and wavelength this is 1.0 * 1 + 0.5 * 4 = 3.
                double want = c[r][0] * s[0][w] + c[r][1] * s[1][w];
                // A difference spectrum is taken against the last time, so the last row becomes 0
                // and the 3 above becomes 3 - 2 = 1.
                if (diff) want = r == 1 ? 0.0 : want - (c[1][0] * s[0][w] + c[1][1] * s[1][w]);
                EXPECT_NEAR(m->getD(r, w), want, 1e-12) << r << " " << w << " diff " << diff;
            }
        delete m;
    }
    v2::ZTLVec<KineticTrace*> one;
    // This list borrows a pointer that spectra also holds, so it is deleted once, through spectra.
    // One spectrum for two species must be refused.
    one.add(spectra[0]);
    EXPECT_EQ(compositeSpectra(conc, one, 0, nullptr, 0), nullptr);
    for (int64_t j = 0; j < spectra.count; j++) delete spectra[(size_t)j];
}

TEST(SpeciesBands, SpectraMatrixBecomesTraceWithRowCoords) {
    ZMat m(2, 3, zmatF64);
    for (int r = 0; r < 2; r++)
        for (int c = 0; c < 3; c++) m.putD(r, c, 10 * r + c);
    double rows[2] = {0.5, 1.5}, x[3] = {400, 410, 420};
    KineticTrace* t = zmatSpectraToKineticTrace(m, rows, x);
    ASSERT_EQ(t->rows, 2);
    ASSERT_EQ(t->cols, 3);
    EXPECT_DOUBLE_EQ(t->rowCoords[1], 1.5);
    EXPECT_DOUBLE_EQ(t->time[2], 420);
    // Matrix rows stay rows and columns become time points: row 1, column 2 holds 10 * 1 + 2 = 12.
    EXPECT_DOUBLE_EQ(t->getColPtr(2)[1], 12);
    delete t;
}

TEST(SpeciesBands, ErfccMatchesLibraryWithinApproximation) {
    // The tolerance is absolute, so at 5, where erfc is about 1.5e-12, this only shows that the
    // result is tiny.
    for (double x : {-3.0, -1.0, -0.2, 0.0, 0.3, 1.0, 2.5, 5.0}) EXPECT_NEAR(erfcc(x), std::erfc(x), 1.2e-7) << x;
}

TEST(SpeciesBands, GeneratedDataFromDefaultBands) {
    // A -> B with k = 0.8 observed as A and B; no assigned spectra, no folder: the
    // first two built-in bands (400 and 500 nm), each 1 at its centre.
    TevrolSystem sys;
    TevrolExperiment* e = addABExperiment(sys, 1);
    setABParameters(sys, 0.8);
    sys.simulate(1, -1);
    struct Case {
        int nTimes, difference;
    } cases[] = {{5, 0}, {5, 1}, {1, 0}};
    for (const Case& k : cases) {
        char* source = nullptr;
        KineticTrace *data = nullptr, *species = nullptr;
        testing::internal::CaptureStdout();
        ZMat* m = genCompositeSpectra(*e, 0.0, 2.0, k.nTimes, 0.0, k.difference, source, &data, &species);
        testing::internal::GetCapturedStdout();
        ASSERT_TRUE(m);
        EXPECT_STREQ(source, "Program Defaults");
        ASSERT_EQ(m->rows, k.nTimes);
        ASSERT_EQ(m->cols, 351);
        auto want = [&](int r, double wl) {
            // Five times from 0 to 2 lie 0.5 apart, so row 2 is t = 1 with a = exp(-0.8) = 0.449.
            // A single time stays at the start, where only A is present.
            double t = k.nTimes > 1 ? 0.5 * r : 0.0, a = exp(-0.8 * t);
            return a * exp(-0.5 * pow((wl - 400) / 10, 2)) + (1 - a) * exp(-0.5 * pow((wl - 500) / 10, 2));
        };
        for (int r = 0; r < k.nTimes; r++)
            for (double wl : {400.0, 450.0, 500.0}) {
                double v = want(r, wl);
                if (k.difference) v -= want(k.nTimes - 1, wl);  // against the last row
                // The tolerance is wider than in the band tests because the concentrations come
                // from a numerical simulation, while want is exact.
                EXPECT_NEAR(m->getD(r, (int)wl - 350), v, 1e-5) << r << " " << wl;
            }
        ASSERT_TRUE(data);
        EXPECT_EQ(data->rows, k.nTimes);
        EXPECT_EQ(data->cols, 351);
        EXPECT_DOUBLE_EQ(data->time[50], 400);
        EXPECT_DOUBLE_EQ(data->rowCoords[k.nTimes - 1], k.nTimes > 1 ? 2.0 : 0.0);
        ASSERT_TRUE(species);
        EXPECT_EQ(species->rows, 2);
        EXPECT_EQ(species->attributes.getI("vsWavelength"), 1);
        // Column 150 is 500 nm and row 1 is the second species, B, at its own centre.
        EXPECT_NEAR(species->getColPtr(150)[1], 1.0, 1e-12);
        delete m;
        delete data;
        delete species;
    }
}
