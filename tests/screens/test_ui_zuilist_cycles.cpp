// The thermodynamic cycles dialog in the running program: the list of candidates and its
// size, dependent rows, picking by check box, the saved text, a reversal that a cancel
// leaves out of the model's cycles, and a dialog that lets go of the model's cycles when a
// clear, an open or a new search frees them (these run under AddressSanitizer).
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "_kin.h"
#include "kin_loadsave.h"
#include "kineticbase.h"
#include "screen_harness.h"
#include "screen_pointer.h"
#include "ui_zuilist_cycles.h"
#include "zui.h"
#include "zuilist.h"

namespace {

// The four triangles of a tetrahedron (three independent), or a chain of three triangles.
const char* const kTetrahedron = "A=B\nB=C\nC=A\nB=D\nD=C\nA=D";
const char* const kChain = "A=B\nB=C\nC=A\nB=D\nD=C\nC=E\nE=D";

void buildModel(const char* text) {
    modelClear(1);
    ASSERT_EQ(kSystem.reactionsAddByFullText(text), 1);
    kSystem.allocParameterInfo(nullptr);
    for (int r = 0; r < kSystem.reactionCount(); r++) kSystem.paramSetReactionRate(r, 1.0 + r);
    modelValid = 1;
    kSystemCycles.init(kSystem, 1);
}

ZUIList* list(ScreenHarness& screen) { return dynamic_cast<ZUIList*>(screen.widget("cyclesList")); }

std::vector<ZHashTable*> edgesOf(ZHashTableList* l) { return std::vector<ZHashTable*>(l->vec, l->vec + l->count); }

// The candidate that is not picked and depends on the picked ones.
int dependentRow() {
    for (int i = 0; i < g_pTC->cyclesRedundancy.count; i++) {
        int picked = 0;
        for (int k = 0; k < g_pTC->paths.count; k++) picked |= g_pTC->paths.vec[k] == g_pTC->cycles.vec[i];
        if (!picked && g_pTC->cyclesRedundancy.vec[i].dependent) return i;
    }
    return -1;
}

struct Box {
    float x0, y0, x1, y1;
    bool inside(const Box& o) const { return x0 >= o.x0 && y0 >= o.y0 && x1 <= o.x1 && y1 <= o.y1; }
};
Box boxOf(ZUI* z) {
    float x = 0, y = 0;
    z->getWindowXY(x, y);
    return {x, y, x + z->w, y + z->h};
}

// The open dialog holds its title, every row of its list and its buttons whole, and ends
// a padding under the buttons: no empty room below them.
void expectDialogFitsItsContent(ScreenHarness& screen, const char* what) {
    ZUI* dlg = screen.widget("cyclesDlg");
    ZUIList* l = list(screen);
    ZUI* save = screen.widget("cyclesSave");
    ASSERT_TRUE(dlg && l && save && dlg->headChild) << what;
    Box d = boxOf(dlg), buttons = boxOf(save->parent);
    EXPECT_TRUE(boxOf(dlg->headChild).inside(d)) << what << ": the title";
    EXPECT_TRUE(boxOf(l).inside(d)) << what << ": the list";
    EXPECT_TRUE(buttons.inside(d)) << what << ": the buttons";
    for (ZUI* b = save->parent->headChild; b; b = b->nextSibling) EXPECT_TRUE(boxOf(b).inside(d)) << what;
    // Rows count from the top: the last one ends where the list does, or above.
    EXPECT_GE(l->h + 0.5f, 46.f * l->items.count) << what << ": rows cut";
    // Window rows count from the bottom: the buttons stand a padding and the frame above it.
    EXPECT_LE(buttons.y0 - d.y0, 10.f) << what << ": room under the buttons";
    EXPECT_GE(dlg->y, 0.f) << what << ": the dialog runs off the window";
}

}  // namespace

// One cycle: the dialog is as high as its one row and its buttons.
TEST_F(ScreenTest, CyclesDialogOfOneCycleEndsUnderItsButtons) {
    ASSERT_TRUE(screen.start());
    buildModel("A=B\nB=C\nC=A");
    ASSERT_EQ(kSystemCycles.cycles.count, 1);
    screentest::clickNamed(screen, "editCycles");
    ASSERT_EQ(screen.propI("cyclesDlg", "hidden", 1), 0);
    ASSERT_EQ(list(screen)->items.count, 1);
    expectDialogFitsItsContent(screen, "one cycle");
    screen.screenshot(getenv("KIN_SCREENSHOT") ? std::string(getenv("KIN_SCREENSHOT")) + "-cycles-one.ppm" : "");
}

TEST_F(ScreenTest, CyclesDialogListsPicksAndSaves) {
    ASSERT_TRUE(screen.start());
    buildModel(kTetrahedron);
    ASSERT_EQ(kSystemCycles.cycles.count, 4);
    ASSERT_EQ(kSystemCycles.paths.count, 3);
    screen.send("type=Kin_EditCycles");
    ASSERT_TRUE(screen.settle());
    ZUIList* l = list(screen);
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(screen.propI("cyclesDlg", "hidden", 1), 0);
    EXPECT_EQ(l->items.count, 4);
    EXPECT_EQ(screen.propI("cyclesList", "layout_forceH"), 46 * 4);
    expectDialogFitsItsContent(screen, "four cycles");
    // The candidate not picked depends on the two picked: no check box, grey text.
    int dep = dependentRow();
    ASSERT_GE(dep, 0);
    ListItem* row = l->getListItemFromId(dep);
    ASSERT_NE(row, nullptr);
    ZUI* box = ZUIList::getCheckBox(l, row);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->hidden, 1);

    // A message naming a row of an earlier list changes nothing.
    screen.send("type=cycleCheckbox checked=0 listItem=0 listGeneration=%d", l->generation - 1);
    ASSERT_TRUE(screen.settle());
    EXPECT_EQ(g_pTC->paths.count, 3);

    // Unpicking a picked cycle gives the dependent one its check box back.
    int picked = dep == 0 ? 1 : 0;
    screen.send("type=cycleCheckbox checked=0 listItem=%d listGeneration=%d", picked, l->generation);
    ASSERT_TRUE(screen.settle());
    EXPECT_EQ(g_pTC->paths.count, 2);
    EXPECT_EQ(dependentRow(), -1);
    EXPECT_EQ(ZUIList::getCheckBox(l, l->getListItemFromId(dep))->hidden, 0);
    EXPECT_EQ(kSystemCycles.paths.count, 3) << "the model's set waits for a save";

    screen.send("type=cyclesDlgAutopick");
    ASSERT_TRUE(screen.settle());
    EXPECT_EQ(g_pTC->paths.count, 3);
    screen.send("type=cyclesDlgSave; type=zuiDialogClose dialogName=cyclesDlg");
    ASSERT_TRUE(screen.settle());
    EXPECT_EQ(screen.propI("cyclesDlg", "hidden", 0), 1);
    std::string text = kSystem.viewInfo.getS("thermoCyclesReactionText", "", gBuf, resetGBufLen());
    // One "PATH:" block per picked cycle, one reaction a line.
    size_t blocks = 0;
    for (size_t at = text.find("\nPATH:\n"); at != std::string::npos; at = text.find("\nPATH:\n", at + 1)) blocks++;
    EXPECT_EQ(blocks, 3u) << text;
    EXPECT_EQ(text.find(';'), std::string::npos) << text;
    EXPECT_EQ(text.rfind("\nPATH:\n", 0), 0u) << text;
}

TEST_F(ScreenTest, CyclesDialogCancelKeepsTheModelsCycles) {
    ASSERT_TRUE(screen.start());
    buildModel(kChain);
    ASSERT_EQ(kSystemCycles.cycles.count, 3);
    std::vector<ZHashTable*> before = edgesOf(kSystemCycles.cycles.vec[0]);
    screen.send("type=Kin_EditCycles");
    ASSERT_TRUE(screen.settle());
    ZUIList* l = list(screen);
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(screen.propI("cyclesList", "layout_forceH"), 138);
    expectDialogFitsItsContent(screen, "three cycles");
    // Without a selection reverse does nothing.
    screen.send("type=cyclesDlgReverse");
    ASSERT_TRUE(screen.settle());
    EXPECT_EQ(edgesOf(g_pTC->cycles.vec[0]), before);
    l->setSelectedListItem(l->getListItemFromId(0), 0);
    screen.send("type=cyclesDlgReverse");
    ASSERT_TRUE(screen.settle());
    std::vector<ZHashTable*> reversed = edgesOf(g_pTC->cycles.vec[0]);
    EXPECT_NE(reversed, before);
    EXPECT_EQ(reversed.size(), before.size());
    screen.send("type=cyclesDlgRotate");
    ASSERT_TRUE(screen.settle());
    std::vector<ZHashTable*> rotated = edgesOf(g_pTC->cycles.vec[0]);
    ASSERT_EQ(rotated.size(), reversed.size());
    EXPECT_EQ(rotated.back(), reversed.front());
    screen.send("type=cyclesDlgCancel; type=zuiDialogClose dialogName=cyclesDlg");
    ASSERT_TRUE(screen.settle());
    EXPECT_EQ(edgesOf(kSystemCycles.cycles.vec[0]), before);
    // Opened again and saved: now the model takes the reversal.
    screen.send("type=Kin_EditCycles");
    ASSERT_TRUE(screen.settle());
    l->setSelectedListItem(l->getListItemFromId(0), 0);
    screen.send("type=cyclesDlgReverse");
    screen.send("type=cyclesDlgSave; type=zuiDialogClose dialogName=cyclesDlg");
    ASSERT_TRUE(screen.settle());
    ASSERT_EQ(g_pTC->cycles.vec[0], kSystemCycles.cycles.vec[0]);
    EXPECT_EQ(edgesOf(kSystemCycles.cycles.vec[0]), reversed);
}

namespace {

// What may replace the model's cycles while the dialog is open, as its message texts.
struct Replacement {
    const char* what;
    const char* messages;  // "%s" stands for a project file
};

std::string projectFile(ScreenHarness& screen) { return screen.dir.file("cycles.mec"); }

}  // namespace

// Every button of the dialog after the model's cycles were freed under it: the dialog is
// closed, the model keeps what the replacement made, and nothing freed is read.
TEST_F(ScreenTest, CyclesDialogLetsGoOfTheModelsCyclesWhenTheyAreFreed) {
    const Replacement cases[] = {
        {"clear", "type=Kin_ClearModel forceClear=1"},
        {"open", "type=Kin_Open filespec='%s'"},
        {"new search", "type=Kin_UpdateThermodynamicCyclesForSystem"},
    };
    const char* const buttons[] = {"type=cyclesDlgAutopick", "type=cyclesDlgSave", "type=cyclesDlgReverse",
                                   "type=cyclesDlgRotate", "type=cycleCheckbox checked=0 listItem=0",
                                   "type=cycleListItemClick isSelected=1 listItem=0"};
    ASSERT_TRUE(screen.start());
    buildModel(kTetrahedron);
    ASSERT_EQ(modelSave(projectFile(screen).c_str()), 1);
    for (const Replacement& c : cases) {
        SCOPED_TRACE(c.what);
        buildModel(kTetrahedron);
        screen.send("type=Kin_EditCycles");
        ASSERT_TRUE(screen.settle());
        ASSERT_NE(g_pTC, nullptr);
        ZUIList* l = list(screen);
        ASSERT_NE(l, nullptr);
        l->setSelectedListItem(l->getListItemFromId(0), 0);
        std::string file = projectFile(screen);
        screen.send(c.messages, file.c_str());
        ASSERT_TRUE(screen.settle());
        for (const char* b : buttons) screen.send("%s", b);
        ASSERT_TRUE(screen.settle());
        EXPECT_EQ(g_pTC, nullptr);
        EXPECT_EQ(screen.propI("cyclesDlg", "hidden", 0), 1);
        EXPECT_EQ(list(screen)->items.count, 0);
        // The model's cycles are the replacement's own: a saved text naming them would
        // have been written by the stale dialog.
        EXPECT_EQ(std::string(kSystem.viewInfo.getS("thermoCyclesReactionText", "", gBuf, resetGBufLen())), "");
        EXPECT_EQ(kSystemCycles.paths.count, kSystem.reactionCount() ? 3 : 0);
    }
}

// From the window: "Cycles..." opens the dialog, "Autopick" and "Save" store the picked set;
// after "Clear" the dialog opens on the empty model and "Autopick" finds nothing.
TEST_F(ScreenTest, CyclesDialogButtonsFromTheWindowBeforeAndAfterClear) {
    ASSERT_TRUE(screen.start());
    buildModel(kTetrahedron);
    clearModelUI();
    createModelUI();
    ASSERT_TRUE(screen.settle());
    screentest::clickNamed(screen, "editCycles");
    ASSERT_EQ(screen.propI("cyclesDlg", "hidden", 1), 0);
    ASSERT_NE(g_pTC, nullptr);
    screen.send("type=cycleCheckbox checked=0 listItem=0 listGeneration=%d", list(screen)->generation);
    ASSERT_TRUE(screen.settle());
    ASSERT_EQ(g_pTC->paths.count, 2);
    screentest::clickNamed(screen, "cyclesAutopick");
    EXPECT_EQ(g_pTC->paths.count, 3);
    screentest::clickNamed(screen, "cyclesSave");
    EXPECT_EQ(screen.propI("cyclesDlg", "hidden", 0), 1);
    std::string text = kSystem.viewInfo.getS("thermoCyclesReactionText", "", gBuf, resetGBufLen());
    EXPECT_EQ(text.rfind("\nPATH:\n", 0), 0u) << text;

    screentest::clickNamed(screen, "clearModel");
    ZUI* box = screenMessageBox("Clear Model and Experiments?");
    ASSERT_NE(box, nullptr);
    screentest::clickWidget(screen, ZUI::zuiFindByName((std::string(box->name) + "/dlgOK").c_str()));
    ASSERT_EQ(kSystem.reactionCount(), 0);
    screentest::clickNamed(screen, "editCycles");
    ASSERT_EQ(screen.propI("cyclesDlg", "hidden", 1), 0);
    screentest::clickNamed(screen, "cyclesAutopick");
    ASSERT_NE(g_pTC, nullptr);
    EXPECT_EQ(g_pTC->cycles.count, 0);
    EXPECT_EQ(list(screen)->items.count, 0);
    screentest::clickNamed(screen, "cyclesSave");
    EXPECT_EQ(kSystemCycles.paths.count, 0);
}
