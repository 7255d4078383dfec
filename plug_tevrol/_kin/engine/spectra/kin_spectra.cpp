// Spectral SVD and the SVD amplitude coefficients held as model parameters.
#include "kin_spectra.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "kin_project.h"
#include "fitdata.h"
#include "kin_exp.h"
#include "kin_tuning.h"
#include "kin_util.h"
#include "kineticbase.h"
#include "zmat.h"
#include "zmat_nr3.h"
#include "zplatform.h"
#include "ztrace.h"

// ---------------------------------------------------------------------------
// Names
// ---------------------------------------------------------------------------

char* svdCoefficientName(char* buf, int size, int exp, int amplitude, int term) {
    // Without separators a two-digit index would be ambiguous: (12, 1, 2) and (1, 21, 2) would
    // both read 1212. So (3, 1, 2) becomes "svd_312", while (12, 1, 2) becomes "svd_12_1_2".
    auto oneDigit = [](int v) { return v >= 0 && v <= 9; };
    if (oneDigit(exp) && oneDigit(amplitude) && oneDigit(term))
        snprintf(buf, (size_t)size, "svd_%d%d%d", exp, amplitude, term);
    else
        snprintf(buf, (size_t)size, "svd_%d_%d_%d", exp, amplitude, term);
    return buf;
}

// The outputs are written only once the whole name has been accepted, so a refused name leaves
// them untouched. Each of them may be null.
int svdCoefficientParse(const char* name, int* exp, int* amplitude, int* term) {
    if (!name || strncmp(name, "svd_", 4) != 0) return 0;
    const char* p = name + 4;
    int v[3] = {0, 0, 0};
    // An underscore after the prefix selects the long form: "12_1_2" is read as numbers, "312"
    // digit by digit.
    if (strchr(p, '_')) {
        int used = 0;
        // %n stores how many characters were consumed and is not counted in sscanf's result. The
        // test of p[used] then refuses trailing text, as in "1_2_3x".
        if (sscanf(p, "%d_%d_%d%n", &v[0], &v[1], &v[2], &used) != 3 || p[used] != 0) return 0;
        for (int x : v)
            if (x < 0) return 0;
    } else {
        // The short form is exactly three digits; "svd_3121" could be split in several ways and is
        // refused.
        if (strlen(p) != 3) return 0;
        for (int i = 0; i < 3; i++) {
            if (p[i] < '0' || p[i] > '9') return 0;
            v[i] = p[i] - '0';
        }
    }
    if (exp) *exp = v[0];
    if (amplitude) *amplitude = v[1];
    if (term) *term = v[2];
    return 1;
}

// ---------------------------------------------------------------------------
// Decomposition
// ---------------------------------------------------------------------------

int decompSpectra(ZMat& a, double* rowX, double* colX, KineticTrace** outU, ZMat** outS,
                  KineticTrace** outVt, void* unused1, void* unused2) {
    zassert(!unused1 && !unused2);
    // The caller receives this matrix and owns it, even when no component is kept. Unlike outU and
    // outVt, outS must not be null.
    ZMat* s = new ZMat;
    *outS = s;
    int m = a.rows, n = a.cols;
    ZMat u, vt;
    if (m < n) {
        // The decomposition wants at least as many rows as columns: decompose the
        // transpose and swap the factors back.
        ZMat at, u2, v2t;
        // If the transpose of a is U2 S V2t, then a is V2 S U2t. U is therefore the transpose of
        // v2t and Vt the transpose of u2, while the singular values are the same for both.
        zmatTranspose(a, at);
        zmatSVD_NR3(at, u2, *s, v2t);
        zmatTranspose(v2t, u);
        zmatTranspose(u2, vt);
    } else {
        zmatSVD_NR3(a, u, *s, vt);
    }
    // Only a leading run is kept, and the value that ends it is still printed. With values 5, 0.8,
    // 0.01, a cutoff of 0.1 and room for six components, three lines are printed and k is 2; with
    // room for two, the third value is not looked at.
    int k = 0;
    while (k < s->rows && k < Kin_spectraMaxComponents) {
        double sv = s->getD(k, 0);
        printf("Singular Value %d = %g\n", k, sv);
        if (sv < Kin_spectraSingularValCutoff) break;
        k++;
    }
    // With nothing kept the traces are null rather than empty, so callers must test the returned
    // count or the pointers.
    if (outU) *outU = k > 0 ? ZMatToKineticTrace(u, rowX, 1, k, m) : nullptr;
    if (outVt) *outVt = k > 0 ? ZMatToKineticTrace(vt, colX, 0, k, 0) : nullptr;
    return k;
}

// ---------------------------------------------------------------------------
// Coefficients
// ---------------------------------------------------------------------------

void solveAmplitudeCoefficients(TevrolExperiment* e, ZMat& coef) {
    // Cleared first, so that each early return and each failed solve below leaves an empty matrix,
    // not the caller's old values.
    coef.clear();
    v2::ZTLVec<KineticTrace*> known;
    e->getKnownObservableSpectra(known);
    if (known.count > 0) {
        // The known spectra's coefficients are solved only while the experiment has none; the call
        // after it runs every time, before the amplitudes are read.
        if (!e->knownSpectraCoefficients) e->solveKnownSpectraCoefficientsCp();
        e->measuredCreateFromMixstepDataRefs(&projectData, 0);
    }
    v2::ZTLVec<KineticTrace*> amps;
    if (e->getSVDAmplitudes(amps) <= 0 || !amps[0] || amps[0]->cols <= 0) return;
    ZMat* y = KineticTraceVecToZMat(amps, 1, nullptr, 0);
    // The coefficients are the least-squares ones of the residual the fit minimises only when
    // the profiles are read as that residual reads them: otherwise rates that give the same
    // profiles' span (the same decay rates) no longer fit alike.
    ZMat b;
    // The profiles are sampled at the first amplitude's own times, so that b and y have one row
    // for each of the same time points.
    if (getObservableAmplitudesAt(e, known, 0, amps[0]->time, amps[0]->cols, b) > 0) {
        ZMatSVDSolver_NR3 solver(b, 1);
        ZMat x;
        // x solves b x = y and has a row per observable and a column per amplitude. The transpose
        // puts amplitudes in rows, the (i, j) order in which coefficientParam names the cells.
        if (solver.decompose() && solver.solveMat(*y, x)) zmatTranspose(x, coef);
    }
    delete y;
}

namespace {

// The parameter of cell (i, j), or null (logged).
KineticParameterInfo* coefficientParam(KineticExperiment* e, int i, int j, char* name, int size) {
    // Matrix indices start at 0 and names at 1: cell (0, 1) of experiment 3 is "svd_312".
    svdCoefficientName(name, size, e->id, i + 1, j + 1);
    KineticParameterInfo* pi = e->system->paramGetByName(name);
    if (!pi) trace("ERROR: the SVD amplitude coefficient %s has no model parameter\n", name);
    return pi;
}

}  // namespace

int getAmplitudeCoefficients(KineticExperiment* e, ZMat& coef) {
    char name[64];
    // The caller must have sized coef, since its dimensions decide which parameters are looked up.
    // An empty matrix reads nothing and still returns 1.
    for (int i = 0; i < coef.rows; i++) {
        for (int j = 0; j < coef.cols; j++) {
            KineticParameterInfo* pi = coefficientParam(e, i, j, name, sizeof name);
            if (!pi) return 0;
            coef.putD(i, j, pi->value);
        }
    }
    return 1;
}

// The observables plotted now may differ from those the parameters were made for:
// every cell is checked first, so a refusal leaves the model as it was.
int setAmplitudeCoefficients(KineticExperiment* e, ZMat& coef, FitData* fit) {
    char name[64];
    for (int i = 0; i < coef.rows; i++)
        for (int j = 0; j < coef.cols; j++)
            if (!coefficientParam(e, i, j, name, sizeof name)) return 0;
    // The pass above found every name and nothing has changed the parameters since, so pi needs no
    // second null test here.
    for (int i = 0; i < coef.rows; i++) {
        for (int j = 0; j < coef.cols; j++) {
            KineticParameterInfo* pi = coefficientParam(e, i, j, name, sizeof name);
            double v = coef.fetchD(i, j);
            pi->value = v;
            if (fit) {
                // name still holds what coefficientParam wrote for this cell. A fit that does not
                // carry the parameter is passed over without failing the call.
                ParamInfo* fp = fit->paramByName(name);
                if (fp) fp->bestFitVal = v;
            }
        }
    }
    return 1;
}

int updateSVDAmplitudeCoefficients(KineticExperiment* e, FitData* fit) {
    TevrolExperiment* te = dynamic_cast<TevrolExperiment*>(e);
    if (!te) return 0;
    ZMat coef;
    solveAmplitudeCoefficients(te, coef);
    // When the solve leaves coef empty there are no cells to check or write: the parameters keep
    // their values and the result is 1.
    return setAmplitudeCoefficients(e, coef, fit);
}

int updateSVDAmplitudeCoefficients(KineticSystem& s, FitData* fit) {
    int updated = 0;
    for (int i = 0; i < s.experiments.count; i++) {
        KineticExperiment* e = s.experiments.vec[i];
        // Only series masters that ask for SVD amplitudes take part; empty slots in the experiment
        // list are skipped.
        if (!e || !e->isMaster() || !e->viewInfo.has("amplitudesSVD")) continue;
        updateSVDAmplitudeCoefficients(e, fit);
        updated++;
    }
    // Simulated once after the loop, so that one run sees the new coefficients of all the
    // experiments.
    if (updated) s.simulate(1, -1);
    return updated;
}

// ---------------------------------------------------------------------------
// Diagnostics
// ---------------------------------------------------------------------------

void printMat(const char* path, double* values, int rows, int cols) {
    FILE* f = path ? fopen(path, "w") : nullptr;
    // A null path means the trace log. A path that cannot be opened is an error and does not fall
    // back to the log.
    if (path && !f) {
        trace("ERROR: printMat could not open \"%s\"\n", path);
        return;
    }
    for (int r = 0; r < rows; r++) {
        // The row is built whole, so that the trace log gets one call per row instead of one per
        // cell.
        std::string line;
        char cell[40];
        for (int c = 0; c < cols; c++) {
            snprintf(cell, sizeof cell, "%g\t", values[(long)r * cols + c]);
            line += cell;
        }
        line += "\n";
        if (f) fputs(line.c_str(), f);
        else trace("%s", line.c_str());
    }
    // Buffered text may reach the disk only in fclose, so a write failure such as a full disk can
    // show up here first.
    if (f && fclose(f) != 0) trace("ERROR: printMat could not write \"%s\"\n", path);
}
