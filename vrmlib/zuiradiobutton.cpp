// zuiradiobutton.cpp: the circular check box of a group of siblings: a click
// selects it, never deselects, and its selection clears the others.
#include "zmsg.h"
#include "zuibutton.h"

ZUIRadioButton ZUIRadioButton::templateCopy("ZUIRadioButton", "ZUICheck");
static ZUIListen listenZUIRadioButton("ZUIRadioButton", "ZUIMouseClickOn");

void ZUIRadioButton::factoryInit() {
    ZUICheck::factoryInit();
    putI("circularButton", 1);
}

void ZUIRadioButton::handleMsg(ZHashTable* msg) {
    if (!getI("disabled", 0) && zMsgIs(msg, "ZUIMouseClickOn") &&
        msg->isS("dir", "D") && msg->isS("which", "L")) {
        if (!getSelected(1)) setSelected(1, 1);
        zMsgMarkUsed(msg);
        return;
    }
    ZUICheck::handleMsg(msg);
}

void ZUIRadioButton::checkSendSelectedMsg() {
    int wasAnnounced = getI("sentSelectedMsg", 0);
    ZUIButton::checkSendSelectedMsg();
    if (wasAnnounced || !getSelected(1) || !getI("selected", 0) || !parent) return;
    for (ZUI* s = parent->headChild; s; s = s->nextSibling) {
        if (s == this || !s->isS("class", "ZUIRadioButton")) continue;
        s->dirty(0, 0, 0, 0);
        s->putI("selected", 0);
    }
}
