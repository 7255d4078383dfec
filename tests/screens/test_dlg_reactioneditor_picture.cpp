// The reaction editor as the user sees it: the open dialog covers the plot area with its
// panel colour and shows its texts (pixel statistics of the display). It runs alone on the
// shared display, so no other test's window covers it. KIN_SCREENSHOT (a folder) keeps it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "_kin.h"
#include "screen_harness.h"
#include "screen_model.h"
#include "zui.h"

TEST_F(ScreenTest, ReactionEditorDialogIsDrawnOverThePlots) {
    ASSERT_TRUE(screen.start());
    screentest::buildModel(1, false);
    ASSERT_TRUE(screen.settle());
    screen.send("type=Kin_EditReaction");
    ASSERT_TRUE(screen.settle());
    ASSERT_EQ(screen.propI("editReactionDlg", "hidden"), 0);
    const char* dir = getenv("KIN_SCREENSHOT");
    ScreenShot shot = screen.screenshot(dir ? std::string(dir) + "/reaction_editor.ppm" : std::string());
    ZUI* d = screen.widget("editReactionDlg");
    ASSERT_GT(shot.w, 0);
    int x = (int)d->x, y = shot.h - (int)(d->y + d->h), w = (int)d->w, h = (int)d->h;
    auto near = [](int a, int b) { return abs(a - b) < 12; };
    int panel = shot.count(x, y, w, h, [&](int r, int g, int b) { return near(r, 0x30) && near(g, 0x38) && near(b, 0x48); });
    int bright = shot.count(x, y, w, h, [](int r, int g, int b) { return r > 200 && g > 200 && b > 200; });
    EXPECT_GT(panel, w * h / 4);
    EXPECT_GT(bright, 100);
}
