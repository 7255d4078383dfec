// kin_loadsave.h: the project file "*.mec" and the three project operations.
//
// Sections:
//   Globals    - validity of the open project, the last model fit's companions
//   Operations - clear, load, save
//   Container  - the binary container behind the magic number
//   Later blocks - DuvAvovi results and the legacy text form (filled by later work)
#pragma once

#include <cstdio>
#include <string>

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
// the open project as it was, fits included, and returns false. beforeClear, when
// given, runs once the open project has been kept and before anything of it changes:
// what the caller takes down there (the views, the fit's state) is not lost when the
// file is refused. It does not run when the file is refused before that.
bool modelLoad(const char* path, void (*beforeClear)() = nullptr);
// Saves the project through a temporary file renamed over path; a failed save keeps
// the previous file and tells the user. Returns 1 on success.
int modelSave(const char* path);
// A digest of the bytes a save would write now (the container, without the tuning table
// and the closing line, which no reader takes back, but with the table's pause of the
// simulation, the user's own setting): the project differs from its file
// exactly when this differs from the digest taken at its last save or open. 0 when the
// bytes could not be made.
int projectDigest(unsigned long long& digest);
// A digest of the model's record (mechanism, parameters, experiments) as a save writes it,
// for the question whether an edit was undone: 1, -1 when the model is busy (a simulation
// holds it), 0 when its bytes could not be made.
int modelRecordDigestIfFree(unsigned long long& digest);
// The fit records a save writes (globalFit's record and the last model fit), as they
// stand, and the fit flags of the model's series scale factors (which a fit's scale pass
// sets), to be put back in the same project: Discard of a newer fit.
int fitRecordsSnapshot(std::string& out);
// Puts back what fitRecordsSnapshot took, as an open reads it, with the plot overlays of
// that fit and the scale factors' flags; 0 (both records left empty) when it cannot be read.
int fitRecordsRestore(const std::string& records);
// Keeps globalFit's record as it is now, on the main thread, before a fit or DuvAvovi
// request hands it to a worker: a save while that job runs writes the kept record, the
// last one completed, never the one the worker is writing. The record belongs to the
// job the request opens next; it dies with that job, and Open and New drop it.
void fitRecordKeepForSave();
// The job bookkeeping tells the kept record about each job (kin_jobs.cpp): a job opened
// (previousRun the run it replaces, 0 for none) takes a record kept for it, continues
// the record of the run it replaces, or drops whatever another job kept; a job closed
// drops its record once no worker writes globalFit any more.
void fitRecordKeptJobOpened(int previousRun, int run);
void fitRecordKeptJobClosed(int run);
void fitRecordKeptDrop();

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
