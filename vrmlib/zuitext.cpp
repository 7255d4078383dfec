// zuitext.cpp: the label widget: one line placed from the top edge, or wrapped
// text, and a click message for labels that act as links.
#include "zuitext.h"

#include <GL/gl.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "zglfont.h"
#include "zmsg.h"

ZUIText ZUIText::templateCopy("ZUIText", "ZUI");
static ZUIListen listenZUIText("ZUIText", "ZUIMouseClickOn");

const char* ZUIText::getText() {
    if (has("textPtr")) {
        const char* t = (const char*)getp("textPtr");
        return t ? t : "";
    }
    return getS("text", "");
}

void ZUIText::render() {
    glPushMatrix();
    // Only the colour: the text blends whatever its alpha, and switching blending off for an
    // opaque colour would only make the print switch it on again.
    unsigned rgba = getColorI("textColor");
    glColor4ub((GLubyte)(rgba >> 24), (GLubyte)(rgba >> 16), (GLubyte)(rgba >> 8), (GLubyte)rgba);
    // A private copy: the text behind "textPtr" may change while it is drawn.
    std::string text = getText();
    if (getI("wordWrap", 0)) {
        printWordWrap(text.c_str(), 0, 0, w, h, nullptr, nullptr);
    } else {
        std::string font = getS("font", "");
        float qw = 0, qh = 0, qd = 0;
        zglFontGetDim("Q", qw, qh, qd, font.c_str());
        zglFontPrint(text.c_str(), 0, h - qh + qd, font.c_str());
    }
    glPopMatrix();
}

int ZUIText::layoutQueryNonContainer(float maxW, float maxH, float, float, float& outW, float& outH, int) {
    std::string text = getText();
    outW = outH = 0;
    // A note that comes and goes keeps its line, so that the rows below stay put.
    if (text.empty() && getI("reserveLine", 0)) text = " ";
    // A wrapped note keeps "reserveLines" lines whatever it holds: the rows below it, the
    // buttons of a dialog, stay put while it comes, goes and grows to that many lines.
    int reserved = getI("wordWrap", 0) ? getI("reserveLines", 0) : 0;
    if (text.empty() && reserved <= 0) return 0;
    if (getI("wordWrap", 0)) {
        if (!text.empty()) printWordWrap(text.c_str(), 0, 0, maxW, maxH, &outW, &outH);
        if (reserved > 0) {
            std::string blankLines = " ";
            for (int i = 1; i < reserved && i < 100; i++) blankLines += "\n ";
            float blankW = 0, blankH = 0;
            printWordWrap(blankLines.c_str(), 0, 0, maxW, maxH, &blankW, &blankH);
            outH = std::max(outH, blankH);
        }
    } else {
        float d = 0;
        zglFontGetDim(text.c_str(), outW, outH, d, getS("font", ""));
    }
    return 0;
}

void ZUIText::handleMsg(ZHashTable* msg) {
    if (has("sendMsg") && zMsgIs(msg, "ZUIMouseClickOn") && msg->isS("dir", "D") && msg->isS("which", "L")) {
        zMsgQueue("%s", getS("sendMsg", ""));
        zMsgMarkUsed(msg);
    }
    ZUI::handleMsg(msg);
}
