// zuitext.h: ZUIText, a label that may wrap and may act as a link.
#pragma once

#include "zui.h"

#include <string>

// The longest start of text that, ended by "...", is at most width wide in font (text
// itself when it fits): cut after a whole word where that keeps most of the line, or
// with wholeWords wherever a word ends before the edge (a number is never cut).
std::string zuiTextElided(const std::string& text, float width, const char* font, int wholeWords = 0);

// A label; its text, colour, font and click message are properties. With "reserveLine"
// set an empty text still takes one line; with "elide" a line wider than the label ends
// in "..." where it reaches the label's edge ("text" keeps it whole), with "elide" 2
// after the last whole word that fits.
class ZUIText : public ZUI {
  public:
    ZUI_CLASS_CREATE(ZUIText)
    ZUIText(const char* className, const char* superName) : ZUI(className, superName) {}
    ZUIText(const ZUIText&) = default;

    void render() override;
    int layoutQueryNonContainer(float maxW, float maxH, float refW, float refH, float& outW, float& outH,
                                int query) override;
    void handleMsg(ZHashTable* msg) override;
    // "textPtr" (program text read at every drawing) when present, else "text".
    const char* getText();
    // What the label draws: its text, or with "elide" the part of it that fits.
    std::string shownText();

    static ZUIText templateCopy;
};
