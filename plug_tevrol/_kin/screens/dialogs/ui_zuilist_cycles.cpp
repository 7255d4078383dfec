// ui_zuilist_cycles.cpp: the thermodynamic cycles dialog: its list, handlers and the
// cycle marks on the mechanism graph.
#include "ui_zuilist_cycles.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "_kin.h"
#include "tbutil_plotcolors.h"
#include "tbutil_text.h"
#include "zcontrast.h"
#include "zmsg.h"
#include "ztrace.h"
#include "zui.h"
#include "zui_modelview.h"
#include "zuilist.h"

ThermodynamicCycles* g_pTC = nullptr;

namespace {

// Edge lists the dialog made (reversed or rotated cycles) and still owns.
std::vector<ZHashTableList*> ownedLists;

ThermodynamicCycles* liveCopy();

ZUIList* cyclesList() { return dynamic_cast<ZUIList*>(ZUI::zuiFindByName("cyclesList")); }

KinPropertyGraph* viewGraph() {
    ZUIModelView* v = dynamic_cast<ZUIModelView*>(ZUI::zuiFindByName("Kin_ModelViewFS"));
    return v ? v->modelGraph : nullptr;
}

void eraseKey(ZHashTable* t, const char* key) { t->bputB(key, -1, nullptr, 0, 0); }

template <class F>
void forEachEdge(KinPropertyGraph* g, F f) {
    for (int i = 0; g && i < g->edges.size; i++)
        if (g->edges.getKey(i)) f((ZHashTable*)g->edges.getValp(i));
}

int indexIn(ZHashTableLists& lists, ZHashTableList* list) {
    for (int i = 0; i < lists.count; i++)
        if (lists.vec[i] == list) return i;
    return -1;
}

// Empties an owning list of lists without deleting the lists.
void letGo(ZHashTableLists& lists) {
    for (int i = 0; i < lists.count; i++) lists.vec[i] = nullptr;
    lists.setCount(0);
}

void redraw() {
    if (ZUI* v = ZUI::zuiFindByName("Kin_ModelViewFS")) v->dirty(0, 0, 0, 0);
}

// The row a message names, by id and the list's generation; null when stale.
ListItem* rowOf(ZHashTable* msg) {
    ZUIList* list = cyclesList();
    if (!list || !msg->has("listItem")) return nullptr;
    if (msg->has("listGeneration") && msg->getI("listGeneration", -1) != list->generation) {
        trace("cycles dialog: a message names a row of an earlier list; ignored\n");
        return nullptr;
    }
    ListItem* row = list->getListItemFromId(msg->getI("listItem", -1));
    if (!row || !liveCopy() || indexIn(g_pTC->cycles, (ZHashTableList*)row->userItem) < 0) return nullptr;
    return row;
}

ZHashTableList* selectedCycle() {
    ZUIList* list = cyclesList();
    ListItem* row = list ? list->getSelectedListItem() : nullptr;
    if (!row || !liveCopy()) return nullptr;
    ZHashTableList* c = (ZHashTableList*)row->userItem;
    return indexIn(g_pTC->cycles, c) >= 0 ? c : nullptr;
}

void queueEdgeSelected() {
    zMsgQueue("type=ZUISet key=disabled val=%d toZUIGroup=edgeSelected", selectedCycle() ? 0 : 1);
}

void refreshPicked() {
    g_pTC->eqProductTargets.count = 0;
    for (int i = 0; i < g_pTC->paths.count; i++) g_pTC->eqProductTargets.add(1.0);
    g_pTC->updatePathsText();
    g_pTC->updateCyclesRedundancyInfo();
}

// The cycle as a list of the dialog's own, put in place of the shared one in the copy.
ZHashTableList* ownCopyOf(ZHashTableList* cycle) {
    if (std::find(ownedLists.begin(), ownedLists.end(), cycle) != ownedLists.end()) return cycle;
    ZHashTableList* mine = new ZHashTableList;
    for (int i = 0; i < cycle->count; i++) mine->add(cycle->vec[i]);
    ownedLists.push_back(mine);
    int c = indexIn(g_pTC->cycles, cycle);
    if (c >= 0) g_pTC->cycles.vec[c] = mine;
    int p = indexIn(g_pTC->paths, cycle);
    if (p >= 0) g_pTC->paths.vec[p] = mine;
    return mine;
}

void dropWorkingCopy() {
    delete g_pTC;
    g_pTC = nullptr;
    for (ZHashTableList* l : ownedLists) delete l;
    ownedLists.clear();
}

// The working copy while what it shares is still the model's: a clear of the model or a
// new search of its cycles frees the graph and the lists the copy shares, and the dialog
// then closes instead of reading them.
ThermodynamicCycles* liveCopy() {
    if (g_pTC && g_pTC->generation != kSystemCycles.generation) {
        trace("cycles dialog: the model's cycles were replaced since it opened; it closes\n");
        cyclesDialogClose();
    }
    return g_pTC;
}

// ---------------------------------------------------------------------------
// Handlers
// ---------------------------------------------------------------------------

void handleKin_EditCycles(ZHashTable*) {
    dropWorkingCopy();
    g_pTC = kSystemCycles.shallowCopy();
    cyclesListPopulate(g_pTC, 1, nullptr);
    zMsgQueue("type=zuiPredefinedDialogOpen dialogName=cyclesDlg");
}

void handlecycleListItemClick(ZHashTable* msg) {
    queueEdgeSelected();
    ListItem* row = msg->getI("isSelected", 0) ? rowOf(msg) : nullptr;
    viewGraphCycleMark(row ? (ZHashTableList*)row->userItem : nullptr, -1);
}

void handlecycleCheckbox(ZHashTable* msg) {
    ListItem* row = rowOf(msg);
    if (!row) return;
    ZHashTableList* cycle = (ZHashTableList*)row->userItem;
    int p = indexIn(g_pTC->paths, cycle);
    // A report that agrees with the state in force (a repeated click message) changes nothing.
    if (msg->has("checked") && msg->getI("checked", 0) == (p >= 0)) return;
    if (p >= 0) {
        for (int i = p; i + 1 < g_pTC->paths.count; i++) g_pTC->paths.vec[i] = g_pTC->paths.vec[i + 1];
        g_pTC->paths.vec[g_pTC->paths.count - 1] = nullptr;
        g_pTC->paths.setCount(g_pTC->paths.count - 1);
    } else {
        g_pTC->paths.add(cycle);
    }
    refreshPicked();
    cyclesListPopulate(g_pTC, 1, nullptr);
    viewGraphUpdateCycles();
}

void handlecyclesDlgAutopick(ZHashTable*) {
    if (!liveCopy()) return;
    viewGraphCycleMark(nullptr, -1);
    g_pTC->pickIndependentCycles(0, 0);
    g_pTC->updateCyclesRedundancyInfo();
    g_pTC->updatePathsText();
    g_pTC->updateCyclesText();
    cyclesListPopulate(g_pTC, 1, nullptr);
    viewGraphUpdateCycles();
}

void turnSelected(int reverse) {
    ZHashTableList* cycle = selectedCycle();
    if (!cycle || !g_pTC->graph) return;
    ZHashTableList* mine = ownCopyOf(cycle);
    if (reverse) {
        g_pTC->graph->edgeListReverse(mine);
    } else if (mine->count > 1) {
        printf("Rotate Cycle: ");
        g_pTC->graph->printEdgeList(mine);
        mine->rotateLeft(1);
        printf(" -> ");
        g_pTC->graph->printEdgeList(mine);
        printf("\n");
    }
    g_pTC->updatePathsText();
    g_pTC->updateCyclesText();
    ZUIList* list = cyclesList();
    cyclesListPopulate(g_pTC, list ? (int)list->scrollY : 1, mine);
    viewGraphUpdateCycles();
    viewGraphCycleMark(mine, -1);
}

void handlecyclesDlgReverse(ZHashTable*) { turnSelected(1); }
void handlecyclesDlgRotate(ZHashTable*) { turnSelected(0); }

void handlecyclesDlgSave(ZHashTable*) {
    viewGraphCycleMark(nullptr, -1);
    if (!liveCopy()) return;
    ThermodynamicCycles& k = kSystemCycles;
    // Lists the copy no longer holds (replaced by the dialog's own) go; those it made
    // become the model's.
    for (int i = 0; i < k.cycles.count; i++)
        if (indexIn(g_pTC->cycles, k.cycles.vec[i]) < 0) delete k.cycles.vec[i];
    letGo(k.cycles);
    letGo(k.paths);
    for (int i = 0; i < g_pTC->cycles.count; i++) {
        k.cycles.add(g_pTC->cycles.vec[i]);
        ownedLists.erase(std::remove(ownedLists.begin(), ownedLists.end(), g_pTC->cycles.vec[i]), ownedLists.end());
    }
    for (int i = 0; i < g_pTC->paths.count; i++) k.paths.add(g_pTC->paths.vec[i]);
    k.pathsText.clear();
    for (int i = 0; i < g_pTC->pathsText.count; i++) k.pathsText.add(strdup(g_pTC->pathsText.vec[i]));
    k.cyclesText.clear();
    for (int i = 0; i < g_pTC->cyclesText.count; i++) k.cyclesText.add(strdup(g_pTC->cyclesText.vec[i]));
    k.eqProductTargets.count = 0;
    for (int i = 0; i < g_pTC->eqProductTargets.count; i++) k.eqProductTargets.add(g_pTC->eqProductTargets.vec[i]);
    k.eqProducts.count = 0;
    for (int i = 0; i < g_pTC->eqProducts.count; i++) k.eqProducts.add(g_pTC->eqProducts.vec[i]);
    k.cyclesRedundancy.count = 0;
    for (int i = 0; i < g_pTC->cyclesRedundancy.count; i++) k.cyclesRedundancy.add(g_pTC->cyclesRedundancy.vec[i]);
    k.rateMatrix.copy(g_pTC->rateMatrix);
    kSystem.viewInfo.putS("thermoCyclesReactionText", thermoCyclesSavedText(*g_pTC).c_str());
    zMsgQueue("type=Kin_UpdateThermodynamicEqProduct; type=ZUILayout");
}

void handlecyclesDlgCancel(ZHashTable*) { viewGraphCycleMark(nullptr, -1); }

ZMsgRegister registerEditCycles("Kin_EditCycles", handleKin_EditCycles);
ZMsgRegister registerItemClick("cycleListItemClick", handlecycleListItemClick);
ZMsgRegister registerCheckbox("cycleCheckbox", handlecycleCheckbox);
ZMsgRegister registerAutopick("cyclesDlgAutopick", handlecyclesDlgAutopick);
ZMsgRegister registerReverse("cyclesDlgReverse", handlecyclesDlgReverse);
ZMsgRegister registerRotate("cyclesDlgRotate", handlecyclesDlgRotate);
ZMsgRegister registerSave("cyclesDlgSave", handlecyclesDlgSave);
ZMsgRegister registerCancel("cyclesDlgCancel", handlecyclesDlgCancel);

}  // namespace

// ---------------------------------------------------------------------------
// The list
// ---------------------------------------------------------------------------

std::string thermoCyclesSavedText(ThermodynamicCycles& set) {
    std::string out;
    for (int i = 0; i < set.paths.count; i++) {
        std::string t = i < set.pathsText.count && set.pathsText.vec[i] ? set.pathsText.vec[i] : "";
        std::replace(t.begin(), t.end(), ';', '\n');
        out += "\nPATH:\n" + t;
    }
    return out;
}

void cyclesListPopulate(ThermodynamicCycles* set, int scrollY, ZHashTableList* select) {
    ZUIList* list = cyclesList();
    if (!list || !set) return;
    list->reset();
    list->putS("panelColor", "kinPanelGreyMedium");
    list->putS("itemPanelColor", "kinPanelGreyMedium");
    list->putS("itemPanelSelectedColor", "dataFrameSelected");
    list->putI("itemPanelColorChildren", 0);
    list->putI("scrollYStep", 50);
    list->zuiCreateCallback = cycleListZuiCreate;
    list->putS("clickMsg", "type=cycleListItemClick");
    list->scrollY = (float)scrollY;
    list->putI("itemPanelCheckbox", 1);
    list->putI("toggleSelection", 1);
    for (int i = 0; i < set->cycles.count; i++) list->addItem(set->cycles.vec[i], 0, -1);
    int n = set->cycles.count;
    list->putI("layout_forceH", n <= 10 ? 46 * n : 400);
    // The dialog as high as what it holds: a short list leaves no room under its buttons.
    if (ZUI* dlg = ZUI::zuiFindByName("cyclesDlg")) {
        float w = 0, h = 0;
        dlg->layoutQuery(dlg->getF("layoutManual_w", 340), 10000.f, 10000.f, 10000.f, w, h, 1);
        dlg->putI("layoutManual_h", (int)std::ceil(h));
    }
    zMsgQueue("type=ZUILayout");
    if (select) list->setSelectedUserItem(select, 0);
    queueEdgeSelected();
}

void cyclesDialogClose() {
    dropWorkingCopy();
    if (ZUIList* list = cyclesList()) list->reset();
    if (ZUI* dlg = ZUI::zuiFindByName("cyclesDlg"); dlg && !dlg->hidden)
        zMsgQueue("type=zuiDialogClose dialogName=cyclesDlg");
}

// Counted as the path products count theirs: 1 where the rates keep detailed balance.
double cycleProduct(ZHashTableList& cycle) {
    double product = 1;
    for (int i = 0; i < cycle.count; i++) {
        int r = cycle.vec[i]->getI("reactionIndex", -1);
        if (r < 0 || (r ^ 1) >= kSystem.reactionCount()) continue;
        double forward = std::max(kSystem.paramGetReactionRate(r), 1e-15);
        double backward = std::max(kSystem.paramGetReactionRate(r ^ 1), 1e-15);
        product *= forward / backward;
    }
    return product;
}

ZUI* cycleListZuiCreate(ZUIList* list, ListItem* row, ZUI* content) {
    int c = g_pTC ? indexIn(g_pTC->cycles, (ZHashTableList*)row->userItem) : -1;
    zassert(c >= 0 && "a row without a candidate");
    content->putS("pack_side", "t");
    content->putI("pack_fillOpposite", 1);
    int k = indexIn(g_pTC->paths, (ZHashTableList*)row->userItem);
    list->setCheckboxMessages(row, "type=cycleCheckbox checked=1", "type=cycleCheckbox checked=0", k >= 0);
    // The box's state as built is no news: marked sent, it reports only the user's clicks.
    list->setCheckboxState(row, k >= 0, nullptr, 1);
    int dependent = k < 0 && c < g_pTC->cyclesRedundancy.count && g_pTC->cyclesRedundancy.vec[c].dependent;
    // The rows' grey is light: text is dark on it (and on the selected row's yellow), and
    // the tag takes its path's colour darkened where it would not show there.
    unsigned ground = ZUI::colorPaletteHash.getU("kinPanelGreyMedium", 0) | 0xFFu;
    if (k >= 0) list->setItemColorTag(row, (int)zContrastLegible((unsigned)getPlotColorI(k, 255, 0), ground, ZCONTRAST_MIN_GRAPHIC));
    if (dependent) list->setCheckboxShow(row, 0);
    // The name keeps a gap from the tag and box column on its left.
    content->putI("layout_indentL", 4);
    ZUI* panel = ZUI::factory(nullptr, "ZUIPanel");
    panel->putS("pack_side", "t");
    panel->putS("panelColor", "0");
    panel->putF("layout_forceW", 300);
    panel->putF("layout_forceH", 32);
    panel->attachTo(content);
    ZUI* text = ZUI::factory(nullptr, "ZUIText");
    text->putI("wordWrap", 1);
    text->putS("font", "verdana8");
    std::string shown = c < g_pTC->cyclesText.count && g_pTC->cyclesText.vec[c] ? g_pTC->cyclesText.vec[c] : "";
    if (!shown.empty()) shown += " " + std::string(formatFloat(cycleProduct(*g_pTC->cycles.vec[c]), 6, 'g', 0, true));
    text->putS("text", shown.c_str());
    // A dependent cycle is told apart by its grey, still dark enough to read.
    text->putI("textColor", dependent ? (int)zContrastLegible(0x404040FFu, ground, ZCONTRAST_MIN) : 0x000000FF);
    text->attachTo(panel);
    return panel;
}

// ---------------------------------------------------------------------------
// Marks on the mechanism graph
// ---------------------------------------------------------------------------

void viewGraphUpdateCycles() {
    liveCopy();
    KinPropertyGraph* g = viewGraph();
    forEachEdge(g, [](ZHashTable* e) {
        eraseKey(e, "cycle");
        eraseKey(e, "hilight");
    });
    for (int i = 0; g_pTC && i < g_pTC->paths.count; i++) viewGraphCycleMark(g_pTC->paths.vec[i], i);
    redraw();
}

void viewGraphCycleMark(ZHashTableList* cycle, int n) {
    KinPropertyGraph* g = viewGraph();
    if (!g) return;
    if (n == -1) forEachEdge(g, [](ZHashTable* e) { eraseKey(e, "hilight"); });
    for (int i = 0; cycle && i < cycle->count; i++) {
        int r = cycle->vec[i]->getI("reactionIndex", -1);
        ZHashTable* match = nullptr;
        forEachEdge(g, [&](ZHashTable* e) {
            if (!match && e->has("reactionIndex") && e->getI("reactionIndex", -1) == r) match = e;
        });
        // Very large repeated schemes show only their first copies.
        if (!match) {
            trace("cycles dialog: reaction %d has no edge in the mechanism graph\n", r);
            continue;
        }
        if (n == -1) match->putI("hilight", 1);
        else match->putI("cycle", n);
    }
    redraw();
}
