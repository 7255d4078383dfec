// zbits.h: the library's general image buffer, a pixel block with an explicit
// sample format, a memory size that may exceed the image and a region of interest.
//
// Sections:
//   ZBits          - the buffer, its formats, creation and ownership
//   Free functions - flip, threshold, average, flood fill, convert, reorder,
//                    histograms
//   Record         - the buffer on an open C stream
//
// Operations that take a region extent use w() and h() counted from the block's
// first row and column; roiL and roiT are not added (every creation path leaves
// them at 0). Samples are in host byte order, colour pixels R, G, B(, A).
//
// Threads: a buffer belongs to its user and carries no lock; the functions keep no
// shared state (flood fill's stack belongs to the calling thread), so separate
// buffers may be worked on separate threads.
#pragma once

#include <cstddef>
#include <cstdint>

struct ZBitmapDesc;

// ---------------------------------------------------------------------------
// ZBits
// ---------------------------------------------------------------------------

// Image buffer: sample format, pixel block geometry, region of interest.
struct ZBits {
    // Sample format.
    int channels = 1;
    int alphaChannel = 0;
    int channelDepthInBits = 8;
    int depthIsSigned = 0;
    int depthIsFloat = 0;
    char colorModel[4] = {'G', 'R', 'A', 'Y'};
    char colorModelAlpha[4] = {'G', 'R', 'A', 'Y'};
    int64_t reserved1 = 0;
    int reserved2 = 8;
    // Geometry.
    int memW = 0;
    int memH = 0;
    int roiL = 0, roiT = 0, roiR = 0, roiB = 0;
    int64_t reserved3 = 0;
    // Pixels: bits is 16-byte aligned inside mem when allocated here.
    int ownsBits = 0;
    unsigned char* bits = nullptr;
    unsigned char* mem = nullptr;

    ZBits() = default;
    ZBits(int w, int h, int type, int alloc, int pow2);
    ZBits(ZBitmapDesc* desc, int alloc, int pow2);
    ZBits(ZBits* src, int alloc, int pow2);
    ~ZBits();
    // An owning buffer copied by value would free its block twice.
    ZBits(const ZBits&) = delete;
    ZBits& operator=(const ZBits&) = delete;

    // Frees an owned block and resets every field; an adopted buffer is untouched.
    virtual void clear();
    // memW, memH and a region covering them; nothing is reallocated.
    virtual void setWH(int w, int h);
    virtual void setROIxywh(int x, int y, int w, int h);
    virtual void setROIltrb(int l, int t, int r, int b);

    int w() const { return roiR - roiL; }
    int h() const { return roiB - roiT; }
    // Bytes of one pixel, one memory row and the memory rows of the block.
    int bytesPerPixel() const;
    size_t rowBytes() const { return (size_t)memW * (size_t)bytesPerPixel(); }
    size_t blockBytes() const { return rowBytes() * (size_t)(memH > 0 ? memH : 0); }
    // First byte of memory row r and of pixel (x, y).
    unsigned char* row(int r) const { return bits + (size_t)r * rowBytes(); }
    unsigned char* pixel(int x, int y) const { return row(y) + (size_t)x * bytesPerPixel(); }

    // Format, geometry and pointers to their defaults; nothing is released.
    void defaults();
    // The format of a bytes-per-pixel code 1..4 (grey, grey+alpha, RGB, RGBA).
    void defaultDRules(int type);
    // A fresh buffer of w x h with a bytes-per-pixel code 1..4.
    void create(int w, int h, int type, int alloc, int pow2);
    // As create with the codes 1 grey, 2 grey 16-bit, 3 RGB, 4 RGBA,
    // 5 grey+alpha, 6 grey float, 7 grey signed 32-bit.
    void createCommon(int w, int h, int type, int alloc, int pow2);
    // The descriptor's format and shape; adopts its pixels or copies them.
    void create(ZBitmapDesc* desc, int alloc, int pow2);
    // src's format and shape; pixels are never copied.
    void create(ZBits* src, int alloc, int pow2);
    // A new owned block for memW x memH; an owned block is released first.
    void alloc();
    // memW and memH rounded up to powers of two, region on the old size.
    void upsizePow2();
    void copyBitsFrom(ZBitmapDesc* desc);
    void fill(int value);
    int getPixel(int x, int y);
    float getPixelF(int x, int y);
    bool specEquals(ZBits* other);
    void clone(ZBits* src);
    // Takes src's block and fields; src keeps nothing that points into it.
    void transferOwnershipFrom(ZBits* src);

   private:
    void resetFormat();
    void resetGeometry();
    void copyFormat(const ZBits& src);
};

// ---------------------------------------------------------------------------
// Free functions
// ---------------------------------------------------------------------------

// Reverses the order of the memH rows in place.
void zbitsInvert(ZBits* bits);
// 8-bit grey: every image byte to 255 at or above threshold, else 0 (or reversed).
void zbitsThresh(ZBits* src, int threshold, int invert);
// dst's first byte per pixel = the mean of the frames' first bytes.
void zbitsAverageFrames(ZBits** frames, int n, ZBits* dst);
// Fills the 4-connected area of src's seed value into mask (which marks the
// visited pixels with fillValue) and records up to *pointCount filled points.
void zbitsFloodFill(ZBits* src, ZBits* mask, int x, int y, int fillValue, short* points, int* pointCount,
                    int stepMask);
// 8-bit grey, RGB and RGBA into each other; dst's block is zeroed first.
void zbitsConvert(ZBits* src, ZBits* dst);
// Exchanges bytes 0 and 2 of every image pixel of a 3-channel buffer.
void zbitsByteReorder(ZBits* bits);
// Histograms of a single-channel buffer; the caller frees the counts with free().
int* zbitsHistogramI(ZBits* src, int numBins, int step, int* sampleCount);
float* zbitsHistogramF(ZBits* src, int numBins, int step, int* sampleCount);

// ---------------------------------------------------------------------------
// Record
// ---------------------------------------------------------------------------

// The 104-byte header and the pixel bytes on an open C stream (FILE*).
// Both return 1 on success, 0 on failure; a failed read leaves bits unchanged.
int zbitsWriteBinFile(ZBits* bits, void* file);
int zbitsReadBinFile(ZBits* bits, void* file);
