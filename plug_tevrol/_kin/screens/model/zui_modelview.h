// zui_modelview.h: ZUIModelView, the mechanism graph of the live model: a box per species
// and per ligand occurrence, a pair of parallel arrows per reversible reaction, reaction
// numbers and fit icons, mouse-over highlighting mirrored in the rate table; its layouts,
// saved positions, node dragging, panning and rate adjustment by dragging on an arrow.
//
// Sections:
//   Geometry helpers - box extents, boundary points, icon texture cells (zui_modelview.cpp)
//   ZUIModelView     - drawing, hit tests (zui_modelview.cpp); layouts, messages and
//                      dragging (zui_modelview_layout.cpp)
//
// Node positions live in kSystem's viewInfo ("state%d-x", "state%d-y", "stateTransX",
// "stateTransY", by name "state%s-x", "state%s-y"), so a mechanism reopens as it was left.
// The pan stored there is the user's; keeping the drawing on screen adds an offset of the
// view's own ("nudgeX", "nudgeY"), so opening a project never changes what it saves.
// The view has a cell of the plot grid: its "scale" (at most 40 pixels per world unit) is
// its own too, chosen so the whole drawing fits the cell after a layout, at creation and
// whenever the cell changes size.
// Main thread only, like every widget.
#pragma once

#include <vector>

#include "kin_propertygraph.h"
#include "zui.h"
#include "zvec.h"

// ---------------------------------------------------------------------------
// Geometry helpers
// ---------------------------------------------------------------------------

// Inner and outer half extents of a node box from the text's half extent (world units).
void modelViewBoxHalfExtents(float half, int ligand, float& inner, float& outer);
// Where the segment from centre to target leaves the box centre +- half (top, right,
// bottom, left in that order); the centre when target lies inside.
FVec2 modelViewBoundaryPoint(FVec2 centre, FVec2 half, FVec2 target);
// Texture columns of the fit icon of link group g (3/128 of the texture each); groups
// past the selector's last letter use that letter, so no coordinate leaves the texture.
void modelViewIconTexU(int group, float& u0, float& u1);
// Spacing of the parallel arrows of one reaction; a further reaction between the same
// two species runs on a lane further out.
const float kModelViewArrowOffset = 0.07f;
// Room kept free between the drawing and its cell's edges when it is fitted (pixels), and
// the scales (pixels per world unit) a fit chooses from.
const float kModelViewCellMargin = 6;
const float kModelViewMaxScale = 40;
const float kModelViewMinScale = 4;
// Free room between a ligand's box and the arrow it belongs to (world units).
const float kModelViewLigandGap = 0.12f;
// Whether the segment a-b meets the box lo-hi (its edges included).
int modelViewSegmentMeetsBox(FVec2 a, FVec2 b, FVec2 lo, FVec2 hi);
// The rate field shown while a rate is dragged on its arrow.
const char* const kModelViewRateEditor = "Kin_ModelViewRateEditor";

// ---------------------------------------------------------------------------
// ZUIModelView
// ---------------------------------------------------------------------------

class ZUIModelView : public ZUI {
  public:
    ZUI_CLASS_CREATE(ZUIModelView)
    ZUIModelView(const char* className, const char* superName);
    ZUIModelView(const ZUIModelView& proto);
    ~ZUIModelView() override;

    void render() override;
    void factoryInit() override;
    void update() override;
    void handleMsg(ZHashTable* msg) override;

    KinPropertyGraph* modelGraph;   // owned
    ZUI* dragValueEditor;           // made on first use, kept for reuse
    int dragValueEditorAttached;    // a child of the view (and deleted with it)

    // A reaction the graph cannot hold: a second ligand-free reaction between two
    // species that already have an edge pair. The view draws it on a lane of its own.
    struct ExtraEdge {
        ZHashTable* from;
        ZHashTable* to;
        ZHashTable* edge;   // owned; the same keys as a graph edge
        int lane;           // 1, 2, ... outwards from the graph's own pair
    };
    std::vector<ExtraEdge> extraEdges;

    // Geometry
    void updateNodeBoundaries();
    void layoutEdgesAndLigands();
    void computeEdgeLayoutCoordinates(int from, int to, int forward);
    FVec2 nodeBoundaryIntersect(FVec2 target, int node);
    // Hit tests and highlighting
    void highlightMousedItem();
    ZHashTable* findMouseOverReaction();
    ZHashTable* findMouseOverReagent();
    // The same two tests at a world point.
    ZHashTable* reactionAt(FVec2 p);
    ZHashTable* reagentAt(FVec2 p);
    void hilightModelPanelReactionRate(int reactionIndex);
    void hilightGraphEdgeForReaction(int reactionIndex);
    // Positions
    FVec2 getNodePos(int node);
    void putNodePos(int node, FVec2 p);
    void getNodeRect(int node, FRect& r);
    // The translation the drawing is shown with: the stored pan plus the view's nudge.
    FVec2 pan();
    FVec2 winToModelCoords(float x, float y);
    FVec2 modelToWinCoords(FVec2 p, FVec2 size, FVec2 offset);
    int vertexIndex(ZHashTable* v);
    // Layouts and dragging
    void layoutDefault();
    int speciesFormAChain();
    // Shared start of the automatic layouts: -1 (traced) when there is nothing to lay out,
    // else the species count, with count the graph's vertex count.
    int layoutBegin(const char* which, int& count);
    void layoutLinear();
    void layoutCircular();
    void layoutRecenter();
    void layoutNudgeOnscreen();
    // Fits the drawing to the view's cell: the largest scale up to 40 at which it fits,
    // then centred (centre 1, after a layout) or moved no more than needed to lie inside.
    void fitToCell(int centre);
    // 1 when an arrow runs through a box other than its two ends', or two boxes meet.
    int layoutClashes();
    // The first clash: the arrow from vertex a to vertex b runs through vertex c's box, or
    // (b = -1) the boxes of a and c meet. 0 when there is none.
    int findClash(int& a, int& b, int& c);
    // Moves species off the arrows that run through them and apart where boxes meet, a
    // bounded number of times; 1 when the drawing comes out clear.
    int layoutRepairClashes();
    // The pixel box about the world origin of every node box and arrow at the current
    // scale; 0 when there is nothing to draw.
    int drawingBox(float& x0, float& y0, float& x1, float& y1);
    void saveNodePosByName();
    void restoreNodePosByName();
    void layoutRestoreUnlessItClashes();
    FVec2 findSnapToNeighborPos(FVec2 pos, int node);
    // p moved so that node's box lies inside the view's cell as it is shown now.
    FVec2 keptInCell(int node, FVec2 p);
    void startDragLayout(ZHashTable* msg);
    void updateDragLayout(ZHashTable* msg);
    void stopDragLayout(ZHashTable* msg);
    void startDragValueAdjust(ZHashTable* msg);
    void initDragValueZUI(int kind, int rateIndex);
    void stopDragValueAdjust();

    static ZUIModelView templateCopy;

  private:
    void buildExtraEdges();
    void freeExtraEdges();
    void edgeGeometry(ZHashTable* edge, ZHashTable* a, ZHashTable* b, int forward, int lane);
    void renderArrow(ZHashTable* edge);
    void renderFitIcon(ZHashTable* edge);
    void renderLabels();
    void renderReactionNumbers();
    int isSpeciesNode(ZHashTable* v);
    void viewSize(float& pw, float& ph);
    // Removes the stored pan and the nudge: the layouts leave the drawing centred.
    void dropPan();
    void applyScale(float s);
    void layoutLine(int vertical);
    // Each ligand beside the middle of its arrow, its box clear of the arrow.
    void placeLigands();
};
