// Font atlases: metrics, the atlas layout, loading and its failures, printing
// (captured in feedback mode), measuring and word wrap. Fonts come from the
// fonts-dejavu-core package; no test hard-codes a font's metrics.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "gl_fixture.h"
#include "scratch_folder.h"
#include "zbitmapdesc.h"
#include "zglfont.h"
#include "zgltools.h"

namespace {

const char* kFontDir = "/usr/share/fonts/truetype/dejavu/";
const std::string kSans = std::string(kFontDir) + "DejaVuSans.ttf";
const std::string kMono = std::string(kFontDir) + "DejaVuSansMono.ttf";
// Window positions pass through the float pixel matrix: equal to a thousandth.
const float kPx = 1e-3f;

// The smallest and largest x and y over the captured polygons.
struct Extent {
    float x0 = 1e30f, y0 = 1e30f, x1 = -1e30f, y1 = -1e30f;
};
Extent extentOf(const std::vector<GLFeedbackPrim>& prims) {
    Extent e;
    for (const auto& p : prims)
        for (const auto& v : p.v)
            e.x0 = std::min(e.x0, v[0]), e.x1 = std::max(e.x1, v[0]), e.y0 = std::min(e.y0, v[1]),
            e.y1 = std::max(e.y1, v[1]);
    return e;
}

// Fonts load into a pixel-matrix window; the search path is reset for each test.
class FontTest : public GLWindowTest {
  protected:
    void SetUp() override {
        GLWindowTest::SetUp();
        zglPixelMatrixFirstQuadrant();
        zglFontSetTTFSearchPaths("");
    }
    ZGLFont* load(const char* name, const std::string& file, float size = 12.f, int first = 1, int last = 255) {
        EXPECT_EQ(zglFontLoad(name, file.c_str(), size, first, last), 1) << file;
        ZGLFont* f = zglFontGet(name);
        EXPECT_NE(f, nullptr);
        return f;
    }
    // Left edges of the characters printed, one list per distinct baseline row
    // (bottom edge), top row first.
    static std::vector<std::vector<float>> quadRows(const std::vector<GLFeedbackPrim>& prims) {
        std::vector<std::pair<float, float>> quads;  // (bottom, left) of each quad
        for (const auto& p : prims) {
            Extent e = extentOf({p});
            quads.push_back({e.y0, e.x0});
        }
        std::vector<float> bottoms;
        for (auto& q : quads)
            if (std::find(bottoms.begin(), bottoms.end(), q.first) == bottoms.end()) bottoms.push_back(q.first);
        std::sort(bottoms.rbegin(), bottoms.rend());
        std::vector<std::vector<float>> rows(bottoms.size());
        for (auto& q : quads) {
            size_t r = (size_t)(std::find(bottoms.begin(), bottoms.end(), q.first) - bottoms.begin());
            if (std::find(rows[r].begin(), rows[r].end(), q.second) == rows[r].end()) rows[r].push_back(q.second);
        }
        for (auto& r : rows) std::sort(r.begin(), r.end());
        return rows;
    }
};

TEST_F(FontTest, MonospacedFaceGivesEveryLoadedCodeTheAdvanceOfW) {
    ZGLFont* mono = load("mono", kMono);
    ASSERT_NE(mono, nullptr);
    int w = mono->advance['W'];
    EXPECT_GT(w, 0);
    for (int c = 1; c < 256; c++) EXPECT_EQ(mono->advance[c], w) << "code " << c;
    // A proportional face does not.
    ZGLFont* sans = load("sans", kSans);
    ASSERT_NE(sans, nullptr);
    EXPECT_LT(sans->advance['i'], sans->advance['W']);
}

TEST_F(FontTest, AscentAndDescentMakeTheLineHeight) {
    for (const std::string& file : {kSans, kMono}) {
        for (float size : {8.f, 12.f, 30.f}) {
            ZGLFont* f = load("m", file, size);
            ASSERT_NE(f, nullptr);
            EXPECT_EQ(f->ascent + f->descent, f->lineH) << file << " " << size;
            EXPECT_GT(f->descent, 0);  // "g" and "p" reach below the baseline
            EXPECT_GT(f->ascent, f->descent);
            EXPECT_EQ(zglFontGetLineH("m"), (float)f->lineH);
        }
    }
    // Points at 96 dpi: a larger size gives a taller line.
    float small = load("s8", kSans, 8.f)->lineH, large = load("s30", kSans, 30.f)->lineH;
    EXPECT_GT(large, 3.f * small);
}

TEST_F(FontTest, Dimensions) {
    ZGLFont* f = load("letters", kSans, 12.f, 'A', 'Z');
    ASSERT_NE(f, nullptr);
    const float H = (float)f->lineH, D = (float)f->descent;
    const float A = (float)f->advance['A'], B = (float)f->advance['B'];
    struct Case {
        const char* text;
        const char* name;
        int length;
        float w, h, d;
    } cases[] = {
        {"", "letters", -1, 0.f, H, D},
        {"AB", "letters", 0, 0.f, H, D},
        {"AB", "letters", -1, A + B, H, D},
        {"AB", "letters", 1, A, H, D},
        {"AB", "letters", 9, A + B, H, D},
        {"AaB", "letters", -1, A + B, H, D},  // "a" was not loaded: advance 0
        {nullptr, "letters", -1, 0.f, 0.f, 0.f},
        {"AB", "unregistered", -1, 0.f, 0.f, 0.f},
    };
    for (const Case& c : cases) {
        float w = -1, h = -1, d = -1;
        zglFontGetDim(c.text, w, h, d, c.name, nullptr, c.length);
        EXPECT_EQ(w, c.w) << (c.text ? c.text : "null") << " " << c.name << " " << c.length;
        EXPECT_EQ(h, c.h);
        EXPECT_EQ(d, c.d);
    }
    EXPECT_EQ(f->advance['a'], 0);
    EXPECT_GT(A, 0.f);
    float adv, h, d;
    zglFontGetDimChar('B', adv, h, d, "letters");
    EXPECT_EQ(adv, B);
    EXPECT_EQ(h, H);
    zglFontGetDimChar('B', adv, h, d, "unregistered");
    EXPECT_EQ(adv, 0.f);
}

TEST(FontRounding, HalvesRoundUp) {
    struct Case {
        float in;
        int out;
    } cases[] = {{10.5f, 11}, {10.49f, 10}, {10.f, 10}, {-0.5f, 0}, {-0.51f, -1}, {0.99f, 1}};
    for (const Case& c : cases) EXPECT_EQ(zglFontRoundToInt(c.in), c.out) << c.in;
}

TEST_F(FontTest, PrintPlacesThePenAtTheRoundedPosition) {
    ZGLFont* f = load("sans", kSans);
    ASSERT_NE(f, nullptr);
    struct Case {
        float x, y;
        int shift;
        float penX, bottom;
    } cases[] = {
        {10.5f, 100.f, 0, 11.f, 100.f - f->descent},
        {10.49f, 100.f, 0, 10.f, 100.f - f->descent},
        {10.f, 100.4f, 1, 10.f, 100.f},  // shifted: y is the text box's bottom
    };
    for (const Case& c : cases) {
        beginCapture();
        zglFontPrint("H", c.x, c.y, "sans", c.shift);
        auto prims = endCapture();
        ASSERT_FALSE(prims.empty());
        Extent e = extentOf(prims);
        EXPECT_NEAR(e.x0, c.penX - f->offsets['H'][0], kPx) << c.x;
        EXPECT_NEAR(e.x1 - e.x0, (float)f->quadWidth['H'], kPx);
        EXPECT_NEAR(e.y0, c.bottom, kPx);
        EXPECT_NEAR(e.y1 - e.y0, (float)f->lineH, kPx);
    }
    // The pen moves by the advances; a length stops early; unknown fonts draw nothing.
    beginCapture();
    zglFontPrint("HHH", 0.f, 50.f, "sans", 0, nullptr, 2);
    auto rows = quadRows(endCapture());
    ASSERT_EQ(rows.size(), 1u);
    ASSERT_EQ(rows[0].size(), 2u);
    EXPECT_NEAR(rows[0][1] - rows[0][0], (float)f->advance['H'], kPx);
    beginCapture();
    zglFontPrint("HHH", 0.f, 50.f, "unregistered");
    zglFontPrint(nullptr, 0.f, 50.f, "sans");
    EXPECT_TRUE(endCapture().empty());
}

TEST_F(FontTest, InvertedPrintFlipsEachCharacter) {
    ZGLFont* f = load("sans", kSans);
    ASSERT_NE(f, nullptr);
    const float* tc = f->texCoords['H'];
    // (x, y, s, t) of the quad's top-left and bottom-right corners.
    auto corners = [&](int inverted) {
        beginCapture(GL_4D_COLOR_TEXTURE);
        if (inverted)
            zglFontPrintInverted("H", 100.f, 100.f, "sans");
        else
            zglFontPrint("H", 100.f, 100.f, "sans");
        auto prims = endCapture();
        std::vector<float> topLeft, bottomRight;
        for (const auto& p : prims)
            for (const auto& v : p.v) {
                if (topLeft.empty() || v[0] < topLeft[0] - kPx || (fabsf(v[0] - topLeft[0]) < kPx && v[1] > topLeft[1]))
                    topLeft = {v[0], v[1], v[8], v[9]};
                if (bottomRight.empty() || v[0] > bottomRight[0] + kPx ||
                    (fabsf(v[0] - bottomRight[0]) < kPx && v[1] < bottomRight[1]))
                    bottomRight = {v[0], v[1], v[8], v[9]};
            }
        return std::make_pair(topLeft, bottomRight);
    };
    auto upright = corners(0);
    EXPECT_NEAR(upright.first[2], tc[0], 1e-6);
    EXPECT_NEAR(upright.first[3], tc[1], 1e-6);  // t0 at the top
    EXPECT_NEAR(upright.second[2], tc[2], 1e-6);
    EXPECT_NEAR(upright.second[3], tc[3], 1e-6);
    auto flipped = corners(1);
    EXPECT_NEAR(flipped.first[1], upright.first[1], kPx);  // the same quad
    EXPECT_NEAR(flipped.first[3], tc[3], 1e-6);            // with t1 at the top
    EXPECT_NEAR(flipped.second[3], tc[1], 1e-6);
}

TEST_F(FontTest, WordWrapBreaksAtTheLastBlank) {
    ZGLFont* f = load("sans", kSans);
    ASSERT_NE(f, nullptr);
    // The running width, with the first line's "W" allowance, reaches the width
    // at the first "b".
    float width = (float)(f->advance['W'] + 3 * f->advance['a'] + f->advance[' '] + f->advance['b']);
    beginCapture();
    zglFontPrintWordWrap("aaa bbb", 20.f, 300.f, width, 0.f, "sans");
    auto rows = quadRows(endCapture());
    ASSERT_EQ(rows.size(), 2u);
    ASSERT_EQ(rows[0].size(), 3u);  // "aaa", the blank dropped
    ASSERT_EQ(rows[1].size(), 3u);  // "bbb"
    EXPECT_NEAR(rows[0][0], 20.f - f->offsets['a'][0], kPx);
    EXPECT_NEAR(rows[1][0], 20.f - f->offsets['b'][0], kPx);

    // Wide enough and everything fits on the first line, whose baseline is
    // one line height below y plus the descent.
    beginCapture();
    zglFontPrintWordWrap("aaa bbb", 20.f, 300.f, width + 1000.f, 0.f, "sans");
    auto prims = endCapture();
    rows = quadRows(prims);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].size(), 7u);
    EXPECT_NEAR(extentOf(prims).y0, 300.f - f->lineH, kPx);

    // Line feeds start new lines; a word longer than the width breaks inside it
    // and the wrap still ends.
    beginCapture();
    zglFontPrintWordWrap("aa\naa", 20.f, 300.f, width + 1000.f, 0.f, "sans");
    EXPECT_EQ(quadRows(endCapture()).size(), 2u);
    beginCapture();
    zglFontPrintWordWrap("aaaaaaaaaaaaaaaaaaaa", 20.f, 590.f, 1.f, 0.f, "sans");
    EXPECT_GE(quadRows(endCapture()).size(), 10u);
}

TEST(FontAtlasLayout, SizeRuleAndGrowth) {
    // A measured total of 1500 halves twice: 375 wide, 4 rows plus a reserve of 4.
    std::vector<int> cells(30, 48);
    ZGLFontAtlasLayout a;
    zglFontAtlasLayout(cells.data(), (int)cells.size(), 1500, 20, a);
    EXPECT_EQ(a.width, 375);
    EXPECT_EQ(a.height, 8 * 20);
    zglFontAtlasLayout(cells.data(), (int)cells.size(), 512, 20, a);
    EXPECT_EQ(a.width, 512);
    EXPECT_EQ(a.height, 5 * 20);

    // Cells wider than their measured share: each 151-pixel cell takes a row of
    // its own in a 300-wide atlas, ten rows where the rule gave six.
    std::vector<int> wide(10, 151);
    zglFontAtlasLayout(wide.data(), (int)wide.size(), 600, 20, a);
    EXPECT_EQ(a.width, 300);
    EXPECT_EQ(a.height, 10 * 20);
    // A single cell wider than the rule's width widens the atlas.
    int huge = 900;
    zglFontAtlasLayout(&huge, 1, 600, 20, a);
    EXPECT_EQ(a.width, 900);
    for (const auto& set : {cells, wide}) {
        zglFontAtlasLayout(set.data(), (int)set.size(), 600, 20, a);
        for (size_t i = 0; i < set.size(); i++) {
            EXPECT_LE(a.x[i] + set[i], a.width);
            EXPECT_LE(a.rowTop[i] + 20, a.height);
        }
    }
}

TEST_F(FontTest, AtlasHoldsTheGlyphsInk) {
    ZGLFont* f = load("sans", kSans, 20.f);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->texW, nextPow2(f->texW));
    EXPECT_EQ(f->texH, nextPow2(f->texH));
    std::vector<unsigned char> la((size_t)f->texW * f->texH * 2);
    glBindTexture(GL_TEXTURE_2D, (GLuint)f->texture);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_LUMINANCE_ALPHA, GL_UNSIGNED_BYTE, la.data());
    // Highest alpha inside a code's cell.
    auto inkOf = [&](int c) {
        const float* t = f->texCoords[c];
        int x0 = (int)lround(t[0] * f->texW), x1 = (int)lround(t[2] * f->texW);
        int y0 = (int)lround(t[1] * f->texH), y1 = (int)lround(t[3] * f->texH);
        EXPECT_EQ(y1 - y0, f->lineH);
        EXPECT_LE(x1, f->texW);
        EXPECT_LE(y1, f->texH);
        int ink = 0;
        for (int y = y0; y < y1; y++)
            for (int x = x0; x < x1; x++) ink = std::max(ink, (int)la[((size_t)y * f->texW + x) * 2 + 1]);
        return ink;
    };
    EXPECT_EQ(inkOf('H'), 255);  // a solid stem
    EXPECT_GT(inkOf('g'), 0);
    EXPECT_EQ(inkOf(' '), 0);
}

TEST_F(FontTest, MissingOrBrokenFontsFailCleanly) {
    ZGLFont* before = load("controls", kSans);
    EXPECT_EQ(zglFontLoad("controls", "no-such-font.ttf", 12.f, 1, 255), 0);
    EXPECT_EQ(zglFontGet("controls"), before);  // the registry is left as it was
    EXPECT_EQ(zglFontGet("never"), nullptr);
    EXPECT_EQ(zglFontLoad("never", "no-such-font.ttf", 12.f, 1, 255), 0);
    EXPECT_EQ(zglFontGet("never"), nullptr);

    // A file that is not a font is reported and the next candidate tried.
    ScratchFolder dir;
    FILE* fp = fopen(dir.file("DejaVuSansMono.ttf").c_str(), "wb");
    ASSERT_NE(fp, nullptr);
    fputs("not a font", fp);
    fclose(fp);
    EXPECT_EQ(zglFontLoad("bad", dir.file("DejaVuSansMono.ttf").c_str(), 12.f, 1, 255), 0);
    std::string path = "/nonexistent/;" + dir.path + "/;" + kFontDir;
    zglFontSetTTFSearchPaths(path.c_str());
    ASSERT_EQ(zglFontLoad("found", "DejaVuSansMono.ttf", 12.f, 1, 255), 1);
    ZGLFont* found = zglFontGet("found");
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->advance['i'], found->advance['W']);  // the monospaced face
    EXPECT_EQ(zglFontFileExists(kSans.c_str()), 1);
    EXPECT_EQ(zglFontFileExists(dir.file("absent").c_str()), 0);
}

TEST_F(FontTest, LoadingUnderAnExistingNameReplacesTheFont) {
    load("same", kSans);
    ZGLFont* mono = load("same", kMono);
    ASSERT_NE(mono, nullptr);
    EXPECT_EQ(zglFontGet("same"), mono);
    EXPECT_EQ(mono->advance['i'], mono->advance['W']);
}

TEST_F(FontTest, SetWiderThan256CodesIsAProgrammingError) {
    ScratchFolder dir;
    EXPECT_DEATH((dir.enter(), zglFontLoad("x", kSans.c_str(), 12.f, 0, 256)),
                 "assert failed: 'maxChar-minChar < 256'");
}

// The window's pixels after the clear and the drawing.
std::vector<unsigned char> pixelsOf(void (*drawing)(ZGLFont*, int), ZGLFont* f, int inverted) {
    glClearColor(0.1f, 0.2f, 0.3f, 1.f);
    glClear(GL_COLOR_BUFFER_BIT);
    glColor4ub(250, 240, 40, 200);
    drawing(f, inverted);
    std::vector<unsigned char> p(800 * 600 * 4);
    glFinish();
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, 800, 600, GL_RGBA, GL_UNSIGNED_BYTE, p.data());
    return p;
}

const char* const kSample = "Hg|W j\x7f@";

void printSample(ZGLFont* f, int inverted) { f->print(kSample, 20.5f, 300.4f, -1, inverted); }

// The same characters one textured quad at a time, corner by corner, from the metrics.
void quadPerCharacter(ZGLFont* f, int inverted) {
    glBindTexture(GL_TEXTURE_2D, (GLuint)f->texture);
    glEnable(GL_TEXTURE_2D);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    int penX = 21, penY = 300;
    float y0 = (float)(penY - f->descent), y1 = (float)(penY + f->ascent);
    for (const char* c = kSample; *c; c++) {
        int code = (unsigned char)*c;
        const float* tc = f->texCoords[code];
        float x0 = (float)(penX - f->offsets[code][0]), x1 = x0 + (float)f->quadWidth[code];
        float top = inverted ? tc[3] : tc[1], bottom = inverted ? tc[1] : tc[3];
        glBegin(GL_QUADS);
        glTexCoord2f(tc[0], top), glVertex2f(x0, y1);
        glTexCoord2f(tc[2], top), glVertex2f(x1, y1);
        glTexCoord2f(tc[2], bottom), glVertex2f(x1, y0);
        glTexCoord2f(tc[0], bottom), glVertex2f(x0, y0);
        glEnd();
        penX += f->advance[code];
    }
    glDisable(GL_BLEND);
    glDisable(GL_TEXTURE_2D);
}

TEST_F(FontTest, PrintedPixelsAreThoseOfOneQuadPerCharacter) {
    ZGLFont* f = load("sans", kSans, 15.f);
    ASSERT_NE(f, nullptr);
    for (int inverted : {0, 1}) {
        std::vector<unsigned char> printed = pixelsOf(printSample, f, inverted);
        std::vector<unsigned char> reference = pixelsOf(quadPerCharacter, f, inverted);
        size_t inked = 0, differing = 0;
        for (size_t i = 0; i < printed.size(); i += 4) {
            inked += printed[i] != printed[0];  // the corner keeps the clear's colour
            for (size_t k = 0; k < 4; k++) differing += printed[i + k] != reference[i + k];
        }
        EXPECT_GT(inked, 100u) << inverted;
        EXPECT_EQ(differing, 0u) << inverted;
    }
}

TEST_F(FontTest, KeptTextStateLastsUntilEnded) {
    ZGLFont* f = load("sans", kSans);
    ASSERT_NE(f, nullptr);
    auto on = [](GLenum cap) { return (int)glIsEnabled(cap); };
    const GLenum caps[] = {GL_TEXTURE_2D, GL_BLEND, GL_VERTEX_ARRAY, GL_TEXTURE_COORD_ARRAY, GL_COLOR_ARRAY};
    // A print on its own leaves nothing on, whatever it draws.
    for (const char* text : {"Hello", ""}) {
        f->print(text, 10.f, 10.f);
        for (GLenum cap : caps) EXPECT_EQ(on(cap), 0) << text << " " << cap;
    }
    zglFontEndTextState();
    EXPECT_EQ(on(GL_TEXTURE_2D), 0);
    // Kept, a print leaves it all on, and a later one turns back on what was switched off
    // in between; only the end turns it off, even after the keeping stopped.
    zglFontKeepTextState(1);
    f->print("one", 10.f, 10.f);
    for (GLenum cap : caps) EXPECT_EQ(on(cap), 1) << cap;
    glDisable(GL_BLEND);
    f->print("two", 10.f, 30.f);
    EXPECT_EQ(on(GL_BLEND), 1);
    zglFontKeepTextState(0);
    EXPECT_EQ(on(GL_TEXTURE_2D), 1);
    zglFontEndTextState();
    for (GLenum cap : caps) EXPECT_EQ(on(cap), 0) << cap;
    // A print made without keeping ends what a kept one left on.
    zglFontKeepTextState(1);
    f->print("three", 10.f, 10.f);
    zglFontKeepTextState(0);
    f->print("four", 10.f, 10.f);
    for (GLenum cap : caps) EXPECT_EQ(on(cap), 0) << cap;
}

TEST_F(FontTest, QuadBoxIsWherePrintDraws) {
    ZGLFont* f = load("sans", kSans, 15.f);
    ASSERT_NE(f, nullptr);
    struct Case {
        const char* text;
        float x, y;
        int length;
    } cases[] = {{"jW", 10.5f, 100.f, -1}, {"Hello", 0.4f, 20.6f, 3}, {"(x)", 7.f, 50.f, -1}};
    for (const Case& c : cases) {
        beginCapture();
        f->print(c.text, c.x, c.y, c.length);
        Extent e = extentOf(endCapture());
        float box[4];
        f->quadBox(c.text, c.x, c.y, box, c.length);
        EXPECT_NEAR(box[0], e.x0, kPx) << c.text;
        EXPECT_NEAR(box[1], e.y0, kPx) << c.text;
        EXPECT_NEAR(box[2], e.x1, kPx) << c.text;
        EXPECT_NEAR(box[3], e.y1, kPx) << c.text;
    }
    // Nothing printed, nothing covered.
    for (int length : {-1, 0}) {
        float box[4] = {1, 2, 3, 4};
        f->quadBox(length ? "" : "abc", 5.f, 5.f, box, length);
        EXPECT_LE(box[2], box[0]) << length;
    }
}

}  // namespace
