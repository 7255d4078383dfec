// zuicheck.cpp: the check box: a click flips the selection, which is announced
// at the next drawing; keys act through the button's bindings.
#include <GL/gl.h>

#include <cstring>
#include <string>

#include "zglfont.h"
#include "zmsg.h"
#include "zuibutton.h"

// Handles a check box on top of the push button's state and key code. A left press flips the
// selection at once, without waiting for the release, and the next render announces it before
// drawing box and label. Layout and drawing both place the label through labelX and measure the
// key label through getKeyBindingText, so the reserved width follows the drawn position.
ZUICheck ZUICheck::templateCopy("ZUICheck", "ZUIButton");
static ZUIListen listenZUICheck("ZUICheck", "Key ZUIModalKeysClear ZUIMouseClickOn");

void ZUICheck::factoryInit() {
    ZUIButton::factoryInit();
    // The height added to the text's own; layout adds it and renderBox takes it off again, both
    // with the same fallback of 5.
    putI("zuiCheckExtraH", 5);
}

void ZUICheck::handleMsg(ZHashTable* msg) {
    if (getI("disabled", 0)) {
        ZUI::handleMsg(msg);
        return;
    }
    if (zMsgIs(msg, "ZUIMouseClickOn") && msg->isS("dir", "D")) {
        if (msg->isS("which", "L")) {
            setSelected(!getSelected(1), 1);
            zMsgMarkUsed(msg);
            return;
        }
        // A right press is marked used even without a message to send, but unlike a left press it
        // still goes on to the base class.
        if (msg->isS("which", "R")) {
            if (has("sendMsgOnRightClick")) zMsgQueue("%s", getS("sendMsgOnRightClick", ""));
            zMsgMarkUsed(msg);
        }
    } else if (zMsgIs(msg, "ZUIModalKeysClear")) {
        putI("keyState", 0);
    } else if (zMsgIs(msg, "Key")) {
        // handleKeyBinding flips the selection only for a toggle, so the property is set before
        // the call.
        putI("toggle", 1);
        handleKeyBinding(msg);
    }
    ZUI::handleMsg(msg);
}

// The caller's label must hold 64 bytes. Label and sizes are cleared first, so a caller may use
// them without looking at the result.
int ZUICheck::getKeyBindingText(float& kw, float& kh, char* label) {
    std::string key = keyLabel();
    label[0] = 0;
    kw = kh = 0;
    if (key.empty()) return 0;
    strncpy(label, key.c_str(), 63);
    // strncpy writes no terminator when the source fills the whole count.
    label[63] = 0;
    float kd = 0;
    zglFontGetDim(label, kw, kh, kd, getS("font", ""));
    return 1;
}

int ZUICheck::layoutQueryNonContainer(float maxW, float maxH, float, float, float& outW, float& outH,
                                      int) {
    std::string text = getText();
    if (text.empty()) {
        outW = outH = 0;
        return 0;
    }
    float tw = 0, th = 0, td = 0;
    if (getI("wordWrap", 0)) printWordWrap(text.c_str(), 0, 0, maxW, maxH, &tw, &th);
    else printSize(text.c_str(), tw, th, td);
    float kw = 0, kh = 0, qw = 0, qh = 0, qd = 0;
    char label[64];
    getKeyBindingText(kw, kh, label);
    zglFontGetDim("Q", qw, qh, qd, getS("font", ""));
    outH = th + (float)getI("zuiCheckExtraH", 5);
    // Room for the label where renderLabel places it: a box as wide as the button is
    // high comes first on one line.
    outW = labelX(outH, qw) + tw + kw;
    return 0;
}

float ZUICheck::labelX(float height, float qw) { return getI("wordWrap", 0) ? qw + 4 : height + 2; }

void ZUICheck::renderBox() {
    float qw = 0, qh = 0, qd = 0;
    zglFontGetDim("Q", qw, qh, qd, getS("font", ""));
    // Undoes the extra height from layout: a height of 21 gives a box of 14.
    float s = h - 2 - (float)getI("zuiCheckExtraH", 5);
    glPushMatrix();
    glTranslatef(0.f, qd, 0.f);
    renderButtonBase(s, s, !getI("circularButton", 0));
    if (getSelected(1)) {
        glTranslatef(0.f, -2.f, 0.f);
        renderCheck();
    }
    glPopMatrix();
}

void ZUICheck::renderLabel() {
    std::string font = getS("font", "");
    float qw = 0, qh = 0, qd = 0;
    zglFontGetDim("Q", qw, qh, qd, font.c_str());
    if (unsigned c = getU("checkTextColor", 0)) setColorI(c);
    GLfloat color[4];
    // Keeps the label's colour, whether set here or by the caller, for the key label drawn after
    // it.
    glGetFloatv(GL_CURRENT_COLOR, color);
    std::string text = getText();
    float tw = 0, th = 0, td = 0;
    float x = labelX(h, qw);
    if (getI("wordWrap", 0)) {
        printWordWrap(text.c_str(), x, 0, w - x, h, nullptr, nullptr);
        // The first call passes no size pointers; this one fetches tw, which places the key label
        // after the text.
        printWordWrap(text.c_str(), x, 0, w - x, h, &tw, &th);
    } else {
        zglFontPrint(text.c_str(), x, qd + 1, font.c_str());
        zglFontGetDim(text.c_str(), tw, th, td, font.c_str());
    }
    char label[64];
    float kw = 0, kh = 0;
    if (!getKeyBindingText(kw, kh, label)) return;
    if (getI("keyState", 0)) setColorI(0xFF0000FF);
    else glColor4fv(color);
    zglFontPrint(label, x + tw, h - qh + qd - 2, font.c_str());
}

void ZUICheck::render() {
    checkSendSelectedMsg();
    renderBox();
    renderLabel();
}
