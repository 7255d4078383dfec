// zgltools.h: immediate-mode OpenGL helpers shared by every drawing component.
//
// Sections:
//   Matrices and projections - pixel and unit-square matrices, the matrix-pair
//                              stack, window <-> world projections, shadows
//   Colour                   - packed colours and the current alpha
//   Flat shapes              - textured and rounded rectangles, arrows, patches,
//                              stepping along an axis, plane grids
//   Axes, vectors and solids - axis glyphs, vectors with heads, cylinders, boxes
//   Display lists            - spheres, cubes and discs compiled once
//
// Window coordinates are OpenGL's: origin at the viewport's bottom left, depth
// 0 at the near plane. Colours packed in one int are 0xRRGGBBAA. Everything
// needs the window's OpenGL context (main thread).
#pragma once

// ---------------------------------------------------------------------------
// Matrices and projections
// ---------------------------------------------------------------------------

// Depth of the matrix-pair stack.
enum { zglSTACK_SIZE = 32 };

// Saved model-view and projection matrices (column-major) and the entry count.
extern float zglModelViewStack[zglSTACK_SIZE][16];
extern float zglProjectionStack[zglSTACK_SIZE][16];
extern int zglStackTop;

// One unit per pixel with the origin at the viewport's bottom left (or top left,
// y down, for the inverted form); applied to the current matrix.
void zglPixelMatrixFirstQuadrant();
void zglPixelMatrixInvertedFirstQuadrant();
// The unit square fills the viewport, origin bottom left (top left inverted).
void zglMatrixFirstQuadrant();
void zglMatrixInvertedFirstQuadrant();
// The unit square becomes a square of the viewport's shorter side, bottom left.
void zglMatrixFirstQuadrantAspectCorrect();
// Identity projection; leaves the matrix mode at model-view.
void zglProjectionIdentity();

// Saves both matrices; more than zglSTACK_SIZE unpopped pushes is a programming error.
void zglPushBoth();
// Restores the last saved pair; the matrix mode is model-view afterwards.
void zglPopBoth();

// The matrix (GL_MODELVIEW_MATRIX, GL_PROJECTION_MATRIX or GL_TEXTURE_MATRIX) as
// four tab-separated rows; "invalid matrix type\n" for any other value. The text
// lives until the next call on this thread.
const char* zglMatrixToString(int which);

// Viewport width over height.
float zglGetAspect();

// World point -> window x, y and depth with the current matrices and viewport.
void zglProjectWorldCoordsOnScreenPlane(float* world, float* window);
void zglProjectWorldCoordsOnScreenPlane(double* world, double* window);
// The same for n consecutive triples.
void zglProjectWorldCoordsVecOnScreenPlane(float* world, float* window, int n);

// Intersects the eye ray through window point (x, y) with a plane. Returns 0 and
// leaves world alone when the ray runs parallel to the plane (or the matrices
// cannot be inverted): the window point comes from the user's mouse.
int zglProjectScreenCoordsOnWorldPlane(float* window, float* planePoint, float* planeNormal, float* world);

// World size of one pixel at the near plane.
void zglPixelInWorldCoords(float& dx, float& dy);

// Planar shadow matrix (column-major) flattening geometry onto the plane as seen
// from the light; zglShadowMatrix multiplies it onto the current matrix.
void zglCalcShadowMatrix(float* m, float* planeNormal, float* planePoint, float* light);
void zglShadowMatrix(float* planeNormal, float* planePoint, float* light);

// ---------------------------------------------------------------------------
// Colour
// ---------------------------------------------------------------------------

// Sets the colour; blending is on (source alpha) unless the alpha byte is 255.
void zglColorI(int rgba);
// The current colour with its alpha replaced by a, or multiplied by s.
void zglSetAlpha(float a);
void zglScaleAlpha(float s);

// ---------------------------------------------------------------------------
// Flat shapes
// ---------------------------------------------------------------------------

// One quad, (x0, y0) at (s0, t0) counter-clockwise to (x0, y1) at (s0, t1).
void zglTexRect(float x0, float y0, float x1, float y1, float s0, float t0, float s1, float t1);
// Rectangle with quarter-circle corners of radius r: a fan when filled (34
// vertices), else a line loop (32).
void zglRoundedRect(float x0, float y0, float x1, float y1, float r, int filled);
// Filled arrow; heads of startHead and endHead shaft half-widths, halfWidth in
// units (>= 0) or as a fraction of the length (< 0).
void zglArrow(float x0, float y0, float x1, float y1, float startHead, float endHead, float halfWidth);
// The rectangle at z = 0 as n x n quads facing +z.
void zglQuadPatch(float x, float y, float w, float h, int n);
// Calls f(v) for v = from, from + step, ... while v <= to, the position
// accumulated by addition. A step that is not positive calls nothing; one too
// small to move the position on stops after the call at that position.
template <typename F>
void zglForEachStep(float from, float to, float step, F f) {
    if (!(step > 0.f)) return;
    for (float v = from; v <= to; v += step) {
        f(v);
        if (v + step == v) break;
    }
}

// Lines every step across the rectangle plus its far edges; a step that is not
// positive (or too small to move on) draws the far edges only.
void zglDrawPlaneGridXY(float x0, float y0, float x1, float y1, float step);
void zglDrawPlaneGridXZ(float x0, float z0, float x1, float z1, float step);

// ---------------------------------------------------------------------------
// Axes, vectors and solids
// ---------------------------------------------------------------------------

// Red x, green y and blue z lines of length len; the current colour survives.
void zglDrawStandardAxis(float len);
// Three quads of side s in the XY, XZ and YZ planes coloured by position.
void zglDrawPlanarAxis(float s);

// Line from P to P + D with two barbs at +-headAngle degrees: headSize > 0 is a
// fraction of D's length, < 0 an absolute length, 0 no head.
void zglDrawVector(float x, float y, float z, float dx, float dy, float dz, float headSize, float headAngle);
void zglDrawVector(double x, double y, double z, double dx, double dy, double dz, double headSize, double headAngle);
void zglDrawVectorF3(float* p, float* d, float headSize, float headAngle);
void zglDrawVectorF2(float* p, float* d, float headSize, float headAngle);
// The same from P to Q.
void zglDrawVectorF3Dst(float* p, float* q, float headSize, float headAngle);
void zglDrawVectorF2Dst(float* p, float* q, float headSize, float headAngle);
void zglDrawVectorDst(float x, float y, float z, float x2, float y2, float z2, float headSize, float headAngle);

// Open tube from radius r0 at z = 0 to r1 at z = height in n steps; with caps,
// discs whose normals point out of the solid (into it for the inverted form,
// which is lit from inside).
void zglCylinder(float r0, float r1, float height, int n, int caps);
void zglInvCylinder(float r0, float r1, float height, int n, int caps);
// Boxes centred at the origin (or between two corners) with outward normals.
void zglCube(float s);
void zglRectPrism(float w, float h, float d);
void zglRectPrism(float* min, float* max);

// ---------------------------------------------------------------------------
// Display lists (each returns a new list name)
// ---------------------------------------------------------------------------

int zglTexturedSphereList(double r, int n);
int zglWireSphereList(double r, int n);
int zglCubeList(float s);
int zglWireCubeList(float s);
int zglDiscList(int n, float r);
