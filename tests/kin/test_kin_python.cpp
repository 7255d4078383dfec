// The plotting bridge: the interpreter search through the shell start-up files, the
// versions, every plot function's argument order reaching the interpreter intact and
// without a shell, and the refusals without an interpreter or before the search.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "kin_export_sim.h"
#include "kin_system.h"
#include "export_fixture.h"
#include "model_fit_fixture.h"
#include "python_fixture.h"

namespace {

// A label a project could hold: quotes, a command separator and substitutions.
const char* kHostileLabel = "it's \"k\" ; rm -rf x $(touch pwned) `touch pwned2` >out";

// An interpreter that answers "--version", writes the test script's version lines, and
// otherwise records every argument it gets, one per line, each call ended by "--END--".
std::string fakeInterpreter(const std::string& folder) {
    // Besides the version, the script succeeds on "-c", which is how the search finds matplotlib
    // present. For pythonTest.py it writes an unrelated line and a second "m-" line around the
    // real ones, to test how the versions are picked out.
    mkdir(folder.c_str(), 0777);
    std::string program = folder + "/python3";
    // The temporary stream closes at the end of this statement, so the script is complete on disk
    // before it is run. The arguments go to args.txt beside the script, so each fake interpreter
    // keeps its own record.
    std::ofstream(program) << "#!/bin/sh\n"
                              "case \"$1\" in --version) echo 'Python 3.99.1'; exit 0;; esac\n"
                              "case \"$1\" in -c) exit 0;; esac\n"
                              "case \"$1\" in *pythonTest.py) printf 'x-other\\np-3.99.1\\nm-9.8.7\\nm-late\\n' > \"$2\"; exit 0;; esac\n"
                              "for a in \"$@\"; do printf '%s\\n' \"$a\"; done >> \"$(dirname \"$0\")/args.txt\"\n"
                              "echo --END-- >> \"$(dirname \"$0\")/args.txt\"\n";
    chmod(program.c_str(), 0755);
    return folder;
}

// The recorded calls, each without its script path (which is checked separately).
std::vector<std::vector<std::string>> recordedCalls(const std::string& folder, std::vector<std::string>* scripts) {
    // The last element is the call being filled. Each "--END--" opens a new one, and a missing
    // args.txt gives no calls at all.
    std::vector<std::vector<std::string>> calls(1);
    std::ifstream in(folder + "/args.txt");
    for (std::string l; std::getline(in, l);) {
        if (l == "--END--") {
            calls.emplace_back();
        } else if (calls.back().empty() && scripts && scripts->size() < calls.size()) {
            scripts->push_back(l);
        } else {
            calls.back().push_back(l);
        }
    }
    // The element opened by the final "--END--", or the initial one when nothing was recorded, is
    // empty and must not count as a call.
    calls.pop_back();
    return calls;
}

bool exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

}  // namespace

TEST(PythonBridge, PlotArgumentsKeepEveryTextWhole) {
    pyfix::BridgeHome home;
    std::vector<std::string> a = plotExperimentArgs("sim.txt", "none", "", "fig 1.eps", kHostileLabel,
                                                    "y \"label\"", 3, -3.04, "b.txt", nullptr, "p;c.cfg");
    // The figure's path moves to the front, ahead of the input files. The number is written with
    // one decimal, so -3.04 becomes "-3.0", and a null path becomes an empty text that keeps the
    // later arguments in place.
    EXPECT_EQ(a, (std::vector<std::string>{"fig 1.eps", "sim.txt", "none", "", kHostileLabel, "y \"label\"",
                                           "3", "-3.0", "b.txt", "", "p;c.cfg"}));
    std::vector<std::string> d = plotDataArgs("d.txt", "f.txt", "e.eps", kHostileLabel, "y", 2, -99.0, ".", "c");
    EXPECT_EQ(d, (std::vector<std::string>{"e.eps", "d.txt", "f.txt", kHostileLabel, "y", "2", "-99.0", ".", "c"}));

    std::vector<std::string> cmd = pythonScriptCommand("plotData.py", d);
    // Two entries come before the arguments: the interpreter and the script's path. The arguments
    // follow one for one, without quoting.
    ASSERT_EQ(cmd.size(), 2 + d.size());
    EXPECT_EQ(cmd[0], "python3");  // nothing found yet: the one on PATH
    EXPECT_EQ(cmd[1], pyfix::pluginFolder() + "/python/plotData.py");
    EXPECT_EQ(std::vector<std::string>(cmd.begin() + 2, cmd.end()), d);
}

TEST(PythonBridge, LastExportPathLineWithAnInterpreterWinsAndGetsEveryArgumentWhole) {
    pyfix::BridgeHome home;
    std::string first = fakeInterpreter(home.dir.file("first"));
    std::string chosen = fakeInterpreter(home.dir.file("chosen"));
    std::string empty = home.dir.file("empty");
    mkdir(empty.c_str(), 0777);
    // This folder does hold a working interpreter, so it would be chosen if the later line in
    // .zshrc did not replace it.
    home.homeFile(".bash_profile", "# the user's\nexport PATH=\"" + first + ":$PATH\"\n");
    // A folder without an interpreter changes nothing; the last line with one wins.
    home.homeFile(".profile", "export PATH=" + empty + ":/nonexistent\n");
    // Within one line the folders are tried in order: the empty one is passed over and the next
    // one taken.
    home.homeFile(".zshrc", "export PATH=" + empty + ":" + chosen + ":$PATH\n");

    ASSERT_EQ(pythonInitialize(), 1);
    // The stored folder ends with a slash, so the program's name can be appended directly.
    EXPECT_EQ(std::string(pythonPath), chosen + "/");
    EXPECT_EQ(pythonProgram(), chosen + "/python3");
    // The unrelated "x-other" line is ignored, and the first "m-" line counts, not "m-late".
    EXPECT_STREQ(pythonVersions, "p-3.99.1 m-9.8.7");
    std::string trace = home.traceLog();
    EXPECT_NE(trace.find("pythonIsAvailable: YES"), std::string::npos);
    EXPECT_NE(trace.find("  NO python here: " + empty), std::string::npos);

    // Run from an empty folder: a shell would create "pwned" there.
    std::string work = home.dir.file("work");
    mkdir(work.c_str(), 0777);
    std::string back = std::filesystem::current_path().string();
    // The working folder belongs to the whole process, so the old one is kept in back and restored
    // after the plots.
    std::filesystem::current_path(work);
    // A long argument shows that the text is not cut on its way to the interpreter.
    std::string longPath(3000, 'p');
    // Each call returns 1 because the fake exits with status 0. The label stands in both label
    // positions across the calls, and -2.96 has to arrive rounded as "-3.0".
    EXPECT_EQ(plotExperiment("s.txt", "d.txt", "none", "e 1.eps", kHostileLabel, "y", 3, -2.96, "b.txt", "v.txt", "c.cfg"), 1);
    EXPECT_EQ(plotData("d.txt", "none", "e.eps", "x", kHostileLabel, 2, -99, "-", longPath.c_str()), 1);
    EXPECT_EQ(plotData3D("m.txt", "r.txt", "e.eps", "xx", "yy", "zz", 2, -3, "c.cfg"), 1);
    EXPECT_EQ(plotRateVsConc("r.txt", "rate.eps", "Series A", "Rate", "b", "1"), 1);
    EXPECT_EQ(plotFreeEnergy("f.txt", "fe.eps", "Reaction Coordinate", "Free Energy (kcal/mol)", "f.cfg"), 1);
    EXPECT_EQ(plotDuvAvovi("t.txt", "1d.eps", "1d", "default"), 1);
    // Restored before the next ASSERT, which could leave the test early and strand later tests in
    // the scratch folder.
    std::filesystem::current_path(back);

    std::vector<std::string> scripts;
    std::vector<std::vector<std::string>> calls = recordedCalls(chosen, &scripts);
    // One row per call in the order made. In each the figure's path comes first although the C
    // functions take it after the input files, and whole numbers gain a decimal, as -99 to
    // "-99.0".
    std::vector<std::vector<std::string>> expected = {
        {"e 1.eps", "s.txt", "d.txt", "none", kHostileLabel, "y", "3", "-3.0", "b.txt", "v.txt", "c.cfg"},
        {"e.eps", "d.txt", "none", "x", kHostileLabel, "2", "-99.0", "-", longPath},
        {"e.eps", "m.txt", "r.txt", "xx", "yy", "zz", "2", "-3.0", "c.cfg"},
        {"rate.eps", "r.txt", "Series A", "Rate", "b", "1"},
        {"fe.eps", "f.txt", "Reaction Coordinate", "Free Energy (kcal/mol)", "f.cfg"},
        {"1d.eps", "t.txt", "1d", "default"},
    };
    EXPECT_EQ(calls, expected);
    const char* names[] = {"plotExperiment.py", "plotData.py", "plotData3D.py", "plotRateVsConc.py",
                           "plotFreeEnergy.py", "plotDuvavovi.py"};
    ASSERT_EQ(scripts.size(), 6u);
    for (int i = 0; i < 6; i++) EXPECT_EQ(scripts[i], pyfix::pluginFolder() + "/python/" + names[i]);
    // These are the files that the label's two substitutions and its redirection would create if a
    // shell read it.
    EXPECT_FALSE(exists(work + "/pwned"));
    EXPECT_FALSE(exists(work + "/pwned2"));
    EXPECT_FALSE(exists(work + "/out"));
    // The search may have probed this interpreter, but probes are not recorded, so zero calls
    // means that no plot went to it.
    EXPECT_EQ(recordedCalls(first, nullptr).size(), 0u);
}

TEST(PythonBridge, WithoutAnInterpreterPlotsAreRefusedAndExportsWriteTheirText) {
    pyfix::BridgeHome home;
    std::string nothing = home.dir.file("nothing");
    mkdir(nothing.c_str(), 0777);
    // PATH now names a single folder without a python3, so nothing installed on the machine can be
    // found through it.
    setenv("PATH", nothing.c_str(), 1);
    pythonSystemFolders = "";
    EXPECT_EQ(pythonInitialize(), 0);
    EXPECT_EQ(pythonInitialize(), 0);  // once per run: the answer stays
    EXPECT_STREQ(pythonPath, "");
    EXPECT_STREQ(pythonVersions, "");
    std::string trace = home.traceLog();
    EXPECT_NE(trace.find("pythonIsAvailable: NO"), std::string::npos);
    EXPECT_NE(trace.find(".bash_profile doesn't exist."), std::string::npos);

    EXPECT_EQ(plotData("d.txt", "none", "e.eps", "x", "y", 2, -99, ".", "c.cfg"), 0);
    // The trace gives both flags: the search has run (1) and found nothing (0).
    EXPECT_NE(home.traceLog().find("WARNING: pythonRunScript called but pythonInitialized, pythonAvailable = 1,0"),
              std::string::npos);

    exportfix::ExportFlags keep;
    TevrolSystem s;
    modelfit::buildAB(s, {1.0}, 1.0, 0.5, 4.0);
    KineticExperiment* e = s.experiments.vec[0];
    e->viewInfo.putI("obs0-plot", 1);
    // Three measured points give the export data of its own to write, which is why run.data.txt is
    // expected beside run.txt.
    modelfit::setMeasured(e, 0, modelfit::makeTrace({0, 1, 2}, {1, 0.75, 0.625}));
    // A missing figure does not fail the export: it still returns 1. The text files take their
    // names from the figure's path, run.eps giving run.txt and run.data.txt.
    ASSERT_EQ(exportTevrolSimulation(e, home.dir.file("run.eps").c_str(), ""), 1);
    EXPECT_TRUE(exists(home.dir.file("run.txt")));
    EXPECT_TRUE(exists(home.dir.file("run.data.txt")));
    EXPECT_FALSE(exists(home.dir.file("run.eps")));
}

TEST(PythonBridge, PlotsBeforeTheSearchRunNothing) {
    pyfix::BridgeHome home;
    std::string fake = fakeInterpreter(home.dir.file("bin"));
    // The fake comes first so that it is the one found. The saved PATH stays behind it because the
    // script calls dirname, without which a plot that did run would not be recorded.
    setenv("PATH", (fake + ":" + home.savedPath).c_str(), 1);
    EXPECT_EQ(pythonIsAvailable(), 1);  // asked at once, but no search has run
    // Asking for availability does not count as the search. A plot needs both flags, so 0,1 is
    // refused just as 1,0 is.
    EXPECT_EQ(pythonInitialized, 0);
    EXPECT_EQ(plotDuvAvovi("t.txt", "1d.eps", "1d", "default"), 0);
    EXPECT_EQ(recordedCalls(fake, nullptr).size(), 0u);
    EXPECT_NE(home.traceLog().find("pythonInitialized, pythonAvailable = 0,1"), std::string::npos);
}

TEST(PythonBridge, StartUpResetsTheLogAndAFailingScriptLeavesItsErrorThere) {
    pyfix::BridgeHome home;
    PYFIX_REQUIRE_MATPLOTLIB(home);
    // The log a run leaves is deleted by the next start-up.
    std::string log = home.home + "/.kin/python.log";
    // Appends a marker to whatever the log already holds; if it is gone after the next start-up,
    // the log was reset.
    std::ofstream(log, std::ios::app) << "old run\n";
    // The search answers once per run, so without this the next call would return the earlier
    // answer and leave the log as it is.
    pythonForget();
    ASSERT_EQ(pythonInitialize(), 1);
    EXPECT_EQ(home.userFile("python.log").find("old run"), std::string::npos);
    // Only the prefix is compared, since the real interpreter's version depends on the machine.
    EXPECT_EQ(std::string(pythonVersions).compare(0, 4, "p-3."), 0) << pythonVersions;
    EXPECT_NE(std::string(pythonVersions).find(" m-"), std::string::npos) << pythonVersions;
    EXPECT_EQ(plotData(home.dir.file("missing.txt").c_str(), "none", home.dir.file("e.eps").c_str(), "x", "y", 2,
                       -99, ".", "none"), 1);  // no data: an empty figure
    // The script's own usage text must end up in python.log, which shows that its output is
    // captured there and that its failing status comes back as 0.
    EXPECT_EQ(pythonRunScript("plotData.py", {"a", "b", "c"}), 0);  // the script refuses a wrong count
    EXPECT_NE(home.userFile("python.log").find("usage: plotData.py"), std::string::npos);
}

TEST(PythonBridge, PlotsAreRefusedWithoutInterpreter) {
    pyfix::BridgeHome home;
    setenv("PATH", home.dir.path.c_str(), 1);  // holds no interpreter
    // No search is run in this test, so the plots are refused on both counts: not initialized and
    // not available.
    EXPECT_EQ(pythonIsAvailable(), 0);
    EXPECT_EQ(plotExperiment("a", "none", "none", "e.eps", "x", "y", 1, -99.0, "none", "none", "c"), 0);
    EXPECT_EQ(plotData("a", "b", "e.eps", "x", "y", 2, -99.0, ".", "c"), 0);
    EXPECT_EQ(pythonRunScript("plotExperiment.py", {}), 0);
}

TEST(PythonBridge, ArgumentVectorReachesTheProgramUnreadByAShell) {
    // The vector the bridge builds, run with printf in place of the interpreter: a shell
    // would split the label, substitute $(...) and create "pwned".
    pyfix::BridgeHome home;
    ScratchFolder dir;
    // The added substitution names a full path, so its file would turn up in a known place
    // whatever folder a shell ran in.
    std::string label = std::string(kHostileLabel) + " $(touch " + dir.file("pwned2") + ")";
    std::vector<std::string> args = plotDataArgs("d.txt", "f.txt", "e.eps", label.c_str(), "y", 2, 0, ".", "c");
    std::vector<std::string> cmd = pythonScriptCommand("plotData.py", args);
    // Replaces the interpreter and the script's path, leaving the arguments as the bridge built
    // them. printf repeats its format for each argument and expands the backslash-n itself, so
    // every argument gives one line.
    cmd[0] = "printf";
    cmd[1] = "%s\\n";
    // The pointers refer to the strings in cmd, which must stay unchanged until the call is over.
    // The closing null marks the end of the vector.
    std::vector<const char*> argv;
    for (const std::string& s : cmd) argv.push_back(s.c_str());
    argv.push_back(nullptr);
    std::string log = dir.file("python.log");
    ASSERT_EQ(zPlatformSystem(argv.data(), log.c_str()), 0);
    std::ifstream in(log);
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    // A label split at its spaces, or a substitution carried out, would change the number or the
    // text of the lines.
    EXPECT_EQ(lines, args);
    EXPECT_FALSE(exists(dir.file("pwned2")));
    EXPECT_FALSE(exists("pwned"));
}

namespace {

// An interpreter that answers "--version" but has no matplotlib, as a python3 of a
// virtual environment or a version manager may be.
std::string interpreterWithoutMatplotlib(const std::string& folder) {
    // Only "--version" succeeds; everything else, the "-c" import check included, prints the error
    // and exits with 1. A search that merely looked for a python3 would wrongly accept it.
    mkdir(folder.c_str(), 0777);
    std::string program = folder + "/python3";
    std::ofstream(program) << "#!/bin/sh\n"
                              "case \"$1\" in --version) echo 'Python 3.98.0'; exit 0;; esac\n"
                              "echo \"ModuleNotFoundError: No module named 'matplotlib'\" >&2\n"
                              "exit 1\n";
    chmod(program.c_str(), 0755);
    return folder;
}

}  // namespace

TEST(PythonBridge, SearchTakesTheFirstInterpreterThatImportsMatplotlib) {
    pyfix::BridgeHome home;
    std::string bare = interpreterWithoutMatplotlib(home.dir.file("bare"));
    std::string good = fakeInterpreter(home.dir.file("good"));
    std::string system = fakeInterpreter(home.dir.file("system"));
    // path becomes PATH, profile is the folder named in .profile's export line, or empty for no
    // line, and chosen is the folder that must win. Together the rows fix the order: start-up
    // file, PATH, system folders, each passed over if its interpreter lacks matplotlib.
    struct Case {
        const char* what;
        std::string path, systemFolders, profile, chosen;
    } cases[] = {
        {"PATH, past one without matplotlib", bare + ":" + good, "", "", good},
        {"the system's, after PATH", bare, system, "", system},
        {"a start-up file's line without matplotlib, then PATH", good, "", bare, good},
        {"a start-up file's line, before PATH", good, "", system, system},
    };
    for (const Case& c : cases) {
        setenv("PATH", c.path.c_str(), 1);
        pythonSystemFolders = c.systemFolders.c_str();
        home.homeFile(".profile", c.profile.empty() ? "" : "export PATH=\"" + c.profile + ":$PATH\"\n");
        // Drops the answer of the row before. Otherwise the second row, which expects the system
        // folder, would still report the first row's choice.
        pythonForget();
        ASSERT_EQ(pythonInitialize(), 1) << c.what;
        EXPECT_EQ(pythonProgram(), c.chosen + "/python3") << c.what;
    }
    EXPECT_NE(home.traceLog().find(bare + "/python3 (PATH) cannot import matplotlib"), std::string::npos);

    // None with matplotlib: no figures, the exports write their text alone.
    setenv("PATH", bare.c_str(), 1);
    pythonSystemFolders = "";
    home.homeFile(".profile", "");
    pythonForget();
    // An interpreter without matplotlib counts as none at all, so the search gives 0 although a
    // python3 is on PATH.
    EXPECT_EQ(pythonInitialize(), 0);
    EXPECT_EQ(plotDuvAvovi("t.txt", "1d.eps", "1d", "default"), 0);
}

TEST(PythonBridge, AFailedScriptKeepsTheInterpretersLastErrorLine) {
    pyfix::BridgeHome home;
    std::string bin = home.dir.file("bin");
    mkdir(bin.c_str(), 0777);
    // This one passes every probe of the search and fails only when asked to plot, so the failure
    // comes from the script's run. Its error output ends with a blank line on purpose.
    std::ofstream(bin + "/python3") << "#!/bin/sh\n"
                                      "case \"$1\" in --version|-c) exit 0;; esac\n"
                                      "case \"$1\" in *pythonTest.py) exit 0;; esac\n"
                                      "printf 'Traceback (most recent call last):\\n  File x\\nValueError: no data to draw\\n\\n' >&2\n"
                                      "exit 1\n";
    chmod((bin + "/python3").c_str(), 0755);
    setenv("PATH", bin.c_str(), 1);
    pythonSystemFolders = "";
    ASSERT_EQ(pythonInitialize(), 1);
    EXPECT_EQ(plotData("d.txt", "none", "e.eps", "x", "y", 2, -99, ".", "none"), 0);
    // The last line with text is kept: the trailing blank line and the traceback above it are left
    // out.
    EXPECT_EQ(pythonLastError(), "ValueError: no data to draw");
    // Only this run's lines count: a script that says nothing is named by its status.
    std::ofstream(bin + "/python3") << "#!/bin/sh\ncase \"$1\" in --version|-c) exit 0;; esac\nexit 3\n";
    // The script was rewritten in place, so it keeps its execute permission and the path already
    // chosen, and no new search is needed. It now fails without a word, and the previous
    // ValueError must not show up again.
    EXPECT_EQ(plotData("d.txt", "none", "e.eps", "x", "y", 2, -99, ".", "none"), 0);
    EXPECT_EQ(pythonLastError(), bin + "/python3 ended with exit status 3");
}
