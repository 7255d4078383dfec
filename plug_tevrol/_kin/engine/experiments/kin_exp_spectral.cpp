// TevrolExperiment's transformed and spectral observables: SVD amplitudes modelled as
// weighted sums of the plotted observables, known species spectra and the inputs of
// the component spectra solve.
#include "kin_exp.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "kin_project.h"
#include "kin_data.h"
#include "kin_spectra.h"
#include "kin_util.h"
#include "zmat.h"
#include "zmat_nr3.h"
#include "zplatform.h"
#include "ztrace.h"

namespace {

// Returns the caller's buffer so that a key can be built inside a call; the key lasts only until
// the same buffer is filled again.
const char* slotKey(char* buf, size_t size, const char* fmt, int slot) {
    snprintf(buf, size, fmt, slot);
    return buf;
}

int plotted(ZHashTable& viewInfo, int slot) {
    char key[48];
    return viewInfo.getI(slotKey(key, sizeof key, "obs%d-plot", slot), 0);
}

// -1 when the slot names no spectrum.
int spectrumId(ZHashTable& viewInfo, int slot) {
    char key[48];
    return viewInfo.getI(slotKey(key, sizeof key, "observableSpectraId%d", slot), -1);
}

// For vectors that own their traces, such as the split simulation in getSpectraFittingData.
// Vectors filled from projectData or measured only borrow theirs and must not come here.
void deleteAll(v2::ZTLVec<KineticTrace*>& v) {
    for (KineticTrace* t : v) delete t;
    v.clear();
}

}  // namespace

// A slot counts as transformed when its expression contains "svd_"; the text is scanned on each
// call, so no stored count can go stale. For "A", "B", "(A)*svd_x" the result is 1 with first and
// last both 2. Without a match both are -1, which callers test for.
int TevrolExperiment::observablesTransformedCount(int* first, int* last) {
    int n = 0, f = -1, l = -1;
    for (int s = 0; s < observableInstructions.count; s++) {
        const char* e = observableInstructions.vec[s];
        if (!e || !strstr(e, "svd_")) continue;
        if (f < 0) f = s;
        l = s;
        n++;
    }
    if (first) *first = f;
    if (last) *last = l;
    return n;
}

int TevrolExperiment::createTransformedObservables(TraceCollection& amplitudes, ProjectData& repository) {
    v2::ZTLVec<KineticTrace*> traces;
    repository.getTracesFromCollection(amplitudes, traces);
    // Without its singular value a chosen amplitude would be scaled to all zeros.
    for (KineticTrace* e : traces) {
        // All chosen traces are checked before anything is cleared, so a refusal leaves the
        // existing transformed observables in place.
        if (e->attributes.getI("plot", 0) && !e->attributes.has("singularValue")) {
            trace("ERROR: SVD amplitude trace %d has no \"singularValue\"; the transformed "
                  "observables of experiment %d were not made\n",
                  e->attributes.getI("id", -1), id);
            return 0;
        }
    }
    // clearTransformedObservables resets modes 1 and 2 to 0, so the mode is read before the call
    // and put back after it.
    int plotMode = viewInfo.getI("plotTransformedObservables", 0);
    clearTransformedObservables();
    viewInfo.putI("plotTransformedObservables", plotMode);

    // n is taken after the clearing and stays fixed, so the sums built below never include a
    // transformed slot added by an earlier pass of the loop.
    int n = slotCount(), k = 0, before = n;
    for (int p = 0; p < (int)traces.count; p++) {
        KineticTrace* e = traces[(size_t)p];
        double sv = e->attributes.getD("singularValue", 0.0);
        // Drops a stored sigma that equals 1/sv to within double rounding, together with its
        // normalization type; with sv = 4 a sigma of 0.25 goes and 0.3 stays. The sv test avoids
        // dividing by zero. This happens before the plot test, so traces that are not chosen are
        // covered too.
        if (e->attributes.has("sigmaAvgExternal") && sv != 0.0 &&
            fabs(e->attributes.getD("sigmaAvgExternal", 0.0) - 1.0 / sv) < 2.220446049250313e-16) {
            e->attributes.putS("sigmaAvgExternal", nullptr);
            e->attributes.putS("sigmaNormalizeTypeForFit", nullptr);
        }
        // k counts the traces passed over, so p - k + 1 numbers the chosen ones without gaps: with
        // traces 0 and 2 chosen of three, trace 2 has k = 1 and gets number 2.
        if (!e->attributes.getI("plot", 0)) {
            k++;
            continue;
        }
        std::string expr;
        int term = 0;
        char key[48], name[64];
        for (int j = 0; j < n && j < observableInstructions.count; j++) {
            if (!plotted(viewInfo, j)) continue;
            // Observables with a known spectrum get no fitted coefficient; updateSVDAmplitudeData
            // takes their share out of the measured amplitudes instead.
            if (viewInfo.has(slotKey(key, sizeof key, "observableSpectraId%d", j))) continue;
            // term advances only for slots that are used, so the coefficient numbers have no gaps
            // either. The parentheses make the coefficient multiply the whole expression, as in
            // "(A + B)*name".
            svdCoefficientName(name, sizeof name, id, p - k + 1, ++term);
            expr += std::string(term > 1 ? " + " : "") + "(" + observableInstructions.vec[j] + ")*" + name;
        }
        if (expr.empty()) continue;
        printf("adding trans obs: %s\n", expr.c_str());
        observableInstructions.add(strdup(expr.c_str()));
        int slot = slotCount() - 1;
        double start = 0.0;
        mixstepDataRefsSet(e, slot, mixstepDomain, &start);
        // The reference's scale carries the singular value. That is why reverting a series scale
        // factor skips the transformed slots.
        mixstepDataRefsScale(sv, slot);
    }
    viewInfo.putI("hasTransformedObservables", slotCount() > before ? 1 : 0);
    // These ids are the links used later: getSVDBasisSpectra looks up spectraSVD,
    // getSpectraFittingData looks up spectralData, and observablePlotColorIndex falls back on
    // amplitudesSVD.
    viewInfo.putI("amplitudesSVD", amplitudes.properties.getI("id", -1));
    viewInfo.putI("spectraSVD", amplitudes.properties.getI("idVt", -1));
    viewInfo.putI("spectralData", amplitudes.properties.getI("vsWavelenId", -1));
    viewInfo.putI("eigenCountSVD", (int)traces.count);
    return 1;
}

// The spectral routines find the transformed observables in the last slots and the
// known spectra in the leading ones, so a plain slot never goes after a transformed one.
int TevrolExperiment::observableAdd(const char* expression) {
    // With slots A, B, T1, T2, where the T are transformed, adding C puts it in slot 2 and moves
    // T1 and T2 to 3 and 4. The expressions, data references, plot switches and fit flags are all
    // indexed by slot, so each must shift by the same step.
    int first = -1;
    observablesTransformedCount(&first, nullptr);
    if (first < 0 || (expression && strstr(expression, "svd_"))) {
        observableInstructions.add(strdup(expression ? expression : ""));
        measuredStale = 1;
        return observableInstructions.count - 1;
    }
    int n = observableInstructions.count;
    // The null entry makes room first; vec is read again afterwards because growing may move the
    // array.
    observableInstructions.add(nullptr);
    memmove((void*)(observableInstructions.vec + first + 1), (void*)(observableInstructions.vec + first),
            (size_t)(n - first) * sizeof(char*));
    observableInstructions.vec[first] = strdup(expression ? expression : "");
    for (int m = 0; m < mixstepCount; m++) {
        ZTLPVec<MixstepDataRef>& refs = mixsteps[m].dataRefs;
        // A list that ends at or before the insertion point has no entry to shift.
        if (refs.count <= first) continue;
        refs.add(nullptr);
        memmove((void*)(refs.vec + first + 1), (void*)(refs.vec + first),
                (size_t)(refs.count - 1 - first) * sizeof(MixstepDataRef*));
        // The old pointer now lives one place further on, so this entry is only blanked, not
        // deleted.
        refs.vec[first] = nullptr;
    }
    char from[48], to[48];
    // Runs downwards so that each slot is copied before its own value is overwritten. A missing
    // switch is carried over as missing, so a stale one cannot remain in the target slot.
    for (int s = n - 1; s >= first; s--) {
        slotKey(from, sizeof from, "obs%d-plot", s);
        slotKey(to, sizeof to, "obs%d-plot", s + 1);
        if (viewInfo.has(from)) viewInfo.putI(to, viewInfo.getI(from, 0));
        else viewInfo.putS(to, nullptr);
        if (s + 1 < FDC_FITOBSERVABLES_MAX) fitContext.observableFitEnabled[s + 1] = fitContext.observableFitEnabled[s];
    }
    // The new slot would otherwise keep the settings of the transformed observable that was here;
    // it starts unplotted and out of the fit.
    viewInfo.putS(slotKey(from, sizeof from, "obs%d-plot", first), nullptr);
    if (first < FDC_FITOBSERVABLES_MAX) fitContext.observableFitEnabled[first] = 0;
    measuredStale = 1;
    return first;
}

void TevrolExperiment::clearTransformedObservables() {
    // Runs backwards, so closing the gap at s does not renumber the slots still to be visited.
    for (int s = observableInstructions.count - 1; s >= 0; s--) {
        char* e = observableInstructions.vec[s];
        if (!e || !strstr(e, "svd_")) continue;
        observableInstructions.del(e);
        mixstepDataRefsClear(s, -1);
        // The slot is gone, so its (now empty) reference entry goes with it.
        for (int m = 0; m < mixstepCount; m++) {
            ZTLPVec<MixstepDataRef>& refs = mixsteps[m].dataRefs;
            if (refs.count > s) {
                memmove((void*)(refs.vec + s), (void*)(refs.vec + s + 1),
                        (size_t)(refs.count - s - 1) * sizeof(MixstepDataRef*));
                refs.vec[--refs.count] = nullptr;
            }
        }
    }
    for (const char* key : {"hasTransformedObservables", "amplitudesSVD", "spectraSVD", "spectralData"})
        viewInfo.putS(key, nullptr);
    // Modes 1 and 2 show transformed slots, which no longer exist; mode 0 brings the plain
    // observables back.
    int mode = viewInfo.getI("plotTransformedObservables", 0);
    if (mode == 1 || mode == 2) viewInfo.putI("plotTransformedObservables", 0);
}

// out has one entry per untransformed slot, null where there is no spectrum, because callers match
// entries to slots by index. Ids -1, 7, -1 give null, trace 7, null and the result 1. The result
// counts the ids set, even if one finds no trace.
int TevrolExperiment::getKnownObservableSpectra(v2::ZTLVec<KineticTrace*>& out) {
    out.clear();
    int n = slotCount() - observablesTransformedCount(nullptr, nullptr), named = 0;
    for (int j = 0; j < n; j++) {
        int sid = spectrumId(viewInfo, j);
        out.add(sid == -1 ? nullptr : projectData.getTraceFromId(sid));
        named += sid != -1;
    }
    return named;
}

// Solves basis * x = known spectra in the least-squares sense, giving x one row per basis spectrum
// and one column per known spectrum found. The result is the number of named spectra, even when
// the solve fails and x is cleared; with none, the matrix itself is deleted and
// updateSVDAmplitudeData does nothing.
int TevrolExperiment::solveKnownSpectraCoefficientsCp() {
    v2::ZTLVec<KineticTrace*> known, basis;
    int count = observablesTransformedCount(nullptr, nullptr) ? getKnownObservableSpectra(known) : 0;
    if (count == 0) {
        delete knownSpectraCoefficients;
        knownSpectraCoefficients = nullptr;
        return 0;
    }
    if (!knownSpectraCoefficients) knownSpectraCoefficients = new ZMat;
    ZMat& x = *knownSpectraCoefficients;
    v2::ZTLVec<KineticTrace*> present;
    for (KineticTrace* t : known)
        if (t) present.add(t);
    if (getSVDBasisSpectra(basis) == 0 || !basis[0] || present.count == 0) {
        x.clear();
        return count;
    }
    ZMat* a = KineticTraceVecToZMat(basis, 1, nullptr, 0);
    // The known spectra are taken at the points of the first basis spectrum, so both sides of the
    // equation have matching rows.
    ZMat* k = KineticTraceVecToZMat(present, 1, basis[0]->time, basis[0]->cols);
    ZMatSVDSolver_NR3 solver(*a, 1);
    if (!solver.decompose() || !solver.solveMat(*k, x)) x.clear();
    delete a;
    delete k;
    return count;
}

int TevrolExperiment::getSVDBasisSpectra(v2::ZTLVec<KineticTrace*>& out) {
    out.clear();
    TraceCollection* c = projectData.getTraceCollectionFromId(viewInfo.getI("spectraSVD", -1));
    if (!c) return 0;
    v2::ZTLVec<KineticTrace*> all;
    projectData.getTracesFromCollection(*c, all);
    int n = observablesTransformedCount(nullptr, nullptr);
    for (int k = 0; k < n && k < (int)all.count; k++) out.add(all[(size_t)k]);
    return (int)out.count;
}

int TevrolExperiment::getSVDAmplitudes(v2::ZTLVec<KineticTrace*>& out) {
    out.clear();
    int first = -1, last = -1;
    observablesTransformedCount(&first, &last);
    // Without transformed observables first is -1 and the loop does not run. The traces handed out
    // are those of measured, not copies, so writing to them changes the experiment's data.
    for (int s = first; s >= 0 && s <= last; s++) {
        KineticTrace* t = s < (int)measured.count ? measured[(size_t)s] : nullptr;
        if (t) out.add(t);
    }
    return (int)out.count;
}

// Replaces each measured amplitude by what the known spectra leave of it: with coefficient 2 and
// known profile 1.5, an amplitude of 5 becomes 5 - 3 = 2. The values are overwritten in place, so
// this must run once per fresh set of measured traces; a second run would subtract the share
// again. The coefficients must already be solved.
void TevrolExperiment::updateSVDAmplitudeData() {
    v2::ZTLVec<KineticTrace*> known;
    if (!knownSpectraCoefficients || getKnownObservableSpectra(known) <= 0) return;
    v2::ZTLVec<KineticTrace*> measuredAmps;
    getSVDAmplitudes(measuredAmps);
    ZMat& c = *knownSpectraCoefficients;
    KineticTrace* first = measuredAmps.count ? measuredAmps[0] : nullptr;
    ZMat profiles, kt;
    int knownCount = first && first->cols > 0
                         ? getObservableAmplitudesAt(this, known, 1, first->time, first->cols, profiles)
                         : 0;
    if (first && first->cols > 0 && !knownCount) return;
    // The coefficients have a column for every known spectrum found, but the profiles only for
    // plotted slots. With two known spectra and one slot unplotted, 2 differs from 1 and the data
    // stay untouched.
    if (knownCount && c.rows == (int)measuredAmps.count && c.cols == knownCount) {
        // Profiles come as points by spectra; transposed, they multiply the amplitudes-by-spectra
        // coefficients into amplitudes by points, the shape of m.
        zmatTranspose(profiles, kt);
        ZMat* m = KineticTraceVecToZMat(measuredAmps, 0, first->time, first->cols);
        ZMat share, r;
        zmatMul(c, kt, share);
        zmatSub(*m, share, r);
        // The amplitudes are the last entries of measured, which holds because observableAdd keeps
        // plain slots ahead of transformed ones.
        int base = (int)measured.count - (int)measuredAmps.count;
        for (int i = 0; i < r.rows; i++) {
            KineticTrace* t = measured[(size_t)(base + i)];
            for (int j = 0; j < r.cols && j < t->cols; j++) t->getColPtr(j)[0] = r.getD(i, j);
            t->touch();
        }
        delete m;
    } else {
        trace("ERROR: the known spectra of experiment %d do not match its SVD amplitudes; "
              "the measured amplitudes were left as they are\n",
              id);
    }
}

// Splits the plotted untransformed observables into those with and without a known spectrum and
// returns the spectral data minus the known part. The matrices are new and pass to the caller,
// while dataTrace stays the project's. knownAmps and knownSpectra stay null without known spectra,
// unknownAmps without unknown ones.
int TevrolExperiment::getSpectraFittingData(ZTLPVec<char>& names, ZMat** unknownAmps, ZMat** knownAmps,
                                             ZMat** knownSpectra, ZMat** data, KineticTrace** dataTrace) {
    *unknownAmps = *knownAmps = *knownSpectra = *data = nullptr;
    *dataTrace = nullptr;
    names.clear();
    int plain = slotCount() - observablesTransformedCount(nullptr, nullptr);
    KineticTrace* d = projectData.getTraceFromId(viewInfo.getI("spectralData", -1));
    // The row check also guarantees that split[j] exists for every plain slot in the loop below.
    if (!d || traceOC.rows < plain) {
        trace("ERROR: experiment %d has no simulation or no spectral data for the spectra fit\n", id);
        return 0;
    }
    v2::ZTLVec<KineticTrace*> split, unknown, known, spectra;
    kineticTraceSplit(traceOC, split, 1);
    for (int j = 0; j < plain; j++) {
        if (!plotted(viewInfo, j)) continue;
        names.add(strdup(j < observableInstructions.count ? observableInstructions.vec[j] : ""));
        int sid = spectrumId(viewInfo, j);
        KineticTrace* s = sid == -1 ? nullptr : projectData.getTraceFromId(sid);
        // An id that finds no trace is treated like no id: the observable's spectrum counts as
        // unknown.
        if (!s) {
            unknown.add(split[(size_t)j]);
            continue;
        }
        s->last = 0;
        spectra.add(s);
        known.add(split[(size_t)j]);
    }
    *dataTrace = d;
    // Only leading data rows within the simulated time are used: row times 0, 1, 2, 3 with tEnd
    // 2.5 give r = 3. Without row times r stays 0.
    double tEnd = traceOC.cols > 0 ? traceOC.time[traceOC.cols - 1] : 0.0;
    int r = 0;
    while (r < d->rows && d->rowCoords && d->rowCoords[r] <= tEnd) r++;
    ZMat* dm = KineticTraceToZMat(*d, 0, nullptr, 0, 0, r);
    if (spectra.count) {
        *knownSpectra = KineticTraceVecToZMat(spectra, 0, d->time, d->cols);
        *knownAmps = KineticTraceVecToZMat(known, 1, d->rowCoords, r);
        ZMat share, rest;
        zmatMul(**knownAmps, **knownSpectra, share);
        zmatSub(*dm, share, rest);
        dm->copy(rest);
    }
    if (unknown.count) *unknownAmps = KineticTraceVecToZMat(unknown, 1, d->rowCoords, r);
    *data = dm;
    // known and unknown only point into split, so it can go only after the matrices have been
    // filled from them.
    deleteAll(split);
    return 1;
}

// Needs the slot's own switch, then applies the mode: 0 shows plain slots, 1 transformed ones, 2
// both. With the first transformed slot at 3, mode 0 passes slots 0 to 2 and mode 1 those from 3
// on.
int TevrolExperiment::observablePlotted(int slot) {
    if (!plotted(viewInfo, slot)) return 0;
    if (!viewInfo.getI("hasTransformedObservables", 0)) return 1;
    int mode = viewInfo.getI("plotTransformedObservables", 0);
    if (mode == 2) return 1;
    int f = -1;
    observablesTransformedCount(&f, nullptr);
    if (f < 0) return mode == 0;
    return mode == 0 ? slot < f : slot >= f;
}

int TevrolExperiment::observablePlotColorIndex(int slot) {
    int f = -1;
    observablesTransformedCount(&f, nullptr);
    if (f < 0 || slot < f) return slot;
    int c = viewInfo.getI("eigenCountSVD", 0);
    if (c == 0) {
        TraceCollection* col = projectData.getTraceCollectionFromId(viewInfo.getI("amplitudesSVD", -1));
        if (!col) return slot - f;
        c = (int)col->ids.count;
        viewInfo.putI("eigenCountSVD", c);
    }
    // Transformed slots take colors from index c upwards: with f = 3 and c = 5, slot 4 gets 6.
    return slot + c - f;
}

int getObservableAmplitudesAt(KineticExperiment* e, v2::ZTLVec<KineticTrace*>& spectra, int known,
                              const double* times, int points, ZMat& out) {
    if (e->traceOC.rows < (int)spectra.count) {
        trace("ERROR: experiment %d has fewer simulated observables than spectra entries\n", e->id);
        return 0;
    }
    std::vector<int> rows;
    for (int j = 0; j < e->traceOC.rows; j++) {
        // Entries are matched to slots by index, so slots past the end of spectra, such as
        // transformed ones, are never taken. For null, S, null, S with all plotted, known = 1
        // takes slots 1 and 3 and known = 0 takes 0 and 2.
        bool take = j < (int)spectra.count && plotted(e->viewInfo, j) &&
                    (known ? spectra[(size_t)j] != nullptr : spectra[(size_t)j] == nullptr);
        if (take) rows.push_back(j);
    }
    // out is not touched on this return, so callers must check for 0 before using it.
    if (rows.empty() || points <= 0) return 0;
    // Read by straight lines between the integrator's steps instead, the profiles would miss
    // the residual's by the lines' error: amplitudes fitted or subtracted with them would not
    // be the least-squares ones of the residual the fit minimises.
    int single = e->isEquilibriumOrPulseChase();
    out.alloc(points, (int)rows.size(), zmatF64);
    for (int t = 0; t < points; t++)
        for (size_t k = 0; k < rows.size(); k++) out.putD(t, (int)k, e->getTraceOCSLERP(times[t], rows[k], single));
    return (int)rows.size();
}
