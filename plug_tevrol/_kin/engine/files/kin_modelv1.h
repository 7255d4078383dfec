// kin_modelv1.h: the early text project format: its reader and the legacy model it fills.
//
// Sections:
//   KinModel      - the mechanism of an early project with rates, groups and view keys
//   KinExperiment - one early experiment: steps, observables in reverse Polish code, data
//   Conversion    - the legacy model and experiments into a live KineticSystem
//   Reader        - parse() and its error text
//
// The format is only read, never written. Everything runs on the main thread under
// the system's structure mutex held by the project loader.
#pragma once

#include <string>
#include <vector>

#include "kineticbase.h"
#include "zhashtable.h"

const int KINEXPERIMENT_MIXSTEPS_MAX = 4;
const int KINEXPERIMENT_OBS_CONSTS = 32;
const int KINEXPERIMENT_OBSERVABLES_MAX = 32;
const int KINEXPERIMENT_OBSERVABLE_CODE_MAX_LEN = 32;
// Data lines carry the time, the master and at most this many series columns.
const int KINEXPERIMENT_SERIES_MAX = 31;

// The mechanism of an early project; the reader fills one global instance.
struct KinModel {
    int reactionCount;                 // K: reaction lines
    int speciesCount;                  // N: distinct species
    std::vector<int> stoichiometry;    // K x N row-major: -1 left, +1 right, 0 absent
    std::vector<float> kplus, kminus;  // K forward and reverse rate constants
    ZHashTable kgroups;                // 4-byte directional rate index -> int group
    ZHashTable speciesIndex;           // name -> index in order of first appearance
    ZHashTable speciesName;            // 4-byte index -> name
    ZHashTable modelInfo;              // "reactionText" and the view keys

    KinModel();
    void clear();
    // Index of the named species, -1 when the model has none.
    int speciesFind(const char* name);
};

// Measured data of one observable in an early experiment.
struct KinExpRefData {
    std::string desc;        // description shown with the trace
    std::vector<float> t;    // times in line order
    std::vector<float> v;    // values, one per time
};

// One experiment of an early project, with its owned series experiments.
struct KinExperiment {
    KinModel* model;                                   // not owned
    std::vector<float> initialConcentrations;          // N x 4 row-major: species, mixing step
    int mixstepCount;                                  // steps read
    float mixstepDuration[KINEXPERIMENT_MIXSTEPS_MAX];
    float mixstepDilution[KINEXPERIMENT_MIXSTEPS_MAX];
    int mixstepDomain;                                 // -1 after clearing
    int obsConstCount;
    float obsConstValue[KINEXPERIMENT_OBS_CONSTS];
    int obsConstFit[KINEXPERIMENT_OBS_CONSTS];
    ZHashTable obsConstIndex;                          // name -> index
    ZHashTable obsConstName;                           // 4-byte index -> name
    int observableCount;
    int observableCode[KINEXPERIMENT_OBSERVABLES_MAX][KINEXPERIMENT_OBSERVABLE_CODE_MAX_LEN];
    std::vector<KinExperiment*> seriesExperiments;     // owned
    int reagentIndexForSeries;                         // -1 none
    int mixstepIndexForSeries;
    KinExpRefData* expRefData[KINEXPERIMENT_OBSERVABLES_MAX];  // owned, null allowed
    ZHashTable viewInfo;

    explicit KinExperiment(KinModel* model);
    ~KinExperiment();
    KinExperiment(const KinExperiment&) = delete;
    KinExperiment& operator=(const KinExperiment&) = delete;

    void clear();
    void copy(KinExperiment& src, int withSeries, int withData, int withFit);
    // -1 operand, 1 operator, 0 neither or no room left for the code or the constant.
    int addRPNCode(KinModel& model, int observable, char* token);
    KinExperiment* addSeriesExperiment();
    void updateSeriesExperimentsFromMaster();
    void clearSeriesExperiments();
    void dump();
    float& conc(int species, int mixstep) {
        return initialConcentrations[(size_t)(species * KINEXPERIMENT_MIXSTEPS_MAX + mixstep)];
    }
};

// 1 when the system was rebuilt from the legacy model; 0 with the reason in
// parseErrorStr when the legacy data does not fit together.
int initKineticSystemFromModelAndExperiments(KineticSystem& system, KinModel& model,
                                             std::vector<KinExperiment*>& experiments);

// Reader start states.
enum { psRoot = 2, psReactionsStartStandalone = 5 };

extern KinModel parseModel1;
extern std::vector<KinExperiment*> parseExperiments1;
extern std::string parseErrorStr;  // messages of the last parse, each "Error on line %d: ..."
extern int parseLineNum;

// 1 when the text was read to its end and converted into system, else 0.
int parse(char* text, KineticSystem& system, ZHashTable& projectOptions, int startState);
