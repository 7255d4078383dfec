// ui_zuilist_duvavovi.cpp: the list "duvavoviList" of the DuvAvovi scatter plots, one row
// per plot (a check box that shows the plot, an icon, the name and the creation time),
// the selection that links the list and the plot panels, and the list's buttons.
#include <cstring>
#include <string>
#include <cstdlib>

#include "_kin.h"
#include "cpui_sections.h"
#include "kin_duvavovi2.h"
#include "kin_ui_names.h"
#include "ui_plots_duvavovi.h"
#include "zmsg.h"
#include "ztrace.h"
#include "zui.h"
#include "zuilist.h"

ZUI* duvavoviIconPlotCreate(PlotData* pd);

namespace {

// The plot's "id" is appended to this to name its panel, e.g. "Kin_DuvavoviPlotPanel_7" for id 7.
// duvavoviListRemove also matches the bare prefix, so no unrelated child of the plug-in panel may
// have a name that starts with it.
const char* const kPanel = "Kin_DuvavoviPlotPanel_";

// Looked up afresh on each use, so no pointer to the widget is kept. The result is null when there
// is no such widget or it is not a ZUIList; callers test for that.
ZUIList* duvavoviList() { return dynamic_cast<ZUIList*>(ZUI::zuiFindByName("duvavoviList")); }

DuvAvoviPlotData& scatterPlots() { return gDuvAvoviData.duvAvoviPlots; }

// Compares addresses only and never reads through pd, so it can be asked about a row whose plot
// has already been deleted. Run it before touching a row's userItem.
int plotListed(PlotData* pd) {
    for (int i = 0; i < scatterPlots().plots.count; i++)
        if (scatterPlots().plots.vec[i] == pd) return 1;
    return 0;
}

// The int the row's check box binds: kept as a 4-byte int record, which the box writes in
// place.
int* boundFlag(ZHashTable& table, const char* key) {
    // A missing or differently typed value is rewritten as an int first (0 when missing), so that
    // the pointer handed out refers to an int record.
    if (table.getType(key) != zhS32) table.putI(key, table.getI(key, 0));
    return table.touchI(key);
}

// The row a message names by item id and list generation; null, with a trace line, when it
// names no current row or the row's plot is gone.
ListItem* rowFromMsg(ZHashTable* msg, const char* key) {
    ZUIList* list = duvavoviList();
    int id = -1;
    ListItem* row = nullptr;
    // A message without "listGeneration" yields -1 and so fails the match. The generation check
    // keeps an item id from an earlier build of the list from picking a row of the present one.
    if (list && zuiListParseId(msg->getS(key, nullptr), id) && msg->getI("listGeneration", -1) == list->generation)
        row = list->getListItemFromId(id);
    if (row && !plotListed((PlotData*)row->userItem)) row = nullptr;
    if (!row)
        trace("%s: no current scatter-plot row %s of list %d; ignored\n", msg->getS("type", ""), msg->getS(key, ""),
              msg->getI("listGeneration", -1));
    return row;
}

int visibleRows(ZUIList* list) {
    int n = 0;
    // The comparison gives 0 or 1 whatever bit SHOWN is, so the sum is a plain count of shown
    // rows.
    for (int i = 0; i < list->items.count; i++) n += (list->items.vec[i]->flags & ListItem::SHOWN) != 0;
    return n;
}

// The list's zuiCreateCallback, set in duvavoviListCreate: fills the panel of one row. It casts
// userItem to PlotData, so the list may hold nothing else under tag 0; rows with another tag keep
// a bare panel.
ZUI* rowCreate(ZUIList* list, ListItem* row, ZUI* rowPanel) {
    rowPanel->putS("pack_side", "t");
    rowPanel->putI("pack_fillOpposite", 1);
    if (row->userTag != 0) return rowPanel;
    PlotData* pd = (PlotData*)row->userItem;
    ZHashTable& p = pd->properties;
    if (ZUI* box = ZUIList::getCheckBox(list, row)) {
        box->putI("layout_forceW", 14);
        box->putI("layout_forceH", 17);
    }
    // This is the same "plot" property that addDuvavoviDataToList reads to hide or show the panel.
    // The box is bound to the record itself, so a tick changes the plot's state without a handler
    // here.
    int* flag = boundFlag(p, "plot");
    // Both directions of the box send the same message, as the new state is already in the bound
    // flag.
    list->setCheckboxMessages(row, "type=Kin_PlotsLayout", "type=Kin_PlotsLayout", *flag);
    list->setCheckboxState(row, 0, flag, 1);
    ZUI* sub = kinMakeWidget("ZUIPanel", rowPanel);
    sub->putS("layout_cellFill", "wh");
    sub->putS("panelColor", "kinPanelGreyMedium");
    sub->putS("layout", "pack");
    sub->putS("pack_side", "l");
    duvavoviIconPlotCreate(pd)->attachTo(sub);
    ZUI* texts = kinMakeWidget("ZUIPanel", sub);
    texts->putS("layout", "pack");
    texts->putS("pack_side", "t");
    texts->putS("panelColor", "0");
    texts->putI("layout_forceW", 250);
    // Dark on the rows' light grey.
    ZUI* title = kinMakeText(texts, p.getS("name", "Unnamed"));
    title->putS("font", "verdana8");
    title->putI("textColor", 255);
    std::string created = std::string("Created: ") + p.getS("created_at", "Unknown Creation Time");
    ZUI* when = kinMakeText(texts, created.c_str());
    when->putS("font", "verdana8");
    when->putI("textColor", 255);
    when->putS("layout_cellFill", "wh");
    return rowPanel;
}

}  // namespace

int addDuvavoviDataToList(DuvAvoviData*, ZUIList* list, int selectHighlighted) {
    DuvAvoviPlotData& plots = scatterPlots();
    for (int i = 0; i < plots.plots.count; i++) {
        PlotData* pd = plots.plots.vec[i];
        ListItem* row = list->addItem(pd, 0, -1);
        ZUI* panel = createDuvavoviPlotUI(pd);
        // "hidden" is the inverse of "plot": 1 gives hidden 0, while 0 or a missing value gives
        // hidden 1.
        panel->putI("hidden", !pd->properties.getI("plot", 0));
        // Without a plug-in panel there is no parent to hold the new panel, so it is discarded;
        // the row is still listed.
        if (gPluginPanel) panel->attachTo(gPluginPanel);
        else panel->die();
        // "highlight" is stored with the plot by setSelectedPlotData, so the selection survives a
        // rebuild that replaces every row.
        if (selectHighlighted && pd->properties.getI("highlight", 0)) list->setSelectedListItem(row, 0);
    }
    return plots.plots.count;
}

// Works in two passes: the panels of listed rows by name, then whatever is left under the plug-in
// panel by prefix. The rows are reset only after the first pass, which reads the plots from them.
void duvavoviListRemove() {
    if (ZUIList* list = duvavoviList()) {
        for (int i = 0; i < list->items.count; i++) {
            PlotData* pd = (PlotData*)list->items.vec[i]->userItem;
            // A plot deleted since the list was built has no id to read; its panel is found
            // among the plug-in panel's children below.
            if (!plotListed(pd)) continue;
            if (ZUI* panel = ZUI::zuiFindByName(kinWidgetName(kPanel, pd->properties.getI("id", -1)).c_str()))
                panel->die();
        }
        list->reset();
        list->dirty(0, 0, 0, 0);
    }
    // Panels whose rows were never listed (no list in this screen) go as well.
    if (gPluginPanel) {
        std::string prefix = kPanel;
        for (ZUI* z = gPluginPanel->headChild; z;) {
            // The next sibling is taken before die(), which may unlink z from the chain.
            ZUI* next = z->nextSibling;
            if (z->name && !strncmp(z->name, prefix.c_str(), prefix.size())) z->die();
            z = next;
        }
    }
    ZUI::zuiGarbageCollect();
    zMsgQueue("type=duvavoviListUIUpdate");
}

// Only the rows are cleared here. Panels of an earlier build are left to duvavoviListRemove, so
// call that first or the new panels join the old ones.
void duvavoviListCreate(int scrollY) {
    if (ZUIList* list = duvavoviList()) {
        list->reset();
        list->putS("panelColor", "kinPanelGreyMedium");
        list->putS("itemPanelColor", "kinPanelGreyMedium");
        list->putS("itemPanelSelectedColor", "dataFrameSelected");
        list->putI("itemPanelColorChildren", 0);
        list->putI("scrollYStep", 40);
        list->zuiCreateCallback = rowCreate;
        list->putS("clickMsg", "type=duvavoviListItemClick");
        list->scrollY = (float)scrollY;
        list->putI("itemPanelCheckbox", 1);
        addDuvavoviDataToList(&gDuvAvoviData, list, 1);
        // Up to 10 shown rows set no fixed height; from 11 on the list is held at 400. The count
        // has to follow the adding of the rows.
        if (visibleRows(list) <= 10) list->putS("layout_forceH", nullptr);
        else list->putI("layout_forceH", 400);
        list->layoutRequest();
        list->dirty(0, 0, 0, 0);
    }
    zMsgQueue("type=duvavoviListUIUpdate");
}

// Sets "highlight" to 1 on pd and 0 on every other plot, so at most one is highlighted; a null pd
// clears them all. Panels are recoloured through their first child, and a plot without a panel is
// only flagged.
void setSelectedPlotData(PlotData* pd, int selectInList) {
    DuvAvoviPlotData& plots = scatterPlots();
    for (int i = 0; i < plots.plots.count; i++) {
        PlotData* other = plots.plots.vec[i];
        int mine = other == pd;
        other->properties.putI("highlight", mine);
        ZUI* panel = ZUI::zuiFindByName(kinWidgetName(kPanel, other->properties.getI("id", -1)).c_str());
        if (panel && panel->headChild) {
            panel->headChild->putS("panelColor", mine ? "dataFrameSelected" : "dataFrameNormal");
            panel->headChild->dirty(0, 0, 0, 0);
        }
    }
    if (ZUIList* list = duvavoviList()) {
        if (selectInList) {
            list->setSelectedUserItem(pd, 0);
            zMsgQueue("type=ZUIShow toZUI=delDuvavoviPlot");
        }
        list->dirty(0, 0, 0, 0);
    }
}

// Both outputs are cleared before any return, so callers may test them even when there is no list.
// A selected row whose plot has been deleted counts as no selection.
void getDuvavoviListSelection(ListItem*& row, PlotData** pd) {
    row = nullptr;
    if (pd) *pd = nullptr;
    ZUIList* list = duvavoviList();
    if (!list) return;
    row = list->getSelectedListItem();
    if (row && !plotListed((PlotData*)row->userItem)) row = nullptr;
    if (row && pd) *pd = (PlotData*)row->userItem;
}

namespace {

void handleDuvavoviListItemClick(ZHashTable* msg) {
    ListItem* row = rowFromMsg(msg, "listItem");
    if (!row) return;
    // Passes 0 because the click came from the list: only the highlight and the panel colours have
    // to follow.
    setSelectedPlotData((PlotData*)row->userItem, 0);
    zMsgQueue("type=ZUIShow toZUI=delDuvavoviPlot");
}

// Runs from the queue after the list is created or removed. With no scatter plots it hides the
// whole group and stops.
void handleDuvavoviListUIUpdate(ZHashTable*) {
    int any = gDuvAvoviData.containsScatterPlots();
    zMsgQueue("type=%s toZUIGroup=duvAvoviPlotListUI", any ? "ZUIShow" : "ZUIHide");
    if (!any || !duvavoviList()) return;
    ListItem* row = nullptr;
    getDuvavoviListSelection(row, nullptr);
    // Queued after the group's message, so this one has the last word on the delete button: shown
    // only while a live row is selected.
    zMsgQueue("type=%s toZUI=delDuvavoviPlot", row ? "ZUIShow" : "ZUIHide");
}

ZMsgRegister registerDuvavoviListItemClick("duvavoviListItemClick", handleDuvavoviListItemClick);
ZMsgRegister registerDuvavoviListUIUpdate("duvavoviListUIUpdate", handleDuvavoviListUIUpdate);

}  // namespace
