// The mechanism graph in its cell of the plot grid, in the default 1024x700 window with one,
// two and three columns of plots: "Reset Layout", "Recenter", a cell that shrinks as
// experiments are added and a species added in the reaction editor all leave every box
// inside the cell and no arrow running through a box other than its own two ends'.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "_kin.h"
#include "cpui.h"
#include "cpui_project.h"
#include "kin_loadsave.h"
#include "kin_options.h"
#include "kin_system.h"
#include "screen_harness.h"
#include "screen_pointer.h"
#include "zmsg.h"
#include "zui.h"
#include "zui_modelview.h"

namespace {

using screentest::Rect;
using screentest::shown;
using screentest::windowRect;

// Experiments that give the grid (experiment plots and the graph) 1, 2 and 3 columns.
struct Grid {
    int columns, experiments;
};
const Grid kGrids[] = {{1, 1}, {2, 3}, {3, 6}};

const char* const kMechanisms[] = {
    "A=B\nB=C",                                            // a chain: one row
    "A=B\nB=C\nC=A",                                       // a ring of three
    "A+L=B\nB=C\nC=D+M\nD=A",                              // ligands beside their arrows
    "E+S=ES\nES=E+P",                                      // an enzyme's cycle
    "Reactant=Intermediate\nIntermediate=Product",          // long names
    // a ring of twelve whose chords pass the species between their ends
    "P1=P2\nP2=P3\nP3=P4\nP4=P5\nP5=P6\nP6=P7\nP7=P8\nP8=P9\nP9=P10\nP10=P11\nP11=P12\nP12=P1\nP1=P3\nP5=P7",
};

class GraphCellTest : public ScreenTest {
  protected:
    // Replaces the project by mechanism in n experiments, their plots shown.
    void build(const char* mechanism, int n) {
        modelClear(1);
        projectOptions.clear();
        setDefaultProjectOptions(1, 0);
        ASSERT_EQ(kSystem.reactionsAddByFullText(mechanism), 1) << mechanism;
        for (int i = 0; i < n; i++) {
            KineticExperiment* e = kSystem.newExperiment();
            ASSERT_NE(e, nullptr);
            e->mixstepSetDuration(0, 1);
        }
        kSystem.allocParameterInfo(nullptr);
        kSystem.compile();
        renameExperiments(kSystem);
        modelValid = 1;
        clearModelUI();
        createModelUI();
        ASSERT_TRUE(screen.settle());
        if (!screen.propI("toggleExperimentEditor", "selected")) click("toggleExperimentEditor");
        ASSERT_TRUE(screen.settle());
    }
    void click(const char* name) { screentest::clickNamed(screen, name); }
    ZUIModelView* view() { return dynamic_cast<ZUIModelView*>(screen.widget("Kin_ModelViewFS")); }
};

// A node's box in window pixels.
Rect boxOf(ZUIModelView* v, int node) {
    FRect r;
    v->getNodeRect(node, r);
    Rect cell = windowRect(v);
    float s = v->getF("scale", 40);
    FVec2 t = v->pan();
    float ox = cell.x0 + v->w / 2 + t.x, oy = cell.y0 + v->h / 2 + t.y;
    return Rect{ox + s * r.x, oy + s * r.y, ox + s * (r.x + r.w), oy + s * (r.y + r.h)};
}

FVec2 windowPoint(ZUIModelView* v, ZHashTable* e, const char* kx, const char* ky) {
    Rect cell = windowRect(v);
    float s = v->getF("scale", 40);
    FVec2 t = v->pan();
    return FVec2(cell.x0 + v->w / 2 + t.x + s * e->getF(kx, 0), cell.y0 + v->h / 2 + t.y + s * e->getF(ky, 0));
}

// The graph is shown in a cell of a grid of the given columns; every box lies inside it,
// and no arrow, walked in steps of a tenth of a pixel, enters a box but its two ends'.
void expectGraphInsideItsCell(ZUIModelView* v, int columns, const std::string& what) {
    ASSERT_TRUE(shown(v)) << what;
    Rect cell = windowRect(v), area = windowRect(gPluginPanel);
    EXPECT_NEAR(cell.x1 - cell.x0, (area.x1 - area.x0) / columns, 1.0f) << what << ": not a cell of " << columns;
    KinPropertyGraph* g = v->modelGraph;
    ASSERT_NE(g, nullptr);
    std::vector<int> nodes;
    for (int i = 0; i < g->vertices.count; i++)
        if (!g->vertices.vec[i]->getI("edgeNode", 0)) nodes.push_back(i);
    ASSERT_FALSE(nodes.empty()) << what;
    for (int i : nodes) {
        Rect b = boxOf(v, i);
        EXPECT_TRUE(b.x0 >= cell.x0 - 0.5f && b.x1 <= cell.x1 + 0.5f && b.y0 >= cell.y0 - 0.5f && b.y1 <= cell.y1 + 0.5f)
            << what << ": " << g->vertices.vec[i]->getS("name", "") << " lies outside its cell";
    }
    auto walk = [&](ZHashTable* e, ZHashTable* from, ZHashTable* to) {
        FVec2 p = windowPoint(v, e, "x0", "y0"), q = windowPoint(v, e, "x1", "y1");
        float len = std::hypot(q.x - p.x, q.y - p.y);
        int steps = std::max(1, (int)(len * 10));
        for (int i : nodes) {
            ZHashTable* n = g->vertices.vec[i];
            if (n == from || n == to) continue;
            Rect b = boxOf(v, i);
            for (int k = 0; k <= steps; k++) {
                float t = (float)k / (float)steps, x = p.x + t * (q.x - p.x), y = p.y + t * (q.y - p.y);
                if (x > b.x0 && x < b.x1 && y > b.y0 && y < b.y1) {
                    ADD_FAILURE() << what << ": the arrow " << from->getS("name", "") << " -> " << to->getS("name", "")
                                  << " runs through " << n->getS("name", "");
                    return;
                }
            }
        }
    };
    int arrows = 0;
    for (int i = 0; i < g->vertices.count; i++) {
        ZHashTable* a = g->vertices.vec[i];
        if (a->getI("edgeNode", 0)) continue;
        ZHashTableList* next = g->successors(a);
        for (int j = 0; next && j < next->count; j++) {
            if (next->vec[j]->getI("edgeNode", 0)) continue;
            walk(g->getEdge(a, next->vec[j]), a, next->vec[j]);
            arrows++;
        }
    }
    for (ZUIModelView::ExtraEdge& x : v->extraEdges) walk(x.edge, x.from, x.to);
    EXPECT_GT(arrows, 0) << what;
}

std::string caseName(const char* mechanism, int columns) {
    std::string m = mechanism;
    for (char& c : m)
        if (c == '\n') c = ';';
    return m + " in " + std::to_string(columns) + " column(s)";
}

}  // namespace

// "Reset Layout" lays every mechanism out inside its cell, in every grid.
TEST_F(GraphCellTest, ResetLayoutFitsTheGraphInItsCellInEveryGrid) {
    ASSERT_TRUE(screen.start());
    for (const Grid& grid : kGrids)
        for (const char* mechanism : kMechanisms) {
            build(mechanism, grid.experiments);
            ASSERT_NE(view(), nullptr);
            click("resetLayout");
            expectGraphInsideItsCell(view(), grid.columns, caseName(mechanism, grid.columns));
        }
}

// A species dragged far off and the view panned away: "Recenter" brings the whole graph
// back into its cell.
TEST_F(GraphCellTest, RecenterBringsAMovedGraphBackIntoItsCell) {
    ASSERT_TRUE(screen.start());
    for (const Grid& grid : kGrids) {
        build("A=B\nB=C\nC=D", grid.experiments);
        ZUIModelView* v = view();
        ASSERT_NE(v, nullptr);
        click("resetLayout");
        v->putNodePos(0, FVec2(8, -5));
        kSystem.viewInfo.putF("stateTransX", 300);
        click("modelLayoutRecenter");
        expectGraphInsideItsCell(v, grid.columns, caseName("A=B\nB=C\nC=D", grid.columns));
    }
}

// The grid gains columns as experiments are copied: the graph laid out in the large cell
// of one column shrinks with its cell.
TEST_F(GraphCellTest, GraphFollowsItsCellAsExperimentsAreAdded) {
    ASSERT_TRUE(screen.start());
    build("A=B\nB=C\nC=D\nD=E", 1);
    click("resetLayout");
    expectGraphInsideItsCell(view(), 1, "one experiment");
    for (const Grid& grid : kGrids) {
        while (kSystem.experiments.count < grid.experiments) click("copyExp");
        ASSERT_TRUE(screen.settle());
        expectGraphInsideItsCell(view(), grid.columns, std::to_string(grid.experiments) + " experiments");
    }
}

// The reaction editor adds a species to a chain, then closes it to a ring: the new species
// lands inside the cell, and the ring is not left on the chain's line with its closing
// arrow through the middle species.
TEST_F(GraphCellTest, ReactionEditorPlacesNewSpeciesInsideTheCell) {
    ASSERT_TRUE(screen.start());
    for (const Grid& grid : kGrids) {
        build("A=B", grid.experiments);
        click("resetLayout");
        for (const char* text : {"A = B\nB = C", "A = B\nB = C\nC = A"}) {
            click("editReactionsButton");
            ASSERT_EQ(screen.propI("editReactionDlg", "hidden"), 0);
            screen.send("type=ZUITextEditor_SetText text='%s' toZUI=reactionText", text);
            screen.send("type=Kin_ReactionsChanged text='%s'", text);
            ASSERT_TRUE(screen.settle());
            ASSERT_EQ(screen.propI("reactionUpdateButton", "disabled"), 0);
            click("reactionUpdateButton");
            ASSERT_TRUE(screen.settle());
            ASSERT_NE(view(), nullptr);
            expectGraphInsideItsCell(view(), grid.columns, caseName(text, grid.columns));
        }
    }
}

// A species pressed on, dragged and let go with the mouse as the window sends it: inside
// the cell it lands where it is let go; dragged past the cell's top (over the experiment
// plot) it stops at the edge, shown whole, rather than vanish under the plot. The position
// is the project's: the unsaved question follows it.
TEST_F(GraphCellTest, ADraggedSpeciesStaysShownInItsCell) {
    ASSERT_TRUE(screen.start());
    build("A=B\nB=C", 1);
    click("resetLayout");
    ZUIModelView* v = view();
    ASSERT_NE(v, nullptr);
    std::string p = screen.dir.file("drag.mec");
    screen.send("type=Kin_Save filespec='%s'", escapeQuotes(p.c_str(), 1));
    ASSERT_TRUE(screen.settle());
    ASSERT_EQ(projectUnsaved(), 0);
    Rect cell = windowRect(v);
    // The pointer's motion goes out at the frame after it moved: one more frame sends it.
    auto drag = [&](int node, float x1, float y1) {
        Rect b = boxOf(v, node);
        float x = (b.x0 + b.x1) / 2, y = (b.y0 + b.y1) / 2;
        screentest::mouse(screen, "MouseMove", 'L', "U", x, y);
        ASSERT_TRUE(screen.settle());
        screentest::mouse(screen, "MouseClick", 'L', "D", x, y);
        ASSERT_TRUE(screen.settle());
        ASSERT_EQ(v->getI("moving-state", -1), node);
        for (int k = 1; k <= 4; k++) {
            screentest::mouse(screen, "MouseMove", 'L', "D", x + (x1 - x) * k / 4, y + (y1 - y) * k / 4);
            ASSERT_TRUE(screen.settle());
            screen.frame();
        }
        screentest::mouse(screen, "MouseClick", 'L', "U", x1, y1);
        ASSERT_TRUE(screen.settle());
        EXPECT_EQ(v->getI("moving-state", 0), -1);
    };
    // B to below and right of where it was, within the cell and clear of A and C.
    Rect b = boxOf(v, 1);
    float x1 = (b.x0 + b.x1) / 2 + 30, y1 = (b.y0 + cell.y0) / 2;
    drag(1, x1, y1);
    Rect after = boxOf(v, 1);
    EXPECT_NEAR((after.x0 + after.x1) / 2, x1, 1.0f);
    EXPECT_NEAR((after.y0 + after.y1) / 2, y1, 1.0f);
    EXPECT_EQ(projectUnsaved(), 1);
    // C far above the cell's top, into the experiment plot: it stops at the edge.
    Rect c = boxOf(v, 2);
    float cx = (c.x0 + c.x1) / 2;
    drag(2, cx, cell.y1 + 150);
    after = boxOf(v, 2);
    EXPECT_NEAR(after.y1, cell.y1 - kModelViewCellMargin, 1.0f);
    EXPECT_NEAR((after.x0 + after.x1) / 2, cx, 1.0f);
    expectGraphInsideItsCell(v, 1, "after the drags");
    // Saved, it reopens where it was let go.
    FVec2 at = v->getNodePos(2);
    screen.send("type=Kin_Save filespec='%s'", escapeQuotes(p.c_str(), 1));
    ASSERT_TRUE(screen.settle());
    EXPECT_EQ(projectUnsaved(), 0);
    screen.send("type=Kin_Open filespec='%s'", escapeQuotes(p.c_str(), 1));
    ASSERT_TRUE(screen.settle());
    v = view();
    ASSERT_NE(v, nullptr);
    EXPECT_NEAR(v->getNodePos(2).x, at.x, 1e-4);
    EXPECT_NEAR(v->getNodePos(2).y, at.y, 1e-4);
}
