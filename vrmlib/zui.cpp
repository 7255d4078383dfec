// zui.cpp: the widget object: its static tables, construction, and property
// access that hides which properties live in members and which in the table.
#include "zui.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "zplatform.h"

// Assertions whose text is fixed by the widget core rather than the checked code.
#define zuiFail(text) __assert_fail(text, __FILE__, __LINE__, __func__)

namespace {

// One member-backed property: its key, kind letter and member.
struct ZUIVarDesc {
    const char* key;
    char kind;              // 'F' float, 'I' int, 'S' the name
    float ZUI::*f;
    int ZUI::*i;
};

const ZUIVarDesc kVars[] = {
    {"x", 'F', &ZUI::x, nullptr},
    {"y", 'F', &ZUI::y, nullptr},
    {"w", 'F', &ZUI::w, nullptr},
    {"h", 'F', &ZUI::h, nullptr},
    {"layoutManual", 'I', nullptr, &ZUI::layoutManual},
    {"layoutIgnore", 'I', nullptr, &ZUI::layoutIgnore},
    {"hidden", 'I', nullptr, &ZUI::hidden},
    {"container", 'I', nullptr, &ZUI::container},
    {"name", 'S', nullptr, nullptr},
    {"scrollX", 'F', &ZUI::scrollX, nullptr},
    {"scrollY", 'F', &ZUI::scrollY, nullptr},
    {"translateX", 'F', &ZUI::translateX, nullptr},
    {"translateY", 'F', &ZUI::translateY, nullptr},
    {"goalX", 'F', &ZUI::goalX, nullptr},
    {"goalY", 'F', &ZUI::goalY, nullptr},
};

// Every property read asks first whether its key is a member's: most are not, and a
// hash of the key for that answer cost as much as the table lookup that follows. The
// member keys all start with one of a few letters, so nearly every other key is told
// apart by its first character.
const ZUIVarDesc* varDesc(const char* key) {
    if (!key) return nullptr;
    switch (key[0]) {
    case 'x': case 'y': case 'w': case 'h': case 'l': case 'c': case 'n': case 's': case 't': case 'g':
        break;
    default:
        return nullptr;
    }
    for (const ZUIVarDesc& d : kVars)
        if (d.key[0] == key[0] && !strcmp(d.key, key)) return &d;
    return nullptr;
}

}  // namespace

// Tables first: the static initialiser below fills two of them.
ZHashTable ZUI::zuiVarLookup(64);
ZHashTable ZUI::colorPaletteHash(64);
ZHashTable ZUI::zuiByNameHash(64);
ZHashTable ZUI::zuiWantUpdates(64);
ZHashTable ZUI::globalKeyBindings(64);
ZUI* ZUI::modalStack[ZUI_STACK_SIZE];
int ZUI::modalStackTop = 0;
ZUI* ZUI::focusStack[ZUI_STACK_SIZE];
int ZUI::focusStackTop = 0;
ZUI* ZUI::deadHead = nullptr;
int ZUI::zuiLayoutRequest = 0;
int ZUI::zuiStylesPending = 0;
int ZUI::zuiKeyEvent = 0;
ZUIModalKeyBinding* ZUI::headModalKeyBinding = nullptr;
int ZUI::zuiErrorTrapping = 0;
char* ZUI::zuiErrorMsg = nullptr;
double ZUI::zuiTime = 0;
double ZUI::zuiLastTime = 0;
int ZUI::zuiFrameCounter = 0;
int ZUI::lastLayoutFrame = 0;
int ZUI::postLayoutRender = 0;
float ZUI::rootW = 0;
float ZUI::rootH = 0;
ZUI* ZUI::dragZuiSource = nullptr;
ZUI* ZUI::dragZuiTarget = nullptr;

namespace {

// Fills the member lookup and the built-in palette before any widget exists.
struct ZUIGlobalConstructor {
    ZUIGlobalConstructor() {
        for (const ZUIVarDesc& d : kVars) ZUI::zuiVarLookup.putP(d.key, (void*)&d);
        static const struct {
            const char* name;
            unsigned rgba;
        } palette[] = {
            {"red", 0xFF0000FF},    {"green", 0x00FF00FF},    {"blue", 0x0000FFFF},
            {"white", 0xFFFFFFFF},  {"black", 0x000000FF},    {"yellow", 0xFFFF00FF},
            {"plum", 0xFF01CCFF},   {"purple", 0xBA01FFFF},   {"cyan", 0x00FFFFFF},
            {"orange", 0xFAAB00FF}, {"rose", 0xFF594CFF},     {"lavendar", 0xC64CFFFF},
            {"brown", 0x523210FF},  {"tan", 0x89643DFF},      {"gray", 0x808080FF},
        };
        for (const auto& c : palette) ZUI::colorPaletteHash.putU(c.name, c.rgba);
    }
} __ZGC__;

}  // namespace

// ---------------------------------------------------------------------------
// Construction
// ---------------------------------------------------------------------------

ZUI::ZUI()
    : ZUIHash(0), x(0), y(0), w(0), h(0), layoutManual(0), layoutIgnore(0), hidden(0),
      container(0), name(nullptr), scrollX(0), scrollY(0), translateX(0), translateY(0),
      goalX(0), goalY(0), styleDirty(0), parent(nullptr), headChild(nullptr),
      nextSibling(nullptr), prevSibling(nullptr), listening(nullptr), listensToAll(0) {}

ZUI::ZUI(const char* className, const char* superName) : ZUI() {
    factoryRegisterClass(this, (int)sizeof(ZUI), className, superName);
}

ZUI::ZUI(const ZUI& p)
    : ZUIHash(64), x(p.x), y(p.y), w(p.w), h(p.h), layoutManual(p.layoutManual),
      layoutIgnore(p.layoutIgnore), hidden(p.hidden), container(p.container), name(nullptr),
      scrollX(p.scrollX), scrollY(p.scrollY), translateX(p.translateX),
      translateY(p.translateY), goalX(p.goalX), goalY(p.goalY), styleDirty(p.styleDirty),
      parent(nullptr), headChild(nullptr), nextSibling(nullptr), prevSibling(nullptr),
      listening(nullptr), listensToAll(0) {}

ZUI::~ZUI() {
    // A widget deleted without dying must not stay findable by its name.
    if (name && zuiByNameHash.getp(name) == this) zuiByNameHash.putP(name, nullptr, 0, 1);
    free(name);
    listenForget();
}

ZUI* ZUI::factoryCreate() const { return new ZUI(*this); }

void ZUI::destruct() {}
void ZUI::render() {}
void ZUI::announceDrawnState() {}
void ZUI::factoryInit() {}
void ZUI::update() {}

// ---------------------------------------------------------------------------
// Key resolution
// ---------------------------------------------------------------------------

void* ZUI::getVar(const char* key, char& kind) {
    const ZUIVarDesc* d = varDesc(key);
    kind = d ? d->kind : 0;
    if (!d) return nullptr;
    if (d->f) return &(this->*(d->f));
    if (d->i) return &(this->*(d->i));
    return &name;
}

void* ZUI::findBinKey(const char* key, int& len, int& type) {
    const ZUIVarDesc* d = varDesc(key);
    if (!d) return nullptr;
    if (d->kind == 'F') {
        len = sizeof(float);
        type = zhFLT;
        return &(this->*(d->f));
    }
    if (d->kind == 'I') {
        len = sizeof(int);
        type = zhS32;
        return &(this->*(d->i));
    }
    if (!name) return nullptr;
    len = (int)strlen(name) + 1;
    type = zhSTR;
    return name;
}

void* ZUI::findKey(const char* key, int& len, int& type) {
    void* p = findBinKey(key, len, type);
    if (p || !key) return p;
    return bgetb(key, -1, &len, &type);
}

int ZUI::has(const char* key) {
    int len, type;
    return findKey(key, len, type) != nullptr;
}

// ---------------------------------------------------------------------------
// Getters
// ---------------------------------------------------------------------------

char* ZUI::getS(const char* key, const char* dflt) {
    clearLast();
    int len, type;
    void* p = findKey(key, len, type);
    if (!p) return (char*)dflt;
    if (type == zhSTR) return (char*)p;
    return convert(p, len, type, zhSTR);
}

int ZUI::isS(const char* key, const char* text) {
    if (!text) return 0;
    return !strcmp(getS(key, ""), text);
}

namespace {

// Value of the key as the asked type: stored as such, or converted through the
// widget's scratch. Absent: 0, and the caller returns its default.
template <typename T>
int readAs(ZUI* z, const char* key, int want, T& out) {
    z->clearLast();
    int len, type;
    void* p = z->findKey(key, len, type);
    if (!p) return 0;
    if (type == zhSTR) len = (int)strnlen((const char*)p, len);
    const void* v = type == want ? p : z->convert(p, len, type, want);
    memcpy(&out, v, sizeof out);
    return 1;
}

template <typename T>
T readOr(ZUI* z, const char* key, int want, T dflt) {
    T v;
    return readAs(z, key, want, v) ? v : dflt;
}

}  // namespace

int ZUI::getI(const char* key, int dflt) { return readOr(this, key, zhS32, dflt); }
unsigned ZUI::getU(const char* key, unsigned dflt) { return readOr(this, key, zhU32, dflt); }
S64 ZUI::getL(const char* key, S64 dflt) { return readOr(this, key, zhS64, dflt); }
float ZUI::getF(const char* key, float dflt) { return readOr(this, key, zhFLT, dflt); }
double ZUI::getD(const char* key, double dflt) { return readOr(this, key, zhDBL, dflt); }

void* ZUI::getp(const char* key, void* dflt) {
    clearLast();
    int len, type;
    void* p = findKey(key, len, type);
    if (!p) return dflt;
    if (type == zhSTR) len = (int)strnlen((const char*)p, len);
    void* v;
    memcpy(&v, type == zhPTR || type == zhPFR ? p : convert(p, len, type, zhPTR), sizeof v);
    return v;
}

int ZUI::geti(const char*, int) { zuiFail("0"); return 0; }
unsigned ZUI::getu(const char*, unsigned) { zuiFail("0"); return 0; }
S64 ZUI::getl(const char*, S64) { zuiFail("0"); return 0; }
float ZUI::getf(const char*, float) { zuiFail("0"); return 0; }
double ZUI::getd(const char*, double) { zuiFail("0"); return 0; }
int ZUI::putB(const char*, const void*, int) { zuiFail("0"); return 0; }

// ---------------------------------------------------------------------------
// Stores
// ---------------------------------------------------------------------------

// Every store of the name goes through registerAs, so the name table always
// holds the widget under the text it carries: a plain text swap would leave
// the old entry behind for die() to remove from under another widget.
void ZUI::storeName(const char* text, int len) {
    std::string s = text ? (len < 0 ? std::string(text) : std::string(text, strnlen(text, len)))
                         : std::string();
    if (name && s == name) return;
    registerAs(s.c_str());
}

namespace {

// A stored property may change what the widget shows, and no widget class can be trusted
// to say so: its box is drawn again next frame. Stores made while the tree draws belong
// to that drawing; a widget outside the tree or hidden shows nothing, unless it was just
// hidden.
int storeMayShow(ZUI* z, const char* key) {
    if (!useDirtyRects || zuiTreeDrawing || !z->parent) return 0;
    return !z->hidden || (key && !strcmp(key, "hidden"));
}

// Whether key already holds these bytes as this type: storing the same value again, as
// a widget's update may every frame, shows nothing new and must not redraw its box each
// idle second. Read raw, never converted: a conversion reuses the widget's scratch,
// where the value being stored may live.
int storedSame(ZUI* z, const char* key, int type, const void* v, int len) {
    int l, t;
    void* p = z->findKey(key, l, t);
    return p && t == type && l == len && !memcmp(p, v, len);
}

int storedSameText(ZUI* z, const char* key, const char* text, int len) {
    int l, t;
    const char* p = (const char*)z->findKey(key, l, t);
    const char* s = text ? text : "";
    int n = len < 0 ? (int)strlen(s) : (int)strnlen(s, len);
    return p && t == zhSTR && (int)strlen(p) == n && !memcmp(p, s, n);
}

int storedSamePointer(ZUI* z, const char* key, void* ptr) {
    int l, t;
    void* p = z->findKey(key, l, t);
    if (!p) return !ptr;
    return (t == zhPTR || t == zhPFR) && l == (int)sizeof ptr && !memcmp(p, &ptr, sizeof ptr);
}

}  // namespace

void ZUI::putS(const char* key, const char* text, int len) {
    int shows = storeMayShow(this, key) && !storedSameText(this, key, text, len);
    char kind;
    void* m = getVar(key, kind);
    if (kind == 'F' || kind == 'I') {
        const char* t = text ? text : "";
        int n = len < 0 ? (int)strlen(t) : (int)strnlen(t, len);
        void* v = convert(t, n, zhSTR, kind == 'F' ? zhFLT : zhS32);
        memcpy(m, v, 4);
        clearLast();
    } else if (kind == 'S') {
        storeName(text, len);
    } else {
        ZHashTable::putS(key, text, len);
    }
    if (shows) dirty(0, 0, 0, 0);
    checkNotifyMsg(key);
}

namespace {

// Stores v into the member behind key when it is of the wanted kind; a member of
// the other kind, or a set name, is a programming error. 0: not member-backed.
template <typename T>
int putMember(ZUI* z, const char* key, T v, char wanted, const char* failText) {
    char kind;
    void* m = z->getVar(key, kind);
    if (kind == wanted) {
        memcpy(m, &v, sizeof v);
        return 1;
    }
    if (kind == 'F' || kind == 'I' || (kind == 'S' && z->name)) zuiFail(failText);
    return 0;
}

}  // namespace

void ZUI::putI(const char* key, int v) {
    int shows = storeMayShow(this, key) && !storedSame(this, key, zhS32, &v, sizeof v);
    if (!putMember(this, key, v, 'I', "_valType == zhS32")) ZHashTable::putI(key, v);
    if (shows) dirty(0, 0, 0, 0);
    checkNotifyMsg(key);
}

void ZUI::putF(const char* key, float v) {
    int shows = storeMayShow(this, key) && !storedSame(this, key, zhFLT, &v, sizeof v);
    if (!putMember(this, key, v, 'F', "_valType == zhFLT")) ZHashTable::putF(key, v);
    if (shows) dirty(0, 0, 0, 0);
    checkNotifyMsg(key);
}

void ZUI::putD(const char* key, double v) {
    int shows = storeMayShow(this, key) && !storedSame(this, key, zhDBL, &v, sizeof v);
    char kind;
    void* m = getVar(key, kind);
    if (kind == 'F') {
        *(float*)m = (float)v;
    } else if (kind == 'I') {
        *(int*)m = (int)v;
    } else if (kind == 'S') {
        storeName(convert(&v, sizeof v, zhDBL, zhSTR), -1);
        clearLast();
    } else {
        ZHashTable::putD(key, v);
    }
    if (shows) dirty(0, 0, 0, 0);
    checkNotifyMsg(key);
}

void ZUI::putU(const char* key, unsigned v) {
    int shows = storeMayShow(this, key) && !storedSame(this, key, zhU32, &v, sizeof v);
    if (varDesc(key)) zuiFail("_valType == zhU32");
    ZHashTable::putU(key, v);
    if (shows) dirty(0, 0, 0, 0);
    checkNotifyMsg(key);
}

void ZUI::putL(const char* key, S64 v) {
    int shows = storeMayShow(this, key) && !storedSame(this, key, zhS64, &v, sizeof v);
    if (varDesc(key)) zuiFail("_valType == zhS64");
    ZHashTable::putL(key, v);
    if (shows) dirty(0, 0, 0, 0);
    checkNotifyMsg(key);
}

void ZUI::putP(const char* key, void* ptr, int freeOnReplace, int delOnNull) {
    if (varDesc(key)) zuiFail("_valType == zhPTR || _valType == zhPFR");
    int shows = storeMayShow(this, key) && !storedSamePointer(this, key, ptr);
    ZHashTable::putP(key, ptr, freeOnReplace, delOnNull);
    if (shows) dirty(0, 0, 0, 0);
    checkNotifyMsg(key);
}

// Texts here may hold user paths, so they are formatted at whatever length.
void ZUI::putKeyStr(const char* key, const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    int n = vsnprintf(nullptr, 0, fmt, ap);
    va_end(ap);
    std::string s(n > 0 ? n : 0, '\0');
    va_start(ap, fmt);
    vsnprintf(&s[0], s.size() + 1, fmt, ap);
    va_end(ap);
    putS(key, s.c_str());
}

// ---------------------------------------------------------------------------
// Notify messages
// ---------------------------------------------------------------------------

namespace {

std::string notifyKey(const char* key) { return std::string("notify-") + key; }

}  // namespace

void ZUI::setNotifyMsg(const char* key, const char* text) {
    putS(notifyKey(key).c_str(), text);
}

char* ZUI::getNotifyMsg(const char* key) { return getS(notifyKey(key).c_str(), ""); }

void ZUI::appendNotifyMsg(const char* key, const char* text) {
    if (!text) return;
    std::string old = getNotifyMsg(key);
    if (!old.empty() && old.back() != ';' && text[0] != ';') old += ";";
    old += text;
    setNotifyMsg(key, old.c_str());
}

void ZUI::checkNotifyMsg(const char* key) {
    if (!key) return;
    char* t = ZHashTable::getS(notifyKey(key).c_str());
    if (!t) return;
    std::string text = t;  // queueing may store into this widget
    zMsgQueue("%s", text.c_str());
}

// ---------------------------------------------------------------------------
// Dump
// ---------------------------------------------------------------------------

char* ZUI::dumpToString() {
    char* table = ZHashTable::dumpToString(0);
    std::string s = table ? table : "";
    delete[] table;
    s += "parent=";
    s += parent && parent->name ? parent->name : "";
    s += "\n";
    char* out = new char[s.size() + 1];
    memcpy(out, s.c_str(), s.size() + 1);
    return out;
}
