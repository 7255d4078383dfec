// zuilist.h: ZUIList, the list and tree widget: one row panel per caller
// object, optional tree expanders and check boxes, a single selection, click
// and double-click reports, and a height that stops growing once enough rows
// show so that the list scrolls instead.
//
// Rows are named in messages by id and the list's generation, never by
// address: a reset bumps the generation, so a message queued before it (or a
// forged one) finds no row instead of a freed one.
#pragma once

#include "ztl.h"
#include "zuipanel.h"

class ZUIList;

// One row of a list.
struct ListItem {
    enum { SELECTABLE = 1, SHOWN = 2, EXPANDED = 4 };
    void* userItem;   // the caller's object, never null
    int itemId;       // equal to the row's position
    ZUI* rowPanel;    // the row's panel, a child of the list
    int userTag;      // the caller's tag
    int parentId;     // -1 for a top-level row
    ZUIList* list;    // owning list
    int flags;        // SELECTABLE | SHOWN | EXPANDED bits

    // The row whose id is parentId; null for top-level rows or an absent parent.
    ListItem* getParent();
};

// Fills a new row's content panel with the caller's widgets.
typedef ZUI* (*ZUIListCreateCallback)(ZUIList* list, ListItem* row, ZUI* content);
// Draws a row's content during the list's render.
typedef void (*ZUIListRowDrawCallback)(ListItem* row, int selected, float x, float y, float w,
                                       float h);
// May change the size given to the draw callback.
typedef void (*ZUIListRowSizeCallback)(ListItem* row, float* w, float* h);

// List and tree widget over caller objects.
class ZUIList : public ZUIPanel {
  public:
    ZUI_CLASS_CREATE(ZUIList)
    ZUIList(const char* className, const char* superName);
    // A new list from the prototype: no rows, the prototype's callbacks.
    ZUIList(const ZUIList& proto);
    ~ZUIList() override;

    void render() override;
    void factoryInit() override;
    void init() override;
    void handleMsg(ZHashTable* msg) override;

    ListItem* addItem(void* userItem, int userTag, int parentId);
    void reset();
    ListItem* getSelectedListItem();
    void setSelectedListItem(ListItem* item, int scrollToTop);
    void setSelectedUserItem(void* userItem, int scrollToTop);
    ListItem* getListItemFromId(int id);
    // Returns the number of rows marked shown.
    int showChildren(int itemId, int show, int recursive);
    void expandItem(int itemId, int expand);
    void checkScrollY();
    void scrollItemIdToTop(int itemId);
    // A row's colour tag: a strip in the check-box column above the box, shown once set.
    void setItemColorTag(ListItem* item, int color);
    ZUI* colorTagOf(ListItem* item);
    // The box reports "<msg> listItem=<id> listGeneration=<generation>".
    void setCheckboxMessages(ListItem* item, const char* selectMsg, const char* unselectMsg,
                             int selected);
    void setCheckboxState(ListItem* item, int selected, int* selectedPtr, int markSent);
    void setCheckboxShow(ListItem* item, int show);
    static ZUI* getCheckBox(ZUI* list, ListItem* item);
    static const char* getPanelColor(ZUIList* list, ListItem* item);
    static void showParentExpander(ZUIList* list, ListItem* item, int show);
    void dump() {}

    ZTLPVec<ListItem> items;
    int nextItemId;
    int selectedItemId;
    // Bumped by every reset; messages naming rows carry it.
    int generation;
    ZUIListCreateCallback zuiCreateCallback;
    ZUIListRowDrawCallback rowDrawCallback;
    ZUIListRowSizeCallback rowSizeCallback;

    static ZUIList templateCopy;

  private:
    int hasSideColumn();
    ZUI* expanderOf(ListItem* item);
    int depthOf(ListItem* item);
    void buildRowWidgets(ListItem* li);
    void setRowMessages(ZUI* panel, int id);
    void itemClicked(ZHashTable* msg);
    // 0 when the message carries a "listGeneration" from before a reset.
    int msgIsCurrent(ZHashTable* msg);
    // The row a message names by "itemId", or null when no current row has it.
    ListItem* rowOfMsg(ZHashTable* msg);
};

// 1 with id set when text (a row id out of a message) is a whole number in the int range;
// a forged or garbled id names no row at all.
int zuiListParseId(const char* text, int& id);
