// Finding repository traces by id: the remembered places must give what a scan of the
// list gives after every change of the list.
#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include "kin_data.h"
#include "repo_fixture.h"

namespace {

int traceId(KineticTrace* t) { return t->attributes.getI("id", -1); }

KineticTrace* scan(ProjectData& d, int id) {
    for (int i = 0; i < d.traces.count; i++)
        if (traceId(d.traces.vec[i]) == id) return d.traces.vec[i];
    return nullptr;
}

// Every id up to the counter and a few that never existed, looked up twice (the
// second time from the remembered places), answer as the scan does.
void expectLookupsMatchScan(ProjectData& d, const char* where) {
    SCOPED_TRACE(where);
    for (int round = 0; round < 2; round++)
        for (int id = -2; id < d.nextId + 2; id++) EXPECT_EQ(d.getTraceFromId(id), scan(d, id)) << "id " << id;
}

}  // namespace

TEST(ProjectDataLookup, TracesAreFoundAfterEveryChangeOfTheList) {
    ProjectData d;
    expectLookupsMatchScan(d, "empty");
    std::vector<int> ids;
    for (int i = 0; i < 6; i++) ids.push_back(d.add(makeTrace({0, 1}, {1.0 * i, 2.0})));
    expectLookupsMatchScan(d, "added");
    d.delTrace(ids[1]);
    expectLookupsMatchScan(d, "one deleted");
    EXPECT_EQ(d.getTraceFromId(ids[1]), nullptr);
    d.del(d.getTraceFromId(ids[4]));
    expectLookupsMatchScan(d, "a trace deleted by pointer");
    ids.push_back(d.add(makeTrace({0}, {7})));
    expectLookupsMatchScan(d, "added after the lookups");

    v2::ZTLVec<KineticTrace*> vec;
    vec.add(makeTrace({0}, {8}));
    vec.add(makeTrace({0}, {9}));
    TraceCollection* c = d.addAsCollection(vec);
    expectLookupsMatchScan(d, "a collection added");

    ProjectData other;
    other.stealCollection(c, d);
    expectLookupsMatchScan(d, "a collection moved away");
    expectLookupsMatchScan(other, "a collection moved in");

    ScratchFolder dir;
    std::string path = dir.file("repo.bin");
    FILE* f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(d.saveBinary(f), 1);
    fclose(f);
    ProjectData loaded;
    loaded.add(makeTrace({0}, {1}));
    expectLookupsMatchScan(loaded, "before the load");
    f = fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(loaded.loadBinary(f), 1);
    fclose(f);
    expectLookupsMatchScan(loaded, "loaded");

    d.clear();
    expectLookupsMatchScan(d, "cleared");
}

// A damaged file may give two traces one id: the first of them is the one found.
TEST(ProjectDataLookup, OfTwoTracesWithOneIdTheFirstIsFound) {
    ProjectData d;
    for (int i = 0; i < 4; i++) d.add(makeTrace({0}, {1.0 * i}));
    expectLookupsMatchScan(d, "distinct ids");
    d.traces.vec[3]->attributes.putI("id", 1);
    expectLookupsMatchScan(d, "a later trace takes an earlier id");
    EXPECT_EQ(d.getTraceFromId(1), d.traces.vec[1]);
    d.delTrace(1);
    EXPECT_EQ(d.getTraceFromId(1), d.traces.vec[2]);
    expectLookupsMatchScan(d, "the first of the two deleted");
}
