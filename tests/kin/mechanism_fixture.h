// mechanism_fixture.h: small mechanisms for the reaction-graph, cycle and path tests:
// parse a text, give every directional reaction a rate constant, and look up vertices
// and edges of a graph by name.
#pragma once

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "kin_propertygraph.h"
#include "kineticbase.h"

namespace mechtest {

// Parses the lines (one reaction per line) and sets rates k+1, k-1, k+2, ... in order;
// missing rates are 1.
inline void load(KineticSystem& s, const char* text, const std::vector<double>& rates = {}) {
    ASSERT_EQ(s.reactionsAddByFullText(text), 1) << text;
    s.allocParameterInfo(nullptr);
    for (int r = 0; r < s.reactionCount(); r++)
        s.paramSetReactionRate(r, r < (int)rates.size() ? rates[(size_t)r] : 1.0);
}

inline std::string nameOf(ZHashTable* t) {
    return KinPropertyGraph::toS(t);
}

inline ZHashTable* vertex(KinPropertyGraph& g, const char* name) {
    for (int i = 0; i < g.vertices.count; i++)
        if (nameOf(g.vertices.vec[i]) == name) return g.vertices.vec[i];
    return nullptr;
}

inline std::vector<ZHashTable*> allEdges(KinPropertyGraph& g) {
    std::vector<ZHashTable*> out;
    for (int i = 0; i < g.edges.size; i++)
        if (g.edges.getKey(i)) out.push_back((ZHashTable*)g.edges.getValp(i));
    return out;
}

inline std::set<std::string> vertexNames(KinPropertyGraph& g) {
    std::set<std::string> out;
    for (int i = 0; i < g.vertices.count; i++) out.insert(nameOf(g.vertices.vec[i]));
    return out;
}

// Names of an edge list as "from-to" joined by ",".
inline std::string edgeNames(KinPropertyGraph& g, ZHashTableList& list) {
    std::string out;
    for (int i = 0; i < list.count; i++) {
        ZHashTable *from = nullptr, *to = nullptr;
        g.edgeEnds(list.vec[i], from, to);
        out += (i ? "," : "") + nameOf(from) + "-" + nameOf(to);
    }
    return out;
}

// The mechanism text of n independent filler lines "F0=G0", "F1=G1", ...
inline std::string fillerLines(int n) {
    std::string out;
    for (int i = 0; i < n; i++) out += "F" + std::to_string(i) + "=G" + std::to_string(i) + "\n";
    return out;
}

}  // namespace mechtest
