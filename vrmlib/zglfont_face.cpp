// zglfont_face.cpp: the font atlases' layer over FreeType 2.
#include "zglfont_face.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_TRUETYPE_TABLES_H

#include <cmath>
#include <cstdio>

namespace {

FT_Face faceOf(ZGLFontFace& f) { return (FT_Face)f.face; }

// Sizes are points at 96 dots per inch, so layouts keep the sizes they were made for.
const FT_UInt kDpi = 96;

// FreeType measures in 1/64 pixel. Dividing as double and then flooring keeps negative values
// right: -70 gives -2, where integer division would give -1 and cut off a column of ink.
int floorPx(FT_Pos v) { return (int)floor((double)v / 64.); }
int ceilPx(FT_Pos v) { return (int)ceil((double)v / 64.); }

}  // namespace

int zglFontFaceOpen(ZGLFontFace& f, const char* path, float points, char* errorText, int n) {
    // Releases whatever f still holds, so one record can be opened again. codeToGlyph is not reset
    // here, so zglFontFaceMapCodes must follow each open.
    zglFontFaceClose(f);
    FT_Library lib = nullptr;
    if (FT_Init_FreeType(&lib)) {
        snprintf(errorText, (size_t)n, "the font rasteriser does not start");
        return 0;
    }
    // Stored at once, so that zglFontFaceClose can release it on the failure paths below.
    f.library = lib;
    FT_Face face = nullptr;
    if (FT_New_Face(lib, path, 0, &face)) {
        snprintf(errorText, (size_t)n, "'%s' is not a font file the rasteriser reads", path);
        zglFontFaceClose(f);
        return 0;
    }
    f.face = face;
    // The negated test also refuses NaN. 12 points become 768 units, which at 96 dpi is 16 pixels
    // per em.
    if (!(points > 0.f) || FT_Set_Char_Size(face, 0, (FT_F26Dot6)lround(points * 64.), kDpi, kDpi)) {
        snprintf(errorText, (size_t)n, "'%s' cannot be set to size %g", path, (double)points);
        zglFontFaceClose(f);
        return 0;
    }
    return 1;
}

void zglFontFaceClose(ZGLFontFace& f) {
    // The face goes first, because FT_Done_FreeType destroys the library's remaining faces and
    // would leave this handle dangling.
    if (f.face) FT_Done_Face(faceOf(f));
    if (f.library) FT_Done_FreeType((FT_Library)f.library);
    f.face = nullptr;
    f.library = nullptr;
}

int zglFontFaceMapCodes(ZGLFontFace& f) {
    FT_Face face = faceOf(f);
    FT_CharMap chosen = nullptr;
    for (int i = 0; i < face->num_charmaps && !chosen; i++) {
        FT_CharMap m = face->charmaps[i];
        if ((m->platform_id == 3 && m->encoding_id == 1) || (m->platform_id == 0 && m->encoding_id == 0)) chosen = m;
    }
    if (!chosen || FT_Set_Charmap(face, chosen)) return 0;
    // Index 0 means the font has no glyph for the code; zglFontFaceLoadCode relies on that.
    for (int c = 0; c < 256; c++) f.codeToGlyph[c] = (int)FT_Get_Char_Index(face, (FT_ULong)c);
    return 1;
}

int zglFontFaceIsFixedPitch(ZGLFontFace& f) {
    TT_Postscript* post = (TT_Postscript*)FT_Get_Sfnt_Table(faceOf(f), FT_SFNT_POST);
    return post && post->isFixedPitch;
}

int zglFontFaceLoadCode(ZGLFontFace& f, int code, ZGLFontGlyphBox& box) {
    box = ZGLFontGlyphBox();
    int glyph = code >= 0 && code < 256 ? f.codeToGlyph[code] : 0;
    FT_Face face = faceOf(f);
    // Each load overwrites the face's single glyph slot, which zglFontFaceRender then draws from.
    if (!glyph || FT_Load_Glyph(face, (FT_UInt)glyph, FT_LOAD_DEFAULT | FT_LOAD_NO_BITMAP)) return 0;
    FT_GlyphSlot slot = face->glyph;
    box.advance = (int)(slot->advance.x >> 6);
    // A blank glyph such as the space succeeds with its advance and a zero box.
    if (slot->format != FT_GLYPH_FORMAT_OUTLINE || slot->outline.n_points == 0) return 1;
    FT_BBox cb;
    FT_Outline_Get_CBox(&slot->outline, &cb);
    box.left = floorPx(cb.xMin);
    box.bottom = floorPx(cb.yMin);
    box.right = ceilPx(cb.xMax);
    box.top = ceilPx(cb.yMax);
    return 1;
}

int zglFontFaceRender(ZGLFontFace& f, int dx, int dy, unsigned char* grey, int w, int h) {
    FT_GlyphSlot slot = faceOf(f)->glyph;
    if (slot->format != FT_GLYPH_FORMAT_OUTLINE || slot->outline.n_points == 0 || w <= 0 || h <= 0) return 1;
    // This shifts the outline in the slot itself, so rendering again without reloading would add
    // both shifts.
    FT_Outline_Translate(&slot->outline, (FT_Pos)dx * 64, (FT_Pos)dy * 64);
    FT_Bitmap bm = {};
    bm.rows = (unsigned)h;
    bm.width = (unsigned)w;
    // A positive pitch puts row 0 at the top, with rows w bytes apart and unpadded.
    bm.pitch = w;
    bm.buffer = grey;
    bm.num_grays = 256;
    bm.pixel_mode = FT_PIXEL_MODE_GRAY;
    return FT_Outline_Get_Bitmap((FT_Library)f.library, &slot->outline, &bm) == 0;
}
