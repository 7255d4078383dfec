// Thermodynamic cycles: candidates with their completion and keys, the independent
// pick, redundancy groups, user cycles, shallow copies and clearing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "kin_project.h"
#include "kin_thermocycle.h"
#include "mechanism_fixture.h"

namespace {

using mechtest::edgeNames;
using mechtest::load;

std::vector<std::string> keysOf(ThermodynamicCycles& t, ZHashTableLists& lists) {
    (void)t;
    std::vector<std::string> out;
    for (int i = 0; i < lists.count; i++) out.push_back(edgeListSortedReactionsString(lists.vec[i]));
    return out;
}

// init prints every candidate it tries; the tests read only what they ask for.
void initQuietly(ThermodynamicCycles& t, KineticSystem& s, int useUserCycles = 1) {
    testing::internal::CaptureStdout();
    EXPECT_EQ(t.init(s, useUserCycles), 1);
    testing::internal::GetCapturedStdout();
}

struct CycleCase {
    const char* mechanism;
    std::vector<std::string> candidateKeys;
    int picked;
};

TEST(KinThermoCycles, CandidatesAndPickedSetsOfSmallMechanisms) {
    const CycleCase cases[] = {
        {"A=B\nB=C\nC=A", {"0-2-4-"}, 1},
        // The loop E->ES->EP->E is completed with S=P; S->ES->EP->P->S uses the same lines.
        {"E+S=ES\nES=EP\nEP=E+P\nS=P", {"0-2-4-6-"}, 1},
        // Two triangles sharing B-C: both picked; the square A-B-D-C does not balance.
        {"A=B\nB=C\nC=A\nB=D\nD=C", {"0-2-4-", "2-6-8-"}, 2},
        // Four triangles of a tetrahedron span a cycle space of dimension 3.
        {"A=B\nB=C\nC=A\nB=D\nD=C\nA=D", {"0-2-4-", "0-6-10-", "2-6-8-", "4-8-10-"}, 3},
        {"A=B", {}, 0},
        {"A=B\nB=C", {}, 0},
    };
    for (const CycleCase& c : cases) {
        KineticSystem s;
        load(s, c.mechanism);
        ThermodynamicCycles t;
        initQuietly(t, s);
        std::vector<std::string> keys = keysOf(t, t.cycles);
        std::sort(keys.begin(), keys.end());
        EXPECT_EQ(keys, c.candidateKeys) << c.mechanism;
        EXPECT_EQ(t.paths.count, c.picked) << c.mechanism;
        EXPECT_EQ(t.rateMatrix.rows, c.picked) << c.mechanism;
        EXPECT_EQ(t.eqProductTargets.count, c.picked);
        for (int i = 0; i < t.eqProductTargets.count; i++) EXPECT_EQ(t.eqProductTargets.vec[i], 1.0);
        EXPECT_EQ(t.cyclesText.count, t.cycles.count);
        EXPECT_EQ(t.pathsText.count, t.paths.count);
        EXPECT_EQ(t.cyclesRedundancy.count, t.cycles.count);
    }
}

TEST(KinThermoCycles, TriangleProductIsTheDetailedBalanceRatio) {
    KineticSystem s;
    // k+1, k-1, k+2, k-2, k+3, k-3
    load(s, "A=B\nB=C\nC=A", {2, 3, 5, 7, 11, 13});
    ThermodynamicCycles t;
    initQuietly(t, s);
    t.computePathsEqProduct(nullptr, 0);
    ASSERT_EQ(t.eqProducts.count, 1);
    double ratio = 2.0 * 5 * 11 / (3.0 * 7 * 13);
    double p = t.eqProducts.vec[0];
    EXPECT_TRUE(std::fabs(p - ratio) < 1e-14 || std::fabs(p - 1 / ratio) < 1e-14) << p;
    EXPECT_EQ(t.eqProductTargets.vec[0], 1.0);
    // The picked cycle is marked on its three edges.
    int marked = 0;
    for (ZHashTable* e : mechtest::allEdges(*t.graph)) marked += e->getI("cycle", -1) == 0;
    EXPECT_EQ(marked, 3);
}

TEST(KinThermoCycles, CompletionWalksTheMissingLineBackwards) {
    KineticSystem s;
    load(s, "E+S=ES\nES=EP\nEP=E+P\nS=P");
    ThermodynamicCycles t;
    t.PathConstraints::init(s, 0);
    ZHashTableList loop;
    loop.add(t.graph->getEdgeByName("E-ES"));
    loop.add(t.graph->getEdgeByName("ES-EP"));
    loop.add(t.graph->getEdgeByName("EP-E"));
    testing::internal::CaptureStdout();
    EXPECT_EQ(t.isThermodynamicEqCycle(&loop, 1), 1);
    std::string out = testing::internal::GetCapturedStdout();
    ASSERT_EQ(loop.count, 4);
    EXPECT_EQ(loop.vec[3]->getI("reactionIndex", -1), 7);
    EXPECT_NE(out.find("  1. (0) E + S = ES\n"), std::string::npos) << out;
    EXPECT_NE(out.find(" augmenting thermocycle with: P-S, r=7, "), std::string::npos) << out;
}

// Lines beyond the 128th have edge classes of 256 and more: their cycles must keep
// keys of their own, or one of two distinct loops is silently lost.
TEST(KinThermoCycles, KeysDistinguishClassesBeyondTwoHundredFiftyFour) {
    KineticSystem s;
    std::string text = mechtest::fillerLines(128) + "P=Q\nQ=R\nR=P\nQ=T\nT=R\n";
    load(s, text.c_str());
    ThermodynamicCycles t;
    initQuietly(t, s);
    std::vector<std::string> keys = keysOf(t, t.cycles);
    std::sort(keys.begin(), keys.end());
    EXPECT_EQ(keys, (std::vector<std::string>{"256-258-260-", "258-262-264-"}));
    EXPECT_EQ(t.paths.count, 2);
}

// Candidates of equal length keep the order the search found them in.
TEST(KinThermoCycles, PickKeepsDiscoveryOrderAmongEqualLengths) {
    KineticSystem s;
    load(s, "A=B\nB=C\nC=A\nB=D\nD=C\nA=D");
    ThermodynamicCycles t;
    initQuietly(t, s);
    ZTLVec<int> classes;
    std::unique_ptr<ZHashTableLists> found(t.graph->findCycles(&classes));
    std::vector<std::string> discovered;
    for (int i = 0; i < found->count; i++) {
        std::unique_ptr<ZHashTableList> edges(t.graph->nodeListPathToEdgeList(found->vec[i]));
        if (edges->count == 3) discovered.push_back(edgeListSortedReactionsString(edges.get()));
    }
    EXPECT_EQ(keysOf(t, t.cycles), discovered);
    // The first three triangles are picked, the fourth is dependent on them.
    std::vector<std::string> picked = keysOf(t, t.paths);
    EXPECT_EQ(picked, std::vector<std::string>(discovered.begin(), discovered.begin() + 3));
    for (int i = 0; i < t.cycles.count; i++) {
        EXPECT_EQ(t.cyclesRedundancy.vec[i].dependent, 1) << i;
        EXPECT_EQ(t.cyclesRedundancy.vec[i].group, i) << i;
    }
}

// Picked cycles that share an edge are turned so that they share as few marked edges
// as possible; with two triangles on B-C one walks B->C and the other C->B.
TEST(KinThermoCycles, SharedEdgeIsWalkedBothWays) {
    KineticSystem s;
    load(s, "A=B\nB=C\nC=A\nB=D\nD=C");
    ThermodynamicCycles t;
    initQuietly(t, s);
    ASSERT_EQ(t.paths.count, 2);
    std::string first = edgeNames(*t.graph, *t.paths.vec[0]);
    std::string second = edgeNames(*t.graph, *t.paths.vec[1]);
    bool firstBC = first.find("B-C") != std::string::npos;
    bool secondBC = second.find("B-C") != std::string::npos;
    EXPECT_NE(firstBC, secondBC) << first << " | " << second;
}

struct UserCase {
    const char* text;
    int picked;
    const char* firstPickedText;
};

TEST(KinThermoCycles, UserCyclesComeFirstAndBadOnesAreIgnored) {
    const UserCase cases[] = {
        // A valid user cycle, walked as written, is the only pick.
        {"C=B=A=C", 1, "C=B=A=C"},
        // A reaction the model lacks: the text is refused and the graph's cycle is picked.
        {"A=D=C", 1, nullptr},
        {"", 1, nullptr},
    };
    for (const UserCase& c : cases) {
        KineticSystem s;
        load(s, "A=B\nB=C\nC=A");
        s.viewInfo.putS("thermoCyclesReactionText", c.text);
        ThermodynamicCycles t;
        initQuietly(t, s);
        EXPECT_EQ(t.paths.count, c.picked) << c.text;
        if (c.firstPickedText) {
            EXPECT_STREQ(t.pathsText.vec[0], c.firstPickedText);
        }
        EXPECT_EQ(t.cycles.count, 1) << c.text;
    }
}

TEST(KinThermoCycles, ShallowCopyDiesWithoutHarmingTheOriginal) {
    KineticSystem s;
    load(s, "A=B\nB=C\nC=A\nB=D\nD=C");
    ThermodynamicCycles t;
    initQuietly(t, s);
    ThermodynamicCycles* copy = t.shallowCopy();
    EXPECT_EQ(copy->graph, t.graph);
    EXPECT_EQ(copy->paths.count, 2);
    EXPECT_EQ(copy->cycles.vec[0], t.cycles.vec[0]);
    EXPECT_STREQ(copy->cyclesText.vec[1], t.cyclesText.vec[1]);
    delete copy;
    ASSERT_EQ(t.cycles.count, 2);
    EXPECT_EQ(t.cycles.vec[0]->count, 3);
    t.computePathsEqProduct(nullptr, 0);
    EXPECT_EQ(t.eqProducts.count, 2);
    // Clearing a copy leaves the original alone too.
    ThermodynamicCycles* another = t.shallowCopy();
    another->clear();
    EXPECT_EQ(another->paths.count, 0);
    delete another;
    EXPECT_EQ(t.paths.count, 2);
    EXPECT_NE(t.graph, nullptr);
}

TEST(KinThermoCycles, ClearForgetsEverythingAndTheGlobalsClear) {
    KineticSystem s;
    load(s, "A=B\nB=C\nC=A");
    ThermodynamicCycles t;
    initQuietly(t, s);
    t.clear();
    EXPECT_EQ(t.system, nullptr);
    EXPECT_EQ(t.graph, nullptr);
    EXPECT_EQ(t.paths.count + t.cycles.count + t.cyclesText.count + t.cyclesRedundancy.count, 0);
    EXPECT_EQ(t.rateMatrix.rows, 0);
    // The project's globals are such sets; they rebuild and clear on the same model.
    initQuietly(kSystemCycles, s);
    EXPECT_EQ(kSystemCycles.paths.count, 1);
    kSystemCycles.clear();
    EXPECT_EQ(kSystemCycles.paths.count, 0);
    // A second init on the same object rebuilds from scratch.
    initQuietly(t, s);
    initQuietly(t, s);
    EXPECT_EQ(t.cycles.count, 1);
}

TEST(KinThermoCycles, CycleKeyListsEveryClassOnce) {
    ZHashTable e1, e2, e3, e4;
    e1.putI("class", 300);
    e2.putI("class", 2);
    e3.putI("class", 255);
    ZHashTableList list;
    for (ZHashTable* e : {&e1, &e2, &e3, &e4}) list.add(e);
    EXPECT_STREQ(edgeListSortedReactionsString(&list), "2-255-300-");
}

}  // namespace
