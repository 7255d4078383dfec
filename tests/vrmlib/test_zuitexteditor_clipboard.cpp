// Copy and paste of the text editor through the desktop clipboard of the
// program's window under the test display.
#include <gtest/gtest.h>

#include <GLFW/glfw3.h>

#include <string>

#include "test_window.h"
#include "zglfw3tools.h"
#include "zui_edit_input.h"
#include "zui_fixture.h"
#include "zuitexteditor.h"

using namespace zuiedit;

namespace {

// Checks that the text editor shares the desktop clipboard in both directions. Each editor is
// built and given focus by a message, so the simulated keys that follow reach it. One editor's
// copy is read back through GLFW, then a second editor pastes that text and a string set directly
// through GLFW.
class EditorClipboardTest : public WindowTest {
  protected:
    void TearDown() override {
        zuiFreeEverything();
        WindowTest::TearDown();
    }
    static ZUITextEditor* editor(const char* name, const char* text) {
        ZUITextEditor* e = (ZUITextEditor*)ZUI::factory(name, "ZUITextEditor");
        e->w = 200;
        e->h = 30;
        e->putS("text", text);
        ZHashTable* m = zHashTable("type=ZUITakeFocus toZUI=%s", name);
        ZUI::zuiDispatchTree(m);
        delete m;
        dropQueued();
        return e;
    }
};

}  // namespace

TEST_F(EditorClipboardTest, CopyAndPasteThroughTheDesktopClipboard) {
    ZUITextEditor* a = editor("a", "hello world");
    // Five steps left from the end of the 11 characters, extending the selection, mark 6 to 11:
    // "world".
    for (int i = 0; i < 5; i++) key("left", 1);
    key("ctrl_c", 0, 1);
    // GLFW owns this string and may free it at the next clipboard call, so it is compared before
    // any further copy or paste.
    const char* desktop = glfwGetClipboardString(zglfw3_window.ptr);
    ASSERT_NE(desktop, nullptr);
    EXPECT_STREQ(desktop, "world");
    a->cancelFocus();

    ZUITextEditor* b = editor("b", "say ");
    key("ctrl_v", 0, 1);
    EXPECT_STREQ(b->text(), "say world");
    // Text another program put on the clipboard.
    glfwSetClipboardString(zglfw3_window.ptr, "42");
    key("ctrl_v", 0, 1);
    EXPECT_STREQ(b->text(), "say world42");
    // 4 for "say ", 5 for "world" and 2 for "42": each paste leaves the cursor behind its text.
    EXPECT_EQ(b->getI("cursor"), 11);
}
