// kin_thermocycle.cpp: finding, completing, keying and picking thermodynamic cycles.
#include "kin_thermocycle.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>

#include "kin_project.h"
#include "kineticbase.h"
#include "zplatform.h"

namespace {

// Marks live on the edge records and outlast the cycles that set them, so they are cleared before
// a new set is marked. A null graph is accepted.
void removeCycleMarks(KinPropertyGraph* graph) {
    if (!graph) return;
    for (int i = 0; i < graph->edges.size; i++) {
        if (!graph->edges.getKey(i)) continue;
        ((ZHashTable*)graph->edges.getValp(i))->bputB("cycle", -1, nullptr, 0, 0);
    }
}

// Adds +1 for each reactant and -1 for each product of directional reaction r.
void addToBalance(KineticSystem& system, std::map<std::string, int>& balance, int r) {
    // Reagents a slot does not have stay null and are skipped. Species that cancel keep an entry
    // with value 0, and isThermodynamicEqCycle relies on that entry to know the species occurs in
    // the cycle.
    char *a = nullptr, *b = nullptr, *c = nullptr, *d = nullptr;
    system.reactionGetReagents(r, &a, &b, &c, &d);
    if (a) balance[a] += 1;
    if (b) balance[b] += 1;
    if (c) balance[c] -= 1;
    if (d) balance[d] -= 1;
}

ZHashTable* edgeOfReaction(KinPropertyGraph* graph, int reactionIndex) {
    for (int i = 0; i < graph->edges.size; i++) {
        if (!graph->edges.getKey(i)) continue;
        ZHashTable* edge = (ZHashTable*)graph->edges.getValp(i);
        if (edge->getI("reactionIndex", -1) == reactionIndex) return edge;
    }
    return nullptr;
}

}  // namespace

// ---------------------------------------------------------------------------
// Helpers
// ---------------------------------------------------------------------------

int cycleLengthCompare(ZHashTableList* a, ZHashTableList* b) {
    // Counts are not negative, so the subtraction cannot overflow.
    return a->count - b->count;
}

int cycleMarkedCount(KinPropertyGraph*, ZHashTableList* list) {
    int n = 0;
    for (int i = 0; i < list->count; i++) n += list->vec[i]->has("cycle") ? 1 : 0;
    return n;
}

void cycleMark(KinPropertyGraph*, ZHashTableList* list, int index) {
    // An edge holds one mark, so an edge shared by several cycles keeps the index written last.
    for (int i = 0; i < list->count; i++) list->vec[i]->putI("cycle", index);
}

char* edgeListSortedReactionsString(ZHashTableList* list) {
    // Every class is written, however large: a key that left classes out would make
    // distinct cycles of long mechanisms look alike and lose their constraints.
    std::set<int> classes;
    // The set sorts the classes and drops repeats, so direction and starting point do not affect
    // the key: classes 7,2,7,0 give "0-2-7-". Edges without a class are left out.
    for (int i = 0; i < list->count; i++) {
        int c = list->vec[i]->getI("class", -1);
        if (c >= 0) classes.insert(c);
    }
    // The next call on the same thread overwrites this buffer, so a caller that keeps the key must
    // copy it.
    thread_local std::string key;
    key.clear();
    for (int c : classes) key += std::to_string(c) + "-";
    return &key[0];
}

// ---------------------------------------------------------------------------
// ThermodynamicCycles
// ---------------------------------------------------------------------------

ThermodynamicCycles::ThermodynamicCycles() : isShallowCopy(0), generation(0) {}

ThermodynamicCycles::~ThermodynamicCycles() {
    releaseOwned();
}

// A shallow copy lets go of everything it shares before the owned parts are freed.
void ThermodynamicCycles::releaseOwned() {
    // The picked paths point at lists that cycles holds, so they are dropped first. Otherwise the
    // base clear and cycles.clear would both free them.
    forgetLists(paths);
    if (isShallowCopy) {
        forgetLists(cycles);
        system = nullptr;
        graph = nullptr;
    } else {
        // Only an owner counts up, since a shallow copy letting go frees none of the shared
        // memory.
        generation++;
    }
    PathConstraints::clear();
    cycles.clear();
    cyclesText.clear();
    cyclesRedundancy.count = 0;
    isShallowCopy = 0;
}

void ThermodynamicCycles::clear() {
    releaseOwned();
}

int ThermodynamicCycles::isInteriorCycle(ZHashTableList*) {
    return 1;
}

void ThermodynamicCycles::markCycleOnGraph(ZHashTableList* cycle, int index, int clearFirst) {
    if (clearFirst) removeCycleMarks(graph);
    cycleMark(graph, cycle, index);
}

void ThermodynamicCycles::updateCyclesText() {
    updatePathsText(&cycles, &cyclesText);
}

// User cycles, if any, go into work ahead of the cycles found by search. Each candidate is
// completed and checked, then keyed, and the survivors move to cycles, from which the independent
// ones are picked. The redundancy records and texts come last because they depend on the picked
// paths.
int ThermodynamicCycles::init(KineticSystem& s, int useUserCycles) {
    releaseOwned();
    PathConstraints::init(s, 0);
    ZHashTableLists work;
    int nUser = 0;
    if (useUserCycles) {
        char* text = s.viewInfo.getS("thermoCyclesReactionText", "", gBuf, resetGBufLen());
        std::string copy = text ? text : "";
        if (!copy.empty() && createPathsFromTextInput(copy.c_str()) == 1) {
            // The parsed lists move to work, so paths must forget them without freeing. The rows,
            // targets and texts made while parsing are dropped too, because picking builds its
            // own.
            for (int i = 0; i < paths.count; i++) work.add(paths.vec[i]);
            nUser = paths.count;
            forgetLists(paths);
            rateMatrix.clear();
            eqProductTargets.count = 0;
            pathsText.clear();
        }
    }
    // Passing an empty list instead of null selects the conditional search, which uses each edge
    // class at most once per cycle.
    ZTLVec<int> edgeClasses;
    ZTLPVec<ZHashTableList>* found = graph->findCycles(&edgeClasses);
    for (int i = 0; i < found->count; i++) work.add(graph->nodeListPathToEdgeList(found->vec[i]));
    delete found;

    std::set<std::string> keys;
    int nDropped = 0;
    for (int i = 0; i < work.count; i++) {
        if (!isThermodynamicEqCycle(work.vec[i], 0)) {
            if (i < nUser) nDropped++;
            continue;
        }
        // The key is taken after the balance check because that check may append edges. User
        // cycles come first in work, so a searched cycle with the same key is the one that gets
        // dropped.
        std::string key = edgeListSortedReactionsString(work.vec[i]);
        if (!keys.insert(key).second) continue;
        cycles.add(work.vec[i]);
        // Clearing the slot hands the list over to cycles. Whatever stays in work is freed when it
        // goes out of scope.
        work.vec[i] = nullptr;
    }
    // With 2 user cycles and none dropped the call is (2, 0), and picking stops once 2 paths are
    // found. With 3 given and 1 dropped it is (2, 1), and the search goes on through all
    // candidates.
    pickIndependentCycles(nUser - nDropped, nDropped == nUser ? -1 : nDropped);
    updateCyclesRedundancyInfo();
    updatePathsText();
    updatePathsText(&cycles, &cyclesText);
    return 1;
}

int ThermodynamicCycles::isThermodynamicEqCycle(ZHashTableList* cycle, int verbose) {
    zassert(system);
    std::map<std::string, int> balance;
    std::set<int> used;
    for (int i = 0; i < cycle->count; i++) {
        int r = cycle->vec[i]->getI("reactionIndex", -1);
        zassert(r != -1);
        if (verbose) printf("  %d. (%d) %s\n", i + 1, r, system->reactionGetString(r, 1));
        addToBalance(*system, balance, r);
        used.insert(r);
    }
    // Directional reactions come in pairs, f and f + 1, and a pair used in either direction is
    // skipped. The others join only if all their species already occur in the cycle. For E+A=EA,
    // EA=EB, EB=E+B the sum leaves A at +1 and B at -1, which an unused A=B can settle.
    for (int f = 0; f + 1 < system->reactionCount(); f += 2) {
        if (used.count(f) || used.count(f + 1)) continue;
        char *a = nullptr, *b = nullptr, *c = nullptr, *d = nullptr;
        system->reactionGetReagents(f, &a, &b, &c, &d);
        auto known = [&balance](const char* n) { return !n || balance.count(n) > 0; };
        if (!a || !c || !known(a) || !known(b) || !known(c) || !known(d)) continue;
        // A positive balance for a means it is still to be produced, so the reverse direction is
        // taken. In the example A is +1, B=A is added, and both A and B reach 0.
        int chosen = balance[a] > 0 ? f + 1 : f;
        addToBalance(*system, balance, chosen);
        ZHashTable* edge = edgeOfReaction(graph, chosen);
        char *from = nullptr, *to = nullptr;
        system->reactionGetReagents(chosen, &from, nullptr, &to, nullptr);
        if (!edge) {
            std::string name = std::string(from) + "-" + to;
            ZHashTable* named = graph->getEdgeByName(name.c_str());
            printf("isThermodynamicEqCycle() error: edge %s-%s not found for reactionIndex %d, "
                   "edgeWithNodeNames ri=%d\n", from, to, chosen,
                   named ? named->getI("reactionIndex", -1) : -1);
            edge = named;
            zassert(edge);
        }
        cycle->add(edge);
        if (verbose)
            printf(" augmenting thermocycle with: %s-%s, r=%d, %s ", from, to, chosen,
                   system->reactionGetString(chosen, 1));
    }
    for (auto& entry : balance)
        if (entry.second != 0) return 0;
    return 1;
}

// Greedy choice: user cycles keep their place in front, the rest follow by length, and each one is
// taken if its row is independent of those taken before. Shorter cycles are therefore preferred
// among dependent ones.
void ThermodynamicCycles::pickIndependentCycles(int nUserCycles, int stopFlag) {
    if (nUserCycles < 0) nUserCycles = 0;
    // A stable sort: candidates of equal length keep the order they were found in,
    // so the picked set is the same on every platform.
    if (nUserCycles < cycles.count)
        std::stable_sort(cycles.vec + nUserCycles, cycles.vec + cycles.count,
                         [](ZHashTableList* a, ZHashTableList* b) {
                             return cycleLengthCompare(a, b) < 0;
                         });
    forgetLists(paths);
    eqProductTargets.count = 0;
    rateMatrix.clear();
    for (int i = 0; i < cycles.count; i++) {
        graph->printEdgeList(cycles.vec[i]);
        printf("\n");
        if (augmentRateMatrixIfIndependent(*cycles.vec[i], 0)) {
            paths.add(cycles.vec[i]);
            eqProductTargets.add(1.0);
        } else if (nUserCycles > 0 && i < nUserCycles) {
            // A user cycle that depends on earlier ones leaves the set short, so the early stop is
            // switched off and searched cycles can fill it.
            stopFlag = 99;
        }
        if (nUserCycles > 0 && paths.count == nUserCycles && stopFlag == 0) break;
    }
    removeCycleMarks(graph);
    for (int i = 0; i < paths.count; i++) {
        ZHashTableList* cycle = paths.vec[i];
        int before = cycleMarkedCount(graph, cycle);
        if (before > 0) {
            // Tries the other direction when the cycle shares marked edges with earlier picks, and
            // keeps whichever has fewer; a tie stays reversed. With 1 marked before and 0 after,
            // it stays turned. The list is shared with cycles, so the candidate turns as well.
            graph->edgeListReverse(cycle);
            if (cycleMarkedCount(graph, cycle) > before) graph->edgeListReverse(cycle);
        }
        cycleMark(graph, cycle, i);
    }
}

void ThermodynamicCycles::updateCyclesRedundancyInfo() {
    // Picking may have reversed paths after their rows were appended, so the matrix is rebuilt
    // from the current directions first.
    setRateMatrixFromPaths();
    cyclesRedundancy.count = 0;
    for (int i = 0; i < cycles.count; i++) cyclesRedundancy.add(CycleRedundancy{-1, 0});
    int group = 0;
    for (int i = 0; i < cycles.count; i++) {
        // The test leaves rateMatrix unchanged. A picked cycle counts as dependent too, since its
        // own row is already there.
        cyclesRedundancy.vec[i].dependent = augmentRateMatrixIfIndependent(*cycles.vec[i], 1) ? 0 : 1;
        if (cyclesRedundancy.vec[i].group != -1) continue;
        cyclesRedundancy.vec[i].group = group;
        // Only candidates without a group are compared. If the first and third of three have
        // proportional rows, the groups are 0, 1, 0.
        for (int j = i + 1; j < cycles.count; j++) {
            if (cyclesRedundancy.vec[j].group == -1 && !pathsIndependent(*cycles.vec[i], *cycles.vec[j]))
                cyclesRedundancy.vec[j].group = group;
        }
        group++;
    }
}

// The texts are duplicated because each object frees its own, and the numeric data is copied by
// value. The edge lists and graph remain the source's, so the copy is usable only while the source
// still holds them.
ThermodynamicCycles* ThermodynamicCycles::shallowCopy() {
    ThermodynamicCycles* copy = new ThermodynamicCycles;
    copy->isShallowCopy = 1;
    copy->generation = generation;
    copy->system = system;
    copy->graph = graph;
    for (int i = 0; i < paths.count; i++) copy->paths.add(paths.vec[i]);
    for (int i = 0; i < cycles.count; i++) copy->cycles.add(cycles.vec[i]);
    for (int i = 0; i < pathsText.count; i++) copy->pathsText.add(strdup(pathsText.vec[i]));
    for (int i = 0; i < cyclesText.count; i++) copy->cyclesText.add(strdup(cyclesText.vec[i]));
    for (int i = 0; i < eqProductTargets.count; i++) copy->eqProductTargets.add(eqProductTargets.vec[i]);
    for (int i = 0; i < eqProducts.count; i++) copy->eqProducts.add(eqProducts.vec[i]);
    for (int i = 0; i < cyclesRedundancy.count; i++) copy->cyclesRedundancy.add(cyclesRedundancy.vec[i]);
    copy->rateMatrix.copy(rateMatrix);
    return copy;
}
