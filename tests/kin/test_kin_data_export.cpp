// Repository collections: grouping by time basis and the tab-separated export.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "kin_data.h"
#include "repo_fixture.h"
#include "ui_importdata.h"

namespace {

const std::vector<double> kTimes5 = {0, 1, 2, 3, 4};

// A repository collection of the given traces (the repository owns them).
TraceCollection* collectionOf(ProjectData& d, std::vector<KineticTrace*> traces) {
    // The vector only carries the pointers. Ids are given in argument order, which is also the
    // order of the exported columns.
    v2::ZTLVec<KineticTrace*> vec;
    for (KineticTrace* t : traces) vec.add(t);
    return d.addAsCollection(vec);
}

// Returns its argument so that a trace can be made and named inside a call's argument list.
KineticTrace* named(KineticTrace* t, const char* name) {
    t->attributes.putS("name", name);
    return t;
}

// Empty lines in the middle are kept, but a final newline adds no empty entry: "a\nb\n" gives two
// lines. Text after the last newline counts as a line, so the line counts below do not depend on
// how the file ends.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    size_t start = 0, end;
    while ((end = text.find('\n', start)) != std::string::npos) {
        out.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    if (start < text.size()) out.push_back(text.substr(start));
    return out;
}

}  // namespace

TEST(CollectionExport, TwoTracesWithSigmaGiveSigmaLineHeadersAndRows) {
    ProjectData d;
    std::vector<double> sig = {0.5, 1.0, 0.25, 2, 4};
    KineticTrace* a = named(makeTrace(kTimes5, {1, 2, 3, 4, 5}, &sig), "A");
    a->attributes.putI("sigmaNormalizeTypeForFit", ntSigma);  // the point's own sigma
    TraceCollection* c = collectionOf(d, {a, named(makeTrace(kTimes5, {5, 4, 3, 2, 1}), "B")});
    c->properties.putS("headerText", "imported from x\n");
    ScratchFolder dir;
    ASSERT_EQ(d.exportCollectionAsText(c->properties.getI("id"), dir.file("e.txt").c_str(), 1), 1);
    std::vector<std::string> l = lines(readAll(dir.file("e.txt")));
    // One line of header text, the sigma line, the titles and five rows make eight. B has no
    // sigmas and so gets no sigma column.
    ASSERT_EQ(l.size(), 8u);
    EXPECT_EQ(l[0], "imported from x");
    EXPECT_EQ(l[1], "Sigma\t*\t*\t*\t");
    EXPECT_EQ(l[2], "Time\tA\tsigma\tB\t");
    EXPECT_EQ(l[3], "0.000000\t1.000000\t0.500000\t5.000000\t");
    EXPECT_EQ(l[4], "1.000000\t2.000000\t0.000000\t4.000000\t");  // a sigma of exactly 1 is written as 0
    EXPECT_EQ(l[7], "4.000000\t5.000000\t4.000000\t1.000000\t");
}

TEST(CollectionExport, ShorterGroupIsPaddedWithNull) {
    ProjectData d;
    // The time bases differ, so each trace gets its own time column. The row count is that of the
    // longer trace, five, and with the sigma and title lines the file has seven lines. B has three
    // points, so its cells in the last two rows are filled with null.
    TraceCollection* c = collectionOf(d, {named(makeTrace(kTimes5, {1, 2, 3, 4, 5}), "A"),
                                          named(makeTrace({0, 10, 20}, {7, 8, 9}), "B")});
    ScratchFolder dir;
    ASSERT_EQ(d.exportCollectionAsText(c->properties.getI("id"), dir.file("e.txt").c_str(), 0), 1);
    std::vector<std::string> l = lines(readAll(dir.file("e.txt")));
    ASSERT_EQ(l.size(), 7u);
    EXPECT_EQ(l[1], "Time\tA\tTime\tB\t");
    EXPECT_EQ(l[4], "2.000000\t3.000000\t20.000000\t9.000000\t");
    EXPECT_EQ(l[5], "3.000000\t4.000000\tnull\tnull\t");
    EXPECT_EQ(l[6], "4.000000\t5.000000\tnull\tnull\t");
}

TEST(CollectionExport, ValuesReadBackEqualAndHiddenTracesAreLeftOut) {
    ProjectData d;
    // With six decimals 4.2e-7 would be written as 0.000000 and 1/3 would lose digits. The exact
    // comparison below therefore requires more digits wherever six decimals do not give the same
    // number back.
    std::vector<double> tiny = {4.2e-7, 1.0 / 3, 1e-12, 123456.789, -2.5e-9};
    KineticTrace* hidden = named(makeTrace(kTimes5, {1, 1, 1, 1, 1}), "H");
    hidden->attributes.putI("plot", 0);
    TraceCollection* c = collectionOf(d, {named(makeTrace(kTimes5, tiny), "A"), hidden});
    ScratchFolder dir;
    ASSERT_EQ(d.exportCollectionAsText(c->properties.getI("id"), dir.file("e.txt").c_str(), 0), 1);
    std::vector<std::string> l = lines(readAll(dir.file("e.txt")));
    ASSERT_EQ(l.size(), 7u);
    EXPECT_EQ(l[0], "Sigma\t*\t");
    EXPECT_EQ(l[1], "Time\tA\t");
    for (int p = 0; p < 5; p++) {
        // Skips the time cell. The rest still ends in a tab, at which strtod stops.
        std::string cell = l[2 + p].substr(l[2 + p].find('\t') + 1);
        EXPECT_EQ(strtod(cell.c_str(), nullptr), tiny[p]) << cell;
    }
}

TEST(CollectionExport, SingularValueScaleAndMissingCollection) {
    ProjectData d;
    KineticTrace* u = named(makeTrace({0, 1}, {1, 2}), "U1");
    u->attributes.putD("singularValue", 3.0);
    KineticTrace* plain = named(makeTrace({0, 1}, {1, 2}), "U2");
    TraceCollection* c = collectionOf(d, {u, plain});
    // The scaling needs this switch on the collection and a singular value on the trace. U1 is
    // written times 3, so its 2 becomes 6; U2 has no singular value and keeps its 2.
    c->properties.putI("plotSingularValueScale", 1);
    ScratchFolder dir;
    ASSERT_EQ(d.exportCollectionAsText(c->properties.getI("id"), dir.file("e.txt").c_str(), 0), 1);
    std::vector<std::string> l = lines(readAll(dir.file("e.txt")));
    ASSERT_EQ(l.size(), 4u);
    EXPECT_EQ(l[3], "1.000000\t6.000000\t2.000000\t");
    // Three ways to fail, each answered with 0: an unknown collection, a path that cannot be
    // opened, and a device that opens but refuses the data. The last shows up only if the results
    // of writing or closing are checked.
    EXPECT_EQ(d.exportCollectionAsText(999, dir.file("x.txt").c_str(), 0), 0);
    EXPECT_EQ(d.exportCollectionAsText(c->properties.getI("id"), "/nonexistent/dir/x.txt", 0), 0);
    EXPECT_EQ(d.exportCollectionAsText(c->properties.getI("id"), "/dev/full", 0), 0);
}

TEST(CollectionExport, SplitByTimeBasisComparesLastOrAll) {
    ProjectData d;
    TraceCollection* c = collectionOf(d, {makeTrace({0, 1}, {1, 2}), makeTrace({0, 2}, {1, 2}),
                                          makeTrace({0, 1}, {3, 4})});
    struct Case {
        int lastOnly;
        std::vector<size_t> sizes;
    } cases[] = {{1, {1, 1, 1}}, {0, {2, 1}}};
    // The first and third traces share their times and the second differs. Compared with the last
    // group alone, the third finds no match and opens a third group. Compared with all groups, it
    // joins the first, which gives sizes 2 and 1.
    for (const Case& k : cases) {
        ZTLPVec<TraceCollection> groups;
        ASSERT_EQ(d.splitCollectionByTimeBasis(*c, groups, k.lastOnly), (int)k.sizes.size());
        for (size_t g = 0; g < k.sizes.size(); g++) {
            EXPECT_EQ(groups.vec[g]->ids.size(), k.sizes[g]);
            // The groups are made for the caller and are not entered in the repository, so they
            // carry no id of their own.
            EXPECT_FALSE(groups.vec[g]->properties.has("id"));
        }
    }
}

TEST(CollectionExport, BoundsAndDumpOfARepository) {
    ProjectData d;
    TraceCollection* c = collectionOf(d, {makeTrace({0, 1}, {-1, 2}), makeTrace({0.5, 3}, {1, 5})});
    double x0 = 0, x1 = 0, y0 = 0, y1 = 0;
    // The result spans both traces: x runs from the first trace's 0 to the second's 3, and y from
    // the first's -1 to the second's 5.
    d.getBoundsForCollection(*c, x0, x1, y0, y1, 1);
    EXPECT_EQ(x0, 0);
    EXPECT_EQ(x1, 3);
    EXPECT_EQ(y0, -1);
    EXPECT_EQ(y1, 5);
    d.dump();  // headless: no plot panels, no crash
}

// The sigma column holds the trace's own sigmas whatever weighting mode its fit chose, or
// none: a rate-vs-concentration copy chooses none, and its Edit goes through this export.
TEST(CollectionExport, SigmaColumnKeepsTheTracesSigmasInEveryWeightingMode) {
    // None of these is exactly 1, which the export would write as 0, so every sigma can be
    // compared with what was stored.
    const std::vector<double> sig = {0.02, 0.05, 0.3};
    for (int mode : {-2, (int)ntNone, (int)ntSigmaAvg, (int)ntSigmaAvgExternal, (int)ntSigma}) {
        SCOPED_TRACE(mode);
        ProjectData d;
        KineticTrace* k = named(makeTrace({0.5, 1, 2}, {3.1, 4.2, 5.3}, &sig), "kobs0");
        k->attributes.putI("vsConcentration", 1);
        if (mode != -2) k->attributes.putI("sigmaNormalizeTypeForFit", mode);  // -2: no mode chosen
        TraceCollection* c = collectionOf(d, {k});
        c->properties.putI("vsConcentration", 1);
        ScratchFolder dir;
        ASSERT_EQ(d.exportCollectionAsText(c->properties.getI("id"), dir.file("e.txt").c_str(), 1), 1);
        std::vector<std::string> l = lines(readAll(dir.file("e.txt")));
        ASSERT_EQ(l.size(), 5u);
        // With vsConcentration set, the x column is titled Conc and not Time.
        EXPECT_EQ(l[1], "Conc\tkobs0\tsigma\t");
        for (int p = 0; p < 3; p++) {
            std::vector<double> cells;
            const char* s = l[2 + p].c_str();
            // strtod skips the tabs as white space and leaves end at s when no number is left,
            // which ends the loop. A row must give three numbers: x, value and sigma.
            for (char* end = nullptr;; s = end) {
                double v = strtod(s, &end);
                if (end == s) break;
                cells.push_back(v);
            }
            ASSERT_EQ(cells.size(), 3u) << l[2 + p];
            EXPECT_EQ(cells[2], sig[(size_t)p]) << l[2 + p];
        }
    }
}

namespace {

int cellsOf(const std::string& line) {
    int n = 0;
    for (char ch : line) n += ch == '\t';  // every cell ends with its tab
    return n;
}

// Copies the linked list into a vector for comparison. An entry with a null string becomes an
// empty one, so positions still match the columns.
std::vector<std::string> listed(ZStr* list) {
    std::vector<std::string> out;
    for (ZStr* z = list; z; z = z->next) out.push_back(z->str ? z->str : "");
    return out;
}

}  // namespace

// The sigma line is as wide as the header line: its label takes the first x column's cell,
// and each value stands over its own column, so that the import finds the line again and
// reads each trace's average sigma from its column.
TEST(CollectionExport, SigmaLineIsAsWideAsItsHeaderAndReadsBack) {
    ProjectData d;
    // The three traces cover the kinds of column. A has no sigmas but an external average, 0.25,
    // which stands over its values. B has its own sigmas and gets a star and an extra column. C
    // has other times and needs a second time column. That makes six cells per line.
    KineticTrace* a = named(makeTrace({0, 1, 2}, {1, 2, 3}), "A");
    a->attributes.putI("sigmaNormalizeTypeForFit", ntSigmaAvgExternal);
    a->attributes.putD("sigmaAvgExternal", 0.25);
    std::vector<double> sig = {0.5, 1.0, 2};
    KineticTrace* b = named(makeTrace({0, 1, 2}, {4, 5, 6}, &sig), "B");
    TraceCollection* c = collectionOf(d, {a, b, named(makeTrace({0, 2}, {7, 8}), "C")});
    ScratchFolder dir;
    std::string path = dir.file("e.txt");
    ASSERT_EQ(d.exportCollectionAsText(c->properties.getI("id"), path.c_str(), 0), 1);
    // B's sigma of 1 appears as 0.000000, and C, with two points, is filled with null in the last
    // row.
    EXPECT_EQ(readAll(path), "Sigma\t0.25\t*\t*\t*\t*\t\n"
                             "Time\tA\tB\tsigma\tTime\tC\t\n"
                             "0.000000\t1.000000\t4.000000\t0.500000\t0.000000\t7.000000\t\n"
                             "1.000000\t2.000000\t5.000000\t0.000000\t2.000000\t8.000000\t\n"
                             "2.000000\t3.000000\t6.000000\t2.000000\tnull\tnull\t\n");
    std::vector<std::string> l = lines(readAll(path));
    for (const std::string& line : l) EXPECT_EQ(cellsOf(line), 6) << line;

    ZStr* read = readDataFile(path.c_str());
    ImportSurvey s;
    ASSERT_EQ(surveyImportData(read, kImportTraces, &s), 1);
    // The lines are freed before the survey's results are checked, so the titles and sigmas it
    // holds must be its own copies.
    zStrDelete(read);
    EXPECT_EQ(s.maxDataLineCols, 6);
    EXPECT_EQ(s.sigmaLine, 0);
    EXPECT_EQ(s.labelsLine, 1);
    EXPECT_EQ(listed(s.dataColTitles), (std::vector<std::string>{"Time", "A", "B", "sigma", "Time", "C"}));
    // The sigma cells line up one to one with the titles above: the label falls on the first Time
    // column and 0.25 on A, so a trace's average is found by its column number.
    EXPECT_EQ(listed(s.dataAvgSigma), (std::vector<std::string>{"Sigma", "0.25", "*", "*", "*", "*"}));
    // The sigma line comes first in the file but must not be taken for free header text.
    EXPECT_EQ(s.headerText, nullptr);
}
