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

KineticExperiment* KineticSeriesIndex::masterOf(KineticExperiment* e) const {
    if (e->isMaster()) return e;
    auto master = firstById.find(e->slaveToExperimentId);
    return master == firstById.end() ? nullptr : master->second;
}

double KineticSeriesIndex::seriesSSE(KineticExperiment* e) const {
    v2::ZTLVec<KineticExperiment*> series;
    members(e, series);
    // getSeries leaves the slaves out for these, as the sum must. A master alone sums
    // itself either way: its view settings, read in every frame's pass over the
    // experiments, are left unread.
    size_t n = series.size() > 1 && e->isEquilibriumOrPulseChase() ? 1 : series.size();
    double sum = 0.0;
    for (size_t k = 0; k < n; k++)
        if (series[k]) sum += series[k]->getExpSSE();
    return sum;
}

int KineticSeriesIndex::indexOf(KineticExperiment* e) const {
    auto it = positionOf.find(e);
    zassert(it != positionOf.end());
    return it == positionOf.end() ? -1 : it->second;
}
