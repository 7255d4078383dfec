// The main of every test program: its tests run in a fresh temporary working folder
// (test_working_folder.h).
#include <gtest/gtest.h>

#include "test_working_folder.h"

int main(int argc, char** argv) {
    bool deathTestChild = isDeathTestChild(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return deathTestChild ? RUN_ALL_TESTS() : runTestsInWorkingFolder();
}
