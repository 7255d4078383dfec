// The test screen in a real window: a scripted sequence of clicks drawn by
// dirty rectangles leaves exactly the pixels of one whole drawing, and so does
// a frame drawn after a swap, when the previous frame is not kept.
#include <gtest/gtest.h>

#include <GL/gl.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "test_window.h"
#include "zui_fixture.h"
#include "zui_gl_fixture.h"
#include "zui_input.h"

using namespace zuiinput;

namespace {

class ScreenTest : public WindowTest {
  protected:
    int fbW = 0, fbH = 0;

    void SetUp() override {
        WindowTest::SetUp();
        glfwGetFramebufferSize(glfwGetCurrentContext(), &fbW, &fbH);
        glViewport(0, 0, fbW, fbH);
        glDrawBuffer(GL_BACK);
        glReadBuffer(GL_BACK);
        ZUI::zuiTime = ZUI::zuiLastTime = 0;
        makeRoot("ZUIPanel", (float)fbW, (float)fbH);
        ZUI::zuiExecute(kTestScreen, nullptr);
        ZUI::zuiLayoutRequest = 1;
    }
    // The window stays open: the software renderer keeps state of its drawing
    // until the context goes, and must still reach it when the program exits.
    void TearDown() override {
        zuiFreeEverything();
        drainQueue();
    }

    // One frame of the loop: queued widget messages, the update (and layout
    // when asked), then the drawing into the back buffer.
    void frame() {
        pump();
        ZUI::zuiUpdate(ZUI::zuiTime);
        ZUI::zuiRenderTree(nullptr);
        pump();
    }
    std::vector<unsigned char> pixels() {
        std::vector<unsigned char> p((size_t)fbW * fbH * 4);
        glFinish();
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, fbW, fbH, GL_RGBA, GL_UNSIGNED_BYTE, p.data());
        return p;
    }
    // For a look by eye: ZUI_SCREENSHOT names a PPM file to write.
    void saveForLooking(const std::vector<unsigned char>& p) {
        const char* path = getenv("ZUI_SCREENSHOT");
        if (!path) return;
        FILE* f = fopen(path, "wb");
        if (!f) return;
        fprintf(f, "P6\n%d %d\n255\n", fbW, fbH);
        for (int y = fbH - 1; y >= 0; y--)
            for (int x = 0; x < fbW; x++) fwrite(&p[((size_t)y * fbW + x) * 4], 1, 3, f);
        fclose(f);
    }
    // The centre of a widget in window pixels.
    static std::pair<int, int> centre(const char* name) {
        ZUI* z = ZUI::zuiFindByName(name);
        float wx, wy;
        z->getWindowXY(wx, wy);
        return {(int)(wx + z->w / 2), (int)(wy + z->h / 2)};
    }
    static void clickOn(const char* name) {
        auto c = centre(name);
        click('L', 'D', c.first, c.second);
        click('L', 'U', c.first, c.second);
    }
};

}  // namespace

TEST_F(ScreenTest, DirtyRectanglesLeaveThePixelsOfAWholeDrawing) {
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    useDirtyRects = 1;
    zuiPreviousFrameKept = 1;  // nothing swaps: the back buffer keeps each frame
    frame();
    frame();
    int drawnByRects = 0;
    for (const char* name : {"toggle", "check", "radio2", "multi", "multi", "tab2", "ok"}) {
        clickOn(name);
        drawnByRects += dirtyRectCount > 0 && !ZUI::zuiLayoutRequest;
        frame();
        frame();
    }
    EXPECT_GT(drawnByRects, 3) << "most steps were drawn by rectangles only";
    EXPECT_EQ(ZUI::zuiFindByName("toggle")->getI("selected", 0), 1);
    EXPECT_EQ(ZUI::zuiFindByName("radio1")->getI("selected", 0), 0);
    EXPECT_EQ(ZUI::zuiFindByName("page1")->hidden, 1);
    EXPECT_EQ(ZUI::zuiFindByName("page2")->hidden, 0);
    for (int i = 0; i < 3; i++) frame();
    std::vector<unsigned char> byRects = pixels();

    glClear(GL_COLOR_BUFFER_BIT);
    useDirtyRects = 0;
    frame();
    std::vector<unsigned char> whole = pixels();
    saveForLooking(whole);
    ASSERT_EQ(byRects.size(), whole.size());
    size_t differing = 0;
    for (size_t i = 0; i < whole.size(); i++) differing += byRects[i] != whole[i];
    EXPECT_EQ(differing, 0u);

    // After a swap the back buffer's content is not promised: with the previous
    // frame not kept, a frame with one small dirty rectangle draws everything.
    glfwSwapBuffers(glfwGetCurrentContext());
    glClearColor(1, 0, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    useDirtyRects = 1;
    zuiPreviousFrameKept = 0;
    ZUI::dirtyRectAdd(5, 5, 3, 3);
    frame();
    EXPECT_EQ(pixels(), whole);
}
