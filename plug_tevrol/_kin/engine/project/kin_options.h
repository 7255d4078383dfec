// kin_options.h: project options (saved inside the project file, mirrored into the
// "Kin_" variables) and user options (the per-user "dodozudiz.opt" file).
//
// Sections:
//   Project options - defaults, apply after a load, sync before a save
//   User options    - load at start-up, save, the last-project hold-back
//   Paths           - default folders remembered per kind of file
#pragma once

#include <cstdio>

#include "zhashtable.h"

// The program's version text, written into project files and the user options.
const char* getVersionString();

// ---------------------------------------------------------------------------
// Project options
// ---------------------------------------------------------------------------

// Writes the defaults into projectOptions: every one with overwrite, else the absent
// ones; the four levmar keys (and variables) always; the editor sections with uiSections.
void setDefaultProjectOptions(int uiSections, int overwrite);
// Sets the mirrored "Kin_" variables (and globalFit's weighting) from the table.
void applyProjectOptions(ZHashTable& table);
// Writes the mirrored variables back into projectOptions, then the editor sections.
void syncProjectOptionsToAppState();
// The user's "Bounded" setting held while a DuvAvovi search runs with the box off; -1 when
// none is held. Main thread.
extern int gBoxBeforeDuvAvovi;
// The variables that applyProjectOptions sets (and modelClear's grid steps), as they
// stand: a refused project file puts back what the user had, which projectOptions
// does not hold until the next save.
struct MirroredSettings {
    int fitWhichFitter;
    double fitLevmarInitialMu, fitLevmarTol1, fitLevmarTol2, fitLevmarTol3;
    int duvavoviGridSteps, duvavoviSearchMultMax;
    double duvavoviSearchMultMin, duvavoviSSETolerance;
    int plotDuvAvoviBoundsTraces, plotStdErrBoundsTraces, plotBestModelFit;
    int fitLevmarBox, fitLevmarLn, fitLevmarCycle, fitLevmarLinear;
};
MirroredSettings mirroredSettingsGet();
void mirroredSettingsSet(const MirroredSettings& s);
// Writes projectOptions in table file form, entries in key order, so that a reopened
// project saves to the same bytes. Returns 1 when all of it was written.
int saveProjectOptions(FILE* file);
// Handler of "Kin_SetProjectOption": "key" gets "val" as text.
void handleKin_SetProjectOption(ZHashTable* msg);
// The model's view information for a new project.
void modelViewInfoDefaults(const char* filename);

// ---------------------------------------------------------------------------
// User options
// ---------------------------------------------------------------------------

// Which keys came from the configuration files and the command line.
extern ZHashTable mainOptions;
// 0 while a newly enabled display optimisation waits for the user's confirmation
// (cpui_model_display.cpp); the saved user options then keep it off.
extern int displayOptimizeVerified;

void setMainOptions(ZHashTable& table);
// Writes "dodozudiz.opt"; a failure is traced with the file and the reason. 1 on success.
int saveUserProgramOptions();
void loadUserProgramOptions();
// Deletes the per-user "dodozudiz.opt"; returns remove()'s result.
int removeUserProgramOptions();
void removeLastMecLoadedOption();
void restoreLastMecLoadedOption();

// ---------------------------------------------------------------------------
// Paths
// ---------------------------------------------------------------------------

// When path exists, options[key] becomes its folder with "*." + extension; with save
// set the user options are written afterwards. A missing path changes nothing.
void updateDefaultPaths(const char* path, const char* key, const char* extension, int save);
