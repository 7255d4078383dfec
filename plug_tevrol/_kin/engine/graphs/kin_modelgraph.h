// kin_modelgraph.h: the graphs of a mechanism: the cycle-detection graph that the
// thermodynamic cycles and paths are found in, and the model view's drawing model.
#pragma once

#include "kin_propertygraph.h"

class KineticSystem;

// requested name followed by at signs until it is not a key of nodeTable; a
// buffer of the calling thread.
char* createUniqueNodeName(ZHashTable& nodeTable, const char* name);
ZHashTable* createOrFindNodeByName(KinPropertyGraph* graph, const char* name,
                                   ZHashTable& nodeTable, int forceNew, int& wasCreated);
// The nodes of forward reaction `reaction`: reactants a, b, products c, d and the
// complex node of a two-species side; absent ones are null.
void createGraphNodesForReaction(KinPropertyGraph* graph, KineticSystem& system, int reaction,
                                 ZHashTable& nodeTable, int uniqueLigands, ZHashTable*& a,
                                 ZHashTable*& b, ZHashTable*& complex, ZHashTable*& c,
                                 ZHashTable*& d);
ZHashTable* addReactionEdge(KinPropertyGraph* graph, ZHashTable* from, ZHashTable* to,
                            int forward, int reactionIndex, int edgeClass);
// One vertex per species, every line's edges in one class; the caller owns it.
KinPropertyGraph* parseKineticSystemToCycleDetectGraph2(KineticSystem& system);
// The mechanism view's graph with the picked cycles marked; the caller owns it.
KinPropertyGraph* parseKineticSystemToModelViewGraph(KineticSystem& system);
