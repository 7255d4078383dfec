// kin_data.h: the data repository of a project (ProjectData) and its named groups of
// traces (TraceCollection), and the conversion of projects whose measured data lay
// inside their experiments.
//
// Sections:
//   TraceCollection - a group of repository trace ids with attributes
//   ProjectData     - the owning store of traces and collections, one id counter
//   Collections     - grouping by time basis, bounds, text export, the dump
//   Conversion      - moving old embedded measured data into a repository
//
// Locking: the repository's mutex guards its lists and its id counter. Every method
// that changes them takes it; fit workers take it while they copy repository traces
// into their experiments (TevrolExperiment::measuredCreateFromMixstepDataRefs), so an
// import or delete on the main thread never frees a trace a worker is reading. Lock
// order: an experiment's measuredMutex before the repository's mutex.
#pragma once

#include <cstdio>
#include <string>
#include <unordered_map>

#include "kineticbase.h"
#include "zmat.h"
#include "zstr.h"
#include "pmutex.h"
#include "zhashtable.h"
#include "ztl.h"

class TevrolSystem;

// ---------------------------------------------------------------------------
// TraceCollection
// ---------------------------------------------------------------------------

// A named group of repository traces, listed by id in column order; owns no trace.
class TraceCollection {
  public:
    enum { TraceCollection_Version = 20090628 };

    ZHashTable properties;  // "id", "name", "plot", "dimensions", ...; the first member
    v2::ZTLVec<int> ids;    // repository trace ids in column order

    TraceCollection() : properties(64) {}
    TraceCollection(const TraceCollection&) = delete;
    TraceCollection& operator=(const TraceCollection&) = delete;

    void clear();
    // The record: version, properties, id count, ids. Load returns 0 for a refused
    // version or a damaged record and leaves the collection cleared.
    int saveBinary(FILE* file);
    int loadBinary(FILE* file, int swap);
};

// ---------------------------------------------------------------------------
// ProjectData
// ---------------------------------------------------------------------------

// The repository: owns every trace and collection; one counter stamps all their ids.
class ProjectData {
  public:
    enum { ProjectData_Version = 20090628 };

    ZHashTable properties;                  // the repository's own attributes; the first member
    ZTLPVec<KineticTrace> traces;           // owned, display order
    ZTLPVec<TraceCollection> collections;   // owned, display order
    int nextId;                             // the next id of a trace or collection
    PMutex mutex;                           // guards traces, collections and nextId

    ProjectData();
    ~ProjectData();
    ProjectData(const ProjectData&) = delete;
    ProjectData& operator=(const ProjectData&) = delete;

    void clear();

    // --- adding ------------------------------------------------------------------
    // No repository numbers a billion traces and collections: whatever makes new ones asks
    // for room first and refuses past this bound, so that no id a save writes is refused
    // by the reader (which takes ids up to the int range's end).
    static const int kIdLimit = 1 << 30;
    // 1 when ids more traces and collections can be numbered below kIdLimit.
    int roomFor(int ids);
    void add(TraceCollection* c);
    int add(KineticTrace* t);
    TraceCollection* addAsCollection(v2::ZTLVec<KineticTrace*>& vec);
    // One new trace per row of a multi-row trace; the source stays the caller's.
    TraceCollection* addAsCollection(KineticTrace* t);
    TraceCollection* createDummyCollection();

    // --- removing ----------------------------------------------------------------
    void del(TraceCollection* c, int deleteTraces);
    void delTrace(int id);
    void del(KineticTrace* t);
    void removeWithoutDelete(TraceCollection* c, int withTraces);
    void stealCollection(TraceCollection* c, ProjectData& source);
    void updateCollectionFromVec(TraceCollection* c, v2::ZTLVec<KineticTrace*>& vec,
                                 int keepAttributes, int deleteSources);
    void updateCollectionsAfterTraceDelete();

    // --- lookups (linear scans; traces by id remembered) -------------------------
    // The first trace of the list with the id, null when none.
    KineticTrace* getTraceFromId(int id);
    // For callers that already hold the mutex.
    KineticTrace* getTraceFromIdLocked(int id);
    void getTracesFromCollection(TraceCollection& c, v2::ZTLVec<KineticTrace*>& out);
    int getCollectionsFromTrace(KineticTrace* t, v2::ZTLVec<TraceCollection*>& out);
    TraceCollection* getTraceCollectionFromId(int id);
    TraceCollection* getTraceCollectionFromName(const char* name);

    // --- record --------------------------------------------------------------------
    int saveBinary(FILE* file);
    // A damaged or refused record leaves the repository as it was and returns 0.
    int loadBinary(FILE* file);

    // --- collections (whole-collection reads) ---------------------------------------
    // Groups the collection's traces by equal time points into new collections (not in
    // the repository, no "id"; the caller deletes them). compareLastOnly compares a trace
    // with the last group only. Returns the number of groups.
    int splitCollectionByTimeBasis(TraceCollection& c, ZTLPVec<TraceCollection>& out,
                                   int compareLastOnly);
    // Widens the bounds over every trace of the collection.
    void getBoundsForCollection(TraceCollection& c, double& xMin, double& xMax,
                                double& yMin, double& yMax, int reset);
    // Writes the collection as a tab-separated table. 0 when there is no such collection
    // or the file cannot be written.
    int exportCollectionAsText(int collectionId, const char* path, int withHeaderText);
    // The repository's structure to the trace log.
    void dump();

  private:
    int addLocked(KineticTrace* t);
    void addLocked(TraceCollection* c);
    void delTraceLocked(int id);
    void removeWithoutDeleteLocked(TraceCollection* c, int withTraces);
    TraceCollection* collectionFromIdLocked(int id);
    int collectionListsId(int id, TraceCollection* except);
    void clearLocked();

    // Where each id was in traces at the last full scan, -1 for an id that several
    // traces carried: rebuilding every experiment's measured traces looks up one id per
    // reference, and a scan for each made a project load cost the square of its size.
    // Guarded by the mutex; only a hint, checked before it is trusted.
    std::unordered_map<int, int> tracePositionById;
};

// ---------------------------------------------------------------------------
// Collections
// ---------------------------------------------------------------------------

// A single trace and the collection made for it are numbered one after the other, so a
// collection key that holds a trace id ("vsWavelenId", "observedSpectraId") names the
// collection id + 1. -1 (null) when the key holds no trace id: a file may hold any number.
int collectionIdOfTraceKey(TraceCollection& c, const char* key);
// The text of the box that refuses to add ids more traces and collections to a repository
// without room for them (ProjectData::roomFor).
std::string repositoryFullText(int ids);
TraceCollection* collectionOfTraceKey(ProjectData& data, TraceCollection& c, const char* key);

// The table writer: text, the first line, headers, then the values ("null" where the
// mask is non-zero); every line ends with a tab. 0 when the file cannot be written.
int printTable(ZMat& values, ZMat& mask, v2::ZTLVec<char*>& headers, ZStr* firstLine,
               const char* path, const char* text);

// ---------------------------------------------------------------------------
// Conversion of old projects
// ---------------------------------------------------------------------------

// Moves the measured traces of every series of an old system into the repository, one
// collection per master. Returns 1.
int importDataFromSystem(KineticSystem* system, ProjectData* data);
// Every experiment replaces its measured traces by references into the repository.
int convertMeasuredToRefsByMixstep(TevrolSystem* system, ProjectData* data);
// Every experiment drops its references; then the repository is cleared.
void clearProjectData(TevrolSystem* system, ProjectData* data);
