/*
 * Checks how a KineticSystem builds its parameter table, carries values through edits of the
 * model, and exchanges them with a saved store and the Q and P vectors. Most tests parse a
 * reaction text, add experiments and call allocParameterInfo, which takes known values from the
 * store it is given or, with a null argument, from the table it is about to replace. Parsing or
 * editing therefore comes before the allocation, and record pointers are fetched again after it.
 * Records are then read back by type, experiment and mixing step, by name, or by position in the
 * table.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "kinetic_test_model.h"
#include "kineticbase.h"

namespace {

using KPI = KineticParameterInfo;

// Used only in the expected voltage factors, as F / (R * 298). At 100 the exponent is 100 *
// 0.0964853365 / (0.0083144621 * 298), about 3.894, so changing the scale of one constant without
// the other breaks the expected rates.
const double F = 0.0964853365;
const double R = 0.0083144621;

// A copy of the rate fields under test. The name is held as a string, so a result stays usable
// after the table it came from has been rebuilt.
struct Rate {
    std::string name;
    double value;
    int fitFlag;
    int group;
    // Exact comparison of doubles is right here, because the tested rates are assigned or carried
    // over, not computed.
    bool operator==(const Rate& o) const {
        return name == o.name && value == o.value && fitFlag == o.fitFlag && group == o.group;
    }
};

// GoogleTest finds this operator through the namespace of Rate and prints readable records when
// two vectors differ, instead of raw bytes.
std::ostream& operator<<(std::ostream& os, const Rate& r) {
    return os << r.name << "=" << r.value << " fit " << r.fitFlag << " group " << r.group;
}

// Keeps table order, which puts the forward and then the reverse rate of each reaction line: k+1,
// k-1, k+2, k-2. The expected lists depend on that order.
std::vector<Rate> rates(KineticSystem& s) {
    std::vector<Rate> out;
    for (auto& p : s.paramInfo) {
        if (p.type == KPI::PI_REACTION_RATE) out.push_back({p.name, p.value, p.fitFlag, p.group});
    }
    return out;
}

std::vector<int> types(KineticSystem& s) {
    std::vector<int> out;
    for (auto& p : s.paramInfo) out.push_back(p.type);
    return out;
}

// Replaces the reactions and species but leaves paramInfo alone, so the next allocation can still
// find the old values. A failed ASSERT returns from this helper only; the calling test goes on.
void parse(KineticSystem& s, const char* text) {
    s.reactions.clear();
    s.reagents.clear();
    ASSERT_EQ(s.reactionsAddByFullText(text), 1) << text;
}

// The instruction list takes a char pointer, so it gets a heap copy instead of the caller's
// literal. Call this before allocParameterInfo, which finds the constants by reading the
// instructions.
void addObservable(KineticExperiment* e, const char* text) {
    char* copy = strdup(text);
    ASSERT_NE(copy, nullptr);
    e->observableInstructions.add(copy);
}

// Q and P are vectors kept as one-column matrices, so column 0 is the whole content.
std::vector<double> column(const ZMat& m) {
    std::vector<double> out;
    for (int r = 0; r < m.rows; r++) out.push_back(m.fetchD(r, 0));
    return out;
}

std::vector<std::string> partials(KineticSystem& s) {
    std::vector<std::string> out;
    for (int i = 0; i < s.partialReagents.count; i++) out.push_back(s.partialReagents.vec[i]);
    return out;
}

}  // namespace

// ---------------------------------------------------------------------------
// Rate constants
// ---------------------------------------------------------------------------

TEST(KineticParams, FreshRateDefaultsAndLinks) {
    struct Case {
        const char* text;
        std::vector<Rate> expected;
    };
    // Ordinary rates start at 10 forward and 1 reverse, fitted and in group 0. With pH as a
    // reactant the defaults become 10000 and 1000, and only the forward rate goes into group 1.
    // The braces repeat A=B three times; the three forward rates share group 2 and the three
    // reverse rates share group 3.
    const Case cases[] = {
        {"A + B = C", {{"k+1", 10, 1, 0}, {"k-1", 1, 1, 0}}},
        {"E + pH = EH", {{"k+1", 10000, 1, 1}, {"k-1", 1000, 1, 0}}},
        {"{A=B}3",
         {{"k+1", 10, 1, 2}, {"k-1", 1, 1, 3}, {"k+2", 10, 1, 2}, {"k-2", 1, 1, 3},
          {"k+3", 10, 1, 2}, {"k-3", 1, 1, 3}}},
    };
    for (const Case& c : cases) {
        // A new system per case, since an allocation would otherwise carry over rates from the
        // case before.
        KineticSystem s;
        parse(s, c.text);
        s.allocParameterInfo(nullptr);
        EXPECT_EQ(rates(s), c.expected) << c.text;
    }
}

TEST(KineticParams, ALinkStrideBelowOneLinksNothing) {
    KineticSystem s;
    parse(s, "A = B");
    // The link settings are put in by hand after the parse: a count of 3 with a stride of 0. Both
    // rates must still come out in group 0, as in a model without links.
    s.viewInfo.putI("preprocessedLinkedReactionCount", 3);
    s.viewInfo.putI("preprocessedLinkedReactionStride", 0);
    s.allocParameterInfo(nullptr);
    EXPECT_EQ(rates(s), (std::vector<Rate>{{"k+1", 10, 1, 0}, {"k-1", 1, 1, 0}}));
}

TEST(KineticParams, RatesFollowTheirReactionsThroughEdits) {
    KineticSystem s;
    parse(s, "A + B = C\nC = D");
    s.allocParameterInfo(nullptr);
    // Each line gives two records, so index 0 is k+1 and index 3 is k-2, the reverse of the second
    // line.
    s.paramInfo[0].value = 5;        // k+1: A+B -> C
    s.paramInfo[3].value = 7;        // k-2: D -> C
    s.paramInfo[3].fitFlag = 0;
    s.paramInfo[3].group = 9;

    // Lines swapped, sides reversed, a side's species swapped and a step added:
    // the table is rebuilt from the current one without a snapshot.
    parse(s, "D = C\nB + A = C\nE = A");
    // Rates are matched by what the reaction does, not by name. D -> C was k-2 and is now k+1,
    // bringing value 7, fit flag 0 and group 9 along. B + A -> C is still A + B -> C, so k+2 gets
    // 5. E = A is new and starts from the defaults 10 and 1.
    s.allocParameterInfo(nullptr);
    // k-1 is now C -> D, the old k+2, whose value 10 goes with it.
    EXPECT_EQ(rates(s), (std::vector<Rate>{{"k+1", 7, 0, 9},
                                           {"k-1", 10, 1, 0},
                                           {"k+2", 5, 1, 0},
                                           {"k-2", 1, 1, 0},
                                           {"k+3", 10, 1, 0},
                                           {"k-3", 1, 1, 0}}));

    // The same through a snapshot taken before the edit, as the editors do.
    ZHashTable snapshot(64);
    // At this point A + B -> C is k+2 with value 5. After the edit it is k+1 and must get the 5
    // back, so the rate's number cannot be part of the stored key.
    s.saveParameterInfo(snapshot);
    parse(s, "A + B = C");
    s.allocParameterInfo(&snapshot);
    EXPECT_EQ(rates(s), (std::vector<Rate>{{"k+1", 5, 1, 0}, {"k-1", 1, 1, 0}}));
}

// Steps with equal sides, steps written twice and names that run together into one
// unique string each keep their own rate through a save and reload.
TEST(KineticParams, EveryRateHasItsOwnKey) {
    // Keys are built from species names and coefficients, as in A-1B-1C1. In the last text, B1
    // with coefficient 1 followed by C1 spells B11C1, and B11C with coefficient 1 spells B11C1 as
    // well, so plain concatenation would give both forward steps the same key. In the first two
    // texts the forward and reverse directions collide in the same way.
    const char* texts[] = {"B = B", "A + B = B + A", "A = B\nA = B", "X = B1 + C\nX = B11C"};
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        KineticSystem s;
        parse(s, text);
        s.allocParameterInfo(nullptr);
        // Distinct values 100, 101 and so on make a shared entry visible, because two rates would
        // then read back the same number.
        for (int r = 0; r < s.reactionCount(); r++) s.paramSetReactionRate(r, 100.0 + r);
        ZHashTable store(64);
        s.saveParameterInfo(store);
        // reactionCount counts each direction separately. There are no experiments or constants
        // here, so the store holds rates alone, and one collision would make it smaller than this
        // count.
        EXPECT_EQ(store.numRecords, s.reactionCount());
        parse(s, text);
        s.allocParameterInfo(&store);
        for (int r = 0; r < s.reactionCount(); r++) EXPECT_EQ(s.paramGetReactionRate(r), 100.0 + r);
    }
}

// A store written before rates had keys of their own holds one entry for the shared
// key: the first reaction reads it as before, the others take their defaults.
TEST(KineticParams, SharedRateKeysInOldStoresReadAsBefore) {
    KineticSystem s;
    parse(s, "B = B");
    // The field order is value, group, fitFlag, while Rate lists the fit flag before the group.
    // The 5 therefore shows up as the last number in the expected k+1.
    SavedKineticParameterInfo saved = {42.0, 5, 0};
    ZHashTable store(64);
    // Forward and reverse of B = B both spell this plain key, so the single entry could be claimed
    // by either one.
    store.putB("B-1B1", &saved, (int)sizeof saved);
    s.allocParameterInfo(&store);
    EXPECT_EQ(rates(s), (std::vector<Rate>{{"k+1", 42, 0, 5}, {"k-1", 1, 1, 0}}));
}

// Names of any length keep their own initial concentrations, even when they share
// more than the 63 characters that a record's display name holds.
TEST(KineticParams, LongReagentNamesKeepTheirOwnInitialConcentrations) {
    // Both names are 64 characters long and differ only in the last. Cut to 63 characters for
    // display they are identical, so a lookup by display name would mix up the two concentrations.
    std::string stem(63, 'x');
    std::string text = stem + "A + " + stem + "B = C";
    KineticSystem s;
    parse(s, text.c_str());
    s.newExperiment();
    s.allocParameterInfo(nullptr);
    s.paramSetIC(0, 0, 3.0);
    s.paramSetIC(0, 1, 4.0);
    // Without a store the values travel from the old table to the new one, which is the first of
    // the two routes checked here.
    s.allocParameterInfo(nullptr);
    EXPECT_EQ(s.paramGetIC(0, 0), 3.0);
    EXPECT_EQ(s.paramGetIC(0, 1), 4.0);
    ZHashTable store(64);
    s.saveParameterInfo(store);
    // Two rates and three concentrations. If the long names were cut before making the keys, two
    // concentrations would share an entry and the count would be 4.
    EXPECT_EQ(store.numRecords, 2 + 3);
    s.allocParameterInfo(&store);
    EXPECT_EQ(s.paramGetIC(0, 0), 3.0);
    EXPECT_EQ(s.paramGetIC(0, 1), 4.0);
}

// ---------------------------------------------------------------------------
// Observable constants
// ---------------------------------------------------------------------------

TEST(KineticParams, ObservableConstantsOrderKindsAndDefaults) {
    KineticSystem s;
    parse(s, "A + B = C");
    KineticExperiment* e = s.newExperiment();
    addObservable(e, "scale_1a*(A)");
    addObservable(e, "2.5*A + offset_1a");
    // Covers the forms that are easily misread: A::3 names a partial species and not a constant,
    // and the signs inside 1e-5 and 2.5E+3 belong to the numbers.
    addObservable(e, "A::3 + eps*C + 1e-5*B + 2.5E+3*C");
    s.allocParameterInfo(nullptr);

    struct Obs {
        std::string name;
        double value;
        int fitFlag;
        int ordinal;
    };
    std::vector<Obs> got;
    for (auto& p : s.paramInfo) {
        if (p.type == KPI::PI_OBS_CONST) got.push_back({p.name, p.value, p.fitFlag, p.obsConst});
    }
    // A literal number becomes a constant with that value and is not fitted. Named constants are
    // fitted and start at 1, except offset_1a, which starts at 0.001. The order follows the
    // instructions, except that scale_1a comes last although it stands in the first one.
    const std::vector<Obs> expected = {{"2.5", 2.5, 0, 0},       {"offset_1a", 0.001, 1, 1},
                                       {"eps", 1.0, 1, 2},       {"1e-5", 1e-5, 0, 3},
                                       {"2.5E+3", 2500.0, 0, 4}, {"scale_1a", 1.0, 1, 5}};
    ASSERT_EQ(got.size(), expected.size());
    for (size_t i = 0; i < got.size(); i++) {
        EXPECT_EQ(got[i].name, expected[i].name) << i;
        EXPECT_DOUBLE_EQ(got[i].value, expected[i].value) << i;
        EXPECT_EQ(got[i].fitFlag, expected[i].fitFlag) << i;
        EXPECT_EQ(got[i].ordinal, expected[i].ordinal) << i;
    }
    // Splitting 1e-5 at its minus sign would leave a stray symbol called 1e.
    EXPECT_EQ(s.paramGetByName("1e"), nullptr);
    EXPECT_EQ(partials(s), std::vector<std::string>{"A::3"});
    EXPECT_TRUE(e->observableConstants.has("eps"));
    EXPECT_FALSE(e->observableConstants.has("A"));
    // Observable constants follow the rates, at their own positions in P.
    KPI* eps = s.paramGetByName("eps");
    ASSERT_NE(eps, nullptr);
    // Two rates come first and eps has ordinal 2 among the constants, so it sits at position 4.
    EXPECT_EQ(eps->pIndex, 2 + 2);
    EXPECT_EQ(eps->qIndex, eps->pIndex);
}

// The tests' model builder (kinetic_test_model.h) lays its tables out as the allocation
// does: the same records at the same places of P, whatever values it gives them. (The
// fit vector positions, qIndex, are the fit set-up's and are left out.)
TEST(KineticParams, TestModelTableIsTheAllocatorsTable) {
    KineticSystem allocated, built;
    // Both systems get the same reactions, steps and instruction, so a difference found below can
    // only come from the two ways of building the table.
    for (KineticSystem* s : {&allocated, &built}) {
        parse(*s, "A + B = C");
        KineticExperiment* e = s->newExperiment();
        e->mixstepSetDuration(0, 1.0);
        e->newMixstep(nullptr, 0.5, 2.0);
        addObservable(e, "eps*A + x*C");
    }
    allocated.allocParameterInfo(nullptr);
    // The values differ from the allocator's defaults on purpose; only types, names, owners and
    // positions are compared, plus one value at the end to show that the builder used its input.
    kintest::allocParams(built, {3.0, 0.5}, {{"eps", 2.0}, {"x", 0.25}});
    ASSERT_EQ(built.paramInfo.size(), allocated.paramInfo.size());
    // Two rates, two constants, and three species in each of two mixing steps make 10 records. The
    // sizes are asserted first because the loop indexes both tables.
    ASSERT_EQ(allocated.paramInfo.size(), 2u + 2u + 3u * 2u);
    for (size_t i = 0; i < allocated.paramInfo.size(); i++) {
        const KPI& a = allocated.paramInfo[i];
        const KPI& b = built.paramInfo[i];
        EXPECT_EQ(b.type, a.type) << i;
        EXPECT_STREQ(b.name, a.name) << i;
        EXPECT_EQ(b.experiment, a.experiment) << i;
        EXPECT_EQ(b.reagent, a.reagent) << i;
        EXPECT_EQ(b.mixstep, a.mixstep) << i;
        EXPECT_EQ(b.reaction, a.reaction) << i;
        EXPECT_EQ(b.obsConst, a.obsConst) << i;
        EXPECT_EQ(b.pIndex, a.pIndex) << i;
    }
    EXPECT_DOUBLE_EQ(built.paramGetByName("x")->value, 0.25);
}

TEST(KineticParams, ExponentSignsAreTellingNumbersFromOperators) {
    struct Case {
        const char* text;
        int pos;
        int exponent;
    };
    // A sign counts as part of an exponent when a number ending in a digit stands before the e and
    // a digit follows the sign. In x1e-5 the 1e belongs to the name x1e, 1e-x has no digit after
    // the sign, e-5 has no number in front, and in 1.e+5 the e follows the point directly.
    const Case cases[] = {
        {"1e-5*A", 2, 1},  {"2.5E+3", 4, 1}, {".5e-2", 3, 1}, {"x1e-5", 3, 0},
        {"A-5", 1, 0},     {"1e-x", 2, 0},   {"e-5", 1, 0},   {"1.e+5", 3, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(KineticSystem::observableSignIsExponent(c.text, c.pos), c.exponent) << c.text;
    }
    KineticSystem s;
    ZHashTable exp(64), sys(64);
    char text[] = "x1e-5";
    // Here the minus is an operator, so the text splits into the symbols x1e and 5. The text is a
    // writable array because the function takes a plain char pointer.
    EXPECT_EQ(s.observableConstSymbolExtract(text, exp, sys), 0);
    EXPECT_TRUE(sys.has("x1e"));
    EXPECT_TRUE(sys.has("5"));
}

TEST(KineticParams, OverLongObservableSymbolsAreRefusedNotFatal) {
    KineticSystem s;
    std::string species(80, 's');
    parse(s, ("A = " + species).c_str());
    // 63 characters is the longest symbol accepted and 64 is the first length refused, so the pair
    // tests both sides of the limit.
    std::string ok(63, 'q'), tooLong(64, 'w');
    ZHashTable exp(64), sys(64);
    std::string text = ok + "*A + " + tooLong + "*" + species + " + " + species + "::1";
    // Returns 1 with a refused symbol, against 0 for the text that splits without trouble. The
    // 80-character species is longer still but is known to the model, so it is not taken for a
    // constant, and its partial form is still recorded.
    EXPECT_EQ(s.observableConstSymbolExtract(&text[0], exp, sys), 1);
    EXPECT_EQ(partials(s), std::vector<std::string>{species + "::1"});
    EXPECT_TRUE(sys.has(ok.c_str()));
    EXPECT_FALSE(sys.has(tooLong.c_str()));
    EXPECT_EQ(sys.numRecords, 1);
}

// ---------------------------------------------------------------------------
// Initial concentrations
// ---------------------------------------------------------------------------

TEST(KineticParams, InitialConcentrationDefaultsAndThePhRule) {
    for (const char* text : {"A + B = C", "pH + B = C"}) {
        KineticSystem s;
        parse(s, text);
        KineticExperiment* e = s.newExperiment();
        e->newMixstep(nullptr, 1.0, 1.0);
        s.allocParameterInfo(nullptr);
        int count = 0;
        // A step of -1 selects every step. The call returns the first matching record and the
        // count; indexing from that pointer relies on the records lying next to each other.
        KPI* first = s.paramGet(KPI::PI_INIT_COND, &count, 0, -1);
        ASSERT_EQ(count, 6) << text;
        int hasPh = text[0] == 'p';
        // Only reactants in the first step start above zero: 1.0 normally, 1e-7 for pH. The
        // product and everything in the second step start at 0.
        const double expected[6] = {hasPh ? 1e-7 : 1.0, 1.0, 0, 0, 0, 0};
        for (int i = 0; i < 6; i++) {
            EXPECT_EQ(first[i].value, expected[i]) << text << " " << i;
            EXPECT_EQ(first[i].fitFlag, 0);
            // Records run through all species of one step before the next step begins, so i = 4 is
            // species 1 of step 1.
            EXPECT_EQ(first[i].reagent, i % 3);
            EXPECT_EQ(first[i].mixstep, i / 3);
        }
        // A pH species is marked as fixed in each mixing step, and a model without pH must not get
        // the marks.
        EXPECT_EQ(e->viewInfo.has("fixedReagentMix0pH"), hasPh) << text;
        EXPECT_EQ(e->viewInfo.has("fixedReagentMix1pH"), hasPh) << text;
    }
}

TEST(KineticParams, InitialConcentrationsFollowExperimentIdsAndStepIds) {
    KineticSystem s;
    parse(s, "A + B = C");
    s.newExperiment();
    KineticExperiment* second = s.newExperiment();
    second->newMixstep(nullptr, 1.0, 1.0);
    s.allocParameterInfo(nullptr);
    s.paramSetIC(1, 0, 3.0);  // A of step 0
    // The position counts across steps: 5 is 1 * 3 species + 2, hence C in step 1.
    s.paramSetIC(1, 5, 4.0);  // C of step 1
    // A stored value carries its own fit flag and group.
    s.paramGet(KPI::PI_INIT_COND, nullptr, 1, 0)[1].fitFlag = 1;

    // Deleting the first experiment shifts every list index: values go by id.
    s.delExperiment(0);
    // The experiment now stands at index 0 and loses its first step, so both its list index and
    // its remaining step's index differ from those the values were set under.
    second->delMixstep(0);
    s.allocParameterInfo(nullptr);
    int count = 0;
    KPI* ic = s.paramGet(KPI::PI_INIT_COND, &count, 0, -1);
    ASSERT_EQ(count, 3);
    // The step that moved down keeps its values (A was 0 there), not those of slot 0.
    EXPECT_EQ(ic[0].value, 0.0);
    EXPECT_EQ(ic[2].value, 4.0);
    // The flag was set on B of the deleted step. The surviving step has its own B, never flagged,
    // and must not inherit it by position.
    EXPECT_EQ(ic[1].fitFlag, 0);
}

TEST(KineticParams, SlavesFallBackToTheirMastersValues) {
    KineticSystem s;
    parse(s, "A + B = C");
    s.newExperiment();
    s.allocParameterInfo(nullptr);
    s.paramSetIC(0, 1, 6.0);
    // The new experiment is a slave of experiment 0 and has no concentrations of its own yet, so
    // the next allocation must give it the master's 6.0 and not the default 1.0.
    s.addSeriesExperiment(0, 1, 0, 0);
    s.allocParameterInfo(nullptr);
    EXPECT_EQ(s.paramGetIC(1, 1), 6.0);
    s.paramSetIC(1, 1, 12.0);
    // Once the slave has its own value, that one wins, and the master's stays as it was.
    s.allocParameterInfo(nullptr);
    EXPECT_EQ(s.paramGetIC(0, 1), 6.0);
    EXPECT_EQ(s.paramGetIC(1, 1), 12.0);
}

// ---------------------------------------------------------------------------
// Q and P
// ---------------------------------------------------------------------------

TEST(KineticParams, QAndPOfTwoExperiments) {
    KineticSystem s;
    parse(s, "A + B = C");
    KineticExperiment* e0 = s.newExperiment();
    KineticExperiment* e1 = s.newExperiment();
    addObservable(e0, "eps*C");
    addObservable(e1, "eps*C");
    s.allocParameterInfo(nullptr);
    s.paramGetByName("eps")->value = 0.5;
    for (int r = 0; r < 3; r++) {
        s.paramSetIC(0, r, 1 + r);
        s.paramSetIC(1, r, 10 + r);
    }

    ZMat Q;
    s.getQ(Q);
    ASSERT_EQ(Q.rows, 2 + 1 + 7 * 2);
    // Layout of Q: two rates, one constant, four further values (0, 1, 1, 1) for each experiment,
    // then three concentrations for each experiment. That is 3 + 8 + 6 = 17 rows.
    EXPECT_EQ(column(Q), (std::vector<double>{10, 1, 0.5, 0, 1, 1, 1, 0, 1, 1, 1, 1, 2, 3, 10, 11, 12}));
    EXPECT_EQ(s.getPLength(), 1 + 3 + 2 + 5);

    ZMat P;
    // P describes a single experiment, chosen by the second argument, so its length does not grow
    // with the number of experiments.
    s.getP(Q, 1, P, 0);
    ASSERT_EQ(P.rows, s.getPLength());
    std::vector<double> p = column(P);
    EXPECT_EQ(std::vector<double>(p.begin(), p.begin() + 8), (std::vector<double>{10, 1, 0.5, 0, 1, 1, 1, 1}));
    // The initial-concentration tail reads Q at each record's qIndex.
    int count = 0;
    KPI* ic = s.paramGet(KPI::PI_INIT_COND, &count, 1, 0);
    ASSERT_EQ(count, 3);
    for (int r = 0; r < 3; r++) EXPECT_EQ(p[(size_t)(8 + r)], Q.fetchD(ic[r].qIndex, 0));

    // Q written back changes rates, constants and step-0 concentrations.
    Q.putD(0, 0, 20);
    Q.putD(2, 0, 0.25);
    // Row 16 is the last one: 3 shared rows, 8 further rows and 3 concentrations of experiment 0
    // come before the three of experiment 1, which makes it C of experiment 1.
    Q.putD(16, 0, 99);
    s.putQ(Q);
    EXPECT_EQ(s.paramGetReactionRate(0), 20);
    EXPECT_EQ(s.paramGetByName("eps")->value, 0.25);
    EXPECT_EQ(s.paramGetIC(1, 2), 99);

    // The numbering now counts parameters alone. In Q, experiment 1 starts after 3 shared records
    // and the 3 concentrations of experiment 0, at 6. In P both experiments start at 3, since only
    // one is present at a time. The pointer ic is still in use, so the table must not have been
    // reallocated since it was fetched.
    s.paramInitPQIndex();
    EXPECT_EQ(ic[0].qIndex, 3 + 3);
    EXPECT_EQ(ic[0].pIndex, 3);
    EXPECT_EQ(s.paramGet(KPI::PI_INIT_COND, nullptr, 0, 0)->pIndex, 3);
}

TEST(KineticParams, PCarriesTheSeriesConcentration) {
    KineticSystem s;
    parse(s, "A + B = C");
    s.newExperiment();
    s.addSeriesExperiment(0, 1, 0, 0);
    s.allocParameterInfo(nullptr);
    s.paramSetIC(0, 1, 3.0);
    s.paramSetIC(1, 1, 42.0);
    ZMat Q, P;
    s.getQ(Q);
    s.getP(Q, 1, P, 0);
    // Without constants the two rates are followed by five further slots, and the last of them,
    // row 6, holds the concentration of the species the series varies. It must follow the chosen
    // experiment: 42 for the slave, 3 for the master.
    EXPECT_EQ(P.fetchD(2 + 4, 0), 42.0);
    s.getP(Q, 0, P, 0);
    EXPECT_EQ(P.fetchD(2 + 4, 0), 3.0);
}

// ---------------------------------------------------------------------------
// Conditions and coefficients
// ---------------------------------------------------------------------------

TEST(KineticParams, DependenceRunsByKind) {
    typedef std::vector<int> V;
    struct Case {
        int kind;
        V tail;  // types after the two rates and two initial concentrations
    };
    // Each tail lists the condition first, then one coefficient entry per reaction. The voltage
    // and solvent kinds also end with a temperature; kind 2 and a missing setting add nothing.
    const Case cases[] = {
        {-1, {}},
        {0, {KPI::PI_VOLTAGE, KPI::PI_VOLTAGE_COEF, KPI::PI_VOLTAGE_COEF, KPI::PI_TEMPERATURE}},
        {1, {KPI::PI_TEMPERATURE, KPI::PI_TEMPERATURE_COEF, KPI::PI_TEMPERATURE_COEF}},
        {2, {}},
        {3, {KPI::PI_SOLVENTCONC, KPI::PI_SOLVENTCONC_COEF, KPI::PI_SOLVENTCONC_COEF, KPI::PI_TEMPERATURE}},
    };
    for (const Case& c : cases) {
        KineticSystem s;
        parse(s, "A = B");
        s.newExperiment();
        if (c.kind != -1) s.viewInfo.putI("rateDependType", c.kind);
        s.allocParameterInfo(nullptr);
        // Types of the two rates (1) and the two concentrations (4), written as plain numbers.
        V expected = {1, 1, 4, 4};
        for (int t : c.tail) {
            expected.push_back(t);
            // Coefficient runs hold a pair per reaction.
            if (t & (KPI::PI_VOLTAGE_COEF | KPI::PI_TEMPERATURE_COEF | KPI::PI_SOLVENTCONC_COEF)) {
                // For kind 0 the two listed coefficients become four, which gives 4 + 1 + 4 + 1 =
                // 10 records in all.
                expected.push_back(t);
            }
        }
        EXPECT_EQ(types(s), expected) << c.kind;
    }
}

TEST(KineticParams, VoltageCoefficientNamesDefaultsAndZeroVoltageRate) {
    KineticSystem s;
    parse(s, "A = B");
    s.newExperiment()->newMixstep(nullptr, 1.0, 1.0);
    s.viewInfo.putI("rateDependType", 0);
    s.allocParameterInfo(nullptr);
    int count = 0;
    KPI* v = s.paramGet(KPI::PI_VOLTAGE, &count, 0, -1);
    ASSERT_EQ(count, 2);
    EXPECT_STREQ(v[0].name, "voltage_e0_m0");
    EXPECT_EQ(v[0].value, -100);
    EXPECT_STREQ(v[1].name, "voltage_e0_m1");
    EXPECT_EQ(v[1].value, 100);
    // Returns the first record of a pair: the rate at zero voltage, followed by its charge.
    KPI* pair = s.paramGetRateCoefs(0, KPI::PI_VOLTAGE_COEF);
    ASSERT_NE(pair, nullptr);
    EXPECT_STREQ(pair[0].name, "k+1_Vo");
    EXPECT_STREQ(pair[1].name, "z+1");
    EXPECT_EQ(pair[0].value, 10);  // z = 0: no extrapolation
    EXPECT_STREQ(s.paramGetRateCoefs(1, KPI::PI_VOLTAGE_COEF)[1].name, "z-1");

    pair[1].value = 1;
    s.paramGetRateCoefs(1, KPI::PI_VOLTAGE_COEF)[1].value = 1;
    s.allocParameterInfo(nullptr);
    pair = s.paramGetRateCoefs(0, KPI::PI_VOLTAGE_COEF);
    // The zero-voltage rate is derived anew at allocation from the rate, the charge and the first
    // step's voltage of -100: 10 / exp(-3.894) is about 491. For the reverse rate the exponent
    // changes sign, so 1 / exp(3.894) is about 0.0204.
    EXPECT_DOUBLE_EQ(pair[0].value, 10 / exp(-100 * F / (R * 298)));
    EXPECT_DOUBLE_EQ(s.paramGetRateCoefs(1, KPI::PI_VOLTAGE_COEF)[0].value, 1 / exp(100 * F / (R * 298)));
}

TEST(KineticParams, TemperatureAndConcentrationCoefficientNames) {
    struct Case {
        int kind;
        int type;
        const char* first;
        const char* second;
    };
    const Case cases[] = {{1, KPI::PI_TEMPERATURE_COEF, "k-1_To", "Ea-1"},
                          {3, KPI::PI_SOLVENTCONC_COEF, "k-1_k0", "m-1"}};
    for (const Case& c : cases) {
        KineticSystem s;
        parse(s, "A = B");
        s.newExperiment();
        s.viewInfo.putI("rateDependType", c.kind);
        s.allocParameterInfo(nullptr);
        KPI* pair = s.paramGetRateCoefs(1, c.type);
        ASSERT_NE(pair, nullptr);
        EXPECT_STREQ(pair[0].name, c.first);
        EXPECT_STREQ(pair[1].name, c.second);
        EXPECT_EQ(s.paramGet(KPI::PI_TEMPERATURE, nullptr, 0, 0)->value, 298);
    }
}

// ---------------------------------------------------------------------------
// The saved-values store
// ---------------------------------------------------------------------------

TEST(KineticParams, SaveLoadAndAllocRoundTrip) {
    KineticSystem s;
    parse(s, "A + B = C");
    KineticExperiment* e = s.newExperiment();
    addObservable(e, "eps*C");
    s.viewInfo.putI("rateDependType", 1);
    s.allocParameterInfo(nullptr);
    // Every record gets its own value and group, so an entry restored to the wrong record shows
    // up. Groups start at 2, clear of the 0 and 1 that default rates can have.
    for (size_t i = 0; i < s.paramInfo.size(); i++) {
        s.paramInfo[i].value = 100 + (double)i;
        s.paramInfo[i].fitFlag = (int)(i % 2);
        s.paramInfo[i].group = (int)i + 2;
    }
    ZHashTable store(64);
    s.saveParameterInfo(store);
    // 2 rates, 1 constant, 3 concentrations, 1 temperature, 2 coefficient pairs.
    EXPECT_EQ(store.numRecords, 2 + 1 + 3 + 1 + 4);
    // Rate keys join species and signed coefficients, and coefficient keys add a suffix to the
    // rate's key. Constants use their bare name, while concentrations and conditions add
    // experiment and step.
    for (const char* key : {"A-1B-1C1", "A1B1C-1", "eps", "B_e0_m0", "temperature_e0_m0",
                            "A-1B-1C1_To", "A-1B-1C1_Ea", "A1B1C-1_Ea"}) {
        EXPECT_TRUE(store.has(key)) << key;
    }

    std::vector<KPI> before(s.paramInfo.begin(), s.paramInfo.end());
    for (auto& p : s.paramInfo) {
        p.value = -1;
        p.fitFlag = 7;
    }
    // Only values are loaded here. The fit flag of 7 set just before must survive, unlike in an
    // allocation from the store, which restores flags and groups too.
    s.loadParameterValues(store);
    for (size_t i = 0; i < before.size(); i++) {
        EXPECT_EQ(s.paramInfo[i].value, before[i].value) << i;
        EXPECT_EQ(s.paramInfo[i].fitFlag, 7) << i;
    }

    KineticSystem copy;
    copy.copy(s, 1, 0);
    copy.allocParameterInfo(&store);
    ASSERT_EQ(copy.paramInfo.size(), before.size());
    for (size_t i = 0; i < before.size(); i++) {
        // The coefficient pairs start at index 7, so the odd indices 7 and 9 are the first of each
        // pair. These are computed from the rate and the second coefficient, and the stored number
        // is not kept.
        if (before[i].type == KPI::PI_TEMPERATURE_COEF && i % 2 == 1) continue;  // derived below
        EXPECT_EQ(copy.paramInfo[i].value, before[i].value) << i;
        EXPECT_EQ(copy.paramInfo[i].fitFlag, before[i].fitFlag) << i;
        // Per-step conditions never take a stored group.
        int group = before[i].type == KPI::PI_TEMPERATURE ? 0 : before[i].group;
        EXPECT_EQ(copy.paramInfo[i].group, group) << i;
    }
}

TEST(KineticParams, StoreEntriesOfTheWrongSizeAreIgnored) {
    KineticSystem s;
    parse(s, "A = B");
    ZHashTable store(64);
    // The key is right but five bytes cannot be a saved record, so the rate must come out at its
    // default of 10 instead of being filled from a partial copy.
    store.putB("A-1B1", "short", 5);
    s.allocParameterInfo(&store);
    EXPECT_EQ(s.paramGetReactionRate(0), 10);
}

TEST(KineticParams, SavedRecordByteSwapIsAnInvolution) {
    SavedKineticParameterInfo s = {1.5, 0x01020304, 1};
    // Each field is reversed within its own bytes, so fields do not trade places: a fit flag of 1
    // becomes 0x01000000.
    s.byteSwap();
    EXPECT_EQ(s.group, 0x04030201);
    EXPECT_EQ(s.fitFlag, 0x01000000);
    s.byteSwap();
    EXPECT_EQ(s.value, 1.5);
    EXPECT_EQ(s.group, 0x01020304);
    EXPECT_EQ(s.fitFlag, 1);
}

// ---------------------------------------------------------------------------
// Accessors
// ---------------------------------------------------------------------------

TEST(KineticParams, SelectionsAndFitFlags) {
    KineticSystem s;
    parse(s, "A + B = C");
    s.newExperiment();
    s.newExperiment();
    s.allocParameterInfo(nullptr);
    int count = 0;
    // The values are copied into an array that the caller must release with free.
    double* values = s.paramGetVector(KPI::PI_INIT_COND, &count, 1, 0);
    ASSERT_EQ(count, 3);
    EXPECT_EQ(std::vector<double>(values, values + 3), (std::vector<double>{1, 1, 0}));
    free(values);
    // Only the two rates are fitted by default; concentrations start with the flag off.
    EXPECT_EQ(s.fittingParametersCount(KPI::PI_ALL), 2);
    // The second argument limits the change to experiment 1, so 3 of the 6 concentrations are
    // fitted. Types can be combined as bits, which then gives 2 + 3 = 5. An experiment of -1 means
    // all of them.
    s.setFitFlags(KPI::PI_INIT_COND, 1);
    EXPECT_EQ(s.fittingParametersCount(KPI::PI_INIT_COND), 3);
    EXPECT_EQ(s.fittingParametersCount(KPI::PI_REACTION_RATE | KPI::PI_INIT_COND), 5);
    s.clrFitFlags(KPI::PI_ALL, -1);
    EXPECT_EQ(s.fittingParametersCount(KPI::PI_ALL), 0);
    EXPECT_EQ(s.paramGet(KPI::PI_VOLTAGE, &count, -1, -1), nullptr);
    EXPECT_EQ(count, 0);
}

TEST(KineticParams, SuffixedFriendlyNames) {
    KPI p;
    memset(&p, 0, sizeof p);
    p.type = KPI::PI_INIT_COND;
    p.mixstep = 1;
    strcpy(p.name, "A");
    // A second number of 0 leaves out the part after the point, and a third of 1 leaves out the
    // step. The stored step counts from 0, so step 1 is written m2.
    EXPECT_STREQ(p.suffixedFriendlyName(2, 0, 1), "A-e2");
    EXPECT_STREQ(p.suffixedFriendlyName(2, 3, 1), "A-e2.3");
    EXPECT_STREQ(p.suffixedFriendlyName(2, 3, 2), "A-e2.3m2");
    p.type = KPI::PI_REACTION_RATE;
    EXPECT_STREQ(p.suffixedFriendlyName(2, 3, 2), "A");
}

TEST(KineticParams, DumpWritesTheRecordToTheTraceLog) {
    KineticSystem s;
    parse(s, "A + B = C");
    KineticExperiment* e = s.newExperiment();
    e->viewInfo.putS("name", "Experiment 1");
    s.allocParameterInfo(nullptr);
    testing::internal::CaptureStdout();
    s.paramInfo[0].dump(&s);
    s.paramGet(KPI::PI_INIT_COND, nullptr, 0, 0)[1].dump(&s);
    std::string out = testing::internal::GetCapturedStdout();
    // Each line is searched for separately in the joined output of both dumps, so their order is
    // not checked.
    for (const char* line : {" : k+1, Reaction Rate\n", "\tqIndex = 0 pIndex = 0\n",
                             "\texperiment: -1 (all)\n", "\tReaction: 0 (A + B = C)\n",
                             "\tReagent: -1 (n/a)\n", "\tValue: 10\n", " : B, Initial Cond\n",
                             "\texperiment: 0 (Experiment 1)\n", "\tReagent: 1 (B)\n",
                             "\tFitflag: 0\n"}) {
        EXPECT_NE(out.find(line), std::string::npos) << line;
    }
}
