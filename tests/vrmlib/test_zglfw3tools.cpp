// Tests of the window wrapper: the window, its traces, key and character messages,
// GLFW errors and the close request.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "test_window.h"
#include "zglfw3tools.h"
#include "read_all.h"

namespace {

using GlfwWindow = WindowTest;

TEST_F(GlfwWindow, OpensAtTheApplicationSizeWithItsTraces) {
    ASSERT_TRUE(zglfwWindowInitialized());
    int w = 0, h = 0;
    zglfwGetWindowSize(w, h);
    EXPECT_EQ(w, TEST_WINDOW_W);
    EXPECT_EQ(h, TEST_WINDOW_H);
    zglfwGetFrameBufferSize(w, h);
    EXPECT_EQ(w, TEST_WINDOW_W);
    EXPECT_EQ(zglfwGetScalingFactor(), 1.0f);
    EXPECT_FALSE(zglfwWindowCloseSignaled());
    std::string log = readAll("trace.txt");
    for (const char* line :
         {"glfwInit() done.\n", "GLFW3 wrapper initialization successful.\n", "GLFW startup completed.\n",
          "Window sized 1024 x 700 located at (x:", "effective scaling: 1.00\n",
          "Registering window refresh callback with GLFW\n", "Registering char input callback with GLFW\n",
          "Registering key input callback with GLFW\n"})
        EXPECT_NE(log.find(line), std::string::npos) << line;
}

}  // namespace

namespace {

// One key event through the key callback GLFW holds for the window, with the
// texts it queued.
std::vector<std::string> keyEvent(int key, int action, int mods) {
    GLFWwindow* win = zglfwWindowPtr();
    GLFWkeyfun installed = glfwSetKeyCallback(win, nullptr);
    glfwSetKeyCallback(win, installed);
    EXPECT_EQ(installed, &zglfw3KeyHandler);
    installed(win, key, 0, action, mods);
    return WindowTest::queuedTexts();
}

std::vector<std::string> charEvent(unsigned codepoint, int mods) {
    GLFWwindow* win = zglfwWindowPtr();
    GLFWcharmodsfun installed = glfwSetCharModsCallback(win, nullptr);
    glfwSetCharModsCallback(win, installed);
    EXPECT_EQ(installed, &zglfw3CharHandler);
    installed(win, codepoint, mods);
    return WindowTest::queuedTexts();
}

struct KeyCase {
    const char* what;
    int key;
    int mods;
    std::vector<std::string> press;   // texts queued by the press
    const char* release;              // text queued by the release
};

TEST_F(GlfwWindow, KeyPressesAndReleasesQueueTheirTexts) {
    const KeyCase cases[] = {
        {"ctrl+A", GLFW_KEY_A, GLFW_MOD_CONTROL,
         {"KeyDown which=ctrl_a", "Key alt=0 ctrl=1 shift=0 super=0 which=ctrl_a"}, "KeyUp which=ctrl_a"},
        {"ctrl+shift+B", GLFW_KEY_B, GLFW_MOD_CONTROL | GLFW_MOD_SHIFT,
         {"KeyDown which=ctrl_B", "Key alt=0 ctrl=1 shift=1 super=0 which=ctrl_B"}, "KeyUp which=ctrl_B"},
        {"shift+A", GLFW_KEY_A, GLFW_MOD_SHIFT, {"KeyDown which=A"}, "KeyUp which=A"},
        {"a", GLFW_KEY_A, 0, {"KeyDown which=a"}, "KeyUp which=a"},
        {"alt+x", GLFW_KEY_X, GLFW_MOD_ALT,
         {"KeyDown which=alt_x", "Key alt=1 ctrl=0 shift=0 super=0 which=alt_x"}, "KeyUp which=alt_x"},
        {"super+c", GLFW_KEY_C, GLFW_MOD_SUPER,
         {"KeyDown which=cmd_c", "Key alt=0 ctrl=0 shift=0 super=1 which=cmd_c"}, "KeyUp which=cmd_c"},
        {"lone shift", GLFW_KEY_LEFT_SHIFT, 0,
         {"KeyDown which=unknown_key", "Key alt=0 ctrl=0 shift=0 super=0 which=unknown_key"},
         "KeyUp which=unknown_key"},
        {"enter", GLFW_KEY_ENTER, 0, {"KeyDown which=\n", "Key alt=0 ctrl=0 shift=0 super=0 which=\n"},
         "KeyUp which=\n"},
        {"keypad enter", GLFW_KEY_KP_ENTER, 0,
         {"KeyDown which=\n", "Key alt=0 ctrl=0 shift=0 super=0 which=\n"}, "KeyUp which=\n"},
        {"apostrophe", GLFW_KEY_APOSTROPHE, 0, {"KeyDown which='"}, "KeyUp which='"},
        {"ctrl+apostrophe", GLFW_KEY_APOSTROPHE, GLFW_MOD_CONTROL,
         {"KeyDown which=ctrl_'", "Key alt=0 ctrl=1 shift=0 super=0 which=ctrl_'"}, "KeyUp which=ctrl_'"},
        {"backslash", GLFW_KEY_BACKSLASH, 0, {"KeyDown which=\\"}, "KeyUp which=\\"},
        {"space", GLFW_KEY_SPACE, 0, {"KeyDown which= "}, "KeyUp which= "},
        {"escape", GLFW_KEY_ESCAPE, 0, {"KeyDown which=escape", "Key alt=0 ctrl=0 shift=0 super=0 which=escape"},
         "KeyUp which=escape"},
        {"caps lock", GLFW_KEY_CAPS_LOCK, 0,
         {"KeyDown which=casplock", "Key alt=0 ctrl=0 shift=0 super=0 which=casplock"}, "KeyUp which=casplock"},
        {"F13", GLFW_KEY_F13, 0, {"KeyDown which=f13", "Key alt=0 ctrl=0 shift=0 super=0 which=f13"},
         "KeyUp which=f13"},
        {"keypad 5", GLFW_KEY_KP_5, 0, {"KeyDown which=5"}, "KeyUp which=5"},
        {"keypad multiply", GLFW_KEY_KP_MULTIPLY, 0, {"KeyDown which=*"}, "KeyUp which=*"},
        {"unidentified key", GLFW_KEY_UNKNOWN, 0, {"KeyDown which=(null)"}, "KeyUp which=(null)"},
    };
    for (const KeyCase& c : cases) {
        EXPECT_EQ(keyEvent(c.key, GLFW_PRESS, c.mods), c.press) << c.what;
        EXPECT_EQ(keyEvent(c.key, GLFW_REPEAT, c.mods), std::vector<std::string>{}) << c.what;
        EXPECT_EQ(keyEvent(c.key, GLFW_RELEASE, c.mods), std::vector<std::string>{c.release}) << c.what;
    }
}

TEST_F(GlfwWindow, CharactersUpToU00FFArriveAsOneByteAndOthersAreDropped) {
    EXPECT_EQ(charEvent(0xE9, 0), std::vector<std::string>{"Key alt=0 ctrl=0 shift=0 which=\xE9"});
    EXPECT_EQ(charEvent('Q', GLFW_MOD_SHIFT), std::vector<std::string>{"Key alt=0 ctrl=0 shift=1 which=Q"});
    EXPECT_EQ(charEvent('\'', 0), std::vector<std::string>{"Key alt=0 ctrl=0 shift=0 which='"});
    EXPECT_EQ(charEvent(0x141, 0), std::vector<std::string>{});   // not its low byte "A"
    EXPECT_EQ(charEvent(0x1F600, 0), std::vector<std::string>{});
}

TEST_F(GlfwWindow, KeysAndCharactersRecordTheLastActivity) {
    zglfwLastActivity = 0;
    keyEvent(GLFW_KEY_A, GLFW_REPEAT, 0);
    EXPECT_GT(zglfwGetLastActivity(), 0);
    zglfwLastActivity = 0;
    charEvent(0x141, 0);
    EXPECT_GT(zglfwGetLastActivity(), 0);
}

}  // namespace

#include "zplatform.h"
#include "ztime.h"

namespace {

// The frame loop of a test: poll, close check, dispatch, swap. beforeFrame runs at
// the start of each frame with the frame's number. Returns the frames drawn.
int runFrameLoop(int maxFrames, void (*beforeFrame)(int frame)) {
    int frames = 0;
    while (frames < maxFrames) {
        glfwPollEvents();
        if (zglfwWindowCloseSignaled()) break;
        if (beforeFrame) beforeFrame(frames);
        zMsgDispatch(zTimeNow());
        glClear(GL_COLOR_BUFFER_BIT);
        zglfwSwapBuffers();
        frames++;
    }
    return frames;
}

// What the frame's key binding and "QuitApp" handler do for "alt_x".
void quitOnAltX(ZHashTable* msg) {
    if (!strcmp(msg->getS("which", ""), "alt_x")) zglfwSignalClose();
}

TEST_F(GlfwWindow, ClosingTheWindowEndsTheFrameLoop) {
    // The window system's close button sets the same flag.
    EXPECT_EQ(runFrameLoop(50, [](int frame) {
                  if (frame == 2) glfwSetWindowShouldClose(zglfwWindowPtr(), GLFW_TRUE);
              }),
              3);
    EXPECT_TRUE(zglfwWindowCloseSignaled());
}

TEST_F(GlfwWindow, AltXEndsTheFrameLoopInTheNextFrame) {
    zMsgSetHandler("Key", quitOnAltX);
    int frames = runFrameLoop(50, [](int frame) {
        if (frame == 4) zglfw3KeyHandler(zglfwWindowPtr(), GLFW_KEY_X, 0, GLFW_PRESS, GLFW_MOD_ALT);
    });
    zMsgSetHandler("Key", nullptr);
    EXPECT_EQ(frames, 5);
}

TEST_F(GlfwWindow, AClipboardWithoutTextIsTracedAndTheWindowStays) {
    char buf[16] = "unchanged";
    zplatformGetTextFromClipboard(buf, sizeof buf);
    EXPECT_STREQ(buf, "unchanged");
    EXPECT_NE(readAll("trace.txt").find(", code 65545"), std::string::npos);  // format unavailable
    EXPECT_TRUE(zglfwWindowInitialized());
    EXPECT_FALSE(zglfwWindowCloseSignaled());
    EXPECT_EQ(runFrameLoop(3, nullptr), 3);

    zplatformCopyToClipboard("from the window", 15);
    zplatformGetTextFromClipboard(buf, sizeof buf);
    EXPECT_STREQ(buf, "from the window");
}

TEST_F(GlfwWindow, AFatalErrorEndsTheLoopWhichThenTearsTheWindowDown) {
    zglfwErrorCallback(GLFW_OUT_OF_MEMORY, "simulated");
    // Nothing is torn down inside the callback.
    EXPECT_TRUE(zglfwWindowInitialized());
    EXPECT_EQ(zglfwFatalErrorPending(), 1);
    EXPECT_EQ(runFrameLoop(10, nullptr), 0);
    zglfwDestroyWindow();
    EXPECT_FALSE(zglfwWindowInitialized());
    EXPECT_EQ(zglfwFatalErrorPending(), 0);
    EXPECT_NE(readAll("trace.txt").find("ZGLFW ERROR: simulated, code 65541"), std::string::npos);
}

TEST_F(GlfwWindow, GeometryOfAMovedWindowIsAskedOfTheWindowSystem) {
    // Moving a window sends no refresh, so the remembered position would be stale.
    glfwSetWindowPos(zglfwWindowPtr(), 210, 140);
    int x = -1, y = -1, w = -1, h = -1;
    zglfwGetWindowGeom(x, y, w, h);
    EXPECT_EQ(x, 210);
    EXPECT_EQ(y, 140);
    EXPECT_EQ(w, TEST_WINDOW_W);
    EXPECT_EQ(h, TEST_WINDOW_H);
}

int redraws = 0;
void countRedraw() { redraws++; }

TEST_F(GlfwWindow, RefreshRemembersTheNewSizeAndAsksForARedraw) {
    void (*installed)() = zglfwRefreshRedraw;
    zglfwRefreshRedraw = countRedraw;
    redraws = 0;
    glfwSetWindowSize(zglfwWindowPtr(), 800, 600);
    zglfwWindowRefreshHandler(zglfwWindowPtr());
    EXPECT_EQ(zglfw3_window.w, 800);
    EXPECT_EQ(zglfw3_window.h, 600);
    EXPECT_EQ(zglfwGetScalingFactor(), 1.0f);
    EXPECT_EQ(redraws, 1);
    // Without a redraw hook the geometry is still taken.
    zglfwRefreshRedraw = nullptr;
    zglfw3_window.w = 0;
    zglfwWindowRefreshHandler(zglfwWindowPtr());
    EXPECT_EQ(zglfw3_window.w, 800);
    EXPECT_EQ(redraws, 1);
    zglfwRefreshRedraw = installed;
}

TEST(GlfwWithoutWindow, CallbacksNeedAWindowAndTheCloseCheckSaysClosed) {
    zglfwRegisterCallbacks();
    EXPECT_NE(readAll("trace.txt").find("GLFW Error - CANNOT REGISTER CALLBACKS WITHOUT CREATING A WINDOW FIRST.\n"),
              std::string::npos);
    EXPECT_TRUE(zglfwWindowCloseSignaled());
    EXPECT_FALSE(zglfwWindowInitialized());
}

}  // namespace

// After GoogleTest: Xlib's macros (None, Bool, ...) would break its headers.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include "filedialog_native.h"
#include "x11_close_box.h"

extern "C" Window glfwGetX11Window(GLFWwindow* window);

namespace {

bool sendCloseBox() { return sendCloseBoxThroughDisplay(glfwGetX11Window(zglfwWindowPtr())); }

TEST_F(GlfwWindow, TheCloseBoxMarksTheWindowAndIsTraced) {
    ASSERT_TRUE(sendCloseBox());
    // The server has queued it: polls until it is read, bounded only against a hang.
    for (int i = 0; i < 60000 && !zglfwWindowCloseSignaled(); i++) {
        glfwPollEvents();
        if (!zglfwWindowCloseSignaled()) usleep(1000);
    }
    EXPECT_TRUE(zglfwWindowCloseSignaled());
    EXPECT_NE(readAll("trace.txt").find("Close requested by the window system\n"), std::string::npos);
    zglfwCancelClose();
    EXPECT_FALSE(zglfwWindowCloseSignaled());
}

// Other clients' windows come and go while a file panel is watched: one gone by the time it
// is asked about says no process, and the program goes on (Xlib's own handler ended it at
// the first such error, with whatever the user had not saved).
TEST_F(GlfwWindow, AWindowGoneBeforeItIsAskedAboutEndsNothing) {
    Display* other = XOpenDisplay(getenv("DISPLAY"));
    ASSERT_NE(other, nullptr);
    Window w = XCreateSimpleWindow(other, DefaultRootWindow(other), 2000, 2000, 120, 80, 0, 0, 0);
    long pid = 424242;
    XChangeProperty(other, w, XInternAtom(other, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                    (unsigned char*)&pid, 1);
    XMapWindow(other, w);
    XSync(other, False);
    EXPECT_EQ(zglfwWindowPid(w), 424242);
    // Shown outside the screen: the watch brings it inside.
    ZFilePanelArea area{0, 0, TEST_WINDOW_W, TEST_WINDOW_H};
    EXPECT_EQ(zglfwKeepProcessWindowInside(424242, &area), 0);
    XDestroyWindow(other, w);
    XSync(other, False);
    EXPECT_EQ(zglfwWindowPid(w), -1);
    EXPECT_EQ(zglfwKeepProcessWindowInside(424242, &area), 0);
    XCloseDisplay(other);
    // The window's own connection still answers.
    glfwPollEvents();
    EXPECT_TRUE(zglfwWindowInitialized());
}

}  // namespace
