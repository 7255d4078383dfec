/*
 * Arithmetic on column-major ZMat matrices: cell-by-cell operations, products, scaling,
 * transposing, column sorting and the random start of a non-negative factorization. The functions
 * that accept several element types switch on the type and pass the work to a template, which
 * takes its cell arithmetic from small operator structs or a lambda, so the integer rules for
 * wrapping and division sit in one place. Outputs are shaped by reuseOrAlloc or by a plain alloc
 * before they are filled. Cell-by-cell operations and scaling may write over an operand; products,
 * transposes and row, column or diagonal extraction assert that the output is a different object.
 */
#include <cstdlib>
#include <cstring>

#include "zmat.h"
#include "zmathtools.h"
#include "zplatform.h"

namespace {

// Keeps the output's buffer when it already has the result's shape and type.
void reuseOrAlloc(ZMat& out, int rows, int cols, int type) {
    // This is also what lets an operand double as the output: its shape and type already match, so
    // its values are still there when the cells are computed.
    if (out.rows != rows || out.cols != cols || out.type != type) out.alloc(rows, cols, type);
}

// Addresses a cell in column-major order: whole columns first, then elements down the column. T
// has to match the matrix's type, since nothing here checks it; the 64-bit indices keep the offset
// from overflowing in int.
template <class T>
const T& at(const ZMat& m, int64_t r, int64_t c) {
    return *(const T*)(m.data + c * m.colStride + r * m.elemSize);
}

template <class T>
T& at(ZMat& m, int64_t r, int64_t c) {
    return *(T*)(m.data + c * m.colStride + r * m.elemSize);
}

// Signed 32-bit arithmetic wraps through unsigned arithmetic, where wrapping is defined.
int32_t wrap(uint32_t v) { return (int32_t)v; }

// Cell arithmetic per element type; integers wrap in 32 bits.
struct AddOp {
    uint32_t operator()(uint32_t a, uint32_t b) const { return a + b; }
    int32_t operator()(int32_t a, int32_t b) const { return wrap((uint32_t)a + (uint32_t)b); }
    float operator()(float a, float b) const { return a + b; }
    double operator()(double a, double b) const { return a + b; }
    FComplex operator()(FComplex a, FComplex b) const { return FComplex{a.re + b.re, a.im + b.im}; }
    DComplex operator()(DComplex a, DComplex b) const { return DComplex{a.re + b.re, a.im + b.im}; }
};

// Unsigned subtraction wraps, so 2 - 3 gives 4294967295; the signed overload computes the same
// bits and reads them as -1.
struct SubOp {
    uint32_t operator()(uint32_t a, uint32_t b) const { return a - b; }
    int32_t operator()(int32_t a, int32_t b) const { return wrap((uint32_t)a - (uint32_t)b); }
    float operator()(float a, float b) const { return a - b; }
    double operator()(double a, double b) const { return a - b; }
    FComplex operator()(FComplex a, FComplex b) const { return FComplex{a.re - b.re, a.im - b.im}; }
    DComplex operator()(DComplex a, DComplex b) const { return DComplex{a.re - b.re, a.im - b.im}; }
};

struct MulOp {
    uint32_t operator()(uint32_t a, uint32_t b) const { return a * b; }
    int32_t operator()(int32_t a, int32_t b) const { return wrap((uint32_t)a * (uint32_t)b); }
    float operator()(float a, float b) const { return a * b; }
    double operator()(double a, double b) const { return a * b; }
    // (a.re + i a.im)(b.re + i b.im), with i squared folded into the real part: (1 + 2i)(3 + 4i)
    // gives 3 - 8 = -5 and 4 + 6 = 10.
    FComplex operator()(FComplex a, FComplex b) const {
        return FComplex{a.re * b.re - a.im * b.im, a.re * b.im + a.im * b.re};
    }
    DComplex operator()(DComplex a, DComplex b) const {
        return DComplex{a.re * b.re - a.im * b.im, a.re * b.im + a.im * b.re};
    }
};

// Integer division by zero gives 0 and INT32_MIN / -1 wraps, instead of a trap.
struct DivOp {
    uint32_t operator()(uint32_t a, uint32_t b) const { return b == 0 ? 0 : a / b; }
    int32_t operator()(int32_t a, int32_t b) const {
        if (b == 0) return 0;
        // Negating in unsigned arithmetic maps INT32_MIN onto itself, where the signed division
        // would overflow; other values simply change sign.
        if (b == -1) return wrap(0u - (uint32_t)a);
        return a / b;
    }
    float operator()(float a, float b) const { return a / b; }
    double operator()(double a, double b) const { return a / b; }
    // Multiplies by the conjugate of b and divides by its squared magnitude. There is no zero test
    // as for integers, so a zero divisor follows floating-point rules and yields NaN.
    FComplex operator()(FComplex a, FComplex b) const {
        float d = b.re * b.re + b.im * b.im;
        return FComplex{(a.re * b.re + a.im * b.im) / d, (a.im * b.re - a.re * b.im) / d};
    }
    DComplex operator()(DComplex a, DComplex b) const {
        double d = b.re * b.re + b.im * b.im;
        return DComplex{(a.re * b.re + a.im * b.im) / d, (a.im * b.re - a.re * b.im) / d};
    }
};

// Each cell is read before it is written, so out may be lft or rgt.
template <class T, class Op>
void elementwiseAs(const ZMat& lft, const ZMat& rgt, ZMat& out, Op op) {
    // Treats each matrix as one run of rows * cols elements, ignoring colStride, so the columns
    // must follow each other without padding. The count is formed in 64 bits because rows * cols
    // may exceed an int.
    const T* a = (const T*)lft.data;
    const T* b = (const T*)rgt.data;
    T* o = (T*)out.data;
    int64_t n = (int64_t)lft.rows * lft.cols;
    for (int64_t k = 0; k < n; k++) o[k] = op(a[k], b[k]);
}

// Shared front of the four cell-by-cell functions: it checks that both operands agree in shape and
// type, shapes the output, and turns the runtime type into a template argument. The checks must
// precede reuseOrAlloc, which may reallocate out.
template <class Op>
void elementwise(const ZMat& lft, const ZMat& rgt, ZMat& out, Op op) {
    zassert(lft.rows == rgt.rows);
    zassert(lft.cols == rgt.cols);
    zassert(lft.type == rgt.type);
    reuseOrAlloc(out, lft.rows, lft.cols, lft.type);
    lft.cell(0, 0);
    rgt.cell(0, 0);
    out.cell(0, 0);
    switch (lft.type) {
        case zmatU32: elementwiseAs<uint32_t>(lft, rgt, out, op); break;
        case zmatS32: elementwiseAs<int32_t>(lft, rgt, out, op); break;
        case zmatF32: elementwiseAs<float>(lft, rgt, out, op); break;
        case zmatF64: elementwiseAs<double>(lft, rgt, out, op); break;
        case zmatC32: elementwiseAs<FComplex>(lft, rgt, out, op); break;
        case zmatC64: elementwiseAs<DComplex>(lft, rgt, out, op); break;
        default: zassert(0);
    }
}

// Plain row-by-column product. Every output cell reads a full row of lft and a full column of rgt,
// so writing into an operand would corrupt cells still to be computed. Integer sums wrap in 32
// bits, because both the products and the running sum stay in T.
template <class T>
void mulAs(const ZMat& lft, const ZMat& rgt, ZMat& out) {
    AddOp add;
    MulOp mul;
    for (int i = 0; i < lft.rows; i++) {
        for (int j = 0; j < rgt.cols; j++) {
            // T() is zero for every element type, so an inner dimension of 0 yields a matrix of
            // zeros.
            T sum = T();
            for (int k = 0; k < lft.cols; k++) sum = add(sum, mul(at<T>(lft, i, k), at<T>(rgt, k, j)));
            at<T>(out, i, j) = sum;
        }
    }
}

// Products are formed in T and only then added up in double. For 32-bit integers each product
// therefore wraps on its own: 65536 * 65536 contributes 0, while the sum of the products does not
// wrap.
template <class T>
double dotAs(const ZMat& lft, const ZMat& rgt, int byRow) {
    MulOp mul;
    double sum = 0.0;
    int n = byRow ? lft.cols : lft.rows;
    for (int k = 0; k < n; k++) {
        if (byRow) sum += mul(at<T>(lft, 0, k), at<T>(rgt, 0, k));
        else sum += mul(at<T>(lft, k, 0), at<T>(rgt, k, 0));
    }
    return sum;
}

// Reads each element before writing it, so in and out may be the same matrix. Like elementwiseAs
// it walks the storage as one packed run.
template <class T, class Scale>
void scaleAs(const ZMat& in, ZMat& out, Scale scale) {
    const T* a = (const T*)in.data;
    T* o = (T*)out.data;
    int64_t n = (int64_t)in.rows * in.cols;
    for (int64_t k = 0; k < n; k++) o[k] = scale(a[k]);
}

// Both operands of a product need an output of their own.
void assertSeparate(const ZMat& in, const ZMat& out) { zassert(&in != &out); }

}  // namespace

// The caller sets the size and type beforehand; the matrix is cleared first so that only the
// diagonal is left to fill.
void zmatIdentity(ZMat& mat) {
    zassert(mat.rows == mat.cols);
    zassert(mat.type == zmatF64);
    mat.zero();
    for (int i = 0; i < mat.rows; i++) mat.getD(i, i) = 1.0;
}

double zmatDot(const ZMat& lft, const ZMat& rgt) {
    zassert(lft.rows == rgt.rows && lft.cols == rgt.cols);
    zassert(lft.type == rgt.type);
    // Both operands must be vectors of the same orientation. A 1 x 1 matrix counts as a row, which
    // gives the same single product. Complex types end in the assertion, as the result is one
    // double.
    int byRow = lft.rows == 1;
    if (!byRow && lft.cols != 1) zassert(0);
    switch (lft.type) {
        case zmatU32: return dotAs<uint32_t>(lft, rgt, byRow);
        case zmatS32: return dotAs<int32_t>(lft, rgt, byRow);
        case zmatF32: return dotAs<float>(lft, rgt, byRow);
        case zmatF64: return dotAs<double>(lft, rgt, byRow);
        default: zassert(0); return 0.0;
    }
}

void zmatMul(const ZMat& lft, const ZMat& rgt, ZMat& out) {
    zassert(lft.cols == rgt.rows && lft.type == rgt.type);
    // Checked before reuseOrAlloc, since reallocating an output that is also an operand would lose
    // the operand's values. The test compares the ZMat objects, not their data pointers.
    assertSeparate(lft, out);
    assertSeparate(rgt, out);
    reuseOrAlloc(out, lft.rows, rgt.cols, lft.type);
    switch (lft.type) {
        case zmatU32: mulAs<uint32_t>(lft, rgt, out); break;
        case zmatS32: mulAs<int32_t>(lft, rgt, out); break;
        case zmatF32: mulAs<float>(lft, rgt, out); break;
        case zmatF64: mulAs<double>(lft, rgt, out); break;
        case zmatC32: mulAs<FComplex>(lft, rgt, out); break;
        case zmatC64: mulAs<DComplex>(lft, rgt, out); break;
        default: break;
    }
}

// Copies elements as raw bytes of elemSize, so one loop serves every element type. Even a square
// matrix needs a separate output, because cell (j, i) would be overwritten before it is read.
void zmatTranspose(const ZMat& in, ZMat& out) {
    assertSeparate(in, out);
    reuseOrAlloc(out, in.cols, in.rows, in.type);
    for (int i = 0; i < in.rows; i++)
        for (int j = 0; j < in.cols; j++) memcpy(out.cell(j, i), in.cell(i, j), in.elemSize);
}

void zmatScalarMul(const ZMat& in, double s, ZMat& out) {
    reuseOrAlloc(out, in.rows, in.cols, in.type);
    switch (in.type) {
        case zmatU32:
            // The product is computed in double, converted to 64 bits and then cut to its low 32
            // bits, so a negative result wraps as unsigned arithmetic does: 3 * -1 becomes
            // 4294967293.
            scaleAs<uint32_t>(in, out, [s](uint32_t v) { return (uint32_t)zmatDoubleToS64(v * s); });
            break;
        case zmatS32:
            scaleAs<int32_t>(in, out, [s](int32_t v) { return zmatDoubleToS32(v * s); });
            break;
        case zmatF32:
            // Scaled in double and rounded to float once, so s is not rounded to float first.
            scaleAs<float>(in, out, [s](float v) { return (float)(v * s); });
            break;
        case zmatF64:
            scaleAs<double>(in, out, [s](double v) { return v * s; });
            break;
        case zmatC32:
            scaleAs<FComplex>(in, out, [s](FComplex v) { return FComplex{(float)(v.re * s), (float)(v.im * s)}; });
            break;
        case zmatC64:
            scaleAs<DComplex>(in, out, [s](DComplex v) { return DComplex{v.re * s, v.im * s}; });
            break;
        default: break;
    }
}

void zmatElemMul(const ZMat& lft, const ZMat& rgt, ZMat& out) { elementwise(lft, rgt, out, MulOp()); }

void zmatElemDiv(const ZMat& lft, const ZMat& rgt, ZMat& out) { elementwise(lft, rgt, out, DivOp()); }

void zmatAdd(const ZMat& lft, const ZMat& rgt, ZMat& out) { elementwise(lft, rgt, out, AddOp()); }

void zmatSub(const ZMat& lft, const ZMat& rgt, ZMat& out) { elementwise(lft, rgt, out, SubOp()); }

void zmatGetCol(const ZMat& in, int col, ZMat& out) {
    assertSeparate(in, out);
    reuseOrAlloc(out, in.rows, 1, in.type);
    for (int r = 0; r < in.rows; r++) memcpy(out.cell(r, 0), in.cell(r, col), in.elemSize);
}

void zmatGetRow(const ZMat& in, int row, ZMat& out) {
    assertSeparate(in, out);
    reuseOrAlloc(out, 1, in.cols, in.type);
    for (int c = 0; c < in.cols; c++) memcpy(out.cell(0, c), in.cell(row, c), in.elemSize);
}

void zmatVectorToDiagonalMatrix(const ZMat& vec, ZMat& out) {
    zassert(vec.type == zmatF64);
    assertSeparate(vec, out);
    // Allocates even when the shape already fits: only the diagonal is written below, and a kept
    // buffer would still show its old values elsewhere. Just column 0 of vec is read.
    out.alloc(vec.rows, vec.rows, zmatF64);
    for (int i = 0; i < vec.rows; i++) out.getD(i, i) = vec.fetchD(i, 0);
}

void zmatDiagonalMatrixToVector(const ZMat& mat, ZMat& out) {
    zassert(mat.type == zmatF64);
    assertSeparate(mat, out);
    // A rectangular matrix has as many diagonal cells as its shorter side, so a 3 x 5 matrix gives
    // a 3 x 1 vector.
    int n = mat.rows < mat.cols ? mat.rows : mat.cols;
    out.alloc(n, 1, zmatF64);
    for (int i = 0; i < n; i++) out.getD(i, 0) = mat.getD(i, i);
}

void zmatSortColsByRow0Value(ZMat& mat) {
    zassert(mat.type == zmatF64);
    // Without a row there is no key; a column block of 0 bytes cannot be sorted.
    if (mat.rows < 1 || mat.cols < 2) return;
    // Each column is one qsort record of colStride bytes, and the comparison reads its first
    // double, which is row 0. Whole columns move together: (3, a), (1, b) becomes (1, b), (3, a).
    // NaN keys go last, and columns with equal keys may end up in either order.
    qsort(mat.data, (size_t)mat.cols, (size_t)mat.colStride, doubleCompare);
}

void zmatReverseCols(ZMat& mat) {
    if (mat.cols < 2 || mat.colStride == 0) return;
    char* tmp = (char*)malloc((size_t)mat.colStride);
    // Swaps the outermost pair and works inward; with an odd number of columns the middle one
    // stays put.
    for (int c = 0; c < mat.cols / 2; c++) {
        char* a = mat.data + (int64_t)c * mat.colStride;
        char* b = mat.data + (int64_t)(mat.cols - 1 - c) * mat.colStride;
        memcpy(tmp, a, mat.colStride);
        memcpy(a, b, mat.colStride);
        memcpy(b, tmp, mat.colStride);
    }
    free(tmp);
}

void ZMat::normalizeColumnsSumOne() {
    for (int c = 0; c < cols; c++) {
        if (type != zmatU32 && type != zmatS32 && type != zmatF32 && type != zmatF64) zassert(0);
        // The sum is finished before any cell is changed, otherwise later cells would be divided
        // by a different total. A column holding 1 and 3 becomes 0.25 and 0.75.
        double sum = 0.0;
        for (int r = 0; r < rows; r++) sum += fetchD(r, c);
        for (int r = 0; r < rows; r++) putD(r, c, fetchD(r, c) / sum);
    }
}

void zmatNonNegativeFactorStart(const ZMat& inputMat, ZMat& archtypeMat, ZMat& coefMat,
                                ZMat& errorMat, int k) {
    // Shapes the factors of an n x m input as n x k and k x m, so that their product has the
    // input's shape. Only the input's dimensions are used here, and errorMat is allocated but not
    // computed.
    zassert(inputMat.type == zmatF32);
    zassert(k >= 0);
    assertSeparate(inputMat, archtypeMat);
    assertSeparate(inputMat, coefMat);
    assertSeparate(inputMat, errorMat);
    int n = inputMat.rows;
    int m = inputMat.cols;
    archtypeMat.alloc(n, k, zmatF32);
    coefMat.alloc(k, m, zmatF32);
    errorMat.alloc(n, m, zmatF32);
    for (int i = 0; i < k; i++) {
        // Start values are multiples of 1/32000 from 0 up to 0.99996875, never negative. The draws
        // alternate between one archtype column and one coefficient row, so changing this order
        // changes the start obtained from a given rand seed.
        for (int r = 0; r < n; r++) archtypeMat.getF(r, i) = (float)(rand() % 32000) / 32000.f;
        for (int c = 0; c < m; c++) coefMat.getF(i, c) = (float)(rand() % 32000) / 32000.f;
    }
    // Only the archtype columns are scaled to sum to one; the coefficients keep their drawn
    // values.
    archtypeMat.normalizeColumnsSumOne();
}
