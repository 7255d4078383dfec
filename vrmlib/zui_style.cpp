// zui_style.cpp: properties a widget takes from its style widget and from its
// ancestors' "*" entries, and the colour properties read through the palette.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "zui.h"

namespace {

// A table entry copied out before the receiving table changes (a widget may be
// its own style).
struct Entry {
    std::string key;    // key bytes, NUL included
    int type;
    std::string value;  // value bytes
};

std::vector<Entry> tableEntries(ZHashTable& t) {
    std::vector<Entry> out;
    for (int i = 0; i < t.size; i++) {
        int keyLen = 0, valLen = 0;
        char* k = t.getKey(i, &keyLen);
        if (!k) continue;
        char* v = t.getValb(i, &valLen);
        int type = t.getType(i);
        // Widgets never own pointees; a copy must not be freed twice either way.
        if (type == zhPFR) type = zhPTR;
        out.push_back({std::string(k, keyLen), type, std::string(v ? v : "", v ? valLen : 0)});
    }
    return out;
}

// The key text without one leading star.
std::string unstarred(const Entry& e) {
    const char* k = e.key.c_str();
    return std::string(k[0] == '*' ? k + 1 : k);
}

void putMarker(ZHashTable& t, const std::string& key) {
    int one = 1;
    t.ZHashTable::putB(key.c_str(), &one, sizeof one);
}

// Every key counts with its terminator, as text keys are stored.
int hasKey(ZHashTable& t, const std::string& key) { return t.ZHashTable::has(key.c_str(), -1); }

}  // namespace

// ---------------------------------------------------------------------------
// Styles and inheritance
// ---------------------------------------------------------------------------

void ZUI::styleUpdate() {
    ZUI* style = zuiFindByName(getS("style", ""));
    for (ZUI* a = parent; !style && a; a = a->parent) {
        if (a->ZHashTable::has("*style")) style = zuiFindByName(a->getS("*style", ""));
    }
    if (!style) return;
    std::vector<ZUI*> chain;
    for (ZUI* s = style; s && chain.size() < 128; s = s->parent) chain.push_back(s);
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        for (const Entry& e : tableEntries(**it)) {
            std::string k2 = unstarred(e);
            std::string styleMark = "inherit_style_" + k2;
            // Only a value the style gave is marked as the style's: a value the widget set
            // itself must survive the next update, whatever order the styles run in.
            if (!ZHashTable::has(e.key.data(), (int)e.key.size()) || hasKey(*this, styleMark) ||
                hasKey(*this, "inherit_prop_" + k2)) {
                bputB(e.key.data(), (int)e.key.size(), e.value.data(), (int)e.value.size(),
                      e.type);
                putMarker(*this, styleMark);
            }
        }
    }
}

void ZUI::propertiesInherit() {
    // An ancestor is never this widget, so its table is read in place; copying every
    // entry of every ancestor made start-up cost widgets x ancestors' entries.
    for (ZUI* a = parent; a; a = a->parent) {
        for (int i = 0; i < a->size; i++) {
            int keyLen = 0, valLen = 0;
            char* k = a->getKey(i, &keyLen);
            if (!k || keyLen < 1 || k[0] != '*') continue;
            std::string k2(k + 1, strnlen(k + 1, (size_t)keyLen - 1));
            std::string propMark = "inherit_prop_" + k2;
            // Only a value that was inherited is marked: a widget's own value must not
            // become replaceable because a second ancestor carries the same entry.
            if (!hasKey(*this, k2) || hasKey(*this, propMark)) {
                char* v = a->getValb(i, &valLen);
                int type = a->getType(i);
                // Widgets never own pointees; a copy must not be freed twice either way.
                if (type == zhPFR) type = zhPTR;
                bputB(k2.c_str(), -1, v ? v : "", v ? valLen : 0, type);
                putMarker(*this, propMark);
            }
        }
    }
}

void ZUI::propertiesRunInheritOnAll() {
    std::vector<ZUI*> all;
    for (int i = 0; i < zuiByNameHash.size; i++) {
        if (zuiByNameHash.getKey(i)) all.push_back((ZUI*)zuiByNameHash.getValp(i));
    }
    for (ZUI* z : all) {
        if (z) z->propertiesInherit();
    }
}

// ---------------------------------------------------------------------------
// Colours
// ---------------------------------------------------------------------------

unsigned ZUI::getColorI(const char* key) {
    const char* v = getS(key, nullptr);
    if (!v) return 0xFFFFFFFF;
    if (v[0] == '-' || (v[0] >= '0' && v[0] <= '9')) {
        int hex = v[0] == '0' && (v[1] == 'x' || v[1] == 'X');
        return (unsigned)strtoll(v, nullptr, hex ? 16 : 10);
    }
    return colorPaletteHash.getU(v, 0);
}

void ZUI::setupColor(const char* key) { setColorI(getColorI(key)); }

void ZUI::setColorS(const char* paletteName) {
    setColorI(paletteName ? colorPaletteHash.getU(paletteName, 0) : 0);
}

int ZUI::byteOrderReverse(int v) {
    unsigned u = (unsigned)v;
    return (int)((u >> 24) | ((u >> 8) & 0xFF00) | ((u << 8) & 0xFF0000) | (u << 24));
}
