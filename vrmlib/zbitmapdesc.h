// zbitmapdesc.h: plain descriptor of an 8-bit-per-channel pixel block whose
// memory may be wider and taller than the image (power-of-two textures, rows
// padded to eight pixels).
//
// Sections:
//   Sizes          - nextPow2 and the multiple-of-eight rounding
//   ZBitmapDesc    - the descriptor, its shapes and its ownership
//   Free functions - flips, conversions, recolouring and compositing
//
// Pixel bytes are R, G, B, A (grey first for d 2); colours passed as one int
// are packed 0xRRGGBBAA.
//
// Threads: a plain descriptor; its user guards the pixels.
#pragma once

#include <cstddef>
#include <cstdint>

// ---------------------------------------------------------------------------
// Sizes
// ---------------------------------------------------------------------------

// 2 for n <= 2, else the smallest power of two not below n (n up to 2^30).
int nextPow2(int n);

// n rounded up to a multiple of 8.
int roundUpQWord(int n);

// ---------------------------------------------------------------------------
// ZBitmapDesc
// ---------------------------------------------------------------------------

// Pixel block of w x h pixels, d bytes each, inside memW x memH pixels of memory.
struct ZBitmapDesc {
    unsigned char* bits = nullptr;
    int ownsBits = 0;
    int w = 0;
    int h = 0;
    int d = 0;
    int memW = 0;
    int memH = 0;
    int64_t reserved1 = 0;
    int64_t reserved2 = 0;
    // d is 2 and the two bytes are one host-order 16-bit grey sample.
    int gray16 = 0;

    ZBitmapDesc() = default;
    // Shape copy: the sizes and gray16, no pixels.
    ZBitmapDesc(const ZBitmapDesc& src);
    // A copy of an owning descriptor gets its own block, so no block is ever
    // freed twice; an adopting one adopts the same memory.
    ZBitmapDesc& operator=(const ZBitmapDesc& src);
    ~ZBitmapDesc();

    // Frees an owned block, then zeroes every field.
    void _clear();
    // Deep copy of src's shape and (when it has one) whole block; owns it.
    void copy(const ZBitmapDesc& src);
    // Takes src's block and every field; src is left empty and owns nothing.
    // The receiver's own owned block is released first.
    void transferOwnershipFrom(ZBitmapDesc& src);

    // Adopt caller memory (not owned) under the named memory shape.
    void init(int w, int h, int d, unsigned char* bits);
    void initP2(int w, int h, int d, unsigned char* bits);
    void initP2W(int w, int h, int d, unsigned char* bits);
    void initSP2(int w, int h, int d, unsigned char* bits);
    void initQWord(int w, int h, int d, unsigned char* bits);

    // The same shapes with a zero-filled owned block of memW x memH x d bytes.
    void alloc(int w, int h, int d);
    void allocP2(int w, int h, int d);
    void allocP2W(int w, int h, int d);
    void allocSP2(int w, int h, int d);
    void allocQWord(int w, int h, int d);

    // Every byte of the block set to the low byte of value.
    void fill(int value);

    // Bytes of the whole block.
    size_t blockBytes() const { return (size_t)memW * (size_t)memH * (size_t)d; }
    // First byte of memory row r.
    unsigned char* row(int r) const { return bits + (size_t)r * (size_t)memW * (size_t)d; }

   private:
    void shape(int w, int h, int d, int memW, int memH, unsigned char* bits);
    void allocBlock();
};

// ---------------------------------------------------------------------------
// Free functions
// ---------------------------------------------------------------------------

// Reverses the order of all memH memory rows in place.
void zBitmapDescInvertLines(ZBitmapDesc& src);
// Kept for callers of the library; it has never changed anything.
void zBitmapDescSetChannel(ZBitmapDesc& src, int channel, int value);
// Exchanges bytes 0 and 2 of every image pixel (d 3 or 4).
void zBitmapDescInvertBGR(ZBitmapDesc& src);
// Alpha of every image pixel (rgba -1) or of the pixels whose colour equals
// rgba's top three bytes becomes alpha (d 4).
void zBitmapDescSetTransparent(ZBitmapDesc& src, int rgba, int alpha);
// Converts src's image into dst, whose shape the caller has set; dst's whole
// block is zeroed first and allocated (owned) when it has none.
void zBitmapDescConvert(ZBitmapDesc& src, ZBitmapDesc& dst);
// Maps the colour bytes linearly so that 0 becomes lowerBound and 255 upperBound.
void zBitmapDescBrightnessAdjust(ZBitmapDesc& src, int lowerBound, int upperBound);
// Composites src over dst with src's top-left pixel at dst pixel (x, y) (d 4 both).
void zBitmapDescWriteInto(ZBitmapDesc& src, ZBitmapDesc& dst, int x, int y);
// Whole images between red-green-blue and hue-saturation-value (zrgbhsv.h), three
// channels per pixel of d 3 or more; a fourth byte is left alone. Channels outside
// 0 .. 1 wrap as zRGBAF_to_RGBAI packs them.
void zRGB_to_HSV_Bitmap(ZBitmapDesc* rgb, ZBitmapDesc* hsv);
void zHSV_to_RGB_Bitmap(ZBitmapDesc* hsv, ZBitmapDesc* rgb);
