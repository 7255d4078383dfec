// ui_importdata_traces.cpp: measured traces from the mapped columns of an imported file:
// averaging, per-point sigmas and the cumulative SMH and ITC forms.
#include "ui_importdata.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <strings.h>
#include <vector>

#include "kin_data.h"
#include "kineticbase.h"
#include "tbutil_text.h"
#include "ztrace.h"

namespace {

// The accepted points of one value column, in the arrays its trace will own (importAlloc
// memory: a large import fills them without faulting them in page by page).
struct ColumnPoints {
    double* x = nullptr;
    double* y = nullptr;
    double* s = nullptr;  // only with a sigma column
    size_t n = 0;
    int ok = 0;

    ColumnPoints() = default;
    ColumnPoints(const ColumnPoints&) = delete;
    ColumnPoints& operator=(const ColumnPoints&) = delete;
    ~ColumnPoints() {
        free(x);
        free(y);
        free(s);
    }
    void allocate(size_t capacity, int withSigma) {
        size_t bytes = sizeof(double) * std::max(capacity, (size_t)1);
        x = (double*)importAlloc(bytes);
        y = (double*)importAlloc(bytes);
        s = withSigma ? (double*)importAlloc(bytes) : nullptr;
        // Without memory the column yields no point: the import is refused rather than
        // missing points unnoticed.
        ok = x && y && (!withSigma || s);
    }
};

// The points of every value column in one pass over the data lines of the block: blank lines
// inside it yield nothing, so that a block with blank lines loses none of its last lines.
// Each line comes as its field count, the value of field c (importFieldValue) and whether
// field c is missing (empty, "null" or "NaN").
template <class Value, class Missing>
void takeLine(ColumnPoints* points, int nFields, Value value, Missing missing, int xCol,
              const std::vector<int>& valueCols, const std::vector<int>& sigmaCols, double xOffset) {
    double x = (xCol >= 0 && xCol < nFields ? value(xCol) : 0.0) + xOffset;
    if (!(x >= 0.0 && x <= 1e10)) return;
    for (size_t k = 0; k < valueCols.size(); k++) {
        int valueCol = valueCols[k], sigmaCol = sigmaCols[k];
        ColumnPoints& c = points[k];
        if (!c.ok || valueCol < 0 || valueCol >= nFields || missing(valueCol)) continue;
        c.x[c.n] = x;
        // As the mean of one point: 0 + y, which turns a -0 into 0.
        c.y[c.n] = 0.0 + value(valueCol);
        if (c.s) {
            double sigma = sigmaCol < nFields ? value(sigmaCol) : 0.0;
            c.s[c.n] = sigma == 0.0 ? 1.0 : sigma;
        }
        c.n++;
    }
}

std::unique_ptr<ColumnPoints[]> readPoints(const DataLines& lines, int count, int first, int xCol,
                                           const std::vector<int>& valueCols,
                                           const std::vector<int>& sigmaCols, double xOffset,
                                           const ImportNumbers* numbers, ImportNumbers* spend) {
    size_t columns = valueCols.size();
    std::unique_ptr<ColumnPoints[]> points(new ColumnPoints[columns]);
    for (size_t k = 0; k < columns; k++) points[k].allocate((size_t)std::max(count, 0), sigmaCols[k] > 0);
    int cached = numbers && first >= 0 ? numbers->find(first, count) : -1;
    if (cached >= 0) {
        // Read lines and numbers: the numbers up to them go back as the points fill.
        size_t readLines = (size_t)cached, readValues = 0, spentValues = 0;
        for (int k = 0; k < cached; k++) readValues += (size_t)numbers->counts[(size_t)k];
        numbers->eachLine(cached, count, [&](int nFields, const double* values, const signed char* kinds) {
            takeLine(
                points.get(), nFields, [&](int c) { return values[c]; }, [&](int c) { return kinds[c] == -1; }, xCol,
                valueCols, sigmaCols, xOffset);
            readLines++;
            readValues += (size_t)nFields;
            if (spend && readValues - spentValues >= ((size_t)1 << 19)) {
                spend->spend(readLines, readValues);
                spentValues = readValues;
            }
            return 1;
        });
        if (spend) spend->spend(readLines, readValues);
        return points;
    }
    std::vector<ImportField> fields;
    int read = 0;
    for (int i = std::max(first, 0); first >= 0 && i < lines.count() && read < count; i++) {
        const char* line = chompWhiteLeading((char*)lines.line(i), 0);
        if (!*line) continue;
        read++;
        importFieldsOf(line, fields);
        takeLine(
            points.get(), (int)fields.size(), [&](int c) { return importFieldValue(fields[(size_t)c].text, fields[(size_t)c].len); },
            [&](int c) { return importFieldMissing(fields[(size_t)c].text, fields[(size_t)c].len) != 0; }, xCol,
            valueCols, sigmaCols, xOffset);
    }
    return points;
}

// Consecutive groups of n points become their means, in place.
void averageGroups(ColumnPoints& c, int n) {
    if (n == 1) return;
    size_t groups = 0;
    for (size_t start = 0; start < c.n; start += (size_t)n) {
        size_t end = std::min(c.n, start + (size_t)n);
        double sx = 0, sy = 0, ss = 0;
        for (size_t i = start; i < end; i++) {
            sx += c.x[i];
            sy += c.y[i];
            if (c.s) ss += c.s[i] * c.s[i];
        }
        double m = (double)(end - start);
        c.x[groups] = sx / m;
        c.y[groups] = sy / m;
        if (c.s) c.s[groups] = sqrt(ss) / m;
        groups++;
    }
    c.n = groups;
}

// Points in ascending x, equal x in their order.
void sortByX(ColumnPoints& c) {
    std::vector<size_t> order(c.n);
    for (size_t i = 0; i < c.n; i++) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return c.x[a] < c.x[b]; });
    std::vector<double> copy(c.n);
    for (double* v : {c.x, c.y, c.s}) {
        if (!v) continue;
        for (size_t i = 0; i < c.n; i++) copy[i] = v[order[i]];
        std::copy(copy.begin(), copy.end(), v);
    }
}

// The trace of one column's points: averaged in groups of n, in ascending x. The trace takes
// the column's arrays, with room for as many points as the block has lines.
KineticTrace* traceFromPoints(ColumnPoints& c, int n, size_t capacity) {
    if (!c.ok) return nullptr;
    averageGroups(c, n);
    if (!c.n) return nullptr;
    int ordered = 1;
    for (size_t i = 1; i < c.n; i++) ordered &= c.x[i] >= c.x[i - 1];
    if (!ordered) sortByX(c);
    double* derivs = (double*)importAllocZero(sizeof(double) * std::max(capacity, (size_t)1));
    if (!derivs) return nullptr;
    KineticTrace* trace = new KineticTrace;
    trace->init(1, 1, 0, 0);
    free(trace->time);
    free(trace->data);
    free(trace->derivs);
    trace->time = c.x;
    trace->data = c.y;
    trace->sigma = c.s;
    trace->derivs = derivs;
    trace->colsAlloced = (int)std::max(capacity, (size_t)1);
    trace->cols = (int)c.n;
    c.x = c.y = c.s = nullptr;
    return trace;
}

}  // namespace

std::vector<KineticTrace*> importDataToKineticTraces(ZStr* lines, int count, int first, int xCol,
                                                     const std::vector<int>& valueCols,
                                                     const std::vector<int>& sigmaCols, int n,
                                                     double xOffset) {
    DataLines text;
    text.fromList(lines);
    return importDataToKineticTraces(text, count, first, xCol, valueCols, sigmaCols, n, xOffset);
}

std::vector<KineticTrace*> importDataToKineticTraces(const DataLines& lines, int count, int first, int xCol,
                                                     const std::vector<int>& valueCols,
                                                     const std::vector<int>& sigmaCols, int n,
                                                     double xOffset, const ImportNumbers* numbers,
                                                     ImportNumbers* spend) {
    if (n < 1) n = 1;
    std::unique_ptr<ColumnPoints[]> points =
        readPoints(lines, count, first, xCol, valueCols, sigmaCols, xOffset, numbers, spend == numbers ? spend : nullptr);
    std::vector<KineticTrace*> traces;
    for (size_t k = 0; k < valueCols.size(); k++) {
        traces.push_back(traceFromPoints(points[k], n, (size_t)std::max(count, 0)));
    }
    return traces;
}

KineticTrace* importDataToKineticTrace(ZStr* lines, int count, int first, int xCol, int valueCol,
                                       int sigmaCol, int n, double xOffset) {
    return importDataToKineticTraces(lines, count, first, xCol, {valueCol}, {sigmaCol}, n, xOffset)[0];
}

int validatePerDataSigma(KineticTrace* t, int keepNaN, int& nanCount, int& otherCount) {
    (void)otherCount;
    if (!t->sigma) return 0;
    int values = t->cols * t->rows;
    if (values <= 0) {
        free(t->sigma);
        t->sigma = nullptr;
        return 0;
    }
    int nans = 0;
    double sum = 0, sumSq = 0;
    for (int i = 0; i < values; i++) {
        if (std::isnan(t->sigma[i])) {
            nans++;
        } else {
            sum += t->sigma[i];
            sumSq += t->sigma[i] * t->sigma[i];
        }
    }
    if (nans == values) {
        free(t->sigma);
        t->sigma = nullptr;
    } else {
        int others = values - nans;
        double mean = sum / others;
        double stdDev = sqrt(std::max(0.0, sumSq / others - mean * mean));
        trace("sigmaMean=%g, sigmaStdDev=%g, 3x=%g\n", mean, stdDev, 3 * stdDev);
        if (!keepNaN) {
            for (int i = 0; i < values; i++) {
                if (std::isnan(t->sigma[i])) t->sigma[i] = mean;
            }
        }
    }
    nanCount += nans;
    return nans;
}

int validatePerDataSigma(ProjectData* data, TraceCollection* collection, int keepNaN,
                         int& nanCount, int& otherCount) {
    v2::ZTLVec<KineticTrace*> traces;
    data->getTracesFromCollection(*collection, traces);
    for (size_t i = 0; i < traces.size(); i++) {
        validatePerDataSigma(traces[i], keepNaN, nanCount, otherCount);
    }
    return nanCount + otherCount;
}

void importPostProcessSMHandITC(ProjectData* data, TraceCollection* collection, int invert) {
    v2::ZTLVec<KineticTrace*> traces;
    data->getTracesFromCollection(*collection, traces);
    for (size_t i = 0; i < traces.size(); i++) {
        KineticTrace* t = traces[i];
        for (int r = 0; r < t->rows; r++) {
            double sum = 0;
            int normalise = 0;
            for (int c = 0; c < t->cols; c++) {
                double& v = t->data[(long)c * t->rows + r];
                normalise |= v >= 1.0;
                sum += v;
                v = sum;
            }
            // A row summing to 0 cannot be normalised; it keeps its sums unscaled.
            double divisor = normalise && sum != 0.0 ? sum : 1.0;
            for (int c = 0; c < t->cols; c++) {
                double& v = t->data[(long)c * t->rows + r];
                v = invert ? 1.0 - v / divisor : v / divisor;
            }
        }
    }
}

int importResultDatapointCount(int dataLineCount, int n) {
    if (n < 1) n = 1;
    return (dataLineCount + n - 1) / n;
}
