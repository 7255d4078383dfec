// zmousemsg_glfw3.h: GLFW's mouse button, cursor and scroll events turned into
// messages: "MouseClick" (dispatched at once, or queued as "MouseClickInTurn"
// behind keys typed earlier in the same event poll), at most one motion message per
// frame for the exclusive drag receiver or the movement requests, the wheel as
// "Key" messages, and "MouseSpoof" which drives the same paths from a message.
//
// Sections:
//   State      - position, viewport, buttons, the drag claim and the requests
//   Operations - per-frame upkeep, drag claims, movement requests, modifiers
//   Callbacks  - the GLFW callbacks, the "MouseClickInTurn" and "MouseSpoof" handlers
//
// Positions are frame-buffer pixels with the origin at the bottom left. Buttons
// are named "L", "R" and "M" (middle and every further button); a left button
// pressed with control held is reported as "R". Main thread only.
#pragma once

#include "zhashtable.h"

struct GLFWwindow;

// ---------------------------------------------------------------------------
// State
// ---------------------------------------------------------------------------

extern int zMouseMsgX, zMouseMsgY;                 // current position
extern int zMouseMsgRealX, zMouseMsgRealY;         // as last reported by the window system
extern int zMouseMsgLastX, zMouseMsgLastY;         // previous frame's
extern int zMouseMsgLastRealX, zMouseMsgLastRealY;
extern int zMouseMsgViewportW, zMouseMsgViewportH; // refreshed every frame
extern float zMouseMsgViewportWF, zMouseMsgViewportHF;
extern int zMouseMsgLState, zMouseMsgRState, zMouseMsgMState;  // 1 while down
extern int zMouseMsgMoved;          // position changed since the last motion message
extern int zMouseMsgFrameCounter;   // frames since the start (one upkeep each)
extern int zMouseMsgHook;           // the callbacks are installed

// Longest message text that can hold the exclusive drag.
const int ZMOUSEMSG_EXCLUSIVE_MAX = 255;
// Message text of the exclusive drag receiver; empty when free.
extern char zMouseMsgExclusive[ZMOUSEMSG_EXCLUSIVE_MAX + 1];
// Message texts that asked for every motion (key = text, value 1).
extern ZHashTable zMouseMsgRequests;

// ---------------------------------------------------------------------------
// Operations
// ---------------------------------------------------------------------------

// Once at the start of each frame: installs the callbacks on the current window,
// advances the frame counter and sends the frame's motion message.
void zMouseMsgUpdate();

// Claims the drag for the text: 1, or 0 when another receiver holds it or the
// text is longer than ZMOUSEMSG_EXCLUSIVE_MAX.
int zMouseMsgRequestExclusiveDrag(const char* msgText);
void zMouseMsgCancelExclusiveDrag();
int zMouseMsgIsExclusiveDrag();

void zMouseMsgRequestMovement(const char* msgText);
void zMouseMsgCancelMovement(const char* msgText);

// The modifier keys polled now, 0 or 1 each.
void zMouseMsgGetKeyModifier(int& shift, int& ctrl, int& alt);

// ---------------------------------------------------------------------------
// Callbacks
// ---------------------------------------------------------------------------

void zMouseMsgButtonHandler(GLFWwindow* window, int button, int action, int mods);
void zMouseMsgMotionHandler(GLFWwindow* window, double x, double y);
void zMouseScrollHandler(GLFWwindow* window, double dx, double dy);

// "MouseClickInTurn": a button event queued behind typed keys (the fields of
// "MouseClick"), delivered as the button callback would have delivered it.
void handleMouseClickInTurn(ZHashTable* msg);

// "MouseSpoof": action ("MouseClick" or "MouseMove"), dir ("D" / "U"), which
// ("L", "R", "M"), x, y (fractions of the viewport unless inPixels is non-zero).
void handleMouseSpoof(ZHashTable* msg);
