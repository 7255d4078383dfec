/*
 * Exercises a column-major matrix whose element type is picked at run time from unsigned, signed,
 * float, double and two complex types. The typed get accessors require the matrix's own type,
 * while the fetch and put families convert on the way out and in, so the conversion tests send one
 * table of values through both paths. The rest covers allocation limits, deep copies, reuse of a
 * borrowed buffer, growing by rows or columns, and comparison by bytes. Broken preconditions are
 * expected to end the process with an assert message, which the death tests match as a regular
 * expression in a child process, leaving the parent's matrix unchanged.
 */
#include "zmat.h"
#include "zmat_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace {

TEST(ZMat, DefaultIsEmptyAndUntyped) {
    ZMat m;
    EXPECT_EQ(0, m.rows);
    EXPECT_EQ(0, m.cols);
    EXPECT_EQ(0, m.type);
    EXPECT_EQ(0, m.elemSize);
    EXPECT_EQ(0, m.colStride);
    EXPECT_EQ(0, m.flags);
    EXPECT_EQ(nullptr, m.data);
    // Clearing twice checks that a matrix with no buffer can be cleared again and still has null
    // data.
    m.clear();
    m.clear();
    EXPECT_EQ(nullptr, m.data);
}

TEST(ZMat, LayoutIsColumnMajor) {
    ZMat m(3, 2, zmatF64);
    EXPECT_EQ(8, m.elemSize);
    // The stride is the bytes from one column to the next: 3 rows of 8 bytes give 24.
    EXPECT_EQ(24, m.colStride);
    for (int r = 0; r < 3; r++)
        for (int c = 0; c < 2; c++) EXPECT_EQ(0.0, m.getD(r, c));
    m.getD(2, 1) = 6.5;
    double v;
    // Cell (2, 1) lies one column and two elements in: 1 * 24 + 2 * 8 = 40. Reading the raw bytes
    // proves the layout without relying on the accessor that wrote the value.
    memcpy(&v, m.data + 40, 8);
    EXPECT_EQ(6.5, v);
    EXPECT_EQ(m.data + 40, m.cell(2, 1));
}

TEST(ZMat, ElementSizesPerType) {
    // The last two entries are not element types and must report size 0, so the loop builds no
    // matrix for them; alloc would assert.
    const int sizes[][2] = {{zmatU32, 4}, {zmatS32, 4}, {zmatF32, 4}, {zmatF64, 8}, {zmatC32, 8}, {zmatC64, 16}, {0, 0}, {107, 0}};
    for (auto& s : sizes) {
        EXPECT_EQ(s[1], zmatElemSize(s[0])) << s[0];
        if (s[1]) {
            EXPECT_EQ(s[1], ZMat(2, 3, s[0]).elemSize);
        }
    }
    // The name table starts at zmatU32, so a type code is turned into an index by subtracting it.
    EXPECT_STREQ("fcomplex", zmatTypeStrings[zmatC32 - zmatU32]);
}

TEST(ZMat, EmptyTypedMatrixIsValid) {
    // A zero dimension still keeps the type and the other dimension. The stride depends on rows
    // alone: 0 rows give 0, and below 4 rows of 16 bytes give 64 even with no columns.
    ZMat m(0, 5, zmatF64);
    EXPECT_EQ(0, m.rows);
    EXPECT_EQ(5, m.cols);
    EXPECT_EQ(zmatF64, m.type);
    EXPECT_EQ(0, m.colStride);
    ZMat n(4, 0, zmatC64);
    EXPECT_EQ(64, n.colStride);
}

// One value of every element type, with what it becomes in every element type.
struct Conversion {
    const char* name;
    int type;  // source type; the value is stored with the source's own put
    // Of the six source fields from here to dc, only the one that type selects is read; the others
    // are left zero in the table.
    uint32_t u;
    int32_t i;
    float f;
    double d;
    FComplex fc;
    DComplex dc;
    // expected in U32, S32, F32, F64, C32, C64
    uint32_t eu;
    int32_t ei;
    float ef;
    double ed;
    FComplex efc;
    DComplex edc;
};

// The switch is on the type of the value, not of the matrix. With a matrix of the same type this
// is a plain store; with another type the put has to convert to the matrix's type.
void putSource(ZMat& m, const Conversion& c) {
    switch (c.type) {
        case zmatU32: m.putU(0, 0, c.u); break;
        case zmatS32: m.putI(0, 0, c.i); break;
        case zmatF32: m.putF(0, 0, c.f); break;
        case zmatF64: m.putD(0, 0, c.d); break;
        case zmatC32: m.putFC(0, 0, c.fc); break;
        case zmatC64: m.putDC(0, 0, c.dc); break;
    }
}

// Here the switch is on the matrix's type, so the cell is read by the accessor that does no
// conversion, and a mismatch can only come from the put that stored it.
void expectCell(const ZMat& m, const Conversion& c) {
    switch (m.type) {
        case zmatU32: EXPECT_EQ(c.eu, m.getU(0, 0)); break;
        case zmatS32: EXPECT_EQ(c.ei, m.getI(0, 0)); break;
        case zmatF32: EXPECT_EQ(c.ef, m.getF(0, 0)); break;
        case zmatF64: EXPECT_EQ(c.ed, m.getD(0, 0)); break;
        case zmatC32:
            EXPECT_EQ(c.efc.re, m.getFC(0, 0).re);
            EXPECT_EQ(c.efc.im, m.getFC(0, 0).im);
            break;
        case zmatC64:
            EXPECT_EQ(c.edc.re, m.getDC(0, 0).re);
            EXPECT_EQ(c.edc.im, m.getDC(0, 0).im);
            break;
    }
}

// Reads one stored cell as all six types, which tests conversion on the way out, whereas
// expectCell tests it on the way in.
void expectFetches(const ZMat& m, const Conversion& c) {
    EXPECT_EQ(c.eu, m.fetchU(0, 0));
    EXPECT_EQ(c.ei, m.fetchI(0, 0));
    EXPECT_EQ(c.ef, m.fetchF(0, 0));
    EXPECT_EQ(c.ed, m.fetchD(0, 0));
    EXPECT_EQ(c.efc.re, m.fetchFC(0, 0).re);
    EXPECT_EQ(c.efc.im, m.fetchFC(0, 0).im);
    EXPECT_EQ(c.edc.re, m.fetchDC(0, 0).re);
    EXPECT_EQ(c.edc.im, m.fetchDC(0, 0).im);
}

TEST(ZMat, EveryConversionBetweenTheSixTypes) {
    const Conversion table[] = {
        // unsigned converts as unsigned, never through a negative int
        {"u32 4e9", zmatU32, 4000000000u, 0, 0, 0, {}, {},
         4000000000u, (int32_t)-294967296, 4.0e9f, 4.0e9, {4.0e9f, 0}, {4.0e9, 0}},
        {"s32 -7", zmatS32, 0, -7, 0, 0, {}, {},
         4294967289u, -7, -7.0f, -7.0, {-7.0f, 0}, {-7.0, 0}},
        // truncation toward zero; a negative real saturates at 0 in unsigned
        {"f32 -2.75", zmatF32, 0, 0, -2.75f, 0, {}, {},
         0u, -2, -2.75f, -2.75, {-2.75f, 0}, {-2.75, 0}},
        {"f64 2.9", zmatF64, 0, 0, 0, 2.9, {}, {},
         2u, 2, 2.9f, 2.9, {2.9f, 0}, {2.9, 0}},
        // complex to real keeps the real part alone
        {"c32 1.5-2i", zmatC32, 0, 0, 0, 0, {1.5f, -2.0f}, {},
         1u, 1, 1.5f, 1.5, {1.5f, -2.0f}, {1.5, -2.0}},
        // out-of-range reals saturate
        {"c64 1e10+3i", zmatC64, 0, 0, 0, 0, {}, {1e10, 3.0},
         UINT32_MAX, INT32_MAX, 1e10f, 1e10, {1e10f, 3.0f}, {1e10, 3.0}},
    };
    const int types[] = {zmatU32, zmatS32, zmatF32, zmatF64, zmatC32, zmatC64};
    for (const Conversion& c : table) {
        SCOPED_TRACE(c.name);
        ZMat src(1, 1, c.type);
        putSource(src, c);
        expectFetches(src, c);
        for (int t : types) {
            SCOPED_TRACE(t);
            ZMat dst(1, 1, t);
            putSource(dst, c);
            expectCell(dst, c);
        }
    }
}

TEST(ZMat, RealToIntegerSaturates) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double v;
        uint32_t u;
        int32_t i;
    } cases[] = {
        {nan, 0, 0},
        {inf, UINT32_MAX, INT32_MAX},
        {-inf, 0, INT32_MIN},
        {1e20, UINT32_MAX, INT32_MAX},
        {-1e20, 0, INT32_MIN},
        {4294967295.5, UINT32_MAX, INT32_MAX},
        {4294967294.5, 4294967294u, INT32_MAX},
        {2147483647.9, 2147483647u, INT32_MAX},
        {-2147483648.9, 0, INT32_MIN},
        {-2147483647.9, 0, -2147483647},
        {-0.9, 0, 0},
        {-2.9, 0, -2},
    };
    // Truncation comes before the range matters: 4294967294.5 becomes 4294967294 in unsigned but
    // is beyond the signed range and gives INT32_MAX, while -2147483647.9 still fits signed as
    // -2147483647 and gives 0 in unsigned.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.v);
        ZMat u(1, 1, zmatU32), i(1, 1, zmatS32);
        u.putD(0, 0, c.v);
        i.putD(0, 0, c.v);
        EXPECT_EQ(c.u, u.getU(0, 0));
        EXPECT_EQ(c.i, i.getI(0, 0));
        // The same value kept as a double and converted by fetch must agree with the conversion
        // made by put above.
        ZMat d(1, 1, zmatF64);
        d.getD(0, 0) = c.v;
        EXPECT_EQ(c.u, d.fetchU(0, 0));
        EXPECT_EQ(c.i, d.fetchI(0, 0));
    }
    EXPECT_EQ(INT64_MAX, zmatDoubleToS64(1e300));
    EXPECT_EQ(INT64_MIN, zmatDoubleToS64(-1e300));
    EXPECT_EQ(0, zmatDoubleToS64(nan));
    EXPECT_EQ(-5, zmatDoubleToS64(-5.5));
}

TEST(ZMat, UntypedFetchAssertsAndPutDoesNothing) {
    ZMat m;
    // A put on an untyped matrix returns before any bounds check, so even (3, 4) on a 0 x 0 matrix
    // passes quietly; a fetch has no value to give and asserts.
    m.putD(0, 0, 1.0);
    m.putDC(3, 4, DComplex{1, 2});
    EXPECT_EQ(0, m.type);
    EXPECT_EQ(nullptr, m.data);
    EXPECT_DEATH(m.fetchD(0, 0), "assert failed: '0'");
}

TEST(ZMat, AccessOutsideTheMatrixAsserts) {
    ZMat m(2, 3, zmatF64);
    const char* bounds = "assert failed: 'row >= 0 && row < rows && col >=0 && col < cols'";
    EXPECT_DEATH(m.getD(2, 0), bounds);
    EXPECT_DEATH(m.getD(0, 3), bounds);
    EXPECT_DEATH(m.fetchD(-1, 0), bounds);
    // The converting put checks bounds too, though its integer argument differs from the matrix's
    // type.
    EXPECT_DEATH(m.putI(0, -1, 1), bounds);
}

TEST(ZMat, TypedAccessorRefusesAnotherType) {
    ZMat m(2, 2, zmatS32);
    EXPECT_DEATH(m.getD(1, 1), "assert failed: 'type == zmatF64'");
    // Signed and unsigned elements have the same width, yet the accessor still insists on the
    // exact type.
    EXPECT_DEATH(m.getU(0, 0), "assert failed: 'type == zmatU32'");
}

TEST(ZMat, AllocRefusesUnknownTypeAndNegativeSize) {
    ZMat m;
    EXPECT_DEATH(m.alloc(2, 2, 0), "assert failed: '0'");
    EXPECT_DEATH(m.alloc(2, 2, 107), "assert failed: '0'");
    EXPECT_DEATH(m.alloc(-1, 2, zmatF64), "zmatShapeFits");
    // 65536 * 65536 * 8 is 2^35 bytes, which would wrap to 0 in 32-bit arithmetic and look like a
    // tiny allocation.
    EXPECT_DEATH(m.alloc(65536, 65536, zmatF64), "zmatShapeFits");
}

TEST(ZMat, ShapeLimitsAreComputedIn64Bits) {
    EXPECT_EQ(1, zmatShapeFits(0, 0, zmatF64));
    EXPECT_EQ(1, zmatShapeFits(1 << 14, 1 << 14, zmatU32));  // 2^30 bytes
    EXPECT_EQ(0, zmatShapeFits(1 << 14, 1 << 14, zmatF64));  // 2^31 bytes
    EXPECT_EQ(0, zmatShapeFits(65536, 65536, zmatU32));      // 2^34, which is 0 in 32 bits
    EXPECT_EQ(0, zmatShapeFits(INT32_MAX, 0, zmatC64));      // the column stride alone
    EXPECT_EQ(0, zmatShapeFits(-1, 0, zmatF64));
    EXPECT_EQ(0, zmatShapeFits(1, 1, 0));
}

TEST(ZMat, CopyIsDeep) {
    ZMat a(2, 2, zmatF64);
    a.getD(1, 0) = 3.0;
    ZMat b(a);
    ZMat c;
    c = a;
    EXPECT_NE(a.data, b.data);
    EXPECT_NE(a.data, c.data);
    EXPECT_EQ(1, b.binaryCompare(a));
    EXPECT_EQ(1, c.binaryCompare(a));
    b.getD(1, 0) = 4.0;
    c.getD(1, 0) = 5.0;
    EXPECT_EQ(3.0, a.getD(1, 0));
    // Assigning or copying a matrix to itself must not release the buffer it is about to read; the
    // 5.0 has to survive both calls.
    c = c;
    c.copy(c);
    EXPECT_EQ(5.0, c.getD(1, 0));
    ZMat empty;
    // Copying from an empty matrix drops the old type and buffer as well as the shape.
    c.copy(empty);
    EXPECT_EQ(0, c.type);
    EXPECT_EQ(nullptr, c.data);
    ZMat d(empty);
    EXPECT_EQ(0, d.type);
    b = empty;
    EXPECT_EQ(0, b.rows);
}

TEST(ZMat, CopyFamilyReusesOnlyAMatchingBuffer) {
    const double p[6] = {1, 2, 3, 4, 5, 6};
    std::vector<char> storage;
    ZMat m;
    useForeignBuffer(m, storage, 2, 3, zmatF64);
    m.copyD(p, 2, 3);
    EXPECT_EQ(storage.data(), m.data);
    EXPECT_EQ(1, m.flags);
    EXPECT_EQ(6.0, m.getD(1, 2));

    // A 3 x 2 and a 2 x 3 matrix both take 48 bytes, so it is the shape, not the byte count, that
    // decides whether the buffer is reused. The mismatch moves m to a buffer of its own and flags
    // goes from 1 to 0.
    useForeignBuffer(m, storage, 3, 2, zmatF64);
    m.copyD(p, 2, 3);
    EXPECT_NE(storage.data(), m.data);
    EXPECT_EQ(0, m.flags);
    EXPECT_EQ(2, m.rows);
    EXPECT_EQ(5.0, m.getD(0, 2));
    // The foreign storage must stay untouched; writing into it would have left p[0] = 1 here.
    EXPECT_EQ(0.0, ((double*)storage.data())[0]);

    const FComplex q[2] = {{1, 2}, {3, 4}};
    m.copyFC(q, 1, 2);
    EXPECT_EQ(zmatC32, m.type);
    EXPECT_EQ(4.0f, m.getFC(0, 1).im);
}

TEST(ZMat, CopyDataChecksTypeAndKeepsShape) {
    ZMat m(2, 1, zmatS32);
    const int32_t p[2] = {-4, 9};
    // No dimensions are passed: the count comes from the matrix, so the source array must hold
    // rows * cols elements.
    m.copyDataI(p);
    EXPECT_EQ(9, m.getI(1, 0));
    const double d[2] = {1, 2};
    EXPECT_DEATH(m.copyDataD(d), "assert failed: 'type == zmatF64'");
    const uint32_t u[2] = {1, 2};
    EXPECT_DEATH(m.copyDataU(u), "assert failed: 'type == zmatU32'");
}

TEST(ZMat, CopyDataRow) {
    ZMat src(3, 2, zmatF64), dst(2, 2, zmatF64);
    src.getD(2, 0) = 7;
    src.getD(2, 1) = 8;
    // Arguments are source matrix, source row, destination row. The row counts may differ, as 3
    // and 2 do here, but type and column count must match.
    dst.copyDataRow(src, 2, 1);
    EXPECT_EQ(7.0, dst.getD(1, 0));
    EXPECT_EQ(8.0, dst.getD(1, 1));
    EXPECT_EQ(0.0, dst.getD(0, 0));
    ZMat other(3, 3, zmatF64);
    EXPECT_DEATH(dst.copyDataRow(other, 0, 0), "type == src.type && cols == src.cols");
    EXPECT_DEATH(dst.copyDataRow(src, 3, 0), "row < rows");
}

// Counts up from first down each column, so filled(2, 3, 1) has rows (1, 3, 5) and (2, 4, 6).
ZMat filled(int rows, int cols, double first) {
    ZMat m(rows, cols, zmatF64);
    for (int c = 0; c < cols; c++)
        for (int r = 0; r < rows; r++) m.getD(r, c) = first++;
    return m;
}

// Takes the expected cells row by row, the way they read on paper, for double matrices only. The
// shape is asserted first because a wrong one would make the loops index outside the matrix or the
// list; the stride check demands columns packed without padding.
void expectCells(const ZMat& m, int rows, int cols, std::vector<double> rowMajor) {
    ASSERT_EQ(rows, m.rows);
    ASSERT_EQ(cols, m.cols);
    EXPECT_EQ(rows * 8, m.colStride);
    for (int r = 0; r < rows; r++)
        for (int c = 0; c < cols; c++) EXPECT_EQ(rowMajor[r * cols + c], m.getD(r, c)) << r << "," << c;
}

TEST(ZMat, GrowColumns) {
    ZMat m;
    m.growCol(filled(4, 1, 1));
    expectCells(m, 4, 1, {1, 2, 3, 4});

    ZMat s = filled(2, 2, 1);  // columns (1,2) (3,4)
    // The added column is taller, so the matrix grows to 3 rows and the two old columns are padded
    // with 0 at the bottom.
    s.growCol(filled(3, 1, 5));
    expectCells(s, 3, 3, {1, 3, 5, 2, 4, 6, 0, 0, 7});

    ZMat t = filled(2, 1, 1);
    // A scalar grows the matrix by a full column with the value in row 0 and zeros below.
    t.growCol(9.0);
    expectCells(t, 2, 2, {1, 9, 2, 0});
    // The argument is the matrix being enlarged, so its old cells must be read before its buffer
    // is replaced.
    t.growCol(t);
    expectCells(t, 2, 4, {1, 9, 1, 9, 2, 0, 2, 0});
}

TEST(ZMat, GrowRows) {
    ZMat m = filled(2, 3, 1);  // rows (1,3,5) (2,4,6)
    m.growRow(7.0);
    expectCells(m, 3, 3, {1, 3, 5, 2, 4, 6, 7, 0, 0});

    ZMat n = filled(1, 1, 1);
    // Growing downwards widens too: the 1 x 1 matrix takes the 2 columns of the lower one, and its
    // new cell (0, 1) is 0.
    n.growRow(filled(2, 2, 2));
    expectCells(n, 3, 2, {1, 0, 2, 4, 3, 5});

    ZMat e;
    e.growRow(5.0);
    expectCells(e, 1, 1, {5});

    ZMat i(1, 1, zmatS32);
    // The bars are escaped because the expected message is a regular expression, where a bare bar
    // means alternation.
    EXPECT_DEATH(i.growRow(filled(1, 1, 0)), "type == 0 \\|\\| type == botMat.type");
    EXPECT_DEATH(i.growCol(filled(1, 1, 0)), "type == 0 \\|\\| type == rightMat.type");
}

TEST(ZMat, FlipOrderWritesRows) {
    ZMat m = filled(2, 3, 1);  // column-major 1..6
    m.flipOrder();
    // The order is checked in raw memory: the six doubles now run along the rows while the row
    // count stays 2.
    const double* p = (const double*)m.data;
    EXPECT_EQ(std::vector<double>({1, 3, 5, 2, 4, 6}), std::vector<double>(p, p + 6));
    EXPECT_EQ(2, m.rows);
}

TEST(ZMat, BinaryCompare) {
    ZMat a = filled(2, 2, 1), b = filled(2, 2, 1);
    EXPECT_EQ(1, a.binaryCompare(b));
    // Flipping a single bit of the first element is enough to make the matrices differ.
    b.data[3] ^= 1;
    EXPECT_EQ(0, a.binaryCompare(b));
    ZMat z(1, 1, zmatF64), nz(1, 1, zmatF64);
    // Negative zero equals zero as a number but differs in its sign bit, so a byte comparison
    // tells them apart. Two NaNs with the same bits, further down, compare equal for the same
    // reason.
    nz.getD(0, 0) = -0.0;
    EXPECT_EQ(0, z.binaryCompare(nz));
    // Type and shape count as well as bytes: these pairs hold equally many bytes, all zero, and
    // still differ.
    EXPECT_EQ(0, ZMat(2, 2, zmatS32).binaryCompare(ZMat(2, 2, zmatU32)));
    EXPECT_EQ(0, ZMat(1, 4, zmatF64).binaryCompare(ZMat(4, 1, zmatF64)));
    EXPECT_EQ(1, ZMat().binaryCompare(ZMat()));
    ZMat n1(1, 1, zmatF64), n2(1, 1, zmatF64);
    n1.getD(0, 0) = n2.getD(0, 0) = std::nan("");
    EXPECT_EQ(1, n1.binaryCompare(n2));
}

TEST(ZMat, ZeroKeepsShape) {
    ZMat m = filled(2, 2, 1);
    m.zero();
    expectCells(m, 2, 2, {0, 0, 0, 0});
    EXPECT_EQ(zmatF64, m.type);
}

}  // namespace
