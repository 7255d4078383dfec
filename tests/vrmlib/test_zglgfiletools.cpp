// Textures: settings, padded uploads from descriptors and buffers, row flips,
// the file-to-texture loaders and the texture owner, read back from OpenGL.
// Needs a display: run under xvfb-run (Mesa's software renderer).
#include <gtest/gtest.h>

#include <GL/gl.h>
#include <GLFW/glfw3.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "image_files.h"
#include "scratch_folder.h"
#include "zbitmapdesc.h"
#include "zbits.h"
#include "zglfw3tools.h"
#include "zglgfiletools.h"

namespace {

// A hidden window whose OpenGL context is current for the test.
class TextureTest : public ::testing::Test {
  protected:
    // Stays null when an assertion in SetUp() fails early. GoogleTest then skips the test body but
    // still runs TearDown(), which therefore checks the pointer.
    GLFWwindow* window = nullptr;
    ScratchFolder dir;

    void SetUp() override {
        ASSERT_NE(getenv("DISPLAY"), nullptr) << "run under xvfb-run";
        // Set before glfwInit(), which GLFW allows, so that a failing initialisation prints its
        // reason too.
        glfwSetErrorCallback([](int code, const char* text) { fprintf(stderr, "GLFW error %d: %s\n", code, text); });
        ASSERT_TRUE(glfwInit());
        // Window hints belong between glfwInit(), which resets them to their defaults, and
        // glfwCreateWindow(), which reads them.
        glfwWindowHint(GLFW_VISIBLE, 0);
        window = glfwCreateWindow(32, 32, "textures", nullptr, nullptr);
        ASSERT_NE(window, nullptr);
        glfwMakeContextCurrent(window);
        zglfwKeepLibrariesLoaded();
    }
    void TearDown() override {
        if (window) glfwDestroyWindow(window);
        glfwTerminate();
    }

    // Level 0 of texture tex as RGBA bytes, with its size.
    static std::vector<unsigned char> readBack(int tex, int& w, int& h, int level = 0) {
        // The texture stays bound after the call, so later queries in a test act on the texture
        // read last.
        glBindTexture(GL_TEXTURE_2D, (GLuint)tex);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_WIDTH, &w);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_HEIGHT, &h);
        std::vector<unsigned char> px((size_t)w * h * 4);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        // A texture without an image reports size 0 x 0, which makes the vector empty. The tests
        // for refused files depend on that case returning quietly with w == 0.
        if (!px.empty()) glGetTexImage(GL_TEXTURE_2D, level, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
        return px;
    }
    // Rows are tightly packed with 4 bytes per pixel, and row 0 is the first row uploaded. With w
    // = 128, x = 2 and row = 1 the offset is (128 + 2) * 4 = 520. There is no range check, so x
    // and row must lie inside the level.
    static const unsigned char* at(const std::vector<unsigned char>& px, int w, int x, int row) {
        return &px[((size_t)row * w + x) * 4];
    }
};

TEST_F(TextureTest, StandardSettings) {
    int tex = zglGenTexture();
    EXPECT_NE(tex, 0);
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
    GLint v = 0;
    // The queries below read whichever texture is bound, so they count on zglGenTexture() leaving
    // its new name bound. The minifying filter matters most: OpenGL starts with a mipmapped one,
    // under which a texture holding only level 0 is incomplete and is not sampled.
    const GLenum params[][2] = {{GL_TEXTURE_MAG_FILTER, GL_LINEAR}, {GL_TEXTURE_MIN_FILTER, GL_LINEAR},
                                {GL_TEXTURE_WRAP_S, GL_REPEAT},     {GL_TEXTURE_WRAP_T, GL_REPEAT}};
    for (auto& p : params) {
        glGetTexParameteriv(GL_TEXTURE_2D, p[0], &v);
        EXPECT_EQ((GLenum)v, p[1]);
    }
    glGetTexEnviv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, &v);
    EXPECT_EQ(v, GL_MODULATE);
    GLuint t = (GLuint)tex;
    glDeleteTextures(1, &t);

    EXPECT_TRUE(isPowerOf2(1));
    EXPECT_TRUE(isPowerOf2(64));
    // Zero and negative numbers must be rejected although simple bit tricks can let them through;
    // 96 = 64 + 32 is the ordinary failing case.
    EXPECT_FALSE(isPowerOf2(0));
    EXPECT_FALSE(isPowerOf2(96));
    EXPECT_FALSE(isPowerOf2(-8));
}

TEST_F(TextureTest, RgbFileWithFlipFillsTheFirstRowsUpright) {
    std::string path = dir.file("wide.png");
    // Neither side is a power of two, so 100 x 50 has to be padded to 128 x 64. The descriptor
    // keeps the picture's size in w and h and the padded size in memW and memH.
    ASSERT_TRUE(writeTestImage(path, FIF_PNG, 100, 50, 3));
    ZBitmapDesc out;
    out.alloc(3, 3, 1);  // a previous block, released by the hand-over
    int tex = zglGenTexture(path.c_str(), &out, 1);
    int w = 0, h = 0;
    std::vector<unsigned char> px = readBack(tex, w, h);
    EXPECT_EQ(w, 128);
    EXPECT_EQ(h, 64);
    EXPECT_EQ(out.w, 100);
    EXPECT_EQ(out.h, 50);
    EXPECT_EQ(out.memW, 128);
    EXPECT_EQ(out.memH, 64);
    EXPECT_EQ(out.d, 3);
    EXPECT_EQ(out.ownsBits, 1);
    for (int row = 0; row < 64; row++)
        for (int x = 0; x < 128; x++) {
            const unsigned char* p = at(px, w, x, row);
            // Black is the expectation for the padding, that is for x >= 100 or row >= 50;
            // testColour() overwrites it inside the picture.
            unsigned char want[4] = {0, 0, 0, 0};
            // Texture row 49 is the picture's top row, row 0 its bottom row.
            if (x < 100 && row < 50) testColour(x, 49 - row, want);
            // Only three bytes are compared because the picture has no alpha; OpenGL fills the
            // fourth byte on reading back.
            ASSERT_EQ(memcmp(p, want, 3), 0) << x << "," << row;
            // The block handed out must be flipped like the texture. It has d = 3 bytes per pixel,
            // hence 3 * x, where the read-back pixels have 4.
            ASSERT_EQ(memcmp(out.row(row) + 3 * x, want, 3), 0) << x << "," << row;
        }
    GLuint t = (GLuint)tex;
    glDeleteTextures(1, &t);
}

TEST_F(TextureTest, GreyFileAsRgbaBuffer) {
    std::string path = dir.file("grey.png");
    ASSERT_TRUE(writeTestImage(path, FIF_PNG, 20, 10, 1));
    for (int flip : {0, 1}) {
        // A fresh buffer for each pass, so the second result cannot be left over from the first.
        ZBits out;
        int tex = zglGenTextureRGBAZBits(path.c_str(), &out, flip);
        int w = 0, h = 0;
        std::vector<unsigned char> px = readBack(tex, w, h);
        EXPECT_EQ(w, 32);
        EXPECT_EQ(h, 16);
        GLint internal = 0;
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &internal);
        // The internal format may be reported as the old-style component count 4 or as one of the
        // RGBA names, depending on how the driver answers.
        EXPECT_TRUE(internal == 4 || internal == GL_RGBA || internal == GL_RGBA8) << internal;
        // The three colour channels take bytes 0 to 2 of a pixel and alpha byte 3, so the alpha
        // channel's index equals the count of colour channels.
        EXPECT_EQ(out.channels, 3);
        EXPECT_EQ(out.alphaChannel, 3);
        EXPECT_EQ(out.memW, 32);
        EXPECT_EQ(out.memH, 16);
        EXPECT_EQ(out.w(), 20);
        EXPECT_EQ(out.h(), 10);
        for (int row = 0; row < 16; row++)
            for (int x = 0; x < 32; x++) {
                const unsigned char* p = at(px, w, x, row);
                // Padding is zero in all four channels, so it is fully transparent, while every
                // pixel of the picture gets alpha 255.
                if (x >= 20 || row >= 10) {
                    const unsigned char zero[4] = {0, 0, 0, 0};
                    ASSERT_EQ(memcmp(p, zero, 4), 0) << x << "," << row;
                    continue;
                }
                unsigned char c[4];
                // The flip turns over only the picture's 10 rows, not the 16 padded ones: texture
                // row 0 shows picture row 9 and row 9 shows picture row 0.
                testColour(x, flip ? 9 - row : row, c);
                const unsigned char want[4] = {c[0], c[0], c[0], 255};
                ASSERT_EQ(memcmp(p, want, 4), 0) << x << "," << row;
                ASSERT_EQ(memcmp(out.pixel(x, row), want, 4), 0) << x << "," << row;
            }
        GLuint t = (GLuint)tex;
        glDeleteTextures(1, &t);
    }
}

TEST_F(TextureTest, AlphaFromASecondFile) {
    std::string rgb = dir.file("colour.png"), alpha = dir.file("alpha.png");
    ASSERT_TRUE(writeTestImage(rgb, FIF_PNG, 3, 3, 3));
    // One corner differs from all the other pixels, so both the values and the direction of the
    // rows can be told from the alpha channel.
    auto alphaOf = [](int x, int y, unsigned char* p) { p[0] = (unsigned char)(x == 0 && y == 0 ? 0 : 77); };
    ASSERT_TRUE(writeTestImage(alpha, FIF_PNG, 3, 3, 1, alphaOf));
    struct Case {
        int invert, flip;
        int topLeftRow;  // texture row of the picture's top row
        // Expected alpha at the picture's top left pixel and at the others. Inverting gives 255 -
        // 0 = 255 and 255 - 77 = 178.
        int alpha00, alphaOther;
    };
    // With flip all four rows of the padded block turn over: the image ends in rows 1..3.
    const Case cases[] = {{1, 0, 0, 255, 178}, {0, 0, 0, 0, 77}, {1, 1, 3, 255, 178}};
    for (const Case& c : cases) {
        // The type of the third argument picks the overload, descriptor or buffer; both have to
        // give the same texture.
        for (int viaBuffer : {0, 1}) {
            ZBitmapDesc outD;
            ZBits outB;
            int tex = viaBuffer ? zglGenTextureAndAlphaRGBA_(rgb.c_str(), alpha.c_str(), &outB, c.invert, c.flip)
                                : zglGenTextureAndAlphaRGBA_(rgb.c_str(), alpha.c_str(), &outD, c.invert, c.flip);
            int w = 0, h = 0;
            std::vector<unsigned char> px = readBack(tex, w, h);
            ASSERT_EQ(w, 4);
            ASSERT_EQ(h, 4);
            unsigned char col[4];
            testColour(0, 0, col);
            const unsigned char* p = at(px, w, 0, c.topLeftRow);
            EXPECT_EQ(memcmp(p, col, 3), 0) << viaBuffer;
            EXPECT_EQ(p[3], c.alpha00) << viaBuffer;
            // Column 2 is the last one of the picture. Column 3 is padding in the 4 x 4 block and
            // would not show the file's alpha.
            EXPECT_EQ(at(px, w, 2, c.topLeftRow)[3], c.alphaOther) << viaBuffer;
            GLuint t = (GLuint)tex;
            glDeleteTextures(1, &t);
        }
    }
    // An alpha picture of another size is refused: no image, out untouched.
    std::string other = dir.file("other.png");
    ASSERT_TRUE(writeTestImage(other, FIF_PNG, 4, 3, 1));
    ZBitmapDesc out;
    int tex = zglGenTextureAndAlphaRGBANoinvert(rgb.c_str(), other.c_str(), &out, 0);
    // Starting from -1 makes a 0 below OpenGL's own answer and not a leftover.
    int w = -1, h = -1;
    readBack(tex, w, h);
    EXPECT_EQ(w, 0);
    EXPECT_EQ(out.bits, nullptr);
    GLuint t = (GLuint)tex;
    glDeleteTextures(1, &t);
}

TEST_F(TextureTest, FilesThatDoNotDecode) {
    std::string missing = dir.file("missing.png");
    ZBitmapDesc outD;
    int tex = zglGenTexture(missing.c_str(), &outD, 1);
    int w = -1, h = -1;
    readBack(tex, w, h);
    EXPECT_EQ(w, 0);  // no image
    EXPECT_EQ(outD.bits, nullptr);
    GLuint t = (GLuint)tex;
    glDeleteTextures(1, &t);

    ZBits outB;
    // The buffer loader fails differently from the descriptor loader above: it returns a 2 x 2
    // black texture instead of one without an image, though the buffer stays empty as well.
    tex = zglGenTextureZBits(missing.c_str(), &outB, 1);
    std::vector<unsigned char> px = readBack(tex, w, h);
    EXPECT_EQ(w, 2);
    EXPECT_EQ(h, 2);
    for (int i = 0; i < 4; i++) EXPECT_EQ(px[4 * i], 0);
    EXPECT_EQ(outB.bits, nullptr);
    t = (GLuint)tex;
    glDeleteTextures(1, &t);

    tex = zglGenTextureRGBA(missing.c_str(), &outD, 0);
    readBack(tex, w, h);
    EXPECT_EQ(w, 0);
    t = (GLuint)tex;
    glDeleteTextures(1, &t);
}

TEST_F(TextureTest, BufferUploadsByFormat) {
    // Grey float: uploaded as GL_FLOAT, 0.5 reads back as mid grey.
    ZBits f;
    f.createCommon(2, 2, 6, 1, 0);
    for (int i = 0; i < 4; i++) {
        // Three samples of 0.5 and a last one of 1. The last is pixel 3, whose red byte is px[12].
        // Since 0.5 * 255 = 127.5 may round either way, the grey check allows a difference of 1.
        float v = i == 3 ? 1.f : 0.5f;
        memcpy(f.bits + 4 * i, &v, 4);
    }
    int tex = zglGenTextureFromZBits(&f, 0);
    int w = 0, h = 0;
    std::vector<unsigned char> px = readBack(tex, w, h);
    ASSERT_EQ(w, 2);
    EXPECT_NEAR(px[0], 128, 1);
    EXPECT_EQ(px[12], 255);
    GLuint t = (GLuint)tex;
    glDeleteTextures(1, &t);

    // 16-bit RGB on a power-of-two block: uploaded as GL_UNSIGNED_SHORT.
    ZBits s;
    s.createCommon(256, 256, 1, 0, 0);
    // Channels and depth are set before alloc(), so that the block is made for 3 * 2 = 6 bytes per
    // pixel.
    s.channels = 3;
    s.channelDepthInBits = 16;
    s.alloc();
    memset(s.bits, 0, s.blockBytes());
    // 0x8080 is 128 * 257 and 65535 is 255 * 257, so they reduce to exactly 128 and 255 in 8 bits.
    const uint16_t first[3] = {65535, 0x8080, 0};
    memcpy(s.bits, first, 6);
    tex = zglGenTextureFromZBits(&s, 0);
    px = readBack(tex, w, h);
    ASSERT_EQ(w, 256);
    EXPECT_EQ(px[0], 255);
    EXPECT_EQ(px[1], 128);
    EXPECT_EQ(px[2], 0);
    t = (GLuint)tex;
    glDeleteTextures(1, &t);

    // A padded buffer with flip: its h() rows reversed into the first rows.
    ZBits g(3, 3, 1, 1, 0);
    for (int y = 0; y < 3; y++) memset(g.row(y), 10 * (y + 1), 3);
    tex = zglGenTextureFromZBits(&g, 1);
    px = readBack(tex, w, h);
    ASSERT_EQ(w, 4);
    ASSERT_EQ(h, 4);
    // The rows held 10, 20 and 30. Only these three turn over, so the padding row stays last; the
    // descriptor upload in the next test puts it first.
    const int rowGrey[4] = {30, 20, 10, 0};
    for (int row = 0; row < 4; row++) EXPECT_EQ(at(px, w, 0, row)[0], rowGrey[row]) << row;
    EXPECT_EQ(at(px, w, 3, 0)[0], 0);
    t = (GLuint)tex;
    glDeleteTextures(1, &t);
}

TEST_F(TextureTest, DescriptorUploadFlipsTheWholePaddedBlock) {
    ZBitmapDesc d;
    d.alloc(3, 3, 1);
    for (int y = 0; y < 3; y++) memset(d.row(y), 10 * (y + 1), 3);
    int tex = zglGenTextureFromBitmapDesc(&d, 1);
    int w = 0, h = 0;
    std::vector<unsigned char> px = readBack(tex, w, h);
    ASSERT_EQ(w, 4);
    ASSERT_EQ(h, 4);
    // All four rows of the block turn over: padding row 3 comes first, then rows 2, 1 and 0 with
    // 30, 20 and 10.
    const int rowGrey[4] = {0, 30, 20, 10};
    for (int row = 0; row < 4; row++) EXPECT_EQ(at(px, w, 1, row)[0], rowGrey[row]) << row;
    EXPECT_EQ(d.row(0)[0], 10);  // the caller's descriptor is not changed
    GLuint t = (GLuint)tex;
    glDeleteTextures(1, &t);
}

TEST_F(TextureTest, MipmapsAndTheOwner) {
    ZBitmapDesc d;
    d.alloc(4, 4, 4);
    d.fill(200);
    ZGLTex owned(1);
    ASSERT_NE(owned.tex, 0u);
    // zglMakeMipMapsFromBitmapDesc() is given no texture name and works on the bound one, so the
    // bind has to come first.
    glBindTexture(GL_TEXTURE_2D, owned.tex);
    zglMakeMipMapsFromBitmapDesc(&d);
    int w = 0, h = 0;
    // Level 1 of a 4 x 4 image is 2 x 2, and averaging a uniform 200 leaves 200.
    std::vector<unsigned char> level1 = readBack((int)owned.tex, w, h, 1);
    EXPECT_EQ(w, 2);
    EXPECT_EQ(level1[0], 200);
    GLint minFilter = 0;
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &minFilter);
    EXPECT_EQ(minFilter, GL_NEAREST_MIPMAP_LINEAR);

    // Copied because clear() sets the member to 0, and the old name is needed to see that the
    // texture itself is gone.
    GLuint name = owned.tex;
    owned.clear();
    EXPECT_EQ(owned.tex, 0u);
    EXPECT_FALSE(glIsTexture(name));
    {
        ZGLTex none(0);
        EXPECT_EQ(none.tex, 0u);
        ZGLTex scoped(1);
        name = scoped.tex;
        // glIsTexture() is true only once a name has been bound, so this also needs the
        // constructor to bind what it generates.
        EXPECT_TRUE(glIsTexture(name));
    }
    EXPECT_FALSE(glIsTexture(name));
}

// The refusal comes before any OpenGL call, so no context is needed.
TEST(TextureDeathTest, WideSamplesOnPaddedBlocksAreRefused) {
    ZBits s;
    s.createCommon(3, 3, 1, 0, 0);
    s.channels = 3;
    s.channelDepthInBits = 16;
    s.alloc();
    // Three 16-bit channels make 6 bytes per pixel, above the limit of 4 that applies when a 3 x 3
    // picture must be padded. The same format passes on the 256 x 256 block above, which needs no
    // padding.
    EXPECT_DEATH(zglLoadTextureFromZBits(&s, 0, 0), "d <= 4");
}

}  // namespace
