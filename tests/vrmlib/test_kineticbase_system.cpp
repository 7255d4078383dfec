/*
 * Drives KineticSystem in memory, from reaction text through experiments, series and parameter
 * records to extra traces and its two mutexes. A typical test parses a short mechanism, adds
 * experiments with newExperiment or addSeriesExperiment, calls one operation and then reads public
 * members such as experiments.vec, paramInfo and viewInfo directly. A reaction line "X = Y" yields
 * two one-way reactions, the forward one at an even index and its reverse right after it, and the
 * expected indices rest on that. An experiment's id and its position in the list are different
 * things: positions shift on deletion, ids stay.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "kineticbase.h"

namespace {

using KPI = KineticParameterInfo;

// Returns the ids in list order, so a single comparison checks which experiments are left and also
// how they are ordered.
std::vector<int> ids(KineticSystem& s) {
    std::vector<int> out;
    for (int i = 0; i < s.experiments.count; i++) out.push_back(s.experiments.vec[i]->id);
    return out;
}

// Copies the strings, so lists of two systems compare by text and the result outlives a change of
// the list.
std::vector<std::string> names(ZTLPVec<char>& list) {
    std::vector<std::string> out;
    for (int i = 0; i < list.count; i++) out.push_back(list.vec[i]);
    return out;
}

// The braces zero the whole record first. Indices that do not apply are set to -1 rather than left
// at 0, because 0 would name the first reaction or observable constant.
KPI param(int type, int experiment, int mixstep, int reagent, double value) {
    KPI p = {};
    p.type = type;
    p.experiment = experiment;
    p.mixstep = mixstep;
    p.reagent = reagent;
    p.reaction = -1;
    p.obsConst = -1;
    p.value = value;
    return p;
}

// A master with nSlaves slaves; returns the master's index.
int addSeries(KineticSystem& s, int nSlaves, int reagent = -1, int mixstep = -1) {
    // newExperiment appends, so the master sits at count - 1 and its slaves follow it directly. It
    // is this list index, not the id, that addSeriesExperiment takes as its first argument.
    s.newExperiment();
    int master = s.experiments.count - 1;
    for (int k = 0; k < nSlaves; k++) s.addSeriesExperiment(master, reagent, mixstep, 0);
    return master;
}

}  // namespace

TEST(KineticSystem, NewSystemIsEmpty) {
    KineticSystem s;
    EXPECT_EQ(s.reagentCount(), 0);
    EXPECT_EQ(s.reactionCount(), 0);
    EXPECT_EQ(s.experiments.count, 0);
    EXPECT_EQ(s.nextExperimentId, 0);
    EXPECT_EQ(s.viewInfo.numRecords, 0);
    EXPECT_EQ(s.viewInfo.isThreadSafe(), 1);
    EXPECT_EQ(s.vmd, nullptr);
    EXPECT_EQ(s.vmh, nullptr);
    EXPECT_EQ(s.fixedReagentFlags, nullptr);
}

// clear() empties the mechanism, experiments, parameters and attributes and restarts the id
// counter at 0. Two things must outlive it: the partial reagent names and the fixedReagentFlags
// pointer, which refers to a vector the caller holds.
TEST(KineticSystem, ClearKeepsPartialReagentsAndFixedFlags) {
    KineticSystem s;
    ASSERT_EQ(s.reactionsAddByFullText("A + B = C"), 1);
    s.partialReagents.add(strdup("A::1"));
    v2::ZTLVec<int> flags;
    s.fixedReagentFlags = &flags;
    s.newExperiment();
    s.paramInfo.add(param(KPI::PI_REACTION_RATE, -1, 0, -1, 1.0));
    s.clear();
    EXPECT_EQ(s.reagentCount(), 0);
    EXPECT_EQ(s.reactionCount(), 0);
    EXPECT_EQ(s.experiments.count, 0);
    EXPECT_EQ(s.nextExperimentId, 0);
    EXPECT_EQ(s.paramInfo.count, 0);
    EXPECT_EQ(s.viewInfo.numRecords, 0);
    EXPECT_EQ(names(s.partialReagents), std::vector<std::string>{"A::1"});
    EXPECT_EQ(s.fixedReagentFlags, &flags);
}

// The name comes from the index alone, so no mechanism is needed. Reaction r belongs to step r / 2
// + 1, with "+" for even r and "-" for odd r: 10 gives 10 / 2 + 1 = 6 and "k+6", and 11 gives
// "k-6".
TEST(KineticSystem, RateNames) {
    KineticSystem s;
    const char* expected[] = {"k+1", "k-1", "k+2", "k-2", "k+6", "k-6"};
    const int reactions[] = {0, 1, 2, 3, 10, 11};
    for (int i = 0; i < 6; i++) EXPECT_STREQ(s.reactionGetRateName(reactions[i]), expected[i]);
}

TEST(KineticSystem, ReactionTextsAndUniqueStrings) {
    KineticSystem s;
    ASSERT_EQ(s.reactionsAddByFullText("A + B = C\nB + A = C\nD = E + F\nG = H"), 1);
    // The second argument chooses between the spaced form (1) and the compact one (0). Index 5 is
    // 2 * 2 + 1, the reverse of the third line, so "D = E + F" reads "E + F = D".
    EXPECT_STREQ(s.reactionGetString(0, 1), "A + B = C");
    EXPECT_STREQ(s.reactionGetString(0, 0), "A+B=C");
    EXPECT_STREQ(s.reactionGetString(5, 1), "E + F = D");
    EXPECT_STREQ(s.reactionGetString(6, 0), "G=H");
    // The key lists the reagents by name with their signed balance, -1 for consumed and 1 for
    // produced. Sorting makes "A + B = C" and "B + A = C" share a key, while the signs keep a
    // reaction apart from its reverse.
    EXPECT_STREQ(s.reactionGetUniqueString(0), "A-1B-1C1");
    EXPECT_STREQ(s.reactionGetUniqueString(1), "A1B1C-1");
    // Copied before the next call, so the comparisons do not depend on how long the returned
    // pointer stays good.
    std::string forward = s.reactionGetUniqueString(0);
    EXPECT_EQ(forward, std::string(s.reactionGetUniqueString(2)));   // B + A = C
    EXPECT_NE(forward, std::string(s.reactionGetUniqueString(1)));   // its reverse
    EXPECT_STREQ(s.reactionGetUniqueString(4), "D-1E1F1");
}

// Names have no length limit: keys of different long names never collide.
TEST(KineticSystem, LongNamesKeepDistinctKeys) {
    KineticSystem s;
    // The two names agree in their first 300 characters and differ only in the last one, so
    // cutting them at any length up to 300 would give both reactions the same key. "C" comes first
    // in the key because capitals sort before "q".
    std::string stem(300, 'q');
    std::string a = stem + "A", b = stem + "B";
    std::string text = a + " = C\n" + b + " = C";
    ASSERT_EQ(s.reactionsAddByFullText(text.c_str()), 1);
    std::string k0 = s.reactionGetUniqueString(0);
    std::string k2 = s.reactionGetUniqueString(2);
    EXPECT_EQ(k0, "C1" + a + "-1");
    EXPECT_EQ(k2, "C1" + b + "-1");
    EXPECT_EQ(std::string(s.reactionGetString(2, 1)), b + " = C");
}

TEST(KineticSystem, ReactionQueries) {
    KineticSystem s;
    ASSERT_EQ(s.reactionsAddByFullText("A + B = AB\nAB = C"), 1);
    char *a = nullptr, *b = nullptr, *c = nullptr, *d = nullptr;
    // The return value counts the pointers that were filled in: two reactants and one product make
    // 3, and d keeps its null because there is no second product.
    EXPECT_EQ(s.reactionGetReagents(0, &a, &b, &c, &d), 3);
    EXPECT_STREQ(a, "A");
    EXPECT_STREQ(b, "B");
    EXPECT_STREQ(c, "AB");
    EXPECT_EQ(d, nullptr);
    // Reaction 1 is AB = A + B. A null argument skips that slot and does not count, so asking for
    // the first product alone returns 1 although the reaction has three reagents.
    EXPECT_EQ(s.reactionGetReagents(1, nullptr, nullptr, &c, nullptr), 1);
    EXPECT_STREQ(c, "A");

    // The order of names within a side is irrelevant, but the direction matters: AB going to B and
    // A is reaction 1, not 0. Without a match the result is -1.
    EXPECT_EQ(s.reactionGetFromReagents("B", "A", "AB", nullptr), 0);
    EXPECT_EQ(s.reactionGetFromReagents("AB", nullptr, "B", "A"), 1);
    EXPECT_EQ(s.reactionGetFromReagents("C", nullptr, "AB", nullptr), 3);
    EXPECT_EQ(s.reactionGetFromReagents("C", nullptr, "A", nullptr), -1);

    const int ab = s.reagentFindByName("AB");
    // The balance is seen from one reaction: AB is made by reaction 0 (+1), used up by reaction 2
    // (-1), and C has no part in reaction 0. An index of -1, which is what a failed name lookup
    // returns, also gives 0.
    EXPECT_EQ(s.getBalance(0, ab), 1);
    EXPECT_EQ(s.getBalance(2, ab), -1);
    EXPECT_EQ(s.getBalance(0, s.reagentFindByName("C")), 0);
    EXPECT_EQ(s.getBalance(0, -1), 0);
    // Either side counts as use: AB is the product of reaction 3, C = AB.
    EXPECT_EQ(s.reagentIsUsedByReaction(ab, 3), 1);
    EXPECT_EQ(s.reagentIsUsedByReaction(s.reagentFindByName("A"), 2), 0);
    EXPECT_EQ(s.reagentIsUsedByReaction(-1, 2), 0);
    EXPECT_EQ(s.reagentFindByName(nullptr), -1);
    EXPECT_EQ(s.reagentFindByName("Z"), -1);

    // AB is formed from two reagents, so both names come back through the reference arguments. C
    // is formed from AB alone, so the call reports 0 and leaves the null in a.
    EXPECT_EQ(s.reagentGetSecondOrderComponents("AB", a, b), 1);
    EXPECT_STREQ(a, "A");
    EXPECT_STREQ(b, "B");
    a = b = nullptr;
    EXPECT_EQ(s.reagentGetSecondOrderComponents("C", a, b), 0);
    EXPECT_EQ(s.reagentGetSecondOrderComponents(nullptr, a, b), 0);
    EXPECT_EQ(a, nullptr);
}

TEST(KineticSystem, ReactionsAreLinearUnlessTwoStepsStartAlike) {
    struct Case { const char* text; int linear; };
    // What counts is the left side of the lines. In the chain B is made by one line and used by
    // the next, which is still linear; two lines that both start from A are not, even if one of
    // them has a second reactant.
    const Case cases[] = {{"A = B\nB = C\nC = D", 1}, {"A = B\nA = C", 0}, {"A + B = C\nA = D", 0},
                          {"A = B", 1}};
    for (const Case& c : cases) {
        KineticSystem s;
        ASSERT_EQ(s.reactionsAddByFullText(c.text), 1);
        EXPECT_EQ(s.reactionsAreLinear(), c.linear) << c.text;
    }
}

TEST(KineticSystem, AddByNamesUsesIndicesOfKnownNames) {
    KineticSystem s;
    // Lines without "=" make the parse return 0, yet the three names stay registered as reagents.
    // The next call needs that, since it looks its names up instead of adding them.
    ASSERT_EQ(s.reactionsAddByFullText("A\nB\nC"), 0);
    s.reactionAddByNamesTwoWay("A", "B", "C", "unknown");
    ASSERT_EQ(s.reactionCount(), 2);
    EXPECT_STREQ(s.reactionGetString(0, 0), "A+B=C");
    EXPECT_STREQ(s.reactionGetString(1, 0), "C=A+B");
    // The fourth name matches no reagent, so its slot holds -1 and the texts leave it out. In the
    // reverse reaction that slot is the second reactant, in1.
    EXPECT_EQ(s.reactions[1].in1, -1);
    EXPECT_EQ(s.reactions[1].labeled, -1);
}

TEST(KineticSystem, PhReactionsAndTheirRates) {
    KineticSystem s;
    ASSERT_EQ(s.reactionsAddByFullText("E + pH = EH\nA = B"), 1);
    // The rates are added by hand in reaction order, so paramInfo[r] belongs to reaction r and the
    // pointers returned below can be compared with fixed positions.
    for (int r = 0; r < 4; r++) s.paramInfo.add(param(KPI::PI_REACTION_RATE, -1, 0, -1, r));
    KPI* consuming = nullptr;
    KPI* producing = nullptr;
    EXPECT_EQ(s.reactionIspH(0, &consuming, &producing), 1);
    EXPECT_EQ(consuming, &s.paramInfo[0]);
    EXPECT_EQ(producing, &s.paramInfo[1]);
    // Cleared so that the second call has to fill them itself. The sign of the result tells
    // whether the asked reaction consumes pH (1) or produces it (-1), while the two pointers name
    // the same pair of rates for both directions.
    consuming = producing = nullptr;
    EXPECT_EQ(s.reactionIspH(1, &consuming, &producing), -1);
    EXPECT_EQ(consuming, &s.paramInfo[0]);
    EXPECT_EQ(producing, &s.paramInfo[1]);
    EXPECT_EQ(s.reactionIspH(2), 0);
    KineticSystem noPh;
    ASSERT_EQ(noPh.reactionsAddByFullText("A = B"), 1);
    EXPECT_EQ(noPh.reactionIspH(0), 0);
}

TEST(KineticSystem, NewExperimentsTakeConsecutiveIds) {
    KineticSystem s;
    KineticExperiment* a = s.newExperiment();
    KineticExperiment* b = s.newExperiment();
    EXPECT_EQ(a->id, 0);
    EXPECT_EQ(b->id, 1);
    EXPECT_EQ(a->system, &s);
    EXPECT_EQ(s.nextExperimentId, 2);
    EXPECT_EQ(s.getExperimentById(1), b);
    EXPECT_EQ(s.getExperimentById(5), nullptr);
    EXPECT_EQ(b->getExperimentIndex(), 1);
}

// The position is remembered from the last look: a list that changed since must not be
// answered from it.
TEST(KineticSystem, ExperimentIndexFollowsTheListAfterItChanges) {
    KineticSystem s;
    std::vector<KineticExperiment*> made;
    for (int i = 0; i < 5; i++) made.push_back(s.newExperiment());
    // Looks up every position after each change, which also leaves a remembered position behind
    // for the next change to make stale.
    auto expectPositions = [&](std::vector<KineticExperiment*> order) {
        ASSERT_EQ(s.experiments.count, (int)order.size());
        for (size_t k = 0; k < order.size(); k++) EXPECT_EQ(order[k]->getExperimentIndex(), (int)k);
    };
    expectPositions(made);
    KineticExperiment** list = s.experiments.vec;
    // Reordering the array directly goes past the system's own methods, and the count stays at 5.
    // Nothing but a look at the list itself can then show that a remembered position is out of
    // date.
    std::reverse(list, list + s.experiments.count);
    expectPositions({made[4], made[3], made[2], made[1], made[0]});
    s.delExperiment(made[3]);
    expectPositions({made[4], made[2], made[1], made[0]});
    list = s.experiments.vec;
    // The rotation moves the first entry to the end: 4, 2, 1, 0 becomes 2, 1, 0, 4, so all four
    // positions change at once.
    std::rotate(list, list + 1, list + s.experiments.count);
    expectPositions({made[2], made[1], made[0], made[4]});
}

TEST(KineticSystem, CopyKeepsExperimentIdsAndMovesTheCounterPastThem) {
    KineticSystem src;
    ASSERT_EQ(src.reactionsAddByFullText("A + B = C"), 1);
    src.partialReagents.add(strdup("A::1"));
    for (int id : {0, 3, 7}) {
        KineticExperiment* e = src.newExperiment();
        // Overwriting the ids leaves the source's counter at 3, although an experiment now has id
        // 7. A copy that took the counter over as it is would later hand out 3 and 7 a second
        // time; it has to be the highest id plus one, 8.
        e->id = id;
        e->viewInfo.putI("tag", id * 10);
        e->newMixstep(nullptr, 0.5, 2.0);
    }
    src.viewInfo.putS("custom", "kept");
    src.paramInfo.add(param(KPI::PI_REACTION_RATE, -1, 0, -1, 42.0));

    KineticSystem copy;
    copy.copy(src, 1, 1);
    EXPECT_EQ(names(copy.reagents), (std::vector<std::string>{"A", "B", "C"}));
    // The names must be the copy's own strings, not pointers shared with the source.
    EXPECT_NE(copy.reagents.vec[0], src.reagents.vec[0]);
    EXPECT_EQ(names(copy.partialReagents), std::vector<std::string>{"A::1"});
    EXPECT_EQ(copy.reactionCount(), 2);
    EXPECT_EQ(ids(copy), (std::vector<int>{0, 3, 7}));
    EXPECT_EQ(copy.nextExperimentId, 8);
    for (int i = 0; i < 3; i++) {
        KineticExperiment* e = copy.experiments.vec[i];
        EXPECT_EQ(e->system, &copy);
        EXPECT_EQ(e->mixstepCount, 2);
        EXPECT_EQ(e->viewInfo.getI("tag"), e->id * 10);
    }
    EXPECT_EQ(copy.newExperiment()->id, 8);
    EXPECT_EQ(copy.paramInfo.count, 1);
    EXPECT_EQ(copy.paramInfo[0].value, 42.0);
    EXPECT_EQ(copy.viewInfo.isS("custom", "kept"), 1);

    KineticSystem bare;
    // With both flags 0 the experiments stay behind, but the mechanism is copied all the same.
    bare.copy(src, 0, 0);
    EXPECT_EQ(bare.experiments.count, 0);
    EXPECT_EQ(bare.reactionCount(), 2);
}

TEST(KineticSystem, CopyExperimentWithFreshOrKeptId) {
    KineticSystem other;
    KineticExperiment* src = other.newExperiment();
    src->id = 12;
    src->viewInfo.putI("tag", 5);

    KineticSystem s;
    s.newExperiment();
    // With 1 as second argument the copy takes the next free id, here 1. With 0 it keeps the
    // source's id 12, and the counter has to jump to 13 so that later experiments do not collide
    // with it.
    KineticExperiment* fresh = s.copyExperiment(src, 1, 0);
    EXPECT_EQ(fresh->id, 1);
    EXPECT_EQ(fresh->system, &s);
    EXPECT_EQ(fresh->viewInfo.getI("tag"), 5);
    EXPECT_EQ(s.nextExperimentId, 2);
    KineticExperiment* kept = s.copyExperiment(src, 0, 0);
    EXPECT_EQ(kept->id, 12);
    EXPECT_EQ(s.nextExperimentId, 13);
    EXPECT_EQ(ids(s), (std::vector<int>{0, 1, 12}));
}

TEST(KineticSystem, DeletingAnyMemberDeletesTheWholeSeries) {
    KineticSystem s;
    addSeries(s, 0);                   // id 0
    addSeries(s, 2);                   // ids 1, 2, 3
    addSeries(s, 1);                   // ids 4, 5
    ASSERT_EQ(ids(s), (std::vector<int>{0, 1, 2, 3, 4, 5}));
    // delExperiment takes a pointer or a list index. Id 3 is a slave of 1, so 1, 2 and 3 all go;
    // index 1 then means id 4.
    s.delExperiment(s.getExperimentById(3));  // a slave
    EXPECT_EQ(ids(s), (std::vector<int>{0, 4, 5}));
    s.delExperiment(1);  // by index: the master 4 goes with its slave
    EXPECT_EQ(ids(s), std::vector<int>{0});
    s.delExperiment(0);
    EXPECT_EQ(s.experiments.count, 0);
}

TEST(KineticSystem, DeletingSeriesMembersKeepsTheMasterAndResetsIt) {
    KineticSystem s;
    int master = addSeries(s, 2, 1, 0);
    KineticExperiment* m = s.experiments.vec[master];
    // The default of -1 tells a stored series type 0 from a missing key.
    EXPECT_EQ(m->viewInfo.getI("seriesType", -1), 0);
    EXPECT_EQ(m->reagentIndexForSeries, 1);
    // Index 2 is a slave, from which the master is found. Only slaves are deleted, so m remains
    // valid and can be read afterwards.
    s.delSeriesExperiments(2);  // through a slave
    EXPECT_EQ(ids(s), std::vector<int>{0});
    EXPECT_EQ(m->reagentIndexForSeries, -1);
    EXPECT_EQ(m->mixstepIndexForSeries, -1);
    EXPECT_FALSE(m->viewInfo.has("seriesType"));

    // A master without slaves is reset all the same.
    m->reagentIndexForSeries = 2;
    m->mixstepIndexForSeries = 0;
    m->viewInfo.putI("seriesType", 1);
    s.delSeriesExperiments(0);
    EXPECT_EQ(m->reagentIndexForSeries, -1);
    EXPECT_EQ(m->mixstepIndexForSeries, -1);
    EXPECT_FALSE(m->viewInfo.has("seriesType"));
}

TEST(KineticSystem, AddSeriesExperimentCopiesTheMaster) {
    KineticSystem s;
    KineticExperiment* m = s.newExperiment();
    m->newMixstep(nullptr, 0.25, 3.0);
    m->observableInstructions.add(strdup("A + B"));
    m->viewInfo.putS("name", "Experiment 1a");
    // The arguments are the master's index, the varied reagent, the mixing step and the series
    // type. The slave gets copies of steps and observables, the type is recorded in the master's
    // attributes, and both indices are written to master and slave alike.
    KineticExperiment* slave = s.addSeriesExperiment(0, 2, 1, 3);
    EXPECT_EQ(slave->id, 1);
    EXPECT_EQ(slave->system, &s);
    EXPECT_EQ(slave->slaveToExperimentId, 0);
    EXPECT_EQ(slave->mixstepCount, 2);
    EXPECT_EQ(slave->mixsteps[1].dilution, 0.25);
    EXPECT_STREQ(slave->observableInstructions.vec[0], "A + B");
    EXPECT_EQ(m->viewInfo.getI("seriesType"), 3);
    EXPECT_EQ(m->reagentIndexForSeries, 2);
    EXPECT_EQ(slave->reagentIndexForSeries, 2);
    EXPECT_EQ(m->mixstepIndexForSeries, 1);
    EXPECT_EQ(slave->mixstepIndexForSeries, 1);
    // -1 leaves the other index alone.
    KineticExperiment* second = s.addSeriesExperiment(0, -1, -1, 3);
    EXPECT_EQ(second->reagentIndexForSeries, 2);
    EXPECT_EQ(m->reagentIndexForSeries, 2);
}

TEST(KineticSystem, MasterExperiments) {
    KineticSystem s;
    addSeries(s, 1);
    addSeries(s, 0);
    // Id 2 is a master switched off for plotting. Passing 1 leaves such masters out, so the calls
    // add ids 0 and 2, then 0 alone; the return value is the number added by that call, not the
    // length of out.
    s.experiments.vec[2]->viewInfo.putI("expPlot", 0);
    v2::ZTLVec<KineticExperiment*> out;
    EXPECT_EQ(s.getMasterExperiments(out, 0), 2);
    EXPECT_EQ(s.getMasterExperiments(out, 1), 1);
    ASSERT_EQ(out.count, 3);  // appended, not replaced
    EXPECT_EQ(out[0]->id, 0);
    EXPECT_EQ(out[1]->id, 2);
    EXPECT_EQ(out[2]->id, 0);
}

TEST(KineticSystem, ReagentsSetKeepsSeriesPointersValid) {
    KineticSystem s;
    ASSERT_EQ(s.reactionsAddByFullText("A + B = C"), 1);
    addSeries(s, 2, 1);  // varies B: ids 0, 1, 2
    addSeries(s, 1, 2);  // varies C: ids 3, 4
    ZTLPVec<char> next;
    for (const char* n : {"B", "A", "D"}) next.add(strdup(n));
    // reagentIndexForSeries is a position in the reagent list, so replacing the list means
    // translating each index through the reagent's name.
    s.reagentsSet(next);
    EXPECT_EQ(names(s.reagents), (std::vector<std::string>{"B", "A", "D"}));
    // B moved from 1 to 0 in the whole series; C is gone and takes its slaves with it.
    EXPECT_EQ(ids(s), (std::vector<int>{0, 1, 2, 3}));
    for (int i = 0; i < 3; i++) EXPECT_EQ(s.experiments.vec[i]->reagentIndexForSeries, 0);
    EXPECT_EQ(s.experiments.vec[3]->reagentIndexForSeries, -1);
    // Setting the list to itself is safe.
    s.reagentsSet(s.reagents);
    EXPECT_EQ(names(s.reagents), (std::vector<std::string>{"B", "A", "D"}));
}

TEST(KineticSystem, FixedReagentsAreHeldByEveryMasterInEveryStep) {
    KineticSystem s;
    ASSERT_EQ(s.reactionsAddByFullText("A + B = C"), 1);
    KineticExperiment* e0 = s.newExperiment();
    KineticExperiment* e1 = s.newExperiment();
    e1->newMixstep(nullptr, 1.0, 1.0);
    // A reagent is fixed only if every master holds it in every step. Step 0 uses the
    // "fixedReagentMix0" keys and step 1 the "purgeReagentMix1...Hold" key. B has all three
    // entries it needs, C lacks the one for step 1 of e1, and A has none, which gives 0, 1, 0.
    e0->viewInfo.putI("fixedReagentMix0B", 1);
    e0->viewInfo.putI("fixedReagentMix0C", 1);
    e1->viewInfo.putI("fixedReagentMix0B", 1);
    e1->viewInfo.putI("purgeReagentMix1BHold", 1);
    e1->viewInfo.putI("fixedReagentMix0C", 1);  // C is not held in step 1
    s.addSeriesExperiment(0, -1, -1, 0);       // slaves do not count
    v2::ZTLVec<int> flags;
    EXPECT_EQ(s.reagentsGetFixedFlag(flags), 1);
    EXPECT_EQ(std::vector<int>(flags.begin(), flags.end()), (std::vector<int>{0, 1, 0}));
    EXPECT_EQ(flags.count, 3);
    // One master that holds nothing makes nothing fixed.
    s.newExperiment();
    // The same vector goes in again with its old contents, so it must be refilled and not appended
    // to.
    EXPECT_EQ(s.reagentsGetFixedFlag(flags), 0);
    EXPECT_EQ(std::vector<int>(flags.begin(), flags.end()), (std::vector<int>{0, 0, 0}));
}

TEST(KineticSystem, CopyInitialConditionsRunByRun) {
    KineticSystem s;
    ASSERT_EQ(s.reactionsAddByFullText("A = B"), 1);
    s.newExperiment();
    s.newExperiment();
    s.paramInfo.add(param(KPI::PI_REACTION_RATE, -1, 0, -1, 10));
    // After the rate at position 0 come the initial conditions of experiment 0 at 1 and 2 (values
    // 0, 1) and of experiment 1 at 3 and 4 (100, 101). The voltages follow at 5 and 6, so the
    // records of one experiment are not contiguous and each type has to be copied as its own run.
    for (int e = 0; e < 2; e++) {
        for (int r = 0; r < 2; r++) s.paramInfo.add(param(KPI::PI_INIT_COND, e, 0, r, e * 100 + r));
    }
    for (int e = 0; e < 2; e++) s.paramInfo.add(param(KPI::PI_VOLTAGE, e, 0, -1, e ? -50 : 25));
    s.copyInitialConditions(s.experiments.vec[0], s.experiments.vec[1]);
    EXPECT_EQ(s.paramInfo[3].value, 0);
    EXPECT_EQ(s.paramInfo[4].value, 1);
    EXPECT_EQ(s.paramInfo[6].value, 25);
    EXPECT_EQ(s.paramInfo[0].value, 10);
}

TEST(KineticSystemDeathTest, CopyInitialConditionsNeedsTheSameLayout) {
    // This style runs the test binary anew for each death check instead of going on from a plain
    // fork.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    KineticSystem s;
    ASSERT_EQ(s.reactionsAddByFullText("A = B"), 1);
    s.newExperiment();
    s.newExperiment();
    // Experiment 0 has two initial condition records and experiment 1 has one. Copying record by
    // record needs equal counts, so 2 against 1 must stop the program.
    s.paramInfo.add(param(KPI::PI_INIT_COND, 0, 0, 0, 1));
    s.paramInfo.add(param(KPI::PI_INIT_COND, 0, 0, 1, 1));
    s.paramInfo.add(param(KPI::PI_INIT_COND, 1, 0, 0, 1));
    EXPECT_DEATH(s.copyInitialConditions(s.experiments.vec[0], s.experiments.vec[1]),
                 "assert failed: 'fcount == tcount'");
    KineticSystem other;
    KineticExperiment* stranger = other.newExperiment();
    EXPECT_DEATH(s.copyInitialConditions(stranger, s.experiments.vec[1]),
                 "assert failed: 'from->system == this && to->system == this'");
}

TEST(KineticSystem, StealTracesToExtraAndClearThem) {
    KineticSystem mine, theirs;
    // Both systems get the same shape, one experiment with two mixing steps, because traces are
    // handed over position by position.
    for (KineticSystem* s : {&mine, &theirs}) {
        KineticExperiment* e = s->newExperiment();
        e->newMixstep(nullptr, 1.0, 1.0);
    }
    KineticExperiment* t = theirs.experiments.vec[0];
    double v[2] = {1.0, 2.0};
    t->traceOC.init(2, 10, 0, 0);
    t->traceOC.add(0.5, v, nullptr, nullptr);
    t->traceOC.attributes.putI("keep", 1);
    t->mixsteps[1].trace.init(2, 10, 0, 0);
    t->mixsteps[1].trace.add(0.25, v, nullptr, nullptr);
    mine.stealTracesToExtra(theirs);
    KineticExperiment* m = mine.experiments.vec[0];
    ASSERT_EQ(m->traceOCExtra.count, 1);
    EXPECT_EQ(m->traceOCExtra.vec[0]->cols, 1);
    EXPECT_EQ(m->traceOCExtra.vec[0]->data[1], 2.0);
    // The stolen trace is left without columns but keeps its attributes, so it can be filled
    // again.
    EXPECT_EQ(t->traceOC.cols, 0);
    EXPECT_EQ(t->traceOC.attributes.getI("keep"), 1);
    ASSERT_EQ(m->mixsteps[1].extraTraces.count, 1);
    EXPECT_EQ(m->mixsteps[1].extraTraces.vec[0]->time[0], 0.25);
    // Step 0 never recorded a column, yet it gets an extra trace too, which keeps the number of
    // extras equal across the steps.
    EXPECT_EQ(m->mixsteps[0].extraTraces.count, 1);
    mine.clearExtraTraces();
    EXPECT_EQ(m->traceOCExtra.count, 0);
    EXPECT_EQ(m->mixsteps[0].extraTraces.count, 0);
    EXPECT_EQ(m->mixsteps[1].extraTraces.count, 0);
}

// A simulation moves 2 -> 3 -> 4 under the state mutex and leaves alone a state that
// an edit changed meanwhile; the worker holds the structure mutex throughout.
TEST(KineticSystem, SimulationStatesChangeUnderTheStateMutex) {
    KineticSystem s;
    for (int i = 0; i < 3; i++) s.newExperiment()->simState = SIM_REQUESTED;
    // The two promises fix the interleaving: the worker reports that experiment 1 is being
    // simulated and then waits until the main thread has edited it.
    std::promise<void> startedSecond, edited;
    std::future<void> editedDone = edited.get_future();
    std::thread worker([&] {
        // Held for the whole loop, so the experiment list cannot change under the worker between
        // two looks at the state.
        s.structureMutex.lock();
        for (int i = 0; i < s.experiments.count; i++) {
            KineticExperiment* e = s.experiments.vec[i];
            s.simulationStateMutex.lock();
            // Test and change happen under one lock, so an edit cannot slip in between them.
            int mine = e->simState == SIM_REQUESTED;
            if (mine) e->simState = SIM_SIMULATING;
            s.simulationStateMutex.unlock();
            if (!mine) continue;
            if (i == 1) {
                startedSecond.set_value();
                editedDone.wait();
            }
            s.simulationStateMutex.lock();
            // The state is looked at again because the mutex was free during the simulation.
            // Experiment 1 is SIM_NEEDS by now, and writing SIM_SIMULATED over it would hide that
            // the result is out of date.
            if (e->simState == SIM_SIMULATING) e->simState = SIM_SIMULATED;
            s.simulationStateMutex.unlock();
        }
        s.structureMutex.unlock();
    });
    startedSecond.get_future().wait();
    // The edit on the main thread only needs the state mutex while the worker simulates.
    s.simulationStateMutex.lock();
    EXPECT_EQ(s.experiments.vec[1]->simState, SIM_SIMULATING);
    s.experiments.vec[1]->simState = SIM_NEEDS;
    s.simulationStateMutex.unlock();
    edited.set_value();
    worker.join();
    // Taken in the same order as in the worker, structure before state; the opposite order in two
    // threads could deadlock.
    s.structureMutex.lock();
    s.simulationStateMutex.lock();
    std::vector<int> states;
    for (int i = 0; i < 3; i++) states.push_back(s.experiments.vec[i]->simState);
    s.simulationStateMutex.unlock();
    s.structureMutex.unlock();
    EXPECT_EQ(states, (std::vector<int>{SIM_SIMULATED, SIM_NEEDS, SIM_SIMULATED}));
}

namespace {

// Goes up in the constructor and down in the destructor of DerivedExperiment, so it shows both
// experiments made as the base type and ones that were never destroyed.
int derivedExperimentsAlive = 0;

// The project layer's experiment: repository-backed measured data.
struct DerivedExperiment : KineticExperiment {
    explicit DerivedExperiment(KineticSystem* s) : KineticExperiment(s) {
        measuredOwned = 0;
        derivedExperimentsAlive++;
    }
    ~DerivedExperiment() override { derivedExperimentsAlive--; }
};

// The project layer's system: every experiment it makes is a derived one.
struct DerivedSystem : KineticSystem {
    KineticExperiment* newExperiment() override {
        KineticExperiment* e = new DerivedExperiment(this);
        // The override has to append the experiment itself, since callers look for it in
        // experiments.vec.
        experiments.add(e);
        return e;
    }
};

}  // namespace

TEST(KineticSystem, EveryExperimentIsMadeThroughTheVirtualSlot) {
    {
        DerivedSystem src;
        src.newExperiment();
        src.addSeriesExperiment(0, -1, -1, 0);
        EXPECT_EQ(derivedExperimentsAlive, 2);
        DerivedSystem copy;
        copy.copy(src, 1, 0);
        copy.copyExperiment(src.experiments.vec[0], 1, 0);
        // Two in src, two more from copying the system and one from copying the single experiment
        // make 5. Deleting the copied series takes away 2, and the end of the block destroys the
        // remaining 3.
        EXPECT_EQ(derivedExperimentsAlive, 5);
        for (int i = 0; i < copy.experiments.count; i++) {
            EXPECT_NE(dynamic_cast<DerivedExperiment*>(copy.experiments.vec[i]), nullptr);
        }
        copy.delExperiment(0);  // the series of two goes through the deleting destructor
        EXPECT_EQ(derivedExperimentsAlive, 3);
    }
    EXPECT_EQ(derivedExperimentsAlive, 0);
}

// Slaves may stand before their master in the list; removing them must not make
// the scan skip the next master.
TEST(KineticSystem, ReagentsSetWithSlavesBeforeTheirMaster) {
    KineticSystem s;
    ASSERT_EQ(s.reactionsAddByFullText("A + B = C"), 1);
    for (int i = 0; i < 4; i++) s.newExperiment();
    KineticExperiment** e = s.experiments.vec;
    // The links hold ids, and the list order is slave, master, slave, master. When C disappears,
    // removing the slave at position 0 moves each later entry down one place, so a scan that kept
    // its old index would pass over master 3 and leave its index for B at 1 instead of 0.
    e[0]->slaveToExperimentId = 1;  // ids 0 and 2 are slaves of 1, which varies C
    e[2]->slaveToExperimentId = 1;
    e[0]->reagentIndexForSeries = e[1]->reagentIndexForSeries = e[2]->reagentIndexForSeries = 2;
    e[3]->reagentIndexForSeries = 1;  // master 3 varies B
    ZTLPVec<char> next;
    for (const char* n : {"B", "A"}) next.add(strdup(n));
    s.reagentsSet(next);
    EXPECT_EQ(ids(s), (std::vector<int>{1, 3}));
    EXPECT_EQ(s.experiments.vec[0]->reagentIndexForSeries, -1);
    EXPECT_EQ(s.experiments.vec[1]->reagentIndexForSeries, 0);
}
