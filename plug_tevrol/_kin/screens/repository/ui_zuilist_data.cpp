// ui_zuilist_data.cpp: the repository list "dataList": its build from the repository,
// the rows and their nesting, the kinds of data and their filters, and the selection.
#include "kin_ui_names.h"
#include "ui_zuilist_data.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "_kin.h"
#include "kin_data.h"
#include "kin_tuning.h"
#include "tbutil_plotcolors.h"
#include "ui_plots_repo_desc.h"
#include "ui_plots_repo_panel.h"
#include "zcontrast.h"
#include "zmsg.h"
#include "zplatform.h"
#include "ztrace.h"
#include "zui.h"
#include "zuilist.h"
#include "zuiplot3d.h"

// Turns the repository's collections and traces into the rows of "dataList" and the plot panels in
// the plug-in's view, and keeps both in step with the selection. viewDataRemove takes a build
// down; viewDataCreate makes one: addProjectDataToList adds the rows, dataZuiCreate is the
// callback that fills a row's panel, createPlotPanels makes the panels. Rows hold plain pointers
// to collections (tag 0) and traces (tag 1), so dataListRowFromMsg checks a message's row before
// handing it out. The selection is kept twice, as the list's selected row and as the "highlight"
// property of the collections.
const char* const dataRepositoryFilterNames[kDataTypeCount] = {"repoShowData2d", "repoShowSpectra3d",
                                                              "repoShowSpectraSVD", "repoShowSpectraFits"};
// Holds pointers into panels it does not own: it must be emptied when the panels are killed, as
// viewDataRemove does, or plot3dAnimCallback would send messages to dead plots.
v2::ZTLVec<ZUI*> plot3dList;

namespace {

// Has to match the name createDataPlotUI gives its panel. killPlotPanels goes by it, and
// setSelectedCollection adds the collection's id to it to find one panel.
const char* const kPlotPanelPrefix = "Kin_DataPlotPanel";

// Null when the widget is missing or is no ZUIList; callers test for that, so the repository
// functions also work without the list on screen.
ZUIList* dataList() { return dynamic_cast<ZUIList*>(ZUI::zuiFindByName("dataList")); }

int startsWith(const char* text, const char* prefix) { return !strncmp(text, prefix, strlen(prefix)); }

// The int a check box binds: kept as a 4-byte int record, which the box writes in place.
int* boundFlag(ZHashTable& table, const char* key) {
    // A missing or non-int record is rewritten as an int with the value getI reads, 0 when
    // missing. A record that is an int already is left alone, because a box built earlier may hold
    // its address.
    if (table.getType(key) != zhS32) table.putI(key, table.getI(key, 0));
    return table.touchI(key);
}

// Compares addresses and never reads through c, so it can be asked about a collection that may
// have been deleted.
int collectionListed(TraceCollection* c) {
    for (int i = 0; i < projectData.collections.count; i++)
        if (projectData.collections.vec[i] == c) return 1;
    return 0;
}

// Like collectionListed, by address alone; t may point to a trace that is gone.
int traceListed(KineticTrace* t) {
    for (int i = 0; i < projectData.traces.count; i++)
        if (projectData.traces.vec[i] == t) return 1;
    return 0;
}

// 3-D spectra are shown, never dragged onto an observable.
int rowIsDraggable(ListItem* row) {
    // A collection row answers for itself and a trace row for the collection above it. With no
    // collection to ask, the row can be dragged.
    TraceCollection* c = nullptr;
    if (row->userTag == 0) c = (TraceCollection*)row->userItem;
    else if (ListItem* parent = row->getParent()) c = parent->userTag == 0 ? (TraceCollection*)parent->userItem : nullptr;
    if (!c) return 1;
    // Both properties must hold: vsWavelength 1 with dimensions 2 can still be dragged, with
    // dimensions 3 it cannot.
    return !(c->properties.getI("vsWavelength", 0) == 1 && c->properties.getI("dimensions", 0) == 3);
}

// Lays a collection's row out as picture on the left, source and description stacked on the right.
void buildCollectionRow(ZUIList* list, ListItem* row, ZUI* rowPanel) {
    TraceCollection* c = (TraceCollection*)row->userItem;
    ZHashTable& p = c->properties;
    rowPanel->putI("panelColor", 0);
    rowPanel->putS("pack_side", "t");
    rowPanel->putI("pack_fillOpposite", 1);
    ZUI* sub = kinMakeWidget("ZUIPanel", rowPanel, "subpanel" + std::to_string(row->itemId));
    sub->putS("panelColor", "kinPanelGreyMedium");
    sub->putI("layout_forceW", 350);
    sub->putS("layout", "pack");
    sub->putS("pack_side", "l");
    // Checking and unchecking send the same message, without a value: the box writes the new state
    // into "plot" itself, through the address bound on the next line.
    list->setCheckboxMessages(row, "type=Kin_PlotsLayout", "type=Kin_PlotsLayout", p.getI("plot", 0));
    list->setCheckboxState(row, 0, boundFlag(p, "plot"), 1);
    if (!p.has("spectraFitResults")) {
        ZUI* icon = dataListIconPlotCreate(c, -1);
        icon->putS("layout_cellAlign", "e");
        icon->attachTo(sub);
    } else {
        // No picture of its own, but the picture's place: its text starts where every
        // row's does, clear of the "+" beside it.
        ZUI* place = kinMakeWidget("ZUIPanel", sub);
        place->putI("panelColor", 0);
        // 30 by 30 is the size of the icon plot that this panel stands in for.
        place->putI("layout_forceW", 30);
        place->putI("layout_forceH", 30);
    }
    ZUI* texts = kinMakeWidget("ZUIPanel", sub, "subpanel2_" + std::to_string(row->itemId));
    texts->putS("layout", "pack");
    texts->putS("pack_side", "t");
    texts->putI("panelColor", 0);
    // The rows' grey is light: their texts are dark, as the description always was.
    kinMakeText(texts, getSourceForData(c))->putI("textColor", 255);
    int id = p.getI("id", 0);
    // Named by the collection's id, unlike the panels around it, which carry the row's item id;
    // the name therefore does not depend on where the row stands in the list.
    ZUI* desc = kinMakeText(texts, getDescForData(c), "DataRepoItemExpDesc" + std::to_string(id));
    desc->putS("font", "verdana8");
    desc->putI("textColor", 255);
}

// The collection above the trace decides what the check box sends, whether there is an icon, and
// whether a second text line is shown.
void buildTraceRow(ZUIList* list, ListItem* row, ZUI* rowPanel) {
    KineticTrace* t = (KineticTrace*)row->userItem;
    ListItem* parentRow = row->getParent();
    // Null when the row has no collection above it: the parent id is then 0, the box gets the
    // ordinary messages and no icon is made.
    TraceCollection* c = parentRow && parentRow->userTag == 0 ? (TraceCollection*)parentRow->userItem : nullptr;
    int parentId = c ? c->properties.getI("id", 0) : 0;
    int traceId = t->attributes.getI("id", -1);
    int svdAmplitudes = c && c->properties.getI("spectralAmplitudesSVD", 0);
    int svd = c && (svdAmplitudes || c->properties.getI("spectralBasisSVD", 0));
    int selected = t->attributes.getI("plot", 0);
    if (svd) {
        int index = -1;
        // The message carries the trace's position in the collection, not its id: with ids 12, 15,
        // 19 the trace 15 sends index=1. The first match ends the search.
        for (int i = 0; i < (int)c->ids.size() && index < 0; i++)
            if (c->ids[i] == traceId) index = i;
        // addProjectDataToList made this row from an entry of the same ids, so the search must
        // succeed; otherwise -1 would go out as an index.
        zassert(index >= 0);
        char on[96], off[96];
        snprintf(on, sizeof on, "type=Kin_SVDVectorToggle parentId=%d index=%d val=1", parentId, index);
        snprintf(off, sizeof off, "type=Kin_SVDVectorToggle parentId=%d index=%d val=0", parentId, index);
        list->setCheckboxMessages(row, on, off, selected);
    } else {
        char autoscale[64];
        // One message serves both states, since the set of plotted traces changes either way.
        snprintf(autoscale, sizeof autoscale, "type=Kin_RepoAutoscale tcId=%d", parentId);
        list->setCheckboxMessages(row, autoscale, autoscale, selected);
    }
    list->setCheckboxState(row, 0, boundFlag(t->attributes, "plot"), 1);

    ZUI* line = kinMakeWidget("ZUIPanel", rowPanel);
    line->putS("layout", "pack");
    line->putS("pack_side", "l");
    line->putS("panelColor", "kinPanelGreyMedium");
    line->putI("layout_forceW", 335);
    int obsIndex = t->attributes.getI("obsIndex", -1);
    ZUI* name = kinMakeText(line, t->attributes.getS("name", ""));
    name->putI("layout_forceW", 50);
    name->putS("layout_cellAlign", "c");
    // Colours keep their alpha in the lowest byte; setting it makes the ground opaque for the
    // contrast calculation, so 0x80808000 would become 0x808080FF.
    unsigned ground = ZUI::colorPaletteHash.getU("kinPanelGreyMedium", 0) | 0xFFu;
    // An obsIndex of -1 gives 255, opaque black. Other traces take their observable's plot colour,
    // passed through zContrastLegible together with the row's ground.
    name->putI("textColor", obsIndex == -1 ? 255
                                           : (int)zContrastLegible((unsigned)getPlotColorI(obsIndex, 240, 0), ground,
                                                                   ZCONTRAST_MIN));
    if (c) dataListIconPlotCreate(c, traceId)->attachTo(line);
    ZUI* texts = kinMakeWidget("ZUIPanel", line, "subpanel2_" + std::to_string(row->itemId));
    texts->putS("layout", "pack");
    texts->putS("pack_side", "t");
    texts->putI("panelColor", 0);
    char count[32];
    snprintf(count, sizeof count, "data=%d", t->cols);
    // Null leaves the second line out in the loop below; only SVD amplitude traces show their
    // source.
    const char* source = svdAmplitudes ? t->attributes.getS("source", "") : nullptr;
    for (const char* text : {(const char*)count, source}) {
        if (!text) continue;
        ZUI* z = kinMakeText(texts, text);
        z->putS("font", "verdana8");
        z->putI("textColor", 255);
    }
}

// The check shows the option as it stands, announced already, so that it never sends a
// state of its own over the project's.
void showOptionCheck(const char* name, int on) {
    ZUI* check = ZUI::zuiFindByName(name);
    if (!check) return;
    // Reduced to 0 or 1 first, so that the two sent marks below are exact opposites: an option of
    // 2 gives selected 1, sentSelectedMsg 1, sentUnselectedMsg 0.
    on = on != 0;
    check->putI("selected", on);
    check->putI("sentSelectedMsg", on);
    check->putI("sentUnselectedMsg", !on);
    check->dirty(0, 0, 0, 0);
}

void killPlotPanels() {
    if (!gPluginPanel) return;
    for (ZUI* z = gPluginPanel->headChild; z;) {
        // The neighbour is read before die(), after which z's links can no longer be relied on.
        ZUI* next = z->nextSibling;
        if (z->name && startsWith(z->name, kPlotPanelPrefix)) z->die();
        z = next;
    }
}

// Counts rows with the SHOWN flag, not all items. viewDataCreate asks after folding, to choose the
// list's height.
int visibleRows(ZUIList* list) {
    int n = 0;
    for (int i = 0; i < list->items.count; i++) n += (list->items.vec[i]->flags & ListItem::SHOWN) != 0;
    return n;
}

void createPlotPanels() {
    // Emptied before the early return, so that nothing of an earlier build is left even when there
    // is no view to make panels in.
    plot3dList.clear();
    // Panels live in the plug-in's view, and are killed from there: without one (no
    // window) none is made.
    if (!gPluginPanel) return;
    for (int i = 0; i < projectData.collections.count; i++) {
        TraceCollection* c = projectData.collections.vec[i];
        // A collection without traces gets no panel, so a lookup of its panel by name finds null;
        // dataPlotPanelShowSelected accepts that.
        if (c->ids.empty()) continue;
        ZUI* panel = dataListPlotPanelCreate(c);
        if (!panel) continue;
        // Collections that are not plotted get a panel too, only hidden, so their panel and plot
        // can still be found by name.
        if (!c->properties.getI("plot", 0)) panel->putI("hidden", 1);
        panel->attachTo(gPluginPanel);
        if (c->properties.getI("dimensions", 0) != 3) continue;
        if (ZUI* plot = getZUIPlotForCollection(c)) {
            plot->putP("animCallback", (void*)(ZUIPlot3dAnimCallback)plot3dAnimCallback);
            plot3dList.add(plot);
        }
    }
}

}  // namespace

void dataListFlagSet(ZHashTable& table, const char* key, int value) { *boundFlag(table, key) = value; }

// ---------------------------------------------------------------------------
// Kinds and filters
// ---------------------------------------------------------------------------

int getDataTypeForTraceCollection(TraceCollection* c) {
    // The source is tested first, so a fit wins over its shape: a collection with dimensions 3
    // whose source begins with "Reconstructed" is DT_SpectraFits, not DT_Spectra3d. The match is
    // case-sensitive and at the start of the text.
    const char* source = c->properties.getS("source", "");
    for (const char* fit : {"Postulated", "Reconstructed", "SpectraFit", "SVDModel"})
        if (startsWith(source, fit)) return DT_SpectraFits;
    // A collection with fewer dimensions counts as 3-D spectra too when it has "vsWavelenId", so
    // one filter hides it along with the spectra.
    if (c->properties.getI("dimensions", 0) == 3 || c->properties.has("vsWavelenId")) return DT_Spectra3d;
    return DT_Data2d;
}

int showDataRepositoryType(TraceCollection* c) {
    // The kind is the index into the table, so the order of dataRepositoryFilterNames must follow
    // DataType.
    return projectOptions.getI(dataRepositoryFilterNames[getDataTypeForTraceCollection(c)], 1);
}

int projectDataHasSpectraOrSpectraFit(ProjectData* data) {
    for (int i = 0; i < data->collections.count; i++) {
        // Fits do not count: a repository that holds only fits and 2-D data returns 0, which hides
        // the filter panel and switches filtering off in addProjectDataToList.
        int kind = getDataTypeForTraceCollection(data->collections.vec[i]);
        if (kind == DT_Spectra3d || kind == DT_SpectraSVD) return 1;
    }
    return 0;
}

void updateListFilterUI() {
    // The key is "hidden", so the answer is turned round: spectra present sends val=0.
    zMsgQueue("type=ZUISet key=hidden val=%d toZUI=repoFilterPanel", projectDataHasSpectraOrSpectraFit(&projectData) ? 0 : 1);
}

// ---------------------------------------------------------------------------
// Building
// ---------------------------------------------------------------------------

int addProjectDataToList(ProjectData* data, ZUIList* list, int selectHighlighted) {
    // The same test that shows the filter panel. Without it, a filter left off would hide rows
    // while the panel to turn it on again is out of sight.
    int filtering = projectDataHasSpectraOrSpectraFit(&projectData);
    int rows = 0;
    // The latest spectra row and fit row seen so far, each with its collection's id. An owner must
    // therefore come before its members in data->collections; a member met first stays at the top
    // level.
    int spectraRow = -1, spectraValue = 0, fitRow = -1, fitValue = 0;
    for (int i = 0; i < data->collections.count; i++) {
        TraceCollection* c = data->collections.vec[i];
        ZHashTable& p = c->properties;
        if (filtering && !showDataRepositoryType(c)) continue;
        int parent = -1;
        // The fit is tried before the spectra. After a 3-D collection of id 7 became an owner, a
        // collection whose "vsWavelenId" yields 7 goes under its row, unless its spectraFitId
        // matches the current fit.
        if (fitRow >= 0 && p.getI("spectraFitId", 0) == fitValue) parent = fitRow;
        else if (spectraRow >= 0 && collectionIdOfTraceKey(*c, "vsWavelenId") == spectraValue) parent = spectraRow;
        ListItem* row = list->addItem(c, 0, parent);
        rows++;
        int fitResults = p.has("spectraFitResults");
        // A row that becomes an owner, here or in the next branch, gets no trace rows of its own;
        // what nests under it is later collections.
        if (p.getI("dimensions", 0) == 3 && p.getI("idU", 0)) {
            spectraRow = row->itemId;
            spectraValue = p.getI("id", 0);
            if (fitResults) {
                fitRow = row->itemId;
                fitValue = p.getI("id", 0);
                list->setCheckboxShow(row, 0);
            }
        } else if (fitResults) {
            fitRow = row->itemId;
            fitValue = p.getI("id", 0);
            list->setCheckboxShow(row, 0);
        } else {
            for (int k = 0; k < (int)c->ids.size(); k++) {
                KineticTrace* t = data->getTraceFromId(c->ids[k]);
                // Ids without a trace are passed over, so a collection can have fewer child rows
                // than ids; a child's place among the rows is then not its index in ids.
                if (!t) continue;
                list->addItem(t, 1, row->itemId);
                rows++;
            }
        }
        if (selectHighlighted && p.getI("highlight", 0)) list->setSelectedListItem(row, 0);
    }
    return rows;
}

ZUI* dataZuiCreate(ZUIList* list, ListItem* row, ZUI* rowPanel) {
    if (row->userTag != 0 && row->userTag != 1) return rowPanel;
    if (rowIsDraggable(row)) {
        // Makes the row a drag source. The item id alone is not enough, since after a rebuild it
        // could name another row; the generation beside it shows that the drag began on an older
        // list.
        rowPanel->putS("style", "styleRepoDataDragEmit");
        rowPanel->putI("dragEmitObject", row->itemId);
        rowPanel->putI("listGeneration", list->generation);
    }
    // A check box without a label measures nothing: it is given the size of its box.
    if (ZUI* box = ZUIList::getCheckBox(list, row)) {
        box->putI("layout_forceW", 14);
        box->putI("layout_forceH", 17);
    }
    if (row->userTag == 0) buildCollectionRow(list, row, rowPanel);
    else buildTraceRow(list, row, rowPanel);
    return rowPanel;
}

// Garbage collection comes last, when the list, the icons and plot3dList have let go of their
// widgets and the panels have been killed.
void viewDataRemove() {
    if (ZUIList* list = dataList()) list->reset();
    dataListIconsClear();
    killPlotPanels();
    plot3dList.clear();
    ZUI::zuiGarbageCollect();
}

// Kills no panels of an earlier build; viewDataRemove does that, and has to run first when panels
// exist.
void viewDataCreate(int scroll) {
    updateListFilterUI();
    showOptionCheck("repoShowTraces", projectOptions.getI("showRepoTraces", 0));
    for (int k = 0; k < kDataTypeCount; k++)
        showOptionCheck(dataRepositoryFilterNames[k], projectOptions.getI(dataRepositoryFilterNames[k], 1));
    if (ZUIList* list = dataList()) {
        list->reset();
        dataListIconsClear();
        list->putS("panelColor", "kinPanelGreyMedium");
        list->putS("itemPanelColor", "kinPanelGreyMedium");
        list->putS("itemPanelSelectedColor", "dataFrameSelected");
        list->putI("itemPanelColorChildren", 0);
        list->putI("scrollYStep", 40);
        // Set before any row is added, so it is in place whenever the list comes to build a row's
        // panel.
        list->zuiCreateCallback = dataZuiCreate;
        list->putS("clickMsg", "type=dataItemClick");
        list->scrollY = (float)scroll;
        list->putI("treeView", 1);
        list->putI("itemPanelCheckbox", 1);
        addProjectDataToList(&projectData, list, 1);
        // Every row folded, its mark too: selecting the remembered row while the rows were
        // added opened its parent, and hiding the children alone left that row's "-".
        list->expandItem(-1, 0);
        ListItem* selected = list->getSelectedListItem();
        if (projectOptions.getI("showRepoTraces", 0) && selected) list->expandItem(selected->itemId, 1);
        ZUI* floating = ZUI::zuiFindByName("floatingDataRepoDlg");
        // The height is fixed at 400 from 11 shown rows on, or while the floating dialog is
        // visible. Folded rows do not count, so this has to follow the expandItem calls.
        if (visibleRows(list) <= 10 && (!floating || floating->hidden)) list->putS("layout_forceH", nullptr);
        else list->putI("layout_forceH", 400);
        list->layoutRequest();
        list->dirty(0, 0, 0, 0);
    }
    // Must come before setSelectedCollection below, which finds the panels by name to colour their
    // frames.
    createPlotPanels();
    int kind = -1;
    ListItem* row = nullptr;
    getRepoSelection(kind, row, nullptr);
    // No row is selected when no listed collection was highlighted, for example because a filter
    // hides it; the first collection then takes over. The other branch refreshes only the buttons
    // and sigma options, which setSelectedCollection does by itself.
    if (!row && projectData.collections.count) {
        setSelectedCollection(projectData.collections.vec[0], 1);
    } else {
        updateViewDataButtons();
        updateRepoSigmaDetailUI();
    }
}

// ---------------------------------------------------------------------------
// Selection
// ---------------------------------------------------------------------------

void setSelectedCollection(TraceCollection* c, int selectInList) {
    if (!c) return;
    for (int i = 0; i < projectData.collections.count; i++) {
        TraceCollection* other = projectData.collections.vec[i];
        int mine = other == c;
        // Written to every collection, so c ends as the only highlighted one and an earlier
        // highlight is cleared in the same pass.
        other->properties.putI("highlight", mine);
        std::string name = kPlotPanelPrefix + std::to_string(other->properties.getI("id", 0));
        ZUI* panel = ZUI::zuiFindByName(name.c_str());
        dataPlotPanelShowSelected(panel, other->properties.getI("id", 0), mine);
    }
    if (ZUIList* list = dataList()) {
        // With selectInList 0 the list's own selection stays, which matters when a trace row below
        // c is the selected one.
        if (selectInList) list->setSelectedUserItem(c, 0);
        list->dirty(0, 0, 0, 0);
    }
    updateViewDataButtons();
    updateRepoSigmaDetailUI();
    if (projectOptions.getI("DataRepoPlotSingle", 0))
        zMsgQueue("type=Kin_MaximizePlot plotType=1 id=%d", c->properties.getI("id", 0));
}

void getRepoSelection(int& kind, ListItem*& row, TraceCollection** collectionOut) {
    // The outputs are set before the first return, so a caller gets -1 and nulls, not old values,
    // when there is no list or no selection.
    kind = -1;
    row = nullptr;
    if (collectionOut) *collectionOut = nullptr;
    ZUIList* list = dataList();
    if (!list) return;
    row = list->getSelectedListItem();
    if (!row) return;
    kind = row->userTag;
    if (!collectionOut) return;
    if (row->userTag == 0) {
        *collectionOut = (TraceCollection*)row->userItem;
    } else if (ListItem* parent = row->getParent()) {
        if (parent->userTag == 0) *collectionOut = (TraceCollection*)parent->userItem;
    }
}

// Goes by the selected row, not by "highlight": a highlighted collection whose row is filtered out
// is not returned.
TraceCollection* getSelectedTraceCollection() {
    int kind = -1;
    ListItem* row = nullptr;
    TraceCollection* c = nullptr;
    getRepoSelection(kind, row, &c);
    return c;
}

ListItem* dataListRowFromMsg(ZHashTable* msg, const char* key) {
    ZUIList* list = dataList();
    int id = -1;
    if (!list || !zuiListParseId(msg->getS(key, nullptr), id)) {
        trace("%s: no repository row named; ignored\n", msg->getS("type", ""));
        return nullptr;
    }
    ListItem* row = nullptr;
    // A message without "listGeneration" is refused as well. A click queued in generation 4 finds
    // the list at 5 after a rebuild and gets no row, even if its id exists again.
    if (msg->has("listGeneration") && msg->getI("listGeneration", -1) == list->generation)
        row = list->getListItemFromId(id);
    // A row whose data left the repository before the list was rebuilt names nothing either.
    if (row && row->userTag == 0 && !collectionListed((TraceCollection*)row->userItem)) row = nullptr;
    // Only the pointer's value is compared here; the trace is not read until it is known to be in
    // the repository.
    if (row && row->userTag == 1 && !traceListed((KineticTrace*)row->userItem)) row = nullptr;
    if (!row) trace("%s: repository row %d of list %d is gone; ignored\n", msg->getS("type", ""), id,
                    msg->getI("listGeneration", -1));
    return row;
}

ZUI* getZUIPlotForCollection(TraceCollection* c) {
    if (!c) return nullptr;
    // The name createDataPlotUI gives the plot inside the panel.
    std::string name = "Kin_DataPlot" + std::to_string(c->properties.getI("id", 0));
    return ZUI::zuiFindByName(name.c_str());
}

void plot3dAnimCallback(ZUIPlot3d* plot, ZHashTable* msg) {
    if (!Kin_spectraSyncAnim) return;
    for (int64_t i = 0; i < plot3dList.count; i++) {
        ZUI* other = plot3dList[(size_t)i];
        // The plot that reports the message is left out, or it would get its own message back.
        if (other && other != plot) other->handleMsg(msg);
    }
}
