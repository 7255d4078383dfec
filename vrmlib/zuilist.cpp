// zuilist.cpp: the list widget: building rows, selection and click reports,
// tree expansion, the adaptive scroll height and drawing through the caller's
// row callback.
#include "zuilist.h"

#include <cassert>
#include <cerrno>
#include <climits>
#include <cstdlib>

#include "zmsg.h"
#include "zplatform.h"
#include "ztime.h"

// Calls the C library's assertion failure routine directly, so a failed row check in addItem
// aborts with file, line and function even in builds where NDEBUG turns assert() off.
#define zuiFail(text) __assert_fail(text, __FILE__, __LINE__, __func__)

namespace {

// The widget is attached as soon as it exists, so the order of makeChild calls is the order of
// siblings that expanderOf, colorTagOf and getCheckBox count on. A null parent leaves it loose for
// the caller to attach later.
ZUI* makeChild(const char* cls, ZUI* parent) {
    ZUI* z = ZUI::factory(nullptr, cls);
    if (parent) z->attachTo(parent);
    return z;
}

int msgItemId(ZHashTable* msg, int& id) { return zuiListParseId(msg->getS("itemId", nullptr), id); }

}  // namespace

// Takes the whole text or nothing: "12" gives 12 and "-1" gives -1, while "", "12x" and
// "99999999999" return 0 and leave id untouched. Whether a row has that id is left to
// getListItemFromId.
int zuiListParseId(const char* text, int& id) {
    if (!text) return 0;
    char* end = nullptr;
    // strtol sets errno on overflow but never clears it, so a value left by an earlier call would
    // reject a good number.
    errno = 0;
    long v = strtol(text, &end, 10);
    if (end == text || *end || errno || v < INT_MIN || v > INT_MAX) return 0;
    id = (int)v;
    return 1;
}

ListItem* ListItem::getParent() {
    if (parentId < 0 || !list) return nullptr;
    return list->getListItemFromId(parentId);
}

ZUIList ZUIList::templateCopy("ZUIList", "ZUIPanel");
// These are the four types that handleMsg tells apart.
static ZUIListen listenZUIList("ZUIList", "ZUIList_ExpanderClicked ZUIList_HideChildren ZUIList_ItemClicked ZUIList_ShowChildren");

ZUIList::ZUIList(const char* className, const char* superName)
    : ZUIPanel(className, superName), nextItemId(0), selectedItemId(-1), generation(0),
      zuiCreateCallback(nullptr), rowDrawCallback(nullptr), rowSizeCallback(nullptr) {}

// Rows, ids and selection start afresh instead of being copied, because each ListItem points back
// to the one list that owns it.
ZUIList::ZUIList(const ZUIList& proto)
    : ZUIPanel(proto), nextItemId(0), selectedItemId(-1), generation(0),
      zuiCreateCallback(proto.zuiCreateCallback), rowDrawCallback(proto.rowDrawCallback),
      rowSizeCallback(proto.rowSizeCallback) {}

// The row widgets belong to the widget tree, which frees them on its own.
ZUIList::~ZUIList() {}

void ZUIList::factoryInit() {
    ZUIPanel::factoryInit();
    container = 1;
    putS("style", "styleGlobal");
    putI("permitScrollY", 1);
    putI("clipToBounds", 1);
    putI("clipMessagesToBounds", 1);
    putS("pack_side", "t");
    putS("pack_fillOpposite", "1");
    putS("layout_cellFill", "wh");
    putS("itemPanelColor", "0xC0C0C0FF");
    putS("itemPanelSelectedColor", "0xC0E0C0FF");
    putI("hilightSelected", 1);
    putI("itemPanelColorChildren", 1);
    putS("itemPanelColorChild1", "0xB0B0B0FF");
    putS("itemPanelColorChild2", "0xA0A0A0FF");
    putD("doubleClickThreshhold", 0.3);
    putI("childIndent", 10);
    init();
}

// Drops the callbacks along with the rows, so callers set their callbacks after this has run.
// reset() is the way to empty a list in use: it keeps the callbacks and moves the generation on.
void ZUIList::init() {
    items.clear();
    nextItemId = 0;
    selectedItemId = -1;
    zuiCreateCallback = nullptr;
    rowDrawCallback = nullptr;
    rowSizeCallback = nullptr;
}

// ---------------------------------------------------------------------------
// Rows
// ---------------------------------------------------------------------------

int ZUIList::hasSideColumn() { return getI("treeView", 0) || getI("itemPanelCheckbox", 0); }

// The expander is the first child of the side column, which is itself the first child of the row
// panel. Without a side column the first child would be the caller's own widget, hence the
// hasSideColumn test; the options must therefore stay as they were when the row was built.
ZUI* ZUIList::expanderOf(ListItem* item) {
    if (!item || !item->rowPanel || !hasSideColumn()) return nullptr;
    ZUI* left = item->rowPanel->headChild;
    return left ? left->headChild : nullptr;
}

// Counts the ancestors: 0 for a top-level row, 2 for a grandchild. The bound on items.count ends
// the walk whatever the parent ids say.
int ZUIList::depthOf(ListItem* item) {
    int depth = 0;
    // A broken chain cannot loop: every parent has a smaller id than its child.
    for (ListItem* p = item->getParent(); p && depth <= items.count; p = p->getParent()) depth++;
    return depth;
}

// Used for both the row panel and the content panel lying over it, so a click reports the same row
// whichever of the two receives it.
void ZUIList::setRowMessages(ZUI* panel, int id) {
    const char* me = name ? name : "";
    panel->putKeyStr("sendMsg", "type=ZUIList_ItemClicked itemId=%d listGeneration=%d toZUI=%s",
                     id, generation, me);
    panel->putKeyStr("sendMsgOnRightClick",
                     "type=ZUIList_ItemRightClicked itemId=%d listGeneration=%d toZUI=%s", id,
                     generation, me);
}

// Builds the row from the outside in: row panel, optional side column, then a content panel for
// the caller's widgets. Without a side column the row panel itself serves as content. The row
// joins the list only at the end, once it is complete.
void ZUIList::buildRowWidgets(ListItem* li) {
    ZUI* row = makeChild("ZUIPanel", nullptr);
    li->rowPanel = row;
    row->putS("pack_side", "l");
    row->putS("layout_cellFill", "wh");
    row->putI("pack_fillOpposite", 1);
    row->putS("panelColor", getPanelColor(this, li));
    setRowMessages(row, li->itemId);

    ZUI* content = row;
    if (hasSideColumn()) {
        ZUI* left = makeChild("ZUIPanel", row);
        left->putS("pack_side", "t");
        left->putS("layout_cellFill", "h");
        left->putS("panelColor", "0");
        left->putS("layout_forceW", "19");
        // A row as tall as its thumbnail holds the "+", the tag and the box under 3 pixels.
        left->putI("layout_indentT", 3);
        // Room for the "+" whole between the paddings.
        left->putI("layout_padX", 4);
        // Must stay the first widget made in the side column, since expanderOf takes the column's
        // first child.
        ZUI* expander = makeChild("ZUIText", left);
        expander->putI("layout_forceH", 10);
        // Every row's ground is a light grey or the selection's yellow: dark reads on both.
        expander->putS("textColor", "0x000000FF");
        expander->putI("expanded", 0);
        expander->putS("text", "+");
        expander->putKeyStr("sendMsg",
                            "type=ZUIList_ExpanderClicked toZUI=%s itemId=%d listGeneration=%d",
                            name ? name : "", li->itemId, generation);
        // A row has no children when it is built; showParentExpander reveals the "+" when the
        // first child row is added.
        expander->putI("hidden", 1);
        if (getI("itemPanelCheckbox", 0)) {
            // The colour tag is a strip of its own above the box: a tag painted behind the
            // box would hide its frame and its tick.
            ZUI* tag = makeChild("ZUIPanel", left);
            tag->putI("layout_forceH", 4);
            tag->putS("layout_cellFill", "w");
            tag->putI("panelFrame", 0);
            tag->putI("hidden", 1);
            // A check box without a label measures nothing: the row's box gets its size.
            ZUI* box = makeChild("ZUICheck", left);
            // The box is made last in the column, and getCheckBox finds it by that place; a widget
            // added after it would be taken for the box.
            box->putI("layout_forceW", 14);
            box->putI("layout_forceH", 19);
        }
        content = makeChild("ZUIPanel", row);
        content->putS("pack_side", "t");
        content->putS("layout_cellFill", "wh");
        content->putI("pack_fillOpposite", 1);
        content->putI("clipToBounds", 1);
        content->putS("panelColor", "0");
        setRowMessages(content, li->itemId);
        // This concerns the parent's expander, not the new row's: the parent now has at least one
        // child to open.
        if (getI("treeView", 0)) showParentExpander(this, li, 1);
    }

    // The create callback wins over "itemZuiType", and that over the plain text. With only a draw
    // callback no content widget is made, because render() has the callback paint the row.
    if (zuiCreateCallback) {
        zuiCreateCallback(this, li, content);
    } else if (has("itemZuiType")) {
        makeChild(getS("itemZuiType", ""), content);
    } else if (!rowDrawCallback) {
        // In this fallback userItem is read as a zero-terminated string, so lists of other objects
        // need a callback or "itemZuiType".
        makeChild("ZUIText", content)->putS("text", (const char*)li->userItem);
    }
    // With the default childIndent of 10, a top-level row starts at 0, its child at 10 and a
    // grandchild at 20.
    row->putI("layout_indentL", getI("childIndent", 10) * depthOf(li));
    // Attached before the row, so the line comes ahead of its row among the list's children. Child
    // rows get none.
    if (li->parentId < 0) makeChild("ZUILine", this)->putI("lineEmbossed", 1);
    row->attachTo(this);
}

// Ids are handed out in order and equal the row's index, which lets getListItemFromId index the
// vector directly. Rows are therefore only appended, and dropped all at once by reset(). A null
// userItem adds nothing and returns null.
ListItem* ZUIList::addItem(void* userItem, int userTag, int parentId) {
    if (!userItem) return nullptr;
    // The final 3 is SELECTABLE | SHOWN: a new row, child rows included, starts visible and not
    // EXPANDED.
    ListItem* li = new ListItem{userItem, nextItemId++, nullptr, userTag, parentId, this, 3};
    // Goes in before the widgets are built, so a create callback can already look the row up by
    // its id.
    items.add(li);
    int index = items.count - 1;
    if (!(index >= 0)) zuiFail("index >= 0");
    if (index != li->itemId) zuiFail("index == li->itemId");
    buildRowWidgets(li);
    return li;
}

// Ids start again at 0, so a queued click on the old row 3 would otherwise hit the new row 3; the
// raised generation makes msgIsCurrent turn it away.
void ZUIList::reset() {
    killChildren();
    items.setCount(0);
    nextItemId = 0;
    selectedItemId = -1;
    generation++;
    scrollY = 0;
}

ListItem* ZUIList::getListItemFromId(int id) {
    if (id < 0 || id >= items.count) return nullptr;
    return items.vec[id];
}

// A message without "listGeneration" counts as current, so senders that name a row by id alone
// still work.
int ZUIList::msgIsCurrent(ZHashTable* msg) {
    return !msg->has("listGeneration") || msg->getI("listGeneration", -1) == generation;
}

ListItem* ZUIList::rowOfMsg(ZHashTable* msg) {
    if (!msgIsCurrent(msg)) return nullptr;
    int id = -1;
    return msgItemId(msg, id) ? getListItemFromId(id) : nullptr;
}

// ---------------------------------------------------------------------------
// Selection and clicks
// ---------------------------------------------------------------------------

ListItem* ZUIList::getSelectedListItem() { return getListItemFromId(selectedItemId); }

// Gives the unselected colour by depth: top-level rows use the base colour, their children Child1,
// and everything deeper Child2. The selected colour is put on by setSelectedListItem.
const char* ZUIList::getPanelColor(ZUIList* list, ListItem* item) {
    ListItem* parent = item->getParent();
    if (!parent || !list->getI("itemPanelColorChildren", 0)) return list->getS("itemPanelColor", "");
    if (!parent->getParent()) return list->getS("itemPanelColorChild1", "");
    return list->getS("itemPanelColorChild2", "");
}

// A null item clears the selection. With "toggleSelection" set, so does choosing the row already
// selected, since selectedItemId is reset first and then not set again.
void ZUIList::setSelectedListItem(ListItem* item, int scrollToTop) {
    ListItem* previous = getSelectedListItem();
    selectedItemId = -1;
    if (item && (!getI("toggleSelection", 0) || item != previous)) {
        selectedItemId = item->itemId;
        ListItem* parent = item->getParent();
        if (parent && !(parent->flags & ListItem::EXPANDED)) expandItem(parent->itemId, 1);
        if (scrollToTop) {
            // Treats every row as scrollYStep high: with a step of 20, row 5 gives a scrollY of
            // 100.
            scrollY = getF("scrollYStep", 0) * item->itemId;
            dirty(0, 0, 0, 0);
        }
    }
    if (!getI("hilightSelected", 0)) return;
    // The old row is repainted before the new one, so when both are the same row the selected
    // colour is written last and stays.
    if (previous && previous->rowPanel) {
        previous->rowPanel->putS("panelColor", getPanelColor(this, previous));
        previous->rowPanel->dirty(0, 0, 0, 0);
    }
    ListItem* now = getSelectedListItem();
    if (now && now->rowPanel) {
        now->rowPanel->putS("panelColor", getS("itemPanelSelectedColor", ""));
        now->rowPanel->dirty(0, 0, 0, 0);
    }
}

void ZUIList::setSelectedUserItem(void* userItem, int scrollToTop) {
    for (int i = 0; i < items.count; i++) {
        // The search goes on after a match, so if several rows share the object the last of them
        // ends up selected.
        if (items.vec[i]->userItem == userItem) setSelectedListItem(items.vec[i], scrollToTop);
    }
}

void ZUIList::itemClicked(ZHashTable* msg) {
    ListItem* row = rowOfMsg(msg);
    if (!row || !(row->flags & ListItem::SELECTABLE)) return;
    // Read before setSelectedListItem changes it: both lastSelected and the double-click test need
    // the selection from before this click.
    ListItem* previous = getSelectedListItem();
    int previousId = previous ? previous->itemId : -1;
    setSelectedListItem(row, 0);
    const char* clickMsg = getS("clickMsg", nullptr);
    if (!clickMsg) return;
    double last = getD("lastClickTime", 0), now = zTimeNow();
    putD("lastClickTime", now);
    // Two clicks on one row at 10.0 and 10.2 seconds are 0.2 apart, under the default 0.3, and
    // report doubleClick=1. A stored time of 0 means no earlier click.
    int doubleClick =
        last != 0 && row == previous && now - last < getD("doubleClickThreshhold", 0.3);
    int isSelected = getI("toggleSelection", 0) ? selectedItemId >= 0 : 1;
    zMsgQueue("%s listItem=%d lastSelected=%d itemId=%d listGeneration=%d doubleClick=%d "
              "isSelected=%d",
              clickMsg, row->itemId, previousId, row->itemId, generation, doubleClick, isSelected);
}

// ---------------------------------------------------------------------------
// Tree
// ---------------------------------------------------------------------------

int ZUIList::showChildren(int itemId, int show, int recursive) {
    ListItem* target = getListItemFromId(itemId);
    // Hiding goes ahead for any row, but showing the children of one row needs that row to be
    // EXPANDED. An itemId of -1 covers every child row in the list; top-level rows are never
    // touched.
    if (itemId == -1 || !show || (target && (target->flags & ListItem::EXPANDED))) {
        for (int i = 0; i < items.count; i++) {
            ListItem* li = items.vec[i];
            if (li->parentId < 0 || (itemId >= 0 && li->parentId != itemId)) continue;
            if (li->rowPanel) li->rowPanel->putI("hidden", show ? 0 : 1);
            if (show) li->flags |= ListItem::SHOWN;
            else li->flags &= ~ListItem::SHOWN;
            // Each child's own EXPANDED flag decides whether its children reappear, so reopening a
            // branch brings back the inner state it had when closed.
            if (recursive) showChildren(li->itemId, show, 1);
        }
    }
    int shown = 0;
    // Counts the shown rows of the whole list, not just those changed by this call.
    for (int i = 0; i < items.count; i++) shown += (items.vec[i]->flags & ListItem::SHOWN) != 0;
    checkScrollY();
    return shown;
}

void ZUIList::expandItem(int itemId, int expand) {
    for (int i = 0; i < items.count; i++) {
        ListItem* li = items.vec[i];
        if (itemId >= 0 && li->itemId != itemId) continue;
        // The flag has to change before showChildren runs, because showing checks it.
        if (expand) li->flags |= ListItem::EXPANDED;
        else li->flags &= ~ListItem::EXPANDED;
        if (ZUI* e = expanderOf(li)) e->putS("text", expand ? "-" : "+");
        // For a single row the call recurses to reach deeper levels; with -1 this loop visits
        // every row itself, so one level at a time is enough.
        showChildren(li->itemId, expand, itemId != -1);
    }
    dirty(0, 0, 0, 0);
    layoutRequest();
}

void ZUIList::showParentExpander(ZUIList* list, ListItem* item, int show) {
    if (!list->getI("treeView", 0)) return;
    // A top-level item has no parent, for which expanderOf returns null, and nothing happens.
    if (ZUI* e = list->expanderOf(item->getParent())) e->putI("hidden", show ? 0 : 1);
}

// ---------------------------------------------------------------------------
// Scrolling
// ---------------------------------------------------------------------------

void ZUIList::checkScrollY() {
    // "scrollYMinItems" is the number of visible rows from which the height is fixed; 0 turns this
    // off.
    int m = getI("scrollYMinItems", 0);
    if (m == 0) return;
    int visible = 0;
    for (int i = 0; i < items.count; i++) {
        ZUI* row = items.vec[i]->rowPanel;
        visible += row && !row->hidden;
    }
    // Below the limit the forced height is cleared so the list can size itself to its rows again.
    // The has() tests make each switch happen once, not on every call.
    if (visible < m && has("layout_forceH")) {
        putS("layout_forceH", nullptr);
        layoutRequest();
    } else if (visible >= m && !has("layout_forceH")) {
        // With a limit of 6 and a step of 20 the least height is 100: a list 85 high is raised to
        // 100, one 130 high stays at 130.
        int least = (int)((m - 1) * getF("scrollYStep", 0));
        putI("layout_forceH", (int)h > least ? (int)h : least);
        layoutRequest();
    }
}

void ZUIList::scrollItemIdToTop(int itemId) {
    scrollY = itemId * getF("scrollYStep", 0);
    dirty(0, 0, 0, 0);
}

// ---------------------------------------------------------------------------
// Check boxes and colour tags
// ---------------------------------------------------------------------------

ZUI* ZUIList::getCheckBox(ZUI* list, ListItem* item) {
    // Without this option the last widget in the side column would be the expander, not a box.
    if (!list->getI("itemPanelCheckbox", 0) || !item || !item->rowPanel) return nullptr;
    ZUI* left = item->rowPanel->headChild;
    ZUI* last = left ? left->headChild : nullptr;
    while (last && last->nextSibling) last = last->nextSibling;
    return last;
}

ZUI* ZUIList::colorTagOf(ListItem* item) {
    ZUI* expander = getI("itemPanelCheckbox", 0) ? expanderOf(item) : nullptr;
    // The tag is made right after the expander, and only when rows have check boxes.
    return expander ? expander->nextSibling : nullptr;
}

void ZUIList::setItemColorTag(ListItem* item, int color) {
    ZUI* tag = colorTagOf(item);
    if (!tag) return;
    tag->putKeyStr("panelColor", "%d", color);
    tag->putI("hidden", 0);
    // Unhiding the tag changes what the column has to hold, so a new layout is needed.
    ZUI::layoutRequest();
}

void ZUIList::setCheckboxMessages(ListItem* item, const char* selectMsg, const char* unselectMsg,
                                  int selected) {
    ZUI* box = getCheckBox(this, item);
    if (!box) return;
    // Carries the row's id and the generation instead of a pointer, so the receiver can tell
    // whether the row still belongs to the current contents.
    box->putKeyStr("sendMsgOnSelect", "%s listItem=%d listGeneration=%d", selectMsg ? selectMsg : "",
                   item->itemId, generation);
    box->putKeyStr("sendMsgOnUnselect", "%s listItem=%d listGeneration=%d",
                   unselectMsg ? unselectMsg : "", item->itemId, generation);
    box->putI("selected", selected);
}

void ZUIList::setCheckboxState(ListItem* item, int selected, int* selectedPtr, int markSent) {
    ZUI* box = getCheckBox(this, item);
    if (!box) return;
    // The caller's variable overrides the selected argument. The box keeps the pointer, so the
    // variable must stay valid as long as the box may use it.
    if (selectedPtr) {
        box->putP("selectedPtr", selectedPtr);
        selected = *selectedPtr;
    }
    box->putI("selected", selected);
    // Chosen after selectedPtr has been read, so the mark matches the state the box really ends up
    // in.
    if (markSent) box->putI(selected ? "sentSelectedMsg" : "sentUnselectedMsg", 1);
    box->dirty(0, 0, 0, 0);
}

void ZUIList::setCheckboxShow(ListItem* item, int show) {
    ZUI* box = getCheckBox(this, item);
    if (!box) return;
    box->putI("hidden", show ? 0 : 1);
    box->dirty(0, 0, 0, 0);
}

// ---------------------------------------------------------------------------
// Drawing and messages
// ---------------------------------------------------------------------------

void ZUIList::render() {
    // The panel's background goes first, so that the rows drawn by the callback land on top of it.
    renderBase(0, 0, w, h);
    if (!rowDrawCallback) return;
    for (int i = 0; i < items.count; i++) {
        ListItem* li = items.vec[i];
        if (!(li->flags & ListItem::SHOWN)) continue;
        float rx = 0, ry = 0, rw = 0, rh = 0;
        if (ZUI* row = li->rowPanel) {
            // Scroll and translation are added here because the callback gets its position in the
            // list's own coordinates.
            rx = row->x + row->translateX + scrollX;
            ry = row->y + row->translateY + scrollY;
            rw = row->w;
            rh = row->h;
        }
        if (rowSizeCallback) rowSizeCallback(li, &rw, &rh);
        // The 2 pixels come off after the size callback has had its say: a row of 100 by 20 is
        // drawn as 98 by 18.
        rowDrawCallback(li, li->itemId == selectedItemId, rx, ry, rw - 2, rh - 2);
    }
}

void ZUIList::handleMsg(ZHashTable* msg) {
    if (zMsgIs(msg, "ZUIList_ItemClicked")) {
        itemClicked(msg);
        return;
    }
    if (zMsgIs(msg, "ZUIList_ShowChildren") || zMsgIs(msg, "ZUIList_HideChildren") ||
        zMsgIs(msg, "ZUIList_ExpanderClicked")) {
        int id = 0;
        // id starts at 0, which is a real row, so it may be used only when valid says the text was
        // parsed.
        int valid = msgIsCurrent(msg) && msgItemId(msg, id);
        ListItem* row = valid ? getListItemFromId(id) : nullptr;
        if (zMsgIs(msg, "ZUIList_ShowChildren") && valid && (row || id == -1)) {
            // Hiding comes first; the other way round it would hide the rows just shown.
            if (msg->getI("hideOthers", 0)) showChildren(-1, 0, 0);
            showChildren(id, 1, 1);
        } else if (zMsgIs(msg, "ZUIList_HideChildren") && valid && (row || id < 0)) {
            showChildren(id < 0 ? -1 : id, 0, 1);
        } else if (zMsgIs(msg, "ZUIList_ExpanderClicked") && row) {
            expandItem(id, !(row->flags & ListItem::EXPANDED));
        }
    }
    // Tree messages reach the panel too, after being acted on, while an item click returned
    // earlier.
    ZUIPanel::handleMsg(msg);
}
