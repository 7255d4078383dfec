// zuitabpanel.cpp: the tab panel: its first child holds the tab buttons, every
// other child is a page shown when its "slavePanel" matches the selected tab.
#include <cctype>
#include <string>

#include "zmsg.h"
#include "zuibutton.h"

ZUITabPanel ZUITabPanel::templateCopy("ZUITabPanel", "ZUIPanel");
static ZUIListen listenZUITabPanel("ZUITabPanel", "ZUITabButtonSelected");

void ZUITabPanel::handleMsg(ZHashTable* msg) {
    ZUIPanel::handleMsg(msg);
    if (!zMsgIs(msg, "ZUITabButtonSelected") || zMsgUsed(msg)) return;
    int slave = msg->getI("slavePanel", 0);
    std::string me = escapeQuotes(name ? name : "", 1);
    for (ZUI* c = headChild ? headChild->nextSibling : nullptr; c; c = c->nextSibling) {
        const char* type = c->getI("slavePanel", 0) == slave ? "ZUIShow" : "ZUIHide";
        std::string child = escapeQuotes(c->name ? c->name : "", 1);
        zMsgQueue("type=%s toZUI='%s' tracemsg='%s (sent by %s) for %s'", type, child.c_str(), type,
                  me.c_str(), child.c_str());
    }
}

void ZUITabPanel::render() {
    char side = (char)toupper((unsigned char)getS("buttonSide", "")[0]);
    ZUI* bar = headChild;
    if (bar && side == 'L') {
        float x0 = bar->w - 10;
        renderBase(x0, 0, w - x0, h);
    } else if (bar && side == 'T') {
        renderBase(0, 0, w, h - 0.75f * bar->h);
    } else {
        renderBase(0, 0, w, h);
    }
}
