// kin_duvavovi2.h: the DuvAvovi store: the best fit, one boundary set per parameter, one
// grid per parameter pair, the normalized set, the user's ranges, and its binary record.
//
// Sections:
//   DuvAvoviData - the store, its locks, its small queries (kin_duvavovi2.cpp), its
//                  record (kin_duvavovi2_record.cpp) and its text report
//                  (kin_duvavovi2_report.cpp)
//   Globals      - the one store
#pragma once

#include <pthread.h>

#include <atomic>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "fitdata.h"
#include "kin_duvavovi_plotdata.h"
#include "pmutex.h"
#include "zhashtable.h"

// What a DuvAvovi run reads of the program's settings and of the store's "settings" table,
// taken when the run is requested: the run and its boundary and grid jobs read only this
// copy. Each starts at its setting's initial value.
struct DuvAvoviSettings {
    float searchMultiple = 1.25f;      // factor of each boundary search step
    double searchMultMin = 0.001;      // search range: these multiples of the best value
    int searchMultMax = 10;
    double maxParameterValue = 1e15;   // refits beyond it are out of range
    int paramsInRange = 0;             // out of range: outside the search range instead
    int refineFits = 0;                // each refit is refined up to five times
    int sampleInterior = 1;            // empty bins of a boundary set are sampled
    int gridSteps = 10;                // bins per grid axis
    float normPlotTolerance = 1.1f;    // chi2 ratio limit of the normalized set
    int pool = 1;                      // boundary and grid jobs go to the worker pool
    int calcLBoundDetail = 0;          // serial runs refit below each grid's lowest bins
    int unionBounds = 0;               // grids span both boundary sets' ranges
    int userRanges = 0;                // the table's "enabled": the user's ranges are sampled
    std::map<std::string, double> ranges;  // the table's "%s-MIN" and "%s-MAX" entries
    FitSettings fit;                   // the settings of every refit
};

// The settings a DuvAvovi search requested now runs with: the "Kin_" settings, the fit
// settings (fitSettingsFromTuning) and gDuvAvoviData's table. Main thread only.
DuvAvoviSettings duvAvoviSettingsFromTuning();

// The growth of one grid in rounds. A round refits every empty bin next to a fit below the
// chi2 limit, each from its neighbour of lowest chi2; the refits of a round do not depend
// on one another, so they may run at once, and they join the grid in the order they were
// planned, so that the grid is the same whichever finished first and however many
// workers ran them.
struct DuvAvoviGridGrowth {
    GridSet* grid = nullptr;
    char p1[PARAMNAME_MAXLEN] = "";
    char p2[PARAMNAME_MAXLEN] = "";
    double limit = 0;                  // fits at or above this chi2 are not grown from
    double startTime = 0;
    std::vector<FitData*> steps;       // this round's refits, in planned order
    std::atomic<int> left{0};          // refits of this round still to finish
};

// A boundary search whose two directions run as two jobs: the downward search fills the
// boundary set itself, the upward one a set of its own that joins it once both are done,
// in the order a search of both directions in turn gives. No upward attempt starts from a
// downward fit (those lie on the other side of the best value); the upward end tests that
// count the downward fits wait until the downward search has added enough or ended.
struct DuvAvoviBoundarySplit {
    FitSet* set = nullptr;          // the best-fit copy and the downward fits
    FitSet* upper = nullptr;        // a best-fit copy of its own and the upward fits
    char name[PARAMNAME_MAXLEN] = "";
    double low = 0, high = 0, t = 0;
    std::atomic<int> left{2};       // directions still searching
    PMutex mutex;                   // guards lowerFits and lowerDone
    pthread_cond_t changed = PTHREAD_COND_INITIALIZER;
    int lowerFits = 0;              // fits the downward search has added so far
    int lowerDone = 0;              // the downward search has ended

    DuvAvoviBoundarySplit() = default;
    DuvAvoviBoundarySplit(const DuvAvoviBoundarySplit&) = delete;
    DuvAvoviBoundarySplit& operator=(const DuvAvoviBoundarySplit&) = delete;
    ~DuvAvoviBoundarySplit() { pthread_cond_destroy(&changed); }
    // Called by the downward search.
    void lowerAdded(int fits, int done);
    // 1 when the downward search adds (or has added) at least n fits.
    int lowerAddedAtLeast(int n);
};

// The confidence-contour store and engine; one instance, gDuvAvoviData.
struct DuvAvoviData {
    enum { DuvAvoviData_Version = 20120827 };

    FitData bestFit;                       // the fit explored; its chi2 is the best chi2
    ZHashTable settings;                   // "enabled", "%s-MIN", "%s-MAX"
    ZHashTable boundaryFitSets;            // parameter name -> FitSet* (owned)
    ZHashTable gridFitSets;                // "%s vs %s" -> GridSet* (owned)
    std::atomic<int> boundariesComplete;   // every boundary set of the last run is done
    std::atomic<int> gridsComplete;        // every grid of the last run is done
    std::atomic<double> chi2Min;           // smallest accepted chi2
    std::atomic<double> chi2Max;           // largest accepted chi2
    FitSet normalizedBoundaryFitSet;       // near-best boundary fits, scaled by their maxima
    DuvAvoviPlotData duvAvoviPlots;        // the user's scatter plots
    std::atomic<int> stale;                // the results no longer describe the model
    PMutex boundaryMutex;                  // guards boundaryFitSets
    PMutex gridMutex;                      // guards gridFitSets
    // Guards bestFit's parameter records and chi2 where a run replaces them (as it starts
    // and as it ends, on its own thread) against the window's reads while it draws. The
    // innermost lock: taken after the store's and a set's mutex, nothing while it is held.
    // The run's jobs only read bestFit, between those two writes, and need no lock.
    PMutex bestFitMutex;
    double chi2Floor = 0;                  // smallest denominator of chi2Ratio for this run
    // The settings of the run in progress (or the last one): set as it starts, read by its
    // jobs, never by the main thread.
    DuvAvoviSettings run;
    // Records owning a pair of compiled model copies of the best fit's model that no grid
    // refit uses now. A refit borrows one, so that refits running at once never share a
    // model; they are made as needed and released when the run ends.
    PMutex engineMutex;
    std::vector<FitData*> engines;
    // Grids of the run requested so far, by the bestFit positions i < j of their pair (at
    // i * count + j). With gridsEarly set, a boundary job that files its set requests the
    // grids it completes, so that they grow while other boundaries are searched.
    PMutex gridStartMutex;
    std::vector<char> gridsStarted;
    std::atomic<int> gridsEarly{0};
    // The range of each parameter's values that its boundary search reached, noted as the
    // search ends, before its interior samples (which lie inside it) and before its set is
    // filed: a grid's range on a parameter is that range, so a grid of two searched
    // parameters starts from these notes. Guarded by gridStartMutex; emptied as a run starts.
    std::map<std::string, std::pair<double, double>> searchedRanges;

    DuvAvoviData();
    ~DuvAvoviData();
    DuvAvoviData(const DuvAvoviData&) = delete;
    DuvAvoviData& operator=(const DuvAvoviData&) = delete;

    // --- store (kin_duvavovi2.cpp) -----------------------------------------------------
    void clear();
    void clearBoundaries();
    void clearGrids();
    bool containsData();
    int paramsInDuvAvovi();
    bool paramInDuvAvovi(const char* name, int all);
    FitSet* boundaryFitSet(const char* name);
    GridSet* gridFitSet(const char* a, const char* b);
    // The pair's grid (either order of the names); the caller holds gridMutex.
    GridSet* gridFitSetLocked(const char* a, const char* b);
    // Calls read with the pair's grid, holding the grid table's lock, so that no clear,
    // refile or drop deletes the grid meanwhile, and then the grid's own, under which its
    // worker empties, lays out and fills it. Nothing when the pair has no grid.
    template <class Read>
    void readGrid(const char* a, const char* b, Read read) {
        PMutexLock table(gridMutex);
        GridSet* g = gridFitSetLocked(a, b);
        if (!g) return;
        PMutexLock own(g->mutex);
        read(*g);
    }
    bool containsScatterPlots() { return duvAvoviPlots.plots.count > 0; }
    PlotData* newScatterPlot(double t, char** names) { return duvAvoviPlots.newScatterPlot(t, names, this); }
    // Widens chi2Min and chi2Max to chi2 without losing another thread's update.
    void widenChi2Range(double chi2);
    // Files set under name, replacing (and deleting) one filed before.
    void fileBoundaryFitSet(const char* name, FitSet* set);
    void fileGridFitSet(const char* p1, const char* p2, GridSet* grid);

    // --- computation (kin_duvavovi2_compute.cpp) ---------------------------------------
    // The search from fit with the chi2 tolerance value and the run's settings.
    void computeDuvAvovi(FitData& fit, double value, const DuvAvoviSettings& settings);
    FitSet* computeBoundaryFitSet(const char* name, double low, double high, double t);
    // The set with its best-fit copy, before any search; then the interior samples and the
    // final sort.
    FitSet* beginBoundaryFitSet(const char* name, double low, double high, double t);
    void endBoundaryFitSet(const char* name, FitSet* set);
    // With split, one direction of a search whose directions run as two jobs.
    void searchBoundary(const char* name, FitSet* set, double t, double low, double high, bool lower,
                        DuvAvoviBoundarySplit* split = nullptr);
    void sampleInterior(const char* name, FitSet* set, int bins);
    void sampleLinearRange(const char* name, FitSet* set, double low, double high);
    void computeNormalizedBoundaryFitSet(double limit);
    FitData* getBestFitInDuvavovi();
    bool isWellConstrained(int* count);
    bool canResume();
    // chi2 / best chi2 with the best chi2 floored above 0 (exact data would give
    // infinite ratios).
    double chi2Ratio(double chi2);
    // Sets chi2Floor from bestFit: 0 unless the best chi2 is 0.
    void updateChi2Floor();

    // --- grids and thresholds (kin_duvavovi2_grid.cpp) -------------------------------
    void computeGrids(int n);
    // Requests the grids of name with every parameter whose boundary set is filed or whose
    // search range is noted (pooled runs with gridsEarly set).
    void startGridsWith(const char* name);
    // Notes the range of name in set, whose search has ended, and starts the grids it
    // completes; only when grids take their ranges from the parameters' own sets (not
    // unionBounds), since interior samples may widen the other parameters' ranges.
    void noteSearchedRange(const char* name, FitSet* set);
    // Removes the grids one of whose boundary sets is not filed: a grid started from noted
    // ranges outlives a boundary set that a stop discarded.
    void dropGridsWithoutBoundaries();
    // The noted range of name; false when none was noted.
    bool searchedRange(const char* name, double& lo, double& hi);
    // Requests the grid of the pair at positions i < j unless it was or is complete; the
    // caller holds gridStartMutex.
    void startGridOfPairLocked(int i, int j, int n);
    // Lays out the grid and grows it on this thread, round by round.
    GridSet* computeGridFitSet(const char* p1, const char* p2, int n, GridSet* grid);
    // Lays out and seeds the grid and plans its first round; null when there is nothing
    // to grow (a grid made here is then filed all the same, or deleted when it has no fit).
    DuvAvoviGridGrowth* beginGridGrowth(const char* p1, const char* p2, int n, GridSet*& grid);
    // Plans the next round; returns its number of refits (0: the grid is done).
    int planGridRound(DuvAvoviGridGrowth& g);
    // Refits step i of the round on a borrowed model copy.
    void runGridStep(DuvAvoviGridGrowth& g, int i);
    // Files the round's refits in planned order; false when growth must end (a cancel
    // or a failed refit).
    bool finishGridRound(DuvAvoviGridGrowth& g);
    // Detaches the grid's fits from the borrowed model copies and releases the growth.
    void endGridGrowth(DuvAvoviGridGrowth* g);
    FitData* borrowEngine();
    void returnEngine(FitData* engine);
    // Releases the model copies of grid refits; no refit may run.
    void releaseEngines();
    // Serial runs only: refits just below the grid's lowest column and row.
    void sampleLowerBoundDetail(GridSet* grid);
    int pairCount();
    void getParamNamesByPairIndex(int k, char** a, char** b);

    // --- the window's reads of bestFit, under bestFitMutex (kin_duvavovi2.cpp) ----------
    // Copies: a run may free the records as soon as the lock is let go.
    std::string bestFitParamName(int fitIndex);  // "" when there is none
    double bestFitValue(const char* name);       // 0 when there is none
    double bestFitChi2();
    // The names of pair k; false when there is none.
    bool bestFitPairNames(int k, std::string& a, std::string& b);
    // The names of the parameters in the fit, in parameter order.
    std::vector<std::string> bestFitUsedParamNames();
    // The fitted parameters in fit-index order, with whether the fit uses each and its type.
    struct BestFitParam {
        std::string name;
        int used, type;
    };
    std::vector<BestFitParam> bestFitFittedParams();
    // paramsInDuvAvovi() of the best fit, 0 without one.
    int bestFitParamsInDuvAvovi();
    // The least (greatest) value of name among the stored fits within threshold, over the
    // boundary sets and, with grids, the grids; every fit is scanned and no set reordered
    // (sorted is kept for callers and no longer needed).
    double getMinParamValueForChi2Threshold(const char* name, double threshold, FitData** out, bool grids,
                                            bool sorted);
    double getMaxParamValueForChi2Threshold(const char* name, double threshold, FitData** out, bool grids,
                                            bool sorted);
    FitSet* createFitSetForChi2Threshold(double ratio, int copy);

    // --- record (kin_duvavovi2_record.cpp) --------------------------------------------
    // 1 when a record of a known version was read whole. On failure the store is left
    // empty (not stale) so that no half-read set survives.
    int loadBinary(FILE* file);
    // 1 when the whole record was written.
    int saveBinary(FILE* file);

    // --- text report (kin_duvavovi2_report.cpp) -----------------------------------------
    // The tables the DuvAvovi plotting script reads; 1 when the whole file was written,
    // else 0 and a file that was there stays as it was.
    int saveText(const char* path);
    // The same report as a text in memory, for an export that writes it away from the
    // main thread; 1 when the whole report was made.
    int reportText(std::string& out);
};

// The one store.
extern DuvAvoviData gDuvAvoviData;

// chi2 to colour-scale value between the store's chi2Min and chi2Max.
double invertNormalize(double chi2, double min, double max);

// 1 when the run was asked to stop: the global stop flag or the calling job's token.
int duvAvoviCancelled();
// Makes dst a copy of src with two new compiled model copies of its own; the copies of a
// run are made one at a time, since copying reads src's model.
void duvAvoviCopyWithModels(FitData& dst, FitData& src);
// Gives dst (an empty record) two new compiled model copies of src's model, owned by dst.
void duvAvoviCopyModels(FitData& dst, FitData& src);
// Refits fd silently as DuvAvovi does, with the run's fit settings and optional
// refinements, or evaluates it at its initial values when nothing is left to fit. The
// search's best fit (bestFit 1) is iterated until finer differences gain nothing either.
void duvAvoviRefit(FitData& fd, const DuvAvoviSettings& settings, int bestFit = 0);

// 1 when a refit ran past what a double holds (a non-finite chi2 or value); the
// solver's return value is an iteration count and says nothing about this.
int duvAvoviFitOverflowed(FitData& fd);

// The name a 20080609 record gives reaction n's rate ("k+" then the character '0' + n)
// in today's form ("k+%d"); names whose third character is a digit come back unchanged.
void duvAvoviConvertOldRateName(const char* old, char* out, int outLen);
