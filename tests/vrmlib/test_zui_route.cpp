// Message routing: addresses, groups, parents, modal gating, focus, key
// bindings, mouse synthesis, the base handler's "ZUISet" and widget queueing.
#include <algorithm>
#include <string>
#include <vector>

#include "zui_fixture.h"

namespace {

// Routes one message built from text and returns whether it was used.
int route(const char* text) {
    // The text goes in as an argument to "%s", so a percent sign in a test's message is not read
    // as a format.
    ZHashTable* m = zHashTable("%s", text);
    ZUI::zuiDispatchTree(m);
    // A handler that takes the message sets "__used__" on the table itself, so the flag has to be
    // read before the table is deleted. A message nobody took has no such key and reads as 0.
    int used = m->getI("__used__", 0);
    delete m;
    return used;
}

using Log = std::vector<std::string>;

// Queues text and runs one dispatch pass with the frame's "default" handler.
void dispatchQueued(const char* text) {
    zMsgSetHandler("default", defaultDispatch);
    zMsgQueue("%s", text);
    zMsgDispatch(0);
    // The handler table outlives this call, so the handler is taken out again and a later dispatch
    // in another test does not start routing into the tree.
    zMsgSetHandler("default", nullptr);
}

// The root records what reaches it.
class ZuiRouteTest : public ZuiRootTest {
  protected:
    // Since the root is a recorder too, a message that walks all the way up ends the log with a
    // "root:" entry. A log without one shows that the walk stopped earlier or never started.
    ZuiRouteTest() : ZuiRootTest("ZUIRecorder", 1000, 800) {}

    // The modal stack is static and would carry over into the next test; ShowAndHideNeedAnAddress,
    // for one, ends with its pane still modal. Each modal(0) must take the top entry off or the
    // loop would not end, and this runs before the base teardown, while the stacked widgets are
    // still there to be called.
    void TearDown() override {
        while (ZUI::modalStackTop) ZUI::modalStack[ZUI::modalStackTop - 1]->modal(0);
        ZuiTest::TearDown();
    }
};

// The log holds a single entry: "inner" is not reached through its addressed parent, and the
// message to the unknown name "nobody" goes nowhere, not even to the root.
TEST_F(ZuiRouteTest, ToZuiReachesAHiddenWidgetButNotItsChildren) {
    ZUI* panel = make("panel", root);
    make("inner", panel);
    panel->hidden = 1;
    route("type=Ping toZUI=panel");
    route("type=Ping toZUI=nobody");
    EXPECT_EQ(ZUIRecorder::log(), Log{"panel:Ping"});
}

TEST_F(ZuiRouteTest, GroupReachesHiddenMembersOnlyExceptTheExcluded) {
    ZUI* a = make("radioA", root);
    ZUI* b = make("radioB", root);
    ZUI* c = make("radioC", root);
    // A child of a member that is not in the group itself: its absence from the log shows that
    // group delivery does not go down into a member's children.
    make("childOfA", a)->putS("group", "");
    for (ZUI* z : {a, b, c}) z->putS("group", "fitRadioButtons");
    b->hidden = 1;
    route("type=ZUISet key=selected val=0 toZUIGroup=fitRadioButtons exceptToZUI=radioC");
    Log log = ZUIRecorder::log();
    // Sorted because the order of delivery within a group is not part of what is checked here.
    std::sort(log.begin(), log.end());
    EXPECT_EQ(log, (Log{"radioA:ZUISet", "radioB:ZUISet"}));
    // The stored 0 shows that the recorder still passes messages to the base handler, hidden or
    // not. The excluded radioC has no "selected" key at all, so the default -1 comes back.
    EXPECT_EQ(b->getI("selected", -1), 0);
    EXPECT_EQ(c->getI("selected", -1), -1);
    // Once a member uses it, the members after it get nothing.
    ZUIRecorder::log().clear();
    for (ZUI* z : {a, b, c}) z->putS("consume", "Claim");
    EXPECT_EQ(route("type=Claim toZUIGroup=fitRadioButtons"), 1);
    EXPECT_EQ(ZUIRecorder::log().size(), 1u);
}

// The sender itself is not in the log: the walk starts at its parent. Once "outer" uses the
// message the root no longer sees it, while "mid", being nearer, still does.
TEST_F(ZuiRouteTest, ParentsNearestFirstUntilUsed) {
    ZUI* outer = make("outer", root);
    ZUI* mid = make("mid", outer);
    make("sender", mid);
    route("type=Up toZUIParents=1 fromZUI=sender");
    EXPECT_EQ(ZUIRecorder::log(), (Log{"mid:Up", "outer:Up", "root:Up"}));
    ZUIRecorder::log().clear();
    outer->putS("consume", "Up");
    EXPECT_EQ(route("type=Up toZUIParents=1 fromZUI=sender"), 1);
    EXPECT_EQ(ZUIRecorder::log(), (Log{"mid:Up", "outer:Up"}));
}

// Siblings are served in the order they were made, the reverse of the topmost-first order of an
// unaddressed message.
TEST_F(ZuiRouteTest, SiblingsAreTheSendersFellowChildren) {
    ZUI* p = make("p", root);
    make("s1", p);
    make("me", p);
    make("s2", p);
    route("type=Hey toZUISiblings=1 fromZUI=me");
    EXPECT_EQ(ZUIRecorder::log(), (Log{"s1:Hey", "s2:Hey"}));
}

// Children come before their parent and the child made last comes first, so what lies on top can
// use a message before what is beneath it. "hid" is skipped together with its whole subtree.
TEST_F(ZuiRouteTest, UnaddressedMessagesWalkTheTreeTopmostChildFirst) {
    ZUI* panel = make("panel", root);
    make("under", panel);
    make("over", panel);
    ZUI* hid = make("hid", root);
    make("hidKid", hid);
    hid->hidden = 1;
    route("type=Broadcast");
    EXPECT_EQ(ZUIRecorder::log(),
              (Log{"over:Broadcast", "under:Broadcast", "panel:Broadcast", "root:Broadcast"}));
}

struct SetCase {
    const char* start;   // stored with putS first, null: absent
    const char* extra;   // keys of the message besides type, toZUI and key
    const char* text;    // the stored value read as text
};

TEST_F(ZuiRouteTest, ZuiSetAppliesToggleDeltaScaleThenMaxAndMin) {
    // Limits are applied last: 3 with scale=2 gives 6, which max=5 cuts to 5; 0 with delta=-1
    // gives -1, which min=0 lifts to 0; val=1 replaces the 7 and is then lifted to 4. Toggle turns
    // any non-zero value, here 3, into 0. A val that starts with a number is stored as that
    // number, with C prefixes honoured (0x10 is 16, 010 is 8); "hello" has none and stays text.
    const SetCase cases[] = {
        {"0", "toggle=1", "1.000000"},
        {"3", "toggle=1", "0.000000"},
        {"0", "delta=-1 min=0", "0.000000"},
        {"0", "val=-1", "-1.000000"},
        {"3", "scale=2 max=5", "5.000000"},
        {"2", "delta=0.5", "2.500000"},
        {nullptr, "val=12abc", "12.000000"},
        {nullptr, "val=hello", "hello"},
        {nullptr, "val=0x10", "16.000000"},
        {nullptr, "val=010", "8.000000"},
        {"7", "val=1 min=4", "4.000000"},
    };
    ZUI* z = make("target", root);
    for (const SetCase& c : cases) {
        // One widget serves all the cases, so each begins by overwriting "v"; a null start removes
        // what the case before left there.
        z->putS("v", c.start);
        route(("type=ZUISet toZUI=target key=v " + std::string(c.extra)).c_str());
        EXPECT_STREQ(z->getS("v", "(absent)"), c.text) << (c.start ? c.start : "-") << " " << c.extra;
    }
    // The key "w" reaches the widget's own width member, not just an entry in its table, and a
    // change to it sends the message registered with setNotifyMsg.
    route("type=ZUISet toZUI=target key=w val=120");
    EXPECT_FLOAT_EQ(z->w, 120);
    z->setNotifyMsg("w", "type=WidthChanged");
    // Empties the queue so that the summary below holds only what the change from 120 to 130
    // queues.
    dropQueued();
    route("type=ZUISet toZUI=target key=w val=130");
    EXPECT_EQ(queuedSummary(), Log{"WidthChanged - target"});
    route("type=ZUISet toZUI=target val=3");  // no key: nothing
    EXPECT_FALSE(z->has("val"));
}

// ZUISetI cuts 7.9 down to 7 instead of rounding it. ZUISetS keeps "42" as written, where a plain
// ZUISet would store a number in the form "42.000000".
TEST_F(ZuiRouteTest, ZuiSetIAndSetSStoreAsAsked) {
    ZUI* z = make("t", root);
    route("type=ZUISetI toZUI=t key=n val=7.9");
    route("type=ZUISetS toZUI=t key=s val=42");
    EXPECT_STREQ(z->getS("n"), "7");
    EXPECT_STREQ(z->getS("s"), "42");
}

// A user's "key_" binding can send any text: an unaddressed ZUISet or a
// ZUIStyleChanged without keys is dropped, not a reason to stop.
TEST_F(ZuiRouteTest, UnaddressedSetAndKeylessStyleChangeAreDropped) {
    ZUI* z = make("t", root);
    z->putS("style", "st");
    make("st")->putS("font", "f");
    ZUI::zuiBindKey("k", "type=ZUISet key=foo val=1;type=ZUIStyleChanged");
    // One pass is enough: the key is dispatched, its binding queues the two messages, and the same
    // pass delivers them, as the ZUIStyleChanged in t's log shows.
    dispatchQueued("type=Key which=k");
    EXPECT_EQ(z->has("foo"), 0);
    EXPECT_EQ(z->has("font"), 0);
    EXPECT_NE(std::find(ZUIRecorder::log().begin(), ZUIRecorder::log().end(), "t:ZUIStyleChanged"),
              ZUIRecorder::log().end());
}

TEST_F(ZuiRouteTest, StyleChangedCopiesFontsAndColours) {
    ZUI* st = make("st");
    st->putS("font", "big");
    st->putS("panelColor", "red");
    st->putS("text", "not copied");
    ZUI* z = make("t", root);
    z->putS("style", "st");
    route("type=ZUIStyleChanged which=st");
    EXPECT_STREQ(z->getS("font"), "big");
    EXPECT_STREQ(z->getS("panelColor"), "red");
    EXPECT_EQ(z->has("text"), 0);
}

// The click at 50,50 lies on "main", which is 500 wide and high, and well left of the dialog at
// x=600. Still only the dialog and its button hear of it, and as a click outside them.
TEST_F(ZuiRouteTest, ModalDialogGetsEverythingAndDropsUnusedKeys) {
    ZUI* main = make("main", root);
    main->w = main->h = 500;
    ZUI* dlg = make("dlg", root);
    ZUI* btn = make("btn", dlg);
    dlg->x = 600;
    dlg->w = dlg->h = 100;
    btn->w = btn->h = 10;
    dlg->modal(1);
    ZUI::zuiBindKey("escape", "type=Escaped");
    EXPECT_EQ(route("type=Key which=escape"), 0);
    EXPECT_TRUE(queuedSummary().empty()) << "the binding must not see the key";
    EXPECT_EQ(ZUIRecorder::log(), (Log{"btn:Key", "dlg:Key"}));
    ZUIRecorder::log().clear();
    route("type=MouseClick dir=D which=L x=50 y=50");
    EXPECT_EQ(ZUIRecorder::log(), (Log{"btn:ZUIMouseClickOutside", "dlg:ZUIMouseClickOutside"}));
    ZUIRecorder::log().clear();
    route("type=ZUIShow");
    EXPECT_EQ(ZUIRecorder::log().back(), "root:ZUIShow") << "ZUIShow passes the modal gate";
    dlg->modal(0);
}

// Without focus the order would be b, f, a, root. Focus moves "f" to the front, and the later walk
// over the tree must leave it out or it would handle the message twice.
TEST_F(ZuiRouteTest, FocusedWidgetComesFirstAndOnlyOnce) {
    ZUI* a = make("a", root);
    ZUI* f = make("f", root);
    make("b", root);
    (void)a;
    f->focus(1);
    route("type=Typed");
    EXPECT_EQ(ZUIRecorder::log(), (Log{"f:Typed", "b:Typed", "a:Typed", "root:Typed"}));
    f->focus(0);
}

TEST_F(ZuiRouteTest, KeyBindingsQueueAndMarkUsedModalKeysComeFirst) {
    ZUI::zuiBindKey("escape", "type=Kin_Escape");
    EXPECT_EQ(route("type=Key which=escape"), 1);
    EXPECT_EQ(queuedSummary(), Log{"Kin_Escape - -"});
    EXPECT_EQ(route("type=Key which=unbound"), 0);
    ZUI* first = make("first", root);
    ZUI* second = make("second", root);
    ZUI::modalKeysBind(first);
    ZUI::modalKeysBind(second);
    ZUIRecorder::log().clear();
    // The widget bound last is asked first. Neither uses the key, yet the global "escape" binding
    // stays silent: while modal keys are bound, an unused key is dropped, so the queue is empty.
    EXPECT_EQ(route("type=Key which=escape"), 0);
    EXPECT_EQ(ZUIRecorder::log(), (Log{"second:Key", "first:Key"}));
    EXPECT_TRUE(queuedSummary().empty());
    ZUI::modalKeysClear();
    EXPECT_EQ(queuedSummary(), Log{"ZUIModalKeysClear - -"});
    ZHashTable* bind = zHashTable("type=ZUIBindKey key=f1 sendMsg='type=Help'");
    zMsgDispatchNow(bind);
    EXPECT_STREQ(ZUI::globalKeyBindings.getS("f1"), "type=Help");
}

// The button's corner is at 100+10, 100+20 in the window, so the click at 115,125 is 5,5 in its
// own coordinates. The message is built by hand rather than through route() because localX and
// localY are read from it after the dispatch.
TEST_F(ZuiRouteTest, ClickReachesTheTopmostWidgetUnderThePoint) {
    ZUI* panel = make("panel", root);
    ZUIRecorder* button = make("button", panel);
    panel->x = 100;
    panel->y = 100;
    panel->w = panel->h = 200;
    button->x = 10;
    button->y = 20;
    button->w = 50;
    button->h = 30;
    button->putS("consume", "ZUIMouseClickOn");
    ZHashTable* click = zHashTable("type=MouseClick dir=D which=L x=115 y=125 doubleclick=1");
    ZUI::zuiDispatchTree(click);
    EXPECT_EQ(click->getI("__used__", 0), 1);
    EXPECT_FLOAT_EQ(click->getF("localX"), 5);
    EXPECT_FLOAT_EQ(click->getF("localY"), 5);
    delete click;
    EXPECT_EQ(ZUIRecorder::log(), Log{"button:ZUIMouseClickOn"});
    EXPECT_EQ(button->getI("mouseWasInside"), 1);
    ZUIRecorder::log().clear();
    // 290,290 is inside the panel, which spans 100 to 300, but outside the button. The button's
    // "outside" message does not use up the click, so panel and root each still get theirs.
    route("type=MouseClick dir=D which=L x=290 y=290");
    EXPECT_EQ(ZUIRecorder::log(),
              (Log{"button:ZUIMouseClickOutside", "panel:ZUIMouseClickOn", "root:ZUIMouseClickOn"}));
}

// Records the keys of the synthesised copies a widget receives.
struct ZUIKeyProbe : ZUI {
    ZUI_CLASS_CREATE(ZUIKeyProbe)
    ZUIKeyProbe(const char* c, const char* s) : ZUI(c, s) {}
    ZUIKeyProbe(const ZUIKeyProbe&) = default;
    static std::vector<std::string>& seen() {
        // Built on the first call, so the list exists whatever order the program's static objects
        // are set up in.
        static std::vector<std::string> v;
        return v;
    }
    // Does not call the base handler, so the probe only records. A "-" in the text stands for a
    // key the message did not carry.
    void handleMsg(ZHashTable* m) override {
        // Each converted text lives only until the next read of the table.
        std::string s = m->getS("type", "");
        s += std::string(" serial=") + m->getS("__serial__", "");
        s += std::string(" doubleClick=") + m->getS("doubleClick", "-");
        s += std::string(" doubleclick=") + m->getS("doubleclick", "-");
        s += std::string(" dragging=") + m->getS("dragging", "-");
        seen().push_back(s);
    }
    static ZUIKeyProbe templateCopy;
};
ZUIKeyProbe ZUIKeyProbe::templateCopy("ZUIKeyProbe", "ZUI");

// "doubleClick" and "doubleclick" are two separate keys: the click that came with doubleclick=1
// keeps it and gains doubleClick=0. A drag with releaseDrag=1 arrives as ZUIMouseReleaseDrag. The
// move to 500,500 is off the 100 by 100 probe that the click had entered, so a ZUIMouseLeave
// follows it.
TEST_F(ZuiRouteTest, SynthesisedMouseMessagesCarryTheirKeys) {
    ZUI* p = ZUI::factory("probe", "ZUIKeyProbe");
    p->attachTo(root);
    p->w = p->h = 100;
    ZUIKeyProbe::seen().clear();
    route("type=MouseClick dir=D which=L x=10 y=10 doubleclick=1");
    route("type=ZUIExclusiveMouseDrag toZUI=probe x=20 y=20 releaseDrag=1 doubleClick=1 alt=1");
    route("type=ZUIMouseMove x=500 y=500");
    EXPECT_EQ(ZUIKeyProbe::seen(),
              (Log{"ZUIMouseClickOn serial=-1 doubleClick=0 doubleclick=1 dragging=-",
                   "ZUIMouseReleaseDrag serial=-1 doubleClick=1 doubleclick=- dragging=-",
                   "ZUIMouseMove serial=-1 doubleClick=- doubleclick=- dragging=-",
                   "ZUIMouseLeave serial=-1 doubleClick=- doubleclick=- dragging=0"}));
}

TEST_F(ZuiRouteTest, ShowAndHideNeedAnAddress) {
    ZUI* z = make("pane", root);
    route("type=ZUIHide");
    EXPECT_EQ(z->hidden, 0);
    // Cleared first, so that a count above 0 afterwards can only come from the addressed hide.
    ZUI::zuiLayoutRequest = 0;
    route("type=ZUIHide toZUI=pane");
    EXPECT_EQ(z->hidden, 1);
    EXPECT_GT(ZUI::zuiLayoutRequest, 0);
    EXPECT_EQ(queuedSummary(), (Log{"ZUIDirty pane pane", "ZUINotifyHiddenChanged pane pane"}));
    route("type=ZUIShow toZUI=pane modal=1");
    EXPECT_EQ(z->hidden, 0);
    ASSERT_EQ(ZUI::modalStackTop, 1);
    EXPECT_EQ(ZUI::modalStack[0], z);
    route("type=ZUIShow toZUIGroup=g modal=1");  // no single widget to make modal
    EXPECT_EQ(ZUI::modalStackTop, 1);
}

TEST_F(ZuiRouteTest, ShowAndHideWithAnEmptyAddressChangeNothing) {
    ZUI* shown = make("pane", root);
    ZUI* hidden = make("shut", root);
    hidden->hidden = 1;
    // The hide messages are checked on widgets that are showing and the show messages on a hidden
    // one, since only a state that could flip would reveal a wrong match. The root is included in
    // case an empty address were taken to mean the whole tree.
    for (const char* msg : {"type=ZUIHide toZUI=''", "type=ZUIHide toZUIGroup=''"}) {
        route(msg);
        EXPECT_EQ(root->hidden, 0) << msg;
        EXPECT_EQ(shown->hidden, 0) << msg;
    }
    for (const char* msg : {"type=ZUIShow toZUI=''", "type=ZUIShow toZUIGroup=''"}) {
        route(msg);
        EXPECT_EQ(hidden->hidden, 1) << msg;
    }
}

// "h" was hidden in its own right, so nothing changed for it or for "hh" and neither is told. The
// second message finds "a" under a hidden parent: "aa" was out of sight already and gets nothing
// more.
TEST_F(ZuiRouteTest, HiddenChangeNotifiesVisibleDescendants) {
    ZUI* p = make("p", root);
    ZUI* a = make("a", p);
    make("aa", a);
    ZUI* h = make("h", p);
    make("hh", h);
    h->hidden = 1;
    p->hidden = 1;
    route("type=ZUINotifyHiddenChanged toZUI=p");
    EXPECT_EQ(ZUIRecorder::log(),
              (Log{"p:ZUINotifyHiddenChanged", "a:ZUINotifyHide", "aa:ZUINotifyHide"}));
    ZUIRecorder::log().clear();
    route("type=ZUINotifyHiddenChanged toZUI=a");  // an ancestor is hidden: nothing
    EXPECT_EQ(ZUIRecorder::log(), Log{"a:ZUINotifyHiddenChanged"});
}

// The child list runs from bottom to top, so headChild is the lowest widget, at first "a". A
// reference under another parent leaves the order alone. With no reference at all "a" goes to the
// very top, which makes "b" the head, and ordering it below "b" brings it back.
TEST_F(ZuiRouteTest, OrderMessagesNeedBothWidgetsUnderOneParent) {
    ZUI* a = make("a", root);
    ZUI* b = make("b", root);
    ZUI* other = make("other");
    route("type=ZUIOrderAbove toMove=a reference=other");
    EXPECT_EQ(root->headChild, a);
    route("type=ZUIOrderAbove toMove=a");
    EXPECT_EQ(root->headChild, b);
    route("type=ZUIOrderBelow toMove=a reference=b");
    EXPECT_EQ(root->headChild, a);
    (void)other;
}

TEST_F(ZuiRouteTest, WidgetQueueingSplitsOutsideQuotesAndAddsTheSender) {
    ZUI* z = make("sender", root);
    std::string path(2000, 'd');
    // $this becomes the sender's name, the semicolon inside quotes does not split, and the empty
    // pieces after the last one queue nothing, so exactly two messages result.
    z->zMsgQueue("type=First toZUI=$this; type=Second text='a;b' path='%s';;", path.c_str());
    std::vector<ZHashTable*> q = takeQueued();
    ASSERT_EQ(q.size(), 2u);
    EXPECT_STREQ(q[0]->getS("toZUI"), "sender");
    EXPECT_STREQ(q[0]->getS("fromZUI"), "sender");
    EXPECT_STREQ(q[1]->getS("type"), "Second");
    EXPECT_STREQ(q[1]->getS("text"), "a;b");
    EXPECT_EQ(std::string(q[1]->getS("path")), path) << "long texts are queued whole";
    EXPECT_STREQ(q[1]->getS("fromZUI"), "sender");
    freeAll(q);
}

TEST_F(ZuiRouteTest, DefaultHandlerRoutesQueuedMessagesIntoTheTree) {
    ZUI* z = make("viaQueue", root);
    // The two messages are handled in order, so the count is stored before the widget dies. A dead
    // widget can no longer be found by name but is not freed yet, which is why z may still be read
    // below.
    dispatchQueued("type=ZUISet toZUI=viaQueue key=count val=3; type=ZUIDie toZUI=viaQueue");
    EXPECT_EQ(z->getI("count"), 3);
    EXPECT_EQ(z->getI("dead"), 1);
    EXPECT_EQ(ZUI::zuiFindByName("viaQueue"), nullptr);
}

// A second argument of 1 asks for the mouse and 0 gives it back. While "a" holds it, a request
// from "b" gets nothing and a release from "b" is ignored; only the holder's own release ends the
// drag.
TEST_F(ZuiRouteTest, ExclusiveMouseIsGrantedToOneWidget) {
    ZUI* a = make("a", root);
    ZUI* b = make("b", root);
    EXPECT_EQ(a->requestExclusiveMouse(1, 1), 1);
    EXPECT_EQ(a->getI("mouseExclusiveDrag"), 1);
    EXPECT_STREQ(zMouseMsgExclusive, "type=ZUIExclusiveMouseDrag toZUI='a'");
    b->requestExclusiveMouse(1, 1);
    EXPECT_EQ(b->getI("mouseExclusiveDrag"), 0);
    b->requestExclusiveMouse(1, 0);
    EXPECT_EQ(zMouseMsgIsExclusiveDrag(), 1);
    a->requestExclusiveMouse(1, 0);
    EXPECT_EQ(zMouseMsgIsExclusiveDrag(), 0);
}

// The pointer at 5,5 falls inside the 10 by 10 "a". The dump goes to "out" as its "text", and the
// widget that was found is marked with "debugFlash".
TEST_F(ZuiRouteTest, DumpAtMouseWritesTheWidgetUnderThePointer) {
    ZUI* a = make("a", root);
    ZUI* out = make("out");
    a->w = a->h = 10;
    zMouseMsgX = 5;
    zMouseMsgY = 5;
    ZHashTable* m = zHashTable("type=ZUIDumpAtMouse sendTo=out");
    zMsgDispatchNow(m);
    std::string text = out->getS("text", "");
    EXPECT_NE(text.find("parent=root"), std::string::npos) << text;
    EXPECT_TRUE(a->has("debugFlash"));
}

}  // namespace
