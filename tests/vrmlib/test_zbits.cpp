// Image buffers: creation rules, ownership, pixel access, flips, thresholds,
// averages, flood fill, conversions and histograms against hand-made images.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "zbitmapdesc.h"
#include "zbits.h"

namespace {

// Exercises image buffers from creation through pixel access to the operations on whole images,
// using images small enough to list by hand. A type code fixes channels, depth and colour model,
// then a block is allocated, optionally with sides rounded up to powers of two, or a descriptor's
// pixels are adopted. Tests write samples through pixel() or bits, run an operation and read the
// result back. Colour models are compared as exactly four characters, so no terminator is needed.
// Calls that must be refused run as death tests in a child process.
std::string model(const char* m) { return std::string(m, 4); }

TEST(ZBits, CreateShapesAndFormats) {
    // The last two arguments ask for allocation and for power-of-two sides. Memory becomes 8 x 4
    // while w() and h() stay 5 and 3, and a row takes 8 * 3 = 24 bytes, padding included.
    ZBits b(5, 3, 3, 1, 1);
    EXPECT_EQ(b.memW, 8);
    EXPECT_EQ(b.memH, 4);
    EXPECT_EQ(b.roiL, 0);
    EXPECT_EQ(b.roiT, 0);
    EXPECT_EQ(b.w(), 5);
    EXPECT_EQ(b.h(), 3);
    EXPECT_EQ(b.channels, 3);
    EXPECT_EQ(b.alphaChannel, 0);
    EXPECT_EQ(b.channelDepthInBits, 8);
    EXPECT_EQ(model(b.colorModel), "RGB0");
    EXPECT_EQ(b.ownsBits, 1);
    EXPECT_EQ((uintptr_t)b.bits % 16, 0u);
    // bits is aligned to 16 bytes inside the allocation, so it may lie past mem, the start of that
    // allocation.
    EXPECT_GE(b.bits, b.mem);
    EXPECT_EQ(b.rowBytes(), 24u);

    // createCommon codes: channels, alpha, depth, signed, float, colour codes.
    struct Case {
        int type, channels, alpha, depth, isSigned, isFloat;
        const char *cm, *cma;
    };
    const Case cases[] = {
        {1, 1, 0, 8, 0, 0, "GRAY", "GRAY"},  {2, 1, 0, 16, 0, 0, "GRAY", "GRAY"}, {3, 3, 0, 8, 0, 0, "RGB0", "RGB0"},
        {4, 3, 3, 8, 0, 0, "RGB0", "RGBA"},  {5, 1, 1, 8, 0, 0, "GRAY", "GRAY"},  {6, 1, 0, 32, 0, 1, "GRAY", "GRAY"},
        {7, 1, 0, 32, 1, 0, "GRAY", "GRAY"}, {9, 1, 0, 8, 0, 0, "GRAY", "GRAY"},
    };
    for (const Case& c : cases) {
        ZBits z;
        z.create(2, 2, 4, 0, 0);  // every format field is reset by the next create
        // Dirties the sign flag by hand: if createCommon() left it alone, every row but code 7
        // would fail.
        z.depthIsSigned = 1;
        z.createCommon(3, 2, c.type, 1, 0);
        EXPECT_EQ(z.channels, c.channels) << c.type;
        EXPECT_EQ(z.alphaChannel, c.alpha) << c.type;
        EXPECT_EQ(z.channelDepthInBits, c.depth) << c.type;
        EXPECT_EQ(z.depthIsSigned, c.isSigned) << c.type;
        EXPECT_EQ(z.depthIsFloat, c.isFloat) << c.type;
        EXPECT_EQ(model(z.colorModel), c.cm) << c.type;
        EXPECT_EQ(model(z.colorModelAlpha), c.cma) << c.type;
        EXPECT_EQ(z.memW, 3);
    }
}

// Code 5 is valid for createCommon() in the table above, but create() does not accept it and ends
// in its catch-all assert.
TEST(ZBitsDeathTest, CreateRefusesUnknownCodes) {
    ZBits b;
    EXPECT_DEATH(b.create(2, 2, 5, 0, 0), "assert failed: '0'");
}

TEST(ZBits, UpsizeAndAdoption) {
    ZBits b;
    b.setWH(600, 400);
    b.upsizePow2();
    EXPECT_EQ(b.memW, 1024);
    EXPECT_EQ(b.memH, 512);
    EXPECT_EQ(b.w(), 600);
    EXPECT_EQ(b.h(), 400);

    // A buffer made on a descriptor without alloc adopts its pixels; clear keeps them.
    unsigned char px[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    ZBitmapDesc desc;
    desc.init(2, 2, 3, px);
    ZBits a(&desc, 0, 0);
    EXPECT_EQ(a.bits, px);
    EXPECT_EQ(a.ownsBits, 0);
    a.clear();
    EXPECT_EQ(a.bits, px);
    EXPECT_EQ(a.memW, 2);
    // getPixel() packs the first byte lowest. Pixel (1, 1) starts at byte (1 * 2 + 1) * 3 = 9,
    // which holds 10, 11 and 12.
    EXPECT_EQ(a.getPixel(1, 1), 10 + 256 * 11 + 65536 * 12);

    // With alloc and pow2 the pixels are copied into a padded block.
    ZBits c(&desc, 1, 1);
    EXPECT_EQ(c.ownsBits, 1);
    EXPECT_EQ(c.memW, 2);
    EXPECT_EQ(c.memH, 2);
    EXPECT_EQ(c.getPixel(0, 1), 7 + 256 * 8 + 65536 * 9);
}

TEST(ZBits, PixelsByFormat) {
    ZBits rgb(2, 3, 3, 1, 0);
    unsigned char* p = rgb.pixel(1, 2);
    p[0] = 1, p[1] = 2, p[2] = 3;
    EXPECT_EQ(rgb.getPixel(1, 2), 0x030201);
    EXPECT_FLOAT_EQ(rgb.getPixelF(1, 2), (float)0x030201);

    ZBits f;
    f.createCommon(2, 2, 6, 1, 0);
    float v = 2.75f;
    memcpy(f.pixel(1, 0), &v, 4);
    // The integer reader converts a float sample by dropping its fraction, so 2.75 reads as 2;
    // getPixelF() keeps it whole.
    EXPECT_EQ(f.getPixel(1, 0), 2);
    EXPECT_FLOAT_EQ(f.getPixelF(1, 0), 2.75f);

    ZBits g16;
    g16.createCommon(2, 2, 2, 1, 0);
    uint16_t s = 40000;
    memcpy(g16.pixel(0, 1), &s, 2);
    EXPECT_EQ(g16.getPixel(0, 1), 40000);

    ZBits u32;
    u32.createCommon(1, 1, 1, 0, 0);
    // The depth is changed between createCommon(), told not to allocate, and alloc(), so that the
    // block is sized for 4-byte samples. The value 3000000000 is above the largest signed 32-bit
    // number, 2147483647, so reading it as signed would turn it negative.
    u32.channelDepthInBits = 32;
    u32.alloc();
    uint32_t big = 3000000000u;
    memcpy(u32.bits, &big, 4);
    EXPECT_FLOAT_EQ(u32.getPixelF(0, 0), 3e9f);
}

TEST(ZBits, OwnershipHandOverAndClone) {
    ZBits src(3, 2, 4, 1, 0);
    src.fill(0x5A);
    ZBits copy;
    copy.clone(&src);
    EXPECT_NE(copy.bits, src.bits);
    EXPECT_TRUE(copy.specEquals(&src));
    EXPECT_EQ(memcmp(copy.bits, src.bits, src.blockBytes()), 0);

    ZBits receiver(8, 8, 1, 1, 0);  // its own block is released by the hand-over
    unsigned char* given = src.bits;
    receiver.transferOwnershipFrom(&src);
    EXPECT_EQ(receiver.bits, given);
    EXPECT_EQ(receiver.ownsBits, 1);
    EXPECT_EQ(receiver.channels, 3);
    EXPECT_EQ(receiver.w(), 3);
    EXPECT_EQ(src.ownsBits, 0);
    EXPECT_EQ(src.bits, nullptr);
    EXPECT_EQ(src.mem, nullptr);

    // alloc never frees memory the buffer does not own.
    unsigned char outside[64];
    ZBitmapDesc d;
    d.init(4, 4, 1, outside);
    ZBits adopted(&d, 0, 0);
    adopted.alloc();
    EXPECT_NE(adopted.bits, outside);
    EXPECT_EQ(adopted.ownsBits, 1);
}

TEST(ZBits, SmallBlocksLeaveRoomAfterTheLastRow) {
    // Whole-row writers may run 8 bytes past any row, the last one included.
    for (int w : {1, 3, 5, 7}) {
        for (int h : {1, 2}) {
            ZBits b(w, h, 3, 1, 0);
            EXPECT_EQ((uintptr_t)b.bits % 16, 0u);
            // There is no expectation on this write. For w 5 and h 2 the block is 2 * 15 = 30
            // bytes and 38 are written, so an allocation without the spare room shows up as a heap
            // overflow in a sanitizer run.
            memset(b.bits, 1, b.blockBytes() + 8);
        }
    }
}

TEST(ZBits, InvertAndByteReorder) {
    ZBits b(2, 3, 3, 1, 0);
    for (int y = 0; y < 3; y++)
        for (int x = 0; x < 2; x++) {
            unsigned char* p = b.pixel(x, y);
            p[0] = (unsigned char)(10 * y + x), p[1] = 100, p[2] = 200;
        }
    zbitsInvert(&b);
    EXPECT_EQ(b.pixel(1, 0)[0], 21);
    EXPECT_EQ(b.pixel(0, 1)[0], 10);
    EXPECT_EQ(b.pixel(1, 2)[0], 1);
    // Works on the image already flipped: pixel (1, 2) now holds {1, 100, 200}, and swapping its
    // outer bytes gives {200, 100, 1}.
    zbitsByteReorder(&b);
    EXPECT_EQ(b.pixel(1, 2)[0], 200);
    EXPECT_EQ(b.pixel(1, 2)[2], 1);
}

TEST(ZBits, ThresholdAndAverage) {
    struct Case {
        int invert, v127, v128;
    };
    // A sample equal to the threshold counts as above it, so 128 becomes 255 and 127 becomes 0.
    // The invert flag swaps the two results.
    for (const Case& c : {Case{0, 0, 255}, Case{1, 255, 0}}) {
        ZBits g(2, 1, 1, 1, 0);
        g.bits[0] = 127;
        g.bits[1] = 128;
        zbitsThresh(&g, 128, c.invert);
        EXPECT_EQ(g.bits[0], c.v127);
        EXPECT_EQ(g.bits[1], c.v128);
    }

    ZBits a(2, 1, 1, 1, 0), b(2, 1, 1, 1, 1), dst(2, 1, 1, 1, 0);  // b has a wider row
    a.bits[0] = 10, a.bits[1] = 255;
    b.bits[0] = 21, b.bits[1] = 254;
    ZBits* frames[] = {&a, &b};
    zbitsAverageFrames(frames, 2, &dst);
    EXPECT_EQ(dst.bits[0], 15);  // 31 / 2
    // The sum 255 + 254 = 509 does not fit in a byte, so it has to be held in a wider type; 509 /
    // 2 is then cut to 254.
    EXPECT_EQ(dst.bits[1], 254);
    // With no frames there is nothing to divide by, and the destination comes out zeroed instead
    // of keeping its old average.
    zbitsAverageFrames(frames, 0, &dst);
    EXPECT_EQ(dst.bits[0], 0);
}

TEST(ZBits, FloodFill) {
    // Uniform 4 x 4 image, empty mask, 16-bit samples: 16 filled, capacity 5 recorded.
    ZBits src;
    src.createCommon(4, 4, 2, 1, 0);
    src.fill(7);
    ZBits mask;
    mask.createCommon(4, 4, 2, 1, 0);
    mask.fill(0);
    short points[2 * 5];
    // The count goes both ways: on entry it is the room in points, as x, y pairs, and on return
    // the number recorded. A full list stops the recording but not the filling, hence 16 filled
    // and 5 kept. The step mask of 0 does not suppress points for these 16-bit samples.
    int count = 5;
    zbitsFloodFill(&src, &mask, 1, 2, 3, points, &count, 0);
    int filled = 0;
    for (int y = 0; y < 4; y++)
        for (int x = 0; x < 4; x++) filled += mask.getPixel(x, y) == 3;
    EXPECT_EQ(filled, 16);
    EXPECT_EQ(count, 5);
    EXPECT_EQ(points[0], 1);  // the seed first
    EXPECT_EQ(points[1], 2);

    // A wall of 9s: only the left region joined to the seed is filled.
    ZBits walled(4, 3, 1, 1, 0);
    walled.fill(0);
    // The wall spans all three rows, so column 3 stays unfilled although its samples equal the
    // seed's. Null points and count, as passed below, ask for the fill alone.
    for (int y = 0; y < 3; y++) *walled.pixel(2, y) = 9;
    ZBits m8(4, 3, 1, 1, 0);
    m8.fill(0);
    zbitsFloodFill(&walled, &m8, 0, 0, 1, nullptr, nullptr, 0);
    const int want[3][4] = {{1, 1, 0, 0}, {1, 1, 0, 0}, {1, 1, 0, 0}};
    for (int y = 0; y < 3; y++)
        for (int x = 0; x < 4; x++) EXPECT_EQ(*m8.pixel(x, y), want[y][x]) << x << "," << y;

    // 8-bit points are recorded only where both coordinates share a bit with stepMask.
    m8.fill(0);
    short pts[2 * 16];
    int n = 16;
    zbitsFloodFill(&walled, &m8, 0, 0, 1, pts, &n, 1);
    EXPECT_EQ(n, 1);  // (1, 1) is the only odd-odd point of the left region
    EXPECT_EQ(pts[0], 1);
    EXPECT_EQ(pts[1], 1);
}

TEST(ZBits, FloodFillSeedOutsideDoesNothing) {
    ZBits src(3, 3, 1, 1, 0), mask(3, 3, 1, 1, 0);
    src.fill(0);
    const int seeds[][2] = {{-1, 0}, {0, -1}, {3, 0}, {0, 3}, {70000, 1}};
    // The count comes in as 4 and must return as 0, so a caller can loop over the points without
    // checking the seed first. 70000 is more than a short can hold, the type in which points are
    // recorded.
    for (auto& s : seeds) {
        mask.fill(0);
        int count = 4;
        short pts[8];
        zbitsFloodFill(&src, &mask, s[0], s[1], 1, pts, &count, 0xffff);
        EXPECT_EQ(count, 0);
        for (size_t i = 0; i < mask.blockBytes(); i++) EXPECT_EQ(mask.bits[i], 0);
    }
}

// The fill covers the mask's area, so a 2 x 2 source under a 4 x 4 mask would be read outside its
// pixels; the assert stops this first.
TEST(ZBitsDeathTest, FloodFillRefusesASmallerSource) {
    ZBits src(2, 2, 1, 1, 0), mask(4, 4, 1, 1, 0);
    src.fill(0);
    mask.fill(0);
    EXPECT_DEATH(zbitsFloodFill(&src, &mask, 0, 0, 1, nullptr, nullptr, 0), "assert failed");
}

TEST(ZBits, ConvertTable) {
    // Source type code, pixel bytes; destination code; expected destination bytes.
    struct Case {
        int st;
        std::vector<unsigned char> px;
        int dt;
        std::vector<unsigned char> want;
    };
    // Colour to grey takes the largest colour byte wherever it stands: 200 from the middle of {10,
    // 200, 30} and 90 from the third place of {10, 20, 90, 5}.
    const Case cases[] = {
        {1, {7}, 3, {7, 7, 7}},           {1, {7}, 4, {7, 7, 7, 255}},        {3, {10, 200, 30}, 1, {200}},
        {4, {10, 20, 90, 5}, 1, {90}},    {3, {1, 2, 3}, 4, {1, 2, 3, 255}},  {4, {1, 2, 3, 4}, 3, {1, 2, 3}},
        {4, {1, 2, 3, 4}, 4, {1, 2, 3, 4}}, {1, {9}, 1, {9}},
    };
    for (const Case& c : cases) {
        // The destination gets a format but no block, so the conversion has to allocate it. The
        // sample sits in the last pixel, (2, 1), which is reached correctly if both strides are
        // followed.
        ZBits s(3, 2, c.st, 1, 0), d(3, 2, c.dt, 0, 0);
        s.fill(0);
        memcpy(s.pixel(2, 1), c.px.data(), c.px.size());
        zbitsConvert(&s, &d);
        ASSERT_NE(d.bits, nullptr);
        EXPECT_EQ(std::vector<unsigned char>(d.pixel(2, 1), d.pixel(2, 1) + c.want.size()), c.want)
            << c.st << "->" << c.dt;
    }
}

TEST(ZBits, ConvertRowCopyStaysInsideAShorterDestinationRow) {
    // The source's memory rows are longer than the destination's.
    ZBits s(3, 2, 4, 1, 1), d(3, 2, 4, 1, 0);
    // The source row is 4 * 4 = 16 bytes and the destination row 3 * 4 = 12. Copying whole source
    // rows would write row 1 up to byte 28 of a 24-byte block.
    ASSERT_GT(s.rowBytes(), d.rowBytes());
    s.fill(0x77);
    zbitsConvert(&s, &d);
    for (size_t i = 0; i < d.blockBytes(); i++) EXPECT_EQ(d.bits[i], 0x77) << i;
}

TEST(ZBitsDeathTest, ConvertPreconditions) {
    ZBits s(2, 2, 1, 1, 0), d(3, 2, 1, 1, 0);
    EXPECT_DEATH(zbitsConvert(&s, &d), "src->w\\(\\) == dst->w\\(\\) && src->h\\(\\) == dst->h\\(\\)");
    ZBits w16;
    // Same size as s, so the size check passes and the depth check is the one that refuses the
    // 16-bit source.
    w16.createCommon(2, 2, 2, 1, 0);
    EXPECT_DEATH(zbitsConvert(&w16, &s), "src->channelDepthInBits == 8");
}

TEST(ZBits, Histograms) {
    ZBits g(3, 1, 1, 1, 0);
    g.bits[0] = 0, g.bits[1] = 128, g.bits[2] = 255;
    struct Case {
        int bins;
        std::vector<int> nonZero;  // bin index of each sample
    };
    // A sample v goes to bin v * bins / 256, rounded down: with 10 bins, 128 gives 5 and 255 gives
    // 9, so the top value stays inside the array.
    const Case cases[] = {{256, {0, 128, 255}}, {10, {0, 5, 9}}, {1, {0, 0, 0}}};
    for (const Case& c : cases) {
        int count = -1;
        // The returned array belongs to the caller and is released with free(), here and for the
        // float variant.
        int* h = zbitsHistogramI(&g, c.bins, 1, &count);
        std::vector<int> want(c.bins, 0);
        for (int b : c.nonZero) want[b]++;
        EXPECT_EQ(std::vector<int>(h, h + c.bins), want) << c.bins;
        EXPECT_EQ(count, 3);
        free(h);
    }
    // Step 2 samples columns 0 and 2 of rows 0, 2, ... : 2 samples here.
    int count = 0;
    // Column 1, the 128, is skipped. 0 falls in bin 0 and 255 in bin 255 * 2 / 256 = 1, and the
    // float bins hold plain counts, not shares of the total.
    float* hf = zbitsHistogramF(&g, 2, 2, &count);
    EXPECT_EQ(count, 2);
    EXPECT_FLOAT_EQ(hf[0], 1.f);
    EXPECT_FLOAT_EQ(hf[1], 1.f);
    free(hf);

    ZBits g16;
    g16.createCommon(2, 1, 2, 1, 0);
    uint16_t v[2] = {0, 65535};
    memcpy(g16.bits, v, 4);
    // Bins are scaled to the sample depth: 65535 * 4 / 65536 gives 3. Dividing by 256 as for 8-bit
    // samples would index far past the four bins.
    int* h16 = zbitsHistogramI(&g16, 4, 1, &count);
    EXPECT_EQ(h16[0], 1);
    EXPECT_EQ(h16[3], 1);
    free(h16);
}

}  // namespace
