// The DuvAvovi text report against a golden file worked out by hand, its edge cases
// (exact fits, nothing within the threshold, incomplete grids) and failed writes.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cmath>
#include <string>

#include "kin_project.h"
#include "duvavovi_store_fixture.h"
#include "kin_duvavovi2.h"
#include "repo_fixture.h"

using namespace duvstore;

namespace {

Values v(double k1, double km1) { return {{"k+1", k1}, {"k-1", km1}, {"c", 1}}; }

// Best chi2 1 and colour boundary 1.2, so within means chi2 below 1.2. The grid's
// corner bin is empty and its neighbours lie above twice the best chi2: complete.
void finishedStore(DuvAvoviData& d) {
    setBest(d, v(2, 0.5), 1.0);
    d.chi2Min = 1.0;
    d.chi2Max = 3.0;
    addBoundarySet(d, "k+1", {{v(2, 0.5), 1.0}, {v(1.5, 0.45), 1.1}, {v(2.6, 0.55), 1.15}, {v(1, 0.4), 2.0},
                              {v(3, 0.6), 3.0}});
    addBoundarySet(d, "k-1", {{v(2, 0.5), 1.0}, {v(2.2, 0.42), 1.05}, {v(1.8, 0.58), 1.3}});
    addGrid(d, "k+1", "k-1", 3, 1, 4, 0.2, 0.8,
            {{v(1.5, 0.3), 1.18}, {v(2.5, 0.3), 1.6}, {v(3.5, 0.3), 2.5},
             {v(1.5, 0.5), 1.5}, {v(2.5, 0.5), 2.0}, {v(3.5, 0.5), 2.4},
             {v(1.5, 0.7), 2.2}, {v(2.5, 0.7), 3.0}});
    FitSet& n = d.normalizedBoundaryFitSet;
    n.properties.putD("max_k+1", 2.5);
    n.addFit(makeFit(v(1.0, 0.8), 1.0), 0);
    n.addFit(makeFit(v(0.6, 0.9), 1.1), 0);
}

// kin/data/duvavovi_report.txt: the report of finishedStore, worked out by hand from its values.
std::string golden() {
    const char* root = getenv("KIN_TEST_DATA");
    return readAll(std::string(root ? root : "tests") + "/kin/data/duvavovi_report.txt");
}

// The lines of text from the one that starts with first up to the next empty line.
std::string block(const std::string& text, const std::string& first) {
    size_t at = text.find(first);
    if (at == std::string::npos) return "";
    size_t end = text.find("\n\n", at);
    return text.substr(at, end == std::string::npos ? std::string::npos : end + 1 - at);
}

std::string cells(std::initializer_list<const char*> texts) {
    std::string out;
    char cell[64];
    for (const char* t : texts) {
        snprintf(cell, sizeof cell, "%-13s", t);
        out += cell;
    }
    return out + "\n";
}

// The report written with every write past limit bytes failing (for a child process).
int saveWithFileSizeLimit(DuvAvoviData& d, const std::string& path, rlim_t limit) {
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit l;
    l.rlim_cur = l.rlim_max = limit;
    setrlimit(RLIMIT_FSIZE, &l);
    return d.saveText(path.c_str());
}

struct DuvAvoviReport : testing::Test {
    ScratchFolder dir;
    DuvAvoviData d;
    double cb = projectOptions.getD("duvavoviColorBoundary", 1.2);
    void SetUp() override { projectOptions.putD("duvavoviColorBoundary", 1.2); }
    void TearDown() override { projectOptions.putD("duvavoviColorBoundary", cb); }
    std::string report() {
        std::string p = dir.file("report.txt");
        EXPECT_EQ(d.saveText(p.c_str()), 1);
        return readAll(p);
    }
};

}  // namespace

TEST_F(DuvAvoviReport, FinishedStoreMatchesTheGoldenFile) {
    finishedStore(d);
    std::string want = golden();
    ASSERT_FALSE(want.empty());
    auto record = [&]() {
        std::string p = dir.file("store.bin");
        FILE* f = fopen(p.c_str(), "wb");
        EXPECT_NE(f, nullptr);
        EXPECT_EQ(d.saveBinary(f), 1);
        fclose(f);
        return readAll(p);
    };
    std::string before = record();
    std::string got = report();
    EXPECT_EQ(got, want);
    EXPECT_NE(got.find("\n" + std::string(73, '=') + "\n"), std::string::npos);
    // The report sorts lists of its own: the store keeps its order, and a project saved
    // after a report holds the same bytes as before it.
    EXPECT_DOUBLE_EQ(d.boundaryFitSet("k-1")->ppFitData[0]->paramByName("k-1")->bestFitVal, 0.5);
    EXPECT_EQ(record(), before);
}

TEST_F(DuvAvoviReport, NothingWithinTheThresholdShowsTheEmptyExtremes) {
    finishedStore(d);
    d.bestFit.chi2 = 0.5;  // every fit now lies beyond 1.2 x 0.5
    std::string got = report();
    EXPECT_EQ(block(got, "parameter"), cells({"parameter", "best-fit", "lower", "upper"}) +
                                           cells({"k+1", "2", "1e+100", "-1e+100"}) +
                                           cells({"k-1", "0.5", "1e+100", "-1e+100"}) +
                                           cells({"c", "1", "1e+100", "-1e+100"}));
    EXPECT_EQ(block(got, "Fits within"), "Fits within minChi2/Chi2 threshold: 0.8333\n" +
                                             cells({"k+1", "k-1", "c", "minChi2/Chi2"}));
}

TEST_F(DuvAvoviReport, IncompleteGridAndSingleParameterGiveNoTwoDimensionalTable) {
    finishedStore(d);
    // The empty corner's neighbour (2.5, 0.5) now lies within twice the best chi2.
    GridSet* g = d.gridFitSet("k+1", "k-1");
    for (int i = 0; i < g->fitCount; i++)
        if (g->ppFitData[i]->chi2 == 2.0) g->ppFitData[i]->chi2 = 1.9;
    std::string got = report();
    EXPECT_NE(got.find("2D TABLES\n\n\nNORMALIZED FWDRATE TABLES\n"), std::string::npos);
    EXPECT_EQ(got.find("k-1 vs k+1"), std::string::npos);

    DuvAvoviData one;
    setBest(one, {{"k+1", 2}, {"c", 1}}, 1.0);
    addBoundarySet(one, "k+1", {{{{"k+1", 2}, {"c", 1}}, 1.0}});
    std::string p = dir.file("one.txt");
    ASSERT_EQ(one.saveText(p.c_str()), 1);
    std::string text = readAll(p);
    EXPECT_EQ(text.substr(0, 13), "PARAMCOUNT 1\n");
    EXPECT_NE(text.find("2D TABLES\n\n\nNORMALIZED FWDRATE TABLES\n"), std::string::npos);
}

TEST_F(DuvAvoviReport, ExactFitIsReportedWithRatiosOfOne) {
    // Exact data: the best fit and a grid fit reach chi2 0 (this used to end the program).
    setBest(d, v(2, 0.5), 0.0);
    d.chi2Min = 0.0;
    d.chi2Max = 1.0;
    addBoundarySet(d, "k+1", {{v(2, 0.5), 0.0}, {v(2.5, 0.5), 1e-3}});
    addBoundarySet(d, "k-1", {{v(2, 0.5), 0.0}});
    addGrid(d, "k+1", "k-1", 1, 1.5, 2.5, 0.25, 0.75, {{v(2, 0.5), 0.0}});
    // As a load or a run sets it: round trip the store through its record.
    std::string rec = dir.file("store");
    ASSERT_EQ(saveTo(rec, [&](FILE* f) { return d.saveBinary(f); }), 1);
    DuvAvoviData e;
    ASSERT_EQ(loadFrom(rec, [&](FILE* f) { return e.loadBinary(f); }), 1);
    EXPECT_GT(e.chi2Floor, 0);
    std::string p = dir.file("exact.txt");
    ASSERT_EQ(e.saveText(p.c_str()), 1);
    std::string got = readAll(p);
    std::string oneD = block(got, "k+1          minChi2/Chi2");
    std::string head = "k+1          minChi2/Chi2\n" + cells({"2", "1"}) + "2.5          ";
    ASSERT_EQ(oneD.substr(0, head.size()), head);
    EXPECT_LT(atof(oneD.c_str() + head.size()), 1e-20);  // a worse fit against an exact one
    EXPECT_EQ(block(got, "Fits within"), "Fits within minChi2/Chi2 threshold: 0.8333\n" +
                                             cells({"k+1", "k-1", "c", "minChi2/Chi2"}) +
                                             cells({"2", "0.5", "1", "1"}) + cells({"2", "0.5", "1", "1"}));
    EXPECT_NE(got.find(cells({"0.5", "1"})), std::string::npos) << got;  // the grid's one bin
    EXPECT_EQ(got.find("inf"), std::string::npos);
    EXPECT_EQ(got.find("nan"), std::string::npos);
}

TEST_F(DuvAvoviReport, FailedWritesFailTheReportAndKeepTheOldFile) {
    finishedStore(d);
    testing::internal::CaptureStdout();
    EXPECT_EQ(d.saveText("/dev/full"), 0);
    EXPECT_EQ(d.saveText(dir.file("missing/report.txt").c_str()), 0);
    std::string out = testing::internal::GetCapturedStdout();
    // The trace log names each file and the system's reason.
    EXPECT_NE(out.find("ERROR: The file '/dev/full' could not be saved: No space left on device."), std::string::npos)
        << out;
    EXPECT_NE(out.find("ERROR: The file '" + dir.file("missing/report.txt") +
                       "' could not be saved: No such file or directory."),
              std::string::npos)
        << out;

    // A full disk in a child process: the file size limit makes every write past it fail.
    std::string p = dir.file("kept.txt");
    writeBytes(p, "old report\n");
    EXPECT_EXIT(_exit(saveWithFileSizeLimit(d, p, 100) == 0 ? 3 : 4), testing::ExitedWithCode(3), "");
    EXPECT_EQ(readAll(p), "old report\n");
}
