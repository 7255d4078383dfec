// The 3-D plot widget: ticks and the scene box worked by hand, log z, the
// mirrored z axis that data and labels share, view modes, animation keys and
// their followers, iconic mode, and guards for empty or inverted ranges.
#include <gtest/gtest.h>

#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "pixel_projection.h"
#include "zglfont.h"
#include "zmousemsg_glfw3.h"
#include "zmsg.h"
#include "zui_fixture.h"
#include "zui_gl_fixture.h"
#include "zuiplot3d.h"

namespace {

class Plot3dTest : public ZuiTest {
  protected:
    ZUIPlot3d* plot = nullptr;
    void SetUp() override {
        ZuiTest::SetUp();
        plot = (ZUIPlot3d*)ZUI::factory("plot3d", "ZUIPlot3d");
        plot->w = 100;
        plot->h = 100;
        zMouseMsgX = 50;
        zMouseMsgY = 50;
    }
    // Handles text as a message; returns 1 when the plot marked it used.
    int send(const std::string& text) {
        ZHashTable* m = zHashTable("%s", text.c_str());
        plot->handleMsg(m);
        int used = m->has("__used__");
        delete m;
        return used;
    }
};

struct TickCase {
    float low, high;
    float first, step;
    int count;
};

TEST_F(Plot3dTest, TickValues) {
    const TickCase cases[] = {
        {-1, 1, -1, 1, 3},        // range 2: decade 1
        {-1.1f, 1.1f, -1, 1, 3},  // the legend box of -1..1
        {0, 1, 0, 0.1f, 11},      // range below 1.1 decades steps a tenth
        {1.6f, 10.4f, 2, 1, 9},
        {-2.5f, 3.5f, -2, 1, 7},
        {0, 250, 0, 100, 3},
    };
    for (const TickCase& c : cases) {
        float first = 0, step = 0;
        int count = 0;
        ZUIPlot3d::legendTickValues(c.low, c.high, first, step, count);
        EXPECT_NEAR(first, c.first, 1e-5) << c.low << ".." << c.high;
        EXPECT_NEAR(step, c.step, 1e-6) << c.low << ".." << c.high;
        EXPECT_EQ(count, c.count) << c.low << ".." << c.high;
    }
}

TEST_F(Plot3dTest, EmptyOrInvertedRangesAreOneUnitLong) {
    float first = 0, step = 0;
    int count = 0;
    // Each is taken as 5..6: one decade, stepped by tenths.
    for (float high : {5.f, 4.f, NAN}) {
        ZUIPlot3d::legendTickValues(5, high, first, step, count);
        EXPECT_EQ(count, 11) << high;
        EXPECT_FLOAT_EQ(step, 0.1f) << high;
        EXPECT_FLOAT_EQ(first, 5.f) << high;
    }
    plot->putF("x0", 2);
    plot->putF("x1", 2);
    plot->putF("z1", -3);
    ZUIPlot3dBox b = plot->getSceneScaledDimsWithBorder(0);
    EXPECT_FLOAT_EQ(b.left, 2 * b.scale.x);
    EXPECT_FLOAT_EQ(b.right, 3 * b.scale.x);
    EXPECT_TRUE(std::isfinite(b.scale.x) && std::isfinite(b.scale.z));
}

TEST_F(Plot3dTest, SceneBoxIsACube) {
    plot->putF("x1", 3);  // x -1..3: half 2; y and z half 1 scale by 2
    ZUIPlot3dBox b = plot->getSceneScaledDimsWithBorder(0.5f);
    EXPECT_FLOAT_EQ(b.center.x, 1);
    EXPECT_FLOAT_EQ(b.scale.x, 1);
    EXPECT_FLOAT_EQ(b.scale.y, 2);
    EXPECT_FLOAT_EQ(b.left, -2);
    EXPECT_FLOAT_EQ(b.right, 4);
    EXPECT_FLOAT_EQ(b.bottom, -3);
    EXPECT_FLOAT_EQ(b.top, 3);
    ZUIPlot3dBox u = plot->getSceneDimsWithBorder(0.5f);
    EXPECT_FLOAT_EQ(u.half.x, 3);
    EXPECT_FLOAT_EQ(u.left, -2);
    EXPECT_FLOAT_EQ(u.top, 1.5f);
}

TEST_F(Plot3dTest, LogZRunsOverExponents) {
    plot->putI("plotLogZ", 1);
    plot->putF("z0", 0);
    plot->putF("z1", 1000);
    float x0, x1, y0, y1, z0, z1;
    plot->getRanges(x0, x1, y0, y1, z0, z1);
    EXPECT_FLOAT_EQ(z0, -2);
    EXPECT_FLOAT_EQ(z1, 3);
    plot->putF("z0", 0.01f);
    plot->getRanges(x0, x1, y0, y1, z0, z1);
    EXPECT_NEAR(z0, -2, 1e-6);
}

TEST_F(Plot3dTest, DataAndLabelsShareTheMirroredZ) {
    plot->putF("z0", 2);
    plot->putF("z1", 10);
    // Data z is drawn at zShift - z: 4 lands on 8.
    EXPECT_FLOAT_EQ(plot->zShift() - 4, 8);
    // The z scale of the legend box 1.6..10.4 runs from far to near.
    ZUIPlot3dBox s = plot->getSceneScaledDimsWithBorder(0.1f);
    float n = s.nearZ / s.scale.z, f = s.farZ / s.scale.z;
    float first, step;
    int count;
    ZUIPlot3d::legendTickValues(n, f, first, step, count);
    std::vector<ZUIPlot3dLabel> labels = ZUIPlot3d::legendScaleLabels(
        FVec3(1, -1, f), FVec3(1, -1, n), FVec3(0.1f, 0, 0), first, first - n, step, count);
    ASSERT_EQ(labels.size(), 9u);
    EXPECT_FLOAT_EQ(labels[2].value, 4);
    EXPECT_NEAR(labels[2].at.z, 8, 1e-5);
    EXPECT_NEAR(labels[2].at.x, 1.1f, 1e-6);
}

TEST_F(Plot3dTest, ViewModesSetTheAngles) {
    EXPECT_FLOAT_EQ(plot->angleX, 22.5f);
    EXPECT_FLOAT_EQ(plot->angleY, -45.f);
    const float expect[3][2] = {{22.5f, -45}, {0, -90}, {0, 0}};
    for (int mode : {1, 2, 0}) {
        plot->putI("viewmode", mode);
        send("type=ZUIPlot_Reset");
        EXPECT_FLOAT_EQ(plot->angleX, expect[mode][0]) << mode;
        EXPECT_FLOAT_EQ(plot->angleY, expect[mode][1]) << mode;
    }
    plot->putI("viewmode", 7);
    send("type=ZUIPlot_Reset");
    EXPECT_FLOAT_EQ(plot->angleX, 22.5f) << "other modes keep the angles";
}

ZUIPlot3d* g_follower = nullptr;
void follow(ZUIPlot3d*, ZHashTable* msg) { g_follower->handleMsg(msg); }

TEST_F(Plot3dTest, ArrowKeysStepFramesAndFollowersKeepInStep) {
    plot->putI("numFrames", 3);
    EXPECT_TRUE(send("type=KeyDown which=left"));
    EXPECT_EQ(plot->getI("frameIndex"), 2) << "wraps below 0";
    send("type=KeyDown which=right");
    EXPECT_EQ(plot->getI("frameIndex"), 0) << "wraps past the last";
    send("type=KeyDown which=down");
    EXPECT_EQ(plot->getI("frameIndex"), 2);
    send("type=KeyDown which=up");
    EXPECT_EQ(plot->getI("frameIndex"), 0);
    send("type=KeyDown which=ctrl_p");
    EXPECT_EQ(plot->getI("freezeAnim"), 1);

    // A second plot away from the pointer follows through the callback only.
    g_follower = (ZUIPlot3d*)ZUI::factory("other", "ZUIPlot3d");
    g_follower->x = 300;
    g_follower->w = g_follower->h = 100;
    g_follower->putI("numFrames", 3);
    ZHashTable* m = zHashTable("type=KeyDown which=right");
    g_follower->handleMsg(m);
    EXPECT_EQ(g_follower->getI("frameIndex"), 0) << "not under the pointer";
    delete m;
    plot->putP("animCallback", (void*)&follow);
    send("type=KeyDown which=right");
    EXPECT_EQ(plot->getI("frameIndex"), 1);
    EXPECT_EQ(g_follower->getI("frameIndex"), 1);
    // A message another widget consumed is left alone.
    send("type=KeyDown which=right __used__=1");
    EXPECT_EQ(plot->getI("frameIndex"), 1);
}

TEST_F(Plot3dTest, IconicPlotIgnoresEverythingAndClicksReportPixels) {
    plot->putS("sendMsgOnLClick", "type=Hit");
    zMouseMsgX = 30;
    zMouseMsgY = 40;
    send("type=ZUIMouseClickOn dir=D which=L");
    std::vector<ZHashTable*> q = takeQueued();
    ASSERT_EQ(q.size(), 1u);
    EXPECT_EQ(q[0]->getF("x"), 30.f);
    EXPECT_EQ(q[0]->getF("y"), 40.f);
    freeAll(q);
    plot->putI("isIconic", 1);
    plot->putI("viewmode", 2);
    plot->putI("numFrames", 3);
    send("type=ZUIPlot_Reset");
    send("type=KeyDown which=right");
    EXPECT_FLOAT_EQ(plot->angleX, 22.5f);
    EXPECT_EQ(plot->getI("frameIndex"), 0);
}

int g_cbCalls = 0;
void countCallback(int id) { g_cbCalls += id; }

class Plot3dGLTest : public ZuiGLTest {};

TEST_F(Plot3dGLTest, RendersWithBalancedStacksAndCallsBack) {
    ZUI* p = place("ZUIPlot3d", "p3", 100, 100, 300, 300);
    p->putI("userid", 5);
    p->putP("unrangedCallback", (void*)&countCallback);
    p->putP("unrangedCallback2", (void*)&countCallback);
    g_cbCalls = 0;
    GLint mv0 = 0, pr0 = 0, at0 = 0;
    glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &mv0);
    glGetIntegerv(GL_PROJECTION_STACK_DEPTH, &pr0);
    glGetIntegerv(GL_ATTRIB_STACK_DEPTH, &at0);
    beginCapture(GL_3D);
    ZUI::zuiRenderTree(root);
    std::vector<GLFeedbackPrim> prims = endCapture();
    EXPECT_EQ(g_cbCalls, 10);
    GLint mv1 = 0, pr1 = 0, at1 = 0;
    glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &mv1);
    glGetIntegerv(GL_PROJECTION_STACK_DEPTH, &pr1);
    glGetIntegerv(GL_ATTRIB_STACK_DEPTH, &at1);
    EXPECT_EQ(mv0, mv1);
    EXPECT_EQ(pr0, pr1);
    EXPECT_EQ(at0, at1);
    // Every line of the legend lands inside the widget (the panels draw no lines).
    std::vector<Vtx> pts;
    for (auto& pr : prims) {
        if (pr.token != GL_LINE_TOKEN && pr.token != GL_LINE_RESET_TOKEN) continue;
        for (auto& v : pr.v) pts.push_back({v[0], v[1], 0, 0, 0, 0});
    }
    ASSERT_FALSE(pts.empty());
    for (const Vtx& v : pts) {
        EXPECT_GE(v.x, 99.f);
        EXPECT_LE(v.x, 401.f);
        EXPECT_GE(v.y, 99.f);
        EXPECT_LE(v.y, 401.f);
    }
}

// Ten labels 0 to 9 one step apart along x, then along y, seen one world unit a pixel and
// drawn one font unit a unit: printed every stride-th step, no two meet. The stride is the
// first of 1, 2, 5 whose spacing clears the widest label (x) or a label's height (y) by
// the gap of 3 pixels, else 10, which leaves the label at 0 alone.
TEST_F(Plot3dGLTest, TickLabelsThatWouldMeetAreThinnedToRoundStrides) {
    ASSERT_EQ(zglFontLoad("verdana60", "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", 60.f), 1);
    PixelProjection pixels;
    float widest = 0, tallest = 0;
    for (int i = 0; i < 10; i++) {
        float w = 0, h = 0, d = 0;
        zglFontGetDim(std::to_string(i).c_str(), w, h, d, "verdana60");
        widest = std::max(widest, w), tallest = std::max(tallest, h);
    }
    ASSERT_GT(widest, 10.f);
    auto expected = [](float spacing, float size) {
        for (int s : {1, 2, 5})
            if (s * spacing >= size + 3) return s;
        return 10;  // the label at 0 alone
    };
    for (int vertical = 0; vertical < 2; vertical++) {
        for (float spacing : {100.f, 30.f, 12.f, 6.f}) {
            std::vector<ZUIPlot3dLabel> labels;
            for (int i = 0; i < 10; i++)
                labels.push_back({(float)i, vertical ? FVec3(10, 10 + i * spacing, 0) : FVec3(10 + i * spacing, 10, 0)});
            int stride = ZUIPlot3d::legendLabelStride(labels, FVec3(1, 1, 1), 1, 0);
            EXPECT_EQ(stride, expected(spacing, vertical ? tallest : widest)) << spacing << (vertical ? " along y" : " along x");
            int shown = 0;
            for (const ZUIPlot3dLabel& l : labels) shown += ZUIPlot3d::legendLabelShown(l, labels, 1, stride);
            EXPECT_EQ(shown, (9 / stride) + 1) << spacing;
        }
    }
}

// A scale's tick labels stand beyond the ends of their ticks as the window shows them: a
// tick that points left has its label end left of it, clear of the axis it stands on (the
// box's edge ran through "0.4", read "Q.4"), one that points down has it under it, and one
// that points right starts right of it. Seen one world unit a pixel, drawn one font unit a
// unit.
TEST_F(Plot3dGLTest, TickLabelsStandBeyondTheirTicksClearOfTheAxis) {
    ASSERT_EQ(zglFontLoad("verdana60", "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", 60.f), 1);
    PixelProjection pixels;
    const GLint* vp = pixels.vp;
    auto* p = dynamic_cast<ZUIPlot3d*>(place("ZUIPlot3d", "p3ticks", 0, 0, vp[2], vp[3]));
    ASSERT_NE(p, nullptr);
    float unit = ZUI_SCALING * 1000;
    FVec3 scale(unit, unit, unit);
    struct Case {
        const char* what;
        FVec3 a, b, tick;
    } cases[] = {
        {"left", {300, 50, 0}, {300, 500, 0}, {-6, 0, 0}},
        {"right", {300, 50, 0}, {300, 500, 0}, {6, 0, 0}},
        {"down", {50, 300, 0}, {500, 300, 0}, {0, -6, 0}},
    };
    for (const Case& c : cases) {
        p->drawnLabels.clear();
        p->zglLegendScale(c.a, c.b, c.tick, 0, 0, 200, 3, scale, "", 0);
        ASSERT_EQ(p->drawnLabels.size(), 3u) << c.what;
        for (size_t i = 0; i < 3; i++) {
            const ZUIPlot3dLabelBox& l = p->drawnLabels[i];
            float endX = c.a.x + c.tick.x, endY = c.a.y + c.tick.y;
            if (c.tick.x < 0) {
                EXPECT_LE(l.x1, endX + 0.5f) << c.what << " \"" << l.text << "\"";
            }
            if (c.tick.x > 0) {
                EXPECT_GE(l.x0, endX - 0.5f) << c.what << " \"" << l.text << "\"";
            }
            if (c.tick.y < 0) {
                EXPECT_LE(l.y1, endY + 0.5f) << c.what << " \"" << l.text << "\"";
            }
            // Level with its tick along the axis: the label's own value's position lies
            // within its box's extent along the axis.
            float at = 200.f * (float)i;
            if (c.tick.y == 0) {
                EXPECT_NEAR(l.y0, c.a.y + at, 1.f) << c.what << " \"" << l.text << "\"";
            }
            if (c.tick.x == 0) {
                EXPECT_NEAR(l.x0, c.a.x + at, 1.f) << c.what << " \"" << l.text << "\"";
            }
        }
    }
}

}  // namespace
