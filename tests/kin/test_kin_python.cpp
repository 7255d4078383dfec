// The plotter's entry points: argument vectors that keep every label and path a single
// argument, refusal while no interpreter is available, and a run without a shell.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "../common/scratch_folder.h"
#include "kin_python.h"
#include "zplatform.h"

namespace {

// A label a project could hold: quotes, a command separator and substitutions.
const char* kHostileLabel = "it's \"k\" ; rm -rf x $(touch pwned) `id` >out";

}  // namespace

TEST(PythonBridge, PlotArgumentsKeepEveryTextWhole) {
    std::vector<std::string> a = plotExperimentArgs("sim.txt", "none", "", "fig 1.eps", kHostileLabel,
                                                    "y \"label\"", 3, -3.04, "b.txt", nullptr, "p;c.cfg");
    EXPECT_EQ(a, (std::vector<std::string>{"fig 1.eps", "sim.txt", "none", "", kHostileLabel, "y \"label\"",
                                           "3", "-3.0", "b.txt", "", "p;c.cfg"}));
    std::vector<std::string> d = plotDataArgs("d.txt", "f.txt", "e.eps", kHostileLabel, "y", 2, -99.0, ".", "c");
    EXPECT_EQ(d, (std::vector<std::string>{"e.eps", "d.txt", "f.txt", kHostileLabel, "y", "2", "-99.0", ".", "c"}));

    std::vector<std::string> cmd = pythonScriptCommand("plotData.py", d);
    ASSERT_EQ(cmd.size(), 2 + d.size());
    EXPECT_NE(cmd[1].find("plotData.py"), std::string::npos);
    EXPECT_EQ(std::vector<std::string>(cmd.begin() + 2, cmd.end()), d);
}

TEST(PythonBridge, PlotsAreRefusedWithoutInterpreter) {
    EXPECT_EQ(pythonIsAvailable(), 0);
    EXPECT_EQ(plotExperiment("a", "none", "none", "e.eps", "x", "y", 1, -99.0, "none", "none", "c"), 0);
    EXPECT_EQ(plotData("a", "b", "e.eps", "x", "y", 2, -99.0, ".", "c"), 0);
    EXPECT_EQ(pythonRunScript("plotExperiment.py", {}), 0);
}

TEST(PythonBridge, ArgumentVectorReachesTheProgramUnreadByAShell) {
    // The vector the bridge builds, run with printf in place of the interpreter: a shell
    // would split the label, substitute $(...) and create "pwned".
    ScratchFolder dir;
    std::string label = std::string(kHostileLabel) + " $(touch " + dir.file("pwned2") + ")";
    std::vector<std::string> args = plotDataArgs("d.txt", "f.txt", "e.eps", label.c_str(), "y", 2, 0, ".", "c");
    std::vector<std::string> cmd = pythonScriptCommand("plotData.py", args);
    cmd[0] = "printf";
    cmd[1] = "%s\\n";
    std::vector<const char*> argv;
    for (const std::string& s : cmd) argv.push_back(s.c_str());
    argv.push_back(nullptr);
    std::string log = dir.file("python.log");
    ASSERT_EQ(zPlatformSystem(argv.data(), log.c_str()), 0);
    std::ifstream in(log);
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    EXPECT_EQ(lines, args);
    struct stat st;
    EXPECT_NE(stat(dir.file("pwned2").c_str(), &st), 0);
    EXPECT_NE(stat("pwned", &st), 0);
}
