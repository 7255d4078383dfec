// The folder search, the options files and the core and plug-in paths.
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "main.h"
#include "scratch_folder.h"
#include "zui.h"
#include "zvars.h"

namespace fs = std::filesystem;

namespace {

// Creates the missing parent folders first, since an ofstream doesn't make them and would fail
// silently. An existing file is truncated, and the default text leaves an empty file, enough where
// only its presence matters.
void touch(const fs::path& p, const char* text = "") {
    fs::create_directories(p.parent_path());
    std::ofstream(p) << text;
}

// realpath() resolves symbolic links, so a comparison holds even when the scratch folder is
// reached through one. It needs an existing path: anything it can't resolve comes back as "".
std::string real(const fs::path& p) {
    char buf[PATH_MAX];
    return realpath(p.c_str(), buf) ? buf : "";
}

// Keeps the test program's working folder, which the search changes.
struct FolderTest : ::testing::Test {
    // Taken while the fixture is constructed, before a test body can call findFolders() and move
    // the process elsewhere.
    std::string saved = fs::current_path().string();
    ScratchFolder dir;
    void TearDown() override {
        // TearDown() runs before the members are destroyed, so the process has already left the
        // scratch folder when `dir` goes.
        fs::current_path(saved);
        options.clear();
    }
    // An executable path nested `depth` folders below the scratch folder.
    std::string exeAt(int depth) {
        // A depth of 3 gives d0/d1/d2/kinetics under the scratch folder. Only the folders are
        // created; the executable itself doesn't exist, as the search needs just its path.
        fs::path p = dir.path;
        for (int i = 0; i < depth; i++) p /= "d" + std::to_string(i);
        fs::create_directories(p);
        return (p / "kinetics").string();
    }
};

}  // namespace

TEST_F(FolderTest, FindsCoreThreeFoldersUp) {
    touch(fs::path(dir.path) / "core/options.cfg");
    touch(fs::path(dir.path) / "core/main.zui");
    findFolders(exeAt(3).c_str());
    EXPECT_EQ(std::string(optionsFolder), real(fs::path(dir.path) / "core"));
    EXPECT_EQ(std::string(mirnCoreFolder), real(fs::path(dir.path) / "core"));
    EXPECT_EQ(fs::current_path().string(), real(dir.path));   // the parent of the core folder
    EXPECT_EQ(std::string(mirnCorePath("main.zui")), real(fs::path(dir.path) / "core") + "/main.zui");
}

TEST_F(FolderTest, MainZuiBesideTheSources) {
    // A core folder without "main.zui" takes the one of the source tree's frame folder.
    touch(fs::path(dir.path) / "b/core/options.cfg");
    touch(fs::path(dir.path) / "mirncore/main.zui");
    // The start folder b/x has to exist. One step up, b/core supplies the options, but it has no
    // "main.zui", so the core folder becomes the "mirncore" beside b.
    fs::create_directories(fs::path(dir.path) / "b/x");
    findFolders((fs::path(dir.path) / "b/x/kinetics").c_str());
    EXPECT_EQ(std::string(optionsFolder), real(fs::path(dir.path) / "b/core"));
    // Both sides go through real(), so the test accepts any spelling of the folder that leads to
    // the same place.
    EXPECT_EQ(real(mirnCoreFolder), real(fs::path(dir.path) / "mirncore"));
}

TEST_F(FolderTest, SearchCoversTwentyFiveFolders) {
    touch(fs::path(dir.path) / "core/options.cfg");
    touch(fs::path(dir.path) / "core/main.zui");
    findFolders(exeAt(24).c_str());   // the start folder and 24 above it
    EXPECT_EQ(std::string(optionsFolder), real(fs::path(dir.path) / "core"));
    // One level deeper than the passing case: the start folder and 24 above it now end at d0, and
    // the scratch folder holding "core" would be the 26th.
    std::string deep = exeAt(25);
    // EXPECT_EXIT runs the block in a child process, so neither the exit nor the change of working
    // folder reaches this one.
    EXPECT_EXIT(
        {
            dir.enter();
            findFolders(deep.c_str());
        },
        ::testing::ExitedWithCode(1), "ERROR: main.zui not found in findFolders\\(\\) search!");
}

TEST_F(FolderTest, NoCoreFolderEndsTheProgram) {
    std::string exe = exeAt(2);
    EXPECT_EXIT(
        {
            dir.enter();
            findFolders(exe.c_str());
        },
        ::testing::ExitedWithCode(1), "assert failed: 'ERROR: main.zui not found in findFolders\\(\\) search!' at mirncore/main");
}

TEST_F(FolderTest, OptionsFilesOverrideInOrderAndBindKeys) {
    static int frameVar = 3;
    zVarsAdd("Test_frameVar", &frameVar, 0, 10);
    fs::path core = fs::path(dir.path) / "core";
    // The files load in the order default, options, local, and a later one replaces only the keys
    // it names: "a" goes 1, 2, 3, "b" keeps its 1 and "c" comes from the second file. The "key_q"
    // line ends up as a binding for "q".
    touch(core / "default.cfg", "a = 1\nb = 1\nkey_q = type=Quit1\nTest_frameVar = 50\n");
    touch(core / "options.cfg", "a = 2\nc = 2\n");
    touch(core / "local.cfg", "a = 3\n");
    // Set directly, so the loading is tested without the folder search.
    snprintf(optionsFolder, sizeof optionsFolder, "%s", core.c_str());
    loadOptionsConfigFile();
    EXPECT_STREQ(options.getS("a", ""), "3");
    EXPECT_STREQ(options.getS("b", ""), "1");
    EXPECT_STREQ(options.getS("c", ""), "2");
    EXPECT_STREQ(ZUI::globalKeyBindings.getS("q", ""), "type=Quit1");
    EXPECT_EQ(frameVar, 10);   // clamped to the variable's bound
    // The fixture clears only the options; the binding and the variable, which points at a static
    // of this test, have to be removed here.
    ZUI::globalKeyBindings.clear();
    zVarsDel("Test_frameVar");
}

TEST_F(FolderTest, MissingOptionsFilesAreSkipped) {
    // This folder is never created, so none of the options files can be opened, and the load still
    // has to return normally.
    snprintf(optionsFolder, sizeof optionsFolder, "%s/nothing", dir.path.c_str());
    loadOptionsConfigFile();
    EXPECT_FALSE(options.has("startupPlugin"));
}

TEST_F(FolderTest, PluginPaths) {
    snprintf(curPlugin, sizeof curPlugin, "kin");
    EXPECT_STREQ(pluginPathVariable(), "pluginPath_kin");
    options.putS("pluginPath_kin", "/opt/kin");
    EXPECT_STREQ(pluginPath("_kin.zui"), "/opt/kin/_kin.zui");
    // With the options emptied, the call that succeeded just above has no folder for "kin" and
    // must end the program.
    options.clear();
    EXPECT_EXIT(
        {
            dir.enter();
            pluginPath("_kin.zui");
        },
        ::testing::ExitedWithCode(1), "currentPlugPath && \"Current plugin path is not set!\"");
    // The fixture doesn't reset this global, so the name would otherwise stay set for later tests.
    curPlugin[0] = 0;
}
