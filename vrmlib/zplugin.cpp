// zplugin.cpp: the plug-in registry. It is created on first use, because the
// static initialisers of the plug-ins run in no fixed order.
#include "zplugin.h"

ZHashTable* zPlugins = nullptr;

ZPluginRegister::ZPluginRegister(const char* name, ZHashTable* exports) {
    if (!zPlugins) zPlugins = new ZHashTable(64);
    zPlugins->putP(name, exports);
}

ZPluginExportRegister::ZPluginExportRegister(const char* name, void* function,
                                             ZHashTable* exports) {
    exports->putP(name, function);
}

ZPluginExportRegister::ZPluginExportRegister(const char* name, const char* text,
                                             ZHashTable* exports) {
    exports->putS(name, text);
}

int zPluginEnum(int& i, ZHashTable*& exports) {
    if (!zPlugins) return 0;
    for (i++; i < zPlugins->size; i++) {
        if (zPlugins->getKey(i)) {
            exports = (ZHashTable*)zPlugins->getValp(i);
            return 1;
        }
    }
    return 0;
}
