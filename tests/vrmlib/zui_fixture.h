// zui_fixture.h: what the widget tests share: a widget class that records the
// messages it is given, and a fixture that leaves no widget, binding or queued
// message behind for the next test.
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
        if (consume.find(" " + type + " ") != std::string::npos) m->putS("__used__", "1");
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
