// zuiline.h: ZUILine, a horizontal or vertical separator.
#pragma once

#include "zui.h"

// A separator line filling its layout cell; plain or embossed.
class ZUILine : public ZUI {
  public:
    ZUI_CLASS_CREATE(ZUILine)
    ZUILine(const char* className, const char* superName) : ZUI(className, superName) {}
    ZUILine(const ZUILine&) = default;

    void render() override;
    void factoryInit() override;
    int layoutQueryNonContainer(float maxW, float maxH, float refW, float refH, float& outW, float& outH,
                                int query) override;

    static ZUILine templateCopy;
};
