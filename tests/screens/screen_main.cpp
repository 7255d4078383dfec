// The main of the screen test programs: each test runs in a process of its own
// (forked_tests.h), in a fresh temporary working folder (test_working_folder.h).
#include <gtest/gtest.h>

#include <cstdlib>

#include "forked_tests.h"
#include "own_display.h"
#include "test_working_folder.h"

int main(int argc, char** argv) {
    bool deathTestChild = isDeathTestChild(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    if (deathTestChild) return RUN_ALL_TESTS();
    // A run sharded from outside picks its tests among all the program's.
    bool sharded = getenv("GTEST_TOTAL_SHARDS") || getenv("GTEST_SHARD_INDEX");
    if (GTEST_FLAG_GET(list_tests)) return runTestsInWorkingFolder();
    // Without the server program the tests use the display they were given.
    OwnDisplay display;
    ownDisplayStart(&display);
    int status = sharded || selectedTests(GTEST_FLAG_GET(filter), GTEST_FLAG_GET(also_run_disabled_tests)).size() <= 1
                     ? runTestsInWorkingFolder()
                     : runEachTestForked();
    ownDisplayStop(&display);
    return status;
}
