// kin_test.h: the unattended self-test run ("-t"): a small state machine driven by the
// message "Kin_Autotest" that recomputes DuvAvovi, saves and reopens the project, fits
// globally and per master experiment and writes each result into the output folder
// ("-o"), then ends the program. A variant repeats the run once per fitter configuration
// and packs the results into "tests.tgz"; another repeats the DuvAvovi step without end.
//
// Sections:
//   Globals        - the run's flags, the configuration list, the handler's state
//   Fittability    - canFitExperimentToModel, canFitToModel
//   Configuration  - setupTestConfiguration, the description's "Config" line
//   Folders        - the private output root, per-configuration folders, the archive
//   Long steps     - what the fit and DuvAvovi completions tell the run
#pragma once

#include <string>
#include <vector>

class KineticExperiment;
class KineticSystem;
class ZHashTable;

// ---------------------------------------------------------------------------
// Globals
// ---------------------------------------------------------------------------

extern int gAutotest;          // a test run is active
extern int gMultipleFitters;   // the run is repeated once per entry of gMultipleFittersList
extern int gNextFitterToTest;  // index of the next entry of that list
extern int gSkipDuvavovi;      // skip the DuvAvovi step
extern int gRepeatDuvavovi;    // after the DuvAvovi step start again from the first state
extern const char* const gMultipleFittersList[];  // ended by null

// The configuration a run uses when "-c" is not given. The description's "Config" line
// shows the same name.
extern const char* const kAutotestDefaultConfig;

// The handler's state between dispatches. testState: 0 start, 5 DuvAvovi, 2 global fit,
// 1 per-experiment fits, 6 finish. testAction: 0 choose the next experiment, 2 begin a
// step, 3 a fit was requested, 4 DuvAvovi was requested, 5 the project was reopened,
// 6 shut down. masterExp: index among the master experiments.
struct AutotestState {
    int testState = 0;
    int testAction = 0;
    int masterExp = 0;
    // The long step the run waits for (0 none, 1 fit, 2 DuvAvovi) and whether the last
    // one ended with a result; a step that never started or failed writes no file.
    int awaiting = 0;
    int lastStepOk = 0;
    char outputRoot[256] = {0};  // the multiple-fitters run's private folder
    std::string config;          // the configuration of the current pass
    // What the long step awaited is ("the global fit", ...) and the count of message boxes
    // shown when it was requested: a box shown since says why it was refused or failed.
    std::string step;
    int boxesBefore = 0;
    // Every fit or search the run could not do, with why; named on standard error at the
    // end, and the run then ends with status 1.
    std::vector<std::string> skipped;
    // Every fit that ended with a result short of its minimum, with why; named on standard
    // error at the end as well, and the run then ends with status 1.
    std::vector<std::string> notConverged;
};
extern AutotestState gAutotestState;

// Message handlers, registered under "Kin_Autotest", "Kin_AutotestMultipleFitters",
// "Kin_AutotestRepeatDuvavovi", "Kin_AutotestStartCheck", "Kin_AutotestFitEndCheck" and
// "Kin_AutotestDuvAvoviEndCheck".
void handleKin_Autotest(ZHashTable* msg);
void handleKin_AutotestMultipleFitters(ZHashTable* msg);
void handleKin_AutotestRepeatDuvavovi(ZHashTable* msg);
void handleKin_AutotestStartCheck(ZHashTable* msg);
void handleKin_AutotestFitEndCheck(ZHashTable* msg);
void handleKin_AutotestDuvAvoviEndCheck(ZHashTable* msg);

// The plug-in's start-up: with "-t" on the command line a run begins after the first
// project message.
void autotestStartFromCommandLine();

// ---------------------------------------------------------------------------
// Fittability
// ---------------------------------------------------------------------------

// True when an observable slot of e has a measured trace with a point and is plotted
// ("obs%d-plot", absent reads as plotted, as the fit set-up reads it).
bool canFitExperimentToModel(KineticExperiment* e);
// True when any experiment of the system passes that test; false without experiments.
bool canFitToModel(KineticSystem& system);

// ---------------------------------------------------------------------------
// Configuration
// ---------------------------------------------------------------------------

// Chooses the fitter configuration of the next pass ("-c", or the list's next entry in
// a multiple-fitters run) and sets the tuning variables it names.
void setupTestConfiguration();
// The "Config      : %s\n" line of the configuration description during a run, else "".
std::string autotestConfigLine();

// ---------------------------------------------------------------------------
// Folders and archive
// ---------------------------------------------------------------------------

// Makes the run's output root, a fresh folder only this user may enter, named after the
// project, under $TMPDIR (or /tmp); its path goes into out (256 bytes) and the option
// "-zo". 0 when it cannot be made (out is then empty).
int createTmpFolderForMultipleFittersExport(char* out);
// Makes root/config and root/config/<project's folder name> (the latter becomes "-o")
// and writes "config.txt" and "testlist.txt" into root/config. 0 when a folder cannot
// be made; files that cannot be written are skipped.
int createFolderAndConfigForFitterTest(const char* root, const char* config);
// Packs the folder "-zo" into "tests.tgz" inside it and shows where it is. 0 without
// "-zo" or when the archiver fails.
int zipMulitpleFitterTests();
// Runs "tar -pczf tests.tgz ." with folder as its working folder, no shell in between.
// The archiver's exit status, or -1 when it could not be started.
int autotestRunArchiver(const char* folder);

// ---------------------------------------------------------------------------
// Long steps
// ---------------------------------------------------------------------------

// A model fit requested by the run ended (ok: valid and not stopped); the run goes on
// once its job has gone.
void autotestFitEnded(int ok);
// A DuvAvovi search ended, through its completion or through the window's check that
// its job has gone, whichever comes first; the run goes on once the job has gone. It
// counts as complete when the store says its boundaries and grids are; a complete one is
// saved first when the run asked for that ("autosave").
void autotestDuvAvoviEnded();
