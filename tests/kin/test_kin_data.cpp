// The data repository: ids from one counter, collections, deleting and moving traces,
// the record and its refusal of damaged or unknown files.
#include <gtest/gtest.h>

#include <algorithm>

#include <cstring>

#include "kin_data.h"
#include "kin_data_source.h"
#include "kin_project.h"
#include "repo_fixture.h"
#include "zendian.h"

namespace {

// Copies the ids in the collection's own iteration order, so comparing the result with a vector
// literal checks order as well as membership.
std::vector<int> idsOf(TraceCollection& c) {
    return std::vector<int>(c.ids.begin(), c.ids.end());
}

// Gives -1 for a trace without an id key. Ids start at 0, so an unstamped trace cannot pass for
// the first one.
int traceId(KineticTrace* t) {
    return t->attributes.getI("id", -1);
}

TEST(ProjectData, FreshRepositoryStampsTracesAndCollectionsFromOneCounter) {
    ProjectData d;
    // add stamps the trace and returns the id it gave. The collection added next takes 1 from the
    // same counter, so a trace and a collection of one repository do not share a number.
    EXPECT_EQ(d.add(makeTrace({0}, {1})), 0);
    TraceCollection* c = new TraceCollection;
    d.add(c);
    EXPECT_EQ(c->properties.getI("id", -1), 1);
    EXPECT_EQ(d.nextId, 2);
}

TEST(ProjectData, AddAsCollectionSkipsNullsAndNumbersTheCollectionLast) {
    ProjectData d;
    d.add(makeTrace({0}, {1}));
    d.add(makeTrace({0}, {1}));
    // k is 2 here, after two single adds. The four entries below hold one null, so the traces take
    // 2, 3 and 4, the collection takes 5 and the counter ends at 6. A null that used up a number
    // would leave a gap in the ids.
    int k = d.nextId;
    v2::ZTLVec<KineticTrace*> vec;
    vec.add(makeTrace({0}, {1}));
    vec.add(nullptr);
    vec.add(makeTrace({0}, {2}));
    vec.add(makeTrace({0}, {3}));
    TraceCollection* c = d.addAsCollection(vec);
    EXPECT_EQ(idsOf(*c), (std::vector<int>{k, k + 1, k + 2}));
    EXPECT_EQ(c->properties.getI("id", -1), k + 3);
    EXPECT_EQ(d.nextId, k + 4);
    EXPECT_EQ(d.getTraceCollectionFromId(k + 3), c);
}

TEST(ProjectData, PlotKeyIsSetOnlyWhenAbsentAndIdsAreReplaced) {
    ProjectData d;
    KineticTrace* hidden = makeTrace({0}, {1});
    // Both keys are set before add to show the difference in treatment: a plot value of 0
    // survives, while the id 77 is overwritten by the counter's 0. A trace that comes without a
    // plot key gets 1.
    hidden->attributes.putI("plot", 0);
    hidden->attributes.putI("id", 77);
    KineticTrace* plain = makeTrace({0}, {1});
    d.add(hidden);
    d.add(plain);
    EXPECT_EQ(hidden->attributes.getI("plot", -1), 0);
    EXPECT_EQ(plain->attributes.getI("plot", -1), 1);
    EXPECT_EQ(traceId(hidden), 0);
    EXPECT_EQ(traceId(plain), 1);
}

TEST(ProjectData, SplittingAMultiRowTraceGivesOneTracePerRowWithItsSigma) {
    ProjectData d;
    // The source is a local that is destroyed at the end of the test, so the repository must build
    // its own traces from the rows and not adopt this object. The count of 2 at the end confirms
    // that the source was not added as a third trace.
    KineticTrace src;
    src.init(2, 3, 1, 0);
    src.cols = 3;
    src.attributes.putS("name", "spectra");
    for (int c = 0; c < 3; c++) {
        // Each row gets its own sigma and value, so a mix-up of rows shows. At c = 2, row 1 holds
        // time 2, value 22 and sigma 0.2 * 3. That product is not exactly 0.6 in binary, hence the
        // tolerant comparison below.
        double s0 = 0.1 * (c + 1), s1 = 0.2 * (c + 1);
        src.set(c, 0, c * 1.0, 10.0 + c, &s0);
        src.set(c, 1, c * 1.0, 20.0 + c, &s1);
    }
    TraceCollection* c = d.addAsCollection(&src);
    ASSERT_EQ(c->ids.size(), 2u);
    EXPECT_EQ(c->properties.getI("id", -1), 2);
    // The rows become traces 0 and 1 in row order and the collection follows as 2, so id 1 is the
    // second row of the source.
    KineticTrace* row1 = d.getTraceFromId(1);
    ASSERT_NE(row1, nullptr);
    EXPECT_EQ(row1->rows, 1);
    EXPECT_EQ(row1->cols, 3);
    EXPECT_STREQ(row1->attributes.getS("name", ""), "spectra");
    EXPECT_DOUBLE_EQ(row1->data[2], 22.0);
    EXPECT_DOUBLE_EQ(row1->time[2], 2.0);
    ASSERT_NE(row1->sigma, nullptr);
    EXPECT_DOUBLE_EQ(row1->sigma[2], 0.6);
    EXPECT_EQ(d.traces.count, 2);
}

TEST(ProjectData, DeletedTraceStaysListedUntilCollectionsAreUpdated) {
    ProjectData d;
    // The ids are 0 for the shared trace and 1 for the other one. The first collection lists only
    // the shared trace, and the second lists both.
    int shared = d.add(makeTrace({0}, {1}));
    int other = d.add(makeTrace({0}, {2}));
    TraceCollection* a = new TraceCollection;
    a->ids.add(shared);
    d.add(a);
    TraceCollection* b = new TraceCollection;
    b->ids.add(shared);
    b->ids.add(other);
    d.add(b);
    d.delTrace(shared);
    d.delTrace(12345);  // absent: nothing happens
    EXPECT_EQ(d.traces.count, 1);
    // delTrace takes the trace out of the repository but does not touch the lists. The first
    // collection is looked at here because the update below removes it, after which its pointer
    // must not be used.
    EXPECT_EQ(idsOf(*a), std::vector<int>{shared});
    // The update strips ids without a trace and removes a collection this leaves empty. The first
    // collection goes from {0} to nothing and disappears; the second goes from {0, 1} to {1} and
    // stays. Several traces can thus be deleted before one update.
    d.updateCollectionsAfterTraceDelete();
    ASSERT_EQ(d.collections.count, 1);
    EXPECT_EQ(d.collections.vec[0], b);
    EXPECT_EQ(idsOf(*b), std::vector<int>{other});
}

TEST(ProjectData, DeletingACollectionWithItsTraces) {
    ProjectData d;
    v2::ZTLVec<KineticTrace*> vec;
    vec.add(makeTrace({0}, {1}));
    vec.add(makeTrace({0}, {2}));
    TraceCollection* c = d.addAsCollection(vec);
    // This trace is added after the collection and is not in its list. It must survive when the
    // collection is deleted together with its two traces.
    int keep = d.add(makeTrace({0}, {3}));
    // A local object: if del freed its argument without first finding it in the list, this would
    // be undefined behaviour.
    TraceCollection stranger;
    d.del(&stranger, 1);  // not in the list: left alone
    d.del(c, 1);
    EXPECT_EQ(d.collections.count, 0);
    ASSERT_EQ(d.traces.count, 1);
    EXPECT_EQ(traceId(d.traces.vec[0]), keep);
}

TEST(ProjectData, StealCollectionKeepsIdsAndBothCounters) {
    ProjectData from, to;
    to.add(makeTrace({0}, {9}));
    from.add(makeTrace({0}, {0}));
    v2::ZTLVec<KineticTrace*> vec;
    vec.add(makeTrace({0}, {1}));
    vec.add(makeTrace({0}, {2}));
    TraceCollection* c = from.addAsCollection(vec);
    // At this point the giving repository holds trace 0, traces 1 and 2, and collection 3, with
    // its counter at 4. The receiving one holds its own trace 0.
    int fromNext = from.nextId, toNext = to.nextId;
    to.stealCollection(c, from);
    EXPECT_EQ(from.nextId, fromNext);
    EXPECT_EQ(to.nextId, toNext);
    EXPECT_EQ(from.collections.count, 0);
    // Only the collection's two traces move. Trace 0 of the giving repository is in no collection
    // and stays behind.
    EXPECT_EQ(from.traces.count, 1);
    ASSERT_EQ(to.collections.count, 1);
    EXPECT_EQ(to.collections.vec[0]->properties.getI("id", -1), 3);
    // The same pointer is read after the move, so the collection object itself is still alive. Its
    // list needs no rewriting because the traces keep their ids.
    EXPECT_EQ(idsOf(*c), (std::vector<int>{1, 2}));
    ASSERT_NE(to.getTraceFromId(2), nullptr);
    EXPECT_DOUBLE_EQ(to.getTraceFromId(2)->data[0], 2.0);
}

TEST(ProjectData, CollectionsAreFoundByExactName) {
    ProjectData d;
    TraceCollection* unnamed = d.createDummyCollection();
    TraceCollection* named = d.createDummyCollection();
    named->properties.putS("name", "Run A");
    EXPECT_EQ(d.getTraceCollectionFromName("Run A"), named);
    // The comparison is case sensitive, so a name that differs only in its capitals finds nothing.
    EXPECT_EQ(d.getTraceCollectionFromName("run a"), nullptr);
    EXPECT_EQ(d.getTraceCollectionFromName(""), unnamed);
    // Each dummy collection brings one trace of its own, so two of them leave two traces.
    EXPECT_EQ(d.traces.count, 2);
}

TEST(ProjectData, UpdateCollectionFromVecReusesTracesCutsAndExtends) {
    ProjectData d;
    v2::ZTLVec<KineticTrace*> vec;
    // The values 0, 1 and 2 equal the trace ids. The collection gets id 3, and the second
    // collection below gets 4.
    for (int i = 0; i < 3; i++) vec.add(makeTrace({0}, {(double)i}));
    TraceCollection* c = d.addAsCollection(vec);
    d.getTraceFromId(0)->attributes.putS("name", "first");
    // Another collection still lists trace 2, so cutting it keeps the trace.
    TraceCollection* other = new TraceCollection;
    other->ids.add(2);
    d.add(other);

    v2::ZTLVec<KineticTrace*> fresh;
    fresh.add(makeTrace({0, 1}, {5, 6}));
    // One new trace meets three old ones. Trace 0 takes the new points but keeps its id and its
    // attributes, such as the name. Trace 1 is listed nowhere else and is deleted. Trace 2 only
    // leaves this list, because the other collection still needs it.
    d.updateCollectionFromVec(c, fresh, 1, 1);
    // With the last argument 1 the source is used up and its slot is set to null, so the caller
    // must not delete it again.
    EXPECT_EQ(fresh[0], nullptr);
    EXPECT_EQ(idsOf(*c), std::vector<int>{0});
    KineticTrace* t0 = d.getTraceFromId(0);
    ASSERT_NE(t0, nullptr);
    EXPECT_EQ(t0->cols, 2);
    EXPECT_STREQ(t0->attributes.getS("name", ""), "first");
    EXPECT_EQ(d.getTraceFromId(1), nullptr);
    EXPECT_NE(d.getTraceFromId(2), nullptr);

    v2::ZTLVec<KineticTrace*> longer;
    longer.add(makeTrace({0}, {7}));
    longer.add(makeTrace({0}, {8}));
    // Now the list is longer than the collection: trace 0 is reused once more, and the second
    // entry needs a new trace, which takes the counter's next id. That is why its id is read back
    // as nextId - 1.
    d.updateCollectionFromVec(c, longer, 1, 0);
    int added = d.nextId - 1;
    EXPECT_EQ(idsOf(*c), (std::vector<int>{0, added}));
    delete longer[0];  // emptied but still the caller's without deleteSources
}

// ---------------------------------------------------------------------------
// Record
// ---------------------------------------------------------------------------

void fill(ProjectData& d) {
    // The tests below count on the numbers given here: traces 0 and 1, collection 2, trace 3, next
    // id 4. Another add placed before or between these would shift them. Trace 0 is the only one
    // with sigmas, and trace 3 belongs to no collection.
    d.properties.putS("owner", "lab");
    std::vector<double> sigma{0.5, 0.25};
    v2::ZTLVec<KineticTrace*> vec;
    vec.add(makeTrace({0, 1}, {1, 2}, &sigma));
    vec.add(makeTrace({0, 1}, {3, 4}));
    TraceCollection* c = d.addAsCollection(vec);
    c->properties.putS("name", "set");
    d.add(makeTrace({0.5}, {9}));
}

TEST(ProjectData, RecordRoundTripsAndSavesIdenticalBytes) {
    ScratchFolder dir;
    ProjectData d;
    fill(d);
    std::string p1 = dir.file("a.bin"), p2 = dir.file("b.bin");
    ASSERT_TRUE(saveTo(p1, [&](FILE* f) { return d.saveBinary(f); }));
    ProjectData back;
    ASSERT_TRUE(loadFrom(p1, [&](FILE* f) { return back.loadBinary(f); }));
    // Saving what was loaded and comparing the two files catches anything the reader drops or
    // alters among the data the writer stores, without a check for every field. The checks that
    // follow show which part broke.
    ASSERT_TRUE(saveTo(p2, [&](FILE* f) { return back.saveBinary(f); }));
    EXPECT_EQ(readAll(p1), readAll(p2));
    EXPECT_EQ(back.nextId, d.nextId);
    ASSERT_EQ(back.traces.count, 3);
    ASSERT_EQ(back.collections.count, 1);
    EXPECT_EQ(idsOf(*back.collections.vec[0]), (std::vector<int>{0, 1}));
    EXPECT_STREQ(back.properties.getS("owner", ""), "lab");
    KineticTrace* t = back.getTraceFromId(0);
    ASSERT_NE(t, nullptr);
    ASSERT_NE(t->sigma, nullptr);
    EXPECT_DOUBLE_EQ(t->sigma[1], 0.25);
    EXPECT_DOUBLE_EQ(back.getTraceFromId(3)->data[0], 9.0);
}

// Listing and exporting look up every id of a collection; an id no trace has is
// dropped when the record is read.
TEST(ProjectData, CollectionIdsThatNoTraceHasAreDroppedOnLoad) {
    ScratchFolder dir;
    ProjectData d;
    fill(d);  // collection 2 lists traces 0 and 1
    // The list is changed directly, so nothing checks the id against the traces. The save succeeds
    // with it, and the filtering is left to the reader.
    d.collections.vec[0]->ids.add(77);
    TraceCollection* orphan = new TraceCollection;
    d.add(orphan);
    orphan->ids.add(-1);
    std::string p = dir.file("o.bin");
    ASSERT_TRUE(saveTo(p, [&](FILE* f) { return d.saveBinary(f); }));
    ProjectData back;
    ASSERT_TRUE(loadFrom(p, [&](FILE* f) { return back.loadBinary(f); }));
    ASSERT_EQ(back.collections.count, 2);
    EXPECT_EQ(idsOf(*back.collections.vec[0]), (std::vector<int>{0, 1}));
    // A collection whose ids are all dropped on load is kept as an empty one. This differs from
    // updateCollectionsAfterTraceDelete, which removes a collection it empties.
    EXPECT_TRUE(back.collections.vec[1]->ids.empty());
    v2::ZTLVec<KineticTrace*> listed;
    back.getTracesFromCollection(*back.collections.vec[0], listed);
    EXPECT_EQ(listed.size(), 2u);
    int id = back.collections.vec[0]->properties.getI("id", -1);
    EXPECT_EQ(back.exportCollectionAsText(id, dir.file("o.txt").c_str(), 0), 1);
}

TEST(ProjectData, TruncatedRecordsAreRefusedAndLeaveTheRepositoryAsItWas) {
    ScratchFolder dir;
    ProjectData d;
    fill(d);
    std::string full = dir.file("full.bin"), cut = dir.file("cut.bin");
    ASSERT_TRUE(saveTo(full, [&](FILE* f) { return d.saveBinary(f); }));
    std::string bytes = readAll(full);
    // Length 0 covers the empty file. A step of 7 makes the cuts fall at changing offsets within
    // four-byte words: 7, 14, 21 and 28 leave remainders 3, 2, 1 and 0. The full length is left
    // out, since that record would load.
    for (size_t len = 0; len < bytes.size(); len += 7) {
        writeBytes(cut, bytes.substr(0, len));
        ProjectData target;
        // A new target with one recognisable trace is made for every cut. A load that cleared or
        // filled the repository before it had read to the end would change the count, the counter
        // or the value 42.
        target.add(makeTrace({0}, {42}));
        ASSERT_FALSE(loadFrom(cut, [&](FILE* f) { return target.loadBinary(f); })) << len;
        ASSERT_EQ(target.traces.count, 1) << len;
        EXPECT_EQ(target.nextId, 1) << len;
        EXPECT_DOUBLE_EQ(target.traces.vec[0]->data[0], 42.0);
    }
}

TEST(ProjectData, HugeCountIsRefusedWithoutReadingOn) {
    ScratchFolder dir;
    ProjectData empty;
    std::string p = dir.file("e.bin");
    ASSERT_TRUE(saveTo(p, [&](FILE* f) { return empty.saveBinary(f); }));
    std::string bytes = readAll(p);
    // The trace count follows header, version, table and next id; it is 8 bytes
    // before the end (trace count, collection count).
    int32_t huge = 0x7fffffff;
    // The place depends on the length of the property table before it, so it is counted from the
    // end and need not be aligned, which memcpy allows. No trace follows the count, so a reader
    // that reserved memory by it would ask for 2147483647 entries before finding the data missing.
    memcpy(&bytes[bytes.size() - 8], &huge, 4);
    writeBytes(p, bytes);
    ProjectData target;
    EXPECT_FALSE(loadFrom(p, [&](FILE* f) { return target.loadBinary(f); }));
}

TEST(ProjectData, StoredNextIdBelowAnIdInUseIsRaised) {
    ScratchFolder dir;
    ProjectData d;
    fill(d);  // ids 0..3, next id 4
    std::string p = dir.file("n.bin");
    ASSERT_TRUE(saveTo(p, [&](FILE* f) { return d.saveBinary(f); }));
    std::string bytes = readAll(p);
    int32_t four = 4, one = 1;
    // The next id follows header, version and the property table.
    ZHashTable copy(64);
    // The table has no fixed length. Saving a copy of it alone gives its size in bytes, from which
    // the place of the next id follows: 16 of header, 4 of version, then the table.
    copy.copyFrom(d.properties);
    std::string t = dir.file("t.bin");
    ASSERT_TRUE(saveTo(t, [&](FILE* f) { return zHashTableSave(copy, f); }));
    size_t at = 16 + 4 + readAll(t).size();
    // Finding the expected 4 here proves the computed place. If the record's layout changes, the
    // test stops at this line and does not overwrite some other field.
    ASSERT_EQ(memcmp(&bytes[at], &four, 4), 0);
    memcpy(&bytes[at], &one, 4);
    writeBytes(p, bytes);
    ProjectData back;
    ASSERT_TRUE(loadFrom(p, [&](FILE* f) { return back.loadBinary(f); }));
    // The highest id in the record is 3, so the stored 1 is raised to 4. Had it stayed 1, the next
    // added trace would have received an id that trace 1 already has.
    EXPECT_EQ(back.nextId, 4);
    EXPECT_EQ(back.add(makeTrace({0}, {0})), 4);
}

TEST(ProjectData, UnknownVersionsAreRefusedWithTheirLogLines) {
    ScratchFolder dir;
    ProjectData d;
    fill(d);
    std::string p = dir.file("v.bin");
    ASSERT_TRUE(saveTo(p, [&](FILE* f) { return d.saveBinary(f); }));
    std::string good = readAll(p);

    std::string bad = good;
    int32_t other = 20090629;
    // The version word stands directly behind the 16 bytes of header, so it is reached before any
    // trace is read.
    memcpy(&bad[16], &other, 4);
    writeBytes(p, bad);
    ProjectData target;
    target.add(makeTrace({0}, {1}));
    testing::internal::CaptureStdout();
    EXPECT_FALSE(loadFrom(p, [&](FILE* f) { return target.loadBinary(f); }));
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("ERROR: Invalid ProjectData_Version encountered in ProjectData::loadBinary.\n"),
              std::string::npos);
    EXPECT_EQ(target.traces.count, 1);

    // The collection record's version word: the last record starts 4 + table + 4 + 4
    // ids from the end; find it by its value.
    int32_t cv = TraceCollection::TraceCollection_Version;
    // The search runs from the end because the collection records come last. Equal bytes that
    // might occur earlier, in the traces for instance, are thus passed over.
    size_t at = good.rfind(std::string((const char*)&cv, 4));
    ASSERT_NE(at, std::string::npos);
    bad = good;
    memcpy(&bad[at], &other, 4);
    writeBytes(p, bad);
    testing::internal::CaptureStdout();
    // This refusal comes late, after the traces of the record have been read, and still the target
    // keeps its single trace. Both loads use the same target, so it also has to come through the
    // first refusal unchanged.
    EXPECT_FALSE(loadFrom(p, [&](FILE* f) { return target.loadBinary(f); }));
    out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("ERROR: Invalid DataSet_Version encountered in TraceCollection::loadBinary.\n"),
              std::string::npos);
    EXPECT_EQ(target.traces.count, 1);
}

// ---------------------------------------------------------------------------
// Keys that name a trace
// ---------------------------------------------------------------------------

// A key holding a trace id names the collection after the trace; any other number a file
// may hold names none, and reading it cannot overflow.
TEST(ProjectData, TraceIdKeysNameTheCollectionAfterTheTraceAndNoneForOtherNumbers) {
    // A valid key gives the trace id plus one, so 41 gives 42. 2147483646 is the last that fits,
    // as one more than 2147483647 overflows an int. 4294967296 is 2^32: cut down to 32 bits it
    // would become 0 and wrongly give 1. Negative, non-finite and non-numeric text gives -1.
    struct Case {
        const char* text;  // null: absent
        int id;
    } cases[] = {
        {nullptr, -1},        {"0", 1},         {"41", 42},         {"2147483646", 2147483647},
        {"-1", -1},           {"-2147483648", -1}, {"2147483647", -1}, {"4294967296", -1},
        {"1e300", -1},        {"nan", -1},      {"x", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text ? c.text : "(absent)");
        TraceCollection t;
        if (c.text) t.properties.putS("vsWavelenId", c.text);
        EXPECT_EQ(collectionIdOfTraceKey(t, "vsWavelenId"), c.id);
    }
    TraceCollection stored;
    // The same upper limit, this time for a key stored with putI and not as text.
    stored.properties.putI("vsWavelenId", 2147483647);
    EXPECT_EQ(collectionIdOfTraceKey(stored, "vsWavelenId"), -1);
}

// Ids at the end of the int range leave the counter no room: such a record is refused and
// the repository stays as it was.
TEST(ProjectData, IdsBeyondTheCountersRoomAreRefused) {
    ScratchFolder dir;
    ProjectData kept;
    // One repository serves all three rounds, so it must come through every refusal unchanged.
    kept.add(makeTrace({0}, {1}));
    for (int at : {0, 1, 2}) {  // a trace, a collection, the counter
        SCOPED_TRACE(at);
        ProjectData d;
        fill(d);
        // An id of 2147483647 would need a next id of 2147483648, which no int holds. The three
        // rounds put the number in a trace, in a collection and in the counter itself, since the
        // reader has to look at all of them.
        if (at == 0) d.traces.vec[0]->attributes.putI("id", 2147483647);
        if (at == 1) d.collections.vec[0]->properties.putI("id", 2147483647);
        if (at == 2) d.nextId = 2147483647;
        std::string p = dir.file("big.bin");
        ASSERT_TRUE(saveTo(p, [&](FILE* f) { return d.saveBinary(f); }));
        testing::internal::CaptureStdout();
        EXPECT_FALSE(loadFrom(p, [&](FILE* f) { return kept.loadBinary(f); }));
        EXPECT_NE(testing::internal::GetCapturedStdout().find("beyond 2147483646; refused"), std::string::npos);
        EXPECT_EQ(kept.traces.count, 1);
        EXPECT_EQ(kept.nextId, 1);
    }
}

// Adding stops at the bound (2^30) before any id the reader refuses: a repository whose
// counter stands near or past it still reads back, and has room for exactly what stays below.
TEST(ProjectData, RoomForNewIdsEndsAtTheBoundAndEveryCounterBelowTheReadLimitReadsBack) {
    ScratchFolder dir;
    const int bound = 1 << 30;
    struct Case {
        // next is the counter, ids the count asked for, room the expected answer. Room exists
        // while next + ids is at most the bound: bound - 3 with three ids ends at bound - 1 and
        // fits, while bound - 2 would hand out the bound itself. Zero ids fit even at the bound,
        // and a negative count is refused.
        int next, ids, room;
    } cases[] = {
        {0, 3, 1}, {bound - 3, 3, 1}, {bound - 2, 3, 0}, {bound, 1, 0}, {bound, 0, 1}, {2147483000, 1, 0}, {5, -1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.next);
        ProjectData d;
        fill(d);
        // The counter is set by hand, after the traces have their ids, since reaching these values
        // by adding would take about a billion traces.
        d.nextId = c.next;
        EXPECT_EQ(d.roomFor(c.ids), c.room) << c.ids;
        std::string p = dir.file("near.bin");
        ASSERT_TRUE(saveTo(p, [&](FILE* f) { return d.saveBinary(f); }));
        ProjectData back;
        ASSERT_TRUE(loadFrom(p, [&](FILE* f) { return back.loadBinary(f); }));
        // For the first case the stored counter 0 lies below the ids in use and comes back as 4.
        // The other cases, from 5 up to 2147483000, come back as they were saved.
        EXPECT_EQ(back.nextId, std::max(c.next, 4));  // fill numbers 0 to 3
    }
}

// A decomposition collection read from a damaged record names the largest trace id as its
// spectra: it names no collection, and its source text is its own.
TEST(ProjectData, DamagedDecompositionNamesNoSpectraAndKeepsItsOwnSource) {
    ScratchFolder dir;
    ProjectData d;
    fill(d);
    TraceCollection* c = d.collections.vec[0];
    c->properties.putI("svd", 1);
    c->properties.putI("vsWavelenId", 2147483647);
    c->properties.putS("source", "scan.txt");
    std::string p = dir.file("damaged.bin");
    ASSERT_TRUE(saveTo(p, [&](FILE* f) { return d.saveBinary(f); }));
    // collectionSourceText takes a collection but no repository, so the record is loaded into the
    // global projectData and not into a local one.
    ASSERT_TRUE(loadFrom(p, [&](FILE* f) { return projectData.loadBinary(f); }));
    ASSERT_EQ(projectData.collections.count, 1);
    TraceCollection* back = projectData.collections.vec[0];
    EXPECT_EQ(collectionOfTraceKey(projectData, *back, "vsWavelenId"), nullptr);
    EXPECT_EQ(collectionSourceText(back), "scan.txt");
    // The global repository outlives the test. It is emptied so that later tests in the same
    // process do not meet this collection.
    projectData.clear();
}

}  // namespace

// Experiments and collections name traces by id, and the repository's panels name their
// widgets by collection id: a record with a repeated trace or collection id is refused,
// its reason named for the user, and the repository is left as it was. A collection
// without an id (named by nothing stored) takes the next free one.
TEST(ProjectData, RepeatedIdsAreRefusedNamingTheRecordAndAMissingCollectionIdIsGiven) {
    ScratchFolder dir;
    struct Case {
        const char* what;
        // A plain function pointer, which a lambda converts to only while it captures nothing. The
        // repository to damage is therefore passed in.
        void (*damage)(ProjectData&);
        const char* why;  // "" when the record opens
    } cases[] = {
        {"two traces with one id", [](ProjectData& d) { d.traces.vec[2]->attributes.putI("id", 1); },
         "The repository holds two traces with id 1."},
        {"two collections with one id",
         [](ProjectData& d) {
             // The new trace and collection first receive ids 4 and 5 in the normal way. Then the
             // collection's id is overwritten with that of the first collection, 2, which makes
             // the duplicate.
             v2::ZTLVec<KineticTrace*> one;
             one.add(makeTrace({0}, {5}));
             d.addAsCollection(one)->properties.putI("id", d.collections.vec[0]->properties.getI("id", -1));
         },
         "The repository holds two collections with id 2."},
        {"a collection without an id", [](ProjectData& d) { d.collections.vec[0]->properties.putS("id", nullptr); },
         ""},
        {"a trace at the int range's end",
         [](ProjectData& d) { d.traces.vec[0]->attributes.putI("id", 2147483647); },
         "An id of the repository or its next id is beyond 2147483646."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ProjectData d;
        fill(d);  // traces 0, 1 and 3, collection 2
        c.damage(d);
        std::string p = dir.file("r.bin");
        ASSERT_TRUE(saveTo(p, [&](FILE* f) { return d.saveBinary(f); }));
        ProjectData kept;
        kept.add(makeTrace({0}, {1}));
        // The reason is kept outside the repository and outlasts a load. It is cleared before each
        // one so that a case which opens cannot show the reason left by the case before it.
        kineticRecordRefusalSet("");
        int loaded = loadFrom(p, [&](FILE* f) { return kept.loadBinary(f); });
        EXPECT_EQ(kineticRecordRefusal(), std::string(c.why));
        if (*c.why) {
            EXPECT_FALSE(loaded);
            EXPECT_EQ(kept.traces.count, 1);
            EXPECT_EQ(kept.nextId, 1);
            continue;
        }
        ASSERT_TRUE(loaded);
        ASSERT_EQ(kept.collections.count, 1);
        // Traces 0, 1 and 3 are in use and the stored next id is 4, so the collection without an
        // id takes 4 and the counter moves on to 5.
        EXPECT_EQ(kept.collections.vec[0]->properties.getI("id", -1), 4);
        EXPECT_EQ(kept.nextId, 5);
        EXPECT_EQ(kept.getTraceCollectionFromId(4), kept.collections.vec[0]);
    }
}
