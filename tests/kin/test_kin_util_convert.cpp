// Conversions between dense matrices and traces: shapes, orientation, which cells land
// where, and the collection refusal when its traces differ in length.
#include <gtest/gtest.h>

#include <vector>

#include "kin_data.h"
#include "kin_util.h"
#include "kineticbase.h"
#include "zmat.h"

namespace {

// Cell (r, c) holds 100 r + c, so every value names where it came from.
ZMat coded(int rows, int cols) {
    ZMat m(rows, cols, zmatF64);
    for (int r = 0; r < rows; r++)
        for (int c = 0; c < cols; c++) m.putD(r, c, 100.0 * r + c);
    return m;
}

// Gives 0, step, 2 * step and so on: axis(10, 0.5) ends at 4.5, and axis(3) is 0, 1, 2.
std::vector<double> axis(int n, double step = 1.0) {
    std::vector<double> x;
    for (int i = 0; i < n; i++) x.push_back(step * i);
    return x;
}

// A trace of `series` rows over times 0..points-1, value = 10 * base + 10 * series + point.
KineticTrace* codedTrace(int series, int points, int base) {
    // The caller owns the returned trace and deletes it.
    KineticTrace* t = new KineticTrace;
    t->init(series, points, 0, 0);
    std::vector<double> col((size_t)series);
    for (int j = 0; j < points; j++) {
        // One column holds the values of all series at time j. codedTrace(2, 4, 0) has the rows 0,
        // 1, 2, 3 and 10, 11, 12, 13, so traces with bases far enough apart share no value.
        for (int s = 0; s < series; s++) col[(size_t)s] = 10.0 * (base + s) + j;
        t->add(j, col.data(), nullptr, nullptr);
    }
    return t;
}

// A column pointer leads to the values of all series at one time, so the point picks the column
// and the series is the index inside it.
double at(KineticTrace& t, int series, int point) { return t.getColPtr(point)[series]; }

}  // namespace

TEST(MatrixTraceConversion, ShapesOfZMatToKineticTrace) {
    struct Case {
        int transposed, nRows, nCols, series, points;
    } cases[] = {
        {0, 2, 0, 2, 10},   // series cut to 2
        {1, 0, 3, 10, 3},   // transposed: 10 series, 3 points from matrix rows 0..2
        {0, 0, 0, 5, 10},   // all
        {1, 0, 0, 10, 5},
    };
    // The axis has ten entries, enough for both orientations: plain cases read ten points,
    // transposed ones at most five.
    ZMat m = coded(5, 10);
    std::vector<double> x = axis(10, 0.5);
    for (const Case& c : cases) {
        // nRows and nCols limit the series and points of the trace, not the rows and columns of
        // the matrix, and 0 means no limit. With transposed = 1 and nCols = 3, all ten matrix
        // columns become series and only matrix rows 0 to 2 become points.
        KineticTrace* t = ZMatToKineticTrace(m, x.data(), c.transposed, c.nRows, c.nCols);
        ASSERT_EQ(t->rows, c.series);
        ASSERT_EQ(t->cols, c.points);
        for (int s = 0; s < t->rows; s++) {
            for (int p = 0; p < t->cols; p++) {
                EXPECT_DOUBLE_EQ(t->time[p], x[(size_t)p]);
                // Transposed series run along the matrix columns, so series 4 at point 2 must hold
                // cell (2, 4), which is 204.
                double want = c.transposed ? m.getD(p, s) : m.getD(s, p);
                EXPECT_DOUBLE_EQ(at(*t, s, p), want) << c.transposed << " " << s << " " << p;
            }
        }
        delete t;
    }
}

TEST(MatrixTraceConversion, XRowIsSqueezedOut) {
    ZMat m = coded(3, 4);
    // Row 1 holds 100 to 103 and becomes the time axis. The rows around it close up: matrix row 0
    // is series 0 and matrix row 2 is series 1, which therefore starts at 200.
    KineticTrace* t = ZMatWithTimeToKineticTrace(m, 1);
    ASSERT_EQ(t->rows, 2);
    ASSERT_EQ(t->cols, 4);
    for (int j = 0; j < 4; j++) {
        EXPECT_DOUBLE_EQ(t->time[j], 100 + j);
        EXPECT_DOUBLE_EQ(at(*t, 0, j), j);
        EXPECT_DOUBLE_EQ(at(*t, 1, j), 200 + j);
    }
    delete t;
}

TEST(MatrixTraceConversion, VectorStacksSeriesAndSkipsNulls) {
    v2::ZTLVec<KineticTrace*> v;
    v.add(codedTrace(2, 4, 0));
    v.add(nullptr);
    v.add(codedTrace(3, 4, 5));
    for (int transposed = 0; transposed < 2; transposed++) {
        // No x values and a count of 0 keep the traces' own four points.
        ZMat* m = KineticTraceVecToZMat(v, transposed, nullptr, 0);
        ASSERT_EQ(transposed ? m->cols : m->rows, 5);
        ASSERT_EQ(transposed ? m->rows : m->cols, 4);
        for (int s = 0; s < 5; s++) {
            // The null entry takes up no row. Rows 0 and 1 start at 0 and 10, and rows 2 to 4 come
            // from the trace with base 5 and start at 50, 60 and 70.
            double base = s < 2 ? 10.0 * s : 10.0 * (5 + s - 2);
            for (int j = 0; j < 4; j++) EXPECT_DOUBLE_EQ(transposed ? m->getD(j, s) : m->getD(s, j), base + j);
        }
        delete m;
    }
    // Sampled at x between the points: the data are straight lines, so any
    // interpolation gives the line.
    std::vector<double> x = {0.5, 2.5};
    ZMat* m = KineticTraceVecToZMat(v, 0, x.data(), 2);
    ASSERT_EQ(m->rows, 5);
    ASSERT_EQ(m->cols, 2);
    // Row 3 is the second series of the second trace, 60 + time, so at x = 2.5 it must read 62.5.
    EXPECT_NEAR(m->getD(3, 1), 60 + 2.5, 1e-9);
    delete m;
    // The vector still holds the null entry; delete on a null pointer does nothing.
    for (KineticTrace* t : v) delete t;
}

TEST(MatrixTraceConversion, TraceToMatrixAndBack) {
    KineticTrace* t = codedTrace(3, 5, 1);
    // The upper limit of 99999 lies far above the three series, so all of them are kept.
    ZMat* m = KineticTraceToZMat(*t, 0, nullptr, 0, 0, 99999);
    ASSERT_EQ(m->rows, 3);
    ASSERT_EQ(m->cols, 5);
    KineticTrace* back = ZMatToKineticTrace(*m, t->time, 0, 0, 0);
    for (int s = 0; s < 3; s++)
        for (int j = 0; j < 5; j++) EXPECT_DOUBLE_EQ(at(*back, s, j), at(*t, s, j));
    // The limit of 2 cuts series, not points: from three series and five points the transposed
    // matrix is 5 by 2.
    ZMat* two = KineticTraceToZMat(*t, 1, nullptr, 0, 0, 2);
    EXPECT_EQ(two->rows, 5);
    EXPECT_EQ(two->cols, 2);
    delete two;
    delete back;
    delete m;
    delete t;
}

TEST(MatrixTraceConversion, MatrixToTraceVectorByRowAndColumn) {
    ZMat m = coded(2, 3);
    std::vector<double> x = axis(3);
    v2::ZTLVec<KineticTrace*> rows, cols;
    // With flag 0 each matrix row becomes a trace of one series, so x needs one entry per matrix
    // column. With flag 1 below, each column becomes a trace and y needs one entry per row.
    ZMatToKineticTraceVec(m, x.data(), rows, 0);
    ASSERT_EQ(rows.count, 2);
    EXPECT_EQ(rows[1]->cols, 3);
    EXPECT_DOUBLE_EQ(at(*rows[1], 0, 2), 102);
    std::vector<double> y = axis(2);
    ZMatToKineticTraceVec(m, y.data(), cols, 1);
    ASSERT_EQ(cols.count, 3);
    EXPECT_EQ(cols[2]->cols, 2);
    // Column 2 at point 1 is the same cell (1, 2) that row 1 gave at point 2, so both directions
    // must read 102.
    EXPECT_DOUBLE_EQ(at(*cols[2], 0, 1), 102);
    for (KineticTrace* t : rows) delete t;
    for (KineticTrace* t : cols) delete t;
}

TEST(MatrixTraceConversion, SplitAndCombineAreInverse) {
    KineticTrace* a = codedTrace(1, 4, 0);
    KineticTrace* b = codedTrace(2, 4, 3);
    KineticTrace* c = codedTrace(1, 4, 7);
    v2::ZTLVec<KineticTrace*> v;
    v.add(a);
    v.add(b);
    v.add(c);
    KineticTrace* all = kineticTraceCombine(v);
    ASSERT_EQ(all->rows, 4);
    ASSERT_EQ(all->cols, 4);
    // The trace b has two series and follows the single series of a, so it fills rows 1 and 2 of
    // the combined trace.
    for (int j = 0; j < 4; j++) {
        EXPECT_DOUBLE_EQ(at(*all, 1, j), at(*b, 0, j));
        EXPECT_DOUBLE_EQ(at(*all, 2, j), at(*b, 1, j));
    }
    // Split into a vector that already holds single-series traces: refilled in place.
    v2::ZTLVec<KineticTrace*> parts;
    // This trace starts with two points and unrelated values. The split must resize it to four
    // points while the pointer in the vector stays the same, so pointers held elsewhere remain
    // usable.
    parts.add(codedTrace(1, 2, 50));
    KineticTrace* kept = parts[0];
    EXPECT_EQ(kineticTraceSplit(*all, parts, 0), 4);
    EXPECT_EQ(parts[0], kept);
    EXPECT_EQ(kept->cols, 4);
    // Combined before the appending split below, while the vector still holds exactly the four
    // parts.
    KineticTrace* again = kineticTraceCombine(parts);
    ZMat* m1 = KineticTraceToZMat(*all, 0, nullptr, 0, 0, 99999);
    ZMat* m2 = KineticTraceToZMat(*again, 0, nullptr, 0, 0, 99999);
    EXPECT_EQ(m1->binaryCompare(*m2), 1);
    // Appending adds after what is there.
    EXPECT_EQ(kineticTraceSplit(*all, parts, 1), 8);
    v2::ZTLVec<KineticTrace*> none;
    EXPECT_EQ(kineticTraceCombine(none), nullptr);
    delete m1;
    delete m2;
    // The combined traces and the parts are deleted separately, because each has its own storage.
    delete again;
    delete all;
    for (KineticTrace* t : parts) delete t;
    for (KineticTrace* t : v) delete t;
}

TEST(MatrixTraceConversion, ColumnVectorToDiagonal) {
    // The result matrix starts without a shape; the call must size it to 3 by 3 and also write the
    // zeros off the diagonal.
    ZMat v(3, 1, zmatF64), out;
    for (int i = 0; i < 3; i++) v.putD(i, 0, i + 1.0);
    colVecToDiagMat(v, out);
    ASSERT_EQ(out.rows, 3);
    ASSERT_EQ(out.cols, 3);
    for (int r = 0; r < 3; r++)
        for (int c = 0; c < 3; c++) EXPECT_DOUBLE_EQ(out.getD(r, c), r == c ? r + 1.0 : 0.0);
}

TEST(MatrixTraceConversion, CollectionRowsAndUnequalLengthsAreRefused) {
    ProjectData repo;
    v2::ZTLVec<KineticTrace*> v;
    v.add(codedTrace(1, 4, 0));
    v.add(codedTrace(1, 4, 2));
    TraceCollection* c = repo.addAsCollection(v);
    ZMat* m = TraceCollectionToZMat(repo, *c, 2);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->rows, 2);
    EXPECT_EQ(m->cols, 4);
    // Row 1 is the trace with base 2, so its last point is 10 * 2 + 3 = 23.
    EXPECT_DOUBLE_EQ(m->getD(1, 3), 23);
    delete m;
    // A shorter second trace would be read past its end: refused instead.
    v2::ZTLVec<KineticTrace*> w;
    w.add(codedTrace(1, 4, 0));
    w.add(codedTrace(1, 2, 2));
    TraceCollection* bad = repo.addAsCollection(w);
    EXPECT_EQ(TraceCollectionToZMat(repo, *bad, 2), nullptr);
    // Only the first trace asked for: nothing to refuse.
    m = TraceCollectionToZMat(repo, *bad, 1);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->cols, 4);
    delete m;
}
