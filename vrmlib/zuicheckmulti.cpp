// zuicheckmulti.cpp: the check box of several states, each click stepping to
// the next and drawn as its column of a texture strip.
#include <GL/gl.h>

#include <algorithm>

#include "zmsg.h"
#include "zuibutton.h"

ZUICheckMulti ZUICheckMulti::templateCopy("ZUICheckMulti", "ZUICheck");
static ZUIListen listenZUICheckMulti("ZUICheckMulti", "ZUIMouseClickOn");

namespace {

// A count below one would divide by zero: such a box has one state.
int stateCountOf(ZUI* z) { return std::max(1, z->getI("stateCount", 2)); }

}  // namespace

void ZUICheckMulti::factoryInit() {
    ZUICheck::factoryInit();
    putI("zuiCheckExtraH", 0);
}

void ZUICheckMulti::dirty(int left, int right, int top, int bottom) {
    ZUI::dirty(left, right + 5, top + 1, bottom);
}

// A disabled box takes no clicks, as every other button class.
void ZUICheckMulti::handleMsg(ZHashTable* msg) {
    if (!getI("disabled", 0) && zMsgIs(msg, "ZUIMouseClickOn") && msg->isS("dir", "D")) {
        if (msg->isS("which", "L")) {
            int n = stateCountOf(this);
            setSelected(((getSelected(0) + 1) % n + n) % n, 0);
            zMsgMarkUsed(msg);
            return;
        }
        if (msg->isS("which", "R")) {
            setSelected(0, 0);
            zMsgMarkUsed(msg);
            return;
        }
    }
    ZUICheck::handleMsg(msg);
}

void ZUICheckMulti::checkSendSelectedMsg() {
    int s = getSelected(1), last = getI("lastSelectedState", -1);
    if (s == last) return;
    const char* key = s ? "sendMsgOnSelect" : "sendMsgOnUnselect";
    // An absent text would queue a message of no type.
    if (*getS(key, "")) zMsgQueue("%s selected=%d lastSelected=%d", getS(key, ""), s, last);
    putI("lastSelectedState", s);
}

void ZUICheckMulti::render() {
    checkSendSelectedMsg();
    int tex = getI("textureID", -1);
    if (tex == -1 || getI("stateCount", 2) == -1) {
        renderBox();
        renderLabel();
        return;
    }
    int n = stateCountOf(this), s = getSelected(1);
    float aw = getF("textureAspectW", 1), ah = getF("textureAspectH", 1);
    float side = std::max(w, h);
    glPushMatrix();
    glScalef(getF("scaleX", 1), getF("scaleY", 1), 1.f);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, (GLuint)tex);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glColor4ub(255, 255, 255, 255);
    float s0 = (float)s * aw / (float)n, s1 = (float)(s + 1) * aw / (float)n;
    glBegin(GL_QUADS);
    glTexCoord2f(s0, 0);
    glVertex2f(0, 0);
    glTexCoord2f(s1, 0);
    glVertex2f(side, 0);
    glTexCoord2f(s1, ah);
    glVertex2f(side, side);
    glTexCoord2f(s0, ah);
    glVertex2f(0, side);
    glEnd();
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_BLEND);
    glPopMatrix();
    renderLabel();
}
