// kin_loadsave.h: the project file "*.mec" and the three project operations.
//
// Sections:
//   Globals    - validity of the open project, the last model fit's companions
//   Operations - clear, load, save
//   Container  - the binary container behind the magic number
//   Later blocks - DuvAvovi results and the legacy text form (filled by later work)
#pragma once

#include <cstdio>

// ---------------------------------------------------------------------------
// Globals
// ---------------------------------------------------------------------------

extern int modelValid;           // 1: the open project was loaded or created validly
extern int gLastModelFitDirty;   // the model changed after the last model fit
extern int gLastFitDomain;       // 1 or 2 (two or more master experiments)

const int Tevrol_Magic = 0x69696969;
const int Tevrol_Version = 20141021;

// ---------------------------------------------------------------------------
// Operations
// ---------------------------------------------------------------------------

// Empties the project; clearData also empties the repository.
void modelClear(int clearData);
// Opens a project. A file that cannot be opened, is refused or is damaged leaves
// the open project as it was and returns false.
bool modelLoad(const char* path);
// Saves the project through a temporary file renamed over path; a failed save keeps
// the previous file and tells the user. Returns 1 on success.
int modelSave(const char* path);

// ---------------------------------------------------------------------------
// Container (the file stands after the magic for loadBinary)
// ---------------------------------------------------------------------------

int loadBinary(FILE* file);
int saveBinary(FILE* file);

// ---------------------------------------------------------------------------
// Later blocks
// ---------------------------------------------------------------------------

// Whether the DuvAvovi store holds results to write.
int duvAvoviBlockPresent();
int duvAvoviBlockSave(FILE* file);
// Reads a flagged DuvAvovi block into the store; 0 when it is damaged.
int duvAvoviBlockLoad(FILE* file, int swap);
// The legacy text reader: fills kSystem and projectOptions from the text; 0 refuses.
int legacyTextProjectLoad(const char* text, const char* path);
