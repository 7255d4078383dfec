// The fit report in the running program: the model report of a reference fit compared line
// by line with a file written by hand from the report's format; the weighting profile
// named; a file that cannot be written; link groups of the model's own numbers; more
// fitted parameters than any fixed heading would hold; no degrees of freedom; the report
// moved beside the figures when the plotting bridge is there, and the analytic series
// report with its drawn figures.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <cstring>
#include <string>
#include <vector>

#include "../kin/python_fixture.h"
#include "_kin.h"
#include "cpui_datafit.h"
#include "cpui_status.h"
#include "fit_results_model.h"
#include "kin_options.h"
#include "kin_python.h"
#include "kin_tuning.h"
#include "main.h"
#include "read_all.h"
#include "screen_harness.h"
#include "zmsg.h"
#include "zui.h"

namespace {

std::vector<std::string> lines(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> out;
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
}

bool exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// The plotting bridge finds no interpreter while this lives.
struct NoPlotter {
    std::string path = getenv("PATH") ? getenv("PATH") : "";
    const char* system = pythonSystemFolders;
    explicit NoPlotter(const std::string& empty) {
        setenv("PATH", empty.c_str(), 1);
        pythonSystemFolders = "";
        pythonForget();
    }
    ~NoPlotter() {
        setenv("PATH", path.c_str(), 1);
        pythonSystemFolders = system;
        pythonForget();
    }
};

void fitterSettings() {
    Kin_fitWhichFitter = 1;
    Kin_fitLevmarBox = Kin_fitLevmarLn = Kin_fitLevmarCycle = Kin_fitLevmarLinear = 0;
    Kin_fitLevmarInitialMu = 0.001;
    Kin_fitLevmarTol1 = Kin_fitLevmarTol2 = 1e-15;
    Kin_fitLevmarTol3 = 1e-20;
}

// Asks for the model report at path, as the save panel's answer does.
void exportModelReport(ScreenHarness& screen, const std::string& path) {
    screen.send("type=Kin_ExportFitResults fitToModel=1 osx=1 filespec='%s'", escapeQuotes(path.c_str(), 1));
    ASSERT_TRUE(screen.settle());
}

// The lines from the one that starts with heading up to the next empty line.
std::vector<std::string> section(const std::vector<std::string>& all, const std::string& heading) {
    std::vector<std::string> out;
    size_t i = 0;
    while (i < all.size() && all[i].rfind(heading, 0) != 0) i++;
    for (; i < all.size() && !all[i].empty(); i++) out.push_back(all[i]);
    return out;
}

// "UTC Time: yyyymmdd hh:mm:ss".
bool utcLine(const std::string& line) {
    const std::string head = "UTC Time: ", shape = "dddddddd dd:dd:dd";
    if (line.size() != head.size() + shape.size() || line.compare(0, head.size(), head)) return false;
    for (size_t i = 0; i < shape.size(); i++) {
        char c = line[head.size() + i];
        if (shape[i] == 'd' ? !isdigit((unsigned char)c) : c != shape[i]) return false;
    }
    return true;
}

std::vector<std::string> words(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> out;
    for (std::string w; in >> w;) out.push_back(w);
    return out;
}

}  // namespace

TEST_F(ScreenTest, ModelReportOfTheReferenceFitMatchesTheHandWrittenFile) {
    ASSERT_TRUE(screen.start());
    NoPlotter none(screen.dir.path);
    fitfix::buildReference();
    ASSERT_EQ(kSystem.experiments.vec[0]->id, 7);
    ASSERT_EQ(kSystem.experiments.vec[1]->id, 8);
    fitterSettings();
    // A quote in the chosen name stays part of the one path.
    std::string path = screen.dir.file("it's the reference.txt");
    exportModelReport(screen, path);

    std::vector<std::string> got = lines(path);
    std::vector<std::string> want = lines(std::string(getenv("KIN_TEST_DATA")) + "/screens/data/fit_report_reference.txt");
    ASSERT_GT(want.size(), 80u);
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); i++) {
        if (want[i] == "UTC Time: {UTC}") {
            EXPECT_TRUE(utcLine(got[i])) << got[i];
            continue;
        }
        std::string line = want[i] == "Version : {VERSION}" ? std::string("Version : ") + getVersionString() : want[i];
        EXPECT_EQ(got[i], line) << "line " << i + 1;
    }
    // Without the plotting bridge the report is the chosen file itself; its folder is kept.
    EXPECT_FALSE(exists(screen.dir.file("Text & cfg files")));
    EXPECT_NE(std::string(options.getS("Kin_outputFitPath", "")).find(screen.dir.path), std::string::npos);
    EXPECT_EQ(screenMessageBox("File Save Error"), nullptr);
}

// A fit weighed by an experiment's custom weighting profile says so under its statistics.
TEST_F(ScreenTest, ModelReportNamesTheWeightingProfile) {
    ASSERT_TRUE(screen.start());
    NoPlotter none(screen.dir.path);
    fitfix::buildReference();
    fitterSettings();
    KineticExperiment* second = lastModelFit.fitSystem->experiments.vec[1];
    second->viewInfo.putI("customWeightingProfile", 1);
    second->weightingProfile.init(1, 0, 0, 0);
    double w = 0.5;
    second->weightingProfile.add(0.0, &w, nullptr, nullptr);
    std::string path = screen.dir.file("weighted.txt");
    exportModelReport(screen, path);
    std::vector<std::string> got = lines(path);
    auto sigma = std::find(got.begin(), got.end(), "Computed Sigma  : 0.25000");
    ASSERT_NE(sigma, got.end());
    ASSERT_NE(sigma + 1, got.end());
    EXPECT_EQ(*(sigma + 1), "Weighting       : residuals times the square root of the custom weighting profile on Exp2");
}

TEST_F(ScreenTest, ReportThatCannotBeWrittenShowsTheSaveErrorBox) {
    ASSERT_TRUE(screen.start());
    NoPlotter none(screen.dir.path);
    fitfix::buildReference();
    std::string path = screen.dir.file("no such folder/fit.txt");
    exportModelReport(screen, path);
    ZUI* box = screenMessageBox("File Save Error");
    ASSERT_NE(box, nullptr);
    EXPECT_NE(screenMessageBoxText(box).find(path), std::string::npos) << screenMessageBoxText(box);
    EXPECT_FALSE(exists(path));

    // An empty name (a cancelled panel) writes nothing and says nothing more.
    screen.send("type=Kin_ExportFitResults fitToModel=1 filespec=''");
    ASSERT_TRUE(screen.settle());
    EXPECT_FALSE(exists(screen.dir.file("no such folder")));
}

TEST_F(ScreenTest, ReportWritesLinkGroupsOfAnySizeAsTextAndNoDivisionByZeroDegreesOfFreedom) {
    ASSERT_TRUE(screen.start());
    NoPlotter none(screen.dir.path);
    fitfix::buildReference();
    // The model's own groups start at 100; a user group past nine uses the next characters.
    struct Case {
        int group;
        const char* shown;
    };
    const Case cases[] = {{100, "100"}, {131, "131"}, {11, ":"}, {2, "1"}};
    for (const Case& c : cases) {
        fitfix::setGroup(0, c.group);
        fitfix::setGroup(1, c.group);
        lastModelFit.dof = 0;
        std::string path = screen.dir.file("groups.txt");
        exportModelReport(screen, path);
        std::string text = readAll(path);
        for (unsigned char ch : text) ASSERT_TRUE(ch == '\n' || (ch >= 32 && ch < 127)) << "byte " << (int)ch;
        std::vector<std::string> rates = section(lines(path), "A = B");
        ASSERT_GE(rates.size(), 2u);
        std::vector<std::string> forward = words(rates[0]);
        // "A = B k+1 <group> 2 <error> <percent> (4)"
        ASSERT_EQ(forward.size(), 9u) << rates[0];
        EXPECT_EQ(forward[4], c.shown);
        EXPECT_EQ(forward[8], "(4)");
        // Without degrees of freedom: no quotient and the errors as the fit gave them.
        EXPECT_NE(text.find("Chi2 / DoF      : n/a\n"), std::string::npos);
        EXPECT_EQ(text.find("inf"), std::string::npos);
        EXPECT_EQ(text.find("Errors are multiplied"), std::string::npos);
        EXPECT_EQ(forward[6], "0.1");
    }
}

TEST_F(ScreenTest, CovarianceTableHoldsEveryFittedParameterWhateverTheirNumber) {
    ASSERT_TRUE(screen.start());
    NoPlotter none(screen.dir.path);
    fitfix::buildModel("A = B", 1, "B", 1);
    const int n = 70;
    std::vector<std::string> names;
    for (int i = 0; i < n; i++) names.push_back("p" + std::to_string(i) + (i == 69 ? "_a_long_name" : ""));
    std::vector<fitfix::Param> params;
    for (const std::string& s : names) params.push_back({s.c_str(), 1.0, 0.1, 0, CT_FREE});
    std::vector<double> covariance((size_t)(n * n), 0.0);
    for (int r = 0; r < n; r++)
        for (int c = 0; c < n; c++) covariance[(size_t)(r * n + c)] = r == c ? 0.5 : -0.25;
    fitfix::makeFit(lastModelFit, FT_MODEL, params, covariance, 200, 130, 100);
    std::string path = screen.dir.file("many.txt");
    exportModelReport(screen, path);

    std::vector<std::string> all = lines(path);
    size_t at = 0;
    while (at < all.size() && all[at] != "Covariance Matrix") at++;
    ASSERT_LT(at + 4 + n, all.size() + 1);
    std::vector<std::string> heading = words(all[at + 2]);
    EXPECT_EQ(heading, names);
    EXPECT_EQ(all[at + 3], std::string(85, '-'));
    for (int r = 0; r < n; r++) {
        std::vector<std::string> row = words(all[at + 4 + (size_t)r]);
        ASSERT_EQ(row.size(), (size_t)r + 2) << "row " << r;
        EXPECT_EQ(row[0], names[(size_t)r]);
        for (int c = 1; c <= r; c++) EXPECT_EQ(row[(size_t)c], "-0.25");
        EXPECT_EQ(row[(size_t)r + 1], "+0.5");
    }
}

// An undetermined parameter's row and column of the covariance have no number ("n/a", never
// "nan"); the others keep theirs.
TEST_F(ScreenTest, CovarianceOfAnUndeterminedParameterIsNotANumber) {
    ASSERT_TRUE(screen.start());
    NoPlotter none(screen.dir.path);
    fitfix::buildModel("A = B", 1, "B", 1);
    std::vector<fitfix::Param> params = {{"p0", 1.0, 0.1, 0, CT_FREE}, {"p1", 2.0, NAN, 0, CT_FREE},
                                         {"p2", 3.0, 0.1, 0, CT_FREE}};
    std::vector<double> covariance = {0.5, NAN, -0.25, NAN, NAN, NAN, -0.25, NAN, 0.5};
    fitfix::makeFit(lastModelFit, FT_MODEL, params, covariance, 200, 197, 100);
    std::string path = screen.dir.file("undetermined.txt");
    exportModelReport(screen, path);
    std::vector<std::string> all = lines(path);
    size_t at = 0;
    while (at < all.size() && all[at] != "Covariance Matrix") at++;
    ASSERT_LT(at + 7, all.size() + 1);
    std::vector<std::vector<std::string>> want = {{"p0", "+0.5"}, {"p1", "n/a", "n/a"}, {"p2", "-0.25", "n/a", "+0.5"}};
    for (size_t r = 0; r < want.size(); r++) EXPECT_EQ(words(all[at + 4 + r]), want[r]) << all[at + 4 + r];
}

TEST_F(ScreenTest, WithThePlottingBridgeTheReportGoesBesideTheFiguresAndTheSeriesIsDrawn) {
    ASSERT_TRUE(screen.start());
    // The bridge finds an interpreter with matplotlib through the user's start-up file.
    std::string folder = pyfix::matplotlibFolder();
    if (folder.empty()) GTEST_SKIP() << "no python3 with matplotlib";
    std::ofstream(screen.home + "/.profile") << "export PATH=\"" << folder << ":$PATH\"\n";
    pythonForget();
    ASSERT_EQ(pythonInitialize(), 1);
    // A concentration series of three "A = B" experiments, each fitted with one exponential.
    fitfix::buildModel("A = B", 1, "B", 1);
    int a = kSystem.reagentFindByName("A");
    kSystem.addSeriesExperiment(0, a, 0, 0);
    kSystem.addSeriesExperiment(0, a, 0, 0);
    kSystem.allocParameterInfo(nullptr);
    const double conc[] = {1, 2, 4};
    for (int i = 0; i < 3; i++) kSystem.paramSetIC(i, a, conc[i]);
    kSystem.compile();
    renameExperiments(kSystem);
    ASSERT_NE(kSystem.experiments.vec[1]->getPrimarySeriesParameterInfo(), nullptr);
    fitfix::makeFit(globalFit, 2, {{"a1", 1, 0.1, 0, CT_FREE}, {"b1", 3, 0.2, 1, CT_FREE}, {"a0", 0.5, 0, 0, CT_FREE}},
                    {0.01, 0, 0, 0, 0.04, 0, 0, 0, 0}, 30, 27, 27);
    KineticSystem* sys = globalFit.fitSystem;
    for (int i = 0; i < 3; i++) {
        FitData& f = sys->experiments.vec[i]->fitData;
        f.clear();
        for (const char* p : {"a1", "b1", "a0"}) {
            ASSERT_EQ(f.addParameter(p, 1, 0, CT_FREE), 1);
            f.paramByName(p)->covarStdError = 0.1;
        }
        f.paramByName("b1")->bestFitVal = 1.5 * conc[i];
        f.paramByName("a1")->bestFitVal = 0.2 * (i + 1);
        f.paramByName("a0")->bestFitVal = 0.5;
        f.paramByName("a0")->covarStdError = 0;
        double* v = nullptr;
        f.createParamVectorFromParams(&v, 1);
        free(v);
        f.dof = 9;
        f.chi2 = 36;  // errors doubled
        f.sigma = 0.1;
    }
    // The export button of an analytic fit opens the export dialog, its axis labels taken
    // from the selected experiment into the project's settings.
    experimentSelected = 0;
    KineticExperiment* selected = kSystem.experiments.vec[0];
    selected->viewInfo.putS("exportSimEPSAxis1Label", "Time (ms)");
    std::string xKey = "exp" + std::to_string(selected->id) + "_exportExpAfit_x_label";
    screen.send("type=Kin_ExportFitResultsAs");
    ASSERT_TRUE(screen.settle());
    EXPECT_EQ(std::string(projectOptions.getS(xKey.c_str(), "")), "Time (ms)");
    EXPECT_FALSE(options.has(xKey.c_str()));
    EXPECT_EQ(screen.propI("exportData2Dialog", "hidden", -1), 0);
    EXPECT_NE(screen.prop("exportData2Dialog/exportButton", "sendMsg").find("Kin_ExportFitResults"), std::string::npos);
    screen.send("type=zuiDialogClose dialogName=exportData2Dialog");
    ASSERT_TRUE(screen.settle());

    std::string out = screen.dir.file("out");
    mkdir(out.c_str(), 0777);
    std::string chosen = out + "/fit.txt";
    statusLineClear();
    screen.send("type=Kin_ExportFitResults filespec='%s' plotcfg=none", escapeQuotes(chosen.c_str(), 1));
    ASSERT_TRUE(screen.settle());
    // The report goes where the user pointed, the figures beside it: the status line says
    // in which folder and how many files, and the trace names the report and the figures.
    std::string status = statusLineText();
    EXPECT_EQ(status.rfind("Fit report written: ", 0), 0u) << status;
    EXPECT_NE(status.find(" files in "), std::string::npos) << status;
    std::string trace = screen.traceLog();
    for (const char* written : {"/fit.txt", "/fit.rate.eps", "/fit.amp.eps"})
        EXPECT_NE(trace.find(out + written), std::string::npos) << written;

    std::string report = chosen;
    ASSERT_TRUE(exists(report));
    EXPECT_FALSE(exists(out + "/Text & cfg files/fit.txt"));
    std::vector<std::string> all = lines(report);
    size_t at = 0;
    while (at < all.size() && all[at] != "Series Summary:") at++;
    ASSERT_LT(at + 5, all.size());
    EXPECT_EQ(all[at + 2], "Conc\ta1\tsigma\tb1\tsigma\ta0\tsigma\t");
    EXPECT_EQ(all[at + 3], "1\t0.2\t0.2\t1.5\t0.2\t0.5\tND");
    EXPECT_EQ(all[at + 4], "2\t0.4\t0.2\t3\t0.2\t0.5\tND");
    EXPECT_EQ(all[at + 5], "4\t0.6\t0.2\t6\t0.2\t0.5\tND");
    // Each member's section names its concentration and its doubled errors.
    EXPECT_NE(readAll(report).find("Concentration 2\nErrors were multiplied by 2"), std::string::npos);
    // The rate and amplitude figures through the bridge, beside the chosen file.
    for (const char* eps : {"/fit.rate.eps", "/fit.amp.eps"}) {
        std::string figure = readAll(out + eps);
        EXPECT_EQ(figure.substr(0, 4), "%!PS") << eps << "\n" << screen.userFile("python.log");
    }
}

TEST_F(ScreenTest, ExportButtonAsksForTheFileAndWritesTheModelReportThere) {
    ASSERT_TRUE(screen.start());
    NoPlotter none(screen.dir.path);
    fitfix::buildReference();
    std::string chosen = screen.dir.file("lab notes; type=Kin_Quit.txt");
    setenv("KIN_FILE_PANEL_ANSWER", chosen.c_str(), 1);
    statusLineClear();
    screen.send("type=Kin_ExportFitResultsAs fitToModel=1");
    ASSERT_TRUE(screen.settle());
    unsetenv("KIN_FILE_PANEL_ANSWER");
    // The status block keeps the file's name (a long folder loses its middle); the trace
    // has the whole path.
    std::string status = statusLineText();
    EXPECT_EQ(status.rfind("Fit report written: ", 0), 0u) << status;
    EXPECT_EQ(status.substr(status.size() - strlen("lab notes; type=Kin_Quit.txt")), "lab notes; type=Kin_Quit.txt");
    EXPECT_NE(screen.traceLog().find("Fit report written: " + chosen), std::string::npos);
    std::string text = readAll(chosen);
    EXPECT_NE(text.find("Experiments     : Exp 1, Exp 2\n"), std::string::npos);
    EXPECT_NE(text.find("\nRATE-CONSTANTS\nk+1 2 0.2\n"), std::string::npos);

    // A cancelled panel writes nothing.
    std::remove(chosen.c_str());
    setenv("KIN_FILE_PANEL_ANSWER", "", 1);
    screen.send("type=Kin_ExportFitResultsAs fitToModel=1");
    ASSERT_TRUE(screen.settle());
    unsetenv("KIN_FILE_PANEL_ANSWER");
    EXPECT_FALSE(exists(chosen));
}

TEST_F(ScreenTest, RepositoryReportKeepsAQuotedFileNameWholeAndHasNoQuotientWithoutDegreesOfFreedom) {
    ASSERT_TRUE(screen.start());
    NoPlotter none(screen.dir.path);
    fitfix::buildModel("A = B", 1, "B", 1);
    fitfix::makeFit(repoFit, 2, {{"a1", -0.8, 0.01, 0, CT_FREE}, {"b1", 2.5, 0, 1, CT_FREE}, {"c", 0.75, 0.004, 0, CT_FREE}},
                    {1e-4, 0, 0, 0, 0, 0, 0, 0, 1.6e-5}, 3, 0, 0.5);
    // The repository's scratch system: its experiment is none of the model's.
    repoFit.fitSystem->experiments.vec[0]->id = 99;
    // A name that would end the value and add a key and a message if it were not escaped.
    std::string path = screen.dir.file("it's' plotcfg='x'; type=Kin_Quit.txt");
    screen.send("type=Kin_ExportRepoFitResults filespec='%s' plotcfg=''", escapeQuotes(path.c_str(), 1));
    ASSERT_TRUE(screen.settle());
    std::vector<std::string> all = lines(path);
    ASSERT_FALSE(all.empty()) << path;
    std::vector<std::string> want = {"Total Chi2   : 0.5",
                                     "Experiment   : (None - Fitting Repository Data)",
                                     "",
                                     "chi = 0.707107, chisq/dof = n/a  sigma = 0.250000",
                                     "",
                                     "Param\tValue\tStdErr",
                                     "a1\t-0.8\t0.01",
                                     "b1\t2.5\tND",
                                     "c\t0.75\t0.004",
                                     "",
                                     "Covariance Matrix:",
                                     "",
                                     "\ta1\tb1\tc\t",
                                     "a1\t0.0001\t",
                                     "b1\t0\t0\t",
                                     "c\t0\t0\t1.6e-05\t"};
    size_t at = 0;
    while (at < all.size() && all[at].rfind("Total Chi2", 0) != 0) at++;
    ASSERT_LE(at + want.size(), all.size());
    for (size_t i = 0; i < want.size(); i++) EXPECT_EQ(all[at + i], want[i]) << "line " << at + i + 1;
    EXPECT_NE(readAll(path).find("Fit Domain   : 1 data traces.\n"), std::string::npos);
}
