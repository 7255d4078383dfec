// fitdata.h: the records of a fit: its parameters, the fit itself, sets and grids of many fits,
// and the fitter's view of a fit as a vector.
//
// Sections:
//   ParamInfo      - one fit parameter: constraint, ratio link, bounds, results, binary record
//   Weighting names - display names of the residual weighting modes
//   fitDataContext - which observables of one experiment take part in a fit, and where their data are
//   Residual layout - the one walk over the fitted points that residuals, Jacobian rows and data
//                    vectors share (fitdata_layout.cpp)
//   FitData        - one fit: its systems, kind, weighting, parameter tables, results and properties;
//                    the parameter vector, bounds and covariance (fitdata_vector.cpp), the binary
//                    record and printout (fitdata_record.cpp)
//   FitSet, GridSet - lists of many fits, sorted, queried and placed on a grid (fitdata_sets.cpp)
#pragma once

#include <atomic>
#include <cstdio>
#include <string>

#include "kineticbase_trace.h"
#include "pmutex.h"
#include "zhash2d.h"
#include "zhashtable.h"
#include "zmat.h"
#include "ztl.h"

class KineticSystem;
class KineticExperiment;

// ---------------------------------------------------------------------------
// ParamInfo
// ---------------------------------------------------------------------------

// Room for a parameter name and its terminator.
const int PARAMNAME_MAXLEN = 32;

// Kind of quantity of a fit parameter, assigned by the fit set-up (1 rate constant).
typedef int paramType;

// How the fitter may vary a parameter.
enum constraintType : int {
    CT_FREE = 0,         // x = v
    CT_NONNEGATIVE = 1,  // v = x squared
    CT_RATIO = 2,        // follows its master at a fixed ratio, not varied
    CT_FIXED = 3,        // held at its initial value, not varied
    CT_NONPOSITIVE = 4,  // v = minus x squared
    CT_BOUNDED = 5,      // x within [lb, ub]; a log-parametrised rate fits ln v
};

// One fit parameter; a plain record copied byte for byte.
struct ParamInfo {
    // Current version of the binary record.
    enum { ParamInfo_Version = 20171024 };

    char name[PARAMNAME_MAXLEN];                  // unused bytes are zero
    double initValue;                             // starting value of the next fit
    ::paramType paramType;                        // kind of quantity
    constraintType constraint;                    // how the fitter varies it
    char ratioMasterParamName[PARAMNAME_MAXLEN];  // master of a CT_RATIO parameter
    double ratio;                                 // own value / master's value
    double lb, ub;                                // bounds in the fitter's coordinates
    int fitIndex;                                 // slot in the fitter's vector, -1 not varied
    double bestFitVal;                            // result of the last fit
    double bestFitValLast;                        // bestFitVal before the last update
    double covarStdError;                         // standard error of bestFitVal

    ParamInfo();
    // A name of PARAMNAME_MAXLEN characters or more is a programming error: callers
    // check names from users first (fitParamNameFits).
    ParamInfo(const char* name, double value, ::paramType type, constraintType constraint);
    ParamInfo(const ParamInfo& src);
    ParamInfo& operator=(const ParamInfo& src);

    void clear();
    void copy(const ParamInfo& src);
    // 1 unless the parameter is CT_RATIO or CT_FIXED.
    int usedByFit() const;
    // Makes this parameter follow master. A ratio that is not at least 0 (the two
    // start with opposite signs) is refused with a trace-log line: the parameter
    // stays as it was and 0 is returned.
    int setRatioMaster(ParamInfo* master);
    std::string to_debug_string();
    // 1 when the whole record was written.
    int saveBinary(FILE* file);
    // 1 when a record of an accepted version was read whole; otherwise 0 and the
    // parameter is unchanged.
    int loadBinary(FILE* file, int swap);
};

// Makes every entry of list other than master follow master (the first entry when
// master is null). Entries whose link is refused stay unlinked. Returns the number refused.
int setupRatioConstraints(ParamInfo** list, int n, ParamInfo* master);

// 1 when name fits a parameter name; otherwise 0 and a trace-log line that names
// what the name was made from (what, e.g. "reagent").
int fitParamNameFits(const char* name, const char* what, const char* source);

// The fit parameter name of an initial concentration ("%s_e%d_m%d" with the model
// name, the experiment's id and the mixing step's id), whatever its length: the
// fit set-up checks it with fitParamNameFits, naming the reagent.
std::string fitInitCondParamName(const char* name, int experimentId, int mixstepId);

// ---------------------------------------------------------------------------
// Weighting names
// ---------------------------------------------------------------------------

// Display names of normalizeType -1 .. 6, entry t + 1.
extern const char ntString[8][32];

// The name of one weighting mode; t must lie in -1 .. 6.
const char* getNormalizeTypeString(normalizeType t);
// Names of the distinct modes of a list, joined by blanks (invalid ones marked
// "bugbugbug"), in a buffer of the calling thread that its next call overwrites.
char* getNormalizeTypeString(v2::ZTLVec<normalizeType>& list, int* count);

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
    // Fills the context from the experiment for a fit of simulated (DT_SIMULATED) or
    // measured (DT_EMPIRICAL) data; the number of fitted points, 0 on failure with a
    // trace-log line. Defined with the plug-in's fit set-up (kin_fit_setup.cpp), which
    // reads the plug-in's options.
    int setupFitForExperiment(int typeOfDataToFit, KineticExperiment* experiment);
};

// ---------------------------------------------------------------------------
// Residual layout
// ---------------------------------------------------------------------------

// One fitted point as the walk hands it over.
struct FitPoint {
    int row;              // index in the residual vector
    int experiment;       // experiment index in the fit system
    int slot;             // observable slot
    int k;                // point within the slot's run
    int column;           // column of trace
    KineticTrace* trace;  // the slot's data trace
    int dataRow;          // row of trace
    double t;             // time of the point, -1 past the trace's end
    double y;             // data value
};

// What the walk returns from FitLayoutVisitor::experiment.
enum { FIT_WALK_POINTS = 0, FIT_WALK_BLOCK = 1, FIT_WALK_STOP = 2 };

// Callbacks of walkFitLayout; the defaults visit every point.
struct FitLayoutVisitor {
    virtual ~FitLayoutVisitor() {}
    // Before experiment index e starting at residual row: FIT_WALK_POINTS to visit its
    // points, FIT_WALK_BLOCK when its entries are one block of blockSize filled
    // elsewhere, FIT_WALK_STOP to end the walk here.
    virtual int experiment(int e, KineticExperiment* x, int row, int& blockSize) {
        (void)e, (void)x, (void)row, (void)blockSize;
        return FIT_WALK_POINTS;
    }
    // Before the points of an enabled slot.
    virtual void slot(int e, KineticExperiment* x, int slot) { (void)e, (void)x, (void)slot; }
    virtual void point(const FitPoint& p) = 0;
};

// Walks the residual layout of a fit system: experiments in list order, their enabled
// slots by increasing index, each slot's nPointsToFit points from firstPoint on. Returns
// the number of entries walked, or -1 when the visitor stopped the walk.
int walkFitLayout(KineticSystem* system, FitLayoutVisitor& visitor);

// ---------------------------------------------------------------------------
// FitData
// ---------------------------------------------------------------------------

// Kinds of fit (fitFuncType): none, the empirical functions 1 .. 17, the global model fit.
const int FT_NONE = 0;
const int FT_MODEL = 18;

// What a fit compares with (typeOfDataToFit).
enum { DT_SIMULATED = 1, DT_EMPIRICAL = 2 };

// What the fit engine reads of the program's settings. A fit or DuvAvovi request takes
// them when it is made and the engine reads only this copy, so that the user may change
// the settings while a fit runs on a worker. Each starts at its setting's initial value.
struct FitSettings {
    int whichFitter = 1;              // 1 levmar; 2 or more: empirical fits weight by normalizeType
    int levmarBox = 0;                // fitted parameters keep within bounds
    int levmarLn = 0;                 // bounded rates are fitted as logarithms
    int levmarCycle = 0;              // thermodynamic cycles constrain a bounded model fit
    int levmarLinear = 0;             // path constraints constrain a bounded model fit
    int levmarMaxIter = 500;          // iterations of one levmar run
    double levmarInitialMu = 1e-4;    // levmar's opts[0] .. opts[3]
    double levmarTol1 = 1e-8;
    double levmarTol2 = 1e-8;
    double levmarTol3 = 1e-12;
    float finiteDiffScale = 0.1f;     // relative step of the model Jacobian
    int smallRateScaling = 1;         // smaller steps for small values
    double minParamDelta = 1e-4;      // a smaller step gives a zero Jacobian column
    int refitCount = 0;               // successive refits: each divides the step by 10, twice at most
    int useSLERP = 1;                 // data are read with the smooth interpolation
    double sampleFudge = 1;           // scale of the sample times of initial guesses
    int polynomialDegree = 3;         // degree of the polynomial empirical function
    double concentrationBoundaryPercent = 5;  // bounds of fitted starting concentrations, in percent
    int verbose = 0;                  // trace every evaluation
    int duvAvoviBestFit = 0;          // a DuvAvovi search's refit of its best fit
};

// One fit: systems, parameters (owned), results and status properties.
struct FitData {
    // Current version of the binary record.
    enum { FitData_Version = 20110523 };

    std::atomic<int> busy;         // 1 while a fit runs on this record; read from any thread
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
    // How finely *jacobian tells directions apart: with its columns scaled to length 1, a
    // singular value below this times the largest is within the Jacobian's own error of 0.
    // kJacobianRoundingTolerance unless the fit says its Jacobian is coarser; reset by clear.
    double jacobianTolerance;
    // Why *jacobian could not be computed (its cells are then NaN), or null; a static text, said
    // in "undeterminedWhy". Reset by clear.
    const char* jacobianFailure;
    int logRates;                  // bounded rates are fitted as logarithms
    int residualSign;              // residuals are data minus model
    int fnCount;                   // residual evaluations of the current fit
    int jacCount;                  // Jacobian evaluations of the current fit
    FitSettings settings;          // what the engine reads of the settings; kept by clear, not saved

    FitData();
    // A copy that shares src's systems.
    FitData(FitData& src);
    ~FitData();
    FitData(const FitData&) = delete;
    FitData& operator=(const FitData&) = delete;

    // --- lifecycle and systems ---------------------------------------------------
    // Back to an empty record; owned systems are deleted. forceNormalizeType, the
    // evaluation counters and the settings stay.
    void clear();
    // Clears this record and copies src into it; the systems as setupKineticSystems.
    void copy(FitData& src, KineticSystem* fitSystem, KineticSystem* jacobianSystem,
              bool ownCopies);
    // Shares src's systems (nulls stand for src's) or, with copySystems, fills the
    // caller's new systems with copies of src's and owns them.
    void setupKineticSystems(FitData* src, KineticSystem* fit, KineticSystem* jac,
                             bool copySystems);
    void clearFitSystem();

    // --- parameters -----------------------------------------------------------------
    // 1 when added; 0 and a trace-log line when the name does not fit a parameter name.
    int addParameter(const char* name, double value, ::paramType type, constraintType constraint);
    ParamInfo* paramByName(const char* name);
    ParamInfo* paramByOrder(int position);
    ParamInfo* paramByFitIndex(int fitIndex);
    // fitIndex of the named parameter, -2 when there is none.
    int fitIndexByParamName(const char* name);
    int paramCount(::paramType type, int onlyFitted, int withRatios);
    // Number of parameters (positions 0 .. n-1).
    int paramTotal() { return paramsByOrder.numRecords; }
    void clearParams();
    void copyParams(FitData& src);
    // Exchanges every field but name and fitIndex.
    void swapParamDataPreservingNames(ParamInfo* a, ParamInfo* b);
    void copyBestFitValuesToInitialValues();
    void resetBestFitValueLast();
    void clearConstraintType(constraintType ct);
    // Ratio groups 2 .. 255 of the model's parameters; a link refused for opposite
    // signs leaves that parameter free. Returns the number refused.
    int setupParamRatioConstraintsFromSystem(KineticSystem& system);

    // --- exchange with a model --------------------------------------------------------
    void copyValuesToKineticSystem(KineticSystem& system, int useBestFit);
    void copyBestFitValuesToKineticSystem(KineticSystem& system);
    void copyInitialValuesToKineticSystem(KineticSystem& system);

    // --- the fitter's vector (fitdata_vector.cpp) ----------------------------------
    int createParamVectorFromParams(double** vec, int useBestFit);
    int createParamBoundsVectors(double** lower, double** upper);
    void updateParamsFromParamVector(const double* x);
    void computeRatioParamValues();
    // Also puts "undeterminedWhy" in properties: a line per varied parameter whose error
    // the covariance cannot give, saying why (it does not change the fit, or it is tied to
    // another); absent when every error is determined.
    // A direction of the parameters that the Jacobian (columns scaled to length 1) cannot
    // tell from none, its singular value below jacobianTolerance times the largest, leaves
    // the parameters that take part in it undetermined: their rows and columns of the
    // covariance are NaN, and the others' covariance is that of the determined directions (a
    // pseudo-inverse cut off there). A column of exact zeros (the fit holds a parameter whose
    // column is within the simulation's noise) is such a direction of its own. Columns of any
    // size count alike: only their directions matter. A variance the single-precision
    // covariance cannot hold (beyond its largest number, or below its smallest normal one) is
    // undetermined too, with that reason: it would read as a wrong number (capped, or 0).
    void computeCovarFromJacobian(const double* x, const double* jac, int transposed);
    // An error the covariance cannot give (a variance not above 0 from a singular matrix's
    // rounding, or not finite) is NaN: undetermined, never a number.
    void updateParamErrorsFromCovar(double scale);
    double* getDataToFit(double* vec);

    // --- printout and record (fitdata_record.cpp) -----------------------------------
    void print();
    // 1 when the whole record was written.
    int saveBinary(FILE* file);
    // 1 when a record of an accepted version was read whole; otherwise 0 and the
    // record is unchanged. Parameters are added to those already held.
    int loadBinary(FILE* file, int swap);

  private:
    // Files p under its name and position, and under its fitIndex unless that is -1.
    void fileParam(ParamInfo* p, int position);
    // Moves every parameter and result of a freshly loaded record into this one.
    void takeLoaded(FitData& loaded);
};

// The tolerance of a Jacobian known to rounding only (an analytic one): the square root of the
// machine precision, below which the singular values of J^T J are rounding.
const double kJacobianRoundingTolerance = 1.4901161193847656e-08;

// dv/dx of a parameter's value v with respect to its fitter variable x (2x for
// CT_NONNEGATIVE, -2x for CT_NONPOSITIVE, e^x for a rate fitted as a logarithm, else 1).
double fitParamValueDerivative(const FitData& fd, const ParamInfo& p, double x);

// 1 when some experiment of the system has measured data.
int jacSystemHasData(KineticSystem* system);

// Reads a record's element count: 1 when it was read and the file can still hold
// that many elements of at least minBytesEach bytes, so that a damaged count never
// sizes an allocation or a loop.
int fitRecordReadCount(FILE* file, int swap, int& count, long minBytesEach);

// ---------------------------------------------------------------------------
// FitSet, GridSet
// ---------------------------------------------------------------------------

// A growable, mutex-guarded list of fits that it owns, with properties and a sort key.
struct FitSet {
    // Current version of the binary record.
    enum { FitSet_Version = 20080407 };

    ZHashTable properties;   // "name", "tolerance" and the search's keys
    FitData** ppFitData;     // the fits in list order
    int arraySize;           // slots of ppFitData
    int fitCount;            // fits in the list
    char sortKey[32];        // "Chi2" or a parameter name; empty: not sorted
    PMutex mutex;            // guards the list while a worker fills it

    FitSet();
    ~FitSet();
    FitSet(const FitSet&) = delete;
    FitSet& operator=(const FitSet&) = delete;

    // With deleteFits the fits are deleted, else handed back to their other owner.
    void clear(bool deleteFits);
    void addFit(FitData* fit, int callerHoldsLock);
    // Appends a copy of src (sharing its systems) that starts at src's best fit.
    FitData* allocFit(FitData& src);
    void sortByValue(const char* key);
    double getSortValue(int index, FitData** list);
    double getMinValue();
    double getMaxValue();
    FitData* getNearestByValue(double v);
    void getHistogram(int* bins, int n);
    void dump(const char* key);
    // 1 when the whole record was written.
    int saveBinary(FILE* file);
    // 1 when the whole record was read; otherwise 0 and the set is unchanged.
    int loadBinary(FILE* file, int swap);

    // Takes over other's fits, properties and sort key; other is left empty.
    void takeFrom(FitSet& other);
};

// Fits on a square grid over the best-fit values of two parameters; the FitSet it
// starts with holds the grid's fits and, in its properties, the grid's description.
struct GridSet : FitSet {
    // Current version of the binary record.
    enum { GridSet_Version = 20080617 };

    ZHash2D spatialHash;            // one element per filed fit, payload the FitData
    FitSet lowerBoundsDetailP1;     // extra fits along the first column
    FitSet lowerBoundsDetailP2;     // extra fits along the first row

    GridSet();
    ~GridSet();
    GridSet(const GridSet&) = delete;
    GridSet& operator=(const GridSet&) = delete;

    void clear(bool deleteFits);
    void initSpatialHash(int n, double xMin, double xMax, double yMin, double yMax);
    void clearSpatialHash();
    void addFit(FitData* fit, double x, double y);
    FitData* fitFromCoords(double x, double y);
    bool hasEmptyNeighbor(FitData* fit, FitData** start);
    bool isComplete(double chi2Limit, double ignored);
    bool lowerBoundsDetailCriteria(double chi2Limit);
    GridSet* createShadowGridWithBoundaryFeatures(FitSet* first, FitSet* second);
    int saveBinary(FILE* file);
    // 1 when the whole record was read; otherwise 0 and the grid is unchanged.
    int loadBinary(FILE* file, int swap);

  private:
    // The cell coordinates of a fit: its best-fit values of the two grid parameters.
    bool fitCoords(FitData* fit, float& x, float& y);
    void fileInHash(FitData* fit, float x, float y);
};
