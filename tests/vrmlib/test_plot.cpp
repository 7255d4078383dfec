// Plot axes grid: the line batches and label texts recorded through a capturing
// output on an 800 x 600 viewport whose model-view maps the plot rectangle onto it.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <string>
#include <vector>

#include "gl_fixture.h"
#include "plot.h"
#include "zglfont.h"

namespace {

// One batch of lines as the grid handed it over.
struct RecordedBatch {
    float width;
    float rgb[3];
    std::vector<double> xy;
    int count() const { return (int)(xy.size() / 4); }
};
// One label.
struct RecordedLabel {
    std::string text;
    float x, y;
};
std::vector<RecordedBatch> batches;
std::vector<RecordedLabel> labels;

void recordLines(float width, const float* rgb, const double* xy, int lineCount) {
    batches.push_back({width, {rgb[0], rgb[1], rgb[2]}, std::vector<double>(xy, xy + 4 * lineCount)});
}
void recordLabel(const char* text, float x, float y) { labels.push_back({text, x, y}); }

class GridTest : public GLWindowTest {
  protected:
    double l = 0, b = 0, r = 1, t = 1;

    void SetUp() override {
        GLWindowTest::SetUp();
        batches.clear();
        labels.clear();
        plotGridOutput = {recordLines, recordLabel};
    }
    void TearDown() override {
        plotGridOutput = plotGridOutputDefault;
        GLWindowTest::TearDown();
    }
    // The model-view maps (left, bottom)-(right, top) onto the whole viewport.
    void view(double left, double bottom, double right, double top) {
        l = left, b = bottom, r = right, t = top;
        glLoadIdentity();
        glTranslated(-1., -1., 0.);
        glScaled(2. / (right - left), 2. / (top - bottom), 1.);
        glTranslated(-left, -bottom, 0.);
    }
    void grid(int logX, int logY, int skipMinor = 0, int skipX = 0, int skipY = 0) {
        plotGridlinesLinLog(l, b, r, t, (r - l) / 800., (t - b) / 600., logX, logY, skipMinor, skipX, skipY);
    }
    // The label texts of one axis, from a grid drawn with the other's skipped.
    std::vector<std::string> texts(bool yAxis, int logX = 0, int logY = 0) {
        std::vector<RecordedLabel> kept = labels;
        std::vector<RecordedBatch> keptBatches = batches;
        labels.clear();
        grid(logX, logY, 0, yAxis ? 1 : 0, yAxis ? 0 : 1);
        std::vector<std::string> out;
        for (const auto& lab : labels) out.push_back(lab.text);
        labels = kept, batches = keptBatches;
        return out;
    }
    static std::vector<RecordedBatch> ofWidth(float w) {
        std::vector<RecordedBatch> out;
        for (const auto& bt : batches)
            if (bt.width == w) out.push_back(bt);
        return out;
    }
    // The x (vertical lines) or y (horizontal lines) positions of a batch.
    static std::vector<double> positions(const RecordedBatch& bt, bool vertical) {
        std::vector<double> out;
        for (int i = 0; i < bt.count(); i++) out.push_back(bt.xy[4 * i + (vertical ? 0 : 1)]);
        return out;
    }
};

std::vector<std::string> seq(std::initializer_list<const char*> l) { return {l.begin(), l.end()}; }

TEST_F(GridTest, LinearStepsAndLabels) {
    struct Case {
        double right;
        double step;
        int majors;
        std::vector<std::string> xLabels, yLabels;
    } cases[] = {
        // Labels only for the positions in view: one past the edge would be cut.
        {10.99, 1., 12, seq({"0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "10"}),
         seq({"0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "10"})},
        // A range of 1.1 decades steps by a fifth of one: at least three steps in view.
        {11., 2., 7, seq({"0", "2", "4", "6", "8", "10"}), seq({"0", "2", "4", "6", "8", "10"})},
        // The "1" on the right edge has no room right of its line: left out, not moved.
        // The y labels have the recorder's font, no height: the top one fits on its line.
        {1., 0.1, 12, seq({"0", "0.1", "0.2", "0.3", "0.4", "0.5", "0.6", "0.7", "0.8", "0.9"}),
         seq({"0", "0.1", "0.2", "0.3", "0.4", "0.5", "0.6", "0.7", "0.8", "0.9", "1"})},
    };
    for (const Case& c : cases) {
        batches.clear(), labels.clear();
        view(0., 0., c.right, c.right);
        grid(0, 0);
        EXPECT_EQ(texts(false), c.xLabels) << c.right;
        EXPECT_EQ(texts(true), c.yLabels) << c.right;
        // Minor x, minor y, major x, major y, then the two axis lines.
        ASSERT_EQ(batches.size(), 5u) << c.right;
        EXPECT_EQ(batches[0].width, 1.f);
        // A step of 2 is divided into 4, a decimal one into 10.
        int minors = c.step == 2. ? 3 : 9;
        EXPECT_EQ(batches[0].count(), minors * c.majors);
        EXPECT_EQ(batches[1].count(), minors * c.majors);
        EXPECT_EQ(batches[2].width, 2.f);
        auto xs = positions(batches[2], true), ys = positions(batches[3], false);
        ASSERT_EQ((int)xs.size(), c.majors);
        ASSERT_EQ((int)ys.size(), c.majors);
        for (int i = 0; i < c.majors; i++) {
            EXPECT_NEAR(xs[(size_t)i], i * c.step, 1e-12);
            EXPECT_NEAR(ys[(size_t)i], i * c.step, 1e-12);
        }
        // Vertical lines run bottom to top, horizontal ones left to right.
        EXPECT_EQ(batches[2].xy[1], 0.);
        EXPECT_EQ(batches[2].xy[3], c.right);
        EXPECT_EQ(batches[3].xy[0], 0.);
        EXPECT_EQ(batches[3].xy[2], c.right);
        EXPECT_NEAR(positions(batches[0], true)[0], c.step / (minors + 1), 1e-12);
        EXPECT_EQ(batches[4].width, 4.f);
        EXPECT_EQ(batches[4].xy, (std::vector<double>{0., 0., c.right, 0., 0., 0., 0., c.right}));
    }
}

TEST_F(GridTest, LabelPositions) {
    // X labels: two pixels right of their line, on the bottom edge; y labels two
    // pixels right of the left edge, on their line.
    view(0., 0., 10.99, 10.99);
    for (int yAxis = 0; yAxis < 2; yAxis++) {
        labels.clear();
        grid(0, 0, 0, yAxis, !yAxis);
        ASSERT_FALSE(labels.empty());
        for (const auto& lab : labels) {
            double v = std::stod(lab.text);
            if (yAxis) {
                EXPECT_NEAR(lab.x, 2.f, 1e-3);
                EXPECT_NEAR(lab.y, v / 10.99 * 600., 1e-2) << lab.text;
            } else {
                EXPECT_NEAR(lab.x, v / 10.99 * 800. + 2., 1e-2) << lab.text;
                EXPECT_NEAR(lab.y, 0.f, 1e-3);
            }
        }
    }
}

TEST_F(GridTest, LogAxes) {
    view(-2., -2., 3., 3.);
    grid(1, 1);
    // Lines at decades -2 to 4, labels at those in view with room beside their lines (not
    // x's "1e3" on the right edge); both axes write "1e" and the exponent.
    EXPECT_EQ(texts(false, 1, 1), seq({"1e-2", "1e-1", "1e0", "1e1", "1e2"}));
    EXPECT_EQ(texts(true, 1, 1), seq({"1e-2", "1e-1", "1e0", "1e1", "1e2", "1e3"}));
    ASSERT_EQ(batches.size(), 5u);
    auto minor = positions(batches[0], true);
    ASSERT_EQ(minor.size(), 63u);
    // Within a decade: 1 to 9 times it.
    const double within[9] = {0., 0.30103, 0.477121, 0.60206, 0.69897, 0.778151, 0.845098, 0.90309, 0.954243};
    for (int d = 0; d < 7; d++)
        for (int k = 0; k < 9; k++) EXPECT_NEAR(minor[(size_t)(9 * d + k)], -2 + d + within[k], 1e-6);
    EXPECT_EQ(positions(batches[2], true).size(), 7u);
}

TEST_F(GridTest, SkipFlags) {
    view(0., 0., 1., 1.);
    struct Case {
        int skipMinor, skipX, skipY;
        size_t batches, xLabels, yLabels;
    } cases[] = {
        // x from 0 to 0.9: the "1" on the right edge has no room right of its line.
        {0, 0, 0, 5u, 10u, 11u},
        {1, 0, 0, 3u, 10u, 11u},
        {0, 1, 0, 5u, 0u, 11u},
        {0, 0, 1, 5u, 10u, 0u},
        {1, 1, 1, 3u, 0u, 0u},
    };
    for (const Case& c : cases) {
        batches.clear(), labels.clear();
        grid(0, 0, c.skipMinor, c.skipX, c.skipY);
        EXPECT_EQ(batches.size(), c.batches);
        EXPECT_EQ(labels.size(), c.xLabels + c.yLabels);
        EXPECT_EQ(ofWidth(1.f).empty(), c.skipMinor == 1);
        EXPECT_EQ(ofWidth(2.f).size(), 2u);
    }
}

TEST_F(GridTest, EmptyOrInvertedRangeDrawsNothing) {
    struct Case {
        double l, b, r, t;
    } cases[] = {{0, 0, 0, 1}, {0, 0, 1, 0}, {1, 0, 0, 1}, {0, 1, 1, 0}, {0, 0, NAN, 1}};
    for (const Case& c : cases) {
        plotGridlinesLinLog(c.l, c.b, c.r, c.t, 0.01, 0.01, 0, 0, 0, 0, 0);
        plotGridlines((float)c.l, (float)c.b, (float)c.r, (float)c.t, 0.01f, 0.01f);
    }
    EXPECT_TRUE(batches.empty());
    EXPECT_TRUE(labels.empty());
    plotGridlines3d(0, 0, 0, 1, 1, 1, 1, 1, 1);
    EXPECT_TRUE(batches.empty());
}

TEST_F(GridTest, TinyAxisKeepsItsLabels) {
    // Every value below 1e-16: each position in view keeps its label, but the one on the
    // right edge, which has no room right of its line.
    view(0., 0., 1e-17, 1e-17);
    grid(0, 0);
    EXPECT_EQ(texts(false), seq({"0", "1e-18", "2e-18", "3e-18", "4e-18", "5e-18", "6e-18", "7e-18", "8e-18", "9e-18"}));
    EXPECT_EQ(texts(true).size(), 11u);
    EXPECT_EQ(texts(true)[0], "0");
}

TEST_F(GridTest, ByteColoursPersistForLaterGrids) {
    plotGridMajorColor3ub(255, 0, 51);
    plotGridLegendColor3ub(0, 0, 255);
    view(0., 0., 1., 1.);
    grid(0, 0);
    grid(0, 0);
    int majors = 0;
    for (const auto& bt : ofWidth(2.f)) {
        majors++;
        EXPECT_EQ(bt.rgb[0], 1.f);
        EXPECT_EQ(bt.rgb[1], 0.f);
        EXPECT_FLOAT_EQ(bt.rgb[2], 0.2f);
    }
    EXPECT_EQ(majors, 4);
    EXPECT_EQ(gridLegendColor[2], 1.f);
    plotGridMinorColor3f(0.5f, 0.25f, 0.125f);
    batches.clear();
    grid(0, 0);
    EXPECT_EQ(ofWidth(1.f)[0].rgb[1], 0.25f);
    // Back to the starting colours for the other tests.
    plotGridMajorColor3f(0.2f, 0.2f, 0.2f);
    plotGridMinorColor3f(0.75f, 0.75f, 0.75f);
    plotGridLegendColor3ub(255, 255, 255);
}

TEST_F(GridTest, SinglePrecisionGrid) {
    view(0., 0., 10.99, 10.99);
    plotGridlines(0.f, 0.f, 10.99f, 10.99f, 10.99f / 800.f, 10.99f / 600.f);
    // Minor, major and axis batches; one step beyond each end: -1 to 11.
    ASSERT_EQ(batches.size(), 3u);
    EXPECT_EQ(batches[0].width, 1.f);
    EXPECT_EQ(batches[1].width, 2.f);
    auto majors = positions(batches[1], true);
    ASSERT_GE(majors.size(), 13u);
    EXPECT_NEAR(majors[0], -1., 1e-6);
    EXPECT_NEAR(majors[12], 11., 1e-5);
    EXPECT_EQ(batches[2].width, 4.f);
    // X labels from the first position (-1) to the last, zero skipped; the y
    // axis labels its zero.
    // The bottom edge lies on the window's edge: x labels are lifted to 5 pixels,
    // y labels sit at x = 5 + 2.
    std::vector<std::string> xs, ys;
    for (const auto& lab : labels) (lab.y == 5.f && lab.x != 7.f ? xs : ys).push_back(lab.text);
    ASSERT_FALSE(xs.empty());
    EXPECT_EQ(std::count(xs.begin(), xs.end(), "0"), 0);
    EXPECT_NE(std::find(xs.begin(), xs.end(), "5"), xs.end());
    EXPECT_NE(std::find(ys.begin(), ys.end(), "0"), ys.end());

    // No labels without positive pixel sizes.
    labels.clear();
    plotGridlines(0.f, 0.f, 10.99f, 10.99f, 0.f, 0.01f);
    EXPECT_TRUE(labels.empty());
}

TEST_F(GridTest, SinglePrecisionStepBelowTheRoundingUnitEnds) {
    // Near 1e6 a float moves in steps of 1/16: a range of one such step makes
    // grid steps of a hundredth that cannot move the position.
    view(1e6, 0., 1e6 + 0.0625, 1.);
    plotGridlines(1e6f, 0.f, 1e6f + 0.0625f, 1.f, 0.0625f / 800.f, 1.f / 600.f);
    EXPECT_FALSE(batches.empty());
}

TEST_F(GridTest, DefaultOutputDrawsLinesAndControlsLabels) {
    plotGridOutput = plotGridOutputDefault;
    ASSERT_EQ(zglFontLoad("controls", "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", 10.f), 1);
    view(0., 0., 10.99, 10.99);
    beginCapture();
    grid(0, 0, 1);
    auto prims = endCapture();
    int lines = 0, polys = 0;
    for (const auto& p : prims)
        lines += p.token == GL_LINE_TOKEN || p.token == GL_LINE_RESET_TOKEN, polys += p.token == GL_POLYGON_TOKEN;
    EXPECT_GE(lines, 2 * 11 + 2);  // the visible major lines and the axes
    EXPECT_GT(polys, 0);           // the labels' glyphs
    // The label pixel matrix was popped again.
    float m[16];
    glGetFloatv(GL_MODELVIEW_MATRIX, m);
    EXPECT_NEAR(m[0], 2. / 10.99, 1e-6);
}

TEST_F(GridTest, WholeViewportThroughTheCamera) {
    // A parallel camera showing x from -4 to 4 and y from -3 to 3.
    glMatrixMode(GL_PROJECTION);
    glOrtho(-4., 4., -3., 3., -10., 10.);
    glMatrixMode(GL_MODELVIEW);
    float left, top, right, bottom, dx, dy;
    plotUsingViewpointGetBoundFullscreen(left, top, right, bottom);
    EXPECT_NEAR(left, -4.f, 1e-5);
    EXPECT_NEAR(bottom, -3.f, 1e-5);
    EXPECT_NEAR(right, 4.f, 1e-5);
    EXPECT_NEAR(top, 3.f, 1e-5);
    plotUsingViewpointGetPixelDXDY(dx, dy);
    EXPECT_NEAR(dx, 0.01f, 1e-7);
    EXPECT_NEAR(dy, 0.01f, 1e-7);
    plotUsingViewpointGridlinesFullscreen();
    ASSERT_EQ(batches.size(), 3u);
    auto majors = positions(batches[1], true);
    ASSERT_FALSE(majors.empty());
    EXPECT_NEAR(majors[0], -5., 1e-5);  // one step of 1 beyond the left edge
    EXPECT_FALSE(labels.empty());

    // Seen edge-on, every line of sight runs along the plane: the corners fall
    // back to the origin and the empty range draws nothing.
    batches.clear();
    const float edgeOn[16] = {1, 0, 0, 0, 0, 0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1};  // 90 degrees about x, exactly
    glMultMatrixf(edgeOn);
    plotUsingViewpointGetBoundFullscreen(left, top, right, bottom);
    EXPECT_EQ(left, 0.f);
    EXPECT_EQ(top, 0.f);
    plotUsingViewpointGridlinesFullscreen();
    EXPECT_TRUE(batches.empty());
}

TEST(PlotLabelStride, KeepsEveryLabelWhenThereIsRoomAndThinsWhenNot) {
    struct Case {
        double step, size, gap;
        int stride;
    } cases[] = {
        {72., 25., 6., 1},   // room for each
        {31., 25., 6., 1},   // exactly touching the gap
        {11., 25., 6., 3},   // three steps make room
        {10., 25., 6., 4},
        {0.5, 40., 6., 92},  // a crowded axis keeps a few
        {0., 25., 6., 1},    // nothing to thin on an empty axis
        {-3., 25., 6., 1},
    };
    for (const Case& c : cases) EXPECT_EQ(plotLabelStride(c.step, c.size, c.gap), c.stride) << c.step;
    EXPECT_EQ(plotLabelStride(1e-300, 1e6, 6.), INT_MAX);
}

// A narrow plot over 0.9..1 steps every 0.01 at 11 pixels: the labels are thinned so that
// no two of their boxes meet ("0.940.950.96" no more), and those kept are round multiples.
TEST_F(GridTest, CrowdedLabelsAreThinnedSoThatNoneTouch) {
    ASSERT_EQ(zglFontLoad("controls", "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", 10.f), 1);
    view(0.9, 0., 1.0, 1.);
    for (int yAxis = 0; yAxis < 2; yAxis++) {
        labels.clear();
        double px = 0.1 / 110.;
        plotGridlinesLinLog(l, b, r, t, px, px, 0, 0, 0, yAxis, !yAxis);
        ASSERT_GE(labels.size(), 2u) << yAxis;
        std::vector<double> starts;
        float size = 0.f;
        for (const auto& lab : labels) {
            float w, h, d;
            zglFontGetDim(lab.text.c_str(), w, h, d, "controls");
            size = std::max(size, yAxis ? zglFontGetLineH("controls") : w);
            starts.push_back(yAxis ? lab.y : lab.x);
            double k = std::stod(lab.text) / 0.01;
            EXPECT_NEAR(k, std::round(k), 1e-6) << lab.text;
        }
        ASSERT_GT(size, 0.f);
        std::sort(starts.begin(), starts.end());
        for (size_t i = 1; i < starts.size(); i++)
            EXPECT_GE(starts[i] - starts[i - 1], size) << (yAxis ? "y" : "x") << " labels " << i - 1 << " and " << i;
    }
}

}  // namespace

// A y label on a line just under the top edge would be cut by the plot, and under its line
// it would read as a lower value and push out the label there: it is left out. No label
// inside the plot reaches past the top.
TEST_F(GridTest, TopYLabelStaysInsideThePlot) {
    ASSERT_EQ(zglFontLoad("controls", "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", 10.f), 1);
    float h = zglFontGetLineH("controls");
    ASSERT_GT(h, 0.f);
    struct Case {
        int pixels;     // the plot's (and the viewport's) height
        bool topShown;  // the label "1" on the top edge is drawn
    } cases[] = {{600, false}, {100, false}};
    GLint vp[4];
    glGetIntegerv(GL_VIEWPORT, vp);
    view(0., 0., 1., 1.);
    for (const Case& c : cases) {
        glViewport(0, 0, 800, c.pixels);
        labels.clear();
        plotGridlinesLinLog(l, b, r, t, 1. / 800., 1. / c.pixels, 0, 0, 0, 1, 0);
        ASSERT_GE(labels.size(), 2u) << c.pixels;
        bool top = false;
        std::vector<float> ys;
        for (const auto& lab : labels) {
            if (lab.y > c.pixels) continue;  // past the edge: cut whole
            EXPECT_LE(lab.y + h, c.pixels + 1e-3) << lab.text << " at " << c.pixels;
            top |= lab.text == "1";
            ys.push_back(lab.y);
        }
        EXPECT_EQ(top, c.topShown) << c.pixels;
        std::sort(ys.begin(), ys.end());
        for (size_t i = 1; i < ys.size(); i++) EXPECT_GE(ys[i] - ys[i - 1], h) << c.pixels;
    }
    glViewport(vp[0], vp[1], vp[2], vp[3]);
}

// An x label whose line lies just left of the plot would be cut at the edge, and one just
// right of it would run into the y label standing in the bottom left corner ("0.45" against
// "0.6"): both are left out, and the second comes back when the y labels are not drawn.
TEST_F(GridTest, XLabelsLeaveTheBottomLeftCornerClear) {
    ASSERT_EQ(zglFontLoad("controls", "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", 10.f), 1);
    view(0.448, 0.6, 0.548, 0.7);
    struct Case {
        int skipY;
        bool firstShown;  // "0.45", 16 pixels right of the left edge
    } cases[] = {{0, false}, {1, true}};
    for (const Case& c : cases) {
        labels.clear();
        grid(0, 0, 0, 0, c.skipY);
        std::vector<RecordedLabel> xs, corner;
        for (const auto& lab : labels) (lab.y == 0.f && lab.x > 3.f ? xs : corner).push_back(lab);
        ASSERT_GE(xs.size(), 5u) << c.skipY;
        bool first = false;
        for (const auto& x : xs) {
            EXPECT_GE(x.x, 0.f) << x.text;
            EXPECT_NE(x.text, "0.44");
            first |= x.text == "0.45";
            for (const auto& y : corner) {
                float w, h, d;
                zglFontGetDim(y.text.c_str(), w, h, d, "controls");
                if (y.y < zglFontGetLineH("controls")) {
                    EXPECT_GE(x.x, y.x + w) << x.text << " against " << y.text;
                }
            }
        }
        EXPECT_EQ(first, c.firstShown) << c.skipY;
        if (!c.skipY) {
            EXPECT_TRUE(std::any_of(corner.begin(), corner.end(), [](const RecordedLabel& l) { return l.text == "0.6"; }));
        }
    }
}

// An x label whose line lies just left of the plot's right edge would be cut there ("0.54"
// showed as "0"), and left of its line it would read as a lower value: it is left out, and
// stands right of its line once the plot reaches far enough right.
TEST_F(GridTest, XLabelsLeaveTheRightEdgeWhole) {
    ASSERT_EQ(zglFontLoad("controls", "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", 10.f), 1);
    struct Case {
        double right;
        bool lastShown;  // "0.54", 5 pixels left of the right edge at 0.5405
    } cases[] = {{0.5405, false}, {0.56, true}};
    for (const Case& c : cases) {
        view(0.452, 0.6, c.right, 0.7);
        labels.clear();
        grid(0, 0, 0, 0, 1);
        ASSERT_GE(labels.size(), 5u) << c.right;
        bool last = false, before = false;
        for (const auto& x : labels) {
            float w, h, d;
            zglFontGetDim(x.text.c_str(), w, h, d, "controls");
            if (x.x < 800.f) {
                EXPECT_LE(x.x + w, 800.f) << x.text << " is cut at the right edge";
            }
            last |= x.text == "0.54";
            before |= x.text == "0.53";
        }
        EXPECT_EQ(last, c.lastShown) << c.right;
        EXPECT_TRUE(before) << c.right;
    }
}
