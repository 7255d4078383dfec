// kin_uiservices.cpp: headless stand-ins for the widget framework and frame services.
#include "kin_uiservices.h"

#include <cstdio>

#include "ztrace.h"

ZHashTable options;

ZUI* ZUI::zuiFindByName(const char*) { return nullptr; }

void zuiMessageBox(const char* title, const char* text, int, const char*, const char*, const char*, const char*,
                   const char*) {
    trace("MessageBox: %s: %s\n", title ? title : "", text ? text : "");
}

char* pluginPathVariable() {
    thread_local char key[64];
    snprintf(key, sizeof key, "pluginPath_%s", "kin");
    return key;
}
