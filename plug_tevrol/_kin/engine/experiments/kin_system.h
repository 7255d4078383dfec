// kin_system.h: TevrolSystem, the plug-in's model class, and the free functions that
// name and index its experiments.
//
// Sections:
//   TevrolSystem - experiments of the plug-in's class, the versioned record,
//                  repository reference counts, extinction coefficients
//   Naming       - master ordinals, series suffixes, renaming, checks
#pragma once

#include <cstdio>

#include "kin_exp.h"
#include "kineticbase.h"

// The plug-in's model: a KineticSystem whose experiments are TevrolExperiments.
class TevrolSystem : public KineticSystem {
  public:
    enum { TevrolSystem_Version = 20091208 };

    TevrolSystem() {}

    KineticExperiment* newExperiment() override;
    // Reads the current block and the two older ones; the older ones' measured data
    // move into the global repository and become references.
    int loadBinary(FILE* file) override;
    int saveBinary(FILE* file) override;
    ~TevrolSystem() override {}

    // References to repository trace id over all experiments; with mark set, every
    // experiment holding one must rebuild.
    int measuredRefsId(int id, int mark);
    int spectraRefsId(int id);
    // 1 and coef set when a master experiment has a known spectrum for an observable
    // that is exactly the species; 0 leaves coef alone.
    int getExtinctionCoefficientForSpecies(const char* species, double wavelength, double& coef);

  private:
    int convertOldData();
};

// ---------------------------------------------------------------------------
// Naming and checks
// ---------------------------------------------------------------------------

// Index in the experiment list of the n-th master (from 0), -1 when there are fewer.
int getIndexForNthMasterExperiment(KineticSystem& system, int n);
// The series letters of position n: 0 "a", 25 "z", 26 "aa", 27 "bb". The buffer
// belongs to the calling thread and is overwritten by its next call.
const char* getExperimentSeriesSuffix(int n);
// Masters "Experiment %d" from 1; members of a series "Experiment %d%s".
void renameExperiments(KineticSystem& system);
// False when any observable slot of any experiment failed to compile.
bool observableExprsValid(KineticSystem& system);
// Diagnostic listing of every series.
void seriesDump(KineticSystem& system);
