// The main of every test program: each program runs in a fresh temporary working
// folder, so the "assert.txt", "trace.txt" and other files that the code under
// test writes into its working folder never land in the source or build tree. HOME
// points there too, so the per-user folder of the code under test is a scratch one.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

namespace {

// A death-test child started afresh must stay in the folder its parent chose.
bool isDeathTestChild(int argc, char** argv) {
    for (int i = 1; i < argc; i++)
        if (strstr(argv[i], "internal_run_death_test")) return true;
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    std::string folder;
    if (!isDeathTestChild(argc, argv)) {
        char tmpl[] = "/tmp/kintest_XXXXXX";
        if (!mkdtemp(tmpl) || chdir(tmpl) != 0) {
            fprintf(stderr, "cannot make a temporary working folder\n");
            return 2;
        }
        folder = tmpl;
        setenv("HOME", tmpl, 1);
    }
    ::testing::InitGoogleTest(&argc, argv);
    int rc = RUN_ALL_TESTS();
    if (!folder.empty()) {
        if (chdir("/") == 0) {
            std::error_code ignored;
            std::filesystem::remove_all(folder, ignored);
        }
    }
    return rc;
}
