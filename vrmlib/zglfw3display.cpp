// zglfw3display.cpp: the display connection under GLFW, kept apart because the X11
// header brings in names (None, Bool, Status) the other files must not see. GLFW's own
// native header would also want the X extensions' headers, so its one function is
// declared here.
#include "zglfw3tools.h"

#if defined(__linux__)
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

int zglfwEventsQueued() {
#if defined(__linux__)
    if (!zglfwWindowInitialized()) return 0;
    Display* d = glfwGetX11Display();
    return d ? XEventsQueued(d, QueuedAlready) : 0;
#else
    return 0;
#endif
}
