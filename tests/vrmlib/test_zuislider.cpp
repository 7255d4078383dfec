// The slider: drags over its range, the empty default range, and reporting a
// change once, from the drawing after it.
#include <gtest/gtest.h>

#include "zui_gl_fixture.h"
#include "zuislider.h"

namespace {

void send(ZUI* z, const char* text) {
    ZHashTable* m = zHashTable("%s", text);
    z->handleMsg(m);
    delete m;
}

ZUISlider* slider(float w, float h, float lo, float hi) {
    ZUISlider* s = (ZUISlider*)ZUI::factory(nullptr, "ZUISlider");
    s->w = w;
    s->h = h;
    s->putF("min", lo);
    s->putF("max", hi);
    return s;
}

}  // namespace

TEST_F(ZuiTest, SliderDefaultsMakeAnEmptyRange) {
    ZUISlider* s = (ZUISlider*)ZUI::factory(nullptr, "ZUISlider");
    s->w = 100;
    s->h = 16;
    EXPECT_STREQ(s->getS("mouseRequest", ""), "over");
    EXPECT_FLOAT_EQ(s->fraction(), 0.0f);   // the handle sits at the start
    for (const char* drag : {"type=ZUIExclusiveMouseDrag l=1 localX=0 localY=8",
                             "type=ZUIExclusiveMouseDrag l=1 localX=70 localY=8"}) {
        send(s, drag);
        EXPECT_FLOAT_EQ(s->getF("val", -1), 100.0f);
    }
}

TEST_F(ZuiTest, SliderDragsFollowItsDirection) {
    struct Case {
        float w, h, x, y, val;
    };
    const Case cases[] = {
        {100, 16, 25, 8, 50},     // horizontal: a quarter of the width
        {100, 16, -10, 8, 0},     // clamped at both ends
        {100, 16, 150, 8, 200},
        {16, 100, 8, 75, 150},    // vertical: three quarters of the height
    };
    for (const Case& c : cases) {
        ZUISlider* s = slider(c.w, c.h, 0, 200);
        char t[128];
        snprintf(t, sizeof t, "type=ZUIExclusiveMouseDrag l=1 localX=%f localY=%f", c.x, c.y);
        send(s, t);
        EXPECT_FLOAT_EQ(s->getF("val", -1), c.val) << c.w << "x" << c.h << " at " << c.x << "," << c.y;
    }
    ZUISlider* s = slider(100, 16, 0, 200);
    send(s, "type=ZUIExclusiveMouseDrag localX=30 localY=8");   // no left button: no change
    EXPECT_FALSE(s->has("val"));
    ZHashTable* press = zHashTable("type=ZUIMouseClickOn dir=D which=L localX=30 localY=8");
    s->handleMsg(press);
    EXPECT_TRUE(press->has("__used__"));
    EXPECT_FALSE(s->has("val"));   // the press itself does not move the value
    delete press;
    dropQueued();
}

TEST_F(ZuiGLTest, SliderReportsAChangeOnceFromTheNextDrawing) {
    ZUISlider* s = slider(100, 16, 0, 200);
    s->attachTo(root);
    s->putS("sendMsg", "type=Moved");
    send(s, "type=ZUIExclusiveMouseDrag l=1 localX=25 localY=8");
    EXPECT_TRUE(takeQueued().empty());   // nothing before the drawing
    draw(s);
    std::vector<ZHashTable*> q = takeQueued();
    ASSERT_EQ(q.size(), 1u);
    EXPECT_STREQ(q[0]->getS("type", ""), "Moved");
    EXPECT_FLOAT_EQ(q[0]->getF("val", -1), 50.0f);
    freeAll(q);
    send(s, "type=ZUIExclusiveMouseDrag l=1 localX=25 localY=8");   // the same value again
    draw(s);
    draw(s);
    EXPECT_TRUE(takeQueued().empty());
}
