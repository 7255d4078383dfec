// A layout addressed to one widget lays out its subtree alone while the widget keeps its
// size in its parent, and the whole tree otherwise; either way the tree ends as a layout
// of the whole tree would leave it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "zui_fixture.h"
#include "zui_layoutsubtree.h"

namespace {

// A widget whose natural size is its "natW" and "natH"; counts its measurements.
struct ZUIMeasured : ZUI {
    ZUI_CLASS_CREATE(ZUIMeasured)
    ZUIMeasured(const char* cls, const char* super) : ZUI(cls, super) {}
    ZUIMeasured(const ZUIMeasured&) = default;
    int layoutQueryNonContainer(float, float, float, float, float& outW, float& outH, int) override {
        putI("measured", getI("measured", 0) + 1);
        outW = getF("natW", 0);
        outH = getF("natH", 0);
        return 0;
    }
    static ZUIMeasured templateCopy;
};
ZUIMeasured ZUIMeasured::templateCopy("ZUIMeasured", "ZUI");

struct Geometry {
    float x, y, w, h;
    bool operator==(const Geometry& o) const { return x == o.x && y == o.y && w == o.w && h == o.h; }
};

std::vector<Geometry> treeGeometry(ZUI* z) {
    std::vector<Geometry> out = {{z->x, z->y, z->w, z->h}};
    for (ZUI* c = z->headChild; c; c = c->nextSibling) {
        std::vector<Geometry> sub = treeGeometry(c);
        out.insert(out.end(), sub.begin(), sub.end());
    }
    return out;
}

class ZuiLayoutSubtreeTest : public ZuiTest {
  protected:
    // A container packing its children from the side given.
    ZUI* container(const char* name, ZUI* parent, const char* side) {
        ZUI* z = ZUI::factory(name, "ZUI");
        z->container = 1;
        z->putS("pack_side", side);
        if (parent) z->attachTo(parent);
        return z;
    }
    ZUI* sized(const char* name, ZUI* parent, float w, float h) {
        ZUI* z = ZUI::factory(name, "ZUIMeasured");
        z->putF("natW", w);
        z->putF("natH", h);
        z->attachTo(parent);
        return z;
    }
    void frame(double t) {
        ZUI::rootW = 400;
        ZUI::rootH = 300;
        ZUI::zuiUpdate(t);
    }
    void layoutMessage(const char* text) {
        ZHashTable* m = zHashTable(text);
        ZUI::zuiDispatchTree(m);
        delete m;
    }
};

// The root stacks a legend (two labels side by side) over a plot; the labels change.
TEST_F(ZuiLayoutSubtreeTest, AddressedLayoutMovesWhatAWholeLayoutWould) {
    struct Case {
        const char* what;
        float firstW, secondW;  // the labels' new widths (10 and 20 before)
        int wholeTree;          // whether the plot, outside the legend, is measured again
    };
    const Case cases[] = {
        {"labels trade widths: the legend keeps its size", 20, 10, 0},
        {"a label grows: the legend grows", 40, 20, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ZUI* root = container("root", nullptr, "T");
        ZUI* legend = container("legend", root, "L");
        ZUI* first = sized("first", legend, 10, 5);
        ZUI* second = sized("second", legend, 20, 5);
        ZUI* plot = sized("plot", root, 100, 50);
        ZUI::layoutRequest();
        frame(1);
        first->putF("natW", c.firstW);
        second->putF("natW", c.secondW);
        plot->putI("measured", 0);
        layoutMessage("type=ZUILayout toZUI=legend");
        EXPECT_EQ(ZUI::zuiLayoutRequest, 0) << "asked for the legend alone";
        frame(2);
        EXPECT_EQ(plot->getI("measured") > 0, c.wholeTree != 0);
        EXPECT_FLOAT_EQ(second->x, c.firstW) << "the second label follows the first";
        std::vector<Geometry> served = treeGeometry(root);
        ZUI::layoutRequest();
        frame(3);
        EXPECT_TRUE(served == treeGeometry(root)) << "as the whole tree's layout leaves it";
        zuiFreeEverything();
    }
}

TEST_F(ZuiLayoutSubtreeTest, LayoutOfAnUnknownOrHiddenWidget) {
    ZUI* root = container("root", nullptr, "T");
    ZUI* legend = container("legend", root, "T");
    ZUI* label = sized("label", legend, 10, 5);
    ZUI::layoutRequest();
    frame(1);
    layoutMessage("type=ZUILayout toZUI=nobody");
    EXPECT_GT(ZUI::zuiLayoutRequest, 0) << "a name that names nothing lays out the whole tree, as before";
    frame(2);
    legend->hidden = 1;
    label->putF("natW", 30);
    label->putI("measured", 0);
    layoutMessage("type=ZUILayout toZUI=legend");
    frame(3);
    EXPECT_EQ(label->getI("measured"), 0) << "a hidden widget is not laid out, as in the whole tree's layout";
    EXPECT_EQ(ZUI::zuiLayoutRequest, 0);
}

// Every legend of a large project asks in one frame, some more than once: a name is served
// once a frame, and a name served or forgotten by a whole-tree layout may ask again.
TEST_F(ZuiLayoutSubtreeTest, RepeatedRequestsAreServedOnceAFrameAndTakenAgainAfterIt) {
    ZUI* root = container("root", nullptr, "T");
    ZUI* legend = container("legend", root, "L");
    ZUI* label = sized("label", legend, 10, 5);
    sized("plot", root, 100, 50);
    ZUI::layoutRequest();
    frame(1);
    label->putI("measured", 0);
    layoutMessage("type=ZUILayout toZUI=legend");
    frame(2);
    int once = label->getI("measured");
    EXPECT_GT(once, 0);
    EXPECT_EQ(zuiLayoutSubtreesPending(), 0);
    label->putI("measured", 0);
    for (int i = 0; i < 3; i++) layoutMessage("type=ZUILayout toZUI=legend");
    frame(3);
    EXPECT_EQ(label->getI("measured"), once) << "three requests in a frame are served as one";
    layoutMessage("type=ZUILayout toZUI=legend");
    ZUI::layoutRequest();
    frame(4);
    EXPECT_EQ(zuiLayoutSubtreesPending(), 0) << "the whole tree's layout took the request";
    layoutMessage("type=ZUILayout toZUI=legend");
    EXPECT_NE(zuiLayoutSubtreesPending(), 0) << "and a new one is taken";
    EXPECT_EQ(ZUI::zuiLayoutRequest, 0);
}

}  // namespace
