// zuipanel.h: ZUIPanel, the container widget: a background with a frame, and
// scrolling, moving and drag-and-drop started from the mouse. Most widget
// classes derive from it; renderBase paints panel backgrounds for others too.
#pragma once

#include "zui.h"

// The ordinary container; all its state is in properties.
class ZUIPanel : public ZUI {
  public:
    ZUI_CLASS_CREATE(ZUIPanel)
    ZUIPanel(const char* className, const char* superName) : ZUI(className, superName) {}
    ZUIPanel(const ZUIPanel&) = default;

    void render() override;
    void factoryInit() override;
    void handleMsg(ZHashTable* msg) override;
    // Background and frame over (x, y, w, h) in the widget's coordinates.
    void renderBase(float x, float y, float w, float h);

    static ZUIPanel templateCopy;
};
