/*
 * Checks the plane, line, hull, polygon, spline and matrix helpers against answers worked out by
 * hand. The tests build small literal inputs, call one helper or a few related ones, and compare
 * the results, allowing a tolerance where rounding can enter. Where a call is expected to find no
 * answer, several tests preload its outputs with an odd value such as 7, 9 or -1, so an unchanged
 * value shows that nothing was written. Some helpers also change their input arrays, and the tests
 * pin that down as well. No state is shared between tests, so they can run in any order.
 */
#include "zmathtools.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// A tolerance of 0 demands exact equality. A failure is reported at a line in here, not at the
// caller's.
void expectVec(FVec3 v, float x, float y, float z, float tol = 1e-5f) {
    EXPECT_NEAR(v.x, x, tol);
    EXPECT_NEAR(v.y, y, tol);
    EXPECT_NEAR(v.z, z, tol);
}

TEST(Geometry, LinePlaneIntersect) {
    // The plane is z = 1. The line drops from z = 4 to z = -4, so it meets the plane at t = 3/8,
    // giving x = 1 + 2 * 0.375 and y = 1 + 0.375.
    expectVec(zmathLinePlaneIntersect(FVec3(2, 3, 1), FVec3(0, 0, 2), FVec3(1, 1, 4), FVec3(3, 2, -4)), 1.75f,
              1.375f, 1);
    // A line parallel to the plane yields the zero vector, which a caller cannot tell from a real
    // hit at the origin.
    expectVec(zmathLinePlaneIntersect(FVec3(2, 3, 1), FVec3(0, 0, 2), FVec3(0, 0, 5), FVec3(1, 0, 5)), 0, 0, 0);
    // The parameter is not limited to the segment.
    expectVec(zmathLinePlaneIntersect(FVec3(0, 0, 0), FVec3(1, 0, 0), FVec3(2, 1, 0), FVec3(3, 1, 0)), 0, 1, 0);
}

TEST(Geometry, PointPlaneDepth) {
    // The depth is (q - p) · n, clamped at zero: behind gives (1 - 0) * 2 = 2, while front gives
    // (1 - 3) * 2 = -4 and therefore 0.
    FVec3 q(0, 0, 1), n(0, 0, 2), behind(5, 5, 0), front(0, 0, 3);
    EXPECT_FLOAT_EQ(zmathPointPlaneCollF(behind, q, n), 2.f);  // in units of the unnormalised normal
    EXPECT_FLOAT_EQ(zmathPointPlaneCollF(front, q, n), 0.f);
    DVec3 dq(0, 0, 0), dn(0, 1, 0), dp(1, -0.25, 9);
    EXPECT_DOUBLE_EQ(zmathPointPlaneCollD(dp, dq, dn), 0.25);
}

// One sphere position with its expected result. Contact depth is distance minus radius and so
// negative; 0 means no contact.
struct SphereCase {
    DVec3 center;
    double depth;
    DVec3 normal;  // only checked for contact
};

TEST(Geometry, SphereAgainstUnitSquare) {
    DVec3 edgePoints[4] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    // The edge normals lie in the plane and point into the square. Entry i belongs to the edge
    // that starts at edgePoints[i], so both arrays must keep the same order.
    DVec3 edgeNormals[4] = {{0, 1, 0}, {-1, 0, 0}, {0, -1, 0}, {1, 0, 0}};
    DVec3 planePoint(0, 0, 0), planeNormal(0, 0, 1);
    const double r2 = std::sqrt(0.5);
    // The radius is 0.5 throughout. A centre 0.3 above the inside gives 0.3 - 0.5 = -0.2. The
    // centre at x = 1.2 is nearest to the edge point (1, 0.5, 0), at distance sqrt(0.2² + 0.2²),
    // so its normal leans outward at 45 degrees. At x = 1.6 the edge is already 0.6 away sideways.
    const SphereCase cases[] = {
        {{0.5, 0.5, 0.3}, -0.2, {0, 0, 1}},
        {{0.5, 0.5, 0.6}, 0, {}},
        {{1.2, 0.5, 0.2}, std::sqrt(0.08) - 0.5, {r2, 0, r2}},
        {{1.6, 0.5, 0.2}, 0, {}},
        {{0.5, 0.5, -1.2}, 0, {}},  // too far behind the plane
    };
    for (const SphereCase& c : cases) {
        // The 7s show whether the call wrote a normal.
        DVec3 center = c.center, out(7, 7, 7);
        double d = zmathSpherePolyCollD(center, planePoint, planeNormal, 0.5, 4, edgePoints, edgeNormals, out);
        EXPECT_NEAR(d, c.depth, 1e-12) << c.center.x << " " << c.center.z;
        if (c.depth != 0) {
            EXPECT_NEAR(out.x, c.normal.x, 1e-12);
            EXPECT_NEAR(out.y, c.normal.y, 1e-12);
            EXPECT_NEAR(out.z, c.normal.z, 1e-12);
        } else {
            EXPECT_EQ(out.x, 7.0);  // untouched
        }
    }
    EXPECT_NEAR(std::sqrt(0.08) - 0.5, -0.2172, 1e-4);
}

TEST(Geometry, SegmentAndLineDistances) {
    // The result is the vector from the nearest point of the segment to the given point, not the
    // nearest point itself. Here the nearest point is clamped to the end (4, 0, 0), so (6, 2, 0)
    // gives (2, 2, 0); the next call clamps to the start.
    expectVec(zmathPointToLineSegment(FVec3(0, 0, 0), FVec3(4, 0, 0), FVec3(6, 2, 0)), 2, 2, 0);
    expectVec(zmathPointToLineSegment(FVec3(0, 0, 0), FVec3(4, 0, 0), FVec3(-1, 2, 0)), -1, 2, 0);
    expectVec(zmathPointToLineSegment(FVec3(0, 0, 0), FVec3(4, 0, 0), FVec3(1, 3, 0)), 0, 3, 0);
    // The line is the x axis, so only y and z count: sqrt(3² + 4²) = 5.
    EXPECT_NEAR(zmathDistancePointToLine(FVec3(0, 0, 0), FVec3(2, 0, 0), FVec3(7, 3, 4)), 5, 1e-6);
}

TEST(Geometry, ClosestApproachOfThreeLines) {
    // Points embedded in larger records: the strides skip a tag.
    struct Rec {
        FVec3 v;
        int tag;
    };
    // No two of these lines meet. The expected point minimises the sum of squared distances: x
    // settles between 1 and 0, y between 0 and 2, z between 0 and 1.
    Rec pts[3] = {{{0, 0, 0}, 1}, {{1, 0, 1}, 2}, {{0, 2, -1}, 3}};
    Rec dirs[3] = {{{1, 0, 0}, 4}, {{0, 2, 0}, 5}, {{0, 0, 3}, 6}};
    FVec3 x = zmathClosestApproach(3, &pts[0].v, sizeof(Rec), &dirs[0].v, sizeof(Rec));
    expectVec(x, 0.5f, 1, 0.5f);
    // The direction vectors are normalised in place, so callers lose their original lengths. The
    // tag check below shows that the writes respect the stride.
    expectVec(dirs[1].v, 0, 1, 0, 0);
    expectVec(dirs[2].v, 0, 0, 1, 0);
    EXPECT_EQ(dirs[2].tag, 6);
}

TEST(Geometry, CircleFromPoints) {
    FVec2 p[3] = {{3, 2}, {1, 4}, {-1, 2}};
    FVec2 c(9, 9);
    float r = 9;
    ASSERT_EQ(zmathCircleFromPoints(p, c, r), 1);
    EXPECT_NEAR(c.x, 1, 1e-6);
    EXPECT_NEAR(c.y, 2, 1e-6);
    EXPECT_NEAR(r, 2, 1e-6);

    // Collinear points have no circle through them: the call returns 0 and leaves centre and
    // radius alone.
    FVec2 line[3] = {{0, 0}, {1, 1}, {3, 3}};
    c = FVec2(9, 9);
    r = 9;
    EXPECT_EQ(zmathCircleFromPoints(line, c, r), 0);
    EXPECT_EQ(c.x, 9.f);
    EXPECT_EQ(r, 9.f);
}

TEST(Geometry, SegmentAndLineIntersections) {
    float x = -1, y = -1;
    EXPECT_EQ(zmathLineSegmentIntersect(0, 0, 4, 4, 0, 4, 4, 0, x, y), 1);
    EXPECT_FLOAT_EQ(x, 2);
    EXPECT_FLOAT_EQ(y, 2);
    x = y = -1;
    EXPECT_EQ(zmathLineSegmentIntersect(0, 0, 4, 4, 4, 4, 8, 0, x, y), 0);  // end point only
    EXPECT_EQ(zmathLineSegmentIntersect(0, 0, 4, 0, 0, 1, 4, 1, x, y), 0);  // parallel
    EXPECT_EQ(zmathLineSegmentIntersect(0, 0, 1, 1, 3, 0, 0, 3, x, y), 0);  // lines cross outside
    // Still -1 after all three rejected calls, so a miss leaves the output as it was.
    EXPECT_EQ(x, -1.f);

    float a = 0, b = 0;
    // The arguments alternate point and direction. The lines meet at (2, 0), which is (2, -1) + 1
    // * (0, 1). The first parameter counts against its direction, hence -2 for a point two units
    // along (1, 0).
    EXPECT_EQ(zmathLineLineIntersect(FVec2(0, 0), FVec2(1, 0), FVec2(2, -1), FVec2(0, 1), a, b), 1);
    EXPECT_FLOAT_EQ(a, -2);
    EXPECT_FLOAT_EQ(b, 1);
    a = b = 7;
    EXPECT_EQ(zmathLineLineIntersect(FVec2(0, 0), FVec2(1, 1), FVec2(2, -1), FVec2(2, 2), a, b), 0);
    EXPECT_EQ(a, 7.f);
}

// The expected hull is a closed loop: it starts at the point with the smallest x, then smallest y,
// runs counterclockwise and repeats the first point at the end. Points inside the hull, duplicates
// and middle points of a straight run are dropped, so collinear input becomes a path there and
// back.
struct HullCase {
    std::vector<FVec2> in;
    std::vector<FVec2> want;
};

TEST(Geometry, ConvexHull) {
    const HullCase cases[] = {
        {{{0, 0}, {2, 0}, {2, 2}, {0, 2}, {1, 1}}, {{0, 0}, {2, 0}, {2, 2}, {0, 2}, {0, 0}}},
        {{{1, 0}, {2, 2}, {0, 0}, {0, 2}, {2, 0}}, {{0, 0}, {2, 0}, {2, 2}, {0, 2}, {0, 0}}},
        {{{1, 1}, {1, 3}, {1, 2}}, {{1, 1}, {1, 3}, {1, 1}}},
        {{{4, 5}}, {{4, 5}, {4, 5}}},
        {{{4, 5}, {4, 5}}, {{4, 5}, {4, 5}}},
        {{{0, 0}, {1, 1}, {2, 2}}, {{0, 0}, {2, 2}, {0, 0}}},
        {{{0, 0}, {4, 0}, {2, 3}, {2, 1}, {1, -1}}, {{0, 0}, {1, -1}, {4, 0}, {2, 3}, {0, 0}}},
    };
    for (const HullCase& c : cases) {
        std::vector<FVec2> pts = c.in;
        // The closing point needs one slot more than the input has: a single point already returns
        // two entries.
        std::vector<FVec2> hull(pts.size() + 1, FVec2(-9, -9));
        int n = zmathConvexHull2D(pts.data(), (int)pts.size(), hull.data());
        ASSERT_EQ(n, (int)c.want.size());
        for (int i = 0; i < n; i++) {
            EXPECT_EQ(hull[i].x, c.want[i].x) << i;
            EXPECT_EQ(hull[i].y, c.want[i].y) << i;
        }
        for (size_t i = 1; i < pts.size(); i++)  // sorted in place
            EXPECT_TRUE(pts[i - 1].x < pts[i].x || (pts[i - 1].x == pts[i].x && pts[i - 1].y <= pts[i].y));
    }
}

TEST(Geometry, PolygonArea) {
    // The true area is 1.5, and the integer result drops the half.
    IVec2 tri[3] = {{0, 0}, {3, 0}, {0, 1}};
    IVec2 triCw[3] = {{0, 0}, {0, 1}, {3, 0}};
    EXPECT_EQ(zmathAreaConvex2DPolygonI(tri, 3), 1);
    // Clockwise order gives the same positive area.
    EXPECT_EQ(zmathAreaConvex2DPolygonI(triCw, 3), 1);
    IVec2 sq[4] = {{0, 0}, {4, 0}, {4, 4}, {0, 4}};
    EXPECT_EQ(zmathAreaConvex2DPolygonI(sq, 4), 16);
    EXPECT_EQ(zmathAreaConvex2DPolygonI(sq, 1), 0);
}

TEST(Geometry, CubicSplineInterpolatesEndsAndSlopes) {
    // The z values of 99 must not matter, since the curve is purely two-dimensional.
    FVec3 p0(1, 5, 99), p1(4, -2, 99), d0(0.5f, 3, 99), d1(-1, 2, 99);
    FVec2 c[4];
    zmath2DCubicSpline(p0, p1, d0, d1, c);
    // Coefficients are stored with the highest power first. The parameter runs from 1 at p0 to 2
    // at p1, not from 0 to 1.
    auto at = [&c](float t) { return FVec2(((c[0].x * t + c[1].x) * t + c[2].x) * t + c[3].x,
                                           ((c[0].y * t + c[1].y) * t + c[2].y) * t + c[3].y); };
    auto slope = [&c](float t) { return FVec2((3 * c[0].x * t + 2 * c[1].x) * t + c[2].x,
                                              (3 * c[0].y * t + 2 * c[1].y) * t + c[2].y); };
    EXPECT_NEAR(at(1).x, 1, 1e-4);
    EXPECT_NEAR(at(1).y, 5, 1e-4);
    EXPECT_NEAR(at(2).x, 4, 1e-4);
    EXPECT_NEAR(at(2).y, -2, 1e-4);
    EXPECT_NEAR(slope(1).x, 0.5f, 1e-4);
    EXPECT_NEAR(slope(1).y, 3, 1e-4);
    EXPECT_NEAR(slope(2).x, -1, 1e-4);
    EXPECT_NEAR(slope(2).y, 2, 1e-4);
}

TEST(Layouts, ProjectionAndPointArrays) {
    DMat4 m;  // identity: clip coordinates are world coordinates
    // Clip range -1..1 maps to 0..1, so 0.5 becomes 0.5 * 0.5 + 0.5 = 0.75 and -1 becomes 0.
    DVec2 s = zmathWorldCoordToNormalizedScreenD(m, DVec3(0.5, -1, 3));
    EXPECT_DOUBLE_EQ(s.x, 0.75);
    EXPECT_DOUBLE_EQ(s.y, 0);
    FMat4 f;
    f.m[15] = 2;  // w = 2 halves the clip coordinates
    FVec2 fs = zmathWorldCoordToNormalizedScreenF(f, FVec3(1, 1, 0));
    EXPECT_FLOAT_EQ(fs.x, 0.75f);

    FMat4 t = trans3D(1.f, 2.f, 3.f);
    float pts[2][4] = {{1, 1, 1, 42}, {0, 0, 0, 43}};
    // Source and destination are the same array, and both strides are 16 bytes. Only three floats
    // per point may change, so the fourth must survive.
    zmathTransformVectorArray(&pts[0][0], &pts[0][0], t.m, 2, 16, 16);
    EXPECT_EQ(pts[0][0], 2.f);
    EXPECT_EQ(pts[0][2], 4.f);
    EXPECT_EQ(pts[0][3], 42.f);
    EXPECT_EQ(pts[1][1], 2.f);
    EXPECT_EQ(pts[1][3], 43.f);
}

TEST(Layouts, RigidBodyConversions) {
    FVec3 axis(0, 0, 1);
    FQuat q;
    q.fromAxisAngle(axis, 0.6f);
    float qa[4] = {q.x, q.y, q.z, q.w}, pos[3] = {7, 8, 9};
    FMat4 m;
    zmathQuatPosToMat4(qa, pos, m);
    FMat4 want = q.mat();
    // The converter's rotation layout is the transpose of what FQuat::mat() returns.
    want.transpose();
    for (int i : {0, 1, 2, 4, 5, 6, 8, 9, 10}) EXPECT_FLOAT_EQ(m.m[i], want.m[i]);
    EXPECT_EQ(m.m[12], 7.f);
    EXPECT_EQ(m.m[14], 9.f);
    EXPECT_EQ(m.m[3], 0.f);
    EXPECT_EQ(m.m[15], 1.f);
    FMat3 m3;
    zmathQuatToMat3(qa, m3);
    EXPECT_FLOAT_EQ(m3.m[1], want.m[1]);
    // The same element sits at index 3 in the 3 x 3 matrix and at index 4 in the 4 x 4 one.
    EXPECT_FLOAT_EQ(m3.m[3], want.m[4]);

    // ODE stores a rotation as three rows of four, the fourth entry being padding. The -1 values
    // would show up in the result if the padding were copied.
    double rot[12] = {1, 2, 3, -1, 4, 5, 6, -1, 7, 8, 9, -1}, p[3] = {10, 11, 12};
    DMat4 d = zmathODERotPosToDMat4(rot, p);
    EXPECT_EQ(d.m[1], 4.0);  // row 1, column 0
    EXPECT_EQ(d.m[4], 2.0);  // row 0, column 1
    EXPECT_EQ(d.m[13], 11.0);
    EXPECT_EQ(d.m[3], 0.0);
    EXPECT_EQ(d.m[15], 1.0);
    FMat4 fd = zmathODERotPosToFMat4(rot, p);
    EXPECT_EQ(fd.m[8], 3.f);
    double back[12];
    zmathDMat4ToODE(d, back);
    double fback[12];
    zmathFMat4ToODE(fd, fback);
    for (int i = 0; i < 12; i++) {
        // Converting back restores the nine rotation values but writes 0 into the padding.
        EXPECT_EQ(back[i], (i % 4 == 3) ? 0.0 : rot[i]);
        EXPECT_EQ(fback[i], back[i]);
    }
    // ODE quaternions put w first, whereas FQuat keeps it in a named member, so the order has to
    // be changed.
    double oq[4] = {0.5, 0.1, 0.2, 0.3};
    FQuat fq = zmathODEQuatToFQaut(oq);
    EXPECT_FLOAT_EQ(fq.x, 0.1f);
    EXPECT_FLOAT_EQ(fq.w, 0.5f);
}

}  // namespace
