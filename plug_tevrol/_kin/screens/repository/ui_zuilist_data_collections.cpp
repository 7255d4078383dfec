// ui_zuilist_data_collections.cpp: spectra-fit result collections in the repository, and
// saving them aside and bringing them back by the fit's time stamp.
#include "ui_zuilist_data_collections.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "_kin.h"
#include "kin_data.h"
#include "kineticbase.h"
#include "zui.h"

// Publishes fit results as trace collections in projectData and moves whole sets of them between
// projectData and this second store. A set is recognised only by properties on each collection:
// the prefix of "source", the "selfModel" kind and the stamp "spectraFitUTC". The add functions
// write "source" but neither of the other two, so a fresh collection counts as kind 0 and
// unstamped until those are put on it. Removal, revert and the queries all select through
// resultCollections, and revert calls removal to clear the way before it moves saved collections
// back.
ProjectData spectraFitResultsSaved;

namespace {

const char* const kResultSources[] = {"Postulated", "Reconstructed", "SpectraFit", "SVDModel"};

// A collection without the property counts as 0, the kind that revert and getSpectraFitUTCFromRepo
// work on.
int selfModelOf(TraceCollection* c) { return c->properties.getI("selfModel", 0); }

unsigned stampOf(TraceCollection* c) { return c->properties.getU("spectraFitUTC", 0); }

// The result collections of the kind in the store's order.
std::vector<TraceCollection*> resultCollections(ProjectData& data, int selfModel) {
    // A separate list of pointers, so callers can delete or move collections without walking the
    // vector they are changing.
    std::vector<TraceCollection*> out;
    for (int i = 0; i < data.collections.count; i++) {
        TraceCollection* c = data.collections.vec[i];
        if (isSpectraFitResultCollection(c) && selfModelOf(c) == selfModel) out.push_back(c);
    }
    return out;
}

void destroyPlotPanel(TraceCollection* c) {
    char name[48];
    // The panel is found through the collection's id, so this has to run while the collection
    // still exists.
    snprintf(name, sizeof name, "Kin_DataPlotPanel%d", c->properties.getI("id", -1));
    if (ZUI* panel = ZUI::zuiFindByName(name)) panel->die();
}

void stampResult(TraceCollection* c, const char* optime, const char* source, int spectraFitId) {
    c->properties.putI("spectraFitId", spectraFitId);
    c->properties.putS("optime", optime ? optime : "");
    // A null source becomes "", which matches no prefix: such a collection is not found by removal
    // or revert.
    c->properties.putS("source", source ? source : "");
    c->properties.putI("plot", 1);
}

TraceCollection* addComponents(v2::ZTLVec<KineticTrace*>& traces, int vsWavelength) {
    for (KineticTrace* t : traces) {
        if (!t) continue;
        t->attributes.putS("name", "");
        if (vsWavelength) t->attributes.putI("vsWavelength", 1);
    }
    return projectData.addAsCollection(traces);
}

}  // namespace

int isSpectraFitResultCollection(TraceCollection* c) {
    const char* source = c ? c->properties.getS("source", "") : "";
    for (const char* prefix : kResultSources) {
        // Only the beginning counts, case included: "SpectraFit 2" matches, "My SpectraFit" does
        // not.
        if (!strncmp(source, prefix, strlen(prefix))) return 1;
    }
    return 0;
}

TraceCollection* addComponentSpectraToRepo(v2::ZTLVec<KineticTrace*>& traces, const char* optime,
                                           const char* source, int spectraFitId) {
    TraceCollection* c = addComponents(traces, 1);
    stampResult(c, optime, source, spectraFitId);
    c->properties.putI("componentSpectra", 1);
    // Set on the collection as well as on its traces: the list's icons and the drag preview read
    // it from the collection.
    c->properties.putI("vsWavelength", 1);
    return c;
}

TraceCollection* addComponentConcsToRepo(v2::ZTLVec<KineticTrace*>& traces, const char* optime,
                                         const char* source, int spectraFitId) {
    TraceCollection* c = addComponents(traces, 0);
    stampResult(c, optime, source, spectraFitId);
    c->properties.putI("componentConcs", 1);
    return c;
}

TraceCollection* addReconstructedSpectraToRepo(KineticTrace* trace, const char* optime, const char* source,
                                               int spectraFitId) {
    // The collection first: its plots find the trace as the collection's id plus 1.
    TraceCollection* c = new TraceCollection;
    projectData.add(c);
    trace->attributes.putS("name", "");
    c->ids.add(projectData.add(trace));
    stampResult(c, optime, source, spectraFitId);
    c->properties.putI("reconstructed", 1);
    c->properties.putI("vsWavelength", 1);
    c->properties.putI("dimensions", 3);
    return c;
}

unsigned removeSpectraFitResultsFromRepo(int selfModel, int save) {
    std::vector<TraceCollection*> found = resultCollections(projectData, selfModel);
    if (found.empty()) return 0;
    // The stamp is found before anything is saved: a collection met before the stamped one
    // saved under 0 could never be reverted to.
    unsigned stamp = 0;
    for (TraceCollection* c : found) {
        // The first nonzero stamp wins: stamps 0, 500, 700 give 500.
        if (!stamp) stamp = stampOf(c);
    }
    for (TraceCollection* c : found) {
        destroyPlotPanel(c);
        if (save) {
            // Only unstamped collections take the common stamp; one with its own keeps it. With 0,
            // 500, 700 the first is saved under 500, the last stays under 700, and 500 is
            // returned.
            if (!stampOf(c)) c->properties.putU("spectraFitUTC", stamp);
            printf(">>> saving spectraFitResults with fitUTC = %u\n", stampOf(c));
            spectraFitResultsSaved.stealCollection(c, projectData);
        } else {
            printf("!!! deleting spectraFitResults with fitUTC = %u\n", stampOf(c));
            projectData.del(c, 1);
        }
    }
    return save ? stamp : 0;
}

void revertSpectraFitResultsToRepo(unsigned utc) {
    std::vector<TraceCollection*> current = resultCollections(projectData, 0);
    // The first collection's stamp speaks for the whole current set. With no current results, only
    // utc 0 counts as already in place.
    if (current.empty() ? utc == 0 : stampOf(current[0]) == utc) return;
    // Gathered before any move, since stealing takes collections out of the vector this loop
    // walks.
    std::vector<TraceCollection*> saved;
    for (int i = 0; i < spectraFitResultsSaved.collections.count; i++) {
        TraceCollection* c = spectraFitResultsSaved.collections.vec[i];
        if (stampOf(c) == utc) saved.push_back(c);
    }
    // Nothing to bring back: the current results stay rather than leave the fit without any.
    if (saved.empty()) return;
    // The current results are deleted here, not saved. To be able to return to them,
    // removeSpectraFitResultsFromRepo(0, 1) must have run earlier.
    removeSpectraFitResultsFromRepo(0, 0);
    for (TraceCollection* c : saved) {
        printf("<<< reverting to spectraFitResults with fitUTC = %u\n", utc);
        projectData.stealCollection(c, spectraFitResultsSaved);
    }
}

unsigned getSpectraFitUTCFromRepo() {
    std::vector<TraceCollection*> current = resultCollections(projectData, 0);
    // Also 0 when the first collection carries no stamp, so 0 does not prove that there are no
    // results.
    return current.empty() ? 0 : stampOf(current[0]);
}

int spectraFitResultsDisplayStyles(int selfModel, int* displayResidual, int* viewmode, int* logZ) {
    for (TraceCollection* c : resultCollections(projectData, selfModel)) {
        if (!c->properties.getI("reconstructed", 0)) continue;
        // Each output may be null when the caller does not need it; a style never set on the
        // collection reads as 0.
        if (displayResidual) *displayResidual = c->properties.getI("displayResidual", 0);
        if (viewmode) *viewmode = c->properties.getI("viewmode", 0);
        if (logZ) *logZ = c->properties.getI("logZ", 0);
        return 1;
    }
    return 0;
}
