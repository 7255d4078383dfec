// Buttons, check boxes, radio and tab buttons driven by synthetic clicks, drags
// and keys: the messages they queue and in which order, their selection
// bindings, and their natural sizes.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "zglfont.h"
#include "ztime.h"
#include "zui_fixture.h"
#include "zui_gl_fixture.h"
#include "zui_input.h"
#include "zuibutton.h"
#include "zvars.h"

using namespace zuiinput;
using Types = std::vector<std::string>;

namespace {

// The fixture puts widgets at known places, so that a synthetic click at a point such as (20, 20)
// hits the one placed at (10, 10).
class ButtonTest : public ZuiRootTest {
  protected:
    // A widget of the class at (x, y) of size 100 x 30 under parent (root when null).
    template <class T = ZUIButton>
    T* make(const char* cls, const char* name, float x, float y, ZUI* parent = nullptr) {
        // The cast is unchecked: T has to be the C++ class that the factory makes for cls.
        return (T*)place(cls, name, x, y, 100, 30, parent);
    }

    // A full click: press and release at the same point.
    static Types clickAt(int x, int y, char which = 'L') {
        // Clicks act on the widget at once and pump then returns the types of the queued messages
        // in order. Messages left over from earlier steps would show up in the result too, so a
        // test has to pump them away first.
        click(which, 'D', x, y);
        click(which, 'U', x, y);
        return pump();
    }
};

}  // namespace

// Two kinds of message are told apart. sendMsg goes out with each completed click; the select and
// unselect messages go out from checkSendSelectedMsg, which compares the state with the one it
// announced last.
TEST_F(ButtonTest, ToggleClickedTwiceSendsTwiceAndAnnouncesAtTheRedraws) {
    ZUIButton* b = make("ZUIButton", "b", 10, 10);
    b->putI("toggle", 1);
    b->putS("sendMsg", "type=Clicked");
    b->putS("sendMsgOnSelect", "type=Sel");
    b->putS("sendMsgOnUnselect", "type=Unsel");
    b->checkSendSelectedMsg();
    EXPECT_EQ(pump(), Types{"Unsel"}) << "a fresh button announces its state once";
    EXPECT_EQ(clickAt(20, 20), Types{"Clicked"});
    EXPECT_EQ(b->getSelected(0), 1);
    // The second call finds the state already announced and stays silent, so a button that is
    // redrawn many times still sends a single message per change.
    b->checkSendSelectedMsg();
    b->checkSendSelectedMsg();
    EXPECT_EQ(pump(), Types{"Sel"});
    EXPECT_EQ(clickAt(20, 20), Types{"Clicked"});
    EXPECT_EQ(b->getSelected(0), 0);
    b->checkSendSelectedMsg();
    EXPECT_EQ(pump(), Types{"Unsel"});
}

TEST_F(ButtonTest, SelectedStickyToggleStaysSelectedAndSendsNothing) {
    ZUIButton* b = make("ZUIButton", "b", 10, 10);
    b->putI("toggle", 1);
    b->putI("sticky", 1);
    b->putS("sendMsg", "type=Clicked");
    EXPECT_EQ(clickAt(20, 20), Types{"Clicked"}) << "an unselected sticky toggle is selected";
    EXPECT_EQ(b->getSelected(0), 1);
    // The second click would turn a plain toggle off. Sticky blocks that, and the click's own
    // sendMsg is held back along with it.
    EXPECT_EQ(clickAt(20, 20), Types{});
    EXPECT_EQ(b->getSelected(0), 1);
}

// The button covers x from 10 to 110 and y from 10 to 40, so (300, 300) is outside. Leaving it
// while held sends Up and coming back sends Down again; Clicked comes only from a release inside
// and goes ahead of the final Up.
TEST_F(ButtonTest, PressDragAndReleaseGiveTheMessageOrder) {
    struct Case {
        const char* what;
        std::vector<std::pair<int, int>> moves;  // pointer positions while held
        int releaseX, releaseY;
        Types expected;
    } cases[] = {
        {"click", {}, 20, 20, {"Down", "Clicked", "Up"}},
        {"drag off and release outside", {{300, 300}}, 300, 300, {"Down", "Up"}},
        {"off and back, release inside", {{300, 300}, {30, 20}}, 30, 20,
         {"Down", "Up", "Down", "Clicked", "Up"}},
    };
    for (const Case& c : cases) {
        ZUIButton* b = make("ZUIButton", "b", 10, 10);
        b->putS("sendMsg", "type=Clicked");
        b->putS("sendMsgOnDown", "type=Down");
        b->putS("sendMsgOnUp", "type=Up");
        Types got;
        click('L', 'D', 20, 20);
        for (auto& m : c.moves) {
            // The queue is emptied after each move, so the messages are gathered in the order the
            // pointer caused them. The first round also picks up the Down of the press.
            drag(m.first, m.second, 1, 0);
            for (auto& t : pump()) got.push_back(t);
        }
        click('L', 'U', c.releaseX, c.releaseY);
        for (auto& t : pump()) got.push_back(t);
        EXPECT_EQ(got, c.expected) << c.what;
        EXPECT_EQ(b->getI("pressed", 0), 0) << c.what;
        // Every way of ending the press has to give the mouse back; a drag still held would send
        // the next case's events to this button.
        EXPECT_FALSE(zMouseMsgIsExclusiveDrag()) << c.what;
        // The next case makes another widget named b, and a duplicate name ends the program, so
        // this one has to be gone first. The last pump throws away whatever its end has queued.
        b->die();
        ZUI::zuiGarbageCollect();
        pump();
    }
}

// A disabled button takes neither clicks nor its key. It still listens to messages, since
// otherwise ZUIEnable could not bring it back, but only to one that names it in toZUI.
TEST_F(ButtonTest, DisabledButtonIgnoresClicksAndKeysButObeysEnable) {
    ZUIButton* b = make("ZUIButton", "b", 10, 10);
    b->putI("disabled", 1);
    b->putS("keyBinding", "a");
    b->putS("sendMsg", "type=Clicked");
    EXPECT_EQ(clickAt(20, 20), Types{});
    key("a");
    EXPECT_EQ(pump(), Types{});
    dispatchText("type=ZUIEnable");
    EXPECT_EQ(b->getI("disabled", 0), 1) << "an unaddressed enable is ignored";
    dispatchText("type=ZUIEnable toZUI=b");
    EXPECT_EQ(b->getI("disabled", 0), 0);
    EXPECT_EQ(clickAt(20, 20), Types{"Clicked"});
    key("A");
    EXPECT_EQ(pump(), Types{"Clicked"}) << "bindings ignore case";
}

namespace {

// The time is in microseconds and moves only when a test adds to it, so guard times are checked
// without waiting.
long long scriptedMicros = 1000000000000LL;
long long scriptedClock() { return scriptedMicros; }

}  // namespace

// A button that took the place of another takes no press until its guard time: the press
// is taken (nothing under it sees it) and dropped; a press after it acts.
TEST_F(ButtonTest, PressBeforeItsGuardTimeIsDropped) {
    // Both clock sources are set to the scripted one, so zTimeNow in the test and the time the
    // button reads come from the same counter.
    zTimeSetClockSource(scriptedClock, scriptedClock);
    ZUIButton* b = make("ZUIButton", "b", 10, 10);
    b->putS("sendMsg", "type=Clicked");
    // The guard ends half a second from now. The clicks come at 0, 0.4 and 0.6 seconds: the first
    // two are dropped and the third acts.
    b->putD("ignorePressUntil", zTimeNow() + 0.5);
    EXPECT_EQ(clickAt(20, 20), Types{});
    EXPECT_EQ(b->getI("pressed", 0), 0);
    scriptedMicros += 400000;
    EXPECT_EQ(clickAt(20, 20), Types{});
    scriptedMicros += 200000;
    EXPECT_EQ(clickAt(20, 20), Types{"Clicked"});
    // Taken off again at the end, so that later tests in the same process do not run on a clock
    // that stands still.
    zTimeSetClockSource(nullptr, nullptr);
}

// A select message without toZUI would otherwise reach every button at once. Addressed, ZUISelect
// and ZUIDeselect set the state directly, whether or not the button is a toggle.
TEST_F(ButtonTest, SelectActsOnlyWhenAddressed) {
    ZUIButton* b = make("ZUIButton", "b", 10, 10);
    dispatchText("type=ZUISelect");
    EXPECT_EQ(b->getSelected(0), 0);
    dispatchText("type=ZUISelect toZUI=b");
    EXPECT_EQ(b->getSelected(0), 1);
    dispatchText("type=ZUIDeselect toZUI=b");
    EXPECT_EQ(b->getSelected(0), 0);
}

// The dot separates the keys of a sequence. The first key moves keyState to 1 and puts the button
// on the modal key list; any second key, right or wrong, sets keyState back to 0 and takes it off
// the list.
TEST_F(ButtonTest, KeySequenceFiresOnlyAfterBothKeysInOrder) {
    ZUIButton* b = make("ZUIButton", "b", 10, 10);
    b->putS("keyBinding", "5.1");
    b->putS("sendMsg", "type=Clicked");
    key("5");
    EXPECT_EQ(b->getI("keyState", 0), 1);
    // The list head is null when no binding is held, so it is tested before the widget is read
    // from it; a missing binding then fails the check instead of crashing the test.
    EXPECT_EQ(ZUI::headModalKeyBinding ? ZUI::headModalKeyBinding->zui : nullptr, b);
    key("2");
    EXPECT_EQ(b->getI("keyState", 0), 0) << "a wrong second key resets the sequence";
    EXPECT_EQ(ZUI::headModalKeyBinding, nullptr);
    EXPECT_EQ(pump(), Types{});
    key("1");
    EXPECT_EQ(pump(), Types{}) << "the second key alone does nothing";
    key("5");
    key("1");
    EXPECT_EQ(pump(), Types{"Clicked"});
    EXPECT_EQ(b->getI("keyState", 0), 0);
    EXPECT_EQ(ZUI::headModalKeyBinding, nullptr);
    // The label joins the keys without the dot, so the binding "5.1" is shown as 51.
    EXPECT_EQ(b->keyLabel(), " (51)");
}

// The state can live in three places, looked up in this order: the variable named by selectedVar,
// the int behind selectedPtr, and the button's own "selected" property.
TEST_F(ButtonTest, SelectionBindingsInTheirOrder) {
    static int tweak = 0;
    zVarsAdd("ButtonTest_tweak", &tweak, 0, 10);
    ZUIButton* b = make("ZUIButton", "b", 10, 10);
    int data = 7;
    b->putI("selected", 3);
    EXPECT_EQ(b->getSelected(0), 3);
    b->putP("selectedPtr", &data);
    EXPECT_EQ(b->getSelected(0), 7) << "pointer values are returned unchanged";
    EXPECT_EQ(b->getSelected(1), 7);
    // With a second argument of 1 the value is reduced to 0 or 1 before it is stored, so 5 is
    // written as 1. With 0, as further down, 4 is stored as 4.
    b->setSelected(5, 1);
    EXPECT_EQ(data, 1);
    b->putS("selectedVar", "ButtonTest_noSuchVariable");
    EXPECT_EQ(b->getSelected(0), 1) << "an unknown variable falls through to the pointer";
    // Reading and writing differ for an unknown variable: the read falls back to the pointer,
    // while the write is dropped, so data keeps its 1.
    b->setSelected(0, 0);
    EXPECT_EQ(data, 1) << "and takes no writes";
    b->putS("selectedVar", "ButtonTest_tweak");
    b->setSelected(4, 0);
    EXPECT_EQ(tweak, 4);
    EXPECT_EQ(b->getSelected(0), 4);
    // An argument of 1 turns a variable's 4 into 1, whereas the pointer's 7 came back as 7 for
    // both arguments.
    EXPECT_EQ(b->getSelected(1), 1);
    // The registration holds the address of tweak, so it is removed when the test is done with it.
    zVarsDel("ButtonTest_tweak");
}

// Unlike a button, a check box changes on the press and not on the release, and it never sends its
// sendMsg here. A right click has a message of its own and leaves the state alone; a disabled box
// ignores the press.
TEST_F(ButtonTest, CheckBoxFlipsOnPressAndSendsOnlyThroughSelectMessages) {
    ZUICheck* c = make<ZUICheck>("ZUICheck", "c", 10, 10);
    c->putS("sendMsg", "type=Clicked");
    c->putS("sendMsgOnRightClick", "type=Right");
    EXPECT_EQ(c->getI("zuiCheckExtraH", 0), 5);
    click('L', 'D', 20, 20);
    EXPECT_EQ(c->getSelected(0), 1) << "the press itself flips";
    click('L', 'U', 20, 20);
    EXPECT_EQ(pump(), Types{});
    EXPECT_EQ(clickAt(20, 20, 'R'), Types{"Right"});
    EXPECT_EQ(c->getSelected(0), 1);
    c->putI("disabled", 1);
    EXPECT_EQ(clickAt(20, 20), Types{});
    EXPECT_EQ(c->getSelected(0), 1);
}

// A radio button can be turned off only by another one. The siblings have been cleared by the time
// the newly selected button has run checkSendSelectedMsg, so r1 is read after that call and not
// right after the click.
TEST_F(ButtonTest, RadioButtonStaysSelectedAndClearsItsSiblings) {
    ZUIRadioButton* r1 = make<ZUIRadioButton>("ZUIRadioButton", "r1", 10, 10);
    ZUIRadioButton* r2 = make<ZUIRadioButton>("ZUIRadioButton", "r2", 10, 50);
    ZUICheck* other = make<ZUICheck>("ZUICheck", "other", 10, 90);
    EXPECT_EQ(r1->getI("circularButton", 0), 1);
    other->putI("selected", 1);
    r1->putI("selected", 1);
    clickAt(20, 20);
    EXPECT_EQ(r1->getSelected(0), 1) << "clicking a selected radio button leaves it selected";
    r1->checkSendSelectedMsg();
    // The point lies in r2, which covers y from 50 to 80. The check box named other has the same
    // parent and is selected too, to show that the clearing goes by class.
    clickAt(20, 60);
    EXPECT_EQ(r2->getSelected(0), 1);
    r2->checkSendSelectedMsg();
    EXPECT_EQ(r1->getI("selected", -1), 0);
    EXPECT_EQ(other->getI("selected", -1), 1) << "only radio buttons are cleared";
}

// A left click steps forward and wraps at stateCount: with 3 states, 0 goes to 1, 2, 0 and 1. A
// right click steps back, from 1 to 0.
TEST_F(ButtonTest, CheckMultiCyclesThroughItsStates) {
    ZUICheckMulti* m = make<ZUICheckMulti>("ZUICheckMulti", "m", 10, 10);
    m->putI("stateCount", 3);
    m->putS("sendMsgOnSelect", "type=Sel");
    EXPECT_EQ(m->getI("zuiCheckExtraH", -1), 0);
    std::vector<int> states;
    for (int i = 0; i < 4; i++) {
        clickAt(20, 20);
        states.push_back(m->getSelected(0));
    }
    EXPECT_EQ(states, (std::vector<int>{1, 2, 0, 1}));
    clickAt(20, 20, 'R');
    EXPECT_EQ(m->getSelected(0), 0);
    m->putI("selected", 2);
    // The clicks changed the state without announcing it, so this is the first announcement: the
    // message carries the new state 2 and a lastSelected of -1, which stands for no earlier one.
    m->checkSendSelectedMsg();
    std::vector<ZHashTable*> q = takeQueued();
    ASSERT_EQ(q.size(), 1u);
    EXPECT_STREQ(q[0]->getS("type", ""), "Sel");
    EXPECT_EQ(q[0]->getI("selected", 0), 2);
    EXPECT_EQ(q[0]->getI("lastSelected", 0), -1);
    freeAll(q);
}

TEST_F(ButtonTest, CheckMultiIgnoresClicksWhileDisabledAndSurvivesNoStates) {
    ZUICheckMulti* m = make<ZUICheckMulti>("ZUICheckMulti", "m", 10, 10);
    m->putI("disabled", 1);
    clickAt(20, 20);
    EXPECT_EQ(m->getSelected(0), 0);
    m->putI("disabled", 0);
    // With a count of 0 the step has nowhere to go and the state stays 0, as it would with a
    // single state.
    m->putI("stateCount", 0);
    clickAt(20, 20);
    EXPECT_EQ(m->getSelected(0), 0) << "no state count is one state";
}

// A tab and its page are tied by an equal slavePanel number and not by name or position. The
// buttons sit in a bar inside the tab panel, while the pages are children of the tab panel itself.
TEST_F(ButtonTest, TabButtonShowsItsPageAndHidesTheOthers) {
    ZUI* tabs = ZUI::factory("tabs", "ZUITabPanel");
    tabs->attachTo(root);
    tabs->w = 400;
    tabs->h = 300;
    ZUI* bar = ZUI::factory("bar", "ZUIPanel");
    bar->attachTo(tabs);
    bar->w = 400;
    bar->h = 40;
    ZUITabButton* t1 = make<ZUITabButton>("ZUITabButton", "t1", 0, 0, bar);
    ZUITabButton* t2 = make<ZUITabButton>("ZUITabButton", "t2", 110, 0, bar);
    t1->putI("slavePanel", 1);
    t2->putI("slavePanel", 2);
    t2->putS("group", "g");
    ZUI* p1 = ZUI::factory("p1", "ZUIPanel");
    ZUI* p2 = ZUI::factory("p2", "ZUIPanel");
    p1->attachTo(tabs);
    p2->attachTo(tabs);
    p1->putI("slavePanel", 1);
    p2->putI("slavePanel", 2);
    p2->hidden = 1;
    // This button is outside the tab panel and shares only the group name with t2, so its
    // deselection shows that a group is not bound to one parent.
    ZUIButton* g = make("ZUIButton", "inGroup", 0, 200);
    g->putS("group", "g");
    g->putI("selected", 1);
    // The constructor turns on both properties, so a selected tab cannot be clicked off and one
    // page stays in view.
    EXPECT_EQ(t1->getI("toggle", 0) + t1->getI("sticky", 0), 2);
    t1->putI("selected", 1);
    t1->checkSendSelectedMsg();
    pump();
    // t2 starts at x = 110 in the bar, so (120, 10) hits it. The pages switch with the
    // announcement and the messages pumped after it, which is why nothing is checked before both
    // have run.
    clickAt(120, 10);
    EXPECT_EQ(t2->getSelected(0), 1);
    t2->checkSendSelectedMsg();
    pump();
    EXPECT_EQ(t1->getI("selected", -1), 0);
    EXPECT_EQ(p1->hidden, 1);
    EXPECT_EQ(p2->hidden, 0);
    EXPECT_EQ(g->getI("selected", -1), 0) << "the tab's group is deselected";
    EXPECT_EQ(t2->getI("selected", -1), 1) << "except the tab itself";
}

// Without a font the text measures 0, so the sizes that come back are the padding alone and can be
// checked as fixed numbers.
TEST_F(ButtonTest, NaturalSizes) {
    ZUIButton* b = make("ZUIButton", "b", 0, 0);
    ZUICheck* c = make<ZUICheck>("ZUICheck", "c", 0, 0);
    float w = -1, h = -1;
    c->layoutQueryNonContainer(500, 500, 500, 500, w, h, 0);
    EXPECT_EQ(w, 0.f);
    EXPECT_EQ(h, 0.f) << "a check box without a label takes no room";
    // Its label is drawn after a box as wide as the check box is high, two pixels on.
    c->putS("text", "x");
    // The height is the extra 5, the box is as wide as that, and 2 pixels of gap make a width of
    // 7. labelX has to give the same 7, or the label would be drawn outside the room reserved for
    // it.
    c->layoutQueryNonContainer(500, 500, 500, 500, w, h, 0);
    EXPECT_EQ(h, 5.f) << "no font measures 0: the extra height alone";
    EXPECT_EQ(w, h + 2) << "room for the box before the label";
    EXPECT_EQ(c->labelX(h, 0), w);
    b->putS("text", "x");
    b->layoutQueryNonContainer(500, 500, 500, 500, w, h, 0);
    EXPECT_EQ(w, 16.f) << "no font measures 0";
    EXPECT_EQ(h, 8.f);
    // The scale is a global, so it is put back to 1 right after the query. At scale 2 both sides
    // come out as 35, more than the doubled 32 and 16, so the result is not a plain multiple of
    // the size at scale 1.
    ZUI_SCALING = 2;
    b->layoutQueryNonContainer(500, 500, 500, 500, w, h, 0);
    ZUI_SCALING = 1;
    EXPECT_EQ(w, 35.f);
    EXPECT_EQ(h, 35.f);
}

// ---------------------------------------------------------------------------
// Drawing
// ---------------------------------------------------------------------------

namespace {

// The body's top and bottom bands: the topmost and lowest filled vertices.
std::pair<Vtx, Vtx> bodyExtremes(const std::vector<GLFeedbackPrim>& prims) {
    std::vector<Vtx> fill = vertices(prims, GL_POLYGON_TOKEN);
    // at() throws when the drawing gave no filled polygon, which fails the test instead of reading
    // an empty vector. The comparisons are strict, so of several vertices at the same height the
    // first one is kept.
    Vtx top = fill.at(0), bottom = fill.at(0);
    for (auto& v : fill) {
        if (v.y > top.y) top = v;
        if (v.y < bottom.y) bottom = v;
    }
    return {top, bottom};
}

}  // namespace

// Each state colour lights a different channel, so the channel that comes back tells which state
// won: disabled goes before pressed, and pressed before selected.
TEST_F(ZuiGLTest, ButtonBodyTakesItsStateColourShadedFromTopToBottom) {
    ZUI* b = place("ZUIButton", "b", 0, 0, 100, 30);
    b->putS("buttonColor", "0x40404080");
    b->putS("buttonSelectedColor", "0x00400080");
    b->putS("buttonPressedColor", "0x40000080");
    b->putS("buttonDisabledColor", "0x00004080");
    struct Case {
        const char* what;
        int selected, pressed, disabled;
        int channel;  // the one non-zero channel: 0 red, 1 green, 2 blue, -1 all
    } cases[] = {
        {"plain", 0, 0, 0, -1},
        {"selected", 1, 0, 0, 1},
        {"pressed over selected", 1, 1, 0, 0},
        {"disabled over everything", 1, 1, 1, 2},
    };
    for (const Case& c : cases) {
        b->putI("selected", c.selected);
        b->putI("pressed", c.pressed);
        b->putI("disabled", c.disabled);
        auto ext = bodyExtremes(draw(b));
        int topC[3] = {ext.first.r, ext.first.g, ext.first.b};
        int botC[3] = {ext.second.r, ext.second.g, ext.second.b};
        for (int k = 0; k < 3; k++) {
            int lit = c.channel < 0 || c.channel == k;
            // 0x40 is 64, so a lit channel is 64 * 1.84 = 117.76, rounded to 118, at the top and
            // 64 * 1.235 = 79.04, rounded to 79, at the bottom. A channel of 0 stays 0 under any
            // shading.
            EXPECT_EQ(topC[k], lit ? (int)lroundf(0x40 * 1.84f) : 0) << c.what << " channel " << k;
            EXPECT_EQ(botC[k], lit ? (int)lroundf(0x40 * 1.235f) : 0) << c.what << " channel " << k;
        }
        // Shading touches the colour alone; the alpha is passed on as given.
        EXPECT_EQ(ext.first.a, 0x80) << c.what;
    }
    dropQueued();
}

namespace {

// The window's pixels after a clear to grey and the drawing.
template <class Drawing>
std::vector<unsigned char> pixelsAfter(Drawing drawing) {
    glClearColor(0.5f, 0.5f, 0.5f, 1.f);
    glClear(GL_COLOR_BUFFER_BIT);
    drawing();
    std::vector<unsigned char> p(800 * 600 * 4);
    glFinish();
    // Rows are read without padding, so pixel (x, y) starts at byte (y * 800 + x) * 4, with row 0
    // at the bottom of the window.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, 800, 600, GL_RGBA, GL_UNSIGNED_BYTE, p.data());
    return p;
}

}  // namespace

// Text that stays inside the clip is drawn in a tree drawing without it; text that reaches
// past it is still cut off at the clip. Either way the pixels are those of a drawing of the
// button on its own, which always clips.
TEST_F(ZuiGLTest, ButtonTextKeepsItsClipWhereverItReachesIt) {
    // The test cannot go on without a real font: text would measure 0, nothing would reach the
    // clip, and the comparison would hold for an empty drawing.
    ASSERT_EQ(zglFontLoad("controls", kDejaVuSans, 14.f), 1);
    struct Case {
        const char* text;
        float w, h;
        int overflows;
    } cases[] = {{"Fits", 120, 30, 0}, {"Far too long for the button", 40, 30, 1}, {"Folded", 120, 0, 0}};
    for (const Case& c : cases) {
        ZUI* b = place("ZUIButton", "b", 100, 100, c.w, c.h);
        b->putS("font", "controls");
        b->putS("text", c.text);
        b->putS("buttonColor", "0x405080FF");
        b->putS("buttonTextColor", "0xFFFFFFFF");
        // The root's own fill is made fully transparent, because the drawing of the button on its
        // own has no panel behind it.
        root->putU("panelColor", 0);
        std::vector<unsigned char> tree = pixelsAfter([&] { ZUI::zuiRenderTree(root); });
        std::vector<unsigned char> alone = pixelsAfter([&] {
            // This sets up by hand the frame the tree drawing uses, one unit per pixel with the
            // origin at the bottom left: x = 100 becomes 100 * 2 / 800 - 1 = -0.75. The last
            // translation moves to the button's corner, since render draws in local coordinates.
            glMatrixMode(GL_PROJECTION);
            glLoadIdentity();
            glMatrixMode(GL_MODELVIEW);
            glLoadIdentity();
            glTranslatef(-1.f, -1.f, 0.f);
            glScalef(2.f / 800, 2.f / 600, 1.f);
            glTranslatef(100.f, 100.f, 0.f);
            b->render();
            glDisable(GL_TEXTURE_2D);
            glDisable(GL_BLEND);
        });
        // differing counts bytes over the whole window. beyond counts pixels in a strip from 2 to
        // 150 pixels right of the button, compared with the window's corner pixel, which no
        // drawing covers; for the folded button of height 0 the strip has no rows.
        size_t differing = 0, beyond = 0;
        for (size_t i = 0; i < tree.size(); i++) differing += tree[i] != alone[i];
        // Right of the button, its rows keep the clear's grey.
        for (int y = 100; y < 100 + (int)c.h; y++)
            for (int x = 100 + (int)c.w + 2; x < 100 + (int)c.w + 150; x++)
                beyond += tree[((size_t)y * 800 + x) * 4] != tree[0];
        EXPECT_EQ(differing, 0u) << c.text;
        EXPECT_EQ(beyond, 0u) << c.text;
        // The text is drawn at all: the button's middle row holds white where it is.
        if (!c.overflows && c.h > 0) {
            size_t white = 0;
            for (int x = 100; x < 100 + (int)c.w; x++) {
                const unsigned char* p = &tree[((size_t)(100 + (int)c.h / 2) * 800 + x) * 4];
                // Pure white can come only from the text: the body's red is 0x40, which stays far
                // below 255 even in its brightest band.
                white += p[0] == 255 && p[1] == 255 && p[2] == 255;
            }
            EXPECT_GT(white, 0u) << c.text;
        }
        // This frees the root along with the button, so a new root is made at once, both for the
        // next case, which uses the name b again, and for the end of the test.
        zuiFreeEverything();
        root = makeRoot("ZUIPanel", 800, 600);
    }
}
