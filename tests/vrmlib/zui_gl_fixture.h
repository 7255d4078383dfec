// zui_gl_fixture.h: widget tests that draw: the hidden 800 x 600 window of
// gl_fixture.h, a "root" panel of the window's size, a widget class that counts
// its drawings (and can leave the GL stacks unbalanced on request), and the
// test screen of panels and buttons.
#pragma once

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "gl_fixture.h"
#include "zui_fixture.h"
#include "zuibutton.h"
#include "zuipanel.h"

// Panel that counts its render calls by name; "leakMatrix" / "leakAttrib" make
// its render push without popping.
struct ZUIRenderCounter : ZUIPanel {
    ZUI_CLASS_CREATE(ZUIRenderCounter)
    ZUIRenderCounter(const char* cls, const char* super) : ZUIPanel(cls, super) {}
    ZUIRenderCounter(const ZUIRenderCounter&) = default;

    static std::map<std::string, int>& counts() {
        static std::map<std::string, int> c;
        return c;
    }
    void render() override {
        counts()[name]++;
        ZUIPanel::render();
        if (getI("leakMatrix", 0)) glPushMatrix();
        if (getI("leakAttrib", 0)) glPushAttrib(GL_CURRENT_BIT);
    }
    static ZUIRenderCounter templateCopy;
};

inline ZUIRenderCounter ZUIRenderCounter::templateCopy("ZUIRenderCounter", "ZUIPanel");

const char* const kDejaVuSans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// A screen of every class of panel and button, laid out by the layout engine.
const char* const kTestScreen =
    "!createfont name=controls file=/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf size=12\n"
    ":root {\n"
    "  *font = controls\n"
    "  *buttonColor = 0x405080FF\n"
    "  *buttonSelectedColor = 0x508040FF\n"
    "  *buttonPressedColor = 0x803030FF\n"
    "  *buttonTextColor = 0xFFFFFFFF\n"
    "  *buttonCheckColor = 0xFFE000FF\n"
    "  *checkTextColor = 0x000000FF\n"
    "  panelColor = 0x404060FF\n"
    "  pack_side = T\n"
    "  layout_padX = 8\n"
    "  layout_padY = 8\n"
    "  : top = ZUIPanel {\n"
    "    panelFrame = 1\n"
    "    panelColor = 0xB0B0B0FF\n"
    "    layout_padX = 6\n"
    "    layout_padY = 6\n"
    "    : ok = ZUIButton {\n      text = OK\n      keyBinding = o\n    }\n"
    "    : toggle = ZUIButton {\n      text = Toggle\n      toggle = 1\n    }\n"
    "    : check = ZUICheck {\n      text = 'Check me'\n    }\n"
    "    : radio1 = ZUIRadioButton {\n      text = One\n      selected = 1\n    }\n"
    "    : radio2 = ZUIRadioButton {\n      text = Two\n    }\n"
    "    : multi = ZUICheckMulti {\n      text = Multi\n      stateCount = 3\n    }\n"
    "  }\n"
    "  : tabs = ZUITabPanel {\n"
    "    buttonSide = T\n"
    "    pack_side = T\n"
    "    panelFrame = 2\n"
    "    panelColor = 0xC0C0E0FF\n"
    "    : bar = ZUIPanel {\n"
    "      panelColor = 0x00000000\n"
    "      : tab1 = ZUITabButton {\n        text = First\n        slavePanel = 1\n        selected = 1\n      }\n"
    "      : tab2 = ZUITabButton {\n        text = Second\n        slavePanel = 2\n      }\n"
    "    }\n"
    "    : page1 = ZUIPanel {\n      slavePanel = 1\n      panelFrame = 3\n"
    "      layout_forceW = 400\n      layout_forceH = 150\n"
    "      panelUseColorGradient = 1\n      panelColorGradient0 = 0xFF0000FF\n"
    "      panelColorGradient1 = 0x00FF00FF\n      panelColorGradient2 = 0x0000FFFF\n"
    "      panelColorGradient3 = 0xFFFFFFFF\n"
    "      : inner = ZUIButton {\n        text = Inner\n      }\n    }\n"
    "    : page2 = ZUIPanel {\n      slavePanel = 2\n      panelFrame = 4\n      hidden = 1\n"
    "      panelColor = 0xE0C080FF\n      layout_forceW = 400\n      layout_forceH = 150\n"
    "      : inner2 = ZUICheck {\n        text = 'On page two'\n      }\n    }\n"
    "  }\n"
    "}\n";

// Every captured vertex of the primitives: window x, y and the colour's bytes.
struct Vtx {
    float x, y;
    int r, g, b, a;
};

// Line tokens (first segment of a strip or not) count as one kind.
inline std::vector<Vtx> vertices(const std::vector<GLFeedbackPrim>& prims, GLenum token) {
    std::vector<Vtx> out;
    auto kind = [](GLenum t) { return t == GL_LINE_RESET_TOKEN ? (GLenum)GL_LINE_TOKEN : t; };
    for (auto& p : prims) {
        if (kind(p.token) != kind(token)) continue;
        for (auto& v : p.v)
            out.push_back({v[0], v[1], (int)lroundf(v[3] * 255), (int)lroundf(v[4] * 255),
                           (int)lroundf(v[5] * 255), (int)lroundf(v[6] * 255)});
    }
    return out;
}

// The window with a fresh widget tree whose root covers it.
class ZuiGLTest : public GLWindowTest {
  protected:
    ZUI* root = nullptr;

    void SetUp() override {
        GLWindowTest::SetUp();
        dropQueued();
        ZUIRenderCounter::counts().clear();
        ZUI::zuiTime = ZUI::zuiLastTime = 0;
        root = makeRoot("ZUIPanel", 800, 600);
    }
    void TearDown() override { zuiFreeEverything(); }

    // A widget of the class placed at (x, y) with size (w, h) under parent (root when null).
    ZUI* place(const char* cls, const char* name, float x, float y, float w, float h,
               ZUI* parent = nullptr) {
        return placeWidget(cls, name, x, y, w, h, parent ? parent : root);
    }
    // Frames draw only their dirty rectangles; kept: the buffer holds the previous frame.
    static void drawByRects(int kept) {
        useDirtyRects = 1;
        zuiPreviousFrameKept = kept;
    }
    // The test screen, laid out for the window.
    void buildTestScreen() {
        ZUI::zuiExecute(kTestScreen, nullptr);
        ZUI::zuiLayoutRequest = 1;
        ZUI::zuiUpdate(ZUI::zuiTime);
        dropQueued();
    }
    // The widget's own drawing at the window's origin, as the pipeline receives it.
    std::vector<GLFeedbackPrim> draw(ZUI* z) {
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrtho(0, 800, 0, 600, -1, 1);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        beginCapture(GL_3D_COLOR);
        z->render();
        return endCapture();
    }
    static int depth(GLenum which) {
        GLint v = 0;
        glGetIntegerv(which, &v);
        return v;
    }
};
