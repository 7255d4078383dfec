// Conversion of projects whose measured data lay inside their experiments, and the
// clearing of a project's data.
#include <string>

#include "kin_data.h"
#include "kin_system.h"
#include "kin_util.h"
#include "tbutil_text.h"

namespace {

// Names and describes one embedded trace of series member e (m: the master's position).
void describeImported(KineticTrace* t, KineticExperiment* e, int m, int seriesSize,
                      TraceCollection* c) {
    char text[128];
    // The position m counts from zero, so the master at position 0 gives "S1"; every member of its
    // series starts with that same name.
    snprintf(text, sizeof text, "S%d", m + 1);
    t->attributes.putS("name", text);
    // In a series of several members the concentration replaces the "S" name, as it is what tells
    // the traces apart. A member without a primary series parameter is recorded as 0.
    if (seriesSize > 1) {
        KineticParameterInfo* p = e->getPrimarySeriesParameterInfo();
        double v = p ? p->value : 0.0;
        t->attributes.putD("concentration", v);
        t->attributes.putS("name", formatFloat(v, 3, 'g', 0, false));
    }
    std::string desc = attributeText(t->attributes, "desc", "");
    // The collection has one "source", overwritten by each described trace, so the last one with a
    // "desc" decides it.
    if (t->attributes.has("desc")) {
        t->attributes.putS("source", desc.c_str());
        c->properties.putS("source", desc.c_str());
    }
    snprintf(text, sizeof text, "V1/V2 Experiment Data, %d pts", t->cols);
    t->attributes.putS("optime", text);
}

}  // namespace

// Walks the masters only and reaches the other members through getSeries, so no series is started
// from a member that is not a master.
int importDataFromSystem(KineticSystem* system, ProjectData* data) {
    for (int m = 0; m < system->experiments.count; m++) {
        KineticExperiment* master = system->experiments.vec[m];
        if (!master->isMaster()) continue;
        v2::ZTLVec<KineticExperiment*> series;
        int n = master->getSeries(series, 1);
        TraceCollection* c = new TraceCollection;
        c->properties.putI("concSeries", n > 1 ? 1 : 0);
        std::string optime = attributeText(master->viewInfo, "name", "") + " (from v2)";
        c->properties.putS("optime", optime.c_str());
        for (KineticExperiment* e : series) {
            if (!e) continue;
            for (KineticTrace* t : e->measured) {
                if (!t) continue;
                // The trace is added first because add returns the id that the collection lists.
                c->ids.add(data->add(t));
                describeImported(t, e, m, n, c);
            }
            // The repository owns these traces now, while e->measured still points to them; the
            // experiment gives up ownership so that they are not freed twice.
            e->measuredOwned = 0;
        }
        // An empty collection is dropped before it takes an id. Otherwise it is added after its
        // traces: with the counter at 10, a single trace gets 10 and its collection 11.
        if (c->ids.empty())
            delete c;
        else
            data->add(c);
    }
    return 1;
}

int convertMeasuredToRefsByMixstep(TevrolSystem* system, ProjectData* data) {
    for (int i = 0; i < system->experiments.count; i++) {
        TevrolExperiment* e = dynamic_cast<TevrolExperiment*>(system->experiments.vec[i]);
        if (e) e->measuredConvertToMixstepDataRefs(data);
    }
    return 1;
}

void clearProjectData(TevrolSystem* system, ProjectData* data) {
    for (int i = 0; i < system->experiments.count; i++) {
        TevrolExperiment* e = dynamic_cast<TevrolExperiment*>(system->experiments.vec[i]);
        if (e) e->mixstepDataRefsClear(-1, -1);
    }
    // This comes last because it deletes the traces that the experiments' references name.
    data->clear();
}
