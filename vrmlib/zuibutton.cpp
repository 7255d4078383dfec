// zuibutton.cpp: the push button: where its selection lives, press and release
// with the pointer leaving and coming back, keyboard shortcuts and sequences,
// the lazy selection announcements, and the shaded body every button class
// draws.
#include "zuibutton.h"

#include <GL/gl.h>
#include <strings.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "zglfont.h"
#include "zmsg.h"
#include "ztime.h"
#include "zplatform.h"
#include "zvars.h"

// Draws a push button and turns mouse, key and addressed messages into property changes and queued
// message texts. handleMsg and handleKeyBinding write "pressed", "selected" and "keyState"; render
// reads them back to choose colours, the second text pass and the key label's highlight. A
// selection change is not announced where it happens: checkSendSelectedMsg compares the state with
// two sent flags at drawing time. The selection itself may live outside the widget, so code here
// goes through getSelected and setSelected rather than the property. Layout and drawing share
// getText and keyLabel, which keeps the measured and the drawn text the same.
#define zuiFail(text) __assert_fail(text, __FILE__, __LINE__, __func__)

ZUIButton ZUIButton::templateCopy("ZUIButton", "ZUI");
// The names are the ones handleMsg tests for, so a branch added there for another message type
// needs its name here as well.
static ZUIListen listenZUIButton("ZUIButton", "ZUIEnable ZUIDisable ZUISelect ZUIDeselect ZUIMouseClickOn ZUIMouseEnter ZUIMouseLeave ZUIMouseReleaseDrag ZUIModalKeysClear Key ZUIButton_clearPressed");

namespace {

// Tells a message aimed at a widget or group from one sent to everybody. handleMsg drops enable
// and select messages without such an address, so a stray one cannot switch every button at once.
int addressed(ZHashTable* msg) { return msg->has("toZUI") || msg->has("toZUIGroup"); }

// Red is in the top byte and alpha in the lowest: 0xFF0000FF gives 255, 0, 0, 255, an opaque red.
void textColor(unsigned rgba) {
    glColor4ub((GLubyte)(rgba >> 24), (GLubyte)(rgba >> 16), (GLubyte)(rgba >> 8), (GLubyte)rgba);
}

// The key names of a binding joined by ".".
std::vector<std::string> keySequence(const std::string& binding) {
    // A binding without a dot gives one entry, and "a.b" gives "a" and "b". Empty parts are kept,
    // so the result has one entry more than the binding has dots.
    std::vector<std::string> out;
    size_t from = 0;
    while (true) {
        size_t dot = binding.find('.', from);
        out.push_back(binding.substr(from, dot == std::string::npos ? std::string::npos : dot - from));
        if (dot == std::string::npos) break;
        from = dot + 1;
    }
    return out;
}

}  // namespace

void ZUIButton::factoryInit() { setNotifyMsg("pressed", "type=ZUIDirty toZUI=$this"); }

// ---------------------------------------------------------------------------
// State
// ---------------------------------------------------------------------------

const char* ZUIButton::getText() {
    // The presence of "textPtr" decides, not its value: a null pointer there shows as empty text
    // and does not fall back to "text".
    if (has("textPtr")) {
        const char* t = (const char*)getp("textPtr");
        return t ? t : "";
    }
    return getS("text", "");
}

int ZUIButton::getSelected(int asBool) {
    if (has("selectedVar")) {
        // The variable is looked up by name at each call, so a value changed elsewhere shows at
        // the next drawing. A name that is not found falls through to the other two places.
        if (ZVarPtr* v = zVarsLookup(getS("selectedVar", ""))) {
            int value = (int)v->getDouble();
            return asBool ? value != 0 : value;
        }
    }
    if (has("selectedPtr")) {
        if (int* p = (int*)getp("selectedPtr")) return *p;
    }
    return getI("selected", 0);
}

void ZUIButton::setSelected(int value, int asBool) {
    dirty(0, 0, 0, 0);
    // Folds other non-zero values to 1 before storing; with asBool 0 the number is stored as
    // given, which leaves room for states beyond 0 and 1.
    if (asBool) value = value != 0;
    if (has("selectedVar")) {
        std::string var = getS("selectedVar", "");
        if (ZVarPtr* v = zVarsLookup(var.c_str())) v->setFromDouble(value);
        return;
    }
    if (has("selectedPtr")) {
        if (int* p = (int*)getp("selectedPtr")) {
            *p = value;
            return;
        }
    }
    putI("selected", value);
}

void ZUIButton::setPressed(int p) {
    int was = getI("pressed", 0);
    putI("pressed", p);
    // Only a real change sends the down or up text. Callers may therefore repeat setPressed(0), as
    // the release branch does after the pointer has already left.
    if (was == p) return;
    const char* key = p ? "sendMsgOnDown" : "sendMsgOnUp";
    if (has(key)) zMsgQueue("%s", getS(key, ""));
}

// The two flags remember which state was announced last, and setting one clears the other. A
// button drawn for the first time with neither flag set announces its current state. A selection
// flipped and flipped back between two drawings is not announced, and neither is a change from one
// non-zero value to another.
void ZUIButton::checkSendSelectedMsg() {
    if (getSelected(0)) {
        if (getI("sentSelectedMsg", 0)) return;
        putI("sentSelectedMsg", 1);
        putI("sentUnselectedMsg", 0);
        zMsgQueue("%s", getS("sendMsgOnSelect", ""));
    } else {
        if (getI("sentUnselectedMsg", 0)) return;
        putI("sentUnselectedMsg", 1);
        putI("sentSelectedMsg", 0);
        zMsgQueue("%s", getS("sendMsgOnUnselect", ""));
    }
}

void ZUIButton::announceDrawnState() { checkSendSelectedMsg(); }

// ---------------------------------------------------------------------------
// Messages
// ---------------------------------------------------------------------------

void ZUIButton::handleMsg(ZHashTable* msg) {
    // Tested before the "disabled" check below, since a disabled button must still hear the
    // message that enables it.
    if (zMsgIs(msg, "ZUIEnable") || zMsgIs(msg, "ZUIDisable")) {
        if (!addressed(msg)) return;
        putI("disabled", zMsgIs(msg, "ZUIDisable"));
        layoutRequest();
        return;
    }
    // From here on a disabled button reacts to nothing of its own: presses, keys and select
    // messages go straight to the base class.
    if (getI("disabled", 0)) {
        ZUI::handleMsg(msg);
        return;
    }
    if (zMsgIs(msg, "ZUISelect") || zMsgIs(msg, "ZUIDeselect")) {
        if (!addressed(msg)) return;
        dirty(0, 0, 0, 0);
        setSelected(zMsgIs(msg, "ZUISelect"), 0);
        layoutRequest();
        return;
    }
    if (zMsgIs(msg, "ZUIMouseClickOn")) {
        if (msg->isS("dir", "D") && msg->isS("which", "L")) {
            zMsgMarkUsed(msg);
            // The message is already marked used at this point, so a press that comes too early is
            // swallowed and does not reach something else.
            if (zTimeNow() < getD("ignorePressUntil", 0)) return;
            // Takes the mouse for the length of the press; the release branch gives it back with
            // the same call and a 0.
            requestExclusiveMouse(1, 1);
            setPressed(1);
            return;
        }
    } else if (zMsgIs(msg, "ZUIMouseEnter")) {
        // Only a drag changes the pressed state here. Press, drag out, drag back and release still
        // counts as a click, while a release after dragging out finds "pressed" at 0 and sends
        // nothing.
        if (msg->getI("dragging", 0)) setPressed(1);
    } else if (zMsgIs(msg, "ZUIMouseLeave")) {
        if (msg->getI("dragging", 0)) setPressed(0);
    } else if (zMsgIs(msg, "ZUIMouseReleaseDrag")) {
        if (getI("pressed", 0)) {
            int toggle = getI("toggle", 0), sticky = getI("sticky", 0);
            if (!toggle) {
                // A plain button sends its text and leaves the selection alone. A toggle flips
                // first and then sends. A sticky toggle can only go on: when it is already
                // selected, the click neither changes it nor queues "sendMsg".
                zMsgQueue("%s", getS("sendMsg", ""));
            } else if (!(sticky && getSelected(1))) {
                setSelected(sticky ? 1 : !getSelected(1), 1);
                zMsgQueue("%s", getS("sendMsg", ""));
            }
        }
        setPressed(0);
        requestExclusiveMouse(1, 0);
    } else if (zMsgIs(msg, "ZUIModalKeysClear")) {
        putI("keyState", 0);
    } else if (zMsgIs(msg, "Key")) {
        handleKeyBinding(msg);
    } else if (zMsgIs(msg, "ZUIButton_clearPressed")) {
        setPressed(0);
    }
    ZUI::handleMsg(msg);
}

// "keyState" is the index of the key expected next. With the binding "a.b", an "a" at state 0
// binds the modal keys and stores 1; a "b" then fires, clears the modal keys and stores 0. A wrong
// key in between also goes back to 0, and is not tried again as a first key: "a", "a", "b" does
// not fire. Case is ignored.
void ZUIButton::handleKeyBinding(ZHashTable* keyMsg) {
    std::string binding = getS("keyBinding", "");
    if (binding.empty()) return;
    std::string which = keyMsg->getS("which", "");
    // The name is placed between single quotes in the message text below, so quotes inside it have
    // to be escaped first.
    std::string me = escapeQuotes(name ? name : "", 1);
    auto fire = [&]() {
        zMsgQueue("type=ZUIButton_clearPressed toZUI='%s' __countdown__=1", me.c_str());
        if (getI("toggle", 0)) setSelected(!getSelected(1), 1);
        zMsgQueue("%s", getS("sendMsg", ""));
    };
    if (binding.find('.') == std::string::npos) {
        if (!strcasecmp(binding.c_str(), which.c_str())) fire();
        return;
    }
    std::vector<std::string> keys = keySequence(binding);
    int state = getI("keyState", 0);
    // The range test comes first because "keyState" is a stored property and the binding may have
    // become shorter since it was written.
    if (state >= 0 && state < (int)keys.size() && !strcasecmp(keys[state].c_str(), which.c_str())) {
        if (state + 1 < (int)keys.size()) {
            // Bound once, on the first key of the sequence; later keys find the binding already in
            // place.
            if (state == 0) modalKeysBind(this);
            putI("keyState", state + 1);
        } else {
            fire();
            modalKeysClear();
            putI("keyState", 0);
            zMsgMarkUsed(keyMsg);
        }
    } else if (state > 0) {
        putI("keyState", 0);
        modalKeysUnbind(this);
    }
}

// ---------------------------------------------------------------------------
// Sizes and drawing
// ---------------------------------------------------------------------------

std::string ZUIButton::keyLabel() {
    std::string binding = getS("keyBinding", "");
    if (binding.empty()) return "";
    char key[64];
    std::string stripped;
    for (char c : binding) {
        if (c != '.') stripped += c;
    }
    size_t len = stripped.size();
    // The buffer serves only as the limit: up to 61 characters without the dots pass, and a longer
    // binding ends in __assert_fail. For "a.b" the result is " (ab)".
    if (!(len < sizeof(key) - 2)) zuiFail("len < sizeof(key)-2");
    return " (" + stripped + ")";
}

int ZUIButton::layoutQueryNonContainer(float, float, float, float, float& outW, float& outH, int) {
    char text[256];
    std::string all = std::string(getText()) + keyLabel();
    if (!(all.size() < sizeof(text) - 1)) zuiFail("strlen(text) < sizeof(text)-1");
    float tw = 0, th = 0, td = 0;
    printSize(all.c_str(), tw, th, td);
    // Buttons shown in one another's place ("sameWidthTexts": their texts, split at '|')
    // are as wide as the widest of them, so that the one shown moves no neighbour.
    std::string texts = getS("sameWidthTexts", "");
    // The min turns a missing '|' into the end of the string, which ends the loop. For "On|Off"
    // the parts start at 0 and 3, and at becomes 7, past the size of 6. These texts are measured
    // without a key label, while the button's own width includes it.
    for (size_t at = 0; at < texts.size();) {
        size_t bar = std::min(texts.find('|', at), texts.size());
        float ow = 0, oh = 0, od = 0;
        printSize(texts.substr(at, bar - at).c_str(), ow, oh, od);
        tw = std::max(tw, ow);
        at = bar + 1;
    }
    outW = tw + 16;
    outH = th + 8;
    if (ZUI_SCALING > 1) {
        outW = std::max(outW, 35.f);
        outH = std::max(outH, 35.f);
    }
    return 0;
}

void ZUIButton::renderButtonBase(float bw, float bh, int square, int textFollows) {
    int disabled = getI("disabled", 0), pressed = getI("pressed", 0);
    // The order is the priority: disabled hides pressed, and pressed hides selected.
    const char* colorKey = disabled ? "buttonDisabledColor"
                           : pressed ? "buttonPressedColor"
                           : getSelected(1) ? "buttonSelectedColor"
                                            : "buttonColor";
    unsigned rgba = getColorI(colorKey);
    // Every vertex gets its shade of the colour, and blending is on whatever its alpha: the
    // colour is not set for its own sake. Reading it back from GL instead made the renderer
    // finish its pending vertices for every button of every frame.
    const GLfloat c[4] = {(GLfloat)(rgba >> 24) / 255.f, (GLfloat)((rgba >> 16) & 0xFF) / 255.f,
                          (GLfloat)((rgba >> 8) & 0xFF) / 255.f, (GLfloat)(rgba & 0xFF) / 255.f};
    // Both sides hold eight points but run in opposite directions: left goes from y = bh down to
    // 0, right from 0 up to bh. left[i] and right[7 - i] are thus at the same height, which the
    // strip below relies on.
    float left[8][2], right[8][2];
    if (!square) {
        float r = bh / 2;
        for (int i = 0; i < 8; i++) {
            // Two half circles of radius bh / 2. With bh 20, left runs from (10, 20) through (0,
            // 10) to (10, 0), and right begins at (bw - 11, 0).
            double a = (90.0 + i * 180.0 / 7) * M_PI / 180.0, b = (270.0 + i * 180.0 / 7) * M_PI / 180.0;
            left[i][0] = r + r * (float)cos(a);
            left[i][1] = r + r * (float)sin(a);
            right[i][0] = bw - 1 - r + r * (float)cos(b);
            right[i][1] = r + r * (float)sin(b);
        }
        glEnable(GL_LINE_SMOOTH);
        glHint(GL_LINE_SMOOTH_HINT, GL_NICEST);
    } else {
        for (int i = 0; i < 8; i++) {
            left[i][0] = 0;
            left[i][1] = bh - i * bh / 7;
            right[i][0] = bw - 1;
            right[i][1] = i * bh / 7;
        }
    }
    // One factor per row of the strip, brightest at y = bh. Products above 1 are clamped by GL, so
    // light colours lose part of the gradient there.
    static const float shade[8] = {1.84f, 1.685f, 1.53f, 1.375f, 1.22f, 1.225f, 1.23f, 1.235f};
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glBegin(GL_QUAD_STRIP);
    for (int i = 0; i < 8; i++) {
        glColor4f(c[0] * shade[i], c[1] * shade[i], c[2] * shade[i], c[3]);
        glVertex2fv(left[i]);
        glVertex2fv(right[7 - i]);
    }
    glEnd();
    glLineWidth(1.f);
    glColor4ub(0, 0, 0, 160);
    for (auto* side : {left, right}) {
        glBegin(GL_LINE_STRIP);
        for (int i = 0; i < 8; i++) glVertex2fv(side[i]);
        glEnd();
    }
    // The line strips cover only the two sides. These two quads, each one unit high, close the
    // outline along y = 0 and y = bh.
    glBegin(GL_QUADS);
    glVertex2f(left[7][0], left[7][1]);
    glVertex2f(right[0][0], right[0][1]);
    glVertex2f(right[0][0], right[0][1] + 1);
    glVertex2f(left[7][0], left[7][1] + 1);
    glVertex2f(right[7][0], right[7][1] - 1);
    glVertex2f(left[0][0], left[0][1] - 1);
    glVertex2f(left[0][0], left[0][1]);
    glVertex2f(right[7][0], right[7][1]);
    glEnd();
    if (textFollows) return;
    glDisable(GL_LINE_SMOOTH);
    glDisable(GL_BLEND);
}

// Leaves blending off and the check colour current, so a caller that draws something else
// afterwards must set its own state.
void ZUIButton::renderCheck() {
    setupColor("buttonCheckColor");
    glDisable(GL_BLEND);
    static const float pts[4][2] = {{5, 4}, {14, 19}, {5, 8}, {0, 9}};
    glBegin(GL_POLYGON);
    for (const auto& p : pts) glVertex2f(p[0] * ZUI_SCALING, p[1] * ZUI_SCALING);
    glEnd();
}

void ZUIButton::render() {
    // Comes before the drawing, so a change made through a bound variable or pointer is announced
    // in the same drawing that first shows it.
    checkSendSelectedMsg();
    // Smoothing changes no polygon, and the text blends too: both stay on until the text is
    // drawn, where switching them off and on again cost the renderer a change of state.
    renderButtonBase(w, h, 0, 1);
    std::string font = getS(has("buttonFont") ? "buttonFont" : "font", "");
    std::string text = getText(), key = keyLabel();
    float tw = 0, th = 0, td = 0, kw = 0, kh = 0, kd = 0;
    zglFontGetDim(text.c_str(), tw, th, td, font.c_str());
    if (!key.empty()) zglFontGetDim(key.c_str(), kw, kh, kd, font.c_str());
    // Text and key label are centred as one piece: with w 100, tw 40 and kw 20 the text starts at
    // 20 and the key label at 60.
    float tx = (w - (tw + kw)) / 2, ty = (h - th) / 2 + td - 1;
    // A pressed button prints its text twice, the second time one unit to the right, which makes
    // it look bolder.
    int passes = getI("pressed", 0) ? 2 : 1;
    // The clip leaves nothing of the text in a button too small for it (a row folded to no
    // height): it is not drawn at all, though its colours are set as ever.
    int visible = (int)w - 6 > 0 && (int)h > 0;
    int clip = visible && textNeedsClip(font.c_str(), text, key, tx, tw, ty, passes);
    if (clip) {
        float wx, wy;
        getWindowXY(wx, wy);
        // Saves the scissor box and its enable flag together, so the pop at the end restores
        // whatever clip the parents had set.
        glPushAttrib(GL_SCISSOR_BIT);
        glEnable(GL_SCISSOR_TEST);
        scissorIntersect((int)wx + 2, (int)wy, (int)w - 6, (int)h);
    }
    const char* colorKey = getI("disabled", 0) ? "buttonDisabledTextColor" : "buttonTextColor";
    // Only colours: the prints blend whatever the alpha.
    for (int pass = 0; pass < passes; pass++) {
        // Set again in each pass, because the key label may have left red as the current colour.
        textColor(getColorI(colorKey));
        if (visible) zglFontPrint(text.c_str(), tx + pass, ty, font.c_str());
        if (key.empty()) continue;
        // The key label turns red while a key sequence is under way.
        if (getI("keyState", 0)) textColor(0xFF0000FF);
        if (visible) zglFontPrint(key.c_str(), tx + tw + pass, ty, font.c_str());
    }
    glDisable(GL_LINE_SMOOTH);
    glDisable(GL_BLEND);
    if (clip) glPopAttrib();
}

// The text is clipped to the button less two pixels left and four right. Text that stays a
// pixel inside that box in a drawing of the tree, where the widget's origin is known, loses
// nothing to the clip: it is drawn without, for a change of the scissor costs the renderer
// a change of state before the text and another after it.
int ZUIButton::textNeedsClip(const char* font, const std::string& text, const std::string& key, float tx,
                             float tw, float ty, int passes) {
    ZGLFont* f = zglFontGet(font);
    // Without a tree drawing or a known font the position of the text cannot be worked out, so the
    // answer is to clip.
    if (!zuiTreeDrawing || !f) return 1;
    // Adds up the widget's origin through its parents, each step floored by itself. Only the
    // parents' scroll counts, since a widget's own scroll does not move the widget.
    float ox = floorf(x + translateX), oy = floorf(y + translateY);
    for (ZUI* a = parent; a; a = a->parent) {
        ox += floorf(a->x + a->translateX) + a->scrollX;
        oy += floorf(a->y + a->translateY) + a->scrollY;
    }
    float wx, wy;
    getWindowXY(wx, wy);
    // The same box as the scissor in render, and the two must change together. With wx 10 and w 50
    // it runs from 12 to 56, so the text has to stay within 13 and 55.
    const float clip[4] = {(float)((int)wx + 2), (float)(int)wy, (float)((int)wx + 2 + (int)w - 6),
                           (float)((int)wy + (int)h)};
    for (int pass = 0; pass < passes; pass++) {
        for (int part = 0; part < 2; part++) {
            float box[4];
            f->quadBox(part ? key.c_str() : text.c_str(), tx + (part ? tw : 0) + pass, ty, box);
            // An empty box, such as that of a missing key label, draws nothing and cannot cross
            // the edge.
            if (box[2] <= box[0]) continue;
            if (ox + box[0] < clip[0] + 1 || oy + box[1] < clip[1] + 1 || ox + box[2] > clip[2] - 1 ||
                oy + box[3] > clip[3] - 1)
                return 1;
        }
    }
    return 0;
}
