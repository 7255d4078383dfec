// zglgfiletools.h: OpenGL 2-D textures from descriptors, buffers and image files.
//
// Sections:
//   Settings and uploads - new textures, uploads from ZBitmapDesc and ZBits,
//                          mipmaps, the texture owner ZGLTex
//   File loaders         - decode a file and upload it, optionally as RGBA or
//                          with the alpha taken from a second file
//
// Every upload pads an image whose memory sizes are not powers of two into the
// next power-of-two size with zeros; the image fills the first w x h pixels,
// so (w / memW, h / memH) is the texture coordinate of its far corner. Loaders
// asked to flip reverse the rows so that texture row 0 is the picture's bottom
// row. Everything here needs the window's OpenGL context (main thread).
#pragma once

struct ZBits;
struct ZBitmapDesc;

// ---------------------------------------------------------------------------
// Settings and uploads
// ---------------------------------------------------------------------------

// A new texture, bound, with linear filters, repeat wrapping and modulation.
int zglGenTexture();

void zglLoadTextureFromBitmapDesc(ZBitmapDesc* desc, int tex, int flip);
int zglGenTextureFromBitmapDesc(ZBitmapDesc* desc, int flip);
void zglGeneralLoadTextureFromZBits(ZBits* bits, int tex, int bindTarget, int imageTarget, int flip);
void zglLoadTextureFromZBits(ZBits* bits, int tex, int flip);
int zglGenTextureFromZBits(ZBits* bits, int flip);

// Mipmaps of an RGBA 8-bit block into the bound texture.
void zglMakeMipMapsFromBitmapDesc(ZBitmapDesc* desc);
void zglMakeMipMapsFromZBits(ZBits* bits);

// Exactly one bit of n is set.
bool isPowerOf2(int n);

// Owner of one texture name (0 = none); deletes it on destruction.
struct ZGLTex {
    unsigned int tex = 0;

    explicit ZGLTex(int create);
    ~ZGLTex();
    ZGLTex(const ZGLTex&) = delete;
    ZGLTex& operator=(const ZGLTex&) = delete;

    // Deletes the texture and forgets its name.
    void clear();
    // A new texture with the standard settings; an earlier one is not deleted.
    int alloc();
};

// ---------------------------------------------------------------------------
// File loaders
// ---------------------------------------------------------------------------
// zglLoad... upload into tex; zglGen... make a new texture first and return its
// name, also when decoding failed. out, when given, receives the pixels as
// uploaded (padded, owned by out; its previous block is released). A file that
// cannot be decoded leaves the texture without an image and out untouched,
// except in the plain ZBits loaders, which upload an all-zero 2 x 2 grey image.

// As decoded.
void zglLoadTexture(const char* file, int tex, ZBitmapDesc* out, int flip);
int zglGenTexture(const char* file, ZBitmapDesc* out, int flip);
// RGBA 8-bit; grey becomes R = G = B, missing alpha 255.
void zglLoadTextureRGBA(const char* file, int tex, ZBitmapDesc* out, int flip);
int zglGenTextureRGBA(const char* file, ZBitmapDesc* out, int flip);
// RGBA 8-bit whose alpha is one sample of alphaFile (255 minus it with invertAlpha).
void zglLoadTextureAndAlphaRGBA_(const char* file, const char* alphaFile, int tex, ZBitmapDesc* out, int invertAlpha,
                                 int flip);
int zglGenTextureAndAlphaRGBA_(const char* file, const char* alphaFile, ZBitmapDesc* out, int invertAlpha, int flip);
void zglLoadTextureAndAlphaRGBANoinvert(const char* file, const char* alphaFile, int tex, ZBitmapDesc* out, int flip);
void zglLoadTextureAndAlphaRGBAInvert(const char* file, const char* alphaFile, int tex, ZBitmapDesc* out, int flip);
int zglGenTextureAndAlphaRGBANoinvert(const char* file, const char* alphaFile, ZBitmapDesc* out, int flip);
int zglGenTextureAndAlphaRGBAInvert(const char* file, const char* alphaFile, ZBitmapDesc* out, int flip);

// The same through ZBits buffers.
void zglLoadTextureZBits(const char* file, int tex, ZBits* out, int flip);
int zglGenTextureZBits(const char* file, ZBits* out, int flip);
void zglLoadTextureRGBAZBits(const char* file, int tex, ZBits* out, int flip);
int zglGenTextureRGBAZBits(const char* file, ZBits* out, int flip);
void zglLoadTextureAndAlphaRGBA_(const char* file, const char* alphaFile, int tex, ZBits* out, int invertAlpha,
                                 int flip);
int zglGenTextureAndAlphaRGBA_(const char* file, const char* alphaFile, ZBits* out, int invertAlpha, int flip);
void zglLoadTextureAndAlphaRGBANoinvertZBits(const char* file, const char* alphaFile, int tex, ZBits* out, int flip);
void zglLoadTextureAndAlphaRGBAInvertZBits(const char* file, const char* alphaFile, int tex, ZBits* out, int flip);
int zglGenTextureAndAlphaRGBANoinvertZBits(const char* file, const char* alphaFile, ZBits* out, int flip);
int zglGenTextureAndAlphaRGBAInvertZBits(const char* file, const char* alphaFile, ZBits* out, int flip);
