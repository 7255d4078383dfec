// The colour picker: presses and drags on the disc and rings, and setting the
// colour; expected values from the geometry (angles of hand-picked points).
#include <gtest/gtest.h>

#include <string>

#include "zui_fixture.h"
#include "zuicolor.h"

namespace {

// A 100 x 100 picker (R = 50, disc radius 42.5) that reports as "type=Picked".
struct ColorTest : ZuiTest {
    ZUIColor* c = nullptr;
    void SetUp() override {
        ZuiTest::SetUp();
        c = (ZUIColor*)ZUI::factory("picker", "ZUIColor");
        c->w = c->h = 100;
        c->putS("sendMsg", "type=Picked");
    }
    void send(const char* text) {
        ZHashTable* m = zHashTable("%s", text);
        c->handleMsg(m);
        delete m;
    }
    void press(float x, float y) {
        char t[128];
        snprintf(t, sizeof t, "type=ZUIMouseClickOn which=L dir=D localX=%f localY=%f", x, y);
        send(t);
    }
    void drag(float x, float y) {
        char t[128];
        snprintf(t, sizeof t, "type=ZUIExclusiveMouseDrag l=1 localX=%f localY=%f", x, y);
        send(t);
    }
};

}  // namespace

TEST_F(ColorTest, FactoryDefaults) {
    EXPECT_FLOAT_EQ(c->getF("hue", -1), 0.5f);
    EXPECT_FLOAT_EQ(c->getF("sat", -1), 0.5f);
    EXPECT_FLOAT_EQ(c->getF("val", -1), 0.5f);
    EXPECT_FLOAT_EQ(c->getF("alpha", -1), 1.0f);
}

TEST_F(ColorTest, OpaqueRedFromPackedValue) {
    char t[96];
    snprintf(t, sizeof t, "type=ZUIColor_SetColor colorI=%d", (int)0xFF0000FFu);
    send(t);
    EXPECT_FLOAT_EQ(c->getF("hue", -1), 0.0f);
    EXPECT_FLOAT_EQ(c->getF("sat", -1), 1.0f);
    EXPECT_FLOAT_EQ(c->getF("val", -1), 1.0f);
    EXPECT_FLOAT_EQ(c->getF("alpha", -1), 1.0f);
    std::vector<ZHashTable*> q = takeQueued();
    ASSERT_EQ(q.size(), 1u);
    EXPECT_STREQ(q[0]->getS("type", ""), "Picked");
    EXPECT_STREQ(q[0]->getS("rgbaHex", ""), "0xFF0000FF");
    EXPECT_FLOAT_EQ(q[0]->getF("r", -1), 1.0f);
    EXPECT_FLOAT_EQ(q[0]->getF("g", -1), 0.0f);
    EXPECT_FLOAT_EQ(q[0]->getF("h", -1), 0.0f);
    freeAll(q);
}

TEST_F(ColorTest, SetColorFromRgbAndHsvForms) {
    send("type=ZUIColor_SetColor r=0 g=1 b=0 a=0.25");
    EXPECT_NEAR(c->getF("hue", -1), 1.0 / 3, 1e-6);
    EXPECT_FLOAT_EQ(c->getF("sat", -1), 1.0f);
    EXPECT_FLOAT_EQ(c->getF("alpha", -1), 0.25f);
    send("type=ZUIColor_SetColor hue=1 h=0.75 s=0.5 v=0.2");
    EXPECT_FLOAT_EQ(c->getF("hue", -1), 0.75f);
    EXPECT_FLOAT_EQ(c->getF("sat", -1), 0.5f);
    EXPECT_FLOAT_EQ(c->getF("val", -1), 0.2f);
    dropQueued();
}

TEST_F(ColorTest, PressAtTheCentreIsGrey) {
    press(50, 50);
    EXPECT_FLOAT_EQ(c->getF("sat", -1), 0.0f);
    EXPECT_FLOAT_EQ(c->getF("hue", -1), 0.0f);
    EXPECT_EQ(c->valueRingDrag + c->alphaRingDrag, 0);
    // A press reports once, and the drag step at the press point again.
    std::vector<ZHashTable*> q = takeQueued();
    EXPECT_EQ(q.size(), 2u);
    freeAll(q);
}

TEST_F(ColorTest, DiscDragSetsHueAndSaturation) {
    press(50, 50);
    drag(50 + 42.5f / 2, 50);   // half the disc radius to the right: hue 0
    EXPECT_NEAR(c->getF("sat", -1), 0.5, 1e-5);
    EXPECT_NEAR(c->getF("hue", -1), 0.0, 1e-6);
    drag(50, 5);                // straight down, beyond the disc: hue 3/4, saturation capped
    EXPECT_NEAR(c->getF("hue", -1), 0.75, 1e-6);
    EXPECT_FLOAT_EQ(c->getF("sat", -1), 1.0f);
    dropQueued();
}

TEST_F(ColorTest, RingDrags) {
    struct Step {
        float x, y;
        const char* key;
        float expect;
    };
    // Value ring: pressed on the upper half of the ring.
    press(50, 99);
    EXPECT_EQ(c->valueRingDrag, 1);
    EXPECT_NEAR(c->getF("val", -1), 0.5, 1e-5);   // straight up
    const Step valueSteps[] = {{99, 50, "val", 0}, {90, 20, "val", 0}, {10, 20, "val", 1}, {10, 50, "val", 1}};
    for (const Step& s : valueSteps) {
        drag(s.x, s.y);
        EXPECT_NEAR(c->getF(s.key, -1), s.expect, 1e-5) << s.x << "," << s.y;
    }
    // Alpha ring: pressed on the lower half.
    press(50, 1);
    EXPECT_EQ(c->alphaRingDrag, 1);
    EXPECT_NEAR(c->getF("alpha", -1), 0.5, 1e-5);   // straight down
    const Step alphaSteps[] = {{1, 50, "alpha", 0}, {90, 80, "alpha", 1}, {10, 80, "alpha", 0}};
    for (const Step& s : alphaSteps) {
        drag(s.x, s.y);
        EXPECT_NEAR(c->getF(s.key, -1), s.expect, 1e-5) << s.x << "," << s.y;
    }
    dropQueued();
}

TEST_F(ColorTest, OtherPressesAreNotTaken) {
    ZHashTable* m = zHashTable("type=ZUIMouseClickOn which=R dir=D localX=50 localY=50");
    c->handleMsg(m);
    EXPECT_FALSE(m->has("__used__"));
    delete m;
    EXPECT_TRUE(takeQueued().empty());
}
