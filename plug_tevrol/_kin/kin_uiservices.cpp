// kin_uiservices.cpp: headless stand-ins for the application frame's services.
#include "kin_uiservices.h"

#include <cstdio>

ZHashTable options;

char* pluginPathVariable() {
    thread_local char key[64];
    snprintf(key, sizeof key, "pluginPath_%s", "kin");
    return key;
}
