// zgltools_shapes.cpp: flat shapes, axis and vector glyphs, solids and display lists.
#include <GL/gl.h>

#include <cmath>
#include <initializer_list>

#include "zgltools.h"

namespace {

// Emits the points of a rounded rectangle's four quarter arcs, 8 per corner.
void roundedRectArcs(float left, float bottom, float right, float top, float r) {
    // Corner centres in the order top right, top left, bottom left, bottom right, matching the
    // start angles 0, 90, 180 and 270 degrees, so the outline runs counter-clockwise. The centres
    // keep this order only while r is at most half of each side.
    const float cx[4] = {right - r, left + r, left + r, right - r};
    const float cy[4] = {top - r, top - r, bottom + r, bottom + r};
    for (int q = 0; q < 4; q++) {
        // Eight points make seven steps, so both ends of the quarter are included: k = 7 is 7 * pi
        // / 14 = 90 degrees. The straight sides come from joining one arc's last point to the next
        // arc's first.
        for (int k = 0; k < 8; k++) {
            // Steps of pi/14 from the quarter's start angle q * 90 degrees.
            double a = (double)(7 * q + k) * M_PI / 14.;
            glVertex2f(cx[q] + r * (float)cos(a), cy[q] + r * (float)sin(a));
        }
    }
}

void vertex3(const float* p) { glVertex3f(p[0], p[1], p[2]); }

// A box's six faces between two corners, each with its outward normal and
// counter-clockwise seen from outside.
void boxFaces(const float* lo, const float* hi) {
    // The corners are used as given, so lo must not exceed hi on any axis; swapped values would
    // turn faces inside out against their normals.
    const float x0 = lo[0], y0 = lo[1], z0 = lo[2], x1 = hi[0], y1 = hi[1], z1 = hi[2];
    glBegin(GL_QUADS);
    glNormal3f(1, 0, 0);
    glVertex3f(x1, y0, z0), glVertex3f(x1, y1, z0), glVertex3f(x1, y1, z1), glVertex3f(x1, y0, z1);
    glNormal3f(-1, 0, 0);
    glVertex3f(x0, y0, z0), glVertex3f(x0, y0, z1), glVertex3f(x0, y1, z1), glVertex3f(x0, y1, z0);
    glNormal3f(0, 1, 0);
    glVertex3f(x0, y1, z0), glVertex3f(x0, y1, z1), glVertex3f(x1, y1, z1), glVertex3f(x1, y1, z0);
    glNormal3f(0, -1, 0);
    glVertex3f(x0, y0, z0), glVertex3f(x1, y0, z0), glVertex3f(x1, y0, z1), glVertex3f(x0, y0, z1);
    glNormal3f(0, 0, 1);
    glVertex3f(x0, y0, z1), glVertex3f(x1, y0, z1), glVertex3f(x1, y1, z1), glVertex3f(x0, y1, z1);
    glNormal3f(0, 0, -1);
    glVertex3f(x0, y0, z0), glVertex3f(x0, y1, z0), glVertex3f(x1, y1, z0), glVertex3f(x1, y0, z0);
    glEnd();
}

// Tube and caps; sign -1 turns every normal inwards.
void cylinder(float r0, float r1, float height, int n, int caps, float sign) {
    // Also guards the division by n below.
    if (n <= 0) return;
    const float step = 2.f * (float)M_PI / (float)n;
    glBegin(GL_QUAD_STRIP);
    float a = 0.f;
    // One pair more than n, because the strip needs the starting angle again to close the tube.
    // With n = 4 the pairs stand at 0, 90, 180, 270 and 360 degrees.
    for (int k = 0; k <= n; k++, a += step) {
        glNormal3f(sign * cosf(a), sign * sinf(a), 0.f);
        glVertex3f(r0 * cosf(a), r0 * sinf(a), 0.f);
        glVertex3f(r1 * cosf(a), r1 * sinf(a), height);
    }
    glEnd();
    if (!caps) return;
    // Index 0 is the cap at z = 0 and index 1 the one at z = height. With sign 1 their normals
    // point down and up; with sign -1 both point into the solid. Only the normals change, the
    // vertex order stays the same.
    const float radius[2] = {r0, r1}, z[2] = {0.f, height}, normalZ[2] = {-sign, sign};
    for (int c = 0; c < 2; c++) {
        glBegin(GL_TRIANGLE_FAN);
        glNormal3f(0.f, 0.f, normalZ[c]);
        glVertex3f(0.f, 0.f, z[c]);
        // The bottom ring runs clockwise seen from above, so both caps face out.
        float dir = c == 0 ? -step : step;
        a = 0.f;
        for (int k = 0; k <= n; k++, a += dir) glVertex3f(radius[c] * cosf(a), radius[c] * sinf(a), z[c]);
        glEnd();
    }
}

// Point on ring i and meridian j, with the y axis through the poles: i = 0 is (0, r, 0) and i = n
// is (0, -r, 0). For n = 4, i = 2, j = 1 both angles are 90 degrees, giving (0, 0, r). The caller
// must be between glBegin and glEnd, and n must not be zero.
void sphereVertex(double r, int n, int i, int j, int withNormal) {
    const double pi = 3.1415926539;
    double th = i * pi / n, ph = 2. * pi * j / n;
    double nx = sin(th) * cos(ph), ny = cos(th), nz = sin(th) * sin(ph);
    if (withNormal) {
        // The unit direction serves as the normal, so it does not depend on r. Normal and texture
        // coordinate must come before the vertex, which takes the values current when it is
        // issued.
        glNormal3d(nx, ny, nz);
        // s runs from 0 down towards -1, which relies on a repeating texture wrap: -0.25 then
        // samples the same place as 0.75.
        glTexCoord2d(-(double)j / n, (double)i / n);
    }
    glVertex3d(r * nx, r * ny, r * nz);
}

// Consecutive rings joined by zig-zagging between them.
void sphereBands(double r, int n, int withNormal) {
    // j stops at n - 1, yet the seam closes: the strip runs on from the end of one band to j = 0
    // of the next, and the triangles across that jump fill the gap. At the poles a whole ring is
    // one point, so the first and last bands need no extra vertices.
    for (int i = 0; i < n; i++)
        for (int j = 0; j < n; j++) {
            sphereVertex(r, n, i, j, withNormal);
            sphereVertex(r, n, i + 1, j, withNormal);
        }
}

// Opens a list and leaves it open: each caller must finish with glEndList before it returns the
// name. GL_COMPILE records the commands without drawing them. The name belongs to whoever receives
// it, to be released with glDeleteLists.
int newList() {
    int list = (int)glGenLists(1);
    glNewList((GLuint)list, GL_COMPILE);
    return list;
}

// The mode decides what the same vertex sequence becomes, a surface or lines. A count n that is
// not positive still gives a valid list, one that draws nothing.
int sphereList(double r, int n, GLenum mode, int withNormal) {
    int list = newList();
    glBegin(mode);
    if (n > 0) sphereBands(r, n, withNormal);
    glEnd();
    glEndList();
    return list;
}

}  // namespace

// ---------------------------------------------------------------------------
// Flat shapes
// ---------------------------------------------------------------------------

void zglTexRect(float x0, float y0, float x1, float y1, float s0, float t0, float s1, float t1) {
    glBegin(GL_QUADS);
    glTexCoord2f(s0, t0), glVertex2f(x0, y0);
    glTexCoord2f(s1, t0), glVertex2f(x1, y0);
    glTexCoord2f(s1, t1), glVertex2f(x1, y1);
    glTexCoord2f(s0, t1), glVertex2f(x0, y1);
    glEnd();
}

void zglRoundedRect(float x0, float y0, float x1, float y1, float r, int filled) {
    // Sorting the corners lets callers pass them in any order, and the outline still runs
    // counter-clockwise.
    float left = fminf(x0, x1), right = fmaxf(x0, x1), bottom = fminf(y0, y1), top = fmaxf(y0, y1);
    glBegin(filled ? GL_TRIANGLE_FAN : GL_LINE_LOOP);
    if (filled) glVertex2f((left + right) / 2.f, (bottom + top) / 2.f);
    roundedRectArcs(left, bottom, right, top, r);
    // A fan does not close itself, so the first arc point, (right, top - r), is repeated; the line
    // loop needs no such vertex.
    if (filled) glVertex2f(right, top - r);
    glEnd();
}

// Works from a unit direction u and a unit normal n to its right, with s as the shaft's
// half-width. A head is h = head * s long and as wide to each side, and the shaft ends at the
// head's base. From (0, 0) to (10, 0) with endHead 3 and halfWidth 1, the head's base is at x = 7
// and reaches y = -3 and 3.
void zglArrow(float x0, float y0, float x1, float y1, float startHead, float endHead, float halfWidth) {
    float dx = x1 - x0, dy = y1 - y0, len = sqrtf(dx * dx + dy * dy);
    float nx = 0.f, ny = 0.f, ux = dx, uy = dy;
    // At zero length n stays zero and nothing is divided by len.
    if (len > 0.f) nx = dy / len, ny = -dx / len, ux = dx / len, uy = dy / len;
    float s;
    // Shrinks the arrow when its heads would not fit with a tenth to spare. Length 10, endHead 3
    // and halfWidth 5 give 16.5 > 10, so s = 0.9 * 10 / 3 = 3 and the head takes 9 of the 10
    // units. The division cannot meet a zero sum, since a zero product never exceeds len.
    if ((startHead + endHead) * halfWidth * 1.1f > len)
        s = 0.9f * len / (startHead + endHead);
    else
        s = halfWidth >= 0.f ? halfWidth : -halfWidth * len;
    float wx = s * nx, wy = s * ny;
    float ax = x0, ay = y0, bx = x1, by = y1;
    // A head narrower than the shaft (below 1) is not drawn, and the shaft then runs to the end
    // point itself.
    if (startHead >= 1.f) {
        float h = startHead * s;
        ax = x0 + h * ux, ay = y0 + h * uy;
        glBegin(GL_TRIANGLE_FAN);
        glVertex2f(x0, y0);
        glVertex2f(ax + h * nx, ay + h * ny);
        // The shaft's corners are part of the head's base edge, so head and shaft share these
        // vertices exactly and no crack shows between them.
        glVertex2f(ax + wx, ay + wy);
        glVertex2f(ax - wx, ay - wy);
        glVertex2f(ax - h * nx, ay - h * ny);
        glEnd();
    }
    if (endHead >= 1.f) {
        float h = endHead * s;
        bx = x1 - h * ux, by = y1 - h * uy;
        glBegin(GL_TRIANGLE_FAN);
        glVertex2f(x1, y1);
        glVertex2f(bx - h * nx, by - h * ny);
        glVertex2f(bx - wx, by - wy);
        glVertex2f(bx + wx, by + wy);
        glVertex2f(bx + h * nx, by + h * ny);
        glEnd();
    }
    glBegin(GL_QUADS);
    glVertex2f(bx + wx, by + wy);
    glVertex2f(bx - wx, by - wy);
    glVertex2f(ax - wx, ay - wy);
    glVertex2f(ax + wx, ay + wy);
    glEnd();
}

void zglQuadPatch(float x, float y, float w, float h, int n) {
    if (n <= 0) return;
    glPushAttrib(GL_ENABLE_BIT);
    glBegin(GL_QUADS);
    glNormal3f(0.f, 0.f, 1.f);
    float dx = w / (float)n, dy = h / (float)n;
    for (int i = 0; i < n; i++)
        for (int j = 0; j < n; j++) {
            // Positions are computed from the index rather than summed, so rounding does not build
            // up over many cells.
            float px = x + (float)i * dx, py = y + (float)j * dy;
            glVertex3f(px, py, 0.f), glVertex3f(px + dx, py, 0.f);
            glVertex3f(px + dx, py + dy, 0.f), glVertex3f(px, py + dy, 0.f);
        }
    glEnd();
    glPopAttrib();
}

void zglDrawPlaneGridXY(float x0, float y0, float x1, float y1, float step) {
    glBegin(GL_LINES);
    // Stepping from 0 to 1 by 0.3 gives lines at 0, 0.3, 0.6 and 0.9, so the far edge is drawn
    // separately below. When a step lands on the far edge, that line is drawn twice.
    zglForEachStep(x0, x1, step, [&](float x) { glVertex3f(x, y0, 0.f), glVertex3f(x, y1, 0.f); });
    glVertex3f(x1, y0, 0.f), glVertex3f(x1, y1, 0.f);
    zglForEachStep(y0, y1, step, [&](float y) { glVertex3f(x0, y, 0.f), glVertex3f(x1, y, 0.f); });
    glVertex3f(x0, y1, 0.f), glVertex3f(x1, y1, 0.f);
    glEnd();
}

void zglDrawPlaneGridXZ(float x0, float z0, float x1, float z1, float step) {
    glBegin(GL_LINES);
    zglForEachStep(x0, x1, step, [&](float x) { glVertex3f(x, 0.f, z0), glVertex3f(x, 0.f, z1); });
    glVertex3f(x1, 0.f, z0), glVertex3f(x1, 0.f, z1);
    zglForEachStep(z0, z1, step, [&](float z) { glVertex3f(x0, 0.f, z), glVertex3f(x1, 0.f, z); });
    glVertex3f(x0, 0.f, z1), glVertex3f(x1, 0.f, z1);
    glEnd();
}

// ---------------------------------------------------------------------------
// Axes and vectors
// ---------------------------------------------------------------------------

void zglDrawStandardAxis(float len) {
    float saved[4];
    // Read before glBegin, since OpenGL allows no queries between glBegin and glEnd.
    glGetFloatv(GL_CURRENT_COLOR, saved);
    glBegin(GL_LINES);
    glColor3ub(255, 0, 0), glVertex3f(0, 0, 0), glVertex3f(len, 0, 0);
    glColor3ub(0, 255, 0), glVertex3f(0, 0, 0), glVertex3f(0, len, 0);
    glColor3ub(0, 0, 255), glVertex3f(0, 0, 0), glVertex3f(0, 0, len);
    glEnd();
    glColor4fv(saved);
}

void zglDrawPlanarAxis(float s) {
    auto corner = [s](float x, float y, float z) {
        // Maps 0 to 128 and s to 255 in each channel, so the origin is mid grey and the corner at
        // x = s has full red. s must not be zero. The last corner's colour stays current
        // afterwards.
        glColor3ub((GLubyte)(128.f + 127.f * x / s), (GLubyte)(128.f + 127.f * y / s),
                   (GLubyte)(128.f + 127.f * z / s));
        glVertex3f(x, y, z);
    };
    glBegin(GL_QUADS);
    corner(0, 0, 0), corner(s, 0, 0), corner(s, s, 0), corner(0, s, 0);
    corner(0, 0, 0), corner(s, 0, 0), corner(s, 0, s), corner(0, 0, s);
    corner(0, 0, 0), corner(0, s, 0), corner(0, s, s), corner(0, 0, s);
    glEnd();
}

// Draws the shaft, then turns K, a vector from the tip back along the shaft, to get the barbs. For
// D = (10, 0, 0), headSize 0.2 and headAngle 30, K is (-2, 0, 0) and the barbs end 1.73 behind the
// tip, 1 to either side.
void zglDrawVector(double x, double y, double z, double dx, double dy, double dz, double headSize, double headAngle) {
    double tx = x + dx, ty = y + dy, tz = z + dz;
    glBegin(GL_LINES);
    glVertex3d(x, y, z), glVertex3d(tx, ty, tz);
    if (headSize != 0.) {
        double kx = 0., ky = 0., kz = 0.;
        double len = sqrt(dx * dx + dy * dy + dz * dz);
        // A positive size scales D itself, so no length is needed. A negative size divides by the
        // length and its sign already turns K backwards; for a zero vector K stays zero and the
        // barbs shrink to points.
        if (headSize > 0.)
            kx = -headSize * dx, ky = -headSize * dy, kz = -headSize * dz;
        else if (len > 0.)
            kx = headSize * dx / len, ky = headSize * dy / len, kz = headSize * dz / len;
        // The barbs are K turned by +-headAngle about z.
        double a = headAngle / 360. * 2. * M_PI, c = cos(a), s = sin(a);
        glVertex3d(tx, ty, tz), glVertex3d(tx + c * kx - s * ky, ty + s * kx + c * ky, tz + kz);
        glVertex3d(tx, ty, tz), glVertex3d(tx + c * kx + s * ky, ty - s * kx + c * ky, tz + kz);
    }
    glEnd();
}

void zglDrawVector(float x, float y, float z, float dx, float dy, float dz, float headSize, float headAngle) {
    // The casts select the double overload; with plain floats this function would call itself
    // without end.
    zglDrawVector((double)x, (double)y, (double)z, (double)dx, (double)dy, (double)dz, (double)headSize,
                  (double)headAngle);
}

void zglDrawVectorF3(float* p, float* d, float headSize, float headAngle) {
    zglDrawVector(p[0], p[1], p[2], d[0], d[1], d[2], headSize, headAngle);
}

void zglDrawVectorF2(float* p, float* d, float headSize, float headAngle) {
    // The zeros must be float literals: a double among float arguments would make the call
    // ambiguous between the two overloads.
    zglDrawVector(p[0], p[1], 0.f, d[0], d[1], 0.f, headSize, headAngle);
}

void zglDrawVectorF3Dst(float* p, float* q, float headSize, float headAngle) {
    zglDrawVectorDst(p[0], p[1], p[2], q[0], q[1], q[2], headSize, headAngle);
}

void zglDrawVectorF2Dst(float* p, float* q, float headSize, float headAngle) {
    zglDrawVectorDst(p[0], p[1], 0.f, q[0], q[1], 0.f, headSize, headAngle);
}

void zglDrawVectorDst(float x, float y, float z, float x2, float y2, float z2, float headSize, float headAngle) {
    // Turns the end point into a difference, so a positive headSize is a fraction of the distance
    // between the points.
    zglDrawVector(x, y, z, x2 - x, y2 - y, z2 - z, headSize, headAngle);
}

// ---------------------------------------------------------------------------
// Solids
// ---------------------------------------------------------------------------

void zglCylinder(float r0, float r1, float height, int n, int caps) { cylinder(r0, r1, height, n, caps, 1.f); }

void zglInvCylinder(float r0, float r1, float height, int n, int caps) { cylinder(r0, r1, height, n, caps, -1.f); }

void zglCube(float s) { zglRectPrism(s, s, s); }

void zglRectPrism(float w, float h, float d) {
    float lo[3] = {-w / 2.f, -h / 2.f, -d / 2.f}, hi[3] = {w / 2.f, h / 2.f, d / 2.f};
    boxFaces(lo, hi);
}

void zglRectPrism(float* min, float* max) { boxFaces(min, max); }

// ---------------------------------------------------------------------------
// Display lists
// ---------------------------------------------------------------------------

int zglTexturedSphereList(double r, int n) { return sphereList(r, n, GL_TRIANGLE_STRIP, 1); }

// As a line strip the zig-zag gives meridian pieces joined by diagonals, not rings. Normals and
// texture coordinates are left out.
int zglWireSphereList(double r, int n) { return sphereList(r, n, GL_LINE_STRIP, 0); }

int zglCubeList(float s) {
    int list = newList();
    const float h = s / 2.f;
    // Faces -z, +z, -x, +x, -y, +y; corners counter-clockwise seen from outside.
    static const float normals[6][3] = {{0, 0, -1}, {0, 0, 1}, {-1, 0, 0}, {1, 0, 0}, {0, -1, 0}, {0, 1, 0}};
    // Corners are signs, scaled by the half side h when drawn. Each face starts at the corner that
    // gets texture (0, 0), so the whole texture appears once on each face; changing a row's order
    // would turn its texture or its winding.
    static const float corners[6][4][3] = {
        {{1, -1, -1}, {-1, -1, -1}, {-1, 1, -1}, {1, 1, -1}}, {{-1, -1, 1}, {1, -1, 1}, {1, 1, 1}, {-1, 1, 1}},
        {{-1, -1, -1}, {-1, -1, 1}, {-1, 1, 1}, {-1, 1, -1}}, {{1, -1, 1}, {1, -1, -1}, {1, 1, -1}, {1, 1, 1}},
        {{-1, -1, -1}, {1, -1, -1}, {1, -1, 1}, {-1, -1, 1}}, {{-1, 1, 1}, {1, 1, 1}, {1, 1, -1}, {-1, 1, -1}}};
    static const float tex[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    glBegin(GL_QUADS);
    for (int f = 0; f < 6; f++) {
        glNormal3fv(normals[f]);
        for (int k = 0; k < 4; k++) {
            glTexCoord2fv(tex[k]);
            glVertex3f(h * corners[f][k][0], h * corners[f][k][1], h * corners[f][k][2]);
        }
    }
    glEnd();
    glEndList();
    return list;
}

int zglWireCubeList(float s) {
    int list = newList();
    const float h = s / 2.f;
    // The two loops give 4 edges each and the lines below the 4 that join them, 12 in all, so no
    // edge is drawn twice.
    for (float z : {-h, h}) {
        glBegin(GL_LINE_LOOP);
        glVertex3f(-h, -h, z), glVertex3f(h, -h, z), glVertex3f(h, h, z), glVertex3f(-h, h, z);
        glEnd();
    }
    glBegin(GL_LINES);
    const float xy[4][2] = {{-h, -h}, {h, -h}, {h, h}, {-h, h}};
    for (const auto& p : xy) {
        float lo[3] = {p[0], p[1], -h}, hi[3] = {p[0], p[1], h};
        vertex3(lo), vertex3(hi);
    }
    glEnd();
    glEndList();
    return list;
}

int zglDiscList(int n, float r) {
    int list = newList();
    glBegin(GL_TRIANGLE_FAN);
    glNormal3f(0.f, 0.f, 1.f);
    glTexCoord2f(0.5f, 0.5f);
    glVertex2f(0.f, 0.f);
    // Without segments only the centre is recorded, which draws nothing, and the division by n is
    // avoided.
    if (n > 0) {
        const float step = 2.f * (float)M_PI / (float)n;
        float a = 0.f;
        // The first rim point is issued again at k = n to close the fan.
        for (int k = 0; k <= n; k++, a += step) {
            // The texture's inscribed circle covers the disc whatever r is: angle 0 takes (1, 0.5)
            // and 90 degrees takes (0.5, 1).
            glTexCoord2f(0.5f + 0.5f * cosf(a), 0.5f + 0.5f * sinf(a));
            glVertex2f(r * cosf(a), r * sinf(a));
        }
    }
    glEnd();
    glEndList();
    return list;
}
