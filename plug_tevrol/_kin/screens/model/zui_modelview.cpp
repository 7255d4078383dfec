// zui_modelview.cpp: the mechanism graph widget: its graph, node boxes, arrow geometry,
// drawing and hit tests.
#include "zui_modelview.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "_kin.h"
#include "dlg_freeenergy.h"
#include "kin_modelgraph.h"
#include "kin_tuning.h"
#include "kineticbase.h"
#include "tbutil_plotcolors.h"
#include "ui_colors.h"
#include "zcontrast.h"
#include "zglfont.h"
#include "zgltools.h"
#include "zmousemsg_glfw3.h"
#include "zplatform.h"

ZUIModelView ZUIModelView::templateCopy("ZUIModelView", "ZUI");
static ZUIListen listenZUIModelView("ZUIModelView", "ZUIMouseClickOn ZUIExclusiveMouseDrag ZUIMouseReleaseDrag ZUIModelView_StopDragValueAdjust ZUIModelView_Update Kin_ModelSavePos Kin_ModelLayoutDefault Kin_ModelLayoutLinear Kin_ModelLayoutCircular Kin_ModelLayoutRecenter ZUIModelView_NudgeOnscreen");

namespace {

// Compared with the raw cross product, which grows with the lengths of both segments, so it is no
// pure angle limit. It also catches segments of no length.
const float kParallelEpsilon = 1.1920929e-7f;
const float kIconCell = 0.0234375f;  // one letter of the link-group texture: 3/128
const int kIconLastCell = 27;        // 28 states: free, fixed and the user groups 2..27

FVec2 add(FVec2 a, FVec2 b) { return FVec2(a.x + b.x, a.y + b.y); }
FVec2 sub(FVec2 a, FVec2 b) { return FVec2(a.x - b.x, a.y - b.y); }
FVec2 mul(FVec2 a, float s) { return FVec2(a.x * s, a.y * s); }

// The ends may come in either order. The 0.001 of slack matters for level and upright segments,
// whose range on one axis has no width: rounding alone would put the hit outside it.
int within(float v, float a, float b) {
    float lo = a < b ? a : b, hi = a < b ? b : a;
    return v >= lo - 0.001f && v <= hi + 0.001f;
}

// Intersection of segments p0-p1 and q0-q1; 0 when parallel or outside either.
int segmentsMeet(FVec2 p0, FVec2 p1, FVec2 q0, FVec2 q1, FVec2& out) {
    // Solves p0 + t*r for the line through q0-q1, then tests the hit against the extent of both
    // segments instead of testing t. For (0,0)-(2,0) and (1,-1)-(1,1): cross = 4, t = (1*2 -
    // (-1)*0) / 4 = 0.5, hit = (1,0). out is written only on success.
    FVec2 r = sub(p1, p0), s = sub(q1, q0);
    float cross = r.x * s.y - r.y * s.x;
    if (std::fabs(cross) < kParallelEpsilon) return 0;
    FVec2 qp = sub(q0, p0);
    float t = (qp.x * s.y - qp.y * s.x) / cross;
    FVec2 hit = add(p0, mul(r, t));
    if (!within(hit.x, p0.x, p1.x) || !within(hit.y, p0.y, p1.y)) return 0;
    if (!within(hit.x, q0.x, q1.x) || !within(hit.y, q0.y, q1.y)) return 0;
    out = hit;
    return 1;
}

std::string stateKey(int node, char axis) {
    char b[48];
    // Node 3 gives "state3-x" and "state3-y". The number is the node's index in the graph's
    // vertices, so a stored position belongs to an index and not to a name.
    snprintf(b, sizeof b, "state%d-%c", node, axis);
    return b;
}

const char* textOf(ZHashTable* v) {
    // "basename" wins over "name" where a node has both; measuring and drawing both go through
    // here, so the box fits the text that is shown.
    const char* base = v->getS("basename", nullptr);
    return base ? base : v->getS("name", "");
}

void edgePoint(ZHashTable* e, const char* kx, const char* ky, FVec2 p) {
    e->putF(kx, p.x);
    e->putF(ky, p.y);
}

FVec2 edgeGet(ZHashTable* e, const char* kx, const char* ky) { return FVec2(e->getF(kx, 0), e->getF(ky, 0)); }

}  // namespace

// ---------------------------------------------------------------------------
// Geometry helpers
// ---------------------------------------------------------------------------

void modelViewBoxHalfExtents(float half, int ligand, float& inner, float& outer) {
    if (ligand) {
        // For a ligand the outer extent follows the text and not the minimum: half = 0.1 gives
        // inner 0.2 and outer 0.28.
        inner = std::max(half + 0.03f, 0.2f);
        outer = half + 0.03f + 0.15f;
        return;
    }
    // A species box is at least 0.4 to each side, and its outer extent lies 0.15 beyond: half =
    // 0.2 gives 0.4 and 0.55, half = 0.5 gives 0.53 and 0.68.
    inner = half > 0.4f ? half + 0.03f : 0.4f;
    outer = inner + 0.15f;
}

FVec2 modelViewBoundaryPoint(FVec2 c, FVec2 h, FVec2 target) {
    // y grows from the bottom corners to the top ones. For c = (0,0), h = (0.55,0.55) and target
    // (3,0) the right side is hit at (0.55,0). A target inside the box crosses no side, and the
    // centre itself is returned.
    FVec2 tl(c.x - h.x, c.y + h.y), tr(c.x + h.x, c.y + h.y), br(c.x + h.x, c.y - h.y), bl(c.x - h.x, c.y - h.y);
    FVec2 sides[4][2] = {{tl, tr}, {tr, br}, {br, bl}, {bl, tl}};
    FVec2 hit;
    for (auto& s : sides)
        if (segmentsMeet(c, target, s[0], s[1], hit)) return hit;
    return c;
}

int modelViewSegmentMeetsBox(FVec2 a, FVec2 b, FVec2 lo, FVec2 hi) {
    // The part of the segment inside each slab, narrowed axis by axis.
    float t0 = 0, t1 = 1;
    // For (0,0)-(4,0) and the box (1,-1)-(2,1), x narrows the range to 0.25..0.5 and y, with no
    // step, only has to lie inside; the range is not empty, so they meet. Touching the border
    // counts as meeting, and so does a segment wholly inside.
    float from[2] = {a.x, a.y}, step[2] = {b.x - a.x, b.y - a.y}, low[2] = {lo.x, lo.y}, high[2] = {hi.x, hi.y};
    for (int k = 0; k < 2; k++) {
        // Parallel to this slab: a division by the zero step would give no usable range, so the
        // fixed coordinate alone decides.
        if (step[k] == 0) {
            if (from[k] < low[k] || from[k] > high[k]) return 0;
            continue;
        }
        float ta = (low[k] - from[k]) / step[k], tb = (high[k] - from[k]) / step[k];
        // A segment running towards smaller coordinates reaches the high side first.
        if (ta > tb) std::swap(ta, tb);
        t0 = std::max(t0, ta);
        t1 = std::min(t1, tb);
        if (t0 > t1) return 0;
    }
    return 1;
}

void modelViewIconTexU(int group, float& u0, float& u1) {
    // Groups outside 0..27 share the nearest end cell, so the lookup stays within the 28 pictures.
    // Group 3 gives 0.0703125 to 0.09375.
    int g = group < 0 ? 0 : (group > kIconLastCell ? kIconLastCell : group);
    u0 = (float)g * kIconCell;
    u1 = (float)(g + 1) * kIconCell;
}

// ---------------------------------------------------------------------------
// Life
// ---------------------------------------------------------------------------

ZUIModelView::ZUIModelView(const char* className, const char* superName)
    : ZUI(className, superName), modelGraph(nullptr), dragValueEditor(nullptr), dragValueEditorAttached(0) {}

// The graph and the editor are not taken over from proto: the destructor deletes the graph, so two
// views sharing one would free it twice. factoryInit() gives the view a graph of its own.
ZUIModelView::ZUIModelView(const ZUIModelView& proto)
    : ZUI(proto), modelGraph(nullptr), dragValueEditor(nullptr), dragValueEditorAttached(0) {}

ZUIModelView::~ZUIModelView() {
    freeExtraEdges();
    if (modelGraph) {
        // The free-energy module is told before the delete, while the pointer it may hold is still
        // good.
        freeEnergyMechanismGraphGone(modelGraph);
        delete modelGraph;
        modelGraph = nullptr;
    }
    // An attached editor goes with the view's children. A detached one is looked up by
    // its name: the frame's teardown may have freed it already.
    if (dragValueEditor && !dragValueEditorAttached && ZUI::zuiFindByName(kModelViewRateEditor) == dragValueEditor)
        dragValueEditor->die();
}

void ZUIModelView::factoryInit() {
    ZUI::factoryInit();
    // Pixels per model unit: node positions and box extents are in model units, text sizes and the
    // pan in pixels.
    putF("scale", 40);
    putF("layoutRadius", 3);
    layoutManual = 1;
    // Leaves the arrows' coordinates to the first update(), which lays them out when it finds this
    // flag.
    putI("dirty", 1);
    putI("moving-state", -1);
    dragValueEditor = nullptr;
    dragValueEditorAttached = 0;
    // The free-energy module may still walk a graph of its own; the view's replaces it.
    freeEnergyDropOwnGraph();
    modelGraph = parseKineticSystemToModelViewGraph(kSystem);
    // Needs the new graph, because the extra edges point at its nodes. A later change of graph has
    // to rebuild them as well.
    buildExtraEdges();
    updateNodeBoundaries();
    zMsgQueue("type=ZUIModelView_NudgeOnscreen __countdown__=1");
    setUpdate(1);
}

void ZUIModelView::freeExtraEdges() {
    // Only the edge tables belong to the view; from and to are nodes of the graph and are left
    // alone.
    for (ExtraEdge& e : extraEdges) delete e.edge;
    extraEdges.clear();
}

void ZUIModelView::buildExtraEdges() {
    // Adds arrows for reaction pairs the graph has no edge for because another pair already joins
    // the same two species. If the graph shows reactions 0 and 1 for A and B, a second pair 2/3
    // between them gets lane 1 and a third pair 4/5 gets lane 2.
    freeExtraEdges();
    if (!modelGraph || !modelGraph->nodesByName) return;
    std::vector<int> shown;
    for (int i = 0; i < modelGraph->edges.size; i++) {
        // Slots without a key hold no edge; every walk over edges in this file passes over them.
        if (!modelGraph->edges.getKey(i)) continue;
        ZHashTable* e = (ZHashTable*)modelGraph->edges.getValp(i);
        if (e && e->has("reactionIndex")) shown.push_back(e->getI("reactionIndex", -1));
    }
    auto isShown = [&](int r) {
        for (int s : shown)
            if (s == r) return true;
        return false;
    };
    // Reactions come in twos: the even index is the forward direction and the next one its
    // reverse.
    for (int r = 0; r + 1 < kSystem.reactionCount(); r += 2) {
        if (isShown(r)) continue;
        const KineticSystem::Reaction& rx = kSystem.reactions[(size_t)r];
        if (rx.in1 >= 0 || rx.out1 >= 0) continue;
        char *a = nullptr, *c = nullptr;
        kSystem.reactionGetReagents(r, &a, nullptr, &c, nullptr);
        if (!a || !c) continue;
        ZHashTable* va = (ZHashTable*)modelGraph->nodesByName->getp(a, nullptr);
        ZHashTable* vc = (ZHashTable*)modelGraph->nodesByName->getp(c, nullptr);
        // Only a reaction hidden behind another pair between the same two species.
        if (!va || !vc || (!modelGraph->getEdge(va, vc) && !modelGraph->getEdge(vc, va))) continue;
        int lane = 1;
        // Both directions are searched, so a pair written the other way round does not land on a
        // used lane. Lane 0 is the graph's own pair, hence the start at 1.
        for (ExtraEdge& x : extraEdges)
            if ((x.from == va && x.to == vc) || (x.from == vc && x.to == va)) lane = std::max(lane, x.lane + 1);
        ZHashTable* fwd = new ZHashTable(32);
        fwd->putI("forward", 1);
        fwd->putI("reactionIndex", r);
        ZHashTable* rev = new ZHashTable(32);
        rev->putI("forward", 0);
        rev->putI("reactionIndex", r + 1);
        // The reverse edge has its ends swapped and the same lane; the swap alone puts it on the
        // other side of the line between the nodes.
        extraEdges.push_back({va, vc, fwd, lane});
        extraEdges.push_back({vc, va, rev, lane});
    }
}

// ---------------------------------------------------------------------------
// Positions
// ---------------------------------------------------------------------------

int ZUIModelView::isSpeciesNode(ZHashTable* v) { return v && !v->getI("ligand", 0) && !v->getI("edgeNode", 0); }

int ZUIModelView::vertexIndex(ZHashTable* v) {
    // A linear search, needed because positions are stored by index while the graph hands out
    // nodes by pointer. -1 means no graph or not one of its vertices, and must not be used as an
    // index.
    if (!modelGraph) return -1;
    for (int i = 0; i < modelGraph->vertices.count; i++)
        if (modelGraph->vertices.vec[i] == v) return i;
    return -1;
}

FVec2 ZUIModelView::getNodePos(int node) {
    // Positions live in kSystem.viewInfo and not in the graph, so they outlast this view. One that
    // was never stored reads as (0,0).
    return FVec2(kSystem.viewInfo.getF(stateKey(node, 'x').c_str(), 0), kSystem.viewInfo.getF(stateKey(node, 'y').c_str(), 0));
}

void ZUIModelView::putNodePos(int node, FVec2 p) {
    kSystem.viewInfo.putF(stateKey(node, 'x').c_str(), p.x);
    kSystem.viewInfo.putF(stateKey(node, 'y').c_str(), p.y);
}

// Gives the drawn (inner) box in model units, with x and y at its low corner. Needs a graph and a
// valid index, and extents already set by updateNodeBoundaries().
void ZUIModelView::getNodeRect(int node, FRect& r) {
    FVec2 p = getNodePos(node);
    ZHashTable* v = modelGraph->vertices.vec[node];
    float hx = v->getF("w2_world_inner", 0), hy = v->getF("h2_world_inner", 0);
    r = FRect(p.x - hx, p.y - hy, 2 * hx, 2 * hy);
}

void ZUIModelView::viewSize(float& pw, float& ph) {
    // The view has a cell of the plot grid, not the whole area: hits and the keep-on-screen
    // nudge take the centre the drawing takes, its own. Before its first layout it has no
    // size yet and the parent's stands in.
    pw = w > 0 || !parent ? w : parent->w;
    ph = h > 0 || !parent ? h : parent->h;
}

FVec2 ZUIModelView::pan() {
    // The model's stored translation plus a nudge that belongs to this view alone. Both are in
    // pixels, added after scaling.
    return FVec2(kSystem.viewInfo.getF("stateTransX", 0) + getF("nudgeX", 0),
                 kSystem.viewInfo.getF("stateTransY", 0) + getF("nudgeY", 0));
}

FVec2 ZUIModelView::winToModelCoords(float px, float py) {
    float pw = 0, ph = 0;
    viewSize(pw, ph);
    float s = getF("scale", 40);
    FVec2 t = pan();
    // The inverse of modelToWinCoords() for this view's size and pan. In a cell 400 wide at scale
    // 40 without pan, px = 280 gives (280 - 200) / 40 = 2, and 200 + 40 * 2 leads back to 280.
    return FVec2((px - pw / 2 - t.x) / s, (py - ph / 2 - t.y) / s);
}

FVec2 ZUIModelView::modelToWinCoords(FVec2 p, FVec2 size, FVec2 offset) {
    float s = getF("scale", 40);
    return FVec2(size.x / 2 + s * p.x + offset.x, size.y / 2 + s * p.y + offset.y);
}

// ---------------------------------------------------------------------------
// Geometry
// ---------------------------------------------------------------------------

void ZUIModelView::updateNodeBoundaries() {
    // Text keeps its pixel size at every scale, so its box in model units depends on the scale and
    // has to be computed again when that changes. A text 60 pixels wide gives half = 0.75 at scale
    // 40 and 1.5 at scale 20.
    if (!modelGraph) return;
    float s = getF("scale", 40);
    // Written as a negation so that NaN is replaced too, not only zero and negative scales.
    if (!(s > 0)) s = 40;
    for (int i = 0; i < modelGraph->vertices.count; i++) {
        ZHashTable* v = modelGraph->vertices.vec[i];
        // A node that stands for an edge has no box and no label.
        if (v->getI("edgeNode", 0)) continue;
        int ligand = v->getI("ligand", 0);
        float tw = 0, th = 0, d = 0;
        zglFontGetDim(textOf(v), tw, th, d, ligand ? "verdana14" : "verdana15");
        // The pixel sizes are kept because renderLabels() centres the text with them.
        v->putF("w", tw);
        v->putF("h", th);
        float ix = 0, ox = 0, iy = 0, oy = 0;
        modelViewBoxHalfExtents(tw / s * 0.5f, ligand, ix, ox);
        modelViewBoxHalfExtents(th / s * 0.5f, ligand, iy, oy);
        v->putF("w2_world_inner", ix);
        v->putF("h2_world_inner", iy);
        v->putF("w2_world", ox);
        v->putF("h2_world", oy);
    }
}

FVec2 ZUIModelView::nodeBoundaryIntersect(FVec2 target, int node) {
    ZHashTable* v = modelGraph->vertices.vec[node];
    // Uses the outer extents, so arrows stop short of the box that is drawn.
    return modelViewBoundaryPoint(getNodePos(node), FVec2(v->getF("w2_world", 0), v->getF("h2_world", 0)), target);
}

// Sets every coordinate an arrow is drawn and hit by, from the positions and boxes of its two
// ends. Both ends must be vertices of the graph, since their indices are used unchecked.
void ZUIModelView::edgeGeometry(ZHashTable* edge, ZHashTable* a, ZHashTable* b, int forward, int lane) {
    zassert(edge && "edge");
    int ia = vertexIndex(a), ib = vertexIndex(b);
    FVec2 P = getNodePos(ia), Q = getNodePos(ib);
    FVec2 d = sub(Q, P);
    float len = d.mag();
    // Nodes at the same place have no direction; a zero vector avoids the division and drops all
    // the offsets below.
    FVec2 u = len > 0 ? mul(d, 1 / len) : FVec2(0, 0);
    // The normal to the left of the direction of travel. The reverse edge travels the other way,
    // so its left is the opposite side and the two arrows run side by side.
    FVec2 n0(-u.y * kModelViewArrowOffset, u.x * kModelViewArrowOffset);
    // Lanes 0, 1 and 2 lie 1, 4 and 7 offsets from the centre line, which leaves room between
    // pairs.
    FVec2 n = mul(n0, 1.0f + 3.0f * (float)lane);
    FVec2 S = add(nodeBoundaryIntersect(Q, ia), n), T = add(nodeBoundaryIntersect(P, ib), n);
    edgePoint(edge, "x0", "y0", S);
    edgePoint(edge, "x1", "y1", T);
    // The end of the arrowhead's single barb: 0.21 back from the tip and two offsets outwards, so
    // that the heads of a pair point away from each other.
    edgePoint(edge, "x_arrow", "y_arrow", sub(add(T, mul(n0, 2)), mul(u, 0.21f)));
    if (forward) {
        // Only the forward edge carries the pair's number, 0.63 from its start, beyond the icon at
        // 0.28.
        edgePoint(edge, "x_reactn", "y_reactn", add(add(S, mul(n0, 3)), mul(u, 0.63f)));
        edgePoint(edge, "x_fiticon", "y_fiticon", add(add(S, mul(n0, 3)), mul(u, 0.28f)));
    } else {
        // Measured from the end instead of the start: the reverse arrow ends at the species where
        // the forward one begins, so both icons stand near the same species, on opposite sides of
        // the pair.
        edgePoint(edge, "x_fiticon", "y_fiticon", sub(add(T, mul(n0, 3)), mul(u, 0.28f)));
        edgePoint(edge, "x_reactn", "y_reactn", FVec2(0, 0));
    }
    // An edge that a ligand attaches to is also a vertex of the graph. Its position is no free
    // choice: it is rewritten to the arrow's middle at each layout.
    if (edge->getI("edgeNode", 0)) {
        FVec2 mid = mul(add(S, T), 0.5f);
        edgePoint(edge, "x_mid", "y_mid", mid);
        int self = vertexIndex(edge);
        if (self >= 0) putNodePos(self, mid);
        // A first place for the ligand; placeLigands() replaces it for edges that a ligand leads
        // to.
        edgePoint(edge, "x_ligand", "y_ligand", add(mid, mul(n0, 6)));
    }
}

void ZUIModelView::computeEdgeLayoutCoordinates(int from, int to, int forward) {
    ZHashTable* a = modelGraph->vertices.vec[from];
    ZHashTable* b = modelGraph->vertices.vec[to];
    // The graph must have an edge from the first node to the second: edgeGeometry() asserts it.
    edgeGeometry(modelGraph->getEdge(a, b), a, b, forward, 0);
}

void ZUIModelView::layoutEdgesAndLigands() {
    if (!modelGraph) return;
    for (int i = 0; i < modelGraph->vertices.count; i++) {
        ZHashTable* a = modelGraph->vertices.vec[i];
        // Edge nodes are skipped as start and as target; their coordinates are set when the edge
        // between the two species is laid out.
        if (a->getI("edgeNode", 0)) continue;
        ZHashTableList* next = modelGraph->successors(a);
        for (int j = 0; next && j < next->count; j++) {
            ZHashTable* b = next->vec[j];
            if (b->getI("edgeNode", 0)) continue;
            ZHashTable* e = modelGraph->getEdge(a, b);
            computeEdgeLayoutCoordinates(i, vertexIndex(b), e ? e->getI("forward", 0) : 0);
        }
    }
    for (ExtraEdge& x : extraEdges) edgeGeometry(x.edge, x.from, x.to, x.edge->getI("forward", 0), x.lane);
    // Must come last: ligands are placed from the middles and directions the edges have just been
    // given.
    placeLigands();
}

void ZUIModelView::placeLigands() {
    for (int i = 0; i < modelGraph->vertices.count; i++) {
        ZHashTable* l = modelGraph->vertices.vec[i];
        if (!l->getI("ligand", 0)) continue;
        ZHashTableList* next = modelGraph->successors(l);
        for (int j = 0; next && j < next->count; j++) {
            ZHashTable* en = next->vec[j];
            if (!en->getI("edgeNode", 0)) continue;
            // 0.42 to the left of the arrow's middle, further when the box reaches that
            // far across: a long name, or a small scale, makes it larger in world units.
            FVec2 d = sub(edgeGet(en, "x1", "y1"), edgeGet(en, "x0", "y0"));
            float len = d.mag();
            FVec2 left = len > 0 ? FVec2(-d.y / len, d.x / len) : FVec2(0, 0);
            // How far the box extends across the arrow. For a level arrow left is (0,1) and only
            // the half height counts; for an upright one only the half width does.
            float reach = std::fabs(left.x) * l->getF("w2_world_inner", 0) + std::fabs(left.y) * l->getF("h2_world_inner", 0);
            float away = std::max(6 * kModelViewArrowOffset, reach + kModelViewLigandGap);
            FVec2 at = add(edgeGet(en, "x_mid", "y_mid"), mul(left, away));
            edgePoint(en, "x_ligand", "y_ligand", at);
            // The ligand's own position is derived as well, so one stored earlier is overwritten.
            // If it leads to several edge nodes, each keeps its own x_ligand and the last one
            // decides where the box is drawn.
            putNodePos(i, at);
        }
    }
}

int ZUIModelView::drawingBox(float& x0, float& y0, float& x1, float& y1) {
    if (!modelGraph) return 0;
    // The box is in pixels about the model's origin: scaled, but without the pan and the view's
    // centre.
    float s = getF("scale", kModelViewMaxScale);
    // Starts inside out, so the first point sets all four sides, and a graph that contributes no
    // point is recognised at the end by x0 > x1.
    x0 = y0 = 1e30f;
    x1 = y1 = -1e30f;
    auto take = [&](FVec2 p) {
        x0 = std::min(x0, s * p.x);
        x1 = std::max(x1, s * p.x);
        y0 = std::min(y0, s * p.y);
        y1 = std::max(y1, s * p.y);
    };
    for (int i = 0; i < modelGraph->vertices.count; i++) {
        ZHashTable* v = modelGraph->vertices.vec[i];
        if (v->getI("edgeNode", 0)) continue;
        FVec2 p = getNodePos(i), h(v->getF("w2_world_inner", 0), v->getF("h2_world_inner", 0));
        take(sub(p, h));
        take(add(p, h));
    }
    auto arrow = [&](ZHashTable* e) {
        // An edge without "x0" has not been laid out yet; its default coordinates would wrongly
        // pull the origin into the box.
        if (!e || !e->has("x0")) return;
        take(edgeGet(e, "x0", "y0"));
        take(edgeGet(e, "x1", "y1"));
        take(edgeGet(e, "x_arrow", "y_arrow"));
    };
    for (int i = 0; i < modelGraph->edges.size; i++)
        if (modelGraph->edges.getKey(i)) arrow((ZHashTable*)modelGraph->edges.getValp(i));
    for (ExtraEdge& x : extraEdges) arrow(x.edge);
    return x0 <= x1;
}

int ZUIModelView::layoutClashes() {
    int a = -1, b = -1, c = -1;
    return findClash(a, b, c);
}

int ZUIModelView::findClash(int& a, int& b, int& c) {
    // Overlapping boxes are looked for first, then arrows through boxes, and the first find is
    // returned. Boxes 0 and 2 overlapping gives a = 0, b = -1, c = 2; an arrow from 0 to 1 through
    // box 2 gives 0, 1, 2. Without a clash the three arguments stay as they were.
    if (!modelGraph) return 0;
    std::vector<int> boxes;
    for (int i = 0; i < modelGraph->vertices.count; i++)
        if (!modelGraph->vertices.vec[i]->getI("edgeNode", 0)) boxes.push_back(i);
    // Parallel to boxes: r[k] is the rectangle of vertex boxes[k], as edge nodes leave gaps in the
    // numbering. The comparisons below are strict, so boxes that merely touch do not clash.
    std::vector<FRect> r(boxes.size());
    for (size_t k = 0; k < boxes.size(); k++) getNodeRect(boxes[k], r[k]);
    for (size_t i = 0; i < boxes.size(); i++)
        for (size_t j = i + 1; j < boxes.size(); j++)
            if (r[i].x < r[j].x + r[j].w && r[j].x < r[i].x + r[i].w && r[i].y < r[j].y + r[j].h &&
                r[j].y < r[i].y + r[i].h) {
                a = boxes[i];
                b = -1;
                c = boxes[j];
                return 1;
            }
    auto crosses = [&](ZHashTable* e, ZHashTable* from, ZHashTable* to) {
        if (!e || !e->has("x0")) return 0;
        FVec2 p = edgeGet(e, "x0", "y0"), q = edgeGet(e, "x1", "y1");
        for (size_t k = 0; k < boxes.size(); k++) {
            ZHashTable* v = modelGraph->vertices.vec[boxes[k]];
            // An arrow's own ends are no obstacle to it.
            if (v == from || v == to) continue;
            if (modelViewSegmentMeetsBox(p, q, FVec2(r[k].x, r[k].y), FVec2(r[k].x + r[k].w, r[k].y + r[k].h))) {
                a = vertexIndex(from);
                b = vertexIndex(to);
                c = boxes[k];
                return 1;
            }
        }
        return 0;
    };
    for (int i = 0; i < modelGraph->vertices.count; i++) {
        ZHashTable* from = modelGraph->vertices.vec[i];
        if (from->getI("edgeNode", 0)) continue;
        ZHashTableList* next = modelGraph->successors(from);
        for (int j = 0; next && j < next->count; j++)
            if (!next->vec[j]->getI("edgeNode", 0) && crosses(modelGraph->getEdge(from, next->vec[j]), from, next->vec[j]))
                return 1;
    }
    for (ExtraEdge& x : extraEdges)
        if (crosses(x.edge, x.from, x.to)) return 1;
    return 0;
}

// ---------------------------------------------------------------------------
// Hit tests and highlighting
// ---------------------------------------------------------------------------

ZHashTable* ZUIModelView::reactionAt(FVec2 p) {
    if (!modelGraph) return nullptr;
    ZHashTable* best = nullptr;
    float bestD = 1e10f;
    auto consider = [&](ZHashTable* e) {
        if (!e) return;
        FVec2 a = edgeGet(e, "x0", "y0"), b = edgeGet(e, "x1", "y1");
        FVec2 ab = sub(b, a);
        float l2 = ab.x * ab.x + ab.y * ab.y;
        // Skips edges of no length, which includes those not laid out yet, and keeps the division
        // below from failing.
        if (!(l2 > 0)) return;
        FVec2 ap = sub(p, a);
        float t = (ap.x * ab.x + ap.y * ab.y) / l2;
        // Clamped to the segment, so a point beyond an end is measured to that end and not to the
        // endless line.
        t = t < 0 ? 0 : (t > 1 ? 1 : t);
        FVec2 q = sub(p, add(a, mul(ab, t)));
        float d2 = q.x * q.x + q.y * q.y;
        // 0.1 is a squared distance: the pointer may be about 0.32 model units away, some 12
        // pixels at scale 40 and fewer at a smaller scale. The nearest arrow wins, and on a tie
        // the one considered first.
        if (d2 < 0.1f && d2 < bestD) {
            bestD = d2;
            best = e;
        }
    };
    for (int i = 0; i < modelGraph->edges.size; i++)
        if (modelGraph->edges.getKey(i)) consider((ZHashTable*)modelGraph->edges.getValp(i));
    for (ExtraEdge& x : extraEdges) consider(x.edge);
    return best;
}

ZHashTable* ZUIModelView::reagentAt(FVec2 p) {
    if (!modelGraph) return nullptr;
    for (int i = 0; i < modelGraph->vertices.count; i++) {
        ZHashTable* v = modelGraph->vertices.vec[i];
        if (v->getI("edgeNode", 0)) continue;
        FVec2 c = getNodePos(i);
        float hx = v->getF("w2_world_inner", 0), hy = v->getF("h2_world_inner", 0);
        // Tests the drawn box, ligands included, with the low sides inside and the high sides
        // outside. Where boxes overlap, the first in vertex order is returned.
        if (p.x >= c.x - hx && p.x < c.x + hx && p.y >= c.y - hy && p.y < c.y + hy) return v;
    }
    return nullptr;
}

ZHashTable* ZUIModelView::findMouseOverReaction() {
    float px = 0, py = 0;
    getMouseLocalXY(px, py);
    return reactionAt(winToModelCoords(px, py));
}

ZHashTable* ZUIModelView::findMouseOverReagent() {
    float px = 0, py = 0;
    getMouseLocalXY(px, py);
    return reagentAt(winToModelCoords(px, py));
}

void ZUIModelView::highlightMousedItem() {
    // Kept for the comparison at the end: this runs from update(), and only a change of the
    // hovered item asks for a redraw.
    void* oldEdge = getp("mousedReactionEdge");
    void* oldNode = getp("mousedReagentNode");
    ZHashTable* r = findMouseOverReaction();
    putP("mousedReactionEdge", r);
    // An arrow takes precedence over a box, so at most one of the two items is set at a time.
    if (r) {
        hilightModelPanelReactionRate(r->getI("reactionIndex", -1));
        putP("mousedReagentNode", nullptr);
    } else {
        if (getI("hilightedModelReaction", -1) != -1) hilightModelPanelReactionRate(-1);
        putP("mousedReagentNode", findMouseOverReagent());
    }
    if (oldEdge != getp("mousedReactionEdge") || oldNode != getp("mousedReagentNode")) ZUI::dirty(0, 0, 0, 0);
}

void ZUIModelView::hilightModelPanelReactionRate(int i) {
    int prev = getI("hilightedModelReaction", -1);
    // Returning early also leaves an edge marked from the rate panel as it is while the
    // highlighted reaction stays the same.
    if (i == prev) return;
    ZHashTable::bputB("ratePanelEditReactionEdge", -1, nullptr, 0, 0);
    // Part of the field's name: reaction 4 is "ReactionRate4-1" while gUIPanel is hidden and
    // "ReactionRate4-0" otherwise.
    int s = (gUIPanel && gUIPanel->hidden) ? 1 : 0;
    char name[64];
    if (prev != -1) {
        snprintf(name, sizeof name, "ReactionRate%d-%d", prev, s);
        if (ZUI* z = ZUI::zuiFindByName(name)) {
            z->putI("panelColor", 0);
            z->dirty(0, 0, 0, 0);
        }
    }
    if (i != -1) {
        snprintf(name, sizeof name, "ReactionRate%d-%d", i, s);
        if (ZUI* z = ZUI::zuiFindByName(name)) {
            // A ground the field's green text still reads on (white would not).
            z->putS("panelColor", "kinRateHilight");
            z->dirty(0, 0, 0, 0);
        }
    }
    putI("hilightedModelReaction", i);
}

void ZUIModelView::hilightGraphEdgeForReaction(int i) {
    // Looks through the graph's edges first, then the extra ones. An index that matches none, such
    // as -1, stores null and so clears the mark.
    ZHashTable* found = nullptr;
    if (modelGraph)
        for (int k = 0; k < modelGraph->edges.size && !found; k++) {
            if (!modelGraph->edges.getKey(k)) continue;
            ZHashTable* e = (ZHashTable*)modelGraph->edges.getValp(k);
            if (e && e->has("reactionIndex") && e->getI("reactionIndex", -1) == i) found = e;
        }
    for (size_t k = 0; k < extraEdges.size() && !found; k++)
        if (extraEdges[k].edge->getI("reactionIndex", -1) == i) found = extraEdges[k].edge;
    putP("ratePanelEditReactionEdge", found);
    ZUI::dirty(0, 0, 0, 0);
}

// ---------------------------------------------------------------------------
// Per frame
// ---------------------------------------------------------------------------

void ZUIModelView::update() {
    // A one-time request: boxes are measured first, then the nodes placed, then the arrows that
    // depend on both, and the result is fitted to the cell. Linear mechanisms of up to 7 vertices,
    // edge nodes and ligands included, go in a line and others in a circle.
    if (modelGraph && has("layoutReset")) {
        if (modelGraph->vertices.count) {
            updateNodeBoundaries();
            if (kSystem.reactionsAreLinear() && modelGraph->vertices.count <= 7) layoutLinear();
            else layoutCircular();
            layoutEdgesAndLigands();
            fitToCell(1);
        }
        // Removed even when there was no vertex to lay out, so the request is not repeated every
        // frame.
        ZHashTable::bputB("layoutReset", -1, nullptr, 0, 0);
    }
    // A new cell (the grid took or gave a plot) is fitted as the last one was.
    if (modelGraph && w > 0 && h > 0 && (w != getF("fitW", -1) || h != getF("fitH", -1))) fitToCell(getI("fitCentred", 0));
    // Stands after the reset and the fit, so a change they flag is laid out in the same frame.
    if (modelGraph && getI("dirty", 0)) {
        layoutEdgesAndLigands();
        putI("dirty", 0);
        ZUI::dirty(0, 0, 0, 0);
    }
    // While the value editor is in use the hover stays frozen, so the arrow being edited keeps its
    // highlight when the pointer moves away.
    if (!dragValueEditor || dragValueEditor->getI("disabled", 0)) highlightMousedItem();
}

// ---------------------------------------------------------------------------
// Drawing
// ---------------------------------------------------------------------------

void ZUIModelView::renderArrow(ZHashTable* e) {
    ZHashTable* lit = (ZHashTable*)getp("mousedReactionEdge");
    // The edge chosen in the rate panel is lit only while the mouse is over no arrow.
    if (!lit) lit = (ZHashTable*)getp("ratePanelEditReactionEdge");
    int cycle = e->getI("cycle", -1);
    // White for a lit or marked edge comes before the colour of its cycle, and that before the
    // plain arrow colour.
    if (e == lit || e->getI("hilight", 0)) glColor4ub(255, 255, 255, 255);
    else if (cycle != -1) zglColorI(zContrastLegible((unsigned)getPlotColorI(cycle, 204, 0), KIN_GRAPH_BACKGROUND, ZCONTRAST_MIN_GRAPHIC));
    else zglColorI(KIN_GRAPH_ARROW_COLOR);
    FVec2 s = edgeGet(e, "x0", "y0"), t = edgeGet(e, "x1", "y1"), b = edgeGet(e, "x_arrow", "y_arrow");
    // Two separate segments: the shaft, and the barb back from its tip.
    glBegin(GL_LINES);
    glVertex2f(s.x, s.y);
    glVertex2f(t.x, t.y);
    glVertex2f(t.x, t.y);
    glVertex2f(b.x, b.y);
    glEnd();
}

void ZUIModelView::renderFitIcon(ZHashTable* e) {
    int count = 0;
    KineticParameterInfo* rates = kSystem.paramGet(KineticParameterInfo::PI_REACTION_RATE, &count, -1, 0);
    int r = e->getI("reactionIndex", -1);
    // The reaction index is used directly as an index into the rate parameters, so an edge without
    // one, or beyond their count, gets no icon.
    if (!rates || r < 0 || r >= count) return;
    int g = rates[r].group;
    FVec2 c = edgeGet(e, "x_fiticon", "y_fiticon");
    // True for the lowest reaction of a user group, which gets a grey disc behind its icon. With
    // groups 2, 0, 2, 2 it is reaction 0; for reaction 2 the loop meets group 2 at k = 0 and
    // stops.
    int first = g >= 2;
    for (int k = 0; k < r && first; k++) first = rates[k].group != g;
    // An arrow's opaque colour switches blending off: without it the picture's clear parts
    // draw white (the icon would be a white square) and the smoothed point a square.
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    if (first) {
        glDisable(GL_TEXTURE_2D);
        glPointSize(18);
        glColor4f(0.4f, 0.4f, 0.4f, 1);
        glBegin(GL_POINTS);
        glVertex2f(c.x, c.y);
        glEnd();
    }
    float u0 = 0, u1 = 0;
    modelViewIconTexU(g, u0, u1);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, ratioGroupTex);
    glColor4ub(255, 255, 255, 255);
    zglTexRect(c.x - 0.2f, c.y - 0.2f, c.x + 0.2f, c.y + 0.2f, u0, 0, u1, 0.75f);
    glDisable(GL_TEXTURE_2D);
}

void ZUIModelView::renderLabels() {
    float s = getF("scale", 40);
    glColor4ub(40, 40, 40, 255);
    for (int i = 0; i < modelGraph->vertices.count; i++) {
        ZHashTable* v = modelGraph->vertices.vec[i];
        if (v->getI("edgeNode", 0)) continue;
        FVec2 p = getNodePos(i);
        // Called with the scaling matrix already popped, so the position is multiplied by the
        // scale here while the text keeps its pixel size. Half the measured width and height
        // centre it on the node.
        zglFontPrint(textOf(v), s * p.x - v->getF("w", 0) / 2, s * p.y - v->getF("h", 0) / 2,
                     v->getI("ligand", 0) ? "verdana14" : "verdana15", 1);
    }
}

void ZUIModelView::renderReactionNumbers() {
    float s = getF("scale", 40);
    const unsigned c = KIN_REACTION_NUMBER_COLOR;
    glColor4ub((GLubyte)(c >> 24), (GLubyte)(c >> 16), (GLubyte)(c >> 8), 255);
    auto number = [&](ZHashTable* e) {
        // The reverse edge has no number of its own. Null is let through because the loop below
        // asks for edges without checking them.
        if (!e || !e->getI("forward", 0)) return;
        char text[16];
        // Turns a directional index into the pair's number counted from 1: reaction 4 gives 4 / 2
        // + 1 = 3.
        snprintf(text, sizeof text, "%d", e->getI("reactionIndex", 0) / 2 + 1);
        float tw = 0, th = 0, d = 0;
        zglFontGetDim(text, tw, th, d, "verbold");
        FVec2 c = edgeGet(e, "x_reactn", "y_reactn");
        zglFontPrint(text, s * c.x - tw / 2, s * c.y - th / 2, "verbold", 1);
    };
    for (int i = 0; i < modelGraph->vertices.count; i++) {
        ZHashTable* a = modelGraph->vertices.vec[i];
        ZHashTableList* next = modelGraph->successors(a);
        for (int j = 0; next && j < next->count; j++)
            if (!next->vec[j]->getI("edgeNode", 0)) number(modelGraph->getEdge(a, next->vec[j]));
    }
    for (ExtraEdge& x : extraEdges) number(x.edge);
}

void ZUIModelView::render() {
    if (!modelGraph) return;
    float s = getF("scale", 40);
    FVec2 t = pan();
    // Saves the blending, line, point and colour state changed below, so that widgets drawn
    // afterwards do not inherit it.
    glPushAttrib(GL_ENABLE_BIT | GL_LINE_BIT | GL_POINT_BIT | GL_CURRENT_BIT | GL_COLOR_BUFFER_BIT | GL_HINT_BIT);
    glPushMatrix();
    // The same centre and pan as winToModelCoords(); the two have to change together, or clicks
    // would miss what is drawn.
    glTranslatef(w / 2 + t.x, h / 2 + t.y, 0);
    // A second matrix for the scaled part only: boxes, arrows and icons are given in model units,
    // labels and numbers in pixels about the same centre.
    glPushMatrix();
    glScalef(s, s, 1);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_POINT_SMOOTH);
    glEnable(GL_LINE_SMOOTH);
    glHint(GL_LINE_SMOOTH_HINT, GL_NICEST);
    ZHashTable* hover = (ZHashTable*)getp("mousedReagentNode");
    for (int i = 0; i < modelGraph->vertices.count; i++) {
        ZHashTable* v = modelGraph->vertices.vec[i];
        if (v->getI("edgeNode", 0)) continue;
        FVec2 p = getNodePos(i);
        float hx = v->getF("w2_world_inner", 0), hy = v->getF("h2_world_inner", 0);
        // The species under the mouse is drawn solid; a ligand keeps the common alpha even when
        // hovered.
        float alpha = (v == hover && !v->getI("ligand", 0)) ? 1.0f : Kin_modelViewAlpha;
        glColor4f(1, 1, 1, alpha);
        zglRoundedRect(p.x - hx, p.y - hy, p.x + hx, p.y + hy, 0.15f, 1);
    }
    glLineWidth(3);
    // Collected once and drawn in two passes, so that no arrow crosses over an icon drawn before
    // it.
    std::vector<ZHashTable*> arrows;
    for (int i = 0; i < modelGraph->vertices.count; i++) {
        ZHashTable* a = modelGraph->vertices.vec[i];
        if (a->getI("edgeNode", 0)) continue;
        ZHashTableList* next = modelGraph->successors(a);
        for (int j = 0; next && j < next->count; j++) {
            if (next->vec[j]->getI("edgeNode", 0)) continue;
            ZHashTable* e = modelGraph->getEdge(a, next->vec[j]);
            zassert(e && "edge");
            arrows.push_back(e);
        }
    }
    for (ExtraEdge& x : extraEdges) arrows.push_back(x.edge);
    for (ZHashTable* e : arrows) renderArrow(e);
    if (kSystem.viewInfo.getI("modelFitIcons", 0))
        for (ZHashTable* e : arrows) renderFitIcon(e);
    glPopMatrix();
    renderLabels();
    if (kSystem.viewInfo.getI("modelReactionNumbers", 0)) renderReactionNumbers();
    glPopMatrix();
    glPopAttrib();
}
