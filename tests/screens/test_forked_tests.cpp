// The screen test programs' main: a filter selects what gtest selects, every selected test
// runs in a fresh process and working folder of its own, and a failing or crashing test
// is named in the output and fails the program; a test run alone runs as before.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "forked_tests.h"
#include "read_all.h"
#include "run_program.h"
#include "scratch_folder.h"

namespace {

// The probes below act only when a test here starts the program on them.
bool probing() { return getenv("KIN_FORKED_PROBE") != nullptr; }

int processMark = 0;

// A process and a working folder that no other test has used.
void expectFreshProcess() {
    struct stat st;
    EXPECT_EQ(processMark, 0);
    EXPECT_NE(stat("mark.txt", &st), 0);
    processMark = 1;
    fclose(fopen("mark.txt", "w"));
}

struct ProgramRun {
    int status;
    std::string output;
};

ProgramRun runSelf(const std::vector<std::string>& args) {
    ScratchFolder dir;
    std::vector<std::string> all = {"/proc/self/exe"};
    all.insert(all.end(), args.begin(), args.end());
    setenv("KIN_FORKED_PROBE", "1", 1);
    pid_t pid = startProgram(all, dir.path, dir.file("out.txt"));
    unsetenv("KIN_FORKED_PROBE");
    int status = finishProgram(pid);
    return {status, readAll(dir.file("out.txt"))};
}

// The names gtest itself lists for filter.
std::vector<std::string> listedBySelf(const std::string& filter) {
    ProgramRun run = runSelf({"--gtest_list_tests", "--gtest_filter=" + filter});
    std::vector<std::string> names;
    std::string suite;
    size_t start = 0;
    while (start < run.output.size()) {
        size_t end = run.output.find('\n', start);
        std::string line = run.output.substr(start, end - start);
        start = end == std::string::npos ? run.output.size() : end + 1;
        if (line.empty() || line[0] == '[') continue;
        if (line.compare(0, 2, "  ")) suite = line.substr(0, line.find(' '));
        else names.push_back(suite + line.substr(2, line.find(' ', 2) - 2));
    }
    return names;
}

}  // namespace

TEST(ForkedChild, FirstFindsAFreshProcess) {
    if (!probing()) GTEST_SKIP() << "started by ForkedTests";
    expectFreshProcess();
}

TEST(ForkedChild, SecondFindsAFreshProcess) {
    if (!probing()) GTEST_SKIP() << "started by ForkedTests";
    expectFreshProcess();
}

TEST(ForkedChild, Fails) {
    if (!probing()) GTEST_SKIP() << "started by ForkedTests";
    ADD_FAILURE() << "the probe's failure";
}

TEST(ForkedChild, Crashes) {
    if (!probing()) GTEST_SKIP() << "started by ForkedTests";
    signal(SIGABRT, SIG_DFL);
    abort();
}

TEST(TestFilter, MatchesAsGtestDocumentsIt) {
    struct Case {
        const char* filter;
        const char* name;
        bool matches;
    } cases[] = {
        {"*", "A.b", true},
        {"A.*", "A.b", true},
        {"A.*", "AB.b", false},
        {"A.b:C.*", "C.x", true},
        {"A.b:C.*", "A.bc", false},
        {"A.?", "A.b", true},
        {"A.?", "A.bc", false},
        {"*b*c", "A.abxc", true},
        {"*b*c", "A.abxcd", false},
        {"A*A", "AA", true},
        {"A*A", "A", false},
        {"", "A.b", false},              // an empty filter selects nothing
        {"-A.*", "A.b", false},          // an empty positive part is every test
        {"-A.*", "B.b", true},
        {"*-A.b:B.*", "B.c", false},
        {"*-A.b:B.*", "C.d", true},
        {"A.b-", "A.b", true},           // an empty exclusion excludes nothing
        {"*-A.b-c", "A.b-c", false},     // past the first '-', a '-' is a character
    };
    for (const Case& c : cases) EXPECT_EQ(testFilterMatches(c.filter, c.name), c.matches) << c.filter << " " << c.name;
}

// gtest lists disabled tests too.
TEST(TestFilter, SelectsWhatGtestListsInOrder) {
    for (const char* filter : {"*", "ForkedChild.*", "-ForkedChild.*", "*Fresh*:TestFilter.*", "*-*Crash*:*Fail*"})
        EXPECT_EQ(selectedTests(filter, true), listedBySelf(filter)) << filter;
}

TEST(TestFilter, DisabledTestsOnlyWhenAskedFor) {
    EXPECT_TRUE(selectedTests("*DisabledProbe*", false).empty());
    EXPECT_EQ(selectedTests("*DisabledProbe*", true), std::vector<std::string>{"ForkedChild.DISABLED_DisabledProbe"});
}

TEST(ForkedChild, DISABLED_DisabledProbe) {}

TEST(ForkedTests, EachTestRunsInAFreshProcessAndFailuresAreNamed) {
    ProgramRun run = runSelf({"--gtest_filter=ForkedChild.*"});
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_NE(run.output.find("4 tests ran, each in a process of its own"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("[  PASSED  ] 2 tests."), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("[  FAILED  ] 2 tests, listed below:"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("[  FAILED  ] ForkedChild.Fails (exit status 1)"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("[  FAILED  ] ForkedChild.Crashes (ended by signal 6)"), std::string::npos)
        << run.output;
}

TEST(ForkedTests, PassingTestsPassTheProgram) {
    ProgramRun run = runSelf({"--gtest_filter=*FreshProcess"});
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("[  PASSED  ] 2 tests."), std::string::npos) << run.output;
}

TEST(ForkedTests, ATestRunAloneRunsInTheProgramItself) {
    ProgramRun run = runSelf({"--gtest_filter=ForkedChild.Fails"});
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_NE(run.output.find("[  FAILED  ] ForkedChild.Fails"), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("in a process of its own"), std::string::npos) << run.output;
}
