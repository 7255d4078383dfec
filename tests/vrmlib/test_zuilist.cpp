// The list widget: rows and their widgets, single, double and toggle clicks,
// tree expansion, the scroll height rule, reset, and rows named by id and
// generation so that messages from before a reset or forged ones touch no row.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "zmsg.h"
#include "ztime.h"
#include "zui_fixture.h"
#include "zui_input.h"
#include "zuilist.h"

namespace {

// Time in microseconds, moved by advance alone. It is not set back between tests or cases, so code
// here may rely on gaps but not on absolute times.
long long g_micros = 1000000;
long long fakeClock() { return g_micros; }

// Runs one list on a clock that the test moves by hand, so the gap between two clicks is exact.
// Clicks are made by handing the list the message stored in a row's panel, which needs no layout
// or mouse position.
class ListTest : public ZuiTest {
  protected:
    ZUIList* list = nullptr;
    // The pointers themselves serve as the rows' user objects, and a row can be looked up again by
    // the same pointer. The list shows them as text when no callback is set.
    const char* names[8] = {"a", "b", "c", "d", "e", "f", "g", "h"};

    void SetUp() override {
        ZuiTest::SetUp();
        zTimeSetClockSource(fakeClock, fakeClock);
        list = (ZUIList*)ZUI::factory("list", "ZUIList");
        list->h = 100;
    }
    void TearDown() override {
        // The clock source is global, so the fake one has to be taken out or later tests would run
        // on a clock that stands still.
        zTimeSetClockSource(nullptr, nullptr);
        ZuiTest::TearDown();
    }
    void send(const std::string& text) {
        ZHashTable* m = zHashTable("%s", text.c_str());
        list->handleMsg(m);
        delete m;
    }
    // The row's own click message, as its panel would queue it.
    void clickRow(ListItem* li) { send(li->rowPanel->getS("sendMsg")); }
    // The click reports queued since the last call, as "id/last/double/selected".
    std::vector<std::string> reports() {
        // "0/-1/0/1" reads as row 0 clicked, no row selected before, not a double click, selected
        // now.
        std::vector<std::string> out;
        std::vector<ZHashTable*> q = takeQueued();
        for (ZHashTable* m : q) {
            out.push_back(std::to_string(m->getI("listItem")) + "/" +
                          std::to_string(m->getI("lastSelected")) + "/" +
                          std::to_string(m->getI("doubleClick")) + "/" +
                          std::to_string(m->getI("isSelected")));
        }
        freeAll(q);
        return out;
    }
    void advance(double seconds) { g_micros += (long long)(seconds * 1e6); }
};

TEST_F(ListTest, RowsGetIdsInOrderAndTopLevelRowsAnEmbossedLine) {
    ListItem* a = list->addItem((void*)names[0], 0, -1);
    ListItem* b = list->addItem((void*)names[1], 1, a->itemId);
    EXPECT_EQ(a->itemId, 0);
    EXPECT_EQ(b->itemId, 1);
    EXPECT_EQ(b->getParent(), a);
    EXPECT_EQ(a->getParent(), nullptr);
    EXPECT_EQ(a->flags, 3);
    // Children: line, row a, row b (a child gets no line).
    std::vector<std::string> kinds;
    for (ZUI* c = list->headChild; c; c = c->nextSibling) kinds.push_back(c->getS("class", ""));
    // The panel of b is a sibling of a's panel although b is a's child in the tree. The level
    // shows in the darker colour and the indent of 10 checked below.
    EXPECT_EQ(kinds, (std::vector<std::string>{"ZUILine", "ZUIPanel", "ZUIPanel"}));
    EXPECT_EQ(list->headChild->getI("lineEmbossed"), 1);
    // Without a callback the content is a text of the object.
    EXPECT_STREQ(a->rowPanel->headChild->getS("text"), "a");
    EXPECT_STREQ(a->rowPanel->getS("panelColor"), "0xC0C0C0FF");
    EXPECT_STREQ(b->rowPanel->getS("panelColor"), "0xB0B0B0FF");
    EXPECT_EQ(b->rowPanel->getI("layout_indentL"), 10);
    // A null object is refused and leaves no trace: the count stays at 2.
    EXPECT_EQ(list->addItem(nullptr, 0, -1), nullptr);
    EXPECT_EQ(list->items.count, 2);
}

// Each case clicks row 0 first and then secondRow after the gap; the fields give the setting, the
// second click and what it must report.
struct ClickCase {
    const char* name;
    int toggle;
    int secondRow;      // row of the second click
    double gap;         // seconds between the clicks
    const char* second; // report of the second click
};

TEST_F(ListTest, SingleDoubleAndToggleClicks) {
    const ClickCase cases[] = {
        {"double on one row", 0, 0, 0.2, "0/0/1/1"},
        {"too slow", 0, 0, 0.4, "0/0/0/1"},
        {"other row", 0, 1, 0.2, "1/0/0/1"},
        {"toggle unselects", 1, 0, 0.4, "0/0/0/0"},
    };
    for (const ClickCase& c : cases) {
        // The cases share one list. The reset starts the ids again, so the rows are 0 and 1 in
        // every case.
        list->reset();
        list->putS("clickMsg", "type=Picked");
        list->putI("toggleSelection", c.toggle);
        // The clock stands still between cases, so without this the first click could pair with
        // the last one of the case before and count as a double click.
        list->putD("lastClickTime", 0);
        // A braced list is evaluated from left to right, so names[0] surely becomes row 0.
        ListItem* rows[2] = {list->addItem((void*)names[0], 0, -1),
                             list->addItem((void*)names[1], 0, -1)};
        clickRow(rows[0]);
        EXPECT_EQ(reports(), std::vector<std::string>{"0/-1/0/1"}) << c.name;
        advance(c.gap);
        // The double-click limit lies between the two gaps used, 0.2 and 0.4 seconds. A quick
        // click on another row is a plain selection that reports row 0 as the last one selected.
        clickRow(rows[c.secondRow]);
        EXPECT_EQ(reports(), std::vector<std::string>{c.second}) << c.name;
        EXPECT_EQ(list->selectedItemId, c.toggle ? -1 : c.secondRow) << c.name;
    }
}

TEST_F(ListTest, SelectionRecoloursRowsAndUnselectableRowsIgnoreClicks) {
    ListItem* a = list->addItem((void*)names[0], 0, -1);
    ListItem* b = list->addItem((void*)names[1], 0, -1);
    list->setSelectedListItem(a, 0);
    EXPECT_STREQ(a->rowPanel->getS("panelColor"), "0xC0E0C0FF");
    // Finds the row by its user pointer. Selecting b also has to give a its plain colour back.
    list->setSelectedUserItem((void*)names[1], 0);
    EXPECT_EQ(list->getSelectedListItem(), b);
    EXPECT_STREQ(a->rowPanel->getS("panelColor"), "0xC0C0C0FF");
    // The row still sends its click message; it is the list that ignores it, so b stays selected.
    a->flags &= ~ListItem::SELECTABLE;
    clickRow(a);
    EXPECT_EQ(list->getSelectedListItem(), b);
}

TEST_F(ListTest, TreeExpandsParentsOfSelectedRows) {
    list->putI("treeView", 1);
    ListItem* a = list->addItem((void*)names[0], 0, -1);
    // In tree view the panel holds a container whose first child is the expander. It is made for
    // every row, but hidden as long as the row has no children.
    ZUI* expander = a->rowPanel->headChild->headChild;
    EXPECT_EQ(expander->getI("hidden"), 1);
    ListItem* b = list->addItem((void*)names[1], 1, a->itemId);
    ListItem* c = list->addItem((void*)names[2], 1, b->itemId);
    EXPECT_EQ(expander->getI("hidden"), 0) << "a child shows its parent's expander";
    // The id -1 addresses all rows and 0 collapses them, so b and c are both hidden from here on.
    list->expandItem(-1, 0);
    EXPECT_EQ(b->rowPanel->hidden, 1);
    EXPECT_STREQ(expander->getS("text"), "+");
    // Selecting a hidden row opens its ancestors so that it can be seen, but not the row itself.
    list->setSelectedListItem(b, 0);
    EXPECT_TRUE(a->flags & ListItem::EXPANDED);
    EXPECT_STREQ(expander->getS("text"), "-");
    EXPECT_EQ(b->rowPanel->hidden, 0);
    EXPECT_EQ(c->rowPanel->hidden, 1) << "b itself stays collapsed";
    // The expander's own message collapses the row and every descendant.
    send(expander->getS("sendMsg"));
    EXPECT_FALSE(a->flags & ListItem::EXPANDED);
    EXPECT_EQ(b->rowPanel->hidden, 1);
    send("type=ZUIList_ShowChildren itemId=-1");
    EXPECT_EQ(b->rowPanel->hidden, 0);
    EXPECT_EQ(c->rowPanel->hidden, 0);
    // Row 1 is b: its child c is hidden while b, the row named, stays in view.
    send("type=ZUIList_HideChildren itemId=1");
    EXPECT_EQ(c->rowPanel->hidden, 1);
    EXPECT_EQ(b->rowPanel->hidden, 0);
}

TEST_F(ListTest, HeightPinsOnceEnoughRowsShow) {
    list->putI("treeView", 1);
    list->putI("scrollYMinItems", 5);
    list->putF("scrollYStep", 40);
    ListItem* top = list->addItem((void*)names[0], 0, -1);
    // Four children and the top row make five, just enough for scrollYMinItems.
    for (int i = 1; i < 5; i++) list->addItem((void*)names[i], 1, top->itemId);
    list->expandItem(top->itemId, 0);
    EXPECT_FALSE(list->has("layout_forceH"));
    list->expandItem(top->itemId, 1);
    // All five rows are shown again, which reaches the minimum: the height is pinned at 4 * 40 =
    // 160, one step fewer than there are rows.
    EXPECT_EQ(list->getI("layout_forceH"), 160);
    list->showChildren(top->itemId, 0, 0);
    // Below the minimum the property is removed and not set to 0, so the list goes back to its
    // natural height.
    EXPECT_FALSE(list->has("layout_forceH"));
    // The target is the id times the step, 3 * 40 = 120, even though row 3 is hidden at this
    // moment.
    list->scrollItemIdToTop(3);
    EXPECT_EQ(list->scrollY, 120.f);
}

TEST_F(ListTest, ResetRestartsIdsAndStaleMessagesTouchNoRow) {
    list->putS("clickMsg", "type=Picked");
    ListItem* a = list->addItem((void*)names[0], 0, -1);
    list->addItem((void*)names[1], 0, -1);
    // Copied into a string, because the reset removes the panel that holds the text.
    std::string stale = a->rowPanel->getS("sendMsg");
    list->setSelectedListItem(a, 0);
    list->scrollY = 80;
    list->reset();
    EXPECT_EQ(list->headChild, nullptr);
    EXPECT_EQ(list->selectedItemId, -1);
    EXPECT_EQ(list->scrollY, 0.f);
    // The new row has the same id as the removed one, so the generation in the message is all that
    // tells the two apart.
    ListItem* again = list->addItem((void*)names[2], 0, -1);
    EXPECT_EQ(again->itemId, 0);
    // The click queued before the reset names row 0 of the old generation.
    send(stale);
    EXPECT_EQ(list->selectedItemId, -1);
    EXPECT_TRUE(reports().empty());
    // Ids that no row has, and texts that are no id, change nothing.
    for (const char* forged : {"itemId=7", "itemId=-3", "itemId=140737488355328", "itemId=abc"}) {
        send(std::string("type=ZUIList_ItemClicked ") + forged);
        send(std::string("type=ZUIList_ExpanderClicked ") + forged);
        EXPECT_EQ(list->selectedItemId, -1) << forged;
    }
    // A real click still works, and its -1 shows that none of the messages above changed the
    // selection.
    clickRow(again);
    EXPECT_EQ(reports(), std::vector<std::string>{"0/-1/0/1"});
}

TEST_F(ListTest, CheckBoxRowsReportByIdAndGeneration) {
    // Has to be set before addItem, since the check box is built together with the row.
    list->putI("itemPanelCheckbox", 1);
    ListItem* a = list->addItem((void*)names[0], 0, -1);
    ZUI* box = ZUIList::getCheckBox(list, a);
    ASSERT_NE(box, nullptr);
    EXPECT_STREQ(box->getS("class"), "ZUICheck");
    list->setCheckboxMessages(a, "type=On", "type=Off", 1);
    ZHashTable* m = zHashTable("%s", box->getS("sendMsgOnSelect"));
    // The default of -1 tells a missing key from the valid id 0.
    EXPECT_EQ(m->getI("listItem", -1), 0);
    EXPECT_EQ(m->getI("listGeneration", -1), list->generation);
    delete m;
    int flag = 0;
    // Asks for state 1 while the bound flag holds 0; the box follows the flag.
    list->setCheckboxState(a, 1, &flag, 1);
    EXPECT_EQ(box->getI("selected"), 0) << "the bound value wins";
    EXPECT_EQ(box->getI("sentUnselectedMsg"), 1);
    list->setCheckboxShow(a, 0);
    EXPECT_EQ(box->getI("hidden"), 1);

    ZUIList* plain = (ZUIList*)ZUI::factory("plain", "ZUIList");
    ListItem* p = plain->addItem((void*)names[1], 0, -1);
    EXPECT_EQ(ZUIList::getCheckBox(plain, p), nullptr);
    plain->setCheckboxShow(p, 0);  // nothing to do, and no crash
}

TEST_F(ListTest, MouseClicksOnRowsReachTheListThroughTheTree) {
    list->attachTo(makeRoot());
    list->w = 200;
    list->putS("clickMsg", "type=Picked");
    ListItem* rows[3];
    for (int i = 0; i < 3; i++) {
        rows[i] = list->addItem((void*)names[i], 0, -1);
        ZUI* r = rows[i]->rowPanel;
        // No layout runs here, so the rows are placed by hand. Position and goal are set alike,
        // which leaves the row no move to make.
        r->x = r->goalX = 0;
        // y grows upward, so the rows cover 80 to 100, 60 to 80 and 40 to 60 from first to last.
        r->y = r->goalY = 80.f - 20.f * i;
        r->w = 200;
        r->h = 20;
    }
    zuiinput::click('L', 'D', 50, 70);  // row 1: 60..80
    EXPECT_EQ(zuiinput::pump(), std::vector<std::string>{"Picked"});
    EXPECT_EQ(list->selectedItemId, 1);
    zuiinput::click('L', 'U', 50, 70);
    advance(0.1);
    zuiinput::click('L', 'D', 50, 90);  // row 0
    EXPECT_EQ(zuiinput::pump(), std::vector<std::string>{"Picked"});
    EXPECT_EQ(list->selectedItemId, 0);
    dropQueued();
}

// Global because the callback is a plain function with no parameter for the test's own data.
std::vector<std::string> g_drawn;
void drawRow(ListItem* li, int selected, float, float, float w, float h) {
    g_drawn.push_back(std::to_string(li->itemId) + (selected ? "*" : "") + " " +
                      std::to_string((int)w) + "x" + std::to_string((int)h));
}

TEST_F(ListTest, RowCallbackDrawsShownRows) {
    // Set before the rows are added, since addItem decides then whether a row gets a content
    // widget.
    list->rowDrawCallback = drawRow;
    ListItem* a = list->addItem((void*)names[0], 0, -1);
    ListItem* b = list->addItem((void*)names[1], 0, a->itemId);
    list->addItem((void*)names[2], 0, -1);
    EXPECT_EQ(a->rowPanel->headChild, nullptr) << "a drawn row has no content widget";
    a->rowPanel->w = 50;
    a->rowPanel->h = 20;
    b->flags &= ~ListItem::SHOWN;
    list->setSelectedListItem(a, 0);
    g_drawn.clear();
    list->render();
    // The callback gets the panel's size less 2 in both directions, so 50 x 20 becomes 48 x 18.
    // The last row's panel was not given a size, hence -2, and the row without SHOWN is skipped.
    EXPECT_EQ(g_drawn, (std::vector<std::string>{"0* 48x18", "2 -2x-2"}));
}

}  // namespace
