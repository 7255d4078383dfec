// kineticbase_seriesindex.h: the series and list positions of every experiment of a
// system, found in one pass over its list.
//
// KineticExperiment::getSeries and getExperimentIndex scan the experiment list; a walk
// over every experiment that asks them for each one costs the square of the
// experiment count. Such walks build this index once instead. It answers as those
// calls would for the list as it was when the index was built; it is not kept in step
// with later changes of the list or of the experiments' ids and series links.
#pragma once

#include <unordered_map>
#include <vector>

#include "ztl.h"

class KineticExperiment;
class KineticSystem;

struct KineticSeriesIndex {
    explicit KineticSeriesIndex(KineticSystem& system);

    // What e->getSeries(out, 1) gives: the series' master (null when it is missing),
    // then every experiment of the list that is a slave of the series, in list order.
    void members(KineticExperiment* e, v2::ZTLVec<KineticExperiment*>& out) const;
    // system.seriesMaster(e): e itself for a master, else the first experiment with the
    // id e is a slave to (null when there is none).
    KineticExperiment* masterOf(KineticExperiment* e) const;
    // e->getSeriesSSE(): the squared residuals of e's series (of its master alone when
    // that is an equilibrium or pulse-chase experiment).
    double seriesSSE(KineticExperiment* e) const;
    // e->getExperimentIndex(); e must be in the list.
    int indexOf(KineticExperiment* e) const;

  private:
    std::unordered_map<int, KineticExperiment*> firstById;
    std::unordered_map<int, std::vector<KineticExperiment*>> slavesBySeries;
    std::unordered_map<const KineticExperiment*, int> positionOf;
};
