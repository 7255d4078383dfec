// The mechanism graph widget in the running program: default layouts, hit tests and their
// precedence, two reactions between the same species, keeping the drawing on screen,
// snapping, dragging a node and a rate, and a picture of a six-species mechanism checked by
// pixel statistics. KIN_SCREENSHOT keeps the picture.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "_kin.h"
#include "kin_loadsave.h"
#include "kineticbase.h"
#include "screen_harness.h"
#include "zmousemsg_glfw3.h"
#include "zmsg.h"
#include "zui.h"
#include "ui_plots.h"
#include "zui_modelview.h"

namespace {

void buildModel(const char* text) {
    modelClear(1);
    ASSERT_EQ(kSystem.reactionsAddByFullText(text), 1) << text;
    kSystem.allocParameterInfo(nullptr);
    for (int r = 0; r < kSystem.reactionCount(); r++) kSystem.paramSetReactionRate(r, 2.0 + r);
    modelValid = 1;
}

// The program's view over the plug-in's whole area, made again for the model as a model
// rebuild makes it, shown and laid out by its default layout.
ZUIModelView* makeView(ScreenHarness& screen) {
    viewModelRemove();
    viewModelFSCreate();
    ZUIModelView* v = dynamic_cast<ZUIModelView*>(screen.widget("Kin_ModelViewFS"));
    if (!v) return nullptr;
    v->putI("hidden", 0);
    ZUI::layoutRequest();
    if (!screen.settle()) return nullptr;
    screen.send("type=Kin_ModelLayoutDefault");
    if (!screen.settle()) return nullptr;
    return v;
}

ZHashTable* vertexNamed(ZUIModelView* v, const char* name) {
    for (int i = 0; i < v->modelGraph->vertices.count; i++)
        if (v->modelGraph->vertices.vec[i]->isS("name", name)) return v->modelGraph->vertices.vec[i];
    return nullptr;
}

// Local pixels of a world point.
FVec2 localOf(ZUIModelView* v, FVec2 p) {
    FVec2 size(v->parent->w, v->parent->h);
    return v->modelToWinCoords(p, size, v->pan());
}

// Puts the mouse over a world point and lets a frame run the highlighting.
void mouseAt(ScreenHarness& screen, ZUIModelView* v, FVec2 p) {
    float wx = 0, wy = 0;
    v->getWindowXY(wx, wy);
    FVec2 l = localOf(v, p);
    zMouseMsgX = (int)std::lround(wx + l.x);
    zMouseMsgY = (int)std::lround(wy + l.y);
    screen.frame();
}

std::vector<std::string> captured;
void capture(ZHashTable* msg) {
    captured.push_back(std::string(msg->getS("which", "")) + (msg->has("twiddle") ? " twiddle" : "") +
                       (msg->has("twiddleComplete") ? " complete" : ""));
}

std::string keep(const char* name) {
    const char* dir = getenv("KIN_SCREENSHOT");
    return dir ? std::string(dir) + "/" + name : "";
}

}  // namespace

TEST_F(ScreenTest, ModelViewDefaultLayouts) {
    ASSERT_TRUE(screen.start());
    buildModel("A=B\nB=C");
    ZUIModelView* v = makeView(screen);
    ASSERT_NE(v, nullptr);
    ASSERT_EQ(v->modelGraph->vertices.count, 3);
    const float xs[] = {-3, 0, 3};
    for (int i = 0; i < 3; i++) {
        EXPECT_FLOAT_EQ(v->getNodePos(i).x, xs[i]) << i;
        EXPECT_FLOAT_EQ(v->getNodePos(i).y, 0) << i;
    }
    v->die();
    ASSERT_TRUE(screen.settle());

    std::string ring;
    for (int i = 0; i < 12; i++) ring += "S" + std::to_string(i) + "=S" + std::to_string((i + 1) % 12) + "\n";
    buildModel(ring.c_str());
    v = makeView(screen);
    ASSERT_NE(v, nullptr);
    ASSERT_EQ(v->modelGraph->vertices.count, 12);
    // Radius 3 x (12 / 10 + 1) = 6; the first node at the angle 1.57.
    EXPECT_NEAR(v->getNodePos(0).x, 0.00478, 1e-5);
    EXPECT_NEAR(v->getNodePos(0).y, 5.999998, 1e-5);
    EXPECT_NEAR(v->getNodePos(3).x, 6 * std::cos(1.57 - 3 * 6.28 / 12), 1e-5);
}

TEST_F(ScreenTest, ModelViewReactionHitBeatsNodeHit) {
    ASSERT_TRUE(screen.start());
    buildModel("A=B\nB=C");
    ZUIModelView* v = makeView(screen);
    ASSERT_NE(v, nullptr);
    ZHashTable* a = vertexNamed(v, "A");
    ASSERT_NE(a, nullptr);
    // Inside A's box, 0.1 from the start of its arrow to B.
    float inner = a->getF("w2_world_inner"), outer = a->getF("w2_world");
    FVec2 p(-3 + inner - 0.05f, 0.07f);
    ASSERT_LT(outer - inner + 0.05f, 0.3f);
    EXPECT_EQ(v->reagentAt(p), a);
    ZHashTable* edge = v->reactionAt(p);
    ASSERT_NE(edge, nullptr);
    EXPECT_EQ(edge->getI("reactionIndex", -1), 0);
    mouseAt(screen, v, p);
    EXPECT_EQ(v->getp("mousedReactionEdge"), edge);
    EXPECT_EQ(v->getp("mousedReagentNode"), nullptr);
    EXPECT_EQ(v->getI("hilightedModelReaction", -1), 0);
    // Over the middle of A's box only the node is hit.
    mouseAt(screen, v, FVec2(-3, -0.2f));
    EXPECT_EQ(v->getp("mousedReactionEdge"), nullptr);
    EXPECT_EQ(v->getp("mousedReagentNode"), a);
    EXPECT_EQ(v->getI("hilightedModelReaction", -1), -1);
}

TEST_F(ScreenTest, ModelViewDrawsBothReactionsBetweenTheSameSpecies) {
    ASSERT_TRUE(screen.start());
    buildModel("A=B\nB=A");
    ZUIModelView* v = makeView(screen);
    ASSERT_NE(v, nullptr);
    // The graph keeps one pair (the later reaction's); the earlier is drawn on a lane of its own.
    ASSERT_EQ(v->extraEdges.size(), 2u);
    EXPECT_EQ(v->extraEdges[0].edge->getI("reactionIndex", -1), 0);
    EXPECT_EQ(v->extraEdges[1].edge->getI("reactionIndex", -1), 1);
    std::vector<int> hit;
    for (float y : {0.28f, 0.07f, -0.07f, -0.28f}) {
        ZHashTable* e = v->reactionAt(FVec2(0, y));  // A at -1.5, B at 1.5
        hit.push_back(e ? e->getI("reactionIndex", -1) : -1);
    }
    // A to B runs left to right: each reaction's forward arrow above its reverse one.
    EXPECT_EQ(hit, (std::vector<int>{0, 3, 2, 1}));
    v->hilightGraphEdgeForReaction(0);
    EXPECT_EQ(v->getp("ratePanelEditReactionEdge"), v->extraEdges[0].edge);
}

TEST_F(ScreenTest, ModelViewKeepsTheDrawingOnScreen) {
    ASSERT_TRUE(screen.start());
    buildModel("A=B");
    ZUIModelView* v = makeView(screen);
    ASSERT_NE(v, nullptr);
    float pw = v->parent->w;
    // The rightmost centre 30 pixels past the right edge: shown shifted left by 80, while
    // the pan the project stores stays the user's.
    v->putNodePos(0, FVec2(0, 0));
    v->putNodePos(1, FVec2((pw / 2 + 30) / 40, 0));
    kSystem.viewInfo.putF("stateTransX", 0);
    kSystem.viewInfo.putF("stateTransY", 0);
    screen.send("type=ZUIModelView_NudgeOnscreen");
    ASSERT_TRUE(screen.settle());
    EXPECT_NEAR(v->pan().x, -80, 1e-3);
    EXPECT_NEAR(v->pan().y, 0, 1e-3);
    EXPECT_EQ(kSystem.viewInfo.getF("stateTransX", 1), 0);
    // A second nudge shows the same: it starts from the stored pan.
    screen.send("type=ZUIModelView_NudgeOnscreen");
    ASSERT_TRUE(screen.settle());
    EXPECT_NEAR(v->pan().x, -80, 1e-3);

    // Panning with the right button from B (window events) stores what is shown, moved.
    mouseAt(screen, v, v->getNodePos(1));
    FVec2 from = localOf(v, v->getNodePos(1));
    ASSERT_EQ(v->getp("mousedReagentNode"), vertexNamed(v, "B"));
    screen.send("type=ZUIMouseClickOn dir=D which=R shift=0 localX=%g localY=%g toZUI=Kin_ModelViewFS", from.x, from.y);
    screen.send("type=ZUIExclusiveMouseDrag l=0 localX=%g localY=%g toZUI=Kin_ModelViewFS", from.x - 20, from.y + 10);
    screen.send("type=ZUIMouseReleaseDrag toZUI=Kin_ModelViewFS");
    ASSERT_TRUE(screen.settle());
    EXPECT_NEAR(kSystem.viewInfo.getF("stateTransX", 0), -100, 1e-3);
    EXPECT_NEAR(kSystem.viewInfo.getF("stateTransY", 0), 10, 1e-3);
    EXPECT_NEAR(v->pan().x, -100, 1e-3);

    // Wider than the view and over both edges: neither shift helps, nothing moves.
    v->putNodePos(0, FVec2(-pw / 40, 0));
    v->putNodePos(1, FVec2(pw / 40, 0));
    kSystem.viewInfo.putF("stateTransX", 7);
    screen.send("type=ZUIModelView_NudgeOnscreen");
    ASSERT_TRUE(screen.settle());
    EXPECT_NEAR(v->pan().x, 7, 1e-3);
    EXPECT_EQ(kSystem.viewInfo.getF("stateTransX", 0), 7);

    screen.send("type=Kin_ModelLayoutRecenter");
    ASSERT_TRUE(screen.settle());
    EXPECT_FALSE(kSystem.viewInfo.has("stateTransX"));
    EXPECT_NEAR(v->pan().x, 0, 1e-5);
    EXPECT_NEAR(v->getNodePos(0).x + v->getNodePos(1).x, 0, 1e-5);
}

TEST_F(ScreenTest, ModelViewSnapsAndDragsNodes) {
    ASSERT_TRUE(screen.start());
    buildModel("A=B\nB=C");
    ZUIModelView* v = makeView(screen);
    ASSERT_NE(v, nullptr);
    struct Case {
        FVec2 pos, want;
    } cases[] = {
        {FVec2(0.3f, 1.2f), FVec2(0, 1.2f)},   // x within 0.3 of B: exactly on it
        {FVec2(0.5f, 0.2f), FVec2(0.5f, 0)},   // exactly 0.5 away does not snap
        {FVec2(-0.49f, -0.49f), FVec2(0, 0)},  // both axes
    };
    for (const Case& c : cases) {
        FVec2 got = v->findSnapToNeighborPos(c.pos, 0);  // A's neighbour is B at (0, 0)
        EXPECT_FLOAT_EQ(got.x, c.want.x) << c.pos.x << "," << c.pos.y;
        EXPECT_FLOAT_EQ(got.y, c.want.y) << c.pos.x << "," << c.pos.y;
    }
    // Drag B by the mouse to (0.2, 2): no neighbour near, it lands where it is let go.
    mouseAt(screen, v, FVec2(0, -0.2f));
    ASSERT_EQ(v->getp("mousedReagentNode"), vertexNamed(v, "B"));
    FVec2 from = localOf(v, FVec2(0, -0.2f)), to = localOf(v, FVec2(0.2f, 2));
    screen.send("type=ZUIMouseClickOn dir=D which=L shift=0 localX=%g localY=%g toZUI=Kin_ModelViewFS", from.x, from.y);
    ASSERT_TRUE(screen.settle());
    EXPECT_EQ(v->getI("moving-state", -1), 1);
    screen.send("type=ZUIExclusiveMouseDrag l=1 localX=%g localY=%g toZUI=Kin_ModelViewFS", to.x, to.y);
    screen.send("type=ZUIMouseReleaseDrag toZUI=Kin_ModelViewFS");
    ASSERT_TRUE(screen.settle());
    EXPECT_NEAR(v->getNodePos(1).x, 0.2, 1e-3);
    EXPECT_NEAR(v->getNodePos(1).y, 2, 1e-3);
    EXPECT_EQ(v->getI("moving-state", 0), -1);
    // The arrows followed: the one from A now ends below and left of B.
    ZHashTable* ab = v->modelGraph->getEdge(vertexNamed(v, "A"), vertexNamed(v, "B"));
    EXPECT_GT(ab->getF("y1"), 1.0f);
    // Saved by name, a fresh layout, restored by name.
    screen.send("type=Kin_ModelSavePos");
    screen.send("type=Kin_ModelLayoutDefault restore=1");
    ASSERT_TRUE(screen.settle());
    EXPECT_NEAR(v->getNodePos(1).y, 2, 1e-3);
}

TEST_F(ScreenTest, ModelViewDragOnArrowTwiddlesTheRate) {
    ASSERT_TRUE(screen.start());
    buildModel("A=B\nB=C");
    ZUIModelView* v = makeView(screen);
    ASSERT_NE(v, nullptr);
    captured.clear();
    zMsgSetHandler("Kin_RateValueEdit", capture);
    FVec2 p(-1.5f, 0.07f);
    mouseAt(screen, v, p);
    ZHashTable* edge = (ZHashTable*)v->getp("mousedReactionEdge");
    ASSERT_NE(edge, nullptr);
    ASSERT_EQ(edge->getI("reactionIndex", -1), 0);
    FVec2 at = localOf(v, p);
    double before = kSystem.paramGetReactionRate(0);
    screen.send("type=ZUIMouseClickOn dir=D which=L shift=0 localX=%g localY=%g toZUI=Kin_ModelViewFS", at.x, at.y);
    ASSERT_TRUE(screen.settle());
    ASSERT_NE(v->dragValueEditor, nullptr);
    EXPECT_EQ(v->dragValueEditor->parent, v);
    // 54 px: the first 4 are a click's slip.
    screen.send("type=ZUIExclusiveMouseDrag l=1 localX=%g localY=%g toZUI=Kin_ModelViewRateEditor", at.x, at.y + 54);
    ASSERT_TRUE(screen.settle());
    EXPECT_NEAR(kSystem.paramGetReactionRate(0), before * std::exp(1.0), before * 1e-3);
    screen.send("type=ZUIMouseReleaseDrag toZUI=Kin_ModelViewRateEditor");
    ASSERT_TRUE(screen.settle());
    EXPECT_EQ(captured, (std::vector<std::string>{"0 twiddle", "0 complete"}));
    // The editor is put away, kept for the next drag.
    EXPECT_EQ(v->dragValueEditor->getI("disabled", 0), 1);
    EXPECT_EQ(v->dragValueEditor->parent, nullptr);
}

TEST_F(ScreenTest, ModelViewPictureShowsEveryBoxAndArrow) {
    ASSERT_TRUE(screen.start());
    buildModel("A=B\nB=C\nC=D\nD=E\nE=F\nA=D");
    ZUIModelView* v = makeView(screen);
    ASSERT_NE(v, nullptr);
    ASSERT_EQ(v->modelGraph->vertices.count, 6);
    mouseAt(screen, v, FVec2(100, 100));
    ScreenShot shot = screen.screenshot(keep("h62a_modelview.ppm"));
    ASSERT_GT(shot.w, 0);
    float wx = 0, wy = 0;
    v->getWindowXY(wx, wy);
    float rootH = screen.widget("root")->h;
    // The view's background, from its top right corner.
    const unsigned char* bg = shot.at((int)(wx + v->w) - 5, (int)(rootH - wy - v->h) + 5);
    int bgR = bg[0], bgG = bg[1], bgB = bg[2];
    auto pixel = [&](FVec2 world, int& x, int& y) {
        FVec2 l = localOf(v, world);
        x = (int)(wx + l.x);
        y = (int)(rootH - (wy + l.y));
    };
    auto light = [](int r, int g, int b) { return r > 110 && g > 110 && b > 110; };
    auto dark = [](int r, int g, int b) { return r < 70 && g < 70 && b < 70; };
    // Grey, or the colour of the cycle the arrow belongs to: anything but the background.
    auto arrowInk = [&](int r, int g, int b) { return std::abs(r - bgR) + std::abs(g - bgG) + std::abs(b - bgB) > 60; };
    // Each species: a light box with dark text in it.
    for (int i = 0; i < 6; i++) {
        int x = 0, y = 0;
        pixel(v->getNodePos(i), x, y);
        EXPECT_GT(shot.count(x - 14, y - 14, 28, 28, light), 150) << "box of node " << i;
        EXPECT_GT(shot.count(x - 10, y - 10, 20, 20, dark), 8) << "label of node " << i;
    }
    // Each arrow: its ink around its middle; the cycle A-B-C-D is drawn in its colour.
    EXPECT_GT(shot.count((int)wx, (int)(rootH - wy - v->h), (int)v->w, (int)v->h,
                         [](int r, int g, int b) { return r > 150 && g < 60 && b < 60; }),
              100);
    int arrows = 0;
    for (int k = 0; k < v->modelGraph->edges.size; k++) {
        if (!v->modelGraph->edges.getKey(k)) continue;
        ZHashTable* e = (ZHashTable*)v->modelGraph->edges.getValp(k);
        FVec2 mid((e->getF("x0") + e->getF("x1")) / 2, (e->getF("y0") + e->getF("y1")) / 2);
        int x = 0, y = 0;
        pixel(mid, x, y);
        EXPECT_GT(shot.count(x - 3, y - 3, 7, 7, arrowInk), 3) << "arrow " << e->getI("reactionIndex", -1);
        arrows++;
    }
    EXPECT_EQ(arrows, 12);
}

// A fit icon shows its picture (the free rate's ring) over the arrow: the picture's clear
// parts let the arrow and the ground show. The arrow's opaque colour had switched blending
// off, and every icon was drawn as a white square.
TEST_F(ScreenTest, ModelViewFitIconsShowTheirPictureNotASquare) {
    ASSERT_TRUE(screen.start());
    buildModel("A=B");
    ZUIModelView* v = makeView(screen);
    ASSERT_NE(v, nullptr);
    screen.send("type=Kin_ModelFitIcons val=1");
    mouseAt(screen, v, FVec2(100, 100));
    ASSERT_TRUE(screen.settle());
    ASSERT_EQ(kSystem.viewInfo.getI("modelFitIcons", 0), 1);
    ScreenShot shot = screen.screenshot(keep("modelview_fiticons.ppm"));
    ASSERT_GT(shot.w, 0);
    float wx = 0, wy = 0;
    v->getWindowXY(wx, wy);
    float rootH = screen.widget("root")->h;
    float side = 0.4f * v->getF("scale", 40);
    auto white = [](int r, int g, int b) { return r > 235 && g > 235 && b > 235; };
    int icons = 0;
    for (int k = 0; k < v->modelGraph->edges.size; k++) {
        if (!v->modelGraph->edges.getKey(k)) continue;
        ZHashTable* e = (ZHashTable*)v->modelGraph->edges.getValp(k);
        FVec2 l = localOf(v, FVec2(e->getF("x_fiticon"), e->getF("y_fiticon")));
        int x = (int)(wx + l.x - side / 2), y = (int)(rootH - (wy + l.y) - side / 2), n = (int)side;
        ASSERT_GT(n, 8);
        int lit = shot.count(x, y, n, n, white);
        EXPECT_GT(lit, n / 2) << "the ring of reaction edge " << e->getI("reactionIndex", -1);
        EXPECT_LT(lit, n * n / 2) << "a square at reaction edge " << e->getI("reactionIndex", -1);
        icons++;
    }
    EXPECT_EQ(icons, 2);
}
