// zglfw3display.cpp: the display connection under GLFW, kept apart because the X11
// header brings in names (None, Bool, Status) the other files must not see. GLFW's own
// native header would also want the X extensions' headers, so its one function is
// declared here.
#include "zglfw3tools.h"

#include "filedialog_native.h"

#if defined(__linux__)
#include <X11/Xatom.h>
#include <X11/Xlib.h>
extern "C" Display* glfwGetX11Display(void);
#endif

int zglfwDisplayFd() {
#if defined(__linux__)
    if (!zglfwWindowInitialized()) return -1;
    Display* d = glfwGetX11Display();
    return d ? ConnectionNumber(d) : -1;
#else
    return -1;
#endif
}

#if defined(__linux__)
namespace {

// Requests about other clients' windows: any of them may be destroyed between the listing
// and the question. Xlib's own handler ends the process at such an error, so while these
// run an error only makes the request fail (as it returns); the handler in force before
// comes back once every error of theirs has arrived.
struct XErrorTrap {
    Display* d;
    XErrorHandler previous;
    static int ignore(Display*, XErrorEvent*) { return 0; }
    explicit XErrorTrap(Display* display) : d(display) {
        XSync(d, False);
        previous = XSetErrorHandler(ignore);
    }
    ~XErrorTrap() {
        XSync(d, False);
        XSetErrorHandler(previous);
    }
};

int windowPid(Display* d, Window w) {
    Atom pidAtom = XInternAtom(d, "_NET_WM_PID", True);
    if (pidAtom == 0) return -1;
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    int pid = -1;
    if (XGetWindowProperty(d, w, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after, &data) ==
            Success &&
        data && format == 32 && count == 1) {
        pid = (int)*(unsigned long*)data;
    }
    if (data) XFree(data);
    return pid;
}

// Shrinks and centres one shown window of the panel that reaches outside the area. Returns
// 1 when it was inside, 0 when it was moved, -1 when it is no shown window of size.
int keepInside(Display* d, Window root, Window w, const ZFilePanelArea* area) {
    XWindowAttributes a;
    if (!XGetWindowAttributes(d, w, &a) || a.map_state != IsViewable || a.width < 50 || a.height < 50) return -1;
    int x = 0, y = 0;
    Window child = 0;
    XTranslateCoordinates(d, w, root, 0, 0, &x, &y, &child);
    if (x >= area->x && y >= area->y && x + a.width <= area->x + area->w && y + a.height <= area->y + area->h) return 1;
    int maxW = area->w - 2 * kFilePanelMargin, maxH = area->h - 2 * kFilePanelMargin;
    int nw = a.width < maxW ? a.width : maxW, nh = a.height < maxH ? a.height : maxH;
    if (nw < 1) nw = 1;
    if (nh < 1) nh = 1;
    XMoveResizeWindow(d, w, area->x + (area->w - nw) / 2, area->y + (area->h - nh) / 2, (unsigned)nw, (unsigned)nh);
    return 0;
}

}  // namespace
#endif

int zglfwKeepProcessWindowInside(int pid, const ZFilePanelArea* area) {
#if defined(__linux__)
    if (!zglfwWindowInitialized() || !area || area->w <= 0 || area->h <= 0) return 0;
    Display* d = glfwGetX11Display();
    if (!d) return 0;
    XErrorTrap trap(d);
    Window root = DefaultRootWindow(d), parent = 0, *top = nullptr;
    unsigned int n = 0;
    if (!XQueryTree(d, root, &root, &parent, &top, &n)) return 0;
    int found = 0, allInside = 1;
    auto look = [&](Window w) {
        int r = keepInside(d, root, w, area);
        if (r < 0) return;
        found = 1;
        if (r == 0) allInside = 0;
    };
    // A window manager puts each client inside a frame of its own: look one level down too.
    for (unsigned int i = 0; i < n; i++) {
        if (windowPid(d, top[i]) == pid) {
            look(top[i]);
            continue;
        }
        Window r = 0, p = 0, *inner = nullptr;
        unsigned int m = 0;
        if (!XQueryTree(d, top[i], &r, &p, &inner, &m)) continue;
        for (unsigned int j = 0; j < m; j++)
            if (windowPid(d, inner[j]) == pid) look(inner[j]);
        if (inner) XFree(inner);
    }
    if (top) XFree(top);
    return found && allInside;
#else
    (void)pid;
    (void)area;
    return 0;
#endif
}

int zglfwWindowPid(unsigned long window) {
#if defined(__linux__)
    if (!zglfwWindowInitialized()) return -1;
    Display* d = glfwGetX11Display();
    if (!d) return -1;
    XErrorTrap trap(d);
    return windowPid(d, (Window)window);
#else
    (void)window;
    return -1;
#endif
}

int zglfwEventsQueued() {
#if defined(__linux__)
    if (!zglfwWindowInitialized()) return 0;
    Display* d = glfwGetX11Display();
    return d ? XEventsQueued(d, QueuedAlready) : 0;
#else
    return 0;
#endif
}
