// The number field driven through the real handlers: twiddle values against
// base x exp(d / divisor) computed here, a click's slip that changes nothing, drags
// that keep the digits the display hides, the messages and their values (which
// must read back equal), typed entry through its editor (opened selected, in the
// plain form the field shows, wide enough for its text), escape, Tab after a
// twiddle, and the display formats.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "zglfont.h"
#include "zui_edit_input.h"
#include "zui_fixture.h"
#include "zui_gl_fixture.h"
#include "zui_input.h"
#include "zuitexteditor.h"
#include "zuivar.h"
#include "zvars.h"

using namespace zuiedit;

namespace {

class VarTest : public ZuiRootTest {
  protected:
    double dval = 0;
    int ival = 0;

    // A field at window (100, 100), 100 x 20, bound to dval or ival. Its click time is 0:
    // however fast the test's events come, only the pointer's move tells a click from a drag.
    ZUIVar* field(const char* type, const char* name = "rate") {
        ZUIVar* v = (ZUIVar*)place("ZUIVar", name, 100, 100, 100, 20);
        v->putS("type", type);
        v->putP("valPtr", type[0] == 'i' ? (void*)&ival : (void*)&dval);
        v->putD("clickTime", 0);
        return v;
    }
    // The pixels of a move that count for the value: those beyond a click's 4 px slip.
    static double beyondSlip(int d) { return d > 4 ? d - 4 : d < -4 ? d + 4 : 0; }
    // Press at (150, 110), move by d pixels up, and release; the kept messages.
    static std::vector<ZHashTable*> twiddle(int d, int alt = 0) {
        zuiinput::click('L', 'D', 150, 110);
        if (alt) {
            ZHashTable* m = zHashTable("%s x=150 y=%d l=1 r=0 alt=1", zMouseMsgExclusive, 110 + d);
            ZUI::zuiDispatchTree(m);
            delete m;
        } else {
            zuiinput::drag(150, 110 + d, 1, 0);
        }
        zuiinput::click('L', 'U', 150, 110 + d);
        return pumpKeep();
    }
    static double num(ZHashTable* m, const char* key) { return strtod(m->getS(key, ""), nullptr); }
};

}  // namespace

TEST_F(VarTest, TwiddleFollowsTheExponentialRule) {
    struct Case {
        const char* type;
        double start;
        int d;
        int alt;
        int precise;
        double low, high;  // no range when equal
        double expected;
    };
    // d is the whole move; the first 4 px of it are a click's slip and move nothing.
    std::vector<Case> cases = {
        {"d", 2.0, 25, 0, 0, 0, 0, 2.0 * exp(21.0 / 50)},
        {"d", 2.0, -40, 0, 0, 0, 0, 2.0 * exp(-36.0 / 50)},
        {"d", 2.0, 100, 0, 1, 0, 0, 2.0 * exp(96.0 / 1000)},
        {"d", 2.0, 100, 1, 0, 0, 0, 2.0 * exp(96.0 / (50 * 20))},
        {"d", 2.0, 200, 1, 1, 0, 0, 2.0 * exp(196.0 / (1000 * 20))},
        {"d", 0.0, 54, 0, 0, 0, 0, 0.001 * exp(1.0)},
        {"d", 0.0, -54, 0, 0, 0, 0, -0.001 * exp(-1.0)},
        {"d", 2.0, 100, 0, 0, 0, 5, 5.0},  // clamped by the range
        {"f", 3.0, 14, 0, 0, 0, 0, (double)(float)(3.0 * exp(0.2))},
        // An int range that spans zero: one unit per 10 pixels, truncated.
        {"i", 0.0, 39, 0, 0, -5, 5, 3},
        {"i", 2.0, -34, 0, 0, -5, 5, -1},
        // Otherwise exponential, truncated toward zero.
        {"i", 10.0, 54, 0, 0, 1, 100, 27},
    };
    for (const Case& c : cases) {
        float fval = 0;
        ZUIVar* v = field(c.type);
        if (c.type[0] == 'f') v->putP("valPtr", &fval);
        v->setDouble(c.start);
        if (c.low != c.high) {
            v->putD("rangeLow", c.low);
            v->putD("rangeHigh", c.high);
        }
        if (c.precise) v->putI("alwaysPrecise", 1);
        std::vector<ZHashTable*> msgs = twiddle(c.d, c.alt);
        EXPECT_DOUBLE_EQ(v->getDouble(), c.expected) << c.type << " " << c.start << " d=" << c.d;
        freeAll(msgs);
        v->die();
        ZUI::zuiGarbageCollect();
    }
}

TEST_F(VarTest, ChangingAndCompleteMessagesCarryValuesThatReadBackEqual) {
    ZUIVar* v = field("d");
    dval = 1.0 / 3.0;
    v->putS("sendMsgOnVarChanging", "type=Kin_RateValueEdit which=2 twiddle=1");
    v->putS("sendMsgOnEditComplete", "type=Kin_RateValueEdit which=2");
    zuiinput::click('L', 'D', 150, 110);
    zuiinput::drag(150, 124, 1, 0);
    std::vector<ZHashTable*> msgs = pumpKeep();
    ASSERT_EQ(msgs.size(), 1u);
    EXPECT_EQ(msgs[0]->getI("twiddle"), 1);
    EXPECT_EQ(msgs[0]->getI("which"), 2);
    EXPECT_STREQ(msgs[0]->getS("key"), "rate");
    EXPECT_STREQ(msgs[0]->getS("fromZUI"), "rate");
    EXPECT_EQ(num(msgs[0], "oldval"), 1.0 / 3.0);
    EXPECT_EQ(num(msgs[0], "val"), dval);
    EXPECT_DOUBLE_EQ(dval, (1.0 / 3.0) * exp(0.2));
    freeAll(msgs);
    zuiinput::click('L', 'U', 150, 124);
    msgs = pumpKeep();
    ASSERT_EQ(msgs.size(), 1u);
    EXPECT_EQ(msgs[0]->getI("twiddleComplete"), 1);
    EXPECT_FALSE(msgs[0]->has("twiddle"));
    EXPECT_EQ(num(msgs[0], "val"), dval);
    EXPECT_EQ(num(msgs[0], "oldval"), 1.0 / 3.0);
    freeAll(msgs);
}

TEST_F(VarTest, EscapeDuringATwiddleRestoresTheStartValue) {
    ZUIVar* v = field("d");
    dval = 4.0;
    v->putS("sendMsgOnEditComplete", "type=Done");
    zuiinput::click('L', 'D', 150, 110);
    zuiinput::drag(150, 160, 1, 0);
    double atEscape = dval;
    dropQueued();
    key("escape");
    EXPECT_EQ(dval, 4.0);
    std::vector<ZHashTable*> msgs = pumpKeep();
    ASSERT_EQ(msgs.size(), 1u);
    EXPECT_EQ(msgs[0]->getI("fromEscape"), 1);
    EXPECT_EQ(msgs[0]->getI("changed"), 0);
    EXPECT_EQ(num(msgs[0], "val"), 4.0);
    EXPECT_EQ(num(msgs[0], "oldval"), atEscape);
    freeAll(msgs);
    // With "noMsgOnEscape" nothing is reported.
    v->putI("noMsgOnEscape", 1);
    zuiinput::click('L', 'D', 150, 110);
    zuiinput::drag(150, 130, 1, 0);
    key("escape");
    msgs = pumpKeep();
    EXPECT_TRUE(msgs.empty());
    freeAll(msgs);
}

TEST_F(VarTest, APressThatSlipsAFewPixelsIsAClick) {
    struct Case {
        int dx, dy;
        double clickTime;  // 0: the press is long; huge: the release comes within a click's time
        int isClick;
    };
    std::vector<Case> cases = {
        {4, 0, 0, 1},  // a sideways slip used to round the value to the display's 3 digits
        {0, 4, 0, 1},
        {0, -4, 0, 1},
        {-3, 3, 0, 1},
        {40, 2, 0, 1},  // sideways moves never change the value
        {0, 5, 0, 0},
        {0, -6, 0, 0},
        // Within a click's time a larger slip is still a click.
        {0, 12, 1e9, 1},
        {2, -12, 1e9, 1},
        {0, 13, 1e9, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.dx) + "," + std::to_string(c.dy) + " clickTime " + std::to_string(c.clickTime));
        ZUIVar* v = field("d");
        v->putD("clickTime", c.clickTime);
        v->putI("significantDigits", 3);
        v->putI("formatShortest", 1);
        v->putS("sendMsgOnVarChanging", "type=Changing");
        v->putS("sendMsgOnEditComplete", "type=Done");
        dval = 2.00429;
        zuiinput::click('L', 'D', 150, 110);
        zuiinput::drag(150 + c.dx, 110 + c.dy, 1, 0);
        zuiinput::click('L', 'U', 150 + c.dx, 110 + c.dy);
        std::vector<ZHashTable*> msgs = pumpKeep();
        if (c.isClick) {
            EXPECT_EQ(dval, 2.00429);
            EXPECT_TRUE(msgs.empty());
            EXPECT_EQ(v->getI("inEditMode"), 1);
        } else {
            EXPECT_NE(dval, 2.00429);
            ASSERT_EQ(msgs.size(), 2u);
            EXPECT_STREQ(msgs[1]->getS("type"), "Done");
            EXPECT_EQ(msgs[1]->getI("twiddleComplete"), 1);
            EXPECT_EQ(v->getI("inEditMode"), 0);
        }
        freeAll(msgs);
        v->die();
        ZUI::zuiGarbageCollect();
        dropQueued();
    }
}

TEST_F(VarTest, ADragMovesTheValueByItsOwnAmountAndKeepsTheDigitsTheDisplayHides) {
    ZUIVar* v = field("d");
    v->putI("significantDigits", 3);
    v->putI("formatShortest", 1);
    v->putS("sendMsgOnVarChanging", "type=Changing");
    v->putS("sendMsgOnEditComplete", "type=Done");
    // 2.00429 x exp(1/50) = 2.044779 and x exp(26/50) = 3.371271 (python3): the changes
    // 0.04 and 1.37 in the display's steps of 0.01, added to the whole value.
    struct Case {
        int d;
        double expected;
        const char* shown;
    };
    std::vector<Case> cases = {{5, 2.00429 + 0.04, "2.04"}, {30, 2.00429 + 1.37, "3.37"}};
    for (const Case& c : cases) {
        dval = 2.00429;
        std::vector<ZHashTable*> msgs = twiddle(c.d);
        EXPECT_DOUBLE_EQ(dval, c.expected) << c.d;
        EXPECT_STREQ(v->getDoubleStr(), c.shown);
        freeAll(msgs);
    }
    // Out and back to the press point: the value is the one the press found, exactly.
    dval = 2.00429;
    zuiinput::click('L', 'D', 150, 110);
    zuiinput::drag(150, 140, 1, 0);
    zuiinput::drag(150, 110, 1, 0);
    zuiinput::click('L', 'U', 150, 110);
    std::vector<ZHashTable*> msgs = pumpKeep();
    EXPECT_EQ(dval, 2.00429);
    ASSERT_EQ(msgs.size(), 3u);
    EXPECT_EQ(num(msgs[2], "val"), 2.00429);
    EXPECT_EQ(num(msgs[2], "oldval"), 2.00429);
    freeAll(msgs);
    // A move and its release in one frame come as the release alone, at the drag's end; a
    // move the window reports after the release changes nothing.
    dval = 2.00429;
    zuiinput::click('L', 'D', 150, 110);
    zuiinput::click('L', 'U', 150, 140);
    msgs = pumpKeep();
    EXPECT_DOUBLE_EQ(dval, 2.00429 + 1.37);
    ASSERT_EQ(msgs.size(), 2u);
    EXPECT_EQ(msgs[1]->getI("twiddleComplete"), 1);
    EXPECT_EQ(v->getI("inEditMode"), 0);
    freeAll(msgs);
    ZHashTable* late = zHashTable("type=ZUIExclusiveMouseDrag toZUI=rate x=150 y=170 l=1 r=0");
    ZUI::zuiDispatchTree(late);
    delete late;
    EXPECT_DOUBLE_EQ(dval, 2.00429 + 1.37);
    // A slow drag too short for a displayed step changes nothing, says nothing and opens no
    // editor: 2.00429 x exp(1/1000) moves by 0.0019, under half a step.
    v->putI("alwaysPrecise", 1);
    dval = 2.00429;
    msgs = twiddle(5);
    EXPECT_EQ(dval, 2.00429);
    EXPECT_TRUE(msgs.empty());
    EXPECT_EQ(v->getI("inEditMode"), 0);
    freeAll(msgs);
}

namespace {

// Opens the field's editor by a click without movement, replaces its text and
// presses Enter; returns the kept messages.
std::vector<ZHashTable*> typeInto(ZUIVar* v, const std::string& text) {
    zuiinput::click('L', 'D', 150, 110);
    zuiinput::click('L', 'U', 150, 110);
    std::vector<ZHashTable*> first = pumpKeep();
    freeAll(first);
    ZUITextEditor* e = (ZUITextEditor*)v->headChild;
    EXPECT_EQ(e->getI("focused"), 1);
    EXPECT_EQ(v->getI("inEditMode"), 1);
    int n = (int)strlen(e->text());
    for (int i = 0; i < n; i++) key("backspace");
    type(text);
    key("\n");
    return pumpKeep();
}

}  // namespace

TEST_F(VarTest, TypedEntrySetsTheValueExactly) {
    struct Case {
        const char* typed;
        double old;
        double expected;
        int changed;
        int reported;
        const char* box;  // the refusal's text; null when none shows
    };
    std::vector<Case> cases = {
        {"1e-7", 2.5, 1e-7, 1, 1, nullptr},  // "%f" would send 0
        {"0.1234567891234", 2.5, 0.1234567891234, 1, 1, nullptr},
        {" 2.5 ", 2.5, 2.5, 0, 1, nullptr},
        {"2.50000000001", 2.5, 2.50000000001, 0, 1, nullptr},  // within 1e-10: unchanged
        {"10", 2.5, 10, 1, 1, nullptr},
        // Out of range or no number: refused with the range, the old value kept.
        {"50", 2.5, 2.5, 0, 0, "Rate takes a number of at most 10: \"50\" is outside that range. It stays 2.5."},
        {"abc", 2.5, 2.5, 0, 0, "Rate takes a number of at most 10: \"abc\" is not such a number. It stays 2.5."},
        {"1e999", 2.5, 2.5, 0, 0, "Rate takes a number of at most 10: \"1e999\" is outside that range. It stays 2.5."},
        {"", 2.5, 2.5, 0, 0, nullptr},  // nothing typed says nothing
        {"3x", 2.5, 2.5, 0, 0, "Rate takes a number of at most 10: \"3x\" is not such a number. It stays 2.5."},
    };
    for (const Case& c : cases) {
        ZUIVar* v = field("d");
        v->putD("rangeHigh", 10);
        v->putS("label", "Rate");
        v->putS("sendMsgOnEditComplete", "type=Done");
        dval = c.old;
        int boxes = zuiMessageBoxLast(nullptr, 0, nullptr, 0);
        std::vector<ZHashTable*> all = typeInto(v, c.typed), msgs;
        for (ZHashTable* m : all) {
            if (m->isS("type", "zuiDialogOpen")) delete m;
            else msgs.push_back(m);
        }
        char box[512] = "";
        int shown = zuiMessageBoxLast(nullptr, 0, box, sizeof box) - boxes;
        EXPECT_EQ(shown, c.box ? 1 : 0) << c.typed;
        if (c.box && shown) {
            EXPECT_STREQ(box, c.box) << c.typed;
        }
        EXPECT_EQ(dval, c.expected) << c.typed;
        ASSERT_EQ(msgs.size(), (size_t)c.reported) << c.typed;
        if (c.reported) {
            EXPECT_EQ(num(msgs[0], "val"), c.expected) << c.typed;
            EXPECT_EQ(num(msgs[0], "oldval"), c.old);
            EXPECT_EQ(msgs[0]->getI("changed"), c.changed) << c.typed;
        }
        EXPECT_EQ(v->getI("inEditMode"), 0);
        EXPECT_EQ(v->headChild->hidden, 1);
        freeAll(msgs);
        v->die();
        ZUI::zuiGarbageCollect();
    }
}

TEST_F(VarTest, TheEditorOpensWithTheWholeValueAndAClickAwayChangesNothing) {
    struct Case {
        const char* type;
        double value;
        const char* opened;
    };
    // Displays that round ("3.04", "1.00e-01") open as the value in full.
    std::vector<Case> cases = {
        {"d", 3.03731, "3.03731"},
        {"d", 1.0 / 3.0, "0.3333333333333333"},
        {"d", 1e-7, "1e-07"},
        {"f", (double)0.1f, "0.1"},
        {"i", -42, "-42"},
    };
    for (const Case& c : cases) {
        float fval = 0;
        ZUIVar* v = field(c.type);
        if (c.type[0] == 'f') v->putP("valPtr", &fval);
        v->putI("significantDigits", 3);
        v->putI("formatShortest", 1);
        v->putS("sendMsgOnEditComplete", "type=Done");
        v->setDouble(c.value);
        std::string shown = v->getDoubleStr();
        zuiinput::click('L', 'D', 150, 110);
        zuiinput::click('L', 'U', 150, 110);
        std::vector<ZHashTable*> msgs = pumpKeep();
        freeAll(msgs);
        EXPECT_STREQ(((ZUITextEditor*)v->headChild)->text(), c.opened) << c.value << " shown " << shown;
        // A click elsewhere accepts the text as it stands.
        zuiinput::click('L', 'D', 400, 400);
        zuiinput::click('L', 'U', 400, 400);
        msgs = pumpKeep();
        EXPECT_TRUE(msgs.empty()) << c.value;
        freeAll(msgs);
        EXPECT_EQ(v->getDouble(), c.value) << c.value;
        EXPECT_EQ(v->getI("inEditMode"), 0);
        EXPECT_EQ(v->headChild->hidden, 1);
        v->die();
        ZUI::zuiGarbageCollect();
    }
    // The same text typed again is still no edit; another text is.
    ZUIVar* v = field("d");
    v->putS("sendMsgOnEditComplete", "type=Done");
    dval = 3.03731;
    std::vector<ZHashTable*> msgs = typeInto(v, "3.03731");
    EXPECT_TRUE(msgs.empty());
    freeAll(msgs);
    // A creator that takes the field away when an edit ends hears of it, and only of it.
    v->putS("sendMsgOnEditUnchanged", "type=Ended");
    msgs = typeInto(v, "3.03731");
    ASSERT_EQ(msgs.size(), 1u);
    EXPECT_STREQ(msgs[0]->getS("type"), "Ended");
    EXPECT_EQ(num(msgs[0], "val"), 3.03731);
    freeAll(msgs);
    msgs = typeInto(v, "3.04");
    ASSERT_EQ(msgs.size(), 1u);
    EXPECT_STREQ(msgs[0]->getS("type"), "Done");
    EXPECT_EQ(msgs[0]->getI("changed"), 1);
    EXPECT_EQ(dval, 3.04);
    freeAll(msgs);
}

TEST_F(VarTest, TheEditorOpensSelectedInThePlainFormTheFieldShows) {
    struct Case {
        const char* type;
        double value;
        const char* key;  // a format property set to 1 besides "significantDigits" 3
        const char* keyVal;
        const char* opened;
    };
    std::vector<Case> cases = {
        {"d", 10, "formatShortest", "1", "10"},  // shown "10": never "1e+01"
        {"d", -1500, "formatShortest", "1", "-1500"},
        {"d", 100000, "formatShortest", "1", "100000"},
        {"d", 2.00429, "formatShortest", "1", "2.00429"},
        {"d", 0.0001, "formatShortest", "1", "0.0001"},
        {"d", 0.00012345678, "stdNotationPowLimit", "4", "0.00012345678"},  // shown "0.0001"
        {"f", 10, "formatShortest", "1", "10"},
        // Shown in exponent form: opened so.
        {"d", 1e-7, "formatShortest", "1", "1e-07"},
        {"d", 12345.6, nullptr, nullptr, "12345.6"},
        {"d", 1e30, nullptr, nullptr, "1e+30"},
        // Shown plain, but 31 digits are no text to retype.
        {"d", 1e30, "formatString", "%.2f", "1e+30"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.opened);
        float fval = 0;
        ZUIVar* v = field(c.type);
        if (c.type[0] == 'f') v->putP("valPtr", &fval);
        v->putI("significantDigits", 3);
        if (c.key) v->putS(c.key, c.keyVal);
        v->putS("sendMsgOnEditComplete", "type=Done");
        v->setDouble(c.value);
        zuiinput::click('L', 'D', 150, 110);
        zuiinput::click('L', 'U', 150, 110);
        std::vector<ZHashTable*> msgs = pumpKeep();
        freeAll(msgs);
        ZUITextEditor* e = (ZUITextEditor*)v->headChild;
        EXPECT_STREQ(e->text(), c.opened) << "shown " << v->getDoubleStr();
        double back = 0;
        ASSERT_TRUE(zuiVarParseNumber(e->text(), back));
        if (c.type[0] == 'f') {
            EXPECT_EQ((float)back, (float)c.value);
        } else {
            EXPECT_EQ(back, c.value);
        }
        EXPECT_EQ(e->getI("markBeg"), 0);
        EXPECT_EQ(e->getI("markEnd"), (int)strlen(c.opened));
        // Accepted as opened: nothing stored, nothing said.
        key("\n");
        msgs = pumpKeep();
        EXPECT_TRUE(msgs.empty());
        freeAll(msgs);
        EXPECT_EQ(v->getDouble(), c.type[0] == 'f' ? (double)(float)c.value : c.value);
        v->die();
        ZUI::zuiGarbageCollect();
    }
    // A typed key replaces the whole selected text.
    ZUIVar* v = field("d");
    v->putS("sendMsgOnEditComplete", "type=Done");
    dval = 2.00429;
    zuiinput::click('L', 'D', 150, 110);
    zuiinput::click('L', 'U', 150, 110);
    std::vector<ZHashTable*> msgs = pumpKeep();
    freeAll(msgs);
    type("5");
    key("\n");
    msgs = pumpKeep();
    ASSERT_EQ(msgs.size(), 1u);
    EXPECT_EQ(dval, 5.0);
    freeAll(msgs);
}

TEST_F(VarTest, CtrlASelectsTheWholeText) {
    ZUIVar* v = field("d");
    v->putS("sendMsgOnEditComplete", "type=Done");
    dval = 123.25;
    zuiinput::click('L', 'D', 150, 110);
    zuiinput::click('L', 'U', 150, 110);
    std::vector<ZHashTable*> msgs = pumpKeep();
    freeAll(msgs);
    ZUITextEditor* e = (ZUITextEditor*)v->headChild;
    key("left");
    key("left");
    EXPECT_EQ(e->getI("markBeg"), e->getI("markEnd"));
    // The program's own ctrl+a (recompute) does not take the key from the field.
    ZHashTable* down = zHashTable("type=KeyDown which=ctrl_a");
    ZUI::zuiDispatchTree(down);
    EXPECT_TRUE(zMsgUsed(down));
    delete down;
    key("ctrl_a", 0, 1);
    EXPECT_EQ(e->getI("markBeg"), 0);
    EXPECT_EQ(e->getI("markEnd"), 6);
    EXPECT_EQ(e->getI("cursor"), 6);
    type("7");
    key("\n");
    msgs = pumpKeep();
    ASSERT_EQ(msgs.size(), 1u);
    EXPECT_EQ(dval, 7.0);
    freeAll(msgs);
}

TEST_F(VarTest, EscapeInTheEditorCancelsWithoutAMessage) {
    ZUIVar* v = field("d");
    v->putS("sendMsgOnEditComplete", "type=Done");
    dval = 7.0;
    zuiinput::click('L', 'D', 150, 110);
    zuiinput::click('L', 'U', 150, 110);
    std::vector<ZHashTable*> opened = pumpKeep();
    freeAll(opened);
    type("99");
    key("escape");
    std::vector<ZHashTable*> msgs = pumpKeep();
    EXPECT_TRUE(msgs.empty());
    freeAll(msgs);
    EXPECT_EQ(dval, 7.0);
    EXPECT_EQ(v->getI("inEditMode"), 0);
}

TEST_F(VarTest, TabAfterATwiddleOpensTheEditor) {
    ZUIVar* v = field("d");
    v->putS("sendMsgOnEditComplete", "type=Done");
    dval = 1.0;
    std::vector<ZHashTable*> msgs = twiddle(20);
    ASSERT_EQ(msgs.size(), 1u);
    freeAll(msgs);
    ZHashTable* tab = zHashTable("type=ZUITakeFocus toZUI=rate");
    ZUI::zuiDispatchTree(tab);
    delete tab;
    msgs = pumpKeep();
    EXPECT_TRUE(msgs.empty());  // no second completion
    freeAll(msgs);
    EXPECT_EQ(v->getI("inEditMode"), 1);
    EXPECT_EQ(((ZUITextEditor*)v->headChild)->getI("focused"), 1);
}

TEST_F(VarTest, DisabledFieldConsumesPressesAndKeepsItsValue) {
    ZUIVar* v = field("d");
    v->putI("disabled", 1);
    dval = 3.0;
    std::vector<ZHashTable*> msgs = twiddle(30);
    freeAll(msgs);
    EXPECT_EQ(dval, 3.0);
    EXPECT_EQ(v->getI("inEditMode"), 0);
}

TEST_F(VarTest, DisplayFormats) {
    struct Case {
        const char* type;
        double value;
        const char* key;
        const char* keyVal;
        const char* expected;
    };
    std::vector<Case> cases = {
        {"d", 123.4, "stdNotationPowLimit", "3", "123.4000"},
        {"d", 12345.6, "stdNotationPowLimit", "3", "1.23e+04"},
        {"d", 0.0, "stdNotationPowLimit", "3", "0.0000"},
        {"d", 123.4, nullptr, nullptr, "1.23e+02"},
        {"d", 12345.6, nullptr, nullptr, "1.23e+04"},
        {"d", 0.0123456, "significantDigits", "3", "1.23e-02"},
        {"d", 0.5, "formatShortest", "1", "0.5"},
        {"d", 0.5, "formatString", "%.1f", "0.5"},
        {"f", 0.1, nullptr, nullptr, "1.00e-01"},
        {"i", 7, nullptr, nullptr, "7"},
        {"i", -42, "formatString", "[%d]", "[-42]"},
    };
    for (const Case& c : cases) {
        ZUIVar* v = (ZUIVar*)ZUI::factory("fmt", "ZUIVar");
        v->putS("type", c.type);
        v->setDouble(c.value);
        if (c.key) v->putS(c.key, c.keyVal);
        EXPECT_STREQ(v->getDoubleStr(), c.expected) << c.value << " " << (c.key ? c.key : "");
        v->die();
        ZUI::zuiGarbageCollect();
    }
    // Significant digits also apply with fixed notation.
    ZUIVar* v = (ZUIVar*)ZUI::factory("fmt2", "ZUIVar");
    v->putS("type", "d");
    v->putD("val", 0.0123456);
    v->putI("significantDigits", 3);
    v->putI("stdNotationPowLimit", 3);
    EXPECT_STREQ(v->getDoubleStr(), "0.0123");
    // A format that prints more than the buffer holds is cut to 127 characters.
    v->putS("formatString", "%0200.1f");
    EXPECT_EQ(strlen(v->getDoubleStr()), 127u);
    // Text fields show their text.
    v->putS("type", "s");
    v->putS("val", "hello");
    EXPECT_STREQ(v->getDoubleStr(), "hello");
}

TEST_F(VarTest, BindsToARegisteredVariable) {
    static double tuned = 2.0;
    zVarsAdd("Test_zuivarTuned", &tuned, 0, 3);
    ZUIVar* v = (ZUIVar*)ZUI::factory("z", "ZUIVar");
    v->putS("zvar", "Test_zuivarTuned");
    EXPECT_EQ(v->getType(), 3);
    EXPECT_EQ(v->getDouble(), 2.0);
    EXPECT_EQ(v->setDouble(5.0), 5.0);  // the field has no range; the variable's bounds apply
    EXPECT_EQ(tuned, 3.0);
    EXPECT_NE(zVarsLookup("Zuiplay_testVar"), nullptr);
    zVarsDel("Test_zuivarTuned");
}

// What a field shows through its lookup: slots by the field's "slot" id; a slot past the
// end has gone.
namespace {
std::vector<double> gSlots;
void* slotLookup(ZUI* field) {
    int i = field->getI("slot", -1);
    return i >= 0 && i < (int)gSlots.size() ? &gSlots[(size_t)i] : nullptr;
}
}  // namespace

TEST_F(VarTest, LookupIsAskedOnEveryReadAndWriteAndAGoneValueTakesNoEdit) {
    zuiVarSourceRegister("testSlots", slotLookup);
    gSlots = {1.5, 2.5};
    ZUIVar* v = (ZUIVar*)place("ZUIVar", "slot1", 100, 100, 100, 20);
    v->putS("type", "d");
    v->putI("formatShortest", 1);
    v->putS("valSource", "testSlots");
    v->putI("slot", 1);
    v->putS("sendMsgOnEditComplete", "type=SlotEdited");
    EXPECT_EQ(v->boundAddress(), &gSlots[1]);
    EXPECT_STREQ(v->getDoubleStr(), "2.5");
    // The storage moves: the field follows it, holding no address of its own.
    gSlots.reserve(1000);
    gSlots[1] = 4;
    EXPECT_EQ(v->getDouble(), 4.0);
    EXPECT_EQ(v->setDouble(6), 6.0);
    EXPECT_EQ(gSlots[1], 6.0);
    std::vector<ZHashTable*> msgs = twiddle(30);
    EXPECT_GT(gSlots[1], 6.0);
    EXPECT_FALSE(msgs.empty());
    freeAll(msgs);

    // Gone: shown as "-", presses and typed text change nothing and send nothing.
    gSlots.resize(1);
    EXPECT_STREQ(v->getDoubleStr(), "-");
    EXPECT_EQ(v->getDouble(), 0.0);
    EXPECT_EQ(v->boundAddress(), nullptr);
    msgs = twiddle(30);
    EXPECT_TRUE(msgs.empty());
    freeAll(msgs);
    EXPECT_EQ(v->getI("inEditMode"), 0);
    EXPECT_EQ(gSlots.size(), 1u);
    // An unknown lookup reads as gone too.
    v->putS("valSource", "noSuchLookup");
    EXPECT_STREQ(v->getDoubleStr(), "-");
}

TEST_F(VarTest, WrongKindOfRegisteredVariableIsAProgrammingError) {
    static int counter = 1;
    zVarsAdd("Test_zuivarCounter", &counter, 0, 10);
    ZUIVar* v = (ZUIVar*)ZUI::factory("z", "ZUIVar");
    v->putS("zvar", "Test_zuivarCounter");
    v->putS("type", "d");
    EXPECT_DEATH(v->getDouble(), "zVarTypeDOUBLE");
    zVarsDel("Test_zuivarCounter");
}

TEST_F(VarTest, DirtyCoversTheTwiddleArrow) {
    struct Case {
        float startY, mouseY;
        ZUIRect expected;
    };
    // Window origin (100, 100); start x 50: x = 150 - 8.
    std::vector<Case> cases = {
        {10, 40, {142, 108, 16, 38}},  // pointer above the press: + 8
        {40, 10, {142, 108, 16, 40}},  // pointer below: + 10
        {30, 30, {142, 128, 16, 10}},
    };
    for (const Case& c : cases) {
        ZUIVar* v = field("d");
        v->putF("startX", 50);
        v->putF("startY", c.startY);
        v->putF("mouseY", c.mouseY);
        dirtyRectCount = 0;
        v->dirty();
        bool found = false;
        for (int i = 0; i < dirtyRectCount; i++) {
            const ZUIRect& r = dirtyRects[i];
            found |= r.x == c.expected.x && r.y == c.expected.y && r.w == c.expected.w && r.h == c.expected.h;
        }
        EXPECT_TRUE(found) << c.startY << " " << c.mouseY;
        v->die();
        ZUI::zuiGarbageCollect();
    }
}

namespace {

class VarEditorWidthTest : public ZuiGLTest {
  protected:
    double value = 0;
    void SetUp() override {
        ZuiGLTest::SetUp();
        ASSERT_EQ(zglFontLoad("controls", kDejaVuSans, 12.f), 1);
    }
    // A field as narrow as a short shown number, its editor opened by a click.
    ZUITextEditor* openNarrow(float x, float w, double v) {
        value = v;
        ZUIVar* f = (ZUIVar*)place("ZUIVar", "narrow", x, 100, w, 16);
        f->putS("type", "d");
        f->putP("valPtr", &value);
        f->putI("formatShortest", 1);
        f->putS("font", "controls");
        f->putD("clickTime", 0);
        ZUITextEditor* e = (ZUITextEditor*)f->headChild;
        e->putS("font", "controls");
        zuiinput::click('L', 'D', (int)(x + w / 2), 108);
        zuiinput::click('L', 'U', (int)(x + w / 2), 108);
        std::vector<ZHashTable*> msgs = pumpKeep();
        freeAll(msgs);
        return e;
    }
};

}  // namespace

TEST_F(VarEditorWidthTest, TheEditorShowsItsWholeText) {
    struct Case {
        float x, w;
        double value;
        const char* text;
    };
    // "30" in a field as wide as its text showed "0"; a field at the window's left edge
    // grows to the right instead of leaving the window.
    std::vector<Case> cases = {{300, 14, 30, "30"}, {300, 40, 123456.789, "123456.789"}, {0, 14, 30, "30"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ZUITextEditor* e = openNarrow(c.x, c.w, c.value);
        ZUI* f = e->parent;
        EXPECT_STREQ(e->text(), c.text);
        float vw = 0, vh = 0;
        e->getViewWH(vw, vh);
        // The text and the cursor behind it fit, seen from the text's start.
        EXPECT_GE(vw, e->textWidth(c.text, (int)strlen(c.text)) + 2);
        EXPECT_EQ(e->getI("viewWindowPixelX"), 0);
        float ex = 0, ey = 0;
        e->getWindowXY(ex, ey);
        EXPECT_GE(ex, 0);
        if (c.x > 0) {
            EXPECT_FLOAT_EQ(ex + e->w, c.x + f->w);  // over what lies left of it
        }
        f->die();
        ZUI::zuiGarbageCollect();
        dropQueued();
    }
}
