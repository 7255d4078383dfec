// The self-test run's state machine, driven step by step with the long steps' ends given
// by hand: what each step queues, which files it writes, the folders, "config.txt",
// "testlist.txt" and the archive of a run over several fitter configurations, and the
// fitter a configuration name selects.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "_kin.h"
#include "cpui_datafit.h"
#include "kin_jobs.h"
#include "kin_duvavovi2.h"
#include "kin_test.h"
#include "kin_tuning.h"
#include "main.h"
#include "read_all.h"
#include "scratch_folder.h"
#include "../kin/selftest_project.h"
#include "zmsg.h"
#include "zplatform.h"
#include "ztime.h"

namespace fs = std::filesystem;

namespace {

using Msg = std::unique_ptr<ZHashTable>;

// Empties the message queue in order until zMsgDequeue gives null; the unique_ptr frees each
// message. Nothing here dispatches what was queued, so a queued "Kin_Autotest" has no effect until
// a test calls the handler itself.
std::vector<Msg> drain() {
    std::vector<Msg> out;
    while (ZHashTable* m = zMsgDequeue()) out.emplace_back(m);
    return out;
}

// Joins the messages' "type" values with ", " in queue order. An empty list gives "", so a
// comparison with "" asserts that nothing was queued.
std::string types(const std::vector<Msg>& msgs) {
    std::string out;
    for (const Msg& m : msgs) out += std::string(out.empty() ? "" : ", ") + m->getS("type", "");
    return out;
}

// Runs one step by calling the handler directly and returns what that step queued. Messages left
// over from earlier calls would be returned too, so tests drain before they step.
std::vector<Msg> step() {
    ZHashTable msg(8);
    handleKin_Autotest(&msg);
    return drain();
}

// Stands in for the dispatch of the "Kin_AutotestStartCheck" message that is queued along with a
// fit or search. The check decides whether the requested work really started.
std::vector<Msg> startCheck() {
    ZHashTable msg(8);
    handleKin_AutotestStartCheck(&msg);
    return drain();
}

// Options that the tests or the run itself set, "autosave" and "-zo" among the latter. reset()
// stores null for each, which makes the option absent again, so one test's run cannot steer the
// next.
const char* const kRunOptions[] = {"-o", "-c", "-skipfs", "-zo", "-t", "autosave"};

// The run keeps its state in globals (the gAutotest flags, gAutotestState, options, kSystem), so
// the fixture clears them both before and after a test. `out` and the "lab" folder are made inside
// the scratch folder, since the project is saved in one and the reports go to the other.
struct SelfTest : ::testing::Test {
    ScratchFolder dir;
    std::string project, out;
    void SetUp() override {
        drain();
        reset();
        out = dir.path + "/out";
        fs::create_directories(out);
        fs::create_directories(dir.path + "/lab");
        project = dir.path + "/lab/known.mec";
    }
    void TearDown() override {
        reset();
        // A fit job that a test opened by hand must not outlive it: the next start check would
        // take it for a running fit and queue nothing.
        kinJobClose(kinJobRun(KJ_FIT));
        modelClear(1);
        drain();
    }
    static void reset() {
        gAutotest = gMultipleFitters = gNextFitterToTest = gSkipDuvavovi = gRepeatDuvavovi = 0;
        gAutotestState = AutotestState();
        for (const char* k : kRunOptions) options.putS(k, nullptr);
        // The iteration limit starts at 100, which differs from the 500 that
        // setupTestConfiguration sets, so a test can tell that the value was really written.
        Kin_fitWhichFitter = 1;
        Kin_fitLevmarMaxIter = 100;
    }
    // The known-truth project saved at `project` and open; -o is `out`.
    void open(bool withDuvAvovi) {
        // Building and saving may queue messages, so the queue is drained last; otherwise they
        // would show up in the type list of the first step. "filename" is set by hand because the
        // run derives its output names from it.
        selftest::buildAndSave(project, withDuvAvovi);
        kSystem.viewInfo.putS("filename", project.c_str());
        options.putS("-o", out.c_str());
        drain();
    }
};

// One expected step: what is done first (s: a step, f: the requested fit ends with a
// result, d: the DuvAvovi search completes) and the types then queued.
struct Expected {
    char action;
    const char* queued;
};

// Plays a script of steps and compares the queued types after each one. ASSERT_EQ returns from
// this function only, so after a mismatch the calling test still goes on; the step index in the
// message tells where the sequence broke.
void walk(const std::vector<Expected>& steps) {
    for (size_t i = 0; i < steps.size(); i++) {
        std::vector<Msg> got;
        if (steps[i].action == 's') got = step();
        if (steps[i].action == 'f') {
            // No fit is computed: the end is reported by hand with 1 for success, and the run
            // reacts as it would to a real completion.
            autotestFitEnded(1);
            got = drain();
        }
        if (steps[i].action == 'd') {
            // Both flags are needed for the search to count as complete. With either at 0 the run
            // goes on without saving the project.
            gDuvAvoviData.boundariesComplete = 1;
            gDuvAvoviData.gridsComplete = 1;
            autotestDuvAvoviEnded();
            got = drain();
        }
        ASSERT_EQ(types(got), steps[i].queued) << "step " << i;
    }
}

}  // namespace

TEST_F(SelfTest, SingleRunRecomputesReopensFitsExportsAndShutsDown) {
    open(true);
    // The first step only switches the run on and queues the next one; the work starts with the
    // second step.
    std::vector<Msg> got = step();
    EXPECT_EQ(types(got), "Kin_Autotest");
    EXPECT_EQ(gAutotest, 1);
    got = step();
    ASSERT_EQ(types(got), "Kin_computeDuvAvoviBegin, Kin_AutotestStartCheck");
    EXPECT_EQ(got[0]->getI("restart", 0), 1);
    EXPECT_EQ(got[0]->getI("gridsample", 0), 1);
    EXPECT_EQ(options.getI("autosave", 0), 1);
    // The completion saves the project, then the run goes on a pass later.
    gDuvAvoviData.boundariesComplete = 1;
    gDuvAvoviData.gridsComplete = 1;
    autotestDuvAvoviEnded();
    got = drain();
    // The save must come before the next step in the queue, because that step reopens the project
    // from the file.
    ASSERT_EQ(types(got), "Kin_Save, Kin_Autotest");
    EXPECT_EQ(got[0]->getI("ignoreDuvAvoviActive", 0), 1);
    EXPECT_EQ(got[0]->getI("ignoreDuvAvoviDirty", 0), 1);
    EXPECT_EQ(got[1]->getI("__countdown__", 0), 1);
    got = step();
    ASSERT_EQ(types(got), "Kin_Open, Kin_Autotest");
    EXPECT_EQ(std::string(got[0]->getS("filespec", "")), project);
    walk({{'s', "Kin_Autotest"}});
    // The report name is the project's file name without its extension plus a suffix:
    // "lab/known.mec" gives "known_duvavovi.out" in the "-o" folder.
    std::string duv = readAll(out + "/known_duvavovi.out");
    EXPECT_NE(duv.find("PARAM-BOUNDARIES"), std::string::npos) << duv;

    got = step();
    ASSERT_EQ(types(got), "Kin_PerformModelFit, Kin_AutotestStartCheck");
    // Domain 2 asks for a fit of the whole project, and domain 1, further down, for a fit of the
    // selected experiment.
    EXPECT_EQ(got[0]->getI("domain", 0), 2);
    walk({{'f', "Kin_Autotest"}});
    got = step();
    ASSERT_EQ(types(got), "Kin_ExportFitResults, Kin_Autotest");
    EXPECT_EQ(got[0]->getI("fitToModel", 0), 1);
    EXPECT_EQ(std::string(got[0]->getS("filespec", "")), out + "/known_global.out");

    // Each master takes the same four moves: select, request the fit, fit ends, export. Selection
    // counts from 0 but file names count from 1, so master 0 writes "known_1.out" and master 1
    // "known_2.out".
    for (int master = 0; master < 2; master++) {
        got = step();
        ASSERT_EQ(types(got), "Kin_ExperimentSelect, Kin_Autotest");
        EXPECT_EQ(got[0]->getI("expNum", -1), master);
        got = step();
        ASSERT_EQ(types(got), "Kin_PerformModelFit, Kin_AutotestStartCheck");
        EXPECT_EQ(got[0]->getI("domain", 0), 1);
        walk({{'f', "Kin_Autotest"}});
        got = step();
        ASSERT_EQ(types(got), "Kin_ExportFitResults, Kin_Autotest");
        EXPECT_EQ(std::string(got[0]->getS("filespec", "")), out + "/known_" + std::to_string(master + 1) + ".out");
    }
    // One more step finds no master left, and the one after it shuts the program down.
    walk({{'s', "Kin_Autotest"}, {'s', "Kin_Shutdown"}});
}

TEST_F(SelfTest, DuvAvoviRunsOnlyWithResultsAndWithoutSkip) {
    struct Case {
        bool results, skip;
        const char* second;
    } cases[] = {
        {true, false, "Kin_computeDuvAvoviBegin, Kin_AutotestStartCheck"},
        {true, true, "Kin_Autotest"},
        {false, false, "Kin_Autotest"},
    };
    for (const Case& c : cases) {
        // The cases share the globals, so each starts from a cleared run; open() then sets
        // "filename" and "-o" again, the latter having just been removed by reset().
        reset();
        open(c.results);
        if (c.skip) options.putS("-skipfs", "*novalue*");
        walk({{'s', "Kin_Autotest"}, {'s', c.second}});
        EXPECT_EQ(gSkipDuvavovi, c.skip ? 1 : 0);
        if (!c.results || c.skip) {
            // State 2 is the one whose next step requests the whole-project fit, so the save,
            // reopening and boundary export are passed over together with the search.
            EXPECT_EQ(gAutotestState.testState, 2) << c.results << c.skip;
        }
        // reset() does not touch the search results, so they are dropped here before the next
        // case.
        gDuvAvoviData.clear();
    }
}

TEST_F(SelfTest, OneFittableMasterWritesOnlyItsFileAndShutsDown) {
    open(false);
    // The second master has nothing plotted: no global fit, and no fit of its own.
    KineticExperiment* second = kSystem.experiments.vec[1];
    // The flags are set to 0 rather than removed, because an absent plot flag reads as plotted.
    second->viewInfo.putI("obs0-plot", 0);
    second->viewInfo.putI("obs1-plot", 0);
    walk({{'s', "Kin_Autotest"}, {'s', "Kin_Autotest"}});
    std::vector<Msg> got = step();
    ASSERT_EQ(types(got), "Kin_PerformModelFit, Kin_AutotestStartCheck");
    EXPECT_EQ(got[0]->getI("domain", 0), 2);  // the whole project still has something to fit
    walk({{'f', "Kin_Autotest"}, {'s', "Kin_ExportFitResults, Kin_Autotest"}, {'s', "Kin_ExperimentSelect, Kin_Autotest"},
          {'s', "Kin_PerformModelFit, Kin_AutotestStartCheck"}, {'f', "Kin_Autotest"}});
    got = step();
    ASSERT_EQ(types(got), "Kin_ExportFitResults, Kin_Autotest");
    EXPECT_EQ(std::string(got[0]->getS("filespec", "")), out + "/known_1.out");
    // The second master is passed over without being selected: a single step looks past it, and
    // the next one already shuts down.
    walk({{'s', "Kin_Autotest"}, {'s', "Kin_Shutdown"}});
}

TEST_F(SelfTest, MasterWithoutPlottedDataIsSkippedAndTheNextKeepsItsNumber) {
    open(false);
    KineticExperiment* first = kSystem.experiments.vec[0];
    first->viewInfo.putI("obs0-plot", 0);
    first->viewInfo.putI("obs1-plot", 0);
    walk({{'s', "Kin_Autotest"}, {'s', "Kin_Autotest"}, {'s', "Kin_PerformModelFit, Kin_AutotestStartCheck"},
          {'f', "Kin_Autotest"}, {'s', "Kin_ExportFitResults, Kin_Autotest"}});
    std::vector<Msg> got = step();
    ASSERT_EQ(types(got), "Kin_ExperimentSelect, Kin_Autotest");
    // The first selection is index 1, not 0. The file below is still "known_2.out", so numbers
    // follow the position in the project and not the count of masters fitted.
    EXPECT_EQ(got[0]->getI("expNum", -1), 1);
    walk({{'s', "Kin_PerformModelFit, Kin_AutotestStartCheck"}, {'f', "Kin_Autotest"}});
    got = step();
    EXPECT_EQ(std::string(got[0]->getS("filespec", "")), out + "/known_2.out");
}

TEST_F(SelfTest, RefusedOrFailedFitGoesOnWithoutWritingItsFile) {
    open(false);
    walk({{'s', "Kin_Autotest"}, {'s', "Kin_Autotest"}, {'s', "Kin_PerformModelFit, Kin_AutotestStartCheck"}});
    // The request was refused: nothing runs when the check comes.
    kinJobClose(kinJobRun(KJ_FIT));
    // With no fit job running, the check takes the request as refused and moves the run on itself.
    // Without this the run would wait for a completion that never comes.
    std::vector<Msg> got = startCheck();
    ASSERT_EQ(types(got), "Kin_Autotest");
    // No report of an earlier fit under this fit's name.
    walk({{'s', "Kin_Autotest"}, {'s', "Kin_ExperimentSelect, Kin_Autotest"},
          {'s', "Kin_PerformModelFit, Kin_AutotestStartCheck"}});
    // A fit that was taken: the check leaves it alone; it then fails.
    kinJobOpen(KJ_FIT);
    EXPECT_EQ(types(startCheck()), "");
    autotestFitEnded(0);
    EXPECT_EQ(types(drain()), "Kin_Autotest");
    // A second end of the same step (a late completion) changes nothing.
    autotestFitEnded(1);
    EXPECT_EQ(types(drain()), "");
    kinJobClose(kinJobRun(KJ_FIT));
    // The step where the export would be queues only the next step, as after the refusal above,
    // because the fit ended with 0.
    walk({{'s', "Kin_Autotest"}, {'s', "Kin_ExperimentSelect, Kin_Autotest"}});
}

TEST_F(SelfTest, RefusedOrIncompleteDuvAvoviWritesNoBoundaryFile) {
    open(true);
    walk({{'s', "Kin_Autotest"}, {'s', "Kin_computeDuvAvoviBegin, Kin_AutotestStartCheck"}});
    // No search was started, so the check treats the request as refused. The following step then
    // writes no file and the run goes on to the fit.
    EXPECT_EQ(types(startCheck()), "Kin_Autotest");
    walk({{'s', "Kin_Autotest"}, {'s', "Kin_PerformModelFit, Kin_AutotestStartCheck"}});
    EXPECT_FALSE(fs::exists(out + "/known_duvavovi.out"));
    // A search stopped before its end (boundaries or grids not done): no save, no reopening.
    for (int stage = 0; stage < 2; stage++) {
        reset();
        // reset() removed "-o" but left the open project in kSystem, so the option is all that has
        // to be restored for a new run.
        options.putS("-o", out.c_str());
        walk({{'s', "Kin_Autotest"}, {'s', "Kin_computeDuvAvoviBegin, Kin_AutotestStartCheck"}});
        gDuvAvoviData.boundariesComplete = stage;
        gDuvAvoviData.gridsComplete = 0;
        autotestDuvAvoviEnded();
        EXPECT_EQ(types(drain()), "Kin_Autotest");
        walk({{'s', "Kin_Autotest"}, {'s', "Kin_PerformModelFit, Kin_AutotestStartCheck"}});
        EXPECT_FALSE(fs::exists(out + "/known_duvavovi.out"));
    }
}

TEST_F(SelfTest, RepeatedDuvAvoviStartsOverAfterEachExport) {
    open(true);
    ZHashTable msg(8);
    handleKin_AutotestRepeatDuvavovi(&msg);
    EXPECT_EQ(gRepeatDuvavovi, 1);
    EXPECT_EQ(types(drain()), "Kin_Autotest");
    walk({{'s', "Kin_Autotest"}, {'s', "Kin_computeDuvAvoviBegin, Kin_AutotestStartCheck"},
          {'d', "Kin_Save, Kin_Autotest"}, {'s', "Kin_Open, Kin_Autotest"}, {'s', "Kin_Autotest"}});
    // After the boundary export the state returns to 0 instead of going on to the fit, so the next
    // two steps are those of a fresh run.
    EXPECT_EQ(gAutotestState.testState, 0);
    walk({{'s', "Kin_Autotest"}, {'s', "Kin_computeDuvAvoviBegin, Kin_AutotestStartCheck"}});
}

TEST_F(SelfTest, ProjectNamesWithQuotesAndSeparatorsStayOneValue) {
    open(true);
    // The name holds a quote, a semicolon, a backslash and text that looks like another "type"
    // field. The path must reach "filespec" unchanged and must not add or alter a message, in the
    // reopening as well as in the export.
    std::string odd = dir.path + "/lab/it's; type=Kin_Shutdown \\'x.mec";
    fs::copy_file(project, odd);
    kSystem.viewInfo.putS("filename", odd.c_str());
    walk({{'s', "Kin_Autotest"}, {'s', "Kin_computeDuvAvoviBegin, Kin_AutotestStartCheck"},
          {'d', "Kin_Save, Kin_Autotest"}});
    std::vector<Msg> got = step();
    ASSERT_EQ(types(got), "Kin_Open, Kin_Autotest");
    EXPECT_EQ(std::string(got[0]->getS("filespec", "")), odd);
    walk({{'s', "Kin_Autotest"}, {'s', "Kin_PerformModelFit, Kin_AutotestStartCheck"}, {'f', "Kin_Autotest"}});
    got = step();
    ASSERT_EQ(types(got), "Kin_ExportFitResults, Kin_Autotest");
    EXPECT_EQ(std::string(got[0]->getS("filespec", "")), out + "/it's; type=Kin_Shutdown \\'x_global.out");
}

TEST_F(SelfTest, CommandLineStartsARunOnlyWithDashT) {
    autotestStartFromCommandLine();
    EXPECT_EQ(types(drain()), "");
    EXPECT_EQ(gAutotest, 0);
    // A switch without an argument is stored with the text "*novalue*"; its presence is what
    // starts the run.
    options.putS("-t", "*novalue*");
    autotestStartFromCommandLine();
    std::vector<Msg> got = drain();
    ASSERT_EQ(types(got), "Kin_Autotest");
    EXPECT_EQ(got[0]->getI("__countdown__", 0), 1);
    EXPECT_EQ(gAutotest, 1);
}

// reset() left gAutotest at 0, so fits and searches that a user starts must not set a test run
// going when they end.
TEST_F(SelfTest, FitCompletionsOutsideARunAreIgnored) {
    autotestFitEnded(1);
    autotestDuvAvoviEnded();
    EXPECT_EQ(types(drain()), "");
}

// ---------------------------------------------------------------------------
// Fittability
// ---------------------------------------------------------------------------

TEST_F(SelfTest, CanFitNeedsAPlottedObservableWithAPoint) {
    // A model without experiments has nothing to fit, and the answer is false rather than a
    // failure.
    KineticSystem empty;
    EXPECT_FALSE(canFitToModel(empty));
    struct Case {
        const char* what;
        int plot0, plot1;  // -1: key absent
        bool emptyTraces;
        bool fittable;
    } cases[] = {
        {"plot flags absent read as plotted", -1, -1, false, true},
        {"one plotted observable", 0, 1, false, true},
        {"nothing plotted", 0, 0, false, false},
        {"plotted but no points", 1, 1, true, false},
    };
    for (const Case& c : cases) {
        open(false);
        for (int e = 0; e < 2; e++) {
            KineticExperiment* x = kSystem.experiments.vec[e];
            for (int s = 0; s < 2; s++) {
                int v = s == 0 ? c.plot0 : c.plot1;
                char key[32];
                snprintf(key, sizeof key, "obs%d-plot", s);
                // Storing null removes the key, which produces the "absent" case; storing 0 would
                // mean "not plotted" instead.
                if (v < 0) x->viewInfo.putS(key, nullptr);
                else x->viewInfo.putI(key, v);
                // Zero columns leave the trace object in place but without points, so the plot
                // flag alone cannot make the experiment fittable. The pointer is tested first
                // because a slot may be null.
                if (c.emptyTraces && x->measured[(size_t)s]) x->measured[(size_t)s]->cols = 0;
            }
            EXPECT_EQ(canFitExperimentToModel(x), c.fittable) << c.what;
        }
        // Both experiments get the same settings, so the whole model must answer as each of them
        // does.
        EXPECT_EQ(canFitToModel(kSystem), c.fittable) << c.what;
    }
    EXPECT_FALSE(canFitExperimentToModel(nullptr));
}

// ---------------------------------------------------------------------------
// Configuration
// ---------------------------------------------------------------------------

TEST_F(SelfTest, ConfigurationNameSelectsTheFitter) {
    // `before` is chosen so that a change shows: "levmar_nr4444_250" must turn 2 into 1, while
    // "other" must leave 2 alone. Names starting with "levmar" choose fitter 1, "gsl" chooses 0,
    // and no "-c" at all gives 1.
    struct Case {
        const char* name;  // null: no "-c"
        int before, fitter;
    } cases[] = {
        {nullptr, 0, 1},  {"gsl", 1, 0},          {"levmar_gsl", 0, 1}, {"levmar_nr3", 0, 1},
        {"levmar", 0, 1}, {"levmar_nr4444_250", 2, 1}, {"other", 2, 2},   {"gsl2", 0, 0},
    };
    for (const Case& c : cases) {
        reset();
        if (c.name) options.putS("-c", c.name);
        Kin_fitWhichFitter = c.before;
        setupTestConfiguration();
        EXPECT_EQ(Kin_fitWhichFitter, c.fitter) << (c.name ? c.name : "(none)");
        // The limit is 500 for every name in the table; the "_250" at the end of
        // "levmar_nr4444_250" does not change it here.
        EXPECT_EQ(Kin_fitLevmarMaxIter, 500);
        EXPECT_EQ(gSkipDuvavovi, 0);
    }
    options.putS("-skipfs", "*novalue*");
    setupTestConfiguration();
    EXPECT_EQ(gSkipDuvavovi, 1);
}

TEST_F(SelfTest, DescriptionNamesTheConfigurationDuringARun) {
    options.putS("-c", "levmar_nr3");
    EXPECT_EQ(std::string(getTestConfigurationDesc()).find("Config"), std::string::npos);
    gAutotest = 1;
    std::string text = getTestConfigurationDesc();
    // rfind with position 0 can match only at the start, so a result of 0 means that the text
    // begins with these two lines.
    EXPECT_EQ(text.rfind("Config      : levmar_nr3\nFitter      : Levmar.\n", 0), 0u) << text;
    options.putS("-c", nullptr);
    // Without "-c" the description falls back to the name "levmar".
    EXPECT_EQ(std::string(getTestConfigurationDesc()).rfind("Config      : levmar\n", 0), 0u);
}

// ---------------------------------------------------------------------------
// Folders and archive
// ---------------------------------------------------------------------------

TEST_F(SelfTest, OutputRootIsAPrivateFreshFolderNamedAfterTheProject) {
    ScratchFolder tmp;
    const char* saved = getenv("TMPDIR");
    // The value is copied because setenv may invalidate the pointer that getenv returned.
    // Afterwards `saved` serves only to tell whether the variable existed, which decides between
    // restoring and unsetting it.
    std::string before = saved ? saved : "";
    setenv("TMPDIR", tmp.path.c_str(), 1);
    kSystem.viewInfo.putS("filename", "/lab/known.mec");
    char a[256], b[256];
    ASSERT_EQ(createTmpFolderForMultipleFittersExport(a), 1);
    ASSERT_EQ(createTmpFolderForMultipleFittersExport(b), 1);
    // Two calls for the same project must give different folders, and "-zo" holds the newer one.
    EXPECT_STRNE(a, b);
    EXPECT_EQ(std::string(options.getS("-zo", "")), b);
    for (const char* f : {a, b}) {
        std::string name = fs::path(f).filename().string();
        EXPECT_EQ(fs::path(f).parent_path().string(), tmp.path);
        EXPECT_EQ(name.rfind("tevrol_known.", 0), 0u) << name;
        // The fixed part has 13 characters and is followed by six that make the name unique, so
        // "tevrol_known." gives a name of 19.
        EXPECT_EQ(name.size(), strlen("tevrol_known.") + 6) << name;
        struct stat st;
        ASSERT_EQ(stat(f, &st), 0);
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        EXPECT_EQ(st.st_mode & 0777, 0700u);
    }
    // A project name longer than the buffer is cut, not a failure.
    kSystem.viewInfo.putS("filename", ("/lab/" + std::string(400, 'n') + ".mec").c_str());
    ASSERT_EQ(createTmpFolderForMultipleFittersExport(a), 1);
    // The callers pass buffers of 256 characters, so with the terminating zero a path may have at
    // most 255.
    EXPECT_LT(strlen(a), 256u);
    EXPECT_TRUE(fs::is_directory(a));
    // A temporary folder that does not exist: nothing made, nothing stored.
    setenv("TMPDIR", (tmp.path + "/missing").c_str(), 1);
    options.putS("-zo", nullptr);
    EXPECT_EQ(createTmpFolderForMultipleFittersExport(a), 0);
    EXPECT_STREQ(a, "");
    // A failed call empties the buffer and must leave "-zo" absent, or a later step could take a
    // folder that was never made as the root.
    EXPECT_FALSE(options.has("-zo"));
    if (saved) setenv("TMPDIR", before.c_str(), 1);
    else unsetenv("TMPDIR");
}

TEST_F(SelfTest, ConfigurationFolderHoldsConfigAndTestList) {
    kSystem.viewInfo.putS("filename", (dir.path + "/lab/known.mec").c_str());
    ASSERT_EQ(createFolderAndConfigForFitterTest(out.c_str(), "levmar_nr3"), 1);
    EXPECT_TRUE(fs::is_directory(out + "/levmar_nr3/lab"));
    // "-o" points to the innermost folder, which bears the name of the project's own folder: root,
    // then configuration, then "lab". The single-run export steps thus write there without knowing
    // about configurations.
    EXPECT_EQ(std::string(options.getS("-o", "")), out + "/levmar_nr3/lab");
    std::string config = readAll(out + "/levmar_nr3/config.txt");
    // The buffer is zeroed and one byte is held back because gethostname need not terminate a name
    // that it cuts.
    char host[256] = {0};
    gethostname(host, sizeof host - 1);
    // Keeps the part before the first dot. A name without a dot gives npos and is kept whole.
    std::string shortHost = std::string(host).substr(0, std::string(host).find('.'));
    std::string date = config.substr(0, config.find('\n'));
    ASSERT_EQ(date.rfind("date ", 0), 0u) << config;
    // The UTC date and time in digits: "date yyyymmdd hh:mm:ss".
    const std::string pattern = "date dddddddd dd:dd:dd";
    ASSERT_EQ(date.size(), pattern.size()) << date;
    // Starts at 5, the length of "date ", because the "d" of that word would otherwise be read as
    // the pattern's mark for a digit.
    for (size_t i = 5; i < date.size(); i++)
        EXPECT_TRUE(pattern[i] == 'd' ? isdigit((unsigned char)date[i]) != 0 : date[i] == pattern[i]) << date;
    EXPECT_EQ(config.substr(date.size() + 1),
              "env osx_" + shortHost + "\ncfg levmar_nr3\nlist testlist.txt\n");
    EXPECT_EQ(readAll(out + "/levmar_nr3/testlist.txt"), "lab/known.mec\n");
    // A root that does not exist: no folders, "-o" left as it was.
    EXPECT_EQ(createFolderAndConfigForFitterTest((dir.path + "/none").c_str(), "gsl"), 0);
    EXPECT_EQ(std::string(options.getS("-o", "")), out + "/levmar_nr3/lab");
}

TEST_F(SelfTest, ArchiverTakesTheFolderAsItIsAndStartsNoShell) {
    // A folder named like shell text: a shell would run the touch.
    std::string odd = dir.path + "/a;b$(touch pwned)`touch pwned2`'x\"";
    fs::create_directories(odd + "/cfg/lab");
    std::ofstream(odd + "/cfg/lab/known_1.out") << "result\n";
    std::string cwd = fs::current_path().string();
    ASSERT_EQ(autotestRunArchiver(odd.c_str()), 0);
    EXPECT_TRUE(fs::is_regular_file(odd + "/tests.tgz"));
    // A shell would create the files in its working directory, which could be any of these three,
    // so all are searched.
    for (const std::string& where : {cwd, dir.path, odd})
        for (const char* f : {"pwned", "pwned2"}) EXPECT_FALSE(fs::exists(where + "/" + f)) << where;
    EXPECT_EQ(fs::current_path().string(), cwd);
    // The archive unpacks to what was there, without itself.
    std::string unpack = dir.path + "/unpacked";
    fs::create_directories(unpack);
    std::string archive = odd + "/tests.tgz";
    // The arguments go as a null-terminated array and not as one command text, so the odd
    // characters in the paths need no quoting.
    const char* const argv[] = {"tar", "-xzf", archive.c_str(), "-C", unpack.c_str(), nullptr};
    ASSERT_EQ(zPlatformSystem(argv, nullptr), 0);
    EXPECT_EQ(readAll(unpack + "/cfg/lab/known_1.out"), "result\n");
    // The archive is written into the folder that it packs, so it has to be left out of its own
    // contents.
    EXPECT_FALSE(fs::exists(unpack + "/tests.tgz"));
    // A folder that is not there: the archiver's own failure, reported.
    EXPECT_NE(autotestRunArchiver((dir.path + "/missing").c_str()), 0);
}

TEST_F(SelfTest, MultipleFittersRunMakesOneFolderPerConfigurationAndAnArchive) {
    ScratchFolder tmp;
    const char* saved = getenv("TMPDIR");
    std::string before = saved ? saved : "";
    setenv("TMPDIR", tmp.path.c_str(), 1);
    // Nothing to fit: each pass goes straight to its end.
    std::string odd = dir.path + "/lab/a;b$(touch pwned).mec";
    kSystem.viewInfo.putS("filename", odd.c_str());
    ZHashTable msg(8);
    handleKin_AutotestMultipleFitters(&msg);
    EXPECT_EQ(types(drain()), "Kin_Autotest");
    int passes = 0;
    // The limit turns a run that never ends into failed checks below instead of a hanging test.
    for (int i = 0; i < 100; i++) {
        std::vector<Msg> got = step();
        // Each configuration's pass goes through state 5 once, so the count equals the number of
        // configurations, four.
        if (gAutotestState.testState == 5) passes++;
        if (!gAutotest) {
            // The end: the box that says where the archive is, and nothing more.
            ASSERT_EQ(types(got), "zuiDialogOpen");
            EXPECT_STREQ(got[0]->getS("title", ""), "Tests written & zipped");
            std::string init = got[0]->getS("initMsg", "");
            EXPECT_NE(init.find("Upload the file"), std::string::npos) << init;
            EXPECT_NE(init.find("/tests.tgz"), std::string::npos) << init;
            break;
        }
        ASSERT_EQ(types(got), "Kin_Autotest");
    }
    EXPECT_EQ(passes, 4);
    EXPECT_EQ(gAutotest, 0);
    EXPECT_EQ(gMultipleFitters, 0);
    std::string root = options.getS("-zo", "");
    ASSERT_EQ(fs::path(root).parent_path().string(), tmp.path);
    for (const char* cfg : {"levmar_gsl", "levmar_nr3", "levmar_nr3_250", "levmar_nr4444_250"}) {
        EXPECT_TRUE(fs::is_directory(root + "/" + cfg + "/lab")) << cfg;
        EXPECT_NE(readAll(root + "/" + cfg + "/config.txt").find(std::string("cfg ") + cfg + "\n"), std::string::npos);
        EXPECT_EQ(readAll(root + "/" + cfg + "/testlist.txt"), "lab/a;b$(touch pwned).mec\n");
    }
    // The description names the configuration of the pass.
    gAutotest = 1;
    EXPECT_EQ(std::string(getTestConfigurationDesc()).rfind("Config      : levmar_nr4444_250\n", 0), 0u);
    EXPECT_TRUE(fs::is_regular_file(root + "/tests.tgz"));
    EXPECT_FALSE(fs::exists(root + "/pwned"));
    EXPECT_FALSE(fs::exists("pwned"));
    EXPECT_EQ(Kin_fitWhichFitter, 1);
    EXPECT_EQ(gSkipDuvavovi, 1);
    fs::remove_all(root);
    if (saved) setenv("TMPDIR", before.c_str(), 1);
    else unsetenv("TMPDIR");
}

TEST_F(SelfTest, RunKeepsTheFitterItsConfigurationChose) {
    ZHashTable msg(8);
    msg.putI("val", 0);
    msg.putI("which", 0);
    gAutotest = 1;
    Kin_fitLevmarBox = 0;
    // The message asks for val 0 and then, for the box option, val 1. Both would change the
    // globals, so unchanged values show that the handlers ignore the switches during a run.
    handleKin_FitUseLevmar(&msg);
    msg.putI("val", 1);
    handleKin_FitLevmarOption(&msg);
    EXPECT_EQ(Kin_fitWhichFitter, 1);
    EXPECT_EQ(Kin_fitLevmarBox, 0);
    // Outside a run the switches work.
    gAutotest = 0;
    // The same message, still with val 1, now takes effect, which shows that the run was what
    // blocked it.
    handleKin_FitLevmarOption(&msg);
    EXPECT_EQ(Kin_fitLevmarBox, 1);
    msg.putI("val", 0);
    handleKin_FitUseLevmar(&msg);
    EXPECT_EQ(Kin_fitWhichFitter, 0);
    handleKin_FitLevmarOption(&msg);
    EXPECT_EQ(Kin_fitLevmarBox, 0);
    drain();
}

TEST_F(SelfTest, OutputFolderThatCannotBeWrittenIsSkippedAndTheRunGoesOn) {
    open(true);
    options.putS("-o", (dir.path + "/missing").c_str());
    walk({{'s', "Kin_Autotest"}, {'s', "Kin_computeDuvAvoviBegin, Kin_AutotestStartCheck"},
          {'d', "Kin_Save, Kin_Autotest"}, {'s', "Kin_Open, Kin_Autotest"}, {'s', "Kin_Autotest"},
          {'s', "Kin_PerformModelFit, Kin_AutotestStartCheck"}});
    // The boundary report cannot be written, and the run must neither create the folder nor stop:
    // the last step above still requests the fit.
    EXPECT_FALSE(fs::exists(dir.path + "/missing"));
}

TEST_F(SelfTest, DuvAvoviCompletionWaitsForItsJobToGo) {
    open(true);
    walk({{'s', "Kin_Autotest"}, {'s', "Kin_computeDuvAvoviBegin, Kin_AutotestStartCheck"}});
    gDuvAvoviData.boundariesComplete = 1;
    gDuvAvoviData.gridsComplete = 1;
    // The end is reported while the job still counts as running. The run must not save or go on
    // yet, so it queues a check that repeats itself until the flag falls.
    gComputingDuvAvovi = true;
    autotestDuvAvoviEnded();
    std::vector<Msg> got = drain();
    ASSERT_EQ(types(got), "Kin_AutotestDuvAvoviEndCheck");
    ZHashTable msg(8);
    handleKin_AutotestDuvAvoviEndCheck(&msg);
    EXPECT_EQ(types(drain()), "Kin_AutotestDuvAvoviEndCheck");
    gComputingDuvAvovi = false;
    handleKin_AutotestDuvAvoviEndCheck(&msg);
    EXPECT_EQ(types(drain()), "Kin_Save, Kin_Autotest");
    // Once gone, a late completion changes nothing.
    autotestDuvAvoviEnded();
    EXPECT_EQ(types(drain()), "");
}

TEST_F(SelfTest, FitCompletionWaitsForItsJobToGo) {
    open(false);
    walk({{'s', "Kin_Autotest"}, {'s', "Kin_Autotest"}, {'s', "Kin_PerformModelFit, Kin_AutotestStartCheck"}});
    globalFit.busy = 1;
    autotestFitEnded(1);
    std::vector<Msg> got = drain();
    ASSERT_EQ(types(got), "Kin_AutotestFitEndCheck");
    // The fit's result travels in the check message, since the decision to export is taken only
    // after the job has gone.
    EXPECT_EQ(got[0]->getI("ok", -1), 1);
    handleKin_AutotestFitEndCheck(got[0].get());
    EXPECT_EQ(types(drain()), "Kin_AutotestFitEndCheck");
    globalFit.busy = 0;
    // The first message is used again, as it still carries ok 1. With busy at 0 the run goes on,
    // and the export in the next step shows that the success was not lost while waiting.
    handleKin_AutotestFitEndCheck(got[0].get());
    EXPECT_EQ(types(drain()), "Kin_Autotest");
    walk({{'s', "Kin_ExportFitResults, Kin_Autotest"}});
}
