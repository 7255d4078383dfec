// zgltools.cpp: matrices, the matrix-pair stack, projections and colour.
#include "zgltools.h"

#include <GL/gl.h>
#include <GL/glu.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <string>

#include "zplatform.h"

// Slots 0 to zglStackTop - 1 hold saved pairs, a pair sharing one index in both arrays. These are
// copies in our own memory, so saving a pair uses up no entry of OpenGL's matrix stacks.
float zglModelViewStack[zglSTACK_SIZE][16];
float zglProjectionStack[zglSTACK_SIZE][16];
int zglStackTop = 0;

namespace {

void viewportSize(int& w, int& h) {
    GLint vp[4];
    glGetIntegerv(GL_VIEWPORT, vp);
    w = vp[2];
    h = vp[3];
}

// Identity, then the translation and the scale that make the pixel matrices.
void loadTranslateScale(float tx, float ty, float sx, float sy) {
    glLoadIdentity();
    glTranslatef(tx, ty, 0.f);
    glScalef(sx, sy, 1.f);
}

// Maps 0..w to -1..1 in x; ty and ySign pick the edge where y starts. With w = 800, x = 800 gives
// 800 * 2 / 800 - 1 = 1. An empty viewport keeps the translation only, which avoids dividing by
// zero.
void loadPixelMatrix(float ty, float ySign) {
    int w, h;
    viewportSize(w, h);
    glLoadIdentity();
    glTranslatef(-1.f, ty, 0.f);
    if (w > 0 && h > 0) glScalef(2.f / (float)w, ySign * 2.f / (float)h, 1.f);
}

// The current matrices and viewport in the form GLU wants.
struct GluView {
    GLdouble model[16], proj[16];
    GLint vp[4];
    // A snapshot: matrix changes made after construction are not seen, so build a new one for each
    // call.
    GluView() {
        glGetDoublev(GL_MODELVIEW_MATRIX, model);
        glGetDoublev(GL_PROJECTION_MATRIX, proj);
        glGetIntegerv(GL_VIEWPORT, vp);
    }
};

float dot3(const float* a, const float* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

}  // namespace

// ---------------------------------------------------------------------------
// Matrices
// ---------------------------------------------------------------------------

void zglPixelMatrixFirstQuadrant() { loadPixelMatrix(-1.f, 1.f); }

void zglPixelMatrixInvertedFirstQuadrant() { loadPixelMatrix(1.f, -1.f); }

void zglMatrixFirstQuadrant() { loadTranslateScale(-1.f, -1.f, 2.f, 2.f); }

void zglMatrixInvertedFirstQuadrant() { loadTranslateScale(-1.f, 1.f, 2.f, -2.f); }

void zglMatrixFirstQuadrantAspectCorrect() {
    int w, h;
    viewportSize(w, h);
    glLoadIdentity();
    glTranslatef(-1.f, -1.f, 0.f);
    if (w <= 0 || h <= 0) return;
    // The longer side's scale shrinks. At 800 x 400, x is scaled by 2 * 400 / 800 = 1, so the unit
    // square spans 400 pixels both ways.
    if (w > h)
        glScalef(2.f * (float)h / (float)w, 2.f, 1.f);
    else
        glScalef(2.f, 2.f * (float)w / (float)h, 1.f);
}

void zglProjectionIdentity() {
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
}

void zglPushBoth() {
    zassert(zglStackTop < zglSTACK_SIZE);
    // The queries name their matrix, so the current matrix mode neither matters nor changes here.
    glGetFloatv(GL_MODELVIEW_MATRIX, zglModelViewStack[zglStackTop]);
    glGetFloatv(GL_PROJECTION_MATRIX, zglProjectionStack[zglStackTop]);
    zglStackTop++;
}

void zglPopBoth() {
    zassert(zglStackTop > 0);
    zglStackTop--;
    // Identity times the saved matrix is the saved matrix bit for bit.
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMultMatrixf(zglProjectionStack[zglStackTop]);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glMultMatrixf(zglModelViewStack[zglStackTop]);
}

const char* zglMatrixToString(int which) {
    // Sized by the text itself: a float printed with "%5.2f" can take 40 digits.
    thread_local std::string text;
    if (which != GL_MODELVIEW_MATRIX && which != GL_PROJECTION_MATRIX && which != GL_TEXTURE_MATRIX) {
        text = "invalid matrix type\n";
        return text.c_str();
    }
    float m[16];
    glGetFloatv((GLenum)which, m);
    text.clear();
    for (int i = 0; i < 4; i++) {
        char line[256];
        // OpenGL stores columns one after another, so row i is found at i, i + 4, i + 8 and i +
        // 12.
        snprintf(line, sizeof line, "%5.2f\t%5.2f\t%5.2f\t%5.2f\n", m[i], m[i + 4], m[i + 8], m[i + 12]);
        text += line;
    }
    return text.c_str();
}

float zglGetAspect() {
    int w, h;
    viewportSize(w, h);
    // The casts keep the fraction: 800 x 600 gives 1.33, where integer division would give 1.
    return (float)w / (float)h;
}

// ---------------------------------------------------------------------------
// Projections
// ---------------------------------------------------------------------------

void zglProjectWorldCoordsOnScreenPlane(double* world, double* window) {
    GluView v;
    gluProject(world[0], world[1], world[2], v.model, v.proj, v.vp, &window[0], &window[1], &window[2]);
}

void zglProjectWorldCoordsOnScreenPlane(float* world, float* window) {
    zglProjectWorldCoordsVecOnScreenPlane(world, window, 1);
}

void zglProjectWorldCoordsVecOnScreenPlane(float* world, float* window, int n) {
    GluView v;
    for (int i = 0; i < n; i++) {
        // Each triple is read before its result is written, so world and window may be the same
        // array.
        const float* p = world + 3 * i;
        GLdouble wx, wy, wz;
        gluProject(p[0], p[1], p[2], v.model, v.proj, v.vp, &wx, &wy, &wz);
        window[3 * i] = (float)wx;
        window[3 * i + 1] = (float)wy;
        window[3 * i + 2] = (float)wz;
    }
}

// Unprojects the window point at depths 0 and 1 to get A and B, then solves for t where A + t *
// dir meets the plane. With A = (0, 0, 10), B = (0, 0, -10) and the plane z = 0, denom is -20 and
// t is -10 / -20 = 0.5. t is not limited to 0..1, and the normal need not have unit length, as its
// scale cancels.
int zglProjectScreenCoordsOnWorldPlane(float* window, float* planePoint, float* planeNormal, float* world) {
    GluView v;
    GLdouble a[3], b[3];
    if (!gluUnProject(window[0], window[1], 0., v.model, v.proj, v.vp, &a[0], &a[1], &a[2])) return 0;
    if (!gluUnProject(window[0], window[1], 1., v.model, v.proj, v.vp, &b[0], &b[1], &b[2])) return 0;
    float A[3] = {(float)a[0], (float)a[1], (float)a[2]};
    float B[3] = {(float)b[0], (float)b[1], (float)b[2]};
    float dir[3] = {B[0] - A[0], B[1] - A[1], B[2] - A[2]};
    float denom = dot3(planeNormal, dir);
    // Written as a negated comparison so that a NaN denominator also returns 0.
    if (!(fabsf(denom) > FLT_EPSILON)) return 0;
    float toPlane[3] = {planePoint[0] - A[0], planePoint[1] - A[1], planePoint[2] - A[2]};
    float t = dot3(planeNormal, toPlane) / denom;
    for (int i = 0; i < 3; i++) world[i] = A[i] + t * dir[i];
    return 1;
}

// Takes the world x and y differences between window points (0, 0) and (1, 1), which are pixel
// sizes when world x and y run along the window's axes.
void zglPixelInWorldCoords(float& dx, float& dy) {
    GluView v;
    GLdouble a[3], b[3];
    gluUnProject(0., 0., 0., v.model, v.proj, v.vp, &a[0], &a[1], &a[2]);
    gluUnProject(1., 1., 0., v.model, v.proj, v.vp, &b[0], &b[1], &b[2]);
    dx = (float)(b[0] - a[0]);
    dy = (float)(b[1] - a[1]);
}

// Builds dot * I - L * n^T, where n is the plane equation and dot its value at the light. For the
// plane y = 0 and a light at (0, 10, 0), the point (1, 5, 0) becomes (10, 0, 0, 5), which is (2,
// 0, 0) after the divide by w.
void zglCalcShadowMatrix(float* m, float* planeNormal, float* planePoint, float* light) {
    float n[4] = {planeNormal[0], planeNormal[1], planeNormal[2], -dot3(planeNormal, planePoint)};
    float L[4] = {light[0], light[1], light[2], 1.f};
    float dot = dot3(planeNormal, light) + n[3];
    for (int j = 0; j < 4; j++)
        for (int i = 0; i < 4; i++) m[4 * j + i] = (i == j ? dot : 0.f) - L[i] * n[j];
}

void zglShadowMatrix(float* planeNormal, float* planePoint, float* light) {
    float m[16];
    zglCalcShadowMatrix(m, planeNormal, planePoint, light);
    glMultMatrixf(m);
}

// ---------------------------------------------------------------------------
// Colour
// ---------------------------------------------------------------------------

void zglColorI(int rgba) {
    unsigned u = (unsigned)rgba;
    // 0xFF800040 unpacks to r = 255, g = 128, b = 0, a = 64.
    GLubyte r = (GLubyte)(u >> 24), g = (GLubyte)(u >> 16), b = (GLubyte)(u >> 8), a = (GLubyte)u;
    if (a == 255) {
        glDisable(GL_BLEND);
    } else {
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    }
    glColor4ub(r, g, b, a);
}

// Blending is left as it was: after an opaque zglColorI it is off, and a lower alpha alone does
// not make the drawing translucent. The colour query is not allowed between glBegin and glEnd.
void zglSetAlpha(float a) {
    float c[4];
    glGetFloatv(GL_CURRENT_COLOR, c);
    glColor4f(c[0], c[1], c[2], a);
}

void zglScaleAlpha(float s) {
    float c[4];
    glGetFloatv(GL_CURRENT_COLOR, c);
    glColor4f(c[0], c[1], c[2], c[3] * s);
}
