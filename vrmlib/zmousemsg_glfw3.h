// zmousemsg_glfw3.h: the mouse state and the exclusive-drag claim that the
// widget framework reads. Stand-in holding only what the widgets use, until
// the window's mouse layer replaces it.
#pragma once

// Current position in frame-buffer pixels, y counting up from the bottom.
extern int zMouseMsgX, zMouseMsgY;
// Viewport size, refreshed every frame.
extern int zMouseMsgViewportW, zMouseMsgViewportH;
// Message text of the receiver holding the exclusive drag; empty when free.
extern char zMouseMsgExclusive[256];

// Claims the drag for the text: 1, or 0 when another receiver holds it.
int zMouseMsgRequestExclusiveDrag(const char* msg);
// Frees the drag.
void zMouseMsgCancelExclusiveDrag();
// Non-zero while the drag is claimed.
int zMouseMsgIsExclusiveDrag();
