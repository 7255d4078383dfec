// Sets of fits: sorting and queries, growth, the grid's cells and neighbours,
// completeness, the shadow grid, and both records.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "fitdata.h"
#include "fitdata_fixture.h"
#include "kineticbase.h"

namespace {

// A fit with the given chi2 and best-fit values of the parameters p and q.
FitData* makeFit(double chi2, double p, double q = 0.0, int type = 0) {
    // The fit belongs to the caller until it is added to a set, which then deletes it unless
    // clear(false) hands it back.
    FitData* fd = new FitData;
    fd->chi2 = chi2;
    fd->addParameter("k+1", p, type, CT_FREE);
    fd->addParameter("q", q, type, CT_FREE);
    fd->paramByName("k+1")->bestFitVal = p;
    fd->paramByName("q")->bestFitVal = q;
    // The initial value is set apart from the best fit, so a test can tell which of the two was
    // sorted by, copied or replaced.
    fd->paramByName("k+1")->initValue = -1.0;
    return fd;
}

std::vector<double> chi2s(FitSet& s) {
    std::vector<double> v;
    for (int i = 0; i < s.fitCount; i++) v.push_back(s.ppFitData[i]->chi2);
    return v;
}

// A 10 x 10 grid of unit cells over [0, 10] x [0, 10] for k+1 and q.
void unitGrid(GridSet& g, int steps = 10) {
    // paramName1 is the horizontal axis and selects the column, paramName2 the vertical one and
    // selects the row. The range runs from 0 to steps, so cells are one unit wide whatever the
    // number of steps.
    g.properties.putS("paramName1", "k+1");
    g.properties.putS("paramName2", "q");
    g.properties.putI("gridsteps", steps);
    g.initSpatialHash(steps, 0, steps, 0, steps);
}

// Files a fit at the centre of cell (row, col).
FitData* fillCell(GridSet& g, int row, int col, double chi2 = 1.0) {
    FitData* f = makeFit(chi2, col + 0.5, row + 0.5);
    // The coordinates passed here agree with the best-fit values inside the fit. They must,
    // because rebuilding the grid files fits by those values and would otherwise move them to
    // another cell.
    g.addFit(f, col + 0.5, row + 0.5);
    return f;
}

}  // namespace

TEST(FitSet, SortsByChi2AndByAParameter) {
    FitSet s;
    s.addFit(makeFit(3, 30), 0);
    s.addFit(makeFit(1, 20), 0);
    s.addFit(makeFit(2, 10), 0);
    // Until the set has been sorted there is no key to measure a distance by, so the answer is
    // null even though fits are present.
    EXPECT_EQ(s.getNearestByValue(1.0), nullptr);
    s.sortByValue("Chi2");
    EXPECT_EQ(chi2s(s), (std::vector<double>{1, 2, 3}));
    EXPECT_EQ(s.getMinValue(), 1.0);
    EXPECT_EQ(s.getMaxValue(), 3.0);
    EXPECT_EQ(s.getNearestByValue(2.4)->chi2, 2.0);
    EXPECT_EQ(s.getNearestByValue(1.5)->chi2, 1.0);  // equal distance: the first
    EXPECT_EQ(s.getNearestByValue(-7)->chi2, 1.0);
    s.sortByValue("k+1");
    EXPECT_STREQ(s.sortKey, "k+1");
    // Parameters are sorted by best-fit value: 10, 20, 30 belong to chi2 2, 1, 3. The initial
    // values are all -1 and could not give this order.
    EXPECT_EQ(chi2s(s), (std::vector<double>{2, 1, 3}));
    EXPECT_EQ(s.getMinValue(), 10.0);
    EXPECT_EQ(s.getSortValue(1, nullptr), 20.0);
    // getSortValue reads the set's own array when given null, and otherwise the array passed in.
    // Position 0 of the reversed one is the fit with 30.
    FitData* reversed[] = {s.ppFitData[2], s.ppFitData[1], s.ppFitData[0]};
    EXPECT_EQ(s.getSortValue(0, reversed), 30.0);

    FitSet empty;
    // Sorting an empty set still records the key, yet a query has no fit to return.
    empty.sortByValue("Chi2");
    EXPECT_STREQ(empty.sortKey, "Chi2");
    EXPECT_EQ(empty.getNearestByValue(0), nullptr);
}

// The width is (max - min + 0.0001) / n, so the maximum lands in the last bin.
TEST(FitSet, Histogram) {
    FitSet s;
    for (double v : {1.0, 0.5, 0.0, 0.74}) s.addFit(makeFit(v, 0), 0);
    s.sortByValue("Chi2");
    // The bins start at 9 to show that the histogram clears them before it counts.
    int bins[4] = {9, 9, 9, 9};
    s.getHistogram(bins, 4);
    // The width is 1.0001 / 4 = 0.250025. So 0.5 falls into bin 1 (1.9998), 0.74 into bin 2 (2.96)
    // and the maximum 1.0 into bin 3 (3.9996).
    EXPECT_EQ(std::vector<int>(bins, bins + 4), (std::vector<int>{1, 1, 1, 1}));
    // 0.76 / 0.250025 = 3.04, just past the edge that 0.74 stayed below, so it joins the maximum
    // in the last bin.
    s.addFit(makeFit(0.76, 0), 0);
    s.sortByValue("Chi2");
    s.getHistogram(bins, 4);
    EXPECT_EQ(std::vector<int>(bins, bins + 4), (std::vector<int>{1, 1, 1, 2}));
    FitSet one;
    one.addFit(makeFit(5, 0), 0);
    one.sortByValue("Chi2");
    int single[3];
    one.getHistogram(single, 3);
    // With a single value the range is zero, and the small addition alone keeps the width above
    // zero. The value lies at the minimum and therefore in bin 0.
    EXPECT_EQ(std::vector<int>(single, single + 3), (std::vector<int>{1, 0, 0}));
    FitSet none;
    none.getHistogram(single, 3);
    // A set that is empty and was never sorted still has to fill in the zeros.
    EXPECT_EQ(std::vector<int>(single, single + 3), (std::vector<int>{0, 0, 0}));
}

TEST(FitSet, GrowsFrom16To32AndHandsFitsBack) {
    FitSet s;
    EXPECT_EQ(s.arraySize, 16);
    // Clearing gives the array back as well, so the first fit added below must allocate 16 places
    // anew.
    s.clear(true);
    EXPECT_EQ(s.arraySize, 0);
    EXPECT_EQ(s.ppFitData, nullptr);
    std::vector<FitData*> fits;
    for (int i = 0; i < 17; i++) {
        fits.push_back(makeFit(i, i));
        s.addFit(fits.back(), 0);
        // The array doubles when it is full: the 17th fit, i = 16, takes it from 16 to 32.
        EXPECT_EQ(s.arraySize, i < 16 ? 16 : 32) << i;
    }
    EXPECT_EQ(s.fitCount, 17);
    s.sortByValue("Chi2");
    s.properties.putS("name", "k+1 bounds");
    // false empties the set without deleting its fits, which passes them to the caller. The sort
    // key and the properties go in either case.
    s.clear(false);
    EXPECT_EQ(s.fitCount, 0);
    EXPECT_STREQ(s.sortKey, "");
    EXPECT_FALSE(s.properties.has("name"));
    // Handed back, not deleted: still ours to use and free.
    for (size_t i = 0; i < fits.size(); i++) EXPECT_EQ(fits[i]->chi2, (double)i);
    for (FitData* f : fits) delete f;
}

TEST(FitSet, AllocFitStartsAtTheBestFitAndSharesSystems) {
    KineticSystem sys;
    FitData* src = makeFit(2.0, 4.0);
    // sys lives on the stack and is shared by both fits, so neither may delete it. The new fit
    // says so by having ownsSystems false.
    src->fitSystem = &sys;
    FitSet s;
    FitData* f = s.allocFit(*src);
    EXPECT_EQ(s.fitCount, 1);
    EXPECT_EQ(s.ppFitData[0], f);
    EXPECT_EQ(f->fitSystem, &sys);
    EXPECT_FALSE(f->ownsSystems);
    // The new fit starts where the source ended: its initial value is the source's best fit of 4.
    // The source keeps its own initial value of -1.
    EXPECT_EQ(f->paramByName("k+1")->initValue, 4.0);
    EXPECT_EQ(src->paramByName("k+1")->initValue, -1.0);
    // The source was never added to the set, so it is released here.
    delete src;
}

TEST(FitSet, DumpTracesRatesAndChi2InSortedOrder) {
    FitSet s;
    s.addFit(makeFit(3, 1.234), 0);
    s.addFit(makeFit(1, 5.0), 0);
    testing::internal::CaptureStdout();
    s.dump("Chi2");
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("FitSet Unnamed, 2 fits, sorted by Chi2:\n"), std::string::npos) << out;
    // dump sorts by the key it is given, so chi2 1 comes first although it was added second. Rates
    // are printed with two decimals, 1.234 as 1.23.
    size_t first = out.find("k+1=5.00\tchi2=1\n"), second = out.find("k+1=1.23\tchi2=3\n");
    ASSERT_NE(first, std::string::npos) << out;
    ASSERT_NE(second, std::string::npos) << out;
    EXPECT_LT(first, second);
    // q is left out of the trace. Both parameters have type 0 here, so it is not the type that
    // tells them apart.
    EXPECT_EQ(out.find("q="), std::string::npos);
}

TEST(FitSetRecord, RoundTripWithZeroFilledSortKey) {
    ScratchFolder dir;
    FitSet s;
    s.properties.putS("name", "k+1");
    s.properties.putD("tolerance", 2.0);
    s.addFit(makeFit(2, 1.0), 0);
    s.addFit(makeFit(1, 3.0), 0);
    s.sortByValue("Chi2");
    // "Chi2" ends at byte 4, so this text lies behind the terminator, where string functions do
    // not see it but a raw copy of the field would.
    strcpy(s.sortKey + 8, "stale");
    std::string bytes = savedBytes(dir, [&](FILE* f) { return s.saveBinary(f); });
    // The sort key is the last 32 bytes of the record, filled up with zeros. A later test uses
    // this position to replace the key.
    EXPECT_EQ(bytes.substr(bytes.size() - 32), nameField("Chi2"));
    EXPECT_EQ(bytes.substr(0, 4), Bytes().i(20080407).s);
    EXPECT_EQ(savedBytes(dir, [&](FILE* f) { return s.saveBinary(f); }), bytes);

    FitSet back;
    // The set already holds a fit, which loading has to replace and not add to.
    back.addFit(makeFit(9, 9), 0);
    long used = 0;
    ASSERT_EQ(loadBytes(dir, bytes, [&](FILE* f) { return back.loadBinary(f, 0); }, &used), 1);
    EXPECT_EQ(used, (long)bytes.size());
    EXPECT_EQ(chi2s(back), (std::vector<double>{1, 2}));
    EXPECT_STREQ(back.sortKey, "Chi2");
    EXPECT_STREQ(back.properties.getS("name"), "k+1");
    EXPECT_EQ(back.properties.getD("tolerance"), 2.0);
    EXPECT_EQ(back.ppFitData[0]->paramByName("k+1")->bestFitVal, 3.0);
}

// A set saved without a tolerance (a grid's detail sets) reads back without one: given
// one, a project saved, opened and saved again would differ.
TEST(FitSetRecord, ToleranceBelowOneIsRaisedByOne) {
    ScratchFolder dir;
    // A stored tolerance below 1 gains 1 on loading: 0 becomes 1 and 0.5 becomes 1.5. Values from
    // 1 upwards are kept, so a raised tolerance is not raised again by the next load.
    struct Case { bool present; double stored, want; } cases[] = {
        {true, 0, 1.0}, {true, 0.5, 1.5}, {true, 2.0, 2.0}, {true, 1.0, 1.0}};
    for (auto& c : cases) {
        FitSet s;
        if (c.present) s.properties.putD("tolerance", c.stored);
        std::string bytes = savedBytes(dir, [&](FILE* f) { return s.saveBinary(f); });
        FitSet back;
        ASSERT_EQ(loadBytes(dir, bytes, [&](FILE* f) { return back.loadBinary(f, 0); }), 1);
        EXPECT_EQ(back.properties.getD("tolerance"), c.want) << c.stored;
    }
    FitSet none;
    std::string bytes = savedBytes(dir, [&](FILE* f) { return none.saveBinary(f); });
    FitSet back;
    ASSERT_EQ(loadBytes(dir, bytes, [&](FILE* f) { return back.loadBinary(f, 0); }), 1);
    EXPECT_FALSE(back.properties.has("tolerance"));
    EXPECT_EQ(savedBytes(dir, [&](FILE* f) { return back.saveBinary(f); }), bytes);
}

TEST(FitSetRecord, DamagedRecordsLeaveTheSetUnchanged) {
    ScratchFolder dir;
    FitSet s;
    s.addFit(makeFit(2, 1.0), 0);
    s.sortByValue("Chi2");
    std::string good = savedBytes(dir, [&](FILE* f) { return s.saveBinary(f); });
    // The cuts leave nothing, the bare version, an early part of the record, everything up to 8
    // bytes before the sort key, and all but the last byte of that key. The last two fail after
    // the fits have been read.
    std::vector<std::string> damaged = {"", good.substr(0, 4), good.substr(0, 30),
                                        good.substr(0, good.size() - 40), good.substr(0, good.size() - 1)};
    std::string unknown = good;
    unknown[1] ^= 0x40;
    damaged.push_back(unknown);
    for (auto& bytes : damaged) {
        FitSet t;
        t.properties.putS("name", "keep");
        t.addFit(makeFit(7, 7), 0);
        EXPECT_EQ(loadBytes(dir, bytes, [&](FILE* f) { return t.loadBinary(f, 0); }), 0) << bytes.size();
        EXPECT_STREQ(t.properties.getS("name"), "keep");
        ASSERT_EQ(t.fitCount, 1);
        EXPECT_EQ(t.ppFitData[0]->chi2, 7.0);
    }
}

// A sort key that names no parameter of the fits would end the program at the first
// query: the set is read, unsorted.
TEST(FitSetRecord, ASortKeyNamingNoParameterIsDropped) {
    ScratchFolder dir;
    FitSet s;
    s.addFit(makeFit(2, 1.0), 0);
    s.sortByValue("k+1");
    std::string bytes = savedBytes(dir, [&](FILE* f) { return s.saveBinary(f); });
    // The last 32 bytes are the sort key; k+9 has the form of a parameter name but matches none in
    // the fit.
    bytes.replace(bytes.size() - 32, 32, nameField("k+9"));
    FitSet back;
    testing::internal::CaptureStdout();
    // Loading still succeeds and the fit is kept; the lost key is reported on stdout.
    ASSERT_EQ(loadBytes(dir, bytes, [&](FILE* f) { return back.loadBinary(f, 0); }), 1);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("'k+9'"), std::string::npos) << out;
    EXPECT_STREQ(back.sortKey, "");
    EXPECT_EQ(back.getNearestByValue(1.0), nullptr);
    EXPECT_EQ(back.fitCount, 1);
}

TEST(GridSet, NeighboursInOrderAndTheNextStartingPoint) {
    GridSet g;
    unitGrid(g);
    // A corner has three neighbours inside the grid, few enough to fill them one after another.
    FitData* corner = fillCell(g, 0, 0);
    // (0, 1), then (1, 1), then (1, 0): cells outside the grid are skipped.
    struct Step { int row, col; } expect[] = {{0, 1}, {1, 1}, {1, 0}};
    for (auto& e : expect) {
        FitData* start = nullptr;
        // A start handed out is a new fit that the caller deletes. Its initial values are the
        // centre of the empty cell, while its best-fit values remain those of the fit it was asked
        // for.
        ASSERT_TRUE(g.hasEmptyNeighbor(corner, &start));
        ASSERT_NE(start, nullptr);
        EXPECT_EQ(start->paramByName("k+1")->initValue, e.col + 0.5);
        EXPECT_EQ(start->paramByName("q")->initValue, e.row + 0.5);
        EXPECT_EQ(start->paramByName("k+1")->bestFitVal, 0.5);
        delete start;
        // Passing null asks the question alone, with no fit created.
        EXPECT_TRUE(g.hasEmptyNeighbor(corner, nullptr));
        // Filling the cell just offered makes the search move on to the next one in the expected
        // order.
        fillCell(g, e.row, e.col);
    }
    EXPECT_FALSE(g.hasEmptyNeighbor(corner, nullptr));

    FitData* middle = fillCell(g, 5, 5);
    FitData* start = nullptr;
    ASSERT_TRUE(g.hasEmptyNeighbor(middle, &start));
    // Away from the edges the first candidate is the cell one row and one column lower, here (4,
    // 4) with its centre at 4.5.
    EXPECT_EQ(start->paramByName("k+1")->initValue, 4.5);
    EXPECT_EQ(start->paramByName("q")->initValue, 4.5);
    delete start;
}

// A cell centre below 0 becomes 0 for rates and concentrations (types 1 and 2).
TEST(GridSet, StartingPointsOfRatesAreNeverNegative) {
    for (int type : {0, 1, 2}) {
        GridSet g;
        g.properties.putS("paramName1", "k+1");
        g.properties.putS("paramName2", "q");
        g.properties.putI("gridsteps", 10);
        // The cells are still one unit wide but start at -0.6, so row 0 has its centre at -0.1 and
        // column 2 at 1.9. That gives a negative starting value for q.
        g.initSpatialHash(10, -0.6, 9.4, -0.6, 9.4);
        FitData* f = makeFit(1, 1.0, 0.0, type);  // cell (0, 1)
        g.addFit(f, 1.0, 0.0);
        FitData* start = nullptr;
        ASSERT_TRUE(g.hasEmptyNeighbor(f, &start));
        // (row 0, column 2) is the first empty neighbour inside the grid.
        EXPECT_NEAR(start->paramByName("k+1")->initValue, 1.9, 1e-6);
        // Type 0 keeps the negative centre, and types 1 and 2 are raised to 0. The tolerance is
        // needed because the grid stores its bounds as floats.
        EXPECT_NEAR(start->paramByName("q")->initValue, type ? 0.0 : -0.1, 1e-6) << type;
        delete start;
    }
}

TEST(GridSet, Completeness) {
    GridSet none;
    // An empty grid has not been searched at all, which must not pass for complete.
    EXPECT_FALSE(none.isComplete(100, 0));

    GridSet g;
    unitGrid(g, 3);
    fillCell(g, 1, 1, 5.0);
    EXPECT_TRUE(g.isComplete(5.0, 0));   // nothing below the limit
    EXPECT_FALSE(g.isComplete(6.0, 0));  // a good fit with empty neighbours
    for (int r = 0; r < 3; r++)
        for (int c = 0; c < 3; c++)
            if (r != 1 || c != 1) fillCell(g, r, c, 50.0);
    EXPECT_EQ(g.fitCount, 9);
    // With this limit all nine fits count as good, and none has an empty neighbour left inside the
    // grid.
    EXPECT_TRUE(g.isComplete(1e9, 0));

    GridSet full;
    unitGrid(full, 10);
    for (int i = 0; i < 100; i++) fillCell(full, 0, 0, 0.0);  // all in one cell
    // The fits in the corner are good and have empty neighbours, yet the grid is complete: 100
    // fits, as many as it has cells, are enough. This ends a search whose fits keep landing in the
    // same cell.
    EXPECT_TRUE(full.isComplete(1.0, 0));
}

TEST(GridSet, FitsFromCoordinates) {
    GridSet g;
    unitGrid(g);
    EXPECT_EQ(g.fitFromCoords(3, 3), nullptr);
    FitData* f = fillCell(g, 4, 0);
    // Coordinates outside the range are drawn to the edge, so -20 selects column 0.
    EXPECT_EQ(g.fitFromCoords(-20.0, 4.2), f);
    EXPECT_EQ(g.fitFromCoords(0.9, 4.9), f);
    FitData* second = fillCell(g, 4, 0);
    testing::internal::CaptureStdout();
    // Two fits in one cell are allowed; the one added last is returned, and the warning tells of
    // the other.
    EXPECT_EQ(g.fitFromCoords(0.1, 4.1), second);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "WARNING: more than one fit found in GridSet spatial hash bin!\n");
}

TEST(GridSet, LowerBoundDetailCriteria) {
    GridSet g;
    unitGrid(g, 3);
    EXPECT_FALSE(g.lowerBoundsDetailCriteria(10));
    fillCell(g, 0, 0, 20.0);
    // The fit has chi2 20, so a limit of 10 finds nothing good enough, whatever cells are filled.
    EXPECT_FALSE(g.lowerBoundsDetailCriteria(10));
    EXPECT_FALSE(g.lowerBoundsDetailCriteria(30));  // row 0 and column 0 not full
    fillCell(g, 0, 1);
    fillCell(g, 0, 2);
    fillCell(g, 1, 0);
    EXPECT_FALSE(g.lowerBoundsDetailCriteria(30));
    fillCell(g, 2, 0);
    // Row 0 and column 0 are now filled, and with a fit below the limit both conditions hold. The
    // four inner cells are empty and do not matter.
    EXPECT_TRUE(g.lowerBoundsDetailCriteria(30));
    g.properties.putI("gridsteps", 0);
    EXPECT_TRUE(g.lowerBoundsDetailCriteria(30));
}

TEST(GridSet, ShadowGridKeepsTheLowestChi2PerCell) {
    GridSet g;
    unitGrid(g, 4);
    FitSet lower, upper;
    FitData* a = makeFit(5.0, 0.5, 0.5);
    FitData* b = makeFit(3.0, 0.6, 0.4);  // same cell as a, better
    FitData* c = makeFit(4.0, 3.5, 3.5);
    lower.addFit(a, 0);
    lower.addFit(b, 0);
    upper.addFit(c, 0);
    FitData* own = fillCell(g, 3, 3, 1.0);  // better than c in c's cell
    // The boundary fits are filed first, then the grid's own. In each cell the lowest chi2 stays:
    // b with 3 replaces a with 5, and own with 1 replaces c with 4.
    GridSet* shadow = g.createShadowGridWithBoundaryFeatures(&lower, &upper);
    EXPECT_EQ(shadow->spatialHash.cols, 4);
    EXPECT_STREQ(shadow->properties.getS("paramName1"), "k+1");
    EXPECT_EQ(shadow->fitFromCoords(0.5, 0.5), b);
    EXPECT_EQ(shadow->fitFromCoords(3.5, 3.5), own);
    EXPECT_EQ(shadow->fitFromCoords(2.5, 0.5), nullptr);
    EXPECT_EQ(shadow->fitCount, 2);  // a and c: the fits first filed in their cells
    // The shadow grid only borrows its fits from the two sets and from g. Without clear(false),
    // deleting it would delete them too, and their owners would do so a second time.
    shadow->clear(false);
    delete shadow;
    EXPECT_EQ(a->chi2, 5.0);  // still owned by the boundary set
}

TEST(GridSet, InitSpatialHashFilesTheFitsItHolds) {
    GridSet g;
    unitGrid(g);
    FitData* f = fillCell(g, 2, 7);
    // The new cells are two units wide, so the fit at (7.5, 2.5) moves to column 3, row 1. It is
    // filed by its best-fit values of the two named parameters, not by the coordinates once given
    // to addFit.
    g.initSpatialHash(5, 0, 10, 0, 10);
    EXPECT_EQ(g.fitFromCoords(7.9, 2.9), f);
    EXPECT_EQ(g.spatialHash.cols, 5);
    EXPECT_EQ(g.spatialHash.rows, 5);
    // This empties the index and nothing else; the fit stays in the set.
    g.clearSpatialHash();
    EXPECT_EQ(g.fitFromCoords(7.9, 2.9), nullptr);
    EXPECT_EQ(g.fitCount, 1);
}

// A damaged record may store the parameter names as numbers: each is read as text in turn, and
// the grid still files its fits by the parameters those texts name.
TEST(GridSet, ParameterNamesStoredAsNumbersStillFileTheFits) {
    GridSet g;
    g.properties.putI("paramName1", 1);
    g.properties.putI("paramName2", 2);
    g.properties.putI("gridsteps", 10);
    g.initSpatialHash(10, 0, 10, 0, 10);
    FitData* f = new FitData;
    f->addParameter("1", 7.5, 0, CT_FREE);
    f->addParameter("2", 2.5, 0, CT_FREE);
    f->paramByName("1")->bestFitVal = 7.5;
    f->paramByName("2")->bestFitVal = 2.5;
    g.addFit(f, 7.5, 2.5);
    // Rebuilding makes the grid look the parameters up by name. If both names came out as the same
    // text, the fit would be filed at (7.5, 7.5) or (2.5, 2.5) and not be found below.
    g.initSpatialHash(5, 0, 10, 0, 10);
    EXPECT_EQ(g.fitFromCoords(7.9, 2.9), f);
}

TEST(GridSetRecord, RoundTrip) {
    ScratchFolder dir;
    GridSet g;
    unitGrid(g, 4);
    g.initSpatialHash(4, 0, 4, 2, 2);  // a zero-width range is widened on loading
    g.properties.putS("name", "k+1 vs q");
    FitData* f = makeFit(1.5, 1.5, 2.0);
    g.addFit(f, 1.5, 2.0);
    g.lowerBoundsDetailP1.addFit(makeFit(3, 0.1), 0);
    g.lowerBoundsDetailP2.addFit(makeFit(4, 0.2), 0);
    g.lowerBoundsDetailP2.addFit(makeFit(5, 0.3), 0);
    std::string bytes = savedBytes(dir, [&](FILE* fp) { return g.saveBinary(fp); });
    Bytes head;
    float bounds[4] = {0, 4, 2, 2};
    head.i(20080617);
    head.s.append((const char*)bounds, 16);
    // The header is the version, the four bounds as floats in the order x min, x max, y min, y
    // max, then columns and rows: 4 + 16 + 8 = 28 bytes.
    head.i(4).i(4);
    EXPECT_EQ(bytes.substr(0, 28), head.s);

    GridSet back;
    long used = 0;
    ASSERT_EQ(loadBytes(dir, bytes, [&](FILE* fp) { return back.loadBinary(fp, 0); }, &used), 1);
    EXPECT_EQ(used, (long)bytes.size());
    EXPECT_EQ(back.fitCount, 1);
    EXPECT_EQ(back.lowerBoundsDetailP1.fitCount, 1);
    EXPECT_EQ(back.lowerBoundsDetailP2.fitCount, 2);
    EXPECT_STREQ(back.properties.getS("name"), "k+1 vs q");
    EXPECT_EQ(back.spatialHash.cols, 4);
    EXPECT_EQ(back.spatialHash.yMin, 2.0f);
    // The upper bound is moved up by 0.001, since a range of zero width cannot be divided into
    // cells. The sum is written in float so that it matches the stored value exactly.
    EXPECT_EQ(back.spatialHash.yMax, 2.0f + 0.001f);
    // The cells themselves are rebuilt on loading, and they must point to the loaded fit, not to
    // one in the grid that was saved.
    EXPECT_EQ(back.fitFromCoords(1.5, 2.0), back.ppFitData[0]);
    EXPECT_EQ(back.ppFitData[0]->chi2, 1.5);
}

TEST(GridSetRecord, DamagedRecordsLeaveTheGridUnchanged) {
    ScratchFolder dir;
    GridSet g;
    unitGrid(g, 4);
    fillCell(g, 1, 1);
    std::string good = savedBytes(dir, [&](FILE* fp) { return g.saveBinary(fp); });
    auto withCols = [&](int cols) {
        std::string b = good;
        // The column count follows the version and the four bounds, at offset 4 + 16 = 20.
        memcpy(&b[20], &cols, 4);
        return b;
    };
    float nan = std::numeric_limits<float>::quiet_NaN();
    std::string nanBound = good;
    // Offset 4 is the lower x bound. Comparisons with NaN are false, so a plain test for min above
    // max would let it through.
    memcpy(&nanBound[4], &nan, 4);
    // The cuts end in the version, one byte short of the header, beyond the header, and one byte
    // short of the end. Of the column counts, -1 and 2^20 are out of range, while 5 is plausible
    // alone but disagrees with the 4 rows.
    std::vector<std::string> damaged = {good.substr(0, 2),  good.substr(0, 27), good.substr(0, 60),
                                        good.substr(0, good.size() - 1), withCols(-1),
                                        withCols(1 << 20), withCols(5), nanBound};
    std::string unknown = good;
    unknown[0] ^= 0x02;
    damaged.push_back(unknown);
    for (auto& bytes : damaged) {
        GridSet t;
        // A grid of 3 steps differs from the 4 in the record, so a hash replaced too early shows
        // in the column count, and the lookup shows whether the fit is still filed.
        unitGrid(t, 3);
        FitData* f = fillCell(t, 2, 2);
        EXPECT_EQ(loadBytes(dir, bytes, [&](FILE* fp) { return t.loadBinary(fp, 0); }), 0) << bytes.size();
        EXPECT_EQ(t.fitCount, 1);
        EXPECT_EQ(t.spatialHash.cols, 3);
        EXPECT_EQ(t.fitFromCoords(2.5, 2.5), f);
    }
}

// Workers of a search append to one set at once; the set's mutex keeps every fit.
TEST(FitSetThreads, ConcurrentAppendsKeepEveryFit) {
    FitSet s;
    GridSet g;
    unitGrid(g);
    std::vector<std::thread> workers;
    for (int t = 0; t < 4; t++) {
        workers.emplace_back([&, t] {
            for (int i = 0; i < 100; i++) {
                // The chi2 values t * 100 + i run from 0 to 399 without repeats, so each fit can
                // be recognised afterwards.
                s.addFit(makeFit(t * 100 + i, 0), 0);
                FitData* f = makeFit(t * 100 + i, t + 0.5, i % 10 + 0.5);
                // Each worker fills its own column, ten fits to a cell, while the list and the
                // hash behind them are shared by all four.
                g.addFit(f, t + 0.5, i % 10 + 0.5);
            }
        });
    }
    for (auto& w : workers) w.join();
    ASSERT_EQ(s.fitCount, 400);
    // Doubling from 16 passes 256, which is too small for 400, and stops at 512.
    EXPECT_EQ(s.arraySize, 512);
    s.sortByValue("Chi2");
    // After sorting, position i must hold chi2 i. A lost or doubled fit would shift the values
    // behind it.
    for (int i = 0; i < 400; i++) EXPECT_EQ(s.ppFitData[i]->chi2, (double)i);
    EXPECT_EQ(g.fitCount, 400);
    int filed = 0;
    // The enumeration steps through the filed fits and not the cells: 40 cells are in use, but 400
    // entries are expected, matching the list.
    ZHash2DEnum cells(&g.spatialHash);
    while (cells.next()) filed++;
    EXPECT_EQ(filed, 400);
}
