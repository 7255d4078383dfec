// The frame loop with a window (run under xvfb-run): when a quit takes effect,
// what the first frames save, and the order of shutdown.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "frame_fixture.h"
#include "main.h"
#include "scratch_folder.h"
#include "zglfw3tools.h"
#include "zmsgzocket.h"
#include "ztime.h"
#include "zvars.h"
#include "read_all.h"

namespace {

// A window, the frame's widgets, the "default" handler and plug-in "alpha"
// running, with the per-user folder in a scratch home.
struct FrameLoop : FrameWidgets {
    ScratchFolder home;
    std::string savedHome = getenv("HOME") ? getenv("HOME") : "";
    static inline int alphaVar = 4;

    void SetUp() override {
        ASSERT_NE(getenv("DISPLAY"), nullptr) << "run under xvfb-run";
        setenv("HOME", home.path.c_str(), 1);
        int up = 0;
        // The display server may be resetting after the previous test program.
        for (int attempt = 0; attempt < 50 && !(up = zglfwInitialize()); attempt++) usleep(100000);
        ASSERT_EQ(up, 1);
        zglfwCreateWindow(1024, 700, "frame test", false);
        FrameWidgets::SetUp();
        zMsgSetHandler("default", defaultDispatch);
        zVarsAdd("Alpha_var", &alphaVar, 0, 100);
        registerAlpha();
        mainFrameResetGeometry();
        zMsgQueue("type=PluginChange which=alpha");
        ASSERT_EQ(mainFrame(), 1);   // dispatches the change
        ASSERT_EQ(mainFrame(), 1);   // starts the plug-in
        ASSERT_EQ(alphaCalls.startup, 1);
    }
    void TearDown() override {
        if (zglfwWindowInitialized()) zglfwDestroyWindow();
        FrameWidgets::TearDown();
        zMsgSetHandler("default", nullptr);
        zVarsDel("Alpha_");
        setenv("HOME", savedHome.c_str(), 1);
        frameIdleWaitLimit = 1.0;
        zMsgMutex = nullptr;
    }
    std::string userFile(const char* name) { return home.path + "/.alpha/" + name; }
};

}  // namespace

TEST_F(FrameLoop, QuitEndsTheNextFrameBeforeDrawing) {
    int updates = alphaCalls.update;
    zMsgQueue("type=QuitApp");
    EXPECT_EQ(mainFrame(), 1);   // dispatched here: this frame still draws
    EXPECT_EQ(mainFrame(), 0);   // the next one dispatches and updates, then ends
    EXPECT_EQ(alphaCalls.update, updates + 2);
    EXPECT_EQ(mainShutdown(), 0);
    EXPECT_EQ(alphaCalls.shutdown, 1);
}

TEST_F(FrameLoop, ShutdownSavesTheVariablesTwice) {
    alphaVar = 42;
    zMsgQueue("type=QuitApp");
    while (mainFrame()) {
    }
    EXPECT_EQ(mainShutdown(), 0);
    EXPECT_NE(readAll(userFile("varslastquit.txt")).find("Alpha_var = 42\n"), std::string::npos);
    EXPECT_NE(readAll(userFile("varslastquit.c.txt")).find("Alpha_var, 42"), std::string::npos);
}

TEST_F(FrameLoop, ResetWindowIsSavedByTheNextFrame) {
    zMsgQueue("type=ResetWindow");
    mainFrame();
    mainFrame();
    EXPECT_EQ(readAll(userFile("windowpos.txt")), "100\n100\n1024\n700\n");
    struct stat st;
    ASSERT_EQ(stat((home.path + "/.alpha").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);   // the per-user folder is private
}

TEST_F(FrameLoop, WheelReachesTheWidgetTree) {
    // The wheel is a "Key" message: the default handler hands it to the tree too,
    // where the plug-in's view (under the pointer or not) passes it to the plug-in.
    auto sawWheel = [] {
        return std::find(alphaMessageTypes.begin(), alphaMessageTypes.end(), "Key wheelforward") !=
               alphaMessageTypes.end();
    };
    zMsgQueue("type=Key which=wheelforward x=10 y=10 on=1");
    mainFrame();
    EXPECT_TRUE(sawWheel());
}

TEST_F(FrameLoop, ShutdownTracesAVariablesFileItCannotSave) {
    // A folder in the file's place: the rename over it fails, whoever runs the test.
    std::filesystem::create_directories(userFile("varslastquit.txt"));
    zMsgQueue("type=QuitApp");
    while (mainFrame()) {
    }
    testing::internal::CaptureStdout();
    EXPECT_EQ(mainShutdown(), 0);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("ERROR: the variables could not be saved to " + userFile("varslastquit.txt") +
                       ": Is a directory"),
              std::string::npos)
        << out;
    EXPECT_NE(readAll(userFile("varslastquit.c.txt")).find("Alpha_var"), std::string::npos);
}

TEST_F(FrameLoop, WindowClosedTinyReopensAtAUsableSizeOnTheScreen) {
    struct Case {
        const char* saved;
        int x, y, w, h;
    } cases[] = {
        {"100\n100\n1\n1\n", 100, 100, windowMinWidth, windowMinHeight},
        {"30\n40\n1280\n800\n", 0, 0, 1280, 800},   // the whole 1280 x 800 screen, moved back onto it
    };
    std::filesystem::create_directories(home.path + "/.alpha");
    for (const Case& c : cases) {
        std::ofstream(userFile("windowpos.txt")) << c.saved;
        readWindowPos();
        // What the window was asked for: the window system applies it later.
        EXPECT_EQ(zglfw3_window.x, c.x) << c.saved;
        EXPECT_EQ(zglfw3_window.y, c.y) << c.saved;
        EXPECT_EQ(zglfw3_window.w, c.w) << c.saved;
        EXPECT_EQ(zglfw3_window.h, c.h) << c.saved;
    }
}

namespace {
long long scriptedMicros = 0;
long long scriptedClock() { return scriptedMicros; }

// The frame on a clock the test moves, and the view the plug-in draws (and counts) in:
// it draws only in a view of some size. An idle frame's wait would take real time the
// scripted clock does not see, so it ends at once.
ZUI* startScriptedView() {
    frameIdleWaitLimit = 0;
    scriptedMicros = 5000000000LL;
    zTimeSetClockSource(scriptedClock, scriptedClock);
    ZUI* view = ZUI::zuiFindByName("pluginPanel");
    view->layoutManual = 1;
    view->w = view->h = 100;
    return view;
}
}  // namespace

// An idle window costs nothing per widget: an idle frame draws only when a message was
// delivered or a widget marked dirty since the last drawn frame, and then at most once a
// second.
TEST_F(FrameLoop, IdleFramesDrawOnlyWhatChangedAtMostOnceASecond) {
    ZUI* view = startScriptedView();
    ASSERT_EQ(mainFrame(), 1);
    struct Step {
        const char* change;
        double seconds;  // the clock moved on before the frame
        int drawn;
    };
    const Step steps[] = {
        {"dirty", 0.3, 0},   {"nothing", 0.8, 1}, {"nothing", 5, 0},
        {"message", 2, 1},   {"nothing", 2, 0},   {"window shown again", 2, 1},
    };
    for (const Step& s : steps) {
        if (!strcmp(s.change, "message")) zMsgQueue("type=IdleProbe");
        if (!strcmp(s.change, "dirty")) view->dirty(0, 0, 0, 0);
        if (!strcmp(s.change, "window shown again") && zglfwRefreshRedraw) zglfwRefreshRedraw();
        scriptedMicros += (long long)(s.seconds * 1e6);
        int before = alphaCalls.render;
        frameIdle = 1;
        ASSERT_EQ(mainFrame(), 1);
        EXPECT_EQ(alphaCalls.render - before, s.drawn) << s.change << " after " << s.seconds << " s";
    }
    zTimeSetClockSource(nullptr, nullptr);
}

// While the plug-in's workers compute, results arrive one by one: a frame draws an input
// at once, holds other changes until the last drawing is a quarter second old and then
// draws them together, and draws nothing when nothing changed.
TEST_F(FrameLoop, FramesWaitingForWorkersDrawInputsAtOnceAndOtherChangesTogether) {
    ZUI* view = startScriptedView();
    zglfwLastActivity = 0;  // no input before the steps' own
    ASSERT_EQ(mainFrame(), 1);
    struct Step {
        double seconds;      // the clock moved on before the change
        const char* change;
        int working;         // the plug-in waits for its workers in this frame
        int drawn;
    };
    const Step steps[] = {
        {0.05, "nothing", 1, 0}, {0.05, "message", 1, 0}, {0.05, "dirty", 1, 0},
        {0.15, "nothing", 1, 1},  // a quarter second after the last drawing
        {0.01, "input", 1, 1},    {0.01, "message", 1, 0}, {1, "nothing", 1, 1},
        {1, "nothing", 1, 0},     {0.01, "message", 0, 1},  // the work has ended
    };
    for (const Step& s : steps) {
        scriptedMicros += (long long)(s.seconds * 1e6);
        if (!strcmp(s.change, "message")) zMsgQueue("type=WorkProbe");
        if (!strcmp(s.change, "dirty")) view->dirty(0, 0, 0, 0);
        if (!strcmp(s.change, "input")) zglfwTouchLastActivity();
        int before = alphaCalls.render;
        frameWorkPending = s.working;
        ASSERT_EQ(mainFrame(), 1);
        EXPECT_EQ(alphaCalls.render - before, s.drawn) << s.change << " after " << s.seconds << " s";
    }
    zTimeSetClockSource(nullptr, nullptr);
}

// An idle frame that has drawn what it must waits for input or a wake, not a fixed
// time: a message queued by another thread ends the wait and is delivered by the next
// frame. The wait's limit is ten minutes, so a lost wake fails by the run's time limit.
TEST_F(FrameLoop, AnIdleFrameWaitsUntilAnotherThreadQueuesAMessage) {
    zMsgMutex = msgQueueMutexFunc;
    frameIdleWaitLimit = 600;
    drawNextFrame = 1;
    ASSERT_EQ(mainFrame(), 1);
    unsigned delivered = zMsgDelivered;
    std::thread worker([] {
        usleep(50000);
        zMsgQueue("type=WakeProbe");
    });
    frameIdle = 1;
    ASSERT_EQ(mainFrame(), 1);
    worker.join();
    ASSERT_EQ(mainFrame(), 1);
    EXPECT_GT(zMsgDelivered, delivered);
    EXPECT_EQ(zMsgRead, zMsgWrite);
}

// A peer's message over a socket ends the idle wait as a key press does: a script that
// drives the program must not wait out the second an idle frame may sleep.
TEST_F(FrameLoop, AnIdleFrameWaitsUntilAPeerConnects) {
    ZMsgZocket* listener =
        new ZMsgZocket("tcp://127.0.0.1:0", ZO_TCP | ZO_LISTENING | ZO_NONBLOCKING, "type=PeerProbe");
    ASSERT_TRUE(listener->isOpen());
    int port = listener->address.port();
    frameIdleWaitLimit = 600;
    drawNextFrame = 1;
    ASSERT_EQ(mainFrame(), 1);
    Zocket peer;
    std::thread connecting([&] {
        usleep(50000);
        EXPECT_EQ(peer.open("127.0.0.1", port, ZO_TCP), 1);
    });
    frameIdle = 1;
    ASSERT_EQ(mainFrame(), 1);
    connecting.join();
    ASSERT_EQ(mainFrame(), 1);
    EXPECT_EQ(ZMsgZocket::listCount, 2);
    while (ZMsgZocket::listCount > 0) delete ZMsgZocket::list[0];
}

namespace {
// A handler that works for longer than a frame may before it draws.
void handleHeavyProbe(ZHashTable*) {
    double end = zTimeThreadCpuSeconds() + frameHeavyDrawDefer + 0.05;
    while (zTimeThreadCpuSeconds() < end) {
    }
}
}  // namespace

// A frame whose messages took long leaves its drawing to the next frame, which draws even
// when it has nothing new and the plug-in idles, and even when it is heavy too; a picture
// asked for draws at once, heavy or not.
TEST_F(FrameLoop, HeavyFrameLeavesItsDrawingToTheNext) {
    startScriptedView();
    zMsgSetHandler("HeavyProbe", handleHeavyProbe);
    ASSERT_EQ(mainFrame(), 1);
    struct Step {
        const char* change;
        int idle;
        int drawn;
    };
    const Step steps[] = {
        {"heavy", 0, 0}, {"nothing", 1, 1}, {"nothing", 1, 0}, {"heavy", 1, 0}, {"nothing", 0, 1},
        {"heavy and a picture", 0, 1}, {"nothing", 1, 0},
        // Heavy frame after heavy frame: every other one draws, so the window never waits two.
        {"heavy", 0, 0}, {"heavy", 0, 1}, {"heavy", 0, 0}, {"nothing", 1, 1},
    };
    for (const Step& s : steps) {
        scriptedMicros += 2000000;
        if (!strncmp(s.change, "heavy", 5)) zMsgQueue("type=HeavyProbe");
        if (strstr(s.change, "picture")) drawNextFrame = 1;
        int before = alphaCalls.render;
        frameIdle = s.idle;
        ASSERT_EQ(mainFrame(), 1);
        EXPECT_EQ(alphaCalls.render - before, s.drawn) << s.change;
    }
    zMsgSetHandler("HeavyProbe", nullptr);
    zTimeSetClockSource(nullptr, nullptr);
}
