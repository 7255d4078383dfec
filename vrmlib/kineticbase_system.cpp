// KineticSystem: the object, its reagents, reactions and experiments.
#include "kineticbase.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "zplatform.h"

namespace {

// The caller gets its own heap block, so a list filled with these never shares text with its
// source. Null becomes an empty string, and a failed allocation stops at the assertion.
char* heapCopy(const char* s) {
    char* p = strdup(s ? s : "");
    zassert(p);
    return p;
}

// First record of a type for one experiment (any step) and the length of its run.
KineticParameterInfo* firstParam(KineticParameterTable& table, int type,
                                 int experiment, int* count) {
    // Callers walk the run by stepping the returned pointer, which works only while the records of
    // one type and experiment lie next to each other in the table. With no records the count is 0
    // and the pointer is null.
    const std::vector<int>* at = table.positions(type, experiment, -1);
    *count = at ? (int)at->size() : 0;
    return at ? &table[(size_t)at->front()] : nullptr;
}

}  // namespace

// ---------------------------------------------------------------------------
// Construction and whole-object operations
// ---------------------------------------------------------------------------

KineticSystem::KineticSystem()
    : fixedReagentFlags(nullptr),
      nextExperimentId(0),
      viewInfo(64),
      vmd(nullptr),
      vmh(nullptr),
      stoppedSimState(SIM_NEEDS),
      yieldStructure(0),
      runYielded(0),
      runsWaitingForStructure(0) {
    // Readers such as tableText take the table's mutex only when this flag is set.
    viewInfo.setThreadSafe(1);
    clear();
}

KineticSystem::~KineticSystem() {
    clear();
}

// The constructor and destructor both run this, so it has to work on an object that holds nothing
// yet. It leaves partialReagents as they are; copy() empties that list itself.
void KineticSystem::clear() {
    reagents.clear();
    reactions.clear();
    experiments.clear();
    nextExperimentId = 0;
    paramInfo.clear();
    paramKeys.clear();
    viewInfo.clear();
    mechanismError.clear();
    kineticCodeFree(vmd);
    kineticCodeFree(vmh);
}

// Scans for the highest id and puts the counter one above it: ids 0, 4 and 2 give 5, and an empty
// list gives 0.
void KineticSystem::setNextExperimentIdFromList() {
    int largest = -1;
    for (int i = 0; i < experiments.count; i++) {
        if (experiments.vec[i]->id > largest) largest = experiments.vec[i]->id;
    }
    // An id of INT_MAX has no successor, so the counter stays there instead of overflowing.
    nextExperimentId = largest < INT_MAX ? largest + 1 : INT_MAX;
}

// Replaces the whole content with a deep copy of src. The code behind vmd and vmh is freed by
// clear() and is not taken over from src here. The self-copy check must come first, because
// clear() would otherwise destroy the source.
void KineticSystem::copy(KineticSystem& src, int withExperiments, int experimentCopyMode) {
    if (&src == this) return;
    clear();
    for (int i = 0; i < src.reagents.count; i++) reagents.add(heapCopy(src.reagents.vec[i]));
    // clear() does not touch this list, so without this line the names of src would be appended to
    // the old ones.
    partialReagents.clear();
    for (int i = 0; i < src.partialReagents.count; i++) {
        partialReagents.add(heapCopy(src.partialReagents.vec[i]));
    }
    reactions.copy(src.reactions);
    if (withExperiments) {
        for (int i = 0; i < src.experiments.count; i++) {
            KineticExperiment* from = src.experiments.vec[i];
            KineticExperiment* e = newExperiment();
            e->copy(*from, experimentCopyMode, 1);
            // Owner and id are set after the copy, so they hold whatever copy() did to those
            // fields. Source ids are kept because slaves refer to their master by id.
            e->system = this;
            e->id = from->id;
        }
        // The ids were assigned by hand, so the counter has to be moved above them before another
        // experiment is created.
        setNextExperimentIdFromList();
    }
    viewInfo.copyFrom(src.viewInfo);
    paramInfo.copy(src.paramInfo);
    paramKeys = src.paramKeys;
}

// Appends a copy of src to this system. With freshId set it keeps the id that newExperiment gave
// it. Otherwise it takes the id of src, and if src is in this same list, getExperimentById returns
// whichever of the two comes first.
KineticExperiment* KineticSystem::copyExperiment(KineticExperiment* src, int freshId,
                                                 int experimentCopyMode) {
    zassert(src);
    KineticExperiment* e = newExperiment();
    // Saved before copy(), which may overwrite the id.
    int newId = e->id;
    e->copy(*src, experimentCopyMode, 1);
    e->system = this;
    e->id = newId;
    if (freshId) return e;
    e->id = src->id;
    setNextExperimentIdFromList();
    return e;
}

// Pairs the experiments of both systems by list position, not by id, so both must hold the same
// experiments in the same order. The traces are moved rather than duplicated: other gives up
// ownership of them.
void KineticSystem::stealTracesToExtra(KineticSystem& other) {
    zassert(other.experiments.count >= experiments.count);
    for (int i = 0; i < experiments.count; i++) {
        KineticExperiment* mine = experiments.vec[i];
        KineticExperiment* theirs = other.experiments.vec[i];
        KineticTrace* t = new KineticTrace;
        t->stealOwnershipFrom(theirs->traceOC);
        mine->traceOCExtra.add(t);
        for (int j = 0; j < mine->mixstepCount; j++) {
            KineticTrace* s = new KineticTrace;
            s->stealOwnershipFrom(theirs->mixsteps[j].trace);
            mine->mixsteps[j].extraTraces.add(s);
        }
    }
}

void KineticSystem::clearExtraTraces() {
    for (int i = 0; i < experiments.count; i++) {
        KineticExperiment* e = experiments.vec[i];
        e->traceOCExtra.clear();
        // Goes through every possible step rather than mixstepCount, so extra traces on steps
        // beyond the present count are removed too.
        for (int j = 0; j < MAX_MIX_STEPS; j++) e->mixsteps[j].extraTraces.clear();
    }
}

// ---------------------------------------------------------------------------
// Experiments
// ---------------------------------------------------------------------------

KineticExperiment* KineticSystem::newExperiment() {
    KineticExperiment* e = new KineticExperiment(this);
    experiments.add(e);
    return e;
}

KineticExperiment* KineticSystem::getExperimentById(int id) {
    for (int i = 0; i < experiments.count; i++) {
        if (experiments.vec[i]->id == id) return experiments.vec[i];
    }
    return nullptr;
}

// Returns null for a slave whose master is no longer in the list, so callers must check the
// result.
KineticExperiment* KineticSystem::seriesMaster(KineticExperiment* e) {
    if (!e) return nullptr;
    if (e->isMaster()) return e;
    return getExperimentById(e->slaveToExperimentId);
}

// Appends to out without emptying it and returns only the number added. An experiment with no
// "expPlot" entry counts as plotted.
int KineticSystem::getMasterExperiments(v2::ZTLVec<KineticExperiment*>& out, int plottedOnly) {
    int added = 0;
    for (int i = 0; i < experiments.count; i++) {
        KineticExperiment* e = experiments.vec[i];
        if (!e->isMaster()) continue;
        if (plottedOnly && !e->viewInfo.getI("expPlot", 1)) continue;
        out.add(e);
        added++;
    }
    return added;
}

// Removes and destroys the experiments of the series seriesId: its master (when
// master is 1) and its slaves; the list closes up.
void KineticSystem::removeExperimentsIf(int seriesId, int master) {
    // Survivors are moved down over the removed entries in one pass, keeping their order. With
    // master 5, its slave 6 and a plain 7, removing series 5 with master 1 deletes the first two
    // and moves 7 to slot 0, leaving a count of 1.
    int kept = 0;
    for (int i = 0; i < experiments.count; i++) {
        KineticExperiment* e = experiments.vec[i];
        int isMember = e->slaveToExperimentId == seriesId ||
                       (master && e->isMaster() && e->id == seriesId);
        if (isMember) {
            delete e;
        } else {
            experiments.vec[kept++] = e;
        }
    }
    // The tail still holds pointers that were deleted or moved down; clearing them leaves no
    // second reference to an experiment.
    for (int i = kept; i < experiments.count; i++) experiments.vec[i] = nullptr;
    experiments.count = kept;
}

// Deleting any member removes its whole series, master included.
void KineticSystem::delExperiment(KineticExperiment* e) {
    if (!e) return;
    // Read now because e may be destroyed before the id is used for the last time.
    int series = e->seriesId();
    // A slave whose master is gone still goes itself.
    if (!e->isMaster() && !getExperimentById(series)) {
        experiments.del(e);
    }
    removeExperimentsIf(series, 1);
}

void KineticSystem::delExperiment(int index) {
    zassert(index >= 0 && index < experiments.count);
    delExperiment(experiments.vec[index]);
}

// Turns a series back into a plain experiment: the slaves go and the master stays. The index may
// name either the master or a slave.
void KineticSystem::delSeriesExperiments(int index) {
    zassert(index >= 0 && index < experiments.count);
    KineticExperiment* e = experiments.vec[index];
    // Looked up before the removal, since e itself is destroyed there when it is a slave.
    KineticExperiment* master = seriesMaster(e);
    removeExperimentsIf(e->seriesId(), 0);
    if (!master) return;
    // With -1 in both indexes the master no longer counts as varying a reagent or a mix step;
    // reagentsSet, for one, skips masters whose reagent index is -1.
    master->mixstepIndexForSeries = -1;
    master->reagentIndexForSeries = -1;
    master->viewInfo.putS("seriesType", nullptr);
}

KineticExperiment* KineticSystem::addSeriesExperiment(int masterIndex, int reagentIndexForSeries,
                                                      int mixstepIndexForSeries, int seriesType) {
    zassert(masterIndex >= 0 && masterIndex < experiments.count);
    // The list stores pointers, so this one stays valid when newExperiment grows the list.
    KineticExperiment* master = experiments.vec[masterIndex];
    master->viewInfo.putI("seriesType", seriesType);
    KineticExperiment* slave = newExperiment();
    int newId = slave->id;
    slave->copy(*master, 0, 1);
    slave->system = this;
    slave->id = newId;
    // The link is an id, not a position, so it survives when the list closes up after a removal.
    slave->slaveToExperimentId = master->id;
    // The slave was copied before the master's index changes here, so both have to be written.
    // Passing -1 leaves the master's value as it was.
    if (reagentIndexForSeries != -1) {
        master->reagentIndexForSeries = reagentIndexForSeries;
        slave->reagentIndexForSeries = reagentIndexForSeries;
    }
    if (mixstepIndexForSeries != -1) {
        master->mixstepIndexForSeries = mixstepIndexForSeries;
        slave->mixstepIndexForSeries = mixstepIndexForSeries;
    }
    return slave;
}

// Copies parameter values from one experiment's records to the other's, type by type. Records are
// found by list position, so both experiments must be in this system and the table must match the
// current list.
void KineticSystem::copyInitialConditions(KineticExperiment* from, KineticExperiment* to) {
    zassert(from && to);
    zassert(from->system == this && to->system == this);
    int fIndex = from->getExperimentIndex();
    int tIndex = to->getExperimentIndex();
    // The types are single bits, so doubling moves to the next one, for example from 4 to 8. A
    // type added between these two bounds is copied as well.
    for (int type = KineticParameterInfo::PI_INIT_COND;
         type <= KineticParameterInfo::PI_SOLVENTCONC_COEF; type <<= 1) {
        int fcount = 0, tcount = 0;
        KineticParameterInfo* fpi = firstParam(paramInfo, type, fIndex, &fcount);
        if (!fpi) continue;
        KineticParameterInfo* tpi = firstParam(paramInfo, type, tIndex, &tcount);
        zassert(tpi);
        // Both runs are walked in step, so experiments with different numbers of records cannot be
        // paired.
        zassert(fcount == tcount);
        KineticParameterInfo* end = paramInfo.data() + paramInfo.size();
        for (int k = 0; k < fcount; k++, fpi++, tpi++) {
            zassert(fpi < end && tpi < end);
            zassert(tpi->experiment == tIndex && tpi->type == type);
            // Only the value is transferred; the other fields of the target record, such as its
            // fit flag, stay.
            tpi->value = fpi->value;
        }
    }
}

// ---------------------------------------------------------------------------
// Reagents
// ---------------------------------------------------------------------------

int KineticSystem::reagentFindByName(const char* name) {
    // The -1 for a null name doubles as the mark of an empty reaction slot, which lets
    // reactionAddByNames pass unused places as null.
    if (!name) return -1;
    for (int i = 0; i < reagents.count; i++) {
        if (reagents.vec[i] && !strcmp(reagents.vec[i], name)) return i;
    }
    return -1;
}

int KineticSystem::reagentPartialFindByName(const char* name) {
    if (!name) return -1;
    for (int i = 0; i < partialReagents.count; i++) {
        if (partialReagents.vec[i] && !strcmp(partialReagents.vec[i], name)) return i;
    }
    return -1;
}

// Replaces the reagent list while keeping each series on the reagent it varies, matched by name. A
// series whose reagent is gone loses its slaves.
void KineticSystem::reagentsSet(ZTLPVec<char>& names) {
    int oldCount = reagentCount();
    // Maps old positions to new ones. Going from A, B, C to C, A gives 1, -1, 0: a series on C
    // moves from 2 to 0, and one on B is dissolved.
    std::vector<int> newIndex((size_t)oldCount, -1);
    for (int i = 0; i < oldCount; i++) {
        for (int j = 0; j < names.count; j++) {
            if (names.vec[j] && reagents.vec[i] && !strcmp(names.vec[j], reagents.vec[i])) {
                newIndex[(size_t)i] = j;
                break;
            }
        }
    }
    // Copies first: names may be this very list.
    std::vector<char*> copies;
    for (int j = 0; j < names.count; j++) copies.push_back(heapCopy(names.vec[j]));

    for (int i = 0; i < experiments.count; i++) {
        KineticExperiment* e = experiments.vec[i];
        if (!e->isMaster() || e->reagentIndexForSeries == -1) continue;
        int r = e->reagentIndexForSeries;
        int moved = (r >= 0 && r < oldCount) ? newIndex[(size_t)r] : -1;
        if (moved == -1) {
            // Only slaves are destroyed here, so e, being a master, can still be used below.
            delSeriesExperiments(i);
            // Slaves listed before their master close up the list under it.
            i = e->getExperimentIndex();
        } else if (moved != r) {
            // The whole series is moved at once from its master. The outer loop skips slaves, so
            // no index is mapped twice.
            for (int k = 0; k < experiments.count; k++) {
                KineticExperiment* member = experiments.vec[k];
                if (member == e || member->slaveToExperimentId == e->id) {
                    member->reagentIndexForSeries = moved;
                }
            }
        }
    }
    // The old names are needed up to this point, both for the mapping and because names may refer
    // to them.
    reagents.clear();
    for (char* c : copies) reagents.add(c);
}

int KineticSystem::reagentIsUsedByReaction(int reagent, int reaction) {
    zassert(reaction >= 0 && reaction < reactionCount());
    // Empty slots hold -1, so a negative reagent would otherwise match them.
    if (reagent < 0) return 0;
    const Reaction& r = reactions[(size_t)reaction];
    return (r.in0 == reagent || r.in1 == reagent || r.out0 == reagent || r.out1 == reagent) ? 1 : 0;
}

// A reagent counts as fixed only if it is held in every column of every master's matrix. Flags
// start at 1 and are knocked out: held rows 1,1 and 1,0 give flags 1 and 0 and a result of 1. With
// no masters all flags stay 1.
int KineticSystem::reagentsGetFixedFlag(v2::ZTLVec<int>& flags) {
    int n = reagentCount();
    flags.resize((size_t)n);
    for (int r = 0; r < n; r++) flags[(size_t)r] = 1;
    for (int i = 0; i < experiments.count; i++) {
        KineticExperiment* e = experiments.vec[i];
        if (!e->isMaster()) continue;
        ZMat held;
        // If one experiment cannot supply its matrix, nothing can be claimed for all of them, so
        // every flag is cleared.
        if (!e->getReagentFixedMatrix(held, nullptr)) {
            for (int r = 0; r < n; r++) flags[(size_t)r] = 0;
            return 0;
        }
        for (int r = 0; r < n && r < held.rows; r++) {
            for (int m = 0; m < held.cols; m++) {
                if (!held.getI(r, m)) flags[(size_t)r] = 0;
            }
        }
    }
    int fixed = 0;
    for (int r = 0; r < n; r++) fixed += flags[(size_t)r] ? 1 : 0;
    return fixed;
}

// Finds the two reagents that combine into name, from the first reaction that has it alone on one
// side and two reagents on the other. The results point into the reagent list and are not copies;
// on a return of 0 they are left unset.
int KineticSystem::reagentGetSecondOrderComponents(const char* name, char*& a, char*& b) {
    int s = reagentFindByName(name);
    if (s < 0) return 0;
    for (int i = 0; i < reactionCount(); i++) {
        const Reaction& r = reactions[(size_t)i];
        if (r.in0 == s && r.in1 == -1 && r.out0 >= 0 && r.out1 >= 0) {
            a = reagents.vec[r.out0];
            b = reagents.vec[r.out1];
            return 1;
        }
        if (r.out0 == s && r.out1 == -1 && r.in0 >= 0 && r.in1 >= 0) {
            a = reagents.vec[r.in0];
            b = reagents.vec[r.in1];
            return 1;
        }
    }
    return 0;
}

// ---------------------------------------------------------------------------
// Reactions
// ---------------------------------------------------------------------------

// Reaction texts grow with the names: species names have no length limit, and a
// cut text would make different reactions share one parameter key.
char* KineticSystem::reactionGetString(int reaction, int spaced) {
    // One buffer per thread: the next call on the same thread overwrites the text, so callers must
    // copy it if they need two at once.
    static thread_local std::string text;
    zassert(reaction >= 0 && reaction < reactionCount());
    const Reaction& r = reactions[(size_t)reaction];
    const char* plus = spaced ? " + " : "+";
    const char* equals = spaced ? " = " : "=";
    text.clear();
    auto name = [&](int i) { return (i >= 0 && i < reagentCount()) ? reagents.vec[i] : ""; };
    if (r.in0 != -1) text += name(r.in0);
    if (r.in1 != -1) text = text + plus + name(r.in1);
    if (r.out0 != -1) text = text + equals + name(r.out0);
    if (r.out1 != -1) text = text + plus + name(r.out1);
    return &text[0];
}

char* KineticSystem::reactionGetRateName(int reaction) {
    static thread_local char name[16];
    // Even indexes are forward reactions and odd ones their reverses: 0, 1, 2, 3 give k+1, k-1,
    // k+2, k-2.
    snprintf(name, sizeof name, "k%c%d", reaction % 2 == 0 ? '+' : '-', reaction / 2 + 1);
    return name;
}

// The sorted elements are themselves char pointers, so each argument has to be dereferenced once.
int KineticSystem::qsort_cmp(const void* a, const void* b) {
    return strcmp(*(const char* const*)a, *(const char* const*)b);
}

// Builds a key that ignores the order of reagents within a side: A + B = C and B + A = C both give
// "A-1B-1C1", while the reverse gives "A1B1C-1". Saved coefficients are stored under this text, so
// a change of format would stop them from being found. The buffer is reused by the next call on
// the thread.
char* KineticSystem::reactionGetUniqueString(int reaction) {
    static thread_local std::string key;
    zassert(reaction >= 0 && reaction < reactionCount());
    const Reaction& r = reactions[(size_t)reaction];
    const int slots[4] = {r.in0, r.in1, r.out0, r.out1};
    std::string parts[4];
    const char* order[4];
    int n = 0;
    for (int k = 0; k < 4; k++) {
        if (slots[k] < 0 || slots[k] >= reagentCount()) continue;
        parts[n] = std::string(reagents.vec[slots[k]]) + (k < 2 ? "-1" : "1");
        // Taken once the string is complete; the fixed array keeps it in place, so the pointer
        // holds through the sort.
        order[n] = parts[n].c_str();
        n++;
    }
    qsort(order, (size_t)n, sizeof(order[0]), qsort_cmp);
    key.clear();
    for (int k = 0; k < n; k++) key += order[k];
    return &key[0];
}

int KineticSystem::reactionGetReagents(int reaction, char** a, char** b, char** c, char** d) {
    zassert(reaction >= 0 && reaction < reactionCount());
    const Reaction& r = reactions[(size_t)reaction];
    char** outs[4] = {a, b, c, d};
    const int slots[4] = {r.in0, r.in1, r.out0, r.out1};
    int filled = 0;
    for (int k = 0; k < 4; k++) {
        if (!outs[k]) continue;
        int s = slots[k];
        *outs[k] = (s >= 0 && s < reagentCount()) ? reagents.vec[s] : nullptr;
        if (*outs[k]) filled++;
    }
    return filled;
}

// Either order within a side matches, but the two sides are not interchangeable, so the reverse
// reaction is a different result. A null name matches an empty slot.
int KineticSystem::reactionGetFromReagents(const char* a, const char* b, const char* c,
                                           const char* d) {
    int ia = reagentFindByName(a), ib = reagentFindByName(b);
    int ic = reagentFindByName(c), id = reagentFindByName(d);
    for (int i = 0; i < reactionCount(); i++) {
        const Reaction& r = reactions[(size_t)i];
        int inputs = (r.in0 == ia && r.in1 == ib) || (r.in0 == ib && r.in1 == ia);
        int outputs = (r.out0 == ic && r.out1 == id) || (r.out0 == id && r.out1 == ic);
        if (inputs && outputs) return i;
    }
    return -1;
}

// Returns 1 if the reaction consumes pH, -1 if it produces it and 0 otherwise. The rate records
// are looked up only when both pointers are given and the result is not 0; otherwise the pointers
// are not touched.
int KineticSystem::reactionIspH(int reaction, KineticParameterInfo** consuming,
                                KineticParameterInfo** producing) {
    zassert(reaction >= 0 && reaction < reactionCount());
    int ph = reagentFindByName("pH");
    if (ph < 0) return 0;
    const Reaction& r = reactions[(size_t)reaction];
    int result = 0;
    if (r.in0 == ph || r.in1 == ph) {
        result = 1;
    } else if (r.out0 == ph || r.out1 == ph) {
        result = -1;
    }
    if (result == 0 || !consuming || !producing) return result;
    // Forward and reverse are neighbours, so 2 pairs with 3. If reaction 3 produces pH, reaction 2
    // consumes it, and asking about either one yields the same two records.
    int partner = reaction % 2 == 0 ? reaction + 1 : reaction - 1;
    int takesPh = result == 1 ? reaction : partner;
    int givesPh = result == 1 ? partner : reaction;
    // The rate constants are the first records of the table, one per reaction.
    *consuming = nullptr;
    *producing = nullptr;
    int ordinal = 0;
    for (auto& p : paramInfo) {
        if (p.type != KineticParameterInfo::PI_REACTION_RATE || p.mixstep != 0) continue;
        if (ordinal == takesPh) *consuming = &p;
        if (ordinal == givesPh) *producing = &p;
        ordinal++;
    }
    return result;
}

// Compares the first input of the forward reactions only, hence the steps of two. A = B with A = C
// gives 0 because both start from A; A = B with B = C gives 1.
int KineticSystem::reactionsAreLinear() {
    for (int i = 0; i < reactionCount(); i += 2) {
        for (int j = i + 2; j < reactionCount(); j += 2) {
            int a = reactions[(size_t)i].in0, b = reactions[(size_t)j].in0;
            if (a < 0 || b < 0) continue;
            if (!strcmp(reagents.vec[a], reagents.vec[b])) return 0;
        }
    }
    return 1;
}

// Gives a direction, not an amount: A + A = B yields -1 for A. Inputs are tested first, so a
// reagent on both sides also gives -1.
int KineticSystem::getBalance(int reaction, int reagent) {
    zassert(reaction >= 0 && reaction < reactionCount());
    if (reagent < 0) return 0;
    const Reaction& r = reactions[(size_t)reaction];
    if (r.in0 == reagent || r.in1 == reagent) return -1;
    if (r.out0 == reagent || r.out1 == reagent) return 1;
    return 0;
}

// Names are resolved to indexes at once, so the reagents must already be in the list.
void KineticSystem::reactionAddByNames(const char* a, const char* b, const char* c, const char* d) {
    reactions.add(Reaction{reagentFindByName(a), reagentFindByName(b), reagentFindByName(c),
                           reagentFindByName(d), -1});
}

// Adds the reverse right after the forward reaction. The even and odd pairing that
// reactionGetRateName, reactionIspH and reactionsAreLinear rely on holds only if the count was
// even before the call.
void KineticSystem::reactionAddByNamesTwoWay(const char* a, const char* b, const char* c,
                                             const char* d) {
    reactionAddByNames(a, b, c, d);
    reactionAddByNames(c, d, a, b);
}
