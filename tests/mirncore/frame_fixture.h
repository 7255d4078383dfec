// frame_fixture.h: plug-ins registered at run time that count their entry points,
// the widgets the frame looks for, and the queue read back as texts.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "main.h"
#include "zmsg.h"
#include "zplugin.h"
#include "zui.h"

// Calls of the counting plug-ins' entry points, by plug-in.
struct PluginCalls {
    int startup = 0, shutdown = 0, update = 0, render = 0, messages = 0;
};
inline PluginCalls alphaCalls, betaCalls;

inline void alphaStartup() { alphaCalls.startup++; }
inline void alphaShutdown() { alphaCalls.shutdown++; }
inline void alphaUpdate() { alphaCalls.update++; }
inline void alphaRender() { alphaCalls.render++; }
inline std::vector<std::string> alphaMessageTypes;
inline void alphaHandleMsg(ZHashTable* m) {
    alphaCalls.messages++;
    alphaMessageTypes.push_back(std::string(m->getS("type", "")) + " " + m->getS("which", ""));
}
inline void betaStartup() { betaCalls.startup++; }
inline void betaShutdown() { betaCalls.shutdown++; }

// Export tables live as long as the process, as a plug-in's do.
inline ZHashTable alphaExports(16), betaExports(16);

inline void registerAlpha() {
    ZPluginRegister reg("alpha", &alphaExports);
    ZPluginExportRegister n("name", "alpha", &alphaExports);
    ZPluginExportRegister s("startup", (void*)alphaStartup, &alphaExports);
    ZPluginExportRegister d("shutdown", (void*)alphaShutdown, &alphaExports);
    ZPluginExportRegister u("update", (void*)alphaUpdate, &alphaExports);
    ZPluginExportRegister r("render", (void*)alphaRender, &alphaExports);
    ZPluginExportRegister m("handleMsg", (void*)alphaHandleMsg, &alphaExports);
}

inline void registerBeta() {
    ZPluginRegister reg("beta", &betaExports);
    ZPluginExportRegister n("name", "beta", &betaExports);
    ZPluginExportRegister s("startup", (void*)betaStartup, &betaExports);
    ZPluginExportRegister d("shutdown", (void*)betaShutdown, &betaExports);
}

// Every queued message as "type key=value ..." texts of the keys asked for.
inline std::vector<std::string> queuedTypes() {
    std::vector<std::string> out;
    while (ZHashTable* m = zMsgDequeue()) {
        std::string t = m->getS("type", "");
        for (const char* k : {"toZUI", "toZUIGroup", "regexp", "which", "key", "val"})
            if (m->has(k)) t += std::string(" ") + k + "=" + m->getS(k, "");
        out.push_back(t);
        delete m;
    }
    return out;
}

// Frees every widget, queued message and key binding the test made.
inline void freeWidgets() {
    std::vector<ZUI*> all;
    for (int i = 0; i < ZUI::zuiByNameHash.size; i++)
        if (ZUI::zuiByNameHash.getKey(i)) all.push_back((ZUI*)ZUI::zuiByNameHash.getValp(i));
    for (ZUI* z : all)
        if (!z->getI("dead", 0)) z->die();
    ZUI::zuiGarbageCollect();
    while (ZHashTable* m = zMsgDequeue()) delete m;
    ZUI::globalKeyBindings.clear();
}

// The root and the frame's named widgets, made by code.
struct FrameWidgets : ::testing::Test {
    ZUI* root = nullptr;
    void SetUp() override {
        root = ZUI::factory("root", "ZUIPanel");
        for (const char* n : {"pluginButtonPanel", "pluginExtraZUI", "pluginVars"})
            ZUI::factory(n, "ZUIPanel")->attachTo(root);
        ZUI::factory("pluginPanel", "ZUIPluginView")->attachTo(root);
        curPlugin[0] = newPlugin[0] = 0;
    }
    void TearDown() override {
        freeWidgets();
        curPlugin[0] = newPlugin[0] = 0;
        alphaCalls = PluginCalls();
        alphaMessageTypes.clear();
        betaCalls = PluginCalls();
    }
};
