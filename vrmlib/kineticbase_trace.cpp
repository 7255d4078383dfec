// KineticTrace storage, growth, building, copying, bounds and weighting.
#include "kineticbase_trace.h"

#include <atomic>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "zplatform.h"

namespace {

// Every simulation fills a new trace of species x steps doubles (7 MB each for values
// and rates at 200 species and 4,000 steps) and frees its predecessor's. Left to
// itself the allocator hands such blocks back to the system and takes fresh pages for
// the next run, each page costing a fault on first touch: on a virtual machine that
// was a fifth of a 200-species simulation's time, and a simulation again with the
// freed blocks kept took 12 to 30 % less. Blocks up to 32 MB (a trace of 500 species
// and 8,000 steps) come from the heap, and up to 256 MB of freed heap stay with the
// process. Set while the process is still single-threaded, as the library loads.
struct TraceBlocksStayWithTheProcess {
    TraceBlocksStayWithTheProcess() {
#if defined(__GLIBC__)
        mallopt(M_MMAP_THRESHOLD, 32 << 20);
        mallopt(M_TRIM_THRESHOLD, 256 << 20);
#endif
    }
} traceBlocksStayWithTheProcess;

double* tryAllocDoubles(long n) { return (double*)calloc(n > 0 ? n : 1, sizeof(double)); }

double* allocDoubles(long n) {
    double* p = tryAllocDoubles(n);
    zassert(p);
    return p;
}

double* allocFilled(long n, double v) {
    double* p = allocDoubles(n);
    for (long i = 0; i < n; i++) p[i] = v;
    return p;
}

double* duplicate(const double* src, long n) {
    double* p = allocDoubles(n);
    if (n > 0) memcpy(p, src, n * sizeof(double));
    return p;
}

// Resizes to newCount doubles, keeping the first oldCount and filling the rest with fill.
double* resize(double* p, long oldCount, long newCount, double fill) {
    double* q = (double*)realloc(p, (newCount > 0 ? newCount : 1) * sizeof(double));
    zassert(q);
    for (long i = oldCount < 0 ? 0 : oldCount; i < newCount; i++) q[i] = fill;
    return q;
}

// The in-range test shared by the bounds and counts: inside [t0, t1] or within
// DBL_EPSILON of either end, so that ends computed by adding durations still match.
bool inRange(double t, double t0, double t1) {
    return (t0 <= t && t <= t1) || fabs(t - t0) <= DBL_EPSILON || fabs(t - t1) <= DBL_EPSILON;
}

void widen(double v, double& lo, double& hi) {
    if (v < lo) lo = v;
    if (v > hi) hi = v;
}

void resetBounds(double& lo, double& hi) {
    lo = DBL_MAX;
    hi = -DBL_MAX;
}

// Serials are handed out by every thread that makes traces; only their uniqueness counts.
std::atomic<unsigned long long> traceSerials{0};

}  // namespace

// ---------------------------------------------------------------------------
// Construction and sizing
// ---------------------------------------------------------------------------

// Most traces never get an attribute (every experiment holds one per possible mixing step),
// so the table makes its slots at the first put: its first growth gives the 64 it had, and
// with them the same slot order. A thousand experiments' empty tables were most of what
// loading them wrote to fresh memory.
KineticTrace::KineticTrace()
    : attributes(0), rows(0), cols(0), colsAlloced(0), last(0), useLast(1), time(nullptr),
      rowCoords(nullptr), data(nullptr), sigma(nullptr), derivs(nullptr),
      serial(traceSerials.fetch_add(1, std::memory_order_relaxed) + 1), revision(0) {}

KineticTrace::KineticTrace(int rows_, int colsAlloced_) : KineticTrace() {
    init(rows_, colsAlloced_, 0, 0);
}

KineticTrace::~KineticTrace() {
    clear();
    polyMat.clear();
}

void KineticTrace::init(int rows_, int colsAlloced_, int withSigma, int withRowCoords) {
    int allocated = initChecked(rows_, colsAlloced_, withSigma, withRowCoords);
    zassert(allocated);
}

int KineticTrace::initChecked(int rows_, int colsAlloced_, int withSigma, int withRowCoords) {
    clear();
    rows = rows_;
    colsAlloced = colsAlloced_ <= 0 ? 1024 : colsAlloced_;
    long cells = (long)colsAlloced * rows;
    time = tryAllocDoubles(colsAlloced);
    data = tryAllocDoubles(cells);
    derivs = tryAllocDoubles(cells);
    if (withSigma && (sigma = tryAllocDoubles(cells)))
        for (long i = 0; i < cells; i++) sigma[i] = 1.0;
    if (withRowCoords) rowCoords = tryAllocDoubles(rows);
    if (time && data && derivs && (!withSigma || sigma) && (!withRowCoords || rowCoords)) return 1;
    clear();
    return 0;
}

void KineticTrace::zeroInit(int rows_) {
    zassert(rows_ != 0 && "add called with 0 rows!");
    init(rows_, 1024, 0, 0);
    double* zeros = allocDoubles(rows);
    add(0.0, zeros, zeros, nullptr);
    free(zeros);
}

void KineticTrace::clear() {
    revision++;
    attributes.clear(-1, 1);
    rows = cols = colsAlloced = last = 0;
    useLast = 1;
    free(time);
    free(rowCoords);
    free(data);
    free(sigma);
    free(derivs);
    time = rowCoords = data = sigma = derivs = nullptr;
    polyMat.setCount(0);
}

void KineticTrace::growColsAlloced(int n, int withSigma) {
    revision++;
    if (cols + n <= colsAlloced) {
        // Sigmas arriving for a trace made without them need an array even when
        // there is room; earlier columns read as unit sigmas.
        if (withSigma && !sigma) sigma = allocFilled((long)colsAlloced * rows, 1.0);
        return;
    }
    // A caller may ask for more columns than one step provides, so step until they fit.
    int newAlloc = colsAlloced;
    while (cols + n > newAlloc) newAlloc = newAlloc <= 512 ? 1024 : 2 * newAlloc;
    growColsAllocedTo(newAlloc, withSigma);
}

void KineticTrace::growColsAllocedTo(int newAlloc, int withSigma) {
    zassert(newAlloc >= colsAlloced);
    revision++;
    long oldCells = (long)colsAlloced * rows, newCells = (long)newAlloc * rows;
    time = resize(time, colsAlloced, newAlloc, 0.0);
    data = resize(data, oldCells, newCells, 0.0);
    derivs = resize(derivs, derivs ? oldCells : 0, newCells, 0.0);
    if (sigma || withSigma) sigma = resize(sigma, sigma ? oldCells : 0, newCells, 1.0);
    colsAlloced = newAlloc;
}

// ---------------------------------------------------------------------------
// Building
// ---------------------------------------------------------------------------

void KineticTrace::add(double t, double* values, double* derivatives, double* sigmas) {
    revision++;
    zassert(rows != 0 && "add called with 0 rows!");
    growColsAlloced(1, sigmas != nullptr);
    long o = (long)cols * rows;
    time[cols] = t;
    memcpy(data + o, values, rows * sizeof(double));
    if (derivatives) memcpy(derivs + o, derivatives, rows * sizeof(double));
    if (sigmas) memcpy(sigma + o, sigmas, rows * sizeof(double));
    cols++;
}

void KineticTrace::addCol(double* column) {
    revision++;
    zassert(rows != 0 && "addCol called with 0 rows!");
    growColsAlloced(1, 0);
    time[cols] = column[0];
    memcpy(data + (long)cols * rows, column + 1, rows * sizeof(double));
    cols++;
}

void KineticTrace::set(int timeIndex, int row, double value) {
    revision++;
    zassert(timeIndex >=0 && timeIndex < cols);
    data[(long)timeIndex * rows + row] = value;
}

void KineticTrace::set(int timeIndex, int row, double t, double value, double* sigma_) {
    revision++;
    zassert(timeIndex >=0 && timeIndex < cols);
    time[timeIndex] = t;
    data[(long)timeIndex * rows + row] = value;
    if (sigma_) {
        zassert(sigma);
        sigma[(long)timeIndex * rows + row] = *sigma_;
    }
}

int KineticTrace::insertRange(KineticTrace& src, double t0, double t1, double newStart,
                              double scale, double offset, double tol) {
    revision++;
    int n = 0, first = -1;
    for (int c = 0; c < src.cols; c++) {
        double t = src.time[c];
        if (t - tol < t1 && t0 <= t + tol) {
            if (first < 0) first = c;
            n++;
        }
    }
    if (rows == 0) rows = src.rows;
    if (rows != src.rows) zassert(!"rows is wrong dimension in ::insertRange!");

    int k = insertGapForRange(n, newStart, t1 + newStart - t0, tol);
    if (n == 0) return k;

    memcpy(time + k, src.time + first, n * sizeof(double));
    // The gap forces at least one row; a source without rows has no values to give.
    if (src.rows == rows) {
        memcpy(data + (long)k * rows, src.data + (long)first * rows, (long)n * rows * sizeof(double));
        if (sigma && src.sigma)
            memcpy(sigma + (long)k * rows, src.sigma + (long)first * rows,
                   (long)n * rows * sizeof(double));
    }
    if (fabs(newStart - t0) > tol)
        for (int c = k; c < k + n; c++) time[c] += newStart - t0;
    if (!(offset == 0.0 && fabs(scale - 1.0) <= tol)) {
        for (long i = (long)k * rows; i < (long)(k + n) * rows; i++) {
            data[i] = data[i] * scale + offset;
            if (sigma) sigma[i] *= scale;
        }
    }
    return k;
}

int KineticTrace::insertGapForRange(int n, double start, double end, double tol) {
    revision++;
    int oldRows = rows;
    if (rows < 1) rows = 1;
    int newAlloc = cols + n;
    long newCells = (long)newAlloc * rows;
    double* nTime = allocDoubles(newAlloc);
    double* nData = allocDoubles(newCells);
    double* nDerivs = allocDoubles(newCells);
    double* nSigma = sigma ? allocFilled(newCells, 1.0) : nullptr;
    // Values can only be carried over when the row count did not change.
    bool carry = oldRows == rows;

    auto move = [&](int from, int to) {
        nTime[to] = time[from];
        if (!carry) return;
        memcpy(nData + (long)to * rows, data + (long)from * rows, rows * sizeof(double));
        if (nSigma)
            memcpy(nSigma + (long)to * rows, sigma + (long)from * rows, rows * sizeof(double));
    };

    int k = 0;
    while (k < cols && time[k] < start - tol) {
        move(k, k);
        k++;
    }
    int behind = 0;
    for (int c = k; c < cols; c++)
        if (time[c] > end + tol) move(c, k + n + behind++);

    free(time);
    free(data);
    free(derivs);
    free(sigma);
    time = nTime;
    data = nData;
    derivs = nDerivs;
    sigma = nSigma;
    colsAlloced = newAlloc;
    cols = k + n + behind;
    // The cached lookup column must stay a column of the trace.
    if (last >= cols) last = 0;
    return k;
}

double KineticTrace::scaleData(double f) {
    revision++;
    long cells = (long)cols * rows;
    for (long i = 0; i < cells; i++) data[i] *= f;
    if (sigma)
        for (long i = 0; i < cells; i++) sigma[i] *= f;
    double total = attributes.getD("scaleData", 1.0) * f;
    attributes.putD("scaleData", total);
    return total;
}

void KineticTrace::copyDerivsToData(int row) {
    revision++;
    zassert(derivs);
    for (int c = 0; c < cols; c++) data[(long)c * rows + row] = derivs[(long)c * rows + row];
    char key[48];
    snprintf(key, sizeof key, "row%d_derivative_only", row);
    attributes.putI(key, 1);
}

// ---------------------------------------------------------------------------
// Copying
// ---------------------------------------------------------------------------

void KineticTrace::copy(KineticTrace& src) {
    revision++;
    if (&src == this) return;
    clear();
    attributes.copyFrom(src.attributes);
    rows = src.rows;
    cols = src.cols;
    colsAlloced = src.colsAlloced;
    last = 0;
    long cells = (long)colsAlloced * rows;
    if (colsAlloced > 0) {
        time = duplicate(src.time, colsAlloced);
        data = duplicate(src.data, cells);
        if (src.sigma) sigma = duplicate(src.sigma, cells);
    }
    if (src.rowCoords) rowCoords = duplicate(src.rowCoords, rows);
    if (src.derivs) derivs = duplicate(src.derivs, cells);
    if (src.polyMat.count > 0) polyFit();
}

void KineticTrace::copyRange(KineticTrace& src, double t0, double t1) {
    revision++;
    int n = 0, d = 0;
    for (int c = 0; c < src.cols; c++) {
        if (t0 <= src.time[c] && src.time[c] < t1) n++;
        if (src.time[c] < t0) d = c + 1;
    }
    // Times that are not ascending could put the window past the source's end.
    if (d + n > src.cols) n = src.cols - d;
    clear();
    attributes.copyFrom(src.attributes);
    if (n <= 0) return;

    rows = src.rows;
    cols = colsAlloced = n;
    last = 0;
    long cells = (long)n * rows, o = (long)d * rows;
    time = duplicate(src.time + d, n);
    data = duplicate(src.data + o, cells);
    if (src.sigma) sigma = duplicate(src.sigma + o, cells);
    if (src.derivs) derivs = duplicate(src.derivs + o, cells);
    if (src.rowCoords) rowCoords = duplicate(src.rowCoords, rows);
    double t = time[0];
    for (int c = 0; c < n; c++) time[c] -= t;
}

void KineticTrace::copyTime(KineticTrace& src) {
    revision++;
    int n = src.cols < colsAlloced ? src.cols : colsAlloced;
    if (n > 0) memcpy(time, src.time, n * sizeof(double));
    if (cols < n) cols = n;
}

void KineticTrace::copyRow(KineticTrace& src, int srcRow, int dstRow, int withTime) {
    revision++;
    zassert(dstRow < rows);
    zassert(src.cols == cols);
    zassert(srcRow >= 0 && srcRow < src.rows);
    for (int c = 0; c < cols; c++) {
        data[(long)c * rows + dstRow] = src.data[(long)c * src.rows + srcRow];
        if (withTime) time[c] = src.time[c];
    }
}

void KineticTrace::stealOwnershipFrom(KineticTrace& src) {
    revision++;
    if (&src == this) return;
    src.revision++;
    clear();
    rows = src.rows;
    cols = src.cols;
    colsAlloced = src.colsAlloced;
    last = src.last;
    useLast = src.useLast;
    time = src.time;
    rowCoords = src.rowCoords;
    data = src.data;
    sigma = src.sigma;
    derivs = src.derivs;
    for (int i = 0; i < src.polyMat.count; i++) {
        polyMat.add(src.polyMat.vec[i]);
        src.polyMat.vec[i] = nullptr;
    }
    src.polyMat.clear();

    src.rows = src.cols = src.colsAlloced = src.last = 0;
    src.useLast = 1;
    src.time = src.rowCoords = src.data = src.sigma = src.derivs = nullptr;
}

void KineticTrace::mul(ZMat& a, KineticTrace& b) {
    revision++;
    zassert(a.cols == b.rows + 1);
    zassert(a.type == zmatF64);
    clear();
    rows = a.rows;
    cols = colsAlloced = b.cols;
    last = 0;
    time = duplicate(b.time, cols);
    data = allocDoubles((long)cols * rows);
    const double* m = (const double*)a.data;
    int mr = a.rows, k = b.rows;
    for (int j = 0; j < cols; j++) {
        const double* in = b.data + (long)j * k;
        for (int i = 0; i < rows; i++) {
            double v = m[(long)k * mr + i];
            for (int q = 0; q < k; q++) v += m[(long)q * mr + i] * in[q];
            data[(long)j * rows + i] = v;
        }
    }
}

// ---------------------------------------------------------------------------
// Access
// ---------------------------------------------------------------------------

int KineticTrace::findClosestDataCol(double value, int row) {
    int best = -1;
    double bestDist = 0.0;
    for (int c = 0; c < cols; c++) {
        double dist = fabs(data[(long)c * rows + row] - value);
        if (best < 0 || dist < bestDist) {
            best = c;
            bestDist = dist;
        }
    }
    return best;
}

int KineticTrace::sameTimeEntries(KineticTrace& other) {
    if (cols != other.cols) return 0;
    for (int c = 0; c < cols; c++)
        if (!(fabs(time[c] - other.time[c]) < DBL_EPSILON)) return 0;
    return 1;
}

// ---------------------------------------------------------------------------
// Bounds and counts
// ---------------------------------------------------------------------------

int KineticTrace::getBounds(double& tMin, double& tMax, double& vMin, double& vMax, int reset) {
    if (reset) {
        resetBounds(tMin, tMax);
        resetBounds(vMin, vMax);
    }
    for (int c = 0; c < cols; c++) {
        widen(time[c], tMin, tMax);
        for (int r = 0; r < rows; r++) widen(data[(long)c * rows + r], vMin, vMax);
    }
    return cols > 0;
}

int KineticTrace::getBoundsForRow(int row, double& vMin, double& vMax, int reset) {
    if (reset) resetBounds(vMin, vMax);
    for (int c = 0; c < cols; c++) widen(data[(long)c * rows + row], vMin, vMax);
    return cols > 0;
}

int KineticTrace::getBoundsForRange(int row, double& vMin, double& vMax, double t0, double t1,
                                    int reset, int useDerivs) {
    if (row < 0 && rows < 1) return 0;
    if (reset) resetBounds(vMin, vMax);
    const double* values = useDerivs ? derivs : data;
    // A trace copied from one without derivatives has nothing to bound.
    if (!values) return 0;
    int found = 0;
    for (int c = 0; c < cols; c++) {
        if (!inRange(time[c], t0, t1)) continue;
        found = 1;
        if (row >= 0) {
            widen(values[(long)c * rows + row], vMin, vMax);
        } else {
            for (int r = 0; r < rows; r++) widen(values[(long)c * rows + r], vMin, vMax);
        }
    }
    return found;
}

int KineticTrace::getBoundsRowCoords(double& min, double& max, int reset) {
    if (!rowCoords) return 0;
    if (reset) resetBounds(min, max);
    for (int r = 0; r < rows; r++) widen(rowCoords[r], min, max);
    return 1;
}

int KineticTrace::getCountInRange(double t0, double t1, int* first, int* lastIndex) {
    int count = 0, f = -1, l = -1;
    for (int c = 0; c < cols; c++) {
        if (inRange(time[c], t0, t1)) {
            if (f < 0) f = c;
            l = c;
            count++;
        } else if (time[c] > t1) {
            break;
        }
    }
    if (first) *first = f;
    if (lastIndex) *lastIndex = l;
    return count;
}

int KineticTrace::getMinNonzeroTime(double& tMin, int reset) {
    if (reset) tMin = DBL_MAX;
    for (int c = 0; c < cols; c++)
        if (time[c] != 0.0 && time[c] < tMin) tMin = time[c];
    return cols >= 1;
}

double KineticTrace::getMinStepSize() {
    double m = DBL_MAX;
    for (int c = 0; c + 1 < cols; c++)
        if (time[c + 1] - time[c] < m) m = time[c + 1] - time[c];
    return m;
}

// ---------------------------------------------------------------------------
// Weighting
// ---------------------------------------------------------------------------

double KineticTrace::getSigma(int timeIndex, int row, normalizeType type, double d) {
    double s = d;
    switch (type) {
    case ntSigma:
        if (sigma) s = sigma[(long)timeIndex * rows + row];
        break;
    case ntSigmaAvg:
        if (sigma) s = getSigmaAvg(timeIndex, row, 0);
        break;
    case ntSigmaAvgExternal:
        s = attributes.getD("sigmaAvgExternal", d);
        break;
    case ntSigmaAvgAFit:
        s = attributes.getD("sigmaAvgAFit", d);
        break;
    case ntSigmaAvgAFitFamily:
        s = attributes.getD("sigmaAvgAFitFamily", d);
        break;
    case ntMaxData: {
        // Each row is weighed by its own maximum.
        double lo, hi;
        getBoundsForRow(row, lo, hi, 1);
        s = hi;
        break;
    }
    default:
        break;
    }
    return s == 0.0 ? 1.0 : s;
}

double KineticTrace::getSigmaAvg(int timeIndex, int row, int n) {
    zassert(sigma);
    int end = n <= 0 ? cols : timeIndex + n;
    // Never average past the columns in use.
    if (end > cols) end = cols;
    if (timeIndex < 0 || timeIndex >= end) return 0.0;
    double sum = 0.0;
    for (int c = timeIndex; c < end; c++) sum += sigma[(long)c * rows + row];
    return sum / (end - timeIndex);
}

normalizeType KineticTrace::weightingForFit() {
    int own = attributes.getI("sigmaNormalizeTypeForFit", -1);
    return own != -1 ? (normalizeType)own : getSigmaBestNormalizeTypeAvailable();
}

normalizeType KineticTrace::getSigmaBestNormalizeTypeAvailable() {
    if (sigma) return ntSigma;
    if (attributes.has("sigmaAvgExternal")) return ntSigmaAvgExternal;
    if (attributes.has("sigmaAvgAFitFamily")) return ntSigmaAvgAFitFamily;
    if (attributes.has("sigmaAvgAFit")) return ntSigmaAvgAFit;
    return ntNone;
}
