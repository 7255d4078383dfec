// The data repository: traces and collections, their ids, their record.
#include "kin_data.h"

#include <climits>
#include <cstring>
#include <string>
#include <memory>
#include <set>
#include <vector>

#include "kin_util.h"
#include "zendian.h"
#include "zplatform.h"
#include "ztmpstr.h"
#include "ztrace.h"

namespace {

// Smallest trace record (its version word) and collection record (version, table
// size, id count): counts read from a file must fit the bytes that remain.
const long kMinTraceBytes = 4;
const long kMinCollectionBytes = 12;

// Gives -1 for a missing id, so all items without one look alike; callers that care test for a
// negative result.
int idOf(ZHashTable& t) {
    return t.getI("id", -1);
}

// Checked before a count is used to loop or allocate. With 3000 bytes left, a count of 1000 ids of
// 4 bytes needs 4000 and is refused. A negative number of bytes left means the size is not known,
// and the count is then accepted. The product is taken in long long so that a large count cannot
// overflow it.
bool countFits(FILE* file, int count, long each) {
    if (count < 0) return false;
    long left = kineticRecordBytesLeft(file);
    return left < 0 || (long long)count * each <= left;
}

// Removes p from the list without deleting it; the order of the others is kept.
template <class T>
void unlink(ZTLPVec<T>& list, T* p) {
    for (int i = 0; i < list.count; i++) {
        if (list.vec[i] != p) continue;
        // Closes the gap: with 5 entries and i = 1, the 3 pointers behind it move down one place,
        // and the freed last slot is set to null below.
        memmove((void*)(list.vec + i), (void*)(list.vec + i + 1),
                (size_t)(list.count - i - 1) * sizeof(T*));
        list.vec[--list.count] = nullptr;
        return;
    }
}

// Compares addresses without dereferencing p, so null or a collection of another repository simply
// gives false.
template <class T>
bool contains(ZTLPVec<T>& list, T* p) {
    for (int i = 0; i < list.count; i++)
        if (list.vec[i] == p) return true;
    return false;
}

}  // namespace

// ---------------------------------------------------------------------------
// TraceCollection
// ---------------------------------------------------------------------------

void TraceCollection::clear() {
    properties.clear();
    ids.clear();
}

// Writes version, property table, id count and ids, the order loadBinary reads them in. ok stops
// the chain at the first failed write.
int TraceCollection::saveBinary(FILE* file) {
    int ok = kineticRecordWriteInt(file, TraceCollection_Version) && zHashTableSave(properties, file) &&
             kineticRecordWriteInt(file, (int)ids.count);
    for (size_t i = 0; ok && i < ids.size(); i++) ok = kineticRecordWriteInt(file, ids[i]);
    return ok ? 1 : 0;
}

// Replaces the content of this collection. On every failure it is left empty, not half filled,
// because it is cleared at the start and again wherever a later read fails.
int TraceCollection::loadBinary(FILE* file, int swap) {
    clear();
    int version = 0;
    if (!kineticRecordReadInt(file, swap, version)) return 0;
    if (version != TraceCollection_Version) {
        trace("ERROR: Invalid DataSet_Version encountered in TraceCollection::loadBinary.\n");
        return 0;
    }
    int n = 0;
    // The id count is tested against the remaining bytes before the loop, so a damaged count ends
    // the read here.
    if (!zHashTableLoad(file, properties) || !kineticRecordReadInt(file, swap, n) ||
        !countFits(file, n, 4)) {
        clear();
        return 0;
    }
    for (int i = 0; i < n; i++) {
        int id = 0;
        if (!kineticRecordReadInt(file, swap, id)) {
            clear();
            return 0;
        }
        ids.add(id);
    }
    return 1;
}

// ---------------------------------------------------------------------------
// ProjectData: whole object
// ---------------------------------------------------------------------------

ProjectData::ProjectData() : properties(64), nextId(0) {}

// Takes no lock, unlike clear(): by the time the object is destroyed no other thread may be using
// it.
ProjectData::~ProjectData() {
    collections.clear();
    traces.clear();
}

void ProjectData::clear() {
    PMutexLock lock(mutex);
    clearLocked();
}

// Methods ending in Locked expect the caller to hold the mutex already. loadBinary uses this one
// so that emptying and refilling happen under a single lock.
void ProjectData::clearLocked() {
    collections.clear();
    traces.clear();
    // The remembered places point into traces and mean nothing once that list is emptied.
    tracePositionById.clear();
    properties.clear();
    nextId = 0;
}

// ---------------------------------------------------------------------------
// Adding
// ---------------------------------------------------------------------------

void ProjectData::addLocked(TraceCollection* c) {
    // Traces and collections draw from the same counter, so a number given out here is not given
    // to a trace as well. An id that c already carried is overwritten.
    c->properties.putI("id", nextId++);
    collections.add(c);
}

// Stamps the next id on the trace and lists it; the repository holds the pointer from here on.
// With nextId at 7 the trace becomes 7 and the counter 8.
int ProjectData::addLocked(KineticTrace* t) {
    int id = nextId++;
    t->attributes.putI("id", id);
    // A plot flag that came with the trace, including 0, is respected; a trace without one is
    // shown.
    if (!t->attributes.has("plot")) t->attributes.putI("plot", 1);
    traces.add(t);
    return id;
}

// Tells whether that many more ids can be given out. The add methods do not ask this themselves,
// so a caller must do it beforehand and count the collection as well as its traces: 3 traces in a
// new collection need room for 4.
int ProjectData::roomFor(int ids) {
    PMutexLock lock(mutex);
    // Subtracting on the limit's side keeps the test from overflowing, which nextId + ids could do
    // near the top of the int range.
    return ids >= 0 && nextId >= 0 && nextId <= kIdLimit - ids;
}

void ProjectData::add(TraceCollection* c) {
    PMutexLock lock(mutex);
    addLocked(c);
}

int ProjectData::add(KineticTrace* t) {
    PMutexLock lock(mutex);
    return addLocked(t);
}

// Takes over the traces of vec and lists them in a new collection. The collection is numbered
// last: from nextId 10, three traces become 10, 11 and 12 and the collection 13. Null entries are
// skipped.
TraceCollection* ProjectData::addAsCollection(v2::ZTLVec<KineticTrace*>& vec) {
    PMutexLock lock(mutex);
    TraceCollection* c = new TraceCollection;
    for (KineticTrace* t : vec) {
        if (t) c->ids.add(addLocked(t));
    }
    addLocked(c);
    return c;
}

// Splits a trace with several rows into one single-row trace per row: 3 rows of 100 points become
// 3 traces of 100 points each. src is only read and does not join the repository.
TraceCollection* ProjectData::addAsCollection(KineticTrace* src) {
    PMutexLock lock(mutex);
    TraceCollection* c = new TraceCollection;
    for (int r = 0; r < src->rows; r++) {
        KineticTrace* t = new KineticTrace;
        t->init(1, src->cols, src->sigma ? 1 : 0, 0);
        t->cols = src->cols;
        // Brings along src's id as well; addLocked further down replaces it, so it has to run
        // after this copy or the rows would share one id.
        t->attributes.copyFrom(src->attributes);
        for (int col = 0; col < src->cols; col++) {
            double sigma = src->sigma ? src->getSigma(col, r, ntSigma, 1.0) : 1.0;
            // Values lie column by column: with 3 rows, row 1 of column 2 is at 2 * 3 + 1 = 7. The
            // cast to long widens the product before it is formed.
            t->set(col, 0, src->time[col], src->data[(long)col * src->rows + r],
                   src->sigma ? &sigma : nullptr);
        }
        c->ids.add(addLocked(t));
    }
    addLocked(c);
    return c;
}

// Gives a collection that lists one empty trace. A collection with no ids at all would be removed
// by the next updateCollectionsAfterTraceDelete.
TraceCollection* ProjectData::createDummyCollection() {
    PMutexLock lock(mutex);
    TraceCollection* c = new TraceCollection;
    c->ids.add(addLocked(new KineticTrace));
    addLocked(c);
    return c;
}

// ---------------------------------------------------------------------------
// Removing
// ---------------------------------------------------------------------------

void ProjectData::delTraceLocked(int id) {
    // Collections that list the id keep it; updateCollectionsAfterTraceDelete clears such entries.
    // Remembered positions may be out of date afterwards, which the lookup allows for by checking
    // them.
    for (int i = 0; i < traces.count; i++) {
        if (idOf(traces.vec[i]->attributes) == id) {
            traces.del(traces.vec[i]);
            return;
        }
    }
}

void ProjectData::delTrace(int id) {
    PMutexLock lock(mutex);
    delTraceLocked(id);
}

// Does nothing for a collection this repository does not hold. With deleteTraces its traces go
// too, whether or not another collection lists them, and those lists then need
// updateCollectionsAfterTraceDelete.
void ProjectData::del(TraceCollection* c, int deleteTraces) {
    PMutexLock lock(mutex);
    if (!contains(collections, c)) return;
    if (deleteTraces) {
        for (int id : c->ids) delTraceLocked(id);
    }
    // Comes after the loop, which still reads the collection's ids.
    collections.del(c);
}

void ProjectData::del(KineticTrace* t) {
    PMutexLock lock(mutex);
    traces.del(t);
}

// Takes the collection, and on request its traces, off the lists while the objects live on; the
// caller must hold or rehome them. Ids that match no trace are passed over.
void ProjectData::removeWithoutDeleteLocked(TraceCollection* c, int withTraces) {
    if (withTraces) {
        for (int id : c->ids) {
            KineticTrace* t = getTraceFromIdLocked(id);
            if (t) unlink(traces, t);
        }
    }
    unlink(collections, c);
}

void ProjectData::removeWithoutDelete(TraceCollection* c, int withTraces) {
    PMutexLock lock(mutex);
    removeWithoutDeleteLocked(c, withTraces);
}

// The two repositories' mutexes are never held together: the source gives up what
// it lists first, then this repository takes it.
void ProjectData::stealCollection(TraceCollection* c, ProjectData& source) {
    // The pointers are gathered before the traces are unlinked, because an id can be resolved only
    // while its trace is still on the source's list.
    std::vector<KineticTrace*> moved;
    {
        PMutexLock lock(source.mutex);
        for (int id : c->ids) {
            KineticTrace* t = source.getTraceFromIdLocked(id);
            if (t) moved.push_back(t);
        }
        source.removeWithoutDeleteLocked(c, 1);
    }
    PMutexLock lock(mutex);
    // Added directly and not through addLocked: a new number would break the link between the
    // collection's id list and its traces.
    collections.add(c);
    for (KineticTrace* t : moved) traces.add(t);
}

// Takes no lock itself, so the caller must hold the mutex. except leaves one collection out of the
// search; null searches them all.
int ProjectData::collectionListsId(int id, TraceCollection* except) {
    for (int i = 0; i < collections.count; i++) {
        TraceCollection* c = collections.vec[i];
        if (c == except) continue;
        for (int x : c->ids)
            if (x == id) return 1;
    }
    return 0;
}

// Makes c hold the traces of vec in three steps: places that both have are refilled in the
// existing trace objects, surplus old traces are dropped, and surplus new ones are appended. With
// 5 old and 3 new, three are refilled and two dropped; with 2 old and 3 new, two are refilled and
// one appended.
void ProjectData::updateCollectionFromVec(TraceCollection* c, v2::ZTLVec<KineticTrace*>& vec,
                                          int keepAttributes, int deleteSources) {
    PMutexLock lock(mutex);
    std::vector<KineticTrace*> old;
    for (int id : c->ids) {
        KineticTrace* kt = getTraceFromIdLocked(id);
        // Each id in c must name a trace in this repository; c->ids and old then run in parallel.
        zassert(kt);
        old.push_back(kt);
    }
    size_t common = old.size() < vec.size() ? old.size() : vec.size();
    for (size_t i = 0; i < common; i++) {
        ZHashTable saved(64);
        // Must be copied before the takeover below, since these attributes are put back over
        // whatever the trace holds after it. The id is among them.
        if (keepAttributes) saved.copyFrom(old[i]->attributes);
        // An entry of vec that refills an old trace must not be null; only the surplus entries
        // handled at the end may be.
        old[i]->stealOwnershipFrom(*vec[i]);
        if (deleteSources) {
            delete vec[i];
            // Keeps the caller's vector from holding a pointer to the deleted source.
            vec[i] = nullptr;
        }
        if (keepAttributes) {
            old[i]->attributes.clear();
            old[i]->attributes.copyFrom(saved);
        }
    }
    if (old.size() > vec.size()) {
        // Shortened before the search below, so that the dropped entries of c itself no longer
        // count as a use of the trace.
        c->ids.resize(vec.size());
        for (size_t i = vec.size(); i < old.size(); i++) {
            int id = idOf(old[i]->attributes);
            // A surplus trace survives while some collection still lists its id. One without an id
            // cannot be listed and is deleted.
            if (id < 0 || !collectionListsId(id, nullptr)) traces.del(old[i]);
        }
    }
    for (size_t i = old.size(); i < vec.size(); i++) {
        KineticTrace* t = vec[i];
        if (!t) continue;
        int id = idOf(t->attributes);
        // A trace with an id is taken to be in the repository already and is just listed; one
        // without is numbered and added first.
        if (id < 0) id = addLocked(t);
        c->ids.add(id);
    }
}

// Strips ids whose trace is gone from every collection and deletes collections left with none,
// including those that were empty before. Call it after deleting traces.
void ProjectData::updateCollectionsAfterTraceDelete() {
    PMutexLock lock(mutex);
    for (int i = 0; i < collections.count;) {
        TraceCollection* c = collections.vec[i];
        v2::ZTLVec<int> kept;
        for (int id : c->ids)
            if (getTraceFromIdLocked(id)) kept.add(id);
        c->ids.copy(kept);
        // The index moves on only when the collection stays, because a deletion brings the next
        // one to the same place.
        if (c->ids.empty())
            collections.del(c);
        else
            i++;
    }
}

// ---------------------------------------------------------------------------
// Lookups
// ---------------------------------------------------------------------------

// Ids come from the one counter, so a trace that still carries the id at its
// remembered place is the only one that does; anything else is a full scan, which
// remembers every id's place again.
KineticTrace* ProjectData::getTraceFromIdLocked(int id) {
    auto hint = tracePositionById.find(id);
    if (hint != tracePositionById.end()) {
        int i = hint->second;
        // A remembered place is a hint: deletions shift the list, so both the range and the id
        // found there are checked before it is used.
        if (i >= 0 && i < traces.count && traces.vec[i] && idOf(traces.vec[i]->attributes) == id)
            return traces.vec[i];
    }
    tracePositionById.clear();
    KineticTrace* found = nullptr;
    // Runs to the end even after a match, since it also rebuilds the places of the other traces.
    for (int i = 0; i < traces.count; i++) {
        int own = idOf(traces.vec[i]->attributes);
        auto placed = tracePositionById.emplace(own, i);
        // An id met twice gets place -1, which fails the range check above. Its lookups therefore
        // scan each time and return the first trace carrying it.
        if (!placed.second) placed.first->second = -1;
        if (!found && own == id) found = traces.vec[i];
    }
    return found;
}

KineticTrace* ProjectData::getTraceFromId(int id) {
    PMutexLock lock(mutex);
    return getTraceFromIdLocked(id);
}

// Appends to out without clearing it, in the order of c's ids. Each id must name a trace, or the
// assertion fails.
void ProjectData::getTracesFromCollection(TraceCollection& c, v2::ZTLVec<KineticTrace*>& out) {
    PMutexLock lock(mutex);
    for (int id : c.ids) {
        KineticTrace* kt = getTraceFromIdLocked(id);
        zassert(kt);
        out.add(kt);
    }
}

// Appends to out, and the result is out's whole length: if it held 2 entries and 1 collection
// lists the trace, 3 is returned.
int ProjectData::getCollectionsFromTrace(KineticTrace* t, v2::ZTLVec<TraceCollection*>& out) {
    if (!t || !t->attributes.has("id")) return (int)out.count;
    int id = idOf(t->attributes);
    PMutexLock lock(mutex);
    for (int i = 0; i < collections.count; i++) {
        TraceCollection* c = collections.vec[i];
        for (int x : c->ids) {
            if (x != id) continue;
            out.add(c);
            // A collection that lists the trace twice is still reported once.
            break;
        }
    }
    return (int)out.count;
}

TraceCollection* ProjectData::collectionFromIdLocked(int id) {
    for (int i = 0; i < collections.count; i++)
        if (idOf(collections.vec[i]->properties) == id) return collections.vec[i];
    return nullptr;
}

TraceCollection* ProjectData::getTraceCollectionFromId(int id) {
    PMutexLock lock(mutex);
    return collectionFromIdLocked(id);
}

// Returns the first match in list order. A null name is treated as empty and so finds the first
// collection without a name.
TraceCollection* ProjectData::getTraceCollectionFromName(const char* name) {
    PMutexLock lock(mutex);
    for (int i = 0; i < collections.count; i++) {
        TraceCollection* c = collections.vec[i];
        // The name is compared in place, so the property table stays locked until strcmp is done.
        c->properties.lock();
        bool same = strcmp(c->properties.getSLocked("name", ""), name ? name : "") == 0;
        c->properties.unlock();
        if (same) return c;
    }
    return nullptr;
}

// ---------------------------------------------------------------------------
// Record
// ---------------------------------------------------------------------------

int ProjectData::saveBinary(FILE* file) {
    PMutexLock lock(mutex);
    // loadBinary reads these parts in the same order, so a change here needs the same change
    // there. Each count stands directly before its records.
    int ok = saveBinaryCompatData(file) && kineticRecordWriteInt(file, ProjectData_Version) &&
             zHashTableSave(properties, file) && kineticRecordWriteInt(file, nextId) &&
             kineticRecordWriteInt(file, traces.count);
    for (int i = 0; ok && i < traces.count; i++) ok = traces.vec[i]->saveBinary(file);
    ok = ok && kineticRecordWriteInt(file, collections.count);
    for (int i = 0; ok && i < collections.count; i++) ok = collections.vec[i]->saveBinary(file);
    // Also catches a write error that the stream recorded but no single call returned.
    return ok && !ferror(file) ? 1 : 0;
}

namespace {

// A repository record read whole before the repository takes it.
struct RepositoryRecord {
    ZHashTable properties{64};
    int nextId = 0;
    // Held by unique_ptr so that a read that stops halfway frees what it had built; loadBinary
    // releases them to the repository at the end.
    std::vector<std::unique_ptr<KineticTrace>> traces;
    std::vector<std::unique_ptr<TraceCollection>> collections;
};

bool readTraces(FILE* file, int swap, RepositoryRecord& rec) {
    int n = 0;
    // Each trace takes at least its 4-byte version word, so a count larger than the remaining
    // bytes allow is refused before the loop.
    if (!kineticRecordReadInt(file, swap, n) || !countFits(file, n, kMinTraceBytes)) return false;
    for (int i = 0; i < n; i++) {
        std::unique_ptr<KineticTrace> t(new KineticTrace);
        if (!t->loadBinary(file, swap)) return false;
        rec.traces.push_back(std::move(t));
    }
    return true;
}

bool readCollections(FILE* file, int swap, RepositoryRecord& rec) {
    int n = 0;
    if (!kineticRecordReadInt(file, swap, n) || !countFits(file, n, kMinCollectionBytes))
        return false;
    for (int i = 0; i < n; i++) {
        std::unique_ptr<TraceCollection> c(new TraceCollection);
        if (!c->loadBinary(file, swap)) return false;
        rec.collections.push_back(std::move(c));
    }
    return true;
}

// Ids up to the int range's end are read (a save of the program never refuses to open), but
// none at its end: the counter must not pass it.
const int kReadIdLimit = INT_MAX;

// A stored counter at or below an id in use would hand that id out again. -1 when an id or
// the counter is at the limit or beyond.
int safeNextId(RepositoryRecord& rec) {
    // Raises the stored counter past the highest id in use: a stored 5 with a trace numbered 9
    // gives 10. Missing ids read as -1 and do not move a counter of 0 or more.
    int next = rec.nextId;
    auto follow = [&next](int id) {
        // Tested before adding 1, since id + 1 would overflow at the end of the int range.
        if (id >= kReadIdLimit) return false;
        if (id >= next) next = id + 1;
        return true;
    };
    for (auto& t : rec.traces)
        if (!follow(idOf(t->attributes))) return -1;
    for (auto& c : rec.collections)
        if (!follow(idOf(c->properties))) return -1;
    return next < kReadIdLimit ? next : -1;
}

// The first refusal of a read is the one the user sees.
void refusalNote(const std::string& why) {
    if (!*kineticRecordRefusal()) kineticRecordRefusalSet(why.c_str());
}

void refuse(const std::string& why) {
    trace("ERROR: %s Refused.\n", why.c_str());
    refusalNote(why);
}

// Experiments and collections name traces by id, experiments and other collections name
// collections by id, and the repository's panels name their widgets by collection id: a
// repeated id cannot be told apart from the one it repeats, and the file is refused. A
// collection without an id is named by nothing stored and takes the next free one.
bool idsDistinct(RepositoryRecord& rec, int& next) {
    // Traces and collections are checked in separate sets, so a trace and a collection may share a
    // number. Traces without an id are let through. next grows with each collection that is
    // numbered here, and the caller must test it against the limit again.
    std::set<int> traceIds, collectionIds;
    for (auto& t : rec.traces) {
        int id = idOf(t->attributes);
        if (id >= 0 && !traceIds.insert(id).second) {
            refuse("The repository holds two traces with id " + std::to_string(id) + ".");
            return false;
        }
    }
    for (auto& c : rec.collections) {
        if (!c->properties.has("id")) {
            trace("WARNING: a collection of the repository has no id; it takes id %d\n", next);
            // next already lies past the ids in use: with next at 10, two collections without ids
            // become 10 and 11.
            c->properties.putI("id", next++);
        }
        int id = idOf(c->properties);
        if (!collectionIds.insert(id).second) {
            refuse("The repository holds two collections with id " + std::to_string(id) + ".");
            return false;
        }
    }
    return true;
}

// Listing and exporting a collection look up each of its ids: an id that no trace of
// the record has (a damaged file) is left out.
void dropUnknownIds(RepositoryRecord& rec) {
    // A collection may end up with an empty list and still stays in the record.
    std::set<int> known;
    for (auto& t : rec.traces) known.insert(idOf(t->attributes));
    for (auto& c : rec.collections) {
        std::vector<int> kept;
        for (int id : c->ids) {
            if (known.count(id)) {
                kept.push_back(id);
            } else {
                trace("WARNING: collection %d names trace %d, which the repository does not hold; dropped\n",
                      idOf(c->properties), id);
            }
        }
        // Nothing was dropped, so the list is left as it was read.
        if (kept.size() == c->ids.size()) continue;
        c->ids.clear();
        for (int id : kept) c->ids.add(id);
    }
}

}  // namespace

int ProjectData::loadBinary(FILE* file) {
    int swap = 0, longSize = 0, version = 0;
    if (!loadBinaryCompatData(file, swap, longSize)) return 0;
    if (!kineticRecordReadInt(file, swap, version)) return 0;
    if (version != ProjectData_Version) {
        trace("ERROR: Invalid ProjectData_Version encountered in ProjectData::loadBinary.\n");
        return 0;
    }
    // Everything is read and checked in rec first. From here on, a return of 0 leaves the
    // repository with the content it had.
    RepositoryRecord rec;
    if (!zHashTableLoad(file, rec.properties) || !kineticRecordReadInt(file, swap, rec.nextId) ||
        !readTraces(file, swap, rec) || !readCollections(file, swap, rec))
        return 0;

    int next = safeNextId(rec);
    // The order matters: next must be valid before idsDistinct hands out numbers from it, and that
    // may push it to the limit, hence the second test.
    if (!(next >= 0 && idsDistinct(rec, next) && next < kReadIdLimit)) {
        // Tells the two refusals apart: a repeated id was already reported by idsDistinct, a
        // number out of range is reported here.
        if (next < 0 || next >= kReadIdLimit) {
            trace("ERROR: an id of the repository record is beyond %d; refused\n", kReadIdLimit - 1);
            refusalNote("An id of the repository or its next id is beyond " + std::to_string(kReadIdLimit - 1) + ".");
        }
        return 0;
    }
    dropUnknownIds(rec);

    PMutexLock lock(mutex);
    clearLocked();
    properties.copyFrom(rec.properties);
    nextId = next;
    // release() passes ownership to the repository. The traces are added directly, because
    // addLocked would renumber them and break the collections' id lists.
    for (auto& t : rec.traces) traces.add(t.release());
    for (auto& c : rec.collections) collections.add(c.release());
    return 1;
}

// ---------------------------------------------------------------------------
// Collections
// ---------------------------------------------------------------------------

namespace {

// For ids that must exist. It goes through the locking getter, so the bounds and export code calls
// it without holding the mutex.
KineticTrace* resolvedTrace(ProjectData& data, int id) {
    KineticTrace* kt = data.getTraceFromId(id);
    zassert(kt);
    return kt;
}

// The columns one plotted trace takes: a column per row, plus its sigma column.
int traceColumns(KineticTrace* t) { return t->rows + (t->sigma ? 1 : 0); }

// Exported tables are edited and imported again: "%lf" where it reads back exact
// (it turns everything below 5e-7 into 0), else the fewest digits that do.
void printNumber(FILE* f, double v) {
    char buf[512];
    snprintf(buf, sizeof buf, "%lf", v);
    // 0.5 prints as 0.500000 and is kept. 1e-7 prints as 0.000000, which reads back as 0, so it is
    // printed again with 15 digits as 1e-07. 17 digits are enough for any finite double.
    for (int digits = 15; strtod(buf, nullptr) != v && digits <= 17; digits++)
        snprintf(buf, sizeof buf, "%.*g", digits, v);
    fprintf(f, "%s\t", buf);
}

// The collection laid out as a value matrix, its mask, headers and sigma line.
struct ExportTable {
    ZMat values, mask;
    v2::ZTLVec<char*> headers;
    ZStr* sigmaLine = nullptr;
    ZStr* sigmaLast = nullptr;
    ~ExportTable() {
        // The headers are strdup copies, so they are released with free.
        for (char* h : headers) free(h);
        zStrDelete(sigmaLine);
    }
    void header(const char* text) { headers.add(strdup(text)); }
    void sigma(const char* text) {
        ZStr* z = new ZStr(text);
        // Keeping the last link lets each cell be appended without walking the chain; sigmaLine
        // stays at its head for printing.
        if (sigmaLast) sigmaLast->next = z;
        else sigmaLine = z;
        sigmaLast = z;
    }
    // Marks the rows below a column's last point, which printTable writes as "null". It lets
    // groups of different length share one matrix.
    void missingFrom(int col, int firstRow) {
        for (int r = firstRow; r < mask.rows; r++) mask.putU(r, col, 1);
    }
};

// Writes one group from column col on, first its x column and then its traces, and leaves col at
// the next free column. g needs at least one id; splitCollectionByTimeBasis makes no empty groups.
void exportGroup(ProjectData& data, TraceCollection& c, TraceCollection& g, ExportTable& t, int& col) {
    int spectra = c.properties.getI("dimensions", 0) == 3;
    int scaleBySV = c.properties.getI("plotSingularValueScale", 0);
    KineticTrace* first = resolvedTrace(data, g.ids[0]);
    char buf[64];
    if (spectra) {
        t.header("Wavelen/t");
        for (int r = 0; r < first->rows; r++) {
            snprintf(buf, sizeof buf, "%g", first->rowCoords ? first->rowCoords[r] : 0.0);
            t.header(buf);
        }
    } else {
        t.header(c.properties.getI("vsWavelength", 0)      ? "Wavelen"
                 : c.properties.getI("vsConcentration", 0) ? "Conc"
                                                           : "Time");
        // The line's label takes the first x column's cell, as the import reads it: the
        // line is exactly as wide as the header line below it.
        t.sigma(col == 0 ? "Sigma" : "*");
    }
    // The group's first trace supplies the x values for all its traces, which were grouped by
    // equal time entries.
    for (int p = 0; p < first->cols; p++) t.values.putD(p, col, first->time[p]);
    t.missingFrom(col, first->cols);
    col++;
    KineticTrace* reference = nullptr;
    if (spectra && c.properties.getI("displayResidual", 0))
        reference = data.getTraceFromId(c.properties.getI("observedSpectraId", 0));
    for (int id : g.ids) {
        KineticTrace* tr = resolvedTrace(data, id);
        // The same test as in the column count of exportCollectionAsText. The two must agree, or
        // columns would be written outside the matrix or left unused.
        if (!tr->attributes.getI("plot", 1)) continue;
        normalizeType nt = (normalizeType)tr->attributes.getI("sigmaNormalizeTypeForFit", -1);
        if (!spectra) {
            t.header(tr->attributes.getS("name", "Unknown"));
            // Only these averaged modes have one sigma for the whole trace, which is read at point
            // 0 and put in the sigma line. The others get "*" to keep the line aligned with the
            // headers.
            if (nt == ntSigmaAvgExternal || nt == ntSigmaAvgAFit || nt == ntSigmaAvgAFitFamily) {
                snprintf(buf, sizeof buf, "%g", tr->getSigma(0, 0, nt, 1.0));
                t.sigma(buf);
            } else {
                t.sigma("*");
            }
            if (tr->sigma) {
                t.header("sigma");
                // Holds the place of the sigma column in the line above the headers.
                t.sigma("*");
            }
        }
        double s = scaleBySV ? tr->attributes.getD("singularValue", 1.0) : 1.0;
        for (int p = 0; p < tr->cols && p < t.values.rows; p++) {
            for (int r = 0; r < tr->rows; r++) {
                double v = tr->data[(long)p * tr->rows + r];
                // The observed spectra are subtracted only where both matrices have a value;
                // outside that the value is exported as it is.
                if (reference && p < reference->cols && r < reference->rows)
                    v -= reference->data[(long)p * reference->rows + r];
                t.values.putD(p, col + r, v * s);
            }
            if (tr->sigma) {
                // The column is the trace's own sigma array whatever mode the fit weighs by: a
                // copy that never chose a mode (a rate-vs-concentration copy) keeps its sigmas.
                double sg = tr->getSigma(p, 0, ntSigma, 1.0);
                // The sigma goes in the column right after the trace's rows. A value of 1.0, the
                // same as the fallback passed above, is written as 0.
                t.values.putD(p, col + tr->rows, sg == 1.0 ? 0.0 : sg);
            }
        }
        for (int k = 0; k < traceColumns(tr); k++) t.missingFrom(col + k, tr->cols);
        col += traceColumns(tr);
    }
}

}  // namespace

int ProjectData::splitCollectionByTimeBasis(TraceCollection& c, ZTLPVec<TraceCollection>& out,
                                             int compareLastOnly) {
    ProjectData& data = *this;
    // Holds the first trace of each group, so that reps[g] belongs to out.vec[g]. This needs out
    // to be empty on entry.
    std::vector<KineticTrace*> reps;
    for (int id : c.ids) {
        KineticTrace* kt = resolvedTrace(data, id);
        int match = -1;
        // For time bases A, A, B, A, comparing with the last group alone gives the three groups
        // AA, B and A and keeps the collection's order; comparing with all groups gives AAA and B.
        int from = compareLastOnly ? (int)reps.size() - 1 : 0;
        for (int g = from < 0 ? 0 : from; g < (int)reps.size(); g++)
            if (reps[g]->sameTimeEntries(*kt)) {
                match = g;
                break;
            }
        if (match < 0) {
            out.add(new TraceCollection);
            reps.push_back(kt);
            match = out.count - 1;
        }
        out.vec[match]->ids.add(id);
    }
    return out.count;
}

void ProjectData::getBoundsForCollection(TraceCollection& c, double& xMin, double& xMax,
                                         double& yMin, double& yMax, int reset) {
    ProjectData& data = *this;
    // The reset applies to the first trace alone, so later ones widen the same bounds. An empty
    // collection leaves the four values untouched.
    for (size_t i = 0; i < c.ids.size(); i++)
        resolvedTrace(data, c.ids[i])->getBounds(xMin, xMax, yMin, yMax, reset && i == 0);
}

int ProjectData::exportCollectionAsText(int collectionId, const char* path, int withHeaderText) {
    ProjectData& data = *this;
    TraceCollection* c = data.getTraceCollectionFromId(collectionId);
    if (!c) return 0;
    ZTLPVec<TraceCollection> groups;
    splitCollectionByTimeBasis(*c, groups, 1);
    // The matrix is sized before it is filled. A group of two single-row traces with sigma and 100
    // points takes 1 + 2 + 2 columns; a second group of one trace without sigma and 80 points
    // takes 1 + 1. That gives 7 columns and 100 rows, the second group's last 20 rows being null.
    int rows = 0, cols = 0;
    for (int g = 0; g < groups.count; g++) {
        KineticTrace* first = resolvedTrace(data, groups.vec[g]->ids[0]);
        if (first->cols > rows) rows = first->cols;
        cols++;
        for (int id : groups.vec[g]->ids) {
            KineticTrace* tr = resolvedTrace(data, id);
            if (tr->attributes.getI("plot", 1)) cols += traceColumns(tr);
        }
    }
    ExportTable t;
    t.values.alloc(rows, cols, zmatF64);
    t.mask.alloc(rows, cols, zmatU32);
    int col = 0;
    for (int g = 0; g < groups.count; g++) exportGroup(data, *c, *groups.vec[g], t, col);
    int spectra = c->properties.getI("dimensions", 0) == 3;
    const char* text = withHeaderText ? c->properties.getS("headerText", nullptr) : nullptr;
    return printTable(t.values, t.mask, t.headers, spectra ? nullptr : t.sigmaLine, path, text);
}

// Turns a stored trace id into the id of its collection by adding 1. This matches the numbering of
// createDummyCollection and of a one-trace addAsCollection, where the collection follows its
// trace: trace 41 gives collection 42. A missing key gives -1, and INT_MAX is ruled out because
// adding 1 would overflow.
int collectionIdOfTraceKey(TraceCollection& c, const char* key) {
    int traceId = attributeInt(c.properties, key, -1);
    return traceId >= 0 && traceId < INT_MAX ? traceId + 1 : -1;
}

TraceCollection* collectionOfTraceKey(ProjectData& data, TraceCollection& c, const char* key) {
    int id = collectionIdOfTraceKey(c, key);
    // A negative id is not looked up, since -1 would match a collection that has no id.
    return id >= 0 ? data.getTraceCollectionFromId(id) : nullptr;
}

// Writes the optional text, the optional first line, the headers and then the rows, with a tab
// after every cell including the last. Returns 0 when path is null, the file cannot be opened or a
// write fails.
int printTable(ZMat& values, ZMat& mask, v2::ZTLVec<char*>& headers, ZStr* firstLine,
               const char* path, const char* text) {
    FILE* f = path ? fopen(path, "wt") : nullptr;
    if (!f) return 0;
    if (text && *text) fputs(text, f);
    if (firstLine) {
        for (ZStr* z = firstLine; z; z = z->next) fprintf(f, "%s\t", z->str ? z->str : "");
        fputs("\n", f);
    }
    for (char* h : headers) fprintf(f, "%s\t", h);
    fputs("\n", f);
    for (int r = 0; r < values.rows; r++) {
        for (int c = 0; c < values.cols; c++) {
            if (mask.getU(r, c)) fputs("null\t", f);
            else printNumber(f, values.getD(r, c));
        }
        fputs("\n", f);
    }
    int ok = !ferror(f);
    // Buffered output may reach the disk only on closing, so a full disk can show up here first.
    if (fclose(f) != 0) ok = 0;
    return ok;
}

void ProjectData::dump() {
    ProjectData& data = *this;
    // Held throughout, which is why the loops below use getTraceFromIdLocked and not the locking
    // getter.
    PMutexLock lock(data.mutex);
    trace("\n---------------------------------------------------\n");
    trace("ProjectData %p dump, %d collections, %d traces.\n", (void*)&data, data.collections.count,
          data.traces.count);
    for (int i = 0; i < data.collections.count; i++) {
        TraceCollection* c = data.collections.vec[i];
        int id = c->properties.getI("id", -1);
        trace("  Collection %p (id=%d, plot=%d), %d traces:\n", (void*)c, id, c->properties.getI("plot", 0),
              (int)c->ids.size());
        for (int tid : c->ids)
            trace("    trace %p  id=%d\n", (void*)data.getTraceFromIdLocked(tid), tid);
        c->properties.dump();
    }
    for (int i = 0; i < data.traces.count; i++) {
        KineticTrace* t = data.traces.vec[i];
        int id = t->attributes.getI("id", -1);
        std::string line = "  Trace " + std::string(ZTmpStr("%p", (void*)t).s) + " id=" + std::to_string(id) +
                           ",  in collections: ";
        for (int k = 0; k < data.collections.count; k++) {
            TraceCollection* c = data.collections.vec[k];
            for (int tid : c->ids)
                if (tid == id) {
                    line += std::to_string(c->properties.getI("id", -1)) + " ";
                    // One mention per collection is enough, even when it lists the trace twice.
                    break;
                }
        }
        trace("%s\n", line.c_str());
    }
    trace("\n\n");
}

// The message for a caller that roomFor has turned down; ids is the number it asked room for.
std::string repositoryFullText(int ids) {
    char text[256];
    snprintf(text, sizeof text,
             "The data repository has no room for %d more traces and collections: their numbers "
             "would pass %d. Nothing was added.",
             ids, ProjectData::kIdLimit);
    return text;
}
