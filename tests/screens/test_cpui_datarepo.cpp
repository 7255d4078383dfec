// The repository commands and the reagent endpoints in the running program with the real
// screen file: endpoints of A = B after its simulation, alone and as a series; deleting
// data an experiment uses asks, and OK deletes it; the list floats and docks again.
// KIN_SCREENSHOT keeps the pictures of the question and of the floating list.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "_kin.h"
#include "kin_data.h"
#include "kin_loadsave.h"
#include "read_all.h"
#include "screen_harness.h"
#include "screen_model.h"
#include "screen_pointer.h"
#include "ui_zuilist_data.h"
#include "zmsg.h"
#include "zui.h"

namespace {

void press(ScreenHarness& screen, ZUI* box, const char* button) {
    ZUI* b = ZUI::zuiFindByName((std::string(box->name) + "/" + button).c_str());
    ASSERT_NE(b, nullptr) << button;
    screen.send("%s", b->getS("sendMsg", ""));
}

// A = B (k+1 2, k-1 1), A0 9 and B0 0, one step of 100 s, selected and simulated.
void endpointModel(ScreenHarness& screen) {
    screentest::buildModel(1, false);
    kSystem.experiments.vec[0]->mixstepSetDuration(0, 100);
    kSystem.paramSetIC(0, kSystem.reagentFindByName("A"), 9.0);
    experimentSelected = 0;
    screen.send("type=Kin_ExpViewRebuild; type=Kin_ModelDirty exp=-1");
    ASSERT_TRUE(screen.settle());
}

// The value after "<name>\t" in text, NaN when absent.
double valueAfter(const std::string& text, const std::string& name, size_t from = 0) {
    size_t at = text.find(name + "\t", from);
    return at == std::string::npos ? NAN : atof(text.c_str() + at + name.size() + 1);
}

// A collection of one trace in the repository.
TraceCollection* oneTraceCollection() {
    v2::ZTLVec<KineticTrace*> traces;
    traces.add(screentest::trace4(1.0));
    return projectData.addAsCollection(traces);
}

void expectRelative(double got, double want) { EXPECT_NEAR(got, want, 1e-5 * std::fabs(want)); }

}  // namespace

TEST_F(ScreenTest, EndpointsOfTheSimulatedModel) {
    ASSERT_TRUE(screen.start());
    endpointModel(screen);
    std::string path = screen.dir.file("end.txt");
    screen.send("type=Kin_ExportEndpoints filespec='%s'", escapeQuotes(path.c_str(), 1));
    ASSERT_TRUE(screen.settle());
    std::string text = readAll(path);
    expectRelative(valueAfter(text, "A"), 3);
    expectRelative(valueAfter(text, "B"), 6);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2) << text;

    // A as the series 1, 2, 5: a block per member, each settled at A0/3 and 2 A0/3.
    screen.send("type=Kin_InitialConcSeriesEdit exp=0 which=%d seriesCount=3 val0=1 val1=2 val2=5",
                kSystem.reagentFindByName("A"));
    ASSERT_TRUE(screen.settle());
    screen.send("type=Kin_ExportEndpoints filespec='%s'", escapeQuotes(path.c_str(), 1));
    ASSERT_TRUE(screen.settle());
    text = readAll(path);
    size_t at = 0;
    for (double a0 : {1.0, 2.0, 5.0}) {
        char head[64];
        snprintf(head, sizeof head, "\nSeries experiment, A = %g\n", a0);
        at = text.find(head, at);
        ASSERT_NE(at, std::string::npos) << text;
        expectRelative(valueAfter(text, "A", at), a0 / 3);
        expectRelative(valueAfter(text, "B", at), 2 * a0 / 3);
        at++;
    }
}

TEST_F(ScreenTest, DeletingUsedDataAsksAndOKDeletes) {
    ASSERT_TRUE(screen.start());
    screentest::buildModel(2, true);
    experimentSelected = 0;
    TraceCollection* c = oneTraceCollection();
    int id = c->ids[0];
    for (int i = 0; i < 2; i++)
        dynamic_cast<TevrolExperiment*>(kSystem.experiments.vec[i])
            ->mixstepDataRefsSet(projectData.getTraceFromId(id), 0, -1, nullptr);
    screen.send("type=Kin_ExpViewRebuild; type=Kin_ModelDirty exp=-1; type=Kin_UpdateProjectDataList");
    ASSERT_TRUE(screen.settle());
    setSelectedCollection(c, 1);
    screen.send("type=Kin_DeleteRawData");
    ASSERT_TRUE(screen.settle());
    ZUI* box = screenMessageBox("Delete Data");
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(screenMessageBoxText(box), "The data you have selected for deletion is referenced 2 time(s) by experiments in this "
                            "system.  Are you sure you want to delete this data?");
    if (const char* keep = getenv("KIN_SCREENSHOT")) screen.screenshot(std::string(keep) + "-delete.ppm");
    EXPECT_NE(projectData.getTraceFromId(id), nullptr);
    press(screen, box, "dlgOK");
    ASSERT_TRUE(screen.settle());
    EXPECT_EQ(screenMessageBox("Delete Data"), nullptr);
    EXPECT_EQ(projectData.getTraceFromId(id), nullptr);
    EXPECT_EQ(kSystem.measuredRefsId(id, 0), 0);
}

TEST_F(ScreenTest, TheRepositoryListFloatsAndDocks) {
    ASSERT_TRUE(screen.start());
    oneTraceCollection();
    screen.send("type=Kin_UpdateProjectDataList");
    ASSERT_TRUE(screen.settle());
    ZUI* list = screen.widget("dataList");
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(screen.prop("detachRepo", "text"), ">");
    screen.send("type=Kin_DetachRepo");
    ASSERT_TRUE(screen.settle());
    EXPECT_EQ(list->parent, screen.widget("floatingDataRepoPanel"));
    EXPECT_EQ(screen.propI("floatingDataRepoDlg", "hidden", 1), 0);
    EXPECT_EQ(screen.prop("detachRepo", "text"), "<");
    if (const char* keep = getenv("KIN_SCREENSHOT")) screen.screenshot(std::string(keep) + "-floating.ppm");
    screen.send("type=Kin_DetachRepo");
    ASSERT_TRUE(screen.settle());
    EXPECT_EQ(list->parent, screen.widget("fixedDataRepoPanel"));
    EXPECT_EQ(screen.propI("floatingDataRepoDlg", "hidden", 0), 1);
    if (const char* keep = getenv("KIN_SCREENSHOT")) screen.screenshot(std::string(keep) + "-docked.ppm");
}

// From the window: "Delete" removes the selected collection, which no experiment uses,
// without a question.
TEST_F(ScreenTest, DeleteButtonFromTheWindowRemovesTheSelectedUnusedCollection) {
    ASSERT_TRUE(screen.start());
    screentest::buildModel(1, false);
    TraceCollection* kept = oneTraceCollection();
    TraceCollection* c = oneTraceCollection();
    int keptId = kept->ids[0], id = c->ids[0];
    screen.send("type=Kin_UpdateProjectDataList");
    ASSERT_TRUE(screen.settle());
    setSelectedCollection(c, 1);
    screentest::clickNamed(screen, "repoDelete");
    EXPECT_EQ(screenMessageBox("Delete Data"), nullptr);
    EXPECT_EQ(projectData.getTraceFromId(id), nullptr);
    EXPECT_NE(projectData.getTraceFromId(keptId), nullptr);
}
