/*
 * Holds a matrix whose element type is chosen at run time, with its cells packed column by column
 * in one block. A cell passes between types through a neutral value: readCell loads it, a
 * converter narrows or widens it, and writeCell stores it. Allocation, adoption of a buffer and
 * clearing keep shape, type, stride and ownership in step, and type 0 means a matrix with no type
 * and no cells. Typed references and block imports skip conversion, so they demand the exact type.
 * Growing builds a new buffer and then swaps it in.
 */
#include "zmat.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "zplatform.h"

const char* const zmatTypeStrings[6] = {"uint", "int", "float", "double", "fcomplex", "dcomplex"};

// The 0 for an unknown type doubles as the validity test in zmatShapeFits, alloc and grow.
int zmatElemSize(int type) {
    switch (type) {
        case zmatU32: return 4;
        case zmatS32: return 4;
        case zmatF32: return 4;
        case zmatF64: return 8;
        case zmatC32: return 8;
        case zmatC64: return 16;
        default: return 0;
    }
}

int zmatShapeFits(int rows, int cols, int type) {
    int es = zmatElemSize(type);
    if (es == 0 || rows < 0 || cols < 0) return 0;
    // The column stride must fit as well, also when there are no columns.
    if ((int64_t)rows * es > zmatMaxBytes) return 0;
    // Widened before multiplying: 50000 x 50000 cells are 2.5e9, already past a 32-bit int before
    // the element size is applied.
    return (int64_t)rows * cols * es <= zmatMaxBytes ? 1 : 0;
}

// The comparisons are written so that NaN fails all of them and lands on 0.
uint32_t zmatDoubleToU32(double v) {
    // Casting an out-of-range double to an integer is undefined in C++, so the limits are handled
    // before the cast.
    if (v >= 4294967295.0) return UINT32_MAX;
    // Anything above -1 truncates to a value that fits: -0.5 gives 0 and 3.9 gives 3. From -1 down
    // the result is 0.
    if (v > -1.0) return (uint32_t)v;
    return 0;
}

int32_t zmatDoubleToS32(double v) {
    if (v >= 2147483647.0) return INT32_MAX;
    if (v <= -2147483648.0) return INT32_MIN;
    // False only for NaN, which must not reach the cast.
    if (v == v) return (int32_t)v;
    return 0;
}

int64_t zmatDoubleToS64(double v) {
    // The literal rounds to 2^63 as a double, the first value that does not fit. The next double
    // below it is 2^63 - 1024, which casts exactly.
    if (v >= 9223372036854775807.0) return INT64_MAX;
    if (v <= -9223372036854775808.0) return INT64_MIN;
    if (v == v) return (int64_t)v;
    return 0;
}

namespace {

// A cell value between two element types: integers kept exact (so that integer
// to integer conversions are the ordinary ones), reals and complex parts as double.
struct ZMatValue {
    // Selects the source for the converters: i when set, re otherwise.
    int isInt;
    int64_t i;
    double re;
    double im;
};

ZMatValue intValue(int64_t v) { return ZMatValue{1, v, (double)v, 0.0}; }

ZMatValue realValue(double re, double im) { return ZMatValue{0, 0, re, im}; }

ZMatValue readCell(const char* p, int type) {
    switch (type) {
        case zmatU32: return intValue(*(const uint32_t*)p);
        case zmatS32: return intValue(*(const int32_t*)p);
        case zmatF32: return realValue(*(const float*)p, 0.0);
        case zmatF64: return realValue(*(const double*)p, 0.0);
        case zmatC32: return realValue(((const FComplex*)p)->re, ((const FComplex*)p)->im);
        case zmatC64: return realValue(((const DComplex*)p)->re, ((const DComplex*)p)->im);
        default: zassert(0); return intValue(0);
    }
}

// Integers wrap modulo 2^32 while reals clamp: into a uint cell, putI of -1 stores 4294967295 but
// putD of -1.0 stores 0.
uint32_t toU32(const ZMatValue& v) { return v.isInt ? (uint32_t)v.i : zmatDoubleToU32(v.re); }

// Keeps the low 32 bits, so an unsigned 4294967295 reads back as -1.
int32_t toS32(const ZMatValue& v) { return v.isInt ? (int32_t)(uint32_t)v.i : zmatDoubleToS32(v.re); }

// Converts from i directly, rounding to what a float can hold: 16777217 becomes 16777216.
float toF32(const ZMatValue& v) { return v.isInt ? (float)v.i : (float)v.re; }

double toF64(const ZMatValue& v) { return v.isInt ? (double)v.i : v.re; }

FComplex toC32(const ZMatValue& v) { return FComplex{toF32(v), (float)v.im}; }

DComplex toC64(const ZMatValue& v) { return DComplex{toF64(v), v.im}; }

// A complex value written to a real or integer cell keeps only its real part; a real value written
// to a complex cell gets imaginary part 0.
void writeCell(char* p, int type, const ZMatValue& v) {
    switch (type) {
        case zmatU32: *(uint32_t*)p = toU32(v); break;
        case zmatS32: *(int32_t*)p = toS32(v); break;
        case zmatF32: *(float*)p = toF32(v); break;
        case zmatF64: *(double*)p = toF64(v); break;
        case zmatC32: *(FComplex*)p = toC32(v); break;
        case zmatC64: *(DComplex*)p = toC64(v); break;
        default: zassert(0);
    }
}

// Never null, so that block copies of empty matrices stay well defined.
char* newBuffer(int64_t bytes) { return (char*)calloc(bytes > 0 ? (size_t)bytes : 1, 1); }

// The size test matters because a cleared matrix has null data, and memmove must not be given null
// even for zero bytes. memmove also permits a source that overlaps the destination.
void copyBytes(void* dst, const void* src, int64_t n) {
    if (n > 0) memmove(dst, src, (size_t)n);
}

}  // namespace

// ---------------------------------------------------------------------------
// Life cycle
// ---------------------------------------------------------------------------

ZMat::ZMat() : rows(0), cols(0), type(0), elemSize(0), colStride(0), flags(0), data(nullptr) {}

// Delegating first gives flags and data defined values, which the clear inside alloc reads before
// deciding what to free.
ZMat::ZMat(int rows, int cols, int type) : ZMat() { alloc(rows, cols, type); }

ZMat::ZMat(const ZMat& src) : ZMat() { copy(src); }

ZMat& ZMat::operator=(const ZMat& src) {
    copy(src);
    return *this;
}

ZMat::~ZMat() { clear(); }

// Old contents are dropped, not resized, and the new cells start as zero bytes because newBuffer
// uses calloc.
void ZMat::alloc(int rows_, int cols_, int type_) {
    clear();
    if (zmatElemSize(type_) == 0) zassert(0);
    zassert(zmatShapeFits(rows_, cols_, type_));
    adopt(rows_, cols_, type_, newBuffer((int64_t)rows_ * cols_ * zmatElemSize(type_)));
}

// Takes over a buffer of rows * cols cells of the type in place of the old one.
void ZMat::adopt(int rows_, int cols_, int type_, char* buffer) {
    // Bit 0 of flags marks a buffer this matrix must not free. The test has to come before flags
    // is reset below.
    if (!(flags & 1)) free(data);
    rows = rows_;
    cols = cols_;
    type = type_;
    elemSize = zmatElemSize(type_);
    // Columns follow each other without padding. zero, copy, binaryCompare and copyDataAs rely on
    // this when they treat the cells as one block.
    colStride = rows_ * elemSize;
    flags = 0;
    data = buffer;
}

void ZMat::clear() {
    rows = cols = type = elemSize = colStride = 0;
    if (!(flags & 1)) free(data);
    data = nullptr;
    flags = 0;
}

void ZMat::zero() {
    int64_t n = (int64_t)rows * cols * elemSize;
    if (n > 0) memset(data, 0, (size_t)n);
}

void ZMat::copy(const ZMat& src) {
    // Copying onto itself would free the cells before reading them.
    if (&src == this) return;
    clear();
    // An untyped source leaves this matrix cleared; alloc would assert on type 0.
    if (src.type == 0) return;
    alloc(src.rows, src.cols, src.type);
    copyBytes(data, src.data, (int64_t)rows * cols * elemSize);
}

// Compares bits, not numbers: 0.0 and -0.0 differ, while NaNs with identical bits match. Empty
// matrices are equal when shape and type agree.
int ZMat::binaryCompare(const ZMat& other) const {
    if (rows != other.rows || cols != other.cols || type != other.type) return 0;
    int64_t n = (int64_t)rows * cols * elemSize;
    if (n <= 0) return 1;
    return memcmp(data, other.data, (size_t)n) == 0 ? 1 : 0;
}

// ---------------------------------------------------------------------------
// Cell access
// ---------------------------------------------------------------------------

char* ZMat::cell(int row, int col) const {
    zassert(row >= 0 && row < rows && col >=0 && col < cols);
    // With 3 rows of doubles the stride is 24, so row 1, column 2 lies at byte 2 * 24 + 1 * 8 =
    // 56.
    return data + (int64_t)col * colStride + (int64_t)row * elemSize;
}

// The fetch methods convert from whatever type is stored, so a double cell holding -5.0 reads as 0
// here. They assert on an untyped matrix, where the put methods silently do nothing.
uint32_t ZMat::fetchU(int row, int col) const {
    if (type == 0) zassert(0);
    return toU32(readCell(cell(row, col), type));
}

int32_t ZMat::fetchI(int row, int col) const {
    if (type == 0) zassert(0);
    return toS32(readCell(cell(row, col), type));
}

float ZMat::fetchF(int row, int col) const {
    if (type == 0) zassert(0);
    return toF32(readCell(cell(row, col), type));
}

double ZMat::fetchD(int row, int col) const {
    if (type == 0) zassert(0);
    return toF64(readCell(cell(row, col), type));
}

FComplex ZMat::fetchFC(int row, int col) const {
    if (type == 0) zassert(0);
    return toC32(readCell(cell(row, col), type));
}

DComplex ZMat::fetchDC(int row, int col) const {
    if (type == 0) zassert(0);
    return toC64(readCell(cell(row, col), type));
}

void ZMat::putU(int row, int col, uint32_t v) {
    if (type != 0) writeCell(cell(row, col), type, intValue(v));
}

void ZMat::putI(int row, int col, int32_t v) {
    if (type != 0) writeCell(cell(row, col), type, intValue(v));
}

// Goes in as a real, so an integer cell receives the truncated and clamped value, and NaN becomes
// 0.
void ZMat::putF(int row, int col, float v) {
    if (type != 0) writeCell(cell(row, col), type, realValue(v, 0.0));
}

void ZMat::putD(int row, int col, double v) {
    if (type != 0) writeCell(cell(row, col), type, realValue(v, 0.0));
}

void ZMat::putFC(int row, int col, FComplex v) {
    if (type != 0) writeCell(cell(row, col), type, realValue(v.re, v.im));
}

void ZMat::putDC(int row, int col, DComplex v) {
    if (type != 0) writeCell(cell(row, col), type, realValue(v.re, v.im));
}

// The type checks keep a wider accessor from reaching past the end of the buffer.
uint32_t& ZMat::getU(int row, int col) const {
    // The reference points into the buffer itself, so it dies with the next alloc, clear or grow.
    zassert(type == zmatU32);
    return *(uint32_t*)cell(row, col);
}

int32_t& ZMat::getI(int row, int col) const {
    zassert(type == zmatS32);
    return *(int32_t*)cell(row, col);
}

float& ZMat::getF(int row, int col) const {
    zassert(type == zmatF32);
    return *(float*)cell(row, col);
}

double& ZMat::getD(int row, int col) const {
    zassert(type == zmatF64);
    return *(double*)cell(row, col);
}

FComplex& ZMat::getFC(int row, int col) const {
    zassert(type == zmatC32);
    return *(FComplex*)cell(row, col);
}

DComplex& ZMat::getDC(int row, int col) const {
    zassert(type == zmatC64);
    return *(DComplex*)cell(row, col);
}

// ---------------------------------------------------------------------------
// Import
// ---------------------------------------------------------------------------

void ZMat::copyDataAs(const void* p) { copyBytes(data, p, (int64_t)rows * cols * elemSize); }

// The pointer must supply rows * cols packed cells in column order; no length is passed that could
// be checked.
void ZMat::copyDataU(const uint32_t* p) {
    zassert(type == zmatU32);
    copyDataAs(p);
}

void ZMat::copyDataI(const int32_t* p) {
    zassert(type == zmatS32);
    copyDataAs(p);
}

void ZMat::copyDataF(const float* p) {
    zassert(type == zmatF32);
    copyDataAs(p);
}

void ZMat::copyDataD(const double* p) {
    zassert(type == zmatF64);
    copyDataAs(p);
}

void ZMat::copyDataFC(const FComplex* p) {
    zassert(type == zmatC32);
    copyDataAs(p);
}

void ZMat::copyDataDC(const DComplex* p) {
    zassert(type == zmatC64);
    copyDataAs(p);
}

void ZMat::copyAs(const void* p, int rows_, int cols_, int type_) {
    // A matching shape and type reuse the buffer. Otherwise alloc frees the old cells before the
    // import reads p, so p must not point into this matrix when the shape or type changes.
    if (rows != rows_ || cols != cols_ || type != type_) alloc(rows_, cols_, type_);
    copyDataAs(p);
}

void ZMat::copyU(const uint32_t* p, int rows_, int cols_) { copyAs(p, rows_, cols_, zmatU32); }

void ZMat::copyI(const int32_t* p, int rows_, int cols_) { copyAs(p, rows_, cols_, zmatS32); }

void ZMat::copyF(const float* p, int rows_, int cols_) { copyAs(p, rows_, cols_, zmatF32); }

void ZMat::copyD(const double* p, int rows_, int cols_) { copyAs(p, rows_, cols_, zmatF64); }

void ZMat::copyFC(const FComplex* p, int rows_, int cols_) { copyAs(p, rows_, cols_, zmatC32); }

void ZMat::copyDC(const DComplex* p, int rows_, int cols_) { copyAs(p, rows_, cols_, zmatC64); }

void ZMat::copyDataRow(const ZMat& src, int srcRow, int dstRow) {
    zassert(type == src.type && cols == src.cols);
    // Cells of one row lie a whole stride apart, so they are copied one at a time. The two
    // matrices may differ in row count.
    for (int c = 0; c < cols; c++) copyBytes(cell(dstRow, c), src.cell(srcRow, c), elemSize);
}

// ---------------------------------------------------------------------------
// Growth and storage order
// ---------------------------------------------------------------------------

// Builds the grown buffer before touching this matrix, so other may be *this.
void ZMat::grow(const ZMat& other, int byCols) {
    // The type comes from other because this matrix may still be untyped.
    int es = zmatElemSize(other.type);
    if (es == 0) zassert(0);
    // The direction that is not extended takes the larger size, and cells covered by neither
    // matrix stay zero: a 2 x 3 matrix grown by a 4 x 1 column becomes 4 x 4, with zeros in rows 2
    // and 3 of the first three columns.
    int64_t newRows = byCols ? (rows > other.rows ? rows : other.rows) : (int64_t)rows + other.rows;
    int64_t newCols = byCols ? (int64_t)cols + other.cols : (cols > other.cols ? cols : other.cols);
    zassert(newRows <= INT32_MAX && newCols <= INT32_MAX);
    zassert(zmatShapeFits((int)newRows, (int)newCols, other.type));
    char* buf = newBuffer(newRows * newCols * es);
    int64_t stride = newRows * es;
    // Copied column by column because the new stride may be longer than the old one.
    for (int c = 0; c < cols; c++) copyBytes(buf + c * stride, data + (int64_t)c * colStride, (int64_t)rows * es);
    for (int c = 0; c < other.cols; c++) {
        // Growing by rows puts each column of other below the existing one: with 2 rows of doubles
        // plus 1, the stride is 24 and the new cell of column 1 lands at 24 + 16 = 40.
        int64_t at = byCols ? (cols + c) * stride : c * stride + (int64_t)rows * es;
        copyBytes(buf + at, other.data + (int64_t)c * other.colStride, (int64_t)other.rows * es);
    }
    adopt((int)newRows, (int)newCols, other.type, buf);
}

void ZMat::growCol(const ZMat& rightMat) {
    zassert(type == 0 || type == rightMat.type);
    grow(rightMat, 1);
}

void ZMat::growRow(const ZMat& botMat) {
    zassert(type == 0 || type == botMat.type);
    grow(botMat, 0);
}

// Works on a double or untyped matrix only. With 3 rows the new column holds v, 0, 0; an untyped
// matrix becomes 1 x 1.
void ZMat::growCol(double v) {
    ZMat one(1, 1, zmatF64);
    one.getD(0, 0) = v;
    growCol(one);
}

// Each call reallocates and copies everything, so appending many values this way costs quadratic
// time.
void ZMat::growRow(double v) {
    ZMat one(1, 1, zmatF64);
    one.getD(0, 0) = v;
    growRow(one);
}

// Rearranges the cells from column order to row order but leaves rows, cols and the stride alone,
// so cell still addresses by column afterwards. In a 2 x 3 matrix the element at index 1 (row 1,
// column 0) moves to index 3. A second call restores the order for a square matrix, but not in
// general.
void ZMat::flipOrder() {
    int64_t n = (int64_t)rows * cols * elemSize;
    char* tmp = newBuffer(n);
    for (int64_t r = 0; r < rows; r++)
        for (int64_t c = 0; c < cols; c++)
            memcpy(tmp + (c + cols * r) * elemSize, data + (r + rows * c) * elemSize, elemSize);
    // Copied back instead of adopted, so the data pointer and the ownership flag stay as they
    // were.
    copyBytes(data, tmp, n);
    free(tmp);
}
