// The file-to-texture loaders: decode, optionally flip, convert to RGBA or take
// the alpha from a second file, pad to powers of two, upload, hand the pixels on.
#include <GL/gl.h>

#include <cstring>

#include "zbitmapdesc.h"
#include "zbits.h"
#include "zglgfiletools.h"
#include "zglgfiletools_pad.h"
#include "zgraphfile.h"

// ---------------------------------------------------------------------------
// Through ZBitmapDesc
// ---------------------------------------------------------------------------

namespace {

// Uploads a power-of-two block and hands it to out when asked.
void uploadDesc(ZBitmapDesc& up, int tex, ZBitmapDesc* out) {
    // Flip is 0 because the rows were already reversed, when asked, before this point; passing the
    // flag on would turn the picture twice.
    zglLoadTextureFromBitmapDesc(&up, tex, 0);
    // Has to follow the upload, since the pixel block leaves up here. With a null out the block
    // simply stays with up.
    if (out) out->transferOwnershipFrom(up);
}

// file decoded (always looked up in lower case); 1 on success.
int loadDesc(const char* file, ZBitmapDesc& desc) { return zGraphFileLoad(file, &desc, 0, 1); }

// The padded RGBA copy of file's image. Two-byte images (16-bit grey) have no
// RGBA form and count as undecodable.
int rgbaDesc(const char* file, ZBitmapDesc& rgba, int flip) {
    ZBitmapDesc desc;
    // The load comes first in the condition because d means something only once desc has been
    // filled.
    if (!loadDesc(file, desc) || desc.d == 2) return 0;
    if (flip) zBitmapDescInvertLines(desc);
    zglPadBitmapDesc(desc, rgba, 4);
    return 1;
}

// The padded RGBA copy of file whose alpha is one sample of alphaFile's pixels.
// Both come from files, so a mismatch refuses the load instead of ending the program.
int alphaRgbaDesc(const char* file, const char* alphaFile, ZBitmapDesc& rgba, int invertAlpha, int flip) {
    ZBitmapDesc src, a;
    if (!loadDesc(file, src) || src.d == 2 || !loadDesc(alphaFile, a)) return 0;
    // The loop below walks both pictures with the same x and y, so their sizes must agree: a 64 x
    // 64 mask for a 64 x 32 picture is refused. Two-byte masks are refused as well.
    if (!(a.d == 1 || a.d == 3 || a.d == 4) || a.w != src.w || a.h != src.h) return 0;
    zglPadBitmapDesc(src, rgba, 4);
    // Only the w x h image is visited, so the padding around it keeps alpha 0.
    for (int y = 0; y < src.h; y++) {
        const unsigned char* s = a.row(y);
        unsigned char* t = rgba.row(y);
        for (int x = 0; x < src.w; x++, s += a.d, t += 4) {
            // A four-byte mask gives its own alpha byte, a grey or three-byte one its first byte.
            // Inverted, a sample of 200 is stored as 255 - 200 = 55.
            unsigned char v = a.d == 4 ? s[3] : s[0];
            t[3] = invertAlpha ? (unsigned char)(255 - v) : v;
        }
    }
    // The flip has to wait until the alpha is in place: a is still in file order, so row y of both
    // blocks matches only before this call.
    if (flip) zBitmapDescInvertLines(rgba);
    return 1;
}

}  // namespace

void zglLoadTexture(const char* file, int tex, ZBitmapDesc* out, int flip) {
    ZBitmapDesc desc;
    if (!loadDesc(file, desc)) return;
    if (flip) zBitmapDescInvertLines(desc);
    // The memory size decides, not the image size: a 100 x 60 image already held in a 128 x 64
    // block is uploaded as it is, without a padded copy.
    if (isPowerOf2(desc.memW) && isPowerOf2(desc.memH)) {
        uploadDesc(desc, tex, out);
        return;
    }
    ZBitmapDesc padded;
    zglPadBitmapDesc(desc, padded, desc.d);
    uploadDesc(padded, tex, out);
}

int zglGenTexture(const char* file, ZBitmapDesc* out, int flip) {
    // The name exists before decoding starts, so the return value does not tell whether the file
    // could be read.
    int tex = zglGenTexture();
    zglLoadTexture(file, tex, out, flip);
    return tex;
}

void zglLoadTextureRGBA(const char* file, int tex, ZBitmapDesc* out, int flip) {
    ZBitmapDesc rgba;
    // A refused file makes no upload call, so tex keeps whatever image it had before.
    if (rgbaDesc(file, rgba, flip)) uploadDesc(rgba, tex, out);
}

int zglGenTextureRGBA(const char* file, ZBitmapDesc* out, int flip) {
    int tex = zglGenTexture();
    zglLoadTextureRGBA(file, tex, out, flip);
    return tex;
}

void zglLoadTextureAndAlphaRGBA_(const char* file, const char* alphaFile, int tex, ZBitmapDesc* out, int invertAlpha,
                                 int flip) {
    ZBitmapDesc rgba;
    if (alphaRgbaDesc(file, alphaFile, rgba, invertAlpha, flip)) uploadDesc(rgba, tex, out);
}

int zglGenTextureAndAlphaRGBA_(const char* file, const char* alphaFile, ZBitmapDesc* out, int invertAlpha, int flip) {
    int tex = zglGenTexture();
    zglLoadTextureAndAlphaRGBA_(file, alphaFile, tex, out, invertAlpha, flip);
    return tex;
}

void zglLoadTextureAndAlphaRGBANoinvert(const char* file, const char* alphaFile, int tex, ZBitmapDesc* out, int flip) {
    // The type of out picks the overload: the ZBitmapDesc and ZBits forms share the underscore
    // name, so a bare nullptr passed to that name would be ambiguous. The wrappers have distinct
    // names and avoid this.
    zglLoadTextureAndAlphaRGBA_(file, alphaFile, tex, out, 0, flip);
}

void zglLoadTextureAndAlphaRGBAInvert(const char* file, const char* alphaFile, int tex, ZBitmapDesc* out, int flip) {
    zglLoadTextureAndAlphaRGBA_(file, alphaFile, tex, out, 1, flip);
}

int zglGenTextureAndAlphaRGBANoinvert(const char* file, const char* alphaFile, ZBitmapDesc* out, int flip) {
    return zglGenTextureAndAlphaRGBA_(file, alphaFile, out, 0, flip);
}

int zglGenTextureAndAlphaRGBAInvert(const char* file, const char* alphaFile, ZBitmapDesc* out, int flip) {
    return zglGenTextureAndAlphaRGBA_(file, alphaFile, out, 1, flip);
}

// ---------------------------------------------------------------------------
// Through ZBits
// ---------------------------------------------------------------------------

namespace {

void uploadZBits(ZBits& up, int tex, ZBits* out) {
    zglLoadTextureFromZBits(&up, tex, 0);
    if (out) out->transferOwnershipFrom(&up);
}

int loadZBits(const char* file, ZBits& b) { return zGraphFileLoad(file, &b, 0, 1); }

// The padded RGBA 8-bit copy of an 8-bit image.
void rgbaFrom(ZBits& b, ZBits& rgba) {
    rgba.create(&b, 0, 1);
    // The layout has to be complete before alloc() reserves the block and zbitsConvert() fills it.
    rgba.channels = 3;
    rgba.alphaChannel = 3;
    // Both tags are exactly four characters, copied without a closing zero.
    memcpy(rgba.colorModel, "RGB0", 4);
    memcpy(rgba.colorModelAlpha, "RGBA", 4);
    rgba.alloc();
    zbitsConvert(&b, &rgba);
}

// Images of wider samples have no RGBA 8-bit form and count as undecodable.
int rgbaZBits(const char* file, ZBits& rgba, int flip) {
    ZBits b;
    if (!loadZBits(file, b) || b.channelDepthInBits != 8 || b.depthIsFloat) return 0;
    if (flip) zbitsInvert(&b);
    rgbaFrom(b, rgba);
    return 1;
}

int alphaRgbaZBits(const char* file, const char* alphaFile, ZBits& rgba, int invertAlpha, int flip) {
    ZBits src, a;
    if (!loadZBits(file, src) || src.channelDepthInBits != 8 || src.depthIsFloat) return 0;
    if (!loadZBits(alphaFile, a)) return 0;
    // Stricter than the descriptor path: a mask with an alpha channel of its own is refused here,
    // while alphaRgbaDesc() would read that channel.
    if (!(a.channels == 1 || a.channels == 3) || a.alphaChannel != 0 || a.channelDepthInBits != 8 ||
        a.w() != src.w() || a.h() != src.h())
        return 0;
    rgbaFrom(src, rgba);
    for (int y = 0; y < src.h(); y++)
        for (int x = 0; x < src.w(); x++) {
            unsigned char v = *a.pixel(x, y);
            // Byte 3 is the alpha in the layout set by rgbaFrom(); whatever the conversion stored
            // there is replaced.
            rgba.pixel(x, y)[3] = invertAlpha ? (unsigned char)(255 - v) : v;
        }
    // Comes last because the mask was never flipped and had to be matched row by row first.
    if (flip) zbitsInvert(&rgba);
    return 1;
}

// The upload pads only blocks of at most four bytes per pixel.
bool uploadable(const ZBits& b) {
    bool pow2 = isPowerOf2(b.memW) && isPowerOf2(b.memH);
    // A three-channel image of 16-bit samples takes 6 bytes per pixel, so it passes only if its
    // block already has power-of-two sides; one of 8-bit samples passes either way.
    return (b.channels == 1 || b.channels == 3) && (pow2 || b.bytesPerPixel() <= 4);
}

}  // namespace

void zglLoadTextureZBits(const char* file, int tex, ZBits* out, int flip) {
    ZBits b;
    if (!loadZBits(file, b) || !uploadable(b)) {
        // Also reached when decoding worked but uploadable() refused the format. The zero image
        // goes to tex only, so out must not be taken for its pixels.
        ZBits empty(2, 2, 1, 1, 0);
        empty.fill(0);
        zglLoadTextureFromZBits(&empty, tex, 0);
        return;
    }
    if (flip) zbitsInvert(&b);
    if (isPowerOf2(b.memW) && isPowerOf2(b.memH)) {
        uploadZBits(b, tex, out);
        return;
    }
    ZBits padded;
    zglPadZBits(b, padded);
    uploadZBits(padded, tex, out);
}

int zglGenTextureZBits(const char* file, ZBits* out, int flip) {
    int tex = zglGenTexture();
    zglLoadTextureZBits(file, tex, out, flip);
    return tex;
}

void zglLoadTextureRGBAZBits(const char* file, int tex, ZBits* out, int flip) {
    ZBits rgba;
    // Unlike zglLoadTextureZBits(), a refusal here uploads no substitute image.
    if (rgbaZBits(file, rgba, flip)) uploadZBits(rgba, tex, out);
}

int zglGenTextureRGBAZBits(const char* file, ZBits* out, int flip) {
    int tex = zglGenTexture();
    zglLoadTextureRGBAZBits(file, tex, out, flip);
    return tex;
}

void zglLoadTextureAndAlphaRGBA_(const char* file, const char* alphaFile, int tex, ZBits* out, int invertAlpha,
                                 int flip) {
    ZBits rgba;
    if (alphaRgbaZBits(file, alphaFile, rgba, invertAlpha, flip)) uploadZBits(rgba, tex, out);
}

int zglGenTextureAndAlphaRGBA_(const char* file, const char* alphaFile, ZBits* out, int invertAlpha, int flip) {
    int tex = zglGenTexture();
    zglLoadTextureAndAlphaRGBA_(file, alphaFile, tex, out, invertAlpha, flip);
    return tex;
}

void zglLoadTextureAndAlphaRGBANoinvertZBits(const char* file, const char* alphaFile, int tex, ZBits* out, int flip) {
    zglLoadTextureAndAlphaRGBA_(file, alphaFile, tex, out, 0, flip);
}

void zglLoadTextureAndAlphaRGBAInvertZBits(const char* file, const char* alphaFile, int tex, ZBits* out, int flip) {
    // The 1 turns dark mask samples opaque: a sample of 0 becomes alpha 255.
    zglLoadTextureAndAlphaRGBA_(file, alphaFile, tex, out, 1, flip);
}

int zglGenTextureAndAlphaRGBANoinvertZBits(const char* file, const char* alphaFile, ZBits* out, int flip) {
    return zglGenTextureAndAlphaRGBA_(file, alphaFile, out, 0, flip);
}

int zglGenTextureAndAlphaRGBAInvertZBits(const char* file, const char* alphaFile, ZBits* out, int flip) {
    return zglGenTextureAndAlphaRGBA_(file, alphaFile, out, 1, flip);
}
