// zui_style.cpp: properties a widget takes from its style widget and from its
// ancestors' "*" entries, and the colour properties read through the palette.
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "zui.h"

namespace {

// A table entry copied out before the receiving table changes (a widget may be
// its own style), with the marker keys a copy of it writes.
struct Entry {
    std::string key;        // key bytes, NUL included
    int type;
    std::string value;      // value bytes
    std::string plain;      // the key text without one leading star
    std::string styleMark;  // "inherit_style_" + plain
    std::string propMark;   // "inherit_prop_" + plain
};

Entry entryOf(const char* k, int keyLen, const char* v, int valLen, int type) {
    Entry e;
    e.key.assign(k, (size_t)keyLen);
    // Widgets never own pointees; a copy must not be freed twice either way.
    e.type = type == zhPFR ? zhPTR : type;
    e.value.assign(v ? v : "", v ? (size_t)valLen : 0);
    const char* text = e.key.c_str();
    e.plain = text[0] == '*' ? text + 1 : text;
    e.styleMark = "inherit_style_" + e.plain;
    e.propMark = "inherit_prop_" + e.plain;
    return e;
}

// Every entry of t, or only its "*" entries (those its descendants inherit).
std::vector<Entry> tableEntries(ZHashTable& t, int starredOnly) {
    std::vector<Entry> out;
    for (int i = 0; i < t.size; i++) {
        int keyLen = 0, valLen = 0;
        char* k = t.getKey(i, &keyLen);
        if (!k || (starredOnly && (keyLen < 1 || k[0] != '*'))) continue;
        char* v = t.getValb(i, &valLen);
        out.push_back(entryOf(k, keyLen, v, valLen, t.getType(i)));
    }
    return out;
}

// The entries of the style widgets and ancestors read during one pass of zuiUpdate:
// thousands of widgets share a few styles, and copying a style's whole table out once
// per widget was most of the pass. A widget's table changes during the pass only by its
// own copy, after which its entries are read again.
// Outside a pass a widget's copy is made for the call alone (into scratch).
std::unordered_map<const ZUI*, std::vector<Entry>> allEntries, starredEntries;
int passOpen = 0;

const std::vector<Entry>& cachedEntries(ZUI* z, int starredOnly, std::vector<Entry>& scratch) {
    if (!passOpen) return scratch = tableEntries(*z, starredOnly);
    auto& cache = starredOnly ? starredEntries : allEntries;
    auto it = cache.find(z);
    if (it == cache.end()) it = cache.emplace(z, tableEntries(*z, starredOnly)).first;
    return it->second;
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
        // A copy of this widget's own entries when it is its own style or above it.
        std::vector<Entry> own;
        if (*it == this) own = tableEntries(*this, 0);
        for (const Entry& e : *it == this ? own : cachedEntries(*it, 0, own)) {
            // Only a value the style gave is marked as the style's: a value the widget set
            // itself must survive the next update, whatever order the styles run in.
            if (!ZHashTable::has(e.key.data(), (int)e.key.size()) || hasKey(*this, e.styleMark) ||
                hasKey(*this, e.propMark)) {
                bputB(e.key.data(), (int)e.key.size(), e.value.data(), (int)e.value.size(),
                      e.type);
                putMarker(*this, e.styleMark);
            }
        }
    }
}

void ZUI::propertiesInherit() {
    // An ancestor is never this widget; copying every entry of every ancestor made
    // start-up cost widgets x ancestors' entries, so only the "*" ones are read.
    std::vector<Entry> scratch;
    for (ZUI* a = parent; a; a = a->parent) {
        for (const Entry& e : cachedEntries(a, 1, scratch)) {
            // Only a value that was inherited is marked: a widget's own value must not
            // become replaceable because a second ancestor carries the same entry.
            if (!hasKey(*this, e.plain) || hasKey(*this, e.propMark)) {
                bputB(e.plain.c_str(), -1, e.value.data(), (int)e.value.size(), e.type);
                putMarker(*this, e.propMark);
            }
        }
    }
}

void ZUI::styleCopiesChanged(const ZUI* z) {
    allEntries.erase(z);
    starredEntries.erase(z);
}

void ZUI::styleCopiesPass(int open) {
    passOpen = open;
    allEntries.clear();
    starredEntries.clear();
}

void ZUI::propertiesRunInheritOnAll() {
    std::vector<ZUI*> all;
    for (int i = 0; i < zuiByNameHash.size; i++) {
        if (zuiByNameHash.getKey(i)) all.push_back((ZUI*)zuiByNameHash.getValp(i));
    }
    styleCopiesPass(1);
    for (ZUI* z : all) {
        if (!z) continue;
        z->propertiesInherit();
        styleCopiesChanged(z);
    }
    styleCopiesPass(0);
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
