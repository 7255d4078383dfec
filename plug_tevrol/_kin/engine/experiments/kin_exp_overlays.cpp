// kin_exp_overlays.cpp: the overlay table of the experiments.
#include "kin_exp_overlays.h"

#include <map>
#include <vector>

#include "kin_exp.h"
#include "kineticbase.h"
#include "kineticbase_trace.h"
#include "pmutex.h"
#include "zplatform.h"

namespace {

// Overlay slots per experiment id; every trace is owned.
struct OverlayTable {
    // The methods of this struct do not take the mutex themselves. The functions below hold it
    // around each access to records.
    PMutex mutex;
    std::map<int, std::vector<KineticTrace*>> records;

    void clear() {
        // Slots skipped when a record grew hold null, and deleting null does nothing, so gaps need
        // no test.
        for (auto& r : records)
            for (KineticTrace* t : r.second) delete t;
        records.clear();
    }
    ~OverlayTable() { clear(); }
};

OverlayTable& overlays() {
    static OverlayTable table;
    return table;
}

}  // namespace

void clearExperimentPlotOverlays() {
    OverlayTable& table = overlays();
    PMutexLock hold(table.mutex);
    table.clear();
}

void setExperimentPlotOverlay(int experimentId, int overlayIndex, KineticTrace* trace) {
    zassert(overlayIndex >= 0);
    OverlayTable& table = overlays();
    PMutexLock hold(table.mutex);
    // The lookup creates a missing record, so storing a null trace still makes
    // getExperimentPlotOverlay return 1 for this id.
    std::vector<KineticTrace*>& slots = table.records[experimentId];
    // Storing slot 1 in an empty record grows it to two slots, with slot 0 null.
    if ((int)slots.size() <= overlayIndex) slots.resize((size_t)overlayIndex + 1, nullptr);
    // Storing the pointer the slot already holds must not delete it, or the table would keep a
    // dangling trace.
    if (slots[(size_t)overlayIndex] != trace) delete slots[(size_t)overlayIndex];
    slots[(size_t)overlayIndex] = trace;
}

int getExperimentPlotOverlay(int experimentId, PlotOverlay& out) {
    OverlayTable& table = overlays();
    PMutexLock hold(table.mutex);
    auto it = table.records.find(experimentId);
    if (it == table.records.end()) return 0;
    // A record may be shorter than out.traces; the remaining entries are set to null so that
    // nothing from an earlier call stays in out.
    for (int i = 0; i < MAX_OVERLAY_TRACES; i++)
        out.traces[i] = i < (int)it->second.size() ? it->second[(size_t)i] : nullptr;
    return 1;
}

KineticTrace* getSVDAmplitudesOverlay(KineticExperiment* experiment, int& untransformedCount) {
    OverlayTable& table = overlays();
    KineticTrace* overlay = nullptr;
    {
        PMutexLock hold(table.mutex);
        auto it = table.records.find(experiment->id);
        // untransformedCount is left unwritten on this path, so callers must test the result or
        // set the count beforehand.
        if (it == table.records.end()) return nullptr;
        if (it->second.size() > 1) overlay = it->second[1];
    }
    // The counting needs only the experiment, so it runs after the table's lock is released.
    int slots = experimentSlotCount(experiment);
    int transformed = 0;
    if (TevrolExperiment* te = dynamic_cast<TevrolExperiment*>(experiment))
        transformed = te->observablesTransformedCount(nullptr, nullptr);
    untransformedCount = slots - transformed;
    return overlay;
}
