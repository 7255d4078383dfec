// zuislider.cpp: the slider: a track and a diamond handle; a drag sets the value and
// the next drawing reports it.
#include "zuislider.h"

#include <GL/gl.h>

#include <algorithm>
#include <string>

#include "zmsg.h"

// Turns drags into a value and draws a line with a diamond handle at that value. A left press
// takes the exclusive mouse, drag messages then write "val" and mark the widget dirty, and release
// gives the mouse back. The message for the creator is queued from render, so several drags
// between two drawings yield one report, carrying the latest value.
ZUISlider ZUISlider::templateCopy("ZUISlider", "ZUIPanel");
// Its clicks and drags are among the panel's types.
static ZUIListen listenZUISlider("ZUISlider", "");

void ZUISlider::factoryInit() {
    ZUIPanel::factoryInit();
    putS("mouseRequest", "over");
    putF("min", 100);
    putF("max", 100);
}

int ZUISlider::layoutQueryNonContainer(float, float, float, float, float& outW, float& outH, int) {
    outW = 20;
    outH = 16;
    return 0;
}

float ZUISlider::fraction() {
    float lo = getF("min", 0), hi = getF("max", 0);
    if (hi == lo) return 0;
    return (getF("val", 0) - lo) / (hi - lo);
}

void ZUISlider::announceDrawnState() {
    float val = getF("val", 0);
    // Both default to 0, so a slider whose "val" was never set reports nothing.
    if (val == getF("lastVal", 0)) return;
    if (has("sendMsg")) {
        std::string text = getS("sendMsg", "");
        zMsgQueue("%s val=%f", text.c_str(), val);
    }
    // Stored even without "sendMsg", so a message text added later does not report an old change.
    putF("lastVal", val);
}

void ZUISlider::render() {
    ZUIPanel::render();
    announceDrawnState();
    int horizontal = w >= h;
    float length = horizontal ? w : h, across = horizontal ? h : w;
    float size = has("size") ? getF("size", 0) : std::min(w, h) / 2;
    float mid = across / 2;
    // The handle's centre stays one handle size inside each end: length 100, size 8 and fraction
    // 0.5 give 0.5 * 84 + 8 = 50.
    float at = fraction() * (length - 2 * size) + size;
    // Along and across the track, whichever way it runs.
    auto vertex = [&](float along, float off) {
        if (horizontal) glVertex2f(along, off);
        else glVertex2f(off, along);
    };
    setupColor("sliderLineColor");
    glBegin(GL_LINES);
    vertex(size, mid);
    vertex(length - size, mid);
    glEnd();
    setupColor("sliderHandleColor");
    glBegin(GL_QUADS);
    vertex(at - size, mid);
    vertex(at, mid - size);
    vertex(at + size, mid);
    vertex(at, mid + size);
    glEnd();
}

void ZUISlider::handleMsg(ZHashTable* msg) {
    if (zMsgIs(msg, "ZUIMouseClickOn") && msg->isS("dir", "D") && msg->isS("which", "L")) {
        requestExclusiveMouse(1, 1);
        zMsgMarkUsed(msg);
        return;
    }
    if (zMsgIs(msg, "ZUIMouseReleaseDrag")) {
        requestExclusiveMouse(1, 0);
        zMsgMarkUsed(msg);
        return;
    }
    if (zMsgIs(msg, "ZUIExclusiveMouseDrag") && msg->getI("l", 0)) {
        float lo = getF("min", 0), hi = getF("max", 0);
        float t = w >= h ? (w > 0 ? msg->getF("localX", 0) / w : 0) : (h > 0 ? msg->getF("localY", 0) / h : 0);
        // Clamped because the pointer can leave the widget during a drag; min 0, max 10 and t =
        // 0.25 store 2.5.
        t = std::min(1.0f, std::max(0.0f, t));
        putF("val", lo + (hi - lo) * t);
        dirty(0, 0, 0, 0);
    }
    ZUIPanel::handleMsg(msg);
}
