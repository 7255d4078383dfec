// zuipluginview.h: ZUIPluginView, the widget through which a plug-in draws, runs
// its per-frame update and sees the messages routed to it.
#pragma once

#include "zui.h"

// Drives the plug-in named by its "plugin" property.
class ZUIPluginView : public ZUI {
  public:
    ZUI_CLASS_CREATE(ZUIPluginView)
    ZUIPluginView(const char* className, const char* superName) : ZUI(className, superName) {}
    ZUIPluginView(const ZUIPluginView&) = default;

    void render() override;
    void factoryInit() override;
    void update() override;
    void handleMsg(ZHashTable* msg) override;
    // The plug-in's export of that name, or null.
    void* pluginExport(const char* exportName);

    static ZUIPluginView templateCopy;
};
