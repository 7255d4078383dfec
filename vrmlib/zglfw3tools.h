// zglfw3tools.h: the program's one window and its OpenGL context over GLFW 3, its
// remembered geometry, the monitor, and keyboard input turned into messages.
//
// Sections:
//   Records        - the window and monitor records, the last user activity
//   Life cycle     - initialise, create, destroy, the error callback
//   Callbacks      - registration and the refresh, key and character callbacks
//   Geometry       - sizes and positions, remembered and asked of GLFW
//   Queries        - modifiers, monitor, handles, platform hooks
//
// Keys become "KeyDown" / "Key" / "KeyUp" messages queued for the frame's dispatch;
// nothing here dispatches. Main thread only: GLFW calls the callbacks inside the
// frame's event poll.
#pragma once

struct GLFWwindow;
struct GLFWmonitor;
struct ZFilePanelArea;

// ---------------------------------------------------------------------------
// Records
// ---------------------------------------------------------------------------

// The one window: remembered content-area geometry in screen points, its scaling
// and the GLFW handle (null when there is no window).
struct ZGLFW3Window {
    int x = -1, y = -1;
    int w = -1, h = -1;
    float scalingFactor = 1.0f;   // frame-buffer width / window width, integer quotient
    bool fullScreen = false;
    GLFWwindow* ptr = nullptr;
};

// The primary monitor's work area and horizontal content scale.
struct ZGLFW3Monitor {
    int x = -1, y = -1;
    int w = -1, h = -1;
    float scale = 1.0f;
    GLFWmonitor* ptr = nullptr;
};

extern ZGLFW3Window zglfw3_window;
extern ZGLFW3Monitor zglfw3_monitor;

// zTimeNow() of the last key, character, mouse button, cursor or scroll event.
extern double zglfwLastActivity;

// 1 from a key or character message queued by the event poll until the frame's
// upkeep before its dispatch (zMouseMsgUpdate) clears it: a click that follows
// such input in the same poll is queued behind it instead of dispatched at once,
// so that what was typed before the click reaches the widget it was typed into.
// (A wheel step does not count: a click meant for what the last frame showed
// must not land on what the step scrolls there.)
extern int zglfwInputQueued;

// ---------------------------------------------------------------------------
// Life cycle
// ---------------------------------------------------------------------------

// Installs the error callback, initialises GLFW and reads the primary monitor.
// Returns 1, or 0 when GLFW cannot start (no display): traced.
int zglfwInitialize();

// Creates, sets up and shows the window; a second window is refused (traced).
// A window GLFW cannot create ends the program: nothing can run without it.
void zglfwCreateWindow(int width, int height, const char* title, bool fullScreen);

// Destroys the window (if any) and terminates GLFW. Never call it from a callback.
void zglfwDestroyWindow();

// Marks every library loaded so far, the GL driver that a window's context brought in
// among them, never to be unloaded. The software driver keeps what its one-time set-up
// allocates in its own globals: unloaded as GLFW terminates, it would leave those blocks
// held by nothing, and the leak checker at exit reports them from a module it cannot
// name. zglfwCreateWindow calls it; a window made with GLFW directly calls it itself.
void zglfwKeepLibrariesLoaded();

// GLFW's error callback: traces the error. A fatal error (GLFW out of memory) is
// only recorded: the window then reports a close request, so the frame loop ends
// and tears it down at shutdown; GLFW must not be terminated inside a callback.
void zglfwErrorCallback(int code, const char* text);

// 1 after a fatal GLFW error.
int zglfwFatalErrorPending();

// ---------------------------------------------------------------------------
// Callbacks
// ---------------------------------------------------------------------------

typedef void (*ZGLFWMouseButtonFn)(GLFWwindow*, int button, int action, int mods);
typedef void (*ZGLFWCursorPosFn)(GLFWwindow*, double x, double y);
typedef void (*ZGLFWScrollFn)(GLFWwindow*, double dx, double dy);
typedef void (*ZGLFWCloseFn)(GLFWwindow*);

// Installs the refresh, character, key and close callbacks on the window; the close
// callback traces each close the window system passes on.
void zglfwRegisterCallbacks();
// Installs the mouse callbacks (used by the mouse messages).
void zglfwRegisterMouseCallbacks(ZGLFWMouseButtonFn button, ZGLFWCursorPosFn cursor,
                                 ZGLFWScrollFn scroll);
void zglfwSetWindowCloseCallback(ZGLFWCloseFn callback);

// Remembers the window's position and size, recomputes the scaling, then calls
// zglfwRefreshRedraw when it is set.
void zglfwWindowRefreshHandler(GLFWwindow* window);
// Marks the whole window for drawing after a refresh; whatever draws into the window
// installs it (the widget tree does, zui_render.cpp). Null: nothing is marked.
extern void (*zglfwRefreshRedraw)();
// Queues "KeyDown" (and "Key" for keys that have no character) or "KeyUp".
void zglfw3KeyHandler(GLFWwindow* window, int key, int scancode, int action, int mods);
// Queues a "Key" for a typed character up to U+00FF; other characters are dropped.
void zglfw3CharHandler(GLFWwindow* window, unsigned int codepoint, int mods);

// The key's message name (null for GLFW's unidentified key) and whether it also
// produces a "Key" message; the name stays valid until the next call.
const char* zglfwKeyName(int key, int mods, int* alsoKey);

// ---------------------------------------------------------------------------
// Geometry
// ---------------------------------------------------------------------------

void zglfwSignalClose();
// Takes back a close the window or QuitApp asked for (a plug-in asks the user first).
void zglfwCancelClose();
// True when there is no window, its close flag is set, or a fatal error is pending.
bool zglfwWindowCloseSignaled();
void zglfwSwapBuffers();
void zglfwMakeContextCurrent();

// Set and remember.
void zglfwSetWindowSize(int width, int height);
void zglfwSetWindowPos(int x, int y);
// The window's geometry: with a window it is asked of GLFW first (a moved window
// sends no refresh) and remembered; without one, the remembered values.
void zglfwGetWindowGeom(int& x, int& y, int& w, int& h);
void zglfwGetWindowGeomOfClientArea(int& x, int& y, int& w, int& h);
// Asked of GLFW directly; untouched outputs without a window.
void zglfwGetWindowSize(int& w, int& h);
void zglfwGetWindowPos(int& x, int& y);
void zglfwGetFrameBufferSize(int& w, int& h);
// The window manager's decorations around the window; untouched outputs without a window.
void zglfwGetWindowFrameSize(int& left, int& top, int& right, int& bottom);
// The primary monitor's work-area size.
void zglfwGetFullScreenSize(int& w, int& h);

// ---------------------------------------------------------------------------
// Queries
// ---------------------------------------------------------------------------

int zglfwGetMonitorCount();
float zglfwGetScalingFactor();
// 1 while the left or right key of that modifier is down.
int zglfwGetShift();
int zglfwGetCtrl();
int zglfwGetAlt();
int zglfwGetSuper();
void zglfwSetWindowTitle(const char* title);
GLFWwindow* zglfwWindowPtr();
bool zglfwWindowInitialized();
void zglfwTouchLastActivity();
double zglfwGetLastActivity();

// The display connection's descriptor, for a frame that waits for input: -1 without a
// window or on a platform whose display has none.
int zglfwDisplayFd();
// Events the display connection has already read from its descriptor and not yet handed to
// the window system: a call that waits for a reply (a buffer swap, a geometry query) reads
// whatever came before it, a close request too, and the descriptor then shows nothing.
int zglfwEventsQueued();

// The work area of the monitor that holds the window's centre (else the primary one):
// where a file panel opens. Returns 0 without a window.
int zglfwPanelArea(ZFilePanelArea* area);

// One look at the shown top-level windows of process pid: one that reaches outside area
// is shrunk to the area less the panel margin and centred in it. Returns 1 when the
// process shows a window and every one lay inside already; 0 otherwise or without a window.
int zglfwKeepProcessWindowInside(int pid, const ZFilePanelArea* area);

// The process a top-level window (an X window id) says it belongs to: -1 without a window
// of ours, when it says none, or when it no longer exists (another client's window may go
// at any moment; that ends nothing).
int zglfwWindowPid(unsigned long window);

// Platform hooks this platform does not have.
void* zglfwGetNativeWindowHandle();
int zglfwWinGetWindowStyle();
void zglfwWinSetWindowStyle(int style);
void zglfwSetMaskingWindow(int on);
void zglfwInitRemoteControlIntercept();
