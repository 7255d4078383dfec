// ui_importdata_traces.cpp: measured traces from the mapped columns of an imported file:
// averaging, per-point sigmas and the cumulative SMH and ITC forms.
#include "ui_importdata.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <vector>

#include "kin_data.h"
#include "kineticbase.h"
#include "tbutil_text.h"
#include "ztrace.h"

namespace {

// Turns the data lines of an imported text block into single-row traces, and reworks the traces of
// a project collection in place. The lines are walked once: readPoints deals each line out to one
// point list per value column, averageGroups shrinks a list to its group means, and
// traceFromPoints sorts those means and copies them into a new trace. Averaging comes before
// sorting, so a group is made of neighbouring lines, not of neighbouring times. The sigma check
// and the cumulative step work directly on the arrays of existing traces.
struct ImportPoint {
    double x, y, s;
};

// The value of field col, 0 when the line has no such field.
double fieldValue(const std::vector<ImportField>& fields, int col) {
    if (col < 0 || col >= (int)fields.size()) return 0.0;
    return importFieldValue(fields[(size_t)col].text, fields[(size_t)col].len);
}

// The points of every value column in one pass over the data lines of the block: blank lines
// inside it yield nothing, so that a block with blank lines loses none of its last lines.
std::vector<std::vector<ImportPoint>> readPoints(ZStr* lines, int count, int first, int xCol,
                                                 const std::vector<int>& valueCols,
                                                 const std::vector<int>& sigmaCols, double xOffset) {
    std::vector<std::vector<ImportPoint>> points(valueCols.size());
    for (std::vector<ImportPoint>& p : points) p.reserve((size_t)std::max(count, 0));
    std::vector<ImportField> fields;
    int read = 0;
    for (ZStr* l = first >= 0 ? lines->get(first) : nullptr; l && read < count; l = l->next) {
        const char* line = chompWhiteLeading(l->str ? l->str : (char*)"", 0);
        if (!*line) continue;
        // Counted before the range check below, so a line dropped for its x still uses up one of
        // the count lines, while a blank one does not.
        read++;
        importFieldsOf(line, fields);
        double x = fieldValue(fields, xCol) + xOffset;
        // Written as a negated range so that a NaN x is dropped too; the sort in traceFromPoints
        // needs comparable values.
        if (!(x >= 0.0 && x <= 1e10)) continue;
        for (size_t k = 0; k < valueCols.size(); k++) {
            int valueCol = valueCols[k], sigmaCol = sigmaCols[k];
            if (valueCol < 0 || valueCol >= (int)fields.size()) continue;
            ImportField value = fields[(size_t)valueCol];
            if (importFieldKind(value.text, value.len) == -1) continue;  // empty, "null" or "NaN"
            // Column 0 is not accepted as a sigma column. The -1 marks "no sigma" and goes no
            // further than the point list, since traceFromPoints then passes a null sigma.
            double s = sigmaCol > 0 ? fieldValue(fields, sigmaCol) : -1.0;
            // A zero sigma, which is also what a missing field yields, becomes 1.
            if (s == 0.0) s = 1.0;
            points[k].push_back({x, importFieldValue(value.text, value.len), s});
        }
    }
    return points;
}

// Consecutive groups of n points become their means, in place.
void averageGroups(std::vector<ImportPoint>& points, int n) {
    // n must be at least 1, which importDataToKineticTraces ensures: with 0 the loop below would
    // not advance.
    if (n == 1) return;
    size_t groups = 0;
    for (size_t start = 0; start < points.size(); start += (size_t)n) {
        size_t end = std::min(points.size(), start + (size_t)n);
        double sx = 0, sy = 0, ss = 0;
        for (size_t i = start; i < end; i++) {
            sx += points[i].x;
            sy += points[i].y;
            ss += points[i].s * points[i].s;
        }
        double m = (double)(end - start);
        // Writing in place works because groups never passes start, so no unread point is
        // overwritten. The sigma is that of a mean of independent values: sigmas 3 and 4 give
        // sqrt(25) / 2 = 2.5. A shorter last group is divided by its own size m.
        points[groups++] = {sx / m, sy / m, sqrt(ss) / m};
    }
    points.resize(groups);
}

// The trace of one column's points: averaged in groups of n, in ascending x.
KineticTrace* traceFromPoints(std::vector<ImportPoint>& groups, int sigmaCol, int n) {
    averageGroups(groups, n);
    if (groups.empty()) return nullptr;
    int ordered = 1;
    for (size_t i = 1; i < groups.size(); i++) ordered &= groups[i].x >= groups[i - 1].x;
    if (!ordered) {
        // The stable sort keeps points of equal x in file order.
        std::stable_sort(groups.begin(), groups.end(),
                         [](const ImportPoint& a, const ImportPoint& b) { return a.x < b.x; });
    }
    KineticTrace* trace = new KineticTrace;
    trace->init(1, (int)groups.size(), sigmaCol > 0 ? 1 : 0, 0);
    trace->cols = (int)groups.size();
    for (size_t i = 0; i < groups.size(); i++) {
        double s = groups[i].s;
        trace->set((int)i, 0, groups[i].x, groups[i].y, sigmaCol > 0 ? &s : nullptr);
    }
    return trace;
}

}  // namespace

// Returns one entry per value column, in the same order, with null for a column that yielded no
// points. The traces are newly allocated and pass to the caller. sigmaCols must be at least as
// long as valueCols, because both are read with the same index.
std::vector<KineticTrace*> importDataToKineticTraces(ZStr* lines, int count, int first, int xCol,
                                                     const std::vector<int>& valueCols,
                                                     const std::vector<int>& sigmaCols, int n,
                                                     double xOffset) {
    if (n < 1) n = 1;
    std::vector<std::vector<ImportPoint>> points = readPoints(lines, count, first, xCol, valueCols, sigmaCols, xOffset);
    std::vector<KineticTrace*> traces;
    for (size_t k = 0; k < valueCols.size(); k++) {
        traces.push_back(traceFromPoints(points[k], sigmaCols[k], n));
        std::vector<ImportPoint>().swap(points[k]);  // the trace holds them now
    }
    return traces;
}

KineticTrace* importDataToKineticTrace(ZStr* lines, int count, int first, int xCol, int valueCol,
                                       int sigmaCol, int n, double xOffset) {
    return importDataToKineticTraces(lines, count, first, xCol, {valueCol}, {sigmaCol}, n, xOffset)[0];
}

// Replaces NaN sigmas by the mean of the others unless keepNaN is set: 1, NaN, 3 becomes 1, 2, 3.
// Without a single usable sigma the array is freed and the pointer nulled, even with keepNaN. The
// NaN count is returned and also added to nanCount.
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
        // Rounding can push the variance of nearly equal sigmas slightly below 0, hence the clamp
        // before the root.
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
    // The counts are added to what the caller passed in, so the result also covers earlier calls
    // that used the same variables.
    return nanCount + otherCount;
}

// Replaces each row by its running sums, then divides by the total if a raw value was 1 or more.
// The row 2, 1, 1 becomes 2, 3, 4 and then 0.5, 0.75, 1, or 0.5, 0.25, 0 with invert. The row 0.2,
// 0.3 becomes 0.2, 0.5 and is not scaled.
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
                // Must look at v before the running sum overwrites it.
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

// Rounds up, as averageGroups keeps a partial last group: 10 lines in groups of 3 give 12 / 3 = 4.
// It counts lines, so points that readPoints drops are not allowed for.
int importResultDatapointCount(int dataLineCount, int n) {
    if (n < 1) n = 1;
    return (dataLineCount + n - 1) / n;
}
