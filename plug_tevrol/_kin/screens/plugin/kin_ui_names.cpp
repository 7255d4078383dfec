// kin_ui_names.cpp: widget names made from indices.
#include "kin_ui_names.h"

#include "zui.h"

std::string kinWidgetName(const char* prefix, int a) {
    // A null prefix is taken as empty text, because building a std::string from a null pointer is
    // undefined.
    return std::string(prefix ? prefix : "") + std::to_string(a);
}

std::string kinWidgetName(const char* prefix, int a, int b) {
    // Delegating to the one-number form keeps the null handling and the number format in one
    // place; the three-number form builds on this one in turn.
    return kinWidgetName(prefix, a) + "_" + std::to_string(b);
}

std::string kinWidgetName(const char* prefix, int a, int b, int c) {
    return kinWidgetName(prefix, a, b) + "_" + std::to_string(c);
}

ZUI* kinMakeWidget(const char* cls, ZUI* parent, const std::string& name) {
    ZUI* z = ZUI::factory(name.empty() ? nullptr : name.c_str(), cls);
    if (parent) z->attachTo(parent);
    return z;
}

ZUI* kinMakeText(ZUI* parent, const char* text, const std::string& name) {
    ZUI* t = kinMakeWidget("ZUIText", parent, name);
    t->putS("text", text);
    return t;
}

void kinIndent(ZUI* z, int by) {
    for (const char* key : {"layout_indentL", "layout_indentT", "layout_indentR", "layout_indentB"}) z->putI(key, by);
}

void kinPackFilled(ZUI* z) {
    z->putI("pack_fillOpposite", 1);
    z->putI("pack_fillLast", 1);
    z->putS("layout", "pack");
}

// For three fields, i = 0 links forward to 1 and back to (0 + 3 - 1) % 3 = 2; adding n keeps the
// index from going negative. A single field links to itself, and an empty list never reaches the
// division by n.
void setupZUIVarTabbing(v2::ZTLVec<ZUI*>& fields) {
    int n = (int)fields.count;
    for (int i = 0; i < n; i++) {
        // A field's text editor is its first child (ZUIVar::openEditor).
        ZUI* editor = fields[i] ? fields[i]->headChild : nullptr;
        if (!editor) continue;
        ZUI* next = fields[(i + 1) % n];
        ZUI* back = fields[(i + n - 1) % n];
        if (next && next->name) editor->putS("tabToZUI", next->name);
        if (back && back->name) editor->putS("tabToZUIBack", back->name);
    }
}
