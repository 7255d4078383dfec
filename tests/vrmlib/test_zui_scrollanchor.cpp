// A scrolling panel with "scrollAnchor" keeps the named row under the pointer at the same
// window height across layouts, also when the rows were made again, and keeps its scroll
// inside the range the layout leaves.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "zui_fixture.h"

namespace {

// A row whose natural height is its "natH".
struct ZUIRow : ZUI {
    ZUI_CLASS_CREATE(ZUIRow)
    ZUIRow(const char* cls, const char* super) : ZUI(cls, super) {}
    ZUIRow(const ZUIRow&) = default;
    int layoutQueryNonContainer(float, float, float, float, float& outW, float& outH, int) override {
        outW = 100;
        outH = getF("natH", 0);
        return 0;
    }
    static ZUIRow templateCopy;
};
ZUIRow ZUIRow::templateCopy("ZUIRow", "ZUI");

class ZuiScrollAnchorTest : public ZuiTest {
  protected:
    ZUI* pane = nullptr;

    // A 100-high view over ten rows of 30, "r0" at the top.
    void SetUp() override {
        ZuiTest::SetUp();
        pane = ZUI::factory("pane", "ZUIPanel");
        pane->putI("permitScrollY", 1);
        pane->putI("scrollAnchor", 1);
        pane->putS("layout", "pack");
        pane->putS("pack_side", "t");
        pane->w = 200;
        pane->h = 100;
        makeRows(30);
        layout();
    }
    void makeRows(float height) {
        for (int i = 0; i < 10; i++) {
            ZUI* r = ZUI::factory(("r" + std::to_string(i)).c_str(), "ZUIRow");
            r->putF("natH", height);
            r->attachTo(pane);
        }
    }
    void layout() { pane->layout(200, 100); }
    ZUI* row(int i) { return ZUI::zuiFindByName(("r" + std::to_string(i)).c_str()); }
    float windowTop(ZUI* z) {
        float x, y;
        z->getWindowXY(x, y);
        return y + z->h;
    }
    void pointAt(ZUI* z) {
        float x, y;
        z->getWindowXY(x, y);
        zMouseMsgX = 10;
        zMouseMsgY = (int)(y + z->h / 2);
    }
};

TEST_F(ZuiScrollAnchorTest, RowUnderThePointerStaysWhenContentAboveItChanges) {
    struct Case {
        const char* what;
        bool rebuild;   // the rows are killed and made again under the same names
        float r1Height; // the new height of the row above the pointer's (30 before)
    };
    const Case cases[] = {
        {"a line appears above", false, 45},
        {"a row above shrinks", false, 10},
        {"a rebuild with a taller row above", true, 60},
    };
    for (const Case& c : cases) {
        pane->scrollY = 60;
        for (int i = 0; i < 10; i++) row(i)->putF("natH", 30);
        layout();
        pane->scrollY = 60;
        layout();
        pointAt(row(4));
        float before = windowTop(row(4));
        if (c.rebuild) {
            pane->killChildren();
            ZUI::zuiGarbageCollect();
            makeRows(30);
        }
        row(1)->putF("natH", c.r1Height);
        layout();
        EXPECT_FLOAT_EQ(windowTop(row(4)), before) << c.what;
        EXPECT_FLOAT_EQ(pane->scrollY, 60 + c.r1Height - 30) << c.what;
    }
}

// A status line that grows under the panel takes its height from the panel's bottom: the
// rows, hung from the top, stay where they are, and so does the scroll.
TEST_F(ZuiScrollAnchorTest, RowUnderThePointerStaysWhenThePanelGivesRoomBelow) {
    struct Case {
        float fromBottom, toBottom;  // the panel's bottom edge; its top stays at 100
    } cases[] = {{0, 18}, {0, 21}, {18, 39}, {21, 0}};
    for (const Case& c : cases) {
        pane->y = c.fromBottom;
        pane->h = 100 - c.fromBottom;
        pane->scrollY = 60;
        pane->layout(200, pane->h);
        pointAt(row(4));
        float before = windowTop(row(4));
        pane->y = c.toBottom;
        pane->h = 100 - c.toBottom;
        pane->layout(200, pane->h);
        EXPECT_FLOAT_EQ(windowTop(row(4)), before) << c.fromBottom << " to " << c.toBottom;
        EXPECT_FLOAT_EQ(pane->scrollY, 60) << c.fromBottom << " to " << c.toBottom;
    }
}

TEST_F(ZuiScrollAnchorTest, ScrollStaysInsideTheNewRange) {
    zMouseMsgX = zMouseMsgY = -1;
    pane->scrollY = 200;  // the end: 300 of rows in a view of 100
    layout();
    ASSERT_FLOAT_EQ(pane->getF("maxScrollY"), 200);
    for (int i = 6; i < 10; i++) row(i)->hidden = 1;
    layout();
    EXPECT_FLOAT_EQ(pane->getF("maxScrollY"), 80);
    EXPECT_FLOAT_EQ(pane->scrollY, 80);
    for (int i = 1; i < 10; i++) row(i)->hidden = 1;
    layout();
    EXPECT_FLOAT_EQ(pane->scrollY, 0) << "content shorter than the view shows from its top";
}

// At the panel's end, content that shrinks below the row under the pointer does not pull
// that row down: the panel keeps room past its end, which the wheel gives up when the user
// scrolls back; without the pointer over it the panel keeps to its range (test above).
TEST_F(ZuiScrollAnchorTest, RowUnderThePointerAtTheEndStaysWhenContentBelowShrinks) {
    struct Case {
        const char* what;
        int pointed;      // the row under the pointer
        int changed;      // the row that shrinks or goes
        float newHeight;  // 0: hidden
    } cases[] = {
        {"the last row shrinks under the pointed one", 8, 9, 10},
        {"the row under the pointer shrinks", 9, 9, 12},
        {"a row below the pointed one goes", 7, 8, 0},
    };
    for (const Case& c : cases) {
        for (int i = 0; i < 10; i++) row(i)->putF("natH", 30), row(i)->hidden = 0;
        pane->putF("scrollYOverhang", 0);
        zMouseMsgX = zMouseMsgY = -1;
        pane->scrollY = 200;  // the end: 300 of rows in a view of 100
        layout();
        ASSERT_FLOAT_EQ(pane->scrollY, 200) << c.what;
        pointAt(row(c.pointed));
        float before = windowTop(row(c.pointed));
        if (c.newHeight > 0) row(c.changed)->putF("natH", c.newHeight);
        else row(c.changed)->hidden = 1;
        layout();
        float end = 300 - (30 - c.newHeight) - 100;
        EXPECT_FLOAT_EQ(pane->getF("maxScrollY"), end) << c.what;
        EXPECT_FLOAT_EQ(windowTop(row(c.pointed)), before) << c.what;
        EXPECT_FLOAT_EQ(pane->scrollY, 200) << c.what;
        layout();
        EXPECT_FLOAT_EQ(pane->scrollY, 200) << c.what << ": a later layout keeps the room";

        // Scrolling back gives the room up; the end is the content's again.
        ZHashTable* up = zHashTable("type=Key which=wheelforward on=1");
        pane->putI("scrollYStep", 40);
        pane->handleMsg(up);
        delete up;
        EXPECT_FLOAT_EQ(pane->scrollY, 160) << c.what;
        EXPECT_FLOAT_EQ(pane->getF("scrollYOverhang", 0), std::max(0.f, 160 - end)) << c.what;
        ZHashTable* down = zHashTable("type=Key which=wheelbackward on=1");
        for (int i = 0; i < 3; i++) pane->handleMsg(down);
        delete down;
        EXPECT_FLOAT_EQ(pane->scrollY, std::max(end, 160.f)) << c.what << ": the wheel stops at the content's end";
        pane->putS("scrollYStep", nullptr);
    }
}

// A row hidden for a layout or two while a rebuild completes is waited for: when it shows
// again it is where it was, though the other rows moved meanwhile.
TEST_F(ZuiScrollAnchorTest, RowHiddenWhileARebuildCompletesComesBackInPlace) {
    pane->scrollY = 60;
    layout();
    pointAt(row(4));
    float before = windowTop(row(4));
    row(4)->hidden = 1;
    row(2)->hidden = 1;
    layout();
    row(4)->hidden = 0;
    layout();
    EXPECT_FLOAT_EQ(windowTop(row(4)), before);
}

// A row under the pointer that goes for good (a fit's Discard button, with the results
// below it) is waited for a few layouts; when the user scrolls meanwhile, what he sees then
// is what the next layout keeps: the rows laid out before the button went are no guide.
TEST_F(ZuiScrollAnchorTest, RowsSeenAfterTheUserScrolledStayThoughARowUnderThePointerWentBefore) {
    zMouseMsgX = zMouseMsgY = -1;
    pane->scrollY = 0;
    layout();
    pointAt(row(2));
    row(2)->hidden = 1;
    row(3)->putF("natH", 10);
    layout();
    ZHashTable* down = zHashTable("type=Key which=wheelbackward on=1");
    pane->putI("scrollYStep", 90);
    pane->handleMsg(down);
    delete down;
    pane->putS("scrollYStep", nullptr);
    ASSERT_FLOAT_EQ(pane->scrollY, 90);
    pointAt(row(6));
    float before = windowTop(row(6));
    row(8)->putF("natH", 60);  // a row below the pointer's grows
    layout();
    EXPECT_FLOAT_EQ(windowTop(row(6)), before);
    EXPECT_FLOAT_EQ(pane->scrollY, 90);
}

// While the pointer rests on a dialog that lies over the panel, or where the dialog stood
// after it closed, the user looks at the dialog: a layout keeps the row the pointer came
// from when the dialog came up (its opener), not the row hidden under the dialog. Once the
// pointer moves on, the row under it is kept again.
TEST_F(ZuiScrollAnchorTest, RowTheDialogCameFromStaysWhileThePointerRestsOnTheDialog) {
    for (int closed : {0, 1}) {
        for (int i = 0; i < 10; i++) row(i)->putF("natH", 30);
        zMouseMsgX = zMouseMsgY = -1;
        layout();
        pane->scrollY = 30;
        layout();
        pointAt(row(1));
        float opener = windowTop(row(1));
        // Over the view's lower part (window y 0 to 40: row 3), outside the panel.
        ZUI* dialog = ZUI::factory("dialog", "ZUIPanel");
        dialog->x = 0;
        dialog->y = 0;
        dialog->w = 200;
        dialog->h = 40;
        dialog->modal(1);
        zMouseMsgX = 10;
        zMouseMsgY = 20;
        if (closed) {
            dialog->modal(0);
            dialog->hidden = 1;
        }
        // A row between them grows: kept for the row under the dialog, the opener would rise.
        row(2)->putF("natH", 50);
        layout();
        EXPECT_FLOAT_EQ(windowTop(row(1)), opener) << (closed ? "closed" : "open");
        EXPECT_FLOAT_EQ(pane->scrollY, 30) << (closed ? "closed" : "open");
        if (!closed) {
            dialog->modal(0);
            dialog->hidden = 1;
        }
        // The pointer moves on, a pixel off the dialog's place: its row is kept now.
        zMouseMsgY = 21;
        int under = -1;
        for (int i = 0; i < 10 && under < 0; i++) {
            float rx, ry;
            row(i)->getWindowXY(rx, ry);
            if (21 >= ry && 21 < ry + row(i)->h) under = i;
        }
        ASSERT_EQ(under, 2);
        float there = windowTop(row(under));
        row(0)->putF("natH", 50);
        layout();
        EXPECT_FLOAT_EQ(windowTop(row(under)), there) << (closed ? "closed" : "open");
        dialog->die();
        ZUI::zuiGarbageCollect();
    }
}

}  // namespace
