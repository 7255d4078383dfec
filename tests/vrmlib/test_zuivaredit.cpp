// The variable editor driven through the real handlers: drag editing against
// start x exp(d / step) and start + d x step computed here, the step keys, the
// scrolling bounds, its two messages, the option menu and direct entry.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "zglfont.h"
#include "zui_edit_input.h"
#include "zui_gl_fixture.h"
#include "zui_input.h"
#include "zuitexteditor.h"
#include "zuivaredit.h"
#include "zvars.h"

using namespace zuiedit;

namespace {

// zvars keeps the addresses of these three, so they live at file scope. Tests change them
// directly, and SetUp puts the start values back.
int tInt = 7;
double tDouble = 2.5;
float tFloat = 1.0f;

// Puts a 300 x 200 editor at (100, 100) with Vetest_int in row 0 and Vetest_double in row 1.
// Vetest_Float is registered but not listed, so that filling the list by pattern has something to
// add.
class VarEditTest : public ZuiGLTest {
  protected:
    ZUIVarEdit* ve = nullptr;
    // Line height as the editor reports it. rowY turns a row number into a window y with it, so it
    // must be read after the font is set.
    float L = 0;

    void SetUp() override {
        ZuiGLTest::SetUp();
        ASSERT_EQ(zglFontLoad("controls", kDejaVuSans, 12.f), 1);
        tInt = 7;
        tDouble = 2.5;
        tFloat = 1.0f;
        // The values above have to be set before this, because the value at registration becomes
        // the default that ResetAll restores. The order of the three calls is also what
        // sortViewByDeclOrder is checked against.
        zVarsAdd("Vetest_int", &tInt, -1000, 1000);
        zVarsAdd("Vetest_double", &tDouble, -1e38, 1e38);
        zVarsAdd("Vetest_Float", &tFloat, -1e38, 1e38);
        ve = (ZUIVarEdit*)place("ZUIVarEdit", "pluginVars", 100, 100, 300, 200);
        ve->putS("font", "controls");
        ve->addVar("Vetest_int");
        ve->addVar("Vetest_double");
        L = ve->getLineH();
        ASSERT_GT(L, 0);
    }
    // The base teardown runs first, so the variables are still registered while it works. The
    // shared prefix then removes all three names in one call.
    void TearDown() override {
        ZuiGLTest::TearDown();
        zVarsDel("Vetest_");
    }
    // Window y of the middle of a row (no scroll).
    int rowY(int row) { return (int)(100 + 200 - (row + 0.5f) * L); }
    // A press with modifiers at window (x, y).
    static void press(char which, int x, int y, int shift, int ctrl) {
        // The position goes both into the globals and into the message, so a handler reading
        // either one sees the same point.
        zMouseMsgX = x;
        zMouseMsgY = y;
        ZHashTable* m = zHashTable("type=MouseClick dir=D which=%c x=%d y=%d shift=%d ctrl=%d", which, x, y,
                                   shift, ctrl);
        ZUI::zuiDispatchTree(m);
        delete m;
    }
    // Hands the key straight to the editor instead of going through the tree. The point (200, 200)
    // lies inside the editor's rectangle.
    void wheel(const char* which) {
        ZHashTable* m = zHashTable("type=Key which=%s x=200 y=200", which);
        ve->dispatch(m);
        delete m;
    }
};

}  // namespace

// Starting from 7.4 instead of 7 makes an int react to small moves. With d = 1, 7.4 x exp(0.02) =
// 7.55 rounds to 8, where 7 x exp(0.02) = 7.14 would stay at 7. With d = 0, 7.4 still rounds to 7,
// so a press without movement changes nothing.
TEST_F(VarEditTest, IntDragStartsAtValuePlusFourTenths) {
    for (int d : {0, 1, -10, 60}) {
        tInt = 7;
        press('L', 150, rowY(0), 0, 0);
        zuiinput::drag(150, rowY(0) + d, 1, 0);
        EXPECT_EQ(tInt, (int)floor(7.4 * exp(d / 50.0) + 0.5)) << d;
        zuiinput::click('L', 'U', 150, rowY(0) + d);
    }
    // The release has to clear the selection, or later mouse moves could still be taken as a drag
    // of that row.
    EXPECT_EQ(ve->selectedRow, -1);
    dropQueued();
}

// With a step of 1 a pixel adds 1: 2.5 + 10 = 12.5, 2.5 - 5 = -2.5 and 7 + 10 = 17. The second
// case crosses zero, which the exponential drag cannot do because it only multiplies.
TEST_F(VarEditTest, CtrlDragIsLinear) {
    struct Case {
        int row, d;
        double expected;
    };
    for (Case c : {Case{1, 10, 12.5}, Case{1, -5, -2.5}, Case{0, 10, 17}}) {
        tInt = 7;
        tDouble = 2.5;
        press('L', 150, rowY(c.row), 0, 1);
        // The press alone selects the linear mode, before the mouse has moved.
        EXPECT_EQ(ve->linear, 1);
        zuiinput::drag(150, rowY(c.row) + c.d, 1, 0);
        zuiinput::click('L', 'U', 150, rowY(c.row) + c.d);
        // Row 0 is the int and row 1 the double. The expected results are exact in binary, so
        // plain equality is enough.
        EXPECT_EQ(c.row ? tDouble : (double)tInt, c.expected) << c.row << " " << c.d;
    }
    // Without ctrl the double moves exponentially by its step of 50.
    tDouble = 2.5;
    press('L', 150, rowY(1), 0, 0);
    zuiinput::drag(150, rowY(1) + 25, 1, 0);
    EXPECT_DOUBLE_EQ(tDouble, 2.5 * exp(0.5));
    zuiinput::click('L', 'U', 150, rowY(1) + 25);
    dropQueued();
}

// A move queues a changing message that carries the value before that move, and the release queues
// one done message with the final value. Two moves of one pixel take 0.1 to 1.1 and then 2.1, so
// three messages are expected with 0.1, 1.1 and the final value.
TEST_F(VarEditTest, ChangingAndDoneMessages) {
    tDouble = 0.1;
    press('L', 150, rowY(1), 0, 1);
    zuiinput::drag(150, rowY(1) + 1, 1, 0);
    zuiinput::drag(150, rowY(1) + 2, 1, 0);
    zuiinput::click('L', 'U', 150, rowY(1) + 2);
    std::vector<ZHashTable*> msgs = takeQueued();
    ASSERT_EQ(msgs.size(), 3u);
    EXPECT_STREQ(msgs[0]->getS("type"), "ZUIVarEdit_VarChanging");
    // Compared exactly although 0.1 has no finite binary form, so the text in val must carry
    // enough digits for strtod to return the same double.
    EXPECT_EQ(strtod(msgs[0]->getS("val"), nullptr), 0.1);  // the value before the step
    EXPECT_EQ(strtod(msgs[1]->getS("val"), nullptr), 1.1);
    EXPECT_STREQ(msgs[2]->getS("type"), "ZUIVarEdit_VarDoneChange");
    EXPECT_STREQ(msgs[2]->getS("key"), "Vetest_double");
    EXPECT_STREQ(msgs[2]->getS("fromZUI"), "pluginVars");
    EXPECT_EQ(strtod(msgs[2]->getS("val"), nullptr), tDouble);
    freeAll(msgs);
    // "sendMsg" replaces the change message.
    ve->putS("sendMsg", "type=MyChange");
    press('L', 150, rowY(1), 0, 0);
    zuiinput::drag(150, rowY(1) + 3, 1, 0);
    zuiinput::click('L', 'U', 150, rowY(1) + 3);
    msgs = takeQueued();
    // One move and one release give two messages. Only the first takes its type from sendMsg.
    ASSERT_EQ(msgs.size(), 2u);
    EXPECT_STREQ(msgs[0]->getS("type"), "MyChange");
    freeAll(msgs);
}

// A left click doubles the step and a right click halves it: 1, 2, 4 and back to 2. The variable
// must keep its value, since these presses adjust the step and do not start an edit.
TEST_F(VarEditTest, CtrlShiftClicksDoubleAndHalveTheLinearStep) {
    ZVarPtr* v = zVarsLookup("Vetest_double");
    v->linStep = 1;
    press('L', 150, rowY(1), 1, 1);
    press('L', 150, rowY(1), 1, 1);
    EXPECT_EQ(v->linStep, 4);
    press('R', 150, rowY(1), 1, 1);
    EXPECT_EQ(v->linStep, 2);
    EXPECT_EQ(tDouble, 2.5);
    dropQueued();
}

TEST_F(VarEditTest, ScrollingStaysWithinItsBounds) {
    // The upper bound follows the number of registered variables, not the two rows that this
    // editor lists.
    int V = zVarsCount();
    for (int i = 0; i < 20; i++) wheel("wheelforward");
    EXPECT_EQ(ve->getI("scroll"), -10);
    // The limit of 200 notches ends the loop even if the scroll stops short of the bound, so the
    // check below fails instead of the test hanging.
    for (int i = 0; i < 200 && ve->getI("scroll") < V - 5; i++) wheel("wheelbackward");
    EXPECT_EQ(ve->getI("scroll"), V - 5);
    wheel("wheelbackward");
    EXPECT_EQ(ve->getI("scroll"), V - 5);
    // A right-button drag: one row per line height, bounded the same way.
    ve->putI("scroll", 0);
    press('R', 150, 200, 0, 0);
    // The extra pixel makes up for the cast. With L = 15.5, three lines are 46.5 pixels and would
    // be cut to 46, just short of the third row, while 47.5 is cut to 47.
    zuiinput::drag(150, 200 + (int)(3 * L + 1), 0, 1);
    // With few variables registered V - 5 can be below 3, and then the bound decides.
    EXPECT_EQ(ve->getI("scroll"), std::min(3, V - 5));
    // Forty lines down reach beyond -10, and V + 20 lines up reach beyond V - 5, so both drags
    // must end exactly on a bound.
    zuiinput::drag(150, 200 - (int)(40 * L), 0, 1);
    EXPECT_EQ(ve->getI("scroll"), -10);
    zuiinput::drag(150, 200 + (int)((V + 20) * L), 0, 1);
    EXPECT_EQ(ve->getI("scroll"), V - 5);
    zuiinput::click('R', 'U', 150, 200);
    dropQueued();
}

TEST_F(VarEditTest, ListFilledByPatternAndSorted) {
    ve->clearView();
    ZHashTable* m = zHashTable("type=ZUIVarEdit_Add regexp='^Vetest_' toZUI=pluginVars");
    ZUI::zuiDispatchTree(m);
    delete m;
    std::vector<std::string> byOrder = {"Vetest_int", "Vetest_double", "Vetest_Float"};
    // The order in which the pattern adds names is not part of the check, so both lists are sorted
    // before they are compared.
    std::vector<std::string> got = ve->names;
    std::sort(got.begin(), got.end());
    std::vector<std::string> expect = byOrder;
    std::sort(expect.begin(), expect.end());
    EXPECT_EQ(got, expect);
    ve->sortViewByName();
    // Sorting by name ignores case. In plain byte order the capital F would put Vetest_Float
    // first.
    EXPECT_EQ(ve->names, (std::vector<std::string>{"Vetest_double", "Vetest_Float", "Vetest_int"}));
    ve->sortViewByDeclOrder();
    EXPECT_EQ(ve->names, byOrder);
    m = zHashTable("type=ZUIVarEdit_Clear toZUI=pluginVars");
    ZUI::zuiDispatchTree(m);
    delete m;
    EXPECT_TRUE(ve->names.empty());
}

// The defaults 7 and 2.5 are the values the variables had when SetUp registered them. Vetest_gone
// is listed without being registered and takes row 2, below the two rows of the fixture.
TEST_F(VarEditTest, ResetAllAndUnregisteredNames) {
    tInt = 99;
    tDouble = 8;
    ve->addVar("Vetest_gone");
    ZHashTable* m = zHashTable("type=ZUIVarEdit_ResetAll toZUI=pluginVars");
    ZUI::zuiDispatchTree(m);
    delete m;
    EXPECT_EQ(tInt, 7);
    EXPECT_EQ(tDouble, 2.5);
    // A listed name that is no variable is drawn and ignored by clicks.
    std::vector<GLFeedbackPrim> prims = draw(ve);
    EXPECT_FALSE(prims.empty());
    EXPECT_EQ(ve->getSelectedVar(2), nullptr);
    press('L', 150, rowY(2), 0, 0);
    zuiinput::drag(150, rowY(2) + 10, 1, 0);
    zuiinput::click('L', 'U', 150, rowY(2) + 10);
    // Not even a done message may follow the release, since no variable was being edited.
    EXPECT_TRUE(pumpKeep().empty());
}

namespace {

// Collects the direct children in sibling order. The pointers are borrowed from the tree and go
// stale once a child is destroyed.
std::vector<ZUI*> children(ZUI* z) {
    std::vector<ZUI*> out;
    for (ZUI* c = z->headChild; c; c = c->nextSibling) out.push_back(c);
    return out;
}

}  // namespace

// Follows the option menu through its whole life: a shift-click on row 1 opens it, a shift-click
// on row 0 replaces it, numbers are typed into its entry field, and Done closes it. The steps
// build on one another, so their order matters.
TEST_F(VarEditTest, OptionMenuButtonsAndDirectEntry) {
    root->putS("*font", "controls");  // the screen's font, inherited by the menu
    press('L', 150, rowY(1), 1, 0);
    std::vector<ZHashTable*> msgs = pumpKeep();
    EXPECT_TRUE(msgs.empty());
    ZUI* menu = ZUI::zuiFindByName("varEditOptMenu");
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(ve->optionMenuOpen, 1);
    std::vector<std::string> texts, sends;
    ZUITextEditor* entry = nullptr;
    for (ZUI* c : children(menu)) {
        // The empty default covers children that lack the attribute, since a std::string must not
        // be built from a null pointer.
        texts.push_back(c->getS("text", ""));
        sends.push_back(c->getS("sendMsg", ""));
        if (dynamic_cast<ZUITextEditor*>(c)) entry = (ZUITextEditor*)c;
    }
    ASSERT_EQ(texts.size(), 8u);
    // Children may be kept first-to-last or last-to-first; compare as sets of pairs.
    std::vector<std::pair<std::string, std::string>> pairs;
    // Label and message are joined before sorting, so a button with the right label but another
    // button's message is caught.
    for (size_t i = 0; i < texts.size(); i++) pairs.push_back({texts[i], sends[i]});
    std::sort(pairs.begin(), pairs.end());
    std::vector<std::pair<std::string, std::string>> expected = {
        {"+", "type=SetVar key=Vetest_double delta=+1"},
        {"-", "type=SetVar key=Vetest_double delta=-1"},
        {"0", "type=SetVar key=Vetest_double val=0"},
        {"1", "type=SetVar key=Vetest_double val=1"},
        {"2.50e+00", "type=ZUIVarEdit_CreateOptionMenuDirectEntry toZUI=pluginVars key=Vetest_double"},
        {"Done", "type=ZUIVarEdit_CreateOptionMenuDone toZUI=pluginVars; type=ZUIDie toZUI=varEditOptMenu"},
        {"Neg", "type=SetVar key=Vetest_double scale=-1"},
        {"Reset", "type=SetVar key=Vetest_double reset=1"},
    };
    EXPECT_EQ(pairs, expected);
    ASSERT_NE(entry, nullptr);

    // A second shift-click while the menu is open replaces it.
    press('L', 150, rowY(0), 1, 0);
    msgs = pumpKeep();
    freeAll(msgs);
    menu = ZUI::zuiFindByName("varEditOptMenu");
    ASSERT_NE(menu, nullptr);
    int menus = 0;
    for (ZUI* c : children(root)) menus += c == menu;
    EXPECT_EQ(menus, 1);
    // The entry found earlier belonged to the replaced menu, so the pointer has to be fetched
    // again. Its text 7.00e+00 shows that the new menu edits the int of row 0.
    for (ZUI* c : children(menu)) {
        if (dynamic_cast<ZUITextEditor*>(c)) entry = (ZUITextEditor*)c;
    }
    EXPECT_STREQ(entry->text(), "7.00e+00");
    // Requests a layout and runs an update at once, so that the entry has its height when h is
    // read.
    ZUI::zuiLayoutRequest = 1;
    ZUI::zuiUpdate(ZUI::zuiTime);
    dropQueued();
    EXPECT_GT(entry->h, 6);

    // Direct entry: a number is sent exactly, text that is no number is refused.
    struct Case {
        const char* typed;
        int sent;
        double val;
    };
    // Both numbers would suffer in the three-digit form the field displays: 0.30000000000000004
    // would become 3.00e-01. The message must carry what was typed, and it does so even for an int
    // variable, since no rounding happens at this stage.
    for (Case c : {Case{"1e-7", 1, 1e-7}, Case{"0.30000000000000004", 1, 0.30000000000000004},
                   Case{"abc", 0, 0}}) {
        ZHashTable* f = zHashTable("type=ZUITakeFocus toZUI=%s", entry->name);
        ZUI::zuiDispatchTree(f);
        delete f;
        dropQueued();
        // The length is taken once before the loop, because the text gets shorter with each
        // backspace.
        int n = (int)strlen(entry->text());
        for (int i = 0; i < n; i++) key("backspace");
        type(c.typed);
        key("\n");
        msgs = pumpKeep();
        ASSERT_EQ(msgs.size(), (size_t)c.sent) << c.typed;
        if (c.sent) {
            EXPECT_STREQ(msgs[0]->getS("type"), "SetVar");
            EXPECT_STREQ(msgs[0]->getS("key"), "Vetest_int");
            EXPECT_EQ(strtod(msgs[0]->getS("val"), nullptr), c.val);
        }
        freeAll(msgs);
    }

    // Done closes the menu and the editor forgets the row.
    zMsgQueue("type=ZUIVarEdit_CreateOptionMenuDone toZUI=pluginVars; type=ZUIDie toZUI=varEditOptMenu");
    // The queued line holds the two messages of the Done button, split by the semicolon: the first
    // tells the editor that the menu is finished, the second destroys the menu.
    msgs = pumpKeep();
    freeAll(msgs);
    EXPECT_EQ(ZUI::zuiFindByName("varEditOptMenu"), nullptr);
    EXPECT_EQ(ve->optionMenuOpen, 0);
    EXPECT_EQ(ve->selectedRow, -1);
}
