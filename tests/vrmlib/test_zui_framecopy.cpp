// The frame's own copy in a real window: it keeps what a frame drew through a swap and a
// scribbled back buffer, shows it whole in the back buffer, and forgets it when its size
// changes or it is told; a context that cannot keep one leaves drawing with the window.
#include <gtest/gtest.h>

#include <GL/gl.h>
#include <GL/glext.h>
#include <GLFW/glfw3.h>

#include <vector>

#include "test_window.h"
#include "zui_framecopy.h"

namespace {

// One window for the program: the software renderer keeps state of its drawing until the
// context goes, and must still reach it when the program exits.
class FrameCopyTest : public ::testing::Test {
  protected:
    int fbW = 0, fbH = 0;
    static void SetUpTestSuite() {
        ASSERT_NE(getenv("DISPLAY"), nullptr) << "run under xvfb-run";
        int up = 0;
        for (int attempt = 0; attempt < 50 && !(up = zglfwInitialize()); attempt++) usleep(100000);
        ASSERT_EQ(up, 1);
        zglfwCreateWindow(TEST_WINDOW_W, TEST_WINDOW_H, "test", false);
    }
    void SetUp() override {
        ASSERT_NE(glfwGetCurrentContext(), nullptr);
        glfwGetFramebufferSize(glfwGetCurrentContext(), &fbW, &fbH);
        glViewport(0, 0, fbW, fbH);
    }
    void TearDown() override {
        zuiFrameCopyRefused = 0;
        zuiFrameCopyRelease();
    }
    static void fill(int x, int y, int w, int h, float r, float g, float b) {
        glEnable(GL_SCISSOR_TEST);
        glScissor(x, y, w, h);
        glClearColor(r, g, b, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        glDisable(GL_SCISSOR_TEST);
    }
    // The window's back buffer as RGB.
    std::vector<unsigned char> backBuffer() {
        std::vector<unsigned char> p((size_t)fbW * fbH * 3);
        glReadBuffer(GL_BACK);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, fbW, fbH, GL_RGB, GL_UNSIGNED_BYTE, p.data());
        return p;
    }
    static int drawBinding() {
        GLint b = -1;
        glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &b);
        return b;
    }
};

}  // namespace

TEST_F(FrameCopyTest, KeepsTheLastFrameThroughASwapAndShowsItWhole) {
    ASSERT_EQ(zuiFrameCopyBind(fbW, fbH), 1);
    EXPECT_EQ(zuiFrameCopyAvailable(), 1);
    EXPECT_NE(drawBinding(), 0);
    EXPECT_EQ(zuiFrameCopyKept(), 0) << "a new copy holds no frame";
    fill(0, 0, fbW, fbH, 1, 0, 0);
    zuiFrameCopyShow();
    EXPECT_EQ(drawBinding(), 0);
    glfwSwapBuffers(glfwGetCurrentContext());
    // What a swap leaves in the back buffer is not promised: make it plainly wrong.
    fill(0, 0, fbW, fbH, 0, 0, 1);

    ASSERT_EQ(zuiFrameCopyBind(fbW, fbH), 1);
    EXPECT_EQ(zuiFrameCopyKept(), 1);
    fill(10, 20, 30, 40, 0, 1, 0);  // the one dirty rectangle
    zuiFrameCopyShow();
    std::vector<unsigned char> p = backBuffer();
    size_t red = 0, green = 0, other = 0;
    for (int y = 0; y < fbH; y++)
        for (int x = 0; x < fbW; x++) {
            const unsigned char* c = &p[((size_t)y * fbW + x) * 3];
            bool inRect = x >= 10 && x < 40 && y >= 20 && y < 60;
            if (!inRect && c[0] == 255 && c[1] == 0 && c[2] == 0) red++;
            else if (inRect && c[0] == 0 && c[1] == 255 && c[2] == 0) green++;
            else other++;
        }
    EXPECT_EQ(green, 30u * 40u);
    EXPECT_EQ(red, (size_t)fbW * fbH - 30u * 40u);
    EXPECT_EQ(other, 0u);
}

TEST_F(FrameCopyTest, ANewSizeOrBeingToldForgetsTheFrame) {
    ASSERT_EQ(zuiFrameCopyBind(fbW, fbH), 1);
    zuiFrameCopyShow();
    ASSERT_EQ(zuiFrameCopyBind(fbW, fbH), 1);
    EXPECT_EQ(zuiFrameCopyKept(), 1);
    zuiFrameCopyShow();

    ASSERT_EQ(zuiFrameCopyBind(fbW - 10, fbH), 1);
    EXPECT_EQ(zuiFrameCopyKept(), 0) << "resized";
    zuiFrameCopyShow();
    zuiFrameCopyForget();
    ASSERT_EQ(zuiFrameCopyBind(fbW - 10, fbH), 1);
    EXPECT_EQ(zuiFrameCopyKept(), 0) << "forgotten";
    zuiFrameCopyShow();
    ASSERT_EQ(zuiFrameCopyBind(fbW - 10, fbH), 1);
    EXPECT_EQ(zuiFrameCopyKept(), 1);
    zuiFrameCopyShow();
}

// Every refusal leaves drawing with the window, and a size the context can make binds again.
TEST_F(FrameCopyTest, ACopyTheContextCannotKeepLeavesDrawingWithTheWindow) {
    GLint largest = 0;
    glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &largest);
    ASSERT_GT(largest, 0);
    struct Case {
        const char* what;
        int w, h, refused;
    } cases[] = {
        {"refused", 64, 64, 1},
        {"no width", 0, 64, 0},
        {"no height", 64, 0, 0},
        {"beyond the largest render buffer", largest + 1, 64, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        zuiFrameCopyRefused = c.refused;
        EXPECT_EQ(zuiFrameCopyBind(c.w, c.h), 0);
        EXPECT_EQ(drawBinding(), 0);
        EXPECT_EQ(zuiFrameCopyKept(), 0);
        zuiFrameCopyShow();  // nothing bound: nothing to show
        EXPECT_EQ(drawBinding(), 0);
        zuiFrameCopyRefused = 0;
        EXPECT_EQ(zuiFrameCopyBind(64, 64), 1);
        zuiFrameCopyShow();
    }
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}
