// zglfont.cpp: font atlases, the font registry, printing, measuring and word wrap.
#include "zglfont.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "zbitmapdesc.h"
#include "zglfont_face.h"
#include "zglgfiletools.h"
#include "zplatform.h"
#include "ztrace.h"

ZHashTable zglFontHash(64);
std::string zglFontSearchPath;

namespace {

// Frees the registered fonts at exit; declared after the registry, so it runs first.
struct ZGLFontRegistryOwner {
    ~ZGLFontRegistryOwner() {
        for (int i = 0; i < zglFontHash.size; i++)
            if (zglFontHash.getKey(i)) delete (ZGLFont*)zglFontHash.getValp(i);
        zglFontHash.clear();
    }
} zglFontRegistryOwner;

// The bare name, then each search-path prefix followed by the name.
std::vector<std::string> fontCandidates(const char* file) {
    std::vector<std::string> out{file};
    size_t start = 0;
    while (start <= zglFontSearchPath.size()) {
        size_t end = zglFontSearchPath.find(';', start);
        if (end == std::string::npos) end = zglFontSearchPath.size();
        if (end > start) out.push_back(zglFontSearchPath.substr(start, end - start) + file);
        start = end + 1;
    }
    return out;
}

// Opens the first candidate the rasteriser reads; a missing or unreadable font
// is reported by name and the next candidate tried.
int openFirstCandidate(ZGLFontFace& face, const char* file, float size) {
    for (const std::string& path : fontCandidates(file)) {
        if (!zglFontFileExists(path.c_str())) continue;
        char why[512];
        if (zglFontFaceOpen(face, path.c_str(), size, why, (int)sizeof why)) return 1;
        trace("font: %s\n", why);
    }
    trace("font: '%s' was not found (search path '%s')\n", file, zglFontSearchPath.c_str());
    return 0;
}

// Boxes and cell widths of the set, and the measured total width and cell height.
struct SetMetrics {
    std::vector<ZGLFontGlyphBox> boxes;
    std::vector<int> cellWidths;
    int lowest = 0;
    int highest = 0;
    int total = 0;
    int H = 0;
};

void measureSet(ZGLFontFace& face, const unsigned char* set, int n, SetMetrics& m) {
    m.boxes.resize((size_t)n);
    m.cellWidths.resize((size_t)n);
    for (int i = 0; i < n; i++) {
        ZGLFontGlyphBox& b = m.boxes[(size_t)i];
        if (!zglFontFaceLoadCode(face, set[i], b)) continue;
        m.lowest = std::min(m.lowest, b.bottom);
        m.highest = std::max(m.highest, b.top);
        m.total += (b.right - b.left) + 3;
    }
    // A set without any inked glyph still gets one row, so the metrics stay usable.
    m.H = std::max(m.highest - m.lowest, 1);
    for (int i = 0; i < n; i++) {
        const ZGLFontGlyphBox& b = m.boxes[(size_t)i];
        m.cellWidths[(size_t)i] = set[i] == 32 ? b.advance : b.right - std::min(b.left, 0) + 1;
    }
}

// Renders cell i into the atlas and records its texture cell and metrics.
void renderCell(ZGLFontFace& face, int code, const SetMetrics& m, int i, int x, int rowTop, int fixedAdvance,
                ZBitmapDesc& atlas, ZGLFont& font, std::vector<unsigned char>& grey) {
    ZGLFontGlyphBox b;
    int hasGlyph = zglFontFaceLoadCode(face, code, b);
    int w = m.cellWidths[(size_t)i];
    if (hasGlyph && w > 0) {
        grey.assign((size_t)w * m.H, 0);
        zglFontFaceRender(face, -b.left, -m.lowest, grey.data(), w, m.H);
        for (int r = 0; r < m.H; r++) {
            unsigned char* dst = atlas.row(rowTop + r) + (size_t)x * 2;
            for (int c = 0; c < w; c++) dst[2 * c] = 255, dst[2 * c + 1] = grey[(size_t)r * w + c];
        }
    }
    float* tc = font.texCoords[code];
    tc[0] = (float)x / (float)atlas.memW;
    tc[1] = (float)rowTop / (float)atlas.memH;
    tc[2] = (float)(x + w) / (float)atlas.memW;
    tc[3] = (float)(rowTop + m.H) / (float)atlas.memH;
    int overhang = b.left < 0 ? -b.left : 0;
    font.offsets[code][0] = -b.left;
    font.offsets[code][1] = -b.bottom;
    font.quadWidth[code] = w + overhang;
    font.advance[code] = fixedAdvance >= 0 ? fixedAdvance : b.advance + overhang;
}

ZGLFont* resolve(const char* name, ZGLFont* font) { return font ? font : zglFontGet(name); }

}  // namespace

// ---------------------------------------------------------------------------
// Atlas layout
// ---------------------------------------------------------------------------

void zglFontAtlasLayout(const int* cellWidths, int n, int totalWidth, int H, ZGLFontAtlasLayout& out) {
    zassert(n >= 0 && n <= 257);
    int W = totalWidth, rows = 1;
    while (W > 512) W /= 2, rows *= 2;
    for (int i = 0; i < n; i++) W = std::max(W, cellWidths[i]);
    int x = 0, rowTop = 0;
    for (int i = 0; i < n; i++) {
        if (x + cellWidths[i] > W) x = 0, rowTop += H;
        out.x[i] = x;
        out.rowTop[i] = rowTop;
        x += cellWidths[i] + 2;
    }
    out.width = W;
    out.height = std::max(rows * H + 4 * H, n > 0 ? rowTop + H : 0);
}

// ---------------------------------------------------------------------------
// Registry and loading
// ---------------------------------------------------------------------------

int zglFontLoadBitmap(const char* set, const char* file, float size, ZBitmapDesc& desc, ZGLFont& font) {
    zassert(set && file);
    ZGLFontFace face;
    if (!openFirstCandidate(face, file, size)) return 0;
    if (!zglFontFaceMapCodes(face)) {
        trace("font: '%s' has no Unicode character map\n", file);
        zglFontFaceClose(face);
        return 0;
    }
    font = ZGLFont();
    int fixedAdvance = -1;
    ZGLFontGlyphBox wBox;
    if (zglFontFaceIsFixedPitch(face) && zglFontFaceLoadCode(face, 'W', wBox)) fixedAdvance = wBox.advance;

    const unsigned char* codes = (const unsigned char*)set;
    int n = (int)strlen(set);
    SetMetrics m;
    measureSet(face, codes, n, m);
    ZGLFontAtlasLayout layout;
    zglFontAtlasLayout(m.cellWidths.data(), n, m.total, m.H, layout);
    desc.allocP2(layout.width, layout.height, 2);
    std::vector<unsigned char> grey;
    for (int i = 0; i < n; i++)
        renderCell(face, codes[i], m, i, layout.x[i], layout.rowTop[i], fixedAdvance, desc, font, grey);
    zglFontFaceClose(face);

    zassert(desc.d == 2);
    // Linear filters and modulation: the current colour tints the text, alpha masks it.
    font.texture = zglGenTextureFromBitmapDesc(&desc, 0);
    font.descent = -m.lowest;
    font.lineH = m.H;
    font.ascent = m.H + m.lowest;
    font.texW = desc.memW;
    font.texH = desc.memH;
    return 1;
}

int zglFontLoad(const char* name, const char* file, float size, int minChar, int maxChar) {
    zassert(maxChar-minChar < 256);
    std::string set(1, '\1');
    for (int c = minChar; c <= maxChar; c++) set += (char)(c == 0 ? 1 : c);
    ZGLFont* font = new ZGLFont;
    ZBitmapDesc desc;
    if (!zglFontLoadBitmap(set.c_str(), file, size, desc, *font)) {
        delete font;
        return 0;
    }
    if (ZGLFont* old = zglFontGet(name)) {
        GLuint tex = (GLuint)old->texture;
        glDeleteTextures(1, &tex);
        delete old;
    }
    zglFontHash.putP(name, font);
    return 1;
}

ZGLFont* zglFontGet(const char* name) { return name ? (ZGLFont*)zglFontHash.getp(name) : nullptr; }

void zglFontSetTTFSearchPaths(const char* paths) { zglFontSearchPath = paths ? paths : ""; }

int zglFontFileExists(const char* path) {
    FILE* f = path ? fopen(path, "rb") : nullptr;
    if (!f) return 0;
    fclose(f);
    return 1;
}

// ---------------------------------------------------------------------------
// ZGLFont
// ---------------------------------------------------------------------------

namespace {

// The texturing, blending and client arrays a print sets up, left on by a print made while
// they are kept.
int textStateKept = 0;
int textStateOn = 0;

void textStateBegin() {
    glEnable(GL_TEXTURE_2D);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glEnableClientState(GL_COLOR_ARRAY);
}

void textStateEnd() {
    glDisableClientState(GL_COLOR_ARRAY);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
    glDisable(GL_BLEND);
    glDisable(GL_TEXTURE_2D);
}

}  // namespace

void zglFontKeepTextState(int keep) { textStateKept = keep; }

void zglFontEndTextState() {
    if (!textStateOn) return;
    textStateOn = 0;
    textStateEnd();
}

void ZGLFont::print(const char* text, float x, float y, int length, int inverted) {
    // A position from a non-finite or absurd value (a plot of a huge number) is nowhere on
    // any screen, and the pen's integer steps would overflow on the way there.
    const float farAway = 1e9f;
    if (!text || !(fabsf(x) < farAway && fabsf(y) < farAway)) return;
    // Texture coordinates, colour and position interleaved, four corners per character: one
    // draw for the whole text, where a call per corner and coordinate cost the driver more.
    // The colour goes with every corner: taken from the current colour instead, a colour set
    // before each text (as every label sets its own) made the renderer copy its whole
    // fragment state before each draw. Reading the colour back makes the renderer draw the
    // vertices it holds, as the draw below would anyway.
    static std::vector<float> quads;
    quads.clear();
    float rgba[4];
    glGetFloatv(GL_CURRENT_COLOR, rgba);
    int penX = zglFontRoundToInt(x), penY = zglFontRoundToInt(y);
    float y0 = (float)(penY - descent), y1 = (float)(penY + ascent);
    for (int i = 0; text[i] && (length < 0 || i < length); i++) {
        int c = (unsigned char)text[i];
        const float* tc = texCoords[c];
        float x0 = (float)(penX - offsets[c][0]), x1 = x0 + (float)quadWidth[c];
        float t0 = inverted ? tc[3] : tc[1], t1 = inverted ? tc[1] : tc[3];
        const float corners[4][4] = {
            {tc[0], t0, x0, y1}, {tc[2], t0, x1, y1}, {tc[2], t1, x1, y0}, {tc[0], t1, x0, y0}};
        for (const float* corner : corners) {
            quads.insert(quads.end(), corner, corner + 2);
            quads.insert(quads.end(), rgba, rgba + 4);
            quads.insert(quads.end(), corner + 2, corner + 4);
        }
        penX += advance[c];
    }
    // Enabling what is already on costs the driver nothing; turning it off and on again
    // between two texts costs it a change of state for each.
    glBindTexture(GL_TEXTURE_2D, (GLuint)texture);
    textStateBegin();
    if (!quads.empty()) {
        const GLsizei stride = 8 * sizeof(float);
        glTexCoordPointer(2, GL_FLOAT, stride, quads.data());
        glColorPointer(4, GL_FLOAT, stride, quads.data() + 2);
        glVertexPointer(2, GL_FLOAT, stride, quads.data() + 6);
        glDrawArrays(GL_QUADS, 0, (GLsizei)(quads.size() / 8));
    }
    if (textStateKept) {
        textStateOn = 1;
    } else {
        textStateOn = 0;
        textStateEnd();
    }
}

void ZGLFont::quadBox(const char* text, float x, float y, float box[4], int length) {
    box[0] = box[1] = box[2] = box[3] = 0.f;
    if (!text || !text[0] || length == 0) return;
    int penX = zglFontRoundToInt(x), penY = zglFontRoundToInt(y);
    int x0 = 1 << 30, x1 = -(1 << 30);
    for (int i = 0; text[i] && (length < 0 || i < length); i++) {
        int c = (unsigned char)text[i];
        x0 = std::min(x0, penX - offsets[c][0]);
        x1 = std::max(x1, penX - offsets[c][0] + quadWidth[c]);
        penX += advance[c];
    }
    box[0] = (float)x0, box[1] = (float)(penY - descent), box[2] = (float)x1, box[3] = (float)(penY + ascent);
}

void ZGLFont::getDim(int code, int& adv, int& h, int& d) {
    adv = advance[code & 255];
    h = lineH;
    d = descent;
}

void ZGLFont::getDimF(int code, float& adv, float& h, float& d) {
    int a, hh, dd;
    getDim(code, a, hh, dd);
    adv = (float)a, h = (float)hh, d = (float)dd;
}

void ZGLFont::getDim(const char* text, float& w, float& h, float& d, int length) {
    w = h = d = 0.f;
    if (!text) return;
    int sum = 0;
    for (int i = 0; text[i] && (length < 0 || i < length); i++) sum += advance[(unsigned char)text[i]];
    w = (float)sum, h = (float)lineH, d = (float)descent;
}

// ---------------------------------------------------------------------------
// Text
// ---------------------------------------------------------------------------

void zglFontPrint(const char* text, float x, float y, const char* name, int shift, ZGLFont* font, int length) {
    if (!(font = resolve(name, font))) return;
    font->print(text, x, shift ? y + (float)font->descent : y, length, 0);
}

void zglFontPrintInverted(const char* text, float x, float y, const char* name, int shift, ZGLFont* font,
                          int length) {
    if (!(font = resolve(name, font))) return;
    font->print(text, x, shift ? y + (float)font->descent : y, length, 1);
}

void zglFontGetDim(const char* text, float& w, float& h, float& d, const char* name, ZGLFont* font, int length) {
    w = h = d = 0.f;
    if ((font = resolve(name, font))) font->getDim(text, w, h, d, length);
}

void zglFontGetDimChar(int code, float& adv, float& h, float& d, const char* name, ZGLFont* font) {
    adv = h = d = 0.f;
    if ((font = resolve(name, font))) font->getDimF(code, adv, h, d);
}

float zglFontGetLineH(const char* name) {
    ZGLFont* font = zglFontGet(name);
    return font ? (float)font->lineH : 0.f;
}

void zglFontPrintWordWrap(const char* text, float x, float y, float width, float, const char* name, ZGLFont* font) {
    if (!text || !(font = resolve(name, font))) return;
    float baseline = y - (float)font->lineH + (float)font->descent;
    int running = font->advance[(unsigned char)'W'];
    int lineStart = 0, lastBlank = -1;
    for (int i = 0;;) {
        char c = text[i];
        if (c == '\n' || c == 0) {
            font->print(text + lineStart, x, baseline, i - lineStart);
            if (c == 0) return;
            lineStart = i + 1, lastBlank = -1, running = 0, baseline -= (float)font->lineH;
            i++;
            continue;
        }
        running += font->advance[(unsigned char)c];
        if ((float)running < width) {
            if (c == ' ') lastBlank = i;
            i++;
            continue;
        }
        // The line is full: break at its last blank (dropped), else before this character.
        int end = lastBlank >= 0 ? lastBlank : i;
        font->print(text + lineStart, x, baseline, end - lineStart);
        lineStart = lastBlank >= 0 ? lastBlank + 1 : i;
        i = end + 1;
        lastBlank = -1, running = 0, baseline -= (float)font->lineH;
    }
}

int zglFontRoundToInt(float f) {
    float fl = floorf(f);
    return (int)fl + (f - fl >= 0.5f ? 1 : 0);
}
