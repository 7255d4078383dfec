// Image files: the extension table, loading into buffers and descriptors with
// the formats, sizes and row order the files hold, and saving back. Every file
// is made here with FreeImage directly.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "image_files.h"
#include "record_bytes.h"
#include "scratch_folder.h"
#include "zbitmapdesc.h"
#include "zbits.h"
#include "zgraphfile.h"

namespace {

// Every pixel of the buffer's image equals testColour in its first n bytes.
void expectTestColours(const ZBits& b, int n) {
    for (int y = 0; y < b.h(); y++)
        for (int x = 0; x < b.w(); x++) {
            unsigned char want[4];
            testColour(x, y, want);
            // On a mismatch ASSERT leaves just this helper; the calling test carries on. n limits
            // the comparison to the bytes the format has: 1 for grey, 3 for RGB, 4 with alpha.
            ASSERT_EQ(memcmp(b.pixel(x, y), want, n), 0) << x << "," << y;
        }
}

TEST(GraphFile, ExtensionTable) {
    struct Case {
        const char* name;
        int format;
    };
    // What follows the last dot must match an entry whole and in lower case: bmpx is not bmp, and
    // .PNG gives -1 here because lower-casing is left to zGraphFileLoad. In dir.d/file the part
    // after the dot is d/file, which is no extension either.
    const Case cases[] = {
        {"a.png", FIF_PNG},      {"a.tar.png", FIF_PNG},  {"noext", -1},           {"a.jpeg", FIF_JPEG},
        {"a.jpg", FIF_JPEG},     {"a.fpeg", FIF_JPEG},    {"a.xpm", FIF_XPM},      {"a.xpn", FIF_XPM},
        {"a.PNG", -1},           {"a.", -1},              {"dir.d/file", -1},      {"a.lbm", FIF_IFF},
        {"a.targa", FIF_TARGA},  {"a.tif", FIF_TIFF},     {"a.wbmp", FIF_WBMP},    {"a.bmpx", -1},
    };
    for (const Case& c : cases) EXPECT_EQ(freeimageTypeFromFilename(c.name), c.format) << c.name;
}

struct GraphFileTest : ::testing::Test {
    ScratchFolder dir;
};

TEST_F(GraphFileTest, Rgb24PngLoadsTopRowFirstAndSavesBack) {
    std::string path = dir.file("rgb.png");
    ASSERT_TRUE(writeTestImage(path, FIF_PNG, 3, 2, 3));
    ZBits b;
    // A third argument of 1 would ask for format and size without pixels, and the last one says
    // whether the extension is lower-cased before the lookup. The call returns 1 on success and 0
    // on failure.
    ASSERT_EQ(zGraphFileLoad(path.c_str(), &b, 0, 1), 1);
    EXPECT_EQ(b.channels, 3);
    EXPECT_EQ(b.alphaChannel, 0);
    EXPECT_EQ(b.channelDepthInBits, 8);
    EXPECT_EQ(b.memW, 3);
    EXPECT_EQ(b.memH, 2);
    EXPECT_EQ(b.w(), 3);
    EXPECT_EQ(b.ownsBits, 1);
    expectTestColours(b, 3);

    // The first load is already checked against testColour, so rows or colours turned round by the
    // save would show in the second. Comparing just the two ends of a round trip would let two
    // equal mistakes cancel.
    std::string again = dir.file("again.png");
    ASSERT_NE(zGraphFileSave(again.c_str(), &b, 100, 1), 0);
    ZBits c;
    ASSERT_EQ(zGraphFileLoad(again.c_str(), &c, 0, 1), 1);
    EXPECT_TRUE(c.specEquals(&b));
    expectTestColours(c, 3);
}

TEST_F(GraphFileTest, Rgba32PngIntoBufferAndDescriptor) {
    std::string path = dir.file("rgba.png");
    ASSERT_TRUE(writeTestImage(path, FIF_PNG, 5, 3, 4));
    ZBits b;
    ASSERT_EQ(zGraphFileLoad(path.c_str(), &b, 0, 1), 1);
    // channels leaves the alpha out and alphaChannel gives its index, 3 here and 0 for none, so an
    // RGBA pixel has 3 channels but 4 bytes. The descriptor's d below counts the alpha in.
    EXPECT_EQ(b.channels, 3);
    EXPECT_EQ(b.alphaChannel, 3);
    EXPECT_EQ(b.bytesPerPixel(), 4);
    expectTestColours(b, 4);

    ZBitmapDesc d;
    ASSERT_EQ(zGraphFileLoad(path.c_str(), &d, 0, 1), 1);
    EXPECT_EQ(d.d, 4);
    EXPECT_EQ(d.w, 5);
    EXPECT_EQ(d.h, 3);
    EXPECT_EQ(d.gray16, 0);
    EXPECT_EQ(d.ownsBits, 1);
    unsigned char want[4];
    testColour(4, 2, want);
    EXPECT_EQ(memcmp(d.row(2) + 4 * 4, want, 4), 0);

    std::string again = dir.file("again.png");
    ASSERT_NE(zGraphFileSave(again.c_str(), &d, 0, 1), 0);
    ZBits c;
    ASSERT_EQ(zGraphFileLoad(again.c_str(), &c, 0, 1), 1);
    EXPECT_EQ(c.alphaChannel, 3);
    expectTestColours(c, 4);
}

TEST_F(GraphFileTest, Grey16PngIntoDescriptorAndBackAs16Bit) {
    std::string path = dir.file("grey16.png");
    // The largest value is 2 x 1000 + 30000 + 5 = 32005, which fits 16 bits. Five of the six
    // values exceed 255, so a cut to 8 bits would show.
    auto value = [](int x, int y) { return (uint16_t)(x * 1000 + y * 30000 + 5); };
    ASSERT_TRUE(writeGrey16Png(path, 3, 2, value));
    ZBitmapDesc d;
    ASSERT_EQ(zGraphFileLoad(path.c_str(), &d, 0, 1), 1);
    EXPECT_EQ(d.d, 2);
    EXPECT_EQ(d.gray16, 1);
    for (int y = 0; y < 2; y++)
        for (int x = 0; x < 3; x++) {
            uint16_t v;
            memcpy(&v, d.row(y) + 2 * x, 2);
            EXPECT_EQ(v, value(x, y)) << x << "," << y;
        }

    std::string again = dir.file("again16.png");
    ASSERT_NE(zGraphFileSave(again.c_str(), &d, 0, 1), 0);
    // Read back with FreeImage itself, so that a mistake shared by the save and the load under
    // test cannot hide. The pixel checked is value(2, 0) = 2005.
    FIBITMAP* dib = FreeImage_Load(FIF_PNG, again.c_str(), 0);
    ASSERT_NE(dib, nullptr);
    EXPECT_EQ(FreeImage_GetImageType(dib), FIT_UINT16);
    EXPECT_EQ(((uint16_t*)FreeImage_GetScanLine(dib, 1))[2], value(2, 0));  // scanline 1 is the top
    FreeImage_Unload(dib);
}

TEST_F(GraphFileTest, JpegQualitiesLoadAndChooseTheirBands) {
    ZBits src(16, 8, 3, 1, 0);
    for (int y = 0; y < 8; y++)
        for (int x = 0; x < 16; x++) testColour(x, y, src.pixel(x, y));
    std::vector<size_t> sizes;
    // sizes follows this order: 40, 120 and 150 come first so that sizes[0] to sizes[2] stand for
    // the three bands from lowest to highest. 100 and 124 are there to be compared byte for byte
    // with 120.
    for (int q : {40, 120, 150, 100, 124}) {
        std::string path = dir.file(("q" + std::to_string(q) + ".jpg").c_str());
        ASSERT_NE(zGraphFileSave(path.c_str(), &src, q, 1), 0) << q;
        sizes.push_back(readAll(path).size());
        ZBits b;
        ASSERT_EQ(zGraphFileLoad(path.c_str(), &b, 0, 1), 1) << q;
        EXPECT_EQ(b.channels, 3);
        EXPECT_EQ(b.channelDepthInBits, 8);
        EXPECT_EQ(b.w(), 16);
        EXPECT_EQ(b.h(), 8);
        // Lossy, but the top-left pixel is still near its colour (row order kept).
        unsigned char want[4];
        testColour(0, 0, want);
        EXPECT_NEAR(b.pixel(0, 0)[0], want[0], 60) << q;
    }
    // Bad < normal < superb; 100, 120 and 124 share the normal band.
    EXPECT_LT(sizes[0], sizes[1]);
    EXPECT_LT(sizes[1], sizes[2]);
    EXPECT_EQ(readAll(dir.file("q100.jpg")), readAll(dir.file("q120.jpg")));
    EXPECT_EQ(readAll(dir.file("q124.jpg")), readAll(dir.file("q120.jpg")));
}

TEST_F(GraphFileTest, NamesAndCase) {
    // The capital in the folder's name matters: lower-casing the whole path and not just the
    // extension would miss the file where names are case-sensitive.
    std::filesystem::create_directory(dir.file("Pictures"));
    std::string upper = dir.file("Pictures/picture.PNG");
    ASSERT_TRUE(writeTestImage(upper, FIF_PNG, 2, 2, 3));
    ZBits b;
    // The extension is looked up in lower case; the name is opened as given.
    EXPECT_EQ(zGraphFileLoad(upper.c_str(), &b, 0, 1), 1);
    EXPECT_EQ(zGraphFileLoad(upper.c_str(), &b, 0, 0), 0);

    // The format comes from the name, not from the content: this is a valid PNG, yet without an
    // extension it is refused.
    std::string plain = dir.file("nodot");
    ASSERT_TRUE(writeTestImage(plain, FIF_PNG, 2, 2, 3));
    EXPECT_EQ(zGraphFileLoad(plain.c_str(), &b, 0, 1), 0);
    std::string jpeg = dir.file("photo.jpeg");
    ASSERT_TRUE(writeTestImage(jpeg, FIF_JPEG, 4, 4, 3));
    EXPECT_EQ(zGraphFileLoad(jpeg.c_str(), &b, 0, 1), 1);
    EXPECT_EQ(zGraphFileLoad(dir.file("missing.png").c_str(), &b, 0, 1), 0);
}

TEST_F(GraphFileTest, InfoOnlyGivesFormatAndSizeWithoutPixels) {
    std::string path = dir.file("info.png");
    ASSERT_TRUE(writeTestImage(path, FIF_PNG, 7, 5, 4));
    ZBits b(3, 3, 1, 1, 0);  // an owned block that the load releases
    ASSERT_EQ(zGraphFileLoad(path.c_str(), &b, 1, 1), 1);
    // After a load of this kind the fields for format and size may be read, but there are no
    // pixels to reach.
    EXPECT_EQ(b.bits, nullptr);
    EXPECT_EQ(b.alphaChannel, 3);
    EXPECT_EQ(b.memW, 7);
    EXPECT_EQ(b.h(), 5);
    ZBitmapDesc d;
    ASSERT_EQ(zGraphFileLoad(path.c_str(), &d, 1, 1), 1);
    EXPECT_EQ(d.bits, nullptr);
    EXPECT_EQ(d.d, 4);
    EXPECT_EQ(d.w, 7);
}

// Headers of a few bytes that claim 5000 x 5000 pixels (about 100 MB as RGBA): FreeImage
// allocated and decoded them from nothing. They are refused from their headers.
TEST_F(GraphFileTest, HeadersClaimingHugeImagesAreRefused) {
    // Appends the n lowest bytes of v, lowest first, the order BMP and GIF headers use.
    auto le = [](std::string& b, uint32_t v, int n) {
        for (int i = 0; i < n; i++) b.push_back((char)(v >> (8 * i)));
    };
    std::string bmp = "BM";
    // The file header holds the total size, a reserved zero and the offset of the pixels, 54 = 14
    // + 40 bytes of headers. The 40-byte header follows with width, height, 1 plane and 24 bits,
    // then six zero fields. 5000 x 5000 x 3 claims 75 million bytes, and 16 are there.
    le(bmp, 54 + 16, 4), le(bmp, 0, 4), le(bmp, 54, 4);
    le(bmp, 40, 4), le(bmp, 5000, 4), le(bmp, 5000, 4), le(bmp, 1, 2), le(bmp, 24, 2);
    for (int i = 0; i < 6; i++) le(bmp, 0, 4);
    bmp += std::string(16, '\x7f');
    std::string pgm = "P5\n5000 5000\n255\n" + std::string(16, '\x7f');
    std::string wide = "P5\n20000 1\n255\n" + std::string(16, '\x7f');
    // GIF cannot be read header-only: its size is unknown until it is decoded.
    std::string gif = "GIF89a";
    le(gif, 2, 2), le(gif, 2, 2);
    // The length is given because the bytes contain zeros, at which a plain C string would end.
    gif += std::string("\0\0\0,\0\0\0\0\2\0\2\0\0\2\2D\1\0;", 20);
    struct Case {
        const char* name;
        std::string bytes;
    } cases[] = {{"huge.bmp", bmp}, {"huge.pgm", pgm}, {"wide.pgm", wide}, {"small.gif", gif}};
    for (const Case& c : cases) {
        std::string path = dir.file(c.name);
        writeAll(path, c.bytes);
        // Holds a 3 x 3 image beforehand. A refused load must leave its width at 3, unlike an
        // accepted one, which replaces the old block.
        ZBits b(3, 3, 1, 1, 0);
        EXPECT_EQ(zGraphFileLoad(path.c_str(), &b, 0, 1), 0) << c.name;
        EXPECT_EQ(b.w(), 3) << c.name;
        EXPECT_EQ(zGraphFileLoad(path.c_str(), &b, 1, 1), 0) << c.name;
        ZBitmapDesc d;
        EXPECT_EQ(zGraphFileLoad(path.c_str(), &d, 0, 1), 0) << c.name;
    }
    // A picture within the limits still loads.
    std::string fine = dir.file("fine.pgm");
    writeAll(fine, "P5\n4 2\n255\n" + std::string(8, '\x7f'));
    ZBits b;
    ASSERT_EQ(zGraphFileLoad(fine.c_str(), &b, 0, 1), 1);
    EXPECT_EQ(b.w(), 4);
    EXPECT_EQ(b.pixel(3, 1)[0], 0x7f);
}

TEST_F(GraphFileTest, OddWidthsOfOneAndTwoRows) {
    // Whole-scanline copies would run past blocks this small; only row bytes are copied.
    for (int channels : {1, 3, 4})
        for (int w : {1, 3, 5, 7, 9})
            for (int h : {1, 2}) {
                std::string path = dir.file("odd.png");
                // Width 5 with 3 channels is 15 bytes a row, which FreeImage pads to 16. Copying
                // 16 for the last row would write one byte past a tightly packed block.
                ASSERT_TRUE(writeTestImage(path, FIF_PNG, w, h, channels));
                ZBits b;
                ASSERT_EQ(zGraphFileLoad(path.c_str(), &b, 0, 1), 1);
                EXPECT_EQ(b.w(), w);
                EXPECT_EQ(b.h(), h);
                expectTestColours(b, channels == 1 ? 1 : channels);
                ZBitmapDesc d;
                ASSERT_EQ(zGraphFileLoad(path.c_str(), &d, 0, 1), 1);
                EXPECT_EQ(d.d, channels);
            }
}

TEST_F(GraphFileTest, PaletteAndMinIsWhiteShowAsTheyLook) {
    // An 8-bit image whose palette holds colours: loads as RGB through the palette.
    zGraphFileInit();
    FIBITMAP* pal = FreeImage_Allocate(2, 1, 8);
    RGBQUAD* p = FreeImage_GetPalette(pal);
    memset(p, 0, 256 * sizeof(RGBQUAD));
    p[1].rgbRed = 200, p[1].rgbGreen = 10, p[1].rgbBlue = 20;
    p[2].rgbRed = 5, p[2].rgbGreen = 250, p[2].rgbBlue = 6;
    // The pixels are indices 1 and 2, so they must come out as (200, 10, 20) and (5, 250, 6), in
    // R, G, B order. A loader that took the indices for grey levels would give 1 and 2 in one
    // channel.
    FreeImage_GetScanLine(pal, 0)[0] = 1;
    FreeImage_GetScanLine(pal, 0)[1] = 2;
    std::string path = dir.file("palette.bmp");
    ASSERT_TRUE(FreeImage_Save(FIF_BMP, pal, path.c_str(), 0));
    FreeImage_Unload(pal);
    ZBits b;
    ASSERT_EQ(zGraphFileLoad(path.c_str(), &b, 0, 1), 1);
    ASSERT_EQ(b.channels, 3);
    const unsigned char want[6] = {200, 10, 20, 5, 250, 6};
    EXPECT_EQ(memcmp(b.bits, want, 3), 0);
    EXPECT_EQ(memcmp(b.pixel(1, 0), want + 3, 3), 0);

    // A grey palette running from white to black: index 0 shows white.
    FIBITMAP* inv = FreeImage_Allocate(2, 1, 8);
    RGBQUAD* q = FreeImage_GetPalette(inv);
    for (int i = 0; i < 256; i++) q[i].rgbRed = q[i].rgbGreen = q[i].rgbBlue = (BYTE)(255 - i);
    FreeImage_GetScanLine(inv, 0)[0] = 0;
    FreeImage_GetScanLine(inv, 0)[1] = 200;
    // Guards the setup: the rest tests the inversion only if FreeImage sees this palette as
    // running from white. Index 200 then shows as 255 - 200 = 55.
    ASSERT_EQ(FreeImage_GetColorType(inv), FIC_MINISWHITE);
    std::string white = dir.file("white.bmp");
    ASSERT_TRUE(FreeImage_Save(FIF_BMP, inv, white.c_str(), 0));
    FreeImage_Unload(inv);
    ZBitmapDesc d;
    ASSERT_EQ(zGraphFileLoad(white.c_str(), &d, 0, 1), 1);
    EXPECT_EQ(d.d, 1);
    EXPECT_EQ(d.bits[0], 255);
    EXPECT_EQ(d.bits[1], 55);
}

TEST_F(GraphFileTest, WideSamplesSaveTheirOwnBytes) {
    // 16-bit RGB: FreeImage keeps wide samples in R, G, B order, no byte swap.
    ZBits rgb16;
    rgb16.createCommon(3, 2, 1, 0, 0);
    rgb16.channels = 3;
    rgb16.channelDepthInBits = 16;
    // alloc comes after channels and depth are set, since the block has to hold 3 pixels x 3
    // channels x 2 bytes = 18 bytes a row.
    rgb16.alloc();
    for (int y = 0; y < 2; y++)
        for (int x = 0; x < 3; x++) {
            // Red is small, green about 20000 and blue near 65535, so a swap of channels changes
            // the bytes compared below.
            uint16_t v[3] = {(uint16_t)(1000 * x + 1), (uint16_t)(20000 + y), (uint16_t)(65535 - x)};
            memcpy(rgb16.pixel(x, y), v, 6);
        }
    std::string path = dir.file("rgb16.png");
    ASSERT_NE(zGraphFileSave(path.c_str(), &rgb16, 0, 1), 0);
    ZBits back;
    ASSERT_EQ(zGraphFileLoad(path.c_str(), &back, 0, 1), 1);
    EXPECT_EQ(back.channels, 3);
    EXPECT_EQ(back.channelDepthInBits, 16);
    for (int y = 0; y < 2; y++) EXPECT_EQ(memcmp(back.row(y), rgb16.row(y), 18), 0) << y;

    // Float RGB through TIFF.
    ZBits rgbf;
    rgbf.createCommon(2, 2, 6, 0, 0);
    rgbf.channels = 3;
    rgbf.alloc();
    for (int i = 0; i < 12; i++) {
        // Runs from -1 to 1.75 in quarters. These are exact in binary, so whole bytes can be
        // compared, and clamping to 0..1 would show.
        float f = 0.25f * i - 1.f;
        memcpy(rgbf.bits + 4 * i, &f, 4);
    }
    std::string tif = dir.file("rgbf.tif");
    ASSERT_NE(zGraphFileSave(tif.c_str(), &rgbf, 0, 1), 0);
    ZBits fb;
    ASSERT_EQ(zGraphFileLoad(tif.c_str(), &fb, 0, 1), 1);
    EXPECT_EQ(fb.depthIsFloat, 1);
    EXPECT_EQ(fb.channels, 3);
    EXPECT_EQ(memcmp(fb.bits, rgbf.bits, 48), 0);
}

TEST_F(GraphFileTest, RefusedSavesKeepThePreviousFile) {
    std::string path = dir.file("keep.jpg");
    ZBits rgb(4, 4, 3, 1, 0);
    rgb.fill(90);
    ASSERT_NE(zGraphFileSave(path.c_str(), &rgb, 100, 1), 0);
    std::string before = readAll(path);

    // FreeImage cannot write RGBA as JPEG: the save fails and the old file stays.
    ZBits rgba(4, 4, 4, 1, 0);
    rgba.fill(10);
    EXPECT_EQ(zGraphFileSave(path.c_str(), &rgba, 100, 1), 0);
    // Opening the target for writing before the outcome is known would already have emptied it.
    EXPECT_EQ(readAll(path), before);
    int entries = 0;
    for (auto& e : std::filesystem::directory_iterator(dir.path)) entries += e.is_regular_file();
    EXPECT_EQ(entries, 1);  // no temporary left behind

    ZBits greyAlpha(4, 4, 2, 1, 0);
    EXPECT_EQ(zGraphFileSave(dir.file("ga.png").c_str(), &greyAlpha, 0, 1), 0);
    EXPECT_EQ(zGraphFileSave(dir.file("x.unknown").c_str(), &rgb, 0, 1), 0);
    EXPECT_FALSE(std::filesystem::exists(dir.file("ga.png")));

    // A saved file gets the ordinary permissions of a new file.
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    // umask can be read only by setting it, so it is set to 0 and put back at once. With a mask of
    // 022 the file must have 0666 & ~022 = 0644.
    mode_t mask = umask(0);
    umask(mask);
    EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);
}

// FreeImage's icon and Targa readers trust their headers and write outside their
// bitmaps when the headers lie (fuzzing found both). Files whose headers disagree with
// their data are refused before FreeImage reads them; intact files still load.
TEST_F(GraphFileTest, IconsAndTargasWhoseHeadersLieAreRefused) {
    struct Made {
        const char* name;
        FREE_IMAGE_FORMAT fif;
        int w, h, channels, flags;
    } made[] = {{"i1.ico", FIF_ICO, 16, 16, 1, 0},         {"i3.ico", FIF_ICO, 16, 16, 3, 0},
                {"i4.ico", FIF_ICO, 16, 16, 4, 0},         {"t1.tga", FIF_TARGA, 5, 3, 1, 0},
                {"t3.tga", FIF_TARGA, 5, 3, 3, 0},         {"t4.tga", FIF_TARGA, 5, 3, 4, 0},
                {"r3.tga", FIF_TARGA, 5, 3, 3, TARGA_SAVE_RLE}, {"r4.tga", FIF_TARGA, 5, 3, 4, TARGA_SAVE_RLE}};
    // Intact files come first: they prove that the header checks do not turn away good files, and
    // the damage below is done to copies of them.
    for (const Made& m : made) {
        std::string path = dir.file(m.name);
        ASSERT_TRUE(writeTestImage(path, m.fif, m.w, m.h, m.channels, testColour, m.flags)) << m.name;
        ZBits b;
        ASSERT_EQ(zGraphFileLoad(path.c_str(), &b, 0, 1), 1) << m.name;
        EXPECT_EQ(b.w(), m.w) << m.name;
        EXPECT_EQ(b.h(), m.h) << m.name;
    }
    // at is the byte offset of the damage. In an icon the directory header takes 6 bytes and its
    // one entry 16, so the bitmap header begins at 22. In a Targa file with no ID or palette the
    // data begins at 18, after the header; a run byte of 0xff there means 0x7f + 1 = 128 pixels,
    // against 5 x 3 = 15.
    struct Damage {
        const char* from;
        size_t at;
        std::string bytes;
        const char* what;
    } damages[] = {
        {"i3.ico", 22 + 14, std::string("\x08\x3f", 2), "bit count of the icon's bitmap header"},
        {"i3.ico", 6 + 8, std::string("\xff\xff\x00\x00", 4), "icon entry longer than the file"},
        {"i3.ico", 22 + 8, std::string("\x40", 1), "bitmap height unlike the directory's"},
        {"i3.ico", 2, std::string("\x07", 1), "directory of another kind"},
        {"i3.ico", 22, std::string("\x89PNG", 4), "bitmap header that begins like a PNG"},
        {"t3.tga", 16, std::string("\x08", 1), "8-bit depth on a true-colour image"},
        {"t3.tga", 12, std::string("\xff\x00", 2), "width beyond the pixel data"},
        {"t3.tga", 2, std::string("\x05", 1), "unknown image type"},
        {"r3.tga", 18, std::string("\xff", 1), "run of 128 pixels in a 15-pixel image"},
    };
    for (const Damage& d : damages) {
        std::string bytes = readAll(dir.file(d.from));
        ASSERT_LE(d.at + d.bytes.size(), bytes.size()) << d.what;
        // Takes out as many bytes as it puts in, so the file keeps its length and just the chosen
        // field is wrong.
        bytes.replace(d.at, d.bytes.size(), d.bytes);
        // The extension has to stay right, as it picks the reader.
        std::string path = dir.file(strstr(d.from, "ico") ? "damaged.ico" : "damaged.tga");
        writeAll(path, bytes);
        ZBits b;
        EXPECT_EQ(zGraphFileLoad(path.c_str(), &b, 0, 1), 0) << d.what;
        ZBitmapDesc desc;
        EXPECT_EQ(zGraphFileLoad(path.c_str(), &desc, 1, 1), 0) << d.what;
    }
}

// A header of a few bytes claiming millions of pixels made FreeImage decode tens of
// megabytes of picture from nothing (seconds of work for a 16-byte file). An anymap
// must hold a byte (text forms: a digit) for every sample its header claims.
TEST_F(GraphFileTest, AnymapsMustHoldThePixelsTheirHeadersClaim) {
    // A sample takes one byte, or two when the maximum is above 255: 4 x 2 needs 8 bytes, 2 x 1 in
    // three colours 6, and 2 x 2 at 65535 again 8. One byte fewer is refused. In the text form 2 x
    // 2 needs four digits. Spaces or a comment between the header's fields are accepted.
    struct Case {
        const char* name;
        std::string bytes;
        int loads;
    } cases[] = {
        {"a.pgm", "P5\n4 2\n255\n" + std::string(8, '\x7f'), 1},
        {"b.pgm", "P5\n4 2\n255\n" + std::string(7, '\x7f'), 0},
        {"c.ppm", "P6 2 1 255 " + std::string(6, '\x10'), 1},
        {"d.ppm", "P6 2 1 255 " + std::string(5, '\x10'), 0},
        {"e.pgm", "P5 # a comment\n2 2 65535\n" + std::string(8, '\x01'), 1},
        {"f.pgm", "P5 2 2 65535\n" + std::string(7, '\x01'), 0},
        {"g.pgm", "P2\n2 2\n9\n1 2\n3 4\n", 1},
        {"h.pgm", "P2\n2 2\n9\n1 2\n", 0},
        {"j.ppm", std::string("P65325P2845P5\0\0", 15), 0},
        {"k.pgm", "P5\n4 2\n", 0},
        {"l.pgm", "P7\n4 2\n255\n" + std::string(8, '\x7f'), 0},
    };
    for (const Case& c : cases) {
        std::string path = dir.file(c.name);
        writeAll(path, c.bytes);
        ZBits b;
        EXPECT_EQ(zGraphFileLoad(path.c_str(), &b, 0, 1), c.loads) << c.name;
    }
}

}  // namespace
