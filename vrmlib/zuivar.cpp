// zuivar.cpp: the number field: its binding, display formats, exponential
// twiddle, typed entry through its text editor child and the messages it
// queues.
#include "zuivar.h"

#include <GL/gl.h>
#include <cassert>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "zglfont.h"
#include "zmsg.h"
#include "zplatform.h"
#include "ztime.h"
#include "ztrace.h"
#include "zuitexteditor.h"
#include "zvars.h"

#define zuiFail(text) __assert_fail(text, __FILE__, __LINE__, __func__)

namespace {

float testVar = 1.0f;

const int kStrSize = 128;

// Rounds to n significant digits through the "%n.(n-1)e" text.
double roundSignificant(double v, int n) {
    char fmt[32], buf[64];
    snprintf(fmt, sizeof fmt, "%%%d.%de", n, n - 1);
    snprintf(buf, sizeof buf, fmt, v);
    return atof(buf);
}

// A press whose pointer stays this many pixels or fewer above or below the press point
// is a click: a hand that clicks moves a little, and that move must not change the value.
const float kClickZone = 4;
// Within a click's time after the press a larger move is still a click's slip.
const float kQuickClickZone = 12;
// Seconds a press lasts at most to count as a click; a field may set "clickTime".
const double kClickTime = 0.3;

// The drag's displacement beyond the click zone, so the value starts moving from the
// value the press found rather than jumping by the zone's width.
double beyondClickZone(double dy) {
    if (dy > kClickZone) return dy - kClickZone;
    if (dy < -kClickZone) return dy + kClickZone;
    return 0;
}

// start moved by a drag to nv: the change is rounded to the last digit the display shows
// (n significant digits at the new value), so the drag moves in displayed steps while the
// digits the display hides keep their values.
double changeInShownSteps(double start, double nv, int n) {
    if (n <= 0 || nv == start || !std::isfinite(nv) || nv == 0) return nv;
    double unit = pow(10.0, floor(log10(fabs(nv))) - (n - 1));
    if (!(unit > 0) || !std::isfinite(unit)) return nv;
    return start + nearbyint((nv - start) / unit) * unit;
}

// The plain decimal form of an exponent text such as "-1.2345e-03" ("-0.0012345"); the
// same digits, so it reads back as the same number. Empty when it would pass maxLen.
std::string plainDecimal(const char* expText, size_t maxLen) {
    std::string sign, digits;
    const char* p = expText;
    if (*p == '-') sign = "-";
    if (*p == '-' || *p == '+') p++;
    for (; *p && *p != 'e' && *p != 'E'; p++)
        if (*p >= '0' && *p <= '9') digits += *p;
    if (digits.empty() || (*p != 'e' && *p != 'E')) return "";
    long point = strtol(p + 1, nullptr, 10) + 1;  // digits before the decimal point
    while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
    if (digits == "0") return "0";
    std::string out;
    if (point <= 0) out = "0." + std::string((size_t)-point, '0') + digits;
    else if ((size_t)point >= digits.size()) out = digits + std::string((size_t)point - digits.size(), '0');
    else out = digits.substr(0, (size_t)point) + "." + digits.substr((size_t)point);
    out = sign + out;
    return out.size() > maxLen ? "" : out;
}

struct VarSource {
    ZUIVarSource lookup;
    PMutex* storeLock;
};

std::map<std::string, VarSource>& sources() {
    static std::map<std::string, VarSource> table;
    return table;
}

}  // namespace

void zuiVarSourceRegister(const char* name, ZUIVarSource lookup, PMutex* storeLock) {
    sources()[name] = VarSource{lookup, storeLock};
}

int zuiVarParseNumber(const char* text, double& out) {
    char* end = nullptr;
    double v = strtod(text, &end);
    if (end == text) return 0;
    while (*end == ' ' || *end == '\t' || *end == '\r' || *end == '\n') end++;
    if (*end || !std::isfinite(v)) return 0;
    out = v;
    return 1;
}

ZUIVar::ZUIVar(const char* className, const char* superName) : ZUIPanel(className, superName) {
    zVarsAdd("Zuiplay_testVar", &testVar, -1e38, 1e38);
}

ZUIVar ZUIVar::templateCopy("ZUIVar", "ZUIPanel");
static ZUIListen listenZUIVar("ZUIVar", "ZUIMouseClickOn ZUIExclusiveMouseDrag ZUIMouseReleaseDrag ZUITakeFocus Key ZUIVar_EditCallback ZUIVar_EditCancelCallback");

void zuiVarFormatExact(char* dst, int size, double v) {
    for (int digits = 1; digits <= 17; digits++) {
        snprintf(dst, (size_t)size, "%.*g", digits, v);
        if (strtod(dst, nullptr) == v) return;
    }
}

namespace {

// As zuiVarFormatExact for a float: 0.1f reads "0.1", not the double it widens to.
void formatFloatExact(char* dst, int size, float v) {
    for (int digits = 1; digits <= 9; digits++) {
        snprintf(dst, (size_t)size, "%.*g", digits, (double)v);
        if (strtof(dst, nullptr) == v) return;
    }
}

// The longest plain decimal an editor opens with; past it the exponent form is shorter to
// read and to retype.
const size_t kPlainMax = 24;

}  // namespace

std::string zuiVarFormatEditable(double v, int isFloat, int plain) {
    char buf[48];
    if (isFloat) formatFloatExact(buf, sizeof buf, (float)v);
    else zuiVarFormatExact(buf, sizeof buf, v);
    if (!plain || !std::isfinite(v) || !strpbrk(buf, "eE")) return buf;
    // The same shortest digits in exponent form, spelled out.
    int maxDigits = isFloat ? 9 : 17;
    for (int digits = 1; digits <= maxDigits; digits++) {
        char e[48];
        snprintf(e, sizeof e, "%.*e", digits - 1, v);
        int same = isFloat ? strtof(e, nullptr) == (float)v : strtod(e, nullptr) == v;
        if (!same) continue;
        std::string p = plainDecimal(e, kPlainMax);
        return p.empty() ? std::string(buf) : p;
    }
    return buf;
}

void ZUIVar::factoryInit() {
    ZUIPanel::factoryInit();
    putD("epsilon", 0.001);
    putD("preciseTwiddleFactor", 20);
    ZUI* editor = ZUI::factory(nullptr, "ZUITextEditor");
    editor->attachTo(this);
    editor->hidden = 1;
    container = 0;
}

// ---------------------------------------------------------------------------
// Binding
// ---------------------------------------------------------------------------

int ZUIVar::getType() {
    const char* t = getS("type", "");
    if (!*t) {
        ZVarPtr* v = zVarsLookup(getS("zvar", ""));
        if (!v) zuiFail("zvar && \"ZUIVar without type needs a registered zvar\"");
        if (v->type == zVarINT) return 1;
        if (v->type == zVarFLOAT) return 2;
        if (v->type == zVarDOUBLE) return 3;
        zuiFail("zvar->type != zVarSHORT");
    }
    switch (t[0]) {
        case 'd': return 3;
        case 'f': return 2;
        case 'i': return 1;
        case 's': return 4;
        default: return 0;
    }
}

namespace {

// The registered variable named by "zvar", checked against the type code.
ZVarPtr* boundVar(ZUI* z, int type) {
    if (z->has("valPtr") || z->has("valSource") || !z->has("zvar")) return nullptr;
    ZVarPtr* v = zVarsLookup(z->getS("zvar", ""));
    if (!v) return nullptr;
    if (z->getS("type", "")[0]) {
        if (type == 1 && v->type != zVarINT) zuiFail("zvar->type == zVarTypeINT");
        if (type == 2 && v->type != zVarFLOAT) zuiFail("zvar->type == zVarTypeFLOAT");
        if (type == 3 && v->type != zVarDOUBLE) zuiFail("zvar->type == zVarTypeDOUBLE");
    }
    return v;
}

}  // namespace

void* ZUIVar::boundAddress() {
    if (!has("valSource")) return getp("valPtr");
    auto it = sources().find(getS("valSource", ""));
    return it == sources().end() ? nullptr : it->second.lookup(this);
}

PMutex* ZUIVar::storeLock() {
    if (!has("valSource")) return nullptr;
    auto it = sources().find(getS("valSource", ""));
    return it == sources().end() ? nullptr : it->second.storeLock;
}

int ZUIVar::targetGone() { return has("valSource") && !boundAddress(); }

double ZUIVar::getDouble() {
    int type = getType();
    if (type == 0 || type == 4) return 0;
    if (has("valPtr") || has("valSource")) {
        void* p = boundAddress();
        if (!p) return 0;
        if (type == 1) return *(int*)p;
        if (type == 2) return *(float*)p;
        return *(double*)p;
    }
    if (ZVarPtr* v = boundVar(this, type)) return v->getDouble();
    if (type == 1) return getI("val", 0);
    if (type == 2) return getF("val", 0);
    return getD("val", 0);
}

double ZUIVar::setDouble(double v) {
    if (has("rangeLow")) v = std::max(v, getD("rangeLow", 0));
    if (has("rangeHigh")) v = std::min(v, getD("rangeHigh", 0));
    int type = getType();
    if (type == 0 || type == 4) return v;
    if (has("valPtr") || has("valSource")) {
        void* p = boundAddress();
        if (!p) return v;
        PMutexLock hold(storeLock());
        if (type == 1) *(int*)p = (int)std::trunc(std::max(std::min(v, 2147483647.0), -2147483648.0));
        else if (type == 2) *(float*)p = (float)v;
        else *(double*)p = v;
    } else if (ZVarPtr* zv = boundVar(this, type)) {
        zv->setFromDouble(type == 1 ? std::trunc(v) : v);
    } else if (type == 1) {
        putI("val", (int)std::trunc(std::max(std::min(v, 2147483647.0), -2147483648.0)));
    } else if (type == 2) {
        putF("val", (float)v);
    } else {
        putD("val", v);
    }
    return v;
}

char* ZUIVar::getDoubleStr() {
    thread_local char buf[kStrSize];
    buf[0] = 0;
    if (targetGone()) {
        snprintf(buf, kStrSize, "-");
        return buf;
    }
    int type = getType();
    double v = getDouble();
    const char* ffmt = "%3.2e";
    const char* dfmt = "%3.2le";
    int limit = getI("stdNotationPowLimit", -1);
    if (limit != -1 && (v == 0 || fabs(log10(fabs(v))) <= limit)) {
        ffmt = "%.4f";
        dfmt = "%.4lf";
    }
    int sig = getI("significantDigits", 0);
    if (sig > 0) v = roundSignificant(v, sig);
    std::string custom = getS("formatString", "");
    const char* fs = custom.empty() ? nullptr : custom.c_str();
    // snprintf cuts a longer text at the buffer's end.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    if (type == 1) {
        int iv = (int)getDouble();
        snprintf(buf, kStrSize, fs ? fs : "%d", iv);
    } else if (type == 2) {
        double fv = (double)(float)v;
        snprintf(buf, kStrSize, fs ? fs : getI("formatShortest", 0) ? "%g" : ffmt, fv);
    } else if (type == 3) {
        snprintf(buf, kStrSize, fs ? fs : getI("formatShortest", 0) ? "%g" : dfmt, v);
    } else if (type == 4) {
        if (has("valPtr") || has("valSource")) {
            int* p = (int*)boundAddress();
            snprintf(buf, kStrSize, fs ? fs : "%d", p ? *p : 0);
        } else if (has("val")) {
            snprintf(buf, kStrSize, "%s", getS("val", ""));
        }
    }
#pragma GCC diagnostic pop
    return buf;
}

// ---------------------------------------------------------------------------
// Messages
// ---------------------------------------------------------------------------

void ZUIVar::handleMsg(ZHashTable* msg) {
    if (zMsgIs(msg, "ZUIMouseClickOn") && msg->isS("dir", "D") && msg->isS("which", "L")) {
        if (!getI("disabled", 0) && getType() != 4 && !targetGone()) {
            dirty();
            putD("startVal", getDouble());
            float lx = msg->getF("localX", 0), ly = msg->getF("localY", 0);
            putF("startX", lx);
            putF("startY", ly);
            putF("mouseX", lx);
            putF("mouseY", ly);
            putD("pressTime", zTimeNow());
            requestExclusiveMouse(1, 1);
            putI("dragging", 1);
            putI("wasDragged", 0);
            putI("dragStarted", 0);
            focus(1);
        }
        zMsgMarkUsed(msg);
    } else if (zMsgIs(msg, "ZUIExclusiveMouseDrag")) {
        if (getI("disableDrag", 0)) return;
        // A move the window reports after the release belongs to no press.
        if (!getI("dragging", 0)) {
            zMsgMarkUsed(msg);
            return;
        }
        twiddle(msg);
    } else if (zMsgIs(msg, "ZUIMouseReleaseDrag") || zMsgIs(msg, "ZUITakeFocus")) {
        finishPress(msg);
    } else if (zMsgIs(msg, "Key") && msg->isS("which", "escape") && getI("dragging", 0)) {
        escapeTwiddle(msg);
    } else if (zMsgIs(msg, "ZUIVar_EditCallback")) {
        editAccepted(msg);
    } else if (zMsgIs(msg, "ZUIVar_EditCancelCallback")) {
        editCancelled(msg);
    }
    if (!zMsgUsed(msg)) ZUIPanel::handleMsg(msg);
}

int ZUIVar::leftClickZone(double dy) {
    double zone = kClickZone;
    if (zTimeNow() - getD("pressTime", 0) < getD("clickTime", kClickTime)) zone = kQuickClickZone;
    return fabs(dy) > zone;
}

void ZUIVar::twiddle(ZHashTable* msg) {
    float ly = msg->getF("localY", 0);
    putF("mouseX", msg->getF("localX", 0));
    putF("mouseY", ly);
    zMsgMarkUsed(msg);
    dirty();
    double dy = ly - getF("startY", 0);
    if (!getI("dragStarted", 0)) {
        if (!leftClickZone(dy)) return;
        putI("dragStarted", 1);
    }
    double d = beyondClickZone(dy);
    double start = getD("startVal", 0), base = start;
    if (base == 0) base = d >= 0 ? getD("epsilon", 0.001) : -getD("epsilon", 0.001);
    double nv;
    if (getType() == 1 && getD("rangeLow", 0) * getD("rangeHigh", 0) < 0) {
        nv = base + d / 10;
    } else {
        double divisor = getI("alwaysPrecise", 0) ? 1000 : 50;
        if (msg->getI("alt", 0)) divisor *= getD("preciseTwiddleFactor", 1);
        nv = base * exp(d / divisor);
    }
    if (d == 0) nv = start;
    nv = changeInShownSteps(start, nv, getI("significantDigits", 0));
    double old = getDouble();
    setDouble(nv);
    // A step that leaves the value as it was is no change to report.
    if (getDouble() == old) return;
    putI("wasDragged", 1);
    queueValues("sendMsgOnVarChanging", "", getDouble(), old, "");
}

// Values are written in their shortest exact form: "%e" keeps 7 digits and
// "%f" turns 1e-7 into 0, and the handlers store what they read.
void ZUIVar::queueValues(const char* storedKey, const char* before, double val, double oldval,
                         const char* after) {
    if (!has(storedKey)) return;
    char n[40], o[40];
    zuiVarFormatExact(n, sizeof n, val);
    zuiVarFormatExact(o, sizeof o, oldval);
    zMsgQueue("%s%s key='%s' val=%s oldval=%s%s", getS(storedKey, ""), before,
              escapeQuotes(name ? name : "", 1), n, o, after);
}

void ZUIVar::finishPress(ZHashTable* msg) {
    // A move and the release in one frame reach the field as the release alone: where it
    // happens is where the drag went. A drag under way has its steps already.
    if (zMsgIs(msg, "ZUIMouseReleaseDrag") && getI("dragging", 0) && !getI("dragStarted", 0) &&
        !getI("disableDrag", 0) && msg->has("localY"))
        twiddle(msg);
    if (getI("wasDragged", 0)) {
        double prev = getD("startVal", 0), now = getDouble();
        putD("startVal", now);
        queueValues("sendMsgOnEditComplete", "", now, prev, " twiddleComplete=1");
        // A completion belongs to this press only: a later Tab must open the editor.
        putI("wasDragged", 0);
    } else if (!getI("dragStarted", 0)) {
        openEditor();
    }
    // A drag that changed nothing ends without a message and without an editor.
    putI("dragStarted", 0);
    putI("dragging", 0);
    requestExclusiveMouse(1, 0);
    focus(0);
    zMsgMarkUsed(msg);
}

void ZUIVar::escapeTwiddle(ZHashTable* msg) {
    putI("dragging", 0);
    requestExclusiveMouse(1, 0);
    double old = getDouble();
    double restored = setDouble(getD("startVal", 0));
    focus(0);
    if (!has("noMsgOnEscape")) queueValues("sendMsgOnEditComplete", " changed=0", restored, old, " fromEscape=1");
    putI("wasDragged", 0);
    putI("dragStarted", 0);
    zMsgMarkUsed(msg);
    dirty();
}

void ZUIVar::placeEditor(ZUI* editor, const std::string& text) {
    ZUITextEditor* te = dynamic_cast<ZUITextEditor*>(editor);
    float tw = te ? te->textWidth(text.c_str(), (int)text.size()) : 0;
    // The editor's frame takes 3 px a side and its cursor 2 more: the text and the cursor
    // behind it fit whole, with room for a digit more.
    float ew = std::max(w, ceilf(tw) + 14);
    // It grows to the left, over what was drawn before it, and stays inside the part of
    // the window its ancestors let through.
    float wx = 0, wy = 0;
    getWindowXY(wx, wy);
    float left = 0, right = rootW;
    for (ZUI* a = parent; a; a = a->parent) {
        if (!a->getI("clipToBounds", 0)) continue;
        float ax = 0, ay = 0;
        a->getWindowXY(ax, ay);
        left = std::max(left, ax);
        right = std::min(right, ax + a->w);
    }
    float ex = w - ew;
    if (wx + ex < left) ex = std::min(0.f, left - wx);
    if (wx + ex + ew > right && ex < 0) ex = std::min(0.f, std::max(right - wx - ew, left - wx));
    editor->x = editor->goalX = ex;
    editor->w = ew;
}

void ZUIVar::openEditor() {
    ZUI* editor = headChild;
    if (!editor || targetGone()) return;
    putD("startVal", getDouble());
    putI("inEditMode", 1);
    editor->layoutIgnore = 1;
    editor->x = editor->goalX = 0;
    editor->y = editor->goalY = -3;
    editor->w = w;
    editor->h = h + 6;
    std::string me = escapeQuotes(name ? name : "", 1);
    std::string ed = escapeQuotes(editor->name ? editor->name : "", 1);
    if (has("style")) {
        std::string style = getS("style", "");
        editor->putS("style", style.c_str());
        ZHashTable* m = zHashTable("type=ZUIStyleChanged toZUI='%s'", ed.c_str());
        m->putS("which", style.c_str());
        editor->handleMsg(m);
        delete m;
    }
    std::string pc = getS("varPanelColorEditMode", ""), pf = getS("varPanelFrameEditMode", "");
    // A dark blue selection: the light edit texts (white, the light green of the number
    // fields) keep 4.5:1 on it, as they could not on red.
    std::string tc = getS("varTextColorEditMode", ""), mc = getS("varTextEditMarkColor", "0x204890FF");
    editor->putS("panelColor", pc.c_str());
    editor->putS("panelFrame", pf.c_str());
    editor->putS("textEditTextColor", tc.c_str());
    editor->putS("textEditMarkColor", mc.c_str());
    editor->hidden = 0;
    editor->dirty(0, 0, 0, 0);
    std::string sm = "type=ZUIVar_EditCallback toZUI='" + me + "'";
    std::string cm = "type=ZUIVar_EditCancelCallback toZUI='" + me + "'";
    editor->putS("sendMsg", sm.c_str());
    editor->putS("sendMsgOnCancel", cm.c_str());
    // The display rounds; the editor starts from the whole value, so that accepting what
    // it shows cannot change the value.
    std::string shown = editText();
    putS("editorStartText", shown.c_str());
    editor->putS("text", shown.c_str());
    editor->putI("acceptEditOnClickOutside", 1);
    placeEditor(editor, shown);
    // All of it selected: what the user types replaces it.
    ::zMsgQueue("type=ZUITakeFocus selectAll=1 toZUI='%s'", ed.c_str());
}

std::string ZUIVar::editText() {
    int type = getType();
    if (type == 1) {
        char buf[40];
        snprintf(buf, sizeof buf, "%d", (int)getDouble());
        return buf;
    }
    // Where the display writes plain decimals the editor does too: "10", never "1e+01".
    std::string shown = getDoubleStr();
    int plain = !shown.empty() && !strpbrk(shown.c_str(), "eE");
    return zuiVarFormatEditable(getDouble(), type == 2, plain);
}

int ZUIVar::editUnchanged(ZHashTable* msg) {
    return has("editorStartText") && msg->isS("text", getS("editorStartText", ""));
}

void ZUIVar::editAccepted(ZHashTable* msg) {
    dirty();
    double old = getDouble(), typed = 0;
    // Text left as the editor showed it is no edit: nothing is stored or reported, so the
    // project stays unchanged. Text that is no number must not reach the model as 0: keep
    // the old value and show it again.
    if (editUnchanged(msg)) {
        // A creator that must know the edit ended (to take the field away) says so.
        queueValues("sendMsgOnEditUnchanged", " changed=0", old, old, "");
    } else if (editRefused(msg->getS("text", ""), typed)) {
        // The field keeps and shows its old value; the box says which values it takes.
    } else {
        double nv = setDouble(typed);
        queueValues("sendMsgOnEditComplete", fabs(nv - old) >= 1e-10 ? " changed=1" : " changed=0", nv,
                    old, "");
    }
    editClose();
    zMsgMarkUsed(msg);
}

void ZUIVar::editClose() {
    putS("editorStartText", nullptr);
    putI("inEditMode", 0);
    if (ZUI* editor = headChild) {
        editor->hidden = 1;
        editor->dirty(0, 0, 0, 0);
    }
}

namespace {

// The shortest text of v that reads back as v: "10", not "1e+01"; "1e+15", not 16 digits.
std::string boundText(double v) {
    std::string best;
    char buf[40];
    for (int digits = 1; digits <= 17; digits++) {
        snprintf(buf, sizeof buf, "%.*g", digits, v);
        if (strtod(buf, nullptr) == v && (best.empty() || strlen(buf) < best.size())) best = buf;
    }
    return best;
}

}  // namespace

std::string ZUIVar::rangeText() {
    int hasLow = has("rangeLow"), hasHigh = has("rangeHigh");
    std::string low = hasLow ? boundText(getD("rangeLow", 0)) : "";
    std::string high = hasHigh ? boundText(getD("rangeHigh", 0)) : "";
    const char* kind = getType() == 1 ? "a whole number" : "a number";
    if (hasLow && hasHigh) return std::string(kind) + " from " + low + " to " + high;
    if (hasLow) return std::string(kind) + " of at least " + low;
    if (hasHigh) return std::string(kind) + " of at most " + high;
    return kind;
}

int ZUIVar::editRefused(const char* text, double& typed) {
    int number = zuiVarParseNumber(text, typed);
    // Nothing typed says nothing: the field keeps its value without a word.
    const char* t = text;
    while (*t == ' ' || *t == '\t' || *t == '\r' || *t == '\n') t++;
    if (!*t) return 1;
    // "1e400" is a number too large for the field, not a typo.
    char* end = nullptr;
    double wide = strtod(text, &end);
    while (end && (*end == ' ' || *end == '\t')) end++;
    int tooLarge = !number && end != text && end && !*end && std::isinf(wide);
    int inside = number && !(has("rangeLow") && typed < getD("rangeLow", 0)) &&
                 !(has("rangeHigh") && typed > getD("rangeHigh", 0));
    if (inside) return 0;
    char shown[40];
    std::string old = editText();
    snprintf(shown, sizeof shown, "%s", text);  // a long text is cut: the box names it, not stores it
    const char* label = getS("label", "");
    std::string what = *label ? label : "This field";
    std::string why = what + " takes " + rangeText() + ": \"" + shown + "\" " +
                      (number || tooLarge ? "is outside that range" : "is not such a number") + ". It stays " + old + ".";
    trace("ZUIVar %s: typed text refused: %s\n", name ? name : "", why.c_str());
    zuiMessageBox("Value Not Accepted", why.c_str(), 1);
    return 1;
}

void ZUIVar::editCancelled(ZHashTable* msg) {
    dirty();
    if (ZUI* editor = headChild) {
        editor->hidden = 1;
        editor->dirty(0, 0, 0, 0);
    }
    putI("inEditMode", 0);
    putS("editorStartText", nullptr);
    setDouble(getD("startVal", 0));
    zMsgMarkUsed(msg);
}

// ---------------------------------------------------------------------------
// Drawing
// ---------------------------------------------------------------------------

void ZUIVar::dirty() {
    dirty(0, 0, 0, 0);
    float wx = 0, wy = 0;
    getWindowXY(wx, wy);
    float sy = getF("startY", 0) + wy, my = getF("mouseY", 0) + wy;
    int height = (int)fabsf(my - sy) + (my <= sy ? 10 : 8);
    dirtyRectAdd((int)(getF("startX", 0) + wx - 8), (int)(std::min(sy, my) - 2), 16, height);
}

int ZUIVar::layoutQueryNonContainer(float, float, float, float, float& outW, float& outH, int) {
    float tw = 0, th = 0, td = 0;
    std::string s = getDoubleStr();
    printSize(s.c_str(), tw, th, td);
    outW = tw;
    outH = th;
    return 0;
}

void ZUIVar::render() {
    ZUIPanel::render();
    setupColor(getI("disabled", 0) ? "varTextColorDisabled" : "varTextColor");
    if (getI("inEditMode", 0) || (headChild && !headChild->hidden)) return;
    std::string s = std::string(getS("prefix", "")) + getDoubleStr();
    float px = 0, py = h;
    if (getI("formatCenter", 0)) {
        float tw = 0, th = 0, td = 0;
        printSize(s.c_str(), tw, th, td);
        px = (w - tw) / 2;
        py = h - (h - th) / 2;
    }
    print(s.c_str(), px, py);
    if (!getI("dragging", 0) || getI("disableDrag", 0)) return;
    glPushAttrib(GL_ENABLE_BIT | GL_CURRENT_BIT | GL_LINE_BIT);
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_BLEND);
    glDisable(GL_DEPTH_TEST);
    glLineWidth(2);
    float sx = getF("startX", 0), sy = getF("startY", 0), my = getF("mouseY", 0);
    float s5 = sy < my ? -5.f : 5.f;
    for (int pass = 0; pass < 2; pass++) {
        float ox = pass ? -1.f : 0.f, oy = pass ? 1.f : 0.f;
        if (pass) setupColor("varArrowColor");
        else glColor3ub(0, 0, 0);
        glBegin(GL_LINES);
        glVertex2f(sx + ox, sy + oy);
        glVertex2f(sx + ox, my + oy);
        glVertex2f(sx - 5 + ox, my + s5 + oy);
        glVertex2f(sx + ox, my + oy);
        glVertex2f(sx + 5 + ox, my + s5 + oy);
        glVertex2f(sx + ox, my + oy);
        glEnd();
    }
    glPopAttrib();
}
