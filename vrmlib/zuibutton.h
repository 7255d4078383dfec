// zuibutton.h: the clickable widgets: the push button (also a toggle, a sticky
// toggle and a keyboard-shortcut target), the check box, the multi-state check
// box drawn from a texture strip, the radio button, the tab button, and the tab
// panel that shows the page of the selected tab. They report only by queueing
// the message texts stored in their properties, and announce selection changes
// lazily, each time they are drawn.
//
// Sections:
//   ZUIButton       - selection binding, press and release, key bindings, body drawing (zuibutton.cpp)
//   ZUICheck        - check box (zuicheck.cpp)
//   ZUICheckMulti   - check box of several states (zuicheckmulti.cpp)
//   ZUIRadioButton  - check box that deselects its sibling radio buttons (zuiradiobutton.cpp)
//   ZUITabButton    - sticky toggle that selects a page of its tab panel (zuitabbutton.cpp)
//   ZUITabPanel     - panel whose first child holds the tabs and the others are pages (zuitabpanel.cpp)
#pragma once

#include <string>

#include "zui.h"
#include "zuipanel.h"

// Push button; base of the check box, radio and tab button classes.
class ZUIButton : public ZUI {
  public:
    ZUI_CLASS_CREATE(ZUIButton)
    ZUIButton(const char* className, const char* superName) : ZUI(className, superName) {}
    ZUIButton(const ZUIButton&) = default;

    void render() override;
    void factoryInit() override;
    int layoutQueryNonContainer(float maxW, float maxH, float refW, float refH, float& outW,
                                float& outH, int query) override;
    // A press before the time in "ignorePressUntil" (zTimeNow seconds) is taken and dropped.
    void handleMsg(ZHashTable* msg) override;
    // Announces a selection change found at drawing time.
    virtual void checkSendSelectedMsg();
    void announceDrawnState() override;

    // "textPtr" when present, else "text".
    const char* getText();
    // The state from "selectedVar", else "selectedPtr", else "selected".
    int getSelected(int asBool);
    void setSelected(int value, int asBool);
    void setPressed(int p);
    void handleKeyBinding(ZHashTable* keyMsg);
    // textFollows: the caller draws text next, and turns smoothing and blending off after it.
    void renderButtonBase(float w, float h, int square, int textFollows = 0);
    void renderCheck();
    // The button's text, drawn as render() draws it, reaches the edge of its clip.
    int textNeedsClip(const char* font, const std::string& text, const std::string& key, float tx, float tw,
                      float ty, int passes);
    // " (" + the binding without its dots + ")", or "" without a binding.
    std::string keyLabel();

    static ZUIButton templateCopy;
};

// Check box: a click flips the selection; announced through the select messages.
class ZUICheck : public ZUIButton {
  public:
    ZUI_CLASS_CREATE(ZUICheck)
    ZUICheck(const char* className, const char* superName) : ZUIButton(className, superName) {}
    ZUICheck(const ZUICheck&) = default;

    void render() override;
    void factoryInit() override;
    int layoutQueryNonContainer(float maxW, float maxH, float refW, float refH, float& outW,
                                float& outH, int query) override;
    void handleMsg(ZHashTable* msg) override;
    // The key label measured with "font"; 0 when there is no binding.
    int getKeyBindingText(float& w, float& h, char* label);
    // Where the label starts in a button of the given height: after the box on one line,
    // past a box of the width of "Q" when wrapped.
    float labelX(float height, float qw);
    // The box, one descent up, with its check mark when selected.
    void renderBox();
    // The label and the key label beside the box.
    void renderLabel();

    static ZUICheck templateCopy;
};

// Check box cycling through "stateCount" states, drawn from a texture strip.
class ZUICheckMulti : public ZUICheck {
  public:
    ZUI_CLASS_CREATE(ZUICheckMulti)
    ZUICheckMulti(const char* className, const char* superName) : ZUICheck(className, superName) {}
    ZUICheckMulti(const ZUICheckMulti&) = default;

    void dirty(int left, int right, int top, int bottom) override;
    void render() override;
    void factoryInit() override;
    void handleMsg(ZHashTable* msg) override;
    void checkSendSelectedMsg() override;

    static ZUICheckMulti templateCopy;
};

// Circular check box; selecting one deselects its sibling radio buttons.
class ZUIRadioButton : public ZUICheck {
  public:
    ZUI_CLASS_CREATE(ZUIRadioButton)
    ZUIRadioButton(const char* className, const char* superName) : ZUICheck(className, superName) {}
    ZUIRadioButton(const ZUIRadioButton&) = default;

    void factoryInit() override;
    void handleMsg(ZHashTable* msg) override;
    void checkSendSelectedMsg() override;

    static ZUIRadioButton templateCopy;
};

// Sticky toggle naming the page ("slavePanel") of its tab panel it shows.
class ZUITabButton : public ZUIButton {
  public:
    ZUI_CLASS_CREATE(ZUITabButton)
    ZUITabButton(const char* className, const char* superName) : ZUIButton(className, superName) {}
    ZUITabButton(const ZUITabButton&) = default;

    void factoryInit() override;
    void checkSendSelectedMsg() override;

    static ZUITabButton templateCopy;
};

// Panel whose first child holds the tab buttons; the other children are pages.
class ZUITabPanel : public ZUIPanel {
  public:
    ZUI_CLASS_CREATE(ZUITabPanel)
    ZUITabPanel(const char* className, const char* superName) : ZUIPanel(className, superName) {}
    ZUITabPanel(const ZUITabPanel&) = default;

    void render() override;
    void handleMsg(ZHashTable* msg) override;

    static ZUITabPanel templateCopy;
};
