// The plug-in's start-up and shutdown in the running program: the trace lines, the first
// project, the escape key, "Kin_Shutdown" and the check of the message registrations.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

#include "_kin.h"
#include "kin_loadsave.h"
#include "kin_threadpool.h"
#include "main.h"
#include "read_all.h"
#include "screen_harness.h"
#include "zmsg.h"
#include "zplatform.h"
#include "zui.h"

namespace fs = std::filesystem;

namespace {

int threadsFor(int processors) { return std::min(4 * processors, 29); }

}  // namespace

TEST_F(ScreenTest, StartupTracesProcessorsAndPoolSizeAndShowsTheScreen) {
    ASSERT_TRUE(screen.start());
    int p = zplatformGetNumProcessors();
    std::string log = screen.traceLog();
    EXPECT_NE(log.find("num processors = " + std::to_string(p) + "\n"), std::string::npos) << log;
    EXPECT_NE(log.find("will init " + std::to_string(threadsFor(p)) + " threads\n"), std::string::npos);
    EXPECT_NE(log.find("Loading main plugin at "), std::string::npos);
    ASSERT_NE(g_pThreadPool, nullptr);
    EXPECT_EQ(g_pThreadPool->threads.count, threadsFor(p));
    // The screen file's panels, the plug-in view beside them, and a new empty project.
    EXPECT_NE(screen.widget("kinZUI"), nullptr);
    EXPECT_NE(screen.widget("kinZUIScrollable"), nullptr);
    EXPECT_EQ(screen.widget("pluginPanel")->getF("layoutManual_x"), 440);
    EXPECT_EQ(screen.prop("pluginPanel", "layoutManual_w"), "W 440 -");
    EXPECT_EQ(screen.prop("modelFilename", "text"), "<none>");
    EXPECT_EQ(screen.propI("kinTutorial", "hidden"), 1);
    EXPECT_EQ(kSystem.experiments.count, 0);
}

TEST_F(ScreenTest, ControlPanelIsDrawnBesideThePluginView) {
    ASSERT_TRUE(screen.start());
    const char* keep = getenv("KIN_SCREENSHOT");
    ScreenShot shot = screen.screenshot(keep ? keep : "");
    ASSERT_GT(shot.w, 0);
    // The window's left part shows the control panel's dark blues with light text and the
    // sections' header buttons; the plug-in view beside it is the root's plain colour.
    auto panel = [](int r, int g, int b) { return r < 0x40 && g < 0x48 && b >= 0x20 && b < 0x50 && b > r; };
    auto root = [](int r, int g, int b) { return r == 0x20 && g == 0x24 && b == 0x30; };
    auto light = [](int r, int g, int b) { return r > 0xC0 && g > 0xC0 && b > 0xC0; };
    auto button = [](int r, int, int b) { return b > 0x60 && b > r + 0x20; };
    EXPECT_GT(shot.count(0, 40, 440, 600, panel), 440 * 600 / 2);
    EXPECT_GT(shot.count(460, 40, 500, 600, root), 500 * 600 * 9 / 10);
    EXPECT_GT(shot.count(0, 40, 440, 600, light), 300);
    EXPECT_GT(shot.count(0, 40, 440, 600, button), 2000);
}
