// kineticbase.h: the kinetic model: a system of reagents and reactions and the experiments that run it.
//
// Sections:
//   Binary records    - number helpers shared by the system and experiment records
//   Compiled code     - the compiled programs a system and its experiments own
//   KineticSystem     - reagents, reaction pairs, experiments, parameters, mutexes,
//                       the mechanism text parser, the parameter table and its
//                       vectors, rate dependence on conditions, compiling and
//                       simulating (kineticbase_compile_rates.cpp, kineticbase_simulate.cpp)
//   Series factors    - scale and offset terms of series members' observables
//   KineticExperiment - mixing steps, observables, traces, measured data, fit set-up,
//                       series membership, series parameters and factors, compiled
//                       observables (kineticbase_compile_observables.cpp) and simulation,
//                       residuals and weighting, synthetic data, binary record
//
// Building a simulatable system, in this order (and again after every structural
// edit of reagents, reactions, experiments, mixing steps, series or observables):
//   1. clear() (or a fresh system), then reactionsAddByFullText(text) == 1;
//   2. newExperiment() for each experiment, its mixing steps (newMixstep) and its
//      observable expressions (observableInstructions);
//   3. allocParameterInfo(nullptr) - values, fit flags and links carry over by key;
//      then set parameter values (paramSetReactionRate, paramSetIC, ...);
//   4. compile() - rebuilds the rate code and every observable program; it leaves
//      vmd null (with the reason in mechanismError) for a mechanism too large;
//   5. simulate(all, points), then computeSSEPerObservable per experiment.
// Compiled programs are rebuilt, never patched; loadBinary runs steps 1 to 4 itself.
//
// Threads: the model takes no lock itself. The main thread holds structureMutex
// around every structural edit, parameter re-allocation, load and save; a worker
// holds it for a whole simulation. simulationStateMutex guards every experiment's
// simState. Each thread parses mechanism texts with its own parser state. Texts
// returned in buffers (reaction strings, rate names) belong to the calling thread.
//
// Lock order: a system's structureMutex before its simulationStateMutex; an
// experiment's traceMutex, weightingMutex and measuredMutex only inside them.
#pragma once

#include <atomic>
#include <cstdio>
#include <string>
#include <vector>

#include "fitdata.h"
#include "kineticbase_param.h"
#include "kineticbase_paramtable.h"
#include "kineticbase_trace.h"
#include "pmutex.h"
#include "zhashtable.h"
#include "zintegrator.h"
#include "zmat.h"
#include "ztl.h"
#include "ztmpstr.h"

class KineticExperiment;

// An experiment's simulation state, read and written under the system's
// simulationStateMutex. A simulation moves REQUESTED -> SIMULATING -> SIMULATED and
// leaves alone a state an edit set meanwhile; the per-frame harvest moves SIMULATED
// back to IDLE.
enum KineticSimState {
    SIM_IDLE = 0,        // nothing to do
    SIM_NEEDS = 1,       // edited: must be simulated again
    SIM_REQUESTED = 2,   // handed to a simulation job
    SIM_SIMULATING = 3,  // a worker is integrating it
    SIM_SIMULATED = 4,   // new traces wait for the harvest
};

// ---------------------------------------------------------------------------
// Binary records
// ---------------------------------------------------------------------------

// Bytes between the file position and the end of the file, or -1 when that cannot be
// told (a pipe): readers bound the counts they read by it before trusting them.
long kineticRecordBytesLeft(FILE* file);
// One number in the writer's byte order; 1 when it was read whole (swapped when swap is set).
int kineticRecordReadInt(FILE* file, int swap, int& value);
int kineticRecordReadDouble(FILE* file, int swap, double& value);
// One number in the host's byte order; 1 when it was written.
int kineticRecordWriteInt(FILE* file, int value);
int kineticRecordWriteDouble(FILE* file, double value);

// An attribute that a reader takes from a loaded table, with the type its getter needs;
// pattern may hold one "*" (any run of characters).
struct KineticAttributeType {
    const char* pattern;
    int type;      // zhSTR, zhS32, zhU32, zhFLT or zhDBL
    int isSwitch;  // zhS32 only: a check box's 0 or 1
};
// Stores every record of a loaded table that matches a pattern in the pattern's type: on a
// thread-safe table a getter of another type ends in an assertion. A number, or a text
// that is one, takes the type when the type holds it exactly; a switch reads any number
// but 0, and "yes", "true" and "on", as 1 ("no", "false", "off" as 0), as a check box
// showed it; a number becomes its text where text is read. 0 when a record cannot be
// read so (the others are converted still), its key named in kineticRecordRefusal().
int kineticRecordAttributesTyped(ZHashTable& table, const KineticAttributeType* types, int count);
// Why the calling thread's last record was refused ("" when nothing said why); a reader
// clears it before a load.
const char* kineticRecordRefusal();
void kineticRecordRefusalSet(const char* text);

// ---------------------------------------------------------------------------
// Compiled code
// ---------------------------------------------------------------------------

class KineticVMCodeD;   // compiled rate equations of a system
class KineticVMCodeH;   // sensitivity code of a system
class KineticVMCodeOC;  // compiled observable values of an experiment
class KineticVMCodeOD;  // compiled observable time derivatives
class KineticVMCodeOG;  // compiled observable parameter derivatives

// Delete a compiled program and null the pointer; the model calls them whenever
// it drops its code. They live with the virtual machine, which knows the types.
void kineticCodeFree(KineticVMCodeD*& code);
void kineticCodeFree(KineticVMCodeH*& code);
void kineticCodeFree(KineticVMCodeOC*& code);
void kineticCodeFree(KineticVMCodeOD*& code);
void kineticCodeFree(KineticVMCodeOG*& code);

// ---------------------------------------------------------------------------
// KineticSystem
// ---------------------------------------------------------------------------

// The kinetic model: species, reversible reaction pairs, experiments, parameter table.
class KineticSystem {
  public:
    // Current version of the binary record.
    enum { KineticSystem_Version = 20151029 };

    // One directed reaction; the pair of mechanism step N is 2N-2 (forward) and 2N-1.
    struct Reaction {
        int in0;      // first input species
        int in1;      // second input species, -1 none
        int out0;     // first output species, -1 none
        int out1;     // second output species, -1 none
        int labeled;  // for an unlabeled mirror, the labeled reaction it copies; else -1
    };

    ZTLPVec<char> reagents;                          // owned species names; position = reagent index
    v2::ZTLVec<int>* fixedReagentFlags;              // borrowed during a simulation, else null
    ZTLPVec<char> partialReagents;                   // owned "name::N" species of observables
    v2::ZTLVec<Reaction> reactions;                  // forward/reverse pairs
    int nextExperimentId;                            // id of the next constructed experiment
    ZTLPVec<KineticExperiment> experiments;          // owned; position = experiment index
    ZHashTable viewInfo;                             // attributes, thread-safe
    KineticVMCodeD* vmd;                             // owned compiled rate code, null until compiled
    KineticVMCodeH* vmh;                             // owned sensitivity code, null unless built
    KineticParameterTable paramInfo;                 // the parameter table, indexed
    PMutex structureMutex;                           // held around structural edits and simulations
    PMutex simulationStateMutex;                     // guards every experiment's simState
    // The state a run stopped by the thread's cancel signal leaves its experiment in:
    // SIM_NEEDS (simulate it again), or SIM_IDLE when whoever runs the simulation makes
    // the stop mean that the user wants the work ended. Set around a run, under structureMutex.
    int stoppedSimState;
    // Set around a run by a runner that lets other threads in (under structureMutex): a
    // titration or pulse-chase then ends between its points when a thread other than a
    // waiting run (runsWaitingForStructure) waits for structureMutex, and sets runYielded.
    // What such a run left needs simulating again.
    int yieldStructure;
    int runYielded;
    std::atomic<int> runsWaitingForStructure;

    KineticSystem();
    KineticSystem(const KineticSystem&) = delete;
    KineticSystem& operator=(const KineticSystem&) = delete;

    // --- virtual slots, in slot order (the project layer overrides them) -------
    virtual KineticExperiment* newExperiment();
    virtual int loadBinary(FILE* file);
    virtual int saveBinary(FILE* file);
    virtual ~KineticSystem();

    // --- whole object ------------------------------------------------------
    void clear();
    // Writes the system, its parameters and experiments to the trace log.
    void dump();
    void copy(KineticSystem& src, int withExperiments, int experimentCopyMode);
    KineticExperiment* copyExperiment(KineticExperiment* src, int freshId, int experimentCopyMode);
    void stealTracesToExtra(KineticSystem& other);
    void clearExtraTraces();

    // --- experiments -----------------------------------------------------------
    KineticExperiment* getExperimentById(int id);
    int getMasterExperiments(v2::ZTLVec<KineticExperiment*>& out, int plottedOnly);
    void delExperiment(KineticExperiment* e);
    void delExperiment(int index);
    void delSeriesExperiments(int index);
    KineticExperiment* addSeriesExperiment(int masterIndex, int reagentIndexForSeries,
                                           int mixstepIndexForSeries, int seriesType);
    void copyInitialConditions(KineticExperiment* from, KineticExperiment* to);
    // The master of e's series: e itself for a master, else the experiment whose id
    // is e's slaveToExperimentId (null when it is missing).
    KineticExperiment* seriesMaster(KineticExperiment* e);

    // --- reagents ----------------------------------------------------------------
    int reagentCount() { return reagents.count; }
    int reagentFindByName(const char* name);
    int reagentPartialFindByName(const char* name);
    void reagentsSet(ZTLPVec<char>& names);
    int reagentIsUsedByReaction(int reagent, int reaction);
    int reagentsGetFixedFlag(v2::ZTLVec<int>& flags);
    int reagentGetSecondOrderComponents(const char* name, char*& a, char*& b);

    // --- reactions ---------------------------------------------------------------
    // Texts are buffers of the calling thread, valid until its next call of the same function.
    int reactionCount() { return (int)reactions.count; }
    char* reactionGetString(int reaction, int spaced);
    static char* reactionGetRateName(int reaction);
    char* reactionGetUniqueString(int reaction);
    int reactionGetReagents(int reaction, char** a, char** b, char** c, char** d);
    int reactionGetFromReagents(const char* a, const char* b, const char* c, const char* d);
    int reactionIspH(int reaction, KineticParameterInfo** consuming = nullptr,
                     KineticParameterInfo** producing = nullptr);
    int reactionsAreLinear();
    int getBalance(int reaction, int reagent);
    void reactionAddByNames(const char* a, const char* b, const char* c, const char* d);
    void reactionAddByNamesTwoWay(const char* a, const char* b, const char* c, const char* d);
    // Compares two parts of a unique string; the elements are char* pointers.
    static int qsort_cmp(const void* a, const void* b);

    // --- parameter table ---------------------------------------------------------
    // Rebuilt wholesale: pointers into paramInfo die with every rebuild.
    // Save key of each record, set by allocParameterInfo, so that values follow
    // their reactions and experiments after the model was edited.
    std::vector<std::string> paramKeys;
    void allocParameterInfo(ZHashTable* saved);
    void saveParameterInfo(ZHashTable& store);
    void loadParameterValues(ZHashTable& store);
    void paramInitPQIndex();
    void getQ(ZMat& Q);
    void getP(const ZMat& Q, int experiment, ZMat& P, int mixstep);
    void putQ(const ZMat& Q);
    int getPLength();
    KineticParameterInfo* paramGet(int type, int* count, int experiment, int mixstep);
    // A new array of the selected values; the caller frees it.
    double* paramGetVector(int type, int* count, int experiment, int mixstep);
    KineticParameterInfo* paramGetByName(const char* name);
    double paramGetReactionRate(int reaction);
    void paramSetReactionRate(int reaction, double value);
    double paramGetIC(int experiment, int i);
    void paramSetIC(int experiment, int i, double value);
    // First record of the reaction's coefficient pair; the coefficient is the next record.
    KineticParameterInfo* paramGetRateCoefs(int reaction, int type);
    int fittingParametersCount(int typeMask);
    void clrFitFlags(int typeMask, int experiment);
    void setFitFlags(int typeMask, int experiment);
    // Adds the constants of one observable expression to both tables and its
    // "name::N" species to partialReagents. Returns the number of symbols refused
    // as too long (they stay unresolved, so the expression fails to compile).
    int observableConstSymbolExtract(char* expression, ZHashTable& experimentConsts,
                                     ZHashTable& systemConsts);
    // Like findValidSymbol, but a number in scientific notation (1e-5) is one symbol.
    static int findObservableSymbol(char* text, char*& start, char*& end);
    // 1 when the "+" or "-" at pos is the exponent sign of a number such as 2.5e-3.
    static int observableSignIsExponent(const char* text, int pos);
    // 1 when the symbol is a number; such constants are never fitted.
    static int isNumberSymbol(const char* symbol);

    // --- rate dependence on conditions ----------------------------------------------
    enum DependType {
        DependNone = -1,
        DependVoltage = 0,
        DependTemperature = 1,
        DependPressure = 2,
        DependSolventConc = 3,
    };
    // Indexed by DependType 0..3.
    static const int rateDependCoefTypes[4];
    static const int rateDependInitCondTypes[4];
    int isDependent(DependType kind);
    int isRateDependent(int reaction, int coefType, int useGroup);
    int rateGroupIsDependent(int group, int coefType, int* reaction);
    // Rates at the conditions of (experiment, mixstep) into values, one per reaction.
    // 0 when the condition records are missing: values are then left as they are.
    int updateVoltageDependentRates(int experiment, int mixstep, double* values);
    int updateTemperatureDependentRates(int experiment, int mixstep, double* values);
    int updateConcentrationDependentRates(int experiment, int mixstep, double* values);
    // Rescale the stored rates after a reference condition moved from old to new.
    void updateTemperatureDependentRatesAtRefTemp(double oldT, double newT);
    void updateVoltageDependentRatesAtRefTemp(double oldT, double newT);
    void updateConcentrationDependentRatesAtRefTemp(double oldT, double newT);
    void updateVoltageDependentRatesAtRefVolt(double oldV, double newV);
    void updateConcentrationDependentRatesAtRefConc(double oldC, double newC);

    // --- mechanism text ----------------------------------------------------------
    // 1 complete mechanism, 0 incomplete or empty, -1 syntax error. Lines may end
    // in "\n" or "\r\n". A refused text leaves its line and reason in mechanismError
    // and in the trace log.
    int reactionsAddByFullText(const char* text);
    // Why the last reactionsAddByFullText refused its text ("line 2: ..."); "" after
    // a complete mechanism.
    std::string mechanismError;
    // Expanded text (the caller frees it) or null when the text has no shorthand.
    char* preprocessReactions(const char* text);
    char* expandChainReaction(const char* text);
    char* expandRepeatedReaction(const char* text);
    int reactionsAddUnlabeled();
    int updateGroupAndRateValueForUnlabeledPairings();
    // The parse cursor belongs to the calling thread: parses on several threads never meet.
    static int parseIsEmpty();
    static int isReservedWord(const char* word);
    static int isReservedWord(const char* text, int len);
    static int findValidSymbol(char* text, char*& start, char*& end);

    // --- compiled code and simulation ------------------------------------------------
    // Rebuilds the rate code and every experiment's observable programs.
    void compile();
    // Simulates every experiment (all non-zero) or those requested (state 2);
    // points < 1 records every integrator step, else that many points per mixing
    // step. 1 when every simulated experiment succeeded, else 0, also when the
    // calling thread's cancel signal stopped the run (kineticCancelled() then says
    // so): a cancelled experiment keeps its former traces and needs simulating again.
    // A run that gave way (runYielded) returns 0 too: what it left needs simulating.
    int simulate(int all, int points);
    // Whether a run should give structureMutex up at its next point (see yieldStructure).
    int structureWanted() const;

  private:
    int parseMechanism(const char* text, std::string& why);
    void appendReactionPair(const Reaction& r);
    void removeExperimentsIf(int seriesId, int master);
    void setNextExperimentIdFromList();
    // Limits of the repetition shorthands, stored for the parameter links.
    void storeLinkedCounts(int count, int stride);
};

// For each directional reaction of parsed, in order, appends to indices the index of
// the reaction of model with the same reactants and the same products (species
// compared by name, order within a side ignored), or -1 when model has none.
// Returns the index of the first parsed reaction without a match, -1 when all match.
int findUnmatchedReactions(KineticSystem& model, KineticSystem& parsed, ZTLVec<int>& indices);

// ---------------------------------------------------------------------------
// Series factors
// ---------------------------------------------------------------------------

// Observable expression rewrites for series members; 1 when the text changed as asked.
int addSeriesOffsetToExpression(ZTmpStr& text, const char* suffix);
int removeSeriesOffsetFromExpression(ZTmpStr& text);
int addSeriesScaleToExpression(ZTmpStr& text, const char* suffix);
int removeSeriesScaleFromExpression(ZTmpStr& text);

// ---------------------------------------------------------------------------
// KineticExperiment
// ---------------------------------------------------------------------------

const int MAX_MIX_STEPS = 12;

// One experiment of a system: mixing steps, observables, traces and fit set-up.
class KineticExperiment {
  public:
    // One mixing step of an experiment.
    struct Mixstep {
        // Reference from one observable of the step to a repository trace.
        struct MixstepDataRef {
            int dataId = -1;           // repository trace id, -1 none
            double sourceStart = 0.0;  // time in the repository trace placed at the step start
            double scale = 1.0;        // factor applied to the copied values
            double offset = 0.0;       // added after scaling
        };

        int id;                                // -1 for a slot without a step
        double duration;                       // length in time units
        double dilution;                       // factor applied to carried concentrations
        KineticTrace trace;                    // simulated observables, local time
        ZTLPVec<KineticTrace> extraTraces;     // owned overlay traces, local time
        ZTLPVec<MixstepDataRef> dataRefs;      // owned, one per observable, null allowed

        Mixstep();
        ~Mixstep();
        Mixstep(const Mixstep&) = delete;
        Mixstep& operator=(const Mixstep&) = delete;

        void clear();
        void steal(Mixstep& other);
    };

    KineticSystem* system;                 // not owned
    int id;                                // identity within the system
    int slaveToExperimentId;               // master's id, -1 for a master
    int mixstepIndexForSeries;             // step whose condition varies in the series, -1 none
    int reagentIndexForSeries;             // reagent whose concentration varies, -1 none
    int nextMixstepId;                     // id of the next new step
    double mixstepDilutionTime;            // time of each dilution between steps
    int mixstepCount;                      // steps in use
    int mixstepDomain;                     // step that limits the fit window, -1 whole experiment
    int measuredStale;                     // measured traces must be rebuilt from the references
    Mixstep mixsteps[MAX_MIX_STEPS];       // the first mixstepCount are in use
    int equilibriumExperiment;             // observable rows are followed by one row per reagent
    KineticTrace traceC;                   // simulated concentrations
    ZTLPVec<KineticTrace> traceG;          // owned sensitivity traces
    int simState;                          // a KineticSimState, under the system's state mutex
    ZTLPVec<char> observableInstructions;  // owned expression texts
    v2::ZTLVec<int> observableError;       // compile error count per expression
    KineticTrace traceOC;                  // simulated observables
    ZTLPVec<KineticTrace> traceOCExtra;    // owned overlay observable traces
    ZTLPVec<KineticTrace> residuals;       // owned residual trace per observable
    KineticVMCodeOC* vmoc;                 // owned compiled observables
    KineticVMCodeOD* vmod;                 // owned compiled observable derivatives
    KineticVMCodeOG* vmog;                 // owned compiled observable sensitivities
    v2::ZTLVec<double> ssePerObservable;   // weighted squared residual sums
    v2::ZTLVec<normalizeType> normalizeTypePerObservable;  // weighting per observable
    int measuredOwned;                     // 1: the measured traces are ours to free
    v2::ZTLVec<KineticTrace*> measured;    // measured trace per observable, null allowed
    KineticTrace titrationProfile;         // filled by the project layer
    PMutex traceMutex;                     // simulated traces
    PMutex weightingMutex;                 // weightingProfile
    PMutex measuredMutex;                  // measured
    fitDataContext fitContext;             // per-observable fit set-up
    FitData fitData;                       // the experiment's own analytic fits
    KineticTrace weightingProfile;         // custom weighting over time
    ZHashTable observableConstants;        // constants used by the expressions
    ZHashTable viewInfo;                   // attributes, thread-safe
    // Where getExperimentIndex last found this experiment; a hint checked before it is
    // trusted, so moves in the list need not update it. Atomic: workers ask too.
    std::atomic<int> listPositionHint;

    // Current version of the binary record.
    enum { KineticExperiment_Version = 20100504 };

    explicit KineticExperiment(KineticSystem* system);
    KineticExperiment(const KineticExperiment&) = delete;
    KineticExperiment& operator=(const KineticExperiment&) = delete;

    // --- virtual slots, in slot order (the project layer overrides them) -------
    virtual void simulateEquilibriumTevrol(KineticVMCodeD* vmd, double* P);
    virtual void simulatePulseChaseTevrol(KineticVMCodeD* vmd, double* P);
    virtual int loadTitrationProfile(char* path);
    virtual int loadBinary(FILE* file, int swap);
    virtual int saveBinary(FILE* file);
    virtual ~KineticExperiment();

    void clear(int keepMeasured);
    void copy(KineticExperiment& src, int withMeasured, int withFit);
    int reactionCount();
    int reagentCount();
    // The position in the system's list: O(1) while the experiment stays where it was
    // last found, a scan of the list after it moved.
    int getExperimentIndex();

    // --- mixing steps --------------------------------------------------------------
    // The new step count, or 0 when all MAX_MIX_STEPS are in use (nothing added).
    int newMixstep(double* ignored, double dilution, double duration);
    // 1 when the step was deleted; 0 when it is the experiment's only step.
    int delMixstep(int mixstep);
    void mixstepInfo(int mixstep, double& start, double& end, double& dilution);
    void eqMixstepInfo(int mixstep, double& start, double& end);
    // 1 when the titrated reagent is the one named "pH", whose amounts are placed on the
    // titration axis by their pH; looked up in the experiment's system, or in `orElse`
    // while it has none.
    int seriesReagentIsPH(KineticSystem* orElse = nullptr);
    void mixstepSetDuration(int mixstep, double duration);
    void mixstepSetDilution(int mixstep, double dilution);

    // --- measured traces ---------------------------------------------------------
    void measuredClear();
    int measuredHasAnyData();
    int measuredDataHasSigma();
    double measuredDuration();

    // --- queries -------------------------------------------------------------------
    int getReagentFixedMatrix(ZMat& out, v2::ZTLVec<int>* globallyFixed);
    int reagentsEmpty();
    int observableInstructionsValid();
    double getTraceOCSLERP(double t, int row, int wholeExperiment);
    double getTraceOCExtraSLERP(int extra, double t, int row);

    // --- series parameters and factors -------------------------------------------
    KineticParameterInfo* getSeriesParameterInfo(int type, int mixstep, int reagent);
    // -1 when the experiment has no such record.
    double getSeriesConcentration(int mixstep, int reagent);
    double getSeriesVoltage(int mixstep);
    double getSeriesTemperature(int mixstep);
    double getSeriesSolventConcentration(int mixstep);
    double getSeriesValue(int type, int mixstep, int reagent);
    int seriesParamVaries(int type, int mixstep, int reagent);
    int seriesParamVariesAndExclusively(int type, int mixstep, int reagent);
    KineticParameterInfo* getPrimarySeriesParameterInfo();
    char* getNameForSeriesType(int abbreviated);
    static char* getAttributeNameForParamType(int type);
    // The suffix of this member's series factors: master ordinal and series letters ("3b").
    std::string seriesFactorSuffix();
    int copyObservableInstructionsPreservingSeriesFactors(ZTLPVec<char>& masterExpressions,
                                                          int scaling, int offset);
    // Slaves take the master's steps, observables and attributes, keeping their names.
    void updateSeriesFromMaster();
    void updateFromMaster(KineticExperiment& master);

    // --- series membership ---------------------------------------------------------
    // The id that names this experiment's series: its own for a master.
    int seriesId() { return slaveToExperimentId == -1 ? id : slaveToExperimentId; }
    int isMaster() { return slaveToExperimentId == -1; }
    int getSeries(v2::ZTLVec<KineticExperiment*>& out, int includeSpecial);
    int seriesCount(int includeSpecial);
    int getMasterExperimentOrdinal(int* placeInSeries);
    // Column-count range of the series' simulated traces and of its measured traces;
    // empty traces (and null measured entries) take part only with includeEmpty.
    void getStatsForSeries(int& minSimCols, int& maxSimCols, int& minMeasuredCols,
                           int& maxMeasuredCols, int includeEmpty);
    int isEquilibriumOrPulseChase();

    // --- compiled observables and simulation -------------------------------------
    // Bitwise or of the per-observable error counts (0: all compiled cleanly).
    int compileOC();
    int compileOG();
    void computeOC(double* P);
    // computeOC for the member of a titration or pulse-chase at one of its points:
    // evaluated although the experiment is marked as a titration.
    void computeOCOfTitrationPoint(double* P);
    void computeOCMixsteps(double* Pblock, int stride);
    // 1 when simulated; 0 when refused or the integrator failed, which also sets
    // the attribute "simulationFailed" and writes a trace-log line, or when the
    // thread's cancel signal stopped it (traces untouched, state to the system's
    // stoppedSimState, SIM_NEEDS unless the runner set another).
    int simulate(KineticVMCodeD* vmd, double* P, int points);
    // Sum of the durations of the mixing steps in use.
    double simulationDuration();

    // --- residuals and weighting ----------------------------------------------------
    // Rebuilds residuals, ssePerObservable and normalizeTypePerObservable from the
    // measured and simulated traces; divisors (when given) receives each observable's divisor.
    int computeSSEPerObservable(normalizeType mode, v2::ZTLVec<double>* divisors);
    double getExpSSE();
    double getSeriesSSE();
    // Value range of the series' observables inside the fit window; 0, 0 when nothing counts.
    void observablesGetMinMax(double& min, double& max, int withMeasured, int plottedOnly,
                              int withDerivatives, int firstRow, int lastRow);
    // weightingProfile over the times of traceOC: a*exp(-b*(t-tmin)/(tmax-tmin)) + c.
    void setWeightingProfileExp1(double a, double b, double c);
    // The weight of a residual at time t: the profile's value there (linear between its
    // points, its end values beyond them, never below 0) while viewInfo
    // "customWeightingProfile" is on and the profile has points, else 1. A residual is
    // multiplied by its square root. The caller holds weightingMutex where the profile may change.
    double weightingProfileAt(double t);
    void resetFitContext(int alsoSecondArray);
    void enableObservableFit(int observable, int wholeSeries);
    // The system's observable constants that this experiment's expressions use.
    int getObservableConstantsForExperiment(v2::ZTLVec<KineticParameterInfo*>& out);

    // --- synthetic data ------------------------------------------------------------
    // Samples every plotted observable of the simulation into out (one trace per row,
    // created where missing): n points per window (n < 0: the simulation's own times),
    // Gaussian noise of sigma (noiseModel 1 adds a sine drift). Returns the points
    // generated for the last observable handled.
    int measuredCreateFakeForMixsteps(v2::ZTLVec<KineticTrace*>& out, int n, double sigma,
                                      double deadTime, int logTime, double** times,
                                      int noiseModel, double frequency, double amplitude);
    // The same into the experiment's own measured list.
    int measuredCreateFakeForMixsteps(int n, double sigma, double deadTime, int logTime,
                                      double** times, int noiseModel, double frequency,
                                      double amplitude);
    // Replaces measured with about 1000 noisy points per observable of a one-step experiment.
    void measuredCreateFake(int ignored, double sigma);

    // --- binary record and diagnostics -------------------------------------------
    // Writes the experiment's state to the trace log.
    void dump();
};

// ---------------------------------------------------------------------------
// Cancelling simulations
// ---------------------------------------------------------------------------

// The cancel signal of the job that runs on the calling thread (none until set).
// Every simulation the thread runs hands it to its integrator, which looks at it
// before each step: a stop ends the run within one step, whatever its length.
void kineticSetThreadCancel(ZCancelSignal signal);
ZCancelSignal kineticThreadCancel();
// 1 when the calling thread's signal is set: a simulation that returned 0 was cancelled.
int kineticCancelled();

// ---------------------------------------------------------------------------
// What a simulation may cost
// ---------------------------------------------------------------------------

// A simulation is bounded by what it costs, never by a step count: an oscillator over
// hundreds of periods takes hundreds of thousands of steps and must finish.
//
// Memory: the budget bounds what the process holds for one simulation. A trace holds
// (1 + 2 * species) doubles per point and grows by doubling, holding its old arrays
// beside the new ones while it grows; once the run is over its smoothing takes six
// doubles per species and point (two when the smoothing is cubic), and the observables
// evaluated from it their own trace and smoothing. A run whose trace, its growth or
// what follows from it would pass the budget fails when it would record that point,
// naming the budget, the experiment and the time reached, and nothing of it is smoothed
// or evaluated. A run recording only its output points keeps nothing between them, so
// only those points count. 512 MiB is a million points of a small oscillator with three
// observables (530 bytes each, five species): the Oregonator over 119 periods at a
// tolerance of 1e-9 takes 646,000, which half the budget would have failed.
const long long KIN_TRACE_BUDGET_DEFAULT = 512LL << 20;
// Sets the budget for every later simulation on every thread; returns the former one.
long long kineticSetTraceBudget(long long bytes);
long long kineticTraceBudget();

// Steps: every accepted integrator step counts on the calling thread. A caller that
// knows what a run should cost (a fit, from its first simulation) sets a budget of
// steps from now; a run that passes it fails. 0 lifts it.
long long kineticThreadSteps();
void kineticSetThreadStepBudget(long long steps);

// Points of an equilibrium titration ("eqSteps"): each is a whole simulation, and all of
// them run while the model's structure is held (a titration cannot let go of it between
// points: the system's run walks the experiment list it guards). Their number is
// bounded where it is typed, where a project is read and where the titration runs, so
// that a run stays short.
const int KIN_TITRATION_POINTS_MAX = 1000;
// 1 when "eqSteps" may hold n: 0 to the bound (below 3 gives two points), or -1, unset.
inline int kineticTitrationPointsValid(long long n) {
    return n >= -1 && n <= KIN_TITRATION_POINTS_MAX;
}

// Tests only: called on the simulating thread after every integrator step of every
// simulation; null in the program.
extern std::atomic<void (*)()> kineticStepObserver;
