// kin_spectra.h: time-resolved spectra reduced by singular value decomposition, and the
// SVD amplitude coefficients: the weights of the model's observables in each SVD
// amplitude, kept as model parameters.
//
// Sections:
//   Names          - the parameter name of one coefficient, and reading it back
//   Decomposition  - decompSpectra, kept component count
//   Coefficients   - solve, get, set and refresh
//   Species spectra - band spectra, the spectra sources, synthetic data (kin_spectra_bands.cpp)
//   Component spectra solve - spectra of the species by least squares (kin_spectra_solve.cpp)
//   Diagnostics    - printMat
#pragma once

#include "ztl.h"

class ZMat;
class KineticTrace;
class KineticExperiment;
class KineticSystem;
class TevrolExperiment;
struct FitData;
class ZHashTable;
struct ZTmpStr;

// --- names ---------------------------------------------------------------------------
// The model parameter of amplitude `amplitude` (1-based), term `term` (1-based) of the
// experiment with id `exp`: "svd_%d%d%d" while every index has one digit (the names
// stored projects carry), else "svd_%d_%d_%d", which cannot collide with one another
// or with the short form. Returns buf.
char* svdCoefficientName(char* buf, int size, int exp, int amplitude, int term);
// Reads either form back; 1 when name is a coefficient name.
int svdCoefficientParse(const char* name, int* exp, int* amplitude, int* term);

// --- decomposition ---------------------------------------------------------------------
// a = U diag(S) Vt (a: rows are times, columns wavelengths). outS always receives all
// singular values (r x 1); outU and outVt (when not null) the kept components as
// traces: U's columns over rowX, Vt's rows over colX. Prints one "Singular Value"
// line per value looked at. unused1/unused2 must be null. Returns the kept count.
int decompSpectra(ZMat& a, double* rowX, double* colX, KineticTrace** outU, ZMat** outS,
                  KineticTrace** outVt, void* unused1, void* unused2);

// --- coefficients ------------------------------------------------------------------------
// coef = amplitudes by basis observables, least squares against the simulated
// observables; empty without amplitudes or basis observables.
void solveAmplitudeCoefficients(TevrolExperiment* e, ZMat& coef);
// Fills every cell of the sized coef from the model parameters; 0 (logged, coef left
// partly filled) when one is missing.
int getAmplitudeCoefficients(KineticExperiment* e, ZMat& coef);
// Writes every cell into the model parameters (and fit's, when it has the name).
// 0 (logged, model unchanged) when a parameter is missing.
int setAmplitudeCoefficients(KineticExperiment* e, ZMat& coef, FitData* fit);
int updateSVDAmplitudeCoefficients(KineticExperiment* e, FitData* fit);
// Every series master with "amplitudesSVD"; re-simulates when one was updated.
// Returns the number of experiments updated.
int updateSVDAmplitudeCoefficients(KineticSystem& s, FitData* fit);

// --- diagnostics ---------------------------------------------------------------------------
// A row-major array as "%g\t" text, a newline per row, into path or the trace log.
void printMat(const char* path, double* values, int rows, int cols);

// --- species spectra (kin_spectra_bands.cpp) -------------------------------------------
// A spectra table maps "S1".."Sn" to 2 x N spectrum matrices (row 0 wavelengths, row 1
// absorbance) that spectraTableClear deletes; assigned spectra add "spectraBegin",
// "spectraEnd" and "nWavelengths".
void spectraTableClear(ZHashTable& table);
// 1 when every band row (centre, width, height) has a positive finite width; else logs
// the file and band and returns 0.
int bandsAreValid(ZMat& bands, const char* path);
// New 2 x 351 spectrum over 350..700 nm: the sum of the bands, each scaled to its height;
// normalize scales a top above 1 down to 1. Null (with the error line) for a width <= 0.
ZMat* genGaussianPDF(ZMat& bands, int normalize);
// The three sources; each clears the table and returns its entry count, 0 on failure.
int genDefaultSpectra(KineticExperiment* e, ZHashTable& table, int n);
int loadSpeciesSpectra(KineticExperiment* e, ZHashTable& table, const char* folder, int n);
int getAssignedSpectra(TevrolExperiment* e, ZHashTable& table, int n);
// Synthetic spectra of the experiment's simulated observables: new nTimes x W matrix or
// null. source: in, the band folder; out, the label of the source used.
ZMat* genCompositeSpectra(KineticExperiment& e, double t0, double t1, int nTimes, double noiseSigma,
                          int difference, char*& source, KineticTrace** dataOut, KineticTrace** speciesOut);
// conc (one series per species) times the spectra, at the given times (conc's own
// points when times is null): new times x wavelengths matrix, null on a count mismatch.
ZMat* compositeSpectra(KineticTrace& conc, v2::ZTLVec<KineticTrace*>& spectra, int difference, double* times,
                       int nTimes);
// One series per matrix row over x, with a copy of rowCoords.
KineticTrace* zmatSpectraToKineticTrace(ZMat& m, double* rowCoords, double* x);
double erfcc(double x);

// --- component spectra solve (kin_spectra_solve.cpp) -----------------------------------
// Fills the residual blocks of the spectral experiments of a whole-spectra fit (global
// fit's "fitSpectraTotal3D"); without that option refreshes the SVD coefficients.
// sign non-zero: data minus model.
void solveLinearSystemsForSpectra(KineticSystem& system, double* residuals, int sign);
// Appends the solved (and assigned) spectra: one matrix for all experiments when
// simultaneous and consistent, else one per experiment. With residuals, experiment h's
// block goes to residuals + (*offsets)[h]; sse (optional) receives the sum of squares.
// 0 with message set when an experiment has nothing to solve (nothing appended).
int solveForComponentSpectra(v2::ZTLVec<TevrolExperiment*>& experiments, int simultaneous,
                             v2::ZTLVec<ZMat*>& spectra, ZTmpStr& message, double* residuals,
                             v2::ZTLVec<int>* offsets, int sign, double* sse);
// 1 when the experiments can share one set of spectra; else 0 with the reason.
int validateForSimultaneousFit(ZTLPVec<ZTLPVec<char> >& names, ZTLPVec<ZMat>& vSp, ZTLVec<KineticTrace*>& vSpec3d,
                               ZTmpStr& message);
// Stacks every matrix below the first; v keeps only the first.
void concatMatrices(ZTLPVec<ZMat>& v);
// X (A.cols x B.cols) >= 0 minimising each column's |A x - b|.
void nonNegativeLeastSquaresSolve(ZMat& A, ZMat& X, ZMat& B);
// New trace of the plotted, non-transformed simulated observables; null when none.
KineticTrace* getAbsorbingObservableAmplitudes(TevrolExperiment* e);
int zmatF64IsZeroRow(ZMat* m, int row);
