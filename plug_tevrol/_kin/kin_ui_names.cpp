// kin_ui_names.cpp: widget names made from indices.
#include "kin_ui_names.h"

// Builds widget names from a prefix and indices, each longer form extending the shorter: "box", 3,
// 1 gives "box3_1". A null prefix counts as empty.
std::string kinWidgetName(const char* prefix, int a) {
    return std::string(prefix ? prefix : "") + std::to_string(a);
}

std::string kinWidgetName(const char* prefix, int a, int b) {
    return kinWidgetName(prefix, a) + "_" + std::to_string(b);
}

std::string kinWidgetName(const char* prefix, int a, int b, int c) {
    return kinWidgetName(prefix, a, b) + "_" + std::to_string(c);
}
