// Tables of the text exports: cell widths, tabs, NaN padding, shared time columns,
// wide name lines, failed writes and experiment names.
#include <gtest/gtest.h>

#include <cstdio>
#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "../common/scratch_folder.h"
#include "kin_export_sim.h"
#include "kineticbase.h"
#include "kineticbase_trace.h"
#include "export_fixture.h"
#include "kin_system.h"
#include "read_all.h"

using namespace exportfix;

namespace {

// A one-row trace with values v at times t.
struct OwnedTraces {
    // The struct owns every trace in this list and deletes them at the end of the test, so a trace
    // made by add must not be handed to another owner. v needs at least as many values as t,
    // because the loop in add reads v[i] for each time.
    std::vector<KineticTrace*> list;
    ~OwnedTraces() {
        for (KineticTrace* t : list) delete t;
    }
    KineticTrace* add(const std::vector<double>& t, const std::vector<double>& v) {
        KineticTrace* tr = new KineticTrace(1, (int)t.size() + 1);
        for (size_t i = 0; i < t.size(); i++) {
            double x = v[i];
            tr->add(t[i], &x, 0, 0);
        }
        list.push_back(tr);
        return tr;
    }
};

// printTraces writes to a FILE*, so the table goes through a temporary file that vanishes at
// fclose; the text has to be read before that. *columns receives the value printTraces returns.
std::string printToText(const std::vector<KineticTrace*>& traces, int* columns) {
    FILE* f = tmpfile();
    *columns = printTraces(traces, f, 0.0, 0);
    std::string s = readAll(f);
    fclose(f);
    return s;
}

}  // namespace

TEST(ExportTable, FixedWidthCellsShareTimeAndPadShortColumnsWithNaN) {
    // The export switches set below are globals shared by all the tests, so keep is declared
    // before the first of them is changed.
    ExportFlags keep;
    Kin_simExportUseTabs = 0;
    Kin_simExportHeader = 1;
    OwnedTraces tr;
    tr.add({0, 1, 2}, {1.5, 2.5, 3.5});
    tr.add({0, 1, 2}, {10, 20, 30});  // same times: no second time column
    tr.add({0, 5}, {7, 8});           // own times, one row short
    int cols = 0;
    std::string text = printToText(tr.list, &cols);
    // The count covers value columns alone: the table has five columns, but its two time columns
    // are left out.
    EXPECT_EQ(cols, 3);
    // Pads a text to the 13 characters of a cell. resize would also cut a longer text, so this
    // helper suits only texts of up to 13 characters.
    auto cell = [](const char* s) {
        std::string c(s);
        c.resize(13, ' ');
        return c;
    };
    // The third trace has times of its own, 0 and 5, and so brings a second time column. It has
    // run out by the third row, where both its time and its value become NaN. Without an
    // exportName a column is called S plus its place in the list, from S0.
    std::string expected = cell("Time") + cell("S0") + cell("S1") + cell("Time") + cell("S2") + "\n" +
                           cell("0") + cell("1.5") + cell("10") + cell("0") + cell("7") + "\n" +
                           cell("1") + cell("2.5") + cell("20") + cell("5") + cell("8") + "\n" +
                           cell("2") + cell("3.5") + cell("30") + cell("NaN") + cell("NaN") + "\n";
    EXPECT_EQ(text, expected);
}

TEST(ExportTable, TabsEndEveryCellAndExportNameWins) {
    ExportFlags keep;
    Kin_simExportUseTabs = 1;
    Kin_simExportHeader = 1;
    OwnedTraces tr;
    KineticTrace* a = tr.add({0, 0.1}, {1.0 / 3.0, 2});
    a->attributes.putS("exportName", "S1a");
    int cols = 0;
    std::string text = printToText(tr.list, &cols);
    // The last cell of a line ends with a tab too, before the line break. 1/3 appears with 16
    // digits and 0.1 as plain 0.1, so a value gets as many digits as it needs to read back and no
    // more.
    EXPECT_EQ(text, "Time\tS1a\t\n0\t0.3333333333333333\t\n0.1\t2\t\n");
}

TEST(ExportTable, NumbersReadBackExactlyAndLongCellsStaySeparated) {
    ExportFlags keep;
    Kin_simExportUseTabs = 0;
    // The header stays off so that the first line is already numbers and the extraction below can
    // start at once.
    Kin_simExportHeader = 0;
    OwnedTraces tr;
    // Times 1e-6 apart and a value past six digits: rounding would merge or change them.
    std::vector<double> times = {100.000001, 100.000002}, values = {1.0 / 3.0, 1234567.0};
    tr.add(times, values);
    int cols = 0;
    std::string text = printToText(tr.list, &cols);
    ASSERT_EQ(cols, 1);
    std::istringstream lines(text);
    for (size_t r = 0; r < times.size(); r++) {
        double t = 0, v = 0;
        ASSERT_TRUE(lines >> t >> v) << text;
        // The comparison is exact on purpose: with six digits both times would print as 100 and
        // 1234567 as 1.23457e+06, which a tolerance could hide.
        EXPECT_EQ(t, times[r]);
        EXPECT_EQ(v, values[r]);
    }
    // A number wider than its cell is followed by a blank; a short one fills 13 characters.
    EXPECT_EQ(text.substr(0, text.find('\n')), "100.000001   0.3333333333333333 ");
}

TEST(ExportTable, ThreeHundredColumnsWriteAWholeNamesLine) {
    ExportFlags keep;
    Kin_simExportUseTabs = 1;
    Kin_simExportHeader = 1;
    OwnedTraces tr;
    for (int i = 0; i < 400; i++)
        tr.add({0}, {double(i)})->attributes.putS("exportName", "a_rather_long_column_name");
    int cols = 0;
    std::string text = printToText(tr.list, &cols);
    EXPECT_EQ(cols, 400);
    std::string first = text.substr(0, text.find('\n'));
    // All traces share the time 0, so there is one time column. The line has 5 characters for
    // "Time" and its tab, then 400 times 25 + 1 for the names: 10405, far beyond a 4096-byte
    // buffer.
    EXPECT_GT(first.size(), 4096u);
    // One tab for the time column and one for each of the 400 names; a cut line would have fewer.
    EXPECT_EQ(std::count(first.begin(), first.end(), '\t'), 401);
}

TEST(ExportTable, FailedWriteIsReportedAsFailure) {
    ExportFlags keep;
    OwnedTraces tr;
    std::vector<double> t(2000), v(2000, 1.0);
    for (int i = 0; i < 2000; i++) t[i] = i;
    tr.add(t, v);
    // /dev/full opens normally but refuses each write with "no space left". The 2000 rows make the
    // output large enough to be written out while the table is still being printed.
    FILE* full = fopen("/dev/full", "w");
    ASSERT_TRUE(full);
    int cols = printTraces(tr.list, full, 0.0, 0);
    int flushed = fflush(full);
    fclose(full);
    EXPECT_TRUE(cols < 0 || flushed != 0);
    // printTraces has to report the failure itself with -1, even where the caller never looks at
    // fflush or fclose.
    EXPECT_EQ(cols, -1);

    ScratchFolder dir;
    std::string missing = dir.file("no_such_folder/out.txt");
    // exportTracesTable answers 1 for success and 0 for failure, unlike printTraces with its
    // column count. Opening a file does not create its folder, so this path must fail.
    EXPECT_EQ(exportTracesTable(missing.c_str(), tr.list, 0.0, 0), 0);
    std::string good = dir.file("out.txt");
    EXPECT_EQ(exportTracesTable(good.c_str(), tr.list, 0.0, 0), 1);
    std::ifstream in(good);
    std::string line;
    std::getline(in, line);
    // Only the name is compared, because this test does not set whether a tab or blanks follow it.
    EXPECT_EQ(line.substr(0, 4), "Time");
}

TEST(ExportNames, TrailingLetterOfSeriesMemberIsDropped) {
    KineticSystem system;
    KineticExperiment e(&system);
    struct Case {
        const char* name;
        const char* simple;
    } cases[] = {{"3b", "3"}, {"3", "3"}, {"", ""}, {"a", ""}, {"Run12", "Run12"}};
    for (const Case& c : cases) {
        e.viewInfo.putS("name", c.name);
        // One letter at the end is removed, so "3b" gives "3" and "a" gives an empty text, while
        // "Run12" ends in a digit and stays whole.
        EXPECT_STREQ(simpleExperimentName(&e), c.simple) << c.name;
    }
    KineticExperiment unnamed(&system);
    // A missing name differs from an empty one: the empty name above stays empty, the missing one
    // gives "(Unknown)".
    EXPECT_STREQ(simpleExperimentName(&unnamed), "(Unknown)");
}

#include "kin_tuning.h"
#include "model_fit_fixture.h"

TEST(ExportMeasured, TwoMastersShareTimesAndNameTheirExperiments) {
    ExportFlags keep;
    Kin_simExportUseTabs = 1;
    Kin_simExportHeader = 1;
    KineticSystem s;
    modelfit::buildAB(s, {1.0, 2.0}, 1.0, 0.5);
    modelfit::setMeasured(s.experiments.vec[0], 0, modelfit::makeTrace({0, 1}, {1, 0.5}));
    modelfit::setMeasured(s.experiments.vec[1], 0, modelfit::makeTrace({0, 1}, {2, 1}));
    FILE* f = tmpfile();
    // The pointer starts out non-null, so the check for nullptr below proves that printMeasured
    // sets it even when there are no indices to report.
    char* indices = (char*)"unset";
    int cols = printMeasured(s, f, 0.5, 0, &indices, 0);
    std::string text = readAll(f);
    fclose(f);
    EXPECT_EQ(cols, 2);
    EXPECT_EQ(indices, nullptr);
    // The offset 0.5 is subtracted from the times, so 0 and 1 become -0.5 and 0.5. With two
    // experiments an extra line above the names tells whose column is whose, with a blank over the
    // time column.
    EXPECT_EQ(text,
              " \tExperiment0\tExperiment1\t\n"
              "Time\tS1\tS1\t\n"
              "-0.5\t1\t2\t\n"
              "0.5\t0.5\t1\t\n");
}

TEST(ExportMeasured, NoDataPrintsNothing) {
    KineticSystem s;
    modelfit::buildAB(s, {1.0}, 1.0, 0.5);
    FILE* f = tmpfile();
    char* indices = 0;
    EXPECT_EQ(printMeasured(s, f, 0.0, 1, &indices, 1), 0);
    // The stream still stands at its start, so not even a header line was written for a system
    // without measured data.
    EXPECT_EQ(ftell(f), 0);
    EXPECT_EQ(indices, nullptr);
    fclose(f);
}

TEST(ExportSimulation, OneObservableWithoutDataGivesSimulationAndInfo) {
    ExportFlags keep;
    Kin_simExportUseTabs = 1;
    Kin_simExportHeader = 1;
    Kin_PlotDuvAvoviBoundsTraces = 1;
    Kin_PlotBestModelFit = 1;
    TevrolSystem s;
    modelfit::buildAB(s, {1.0}, 1.0, 0.5, 5.0);
    s.viewInfo.putS("filename", "proj.kin");
    KineticExperiment* e = s.experiments.vec[0];
    // The letter is there to be dropped: the info line below speaks of experiment "3".
    e->viewInfo.putS("name", "3b");
    e->viewInfo.putI("obs0-plot", 1);
    ScratchFolder dir;
    // Leftovers of an earlier export with data: data and weighted residuals go, the
    // plain residuals stay as they were.
    dir.write("run.data.txt", "old");
    dir.write("run.res.txt", "old");
    dir.write("run.resu.txt", "old");
    dir.write("run.fsbounds.txt", "old");
    std::string base = dir.file("run.eps");
    ASSERT_EQ(exportTevrolSimulation(e, base.c_str(), ""), 1);
    std::vector<std::string> info = readLines(dir.file("run.info.txt"));
    ASSERT_GE(info.size(), 1u);
    // The two blanks after the 3 surround the place of the step's name, which stays empty when the
    // whole experiment is shown.
    EXPECT_EQ(info[0], "3  exported from file 'proj.kin'.");
    std::vector<std::string> sim = readLines(dir.file("run.txt"));
    // One header line and 201 samples.
    ASSERT_EQ(sim.size(), 1u + 201u);
    EXPECT_EQ(sim[0], "Time\tS1\t");
    // The last sample lies at the end of the step and follows the closed form of A = B.
    double t = 0, a = 0;
    ASSERT_EQ(sscanf(sim.back().c_str(), "%lf\t%lf", &t, &a), 2);
    EXPECT_NEAR(t, 5.0, 1e-9);
    EXPECT_NEAR(a, modelfit::exactA(1.0, 1.0, 0.5, 5.0), 1e-5);
    EXPECT_FALSE(exists(dir.file("run.data.txt")));
    EXPECT_FALSE(exists(dir.file("run.res.txt")));
    EXPECT_EQ(readLines(dir.file("run.resu.txt")), std::vector<std::string>{"old"});
    // No DuvAvovi result and no SVD overlay: neither file.
    EXPECT_FALSE(exists(dir.file("run.fsbounds.txt")));
    EXPECT_FALSE(exists(dir.file("run.svd.txt")));
    // Without a plot settings file the export makes no "Histograms" folder.
    EXPECT_FALSE(exists(dir.file("Histograms")));
}

// A trace whose weighting was never chosen is fitted with its own sigma: asked for, its
// sigma is exported as when the weighting was set to it.
TEST(ExportMeasured, OwnSigmaGivesSigmaColumnsInThirteenCharacterCells) {
    for (int chosen : {1, 0}) {
        SCOPED_TRACE(chosen ? "weighting chosen" : "weighting never chosen");
        ExportFlags keep;
        Kin_simExportUseTabs = 0;
        Kin_simExportHeader = 1;
        KineticSystem s;
        modelfit::buildAB(s, {1.0}, 1.0, 0.5);
        std::vector<double> sig = {0.25, 0.125};
        KineticTrace* t = modelfit::makeTrace({0, 2}, {1, 0.5}, &sig);
        // The second pass leaves the attribute out altogether, and both passes must give the same
        // table.
        if (chosen) t->attributes.putI("sigmaNormalizeTypeForFit", 1);
        modelfit::setMeasured(s.experiments.vec[0], 0, t);
        FILE* f = tmpfile();
        int cols = printMeasured(s, f, 0.0, 1, 0, 1);
        std::string text = readAll(f);
        fclose(f);
        // The sigma column is not counted, although the table below has three columns with the
        // time.
        EXPECT_EQ(cols, 1);
        auto cell = [](const char* c) {
            std::string x(c);
            x.resize(13, ' ');
            return x;
        };
        EXPECT_EQ(text, cell("Sigma") + cell("*") + cell("*") + "\n" + cell("Time") + cell("S1") +
                            cell("sigma") + "\n" + cell("0") + cell("1") + cell("0.25") + "\n" +
                            cell("2") + cell("0.5") + cell("0.125") + "\n");
    }
}
