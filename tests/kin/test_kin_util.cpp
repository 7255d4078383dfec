// Where a relative path was looked for: the text the self-test and the start-up add when
// a named project is missing.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "../common/scratch_folder.h"
#include "kin_util.h"

namespace {

// Works inside a fresh folder and goes back to the test's own folder afterwards.
struct LookedForFrom : ::testing::Test {
    ScratchFolder dir;
    std::filesystem::path before = std::filesystem::current_path();
    std::string here;
    void SetUp() override {
        ASSERT_FALSE(dir.path.empty());
        here = std::filesystem::canonical(dir.path).string();
        ASSERT_EQ(chdir(here.c_str()), 0);
    }
    void TearDown() override { std::filesystem::current_path(before); }
};

}  // namespace

TEST_F(LookedForFrom, OnlyARelativePathNamesTheWorkingFolder) {
    struct Case {
        const char* path;
        std::string text;
    } cases[] = {
        {"", ""},
        {"/lab/run.mec", ""},
        {"run.mec", " (looked for from " + here + ")"},
        {"lab/../run.mec", " (looked for from " + here + ")"},
    };
    for (const Case& c : cases) EXPECT_EQ(lookedForFromText(c.path), c.text) << c.path;
}

TEST_F(LookedForFrom, AWorkingFolderLongerThanAKilobyteIsNamedWhole) {
    std::string deep = here;
    for (int i = 0; i < 12; i++) {
        std::string step(100, (char)('a' + i));
        ASSERT_EQ(mkdir(step.c_str(), 0755), 0);
        ASSERT_EQ(chdir(step.c_str()), 0);
        deep += "/" + step;
    }
    ASSERT_GT(deep.size(), 1200u);
    EXPECT_EQ(lookedForFromText("run.mec"), " (looked for from " + deep + ")");
}
