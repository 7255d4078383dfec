// OpenGL drawing helpers: matrices and their stack, projections, colours and
// shapes, the shapes captured in feedback mode on an 800 x 600 viewport.
#include <gtest/gtest.h>

#include <GL/glu.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "gl_fixture.h"
#include "scratch_folder.h"
#include "zgltools.h"

namespace {

const float kTol = 1e-3f;

// The current matrix of the given kind applied to (x, y, 0, 1), divided by w.
std::vector<float> transform(GLenum which, float x, float y, float z = 0.f) {
    // OpenGL stores a matrix by columns: the element in row r, column c is m[4 * c + r], and the
    // translation sits in m[12] to m[14].
    float m[16];
    glGetFloatv(which, m);
    float p[4] = {x, y, z, 1.f}, out[4];
    for (int r = 0; r < 4; r++) out[r] = m[r] * p[0] + m[4 + r] * p[1] + m[8 + r] * p[2] + m[12 + r] * p[3];
    return {out[0] / out[3], out[1] / out[3], out[2] / out[3]};
}

// Looks at x and y alone, so vertices that differ just in depth or colour count as the same place.
bool near2(const std::vector<float>& v, float x, float y) {
    return fabsf(v[0] - x) < kTol && fabsf(v[1] - y) < kTol;
}

// Every captured vertex once, in the order first seen.
std::vector<std::vector<float>> distinctVertices(const std::vector<GLFeedbackPrim>& prims) {
    std::vector<std::vector<float>> out;
    for (const auto& p : prims)
        for (const auto& v : p.v)
            if (std::none_of(out.begin(), out.end(), [&](const std::vector<float>& o) { return near2(o, v[0], v[1]); }))
                out.push_back(v);
    return out;
}

// The matrix stack's counter is a global and outlasts the fixture object. A test that stops
// between a push and its pop would otherwise hand a raised counter to the next one.
class DrawTest : public GLWindowTest {
  protected:
    void TearDown() override {
        zglStackTop = 0;
        GLWindowTest::TearDown();
    }
};

TEST_F(DrawTest, PixelAndUnitSquareMatricesMapTheCorners) {
    // Each row sets a viewport, loads one matrix and says where a point must land in clip space,
    // which runs from -1 to 1. (400, 150) in 800 x 600 gives 2 * 400 / 800 - 1 = 0 and 2 * 150 /
    // 600 - 1 = -0.5. With aspect correction at 800 x 400 the unit square is 400 pixels wide, half
    // the window, so (1, 1) lands at x = 0. The row without area expects 5 - 1 = 4, a shift with
    // no scaling.
    struct Case {
        const char* what;
        void (*load)();
        int vpW, vpH;
        float x, y, clipX, clipY;
    } cases[] = {
        {"pixel", zglPixelMatrixFirstQuadrant, 800, 600, 0, 0, -1, -1},
        {"pixel", zglPixelMatrixFirstQuadrant, 800, 600, 800, 600, 1, 1},
        {"pixel", zglPixelMatrixFirstQuadrant, 800, 600, 400, 150, 0, -0.5f},
        {"inverted pixel", zglPixelMatrixInvertedFirstQuadrant, 800, 600, 0, 0, -1, 1},
        {"inverted pixel", zglPixelMatrixInvertedFirstQuadrant, 800, 600, 0, 600, -1, -1},
        {"pixel, no area", zglPixelMatrixFirstQuadrant, 0, 0, 5, 5, 4, 4},
        {"unit", zglMatrixFirstQuadrant, 800, 600, 1, 1, 1, 1},
        {"unit", zglMatrixFirstQuadrant, 800, 600, 0, 0, -1, -1},
        {"inverted unit", zglMatrixInvertedFirstQuadrant, 800, 600, 0, 0, -1, 1},
        {"inverted unit", zglMatrixInvertedFirstQuadrant, 800, 600, 1, 1, 1, -1},
        {"aspect", zglMatrixFirstQuadrantAspectCorrect, 800, 400, 1, 1, 0, 1},
        {"aspect", zglMatrixFirstQuadrantAspectCorrect, 400, 800, 1, 1, 1, 0},
        {"aspect", zglMatrixFirstQuadrantAspectCorrect, 500, 500, 1, 1, 1, 1},
    };
    for (const Case& c : cases) {
        glViewport(0, 0, c.vpW, c.vpH);
        glMatrixMode(GL_MODELVIEW);
        glTranslatef(7.f, 7.f, 0.f);  // loading starts from identity
        c.load();
        auto v = transform(GL_MODELVIEW_MATRIX, c.x, c.y);
        EXPECT_NEAR(v[0], c.clipX, 1e-6) << c.what << " " << c.vpW << "x" << c.vpH << " (" << c.x << ", " << c.y << ")";
        EXPECT_NEAR(v[1], c.clipY, 1e-6) << c.what << " " << c.vpW << "x" << c.vpH << " (" << c.x << ", " << c.y << ")";
    }
    glViewport(0, 0, 800, 400);
    EXPECT_FLOAT_EQ(zglGetAspect(), 2.f);
    // The shift would send (3, 4) to (4, 6), so reading (3, 4) back proves the projection was
    // reset. The call must also leave GL_MODELVIEW as the current mode.
    glMatrixMode(GL_PROJECTION);
    glTranslatef(1.f, 2.f, 3.f);
    zglProjectionIdentity();
    GLint mode;
    glGetIntegerv(GL_MATRIX_MODE, &mode);
    EXPECT_EQ(mode, GL_MODELVIEW);
    auto p = transform(GL_PROJECTION_MATRIX, 3.f, 4.f);
    EXPECT_TRUE(near2(p, 3.f, 4.f));
}

// Equality without a tolerance asks for the saved numbers themselves. The rotation and shifts give
// rounded elements, so undoing the changes by arithmetic would be likely to differ in the last
// bits.
TEST_F(DrawTest, PushThenPopRestoresBothMatricesExactly) {
    glMatrixMode(GL_PROJECTION);
    gluPerspective(33., 1.3, 0.1, 77.);
    glMatrixMode(GL_MODELVIEW);
    glRotatef(17.f, 0.3f, 0.5f, 0.7f);
    glTranslatef(0.1f, -2.7f, 3.3f);
    float mv[16], pr[16], mv2[16], pr2[16];
    glGetFloatv(GL_MODELVIEW_MATRIX, mv);
    glGetFloatv(GL_PROJECTION_MATRIX, pr);
    zglPushBoth();
    EXPECT_EQ(zglStackTop, 1);
    // Spoils both matrices, so that a pop restoring just one would show. GL_PROJECTION is left as
    // the current mode, and the pop must still end in GL_MODELVIEW.
    zglPixelMatrixFirstQuadrant();
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    zglPopBoth();
    EXPECT_EQ(zglStackTop, 0);
    GLint mode;
    glGetIntegerv(GL_MATRIX_MODE, &mode);
    EXPECT_EQ(mode, GL_MODELVIEW);
    glGetFloatv(GL_MODELVIEW_MATRIX, mv2);
    glGetFloatv(GL_PROJECTION_MATRIX, pr2);
    for (int i = 0; i < 16; i++) {
        EXPECT_EQ(mv2[i], mv[i]) << i;
        EXPECT_EQ(pr2[i], pr[i]) << i;
    }
}

TEST_F(DrawTest, StackHolds32Pairs) {
    for (int i = 0; i < zglSTACK_SIZE; i++) zglPushBoth();
    EXPECT_EQ(zglStackTop, 32);
    ScratchFolder dir;
    // EXPECT_DEATH runs its statement in a child process, so the failed push does not touch this
    // one: the counter is still 32 afterwards, and the 32 pops below bring it to 0, which makes
    // one more pop the underflow case.
    EXPECT_DEATH((dir.enter(), zglPushBoth()), "assert failed: 'zglStackTop < zglSTACK_SIZE'");
    for (int i = 0; i < zglSTACK_SIZE; i++) zglPopBoth();
    EXPECT_DEATH((dir.enter(), zglPopBoth()), "assert failed: 'zglStackTop > 0'");
}

TEST_F(DrawTest, MatrixText) {
    EXPECT_STREQ(zglMatrixToString(0), "invalid matrix type\n");
    // The text goes row by row although OpenGL stores columns, so the shift (3, -4, 5) must appear
    // as the last column.
    glTranslatef(3.f, -4.f, 5.f);
    EXPECT_STREQ(zglMatrixToString(GL_MODELVIEW_MATRIX),
                 " 1.00\t 0.00\t 0.00\t 3.00\n"
                 " 0.00\t 1.00\t 0.00\t-4.00\n"
                 " 0.00\t 0.00\t 1.00\t 5.00\n"
                 " 0.00\t 0.00\t 0.00\t 1.00\n");
    EXPECT_STREQ(zglMatrixToString(GL_TEXTURE_MATRIX),
                 " 1.00\t 0.00\t 0.00\t 0.00\n 0.00\t 1.00\t 0.00\t 0.00\n"
                 " 0.00\t 0.00\t 1.00\t 0.00\n 0.00\t 0.00\t 0.00\t 1.00\n");
    // Elements of 3e38 print with 39 digits each: far beyond 256 characters.
    glLoadIdentity();
    // 3e38 is below the float limit of about 3.4e38, so nothing overflows to infinity. Three
    // elements of 42 characters and three of 43 with the minus sign already make 255 before the
    // other ten are counted.
    glTranslatef(-3e38f, -3e38f, -3e38f);
    glScalef(3e38f, 3e38f, 3e38f);
    std::string text = zglMatrixToString(GL_MODELVIEW_MATRIX);
    EXPECT_GT(text.size(), 256u);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 4);
    EXPECT_NEAR(strtod(text.c_str(), nullptr), 3e38, 1e32);
}

TEST_F(DrawTest, TexturedRectangleCorners) {
    zglPixelMatrixFirstQuadrant();
    // A vertex in this mode is x, y, z, w, then four colour values, then four texture values,
    // which puts s and t at v[8] and v[9].
    beginCapture(GL_4D_COLOR_TEXTURE);
    zglTexRect(10, 20, 110, 70, 0.25f, 0.5f, 0.75f, 1.f);
    auto prims = endCapture();
    // Each corner carries its own texture coordinate.
    struct Corner {
        float x, y, s, t;
    } corners[] = {{10, 20, 0.25f, 0.5f}, {110, 20, 0.75f, 0.5f}, {110, 70, 0.75f, 1.f}, {10, 70, 0.25f, 1.f}};
    for (const Corner& c : corners) {
        int seen = 0;
        for (const auto& p : prims)
            for (const auto& v : p.v)
                if (near2(v, c.x, c.y)) {
                    seen++;
                    EXPECT_NEAR(v[8], c.s, 1e-6);
                    EXPECT_NEAR(v[9], c.t, 1e-6);
                }
        EXPECT_GT(seen, 0) << c.x << ", " << c.y;
    }
}

TEST_F(DrawTest, FilledRoundedRectIsAFanOf34Vertices) {
    // The arc points of one quarter: the cosines of steps of pi/14.
    const float C[8] = {1.f, 0.9749279f, 0.9009689f, 0.7818315f, 0.6234898f, 0.4338837f, 0.2225209f, 0.f};
    const float r = 10.f, ox = 100.f, oy = 100.f;  // the rectangle (0, 0)-(100, 50), moved on screen
    std::vector<std::vector<float>> arc;
    // Centres of the four quarter circles, one radius in from the corners: 100 - 10 = 90 and 50 -
    // 10 = 40. They go counterclockwise from the top right.
    const float cx[4] = {90, 10, 10, 90}, cy[4] = {40, 40, 10, 10};
    for (int q = 0; q < 4; q++)
        for (int k = 0; k < 8; k++) {
            // The sine of a step is the cosine of its complement, so the table read backwards
            // gives it: for k = 1, c = C[1] = 0.975 and s = C[6] = 0.223.
            float c = C[k], s = C[7 - k];
            float dx[4] = {c, -s, -c, s}, dy[4] = {s, c, -s, -c};
            // The last point of a quarter and the first of the next bound a straight edge: q = 0,
            // k = 7 gives (190, 150) and q = 1, k = 0 gives (110, 150), the top edge.
            arc.push_back({ox + cx[q] + r * dx[q], oy + cy[q] + r * dy[q]});
        }
    zglPixelMatrixFirstQuadrant();
    glTranslatef(ox, oy, 0.f);
    // Corners given in the opposite order must yield the same fan, triangle for triangle: both
    // passes are held against the same arc.
    for (bool reversed : {false, true}) {
        beginCapture();
        if (reversed)
            zglRoundedRect(100, 50, 0, 0, r, 1);
        else
            zglRoundedRect(0, 0, 100, 50, r, 1);
        auto prims = endCapture();
        // Centre, 32 arc points and the first arc point again: 32 triangles.
        ASSERT_EQ(prims.size(), 32u);
        for (size_t k = 0; k < 32; k++) {
            ASSERT_EQ(prims[k].v.size(), 3u);
            const auto& t = prims[k].v;
            const auto& a = arc[k];
            const auto& b = arc[(k + 1) % 32];
            for (auto want : {std::vector<float>{ox + 50, oy + 25}, a, b})
                EXPECT_TRUE(std::any_of(t.begin(), t.end(),
                                        [&](const std::vector<float>& v) { return near2(v, want[0], want[1]); }))
                    << "triangle " << k << " lacks (" << want[0] << ", " << want[1] << ")";
        }
    }
    // The outline: a loop through the 32 arc points.
    beginCapture();
    zglRoundedRect(0, 0, 100, 50, r, 0);
    auto lines = endCapture();
    ASSERT_EQ(lines.size(), 32u);
    // Unlike the triangles, the segments are compared in order: segment k runs from arc point k to
    // the next, and % 32 brings segment 31 back to point 0.
    for (size_t k = 0; k < 32; k++) {
        EXPECT_TRUE(near2(lines[k].v[0], arc[k][0], arc[k][1])) << k;
        EXPECT_TRUE(near2(lines[k].v[1], arc[(k + 1) % 32][0], arc[(k + 1) % 32][1])) << k;
    }
}

TEST_F(DrawTest, ArrowHeadsAndShaft) {
    // The heads are 2 x half-width long and reach as far to each side, so a half-width of 5 gives
    // heads of 10 and a shaft from 10 to 90. For 30 the half-width shrinks to 22.5 and the heads
    // to 45, which leaves the shaft from 45 to 55. A negative half-width is a share of the length:
    // 0.05 x 100 = 5.
    struct Case {
        float halfWidth;
        float shaftFrom, shaftTo, shaftHalf, head;
    } cases[] = {
        {5.f, 10.f, 90.f, 5.f, 10.f},         // heads of 2 x 5
        {30.f, 45.f, 55.f, 22.5f, 45.f},      // 2 x 2 x 30 x 1.1 = 132 > 100: s = 0.9 x 100 / 4
        {-0.05f, 10.f, 90.f, 5.f, 10.f},      // half-width relative to the length
    };
    const float ox = 100.f, oy = 300.f;
    zglPixelMatrixFirstQuadrant();
    glTranslatef(ox, oy, 0.f);
    for (const Case& c : cases) {
        beginCapture();
        zglArrow(0, 0, 100, 0, 2, 2, c.halfWidth);
        auto prims = endCapture();
        // Head fans contain their tips; the rest is the shaft.
        float x0 = 1e9f, x1 = -1e9f, y0 = 1e9f, y1 = -1e9f;
        int shaftPolys = 0;
        for (const auto& p : prims) {
            bool tip = std::any_of(p.v.begin(), p.v.end(), [&](const std::vector<float>& v) {
                return near2(v, ox, oy) || near2(v, ox + 100, oy);
            });
            if (tip) continue;
            shaftPolys++;
            for (const auto& v : p.v)
                x0 = std::min(x0, v[0]), x1 = std::max(x1, v[0]), y0 = std::min(y0, v[1]), y1 = std::max(y1, v[1]);
        }
        ASSERT_GT(shaftPolys, 0) << c.halfWidth;
        EXPECT_NEAR(x0 - ox, c.shaftFrom, kTol) << c.halfWidth;
        EXPECT_NEAR(x1 - ox, c.shaftTo, kTol) << c.halfWidth;
        EXPECT_NEAR(y0 - oy, -c.shaftHalf, kTol) << c.halfWidth;
        EXPECT_NEAR(y1 - oy, c.shaftHalf, kTol) << c.halfWidth;
        // The heads: tip, base corners h off the axis, base at h from the tip.
        auto vs = distinctVertices(prims);
        for (auto want : {std::vector<float>{0, 0}, {c.head, c.head}, {c.head, -c.head}, {100, 0},
                          {100 - c.head, c.head}, {100 - c.head, -c.head}})
            EXPECT_TRUE(std::any_of(vs.begin(), vs.end(), [&](const std::vector<float>& v) {
                return near2(v, ox + want[0], oy + want[1]);
            })) << c.halfWidth << ": (" << want[0] << ", " << want[1] << ")";
    }
    // A zero-length arrow draws without failing.
    beginCapture();
    zglArrow(5, 5, 5, 5, 2, 2, 5);
    endCapture();
}

TEST_F(DrawTest, VectorBarbs) {
    // angle is in degrees and barb is the expected length of a head line. A positive headSize
    // scales with the vector, 0.2 x 50 = 10, while -3 gives 3 for vectors of 10 and 50 alike.
    struct Case {
        float dx, dy, headSize, angle, barb;
    } cases[] = {
        {10.f, 0.f, 0.2f, 30.f, 2.f},   // a fifth of the length
        {0.f, 50.f, 0.2f, 45.f, 10.f},
        {10.f, 0.f, -3.f, 30.f, 3.f},   // an absolute length
        {0.f, 50.f, -3.f, 20.f, 3.f},
    };
    zglPixelMatrixFirstQuadrant();
    for (const Case& c : cases) {
        float p[2] = {200.f, 200.f}, d[2] = {c.dx, c.dy};
        beginCapture();
        zglDrawVectorF2(p, d, c.headSize, c.angle);
        auto lines = endCapture();
        ASSERT_EQ(lines.size(), 3u);
        float tx = 200.f + c.dx, ty = 200.f + c.dy, len = hypotf(c.dx, c.dy);
        EXPECT_TRUE(near2(lines[0].v[1], tx, ty));
        for (int b = 1; b <= 2; b++) {
            const auto& s = lines[b].v;
            EXPECT_TRUE(near2(s[0], tx, ty));
            // (bx, by) points back from the tip, so its dot product with the vector is negative
            // and the minus sign below turns it round. For length 2 at 30 degrees, bx = -1.732 and
            // the cosine is 1.732 x 10 / (2 x 10) = 0.866.
            float bx = s[1][0] - tx, by = s[1][1] - ty;
            EXPECT_NEAR(hypotf(bx, by), c.barb, kTol) << c.headSize;
            // Each barb leans headAngle off the backwards direction.
            float cosAngle = -(bx * c.dx + by * c.dy) / (hypotf(bx, by) * len);
            EXPECT_NEAR(cosAngle, cosf(c.angle * (float)M_PI / 180.f), 1e-4) << c.headSize;
        }
    }
    beginCapture();
    zglDrawVector(1.f, 1.f, 0.f, 5.f, 0.f, 0.f, 0.f, 30.f);
    EXPECT_EQ(endCapture().size(), 1u);  // no head
}

TEST_F(DrawTest, WindowPointOntoAWorldPlane) {
    glMatrixMode(GL_PROJECTION);
    gluPerspective(50., 800. / 600., 0.5, 100.);
    glMatrixMode(GL_MODELVIEW);
    gluLookAt(3., 4., 10., 0., 0., 0., 0., 1., 0.);
    // A point on the plane z = 1 goes to the window and back.
    float world[3] = {0.7f, -1.2f, 1.f}, window[3], back[3];
    zglProjectWorldCoordsOnScreenPlane(world, window);
    float planePoint[3] = {0.f, 0.f, 1.f}, planeNormal[3] = {0.f, 0.f, 1.f};
    // Cuts the ray through the window point with the plane, given by a point and a normal. The
    // window's x and y are enough: the call further down passes an array of two floats.
    ASSERT_EQ(zglProjectScreenCoordsOnWorldPlane(window, planePoint, planeNormal, back), 1);
    for (int i = 0; i < 3; i++) EXPECT_NEAR(back[i], world[i], 1e-3) << i;
    double dworld[3] = {0.7, -1.2, 1.}, dwindow[3];
    zglProjectWorldCoordsOnScreenPlane(dworld, dwindow);
    EXPECT_NEAR(dwindow[0], window[0], 1e-3);
    EXPECT_NEAR(dwindow[1], window[1], 1e-3);

    // Looking straight down -z with a parallel projection, every ray runs inside
    // planes of normal +x: a failure, and the output untouched.
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(-10., 10., -10., 10., -10., 10.);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    // The 7s show whether a failed call wrote to out. The rays run along (0, 0, -1), whose dot
    // product with the normal (1, 0, 0) is 0, so there is no single crossing point.
    float px[3] = {0.f, 0.f, 0.f}, nx[3] = {1.f, 0.f, 0.f}, out[3] = {7.f, 7.f, 7.f};
    float mouse[2] = {400.f, 300.f};
    EXPECT_EQ(zglProjectScreenCoordsOnWorldPlane(mouse, px, nx, out), 0);
    EXPECT_EQ(out[0], 7.f);
    EXPECT_EQ(out[2], 7.f);

    // One pixel of the parallel projection is 20 / 800 by 20 / 600 world units.
    float dx, dy;
    zglPixelInWorldCoords(dx, dy);
    EXPECT_NEAR(dx, 20.f / 800.f, 1e-6);
    EXPECT_NEAR(dy, 20.f / 600.f, 1e-6);
}

TEST(DrawShadow, FlattensOntoThePlaneAsSeenFromTheLight) {
    // Light at (0, 10, 0), ground y = 0: (1, 5, 0) casts its shadow at (2, 0, 0),
    // (3, 0, 4) already lies on the plane.
    float n[3] = {0.f, 1.f, 0.f}, p[3] = {0.f, 0.f, 0.f}, light[3] = {0.f, 10.f, 0.f}, m[16];
    zglCalcShadowMatrix(m, n, p, light);
    // From the light at height 10, a point at height y is stretched sideways by 10 / (10 - y). For
    // y = 5 that is 2, so x = 1 goes to 2; for y = 2.5 it is 4 / 3, so x = -1 goes to -4 / 3 and z
    // = 2 to 8 / 3; for y = 0 it is 1 and the point stays.
    struct Case {
        float in[3], out[3];
    } cases[] = {{{1, 5, 0}, {2, 0, 0}}, {{3, 0, 4}, {3, 0, 4}}, {{-1, 2.5f, 2}, {-4.f / 3.f, 0, 8.f / 3.f}}};
    for (const Case& c : cases) {
        float h[4];
        for (int r = 0; r < 4; r++) h[r] = m[r] * c.in[0] + m[4 + r] * c.in[1] + m[8 + r] * c.in[2] + m[12 + r];
        for (int i = 0; i < 3; i++) EXPECT_NEAR(h[i] / h[3], c.out[i], 1e-5) << i;
    }
}

TEST_F(DrawTest, PackedColoursAndAlpha) {
    float c[4];
    // The packed bytes are red, green, blue and alpha from the highest down, so this is red with
    // alpha 0x80 = 128. An alpha below full turns blending on, and the opaque green further down
    // must turn it off again.
    zglColorI((int)0xff000080u);
    EXPECT_TRUE(glIsEnabled(GL_BLEND));
    glGetFloatv(GL_CURRENT_COLOR, c);
    EXPECT_NEAR(c[0], 1.f, 1e-6);
    EXPECT_NEAR(c[1], 0.f, 1e-6);
    EXPECT_NEAR(c[3], 128.f / 255.f, 1e-6);
    zglScaleAlpha(0.5f);
    glGetFloatv(GL_CURRENT_COLOR, c);
    EXPECT_NEAR(c[3], 64.f / 255.f, 1e-6);
    zglColorI(0x00ff00ff);
    EXPECT_FALSE(glIsEnabled(GL_BLEND));
    glGetFloatv(GL_CURRENT_COLOR, c);
    EXPECT_NEAR(c[1], 1.f, 1e-6);
    EXPECT_NEAR(c[3], 1.f, 1e-6);
    zglSetAlpha(0.25f);
    glGetFloatv(GL_CURRENT_COLOR, c);
    EXPECT_NEAR(c[1], 1.f, 1e-6);
    EXPECT_NEAR(c[3], 0.25f, 1e-6);
    // The standard axis leaves the current colour as it found it.
    glColor4f(0.1f, 0.2f, 0.3f, 0.4f);
    zglDrawStandardAxis(1.f);
    glGetFloatv(GL_CURRENT_COLOR, c);
    EXPECT_NEAR(c[2], 0.3f, 1e-6);
    EXPECT_NEAR(c[3], 0.4f, 1e-6);
}

TEST_F(DrawTest, PlaneGridsEndWhateverTheStep) {
    // A loop that added step until it reached x1 would not get there with 0, a negative step or
    // NAN. In the last row floats near 1e6 lie 0.0625 apart, so adding 1e-9 changes nothing; one
    // line and the far edge are drawn each way, 4 in all.
    struct Case {
        float x0, x1, step;
        size_t lines;
    } cases[] = {
        {0.f, 10.f, 1.f, 24u},      // 11 + 1 edge, both ways
        {0.f, 10.f, 0.f, 2u},       // the far edges only
        {0.f, 10.f, -1.f, 2u},
        {0.f, 10.f, NAN, 2u},
        {1e6f, 1e6f + 10.f, 1e-9f, 4u},  // the step cannot move the position
    };
    for (const Case& c : cases) {
        beginCapture();
        glPushMatrix();
        glScalef(0.05f, 0.05f, 1.f);  // the grid's corner at the window's centre
        // Reaches the vertices before the scale does. It brings the corner to the origin, and 10 x
        // 0.05 = 0.5 then keeps the grid inside the clip range; lines clipped away would be
        // missing from the count.
        glTranslatef(-c.x0, -c.x0, 0.f);
        zglDrawPlaneGridXY(c.x0, c.x0, c.x1, c.x1, c.step);
        glPopMatrix();
        EXPECT_EQ(endCapture().size(), c.lines) << c.step;
    }
}

// Lit solids: a white directional light along one axis makes the faces whose
// normal points at it white and the opposite ones black.
class LitSolidTest : public DrawTest {
  protected:
    // Ambient and specular are 0 for scene, light and material, so red is the diffuse term alone:
    // the cosine between normal and light, 1 when facing it and 0 when turned away.
    void light(float x, float y, float z) {
        glEnable(GL_LIGHTING);
        glEnable(GL_LIGHT0);
        float zero[4] = {0, 0, 0, 1}, one[4] = {1, 1, 1, 1}, dir[4] = {x, y, z, 0};
        glLightModelfv(GL_LIGHT_MODEL_AMBIENT, zero);
        glLightfv(GL_LIGHT0, GL_AMBIENT, zero);
        glLightfv(GL_LIGHT0, GL_DIFFUSE, one);
        glLightfv(GL_LIGHT0, GL_SPECULAR, zero);
        // The fourth value 0 makes this a direction towards the light. OpenGL transforms it by the
        // modelview matrix current at this call, so the tests call it under the identity.
        glLightfv(GL_LIGHT0, GL_POSITION, dir);
        glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, zero);
        glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, one);
        glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, zero);
    }
    // Red of the polygons lying wholly where the given window coordinate has
    // the value; -1 when there are none.
    static float brightnessAt(const std::vector<GLFeedbackPrim>& prims, int axis, float value) {
        float red = -1.f;
        for (const auto& p : prims) {
            bool all = std::all_of(p.v.begin(), p.v.end(),
                                   [&](const std::vector<float>& v) { return fabsf(v[axis] - value) < kTol; });
            if (all)
                for (const auto& v : p.v) red = std::max(red, v[3]);
        }
        // With GL_3D_COLOR the red value is v[3], after x, y and z. The brightest vertex wins, so
        // one lit vertex is enough to fail a check for black.
        return red;
    }
};

TEST_F(LitSolidTest, CubeFacesPointOutwards) {
    // Identity matrices: the unit cube spans window x 200..600, y 150..450 and
    // depth 0.25..0.75.
    const float lo[3] = {200.f, 150.f, 0.25f}, hi[3] = {600.f, 450.f, 0.75f};
    for (int axis = 0; axis < 3; axis++) {
        for (float sign : {1.f, -1.f}) {
            float d[3] = {0, 0, 0};
            d[axis] = sign;
            light(d[0], d[1], d[2]);
            for (int solid = 0; solid < 2; solid++) {
                beginCapture(GL_3D_COLOR);
                if (solid == 0)
                    zglCube(1.f);
                else
                    zglRectPrism(1.f, 1.f, 1.f);
                auto prims = endCapture();
                // Light from the positive side must whiten the face at the higher coordinate. This
                // holds for depth too: under identity matrices a larger z means a larger depth.
                float facing = brightnessAt(prims, axis, sign > 0 ? hi[axis] : lo[axis]);
                float away = brightnessAt(prims, axis, sign > 0 ? lo[axis] : hi[axis]);
                EXPECT_NEAR(facing, 1.f, 1e-3) << "axis " << axis << " sign " << sign << " solid " << solid;
                EXPECT_NEAR(away, 0.f, 1e-3) << "axis " << axis << " sign " << sign << " solid " << solid;
            }
        }
    }
}

TEST_F(LitSolidTest, CylinderCapsPointOutOfTheSolid) {
    // Caps at z = 0 (depth 0.5) and z = 0.5 (depth 0.75).
    struct Case {
        int inverted;
        float lightZ, litDepth, darkDepth;
    } cases[] = {
        {0, 1.f, 0.75f, 0.5f},
        {0, -1.f, 0.5f, 0.75f},
        {1, 1.f, 0.5f, 0.75f},  // lit from inside: the caps face in
        {1, -1.f, 0.75f, 0.5f},
    };
    // A light from +z whitens the cap whose normal points to +z: on the ordinary cylinder the one
    // at z = 0.5, on the inverted one that at z = 0. The walls span both depths, so brightnessAt
    // passes them over.
    for (const Case& c : cases) {
        light(0.f, 0.f, c.lightZ);
        beginCapture(GL_3D_COLOR);
        if (c.inverted)
            zglInvCylinder(0.4f, 0.3f, 0.5f, 12, 1);
        else
            zglCylinder(0.4f, 0.3f, 0.5f, 12, 1);
        auto prims = endCapture();
        EXPECT_NEAR(brightnessAt(prims, 2, c.litDepth), 1.f, 1e-3) << c.inverted << " " << c.lightZ;
        EXPECT_NEAR(brightnessAt(prims, 2, c.darkDepth), 0.f, 1e-3) << c.inverted << " " << c.lightZ;
    }
}

TEST_F(DrawTest, DisplayLists) {
    struct Case {
        const char* what;
        int list;
        GLenum token;
        size_t count;
    } cases[] = {
        {"disc of 8", zglDiscList(8, 0.5f), GL_POLYGON_TOKEN, 8u},
        {"wire sphere of 4", zglWireSphereList(0.5, 4), GL_LINE_TOKEN, 2u * 4u * 4u - 1u},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(glIsList((GLuint)c.list)) << c.what;
        beginCapture();
        glCallList((GLuint)c.list);
        auto prims = endCapture();
        // A line that starts a new strip arrives with GL_LINE_RESET_TOKEN, so both line tokens are
        // counted as lines.
        size_t n = 0;
        for (const auto& p : prims)
            n += (p.token == c.token || (c.token == GL_LINE_TOKEN && p.token == GL_LINE_RESET_TOKEN));
        EXPECT_EQ(n, c.count) << c.what;
        glDeleteLists((GLuint)c.list, 1);
    }
    // The software renderer cannot replay listed line loops in feedback mode;
    // the wire cube is only compiled here.
    int wire = zglWireCubeList(1.f), cube = zglCubeList(1.f), sphere = zglTexturedSphereList(1., 6);
    for (int list : {wire, cube, sphere}) {
        EXPECT_TRUE(glIsList((GLuint)list));
        glDeleteLists((GLuint)list, 1);
    }
}

}  // namespace
