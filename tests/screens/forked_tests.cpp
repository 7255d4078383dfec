// forked_tests.cpp: the selection of tests by filter and the parent that runs each
// selected test in a child of its own.
#include "forked_tests.h"

#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "test_working_folder.h"

namespace {

// '*' matches any text, '?' any one character; the last '*' seen is where a mismatch
// resumes, one character further each time.
bool patternMatches(const std::string& pattern, const std::string& name) {
    // starP stays npos until a '*' is met; starN is where the name resumes after that star. With
    // "*ab" on "aab", the 'b' fails at the second 'a', so p returns to 1 and n to 1, and the rest
    // then matches.
    size_t p = 0, n = 0, starP = std::string::npos, starN = 0;
    while (n < name.size()) {
        if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == name[n])) {
            p++;
            n++;
        } else if (p < pattern.size() && pattern[p] == '*') {
            starP = p++;
            starN = n;
        } else if (starP != std::string::npos) {
            p = starP + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') p++;
    // The name is used up here, so anything left in the pattern other than stars means no match.
    return p == pattern.size();
}

bool anyPatternMatches(const std::string& patterns, const std::string& name) {
    size_t start = 0;
    for (;;) {
        size_t end = patterns.find(':', start);
        // For the last pattern end is npos; the length is then larger than the text and substr
        // stops at its end.
        if (patternMatches(patterns.substr(start, end - start), name)) return true;
        if (end == std::string::npos) return false;
        start = end + 1;
    }
}

std::string statusText(int status) {
    if (WIFSIGNALED(status)) return "ended by signal " + std::to_string(WTERMSIG(status));
    return "exit status " + std::to_string(WEXITSTATUS(status));
}

// The child's test and its end; the parent's status.
int runChild(const std::string& name, pid_t parent) {
    // A parent killed at a time limit takes its child along.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // If the parent died before prctl took effect, no death signal would come, so the changed
    // parent id is checked as well.
    if (getppid() != parent) _exit(1);
    GTEST_FLAG_SET(filter, name);
    return runTestsInWorkingFolder();
}

void printSummary(size_t total, const std::vector<std::string>& failed) {
    printf("[==========] %zu tests ran, each in a process of its own.\n", total);
    // The subtraction holds because a test adds at most one entry to failed.
    printf("[  PASSED  ] %zu tests.\n", total - failed.size());
    if (!failed.empty()) {
        printf("[  FAILED  ] %zu %s, listed below:\n", failed.size(), failed.size() == 1 ? "test" : "tests");
        for (const std::string& f : failed) printf("[  FAILED  ] %s\n", f.c_str());
    }
    fflush(stdout);
}

}  // namespace

bool testFilterMatches(const std::string& filter, const std::string& fullName) {
    // Only the first dash splits: "A.*:B.*-A.x" selects both suites except A.x, and later dashes
    // stay part of the excluded patterns.
    size_t dash = filter.find('-');
    if (dash == std::string::npos) return anyPatternMatches(filter, fullName);
    std::string positive = filter.substr(0, dash);
    if (positive.empty()) positive = "*";
    return anyPatternMatches(positive, fullName) && !anyPatternMatches(filter.substr(dash + 1), fullName);
}

std::vector<std::string> selectedTests(const std::string& filter, bool alsoDisabled) {
    std::vector<std::string> names;
    ::testing::UnitTest* unit = ::testing::UnitTest::GetInstance();
    for (int i = 0; i < unit->total_test_suite_count(); i++) {
        const ::testing::TestSuite* suite = unit->GetTestSuite(i);
        for (int j = 0; j < suite->total_test_count(); j++) {
            const ::testing::TestInfo* test = suite->GetTestInfo(j);
            // Suite and test name are checked apart. The second pattern catches names with a
            // prefix before a slash, such as "Sizes/DISABLED_Big".
            bool disabled = anyPatternMatches("DISABLED_*:*/DISABLED_*", suite->name()) ||
                            anyPatternMatches("DISABLED_*:*/DISABLED_*", test->name());
            std::string name = std::string(suite->name()) + "." + test->name();
            if ((alsoDisabled || !disabled) && testFilterMatches(filter, name)) names.push_back(name);
        }
    }
    return names;
}

int runEachTestForked() {
    std::vector<std::string> tests = selectedTests(GTEST_FLAG_GET(filter), GTEST_FLAG_GET(also_run_disabled_tests));
    std::vector<std::string> failed;
    // Taken before the fork, so that a child can compare it with its getppid().
    pid_t parent = getpid();
    for (const std::string& name : tests) {
        // Output still buffered would be written again by the child.
        fflush(stdout);
        fflush(stderr);
        pid_t pid = fork();
        // The child must exit here; returning to the loop would make it fork the remaining tests
        // itself. exit also flushes the child's buffered output.
        if (pid == 0) exit(runChild(name, parent));
        if (pid < 0) {
            failed.push_back(name + " (not started: " + strerror(errno) + ")");
            continue;
        }
        int status = 0;
        pid_t ended;
        // A signal handled by the parent can interrupt the wait, which is then repeated. Waiting
        // here also keeps the children one at a time.
        do ended = waitpid(pid, &status, 0);
        while (ended < 0 && errno == EINTR);
        // status means something only when waitpid succeeded, so a failed wait is sorted out
        // first. A child killed by a signal has no exit status and counts as failed too.
        if (ended < 0) failed.push_back(name + " (lost: " + strerror(errno) + ")");
        else if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) failed.push_back(name + " (" + statusText(status) + ")");
    }
    printSummary(tests.size(), failed);
    // A filter that selects no test leaves failed empty and so gives 0.
    return failed.empty() ? 0 : 1;
}
