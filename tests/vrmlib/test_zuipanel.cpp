// Panels: wheel and right-drag scrolling within their range, moving, clicks
// that send or are consumed, the reshape rule of very large panels, and the
// fills and frames as the pipeline receives them.
#include <gtest/gtest.h>

#include <GL/gl.h>

#include <cmath>
#include <string>
#include <vector>

#include "zui_gl_fixture.h"
#include "zui_input.h"

using namespace zuiinput;

namespace {

// The root records what reaches it.
class PanelTest : public ZuiRootTest {
  protected:
    // Placed anew by SetUp at (100, 100), 200 wide and high, so it spans 100 to 300 on both axes
    // and the pointer at (150, 150) lies over it.
    ZUI* panel = nullptr;

    PanelTest() : ZuiRootTest("ZUIRecorder") {}

    void SetUp() override {
        ZuiRootTest::SetUp();
        panel = place("ZUIPanel", "panel", 100, 100, 200, 200);
    }
    // One wheel step over the panel, as the mouse layer reports it.
    void wheel(const char* which) {
        // The message stays with the caller: dispatch gets a plain pointer, and the table is
        // deleted here afterwards. Any key name fits in, so the page keys go through this helper
        // too.
        ZHashTable* m = zHashTable("type=Key which=%s x=150 y=150", which);
        root->dispatch(m);
        delete m;
    }
};

}  // namespace

// With no step given a wheel step is 80, and the result is held between 0 and maxScrollY: 160 + 80
// = 240 becomes 200, and 30 - 80 = -50 becomes 0. A fraction is dropped as well: from 12.7 the
// panel lands on 92, not 92.7.
TEST_F(PanelTest, WheelStepsStayInsideTheRange) {
    struct Case {
        float start;
        const char* which;
        int step;  // 0: absent
        float expected;
    } cases[] = {
        {0, "wheelbackward", 0, 80},    {80, "wheelbackward", 0, 160},
        {160, "wheelbackward", 0, 200}, {200, "wheelbackward", 0, 200},
        {30, "wheelforward", 0, 0},     {100, "wheelforward", 0, 20},
        {0, "wheelforward", 0, 0},      {0, "wheelbackward", 50, 50},
        {12.7f, "wheelbackward", 0, 92},
    };
    panel->putI("permitScrollY", 1);
    panel->putF("maxScrollY", 200);
    for (const Case& c : cases) {
        panel->scrollY = c.start;
        // A null string takes the property away, so the step of 50 from one case does not carry
        // over into the next, which counts on 80 again.
        if (c.step) panel->putI("scrollYStep", c.step);
        else panel->putS("scrollYStep", nullptr);
        wheel(c.which);
        EXPECT_EQ(panel->scrollY, c.expected) << c.which << " from " << c.start;
    }
    // maxScrollY is still 200 here, so the range would allow a step and the missing permission
    // alone keeps the panel at 0.
    panel->putI("permitScrollY", 0);
    panel->scrollY = 0;
    wheel("wheelbackward");
    EXPECT_EQ(panel->scrollY, 0.f) << "no scrolling without permission";
}

// Page keys carry the pointer's position as the wheel does; a page is the panel's height
// (200) less one wheel step, so that a strip of the last page stays in view.
TEST_F(PanelTest, PageKeysTurnAPageLessOneStep) {
    // A page is 200 - 80 = 120. From 240 a page down would reach 360 and stops at the maximum of
    // 300; from 100 a page up would reach -20 and stops at 0.
    struct Case {
        float start;
        const char* which;
        float expected;
    } cases[] = {
        {0, "pagedown", 120}, {120, "pagedown", 240}, {240, "pagedown", 300},
        {300, "pageup", 180}, {100, "pageup", 0},     {0, "pageup", 0},
    };
    panel->putI("permitScrollY", 1);
    panel->putF("maxScrollY", 300);
    for (const Case& c : cases) {
        panel->scrollY = c.start;
        wheel(c.which);
        EXPECT_EQ(panel->scrollY, c.expected) << c.which << " from " << c.start;
    }
}

TEST_F(PanelTest, RightDragScrollsWithinHomeAndMaximum) {
    panel->putI("permitScrollY", 1);
    panel->putF("maxScrollY", 500);
    panel->scrollY = 100;
    // The press at y 150 with scrollY 100 is the reference for the drags below: y 200 gives 100 +
    // 50 = 150, y -100 would give -150 and stops at 0, y 1000 would give 950 and stops at 500.
    click('R', 'D', 150, 150);
    drag(150, 200, 0, 1);
    EXPECT_EQ(panel->scrollY, 150.f) << "upward by 50";
    drag(150, -100, 0, 1);
    EXPECT_EQ(panel->scrollY, 0.f) << "not below home";
    drag(150, 1000, 0, 1);
    EXPECT_EQ(panel->scrollY, 500.f) << "not past the maximum";
    click('R', 'U', 150, 1000);
    // The right press began an exclusive drag; it has to be over after the release, or later mouse
    // messages would still belong to this panel.
    EXPECT_FALSE(zMouseMsgIsExclusiveDrag());

    // Sideways the range has the opposite sign: scrollX runs from 0 down to -maxScrollX. The
    // pointer's y stays at 150 from here on, so the vertical scroll plays no part.
    panel->putI("permitScrollX", 1);
    panel->putF("maxScrollX", 300);
    click('R', 'D', 150, 150);
    drag(200, 150, 0, 1);
    EXPECT_EQ(panel->scrollX, 0.f) << "never right of home";
    // The distance counts from the press at 150, giving -100. Counted from the previous drag at
    // 200 it would be -150.
    drag(50, 150, 0, 1);
    EXPECT_EQ(panel->scrollX, -100.f);
    drag(-1000, 150, 0, 1);
    EXPECT_EQ(panel->scrollX, -300.f) << "not past the range";
    click('R', 'U', -1000, 150);
}

TEST_F(PanelTest, LeftDragMovesAPanelThatPermitsIt) {
    panel->putI("permitTranslate", 1);
    click('L', 'D', 120, 120);
    drag(125, 127, 1, 0);
    // Two drags tell a move measured from the press from one that sums up: the offsets are 5 and
    // 7, then 10 and 10, and the panel must end at 10 and 10, not at 15 and 17.
    drag(130, 130, 1, 0);
    EXPECT_EQ(panel->translateX, 10.f);
    EXPECT_EQ(panel->translateY, 10.f);
    click('L', 'U', 130, 130);
    // This drag still reports the left button as held, so it is the release message that ends the
    // move, not the button flag.
    drag(200, 200, 1, 0);
    EXPECT_EQ(panel->translateX, 10.f) << "the release ends the move";
}

TEST_F(PanelTest, ClicksThatSendOrAreConsumedStopInThePanel) {
    struct Case {
        const char* what;
        const char* key;
        char which;
        int rootSeesIt;
        std::vector<std::string> queued;
    } cases[] = {
        {"plain panel", nullptr, 'L', 1, {}},
        {"sendMsg", "sendMsg", 'L', 0, {"Pressed"}},
        {"consumes clicks", "panelConsumeClicks", 'R', 0, {}},
    };
    for (const Case& c : cases) {
        // Both properties are cleared first, so that each case has at most the one it names.
        panel->putS("sendMsg", nullptr);
        panel->putS("panelConsumeClicks", nullptr);
        // sendMsg holds the text of the message to queue, while the other property is a number
        // used as a switch.
        if (c.key && !strcmp(c.key, "sendMsg")) panel->putS("sendMsg", "type=Pressed");
        else if (c.key) panel->putI(c.key, 1);
        // The log is shared by all recorders and keeps earlier entries, so it is emptied just
        // before the click that is counted.
        ZUIRecorder::log().clear();
        click(c.which, 'D', 150, 150);
        int seen = 0;
        for (auto& e : ZUIRecorder::log()) seen += e == "root:ZUIMouseClickOn";
        EXPECT_EQ(seen, c.rootSeesIt) << c.what;
        // pump gives the types of the queued messages: "type=Pressed" comes back as "Pressed". A
        // consumed click leaves the queue empty.
        EXPECT_EQ(pump(), c.queued) << c.what;
    }
}

// ---------------------------------------------------------------------------
// With a window
// ---------------------------------------------------------------------------

TEST_F(ZuiGLTest, ReshapeGivesVeryTallPanelsTheirHomeAtTheViewportTop) {
    ZUI* tall = place("ZUIPanel", "tall", 0, 0, 300, 1000000);
    tall->putI("permitScrollY", 1);
    ZUI* wide = place("ZUIPanel", "wide", 0, 0, 1000000, 300);
    wide->putI("permitScrollX", 1);
    ZUI* small = place("ZUIPanel", "small", 0, 0, 300, 4000);
    small->putI("permitScrollY", 1);
    // A scroll other than 0 shows both a reset to 0 and a jump to a new home.
    small->scrollY = 7;
    ZUI* fixed = place("ZUIPanel", "fixed", 0, 0, 300, 1000000);
    // The window is 800 x 600, so the expected home is the window's size less the panel's: 600 -
    // 1000000 = -999400 for the tall one, 800 - 1000000 = -999200 for the wide one.
    for (ZUI* z : {tall, wide, small, fixed}) {
        ZHashTable* m = zHashTable("type=ZUIReshape");
        z->handleMsg(m);
        delete m;
    }
    EXPECT_EQ(tall->scrollY, 600.f - 1000000.f);
    EXPECT_EQ(tall->getF("scrollYHome", 0), 600.f - 1000000.f);
    EXPECT_EQ(wide->scrollX, 800.f - 1000000.f);
    EXPECT_EQ(wide->getF("scrollXHome", 0), 800.f - 1000000.f);
    EXPECT_EQ(small->scrollY, 7.f) << "5000 pixels or less keep their scroll";
    EXPECT_EQ(fixed->scrollY, 0.f) << "no permission, no change";
}

TEST_F(ZuiGLTest, FillsAndFramesByProperty) {
    ZUI* p = place("ZUIPanel", "p", 0, 0, 100, 50);
    auto fill = vertices(draw(p), GL_POLYGON_TOKEN);
    // Without this check an empty list would skip the loop below and pass.
    ASSERT_FALSE(fill.empty());
    for (auto& v : fill) {
        EXPECT_TRUE(v.r == 255 && v.g == 255 && v.b == 255 && v.a == 255) << "opaque white";
        EXPECT_TRUE(v.x >= 0 && v.x <= 100 && v.y >= 0 && v.y <= 50);
    }
    p->putI("panelFrame", 5);
    EXPECT_TRUE(draw(p).empty()) << "an unknown frame draws nothing";

    p->putI("panelFrame", 0);
    // No corner colour is set yet, so each corner takes the default, which is zero in all four
    // channels.
    p->putI("panelUseColorGradient", 1);
    for (auto& v : vertices(draw(p), GL_POLYGON_TOKEN))
        EXPECT_TRUE(v.r == 0 && v.g == 0 && v.b == 0 && v.a == 0) << "transparent black";

    // The digits are red, green, blue and opacity, two each; a colour name works as well.
    p->putS("panelColorGradient0", "0xFF0000FF");
    p->putS("panelColorGradient1", "0x00FF00FF");
    p->putS("panelColorGradient2", "0x0000FFFF");
    p->putS("panelColorGradient3", "white");
    for (auto& v : vertices(draw(p), GL_POLYGON_TOKEN)) {
        // Bit 0 marks the right half and bit 1 the upper half. The four colours go round the panel
        // from the bottom left, so the last two swap places in the table: the vertex (100, 50)
        // gives 1 + 2 = 3, blue, which is panelColorGradient2.
        int corner = (v.x > 50 ? 1 : 0) + (v.y > 25 ? 2 : 0);
        const int want[4][3] = {{255, 0, 0}, {0, 255, 0}, {255, 255, 255}, {0, 0, 255}};
        EXPECT_EQ(std::vector<int>({v.r, v.g, v.b}),
                  std::vector<int>(want[corner], want[corner] + 3))
            << v.x << "," << v.y;
    }

    p->putI("panelUseColorGradient", 0);
    p->putI("panelFrame", 1);
    auto outline = vertices(draw(p), GL_LINE_TOKEN);
    ASSERT_FALSE(outline.empty());
    EXPECT_TRUE(outline[0].r == 0 && outline[0].a == 255) << "an opaque black outline";
}

// Blended at no opacity it would change no pixel; a gradient's corners still draw.
TEST_F(ZuiGLTest, AFillOfNoOpacityIsNotDrawn) {
    ZUI* p = place("ZUIPanel", "p", 0, 0, 100, 50);
    // The last two digits are the opacity, so this colour and the next differ by a single step of
    // it, 0 against 1.
    p->putS("panelColor", "0x40506000");
    EXPECT_TRUE(vertices(draw(p), GL_POLYGON_TOKEN).empty());
    p->putS("panelColor", "0x40506001");
    EXPECT_FALSE(vertices(draw(p), GL_POLYGON_TOKEN).empty()) << "the least opacity draws";
    p->putS("panelColor", "0x40506000");
    // panelColor is back at no opacity, so it is the gradient, with one opaque corner, that gets
    // drawn.
    p->putI("panelUseColorGradient", 1);
    p->putS("panelColorGradient0", "0xFF0000FF");
    EXPECT_FALSE(vertices(draw(p), GL_POLYGON_TOKEN).empty());
    p->putI("panelUseColorGradient", 0);
    p->putI("panelFrame", 1);
    EXPECT_FALSE(vertices(draw(p), GL_LINE_TOKEN).empty()) << "the outline of frame 1 stays";
}

TEST_F(ZuiGLTest, RoundedFramesAreSunkenOrRaised) {
    ZUI* p = place("ZUIPanel", "p", 0, 0, 100, 60);
    for (int frame : {3, 4}) {
        p->putI("panelFrame", frame);
        auto prims = draw(p);
        auto fill = vertices(prims, GL_POLYGON_TOKEN);
        ASSERT_FALSE(fill.empty());
        // The frame ends one pixel short of the panel's size, at 99 and 59 for 100 x 60; the
        // hundredth allows for rounding.
        for (auto& v : fill) EXPECT_TRUE(v.x >= -0.01f && v.x <= 99.01f && v.y >= -0.01f && v.y <= 59.01f);
        std::vector<Vtx> lines = vertices(prims, GL_LINE_TOKEN);
        ASSERT_FALSE(lines.empty());
        // The outline starts black and runs light along the bottom for a
        // sunken frame (3); the colours swap for a raised one (4).
        int first = lines[0].r;
        EXPECT_EQ(first, frame == 3 ? 0 : 255);
        // The outline begins on the left edge, 10 pixels above the bottom, at about half opacity.
        EXPECT_NEAR(lines[0].x, 0, 0.6f);
        EXPECT_NEAR(lines[0].y, 10, 0.6f);
        EXPECT_EQ(lines[0].a, 128);
    }
}
