// The parameter table's index and the series index, each checked against a plain scan
// of what it indexes after every kind of change.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "kineticbase.h"
#include "kineticbase_seriesindex.h"

namespace {

using KPI = KineticParameterInfo;

// Zeroes the whole record first, then marks reagent and reaction as not applying with -1. A name
// too long for the field is cut and still terminated.
KPI record(int type, int experiment, int mixstep, const char* name) {
    KPI p = {};
    p.type = type;
    p.experiment = experiment;
    p.mixstep = mixstep;
    p.reagent = -1;
    p.reaction = -1;
    snprintf(p.name, sizeof p.name, "%s", name);
    return p;
}

// The positions a scan of the whole table selects.
std::vector<int> scan(const KineticParameterTable& t, int type, int experiment, int mixstep) {
    std::vector<int> out;
    for (size_t i = 0; i < t.size(); i++) {
        const KPI& p = t[i];
        // Types are compared for equality, not as a bit mask, while -1 for experiment or step
        // accepts any.
        if (p.type != type) continue;
        if (experiment != -1 && p.experiment != experiment) continue;
        if (mixstep != -1 && p.mixstep != mixstep) continue;
        out.push_back((int)i);
    }
    return out;
}

int scanName(const KineticParameterTable& t, const char* name) {
    for (size_t i = 0; i < t.size(); i++)
        if (!strcmp(t[i].name, name)) return (int)i;
    return -1;
}

// Every selection and every name of the table (and some that it lacks) answers as a scan does.
void expectIndexMatchesScan(const KineticParameterTable& t, const char* where) {
    SCOPED_TRACE(where);
    // Each type is a single bit, so doubling visits them one by one. The experiment and step
    // ranges start at the wildcard -1 and reach past what fill adds, so empty selections are
    // tested too.
    for (int type = KPI::PI_REACTION_RATE; type <= KPI::PI_SOLVENTCONC_COEF; type <<= 1) {
        for (int e = -1; e < 4; e++) {
            for (int m = -1; m < 3; m++) {
                const std::vector<int>* at = t.positions(type, e, m);
                std::vector<int> want = scan(t, type, e, m);
                // A selection without records gives a null pointer, treated here as an empty list.
                // A list that does exist must not be empty, so entries whose last record was
                // removed have to go.
                EXPECT_EQ(at ? *at : std::vector<int>(), want) << "type " << type << " e " << e << " m " << m;
                if (at) {
                    EXPECT_FALSE(at->empty());
                }
            }
        }
    }
    std::vector<std::string> names = {"missing", ""};
    for (size_t i = 0; i < t.size(); i++) names.push_back(t[i].name);
    // A name that occurs several times must give its first position, as the scan does. This is the
    // part most easily lost when records in front are removed or inserted.
    for (const std::string& n : names) EXPECT_EQ(t.positionOfName(n.c_str()), scanName(t, n.c_str())) << n;
    EXPECT_EQ(t.positionOfName(nullptr), -1);
}

// A table of every kind of record: system-wide ones, per experiment and step, a repeated name.
void fill(KineticParameterTable& t) {
    // The tests below count on these positions: rates at 0 and 1, the constant at 2,
    // concentrations from 3 to 14 with experiment e starting at 3 + 4 * e, the voltage at 15 and
    // the coefficient at 16.
    t.add(record(KPI::PI_REACTION_RATE, -1, 0, "k+1"));
    t.add(record(KPI::PI_REACTION_RATE, -1, 0, "k-1"));
    t.add(record(KPI::PI_OBS_CONST, -1, 0, "offset_1a"));
    for (int e = 0; e < 3; e++)
        for (int m = 0; m < 2; m++) {
            t.add(record(KPI::PI_INIT_COND, e, m, "A"));
            t.add(record(KPI::PI_INIT_COND, e, m, "B"));
        }
    t.add(record(KPI::PI_VOLTAGE, 1, 1, "voltage_e1_m1"));
    t.add(record(KPI::PI_VOLTAGE_COEF, -1, 0, "k+1_Vo"));
}

std::vector<std::string> recordNames(const KineticParameterTable& t) {
    std::vector<std::string> out;
    for (const KPI& p : t) out.push_back(p.name);
    return out;
}

KineticExperiment* experimentWithSteps(KineticSystem& s, int steps) {
    KineticExperiment* e = s.newExperiment();
    // A new experiment already has one mixing step, so the loop adds only the remaining ones.
    for (int m = 1; m < steps; m++) e->newMixstep(nullptr, 1.0, 1.0);
    e->observableInstructions.add(strdup("B + offset_1a"));
    return e;
}

}  // namespace

TEST(KineticParameterTable, EveryListOperationKeepsTheIndex) {
    KineticParameterTable t;
    expectIndexMatchesScan(t, "empty");
    fill(t);
    expectIndexMatchesScan(t, "added");
    // Index 4 is the first of the six records named B. Its name must now lead to the next B, which
    // moves from 6 to 5.
    t.erase(t.begin() + 4);
    expectIndexMatchesScan(t, "one erased");
    t.erase(t.begin(), t.begin() + 2);
    expectIndexMatchesScan(t, "a range erased");
    EXPECT_EQ(t.positionOfName("k+1"), -1);
    // The new name already exists further back. Its first position must become 0 while every older
    // record moves up by one.
    t.insert(t.begin(), record(KPI::PI_REACTION_RATE, -1, 0, "A"));
    expectIndexMatchesScan(t, "inserted first");
    EXPECT_EQ(t.positionOfName("A"), 0);
    t.pop_back();
    expectIndexMatchesScan(t, "popped");
    t.push_back(record(KPI::PI_INIT_COND, 3, 2, "C"));
    expectIndexMatchesScan(t, "pushed");
    t.resize(5);
    expectIndexMatchesScan(t, "shrunk");
    // Adds two equal records, so the name and the selection each gain more than one position in a
    // single call.
    t.resize(7, record(KPI::PI_TEMPERATURE, 2, 1, "temperature_e2_m1"));
    expectIndexMatchesScan(t, "grown");
    EXPECT_EQ(t.count, 7);

    KineticParameterTable copy;
    // Filled beforehand, so that entries left over from the old content would show after the copy.
    fill(copy);
    copy.copy(t);
    expectIndexMatchesScan(copy, "copied over a filled table");
    EXPECT_EQ(recordNames(copy), recordNames(t));
    KineticParameterTable assigned;
    assigned = t;
    expectIndexMatchesScan(assigned, "assigned");
    KineticParameterTable constructed(t);
    expectIndexMatchesScan(constructed, "copy-constructed");
    t.clear();
    expectIndexMatchesScan(t, "cleared");
    // The copy must own its index; clearing the original may not empty it.
    expectIndexMatchesScan(constructed, "the copy after the original was cleared");
    fill(t);
    expectIndexMatchesScan(t, "refilled");
}

TEST(KineticParameterTable, LookupsOfTheSystemUseTheIndex) {
    KineticSystem s;
    // The table is filled directly, without reactions or experiments, so these lookups can only be
    // answered from the table itself.
    fill(s.paramInfo);
    int count = 0;
    KPI* first = s.paramGet(KPI::PI_INIT_COND, &count, 1, -1);
    ASSERT_NE(first, nullptr);
    // Experiment 1 starts at 3 + 4 * 1 = 7 and has two species in two steps, hence the count of 4.
    EXPECT_EQ(first, &s.paramInfo[7]);
    EXPECT_EQ(count, 4);
    EXPECT_EQ(s.paramGet(KPI::PI_INIT_COND, &count, 5, 0), nullptr);
    EXPECT_EQ(count, 0);
    // A name that two records share finds the first of them.
    EXPECT_EQ(s.paramGetByName("B"), &s.paramInfo[4]);
    EXPECT_EQ(s.paramGetByName("k+1_Vo"), &s.paramInfo[s.paramInfo.size() - 1]);
    // The record was made with reaction -1, so that is the number to ask for.
    EXPECT_EQ(s.paramGetRateCoefs(-1, KPI::PI_VOLTAGE_COEF), &s.paramInfo[s.paramInfo.size() - 1]);
    double* v = s.paramGetVector(KPI::PI_INIT_COND, &count, -1, 1);
    // Two species in step 1 of each of three experiments.
    EXPECT_EQ(count, 6);
    free(v);
}

// Adding and removing experiments, renaming species, copying and loading a model
// all rebuild the table; the index must follow each of them.
TEST(KineticParameterTable, ModelChangesKeepTheIndex) {
    KineticSystem s;
    ASSERT_EQ(s.reactionsAddByFullText("A = B\nB + A = C"), 1);
    experimentWithSteps(s, 1);
    experimentWithSteps(s, 2);
    s.allocParameterInfo(nullptr);
    expectIndexMatchesScan(s.paramInfo, "allocated");

    experimentWithSteps(s, 3);
    s.allocParameterInfo(nullptr);
    expectIndexMatchesScan(s.paramInfo, "experiment added");
    int count = 0;
    ASSERT_NE(s.paramGet(KPI::PI_INIT_COND, &count, 2, 2), nullptr);
    // The model has three species A, B and C, each with one record in this step.
    EXPECT_EQ(count, 3);

    s.delExperiment(0);
    s.allocParameterInfo(nullptr);
    expectIndexMatchesScan(s.paramInfo, "experiment removed");
    // The experiments behind the deleted one move down, so index 2 no longer exists and must not
    // answer with old positions.
    EXPECT_EQ(s.paramGet(KPI::PI_INIT_COND, &count, 2, -1), nullptr);

    KineticSystem copy;
    copy.copy(s, 1, 1);
    expectIndexMatchesScan(copy.paramInfo, "copied system");
    KPI* mine = copy.paramGet(KPI::PI_INIT_COND, &count, 1, 2);
    ASSERT_NE(mine, nullptr);
    // The pointer must lie within the copy's own storage. An index that still led to the source's
    // records would pass the comparison by position but fail here.
    EXPECT_GE(mine, copy.paramInfo.data());
    EXPECT_LT(mine, copy.paramInfo.data() + copy.paramInfo.size());

    FILE* f = tmpfile();
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(s.saveBinary(f), 1);
    rewind(f);
    KineticSystem loaded;
    // Loading into a filled table shows that the old records and their index entries are replaced
    // and not added to.
    fill(loaded.paramInfo);
    ASSERT_EQ(loaded.loadBinary(f), 1);
    fclose(f);
    expectIndexMatchesScan(loaded.paramInfo, "loaded from a record");
    EXPECT_EQ(recordNames(loaded.paramInfo), recordNames(s.paramInfo));

    // A species renamed: the old name is gone from the index.
    ASSERT_STREQ(s.reagents.vec[0], "A");
    // Only the species list is changed, with no new parse. The table follows at the next
    // allocation.
    s.reagents.set(0, strdup("X"));
    s.allocParameterInfo(nullptr);
    expectIndexMatchesScan(s.paramInfo, "species renamed");
    EXPECT_EQ(s.paramGetByName("A"), nullptr);
    ASSERT_NE(s.paramGetByName("X"), nullptr);
    EXPECT_EQ(s.paramGetByName("X")->type, KPI::PI_INIT_COND);

    s.clear();
    expectIndexMatchesScan(s.paramInfo, "system cleared");
    EXPECT_EQ(s.paramGetByName("X"), nullptr);
}

TEST(KineticSeriesIndex, AnswersAsTheListScansDo) {
    KineticSystem s;
    ASSERT_EQ(s.reactionsAddByFullText("A = B"), 1);
    s.newExperiment();
    s.newExperiment();
    s.addSeriesExperiment(1, 0, 0, 0);
    s.newExperiment();
    // Two slaves of experiment 1 with an unrelated experiment created between them, so a series
    // cannot be taken for one unbroken run of the list.
    s.addSeriesExperiment(1, 0, 0, 0);
    s.addSeriesExperiment(0, -1, -1, 0);
    // A slave whose master is not in the list.
    KineticExperiment* orphan = s.newExperiment();
    orphan->slaveToExperimentId = 99;
    ASSERT_EQ(s.experiments.count, 7);
    KineticSeriesIndex index(s);
    v2::ZTLVec<KineticExperiment*> got, want;
    for (int i = 0; i < s.experiments.count; i++) {
        KineticExperiment* e = s.experiments.vec[i];
        SCOPED_TRACE(i);
        EXPECT_EQ(index.indexOf(e), e->getExperimentIndex());
        index.members(e, got);
        // The list scan is the reference: members must return the same experiments in the same
        // order, the master first.
        e->getSeries(want, 1);
        EXPECT_EQ(std::vector<KineticExperiment*>(got.begin(), got.end()),
                  std::vector<KineticExperiment*>(want.begin(), want.end()));
    }
    index.members(s.experiments.vec[1], got);
    EXPECT_EQ(got.count, 3);
    index.members(orphan, got);
    // A missing master still takes the first place, as a null pointer, so code that walks the
    // members has to check for it.
    ASSERT_EQ(got.count, 2);
    EXPECT_EQ(got[0], nullptr);
    EXPECT_EQ(got[1], orphan);
}

// The plug-in's pass sums every series' residuals through the index: a series of an
// equilibrium master counts the master alone, a slave of a missing master has none.
TEST(KineticSeriesIndex, MastersAndSeriesSumsAreTheListScans) {
    KineticSystem s;
    ASSERT_EQ(s.reactionsAddByFullText("A = B"), 1);
    s.newExperiment();
    s.addSeriesExperiment(0, 0, 0, 0);
    s.addSeriesExperiment(0, 0, 0, 0);
    KineticExperiment* eq = s.newExperiment();
    eq->viewInfo.putI("isEquilibrium", 1);
    s.addSeriesExperiment(3, 0, 0, 0);
    s.newExperiment()->slaveToExperimentId = 99;
    // Sums of distinct powers of two tell which experiments were counted.
    for (int i = 0; i < s.experiments.count; i++) {
        s.experiments.vec[i]->ssePerObservable.clear();
        // The sums are 1, 2, 4, 8, 16 and 32 in list order, so any total shows exactly which
        // experiments went into it.
        s.experiments.vec[i]->ssePerObservable.push_back(double(1 << i));
    }
    KineticSeriesIndex index(s);
    for (int i = 0; i < s.experiments.count; i++) {
        KineticExperiment* e = s.experiments.vec[i];
        SCOPED_TRACE(i);
        EXPECT_EQ(index.masterOf(e), s.seriesMaster(e));
        EXPECT_EQ(index.seriesSSE(e), e->getSeriesSSE());
    }
    EXPECT_EQ(index.seriesSSE(s.experiments.vec[0]), 1 + 2 + 4);
    // The equilibrium master's slave holds 16. Counting it would give 24, so 8 proves that only
    // the master was summed.
    EXPECT_EQ(index.seriesSSE(eq), 8);
    EXPECT_EQ(index.masterOf(s.experiments.vec[5]), nullptr);
}
