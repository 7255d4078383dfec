// Plot vertices handed to the driver as floats light the very pixels the same vertices
// handed as doubles light, for smoothed wide points and lines under a plot's transform,
// where single precision is tight: times far from zero in small steps, values near
// 1e-12 and near 1e12, log axes, and more points than one indexed slice.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "gl_fixture.h"
#include "zglplotvertices.h"

namespace {

const int kW = 800, kH = 600;

struct Case {
    const char* name;
    int n;
    std::function<double(int)> x, y;
};

// The plot's transform (as the plot widget sets it): window pixels, then plot units
// scaled and shifted so that the data's extent fills the viewport.
void plotTransform(const std::vector<double>& xy) {
    double x0 = xy[0], x1 = xy[0], y0 = xy[1], y1 = xy[1];
    for (size_t i = 0; i < xy.size(); i += 2) {
        x0 = std::min(x0, xy[i]), x1 = std::max(x1, xy[i]);
        y0 = std::min(y0, xy[i + 1]), y1 = std::max(y1, xy[i + 1]);
    }
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, kW, 0, kH, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    double dx = (x1 - x0) / (kW - 40), dy = (y1 - y0) / (kH - 40);
    glTranslated(20, 20, 0);
    glScaled(1 / dx, 1 / dy, 1);
    glTranslated(-x0, -y0, 0);
}

std::vector<unsigned char> pixels() {
    std::vector<unsigned char> rgb((size_t)3 * kW * kH);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, kW, kH, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
    return rgb;
}

size_t lit(const std::vector<unsigned char>& rgb) {
    size_t n = 0;
    for (size_t i = 0; i < rgb.size(); i += 3) n += rgb[i] || rgb[i + 1] || rgb[i + 2];
    return n;
}

class PlotVerticesTest : public GLWindowTest {
  protected:
    // What mode draws of xy, handed as doubles (the driver rounds them) or as floats.
    std::vector<unsigned char> draw(GLenum mode, const std::vector<double>& xy, bool asFloats) {
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        plotTransform(xy);
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glEnable(GL_POINT_SMOOTH);
        glEnable(GL_LINE_SMOOTH);
        glPointSize(5);
        glLineWidth(2);
        glColor4ub(230, 40, 40, 220);
        int n = (int)(xy.size() / 2);
        if (asFloats) {
            std::vector<float> f;
            zglPlotVerticesAsFloats(xy.data(), n, f);
            zglPlotDrawVertices(mode, f.data(), n);
        } else {
            glEnableClientState(GL_VERTEX_ARRAY);
            glVertexPointer(2, GL_DOUBLE, 0, xy.data());
            glDrawArrays(mode, 0, n);
            glDisableClientState(GL_VERTEX_ARRAY);
        }
        glDisable(GL_BLEND);
        glDisable(GL_POINT_SMOOTH);
        glDisable(GL_LINE_SMOOTH);
        glPointSize(1);
        glLineWidth(1);
        return pixels();
    }
};

TEST_F(PlotVerticesTest, FloatsLightThePixelsDoublesLight) {
    const Case cases[] = {
        {"times of 1e5 s in 1e-3 s steps", 4000, [](int i) { return 1e5 + 1e-3 * i; },
         [](int i) { return std::sin(i * 0.01); }},
        {"values near 1e-12", 3000, [](int i) { return 0.5 * i; },
         [](int i) { return 1e-12 * (1 + 0.3 * std::sin(i * 0.02)); }},
        {"values near 1e12 in small steps", 3000, [](int i) { return 1e-3 * i; },
         [](int i) { return 1e12 + 3e4 * i + 1e6 * std::sin(i * 0.05); }},
        {"log axes", 3000, [](int i) { return std::log10(1e-6 * std::pow(10.0, i / 250.0)); },
         [](int i) { return std::log10(1e-12 + 1e-9 * i * i); }},
        {"more points than one slice", 70000, [](int i) { return 1e5 + 1e-3 * i; },
         [](int i) { return std::cos(i * 1e-3) + 0.2 * std::sin(i * 0.37); }},
    };
    for (const Case& c : cases) {
        std::vector<double> xy;
        for (int i = 0; i < c.n; i++) xy.push_back(c.x(i)), xy.push_back(c.y(i));
        for (GLenum mode : {GL_POINTS, GL_LINE_STRIP}) {
            std::vector<unsigned char> asDoubles = draw(mode, xy, false), asFloats = draw(mode, xy, true);
            EXPECT_GT(lit(asDoubles), 2000u) << c.name << ", mode " << mode;
            EXPECT_TRUE(asFloats == asDoubles) << c.name << ", mode " << mode;
        }
    }
}

// Floats are the doubles rounded to nearest (a float's step is 1/128 at 1e5 and 65536 at
// 1e12), and nothing is drawn of an empty batch.
TEST_F(PlotVerticesTest, RoundsToNearestAndDrawsNothingOfNothing) {
    const double xy[] = {1e5 + 1e-3, 1e5 + 6e-3, 1e12 + 1, -0.5 - 0x1p-30};
    std::vector<float> f = {7.f};
    zglPlotVerticesAsFloats(xy, 2, f);
    const float expected[] = {100000.0f, 100000.0078125f, 999999995904.0f, -0.5f};
    ASSERT_EQ(f.size(), 4u);
    for (int i = 0; i < 4; i++) EXPECT_EQ(f[i], expected[i]) << i;
    zglPlotVerticesAsFloats(xy, 0, f);
    EXPECT_TRUE(f.empty());

    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    zglPlotDrawVertices(GL_POINTS, f.data(), 0);
    EXPECT_EQ(lit(pixels()), 0u);
}

}  // namespace
