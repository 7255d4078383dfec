// kin_spectra_bands.cpp: component spectra of the species from assigned spectra, band
// files or the built-in bands, and synthetic time-resolved spectra made from them.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "kin_project.h"
#include "kin_data.h"
#include "kin_exp.h"
#include "kin_spectra.h"
#include "kin_tuning.h"
#include "kin_util.h"
#include "kineticbase.h"
#include "zhashtable.h"
#include "zmat.h"
#include "zrand.h"
#include "ztrace.h"
#include "zwildcard.h"

namespace {

const int kGridFirst = 350;  // first wavelength of a generated spectrum
const int kGridCount = 351;  // 350 .. 700 in steps of 1

// One built-in band per species: centre, width, height.
const double gSpectraTemplates[][3] = {
    {400, 10, 1}, {500, 10, 1}, {600, 10, 1}, {650, 10, 1}, {700, 10, 1}, {450, 30, 1}, {550, 10, 1},
};
// Derived from the table, so adding a row raises the number of species genDefaultSpectra accepts.
const int kTemplateCount = (int)(sizeof(gSpectraTemplates) / sizeof(gSpectraTemplates[0]));

// The null result for an absent key ends the walks in tableCount and spectraTableClear, so spectra
// must be numbered from S1 without gaps.
ZMat* tableSpectrum(ZHashTable& table, int k) {
    char key[32];
    snprintf(key, sizeof key, "S%d", k);
    return (ZMat*)table.getp(key, nullptr);
}

// The table takes over the matrix until spectraTableClear deletes it. Storing over an existing key
// would lose the earlier pointer, which is why each source clears the table first.
void tablePutSpectrum(ZHashTable& table, int k, ZMat* m) {
    char key[32];
    snprintf(key, sizeof key, "S%d", k);
    table.putP(key, m, 0, 0);
}

// Entry count: the spectra, plus the grid keys when a source set them.
int tableCount(ZHashTable& table) {
    int count = 0;
    while (tableSpectrum(table, count + 1)) count++;
    // Three band-file spectra count 3, and three assigned ones count 6 because they bring the grid
    // keys. Assigned spectra for zero species still count 3, which genCompositeSpectra takes as
    // success.
    for (const char* key : {"spectraBegin", "spectraEnd", "nWavelengths"}) count += table.has(key) ? 1 : 0;
    return count;
}

}  // namespace

// The table holds its spectra as bare pointers: they are matrices and need delete.
void spectraTableClear(ZHashTable& table) {
    // The matrices must be deleted before clear, which drops the only pointers to them. Clearing
    // also removes the grid keys, so a later source without them gets the default grid.
    for (int k = 1; tableSpectrum(table, k); k++) delete tableSpectrum(table, k);
    table.clear();
}

int bandsAreValid(ZMat& bands, const char* path) {
    // The type and column count are checked before getD reads the cells. A file with no rows
    // passes and gives a spectrum of zeros.
    if (bands.type != zmatF64 || bands.cols < 3) {
        trace("ERROR: band file %s must hold three columns (centre, width, height)\n", path);
        return 0;
    }
    for (int r = 0; r < bands.rows; r++) {
        double sigma = bands.getD(r, 1);
        // Written as !(sigma > 0.0) because a NaN fails every comparison: it is refused here,
        // whereas sigma <= 0.0 would let it through.
        if (!(sigma > 0.0) || !std::isfinite(sigma) || !std::isfinite(bands.getD(r, 0)) ||
            !std::isfinite(bands.getD(r, 2))) {
            trace("ERROR: band file %s, band %d: the width must be positive (found %g)\n", path, r + 1, sigma);
            return 0;
        }
    }
    return 1;
}

// The caller owns the returned matrix. Each band is evaluated over the whole grid first, because
// its scale depends on its highest sample, and only then added to the sum.
ZMat* genGaussianPDF(ZMat& bands, int normalize) {
    ZMat* out = new ZMat(2, kGridCount, zmatF64);
    for (int c = 0; c < kGridCount; c++) {
        out->putD(0, c, kGridFirst + c);
        out->putD(1, c, 0.0);
    }
    double top = 0.0;
    double p[kGridCount];
    for (int b = 0; b < bands.rows; b++) {
        double mu = bands.getD(b, 0), sigma = bands.getD(b, 1), h = bands.getD(b, 2);
        if (!(sigma > 0.0)) {
            printf("ERROR: %s\n     in file %s at line %d\n", "bad sig in Normaldist", __FILE__, __LINE__);
            delete out;
            return nullptr;
        }
        // pmax is the highest sample on the grid, not the value at the centre: a band centred at
        // 720 reaches its full height at 700, the last grid point.
        double pmax = 0.0;
        for (int c = 0; c < kGridCount; c++) {
            double z = (kGridFirst + c - mu) / sigma;
            // This is the normal density, whose leading factor cancels in p[c] / pmax. For centre
            // 400, width 10 and height 1 the result is 1 at 400 and exp(-0.5), about 0.607, at
            // 410.
            p[c] = (0.3989422804014327 / sigma) * exp(-0.5 * z * z);
            if (p[c] > pmax) pmax = p[c];
        }
        for (int c = 0; c < kGridCount; c++) {
            // A band so far off the grid that every sample underflows to zero has pmax 0; it adds
            // nothing instead of dividing zero by zero.
            double v = out->getD(1, c) + (pmax > 0.0 ? p[c] / pmax * h : 0.0);
            out->putD(1, c, v);
            if (v > top) top = v;
        }
    }
    // Two bands of height 1 on the same centre add up to 2 and are halved. A spectrum that peaks
    // at 0.5 stays as it is, since it is only ever scaled down.
    if (normalize && top > 1.0)
        for (int c = 0; c < kGridCount; c++) out->putD(1, c, out->getD(1, c) / top);
    return out;
}

int genDefaultSpectra(KineticExperiment*, ZHashTable& table, int n) {
    spectraTableClear(table);
    // Checked before any spectrum is made, since species k reads template row k - 1.
    if (n > kTemplateCount) {
        trace("ERROR: system has %d observables, but only %d SPECTRA_TEMPLATES exist.  No spectra loaded.\n", n,
              kTemplateCount);
        return 0;
    }
    for (int k = 1; k <= n; k++) {
        ZMat band(1, 3, zmatF64);
        for (int c = 0; c < 3; c++) band.putD(0, c, gSpectraTemplates[k - 1][c]);
        tablePutSpectrum(table, k, genGaussianPDF(band, 1));
        char name[32];
        // The same "S%d.gauss" naming that loadSpeciesSpectra looks for in its folder, one file
        // per species.
        snprintf(name, sizeof name, "S%d.gauss", k);
        char* path = getUserLocalFilespec(name, 0);
        // The files only let the user edit the defaults; failing to write them loses nothing.
        if (!path || !band.saveCSV(path)) trace("WARNING: could not write the band file %s\n", path ? path : name);
    }
    return tableCount(table);
}

int loadSpeciesSpectra(KineticExperiment*, ZHashTable& table, const char* folder, int n) {
    spectraTableClear(table);
    // Having no folder is not an error: it returns 0 without a message, and genCompositeSpectra
    // moves on to the built-in bands.
    if (!folder || !*folder || !zWildcardFileExists(folder)) return 0;
    for (int k = 1; k <= n; k++) {
        char path[1024];
        snprintf(path, sizeof path, "%s/S%d.gauss", folder, k);
        ZMat bands;
        if (!bands.loadCSV(path)) {
            trace("ERROR: Load spectra %s failed.  No spectra loaded.\n", path);
            // The source is all or nothing: if S3 cannot be read, the spectra already made for S1
            // and S2 are deleted too.
            spectraTableClear(table);
            return 0;
        }
        // The files are the user's to edit: a bad band refuses this source, it never ends the program.
        if (!bandsAreValid(bands, path)) {
            trace("ERROR: Load spectra %s failed.  No spectra loaded.\n", path);
            spectraTableClear(table);
            return 0;
        }
        // bandsAreValid has accepted every width, so genGaussianPDF does not return null here.
        tablePutSpectrum(table, k, genGaussianPDF(bands, 1));
    }
    return tableCount(table);
}

int getAssignedSpectra(TevrolExperiment* e, ZHashTable& table, int n) {
    spectraTableClear(table);
    // Start values that the first ordinary wavelength range replaces. Traces over 300..600 with
    // 301 points and 350..700 with 351 points end up as begin 300, end 700 and nw 351.
    double begin = 1e10, end = 0.0;
    int nw = 0;
    for (int i = 0; i < n; i++) {
        char key[64];
        snprintf(key, sizeof key, "observableSpectraId%d", i);
        KineticTrace* t = projectData.getTraceFromId(e->viewInfo.getI(key, -1));
        // One species without a usable assigned trace rejects the whole source, so assigned
        // spectra are never mixed with generated ones.
        if (!t || t->cols < 1 || t->rows < 1) {
            spectraTableClear(table);
            return 0;
        }
        // The trace belongs to the project, so its values are copied into a matrix the table can
        // delete. The trace's time axis holds the wavelengths, and only its first row is used as
        // absorbance.
        ZMat* m = new ZMat(2, t->cols, zmatF64);
        for (int c = 0; c < t->cols; c++) {
            m->putD(0, c, t->time[c]);
            m->putD(1, c, t->getColPtr(c)[0]);
        }
        // Observable ids count from 0 and table keys from 1: "observableSpectraId0" becomes "S1".
        tablePutSpectrum(table, i + 1, m);
        if (t->time[0] < begin) begin = t->time[0];
        if (t->time[t->cols - 1] > end) end = t->time[t->cols - 1];
        if (t->cols > nw) nw = t->cols;
    }
    table.putD("spectraBegin", begin);
    table.putD("spectraEnd", end);
    table.putI("nWavelengths", nw);
    return tableCount(table);
}

// Subtracts the reference row (last or first, by Kin_spectraDiffEnding) from every
// other row and zeroes it.
static void differenceAgainstReference(ZMat& m) {
    if (m.rows < 1) return;
    int ref = Kin_spectraDiffEnding ? m.rows - 1 : 0;
    for (int r = 0; r < m.rows; r++) {
        // The reference row must keep its values until every other row has used them, so it is
        // skipped here and zeroed afterwards. With a reference of 2, a row value of 5 becomes 3.
        if (r == ref) continue;
        for (int c = 0; c < m.cols; c++) m.putD(r, c, m.getD(r, c) - m.getD(ref, c));
    }
    for (int c = 0; c < m.cols; c++) m.putD(ref, c, 0.0);
}

ZMat* genCompositeSpectra(KineticExperiment& e, double t0, double t1, int nTimes, double noiseSigma, int difference,
                          char*& source, KineticTrace** dataOut, KineticTrace** speciesOut) {
    TevrolExperiment* te = dynamic_cast<TevrolExperiment*>(&e);
    // d is the number of species that need a spectrum: the slots less the transformed observables,
    // or every simulated row when the experiment is not a TevrolExperiment.
    int d = te ? te->slotCount() - te->observablesTransformedCount(nullptr, nullptr) : e.traceOC.rows;
    if (dataOut) *dataOut = nullptr;
    if (speciesOut) *speciesOut = nullptr;
    ZHashTable table;
    // source is read as the folder before a label replaces it. The labels are string literals, so
    // the caller must neither free nor modify what comes back.
    const char* folder = source;
    // The order of the tests is the order of preference: assigned spectra, band files, built-in
    // bands. Each source clears the table first, so nothing of a failed one remains.
    if (te && getAssignedSpectra(te, table, d))
        source = (char*)"User-Assigned Spectra";
    else if (loadSpeciesSpectra(&e, table, folder, d))
        source = (char*)"Gaussian Definitions";
    else if (genDefaultSpectra(&e, table, d))
        source = (char*)"Program Defaults";
    else {
        trace("genCompositeSpectra failed.  No spectra could be loaded.\n");
        spectraTableClear(table);
        return nullptr;
    }
    // The sum below reads rows 0 to d - 1 of traceOC, so fewer simulated rows than species must
    // stop here.
    if (d > 0 && e.traceOC.rows < d) {
        trace("ERROR: experiment %d has %d simulated observables for %d species\n", e.id, e.traceOC.rows, d);
        spectraTableClear(table);
        return nullptr;
    }
    // Only assigned spectra set these keys. The fallbacks match the grid of the generated spectra,
    // 350 to 700 in 351 points.
    double begin = table.getD("spectraBegin", 350), end = table.getD("spectraEnd", 700);
    int W = table.getI("nWavelengths", 351);
    // W points span W - 1 intervals: (700 - 350) / 350 gives a step of 1. A single point has no
    // interval, so its step is 0 and the division is avoided; dt follows the same rule.
    double dw = W > 1 ? (end - begin) / (W - 1) : 0.0;
    double dt = nTimes > 1 ? (t1 - t0) / (nTimes - 1) : 0.0;

    v2::ZTLVec<KineticTrace*> species;
    int sameGrid = 1;
    for (int j = 0; j < d; j++) {
        KineticTrace* s = ZMatWithTimeToKineticTrace(*tableSpectrum(table, j + 1), 0);
        s->polyFit();
        species.add(s);
        // Comparing each spectrum with the first is enough to tell whether they all share one
        // grid.
        if (j > 0 && !s->sameTimeEntries(*species[0])) sameGrid = 0;
    }
    // Absorbance of species j at column c.
    auto absorb = [&](int j, int c, double* wl) -> double {
        KineticTrace* s = species[(size_t)j];
        // On a shared grid the stored samples are returned as they are, at their own wavelengths.
        // Otherwise each spectrum is interpolated at the same evenly spaced wavelengths, so that
        // column c means one wavelength for all species.
        if (sameGrid) {
            if (c >= s->cols) return 0.0;
            if (wl) *wl = s->time[c];
            return s->getColPtr(c)[0];
        }
        if (wl) *wl = begin + c * dw;
        return s->getElemSLERP(begin + c * dw, 0);
    };
    if (speciesOut && d > 0) {
        KineticTrace* so = new KineticTrace(d, W);
        so->cols = W;
        for (int c = 0; c < W; c++) {
            // Starts from the even grid; absorb replaces it with the stored wavelength when the
            // spectra share a grid.
            double wl = begin + c * dw;
            for (int j = 0; j < d; j++) so->getColPtr(c)[j] = absorb(j, c, &wl);
            so->time[c] = wl;
        }
        so->attributes.putI("vsWavelength", 1);
        *speciesOut = so;
    }
    if (d > 0) e.traceOC.polyFit();
    ZMat* m = new ZMat(nTimes, W, zmatF64);
    for (int r = 0; r < nTimes; r++) {
        double t = t0 + r * dt;
        for (int c = 0; c < W; c++) {
            // Each cell starts from its own noise draw, then adds concentration times absorbance
            // over the species: concentrations 2 and 1 with absorbances 0.5 and 0.2 add 1.2.
            double v = zrandGaussianF() * noiseSigma;
            for (int j = 0; j < d; j++) v += e.traceOC.getElemSLERP(t, j) * absorb(j, c, nullptr);
            m->putD(r, c, v);
        }
    }
    // Taken after the noise, so the reference row's noise enters every other row. It also comes
    // before the copy to dataOut, so both results hold the same values.
    if (difference) differenceAgainstReference(*m);
    if (dataOut) {
        KineticTrace* t = new KineticTrace();
        t->init(nTimes, W > 0 ? W : 1, 0, 1);
        t->cols = W;
        for (int c = 0; c < W; c++) {
            // In this trace the time axis carries wavelengths and rowCoords carries the times, one
            // row per time.
            t->time[c] = begin + c * dw;
            for (int r = 0; r < nTimes; r++) t->getColPtr(c)[r] = m->getD(r, c);
        }
        for (int r = 0; r < nTimes; r++) t->rowCoords[r] = t0 + r * dt;
        *dataOut = t;
    }
    // speciesOut received copies of the values, so the working traces can be deleted here.
    for (int64_t j = 0; j < species.count; j++) delete species[(size_t)j];
    spectraTableClear(table);
    return m;
}

ZMat* compositeSpectra(KineticTrace& conc, v2::ZTLVec<KineticTrace*>& spectra, int difference, double* times,
                       int nTimes) {
    if (conc.rows != (int)spectra.count) {
        trace("num concentrations must match num component spectra\n");
        return nullptr;
    }
    // Only the number of points is compared. The product pairs samples by column, so the caller
    // must supply spectra on the same wavelengths.
    for (int64_t j = 0; j < spectra.count; j++)
        if (!spectra[(size_t)j] || spectra[(size_t)j]->cols != spectra[0]->cols) {
            trace("ERROR: component spectra must all have the same number of points\n");
            return nullptr;
        }
    ZMat* ct = KineticTraceToZMat(conc, 0, times, times ? nTimes : 0, 0, 99999);
    ZMat* s = KineticTraceVecToZMat(spectra, 0, nullptr, 0);
    // Deleting a null pointer does nothing, so this one branch frees whichever matrix was made.
    if (!ct || !s) {
        delete ct;
        delete s;
        return nullptr;
    }
    // ct is species by times; M = ct^T S.
    ZMat* m = new ZMat(ct->cols, s->cols, zmatF64);
    // Row r is a time and column c a wavelength: each cell adds species j's concentration at r
    // times its absorbance at c.
    for (int r = 0; r < ct->cols; r++)
        for (int c = 0; c < s->cols; c++) {
            double v = 0.0;
            for (int j = 0; j < ct->rows; j++) v += ct->getD(j, r) * s->getD(j, c);
            m->putD(r, c, v);
        }
    delete ct;
    delete s;
    if (difference) differenceAgainstReference(*m);
    return m;
}

KineticTrace* zmatSpectraToKineticTrace(ZMat& m, double* rowCoords, double* x) {
    KineticTrace* t = ZMatToKineticTrace(m, x, 0, 0, 0);
    // A trace that already had row coordinates would lose that array when the pointer is replaced
    // below.
    zassert(!t->rowCoords && "!vsWavelength->rowCoords");
    // Allocates at least one element, so an empty matrix does not ask malloc for zero bytes. The
    // caller's rowCoords must hold m.rows values and stays the caller's.
    t->rowCoords = (double*)malloc(sizeof(double) * (m.rows > 0 ? m.rows : 1));
    for (int r = 0; r < m.rows; r++) t->rowCoords[r] = rowCoords[r];
    return t;
}

// Approximates the complementary error function from a polynomial in t inside the exponent. It
// works on |x|, where t runs from 1 at zero towards 0 for large values; at x = 0 the coefficients
// sum to almost 0, giving about 1.
double erfcc(double x) {
    double z = fabs(x);
    double t = 2.0 / (2.0 + z);
    double ans =
        t * exp(-z * z - 1.26551223 +
                t * (1.00002368 +
                     t * (0.37409196 +
                          t * (0.09678418 +
                               t * (-0.18628806 +
                                    t * (0.27886807 +
                                         t * (-1.13520398 + t * (1.48851587 + t * (-0.82215223 + t * 0.17087277)))))))));
    // Negative arguments use the symmetry erfc(-x) = 2 - erfc(x), so results lie between 0 and 2.
    return x >= 0.0 ? ans : 2.0 - ans;
}
