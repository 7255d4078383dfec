// zglfont.h: TrueType fonts rendered once into luminance-alpha texture atlases,
// then printed as one textured quad per character.
//
// Sections:
//   ZGLFont        - one atlas with its per-code texture cells and metrics
//   Atlas layout   - where the cells go and how large the atlas must be
//   Registry       - fonts by name, the search path, loading
//   Text           - printing, measuring, word wrap
//
// Sizes are points at 96 dpi. Codes are bytes 0 to 255. Everything that draws
// or loads needs the window's OpenGL context (main thread).
#pragma once

#include <string>

#include "zhashtable.h"

struct ZBitmapDesc;

// ---------------------------------------------------------------------------
// ZGLFont
// ---------------------------------------------------------------------------

// One font atlas; all tables are indexed by character code.
struct ZGLFont {
    int texture = 0;
    // s0, t0, s1, t1 of the code's cell (t0 at the cell's top row).
    float texCoords[256][4] = {};
    // Minus the left and minus the bottom of the glyph's box, in pixels.
    int offsets[256][2] = {};
    int quadWidth[256] = {};
    // H, the height of every cell.
    int lineH = 0;
    // Pen advance in pixels; 0 for codes not loaded.
    int advance[256] = {};
    // Depth below and height above the baseline; ascent + descent = H.
    int descent = 0;
    int ascent = 0;
    // The atlas's size in memory (powers of two).
    int texW = 0;
    int texH = 0;

    // Draws length characters (all when -1) with the baseline at y; inverted
    // flips each character for pixel matrices whose y axis points down.
    void print(const char* text, float x, float y, int length = -1, int inverted = 0);
    // The box print(text, x, y, length) draws its quads in: x0, y0, x1, y1; empty (x1 <= x0)
    // when it draws none.
    void quadBox(const char* text, float x, float y, float box[4], int length = -1);
    // One code's advance, line height and descent.
    void getDim(int code, int& adv, int& h, int& d);
    void getDimF(int code, float& adv, float& h, float& d);
    // Summed advances of the first length characters (all when -1), H and descent.
    void getDim(const char* text, float& w, float& h, float& d, int length = -1);
};

// ---------------------------------------------------------------------------
// Atlas layout
// ---------------------------------------------------------------------------

// Where each cell of a set goes. The size rule starts from the measured total
// width in one row and halves the width while it exceeds 512, doubling the rows,
// plus a reserve of four rows; cells wider than their measured share, or rows
// the reserve cannot hold, grow the atlas so that every cell fits.
struct ZGLFontAtlasLayout {
    int width = 0;
    int height = 0;
    int x[257] = {};
    int rowTop[257] = {};
};

// Lays out n cells (n <= 257) of the given widths, each H high, two empty
// columns apart, from the measured total width.
void zglFontAtlasLayout(const int* cellWidths, int n, int totalWidth, int H, ZGLFontAtlasLayout& out);

// ---------------------------------------------------------------------------
// Registry
// ---------------------------------------------------------------------------

// Fonts by name (pointers to ZGLFont, owned by the registry).
extern ZHashTable zglFontHash;
// Folder prefixes separated by ";", tried in order after the bare file name.
extern std::string zglFontSearchPath;

// Builds an atlas of the codes firstCode..lastCode and registers it under the
// name, replacing an entry of the same name. A file that is missing or is not a
// usable font is traced by name and leaves the registry as it was; returns 0.
int zglFontLoad(const char* name, const char* file, float size, int firstCode = 1, int lastCode = 255);
// Renders the set (codes as bytes) into desc and fills font, its texture made.
int zglFontLoadBitmap(const char* set, const char* file, float size, ZBitmapDesc& desc, ZGLFont& font);
// Registry lookup; null when absent.
ZGLFont* zglFontGet(const char* name);
void zglFontSetTTFSearchPaths(const char* paths);
// The file opens for reading.
int zglFontFileExists(const char* path);

// ---------------------------------------------------------------------------
// Text (font null: look the name up; an unknown font draws nothing, measures 0)
// ---------------------------------------------------------------------------

// Baseline at y, or at y + descent with shift (y is then the text box's bottom).
void zglFontPrint(const char* text, float x, float y, const char* name, int shift = 0, ZGLFont* font = nullptr,
                  int length = -1);
void zglFontPrintInverted(const char* text, float x, float y, const char* name, int shift = 0,
                          ZGLFont* font = nullptr, int length = -1);
void zglFontGetDim(const char* text, float& w, float& h, float& d, const char* name, ZGLFont* font = nullptr,
                   int length = -1);
void zglFontGetDimChar(int code, float& adv, float& h, float& d, const char* name, ZGLFont* font = nullptr);
float zglFontGetLineH(const char* name);
// Prints in lines no wider than width, breaking at the line's last blank; the
// first baseline is one line height below y (plus the descent).
void zglFontPrintWordWrap(const char* text, float x, float y, float width, float unused, const char* name,
                          ZGLFont* font = nullptr);
// While kept, a print leaves texturing, blending and its client arrays on, so that the
// next print need not turn them on again; whoever keeps them must end them before
// drawing anything else. Outside, every print turns them off after itself.
void zglFontKeepTextState(int keep);
// Turns off what a kept print left on; nothing when no print did.
void zglFontEndTextState();
// floor, plus 1 when the fraction is 0.5 or more.
int zglFontRoundToInt(float f);
