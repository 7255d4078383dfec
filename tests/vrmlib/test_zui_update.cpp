// Per-frame step of the widget tree: freeing, pending styles, update calls and
// layout requests.
#include <string>
#include <vector>

#include "zui_fixture.h"

namespace {

using Log = std::vector<std::string>;

// Being registered is not enough: a hidden widget gets no update call unless it sets
// updateWhenHidden. Registering and then unregistering leaves the widget out and its "update"
// property at 0.
TEST_F(ZuiTest, UpdateRunsForRegisteredWidgetsHiddenOnlyWhenAsked) {
    ZUIRecorder* a = make("a");
    ZUIRecorder* h = make("h");
    ZUIRecorder* off = make("off");
    a->setUpdate(1);
    h->setUpdate(1);
    off->setUpdate(1);
    off->setUpdate(0);
    h->hidden = 1;
    ZUI::zuiUpdate(1.0);
    EXPECT_EQ(ZUIRecorder::log(), Log{"a:update"});
    EXPECT_EQ(off->getI("update"), 0);
    ZUIRecorder::log().clear();
    h->putI("updateWhenHidden", 1);
    // a is still registered when it dies. The next update frees the dead before it makes the
    // calls, so the log has a:destruct, no a:update, and then h.
    a->die();
    ZUI::zuiUpdate(2.0);
    EXPECT_EQ(ZUIRecorder::log(), (Log{"a:destruct", "h:update"}));
    EXPECT_DOUBLE_EQ(ZUI::zuiLastTime, 1.0);
    EXPECT_DOUBLE_EQ(ZUI::zuiTime, 2.0);
}

// A property with a leading star is a style for the widgets below. Making kid under panel marks it
// dirty; the update copies the style and clears the mark, so a later change to panel does not
// reach kid.
TEST_F(ZuiTest, UpdateCopiesPendingStylesOnce) {
    ZUI* panel = make("panel");
    panel->putS("*font", "panelFont");
    ZUI* kid = make("kid", panel);
    EXPECT_EQ(kid->styleDirty, 1);
    ZUI::zuiUpdate(1.0);
    EXPECT_STREQ(kid->getS("font"), "panelFont");
    EXPECT_EQ(kid->styleDirty, 0);
    panel->putS("*font", "later");
    ZUI::zuiUpdate(2.0);
    EXPECT_STREQ(kid->getS("font"), "panelFont") << "no copy without a new request";
}

// The root takes its size from rootW and rootH during the layout. The request goes back to 0, so
// the next update does not lay out again, and lastLayoutFrame records the frame in which it was
// done.
TEST_F(ZuiTest, LayoutRequestIsServedOnceAtTheRootsWindowSize) {
    ZUI* root = make("root");
    ZUI::rootW = 640;
    ZUI::rootH = 480;
    ZUI::postLayoutRender = 0;
    ZUI::layoutRequest();
    ZUI::zuiUpdate(1.0);
    EXPECT_EQ(ZUI::zuiLayoutRequest, 0);
    EXPECT_EQ(ZUI::postLayoutRender, 1);
    EXPECT_FLOAT_EQ(root->w, 640);
    EXPECT_FLOAT_EQ(root->h, 480);
    EXPECT_EQ(ZUI::lastLayoutFrame, ZUI::zuiFrameCounter);
}

}  // namespace
