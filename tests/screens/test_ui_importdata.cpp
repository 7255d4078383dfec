// The import mapper in the running program: a batch import without the dialog shown, the
// mapping check of an interactive one, and cancelling.
#include <gtest/gtest.h>

#include <string>

#include "_kin.h"
#include "kin_data.h"
#include "kineticbase.h"
#include "screen_harness.h"

namespace {

std::string writeFile(ScreenHarness& screen, const char* name, const std::string& text) {
    std::string path = screen.dir.file(name);
    FILE* f = fopen(path.c_str(), "wb");
    if (f) {
        fwrite(text.data(), 1, text.size(), f);
        fclose(f);
    }
    return path;
}

std::string countingFile() {
    std::string text = "time\tA\n";
    for (int i = 1; i <= 10; i++) text += std::to_string(i) + "\t" + std::to_string(i) + "\n";
    return text;
}

}  // namespace

TEST_F(ScreenTest, BatchImportAddsTracesWithoutTheDialog) {
    ASSERT_TRUE(screen.start());
    std::string path = writeFile(screen, "run.txt", countingFile());
    int before = projectData.collections.count;
    screen.send("type=Kin_BeginImportData2 filespec='%s' noImportUI=1 importDataType=0", path.c_str());
    ASSERT_TRUE(screen.settle());
    EXPECT_EQ(screen.propI("importMapperDlg2", "hidden"), 1);
    EXPECT_EQ(screen.prop("importTotalDatapoints2", "text"), "Datapoints: 10");
    EXPECT_EQ(screen.propI("mapperImportButton2", "disabled", -1), 0);
    screen.send("type=Kin_FinishImportData2");
    ASSERT_TRUE(screen.settle());
    ASSERT_EQ(projectData.collections.count, before + 1);
    TraceCollection* c = projectData.collections.vec[projectData.collections.count - 1];
    ASSERT_EQ(c->ids.size(), 1u);
    KineticTrace* t = projectData.getTraceFromId(c->ids[0]);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->cols, 10);
    EXPECT_STREQ(t->attributes.getS("name"), "A");
    EXPECT_EQ(screen.propI("importMapperDlg2", "hidden"), 1);
}

TEST_F(ScreenTest, InteractiveImportShowsTheMapperAndChecksNames) {
    ASSERT_TRUE(screen.start());
    std::string path = writeFile(screen, "bad.txt", "Times\tA\n1\t2\n2\t3\n");
    screen.send("type=Kin_BeginImportData2 filespec='%s' importDataType=0", path.c_str());
    ASSERT_TRUE(screen.settle());
    EXPECT_EQ(screen.propI("importMapperDlg2", "hidden"), 0);
    // Only the whole word time names an x column: "Times" and A are observables with no x
    // column before them (one error each), and no x column is named at all (one more).
    EXPECT_EQ(screen.propI("mapperImportButton2", "disabled", -1), 3);
    int before = projectData.traces.count;
    screen.send("type=Kin_CancelImportData2");
    ASSERT_TRUE(screen.settle());
    EXPECT_EQ(screen.propI("importMapperDlg2", "hidden"), 1);
    screen.send("type=Kin_FinishImportData2");
    ASSERT_TRUE(screen.settle());
    EXPECT_EQ(projectData.traces.count, before);
}
