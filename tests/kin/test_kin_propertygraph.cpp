// The property graph: adjacency and edge records, the simple-cycle search with its
// canonical rotation, edge classes, and the edge-list helpers.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "kin_hooks.h"
#include "kin_propertygraph.h"
#include "mechanism_fixture.h"

namespace {

using mechtest::edgeNames;
using mechtest::nameOf;

// Vertices owned by the test for the graph's lifetime.
struct Vertices {
    ZTLPVec<ZHashTable> owned;
    // Enters the new vertex in two lists: owned, which keeps it for the test, and the graph's
    // vertices, which the cycle search walks. Edge names such as "A-B" and the hash comparison
    // below are built from the name set here.
    ZHashTable* make(KinPropertyGraph& g, const char* name) {
        ZHashTable* v = new ZHashTable(64);
        v->putS("name", name);
        owned.add(v);
        g.vertices.add(v);
        return v;
    }
};

// Both directions of an edge, in one class, as a reaction line makes them.
void link(KinPropertyGraph& g, ZHashTable* a, ZHashTable* b, int edgeClass) {
    // The last argument 0 asks for a one-way edge, so a line becomes two records. The class they
    // share is what stops a search with classes from going out and back over the same line.
    g.addAdjacency(a, b, 0)->putI("class", edgeClass);
    g.addAdjacency(b, a, 0)->putI("class", edgeClass);
}

// A graph of the vertices A, B and C, optionally joined into the triangle of the
// lines A=B, B=C, C=A (classes 0, 2, 4).
struct Abc {
    KinPropertyGraph g;
    Vertices v;
    ZHashTable *a, *b, *c;
    explicit Abc(bool triangle) {
        a = v.make(g, "A");
        b = v.make(g, "B");
        c = v.make(g, "C");
        // Without the triangle the three vertices stay unconnected, and the test adds just the
        // edges it needs.
        if (!triangle) return;
        link(g, a, b, 0);
        link(g, b, c, 2);
        link(g, c, a, 4);
    }
};

// The class vector only switches the class rule on by being non-null; its contents are dropped
// when this returns. The caller owns the returned list.
std::unique_ptr<ZHashTableLists> search(KinPropertyGraph& g, bool withClasses) {
    ZTLVec<int> classes;
    return std::unique_ptr<ZHashTableLists>(g.findCycles(withClasses ? &classes : nullptr));
}

// With both directions present the triangle can be walked two ways from three starts, six closed
// walks in all. The search has to reduce them to one, with or without classes.
TEST(KinPropertyGraph, TriangleBothWaysGivesOneClosedCycleFromSmallestHash) {
    Abc t(true);
    KinPropertyGraph& g = t.g;
    ZHashTable *a = t.a, *b = t.b, *c = t.c;
    for (bool withClasses : {false, true}) {
        auto cycles = search(g, withClasses);
        ASSERT_EQ(cycles->count, 1) << withClasses;
        ZHashTableList& cycle = *cycles->vec[0];
        // Three vertices plus the start repeated at the end, hence four entries.
        ASSERT_EQ(cycle.count, 4);
        EXPECT_EQ(cycle.vec[0], cycle.vec[3]);
        // Works out the expected start apart from the search. Inside the inner loop s and t are
        // name texts, and t hides the fixture of the same name.
        ZHashTable* smallest = a;
        for (ZHashTable* x : {b, c}) {
            std::string s = nameOf(x), t = nameOf(smallest);
            if (KinPropertyGraph::hash(&s[0], (int)s.size()) < KinPropertyGraph::hash(&t[0], (int)t.size()))
                smallest = x;
        }
        EXPECT_EQ(cycle.vec[0], smallest);
    }
}

// lookup2 values computed apart from this code (the empty text gives the published
// 0xbd49d10d); the sign-extended high bytes differ from the published function.
TEST(KinPropertyGraph, HashIsLookup2OverSignedBytes) {
    struct HashCase {
        std::string text;
        unsigned hash;
    };
    // The lengths cover the empty text, short tails and whole blocks: lookup2 takes 12 bytes at a
    // time, so the 30-character sentence makes two blocks and a tail of 6. The last literal is
    // split because "\xa9B" would be read as one longer hex escape.
    const HashCase cases[] = {
        {"", 0xbd49d10du},
        {"abc", 622741395u},
        {"ES", 1872369387u},
        {"Four score and seven years ago", 1358053963u},
        {"\xe9", 1759081677u},
        {"A\xc3\xa9" "B", 1273986059u},
    };
    for (const HashCase& c : cases) {
        // The hash takes a non-const pointer, so each text is copied first. Taking the address of
        // element 0 is valid even for the empty string.
        std::string text = c.text;
        EXPECT_EQ(KinPropertyGraph::hash(&text[0], (int)text.size()), c.hash) << c.text;
    }
}

TEST(KinPropertyGraph, TwoCycleAndPathGiveNoCycle) {
    Abc t(false);
    KinPropertyGraph& g = t.g;
    ZHashTable *a = t.a, *b = t.b, *c = t.c;
    link(g, a, b, 0);
    link(g, b, c, 2);
    // A->B->A closes over two vertices. The class rule would reject it anyway, so the run without
    // classes shows that such a loop is refused for its length as well.
    for (bool withClasses : {false, true}) EXPECT_EQ(search(g, withClasses)->count, 0);
}

// E+S=ES gives E->ES and ES->S in one class; with S=E that closes a loop only when
// classes are ignored.
TEST(KinPropertyGraph, CycleNeverUsesTwoEdgesOfOneClass) {
    KinPropertyGraph g;
    Vertices v;
    ZHashTable* e = v.make(g, "E");
    ZHashTable* s = v.make(g, "S");
    ZHashTable* es = v.make(g, "ES");
    // Either way round, E->ES->S->E or E->S->ES->E, the loop needs class 0 twice and class 2 once.
    link(g, e, es, 0);
    link(g, s, es, 0);
    link(g, s, e, 2);
    EXPECT_EQ(search(g, false)->count, 1);
    EXPECT_EQ(search(g, true)->count, 0);
}

// The base graph takes 1 for a two-way edge, which the derived graph refuses. Its search returns
// an empty list here, not null, although the edges form a triangle.
TEST(KinPropertyGraph, PlainGraphSearchedWithUserDataFindsNothing) {
    Graph<ZHashTable> g;
    ZHashTable a, b, c;
    a.putS("name", "A");
    g.vertices.add(&a);
    g.vertices.add(&b);
    g.vertices.add(&c);
    g.addAdjacency(&a, &b, 1);
    g.addAdjacency(&b, &c, 1);
    g.addAdjacency(&c, &a, 1);
    ZTLVec<int> classes;
    std::unique_ptr<ZHashTableLists> none(g.findCycles(&classes));
    EXPECT_EQ(none->count, 0);
}

TEST(KinPropertyGraph, OptionOffGivesNoCyclesAndTraceLine) {
    Abc t(true);
    KinPropertyGraph& g = t.g;
    kinUserOptions().putI("findCyclesInReactions", 0);
    testing::internal::CaptureStdout();
    auto cycles = search(g, true);
    std::string out = testing::internal::GetCapturedStdout();
    // The option is shared by the whole process, so it is set back before the checks; otherwise
    // later cycle tests would find nothing.
    kinUserOptions().putI("findCyclesInReactions", 1);
    EXPECT_EQ(cycles->count, 0);
    EXPECT_NE(out.find("findCyclesInReactions == 0, not performing closed loop search!\n"), std::string::npos);
}

TEST(KinPropertyGraph, AddAdjacencyTwiceKeepsRecordAndProperties) {
    KinPropertyGraph g;
    Vertices v;
    ZHashTable* a = v.make(g, "A");
    ZHashTable* b = v.make(g, "B");
    ZHashTable* first = g.addAdjacency(a, b, 0);
    first->putI("class", 7);
    // The second call must hand back the existing record: a fresh one would lose the class 7, and
    // a repeated successor would raise the count to 2.
    ZHashTable* second = g.addAdjacency(a, b, 0);
    EXPECT_EQ(first, second);
    EXPECT_EQ(second->getI("class", -1), 7);
    EXPECT_EQ(nameOf(second), "A-B");
    EXPECT_EQ(g.getEdgeByName("A-B"), first);
    ASSERT_NE(g.successors(a), nullptr);
    EXPECT_EQ(g.successors(a)->count, 1);
    // The edge is one-way, so B has no outgoing list at all, and the answer is null, not an empty
    // list.
    EXPECT_EQ(g.successors(b), nullptr);
}

TEST(KinPropertyGraph, RemoveAllAdjacenciesDetachesVertexOnly) {
    Abc t(false);
    KinPropertyGraph& g = t.g;
    ZHashTable *a = t.a, *b = t.b, *c = t.c;
    link(g, a, b, 0);
    link(g, b, c, 2);
    g.removeAllAdjacencies(b);
    // The removed vertex loses its list and gives null, while its neighbours keep lists that are
    // now empty. Code that reads successors has to handle both.
    EXPECT_EQ(g.successors(b), nullptr);
    EXPECT_EQ(g.successors(a)->count, 0);
    EXPECT_EQ(g.successors(c)->count, 0);
    EXPECT_EQ(g.vertices.count, 3);
    // The edge record outlives the adjacency, so finding an edge by name does not prove that its
    // vertices are still joined.
    EXPECT_NE(g.getEdgeByName("A-B"), nullptr);
}

TEST(KinPropertyGraph, EdgeListsFromNodesReverseAndPrint) {
    Abc t(true);
    KinPropertyGraph& g = t.g;
    ZHashTable *a = t.a, *b = t.b, *c = t.c;
    ZHashTableList closed;
    // The start is repeated at the end because edges come from neighbouring pairs: four nodes give
    // three edges, the last being C-A.
    for (ZHashTable* x : {a, b, c, a}) closed.add(x);
    std::unique_ptr<ZHashTableList> edges(g.nodeListPathToEdgeList(&closed));
    EXPECT_EQ(edgeNames(g, *edges), "A-B,B-C,C-A");

    // Reversal turns both the order and each edge: C-A, the last, becomes A-C, the first. The
    // opposite records exist because the triangle was linked both ways.
    g.edgeListReverse(edges.get());
    EXPECT_EQ(edgeNames(g, *edges), "A-C,C-B,B-A");
    g.edgeListReverse(edges.get());
    EXPECT_EQ(edgeNames(g, *edges), "A-B,B-C,C-A");

    testing::internal::CaptureStdout();
    g.printEdgeList(edges.get());
    fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "A-B,B-C,C-A");

    // One node makes no pair, so the result is an empty list that the caller still has to free.
    ZHashTableList single;
    single.add(a);
    EXPECT_EQ(std::unique_ptr<ZHashTableList>(g.nodeListPathToEdgeList(&single))->count, 0);
}

TEST(KinPropertyGraph, MissingEdgeIsReportedAndSkipped) {
    Abc t(false);
    KinPropertyGraph& g = t.g;
    ZHashTable *a = t.a, *b = t.b, *c = t.c;
    g.addAdjacency(a, b, 0);
    g.addAdjacency(c, a, 0);
    ZHashTableList nodes;
    for (ZHashTable* x : {a, b, c, a}) nodes.add(x);
    testing::internal::CaptureStdout();
    std::unique_ptr<ZHashTableList> edges(g.nodeListPathToEdgeList(&nodes));
    fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "WARNING: nodeListPathToEdgeList no edge for B->C\n");
    // Skipping the missing B->C leaves A-B followed by C-A, so a list made after this warning is
    // not a connected path.
    EXPECT_EQ(edgeNames(g, *edges), "A-B,C-A");
}

TEST(KinPropertyGraphDeath, BidirectionalEdgeIsAProgrammingError) {
    KinPropertyGraph g;
    Vertices v;
    ZHashTable* a = v.make(g, "A");
    ZHashTable* b = v.make(g, "B");
    // The call runs in a child process, which must die with a message containing "bidirectional";
    // the test process itself goes on.
    EXPECT_DEATH(g.addAdjacency(a, b, 1), "bidirectional");
}

}  // namespace
