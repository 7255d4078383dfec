// The frame-rate graph: how many samples it keeps and how tall its bars are.
#include <gtest/gtest.h>

#include "ztime.h"
#include "zui_gl_fixture.h"
#include "zuifpsgraph.h"

namespace {

ZUIFPSGraph* graph(ZUI* root, float w, float h) {
    ZUIFPSGraph* g = (ZUIFPSGraph*)ZUI::factory(nullptr, "ZUIFPSGraph");
    g->attachTo(root);
    g->w = w;
    g->h = h;
    return g;
}

}  // namespace

TEST_F(ZuiGLTest, FpsGraphKeepsAtMostTwoHundredSamples) {
    ZUIFPSGraph* g = graph(root, 100, 30);
    EXPECT_EQ(g->getI("maxCount", 0), 100);
    g->putI("maxCount", 500);
    int frame = zTimeFrameCount;
    for (int i = 0; i < 250; i++) {
        zTimeFrameCount = frame + 1 + i;
        g->render();
        g->render();   // a second drawing in the same frame adds nothing
    }
    EXPECT_EQ(g->sampleCount, 200);
    zTimeFrameCount = frame;
}

TEST_F(ZuiGLTest, FpsGraphBarsScaleWithTheWidgetHeight) {
    ZUIFPSGraph* g = graph(root, 100, 30);
    g->putF("scale", 60);
    g->addSample(30, 100);
    g->addSample(60, 100);
    g->addSample(120, 100);
    // sample x h / s: half the scale fills half the height; beyond it stays inside.
    EXPECT_FLOAT_EQ(g->barHeight(30), 15.0f);
    EXPECT_FLOAT_EQ(g->barHeight(60), 30.0f);
    EXPECT_FLOAT_EQ(g->barHeight(120), 30.0f);
    g->putF("scale", 0);   // 0: the largest sample is the scale
    EXPECT_FLOAT_EQ(g->barHeight(60), 15.0f);

    // The drawn bars: one vertical line per sample, oldest first, from y = 0.
    g->putF("scale", 60);
    g->putS("fpsGraphColor", "0xFF0000FF");
    g->lastFrameSeen = zTimeFrameCount;
    std::vector<Vtx> v = vertices(draw(g), GL_LINE_TOKEN);
    std::vector<float> tops;
    for (size_t i = 0; i + 1 < v.size(); i += 2)
        if (v[i].r == 255 && v[i].g == 0 && v[i].x == v[i + 1].x) tops.push_back(v[i + 1].y - v[i].y);
    ASSERT_EQ(tops.size(), 3u);
    EXPECT_NEAR(tops[0], 15, 0.01);
    EXPECT_NEAR(tops[1], 30, 0.01);
    EXPECT_NEAR(tops[2], 30, 0.01);
}

TEST_F(ZuiTest, FpsGraphDropsTheOldestSample) {
    ZUIFPSGraph* g = (ZUIFPSGraph*)ZUI::factory(nullptr, "ZUIFPSGraph");
    for (int i = 1; i <= 5; i++) g->addSample((float)i, 3);
    ASSERT_EQ(g->sampleCount, 3);
    EXPECT_FLOAT_EQ(g->samples[0], 3);
    EXPECT_FLOAT_EQ(g->samples[2], 5);
}
