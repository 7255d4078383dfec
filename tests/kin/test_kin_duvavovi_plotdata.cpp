// The DuvAvovi scatter plots: the plot made from the boundary fits within a threshold,
// ids that survive deletion and the record, its refusals and older layouts.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "duvavovi_store_fixture.h"
#include "kin_duvavovi2.h"
#include "kin_loadsave.h"
#include "record_bytes.h"
#include "repo_fixture.h"
#include "zmsg.h"

using namespace duvstore;

namespace {

Values v3(double k1, double km1, double k2) { return {{"k+1", k1}, {"k-1", km1}, {"k+2", k2}}; }

// Best chi2 1; within 1/0.9 of it: two fits of each boundary set.
void scatterStore(DuvAvoviData& d) {
    setBest(d, v3(2, 0.5, 3), 1.0);
    addBoundarySet(d, "k+1", {{v3(2, 0.5, 3), 1.0}, {v3(1.5, 0.4, 3.1), 1.05}, {v3(1, 0.3, 3.2), 1.2}});
    addBoundarySet(d, "k-1", {{v3(2, 0.5, 3), 1.0}, {v3(2.1, 0.6, 2.9), 1.1}});
    addBoundarySet(d, "k+2", {{v3(2, 0.5, 3), 1.0}, {v3(2.2, 0.55, 4), 1.111}, {v3(2.3, 0.7, 5), 3.0}});
}

std::string recordOf(DuvAvoviPlotData& c, const std::string& path) {
    EXPECT_EQ(saveTo(path, [&](FILE* f) { return c.saveBinary(f); }), 1);
    return readAll(path);
}

int loadRecord(DuvAvoviPlotData& c, const std::string& bytes, const std::string& path) {
    writeBytes(path, bytes);
    return loadFrom(path, [&](FILE* f) { return c.loadBinary(f); });
}

// A collection of two plots (one with a 4 x 2 matrix) and nextId 3.
void twoPlots(DuvAvoviPlotData& c) {
    c.properties.putS("note", "kept");
    PlotData* a = c.newPlotData("first", PDT_SCATTER);
    a->values.alloc(4, 2, zmatF64);
    for (int r = 0; r < 4; r++)
        for (int k = 0; k < 2; k++) a->values.getD(r, k) = r + 0.5 * k;
    c.delPlotData(c.newPlotData("gone", PDT_SCATTER));
    c.newPlotData("third", PDT_SCATTER)->properties.putI("plot", 1);
}

struct ScatterPlots : testing::Test {
    ScratchFolder dir;
};

}  // namespace

TEST_F(ScatterPlots, PlotHoldsEveryBoundaryFitWithinTheThreshold) {
    DuvAvoviData d;
    scatterStore(d);
    char n0[] = "k+1", n1[] = "k-1", n2[] = "k+2";
    char* names[3] = {n0, n1, n2};
    EXPECT_FALSE(d.containsScatterPlots());
    PlotData* p = d.newScatterPlot(0.9, names);
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(d.containsScatterPlots());
    EXPECT_STREQ(p->properties.getS("name"), "Scatter: minChi2/Chi2>0.900 for k+1, k-1, k+2");
    EXPECT_EQ(p->properties.getI("type"), 0);
    EXPECT_EQ(p->properties.getI("id"), 0);
    EXPECT_STREQ(p->properties.getS("row0"), "k+1");
    EXPECT_STREQ(p->properties.getS("row1"), "k-1");
    EXPECT_STREQ(p->properties.getS("row2"), "k+2");
    EXPECT_STREQ(p->properties.getS("row3"), "chi2");
    const char* created = p->properties.getS("created_at");
    ASSERT_NE(created, nullptr);
    EXPECT_EQ(created[strlen(created) - 1], '\n');
    // Sets in parameter order, each in its list order; 1.2 and 3.0 lie beyond 1/0.9.
    const double want[4][6] = {{2, 1.5, 2, 2.1, 2, 2.2},
                               {0.5, 0.4, 0.5, 0.6, 0.5, 0.55},
                               {3, 3.1, 3, 2.9, 3, 4},
                               {1.0, 1.05, 1.0, 1.1, 1.0, 1.111}};
    ASSERT_EQ(p->values.rows, 4);
    ASSERT_EQ(p->values.cols, 6);
    EXPECT_EQ(p->values.type, zmatF64);
    for (int r = 0; r < 4; r++)
        for (int k = 0; k < 6; k++) EXPECT_DOUBLE_EQ(p->values.getD(r, k), want[r][k]) << r << "," << k;
    // The boundary sets still own their fits.
    EXPECT_EQ(d.boundaryFitSet("k+1")->fitCount, 3);
    EXPECT_EQ(d.duvAvoviPlots.getPlotDataFromId(0), p);
    EXPECT_EQ(d.newScatterPlot(0.9, names)->properties.getI("id"), 1);
    d.clear();
    EXPECT_FALSE(d.containsScatterPlots());
    EXPECT_EQ(d.duvAvoviPlots.nextId, 0);
    EXPECT_EQ(d.duvAvoviPlots.getPlotDataFromId(0), nullptr);
}

TEST_F(ScatterPlots, DeletingForgetsTheIdAndNeverReusesIt) {
    DuvAvoviPlotData c;
    PlotData* a = c.newPlotData("a", PDT_SCATTER);
    PlotData* b = c.newPlotData("b", PDT_SCATTER);
    PlotData* e = c.newPlotData("c", PDT_SCATTER);
    c.delPlotData(b);
    EXPECT_EQ(c.plots.count, 2);
    EXPECT_EQ(c.plots.vec[0], a);
    EXPECT_EQ(c.plots.vec[1], e);  // later plots move down
    EXPECT_EQ(c.getPlotDataFromId(1), nullptr);
    EXPECT_EQ(c.getPlotDataFromId(2), e);
    c.delPlotData(nullptr);
    EXPECT_EQ(c.plots.count, 2);
    // A plot that is not ours only loses the id entry it names.
    PlotData stranger;
    stranger.properties.putI("id", 0);
    c.delPlotData(&stranger);
    EXPECT_EQ(c.plots.count, 2);
    EXPECT_EQ(c.getPlotDataFromId(0), nullptr);
    EXPECT_STREQ(c.plots.vec[0]->properties.getS("name"), "a");
    c.delPlotData(a);
    c.delPlotData(e);
    EXPECT_EQ(c.plots.count, 0);
    EXPECT_EQ(c.newPlotData("d", PDT_SCATTER)->properties.getI("id"), 3);
}

TEST_F(ScatterPlots, RecordRoundTripsPlotsAndNextId) {
    DuvAvoviPlotData c;
    twoPlots(c);
    std::string a = recordOf(c, dir.file("a"));
    DuvAvoviPlotData e;
    e.newPlotData("stale", PDT_SCATTER);
    ASSERT_EQ(loadRecord(e, a, dir.file("a")), 1);
    EXPECT_EQ(e.nextId, 3);
    EXPECT_STREQ(e.properties.getS("note"), "kept");
    ASSERT_EQ(e.plots.count, 2);
    EXPECT_EQ(e.getPlotDataFromId(1), nullptr);
    PlotData* first = e.getPlotDataFromId(0);
    ASSERT_NE(first, nullptr);
    EXPECT_STREQ(first->properties.getS("name"), "first");
    ASSERT_EQ(first->values.cols, 2);
    EXPECT_DOUBLE_EQ(first->values.getD(3, 1), 3.5);
    ASSERT_NE(e.getPlotDataFromId(2), nullptr);
    EXPECT_EQ(e.getPlotDataFromId(2)->properties.getI("plot"), 1);
    EXPECT_TRUE(recordOf(e, dir.file("b")) == a);
    EXPECT_EQ(e.newPlotData("next", PDT_SCATTER)->properties.getI("id"), 3);

    // Every plot deleted: the count is 0 and nextId still 3.
    DuvAvoviPlotData empty;
    for (int i = 0; i < 3; i++) empty.delPlotData(empty.newPlotData("x", PDT_SCATTER));
    DuvAvoviPlotData back;
    ASSERT_EQ(loadRecord(back, recordOf(empty, dir.file("c")), dir.file("c")), 1);
    EXPECT_EQ(back.plots.count, 0);
    EXPECT_EQ(back.newPlotData("y", PDT_SCATTER)->properties.getI("id"), 3);
}

TEST_F(ScatterPlots, DamagedRecordsLeaveTheCollectionAsItWas) {
    DuvAvoviPlotData source;
    twoPlots(source);
    std::string good = recordOf(source, dir.file("g"));
    size_t afterHeader = 16, versionAt = afterHeader;
    std::string props;
    {
        ZHashTable t(64);
        t.putS("note", "kept");
        saveTo(dir.file("p"), [&](FILE* f) { return zHashTableSave(t, f); });
        props = readAll(dir.file("p"));
    }
    size_t firstPlotAt = versionAt + 4 + props.size() + 8;
    ASSERT_EQ(good.substr(versionAt + 4, props.size()), props);
    auto withInt = [&](size_t at, int v) { return good.substr(0, at) + Bytes().i(v).s + good.substr(at + 4); };
    struct Case {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"collection version", withInt(versionAt, 20120826)},
        {"first plot's version", withInt(firstPlotAt, 20120826)},
        {"count beyond the file", withInt(firstPlotAt - 4, 1 << 30)},
        {"negative count", withInt(firstPlotAt - 4, -1)},
        {"cut in the second plot", good.substr(0, good.size() - 10)},
        {"cut in the properties", good.substr(0, versionAt + 10)},
        {"no header", "nothing"},
    };
    for (const Case& c : cases) {
        DuvAvoviPlotData target;
        target.newPlotData("mine", PDT_SCATTER);
        target.properties.putI("own", 1);
        EXPECT_EQ(loadRecord(target, c.bytes, dir.file("c")), 0) << c.what;
        EXPECT_EQ(target.nextId, 1) << c.what;
        ASSERT_EQ(target.plots.count, 1) << c.what;
        EXPECT_EQ(target.getPlotDataFromId(0), target.plots.vec[0]) << c.what;
        EXPECT_STREQ(target.plots.vec[0]->properties.getS("name"), "mine") << c.what;
        EXPECT_EQ(target.properties.getI("own"), 1) << c.what;
    }
}

TEST_F(ScatterPlots, RecordOfThePlotCountOnlyLoadsAsEmpty) {
    // What was written while the store kept only a plot count: the version and a zero.
    // A real record never holds a zero there (a packed table is at least 16 bytes).
    DuvAvoviPlotData c;
    twoPlots(c);
    std::string p = dir.file("old");
    writeBytes(p, Bytes().header().i(20120827).i(0).i(4242).s);
    FILE* f = fopen(p.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(c.loadBinary(f), 1);
    int next = 0;
    EXPECT_EQ(fread(&next, 4, 1, f), 1u);  // the enclosing file goes on right after
    fclose(f);
    EXPECT_EQ(next, 4242);
    EXPECT_EQ(c.plots.count, 0);
    EXPECT_EQ(c.nextId, 0);
    EXPECT_EQ(c.properties.numRecords, 0);
}

TEST_F(ScatterPlots, StoreRecordCarriesThePlots) {
    DuvAvoviData d;
    scatterStore(d);
    char n0[] = "k+1", n1[] = "k-1", n2[] = "k+2";
    char* names[3] = {n0, n1, n2};
    for (int i = 0; i < 3; i++) d.newScatterPlot(0.9, names);
    d.duvAvoviPlots.delPlotData(d.duvAvoviPlots.getPlotDataFromId(0));
    std::string p = dir.file("store");
    ASSERT_EQ(saveTo(p, [&](FILE* f) { return d.saveBinary(f); }), 1);
    DuvAvoviData e;
    ASSERT_EQ(loadFrom(p, [&](FILE* f) { return e.loadBinary(f); }), 1);
    EXPECT_EQ(e.duvAvoviPlots.nextId, 3);
    EXPECT_EQ(e.duvAvoviPlots.plots.count, 2);
    ASSERT_NE(e.duvAvoviPlots.getPlotDataFromId(2), nullptr);
    EXPECT_EQ(e.duvAvoviPlots.getPlotDataFromId(2)->values.cols, 6);
}

TEST_F(ScatterPlots, NextIdSurvivesTheProjectFile) {
    modelClear(1);  // an empty project still carries the DuvAvovi results
    scatterStore(gDuvAvoviData);
    char n0[] = "k+1", n1[] = "k-1", n2[] = "k+2";
    char* names[3] = {n0, n1, n2};
    for (int i = 0; i < 3; i++) gDuvAvoviData.duvAvoviPlots.delPlotData(gDuvAvoviData.newScatterPlot(0.9, names));
    std::string p = dir.file("plots.mec");
    ASSERT_EQ(modelSave(p.c_str()), 1);
    modelClear(1);
    EXPECT_EQ(gDuvAvoviData.duvAvoviPlots.nextId, 0);
    ASSERT_TRUE(modelLoad(p.c_str()));
    EXPECT_EQ(gDuvAvoviData.duvAvoviPlots.nextId, 3);
    EXPECT_EQ(gDuvAvoviData.newScatterPlot(0.9, names)->properties.getI("id"), 3);
    modelClear(1);
    while (ZHashTable* m = zMsgDequeue()) delete m;
}

// Plots name their panels by id: a record with a repeated id, one that is none or one at the
// int range's end gives the later plot a fresh id, and the counter starts above every stored
// id (a counter at or below one would hand it out again at the next "Generate").
TEST_F(ScatterPlots, RepeatedIdsAreRenumberedAndTheCounterStartsAboveEveryStoredId) {
    struct Case {
        const char* what;
        int ids[3];  // -2: no id
        int counter;
        std::vector<int> read;
        int next;  // the id a new plot takes
    } cases[] = {
        {"as saved", {0, 1, 2}, 3, {0, 1, 2}, 3},
        {"counter below the ids", {0, 5, 2}, 1, {0, 5, 2}, 6},
        {"two with one id", {4, 4, 1}, 5, {4, 5, 1}, 6},
        {"all with one id, counter 0", {0, 0, 0}, 0, {0, 1, 2}, 3},
        {"no id and a negative one", {-2, -7, 3}, 0, {4, 5, 3}, 6},
        {"an id at the int range's end", {INT_MAX, 1, 0}, INT_MAX, {2, 1, 0}, 3},
        {"counter at the end", {0, 1, 2}, INT_MAX, {0, 1, 2}, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DuvAvoviPlotData source;
        for (int i = 0; i < 3; i++) {
            PlotData* p = source.newPlotData("p", PDT_SCATTER);
            if (c.ids[i] == -2) p->properties.putS("id", nullptr);
            else p->properties.putI("id", c.ids[i]);
        }
        source.nextId = c.counter;
        DuvAvoviPlotData back;
        ASSERT_EQ(loadRecord(back, recordOf(source, dir.file("r")), dir.file("r")), 1);
        std::vector<int> ids;
        for (int i = 0; i < back.plots.count; i++) {
            ids.push_back(back.plots.vec[i]->properties.getI("id", -1));
            EXPECT_EQ(back.getPlotDataFromId(ids.back()), back.plots.vec[i]);
        }
        EXPECT_EQ(ids, c.read);
        EXPECT_EQ(back.newPlotData("new", PDT_SCATTER)->properties.getI("id"), c.next);
    }
}

// A counter at the int range's end (set in memory, as a damaged file could leave it before
// the reader raised it) never wraps: new plots take the smallest free ids.
TEST_F(ScatterPlots, CounterAtTheEndOfTheIntRangeGivesFreeIdsAndNeverWraps) {
    DuvAvoviPlotData c;
    c.newPlotData("a", PDT_SCATTER);
    c.nextId = INT_MAX;
    EXPECT_EQ(c.newPlotData("b", PDT_SCATTER)->properties.getI("id"), 1);
    EXPECT_EQ(c.newPlotData("c", PDT_SCATTER)->properties.getI("id"), 2);
    EXPECT_EQ(c.nextId, INT_MAX);
}
