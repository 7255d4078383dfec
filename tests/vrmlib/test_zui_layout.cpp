// Layout engine: size expressions, the pack, border and table managers, cell
// alignment, manual placement, scrolling and the window-size step. Expected
// geometry is worked out by hand from the managers' rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "zstr.h"
#include "zui_fixture.h"

namespace {

// A widget whose natural size is its "natW" and "natH" properties.
struct ZUISized : ZUI {
    ZUI_CLASS_CREATE(ZUISized)
    ZUISized(const char* cls, const char* super) : ZUI(cls, super) {}
    ZUISized(const ZUISized&) = default;
    int layoutQueryNonContainer(float, float, float, float, float& outW, float& outH,
                                int) override {
        outW = getF("natW", 0);
        outH = getF("natH", 0);
        return 0;
    }
    static ZUISized templateCopy;
};
ZUISized ZUISized::templateCopy("ZUISized", "ZUI");

// A sized widget that counts its measurements.
struct ZUICounted : ZUISized {
    ZUI_CLASS_CREATE(ZUICounted)
    ZUICounted(const char* cls, const char* super) : ZUISized(cls, super) {}
    ZUICounted(const ZUICounted&) = default;
    int layoutQueryNonContainer(float maxW, float maxH, float refW, float refH, float& outW,
                                float& outH, int query) override {
        measured++;
        return ZUISized::layoutQueryNonContainer(maxW, maxH, refW, refH, outW, outH, query);
    }
    static int measured;
    static ZUICounted templateCopy;
};
int ZUICounted::measured = 0;
ZUICounted ZUICounted::templateCopy("ZUICounted", "ZUISized");

struct Box {
    float x, y, w, h;
};

class ZuiLayoutTest : public ZuiTest {
  protected:
    void TearDown() override {
        ZUI_SCALING = 1;
        ZuiTest::TearDown();
    }

    // A container of the given size with the given properties ("k=v k=v").
    ZUI* box(const char* name, float w, float h, const char* props = "") {
        ZUI* z = ZUI::factory(name, "ZUI");
        z->container = 1;
        z->w = w;
        z->h = h;
        putAll(z, props);
        return z;
    }

    ZUI* child(ZUI* parent, float natW, float natH, const char* props = "") {
        ZUI* z = ZUI::factory(nullptr, "ZUISized");
        z->putF("natW", natW);
        z->putF("natH", natH);
        putAll(z, props);
        z->attachTo(parent);
        return z;
    }

    // A child whose size is forced, so that it keeps it whatever the space left.
    ZUI* fixed(ZUI* parent, int w, int h, const char* props = "") {
        ZUI* z = child(parent, 0, 0, props);
        z->putS("layout_forceW", std::to_string(w).c_str());
        z->putS("layout_forceH", std::to_string(h).c_str());
        return z;
    }

    static void putAll(ZUI* z, const char* props) {
        ZHashTable t(64);
        zStrHashSplit(props, &t);
        for (int i = 0; i < t.size; i++) {
            if (char* k = t.getKey(i)) z->putS(k, t.getValS(i));
        }
    }

    static void run(ZUI* z) { z->layout(z->w, z->h); }

    static Box geom(ZUI* z) { return Box{z->x, z->y, z->w, z->h}; }
};

#define EXPECT_BOX(z, ex, ey, ew, eh)   \
    do {                                \
        Box b_ = geom(z);               \
        EXPECT_FLOAT_EQ(b_.x, ex);      \
        EXPECT_FLOAT_EQ(b_.y, ey);      \
        EXPECT_FLOAT_EQ(b_.w, ew);      \
        EXPECT_FLOAT_EQ(b_.h, eh);      \
    } while (0)

}  // namespace

// ---------------------------------------------------------------------------
// Size expressions
// ---------------------------------------------------------------------------

TEST_F(ZuiLayoutTest, SizeExpressionsEvaluateAsPostfix) {
    struct Case {
        const char* expr;
        float W, H, w, h;
        bool scale;
        float scaling;
        float expected;
    } cases[] = {
        {"", 1, 1, 1, 1, true, 1, 0},
        {"W .2 *", 101, 0, 0, 0, true, 1, 20},
        {"-5", 0, 0, 0, 0, false, 1, -5},
        {"1 2 0 ?", 0, 0, 0, 0, false, 1, 1},
        {"1 2 7 ?", 0, 0, 0, 0, false, 1, 2},
        {"3 5 <", 0, 0, 0, 0, false, 1, 0},
        {"3 5 >", 0, 0, 0, 0, false, 1, 1},
        {"H 2 /", 0, 50, 0, 0, false, 1, 25},
        {"w h +", 0, 0, 3, 4, false, 1, 7},
        {"10 20 ^", 0, 0, 0, 0, false, 1, 20},
        {"10 20 v", 0, 0, 0, 0, false, 1, 10},
        {"W 7 -", 100, 0, 0, 0, false, 1, 93},
        {"7.9", 0, 0, 0, 0, false, 1, 7},
        {"-2.5", 0, 0, 0, 0, false, 1, -3},
        // Scaling 2, permitted by the caller unless said otherwise.
        {"20", 0, 0, 0, 0, true, 2, 40},
        {"20", 0, 0, 0, 0, false, 2, 20},
        {"R20", 0, 0, 0, 0, true, 2, 20},
        {"S20", 0, 0, 0, 0, false, 2, 40},
        {"W 20 -", 100, 0, 0, 0, true, 2, 80},
        {"W 0 -", 100, 0, 0, 0, true, 2, 100},
        {"20 W ^", 30, 0, 0, 0, true, 2, 60},
        {"10.7", 0, 0, 0, 0, true, 2, 20},
    };
    for (const Case& c : cases) {
        ZUI_SCALING = c.scaling;
        EXPECT_FLOAT_EQ(ZUI::layoutParseInstruction(c.expr, c.W, c.H, c.w, c.h, c.scale),
                        c.expected)
            << c.expr << " scaling " << c.scaling;
    }
    EXPECT_FLOAT_EQ(ZUI::layoutParseInstruction(nullptr, 1, 1, 1, 1, true), 0);
}

TEST_F(ZuiLayoutTest, ShortExpressionsReadMissingOperandsAsZero) {
    EXPECT_FLOAT_EQ(ZUI::layoutParseInstruction("5 -", 0, 0, 0, 0, false), -5);
    EXPECT_FLOAT_EQ(ZUI::layoutParseInstruction("*", 0, 0, 0, 0, false), 0);
}

TEST_F(ZuiLayoutTest, CharactersOutsideTheLanguageEndTheProgram) {
    EXPECT_DEATH(ZUI::layoutParseInstruction("W x", 1, 1, 1, 1, false), "0");
    EXPECT_DEATH(ZUI::layoutParseInstruction("1.2.3", 1, 1, 1, 1, false), "decimal == 0.f");
}

// ---------------------------------------------------------------------------
// Pack
// ---------------------------------------------------------------------------

TEST_F(ZuiLayoutTest, HorizontalPackWrapsIntoRowsWithPadding) {
    ZUI* p = box("p", 100, 50, "layout_padX=5 layout_padY=5");
    ZUI* a = fixed(p, 30, 10);
    ZUI* b = fixed(p, 30, 10);
    ZUI* c = fixed(p, 30, 10);
    run(p);
    // Row budget 95: a gets 90, b 55, c only 20 and starts the second row.
    EXPECT_BOX(a, 5, 35, 30, 10);
    EXPECT_BOX(b, 40, 35, 30, 10);
    EXPECT_BOX(c, 5, 20, 30, 10);
    float ow, oh;
    EXPECT_EQ(p->layoutQuery(100, 50, 100, 50, ow, oh, 1), nullptr);
    EXPECT_FLOAT_EQ(ow, 75);
    EXPECT_FLOAT_EQ(oh, 35);
}

// A measurement never exceeds its offer, so a row squeezes a child into the space left;
// with wrapFlow the child that wants more starts the next row at its own width.
TEST_F(ZuiLayoutTest, RowWithWrapFlowMovesASqueezedChildToTheNextRow) {
    struct Case {
        const char* props;
        Box third;
    } cases[] = {
        {"layout_padX=5 layout_padY=5", {75, 35, 20, 10}},
        {"layout_padX=5 layout_padY=5 pack_wrapFlow=1", {5, 20, 30, 10}},
        {"layout_padX=5 layout_padY=5 pack_wrapFlow=1 pack_side=r", {65, 20, 30, 10}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.props);
        ZUI* p = box(nullptr, 100, 50, k.props);
        child(p, 30, 10);
        child(p, 30, 10);
        ZUI* c = child(p, 30, 10);
        run(p);
        EXPECT_BOX(c, k.third.x, k.third.y, k.third.w, k.third.h);
        p->die();
    }
}

TEST_F(ZuiLayoutTest, PackSidesPlaceFromTheirEdge) {
    struct Case {
        const char* side;
        Box first, second;
    } cases[] = {
        {"", {0, 40, 30, 10}, {30, 40, 30, 10}},
        {"right", {70, 40, 30, 10}, {40, 40, 30, 10}},
        {"top", {0, 40, 30, 10}, {0, 30, 30, 10}},
        {"B", {0, 0, 30, 10}, {0, 10, 30, 10}},
        // A side the pack does not know packs as "L".
        {"Q", {0, 40, 30, 10}, {30, 40, 30, 10}},
    };
    for (const Case& k : cases) {
        ZUI* p = box(nullptr, 100, 50);
        if (*k.side) p->putS("pack_side", k.side);
        ZUI* a = child(p, 30, 10);
        ZUI* b = child(p, 30, 10);
        run(p);
        SCOPED_TRACE(k.side);
        EXPECT_BOX(a, k.first.x, k.first.y, k.first.w, k.first.h);
        EXPECT_BOX(b, k.second.x, k.second.y, k.second.w, k.second.h);
        p->die();
    }
}

TEST_F(ZuiLayoutTest, WideChildInAnEmptyRowStaysThere) {
    ZUI* p = box("p", 50, 50, "layout_padX=5");
    ZUI* a = fixed(p, 100, 10);
    run(p);
    // Measured again with 35 but forced to 100; the cell stays inside the 50 box.
    EXPECT_BOX(a, 5, 40, 50, 10);
}

TEST_F(ZuiLayoutTest, VerticalPackWrapsOnlyWithWrapFlow) {
    ZUI* p = box("p", 100, 25, "pack_side=T pack_wrapFlow=1");
    ZUI* a = fixed(p, 30, 10);
    ZUI* b = fixed(p, 30, 10);
    ZUI* c = fixed(p, 30, 10);
    run(p);
    EXPECT_BOX(a, 0, 15, 30, 10);
    EXPECT_BOX(b, 0, 5, 30, 10);
    EXPECT_BOX(c, 30, 15, 30, 10);

    ZUI* q = box("q", 100, 25, "pack_side=T");
    child(q, 30, 10);
    child(q, 30, 10);
    ZUI* f = child(q, 30, 10);
    run(q);
    // No second column: the third child is squeezed into the 5 left.
    EXPECT_BOX(f, 0, 0, 30, 5);
}

TEST_F(ZuiLayoutTest, FillLastAndFillOppositeStretchTheLastCell) {
    ZUI* p = box("p", 100, 50, "pack_fillLast=1 pack_fillOpposite=1");
    ZUI* a = child(p, 30, 10);
    ZUI* b = child(p, 30, 10, "layout_cellFill=WH");
    run(p);
    EXPECT_BOX(a, 0, 40, 30, 10);
    EXPECT_BOX(b, 30, 0, 70, 50);
    EXPECT_EQ(std::string(b->getS("layout_cellFill")), "wh");
}

TEST_F(ZuiLayoutTest, SizeToMaxReportsTheWholeBox) {
    ZUI* p = box("p", 100, 50, "layout_sizeToMax=wH");
    child(p, 30, 10);
    float ow, oh;
    p->layoutQuery(80, 40, 80, 40, ow, oh, 1);
    EXPECT_FLOAT_EQ(ow, 80);
    EXPECT_FLOAT_EQ(oh, 40);
}

TEST_F(ZuiLayoutTest, ForcedWidthIsAFractionOfTheParent) {
    for (float natural : {10.f, 500.f}) {
        ZUI* p = box(nullptr, 300, 50);
        ZUI* a = child(p, natural, 10, "layout_forceW='W .2 *'");
        run(p);
        EXPECT_FLOAT_EQ(a->w, 60) << natural;
        EXPECT_FLOAT_EQ(a->getF("_requestW"), natural);
        p->die();
    }
}

TEST_F(ZuiLayoutTest, PackTakesMoreThan511Children) {
    ZUI* p = box("p", 1000, 100);
    ZUI* last = nullptr;
    for (int i = 0; i < 600; i++) last = fixed(p, 10, 10);
    run(p);
    // 100 per row: the last one ends the sixth row.
    EXPECT_BOX(last, 990, 40, 10, 10);
}

// ---------------------------------------------------------------------------
// Alignment, manual and hidden children
// ---------------------------------------------------------------------------

TEST_F(ZuiLayoutTest, CellAlignmentPlacesTheChildInItsCell) {
    struct Case {
        const char* align;
        float x, y;
    } cases[] = {
        {"n", 40, 40},  {"nw", 0, 40}, {"w", 0, 20},  {"sw", 0, 0},   {"s", 40, 0},
        {"se", 80, 0},  {"e", 80, 20}, {"NE", 80, 40}, {"c", 40, 20}, {"middle", 0, 40},
    };
    for (const Case& k : cases) {
        ZUI* p = box(nullptr, 100, 50,
                     "layout=table table_cols=1 table_colDistributeEvenly=1 table_rowDistributeEvenly=1");
        ZUI* a = child(p, 20, 10);
        a->putS("layout_cellAlign", k.align);
        run(p);
        SCOPED_TRACE(k.align);
        EXPECT_BOX(a, k.x, k.y, 20, 10);
        p->die();
    }
}

TEST_F(ZuiLayoutTest, IndentsShiftTheInnerBox) {
    ZUI* p = box("p", 100, 50, "layout_indentL=7 layout_indentB=3 layout_indentT=10");
    ZUI* a = child(p, 20, 10);
    run(p);
    // Inner box 93 x 37; the row's top is at 37 - 10, shifted by the bottom indent.
    EXPECT_BOX(a, 7, 30, 20, 10);
}

TEST_F(ZuiLayoutTest, ManualChildIsPlacedByExpressionsEvenWhenHidden) {
    ZUI* p = box("p", 100, 50);
    ZUI* m = child(p, 5, 5,
                   "layoutManual=1 layoutManual_w='W .5 *' layoutManual_h=20 "
                   "layoutManual_x='W w -' layoutManual_y='H h -' hidden=1");
    ZUI* h = child(p, 5, 5, "hidden=1");
    h->x = h->y = 7;
    ZUI* a = child(p, 30, 10);
    dropQueued();
    run(p);
    EXPECT_BOX(m, 50, 30, 50, 20);
    EXPECT_BOX(h, 7, 7, 0, 0);
    EXPECT_BOX(a, 0, 40, 30, 10);
    EXPECT_FLOAT_EQ(m->goalX, 50);
    std::vector<std::string> q = queuedSummary();
    int resized = 0, moved = 0;
    for (const std::string& s : q) {
        resized += s.rfind("ZUIResized", 0) == 0;
        moved += s.rfind("ZUIMoved", 0) == 0;
    }
    // Both shown children and the manual one changed size; only the managed one moved.
    EXPECT_EQ(resized, 2);
    EXPECT_EQ(moved, 1);
    run(p);
    EXPECT_TRUE(queuedSummary().empty());
}

TEST_F(ZuiLayoutTest, ChildrenOfAChildAreLaidOutInTheirCell) {
    ZUI* p = box("p", 200, 100, "pack_fillLast=1 pack_fillOpposite=1");
    ZUI* inner = box("inner", 0, 0, "pack_side=T layout_cellFill=wh");
    inner->attachTo(p);
    ZUI* a = child(inner, 20, 10);
    run(p);
    EXPECT_BOX(inner, 0, 0, 200, 100);
    EXPECT_BOX(a, 0, 90, 20, 10);
}

// A widget that is no container (a var, whose editor child it places itself) lays out none of
// its children: one a message has shown, outside its own editing, stays where it stood.
TEST_F(ZuiLayoutTest, ShownChildOfANonContainerIsLeftWhereItStands) {
    ZUI* p = box("p", 200, 100);
    ZUI* owner = child(p, 40, 20);
    ZUI* inner = child(owner, 10, 10);
    inner->x = 3, inner->y = 4;
    ASSERT_EQ(owner->container, 0);
    inner->hidden = 0;
    run(p);
    EXPECT_FLOAT_EQ(inner->x, 3);
    EXPECT_FLOAT_EQ(inner->y, 4);
}

// Every table measures its children twice and each child its own again, so a deep
// nest walked afresh at every level would measure its leaf 2^depth times (65,536 here);
// each level offers a few boxes of its own, so the count may grow as the depth squared.
TEST_F(ZuiLayoutTest, DeepNestMeasuresItsLeafAFewTimesAndSeesChangesInTheNextLayout) {
    const int depth = 16;
    ZUI* root = box("root", 400, 300, "layout=table table_cols=1");
    ZUI* at = root;
    for (int i = 0; i < depth; i++) {
        ZUI* inner = box(nullptr, 0, 0, "layout=table table_cols=1 layout_padX=1 layout_padY=1");
        inner->attachTo(at);
        at = inner;
    }
    ZUI* leaf = ZUI::factory(nullptr, "ZUICounted");
    leaf->putF("natW", 30);
    leaf->putF("natH", 20);
    leaf->attachTo(at);
    ZUICounted::measured = 0;
    run(root);
    EXPECT_LE(ZUICounted::measured, 2 * depth * depth);
    float outerH = root->headChild->h;
    EXPECT_FLOAT_EQ(leaf->w, 30);
    EXPECT_FLOAT_EQ(leaf->h, 20);
    // A size changed between two layouts is measured again.
    leaf->putF("natH", 25);
    run(root);
    EXPECT_FLOAT_EQ(leaf->h, 25);
    EXPECT_FLOAT_EQ(root->headChild->h, outerH + 5);
}

// ---------------------------------------------------------------------------
// Scrolling
// ---------------------------------------------------------------------------

TEST_F(ZuiLayoutTest, ScrollingWidgetsLayOutInALargerBox) {
    ZUI* p = box("p", 100, 50, "permitScrollX=1");
    fixed(p, 40, 10);
    fixed(p, 40, 10);
    ZUI* c = fixed(p, 40, 10);
    run(p);
    EXPECT_BOX(c, 80, 40, 40, 10);

    ZUI* q = box("q", 100, 50, "permitScrollY=1 scrollYHome=3");
    q->scrollY = 9;
    ZUI* r1 = fixed(q, 100, 30);
    ZUI* r2 = fixed(q, 100, 30);
    run(q);
    EXPECT_BOX(r1, 0, 1000000 - 30, 100, 30);
    EXPECT_BOX(r2, 0, 1000000 - 60, 100, 30);
    // Rows of 60 in a box 50 high: the range is what does not fit, and the position,
    // inside it, stays.
    EXPECT_FLOAT_EQ(q->getF("maxScrollY"), 10);
    EXPECT_FLOAT_EQ(q->scrollY, 9);
    // Once the content fits again it scrolls home.
    r2->putI("hidden", 1);
    run(q);
    EXPECT_FLOAT_EQ(q->getF("maxScrollY"), 0);
    EXPECT_FLOAT_EQ(q->scrollY, 3);
}

// A panel stacked from the top (the control panel) given the height of its parent: the
// range is the content's height less the box's, so the wheel can reach its last child.
TEST_F(ZuiLayoutTest, ScrollingColumnRangeIsContentBeyondItsBox) {
    ZUI* p = box("p", 100, 120, "layout=border");
    ZUI* q = box("q", 0, 0, "border_side=c pack_side=t permitScrollY=1 layout_padY=5");
    q->attachTo(p);
    for (int i = 0; i < 6; i++) fixed(q, 90, 40);
    run(p);
    EXPECT_FLOAT_EQ(q->h, 120);
    // Six rows of 40 with 5 above each and below the last: 275.
    EXPECT_FLOAT_EQ(q->getF("maxScrollY"), 275 - 120);
}

// ---------------------------------------------------------------------------
// Border
// ---------------------------------------------------------------------------

TEST_F(ZuiLayoutTest, BorderPlacesBandsAndSides) {
    ZUI* p = box("p", 100, 100, "layout=border layout_sizeToMax=w");
    ZUI* w = child(p, 20, 30, "border_side=w");
    ZUI* n = child(p, 100, 10);
    ZUI* e = child(p, 20, 30, "border_side=e");
    ZUI* s = child(p, 100, 10, "border_side=s");
    run(p);
    EXPECT_BOX(n, 0, 90, 100, 10);
    EXPECT_BOX(s, 0, 0, 100, 10);
    EXPECT_BOX(w, 0, 60, 20, 30);
    EXPECT_BOX(e, 80, 60, 20, 30);
    float ow, oh;
    p->layoutQuery(100, 100, 100, 100, ow, oh, 1);
    EXPECT_FLOAT_EQ(ow, 100);
    EXPECT_FLOAT_EQ(oh, 50);
}

TEST_F(ZuiLayoutTest, BorderCentreTakesTheTopOfTheMiddleBand) {
    ZUI* p = box("p", 200, 100, "layout=border layout_sizeToMax=wh");
    ZUI* c = child(p, 50, 20, "border_side=c layout_cellFill=w");
    run(p);
    EXPECT_BOX(c, 0, 80, 200, 20);

    ZUI* q = box("q", 200, 100, "layout=border");
    ZUI* d = child(q, 50, 20, "border_side=c layout_cellFill=w");
    run(q);
    EXPECT_BOX(d, 0, 80, 50, 20);
}

TEST_F(ZuiLayoutTest, UnknownBorderSideIsNorth) {
    ZUI* p = box("p", 100, 100, "layout=border");
    ZUI* a = child(p, 30, 10, "border_side=up");
    ZUI* b = child(p, 30, 10);
    run(p);
    EXPECT_BOX(a, 0, 90, 30, 10);
    EXPECT_BOX(b, 0, 80, 30, 10);
}

TEST_F(ZuiLayoutTest, StackingAndLinedUpSidesInOneBandEndTheProgram) {
    ZUI* p = box("p", 100, 100, "layout=border");
    child(p, 30, 10, "border_side=n");
    child(p, 30, 10, "border_side=ne");
    EXPECT_DEATH(run(p), "extents\\[N\\]\\[0\\] && !extents\\[E\\]");
}

// ---------------------------------------------------------------------------
// Table
// ---------------------------------------------------------------------------

TEST_F(ZuiLayoutTest, TableFillsRowByRow) {
    ZUI* p = box("p", 300, 100, "layout=table table_cols=3 layout_padX=2 layout_padY=2");
    std::vector<ZUI*> kids;
    for (int i = 0; i < 7; i++) kids.push_back(child(p, 20, 10));
    run(p);
    // Columns 22 wide from x 2, 26, 50; rows 12 high with feet at 86, 72, 58;
    // each child at the top of its cell.
    EXPECT_BOX(kids[0], 2, 88, 20, 10);
    EXPECT_BOX(kids[5], 50, 74, 20, 10);
    EXPECT_BOX(kids[6], 2, 60, 20, 10);
    float ow, oh;
    p->layoutQuery(300, 100, 300, 100, ow, oh, 1);
    EXPECT_FLOAT_EQ(ow, 74);
    EXPECT_FLOAT_EQ(oh, 44);
}

TEST_F(ZuiLayoutTest, TableColumnWidths) {
    struct Case {
        const char* props;
        float natW, w0, w1;
    } cases[] = {
        {"table_colWeight1=1 table_colWeight2=3", 10, 25, 75},
        {"table_colDistributeEvenly=1", 10, 50, 50},
        {"", 80, 50, 50},   // 160 natural in 100: scaled down
        {"", 30, 30, 30},
    };
    for (const Case& k : cases) {
        ZUI* p = box(nullptr, 100, 50, "layout=table table_cols=2");
        putAll(p, k.props);
        ZUI* a = child(p, k.natW, 10, "layout_cellFill=w");
        ZUI* b = child(p, k.natW, 10, "layout_cellFill=w");
        run(p);
        SCOPED_TRACE(k.props);
        EXPECT_FLOAT_EQ(a->w, k.w0);
        EXPECT_FLOAT_EQ(b->w, k.w1);
        EXPECT_FLOAT_EQ(b->x, k.w0);
        p->die();
    }
}

TEST_F(ZuiLayoutTest, TableWithTooManyChildrenGrowsRows) {
    ZUI* p = box("p", 100, 100, "layout=table table_cols=2 table_rows=1");
    child(p, 20, 10);
    child(p, 20, 10);
    ZUI* c = child(p, 20, 10);
    run(p);
    EXPECT_BOX(c, 0, 80, 20, 10);
}

TEST_F(ZuiLayoutTest, EveryCellStaysInsideTheBox) {
    ZUI* p = box("p", 50, 100, "layout=table table_cols=1");
    ZUI* a = child(p, 20, 5, "table_calcHFromW=10 layout_cellFill=h");
    ZUI* b = child(p, 20, 5, "table_calcHFromW=10 layout_cellFill=h");
    run(p);
    // Rows of 200 asked for; each child's own cell is cut to the 100 box.
    EXPECT_FLOAT_EQ(a->h, 100);
    EXPECT_FLOAT_EQ(b->h, 100);
}

TEST_F(ZuiLayoutTest, TableWithoutShapeEndsTheProgram) {
    ZUI* p = box("p", 100, 100, "layout=table");
    child(p, 20, 10);
    EXPECT_DEATH(run(p), "cols");
}

// ---------------------------------------------------------------------------
// Window size and the per-frame step
// ---------------------------------------------------------------------------

TEST_F(ZuiLayoutTest, ReshapeQueuesItsTextAndTheNextFrameLaysOut) {
    ZUI* root = box("root", 0, 0);
    ZUI* a = child(root, 30, 10);
    ZUI::zuiUpdate(1.0);
    dropQueued();
    ZUI::rootW = 640;
    ZUI::rootH = 480;
    ZUI::postLayoutRender = 0;
    ZUI::zuiReshape(800, 600);
    std::vector<ZHashTable*> q = takeQueued();
    ASSERT_EQ(q.size(), 1u);
    EXPECT_STREQ(q[0]->getS("type"), "ZUIReshape");
    EXPECT_FLOAT_EQ(q[0]->getF("oldW"), 640);
    EXPECT_FLOAT_EQ(q[0]->getF("oldH"), 480);
    EXPECT_FLOAT_EQ(q[0]->getF("newW"), 800);
    EXPECT_FLOAT_EQ(q[0]->getF("newH"), 600);
    freeAll(q);
    EXPECT_GT(ZUI::zuiLayoutRequest, 0);
    ZUI::zuiUpdate(2.0);
    EXPECT_FLOAT_EQ(root->w, 800);
    EXPECT_BOX(a, 0, 590, 30, 10);
    EXPECT_EQ(ZUI::postLayoutRender, 1);
    EXPECT_EQ(ZUI::zuiLayoutRequest, 0);
}

TEST_F(ZuiLayoutTest, VisibilityNotificationSkipsHiddenBranches) {
    ZUI* p = make("p");
    ZUI* a = make("a", p);
    make("a1", a);
    ZUI* b = make("b", p);
    make("b1", b);
    make("c", p);
    b->hidden = 1;
    ZUIRecorder::log().clear();
    p->recurseVisibilityNotify(1);
    EXPECT_EQ(ZUIRecorder::log(),
              (std::vector<std::string>{"a:ZUINotifyShow", "a1:ZUINotifyShow", "c:ZUINotifyShow"}));
    ZUIRecorder::log().clear();
    p->recurseVisibilityNotify(0);
    EXPECT_EQ(ZUIRecorder::log(),
              (std::vector<std::string>{"a:ZUINotifyHide", "a1:ZUINotifyHide", "c:ZUINotifyHide"}));
}
