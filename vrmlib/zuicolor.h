// zuicolor.h: ZUIColor, a circular colour picker: hue and saturation on a disc,
// value and opacity on two half rings.
#pragma once

#include "zui.h"

// The colour is in the properties "hue", "sat", "val", "alpha" (0 ... 1 each).
class ZUIColor : public ZUI {
  public:
    ZUI_CLASS_CREATE(ZUIColor)
    ZUIColor(const char* className, const char* superName) : ZUI(className, superName) {}
    ZUIColor(const ZUIColor&) = default;

    int valueRingDrag = 0;   // the press began on the value ring
    int alphaRingDrag = 0;   // the press began on the alpha ring

    void render() override;
    void factoryInit() override;
    int layoutQueryNonContainer(float maxW, float maxH, float refW, float refH, float& outW, float& outH,
                                int query) override;
    void handleMsg(ZHashTable* msg) override;
    // Queues "sendMsg" followed by the colour in HSV, RGB and packed form.
    void sendMsg();
    // Moves the colour to the local point of a press or drag.
    void dragTo(float lx, float ly);

    static ZUIColor templateCopy;
};
