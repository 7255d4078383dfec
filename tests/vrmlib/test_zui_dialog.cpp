// Dialogs and message boxes built from the templates of a small test layout
// (tests/vrmlib/zui/dialogs.zui): the open message, the built dialog, its
// buttons, the cascade, closing and the modal stack, predefined dialogs.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "zmsg.h"
#include "zui_fixture.h"

namespace {

std::string layoutPath() {
    const char* root = getenv("KIN_TEST_DATA");
    return std::string(root ? root : "tests") + "/vrmlib/zui/dialogs.zui";
}

class ZuiDialogTest : public ZuiTest {
  protected:
    void SetUp() override {
        ZuiTest::SetUp();
        dialogsOpen = 0;
    }
    void TearDown() override {
        ZuiTest::TearDown();
        dialogsOpen = 0;
        zMsgMutex = nullptr;
    }

    static void loadLayout() {
        ZUI::zuiExecuteFile(layoutPath().c_str(), nullptr);
        ASSERT_NE(ZUI::zuiFindByName("root/zuiDialog"), nullptr) << layoutPath();
        dropQueued();
    }

    // Dispatches until the queue is empty (deferred messages take a pass more).
    static void pump() {
        zMsgSetHandler("default", defaultDispatch);
        for (int i = 0; i < 5; i++) zMsgDispatch(0);
        zMsgSetHandler("default", nullptr);
    }

    static ZUI* find(const std::string& name) { return ZUI::zuiFindByName(name.c_str()); }
    static std::string prop(const std::string& name, const char* key) {
        ZUI* z = find(name);
        return z ? z->getS(key, "<absent>") : "<no widget>";
    }
};

// The one queued open message, taken out; the caller owns it.
ZHashTable* takeOpen() {
    std::vector<ZHashTable*> q = takeQueued();
    EXPECT_EQ(q.size(), 1u);
    if (q.empty()) return nullptr;
    for (size_t i = 1; i < q.size(); i++) delete q[i];
    return q[0];
}

}  // namespace

TEST_F(ZuiDialogTest, MessageBoxQueuesTheOpenMessage) {
    zuiMessageBox("Title", "it's \"quoted\"", 1, "type=MyOk", nullptr, nullptr, nullptr, "box1");
    ZHashTable* m = takeOpen();
    ASSERT_NE(m, nullptr);
    EXPECT_STREQ(m->getS("type"), "zuiDialogOpen");
    EXPECT_STREQ(m->getS("name"), "box1");
    EXPECT_STREQ(m->getS("dlgControlsName"), "messageBoxText");
    EXPECT_STREQ(m->getS("title"), "Title");
    EXPECT_EQ(m->getI("modal"), 1);
    EXPECT_STREQ(m->getS("okMsg"), "type=MyOk");
    EXPECT_FALSE(m->has("cancelMsg"));
    EXPECT_STREQ(m->getS("dlgParams"), "panelColor=zuiMessageDlgHilight");
    EXPECT_STREQ(m->getS("controlParams"), "panelColor=zuiMessagePanelHilight");
    EXPECT_STREQ(m->getS("dlgOKText"), "OK");
    EXPECT_STREQ(m->getS("dlgCancelText"), "Cancel");
    EXPECT_EQ(m->getI("clonedInterior"), 1);
    // The init message reads back to the text as given.
    ZHashTable init(64);
    init.putEncoded(m->getS("initMsg"));
    EXPECT_STREQ(init.getS("type"), "zuiMsgBoxInit");
    EXPECT_STREQ(init.getS("zuiTextName"), "messageBoxText");
    EXPECT_STREQ(init.getS("text"), "it's \"quoted\"");
    delete m;

    zuiMessageBox("T", "x", 0);
    m = takeOpen();
    EXPECT_STREQ(m->getS("dlgParams"), "panelColor=zuiMessageDlgDefault");
    EXPECT_STREQ(m->getS("controlParams"), "panelColor=zuiMessagePanelDefault");
    EXPECT_FALSE(m->has("name"));
    delete m;
}

TEST_F(ZuiDialogTest, BigTemplateForLongTextsOrOnRequest) {
    struct Case {
        std::string text;
        const char* controls;
    } cases[] = {
        {std::string(600, 'a'), "messageBoxTextDialogBig"},
        {std::string(512, 'a'), "messageBoxText"},
        {"Big Dialog", "messageBoxTextDialogBig"},
        {"short", "messageBoxText"},
    };
    for (const Case& c : cases) {
        zuiMessageBox("T", c.text.c_str());
        ZHashTable* m = takeOpen();
        EXPECT_STREQ(m->getS("dlgControlsName"), c.controls) << c.text.size();
        delete m;
    }
}

TEST_F(ZuiDialogTest, ButtonTextsByDefaultGivenOrEmpty) {
    struct Case {
        const char* given;
        const char* okExpected;   // null: key absent
    } cases[] = {{nullptr, "OK"}, {"Sure", "Sure"}, {"", nullptr}};
    for (const Case& c : cases) {
        zuiNamedDialog("d", "messageBoxText", "T", 0, "", nullptr, nullptr, nullptr, nullptr,
                       c.given, c.given, 0);
        ZHashTable* m = takeOpen();
        if (c.okExpected) {
            EXPECT_STREQ(m->getS("dlgOKText"), c.okExpected);
            EXPECT_STREQ(m->getS("dlgCancelText"), c.given ? c.given : "Cancel");
        } else {
            EXPECT_FALSE(m->has("dlgOKText"));
            EXPECT_FALSE(m->has("dlgCancelText"));
        }
        EXPECT_FALSE(m->has("okMsg"));
        EXPECT_FALSE(m->has("modal"));
        EXPECT_FALSE(m->has("initMsg"));
        delete m;
    }
}

TEST_F(ZuiDialogTest, MessageBoxIsBuiltShownAndClosedByOk) {
    ASSERT_NO_FATAL_FAILURE(loadLayout());
    static int oks = 0;
    oks = 0;
    zMsgSetHandler("MyOk", [](ZHashTable*) { oks++; });
    zuiMessageBox("Title", "hello", 1, "type=MyOk", nullptr, nullptr, nullptr, "box1");
    pump();
    ZUI* box = find("box1");
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->parent, find("root"));
    EXPECT_EQ(box->hidden, 0);
    EXPECT_EQ(prop("box1", "localName"), "zuiDialog");
    EXPECT_EQ(prop("box1/dlgTitle", "text"), "Title");
    EXPECT_EQ(prop("box1/dlgOK", "text"), "OK");
    EXPECT_EQ(find("box1/dlgCancel")->hidden, 1);
    EXPECT_EQ(prop("box1/messageBoxText", "text"), "hello");
    EXPECT_EQ(find("box1/messageBoxText")->hidden, 0);
    EXPECT_EQ(find("box1/messageBoxText")->parent, find("box1/dlgPanel"));
    EXPECT_EQ(prop("box1", "panelColor"), "zuiMessageDlgHilight");
    EXPECT_EQ(prop("box1/dlgPanel", "panelColor"), "zuiMessagePanelHilight");
    // The template itself is untouched.
    EXPECT_EQ(find("root/zuiDialog")->hidden, 1);
    ASSERT_EQ(ZUI::modalStackTop, 1);
    EXPECT_EQ(ZUI::modalStack[0], box);
    EXPECT_EQ(dialogsOpen, 1);
    EXPECT_FLOAT_EQ(box->translateX, 0);

    // Pressing OK queues the button's text: the close first, then the caller's message.
    std::string ok = prop("box1/dlgOK", "sendMsg");
    zMsgQueue("%s", ok.c_str());
    std::vector<ZHashTable*> q = takeQueued();
    ASSERT_EQ(q.size(), 2u);
    EXPECT_STREQ(q[0]->getS("type"), "zuiDialogClose");
    EXPECT_STREQ(q[0]->getS("dialogName"), "box1");
    EXPECT_STREQ(q[1]->getS("type"), "MyOk");
    for (ZHashTable* m : q) zMsgQueue(m);
    pump();
    zMsgSetHandler("MyOk", nullptr);
    EXPECT_EQ(oks, 1);
    EXPECT_EQ(find("box1"), nullptr);
    EXPECT_EQ(ZUI::modalStackTop, 0);
    EXPECT_EQ(dialogsOpen, 0);
}

TEST_F(ZuiDialogTest, CancelShownWithItsMessage) {
    ASSERT_NO_FATAL_FAILURE(loadLayout());
    zuiNamedDialog("d", "messageBoxText", "T", 0, "type=A", "type=B", nullptr, nullptr, nullptr,
                   nullptr, "No", 0);
    pump();
    ZUI* cancel = find("d/dlgCancel");
    ASSERT_NE(cancel, nullptr);
    EXPECT_EQ(cancel->hidden, 0);
    EXPECT_EQ(prop("d/dlgCancel", "text"), "No");
    EXPECT_EQ(prop("d/dlgCancel", "sendMsg"), "type=zuiDialogClose die=1 dialogName='d';type=B");
    // Without a copy the controls widget itself moves into the dialog.
    EXPECT_EQ(find("messageBoxTextTemplate")->parent, find("d/dlgPanel"));
}

TEST_F(ZuiDialogTest, BigFrameAndControlsSizes) {
    ASSERT_NO_FATAL_FAILURE(loadLayout());
    zuiMessageBox("T", "Big Dialog", 1, nullptr, nullptr, nullptr, nullptr, "big");
    zuiDialog("sizedControls", "T", 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
              nullptr, 1);
    pump();
    EXPECT_EQ(prop("big", "localName"), "zuiDialogBig");
    EXPECT_NE(find("big/messageBoxTextDialogBig"), nullptr);
    ZUI* sized = find("root/sizedControls");
    ASSERT_NE(sized, nullptr);
    ZUI* dialog = nullptr;
    for (ZUI* c = find("root")->headChild; c; c = c->nextSibling) {
        if (c != find("big") && c->isS("localName", "zuiDialog") && c != find("zuiDialogTemplate"))
            dialog = c;
    }
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(std::string(dialog->getS("layoutManual_w")), "300");
    EXPECT_EQ(std::string(dialog->getS("layoutManual_h")), "200");
}

TEST_F(ZuiDialogTest, OpenDialogsCascade) {
    ASSERT_NO_FATAL_FAILURE(loadLayout());
    const char* names[] = {"d1", "d2", "d3"};
    for (const char* n : names) {
        zuiNamedDialog(n, "messageBoxText", "T", 0, nullptr, nullptr, nullptr, nullptr, nullptr,
                       nullptr, nullptr, 1);
    }
    pump();
    EXPECT_EQ(dialogsOpen, 3);
    EXPECT_FLOAT_EQ(find("d1")->translateX, 0);
    EXPECT_FLOAT_EQ(find("d2")->translateX, 40);
    EXPECT_FLOAT_EQ(find("d3")->translateX, 60);
    // Not lifted: the layout puts each below the one before, and a lift would lay it over
    // the buttons of that one.
    EXPECT_FLOAT_EQ(find("d2")->translateY, 0);
    EXPECT_FLOAT_EQ(find("d3")->translateY, 0);
}

TEST_F(ZuiDialogTest, MissingTemplatesAreTraced) {
    testing::internal::CaptureStdout();
    zuiMessageBox("T", "x");
    pump();
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("ERROR: root/zuiDialog UI not found in zuiDialogOpen\n"), std::string::npos)
        << out;
    EXPECT_EQ(dialogsOpen, 0);

    ASSERT_NO_FATAL_FAILURE(loadLayout());
    testing::internal::CaptureStdout();
    zuiDialog("nowhere", "T", 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 1);
    pump();
    out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("ERROR: user-defined dialog controls nowhere not found in zuiDialogOpen\n"),
              std::string::npos)
        << out;
    EXPECT_EQ(dialogsOpen, 0);
}

TEST_F(ZuiDialogTest, ClosingANonModalDialogLeavesTheModalStack) {
    ASSERT_NO_FATAL_FAILURE(loadLayout());
    zuiMessageBox("T", "modal", 1, nullptr, nullptr, nullptr, nullptr, "modalBox");
    pump();
    zuiNamedDialog("plain", "messageBoxText", "T", 0, nullptr, nullptr, nullptr, nullptr, nullptr,
                   nullptr, nullptr, 1);
    pump();
    ASSERT_EQ(ZUI::modalStackTop, 1);
    EXPECT_EQ(dialogsOpen, 2);
    zMsgQueue("type=zuiDialogClose die=1 dialogName=plain");
    pump();
    EXPECT_EQ(find("plain"), nullptr);
    ASSERT_EQ(ZUI::modalStackTop, 1);
    EXPECT_EQ(ZUI::modalStack[0], find("modalBox"));
    EXPECT_EQ(dialogsOpen, 1);
    // A second close of the same dialog counts nothing.
    zMsgQueue("type=zuiDialogClose dialogName=modalBox");
    zMsgQueue("type=zuiDialogClose dialogName=modalBox");
    pump();
    EXPECT_EQ(dialogsOpen, 0);
    EXPECT_EQ(find("modalBox")->hidden, 1);
}

// Closed below another (its close queued before the box above it was answered), a modal
// dialog leaves the stack from where it stands; the one above stays on top.
TEST_F(ZuiDialogTest, ClosingAModalDialogBelowTheTopTakesItOffWhereItStands) {
    ASSERT_NO_FATAL_FAILURE(loadLayout());
    for (const char* name : {"a", "b", "c"}) {
        zuiMessageBox("T", name, 1, nullptr, nullptr, nullptr, nullptr, name);
        pump();
    }
    ASSERT_EQ(ZUI::modalStackTop, 3);
    zMsgQueue("type=zuiDialogClose die=1 dialogName=b");
    pump();
    EXPECT_EQ(find("b"), nullptr);
    ASSERT_EQ(ZUI::modalStackTop, 2);
    EXPECT_EQ(ZUI::modalStack[0], find("a"));
    EXPECT_EQ(ZUI::modalStack[1], find("c"));
    EXPECT_EQ(dialogsOpen, 2);
    zMsgQueue("type=zuiDialogClose die=1 dialogName=a");
    zMsgQueue("type=zuiDialogClose die=1 dialogName=c");
    pump();
    EXPECT_EQ(ZUI::modalStackTop, 0);
    EXPECT_EQ(dialogsOpen, 0);
}

// A named box asked for again while it is open (refusals sent faster than the user
// answers) stays one box on the modal stack, showing the latest title, text and answer;
// once closed, the name opens a new one. Unnamed boxes are one each, up to the stack's
// size, and those past it show without gating the window instead of ending the program.
TEST_F(ZuiDialogTest, NamedBoxAskedForAgainWhileOpenIsOneBox) {
    ASSERT_NO_FATAL_FAILURE(loadLayout());
    for (int i = 1; i <= 20; i++) {
        std::string text = "refusal " + std::to_string(i);
        std::string ok = "type=Seen" + std::to_string(i);
        zuiMessageBox(i < 20 ? "Invalid" : "Invalid Format", text.c_str(), 1, ok.c_str(), nullptr, nullptr, nullptr,
                      "oneBox");
    }
    pump();
    ASSERT_NE(find("oneBox"), nullptr);
    EXPECT_EQ(ZUI::modalStackTop, 1);
    EXPECT_EQ(dialogsOpen, 1);
    EXPECT_EQ(prop("oneBox/messageBoxText", "text"), "refusal 20");
    EXPECT_EQ(prop("oneBox/dlgTitle", "text"), "Invalid Format");
    EXPECT_NE(prop("oneBox/dlgOK", "sendMsg").find("type=Seen20"), std::string::npos);
    int boxes = 0;
    for (ZUI* z = find("root")->headChild; z; z = z->nextSibling) boxes += z->isS("localName", "zuiDialog") && !z->hidden;
    EXPECT_EQ(boxes, 1);

    // Closed, and asked for again before its end was dispatched: the old one goes first.
    zMsgQueue("type=zuiDialogClose die=1 dialogName=oneBox");
    zuiMessageBox("T", "again", 1, nullptr, nullptr, nullptr, nullptr, "oneBox");
    pump();
    ASSERT_NE(find("oneBox"), nullptr);
    EXPECT_EQ(prop("oneBox/messageBoxText", "text"), "again");
    EXPECT_EQ(ZUI::modalStackTop, 1);
    EXPECT_EQ(dialogsOpen, 1);

    for (int i = 0; i < ZUI_STACK_SIZE + 3; i++) zuiMessageBox("T", "unnamed", 1);
    pump();
    EXPECT_EQ(ZUI::modalStackTop, ZUI_STACK_SIZE);
    EXPECT_EQ(dialogsOpen, ZUI_STACK_SIZE + 4);
}

TEST_F(ZuiDialogTest, PredefinedDialogsAreShownAndCounted) {
    ASSERT_NO_FATAL_FAILURE(loadLayout());
    ZUI* pre = find("predefined");
    ZUI::orderBelow(pre, pre->parent->headChild);
    ASSERT_NE(pre->nextSibling, nullptr);
    zMsgDispatchNow(zHashTable("type=zuiPredefinedDialogOpen dialogName=predefined"));
    EXPECT_TRUE(takeQueued().empty());
    EXPECT_EQ(pre->hidden, 0);
    EXPECT_EQ(pre->nextSibling, nullptr) << "drawn under a sibling";
    ASSERT_EQ(ZUI::modalStackTop, 1);
    EXPECT_EQ(ZUI::modalStack[0], pre);
    EXPECT_EQ(dialogsOpen, 1);
    zMsgQueue("type=zuiDialogClose dialogName=predefined");
    pump();
    EXPECT_EQ(pre->hidden, 1);
    EXPECT_EQ(ZUI::modalStackTop, 0);
    EXPECT_EQ(dialogsOpen, 0);

    zMsgDispatchNow(zHashTable("type=zuiPredefinedDialogOpen dialogName=predefined focusName=x"));
    EXPECT_EQ(queuedSummary(), std::vector<std::string>{"ZUITakeFocus x -"});
    zMsgDispatchNow(zHashTable("type=zuiPredefinedDialogOpen dialogName=nobody"));
    EXPECT_EQ(ZUI::modalStackTop, 1);
}

// "zuiDialogClose" and "zuiPredefinedDialogOpen" name a dialog; any other widget named
// there (a part of the frame every box is cloned from, a part of an open box, the frame
// itself, the plug-in's view under the root) stays as it is: closed, every box opened
// after would lack it, and a closed plug-in view neither draws nor runs its plug-in's
// frame step (its simulations never ran again); opened, it would take every click. A
// dialog of the layout asked to end is hidden: it is opened again by its name.
TEST_F(ZuiDialogTest, OnlyDialogsAreClosedOrOpenedAndOnlyClonedOnesEnd) {
    ASSERT_NO_FATAL_FAILURE(loadLayout());
    ZUI::factory("pluginView", "ZUIPluginView")->attachTo(find("root"));
    zuiMessageBox("Open", "open", 1, nullptr, nullptr, nullptr, nullptr, "openBox");
    pump();
    ASSERT_NE(find("openBox"), nullptr);
    const std::string notDialogs[] = {find("zuiDialogTemplate/dlgTitle")->name, find("zuiDialogBigTemplate/dlgOK")->name,
                                      "zuiDialogTemplate", "zuiDialogBigTemplate", find("openBox/dlgOK")->name,
                                      "root", "pluginView"};
    for (const std::string& name : notDialogs) {
        SCOPED_TRACE(name);
        ZUI* z = find(name);
        ASSERT_NE(z, nullptr);
        int hidden = z->hidden;
        zMsgQueue("type=zuiDialogClose die=1 dialogName='%s'", name.c_str());
        zMsgQueue("type=zuiDialogClose dialogName='%s'", name.c_str());
        zMsgQueue("type=zuiPredefinedDialogOpen dialogName='%s'", name.c_str());
        pump();
        EXPECT_EQ(find(name), z);
        EXPECT_EQ(z->hidden, hidden);
        ASSERT_GE(ZUI::modalStackTop, 1);
        EXPECT_EQ(ZUI::modalStack[ZUI::modalStackTop - 1], find("openBox"));
    }
    EXPECT_EQ(dialogsOpen, 1);
    EXPECT_EQ(ZUI::modalStackTop, 1);
    zuiMessageBox("Later", "later", 1, nullptr, nullptr, nullptr, nullptr, "laterBox");
    zuiMessageBox("Later big", std::string(600, 'a').c_str(), 1, nullptr, nullptr, nullptr, nullptr, "laterBig");
    pump();
    EXPECT_EQ(prop("laterBox/dlgTitle", "text"), "Later");
    EXPECT_EQ(prop("laterBig/dlgTitle", "text"), "Later big");
    EXPECT_EQ(prop("laterBig/dlgOK", "text"), "OK");

    zMsgDispatchNow(zHashTable("type=zuiPredefinedDialogOpen dialogName=predefined"));
    zMsgQueue("type=zuiDialogClose die=1 dialogName=predefined");
    pump();
    ASSERT_NE(find("predefined"), nullptr);
    EXPECT_EQ(find("predefined")->hidden, 1);
    EXPECT_EQ(dialogsOpen, 3);
}

TEST_F(ZuiDialogTest, LongMessageBoxTextIsCut) {
    ASSERT_NO_FATAL_FAILURE(loadLayout());
    std::string text;
    while (text.size() < 5000) text += "a'b\"c\\d ";
    zuiMessageBox("T", text.c_str(), 1, nullptr, nullptr, nullptr, nullptr, "long");
    pump();
    EXPECT_EQ(prop("long/messageBoxTextDialogBig", "text"), text.substr(0, 2046));

    // A cut never splits a character of several bytes.
    std::string wide;
    while (wide.size() < 3000) wide += "\xC3\xA9";  // é
    zuiMessageBox("T", ("x" + wide).c_str(), 1, nullptr, nullptr, nullptr, nullptr, "wide");
    pump();
    std::string shown = prop("wide/messageBoxTextDialogBig", "text");
    EXPECT_EQ(shown.size(), 2045u);
    EXPECT_EQ(shown, ("x" + wide).substr(0, 2045));
}

TEST_F(ZuiDialogTest, ProgressBoxShowsCancelOnly) {
    ASSERT_NO_FATAL_FAILURE(loadLayout());
    zuiProgressBox("prog", "Working", "step 1", "type=Done", nullptr);
    pump();
    EXPECT_EQ(prop("prog/dlgOK", "text"), "");
    EXPECT_EQ(find("prog/dlgCancel")->hidden, 0);
    EXPECT_EQ(prop("prog/dlgCancel", "text"), "Cancel");
    EXPECT_NE(find("prog/progressBoxInsert"), nullptr);
}

TEST_F(ZuiDialogTest, MessageBoxesFromThreads) {
    zMsgMutex = msgQueueMutexFunc;
    const int threads = 4, each = 25;
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; t++) {
        workers.emplace_back([t] {
            for (int i = 0; i < each; i++) {
                std::string text = "worker " + std::to_string(t) + " box " + std::to_string(i);
                zuiMessageBox("T", text.c_str());
            }
        });
    }
    for (std::thread& w : workers) w.join();
    std::vector<ZHashTable*> q = takeQueued();
    ASSERT_EQ((int)q.size(), threads * each);
    for (ZHashTable* m : q) {
        ZHashTable init(64);
        init.putEncoded(m->getS("initMsg", ""));
        EXPECT_EQ(std::string(init.getS("text", "")).rfind("worker ", 0), 0u);
    }
    freeAll(q);
}

// The controls a dialog shows are moved into its panel; controls that hold the dialog's own
// frame (the root itself, or a widget above the templates) would make the tree a loop, in
// which every later walk of it runs forever. Such an open is refused and traced.
TEST_F(ZuiDialogTest, ControlsThatHoldTheDialogFrameAreRefused) {
    ASSERT_NO_FATAL_FAILURE(loadLayout());
    ZUI* root = find("root");
    for (const char* controls : {"root", "zuiDialogTemplate"}) {
        for (int cloned : {0, 1}) {
            testing::internal::CaptureStdout();
            zuiNamedDialog("loop", controls, "T", 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                           nullptr, cloned);
            pump();
            std::string out = testing::internal::GetCapturedStdout();
            EXPECT_EQ(root->parent, nullptr) << controls << " " << cloned;
            EXPECT_EQ(find("loop"), nullptr) << controls << " " << cloned;
            EXPECT_EQ(dialogsOpen, 0) << controls << " " << cloned;
            EXPECT_NE(out.find("hold the dialog frame"), std::string::npos) << out;
            ASSERT_NE(find("root/zuiDialog"), nullptr);
        }
    }
}

// A dialog asked to show a widget that some other part of the window built (a message can
// name any widget) neither takes it away nor copies it: the part that built it rebuilds it
// by name, and a moved widget of that name would end the program then; a copy keeps what
// binds the widget to the data it shows (a repository row's check box points into the
// row's record) after the part that built it has let that data go.
TEST_F(ZuiDialogTest, ControlsBuiltElsewhereAreNeitherMovedNorCopied) {
    ASSERT_NO_FATAL_FAILURE(loadLayout());
    ZUI* card = ZUI::factory("card", "ZUI");
    card->container = 1;
    card->attachTo(find("root"));
    ZUI* strip = make("strip", card);
    struct Case {
        int cloned;
        int opens;
    } cases[] = {{0, 0}, {1, 0}};
    for (const Case& c : cases) {
        testing::internal::CaptureStdout();
        zuiNamedDialog("borrow", "strip", "T", 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                       nullptr, c.cloned);
        pump();
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(strip->parent, card) << c.cloned;
        EXPECT_EQ(find("strip"), strip) << c.cloned;
        EXPECT_EQ(find("borrow") != nullptr, c.opens == 1) << c.cloned;
        EXPECT_EQ(dialogsOpen, c.opens) << c.cloned;
        EXPECT_EQ(out.find("belong to another part of the window") != std::string::npos, c.opens == 0) << out;
    }
    // What the layout lends stays lent as before, and its templates are cloned as before.
    zuiNamedDialog("lent", "messageBoxText", "T", 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                   nullptr, 0);
    pump();
    EXPECT_EQ(find("messageBoxTextTemplate")->parent, find("lent/dlgPanel"));
    zuiNamedDialog("copied", "progressBoxInsert", "T", 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                   nullptr, 1);
    pump();
    EXPECT_NE(find("copied"), nullptr);
    EXPECT_EQ(find("progressBoxInsertTemplate")->parent, find("root"));
}
