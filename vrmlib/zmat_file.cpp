#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "zendian.h"
#include "zfilereplace.h"
#include "zmat.h"
#include "zplatform.h"

namespace {

const char kMagic5[8] = "ZMAT5.0";
const char kMagic4[8] = "ZMAT4.0";
const int kBlockHeaderBytes = 40;

// A stored shape is taken only when its transpose fits as well: an empty matrix
// of two billion columns passes the size limits, but transposing it (as the
// solvers do) would then end the program.
int storedShapeFits(int rows, int cols, int type) {
    return zmatShapeFits(rows, cols, type) && zmatShapeFits(cols, rows, type);
}

// Whether a stored header describes a matrix this reader can hold: an untyped
// record must be empty, a typed one must fit the size limits.
int headerFits(int32_t rows, int32_t cols, int32_t type) {
    if (type == 0) return rows == 0 && cols == 0;
    return storedShapeFits(rows, cols, type);
}

// Reads in growing steps, so that a size from a damaged record costs no more
// memory than the stream really holds. Null on a short read.
char* readBlock(FILE* file, int64_t bytes) {
    const int64_t step = 1 << 20;
    int64_t cap = bytes < step ? bytes : step;
    char* buf = (char*)malloc(cap > 0 ? (size_t)cap : 1);
    int64_t got = 0;
    while (buf && got < bytes) {
        if (got == cap) {
            cap = cap * 2 < bytes ? cap * 2 : bytes;
            char* grown = (char*)realloc(buf, (size_t)cap);
            if (!grown) break;
            buf = grown;
        }
        size_t n = fread(buf + got, 1, (size_t)(cap - got), file);
        if (n == 0) break;
        got += (int64_t)n;
    }
    if (got == bytes) return buf;
    free(buf);
    return nullptr;
}

// Every stored number is reversed on its own; complex parts are numbers too.
void swapCells(char* buf, int64_t bytes, int type) {
    int unit = zmatElemSize(type);
    if (type == zmatC32 || type == zmatC64) unit /= 2;
    for (int64_t k = 0; k + unit <= bytes; k += unit) byteSwap((unsigned char*)buf + k, unit);
}

// An empty matrix has a buffer only when it is typed, as after ZMat::alloc.
char* emptyBuffer(int type) { return type ? (char*)calloc(1, 1) : nullptr; }

// Writes through a temporary file beside path, renamed over it only after a
// complete write, so that a failed save keeps the previous file.
int saveThroughTemporary(const char* path, const ZMat& mat, int (*write)(const ZMat&, FILE*)) {
    return zFileWriteReplacing(path, "wb", [&](FILE* f) { return write(mat, f); });
}

// ---------------------------------------------------------------------------
// Comma-separated text
// ---------------------------------------------------------------------------

void writeCSVCell(const ZMat& m, int r, int c, FILE* f) {
    switch (m.type) {
        case zmatU32: fprintf(f, "%ud", m.getU(r, c)); break;
        case zmatS32: fprintf(f, "%d", m.getI(r, c)); break;
        case zmatF32: fprintf(f, "%f", (double)m.getF(r, c)); break;
        case zmatF64: fprintf(f, "%lf", m.getD(r, c)); break;
        case zmatC32: fprintf(f, "%f,%fi", (double)m.getFC(r, c).re, (double)m.getFC(r, c).im); break;
        case zmatC64: fprintf(f, "%lf,%lfi", m.getDC(r, c).re, m.getDC(r, c).im); break;
        default: zassert(0);
    }
}

int writeCSV(const ZMat& m, FILE* f) {
    fprintf(f, "rows,%d\ncols,%d\ntype,%s\n", m.rows, m.cols, zmatTypeStrings[m.type - zmatU32]);
    for (int r = 0; r < m.rows; r++) {
        for (int c = 0; c < m.cols; c++) {
            writeCSVCell(m, r, c, f);
            if (c + 1 < m.cols) fputc(',', f);
        }
        fputc('\n', f);
    }
    return 1;
}

// Reading position in a text held in memory (zero-terminated).
struct CSVCursor {
    const char* p;
    const char* end;
};

void skipSpace(CSVCursor& cur) {
    while (cur.p < cur.end && (*cur.p == ' ' || (*cur.p >= '\t' && *cur.p <= '\r'))) cur.p++;
}

int expect(CSVCursor& cur, const char* literal) {
    size_t n = strlen(literal);
    if ((size_t)(cur.end - cur.p) < n || memcmp(cur.p, literal, n) != 0) return 0;
    cur.p += n;
    return 1;
}

void skipOptional(CSVCursor& cur, char ch) {
    if (cur.p < cur.end && *cur.p == ch) cur.p++;
}

int parseInt(CSVCursor& cur, int64_t lo, int64_t hi, int64_t& out) {
    char* e;
    errno = 0;
    long long v = strtoll(cur.p, &e, 10);
    if (e == cur.p || errno == ERANGE || v < lo || v > hi) return 0;
    cur.p = e;
    out = v;
    return 1;
}

int parseDouble(CSVCursor& cur, double& out) {
    char* e;
    out = strtod(cur.p, &e);
    if (e == cur.p) return 0;
    cur.p = e;
    return 1;
}

int parseFloat(CSVCursor& cur, float& out) {
    char* e;
    out = strtof(cur.p, &e);
    if (e == cur.p) return 0;
    cur.p = e;
    return 1;
}

template <class T, class Parse>
int parseComplex(CSVCursor& cur, T& re, T& im, Parse parse) {
    if (!parse(cur, re) || !expect(cur, ",") || !parse(cur, im)) return 0;
    skipOptional(cur, 'i');
    return 1;
}

// One cell in its type's format; the letters after unsigned and complex cells
// are taken when present, as the scan of the written form does.
int parseCSVCell(CSVCursor& cur, ZMat& m, int r, int c) {
    int64_t v;
    switch (m.type) {
        case zmatU32:
            if (!parseInt(cur, 0, UINT32_MAX, v)) return 0;
            m.getU(r, c) = (uint32_t)v;
            skipOptional(cur, 'd');
            return 1;
        case zmatS32:
            if (!parseInt(cur, INT32_MIN, INT32_MAX, v)) return 0;
            m.getI(r, c) = (int32_t)v;
            return 1;
        case zmatF32: return parseFloat(cur, m.getF(r, c));
        case zmatF64: return parseDouble(cur, m.getD(r, c));
        case zmatC32: return parseComplex(cur, m.getFC(r, c).re, m.getFC(r, c).im, parseFloat);
        case zmatC64: return parseComplex(cur, m.getDC(r, c).re, m.getDC(r, c).im, parseDouble);
        default: return 0;
    }
}

// "rows,%d", "cols,%d" and "type,%s" (a word of at most 255 characters).
int parseCSVHeader(CSVCursor& cur, int64_t& rows, int64_t& cols, std::string& word) {
    if (!expect(cur, "rows,") || !parseInt(cur, 0, INT32_MAX, rows)) return 0;
    skipSpace(cur);
    if (!expect(cur, "cols,") || !parseInt(cur, 0, INT32_MAX, cols)) return 0;
    skipSpace(cur);
    if (!expect(cur, "type,")) return 0;
    skipSpace(cur);
    const char* start = cur.p;
    while (cur.p < cur.end && *cur.p != 0 && *cur.p != ' ' && (*cur.p < '\t' || *cur.p > '\r')) cur.p++;
    if (cur.p - start > 255) return 0;
    word.assign(start, cur.p);
    skipSpace(cur);
    return 1;
}

int typeOfWord(const std::string& word) {
    for (int i = 0; i < 6; i++)
        if (word == zmatTypeStrings[i]) return zmatU32 + i;
    return 0;
}

int parseCSVCells(CSVCursor& cur, ZMat& m) {
    for (int r = 0; r < m.rows && m.cols > 0; r++) {
        for (int c = 0; c < m.cols; c++) {
            if (!parseCSVCell(cur, m, r, c)) return 0;
            if (c + 1 < m.cols && !expect(cur, ",")) return 0;
        }
        skipSpace(cur);
    }
    return 1;
}

int readWholeFile(const char* path, std::string& text) {
    FILE* f = fopen(path, "rt");
    if (!f) return 0;
    char chunk[65536];
    size_t n;
    while ((n = fread(chunk, 1, sizeof chunk, f)) > 0) text.append(chunk, n);
    int ok = !ferror(f);
    fclose(f);
    return ok;
}

}  // namespace

// ---------------------------------------------------------------------------
// Binary record
// ---------------------------------------------------------------------------

int ZMat::saveBin(FILE* file) const {
    const int32_t header[7] = {(int32_t)machineIsBigEndian(), rows, cols, type, elemSize, colStride, flags};
    int64_t bytes = (int64_t)rows * cols * elemSize;
    if (fwrite(kMagic5, 1, 8, file) != 8) return 0;
    for (int i = 0; i < 7; i++)
        if (fwrite(&header[i], 4, 1, file) != 1) return 0;
    if (bytes > 0 && fwrite(data, 1, (size_t)bytes, file) != (size_t)bytes) return 0;
    return 1;
}

int ZMat::saveBin(const char* path) const {
    return saveThroughTemporary(path, *this, [](const ZMat& m, FILE* f) { return m.saveBin(f); });
}

int ZMat::loadBin(FILE* file) {
    char magic[8];
    int32_t h[6];
    int swap = 0;
    if (fread(magic, 1, 8, file) != 8) return 0;
    if (memcmp(magic, kMagic5, 8) == 0) {
        int32_t flag;
        if (fread(&flag, 4, 1, file) != 1) return 0;
        swap = (flag != 0) != (machineIsBigEndian() != 0) ? 1 : 0;
        if (freadEndian(h, 4, 6, file, swap) != 6) return 0;
    } else if (memcmp(magic, kMagic4, 8) == 0) {
        int32_t headerLength;
        char ignored[8];
        if (fread(&headerLength, 4, 1, file) != 1 || headerLength != 32) return 0;
        if (fread(h, 4, 6, file) != 6 || fread(ignored, 1, 8, file) != 8) return 0;
    } else {
        return 0;
    }
    int32_t newRows = h[0], newCols = h[1], newType = h[2];
    if (!headerFits(newRows, newCols, newType)) return 0;
    int64_t bytes = (int64_t)newRows * newCols * zmatElemSize(newType);
    if (bytes == 0) {
        adopt(newRows, newCols, newType, emptyBuffer(newType));
        return 1;
    }
    char* buf = readBlock(file, bytes);
    if (!buf) return 0;
    if (swap) swapCells(buf, bytes, newType);
    adopt(newRows, newCols, newType, buf);
    return 1;
}

int ZMat::loadBin(const char* path) {
    FILE* f = fopen(path, "rb");
    if (!f) return 0;
    int ok = loadBin(f);
    fclose(f);
    return ok;
}

// ---------------------------------------------------------------------------
// Memory block
// ---------------------------------------------------------------------------

int* ZMat::saveBin() const {
    int64_t bytes = (int64_t)rows * cols * elemSize;
    zassert(bytes <= INT32_MAX - kBlockHeaderBytes);
    int32_t length = (int32_t)(kBlockHeaderBytes + bytes);
    const int32_t header[7] = {(int32_t)machineIsBigEndian(), rows, cols, type, elemSize, colStride, flags};
    char* block = (char*)malloc((size_t)length);
    memcpy(block, &length, 4);
    memcpy(block + 4, kMagic5, 8);
    memcpy(block + 12, header, sizeof header);
    if (bytes > 0) memcpy(block + kBlockHeaderBytes, data, (size_t)bytes);
    return (int*)block;
}

int ZMat::loadBin(const int* block) {
    const char* b = (const char*)block;
    int32_t length, endian, h[6];
    memcpy(&length, b, 4);
    zassert(memcmp(b + 4, kMagic5, 8) == 0);
    memcpy(&endian, b + 12, 4);
    zassert(endian == machineIsBigEndian());
    memcpy(h, b + 16, sizeof h);
    if (!headerFits(h[0], h[1], h[2])) return 0;
    int64_t bytes = (int64_t)h[0] * h[1] * zmatElemSize(h[2]);
    // The block's own length bounds what may be read from it.
    if (length < kBlockHeaderBytes || bytes > length - kBlockHeaderBytes) return 0;
    char* buf = bytes > 0 ? (char*)malloc((size_t)bytes) : emptyBuffer(h[2]);
    if (bytes > 0) memcpy(buf, b + kBlockHeaderBytes, (size_t)bytes);
    adopt(h[0], h[1], h[2], buf);
    return 1;
}

// ---------------------------------------------------------------------------
// Comma-separated text and dump
// ---------------------------------------------------------------------------

int ZMat::saveCSV(const char* path) const {
    // An untyped matrix has no type name to write.
    if (zmatElemSize(type) == 0) return 0;
    return saveThroughTemporary(path, *this, writeCSV);
}

int ZMat::loadCSV(const char* path) {
    std::string text;
    if (!readWholeFile(path, text)) return 0;
    CSVCursor cur = {text.c_str(), text.c_str() + text.size()};
    int64_t newRows, newCols;
    std::string word;
    if (!parseCSVHeader(cur, newRows, newCols, word)) return 0;
    int newType = typeOfWord(word);
    if (newType == 0) newType = type;
    if (!storedShapeFits((int)newRows, (int)newCols, newType)) return 0;
    // Every cell takes at least one character, which bounds the allocation.
    if (newRows * newCols > cur.end - cur.p) return 0;
    ZMat m((int)newRows, (int)newCols, newType);
    if (!parseCSVCells(cur, m)) return 0;
    adopt(m.rows, m.cols, m.type, m.data);
    m.data = nullptr;
    return 1;
}

void ZMat::dump() const {
    // Worst case per cell: sign, three digits and point, "e", exponent sign and
    // three digits, blank; plus a newline per row and the terminating zero.
    zassert((int64_t)rows * cols * 11 + rows + 1 <= ZMAT_DUMP_BUFLEN);
    char buf[ZMAT_DUMP_BUFLEN];
    memset(buf, 0, sizeof buf);
    int at = 0;
    for (int r = 0; r < rows; r++) {
        for (int c = 0; c < cols; c++) at += snprintf(buf + at, sizeof buf - at, "%+3.2le ", fetchD(r, c));
        at += snprintf(buf + at, sizeof buf - at, "\n");
    }
    printf("%s", buf);
}
