// main_frame.cpp: one frame of the loop, the plug-in switch, the frame's drawing and
// its own message handlers.
#include <GL/gl.h>
#include <GLFW/glfw3.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "main.h"
#include "zconsole.h"
#include "zglfw3tools.h"
#include "zgltools.h"
#include "zmousemsg_glfw3.h"
#include "zmsg.h"
#include "zmsgzocket.h"
#include "zplugin.h"
#include "zprofglgui.h"
#include "ztime.h"
#include "ztrace.h"
#include "zui.h"
#include "zui_framecopy.h"
#include "zvars.h"
#include "zviewpoint.h"
#include "zwake.h"

int copyPixels = -1;
int frameIdle = 0;
double frameIdleWaitLimit = 1.0;
int frameWorkPending = 0;
int drawNextFrame = 0;

namespace {

// Geometry seen by the last frame; -1 makes the first frame treat it as new.
struct SeenGeometry {
    int x = -1, y = -1, w = -1, h = -1;
};
SeenGeometry lastWindow, lastConsole;

unsigned deliveredAtDraw = 0;

int profToggleRequest = 0;
int profDumpRequest = 0;

ZHashTable* pluginExports(const char* name) {
    if (!zPlugins || !name || !name[0]) return nullptr;
    return (ZHashTable*)zPlugins->getp(name);
}

typedef void (*PluginFn)();

void callExport(const char* plugin, const char* exportName) {
    ZHashTable* exports = pluginExports(plugin);
    if (!exports) return;
    if (PluginFn f = (PluginFn)exports->getp(exportName)) f();
}

typedef int (*PluginQuestionFn)();

// 1 unless the running plug-in's "quitRequest" answers 0.
int pluginAllowsQuit() {
    ZHashTable* exports = pluginExports(curPlugin);
    PluginQuestionFn ask = exports ? (PluginQuestionFn)exports->getp("quitRequest") : nullptr;
    return !ask || ask();
}

// Window geometry: viewport, re-layout and the saved position follow a change.
void followWindowGeometry() {
    int x = zglfw3_window.x, y = zglfw3_window.y, w = zglfw3_window.w, h = zglfw3_window.h;
    if (x == lastWindow.x && y == lastWindow.y && w == lastWindow.w && h == lastWindow.h) return;
    int fbw = 0, fbh = 0;
    zglfwGetFrameBufferSize(fbw, fbh);
    if (w && h) {
        glViewport(0, 0, fbw, fbh);
        glScissor(0, 0, fbw, fbh);
    } else {
        trace("skipping glViewport(0,0,0,0).\n");
    }
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    if (w != lastWindow.w || h != lastWindow.h) ZUI::zuiReshape((float)fbw, (float)fbh);
    if (w && h) writeWindowPos();
    lastWindow = {x, y, w, h};
}

// An idle frame draws at most once a second, and only what changed.
int idleFrameQuiet(double lastDrawn) {
    return frameIdle && (zTimeNow() - lastDrawn < 1.0 || !frameChangedSinceDrawn());
}

int queueEmpty() {
    if (zMsgMutex) zMsgMutex(1);
    int empty = zMsgRead == zMsgWrite;
    if (zMsgMutex) zMsgMutex(0);
    return empty;
}

// An idle frame that does not draw waits until the next thing due.
double idleWaitSeconds(double lastDrawn) {
    double s = frameIdleWaitLimit;
    if (frameChangedSinceDrawn()) s = std::min(s, lastDrawn + 1.0 - zTimeNow());
    if (!queueEmpty()) s = std::min(s, frameHeldMessageWait);
    return std::max(s, 0.0);
}

// Input from the display or a message socket, or a wake from another thread, ends the
// wait: a peer's message is read at once, as a key press is.
void idleWait(double seconds, unsigned wakesSeen) {
    // Input read off the descriptor during the frame waits in the connection's queue: the
    // descriptor would not end the wait, and a close request would sit there unseen.
    if (zglfwEventsQueued() > 0) return;
    std::vector<int> fds = ZMsgZocket::listedFds();
    fds.push_back(zglfwDisplayFd());
    zWakeWait(fds.data(), (int)fds.size(), seconds, wakesSeen);
}

// While workers compute, an input is drawn at once and other changes wait for the interval.
int workFrameQuiet(double lastDrawn) {
    if (!frameWorkPending || zglfwGetLastActivity() > lastDrawn) return 0;
    return !frameChangedSinceDrawn() || zTimeNow() - lastDrawn < frameWorkDrawInterval;
}

void followConsoleGeometry() {
    if (!zconsoleExists) return;
    SeenGeometry c = lastConsole;
    zconsoleGetPosition(c.x, c.y, c.w, c.h);
    if (c.x == lastConsole.x && c.y == lastConsole.y && c.w == lastConsole.w && c.h == lastConsole.h) return;
    writeConsolePos();
    lastConsole = c;
}

}  // namespace

// ---------------------------------------------------------------------------
// Plug-in switch
// ---------------------------------------------------------------------------

void pluginMaintain() {
    if (!newPlugin[0] || !pluginExports(newPlugin)) return;
    zMsgQueue("type=ZUIVarEdit_Clear toZUI=pluginVars");
    zMsgDispatch(zTime);
    ZHashTable* running = pluginExports(curPlugin);
    if (running && running->getp("shutdown")) {
        ((PluginFn)running->getp("shutdown"))();
        ZUI::zuiGarbageCollect();
    }
    if (ZUI* extra = ZUI::zuiFindByName("pluginExtraZUI")) extra->killChildren();
    zMsgQueue("type=ZUISet key=selected val=0 toZUIGroup=pluginChoiceButtons");
    zMsgQueue("type=ZUIVarEdit_Add toZUI=pluginVars regexp='^%c%s_.*'", toupper((unsigned char)newPlugin[0]),
              newPlugin + 1);
    zMsgQueue("type=ZUIVarEdit_Sort which=order toZUI=pluginVars");
    zMsgQueue("type=PluginChanged");
    zMsgQueue("type=PluginLoadZUI");
    if (ZUI* view = ZUI::zuiFindByName("pluginPanel")) view->putS("plugin", newPlugin);
    snprintf(curPlugin, sizeof curPlugin, "%s", newPlugin);
    newPlugin[0] = 0;
    // The new plug-in's panel is drawn whole, not over the old one's picture.
    zuiFrameCopyForget();
    userLocalRefresh();
    zviewpointReset();
    callExport(curPlugin, "startup");
}

// ---------------------------------------------------------------------------
// Drawing
// ---------------------------------------------------------------------------

void render() {
    glMatrixMode(GL_TEXTURE);
    glLoadIdentity();
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glTranslatef(-1, -1, 0);
    glScalef(2, 2, 1);
    glDisable(GL_DEPTH_TEST);
    if (copyPixels == -1 && useDirtyRects) {
        // "copyPixels = 0" in a configuration file keeps every frame drawn whole.
        copyPixels = options.has("copyPixels") ? options.getI("copyPixels", 0) : 1;
        trace("copyPixels has been set to %d\n", copyPixels);
    }
    int fbw = 0, fbh = 0;
    zglfwGetFrameBufferSize(fbw, fbh);
    int intoCopy = useDirtyRects && copyPixels > 0 && zuiFrameCopyBind(fbw, fbh);
    // Only a copy that holds the last frame lets the tree draw just its dirty rectangles;
    // a frame drawn without it leaves the copy behind.
    zuiPreviousFrameKept = intoCopy && zuiFrameCopyKept();
    if (!intoCopy) zuiFrameCopyForget();
    if (ZUI* root = ZUI::zuiFindByName("root")) ZUI::zuiRenderTree(root);
    if (intoCopy) zuiFrameCopyShow();
}

// ---------------------------------------------------------------------------
// One frame
// ---------------------------------------------------------------------------

int frameChangedSinceDrawn() {
    return zMsgDelivered != deliveredAtDraw || dirtyRectCount > 0 || ZUI::zuiLayoutRequest || ZUI::postLayoutRender;
}

void mainFrameResetGeometry() {
    lastWindow = SeenGeometry();
    lastConsole = SeenGeometry();
}

void mainLoop() {
    zMouseMsgUpdate();
    zTimeTick();
    ZMsgZocket::readList();
    pluginMaintain();
    zMsgDispatch(zTime);
    ZUI::zuiUpdate(zTime);
}

int mainFrame() {
    // Whatever another thread hands over from here on ends this frame's idle wait.
    unsigned wakesSeen = zWakeCount();
    glfwPollEvents();
    bool closing = zglfwWindowCloseSignaled();
    // The running plug-in may hold the end back to ask about unsaved work; it sends
    // "QuitApp" again once the user has answered.
    if (closing && !pluginAllowsQuit()) {
        trace("Close held: the plug-in asks first\n");
        zglfwCancelClose();
        closing = zglfwWindowCloseSignaled();
    }
    if (profToggleRequest) {
        zprofGLGUIToggle();
        profToggleRequest = 0;
    }
    // Processor time, not the clock: an idle plug-in sleeps inside the frame, and that
    // must not count as work.
    double begun = zTimeThreadCpuSeconds();
    mainLoop();
    followWindowGeometry();
    followConsoleGeometry();
    double worked = zTimeThreadCpuSeconds() - begun;
    if (closing) return 0;
    static double lastDrawn = 0;
    static int idledBefore = 0;
    if (frameIdle && !idledBefore) mainMemorySettleInBackground();
    idledBefore = frameIdle;
    int idle = idleFrameQuiet(lastDrawn), waiting = !idle && workFrameQuiet(lastDrawn);
    int deferred = !drawNextFrame && worked > frameHeavyDrawDefer;
    int quiet = !drawNextFrame && (idle || waiting || deferred);
    frameIdle = 0;
    frameWorkPending = 0;
    drawNextFrame = deferred;
    if (quiet) {
        // The frame left out draws at once, not after an idle wait.
        if (deferred) return 1;
        // Waiting for workers would otherwise spin.
        if (waiting) zTimeSleepMils(frameWorkWaitMs);
        else idleWait(idleWaitSeconds(lastDrawn), wakesSeen);
        return 1;
    }
    lastDrawn = zTimeNow();
    render();
    deliveredAtDraw = zMsgDelivered;
    // Without dirty rectangles the whole tree was drawn: what was marked is on screen.
    if (!useDirtyRects) dirtyRectCount = 0;
    if (zprofGLGUIVisible) {
        zglPixelMatrixInvertedFirstQuadrant();
        glColor3ub(255, 255, 255);
        glBegin(GL_QUADS);
        glVertex2i(0, 0);
        glVertex2i(300, 0);
        glVertex2i(300, 300);
        glVertex2i(0, 300);
        glEnd();
        glColor3ub(0, 0, 0);
        zprofGLGUIRender(0);
    }
    if (profDumpRequest) {
        zprofGLGUIDumpRecurse();
        profDumpRequest = 0;
    }
    glFlush();
    zglfwSwapBuffers();
    return 1;
}

// ---------------------------------------------------------------------------
// Handlers
// ---------------------------------------------------------------------------

void handlePluginChange(ZHashTable* msg) {
    const char* which = msg->getS("which", "");
    if (!which[0] || !strcmp(which, curPlugin)) return;
    snprintf(newPlugin, sizeof newPlugin, "%s", which);
}

void handleBuildPluginChoiceButton(ZHashTable*) {
    ZUI* panel = ZUI::zuiFindByName("pluginButtonPanel");
    if (!panel) return;
    std::vector<std::string> names;
    int i = -1;
    ZHashTable* exports = nullptr;
    while (names.size() < 128 && zPluginEnum(i, exports)) {
        const char* n = exports->getS("name", nullptr);
        if (n) names.push_back(std::string(n).substr(0, 31));
    }
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        return strcmp(a.c_str(), b.c_str()) < 0;
    });
    panel->putI("table_cols", names.size() > 20 ? 3 : 2);
    int major = 5, minor = 1;
    for (const std::string& n : names) {
        if (n == "null") continue;
        ZUI* b = ZUI::factory(nullptr, "ZUIButton");
        b->putS("text", n.c_str());
        b->putKeyStr("keyBinding", "%d.%d", major, minor);
        b->putKeyStr("sendMsg", "type=PluginChange which=%s", n.c_str());
        b->attachTo(panel);
        if (++minor == 10) {
            minor = 0;
            major++;
        }
    }
}

void handleQuitApp(ZHashTable*) { zglfwSignalClose(); }

void handleSetVar(ZHashTable* msg) {
    ZVarPtr* v = zVarsLookup(msg->getS("key", ""));
    if (!v) return;
    double value = v->getDouble();
    if (msg->has("val")) value = msg->getD("val", 0);
    else if (msg->has("toggle")) value = value == 0 ? 1 : 0;
    else if (msg->has("delta")) value += msg->getD("delta", 0);
    else if (msg->has("scale")) value *= msg->getD("scale", 1);
    v->setFromDouble(value);
    if (msg->getI("reset", 0)) v->resetDefault();
}

void handleToggleConsole(ZHashTable*) {
    if (zconsoleIsVisible()) {
        zconsoleHide();
    } else {
        zconsoleShow(1);
        zconsolePositionAt(0, 0, 800, 1000);
    }
}

void handleZProfToggle(ZHashTable*) { profToggleRequest = 1; }
void handleZProfDump(ZHashTable*) { profDumpRequest = 1; }
void handleZProfResetAvg(ZHashTable*) {}

ZMsgRegister gPluginChangeRegister("PluginChange", handlePluginChange);
ZMsgRegister gBuildPluginChoiceRegister("BuildPluginChoiceButton", handleBuildPluginChoiceButton);
ZMsgRegister gQuitAppRegister("QuitApp", handleQuitApp);
ZMsgRegister gSetVarRegister("SetVar", handleSetVar);
ZMsgRegister gToggleConsoleRegister("ToggleConsole", handleToggleConsole);
ZMsgRegister gZProfToggleRegister("ZProfToggle", handleZProfToggle);
ZMsgRegister gZProfDumpRegister("ZProfDump", handleZProfDump);
ZMsgRegister gZProfResetAvgRegister("ZProfResetAvg", handleZProfResetAvg);
