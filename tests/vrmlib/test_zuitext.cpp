// The label and the separator line: sizes, where they draw, and program text read
// at every drawing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "zglfont.h"
#include "zui_gl_fixture.h"
#include "zuiline.h"
#include "zuipanel.h"
#include "zuitext.h"

namespace {

// Records whether texturing or the client arrays were on when it was drawn.
template <class Base>
struct StateProbe : Base {
    ZUI_CLASS_CREATE(StateProbe)
    StateProbe(const char* cls, const char* super) : Base(cls, super) {}
    StateProbe(const StateProbe&) = default;
    // A function-local static gives one vector per instantiation, so PanelProbe and LabelProbe
    // record apart from each other. It outlives a test, so a test must clear it before drawing.
    static std::vector<int>& seen() {
        static std::vector<int> s;
        return s;
    }
    void render() override {
        // Recorded before Base::render(), so an entry shows what earlier drawing left on and not
        // what the base class turns on for itself. Each drawing adds one entry, 1 if any of the
        // four states is on, else 0.
        seen().push_back(glIsEnabled(GL_TEXTURE_2D) || glIsEnabled(GL_VERTEX_ARRAY) ||
                         glIsEnabled(GL_TEXTURE_COORD_ARRAY) || glIsEnabled(GL_COLOR_ARRAY));
        Base::render();
    }
    static StateProbe templateCopy;
};
using PanelProbe = StateProbe<ZUIPanel>;
using LabelProbe = StateProbe<ZUIText>;
// The static member is defined once per base class, because each probe needs its own class name:
// these are the names the test passes to place().
template <>
PanelProbe PanelProbe::templateCopy("PanelProbe", "ZUIPanel");
template <>
LabelProbe LabelProbe::templateCopy("LabelProbe", "ZUIText");

struct TextTest : ZuiGLTest {
    void SetUp() override {
        ZuiGLTest::SetUp();
        // A fatal failure in SetUp keeps the test body from running, so no test measures or draws
        // with a font that did not load.
        ASSERT_EQ(zglFontLoad("labels", kDejaVuSans, 14.f), 1);
    }
};

}  // namespace

TEST_F(TextTest, OneLineSizeAndTopPlacement) {
    ZUIText* t = (ZUIText*)place("ZUIText", "label", 0, 0, 200, 30);
    t->putS("font", "labels");
    t->putS("text", "Rate constant");
    float w = 0, h = 0, d = 0;
    zglFontGetDim("Rate constant", w, h, d, "labels");
    // Starting at -1 means a query that writes nothing cannot pass.
    float ow = -1, oh = -1;
    t->layoutQueryNonContainer(1000, 1000, 1000, 1000, ow, oh, 1);
    EXPECT_FLOAT_EQ(ow, w);
    EXPECT_FLOAT_EQ(oh, h);
    // The baseline sits at h - qh + qd, the first line's top at the widget's top.
    float qw = 0, qh = 0, qd = 0;
    zglFontGetDim("Q", qw, qh, qd, "labels");
    std::vector<Vtx> v = vertices(draw(t), GL_POLYGON_TOKEN);
    ASSERT_FALSE(v.empty());
    float top = v[0].y;
    for (const Vtx& p : v) top = std::max(top, p.y);
    // The widget spans y 0 to 30. The highest glyph vertex may pass its top by half a pixel at
    // most, and must not lie below the first baseline, 30 - qh + qd.
    EXPECT_LE(top, 30.5f);
    EXPECT_GE(top, 30.0f - qh + qd);

    t->putS("text", "");
    // ow and oh still hold the size of the previous text here, so the zeros must come from this
    // query.
    t->layoutQueryNonContainer(1000, 1000, 1000, 1000, ow, oh, 1);
    EXPECT_EQ(ow, 0);
    EXPECT_EQ(oh, 0);
}

// An elided label draws as much of its line as fits its width and "..." after it, cut after
// a whole word where that keeps most of the line, never inside a character; it asks the
// layout for no more width than it is offered, and keeps its text whole.
TEST_F(TextTest, ElidedLineEndsInDotsWhereItReachesTheEdge) {
    // Widths come from the font itself, so the cases hold whatever its advances are.
    auto width = [](const std::string& s) {
        float w = 0, h = 0, d = 0;
        zglFontGetDim(s.c_str(), w, h, d, "labels");
        return w;
    };
    const std::string title = "Exp 1. (TIME) (no description) / trace.txt";
    const std::string word = "Exp 1. (TIME) (no";
    const std::string glued = "Exp1.(TIME)(nodescription)";
    const std::string accents = "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9";  // eight e-acute
    // Each width is measured from a string that should just fit, some with a pixel to spare. In
    // the third case "(no des..." would fit, yet the cut goes back to the blank after "(no". The
    // glued text has no blank and is cut between characters. Each accent is two bytes, so three of
    // them keep 6 of 16 bytes, and a cut at an odd byte would split one. Empty text stays empty
    // and gains no dots.
    const struct {
        std::string text;
        float width;
        int wholeWords;
        std::string shown;
    } cases[] = {
        {title, width(title), 0, title},
        {title, width(word + "...") + 1, 0, word + "..."},
        {title, width(word + " des..."), 0, word + "..."},
        {glued, width("Exp1.(TI..."), 0, "Exp1.(TI..."},
        {accents, width("\xc3\xa9\xc3\xa9\xc3\xa9...") + 1, 0, "\xc3\xa9\xc3\xa9\xc3\xa9..."},
        {"", 0, 0, ""},
        // A short first word would be most of what is left: cut in the number, unless
        // whole words are asked for.
        {"ab Chi2=0.0223175", width("ab Chi2=0.02..."), 0, "ab Chi2=0.02..."},
        {"ab Chi2=0.0223175", width("ab Chi2=0.02..."), 1, "ab..."},
    };
    for (const auto& c : cases) {
        std::string shown = zuiTextElided(c.text, c.width, "labels", c.wholeWords);
        EXPECT_EQ(shown, c.shown) << c.text << " in " << c.width;
        // The bound is never less than the dots' own width, since a shortened text cannot be
        // narrower than them.
        EXPECT_LE(width(shown), std::max(c.width, width("..."))) << shown;
    }

    ZUIText* t = (ZUIText*)place("ZUIText", "label", 0, 0, width(word + "...") + 1, 30);
    t->putS("font", "labels");
    t->putS("text", title.c_str());
    t->putI("elide", 1);
    EXPECT_EQ(t->shownText(), word + "...");
    EXPECT_EQ(std::string(t->getS("text", "")), title);
    float ow = -1, oh = -1;
    // The title is wider than the 100 offered, so the answer is the offer itself.
    t->layoutQueryNonContainer(100, 1000, 1000, 1000, ow, oh, 1);
    EXPECT_EQ(ow, 100.f);
    t->putI("elide", 0);
    // Eliding changes only what is shown: with it off, the untouched "text" comes back whole.
    EXPECT_EQ(t->shownText(), title);
}

// A note with its line reserved is as high empty as with one line of text, wrapped or not.
TEST_F(TextTest, ReservedLineKeepsItsHeightWhenEmpty) {
    ZUIText* t = (ZUIText*)place("ZUIText", "note", 0, 0, 400, 30);
    t->putS("font", "labels");
    t->putI("reserveLine", 1);
    for (int wrap : {0, 1}) {
        t->putI("wordWrap", wrap);
        float w = 0, lineH = 0, emptyH = -1;
        t->putS("text", "Settings have changed");
        t->layoutQueryNonContainer(400, 1000, 1000, 1000, w, lineH, 1);
        t->putS("text", "");
        t->layoutQueryNonContainer(400, 1000, 1000, 1000, w, emptyH, 1);
        // Without this check, two heights of zero would count as equal below.
        EXPECT_GT(lineH, 0) << wrap;
        EXPECT_FLOAT_EQ(emptyH, lineH) << wrap;
    }
}

TEST_F(TextTest, WhatFollowsLabelsFindsTheirTextStateOff) {
    PanelProbe::seen().clear();
    LabelProbe::seen().clear();
    // One probe is placed after two plain labels, the other after one. LabelProbe is itself a
    // label with its own render(), so a class derived from ZUIText must find the state off as
    // well.
    const char* order[][2] = {{"ZUIText", "a"}, {"ZUIText", "b"}, {"PanelProbe", "panel"},
                              {"ZUIText", "c"}, {"LabelProbe", "derived"}, {"ZUIText", "d"}};
    float y = 10;
    for (auto& w : order) {
        ZUI* z = place(w[0], w[1], 10, y, 200, 20);
        z->putS("font", "labels");
        z->putS("text", w[1]);
        z->putU("panelColor", 0x20C040FF);
        y += 30;
    }
    ZUI::zuiRenderTree(root);
    // Comparing with a one-element vector checks two things: the probe was drawn exactly once, and
    // it found everything off.
    EXPECT_EQ(PanelProbe::seen(), std::vector<int>{0});
    EXPECT_EQ(LabelProbe::seen(), std::vector<int>{0});
    // A subtree drawn on its own ends with the state off, the last label's too.
    glDisable(GL_TEXTURE_2D);
    // Texturing was turned off just above, so if it is on afterwards, this drawing left it on.
    ZUI::zuiFindByName("d")->recurseRender(-1);
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
    EXPECT_FALSE(glIsEnabled(GL_VERTEX_ARRAY));
}

TEST_F(TextTest, ProgramTextIsReadAtEveryDrawing) {
    // The widget is given this buffer's address, so the buffer is static to stay valid after the
    // test body returns.
    static char text[32] = "one";
    ZUIText* t = (ZUIText*)place("ZUIText", "label", 0, 0, 200, 30);
    t->putS("font", "labels");
    t->putS("text", "ignored while textPtr is set");
    t->putP("textPtr", text);
    EXPECT_STREQ(t->getText(), "one");
    size_t before = vertices(draw(t), GL_POLYGON_TOKEN).size();
    // The buffer is rewritten in place with no further put call. Eleven letters instead of three
    // must give more glyph vertices.
    snprintf(text, sizeof text, "one two three");
    EXPECT_STREQ(t->getText(), "one two three");
    EXPECT_GT(vertices(draw(t), GL_POLYGON_TOKEN).size(), before);
}

TEST_F(TextTest, LinkQueuesItsMessageOnALeftPress) {
    ZUIText* t = (ZUIText*)place("ZUIText", "link", 0, 0, 200, 30);
    t->putS("sendMsg", "type=OpenHelp");
    // The right press comes first and must be neither consumed nor queued, so the single message
    // found at the end belongs to the left press.
    for (const char* which : {"R", "L"}) {
        ZHashTable* m = zHashTable("type=ZUIMouseClickOn dir=D which=%s", which);
        t->handleMsg(m);
        EXPECT_EQ(m->has("__used__"), which[0] == 'L');
        delete m;
    }
    std::vector<std::string> q = queuedSummary();
    ASSERT_EQ(q.size(), 1u);
    // Only the first eight characters, the length of "OpenHelp", are compared; the rest of the
    // summary is left open.
    EXPECT_EQ(q[0].substr(0, 8), "OpenHelp");
}

TEST_F(TextTest, WrappedTextNeedsMoreLinesWhenNarrower) {
    ZUIText* t = (ZUIText*)place("ZUIText", "wrap", 0, 0, 200, 100);
    t->putS("font", "labels");
    t->putI("wordWrap", 1);
    t->putS("text", "a rather long label that wraps");
    float wideW = 0, wideH = 0, narrowW = 0, narrowH = 0;
    // The two queries differ only in the width offered, 1000 and then 80, so the extra height
    // comes from wrapping.
    t->layoutQueryNonContainer(1000, 1000, 1000, 1000, wideW, wideH, 1);
    t->layoutQueryNonContainer(80, 1000, 1000, 1000, narrowW, narrowH, 1);
    EXPECT_GT(narrowH, wideH);
    EXPECT_LE(narrowW, 80.0f);
}

TEST_F(ZuiGLTest, LineSizes) {
    struct Case {
        const char* props;
        float h;
    };
    const Case cases[] = {
        {"", 1},
        {"lineSpaceTop=2 thickness=3", 6},          // plain: top + 1 + thickness
        {"lineEmbossed=1 lineSpaceTop=2 lineSpaceBot=4", 7},   // embossed: top + 1 + bottom
    };
    for (const Case& c : cases) {
        ZUI* line = ZUI::factory(nullptr, "ZUILine");
        EXPECT_STREQ(line->getS("layout_cellFill", ""), "wh");
        ZHashTable* p = zHashTable("%s", c.props);
        // The loop runs over the table's slots, and a slot without a key is skipped. Values are
        // stored as strings, though the line uses them as numbers.
        for (int i = 0; i < p->size; i++)
            if (const char* k = p->getKey(i)) line->putS(k, p->getS(k, ""));
        delete p;
        float w = 0, h = 0;
        line->layoutQueryNonContainer(100, 100, 100, 100, w, h, 1);
        EXPECT_EQ(w, 1);
        EXPECT_EQ(h, c.h) << c.props;
    }
}

TEST_F(ZuiGLTest, EmbossedLineDrawsLightThenDark) {
    ZUI* line = place("ZUILine", "sep", 0, 0, 100, 20);
    line->putI("lineEmbossed", 1);
    line->putF("lineSpaceBot", 4);
    std::vector<Vtx> v = vertices(draw(line), GL_LINE_TOKEN);
    // Two segments of two vertices each: v[0] and v[1] are the light one at lineSpaceBot, v[2] and
    // v[3] the dark one a pixel above.
    ASSERT_EQ(v.size(), 4u);
    EXPECT_FLOAT_EQ(v[0].y, 4);
    EXPECT_EQ(v[0].r, 255);
    EXPECT_EQ(v[0].a, 128);
    EXPECT_FLOAT_EQ(v[2].y, 5);
    EXPECT_EQ(v[2].r, 0);
    EXPECT_EQ(v[2].a, 128);
    // The half-transparent colours need blending, which must not stay on for whatever is drawn
    // next.
    EXPECT_FALSE(glIsEnabled(GL_BLEND));
}

TEST_F(ZuiGLTest, PlainHorizontalLineIsTwoPixelsAroundItsMiddle) {
    ZUI* line = place("ZUILine", "sep", 0, 0, 100, 20);
    line->putF("thickness", 5);
    line->putS("lineColor", "0x00FF00FF");
    std::vector<Vtx> v = vertices(draw(line), GL_LINE_TOKEN);
    // A thickness of 5 still gives two segments, at 20 / 2 = 10 and at 11.
    ASSERT_EQ(v.size(), 4u);
    EXPECT_FLOAT_EQ(v[0].y, 10);
    EXPECT_FLOAT_EQ(v[2].y, 11);
    EXPECT_EQ(v[0].g, 255);
    // Line width is state of the GL context, so it is set back to 1 for later drawing.
    glLineWidth(1);
}
