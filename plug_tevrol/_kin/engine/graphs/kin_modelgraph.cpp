// kin_modelgraph.cpp: building the cycle-detection and model-view graphs of a mechanism.
#include "kin_modelgraph.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "kin_thermocycle.h"
#include "kineticbase.h"
#include "zplatform.h"

namespace {

// Above this many directional reactions an expanded scheme is too large to search
// or to draw whole.
const int kLargeSchemeReactions = 31;
// Upper limit on the directional reactions drawn from a large scheme; it is rounded down further
// to whole repetitions.
const int kViewReactionCap = 30;

// Both conditions are needed: a scheme of 40 directional reactions whose linked reaction count is
// 0 or unset is still handled whole.
int isLargeExpandedScheme(KineticSystem& system) {
    return system.reactionCount() >= kLargeSchemeReactions &&
           system.viewInfo.getI("preprocessedLinkedReactionCount", 0) != 0;
}

// A complex node leaves the vertex list together with its adjacencies.
void dropComplex(KinPropertyGraph* graph, ZHashTable* complex) {
    if (!complex) return;
    for (int i = 0; i < graph->vertices.count; i++) {
        if (graph->vertices.vec[i] != complex) continue;
        // Only the pointer leaves the list, and the order of the other vertices is kept. The node
        // stays in ownedVertices and in the name table, so a later reaction with the same complex
        // gets this node back without its being listed again.
        memmove((void*)(graph->vertices.vec + i), (void*)(graph->vertices.vec + i + 1),
                (size_t)(graph->vertices.count - i - 1) * sizeof(ZHashTable*));
        graph->vertices.count--;
        graph->removeAllAdjacencies(complex);
        return;
    }
}

std::string nameOf(ZHashTable* v) {
    return KinPropertyGraph::toS(v);
}

ZHashTable* complexNode(KinPropertyGraph* graph, ZHashTable& nodeTable, const char* first,
                        ZHashTable* second) {
    std::string name = "(R)[" + std::string(first) + "+" + nameOf(second) + "]";
    int made = 0;
    // Found by name rather than forced new, so reactions with the same pair of nodes share one
    // complex.
    ZHashTable* node = createOrFindNodeByName(graph, name.c_str(), nodeTable, 0, made);
    node->putI("reaction", 1);
    return node;
}

// The vertex of one species of a reaction; a second reactant or product is a ligand.
ZHashTable* speciesNode(KinPropertyGraph* graph, ZHashTable& nodeTable, const char* name,
                        int reagentIndex, int forceNew, int ligand) {
    int made = 0;
    ZHashTable* v = createOrFindNodeByName(graph, name, nodeTable, forceNew, made);
    // The mark is set but not cleared here: a shared node that is a ligand in one reaction keeps
    // it when another reaction has it as first species. The reagentIndex below is rewritten on
    // each use.
    if (ligand) v->putI("ligand", 1);
    v->putI("reagentIndex", reagentIndex);
    return v;
}

// An edge that carries a ligand is drawn as a node of its own, joined to the ligand.
void makeEdgeNode(KinPropertyGraph* graph, ZHashTable* edge, ZHashTable* from, ZHashTable* to,
                  ZHashTable* ligand) {
    std::string name = "(EN)" + nameOf(from) + "-" + nameOf(to);
    edge->putI("edgeNode", 1);
    edge->putS("name", name.c_str());
    // The edge is a hash table like the vertices, so the same object can stand in both lists: it
    // still joins from and to, and is also an end point for the ligand's two adjacencies.
    graph->vertices.add(edge);
    graph->addAdjacency(ligand, edge, 0);
    graph->addAdjacency(edge, ligand, 0);
}

}  // namespace

// The returned pointer holds until the next call on the same thread. With S and S@ taken the
// result is S@@; a free name comes back unchanged.
char* createUniqueNodeName(ZHashTable& nodeTable, const char* name) {
    thread_local std::string buf;
    buf = name;
    while (nodeTable.has(buf.c_str())) buf += '@';
    return &buf[0];
}

ZHashTable* createOrFindNodeByName(KinPropertyGraph* graph, const char* name,
                                   ZHashTable& nodeTable, int forceNew, int& wasCreated) {
    wasCreated = 0;
    std::string finalName = name;
    if (!forceNew) {
        // An existing node is returned as it is, with wasCreated 0, and is not put back into the
        // vertex list if it was dropped from there.
        ZHashTable* found = (ZHashTable*)nodeTable.getp(name, nullptr);
        if (found) return found;
    } else {
        // The first forced request for S gets the plain name S and the next one S@, so a copy does
        // not replace the table entry of an earlier node.
        finalName = createUniqueNodeName(nodeTable, name);
    }
    ZHashTable* v = new ZHashTable(64);
    // A new node is entered in three places: ownedVertices, the name table and the vertex list.
    // The vertex list alone may lose it again, through dropComplex.
    graph->ownedVertices.add(v);
    if (forceNew) v->putS("basename", name);
    v->putS("name", finalName.c_str());
    nodeTable.putP(finalName.c_str(), v);
    graph->vertices.addUniq(v);
    wasCreated = 1;
    return v;
}

void createGraphNodesForReaction(KinPropertyGraph* graph, KineticSystem& system, int reaction,
                                 ZHashTable& nodeTable, int uniqueLigands, ZHashTable*& a,
                                 ZHashTable*& b, ZHashTable*& complex, ZHashTable*& c,
                                 ZHashTable*& d) {
    a = b = complex = c = d = nullptr;
    const KineticSystem::Reaction& r = system.reactions[(size_t)reaction];
    char *na = nullptr, *nb = nullptr, *nc = nullptr, *nd = nullptr;
    system.reactionGetReagents(reaction, &na, &nb, &nc, &nd);
    // The first species of each side is shared by name between reactions; only the second ones
    // become separate copies when uniqueLigands is set.
    a = speciesNode(graph, nodeTable, na, r.in0, 0, 0);
    if (nb) {
        b = speciesNode(graph, nodeTable, nb, r.in1, uniqueLigands, 1);
        complex = complexNode(graph, nodeTable, na, b);
    }
    c = speciesNode(graph, nodeTable, nc, r.out0, 0, 0);
    if (nd) {
        d = speciesNode(graph, nodeTable, nd, r.out1, uniqueLigands, 1);
        if (complex) {
            std::string name = "(R)[" + std::string(na) + "+" + nameOf(b) + "/" + nc + "+" +
                               nameOf(d) + "]";
            // With two species on both sides one complex serves both. Only its displayed name
            // changes; the table still holds it under the name of the reactant side, where the
            // next reaction with these reactants finds it.
            complex->putS("name", name.c_str());
        } else {
            complex = complexNode(graph, nodeTable, nc, d);
        }
    }
}

ZHashTable* addReactionEdge(KinPropertyGraph* graph, ZHashTable* from, ZHashTable* to,
                            int forward, int reactionIndex, int edgeClass) {
    ZHashTable* edge = graph->addAdjacency(from, to, 0);
    edge->putI("forward", forward);
    edge->putI("reactionIndex", reactionIndex);
    // Passing -1 leaves the edge without a class.
    if (edgeClass != -1) edge->putI("class", edgeClass);
    return edge;
}

KinPropertyGraph* parseKineticSystemToCycleDetectGraph2(KineticSystem& system) {
    KinPropertyGraph* graph = new KinPropertyGraph;
    graph->nodesByName = new ZHashTable(64);
    ZHashTable& nodes = *graph->nodesByName;
    if (isLargeExpandedScheme(system)) {
        printf("WARNING: aborting cycle detection on large chain/repetitive reaction scheme.\n");
        // The empty graph still has its name table, so callers can look up edges and simply find
        // none.
        return graph;
    }
    // Reactions come in pairs, forward at even r and its reverse at r + 1. Both directions carry
    // class r, which ties together the edges of one line.
    for (int r = 0; r + 1 < system.reactionCount(); r += 2) {
        ZHashTable *a, *b, *complex, *c, *d;
        createGraphNodesForReaction(graph, system, r, nodes, 0, a, b, complex, c, d);
        addReactionEdge(graph, a, c, 1, r, r);
        addReactionEdge(graph, c, a, 0, r + 1, r);
        if (b) {
            addReactionEdge(graph, b, c, 1, r, r);
            addReactionEdge(graph, c, b, 0, r + 1, r);
        }
        if (d) {
            // Each reactant is joined to each product in both directions, so A + B = C + D gives
            // eight edges, all of class r.
            addReactionEdge(graph, a, d, 1, r, r);
            addReactionEdge(graph, d, a, 0, r + 1, r);
            if (b) {
                addReactionEdge(graph, b, d, 1, r, r);
                addReactionEdge(graph, d, b, 0, r + 1, r);
            }
        }
        // No edge was attached to the complex here; it is only a by-product of the node creation.
        dropComplex(graph, complex);
    }
    return graph;
}

// Marks the picked cycles of the model on the view graph's edges by reaction index.
static void markPickedCycles(KinPropertyGraph* graph, KineticSystem& system) {
    ThermodynamicCycles cycles;
    cycles.init(system, 1);
    for (int i = 0; i < cycles.paths.count; i++) {
        ZHashTableList* cycle = cycles.paths.vec[i];
        // An edge that lies on several cycles ends up with the number of the last one.
        for (int e = 0; e < cycle->count; e++) {
            int ri = cycle->vec[e]->getI("reactionIndex", -1);
            ZHashTable* match = nullptr;
            for (int s = 0; s < graph->edges.size && !match; s++) {
                // The scan runs over the slots of the hash table, and empty ones have no key.
                if (!graph->edges.getKey(s)) continue;
                ZHashTable* edge = (ZHashTable*)graph->edges.getValp(s);
                // The two defaults differ, -1 and -2, so a cycle edge without an index cannot
                // match a view edge without one, such as the links to ligands.
                if (edge->getI("reactionIndex", -2) == ri) match = edge;
            }
            zassert(match && "edge from cycle graph not found in view graph");
            match->putI("cycle", i);
        }
    }
}

KinPropertyGraph* parseKineticSystemToModelViewGraph(KineticSystem& system) {
    KinPropertyGraph* graph = new KinPropertyGraph;
    graph->nodesByName = new ZHashTable(64);
    ZHashTable& nodes = *graph->nodesByName;
    int n = system.reactionCount();
    if (n == 0) return graph;
    int cut = isLargeExpandedScheme(system);
    if (cut) {
        // A stride below 1 would divide by zero; one line per repetition is the
        // least the scheme can have.
        int stride = system.viewInfo.getI("preprocessedLinkedReactionStride", 1);
        if (stride < 1) stride = 1;
        // A stride of s lines is 2s directional reactions, and only whole repetitions are drawn: a
        // stride of 4 gives 30 - 30 % 8 = 24.
        n = kViewReactionCap - kViewReactionCap % (2 * stride);
    }
    for (int r = 0; r + 1 < n; r += 2) {
        ZHashTable *a, *b, *complex, *c, *d;
        // Ligands are unique here, so each reaction draws its own copy next to its edge instead of
        // running all lines to one shared node.
        createGraphNodesForReaction(graph, system, r, nodes, 1, a, b, complex, c, d);
        ZHashTable *fwd, *rev;
        if (!complex) {
            fwd = graph->addAdjacency(a, c, 0);
            rev = graph->addAdjacency(c, a, 0);
        } else {
            // The edge is about to carry a ligand of its own, so it must not fall on an existing
            // one or loop back to its start. For E + S = E + P the product is drawn as a copy, E@.
            if (graph->getEdge(a, c) || a == c) {
                int made = 0;
                std::string cName = nameOf(c);
                c = createOrFindNodeByName(graph, cName.c_str(), nodes, 1, made);
                zassert(made);
            }
            fwd = graph->addAdjacency(a, c, 0);
            rev = graph->addAdjacency(c, a, 0);
            // The second reactant enters on the forward edge and the second product on the reverse
            // edge; E + S = ES therefore turns only the forward edge into a node.
            if (b) makeEdgeNode(graph, fwd, a, c, b);
            if (d) makeEdgeNode(graph, rev, c, a, d);
            // The complex only told that one side has two species; it is not drawn.
            dropComplex(graph, complex);
        }
        fwd->putI("forward", 1);
        fwd->putI("reactionIndex", r);
        rev->putI("reactionIndex", r + 1);
    }
    // A cut graph lacks the later reactions, so a cycle through them would fail the assertion in
    // markPickedCycles. The indices set in the loop above are what the marking searches by.
    if (!cut) markPickedCycles(graph, system);
    return graph;
}
