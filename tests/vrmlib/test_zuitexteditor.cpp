// The text editor driven by key-message scripts through the real handlers:
// line wrap against the font's own advances, cursor moves across lines, the
// selection, paste, typing, and the accept, cancel, Tab and change messages.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "zglfont.h"
#include "zplatform.h"
#include "zui_edit_input.h"
#include "zui_gl_fixture.h"
#include "zui_input.h"
#include "zuitexteditor.h"

using namespace zuiedit;
using Lines = std::vector<std::pair<int, int>>;

namespace {

class TextEditorTest : public ZuiGLTest {
  protected:
    ZGLFont* font = nullptr;

    void SetUp() override {
        ZuiGLTest::SetUp();
        ASSERT_EQ(zglFontLoad("controls", kDejaVuSans, 12.f), 1);
        font = zglFontGet("controls");
        ASSERT_NE(font, nullptr);
        zplatformSetClipboardHooks(nullptr, nullptr);
    }
    ZUITextEditor* editor(const char* name, const char* text, int multiline, float w = 300,
                          float h = 200) {
        ZUI* z = place("ZUITextEditor", name, 50, 50, w, h);
        z->putS("font", "controls");
        z->putS("text", text);
        if (multiline) z->putI("multiline", 1);
        return (ZUITextEditor*)z;
    }
    static Lines lines(ZUITextEditor* e) {
        e->linesUpdate();
        Lines out;
        for (int i = 0; i < e->lineCount; i++) out.push_back({e->lineTable[2 * i], e->lineTable[2 * i + 1]});
        return out;
    }
    // Each step puts the cursor at from, presses the key and expects the cursor at expected.
    struct Step {
        int from;
        const char* key;
        int expected;
    };
    static void runSteps(ZUITextEditor* e, const std::vector<Step>& steps, int ctrl) {
        for (const Step& s : steps) {
            e->putI("cursor", s.from);
            key(s.key, 0, ctrl);
            EXPECT_EQ(e->getI("cursor"), s.expected) << s.key << " from " << s.from;
        }
    }
    float adv(char c) { return (float)font->advance[(unsigned char)c]; }
    // Focus with the cursor at the end of the text, queue emptied.
    static void focusAtEnd(ZUITextEditor* e) {
        ZHashTable* m = zHashTable("type=ZUITakeFocus toZUI=%s", e->name);
        ZUI::zuiDispatchTree(m);
        delete m;
        dropQueued();
    }
};

}  // namespace

TEST_F(TextEditorTest, WrapAtTheLastBlankElseBeforeTheOverflowingCharacter) {
    ASSERT_GT(adv('a'), 0);
    struct Case {
        const char* text;
        float width;
        Lines expected;
    };
    float a = adv('a'), sp = adv(' ');
    std::vector<Case> cases = {
        // The width is reached at the ninth character: the line ends after the last blank.
        {"aaa aaa aaa", 7 * a + 2 * sp - 0.5f, {{0, 8}, {8, 3}}},
        // No blank: the line ends before the character that reaches the width.
        {"aaaaaaaaaa", 5 * a - 0.5f, {{0, 4}, {4, 4}, {8, 2}}},
        // A character wider than the field still makes a line of its own.
        // A wrap that ends at the end of the text leaves an empty last line.
        {"aaa", 1, {{0, 1}, {1, 1}, {2, 1}, {3, 0}}},
        {"ab\ncd\n", 300, {{0, 3}, {3, 3}, {6, 0}}},
        {"a\r\nb\rc", 300, {{0, 3}, {3, 2}, {5, 1}}},
        {"", 300, {{0, 0}}},
    };
    for (const Case& c : cases) {
        ZUITextEditor* e = editor("wrap", c.text, 1, c.width);
        EXPECT_EQ(lines(e), c.expected) << c.text;
        e->die();
        ZUI::zuiGarbageCollect();
    }
    ZUITextEditor* single = editor("single", "aaa aaa aaa\nb", 0, 10);
    EXPECT_EQ(lines(single), (Lines{{0, 13}}));
}

// An empty field measures as eight digits would, so that it shows and can be clicked; a
// field with text measures its text.
TEST_F(TextEditorTest, EmptyFieldKeepsTheSizeOfAShortEntry) {
    ZUITextEditor* e = editor("empty", "", 0);
    float w = 0, h = 0;
    e->layoutQueryNonContainer(0, 0, 0, 0, w, h, 1);
    EXPECT_NEAR(w, 8 * adv('0') + 8, 1);
    EXPECT_GT(h, 10);
    e->putS("text", "1");
    float w1 = 0, h1 = 0;
    e->layoutQueryNonContainer(0, 0, 0, 0, w1, h1, 1);
    EXPECT_NEAR(w1, adv('1') + 8, 1);
    EXPECT_EQ(h1, h);
}

TEST_F(TextEditorTest, BytesOutsideThePrintableRangeTakeNoWidth) {
    float a = adv('a');
    ZUITextEditor* e = editor("w", "aa\x01\x7f\xe9" "aa", 1, 4 * a + 0.5f);
    EXPECT_EQ(lines(e), (Lines{{0, 7}}));
    EXPECT_FLOAT_EQ(e->textWidth("a\x01\xff" "a", 4), 2 * a);
}

TEST_F(TextEditorTest, MoreThan8191LinesGrowTheTable) {
    std::string text;
    for (int i = 0; i < 20000; i++) text += "x\n";
    ZUITextEditor* e = editor("big", text.c_str(), 1);
    e->linesUpdate();
    EXPECT_EQ(e->lineCount, 20001);
    focusAtEnd(e);
    EXPECT_EQ(e->getI("cursor"), 40000);
    key("home", 0, 1);
    EXPECT_EQ(e->getI("cursor"), 0);
}

TEST_F(TextEditorTest, CursorMovesAcrossLines) {
    ZUITextEditor* e = editor("m", "abcdefgh\nab\nxyz\n", 1);
    focusAtEnd(e);
    runSteps(e, {
        {5, "down", 14},   // column 5 onto "ab\n" runs past it onto the line after
        {2, "right", 3},
        {8, "right", 9},   // end of a line to the start of the next
        {9, "left", 8},    // start of a line to the end of the previous
        {10, "up", 1},
        {0, "left", 0},
        {16, "right", 16},
        {3, "end", 8},     // before the closing line feed
        {11, "home", 9},
        {13, "end", 15},
    }, 0);
}

TEST_F(TextEditorTest, WordMovesWithCtrl) {
    ZUITextEditor* e = editor("w", "one two_2  three", 0);
    focusAtEnd(e);
    runSteps(e, {
        {16, "left", 11}, {11, "left", 4}, {6, "left", 4}, {2, "left", 0}, {0, "left", 0},
        {0, "right", 4},  {4, "right", 11}, {5, "right", 11}, {11, "right", 16},
    }, 1);
}

TEST_F(TextEditorTest, PageKeysMoveByTheLinesThatFitAndCtrlEndGoesToTheLastLine) {
    // Eight lines of three bytes, then the empty line after the last line feed.
    ZUITextEditor* e = editor("p", "l0\nl1\nl2\nl3\nl4\nl5\nl6\nl7\n", 1);
    e->h = 3.5f * e->lineH();  // a page is three lines
    focusAtEnd(e);
    runSteps(e, {
        {1, "pagedown", 10},   // line 0 to line 3, same column
        {10, "pagedown", 19},
        {19, "pagedown", 24},  // at most to the last line, whose end is its start
        {24, "pageup", 15},
        {4, "pageup", 1},      // at least to the first line
    }, 0);
    runSteps(e, {{4, "end", 24}, {20, "home", 0}}, 1);
}

TEST_F(TextEditorTest, CutWithoutASelectionRemovesTheNextByteAndLeavesTheClipboard) {
    ZUITextEditor* e = editor("c", "abc", 0);
    focusAtEnd(e);
    zplatformCopyToClipboard("kept", 4);
    e->putI("cursor", 1);
    key("ctrl_x", 0, 1);
    EXPECT_STREQ(e->text(), "ac");
    EXPECT_EQ(e->getI("cursor"), 1);
    char buf[64] = "";
    zplatformGetTextFromClipboard(buf, sizeof buf);
    EXPECT_STREQ(buf, "kept");
    // At the end there is no next byte: the empty selection is cut, nothing changes.
    e->putI("cursor", 2);
    key("ctrl_x", 0, 1);
    EXPECT_STREQ(e->text(), "ac");
}

TEST_F(TextEditorTest, TypingPastingAndDeletingOverASelection) {
    ZUITextEditor* e = editor("t", "hello world", 0);
    e->putS("sendMsgOnChange", "type=Changed");
    focusAtEnd(e);
    e->putI("cursor", 6);
    for (int i = 0; i < 3; i++) key("right", 1);
    EXPECT_EQ(e->getI("markBeg"), 6);
    EXPECT_EQ(e->getI("markEnd"), 9);
    zplatformCopyToClipboard("12345", 5);
    key("ctrl_v", 0, 1);
    EXPECT_STREQ(e->text(), "hello 12345ld");  // 3 bytes replaced by 5: two more
    EXPECT_EQ(e->getI("cursor"), 11);
    std::vector<ZHashTable*> msgs;
    EXPECT_EQ(queuedTypes(&msgs), (std::vector<std::string>{"Changed"}));
    EXPECT_STREQ(msgs[0]->getS("text"), "hello 12345ld");
    EXPECT_STREQ(msgs[0]->getS("fromZUI"), "t");
    freeAll(msgs);

    // Shift+left from 11 selects "45"; typing replaces it and leaves the cursor after.
    for (int i = 0; i < 2; i++) key("left", 1);
    key("Z");
    EXPECT_STREQ(e->text(), "hello 123Zld");
    EXPECT_EQ(e->getI("cursor"), 10);
    key("backspace");
    EXPECT_STREQ(e->text(), "hello 123ld");
    key("delete");
    EXPECT_STREQ(e->text(), "hello 123d");
    e->putI("cursor", 0);
    key("backspace");
    EXPECT_STREQ(e->text(), "hello 123d");
    // Copy then cut: both reach the clipboard; the cut removes.
    key("home");
    for (int i = 0; i < 5; i++) key("right", 1);
    key("ctrl_c", 0, 1);
    char buf[64] = "";
    zplatformGetTextFromClipboard(buf, sizeof buf);
    EXPECT_STREQ(buf, "hello");
    key("ctrl_x", 0, 1);
    EXPECT_STREQ(e->text(), " 123d");
    EXPECT_EQ(e->getI("cursor"), 0);
    // Nothing changes on a disabled field, yet the keys are consumed.
    dropQueued();
    e->putI("disabled", 1);
    key("q");
    key("backspace");
    EXPECT_STREQ(e->text(), " 123d");
    EXPECT_TRUE(queuedTypes().empty());
}

TEST_F(TextEditorTest, EnterQueuesLostFocusThenTheAccept) {
    ZUITextEditor* e = editor("f", "12", 0);
    e->putS("sendMsg", "type=Accept which=3");
    zuiinput::click('L', 'D', 60, 60);
    EXPECT_EQ(e->getI("focused"), 1);
    EXPECT_EQ(queuedTypes(), (std::vector<std::string>{"ZUITextEditor_GainFocus"}));
    zuiinput::click('L', 'U', 60, 60);
    focusAtEnd(e);
    type("3");
    key("\n");
    std::vector<ZHashTable*> msgs;
    EXPECT_EQ(queuedTypes(&msgs), (std::vector<std::string>{"ZUITextEditor_LostFocus", "Accept"}));
    EXPECT_STREQ(msgs[1]->getS("text"), "123");
    EXPECT_EQ(msgs[1]->getI("fromEnter"), 1);
    EXPECT_EQ(msgs[1]->getI("which"), 3);
    EXPECT_STREQ(msgs[1]->getS("fromZUI"), "f");
    freeAll(msgs);
    EXPECT_EQ(e->getI("focused"), 0);
    EXPECT_EQ(e->getI("cursor"), -1);
    // A multi-line field takes Enter as a line break; shift+Enter accepts.
    ZUITextEditor* m = editor("ml", "a", 1);
    m->putS("sendMsg", "type=Accept");
    focusAtEnd(m);
    key("\n");
    EXPECT_STREQ(m->text(), "a\n");
    key("\n", 1);
    EXPECT_EQ(queuedTypes(), (std::vector<std::string>{"ZUITextEditor_LostFocus", "Accept"}));
    // A wrapped field of one-line text ("enterAccepts") takes Enter as a single-line one.
    ZUITextEditor* w = editor("wl", "a", 1);
    w->putS("sendMsg", "type=Accept");
    w->putI("enterAccepts", 1);
    focusAtEnd(w);
    key("\n");
    EXPECT_STREQ(w->text(), "a");
    EXPECT_EQ(w->getI("focused"), 0);
    EXPECT_EQ(queuedTypes(), (std::vector<std::string>{"ZUITextEditor_LostFocus", "Accept"}));
}

TEST_F(TextEditorTest, EscapeRestoresAndReportsTheOldText) {
    ZUITextEditor* e = editor("f", "abc", 0);
    e->putS("sendMsgOnCancel", "type=Cancelled");
    focusAtEnd(e);
    type("d");
    key("escape");
    std::vector<ZHashTable*> msgs;
    EXPECT_EQ(queuedTypes(&msgs), (std::vector<std::string>{"ZUITextEditor_LostFocus", "Cancelled"}));
    EXPECT_STREQ(msgs[1]->getS("text"), "abcd");
    EXPECT_STREQ(msgs[1]->getS("oldText"), "abc");
    EXPECT_EQ(msgs[1]->getI("fromCancel"), 1);
    EXPECT_EQ(msgs[1]->getI("fromEscape"), 1);
    freeAll(msgs);
    EXPECT_STREQ(e->text(), "abc");
}

TEST_F(TextEditorTest, TypedQuotesAndSemicolonsStayInTheText) {
    ZUITextEditor* e = editor("f", "", 0);
    e->putS("sendMsg", "type=Accept; type=Second");
    focusAtEnd(e);
    type("x' y=1; type=Evil");
    key("\n");
    std::vector<ZHashTable*> msgs;
    EXPECT_EQ(queuedTypes(&msgs), (std::vector<std::string>{"ZUITextEditor_LostFocus", "Accept", "Second"}));
    EXPECT_STREQ(msgs[1]->getS("text"), "x' y=1; type=Evil");
    EXPECT_FALSE(msgs[1]->has("y"));
    freeAll(msgs);
}

TEST_F(TextEditorTest, TabMovesTheFocusToTheNextField) {
    ZUITextEditor* a = editor("fa", "1", 0, 100, 20);
    ZUITextEditor* b = editor("fb", "2", 0, 100, 20);
    b->y = 100;
    a->putS("tabToZUI", "fb");
    b->putS("tabToZUIBack", "fa");
    a->putS("sendMsg", "type=AcceptA");
    focusAtEnd(a);
    key("tab");
    std::vector<ZHashTable*> msgs;
    EXPECT_EQ(queuedTypes(&msgs),
              (std::vector<std::string>{"ZUITextEditor_LostFocus", "AcceptA", "ZUITakeFocus"}));
    EXPECT_STREQ(msgs[2]->getS("toZUI"), "fb");
    for (ZHashTable* m : msgs) ZUI::zuiDispatchTree(m);
    freeAll(msgs);
    EXPECT_EQ(a->getI("focused"), 0);
    EXPECT_EQ(b->getI("focused"), 1);
    EXPECT_EQ(queuedTypes(), (std::vector<std::string>{"ZUITextEditor_GainFocus"}));
    key("tab", 1);
    pumpKeep();
    EXPECT_EQ(a->getI("focused"), 1);
    // Without a target Tab does nothing.
    a->putS("tabToZUI", "");
    key("tab");
    EXPECT_EQ(a->getI("focused"), 1);
}

TEST_F(TextEditorTest, ClickOutsideAcceptsOrCancels) {
    ZUITextEditor* e = editor("f", "ab", 0, 100, 20);
    e->putS("sendMsg", "type=Accept");
    e->putS("sendMsgOnCancel", "type=Cancelled");
    e->putI("acceptEditOnClickOutside", 1);
    focusAtEnd(e);
    type("c");
    zuiinput::click('L', 'D', 500, 500);
    EXPECT_EQ(queuedTypes(), (std::vector<std::string>{"Accept", "ZUITextEditor_LostFocus"}));
    EXPECT_STREQ(e->text(), "abc");
    e->putI("acceptEditOnClickOutside", 0);
    e->putI("cancelEditOnClickOutside", 1);
    focusAtEnd(e);
    type("d");
    zuiinput::click('L', 'D', 500, 500);
    EXPECT_EQ(queuedTypes(), (std::vector<std::string>{"Cancelled", "ZUITextEditor_LostFocus"}));
    EXPECT_STREQ(e->text(), "abc");
}

TEST_F(TextEditorTest, ClickPlacesTheCursorAndADragSelects) {
    ZUITextEditor* e = editor("f", "abcdef", 0, 300, 30);
    float a = adv('a'), b = adv('b'), c = adv('c');
    // Window x of the text start: widget x 50 plus the 3-pixel margin.
    int x2 = (int)(50 + 3 + a + b + 0.4f * c);  // nearer the start of 'c'
    zuiinput::click('L', 'D', x2, 65);
    EXPECT_EQ(e->getI("cursor"), 2);
    int x4 = (int)(50 + 3 + e->textWidth("abcd", 4) + 0.2f * adv('e'));
    zuiinput::drag(x4, 65, 1, 0);
    EXPECT_EQ(e->getI("markBeg"), 2);
    EXPECT_EQ(e->getI("markEnd"), 4);
    EXPECT_EQ(e->getI("cursor"), 4);
    zuiinput::click('L', 'U', x4, 65);
    EXPECT_EQ(e->getI("markStart"), -1);
    // Past the end of the line gives its end.
    EXPECT_EQ(e->strPosFromPixelXY(1000, 5), 6);
    EXPECT_EQ(e->strPosFromPixelXY(-5, 5), 0);
}

// A screen of fields costs the frame nothing per field: only the focused one blinks.
TEST_F(TextEditorTest, OnlyTheFocusedFieldIsUpdatedByTheFrame) {
    ZUITextEditor* e = editor("f", "ab", 0);
    ZUI* self = e;
    EXPECT_EQ(ZUI::zuiWantUpdates.bgetI(&self, sizeof self, 0), 0);
    focusAtEnd(e);
    EXPECT_EQ(ZUI::zuiWantUpdates.bgetI(&self, sizeof self, 0), 1);
    e->cancelFocus();
    EXPECT_EQ(ZUI::zuiWantUpdates.bgetI(&self, sizeof self, 0), 0);
}

TEST_F(TextEditorTest, BlinkTogglesAfterAFifthOfASecond) {
    ZUITextEditor* e = editor("f", "ab", 0);
    focusAtEnd(e);
    ZUI::zuiTime = 1.0;
    e->update();
    int bright = e->cursorBright;
    ZUI::zuiTime = 1.1;
    e->update();
    EXPECT_EQ(e->cursorBright, bright);
    ZUI::zuiTime = 1.2;
    e->update();
    EXPECT_NE(e->cursorBright, bright);
}

// Callers store a field's text directly, as a program's dialog fills its fields: the
// field draws and edits the text it holds, with lines made for that text, however long
// the text it held before.
TEST_F(TextEditorTest, TextStoredDirectlyIsDrawnAndEditedWithItsOwnLines) {
    struct Case {
        const char* before;
        const char* after;
        int multiline;
        Lines expected;
    };
    std::vector<Case> cases = {
        {"65536", "0", 0, {{0, 1}}},
        {"first line\nsecond line\nthird", "x", 1, {{0, 1}}},
        {"ab", "abc\nd", 1, {{0, 4}, {4, 1}}},
        {"something", "", 0, {{0, 0}}},
    };
    int n = 0;
    for (const Case& c : cases) {
        std::string name = "d" + std::to_string(n++);
        ZUITextEditor* e = editor(name.c_str(), c.before, c.multiline);
        draw(e);
        e->putS("text", c.after);
        draw(e);
        Lines got;
        for (int i = 0; i < e->lineCount; i++) got.push_back({e->lineTable[2 * i], e->lineTable[2 * i + 1]});
        EXPECT_EQ(got, c.expected) << c.before << " -> " << c.after;
    }
}

// A field being edited whose text is replaced from outside keeps its cursor and
// selection inside the new text: a key then edits that text.
TEST_F(TextEditorTest, KeysAfterAShorterTextStoredFromOutsideStayInsideIt) {
    ZUITextEditor* e = editor("k", "a long entry", 0);
    focusAtEnd(e);
    key("ctrl_a", 0, 1);
    e->putS("text", "ab");
    key("ctrl_c", 0, 1);
    key("delete");
    EXPECT_STREQ(e->text(), "");
    e->putS("text", "xyz");
    e->putI("cursor", 40);
    key("end");
    key("q");
    EXPECT_STREQ(e->text(), "xyzq");
    EXPECT_EQ(e->getI("cursor"), 4);
}

TEST_F(TextEditorTest, DrawsTheTextCursorAndSelection) {
    ZUITextEditor* e = editor("f", "ab\ncd", 1, 200, 60);
    e->putS("textEditTextColor", "0x00FF00FF");
    e->putS("textEditCursorColor", "0xFF0000FF");
    e->putS("textEditMarkColor", "0x0000FFFF");
    focusAtEnd(e);
    key("left", 1);
    std::vector<GLFeedbackPrim> prims = draw(e);
    int green = 0, blue = 0, red = 0;
    for (auto& v : vertices(prims, GL_POLYGON_TOKEN)) {
        if (v.g == 255 && v.r == 0) green++;
        if (v.b == 255 && v.r == 0 && v.g == 0) blue++;
        if (v.r == 255 && v.g == 0) red++;
    }
    EXPECT_GT(green, 0);  // glyph quads of the text
    EXPECT_GT(blue, 0);   // the selected 'd'
    EXPECT_GT(red, 0);    // the cursor bar
    EXPECT_EQ(depth(GL_MODELVIEW_STACK_DEPTH), 1);
}
