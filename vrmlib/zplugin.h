// zplugin.h: the plug-in registry: plug-in name -> the plug-in's table of exports
// ("name", "startup", "shutdown", "update", "handleMsg"), filled before main by
// static registration objects and enumerated by the application frame.
//
// Threads: Registration runs during static initialisation (one thread); enumeration and the
// calls of exports happen on the main thread.
#pragma once

#include "zhashtable.h"

// Plug-in name -> export table (zhPTR records; the plug-in owns its table).
// Null while no plug-in is registered.
extern ZHashTable* zPlugins;

// Static registration object of a plug-in: stores its export table under its
// name; a later registration of the same name replaces the earlier one.
struct ZPluginRegister {
    ZPluginRegister(const char* name, ZHashTable* exports);
};

// Static registration object of one export: a function or a text.
struct ZPluginExportRegister {
    ZPluginExportRegister(const char* name, void* function, ZHashTable* exports);
    ZPluginExportRegister(const char* name, const char* text, ZHashTable* exports);
};

// Iteration in slot order: start with i = -1; each call moves i to the next
// plug-in, sets exports and returns 1; returns 0 at the end.
int zPluginEnum(int& i, ZHashTable*& exports);
