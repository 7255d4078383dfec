// zuitext.cpp: the label widget: one line placed from the top edge, or wrapped
// text, and a click message for labels that act as links.
#include "zuitext.h"

#include <GL/gl.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "zglfont.h"
#include "zmsg.h"

namespace {

float textWidth(const std::string& text, const char* font) {
    float w = 0, h = 0, d = 0;
    zglFontGetDim(text.c_str(), w, h, d, font);
    return w;
}

bool startsCharacter(const std::string& s, size_t i) { return i >= s.size() || ((unsigned char)s[i] & 0xC0) != 0x80; }

}  // namespace

std::string zuiTextElided(const std::string& text, float width, const char* font, int wholeWords) {
    if (text.empty() || textWidth(text, font) <= width) return text;
    const std::string mark = "...";
    // The longest start that fits beside the mark, cut between characters; widths grow
    // with the length.
    std::vector<size_t> cuts;
    for (size_t i = 0; i < text.size(); i++)
        if (startsCharacter(text, i)) cuts.push_back(i);
    size_t lo = 0, hi = cuts.size() - 1;
    while (lo < hi) {
        size_t mid = (lo + hi + 1) / 2;
        if (textWidth(text.substr(0, cuts[mid]) + mark, font) <= width) lo = mid;
        else hi = mid - 1;
    }
    size_t end = cuts.empty() ? 0 : cuts[lo];
    // A whole word reads better than a cut one, unless that would leave little of the line.
    size_t space = end > 0 ? text.rfind(' ', end) : std::string::npos;
    if (text[end] != ' ' && space != std::string::npos && space > 0 && (wholeWords || space * 2 >= end)) end = space;
    while (end > 0 && text[end - 1] == ' ') end--;
    return text.substr(0, end) + mark;
}

ZUIText ZUIText::templateCopy("ZUIText", "ZUI");
static ZUIListen listenZUIText("ZUIText", "ZUIMouseClickOn");

const char* ZUIText::getText() {
    if (has("textPtr")) {
        const char* t = (const char*)getp("textPtr");
        return t ? t : "";
    }
    return getS("text", "");
}

std::string ZUIText::shownText() {
    std::string text = getText();
    if (!getI("elide", 0) || getI("wordWrap", 0)) return text;
    return zuiTextElided(text, w, getS("font", ""), getI("elide", 0) == 2);
}

void ZUIText::render() {
    glPushMatrix();
    // Only the colour: the text blends whatever its alpha, and switching blending off for an
    // opaque colour would only make the print switch it on again.
    unsigned rgba = getColorI("textColor");
    glColor4ub((GLubyte)(rgba >> 24), (GLubyte)(rgba >> 16), (GLubyte)(rgba >> 8), (GLubyte)rgba);
    // A private copy: the text behind "textPtr" may change while it is drawn.
    std::string text = shownText();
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
        // An elided line asks for no more than it is offered: it ends in "..." there.
        if (getI("elide", 0) && maxW > 0) outW = std::min(outW, maxW);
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
