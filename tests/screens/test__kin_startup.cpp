// The plug-in's start-up and shutdown in the running program: the trace lines, the first
// project, the escape key, "Kin_Shutdown" and the check of the message registrations.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

#include "_kin.h"
#include "cpui_status.h"
#include "kin_loadsave.h"
#include "kin_options.h"
#include "kin_threadpool.h"
#include "main.h"
#include "read_all.h"
#include "screen_harness.h"
#include "zglfont.h"
#include "zmsg.h"
#include "zplatform.h"
#include "zui.h"

namespace fs = std::filesystem;

namespace {

int threadsFor(int processors) { return std::min(4 * processors, 29); }

}  // namespace

TEST_F(ScreenTest, StartupTracesProcessorsAndPoolSizeAndShowsTheScreen) {
    ASSERT_TRUE(screen.start());
    int p = zplatformGetNumProcessors();
    std::string log = screen.traceLog();
    EXPECT_NE(log.find("num processors = " + std::to_string(p) + "\n"), std::string::npos) << log;
    EXPECT_NE(log.find("will init " + std::to_string(threadsFor(p)) + " threads\n"), std::string::npos);
    EXPECT_NE(log.find("Loading main plugin at "), std::string::npos);
    ASSERT_NE(g_pThreadPool, nullptr);
    EXPECT_EQ(g_pThreadPool->threads.count, threadsFor(p));
    // The screen file's panels, the plug-in view beside them, and a new empty project.
    EXPECT_NE(screen.widget("kinZUI"), nullptr);
    EXPECT_NE(screen.widget("kinZUIScrollable"), nullptr);
    EXPECT_EQ(screen.widget("pluginPanel")->getF("layoutManual_x"), 440);
    EXPECT_EQ(screen.prop("pluginPanel", "layoutManual_w"), "W 440 -");
    EXPECT_EQ(screen.prop("modelFilename", "text"), "<none>");
    EXPECT_EQ(screen.propI("kinTutorial", "hidden"), 1);
    EXPECT_EQ(kSystem.experiments.count, 0);
}

TEST_F(ScreenTest, ControlPanelIsDrawnBesideThePluginView) {
    ASSERT_TRUE(screen.start());
    const char* keep = getenv("KIN_SCREENSHOT");
    ScreenShot shot = screen.screenshot(keep ? keep : "");
    ASSERT_GT(shot.w, 0);
    // The window's left part shows the control panel's dark blues with light text and the
    // sections' header buttons; the plug-in view beside it is the root's plain colour.
    auto panel = [](int r, int g, int b) { return r < 0x40 && g < 0x48 && b >= 0x20 && b < 0x50 && b > r; };
    auto root = [](int r, int g, int b) { return r == 0x20 && g == 0x24 && b == 0x30; };
    auto light = [](int r, int g, int b) { return r > 0xC0 && g > 0xC0 && b > 0xC0; };
    auto button = [](int r, int, int b) { return b > 0x60 && b > r + 0x20; };
    EXPECT_GT(shot.count(0, 40, 440, 600, panel), 440 * 600 / 2);
    EXPECT_GT(shot.count(460, 40, 500, 600, root), 500 * 600 * 9 / 10);
    EXPECT_GT(shot.count(0, 40, 440, 600, light), 300);
    EXPECT_GT(shot.count(0, 40, 440, 600, button), 2000);
}

namespace {

// A saved project of one experiment at path, made before the program starts.
void saveProject(const std::string& path) {
    modelClear(1);
    ASSERT_EQ(kSystem.reactionsAddByFullText("A = B"), 1);
    KineticExperiment* e = kSystem.newExperiment();
    e->observableInstructions.add(strdup("B"));
    e->mixstepSetDuration(0, 2);
    kSystem.allocParameterInfo(nullptr);
    kSystem.paramSetReactionRate(0, 1.0);
    kSystem.paramSetIC(0, kSystem.reagentFindByName("A"), 1.0);
    kSystem.compile();
    ASSERT_EQ(modelSave(path.c_str()), 1);
    modelClear(1);
    while (ZHashTable* m = zMsgDequeue()) delete m;
}

void writeUserOptions(const std::string& home, const std::string& text) {
    fs::create_directories(home + "/.kin");
    std::ofstream(home + "/.kin/dodozudiz.opt") << text;
}

// Saves the project as "last.mec" in the test's folder and stores it in the user's options
// as the last one opened; returns its path.
std::string rememberSavedProject(ScreenHarness& screen) {
    std::string last = screen.dir.path + "/last.mec";
    saveProject(last);
    writeUserOptions(screen.dir.path + "/home",
                     "pluginPath_kin = kin\nKin_Version = " + std::string(getVersionString()) +
                         "\nKin_lastMecLoaded = " + last + "\n");
    return last;
}

}  // namespace

TEST_F(ScreenTest, MissingProjectFileOpensANewProjectAndKeepsTheLastOne) {
    std::string last = rememberSavedProject(screen);
    ASSERT_TRUE(screen.start({"-f=" + screen.dir.path + "/missing.mec"}));
    EXPECT_EQ(kSystem.experiments.count, 0);
    EXPECT_EQ(screen.prop("modelFilename", "text"), "<none>");
    EXPECT_EQ(std::string(options.getS("Kin_lastMecLoaded", "")), last);
    EXPECT_FALSE(options.has("Kin_lastMecLoadedRemoved"));
    // The status block keeps the file's name and why (a long folder loses its middle).
    std::string said = statusLineText();
    std::string end = "/missing.mec: no such file";
    EXPECT_EQ(said.rfind("Project not opened: ", 0), 0u) << said;
    ASSERT_GT(said.size(), end.size());
    EXPECT_EQ(said.substr(said.size() - end.size()), end) << said;
}

// "-f project.mec" (a blank where "=" belongs) opens a new project and says how the file is
// given, not that a file of no name is missing; the last project stays remembered.
TEST_F(ScreenTest, ProjectOptionWithoutAValueSaysHowTheFileIsGiven) {
    std::string last = rememberSavedProject(screen);
    ASSERT_TRUE(screen.start({"-f", last}));
    EXPECT_EQ(kSystem.experiments.count, 0);
    EXPECT_EQ(screen.prop("modelFilename", "text"), "<none>");
    EXPECT_EQ(std::string(options.getS("Kin_lastMecLoaded", "")), last);
    EXPECT_EQ(statusLineText(), "Project not opened: -f takes the file as -f=<file>");
}

// The path is used whole: a project deeper than 511 characters opens, not a cut path.
TEST_F(ScreenTest, ProjectNamedOnTheCommandLineOpensWhateverItsPathLength) {
    for (int depth : {1, 30}) {
        std::string folder = screen.dir.path;
        for (int i = 0; i < depth; i++) folder += "/folder_of_the_project_" + std::to_string(i);
        fs::create_directories(folder);
        std::string path = folder + "/it's here.mec";
        saveProject(path);
        if (depth == 1) continue;
        ASSERT_GT(path.size(), 600u);
        ASSERT_TRUE(screen.start({"-f=" + path}));
        ASSERT_EQ(kSystem.experiments.count, 1);
        EXPECT_EQ(screen.prop("modelFilename", "text"), path);
        // The first simulation has finished: the project is remembered again.
        EXPECT_EQ(std::string(options.getS("Kin_lastMecLoaded", "")), path);
        EXPECT_EQ(kSystem.experiments.vec[0]->simState, (int)SIM_IDLE);
        EXPECT_GT(kSystem.experiments.vec[0]->traceOC.cols, 0);
    }
}

TEST_F(ScreenTest, ShutdownKeyEndsTheProgramSavingUserOptionsOnly) {
    std::string home = screen.dir.path + "/home";
    EXPECT_EXIT(
        {
            screen.start({}, "key_q = type=Kin_Shutdown\n");
            screen.key("q");
            for (int i = 0; i < 100; i++) screen.frame();
            _exit(3);
        },
        ::testing::ExitedWithCode(0), "");
    std::string opt = readAll(home + "/.kin/dodozudiz.opt");
    EXPECT_NE(opt.find("Kin_Version"), std::string::npos) << opt;
    EXPECT_FALSE(fs::exists(home + "/.kin/varslastquit.txt"));
    EXPECT_NE(readAll(home + "/.kin/trace.txt").find("completed plugin shutdown..."), std::string::npos);
}

TEST_F(ScreenTest, EscapeDoesNotQuit) {
    ASSERT_TRUE(screen.start());
    EXPECT_EQ(std::string(ZUI::globalKeyBindings.getS("escape", "")), "type=Kin_Escape");
    screen.key("escape");
    for (int i = 0; i < 5; i++) ASSERT_TRUE(screen.frame());
    EXPECT_TRUE(screen.settle());
}

namespace {
void firstHandler(ZHashTable*) {}
void secondHandler(ZHashTable*) {}
}  // namespace

// Every message type of the program has one handler; a second one is named at start-up.
TEST_F(ScreenTest, TypesRegisteredTwiceAreNamedAtStartup) {
    EXPECT_TRUE(zMsgRegisteredTwice().empty()) << zMsgRegisteredTwice().front();
    ZMsgRegister first("Kin_TestRegisteredTwice", firstHandler);
    ZMsgRegister second("Kin_TestRegisteredTwice", secondHandler);
    ASSERT_TRUE(screen.start());
    EXPECT_NE(screen.traceLog().find("ERROR: message type Kin_TestRegisteredTwice has two handlers"), std::string::npos);
}

// A font option naming a file that cannot be loaded (a typing slip in the options) left
// every text of the panels and the plug-in's view blank: the program's own font stands in.
TEST_F(ScreenTest, FontOptionThatCannotBeLoadedLeavesTheProgramsOwnFont) {
    ASSERT_TRUE(screen.start({}, "controlsFont = DejaVuSnas.ttf\n"));
    for (const char* name : {"controls", "verdana8", "verdana10", "verdana60", "verdana60r"})
        EXPECT_NE(zglFontGet(name), nullptr) << name;
    EXPECT_NE(screen.traceLog().find("controlsFont 'DejaVuSnas.ttf' could not be loaded; DejaVuSans.ttf stands in"),
              std::string::npos);
}
