// zuislider.h: ZUISlider, a horizontal or vertical slider over a numeric range.
#pragma once

#include "zuipanel.h"

// The range, value and last reported value are properties.
class ZUISlider : public ZUIPanel {
  public:
    ZUI_CLASS_CREATE(ZUISlider)
    ZUISlider(const char* className, const char* superName) : ZUIPanel(className, superName) {}
    ZUISlider(const ZUISlider&) = default;

    void render() override;
    // Reports a value changed since the last drawing.
    void announceDrawnState() override;
    void factoryInit() override;
    int layoutQueryNonContainer(float maxW, float maxH, float refW, float refH, float& outW, float& outH,
                                int query) override;
    void handleMsg(ZHashTable* msg) override;
    // ("val" - "min") / ("max" - "min"); 0 for an empty range.
    float fraction();

    static ZUISlider templateCopy;
};
