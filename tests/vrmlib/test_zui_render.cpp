// Drawing the widget tree: the dirty list's rules, culling and clipping by dirty
// rectangles and by clipping ancestors (culled buttons still announce), the glide,
// hidden subtrees, the GL stack checks, word-wrapped text, the 3-D bracket, and drag
// and drop with its fly-back.
#include <gtest/gtest.h>

#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "zglfont.h"
#include "zglfw3tools.h"
#include "zui_gl_fixture.h"
#include "zui_input.h"
#include "ztime.h"

using namespace zuiinput;

namespace {

// Copies the global list into plain x, y, w, h rows so that tests can compare it whole, order
// included.
std::vector<std::vector<int>> dirtyList() {
    std::vector<std::vector<int>> out;
    for (int i = 0; i < dirtyRectCount; i++)
        out.push_back({dirtyRects[i].x, dirtyRects[i].y, dirtyRects[i].w, dirtyRects[i].h});
    return out;
}

using Rects = std::vector<std::vector<int>>;

// Checks the dirty list by its contents alone, without drawing. The window is fixed at 800 by 600,
// which the clamping cases depend on.
class DirtyListTest : public ZuiTest {
  protected:
    void SetUp() override {
        ZuiTest::SetUp();
        // The list is global, so it may still hold rectangles from an earlier test.
        dirtyRectCount = 0;
        ZUI::rootW = 800;
        ZUI::rootH = 600;
    }
    static ZUI* widget(const char* cls, float x, float y, float w, float h) {
        ZUI* z = ZUI::factory(nullptr, cls);
        z->x = x;
        z->y = y;
        z->w = w;
        z->h = h;
        return z;
    }
};

// The clock zTimeNow reads, driven by the test.
long long fakeMicros = 0;
// Serves as both clock sources in the drag tests; time stands still until a test adds to
// fakeMicros.
long long fakeClock() { return fakeMicros; }

}  // namespace

// ---------------------------------------------------------------------------
// Dirty list (no drawing)
// ---------------------------------------------------------------------------

TEST_F(DirtyListTest, ContainedAndCoveringRectangles) {
    struct Case {
        const char* what;
        Rects adds, expected;
    } cases[] = {
        {"small after large", {{0, 0, 100, 100}, {10, 10, 5, 5}}, {{0, 0, 100, 100}}},
        {"large after small", {{10, 10, 5, 5}, {0, 0, 100, 100}}, {{0, 0, 100, 100}}},
        {"same twice", {{1, 2, 3, 4}, {1, 2, 3, 4}}, {{1, 2, 3, 4}}},
        {"edges shared count as inside", {{0, 0, 10, 10}, {5, 0, 5, 10}}, {{0, 0, 10, 10}}},
        {"covering one of three keeps the order",
         {{0, 0, 5, 5}, {50, 50, 5, 5}, {200, 0, 5, 5}, {40, 40, 20, 20}},
         {{0, 0, 5, 5}, {200, 0, 5, 5}, {40, 40, 20, 20}}},
        {"overlapping both kept", {{0, 0, 10, 10}, {5, 5, 10, 10}}, {{0, 0, 10, 10}, {5, 5, 10, 10}}},
        {"empty ignored", {{0, 0, 0, 10}, {0, 0, 10, -1}}, {}},
    };
    // In the three-rectangle row the last one spans 40 to 60 both ways and so swallows the one at
    // 50 to 55. The survivors close up in their old order and the new rectangle goes to the end.
    for (const Case& c : cases) {
        dirtyRectCount = 0;
        for (auto& r : c.adds) ZUI::dirtyRectAdd(r[0], r[1], r[2], r[3]);
        EXPECT_EQ(dirtyList(), c.expected) << c.what;
    }
}

TEST_F(DirtyListTest, SixtyFifthRectangleCollapsesToTheWholeWindow) {
    // The rectangles are 5 wide and 10 apart, so none contains another and all 64 stay. The next
    // one lies at y 100, inside none of them, and so really needs a 65th place.
    for (int i = 0; i < 64; i++) ZUI::dirtyRectAdd(i * 10, 0, 5, 5);
    EXPECT_EQ(dirtyRectCount, 64);
    ZUI::dirtyRectAdd(3, 100, 5, 5);
    EXPECT_EQ(dirtyList(), (Rects{{0, 0, 100000, 100000}}));
    ZUI::dirtyRectAdd(3, 100, 5, 5);
    EXPECT_EQ(dirtyRectCount, 1) << "anything further is inside the whole window";
}

// Without margins the box is one pixel wider and higher than the widget, 30 by 40 giving 31 by 41,
// and 10.2 starts at 9. y grows upwards, so the bottom margin lowers y: 20 - 5 = 15, with height
// 41 + 4 + 5 = 50. On the far side the size is cut to the window, 789 + 11 = 800; on the near side
// only the start moves to 0.
TEST_F(DirtyListTest, WidgetRectangleIsRoundedOutAndKeptInTheWindow) {
    struct Case {
        float x, y, w, h;
        int left, right, top, bottom;
        std::vector<int> expected;
    } cases[] = {
        {10.2f, 20.7f, 30, 40, 0, 0, 0, 0, {9, 20, 31, 41}},
        {10.2f, 20.7f, 30, 40, 2, 3, 4, 5, {7, 15, 36, 50}},
        {-10, -10, 30, 30, 0, 0, 0, 0, {0, 0, 31, 31}},
        {790, 590, 30, 40, 0, 0, 0, 0, {789, 589, 11, 11}},
    };
    for (const Case& c : cases) {
        dirtyRectCount = 0;
        ZUI* z = widget("ZUIPanel", c.x, c.y, c.w, c.h);
        z->dirty(c.left, c.right, c.top, c.bottom);
        EXPECT_EQ(dirtyList(), Rects{c.expected}) << c.x << "," << c.y;
        z->die();
    }
    ZUI* parent = ZUI::factory(nullptr, "ZUIPanel");
    parent->x = 100;
    // The child lands at 100 + 10.2 = 110.2 and 70.7 - 50 = 20.7, which gives a box starting at
    // 109 and 20.
    parent->scrollY = -50;
    ZUI* child = widget("ZUIPanel", 10.2f, 70.7f, 30, 40);
    child->attachTo(parent);
    dirtyRectCount = 0;
    child->dirty(0, 0, 0, 0);
    EXPECT_EQ(dirtyList(), (Rects{{109, 20, 31, 41}})) << "a parent's place and scroll count";
}

// No widget class can be trusted to mark what a store changes: every store to a shown
// widget of the tree marks its box while only the changes are drawn. Not while the tree
// draws, nor for a hidden widget unless the store hid it, nor for one outside the tree.
TEST_F(DirtyListTest, AStoreMarksItsWidgetsBoxWhileOnlyChangesAreDrawn) {
    // The parent sits at the origin, so the child's box is the same in the window as in its
    // parent. The loose widget has the same place and size and differs only in having no parent.
    ZUI* parent = widget("ZUIPanel", 0, 0, 800, 600);
    ZUI* child = widget("ZUIPanel", 10.2f, 20.7f, 30, 40);
    child->attachTo(parent);
    ZUI* loose = widget("ZUIPanel", 10.2f, 20.7f, 30, 40);
    const Rects box = {{9, 20, 31, 41}};
    struct Case {
        const char* what;
        ZUI* z;
        int changesOnly, drawing, hidden;
        const char* key;
        Rects expected;
    } cases[] = {
        {"a shown widget", child, 1, 0, 0, "text", box},
        {"everything drawn each frame", child, 0, 0, 0, "text", {}},
        {"while the tree draws", child, 1, 1, 0, "text", {}},
        {"a hidden widget", child, 1, 0, 1, "text", {}},
        {"the store that hides it", child, 1, 0, 0, "hidden", box},
        {"hidden again", child, 1, 0, 1, "hidden", {}},
        {"outside the tree", loose, 1, 0, 0, "text", {}},
        // Stored again unchanged, as a widget's update may every frame: nothing to draw.
        {"the same text again", child, 1, 0, 0, "text", {}},
        {"a pointer", child, 1, 0, 0, "pointer", box},
        {"the same pointer again", child, 1, 0, 0, "pointer", {}},
        {"no pointer where none was", child, 1, 0, 0, "none", {}},
        // Last: the box follows the move.
        {"a member-backed key", child, 1, 0, 0, "translateX", {{14, 20, 31, 41}}},
        {"the same member value again", child, 1, 0, 0, "translateX", {}},
    };
    // The rows share one child and run in order: each "again" row relies on the value an earlier
    // row stored. Moving translateX by 5 takes the left edge from 10.2 to 15.2, so the box starts
    // at 14.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The member is set directly so that preparing the row is not itself a store under test.
        // The list is emptied after that, just before the one store that counts.
        c.z->hidden = c.hidden;
        useDirtyRects = c.changesOnly;
        zuiTreeDrawing = c.drawing;
        dirtyRectCount = 0;
        if (!strcmp(c.key, "hidden")) c.z->putI("hidden", 1);
        else if (!strcmp(c.key, "translateX")) c.z->putF("translateX", 5);
        else if (!strcmp(c.key, "pointer")) c.z->putP("pointer", parent);
        else if (!strcmp(c.key, "none")) c.z->putP("none", nullptr);
        else c.z->putS(c.key, "changed");
        EXPECT_EQ(dirtyList(), c.expected);
        c.z->hidden = 0;
    }
    // These switches are global and would change how later tests mark and draw.
    useDirtyRects = 0;
    zuiTreeDrawing = 0;
    loose->die();
}

TEST_F(DirtyListTest, MultiStateCheckBoxMarksFiveMoreRightAndOneMoreUp) {
    ZUI* m = widget("ZUICheckMulti", 10.2f, 20.7f, 30, 40);
    dirtyRectCount = 0;
    m->dirty(0, 0, 0, 0);
    // A plain panel of this place and size gives 31 by 41. The start is unchanged, so the extra
    // width lies on the right and the extra height on top.
    EXPECT_EQ(dirtyList(), (Rects{{9, 20, 36, 42}}));
}

// ---------------------------------------------------------------------------
// Drawing the tree
// ---------------------------------------------------------------------------

TEST_F(ZuiGLTest, TestScreenRendersWithBalancedStacksInEveryMode) {
    buildTestScreen();
    ASSERT_NE(ZUI::zuiFindByName("inner"), nullptr);
    EXPECT_GT(ZUI::zuiFindByName("ok")->w, 0.f);
    ASSERT_NE(zglFontGet("controls"), nullptr) << "the layout's font comes from the installed loader";
    // The depths are taken once, before any drawing, so a leak in one mode would also show in
    // those after it.
    int att = depth(GL_ATTRIB_STACK_DEPTH), mv = depth(GL_MODELVIEW_STACK_DEPTH);
    int pr = depth(GL_PROJECTION_STACK_DEPTH);
    struct Mode {
        int dirtyRects, kept;
    } modes[] = {{0, 0}, {1, 0}, {1, 1}};
    for (const Mode& m : modes) {
        useDirtyRects = m.dirtyRects;
        zuiPreviousFrameKept = m.kept;
        // Each mode draws twice: first with the whole window marked, then with only two widgets
        // marked, so that the partial path runs with its clipping in use.
        ZUI::dirtyAll();
        ZUI::zuiRenderTree(nullptr);
        ZUI::zuiFindByName("ok")->dirty(0, 0, 0, 0);
        ZUI::zuiFindByName("tab2")->dirty(0, 0, 0, 0);
        ZUI::zuiRenderTree(nullptr);
        EXPECT_EQ(depth(GL_ATTRIB_STACK_DEPTH), att);
        EXPECT_EQ(depth(GL_MODELVIEW_STACK_DEPTH), mv);
        EXPECT_EQ(depth(GL_PROJECTION_STACK_DEPTH), pr);
        EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
    }
}

TEST_F(ZuiGLTest, ARefreshedWindowIsDrawnWhole) {
    dirtyRectCount = 0;
    ZUI::dirtyRectAdd(3, 100, 5, 5);
    // The handler's whole-window rectangle contains the small one already listed, which therefore
    // disappears.
    zglfwWindowRefreshHandler(window);
    EXPECT_EQ(dirtyList(), (Rects{{0, 0, 100000, 100000}}));
}

TEST_F(ZuiGLTest, HiddenWidgetHidesItsWholeSubtree) {
    ZUI* outer = place("ZUIRenderCounter", "outer", 10, 10, 200, 200);
    place("ZUIRenderCounter", "child", 10, 10, 50, 50, outer);
    ZUI::zuiRenderTree(root);
    EXPECT_EQ(ZUIRenderCounter::counts()["child"], 1);
    // Only the outer widget is hidden; the child's own flag stays clear. The counts add up over
    // draws, so a 1 after the second draw means neither was drawn again.
    outer->hidden = 1;
    ZUI::zuiRenderTree(root);
    EXPECT_EQ(ZUIRenderCounter::counts()["outer"], 1);
    EXPECT_EQ(ZUIRenderCounter::counts()["child"], 1);
}

TEST_F(ZuiGLTest, DirtyRectanglesCullSubtreesThatMissThem) {
    place("ZUIRenderCounter", "left", 0, 0, 100, 100);
    place("ZUIRenderCounter", "right", 500, 0, 100, 100);
    drawByRects(1);
    // The rectangle spans 20 to 30, inside the left widget and far from the right one, which
    // starts at x 500.
    ZUI::dirtyRectAdd(20, 20, 10, 10);
    ZUI::zuiRenderTree(root);
    EXPECT_EQ(ZUIRenderCounter::counts()["left"], 1);
    EXPECT_EQ(ZUIRenderCounter::counts()["right"], 0);
    EXPECT_EQ(dirtyRectCount, 0) << "a render empties the list";
    ZUI::dirtyRectAdd(20, 20, 10, 10);
    // Each widget is touched by just one of the two rectangles, so each count rises by one.
    ZUI::dirtyRectAdd(550, 50, 10, 10);
    ZUI::zuiRenderTree(root);
    EXPECT_EQ(ZUIRenderCounter::counts()["left"], 2);
    EXPECT_EQ(ZUIRenderCounter::counts()["right"], 1);
}

TEST_F(ZuiGLTest, AfterALayoutOneWholeDrawKeepsTheListForTheNextFrame) {
    place("ZUIRenderCounter", "far", 500, 500, 50, 50);
    drawByRects(1);
    // This flag works for one draw only. That draw ignores the rectangles and leaves them listed,
    // so the next one still has them to work from, and it is the next one that empties the list.
    ZUI::postLayoutRender = 1;
    ZUI::dirtyRectAdd(0, 0, 10, 10);
    ZUI::zuiRenderTree(root);
    EXPECT_EQ(ZUIRenderCounter::counts()["far"], 1) << "the whole tree";
    EXPECT_EQ(ZUI::postLayoutRender, 0);
    EXPECT_EQ(dirtyRectCount, 1);
    ZUI::zuiRenderTree(root);
    EXPECT_EQ(ZUIRenderCounter::counts()["far"], 1) << "only the kept rectangle";
    EXPECT_EQ(dirtyRectCount, 0);
    useDirtyRects = 0;
    ZUI::dirtyRectAdd(0, 0, 10, 10);
    ZUI::zuiRenderTree(root);
    EXPECT_EQ(dirtyRectCount, 1) << "drawing everything leaves the list alone";
}

// When the previous frame is not in the buffer, drawing only the dirty parts
// would leave the rest of the window undefined.
TEST_F(ZuiGLTest, WithoutThePreviousFrameDirtyDrawingDrawsTheWholeWindow) {
    place("ZUIRenderCounter", "far", 500, 500, 50, 50);
    // The far widget misses the only rectangle, so its being drawn shows that the whole window
    // was. The list is still emptied, unlike when useDirtyRects is off.
    drawByRects(0);
    ZUI::dirtyRectAdd(0, 0, 10, 10);
    ZUI::zuiRenderTree(root);
    EXPECT_EQ(ZUIRenderCounter::counts()["far"], 1);
    EXPECT_EQ(dirtyRectCount, 0);
}

TEST_F(ZuiGLTest, GlideAdvancesOncePerFrameWhateverTheDirtyRectangles) {
    for (int rects : {1, 3}) {
        ZUI* g = place("ZUIRenderCounter", "glider", 0, 0, 10, 10);
        g->goalX = 100;
        g->goalY = 50;
        drawByRects(1);
        // With f = 0.3 one step from 0 covers 30 of 100 and 15 of 50. Three rectangles must give
        // the same place as one; a second step in the same frame would carry x beyond 30.
        ZUI::zuiLastTime = 1.0;
        ZUI::zuiTime = 1.05;  // f = 0.3
        for (int i = 0; i < rects; i++) ZUI::dirtyRectAdd(i * 200, 0, 20, 20);
        ZUI::zuiRenderTree(root);
        EXPECT_FLOAT_EQ(g->x, 30.f) << rects << " rectangles";
        EXPECT_FLOAT_EQ(g->y, 15.f) << rects << " rectangles";
        // The next round reuses the name "glider", and names must be unique, so this widget has to
        // go first.
        g->die();
        ZUI::zuiGarbageCollect();
    }
}

// The clipping panel spans window pixels x 100..300, y 100..200.
TEST_F(ZuiGLTest, WidgetsWhollyOutsideTheirClippingAncestorsAreNotDrawn) {
    ZUI* clip = place("ZUIRenderCounter", "clip", 100, 100, 200, 100);
    clip->putI("clipToBounds", 1);
    // Children are placed relative to the panel. partlyRight spans 290 to 320 in the window and
    // crosses the edge at 300; partlyBelow spans 90 to 110 and crosses the one at 100. An overlap,
    // however small, is enough to be drawn.
    place("ZUIRenderCounter", "inside", 10, 10, 20, 20, clip);
    place("ZUIRenderCounter", "partlyRight", 190, 50, 30, 20, clip);
    place("ZUIRenderCounter", "partlyBelow", 50, -10, 30, 20, clip);
    // Its bottom edge is at window y 250, above the panel's top at 200. The child goes with it.
    ZUI* above = place("ZUIRenderCounter", "above", 10, 150, 20, 20, clip);
    place("ZUIRenderCounter", "aboveChild", 0, 0, 5, 5, above);
    place("ZUIRenderCounter", "right", 250, 10, 20, 20, clip);
    // Translation counts in the test: 150 - 120 = 30 brings this one inside, while 10 + 400 = 410
    // takes movedOut past the panel's width of 200.
    ZUI* movedIn = place("ZUIRenderCounter", "movedIn", 10, 150, 20, 20, clip);
    movedIn->translateY = -120;
    ZUI* movedOut = place("ZUIRenderCounter", "movedOut", 10, 10, 20, 20, clip);
    movedOut->translateX = 400;
    place("ZUIRenderCounter", "offWindow", 10, 650, 20, 20);
    // Scrolled up by 150: the inner panel's children move with its contents.
    ZUI* scroller = place("ZUIRenderCounter", "scroller", 0, 0, 200, 100, clip);
    // Inside the scroller 170 becomes 20, which is visible, and 10 becomes -140, which is not. The
    // scroller does not clip by itself; the panel above it does.
    scroller->scrollY = -150;
    place("ZUIRenderCounter", "scrolledIn", 10, 170, 20, 20, scroller);
    place("ZUIRenderCounter", "scrolledOut", 10, 10, 20, 20, scroller);
    for (int byRects : {0, 1}) {
        SCOPED_TRACE(byRects ? "by dirty rectangles" : "whole");
        ZUIRenderCounter::counts().clear();
        if (byRects) {
            drawByRects(1);
            // With the whole window marked, no widget is left out for missing a dirty rectangle,
            // so both rounds must cull the same ones.
            ZUI::dirtyAll();
        }
        ZUI::zuiRenderTree(root);
        // Looking up a name that was never drawn adds a zero entry to the map, which is why the
        // checks work on a copy.
        std::map<std::string, int> drawn = ZUIRenderCounter::counts();
        for (const char* n :
             {"clip", "inside", "partlyRight", "partlyBelow", "movedIn", "scroller", "scrolledIn"})
            EXPECT_EQ(drawn[n], 1) << n;
        for (const char* n : {"above", "aboveChild", "right", "movedOut", "offWindow", "scrolledOut"})
            EXPECT_EQ(drawn[n], 0) << n;
    }
}

// A culled button or slider announces as its drawing would have: once, in the
// order of the tree.
TEST_F(ZuiGLTest, WidgetsOutsideTheClippingBoxStillAnnounceTheirState) {
    ZUI* clip = place("ZUIPanel", "clip", 100, 100, 200, 100);
    clip->putI("clipToBounds", 1);
    // At y 300 a widget sits above the panel's box and at -100 below it; the one at 10 is inside.
    // Mixing them shows that culled and drawn widgets announce in one common order.
    struct Placed {
        const char* cls;
        const char* name;
        float y;
    } placed[] = {
        {"ZUIButton", "outFirst", 300}, {"ZUICheck", "inside", 10},
        {"ZUISlider", "slider", 300},   {"ZUIButton", "outLast", -100},
    };
    for (const Placed& p : placed) {
        ZUI* z = place(p.cls, p.name, 10, p.y, 40, 20, clip);
        z->putS("sendMsgOnSelect", (std::string("type=Select_") + p.name).c_str());
        z->putS("sendMsgOnUnselect", (std::string("type=Unselect_") + p.name).c_str());
        z->putS("sendMsg", "type=Slid");
        z->putI("selected", 1);
    }
    // The slider's message depends on its value, not on being selected, so it sends "Slid" where
    // the others send their select message.
    ZUI::zuiFindByName("slider")->putF("val", 3);
    // Takes everything off the queue, copies the types and frees the messages, so each call sees
    // only what was queued since the last one.
    auto types = [] {
        std::vector<ZHashTable*> q = takeQueued();
        std::vector<std::string> out;
        for (ZHashTable* m : q) out.push_back(m->getS("type", ""));
        freeAll(q);
        return out;
    };
    ZUI::zuiRenderTree(root);
    EXPECT_EQ(types(),
              (std::vector<std::string>{"Select_outFirst", "Select_inside", "Slid", "Select_outLast"}));
    ZUI::zuiRenderTree(root);
    EXPECT_TRUE(types().empty()) << "announced once";
    // Only this widget's state differs from what it last announced, so it alone speaks in the next
    // draw, with its unselect message.
    ZUI::zuiFindByName("outLast")->putI("selected", 0);
    ZUI::zuiRenderTree(root);
    EXPECT_EQ(types(), (std::vector<std::string>{"Unselect_outLast"}));
    // The slider remembers the value it announced here; a culled one has to store it too, or it
    // would announce again in every frame.
    EXPECT_EQ(ZUI::zuiFindByName("slider")->getF("lastVal", 0), 3.f);
}

TEST_F(ZuiGLTest, ClipToBoundsLimitsTheScissorToTheWidget) {
    ZUI* clip = place("ZUIPanel", "clip", 100, 100, 50, 40);
    clip->putI("clipToBounds", 1);
    glEnable(GL_SCISSOR_TEST);
    // The existing scissor ends at x 120, so the widget's span of 100 to 150 is cut to 20 pixels,
    // while its full height of 40 fits.
    glScissor(0, 0, 120, 800);
    clip->scissorIntersect(100, 100, 50, 40);
    GLint box[4];
    glGetIntegerv(GL_SCISSOR_BOX, box);
    EXPECT_EQ(std::vector<int>(box, box + 4), (std::vector<int>{100, 100, 20, 40}));
    glScissor(0, 0, 10, 10);
    clip->scissorIntersect(100, 100, 50, 40);
    glGetIntegerv(GL_SCISSOR_BOX, box);
    // The product allows either side to be zero. A negative size would be refused by OpenGL and
    // would leave the old 10 by 10 box in place.
    EXPECT_EQ(box[2] * box[3], 0) << "disjoint boxes leave nothing";
    glDisable(GL_SCISSOR_TEST);
    glScissor(0, 0, 800, 600);
}

TEST_F(ZuiGLTest, UnbalancedStacksEndTheProgram) {
    // In this style the child process starts the test program afresh instead of going on from a
    // fork, which matters when a graphics driver may have threads running.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ZUI* bad = place("ZUIRenderCounter", "bad", 0, 0, 10, 10);
    bad->putI("leakMatrix", 1);
    EXPECT_DEATH(ZUI::zuiRenderTree(root), "matDepth1 == matDepth2");
    // The first leak is switched off so that the second death can come only from the attribute
    // stack.
    bad->putI("leakMatrix", 0);
    bad->putI("leakAttrib", 1);
    EXPECT_DEATH(ZUI::zuiRenderTree(root), "attDepth1 == attDepth2");
}

// ---------------------------------------------------------------------------
// Text and 3-D
// ---------------------------------------------------------------------------

TEST_F(ZuiGLTest, WordWrapBreaksAtTheLastBlank) {
    ASSERT_EQ(zglFontLoad("wrapfont", kDejaVuSans, 14.f), 1);
    ZUI* z = place("ZUIPanel", "t", 0, 0, 200, 100);
    z->putS("font", "wrapfont");
    float abcd, h, d, abc, def, L, adv;
    // The width limit is that of "abc d" plus half a pixel, so the line overflows within "def" and
    // has to go back to the blank. That gives "abc" and "def", two lines.
    zglFontGetDim("abc d", abcd, h, d, "wrapfont");
    zglFontGetDim("abc", abc, h, d, "wrapfont");
    zglFontGetDim("def", def, h, d, "wrapfont");
    // The height of one line is taken from the letter W; every expected height below is a whole
    // number of these.
    zglFontGetDimChar('W', adv, L, d, "wrapfont");
    float widest = -1, height = -1;
    z->printWordWrap("abc def", 0, 0, abcd + 0.5f, 100, &widest, &height);
    EXPECT_FLOAT_EQ(height, 2 * L);
    // The blank at the break is not counted in the widest line.
    EXPECT_FLOAT_EQ(widest, std::max(abc, def));
    z->printWordWrap("abc def", 0, 0, 1000, 100, &widest, &height);
    EXPECT_FLOAT_EQ(height, L);
    z->printWordWrap("ab\ncd", 0, 0, 1000, 100, &widest, &height);
    EXPECT_FLOAT_EQ(height, 2 * L) << "a newline ends a line";
    z->printWordWrap("abcdef", 0, 0, 1, 100, &widest, &height);
    EXPECT_FLOAT_EQ(height, 6 * L) << "a word wider than the width breaks between letters";
    float tw, th, td;
    z->printSize("abc", tw, th, td);
    EXPECT_FLOAT_EQ(tw, abc);
}

TEST_F(ZuiGLTest, Begin3dSetsTheWidgetViewportAndEnd3dRestoresIt) {
    // The view's place in the window is 110.7, 70.2. The viewport takes whole pixels and drops the
    // fractions of place and size alike: 110, 70, 200, 100.
    ZUI* parent = place("ZUIPanel", "p", 100, 50, 400, 400);
    ZUI* view = place("ZUIPanel", "view", 10.7f, 20.2f, 200.9f, 100.5f, parent);
    int mv = depth(GL_MODELVIEW_STACK_DEPTH), pr = depth(GL_PROJECTION_STACK_DEPTH);
    view->begin3d(1);
    GLint vp[4];
    glGetIntegerv(GL_VIEWPORT, vp);
    EXPECT_EQ(std::vector<int>(vp, vp + 4), (std::vector<int>{110, 70, 200, 100}));
    // The property is 1 from begin3d to end3d. The matrix pushed in between has to be popped by
    // end3d, so the two calls must come in pairs.
    EXPECT_EQ(view->getI("setViewport", 0), 1);
    EXPECT_EQ(depth(GL_MODELVIEW_STACK_DEPTH), mv + 1);
    view->end3d();
    glGetIntegerv(GL_VIEWPORT, vp);
    EXPECT_EQ(std::vector<int>(vp, vp + 4), (std::vector<int>{0, 0, 800, 600}));
    EXPECT_EQ(view->getI("setViewport", 0), 0);
    EXPECT_EQ(depth(GL_MODELVIEW_STACK_DEPTH), mv);
    EXPECT_EQ(depth(GL_PROJECTION_STACK_DEPTH), pr);
}

// ---------------------------------------------------------------------------
// Drag and drop
// ---------------------------------------------------------------------------

namespace {

// Sets up a source and a target whose object types match, "trace" on both sides, and replaces the
// clock so that the fly-back can be stepped exactly.
class DragTest : public ZuiGLTest {
  protected:
    ZUI* source = nullptr;
    ZUI* target = nullptr;
    // Only the address is used: it stands for the object being dragged.
    int payload = 5;

    void SetUp() override {
        ZuiGLTest::SetUp();
        source = place("ZUIPanel", "source", 10, 10, 40, 30);
        source->putI("permitDragDropInit", 1);
        source->putS("dragEmitObjectType", "trace");
        source->putP("dragEmitObject", &payload);
        source->putS("sendMsgOnDragInit", "type=DragInit");
        source->putS("sendMsgOnDragEnd", "type=DragEnd");
        target = place("ZUIPanel", "target", 300, 300, 100, 100);
        target->putS("dragAcceptObjectType", "trace");
        target->putS("sendMsgOnDragAccept", "type=Dropped");
        ZUI::zuiRenderTree(root);
        fakeMicros = 1000000;
        zTimeSetClockSource(fakeClock, fakeClock);
    }
    void TearDown() override {
        // The clock source is global, so without this later tests would read a time that never
        // moves.
        zTimeSetClockSource(nullptr, nullptr);
        ZuiGLTest::TearDown();
    }
    // Press on the source and move away with the left button held.
    void startDrag() {
        // Both points lie inside the source, which spans 10 to 50 and 10 to 40. The press alone
        // does not start the drag; the move after it does.
        click('L', 'D', 20, 20);
        drag(30, 30, 1, 0);
    }
};

}  // namespace

TEST_F(DragTest, DropOnAnAcceptingWidgetCarriesTheSourcesId) {
    startDrag();
    EXPECT_EQ(ZUI::dragZuiSource, source);
    EXPECT_EQ(source->getI("dragAndDropping", 0), 1);
    drag(350, 350, 1, 0);
    EXPECT_EQ(ZUI::dragZuiTarget, target);
    ZUI::zuiRenderTree(root);
    EXPECT_GT(dirtyRectCount, 0) << "the outlined target and the image are redrawn next frame";
    // Drops what the start and the moves queued, so that only messages caused by the release are
    // looked at.
    dropQueued();
    click('L', 'U', 350, 350);
    std::vector<ZHashTable*> q = takeQueued();
    std::vector<std::string> types;
    ZHashTable* dropped = nullptr;
    for (ZHashTable* m : q) {
        types.push_back(m->getS("type", ""));
        if (m->isS("type", "Dropped")) dropped = m;
    }
    ASSERT_NE(dropped, nullptr);
    EXPECT_STREQ(dropped->getS("zuiAccept", ""), "target");
    EXPECT_STREQ(dropped->getS("dragAcceptObjectType", ""), "trace");
    EXPECT_STREQ(dropped->getS("fromZUI", ""), "source");
    // The message carries the source's number, not a pointer. The receiver looks the source up,
    // gets null if it has died since, and reads the dragged object from the source itself.
    ZUI* found = ZUI::dragSourceById(dropped->getI("dragAcceptObject", 0));
    ASSERT_EQ(found, source);
    EXPECT_EQ(found->getp("dragEmitObject"), &payload);
    EXPECT_NE(std::find(types.begin(), types.end(), "DragEnd"), types.end());
    for (ZHashTable* m : q) {
        if (m->isS("type", "DragEnd")) {
            // The default of -1 keeps a missing "cancel" from passing as 0, which means the drop
            // was accepted.
            EXPECT_EQ(m->getI("cancel", -1), 0);
        }
    }
    EXPECT_EQ(ZUI::dragZuiSource, nullptr) << "an accepted drop ends at once";
    EXPECT_EQ(source->getI("dragAndDropping", -1), 0);
    // The number is read before freeAll, which deletes the message that dropped points to.
    int id = dropped->getI("dragAcceptObject", 0);
    freeAll(q);
    source->die();
    ZUI::zuiGarbageCollect();
    EXPECT_EQ(ZUI::dragSourceById(id), nullptr) << "a gone source is not found";
}

TEST_F(DragTest, DropOnTheSourceIsCancelledAndFliesBack) {
    startDrag();
    dropQueued();
    drag(25, 25, 1, 0);
    EXPECT_EQ(ZUI::dragZuiTarget, nullptr);
    click('L', 'U', 25, 25);
    std::vector<ZHashTable*> q = takeQueued();
    int cancel = -1;
    for (ZHashTable* m : q) {
        if (m->isS("type", "DragEnd")) cancel = m->getI("cancel", -1);
        EXPECT_FALSE(m->isS("type", "Dropped"));
    }
    freeAll(q);
    EXPECT_EQ(cancel, 1);
    EXPECT_EQ(ZUI::dragZuiSource, source) << "the image is still flying back";
    // From (25, 25) to the source's centre (30, 25): 5 pixels, covered once
    // 1000 t + 5000 t^2 >= 5, a little under 5 ms.
    fakeMicros += 4000;
    ZUI::zuiRenderTree(root);
    EXPECT_EQ(ZUI::dragZuiSource, source);
    fakeMicros += 2000;
    ZUI::zuiRenderTree(root);
    EXPECT_EQ(ZUI::dragZuiSource, nullptr);
}
