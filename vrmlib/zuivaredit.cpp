// zuivaredit.cpp: the variable editor: its list, drag editing, steps,
// scrolling, the option menu and direct entry.
#include "zuivaredit.h"

#include <GL/gl.h>
#include <strings.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "zmsg.h"
#include "zregexp.h"
#include "zuivar.h"
#include "zvars.h"

// Shows registered variables by name and edits them with the mouse. Input arrives in handleMsg,
// which picks a row with rowAt, resolves its name through getSelectedVar and writes to the entry
// found. The list holds names and no entry pointers, so each use looks the variable up afresh and
// copes with one that has gone. A press stores the start position and value or scroll, later drag
// messages compute from those, and the release ends the edit. The option menu works apart from
// this, by queued messages.
ZUIVarEdit ZUIVarEdit::templateCopy("ZUIVarEdit", "ZUIPanel");
// Each message type that handleMsg tests for stands in this list. ZUIVarEdit_VarChanging and
// ZUIVarEdit_VarDoneChange are absent because the panel only sends them.
static ZUIListen listenZUIVarEdit("ZUIVarEdit", "Key ZUIExclusiveMouseDrag ZUIMouseClickOn ZUIMouseMove ZUIMouseReleaseDrag ZUIVarEdit_Add ZUIVarEdit_Clear ZUIVarEdit_CreateOptionMenu ZUIVarEdit_CreateOptionMenuDirectEntry ZUIVarEdit_CreateOptionMenuDone ZUIVarEdit_ResetAll ZUIVarEdit_Sort");

namespace {

// The layout text below spells this name out twice, in its declaration and in the Done button's
// ZUIDie message, so all three must change together.
const char* const kMenuName = "varEditOptMenu";

// The option menu; $who, $key and $val are filled in by the layout interpreter.
const char* const kOptionMenu =
    ":varEditOptMenu = ZUIPanel {\n"
    "  parent = root\n"
    "  layoutManual = 1\n"
    "  layoutManual_w = w\n"
    "  layoutManual_h = h\n"
    "  pack_side = L\n"
    "  layout_padX = 1\n"
    "  +panelColor = 0x70709080\n"
    "  +buttonColor = 0x907090e0\n"
    "  +buttonPressedColor = 0x707090FF\n"
    "  +horizLineColor = 0xFFFFFFFF\n"
    "  +textColor = 0xFFFFFFFF\n"
    "  : = ZUIButton {\n    text = Done\n"
    "    sendMsg = 'type=ZUIVarEdit_CreateOptionMenuDone toZUI=$who; type=ZUIDie toZUI=varEditOptMenu'\n  }\n"
    "  : = ZUIButton {\n    text = Reset\n    sendMsg = 'type=SetVar key=$key reset=1'\n  }\n"
    "  : = ZUIButton {\n    text = Neg\n    sendMsg = 'type=SetVar key=$key scale=-1'\n  }\n"
    "  : = ZUIButton {\n    text = +\n    sendMsg = 'type=SetVar key=$key delta=+1'\n  }\n"
    "  : = ZUIButton {\n    text = -\n    sendMsg = 'type=SetVar key=$key delta=-1'\n  }\n"
    "  : = ZUIButton {\n    text = 0\n    sendMsg = 'type=SetVar key=$key val=0'\n  }\n"
    "  : = ZUIButton {\n    text = 1\n    sendMsg = 'type=SetVar key=$key val=1'\n  }\n"
    "  : = ZUITextEditor {\n    text = $val\n"
    "    sendMsg = 'type=ZUIVarEdit_CreateOptionMenuDirectEntry toZUI=$who key=$key'\n  }\n"
    "}\n";

}  // namespace

void ZUIVarEdit::factoryInit() {
    ZUIPanel::factoryInit();
    // Row -1 means none: getSelectedVar answers null for it and render draws no drag arrow.
    hoverRow = selectedRow = -1;
    optionMenuOpen = linear = 0;
    putS("mouseRequest", "over");
    putI("noScissor", 1);
}

void ZUIVarEdit::destruct() { clearView(); }

// ---------------------------------------------------------------------------
// The list
// ---------------------------------------------------------------------------

void ZUIVarEdit::clearView() {
    names.clear();
    names.shrink_to_fit();
}

// A name need not be registered: it is listed anyway and render shows it with a question mark. A
// null name is stored as an empty one.
void ZUIVarEdit::addVar(const char* name) { names.push_back(name ? name : ""); }

void ZUIVarEdit::addVarsByRegExp(const char* pattern) {
    ZRegExp re(pattern ? pattern : "");
    // zVarsEnum advances before it looks, so a walk starts at -1. Matches are appended in the
    // order of the table's slots, and a name already listed is added again.
    int i = -1;
    ZVarPtr* v = nullptr;
    while (zVarsEnum(i, v)) {
        if (re.test(v->name)) names.push_back(v->name);
    }
}

// Case is ignored, and the stable sort leaves names that differ only in case in their present
// order.
void ZUIVarEdit::sortViewByName() {
    std::stable_sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        return strcasecmp(a.c_str(), b.c_str()) < 0;
    });
}

void ZUIVarEdit::sortViewByDeclOrder() {
    // Names no longer registered go last, in their present order.
    auto serial = [](const std::string& n) {
        ZVarPtr* v = zVarsLookup(n.c_str());
        return v ? v->serial : 0x7fffffff;
    };
    // Each comparison looks both names up again, so the order follows the serials held at this
    // moment; a variable registered anew has a higher serial and moves towards the end.
    std::stable_sort(names.begin(), names.end(), [&](const std::string& a, const std::string& b) {
        return serial(a) < serial(b);
    });
}

float ZUIVarEdit::getLineH() {
    float tw = 0, th = 0, td = 0;
    printSize("W", tw, th, td);
    return th;
}

ZVarPtr* ZUIVarEdit::getSelectedVar(int row) {
    if (row < 0 || row >= (int)names.size()) return nullptr;
    return zVarsLookup(names[(size_t)row].c_str());
}

int ZUIVarEdit::rowAt(float ly) {
    float L = getLineH();
    // Local y grows upwards, so the distance from the top edge counts lines down. With h 200, a
    // line height of 20, ly 150 and scroll 3, the row is 3 + 2 = 5. Negative scroll gives negative
    // rows for the blank lines above the list, and getSelectedVar turns those into null.
    int row = getI("scroll", 0) + (L > 0 ? (int)((h - ly) / L) : 0);
    return std::min(row, zVarsCount() - 1);
}

// ---------------------------------------------------------------------------
// Option menu
// ---------------------------------------------------------------------------

void ZUIVarEdit::createOptionMenu(ZHashTable* args) {
    // A menu still open from an earlier shift-click is closed first: its name
    // must be free before the layout declares it again.
    if (ZUI* old = zuiFindByName(kMenuName)) old->die();
    ZHashTable vars(16);
    char val[64];
    // The entry field starts with three significant digits: 1234.5 is shown as 1.23e+03.
    snprintf(val, sizeof val, "%1.2e", args->getD("val", 0));
    vars.putS("who", name ? name : "");
    vars.putS("key", args->getS("key", ""));
    vars.putS("val", val);
    zuiExecute(kOptionMenu, &vars);
}

// ---------------------------------------------------------------------------
// Messages
// ---------------------------------------------------------------------------

void ZUIVarEdit::wheel(ZHashTable* msg, int forward) {
    int V = zVarsCount(), scroll = getI("scroll", 0);
    if (forward) {
        // Raising scroll to -8 first means the step of two never goes below -10, the limit the
        // right-button drag also keeps. Near the end the position snaps back: with 20 variables,
        // 10 becomes 8, but 18 becomes 15.
        int s = std::max(scroll, -8);
        scroll = s <= V - 3 ? s - 2 : V - 5;
    } else {
        scroll = std::min(std::max(scroll, -12) + 2, V - 5);
    }
    putI("scroll", scroll);
    // The pointer has not moved but the list has, so the row under it must be found again.
    hoverRow = rowAt(msg->getF("localY", 0));
    zMsgMarkUsed(msg);
}

void ZUIVarEdit::leftPress(ZHashTable* msg) {
    float lx = msg->getF("localX", 0), ly = msg->getF("localY", 0);
    selectedRow = rowAt(ly);
    ZVarPtr* v = getSelectedVar(selectedRow);
    if (v) {
        int shift = msg->getI("shift", 0), ctrl = msg->getI("ctrl", 0);
        // Only shift alone opens the menu and only ctrl alone selects the linear mode; handleMsg
        // has already taken presses with both keys.
        if (shift && !ctrl) {
            linear = 0;
            char val[40];
            zuiVarFormatExact(val, sizeof val, v->getDouble());
            std::string key = escapeQuotes(v->name, 1);
            zMsgQueue("type=ZUIVarEdit_CreateOptionMenu key='%s' val=%s toZUI='%s'", key.c_str(), val,
                      escapeQuotes(name ? name : "", 1));
        } else {
            linear = ctrl && !shift;
            startX = curX = lx;
            startY = curY = ly;
            startVal = v->getDouble();
            // Integer drags start 0.4 higher, which rounding half up removes again while the
            // pointer is still: 7.4 is stored as 7. The offset lets an exponential drag leave 0:
            // with expStep 50, 0.4 * exp(d / 50) passes 0.5 and is stored as 1 once d exceeds
            // about 11.
            if (v->type == zVarINT || v->type == zVarSHORT) startVal += 0.4;
            requestExclusiveMouse(1, 1);
        }
    }
    zMsgMarkUsed(msg);
}

void ZUIVarEdit::leftDrag(ZHashTable* msg) {
    curX = msg->getF("localX", 0);
    curY = msg->getF("localY", 0);
    ZVarPtr* v = getSelectedVar(selectedRow);
    if (!v) return;
    double d = curY - startY;
    // The new value is computed from the start of the drag and not from the last one stored, so
    // rounding does not add up and moving back restores the value. With expStep 50, a move of 50
    // multiplies by e, taking 2 to about 5.44; with linStep 1 a linear move of 10 adds 10. A real
    // variable at 0 leaves it only in linear mode.
    double nv = (v->adjustMode == 1 || linear) ? d * v->linStep + startVal
                                                : startVal * exp(d / v->expStep);
    if (has("sendMsg")) {
        // The creator's text replaces the standard message. It goes through "%s" so that a percent
        // sign in it is not read as a format.
        zMsgQueue("%s", getS("sendMsg", ""));
    } else {
        char val[40];
        zuiVarFormatExact(val, sizeof val, v->getDouble());
        std::string key = escapeQuotes(v->name, 1);
        zMsgQueue("type=ZUIVarEdit_VarChanging key='%s' val=%s", key.c_str(), val);
    }
    // setFromDouble rounds for integer types and applies the variable's bounds, so nv may lie
    // outside them here.
    v->setFromDouble(nv);
    dirty(0, 0, 0, 0);
}

void ZUIVarEdit::handleMsg(ZHashTable* msg) {
    // Wheel messages are acted on only when they carry a position and it lies within this panel.
    int inside = msg->has("localX") && msg->has("localY") &&
                 containsLocal(msg->getF("localX", 0), msg->getF("localY", 0));
    if (zMsgIs(msg, "Key") && msg->isS("which", "wheelforward") && inside) {
        wheel(msg, 1);
    } else if (zMsgIs(msg, "Key") && msg->isS("which", "wheelbackward") && inside) {
        wheel(msg, 0);
    } else if (zMsgIs(msg, "ZUIMouseMove")) {
        hoverRow = rowAt(msg->getF("localY", 0));
    } else if (zMsgIs(msg, "ZUIMouseClickOn") && msg->isS("dir", "D") && msg->getI("ctrl", 0) &&
               msg->getI("shift", 0)) {
        // This branch must stand before the plain left and right presses, which would otherwise
        // start a drag or a scroll. The left button doubles the step and the right one halves it.
        if (ZVarPtr* v = getSelectedVar(rowAt(msg->getF("localY", 0)))) {
            if (msg->isS("which", "L")) v->linStep *= 2;
            else if (msg->isS("which", "R")) v->linStep /= 2;
        }
        zMsgMarkUsed(msg);
        return;
    } else if (zMsgIs(msg, "ZUIMouseClickOn") && msg->isS("dir", "D") && msg->isS("which", "L")) {
        leftPress(msg);
        return;
    } else if (zMsgIs(msg, "ZUIMouseReleaseDrag")) {
        // A variable that was unregistered during the drag gets no closing message, but the mouse
        // is still given back and the selection cleared.
        if (ZVarPtr* v = getSelectedVar(selectedRow)) {
            char val[40];
            zuiVarFormatExact(val, sizeof val, v->getDouble());
            std::string key = escapeQuotes(v->name, 1);
            zMsgQueue("type=ZUIVarEdit_VarDoneChange key='%s' val=%s", key.c_str(), val);
        }
        requestExclusiveMouse(1, 0);
        selectedRow = -1;
        zMsgMarkUsed(msg);
        dirty(0, 0, 0, 0);
        return;
    } else if (zMsgIs(msg, "ZUIExclusiveMouseDrag") && msg->getI("l", 0)) {
        leftDrag(msg);
    } else if (zMsgIs(msg, "ZUIMouseClickOn") && msg->isS("dir", "D") && msg->isS("which", "R")) {
        // The start position is shared with the left drag; scrollAtStart plays the part that
        // startVal has there.
        startX = msg->getF("localX", 0);
        startY = msg->getF("localY", 0);
        scrollAtStart = getI("scroll", 0);
        requestExclusiveMouse(1, 1);
        zMsgMarkUsed(msg);
        return;
    } else if (zMsgIs(msg, "ZUIExclusiveMouseDrag") && msg->getI("r", 0)) {
        float L = getLineH();
        // The offset is counted from the press, in whole lines: with a line height of 20, dragging
        // up by 50 from scroll 4 gives 6. Dragging back returns to 4.
        int scroll = scrollAtStart + (L > 0 ? (int)((msg->getF("localY", 0) - startY) / L) : 0);
        scroll = std::min(std::max(scroll, -10), zVarsCount() - 5);
        putI("scroll", scroll);
        dirty(0, 0, 0, 0);
    } else if (zMsgIs(msg, "ZUIVarEdit_Clear")) {
        clearView();
    } else if (zMsgIs(msg, "ZUIVarEdit_Add")) {
        if (msg->has("regexp")) addVarsByRegExp(msg->getS("regexp", ""));
        else if (msg->has("name")) addVar(msg->getS("name", ""));
    } else if (zMsgIs(msg, "ZUIVarEdit_Sort")) {
        if (msg->isS("which", "name")) sortViewByName();
        else if (msg->isS("which", "order")) sortViewByDeclOrder();
    } else if (zMsgIs(msg, "ZUIVarEdit_CreateOptionMenu")) {
        createOptionMenu(msg);
        optionMenuOpen = 1;
        // The offset is negative because y grows upwards: with a line height of 20, scroll 2 and
        // hoverRow 5 it is -60, three lines below the top one. The message is queued after
        // createOptionMenu has run the layout, so the name it addresses has been declared.
        zMsgQueue("type=ZUIMoveNear who='%s' where=T x=4 y=%f toZUI=%s", escapeQuotes(name ? name : "", 1),
                  getLineH() * (float)(getI("scroll", 0) - hoverRow), kMenuName);
    } else if (zMsgIs(msg, "ZUIVarEdit_CreateOptionMenuDone")) {
        optionMenuOpen = 0;
        // The row stays selected, and so highlighted, while the menu is open; Done releases it.
        selectedRow = -1;
    } else if (zMsgIs(msg, "ZUIVarEdit_CreateOptionMenuDirectEntry")) {
        ZUI* field = zuiFindByName(msg->getS("fromZUI", ""));
        double v = 0;
        // Text that is no number is refused: it must not set the variable to 0.
        if (field && zuiVarParseNumber(field->getS("text", ""), v)) {
            char val[40];
            zuiVarFormatExact(val, sizeof val, v);
            std::string key = escapeQuotes(msg->getS("key", ""), 1);
            zMsgQueue("type=SetVar key='%s' val=%s", key.c_str(), val);
        }
    } else if (zMsgIs(msg, "ZUIVarEdit_ResetAll")) {
        // Only the listed variables are reset, not the whole registry, and names no longer
        // registered are skipped.
        for (const std::string& n : names) {
            if (ZVarPtr* v = zVarsLookup(n.c_str())) v->resetDefault();
        }
    }
    // The press and release branches that returned above do not get here; wheel, move and drag
    // messages also go on to the panel's own handling.
    ZUIPanel::handleMsg(msg);
}

// ---------------------------------------------------------------------------
// Drawing
// ---------------------------------------------------------------------------

void ZUIVarEdit::render() {
    ZUIPanel::render();
    glDisable(GL_BLEND);
    float L = getLineH();
    float base = h - L;
    int scroll = getI("scroll", 0);
    // Negative scroll leaves blank lines above the first name: scroll -3 starts the text three
    // lines lower, unless the panel's bottom is reached first. rowAt counts the same blank lines.
    for (int i = scroll; i < 0 && base - L > 0; i++) base -= L;
    char line[512];
    for (int row = 0; row < (int)names.size(); row++) {
        if (row < scroll) continue;
        if (base <= 0) break;
        setupColor(row == selectedRow ? "selectedTextColor" : "textColor");
        ZVarPtr* v = getSelectedVar(row);
        const char* n = names[(size_t)row].c_str();
        if (!v) snprintf(line, sizeof line, "%s = ?", n);
        else if (v->type == zVarINT || v->type == zVarSHORT) snprintf(line, sizeof line, "%s = %d", n, (int)v->getDouble());
        else if (v->type == zVarFLOAT) snprintf(line, sizeof line, "%s = %3.2e", n, v->getDouble());
        else snprintf(line, sizeof line, "%s = %3.2le", n, v->getDouble());
        print(line, 12, base + L);
        base -= L;
    }
    // What follows is the arrow from the press to the pointer, which belongs to a drag; a row
    // selected for the option menu gets none.
    if (optionMenuOpen || selectedRow < 0) return;
    glColor3ub(255, 0, 0);
    glLineWidth(1);
    glDisable(GL_LINE_SMOOTH);
    // The barbs lie behind the tip: 5 below it when the pointer has moved up, 5 above it
    // otherwise.
    float s = startY < curY ? -5.f : 5.f;
    glBegin(GL_LINES);
    glVertex2f(startX, startY);
    glVertex2f(startX, curY);
    glVertex2f(startX - 5, curY + s);
    glVertex2f(startX, curY);
    glVertex2f(startX + 5, curY + s);
    glVertex2f(startX, curY);
    glEnd();
}
