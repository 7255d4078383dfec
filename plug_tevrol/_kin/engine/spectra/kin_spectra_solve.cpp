// kin_spectra_solve.cpp: the species spectra that best explain measured time-resolved
// spectra given the simulated concentrations, solved at every evaluation of a fit of
// whole spectra, and the residual blocks of those experiments.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "kin_project.h"
#include "fitdata.h"
#include "kin_data.h"
#include "kin_exp.h"
#include "kin_spectra.h"
#include "kin_util.h"
#include "kineticbase.h"
#include "nnls.h"
#include "zmat.h"
#include "zmat_nr3.h"
#include "ztmpstr.h"
#include "ztrace.h"

namespace {

// The inputs of every experiment in six parallel lists; the matrices are owned.
struct FitInputs {
    // Index h means the same experiment in every list until stacking merges cu and d into their
    // first entries. A null cu means no spectra to solve, a null sk no assigned ones.
    ZTLPVec<ZTLPVec<char> > names;
    ZTLPVec<ZMat> cu, ck, sk, d;
    ZTLVec<KineticTrace*> traces;
};

// For vectors that own their traces. In spectraForEntry that is solved alone; known and merged
// only borrow theirs.
void deleteTraces(v2::ZTLVec<KineticTrace*>& v) {
    for (int64_t i = 0; i < v.count; i++) delete v[(size_t)i];
    v.clear();
}

// One spectra matrix of experiment h: its unknown spectra solved, merged with the
// assigned ones in observable order. Null when there is nothing to report.
ZMat* spectraForEntry(TevrolExperiment* e, ZMat* cu, ZMat* d, ZMat* sk, KineticTrace* data, int allowNegative) {
    ZMat* sf = nullptr;
    if (cu) {
        // Solves cu * sf = d in the least-squares sense: 200 times, 2 unknowns and 50 wavelengths
        // make cu 200 x 2, d 200 x 50 and sf 2 x 50.
        sf = new ZMat(cu->cols, d->cols, zmatF64);
        if (allowNegative) {
            ZMatSVDSolver_NR3 solver(*cu, 1);
            // A failed solve yields zero spectra, not null, so the caller carries on and the
            // unknown species add nothing to the model.
            if (!solver.decompose() || !solver.solveMat(*d, *sf)) sf->zero();
        } else {
            nonNegativeLeastSquaresSolve(*cu, *sf, *d);
        }
    }
    if (!sk) return sf;
    v2::ZTLVec<KineticTrace*> solved, known, merged;
    if (sf) ZMatToKineticTraceVec(*sf, data->time, solved, 0);
    delete sf;
    e->getKnownObservableSpectra(known);
    // A null entry in known marks an unknown, which takes the next solved row. With three plotted
    // observables and only the middle one assigned, the order is solved 0, known 1, solved 1.
    // Unplotted observables must not advance next, or later rows would go to the wrong species.
    int64_t next = 0;
    for (int64_t i = 0; i < known.count; i++) {
        if (!e->observablePlotted((int)i)) continue;
        KineticTrace* k = known[(size_t)i];
        if (k)
            merged.add(k);
        else if (next < solved.count)
            merged.add(solved[(size_t)next++]);
    }
    // Sampling at the data's own x values puts assigned and solved spectra on one grid. The matrix
    // is a new copy, so the solved traces can be freed afterwards.
    ZMat* out = merged.count ? KineticTraceVecToZMat(merged, 0, data->time, data->cols) : nullptr;
    deleteTraces(solved);
    return out;
}

// Writes the residual block of one experiment and adds its squares to *sse. 0 (logged)
// when the experiment has nothing to model or the block would not fit its share.
int residualBlock(TevrolExperiment* e, ZMat& spectra, KineticTrace* data, double* residuals, int offset, int sign,
                  double* sse) {
    KineticTrace* c = getAbsorbingObservableAmplitudes(e);
    if (!c) {
        trace("ERROR: experiment %d plots no absorbing observable for the spectra fit\n", e->id);
        return 0;
    }
    v2::ZTLVec<KineticTrace*> s;
    ZMatToKineticTraceVec(spectra, data->time, s, 0);
    // The model is built at the data's row coordinates so that it can be subtracted cell by cell;
    // a differing shape fails below before anything is written.
    ZMat* m = compositeSpectra(*c, s, 0, data->rowCoords, data->rows);
    ZMat* dm = KineticTraceToZMat(*data, 0, nullptr, 0, 0, 99999);
    int ok = m && dm && m->rows == dm->rows && m->cols == dm->cols;
    int block = e->viewInfo.getI("nDataPointsToFit", -1);
    // Writing past the share would overwrite the next experiment's residuals: 40 x 50 = 2000
    // values do not fit a block of 1800. Without a stored share (-1) the size is not checked.
    if (ok && residuals && block >= 0 && dm->rows * dm->cols > block) {
        trace("ERROR: experiment %d has %d spectral residuals for a block of %d\n", e->id, dm->rows * dm->cols, block);
        ok = 0;
    }
    if (ok) {
        double* out = residuals ? residuals + offset : nullptr;
        // Recorded before out advances, so it points at the start of the block.
        if (out) e->fitContext.spectralResiduals = out;
        for (int r = 0; r < dm->rows; r++)
            for (int col = 0; col < dm->cols; col++) {
                // Sign only flips the direction: data 0.5 and model 0.3 give 0.2 or -0.2, and both
                // add 0.04 to the sum.
                double v = sign ? dm->getD(r, col) - m->getD(r, col) : m->getD(r, col) - dm->getD(r, col);
                if (out) *out++ = v;
                *sse += v * v;
            }
    }
    delete m;
    delete dm;
    delete c;
    deleteTraces(s);
    return ok;
}

}  // namespace

int zmatF64IsZeroRow(ZMat* m, int row) {
    if (m->cols == 0) return 1;
    zassert(row >= 0 && row < m->rows);
    // A NaN cell compares unequal to 0, so its row counts as non-zero.
    for (int c = 0; c < m->cols; c++)
        if (!(m->getD(row, c) == 0.0)) return 0;
    return 1;
}

// Appends the rows of every later matrix to the first, in order, until one is left: 200 x 2 and
// 150 x 2 become 350 x 2. A list of none or one is unchanged.
void concatMatrices(ZTLPVec<ZMat>& v) {
    while (v.count > 1) {
        v.vec[0]->growRow(*v.vec[1]);
        v.del(v.vec[1]);
    }
}

// Solves A X = B with X >= 0, one column of B at a time, since the columns do not depend on each
// other.
void nonNegativeLeastSquaresSolve(ZMat& A, ZMat& X, ZMat& B) {
    int m = A.rows, n = A.cols;
    if (X.rows != n || X.cols != B.cols || X.type != zmatF64) X.alloc(n, B.cols, zmatF64);
    X.zero();
    int big = m > n ? m : n;
    // The work arrays take the larger dimension, which covers both those that need m entries and
    // those that need n.
    std::vector<double> a((size_t)m * n), b((size_t)m), x((size_t)n), w((size_t)big), zz((size_t)big);
    std::vector<int> index((size_t)big);
    for (int c = 0; c < B.cols; c++) {
        // NNLS overwrites its matrix and right-hand side, so both are refilled for every column.
        // The layout is column-major: with m = 200, A(3, 1) sits at 203.
        for (int j = 0; j < n; j++)
            for (int i = 0; i < m; i++) a[(size_t)j * m + i] = A.getD(i, j);
        for (int i = 0; i < m; i++) b[(size_t)i] = B.getD(i, c);
        double rnorm = 0.0;
        int mode = 0;
        int rv = nnls_c(a.data(), &m, &m, &n, b.data(), x.data(), &rnorm, w.data(), zz.data(), index.data(), &mode);
        if (mode != 1) printf("nnls failed on column %d with mode=%d, returnVal=%d\n", c, mode, rv);
        for (int j = 0; j < n; j++) X.putD(j, c, x[(size_t)j]);
    }
}

KineticTrace* getAbsorbingObservableAmplitudes(TevrolExperiment* e) {
    int n = e->slotCount();
    int t = e->observablesTransformedCount(nullptr, nullptr);
    v2::ZTLVec<KineticTrace*> split, taken;
    kineticTraceSplit(e->traceOC, split, 1);
    // Only the leading untransformed observables qualify: 5 slots with 2 transformed leave indices
    // 0 to 2. Index i has to name the same observable in the split and in the plot key.
    for (int i = 0; i < n - t && i < (int)split.count; i++) {
        char key[32];
        snprintf(key, sizeof key, "obs%d-plot", i);
        if (e->viewInfo.getI(key, 0)) taken.add(split[(size_t)i]);
    }
    // The combined trace is new and the caller's to delete; it is null when nothing is plotted.
    KineticTrace* out = taken.count ? kineticTraceCombine(taken) : nullptr;
    deleteTraces(split);
    return out;
}

int validateForSimultaneousFit(ZTLPVec<ZTLPVec<char> >& names, ZTLPVec<ZMat>& vSp, ZTLVec<KineticTrace*>& vSpec3d,
                               ZTmpStr& message) {
    zassert(names.count == vSp.count && names.count == vSpec3d.count &&
            "names.count == vSp.count && names.count == vSpec3d.count");
    if (names.count < 2) return 1;
    ZTLPVec<char>& first = *names.vec[0];
    // The first experiment with assigned spectra is the reference. If there is none, ref stays -1
    // but is never used as an index, because every sk is then null.
    int ref = -1;
    for (int i = 0; i < names.count && ref < 0; i++)
        if (vSp.vec[i]) ref = i;
    for (int i = 1; i < names.count; i++) {
        ZTLPVec<char>& mine = *names.vec[i];
        if (mine.count != first.count) {
            message.set("All experiments must fit the same number of observables.");
            return 0;
        }
        for (int k = 0; k < mine.count; k++)
            if (strcmp(mine.vec[k], first.vec[k])) {
                message.set("All experiments must fit the same observables, in the same order.");
                return 0;
            }
        ZMat* sk = vSp.vec[i];
        if (sk && i != ref) {
            ZMat* r = vSp.vec[ref];
            // Only the pattern of zero rows is compared, not the values: an observable must be
            // assigned in both experiments or in neither.
            int same = sk->rows == r->rows;
            for (int row = 0; same && row < sk->rows; row++)
                same = zmatF64IsZeroRow(sk, row) == zmatF64IsZeroRow(r, row);
            if (!same) {
                message.set("Which observables have assigned spectra should be consistent across experiments.");
                return 0;
            }
        }
        if (!vSpec3d.vec[i]->sameTimeEntries(*vSpec3d.vec[0])) {
            message.set("The observed time-evolved spectra for each experiment must have the same wavelength domain.");
            return 0;
        }
    }
    return 1;
}

// Appends the solved spectra, which the caller must delete: one matrix for all experiments when
// stacked, else one each. A 0 from the residual stage still leaves them in the list, so cleanup
// must not depend on the return value.
int solveForComponentSpectra(v2::ZTLVec<TevrolExperiment*>& experiments, int simultaneous,
                             v2::ZTLVec<ZMat*>& spectra, ZTmpStr& message, double* residuals,
                             v2::ZTLVec<int>* offsets, int sign, double* sse) {
    FitInputs in;
    int ne = (int)experiments.count;
    for (int h = 0; h < ne; h++) {
        ZTLPVec<char>* names = new ZTLPVec<char>;
        ZMat *cu, *ck, *sk, *d;
        KineticTrace* data;
        if (!experiments[(size_t)h]->getSpectraFittingData(*names, &cu, &ck, &sk, &d, &data)) {
            delete names;
            message.set("Experiment %d has no simulation or no spectral data to fit.", experiments[(size_t)h]->id);
            return 0;
        }
        if (!cu && !sk) {
            delete names;
            delete ck;
            delete d;
            message.set("Experiment %d plots no observable whose spectrum could be fitted.", experiments[(size_t)h]->id);
            return 0;
        }
        in.names.add(names);
        in.cu.add(cu);
        in.ck.add(ck);
        in.sk.add(sk);
        in.d.add(d);
        in.traces.add(data);
    }
    if (ne == 0) return 0;
    int allowNegative = globalFit.properties.getI("fitSpectraAllowNegativeAbsorbance", 1);
    // Stacked, the unknown amplitudes and the data of all experiments form one problem.
    int stacked = 0;
    // Failed validation is not fatal: each experiment is then solved alone, and message keeps the
    // reason even if the call returns 1.
    if (simultaneous && validateForSimultaneousFit(in.names, in.sk, in.traces, message)) {
        if (in.cu.vec[0]) {
            int allCu = 1;
            // Stacking needs the same number of unknown columns everywhere; otherwise the
            // experiments are solved separately.
            for (int h = 0; h < ne; h++) allCu = allCu && in.cu.vec[h] && in.cu.vec[h]->cols == in.cu.vec[0]->cols;
            if (allCu) {
                concatMatrices(in.cu);
                concatMatrices(in.d);
                stacked = 1;
            }
        } else {
            // The first experiment has nothing to solve, so its assigned spectra serve for all.
            stacked = 1;
        }
    }
    int first = (int)spectra.count;
    int entries = stacked ? 1 : ne;
    for (int h = 0; h < entries; h++) {
        ZMat* s = spectraForEntry(experiments[(size_t)h], in.cu.vec[h], in.d.vec[h], in.sk.vec[h], in.traces.vec[h],
                                  allowNegative);
        if (!s) {
            message.set("No spectra could be solved for experiment %d.", experiments[(size_t)h]->id);
            // Only the entries added by this call are removed; what the caller already had in the
            // list stays.
            for (int64_t i = first; i < spectra.count; i++) delete spectra[(size_t)i];
            spectra.resize((size_t)first);
            return 0;
        }
        spectra.add(s);
    }
    if (!residuals && !sse) return 1;
    double sum = 0.0;
    int ok = 1;
    for (int h = 0; h < ne; h++) {
        ZMat* s = spectra[(size_t)(first + (entries == 1 ? 0 : h))];
        int offset = offsets && h < offsets->count ? (*offsets)[(size_t)h] : 0;
        // One failing experiment makes the result 0, but the remaining blocks are still written.
        if (!residualBlock(experiments[(size_t)h], *s, in.traces.vec[h], residuals, offset, sign, &sum)) ok = 0;
    }
    if (sse) *sse = sum;
    return ok;
}

void solveLinearSystemsForSpectra(KineticSystem& system, double* residuals, int sign) {
    if (!globalFit.properties.getI("fitSpectraTotal3D", 0)) {
        updateSVDAmplitudeCoefficients(system, nullptr);
        return;
    }
    v2::ZTLVec<TevrolExperiment*> taking;
    v2::ZTLVec<int> offsets;
    int offset = 0;
    for (int i = 0; i < system.experiments.count; i++) {
        KineticExperiment* e = system.experiments.vec[i];
        TevrolExperiment* te = dynamic_cast<TevrolExperiment*>(e);
        if (te && e->viewInfo.has("spectralData") && (e->isMaster() || !e->isEquilibriumOrPulseChase())) {
            // Cleared so that a block the solve cannot write is never read from an earlier call.
            te->fitContext.spectralResiduals = nullptr;
            taking.add(te);
            offsets.add(offset);
        }
        // Advances for experiments that are not taken too, because offsets count within the whole
        // residual vector: shares of 100, 50 (not taken) and 200 give offsets 0 and 150.
        offset += e->viewInfo.getI("nDataPointsToFit", 0);
    }
    if (!taking.count) return;
    v2::ZTLVec<ZMat*> spectra;
    ZTmpStr message;
    int simultaneous = !globalFit.properties.getI("fitSpectraComponentsPerExperiment", 0);
    solveForComponentSpectra(taking, simultaneous, spectra, message, residuals, &offsets, sign, nullptr);
    for (int64_t i = 0; i < spectra.count; i++) delete spectra[(size_t)i];
}
