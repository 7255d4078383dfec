// Spectral SVD, transformed observables and the SVD amplitude coefficients: the kept
// component rule, the pseudo-inverse, the coefficient names, and a synthetic A -> B
// spectrum whose coefficients are known in closed form.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "kin_data.h"
#include "kin_exp.h"
#include "kin_spectra.h"
#include "kin_system.h"
#include "kin_tuning.h"
#include "kin_util.h"
#include "zmat.h"
#include "zmat_nr3.h"
#include "scratch_folder.h"
#include "read_all.h"

namespace {

// Restores the spectral tuning variables.
struct SpectraTuning {
    // The member initialisers save the values at construction, so an instance must be declared
    // before a test assigns either variable; the destructor puts them back even when an ASSERT
    // leaves the test early.
    double cutoff = Kin_spectraSingularValCutoff;
    int maxComp = Kin_spectraMaxComponents;
    ~SpectraTuning() {
        Kin_spectraSingularValCutoff = cutoff;
        Kin_spectraMaxComponents = maxComp;
    }
};

int countLines(const std::string& out, const char* what) {
    int n = 0;
    // Resuming one character after each match counts occurrences, not lines; the two agree as long
    // as the text appears once per line.
    for (size_t at = out.find(what); at != std::string::npos; at = out.find(what, at + 1)) n++;
    return n;
}

// A 3 x 5 matrix with the given singular values: orthonormal columns of U (3 x 3) and
// rows of Vt (3 x 5) from cosines and sines.
ZMat withSingularValues(const std::vector<double>& s) {
    double u[3][3] = {{2 / 3.0, -2 / 3.0, 1 / 3.0}, {2 / 3.0, 1 / 3.0, -2 / 3.0}, {1 / 3.0, 2 / 3.0, 2 / 3.0}};
    double r5 = 1 / sqrt(5.0), r2 = 1 / sqrt(2.0), r8 = 1 / sqrt(8.0);
    // The last row has squares 1+1+4+1+1 = 8, hence the factor r8, and its sum 1+1-2+1-1 = 0 makes
    // it orthogonal to the constant first row.
    double v[3][5] = {{r5, r5, r5, r5, r5}, {r2, -r2, 0, 0, 0}, {r8, r8, -2 * r8, r8, -r8}};
    // Rows 1 and 2 of v must be orthogonal to each other and to row 0.
    ZMat a(3, 5, zmatF64);
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 5; j++) {
            double x = 0;
            // Each element is the sum over k of u[i][k] * s[k] * v[k][j], so s must hold at least
            // three values.
            for (int k = 0; k < 3; k++) x += u[i][k] * s[(size_t)k] * v[k][j];
            a.putD(i, j, x);
        }
    return a;
}

}  // namespace

TEST(SpectraNames, ShortFormWhileOneDigitSeparatedOtherwise) {
    struct Case {
        int e, i, j;
        const char* name;
    } cases[] = {
        {3, 2, 1, "svd_321"}, {1, 12, 3, "svd_1_12_3"}, {11, 2, 3, "svd_11_2_3"}, {2, 1, 10, "svd_2_1_10"}};
    // The name must parse back to the same numbers: 2, 1, 10 run together would give four digits,
    // which could be split in more than one way, so underscores separate them.
    for (const Case& c : cases) {
        char buf[64];
        EXPECT_STREQ(svdCoefficientName(buf, sizeof buf, c.e, c.i, c.j), c.name);
        // Starting from -1 exposes a parse that reports success without storing a number.
        int e = -1, i = -1, j = -1;
        ASSERT_EQ(svdCoefficientParse(c.name, &e, &i, &j), 1) << c.name;
        EXPECT_EQ(e, c.e);
        EXPECT_EQ(i, c.i);
        EXPECT_EQ(j, c.j);
    }
    // Rejected are too few or too many digits, too few separated numbers, a letter among the
    // digits, another prefix and trailing text.
    for (const char* bad : {"svd_12", "svd_1234", "svd_1_2", "svd_a12", "offset_1", "svd_1_2_3x"})
        EXPECT_EQ(svdCoefficientParse(bad, nullptr, nullptr, nullptr), 0) << bad;
}

TEST(SpectraDecomposition, FewerRowsThanColumnsKeepsByTheCutoff) {
    SpectraTuning keep;
    Kin_spectraSingularValCutoff = 0.01;
    Kin_spectraMaxComponents = 5;
    ZMat a = withSingularValues({4, 0.02, 0.005});
    std::vector<double> rowX = {0, 1, 2}, colX = {400, 410, 420, 430, 440};
    KineticTrace *u = nullptr, *vt = nullptr;
    ZMat* s = nullptr;
    testing::internal::CaptureStdout();
    // With the cutoff at 0.01, 4 and 0.02 are kept and 0.005 is dropped, yet three lines are
    // printed because the first rejected value is reported too.
    int k = decompSpectra(a, rowX.data(), colX.data(), &u, &s, &vt, nullptr, nullptr);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(k, 2);
    EXPECT_EQ(countLines(out, "Singular Value "), 3);
    // The singular values come back in full, dropped one included, while u and vt hold just the
    // kept components, one per row, with the coordinates in time.
    ASSERT_EQ(s->rows, 3);
    EXPECT_NEAR(s->getD(0, 0), 4, 1e-12);
    EXPECT_NEAR(s->getD(1, 0), 0.02, 1e-12);
    EXPECT_NEAR(s->getD(2, 0), 0.005, 1e-12);
    ASSERT_EQ(u->rows, 2);
    ASSERT_EQ(u->cols, 3);
    ASSERT_EQ(vt->rows, 2);
    ASSERT_EQ(vt->cols, 5);
    EXPECT_DOUBLE_EQ(u->time[2], 2);
    EXPECT_DOUBLE_EQ(vt->time[4], 440);
    // The kept rank-2 part rebuilds A to within the dropped singular value.
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 5; j++) {
            double x = 0;
            for (int c = 0; c < 2; c++) x += u->getColPtr(i)[c] * s->getD(c, 0) * vt->getColPtr(j)[c];
            EXPECT_NEAR(x, a.getD(i, j), 0.0051);
        }
    delete u;
    delete vt;
    delete s;
}

TEST(SpectraDecomposition, MaxComponentsAndAValueEqualToTheCutoff) {
    SpectraTuning keep;
    ZMat a = withSingularValues({4, 0.02, 0.005});
    std::vector<double> rowX = {0, 1, 2}, colX = {1, 2, 3, 4, 5};
    // A limit of one component stops after one line; a cutoff of 5 rejects the first value, 4, and
    // still prints it. A value equal to the cutoff is kept.
    struct Case {
        double cutoff;
        int maxComp, kept, lines;
    } cases[] = {{0.01, 1, 1, 1}, {-1, 5, 2, 3}, {-2, 5, 3, 3}, {5.0, 5, 0, 1}};
    // Cutoffs -1 and -2 stand for exactly the second and third singular value as computed.
    ZMat* exact = nullptr;
    testing::internal::CaptureStdout();
    decompSpectra(a, rowX.data(), colX.data(), nullptr, &exact, nullptr, nullptr, nullptr);
    testing::internal::GetCapturedStdout();
    for (Case c : cases) {
        // The computed value is used because rounding could put a literal 0.02 on either side of
        // it. The loop copies each case so that its cutoff can be replaced here.
        if (c.cutoff < 0) c.cutoff = exact->getD(c.cutoff == -1 ? 1 : 2, 0);
        Kin_spectraSingularValCutoff = c.cutoff;
        Kin_spectraMaxComponents = c.maxComp;
        ZMat* s = nullptr;
        KineticTrace* u = nullptr;
        testing::internal::CaptureStdout();
        int k = decompSpectra(a, rowX.data(), colX.data(), &u, &s, nullptr, nullptr, nullptr);
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(k, c.kept) << c.cutoff;
        EXPECT_EQ(countLines(out, "Singular Value "), c.lines) << c.cutoff;
        EXPECT_EQ(s->rows, 3);
        // u may stay null when no component is kept, which counts as zero rows.
        EXPECT_EQ(u ? u->rows : 0, c.kept);
        delete u;
        delete s;
    }
    delete exact;
}

TEST(SpectraDecomposition, PseudoInverseOfASingularDiagonal) {
    ZMat a(2, 2, zmatF64), out;
    a.zero();
    a.putD(0, 0, 2.0);
    // For diag(2, 0) the condition number is infinite, and the zero singular value contributes 0
    // instead of a division by zero, leaving diag(0.5, 0).
    double cond = zmatPseudoInverseViaSVD(a, out);
    EXPECT_TRUE(std::isinf(cond));
    ASSERT_EQ(out.rows, 2);
    EXPECT_DOUBLE_EQ(out.getD(0, 0), 0.5);
    EXPECT_DOUBLE_EQ(out.getD(0, 1), 0.0);
    EXPECT_DOUBLE_EQ(out.getD(1, 0), 0.0);
    EXPECT_DOUBLE_EQ(out.getD(1, 1), 0.0);
}

TEST(SpectraDiagnostics, PrintMatWritesRowsOfTabbedValues) {
    ScratchFolder dir;
    std::string path = dir.file("mat.txt");
    double v[6] = {1, 2.5, -3, 4e-7, 0, 6};
    // The array is read row by row, and every value is followed by a tab, the last of a row
    // included.
    printMat(path.c_str(), v, 2, 3);
    EXPECT_EQ(readAll(path), "1\t2.5\t-3\t\n4e-07\t0\t6\t\n");
}
