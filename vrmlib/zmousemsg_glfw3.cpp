// zmousemsg_glfw3.cpp: mouse messages over GLFW.
#include "zmousemsg_glfw3.h"

#include <GL/gl.h>
#include <GLFW/glfw3.h>

#include <cstdio>
#include <cstring>

#include "zglfw3tools.h"
#include "zmsg.h"
#include "ztime.h"

int zMouseMsgX = 0, zMouseMsgY = 0;
int zMouseMsgRealX = 0, zMouseMsgRealY = 0;
int zMouseMsgLastX = 0, zMouseMsgLastY = 0;
int zMouseMsgLastRealX = 0, zMouseMsgLastRealY = 0;
int zMouseMsgViewportW = 0, zMouseMsgViewportH = 0;
float zMouseMsgViewportWF = 0, zMouseMsgViewportHF = 0;
int zMouseMsgLState = 0, zMouseMsgRState = 0, zMouseMsgMState = 0;
int zMouseMsgMoved = 0;
int zMouseMsgFrameCounter = 0;
int zMouseMsgHook = 0;
char zMouseMsgExclusive[ZMOUSEMSG_EXCLUSIVE_MAX + 1];
ZHashTable zMouseMsgRequests(64);

static ZMsgRegister registerMouseSpoof("MouseSpoof", handleMouseSpoof);
static ZMsgRegister registerMouseClickInTurn("MouseClickInTurn", handleMouseClickInTurn);

namespace {

const double DOUBLE_CLICK_MIN = 0.010;   // seconds; quicker is a bounce, not a second click
const double DOUBLE_CLICK_MAX = 0.300;
const int BUTTON_SLOTS = GLFW_MOUSE_BUTTON_LAST + 1;

double lastPress[BUTTON_SLOTS];          // 0: no press yet
int pressWasDouble[BUTTON_SLOTS];        // the flag a button's release reports

// The viewport's size: GL's when a context is current, else the last one read.
void readViewport(int& w, int& h) {
    w = zMouseMsgViewportW;
    h = zMouseMsgViewportH;
    if (!glfwGetCurrentContext()) return;
    GLint vp[4] = {0, 0, w, h};
    glGetIntegerv(GL_VIEWPORT, vp);
    w = vp[2];
    h = vp[3];
}

char buttonLetter(int button, int mods) {
    if (button == GLFW_MOUSE_BUTTON_LEFT) return (mods & GLFW_MOD_CONTROL) ? 'R' : 'L';
    if (button == GLFW_MOUSE_BUTTON_RIGHT) return 'R';
    return 'M';
}

void setButtonState(char letter, int down) {
    if (letter == 'L') zMouseMsgLState = down;
    else if (letter == 'R') zMouseMsgRState = down;
    else zMouseMsgMState = down;
}

// Press to press of the same button: a click's own release and a press of
// another button in between do not make the next press a double click. A
// release reports the flag of the press it ends.
int doubleClickFlag(int button, int press) {
    int slot = (button >= 0 && button < BUTTON_SLOTS) ? button : GLFW_MOUSE_BUTTON_MIDDLE;
    if (!press) return pressWasDouble[slot];
    double now = zTimeNow();
    double dt = lastPress[slot] > 0 ? now - lastPress[slot] : 0;
    lastPress[slot] = now;
    pressWasDouble[slot] = (dt > DOUBLE_CLICK_MIN && dt < DOUBLE_CLICK_MAX) ? 1 : 0;
    return pressWasDouble[slot];
}

int buttonOfLetter(char letter) {
    if (letter == 'L') return GLFW_MOUSE_BUTTON_LEFT;
    if (letter == 'R') return GLFW_MOUSE_BUTTON_RIGHT;
    return GLFW_MOUSE_BUTTON_MIDDLE;
}

void sendMotion() {
    int shift, ctrl, alt;
    zMouseMsgGetKeyModifier(shift, ctrl, alt);
    char fields[256];
    snprintf(fields, sizeof fields,
             "x=%d y=%d w=%d h=%d zMouseMsg=1 l=%d r=%d m=%d shift=%d ctrl=%d alt=%d", zMouseMsgX,
             zMouseMsgY, zMouseMsgViewportW, zMouseMsgViewportH, zMouseMsgLState, zMouseMsgRState,
             zMouseMsgMState, shift, ctrl, alt);
    int anyDown = zMouseMsgLState || zMouseMsgRState || zMouseMsgMState;
    if (anyDown && zMouseMsgExclusive[0]) {
        zMsgQueue("%s %s", zMouseMsgExclusive, fields);
        return;
    }
    for (int i = 0; i < zMouseMsgRequests.size; i++)
        if (const char* text = zMouseMsgRequests.getKey(i)) zMsgQueue("%s %s", text, fields);
}

// One button event as the window reported it.
struct ButtonEvent {
    char letter = 'L';
    int press = 0, x = 0, y = 0, w = 0, h = 0, dbl = 0, shift = 0, ctrl = 0, alt = 0;
};

// The fields of a "MouseClick", shared by the click dispatched at once and the one
// that waits its turn, so that both read alike.
void formatClickFields(const ButtonEvent& e, char* out, size_t size) {
    snprintf(out, size, "dir=%c which=%c x=%d y=%d shift=%d ctrl=%d alt=%d w=%d h=%d doubleclick=%d",
             e.press ? 'D' : 'U', e.letter, e.x, e.y, e.shift, e.ctrl, e.alt, e.w, e.h, e.dbl);
}

// A release while a receiver holds the exclusive drag goes to that receiver alone and
// frees it; any other press or release is a "MouseClick". Both reach the widget tree at once.
void deliverButton(const ButtonEvent& e) {
    if (!e.press && zMouseMsgExclusive[0]) {
        zMsgDispatchNow(zHashTable("%s x=%d y=%d w=%d h=%d zMouseMsg=1 releaseDrag=1 which=%c "
                                   "doubleClick=%d alt=%d ctrl=%d shift=%d",
                                   zMouseMsgExclusive, e.x, e.y, e.w, e.h, e.letter, e.dbl, e.alt, e.ctrl,
                                   e.shift));
        zMouseMsgCancelExclusiveDrag();
        return;
    }
    char fields[160];
    formatClickFields(e, fields, sizeof fields);
    zMsgDispatchNow(zHashTable("type=MouseClick %s", fields));
}

}  // namespace

// ---------------------------------------------------------------------------
// Operations
// ---------------------------------------------------------------------------

void zMouseMsgUpdate() {
    // Asked of the window itself: a window made anew (after a teardown) may even
    // have the old one's address, and it needs the callbacks again.
    GLFWwindow* win = zglfwWindowPtr();
    zMouseMsgHook = win && glfwSetMouseButtonCallback(win, zMouseMsgButtonHandler) == zMouseMsgButtonHandler;
    if (win && !zMouseMsgHook) {
        zglfwRegisterMouseCallbacks(zMouseMsgButtonHandler, zMouseMsgMotionHandler, zMouseScrollHandler);
        zMouseMsgHook = 1;
    }
    zMouseMsgFrameCounter++;
    zglfwInputQueued = 0;
    zMouseMsgLastX = zMouseMsgX;
    zMouseMsgLastY = zMouseMsgY;
    zMouseMsgLastRealX = zMouseMsgRealX;
    zMouseMsgLastRealY = zMouseMsgRealY;
    readViewport(zMouseMsgViewportW, zMouseMsgViewportH);
    zMouseMsgViewportWF = (float)zMouseMsgViewportW;
    zMouseMsgViewportHF = (float)zMouseMsgViewportH;
    if (!zMouseMsgMoved) return;
    zMouseMsgMoved = 0;
    sendMotion();
}

int zMouseMsgRequestExclusiveDrag(const char* msgText) {
    if (zMouseMsgExclusive[0] || !msgText) return 0;
    if (strlen(msgText) > (size_t)ZMOUSEMSG_EXCLUSIVE_MAX) return 0;
    strcpy(zMouseMsgExclusive, msgText);
    return 1;
}

void zMouseMsgCancelExclusiveDrag() { zMouseMsgExclusive[0] = 0; }

int zMouseMsgIsExclusiveDrag() { return zMouseMsgExclusive[0] != 0; }

void zMouseMsgRequestMovement(const char* msgText) {
    if (msgText) zMouseMsgRequests.putI(msgText, 1);
}

void zMouseMsgCancelMovement(const char* msgText) {
    if (msgText) zMouseMsgRequests.putS(msgText, nullptr);
}

void zMouseMsgGetKeyModifier(int& shift, int& ctrl, int& alt) {
    shift = zglfwGetShift();
    ctrl = zglfwGetCtrl();
    alt = zglfwGetAlt();
}

// ---------------------------------------------------------------------------
// Callbacks
// ---------------------------------------------------------------------------

void zMouseMsgMotionHandler(GLFWwindow*, double x, double y) {
    zglfwTouchLastActivity();
    // Every event of the poll moves the position, the last one wins: the frame still sends
    // one motion message, but a click (or wheel step) that follows a quick movement lands
    // where the pointer is, not where it was when the poll began.
    int w, h;
    readViewport(w, h);
    float s = zglfwGetScalingFactor();
    zMouseMsgX = zMouseMsgRealX = (int)(x * s);
    zMouseMsgY = zMouseMsgRealY = h - (int)(y * s);
    if (zMouseMsgX != zMouseMsgLastX || zMouseMsgY != zMouseMsgLastY) zMouseMsgMoved = 1;
}

void zMouseMsgButtonHandler(GLFWwindow*, int button, int action, int mods) {
    zglfwTouchLastActivity();
    ButtonEvent e;
    e.letter = buttonLetter(button, mods);
    e.press = action == GLFW_PRESS ? 1 : 0;
    setButtonState(e.letter, e.press);
    readViewport(e.w, e.h);
    e.dbl = doubleClickFlag(button, e.press);
    e.shift = (mods & GLFW_MOD_SHIFT) ? 1 : 0;
    e.ctrl = (mods & GLFW_MOD_CONTROL) ? 1 : 0;
    e.alt = (mods & GLFW_MOD_ALT) ? 1 : 0;
    e.x = zMouseMsgX;
    e.y = zMouseMsgY;
    // Keys typed just before the click wait in the queue; delivered now, the click would
    // take the focus before the field had its last characters. It waits its turn, and
    // is told from a drag's release only when it is delivered, after its own press.
    if (zglfwInputQueued) {
        char fields[160];
        formatClickFields(e, fields, sizeof fields);
        zMsgQueue("type=MouseClickInTurn %s", fields);
        return;
    }
    deliverButton(e);
}

void handleMouseClickInTurn(ZHashTable* msg) {
    ButtonEvent e;
    const char* dir = msg->getS("dir", "");
    const char* which = msg->getS("which", "");
    if (strcmp(dir, "D") && strcmp(dir, "U")) return;
    if (strcmp(which, "L") && strcmp(which, "R") && strcmp(which, "M")) return;
    e.letter = which[0];
    e.press = dir[0] == 'D';
    e.x = msg->getI("x", 0);
    e.y = msg->getI("y", 0);
    e.w = msg->getI("w", 0);
    e.h = msg->getI("h", 0);
    e.dbl = msg->getI("doubleclick", 0) ? 1 : 0;
    e.shift = msg->getI("shift", 0) ? 1 : 0;
    e.ctrl = msg->getI("ctrl", 0) ? 1 : 0;
    e.alt = msg->getI("alt", 0) ? 1 : 0;
    deliverButton(e);
}

void zMouseScrollHandler(GLFWwindow*, double, double dy) {
    zglfwTouchLastActivity();
    // A sideways scroll has no meaning here; taken as a backward step it zoomed out.
    if (dy == 0) return;
    zMsgQueue("type=Key which=%s x=%d y=%d", dy > 0 ? "wheelforward" : "wheelbackward",
              zMouseMsgX, zMouseMsgY);
}

void handleMouseSpoof(ZHashTable* msg) {
    const char* action = msg->getS("action", "");
    int isClick = !strcmp(action, "MouseClick");
    if (!isClick && strcmp(action, "MouseMove")) return;
    int x, y;
    if (msg->getI("inPixels", 0)) {
        x = msg->getI("x", 0);
        y = msg->getI("y", 0);
    } else {
        int w, h;
        readViewport(w, h);
        x = (int)(msg->getF("x", 0) * (float)w);
        y = (int)(msg->getF("y", 0) * (float)h);
    }
    zMouseMsgX = x;
    zMouseMsgY = y;
    if (!isClick) {
        zMouseMsgMoved = 1;
        return;
    }
    char letter = msg->getS("which", "L")[0];
    int down = !strcmp(msg->getS("dir", ""), "D");
    setButtonState(letter == 'L' || letter == 'R' ? letter : 'M', down);
    zMouseMsgButtonHandler(zglfwWindowPtr(), buttonOfLetter(letter),
                           down ? GLFW_PRESS : GLFW_RELEASE, 0);
}
