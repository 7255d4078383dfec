// Bitmap descriptors: shapes, ownership, flips, conversions, brightness and
// compositing, checked against hand-computed pixels.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "zbitmapdesc.h"
#include "scratch_folder.h"

namespace {

// Builds images of a few pixels, runs one descriptor operation on them and compares the raw bytes
// with values worked out by hand. A descriptor here either allocates its own zeroed block or
// adopts a local array, and the ownership flag decides which memory its destructor may free.
// Several images have rows in memory longer than the image is wide, so code that confuses the two
// widths gives wrong bytes. Refused inputs sit in separate death tests, whose failing call runs in
// a child process and leaves the parent's descriptors usable for the next check.
TEST(BitmapDesc, NextPow2) {
    // The result has a floor of 2, so -3, 0 and 1 all give 2. Exact powers stay as they are (128
    // gives 128), and one more jumps to the next (129 gives 256).
    const int cases[][2] = {{-3, 2}, {0, 2}, {1, 2}, {2, 2}, {3, 4}, {4, 4}, {5, 8}, {100, 128}, {128, 128}, {129, 256}};
    for (auto& c : cases) EXPECT_EQ(nextPow2(c[0]), c[1]) << c[0];
}

// The forms differ in which sides they round up. SP2 makes a square from the larger side, so 3 x
// 17 becomes 32 x 32. P2 rounds both sides separately, 3 x 2 to 4 x 2, while P2W rounds the width
// alone and keeps height 5. QWord takes width 9 to 16 and leaves 16, and plain changes nothing.
TEST(BitmapDesc, Shapes) {
    // form, w, h -> memW, memH
    struct Case {
        const char* form;
        int w, h, memW, memH;
    };
    const Case cases[] = {
        {"SP2", 5, 3, 8, 8},    {"SP2", 1, 1, 2, 2},    {"SP2", 3, 17, 32, 32}, {"P2", 3, 2, 4, 2},
        {"P2W", 3, 5, 4, 5},    {"QWord", 9, 3, 16, 3}, {"QWord", 16, 3, 16, 3}, {"plain", 7, 5, 7, 5},
    };
    // Just the address matters: a.bits is compared with buf and not read here, so four bytes can
    // stand for shapes up to 32 x 32. An init form that touched the pixels would overrun the
    // array.
    unsigned char buf[4];
    for (const Case& c : cases) {
        ZBitmapDesc a, b;
        std::string f = c.form;
        // The comma operator puts both calls under the one if, so a form shapes the adopting
        // descriptor a and the allocating descriptor b together.
        if (f == "SP2") a.initSP2(c.w, c.h, 3, buf), b.allocSP2(c.w, c.h, 3);
        if (f == "P2") a.initP2(c.w, c.h, 3, buf), b.allocP2(c.w, c.h, 3);
        if (f == "P2W") a.initP2W(c.w, c.h, 3, buf), b.allocP2W(c.w, c.h, 3);
        if (f == "QWord") a.initQWord(c.w, c.h, 3, buf), b.allocQWord(c.w, c.h, 3);
        if (f == "plain") a.init(c.w, c.h, 3, buf), b.alloc(c.w, c.h, 3);
        for (ZBitmapDesc* d : {&a, &b}) {
            EXPECT_EQ(d->w, c.w) << f;
            EXPECT_EQ(d->h, c.h) << f;
            EXPECT_EQ(d->memW, c.memW) << f;
            EXPECT_EQ(d->memH, c.memH) << f;
        }
        EXPECT_EQ(a.bits, buf);
        EXPECT_EQ(a.ownsBits, 0);
        EXPECT_EQ(b.ownsBits, 1);
        // The allocated block is zeroed, padding included.
        std::vector<unsigned char> zero(b.blockBytes(), 0);
        EXPECT_EQ(memcmp(b.bits, zero.data(), zero.size()), 0) << f;
    }
}

// The ways of passing a descriptor on differ in what becomes of the block. The copy constructor
// takes the shape and gray16 without pixels, copy() duplicates, assignment duplicates an owned
// block but shares an adopted one, and transferOwnershipFrom() moves it. The hand-over has to come
// after the copies, because it leaves src without pixels.
TEST(BitmapDesc, CopiesAndHandOvers) {
    ZBitmapDesc src;
    src.alloc(3, 2, 2);
    src.gray16 = 1;
    // The 3 * 2 * 2 = 12 bytes become 1 to 12. None is zero, so a freshly zeroed block cannot pass
    // for a copy.
    for (size_t i = 0; i < src.blockBytes(); i++) src.bits[i] = (unsigned char)(i + 1);

    ZBitmapDesc shape(src);  // shape only
    EXPECT_EQ(shape.bits, nullptr);
    EXPECT_EQ(shape.ownsBits, 0);
    EXPECT_EQ(shape.w, 3);
    EXPECT_EQ(shape.memH, 2);
    EXPECT_EQ(shape.gray16, 1);

    ZBitmapDesc deep;
    deep.copy(src);
    ASSERT_NE(deep.bits, src.bits);
    EXPECT_EQ(deep.ownsBits, 1);
    EXPECT_EQ(memcmp(deep.bits, src.bits, src.blockBytes()), 0);

    // Assigning an owning descriptor gives the receiver its own block, so
    // destroying both frees two blocks once each (the sanitizer run checks it).
    ZBitmapDesc assigned;
    // Gives the receiver a smaller block of its own first, so the assignment has to replace
    // existing memory and not just fill an empty descriptor.
    assigned.alloc(1, 1, 1);
    assigned = src;
    ASSERT_NE(assigned.bits, src.bits);
    EXPECT_EQ(assigned.ownsBits, 1);
    EXPECT_EQ(assigned.gray16, 1);
    EXPECT_EQ(memcmp(assigned.bits, src.bits, src.blockBytes()), 0);

    // Assigning an adopting descriptor adopts the same memory.
    unsigned char mine[6] = {0};
    ZBitmapDesc adopt, adopted;
    adopt.init(3, 2, 1, mine);
    adopted = adopt;
    EXPECT_EQ(adopted.bits, mine);
    EXPECT_EQ(adopted.ownsBits, 0);

    // A hand-over releases the receiver's block and leaves the giver empty.
    ZBitmapDesc receiver;
    receiver.alloc(4, 4, 4);
    // The address is saved beforehand because src.bits is null once the hand-over is done.
    unsigned char* given = src.bits;
    receiver.transferOwnershipFrom(src);
    EXPECT_EQ(receiver.bits, given);
    EXPECT_EQ(receiver.ownsBits, 1);
    EXPECT_EQ(receiver.w, 3);
    EXPECT_EQ(src.bits, nullptr);
    EXPECT_EQ(src.ownsBits, 0);
    EXPECT_EQ(src.w, 0);

    // Re-shaping an owning descriptor releases its block first.
    receiver.initP2(2, 2, 1, mine);
    EXPECT_EQ(receiver.bits, mine);
    // The array lives on the stack, so the flag must drop to 0 here; left at 1, the destructor
    // would try to free it.
    EXPECT_EQ(receiver.ownsBits, 0);
}

TEST(BitmapDesc, InvertLines) {
    unsigned char one[3] = {1, 2, 3};
    ZBitmapDesc a;
    a.init(3, 1, 1, one);
    zBitmapDescInvertLines(a);
    EXPECT_EQ(one[0], 1);
    EXPECT_EQ(one[2], 3);

    // Three rows of two 2-byte pixels: rows 0 and 2 trade places, row 1 stays.
    unsigned char three[12] = {0, 1, 2, 3, 10, 11, 12, 13, 20, 21, 22, 23};
    ZBitmapDesc b;
    b.init(2, 3, 2, three);
    zBitmapDescInvertLines(b);
    const unsigned char want[12] = {20, 21, 22, 23, 10, 11, 12, 13, 0, 1, 2, 3};
    EXPECT_EQ(memcmp(three, want, 12), 0);

    // A padded block moves the image into its last rows.
    ZBitmapDesc p;
    // Rounding gives memW 2 and memH 4, and the flip mirrors all four memory rows, not just the
    // three image rows. Row 0 therefore lands in row 3, at byte 3 * 2 = 6, and padding takes its
    // place at the top.
    p.allocP2(1, 3, 1);
    p.bits[0] = 7;
    zBitmapDescInvertLines(p);
    EXPECT_EQ(p.bits[3 * 2], 7);  // rows of 2 pixels, 4 rows
    EXPECT_EQ(p.bits[0], 0);
}

// Grey spreads to the three colour bytes, an added alpha is 255, a dropped alpha is lost, and
// equal depths copy the bytes. Colour to grey yields one of the colour bytes: {10, 90, 30, 255}
// gives 90, so the larger alpha has no say.
TEST(BitmapDesc, ConvertTable) {
    // Source pixel bytes, source d, destination d, expected destination bytes.
    struct Case {
        std::vector<unsigned char> src;
        int sd, dd;
        std::vector<unsigned char> want;
    };
    const Case cases[] = {
        {{10, 200, 30}, 3, 1, {200}},           {{7}, 1, 4, {7, 7, 7, 255}},
        {{7}, 1, 3, {7, 7, 7}},                 {{10, 20, 30}, 3, 4, {10, 20, 30, 255}},
        {{10, 20, 30, 40}, 4, 3, {10, 20, 30}}, {{10, 90, 30, 255}, 4, 1, {90}},
        {{1, 2, 3, 4}, 4, 4, {1, 2, 3, 4}},     {{5, 6}, 2, 2, {5, 6}},
    };
    for (const Case& c : cases) {
        ZBitmapDesc s;
        s.alloc(1, 1, c.sd);
        memcpy(s.bits, c.src.data(), c.sd);
        // The copy constructor brings the shape without pixels, so the conversion finds a null
        // destination and has to allocate it. That is why d owns its block afterwards.
        ZBitmapDesc d(s);
        d.d = c.dd;
        zBitmapDescConvert(s, d);
        ASSERT_NE(d.bits, nullptr);
        EXPECT_EQ(d.ownsBits, 1);
        EXPECT_EQ(std::vector<unsigned char>(d.bits, d.bits + c.dd), c.want) << c.sd << "->" << c.dd;
    }
}

TEST(BitmapDesc, ConvertZeroesAnExistingBlockAndWalksStrides) {
    ZBitmapDesc s;
    s.alloc(2, 2, 3);
    for (size_t i = 0; i < s.blockBytes(); i++) s.bits[i] = (unsigned char)(10 * (i + 1));
    // An adopted 2 x 2 destination whose rows are 4 pixels apart, in 3 rows of memory.
    std::vector<unsigned char> block(4 * 3 * 4, 0xEE);
    ZBitmapDesc d;
    d.init(2, 2, 4, block.data());
    // init() sets memW and memH to the image size, so the wider stride must be written after it.
    d.memW = 4;
    d.memH = 3;
    zBitmapDescConvert(s, d);
    // The expected filler is 0 and not 0xEE because the conversion clears the whole 48-byte block
    // first, padding and third row included. Row 1 starts at byte 4 * 4 = 16, since rows lie memW
    // pixels apart.
    std::vector<unsigned char> want(48, 0);
    const unsigned char row0[8] = {10, 20, 30, 255, 40, 50, 60, 255};  // source rows are 2 pixels apart
    const unsigned char row1[8] = {70, 80, 90, 255, 100, 110, 120, 255};
    memcpy(&want[0], row0, 8);
    memcpy(&want[16], row1, 8);
    EXPECT_EQ(block, want);
}

TEST(BitmapDescDeathTest, ConvertRefusals) {
    ZBitmapDesc s, d;
    s.alloc(1, 1, 1);
    d.alloc(1, 1, 2);
    EXPECT_DEATH(zBitmapDescConvert(s, d), "assert failed: '0'");
    ZBitmapDesc t, u;
    t.alloc(1, 1, 2);
    u.alloc(1, 1, 4);
    EXPECT_DEATH(zBitmapDescConvert(t, u), "assert failed: 'dst.d == 2'");
    ZBitmapDesc v;
    v.alloc(2, 1, 4);
    EXPECT_DEATH(zBitmapDescConvert(u, v), "assert failed: 'src.w == dst.w && src.h == dst.h'");
    // The bars are escaped because the expected text is a regular expression, where a bare |
    // separates alternatives.
    EXPECT_DEATH(zBitmapDescInvertBGR(s), "src.d == 3 \\|\\| src.d == 4");
    EXPECT_DEATH(zBitmapDescBrightnessAdjust(s, 5, 4), "lowerBound <= upperBound");
}

TEST(BitmapDesc, BrightnessAdjust) {
    ZBitmapDesc a;
    a.alloc(256, 1, 1);
    for (int i = 0; i < 256; i++) a.bits[i] = (unsigned char)i;
    // Over the full range entry i is 0 + i * 255 / 255 = i, so the table must be the identity. A
    // float error that built up to half a step would show as a wrong byte.
    zBitmapDescBrightnessAdjust(a, 0, 255);
    for (int i = 0; i < 256; i++) ASSERT_EQ(a.bits[i], i);

    // Bounds 0 and 0 darken the colour bytes and leave alpha.
    ZBitmapDesc c;
    c.alloc(2, 1, 4);
    const unsigned char px[8] = {9, 99, 199, 77, 255, 1, 2, 33};
    memcpy(c.bits, px, 8);
    zBitmapDescBrightnessAdjust(c, 0, 0);
    const unsigned char want[8] = {0, 0, 0, 77, 0, 0, 0, 33};
    EXPECT_EQ(memcmp(c.bits, want, 8), 0);

    // 100..200: entry i = round-half-up of 100 + i * 100 / 255 (accumulated in floats).
    ZBitmapDesc g;
    g.alloc(3, 1, 1);
    g.bits[0] = 0;
    g.bits[1] = 51;   // 100 + 20 = 120
    g.bits[2] = 255;  // 200
    zBitmapDescBrightnessAdjust(g, 100, 200);
    EXPECT_EQ(g.bits[0], 100);
    EXPECT_EQ(g.bits[1], 120);
    EXPECT_EQ(g.bits[2], 200);
}

TEST(BitmapDesc, SetTransparentAndInvertBGR) {
    ZBitmapDesc a;
    a.alloc(3, 1, 4);
    const unsigned char px[12] = {255, 0, 0, 255, 255, 0, 1, 255, 0, 0, 255, 255};
    memcpy(a.bits, px, 12);
    // The key carries red in its top byte. Its lowest byte is 0 while the matching pixel has alpha
    // 255, so alpha takes no part in the comparison. The key -1 below is a special value that
    // matches every pixel, whatever its colour.
    zBitmapDescSetTransparent(a, (int)0xFF000000u, 0);
    EXPECT_EQ(a.bits[3], 0);     // pure red
    EXPECT_EQ(a.bits[7], 255);   // almost red
    EXPECT_EQ(a.bits[11], 255);  // blue
    zBitmapDescSetTransparent(a, -1, 9);
    EXPECT_EQ(a.bits[3], 9);
    EXPECT_EQ(a.bits[7], 9);
    EXPECT_EQ(a.bits[11], 9);

    zBitmapDescInvertBGR(a);
    const unsigned char bgr[12] = {0, 0, 255, 9, 1, 0, 255, 9, 255, 0, 0, 9};
    EXPECT_EQ(memcmp(a.bits, bgr, 12), 0);
}

// Alpha is blended by the same formula as the colours, so half-transparent red lowers the opaque
// destination from 255 to 191. Adding 127 before the integer division rounds to nearest; at alpha
// 0 blue stays (255 * 255 + 127) / 255 = 255.
TEST(BitmapDesc, WriteIntoComposites) {
    // Red over blue at alpha 255, 0 and 128: (s a + d (255 - a) + 127) / 255.
    struct Case {
        int a;
        unsigned char want[4];
    };
    const Case cases[] = {
        {255, {255, 0, 0, 255}},
        {0, {0, 0, 255, 255}},
        {128, {128, 0, 127, 191}},  // 32767/255 = 128; 32512/255 = 127; (128*128+255*127+127)/255 = 191
    };
    for (const Case& c : cases) {
        ZBitmapDesc s, d;
        s.alloc(1, 1, 4);
        d.alloc(1, 1, 4);
        const unsigned char red[4] = {255, 0, 0, (unsigned char)c.a}, blue[4] = {0, 0, 255, 255};
        memcpy(s.bits, red, 4);
        memcpy(d.bits, blue, 4);
        zBitmapDescWriteInto(s, d, 0, 0);
        EXPECT_EQ(memcmp(d.bits, c.want, 4), 0) << c.a << ": " << (int)d.bits[0] << "," << (int)d.bits[2];
    }
}

TEST(BitmapDesc, WriteIntoClips) {
    // An opaque 2 x 2 source whose pixels are numbered 1..4, over a 3 x 3 zero image.
    ZBitmapDesc s;
    s.alloc(2, 2, 4);
    // Alpha 255 makes the blend an exact copy, so the pixel numbers arrive unchanged and show
    // which source pixel went where.
    for (int i = 0; i < 4; i++) memset(s.bits + 4 * i, i + 1, 3), s.bits[4 * i + 3] = 255;
    struct Case {
        int x, y;
        int want[9];  // red byte of each destination pixel
    };
    // At (-1, -1) just source pixel (1, 1), number 4, falls inside, at the destination's origin.
    // At (2, 1) the left source column survives, giving 1 and 3 in the last column. Offsets 3 and
    // -2 put the source wholly outside, and nothing is written.
    const Case cases[] = {
        {0, 0, {1, 2, 0, 3, 4, 0, 0, 0, 0}},
        {-1, -1, {4, 0, 0, 0, 0, 0, 0, 0, 0}},
        {2, 1, {0, 0, 0, 0, 0, 1, 0, 0, 3}},
        {3, 0, {0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {-2, 0, {0, 0, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        ZBitmapDesc d;
        d.alloc(3, 3, 4);
        zBitmapDescWriteInto(s, d, c.x, c.y);
        for (int i = 0; i < 9; i++) EXPECT_EQ(d.bits[4 * i], c.want[i]) << c.x << "," << c.y << " pixel " << i;
    }
}

TEST(BitmapDesc, HsvConversionsWalkTheirOwnStrides) {
    // 2 x 2 image, source 4 bytes per pixel with rows of 3 pixels, destination 3 bytes, rows of 2.
    unsigned char src[2 * 3 * 4];
    for (unsigned char& c : src) c = 0xAB;
    auto px = [&src](int x, int y) { return src + (y * 3 + x) * 4; };
    const unsigned char colours[4][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {128, 128, 128}};
    for (int i = 0; i < 4; i++)
        for (int k = 0; k < 3; k++) px(i % 2, i / 2)[k] = colours[i][k];
    unsigned char hsv[2 * 2 * 3] = {0};
    ZBitmapDesc s, d;
    s.bits = src;
    s.w = s.h = 2;
    s.d = 4;
    s.memW = 3;
    d.bits = hsv;
    d.w = d.h = 2;
    d.d = 3;
    d.memW = 2;
    zRGB_to_HSV_Bitmap(&s, &d);
    // Hue is scaled to a byte: green is a third of the circle, 255 / 3 = 85, and blue two thirds,
    // 170. Grey has no saturation, its hue is given as 0, and its value stays 128.
    const unsigned char want[4][3] = {{0, 255, 255}, {85, 255, 255}, {170, 255, 255}, {0, 0, 128}};
    for (int i = 0; i < 4; i++)
        for (int k = 0; k < 3; k++) EXPECT_EQ(hsv[i * 3 + k], want[i][k]) << i << "," << k;
    for (int i = 0; i < 4; i++) EXPECT_EQ(px(i % 2, i / 2)[3], 0xAB);  // fourth byte untouched
    EXPECT_EQ(px(2, 0)[0], 0xAB);  // padding untouched

    unsigned char back[2 * 3 * 4];
    for (unsigned char& c : back) c = 0x11;
    // This is the copy constructor, not an assignment, so r takes the shape of s without its
    // pixels and needs its own pointer set next.
    ZBitmapDesc r = s;
    r.bits = back;
    zHSV_to_RGB_Bitmap(&d, &r);
    EXPECT_EQ(back[0], 255);
    EXPECT_EQ(back[1], 0);
    EXPECT_EQ(back[3], 0x11);
    // Pixel (1, 1) begins at byte (1 * 3 + 1) * 4 = 16, because memory rows are 3 pixels long.
    unsigned char* grey = back + (1 * 3 + 1) * 4;
    EXPECT_EQ(grey[0], 128);
    EXPECT_EQ(grey[2], 128);
}

TEST(BitmapDescDeathTest, HsvConversionShapesAreChecked) {
    unsigned char a[12] = {0}, b[12] = {0};
    ZBitmapDesc s, d;
    s.bits = a;
    s.w = s.h = 2;
    s.d = 3;
    s.memW = 2;
    d = s;
    d.bits = b;
    d.d = 2;
    ScratchFolder dir;
    // The block runs in the child process, so the working state that dir.enter() sets up there
    // does not carry over to this one.
    EXPECT_DEATH(
        {
            dir.enter();
            zRGB_to_HSV_Bitmap(&s, &d);
        },
        "assert failed");
    // The depth is put right before the width is spoiled, so the second refusal can come from the
    // size mismatch alone.
    d.d = 3;
    d.w = 3;
    EXPECT_DEATH(
        {
            dir.enter();
            zHSV_to_RGB_Bitmap(&s, &d);
        },
        "assert failed");
}

}  // namespace
