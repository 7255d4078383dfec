// The series index of a system's experiments.
#include "kineticbase_seriesindex.h"

#include "kineticbase.h"
#include "zplatform.h"

KineticSeriesIndex::KineticSeriesIndex(KineticSystem& system) {
    for (int i = 0; i < system.experiments.count; i++) {
        KineticExperiment* e = system.experiments.vec[i];
        firstById.emplace(e->id, e);
        positionOf.emplace(e, i);
        slavesBySeries[e->slaveToExperimentId].push_back(e);
    }
}

void KineticSeriesIndex::members(KineticExperiment* e, v2::ZTLVec<KineticExperiment*>& out) const {
    out.clear();
    int series = e->seriesId();
    auto master = firstById.find(series);
    out.add(master == firstById.end() ? nullptr : master->second);
    auto slaves = slavesBySeries.find(series);
    if (slaves == slavesBySeries.end()) return;
    for (KineticExperiment* s : slaves->second) out.add(s);
}

int KineticSeriesIndex::indexOf(KineticExperiment* e) const {
    auto it = positionOf.find(e);
    zassert(it != positionOf.end());
    return it == positionOf.end() ? -1 : it->second;
}
