// Widget properties: typed access over members and table, notify messages,
// styles, "*" inheritance and the colour palette.
#include <cstring>
#include <string>
#include <vector>

#include "zui_fixture.h"

namespace {

// One row stores a text under a key and gives what the three converting getters return for it. The
// text column differs from the stored text only for the float member, which is formatted anew:
// "12.5" comes back as "12.500000".
struct GetCase {
    const char* key;
    const char* stored;   // stored with putS
    int asInt;
    double asDouble;
    const char* asText;
};

TEST_F(ZuiTest, ConvertingGettersReadMembersAndTableAlike) {
    const GetCase cases[] = {
        {"x", "12.5", 12, 12.5, "12.500000"},      // float member
        {"hidden", "1", 1, 1.0, "1"},              // int member
        {"count", "abc", 0, 0.0, "abc"},           // not a number: 0, not the default
        {"hexval", "0x10", 16, 16.0, "0x10"},
        {"neg", "-3", -3, -3.0, "-3"},
    };
    ZUI* z = make("props");
    for (const GetCase& c : cases) {
        SCOPED_TRACE(c.key);
        z->putS(c.key, c.stored);
        // The defaults 7 and "dflt" match no expected value, so a getter that fell back on its
        // default would fail the row. A key that is present never takes the default, even when its
        // text is no number.
        EXPECT_EQ(z->getI(c.key, 7), c.asInt);
        EXPECT_DOUBLE_EQ(z->getD(c.key, 7), c.asDouble);
        EXPECT_STREQ(z->getS(c.key, "dflt"), c.asText);
    }
    EXPECT_FLOAT_EQ(z->x, 12.5f);
    EXPECT_EQ(z->hidden, 1);
    EXPECT_EQ(z->getI("missing", 7), 7);
    EXPECT_STREQ(z->getS("missing", "dflt"), "dflt");
    z->putD("d", 2.75);
    // Reading a double as an int cuts off the fraction, 2.75 to 2, and reading it as text gives
    // six decimals.
    EXPECT_EQ(z->getI("d"), 2);
    EXPECT_STREQ(z->getS("d"), "2.750000");
}

// putS converts text to the member's type, but the typed puts do not: the type must match the
// member's exactly or an assertion ends the program. Each EXPECT_DEATH runs its statement in a
// child process, so z is unchanged for the next one.
TEST_F(ZuiTest, PutIntoFloatMemberByIntEndsTheProgram) {
    ZUI* z = make("strict");
    EXPECT_DEATH(z->putF("hidden", 1.0f), "_valType == zhFLT");
    EXPECT_DEATH(z->putI("x", 1), "_valType == zhS32");
    EXPECT_DEATH(z->putU("x", 1), "_valType == zhU32");
    EXPECT_DEATH(z->putP("name", z), "_valType == zhPTR");
    // geti is the strict counterpart of getI: it asserts where getI would convert the float.
    EXPECT_DEATH(z->geti("x"), "assert failed: '0'");
    EXPECT_DEATH(z->putB("k", "ab", 2), "assert failed: '0'");
}

TEST_F(ZuiTest, HasSeesMembersAndTheNameOnlyOnceSet) {
    ZUI bare;
    EXPECT_EQ(bare.has("x"), 1);
    EXPECT_EQ(bare.has("scrollY"), 1);
    EXPECT_EQ(bare.has("name"), 0);
    EXPECT_EQ(bare.has("text"), 0);
    // The qualified call stores straight into the table and does not go through ZUI's own putS.
    bare.ZHashTable::putS("text", "t");
    EXPECT_EQ(bare.has("text"), 1);
    ZUI* named = make("named");
    EXPECT_EQ(named->has("name"), 1);
    EXPECT_STREQ(named->getS("name"), "named");
}

TEST_F(ZuiTest, StoringHiddenQueuesItsNotifyMessages) {
    ZUI* z = make("hid");
    z->putS("hidden", "1");
    EXPECT_EQ(z->hidden, 1);
    // The order of the two messages counts. Reading the summary also empties the queue, since the
    // check after the next store finds nothing rather than these two again.
    std::vector<std::string> q = queuedSummary();
    ASSERT_EQ(q.size(), 2u);
    EXPECT_EQ(q[0], "ZUIDirty hid hid");
    EXPECT_EQ(q[1], "ZUINotifyHiddenChanged hid hid");
    z->putS("text", "no notify for this key");
    EXPECT_TRUE(queuedSummary().empty());
}

TEST_F(ZuiTest, AppendNotifyJoinsWithOneSemicolon) {
    const struct {
        const char* before;
        const char* added;
        const char* after;
    } cases[] = {
        {"", "type=A", "type=A"},
        {"type=A", "type=B", "type=A;type=B"},
        {"type=A;", "type=B", "type=A;type=B"},
        {"type=A", ";type=B", "type=A;type=B"},
    };
    ZUI* z = make("app");
    for (const auto& c : cases) {
        // One widget serves all rows, so each row must replace what the last one left:
        // setNotifyMsg overwrites the message, and for an empty start a null stored under notify-k
        // removes it.
        if (*c.before) z->setNotifyMsg("k", c.before);
        else z->putS("notify-k", nullptr);
        z->appendNotifyMsg("k", c.added);
        EXPECT_STREQ(z->getNotifyMsg("k"), c.after) << c.before << " + " << c.added;
    }
    // The last row leaves "type=A;type=B" on k, so this one store queues two messages, in the
    // order they were appended.
    z->putI("k", 5);
    std::vector<std::string> q = queuedSummary();
    ASSERT_EQ(q.size(), 2u);
    EXPECT_EQ(q[0], "A - app");
    EXPECT_EQ(q[1], "B - app");
}

TEST_F(ZuiTest, StyleFillsWhatTheWidgetDidNotSetNearerStyleWins) {
    ZUI* base = make("styleBase");
    // The style has a parent of its own, and the search goes up from styleMain: panelColor stops
    // at red, while textColor is found only in styleBase. The nearest value wins here; among "*"
    // entries it is the farthest.
    ZUI* style = make("styleMain", base);
    base->putS("panelColor", "blue");
    base->putS("textColor", "gray");
    style->putS("panelColor", "red");
    style->putS("font", "big");
    ZUI* w = make("styled");
    w->putS("font", "small");
    w->putS("style", "styleMain");
    w->styleUpdate();
    EXPECT_STREQ(w->getS("font"), "small");
    EXPECT_STREQ(w->getS("panelColor"), "red");
    EXPECT_STREQ(w->getS("textColor"), "gray");
    // This mark records that panelColor was copied from the style and is not the widget's own.
    EXPECT_EQ(w->ZHashTable::getI("inherit_style_panelColor", 0), 1);
    // A value that came from the style follows it on the next update; the widget's own
    // value stays.
    style->putS("panelColor", "green");
    w->styleUpdate();
    EXPECT_STREQ(w->getS("panelColor"), "green");
    EXPECT_STREQ(w->getS("font"), "small");
}

TEST_F(ZuiTest, StarStyleOfAnAncestorAppliesToDescendants) {
    ZUI* style = make("dlgStyle");
    style->putS("font", "dialogFont");
    ZUI* panel = make("dlgPanel");
    panel->putS("*style", "dlgStyle");
    // The middle widget sets nothing, so the "*style" entry has to reach the child across two
    // levels.
    ZUI* child = make("dlgChild", make("dlgMid", panel));
    child->styleUpdate();
    EXPECT_STREQ(child->getS("font"), "dialogFont");
}

TEST_F(ZuiTest, StarPropertiesComeFromTheFarthestAncestor) {
    ZUI* grand = make("grand");
    ZUI* par = make("par", grand);
    ZUI* kid = make("kid", par);
    ZUI* own = make("own", par);
    // Both ancestors offer c and the outer one wins, but font is offered by par alone, so it comes
    // from there. A plain value set on the widget before its first pass beats either.
    grand->putS("*c", "fromGrand");
    par->putS("*c", "fromParent");
    par->putS("*font", "panelFont");
    own->putS("font", "ownFont");
    kid->propertiesInherit();
    own->propertiesInherit();
    EXPECT_STREQ(kid->getS("c"), "fromGrand");
    EXPECT_STREQ(kid->getS("font"), "panelFont");
    EXPECT_STREQ(own->getS("font"), "ownFont");
    // Once inherited, the next pass replaces whatever was stored since.
    kid->putS("font", "changedLocally");
    kid->propertiesInherit();
    EXPECT_STREQ(kid->getS("font"), "panelFont");
}

// Two ancestors carrying the same entry (a styled panel copies its style's ancestors'
// entries) leave a widget's own value alone, on every pass.
TEST_F(ZuiTest, OwnValueSurvivesAnEntryCarriedByTwoAncestors) {
    ZUI* top = make("twoTop");
    ZUI* mid = make("twoMid", top);
    ZUI* own = make("twoOwn", mid);
    top->putS("*checkTextColor", "0xFFFFFFFF");
    mid->putS("*checkTextColor", "0xFFFFFFFF");
    own->putI("checkTextColor", 5);
    // The second pass matters: had the first one marked the widget's 5 as inherited, the next
    // would replace it with the ancestors' value.
    for (int pass = 0; pass < 2; pass++) {
        own->propertiesInherit();
        EXPECT_EQ(own->getI("checkTextColor", 0), 5) << pass;
    }
}

// One update copies a style and a host's "*" entries into every widget that asked, and
// the next update copies them as they are then, not as the last one read them.
TEST_F(ZuiTest, UpdateStylesManyWidgetsAndTheNextUpdateFollowsTheirChange) {
    ZUI* style = make("sharedStyle");
    style->putS("panelColor", "red");
    ZUI* host = make("sharedHost");
    host->putS("*font", "hostFont");
    std::vector<ZUI*> widgets;
    for (int i = 0; i < 5; i++) {
        ZUI* w = make(("sharedUser" + std::to_string(i)).c_str(), host);
        w->putS("style", "sharedStyle");
        widgets.push_back(w);
    }
    // This widget sets its own colour but no font, so in both rounds it keeps "own" and still
    // follows the host's font.
    widgets[2]->putS("panelColor", "own");
    const struct {
        const char* color;
        const char* font;
    } rounds[] = {{"red", "hostFont"}, {"green", "newFont"}};
    double t = 1;
    for (const auto& r : rounds) {
        style->putS("panelColor", r.color);
        host->putS("*font", r.font);
        // The request only asks; the copying is done by the zuiUpdate that follows, so both
        // sources must be changed before it.
        for (ZUI* w : widgets) w->styleRequest();
        ZUI::zuiUpdate(t++);
        for (size_t i = 0; i < widgets.size(); i++) {
            SCOPED_TRACE(i);
            EXPECT_STREQ(widgets[i]->getS("panelColor"), i == 2 ? "own" : r.color);
            EXPECT_STREQ(widgets[i]->getS("font"), r.font);
        }
    }
}

// Values are laid out as red, green, blue, alpha from the high byte down, so "255" is black with
// full alpha. An absent colour is opaque white, -1 wraps to the same bits, and an unknown name
// gives 0.
TEST_F(ZuiTest, ColoursReadNumbersAndPaletteNames) {
    const struct {
        const char* value;  // null: property absent
        unsigned rgba;
    } cases[] = {
        {nullptr, 0xFFFFFFFFu},     {"orange", 0xFAAB00FFu}, {"cyan", 0x00FFFFFFu},
        {"gray", 0x808080FFu},      {"lavendar", 0xC64CFFFFu}, {"0x80808080", 0x80808080u},
        {"255", 255u},              {"-1", 0xFFFFFFFFu},     {"nosuchcolour", 0u},
    };
    ZUI* z = make("colours");
    for (const auto& c : cases) {
        z->putS("panelColor", c.value);
        EXPECT_EQ(z->getColorI("panelColor"), c.rgba) << (c.value ? c.value : "(absent)");
    }
    EXPECT_EQ((unsigned)ZUI::byteOrderReverse(0x11223344), 0x44332211u);
}

TEST_F(ZuiTest, DumpEndsWithTheParentName) {
    ZUI* p = make("dumpParent");
    ZUI* c = make("dumpChild", p);
    c->putS("text", "hello");
    char* d = c->dumpToString();
    std::string s = d;
    // The caller owns the dumped text, an array that needs delete[]; s holds a copy by then.
    delete[] d;
    EXPECT_NE(s.find("text = (s)hello"), std::string::npos) << s;
    EXPECT_EQ(s.substr(s.size() - strlen("parent=dumpParent\n")), "parent=dumpParent\n");
}

TEST_F(ZuiTest, LongPutKeyStrIsStoredWhole) {
    ZUI* z = make("longtext");
    std::string path(3000, 'p');
    z->putKeyStr("filespec", "/home/%s.mec", path.c_str());
    // The ten extra characters are the six of "/home/" and the four of ".mec", 3010 in all.
    EXPECT_EQ(strlen(z->getS("filespec")), path.size() + 10);
}

// Storing the name re-registers the widget, so die() can never remove another
// widget's entry afterwards.
TEST_F(ZuiTest, StoringTheNameReRegisters) {
    ZUI* w = make("before");
    w->putS("name", "after");
    EXPECT_EQ(ZUI::zuiFindByName("before"), nullptr);
    EXPECT_EQ(ZUI::zuiFindByName("after"), w);
    // The old name is free again, so a second widget may take it while the first still lives under
    // its new one.
    ZUI* v = make("before");
    // The name must be gone as soon as die() returns; no garbage collection runs before the
    // lookups.
    w->die();
    EXPECT_EQ(ZUI::zuiFindByName("before"), v);
    EXPECT_EQ(ZUI::zuiFindByName("after"), nullptr);
    // A name stored as a number is registered under its text form, and storing that same text
    // again must not count as a duplicate of itself.
    v->putD("name", 3.0);
    EXPECT_EQ(ZUI::zuiFindByName("3.000000"), v);
    v->putS("name", "3.000000");
    EXPECT_EQ(ZUI::zuiFindByName("3.000000"), v);
    make("taken");
    EXPECT_DEATH(v->putS("name", "taken"), "duplicate name exists");
}

}  // namespace
