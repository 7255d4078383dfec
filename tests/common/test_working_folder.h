// test_working_folder.h: the temporary working folder a test program's tests run in, so
// the "assert.txt", "trace.txt" and other files that the code under test writes into its
// working folder never land in the source or build tree. HOME points there too, so the
// per-user folder of the code under test is a scratch one.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

// A death-test child started afresh must stay in the folder its parent chose.
inline bool isDeathTestChild(int argc, char** argv) {
    for (int i = 1; i < argc; i++)
        if (strstr(argv[i], "internal_run_death_test")) return true;
    return false;
}

// RUN_ALL_TESTS in a fresh folder under /tmp that is the working folder and HOME while
// they run and is removed afterwards; 2 when the folder cannot be made.
inline int runTestsInWorkingFolder() {
    char tmpl[] = "/tmp/kintest_XXXXXX";
    if (!mkdtemp(tmpl) || chdir(tmpl) != 0) {
        fprintf(stderr, "cannot make a temporary working folder\n");
        return 2;
    }
    setenv("HOME", tmpl, 1);
    int rc = RUN_ALL_TESTS();
    if (chdir("/") == 0) {
        std::error_code ignored;
        std::filesystem::remove_all(tmpl, ignored);
    }
    return rc;
}
