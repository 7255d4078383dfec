/*
 * Checks the free functions on ZMat for products, elementwise arithmetic, transposes, row and
 * column work and the random start of a factorization. Small matrices are built from literal rows
 * or ints, passed through one operation and compared cell by cell. Besides the values, the tests
 * fix when an output's buffer is kept or replaced, when an input may also be the output, and which
 * operands stop the program with an assertion. Integer cases pin down wrapping, truncation and
 * division by zero.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <limits>
#include <vector>

#include "zmat.h"
#include "zmat_fixture.h"

namespace {

// A zmatF64 matrix from its rows.
ZMat rowsOf(std::vector<std::vector<double>> rows) {
    // The first row sets the column count, so later rows must be at least as long. An empty list
    // gives a 0x0 matrix.
    ZMat m((int)rows.size(), rows.empty() ? 0 : (int)rows[0].size(), zmatF64);
    for (int r = 0; r < m.rows; r++)
        for (int c = 0; c < m.cols; c++) m.getD(r, c) = rows[r][c];
    return m;
}

// Builds a single row. The 64-bit cells let one kind of list hold both INT32_MIN and UINT32_MAX
// before they are narrowed to the matrix type.
ZMat intsOf(int type, std::vector<int64_t> cells) {
    ZMat m(1, (int)cells.size(), type);
    for (int c = 0; c < m.cols; c++) {
        if (type == zmatU32) m.getU(0, c) = (uint32_t)cells[c];
        else m.getI(0, c) = (int32_t)cells[c];
    }
    return m;
}

void expectRows(const ZMat& m, std::vector<std::vector<double>> rows) {
    // The sizes are fatal checks because the loops index the expected rows by the matrix's shape.
    // They end this helper, not the calling test.
    ASSERT_EQ((int)rows.size(), m.rows);
    for (int r = 0; r < m.rows; r++) {
        ASSERT_EQ((int)rows[r].size(), m.cols);
        for (int c = 0; c < m.cols; c++) EXPECT_DOUBLE_EQ(rows[r][c], m.fetchD(r, c)) << r << "," << c;
    }
}

TEST(ZMatOps, ProductOfDoubles) {
    // Unequal shapes, 2x3 and 3x4, expose a mix-up of rows and columns. The first cell is 1 * 1 +
    // 2 * 0 + 3 * 1 = 4.
    ZMat a = rowsOf({{1, 2, 3}, {4, 5, 6}});
    ZMat b = rowsOf({{1, 0, 2, -1}, {0, 1, 1, 0}, {1, 1, 0, 2}});
    ZMat out;
    zmatMul(a, b, out);
    EXPECT_EQ(zmatF64, out.type);
    expectRows(out, {{4, 5, 4, 5}, {10, 11, 13, 8}});
}

TEST(ZMatOps, ProductsInTheElementType) {
    ZMat a(1, 1, zmatC64), b(1, 1, zmatC64), out;
    // (1+2i)(3+4i) = 3 - 8 + (4 + 6)i = -5+10i.
    a.getDC(0, 0) = DComplex{1, 2};
    b.getDC(0, 0) = DComplex{3, 4};
    zmatMul(a, b, out);
    EXPECT_EQ(-5.0, out.getDC(0, 0).re);
    EXPECT_EQ(10.0, out.getDC(0, 0).im);

    ZMat fa(1, 2, zmatC32), fb(2, 1, zmatC32), fo;
    fa.getFC(0, 0) = FComplex{1, 1};
    fa.getFC(0, 1) = FComplex{0, 2};
    fb.getFC(0, 0) = FComplex{2, 0};
    fb.getFC(1, 0) = FComplex{1, -1};
    zmatMul(fa, fb, fo);  // (1+i)2 + 2i(1-i) = (2+2i) + (2+2i)
    EXPECT_EQ(4.0f, fo.getFC(0, 0).re);
    EXPECT_EQ(4.0f, fo.getFC(0, 0).im);

    ZMat ia = intsOf(zmatS32, {65536}), ib(1, 1, zmatS32), io;
    ib.getI(0, 0) = 65536;
    zmatMul(ia, ib, io);
    EXPECT_EQ(0, io.getI(0, 0));  // wraps in 32 bits

    ZMat ua = intsOf(zmatU32, {3, 4}), ub(2, 1, zmatU32), uo;
    ub.getU(0, 0) = 4000000000u;
    ub.getU(1, 0) = 1;
    zmatMul(ua, ub, uo);
    // The true sum 12000000004 keeps its low 32 bits, 3410065412. Forming it in 64 bits here makes
    // the expected wrap explicit.
    EXPECT_EQ((uint32_t)(3ull * 4000000000ull + 4), uo.getU(0, 0));
}

TEST(ZMatOps, ProductWithEmptyInnerDimensionIsZero) {
    // With nothing to add up, the product is still a full 2x3 matrix and its cells must be set to
    // zero.
    ZMat a(2, 0, zmatF64), b(0, 3, zmatF64), out;
    zmatMul(a, b, out);
    expectRows(out, {{0, 0, 0}, {0, 0, 0}});
    ZMat none, noneOut;
    zmatMul(none, none, noneOut);
    EXPECT_EQ(0, noneOut.type);
}

TEST(ZMatOps, ProductRefusesMismatchAndAliasing) {
    // b has the wrong row count for a, while c fits in shape and differs just in type. The last
    // call below names one matrix as input and output, which a product cannot allow since it would
    // overwrite cells it still has to read.
    ZMat a(2, 3, zmatF64), b(2, 3, zmatF64), c(3, 3, zmatS32), sq(2, 2, zmatF64), out;
    EXPECT_DEATH(zmatMul(a, b, out), "lft.cols == rgt.rows && lft.type == rgt.type");
    EXPECT_DEATH(zmatMul(a, c, out), "lft.cols == rgt.rows && lft.type == rgt.type");
    EXPECT_DEATH(zmatMul(sq, sq, sq), "assert failed");
}

// Every operation that follows the output reuse rule keeps an output of the
// result's shape and type and reallocates one of another type.
TEST(ZMatOps, OutputReuseRule) {
    ZMat a = rowsOf({{1, 2, 3}, {4, 5, 6}});
    ZMat b = rowsOf({{1, 1, 1}, {2, 2, 2}});
    ZMat sq = rowsOf({{1, 2}, {3, 4}, {5, 6}});
    ZMat col = rowsOf({{1}, {2}, {3}});
    struct Case {
        const char* name;
        std::function<void(ZMat&)> run;
        int rows, cols;
        std::vector<std::vector<double>> expect;
    } cases[] = {
        {"mul", [&](ZMat& o) { zmatMul(a, sq, o); }, 2, 2, {{22, 28}, {49, 64}}},
        {"transpose", [&](ZMat& o) { zmatTranspose(a, o); }, 3, 2, {{1, 4}, {2, 5}, {3, 6}}},
        {"transpose column", [&](ZMat& o) { zmatTranspose(col, o); }, 1, 3, {{1, 2, 3}}},
        {"scalar", [&](ZMat& o) { zmatScalarMul(a, 2.0, o); }, 2, 3, {{2, 4, 6}, {8, 10, 12}}},
        {"add", [&](ZMat& o) { zmatAdd(a, b, o); }, 2, 3, {{2, 3, 4}, {6, 7, 8}}},
        {"sub", [&](ZMat& o) { zmatSub(a, b, o); }, 2, 3, {{0, 1, 2}, {2, 3, 4}}},
        {"elem mul", [&](ZMat& o) { zmatElemMul(a, b, o); }, 2, 3, {{1, 2, 3}, {8, 10, 12}}},
        {"elem div", [&](ZMat& o) { zmatElemDiv(a, b, o); }, 2, 3, {{1, 2, 3}, {2, 2.5, 3}}},
        {"column", [&](ZMat& o) { zmatGetCol(a, 1, o); }, 2, 1, {{2}, {5}}},
        {"row", [&](ZMat& o) { zmatGetRow(sq, 1, o); }, 1, 2, {{3, 4}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Declared before the matrix that points into it, so the matrix is destroyed first.
        std::vector<char> storage;
        ZMat out;
        // Gives the output the result's shape and type on memory the test owns, so comparing the
        // data pointer shows whether the buffer was kept.
        useForeignBuffer(out, storage, c.rows, c.cols, zmatF64);
        c.run(out);
        EXPECT_EQ(storage.data(), out.data);
        expectRows(out, c.expect);
        // Run again on an output already holding the result: an operation that added to old cells
        // would double them.
        c.run(out);
        EXPECT_EQ(storage.data(), out.data);

        // The shape is right but the element type is float, so the buffer must be given up and
        // flags return to 0 with the new one.
        useForeignBuffer(out, storage, c.rows, c.cols, zmatF32);
        c.run(out);
        EXPECT_NE(storage.data(), out.data);
        EXPECT_EQ(zmatF64, out.type);
        EXPECT_EQ(0, out.flags);
        expectRows(out, c.expect);

        ZMat fresh;
        c.run(fresh);
        expectRows(fresh, c.expect);
    }
}

TEST(ZMatOps, DiagonalConversionsAlwaysReallocate) {
    ZMat vec = rowsOf({{2}, {3}});
    std::vector<char> storage;
    ZMat out;
    // Already the right shape and type, yet these two conversions must replace the buffer, unlike
    // the operations in the test above.
    useForeignBuffer(out, storage, 2, 2, zmatF64);
    zmatVectorToDiagonalMatrix(vec, out);
    EXPECT_NE(storage.data(), out.data);
    expectRows(out, {{2, 0}, {0, 3}});

    // The diagonal of a 2x3 matrix has min(2, 3) = 2 cells, here 1 and 5.
    ZMat m = rowsOf({{1, 2, 3}, {4, 5, 6}});
    useForeignBuffer(out, storage, 2, 1, zmatF64);
    zmatDiagonalMatrixToVector(m, out);
    EXPECT_NE(storage.data(), out.data);
    expectRows(out, {{1}, {5}});

    ZMat ints(2, 1, zmatS32);
    EXPECT_DEATH(zmatVectorToDiagonalMatrix(ints, out), "vec.type == zmatF64");
    EXPECT_DEATH(zmatDiagonalMatrixToVector(ints, out), "mat.type == zmatF64");
}

TEST(ZMatOps, ElementwiseAcceptsAnInputAsOutput) {
    ZMat a = rowsOf({{1, 2}, {3, 4}});
    ZMat b = rowsOf({{10, 20}, {30, 40}});
    void* before = a.data;
    // Each result cell depends just on the cells at the same place, so writing over an input is
    // allowed, and the buffer must stay the same.
    zmatAdd(a, b, a);
    EXPECT_EQ(before, a.data);
    expectRows(a, {{11, 22}, {33, 44}});
    // The output is the divisor here: 11 / 10, 22 / 20, 33 / 30 and 44 / 40 each give 1.1.
    zmatElemDiv(a, b, b);
    expectRows(b, {{1.1, 1.1}, {1.1, 1.1}});
    zmatElemMul(a, a, a);
    expectRows(a, {{121, 484}, {1089, 1936}});
    zmatScalarMul(a, 0.5, a);
    expectRows(a, {{60.5, 242}, {544.5, 968}});
}

TEST(ZMatOps, ElementwiseChecksOperands) {
    ZMat a(2, 2, zmatF64), tall(3, 2, zmatF64), wide(2, 3, zmatF64), ints(2, 2, zmatS32), out;
    EXPECT_DEATH(zmatAdd(a, tall, out), "lft.rows == rgt.rows");
    EXPECT_DEATH(zmatSub(a, wide, out), "lft.cols == rgt.cols");
    EXPECT_DEATH(zmatElemMul(a, ints, out), "lft.type == rgt.type");
    // Matching shapes do not help when there are no rows: the element range assertion still fires,
    // so callers have to keep empty matrices away from these operations.
    ZMat e1(0, 2, zmatF64), e2(0, 2, zmatF64);
    EXPECT_DEATH(zmatElemDiv(e1, e2, out), "row >= 0 && row < rows");
}

TEST(ZMatOps, IntegerElementwiseWrapsAndDividesSafely) {
    // Division has the special cases. It truncates towards zero, so -7 / 2 is -3. INT32_MIN / -1
    // does not fit in 32 bits and yields INT32_MIN, and dividing by 0 yields 0 instead of
    // trapping. 4000000000 / 3 has to be unsigned, as the same bits are negative in int.
    struct Case {
        const char* name;
        int type;
        void (*op)(const ZMat&, const ZMat&, ZMat&);
        std::vector<int64_t> lft, rgt, expect;
    } cases[] = {
        {"s32 add wraps", zmatS32, zmatAdd, {INT32_MAX, -5}, {1, 3}, {INT32_MIN, -2}},
        {"s32 sub wraps", zmatS32, zmatSub, {INT32_MIN, 7}, {1, 9}, {INT32_MAX, -2}},
        {"s32 mul wraps", zmatS32, zmatElemMul, {65536, -3}, {65536, 7}, {0, -21}},
        {"u32 sub wraps", zmatU32, zmatSub, {0, 10}, {1, 3}, {UINT32_MAX, 7}},
        {"u32 add wraps", zmatU32, zmatAdd, {UINT32_MAX, 1}, {2, 1}, {1, 2}},
        {"s32 div truncates", zmatS32, zmatElemDiv, {-7, 7, INT32_MIN, 5}, {2, -2, -1, 0}, {-3, -3, INT32_MIN, 0}},
        {"u32 div unsigned", zmatU32, zmatElemDiv, {4000000000u, 9, 5}, {3, 2, 0}, {1333333333, 4, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ZMat out;
        c.op(intsOf(c.type, c.lft), intsOf(c.type, c.rgt), out);
        ASSERT_EQ(c.type, out.type);
        for (int k = 0; k < out.cols; k++) {
            if (c.type == zmatU32) EXPECT_EQ((uint32_t)c.expect[k], out.getU(0, k)) << k;
            else EXPECT_EQ((int32_t)c.expect[k], out.getI(0, k)) << k;
        }
    }
}

TEST(ZMatOps, ComplexElementwise) {
    ZMat a(1, 1, zmatC32), b(1, 1, zmatC32), out;
    a.getFC(0, 0) = FComplex{1, 2};
    b.getFC(0, 0) = FComplex{3, 4};
    // (1+2i)(3-4i) / 25 = (11+2i) / 25, which is 0.44+0.08i.
    zmatElemDiv(a, b, out);
    EXPECT_FLOAT_EQ(0.44f, out.getFC(0, 0).re);
    EXPECT_FLOAT_EQ(0.08f, out.getFC(0, 0).im);
    zmatElemMul(a, b, out);
    EXPECT_EQ(-5.0f, out.getFC(0, 0).re);
    EXPECT_EQ(10.0f, out.getFC(0, 0).im);

    ZMat c(1, 2, zmatC64), d(1, 2, zmatC64), o2;
    c.getDC(0, 0) = DComplex{-5, 10};
    c.getDC(0, 1) = DComplex{1, 0};
    d.getDC(0, 0) = DComplex{3, 4};
    d.getDC(0, 1) = DComplex{0, 1};
    zmatElemDiv(c, d, o2);  // (-5+10i)/(3+4i) = 1+2i; 1/i = -i
    EXPECT_DOUBLE_EQ(1.0, o2.getDC(0, 0).re);
    EXPECT_DOUBLE_EQ(2.0, o2.getDC(0, 0).im);
    EXPECT_DOUBLE_EQ(0.0, o2.getDC(0, 1).re);
    EXPECT_DOUBLE_EQ(-1.0, o2.getDC(0, 1).im);
    zmatSub(c, d, o2);
    EXPECT_EQ(-8.0, o2.getDC(0, 0).re);
    EXPECT_EQ(-1.0, o2.getDC(0, 1).im);
}

TEST(ZMatOps, ScalarMultiplicationPerType) {
    ZMat u = intsOf(zmatU32, {5, 3}), s = intsOf(zmatS32, {3, -3, 2000000000}), out;
    // The output passes from one type to the next through this test, so each call also has to set
    // it up anew where needed.
    zmatScalarMul(u, -1.0, out);
    EXPECT_EQ(4294967291u, out.getU(0, 0));  // low 32 bits of -5
    // 3 * 2.5 = 7.5 is cut to 7, not rounded to 8; the int case below shows the same towards zero
    // for -7.5.
    zmatScalarMul(u, 2.5, out);
    EXPECT_EQ(7u, out.getU(0, 1));
    zmatScalarMul(s, 2.5, out);
    EXPECT_EQ(7, out.getI(0, 0));
    EXPECT_EQ(-7, out.getI(0, 1));
    EXPECT_EQ(INT32_MAX, out.getI(0, 2));  // saturated, not undefined
    ZMat f(1, 1, zmatF32);
    f.getF(0, 0) = 1.0f;
    // The result must equal 0.1 rounded to float.
    zmatScalarMul(f, 0.1, out);
    EXPECT_EQ((float)0.1, out.getF(0, 0));
    ZMat z(1, 1, zmatC64);
    z.getDC(0, 0) = DComplex{1, -2};
    zmatScalarMul(z, 3, out);
    EXPECT_EQ(3.0, out.getDC(0, 0).re);
    EXPECT_EQ(-6.0, out.getDC(0, 0).im);
}

TEST(ZMatOps, DotProduct) {
    // 1 * 4 + 2 * 5 + 3 * 6 = 32, for rows here and for columns on the next line.
    EXPECT_EQ(32.0, zmatDot(intsOf(zmatS32, {1, 2, 3}), intsOf(zmatS32, {4, 5, 6})));
    EXPECT_EQ(32.0, zmatDot(rowsOf({{1}, {2}, {3}}), rowsOf({{4}, {5}, {6}})));
    EXPECT_EQ(0.0, zmatDot(ZMat(1, 0, zmatF64), ZMat(1, 0, zmatF64)));
    EXPECT_EQ(0.0, zmatDot(ZMat(0, 1, zmatF64), ZMat(0, 1, zmatF64)));
    // each product is formed in the element type before the double sum
    EXPECT_EQ(0.0, zmatDot(intsOf(zmatS32, {65536}), intsOf(zmatS32, {65536})));
    // Each product fits in 32 bits but their sum does not, so the sum must be kept in double.
    EXPECT_EQ(8000000000.0, zmatDot(intsOf(zmatU32, {4000000000u, 4000000000u}), intsOf(zmatU32, {1, 1})));
    ZMat f1(1, 1, zmatF32), f2(1, 1, zmatF32);
    // The square of 1 + 2^-12 is 1 + 2^-11 + 2^-24. The last term is half a float step, and
    // rounding to even drops it.
    f1.getF(0, 0) = f2.getF(0, 0) = 1.0f + 1.0f / 4096;
    EXPECT_EQ(1.0 + 1.0 / 2048, zmatDot(f1, f2));  // the 2^-24 term is lost in float

    // The operands must be vectors of one shape and of a real type: a 2x2 matrix, complex cells,
    // and a row with a column are each refused.
    EXPECT_DEATH(zmatDot(rowsOf({{1, 2}, {3, 4}}), rowsOf({{1, 2}, {3, 4}})), "assert failed: '0'");
    EXPECT_DEATH(zmatDot(ZMat(1, 2, zmatC64), ZMat(1, 2, zmatC64)), "assert failed: '0'");
    EXPECT_DEATH(zmatDot(ZMat(1, 2, zmatF64), ZMat(2, 1, zmatF64)), "lft.rows == rgt.rows");
}

TEST(ZMatOps, Identity) {
    // Filled with fives so that cells off the diagonal have to be cleared and not merely assumed
    // to be zero.
    ZMat m = rowsOf({{5, 5, 5}, {5, 5, 5}, {5, 5, 5}});
    zmatIdentity(m);
    expectRows(m, {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}});
    ZMat r(2, 3, zmatF64), i(2, 2, zmatS32);
    EXPECT_DEATH(zmatIdentity(r), "mat.rows == mat.cols");
    EXPECT_DEATH(zmatIdentity(i), "mat.type == zmatF64");
}

TEST(ZMatOps, TransposeOfEmptyShapes) {
    ZMat in(3, 0, zmatS32), out;
    zmatTranspose(in, out);
    EXPECT_EQ(0, out.rows);
    EXPECT_EQ(3, out.cols);
    EXPECT_EQ(zmatS32, out.type);
    ZMat c(2, 1, zmatC64);
    c.getDC(1, 0) = DComplex{7, 8};
    zmatTranspose(c, out);
    // The imaginary part keeps its sign, so this is a plain transpose without conjugation.
    EXPECT_EQ(8.0, out.getDC(0, 1).im);
}

TEST(ZMatOps, RowsAndColumnsOutOfRangeAssert) {
    // Indices 4 and 3 are the first ones outside; with unequal sides, a check against the wrong
    // dimension would let row 3 through.
    ZMat m(3, 4, zmatF64), out;
    EXPECT_DEATH(zmatGetCol(m, 4, out), "col < cols");
    EXPECT_DEATH(zmatGetRow(m, 3, out), "row < rows");
}

TEST(ZMatOps, SortColumnsByFirstRow) {
    // The tens in the second row show that whole columns move, not just the keys in row 0.
    ZMat m = rowsOf({{3, 1, 2}, {30, 10, 20}});
    zmatSortColsByRow0Value(m);
    expectRows(m, {{1, 2, 3}, {10, 20, 30}});

    const double nan = std::numeric_limits<double>::quiet_NaN();
    // NaN compares false with everything, which gives an ordinary less-than sort no consistent
    // order. Both NaN columns are expected behind the numbers.
    ZMat n = rowsOf({{2, nan, 1, nan, 0}});
    zmatSortColsByRow0Value(n);
    EXPECT_EQ(0.0, n.getD(0, 0));
    EXPECT_EQ(1.0, n.getD(0, 1));
    EXPECT_EQ(2.0, n.getD(0, 2));
    EXPECT_TRUE(std::isnan(n.getD(0, 3)));
    EXPECT_TRUE(std::isnan(n.getD(0, 4)));

    // Without rows there is no key to read, and the matrix must simply stay as it is.
    ZMat empty(0, 3, zmatF64);
    zmatSortColsByRow0Value(empty);
    EXPECT_EQ(3, empty.cols);
    ZMat ints(1, 2, zmatS32);
    EXPECT_DEATH(zmatSortColsByRow0Value(ints), "mat.type == zmatF64");
}

TEST(ZMatOps, ReverseColumns) {
    // With five columns the middle one stays in place; the four columns below have no middle and
    // are exchanged in two pairs.
    ZMat m = rowsOf({{0, 1, 2, 3, 4}, {10, 11, 12, 13, 14}});
    zmatReverseCols(m);
    expectRows(m, {{4, 3, 2, 1, 0}, {14, 13, 12, 11, 10}});
    ZMat e = rowsOf({{4, 5, 6, 7}});
    zmatReverseCols(e);
    expectRows(e, {{7, 6, 5, 4}});
    ZMat one = rowsOf({{9}});
    zmatReverseCols(one);
    expectRows(one, {{9}});
}

TEST(ZMatOps, NormalizeColumnsSumOne) {
    ZMat d = rowsOf({{1, 2}, {3, 2}});
    d.normalizeColumnsSumOne();
    expectRows(d, {{0.25, 0.5}, {0.75, 0.5}});

    ZMat i(2, 2, zmatS32);
    // Column 0 sums to 4, and 1/4 and 3/4 both truncate to 0 in int, so an integer column need not
    // sum to one afterwards.
    i.getI(0, 0) = 1;
    i.getI(1, 0) = 3;
    i.getI(0, 1) = 4;  // column (4, 0) sums to 4: (1, 0)
    i.normalizeColumnsSumOne();
    EXPECT_EQ(0, i.getI(0, 0));
    EXPECT_EQ(0, i.getI(1, 0));
    EXPECT_EQ(1, i.getI(0, 1));

    // a zero sum gives a defined integer result (0/0 is NaN, then 0)
    ZMat z(2, 1, zmatU32);
    z.normalizeColumnsSumOne();
    EXPECT_EQ(0u, z.getU(0, 0));

    ZMat f(2, 1, zmatF32);
    f.getF(0, 0) = 1;
    f.getF(1, 0) = 2;
    f.normalizeColumnsSumOne();
    // The quotient is formed in double and rounded to float once.
    EXPECT_EQ((float)(1.0 / 3.0), f.getF(0, 0));

    ZMat c(2, 1, zmatC64);
    EXPECT_DEATH(c.normalizeColumnsSumOne(), "assert failed: '0'");
    // A complex matrix is refused when it has a column to normalize; with none, the call passes
    // without doing anything.
    ZMat noCols(2, 0, zmatC64);
    noCols.normalizeColumnsSumOne();
}

TEST(ZMatOps, NonNegativeFactorStart) {
    ZMat input(3, 4, zmatF32);
    for (int r = 0; r < 3; r++)
        for (int c = 0; c < 4; c++) input.getF(r, c) = (float)(r + c);
    ZMat before(input);
    // The outputs start with a wrong shape, no type, or old contents, so the function has to
    // prepare each of them itself.
    ZMat arch(5, 5, zmatF64), coef, err;
    err.growRow(1.0);

    srand(7);
    std::vector<float> draws;
    // Repeats the expected draws in advance: 3 for an archetype column and 4 for its coefficient
    // row, twice, 14 in all. The same seed is set again before the call, so the order of draws in
    // the function is part of what is checked.
    for (int i = 0; i < 2 * (3 + 4); i++) draws.push_back((float)(rand() % 32000) / 32000.f);
    srand(7);
    zmatNonNegativeFactorStart(input, arch, coef, err, 2);

    EXPECT_EQ(1, input.binaryCompare(before));  // the input is left as it was
    ASSERT_EQ(3, arch.rows);
    ASSERT_EQ(2, arch.cols);
    ASSERT_EQ(2, coef.rows);
    ASSERT_EQ(4, coef.cols);
    // The error matrix takes the input's shape in float with its cells cleared, dropping the row
    // it started with.
    EXPECT_EQ(1, err.binaryCompare(ZMat(3, 4, zmatF32)));
    EXPECT_EQ(zmatF32, arch.type);
    EXPECT_EQ(zmatF32, coef.type);
    size_t k = 0;
    for (int i = 0; i < 2; i++) {
        // An archetype column is scaled to sum to one, whereas the coefficients below stay as
        // drawn.
        double sum = draws[k] + draws[k + 1] + draws[k + 2];
        for (int r = 0; r < 3; r++) EXPECT_FLOAT_EQ((float)(draws[k + r] / sum), arch.getF(r, i));
        k += 3;
        for (int c = 0; c < 4; c++) EXPECT_EQ(draws[k + c], coef.getF(i, c));
        k += 4;
    }
}

TEST(ZMatOps, NonNegativeFactorStartWithNoArchetypesDrawsNothing) {
    ZMat input(3, 4, zmatF32), arch, coef, err;
    srand(11);
    // With the same seed set again, the next rand after the call gives this value just if the call
    // drew nothing.
    int first = rand();
    srand(11);
    zmatNonNegativeFactorStart(input, arch, coef, err, 0);
    EXPECT_EQ(first, rand());
    EXPECT_EQ(3, arch.rows);
    EXPECT_EQ(0, arch.cols);
    EXPECT_EQ(0, coef.rows);
    EXPECT_EQ(4, coef.cols);
    ZMat doubles(2, 2, zmatF64);
    EXPECT_DEATH(zmatNonNegativeFactorStart(doubles, arch, coef, err, 1), "inputMat.type == zmatF32");
}

}  // namespace
