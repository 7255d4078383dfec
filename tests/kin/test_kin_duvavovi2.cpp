// The DuvAvovi store: lookups, clearing, and its record with the older versions and
// damaged records.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "kin_duvavovi2.h"
#include "record_bytes.h"
#include "repo_fixture.h"

namespace {

// A fit of k+1 (rate), k-1 (rate) and c (type 7) at the given values.
FitData* makeFit(double k1, double km1, double chi2) {
    FitData* f = new FitData;
    f->addParameter("k+1", k1, 1, CT_NONNEGATIVE);
    f->addParameter("k-1", km1, 1, CT_NONNEGATIVE);
    f->addParameter("c", 1.0, 7, CT_FREE);
    // The second argument of addParameter is only the starting value, so the best-fit values that
    // the tests read back are set one by one. c's is not set here.
    f->paramByName("k+1")->bestFitVal = k1;
    f->paramByName("k-1")->bestFitVal = km1;
    f->chi2 = chi2;
    return f;
}

// A fit of makeFit's parameters but one.
FitData* fitWithout(const char* missing) {
    FitData* f = new FitData;
    const char* names[] = {"k+1", "k-1", "c"};
    // strcmp gives 0 only for equal names, so the missing one is skipped and c alone gets type 7:
    // fitWithout("k+1") holds k-1 and c.
    for (const char* name : names)
        if (strcmp(name, missing)) f->addParameter(name, 1.5, strcmp(name, "c") ? 1 : 7, CT_FREE);
    f->chi2 = 2.5;
    return f;
}

// The name goes into the properties only. Whatever it is, the fits hold k+1, k-1 and c, and it is
// k+1 that varies: three fits have k+1 at 1, 2, 3 and chi2 at 2, 3, 4. A name such as "zz"
// therefore makes a set whose fits lack its own parameter. The tests delete the sets they keep and
// leave filed ones to the store.
FitSet* boundarySet(const char* name, int fits) {
    FitSet* s = new FitSet;
    s->properties.putS("name", (std::string("Bounds: ") + name).c_str());
    s->properties.putS("paramName1", name);
    s->properties.putD("tolerance", 1.5);
    for (int i = 0; i < fits; i++) s->addFit(makeFit(1.0 + i, 0.5, 2.0 + i), 0);
    return s;
}

GridSet* grid(const char* a, const char* b) {
    GridSet* g = new GridSet;
    g->properties.putS("paramName1", a);
    g->properties.putS("paramName2", b);
    g->properties.putI("gridsteps", 2);
    // A set record without a tolerance of at least 1 reads back with one added.
    g->properties.putD("tolerance", 1.0);
    // The two detail sets need one as well: a property added on reading would make a second save
    // differ from the first, and the round trip compares bytes.
    g->lowerBoundsDetailP1.properties.putD("tolerance", 1.0);
    g->lowerBoundsDetailP2.properties.putD("tolerance", 1.0);
    // Two steps over 0.5 to 2.5 have their centres at 1 and 2, and two over 0 to 1 at 0.25 and
    // 0.75, so each fit below lies on a cell's centre. The k+1 value comes first whichever names
    // the grid is given.
    g->initSpatialHash(2, 0.5, 2.5, 0, 1);
    g->addFit(makeFit(1.0, 0.25, 3.0), 1.0, 0.25);
    g->addFit(makeFit(2.0, 0.75, 4.0), 2.0, 0.75);
    return g;
}

// A store with a best fit, two boundary sets, one grid and a range setting.
void fillStore(DuvAvoviData& d) {
    FitData* best = makeFit(1.0, 0.5, 2.0);
    // The store's best fit must stand on its own after the copy, since the source is deleted at
    // once.
    d.bestFit.copy(*best, nullptr, nullptr, false);
    delete best;
    d.settings.putI("enabled", 1);
    d.settings.putD("k+1-MIN", 0.1);
    d.fileBoundaryFitSet("k+1", boundarySet("k+1", 3));
    d.fileBoundaryFitSet("k-1", boundarySet("k-1", 2));
    d.fileGridFitSet("k-1", "k+1", grid("k-1", "k+1"));
    // No search runs here, so its results are set by hand. The chi2 range 2 to 4 spans the fits
    // filed above.
    d.boundariesComplete = 1;
    d.gridsComplete = 1;
    d.chi2Min = 2.0;
    d.chi2Max = 4.0;
    d.stale = 0;
}

std::string saved(DuvAvoviData& d, const std::string& path) {
    // An EXPECT, because gtest's ASSERT macros return without a value and cannot be used in a
    // function that returns one. After a failed save the test goes on with whatever bytes are in
    // the file.
    EXPECT_EQ(saveTo(path, [&](FILE* f) { return d.saveBinary(f); }), 1);
    return readAll(path);
}

int load(DuvAvoviData& d, const std::string& bytes, const std::string& path) {
    // The bytes pass through a file, so a test can load a record it has cut or spliced in memory.
    // The result is handed back unchecked because some tests want 0.
    writeBytes(path, bytes);
    return loadFrom(path, [&](FILE* f) { return d.loadBinary(f); });
}

// gtest builds a new fixture for each test, so the folder and the store start fresh every time.
struct DuvAvoviStore : testing::Test {
    ScratchFolder dir;
    DuvAvoviData d;
};

}  // namespace

TEST_F(DuvAvoviStore, GridIsFoundUnderEitherNameOrder) {
    d.fileGridFitSet("k-2", "k+1", grid("k-2", "k+1"));
    EXPECT_NE(d.gridFitSet("k+1", "k-2"), nullptr);
    // Equal pointers show that both orders reach one grid, not two copies of it.
    EXPECT_EQ(d.gridFitSet("k+1", "k-2"), d.gridFitSet("k-2", "k+1"));
    EXPECT_EQ(d.gridFitSet("k+1", "k+3"), nullptr);
}

TEST_F(DuvAvoviStore, ClearEmptiesAllButTheSettings) {
    EXPECT_FALSE(d.containsData());
    EXPECT_EQ(d.stale, 0);
    fillStore(d);
    EXPECT_TRUE(d.containsData());
    d.clear();
    EXPECT_FALSE(d.containsData());
    EXPECT_EQ(d.gridFitSet("k+1", "k-1"), nullptr);
    // fillStore left this at 0, so it is clear() that raises it; a newly made store has 0.
    EXPECT_EQ(d.stale, 1);
    EXPECT_EQ(d.boundariesComplete, 0);
    EXPECT_EQ(d.gridsComplete, 0);
    EXPECT_EQ(d.settings.getI("enabled"), 1);
}

TEST_F(DuvAvoviStore, ParticipationCountsRatesUnlessAllAreAdmitted) {
    fillStore(d);
    EXPECT_EQ(d.paramsInDuvAvovi(), 2);  // c is type 7
    d.bestFit.properties.putI("includeNonRateParams", 1);
    EXPECT_EQ(d.paramsInDuvAvovi(), 3);
    // Fixed and ratio parameters stay out even when non-rates are admitted, which leaves k+1
    // alone.
    d.bestFit.paramByName("k-1")->constraint = CT_FIXED;
    d.bestFit.paramByName("c")->constraint = CT_RATIO;
    EXPECT_EQ(d.paramsInDuvAvovi(), 1);
    EXPECT_FALSE(d.paramInDuvAvovi("k-1", 1));
}

TEST_F(DuvAvoviStore, RecordRoundTripsEverySetAndGrid) {
    fillStore(d);
    std::string a = saved(d, dir.file("a"));
    DuvAvoviData e;
    // Loading must replace the settings and not merge into them, so this one has to be gone
    // afterwards.
    e.settings.putI("stray", 1);
    ASSERT_EQ(load(e, a, dir.file("a")), 1);
    EXPECT_EQ(e.settings.has("stray"), 0);
    EXPECT_DOUBLE_EQ(e.settings.getD("k+1-MIN"), 0.1);
    EXPECT_DOUBLE_EQ(e.bestFit.chi2, 2.0);
    ASSERT_NE(e.boundaryFitSet("k+1"), nullptr);
    EXPECT_EQ(e.boundaryFitSet("k+1")->fitCount, 3);
    EXPECT_EQ(e.boundaryFitSet("k-1")->fitCount, 2);
    // The third fit was made with k+1 at 1.0 + 2, so the fits' order is checked along with their
    // number.
    EXPECT_DOUBLE_EQ(e.boundaryFitSet("k+1")->ppFitData[2]->paramByName("k+1")->bestFitVal, 3.0);
    GridSet* g = e.gridFitSet("k+1", "k-1");
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->fitCount, 2);
    EXPECT_EQ(e.boundariesComplete, 1);
    EXPECT_EQ(e.gridsComplete, 1);
    EXPECT_DOUBLE_EQ(e.chi2Min, 2.0);
    EXPECT_DOUBLE_EQ(e.chi2Max, 4.0);
    EXPECT_EQ(e.stale, 0);
    std::string b = saved(e, dir.file("b"));
    // Finding the first differing byte gives a readable failure instead of two binary dumps.
    // Reaching the end of b alone would also pass if b were merely the start of a, hence the check
    // of the sizes after it.
    size_t at = 0;
    while (at < a.size() && at < b.size() && a[at] == b[at]) at++;
    EXPECT_EQ(at, b.size()) << "first difference at byte " << at;
    EXPECT_EQ(b.size(), a.size());
}

TEST_F(DuvAvoviStore, GridsFiledInEitherNameOrderReadBackAndSaveInOneOrder) {
    fillStore(d);
    // Filed as searches once filed them, the second name first (the first replaces the
    // store's own grid of that pair); the reader files each under its names in order.
    d.fileGridFitSet("k-1", "k+1", grid("k+1", "k-1"));
    d.fileGridFitSet("c", "k+1", grid("k+1", "c"));
    d.fileGridFitSet("c", "k-1", grid("k-1", "c"));
    std::string a = saved(d, dir.file("a"));
    DuvAvoviData e;
    ASSERT_EQ(load(e, a, dir.file("a")), 1);
    const char* pairs[][2] = {{"k+1", "k-1"}, {"k+1", "c"}, {"k-1", "c"}};
    for (auto& pair : pairs) {
        // Asked for with the names reversed, while the grid's own paramName1 must still be the
        // first name of the pair.
        GridSet* g = e.gridFitSet(pair[1], pair[0]);
        ASSERT_NE(g, nullptr) << pair[0] << " " << pair[1];
        EXPECT_EQ(g, e.gridFitSet(pair[0], pair[1]));
        EXPECT_STREQ(g->properties.getS("paramName1", ""), pair[0]);
    }
    // Once read, the grids keep one order: a save, an open and a save repeat the bytes.
    std::string b = saved(e, dir.file("b"));
    // The comparison starts from b, not a: a was saved from grids filed in reversed order, so its
    // order may differ from the one that reading gives.
    DuvAvoviData f;
    ASSERT_EQ(load(f, b, dir.file("b")), 1);
    // Compared inside EXPECT_TRUE so that a failure does not print the binary strings.
    EXPECT_TRUE(saved(f, dir.file("c")) == b);
}

namespace {

// The bytes of one record written by the current code, for building older versions.
template <class Save>
std::string bytesOf(const std::string& path, Save save) {
    // The bytes are returned as a string of their own, so one scratch path can serve for several
    // records in turn.
    EXPECT_EQ(saveTo(path, save), 1);
    return readAll(path);
}

}  // namespace

TEST_F(DuvAvoviStore, Version20080609RenamesOldRateNamesAndHasNoSettings) {
    FitData* best = makeFit(1.0, 0.5, 2.0);
    FitSet* colon = boundarySet("k+:", 1);   // ':' follows '9': reaction 10
    FitSet* plain = boundarySet("k-1", 1);
    std::string p = dir.file("x");
    Bytes r;
    r.header().i(20080609).bytes(bytesOf(p, [&](FILE* f) { return best->saveBinary(f); }));
    r.i(2).bytes(bytesOf(p, [&](FILE* f) { return colon->saveBinary(f); }));
    r.bytes(bytesOf(p, [&](FILE* f) { return plain->saveBinary(f); }));
    // No grids, then the 28 bytes of closing fields: two ints, the doubles 2.0 and 3.0 (the second
    // is read back as chi2Max) and a last int. Unlike the current record, no plots' record
    // follows.
    r.i(0).i(1).i(0).d(2.0).d(3.0).i(0);
    // Set beforehand to show that loading a record without settings empties the ones already
    // there.
    d.settings.putI("enabled", 1);
    ASSERT_EQ(load(d, r.s, p), 1);
    EXPECT_EQ(d.settings.numRecords, 0);
    ASSERT_NE(d.boundaryFitSet("k+10"), nullptr);
    EXPECT_STREQ(d.boundaryFitSet("k+10")->properties.getS("paramName1"), "k+10");
    EXPECT_NE(d.boundaryFitSet("k-1"), nullptr);
    EXPECT_EQ(d.boundaryFitSet("k+:"), nullptr);
    EXPECT_DOUBLE_EQ(d.chi2Max, 3.0);
    // These were only written to the file and never filed in the store, so the test still owns
    // them.
    delete best;
    delete colon;
    delete plain;
}

// The oldest records keep their saved names in the best fit and its sets' fits alike, so
// a fit without a parameter of the best fit is refused there too.
TEST_F(DuvAvoviStore, Version20080609SetWhoseFitsLackABestFitParameterIsRefused) {
    FitData* best = makeFit(1.0, 0.5, 2.0);
    FitSet* plain = boundarySet("k-1", 1);
    // The set's first fit is complete and this second one still has k-1, the set's own parameter.
    // Only a check of every fit against the whole best fit refuses it.
    plain->addFit(fitWithout("k+1"), 0);
    std::string p = dir.file("x");
    Bytes r;
    r.header().i(20080609).bytes(bytesOf(p, [&](FILE* f) { return best->saveBinary(f); }));
    r.i(1).bytes(bytesOf(p, [&](FILE* f) { return plain->saveBinary(f); }));
    r.i(0).i(1).i(0).d(2.0).d(3.0).i(0);
    EXPECT_EQ(load(d, r.s, p), 0);
    EXPECT_FALSE(d.containsData());
    delete best;
    delete plain;
}

TEST_F(DuvAvoviStore, DamagedRecordsFailAndLeaveTheStoreEmpty) {
    fillStore(d);
    std::string good = saved(d, dir.file("a"));
    FitSet* unnamed = new FitSet;
    unnamed->addFit(makeFit(1, 1, 1), 0);
    std::string p = dir.file("u");
    std::string unnamedBytes = bytesOf(p, [&](FILE* f) { return unnamed->saveBinary(f); });
    delete unnamed;
    struct Case {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"unknown version", Bytes().header().i(20990101).s},
        {"cut short", good.substr(0, good.size() / 2)},
        {"set without a name", [&] {
             DuvAvoviData bare;
             FitData* best = makeFit(1.0, 0.5, 2.0);
             bare.bestFit.copy(*best, nullptr, nullptr, false);
             delete best;
             std::string head = saved(bare, dir.file("bare"));
             // After the settings: N (0), M (0), fields 9 to 13 (28 bytes), the plots' record.
             size_t plots = bytesOf(dir.file("plots"), [&](FILE* f) { return bare.duvAvoviPlots.saveBinary(f); }).size();
             // The bare store has no sets or grids, so the tail after the settings has a known
             // length and the count of sets can be found from the end. The splice keeps all before
             // it, writes a count of 1 and the unnamed set, then goes on 4 bytes later, past the
             // old count of 0.
             size_t countAt = head.size() - (4 + 4 + 28 + plots);
             return head.substr(0, countAt) + Bytes().i(1).s + unnamedBytes + head.substr(countAt + 4);
         }()},
        {"set whose fits lack its parameter", [&] {
             DuvAvoviData odd;
             fillStore(odd);
             // The fits of this set hold k+1, k-1 and c, but none holds zz.
             odd.fileBoundaryFitSet("zz", boundarySet("zz", 1));
             return saved(odd, dir.file("odd"));
         }()},
        {"set whose fits lack another parameter of the best fit", [&] {
             DuvAvoviData odd;
             fillStore(odd);
             FitSet* s = boundarySet("k-1", 1);
             s->addFit(fitWithout("k+1"), 0);
             odd.fileBoundaryFitSet("k-1", s);
             return saved(odd, dir.file("odd"));
         }()},
        {"grid whose fits lack another parameter of the best fit", [&] {
             DuvAvoviData odd;
             fillStore(odd);
             GridSet* g = grid("k-1", "k+1");
             // Both of the grid's own parameters are in this fit; lacking c, which only the best
             // fit asks for, is enough for refusal.
             g->addFit(fitWithout("c"), 2.0, 0.5);
             odd.fileGridFitSet("k-1", "k+1", g);
             return saved(odd, dir.file("odd"));
         }()},
        {"grid whose fits lack a parameter", [&] {
             DuvAvoviData odd;
             fillStore(odd);
             odd.fileGridFitSet("k+1", "zz", grid("k+1", "zz"));
             return saved(odd, dir.file("odd"));
         }()},
    };
    for (const Case& c : cases) {
        DuvAvoviData e;
        // Each case loads into a filled store, so the emptiness found below is the work of the
        // failed load.
        fillStore(e);
        EXPECT_EQ(load(e, c.bytes, dir.file("c")), 0) << c.what;
        EXPECT_FALSE(e.containsData()) << c.what;
        EXPECT_EQ(e.gridFitSet("k+1", "k-1"), nullptr) << c.what;
        // A failed load leaves 0 here, unlike clear(), which leaves 1.
        EXPECT_EQ(e.stale, 0) << c.what;
        EXPECT_EQ(e.settings.numRecords, 0) << c.what;
    }
}

TEST_F(DuvAvoviStore, FailedWriteFailsTheSave) {
    fillStore(d);
    std::string p = dir.file("ro");
    // The file must exist first, because opening with "rb" does not create one.
    writeBytes(p, "x");
    FILE* f = fopen(p.c_str(), "rb");  // every write to it fails
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(d.saveBinary(f), 0);
    fclose(f);
}

TEST_F(DuvAvoviStore, ChiRangeOnlyWidens) {
    d.chi2Min = 5.0;
    d.chi2Max = 5.0;
    // From 5 to 5, the value 3 lowers the minimum and 8 raises the maximum; 4 then lies inside and
    // must move neither.
    d.widenChi2Range(3.0);
    d.widenChi2Range(8.0);
    d.widenChi2Range(4.0);
    EXPECT_DOUBLE_EQ(d.chi2Min, 3.0);
    EXPECT_DOUBLE_EQ(d.chi2Max, 8.0);
}
