// The thermodynamic cycles dialog in the running program: the list of candidates and its
// size, dependent rows, picking by check box, the saved text, and a reversal that a cancel
// leaves out of the model's cycles.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "_kin.h"
#include "kin_loadsave.h"
#include "kineticbase.h"
#include "screen_harness.h"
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

}  // namespace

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
    EXPECT_EQ(screen.propI("cyclesDlg", "layoutManual_h"), 50 * 4 + 110);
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
    EXPECT_EQ(screen.propI("cyclesDlg", "layoutManual_h"), 260);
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
