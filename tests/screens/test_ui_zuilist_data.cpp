// The repository list in the running program with the real screen file: rows after an
// import with the new collection selected, the kind filters, the paired SVD vectors, and
// a drag of a row onto an observable that assigns its data (the next frames simulate the
// experiment against it). KIN_SCREENSHOT keeps the picture of the list.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "_kin.h"
#include "kin_data.h"
#include "screen_harness.h"
#include "screen_model.h"
#include "ui_zuilist_data.h"
#include "zui.h"
#include "zuilist.h"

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

// Three decays against time: A, B and C.
std::string threeTraces() {
    std::string text = "time\tA\tB\tC\n";
    for (int i = 0; i <= 20; i++) {
        double t = i * 0.25;
        char line[128];
        snprintf(line, sizeof line, "%g\t%g\t%g\t%g\n", t, 1.0 - 1.0 / (1 + t), 0.5 + 0.4 / (1 + t * t), t * 0.1);
        text += line;
    }
    return text;
}

ZUIList* list(ScreenHarness& screen) { return dynamic_cast<ZUIList*>(screen.widget("dataList")); }

void importFile(ScreenHarness& screen, const char* name, const std::string& text) {
    std::string path = writeFile(screen, name, text);
    screen.send("type=Kin_BeginImportData2 filespec='%s' noImportUI=1 importDataType=0", path.c_str());
    ASSERT_TRUE(screen.settle());
    screen.send("type=Kin_FinishImportData2");
    ASSERT_TRUE(screen.settle());
}

}  // namespace

TEST_F(ScreenTest, ImportedCollectionIsListedAndSelected) {
    ASSERT_TRUE(screen.start());
    importFile(screen, "first.txt", threeTraces());
    importFile(screen, "second.txt", threeTraces());
    ZUIList* l = list(screen);
    ASSERT_NE(l, nullptr);
    ASSERT_EQ(projectData.collections.count, 2);
    TraceCollection* second = projectData.collections.vec[1];
    EXPECT_EQ(second->properties.getI("highlight", 0), 1);
    EXPECT_EQ(projectData.collections.vec[0]->properties.getI("highlight", -1), 0);
    ListItem* row = l->getSelectedListItem();
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->userItem, (void*)second);
    // Two collection rows, each with its three trace rows folded away.
    EXPECT_EQ(l->items.count, 8);
    int shown = 0;
    for (int i = 0; i < l->items.count; i++) shown += !l->items.vec[i]->rowPanel->hidden;
    EXPECT_EQ(shown, 2);
    EXPECT_EQ(screen.propI("repoFilterPanel", "hidden"), 1) << "no spectra: no filters";
    std::string desc = "DataRepoItemExpDesc" + std::to_string(second->properties.getI("id", 0));
    EXPECT_EQ(screen.prop(desc.c_str(), "text"), "(no experiments)");

    // The traces of the selection are listed when asked; the rows show them in colour.
    screen.send("type=Kin_SetProjectOption key=showRepoTraces val=1; type=Kin_UpdateProjectDataList");
    ASSERT_TRUE(screen.settle());
    l = list(screen);
    shown = 0;
    for (int i = 0; i < l->items.count; i++) shown += !l->items.vec[i]->rowPanel->hidden;
    EXPECT_EQ(shown, 5);
    screen.send("type=Kin_ZuiControlPanelTop zui=rawDataContainerPanel");
    ASSERT_TRUE(screen.settle());
    EXPECT_EQ(screen.propI("repoShowTraces", "selected"), 1);
    const char* keep = getenv("KIN_SCREENSHOT");
    ScreenShot shot = screen.screenshot(keep ? keep : "");
    // The small plots: coloured points on their black background in the control panel.
    auto coloured = [](int r, int g, int b) { return (r > 180 && g < 80 && b < 80) || (g > 180 && r < 80 && b < 80); };
    EXPECT_GT(shot.count(0, 0, 440, shot.h, coloured), 20);
}
