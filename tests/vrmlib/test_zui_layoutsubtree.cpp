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

// A panel placed by hand ("layoutManual") takes no part in its parent's measurement: one
// attached or asked for alone is placed alone, where the whole tree's layout puts it, with
// what it holds; its parent must have been laid out at its present size.
TEST_F(ZuiLayoutSubtreeTest, PanelPlacedByHandIsPlacedAloneWhereAWholeLayoutWould) {
    struct Case {
        const char* what;
        int attach;        // attached now (else attached before the first layout, then asked for)
        int hidden;        // the panel itself hidden: the whole layout places it all the same
        int legendAsks;    // a layout asked for a widget inside it in the same frame
        int parentResized; // the parent's size changed since its layout
        int wholeTree;     // whether the plot, beside the panel, is measured again
    };
    const Case cases[] = {
        {"attached", 1, 0, 0, 0, 0},
        {"attached with a legend that asks too", 1, 0, 1, 0, 0},
        {"attached hidden", 1, 1, 0, 0, 0},
        {"asked for by name", 0, 0, 0, 0, 0},
        {"its parent resized without a layout", 1, 0, 0, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ZUI* root = container("root", nullptr, "T");
        ZUI* plot = sized("plot", root, 100, 50);
        ZUI* panel = container("panel", nullptr, "T");
        panel->layoutManual = 1;
        panel->putS("layoutManual_x", "W 2 /");
        panel->putS("layoutManual_y", "H 4 /");
        panel->putS("layoutManual_w", "W 2 /");
        panel->putS("layoutManual_h", "H 2 /");
        panel->hidden = c.hidden;
        ZUI* legend = container("legend", panel, "L");
        ZUI* label = sized("label", legend, 30, 5);
        if (!c.attach) panel->attachTo(root);
        ZUI::layoutRequest();
        frame(1);
        if (c.parentResized) root->w = 390;
        plot->putI("measured", 0);
        label->putF("natW", 40);
        if (c.attach) panel->attachTo(root);
        else layoutMessage("type=ZUILayout toZUI=panel");
        if (c.legendAsks) layoutMessage("type=ZUILayout toZUI=legend");
        EXPECT_EQ(ZUI::zuiLayoutRequest, 0) << "asked for the panel alone";
        frame(2);
        EXPECT_EQ(plot->getI("measured") > 0, c.wholeTree != 0);
        EXPECT_FLOAT_EQ(panel->x, 200);
        EXPECT_FLOAT_EQ(panel->w, 200);
        EXPECT_FLOAT_EQ(label->w, 40) << "what the panel holds is laid out with it";
        std::vector<Geometry> served = treeGeometry(root);
        ZUI::layoutRequest();
        frame(3);
        EXPECT_TRUE(served == treeGeometry(root)) << "as the whole tree's layout leaves it";
        zuiFreeEverything();
    }
}

// Only the root's tree is laid out: building a panel apart asks for no layout; attaching
// it asks.
TEST_F(ZuiLayoutSubtreeTest, AttachingOutsideTheRootsTreeAsksForNoLayout) {
    container("root", nullptr, "T");
    ZUI* panel = container("panel", nullptr, "T");
    ZUI::zuiLayoutRequest = 0;
    sized("label", panel, 10, 5);
    EXPECT_EQ(ZUI::zuiLayoutRequest, 0);
    EXPECT_EQ(zuiLayoutSubtreesPending(), 0);
    panel->attachTo(ZUI::zuiFindByName("root"));
    EXPECT_GT(ZUI::zuiLayoutRequest, 0);
}

}  // namespace
