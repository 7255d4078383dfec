// KineticTrace binary record (current and older versions) and text export.
#include "kineticbase_trace.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "zendian.h"
#include "zplatform.h"

namespace {

// Older record versions that the reader still accepts.
enum {
    kVersionNoRowCoords = 20100106,  // no row coordinates
    kVersionNoSigma = 20090324,      // no sigma
    kVersionDescription = 20081016,  // a description text and no attribute table
};

// Bytes between the position and the end of the file, or -1 when that cannot be told.
long bytesLeft(FILE* f) {
    long pos = ftell(f);
    if (pos < 0 || fseek(f, 0, SEEK_END) != 0) return -1;
    long end = ftell(f);
    if (fseek(f, pos, SEEK_SET) != 0 || end < pos) return -1;
    return end - pos;
}

int readInts(FILE* f, int swap, int* v, int n) {
    return freadEndian(v, sizeof(int), n, f, swap) == (size_t)n;
}

int readDoubles(FILE* f, int swap, double* v, long n) {
    return n <= 0 || freadEndian(v, sizeof(double), n, f, swap) == (size_t)n;
}

int writeBlock(FILE* f, const void* p, size_t size, long n) {
    return n <= 0 || fwrite(p, size, n, f) == (size_t)n;
}

// Rows a trace without columns may announce beyond one per 8 remaining bytes: such a
// trace stores nothing per row, yet gets room for 1024 columns of every row.
const long long kFreeRows = 1024;

// True when rows x cols doubles of values, the sigmas, times and row coordinates the
// header announces can still be in the file; damaged counts are refused before any
// allocation is sized by them. A trace without columns still gets buffers per row,
// so its row count is bounded by the remaining bytes too.
bool countsFit(FILE* f, int rows, int cols, int hasSigma, int hasRowCoords) {
    if (rows < 0 || cols < 0) return false;
    long long cells = (long long)rows * cols;
    if (cells > INT_MAX) return false;
    long long need = 8LL * (cols + cells * (hasSigma ? 2 : 1) + (hasRowCoords ? rows : 0));
    long left = bytesLeft(f);
    if (left < 0) {
        // A pipe: nothing tells the size, so only what a record of this size could hold.
        return cols > 0 || rows <= kFreeRows;
    }
    if (cols == 0 && rows > kFreeRows + left / 8) return false;
    return need <= left;
}

}  // namespace

// ---------------------------------------------------------------------------
// Binary record
// ---------------------------------------------------------------------------

int KineticTrace::saveBinary(FILE* f) {
    int header[5] = {KineticTrace_Version, rows, cols, sigma ? 1 : 0, rowCoords ? 1 : 0};
    long cells = (long)rows * cols;
    int ok = writeBlock(f, header, sizeof(int), 5);
    ok = ok && writeBlock(f, time, sizeof(double), cols);
    ok = ok && writeBlock(f, data, sizeof(double), cells);
    if (sigma) ok = ok && writeBlock(f, sigma, sizeof(double), cells);
    if (rowCoords) ok = ok && writeBlock(f, rowCoords, sizeof(double), rows);
    if (!ok || !zHashTableSave(attributes, f)) return 0;
    return !ferror(f);
}

// Reads into a fresh trace and takes it over only when the whole record was read, so
// a short or damaged record leaves this trace as it was.
int KineticTrace::loadBinary(FILE* f, int swap) {
    revision++;
    int version = 0;
    if (!readInts(f, swap, &version, 1)) return 0;
    if (version != KineticTrace_Version && version != kVersionNoRowCoords &&
        version != kVersionNoSigma && version != kVersionDescription)
        return 0;

    std::string desc;
    if (version == kVersionDescription) {
        int descLen = 0;
        if (!readInts(f, swap, &descLen, 1)) return 0;
        long left = bytesLeft(f);
        if (descLen < 0 || (left >= 0 && descLen > left)) return 0;
        desc.resize(descLen);
        if (descLen > 0 && fread(&desc[0], 1, descLen, f) != (size_t)descLen) return 0;
        desc.resize(strnlen(desc.c_str(), descLen));
    }

    int counts[4] = {0, 0, 0, 0};  // rows, cols, hasSigma, hasRowCoords
    int nCounts = version == KineticTrace_Version ? 4 : version == kVersionNoRowCoords ? 3 : 2;
    if (!readInts(f, swap, counts, nCounts)) return 0;
    int nRows = counts[0], nCols = counts[1], hasSigma = counts[2], hasRowCoords = counts[3];
    if (hasSigma < 0 || hasSigma > 1 || hasRowCoords < 0 || hasRowCoords > 1) return 0;
    if (!countsFit(f, nRows, nCols, hasSigma, hasRowCoords)) return 0;

    KineticTrace t;
    // A large record may ask for more memory than is left: refused like a damaged one.
    if (!t.initChecked(nRows, nCols, hasSigma, hasRowCoords)) return 0;
    t.cols = nCols;
    long cells = (long)nRows * nCols;
    if (!readDoubles(f, swap, t.time, nCols) || !readDoubles(f, swap, t.data, cells)) return 0;
    if (hasSigma && !readDoubles(f, swap, t.sigma, cells)) return 0;
    if (hasRowCoords && !readDoubles(f, swap, t.rowCoords, nRows)) return 0;

    if (version == kVersionDescription) {
        if (!desc.empty()) t.attributes.putS("desc", desc.c_str());
    } else if (!zHashTableLoad(f, t.attributes)) {
        return 0;
    }

    stealOwnershipFrom(t);
    attributes.copyFrom(t.attributes);
    return 1;
}

// ---------------------------------------------------------------------------
// Text export
// ---------------------------------------------------------------------------

namespace {

bool writeLine(FILE* f, double t, double v) {
    char a[32], b[32];
    snprintf(a, sizeof a, "%g", t);
    snprintf(b, sizeof b, "%g", v);
    return fprintf(f, "%15s%15s\n", a, b) > 0;
}

}  // namespace

// Written to a temporary file beside the target and renamed over it once complete, so
// a failed export never leaves a half-written file in its place.
void KineticTrace::saveText(char* path, int row, double step) {
    std::string tmp = std::string(path) + ".tmp";
    FILE* f = fopen(tmp.c_str(), "wt");
    if (!f) return;
    int first = row < 0 ? 0 : row;
    int end = row < 0 ? rows : (row < rows ? row + 1 : row);
    bool ok = true;
    for (int r = first; r < end && ok; r++) {
        if (step > 0.0) {
            if (cols > 0) {
                double tEnd = time[cols - 1];
                for (double t = time[0]; t <= tEnd && ok; t += step) {
                    ok = writeLine(f, t, getElemSLERP(t, r));
                    if (t + step == t) break;  // a step lost in rounding would never end
                }
            }
        } else {
            for (int c = 0; c < cols && ok; c++) ok = writeLine(f, time[c], data[(long)c * rows + r]);
        }
        ok = ok && fputs("\n\n", f) >= 0;
    }
    ok = fclose(f) == 0 && ok;
    if (!ok || rename(tmp.c_str(), path) != 0) remove(tmp.c_str());
}
