// kin_spectra_selfmodel.cpp: the self-model's record, its preparation from a pair of
// SVD basis collections, and the pool job's work.
#include "kin_spectra_selfmodel.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "kin_project.h"
#include "kin_data.h"
#include "kin_thread2.h"
#include "kin_util.h"
#include "kineticbase.h"
#include "zmat.h"
#include "zmsg.h"
#include "ztrace.h"

// Builds the self-model's record from a stored SVD and runs the search on it. The prepare step
// refuses while the busy flag is set; otherwise it clears the one global record, loads the leading
// plotted components, multiplies them back into denoised data and sets the flag. The pool job then
// searches that same record, lowers the flag and posts the completion message. Only the job lowers
// the flag, so each successful prepare must be followed by the job or later requests stay refused.
SpectraInfo g_SpectraInfo;
std::atomic<char> gAbortSelfModel{0};

namespace {

std::atomic<int> gSelfModelBusy{0};

// The job's work, registered with the pool when this module is linked in.
struct RegisterSpectraModelJob {
    RegisterSpectraModelJob() { tpJobWork.spectraModel = spectraSelfModel; }
} registerSpectraModelJob;

double* copyX(KineticTrace* t) {
    // At least one element is requested, since malloc of zero bytes may return null. The block
    // comes from malloc because clear() releases it with free.
    double* x = (double*)malloc(sizeof(double) * (t->cols > 0 ? t->cols : 1));
    for (int c = 0; c < t->cols; c++) x[c] = t->time[c];
    return x;
}

// The basis collection's traces, or null when one is missing or the list is empty.
KineticTrace* firstTrace(TraceCollection* c) {
    if (!c || c->ids.count < 1) return nullptr;
    return projectData.getTraceFromId(c->ids[0]);
}

}  // namespace

void SpectraInfo::clear() {
    delete U;
    delete spectraDenoised;
    delete Vt;
    delete lastX;
    delete spectra;
    delete concentrations;
    free(wavelengths);
    free(times);
    // Nulling the pointers makes a second clear() harmless, such as the destructor's after an
    // explicit one.
    U = spectraDenoised = Vt = lastX = spectra = concentrations = nullptr;
    wavelengths = times = nullptr;
    spectraOriginalId = -1;
    penalty = 0.0;
}

int spectraSelfModelBusy() { return gSelfModelBusy.load(); }

SpectraInfo* prepareSpectraForSelfModel(int idVt, int idU) {
    // The record is shared with the worker without a lock: never refill it under a search.
    if (gSelfModelBusy.load()) {
        trace("spectral self-model: a search is still running; the new request is refused\n");
        return nullptr;
    }
    SpectraInfo& si = g_SpectraInfo;
    // From here a failure leaves the record empty, whereas the refusal above leaves the running
    // search's data untouched.
    si.clear();
    TraceCollection* vt = projectData.getTraceCollectionFromId(idVt);
    TraceCollection* u = projectData.getTraceCollectionFromId(idU);
    KineticTrace* v0 = firstTrace(vt);
    KineticTrace* u0 = firstTrace(u);
    if (!v0 || !u0) {
        trace("spectral self-model: the SVD basis %d / %d is missing or empty; nothing to model\n", idVt, idU);
        return nullptr;
    }
    int n = 0;
    // Counting stops at the first unplotted trace: plot flags 1, 1, 0, 1 give n = 2.
    while (n < vt->ids.count) {
        KineticTrace* t = projectData.getTraceFromId(vt->ids[(size_t)n]);
        if (!t || !t->attributes.getI("plot", 0)) break;
        n++;
    }
    ZMat* vtm = n > 0 && u->ids.count >= n ? TraceCollectionToZMat(projectData, *vt, n) : nullptr;
    ZMat* ut = vtm ? TraceCollectionToZMat(projectData, *u, n) : nullptr;
    if (!vtm || !ut) {
        delete vtm;
        trace("spectral self-model: the SVD basis %d / %d has no plotted components to model\n", idVt, idU);
        return nullptr;
    }
    si.Vt = vtm;
    // The collection has one row per component; U is stored transposed, one row per time.
    si.U = new ZMat(ut->cols, n, zmatF64);
    for (int r = 0; r < ut->cols; r++)
        for (int c = 0; c < n; c++) si.U->putD(r, c, ut->getD(c, r));
    delete ut;
    si.wavelengths = copyX(v0);
    si.times = copyX(u0);
    std::vector<double> s((size_t)n);
    for (int r = 0; r < n; r++) {
        char key[16];
        snprintf(key, sizeof key, "S%d", r);
        s[(size_t)r] = vt->properties.getD(key, 0.0);
    }
    int t = si.U->rows, w = si.Vt->cols;
    si.spectraDenoised = new ZMat(t, w, zmatF64);
    double lo = 1e100;
    for (int i = 0; i < t; i++)
        for (int j = 0; j < w; j++) {
            double v = 0.0;
            // With U row (0.6, 0.8), S (10, 1) and Vt column (0.5, -0.5) the cell is 3.0 - 0.4 =
            // 2.6. A missing S property counts as 0 and drops its component.
            for (int k = 0; k < n; k++) v += si.U->getD(i, k) * s[(size_t)k] * si.Vt->getD(k, j);
            si.spectraDenoised->putD(i, j, v);
            if (v < lo) lo = v;
        }
    // The penalty picks its weights from this minimum: at -0.2 negative spectra cost nothing,
    // while negative concentrations keep weight 1.
    si.minDenoised = lo;
    gSelfModelBusy.store(1);
    return &si;
}

void spectraSelfModel(SpectraInfo* si) {
    spectraSelfModelNR3(si);
    // Lowered before the message is queued, so a handler can prepare the next search without being
    // refused.
    gSelfModelBusy.store(0);
    zMsgQueue("type=Kin_SpectraSelfModelComplete spectraInfo=%ld", (long)si);
}
