// The experiment editor drawn in a window: laid out from its layout share (with the
// colour and styles the rest of the plug-in's layout gives it), its tab row,
// the selected experiment's panel with its texts, and the flag of an experiment that
// can never be simulated, checked by pixel statistics; the first drawing replays the
// state of every check as its message. ZUI_SCREENSHOT names a PPM file to write for a
// look by eye.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "../vrmlib/zui_gl_fixture.h"
#include "../vrmlib/zui_input.h"
#include "_kin.h"
#include "cpui_experiment.h"
#include "kin_loadsave.h"
#include "kin_tuning.h"

namespace {

const char* const kScreen =
    "!createfont name=controls file=/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf size=12\n"
    "!palette key=yellowText val=0xFFE040FF\n"
    ":styleTextEdit = ZUI {\n"
    "  textEditTextColor = 0x000000FF\n"
    "  textEditPanelColor = 0xF0F0F0FF\n"
    "}\n"
    ":styleKinTwiddler = ZUI {\n"
    "  varTextColor = 0x80F080FF\n"
    "}\n"
    ":root {\n"
    "  *font = controls\n"
    "  *textColor = 0xFFFFFFFF\n"
    "  *buttonColor = 0x405080FF\n"
    "  *buttonSelectedColor = 0x508040FF\n"
    "  *buttonPressedColor = 0x803030FF\n"
    "  *buttonDisabledColor = 0x505050FF\n"
    "  *buttonTextColor = 0xFFFFFFFF\n"
    "  *buttonCheckColor = 0xFFE000FF\n"
    "  *checkTextColor = 0xFFFFFFFF\n"
    "  panelColor = 0x202430FF\n"
    "  pack_side = l\n"
    "  pack_fillOpposite = 1\n"
    "  pack_fillLast = 1\n"
    "}\n";

class ExperimentEditorScreen : public ZuiGLTest {
  protected:
    ThreadPool pool;

    void SetUp() override {
        ZuiGLTest::SetUp();
        ZUI::zuiExecute(kScreen, nullptr);
        const char* data = getenv("KIN_TEST_DATA");
        std::string share =
            std::string(data ? data : "tests") + "/../plug_tevrol/_kin/_kin_experiment_editor.zui";
        ZUI::zuiExecuteFile(share.c_str(), nullptr);
        ZUI* editor = ZUI::zuiFindByName("experimentEditor");
        ASSERT_NE(editor, nullptr) << share;
        editor->putI("layout_forceW", 380);
        editor->attachTo(root);
        ZUI::zuiFindByName("experimentEditorSetsThese")->attachTo(editor);
        ZUI::factory("pluginPanel", "ZUIPanel")->attachTo(root);
        kSystem.clear();
        modelValid = 1;
        experimentSelected = 1;
        g_pThreadPool = &pool;
        Kin_threadPool = 1;
    }

    void TearDown() override {
        viewExperimentsRemove();
        g_pThreadPool = nullptr;
        kSystem.clear();
        modelValid = 0;
        experimentSelected = -1;
        ZuiGLTest::TearDown();
    }

    // One frame: widget messages served, layout, drawing; returns the other messages' types.
    std::vector<std::string> frame() {
        std::vector<std::string> others = zuiinput::pump();
        ZUI::zuiUpdate(ZUI::zuiTime);
        glDrawBuffer(GL_BACK);
        ZUI::zuiRenderTree(nullptr);
        for (const std::string& t : zuiinput::pump()) others.push_back(t);
        return others;
    }

    std::vector<unsigned char> pixels() {
        std::vector<unsigned char> p(800 * 600 * 4);
        glFinish();
        glReadBuffer(GL_BACK);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, 800, 600, GL_RGBA, GL_UNSIGNED_BYTE, p.data());
        return p;
    }

    static void saveForLooking(const std::vector<unsigned char>& p) {
        const char* path = getenv("ZUI_SCREENSHOT");
        if (!path) return;
        FILE* f = fopen(path, "wb");
        if (!f) return;
        fprintf(f, "P6\n800 600\n255\n");
        for (int y = 599; y >= 0; y--)
            for (int x = 0; x < 800; x++) fwrite(&p[((size_t)y * 800 + x) * 4], 1, 3, f);
        fclose(f);
    }

    // Pixels of the widget's window rectangle within tolerance of the colour 0xRRGGBB,
    // and the number of distinct colours there.
    static void stats(const std::vector<unsigned char>& p, const char* name, unsigned rgb, int& near,
                      int& distinct) {
        ZUI* z = ZUI::zuiFindByName(name);
        ASSERT_NE(z, nullptr) << name;
        float wx, wy;
        z->getWindowXY(wx, wy);
        std::set<unsigned> colours;
        near = 0;
        for (int y = (int)wy; y < (int)(wy + z->h) && y < 600; y++) {
            for (int x = (int)wx; x < (int)(wx + z->w) && x < 800; x++) {
                if (x < 0 || y < 0) continue;
                const unsigned char* q = &p[((size_t)y * 800 + x) * 4];
                colours.insert((unsigned)q[0] << 16 | (unsigned)q[1] << 8 | q[2]);
                int dr = q[0] - (int)(rgb >> 16 & 255), dg = q[1] - (int)(rgb >> 8 & 255),
                    db = q[2] - (int)(rgb & 255);
                if (dr * dr + dg * dg + db * db < 40 * 40) near++;
            }
        }
        distinct = (int)colours.size();
    }
};

TEST_F(ExperimentEditorScreen, TabsPanelTextsAndFlagAreDrawn) {
    ASSERT_EQ(kSystem.reactionsAddByFullText("A = B\nB = C"), 1);
    for (int i = 0; i < 2; i++) kSystem.newExperiment()->observableInstructions.add(strdup("B"));
    for (int i = 0; i < 4; i++) kSystem.addSeriesExperiment(1, 0, 0, 0);
    kSystem.newExperiment()->observableInstructions.add(strdup("B +* ("));
    kSystem.experiments.vec[1]->viewInfo.putI("singleMolecule", 1);
    kSystem.experiments.vec[1]->viewInfo.putS("desc", "Stopped flow, 25 C");
    kSystem.allocParameterInfo(nullptr);
    for (int i = 0; i < kSystem.experiments.count; i++) kSystem.paramSetIC(i, 0, 1.0);
    kSystem.compile();

    viewExperimentsCreate();
    ZUI::zuiLayoutRequest = 1;
    std::vector<std::string> sent = frame();
    frame();
    std::vector<unsigned char> p = pixels();
    saveForLooking(p);

    // The first drawing replays the shown experiment's checks.
    std::set<std::string> types(sent.begin(), sent.end());
    for (const char* t : {"Kin_ExperimentPlotCheck", "Kin_PlotCombined", "Kin_AutoScale",
                          "Kin_SingleMolecule", "Kin_SingleMoleculeRate", "Kin_ExperimentSelect"})
        EXPECT_TRUE(types.count(t)) << t;

    int near = 0, distinct = 0;
    stats(p, "experimentsTabs", 0x508040, near, distinct);
    EXPECT_GT(near, 50) << "the selected tab";
    stats(p, "Kin_ExperimentPanel1", 0xFFFFFF, near, distinct);
    EXPECT_GT(distinct, 20) << "texts drawn with smoothing";
    EXPECT_GT(near, 300) << "white label texts";
    EXPECT_EQ(ZUI::zuiFindByName("Kin_ExperimentPanel6")->hidden, 1);
    // The third master cannot be simulated: its tab's text is yellow.
    stats(p, "Kin_ExperimentTabButton6", 0xFFE040, near, distinct);
    EXPECT_GT(near, 5);
    stats(p, "Kin_ExperimentTabButton1", 0xFFE040, near, distinct);
    EXPECT_EQ(near, 0);
}

}  // namespace
