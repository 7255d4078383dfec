// Tests of the mouse messages: clicks, "MouseSpoof", the wheel, motion once per
// frame at the pointer's last position, the exclusive drag, double clicks, and clicks behind keys typed before them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_window.h"
#include "zglfw3tools.h"
#include "zmousemsg_glfw3.h"
#include "ztime.h"

namespace {

// Texts of the messages dispatched at once to the handlers installed below.
std::vector<std::string> dispatched;
void record(ZHashTable* msg) { dispatched.push_back(WindowTest::messageText(msg)); }

// The clock the double clicks are measured with, in microseconds.
long long fakeMicros = 0;
long long fakeClock() { return fakeMicros; }

class MouseMsg : public WindowTest {
  protected:
    void SetUp() override {
        // Scripted and ten seconds on from the last test: no test sees another's clicks.
        fakeMicros = fakeMicros ? fakeMicros + 10000000 : 1000000000000LL;
        zTimeSetClockSource(fakeClock, fakeClock);
        WindowTest::SetUp();
        glViewport(0, 0, 1000, 800);
        zMouseMsgUpdate();   // installs the callbacks and reads the viewport
        zMsgSetHandler("MouseClick", record);
        zMsgSetHandler("TestDrag", record);
        zMsgSetHandler("TestMove", record);
        dispatched.clear();
    }
    void TearDown() override {
        zMsgSetHandler("MouseClick", nullptr);
        zMsgSetHandler("TestDrag", nullptr);
        zMsgSetHandler("TestMove", nullptr);
        zMouseMsgCancelExclusiveDrag();
        zMouseMsgCancelMovement("type=TestMove");
        zMouseMsgLState = zMouseMsgRState = zMouseMsgMState = 0;
        zTimeSetClockSource(nullptr, nullptr);
        WindowTest::TearDown();
    }

    // The callbacks as GLFW holds them for the window.
    static GLFWmousebuttonfun buttonCallback() {
        GLFWmousebuttonfun f = glfwSetMouseButtonCallback(zglfwWindowPtr(), nullptr);
        glfwSetMouseButtonCallback(zglfwWindowPtr(), f);
        return f;
    }
    static GLFWcursorposfun cursorCallback() {
        GLFWcursorposfun f = glfwSetCursorPosCallback(zglfwWindowPtr(), nullptr);
        glfwSetCursorPosCallback(zglfwWindowPtr(), f);
        return f;
    }
    static GLFWscrollfun scrollCallback() {
        GLFWscrollfun f = glfwSetScrollCallback(zglfwWindowPtr(), nullptr);
        glfwSetScrollCallback(zglfwWindowPtr(), f);
        return f;
    }
    static void spoof(const char* fields) {
        zMsgQueue("type=MouseSpoof %s", fields);
        zMsgDispatch(zTimeNow());
    }
};

TEST_F(MouseMsg, CallbacksAreInstalledByTheFirstUpkeep) {
    EXPECT_EQ(zMouseMsgHook, 1);
    EXPECT_EQ(buttonCallback(), &zMouseMsgButtonHandler);
    EXPECT_EQ(cursorCallback(), &zMouseMsgMotionHandler);
    EXPECT_EQ(scrollCallback(), &zMouseScrollHandler);
    EXPECT_EQ(zMouseMsgViewportW, 1000);
    EXPECT_EQ(zMouseMsgViewportH, 800);
}

TEST_F(MouseMsg, SpoofedClicksAtViewportFractionsAndPixels) {
    spoof("action=MouseClick dir=D which=L x=0.5 y=0.5");
    spoof("action=MouseClick dir=U which=L x=0.25 y=0.1");
    spoof("action=MouseClick dir=D which=M x=7 y=9 inPixels=1");
    spoof("action=Wiggle dir=D which=L x=0.5 y=0.5");
    EXPECT_EQ(dispatched,
              (std::vector<std::string>{
                  "MouseClick alt=0 ctrl=0 dir=D doubleclick=0 h=800 shift=0 w=1000 which=L x=500 y=400",
                  "MouseClick alt=0 ctrl=0 dir=U doubleclick=0 h=800 shift=0 w=1000 which=L x=250 y=80",
                  "MouseClick alt=0 ctrl=0 dir=D doubleclick=0 h=800 shift=0 w=1000 which=M x=7 y=9"}));
    EXPECT_EQ(zMouseMsgMState, 1);
    EXPECT_EQ(zMouseMsgLState, 0);
}

TEST_F(MouseMsg, ControlWithTheLeftButtonReportsTheRightOne) {
    zMouseMsgX = 10;
    zMouseMsgY = 20;
    buttonCallback()(zglfwWindowPtr(), GLFW_MOUSE_BUTTON_LEFT, GLFW_PRESS, GLFW_MOD_CONTROL);
    buttonCallback()(zglfwWindowPtr(), GLFW_MOUSE_BUTTON_4, GLFW_PRESS, GLFW_MOD_SHIFT | GLFW_MOD_ALT);
    EXPECT_EQ(dispatched,
              (std::vector<std::string>{
                  "MouseClick alt=0 ctrl=1 dir=D doubleclick=0 h=800 shift=0 w=1000 which=R x=10 y=20",
                  "MouseClick alt=1 ctrl=0 dir=D doubleclick=0 h=800 shift=1 w=1000 which=M x=10 y=20"}));
    EXPECT_EQ(zMouseMsgRState, 1);
}

TEST_F(MouseMsg, TheWheelIsAKeyAtThePointerAndSidewaysScrollsAreIgnored) {
    spoof("action=MouseMove x=120 y=45 inPixels=1");
    drainQueue();
    zglfwLastActivity = 0;
    scrollCallback()(zglfwWindowPtr(), 0.0, -2.7);
    EXPECT_GT(zglfwGetLastActivity(), 0);
    scrollCallback()(zglfwWindowPtr(), 0.0, 1.0);
    scrollCallback()(zglfwWindowPtr(), 3.0, 0.0);
    EXPECT_EQ(queuedTexts(), (std::vector<std::string>{"Key which=wheelbackward x=120 y=45",
                                                       "Key which=wheelforward x=120 y=45"}));
}

TEST_F(MouseMsg, MotionReachesTheDragReceiverOncePerFrameAtTheLastPosition) {
    ASSERT_EQ(zMouseMsgRequestExclusiveDrag("type=TestDrag"), 1);
    buttonCallback()(zglfwWindowPtr(), GLFW_MOUSE_BUTTON_LEFT, GLFW_PRESS, 0);
    zMouseMsgUpdate();
    cursorCallback()(zglfwWindowPtr(), 100.0, 300.0);
    cursorCallback()(zglfwWindowPtr(), 200.0, 100.0);
    cursorCallback()(zglfwWindowPtr(), 300.0, 50.0);
    EXPECT_EQ(zMouseMsgX, 300);
    EXPECT_EQ(zMouseMsgY, 750);
    zMouseMsgUpdate();
    zMouseMsgUpdate();   // no movement: nothing
    cursorCallback()(zglfwWindowPtr(), 150.5, 350.0);
    zMouseMsgUpdate();
    EXPECT_EQ(queuedTexts(),
              (std::vector<std::string>{
                  "TestDrag alt=0 ctrl=0 h=800 l=1 m=0 r=0 shift=0 w=1000 x=300 y=750 zMouseMsg=1",
                  "TestDrag alt=0 ctrl=0 h=800 l=1 m=0 r=0 shift=0 w=1000 x=150 y=450 zMouseMsg=1"}));
}

// A quick movement over a button and off it, all in one event poll, then a click where the
// pointer came to rest: the click is there, not over the button the movement passed.
TEST_F(MouseMsg, AClickAfterAQuickMovementIsWhereThePointerCameToRest) {
    zMouseMsgUpdate();
    cursorCallback()(zglfwWindowPtr(), 640.0, 200.0);
    cursorCallback()(zglfwWindowPtr(), 383.0, 704.0);
    cursorCallback()(zglfwWindowPtr(), 710.0, 140.0);
    zMouseMsgUpdate();
    buttonCallback()(zglfwWindowPtr(), GLFW_MOUSE_BUTTON_LEFT, GLFW_PRESS, 0);
    scrollCallback()(zglfwWindowPtr(), 0.0, 1.0);
    EXPECT_EQ(dispatched, std::vector<std::string>{
                              "MouseClick alt=0 ctrl=0 dir=D doubleclick=0 h=800 shift=0 w=1000 which=L x=710 y=660"});
    EXPECT_EQ(queuedTexts(), std::vector<std::string>{"Key which=wheelforward x=710 y=660"});
}

TEST_F(MouseMsg, MotionWithoutAButtonGoesToTheMovementRequests) {
    ASSERT_EQ(zMouseMsgRequestExclusiveDrag("type=TestDrag"), 1);
    zMouseMsgUpdate();
    cursorCallback()(zglfwWindowPtr(), 10.0, 790.0);
    zMouseMsgUpdate();
    EXPECT_EQ(queuedTexts(), std::vector<std::string>{});   // no button down, no request
    zMouseMsgRequestMovement("type=TestMove");
    cursorCallback()(zglfwWindowPtr(), 20.0, 780.0);
    zMouseMsgUpdate();
    EXPECT_EQ(queuedTexts(), std::vector<std::string>{
                                 "TestMove alt=0 ctrl=0 h=800 l=0 m=0 r=0 shift=0 w=1000 x=20 y=20 zMouseMsg=1"});
}

TEST_F(MouseMsg, ReleasingADragGoesToItsReceiverAloneAndFreesIt) {
    ASSERT_EQ(zMouseMsgRequestExclusiveDrag("type=TestDrag who='a long name'"), 1);
    EXPECT_EQ(zMouseMsgRequestExclusiveDrag("type=Other"), 0);
    EXPECT_STREQ(zMouseMsgExclusive, "type=TestDrag who='a long name'");
    spoof("action=MouseClick dir=D which=L x=30 y=40 inPixels=1");
    spoof("action=MouseClick dir=U which=L x=35 y=45 inPixels=1");
    EXPECT_EQ(dispatched,
              (std::vector<std::string>{
                  "MouseClick alt=0 ctrl=0 dir=D doubleclick=0 h=800 shift=0 w=1000 which=L x=30 y=40",
                  "TestDrag alt=0 ctrl=0 doubleClick=0 h=800 releaseDrag=1 shift=0 w=1000 which=L who=a long name "
                  "x=35 y=45 zMouseMsg=1"}));
    EXPECT_EQ(zMouseMsgIsExclusiveDrag(), 0);
    EXPECT_EQ(zMouseMsgRequestExclusiveDrag("type=Other"), 1);
}

TEST_F(MouseMsg, ADragReceiverTextLongerThanItsBufferIsRefused) {
    std::string longText = "type=TestDrag name=" + std::string(240, 'n');
    EXPECT_EQ(zMouseMsgRequestExclusiveDrag(longText.c_str()), 0);
    EXPECT_EQ(zMouseMsgIsExclusiveDrag(), 0);
    std::string fits = "type=TestDrag name=" + std::string(236, 'n');   // 255 characters
    EXPECT_EQ(zMouseMsgRequestExclusiveDrag(fits.c_str()), 1);
    // The release text around it is longer than 256 bytes and still arrives whole.
    spoof("action=MouseClick dir=U which=R x=1 y=2 inPixels=1");
    ASSERT_EQ(dispatched.size(), 1u);
    EXPECT_NE(dispatched[0].find(std::string(236, 'n') + " releaseDrag=1 shift=0 w=1000 which=R x=1 y=2"),
              std::string::npos);
}

// Typed input and a click out of one event poll: the click is queued behind the input, in
// its turn, instead of reaching the widgets before it; after the frame's upkeep a click is
// dispatched at once again. A wheel step before a click is no typed input: the click still
// goes at once to what the last frame showed under it.
TEST_F(MouseMsg, AClickAfterTypedInputInTheSamePollWaitsItsTurn) {
    struct Case {
        const char* what;
        void (*input)();
        const char* queued;
    } cases[] = {
        {"a character", [] { zglfw3CharHandler(zglfwWindowPtr(), 'x', 0); }, "Key alt=0 ctrl=0 shift=0 which=x"},
        {"a key press", [] { zglfw3KeyHandler(zglfwWindowPtr(), GLFW_KEY_ENTER, 0, GLFW_PRESS, 0); },
         "KeyDown which=\n"},
        {"a key release", [] { zglfw3KeyHandler(zglfwWindowPtr(), GLFW_KEY_ENTER, 0, GLFW_RELEASE, 0); },
         "KeyUp which=\n"},
    };
    for (const Case& c : cases) {
        zMouseMsgUpdate();
        zMouseMsgX = 10;
        zMouseMsgY = 20;
        c.input();
        buttonCallback()(zglfwWindowPtr(), GLFW_MOUSE_BUTTON_LEFT, GLFW_PRESS, GLFW_MOD_SHIFT);
        std::vector<std::string> q = queuedTexts();
        EXPECT_EQ(dispatched, std::vector<std::string>{}) << c.what;
        ASSERT_GE(q.size(), 2u) << c.what;
        EXPECT_EQ(q.front(), c.queued) << c.what;
        EXPECT_EQ(q.back(),
                  "MouseClickInTurn alt=0 ctrl=0 dir=D doubleclick=0 h=800 shift=1 w=1000 which=L x=10 y=20")
            << c.what;
        buttonCallback()(zglfwWindowPtr(), GLFW_MOUSE_BUTTON_LEFT, GLFW_RELEASE, 0);
        drainQueue();
        zMouseMsgUpdate();
        buttonCallback()(zglfwWindowPtr(), GLFW_MOUSE_BUTTON_LEFT, GLFW_PRESS, 0);
        buttonCallback()(zglfwWindowPtr(), GLFW_MOUSE_BUTTON_LEFT, GLFW_RELEASE, 0);
        EXPECT_EQ(dispatched.size(), 2u) << c.what;
        EXPECT_EQ(queuedTexts(), std::vector<std::string>{}) << c.what;
        dispatched.clear();
        zMouseMsgLState = 0;
    }
    zMouseMsgUpdate();
    scrollCallback()(zglfwWindowPtr(), 0.0, 1.0);
    buttonCallback()(zglfwWindowPtr(), GLFW_MOUSE_BUTTON_LEFT, GLFW_PRESS, 0);
    EXPECT_EQ(dispatched.size(), 1u);
    EXPECT_EQ(queuedTexts(), std::vector<std::string>{"Key which=wheelforward x=10 y=20"});
}

// A click that waited its turn is delivered as the window would have delivered it then: a
// press as "MouseClick"; a release to the receiver its own press gave the drag to. Fields
// no button event has are ignored.
TEST_F(MouseMsg, AClickInTurnIsDeliveredAsItsButtonEventWouldBe) {
    const char* press = "type=MouseClickInTurn dir=D which=L x=5 y=6 shift=0 ctrl=1 alt=0 w=1000 h=800 doubleclick=1";
    zMsgQueue("%s", press);
    zMsgDispatch(zTimeNow());
    ASSERT_EQ(zMouseMsgRequestExclusiveDrag("type=TestDrag"), 1);
    zMsgQueue("type=MouseClickInTurn dir=U which=L x=7 y=8 shift=0 ctrl=0 alt=1 w=1000 h=800 doubleclick=0");
    zMsgDispatch(zTimeNow());
    for (const char* bad : {"dir=X which=L", "dir=D which=Q", "dir= which=L", "dir=D"}) {
        zMsgQueue("type=MouseClickInTurn %s x=1 y=1", bad);
        zMsgDispatch(zTimeNow());
    }
    EXPECT_EQ(dispatched,
              (std::vector<std::string>{
                  "MouseClick alt=0 ctrl=1 dir=D doubleclick=1 h=800 shift=0 w=1000 which=L x=5 y=6",
                  "TestDrag alt=1 ctrl=0 doubleClick=0 h=800 releaseDrag=1 shift=0 w=1000 which=L x=7 y=8 zMouseMsg=1"}));
    EXPECT_EQ(zMouseMsgIsExclusiveDrag(), 0);
}

// One button event at a time in milliseconds: the doubleclick flag it reports.
struct ClickStep {
    int ms;
    int button;
    int action;
    int doubleclick;
};

struct DoubleClickCase {
    const char* what;
    std::vector<ClickStep> steps;
};

TEST_F(MouseMsg, DoubleClicksAreMeasuredPressToPressOfTheSameButton) {
    const int L = GLFW_MOUSE_BUTTON_LEFT, R = GLFW_MOUSE_BUTTON_RIGHT, P = GLFW_PRESS, U = GLFW_RELEASE;
    const DoubleClickCase cases[] = {
        {"second press 150 ms later", {{0, L, P, 0}, {60, L, U, 0}, {150, L, P, 1}, {200, L, U, 1}}},
        {"second press 400 ms later", {{0, L, P, 0}, {60, L, U, 0}, {400, L, P, 0}}},
        {"second press 5 ms later", {{0, L, P, 0}, {2, L, U, 0}, {5, L, P, 0}}},
        {"a click's own release", {{0, L, P, 0}, {150, L, U, 0}}},
        {"left then right", {{0, L, P, 0}, {50, L, U, 0}, {150, R, P, 0}}},
        {"right press between two left presses", {{0, L, P, 0}, {100, R, P, 0}, {200, L, P, 1}}},
    };
    long long start = fakeMicros;
    for (const DoubleClickCase& c : cases) {
        start += 10000000;   // ten seconds apart, as the tests are
        for (const ClickStep& s : c.steps) {
            fakeMicros = start + s.ms * 1000LL;
            dispatched.clear();
            buttonCallback()(zglfwWindowPtr(), s.button, s.action, 0);
            ASSERT_EQ(dispatched.size(), 1u);
            std::string flag = "doubleclick=" + std::to_string(s.doubleclick);
            EXPECT_NE(dispatched[0].find(flag), std::string::npos) << c.what << " at " << s.ms << " ms";
        }
    }
}

}  // namespace
