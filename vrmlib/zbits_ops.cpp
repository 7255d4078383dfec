// Free functions on ZBits buffers: flips, thresholds, averages, flood fill,
// format conversion, byte reordering and histograms.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "zbits.h"
#include "zplatform.h"

// Swaps the outermost rows and works inward: with memH 5, rows 0/4 and 1/3 trade places and row 2
// stays. The range is memH, not h(), so rows below the image move too.
void zbitsInvert(ZBits* b) {
    if (!b->bits || b->memH < 2) return;
    size_t n = b->rowBytes();
    std::vector<unsigned char> scratch(n);
    for (int r = 0, s = b->memH - 1; r < s; r++, s--) {
        memcpy(scratch.data(), b->row(r), n);
        memcpy(b->row(r), b->row(s), n);
        memcpy(b->row(s), scratch.data(), n);
    }
}

void zbitsThresh(ZBits* src, int threshold, int invert) {
    zassert(src->channelDepthInBits == 8);
    zassert(src->channels == 1);
    zassert(src->depthIsSigned == 0);
    int step = src->bytesPerPixel();
    for (int y = 0; y < src->h(); y++) {
        unsigned char* p = src->row(y);
        for (int x = 0; x < src->w(); x++, p += step) {
            // A nonzero invert flips the comparison: at threshold 128 a byte of 128 becomes 255,
            // or 0 with invert set.
            bool above = *p >= threshold;
            *p = (above != (invert != 0)) ? 255 : 0;
        }
    }
}

// The frames are checked against dstBits before a byte is written. Each pixel's sum is complete
// before its result is stored, so dstBits may itself be one of the frames.
void zbitsAverageFrames(ZBits** arrayOfBitsToAvg, int n, ZBits* dstBits) {
    zassert(dstBits->channelDepthInBits == 8);
    zassert(dstBits->channels == 1);
    zassert(dstBits->depthIsSigned == 0);
    for (int j = 0; j < n; j++) {
        zassert(arrayOfBitsToAvg[j]->w() == dstBits->w());
        zassert(arrayOfBitsToAvg[j]->h() == dstBits->h());
        zassert(arrayOfBitsToAvg[j]->channelDepthInBits == dstBits->channelDepthInBits);
        zassert(arrayOfBitsToAvg[j]->channels == dstBits->channels);
        zassert(arrayOfBitsToAvg[j]->depthIsSigned == dstBits->depthIsSigned);
    }
    for (int y = 0; y < dstBits->h(); y++) {
        for (int x = 0; x < dstBits->w(); x++) {
            // Integer division drops the fraction: bytes 10 and 11 give 21 / 2 = 10. With no
            // frames the result is 0 instead of a division by zero.
            int sum = 0;
            for (int j = 0; j < n; j++) sum += *arrayOfBitsToAvg[j]->pixel(x, y);
            *dstBits->pixel(x, y) = (unsigned char)(n > 0 ? sum / n : 0);
        }
    }
}

// ---------------------------------------------------------------------------
// Flood fill
// ---------------------------------------------------------------------------

namespace {

// The work stack stays between calls so that repeated fills do not allocate;
// one per thread, so fills on different threads cannot disturb each other.
thread_local std::vector<uint32_t> floodStack;

// Sample x of row y in a buffer of 1- or 2-byte samples.
unsigned sampleAt(const ZBits* b, int x, int y, int size) {
    const unsigned char* p = b->row(y) + (size_t)x * size;
    if (size == 1) return *p;
    uint16_t v;
    memcpy(&v, p, 2);
    return v;
}

void setSample(ZBits* b, int x, int y, int size, unsigned value) {
    unsigned char* p = b->row(y) + (size_t)x * size;
    if (size == 1) {
        *p = (unsigned char)value;
        return;
    }
    uint16_t v = (uint16_t)value;
    memcpy(p, &v, 2);
}

}  // namespace

// Depth-first fill on an explicit stack instead of recursion. A pixel is filled when its mask
// sample is 0 and its source sample equals the seed, so pixels already nonzero in the mask act as
// walls, and a nonzero fill mark keeps a pixel from being taken twice.
void zbitsFloodFill(ZBits* src, ZBits* mask, int x, int y, int fillValue, short* points, int* pointCount,
                    int stepMask) {
    int W = mask->w(), H = mask->h();
    int capacity = 0;
    if (pointCount) {
        // On entry this holds the room in points, on return the number stored. It is zeroed ahead
        // of the early returns below, so they report no points.
        capacity = *pointCount;
        *pointCount = 0;
    }
    int size = mask->channelDepthInBits == 8 ? 1 : mask->channelDepthInBits == 16 ? 2 : 0;
    if (!size) return;
    // The seed may come from a click anywhere; outside the mask there is nothing to fill.
    if (x < 0 || y < 0 || x >= W || y >= H) return;
    // Work entries hold each coordinate in 16 bits.
    zassert(W <= 0xffff && H <= 0xffff);
    // Every filled point is read from the source too, so it must cover the mask.
    zassert(src->memW >= W && src->memH >= H && src->rowBytes() >= (size_t)W * size);
    // Each filled pixel overwrites its own entry and adds three, so W * H fills need at most 3 * W
    // * H + 1 entries; a 1 x 1 mask uses exactly the 4 reserved.
    size_t needed = (size_t)W * H * 4;
    if (floodStack.size() < needed) floodStack.resize(needed);
    size_t stackSize = floodStack.size();
    unsigned seed = sampleAt(src, x, y, size);
    size_t stackTop = 0;
    // A step left of column 0 or above row 0 wraps to 65535. W and H are at most 65535, so the X <
    // W and Y < H tests reject it.
    auto pack = [](unsigned X, unsigned Y) { return (uint32_t)((X & 0xffff) << 16 | (Y & 0xffff)); };
    floodStack[stackTop++] = pack(x, y);
    while (stackTop > 0) {
        uint32_t e = floodStack[stackTop - 1];
        int X = (int)(e >> 16), Y = (int)(e & 0xffff);
        if (X < W && Y < H && sampleAt(mask, X, Y, size) == 0 && sampleAt(src, X, Y, size) == seed) {
            // stepMask thins the recorded points of 8-bit masks only: with 1, just pixels with odd
            // X and odd Y are stored. The fill itself continues past skipped points and a full
            // array.
            bool wanted = size == 2 || ((X & stepMask) && (Y & stepMask));
            if (points && pointCount && *pointCount < capacity && wanted) {
                points[2 * *pointCount] = (short)X;
                points[2 * *pointCount + 1] = (short)Y;
                ++*pointCount;
            }
            setSample(mask, X, Y, size, (unsigned)fillValue);
            zassert(stackTop + 3 <= stackSize);
            floodStack[stackTop - 1] = pack(X + 1, Y);
            floodStack[stackTop++] = pack(X - 1, Y);
            floodStack[stackTop++] = pack(X, Y + 1);
            floodStack[stackTop++] = pack(X, Y - 1);
        } else {
            stackTop--;
        }
    }
}

// ---------------------------------------------------------------------------
// Conversion and reordering
// ---------------------------------------------------------------------------

namespace {

// Grey (0), RGB (1) or RGBA (2) of an 8-bit buffer; -1 for other channel counts.
int pixelKind(const ZBits* b) {
    if (b->channels == 1) return 0;
    if (b->channels == 3) return b->alphaChannel ? 2 : 1;
    return -1;
}

// Grey is taken as the largest component, not a weighted sum: (10, 200, 30) gives 200.
unsigned char maxRGB(const unsigned char* p) {
    unsigned char m = p[0] > p[1] ? p[0] : p[1];
    return m > p[2] ? m : p[2];
}

}  // namespace

void zbitsConvert(ZBits* src, ZBits* dst) {
    if (!dst->bits) dst->alloc();
    // dst is cleared before any pixel of src is read, so the two must not share a block.
    memset(dst->bits, 0, dst->blockBytes());
    zassert(src->w() == dst->w() && src->h() == dst->h());
    zassert(src->channelDepthInBits == 8);
    zassert(dst->channelDepthInBits == 8);
    int sk = pixelKind(src), dk = pixelKind(dst);
    if (sk < 0 || dk < 0) zassert(0);
    int sd = src->bytesPerPixel(), dd = dst->bytesPerPixel();
    for (int y = 0; y < src->h(); y++) {
        const unsigned char* s = src->row(y);
        unsigned char* t = dst->row(y);
        // Grey and grey+alpha are both kind 0, so the pixel sizes must match too before a row can
        // be copied whole.
        if (sd == dd && sk == dk) {
            // Only the image's bytes: a longer source row must not run past
            // the end of a shorter destination row.
            memcpy(t, s, (size_t)src->w() * sd);
            continue;
        }
        for (int x = 0; x < src->w(); x++, s += sd, t += dd) {
            if (dk == 0) {
                t[0] = sk == 0 ? s[0] : maxRGB(s);
                if (dst->alphaChannel) t[1] = src->alphaChannel ? s[sd - 1] : 255;
                continue;
            }
            if (sk == 0) {
                t[0] = t[1] = t[2] = s[0];
            } else {
                t[0] = s[0];
                t[1] = s[1];
                t[2] = s[2];
            }
            if (dk == 2) t[3] = 255;
        }
    }
}

// An alpha byte stays in place, and a second call restores the first order.
void zbitsByteReorder(ZBits* b) {
    if (b->channels != 3) return;
    int step = b->bytesPerPixel();
    for (int y = 0; y < b->h(); y++) {
        unsigned char* p = b->row(y);
        for (int x = 0; x < b->w(); x++, p += step) {
            unsigned char t = p[0];
            p[0] = p[2];
            p[2] = t;
        }
    }
}

// ---------------------------------------------------------------------------
// Histograms
// ---------------------------------------------------------------------------

namespace {

// Counts of the sampled pixels into numBins bins of type T (int or float).
template <typename T>
T* histogram(ZBits* src, int numBins, int step, int* sampleCount) {
    // At least one element is requested, so a numBins of 0 or less still asks for a block the
    // caller can free.
    T* bins = (T*)calloc(numBins > 0 ? numBins : 1, sizeof(T));
    zassert(src->channels == 1);
    if (sampleCount) *sampleCount = 0;
    int depth = src->channelDepthInBits;
    if (depth != 8 && depth != 16) zassert(0);
    if (step < 1) step = 1;
    int count = 0;
    if (src->w() > 0 && src->h() > 0 && numBins > 0) {
        int size = depth / 8;
        long top = depth == 8 ? 255 : 65535;
        // step applies to both axes: step 2 on a 5 x 5 image samples 3 x 3 = 9 pixels.
        for (int y = 0; y < src->h(); y += step) {
            for (int x = 0; x < src->w(); x += step) {
                const unsigned char* p = src->pixel(x, y);
                uint16_t v16 = 0;
                if (size == 2) memcpy(&v16, p, 2);
                long v = size == 1 ? *p : v16;
                // Scales 0..top onto the bins, rounding down. With 10 bins at 8 bits, 25 gives 250
                // / 255 = 0 and 26 gives 260 / 255 = 1. Only v == top reaches numBins itself,
                // which the next line moves into the last bin.
                long bin = numBins * v / top;
                bins[bin < numBins ? bin : numBins - 1] += 1;
                count++;
            }
        }
    }
    if (sampleCount) *sampleCount = count;
    return bins;
}

}  // namespace

int* zbitsHistogramI(ZBits* src, int numBins, int step, int* sampleCount) {
    return histogram<int>(src, numBins, step, sampleCount);
}

float* zbitsHistogramF(ZBits* src, int numBins, int step, int* sampleCount) {
    return histogram<float>(src, numBins, step, sampleCount);
}
