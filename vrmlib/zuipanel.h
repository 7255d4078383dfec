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

  private:
    // A scroll range and the permission to use it.
    int canScrollX();
    int canScrollY();
    // handleMsg by kind of message.
    void handleClick(ZHashTable* msg);
    void pressLeft(ZHashTable* msg);
    void pressRight(ZHashTable* msg);
    void handleWheel(ZHashTable* msg);
    void handleRelease(ZHashTable* msg);
    void handleDrag(ZHashTable* msg);
    void dragScroll(ZHashTable* msg);
    void dragLeft(ZHashTable* msg);
    void handleReshape();
};
