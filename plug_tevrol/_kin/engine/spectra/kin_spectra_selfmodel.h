// kin_spectra_selfmodel.h: the spectral self-model: a transformation T of the kept SVD
// basis spectra such that T Vt looks like real spectra (smooth, non-negative) and the
// concentrations explaining the denoised data are non-negative, searched without any
// kinetic model on a pool worker.
//
// Sections:
//   Record     - SpectraInfo and the one global record
//   Requests   - preparation from a basis pair, the job's work
//   Search     - the penalty's function object and its terms (kin_spectra_selfmodel_nr3.cpp)
#pragma once

#include <atomic>

#include "nr3.h"

class ZMat;

// --- record ------------------------------------------------------------------------------
// The self-model's work record; the main thread fills it, one worker searches, the
// completion message hands it back.
struct SpectraInfo {
    ZMat* U = nullptr;               // owned; not filled by the self-model
    int spectraOriginalId = -1;      // the spectral data the basis came from
    ZMat* spectraDenoised = nullptr; // t x w: U S Vt over the kept components
    ZMat* Vt = nullptr;              // n x w: the kept basis spectra
    double* wavelengths = nullptr;   // w x values of the basis spectra
    double* times = nullptr;         // t x values of the amplitudes
    ZMat* lastX = nullptr;           // n x n: the transformation last evaluated
    double minDenoised = 0.0;        // smallest cell of spectraDenoised
    ZMat* spectra = nullptr;         // n x w: T Vt of the last evaluation
    ZMat* concentrations = nullptr;  // t x n: spectraDenoised times the pseudo-inverse of spectra
    double penalty = 0.0;            // penalty of the last evaluation

    ~SpectraInfo() { clear(); }
    // Releases everything; id -1, penalty 0.
    void clear();
};

extern SpectraInfo g_SpectraInfo;
// Set by the penalty on a NaN parameter; cleared when a minimisation ends.
extern std::atomic<char> gAbortSelfModel;

// --- requests ----------------------------------------------------------------------------
// Fills g_SpectraInfo from the basis collections (the leading plotted Vt traces) and
// marks it busy until the job's work ends. Null (traced, record cleared) when a search
// still runs, or a collection is missing, empty or shorter than the components.
SpectraInfo* prepareSpectraForSelfModel(int idVt, int idU);
// 1 while a prepared record waits for or runs its search.
int spectraSelfModelBusy();
// The job's work: the search, then "type=Kin_SpectraSelfModelComplete spectraInfo=%ld".
// The message's handler should read g_SpectraInfo, never the number, which a peer
// could forge.
void spectraSelfModel(SpectraInfo* si);
// The search alone; failures of the minimiser are traced, never thrown.
void spectraSelfModelNR3(SpectraInfo* si);

// --- search --------------------------------------------------------------------------------
// The minimiser's function object over the n x n entries of T, column-major.
struct NR3MinimizerContext {
    SpectraInfo* sp;
    double operator()(NRvector<double>& x);
    void df(NRvector<double>& x, NRvector<double>& g);
};

double sseNegatives(ZMat& m);
double sseMagnitudeExceeds(ZMat& m, double limit);
// Summed arc length of the rows as curves over x; 0 with fewer than 2 columns.
double getSpectraLen(ZMat& m, double* x);
