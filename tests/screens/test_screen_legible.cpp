// Nothing drawn over anything and everything readable in the default 1024x700 window:
// stacked message boxes leave each other's buttons in sight, a project without a fit
// shows no fit-result row, the mechanism graph has a cell of its own beside the plots,
// notes, colour tags, button texts and a plot's own buttons keep their room, and the
// colours text and markers are drawn in keep a contrast of 4.5:1 against what they sit on.
#include <gtest/gtest.h>

#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "_kin.h"
#include "cpui.h"
#include "cpui_duvavovi.h"
#include "cpui_duvavovi_plots.h"
#include "pixel_projection.h"
#include "cpui_project.h"
#include "duvavovi_fixture.h"
#include "kin_duvavovi2.h"
#include "kin_duvavovi_plotdata.h"
#include "kin_loadsave.h"
#include "kin_ui_names.h"
#include "kin_tuning.h"
#include "kineticbase.h"
#include "plot.h"
#include "screen_harness.h"
#include "screen_model.h"
#include "screen_pointer.h"
#include "screen_project_files.h"
#include "ui_colors.h"
#include "ui_plots_duvavovi.h"
#include "ui_zuilist_cycles.h"
#include "zcontrast.h"
#include "zglfont.h"
#include "zui.h"
#include "zui_duvavovi.h"
#include "zui_duvavovi_heightfield.h"
#include "zui_modelview.h"
#include "zuibutton.h"
#include "zuilist.h"
#include "zuitext.h"
#include "zuitexteditor.h"
#include "zuifpsgraph.h"
#include "zuipanel.h"
#include "zuiplot.h"
#include "zuiplot3d.h"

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

// The tick labels the plots' grids drew, as boxes in the window.
struct GridLabel {
    std::string text;
    Rect box;
};
std::vector<GridLabel> gridLabels;
void recordGridLabel(const char* text, float x, float y) {
    float w = 0, h = 0, d = 0;
    zglFontGetDim(text, w, h, d, "controls");
    gridLabels.push_back({text, Rect{x, y, x + w, y + zglFontGetLineH("controls")}});
    plotGridOutputDefault.label(text, x, y);
}

// Every widget under top, top too, that no hidden widget between them hides.
std::vector<ZUI*> unhiddenWidgets(ZUI* top) {
    std::vector<ZUI*> out, stack{top};
    while (!stack.empty()) {
        ZUI* z = stack.back();
        stack.pop_back();
        if (z->hidden) continue;
        out.push_back(z);
        for (ZUI* c = z->headChild; c; c = c->nextSibling) stack.push_back(c);
    }
    return out;
}

class LegibleTest : public ScreenTest {
  protected:
    void mouse(const char* action, char which, const char* dir, float x, float y) {
        screentest::mouse(screen, action, which, dir, x, y);
    }
    void clickWidget(ZUI* z) { screentest::clickWidget(screen, z); }
    void startWithProject() { screentest::startWithProject(screen); }
    // The project started with the experiments' plots shown, as their section head's
    // button shows them.
    void startWithPlots() {
        startWithProject();
        if (!screen.propI("toggleExperimentEditor", "selected")) click("toggleExperimentEditor");
    }
    void click(const char* name) { screentest::clickNamed(screen, name); }
    // The repository's "Import Traces" on a file of these lines, as the file panel gives it.
    void openImportMapper(const char* name, const std::string& lines) {
        ASSERT_NO_FATAL_FAILURE(screentest::answerFilePanelWithText(screen.root + "/" + name, lines));
        click("repoImportTraces");
        unsetenv("KIN_FILE_PANEL_ANSWER");
    }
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

// "New" leaves nothing of the project left behind: the reaction editor's export note and
// the stale-DuvAvovi note go, and the "Best fit" switch unticked by the user comes back as a
// new project has it, shown by its check.
TEST_F(LegibleTest, NewProjectClearsTheNotesOfTheProjectLeft) {
    startWithProject();
    screen.send("type=Kin_ExportReactionsTSVSelected filespec='%s/rates.tsv'", screen.root.c_str());
    ASSERT_TRUE(screen.settle());
    ASSERT_EQ(screen.prop("BatchReactionEditStatus", "text"), "Reaction export completed.");
    screentest::fakeBestFit({"k+1", "k-1"});
    gDuvAvoviData.stale = 0;
    if (!shown(screen.widget("normalizeData"))) click("fitOptionsToggle");
    click("normalizeData");
    ASSERT_EQ(screen.prop("duvavoviStatus2", "text"), "Settings have changed since DuvAvovi was computed.");
    ASSERT_TRUE(screentest::bringIntoView(screen, "plotBestModelFit"));
    click("plotBestModelFit");
    ASSERT_EQ(Kin_PlotBestModelFit, 0);
    projectSaved();
    clickWidget(screen.widget("newProject"));
    if (screen.propI("editReactionDlg", "hidden", 1) == 0) clickWidget(screen.widget("reactionCancelButton"));
    ASSERT_TRUE(screen.settle());
    for (const char* note : {"BatchReactionEditStatus", "batchEditDialogStatus", "duvavoviStatus", "duvavoviStatus2",
                             "duvavoviResults", "fitStatus"}) {
        std::string text = screen.prop(note, "text");
        EXPECT_EQ(text.find_first_not_of(' '), std::string::npos) << note << ": \"" << text << "\"";
    }
    EXPECT_EQ(Kin_PlotBestModelFit, 1);
    EXPECT_EQ(screen.propI("plotBestModelFit", "selected"), 1);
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

// Every shown plot panel of the plot area: experiment, repository and DuvAvovi plots.
std::vector<ZUI*> shownPlotPanels() {
    std::vector<ZUI*> panels;
    for (ZUI* z = gPluginPanel->headChild; z; z = z->nextSibling)
        if (shown(z) && z->name && strstr(z->name, "PlotPanel")) panels.push_back(z);
    return panels;
}

// The graph lies inside the plot area, clipped to its rectangle and clear of every plot.
void expectGraphBesideThePlots(ZUI* graph, size_t plots) {
    std::vector<ZUI*> panels = shownPlotPanels();
    EXPECT_EQ(panels.size(), plots);
    Rect g = windowRect(graph), area = windowRect(gPluginPanel);
    EXPECT_GT((g.x1 - g.x0) * (g.y1 - g.y0), 0);
    EXPECT_TRUE(g.x0 >= area.x0 && g.y0 >= area.y0 && g.x1 <= area.x1 + 0.5f && g.y1 <= area.y1 + 0.5f);
    EXPECT_EQ(graph->getI("clipToBounds", 0), 1);
    for (ZUI* p : panels) EXPECT_FALSE(g.meets(windowRect(p))) << "the graph lies over " << p->name;
}

// The mechanism graph has a cell of the plot grid beside the plots; a maximised plot and
// the DuvAvovi view fill the area without it, and "Show model" takes it away and back.
TEST_F(LegibleTest, MechanismGraphHasACellOfItsOwnBesideThePlots) {
    startWithPlots();
    ZUI* graph = screen.widget("Kin_ModelViewFS");
    ASSERT_NE(graph, nullptr);
    ASSERT_TRUE(shown(graph));
    size_t plots = shownPlotPanels().size();
    ASSERT_GE(plots, 1u);
    expectGraphBesideThePlots(graph, plots);

    ZUI* maximise = screen.widget(kinWidgetName("Kin_ExperimentPlot", 0).c_str())->headChild;
    clickWidget(maximise);
    EXPECT_EQ(shownPlotPanels().size(), 1u);
    EXPECT_FALSE(shown(graph)) << "a maximised plot fills the area alone";
    clickWidget(maximise);
    ASSERT_TRUE(shown(graph));
    expectGraphBesideThePlots(graph, plots);

    if (!shown(screen.widget("modelVisual"))) click("toggleModelEditor");
    click("modelVisual");
    EXPECT_FALSE(shown(graph));
    EXPECT_EQ(shownPlotPanels().size(), plots);
    click("modelVisual");
    ASSERT_TRUE(shown(graph));
    expectGraphBesideThePlots(graph, plots);

    if (!shown(screen.widget("viewDuvAvovi"))) click("toggleDuvAvoviEditor");
    click("viewDuvAvovi");
    EXPECT_FALSE(shown(graph)) << "the DuvAvovi view fills the area";
    click("viewDuvAvovi");
    ASSERT_TRUE(shown(graph));
    expectGraphBesideThePlots(graph, plots);
}

// A note set after an edit gets the lines it needs: "Settings have changed since DuvAvovi
// was computed." lies above the threshold row, not over it.
TEST_F(LegibleTest, StaleDuvAvoviNoteLiesAboveTheThresholdRow) {
    startWithProject();
    // DuvAvovi as just computed: no note, laid out empty.
    gDuvAvoviData.stale = 0;
    ZUI* note = screen.widget("duvavoviStatus2");
    ASSERT_NE(note, nullptr);
    note->putS("text", "");
    ZUI::layoutRequest();
    ASSERT_TRUE(screen.settle());
    if (!shown(screen.widget("normalizeData"))) click("fitOptionsToggle");
    click("normalizeData");
    ASSERT_STREQ(note->getS("text", ""), "Settings have changed since DuvAvovi was computed.");
    ASSERT_TRUE(screentest::bringIntoView(screen, "duvavoviStatus2"));
    float tw = 0, th = 0, td = 0;
    zglFontGetDim(note->getS("text", ""), tw, th, td, note->getS("font", "controls"));
    EXPECT_GE(note->h + 0.5f, th) << "the note has its line";
    ZUI* row = note->nextSibling;
    ASSERT_NE(row, nullptr);
    EXPECT_FALSE(windowRect(note).meets(windowRect(row))) << "the note lies over the threshold row";
}

// A cycle's check box has a size the pointer can find, and a picked cycle's colour tag is
// a strip of its own above it: it covers neither the box nor the text.
TEST_F(LegibleTest, CycleColourTagLeavesItsCheckBoxClear) {
    ASSERT_TRUE(screen.start());
    modelClear(1);
    ASSERT_EQ(kSystem.reactionsAddByFullText("A=B\nB=C\nC=A"), 1);
    kSystem.allocParameterInfo(nullptr);
    modelValid = 1;
    kSystemCycles.init(kSystem, 1);
    clearModelUI();
    createModelUI();
    ASSERT_TRUE(screen.settle());
    click("editCycles");
    auto* list = dynamic_cast<ZUIList*>(screen.widget("cyclesList"));
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->items.count, 1);
    ListItem* row = list->items.vec[0];
    ZUI* box = ZUIList::getCheckBox(list, row);
    ASSERT_NE(box, nullptr);
    EXPECT_GE(box->w, 12.f) << "a box the pointer can find";
    EXPECT_GE(box->h, 12.f);
    // A click rebuilds the list: its rows are taken afresh after each.
    if (box->getI("selected", 0)) clickWidget(box);
    ASSERT_FALSE(shown(list->colorTagOf(list->items.vec[0]))) << "an unpicked cycle has no tag";
    clickWidget(ZUIList::getCheckBox(list, list->items.vec[0]));
    row = list->items.vec[0];
    box = ZUIList::getCheckBox(list, row);
    ZUI* tag = list->colorTagOf(row);
    ASSERT_NE(tag, nullptr);
    ASSERT_TRUE(shown(tag)) << "a picked cycle shows its colour";
    EXPECT_NE(tag->getI("panelColor", 0), 0);
    Rect t = windowRect(tag), b = windowRect(box);
    EXPECT_GT((t.x1 - t.x0) * (t.y1 - t.y0), 0);
    EXPECT_FALSE(t.meets(b)) << "the tag lies over the check box";
    EXPECT_EQ(g_pTC->paths.count, 1) << "the click on the box picked the cycle";
    EXPECT_EQ(box->parent->getI("panelColor", 0), 0) << "nothing painted behind the box";
}

// A cycle's row shows its text and its product, the forward rate constants over the
// backward ones around it (2/1 x 3/1 x 1/1 = 6, or 1/6 the other way round), and its name
// keeps a gap from the picked cycle's colour tag.
TEST_F(LegibleTest, CycleRowShowsItsProductApartFromItsTag) {
    ASSERT_TRUE(screen.start());
    modelClear(1);
    ASSERT_EQ(kSystem.reactionsAddByFullText("A=B\nB=C\nC=A"), 1);
    kSystem.allocParameterInfo(nullptr);
    const double rates[] = {2, 1, 3, 1, 1, 1};
    for (int r = 0; r < 6; r++) kSystem.paramSetReactionRate(r, rates[r]);
    modelValid = 1;
    kSystemCycles.init(kSystem, 1);
    clearModelUI();
    createModelUI();
    ASSERT_TRUE(screen.settle());
    if (!shown(screen.widget("editCycles"))) click("toggleModelEditor");
    click("editCycles");
    auto* list = dynamic_cast<ZUIList*>(screen.widget("cyclesList"));
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->items.count, 1);
    ZUI* box = ZUIList::getCheckBox(list, list->items.vec[0]);
    ASSERT_NE(box, nullptr);
    if (!box->getI("selected", 0)) clickWidget(box);
    ListItem* row = list->items.vec[0];
    std::vector<ZUIText*> texts;
    std::vector<ZUI*> stack{row->rowPanel};
    while (!stack.empty()) {
        ZUI* z = stack.back();
        stack.pop_back();
        for (ZUI* c = z->headChild; c; c = c->nextSibling) stack.push_back(c);
        if (auto* t = dynamic_cast<ZUIText*>(z); t && strchr(t->getS("text", ""), '=')) texts.push_back(t);
    }
    ASSERT_EQ(texts.size(), 1u);
    std::string text = texts[0]->getS("text", "");
    bool six = text.size() > 2 && text.compare(text.size() - 2, 2, " 6") == 0;
    bool sixth = text.find(" 0.166667") != std::string::npos;
    EXPECT_TRUE(six || sixth) << text;
    ZUI* tag = list->colorTagOf(row);
    ASSERT_NE(tag, nullptr);
    ASSERT_TRUE(shown(tag));
    EXPECT_GE(windowRect(texts[0]).x0 - windowRect(tag).x1, 3.f) << "the tag touches the name";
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

// The scatter cloud's tick labels stand 11 pixels tall however small the cell, in the
// legend colour: in a frame of window pixels, labels drawn 3 pixels tall grow by 11/3.
TEST_F(LegibleTest, CloudTickLabelsAreElevenPixelsTallInTheLegendColour) {
    ASSERT_TRUE(screen.start());
    {
        PixelProjection pixels;
        EXPECT_NEAR(ZUIPlot3d::legendTextGrowth(FVec3(20, 20, 20), 11), 11 / 3.f, 1e-3);
        EXPECT_FLOAT_EQ(ZUIPlot3d::legendTextGrowth(FVec3(2, 2, 2), 11), 1) << "30-pixel labels stay";
        EXPECT_FLOAT_EQ(ZUIPlot3d::legendTextGrowth(FVec3(20, 20, 20), 0), 1) << "a plot that asks nothing";
    }

    PlotData pd;
    pd.properties.putS("row0", "k+1");
    pd.values.alloc(2, 2, zmatF64);
    ZUI* cloud = createZUIPlotForDuvavovi(&pd, nullptr, 0);
    EXPECT_GE(cloud->getF("legendTextPixels"), 11.f);
    EXPECT_TRUE(cloud->has("gridLegendColor"));
    cloud->die();
}

// A scatter box of three rates, in a small cell and a large one and over ranges whose ticks
// read like "3.1": its names and tick labels keep apart ("k+1" ran into "3.1", the corner
// ticks touched) and stay inside the plot (labels on the right were cut), and each name
// is shown.
struct CloudCase {
    float w, h;
    double lo[3], hi[3];
};
const CloudCase kCloudCases[] = {
    {300, 260, {2.9, 0.5, 1e-3}, {3.3, 1.5, 2e-3}},
    {220, 200, {2.9, 3.0, 3.05}, {3.3, 3.2, 3.15}},
    {520, 420, {0, -12, 100}, {9, 12, 900}},
    {180, 260, {-0.02, 31, 0.001}, {0.02, 33, 0.9}},
};

TEST_F(LegibleTest, CloudNamesAndTicksKeepApartInsideTheirBox) {
    ASSERT_TRUE(screen.start());
    const char* names[3] = {"k+1", "k-1", "k+2"};
    for (const CloudCase& c : kCloudCases) {
        PlotData pd;
        for (int r = 0; r < 3; r++) pd.properties.putS(("row" + std::to_string(r)).c_str(), names[r]);
        pd.values.alloc(3, 8, zmatF64);
        for (int r = 0; r < 3; r++)
            for (int k = 0; k < 8; k++) pd.values.putD(r, k, c.lo[r] + (c.hi[r] - c.lo[r]) * k / 7.);
        ZUIPlot3d* cloud = (ZUIPlot3d*)createZUIPlotForDuvavovi(&pd, "legibleCloud", 0);
        cloud->putI("layoutManual", 1);
        cloud->putS("layoutManual_x", "100");
        cloud->putS("layoutManual_y", "100");
        cloud->putS("layoutManual_w", std::to_string((int)c.w).c_str());
        cloud->putS("layoutManual_h", std::to_string((int)c.h).c_str());
        cloud->attachTo(screen.widget("root"));
        ZUI::layoutRequest();
        ASSERT_TRUE(screen.settle());
        screen.screenshot();
        std::string where = std::to_string((int)c.w) + "x" + std::to_string((int)c.h);
        Rect r = windowRect(cloud);
        const std::vector<ZUIPlot3dLabelBox>& drawn = cloud->drawnLabels;
        EXPECT_GE(drawn.size(), 6u) << where;
        for (size_t i = 0; i < drawn.size(); i++) {
            const ZUIPlot3dLabelBox& a = drawn[i];
            EXPECT_TRUE(a.x0 >= r.x0 && a.x1 <= r.x1 && a.y0 >= r.y0 && a.y1 <= r.y1)
                << where << ": \"" << a.text << "\" leaves the box";
            for (size_t j = i + 1; j < drawn.size(); j++) {
                const ZUIPlot3dLabelBox& b = drawn[j];
                Rect ra{a.x0, a.y0, a.x1, a.y1}, rb{b.x0, b.y0, b.x1, b.y1};
                EXPECT_FALSE(ra.meets(rb))
                    << where << ": \"" << a.text << "\" touches \"" << b.text << "\"";
            }
        }
        for (const char* n : names)
            EXPECT_TRUE(std::any_of(drawn.begin(), drawn.end(), [&](const ZUIPlot3dLabelBox& b) { return b.text == n; }))
                << where << ": no name " << n;
        cloud->die();
        ZUI::layoutRequest();
        ASSERT_TRUE(screen.settle());
    }
}

// The surfaces' cells draw their axis names and ranges no lower than the panel's text: the
// small pair maps of three parameters beside the plots leave them to the large map one
// pair fills, where a name stands at least a panel line high.
TEST_F(LegibleTest, SurfaceCellLabelsAreNoSmallerThanThePanelsText) {
    startWithProject();
    float panelLine = zglFontGetLineH("controls");
    auto labelPx = [](ZUI* cell) { return duvavoviLabelPixels(std::min(cell->w, cell->h) / 2 * 1.6f, 1); };
    screentest::fakeBestFit({"k+1", "k-1", "k+2"});
    gDuvAvoviData.gridsComplete = 1;
    duvavoviViewMode = 1;
    screen.send("type=Kin_viewDuvAvovi display=1");
    ASSERT_TRUE(screen.settle());
    auto* three = dynamic_cast<ZUIMultiPlots*>(screen.widget("Kin_ZUIDuvavovi3D"));
    ASSERT_NE(three, nullptr);
    ASSERT_TRUE(shown(three));
    ASSERT_EQ(three->childCount(), 3);
    for (ZUI* cell = three->headChild; cell; cell = cell->nextSibling) {
        // About 6 pixels once ("k+1" read "<11"): such a cell now draws none.
        EXPECT_LT(labelPx(cell), panelLine) << "a small map: its labels are left out";
        EXPECT_GT(labelPx(cell), 0);
    }
    screen.send("type=Kin_viewDuvAvovi display=0");
    ASSERT_TRUE(screen.settle());
    screentest::fakeBestFit({"k+1", "k-1"});
    gDuvAvoviData.gridsComplete = 1;
    duvavoviViewMode = 2;
    screen.send("type=Kin_viewDuvAvovi display=1");
    ASSERT_TRUE(screen.settle());
    ASSERT_EQ(three->childCount(), 1);
    EXPECT_GE(labelPx(three->headChild), panelLine) << "the large map shows the names";
    screen.send("type=Kin_viewDuvAvovi display=0");
    ASSERT_TRUE(screen.settle());
}

// Four rates give six pair maps: in "small maps" (beside the plots) and "large maps" (the
// whole area) each column names its first parameter under its lowest map and each row its
// second left of its first map, with the grid's range ends where they fit beside the
// name, in the panel's text, outside every map and apart from one another.
TEST_F(LegibleTest, PairMapsNameEveryRowAndColumnInBothModes) {
    startWithProject();
    struct Range {
        const char* name;
        double lo, hi;
        const char *loText, *hiText;
    } ranges[] = {{"k+1", 2.87, 3.21, "2.87", "3.21"},
                  {"k-1", 0.5, 1.5, "0.5", "1.5"},
                  {"k+2", 10, 20, "10", "20"},
                  {"k-2", 0.0767, 0.0812, "0.0767", "0.0812"}};
    float panelLine = zglFontGetLineH("controls");
    for (int mode : {1, 2}) {
        std::string what = mode == 1 ? "small maps" : "large maps";
        screentest::fakeBestFit({"k+1", "k-1", "k+2", "k-2"});
        for (int a = 0; a < 4; a++)
            for (int b = a + 1; b < 4; b++) {
                GridSet* g = new GridSet;
                g->properties.putD("minp1", ranges[a].lo);
                g->properties.putD("maxp1", ranges[a].hi);
                g->properties.putD("minp2", ranges[b].lo);
                g->properties.putD("maxp2", ranges[b].hi);
                gDuvAvoviData.fileGridFitSet(ranges[a].name, ranges[b].name, g);
            }
        gDuvAvoviData.gridsComplete = 1;
        duvavoviViewMode = mode;
        screen.send("type=Kin_viewDuvAvovi display=1");
        ASSERT_TRUE(screen.settle());
        auto* three = dynamic_cast<ZUIMultiPlots*>(screen.widget("Kin_ZUIDuvavovi3D"));
        ASSERT_NE(three, nullptr);
        ASSERT_TRUE(shown(three)) << what;
        ASSERT_EQ(three->childCount(), 6) << what;
        const char* dir = getenv("KIN_SCREENSHOT");
        screen.screenshot(dir ? std::string(dir) + "/pair_maps_mode" + std::to_string(mode) + ".ppm" : "");
        std::vector<DuvavoviAxisText> texts = duvavoviPairAxisTexts(three);
        // Columns name k+1, k-1, k+2 (the first of their pairs), rows k-1, k+2, k-2.
        const std::vector<int> columns = {0, 1, 2}, rows = {1, 2, 3};
        for (int upright : {0, 1})
            for (int k : upright ? rows : columns) {
                const Range& r = ranges[k];
                int n = 0;
                for (const DuvavoviAxisText& x : texts) n += x.upright == upright && x.text == r.name;
                EXPECT_GE(n, 1) << what << ": no \"" << r.name << "\" " << (upright ? "left of a row" : "under a column");
                // Each end as written, or to two significant digits where three do not fit;
                // the small maps' cells are too short for the k-2 row's "0.077 k-2 0.081" in
                // the panel's text: there its ends stand in the cards' small text.
                for (double end : {r.lo, r.hi}) {
                    int found = 0;
                    for (const DuvavoviAxisText& x : texts)
                        found += x.upright == upright && !x.text.empty() && x.text != r.name &&
                                 std::fabs(atof(x.text.c_str()) - end) <= 0.05 * std::fabs(end);
                    EXPECT_GE(found, 1) << what << ": no range end " << end << " for " << r.name;
                }
            }
        for (size_t i = 0; i < texts.size(); i++) {
            const DuvavoviAxisText& t = texts[i];
            Rect box{t.x0, t.y0, t.x1, t.y1};
            // A name in the panel's text; a range end at least in the cards' small text.
            bool isName = false;
            for (const Range& r : ranges) isName = isName || t.text == r.name;
            EXPECT_GE(std::min(t.x1 - t.x0, t.y1 - t.y0), (isName ? panelLine : zglFontGetLineH("verdana8")) - 0.5f)
                << what << " \"" << t.text << "\"";
            EXPECT_TRUE(box.x0 >= 0 && box.y0 >= 0 && box.x1 <= three->w && box.y1 <= three->h)
                << what << ": \"" << t.text << "\" leaves the view";
            for (ZUI* cell = three->headChild; cell; cell = cell->nextSibling) {
                EXPECT_FALSE(box.meets(Rect{cell->x, cell->y, cell->x + cell->w, cell->y + cell->h}))
                    << what << ": \"" << t.text << "\" lies on a map";
            }
            for (size_t j = i + 1; j < texts.size(); j++) {
                EXPECT_FALSE(box.meets(Rect{texts[j].x0, texts[j].y0, texts[j].x1, texts[j].y1}))
                    << what << ": \"" << t.text << "\" meets \"" << texts[j].text << "\"";
            }
        }
        screen.send("type=Kin_viewDuvAvovi display=0");
        ASSERT_TRUE(screen.settle());
    }
    gDuvAvoviData.clear();
}

// Twelve experiments put the plots in narrow cards, three and four a row: each card's
// counts and error sum keep inside it, every number whole: wrapped between words, or, in a
// card too narrow to wrap them, on one line that ends after a whole word and "...".
TEST_F(LegibleTest, NarrowCardsWrapTheirCountsAndErrorSumWhole) {
    ASSERT_TRUE(screen.start());
    screentest::buildModel(12, true);
    clearModelUI();
    createModelUI();
    screen.send("type=Kin_ModelDirty exp=-1");
    ASSERT_TRUE(screen.settle());
    if (!screen.propI("toggleExperimentEditor", "selected")) click("toggleExperimentEditor");
    ASSERT_TRUE(screen.settle());
    int narrow = 0;
    for (int i = 0; i < 12; i++) {
        ZUI* sse = screen.widget(kinWidgetName("Kin_ExperimentPlotSSE", i).c_str());
        ASSERT_NE(sse, nullptr) << i;
        if (!shown(sse)) continue;
        std::string text = sse->getS("text", "");
        ASSERT_FALSE(text.empty()) << i;
        float one = 0, h = 0, d = 0;
        zglFontGetDim(text.c_str(), one, h, d, sse->getS("font", ""));
        if (one > sse->w) narrow++;
        float widest = 0, tall = 0;
        if (auto* line = dynamic_cast<ZUIText*>(sse); line && line->getI("elide", 0)) {
            std::string drawn = line->shownText();
            size_t kept = drawn.size() >= 3 && drawn.compare(drawn.size() - 3, 3, "...") == 0 ? drawn.size() - 3 : drawn.size();
            EXPECT_EQ(text.compare(0, kept, drawn, 0, kept), 0) << i << " \"" << drawn << "\"";
            EXPECT_TRUE(kept == text.size() || text[kept] == ' ') << i << " \"" << drawn << "\" ends inside a word";
            zglFontGetDim(drawn.c_str(), widest, tall, d, sse->getS("font", ""));
        } else {
            sse->printWordWrap(text.c_str(), 0, 0, sse->w, sse->h, &widest, &tall);
        }
        EXPECT_LE(widest, sse->w + 0.5f) << i << " \"" << text << "\" runs past its card";
        EXPECT_LE(tall, sse->h + 0.5f) << i << " \"" << text << "\" loses a line";
        EXPECT_TRUE(windowRect(sse).x1 <= windowRect(sse->parent).x1 + 0.5f) << i;
    }
    EXPECT_GT(narrow, 0) << "no card was narrower than its line: the case is not tested";
}

// The repository's "Self Model" button, pressed with nothing to model, is back in a colour
// its white text reads on.
TEST_F(LegibleTest, SelfModelButtonReadsWhenIdle) {
    startWithProject();
    click("repoSVDSelfModel");
    ZUI* b = screen.widget("repoSVDSelfModel");
    EXPECT_EQ((unsigned)b->getColorI("buttonColor"), KIN_IDLE_BUTTON_COLOR);
    EXPECT_GE(zContrastRatio(b->getColorI("buttonTextColor"), b->getColorI("buttonColor")), ZCONTRAST_MIN);
}

// Every shown push button of the laid-out window shows its whole text: the button draws
// its text centred and cuts it 2 pixels in from the left and 4 from the right edge.
TEST_F(LegibleTest, EveryButtonsTextFitsItsButton) {
    startWithPlots();
    click("fitOptionsToggle");
    int checked = 0;
    for (ZUI* z : unhiddenWidgets(screen.widget("root"))) {
        auto* b = dynamic_cast<ZUIButton*>(z);
        if (!b || dynamic_cast<ZUICheck*>(z) || !shown(z)) continue;
        std::string font = b->getS(b->has("buttonFont") ? "buttonFont" : "font", "");
        std::string text = std::string(b->getText()) + b->keyLabel();
        float tw = 0, th = 0, td = 0;
        zglFontGetDim(text.c_str(), tw, th, td, font.c_str());
        EXPECT_LE(tw, b->w - 8 + 0.5f) << (z->name ? z->name : "?") << " \"" << text << "\" is cut; in "
                                       << (z->parent && z->parent->name ? z->parent->name : "?") << " of width "
                                       << (z->parent ? z->parent->w : 0);
        checked++;
    }
    EXPECT_GT(checked, 20);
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

// A plot's buttons stand clear of its tick labels, the top y label too: the experiment
// plot's y range puts the line 1 a label's height under the top edge, where its label
// lies on it at the buttons' height; with its buttons in a strip above the data, the line
// 1 at the data's top edge, where its label stands on it in the strip.
TEST_F(LegibleTest, PlotButtonsLeaveTheTopYLabelClear) {
    startWithPlots();
    ZUI* plot = screen.widget(kinWidgetName("Kin_ExperimentPlot", 0).c_str());
    ASSERT_NE(plot, nullptr);
    ASSERT_TRUE(shown(plot));
    ASSERT_NE(plot->headChild, nullptr) << "the maximise button";
    ASSERT_GT(plot->h, 4 * plot->headChild->h);
    float top = 0;
    Rect band = windowRect(plot->headChild);
    // A late autoscale or layout of the frame may change the range or the plot's size:
    // the picture counts only when the range held and a label lies at the buttons' height.
    auto labelBesideButtons = [&] {
        for (const GridLabel& l : gridLabels)
            if (l.box.meets(windowRect(plot)) && l.box.y0 < band.y1 && band.y0 < l.box.y1) return true;
        return false;
    };
    for (int attempt = 0; attempt < 5; attempt++) {
        float strip = (float)dynamic_cast<ZUIPlot*>(plot)->computeView(plot->w, plot->h).dataTopPx;
        top = strip > 0 ? 1.f : 1 / (1 - (zglFontGetLineH("controls") + 2) / plot->h);
        plot->putF("y0", 0);
        plot->putF("y1", top);
        plot->putF("scaleY", 1);
        plot->putS("transY", nullptr);
        gridLabels.clear();
        plotGridOutput = {plotGridOutputDefault.lines, recordGridLabel};
        screen.screenshot();
        plotGridOutput = plotGridOutputDefault;
        band = windowRect(plot->headChild);
        if (plot->getF("y0") == 0 && plot->getF("y1") == top && labelBesideButtons()) break;
    }
    ASSERT_EQ(plot->getF("y1"), top);

    Rect p = windowRect(plot);
    int buttons = 0, besideButtons = 0;
    for (ZUI* b = plot->headChild; b; b = b->nextSibling) {
        if (!shown(b)) continue;
        buttons++;
        Rect r = windowRect(b);
        EXPECT_TRUE(r.x0 >= p.x0 && r.x1 <= p.x1 + 0.5f && r.y0 >= p.y0 && r.y1 <= p.y1 + 0.5f)
            << "\"" << b->getS("text", "") << "\" lies outside its plot";
        for (const GridLabel& l : gridLabels) {
            if (!l.box.meets(p)) continue;
            if (l.box.y0 < r.y1 && r.y0 < l.box.y1) besideButtons++;
            EXPECT_FALSE(l.box.meets(r)) << "the label \"" << l.text << "\" lies under \"" << b->getS("text", "")
                                         << "\"";
        }
    }
    EXPECT_GE(buttons, 1);
    EXPECT_GT(besideButtons, 0) << "no label at the buttons' height: the range tests nothing";
}

// The DuvAvovi view row keeps a gap between its controls: "Nonlinear" does not start
// where "Features" ends.
TEST_F(LegibleTest, DuvAvoviViewControlsKeepAGapBetweenThem) {
    startWithProject();
    screentest::fakeBestFit({"k+1", "k-1"});
    if (!shown(screen.widget("viewDuvAvovi"))) click("toggleDuvAvoviEditor");
    click("viewDuvAvovi");
    ZUI* row = screen.widget("duvavoviViewControls");
    ASSERT_NE(row, nullptr);
    ASSERT_TRUE(shown(row));
    ASSERT_TRUE(screentest::bringIntoView(screen, "duvavoviNonlinearMap"));
    int pairs = 0;
    for (ZUI* a = row->headChild; a; a = a->nextSibling) {
        ZUI* b = a->nextSibling;
        if (!b || !shown(a) || !shown(b)) continue;
        Rect ra = windowRect(a), rb = windowRect(b);
        if (rb.y1 <= ra.y0 || ra.y1 <= rb.y0) continue;  // on another line of the row
        EXPECT_GE(rb.x0 - ra.x1, 4.f) << a->name << " and " << b->name;
        pairs++;
    }
    EXPECT_GE(pairs, 1);
    Rect f = windowRect(screen.widget("duvavoviBoundaryFeatures")), n = windowRect(screen.widget("duvavoviNonlinearMap"));
    EXPECT_FALSE(f.meets(n));
    if (f.y0 < n.y1 && n.y0 < f.y1) {
        EXPECT_GE(n.x0 - f.x1, 4.f) << "\"Nonlinear\" against \"Features\"";
    }
}

// The normalized-rates key stands in the margin left of the plots, above the y legend
// "normalized rates": every name whole inside the container and clear of both.
TEST_F(LegibleTest, RatesKeyStandsClearOfTheYLegendAndThePlots) {
    startWithProject();
    ZUIMultiPlots* norm = screentest::showRatesPlot(screen, {"k+1", "k-1", "k+12"});
    ASSERT_NE(norm, nullptr);
    ASSERT_TRUE(shown(norm));
    ASSERT_GE(norm->childCount(), 1);
    screen.screenshot();
    // The y legend runs upwards from where its drawing says it began.
    Rect area = windowRect(norm);
    float lineH = zglFontGetLineH("controls");
    float along = norm->getF("ytext_x"), across = norm->getF("ytext_y"), length = norm->getF("ytext_w");
    ASSERT_GT(length, 0);
    Rect legend{area.x0 - across - lineH, area.y0 + along, area.x0 - across, area.y0 + along + length};
    std::vector<RatesKeyLine> key = normalizedPlotRatesKey(norm);
    ASSERT_EQ(key.size(), 3u);
    for (const RatesKeyLine& k : key) {
        Rect r{area.x0 + k.x, area.y0 + k.y, area.x0 + k.x + k.w, area.y0 + k.y + k.h};
        EXPECT_TRUE(r.x0 >= area.x0 && r.x1 <= area.x1 && r.y0 >= area.y0 && r.y1 <= area.y1) << k.text;
        EXPECT_FALSE(r.meets(legend)) << k.text << " touches the y legend";
        for (ZUI* plot = norm->headChild; plot; plot = plot->nextSibling)
            EXPECT_FALSE(r.meets(windowRect(plot))) << k.text << " lies over a plot";
    }
}

// The import mapper, opened by the repository's "Import Traces" on a chosen file: every
// text it shows reads on the ground it is drawn on (its own cell's or the dialog's).
TEST_F(LegibleTest, ImportMapperTextsReadOnTheirGround) {
    startWithProject();
    ASSERT_NO_FATAL_FAILURE(openImportMapper("mapped.txt", "Time\tB\tSigma\n0\t0.1\t0.005\n1\t0.2\t0.005\n2\t0.3\t0.005\n"));
    ZUI* dialog = screen.widget("importMapperDlg2");
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(shown(dialog));
    ASSERT_EQ(screen.prop("importResultDatapoints2", "text"), "Result Datapoints: 3");
    auto ground = [](ZUI* z) {
        for (ZUI* a = z; a; a = a->parent)
            if (a->has("panelColor") && (a->getColorI("panelColor") & 0xFF) == 0xFF) return (unsigned)a->getColorI("panelColor");
        return 0u;
    };
    int checked = 0;
    for (ZUI* z : unhiddenWidgets(dialog)) {
        const char* key = dynamic_cast<ZUITextEditor*>(z) ? "textEditTextColor" : dynamic_cast<ZUIText*>(z) ? "textColor" : nullptr;
        if (!key || !*z->getS("text", "")) continue;
        unsigned fg = z->getColorI(key), bg = ground(z);
        EXPECT_GE(zContrastRatio(fg, bg), ZCONTRAST_MIN)
            << (z->name ? z->name : "?") << " \"" << z->getS("text", "") << "\" " << std::hex << fg << " on " << bg;
        checked++;
    }
    EXPECT_GT(checked, 10);
}

// The mapper's averaging count as the user types it: the field is wide enough for the
// count, and a finished edit recounts the points the import will give.
TEST_F(LegibleTest, ImportMapperAveragingIsShownWholeAndRecounted) {
    startWithProject();
    std::string lines = "Time\tB\tSigma\n";
    for (int i = 0; i < 31; i++) lines += std::to_string(i) + "\t0.1\t0.005\n";
    ASSERT_NO_FATAL_FAILURE(openImportMapper("averaged.txt", lines));
    ASSERT_EQ(screen.prop("importResultDatapoints2", "text"), "Result Datapoints: 31");
    ZUI* count = screen.widget("importAvgN2");
    ASSERT_NE(count, nullptr);
    clickWidget(count);
    ZUI* editor = count->headChild;
    ASSERT_NE(editor, nullptr);
    ASSERT_FALSE(editor->hidden);
    screen.send("%s text=10", editor->getS("sendMsg", ""));
    ASSERT_TRUE(screen.settle());
    EXPECT_EQ(count->getI("val", 0), 10);
    EXPECT_EQ(screen.prop("importResultDatapoints2", "text"), "Result Datapoints: 4");
    float w = 0, h = 0, d = 0;
    zglFontGetDim("1000", w, h, d, count->getS("font", "controls"));
    EXPECT_GE(count->w, w);
    for (const char* field : {"importTimeOffset2", "importWavelen2"}) {
        zglFontGetDim("632.8", w, h, d, "controls");
        EXPECT_GE(screen.widget(field)->w, w) << field;
    }
}

// The free text above a file's data (an instrument's header) is shown line by line, its
// tabs opened, and no more of it than leaves the table and the Import button in the
// dialog; the import keeps all of it.
TEST_F(LegibleTest, ImportMapperShowsTheFilesHeaderLineByLineAndKeepsItsButtons) {
    startWithProject();
    std::string header = "Sample: lysozyme 2 uM\nDate: 2026-12-01\tbuffer: HEPES\n" + std::string(300, 'x') + "\n";
    for (int i = 1; i <= 12; i++) header += "channel " + std::to_string(i) + " gain 1.0\n";
    std::string lines = header + "Time\tB\n";
    for (int i = 0; i < 20; i++) lines += std::to_string(i) + "\t0.1\n";
    ASSERT_NO_FATAL_FAILURE(openImportMapper("headed.txt", lines));
    ZUI* dialog = screen.widget("importMapperDlg2");
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(shown(dialog));
    EXPECT_EQ(std::string(dialog->getS("headerText", "")), header);
    ZUI* text = screen.widget("headerText");
    ASSERT_NE(text, nullptr);
    std::string seen = text->getS("text", "");
    EXPECT_EQ(seen.find("Sample: lysozyme 2 uM\nDate: 2026-12-01    buffer: HEPES\n" + std::string(100, 'x') + "...\nchannel 1 gain 1.0\n"), 0u) << seen;
    EXPECT_NE(seen.find("channel 5 gain 1.0\n... and 7 more lines"), std::string::npos) << seen;
    EXPECT_EQ(std::count(seen.begin(), seen.end(), '\n'), 8) << seen;
    EXPECT_GE(text->h, 8 * zglFontGetLineH(text->getS("font", ""))) << "the header's lines stand one under the other";
    Rect inside = windowRect(dialog);
    for (const char* name : {"importDynamicTablePanel2", "mapperImportButton2"}) {
        ZUI* z = screen.widget(name);
        ASSERT_NE(z, nullptr) << name;
        ASSERT_TRUE(shown(z)) << name;
        Rect r = windowRect(z);
        EXPECT_TRUE(r.x0 >= inside.x0 && r.x1 <= inside.x1 && r.y0 >= inside.y0 && r.y1 <= inside.y1) << name;
        EXPECT_FALSE(r.meets(windowRect(text))) << name << " lies under the header";
    }
}

// A file with more columns than the dialog is wide (a spectrometer's channels): every
// column keeps the width its values need, the note under the table says how to reach the
// rest, and a right-button drag moves the table sideways to the last column.
TEST_F(LegibleTest, ImportMapperOfAWideFileKeepsItsColumnsApartAndScrollsSideways) {
    startWithProject();
    const int columns = 60;
    std::string lines = "time";
    for (int c = 1; c < columns; c++) lines += "\tch" + std::to_string(c);
    lines += "\n";
    for (int r = 0; r < 10; r++) {
        lines += std::to_string(r);
        for (int c = 1; c < columns; c++) lines += "\t0.123456";
        lines += "\n";
    }
    ASSERT_NO_FATAL_FAILURE(openImportMapper("wide.txt", lines));
    ZUI* table = screen.widget("importDynamicTablePanel2");
    ASSERT_NE(table, nullptr);
    ASSERT_TRUE(shown(screen.widget("dragHorizontal")));
    float w = 0, h = 0, d = 0;
    zglFontGetDim("0.123456", w, h, d, "controls");
    auto cell = [&](const char* stem, int c) { return screen.widget((stem + std::to_string(c)).c_str()); };
    for (int c = 0; c + 1 < columns; c++) {
        ASSERT_NE(cell("ImportName", c), nullptr) << c;
        Rect here = windowRect(cell("ImportName", c)), next = windowRect(cell("ImportName", c + 1));
        EXPECT_GE(here.x1 - here.x0, w) << "column " << c;
        EXPECT_LE(here.x1, next.x0 + 0.5f) << "columns " << c << " and " << c + 1 << " overlap";
    }
    Rect view = windowRect(table);
    EXPECT_GT(windowRect(cell("ImportName", columns - 1)).x0, view.x1) << "the last column starts out of sight";
    float y = (view.y0 + view.y1) / 2;
    float lastNameW = 0;
    zglFontGetDim(("ch" + std::to_string(columns - 1)).c_str(), lastNameW, h, d, "controls");
    auto lastNameShown = [&] {
        Rect last = windowRect(cell("ImportName", columns - 1));
        return last.x0 >= view.x0 && last.x0 + lastNameW <= view.x1;
    };
    for (int i = 0; i < 20 && !lastNameShown(); i++) {
        mouse("MouseClick", 'R', "D", view.x1 - 5, y);
        ASSERT_TRUE(screen.settle());
        mouse("MouseMove", 'R', "D", view.x0 + 5, y);
        ASSERT_TRUE(screen.settle());
        mouse("MouseClick", 'R', "U", view.x0 + 5, y);
        ASSERT_TRUE(screen.settle());
    }
    EXPECT_TRUE(lastNameShown()) << "the last column is reached";
}

// Every panel placed on its own over the window (the dialogs, the boxes, the floating
// lists) has an opaque ground: nothing drawn under it shows between its rows.
TEST_F(LegibleTest, EveryDialogHasAnOpaqueGround) {
    startWithProject();
    ZUI* root = ZUI::zuiFindByName("root");
    ASSERT_NE(root, nullptr);
    int checked = 0;
    std::vector<ZUI*> stack{root};
    while (!stack.empty()) {
        ZUI* z = stack.back();
        stack.pop_back();
        for (ZUI* c = z->headChild; c; c = c->nextSibling) stack.push_back(c);
        if (!dynamic_cast<ZUIPanel*>(z) || !z->getI("layoutManual", 0) || !z->has("panelColor")) continue;
        if (dynamic_cast<ZUIFPSGraph*>(z)) continue;  // the frame-rate overlay, a developer's tool
        unsigned alpha = (unsigned)z->getColorI("panelColor") & 0xFF;
        if (alpha == 0) continue;  // a frame for its children, not a ground
        EXPECT_EQ(alpha, 0xFFu) << (z->name ? z->name : "?");
        checked++;
    }
    EXPECT_GT(checked, 15);
}

// Every control of the DuvAvovi view rows (the buttons, and the surfaces' checks below
// them) has its whole width and lies inside the framed DuvAvovi section with a few pixels
// to spare on either side, in the default window.
TEST_F(LegibleTest, DuvAvoviViewRowLiesInsideThePanel) {
    startWithProject();
    screentest::fakeBestFit({"k+1", "k-1"});
    if (!shown(screen.widget("viewDuvAvovi"))) click("toggleDuvAvoviEditor");
    click("viewDuvAvovi");
    ZUI* section = screen.widget("duvavoviContainerPanel");
    ASSERT_NE(section, nullptr);
    ASSERT_GE(section->getI("panelFrame", 0), 1);
    const float spare = 3;
    int controls = 0;
    for (const char* name : {"duvavoviViewControls", "duvavoviViewOptions"}) {
        ZUI* row = screen.widget(name);
        ASSERT_NE(row, nullptr) << name;
        ASSERT_TRUE(shown(row)) << name;
        ASSERT_TRUE(row->isMyAncestor(section)) << name;
        ASSERT_TRUE(screentest::bringIntoView(screen, name));
        Rect inside = windowRect(section);
        inside.x0 += section->getI("panelFrame", 0);
        inside.x1 -= section->getI("panelFrame", 0);
        for (ZUI* z = row->headChild; z; z = z->nextSibling) {
            if (!shown(z)) continue;
            float w = 0, h = 0;
            z->layoutQueryNonContainer(1e6f, 1e6f, 0, 0, w, h, 1);
            EXPECT_GE(z->w + 0.5f, w) << z->name << " is narrower than it needs";
            Rect r = windowRect(z);
            EXPECT_GE(r.x0, inside.x0 + spare) << z->name << " at the section's left edge";
            EXPECT_LE(r.x1, inside.x1 - spare) << z->name << " at the section's right edge";
            controls++;
        }
    }
    EXPECT_EQ(controls, 7);
}

}  // namespace
