// screen_harness.h: the program with the kinetics plug-in and its real screen, run inside
// a test under xvfb-run. A screen test starts it, drives it through the message texts a
// click or key sends, runs frames until it has settled, and reads widget properties by
// name, the model, the repository and the files it wrote:
//
//   TEST_F(ScreenTest, Something) {
//       screen.start();                          // or start({"-f=/path/x.mec"}, "key_q = ...\n")
//       screen.send("type=Kin_ModelDirty exp=-1");
//       ASSERT_TRUE(screen.settle());
//       EXPECT_EQ(screen.prop("totalSSEValue", "text"), "0 None");
//   }
//
// One program per test process: the frame starts once per process, and the test
// programs' main runs every test in a process of its own (forked_tests.h). The tree is a scratch folder holding a copy of the build's
// "core" folder (so a test may add "local.cfg"), the plug-in folder "kin", and HOME.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hang_cap.h"
#include "scratch_folder.h"
#include "screen_grab.h"

class ZUI;


struct ScreenHarness {
    ScratchFolder dir;
    std::string root;    // the tree: core/, kin/, bin/, home/
    std::string home;    // HOME while the program runs; per-user files in home/.kin
    bool started = false;
    // The costliest frame so far, in CPU seconds of the calling thread and in wall seconds
    // (a window that keeps up has no long frame, whatever the project).
    double longestFrameCpu = 0, longestFrameWall = 0;

    // Builds the tree (local.cfg written into core/ when given), starts the frame with
    // args as its command line and runs frames until the plug-in has started and settled.
    // false when the plug-in did not start within the time limit.
    bool start(const std::vector<std::string>& args = {}, const std::string& localCfg = "");
    // Queues a message text, as a click or binding would.
    void send(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
    // A key press: the "KeyDown" the plug-in view sees and the "Key" the bindings see, with
    // the user's activity time touched as the window's key handler does.
    void key(const char* which);
    // One frame; false when a quit ended it.
    bool frame();
    // Frames until the queue is empty and no simulation, fit or pool task runs, for at most
    // seconds; false when it did not settle in time. The default only bounds a hang: a
    // sanitized fit or an export's interpreter can take tens of seconds on a busy machine.
    // A shorter limit is for frames run while a job is meant to go on.
    bool settle(double seconds = kHangSeconds);
    // Frames for this long, whatever happens.
    void runFor(double seconds);
    // The frame's shutdown (the plug-in's first); done by the destructor when still running.
    int stop();
    ~ScreenHarness();

    ZUI* widget(const char* name);
    // A widget property as text; "" when the widget or key is missing.
    std::string prop(const char* widget, const char* key);
    int propI(const char* widget, const char* key, int dflt = 0);
    // A file under the per-user folder ($HOME/.kin), "" when missing.
    std::string userFile(const char* name);
    std::string traceLog() { return userFile("trace.txt"); }
    // What the display shows after one more frame; written as a PPM file when a path is given.
    ScreenShot screenshot(const std::string& ppmPath = "");
    // The CPU time of the whole process so far (every thread, user and system), seconds.
    static double cpuSeconds();
};

// Presses the window's close box as a window manager passes it on (screen_closebox.cpp):
// the request travels through the display server to the program's window; true when sent.
bool screenCloseBox();
// Presses and releases a key (an X key symbol name: "a", "Tab", "Left") in the window
// through the display server, as the keyboard sends it; true when sent.
bool screenKeyThroughDisplay(const char* keysym);

// The shown message box titled title, or null.
ZUI* screenMessageBox(const char* title);
// How many shown message boxes are titled title.
int screenMessageBoxCount(const char* title);
// The text a message box shows; "" without one.
std::string screenMessageBoxText(ZUI* box);

// The fixture screen tests use; the harness stops the program after each test.
struct ScreenTest : ::testing::Test {
    ScreenHarness screen;
    void SetUp() override { ASSERT_NE(getenv("DISPLAY"), nullptr) << "run under xvfb-run"; }
};
