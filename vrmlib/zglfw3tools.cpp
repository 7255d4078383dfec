// zglfw3tools.cpp: the GLFW window wrapper and the keyboard messages.
#include "zglfw3tools.h"

#include <GLFW/glfw3.h>
#include <dlfcn.h>
#include <link.h>

#include <cstdio>

#include "filedialog_native.h"
#include "zhashtable.h"
#include "zmsg.h"
#include "zplatform.h"
#include "ztime.h"
#include "ztrace.h"

// Shared state of the functions below: ptr is set by zglfwCreateWindow and cleared by
// zglfwDestroyWindow, and is tested before GLFW calls that need a window. The remembered geometry
// is not reset on destruction, so it can still be read afterwards.
ZGLFW3Window zglfw3_window;
ZGLFW3Monitor zglfw3_monitor;
double zglfwLastActivity = 0.0;
int zglfwInputQueued = 0;
void (*zglfwRefreshRedraw)() = nullptr;

namespace {

// Raised by zglfwErrorCallback and read by zglfwWindowCloseSignaled, which makes it look like a
// close request. It is lowered when the window is destroyed, so a later window does not start out
// as closing.
int fatalErrorPending = 0;

// The desktop clipboard through GLFW, installed while the window exists.
void clipboardSet(const char* text) {
    if (zglfw3_window.ptr) glfwSetClipboardString(zglfw3_window.ptr, text);
}
const char* clipboardGet() {
    // The string belongs to GLFW, so the caller must not free it, and a later clipboard call may
    // replace it.
    return zglfw3_window.ptr ? glfwGetClipboardString(zglfw3_window.ptr) : nullptr;
}

// Integer quotient, as the interface scale must be a whole number of pixels per point.
float scalingOf(int frameBufferW, int windowW) {
    // A width of zero or less keeps the last factor instead of dividing by zero.
    if (windowW <= 0) return zglfw3_window.scalingFactor;
    // The division is done on ints before the cast: 2880 / 1440 gives 2.0, while 2160 / 1440 gives
    // 1.0 and not 1.5.
    return (float)(frameBufferW / windowW);
}

void readMonitor() {
    GLFWmonitor* m = glfwGetPrimaryMonitor();
    zglfw3_monitor.ptr = m;
    // With no monitor connected the record keeps the sizes it had, -1 at first.
    if (!m) return;
    glfwGetMonitorWorkarea(m, &zglfw3_monitor.x, &zglfw3_monitor.y, &zglfw3_monitor.w,
                           &zglfw3_monitor.h);
    // The vertical scale is received only because the call delivers both; the record keeps the
    // horizontal one.
    float ys = 1.0f;
    glfwGetMonitorContentScale(m, &zglfw3_monitor.scale, &ys);
}

void setWindowHints() {
    // GLFW keeps hints from one window to the next, so they go back to their defaults before these
    // are set.
    glfwDefaultWindowHints();
    // The window stays hidden until zglfwCreateWindow has made its context current and set its
    // input modes; glfwShowWindow then reveals it.
    glfwWindowHint(GLFW_VISIBLE, 0);
    glfwWindowHint(GLFW_DEPTH_BITS, 16);
    glfwWindowHint(GLFW_ACCUM_RED_BITS, 8);
    glfwWindowHint(GLFW_ACCUM_GREEN_BITS, 8);
    glfwWindowHint(GLFW_ACCUM_BLUE_BITS, 8);
    glfwWindowHint(GLFW_ACCUM_ALPHA_BITS, 8);
    glfwWindowHint(GLFW_SCALE_TO_MONITOR, 1);
    // Only the desktop platform with full-resolution frame buffers reads these.
    glfwWindowHint(GLFW_COCOA_RETINA_FRAMEBUFFER, 0);
    glfwWindowHint(GLFW_COCOA_GRAPHICS_SWITCHING, 0);
}

// Asks GLFW for the key state it holds now, not for the mods of an event, so the answer is as
// fresh as the last event poll. Without a window it reports the key as up.
int modifierDown(int left, int right) {
    GLFWwindow* w = zglfw3_window.ptr;
    if (!w) return 0;
    return (glfwGetKey(w, left) == GLFW_PRESS || glfwGetKey(w, right) == GLFW_PRESS) ? 1 : 0;
}

// Names of the keys that have no character of their own; "Key" says whether they
// also send a "Key" message.
struct NamedKey {
    int key;
    const char* name;
    // 0 for space and the keypad's operators: they produce a character, so zglfw3CharHandler sends
    // their "Key" and a second one from the key handler would double it.
    int alsoKey;
};

// zglfwKeyName searches this table before it tries the key ranges, and the first match wins. Space
// would otherwise fall into the printable range; found here, it stays " " even while ctrl is held.
const NamedKey kNamedKeys[] = {
    {GLFW_KEY_SPACE, " ", 0},
    {GLFW_KEY_ESCAPE, "escape", 1},
    {GLFW_KEY_ENTER, "\n", 1},
    {GLFW_KEY_KP_ENTER, "\n", 1},
    {13, "\n", 1},
    {GLFW_KEY_TAB, "tab", 1},
    {GLFW_KEY_BACKSPACE, "backspace", 1},
    {GLFW_KEY_INSERT, "insert", 1},
    {GLFW_KEY_DELETE, "delete", 1},
    {GLFW_KEY_RIGHT, "right", 1},
    {GLFW_KEY_LEFT, "left", 1},
    {GLFW_KEY_DOWN, "down", 1},
    {GLFW_KEY_UP, "up", 1},
    {GLFW_KEY_PAGE_UP, "pageup", 1},
    {GLFW_KEY_PAGE_DOWN, "pagedown", 1},
    {GLFW_KEY_HOME, "home", 1},
    {GLFW_KEY_END, "end", 1},
    {GLFW_KEY_CAPS_LOCK, "casplock", 1},   // so spelled: bindings use this name
    {GLFW_KEY_SCROLL_LOCK, "scrolllock", 1},
    {GLFW_KEY_NUM_LOCK, "numlock", 1},
    {GLFW_KEY_PAUSE, "pause", 1},
    {GLFW_KEY_KP_DECIMAL, ".", 0},
    {GLFW_KEY_KP_DIVIDE, "/", 0},
    {GLFW_KEY_KP_MULTIPLY, "*", 0},
    {GLFW_KEY_KP_SUBTRACT, "-", 0},
    {GLFW_KEY_KP_ADD, "+", 0},
    {GLFW_KEY_KP_EQUAL, "=", 0},
    {GLFW_KEY_MENU, "menu", 1},
};

// A printable key: its character, with a modifier prefix when one is held.
const char* printableKeyName(int key, int mods, int* alsoKey) {
    // The result points into this buffer, which the next printable key on the same thread
    // overwrites. The longest name, "ctrl_" with one character and the terminator, takes 7 bytes.
    thread_local char name[16];
    char c = (char)key;
    // GLFW reports letter keys by their capital whatever the shift state, so the case is settled
    // here: A without shift gives "a". Other keys keep their unshifted character, so shift+1 is
    // still "1".
    if (c >= 'A' && c <= 'Z' && !(mods & GLFW_MOD_SHIFT)) c = (char)(c - 'A' + 'a');
    const char* prefix = "";
    // One prefix at most, with ctrl before alt before super: ctrl+alt+A gives "ctrl_a" and
    // ctrl+shift+A gives "ctrl_A". A prefix also turns alsoKey on, so the key handler sends the
    // "Key" itself; a plain "a" is left to the character callback.
    if (mods & GLFW_MOD_CONTROL) prefix = "ctrl_";
    else if (mods & GLFW_MOD_ALT) prefix = "alt_";
    else if (mods & GLFW_MOD_SUPER) prefix = "cmd_";
    *alsoKey = *prefix ? 1 : 0;
    snprintf(name, sizeof name, "%s%c", prefix, c);
    return name;
}

// A message of text values built by its setters, so that no character of a key
// name (quotes, backslashes) can change the message's shape.
ZHashTable* keyMessage(const char* type, const char* which) {
    // Built on the heap and handed to zMsgQueue by the handlers, which do not touch or free it
    // afterwards.
    ZHashTable* m = new ZHashTable(64);
    m->putS("type", type);
    m->putS("which", which);
    return m;
}

// Callers pass a masked bit, not a truth value: GLFW_MOD_CONTROL is 2 when set, and it still has
// to be written as "1".
void putFlag(ZHashTable* m, const char* key, int on) { m->putS(key, on ? "1" : "0"); }

// A close the window system passes on (a window manager's close box) is traced, so that a
// close the program does not act on can be told from one that never reached it.
void closeRequested(GLFWwindow*) { trace("Close requested by the window system\n"); }

// The window callbacks go to; null (traced) before there is one.
GLFWwindow* windowForCallbacks() {
    // Registering on a null window would be an error in GLFW, so both registration functions stop
    // when this returns null.
    if (!zglfw3_window.ptr)
        trace("GLFW Error - CANNOT REGISTER CALLBACKS WITHOUT CREATING A WINDOW FIRST.\n");
    return zglfw3_window.ptr;
}

}  // namespace

// ---------------------------------------------------------------------------
// Life cycle
// ---------------------------------------------------------------------------

int zglfwInitialize() {
    // Installed before glfwInit, which GLFW permits, so that the reason for a failed start is
    // traced as well.
    glfwSetErrorCallback(zglfwErrorCallback);
    if (!glfwInit()) {
        trace("glfwInit() failed: no window system.\n");
        return 0;
    }
    trace("glfwInit() done.\n");
    trace("openGL version %s.\n", glfwGetVersionString());
    // Monitors can be asked about only once GLFW is initialised. This is the one place that reads
    // the record, so later monitor changes do not reach it.
    readMonitor();
    trace("GLFW3 wrapper initialization successful.\n");
    trace(" Detected monitor resolution [%d x %d] at scaling factor %.2f.\n", zglfw3_monitor.w,
          zglfw3_monitor.h, zglfw3_monitor.scale);
    return 1;
}

void zglfwCreateWindow(int width, int height, const char* title, bool fullScreen) {
    if (zglfw3_window.ptr) {
        trace("Cannot create a 2nd window without destroying the first window");
        return;
    }
    // Hints act on the next window created, so they must come before glfwCreateWindow.
    setWindowHints();
    zglfw3_window.ptr = glfwCreateWindow(width, height, title ? title : "", nullptr, nullptr);
    zassert(zglfw3_window.ptr);
    GLFWwindow* w = zglfw3_window.ptr;
    glfwMakeContextCurrent(w);
    if (fullScreen) glfwSetInputMode(w, GLFW_CURSOR, GLFW_CURSOR_NORMAL);
    // With sticky keys a key pressed and released between two looks still reads as pressed once,
    // so modifierDown does not miss a short tap.
    glfwSetInputMode(w, GLFW_STICKY_KEYS, GLFW_TRUE);
    zglfw3_window.fullScreen = fullScreen;
    zglfw3_window.w = width;
    zglfw3_window.h = height;
    glfwShowWindow(w);
    trace("GLFW startup completed.\n");
    // Asked after the window is shown, since a window manager may choose the position only at that
    // moment.
    glfwGetWindowPos(w, &zglfw3_window.x, &zglfw3_window.y);
    int fbw = 0, fbh = 0;
    glfwGetFramebufferSize(w, &fbw, &fbh);
    zglfw3_window.scalingFactor = scalingOf(fbw, width);
    trace("Window sized %d x %d located at (x:%d, y:%d), monitor scaling: %.2f, Framebuffer size: "
          "(%d, %d), effective scaling: %.2f\n",
          width, height, zglfw3_window.x, zglfw3_window.y, zglfw3_monitor.scale, fbw, fbh,
          zglfw3_window.scalingFactor);
    // The hooks reach the window through zglfw3_window, so they are installed once it is filled
    // in; zglfwDestroyWindow takes them out again.
    zplatformSetClipboardHooks(clipboardSet, clipboardGet);
    zFilePanelSetHooks(zglfwPanelArea, zglfwKeepProcessWindowInside);
    // Has to follow the creation of the context, because that is what loads the GL driver.
    zglfwKeepLibrariesLoaded();
}

void zglfwKeepLibrariesLoaded() {
    // Walks the objects loaded in the process and reopens each by name just to set the mark.
    // Entries without a name, such as the main program, are skipped, and a library that dlopen
    // does not find is passed over.
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void*) {
            if (info->dlpi_name && info->dlpi_name[0]) {
                // RTLD_NOLOAD only marks a library that is already there; the extra
                // reference is dropped at once, the "no delete" mark stays.
                if (void* h = dlopen(info->dlpi_name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE)) dlclose(h);
            }
            // Zero tells dl_iterate_phdr to go on; any other value would end the walk at this
            // library.
            return 0;
        },
        nullptr);
}

void zglfwDestroyWindow() {
    trace("ZGLFW3 DTOR....cleaning up.. GLFW resources..\n");
    // The hooks go first, so that neither the clipboard nor a file panel calls into a window that
    // is being torn down.
    zplatformSetClipboardHooks(nullptr, nullptr);
    zFilePanelSetHooks(nullptr, nullptr);
    if (zglfw3_window.ptr) glfwDestroyWindow(zglfw3_window.ptr);
    // From here on the null checks turn the window functions into no-ops, and
    // zglfwWindowCloseSignaled returns true.
    zglfw3_window.ptr = nullptr;
    fatalErrorPending = 0;
    // GLFW itself is shut down too, so another window needs zglfwInitialize before
    // zglfwCreateWindow.
    glfwTerminate();
}

void zglfwErrorCallback(int code, const char* text) {
    trace("ZGLFW ERROR: %s, code %d", text ? text : "", code);
    // Everything else (a clipboard without text, a refused hint) leaves the window
    // usable, and ending the program there would lose unsaved work.
    if (code == GLFW_OUT_OF_MEMORY && zglfw3_window.ptr) fatalErrorPending = 1;
}

int zglfwFatalErrorPending() { return fatalErrorPending; }

// ---------------------------------------------------------------------------
// Callbacks
// ---------------------------------------------------------------------------

void zglfwRegisterCallbacks() {
    GLFWwindow* w = windowForCallbacks();
    if (!w) return;
    trace("Registering window refresh callback with GLFW\n");
    glfwSetWindowRefreshCallback(w, zglfwWindowRefreshHandler);
    trace("Registering char input callback with GLFW\n");
    glfwSetCharModsCallback(w, zglfw3CharHandler);
    trace("Registering key input callback with GLFW\n");
    glfwSetKeyCallback(w, zglfw3KeyHandler);
    // GLFW holds one close callback per window: a later zglfwSetWindowCloseCallback replaces this
    // tracing one.
    glfwSetWindowCloseCallback(w, closeRequested);
}

void zglfwRegisterMouseCallbacks(ZGLFWMouseButtonFn button, ZGLFWCursorPosFn cursor,
                                 ZGLFWScrollFn scroll) {
    GLFWwindow* w = windowForCallbacks();
    if (!w) return;
    trace("Registering mouse btn callback with GLFW\n");
    glfwSetMouseButtonCallback(w, button);
    trace("Registering mouse position callback with GLFW\n");
    glfwSetCursorPosCallback(w, cursor);
    trace("Registering mouse scroll callback with GLFW\n");
    glfwSetScrollCallback(w, scroll);
}

void zglfwSetWindowCloseCallback(ZGLFWCloseFn callback) {
    if (zglfw3_window.ptr) glfwSetWindowCloseCallback(zglfw3_window.ptr, callback);
}

void zglfwWindowRefreshHandler(GLFWwindow* window) {
    if (!window) return;
    // Position and size are refreshed before the scaling, which divides by the new width, and the
    // redraw comes last so that it sees the updated record.
    glfwGetWindowPos(window, &zglfw3_window.x, &zglfw3_window.y);
    glfwGetWindowSize(window, &zglfw3_window.w, &zglfw3_window.h);
    int fbw = 0, fbh = 0;
    glfwGetFramebufferSize(window, &fbw, &fbh);
    zglfw3_window.scalingFactor = scalingOf(fbw, zglfw3_window.w);
    if (zglfwRefreshRedraw) zglfwRefreshRedraw();
}

// Tries the cases in order: the unidentified key, the named keys, F1 to F25, the keypad digits,
// codes outside 32 to 255, and last the printable keys. The order matters, as function and keypad
// keys lie above 255 and would otherwise end as "unknown_key". alsoKey is written on each path and
// must not be null.
const char* zglfwKeyName(int key, int mods, int* alsoKey) {
    *alsoKey = 0;
    if (key == GLFW_KEY_UNKNOWN) return nullptr;
    for (const NamedKey& k : kNamedKeys)
        if (k.key == key) {
            *alsoKey = k.alsoKey;
            return k.name;
        }
    if (key >= GLFW_KEY_F1 && key <= GLFW_KEY_F25) {
        thread_local char fname[8];
        // Counts from F1: GLFW_KEY_F5 lies 4 above GLFW_KEY_F1, so it gives "f5".
        snprintf(fname, sizeof fname, "f%d", key - GLFW_KEY_F1 + 1);
        *alsoKey = 1;
        return fname;
    }
    // alsoKey stays 0 here, as a keypad digit that types a character gets its "Key" from the
    // character callback.
    if (key >= GLFW_KEY_KP_0 && key <= GLFW_KEY_KP_9) {
        static const char* const digits[] = {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9"};
        return digits[key - GLFW_KEY_KP_0];
    }
    if (key < 32 || key > 255) {
        *alsoKey = 1;
        return "unknown_key";
    }
    return printableKeyName(key, mods, alsoKey);
}

// A press queues "KeyDown" and then, for keys flagged by zglfwKeyName, a "Key" with the modifiers;
// a release queues "KeyUp". An auto-repeat matches neither branch and just counts as activity.
// Pressing ctrl+A thus queues "KeyDown" and "Key", both with "ctrl_a".
void zglfw3KeyHandler(GLFWwindow*, int key, int, int action, int mods) {
    zglfwTouchLastActivity();
    int alsoKey = 0;
    const char* name = zglfwKeyName(key, mods, &alsoKey);
    // The unidentified key has no name, yet its press and release are still reported, under this
    // text.
    const char* which = name ? name : "(null)";
    if (action == GLFW_PRESS) {
        zglfwInputQueued = 1;
        zMsgQueue(keyMessage("KeyDown", which));
        if (name && alsoKey) {
            ZHashTable* m = keyMessage("Key", which);
            putFlag(m, "shift", mods & GLFW_MOD_SHIFT);
            putFlag(m, "ctrl", mods & GLFW_MOD_CONTROL);
            putFlag(m, "alt", mods & GLFW_MOD_ALT);
            putFlag(m, "super", mods & GLFW_MOD_SUPER);
            zMsgQueue(m);
        }
    } else if (action == GLFW_RELEASE) {
        zglfwInputQueued = 1;
        zMsgQueue(keyMessage("KeyUp", which));
    }
}

void zglfw3CharHandler(GLFWwindow*, unsigned int codepoint, int mods) {
    zglfwTouchLastActivity();
    // A message carries one byte per character: beyond U+00FF the low byte would
    // be some other character, so such characters are not passed on.
    if (codepoint > 0xFF) return;
    zglfwInputQueued = 1;
    // The character becomes one byte with its code point as value: U+00E9 is sent as the byte
    // 0xE9, not as its two UTF-8 bytes.
    char which[2] = {(char)codepoint, 0};
    ZHashTable* m = keyMessage("Key", which);
    putFlag(m, "shift", mods & GLFW_MOD_SHIFT);
    putFlag(m, "ctrl", mods & GLFW_MOD_CONTROL);
    putFlag(m, "alt", mods & GLFW_MOD_ALT);
    zMsgQueue(m);
}

// ---------------------------------------------------------------------------
// Geometry
// ---------------------------------------------------------------------------

void zglfwSignalClose() {
    // Sets a flag and returns; the window stays until the code that polls zglfwWindowCloseSignaled
    // acts on it.
    if (zglfw3_window.ptr) glfwSetWindowShouldClose(zglfw3_window.ptr, GLFW_TRUE);
}

void zglfwCancelClose() {
    // Clears GLFW's flag alone: a pending fatal error keeps zglfwWindowCloseSignaled true.
    if (zglfw3_window.ptr) glfwSetWindowShouldClose(zglfw3_window.ptr, GLFW_FALSE);
}

bool zglfwWindowCloseSignaled() {
    // The null test stands first, as glfwWindowShouldClose needs a valid window.
    return !zglfw3_window.ptr || fatalErrorPending || glfwWindowShouldClose(zglfw3_window.ptr);
}

void zglfwSwapBuffers() {
    if (zglfw3_window.ptr) glfwSwapBuffers(zglfw3_window.ptr);
}

void zglfwMakeContextCurrent() {
    // Switching contexts can be costly, so nothing is done when ours is already current.
    if (zglfw3_window.ptr && glfwGetCurrentContext() != zglfw3_window.ptr)
        glfwMakeContextCurrent(zglfw3_window.ptr);
}

void zglfwSetWindowSize(int width, int height) {
    if (zglfw3_window.ptr) glfwSetWindowSize(zglfw3_window.ptr, width, height);
    // The requested size is remembered even without a window. A window manager may grant another
    // one; the next refresh or zglfwGetWindowGeom then corrects the record.
    zglfw3_window.w = width;
    zglfw3_window.h = height;
}

void zglfwSetWindowPos(int x, int y) {
    if (zglfw3_window.ptr) glfwSetWindowPos(zglfw3_window.ptr, x, y);
    zglfw3_window.x = x;
    zglfw3_window.y = y;
}

void zglfwGetWindowGeom(int& x, int& y, int& w, int& h) {
    if (GLFWwindow* win = zglfw3_window.ptr) {
        glfwGetWindowPos(win, &zglfw3_window.x, &zglfw3_window.y);
        glfwGetWindowSize(win, &zglfw3_window.w, &zglfw3_window.h);
    }
    x = zglfw3_window.x;
    y = zglfw3_window.y;
    w = zglfw3_window.w;
    h = zglfw3_window.h;
}

// GLFW's position and size already describe the content area, without the decorations, so both
// calls give the same answer.
void zglfwGetWindowGeomOfClientArea(int& x, int& y, int& w, int& h) { zglfwGetWindowGeom(x, y, w, h); }

void zglfwGetWindowSize(int& w, int& h) {
    if (zglfw3_window.ptr) glfwGetWindowSize(zglfw3_window.ptr, &w, &h);
}

void zglfwGetWindowPos(int& x, int& y) {
    if (zglfw3_window.ptr) glfwGetWindowPos(zglfw3_window.ptr, &x, &y);
}

void zglfwGetFrameBufferSize(int& w, int& h) {
    if (zglfw3_window.ptr) glfwGetFramebufferSize(zglfw3_window.ptr, &w, &h);
}

void zglfwGetWindowFrameSize(int& left, int& top, int& right, int& bottom) {
    if (zglfw3_window.ptr) glfwGetWindowFrameSize(zglfw3_window.ptr, &left, &top, &right, &bottom);
}

void zglfwGetFullScreenSize(int& w, int& h) {
    // Values read at initialisation; both are -1 if no monitor was found.
    w = zglfw3_monitor.w;
    h = zglfw3_monitor.h;
}

// ---------------------------------------------------------------------------
// Queries
// ---------------------------------------------------------------------------

int zglfwGetMonitorCount() {
    int n = 0;
    glfwGetMonitors(&n);
    return n;
}

int zglfwPanelArea(ZFilePanelArea* area) {
    GLFWwindow* w = zglfw3_window.ptr;
    if (!w) return 0;
    int wx = 0, wy = 0, ww = 0, wh = 0;
    glfwGetWindowPos(w, &wx, &wy);
    glfwGetWindowSize(w, &ww, &wh);
    // The centre decides, so a window across two monitors gets one of them: at x 1900 and 400 wide
    // its centre is 2100, which lies on a monitor spanning 1920 to 3839.
    int cx = wx + ww / 2, cy = wy + wh / 2, n = 0;
    GLFWmonitor** monitors = glfwGetMonitors(&n);
    // Kept when the centre lies on no monitor, as with a window dragged mostly off the screen.
    GLFWmonitor* chosen = glfwGetPrimaryMonitor();
    for (int i = 0; i < n; i++) {
        int mx = 0, my = 0;
        glfwGetMonitorPos(monitors[i], &mx, &my);
        const GLFWvidmode* mode = glfwGetVideoMode(monitors[i]);
        // The right and bottom edges are excluded, so a centre on the border of two adjoining
        // monitors belongs to one. Where monitors overlap, as when mirrored, the last match wins.
        if (mode && cx >= mx && cx < mx + mode->width && cy >= my && cy < my + mode->height) chosen = monitors[i];
    }
    if (!chosen) return 0;
    glfwGetMonitorWorkarea(chosen, &area->x, &area->y, &area->w, &area->h);
    // An empty work area counts as failure, though area has been written by then; callers must go
    // by the result.
    return area->w > 0 && area->h > 0;
}

float zglfwGetScalingFactor() { return zglfw3_window.scalingFactor; }
int zglfwGetShift() { return modifierDown(GLFW_KEY_LEFT_SHIFT, GLFW_KEY_RIGHT_SHIFT); }
int zglfwGetCtrl() { return modifierDown(GLFW_KEY_LEFT_CONTROL, GLFW_KEY_RIGHT_CONTROL); }
int zglfwGetAlt() { return modifierDown(GLFW_KEY_LEFT_ALT, GLFW_KEY_RIGHT_ALT); }
int zglfwGetSuper() { return modifierDown(GLFW_KEY_LEFT_SUPER, GLFW_KEY_RIGHT_SUPER); }

void zglfwSetWindowTitle(const char* title) {
    if (zglfw3_window.ptr && title) glfwSetWindowTitle(zglfw3_window.ptr, title);
}

GLFWwindow* zglfwWindowPtr() { return zglfw3_window.ptr; }
bool zglfwWindowInitialized() { return zglfw3_window.ptr != nullptr; }
void zglfwTouchLastActivity() { zglfwLastActivity = zTimeNow(); }
double zglfwGetLastActivity() { return zglfwLastActivity; }

void* zglfwGetNativeWindowHandle() { return nullptr; }
int zglfwWinGetWindowStyle() { return 0; }
void zglfwWinSetWindowStyle(int) {}
void zglfwSetMaskingWindow(int) {}
void zglfwInitRemoteControlIntercept() {}
