/*
 * Free functions for angles, rounding, sorting, matrix layouts, geometry, statistics and simple
 * curves, working on arrays the caller owns. Results go out through return values, references or
 * pointers, and the routines that can fail to find a result return 0 for that. Strides are byte
 * counts, resolved by strided, so vectors can be read out of larger records. Some inputs are
 * changed in place: the convex hull sorts its points and the closest-approach solver normalizes
 * its directions. The qsort comparators also serve the statistics templates. The only values that
 * change and live on between calls are the per-thread tables of zmathFourierPower.
 */
#include "zmathtools.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include <cfloat>
#include <limits>
#include <vector>

#include "zplatform.h"

// ---------------------------------------------------------------------------
// Scalars
// ---------------------------------------------------------------------------

namespace {

const double kTwoPiD = 6.283185307179586;
const float kTwoPiF = 6.2831855f;

// One fmod instead of a loop of whole turns, so a large argument costs no more
// than a small one; the result is the one the turn-by-turn loops would reach:
// (0, 2 pi] from above, [0, 2 pi] from below.
template <typename T>
T angleNormalize(T a, T twoPi) {
    // Infinite and NaN arguments have no position on the circle, so both give NaN.
    if (!std::isfinite(a)) return std::numeric_limits<T>::quiet_NaN();
    if (a > twoPi) {
        a = std::fmod(a, twoPi);
        // An exact multiple of the turn leaves fmod at 0 and is reported as a full turn, while 5
        // pi simply becomes pi. An argument equal to twoPi never enters this branch and is
        // returned as it is.
        if (a <= 0) a += twoPi;
    } else if (a < 0) {
        a = std::fmod(a, twoPi);
        // fmod keeps the sign of its argument, so -5 pi / 2 leaves -pi / 2 and becomes 3 pi / 2. A
        // tiny negative angle rounds to twoPi itself when the turn is added, which is why the
        // upper end belongs to this range.
        if (a < 0) a += twoPi;
        a += T(0);  // -0 from an exact multiple becomes +0
    }
    return a;
}

template <typename T>
int roundToInt(T x) {
    // Halves go up: 2.5 gives 3 and -2.5 gives -2. Testing the fraction instead of flooring x +
    // 0.5 avoids a rounding trap, since the largest double below 0.5 plus 0.5 rounds to 1. The
    // result must fit an int.
    T f = std::floor(x);
    return (x - f >= T(0.5)) ? (int)f + 1 : (int)f;
}

}  // namespace

double zmathDegToRadD(double d) { return d / 360.0 * kTwoPiD; }
float zmathDegToRadF(float d) { return d / 360.f * kTwoPiF; }
double zmathRadToDegD(double r) { return r / kTwoPiD * 360.0; }
float zmathRadToDegF(float r) { return r / kTwoPiF * 360.f; }
float zmathAngleNormalizeF(float a) { return angleNormalize(a, kTwoPiF); }
double zmathAngleNormalizeD(double a) { return angleNormalize(a, kTwoPiD); }
float zmathAngleNormalize(float a) { return angleNormalize(a, kTwoPiF); }
int zmathRoundToInt(double x) { return roundToInt(x); }
int zmathRoundToInt(float x) { return roundToInt(x); }

int zmathIsPow2(int x) {
    // Subtracting 1 flips the lowest set bit and those below it, so the AND is zero when at most
    // one bit is set: 12 & 11 = 8 fails, 8 & 7 = 0 passes. Zero also returns 1, as does INT_MIN
    // with its single top bit; unsigned arithmetic keeps x - 1 defined for both.
    unsigned u = (unsigned)x;
    return (u & (u - 1u)) == 0 ? 1 : 0;
}

int zmathNextPow2(int n) {
    // The smallest answer is 2, also for 1, 0 and negative values. Powers of two map to themselves
    // and 5 gives 8.
    if (n < 3) return 2;
    // The next power would be 2^31, which an int cannot hold; returning 0 here also keeps the
    // shift below from overflowing.
    if (n > (1 << 30)) return 0;
    int p = 4;
    while (p < n) p <<= 1;
    return p;
}

// ---------------------------------------------------------------------------
// Sorting
// ---------------------------------------------------------------------------

int doubleCompare(const void* a, const void* b) {
    double x = *(const double*)a;
    double y = *(const double*)b;
    bool xn = std::isnan(x), yn = std::isnan(y);
    // NaN sorts after every number and equals other NaNs. Without this rule NaN would compare
    // equal to everything, and qsort would have no consistent order to work with.
    if (xn || yn) return xn == yn ? 0 : (xn ? 1 : -1);
    // Two infinities of the same sign subtract to NaN, which fails both tests below and so counts
    // as equal.
    double d = x - y;
    return d < 0 ? -1 : (d > 0 ? 1 : 0);
}

int floatCompare(const void* a, const void* b) {
    float x = *(const float*)a;
    float y = *(const float*)b;
    bool xn = std::isnan(x), yn = std::isnan(y);
    if (xn || yn) return xn == yn ? 0 : (xn ? 1 : -1);
    float d = x - y;
    return d < 0 ? -1 : (d > 0 ? 1 : 0);
}

// Compared rather than subtracted: a difference of two ints can overflow and
// turn the order around.
int intCompare(const void* a, const void* b) {
    int x = *(const int*)a, y = *(const int*)b;
    return (x > y) - (x < y);
}

int intCompareDescending(const void* a, const void* b) { return intCompare(b, a); }

// ---------------------------------------------------------------------------
// Projection and layouts
// ---------------------------------------------------------------------------

namespace {

// Element i of an array whose elements lie stride bytes apart. The offset is computed in ptrdiff_t
// so that i * stride does not overflow an int.
template <typename T>
T* strided(T* base, int i, int stride) {
    return (T*)((char*)base + (ptrdiff_t)i * stride);
}

// Row-by-row rotation of the quaternion (x, y, z, w): the transpose of FQuat::mat().
void quatRows(const float* q, float out[3][3]) {
    FMat4 m = FQuat(q[0], q[1], q[2], q[3]).mat();
    for (int r = 0; r < 3; r++)
        for (int c = 0; c < 3; c++) out[r][c] = m.m[c * 4 + r];
}

}  // namespace

DVec2 zmathWorldCoordToNormalizedScreenD(DMat4& m, DVec3 p) {
    // The division by w gives view coordinates from -1 to 1, which are then shifted and halved to
    // 0 to 1, so the centre of the view maps to 0.5. Nothing is clamped: points off the view give
    // values outside that range.
    DVec4 q = m.mul(DVec4(p.x, p.y, p.z, 1));
    return DVec2((q.x / q.w + 1) * 0.5, (q.y / q.w + 1) * 0.5);
}

FVec2 zmathWorldCoordToNormalizedScreenF(FMat4& m, FVec3 p) {
    FVec4 q = m.mul(FVec4(p.x, p.y, p.z, 1));
    return FVec2((q.x / q.w + 1) * 0.5f, (q.y / q.w + 1) * 0.5f);
}

void zmathTransformVectorArray(float* in, float* out, float* m, int n, int inStride, int outStride) {
    FMat4 mat(m);
    // Each vector is fully read and transformed before its result is stored, so in and out may be
    // the same array when the strides agree. Only the first three floats of each output record are
    // written.
    for (int i = 0; i < n; i++) {
        float* s = strided(in, i, inStride);
        FVec3 r = mat.mul(FVec3(s[0], s[1], s[2]));
        float* d = strided(out, i, outStride);
        d[0] = r.x;
        d[1] = r.y;
        d[2] = r.z;
    }
}

void zmathQuatToMat3(float* q, FMat3& m) {
    float rows[3][3];
    quatRows(q, rows);
    // The flat array receives the rotation row after row, so m.m[1] takes what FQuat::mat() holds
    // at index 4.
    for (int r = 0; r < 3; r++)
        for (int c = 0; c < 3; c++) m.m[r * 3 + c] = rows[r][c];
}

void zmathQuatPosToMat4(float* q, float* pos, FMat4& m) {
    float rows[3][3];
    quatRows(q, rows);
    for (int r = 0; r < 3; r++) {
        for (int c = 0; c < 3; c++) m.m[r * 4 + c] = rows[r][c];
        // Index 3 of each group of four is cleared and the position goes to indices 12 to 14, so
        // the whole matrix is overwritten and nothing of its old contents remains.
        m.m[r * 4 + 3] = 0;
    }
    m.m[12] = pos[0];
    m.m[13] = pos[1];
    m.m[14] = pos[2];
    m.m[15] = 1;
}

DMat4 zmathODERotPosToDMat4(double* rot, double* pos) {
    DMat4 m;
    // ODE stores a rotation as three rows of four doubles, the fourth being padding. The copy
    // turns this into column order and skips the padding: rot[1], row 0 column 1, lands in m.m[4].
    // Elements 3, 7, 11 and 15 keep what the DMat4 constructor gives them.
    for (int c = 0; c < 3; c++)
        for (int r = 0; r < 3; r++) m.m[c * 4 + r] = rot[4 * r + c];
    m.m[12] = pos[0];
    m.m[13] = pos[1];
    m.m[14] = pos[2];
    return m;
}

FMat4 zmathODERotPosToFMat4(double* rot, double* pos) {
    DMat4 d = zmathODERotPosToDMat4(rot, pos);
    return FMat4((double(*)[4])d.m);
}

// The reverse of zmathODERotPosToDMat4 for the rotation alone: the position is not passed on, and
// the padding element of each row is set to 0.
void zmathDMat4ToODE(DMat4& m, double* rot) {
    for (int r = 0; r < 3; r++) {
        for (int c = 0; c < 3; c++) rot[4 * r + c] = m.m[c * 4 + r];
        rot[4 * r + 3] = 0;
    }
}

void zmathFMat4ToODE(FMat4& m, double* rot) {
    DMat4 d(m);
    zmathDMat4ToODE(d, rot);
}

// ODE keeps w first, while FQuat takes it last.
FQuat zmathODEQuatToFQaut(double* q) { return FQuat((float)q[1], (float)q[2], (float)q[3], (float)q[0]); }

// ---------------------------------------------------------------------------
// Geometry
// ---------------------------------------------------------------------------

namespace {

float dot(FVec3 a, FVec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
double dot(DVec3 a, DVec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
FVec3 sub(FVec3 a, FVec3 b) { return FVec3(a.x - b.x, a.y - b.y, a.z - b.z); }
DVec3 sub(DVec3 a, DVec3 b) { return DVec3(a.x - b.x, a.y - b.y, a.z - b.z); }
FVec3 madd(FVec3 a, FVec3 d, float t) { return FVec3(a.x + t * d.x, a.y + t * d.y, a.z + t * d.z); }
FVec3 cross(FVec3 a, FVec3 b) { return FVec3(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x); }

}  // namespace

// Treats a and b as two points of an endless line, so the hit may lie outside the stretch between
// them. For a plane through (0, 0, 2) with normal (0, 0, 1) and a line from the origin to (0, 0,
// 4), den is 4, t is 0.5 and the result is (0, 0, 2).
FVec3 zmathLinePlaneIntersect(FVec3 planePoint, FVec3 planeNormal, FVec3 a, FVec3 b) {
    FVec3 d = sub(b, a);
    float den = dot(d, planeNormal);
    // A line parallel to the plane returns the origin, which a caller cannot tell from a real hit
    // there. The threshold is absolute, so den depends on the lengths of b - a and of the normal.
    if (fabsf(den) <= 1.1920929e-7f) return FVec3::Origin;
    float t = dot(sub(planePoint, a), planeNormal) / den;
    return madd(a, d, t);
}

float zmathPointPlaneCollF(FVec3& p, FVec3& q, FVec3& n) {
    // Depth of p behind the plane through q, as a positive number; 0 on the plane or in front of
    // it. It is a true distance only when n has length 1.
    float d = dot(sub(p, q), n);
    return d < 0 ? -d : 0.f;
}

double zmathPointPlaneCollD(DVec3& p, DVec3& q, DVec3& n) {
    double d = dot(sub(p, q), n);
    return d < 0 ? -d : 0.0;
}

double zmathSpherePolyCollD(DVec3& center, DVec3& planePoint, DVec3& planeNormal, double radius, int count,
                            DVec3* edgePoints, DVec3* edgeNormals, DVec3& outNormal) {
    // Signed distance from the plane to the sphere's lowest point, negative on penetration: radius
    // 1 with the centre 0.4 above the plane gives -0.6. The test below is the same as the centre
    // being closer to the plane than radius, on either side. The early returns of 0 leave
    // outNormal untouched.
    double h = dot(sub(center, planePoint), planeNormal) - radius;
    if (!(-2 * radius < h && h < 0)) return 0;
    int outside = -1;
    for (int i = 0; i < count; i++) {
        // Edge normals point into the polygon, so a negative value puts the centre beyond that
        // edge. Beyond it by more than the radius means no contact; otherwise the last such edge
        // is the one used for the contact.
        double o = dot(sub(center, edgePoints[i]), edgeNormals[i]);
        if (o < -radius) return 0;
        if (o < 0) outside = i;
    }
    if (outside < 0) {
        outNormal = planeNormal;
        return h;
    }
    // Edge i runs from point i to the next, wrapping at the end, so edgePoints must be in order
    // around the polygon.
    int j = (outside + 1) % count;
    DVec3 v = sub(center, edgePoints[outside]);
    DVec3 e = sub(edgePoints[j], edgePoints[outside]);
    double el = e.mag();
    // Coinciding edge points leave e at zero; the distance below is then measured to the point
    // instead of dividing by 0.
    if (el > 0) e = DVec3(e.x / el, e.y / el, e.z / el);
    double ve = dot(v, e);
    // Removing the part of v along the edge leaves the shortest vector from the edge line to the
    // centre, which gives both contact normal and distance. The result can be positive, meaning no
    // contact: 0.8 beyond the edge and 0.8 above the plane give g = 1.13, so a radius of 1 returns
    // 0.13.
    DVec3 w(v.x - ve * e.x, v.y - ve * e.y, v.z - ve * e.z);
    double g = w.mag();
    outNormal = DVec3(w.x / g, w.y / g, w.z / g);
    return g - radius;
}

FVec3 zmathPointToLineSegment(FVec3 a, FVec3 d, FVec3 p) {
    // The segment runs from a to a + d, and the result is the vector from its nearest point to p,
    // not the point itself. With a at the origin, d = (2, 0, 0) and p = (3, 1, 0), t is 1.5, so
    // the far end is used and (1, 1, 0) returned. d must not be zero, or t is NaN.
    float t = dot(sub(p, a), d) / dot(d, d);
    if (t < 0) return sub(p, a);
    if (t > 1) return sub(p, madd(a, d, 1));
    return sub(p, madd(a, d, t));
}

float zmathDistancePointToLine(FVec3 a, FVec3 b, FVec3 p) {
    FVec3 ab = sub(b, a);
    // The cross product's length is the area of the parallelogram over ab, and dividing by its
    // base gives the height. The line is endless in both directions, and a and b must differ.
    return cross(ab, sub(p, a)).mag() / ab.mag();
}

// Finds the point with the least sum of squared distances to n lines, each given by a point and a
// direction. Every line adds the projection I - d d^T to A and the same projection of its point to
// b; the answer solves A x = b.
FVec3 zmathClosestApproach(int n, FVec3* points, int pointStride, FVec3* dirs, int dirStride) {
    FMat3 A;
    for (float& v : A.m) v = 0;
    FVec3 b;
    for (int k = 0; k < n; k++) {
        // A reference on purpose of effect: the normalized direction is written back into the
        // caller's array. The projection below is correct only for a unit direction.
        FVec3& d = *strided(dirs, k, dirStride);
        float len = d.mag();
        if (len > 0) d = FVec3(d.x / len, d.y / len, d.z / len);
        FVec3 p = *strided(points, k, pointStride);
        float dv[3] = {d.x, d.y, d.z};
        float pv[3] = {p.x, p.y, p.z};
        float bv[3] = {b.x, b.y, b.z};
        for (int r = 0; r < 3; r++)
            for (int c = 0; c < 3; c++) {
                // Projects out the line's own direction, along which distance does not count. A
                // line along x through the origin and one along y through (2, 5, 4) sum to A =
                // diag(1, 1, 2) and b = (2, 0, 4), giving (2, 0, 2), halfway between them.
                float e = (r == c ? 1.f : 0.f) - dv[r] * dv[c];
                A.m[c * 3 + r] += e;
                bv[r] += e * pv[c];
            }
        b = FVec3(bv[0], bv[1], bv[2]);
    }
    // Taken before adjoint(), which works on A itself. The inverse is the adjoint over the
    // determinant; if all lines are parallel the determinant is 0 in exact arithmetic and there is
    // no single nearest point.
    float det = A.determinant();
    A.adjoint();
    FVec3 x = A.mul(b);
    return FVec3(x.x / det, x.y / det, x.z / det);
}

int zmathCircleFromPoints(FVec2* p, FVec2& center, float& radius) {
    // u and v are the two chords turned by 90 degrees, that is, the directions of their
    // perpendicular bisectors. The centre is where the bisectors through the midpoints m0 and m1
    // meet.
    FVec2 u(-(p[1].y - p[0].y), p[1].x - p[0].x);
    FVec2 v(-(p[2].y - p[1].y), p[2].x - p[1].x);
    float cols[2][2] = {{u.x, u.y}, {v.x, v.y}};
    FMat2 M(cols);
    // Points on one line, or coinciding points, give parallel bisectors and no circle; center and
    // radius are then left as they were.
    if (!M.inverse()) return 0;
    FVec2 m0((p[0].x + p[1].x) / 2, (p[0].y + p[1].y) / 2);
    FVec2 m1((p[1].x + p[2].x) / 2, (p[1].y + p[2].y) / 2);
    // Only the first unknown of the 2 x 2 system is needed, the distance along u. For (0, 0), (2,
    // 0), (2, 2): u = (0, 2), m0 = (1, 0), t = 0.5, and the centre is (1, 1).
    float t = M.m[0] * (m1.x - m0.x) + M.m[2] * (m1.y - m0.y);
    center = FVec2(m0.x + t * u.x, m0.y + t * u.y);
    radius = FVec2(center.x - p[0].x, center.y - p[0].y).mag();
    return 1;
}

int zmathLineSegmentIntersect(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4,
                              float& x, float& y) {
    float den = (y4 - y3) * (x2 - x1) - (x4 - x3) * (y2 - y1);
    // Parallel segments, and segments of zero length, report no intersection, even where they
    // overlap.
    if (den == 0.f) return 0;
    float ua = ((x4 - x3) * (y1 - y3) - (y4 - y3) * (x1 - x3)) / den;
    float ub = ((x2 - x1) * (y1 - y3) - (y2 - y1) * (x1 - x3)) / den;
    // Both parameters must lie strictly between 0 and 1, so touching at an end point does not
    // count; the negated form also rejects NaN. x and y are written only on success. Segments (0,
    // 0)-(4, 4) and (0, 4)-(4, 0) give ua = 0.5 and the point (2, 2).
    if (!(ua > 0 && ua < 1 && ub > 0 && ub < 1)) return 0;
    x = x1 + ua * (x2 - x1);
    y = y1 + ua * (y2 - y1);
    return 1;
}

int zmathLineLineIntersect(FVec2 p0, FVec2 d0, FVec2 p1, FVec2 d1, float& a, float& b) {
    float det = d0.x * d1.y - d0.y * d1.x;
    // Nearly parallel lines return 0 and leave a and b untouched. det grows with the lengths of d0
    // and d1, so very short directions can also fall under this absolute limit.
    if (fabsf(det) < 1e-8f) return 0;
    float rx = p1.x - p0.x, ry = p1.y - p0.y;
    a = (d1.x * ry - rx * d1.y) / det;
    b = (rx * d0.y - d0.x * ry) / det;
    return 1;
}

namespace {

int pointCompare(const void* a, const void* b) {
    const FVec2* p = (const FVec2*)a;
    const FVec2* q = (const FVec2*)b;
    // Orders by x and then by y, so points sharing an x form a run from lowest to highest, which
    // the hull search relies on.
    if (p->x < q->x) return -1;
    if (p->x > q->x) return 1;
    if (p->y < q->y) return -1;
    if (p->y > q->y) return 1;
    return 0;
}

// > 0 when c lies left of the directed line a -> b.
float isLeft(FVec2 a, FVec2 b, FVec2 c) { return (b.x - a.x) * (c.y - a.y) - (c.x - a.x) * (b.y - a.y); }

}  // namespace

int zmathConvexHull2D(FVec2* P, int n, FVec2* H) {
    // Monotone chain over the sorted points: a lower chain from left to right, then an upper chain
    // back, keeping only left turns. P is reordered in place. H receives a closed outline whose
    // first point is repeated at the end and counted in the result, so it needs room for n + 1
    // points; a unit square returns 5.
    zassert(n >= 1);
    qsort(P, n, sizeof(FVec2), pointCompare);
    int top = -1;
    int minmin = 0, minmax;
    float xmin = P[0].x;
    int i;
    for (i = 1; i < n; i++)
        if (P[i].x != xmin) break;
    // minmin and minmax are the lowest and highest points at the smallest x, and maxmin and maxmax
    // the same at the largest x. The chains run between these, so vertical sides need no slope.
    minmax = i - 1;
    // All points share one x: the outline goes up to the top point and back, or is the same point
    // twice if they all coincide.
    if (minmax == n - 1) {
        H[++top] = P[minmin];
        if (P[minmax].y != P[minmin].y) H[++top] = P[minmax];
        H[++top] = P[minmin];
        return top + 1;
    }
    int maxmin, maxmax = n - 1;
    float xmax = P[n - 1].x;
    for (i = n - 2; i >= 0; i--)
        if (P[i].x != xmax) break;
    maxmin = i + 1;

    // Lower chain.
    H[++top] = P[minmin];
    i = minmax;
    while (++i <= maxmin) {
        // Points on or above the line joining the chain's ends cannot belong to the lower chain.
        // The end point itself must pass this test, hence i < maxmin.
        if (isLeft(P[minmin], P[maxmin], P[i]) >= 0 && i < maxmin) continue;
        while (top > 0 && !(isLeft(H[top - 1], H[top], P[i]) > 0)) top--;
        H[++top] = P[i];
    }
    // Upper chain.
    if (maxmax != maxmin) H[++top] = P[maxmax];
    // Marks where the upper chain begins, so that its pops never remove points of the finished
    // lower chain.
    int bot = top;
    i = maxmin;
    while (--i >= minmax) {
        if (isLeft(P[maxmax], P[minmax], P[i]) >= 0 && i > minmax) continue;
        while (top > bot && !(isLeft(H[top - 1], H[top], P[i]) > 0)) top--;
        H[++top] = P[i];
    }
    // With a single leftmost point the loop has already ended on it and closed the outline;
    // otherwise it stopped at the top of the left side and the lowest point is still due.
    if (minmax != minmin) H[++top] = P[minmin];
    return top + 1;
}

int zmathAreaConvex2DPolygonI(IVec2* p, int n) {
    zassert(n >= 1);
    // Shoelace sum, twice the signed area. The products are formed in 64 bits because two int
    // coordinates can overflow 32, and the sign is dropped so that either winding works. The final
    // shift cuts a half: the triangle (0, 0), (3, 0), (0, 3) sums to 9 and returns 4.
    int64_t twice = 0;
    for (int i = 0; i < n; i++) {
        const IVec2& a = p[i];
        const IVec2& b = p[(i + 1) % n];
        twice += (int64_t)a.x * b.y - (int64_t)b.x * a.y;
    }
    if (twice < 0) twice = -twice;
    return (int)(twice >> 1);
}

void zmath2DCubicSpline(FVec3 p0, FVec3 p1, FVec3 p2, FVec3 p3, FVec2* out) {
    // Rows give the factors of t^3, t^2, t and 1 for a Hermite curve whose parameter runs from 1
    // to 2: it is at p0 for t = 1 and at p1 for t = 2, with p2 and p3 as the tangents there. For
    // p0 the factors sum to 2 - 9 + 12 - 4 = 1 at t = 1. Only x and y are used.
    static const float k[4][4] = {{2, -2, 1, 1}, {-9, 9, -5, -4}, {12, -12, 8, 5}, {-4, 5, -4, -2}};
    for (int i = 0; i < 4; i++) {
        out[i].x = k[i][0] * p0.x + k[i][1] * p1.x + k[i][2] * p2.x + k[i][3] * p3.x;
        out[i].y = k[i][0] * p0.y + k[i][1] * p1.y + k[i][2] * p2.y + k[i][3] * p3.y;
    }
}

// ---------------------------------------------------------------------------
// Statistics
// ---------------------------------------------------------------------------

double zmathMedianI(int* hist, int n, int total) {
    double tot = total;
    // A total of -1 asks for the sum to be taken here, in 64 bits; any other value is trusted as
    // given.
    if (total == -1) {
        long long sum = 0;
        for (int i = 0; i < n; i++) sum += hist[i];
        tot = (double)sum;
    }
    double half = tot * 0.5, cum = 0;
    for (int i = 0; i < n; i++) {
        cum += hist[i];
        // Interpolates inside the bin where the running count reaches half, treating bin i as
        // spanning i to i + 1. For {1, 2, 1} half is 2, bin 1 is reached with 1 already counted,
        // and the result is 1.5. If a given total is too large for half to be reached, 0 is
        // returned.
        if (half <= cum) return i + (half - (cum - hist[i])) / hist[i];
    }
    return 0;
}

double zmathEnclosedMean(int* hist, int n, int center, double fraction) {
    if (n <= 1) return 0;
    zassert(center >= 0 && center < n);
    long long total = 0;
    for (int i = 0; i < n; i++) total += hist[i];
    // Kept as a double: a fraction out of range or NaN must not reach an int conversion.
    double target = std::trunc((double)total * fraction);
    long long count = hist[center];
    long long weighted = (long long)center * hist[center];
    int lo = center - 1, hi = center + 1;
    // Widens the window by one bin on each side per step, skipping sides that have run out; n - 1
    // steps reach both ends from any centre. The first test follows the first widening, so the
    // neighbours are always included.
    for (int step = 0; step < n - 1; step++, lo--, hi++) {
        if (lo >= 0) {
            count += hist[lo];
            weighted += (long long)lo * hist[lo];
        }
        if (hi < n) {
            count += hist[hi];
            weighted += (long long)hi * hist[hi];
        }
        // The count must exceed the target, not just equal it. For {1, 2, 4, 2, 1} with centre 2
        // and fraction 0.5 the target is 5, the first step counts 8, and the mean is 16 / 8 = 2. A
        // fraction of 1 is never exceeded and ends in 0.
        if (target < (double)count) return (double)weighted / (double)count;
    }
    return 0;
}

namespace {

// V the value type, S the sorted-copy type, O the output type.
template <typename V, typename S, typename O>
void stats(const V* v, S* scratch, int n, O* mean, O* median, O* sd, int (*cmp)(const void*, const void*)) {
    if (n <= 0) {
        if (mean) *mean = 0;
        if (median) *median = 0;
        if (sd) *sd = 0;
        return;
    }
    // Sorts a copy, not v. A given scratch is filled with the sorted values even when no median is
    // asked for; without one, a temporary vector takes its place. S must match what cmp reads,
    // which is why the narrow integer types are sorted as int.
    if (scratch || median) {
        std::vector<S> tmp;
        S* sorted = scratch;
        if (!sorted) {
            tmp.resize((size_t)n);
            sorted = tmp.data();
        }
        for (int i = 0; i < n; i++) sorted[i] = (S)v[i];
        qsort(sorted, (size_t)n, sizeof(S), cmp);
        // For an even count both middle values are converted to O before they are added, so two
        // large ints cannot overflow.
        if (median)
            *median = (n % 2) ? (O)sorted[n / 2] : ((O)sorted[n / 2 - 1] + (O)sorted[n / 2]) / (O)2;
    }
    if (mean || sd) {
        double sum = 0;
        for (int i = 0; i < n; i++) sum += (double)v[i];
        double m = sum / n;
        if (mean) *mean = (O)m;
        if (sd) {
            double ss = 0;
            // Squared deviations from the finished mean are divided by n - 1, the sample form. A
            // single value divides by 1 instead and gives 0.
            for (int i = 0; i < n; i++) ss += ((double)v[i] - m) * ((double)v[i] - m);
            *sd = (O)std::sqrt(ss / (n < 2 ? 1 : n - 1));
        }
    }
}

template <typename T, typename Sum>
Sum pearson(const T* x, const T* y, int n) {
    // Collects five sums in one pass and uses the correlation formula multiplied through by n, so
    // no means are needed. x = {1, 2, 3} and y = {2, 4, 6} give 84 - 72 = 12 over sqrt(6 * 24) =
    // 12, hence 1. A constant series has no spread to divide by.
    Sum sx = 0, sy = 0, sxy = 0, sxx = 0, syy = 0;
    for (int i = 0; i < n; i++) {
        Sum a = (Sum)x[i], b = (Sum)y[i];
        sx += a;
        sy += b;
        sxy += a * b;
        sxx += a * a;
        syy += b * b;
    }
    Sum N = (Sum)n;
    return (N * sxy - sx * sy) / std::sqrt((N * sxx - sx * sx) * (N * syy - sy * sy));
}

}  // namespace

void zmathStatsD(double* v, double* scratch, int n, double* mean, double* median, double* sd) {
    stats<double, double, double>(v, scratch, n, mean, median, sd, doubleCompare);
}
void zmathStatsF(float* v, float* scratch, int n, float* mean, float* median, float* sd) {
    stats<float, float, float>(v, scratch, n, mean, median, sd, floatCompare);
}
void zmathStatsI(int* v, int* scratch, int n, float* mean, float* median, float* sd) {
    stats<int, int, float>(v, scratch, n, mean, median, sd, intCompare);
}
void zmathStatsUB(unsigned char* v, int* scratch, int n, float* mean, float* median, float* sd) {
    stats<unsigned char, int, float>(v, scratch, n, mean, median, sd, intCompare);
}
void zmathStatsSB(signed char* v, int* scratch, int n, float* mean, float* median, float* sd) {
    stats<signed char, int, float>(v, scratch, n, mean, median, sd, intCompare);
}
void zmathStatsUS(unsigned short* v, int* scratch, int n, float* mean, float* median, float* sd) {
    stats<unsigned short, int, float>(v, scratch, n, mean, median, sd, intCompare);
}
void zmathStatsSS(short* v, int* scratch, int n, float* mean, float* median, float* sd) {
    stats<short, int, float>(v, scratch, n, mean, median, sd, intCompare);
}

double zmathPearsonD(double* x, double* y, int n) { return pearson<double, double>(x, y, n); }
double zmathPearsonI(int* x, int* y, int n) { return pearson<int, double>(x, y, n); }
float zmathPearsonF(float* x, float* y, int n) { return pearson<float, float>(x, y, n); }

// A line is defined as soon as the x values spread; a zero sum of x or of y
// (points centred on an axis) is ordinary data.
int zmathLinearRegression2f(FVec2* p, int n, float& intercept, float& slope, float& r) {
    if (n <= 0) return 0;
    float sx = 0, sy = 0, sxy = 0, sxx = 0, syy = 0;
    int spread = 0;
    for (int i = 0; i < n; i++) {
        sx += p[i].x;
        sy += p[i].y;
        sxy += p[i].x * p[i].y;
        sxx += p[i].x * p[i].x;
        syy += p[i].y * p[i].y;
        // Tested on the values themselves, because rounding in the float sums can leave den
        // slightly above zero even when every x is the same. On failure the three outputs are not
        // written.
        if (p[i].x != p[0].x) spread = 1;
    }
    float N = (float)n;
    float den = N * sxx - sx * sx;
    if (!spread || !(den > 0)) return 0;
    float num = N * sxy - sx * sy;
    slope = num / den;
    intercept = sy / N - slope * sx / N;
    // The two roots are taken separately, since the product of the two spreads could overflow a
    // float where each root does not.
    r = num / (sqrtf(den) * sqrtf(N * syy - sy * sy));
    return 1;
}

double zmathMaxVecD(double* p, int n, int stride) {
    // The result for an empty array. NaN elements are passed over because they compare false; the
    // stride is in bytes.
    double m = -DBL_MAX;
    for (int i = 0; i < n; i++) {
        double v = *strided(p, i, stride);
        if (v > m) m = v;
    }
    return m;
}

// ---------------------------------------------------------------------------
// Curves and spectra
// ---------------------------------------------------------------------------

float zmathSigmoid(float x) { return 1.f / (1.f + expf(-x)); }

float zmathSigmoidFittedCurve(float x, float x0, float y0, float x1, float y1, float frac, float k) {
    float span = x1 - x0;
    float mid = x0 + frac * span;
    // The shorter distance from the midpoint to an end sets the width of the transition: x0 = 0,
    // x1 = 10 and frac = 0.2 put mid at 2 with width 2. frac must differ from 0 and 1 and x0 from
    // x1, or the exponent is divided by 0.
    float a = fabsf(frac * span), b = fabsf((1 - frac) * span);
    float width = a < b ? a : b;
    float e = expf(-(x - mid) * k / width);
    float half = (y1 - y0) / 2;
    return y0 + half + half / (1 + e);
}

float zmathBumpFunction(float x, float y, float amp, float cx, float cy, float aspect) {
    float dx = x - cx, dy = y - cy;
    // Gaussian bump with its peak amp at (cx, cy). aspect weights the squared y distance, so 4
    // makes the bump half as wide in y as in x.
    return amp * expf(-(dx * dx + aspect * dy * dy));
}

void zmathDiffusion(float* src, float* dst, int w, int h, float rate) {
    // One explicit diffusion step. All differences are read from src and added to dst, so the two
    // must be separate arrays, or later cells would see values already updated.
    for (int i = 0; i < w * h; i++) dst[i] = src[i];
    for (int y = 0; y < h; y++)
        for (int x = 1; x < w - 1; x++) {
            int i = y * w + x;
            // Adds rate times the second difference: for neighbours 0, 1, 0 and rate 0.25 the
            // middle cell gets 1 - 0.5 = 0.5. The first and last column are left out here and the
            // first and last row below, so corner cells are only copied.
            dst[i] += rate * ((src[i + 1] - src[i]) - (src[i] - src[i - 1]));
        }
    for (int y = 1; y < h - 1; y++)
        for (int x = 0; x < w; x++) {
            int i = y * w + x;
            dst[i] += rate * ((src[i + w] - src[i]) - (src[i] - src[i - w]));
        }
}

void zmathFourierPower(float* x, int n, float* power) {
    // One table per thread, so concurrent callers never see a half-built table.
    thread_local std::vector<float> lookup;
    thread_local int lastTimeCount = 0;
    thread_local int built = 0;
    int m = n / 2;
    // The cosine and sine table depends only on n and is rebuilt when n differs from the last call
    // on this thread, so alternating between two lengths rebuilds it every time. It holds n / 2
    // rows of n pairs and thus grows with the square of n: n = 1024 takes 1048576 floats.
    if (!built || lastTimeCount != n) {
        lastTimeCount = n;
        built = 1;
        lookup.clear();
        if (n >= 2) {
            lookup.resize((size_t)m * (size_t)n * 2);
            float step = 1.f / (float)n;
            for (int i = 0; i < m; i++) {
                float t = 0;
                float* row = &lookup[(size_t)i * n * 2];
                for (int k = 0; k < n; k++, t += step) {
                    double angle = 6.283185307179586 * i * (double)t;
                    row[2 * k] = (float)std::cos(angle);
                    row[2 * k + 1] = (float)std::sin(angle);
                }
            }
        }
    }
    if (n < 2) return;
    // Projects the signal on each frequency below n / 2 and stores the squared magnitude, not
    // divided by n. For {1, 0, -1, 0} power[0] is 0 and power[1] is 2 * 2 = 4, up to rounding.
    // power needs n / 2 elements, and nothing is written when n is below 2.
    for (int i = 0; i < m; i++) {
        const float* row = &lookup[(size_t)i * n * 2];
        float c = 0, s = 0;
        for (int k = 0; k < n; k++) {
            c += x[k] * row[2 * k];
            s += x[k] * row[2 * k + 1];
        }
        power[i] = c * c + s * s;
    }
}

void zmathActivateFPExceptions() {}
void zmathDeactivateFPExceptions() {}
