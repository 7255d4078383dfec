// fitdata.h: the fit records that every experiment carries: its fit context and its own fit record.
//
// Sections:
//   fitDataContext - which observables of one experiment take part in a fit, and where their data are
//   FitData        - one fit: its systems, kind, weighting, parameter tables, results and properties
//
// The kinetic core only constructs, clears, copies and destroys these; the fitting
// code fills them.
//
// Threads: A fit context and fit record belong to their experiment; they carry no lock and are
// used under the locks the experiment's users hold (its structure mutex for copies).
#pragma once

#include "kineticbase_trace.h"
#include "zhashtable.h"
#include "zmat.h"

class KineticSystem;

// Number of observable slots of a fit context.
const int FDC_FITOBSERVABLES_MAX = 32;

// ---------------------------------------------------------------------------
// fitDataContext
// ---------------------------------------------------------------------------

// Per-experiment fit set-up; plain data apart from the evaluation traces it owns.
struct fitDataContext {
    int nObservables;                                  // observable slots in use
    int observableFitEnabled[FDC_FITOBSERVABLES_MAX];  // non-zero: the slot is fitted
    int spareFitFlags[FDC_FITOBSERVABLES_MAX];         // cleared only on a full reset
    int nPointsToFit[FDC_FITOBSERVABLES_MAX];          // fitted points per slot
    int firstPoint[FDC_FITOBSERVABLES_MAX];            // first fitted column per slot
    double windowBegin;                                // fit window start (time)
    double windowEnd;                                  // fit window end (time)
    double* spectralResiduals;                         // not owned
    KineticTrace* dataTrace[FDC_FITOBSERVABLES_MAX];   // not owned
    int dataRow[FDC_FITOBSERVABLES_MAX];               // row of dataTrace per slot
    KineticTrace* evalTrace[FDC_FITOBSERVABLES_MAX];   // owned fitted curves

    fitDataContext();
    ~fitDataContext();
    fitDataContext(const fitDataContext&) = delete;
    fitDataContext& operator=(const fitDataContext&) = delete;

    // Deletes every evaluation trace and nulls its slot.
    void clearEvalTraces();
    // Takes every field of src. The evaluation traces become deep copies, so that
    // each context frees only traces of its own.
    void copy(const fitDataContext& src);
};

// ---------------------------------------------------------------------------
// FitData
// ---------------------------------------------------------------------------

// One fit record. Until the fitting code exists a record never holds parameters.
struct FitData {
    int busy;                      // 1 while a fit runs on this record
    KineticSystem* fitSystem;      // the system the fit simulates
    KineticSystem* jacSystem;      // the system the Jacobian is computed on
    bool ownsSystems;              // the record deletes both systems
    int fitFuncType;               // kind of fit, 0 none
    int typeOfDataToFit;           // simulated or measured data
    ::normalizeType normalizeType; // residual weighting of the fit
    int forceNormalizeType;        // the weighting applies to every trace
    ZHashTable paramsByName;       // name -> parameter
    ZHashTable paramsByOrder;      // position -> parameter
    ZHashTable paramsByFitIndex;   // fit index -> parameter
    int nDataPointsToFit;          // residual count
    int contextsSetUp;             // the experiments' contexts were set up for this record
    ZHashTable properties;         // status keys and options
    double chi2;                   // weighted sum of squares at the end of the last fit
    int dof;                       // degrees of freedom of the last fit
    double gammaQ;                 // goodness-of-fit probability
    double sigma;                  // residual scale
    ZMat covariance;               // zmatF32 covariance of the varied parameters
    double* jacobian;              // last Jacobian of a running fit, not owned here
    int logRates;                  // bounded rates are fitted as logarithms
    int residualSign;              // residuals are data minus model
    int fnCount;                   // residual evaluations of the current fit
    int jacCount;                  // Jacobian evaluations of the current fit

    FitData();
    ~FitData();
    FitData(const FitData&) = delete;
    FitData& operator=(const FitData&) = delete;

    // Back to an empty record; owned systems are deleted.
    void clear();
    // Clears this record and copies src into it. With both systems null and
    // ownCopies false the systems of src are shared, not owned.
    void copy(FitData& src, KineticSystem* fitSystem, KineticSystem* jacobianSystem,
              bool ownCopies);
};
