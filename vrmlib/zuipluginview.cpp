// zuipluginview.cpp: the plug-in view: it hands the plug-in the frame's update,
// every message routed to it, and a viewport over its own rectangle to draw in.
#include "zuipluginview.h"

#include <GL/gl.h>

#include "zplugin.h"

// Forwards the widget's update, messages and drawing to functions that pluginExport looks up by
// name on every call, so a missing plug-in or export just means that step is skipped. Drawing is
// wrapped in saved GL state, so what the plug-in changes there does not leak into later widgets.
ZUIPluginView ZUIPluginView::templateCopy("ZUIPluginView", "ZUI");

void* ZUIPluginView::pluginExport(const char* exportName) {
    const char* plugin = getS("plugin", "");
    if (!plugin[0] || !zPlugins) return nullptr;
    ZHashTable* exports = (ZHashTable*)zPlugins->getp(plugin);
    return exports ? exports->getp(exportName) : nullptr;
}

void ZUIPluginView::factoryInit() { setUpdate(1); }

void ZUIPluginView::update() {
    if (void (*f)() = (void (*)())pluginExport("update")) f();
}

void ZUIPluginView::handleMsg(ZHashTable* msg) {
    if (void (*f)(ZHashTable*) = (void (*)(ZHashTable*))pluginExport("handleMsg")) f(msg);
    // The base class handles the message too, whether or not the plug-in took it.
    ZUI::handleMsg(msg);
}

void ZUIPluginView::render() {
    if (w == 0 || h == 0) return;
    void (*f)() = (void (*)())pluginExport("render");
    if (!f) return;
    glMatrixMode(GL_TEXTURE);
    glPushMatrix();
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    // Together these map -1..1 onto the widget: with w = 200, x = -1 lands at 0 and x = 1 at 200.
    glScalef(w / 2, h / 2, 1);
    glTranslatef(1, 1, 0);
    glPushAttrib(GL_ALL_ATTRIB_BITS);
    GLint vp[4];
    glGetIntegerv(GL_VIEWPORT, vp);
    glViewport(vp[0] + (GLint)x, vp[1] + (GLint)y, (GLsizei)w, (GLsizei)h);
    f();
    glPopAttrib();
    // glPushAttrib does not cover client array state, so arrays the plug-in left enabled are
    // switched off by hand.
    glDisableClientState(GL_VERTEX_ARRAY);
    glDisableClientState(GL_NORMAL_ARRAY);
    glDisableClientState(GL_COLOR_ARRAY);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glMatrixMode(GL_TEXTURE);
    glPopMatrix();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
}
