// x11_close_box.h: a window manager's close box for a test: WM_DELETE_WINDOW sent to the
// window through the display server on a connection of its own, so that it reaches the
// program through the server and the window system's event handling as a user's click does.
// Included only by files that may see the X11 header's names (None, Bool, Status).
#pragma once

#include <cstdlib>

#include <X11/Xlib.h>

inline bool sendCloseBoxThroughDisplay(Window window) {
    Display* d = XOpenDisplay(getenv("DISPLAY"));
    if (!d || !window) {
        if (d) XCloseDisplay(d);
        return false;
    }
    XEvent e = {};
    e.xclient.type = ClientMessage;
    e.xclient.window = window;
    e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = (long)XInternAtom(d, "WM_DELETE_WINDOW", False);
    e.xclient.data.l[1] = CurrentTime;
    Status sent = XSendEvent(d, window, False, NoEventMask, &e);
    // The server has queued it for the program once this returns.
    XSync(d, False);
    XCloseDisplay(d);
    return sent != 0;
}
