// kin_export_sim_gen.cpp: the data sets the exports print. Each generator turns what a
// file is to show into measured traces of the export system, a scratch copy of the
// model, which it may simulate and rewrite freely.
#include "kin_export_sim.h"

#include <cstdio>

#include "fitdata.h"
#include "kin_duvavovi_bounds.h"
#include "kin_exp.h"
#include "kin_system.h"
#include "kin_tuning.h"
#include "kin_util.h"

namespace {

// Every series member of every master, in master order and then series order; an
// equilibrium or pulse-chase master counts alone. fn(member, masterIndex, place).
template <class Fn>
void forEachSeriesMember(KineticSystem& system, Fn fn) {
    v2::ZTLVec<KineticExperiment*> masters;
    system.getMasterExperiments(masters, 0);
    for (long m = 0; m < (long)masters.count; m++) {
        v2::ZTLVec<KineticExperiment*> series;
        masters[(size_t)m]->getSeries(series, 0);
        for (long s = 0; s < (long)series.count; s++)
            if (series[(size_t)s]) fn(series[(size_t)s], (int)m, (int)s);
    }
}

// Sampling windows of a member: times made for one member fit another only when both
// are sampled over as many windows, else the shared arrays would be read past their end.
int sampleWindows(KineticExperiment* e) {
    return e->mixstepDomain < 0 ? e->mixstepCount : 1;
}

// Time arrays of the first synthetic traces, one per observable row, that later
// members are sampled at.
struct SharedTimes {
    std::vector<double*> rows;  // not owned; null where a row has none yet
    int windows = -1;           // sampling windows of the member that made them

    // The arrays to give e, null when e must make its own.
    double** forMember(KineticExperiment* e, int rowCount) {
        if (windows != -1 && windows != sampleWindows(e)) return nullptr;
        if ((int)rows.size() < rowCount) rows.resize((size_t)rowCount, nullptr);
        return rows.data();
    }
    // Keeps the times of rows that had none yet.
    void take(KineticExperiment* e, v2::ZTLVec<KineticTrace*>& made) {
        if (windows == -1) windows = sampleWindows(e);
        else if (windows != sampleWindows(e)) return;
        if (rows.size() < (size_t)made.count) rows.resize((size_t)made.count, nullptr);
        for (long k = 0; k < (long)made.count; k++)
            if (!rows[(size_t)k] && made[(size_t)k]) rows[(size_t)k] = made[(size_t)k]->time;
    }
};

// With SVD-transformed observables shown apart ("plotTransformedObservables" 0 or 1),
// switches off the plot flags of the rows that are not shown, so that no curve is made
// for them.
void hideRowsNotShown(KineticExperiment* e) {
    TevrolExperiment* te = dynamic_cast<TevrolExperiment*>(e);
    if (!te) return;
    int transformed = te->observablesTransformedCount(nullptr, nullptr);
    int mode = e->viewInfo.getI("plotTransformedObservables", 0);
    if (transformed <= 0 || (mode != 0 && mode != 1)) return;
    int rows = experimentSlotCount(e), plain = rows - transformed;
    int from = mode == 0 ? plain : 0, to = mode == 0 ? rows : plain;
    for (int k = from; k < to; k++) {
        char key[32];
        snprintf(key, sizeof key, "obs%d-plot", k);
        e->viewInfo.putI(key, 0);
    }
}

}  // namespace

void exportClearMemberMeasured(KineticExperiment* e) {
    int slots = experimentSlotCount(e);
    if (TevrolExperiment* te = dynamic_cast<TevrolExperiment*>(e)) te->mixstepDataRefsClear(-1, -1);
    // What the rebuild from the emptied references gives (one empty slot per
    // observable), done here so that plain experiments, which have no references, get it too.
    PMutexLock lock(e->measuredMutex);
    e->measuredClear();
    e->measured.resize((size_t)slots, nullptr);
    e->measuredOwned = 1;
    e->measuredStale = 0;
}

void genMeasuredFromSimulation(KineticSystem& system) {
    system.simulate(1, 0);
    v2::ZTLVec<KineticExperiment*> masters;
    system.getMasterExperiments(masters, 0);
    for (long m = 0; m < (long)masters.count; m++) {
        int logX = masters[(size_t)m]->viewInfo.getI("plotLogX", 0);
        v2::ZTLVec<KineticExperiment*> series;
        masters[(size_t)m]->getSeries(series, 0);
        std::vector<double*> times;
        for (long s = 0; s < (long)series.count; s++) {
            KineticExperiment* e = series[(size_t)s];
            exportClearMemberMeasured(e);
            e->measuredCreateFakeForMixsteps(Kin_simExportN + 1, 0.0, 0.0, logX,
                                             s ? times.data() : 0, 0, 0.0, 0.0);
            if (s == 0)
                for (long r = 0; r < (long)e->measured.count; r++) {
                    KineticTrace* t = e->measured[(size_t)r];
                    times.push_back(t ? t->time : 0);
                }
        }
    }
}

double genMeasuredFromResiduals(TevrolSystem& system, int weighted, std::vector<double>* weights) {
    system.simulate(1, 0);
    forEachSeriesMember(system, [&](KineticExperiment* e, int, int) {
        v2::ZTLVec<double> divisors;
        // The plain residuals are the data's distance from the simulation: no weighting
        // profile either.
        int profile = e->viewInfo.getI("customWeightingProfile", 0);
        if (!weighted && profile) e->viewInfo.putI("customWeightingProfile", 0);
        e->computeSSEPerObservable(weighted ? (normalizeType)7 : ntNone, &divisors);
        if (!weighted && profile) e->viewInfo.putI("customWeightingProfile", profile);
        for (long k = 0; k < (long)e->measured.count; k++) {
            KineticTrace* data = e->measured[(size_t)k];
            KineticTrace* res = k < e->residuals.count ? e->residuals.vec[k] : nullptr;
            if (!data || data->cols <= 0 || !res) continue;
            for (int j = 0; j < data->cols && j < res->cols; j++) data->set(j, 0, res->data[(long)j * res->rows]);
        }
        TevrolExperiment* te = dynamic_cast<TevrolExperiment*>(e);
        if (!weighted || !weights || !te) return;
        for (long k = 0; k < (long)e->measured.count && k < (long)divisors.count; k++) {
            KineticTrace* data = e->measured[(size_t)k];
            if (!data || data->cols <= 0 || !te->observablePlotted((int)k)) continue;
            double w = divisors[(size_t)k];
            bool known = false;
            for (double have : *weights) known = known || have == w;
            if (!known) weights->push_back(w);
        }
    });
    return 0.0;
}

void genMeasuredFromSVDOverlay(TevrolSystem& system, KineticTrace* overlay, int) {
    forEachSeriesMember(system, [&](KineticExperiment* e, int, int) {
        exportClearMemberMeasured(e);
        if (!overlay) return;
        v2::ZTLVec<KineticTrace*> rows;
        kineticTraceSplit(*overlay, rows, 1);
        PMutexLock lock(e->measuredMutex);
        e->measuredClear();
        // Each member's split is new and its own: not owning it would leak it.
        e->measuredOwned = 1;
        e->measured.resize(rows.count, nullptr);
        for (long r = 0; r < (long)rows.count; r++) e->measured[(size_t)r] = rows[(size_t)r];
    });
}

void genMeasuredFromAnalyticFitEval(KineticSystem& system) {
    forEachSeriesMember(system, [&](KineticExperiment* e, int, int) {
        exportClearMemberMeasured(e);
        PMutexLock lock(e->measuredMutex);
        // The curves stay the fit context's: the measured list only points at them.
        e->measuredOwned = 0;
        for (int k = 0; k < FDC_FITOBSERVABLES_MAX; k++) {
            KineticTrace* curve = e->fitContext.evalTrace[k];
            if (!curve) continue;
            if ((long)e->measured.count <= (long)k) e->measured.resize((size_t)k + 1, nullptr);
            e->measured[(size_t)k] = curve;
        }
    });
}

int getTracesFromDuvAvoviBoundaryFits(TevrolSystem& system, std::vector<KineticTrace*>& traces) {
    FitSet bounding;
    getFitsWithinCurrentDuvAvoviBounds(bounding);
    int logX = system.experiments.count ? system.experiments.vec[0]->viewInfo.getI("plotLogX", 0) : 0;
    SharedTimes times;
    for (int f = 0; f < bounding.fitCount; f++) {
        bounding.ppFitData[f]->copyBestFitValuesToKineticSystem(system);
        system.simulate(1, 0);
        forEachSeriesMember(system, [&](KineticExperiment* e, int, int place) {
            hideRowsNotShown(e);
            v2::ZTLVec<KineticTrace*> made;
            e->measuredCreateFakeForMixsteps(made, Kin_simExportN + 1, 0.0, 0.0, logX,
                                             times.forMember(e, experimentSlotCount(e)), 0, 0.0, 0.0);
            times.take(e, made);
            for (long k = 0; k < (long)made.count; k++) {
                KineticTrace* t = made[(size_t)k];
                if (!t) continue;
                char name[32];
                snprintf(name, sizeof name, "S%d%c", (int)k + 1, 'a' + place);
                t->attributes.putS("exportName", name);
                traces.push_back(t);
            }
        });
    }
    // The fits belong to the DuvAvovi store.
    bounding.clear(false);
    return (int)traces.size();
}
