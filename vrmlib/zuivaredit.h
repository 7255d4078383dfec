// zuivaredit.h: ZUIVarEdit, a developer's panel listing registered tweakable
// variables as "name = value" lines. A left-button drag changes the picked
// variable (exponentially, or linearly with ctrl), the wheel and a right-button
// drag scroll, ctrl+shift clicks double or halve a linear step, and shift+click
// opens a small option menu of buttons and a direct-entry field.
#pragma once

#include <string>
#include <vector>

#include "zuipanel.h"

struct ZVarPtr;

// Scrolling list of tweakable variables, edited by dragging.
class ZUIVarEdit : public ZUIPanel {
  public:
    ZUI_CLASS_CREATE(ZUIVarEdit)
    ZUIVarEdit(const char* className, const char* superName) : ZUIPanel(className, superName) {}
    ZUIVarEdit(const ZUIVarEdit&) = default;

    int hoverRow = -1;
    int selectedRow = -1;
    float startX = 0, startY = 0;
    float curX = 0, curY = 0;
    double startVal = 0;
    int scrollAtStart = 0;
    int optionMenuOpen = 0;
    int linear = 0;
    std::vector<std::string> names;  // the listed variables, in list order

    void destruct() override;
    void render() override;
    void factoryInit() override;
    void handleMsg(ZHashTable* msg) override;

    void clearView();
    void addVar(const char* name);
    void addVarsByRegExp(const char* pattern);
    void sortViewByName();
    void sortViewByDeclOrder();
    float getLineH();
    // The variable of a row of the list; null outside the list or when the
    // listed name is no registered variable.
    ZVarPtr* getSelectedVar(int row);
    // Builds the option menu from the table's "key" and "val".
    void createOptionMenu(ZHashTable* args);

    static ZUIVarEdit templateCopy;

  private:
    // Row under a local point, clamped to the registered variables' count - 1.
    int rowAt(float ly);
    void wheel(ZHashTable* msg, int forward);
    void leftPress(ZHashTable* msg);
    void leftDrag(ZHashTable* msg);
};
