// The program's unattended run ("-t") from outside, under xvfb-run: a project of known
// truth (two masters, "A + B = C", "C = D", noise of known sigma) is made and saved here,
// the built program runs it and must quit with status 0 after writing the DuvAvovi
// boundaries, the global fit and one fit per master; the global fit lies within three of
// its reported standard errors of the truth and the DuvAvovi boundaries bracket it.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "full_seed_project.h"
#include "read_all.h"
#include "run_program.h"
#include "scratch_folder.h"
#include "selftest_project.h"

namespace fs = std::filesystem;

namespace {

// The "name value stderr" lines of a report's block, up to its first empty line.
std::map<std::string, std::pair<double, double>> block(const std::string& text, const std::string& head) {
    std::map<std::string, std::pair<double, double>> out;
    size_t at = text.find("\n" + head + "\n");
    if (at == std::string::npos) return out;
    std::istringstream in(text.substr(at + head.size() + 2));
    std::string line;
    while (std::getline(in, line) && !line.empty()) {
        std::istringstream l(line);
        std::string name, value, error;
        l >> name >> value >> error;
        out[name] = {atof(value.c_str()), error == "ND" || error == "n/a" ? NAN : atof(error.c_str())};
    }
    return out;
}

// "name-MIN\tvalue\t0" and "name-MAX\t..." lines of the DuvAvovi boundary report.
std::map<std::string, double> boundaries(const std::string& text) {
    std::map<std::string, double> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        size_t tab = line.find('\t');
        if (tab == std::string::npos) continue;
        std::string key = line.substr(0, tab);
        if (key.size() > 4 && (key.compare(key.size() - 4, 4, "-MIN") == 0 || key.compare(key.size() - 4, 4, "-MAX") == 0))
            out[key] = line.compare(tab + 1, 3, "n/a") == 0 ? NAN : atof(line.c_str() + tab + 1);
    }
    return out;
}

// The built program in a scratch tree (core copied, plug-in folder linked) and a project.
struct ProgramSelfTest : ::testing::Test {
    ScratchFolder dir;
    std::string root, home, exe, project, out, log;
    void SetUp() override {
        ASSERT_NE(getenv("DISPLAY"), nullptr) << "run under xvfb-run";
        root = dir.path;
        home = root + "/home";
        out = root + "/out";
        log = root + "/log.txt";
        for (const std::string& d : {home, out, root + "/bin", root + "/lab"}) fs::create_directories(d);
        fs::copy(KINETICS_CORE, root + "/core", fs::copy_options::recursive);
        fs::create_directory_symlink(KINETICS_PLUGIN, root + "/kin");
        exe = root + "/bin/kinetics";
        fs::create_symlink(KINETICS_EXE, exe);
        project = root + "/lab/known.mec";
    }
    void TearDown() override { modelClear(1); }
    int run(const std::vector<std::string>& extra) {
        std::vector<std::string> args = {exe, "-f=" + project, "-t", "-o=" + out};
        args.insert(args.end(), extra.begin(), extra.end());
        pid_t pid = startProgram(args, home, log);
        return pid > 0 ? finishProgram(pid) : -3;
    }
    std::string traceLog() { return readAll(home + "/.kin/trace.txt"); }
};

}  // namespace

// The global fit's rate constants: each fitted one within three reported standard errors
// of the truth (and those errors no wider than the sigma allows), each held one as it was.
static void expectNearTheTruth(const std::string& report, const std::array<bool, 4>& fitted) {
    auto rates = block(report, "RATE-CONSTANTS");
    for (size_t r = 0; r < selftest::kRateNames.size(); r++) {
        std::string name = selftest::kRateNames[r];
        double truth = selftest::kTrueRates[r];
        ASSERT_EQ(rates.count(name), 1u) << name << "\n" << report;
        double value = rates[name].first, se = rates[name].second;
        if (!fitted[r]) {
            EXPECT_DOUBLE_EQ(value, truth) << name;
            continue;
        }
        ASSERT_TRUE(std::isfinite(se) && se > 0) << name << "\n" << report;
        EXPECT_LE(std::fabs(value - truth), 3 * se) << name << " = " << value << " +- " << se;
        EXPECT_LT(se, 0.05 * truth) << name;
    }
}

TEST_F(ProgramSelfTest, RunWritesEveryResultNearTheTruthAndQuits) {
    // Two rate constants fitted: the DuvAvovi search of two parameters keeps the run short.
    const std::array<bool, 4> fitted = {1, 0, 1, 0};
    selftest::buildAndSave(project, true, fitted);
    ASSERT_EQ(run({}), 0) << readAll(log) << traceLog();
    std::string global = readAll(out + "/known_global.out");
    std::string duv = readAll(out + "/known_duvavovi.out");
    ASSERT_FALSE(global.empty()) << traceLog();
    ASSERT_FALSE(duv.empty()) << traceLog();
    for (const char* f : {"known_1.out", "known_2.out"})
        EXPECT_NE(readAll(out + "/" + f).find("RATE-CONSTANTS"), std::string::npos) << f;
    EXPECT_NE(global.find("Config      : levmar\nFitter      : Levmar.\n"), std::string::npos) << global;
    EXPECT_EQ(duv.rfind("Config      : levmar\nFitter      : Levmar.\n", 0), 0u) << duv;
    EXPECT_NE(traceLog().find("Setting test configuration to levmar\n"), std::string::npos);
    expectNearTheTruth(global, fitted);

    auto rates = block(global, "RATE-CONSTANTS");
    auto bounds = boundaries(duv);
    for (size_t r = 0; r < selftest::kRateNames.size(); r++) {
        std::string name = selftest::kRateNames[r];
        double truth = selftest::kTrueRates[r];
        if (!fitted[r]) {
            EXPECT_EQ(bounds.count(name + "-MIN"), 0u) << name << "\n" << duv;
            continue;
        }
        ASSERT_EQ(bounds.count(name + "-MIN"), 1u) << name << "\n" << duv;
        ASSERT_EQ(bounds.count(name + "-MAX"), 1u) << name << "\n" << duv;
        EXPECT_LE(bounds[name + "-MIN"], truth) << name << "\n" << duv;
        EXPECT_GE(bounds[name + "-MAX"], truth) << name << "\n" << duv;
        // The boundaries hold the best fit too.
        EXPECT_LE(bounds[name + "-MIN"], rates[name].first) << name;
        EXPECT_GE(bounds[name + "-MAX"], rates[name].first) << name;
    }
}

TEST_F(ProgramSelfTest, SkipfsLeavesDuvAvoviOutFitsAllFourRatesAndQuits) {
    selftest::buildAndSave(project, true);
    ASSERT_EQ(run({"-skipfs"}), 0) << readAll(log) << traceLog();
    EXPECT_FALSE(fs::exists(out + "/known_duvavovi.out"));
    for (const char* f : {"known_global.out", "known_1.out", "known_2.out"})
        EXPECT_NE(readAll(out + "/" + f).find("RATE-CONSTANTS"), std::string::npos) << f << traceLog();
    EXPECT_EQ(traceLog().find("Kin_computeDuvAvoviBegin"), std::string::npos);
    expectNearTheTruth(readAll(out + "/known_global.out"), {1, 1, 1, 1});
}

// A project the run cannot open (missing, a relative path not found from the program's
// working folder, cut short, a folder) ends the run with status 2 and one line on standard
// error naming the file and why, and no result; it once ended with status 0 and nothing.
TEST_F(ProgramSelfTest, ProjectThatCannotBeOpenedEndsTheRunWithTheReasonOnStandardError) {
    selftest::buildAndSave(project, false);
    std::string whole = readAll(project);
    std::string cut = root + "/lab/cut.mec";
    FILE* f = fopen(cut.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fwrite(whole.data(), 1, whole.size() / 2, f);
    fclose(f);
    std::string workingFolder = fs::canonical(root).string();
    struct Case {
        std::string path, why;
    } cases[] = {
        {root + "/lab/missing.mec", "No such file or directory"},
        {"lab/missing.mec", "No such file or directory (looked for from " + workingFolder + ")"},
        {cut, "it is damaged or not a project file this program reads"},
        {root + "/lab", "it is a folder"},
    };
    for (const Case& c : cases) {
        std::string err = root + "/err.txt";
        fs::remove(err);
        pid_t pid = startProgram({exe, "-f=" + c.path, "-t", "-o=" + out}, home, log, err);
        ASSERT_GT(pid, 0);
        EXPECT_EQ(finishProgram(pid), 2) << c.path << "\n" << readAll(err) << traceLog();
        EXPECT_NE(readAll(err).find("the project file '" + c.path + "' could not be opened: " + c.why + "\n"),
                  std::string::npos)
            << readAll(err);
        EXPECT_TRUE(fs::is_empty(out)) << c.path;
    }
}

// The README's first study: its unattended command, read from the README itself, run on a
// copy of the example project (the run saves the project it fits) in place of /tmp.
// The example's data were drawn from A = B with k+1 = 2 and k-1 = 0.5 and sigma 0.005.
TEST_F(ProgramSelfTest, ReadmeFirstStudyCommandFitsTheExampleNearItsTruth) {
    std::string source = std::string(getenv("KIN_TEST_DATA")) + "/..";
    std::string readme = readAll(source + "/README.md");
    const std::string start = "sh scripts/start.sh build ";
    size_t at = readme.find(start + "-f=/tmp/first-study/first-study.mec -t ");
    ASSERT_NE(at, std::string::npos) << "the README's unattended command of the first study";
    std::string line = readme.substr(at + start.size(), readme.find('\n', at) - at - start.size());
    std::string study = root + "/first-study";
    fs::create_directories(study);
    for (const char* f : {"first-study.mec", "first-study-data.txt"})
        fs::copy_file(source + "/examples/" + f, study + "/" + f);
    std::vector<std::string> args = {exe};
    std::istringstream words(line);
    for (std::string w; words >> w;) {
        size_t tmp = w.find("/tmp/first-study");
        if (tmp != std::string::npos) w.replace(tmp, 16, study);
        args.push_back(w);
    }
    pid_t pid = startProgram(args, home, log);
    ASSERT_GT(pid, 0);
    ASSERT_EQ(finishProgram(pid), 0) << line << "\n" << readAll(log) << traceLog();
    std::string report = readAll(study + "/first-study_1.out");
    ASSERT_NE(report.find("Data Points     : 31\n"), std::string::npos) << report;
    auto rates = block(report, "RATE-CONSTANTS");
    const std::map<std::string, double> truth = {{"k+1", 2.0}, {"k-1", 0.5}};
    for (const auto& [name, value] : truth) {
        ASSERT_EQ(rates.count(name), 1u) << name << "\n" << report;
        double fitted = rates[name].first, se = rates[name].second;
        ASSERT_TRUE(std::isfinite(se) && se > 0) << name << "\n" << report;
        EXPECT_LE(std::fabs(fitted - value), 3 * se) << name << " = " << fitted << " +- " << se;
    }
}

// Counts of text in s.
static size_t occurrences(const std::string& s, const std::string& text) {
    size_t n = 0;
    for (size_t at = s.find(text); at != std::string::npos; at = s.find(text, at + text.size())) n++;
    return n;
}

// The project of the fuzz seed "full": its fit once tried rates (k+1 near 2e24, k-1 near
// 5e14) that hold the integrator to steps of rounding-noise size, moved there by columns of
// the integrator's noise; the fit now holds a rate whose column is that noise. The run ends
// by itself, and every fit of it says where it stopped. (The DuvAvovi search is left out: its
// many fits end too, but take minutes under the sanitizers.)
TEST_F(ProgramSelfTest, FitWhoseTrialsCannotBeSimulatedEndsTheRun) {
    fullseed::buildAndSave(project);
    EXPECT_GE(run({"-skipfs"}), 0) << readAll(log) << traceLog();
    std::string trace = traceLog();
    EXPECT_GE(occurrences(trace, "levmar options:"), 1u) << trace;
    EXPECT_EQ(occurrences(trace, "levmar options:"), occurrences(trace, " stopped after ")) << trace;
}

// Data without sigma in two masters (two observables each): every fit is refused (a box
// asks whether to fit anyway, which nobody answers in a run). The run once skipped them
// and ended with status 0 and nothing said; it now names each skipped fit and why on
// standard error and ends with status 1.
TEST_F(ProgramSelfTest, SkippedFitIsNamedWithWhyOnStandardErrorAndTheRunFails) {
    selftest::buildAndSave(project, false, {1, 1, 1, 1}, 20261213, false);
    std::string err = root + "/err.txt";
    pid_t pid = startProgram({exe, "-f=" + project, "-t", "-skipfs", "-o=" + out}, home, log, err);
    ASSERT_GT(pid, 0);
    EXPECT_EQ(finishProgram(pid), 1) << readAll(err) << traceLog();
    std::string said = readAll(err);
    for (const char* step : {"the global fit", "the fit of master experiment 1 ('Experiment 1')",
                             "the fit of master experiment 2 ('Experiment 2')"})
        EXPECT_NE(said.find(std::string("Self-test: skipped ") + step +
                            ": Sigma Unavailable: You have chosen to fit with sigma-based normalization"),
                  std::string::npos)
            << step << "\n" << said;
    EXPECT_TRUE(fs::is_empty(out));
}

// The configuration "gsl" names a fitter the program does not have: every fit the run asks
// for is refused, and each is named with why.
TEST_F(ProgramSelfTest, EveryFitNotDoneIsNamedWithWhy) {
    selftest::buildAndSave(project, false);
    std::string err = root + "/err.txt";
    pid_t pid = startProgram({exe, "-f=" + project, "-t", "-skipfs", "-c=gsl", "-o=" + out}, home, log, err);
    ASSERT_GT(pid, 0);
    EXPECT_EQ(finishProgram(pid), 1) << readAll(err) << traceLog();
    std::string said = readAll(err);
    const char* lines[] = {
        "Self-test: skipped the global fit: Fit Not Started: Only the Levenberg-Marquardt fitter is available",
        "Self-test: skipped the fit of master experiment 1 ('Experiment 1'): Fit Not Started: Only the",
        "Self-test: skipped the fit of master experiment 2 ('Experiment 2'): Fit Not Started: Only the",
    };
    for (const char* line : lines) EXPECT_NE(said.find(line), std::string::npos) << line << "\n" << said;
    EXPECT_TRUE(fs::is_empty(out));
}

// The "full" fuzz seed's fit of its master experiment: the run writes the fit's report, and
// its exit status and standard error follow the report's verdict (a fit that stopped short
// once ended the run with status 0).
TEST_F(ProgramSelfTest, FitShortOfItsMinimumIsNamedAndTheRunFails) {
    fullseed::buildAndSave(project);
    std::string err = root + "/err.txt";
    pid_t pid = startProgram({exe, "-f=" + project, "-t", "-skipfs", "-o=" + out}, home, log, err);
    ASSERT_GT(pid, 0);
    int status = finishProgram(pid);
    std::string said = readAll(err);
    std::string report = readAll(out + "/known_1.out");
    ASSERT_FALSE(report.empty()) << said << traceLog();
    // The run's verdict is its report's: a fit that stopped short fails the run and is named
    // on standard error with why; a fit that reached its end does not.
    const std::string line = "Self-test: the fit of master experiment 1 ('Experiment 1a'): Not converged: ";
    bool shortOfIt = report.find("\nNot converged: ") != std::string::npos;
    EXPECT_EQ(status, shortOfIt ? 1 : 0) << said << report;
    EXPECT_EQ(said.find(line) != std::string::npos, shortOfIt) << said << report;
}
