/*
 * Drives the native open and save panels without a person at the screen and checks what they put
 * in the message queue. The answer comes from an environment variable, which bypasses the panel
 * program, or from a fake zenity that a fixture puts on the search path and that also records its
 * arguments. Queue and environment belong to the whole process, so the helpers drain the one and
 * restore the other when a test ends. Argument building is also checked directly, with a screen
 * size given by the test.
 */
#include "filedialog_native.h"

#include "zhashtable.h"
#include "zmsg.h"
#include "test_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Msg = std::unique_ptr<ZHashTable>;

// Empties the queue until zMsgDequeue returns null. The returned pointers own the messages, so
// dropping the vector frees them; the helpers discard leftovers by ignoring the result.
std::vector<Msg> takeQueued() {
    std::vector<Msg> all;
    while (ZHashTable* m = zMsgDequeue()) all.emplace_back(m);
    return all;
}


// Answers the panels through the test variable; restores the environment.
struct PanelAnswer {
    // An empty answer still sets the variable; that is how the tests play a user who cancels, as
    // opposed to an unset variable.
    explicit PanelAnswer(const std::string& answer) { setenv(FILE_PANEL_ANSWER_VARIABLE, answer.c_str(), 1); }
    ~PanelAnswer() {
        unsetenv(FILE_PANEL_ANSWER_VARIABLE);
        takeQueued();
    }
};

// Paths that a message text must carry through its quotes unchanged.
const char* kAwkwardPaths[] = {
    "/tmp/plain.mec",
    "/tmp/with blanks/run 1.mec",
    "/tmp/it's \"quoted\".mec",
    "/tmp/a;type=Evil b=1.mec",
    "/tmp/x' type=Evil '.mec",
    "/tmp/back\\slash\\'quote.mec",
    "/tmp/ends in backslash\\",
    "/tmp/100% %s %n.mec",
};

// Paths are pasted into a text of key=value fields, so a quoting slip would let a path add or
// replace fields. The path holding 'type=Evil b=1' shows it: type must stay Kin_Open and no field
// b may appear.
TEST(FilePanels, OpenQueuesTheOkMessageWithTheQuotedPath) {
    for (const char* path : kAwkwardPaths) {
        PanelAnswer answer(path);
        GetOpenFileFromUser("Open a project", "/tmp", "", "mec", "type=Kin_Open from=menu", "type=NoOpen");
        std::vector<Msg> queued = takeQueued();
        ASSERT_EQ(queued.size(), 1u) << path;
        EXPECT_STREQ(queued[0]->getS("type"), "Kin_Open") << path;
        EXPECT_STREQ(queued[0]->getS("from"), "menu") << path;
        EXPECT_EQ(queued[0]->getI("osx"), 1) << path;
        EXPECT_STREQ(queued[0]->getS("filespec"), path);
        EXPECT_FALSE(queued[0]->has("b")) << path;
        EXPECT_FALSE(queued[0]->has("overwriteExisting")) << path;
    }
}

TEST(FilePanels, SaveQueuesOverwriteAndNamesFilesOfItsType) {
    struct Case {
        const char* answer;
        const char* extension;
        const char* expected;
    } cases[] = {
        {"/tmp/results", "txt", "/tmp/results.txt"},
        {"/tmp/results.txt", "txt", "/tmp/results.txt"},
        {"/tmp/results.TXT", "txt", "/tmp/results.TXT"},
        {"/tmp/results.txt.bak", "txt", "/tmp/results.txt.bak.txt"},
        {"/tmp/any name", "*", "/tmp/any name"},
        {"/tmp/it's", "mec", "/tmp/it's.mec"},
    };
    for (const Case& c : cases) {
        PanelAnswer answer(c.answer);
        GetSaveFileFromUser("Save as", "/tmp", "results", c.extension, "type=Kin_Save", nullptr);
        std::vector<Msg> queued = takeQueued();
        ASSERT_EQ(queued.size(), 1u) << c.answer;
        EXPECT_STREQ(queued[0]->getS("type"), "Kin_Save");
        EXPECT_EQ(queued[0]->getI("overwriteExisting"), 1);
        EXPECT_EQ(queued[0]->getI("osx"), 1);
        EXPECT_STREQ(queued[0]->getS("filespec"), c.expected);
    }
}

// The panel asks before replacing the name the user gave; an existing file that only the
// added extension names was never asked about, and the answer must not claim it was.
TEST(FilePanels, SaveLeavesTheOverwriteQuestionWhenTheAddedExtensionNamesAFile) {
    // mkdtemp writes the unique name over the X's, so this must be a writable array and not a
    // pointer to a literal.
    char dir[] = "/tmp/kin_save_panel_XXXXXX";
    ASSERT_TRUE(mkdtemp(dir));
    std::string folder = dir;
    std::ofstream(folder + "/kept.mec") << "previous project";
    struct Case {
        const char* answer;
        const char* expected;
        int confirmed;
    } cases[] = {
        {"/kept", "/kept.mec", 0},      // only kept.mec exists: never asked about
        {"/kept.mec", "/kept.mec", 1},  // the panel asked about this very name
        {"/new", "/new.mec", 1},        // nothing to replace
    };
    for (const Case& c : cases) {
        PanelAnswer answer(folder + c.answer);
        GetSaveFileFromUser("Save as", folder.c_str(), "kept", "mec", "type=Kin_Save fromSaveAs=1", nullptr);
        std::vector<Msg> queued = takeQueued();
        ASSERT_EQ(queued.size(), 1u) << c.answer;
        EXPECT_EQ(queued[0]->getI("overwriteExisting"), c.confirmed) << c.answer;
        EXPECT_EQ(queued[0]->getI("osx"), 1) << c.answer;
        EXPECT_EQ(queued[0]->getI("fromSaveAs"), 1) << c.answer;
        EXPECT_EQ(std::string(queued[0]->getS("filespec")), folder + c.expected);
    }
    // The panel only names a file: choosing it, even with overwriting confirmed, must leave its
    // content alone.
    EXPECT_EQ(readAll(folder + "/kept.mec"), "previous project");
    std::filesystem::remove_all(folder);
}

TEST(FilePanels, CancelQueuesTheCancelTextAsItStands) {
    // A '%' in the cancel text is data: it must not be read as a format.
    const char* cancel = "type=Kin_Cancelled note='100%s %d %n done'";
    {
        PanelAnswer answer("");
        GetOpenFileFromUser("", "/tmp", "", "*", "type=Kin_Open", cancel);
        GetSaveFileFromUser("", "/tmp", "f", "txt", "type=Kin_Save", cancel);
        std::vector<Msg> queued = takeQueued();
        ASSERT_EQ(queued.size(), 2u);
        for (Msg& m : queued) {
            EXPECT_STREQ(m->getS("type"), "Kin_Cancelled");
            EXPECT_STREQ(m->getS("note"), "100%s %d %n done");
            EXPECT_FALSE(m->has("filespec"));
        }
    }
    {
        // A null cancel text means that the caller wants no word of a cancel, so nothing is
        // queued.
        PanelAnswer answer("");
        GetOpenFileFromUser("", "/tmp", "", "*", "type=Kin_Open", nullptr);
        EXPECT_TRUE(takeQueued().empty());
    }
    {
        PanelAnswer answer("/tmp/chosen");
        GetOpenFileFromUser("", "/tmp", "", "*", nullptr, "type=Kin_Cancelled");
        EXPECT_TRUE(takeQueued().empty());  // chosen, but nobody asked to hear of it
    }
}

TEST(FilePanels, PathTooLongForAMessageCountsAsCancelled) {
    // The 9000 quotes become 18000 characters once doubled. The caller must then get the cancel
    // message, not a path cut short that would name another file.
    PanelAnswer answer("/" + std::string(9000, '\''));  // each quote doubles in the message
    GetOpenFileFromUser("", "/tmp", "", "*", "type=Kin_Open", "type=Kin_Cancelled");
    std::vector<Msg> queued = takeQueued();
    ASSERT_EQ(queued.size(), 1u);
    EXPECT_STREQ(queued[0]->getS("type"), "Kin_Cancelled");
}

// ---------------------------------------------------------------------------
// The panel program
// ---------------------------------------------------------------------------

// Puts a stand-in "zenity" first on the search path that records its arguments,
// one per line, prints a prepared answer and exits with a prepared status.
class PanelProgram : public ::testing::Test {
  protected:
    std::string folder, savedPath;

    void SetUp() override {
        char dir[] = "/tmp/kin_panel_XXXXXX";
        ASSERT_TRUE(mkdtemp(dir));
        folder = dir;
        std::ofstream script(folder + "/zenity");
        // Quoting "$@" and "$a" keeps an argument with blanks on one line, so args() shows how the
        // command line was split. The redirection starts the args file afresh at each run.
        script << "#!/bin/sh\n"
                  "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$KIN_TEST_PANEL_DIR/args\"\n"
                  "cat \"$KIN_TEST_PANEL_DIR/answer\" 2>/dev/null\n"
                  "exit $(cat \"$KIN_TEST_PANEL_DIR/status\")\n";
        // The file must be flushed and closed first: Linux refuses to execute a file that is still
        // open for writing.
        script.close();
        chmod((folder + "/zenity").c_str(), 0755);
        savedPath = getenv("PATH") ? getenv("PATH") : "";
        // The folder goes in front, so the fake wins over an installed zenity, and the old path
        // stays behind it because the script needs cat.
        setenv("PATH", (folder + ":" + savedPath).c_str(), 1);
        setenv("KIN_TEST_PANEL_DIR", folder.c_str(), 1);
        // With this variable set the panel would be answered from it and the script would not run.
        unsetenv(FILE_PANEL_ANSWER_VARIABLE);
    }
    void TearDown() override {
        setenv("PATH", savedPath.c_str(), 1);
        unsetenv("KIN_TEST_PANEL_DIR");
        std::filesystem::remove_all(folder);
        takeQueued();
    }
    // Replaces both files, so one test can prepare several runs. The answer is written as given: a
    // newline at its end, as a real panel prints, must be part of the text.
    void prepare(const std::string& answer, int status) {
        std::ofstream(folder + "/answer") << answer;
        std::ofstream(folder + "/status") << status;
    }
    std::string args() { return readAll(folder + "/args"); }
};

// Opening uses the folder alone: the file name ignored.txt must not appear, and the slash added to
// the folder makes the panel start inside it. The newline after the answer is not part of the
// path.
TEST_F(PanelProgram, OpenPanelStartsInTheFolderWithTheTypeFilter) {
    prepare("/data/my run.txt\n", 0);
    GetOpenFileFromUser("prompt", "/data/some folder", "ignored.txt", "txt", "type=Open", "type=Cancel");
    EXPECT_EQ(args(), "--file-selection\n--filename=/data/some folder/\n--file-filter=*.txt\n");
    std::vector<Msg> queued = takeQueued();
    ASSERT_EQ(queued.size(), 1u);
    EXPECT_STREQ(queued[0]->getS("type"), "Open");
    EXPECT_STREQ(queued[0]->getS("filespec"), "/data/my run.txt");

    // An empty folder and the extension * drop their options altogether instead of passing empty
    // ones.
    prepare("/data/anything\n", 0);
    GetOpenFileFromUser("prompt", "", "", "*", "type=Open", "type=Cancel");
    EXPECT_EQ(args(), "--file-selection\n");
    queued = takeQueued();
    ASSERT_EQ(queued.size(), 1u);
    EXPECT_STREQ(queued[0]->getS("filespec"), "/data/anything");
}

// Folder and proposed name are joined into one argument, and its quotes, blanks and semicolon
// reach the program unchanged. The answer /data/out then gets the extension.
TEST_F(PanelProgram, SavePanelProposesTheFileAndConfirmsOverwriting) {
    prepare("/data/out\n", 0);
    GetSaveFileFromUser("Save", "/data", "fit 'a'; b.mec", "mec", "type=Save", "type=Cancel");
    EXPECT_EQ(args(),
              "--file-selection\n--save\n--confirm-overwrite\n--filename=/data/fit 'a'; b.mec\n"
              "--file-filter=*.mec\n");
    std::vector<Msg> queued = takeQueued();
    ASSERT_EQ(queued.size(), 1u);
    EXPECT_STREQ(queued[0]->getS("filespec"), "/data/out.mec");
}

// Exit status and text both have to be good. Status 1 or 5 cancels, but so does status 0 with a
// blank line or with 10000 characters, which is longer than the code accepts.
TEST_F(PanelProgram, CancelAndFailureBothQueueTheCancelMessage) {
    struct Case {
        const char* name;
        const char* answer;
        int status;
    } cases[] = {
        {"cancelled", "", 1},
        {"panel error", "", 5},
        {"empty answer", "\n", 0},
        {"too long an answer", nullptr, 0},
    };
    std::string longAnswer(10000, 'x');
    for (const Case& c : cases) {
        prepare(c.answer ? c.answer : longAnswer, c.status);
        GetOpenFileFromUser("", "/data", "", "*", "type=Open", "type=Cancel");
        std::vector<Msg> queued = takeQueued();
        ASSERT_EQ(queued.size(), 1u) << c.name;
        EXPECT_STREQ(queued[0]->getS("type"), "Cancel") << c.name;
    }
    // No panel program at all.
    setenv("PATH", "/nonexistent-kin-folder", 1);
    // The program cannot be started now, yet the caller must still hear of a cancel. TearDown puts
    // the path back.
    GetSaveFileFromUser("", "/data", "x", "txt", "type=Save", "type=Cancel");
    std::vector<Msg> queued = takeQueued();
    ASSERT_EQ(queued.size(), 1u);
    EXPECT_STREQ(queued[0]->getS("type"), "Cancel");
}

// The path is cut at its last separator into folder and name, and the name's extension becomes the
// filter. Backslashes count as separators and come out as slashes. A path ending in a slash has no
// name, hence no filter.
TEST_F(PanelProgram, ChooseFileSplitsThePath) {
    struct Case {
        const char* path;
        int isOpen;
        const char* expectedArgs;
    } cases[] = {
        {"/data/runs/fit 1.mec", 1, "--file-selection\n--filename=/data/runs/\n--file-filter=*.mec\n"},
        {"/data/runs/fit 1.mec", 0,
         "--file-selection\n--save\n--confirm-overwrite\n--filename=/data/runs/fit 1.mec\n--file-filter=*.mec\n"},
        {"\\data\\win\\old.txt", 0,
         "--file-selection\n--save\n--confirm-overwrite\n--filename=/data/win/old.txt\n--file-filter=*.txt\n"},
        {"/data/folder/", 1, "--file-selection\n--filename=/data/folder/\n"},
    };
    for (const Case& c : cases) {
        prepare("/data/chosen.mec\n", 0);
        chooseFileNative("prompt", c.path, c.isOpen, "type=Chosen", "type=Cancel");
        EXPECT_EQ(args(), c.expectedArgs) << c.path;
        std::vector<Msg> queued = takeQueued();
        ASSERT_EQ(queued.size(), 1u) << c.path;
        EXPECT_STREQ(queued[0]->getS("type"), "Chosen") << c.path;
    }
}

}  // namespace

namespace {

std::string argText(const std::vector<std::string>& args) {
    std::string all;
    for (const std::string& a : args) all += "[" + a + "]";
    return all;
}

}  // namespace

// A chooser at its own size (1096 x 822 at 0,0) left Save and Cancel below a 1024 x 700
// screen: the panel asks for the screen less the margin on each side.
TEST(FilePanels, ArgumentsAskForTheScreenLessItsMargin) {
    // The expected sizes follow from a margin of 40 on each side: 1024 - 80 = 944 and 700 - 80 =
    // 620.
    ZFilePanelArea screen;
    screen.w = 1024;
    screen.h = 700;
    struct Case {
        char kind;
        const char* folder;
        const char* file;
        const char* extension;
        const char* want;
    } cases[] = {
        {'s', "/home/u/study", "run-sim.txt", "txt",
         "[zenity][--file-selection][--save][--confirm-overwrite][--filename=/home/u/study/run-sim.txt]"
         "[--file-filter=*.txt][--width=944][--height=620]"},
        {'o', "/home/u/study/", "ignored", "mec",
         "[zenity][--file-selection][--filename=/home/u/study/][--file-filter=*.mec][--width=944][--height=620]"},
        {'d', "/data", nullptr, "txt", "[zenity][--file-selection][--directory][--filename=/data/][--width=944][--height=620]"},
        {'o', "", nullptr, "*", "[zenity][--file-selection][--width=944][--height=620]"},
    };
    // Kinds s, o and d are save, open and folder choice. Only s passes the file name, and d has no
    // filter although an extension is given.
    for (const Case& c : cases)
        EXPECT_EQ(argText(zFilePanelArgs(c.kind, c.folder, c.file, c.extension, &screen)), c.want);
    // Without a screen no size is asked for, and a null extension acts like *.
    EXPECT_EQ(argText(zFilePanelArgs('o', "/d", nullptr, nullptr, nullptr)), "[zenity][--file-selection][--filename=/d/]");
    // A screen smaller than its margins would give 60 - 80 = -20 and 50 - 80 = -30; the size stops
    // at 1 instead.
    ZFilePanelArea small;
    small.w = 60;
    small.h = 50;
    EXPECT_EQ(argText(zFilePanelArgs('o', "", nullptr, nullptr, &small)), "[zenity][--file-selection][--width=1][--height=1]");
}
