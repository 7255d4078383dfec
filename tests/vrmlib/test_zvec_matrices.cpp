/*
 * Checks 2 x 2, 3 x 3 and 4 x 4 matrices in float and double against results worked out here.
 * Elements are stored column by column, so row r of column c is m[c * n + r], and the arrays below
 * are written in that order. Operations such as cat, inverse and transpose change the matrix they
 * are called on, so a test copies a matrix first when it still needs the original.
 */
#include "zvec.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Column-major product computed independently of the library.
void naiveProduct(const float* a, const float* b, float* out, int n) {
    // Sums in double and rounds once at the end, so the reference adds hardly any error of its
    // own. out must not overlap a or b, which are still being read while it is written.
    for (int r = 0; r < n; r++)
        for (int c = 0; c < n; c++) {
            double s = 0;
            for (int k = 0; k < n; k++) s += (double)a[k * n + r] * b[c * n + k];
            out[c * n + r] = (float)s;
        }
}

// Multiplies a copy, because cat overwrites its left operand. Diagonal elements lie n + 1 apart:
// 0, 4 and 8 for n = 3.
template <typename M>
void expectIdentityProduct(const M& a, const M& inv, int n, double tol) {
    M p = a;
    p.cat(inv);
    for (int i = 0; i < n * n; i++) EXPECT_NEAR(p.m[i], (i % (n + 1) == 0) ? 1.0 : 0.0, tol) << i;
}

TEST(Mat, DefaultIsIdentityAndArraysCopyInMemoryOrder) {
    FMat2 f2;
    EXPECT_EQ(f2.m[0], 1.f);
    EXPECT_EQ(f2.m[1], 0.f);
    EXPECT_EQ(f2.m[3], 1.f);
    for (int i = 0; i < 16; i++) EXPECT_EQ(DMat4().m[i], (i % 5 == 0) ? 1.0 : 0.0);
    for (int i = 0; i < 9; i++) EXPECT_EQ(FMat3::Identity.m[i], (i % 4 == 0) ? 1.f : 0.f);
    EXPECT_EQ(DMat4::Identity.m[15], 1.0);

    float cols[3][3] = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}};  // first index selects the column
    FMat3 a(cols);
    // Multiplying by (0, 1, 0) picks out column 1, which is {4, 5, 6}, so x is 4.
    EXPECT_EQ(a.mul(FVec3(0, 1, 0)).x, 4.f);

    double d[4][4];
    for (int i = 0; i < 16; i++) d[i / 4][i % 4] = i + 0.1;
    FMat4 fromD(d);
    DMat4 back(fromD);
    // i + 0.1 loses digits on its way through float, and widening to double does not bring them
    // back, so the expected value takes the same route.
    for (int i = 0; i < 16; i++) EXPECT_EQ(back.m[i], (double)(float)(i + 0.1));
}

TEST(Mat, CatIsThisTimesOther) {
    float a[16], b[16], want[16];
    for (int i = 0; i < 16; i++) {
        a[i] = (float)(i + 1);
        // Gives small integers from -3 to 1, for example 9 % 7 - 3 = -1 for i = 3, so the products
        // stay exact in float.
        b[i] = (float)(i * i % 7 - 3);
    }
    naiveProduct(a, b, want, 4);
    FMat4 A(a), B(b);
    A.cat(B);
    for (int i = 0; i < 16; i++) EXPECT_FLOAT_EQ(A.m[i], want[i]);

    float a3[9], b3[9], w3[9];
    for (int i = 0; i < 9; i++) {
        a3[i] = (float)(2 * i - 5);
        b3[i] = (float)(i % 4 + 1);
    }
    naiveProduct(a3, b3, w3, 3);
    FMat3 A3(a3);
    A3.cat(FMat3(b3));
    for (int i = 0; i < 9; i++) EXPECT_FLOAT_EQ(A3.m[i], w3[i]);

    // The operands do not commute, so a swapped order shows: the first element is 1 x 5 + 3 x 6 =
    // 23, but 19 the other way round. For matrices, mul gives the same product as cat.
    float a2[4] = {1, 2, 3, 4}, b2[4] = {5, 6, 7, 8}, w2[4];
    naiveProduct(a2, b2, w2, 2);
    FMat2 A2(a2), B2(b2);
    A2.mul(B2);
    for (int i = 0; i < 4; i++) EXPECT_FLOAT_EQ(A2.m[i], w2[i]);
}

TEST(Mat, Mat4TimesVectors) {
    FMat4 t;
    t.m[12] = 5;
    t.m[13] = 6;
    t.m[14] = 7;
    t.m[3] = 9;  // bottom row is ignored for the 3-component product
    t.m[15] = 4;
    // Elements 12 to 14 are the translation, which is added to the point: (1 + 5, 2 + 6, 3 + 7).
    FVec3 p = t.mul(FVec3(1, 2, 3));
    EXPECT_EQ(p.x, 6.f);
    EXPECT_EQ(p.y, 8.f);
    EXPECT_EQ(p.z, 10.f);
    // A two-component vector counts as a point with z = 0, so only the translation is left in z.
    FVec3 q = t.mul(FVec2(1, 2));
    EXPECT_EQ(q.z, 7.f);
    FVec4 r = t.mul(FVec4(1, 2, 3, 1));
    // The four-component product does use the bottom row: 9 x 1 + 4 x 1 = 13.
    EXPECT_EQ(r.w, 13.f);

    float v[4] = {1, 2, 3, 1};
    t.mul(v);  // in place: every component from the old vector
    EXPECT_EQ(v[0], 6.f);
    EXPECT_EQ(v[3], 13.f);
    float in[4] = {1, 2, 3, 1}, out[4];
    t.mul(in, out);
    EXPECT_EQ(out[2], 10.f);

    DMat4 d(t);
    DVec3 dp = d.mul(DVec3(1, 2, 3));
    EXPECT_EQ(dp.y, 8.0);
    EXPECT_EQ(d.mul(DVec4(0, 0, 0, 1)).w, 4.0);
    EXPECT_EQ(d.mul(DVec2(0, 0)).x, 5.0);
}

struct Inv2Case {
    float m[4];
    int ok;
    float want[4];
};

// The inverse is refused when the determinant's magnitude is below 1e-8, and the matrix then keeps
// its values. 5e-9 is refused, while 2e-8 passes and gives 1 / 2e-8 = 5e7. A determinant of -3
// passes as well.
TEST(Mat, TwoByTwoInverseThreshold) {
    const Inv2Case cases[] = {
        {{1, 0, 0, 5e-9f}, 0, {1, 0, 0, 5e-9f}},
        {{1, 0, 0, 2e-8f}, 1, {1, 0, 0, 5e7f}},
        {{1, 0, 0, -3}, 1, {1, 0, 0, -1.f / 3}},
        {{2, 1, 1, 1}, 1, {1, -1, -1, 2}},
    };
    for (const Inv2Case& c : cases) {
        FMat2 f(c.m);
        EXPECT_EQ(f.inverse(), c.ok);
        for (int i = 0; i < 4; i++) EXPECT_FLOAT_EQ(f.m[i], c.want[i]);
        double dm[4];
        for (int i = 0; i < 4; i++) dm[i] = c.m[i];
        DMat2 d(dm);
        EXPECT_EQ(d.inverse(), std::fabs(d.determinant()) >= 1e-8 ? 1 : 0);
    }
}

struct Inv3Case {
    double diag[3];
    int fOk, dOk;
};

// The limit depends on the element type: a determinant of 0.0005 is too small for float but
// accepted for double, and 0.00005 is refused by both. A refused matrix stays as it was, so its
// diagonal is then compared with the input.
TEST(Mat, ThreeByThreeInverseThresholdOnMagnitude) {
    const Inv3Case cases[] = {
        {{1, 1, 0.0005}, 0, 1},
        {{1, 1, 0.00005}, 0, 0},
        {{-1, -1, -1}, 1, 1},  // a negative determinant is not a reason to refuse
        {{2, -4, 0.5}, 1, 1},
    };
    for (const Inv3Case& c : cases) {
        double dm[9] = {c.diag[0], 0, 0, 0, c.diag[1], 0, 0, 0, c.diag[2]};
        float fm[9];
        for (int i = 0; i < 9; i++) fm[i] = (float)dm[i];
        FMat3 f(fm);
        DMat3 d(dm);
        EXPECT_EQ(f.inverse(), c.fOk);
        EXPECT_EQ(d.inverse(), c.dOk);
        for (int k = 0; k < 3; k++) {
            EXPECT_FLOAT_EQ(f.m[k * 4], c.fOk ? (float)(1 / c.diag[k]) : (float)c.diag[k]);
            EXPECT_DOUBLE_EQ(d.m[k * 4], c.dOk ? 1 / c.diag[k] : c.diag[k]);
        }
    }
}

TEST(Mat, ThreeByThreeGeneralInverseAndAdjoint) {
    double a[9] = {-2, 0, -1, 1, -3, 2, 0, 1, -1};  // determinant -3
    DMat3 m(a);
    EXPECT_DOUBLE_EQ(m.determinant(), -3.0);
    DMat3 inv = m;
    ASSERT_EQ(inv.inverse(), 1);
    expectIdentityProduct(m, inv, 3, 1e-12);

    DMat3 adj = m;
    // A matrix times its adjoint is the determinant times the identity, so -3 is expected on the
    // diagonal and 0 elsewhere.
    adj.adjoint();
    DMat3 p = m;
    p.cat(adj);
    double det = m.determinant();
    for (int i = 0; i < 9; i++) EXPECT_NEAR(p.m[i], (i % 4 == 0) ? det : 0.0, 1e-12);

    float fa[9] = {0, 1, 0, -1, 0, 0, 0, 0, 1};  // rotation: det 1
    FMat3 f(fa);
    EXPECT_FLOAT_EQ(f.determinant(), 1.f);
    FMat3 finv = f;
    ASSERT_EQ(finv.inverse(), 1);
    // The inverse of a rotation is its transpose, which gives the expected values without a second
    // inversion.
    f.transpose();
    for (int i = 0; i < 9; i++) EXPECT_FLOAT_EQ(finv.m[i], f.m[i]);
}

TEST(Mat, FourByFourInverse) {
    float dep[16];
    for (int c = 0; c < 4; c++) {
        dep[c * 4 + 0] = (float)(c + 1);
        dep[c * 4 + 1] = 2.f * (c + 1);  // row 1 = 2 x row 0
        dep[c * 4 + 2] = (float)(c * c);
        dep[c * 4 + 3] = (float)(3 - c);
    }
    FMat4 s(dep);
    // Row 1 is twice row 0, so the determinant is 0. Unlike the smaller matrices, a refused 4 x 4
    // does not keep its values but becomes the identity.
    EXPECT_EQ(s.inverse(), 0);
    for (int i = 0; i < 16; i++) EXPECT_EQ(s.m[i], FMat4::Identity.m[i]);

    // Swaps axes 0 and 1 and axes 2 and 3, so it is its own inverse. Its diagonal is all zeros,
    // and an elimination without row exchanges would divide by zero.
    float perm[16] = {0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1, 0, 0, 1, 0};
    FMat4 p(perm);
    EXPECT_EQ(p.inverse(), 1);
    for (int i = 0; i < 16; i++) EXPECT_EQ(p.m[i], perm[i]);

    double g[16] = {4, -2, 1, 0.5, 3, 6, -4, 2, 2, 1, 8, -1, 1, 0, 2, 5};
    DMat4 d(g);
    DMat4 dinv = d;
    ASSERT_EQ(dinv.inverse(), 1);
    expectIdentityProduct(d, dinv, 4, 1e-12);
}

TEST(Mat, OrthoNormalizeAndSkew) {
    float zero0[9] = {0, 0, 0, 1, 2, 3, 4, 5, 6};
    FMat3 z(zero0);
    // A first column of length zero cannot be normalized, and the whole matrix becomes zero
    // instead of filling with NaN.
    z.orthoNormalize();
    for (int i = 0; i < 9; i++) EXPECT_EQ(z.m[i], 0.f);

    // Column 0 is (2, 0, 0) and shrinks to (1, 0, 0). Column 1 is (1, 3, 0), loses its x part and
    // becomes (0, 1, 0). Column 2 ends up perpendicular to both.
    double g[16] = {2, 0, 0, 7, 1, 3, 0, 7, 9, 9, 9, 7, 1, 2, 3, 4};
    DMat4 m(g);
    m.orthoNormalize();
    // Column 0 keeps its direction, column 1 stays in the plane of columns 0 and 1.
    const double want[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    for (int c = 0; c < 3; c++)
        for (int r = 0; r < 3; r++) EXPECT_NEAR(m.m[c * 4 + r], want[c * 3 + r], 1e-15);
    EXPECT_EQ(m.m[3], 7.0);  // row 3 and column 3 untouched
    EXPECT_EQ(m.m[12], 1.0);
    EXPECT_EQ(m.m[15], 4.0);

    FMat3 s;
    // Builds the matrix whose product with v is the cross product (1, 2, 3) x v. For (4, 5, 6)
    // that is (12 - 15, 12 - 6, 5 - 8) = (-3, 6, -3).
    s.skewSymetric(FVec3(1, 2, 3));
    const float sw[9] = {0, 3, -2, -3, 0, 1, 2, -1, 0};
    for (int i = 0; i < 9; i++) EXPECT_EQ(s.m[i], sw[i]);
    FVec3 u = s.mul(FVec3(4, 5, 6));  // (1, 2, 3) x (4, 5, 6)
    EXPECT_EQ(u.x, -3.f);
    EXPECT_EQ(u.y, 6.f);
    EXPECT_EQ(u.z, -3.f);
}

TEST(Mat, ElementwiseAndAssembly) {
    FMat3 a;
    // The diagonal runs through 3, 3 - 1 = 2, 2 / 2 = 1 and then 1 + 1 = 2.
    a.mul(3.f);
    a.sub(FMat3::Identity);
    a.div(2.f);
    EXPECT_EQ(a.m[4], 1.f);
    a.add(FMat3::Identity);
    EXPECT_EQ(a.m[8], 2.f);

    FMat4 m4;
    m4.mul(2.f);
    EXPECT_EQ(m4.m[15], 2.f);
    // The matrix is added to itself, so the argument changes during the sum. Each element only
    // needs its own old value, and 2 + 2 gives 4.
    m4.add(m4);
    EXPECT_EQ(m4.m[0], 4.f);

    FMat3 r;
    r.skewSymetric(FVec3(1, 2, 3));
    // The 3 x 3 part fills the upper left, the vector becomes the last column, and the bottom row
    // is 0, 0, 0, 1.
    FMat4 h(r, FVec3(5, 6, 7));
    EXPECT_EQ(h.m[1], 3.f);
    EXPECT_EQ(h.m[3], 0.f);
    EXPECT_EQ(h.m[12], 5.f);
    EXPECT_EQ(h.m[15], 1.f);
    DMat3 dr;
    DMat4 dh(dr, DVec3(1, 2, 3));
    EXPECT_EQ(dh.m[14], 3.0);
    dh.identity();
    EXPECT_EQ(dh.m[14], 0.0);
    dh.m[14] = 8;
    dh.transpose();
    // Element 14 is row 2 of column 3, so transposing moves it to row 3 of column 2, which is 2 x
    // 4 + 3 = 11.
    EXPECT_EQ(dh.m[11], 8.0);
}

}  // namespace
