// editor_fixture.h: the experiment editor without a window: the containers and buttons
// the plug-in's screen file gives it, made under a root widget, the live model "A = B"
// and helpers that look at what the editor built and queued.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "../vrmlib/zui_fixture.h"
#include "_kin.h"
#include "cpui_experiment.h"
#include "kin_exp.h"
#include "kin_loadsave.h"
#include "kin_system.h"
#include "kin_tuning.h"
#include "pmutex.h"
#include "zmsg.h"

namespace editortest {

inline ZUI* named(const std::string& name) { return ZUI::zuiFindByName(name.c_str()); }

// Depth-first search under z for a widget whose "text" is text.
inline ZUI* findByText(ZUI* z, const char* text) {
    for (ZUI* c = z ? z->headChild : nullptr; c; c = c->nextSibling) {
        if (c->isS("text", text)) return c;
        if (ZUI* f = findByText(c, text)) return f;
    }
    return nullptr;
}

// The queued messages as tables, the queue left empty; the caller frees them.
struct Queued {
    std::vector<ZHashTable*> msgs;
    Queued() : msgs(takeQueued()) {}
    ~Queued() { freeAll(msgs); }
    std::vector<ZHashTable*> ofType(const char* type) const {
        std::vector<ZHashTable*> out;
        for (ZHashTable* m : msgs) {
            if (!strcmp(m->getS("type", ""), type)) out.push_back(m);
        }
        return out;
    }
    // Whether a message box with the title was asked for.
    bool box(const char* title) const {
        for (ZHashTable* m : ofType("zuiDialogOpen")) {
            if (!strcmp(m->getS("title", ""), title)) return true;
        }
        return false;
    }
};

// A master observing B, of the plug-in's experiment class.
inline TevrolExperiment* addMaster() {
    KineticExperiment* e = kSystem.newExperiment();
    e->observableInstructions.add(strdup("B"));
    return dynamic_cast<TevrolExperiment*>(e);
}

// Parameters allocated, every starting A 1 and B 0, compiled and named.
inline void finishModel() {
    kSystem.allocParameterInfo(nullptr);
    for (int i = 0; i < kSystem.experiments.count; i++) {
        kSystem.paramSetIC(i, 0, 1.0);
        kSystem.paramSetIC(i, 1, 0.0);
    }
    kSystem.compile();
    renameExperiments(kSystem);
}

// The starting concentration of reagent r in step m of experiment index.
inline KineticParameterInfo* concentration(int index, int m, int r) {
    int count = 0;
    KineticParameterInfo* p = kSystem.paramGet(KineticParameterInfo::PI_INIT_COND, &count, index, m);
    return p && r < count ? p + r : nullptr;
}

class EditorTest : public ZuiRootTest {
  protected:
    ThreadPool pool;

    void SetUp() override {
        ZuiRootTest::SetUp();
        ZUI* tabPanel = place("ZUIPanel", "experimentsTabPanel", 0, 40, 300, 560);
        place("ZUIPanel", "experimentsTabs", 0, 0, 300, 20, tabPanel);
        place("ZUIPanel", "experimentControls", 0, 20, 300, 540, tabPanel);
        for (const char* button : {"newExp", "copyExp", "delExp", "computeDuvAvovi", "computeDuvAvovi2"})
            place("ZUIButton", button, 0, 0, 60, 20);
        place("ZUIPanel", "pluginPanel", 300, 0, 500, 600);
        kSystem.clear();
        ASSERT_EQ(kSystem.reactionsAddByFullText("A = B"), 1);
        modelValid = 1;
        experimentSelected = -1;
        g_pThreadPool = &pool;
        Kin_threadPool = 1;
    }

    void TearDown() override {
        viewExperimentsRemove();
        dropQueued();
        g_pThreadPool = nullptr;
        globalFit.busy = 0;
        gComputingDuvAvovi = false;
        kSystem.clear();
        modelValid = 0;
        experimentSelected = -1;
        ZuiRootTest::TearDown();
    }

    // Runs a handler on a message made from text, as the dispatcher would.
    static void run(void (*handler)(ZHashTable*), const char* text) {
        ZHashTable* m = zHashTable("%s", text);
        handler(m);
        delete m;
    }
};

// The whole model simulated again and again on a thread of its own, under the structure
// lock as a background run holds it, from construction until stop(). The constructor
// returns once the first run has ended: an edit after it then meets a run before or
// after it.
struct BackgroundRuns {
    std::atomic<int> stopped{0}, runs{0};
    std::thread runner;
    BackgroundRuns() {
        runner = std::thread([this] {
            while (!stopped.load()) {
                PMutexLock structure(kSystem.structureMutex);
                kSystem.simulate(1, 20);
                runs++;
            }
        });
        while (runs.load() < 1) std::this_thread::yield();
    }
    void stop() {
        stopped = 1;
        if (runner.joinable()) runner.join();
    }
    ~BackgroundRuns() { stop(); }
};

}  // namespace editortest
