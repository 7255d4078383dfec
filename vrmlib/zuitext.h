// zuitext.h: ZUIText, a label that may wrap and may act as a link.
#pragma once

#include "zui.h"

// A label; its text, colour, font and click message are properties. With "reserveLine"
// set an empty text still takes one line.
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

    static ZUIText templateCopy;
};
