// zglfont_face.h: the thin layer between the font atlases and the rasteriser.
//
// It offers just what an atlas needs: open a TrueType face at a size (points at
// 96 dpi), map character codes through a Unicode map, load a glyph scaled and
// hinted for its whole-pixel box and advance, and render the loaded outline in
// grey levels into a caller's bitmap. Every call reports failure with 0, so a
// bad font file never ends the program.
//
// Threads: a face belongs to the thread that opened it; the atlases use it on the main thread.
#pragma once

// An open face at one size; opaque handles to the rasteriser's objects.
struct ZGLFontFace {
    void* library = nullptr;
    void* face = nullptr;
    int codeToGlyph[256] = {};
};

// The outline box of a loaded glyph in whole pixels (left and bottom floored,
// right and top rounded up) and its advance truncated to whole pixels.
struct ZGLFontGlyphBox {
    int left = 0;
    int bottom = 0;
    int right = 0;
    int top = 0;
    int advance = 0;
};

// Opens the file at the size; 1 on success. errorText (capacity n) says why not.
int zglFontFaceOpen(ZGLFontFace& f, const char* path, float points, char* errorText, int n);
// Releases the face and the rasteriser; safe on a face that never opened.
void zglFontFaceClose(ZGLFontFace& f);
// Picks the first (3, 1) or (0, 0) character map and fills codeToGlyph; 0 without one.
int zglFontFaceMapCodes(ZGLFontFace& f);
// The face declares itself fixed-pitch.
int zglFontFaceIsFixedPitch(ZGLFontFace& f);
// Loads the glyph of a code; 0 for a code without a glyph (box zeroed).
int zglFontFaceLoadCode(ZGLFontFace& f, int code, ZGLFontGlyphBox& box);
// Renders the last loaded outline moved by (dx, dy) pixels into w x h grey
// bytes, row 0 at the top; 0 when the rasteriser refuses.
int zglFontFaceRender(ZGLFontFace& f, int dx, int dy, unsigned char* grey, int w, int h);
