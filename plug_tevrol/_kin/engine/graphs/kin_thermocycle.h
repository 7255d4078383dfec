// kin_thermocycle.h: ThermodynamicCycles, the closed reaction loops of a model whose
// equilibrium-constant products detailed balance fixes at 1.
//
// Sections:
//   ThermodynamicCycles - candidates, the picked independent set, redundancy groups
//   Helpers             - cycle keys and marks
#pragma once

#include "kin_pathconstraint.h"

// ---------------------------------------------------------------------------
// ThermodynamicCycles
// ---------------------------------------------------------------------------

// Redundancy of one candidate cycle against the others and the picked set.
struct CycleRedundancy {
    int group;      // candidates whose rows are multiples of each other share it
    int dependent;  // 1 when the row is a combination of the picked cycles' rows
};

// The candidate and picked thermodynamic cycles of a model; the picked ones are
// the inherited paths (borrowed from cycles), each with target product 1.
class ThermodynamicCycles : public PathConstraints {
  public:
    ZHashTableLists cycles;                 // candidates; owned unless a shallow copy
    ZTLPVec<char> cyclesText;               // one text per candidate
    ZTLVec<CycleRedundancy> cyclesRedundancy;  // one record per candidate
    int isShallowCopy;                      // shares system, graph and the lists
    // Counts the times the owned graph and lists were freed (clear, init). A shallow copy
    // takes its source's count: one that differs from its source's shares freed memory.
    unsigned generation;

    ThermodynamicCycles();
    ~ThermodynamicCycles();

    // Forgets everything; the project's clear calls it.
    void clear();
    // Finds, completes, keys and picks the cycles of system; user cycles from the
    // model's "thermoCyclesReactionText" first when useUserCycles is set.
    int init(KineticSystem& system, int useUserCycles);
    // 1 when the cycle, completed by reactions over its species, balances every
    // species; the completion edges are appended to cycle.
    int isThermodynamicEqCycle(ZHashTableList* cycle, int verbose);
    void pickIndependentCycles(int nUserCycles, int stopFlag);
    void updateCyclesRedundancyInfo();
    void updateCyclesText();
    // A copy that shares system, graph and the edge lists; the caller owns it.
    ThermodynamicCycles* shallowCopy();
    void markCycleOnGraph(ZHashTableList* cycle, int index, int clearFirst);
    int isInteriorCycle(ZHashTableList* cycle);

  private:
    void releaseOwned();
};

// ---------------------------------------------------------------------------
// Helpers
// ---------------------------------------------------------------------------

// Sort order of candidates: fewer edges first.
int cycleLengthCompare(ZHashTableList* a, ZHashTableList* b);
// Edges of the list that carry a "cycle" mark.
int cycleMarkedCount(KinPropertyGraph* graph, ZHashTableList* list);
void cycleMark(KinPropertyGraph* graph, ZHashTableList* list, int index);
// The cycle key: its edges' classes in ascending order, each as "%d-"; a buffer
// of the calling thread.
char* edgeListSortedReactionsString(ZHashTableList* list);
