// Nothing drawn over anything and everything readable in the default 1024x700 window:
// stacked message boxes leave each other's buttons in sight, a project without a fit
// shows no fit-result row, and the colours text and markers are drawn in keep a contrast
// of 4.5:1 against what they sit on.
#include <gtest/gtest.h>

#include <GL/gl.h>

#include <cmath>
#include <string>
#include <vector>

#include "_kin.h"
#include "kin_duvavovi_plotdata.h"
#include "kin_ui_names.h"
#include "cpui.h"
#include "screen_harness.h"
#include "screen_model.h"
#include "screen_pointer.h"
#include "ui_colors.h"
#include "ui_plots_duvavovi.h"
#include "zcontrast.h"
#include "zui.h"
#include "zui_duvavovi.h"
#include "zui_modelview.h"

namespace {

using screentest::Rect;
using screentest::shown;
using screentest::windowRect;

// What a 3-D cell's drawing saw of the scissor: on or off, and its box.
struct ScissorSeen {
    int calls = 0;
    GLboolean on = GL_FALSE;
    GLint box[4] = {0, 0, 0, 0};
};
ScissorSeen scissorSeen;
void recordScissor(ZUI3d*, int, void*) {
    scissorSeen.calls++;
    scissorSeen.on = glIsEnabled(GL_SCISSOR_TEST);
    glGetIntegerv(GL_SCISSOR_BOX, scissorSeen.box);
}

class LegibleTest : public ScreenTest {
  protected:
    void mouse(const char* action, char which, const char* dir, float x, float y) {
        screentest::mouse(screen, action, which, dir, x, y);
    }
    void clickWidget(ZUI* z) { screentest::clickWidget(screen, z); }
    void startWithProject() { screentest::startWithProject(screen); }
    ZUI* part(ZUI* box, const char* local) {
        return ZUI::zuiFindByName((std::string(box->name) + "/" + local).c_str());
    }
};

// Three boxes at once, the later ones taller: each one's OK button stays clear of every
// box opened after it, and a click on the top box's OK uncovers the next.
TEST_F(LegibleTest, StackedMessageBoxesLeaveEachOthersButtonsInSight) {
    startWithProject();
    zuiMessageBox("First Box", "Short.");
    zuiMessageBox("Second Box", "A longer text\nover several\nlines\nthat makes\nthis box\ntaller than the first.");
    zuiMessageBox("Third Box", "Longer still:\n1\n2\n3\n4\n5\n6\n7\n8");
    ASSERT_TRUE(screen.settle());
    const char* titles[] = {"First Box", "Second Box", "Third Box"};
    ZUI* boxes[3];
    for (int i = 0; i < 3; i++) {
        boxes[i] = screenMessageBox(titles[i]);
        ASSERT_NE(boxes[i], nullptr) << titles[i];
    }
    Rect window = windowRect(ZUI::zuiFindByName("root"));
    for (int i = 0; i < 3; i++) {
        ZUI* ok = part(boxes[i], "dlgOK");
        ASSERT_NE(ok, nullptr);
        Rect r = windowRect(ok);
        EXPECT_TRUE(r.x0 >= window.x0 && r.x1 <= window.x1 && r.y0 >= window.y0 && r.y1 <= window.y1)
            << titles[i] << "'s OK is off the window";
        for (int j = i + 1; j < 3; j++)
            EXPECT_FALSE(windowRect(boxes[j]).meets(r)) << titles[j] << " covers the OK button of " << titles[i];
    }
    clickWidget(part(boxes[2], "dlgOK"));
    EXPECT_EQ(screenMessageBox("Third Box"), nullptr);
    ASSERT_NE(screenMessageBox("Second Box"), nullptr);
    clickWidget(part(screenMessageBox("Second Box"), "dlgOK"));
    EXPECT_EQ(screenMessageBox("Second Box"), nullptr);
    EXPECT_NE(screenMessageBox("First Box"), nullptr);
}

// "New" on a project leaves no fit: no stale-fit note and no buttons for a fit that is
// not there.
TEST_F(LegibleTest, NewProjectShowsNoRowForAFitThatDoesNotExist) {
    startWithProject();
    clickWidget(screen.widget("newProject"));
    // The new project opens the reaction editor; it is closed as a user would.
    if (screen.propI("editReactionDlg", "hidden", 1) == 0) clickWidget(screen.widget("reactionCancelButton"));
    ASSERT_TRUE(screen.settle());
    std::string status = screen.prop("fitStatus", "text");
    EXPECT_EQ(status.find("Settings have changed"), std::string::npos) << status;
    for (const char* b : {"acceptFit", "refineFit", "revertFit", "discardFit", "exportFit"})
        EXPECT_FALSE(shown(screen.widget(b))) << b;
    EXPECT_EQ(screen.prop("duvavoviStatus2", "text").find("Settings have changed"), std::string::npos);
}

// A three-species cycle is not laid on a line by "Reset Layout": no arrow between two
// species runs through the box of a third.
TEST_F(LegibleTest, CycleLayoutRunsNoArrowThroughASpecies) {
    ASSERT_TRUE(screen.start());
    modelClear(1);
    ASSERT_EQ(kSystem.reactionsAddByFullText("A=B\nB=C\nC=A"), 1);
    kSystem.allocParameterInfo(nullptr);
    modelValid = 1;
    clearModelUI();
    createModelUI();
    ASSERT_TRUE(screen.settle());
    auto* v = dynamic_cast<ZUIModelView*>(screen.widget("Kin_ModelViewFS"));
    ASSERT_NE(v, nullptr);
    v->putI("hidden", 0);
    ZUI::layoutRequest();
    ASSERT_TRUE(screen.settle());
    clickWidget(screen.widget("resetLayout"));
    std::vector<int> species;
    for (int i = 0; i < v->modelGraph->vertices.count; i++)
        if (!v->modelGraph->vertices.vec[i]->getI("ligand", 0) && !v->modelGraph->vertices.vec[i]->getI("edgeNode", 0))
            species.push_back(i);
    ASSERT_EQ(species.size(), 3u);
    auto inside = [&](int node, FVec2 p) {
        FRect r;
        v->getNodeRect(node, r);
        return p.x > r.x && p.x < r.x + r.w && p.y > r.y && p.y < r.y + r.h;
    };
    for (int a : species)
        for (int b : species) {
            if (a >= b) continue;
            FVec2 pa = v->getNodePos(a), pb = v->getNodePos(b);
            for (int c : species) {
                if (c == a || c == b) continue;
                for (int k = 0; k <= 100; k++) {
                    float t = k / 100.f;
                    FVec2 p(pa.x + t * (pb.x - pa.x), pa.y + t * (pb.y - pa.y));
                    ASSERT_FALSE(inside(c, p)) << "the arrow " << a << "-" << b << " crosses species " << c;
                }
            }
        }
}

// Text and markers against what they are drawn on, from the widgets the window shows and
// the colours the plots and the graph are drawn in.
TEST_F(LegibleTest, TextAndMarkersKeepAContrastOfFourAndAHalf) {
    startWithProject();
    auto readable = [](unsigned fg, unsigned bg) { return zContrastRatio(fg, bg) >= ZCONTRAST_MIN; };
    for (const char* b : {"computeDuvAvovi", "computeDuvAvovi2"}) {
        ZUI* z = screen.widget(b);
        ASSERT_NE(z, nullptr) << b;
        EXPECT_TRUE(readable(z->getColorI("buttonTextColor"), z->getColorI("buttonColor")))
            << b << " text on " << std::hex << z->getColorI("buttonColor");
        EXPECT_TRUE(readable(z->getColorI("buttonTextColor"), KIN_STOP_BUTTON_COLOR)) << b << " while stopping";
    }
    ZUI* plot = screen.widget(kinWidgetName("Kin_ExperimentPlot", 0).c_str());
    ASSERT_NE(plot, nullptr);
    unsigned ground = plot->getColorI("panelColor");
    EXPECT_EQ(ground, KIN_PLOT_BACKGROUND);
    EXPECT_TRUE(readable(KIN_BEST_FIT_COLOR, ground));
    EXPECT_TRUE(readable(KIN_CHI2_POINT_COLOR, ground));
    EXPECT_TRUE(readable(plot->getColorI("gridLegendColor"), ground)) << "tick labels";
    EXPECT_TRUE(readable(KIN_REACTION_NUMBER_COLOR, screen.widget("root")->getColorI("panelColor")));
    EXPECT_EQ(screen.widget("root")->getColorI("panelColor"), KIN_GRAPH_BACKGROUND);

    // The DuvAvovi scatter cloud: its axes and tick labels on its ground.
    PlotData pd;
    pd.properties.putS("row0", "k+1");
    pd.properties.putS("row1", "k-1");
    pd.properties.putS("row2", "k+2");
    pd.values.alloc(4, 2, zmatF64);
    for (int r = 0; r < 4; r++)
        for (int k = 0; k < 2; k++) pd.values.getD(r, k) = r + k + 1;
    ZUI* cloud = createZUIPlotForDuvavovi(&pd, nullptr, 0);
    EXPECT_TRUE(readable(cloud->getColorI("axesColor"), cloud->getColorI("panelColor")));
    EXPECT_TRUE(readable(cloud->getColorI("gridLegendColor"), cloud->getColorI("panelColor")));
    cloud->die();
}

// A 3-D cell draws its surface cut at its own edges, however far the turned surface
// reaches.
TEST_F(LegibleTest, ThreeDimensionalCellIsClippedToItsRectangle) {
    ASSERT_TRUE(screen.start());
    ZUI* cell = ZUI::factory("legibleCell", "ZUI3d");
    cell->putI("layoutManual", 1);
    cell->putS("layoutManual_x", "100");
    cell->putS("layoutManual_y", "120");
    cell->putS("layoutManual_w", "200");
    cell->putS("layoutManual_h", "150");
    cell->putP("userRender", (void*)recordScissor);
    cell->attachTo(screen.widget("root"));
    ZUI::layoutRequest();
    ASSERT_TRUE(screen.settle());
    scissorSeen = ScissorSeen();
    screen.screenshot();
    ASSERT_GT(scissorSeen.calls, 0);
    EXPECT_TRUE(scissorSeen.on);
    Rect r = windowRect(cell);
    EXPECT_GE(scissorSeen.box[0], (int)r.x0);
    EXPECT_GE(scissorSeen.box[1], (int)r.y0);
    EXPECT_LE(scissorSeen.box[0] + scissorSeen.box[2], (int)std::ceil(r.x1));
    EXPECT_LE(scissorSeen.box[1] + scissorSeen.box[3], (int)std::ceil(r.y1));
    EXPECT_GT(scissorSeen.box[2] * scissorSeen.box[3], 0);
    cell->die();
}

}  // namespace
