/*
 * Checks where per-user files are placed and how trace entries are stamped, cut, written and
 * ordered. The log belongs to the whole process and stays open once opened, so the tests that read
 * it in this process note its size first and examine only what was added. They divert standard
 * output to a file during the calls, which lets entries be checked without cluttering the test
 * report. Tests that change HOME or the plug-in run in a fixture whose tear-down puts them back,
 * while those that must die or need an unopened log use a child process.
 */
#include "ztrace.h"
#include "test_files.h"

#include <ctype.h>
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {


std::string makeTempFolder() {
    // mkdtemp writes the chosen name over the X characters, so this must be a writable array; the
    // return value copies it into a string before the array goes away.
    char dir[] = "/tmp/kin_ztrace_XXXXXX";
    return mkdtemp(dir) ? dir : "";
}

// Every test of this program traces into a fresh home folder under the plug-in
// "kintest", so the log is "<home>/.kintest/trace.txt" whichever test opens it.
class TraceHome : public ::testing::Environment {
  public:
    static std::string home;
    void SetUp() override {
        home = makeTempFolder();
        // A fatal failure here keeps gtest from running the tests, so none of them traces into the
        // real home folder.
        ASSERT_FALSE(home.empty());
        setenv("HOME", home.c_str(), 1);
        zUserLocalConfigure("kintest", 0);
    }
    void TearDown() override { std::filesystem::remove_all(home); }
    static std::string traceFile() { return home + "/.kintest/trace.txt"; }
};
std::string TraceHome::home;
::testing::Environment* const gTraceHome = ::testing::AddGlobalTestEnvironment(new TraceHome);

// Sends standard output into a file for as long as it lives.
class StdoutCapture {
  public:
    StdoutCapture() : path_(makeTempFolder() + "/stdout.txt") {
        // Text still buffered from before the capture must leave through the old descriptor, or it
        // would end up in the file.
        fflush(stdout);
        saved_ = dup(STDOUT_FILENO);
        int fd = open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(fd, STDOUT_FILENO);
        close(fd);
    }
    ~StdoutCapture() {
        restore();
        std::filesystem::remove_all(std::filesystem::path(path_).parent_path());
    }
    // Ends the capture as well as reading it: what is printed after this call goes to the real
    // standard output again.
    std::string text() {
        restore();
        return readAll(path_);
    }

  private:
    void restore() {
        // Both text() and the destructor come here; the -1 left by the first call makes the second
        // do nothing.
        if (saved_ < 0) return;
        // Has to precede dup2, while the descriptor still leads to the file, or the buffered tail
        // of the capture would be lost to it.
        fflush(stdout);
        dup2(saved_, STDOUT_FILENO);
        close(saved_);
        saved_ = -1;
    }
    std::string path_;
    int saved_ = -1;
};

// Restores the per-user configuration that the other tests rely on.
class UserLocalTest : public ::testing::Test {
  protected:
    void TearDown() override {
        setenv("HOME", TraceHome::home.c_str(), 1);
        zUserLocalConfigure("kintest", 0);
        // Leaves the scratch folder before the loop below deletes it; cwd_ is empty when the test
        // never changed folder.
        if (!cwd_.empty() && chdir(cwd_.c_str()) != 0) ADD_FAILURE() << "cannot go back to " << cwd_;
        for (auto& f : folders_) std::filesystem::remove_all(f);
    }
    std::string scratch() {
        folders_.push_back(makeTempFolder());
        return folders_.back();
    }
    void enterScratchWorkingFolder(const std::string& dir) {
        cwd_ = std::filesystem::current_path().string();
        ASSERT_EQ(chdir(dir.c_str()), 0);
    }

  private:
    std::vector<std::string> folders_;
    std::string cwd_;
};

// ---------------------------------------------------------------------------
// Per-user folder
// ---------------------------------------------------------------------------

TEST_F(UserLocalTest, FolderChoice) {
    const std::string home = scratch();
    // 521 characters: a path this long must give the fallback "." and not a truncated folder name.
    const std::string longHome = "/" + std::string(520, 'h');
    struct Case {
        const char* name;
        const char* home;  // null: unset
        const char* plugin;
        int ignore;
        std::string expected;
    } cases[] = {
        {"home and plug-in", home.c_str(), "kin", 0, home + "/.kin"},
        {"ignoreUserLocal", home.c_str(), "kin", 1, "."},
        {"empty HOME", "", "kin", 0, "."},
        {"unset HOME", nullptr, "kin", 0, "."},
        {"no plug-in yet", home.c_str(), "", 0, "."},
        {"null plug-in", home.c_str(), nullptr, 0, "."},
        {"HOME too long for the folder", longHome.c_str(), "kin", 0, "."},
    };
    for (const Case& c : cases) {
        if (c.home) {
            setenv("HOME", c.home, 1);
        } else {
            unsetenv("HOME");
        }
        zUserLocalConfigure(c.plugin, c.ignore);
        StdoutCapture out;
        std::string folder = getUserLocalAppFolder(0);
        EXPECT_EQ(folder, c.expected) << c.name;
        // Falling back to "." is announced on standard output, while a usable per-user folder is
        // returned silently.
        EXPECT_EQ(out.text(), c.expected == "." ? "getUserLocalAppFolder returns [.]\n" : "") << c.name;
    }
}

TEST_F(UserLocalTest, FilespecCreatesTheFolderOnDemand) {
    const std::string home = scratch();
    setenv("HOME", home.c_str(), 1);
    zUserLocalConfigure("kin", 0);
    ASSERT_FALSE(std::filesystem::exists(home + "/.kin"));
    EXPECT_STREQ(getUserLocalFilespec("windowpos.txt", 0), (home + "/.kin/windowpos.txt").c_str());
    EXPECT_TRUE(std::filesystem::is_directory(home + "/.kin"));
    // Relative names resolve from the per-user folder.
    EXPECT_STREQ(getUserLocalFilespec("../.bashrc", 0), (home + "/.kin/../.bashrc").c_str());
}

TEST_F(UserLocalTest, FilespecThatMustExistFallsBackToTheWorkingFolder) {
    const std::string home = scratch();
    const std::string work = scratch();
    setenv("HOME", home.c_str(), 1);
    zUserLocalConfigure("kin", 0);
    enterScratchWorkingFolder(work);

    EXPECT_EQ(getUserLocalFilespec("dodozudiz.opt", 1), nullptr);  // nowhere

    std::ofstream(work + "/dodozudiz.opt") << "x = 1\n";
    EXPECT_STREQ(getUserLocalFilespec("dodozudiz.opt", 1), "dodozudiz.opt");  // working folder copy

    // A stream creates no folders, so this relies on the lookups above having made .kin even
    // though they did not find the file there.
    std::ofstream(home + "/.kin/dodozudiz.opt") << "x = 2\n";
    EXPECT_STREQ(getUserLocalFilespec("dodozudiz.opt", 1), (home + "/.kin/dodozudiz.opt").c_str());
}

TEST_F(UserLocalTest, IgnoreUserLocalPutsFilesInTheWorkingFolder) {
    const std::string work = scratch();
    enterScratchWorkingFolder(work);
    zUserLocalConfigure("kin", 1);
    StdoutCapture out;
    EXPECT_STREQ(getUserLocalFilespec("windowpos.txt", 0), "./windowpos.txt");
}

// ---------------------------------------------------------------------------
// Trace log
// ---------------------------------------------------------------------------

// Length of the time prefix "[yyyymmdd hh:mm:ss] ".
const size_t kPrefixLength = 20;

// Reads a time prefix at pos; gives the local time it names, or -1 when the
// text there is no prefix.
time_t prefixAt(const std::string& s, size_t pos) {
    if (pos + kPrefixLength > s.size()) return -1;
    const std::string p = s.substr(pos, kPrefixLength);
    const char* shape = "[dddddddd dd:dd:dd] ";
    for (size_t i = 0; i < kPrefixLength; i++) {
        // The cast matters because isdigit is undefined for negative values, which a plain char
        // can hold.
        bool ok = shape[i] == 'd' ? isdigit((unsigned char)p[i]) != 0 : p[i] == shape[i];
        if (!ok) return -1;
    }
    struct tm t = {};
    // The shape check above guarantees digits at these offsets, so stoi cannot throw. struct tm
    // counts years from 1900 and months from 0, hence the two subtractions.
    t.tm_year = std::stoi(p.substr(1, 4)) - 1900;
    t.tm_mon = std::stoi(p.substr(5, 2)) - 1;
    t.tm_mday = std::stoi(p.substr(7, 2));
    t.tm_hour = std::stoi(p.substr(10, 2));
    t.tm_min = std::stoi(p.substr(13, 2));
    t.tm_sec = std::stoi(p.substr(16, 2));
    // Lets mktime work out whether daylight saving time applies; the 0 from the initialiser would
    // shift summer times by an hour.
    t.tm_isdst = -1;
    return mktime(&t);
}

// True when text is exactly one prefixed entry per body, in order.
bool isEntries(const std::string& text, const std::vector<std::string>& bodies) {
    size_t pos = 0;
    for (const std::string& b : bodies) {
        // A valid prefix proves that pos + 20 lies within the text, so compare cannot throw. For
        // the body "value 42 and text\n" of 18 characters, pos then moves from 0 to 38, where the
        // next prefix must begin.
        if (prefixAt(text, pos) < 0 || text.compare(pos + kPrefixLength, b.size(), b) != 0) return false;
        pos += kPrefixLength + b.size();
    }
    return pos == text.size();
}

TEST(Trace, EntryCarriesLocalTimeAndGoesToFileAndStandardOutput) {
    time_t before = time(nullptr);
    size_t start = readAll(TraceHome::traceFile()).size();
    std::string printed;
    {
        StdoutCapture out;
        trace("value %d and %s\n", 42, "text");
        printed = out.text();
    }
    time_t after = time(nullptr);

    ASSERT_TRUE(isEntries(printed, {"value 42 and text\n"})) << printed;
    time_t stamped = prefixAt(printed, 0);
    EXPECT_GE(stamped, before);
    EXPECT_LE(stamped, after);
    EXPECT_EQ(readAll(TraceHome::traceFile()).substr(start), printed);
}

TEST(Trace, TextsBeyondTheLimitAreCut) {
    struct Case {
        size_t length;
        // At most 2047 characters of a body survive: a text of 2048 loses its last one, and one of
        // 100000 is cut to the same length.
        size_t kept;
    } cases[] = {{10, 10}, {2047, 2047}, {2048, 2047}, {3000, 2047}, {100000, 2047}};
    for (const Case& c : cases) {
        std::string text(c.length, 'a');
        size_t start = readAll(TraceHome::traceFile()).size();
        {
            StdoutCapture out;
            trace("%s", text.c_str());
            // The second entry shows that a cut text gets no line break of its own: the next
            // prefix follows directly after its last kept character.
            trace("\n");
        }
        std::string entry = readAll(TraceHome::traceFile()).substr(start);
        EXPECT_TRUE(isEntries(entry, {std::string(c.kept, 'a'), "\n"})) << c.length;
    }
}

TEST(Trace, ReadyTextIsNotFormatted) {
    size_t start = readAll(TraceHome::traceFile()).size();
    {
        StdoutCapture out;
        traceNoFormat("100% %s %d\n");
    }
    std::string entry = readAll(TraceHome::traceFile()).substr(start);
    EXPECT_TRUE(isEntries(entry, {"100% %s %d\n"})) << entry;
}

TEST(Trace, EntriesFromManyThreadsStayWhole) {
    const int threads = 8, entries = 300;
    const std::string padding(120, '.');
    size_t start = readAll(TraceHome::traceFile()).size();
    std::string printed;
    {
        StdoutCapture out;
        std::vector<std::thread> pool;
        for (int t = 0; t < threads; t++) {
            // t is captured by value because the loop changes it while the threads run; the other
            // captures outlive the threads, which are joined below.
            pool.emplace_back([&, t] {
                for (int i = 0; i < entries; i++) trace("thread %d entry %d %s\n", t, i, padding.c_str());
            });
        }
        // All writers must finish before text() switches the descriptor back, or late entries
        // would miss the file.
        for (auto& th : pool) th.join();
        printed = out.text();
    }
    std::string logged = readAll(TraceHome::traceFile()).substr(start);
    // Whole-text equality also proves that both outputs received the entries in the same order,
    // across threads.
    EXPECT_TRUE(logged == printed) << "the log and standard output differ";

    std::vector<int> next(threads, 0);
    std::stringstream ss(logged);
    int lines = 0;
    for (std::string l; std::getline(ss, l); lines++) {
        int t = -1, i = -1, used = 0;
        ASSERT_GE(prefixAt(l, 0), 0) << "torn entry: " << l;
        // The blank before %n skips the space after the entry number, so used is where the padding
        // starts: 18 for "thread 3 entry 17 ". %n does not count as a conversion, hence the
        // expected result of 2.
        ASSERT_EQ(sscanf(l.c_str() + kPrefixLength, "thread %d entry %d %n", &t, &i, &used), 2) << l;
        ASSERT_EQ(l.substr(kPrefixLength + used), padding) << "torn entry: " << l;
        // Must come before next[t] is indexed, since t was read from the log text.
        ASSERT_TRUE(t >= 0 && t < threads) << l;
        EXPECT_EQ(i, next[t]) << "thread " << t;  // each thread's entries in its order
        next[t] = i + 1;
    }
    EXPECT_EQ(lines, threads * entries);
    for (int t = 0; t < threads; t++) EXPECT_EQ(next[t], entries);
}

const char* nullFormat() {
    // The volatile pointer hides the null from the compiler, which could otherwise warn about or
    // optimise on a constant null format.
    static const char* volatile fmt = nullptr;
    return fmt;
}

TEST(Trace, NullFormatIsAProgrammingError) {
    std::string dir = makeTempFolder();
    // The block runs in the child process, so the parent keeps its working folder, and anything
    // the dying child leaves in its own is removed with dir. Exit code 99 fails the test because
    // the expected message is then absent.
    EXPECT_DEATH(
        {
            if (chdir(dir.c_str()) != 0) _exit(99);
            trace(nullFormat());
        },
        "assert failed: 'fmt'");
    std::filesystem::remove_all(dir);
}

// Runs in a fresh process (the log opens once per run): while the per-user
// folder cannot be made the entries go to standard output alone and the failure
// is reported once; the log opens as soon as the folder can be made. Exit codes
// name the check that failed.
void traceWithoutFolderThenWithIt(const std::string& scratchDir) {
    const std::string blocker = scratchDir + "/not-a-folder";
    std::ofstream(blocker) << "x";
    setenv("HOME", blocker.c_str(), 1);  // "<file>/.kintest" can never be made
    const std::string printedPath = scratchDir + "/stdout.txt";
    fflush(stdout);  // what the test runner printed stays out of the capture
    int fd = open(printedPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(fd, STDOUT_FILENO);
    trace("first\n");
    trace("second\n");
    // No new zUserLocalConfigure call follows: the changed HOME alone must let the next trace call
    // open the log.
    setenv("HOME", scratchDir.c_str(), 1);
    trace("third\n");
    fflush(stdout);

    std::string printed = readAll(printedPath);
    std::string logged = readAll(scratchDir + "/.kintest/trace.txt");
    // This process ends without running destructors or the environment's tear-down.
    std::filesystem::remove_all(scratchDir);
    std::filesystem::remove_all(TraceHome::home);

    // The message is 26 characters long with its line break. Were it printed again for "second",
    // the text after those 26 would no longer be just entries and the next check would exit with
    // 3.
    if (printed.compare(0, 26, "failed to open trace.txt!\n") != 0) _exit(2);
    if (!isEntries(printed.substr(26), {"first\n", "second\n", "third\n"})) _exit(3);
    // Entries printed before the log opened are not written to it afterwards.
    if (!isEntries(logged, {"third\n"})) _exit(4);
    _exit(0);
}

TEST(Trace, UnopenableLogFallsBackToStandardOutputAndRetries) {
    // This style runs the test program anew for the child; a plain fork would inherit a log that
    // earlier tests had already opened.
    GTEST_FLAG_SET(death_test_style, "threadsafe");  // a fresh process whose log is not open yet
    // The child executes this line too and gets a folder of its own, which the called function
    // removes; the parent removes the one it made here.
    std::string dir = makeTempFolder();
    EXPECT_EXIT(traceWithoutFolderThenWithIt(dir), ::testing::ExitedWithCode(0), "");
    std::filesystem::remove_all(dir);
}

}  // namespace
