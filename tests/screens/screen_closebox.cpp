// screen_closebox.cpp: the close box of the program's window, pressed as a window manager
// passes it on: a WM_DELETE_WINDOW client message sent to the window through a connection of
// its own, so that it reaches the program through the display server and the window
// system's event handling like a user's click. Kept apart from the harness because the X11
// header brings in names (None, Bool, Status) other files must not see.
#include <cstdlib>

#include "screen_harness.h"
#include "zglfw3tools.h"

#include <X11/Xlib.h>

#include "x11_close_box.h"

extern "C" Window glfwGetX11Window(GLFWwindow* window);

bool screenCloseBox() {
    if (!zglfw3_window.ptr) return false;
    return sendCloseBoxThroughDisplay(glfwGetX11Window(zglfw3_window.ptr));
}

bool screenKeyThroughDisplay(const char* keysym) {
    if (!zglfw3_window.ptr) return false;
    Window window = glfwGetX11Window(zglfw3_window.ptr);
    Display* d = XOpenDisplay(getenv("DISPLAY"));
    if (!d || !window) {
        if (d) XCloseDisplay(d);
        return false;
    }
    KeySym sym = XStringToKeysym(keysym);
    KeyCode code = sym == NoSymbol ? 0 : XKeysymToKeycode(d, sym);
    Status sent = code != 0;
    for (int type : {KeyPress, KeyRelease}) {
        if (!sent) break;
        XEvent e = {};
        e.xkey.type = type;
        e.xkey.window = window;
        e.xkey.root = DefaultRootWindow(d);
        e.xkey.subwindow = 0;
        e.xkey.time = CurrentTime;
        e.xkey.x = e.xkey.y = e.xkey.x_root = e.xkey.y_root = 10;
        e.xkey.keycode = code;
        e.xkey.same_screen = True;
        sent = XSendEvent(d, window, True, type == KeyPress ? KeyPressMask : KeyReleaseMask, &e);
    }
    XSync(d, False);
    XCloseDisplay(d);
    return sent != 0;
}
