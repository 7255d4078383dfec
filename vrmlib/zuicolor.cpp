// zuicolor.cpp: the colour picker: drawing the disc and rings, dragging on them, and
// setting the colour from RGB, HSV or a packed value.
#include "zuicolor.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "zmsg.h"
#include "zrgbhsv.h"

// Draws a colour disc inside two grey half rings and turns presses and drags on them into the
// properties hue, sat, val and alpha. A press decides between the disc and a ring, and two flags
// hold that choice for the drags that follow. Pointer input goes through dragTo, which writes the
// property and then calls sendMsg, while a set-colour message writes the properties in handleMsg.
// Drawing reads the same properties, so render and dragTo must keep the same mapping between angle
// and value.
ZUIColor ZUIColor::templateCopy("ZUIColor", "ZUI");
static ZUIListen listenZUIColor("ZUIColor", "ZUIColor_SetColor ZUIExclusiveMouseDrag ZUIMouseClickOn ZUIMouseReleaseDrag");

namespace {

const float kDisc = 0.85f;   // disc radius as a fraction of R
const float kPi = 3.14159265358979f;

void greyStrip(float cx, float cy, float r0, float r1, float from, int reverse) {
    glBegin(GL_QUAD_STRIP);
    // The 33 steps bound 32 segments, so the strip ends exactly at from + pi. With reverse set,
    // the grey falls from 1 to 0 instead of rising.
    for (int step = 0; step <= 32; step++) {
        float a = from + kPi * (float)step / 32.0f;
        float g = (float)(reverse ? 32 - step : step) / 32.0f;
        glColor3f(g, g, g);
        glVertex2f(cx + r0 * cosf(a), cy + r0 * sinf(a));
        glVertex2f(cx + r1 * cosf(a), cy + r1 * sinf(a));
    }
    glEnd();
}

void radial(float cx, float cy, float r0, float r1, float a) {
    glBegin(GL_LINES);
    glVertex2f(cx + r0 * cosf(a), cy + r0 * sinf(a));
    glVertex2f(cx + r1 * cosf(a), cy + r1 * sinf(a));
    glEnd();
}

}  // namespace

void ZUIColor::factoryInit() {
    putF("val", 0.5f);
    putF("sat", 0.5f);
    putF("hue", 0.5f);
    putF("alpha", 1.0f);
    valueRingDrag = alphaRingDrag = 0;
}

int ZUIColor::layoutQueryNonContainer(float, float, float, float, float& outW, float& outH, int) {
    outW = 100;
    outH = 100;
    return 0;
}

void ZUIColor::sendMsg() {
    if (!has("sendMsg")) return;
    float hue = getF("hue", 0), sat = getF("sat", 0), val = getF("val", 0), a = getF("alpha", 1);
    float r, g, b;
    zHSVF_to_RGBF(hue, sat, val, r, g, b);
    unsigned packed = (unsigned)zRGBAF_to_RGBAI(r, g, b, a);
    char text[256];
    snprintf(text, sizeof text, "h=%f s=%f v=%f r=%f g=%f b=%f a=%f rgbaHex=0x%X", hue, sat, val, r, g, b, a,
             packed);
    std::string base = getS("sendMsg", "");
    zMsgQueue("%s %s", base.c_str(), text);
}

void ZUIColor::render() {
    float R = std::min(w, h) / 2, cx = R, cy = R;
    float value = getF("val", 0);
    float r, g, b;
    glBegin(GL_TRIANGLE_FAN);
    zHSVF_to_RGBF(0, 0, value, r, g, b);
    glColor3f(r, g, b);
    glVertex2f(cx, cy);
    for (int i = 0; i <= 32; i++) {
        float a = 2 * kPi * (float)i / 32.0f;
        // The last rim vertex takes hue 0 again, so the fan closes on the very colour it began
        // with.
        zHSVF_to_RGBF(i == 32 ? 0 : (float)i / 32.0f, 1, value, r, g, b);
        glColor3f(r, g, b);
        glVertex2f(cx + kDisc * R * cosf(a), cy + kDisc * R * sinf(a));
    }
    glEnd();
    greyStrip(cx, cy, kDisc * R, R, 0, 0);
    greyStrip(cx, cy, kDisc * R, R, kPi, 1);
    glLineWidth(2);
    glColor3ub(255, 40, 40);
    radial(cx, cy, kDisc * R, R, value * kPi);
    // Alpha runs on from pi: 0.5 is drawn at 1.5 pi, the lowest point, which dragTo sees as -pi/2
    // and turns back into 0.5.
    radial(cx, cy, kDisc * R, R, kPi + getF("alpha", 1) * kPi);
    float hueAngle = fmodf(getF("hue", 0) * 2 * kPi, 2 * kPi);
    // fmodf keeps the sign of its first operand: hue -0.25 leaves -pi/2, which becomes 1.5 pi
    // here.
    if (hueAngle < 0) hueAngle += 2 * kPi;
    float s = std::min(1.0f, std::max(0.0f, getF("sat", 0)));
    glPointSize(4);
    if (value > 0.5f) glColor3ub(0, 0, 0);
    else glColor3ub(255, 255, 255);
    glBegin(GL_POINTS);
    glVertex2f(cx + kDisc * R * s * cosf(hueAngle), cy + kDisc * R * s * sinf(hueAngle));
    glEnd();
}

void ZUIColor::dragTo(float lx, float ly) {
    float R = std::min(w, h) / 2;
    float dx = lx - R, dy = ly - R;
    float a = atan2f(dy, dx);
    if (valueRingDrag) {
        // The upper half turn maps to 0 ... 1 from right to left. A drag below the axis holds the
        // nearer end, 0 on the right and 1 on the left, so the value does not jump across.
        if (a >= 0) putF("val", a / kPi);
        else putF("val", a > -kPi / 2 ? 0.0f : 1.0f);
    } else if (alphaRingDrag) {
        if (a <= 0) putF("alpha", a / kPi + 1);
        else putF("alpha", a < kPi / 2 ? 1.0f : 0.0f);
    } else {
        // atan2f gives -pi ... pi, but hue counts one turn from 0: straight down is -pi/2, then
        // 1.5 pi, hence hue 0.75.
        if (a < 0) a += 2 * kPi;
        putF("hue", a / (2 * kPi));
        float d = sqrtf(dx * dx + dy * dy);
        // With w = h = 100 the disc radius is 42.5, so a point 21.25 from the centre gives 0.5.
        // Points past the rim stay at 1.
        putF("sat", R > 0 ? std::min(1.0f, d / (kDisc * R)) : 0.0f);
    }
    sendMsg();
}

void ZUIColor::handleMsg(ZHashTable* msg) {
    if (zMsgIs(msg, "ZUIMouseClickOn") && msg->isS("which", "L") && msg->isS("dir", "D")) {
        valueRingDrag = alphaRingDrag = 0;
        float R = std::min(w, h) / 2;
        float lx = msg->getF("localX", 0), ly = msg->getF("localY", 0);
        float d = R > 0 ? hypotf(lx - R, ly - R) / R : 0;
        // The ring is chosen at the press alone, so a drag that strays onto the disc still moves
        // the ring's property.
        if (d > kDisc) {
            if (ly > h / 2) valueRingDrag = 1;
            else alphaRingDrag = 1;
        }
        requestExclusiveMouse(1, 1);
        sendMsg();
        zMsgMarkUsed(msg);
        dragTo(lx, ly);
    } else if (zMsgIs(msg, "ZUIExclusiveMouseDrag")) {
        dragTo(msg->getF("localX", 0), msg->getF("localY", 0));
        zMsgMarkUsed(msg);
    } else if (zMsgIs(msg, "ZUIMouseReleaseDrag")) {
        requestExclusiveMouse(1, 0);
        zMsgMarkUsed(msg);
    } else if (zMsgIs(msg, "ZUIColor_SetColor")) {
        float h_ = 0, s = 0, v = 0;
        if (msg->has("r")) {
            zRGBF_to_HSVF(msg->getF("r", 0), msg->getF("g", 0), msg->getF("b", 0), h_, s, v);
        } else if (msg->has("hue")) {
            h_ = msg->getF("h", 0);
            s = msg->getF("s", 0);
            v = msg->getF("v", 0);
        } else if (msg->has("colorI")) {
            float r, g, b, a;
            zRGBAI_to_RGBAF(msg->getI("colorI", 0), r, g, b, a);
            zRGBF_to_HSVF(r, g, b, h_, s, v);
            putF("alpha", a);
        } else {
            // Without a colour key the present colour is kept, so a message holding just "a"
            // changes the opacity alone.
            h_ = getF("hue", 0);
            s = getF("sat", 0);
            v = getF("val", 0);
        }
        putF("hue", h_);
        putF("sat", s);
        putF("val", v);
        if (msg->has("a")) putF("alpha", msg->getF("a", 1));
        dirty(0, 0, 0, 0);
        sendMsg();
    }
}
