// Window position files and the visible-fraction rule: values from the rules
// themselves (hand-computed fractions, the writer's replacements).
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "main.h"
#include "scratch_folder.h"
#include "read_all.h"

namespace {

// Mode "w" truncates the file, so each call replaces what the previous case left at the same path.
// ASSERT_NE needs a void function and returns from this helper only; the calling test would carry
// on after a failed open.
void writeText(const std::string& path, const char* text) {
    FILE* f = fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    fputs(text, f);
    fclose(f);
}

}  // namespace

TEST(WindowPos, VisibleFraction) {
    struct Case {
        int x, y, w, h, W, H;
        // The share is taken of the window's own area, not of the screen's, so a small window
        // lying wholly on a large screen scores 1.
        float fraction;
    };
    const Case cases[] = {
        {-2000, 0, 800, 600, 1440, 900, 0.0f},      // entirely off to the left
        {-100, 50, 800, 600, 1440, 900, 0.875f},    // 700 of 800 wide, all of its height
        {100, 100, 1024, 700, 1440, 900, 1.0f},
        {1440, 0, 800, 600, 1440, 900, 0.0f},       // starts at the right edge
        {1040, 600, 800, 600, 1440, 900, 0.25f},    // 400 x 300 of 800 x 600
    };
    for (const Case& c : cases) {
        EXPECT_FLOAT_EQ(windowVisibleFraction(c.x, c.y, c.w, c.h, c.W, c.H), c.fraction) << c.x << "," << c.y;
        // A window counts as clipped only when its fraction is strictly below the limit: 0.875
        // passes against 0.7, while 0.25 and 0 do not.
        EXPECT_EQ(isWindowClipped(c.x, c.y, c.w, c.h, c.W, c.H, 0.7f), c.fraction < 0.7f);
    }
}

TEST(WindowPos, WriterReplacesOutOfRangeValues) {
    ScratchFolder dir;
    std::string path = dir.path + "/windowpos.txt";
    // The last four arguments are the replacements for x, y, w and h in that order. Only the width
    // 20000 is out of range here, so it becomes 1024 while the other values are written as given.
    ASSERT_EQ(windowPosFileWrite(path.c_str(), 100, 120, 20000, 700, 0, 0, 1024, 700), 1);
    EXPECT_EQ(readAll(path), "100\n120\n1024\n700\n");
    // All four values are refused this time: -5 and 10000 give way to 0 and 0, the zero width to
    // 120 and the height -3 to 400.
    ASSERT_EQ(windowPosFileWrite(path.c_str(), -5, 10000, 0, -3, 0, 0, 120, 400), 1);
    EXPECT_EQ(readAll(path), "0\n0\n120\n400\n");
}

TEST(WindowPos, ReaderAppliesTheWritersChecks) {
    ScratchFolder dir;
    std::string path = dir.path + "/windowpos.txt";
    struct Case {
        const char* text;
        int ok, x, y, w, h;
    };
    const Case cases[] = {
        {"100\n100\n1024\n700\n", 1, 100, 100, 1024, 700},
        {"-40\n20\n-800\n-600\n", 1, 0, 20, 1024, 700},     // negative sizes never reach the window
        {"5\n6\n99999\n0\n", 1, 5, 6, 1024, 700},
        {"100\n100\n", 0, 7, 7, 7, 7},                       // too short: nothing changes
        {"", 0, 7, 7, 7, 7},
    };
    for (const Case& c : cases) {
        writeText(path, c.text);
        // The 7s are markers. A file that is too short or empty must leave all four as they were,
        // so a partial read may not store the values it did find.
        int x = 7, y = 7, w = 7, h = 7;
        EXPECT_EQ(windowPosFileRead(path.c_str(), x, y, w, h, 0, 0, 1024, 700), c.ok) << c.text;
        EXPECT_EQ(x, c.x);
        EXPECT_EQ(y, c.y);
        EXPECT_EQ(w, c.w);
        EXPECT_EQ(h, c.h);
    }
    int x = 7, y = 7, w = 7, h = 7;
    EXPECT_EQ(windowPosFileRead((dir.path + "/missing.txt").c_str(), x, y, w, h, 0, 0, 1024, 700), 0);
}

TEST(WindowPos, ClampKeepsTheWindowOnTheScreenAndUsable) {
    struct Case {
        const char* what;
        int x, y, w, h;            // as closed
        int ax, ay, aw, ah;        // work area
        int ex, ey, ew, eh;        // as reopened
    };
    // The size is settled before the position. In the corner case 1 x 1 grows to 640 x 480, then x
    // drops from 1200 to 1280 - 640 = 640 and y from 790 to 800 - 480 = 320. The area wins over
    // the minimum size, and an area of 0 x 0 leaves everything unchanged.
    const Case cases[] = {
        {"as it was", 100, 100, 1024, 700, 0, 0, 1280, 800, 100, 100, 1024, 700},
        {"closed at 1 x 1", 100, 100, 1, 1, 0, 0, 1280, 800, 100, 100, 640, 480},
        {"tiny near the corner", 1200, 790, 1, 1, 0, 0, 1280, 800, 640, 320, 640, 480},
        {"larger than the screen", 0, 0, 1600, 1000, 0, 0, 1280, 800, 0, 0, 1280, 800},
        {"full size but moved down", 30, 40, 1280, 800, 0, 0, 1280, 800, 0, 0, 1280, 800},
        {"under a top panel", 0, 0, 1280, 800, 0, 24, 1280, 776, 0, 24, 1280, 776},
        {"off to the left and up", -300, -200, 800, 600, 0, 0, 1280, 800, 0, 0, 800, 600},
        {"screen smaller than the minimum", 10, 10, 100, 100, 0, 0, 600, 400, 0, 0, 600, 400},
        {"no screen known", 5, 6, 1, 1, 0, 0, 0, 0, 5, 6, 1, 1},
    };
    for (const Case& c : cases) {
        // The clamp works in place on its first four arguments, so it gets copies and the const
        // table stays intact.
        int x = c.x, y = c.y, w = c.w, h = c.h;
        windowClampToArea(x, y, w, h, c.ax, c.ay, c.aw, c.ah, windowMinWidth, windowMinHeight);
        EXPECT_EQ(x, c.ex) << c.what;
        EXPECT_EQ(y, c.ey) << c.what;
        EXPECT_EQ(w, c.ew) << c.what;
        EXPECT_EQ(h, c.eh) << c.what;
    }
}
