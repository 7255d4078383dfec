/*
 * Turns image blocks, held as ZBitmapDesc or ZBits, into OpenGL textures. An upload first copies a
 * block whose memory size is not a power of two into a padded one, then reverses the rows if
 * asked, binds the texture and passes the pixels to texImage. The generating functions create a
 * texture with the standard settings before they upload, and the caller owns the name they return.
 * Mipmaps are built into whichever texture is bound. The code needs a current OpenGL context, and
 * uploads leave their texture bound.
 */
#include "zglgfiletools.h"

#include <GL/gl.h>
#include <GL/glu.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "zbitmapdesc.h"
#include "zbits.h"
#include "zglgfiletools_pad.h"
#include "zplatform.h"

// ---------------------------------------------------------------------------
// Settings
// ---------------------------------------------------------------------------

namespace {

void standardSettings(GLuint tex) {
    glBindTexture(GL_TEXTURE_2D, tex);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    // OpenGL's default minifying filter expects mipmaps; without this line a texture with just its
    // base level would be incomplete and not be drawn.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    // Repeat is what every texture has always ended up with; naming it keeps
    // OpenGL's error flag clear.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    // This belongs to the texture unit and not to the texture, so it also affects other textures
    // drawn through the same unit.
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
}

// glTexImage2D with tightly packed rows: the blocks' rows are not 4-byte multiples.
void texImage(GLenum target, GLint components, int w, int h, GLenum format, GLenum type, const void* pixels) {
    GLint oldAlign = 4;
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &oldAlign);
    // With an alignment of 4, an RGB row 2 pixels wide (6 bytes) would be taken as 8 and the next
    // row read 2 bytes too late. The old value is put back afterwards, as the setting is global to
    // the context.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(target, 0, components, w, h, 0, format, type, pixels);
    glPixelStorei(GL_UNPACK_ALIGNMENT, oldAlign);
}

// The rows of a block in reverse order, for uploads asked to flip.
std::vector<unsigned char> flippedRows(const unsigned char* bits, size_t rowBytes, int rows) {
    // A negative row count gives an empty block. With 3 rows, output row 0 comes from input row 2,
    // row 1 from row 1 and row 2 from row 0.
    std::vector<unsigned char> out(rowBytes * (size_t)(rows > 0 ? rows : 0));
    for (int r = 0; r < rows; r++) memcpy(out.data() + (size_t)r * rowBytes, bits + (size_t)(rows - 1 - r) * rowBytes, rowBytes);
    return out;
}

// An empty block has nothing to pad, so zero passes here although isPowerOf2 refuses it.
bool isPow2OrZero(int n) { return n == 0 || isPowerOf2(n); }

}  // namespace

// A power of two has a single bit set, which n & (n - 1) clears: 8 & 7 is 0, but 6 & 5 is 4. The
// first test keeps out zero and negative numbers.
bool isPowerOf2(int n) { return n > 0 && (n & (n - 1)) == 0; }

int zglGenTexture() {
    GLuint tex = 0;
    glGenTextures(1, &tex);
    standardSettings(tex);
    return (int)tex;
}

// ---------------------------------------------------------------------------
// Padding
// ---------------------------------------------------------------------------

void zglPadBitmapDesc(ZBitmapDesc& src, ZBitmapDesc& padded, int d) {
    padded._clear();
    ZBitmapDesc shape(src);
    // The image keeps its size while the memory around it grows. Size and depth are filled in
    // before zBitmapDescConvert, which is handed padded as its target.
    padded.w = shape.w;
    padded.h = shape.h;
    padded.d = d;
    padded.memW = nextPow2(src.w);
    padded.memH = nextPow2(src.h);
    zBitmapDescConvert(src, padded);
}

void zglPadZBits(ZBits& src, ZBits& padded) {
    padded.create(&src, 0, 0);
    padded.memW = nextPow2(src.w());
    padded.memH = nextPow2(src.h());
    padded.setROIxywh(0, 0, src.w(), src.h());
    padded.alloc();
    // Clears the whole block, as the loop below fills just the image and leaves the margin to the
    // right and beneath it.
    memset(padded.bits, 0, padded.blockBytes());
    size_t n = (size_t)src.w() * src.bytesPerPixel();
    // Copied row by row, because the padded rows are longer than the source's and start at other
    // offsets.
    for (int y = 0; y < src.h(); y++) memcpy(padded.row(y), src.row(y), n);
}

// ---------------------------------------------------------------------------
// Uploads
// ---------------------------------------------------------------------------

void zglLoadTextureFromBitmapDesc(ZBitmapDesc* desc, int tex, int flip) {
    // Indexed by the bytes per pixel, 1 to 4; the first entry is a filler that the assertion keeps
    // from being used.
    static const GLenum formats[] = {0, GL_LUMINANCE, GL_LUMINANCE_ALPHA, GL_RGB, GL_RGBA};
    zassert(desc->d >= 1 && desc->d <= 4);
    // Declared at function level because src may point to it until the upload is done; the same
    // holds for rows and pixels.
    ZBitmapDesc padded;
    ZBitmapDesc* src = desc;
    if (!isPow2OrZero(desc->memW) || !isPow2OrZero(desc->memH)) {
        zglPadBitmapDesc(*desc, padded, desc->d);
        src = &padded;
    }
    std::vector<unsigned char> rows;
    const unsigned char* pixels = src->bits;
    if (flip && pixels) {
        rows = flippedRows(pixels, (size_t)src->memW * src->d, src->memH);
        pixels = rows.data();
    }
    glBindTexture(GL_TEXTURE_2D, (GLuint)tex);
    texImage(GL_TEXTURE_2D, src->d, src->memW, src->memH, formats[src->d], GL_UNSIGNED_BYTE, pixels);
}

int zglGenTextureFromBitmapDesc(ZBitmapDesc* desc, int flip) {
    int tex = zglGenTexture();
    zglLoadTextureFromBitmapDesc(desc, tex, flip);
    return tex;
}

namespace {

// OpenGL's pixel format and sample type of a buffer; -1 where there is none.
int glFormatOf(const ZBits& b, int& components) {
    // Alpha is counted apart from the colour channels: 3 channels with alpha make 4 components and
    // GL_RGBA. Two channels have no format here and give -1.
    components = b.alphaChannel ? b.channels + 1 : b.channels;
    if (b.channels == 1) return b.alphaChannel ? GL_LUMINANCE_ALPHA : GL_LUMINANCE;
    if (b.channels == 3) return b.alphaChannel ? GL_RGBA : GL_RGB;
    return -1;
}

int glTypeOf(const ZBits& b) {
    // The float flag is tested first, so the depth and sign of a float buffer are not looked at.
    if (b.depthIsFloat) return GL_FLOAT;
    switch (b.channelDepthInBits) {
        case 8:
            return b.depthIsSigned ? GL_BYTE : GL_UNSIGNED_BYTE;
        case 16:
            return b.depthIsSigned ? GL_SHORT : GL_UNSIGNED_SHORT;
        case 32:
            return b.depthIsSigned ? GL_INT : GL_UNSIGNED_INT;
        default:
            return -1;
    }
}

}  // namespace

// The two targets differ for a cube map, where the texture is bound as a whole but loaded one face
// at a time; zglLoadTextureFromZBits passes GL_TEXTURE_2D for both.
void zglGeneralLoadTextureFromZBits(ZBits* bits, int tex, int bindTarget, int imageTarget, int flip) {
    int components = 0;
    int fmt = glFormatOf(*bits, components);
    zassert(fmt != -1);
    int type = glTypeOf(*bits);
    zassert(type != -1);
    ZBits padded;
    ZBits* src = bits;
    if (!isPowerOf2(bits->memW) || !isPowerOf2(bits->memH)) {
        int d = bits->bytesPerPixel();
        // Holds for blocks that need padding: 8-bit RGBA has 4 bytes per pixel and passes, 16-bit
        // RGB has 6 and stops. A block already sized in powers of two is not limited.
        zassert(d <= 4);
        zglPadZBits(*bits, padded);
        src = &padded;
    }
    std::vector<unsigned char> rows;
    const unsigned char* pixels = src->bits;
    if (flip && pixels) {
        // A padded copy keeps the image in its first rows: only those turn over.
        int n = src == &padded ? bits->h() : src->memH;
        rows = flippedRows(pixels, src->rowBytes(), n);
        // OpenGL reads memH rows, so the margin is added back as zeros: 100 image rows in a block
        // of 128 are reversed, then 28 empty rows follow.
        rows.resize(src->blockBytes(), 0);
        pixels = rows.data();
    }
    glBindTexture((GLenum)bindTarget, (GLuint)tex);
    texImage((GLenum)imageTarget, components, src->memW, src->memH, (GLenum)fmt, (GLenum)type, pixels);
}

void zglLoadTextureFromZBits(ZBits* bits, int tex, int flip) {
    zglGeneralLoadTextureFromZBits(bits, tex, GL_TEXTURE_2D, GL_TEXTURE_2D, flip);
}

int zglGenTextureFromZBits(ZBits* bits, int flip) {
    int tex = zglGenTexture();
    zglLoadTextureFromZBits(bits, tex, flip);
    return tex;
}

// ---------------------------------------------------------------------------
// Mipmaps
// ---------------------------------------------------------------------------

namespace {

// Works on the texture bound at the moment, so the caller binds it first, and reads 4 bytes per
// pixel whatever the block's own format says. GLU rescales sizes that are not powers of two, hence
// no padding.
void mipmaps(int memW, int memH, const unsigned char* bits) {
    gluBuild2DMipmaps(GL_TEXTURE_2D, 4, memW, memH, GL_RGBA, GL_UNSIGNED_BYTE, bits);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    // Replaces the plain linear filter of standardSettings, which would leave the smaller levels
    // unused.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST_MIPMAP_LINEAR);
}

}  // namespace

void zglMakeMipMapsFromBitmapDesc(ZBitmapDesc* desc) { mipmaps(desc->memW, desc->memH, desc->bits); }

void zglMakeMipMapsFromZBits(ZBits* bits) { mipmaps(bits->memW, bits->memH, bits->bits); }

// ---------------------------------------------------------------------------
// ZGLTex
// ---------------------------------------------------------------------------

ZGLTex::ZGLTex(int create) {
    if (create) alloc();
}

// Deleting a texture needs its context, so an object that holds one must go before the context
// does.
ZGLTex::~ZGLTex() { clear(); }

void ZGLTex::clear() {
    if (tex) glDeleteTextures(1, &tex);
    // Zero means no texture, so a second clear, or the destructor after it, does nothing.
    tex = 0;
}

int ZGLTex::alloc() {
    tex = (unsigned int)zglGenTexture();
    return (int)tex;
}
