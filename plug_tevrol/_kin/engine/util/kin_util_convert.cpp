// Conversions between dense matrices and traces, and splitting and joining traces.
#include "kin_util.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "kin_data.h"
#include "kineticbase_trace.h"
#include "zmat.h"
#include "zplatform.h"
#include "ztrace.h"

namespace {

// Reads any cell as a double: zmatF64 as stored, every other type as float cells.
double cellD(ZMat& m, int r, int c) {
    zassert(r >= 0 && r < m.rows && c >= 0 && c < m.cols);
    if (m.type == zmatF64) return m.getD(r, c);
    return (double)m.getF(r, c);
}

// A trace of the given shape whose points already exist, all values zero.
KineticTrace* newTraceShape(int series, int points) {
    // The shape is fixed up front, with room for at least one point even when points is 0, so that
    // init() is not asked for an empty trace.
    KineticTrace* t = new KineticTrace;
    t->init(series, points > 0 ? points : 1, 0, 0);
    // Callers write time and column cells directly instead of calling add(), so the point count
    // has to be set by hand here.
    t->cols = points;
    return t;
}

}  // namespace

// Turns one matrix row into the time axis and the remaining rows into series. The caller owns the
// returned trace.
KineticTrace* ZMatWithTimeToKineticTrace(ZMat& m, int xRow) {
    zassert(xRow >= 0 && xRow < m.rows);
    KineticTrace* t = newTraceShape(m.rows - 1, m.cols);
    for (int j = 0; j < m.cols; j++) {
        t->time[j] = cellD(m, xRow, j);
        for (int r = 0; r < m.rows; r++) {
            if (r == xRow) continue;
            // Rows after xRow move up by one to close the gap: with 4 rows and xRow 1, matrix rows
            // 0, 2 and 3 become series 0, 1 and 2.
            t->getColPtr(j)[r < xRow ? r : r - 1] = cellD(m, r, j);
        }
    }
    return t;
}

// Without transposed, rows are series and columns are points; with it the roles swap, so a 3 x 5
// matrix gives 5 series of 3 points. Positive nRows and nCols then override the number of series
// and points of the trace, not of the matrix, and can either cut it or leave zero cells beyond the
// matrix.
KineticTrace* ZMatToKineticTrace(ZMat& m, double* x, int transposed, int nRows, int nCols) {
    int series = transposed ? m.cols : m.rows;
    int points = transposed ? m.rows : m.cols;
    if (nRows > 0) series = nRows;
    if (nCols > 0) points = nCols;
    KineticTrace* t = newTraceShape(series, points);
    for (int r = 0; r < m.rows; r++) {
        for (int c = 0; c < m.cols; c++) {
            int s = transposed ? c : r, p = transposed ? r : c;
            // Cells outside an overridden shape are dropped before anything is written. This also
            // bounds the reads of x, which needs a time only for points present in both the matrix
            // and the trace.
            if (s >= series || p >= points) continue;
            t->time[p] = x[p];
            t->getColPtr(p)[s] = cellD(m, r, c);
        }
    }
    return t;
}

// Appends one new single-series trace per row, or per column with byColumn, and leaves earlier
// entries of out alone. All of them take their times from the same x, which must hold one value
// per point.
void ZMatToKineticTraceVec(ZMat& m, double* x, v2::ZTLVec<KineticTrace*>& out, int byColumn) {
    zassert(m.type == zmatF64 && "in.type == zmatF64");
    int traces = byColumn ? m.cols : m.rows;
    int points = byColumn ? m.rows : m.cols;
    for (int i = 0; i < traces; i++) {
        KineticTrace* t = new KineticTrace;
        t->init(1, points > 0 ? points : 1, 0, 0);
        for (int j = 0; j < points; j++) {
            double v = byColumn ? m.getD(j, i) : m.getD(i, j);
            t->add(x[j], &v, nullptr, nullptr);
        }
        out.add(t);
    }
}

// Only first 0 has a meaning (no caller asks for more); the matrix then holds the
// leading series.
ZMat* KineticTraceToZMat(KineticTrace& t, int transposed, double* x, int nx, int first, int count) {
    zassert(first == 0);
    // With x the trace is sampled at the nx given times through getElemSLERP(); without it the
    // stored points are copied and nx is ignored.
    int points = x ? nx : t.cols;
    // count is an upper limit: asking for 10 series of a 3-row trace gives 3.
    int series = t.rows < count ? t.rows : count;
    ZMat* m = transposed ? new ZMat(points, series, zmatF64) : new ZMat(series, points, zmatF64);
    for (int s = 0; s < series; s++) {
        for (int j = 0; j < points; j++) {
            double v = x ? t.getElemSLERP(x[j], s) : t.getColPtr(j)[s];
            if (transposed) m->putD(j, s, v);
            else m->putD(s, j, v);
        }
    }
    return m;
}

// Stacks the series of all traces in list order, skipping null entries. Two traces with 2 and 3
// rows fill series 0-1 and 2-4 of the result.
ZMat* KineticTraceVecToZMat(v2::ZTLVec<KineticTrace*>& v, int transposed, double* x, int nx) {
    int total = 0, cols = 0, timeCount = (x && nx > 0) ? nx : 0;
    for (KineticTrace* kt : v) {
        if (!kt) continue;
        total += kt->rows;
        // Without common sample times the points are copied by index, so the traces must agree in
        // their number of points.
        zassert((timeCount != 0 || cols == 0 || kt->cols == cols) && "timeCount!=0 || kt->cols == cols");
        if (!timeCount && cols == 0) cols = kt->cols;
    }
    int points = timeCount ? timeCount : cols;
    ZMat* m = transposed ? new ZMat(points, total, zmatF64) : new ZMat(total, points, zmatF64);
    int s0 = 0;
    for (KineticTrace* kt : v) {
        if (!kt) continue;
        for (int s = 0; s < kt->rows; s++) {
            // In copy mode the trace's own point count bounds the loop, so a trace without points
            // is not read.
            int n = timeCount ? points : kt->cols;
            for (int j = 0; j < n; j++) {
                double val = timeCount ? kt->getElemSLERP(x[j], s) : kt->getColPtr(j)[s];
                if (transposed) m->putD(j, s0 + s, val);
                else m->putD(s0 + s, j, val);
            }
        }
        s0 += kt->rows;
    }
    return m;
}

// Takes series 0 of each of the first n traces as one matrix row. The first trace sets the number
// of points, and longer ones are cut to it.
ZMat* TraceCollectionToZMat(ProjectData& repo, TraceCollection& c, int n) {
    v2::ZTLVec<KineticTrace*> traces;
    repo.getTracesFromCollection(c, traces);
    zassert(n <= traces.count && "count <= traces.count");
    int points = n > 0 && traces[0] ? traces[0]->cols : 0;
    for (int r = 0; r < n; r++) {
        KineticTrace* t = traces[(size_t)r];
        // A null first trace gives points 0 and is rejected here at r = 0. The whole check runs
        // before the matrix is allocated, so the failing return has nothing to free.
        if (!t || t->cols < points || t->rows < 1) {
            trace("ERROR: trace %d of collection %d is missing or has fewer points than the first "
                  "in TraceCollectionToZMat()\n",
                  r, c.properties.getI("id", -1));
            return nullptr;
        }
    }
    ZMat* m = new ZMat(n, points, zmatF64);
    for (int r = 0; r < n; r++)
        for (int j = 0; j < points; j++) m->putD(r, j, traces[(size_t)r]->getColPtr(j)[0]);
    return m;
}

// Only column 0 of v is read; a v of 3 rows fills the diagonal of a 3 x 3 out.
void colVecToDiagMat(ZMat& v, ZMat& out) {
    if (out.rows != v.rows || out.cols != v.rows) {
        out.alloc(v.rows, v.rows, v.type);
        out.zero();
    }
    for (int i = 0; i < v.rows; i++) {
        if (v.type == zmatF64) out.putD(i, i, v.getD(i, 0));
        else out.putF(i, i, v.getF(i, 0));
    }
}

// Writes one single-series trace per row of t. With append new traces go at the end of out;
// otherwise slot i receives row i, and a trace already there is reused. The result is the full
// length of out, which can exceed t.rows.
int kineticTraceSplit(KineticTrace& t, v2::ZTLVec<KineticTrace*>& out, int append) {
    for (int i = 0; i < t.rows; i++) {
        KineticTrace* dst = nullptr;
        if (!append && i < out.count) dst = out[(size_t)i];
        if (!dst) {
            dst = new KineticTrace;
            dst->init(1, t.cols > 0 ? t.cols : 1, 0, 0);
        }
        zassert(dst->rows == 1);
        // A reused trace drops its old points here, before add() fills it again.
        dst->cols = 0;
        for (int j = 0; j < t.cols; j++) dst->add(t.time[j], t.getColPtr(j) + i, nullptr, nullptr);
        if (append) {
            out.add(dst);
        } else {
            if (i >= out.count) out.resize((size_t)i + 1, nullptr);
            out[(size_t)i] = dst;
        }
    }
    return (int)out.count;
}

// Stacks the rows of all traces into one new trace, the reverse of kineticTraceSplit(). An empty
// list gives null; null entries and differing times trip the assert.
KineticTrace* kineticTraceCombine(v2::ZTLVec<KineticTrace*>& v) {
    if (v.count == 0) return nullptr;
    int total = 0;
    for (KineticTrace* t : v) {
        zassert(t && t->sameTimeEntries(*v[0]) &&
                "kineticTraceCombine requires all traces to have same time entries!");
        total += t->rows;
    }
    KineticTrace* out = new KineticTrace;
    out->init(total, v[0]->cols > 0 ? v[0]->cols : 1, 0, 0);
    // Holds the values of all traces at one time point: a 2-row trace followed by a 1-row trace
    // fills places 0, 1 and 2.
    std::vector<double> column((size_t)total);
    for (int j = 0; j < v[0]->cols; j++) {
        int k = 0;
        for (KineticTrace* t : v)
            for (int r = 0; r < t->rows; r++) column[(size_t)k++] = t->getColPtr(j)[r];
        out->add(v[0]->time[j], column.data(), nullptr, nullptr);
    }
    return out;
}
