// zui_fixture.h: what the widget tests share: a widget class that records the
// messages it is given, a fixture that leaves no widget, binding or queued
// message behind for the next test, and one that adds the "root" widget.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "zmousemsg_glfw3.h"
#include "zmsg.h"
#include "zui.h"
#include "zui_free.h"

// Widget that logs "name:type" for every message it handles and marks used the
// message types listed in its "consume" property (blank-separated).
struct ZUIRecorder : ZUI {
    ZUI_CLASS_CREATE(ZUIRecorder)
    int marker;  // set by the prototype: a made widget must carry it over

    ZUIRecorder(const char* cls, const char* super) : ZUI(cls, super), marker(42) {}
    ZUIRecorder(const ZUIRecorder&) = default;

    static std::vector<std::string>& log() {
        static std::vector<std::string> entries;
        return entries;
    }

    void factoryInit() override { putI("inits", getI("inits", 0) + 1); }

    void update() override { log().push_back(std::string(name) + ":update"); }

    void destruct() override { log().push_back(std::string(name) + ":destruct"); }

    void handleMsg(ZHashTable* m) override {
        std::string type = m->getS("type", "");
        log().push_back(std::string(name) + ":" + type);
        std::string consume = std::string(" ") + getS("consume", "") + " ";
        if (consume.find(" " + type + " ") != std::string::npos) zMsgMarkUsed(m);
        ZUI::handleMsg(m);
    }

    static ZUIRecorder templateCopy;
};

inline ZUIRecorder ZUIRecorder::templateCopy("ZUIRecorder", "ZUI");

// Texts "type toZUI fromZUI" of every queued message, which are taken and freed.
inline std::vector<std::string> queuedSummary() {
    std::vector<ZHashTable*> msgs = takeQueued();
    std::vector<std::string> out;
    for (ZHashTable* m : msgs) {
        out.push_back(std::string(m->getS("type", "")) + " " + m->getS("toZUI", "-") + " " +
                      m->getS("fromZUI", "-"));
    }
    freeAll(msgs);
    return out;
}

// A fresh widget tree for every test, and nothing left behind.
class ZuiTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dropQueued();
        ZUIRecorder::log().clear();
    }

    void TearDown() override { zuiFreeEverything(); }

    // A recorder widget attached to parent (when given).
    ZUIRecorder* make(const char* name, ZUI* parent = nullptr) {
        ZUI* z = ZUI::factory(name, "ZUIRecorder");
        if (parent) z->attachTo(parent);
        return (ZUIRecorder*)z;
    }
};

// The widget named "root", of the class, covering a window of w x h as the
// frame's root does.
inline ZUI* makeRoot(const char* cls = "ZUIPanel", float w = 800, float h = 600) {
    ZUI::rootW = w;
    ZUI::rootH = h;
    ZUI* root = ZUI::factory("root", cls);
    root->w = w;
    root->h = h;
    return root;
}

// A widget of the class at (x, y) with size (w, h) under parent.
inline ZUI* placeWidget(const char* cls, const char* name, float x, float y, float w, float h,
                        ZUI* parent) {
    ZUI* z = ZUI::factory(name, cls);
    z->attachTo(parent);
    z->x = z->goalX = x;
    z->y = z->goalY = y;
    z->w = w;
    z->h = h;
    return z;
}

// ZuiTest with a "root" covering the window (800 x 600 unless given): a panel,
// unless the test needs another class there (a recorder sees what reaches it).
class ZuiRootTest : public ZuiTest {
  protected:
    ZUI* root = nullptr;

    explicit ZuiRootTest(const char* rootClass = "ZUIPanel", float w = 800, float h = 600)
        : rootClass(rootClass), rootWidth(w), rootHeight(h) {}

    void SetUp() override {
        ZuiTest::SetUp();
        root = makeRoot(rootClass, rootWidth, rootHeight);
    }

    // A widget of the class at (x, y) with size (w, h) under parent (root when null).
    ZUI* place(const char* cls, const char* name, float x, float y, float w, float h,
               ZUI* parent = nullptr) {
        return placeWidget(cls, name, x, y, w, h, parent ? parent : root);
    }

  private:
    const char* rootClass;
    float rootWidth, rootHeight;
};
