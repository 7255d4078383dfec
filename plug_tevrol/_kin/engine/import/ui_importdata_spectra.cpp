// ui_importdata_spectra.cpp: a spectra matrix from imported text into the repository, and
// its singular value decomposition into amplitude and basis collections.
#include "ui_importdata.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <string>

#include "kin_data.h"
#include "kin_data_source.h"
#include "kin_project.h"
#include "kin_spectra.h"
#include "kin_util.h"
#include "kineticbase.h"
#include "tbutil_text.h"
#include "ztime.h"

namespace {

const char* const kSpectraFormatText =
    "The data you are importing does not appear to be in the correct format.  3D spectra data "
    "should be formatted with a row of time values, a column of wavelength values, and absorption "
    "values for each pair.  A single alphanumeric label can be used at the top left corner, and "
    "here indicates that the rows correspond to wavelengths, and that the columns correspond to "
    "time:\n\n    wave/t 0.0    0.1    0.2    0.3\n    350.0   0.0    0.0    0.0    0.0\n    352.0   "
    "0.0    0.0    0.0    0.0\n\n\nYou may also choose to invert this relationship, and give rows of "
    "time, with columns of wavelength.  This is indicated by the label which now has been changed to "
    "indicate the rows correspond to time:\n\n    time/w 350.0  352.0\n    0.0      0.0     0.0\n    "
    "0.1      0.0     0.0\n    0.2      0.0     0.0\n\n\nColumn-header values AND row-header values "
    "must be monotonically increasing or decreasing - this means no duplicate values for times or "
    "wavelengths.";

// Strictly monotonic in the direction the first two values set.
int strictlyMonotonic(const std::vector<double>& v) {
    // Fewer than two values give no direction and are refused. The negated comparisons below also
    // refuse a NaN, since every comparison with it is false.
    if (v.size() < 2 || v[0] == v[1]) return 0;
    int increasing = v[0] < v[1];
    for (size_t i = 1; i < v.size(); i++) {
        if (increasing ? !(v[i] > v[i - 1]) : !(v[i] < v[i - 1])) return 0;
    }
    return 1;
}

// An nT x nW matrix of doubles on buffer (malloc's, or null for a zero-filled one of its own).
void adoptSpectra(ZMat& m, char* buffer, int nT, int nW) {
    // With a buffer, the 1 x 1 allocation only sets up the matrix's fields; its data are then
    // freed and replaced. The buffer must hold nT * nW doubles and belongs to the matrix from here
    // on. colStride is the byte length of one column, as values are stored column by column.
    m.alloc(buffer ? 1 : nT, buffer ? 1 : nW, zmatF64);
    if (!buffer) return;
    free(m.data);
    m.data = buffer;
    m.rows = nT;
    m.cols = nW;
    m.colStride = nT * m.elemSize;
}

// An nT x nW matrix of doubles, its buffer from importAlloc and not zero-filled (every cell
// is written next): a large matrix is filled without faulting in its memory page by page.
void allocSpectra(ZMat& m, int nT, int nW) {
    // The size is multiplied as size_t, because nT * nW * 8 can exceed an int. If importAlloc
    // gives null, adoptSpectra falls back to a zero-filled matrix.
    adoptSpectra(m, (char*)importAlloc(sizeof(double) * (size_t)nT * (size_t)nW), nT, nW);
}

int refuse(SpectraMatrix* out) {
    out->refusal = kSpectraFormatText;
    return 0;
}

std::string stampedTime(const char* label) { return std::string(label) + zTimeGetLocalTimeString(); }

// One collection per factor: the traces split from it, named prefix1, prefix2, ...
TraceCollection* addFactorCollection(KineticTrace* factor, ZMat& s, const char* prefix,
                                     int isBasis) {
    // Trace i of the split belongs to singular value i of s. The factor itself is only read and
    // stays the caller's. A null factor still yields a collection, without traces.
    v2::ZTLVec<KineticTrace*> split;
    if (factor) kineticTraceSplit(*factor, split, 1);
    for (size_t i = 0; i < split.size(); i++) {
        KineticTrace* t = split[i];
        double sv = s.getD((int)i, 0);
        std::vector<double> values(t->data, t->data + t->cols);
        char text[96];
        snprintf(text, sizeof text, "SV=%g, ACC=%g", sv, lag1_autocorrelation(values.data(), t->cols));
        // A basis spectrum with a large singular value gets a small sigma: 4 gives 0.25.
        if (isBasis) t->attributes.putD("sigmaAvgExternal", 1.0 / sv);
        t->attributes.putS("source", text);
        snprintf(text, sizeof text, "%s%d", prefix, (int)i + 1);
        t->attributes.putS("name", text);
        t->attributes.putD("singularValue", sv);
        if (isBasis) t->attributes.putI("vsWavelength", 1);
    }
    TraceCollection* c = projectData.addAsCollection(split);
    for (size_t i = 0; i < split.size(); i++) {
        char key[16];
        // These keys count from 0 while the trace names count from 1, so the singular value of U1
        // is under S0.
        snprintf(key, sizeof key, "S%d", (int)i);
        c->properties.putD(key, s.getD((int)i, 0));
    }
    return c;
}

}  // namespace

// Correlates each value with the one before it: near 1 for a smooth curve, near 0 for noise. Both
// sums start at the second value: 1, 1, 3, 3 has mean 2 and gives (1 - 1 + 1) / 3 = 0.33. Fewer
// than two values, or values all equal, give NaN.
double lag1_autocorrelation(const double* values, int n) {
    if (n < 2) return NAN;
    double mean = 0;
    for (int i = 0; i < n; i++) mean += values[i];
    mean /= n;
    double num = 0, den = 0;
    for (int i = 1; i < n; i++) {
        num += (values[i] - mean) * (values[i - 1] - mean);
        den += (values[i] - mean) * (values[i] - mean);
    }
    return num / den;
}

int readSpectraMatrix(ZStr* lines, int first, int count, ZStr* titles, int timeScale,
                      SpectraMatrix* out) {
    DataLines text;
    text.fromList(lines);
    return readSpectraMatrix(text, first, count, titles, timeScale, out);
}

// The first title is the corner label and the rest are one axis; the first field of each line is
// the other. Returns 1 with spectra as times by wavelengths in either layout, wavelengths
// ascending and times in file order, or 0 with the refusal text set.
int readSpectraMatrix(const DataLines& lines, int first, int count, ZStr* titles, int timeScale,
                      SpectraMatrix* out, const ImportNumbers* numbers, ImportNumbers* spend) {
    int h = zStrCount(titles) - 1;
    if (h < 2 || count < 2 || first < 0) return refuse(out);
    // Only a corner label starting with "time" makes the lines times; with any other label they
    // are wavelengths.
    int timeRows = !strncasecmp(titles->str ? titles->str : "", "time", 4);
    std::vector<double> header;
    // A title that is not a number reads as 0, so two of them side by side break the strict order
    // and the import is refused.
    for (ZStr* t = titles->next; t; t = t->next) header.push_back(atof(t->str ? t->str : ""));
    if (!strictlyMonotonic(header)) return refuse(out);
    // Each line's absorbances in one block, a line after the other.
    std::vector<double> axis;
    axis.reserve((size_t)count);
    ImportArray<double> values;
    // takeLine writes each row through a raw pointer beyond the current size, so room for all
    // count lines has to be reserved first.
    if (!values.reserve((size_t)count * (size_t)h)) return refuse(out);
    // One line: its field count, the value of field c (importFieldValue) and whether field c
    // is numeric. 0 when its axis value breaks the order.
    auto takeLine = [&](int nFields, auto value, auto numeric) {
        double a = value(0);
        // Strictly monotonic in the direction the first two lines set.
        size_t n = axis.size();
        // Written as a negation so that a NaN in either of the first two lines is refused as well
        // as a repeated value.
        if (n == 1 && !(a < axis[0] || a > axis[0])) return 0;
        // After 0 and 0.1 the direction is up, so a third value of 0.1 or less is refused.
        if (n >= 2 && (axis[1] > axis[0] ? !(a > axis[n - 1]) : !(a < axis[n - 1]))) return 0;
        axis.push_back(a);
        // Field 0 is the axis value, hence the - 1. With h = 3, a line of three fields fills two
        // cells and the last becomes 0; fields beyond the header are ignored.
        int present = std::min(h, nFields - 1);
        double* row = values.at() + values.size();
        for (int c = 0; c < present; c++) row[c] = numeric(c + 1) ? value(c + 1) : 0.0;
        std::fill(row + present, row + h, 0.0);
        values.resize(values.size() + (size_t)h);
        return 1;
    };
    // A result of -1 means the block's numbers are not at hand, and the text is parsed instead.
    int cached = numbers ? numbers->find(first, count) : -1;
    int refused = 0;
    if (cached >= 0) {
        // The numbers read go back as the matrix fills, when this is their last use.
        if (spend != numbers) spend = nullptr;
        size_t readLines = (size_t)cached, readValues = 0, spentValues = 0;
        // Counts the values of the lines before the block too, because spend takes positions from
        // the start of the stored numbers, not of the block.
        for (int k = 0; k < cached; k++) readValues += (size_t)numbers->counts[(size_t)k];
        numbers->eachLine(cached, count, [&](int nFields, const double* v, const signed char* kinds) {
            refused = !takeLine(nFields, [&](int c) { return v[c]; }, [&](int c) { return kinds[c] == 1; });
            readLines++;
            readValues += (size_t)nFields;
            // Hands back in steps of at least 524288 values rather than after each line.
            if (spend && readValues - spentValues >= ((size_t)1 << 19)) {
                spend->spend(readLines, readValues);
                spentValues = readValues;
            }
            return !refused;
        });
        // Covers the remainder since the last step. It also runs when a line was refused, so the
        // numbers read up to there are given up even if the import fails.
        if (spend) spend->spend(readLines, readValues);
        if (refused) return refuse(out);
    } else {
        std::vector<ImportField> fields;
        // Counts accepted lines, not lines passed: a blank line inside the block is skipped and
        // reading goes on until count lines are taken or the text ends.
        for (int i = first; i < lines.count() && (int)axis.size() < count; i++) {
            const char* line = chompWhiteLeading((char*)lines.line(i), 0);
            if (!*line) continue;
            importFieldsOf(line, fields);
            if (!takeLine((int)fields.size(),
                          [&](int c) { return importFieldValue(fields[(size_t)c].text, fields[(size_t)c].len); },
                          [&](int c) { return importFieldKind(fields[(size_t)c].text, fields[(size_t)c].len) == 1; })) {
                return refuse(out);
            }
        }
    }
    if (axis.size() < 2) return refuse(out);
    // A timeScale of 3 multiplies the times by 0.001, so 250 becomes 0.25. Wavelengths are not
    // scaled.
    double scale = timeScale ? pow(10.0, -timeScale) : 1.0;
    out->times = timeRows ? axis : header;
    out->wavelengths = timeRows ? header : axis;
    for (double& t : out->times) t *= scale;
    int nT = (int)out->times.size(), nW = (int)out->wavelengths.size();
    // Descending wavelengths are turned round, and the matrix columns must follow in the same way
    // below, or spectra and axis would no longer match.
    int reverse = out->wavelengths.front() > out->wavelengths.back();
    if (reverse) std::reverse(out->wavelengths.begin(), out->wavelengths.end());
    if (!timeRows) {
        // Each line's absorbances are the matrix's column of its wavelength (the matrix is
        // stored column by column), so the lines' block becomes the matrix, not a copy of it.
        if (reverse) {
            // Swaps whole columns in place from both ends: with five wavelengths 0 and 4, then 1
            // and 3, while the middle one stays. Here h equals nT.
            for (int j = 0; j < nW / 2; j++) {
                double* a = values.at() + (size_t)j * (size_t)h;
                std::swap_ranges(a, a + h, values.at() + (size_t)(nW - 1 - j) * (size_t)h);
            }
        }
        // The block passes from values to the matrix, which frees it later. It may be longer than
        // nT * nW when fewer than count lines were found.
        adoptSpectra(out->spectra, (char*)values.take(), nT, nW);
        return 1;
    }
    allocSpectra(out->spectra, nT, nW);
    // The matrix is stored column by column: one column per wavelength.
    for (int j = 0; j < nW; j++) {
        // The column of the file that belongs in matrix column j: with three descending
        // wavelengths, j = 0 takes w = 2.
        int w = reverse ? nW - 1 - j : j;
        double* column = &out->spectra.getD(0, j);
        if (timeRows) {
            // Transposes: each file line is one time, so its values lie h apart for neighbouring
            // times, while the matrix keeps them next to each other.
            for (int i = 0; i < nT; i++) column[i] = values[(size_t)i * (size_t)h + (size_t)w];
        } else {
            memcpy(column, &values[(size_t)w * (size_t)h], sizeof(double) * (size_t)nT);
        }
    }
    return 1;
}

// Stores the matrix as one trace in a collection of its own, then decomposes it and links the two
// factor collections to it by id. The returned collection is already in projectData.
TraceCollection* importSpectraToRepo(SpectraMatrix& m, const char* filename, const char* headerText) {
    KineticTrace* t = zmatSpectraToKineticTrace(m.spectra, m.times.data(), m.wavelengths.data());
    std::string optime = stampedTime("Spectra: ");
    t->attributes.putS("optime", optime.c_str());
    t->attributes.putS("source", "Import: Absorption vs Wavelength");
    t->attributes.putI("repo_import", 1);
    t->attributes.putS("name", "A");
    int traceId = projectData.add(t);
    TraceCollection* c = new TraceCollection;
    c->ids.add(traceId);
    c->properties.putI("dimensions", 3);
    c->properties.putI("vsWavelength", 1);
    c->properties.putS("optime", optime.c_str());
    c->properties.putS("source", filename ? filename : "Unknown");
    c->properties.putI("repo_import", 1);
    c->properties.putI("plot", 1);
    if (headerText) c->properties.putS("headerText", headerText);
    // The collection has to be added directly after its trace: decompSpectraToRepo looks it up
    // under the trace's id + 1 to name the source of the factors.
    projectData.add(c);
    // This matrix belongs to this function and is needed only for the decomposition. The trace's
    // time array serves as the wavelength axis here.
    ZMat* a = KineticTraceToZMat(*t, 0, nullptr, 0, 0, 99999);
    int idU = 0, idVt = 0;
    decompSpectraToRepo(*a, m.times.data(), t->time, traceId, &idU, &idVt);
    delete a;
    c->properties.putI("idU", idU);
    c->properties.putI("idVt", idVt);
    return c;
}

// Splits the matrix into amplitudes over time (U) and basis spectra over wavelength (Vt), each as
// a collection of its own. Either output pointer may be null.
void decompSpectraToRepo(ZMat& spectra, double* times, double* wavelengths, int spectraTraceId,
                         int* idUOut, int* idVtOut) {
    KineticTrace *u = nullptr, *vt = nullptr;
    ZMat* s = nullptr;
    decompSpectra(spectra, times, wavelengths, &u, &s, &vt, nullptr, nullptr);
    TraceCollection* source = projectData.getTraceCollectionFromId(spectraTraceId + 1);
    std::string sourceText = source ? collectionSourceText(source) : "unknown";
    TraceCollection* cu = addFactorCollection(u, *s, "U", 0);
    TraceCollection* cv = addFactorCollection(vt, *s, "Vt", 1);
    // Both collections must exist before this point, since each one stores the id of the other.
    int idU = cu->properties.getI("id"), idVt = cv->properties.getI("id");
    cu->properties.putI("spectralAmplitudesSVD", 1);
    cu->properties.putI("vsWavelenId", spectraTraceId);
    cu->properties.putS("optime", stampedTime("SVD amplitudes: ").c_str());
    cu->properties.putS("source", ("SVD.U / " + sourceText).c_str());
    cu->properties.putI("plot", 1);
    cu->properties.putI("svd", 1);
    cu->properties.putI("idVt", idVt);
    cv->properties.putI("spectralBasisSVD", 1);
    cv->properties.putI("vsWavelength", 1);
    cv->properties.putI("vsWavelenId", spectraTraceId);
    cv->properties.putS("optime", stampedTime("SVD spectra: ").c_str());
    cv->properties.putS("source", ("SVD.Vt / " + sourceText).c_str());
    cv->properties.putI("plot", 1);
    cv->properties.putI("svd", 1);
    cv->properties.putI("idU", idU);
    // The project options are overwritten by each call, so they point to the latest decomposition.
    projectOptions.putI("spectralAmplitudesSVD", idU);
    projectOptions.putI("spectralBasisSVD", idVt);
    projectOptions.putI("vsWavelenId", spectraTraceId);
    // The factors and s are needed until both collections are built; the repository holds the
    // traces split from them, not the factors themselves.
    delete u;
    delete vt;
    delete s;
    if (idUOut) *idUOut = idU;
    if (idVtOut) *idVtOut = idVt;
}
