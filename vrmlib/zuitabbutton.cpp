// zuitabbutton.cpp: the tab button: a sticky toggle whose selection tells its
// tab panel which page to show and deselects the other tabs.
#include <string>

#include "zmsg.h"
#include "zuibutton.h"

ZUITabButton ZUITabButton::templateCopy("ZUITabButton", "ZUIButton");
static ZUIListen listenZUITabButton("ZUITabButton", "");

void ZUITabButton::factoryInit() {
    putI("toggle", 1);
    putI("sticky", 1);
    ZUIButton::factoryInit();
}

void ZUITabButton::checkSendSelectedMsg() {
    if (!getSelected(1) || getI("sentSelectedMsg", 0)) {
        ZUIButton::checkSendSelectedMsg();
        return;
    }
    std::string me = escapeQuotes(name ? name : "", 1);
    int slave = getI("slavePanel", 0);
    for (ZUI* a = parent; a; a = a->parent) {
        if (!a->isS("class", "ZUITabPanel")) continue;
        std::string panel = escapeQuotes(a->name ? a->name : "", 1);
        zMsgQueue("type=ZUITabButtonSelected toZUI='%s' fromZUI='%s' slavePanel=%d "
                  "tracemsg='ZUITabButtonSelected from %s, slavePanel=%d'",
                  panel.c_str(), me.c_str(), slave, me.c_str(), slave);
        break;
    }
    for (ZUI* s = parent ? parent->headChild : nullptr; s; s = s->nextSibling) {
        if (s == this || !s->isS("class", "ZUITabButton")) continue;
        s->dirty(0, 0, 0, 0);
        s->putI("selected", 0);
    }
    putI("sentSelectedMsg", 1);
    putI("sentUnselectedMsg", 0);
    zMsgQueue("%s", getS("sendMsgOnSelect", ""));
    // Without a group the set would reach no widget and only be traced as unaddressed.
    std::string group = getS("group", "");
    if (!group.empty()) {
        std::string g = escapeQuotes(group.c_str(), 1);
        zMsgQueue("type=ZUISet key=selected val=0 toZUIGroup='%s' exceptToZUI='%s'", g.c_str(), me.c_str());
    }
}
