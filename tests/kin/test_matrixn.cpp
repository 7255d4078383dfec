/*
 * Checks the numeric helpers for vectors and matrices: fills, extremes, products, text output,
 * copying and the assertions that end the program. The free functions take plain arrays or row
 * pointers, so a matrix is handed to them through its row pointer table, while the class methods
 * use the sizes stored by alloc. Storage lives from alloc to destroy and is not released by scope,
 * which is why the tests destroy what they allocate or copy. The death tests run their block in a
 * child process, so whatever it changes there leaves the parent as it was.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "matrixn.h"
#include "scratch_folder.h"
#include "read_all.h"

namespace {

TEST(MatrixNRoutines, SpacedFills) {
    double v[5];
    // Log spacing keeps the ratio constant: three points from 1 to 100 are two steps of a factor
    // 10.
    vector_fill_equal_log_spaced(v, 3, 1.0, 100.0);
    EXPECT_NEAR(v[0], 1.0, 1e-12);
    EXPECT_NEAR(v[1], 10.0, 1e-12);
    EXPECT_NEAR(v[2], 100.0, 1e-12);

    // Both ends are included, so five points make four steps of (1 - -1) / 4 = 0.5.
    vector_fill_equal_spaced(v, 5, -1.0, 1.0);
    const double lin[] = {-1.0, -0.5, 0.0, 0.5, 1.0};
    for (int i = 0; i < 5; i++) EXPECT_DOUBLE_EQ(v[i], lin[i]);

    int iv[4];
    // The arguments after the length are the start, 3, and the increment, which may be negative.
    ivector_fill_incremented(iv, 4, 3, -2);
    const int inc[] = {3, 1, -1, -3};
    for (int i = 0; i < 4; i++) EXPECT_EQ(iv[i], inc[i]);
}

// One point has no step: it is the start, not 0 * inf = NaN.
TEST(MatrixNRoutines, SpacedFillOfOnePointIsTheStart) {
    // The 7 is a marker that shows whether the single element was written at all.
    double v[1] = {7.0};
    vector_fill_equal_spaced(v, 1, 2.0, 5.0);
    EXPECT_EQ(v[0], 2.0);
    vector_fill_equal_log_spaced(v, 1, 3.0, 30.0);
    EXPECT_EQ(v[0], 3.0);
}

TEST(MatrixNRoutinesDeath, LogSpacedNeedsPositiveEnds) {
    ScratchFolder dir;
    double v[3];
    // Each end has its own assertion, because a logarithm needs a positive argument. The message
    // names the end that failed.
    EXPECT_DEATH({ dir.enter(); vector_fill_equal_log_spaced(v, 3, 0.0, 1.0); },
                 "assert failed: 'x_0 > 0.0'");
    EXPECT_DEATH({ dir.enter(); vector_fill_equal_log_spaced(v, 3, 1.0, -1.0); },
                 "assert failed: 'x_1 > 0.0'");
}

TEST(MatrixNRoutines, MinMaxReportsFirstExtremes) {
    // Both extremes occur twice, at indices 1 and 2 and at 3 and 4; the lower index must be
    // reported.
    const double v[] = {3, 1, 1, 5, 5};
    double mn = 0, mx = 0;
    int imn = -1, imx = -1;
    EXPECT_EQ(vector_find_min_max(v, 5, &mn, &imn, &mx, &imx), 1);
    EXPECT_EQ(mn, 1.0);
    EXPECT_EQ(imn, 1);
    EXPECT_EQ(mx, 5.0);
    EXPECT_EQ(imx, 3);

    // Any output may be left out.
    EXPECT_EQ(vector_find_min_max(v, 5, nullptr, nullptr, &mx, nullptr), 1);
    EXPECT_EQ(mx, 5.0);

    // The 9s show that an empty vector still has its outputs written, as zeros. Index 0 names no
    // element then, so a caller has to look at the return value.
    mn = mx = 9;
    imn = imx = 9;
    EXPECT_EQ(vector_find_min_max(v, 0, &mn, &imn, &mx, &imx), 0);
    EXPECT_EQ(mn, 0.0);
    EXPECT_EQ(mx, 0.0);
    EXPECT_EQ(imn, 0);
    EXPECT_EQ(imx, 0);
}

TEST(MatrixNRoutines, NearestIndex) {
    // The value 3.0 lies equally far from 2 and 4, and the lower index wins. Values outside the
    // range give the first or the last index.
    const double v[] = {0.0, 2.0, 4.0, 6.0};
    struct Case {
        double x;
        int expect;
    } cases[] = {{-10.0, 0}, {2.2, 1}, {3.0, 1}, {4.9, 2}, {100.0, 3}};
    for (const Case& c : cases) EXPECT_EQ(vector_find_index_of_nearest(v, 4, c.x), c.expect) << c.x;
    // With no elements the answer is also 0, so the result may be used as an index only when the
    // count is above zero.
    EXPECT_EQ(vector_find_index_of_nearest(v, 0, 1.0), 0);
}

TEST(MatrixNRoutines, MatrixMinMaxByRowColumnAndWhole) {
    MatrixN m;
    m.alloc(3, 3);
    // The minimum -2 sits at (0, 1) and (1, 2), the maximum 9 at (2, 1) and (2, 2), so the
    // whole-matrix search also has ties to settle in favour of the first.
    const double vals[3][3] = {{4, -2, 7}, {7, 0, -2}, {1, 9, 9}};
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++) m.m[i][j] = vals[i][j];

    double mn, mx;
    int rmn, cmn, rmx, cmx;
    EXPECT_EQ(m.find_min_max(&mn, &rmn, &cmn, &mx, &rmx, &cmx), 1);
    EXPECT_EQ(mn, -2.0);
    EXPECT_EQ(rmn, 0);
    EXPECT_EQ(cmn, 1);
    EXPECT_EQ(mx, 9.0);
    EXPECT_EQ(rmx, 2);
    EXPECT_EQ(cmx, 1);

    int jmn, jmx;
    // Within a row the reported index is the column: row 1 is 7, 0, -2, so the minimum is at 2 and
    // the maximum at 0. The column search below reports row indices instead.
    EXPECT_EQ(m.row_find_min_max(1, &mn, &jmn, &mx, &jmx), 1);
    EXPECT_EQ(mn, -2.0);
    EXPECT_EQ(jmn, 2);
    EXPECT_EQ(mx, 7.0);
    EXPECT_EQ(jmx, 0);

    int imn, imx;
    EXPECT_EQ(m.column_find_min_max(2, &mn, &imn, &mx, &imx), 1);
    EXPECT_EQ(mn, -2.0);
    EXPECT_EQ(imn, 1);
    EXPECT_EQ(mx, 9.0);
    EXPECT_EQ(imx, 2);
    m.destroy();
}

TEST(MatrixNRoutines, ProductsDifferencesAndSymmetry) {
    MatrixN a, b, c;
    a.alloc(2, 2);
    b.alloc(2, 2);
    c.alloc(2, 2);
    a.m[0][0] = 1; a.m[0][1] = 2; a.m[1][0] = 3; a.m[1][1] = 4;
    // Multiplying by this matrix on the right swaps the columns of a and gives 2, 1, 4, 3. The
    // factors in the wrong order would swap the rows and give 3, 4, 1, 2.
    b.m[0][0] = 0; b.m[0][1] = 1; b.m[1][0] = 1; b.m[1][1] = 0;
    matrix_times_matrix(a.m, b.m, c.m, 2);
    EXPECT_EQ(c.m[0][0], 2.0);
    EXPECT_EQ(c.m[0][1], 1.0);
    EXPECT_EQ(c.m[1][0], 4.0);
    EXPECT_EQ(c.m[1][1], 3.0);

    const double v[] = {1, -1};
    double out[2];
    matrix_times_vector(a.m, v, out, 2);
    EXPECT_EQ(out[0], -1.0);
    EXPECT_EQ(out[1], -1.0);

    matrix_subtract(a.m, b.m, c.m, 2, 2);
    EXPECT_EQ(c.m[0][1], 1.0);
    EXPECT_EQ(c.m[1][0], 2.0);

    // The symmetric fills work in place, so c is restored from a before each one. From below, the
    // 3 replaces the 2; from above, the 2 replaces the 3.
    c = a;
    c.fill_symmetric_from_below();
    EXPECT_EQ(c.m[0][1], 3.0);
    EXPECT_EQ(c.m[1][0], 3.0);
    c = a;
    c.fill_symmetric_from_above();
    EXPECT_EQ(c.m[1][0], 2.0);
    EXPECT_EQ(c.m[0][1], 2.0);

    c.scale(-2.0);
    EXPECT_EQ(c.m[1][1], -8.0);
    c.fill_identity();
    EXPECT_EQ(c.m[0][0], 1.0);
    EXPECT_EQ(c.m[0][1], 0.0);
    a.destroy();
    b.destroy();
    c.destroy();
}

TEST(MatrixNPrint, VectorIntVectorAndMatrixText) {
    FILE* f = tmpfile();
    ASSERT_NE(f, nullptr);
    const double v[] = {1.0, 2.0};
    vector_fprintf(f, "x", v, 2);
    // Elements stand one to a line with a comma after all but the last. The text is read before
    // fclose, since closing a temporary file deletes it.
    EXPECT_EQ(readAll(f), "x[2]=\n1.00000000e+00,\n2.00000000e+00\n");
    fclose(f);

    f = tmpfile();
    const int iv[] = {-3, 4, 5};
    // A null name leaves out the header line.
    ivector_fprintf(f, nullptr, iv, 3);
    EXPECT_EQ(readAll(f), "-3,\n4,\n5\n");
    fclose(f);

    f = tmpfile();
    MatrixN m;
    m.alloc(2, 2);
    m.m[0][0] = 1; m.m[0][1] = -0.5; m.m[1][0] = 0; m.m[1][1] = 250;
    m.fprintf(f, "M");
    // Matrix rows have commas only between their elements and none at the line end, unlike the
    // vector text.
    EXPECT_EQ(readAll(f),
              "M[2][2]=\n1.00000000e+00,-5.00000000e-01\n0.00000000e+00,2.50000000e+02\n");
    fclose(f);
    m.destroy();
}

TEST(MatrixNClass, AllocLinksRowPointersIntoTheBlock) {
    MatrixN m;
    EXPECT_EQ(m.m, nullptr);
    double* block = m.alloc(2, 3);
    EXPECT_EQ(block, m.v);
    EXPECT_EQ(m.n_rows, 2);
    EXPECT_EQ(m.n_cols, 3);
    EXPECT_EQ(m.n, 6);
    EXPECT_EQ(m.m[0], m.v);
    // The rows lie one after another in a single block, so row 1 starts three elements in.
    EXPECT_EQ(m.m[1], m.v + 3);
    m.destroy();
    EXPECT_EQ(m.v, nullptr);
    EXPECT_EQ(m.n_rows, 0);
}

TEST(MatrixNClass, CopiesAreDeepAndSelfAssignmentKeepsValues) {
    VectorN a;
    a.alloc(3);
    a.fill_equal_spaced(1.0, 3.0);
    VectorN b(a);
    VectorN c;
    // The target already holds ten elements; assignment must bring it down to the source's three.
    c.alloc(10);
    c = a;
    VectorN& alias = a;
    // Self-assignment must not release the storage before it has been read.
    a = alias;
    EXPECT_EQ(a.n, 3);
    EXPECT_EQ(a[2], 3.0);
    // Clearing the source after the copies were made would show in b and c if they shared its
    // block.
    a.fill(0.0);
    EXPECT_NE(b.v, a.v);
    EXPECT_EQ(b.n, 3);
    EXPECT_EQ(c.n, 3);
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(b[i], i + 1.0);
        EXPECT_EQ(c[i], i + 1.0);
    }

    IntVectorN ia;
    const int src[] = {5, 6};
    ia.init_from_array(src, 2);
    IntVectorN ib(ia);
    ia.scale(10);
    EXPECT_EQ(ia[1], 60);
    EXPECT_EQ(ib[1], 6);

    MatrixN ma;
    ma.alloc(2, 2);
    ma.fill(1.5);
    MatrixN mb(ma);
    ma.fill(0.0);
    EXPECT_EQ(mb.m[1][1], 1.5);
    // The row pointers of a copy must lead into its own block. Copied as they are, they would
    // still point into ma and dangle once it is destroyed.
    EXPECT_EQ(mb.m[1], mb.v + 2);

    a.destroy();
    b.destroy();
    c.destroy();
    ia.destroy();
    ib.destroy();
    ma.destroy();
    mb.destroy();
}

TEST(MatrixNClass, ClearForgetsWithoutFreeing) {
    VectorN a;
    double* p = a.alloc(4);
    // After clear the object no longer knows the block, so p is the only way left to free it.
    a.clear();
    EXPECT_EQ(a.n, 0);
    EXPECT_EQ(a.v, nullptr);
    delete[] p;

    VectorN b;
    const double src[] = {1, 2, 3};
    b.alloc(3);
    // No length is passed: the call copies as many elements as alloc set, so the source must hold
    // at least three.
    b.fill_from_array(src);
    EXPECT_EQ(b[1], 2.0);
    EXPECT_EQ(b.find_index_of_nearest(2.9), 2);
    b.destroy();
}

TEST(MatrixNClassDeath, ShapeAndIndexAssertions) {
    ScratchFolder dir;
    MatrixN m;
    m.alloc(2, 3);
    EXPECT_DEATH({ dir.enter(); m.fill_identity(); }, "assert failed: 'n_rows == n_cols'");
    // The matrix has two rows, so 2 is the first index past the end.
    EXPECT_DEATH({ dir.enter(); m.row_find_min_max(2, nullptr, nullptr, nullptr, nullptr); },
                 "'irow < n_rows'");
    EXPECT_DEATH({ dir.enter(); m.row_find_min_max(-1, nullptr, nullptr, nullptr, nullptr); },
                 "'irow >= 0'");
    EXPECT_DEATH(
        { dir.enter(); m.column_find_min_max(3, nullptr, nullptr, nullptr, nullptr); },
        "'icol < n_cols'");
    m.destroy();

    VectorN v;
    v.alloc(2);
    EXPECT_DEATH({ dir.enter(); v[2] = 1.0; }, "'i < n'");
    EXPECT_DEATH({ dir.enter(); v[-1] = 1.0; }, "'i >= 0'");
    v.destroy();
}

TEST(MatrixNCheckZero, WarnsAboveWarnAndPassesBelowFail) {
    const double v[] = {1e-12, 2e-3, -1e-9};
    testing::internal::CaptureStdout();
    // Below 1e-6 an element passes silently, and between 1e-6 and 1e-2 it is only reported. Here
    // that leaves 2e-3, as 1e-12 and -1e-9 are small enough.
    vector_check_zero(v, 3, 1e-6, 1e-2);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "warning: v[1] = 0.002\n");

    MatrixN m;
    m.alloc(2, 2);
    m.fill(0.0);
    // The size counts, not the sign: -0.5 lies above the warning limit 0.1 and below the failure
    // limit 1.
    m.m[1][0] = -0.5;
    testing::internal::CaptureStdout();
    m.check_zero(0.1, 1.0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "warning: m[1][0] = -0.5\n");
    m.destroy();
}

// A NaN residual is not zero: it fails the check instead of slipping through.
TEST(MatrixNCheckZeroDeath, LargeOrNaNElementsEndTheProgram) {
    ScratchFolder dir;
    const double big[] = {0.0, 3.0};
    EXPECT_DEATH({ dir.enter(); vector_check_zero(big, 2, 1e-6, 1.0); },
                 "vector element not zero");
    // NaN compares false with any limit, so a plain test for being too large would let it pass.
    const double nan[] = {NAN};
    EXPECT_DEATH({ dir.enter(); vector_check_zero(nan, 1, 1e-6, 1.0); },
                 "vector element not zero");
    MatrixN m;
    m.alloc(1, 2);
    m.m[0][0] = 0.0;
    m.m[0][1] = NAN;
    EXPECT_DEATH({ dir.enter(); m.check_zero(1e-6, 1.0); }, "matrix element not zero");
    m.destroy();
}

}  // namespace
