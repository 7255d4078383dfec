// KineticTrace storage, growth, building, splicing, copying, bounds and weighting.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "kineticbase_trace.h"
#include "scratch_folder.h"

namespace {

// Appends one column per time; row r holds base + 10 * r + column index.
void fill(KineticTrace& k, const std::vector<double>& times, double base = 0.0) {
    // The trace must already have its row count, because the scratch column is sized from it and
    // add reads one value per row. Derivatives and sigmas are passed as null. The column index in
    // a value counts from the start of times, not from the columns the trace already holds, so a
    // second fill starts again at base.
    std::vector<double> v(k.rows);
    for (size_t c = 0; c < times.size(); c++) {
        for (int r = 0; r < k.rows; r++) v[r] = base + 10.0 * r + (double)c;
        k.add(times[c], v.data(), nullptr, nullptr);
    }
}

// Storage is column after column, so column c starts at c * rows: in a trace of 3 rows, column 1,
// row 2 is element 5. Nothing is checked against cols, so a caller can read allocated columns that
// are not in use.
double at(KineticTrace& k, int c, int r) { return k.data[c * k.rows + r]; }

}  // namespace

// ---------------------------------------------------------------------------
// Construction and growth
// ---------------------------------------------------------------------------

TEST(KineticTrace, ConstructedEmptyOrSized) {
    KineticTrace e;
    EXPECT_EQ(e.rows, 0);
    EXPECT_EQ(e.cols, 0);
    EXPECT_EQ(e.colsAlloced, 0);
    EXPECT_EQ(e.useLast, 1);
    EXPECT_EQ(e.time, nullptr);
    EXPECT_EQ(e.polyMat.count, 0);

    // Asking for 0 columns does not mean no storage: the trace allocates its default of 1024
    // columns and leaves cols at 0. Derivatives get an array by default, while sigmas and row
    // coordinates stay null until asked for.
    KineticTrace k(3, 0);
    EXPECT_EQ(k.rows, 3);
    EXPECT_EQ(k.cols, 0);
    EXPECT_EQ(k.colsAlloced, 1024);
    EXPECT_NE(k.derivs, nullptr);
    EXPECT_EQ(k.sigma, nullptr);
    EXPECT_EQ(k.rowCoords, nullptr);
    // The last element of the last allocated column is read, which shows that the zeroing reaches
    // the end of the buffer even though no column is in use.
    EXPECT_EQ(k.data[3 * 1024 - 1], 0.0);
}

// The attributes make their slots at the first put, and then hold them as the table of
// 64 slots they were before: the packed form (slot order included) is the same, and a
// cleared trace takes attributes again.
TEST(KineticTrace, AttributesPackAsA64SlotTableAndSurviveAClear) {
    KineticTrace k;
    ZHashTable reference(64);
    const char* keys[] = {"desc", "sigmaAvgExternal", "scaleData", "b", "sigmaAvgAFit", "zz"};
    for (int i = 0; i < 6; i++) {
        k.attributes.putD(keys[i], 0.5 * i);
        reference.putD(keys[i], 0.5 * i);
    }
    unsigned n = 0, m = 0;
    // The packed buffer belongs to the caller and is released with free; its length comes back
    // through the second argument.
    char* packed = zHashTablePack(k.attributes, &n);
    char* expected = zHashTablePack(reference, &m);
    // This has to stop the test on a mismatch, since memcmp below reads n bytes from both buffers.
    ASSERT_EQ(n, m);
    EXPECT_EQ(memcmp(packed, expected, n), 0);
    free(packed);
    free(expected);
    k.clear();
    EXPECT_FALSE(k.attributes.has("desc"));
    k.attributes.putI("desc", 3);
    EXPECT_EQ(k.attributes.getI("desc", 0), 3);
    KineticTrace copy;
    copy.copy(k);
    EXPECT_EQ(copy.attributes.getI("desc", 0), 3);
}

TEST(KineticTrace, InitWithSigmaAndRowCoords) {
    KineticTrace k;
    k.attributes.putI("stale", 1);
    // init on a used trace starts it afresh, so the attribute put before it is gone. The last two
    // arguments ask for the sigma and the row coordinate arrays.
    k.init(2, 10, 1, 1);
    EXPECT_FALSE(k.attributes.has("stale"));
    EXPECT_EQ(k.colsAlloced, 10);
    ASSERT_NE(k.sigma, nullptr);
    ASSERT_NE(k.rowCoords, nullptr);
    // 2 rows times 10 allocated columns make 20 sigmas. All are set to 1 up front, so a column
    // added later without sigmas has weight 1.
    for (int i = 0; i < 20; i++) EXPECT_EQ(k.sigma[i], 1.0);
}

TEST(KineticTrace, ZeroInitHoldsOneZeroColumn) {
    KineticTrace k;
    k.zeroInit(3);
    EXPECT_EQ(k.cols, 1);
    EXPECT_EQ(k.colsAlloced, 1024);
    EXPECT_EQ(k.time[0], 0.0);
    for (int r = 0; r < 3; r++) EXPECT_EQ(at(k, 0, r), 0.0);
}

TEST(KineticTrace, CapacityGrowsByOneStepWhenFull) {
    struct Case { int start, grown; };
    // The new capacity is twice the old one, but at least 1024. So 512 gives 1024, 513 gives 1026
    // and 100 jumps straight to 1024.
    const Case cases[] = {{100, 1024}, {512, 1024}, {513, 1026}, {600, 1200}, {1024, 2048}};
    for (const Case& c : cases) {
        KineticTrace k(2, c.start);
        std::vector<double> times(c.start);
        for (int i = 0; i < c.start; i++) times[i] = i;
        fill(k, times);
        // Filling the last free column must not grow the storage; only the add that finds no room
        // does.
        EXPECT_EQ(k.colsAlloced, c.start);
        double v[2] = {7, 8};
        k.add(c.start, v, v, nullptr);
        EXPECT_EQ(k.colsAlloced, c.grown) << c.start;
        EXPECT_EQ(k.cols, c.start + 1);
        // Contents survive the reallocation.
        EXPECT_EQ(at(k, c.start - 1, 1), 10.0 + c.start - 1);
        EXPECT_EQ(at(k, c.start, 1), 8.0);
    }
}

// Growth by one step must still hold a request for more columns than one step gives.
TEST(KineticTrace, GrowthHoldsLargeRequests) {
    KineticTrace k(2, 100);
    // One step from 100 columns gives 1024, too few for 5000, so the capacity keeps doubling:
    // 1024, 2048, 4096, 8192.
    k.growColsAlloced(5000, 0);
    EXPECT_GE(k.colsAlloced, 5000);
    EXPECT_EQ(k.colsAlloced, 8192);
    // Writing every requested column of all three arrays makes sure that each of them grew, not
    // just the recorded capacity.
    for (int c = 0; c < 5000; c++) {
        k.time[c] = c;
        k.data[2 * c + 1] = c;
        k.derivs[2 * c + 1] = c;
    }
    k.cols = 5000;
    EXPECT_EQ(at(k, 4999, 1), 4999.0);
}

// Sigmas given to a trace made without a sigma array must get an array to go to.
TEST(KineticTrace, AddWithSigmasCreatesTheSigmaArray) {
    KineticTrace k(2, 10);
    double v[2] = {1, 2}, d[2] = {3, 4}, s[2] = {0.5, 0.25};
    // An add with null sigmas does not create the array, so traces without weights do not pay for
    // one.
    k.add(0.0, v, d, nullptr);
    EXPECT_EQ(k.sigma, nullptr);
    k.add(1.0, v, d, s);
    ASSERT_NE(k.sigma, nullptr);
    // Column 0 was stored before the array existed, so its two sigmas must read as 1. The given
    // sigmas go to column 1, elements 2 and 3.
    EXPECT_EQ(k.sigma[0], 1.0);
    EXPECT_EQ(k.sigma[1], 1.0);
    EXPECT_EQ(k.sigma[2], 0.5);
    EXPECT_EQ(k.sigma[3], 0.25);
    EXPECT_EQ(k.colsAlloced, 10);
}

TEST(KineticTrace, AddStoresColumnAfterColumn) {
    KineticTrace k(3, 0);
    double v[3] = {1, 2, 3}, d[3] = {-1, -2, -3};
    k.add(0.5, v, d, nullptr);
    // addCol takes one packed array with the time first and then the rows, so 3 rows need 4
    // doubles.
    double col[4] = {1.5, 4, 5, 6};
    k.addCol(col);
    EXPECT_EQ(k.cols, 2);
    EXPECT_EQ(k.time[1], 1.5);
    EXPECT_EQ(k.getColPtr(1), k.data + 3);
    EXPECT_EQ(k.getLastColPtr()[2], 6.0);
    EXPECT_EQ(k.getDerivColPtr(0)[1], -2.0);
    k.set(1, 0, 9.0);
    double s = 0.1;
    // The same trace is set up again with one row and a sigma array, which the set with a sigma
    // pointer below needs.
    k.init(1, 4, 1, 0);
    k.add(0.0, v, nullptr, nullptr);
    // This form of set overwrites the time, the value and the sigma of an existing column, whereas
    // the three-argument form changes only the value.
    k.set(0, 0, 2.0, 3.0, &s);
    EXPECT_EQ(k.time[0], 2.0);
    EXPECT_EQ(k.data[0], 3.0);
    EXPECT_EQ(k.sigma[0], 0.1);
}

// EXPECT_DEATH runs its statement in a child process. scratch.enter() stands inside each
// statement, so it acts in the child and leaves the test process where it was.
TEST(KineticTraceDeathTest, MisuseIsAProgrammingError) {
    ScratchFolder scratch;
    KineticTrace k;
    double v[1] = {0};
    EXPECT_DEATH({ scratch.enter(); k.add(0.0, v, nullptr, nullptr); }, "add called with 0 rows!");
    EXPECT_DEATH({ scratch.enter(); k.addCol(v); }, "addCol called with 0 rows!");
    KineticTrace one(1, 4);
    one.add(0.0, v, nullptr, nullptr);
    // The bound is the columns in use, not those allocated: with 1 of 4 columns filled, index 1 is
    // already outside.
    EXPECT_DEATH({ scratch.enter(); one.set(1, 0, 1.0); }, "timeIndex >=0 && timeIndex < cols");
    double s = 1;
    // Unlike add, set does not create a missing sigma array, so passing a sigma to a trace without
    // one is a fatal error.
    EXPECT_DEATH({ scratch.enter(); one.set(0, 0, 0.0, 1.0, &s); }, "sigma");
    EXPECT_DEATH({ scratch.enter(); one.getSigmaAvg(0, 0, 0); }, "sigma");
    KineticTrace two(2, 4);
    EXPECT_DEATH({ scratch.enter(); one.insertRange(two, 0, 1, 0, 1, 0, 0); }, "rows is wrong dimension");
}

// ---------------------------------------------------------------------------
// Splicing
// ---------------------------------------------------------------------------

TEST(KineticTrace, InsertRangeSelectsWithinTolerance) {
    const double tol = 1e-9;
    KineticTrace src(1, 0);
    // With a tolerance of 1e-9 the range [1, 2] takes the first three columns. Both ends lie
    // 0.5e-9 below their limits, so the first is in only through the tolerance, while 2 + 2e-9 is
    // too far out.
    fill(src, {1.0 - 0.5e-9, 1.5, 2.0 - 0.5e-9, 2.0 + 2e-9, 3.0});
    KineticTrace dst(1, 0);
    fill(dst, {0.0, 5.0, 5.5, 6.0, 6.5, 7.0, 8.0}, 100.0);
    // Splice source times [1, 2] at 5: the old columns between 5 and 6 disappear.
    int k = dst.insertRange(src, 1.0, 2.0, 5.0, 1.0, 0.0, tol);
    // The return value is the index of the first spliced column, here right after the kept column
    // at time 0.
    EXPECT_EQ(k, 1);
    // Source times move by 5 - 1 = 4 and keep their small deviations. Three old columns (5, 5.5
    // and 6) go and three come in, so the count stays at 7.
    std::vector<double> want = {0.0, 5.0 - 0.5e-9, 5.5, 6.0 - 0.5e-9, 6.5, 7.0, 8.0};
    ASSERT_EQ(dst.cols, (int)want.size());
    for (int c = 0; c < dst.cols; c++) EXPECT_NEAR(dst.time[c], want[c], 1e-15) << c;
    // Spliced values unchanged (scale 1, offset 0); the others kept.
    EXPECT_EQ(at(dst, 1, 0), 0.0);
    EXPECT_EQ(at(dst, 3, 0), 2.0);
    // The old column at 6.5 was filled as index 4, so 104 shows that the columns behind the splice
    // kept their own values.
    EXPECT_EQ(at(dst, 4, 0), 104.0);
    EXPECT_EQ(at(dst, 0, 0), 100.0);
}

TEST(KineticTrace, InsertRangeScalesValuesAndOnlyScalesSigmas) {
    KineticTrace src;
    src.init(1, 0, 1, 0);
    double v = 2.0, s = 0.5;
    src.add(0.0, &v, nullptr, &s);
    src.add(1.0, &v, nullptr, &s);

    KineticTrace shifted;
    shifted.init(1, 0, 1, 0);
    // The value becomes 2 * 1 + 0.5 = 2.5. An offset moves the data without changing its spread,
    // so the sigma stays at 0.5.
    shifted.insertRange(src, 0.0, 1.0, 0.0, 1.0, 0.5, 1e-9);
    ASSERT_EQ(shifted.cols, 2);
    EXPECT_EQ(shifted.data[1], 2.5);
    EXPECT_EQ(shifted.sigma[1], 0.5);

    KineticTrace scaled;
    scaled.init(1, 0, 1, 0);
    // A scale of 3 applies to both: the value becomes 2 * 3 = 6 and the sigma 0.5 * 3 = 1.5.
    scaled.insertRange(src, 0.0, 1.0, 0.0, 3.0, 0.0, 1e-9);
    EXPECT_EQ(scaled.data[0], 6.0);
    EXPECT_EQ(scaled.sigma[0], 1.5);
}

TEST(KineticTrace, InsertRangeIntoEmptyTakesTheSourceRows) {
    KineticTrace src(2, 0);
    fill(src, {0.0, 1.0, 2.0});
    KineticTrace dst;
    // A destination with 0 rows is not a dimension error but takes the row count of the source.
    // The range may reach past the source's end; the capacity is then just the 3 columns found.
    EXPECT_EQ(dst.insertRange(src, 0.0, 5.0, 0.0, 1.0, 0.0, 1e-9), 0);
    EXPECT_EQ(dst.rows, 2);
    EXPECT_EQ(dst.cols, 3);
    EXPECT_EQ(dst.colsAlloced, 3);
    EXPECT_EQ(at(dst, 2, 1), 12.0);
}

TEST(KineticTrace, GapHoldsZerosAndUnitSigmas) {
    KineticTrace k;
    k.init(1, 0, 1, 0);
    double v = 5, s = 0.5;
    k.add(0.0, &v, &v, &s);
    k.add(3.0, &v, &v, &s);
    // Makes room for 2 columns in place of whatever lies between 1 and 2, here nothing, and
    // returns the index of the first one. The caller has to fill in the times, which are 0 until
    // then.
    int g = k.insertGapForRange(2, 1.0, 2.0, 0.0);
    EXPECT_EQ(g, 1);
    ASSERT_EQ(k.cols, 4);
    EXPECT_EQ(k.colsAlloced, 4);
    EXPECT_EQ(k.time[1], 0.0);
    EXPECT_EQ(k.data[2], 0.0);
    EXPECT_EQ(k.sigma[2], 1.0);
    EXPECT_EQ(k.sigma[3], 0.5);
    EXPECT_EQ(k.time[3], 3.0);
    // Column 0 was added with derivative 5 and is kept, yet its derivative reads 0 afterwards:
    // making a gap does not carry derivatives over.
    EXPECT_EQ(k.derivs[0], 0.0);
}

// A splice that leaves fewer columns must not leave the cached lookup column behind.
TEST(KineticTrace, GapKeepsTheLookupColumnInside) {
    KineticTrace k(1, 0);
    fill(k, {0, 1, 2, 3, 4, 5, 6, 7});
    // The lookup is made for its side effect too: it moves the cached column far into the trace,
    // so that the splice below can leave it outside.
    EXPECT_EQ(k.findClosestTimeCol(6.5), 6);
    // A gap of 0 columns is a plain deletion. Times 2 to 7 go and columns 0 and 1 remain, so a
    // cached column near 6 would point past the end.
    k.insertGapForRange(0, 2.0, 10.0, 0.0);
    ASSERT_EQ(k.cols, 2);
    EXPECT_LT(k.last, k.cols);
    EXPECT_EQ(k.findClosestTimeCol(0.5), 0);
    EXPECT_EQ(k.getElemLERP(0.5, 0), 0.5);
}

TEST(KineticTrace, ScaleDataMultipliesAndRecordsTheFactor) {
    KineticTrace k;
    k.init(1, 0, 1, 0);
    double v = 2, s = 0.5;
    k.add(0.0, &v, nullptr, &s);
    EXPECT_EQ(k.scaleData(2.0), 2.0);
    // The return value and the attribute hold the product of all factors so far, 2 * 3 = 6, not
    // the last one. The data follows, 2 * 6 = 12, and so does the sigma, 0.5 * 6 = 3.
    EXPECT_EQ(k.scaleData(3.0), 6.0);
    EXPECT_EQ(k.attributes.getD("scaleData", 0.0), 6.0);
    EXPECT_EQ(k.data[0], 12.0);
    EXPECT_EQ(k.sigma[0], 3.0);
}

TEST(KineticTrace, CopyDerivsToDataMarksTheRow) {
    KineticTrace k(2, 0);
    double v[2] = {1, 2}, d[2] = {3, 4};
    k.add(0.0, v, d, nullptr);
    k.add(1.0, v, d, nullptr);
    // Only the chosen row is overwritten, so row 0 keeps its value. The attribute's name carries
    // the row number, which lets a reader of the trace tell derivatives from data.
    k.copyDerivsToData(1);
    EXPECT_EQ(at(k, 1, 1), 4.0);
    EXPECT_EQ(at(k, 1, 0), 1.0);
    EXPECT_EQ(k.attributes.getI("row1_derivative_only", 0), 1);
}

// ---------------------------------------------------------------------------
// Copying
// ---------------------------------------------------------------------------

TEST(KineticTrace, CopyIsDeepAndIndependent) {
    KineticTrace src;
    src.init(2, 16, 1, 1);
    fill(src, {0, 1, 2});
    src.rowCoords[0] = 400;
    src.rowCoords[1] = 500;
    src.attributes.putS("name", "abs");
    KineticTrace dst;
    dst.copy(src);
    EXPECT_EQ(dst.rows, 2);
    EXPECT_EQ(dst.cols, 3);
    EXPECT_EQ(dst.colsAlloced, 16);
    EXPECT_STREQ(dst.attributes.getS("name", ""), "abs");
    EXPECT_NE(dst.data, src.data);
    // The source is changed after the copy; a shared buffer would show 99 in the copy as well.
    src.data[0] = 99;
    EXPECT_EQ(at(dst, 0, 0), 0.0);
    EXPECT_EQ(dst.rowCoords[1], 500.0);
    EXPECT_EQ(dst.sigma[5], 1.0);
    EXPECT_EQ(dst.polyMat.count, 0);
}

TEST(KineticTrace, CopyOfASmoothedTraceIsRefitted) {
    KineticTrace src(1, 0);
    fill(src, {0, 1, 2, 3});
    src.polyFit();
    ASSERT_EQ(src.polyMat.count, 1);
    KineticTrace dst;
    dst.copy(src);
    ASSERT_EQ(dst.polyMat.count, 1);
    // The copy must own its matrix: a shared pointer would leave two traces holding the same fit.
    EXPECT_NE(dst.polyMat.vec[0], src.polyMat.vec[0]);
    EXPECT_EQ(dst.polyMat.vec[0]->cols, 2);
    // Exact equality is meant here, since a fit of the same times and values gives the same
    // coefficients.
    EXPECT_EQ(dst.getElemSLERP(0.5, 0), src.getElemSLERP(0.5, 0));
}

TEST(KineticTrace, CopyRangeIsHalfOpenAndStartsAtZero) {
    KineticTrace src(2, 0);
    fill(src, {0, 1, 1.5, 2});
    src.attributes.putI("id", 7);
    KineticTrace dst;
    // The columns at 1 and 1.5 are taken and the one at 2 is left out. Times are reduced by the
    // range start, giving 0 and 0.5.
    dst.copyRange(src, 1.0, 2.0);
    ASSERT_EQ(dst.cols, 2);
    EXPECT_EQ(dst.colsAlloced, 2);
    EXPECT_EQ(dst.time[0], 0.0);
    EXPECT_EQ(dst.time[1], 0.5);
    EXPECT_EQ(at(dst, 0, 1), 11.0);
    // fill numbers values by column index, not by time, so the column that was at 1.5 holds 2 in
    // row 0.
    EXPECT_EQ(at(dst, 1, 0), 2.0);
    EXPECT_EQ(dst.attributes.getI("id", 0), 7);

    KineticTrace none;
    // With no column in range the destination has neither rows nor columns, but the attributes are
    // still copied.
    none.copyRange(src, 5.0, 6.0);
    EXPECT_EQ(none.cols, 0);
    EXPECT_EQ(none.rows, 0);
    EXPECT_EQ(none.attributes.getI("id", 0), 7);
}

TEST(KineticTrace, CopyTimeAndCopyRow) {
    ScratchFolder scratch;
    KineticTrace src(2, 0);
    fill(src, {0, 1, 2});
    KineticTrace dst(1, 2);
    // copyTime does not grow the destination: it has room for 2 columns, so only the first 2 of
    // the 3 source times arrive.
    dst.copyTime(src);
    EXPECT_EQ(dst.cols, 2);
    EXPECT_EQ(dst.time[1], 1.0);

    KineticTrace row(1, 0);
    fill(row, {5, 6, 7});
    // Source row 1 goes to row 0, and the last argument asks for the times too, so 5, 6, 7 are
    // replaced by 0, 1, 2.
    row.copyRow(src, 1, 0, 1);
    EXPECT_EQ(row.time[0], 0.0);
    EXPECT_EQ(at(row, 2, 0), 12.0);
    EXPECT_DEATH({ scratch.enter(); row.copyRow(src, 0, 1, 0); }, "dstRow < rows");
    // Both traces need the same number of columns; here dst has 2 and row has 3.
    EXPECT_DEATH({ scratch.enter(); row.copyRow(dst, 0, 0, 0); }, "src.cols == cols");
}

TEST(KineticTrace, StealOwnershipMovesStorage) {
    KineticTrace src(1, 0);
    fill(src, {0, 1, 2, 3});
    src.polyFit();
    src.attributes.putI("kept", 1);
    double* data = src.data;
    KineticTrace dst;
    dst.attributes.putI("dropped", 1);
    // The buffers change hands without being copied, so the data pointer is the same one as
    // before. The source is left empty with null storage and no fit, so the two never free the
    // same memory.
    dst.stealOwnershipFrom(src);
    EXPECT_EQ(dst.data, data);
    EXPECT_EQ(dst.cols, 4);
    EXPECT_EQ(dst.polyMat.count, 1);
    EXPECT_FALSE(dst.attributes.has("dropped"));
    EXPECT_EQ(src.data, nullptr);
    EXPECT_EQ(src.cols, 0);
    EXPECT_EQ(src.polyMat.count, 0);
    // Attributes are not taken away from the source, although the destination's old ones are
    // dropped.
    EXPECT_TRUE(src.attributes.has("kept"));
}

TEST(KineticTrace, MulIsAnAffineImage) {
    ScratchFolder scratch;
    KineticTrace b(2, 0);
    double v0[2] = {1, 2}, v1[2] = {3, 4};
    b.add(0.0, v0, nullptr, nullptr);
    b.add(1.0, v1, nullptr, nullptr);
    // One output row: 2*x0 - x1 + 10.
    ZMat a(1, 3, zmatF64);
    double cells[3] = {2, -1, 10};
    for (int c = 0; c < 3; c++) ((double*)a.data)[c] = cells[c];
    KineticTrace k;
    // The matrix has one row per output row and one column per input row, plus a last column for
    // the shift. Column 0 gives 2 * 1 - 2 + 10 = 10 and column 1 gives 2 * 3 - 4 + 10 = 12.
    k.mul(a, b);
    EXPECT_EQ(k.rows, 1);
    EXPECT_EQ(k.cols, 2);
    EXPECT_EQ(k.data[0], 10.0);
    EXPECT_EQ(k.data[1], 12.0);
    EXPECT_EQ(k.time[1], 1.0);
    EXPECT_EQ(k.sigma, nullptr);
    EXPECT_EQ(k.derivs, nullptr);
    // Two columns match the two input rows but leave none for the shift, which is a fatal error.
    ZMat wrong(1, 2, zmatF64);
    EXPECT_DEATH({ scratch.enter(); k.mul(wrong, b); }, "a.cols == b.rows");
}

// ---------------------------------------------------------------------------
// Access, bounds and counts
// ---------------------------------------------------------------------------

TEST(KineticTrace, FindClosestDataColPrefersTheEarlierTie) {
    KineticTrace k(1, 0);
    double vals[] = {0.0, 2.0, 4.0};
    for (int c = 0; c < 3; c++) k.add(c, &vals[c], nullptr, nullptr);
    // 3 is equally far from 2 and 4, so the earlier column wins.
    EXPECT_EQ(k.findClosestDataCol(3.0, 0), 1);
    EXPECT_EQ(k.findClosestDataCol(3.9, 0), 2);
    KineticTrace e;
    // An empty trace has no closest column and gives -1, which a caller must check before using it
    // as an index.
    EXPECT_EQ(e.findClosestDataCol(1.0, 0), -1);
}

TEST(KineticTrace, SameTimeEntries) {
    KineticTrace a(1, 0), b(1, 0), e1, e2;
    fill(a, {0, 1, 2});
    fill(b, {0, 1, 2});
    EXPECT_EQ(a.sameTimeEntries(b), 1);
    // Times are compared exactly, without a tolerance, so even a difference of 1e-12 counts.
    b.time[2] = 2.0 + 1e-12;
    EXPECT_EQ(a.sameTimeEntries(b), 0);
    EXPECT_EQ(e1.sameTimeEntries(e2), 1);
    EXPECT_EQ(a.sameTimeEntries(e1), 0);
}

TEST(KineticTrace, BoundsResetOrWiden) {
    KineticTrace k(2, 0);
    fill(k, {1, 2, 3});
    double t0, t1, v0, v1;
    // The last argument set to 1 discards what the variables held, which is why they may be
    // uninitialized. The value bounds span both rows, from 0 to 10 + 2.
    EXPECT_EQ(k.getBounds(t0, t1, v0, v1, 1), 1);
    EXPECT_EQ(t0, 1.0);
    EXPECT_EQ(t1, 3.0);
    EXPECT_EQ(v0, 0.0);
    EXPECT_EQ(v1, 12.0);
    double lo = -5, hi = 5;
    // With 0 the old bounds take part. Row 1 runs from 10 to 12, so -5 stays as the lower bound
    // and 5 is raised to 12.
    EXPECT_EQ(k.getBoundsForRow(1, lo, hi, 0), 1);
    EXPECT_EQ(lo, -5.0);
    EXPECT_EQ(hi, 12.0);
    KineticTrace e;
    EXPECT_EQ(e.getBounds(t0, t1, v0, v1, 1), 0);
    // An empty trace returns 0 but still resets, leaving the bounds inverted so that any later
    // widening replaces them.
    EXPECT_EQ(t0, DBL_MAX);
    EXPECT_EQ(t1, -DBL_MAX);
}

TEST(KineticTrace, BoundsForRangeIncludeEndsWithinEpsilon) {
    KineticTrace k(2, 0);
    fill(k, {0.1 + 0.2, 1.0, 2.0});  // 0.30000000000000004
    double lo, hi;
    EXPECT_EQ(k.getBoundsForRange(0, lo, hi, 0.3, 1.0, 1, 0), 1);
    EXPECT_EQ(lo, 0.0);
    EXPECT_EQ(hi, 1.0);
    // Row -1 means all rows. Only the column at time 2 is in range, with values 2 and 12.
    EXPECT_EQ(k.getBoundsForRange(-1, lo, hi, 1.5, 2.0, 1, 0), 1);
    EXPECT_EQ(lo, 2.0);
    EXPECT_EQ(hi, 12.0);
    EXPECT_EQ(k.getBoundsForRange(0, lo, hi, 2.5, 3.0, 1, 0), 0);
    // Element 1 is column 0, row 1. The last argument of the next call switches the search from
    // data to derivatives.
    k.derivs[1] = -7;
    EXPECT_EQ(k.getBoundsForRange(1, lo, hi, 0.0, 0.5, 1, 1), 1);
    EXPECT_EQ(lo, -7.0);
    KineticTrace e;
    EXPECT_EQ(e.getBoundsForRange(-1, lo, hi, 0, 1, 1, 0), 0);
}

TEST(KineticTrace, RowCoordBoundsNeedRowCoords) {
    KineticTrace k(2, 4);
    double lo = 3, hi = 4;
    // Without row coordinates the bounds stay untouched even though a reset is asked for, unlike
    // getBounds on an empty trace.
    EXPECT_EQ(k.getBoundsRowCoords(lo, hi, 1), 0);
    EXPECT_EQ(lo, 3.0);
    EXPECT_EQ(hi, 4.0);
    k.init(2, 4, 0, 1);
    k.rowCoords[0] = 500;
    k.rowCoords[1] = 450;
    EXPECT_EQ(k.getBoundsRowCoords(lo, hi, 1), 1);
    EXPECT_EQ(lo, 450.0);
    EXPECT_EQ(hi, 500.0);
}

TEST(KineticTrace, CountInRangeStopsPastTheEnd) {
    KineticTrace k(1, 0);
    // The last time, 1.5, is out of order on purpose. The scan stops at 3, the first time past the
    // range, so 1.5 is not counted; a correct count needs ascending times.
    fill(k, {0, 1, 2, 3, 1.5});
    int first = 0, lastIndex = 0;
    EXPECT_EQ(k.getCountInRange(1.0, 2.0, &first, &lastIndex), 2);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(lastIndex, 2);
    EXPECT_EQ(k.getCountInRange(10.0, 20.0, &first, &lastIndex), 0);
    EXPECT_EQ(first, -1);
    EXPECT_EQ(lastIndex, -1);
}

TEST(KineticTrace, MinimumTimeAndStep) {
    KineticTrace k(1, 0);
    fill(k, {0, 0.5, 0.75, 2});
    double t = 0.1;
    // Without a reset the value passed in competes: 0.1 is below 0.5, the smallest nonzero time,
    // and stays. With a reset the result is 0.5.
    EXPECT_EQ(k.getMinNonzeroTime(t, 0), 1);
    EXPECT_EQ(t, 0.1);
    EXPECT_EQ(k.getMinNonzeroTime(t, 1), 1);
    EXPECT_EQ(t, 0.5);
    // The steps are 0.5, 0.25 and 1.25. A single column has no step, so the result there is
    // DBL_MAX.
    EXPECT_EQ(k.getMinStepSize(), 0.25);
    KineticTrace one(1, 0);
    fill(one, {1});
    EXPECT_EQ(one.getMinStepSize(), DBL_MAX);
}

// ---------------------------------------------------------------------------
// Weighting
// ---------------------------------------------------------------------------

TEST(KineticTrace, SigmaByMode) {
    KineticTrace k;
    k.init(2, 0, 1, 0);
    double v0[2] = {1, -3}, v1[2] = {5, -2}, v2[2] = {2, -1};
    double s0[2] = {0.5, 0}, s1[2] = {1.5, 2}, s2[2] = {1.0, 4};
    k.add(0, v0, nullptr, s0);
    k.add(1, v1, nullptr, s1);
    k.add(2, v2, nullptr, s2);
    k.attributes.putD("sigmaAvgExternal", 0.25);
    struct Case { int t, row; normalizeType type; double d, want; };
    // ntSigmaAvg averages from the given column to the end of the trace: row 1 from column 1 gives
    // (2 + 4) / 2 = 3. ntMaxData ignores the column and takes the maximum of the row, so column 2
    // of row 0 gives 5. The modes whose attribute was not put, and an unknown mode, return the
    // default.
    const Case cases[] = {
        {0, 0, ntNone, 7.0, 7.0},
        {0, 0, ntNone, 0.0, 1.0},  // a zero default weighs 1
        {0, 0, ntInvalid, 3.0, 3.0},
        {1, 0, ntSigma, 9.0, 1.5},
        {0, 1, ntSigma, 9.0, 1.0},  // a zero sigma weighs 1
        {0, 0, ntSigmaAvg, 9.0, 1.0},
        {1, 1, ntSigmaAvg, 9.0, 3.0},
        {3, 0, ntSigmaAvg, 9.0, 1.0},  // past the end: empty average
        {0, 0, ntSigmaAvgExternal, 9.0, 0.25},
        {0, 0, ntSigmaAvgAFit, 1.0, 1.0},
        {0, 0, ntSigmaAvgAFitFamily, 2.0, 2.0},
        {2, 0, ntMaxData, 9.0, 5.0},
        {0, 1, ntMaxData, 9.0, -1.0},  // each row its own maximum
        {0, 0, (normalizeType)42, 6.0, 6.0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(k.getSigma(c.t, c.row, c.type, c.d), c.want) << c.type << " row " << c.row;
    // Columns 0 and 1 of row 1 give (0 + 2) / 2 = 1. A zero sigma counts as 0 in an average, while
    // ntSigma turns it into 1.
    EXPECT_EQ(k.getSigmaAvg(0, 1, 2), 1.0);
    EXPECT_EQ(k.getSigmaAvg(2, 1, 5), 4.0);  // never past the columns in use
}

TEST(KineticTrace, SigmaWithoutDataFallsBack) {
    KineticTrace k(1, 0);
    // The maximum of no columns is its starting value, so the default is not used in this mode.
    EXPECT_EQ(k.getSigma(0, 0, ntMaxData, 1.0), -DBL_MAX);
    fill(k, {0, 1});
    EXPECT_EQ(k.getSigma(0, 0, ntSigma, 2.5), 2.5);
    EXPECT_EQ(k.getSigma(0, 0, ntSigmaAvg, 2.5), 2.5);
    EXPECT_EQ(k.getSigma(0, 0, ntSigmaAvgAFit, 1.0), 1.0);
    // An attribute that is present is returned as it is, even NaN; the default stands in only for
    // a missing one.
    k.attributes.putD("sigmaAvgAFit", NAN);
    EXPECT_TRUE(std::isnan(k.getSigma(0, 0, ntSigmaAvgAFit, 1.0)));
}

TEST(KineticTrace, BestAvailableModeByPresence) {
    struct Case { bool sigma; const char* keys[2]; normalizeType want; };
    // The order of preference is the sigma array, then the external average, the family fit, the
    // single fit and finally none. Each case with two keys pairs neighbours in that order.
    const Case cases[] = {
        {false, {nullptr, nullptr}, ntNone},
        {false, {"sigmaAvgAFit", nullptr}, ntSigmaAvgAFit},
        {false, {"sigmaAvgAFit", "sigmaAvgAFitFamily"}, ntSigmaAvgAFitFamily},
        {false, {"sigmaAvgAFitFamily", "sigmaAvgExternal"}, ntSigmaAvgExternal},
        {true, {"sigmaAvgExternal", nullptr}, ntSigma},
    };
    for (const Case& c : cases) {
        KineticTrace k;
        k.init(1, 4, c.sigma, 0);
        for (const char* key : c.keys)
            if (key) k.attributes.putD(key, 0.0);  // presence counts, not the value
        EXPECT_EQ(k.getSigmaBestNormalizeTypeAvailable(), c.want);
    }
}

// ---------------------------------------------------------------------------
// Identity and revision
// ---------------------------------------------------------------------------

// Every member that changes a trace changes its revision, so that what is derived from
// the trace (a plot's kept vertices) is made again; its serial stays its own.
TEST(KineticTrace, EveryChangeMovesTheRevision) {
    // Two rows and three columns match the trace each case starts from, as copyRow needs.
    KineticTrace other(2, 4);
    fill(other, {0, 1, 2});
    ZMat identity(2, 3, zmatF64);  // an affine image: the last column is the shift
    identity.putD(0, 0, 1);
    identity.putD(1, 1, 1);
    struct Case {
        const char* name;
        std::function<void(KineticTrace&)> change;
    };
    const std::vector<Case> cases = {
        {"init", [](KineticTrace& k) { k.init(2, 8, 0, 0); }},
        {"clear", [](KineticTrace& k) { k.clear(); }},
        {"grow", [](KineticTrace& k) { k.growColsAlloced(64, 0); }},
        {"add", [](KineticTrace& k) { fill(k, {5}); }},
        {"addCol", [](KineticTrace& k) { double v[3] = {3, 1, 2}; k.addCol(v); }},  // time, then the rows
        {"set value", [](KineticTrace& k) { k.set(1, 0, 7.0); }},
        {"set time and value", [](KineticTrace& k) { k.set(1, 0, 1.5, 7.0, nullptr); }},
        {"insertRange", [&](KineticTrace& k) { k.insertRange(other, 0, 2, 3, 1, 0, 1e-9); }},
        {"gap", [](KineticTrace& k) { k.insertGapForRange(2, 0.25, 0.75, 1e-9); }},
        {"scale", [](KineticTrace& k) { k.scaleData(2); }},
        {"derivs to data", [](KineticTrace& k) { k.copyDerivsToData(0); }},
        {"copy", [&](KineticTrace& k) { k.copy(other); }},
        {"copyRange", [&](KineticTrace& k) { k.copyRange(other, 0, 2); }},
        {"copyTime", [&](KineticTrace& k) { k.copyTime(other); }},
        {"copyRow", [&](KineticTrace& k) { k.copyRow(other, 1, 0, 1); }},
        {"steal", [](KineticTrace& k) { KineticTrace s(2, 4); fill(s, {0, 1}); k.stealOwnershipFrom(s); }},
        {"mul", [&](KineticTrace& k) { k.mul(identity, other); }},
        {"cubicFit", [](KineticTrace& k) { k.cubicFit(); }},
        {"polyFit", [](KineticTrace& k) { k.polyFit(); }},
        {"touch", [](KineticTrace& k) { k.touch(); }},
    };
    for (const Case& c : cases) {
        KineticTrace k(2, 4);
        fill(k, {0, 1, 2});
        unsigned long long serial = k.serial;
        // The revision is read after fill, because fill changes it as well and would otherwise
        // hide a member that does not.
        unsigned before = k.revision;
        c.change(k);
        EXPECT_NE(k.revision, before) << c.name;
        // The serial must hold even for copy and stealOwnershipFrom: taking over contents does not
        // take over identity.
        EXPECT_EQ(k.serial, serial) << c.name;
    }
}

// A trace made where a freed one lay is not taken for it, and a trace whose storage is
// taken away has changed too.
TEST(KineticTrace, SerialsAreNeverShared) {
    std::vector<unsigned long long> seen;
    for (int i = 0; i < 3; i++) {
        auto* k = new KineticTrace(1, 4);
        seen.push_back(k->serial);
        // Freeing before the next new lets the allocator hand out the same address again, the case
        // in which a pointer alone could not tell two traces apart.
        delete k;
    }
    KineticTrace a, b(1, 4);
    seen.push_back(a.serial);
    seen.push_back(b.serial);
    // std::unique removes only neighbouring duplicates, so the serials are sorted first; it
    // returns the end when there were none.
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(std::unique(seen.begin(), seen.end()), seen.end());
    fill(b, {0, 1});
    unsigned before = b.revision;
    a.stealOwnershipFrom(b);
    // This is the source's revision; the steal case of the test above looks at the receiver's.
    EXPECT_NE(b.revision, before);
}
