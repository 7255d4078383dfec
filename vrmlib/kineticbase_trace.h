// kineticbase_trace.h: KineticTrace, the one time-series container of the kinetic core,
// and normalizeType, the residual weighting mode.
//
// Sections:
//   normalizeType     - residual weighting modes
//   Kin_simSmoothing3 - switch of the smooth readers to the cubic scheme
//   KineticTrace      - storage, growth, building, copying, bounds, weighting
//                       (kineticbase_trace.cpp), interpolation and smoothing
//                       (kineticbase_trace_interp.cpp), binary record and text export
//                       (kineticbase_trace_record.cpp)
//
// Threads: A trace has no lock of its own; its owners lock around it (an experiment's traces
// under its traceMutex). Time lookups with useLast = 1 write `last`, so even readers
// change the trace: share one between readers only with useLast = 0.
#pragma once

#include <cstdio>

#include "zhashtable.h"
#include "zmat.h"
#include "ztl.h"

// ---------------------------------------------------------------------------
// normalizeType
// ---------------------------------------------------------------------------

// How a residual is weighted; 4 bytes wide, and any int read from a record is a valid value.
enum normalizeType : int {
    ntInvalid = -1,            // no mode chosen yet
    ntNone = 0,                // weight 1
    ntSigma = 1,               // the value's own sigma
    ntSigmaAvg = 2,            // mean sigma of the row from the value on
    ntSigmaAvgExternal = 3,    // attribute "sigmaAvgExternal"
    ntSigmaAvgAFit = 4,        // attribute "sigmaAvgAFit"
    ntSigmaAvgAFitFamily = 5,  // attribute "sigmaAvgAFitFamily"
    ntMaxData = 6,             // largest value of the row
};

// ---------------------------------------------------------------------------
// Kin_simSmoothing3
// ---------------------------------------------------------------------------

// Non-zero: polyFit builds cubic Hermite coefficients, else quintic ones; 0 unless the user
// switches it. Read by polyFit only: the smooth readers follow the coefficients' shape.
extern int Kin_simSmoothing3;

// ---------------------------------------------------------------------------
// KineticTrace
// ---------------------------------------------------------------------------

// A run of time points (columns), each holding `rows` values stored contiguously,
// with optional sigmas, time derivatives, keyed attributes and smoothing coefficients.
class KineticTrace {
public:
    // Current version of the binary record.
    enum { KineticTrace_Version = 20100919 };

    ZHashTable attributes;  // keyed attributes; first member, reached directly by other code
    int rows;               // values per time point
    int cols;               // time points in use
    int colsAlloced;        // column capacity of time, data, sigma and derivs
    int last;               // column found by the previous time lookup
    int useLast;            // 1: lookups start from and update `last`
    double* time;           // time of each column
    double* rowCoords;      // one coordinate per row (e.g. wavelength), or null
    double* data;           // value of row r at column c is data[c * rows + r]
    double* sigma;          // same shape as data, or null
    double* derivs;         // same shape as data: time derivative of each value
    ZTLPVec<ZMat> polyMat;  // interpolation coefficients, one matrix per row
    // What the trace holds, as a key for results derived from it (a plot's thinned
    // vertices): serial is this trace's own, never shared with any other trace of the
    // process (one made later at the same address included), and revision changes with
    // every member that changes the trace. Whoever writes time, data or polyMat through
    // the raw pointers calls touch() after it.
    const unsigned long long serial;
    unsigned revision;

    // Construction and sizing
    KineticTrace();
    KineticTrace(int rows, int colsAlloced);
    ~KineticTrace();
    KineticTrace(const KineticTrace&) = delete;
    KineticTrace& operator=(const KineticTrace&) = delete;

    void init(int rows, int colsAlloced, int withSigma, int withRowCoords);
    // init for sizes that come from outside: 0, the trace left empty, when the memory
    // cannot be had.
    int initChecked(int rows, int colsAlloced, int withSigma, int withRowCoords);
    void zeroInit(int rows);
    void clear();
    void growColsAlloced(int n, int withSigma);
    // Capacity of exactly newAlloc columns (no fewer than now), for a caller that
    // bounds what the trace may take.
    void growColsAllocedTo(int newAlloc, int withSigma);

    // Building
    void add(double t, double* values, double* derivatives, double* sigmas);
    void addCol(double* column);
    void set(int timeIndex, int row, double value);
    void set(int timeIndex, int row, double t, double value, double* sigma);
    int insertRange(KineticTrace& src, double t0, double t1, double newStart, double scale,
                    double offset, double tol);
    int insertGapForRange(int n, double start, double end, double tol);
    double scaleData(double f);
    void copyDerivsToData(int row);

    // Copying
    void copy(KineticTrace& src);
    void copyRange(KineticTrace& src, double t0, double t1);
    void copyTime(KineticTrace& src);
    void copyRow(KineticTrace& src, int srcRow, int dstRow, int withTime);
    void stealOwnershipFrom(KineticTrace& src);
    void mul(ZMat& a, KineticTrace& b);

    void touch() { revision++; }

    // Access
    double* getColPtr(int c) { return data + (long)c * rows; }
    double* getLastColPtr() { return data + (long)(cols - 1) * rows; }
    double* getDerivColPtr(int c) { return derivs + (long)c * rows; }
    int findClosestDataCol(double value, int row);
    int sameTimeEntries(KineticTrace& other);

    // Bounds and counts
    int getBounds(double& tMin, double& tMax, double& vMin, double& vMax, int reset);
    int getBoundsForRow(int row, double& vMin, double& vMax, int reset);
    int getBoundsForRange(int row, double& vMin, double& vMax, double t0, double t1, int reset,
                          int useDerivs);
    int getBoundsRowCoords(double& min, double& max, int reset);
    int getCountInRange(double t0, double t1, int* first, int* lastIndex);
    int getMinNonzeroTime(double& tMin, int reset);
    double getMinStepSize();

    // Weighting
    double getSigma(int timeIndex, int row, normalizeType type, double d);
    double getSigmaAvg(int timeIndex, int row, int n);
    normalizeType getSigmaBestNormalizeTypeAvailable();
    // The weighting a fit gives the trace: its "sigmaNormalizeTypeForFit", or without one
    // the best its data allow.
    normalizeType weightingForFit();

    // Interpolation and smoothing
    int findClosestTimeCol(double t);
    double getElemLERP(double t, int row);
    void getColLERP(double t, double* out);
    void cubicFit();
    double getElemCubic(double t, int row);
    void getColCubic(double t, double* out);
    void polyFit();
    // Hands this trace's coefficient matrices to `to`, whose next fit reshapes them in
    // place of allocating new ones; this trace keeps none.
    void passCoefficientsTo(KineticTrace& to);
    double getElemSLERP(double t, int row);
    void getColSLERP(double t, double* out);

    // Binary record and text export
    int saveBinary(FILE* f);
    int loadBinary(FILE* f, int swap);
    void saveText(char* path, int row, double step);

private:
    int isDerivativeOnly(int row);
    double lerpAt(int c, double t, int row);
    double cubicAt(int c, double t, int row);
    double quinticAt(int c, double t, int row);
    double smoothAt(int c, double t, int row);  // by the fitted coefficients' shape
    int hasCoefShape(int row, int matRows, int matCols);
    // Sizes row r's matrix to matRows x matCols (0 x 0 for a derivative-only row),
    // reusing the matrix already there; the cells are left for the fit to write.
    void shapeCoefficients(int matRows, int matCols);
};
