// The graphs of a mechanism: the cycle-detection graph (one vertex per species, one
// edge class per line) and the model view's graph (ligand copies, edge nodes, cycle
// marks, the cap on large expanded schemes).
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "kin_modelgraph.h"
#include "mechanism_fixture.h"

namespace {

using mechtest::allEdges;
using mechtest::load;
using mechtest::nameOf;
using mechtest::vertex;
using mechtest::vertexNames;

// One expected directed edge: the two ends by species name, then the three attributes it must
// carry. In the tables below the class is the even index of the line's pair of directions, so
// reactions 2 and 3 of line "B=C" both have class 2.
struct EdgeCase {
    const char* from;
    const char* to;
    int forward, reactionIndex, edgeClass;
};

void expectEdges(KinPropertyGraph& g, const std::vector<EdgeCase>& cases) {
    for (const EdgeCase& c : cases) {
        ZHashTable* e = g.getEdge(vertex(g, c.from), vertex(g, c.to));
        // A fatal assertion leaves only this helper: the remaining cases are skipped, but the
        // calling test runs on.
        ASSERT_NE(e, nullptr) << c.from << c.to;
        // The default of -1 matches none of the expected values, so an edge that lacks an
        // attribute fails instead of passing as 0.
        EXPECT_EQ(e->getI("forward", -1), c.forward) << c.from << c.to;
        EXPECT_EQ(e->getI("reactionIndex", -1), c.reactionIndex) << c.from << c.to;
        EXPECT_EQ(e->getI("class", -1), c.edgeClass) << c.from << c.to;
    }
}

TEST(KinModelGraph, CycleGraphOfTriangle) {
    KineticSystem s;
    load(s, "A=B\nB=C\nC=A");
    std::unique_ptr<KinPropertyGraph> g(parseKineticSystemToCycleDetectGraph2(s));
    EXPECT_EQ(vertexNames(*g), (std::set<std::string>{"A", "B", "C"}));
    EXPECT_EQ(allEdges(*g).size(), 6u);
    expectEdges(*g, {
                        {"A", "B", 1, 0, 0}, {"B", "A", 0, 1, 0}, {"B", "C", 1, 2, 2},
                        {"C", "B", 0, 3, 2}, {"C", "A", 1, 4, 4}, {"A", "C", 0, 5, 4},
                    });
}

TEST(KinModelGraph, CycleGraphOfBindingStepHasNoComplexVertex) {
    KineticSystem s;
    load(s, "E+S=ES");
    std::unique_ptr<KinPropertyGraph> g(parseKineticSystemToCycleDetectGraph2(s));
    EXPECT_EQ(vertexNames(*g), (std::set<std::string>{"E", "S", "ES"}));
    // Each reactant is joined directly to the product, in both directions: 2 reactants by 2
    // directions is 4 edges. The two edges of one direction stem from the same reaction and so
    // share its index.
    EXPECT_EQ(allEdges(*g).size(), 4u);
    expectEdges(*g, {
                        {"E", "ES", 1, 0, 0}, {"S", "ES", 1, 0, 0},
                        {"ES", "E", 0, 1, 0}, {"ES", "S", 0, 1, 0},
                    });
    // The complex is gone from the adjacency too: no successor list names it.
    for (ZHashTable* v : {vertex(*g, "E"), vertex(*g, "S"), vertex(*g, "ES")})
        for (int i = 0; i < g->successors(v)->count; i++)
            EXPECT_EQ(nameOf(g->successors(v)->vec[i]).find("(R)"), std::string::npos);
}

TEST(KinModelGraph, ViewGraphOfTriangleMarksTheCycle) {
    KineticSystem s;
    load(s, "A=B\nB=C\nC=A");
    // Whatever the view build prints is captured and dropped here; the text itself is checked in
    // the test of the large scheme.
    testing::internal::CaptureStdout();
    std::unique_ptr<KinPropertyGraph> g(parseKineticSystemToModelViewGraph(s));
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(vertexNames(*g), (std::set<std::string>{"A", "B", "C"}));
    std::set<int> indices;
    int marked = 0;
    for (ZHashTable* e : allEdges(*g)) {
        indices.insert(e->getI("reactionIndex", -1));
        EXPECT_EQ(e->has("class"), 0);
        if (e->has("cycle")) {
            EXPECT_EQ(e->getI("cycle", -1), 0);
            marked++;
        }
    }
    // Six distinct indices show that no direction of any line was lost or given twice, which a
    // plain edge count would not.
    EXPECT_EQ(indices, (std::set<int>{0, 1, 2, 3, 4, 5}));
    // Three of the six edges carry the mark, all with cycle number 0. The test fixes the count but
    // not which direction of a line is marked.
    EXPECT_EQ(marked, 3);
}

TEST(KinModelGraph, ViewGraphTurnsLigandEdgesIntoNodes) {
    KineticSystem s;
    load(s, "E+S=ES");
    std::unique_ptr<KinPropertyGraph> g(parseKineticSystemToModelViewGraph(s));
    EXPECT_EQ(vertexNames(*g), (std::set<std::string>{"E", "S", "ES", "(EN)E-ES"}));
    ZHashTable* node = vertex(*g, "(EN)E-ES");
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->getI("edgeNode", 0), 1);
    EXPECT_EQ(node->getI("forward", 0), 1);
    EXPECT_EQ(node->getI("reactionIndex", -1), 0);
    // The edge node and the edge from E to ES are one and the same table, not two linked ones:
    // what is written on the node is also read from the edge.
    EXPECT_EQ(node, g->getEdge(vertex(*g, "E"), vertex(*g, "ES")));
    ZHashTable* s1 = vertex(*g, "S");
    EXPECT_EQ(s1->getI("ligand", 0), 1);
    // The ligand hangs on the edge node and not on E or ES, and is joined to it in both
    // directions.
    EXPECT_NE(g->getEdge(s1, node), nullptr);
    EXPECT_NE(g->getEdge(node, s1), nullptr);
    // Only the forward edge became a vertex. The way back from ES to E is still found as an edge,
    // with the reverse index 1, and the vertex set above has no second "(EN)" name.
    EXPECT_EQ(g->getEdge(vertex(*g, "ES"), vertex(*g, "E"))->getI("reactionIndex", -1), 1);
}

TEST(KinModelGraph, ViewGraphGivesEachLigandAppearanceItsOwnVertex) {
    KineticSystem s;
    load(s, "E+S=ES\nF+S=FS");
    std::unique_ptr<KinPropertyGraph> g(parseKineticSystemToModelViewGraph(s));
    // The name must differ because vertices are looked up by it; the basename stays "S" on both
    // copies, so the species can still be told from either.
    ZHashTable* first = vertex(*g, "S");
    ZHashTable* second = vertex(*g, "S@");
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_STREQ(first->getS("basename", ""), "S");
    EXPECT_STREQ(second->getS("basename", ""), "S");
    // The cycle-detection graph keeps one vertex per species.
    std::unique_ptr<KinPropertyGraph> c(parseKineticSystemToCycleDetectGraph2(s));
    EXPECT_EQ(vertex(*c, "S@"), nullptr);
}

TEST(KinModelGraph, UniqueNamesAppendAtSigns) {
    ZHashTable table;
    EXPECT_STREQ(createUniqueNodeName(table, "S"), "S");
    // The stored pointer is a mere filler, as this test is about which keys are taken. With "S"
    // present one sign is added, with "S" and "S@" present two.
    table.putP("S", &table);
    EXPECT_STREQ(createUniqueNodeName(table, "S"), "S@");
    table.putP("S@", &table);
    EXPECT_STREQ(createUniqueNodeName(table, "S"), "S@@");
}

TEST(KinModelGraph, EmptySystemGivesEmptyGraphs) {
    KineticSystem s;
    std::unique_ptr<KinPropertyGraph> c(parseKineticSystemToCycleDetectGraph2(s));
    std::unique_ptr<KinPropertyGraph> v(parseKineticSystemToModelViewGraph(s));
    // An empty system still yields graph objects: both pointers are followed here without a null
    // check.
    EXPECT_EQ(c->vertices.count, 0);
    EXPECT_EQ(v->vertices.count, 0);
    EXPECT_EQ(allEdges(*v).size(), 0u);
}

// 20 lines (40 directional reactions) marked as expanded from a repeated scheme.
struct CapCase {
    int stride;
    int viewedReactions;  // 30 - 30 mod (2 stride), a stride below 1 taken as 1
};

TEST(KinModelGraph, LargeExpandedSchemeIsCappedInViewAndSkippedForCycles) {
    // For stride 4, 30 mod 8 is 6 and 24 reactions remain; for stride 7, 30 mod 14 is 2 and 28
    // remain. Strides 0 and -3 count as 1, and 30 mod 2 is 0, so all 30 stay.
    const CapCase cases[] = {{4, 24}, {1, 30}, {0, 30}, {-3, 30}, {7, 28}};
    for (const CapCase& c : cases) {
        KineticSystem s;
        std::string text;
        for (int i = 0; i < 20; i++) text += "X" + std::to_string(i) + "=X" + std::to_string(i + 1) + "\n";
        // This line closes the chain X0 to X20 into a ring, so there is a real cycle that the view
        // must leave unmarked. It is the 21st line, hence 42 directional reactions.
        text += "X20=X0\n";
        load(s, text.c_str());
        ASSERT_EQ(s.reactionCount(), 42);
        s.viewInfo.putI("preprocessedLinkedReactionCount", 21);
        s.viewInfo.putI("preprocessedLinkedReactionStride", c.stride);
        testing::internal::CaptureStdout();
        std::unique_ptr<KinPropertyGraph> cyc(parseKineticSystemToCycleDetectGraph2(s));
        std::unique_ptr<KinPropertyGraph> view(parseKineticSystemToModelViewGraph(s));
        fflush(stdout);
        std::string out = testing::internal::GetCapturedStdout();
        // The whole output is compared, so the two builds together must print the warning exactly
        // once.
        EXPECT_EQ(out, "WARNING: aborting cycle detection on large chain/repetitive reaction scheme.\n");
        EXPECT_EQ(cyc->vertices.count, 0);
        int maxIndex = -1, marked = 0;
        auto edges = allEdges(*view);
        for (ZHashTable* e : edges) {
            maxIndex = std::max(maxIndex, e->getI("reactionIndex", -1));
            marked += e->has("cycle");
        }
        EXPECT_EQ((int)edges.size(), c.viewedReactions) << c.stride;
        // With as many edges as reactions kept, a highest index of one less than that count means
        // the view keeps the start of the scheme and drops its end.
        EXPECT_EQ(maxIndex, c.viewedReactions - 1) << c.stride;
        EXPECT_EQ(marked, 0);
    }
}

}  // namespace
