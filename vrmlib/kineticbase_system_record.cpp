// KineticSystem binary record (current and older versions) and its diagnostic dump.
#include "kineticbase.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <unordered_set>

#include "kineticbase_vm.h"
#include "zendian.h"
#include "zplatform.h"
#include "ztrace.h"

namespace {

// Older record versions that the reader still accepts.
enum {
    kVersionInitCondNotFitted = 20090225,  // initial concentrations were never fitted
    kVersionLabelsPerStep = 20081016,      // as 20090225, label positions kept per mechanism step
};

// The attributes of a system that the kinetic core reads, by the type it reads them as.
const KineticAttributeType kSystemAttributes[] = {
    {"reactionText", zhSTR, 0},
    {"preprocessReactionsInputText", zhSTR, 0},
    {"rateDependType", zhS32, 0},
    {"preprocessedLinkedReactionCount", zhS32, 0},
    {"preprocessedLinkedReactionStride", zhS32, 0},
    {"ea_kcal", zhS32, 1},
    {"referenceVoltage", zhDBL, 0},
    {"referenceTemperature", zhDBL, 0},
    {"referenceConcentration", zhDBL, 0},
    {"react-*", zhFLT, 0},
};

// Smallest experiment record (its version word): experiment counts must fit the file.
const long kMinExperimentBytes = 4;

std::string tableText(ZHashTable& table, const char* key) {
    PMutexLock lock(table.isThreadSafe() ? table.mutex : nullptr);
    const char* s = table.getSLocked(key, nullptr);
    return s ? s : "";
}

// Copies one record, whatever its type, between tables.
void copyRecord(ZHashTable& from, ZHashTable& to, const char* key) {
    int len = 0, type = 0;
    char* value = from.bgetb(key, -1, &len, &type);
    if (value) to.bputB(key, -1, value, len, type);
}

// The stored link counts of a mechanism that did not parse are kept for the next save,
// and the rates are grouped by them. A shorthand's stride counts the '=' of its body,
// so it never exceeds the text; one beyond it is damage, and a stride near 2^30 would
// overflow the grouping. Such counts are dropped.
void dropImplausibleStride(ZHashTable& viewInfo, const std::string& mechanism) {
    if (!viewInfo.has("preprocessedLinkedReactionStride")) return;
    int stride = viewInfo.getI("preprocessedLinkedReactionStride", 1);
    if (stride >= 0 && (size_t)stride <= mechanism.size()) return;
    trace("WARNING: the stored link stride %d does not fit the mechanism text; dropped\n", stride);
    viewInfo.putS("preprocessedLinkedReactionCount", nullptr);
    viewInfo.putS("preprocessedLinkedReactionStride", nullptr);
}

// What the system held before a load, so a failed load can put it back.
struct SystemSnapshot {
    ZHashTable viewInfo{64};
    int reagents = 0;
    int partialReagents = 0;
    size_t reactions = 0;
    int experiments = 0;
    int nextExperimentId = 0;
};

void takeSnapshot(KineticSystem& s, SystemSnapshot& snap) {
    snap.viewInfo.copyFrom(s.viewInfo);
    snap.reagents = s.reagents.count;
    snap.partialReagents = s.partialReagents.count;
    snap.reactions = (size_t)s.reactions.count;
    snap.experiments = s.experiments.count;
    snap.nextExperimentId = s.nextExperimentId;
}

// Everything a failed load appended goes again; the attributes return to their old values.
int restoreSnapshot(KineticSystem& s, SystemSnapshot& snap) {
    s.experiments.setCount(snap.experiments);
    s.reactions.resize(snap.reactions);
    s.reagents.setCount(snap.reagents);
    s.partialReagents.setCount(snap.partialReagents);
    s.nextExperimentId = snap.nextExperimentId;
    s.viewInfo.clear();
    s.viewInfo.copyFrom(snap.viewInfo);
    return 0;
}

// The oldest records kept the label positions of the mechanism graph per mechanism
// step; they move to the index of the step's forward reaction. Going downwards, no
// value is overwritten before it has moved.
void moveLabelPositions(KineticSystem& s) {
    for (int n = s.reactionCount() - 2; n >= 0; n -= 2) {
        for (const char* axis : {"x", "y"}) {
            char from[48], to[48], gone[48];
            snprintf(from, sizeof from, "react-%d-%s", n / 2, axis);
            snprintf(to, sizeof to, "react-%d-%s", n, axis);
            snprintf(gone, sizeof gone, "react-%d-%s", n + 1, axis);
            float v = s.viewInfo.getF(from, 0.0f);
            s.viewInfo.putF(to, v);
            s.viewInfo.putS(gone, nullptr);
        }
    }
}

// The store's values are raw bytes in the writer's order.
void swapStore(ZHashTable& store) {
    for (int i = 0; i < store.size; i++) {
        if (!store.getKey(i)) continue;
        int len = 0;
        char* v = store.getValb(i, &len);
        if (!v || len != (int)sizeof(SavedKineticParameterInfo)) continue;
        SavedKineticParameterInfo s;
        memcpy(&s, v, sizeof s);
        s.byteSwap();
        memcpy(v, &s, sizeof s);
    }
}

// Copies the 16 bytes under one key to another; the old key stays.
void renameSaved(ZHashTable& store, const std::string& from, const std::string& to) {
    int len = 0;
    char* v = store.bgetb(from.c_str(), -1, &len);
    if (!v || len != (int)sizeof(SavedKineticParameterInfo)) return;
    SavedKineticParameterInfo s;
    memcpy(&s, v, sizeof s);
    store.putB(to.c_str(), &s, (int)sizeof s);
}

// Stores of older versions keyed the dependence coefficients by rate name ("k+1_Ea");
// they are keyed by the reaction's unique string now.
void renameOldKeys(KineticSystem& s, ZHashTable& store) {
    int n = s.reactionCount();
    for (int j = 0; j < n; j++) {
        std::string rate = s.reactionGetRateName(j);
        std::string zName = "z" + rate.substr(1);
        renameSaved(store, rate + "_Vamplitude", rate + "_Vo");
        renameSaved(store, rate + "_Vcharge", zName);
    }
    for (int j = 0; j < n; j++) {
        std::string rate = s.reactionGetRateName(j);
        std::string zName = "z" + rate.substr(1);
        std::string unique = s.reactionGetUniqueString(j);
        renameSaved(store, rate + "_To", unique + "_To");
        renameSaved(store, rate + "_Ea", unique + "_Ea");
        renameSaved(store, rate + "_Vo", unique + "_Vo");
        renameSaved(store, zName, unique + "_z");
    }
}

// A member names its master by id: one whose master is not among the experiments read, or
// is a member itself, belongs to no series that any part of the program would find, and
// the parameter allocation leaves it without values. It is read as a plain experiment.
void plainOrphanMembers(KineticSystem& s) {
    std::unordered_set<int> masters;
    for (int i = 0; i < s.experiments.count; i++) {
        if (s.experiments.vec[i]->isMaster()) masters.insert(s.experiments.vec[i]->id);
    }
    for (int i = 0; i < s.experiments.count; i++) {
        KineticExperiment* e = s.experiments.vec[i];
        if (e->isMaster() || masters.count(e->slaveToExperimentId)) continue;
        trace("WARNING: experiment %d (id %d) is a series member of experiment id %d, which the file holds no "
              "master for; it is read as a plain experiment\n",
              i + 1, e->id, e->slaveToExperimentId);
        e->slaveToExperimentId = -1;
    }
}

}  // namespace

// ---------------------------------------------------------------------------
// Binary record
// ---------------------------------------------------------------------------

int KineticSystem::saveBinary(FILE* file) {
    ZHashTable store(64);
    saveParameterInfo(store);
    int ok = saveBinaryCompatData(file) && kineticRecordWriteInt(file, KineticSystem_Version) &&
             zHashTableSave(viewInfo, file) && kineticRecordWriteInt(file, nextExperimentId) &&
             kineticRecordWriteInt(file, experiments.count);
    for (int i = 0; ok && i < experiments.count; i++) ok = experiments.vec[i]->saveBinary(file);
    ok = ok && zHashTableSave(store, file);
    return ok && !ferror(file) ? 1 : 0;
}

// A load that fails at any point leaves the system as it was: what it appended is
// removed again and the attributes are put back.
int KineticSystem::loadBinary(FILE* file) {
    int swap = 0, longSize = 0, version = 0;
    if (!loadBinaryCompatData(file, swap, longSize)) return 0;
    if (!kineticRecordReadInt(file, swap, version)) return 0;
    if (version != KineticSystem_Version && version != kVersionInitCondNotFitted &&
        version != kVersionLabelsPerStep)
        return 0;

    SystemSnapshot snap;
    takeSnapshot(*this, snap);
    ZHashTable info(64);
    if (!zHashTableLoad(file, info)) return 0;
    const int kinds = (int)(sizeof kSystemAttributes / sizeof kSystemAttributes[0]);
    if (!kineticRecordAttributesTyped(info, kSystemAttributes, kinds)) return 0;
    viewInfo.clear();
    viewInfo.copyFrom(info);

    std::string mechanism = tableText(viewInfo, "preprocessReactionsInputText");
    if (!viewInfo.has("preprocessReactionsInputText")) mechanism = tableText(viewInfo, "reactionText");
    int parsed = reactionsAddByFullText(mechanism.c_str());
    if (parsed == 0) return restoreSnapshot(*this, snap);
    if (parsed != 1) {
        // The text as stored goes back into the attributes, so that the next save
        // writes what was read and the user can mend it.
        for (const char* key : {"reactionText", "preprocessReactionsInputText",
                                "preprocessedLinkedReactionCount", "preprocessedLinkedReactionStride"}) {
            viewInfo.putS(key, nullptr);
            copyRecord(info, viewInfo, key);
        }
        dropImplausibleStride(viewInfo, mechanism);
    }
    if (version == kVersionLabelsPerStep) moveLabelPositions(*this);

    int storedNextId = 0, count = 0;
    if (!kineticRecordReadInt(file, swap, storedNextId) || !kineticRecordReadInt(file, swap, count))
        return restoreSnapshot(*this, snap);
    long left = kineticRecordBytesLeft(file);
    if (count < 0 || (left >= 0 && (long long)count * kMinExperimentBytes > left))
        return restoreSnapshot(*this, snap);
    // Values are saved under experiment ids: two experiments with one id would share them.
    std::unordered_set<int> loadedIds;
    for (int i = 0; i < count; i++) {
        KineticExperiment* e = newExperiment();
        if (!e->loadBinary(file, swap)) return restoreSnapshot(*this, snap);
        if (!loadedIds.insert(e->id).second) return restoreSnapshot(*this, snap);
    }
    plainOrphanMembers(*this);
    // A counter at or below a stored id would hand that id out again at the next new
    // experiment: it starts above every one (held at the int range's end, where new
    // experiments take free ids instead).
    setNextExperimentIdFromList();
    if (storedNextId > nextExperimentId) nextExperimentId = storedNextId;

    ZHashTable store(64);
    if (!zHashTableLoad(file, store)) return restoreSnapshot(*this, snap);
    if (swap) swapStore(store);
    renameOldKeys(*this, store);
    allocParameterInfo(&store);
    if (version != KineticSystem_Version) {
        for (KineticParameterInfo& p : paramInfo) {
            if (p.type == KineticParameterInfo::PI_INIT_COND) p.fitFlag = 0;
        }
    }
    compile();
    return 1;
}

// ---------------------------------------------------------------------------
// Diagnostics
// ---------------------------------------------------------------------------

void KineticSystem::dump() {
    trace("===================================== KineticSystem::dump()\n");
    trace("KineticSystem [%X]\n", (unsigned)(uintptr_t)this);
    std::string text = viewInfo.has("reactionText") ? tableText(viewInfo, "reactionText") : "(none)";
    trace("\tReaction Text: %s\n", text.c_str());
    for (int i = 0; i < reactionCount(); i++) trace("Reaction %d: %s\n", i, reactionGetString(i, 1));
    for (KineticParameterInfo& p : paramInfo) {
        trace("\n");
        p.dump(this);
    }
    for (int i = 0; i < experiments.count; i++) {
        trace("\n");
        KineticExperiment* e = experiments.vec[i];
        e->dump();
        if (!e->vmoc) continue;
        char name[32];
        snprintf(name, sizeof name, "exp%d", i);
        e->vmoc->disassemble(name);
    }
}
