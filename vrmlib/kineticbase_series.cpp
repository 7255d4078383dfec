// Series membership: which experiments form the series of an experiment, and their ordinals.
#include "kineticbase.h"

#include "zplatform.h"

int KineticExperiment::isEquilibriumOrPulseChase() {
    return (viewInfo.getI("isEquilibrium", 0) || viewInfo.getI("isPulseChase", 0)) ? 1 : 0;
}

// Slot 0 is reserved for the master and holds null when it cannot be found; the null is counted in
// the result. Callers must test it before use, while later slots hold slaves in list order.
int KineticExperiment::getSeries(v2::ZTLVec<KineticExperiment*>& out, int includeSpecial) {
    out.clear();
    int series = seriesId();
    KineticExperiment* master = nullptr;
    if (system) {
        master = system->getExperimentById(series);
    } else if (series == id) {
        master = this;
    }
    out.add(master);
    if (!includeSpecial && isEquilibriumOrPulseChase()) return 1;
    if (system) {
        for (int i = 0; i < system->experiments.count; i++) {
            KineticExperiment* e = system->experiments.vec[i];
            if (e->slaveToExperimentId == series) out.add(e);
        }
    }
    return (int)out.count;
}

// Gives the count getSeries would return without building the list. It starts at 1 for the
// master's slot, even if that master is missing: two slaves make 3.
int KineticExperiment::seriesCount(int includeSpecial) {
    if (!includeSpecial && isEquilibriumOrPulseChase()) return 1;
    int series = seriesId();
    int count = 1;
    if (system) {
        for (int i = 0; i < system->experiments.count; i++) {
            if (system->experiments.vec[i]->slaveToExperimentId == series) count++;
        }
    }
    return count;
}

// The ordinal counts masters from 1 in list order, slaves skipped: with masters 4, 7 and 9, every
// member of series 7 gets 2. The place is 1 for the master and 2 for the first slave, but 0 when
// getSeries yields fewer than two members.
int KineticExperiment::getMasterExperimentOrdinal(int* placeInSeries) {
    zassert(system);
    int series = seriesId();
    int ordinal = 0;
    for (int i = 0; i < system->experiments.count; i++) {
        KineticExperiment* e = system->experiments.vec[i];
        if (!e->isMaster()) continue;
        ordinal++;
        if (e->id == series) break;
    }
    if (placeInSeries) {
        *placeInSeries = 0;
        v2::ZTLVec<KineticExperiment*> members;
        int n = getSeries(members, 0);
        if (n >= 2) {
            for (int i = 0; i < n; i++) {
                if (members[(size_t)i] == this) *placeInSeries = i + 1;
            }
        }
    }
    return ordinal;
}

namespace {

// Folds one column count into a running range; a count of 0 is skipped unless asked for.
void foldColumnCount(int cols, int includeEmpty, int& minCols, int& maxCols) {
    if (cols == 0 && !includeEmpty) return;
    if (cols < minCols) minCols = cols;
    if (cols > maxCols) maxCols = cols;
}

}  // namespace

void KineticExperiment::getStatsForSeries(int& minSimCols, int& maxSimCols, int& minMeasuredCols,
                                          int& maxMeasuredCols, int includeEmpty) {
    // Serves as the starting minimum and as the mark for "nothing counted", which becomes 0 at the
    // end. Column counts must stay below it to register as a minimum.
    const int noneCounted = 100000;
    minSimCols = noneCounted;
    maxSimCols = 0;
    minMeasuredCols = noneCounted;
    maxMeasuredCols = 0;
    v2::ZTLVec<KineticExperiment*> members;
    getSeries(members, 0);
    for (KineticExperiment* e : members) {
        if (!e) continue;  // a slave whose master is gone
        // A member's trace may be in the background simulation's hands right now.
        int simCols = 0;
        {
            // Held just long enough to copy the count, so that no two members' locks are ever held
            // together here.
            PMutexLock lock(e->traceMutex);
            simCols = e->traceC.rows ? e->traceC.cols : 0;
        }
        foldColumnCount(simCols, includeEmpty, minSimCols, maxSimCols);
        for (size_t i = 0; i < (size_t)e->measured.count; i++) {
            KineticTrace* m = e->measured[i];
            // A missing measured trace counts as one of 0 columns, so it lowers the minimum to 0
            // when empty ones are included.
            foldColumnCount(m ? m->cols : 0, includeEmpty, minMeasuredCols, maxMeasuredCols);
        }
    }
    if (minSimCols == noneCounted) minSimCols = 0;
    if (minMeasuredCols == noneCounted) minMeasuredCols = 0;
}
