// cpui_datafit_spectral.cpp: what a completed model fit leaves for its time-resolved spectra:
// the component spectra solved by least squares from the fitted concentrations, the spectra
// reconstructed from them, both as repository collections under one results collection that
// replaces the previous fit's (kept aside under its stamp for revert); and the overlays of
// experiments fitted through SVD amplitudes: the simulated observables and the measured
// amplitudes mapped back onto the observables. Main thread only.
#include <cstdio>
#include <string>
#include <vector>

#include "_kin.h"
#include "cpui_datafit.h"
#include "cpui_datarepo.h"
#include "kin_exp.h"
#include "kin_spectra.h"
#include "kin_util.h"
#include "ui_plots_exp.h"
#include "ui_zuilist_data_collections.h"
#include "zmat.h"
#include "zmat_nr3.h"
#include "zmsg.h"
#include "ztime.h"
#include "ztmpstr.h"
#include "ztrace.h"
#include "zui.h"

namespace {

// A spectral experiment of the fit and its observed spectra, which the repository still holds.
struct Participant {
    TevrolExperiment* exp;
    KineticTrace* observed;
};

int takesPart(KineticExperiment* e) {
    return e->viewInfo.has("spectralData") && (e->isMaster() || !e->isEquilibriumOrPulseChase());
}

std::string keyOf(const char* format, int i) {
    char key[48];
    snprintf(key, sizeof key, format, i);
    return key;
}

// The measured traces of the transformed observables, all of one length; empty otherwise.
std::vector<KineticTrace*> measuredAmplitudes(TevrolExperiment* e, int t) {
    v2::ZTLVec<KineticTrace*> found;
    e->getSVDAmplitudes(found);
    std::vector<KineticTrace*> out;
    if ((int)found.count != t) return out;
    for (KineticTrace* k : found) {
        if (!k || k->cols <= 0 || k->cols != found[0]->cols) return {};
        out.push_back(k);
    }
    return out;
}

// P x S: the measured amplitudes (t x N) mapped through the pseudo-inverse P (m x t) of the
// amplitude coefficients; an m-row trace over the first amplitude's times.
KineticTrace* backTransformed(ZMat& p, const std::vector<KineticTrace*>& s) {
    int m = p.rows, t = p.cols, n = s[0]->cols;
    KineticTrace* out = new KineticTrace;
    out->init(m, n, 0, 0);
    out->cols = n;
    for (int c = 0; c < n; c++) {
        out->time[c] = s[0]->time[c];
        for (int r = 0; r < m; r++) {
            double v = 0;
            for (int k = 0; k < t; k++) v += p.getD(r, k) * s[(size_t)k]->getColPtr(c)[0];
            out->set(c, r, v);
        }
    }
    return out;
}

// The repository's results collection of this fit, with its keys.
TraceCollection* createResultsCollection(FitData& fd, KineticSystem& sys, const std::vector<Participant>& taking) {
    TraceCollection* results = projectData.createDummyCollection();
    ZHashTable& p = results->properties;
    p.putI("spectraFitResults", 1);
    p.putU("spectraFitUTC", fd.properties.getU("utc", 0));
    std::string source = std::string("SpectraFit Results ") + zTimeGetLocalTimeStringNumeric(0, '.');
    p.putS("source", source.c_str());
    std::string op = zTimeGetLocalTimeStringNumeric(0, 0);
    p.putS("op", op.c_str());
    p.putI("fitSpectraComponentsPerExperiment", fd.properties.getI("fitSpectraComponentsPerExperiment", 0));
    p.putI("fitSpectraTotal3D", fd.properties.getI("fitSpectraTotal3D", 0));
    int masters = 0;
    for (int i = 0; i < sys.experiments.count; i++) {
        KineticExperiment* e = sys.experiments.vec[i];
        if (!e->isMaster()) continue;
        int part = 0;
        for (const Participant& q : taking) part = part || q.exp == e;
        p.putI(keyOf("exp%d_id", masters).c_str(), part ? e->id : -e->id);
        // Experiment 0 negated is still 0: this key tells a participant from the others.
        p.putI(keyOf("exp%d_fitted", masters).c_str(), part);
        masters++;
    }
    p.putI("expCount", masters);
    p.putI("spectraExpCount", (int)taking.size());
    return results;
}

void addReconstructed(const Participant& q, TraceCollection* components, int resultsId, unsigned utc,
                      const std::string& stamp, int styles[3]) {
    KineticTrace* amplitudes = getAbsorbingObservableAmplitudes(q.exp);
    v2::ZTLVec<KineticTrace*> spectra;
    projectData.getTracesFromCollection(*components, spectra);
    ZMat* m = amplitudes ? compositeSpectra(*amplitudes, spectra, 0, q.observed->rowCoords, q.observed->rows) : nullptr;
    delete amplitudes;
    if (!m) {
        trace("spectra fit: experiment %d: its spectra could not be reconstructed; none added\n", q.exp->id);
        return;
    }
    KineticTrace* rebuilt = zmatSpectraToKineticTrace(*m, q.observed->rowCoords, q.observed->time);
    delete m;
    std::string name = "Reconstructed: " + stamp;
    TraceCollection* c = addReconstructedSpectraToRepo(rebuilt, name.c_str(), "SpectraFit: Reconstructed", resultsId);
    KineticExperiment* live = kSystem.getExperimentById(q.exp->id);
    c->properties.putI("observedSpectraId", live ? live->viewInfo.getI("spectralData", -1) : -1);
    c->properties.putI("postulatedComponentsId", components->properties.getI("id", -1));
    c->properties.putI("expId", q.exp->id);
    c->properties.putU("spectraFitUTC", utc);
    c->properties.putI("displayResidual", styles[0]);
    c->properties.putI("viewmode", styles[1]);
    c->properties.putI("logZ", styles[2]);
}

}  // namespace

void setTransformedPlotOverlays(TevrolExperiment* exp) {
    if (!exp || !exp->isMaster()) return;
    int t = exp->observablesTransformedCount(nullptr, nullptr);
    if (t == 0) return;
    int m = exp->slotCount() - t;
    if (exp->viewInfo.getI("hasObservableSpectra", 0)) {
        v2::ZTLVec<KineticTrace*> known;
        m -= exp->getKnownObservableSpectra(known);
    }
    KineticTrace* simulated = new KineticTrace;
    {
        PMutexLock lock(exp->traceMutex);
        simulated->copy(exp->traceOC);
    }
    setExperimentPlotOverlay(exp->id, 0, simulated);
    if (m <= 0) return;
    ZMat a(t, m, zmatF64), p;
    if (!getAmplitudeCoefficients(exp, a)) return;
    std::vector<KineticTrace*> s = measuredAmplitudes(exp, t);
    if (s.empty()) return;
    zmatPseudoInverseViaSVD(a, p);
    if (p.rows != m || p.cols != t) return;
    setExperimentPlotOverlay(exp->id, 1, backTransformed(p, s));
}

void updateSpectralFitResults(FitData& fd, int quiet) {
    zassert(fd.fitSystem && "FitData with null fitSystem");
    KineticSystem& sys = *fd.fitSystem;
    std::vector<Participant> taking;
    for (int i = 0; i < sys.experiments.count; i++) {
        KineticExperiment* e = sys.experiments.vec[i];
        TevrolExperiment* te = dynamic_cast<TevrolExperiment*>(e);
        if (!te || !takesPart(e)) continue;
        int id = e->viewInfo.getI("spectralData", -1);
        KineticTrace* observed = projectData.getTraceFromId(id);
        // Spectra deleted from the repository since they were assigned: nothing to solve against.
        if (!observed) {
            trace("spectra fit: experiment %d: its spectra (trace %d) are no longer in the repository; left out\n",
                  e->id, id);
            continue;
        }
        // Spectra have a time per row; any other trace cannot be solved against.
        if (!observed->rowCoords || observed->rows <= 0 || observed->cols <= 0) {
            trace("spectra fit: experiment %d: trace %d holds no time-resolved spectra; left out\n", e->id, id);
            continue;
        }
        setTransformedPlotOverlays(te);
        taking.push_back({te, observed});
    }
    fd.properties.putS("fitSpectra", nullptr);
    fd.properties.putS("spectraResidualSSE", nullptr);
    if (taking.empty()) return;

    v2::ZTLVec<TevrolExperiment*> experiments;
    for (const Participant& q : taking) experiments.add(q.exp);
    int simultaneous = !fd.properties.getI("fitSpectraComponentsPerExperiment", 0);
    v2::ZTLVec<ZMat*> sets;
    ZTmpStr message;
    double sse = 0;
    // Solved before the previous results go: a solve that fails leaves them in place.
    int solved = solveForComponentSpectra(experiments, simultaneous, sets, message, nullptr, nullptr, 0, &sse);
    if (!solved && sets.count == 0) {
        trace("spectra fit: no component spectra solved: %s\n", message.s);
        if (!quiet) {
            std::string text = std::string("The component spectra could not be solved:\n\n") + message.s;
            zuiMessageBox("Spectra Not Solved", text.c_str(), 1);
        }
        return;
    }
    // The results collection and its trace, each set's traces and collection, and each
    // participant's reconstruction with its collection; a refusal keeps the previous results.
    int ids = 2 + 2 * (int)taking.size();
    for (ZMat* set : sets) ids += (set ? set->rows : 0) + 1;
    if (repositoryRefusesIds(ids)) {
        for (ZMat* set : sets) delete set;
        return;
    }
    fd.properties.putI("fitSpectra", 1);
    fd.properties.putD("spectraResidualSSE", sse);
    int styles[3] = {0, 0, 0};
    spectraFitResultsDisplayStyles(0, &styles[0], &styles[1], &styles[2]);
    unsigned prior = removeSpectraFitResultsFromRepo(0, 1);
    fd.properties.putU("spectraFitPriorUTC", prior);
    printf("    stored spectraFitPriorUTC %u while adding new results.\n", prior);

    if (taking.size() > 1 && sets.count > 1 && simultaneous && !quiet) {
        std::string text = std::string("Cannot solve for a single set of component spectra:\n\n") + message.s +
                           "\n\nSolved for components per experiment.";
        zuiMessageBox("Inconsistent Linear System", text.c_str(), 1);
    }
    unsigned utc = fd.properties.getU("utc", 0);
    printf("*** Current spectraFit results has utc %u\n", utc);
    TraceCollection* results = createResultsCollection(fd, sys, taking);
    int resultsId = results->properties.getI("id", -1);
    std::string stamp = zTimeGetLocalTimeStringNumeric(0, '.');

    std::vector<TraceCollection*> components;
    for (int j = 0; j < sets.count; j++) {
        KineticTrace* observed = taking[(size_t)(j < (int)taking.size() ? j : 0)].observed;
        v2::ZTLVec<KineticTrace*> traces;
        ZMatToKineticTraceVec(*sets[(size_t)j], observed->time, traces, 0);
        std::string name = "Components: " + stamp;
        TraceCollection* c = addComponentSpectraToRepo(traces, name.c_str(), "SpectraFit: Components", resultsId);
        c->properties.putU("spectraFitUTC", utc);
        if ((int)sets.count == (int)taking.size()) c->properties.putI("expId", taking[(size_t)j].exp->id);
        components.push_back(c);
        delete sets[(size_t)j];
    }
    for (size_t j = 0; j < taking.size(); j++)
        addReconstructed(taking[j], components[j < components.size() ? j : 0], resultsId, utc, stamp, styles);
    zMsgQueue("type=Kin_RepoAutoscale; type=Kin_UpdateProjectDataList");
}
