// Widget tree: names and lookups, coordinate frames, order, killing and
// freeing, the modal stack, focus and what a dying widget lets go of.
#include <string>
#include <vector>

#include "zui_fixture.h"

namespace {

// The walk follows nextSibling alone, so the result is the child list from head to tail and is
// empty for a widget without children. The back links are not looked at here; a test that cares
// about them must check prevSibling itself.
std::vector<std::string> childNames(ZUI* p) {
    std::vector<std::string> out;
    for (ZUI* c = p->headChild; c; c = c->nextSibling) out.push_back(c->name);
    return out;
}

// A null name and an empty one both ask for a generated name, and one counter serves both. The
// expected zui-1 needs that counter to start afresh for this test, whatever widgets other tests
// have made.
TEST_F(ZuiTest, GeneratedNamesCountFromOne) {
    ZUI* a = ZUI::factory(nullptr, "ZUIRecorder");
    ZUI* b = ZUI::factory("", "ZUIRecorder");
    EXPECT_STREQ(a->name, "zui-1");
    EXPECT_STREQ(b->name, "zui-2");
    EXPECT_EQ(ZUI::zuiFindByName("zui-2"), b);
}

TEST_F(ZuiTest, DuplicateNameEndsTheProgram) {
    make("a");
    // EXPECT_DEATH runs the statement in a child process and matches the text against what it
    // prints to stderr, so the widget tree of the test itself is left as it was.
    EXPECT_DEATH(ZUI::factory("a", "ZUIRecorder"), "duplicate name exists");
}

// The part before the slash is a widget's global name and the part after it a localName looked for
// below that widget. The search goes level by level: "panel/b" gives c3, a child, although g
// carries the same localName under the earlier child c1.
TEST_F(ZuiTest, SlashLookupFindsTheFirstLocalNameInSearchOrder) {
    ZUI* p = make("panel");
    ZUI* c1 = make("c1", p);
    ZUI* c2 = make("c2", p);
    ZUI* c3 = make("c3", p);
    ZUI* g = make("g", c1);
    c1->putS("localName", "x");
    g->putS("localName", "b");   // a grandchild: found only after every child
    c3->putS("localName", "b");
    c2->putS("localName", "y");
    const struct {
        const char* name;
        ZUI* found;
    } cases[] = {
        {"panel/b", c3}, {"panel/x", c1}, {"panel/y", c2},  {"c1/b", g},
        {"panel/z", nullptr}, {"nosuch/b", nullptr}, {"panel", p}, {"", nullptr},
    };
    // "c1/b" starts one level lower, so there g is the nearest match. An unknown start widget and
    // an unknown local name both give null, and a name without a slash is a plain global lookup.
    for (const auto& c : cases) EXPECT_EQ(ZUI::zuiFindByName(c.name), c.found) << c.name;
}

// A wide tree (hidden message boxes and list rows under the root of a long session) is
// searched to its end: the lookup keeps every child it has yet to look into.
TEST_F(ZuiTest, SlashLookupSearchesATreeWiderThanAThousand) {
    ZUI* p = make("wide");
    ZUI* last = nullptr;
    for (int i = 0; i < 3000; i++) {
        last = make(("w" + std::to_string(i)).c_str(), p);
        last->putS("localName", ("row" + std::to_string(i)).c_str());
    }
    // The leaf hangs under the last of the 3000 children, so it is reached only if the search
    // still remembers that child after passing over all the others.
    ZUI* g = make("deep", last);
    g->putS("localName", "leaf");
    EXPECT_EQ(ZUI::zuiFindByName("wide/row2999"), last);
    EXPECT_EQ(ZUI::zuiFindByName("wide/leaf"), g);
    EXPECT_EQ(ZUI::zuiFindByName("wide/none"), nullptr);
}

// A widget's window position is its own offset and translation plus, for the parent, offset,
// translation and scroll. For kid that is x = 3 + 2 + 10 + 5 = 20 and y = 7 + 100 + 1 - 4 = 104.
TEST_F(ZuiTest, WindowPositionAddsOffsetsAndParentScroll) {
    ZUI* root = make("win");
    ZUI* par = make("par", root);
    ZUI* kid = make("kid", par);
    par->x = 10;
    par->scrollX = 5;
    par->y = 100;
    par->translateY = 1;
    par->scrollY = -4;
    kid->x = 3;
    kid->translateX = 2;
    kid->y = 7;
    kid->w = kid->h = 10;
    float wx, wy;
    kid->getWindowXY(wx, wy);
    EXPECT_FLOAT_EQ(wx, 20);
    EXPECT_FLOAT_EQ(wy, 104);
    // A widget's own scroll moves its children and not itself: par stays at x = 10 and y = 100 + 1
    // = 101, without the 5 and the -4.
    par->getWindowXY(wx, wy);
    EXPECT_FLOAT_EQ(wx, 10);
    EXPECT_FLOAT_EQ(wy, 101);
    // getLocalXY works in place and is the inverse of the sum above: 25 - 20 = 5 and 110 - 104 =
    // 6.
    float lx = 25, ly = 110;
    kid->getLocalXY(lx, ly);
    EXPECT_FLOAT_EQ(lx, 5);
    EXPECT_FLOAT_EQ(ly, 6);
    root->w = root->h = 1000;
    par->w = par->h = 50;
    // kid covers x from 20 to 30 and y from 104 to 114, the upper ends left out, so (30, 114)
    // falls through to par, which covers 10 to 60 and 101 to 151. A point outside the root gives
    // null.
    EXPECT_EQ(root->findByCoord(25, 110), kid);
    EXPECT_EQ(root->findByCoord(30, 114), par) << "right and top edges are outside";
    EXPECT_EQ(root->findByCoord(900, 900), root);
    EXPECT_EQ(root->findByCoord(-1, 0), nullptr);
}

// A later place in the child list counts as above. orderAbove with a null reference moves the
// widget to the end; with a reference it puts the widget right after it, and orderBelow puts it
// right before.
TEST_F(ZuiTest, OrderAboveAndBelowMoveWithinTheChildList) {
    ZUI* p = make("p");
    ZUI* a = make("a", p);
    ZUI* b = make("b", p);
    ZUI* c = make("c", p);
    ZUI::orderAbove(c, nullptr);
    EXPECT_EQ(childNames(p), (std::vector<std::string>{"a", "b", "c"}));
    ZUI::orderAbove(a, nullptr);
    EXPECT_EQ(childNames(p), (std::vector<std::string>{"b", "c", "a"}));
    ZUI::orderAbove(b, c);
    EXPECT_EQ(childNames(p), (std::vector<std::string>{"c", "b", "a"}));
    // The widget is left where it stands when the order already holds: c is not pulled up next to
    // a, which would have given b, c, a.
    ZUI::orderBelow(c, a);  // c already precedes a
    EXPECT_EQ(childNames(p), (std::vector<std::string>{"c", "b", "a"}));
    ZUI::orderBelow(a, c);
    EXPECT_EQ(childNames(p), (std::vector<std::string>{"a", "c", "b"}));
    // childNames sees only the forward links, so the back links and the two ends of the list are
    // checked on their own.
    EXPECT_EQ(a->prevSibling, nullptr);
    EXPECT_EQ(b->nextSibling, nullptr);
    EXPECT_EQ(b->prevSibling, c);
    EXPECT_EQ(p->childCount(), 3);
}

// Death has two steps. die() unlinks the widget and its subtree from the tree and from name lookup
// and returns the former parent; the memory stays readable until zuiUpdate, so code still holding
// the pointer in the same frame can test "dead".
TEST_F(ZuiTest, KilledWidgetReadsDeadUntilTheNextUpdateFreesIt) {
    ZUI* p = make("p");
    ZUIRecorder* k = make("k", p);
    make("kk", k);
    // Cleared after the widgets are built, so that the request seen below can only come from
    // die().
    ZUI::zuiLayoutRequest = 0;
    EXPECT_EQ(k->die(), p);
    EXPECT_EQ(k->getI("dead"), 1);
    EXPECT_EQ(ZUI::zuiFindByName("k"), nullptr);
    EXPECT_EQ(ZUI::zuiFindByName("kk"), nullptr);
    EXPECT_EQ(p->headChild, nullptr);
    EXPECT_GT(ZUI::zuiLayoutRequest, 0);
    // No destructor has run yet. After the update the log shows the killed widget destructed ahead
    // of its child, and the list of the dead is empty.
    EXPECT_TRUE(ZUIRecorder::log().empty());
    ZUI::zuiUpdate(1.0);
    EXPECT_EQ(ZUIRecorder::log(), (std::vector<std::string>{"k:destruct", "kk:destruct"}));
    EXPECT_EQ(ZUI::deadHead, nullptr);
}

// With "immortal" set, die() still returns the old parent, but the widget is not marked dead and
// keeps its name, so it can be found again later.
TEST_F(ZuiTest, ImmortalWidgetIsOnlyDetached) {
    ZUI* p = make("p");
    ZUI* im = make("im", p);
    im->putI("immortal", 1);
    EXPECT_EQ(im->die(), p);
    EXPECT_EQ(im->parent, nullptr);
    EXPECT_EQ(im->getI("dead"), 0);
    EXPECT_EQ(ZUI::zuiFindByName("im"), im);
}

// A move to the present position queues nothing. A real one changes x and y at once and queues a
// ZUIMoved with the old and new values, addressed to the widget itself.
TEST_F(ZuiTest, MoveQueuesOnlyRealChanges) {
    ZUI* z = make("mover");
    z->move(0, 0);
    EXPECT_TRUE(queuedSummary().empty());
    z->move(4, 5);
    // takeQueued hands the tables over to the caller, which has to free them with freeAll.
    std::vector<ZHashTable*> q = takeQueued();
    ASSERT_EQ(q.size(), 1u);
    EXPECT_STREQ(q[0]->getS("type"), "ZUIMoved");
    EXPECT_STREQ(q[0]->getS("toZUI"), "mover");
    EXPECT_DOUBLE_EQ(q[0]->getD("newY"), 5);
    EXPECT_DOUBLE_EQ(q[0]->getD("oldX"), 0);
    freeAll(q);
    EXPECT_FLOAT_EQ(z->x, 4);
}

// Move and resize messages are the tables the text form of the message gave, names with
// quotes and backslashes included.
TEST_F(ZuiTest, MoveAndResizeMessagesAreTheTablesOfTheirTextForm) {
    const char* names[] = {"plain", "it's", "back\\slash'"};
    for (const char* n : names) {
        SCOPED_TRACE(n);
        ZUI* z = make(n);
        z->move(1.5f, -2);
        // 1e30f is not exactly 1e30, so the expected table below is built from the float widened
        // to double; the other values are exact in both types.
        z->resize(1e30f, 0.125f, 0);
        std::vector<ZHashTable*> q = takeQueued();
        ASSERT_EQ(q.size(), 2u);
        // The name is put between single quotes in the text form, so a quote or backslash inside
        // it has to be escaped or it would end the value early.
        std::string quoted = escapeQuotes(n, 1);
        ZHashTable* want[2] = {
            zHashTable("type=ZUIMoved oldX=%f oldY=%f newX=%f newY=%f toZUI='%s'", 0.0, 0.0, 1.5, -2.0, quoted.c_str()),
            zHashTable("type=ZUIResized oldW=%f oldH=%f newW=%f newH=%f toZUI='%s'", 0.0, 0.0, (double)1e30f,
                       0.125, quoted.c_str())};
        for (int i = 0; i < 2; i++) {
            // The text form carries no sender, so the name is added by hand, unescaped, because
            // putS stores it without parsing.
            want[i]->putS("fromZUI", n);
            // Numbered by the queue, as every queued message is.
            want[i]->putI("__serial__", q[i]->getI("__serial__", -1));
            // dumpToString returns an array the caller owns, hence the delete[]. Comparing whole
            // dumps also catches a key that one table has and the other lacks.
            char* a = q[i]->dumpToString(1);
            char* b = want[i]->dumpToString(1);
            EXPECT_STREQ(a, b);
            delete[] a;
            delete[] b;
            delete want[i];
        }
        freeAll(q);
    }
}

// A widget leaves the modal stack from wherever it stands, the ones above keeping their
// order; one that is not on it has nothing to give back. A full stack refuses one more
// rather than ending the program.
TEST_F(ZuiTest, ModalStackTakesAWidgetOffWhereItStandsAndRefusesToOverflow) {
    ZUI* a = make("ma");
    ZUI* b = make("mb");
    ZUI* c = make("mc");
    a->modal(1);
    b->modal(1);
    c->modal(1);
    // Taking the bottom entry off [a, b, c] closes the gap to [b, c], and the slot that became
    // free is cleared to null.
    a->modal(0);
    ASSERT_EQ(ZUI::modalStackTop, 2);
    EXPECT_EQ(ZUI::modalStack[0], b);
    EXPECT_EQ(ZUI::modalStack[1], c);
    EXPECT_EQ(ZUI::modalStack[2], nullptr);
    a->modal(0);
    EXPECT_EQ(ZUI::modalStackTop, 2);
    c->modal(0);
    b->modal(0);
    EXPECT_EQ(ZUI::modalStackTop, 0);
    b->modal(0);
    EXPECT_EQ(ZUI::modalStackTop, 0);

    // The same widget may stand on the stack several times, so a alone can fill every slot. The
    // push of b is then dropped and the top entry is still a.
    for (int i = 0; i < ZUI_STACK_SIZE; i++) a->modal(1);
    b->modal(1);
    EXPECT_EQ(ZUI::modalStackTop, ZUI_STACK_SIZE);
    EXPECT_EQ(ZUI::modalStack[ZUI_STACK_SIZE - 1], a);
    // Each modal(1) that was taken is given back by one modal(0).
    for (int i = 0; i < ZUI_STACK_SIZE; i++) a->modal(0);
    EXPECT_EQ(ZUI::modalStackTop, 0);
}

// A modal widget that dies below the top leaves the stack at once: left in it,
// it would become the top after being freed.
TEST_F(ZuiTest, DyingModalWidgetLeavesTheStackFromAnyPosition) {
    ZUI* a = make("ma");
    ZUI* b = make("mb");
    ZUI* c = make("mc");
    a->modal(1);
    b->modal(1);
    c->modal(1);
    b->die();
    ASSERT_EQ(ZUI::modalStackTop, 2);
    EXPECT_EQ(ZUI::modalStack[0], a);
    EXPECT_EQ(ZUI::modalStack[1], c);
    // The update frees b. Once c steps down the top must be a; had b kept its slot, the top would
    // now point to freed memory.
    ZUI::zuiUpdate(1.0);
    c->modal(0);
    EXPECT_EQ(ZUI::modalStack[ZUI::modalStackTop - 1], a);
    a->modal(0);
}

// Focus moves straight from a to b without a giving it up first. A focus(0) from a widget that
// does not hold it must leave the holder alone, and the holder's death empties the focus stack.
TEST_F(ZuiTest, FocusIsOneWidgetAndDiesWithIt) {
    ZUI* a = make("fa");
    ZUI* b = make("fb");
    EXPECT_EQ(a->focus(1), 1);
    EXPECT_EQ(b->focus(1), 1);
    EXPECT_EQ(a->focus(0), 1) << "a no longer holds the focus: nothing changes";
    EXPECT_EQ(ZUI::focusStack[0], b);
    b->die();
    EXPECT_EQ(ZUI::focusStackTop, 0);
}

// A dying widget ends the drags it takes part in and leaves the modal key list.
TEST_F(ZuiTest, DyingWidgetLetsGoOfDragsAndKeyCapture) {
    ZUI* src = make("src");
    ZUI* tgt = make("tgt");
    ZUI* other = make("other");
    // The drag pointers are set directly, without a real drag, so that each end can die
    // separately: the death of the target clears the target pointer and keeps the source.
    ZUI::dragZuiSource = src;
    ZUI::dragZuiTarget = tgt;
    tgt->die();
    EXPECT_EQ(ZUI::dragZuiTarget, nullptr);
    EXPECT_EQ(ZUI::dragZuiSource, src);
    src->requestExclusiveMouse(1, 1);
    EXPECT_EQ(src->getI("mouseExclusiveDrag"), 1);
    // src is bound, then other, then src again, so its binding is asked for twice. After its death
    // the list must hold other and nothing else, whichever place src had.
    ZUI::modalKeysBind(src);
    ZUI::modalKeysBind(other);
    ZUI::modalKeysBind(src);
    src->die();
    EXPECT_EQ(ZUI::dragZuiSource, nullptr);
    EXPECT_EQ(zMouseMsgIsExclusiveDrag(), 0);
    ASSERT_NE(ZUI::headModalKeyBinding, nullptr);
    EXPECT_EQ(ZUI::headModalKeyBinding->zui, other);
    EXPECT_EQ(ZUI::headModalKeyBinding->next, nullptr);
    // A drag held by another receiver is not touched by a dying widget.
    other->requestExclusiveMouse(1, 1);
    // other holds the drag, so third's request is refused and its flag stays 0. The flag is then
    // set by hand: even a widget that claims the drag must not end one held by another when it
    // dies.
    ZUI* third = make("third");
    third->requestExclusiveMouse(1, 1);
    EXPECT_EQ(third->getI("mouseExclusiveDrag"), 0);
    third->putI("mouseExclusiveDrag", 1);
    third->die();
    EXPECT_EQ(zMouseMsgIsExclusiveDrag(), 1);
}

TEST_F(ZuiTest, AttachToNullEndsTheProgram) {
    ZUI* z = make("orphan");
    EXPECT_DEATH(z->attachTo(nullptr), "_parent");
}

// The target position is worked out in window coordinates and then turned into the parent's frame.
// pop sits in a panel that is moved by 100 and scrolled by 10, so writing the window position
// straight into x and y would miss.
TEST_F(ZuiTest, MoveNearPlacesAtTheOtherWidgetsCorner) {
    zMouseMsgViewportW = 800;
    zMouseMsgViewportH = 600;
    ZUI* root = make("root");
    ZUI* panel = make("panel", root);
    ZUI* anchor = make("anchor", root);
    ZUI* pop = make("pop", panel);
    panel->x = 100;
    panel->scrollY = 10;
    anchor->x = 300;
    anchor->y = 200;
    anchor->h = 20;
    pop->h = 50;
    // "T" puts the bottom of pop on the top edge of the anchor: x = 300 + 5 = 305, y = 200 + 20 =
    // 220. "B" puts its top on the anchor's bottom edge: y = 200 - 50 = 150.
    pop->moveNear("anchor", "T", 5, 0);
    float wx, wy;
    pop->getWindowXY(wx, wy);
    EXPECT_FLOAT_EQ(wx, 305);
    EXPECT_FLOAT_EQ(wy, 220);
    pop->moveNear("anchor", "B", 0, 0);
    pop->getWindowXY(wx, wy);
    EXPECT_FLOAT_EQ(wy, 150);
    // The clamp is on the widget's origin: 1300 becomes 800 and 1220 becomes 600, without taking
    // off the height of 50.
    pop->moveNear("anchor", "T", 1000, 1000);  // clamped into the viewport
    pop->getWindowXY(wx, wy);
    EXPECT_FLOAT_EQ(wx, 800);
    EXPECT_FLOAT_EQ(wy, 600);
}

}  // namespace

namespace {

// The point (5, 5) lies in all three widgets. The search does not stop at the topmost one: item
// lacks the value "trace", so its parent list is returned, and when no widget matches the result
// is null.
TEST_F(ZuiTest, HitTestByAttributeSkipsHiddenAndNonMatchingWidgets) {
    ZUI* root = make("root");
    ZUI* list = make("list", root);
    ZUI* item = make("item", list);
    root->w = root->h = 100;
    list->w = list->h = 50;
    item->w = item->h = 10;
    list->putS("dragAcceptObjectType", "trace");
    EXPECT_EQ(root->findByCoordWithAttribute(5, 5, "dragAcceptObjectType", "trace", 0), list);
    EXPECT_EQ(root->findByCoordWithAttribute(5, 5, "dragAcceptObjectType", "model", 0), nullptr);
    EXPECT_EQ(root->findByCoordWithAttribute(5, 5, "dragAcceptObjectType", "key", 0), item)
        << "an absent property reads as the text \"key\"";
    // The last argument says whether hidden widgets count. With 0 the hidden list is passed over,
    // with 1 it is found again.
    list->hidden = 1;
    EXPECT_EQ(root->findByCoordWithAttribute(5, 5, "dragAcceptObjectType", "trace", 0), nullptr);
    EXPECT_EQ(root->findByCoordWithAttribute(5, 5, "dragAcceptObjectType", "trace", 1), list);
    EXPECT_EQ(root->findByCoord(5, 5), item) << "the plain hit test sees hidden widgets";
}

TEST_F(ZuiTest, ResizeQueuesTheChangeAndRequestsLayoutWhenAsked) {
    ZUI* z = make("box");
    // Cleared after the widget is made, so that the value of 1 at the end comes from the resize
    // whose third argument asks for a layout.
    ZUI::zuiLayoutRequest = 0;
    z->resize(0, 0, 0);
    EXPECT_TRUE(queuedSummary().empty());
    z->resize(30, 40, 1);
    EXPECT_EQ(queuedSummary(), std::vector<std::string>{"ZUIResized box box"});
    EXPECT_FLOAT_EQ(z->h, 40);
    EXPECT_EQ(ZUI::zuiLayoutRequest, 1);
}

}  // namespace
