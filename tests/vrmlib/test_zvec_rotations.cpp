/*
 * Compares rotation, scale and translation matrices and quaternions with known numbers and with
 * one another. Matrices are stored column by column, so row r of column c is m[c * 4 + r] in a 4 x
 * 4 and m[c * 3 + r] in a 3 x 3. The first tests settle rotate3D by hand-worked values, and the
 * quaternion tests then use it as their reference. Products are built with cat, which puts its
 * argument on the right, so the matrix appended last acts first on a vector.
 */
#include "zvec.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

const float kPi = 3.14159265358979f;

// A tolerance of 0 is a valid argument and demands equal values; a NaN on either side fails at
// every tolerance.
void expectMatNear(const float* a, const float* b, int n, float tol) {
    for (int i = 0; i < n; i++) EXPECT_NEAR(a[i], b[i], tol) << "position " << i;
}

TEST(Rotate, AxisAngleAboutZ) {
    FMat4 r = rotate3D(FVec3(0, 0, 1), kPi / 2);
    FVec3 v = r.mul(FVec3(1, 0, 0));
    EXPECT_NEAR(v.x, 0, 1e-6);
    EXPECT_NEAR(v.y, 1, 1e-6);
    EXPECT_NEAR(v.z, 0, 1e-6);
    // Read in threes, these are columns: x goes to (0, 1, 0) and y to (-1, 0, 0), a
    // counterclockwise quarter turn.
    const float part[9] = {0, 1, 0, -1, 0, 0, 0, 0, 1};
    // Indices 3, 7 and 11 are skipped because they hold the bottom row, not the 3 x 3 part.
    const int pos[9] = {0, 1, 2, 4, 5, 6, 8, 9, 10};
    for (int i = 0; i < 9; i++) EXPECT_NEAR(r.m[pos[i]], part[i], 1e-6);
    EXPECT_EQ(r.m[15], 1.f);
    EXPECT_EQ(r.m[12], 0.f);
}

TEST(Rotate, ZeroAxisScaledAxisAndCosineForm) {
    // With no direction to normalise the result is cos(0.7) times the identity in the 3 x 3 part,
    // not NaN and not a rotation.
    FMat4 z = rotate3D(FVec3(0, 0, 0), 0.7f);
    EXPECT_FLOAT_EQ(z.m[0], cosf(0.7f));
    EXPECT_FLOAT_EQ(z.m[5], cosf(0.7f));
    EXPECT_FLOAT_EQ(z.m[10], cosf(0.7f));
    EXPECT_EQ(z.m[1], 0.f);
    EXPECT_EQ(z.m[15], 1.f);

    const FVec3 axes[] = {{1, 2, 3}, {0, -1, 0.5f}, {-2, 0, 0}};
    for (FVec3 a : axes) {
        float angle = 1.1f;
        FMat4 base = rotate3D(a, angle);
        // This overload takes the cosine in x and the sine in y. The 99 in z must have no
        // influence, which the zero tolerance below confirms.
        FMat4 cs = rotate3D(a, FVec3(cosf(angle), sinf(angle), 99));
        FMat4 scaled = rotate3D(FVec3(a.x * 7, a.y * 7, a.z * 7), angle);
        expectMatNear(base.m, cs.m, 16, 0);
        expectMatNear(base.m, scaled.m, 16, 1e-6f);
        DMat4 d = rotate3D(DVec3(a.x, a.y, a.z), (double)angle);
        for (int i = 0; i < 16; i++) EXPECT_NEAR(d.m[i], base.m[i], 1e-6);
        FMat3 r3 = rotate3D_3x3(a, angle);
        DMat3 d3 = rotate3D_3x3(DVec3(a.x, a.y, a.z), (double)angle);
        // A determinant of 1 rules out a mirror image or a leftover scale from an axis that was
        // not normalised.
        EXPECT_NEAR(r3.determinant(), 1, 1e-5);
        for (int c = 0; c < 3; c++)
            for (int r = 0; r < 3; r++) {
                EXPECT_EQ(r3.m[c * 3 + r], base.m[c * 4 + r]);
                EXPECT_NEAR(d3.m[c * 3 + r], base.m[c * 4 + r], 1e-6);
            }
        // The axis itself is left in place by the rotation.
        FVec3 on = r3.mul(a);
        EXPECT_NEAR(on.x, a.x, 1e-5);
        EXPECT_NEAR(on.y, a.y, 1e-5);
        EXPECT_NEAR(on.z, a.z, 1e-5);
    }
}

TEST(Rotate, PivotKeepsTheTranslation) {
    FMat4 m = trans3D(5.f, 6.f, 7.f);
    m.m[3] = 1;  // bottom row entry rotates with the 3 x 3 part
    // A quarter turn makes the new column 0 the old column 1, and the new column 1 the negated old
    // column 0. So the 1 planted in m[3] turns up as -1 in m[7], while column 3 must stay bit for
    // bit the same.
    m.pivot(FVec3(0, 0, 1), kPi / 2);
    EXPECT_EQ(m.m[12], 5.f);
    EXPECT_EQ(m.m[13], 6.f);
    EXPECT_EQ(m.m[14], 7.f);
    EXPECT_EQ(m.m[15], 1.f);
    EXPECT_NEAR(m.m[4], -1, 1e-6);  // column 1 = old column 0 rotated into -x
    EXPECT_NEAR(m.m[7], -1, 1e-6);
    EXPECT_NEAR(m.m[3], 0, 1e-6);

    DMat4 d = trans3D(DVec3(1, 2, 3));
    d.pivot(DVec3(1, 0, 0), 0.3);
    EXPECT_EQ(d.m[13], 2.0);
    // The tight tolerance fails if the double version passes through float on the way.
    EXPECT_NEAR(d.m[5], std::cos(0.3), 1e-15);
}

TEST(Euler, AirplaneRoundTrip) {
    // The middle angle stays inside a quarter turn and the outer ones inside a half turn, where
    // the angles read back are unique. At -1.5 the cosine is only 0.07, which magnifies float
    // error, hence the loose 1e-4.
    const float cases[][3] = {{0.3f, -0.5f, 0.7f}, {-2.0f, 1.2f, -3.0f}, {0, 0, 0}, {3.0f, -1.5f, 0.1f}};
    for (const auto& c : cases) {
        FMat3 m = rotate3D_3x3_EulerAirplane(c[0], c[1], c[2]);
        float a, b, r;
        mat3ToEulerAirplane(m, a, b, r);
        EXPECT_NEAR(a, c[0], 1e-4);
        EXPECT_NEAR(b, c[1], 1e-4);
        EXPECT_NEAR(r, c[2], 1e-4);
    }
    // Roll is applied first: the z axis only feels heading and pitch.
    FMat3 m = rotate3D_3x3_EulerAirplane(0, kPi / 2, 1.0f);
    // Were roll applied last, it would swing the result and leave y at -cos(1), about -0.54.
    FVec3 z = m.mul(FVec3(0, 0, 1));
    EXPECT_NEAR(z.y, -1, 1e-6);
}

TEST(Euler, MaxFrameRoundTrip) {
    const float cases[][3] = {{0.4f, 0.3f, 0}, {0, -1.2f, 0.8f}, {0, 0.2f, -2.5f}, {1.0f, -0.7f, 0}};
    for (const auto& c : cases) {
        FMat4 m = rotate3D_EulerAnglesMax(c[0], c[1], c[2]);
        FMat4 t = m;
        t.transpose();
        // The product is the transpose times m, which is the identity exactly when the columns are
        // unit length and perpendicular.
        t.cat(m);
        expectMatNear(t.m, FMat4::Identity.m, 16, 1e-5f);  // orthonormal
        float a, b, r;
        mat4ToEulerAnglesMax(m, a, b, r);
        EXPECT_NEAR(a, c[0], 1e-5);
        EXPECT_NEAR(b, c[1], 1e-5);
        EXPECT_NEAR(r, c[2], 1e-5);
    }
    FMat4 any = rotate3D_EulerAnglesMax(0.5f, 0.25f, 1.0f);
    float a, b, r;
    mat4ToEulerAnglesMax(any, a, b, r);
    EXPECT_NEAR(a, 0.5f, 1e-5);
    EXPECT_NEAR(b, 0.25f, 1e-5);
}

TEST(Builders, ScaleTranslateExtract) {
    FMat4 s = scale3D(FVec3(2, 3, 4));
    EXPECT_EQ(s.m[0] * s.m[5] * s.m[10] * s.m[15], 24.f);
    DMat3 s3 = scale3D_3x3(DVec3(2, 3, 4));
    EXPECT_EQ(s3.determinant(), 24.0);
    EXPECT_EQ(scale3D(DVec3(1, 2, 3)).m[10], 3.0);
    EXPECT_EQ(scale3D_3x3(FVec3(1, 2, 3)).m[4], 2.f);

    FMat3 t2 = trans2D_3x3(FVec2(3, 4));
    // The third component of 1 is what lets the translation column act: (1 + 3, 1 + 4).
    FVec3 p = t2.mul(FVec3(1, 1, 1));
    EXPECT_EQ(p.x, 4.f);
    EXPECT_EQ(p.y, 5.f);
    EXPECT_EQ(trans2D_3x3(DVec2(1, 2)).m[7], 2.0);
    EXPECT_EQ(trans2D_3x3(1.0, 2.0).m[6], 1.0);
    EXPECT_EQ(trans3D(FVec3(1, 2, 3)).m[14], 3.f);
    EXPECT_EQ(trans3D(1.0, 2.0, 3.0).m[12], 1.0);

    FMat4 h = rotate3D(FVec3(1, 1, 0), 0.4f);
    // A translation is planted to show that it does not leak into the 3 x 3 result.
    h.m[12] = 9;
    FMat3 o = orientFromHomogenous(h);
    FMat3 want = rotate3D_3x3(FVec3(1, 1, 0), 0.4f);
    expectMatNear(o.m, want.m, 9, 0);
}

TEST(Quat, MatMatchesAxisAngleAndBack) {
    FVec3 axis(0.6f, 0, 0.8f);
    FQuat q;
    q.fromAxisAngle(axis, 0.9f);
    FMat4 fromQ = q.mat();
    FMat4 direct = rotate3D(axis, 0.9f);
    expectMatNear(fromQ.m, direct.m, 16, 1e-6f);
    FQuat back(fromQ);
    EXPECT_NEAR(back.x, q.x, 1e-6);
    EXPECT_NEAR(back.z, q.z, 1e-6);
    EXPECT_NEAR(back.w, q.w, 1e-6);

    // Negative trace takes the largest-diagonal branch.
    FVec3 xa = FVec3::XAxis;
    FQuat big;
    // The 3 x 3 diagonal adds up to 1 + 2 cos 3, about -0.98.
    big.fromAxisAngle(xa, 3.0f);
    FMat4 bm = big.mat();
    FQuat fromBig(bm);
    EXPECT_NEAR(fromBig.x, sinf(1.5f), 1e-6);
    EXPECT_NEAR(fromBig.y, 0, 1e-6);
    EXPECT_NEAR(fromBig.z, 0, 1e-6);
    EXPECT_NEAR(fromBig.w, cosf(1.5f), 1e-6);

    FVec3 ya(0, 1, 0), za(0, 0, 1);
    // Turning about y and then z makes the second and third diagonal entries the largest in turn,
    // so the remaining two cases are reached.
    for (FVec3* ax : {&ya, &za}) {
        FQuat qq;
        qq.fromAxisAngle(*ax, 2.8f);
        FMat4 mm = qq.mat();
        FQuat r(mm);
        EXPECT_NEAR(r.x, qq.x, 1e-6);
        EXPECT_NEAR(r.y, qq.y, 1e-6);
        EXPECT_NEAR(r.z, qq.z, 1e-6);
        EXPECT_NEAR(r.w, qq.w, 1e-6);
    }
}

TEST(Quat, MulAppliesTheArgumentFirst) {
    FVec3 a1(1, 2, 0.5f), a2(-1, 0, 2);
    FQuat q, r;
    q.fromAxisAngle(a1, 0);
    // fromAxisAngle does not normalise its axis, so unit vectors are made by hand first.
    FVec3 n1(1 / a1.mag() * a1.x, 1 / a1.mag() * a1.y, 1 / a1.mag() * a1.z);
    FVec3 n2(1 / a2.mag() * a2.x, 1 / a2.mag() * a2.y, 1 / a2.mag() * a2.z);
    q.fromAxisAngle(n1, 0.7f);
    r.fromAxisAngle(n2, -1.3f);
    FMat4 want = q.mat();
    want.cat(r.mat());
    FQuat p = q;
    p.mul(r);
    FMat4 got = p.mat();
    expectMatNear(got.m, want.m, 16, 1e-6f);
}

TEST(Quat, AxisNotNormalisedAndConjugate) {
    FVec3 two(0, 0, 2);
    FQuat q;
    q.fromAxisAngle(two, 1.0f);
    // An axis of length 2 gives z = 2 sin 0.5 = 0.96 and w = cos 0.5 = 0.88, a length of about
    // 1.3.
    EXPECT_GT(std::fabs(q.mag() - 1), 0.1);
    FQuat c = q;
    c.conjugate();
    EXPECT_EQ(c.z, -q.z);
    EXPECT_EQ(c.w, q.w);
    c.normalize();
    EXPECT_NEAR(c.mag(), 1, 1e-6);
}

TEST(Quat, ToAxisAngle) {
    FQuat id(0, 0, 0, 1);
    // Junk values go in so that the zeros below prove both outputs are written even for the
    // identity, which has no axis.
    FVec3 axis(9, 9, 9);
    float angle = 5;
    id.toAxisAngle(axis, angle);
    EXPECT_EQ(angle, 0.f);
    EXPECT_EQ(axis.x, 0.f);
    EXPECT_EQ(axis.y, 0.f);
    EXPECT_EQ(axis.z, 0.f);

    float s = sinf(0.45f);
    // Twice the unit quaternion for 0.9 radian about (0.6, 0, 0.8). toAxisAngle has to normalise
    // it, and it does so in place: q itself has length 1 afterwards.
    FQuat q(2 * 0.6f * s, 0, 2 * 0.8f * s, 2 * cosf(0.45f));
    q.toAxisAngle(axis, angle);
    EXPECT_NEAR(angle, 0.9f, 1e-5);
    EXPECT_NEAR(axis.x, 0.6f, 1e-5);
    EXPECT_NEAR(axis.y, 0, 1e-6);
    EXPECT_NEAR(axis.z, 0.8f, 1e-5);
    EXPECT_NEAR(q.mag(), 1, 1e-6);
}

TEST(Quat, FromEulerAngles) {
    FQuat e;
    e.fromEulerAngles(0.8f, 0, 0);
    FVec3 xa = FVec3::XAxis;
    FQuat a;
    a.fromAxisAngle(xa, 0.8f);
    EXPECT_FLOAT_EQ(e.x, a.x);
    EXPECT_FLOAT_EQ(e.w, a.w);
    EXPECT_EQ(e.y, 0.f);

    FQuat full;
    full.fromEulerAngles(0.3f, -0.4f, 1.1f);
    // The reference is X times Y times Z, so the z rotation reaches a vector first and the x
    // rotation last.
    FMat4 want = rotate3D(FVec3::XAxis, 0.3f);
    want.cat(rotate3D(FVec3::YAxis, -0.4f));
    want.cat(rotate3D(FVec3::ZAxis, 1.1f));
    FMat4 got = full.mat();
    expectMatNear(got.m, want.m, 16, 1e-6f);
}

}  // namespace
