// zmathtools.h: scalar, statistics, signal and geometry helpers (prefix "zmath").
//
// Sections:
//   Projection and layouts - window coordinates, point arrays, rigid-body layouts
//   Geometry               - intersections, distances, collisions, circle, hull, area
//   Sorting                - comparators for qsort
//
// Threads: Re-entrant, except zmathFourierPower, whose shared table must not be built on two
// threads at once.
#pragma once

#include "zvec.h"

// ---------------------------------------------------------------------------
// Projection and layouts
// ---------------------------------------------------------------------------
// Rigid-body layouts: a rotation is 12 doubles (three rows of four, the fourth
// unused), a position three doubles, a quaternion four doubles w, x, y, z.
// Strides are in bytes, so vectors embedded in larger records can be walked.

// Position in [0, 1] window coordinates of p under a projection x model-view matrix.
DVec2 zmathWorldCoordToNormalizedScreenD(DMat4& m, DVec3 p);
FVec2 zmathWorldCoordToNormalizedScreenF(FMat4& m, FVec3 p);
// out := m x (in, 1) for n points; in and out may be the same array.
void zmathTransformVectorArray(float* in, float* out, float* m, int n, int inStride, int outStride);
// q holds x, y, z, w; the rotation is written row by row.
void zmathQuatPosToMat4(float* q, float* pos, FMat4& m);
void zmathQuatToMat3(float* q, FMat3& m);
DMat4 zmathODERotPosToDMat4(double* rot, double* pos);
FMat4 zmathODERotPosToFMat4(double* rot, double* pos);
void zmathFMat4ToODE(FMat4& m, double* rot);
void zmathDMat4ToODE(DMat4& m, double* rot);
FQuat zmathODEQuatToFQaut(double* q);

// ---------------------------------------------------------------------------
// Geometry
// ---------------------------------------------------------------------------

// Where the infinite line through a and b meets the plane; the origin when parallel.
FVec3 zmathLinePlaneIntersect(FVec3 planePoint, FVec3 planeNormal, FVec3 a, FVec3 b);
// Depth of p behind the plane through q with normal n (0 in front).
float zmathPointPlaneCollF(FVec3& p, FVec3& q, FVec3& n);
double zmathPointPlaneCollD(DVec3& p, DVec3& q, DVec3& n);
// Contact depth of a sphere against a convex polygon (negative when overlapping, 0 no contact).
double zmathSpherePolyCollD(DVec3& center, DVec3& planePoint, DVec3& planeNormal, double radius, int count,
                            DVec3* edgePoints, DVec3* edgeNormals, DVec3& outNormal);
// Vector from the nearest point of the segment a .. a + d to p.
FVec3 zmathPointToLineSegment(FVec3 a, FVec3 d, FVec3 p);
float zmathDistancePointToLine(FVec3 a, FVec3 b, FVec3 p);
// Least-squares meeting point of n lines; normalises the caller's directions in place.
FVec3 zmathClosestApproach(int n, FVec3* points, int pointStride, FVec3* dirs, int dirStride);
// 1 and the circle through p[0], p[1], p[2]; 0 (outputs untouched) for collinear points.
int zmathCircleFromPoints(FVec2* p, FVec2& center, float& radius);
// 1 and the crossing point when the segments cross strictly inside both.
int zmathLineSegmentIntersect(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4,
                              float& x, float& y);
// 1 with p0 - a d0 = p1 + b d1; 0 for (nearly) parallel lines.
int zmathLineLineIntersect(FVec2 p0, FVec2 d0, FVec2 p1, FVec2 d1, float& a, float& b);
// Counter-clockwise hull closed by its first point; sorts points in place; hull holds n + 1.
int zmathConvexHull2D(FVec2* points, int n, FVec2* hull);
// Twice-area halved by a shift (rounded down), independent of the winding.
int zmathAreaConvex2DPolygonI(IVec2* p, int n);
// Cubic through p0 at t = 1 and p1 at t = 2 with derivatives p2 and p3 there.
void zmath2DCubicSpline(FVec3 p0, FVec3 p1, FVec3 p2, FVec3 p3, FVec2* out);

// ---------------------------------------------------------------------------
// Scalars
// ---------------------------------------------------------------------------

double zmathDegToRadD(double d);
float zmathDegToRadF(float d);
double zmathRadToDegD(double r);
float zmathRadToDegF(float r);
// Into [0, 2 pi]; needs a finite argument (anything else gives NaN).
float zmathAngleNormalizeF(float a);
double zmathAngleNormalizeD(double a);
float zmathAngleNormalize(float a);
// Halves round toward +infinity (2.5 -> 3, -2.5 -> -2).
int zmathRoundToInt(double x);
int zmathRoundToInt(float x);
// 1 when exactly one bit is set (the sign bit counts), and for 0.
int zmathIsPow2(int x);
// Smallest power of two not below n: 2 for n < 3, 0 above 2^30.
int zmathNextPow2(int n);

// ---------------------------------------------------------------------------
// Sorting
// ---------------------------------------------------------------------------

// Comparator for qsort over doubles: ascending, NaN after every number so that
// the order stays consistent (qsort needs that to stay within its array).
int doubleCompare(const void* a, const void* b);
// Floats as doubleCompare orders doubles.
int floatCompare(const void* a, const void* b);
int intCompare(const void* a, const void* b);
int intCompareDescending(const void* a, const void* b);

// ---------------------------------------------------------------------------
// Statistics
// ---------------------------------------------------------------------------

// Fractional median bin of a histogram; total -1 sums the histogram here.
double zmathMedianI(int* hist, int n, int total);
// Weighted mean bin of the smallest symmetric window (3 bins or more) around
// center that holds more than fraction of all counts; 0 when none does.
double zmathEnclosedMean(int* hist, int n, int center, double fraction);

// Mean, median and sample standard deviation; each output may be null and only
// the requested ones are computed. scratch (n elements, may be null) receives
// the values sorted ascending.
void zmathStatsD(double* v, double* scratch, int n, double* mean, double* median, double* sd);
void zmathStatsF(float* v, float* scratch, int n, float* mean, float* median, float* sd);
void zmathStatsI(int* v, int* scratch, int n, float* mean, float* median, float* sd);
void zmathStatsUB(unsigned char* v, int* scratch, int n, float* mean, float* median, float* sd);
void zmathStatsSB(signed char* v, int* scratch, int n, float* mean, float* median, float* sd);
void zmathStatsUS(unsigned short* v, int* scratch, int n, float* mean, float* median, float* sd);
void zmathStatsSS(short* v, int* scratch, int n, float* mean, float* median, float* sd);

double zmathPearsonD(double* x, double* y, int n);
double zmathPearsonI(int* x, int* y, int n);
float zmathPearsonF(float* x, float* y, int n);
// 1 and the least-squares line y = intercept + slope x with its correlation;
// 0 (outputs untouched) when the x values do not spread.
int zmathLinearRegression2f(FVec2* p, int n, float& intercept, float& slope, float& r);
// Largest of n doubles stride bytes apart; the most negative double for n = 0.
double zmathMaxVecD(double* p, int n, int stride);

// ---------------------------------------------------------------------------
// Curves and spectra
// ---------------------------------------------------------------------------

float zmathSigmoid(float x);
// Rises from (y0 + y1) / 2 to y1 around x0 + frac (x1 - x0), steepness k.
float zmathSigmoidFittedCurve(float x, float x0, float y0, float x1, float y1, float frac, float k);
float zmathBumpFunction(float x, float y, float amp, float cx, float cy, float aspect);
// One explicit diffusion step on a w x h grid; src and dst must differ.
void zmathDiffusion(float* src, float* dst, int w, int h, float rate);
// Power of frequencies 0 .. n/2 - 1 of n samples; keeps a table per thread for the last n.
void zmathFourierPower(float* x, int n, float* power);

void zmathActivateFPExceptions();
void zmathDeactivateFPExceptions();
