/*
 * Exercises the platform layer in four groups: the assertion handler, the processor count, the
 * runners for external programs and the clipboard. Checks that end the process run in a child
 * started by EXPECT_EXIT, and the parent then reads the file the child left in the scratch folder.
 * The program runners are judged by their wait status together with the log file or captured text.
 * The clipboard, its hooks and the HOME variable are state of the whole process, so a test that
 * redirects hooks or HOME puts them back before it ends.
 */
#include "zplatform.h"

#include "ztrace.h"
#include "scratch_folder.h"
#include "test_files.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using ::testing::ExitedWithCode;
using ::testing::StartsWith;


// getline drops the line end and yields nothing after a final '\n', so "a\nb\n" gives two entries
// and no empty third one.
std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::stringstream ss(text);
    for (std::string l; std::getline(ss, l);) lines.push_back(l);
    return lines;
}

// ---------------------------------------------------------------------------
// Assertions
// ---------------------------------------------------------------------------

int gAnswer = 41;
// Holds the line number of failingCheck, which must stay directly below: a line put between the
// two makes the expected message name the wrong line.
const int kFailLine = __LINE__ + 1;
void failingCheck() { zassert(gAnswer == 42); }

TEST(Assert, FailureWritesFileAndErrorStreamAndExitsWithOne) {
    ScratchFolder scratch;
    const std::string message = "assert failed: 'gAnswer == 42' at " + std::string(__FILE__) + ":" +
                                std::to_string(kFailLine) + " func='(null)'\n";
    // The comma expression runs in the child only, so the parent keeps its own working folder. The
    // scratch folder belongs to the parent and outlives the child, which is why assert.txt can
    // still be read below.
    EXPECT_EXIT((scratch.enter(), failingCheck()), ExitedWithCode(1),
                StartsWith(message + "stack trace:\n"));

    std::string written = readAll(scratch.file("assert.txt"));
    ASSERT_THAT(written, StartsWith(message + "stack trace:\n"));
    ASSERT_EQ(written.back(), '\n');
    std::vector<std::string> lines = splitLines(written);
    ASSERT_GE(lines.size(), 3u) << written;  // message, header and at least one frame
    // Entries 0 and 1 are the message and the header, so frames start at 2. Each must carry an
    // address in the "[0x...]" form.
    for (size_t i = 2; i < lines.size(); i++) {
        EXPECT_NE(lines[i].find("[0x"), std::string::npos) << "frame line: " << lines[i];
    }
}

TEST(Assert, MessageFormsAndOverlongMessageIsCutToItsBuffer) {
    struct Case {
        std::string expression, file;
        unsigned line;
        const char* function;
        std::string expected;
    };
    // The prefix "assert failed: '" takes 16 characters, so 238 of the 400 x's fill the text up to
    // 254. File, line and function fall away, but the line end is kept so that the stack trace
    // header starts on its own line.
    const std::string longExpr(400, 'x');
    // The handler's buffer holds 255 characters: 254 of the text and the line end.
    const std::string cut = ("assert failed: '" + longExpr).substr(0, 254) + "\n";
    const Case cases[] = {
        {"p != nullptr", "a/b.cpp", 7, nullptr, "assert failed: 'p != nullptr' at a/b.cpp:7 func='(null)'\n"},
        {"n > 0", "c.cpp", 123456, "main", "assert failed: 'n > 0' at c.cpp:123456 func='main'\n"},
        {longExpr, "d.cpp", 1, nullptr, cut},
    };
    for (const Case& c : cases) {
        // A new folder for each case keeps the assert.txt of one case from answering for the next.
        ScratchFolder scratch;
        EXPECT_EXIT((scratch.enter(),
                     __assert_fail(c.expression.c_str(), c.file.c_str(), c.line, c.function)),
                    ExitedWithCode(1), StartsWith(c.expected + "stack trace:\n"));
        EXPECT_THAT(readAll(scratch.file("assert.txt")), StartsWith(c.expected + "stack trace:\n"));
    }
}

TEST(Assert, UnwritableWorkingFolderStillReportsOnErrorStream) {
    ScratchFolder scratch;
    std::filesystem::create_directory(scratch.file("assert.txt"));  // fopen of a folder fails
    // Only the error stream and the exit code can be checked here, as the name assert.txt belongs
    // to a folder. Both must come out as they do when the file can be written.
    EXPECT_EXIT((scratch.enter(), failingCheck()), ExitedWithCode(1),
                StartsWith("assert failed: 'gAnswer == 42'"));
}

TEST(Assert, PassingAssertionDoesNothing) {
    int calls = 0;
    // A macro that pasted its argument twice would leave calls at 2, and one that dropped it would
    // leave 0.
    zassert(++calls == 1);  // evaluated exactly once
    EXPECT_EQ(calls, 1);
}

// ---------------------------------------------------------------------------
// Processors
// ---------------------------------------------------------------------------

int coresIn(const std::string& text) {
    // The stream reads straight from the string's memory, so text has to live until fclose. The
    // cast only satisfies the parameter type: mode "r" does not write. Closing happens here, so
    // the counting function must leave the stream open.
    FILE* f = fmemopen((void*)text.data(), text.size(), "r");
    int n = zplatformCountCpuinfoCores(f);
    fclose(f);
    return n;
}

// One block of /proc/cpuinfo as the kernel writes it.
std::string block(int processor, int physical, int core) {
    // The "siblings" and "cpu cores" values are the same in every block, whatever the case
    // describes. A count taken from them instead of from the id pairs would give 4 for the
    // two-core case below.
    return "processor\t: " + std::to_string(processor) + "\nvendor_id\t: GenuineIntel\nphysical id\t: " +
           std::to_string(physical) + "\nsiblings\t: 8\ncore id\t\t: " + std::to_string(core) +
           "\ncpu cores\t: 4\nflags\t\t: fpu vme de pse\n\n";
}

TEST(Processors, CountsDistinctCoresOfCpuinfo) {
    std::string hyperthreaded, twoSockets, noCoreIds, noTrailingBlank;
    // Core ids run 0 1 2 3 0 1 2 3 on one socket: eight processors, four cores.
    for (int p = 0; p < 8; p++) hyperthreaded += block(p, 0, p % 4);
    // The pairs of socket and core are (0,0), (0,1), (1,0) and (1,1). Core ids alone would give 2,
    // so the socket has to be part of the key.
    for (int p = 0; p < 4; p++) twoSockets += block(p, p / 2, p % 2);
    noCoreIds = "processor\t: 0\nmodel name\t: some cpu\n\nprocessor\t: 1\nmodel name\t: some cpu\n\n";
    noTrailingBlank = block(0, 0, 0) + block(1, 0, 1);
    // Takes off both the blank line and the end of the flags line, so the text stops in the middle
    // of a line and the last block must still be counted.
    noTrailingBlank.resize(noTrailingBlank.size() - 2);
    // A flags line longer than the reader's buffer, wrapped just where a core id
    // line would start.
    // Both processors are siblings on core 0; a misread would add core 77.
    std::string longLine = block(0, 0, 0) + block(1, 0, 0);
    // The 9 characters of the flags prefix and 246 f's put 255 characters before the false "core
    // id". A reader taking 255 characters at a time would see it at the start of its next piece.
    // rfind picks the second block.
    longLine.insert(longLine.rfind("flags\t\t: ") + 9, std::string(246, 'f') + "core id : 77 ");

    struct Case {
        const char* name;
        std::string text;
        int expected;
    } cases[] = {
        {"hyperthreaded single socket", hyperthreaded, 4},
        {"two sockets with repeating core ids", twoSockets, 4},
        {"no core ids", noCoreIds, 0},
        {"empty", "", 0},
        {"last block without blank line", noTrailingBlank, 2},
        {"long wrapped line", longLine, 1},
    };
    for (const Case& c : cases) EXPECT_EQ(coresIn(c.text), c.expected) << c.name;
    EXPECT_EQ(zplatformCountCpuinfoCores(nullptr), 0);
}

TEST(Processors, ThisMachineHasAtLeastOneAndNoMoreThanOnline) {
    int n = zplatformGetNumProcessors();
    EXPECT_GE(n, 1);
    long online = sysconf(_SC_NPROCESSORS_ONLN);
    // sysconf answers -1 when it cannot tell, and then there is no upper bound to compare with.
    if (online > 0) {
        EXPECT_LE(n, online);
    }
    // A separate function with a similar name: it is expected to answer 1 on any machine, not the
    // count checked above.
    EXPECT_EQ(zPlatformGetNumberProcessors(), 1);
}

// ---------------------------------------------------------------------------
// External programs
// ---------------------------------------------------------------------------

TEST(PlatformSystem, ArgumentsReachTheProgramUninterpreted) {
    ScratchFolder scratch;
    const std::string log = scratch.file("run.log");
    // A shell would split "a b", run the $(...) and expand the '*' to file names. The log shows
    // the arguments as written, so none of that took place.
    const char* argv[] = {"printf", "%s|%s\n", "a b", "$(echo hi); *", nullptr};
    int status = zPlatformSystem(argv, log.c_str());
    // WEXITSTATUS has a meaning only for a program that ended by itself, hence this check first.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    zPlatformSystem(argv, log.c_str());  // appends
    EXPECT_EQ(readAll(log), "a b|$(echo hi); *\na b|$(echo hi); *\n");
}

TEST(PlatformSystem, ErrorStreamGoesToTheLogAndStatusIsReturned) {
    ScratchFolder scratch;
    const std::string log = scratch.file("run.log");
    const std::string missing = scratch.file("no such file");
    const char* argv[] = {"cat", missing.c_str(), nullptr};
    int status = zPlatformSystem(argv, log.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_NE(WEXITSTATUS(status), 0);
    // The lower-case words come from the file name in cat's message, not from the system's error
    // text, so the check does not depend on the language of the machine.
    EXPECT_NE(readAll(log).find("no such file"), std::string::npos);
}

TEST(PlatformSystem, WithoutLogAndFailures) {
    const char* ok[] = {"true", nullptr};
    const char* bad[] = {"false", nullptr};
    const char* absent[] = {"kin-no-such-program-here", nullptr};
    int status = zPlatformSystem(ok, nullptr);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    status = zPlatformSystem(bad, nullptr);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1);
    // -1 stands for a program that could not be run, apart from the wait status of one that ran
    // and failed. A log that cannot be opened counts as such a failure too, even though "true"
    // itself would succeed.
    EXPECT_EQ(zPlatformSystem(absent, nullptr), -1);
    EXPECT_EQ(zPlatformSystem(ok, "/nonexistent-kin-folder/run.log"), -1);
}

TEST(PlatformSystem, PerUserFileWithAwkwardNameReachesTheProgramUnchanged) {
    ScratchFolder scratch;
    // The home folder and the file name hold blanks, both quotes, ';' and a
    // backslash: a shell would split, unquote or chain them.
    const std::string home = scratch.file("my 'home'; \"x\" $HOME");
    // This fatal check stands before HOME is changed, so leaving the test here cannot leave a
    // wrong HOME behind.
    ASSERT_TRUE(std::filesystem::create_directory(home));
    const char* oldHome = getenv("HOME");
    // The value is copied because setenv may invalidate the pointer that getenv returned.
    std::string savedHome = oldHome ? oldHome : "";
    setenv("HOME", home.c_str(), 1);
    zUserLocalConfigure("kin", 0);
    const char* name = "fit 'one'; \"two\" \\ $(x).txt";
    std::string path = getUserLocalFilespec(name, 0);
    // The configuration and HOME are reset before the first check on the path. A HOME that was not
    // set before is removed rather than set to an empty text.
    zUserLocalConfigure(nullptr, 0);
    if (oldHome) setenv("HOME", savedHome.c_str(), 1); else unsetenv("HOME");
    EXPECT_EQ(path, home + "/.kin/" + name);

    const char* echo[] = {"printf", "%s", path.c_str(), nullptr};
    char out[1024];
    // Starts at -1 so that the 0 expected below proves that the call wrote the flag.
    int truncated = -1;
    int status = zPlatformSystemCapture(echo, out, sizeof out, &truncated);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(std::string(out), path);
    EXPECT_EQ(truncated, 0);

    // The test itself created only the home folder, so touch can succeed only if the calls above
    // also made the .kin folder inside it.
    const char* touch[] = {"touch", path.c_str(), nullptr};
    status = zPlatformSystem(touch, nullptr);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_TRUE(std::filesystem::exists(path));
}

TEST(PlatformSystem, CaptureCutsLongOutputAndReportsFailures) {
    const char* seq[] = {"seq", "1", "20000", nullptr};  // far more than a pipe holds
    char out[8];
    int truncated = 0;
    // The reader has to go on emptying the pipe after its 8 bytes are full. If it stopped, seq
    // would block or be ended by a signal instead of exiting with 0.
    int status = zPlatformSystemCapture(seq, out, sizeof out, &truncated);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // Seven characters and the terminator fill the 8 bytes.
    EXPECT_STREQ(out, "1\n2\n3\n4");
    EXPECT_EQ(truncated, 1);

    const char* bad[] = {"false", nullptr};
    // A null flag pointer is accepted. The buffer still holds the text of the run before, so the
    // empty result shows that it is written even when there is no output.
    status = zPlatformSystemCapture(bad, out, sizeof out, nullptr);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1);
    EXPECT_STREQ(out, "");
    const char* absent[] = {"kin-no-such-program-here", nullptr};
    EXPECT_EQ(zPlatformSystemCapture(absent, out, sizeof out, nullptr), -1);
}

// ---------------------------------------------------------------------------
// Clipboard
// ---------------------------------------------------------------------------

std::string gHookedClipboard;
// The hooks are plain functions without a context argument, so the tests exchange text with them
// through globals. A null answer means that there is no text.
const char* gHookAnswer = nullptr;
void hookSet(const char* text) { gHookedClipboard = text; }
const char* hookGet() { return gHookAnswer; }

std::string readClipboard(int size = 256) {
    // The '#' filling shows up in the result if the call writes no text or no terminator, and the
    // zero in the last byte keeps the returned string bounded even then. A size of 0 still gets
    // one byte.
    std::vector<char> buf((size_t)(size > 0 ? size : 1), '#');
    buf.back() = 0;
    zplatformGetTextFromClipboard(buf.data(), size);
    return buf.data();
}

TEST(Clipboard, TextReadsBackWithLineEndsNormalised) {
    struct Case {
        std::string put, expected;
    } cases[] = {
        {"plain text", "plain text"},
        {"a\r\nb", "a\n\nb"},
        {"one\rtwo", "one\ntwo"},
        {"x\xE2\x80\xA8y", "xy"},                // the line separator disappears
        {"caf\xC3\xA9 \xE2\x82\xAC", "caf\xC3\xA9 \xE2\x82\xAC"},
        {"", ""},
    };
    // Each '\r' turns into '\n' by itself, so "\r\n" reads back as two line ends. The euro sign
    // begins with the same byte as the line separator and must survive, so the whole three-byte
    // sequence has to be compared.
    for (const Case& c : cases) {
        zplatformCopyToClipboard(c.put.data(), (int)c.put.size());
        EXPECT_EQ(readClipboard(), c.expected) << c.put;
    }
    // Exactly len bytes are taken; no terminator is needed.
    zplatformCopyToClipboard("abcdef", 3);
    EXPECT_EQ(readClipboard(), "abc");
}

TEST(Clipboard, TextThatDoesNotFitIsCutOnCharacterBoundaries) {
    // The literal is split because 'c' and 'd' are hex digits and would otherwise be read as part
    // of the \xA9 escape.
    std::string text = "ab\xC3\xA9" "cd";  // é takes two bytes
    zplatformCopyToClipboard(text.data(), (int)text.size());
    EXPECT_EQ(readClipboard(3), "ab");  // room for 2 bytes: é does not fit whole
    // Three bytes of room would take only the first half of é, so the cut moves back to "ab". With
    // size 5 the four bytes fit whole.
    EXPECT_EQ(readClipboard(4), "ab");
    EXPECT_EQ(readClipboard(5), "ab\xC3\xA9");
    EXPECT_EQ(readClipboard(1), "");
    // With size 0 there is no room even for a terminator, so nothing may be written.
    char untouched[4] = "xyz";
    zplatformGetTextFromClipboard(untouched, 0);
    EXPECT_STREQ(untouched, "xyz");
}

TEST(Clipboard, WindowLayerHooksReplaceTheStandIn) {
    zplatformSetClipboardHooks(hookSet, hookGet);
    zplatformCopyToClipboard("to the desktop\r\n", 16);
    // The hook gets the text with its "\r\n" intact: line ends are converted on reading, as the
    // last check of this test shows.
    EXPECT_EQ(gHookedClipboard, "to the desktop\r\n");
    gHookAnswer = nullptr;  // the desktop clipboard holds no text
    // No text at all leaves the caller's buffer alone, unlike an empty text, which reads back as
    // "".
    char buf[16] = "unchanged";
    zplatformGetTextFromClipboard(buf, sizeof buf);
    EXPECT_STREQ(buf, "unchanged");
    gHookAnswer = "from\r\nthere";
    EXPECT_EQ(readClipboard(), "from\n\nthere");
    // The hooks hold for the whole process. Left in place, they would feed later clipboard calls
    // from gHookAnswer.
    zplatformSetClipboardHooks(nullptr, nullptr);
}

// The answer is 0 even for this very process, which is plainly running. The kill call must also do
// nothing, or it would end the test run.
TEST(PlatformProcesses, EntryPointsThisPlatformDoesNotHave) {
    EXPECT_EQ(zPlatformSpawnProcess("true", ""), 0);
    EXPECT_EQ(zPlatformIsProcessRunning(getpid()), 0);
    EXPECT_EQ(zPlatformKillProcess(getpid()), 0);
    zPlatformNoErrorBox();
}

}  // namespace
