// Project options mirrored into the "Kin_" variables, and the user options file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "kin_duvavovi2.h"
#include "kin_hooks.h"
#include "kin_options.h"
#include "kin_project.h"
#include "kin_tuning.h"
#include "kin_util.h"
#include "repo_fixture.h"
#include "screen_hooks_fixture.h"
#include "zconfig.h"
#include "zmsg.h"
#include "ztrace.h"

namespace {

// A per-user folder in a scratch HOME and a scratch working folder holding the
// shipped options; both go away with the fixture.
struct UserOptions : testing::Test {
    // Members are destroyed after TearDown has run, so the working folder is left before it is
    // deleted.
    ScratchFolder home, work;
    char before[4096] = {0};
    std::string savedHome;
    // Tells an unset HOME from an empty one, which savedHome alone could not.
    bool hadHome = false;

    void SetUp() override {
        // The old folder must be read before the chdir below, or TearDown could not go back to it.
        ASSERT_NE(getcwd(before, sizeof before), nullptr);
        const char* h = getenv("HOME");
        hadHome = h != nullptr;
        savedHome = h ? h : "";
        // HOME is changed before the per-user folder is set up, so that the folder becomes .kin
        // under the scratch home, as userFile() spells it, and not the one of whoever runs the
        // test.
        setenv("HOME", home.path.c_str(), 1);
        zUserLocalConfigure("kin", 0);
        ASSERT_EQ(chdir(work.path.c_str()), 0);
        // Both tables are global and keep what earlier tests put there. They are emptied here and
        // again in TearDown.
        kinUserOptions().clear();
        mainOptions.clear();
        // The user file names this plug-in's path, as the frame calls it.
        kinHooks.pluginPathVariable = [] { return "pluginPath_kin"; };
    }
    void TearDown() override {
        kinHooks.pluginPathVariable = nullptr;
        kinUserOptions().clear();
        mainOptions.clear();
        // The process must step out of the scratch folder before the fixture deletes it, or later
        // tests would start in a folder that no longer exists.
        ASSERT_EQ(chdir(before), 0);
        zUserLocalConfigure(nullptr, 0);
        if (hadHome) setenv("HOME", savedHome.c_str(), 1);
    }
    std::string userFile() { return home.path + "/.kin/dodozudiz.opt"; }
    // The shipped file is looked for in the working folder, which SetUp has made this one. The
    // stream is a temporary that closes at the end of the statement, so the text is on disk before
    // any load.
    void writeShipped(const char* text) { std::ofstream(work.file("dodozudiz.opt")) << text; }
    void writeUser(const std::string& text) {
        // Called for its side effect alone. Without the folder the stream would fail to open,
        // silently, and the test would run with no user file.
        getUserLocalFilespec("dodozudiz.opt", 0);  // makes the folder
        std::ofstream(userFile()) << text;
    }
};

}  // namespace

TEST(ProjectOptions, SseToleranceIsStoredAsItsInverse) {
    projectOptions.clear();
    // A stored 2 becomes 1/2 = 0.5 in the variable, and the way back gives 1/0.5 = 2. The table is
    // cleared in between, so the 2 read at the end can only come from the variable.
    projectOptions.putI("duvavoviSSETolerance", 2);
    applyProjectOptions(projectOptions);
    EXPECT_DOUBLE_EQ(Kin_duvavoviSSETolerance, 0.5);
    projectOptions.clear();
    syncProjectOptionsToAppState();  // headless: the editor sections are skipped
    EXPECT_DOUBLE_EQ(projectOptions.getD("duvavoviSSETolerance"), 2.0);
    EXPECT_FALSE(projectOptions.has("uiSection_Project"));
    EXPECT_STREQ(projectOptions.getS("version"), "v11.1.0");
    projectOptions.clear();
}

TEST(ProjectOptions, DefaultsKeepPresentKeysButResetTheFitterThresholds) {
    projectOptions.clear();
    projectOptions.putD("duvavoviColorBoundary", 2.0);
    projectOptions.putD("fitLevmarTol1", 0.5);
    Kin_fitLevmarTol1 = 0.5;
    // With 0, 0 a present key is kept, so the boundary stays 2.0. The fitter threshold is the
    // exception: its 0.5 goes back to 1e-8 in both the table and the variable.
    setDefaultProjectOptions(0, 0);
    EXPECT_DOUBLE_EQ(projectOptions.getD("duvavoviColorBoundary"), 2.0);
    EXPECT_DOUBLE_EQ(projectOptions.getD("fitLevmarTol1"), 1e-8);
    EXPECT_DOUBLE_EQ(Kin_fitLevmarTol1, 1e-8);
    EXPECT_EQ(projectOptions.getI("continuousSim"), 1);
    EXPECT_FALSE(projectOptions.has("uiSection_Model"));
    // With 1, 1 the present boundary is overwritten by 1.2 and the editor sections are added. Both
    // arguments change at once, so this test does not tell their effects apart.
    setDefaultProjectOptions(1, 1);
    EXPECT_DOUBLE_EQ(projectOptions.getD("duvavoviColorBoundary"), 1.2);
    EXPECT_STREQ(projectOptions.getS("uiSection_Model"), "1");
    EXPECT_STREQ(projectOptions.getS("uiSection_DataFit"), "0");
    projectOptions.clear();
}

// A colour boundary stored as a whole number (a file edited by hand or by another
// program) reads as that number, bounded like any other.
TEST(ProjectOptions, ColourBoundaryStoredAsAnIntReadsAsItsNumber) {
    for (int stored : {2, 5000, -3}) {
        SCOPED_TRACE(stored);
        projectOptions.clear();
        projectOptions.putI("duvavoviColorBoundary", stored);
        applyProjectOptions(projectOptions);
        // The value is read from the table, not from a variable: applying the options also
        // corrects the stored entry. 2 is in range and stays, while 5000 and -3 must come back
        // changed.
        double read = projectOptions.getD("duvavoviColorBoundary");
        if (stored == 2) EXPECT_DOUBLE_EQ(read, 2.0);
        else EXPECT_NE(read, (double)stored);
        EXPECT_TRUE(read >= 1.0 && read <= 1000.001) << read;
    }
    projectOptions.clear();
}

// Grid steps a run cannot take (a damaged or hand-edited project) read as the nearest it
// can, or the default when no number; whatever the variable holds, a run takes no more.
TEST(ProjectOptions, GridStepsAreReadWithinWhatARunTakes) {
    struct Case {
        const char* stored;
        int read;
    } cases[] = {{"2000000000", 500}, {"501", 500}, {"500", 500}, {"20", 20},
                 {"2", 2},            {"1", 2},     {"-5", 2},    {"nan", 10}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        projectOptions.clear();
        projectOptions.putS("duvavoviGridsteps", c.stored);
        applyProjectOptions(projectOptions);
        EXPECT_EQ(Kin_duvavoviGridSteps, c.read);
        // The table entry must be corrected as well as the variable, or the next save would write
        // the bad number again.
        EXPECT_EQ(attributeNumber(projectOptions, "duvavoviGridsteps", -1), c.read);
    }
    projectOptions.putI("duvavoviGridsteps", 2000000000);
    applyProjectOptions(projectOptions);
    EXPECT_EQ(Kin_duvavoviGridSteps, 500);
    // Setting the variable directly bypasses the check made on reading. The settings for a run
    // apply the bounds once more, and there 0 becomes 2, the nearest allowed value, and not the
    // default of 10.
    Kin_duvavoviGridSteps = 2000000000;
    EXPECT_EQ(duvAvoviSettingsFromTuning().gridSteps, 500);
    Kin_duvavoviGridSteps = 0;
    EXPECT_EQ(duvAvoviSettingsFromTuning().gridSteps, 2);
    // The variable is global, so it gets its starting value back for the tests that follow.
    Kin_duvavoviGridSteps = 10;
    projectOptions.clear();
}

TEST(ProjectOptions, AbsentKeysTakeTheStartingValues) {
    // The variables are set to values that differ from the expected ones, so a call that left them
    // alone would fail.
    Kin_duvavoviGridSteps = 0;
    Kin_duvavoviSearchMultMax = 0;
    Kin_duvavoviSearchMultMin = 0;
    Kin_PlotBestModelFit = 0;
    ZHashTable empty(64);
    applyProjectOptions(empty);
    EXPECT_EQ(Kin_duvavoviGridSteps, 10);
    EXPECT_EQ(Kin_duvavoviSearchMultMax, 10);
    EXPECT_DOUBLE_EQ(Kin_duvavoviSearchMultMin, 0.001);
    // The expected value is the float 0.67 widened to double, which is not the double 0.67. The
    // difference is about 1.7e-8, far more than this comparison allows.
    EXPECT_DOUBLE_EQ(Kin_duvavoviSSETolerance, (double)0.67f);
    EXPECT_EQ(Kin_PlotBestModelFit, 1);
    EXPECT_EQ(Kin_fitWhichFitter, 1);
}

// A switch given as text is stored as the number an open reads it back as, so that a save,
// an open and a save write the same bytes.
TEST(ProjectOptions, SetProjectOptionStoresASwitchAsTheNumberThatApplies) {
    projectOptions.clear();
    ZHashTable msg(8);
    msg.putS("key", "fitLevmarBox");
    msg.putS("val", "1");
    handleKin_SetProjectOption(&msg);
    // The message brought text, but the entry must have the integer type. Comparing the value
    // alone would not show this, since getI also reads text.
    EXPECT_EQ(projectOptions.getType("fitLevmarBox"), zhS32);
    // Set to 0 first, so that the 1 below must come from the stored entry.
    Kin_fitLevmarBox = 0;
    applyProjectOptions(projectOptions);
    EXPECT_EQ(Kin_fitLevmarBox, 1);
    Kin_fitLevmarBox = 0;
    projectOptions.clear();
}

// A check drawn anew sends what the project holds: the value an open read (a number here)
// stays as it was, so that opening a project and closing it asks nothing; a change is stored.
TEST(ProjectOptions, SetProjectOptionOfTheStoredValueStoresNothing) {
    projectOptions.clear();
    projectOptions.putI("uiSection_Model", 1);
    // The message is on the stack and is used twice, so the handler must neither delete it nor
    // keep the pointer.
    ZHashTable msg(8);
    msg.putS("key", "uiSection_Model");
    msg.putS("val", "1");
    handleKin_SetProjectOption(&msg);
    // The text "1" equals the stored number 1, so the entry must still be the integer put in
    // above. Had it been replaced by text, the type would differ.
    EXPECT_EQ(projectOptions.getType("uiSection_Model"), zhS32);
    msg.putS("val", "0");
    handleKin_SetProjectOption(&msg);
    EXPECT_EQ(projectOptions.getI("uiSection_Model", -1), 0);
    projectOptions.clear();
}

// A switch takes 0 or 1 only; other options take any text.
TEST(ProjectOptions, SetProjectOptionRefusesASwitchOtherThanZeroOrOne) {
    projectOptions.clear();
    ZHashTable msg(8);
    msg.putS("key", "plotStdErrBounds");
    // "10" begins with a permitted digit, so a check of the first character alone would let it
    // pass.
    msg.putS("val", "10");
    handleKin_SetProjectOption(&msg);
    EXPECT_FALSE(projectOptions.has("plotStdErrBounds"));
    // Only the key is changed; the value is still "10". The same text is refused for the switch
    // and taken for an option that is not one.
    msg.putS("key", "someLabel");
    handleKin_SetProjectOption(&msg);
    EXPECT_STREQ(projectOptions.getS("someLabel", ""), "10");
    projectOptions.clear();
}

TEST_F(UserOptions, SavedFileHoldsNoCommandLineKeys) {
    // Keys that start with a dash come from the command line. They must not reach the file, or the
    // next start would act as if they had been given again.
    kinUserOptions().putS("-t", "1");
    kinUserOptions().putS("-f", "x.mec");
    kinUserOptions().putS("fontSize", "12");
    setMainOptions(kinUserOptions());
    kinUserOptions().putS("Kin_lastMecLoaded", "/some/project.mec");
    saveUserProgramOptions();
    // The file is read back into a fresh table, so the checks below see what is on disk and not
    // what the program holds. Kin_Version was put in by the save; the test never sets it.
    ZHashTable back(64);
    ASSERT_EQ(zConfigLoadFile(userFile().c_str(), &back), 1);
    EXPECT_FALSE(back.has("-t"));
    EXPECT_FALSE(back.has("-f"));
    EXPECT_STREQ(back.getS("fontSize"), "12");
    EXPECT_STREQ(back.getS("Kin_Version"), "v11.1.0");
    EXPECT_STREQ(back.getS("Kin_lastMecLoaded"), "/some/project.mec");
    EXPECT_TRUE(kinUserOptions().has("-t"));  // the running program keeps them
}

TEST_F(UserOptions, FailedSaveIsTracedWithTheFileAndTheReason) {
    kinUserOptions().putS("fontSize", "12");
    // A first save that works creates the folder and the file, so the failure below comes from the
    // directory put in the file's place and from nothing else.
    ASSERT_EQ(saveUserProgramOptions(), 1);
    // A folder in the file's place: the rename over it fails, whoever runs the test.
    ASSERT_EQ(remove(userFile().c_str()), 0);
    std::filesystem::create_directory(userFile());
    testing::internal::CaptureStdout();
    EXPECT_EQ(saveUserProgramOptions(), 0);
    std::string out = testing::internal::GetCapturedStdout();
    // The message must hold the full path and the system's own text for the error.
    EXPECT_NE(out.find("ERROR: the user options could not be saved to " + userFile() + ": Is a directory\n"),
              std::string::npos)
        << out;
}

TEST_F(UserOptions, RecentFileOfThisVersionIsMerged) {
    writeShipped("Kin_Version = v11.1.0\nshipped = 1\n");
    // The user file is accepted when its version matches and the plug-in path it names exists; the
    // scratch working folder serves as that path.
    writeUser("Kin_Version = v11.1.0\npluginPath_kin = " + work.path + "\nKin_modelPath = /data/*.mec\n");
    kinUserOptions().putS("fontSize", "12");
    setMainOptions(kinUserOptions());
    loadUserProgramOptions();
    EXPECT_STREQ(kinUserOptions().getS("Kin_modelPath"), "/data/*.mec");
    // Once the user file is taken, the shipped one is not merged in. The font size is in neither
    // file, so it shows that the load adds to the running options and does not replace them.
    EXPECT_FALSE(kinUserOptions().has("shipped"));
    EXPECT_STREQ(kinUserOptions().getS("fontSize"), "12");
}

TEST_F(UserOptions, NewVersionDropsOnlyTheUserEntries) {
    writeShipped("Kin_Version = v11.1.0\nshipped = 1\n");
    // The font size stands in two places on purpose: 30 in the old user file and 12 in the running
    // options. Reading 12 afterwards shows that nothing of the old file was kept.
    writeUser("Kin_Version = v9.0\npluginPath_kin = " + work.path + "\nKin_modelPath = /data/*.mec\nfontSize = 30\n");
    kinUserOptions().putS("fontSize", "12");
    kinUserOptions().putS("-zo", "1");
    setMainOptions(kinUserOptions());
    loadUserProgramOptions();
    EXPECT_FALSE(kinUserOptions().has("Kin_modelPath"));
    EXPECT_STREQ(kinUserOptions().getS("fontSize"), "12");
    EXPECT_TRUE(kinUserOptions().has("-zo"));
    // With the user file dropped, the shipped options are loaded in its place, beside the entries
    // the program was started with.
    EXPECT_EQ(kinUserOptions().getI("shipped"), 1);
}

TEST_F(UserOptions, UserFileWithAMissingPluginPathGivesTheShippedFile) {
    writeShipped("Kin_Version = v11.1.0\nshipped = 1\n");
    // The version matches here, so the folder that does not exist is the only reason to drop the
    // file.
    writeUser("Kin_Version = v11.1.0\npluginPath_kin = /no/such/folder\nKin_modelPath = /data/*.mec\n");
    loadUserProgramOptions();
    EXPECT_FALSE(kinUserOptions().has("Kin_modelPath"));
    EXPECT_EQ(kinUserOptions().getI("shipped"), 1);
}

// "Redraw changes only" starts on unless a file or the command line chose off.
TEST_F(UserOptions, RedrawChangesOnlyIsOnUnlessAChoiceOfOffWasSaved) {
    struct Case {
        const char* where;
        const char* shipped;
        std::string user;
        // What the running options hold before the load, or null for nothing. An empty user text
        // likewise means that no user file is written.
        const char* frame;
        int expected;
    } cases[] = {
        {"no choice anywhere", "Kin_Version = v11.1.0\n", "", nullptr, 1},
        {"user file says off", "Kin_Version = v11.1.0\n",
         "Kin_Version = v11.1.0\npluginPath_kin = " + work.path + "\ndisplayOptimize = 0\n", nullptr, 0},
        {"user file says on", "Kin_Version = v11.1.0\n",
         "Kin_Version = v11.1.0\npluginPath_kin = " + work.path + "\ndisplayOptimize = 1\n", nullptr, 1},
        {"shipped file says off", "Kin_Version = v11.1.0\ndisplayOptimize = 0\n", "", nullptr, 0},
        {"configuration says off", "Kin_Version = v11.1.0\n", "", "0", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.where);
        kinUserOptions().clear();
        // A user file from the case before would decide this one. The result is not checked,
        // because in the first case there is no file to remove.
        remove(userFile().c_str());
        writeShipped(c.shipped);
        if (!c.user.empty()) writeUser(c.user);
        if (c.frame) kinUserOptions().putS("displayOptimize", c.frame);
        // Must come after the frame's value is put in, so that the main options hold it too when
        // the load runs.
        setMainOptions(kinUserOptions());
        loadUserProgramOptions();
        // The default of -1 keeps a missing key from passing as "off": the load has to store a
        // value even when nobody made a choice.
        EXPECT_EQ(kinUserOptions().getI("displayOptimize", -1), c.expected);
    }
}

TEST_F(UserOptions, LastProjectIsHeldBackAndRestored) {
    kinUserOptions().putS("Kin_lastMecLoaded", "/p.mec");
    // Moves the entry to a second key and saves at once: the file read below was written by this
    // call. A start that fails after this point therefore leaves no last project in the file.
    removeLastMecLoadedOption();
    EXPECT_FALSE(kinUserOptions().has("Kin_lastMecLoaded"));
    EXPECT_STREQ(kinUserOptions().getS("Kin_lastMecLoadedRemoved"), "/p.mec");
    ZHashTable saved(64);
    ASSERT_EQ(zConfigLoadFile(userFile().c_str(), &saved), 1);
    EXPECT_FALSE(saved.has("Kin_lastMecLoaded"));
    // Moves the value back and drops the second key, so the pair of calls leaves the table as it
    // was.
    restoreLastMecLoadedOption();
    EXPECT_STREQ(kinUserOptions().getS("Kin_lastMecLoaded"), "/p.mec");
    EXPECT_FALSE(kinUserOptions().has("Kin_lastMecLoadedRemoved"));
    EXPECT_EQ(removeUserProgramOptions(), 0);
}

TEST_F(UserOptions, DefaultPathsNameTheFolderOfAnExistingFile) {
    std::string file = work.file("proj.mec");
    writeBytes(file, "x");
    updateDefaultPaths(file.c_str(), "Kin_modelPath", "mec", 1);
    EXPECT_EQ(std::string(kinUserOptions().getS("Kin_modelPath")), work.path + "/*.mec");
    ZHashTable saved(64);
    ASSERT_EQ(zConfigLoadFile(userFile().c_str(), &saved), 1);
    EXPECT_EQ(std::string(saved.getS("Kin_modelPath")), work.path + "/*.mec");
    // A file that does not exist changes nothing. The other extension makes this visible: an
    // update would have left a pattern ending in "*.txt".
    updateDefaultPaths(work.file("missing.mec").c_str(), "Kin_modelPath", "txt", 1);
    EXPECT_EQ(std::string(kinUserOptions().getS("Kin_modelPath")), work.path + "/*.mec");
}

TEST(ProjectOptions, SetProjectOptionMessageReachesItsHandler) {
    projectOptions.clear();
    // The tests above call the handler directly; here the type in the message text has to lead to
    // it. The quotes around the value belong to the message syntax and are not stored.
    zMsgQueue("type=Kin_SetProjectOption key=plotSingleExp val='1'");
    zMsgDispatch(0);
    EXPECT_STREQ(projectOptions.getS("plotSingleExp", ""), "1");
    projectOptions.clear();
}
