// TevrolExperiment: measured traces rebuilt from repository references, the reference
// edits and the experiment record.
#include "kin_exp.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include "kin_project.h"
#include "kin_data.h"
#include "zplatform.h"
#include "kin_spectra.h"
#include "kin_util.h"
#include "ztrace.h"

namespace {

// Older record versions that loadBinary still reads.
enum {
    kVersionMeasuredIds = 20090701,  // measured list given as repository ids
    kVersionNoHeader = 20090700,     // bare base record, data embedded
};

// Points this close to a step's end still belong to it.
const double kSpliceTol = 1e-15;

// Keys of a repository trace that travel with it into the measured trace.
const char* const kCopiedDoubleKeys[] = {"sigmaAvgAFit", "sigmaAvgAFitFamily", "sigmaAvgExternal",
                                         "concentration", "wavelength"};

// The source's identifying keys join the measured trace's when copyKeys is set.
void copySourceKeys(KineticTrace& to, KineticTrace& from) {
    std::string src = attributeText(from.attributes, "source", "Unknown");
    // Sources add up in step order: steps fed by traces "A" and "B" leave "A, B", and a source
    // trace without the key contributes "Unknown". Nothing merges repeats, so a trace that feeds
    // two steps is listed twice.
    if (!to.attributes.has("source")) {
        to.attributes.putS("source", src.c_str());
    } else {
        std::string own = attributeText(to.attributes, "source", "");
        to.attributes.putS("source", (own + ", " + src).c_str());
    }
    // These are overwritten instead of joined: the last step whose source has the key decides the
    // value, and a source without it leaves the earlier value standing.
    for (const char* key : kCopiedDoubleKeys)
        if (from.attributes.has(key)) to.attributes.putD(key, from.attributes.getD(key));
    if (from.attributes.has("sigmaNormalizeTypeForFit"))
        to.attributes.putI("sigmaNormalizeTypeForFit", from.attributes.getI("sigmaNormalizeTypeForFit"));
}

KineticTrace* newMeasuredTrace() {
    KineticTrace* t = new KineticTrace;
    t->init(1, 1024, 1, 0);
    return t;
}

}  // namespace

TevrolExperiment::TevrolExperiment(KineticSystem* owner)
    : KineticExperiment(owner), knownSpectraCoefficients(nullptr) {
    // The list starts as borrowed. The rebuild and the conversion below set the flag to 1, the
    // old-format load sets it to 0, and removing an observable deletes a trace only when the flag
    // is set.
    measuredOwned = 0;
}

TevrolExperiment::~TevrolExperiment() {
    delete knownSpectraCoefficients;
}

// One slot per observable, followed in an equilibrium experiment by one per reagent: 2 observables
// and 3 reagents give 5 slots. The same slot number indexes the measured list, each step's
// dataRefs and the observableSpectraId keys.
int experimentSlotCount(KineticExperiment* e) {
    int n = e->observableInstructions.count;
    if (e->equilibriumExperiment) n += e->reagentCount();
    return n;
}

int TevrolExperiment::slotCount() { return experimentSlotCount(this); }

// ---------------------------------------------------------------------------
// Rebuild
// ---------------------------------------------------------------------------

// Copies one step's stretch of its reference's trace into the slot's measured trace.
// The repository's mutex is held by the caller.
int TevrolExperiment::spliceStep(ProjectData* data, int slot, int m, int copyKeys, int& allSigma) {
    ZTLPVec<MixstepDataRef>& refs = mixsteps[m].dataRefs;
    MixstepDataRef* ref = slot < refs.count ? refs.vec[slot] : nullptr;
    // A missing reference is not an error: 1 lets the rebuild go on, while 0 stops it. No measured
    // trace is made for it, so a slot without references in any step can stay null.
    if (!ref) return 1;
    if (!measured[(size_t)slot]) measured[(size_t)slot] = newMeasuredTrace();
    // An emptied reference, with dataId -1, still gets its slot a trace made above, but adds no
    // points to it.
    if (ref->dataId == -1) return 1;
    KineticTrace* src = data ? data->getTraceFromIdLocked(ref->dataId) : nullptr;
    if (!src) {
        trace("ERROR: a trace with id %d was not found in measuredCreateFromMixstepDataRefs()\n",
              ref->dataId);
        return 0;
    }
    KineticTrace* dst = measured[(size_t)slot];
    // A measured slot holds one row: a multi-row trace here is a user's mistake, not ours.
    if (src->cols > 0 && src->rows != dst->rows) {
        trace("ERROR: the trace with id %d has %d rows where one is needed in "
              "measuredCreateFromMixstepDataRefs()\n",
              ref->dataId, src->rows);
        return 0;
    }
    double t0, t1, newStart, end, dilution;
    // A timed step takes the window that begins at the reference's sourceStart and lasts as long
    // as the step. With sourceStart 5, duration 2 and a step starting at 10, insertRange gets the
    // range 5 to 7 and the new start 10.
    if (!viewInfo.getI("isEquilibrium")) {
        mixstepInfo(m, newStart, end, dilution);
        t0 = ref->sourceStart;
        t1 = ref->sourceStart + mixsteps[m].duration;
    } else {
        t0 = -1.0;
        t1 = 1e-10;
        // An equilibrium step takes its whole source. The smaller and larger of the first and last
        // times bound it, so a trace stored in descending order works too; an empty source keeps
        // the placeholder range above.
        if (src->cols > 0) {
            t0 = fmin(src->time[0], src->time[src->cols - 1]);
            t1 = fmax(src->time[0], src->time[src->cols - 1]) + 1e-10;
        }
        eqMixstepInfo(m, newStart, end);
        // The source's own first value is kept as a distance from the step's start: a source
        // running from 2 to 8 in a step that starts at 0 is placed at 2, not at 0.
        newStart += t0;
    }
    dst->insertRange(*src, t0, t1, newStart, ref->scale, ref->offset, kSpliceTol);
    // allSigma is only lowered here, so a rebuild without copyKeys never makes the caller drop a
    // slot's sigma.
    if (copyKeys) {
        copySourceKeys(*dst, *src);
        if (!src->sigma) allSigma = 0;
    }
    return 1;
}

int TevrolExperiment::measuredCreateFromMixstepDataRefs(ProjectData* data, int copyKeys) {
    // The measured mutex is taken first and the repository's inside it. Code that needs both has
    // to keep this order, or two threads could each wait for the other.
    PMutexLock lock(measuredMutex);
    int slots = slotCount();
    // Copying keys needs fresh traces, because copySourceKeys appends to "source" and a second
    // pass over kept traces would lengthen it. Without copyKeys, and with a matching slot count,
    // the existing trace objects stay and are spliced into, so pointers to them remain valid.
    if (copyKeys || (int)measured.count != slots) {
        measuredClear();
        measured.resize((size_t)slots, nullptr);
        measuredOwned = 1;
    }
    if (mixstepCount > 0) {
        // Without a repository (export copies) only emptied references can be rebuilt.
        PMutexLock repository(data ? &data->mutex : nullptr);
        for (int s = 0; s < slots; s++) {
            int allSigma = 1;
            // Steps run in ascending order for each slot. A failing step ends the whole rebuild at
            // once: slots already done keep their new data, and measuredStale is left as it was.
            for (int m = 0; m < mixstepCount; m++)
                if (!spliceStep(data, s, m, copyKeys, allSigma)) return 0;
            KineticTrace* t = measured[(size_t)s];
            // Sigma is kept only if every contributing source had one: a slot spliced from three
            // traces, one of them without sigma, ends with none, since part of its points would
            // have no value of their own.
            if (t && !allSigma) {
                free(t->sigma);
                t->sigma = nullptr;
            }
        }
    }
    // This comes after all slots are spliced. One observable containing "svd_" is enough, and the
    // break keeps the update to a single run however many there are.
    for (int s = 0; s < observableInstructions.count; s++) {
        const char* e = observableInstructions.vec[s];
        if (e && strstr(e, "svd_")) {
            updateSVDAmplitudeData();
            break;
        }
    }
    // Reached only when every step succeeded, so a failed rebuild does not clear a pending
    // request.
    measuredStale = 0;
    return 1;
}

// ---------------------------------------------------------------------------
// Conversion of measured traces that point into the repository
// ---------------------------------------------------------------------------

int TevrolExperiment::measuredConvertToMixstepDataRefs(ProjectData*) {
    int slots = slotCount();
    for (int m = 0; m < mixstepCount; m++) {
        ZTLPVec<MixstepDataRef>& refs = mixsteps[m].dataRefs;
        // Old references are dropped first and the list is sized to the slots. A slot with no
        // trace, or whose trace yields no bounds for this step, therefore ends with a null
        // reference.
        refs.clear();
        refs.setCount(slots);
        double start, end, dilution;
        mixstepInfo(m, start, end, dilution);
        for (int i = 0; i < (int)measured.count && i < slots; i++) {
            KineticTrace* t = measured[(size_t)i];
            double lo, hi;
            if (!t || !t->getBoundsForRange(0, lo, hi, start, end, 1, 0)) continue;
            zassert(t->attributes.has("id"));
            MixstepDataRef* r = new MixstepDataRef;
            r->dataId = t->attributes.getI("id", -1);
            // The trace being converted already lies on the experiment's time axis, so the step's
            // start is also the position to read from in the source.
            r->sourceStart = start;
            if (t->attributes.has("scale")) {
                r->scale = t->attributes.getD("scale", 1.0);
                if (r->scale != 0.0) t->scaleData(1.0 / r->scale);
                t->attributes.putS("scale", nullptr);
            }
            refs.set(i, r);
            measuredStale = 1;
        }
    }
    // The traces are read by the loop above, so the list can only be cleared now. The owner flag
    // changes after the clear, which must still see how the old list was held; the next rebuild
    // fills it with traces of its own.
    measuredClear();
    measuredOwned = 1;
    return 1;
}

// ---------------------------------------------------------------------------
// Reference edits
// ---------------------------------------------------------------------------

template <class Fn>
void TevrolExperiment::forEachRef(int obsIndex, Fn fn) {
    // A negative obsIndex visits every slot. Null references are skipped and never created, so
    // edits made through here leave empty slots empty.
    for (int m = 0; m < mixstepCount; m++) {
        ZTLPVec<MixstepDataRef>& refs = mixsteps[m].dataRefs;
        for (int i = 0; i < refs.count; i++) {
            if (obsIndex >= 0 && i != obsIndex) continue;
            if (refs.vec[i]) fn(*refs.vec[i]);
        }
    }
}

void TevrolExperiment::mixstepDataRefsSet(KineticTrace* t, int obsIndex, int mixstep, double* start) {
    zassert(t && t->attributes.has("id"));
    int slots = slotCount();
    if (obsIndex < 0 || obsIndex >= slots) return;
    for (int m = 0; m < mixstepCount; m++) {
        if (mixstep >= 0 && m != mixstep) continue;
        ZTLPVec<MixstepDataRef>& refs = mixsteps[m].dataRefs;
        refs.setCount(slots);
        // An existing reference is reused, which is why scale and offset are reset below: edits
        // made for the previous trace must not carry over to the new one.
        if (!refs.vec[obsIndex]) refs.set(obsIndex, new MixstepDataRef);
        MixstepDataRef& r = *refs.vec[obsIndex];
        r.dataId = t->attributes.getI("id", -1);
        double stepStart, end, dilution;
        mixstepInfo(m, stepStart, end, dilution);
        // The caller's start counts only when mixstepDomain is not negative. For a step starting
        // at 10 and *start of 3, the reference reads from 3 in that case, and from 10 otherwise or
        // when start is null.
        r.sourceStart = start && mixstepDomain >= 0 ? *start : stepStart;
        r.scale = 1.0;
        r.offset = 0.0;
        measuredStale = 1;
    }
}

void TevrolExperiment::mixstepDataRefsClear(int obsIndex, int mixstep) {
    for (int m = 0; m < mixstepCount; m++) {
        // Only -1 means all here, for steps and slots alike. Matching slots are set to null but
        // not removed, so the numbers of the slots after them do not shift.
        if (mixstep != -1 && m != mixstep) continue;
        ZTLPVec<MixstepDataRef>& refs = mixsteps[m].dataRefs;
        for (int i = 0; i < refs.count; i++) {
            if (obsIndex != -1 && i != obsIndex) continue;
            refs.set(i, nullptr);
            measuredStale = 1;
        }
    }
}

void TevrolExperiment::mixstepDataRefsScale(double factor, int obsIndex) {
    // Factors compound: scaling by 2 and then by 3 leaves 6. The data change only at the next
    // rebuild, which passes the scale to insertRange.
    forEachRef(obsIndex, [&](MixstepDataRef& r) {
        r.scale *= factor;
        measuredStale = 1;
    });
}

// Resets a field of the matching references; only a change asks for a rebuild.
void TevrolExperiment::resetRefs(double MixstepDataRef::*field, double value, int obsIndex) {
    forEachRef(obsIndex, [&](MixstepDataRef& r) {
        if (r.*field == value) return;
        r.*field = value;
        measuredStale = 1;
    });
}

void TevrolExperiment::mixstepDataRefsUnscale(int obsIndex) {
    resetRefs(&MixstepDataRef::scale, 1.0, obsIndex);
}

void TevrolExperiment::mixstepDataRefsTranslate(double amount, int obsIndex) {
    forEachRef(obsIndex, [&](MixstepDataRef& r) {
        r.offset += amount;
        measuredStale = 1;
    });
}

void TevrolExperiment::mixstepDataRefsUntranslate(int obsIndex) {
    resetRefs(&MixstepDataRef::offset, 0.0, obsIndex);
}

// An emptied reference, with dataId -1, counts as no data even though the object exists.
int TevrolExperiment::mixstepDataRefsNonEmpty(int obsIndex) {
    int found = 0;
    forEachRef(obsIndex, [&](MixstepDataRef& r) { found |= r.dataId >= 0; });
    return found;
}

// Counts references, not slots: a trace used by two steps of one slot counts twice.
int TevrolExperiment::measuredRefsId(int id) {
    int n = 0;
    forEachRef(-1, [&](MixstepDataRef& r) { n += r.dataId == id; });
    return n;
}

int TevrolExperiment::measuredRemoveRefsById(int id) {
    int n = 0;
    // The loop is written out because the slot itself must become null, while forEachRef hands
    // over only the reference object.
    for (int m = 0; m < mixstepCount; m++) {
        ZTLPVec<MixstepDataRef>& refs = mixsteps[m].dataRefs;
        for (int i = 0; i < refs.count; i++) {
            if (!refs.vec[i] || refs.vec[i]->dataId != id) continue;
            refs.set(i, nullptr);
            n++;
        }
    }
    if (n) measuredStale = 1;
    return n;
}

// Calls fn(member, refs) for every series member and each of its steps below this
// experiment's step count, then fn(member, null) once for the member's measured list.
template <class Fn>
void TevrolExperiment::forEachSeriesList(Fn fn) {
    v2::ZTLVec<KineticExperiment*> series;
    getSeries(series, 1);
    for (KineticExperiment* e : series) {
        if (!e) continue;
        for (int m = 0; m < mixstepCount && m < MAX_MIX_STEPS; m++) fn(*e, &e->mixsteps[m].dataRefs);
        fn(*e, nullptr);
    }
}

void TevrolExperiment::mixstepDataRefsAddNewObsForSeries() {
    // Call this after the observable has been added, since slotCount reads the current
    // instructions. Lists only grow, with null entries at the end, so members that already have
    // enough slots are untouched.
    int slots = slotCount();
    forEachSeriesList([&](KineticExperiment& e, ZTLPVec<MixstepDataRef>* refs) {
        if (refs && refs->count < slots) refs->setCount(slots);
        if (!refs && (int)e.measured.count < slots) e.measured.resize((size_t)slots, nullptr);
    });
}

void TevrolExperiment::mixstepDataRefsDelObsForSeries(int obsIndex) {
    if (obsIndex < 0) return;
    forEachSeriesList([&](KineticExperiment& e, ZTLPVec<MixstepDataRef>* refs) {
        if (refs && refs->count > obsIndex) {
            // The reference is destroyed before the pointers behind it move down. With 4 entries
            // and obsIndex 1, two pointers move, the count becomes 3 and the vacated last entry is
            // nulled; otherwise it would repeat the pointer before it.
            delete refs->vec[obsIndex];
            memmove((void*)(refs->vec + obsIndex), (void*)(refs->vec + obsIndex + 1),
                    (size_t)(refs->count - obsIndex - 1) * sizeof(MixstepDataRef*));
            refs->vec[--refs->count] = nullptr;
        }
        if (!refs && (int)e.measured.count > obsIndex) {
            // Borrowed traces belong to the repository and are only taken off the list.
            if (e.measuredOwned) delete e.measured[(size_t)obsIndex];
            e.measured.erase(e.measured.begin() + obsIndex);
        }
    });
}

// ---------------------------------------------------------------------------
// Record
// ---------------------------------------------------------------------------

// The measured list is set aside under its mutex while the base record is written, so
// the record never carries measured traces and the live traces are never rebuilt. Its
// owner flag is the one the open leaves, which rebuilds the traces from the references
// and owns them: a member made by a series edit, whose slots were never rebuilt, would
// otherwise write another flag before its first reopen than after it.
int TevrolExperiment::saveBinary(FILE* file) {
    if (!kineticRecordWriteInt(file, TevrolExperiment_Version)) return 0;
    PMutexLock lock(measuredMutex);
    v2::ZTLVec<KineticTrace*> live;
    // Swapping moves the pointers without copying or freeing a trace. It goes through the
    // std::vector base, which knows nothing of count, so count is set by hand after each swap.
    std::swap(static_cast<std::vector<KineticTrace*>&>(live),
              static_cast<std::vector<KineticTrace*>&>(measured));
    live.count = (int64_t)live.size();
    measured.count = 0;
    int owned = measuredOwned;
    measuredOwned = 1;
    int ok = KineticExperiment::saveBinary(file);
    // The flag and the list are put back whether or not the write succeeded, and before the mutex
    // is released.
    measuredOwned = owned;
    std::swap(static_cast<std::vector<KineticTrace*>&>(live),
              static_cast<std::vector<KineticTrace*>&>(measured));
    measured.count = (int64_t)measured.size();
    return ok;
}

int TevrolExperiment::loadVersion20090701(FILE* file, int swap) {
    if (!KineticExperiment::loadBinary(file, swap)) return 0;
    int n = 0;
    if (!kineticRecordReadInt(file, swap, n) || n < 0) return 0;
    long left = kineticRecordBytesLeft(file);
    // Each id takes 4 bytes, so a count of 1000 with 100 bytes left is refused before anything is
    // allocated for it. The product is formed in long long to avoid overflow, and a negative byte
    // count skips the test.
    if (left >= 0 && (long long)n * 4 > left) return 0;
    measuredClear();
    measuredOwned = 0;
    for (int i = 0; i < n; i++) {
        int id = -1;
        if (!kineticRecordReadInt(file, swap, id)) {
            measured.clear();
            return 0;
        }
        // The pointers are borrowed from the global repository, which must already hold its traces
        // for the ids to resolve. An id of -1 becomes a null entry so that later slots keep their
        // numbers.
        measured.add(id == -1 ? nullptr : projectData.getTraceFromId(id));
    }
    return 1;
}

int TevrolExperiment::loadBinary(FILE* file, int swap) {
    long at = ftell(file);
    int version = 0;
    if (!kineticRecordReadInt(file, swap, version)) return 0;
    if (version == TevrolExperiment_Version) {
        if (!KineticExperiment::loadBinary(file, swap)) return 0;
        if (viewInfo.has("titrationProfile")) {
            std::string path = attributeText(viewInfo, "titrationProfile", "");
            // A profile that cannot be loaded loses its key, but the experiment itself still
            // loads.
            if (!loadTitrationProfile(&path[0])) viewInfo.putS("titrationProfile", nullptr);
        }
        return 1;
    }
    if (version == kVersionMeasuredIds) return loadVersion20090701(file, swap);
    if (version <= kVersionNoHeader) {
        // Such a record has no version word of its own: the number just read is the start of the
        // base record, so the file goes back to where it stood and the base class reads it again.
        if (at < 0 || fseek(file, at, SEEK_SET) != 0) return 0;
        return KineticExperiment::loadBinary(file, swap);
    }
    trace("Bad version in TevrolExperiment::loadBinary!\n");
    return 0;
}

// ---------------------------------------------------------------------------
// Transformed and spectral observables
// ---------------------------------------------------------------------------


int TevrolExperiment::observableSpectraRefsId(int id) {
    int n = 0;
    for (int i = 0; i < slotCount(); i++) {
        char key[48];
        snprintf(key, sizeof key, "observableSpectraId%d", i);
        // The has test keeps a search for id -1 from matching slots that store no spectrum id.
        if (viewInfo.has(key) && viewInfo.getI(key, -1) == id) n++;
    }
    return n;
}

int TevrolExperiment::observableSpectraRemoveRefsById(int id) {
    int n = 0;
    for (int i = 0; i < slotCount(); i++) {
        char key[48];
        snprintf(key, sizeof key, "observableSpectraId%d", i);
        if (!viewInfo.has(key) || viewInfo.getI(key, -1) != id) continue;
        // Only this slot's key is cleared; the keys carry slot numbers, so the others stay valid.
        viewInfo.putS(key, nullptr);
        n++;
    }
    return n;
}
