// cpui_datarepo_delete.cpp: deleting repository data. A row's delete takes its related
// data along (a spectral collection with its SVD collections, a spectra fit with its
// results); data that experiments use is deleted only after the user confirmed, and
// their references go first, under the model's structure mutex, since workers read
// the references while they simulate.
#include <algorithm>
#include <cstdio>
#include <string>

#include "_kin.h"
#include "cpui.h"
#include "cpui_datarepo.h"
#include "cpui_sections.h"
#include "kin_data.h"
#include "kin_exp.h"
#include "kin_ui_gate.h"
#include "pmutex.h"
#include "ui_zuilist_data.h"
#include "zmsg.h"
#include "ztrace.h"
#include "zui.h"
#include "zuilist.h"

namespace {

void addIds(TraceCollection* c, v2::ZTLVec<int>& ids) {
    if (!c) return;
    for (size_t i = 0; i < c->ids.size(); i++) {
        int id = c->ids[i];
        if (std::find(ids.begin(), ids.end(), id) == ids.end()) ids.add(id);
    }
}

TraceCollection* rowCollection(ListItem* row) {
    if (!row) return nullptr;
    if (row->userTag == 0) return (TraceCollection*)row->userItem;
    if (row->userTag == 1) {
        ListItem* parent = row->getParent();
        if (parent && parent->userTag == 0) return (TraceCollection*)parent->userItem;
    }
    return nullptr;
}

// References of kSystem's experiments to the ids: measured data and known spectra.
int referenceCount(v2::ZTLVec<int>& ids) {
    int refs = 0;
    for (size_t i = 0; i < ids.size(); i++) refs += kSystem.measuredRefsId(ids[i], 0) + kSystem.spectraRefsId(ids[i]);
    return refs;
}

void askToDelete(int refs, int kind) {
    char text[1024];
    snprintf(text, sizeof text,
             "The data you have selected for deletion is referenced %d time(s) by experiments in this system.  "
             "Are you sure you want to delete this data?%s",
             refs,
             kind == RT_SVD ? "\n\nNote that deleting time-evolved '3D' spectra or any svd-components within will "
                              "remove ALL of this related data at once."
             : kind == RT_SpectraFit ? "\n\nNote that deleting any SpectraFit component will remove ALL of this "
                                       "related data at once."
                                     : "");
    zuiMessageBox("Delete Data", text, 1, "type=Kin_DeleteRawData confirmed=1", "");
}

// Drops every reference of the experiments to the ids; experiments that lose SVD data
// lose their transformed observables. The caller holds the structure mutex. 1 when the
// model was recompiled.
int removeReferencesLocked(v2::ZTLVec<int>& ids, int kind) {
    int recompile = 0;
    for (int i = 0; i < kSystem.experiments.count; i++) {
        TevrolExperiment* te = dynamic_cast<TevrolExperiment*>(kSystem.experiments.vec[i]);
        if (!te) continue;
        int lost = 0;
        for (size_t k = 0; k < ids.size(); k++)
            lost += te->measuredRemoveRefsById(ids[k]) + te->observableSpectraRemoveRefsById(ids[k]);
        if (kind == RT_SVD && lost) {
            te->clearTransformedObservables();
            zMsgQueue("type=Kin_ModelDirty exp=%d", i);
            recompile = 1;
        }
    }
    if (recompile) {
        kSystem.allocParameterInfo(nullptr);
        kSystem.compile();
    }
    return recompile;
}

}  // namespace

int svdRelatedTraces(TraceCollection* c, v2::ZTLVec<int>& ids) {
    TraceCollection* spectra = collectionOfTraceKey(projectData, *c, "vsWavelenId");
    if (!spectra) spectra = c;
    addIds(spectra, ids);
    addIds(projectData.getTraceCollectionFromId(spectra->properties.getI("idU", -100)), ids);
    addIds(projectData.getTraceCollectionFromId(spectra->properties.getI("idVt", -100)), ids);
    return RT_SVD;
}

int spectraFitRelatedTraces(TraceCollection* c, v2::ZTLVec<int>& ids) {
    TraceCollection* fit = projectData.getTraceCollectionFromId(c->properties.getI("spectraFitId", -100));
    if (!fit) fit = c;
    addIds(fit, ids);
    int fitId = fit->properties.getI("id", -100);
    for (int i = 0; i < projectData.collections.count; i++) {
        TraceCollection* r = projectData.collections.vec[i];
        if (r != fit && r->properties.getI("spectraFitId", -100) == fitId) addIds(r, ids);
    }
    return RT_SpectraFit;
}

int getTraceIdsForRepositoryListItem(ListItem* row, v2::ZTLVec<int>& ids) {
    TraceCollection* c = rowCollection(row);
    if (!c) return RT_Plain;
    if (c->properties.has("vsWavelenId") || c->properties.has("idU")) return svdRelatedTraces(c, ids);
    if (c->properties.has("spectraFitId") || c->properties.has("spectraFitResults")) return spectraFitRelatedTraces(c, ids);
    if (row->userTag == 1) {
        KineticTrace* t = (KineticTrace*)row->userItem;
        ids.add(t->attributes.getI("id", -1));
    } else {
        addIds(c, ids);
    }
    return RT_Plain;
}

void handleKin_DeleteRawData(ZHashTable* msg) {
    ZUIList* list = dynamic_cast<ZUIList*>(ZUI::zuiFindByName("dataList"));
    ListItem* row = list ? list->getSelectedListItem() : nullptr;
    if (!row || (row->userTag != 0 && row->userTag != 1)) return;

    v2::ZTLVec<int> ids;
    int kind = getTraceIdsForRepositoryListItem(row, ids);
    int selectAfter = -1;
    if (row->userTag == 0) {
        TraceCollection* next = getNextDisplayedTraceCollection(list, (TraceCollection*)row->userItem);
        if (next) selectAfter = next->properties.getI("id", -1);
    }

    int refs = referenceCount(ids);
    // A running fit or DuvAvovi search reads the repository's traces through its copies of
    // the experiments (and SVD observables re-allocate the parameters it works from).
    if (changeRefusedWhileJobRuns("Repository data cannot be deleted until it has finished or been stopped."))
        return;
    if (refs && !msg->getI("confirmed", 0)) {
        askToDelete(refs, kind);
        return;
    }
    // Widgets bound to the parameter table go before it is re-allocated.
    int svdRefs = refs && kind == RT_SVD;
    if (svdRefs) clearModelUI();
    int recompiled = 0;
    {
        PMutexLock lock(kSystem.structureMutex);
        if (refs) recompiled = removeReferencesLocked(ids, kind);
        for (size_t i = 0; i < ids.size(); i++) projectData.delTrace(ids[i]);
    }
    if (svdRefs) {
        createModelUI();
        resetDatafit(1);
        zMsgQueue("type=Kin_ExpViewRebuild");
    }
    trace("Deleted %d trace(s) of the repository (%d reference(s)%s)\n", (int)ids.size(), refs,
          recompiled ? ", model recompiled" : "");

    viewDataRemove();
    projectData.updateCollectionsAfterTraceDelete();
    viewDataCreate(0);
    if (TraceCollection* next = selectAfter >= 0 ? projectData.getTraceCollectionFromId(selectAfter) : nullptr)
        setSelectedCollection(next, 1);
    plotsLayout();
    updateObservablesUI();
}
