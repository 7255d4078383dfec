// The picture widget and the plug-in view.
#include <gtest/gtest.h>

#include <string>

#include "image_files.h"
#include "scratch_folder.h"
#include "zplugin.h"
#include "zui_gl_fixture.h"
#include "zuipicture.h"
#include "zuipluginview.h"

TEST_F(ZuiGLTest, PictureLoadsOnceAndReloadsOnANewName) {
    ScratchFolder dir;
    std::string a = dir.path + "/a.png", b = dir.path + "/b.png";
    ASSERT_TRUE(writeTestImage(a, FIF_PNG, 20, 10, 4));
    // The second picture differs in size, so pictureW alone tells which file is loaded.
    ASSERT_TRUE(writeTestImage(b, FIF_PNG, 40, 30, 3));
    ZUIPicture* p = (ZUIPicture*)place("ZUIPicture", "pic", 0, 0, 20, 10);
    // Starting from -1 shows that the query itself writes the 0.
    float w = -1, h = -1;
    p->layoutQueryNonContainer(100, 100, 100, 100, w, h, 1);
    EXPECT_EQ(w, 0);   // no file yet
    p->putS("filename", a.c_str());
    // The query loads the file, as it needs the picture's size for its answer; no separate call to
    // cachePicture comes first.
    p->layoutQueryNonContainer(100, 100, 100, 100, w, h, 1);
    EXPECT_EQ(w, 20);
    EXPECT_EQ(h, 10);
    // The picture fills a part of its texture, whose sides are the next powers of two: 20 / 32 and
    // 10 / 16 are both 0.625.
    EXPECT_FLOAT_EQ(p->getF("texW", 0), 20.0f / 32);   // the texture is 32 x 16
    EXPECT_FLOAT_EQ(p->getF("texH", 0), 10.0f / 16);
    int tex = p->getI("tex", 0);
    ASSERT_NE(tex, 0);
    p->cachePicture();
    EXPECT_EQ(p->getI("tex", 0), tex);   // the same name: not loaded again
    p->putS("filename", b.c_str());
    p->cachePicture();
    EXPECT_EQ(p->getF("pictureW", 0), 40);
    std::vector<Vtx> v = vertices(draw(p), GL_POLYGON_TOKEN);
    EXPECT_GE(v.size(), 4u);   // the rectangle, as the pipeline splits it
    // The property holds the texture's number as an int; GL takes it unsigned and by address.
    GLuint last = (GLuint)p->getI("tex", 0);
    glDeleteTextures(1, &last);
}

TEST_F(ZuiGLTest, PictureThatCannotBeLoadedDrawsNothing) {
    ScratchFolder dir;
    std::string bad = dir.path + "/bad.png";
    // The name ends in .png but the content is plain text, so opening succeeds and decoding fails.
    // The other name below has no file at all.
    FILE* f = fopen(bad.c_str(), "w");
    ASSERT_NE(f, nullptr);
    fputs("not a picture", f);
    fclose(f);
    for (const std::string& name : {bad, dir.path + "/missing.png"}) {
        // A new widget for each name, so no state from the first failure reaches the second.
        ZUIPicture* p = (ZUIPicture*)place("ZUIPicture", nullptr, 0, 0, 50, 50);
        p->putS("filename", name.c_str());
        float w = -1, h = -1;
        p->layoutQueryNonContainer(100, 100, 100, 100, w, h, 1);
        EXPECT_EQ(w, 0);
        EXPECT_EQ(h, 0);
        // With -1 as the fallback, a 0 means that the property was set to no texture, not that it
        // is absent.
        EXPECT_EQ(p->getI("tex", -1), 0);
        EXPECT_TRUE(draw(p).empty()) << name;
    }
}

namespace {

// The exports are plain functions without an object to write to, so their counts live at file
// level. They are never reset and add up through the test.
int viewUpdates = 0, viewRenders = 0, viewMessages = 0;
GLint viewViewport[4];
void viewUpdate() { viewUpdates++; }
void viewRender() {
    viewRenders++;
    glGetIntegerv(GL_VIEWPORT, viewViewport);
}
void viewHandleMsg(ZHashTable*) { viewMessages++; }

ZHashTable viewExports(16);

}  // namespace

TEST_F(ZuiGLTest, PluginViewDrivesItsPlugin) {
    ZPluginRegister reg("viewtest", &viewExports);
    // The cast to void* drops the signature, so the compiler cannot check that a function takes
    // what the view passes to it.
    ZPluginExportRegister u("update", (void*)viewUpdate, &viewExports);
    ZPluginExportRegister r("render", (void*)viewRender, &viewExports);
    ZPluginExportRegister m("handleMsg", (void*)viewHandleMsg, &viewExports);
    ZUIPluginView* view = (ZUIPluginView*)place("ZUIPluginView", "view", 30, 40, 200, 100);

    // Naming no registered plug-in: nothing is called, messages reach the base only.
    view->putS("plugin", "nosuch");
    view->update();
    view->render();
    ZHashTable* msg = zHashTable("type=ZUIReshape");
    view->handleMsg(msg);
    // The counters can only grow, so a sum of 0 means that none of the three was called.
    EXPECT_EQ(viewUpdates + viewRenders + viewMessages, 0);

    view->putS("plugin", "viewtest");
    view->update();
    view->handleMsg(msg);
    // A known viewport of another size makes both the change during the render and the return to
    // 800 visible.
    glViewport(0, 0, 800, 600);
    view->render();
    EXPECT_EQ(viewUpdates, 1);
    EXPECT_EQ(viewMessages, 1);
    EXPECT_EQ(viewRenders, 1);
    // These were read inside the plug-in's render: the view's own x, y, width and height.
    EXPECT_EQ(viewViewport[0], 30);
    EXPECT_EQ(viewViewport[1], 40);
    EXPECT_EQ(viewViewport[2], 200);
    EXPECT_EQ(viewViewport[3], 100);
    GLint vp[4];
    glGetIntegerv(GL_VIEWPORT, vp);
    EXPECT_EQ(vp[2], 800);   // restored afterwards

    // Zero width: no drawing, but the update still runs.
    view->w = 0;
    view->render();
    view->update();
    // Still 1 from the earlier render, while the updates went from 1 to 2.
    EXPECT_EQ(viewRenders, 1);
    EXPECT_EQ(viewUpdates, 2);
    delete msg;
}
