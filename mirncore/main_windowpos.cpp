// main_windowpos.cpp: the window and console position files and the handlers that
// restore or reset the window.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <string>

#include "main.h"
#include "zconsole.h"
#include "zfilereplace.h"
#include "zglfw3tools.h"
#include "zmsg.h"
#include "ztime.h"
#include "ztrace.h"

namespace {

const float kVisibleEnough = 0.7f;

int inRange(int v) { return v >= 1 && v <= 9999; }

// True when enough of the window shows on the work area; else traces refusal
// ("NOT setting" or "NOT saving") with the details.
bool visibleEnough(const char* refusal, int x, int y, int w, int h) {
    int areaW = 0, areaH = 0;
    zglfwGetFullScreenSize(areaW, areaH);
    if (!isWindowClipped(x, y, w, h, areaW, areaH, kVisibleEnough)) return true;
    trace("%s window positions at", refusal);
    trace(" x: %d y: %d w: %d h: %d. Monitor: %d x %d\n", x, y, w, h, areaW, areaH);
    return false;
}

// Called at once after the failed save, while errno still tells why.
void traceSaveFailure(const char* path) {
    std::string reason = zFileWriteErrorText(errno);
    trace("ERROR: %s could not be saved: %s\n", path, reason.c_str());
}

float visibleSpan(int p, int s, int area) {
    if (p <= 0) return (float)(p + s > 0 ? p + s : 0);
    if (p >= area) return 0.0f;
    return (float)(area - p < s ? area - p : s);
}

}  // namespace

float windowVisibleFraction(int x, int y, int w, int h, int areaW, int areaH) {
    float whole = (float)w * (float)h;
    if (whole <= 0.0f) return 0.0f;
    return visibleSpan(x, w, areaW) * visibleSpan(y, h, areaH) / whole;
}

void windowClampToArea(int& x, int& y, int& w, int& h, int areaX, int areaY, int areaW, int areaH, int minW,
                       int minH) {
    if (areaW <= 0 || areaH <= 0) return;
    w = std::min(std::max(w, std::min(minW, areaW)), areaW);
    h = std::min(std::max(h, std::min(minH, areaH)), areaH);
    x = std::min(std::max(x, areaX), areaX + areaW - w);
    y = std::min(std::max(y, areaY), areaY + areaH - h);
}

bool isWindowClipped(int x, int y, int w, int h, int areaW, int areaH, float threshold) {
    return windowVisibleFraction(x, y, w, h, areaW, areaH) < threshold;
}

int windowPosFileRead(const char* path, int& x, int& y, int& w, int& h, int rx, int ry, int rw, int rh) {
    FILE* f = path ? fopen(path, "rt") : nullptr;
    if (!f) return 0;
    int v[4];
    int n = fscanf(f, "%d\n%d\n%d\n%d\n", &v[0], &v[1], &v[2], &v[3]);
    fclose(f);
    if (n != 4) return 0;
    // The reader applies the writer's checks: a damaged file never sizes the window oddly.
    x = inRange(v[0]) ? v[0] : rx;
    y = inRange(v[1]) ? v[1] : ry;
    w = inRange(v[2]) ? v[2] : rw;
    h = inRange(v[3]) ? v[3] : rh;
    return 1;
}

int windowPosFileWrite(const char* path, int x, int y, int w, int h, int rx, int ry, int rw, int rh) {
    return zFileWriteReplacing(path, "wt", [&](FILE* f) {
        return fprintf(f, "%d\n%d\n%d\n%d\n", inRange(x) ? x : rx, inRange(y) ? y : ry, inRange(w) ? w : rw,
                       inRange(h) ? h : rh) > 0;
    });
}

void readWindowPos() {
    if (bFullScreen || zglfwGetMonitorCount() != 1) return;
    const char* path = getUserLocalFilespec("windowpos.txt", 1);
    int x, y, w, h;
    if (!windowPosFileRead(path ? path : "windowpos.txt", x, y, w, h, 0, 0, 1024, 700)) return;
    if (!visibleEnough("NOT setting", x, y, w, h)) return;
    // A window closed tiny, or larger than this screen, would come back unusable: it
    // is kept on the work area, decorations included, and at a usable size.
    int left = 0, top = 0, right = 0, bottom = 0;
    zglfwGetWindowFrameSize(left, top, right, bottom);
    windowClampToArea(x, y, w, h, zglfw3_monitor.x + left, zglfw3_monitor.y + top,
                      zglfw3_monitor.w - left - right, zglfw3_monitor.h - top - bottom, windowMinWidth,
                      windowMinHeight);
    trace("Setting window positions to x: %d y: %d w: %d h: %d\n", x, y, w, h);
    zglfwSetWindowSize(w, h);
    zglfwSetWindowPos(x, y);
}

void writeWindowPos() {
    if (bFullScreen || zTimeFrameCount < 1) return;
    int x = zglfw3_window.x, y = zglfw3_window.y, w = zglfw3_window.w, h = zglfw3_window.h;
    if (!visibleEnough("NOT saving", x, y, w, h)) return;
    if (zglfwGetMonitorCount() >= 2) {
        trace("Not saving window positions on multi-monitor systems. \n");
        return;
    }
    // The path's buffer is shared: the trace log's own lookup may overwrite it.
    const char* found = getUserLocalFilespec("windowpos.txt", 0);
    if (!found) return;
    std::string path = found;
    trace("Saving window positions at x: %d y: %d w: %d h: %d\n", x, y, w, h);
    if (!windowPosFileWrite(path.c_str(), x, y, w, h, 0, 0, 1024, 700)) traceSaveFailure(path.c_str());
}

void readConsolePos() {
    const char* path = getUserLocalFilespec("consolepos.txt", 1);
    int x, y, w, h;
    if (windowPosFileRead(path ? path : "consolepos.txt", x, y, w, h, 0, 0, 120, 400))
        zconsolePositionAt(x, y, w, h);
}

void writeConsolePos() {
    int x = 0, y = 0, w = 120, h = 400;
    zconsoleGetPosition(x, y, w, h);
    const char* found = getUserLocalFilespec("consolepos.txt", 0);
    if (!found) return;
    std::string path = found;
    if (!windowPosFileWrite(path.c_str(), x, y, w, h, 0, 0, 120, 400)) traceSaveFailure(path.c_str());
}

void moveHandler(int, int) {
    if (!bFullScreen) writeWindowPos();
}

int heapCheck(int) { return 1; }

void handleWindowPos_Load(ZHashTable*) {
    if (!bFullScreen) readWindowPos();
}

void handleResetWindow(ZHashTable*) {
    if (bFullScreen) return;
    zglfwSetWindowSize(1024, 700);
    zglfwSetWindowPos(100, 100);
}

ZMsgRegister gWindowPosLoadRegister("WindowPos_Load", handleWindowPos_Load);
ZMsgRegister gResetWindowRegister("ResetWindow", handleResetWindow);
