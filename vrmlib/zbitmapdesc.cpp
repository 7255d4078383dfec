/*
 * Describes pixel blocks and edits their pixels in place or from one block into another. A
 * descriptor either owns its block and frees it or merely points at caller memory, and ownsBits
 * decides which. The init and alloc forms all pass through shape(), which first releases what was
 * held; the alloc forms then add a zeroed block. The image functions find lines with row(), whose
 * stride is memW, and mostly visit only the w x h image, leaving the padding alone.
 */
#include "zbitmapdesc.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "zplatform.h"
#include "zrgbhsv.h"

// Starts at 2, so 1 gives 2; 640 gives 1024 and 512 stays 512.
int nextPow2(int n) {
    int p = 2;
    while (p < n) p <<= 1;
    return p;
}

// 13 loses its remainder 5 and gains 8, which makes 16.
int roundUpQWord(int n) { return n % 8 == 0 ? n : n - n % 8 + 8; }

// ---------------------------------------------------------------------------
// ZBitmapDesc
// ---------------------------------------------------------------------------

ZBitmapDesc::ZBitmapDesc(const ZBitmapDesc& src)
    : w(src.w), h(src.h), d(src.d), memW(src.memW), memH(src.memH), gray16(src.gray16) {}

ZBitmapDesc& ZBitmapDesc::operator=(const ZBitmapDesc& src) {
    if (this == &src) return *this;
    if (src.ownsBits) {
        // copy() leaves gray16 at 0, so it has to be set afterwards.
        copy(src);
        gray16 = src.gray16;
        return *this;
    }
    _clear();
    // Both descriptors now point at the same memory and neither frees it; its real owner must
    // outlive them.
    bits = src.bits;
    w = src.w;
    h = src.h;
    d = src.d;
    memW = src.memW;
    memH = src.memH;
    gray16 = src.gray16;
    return *this;
}

ZBitmapDesc::~ZBitmapDesc() { _clear(); }

void ZBitmapDesc::_clear() {
    // Memory adopted through init and its variants is only forgotten here, not freed.
    if (ownsBits) free(bits);
    bits = nullptr;
    ownsBits = w = h = d = memW = memH = gray16 = 0;
    reserved1 = reserved2 = 0;
}

void ZBitmapDesc::copy(const ZBitmapDesc& src) {
    // src may be this very descriptor's shape owner, so read it before clearing.
    ZBitmapDesc shape(src);
    // The new block is filled before the old one is released, so copying a descriptor onto itself
    // works and turns adopted memory into an owned block.
    const unsigned char* from = src.bits;
    size_t n = shape.blockBytes();
    // A size of 0 still asks for 1 byte, so an empty image gets a block too; a null source stays
    // null.
    unsigned char* block = from ? (unsigned char*)malloc(n ? n : 1) : nullptr;
    if (block && n) memcpy(block, from, n);
    _clear();
    w = shape.w;
    h = shape.h;
    d = shape.d;
    memW = shape.memW;
    memH = shape.memH;
    bits = block;
    ownsBits = 1;
}

void ZBitmapDesc::transferOwnershipFrom(ZBitmapDesc& src) {
    // Without this check the release below would free the very block that is to be moved.
    if (this == &src) return;
    _clear();
    bits = src.bits;
    ownsBits = src.ownsBits;
    w = src.w;
    h = src.h;
    d = src.d;
    memW = src.memW;
    memH = src.memH;
    gray16 = src.gray16;
    // The giver must not keep a pointer to memory it no longer owns.
    src.ownsBits = 0;
    src._clear();
}

// Releases the old block first, so bits_ must not point into a block this descriptor owns. gray16
// is 0 afterwards and has to be set after the call.
void ZBitmapDesc::shape(int w_, int h_, int d_, int memW_, int memH_, unsigned char* bits_) {
    _clear();
    w = w_;
    h = h_;
    d = d_;
    memW = memW_;
    memH = memH_;
    bits = bits_;
}

// Overwrites bits without freeing, so it may run only after shape() has released the old block and
// set the sizes blockBytes() needs.
void ZBitmapDesc::allocBlock() {
    size_t n = blockBytes();
    bits = (unsigned char*)calloc(n ? n : 1, 1);
    ownsBits = 1;
}

void ZBitmapDesc::init(int w_, int h_, int d_, unsigned char* b) { shape(w_, h_, d_, w_, h_, b); }

// Both sides are rounded separately: 640 x 480 pixels lie in 1024 x 512.
void ZBitmapDesc::initP2(int w_, int h_, int d_, unsigned char* b) {
    shape(w_, h_, d_, nextPow2(w_), nextPow2(h_), b);
}

void ZBitmapDesc::initP2W(int w_, int h_, int d_, unsigned char* b) {
    shape(w_, h_, d_, nextPow2(w_), h_, b);
}

void ZBitmapDesc::initSP2(int w_, int h_, int d_, unsigned char* b) {
    // The larger rounded side serves for both: 640 x 480 pixels lie in 1024 x 1024.
    int side = nextPow2(w_) > nextPow2(h_) ? nextPow2(w_) : nextPow2(h_);
    shape(w_, h_, d_, side, side, b);
}

// The padding counts pixels, not bytes: 13 pixels of 3 bytes get rows of 16 pixels, or 48 bytes.
void ZBitmapDesc::initQWord(int w_, int h_, int d_, unsigned char* b) {
    shape(w_, h_, d_, roundUpQWord(w_), h_, b);
}

void ZBitmapDesc::alloc(int w_, int h_, int d_) {
    init(w_, h_, d_, nullptr);
    allocBlock();
}

void ZBitmapDesc::allocP2(int w_, int h_, int d_) {
    initP2(w_, h_, d_, nullptr);
    allocBlock();
}

void ZBitmapDesc::allocP2W(int w_, int h_, int d_) {
    initP2W(w_, h_, d_, nullptr);
    allocBlock();
}

void ZBitmapDesc::allocSP2(int w_, int h_, int d_) {
    initSP2(w_, h_, d_, nullptr);
    allocBlock();
}

void ZBitmapDesc::allocQWord(int w_, int h_, int d_) {
    initQWord(w_, h_, d_, nullptr);
    allocBlock();
}

void ZBitmapDesc::fill(int value) {
    if (bits) memset(bits, value & 0xff, blockBytes());
}

// ---------------------------------------------------------------------------
// Free functions
// ---------------------------------------------------------------------------

void zBitmapDescInvertLines(ZBitmapDesc& src) {
    zassert(src.bits);
    if (src.memH < 2) return;
    size_t rowBytes = (size_t)src.memW * src.d;
    std::vector<unsigned char> scratch(rowBytes);
    // The two indices meet in the middle and an odd middle row stays put. Padding rows move too:
    // with h 480 and memH 512 the image ends up in memory rows 32 to 511.
    for (int r = 0, s = src.memH - 1; r < s; r++, s--) {
        memcpy(scratch.data(), src.row(r), rowBytes);
        memcpy(src.row(r), src.row(s), rowBytes);
        memcpy(src.row(s), scratch.data(), rowBytes);
    }
}

void zBitmapDescSetChannel(ZBitmapDesc&, int, int) {}

void zBitmapDescInvertBGR(ZBitmapDesc& src) {
    zassert(src.d == 3 || src.d == 4);
    // Swapping is its own inverse, so a second call restores the image.
    for (int y = 0; y < src.h; y++) {
        unsigned char* p = src.row(y);
        for (int x = 0; x < src.w; x++, p += src.d) {
            unsigned char t = p[0];
            p[0] = p[2];
            p[2] = t;
        }
    }
}

void zBitmapDescSetTransparent(ZBitmapDesc& src, int rgba, int alpha) {
    zassert(src.d == 4);
    unsigned u = (unsigned)rgba;
    for (int y = 0; y < src.h; y++) {
        unsigned char* p = src.row(y);
        for (int x = 0; x < src.w; x++, p += 4) {
            // The low byte of rgba is not compared. Opaque white packs to -1 and so selects every
            // pixel; 0xffffff00 selects white alone.
            if (rgba == -1 || (p[0] == (u >> 24 & 0xff) && p[1] == (u >> 16 & 0xff) && p[2] == (u >> 8 & 0xff)))
                p[3] = (unsigned char)alpha;
        }
    }
}

namespace {

// Largest of the three colour bytes: how the grey conversions see a colour.
unsigned char maxRGB(const unsigned char* p) {
    unsigned char m = p[0] > p[1] ? p[0] : p[1];
    return m > p[2] ? m : p[2];
}

// One image row of src (s) into one of dst (t) for a pair of pixel sizes.
void convertRow(const unsigned char* s, unsigned char* t, int w, int sd, int td) {
    // Equal pixel sizes are copied as they are, alpha included. This is also the only way for
    // 2-byte pixels, since zBitmapDescConvert demands that both sides have them.
    if (sd == td) {
        memcpy(t, s, (size_t)w * sd);
        return;
    }
    for (int x = 0; x < w; x++, s += sd, t += td) {
        if (sd == 1) {
            t[0] = t[1] = t[2] = s[0];
        } else if (td == 1) {
            // A colour of 10, 200, 30 becomes grey 200.
            t[0] = maxRGB(s);
        } else {
            t[0] = s[0];
            t[1] = s[1];
            t[2] = s[2];
        }
        if (td == 4) t[3] = 255;
    }
}

}  // namespace

void zBitmapDescConvert(ZBitmapDesc& src, ZBitmapDesc& dst) {
    if (!dst.bits) {
        size_t n = dst.blockBytes();
        dst.bits = (unsigned char*)malloc(n ? n : 1);
        dst.ownsBits = 1;
    }
    // Clears the padding as well, and happens before any source pixel is read, so src and dst must
    // not share memory.
    memset(dst.bits, 0, dst.blockBytes());
    zassert(src.w == dst.w && src.h == dst.h);
    if (src.d < 1 || src.d > 4) zassert(0);
    if (src.d == 2 && dst.d != 2) zassert(dst.d == 2);
    if (src.d != 2 && dst.d == 2) zassert(0);
    if (dst.d < 1 || dst.d > 4) zassert(0);
    for (int y = 0; y < src.h; y++) convertRow(src.row(y), dst.row(y), src.w, src.d, dst.d);
}

void zBitmapDescBrightnessAdjust(ZBitmapDesc& src, int lowerBound, int upperBound) {
    zassert(lowerBound <= upperBound);
    // The mapping is worked out once per byte value, rounded to the nearest integer and clamped.
    // Bounds -255 and 255 give a step of 2: 127 maps to -1 and is stored as 0, and 128 maps to 1.
    int table[256];
    float v = (float)lowerBound;
    float step = (float)(upperBound - lowerBound) / 255.f;
    for (int i = 0; i < 256; i++) {
        float f = std::floor(v);
        int e = (int)f + (v - f >= 0.5f ? 1 : 0);
        table[i] = e < 0 ? 0 : e > 255 ? 255 : e;
        v += step;
    }
    // Alpha of 4-byte pixels is left out; in 2-byte pixels both bytes are mapped.
    int colourBytes = src.d == 4 ? 3 : src.d;
    for (int y = 0; y < src.h; y++) {
        unsigned char* p = src.row(y);
        for (int x = 0; x < src.w; x++, p += src.d)
            for (int k = 0; k < colourBytes; k++) p[k] = (unsigned char)table[p[k]];
    }
}

void zBitmapDescWriteInto(ZBitmapDesc& src, ZBitmapDesc& dst, int x, int y) {
    zassert(src.d == 4 && dst.d == 4);
    // Clips src to dst. With x -3, writing starts at dst column 0 and reading at src column 3; an
    // image wholly outside leaves an empty range and changes nothing.
    int x0 = x < 0 ? 0 : x, y0 = y < 0 ? 0 : y;
    int x1 = x + src.w < dst.w ? x + src.w : dst.w;
    int y1 = y + src.h < dst.h ? y + src.h : dst.h;
    for (int Y = y0; Y < y1; Y++) {
        const unsigned char* s = src.row(Y - y) + (size_t)(x0 - x) * 4;
        unsigned char* t = dst.row(Y) + (size_t)x0 * 4;
        for (int X = x0; X < x1; X++, s += 4, t += 4) {
            // Rounded division by 255, so an opaque source gives exactly its own value.
            unsigned a = s[3];
            // Source 200 with alpha 128 over 100 gives (25600 + 12700 + 127) / 255 = 150. Alpha is
            // blended by the same formula, and a source alpha of 0 leaves the pixel unchanged.
            for (int k = 0; k < 4; k++) t[k] = (unsigned char)((s[k] * a + t[k] * (255 - a) + 127) / 255);
        }
    }
}

namespace {

typedef void (*PixelConvert)(float, float, float, float&, float&, float&);

void convertBitmap(ZBitmapDesc* src, ZBitmapDesc* dst, PixelConvert convert) {
    for (int y = 0; y < src->h; y++) {
        unsigned char* s = src->bits + (size_t)y * src->memW * src->d;
        unsigned char* d = dst->bits + (size_t)y * dst->memW * dst->d;
        for (int x = 0; x < src->w; x++, s += src->d, d += dst->d) {
            float a, b, c;
            // All three inputs are read before any byte is written, so src and dst may be the same
            // bitmap.
            convert(s[0] / 255.f, s[1] / 255.f, s[2] / 255.f, a, b, c);
            // The packed alpha of 0 is dropped: only the top three bytes are stored.
            uint32_t packed = (uint32_t)zRGBAF_to_RGBAI(a, b, c, 0.f);
            d[0] = (unsigned char)(packed >> 24);
            d[1] = (unsigned char)(packed >> 16);
            d[2] = (unsigned char)(packed >> 8);
        }
    }
}

}  // namespace

void zRGB_to_HSV_Bitmap(ZBitmapDesc* rgb, ZBitmapDesc* hsv) {
    zassert(rgb->d >= 3 && hsv->d >= 3 && rgb->w == hsv->w && rgb->h == hsv->h);
    convertBitmap(rgb, hsv, zRGBF_to_HSVF);
}

void zHSV_to_RGB_Bitmap(ZBitmapDesc* hsv, ZBitmapDesc* rgb) {
    zassert(hsv->d >= 3 && rgb->d >= 3 && hsv->w == rgb->w && hsv->h == rgb->h);
    convertBitmap(hsv, rgb, zHSVF_to_RGBF);
}
