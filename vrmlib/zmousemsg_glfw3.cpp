// zmousemsg_glfw3.cpp: stand-in for the mouse layer: the state the widgets read
// and the exclusive-drag claim, without any window behind them.
#include "zmousemsg_glfw3.h"

#include <cstring>

int zMouseMsgX = 0, zMouseMsgY = 0;
int zMouseMsgViewportW = 0, zMouseMsgViewportH = 0;
char zMouseMsgExclusive[256];

int zMouseMsgRequestExclusiveDrag(const char* msg) {
    if (zMouseMsgExclusive[0]) return 0;
    strncpy(zMouseMsgExclusive, msg ? msg : "", sizeof zMouseMsgExclusive - 1);
    zMouseMsgExclusive[sizeof zMouseMsgExclusive - 1] = 0;
    return 1;
}

void zMouseMsgCancelExclusiveDrag() { zMouseMsgExclusive[0] = 0; }

int zMouseMsgIsExclusiveDrag() { return zMouseMsgExclusive[0] != 0; }
