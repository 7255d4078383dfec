// zui_modelview_layout.cpp: the mechanism graph's layouts, saved positions, messages,
// node dragging with snapping, panning and rate adjustment by dragging on an arrow.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "_kin.h"
#include "cpui_field_source.h"
#include "kineticbase.h"
#include "zmsg.h"
#include "ztrace.h"
#include "zui_modelview.h"

namespace {

void eraseModelKey(const char* key) { kSystem.viewInfo.bputB(key, -1, nullptr, 0, 0); }

std::string nameKey(const char* name, char axis) { return std::string("state") + name + "-" + axis; }

// The shift that brings lo..hi inside 0..size with the cell margin; none when it is wider.
float shiftInside(float lo, float hi, float size) {
    float m = kModelViewCellMargin;
    if (hi - lo > size - 2 * m) return 0;
    if (lo < m) return m - lo;
    if (hi > size - m) return size - m - hi;
    return 0;
}

}  // namespace

// ---------------------------------------------------------------------------
// Layouts
// ---------------------------------------------------------------------------

void ZUIModelView::layoutDefault() {
    if (!modelGraph || modelGraph->vertices.count == 0) return;
    updateNodeBoundaries();
    // A chain goes on a row, or on a column where that shows it larger in its cell; where
    // neither runs clear of every box, on the circle every other mechanism takes. When
    // nothing is clear, the row.
    int chain = kSystem.reactionsAreLinear() && modelGraph->vertices.count <= 7 && speciesFormAChain();
    const int row = 0, column = 1, circle = 2;
    std::vector<int> tries = chain ? std::vector<int>{row, column, circle} : std::vector<int>{circle};
    auto lay = [&](int how) {
        if (how == circle) layoutCircular();
        else layoutLine(how == column);
        layoutEdgesAndLigands();
        fitToCell(1);
    };
    int best = -1, last = -1;
    float bestScale = 0;
    for (int how : tries) {
        if (how == circle && best >= 0) break;
        lay(last = how);
        float s = getF("scale", kModelViewMaxScale);
        if (!layoutClashes() && s > bestScale + 0.01f) {
            best = how;
            bestScale = s;
        }
    }
    if (best >= 0) {
        if (best != last) lay(best);
        return;
    }
    // A chord of a large circle passes close to the species between its ends.
    if (last != circle) lay(circle);
    layoutRepairClashes();
}

int ZUIModelView::layoutRepairClashes() {
    for (int round = 0; round < 24; round++) {
        int a = -1, b = -1, c = -1;
        if (!findClash(a, b, c)) return 1;
        if (!isSpeciesNode(modelGraph->vertices.vec[c])) {
            // A ligand follows its arrow: the other box moves, when it is a species.
            if (b >= 0 || !isSpeciesNode(modelGraph->vertices.vec[a])) return 0;
            std::swap(a, c);
        }
        ZHashTable* v = modelGraph->vertices.vec[c];
        FVec2 C = getNodePos(c), A = getNodePos(a), to;
        float hx = v->getF("w2_world_inner", 0), hy = v->getF("h2_world_inner", 0);
        if (b < 0) {
            // Apart along the axis that needs the shorter move.
            ZHashTable* u = modelGraph->vertices.vec[a];
            float dx = C.x - A.x, dy = C.y - A.y;
            float px = hx + u->getF("w2_world_inner", 0) + 0.2f - std::fabs(dx);
            float py = hy + u->getF("h2_world_inner", 0) + 0.2f - std::fabs(dy);
            if (px < py) to = FVec2(C.x + (dx < 0 ? -px : px), C.y);
            else to = FVec2(C.x, C.y + (dy < 0 ? -py : py));
        } else {
            // Off the line between the arrow's ends, out of reach of both its directions.
            FVec2 Q = getNodePos(b), d(Q.x - A.x, Q.y - A.y);
            float l2 = d.x * d.x + d.y * d.y;
            float t = l2 > 0 ? ((C.x - A.x) * d.x + (C.y - A.y) * d.y) / l2 : 0;
            FVec2 X(A.x + t * d.x, A.y + t * d.y), off(C.x - X.x, C.y - X.y);
            float len = off.mag();
            if (len < 1e-4f) {
                float dl = std::sqrt(l2);
                off = dl > 0 ? FVec2(-d.y / dl, d.x / dl) : FVec2(1, 0);
            } else {
                off = FVec2(off.x / len, off.y / len);
            }
            float reach = std::fabs(off.x) * hx + std::fabs(off.y) * hy;
            float away = std::max(len, reach + 0.45f);
            to = FVec2(X.x + off.x * away, X.y + off.y * away);
        }
        putNodePos(c, to);
        layoutEdgesAndLigands();
        fitToCell(1);
    }
    return !layoutClashes();
}

// A line of species in graph order draws an arrow through every box between its two
// ends: only a chain, each reaction joining neighbours in that order, may be put on one.
int ZUIModelView::speciesFormAChain() {
    std::vector<int> place((size_t)modelGraph->vertices.count, -1);
    for (int i = 0, k = 0; i < modelGraph->vertices.count; i++)
        if (isSpeciesNode(modelGraph->vertices.vec[i])) place[(size_t)i] = k++;
    for (int i = 0; i < modelGraph->vertices.count; i++) {
        ZHashTable* a = modelGraph->vertices.vec[i];
        ZHashTableList* next = modelGraph->successors(a);
        for (int j = 0; next && j < next->count; j++) {
            int b = vertexIndex(next->vec[j]);
            if (b < 0 || place[(size_t)b] < 0 || place[(size_t)i] < 0) continue;
            if (std::abs(place[(size_t)b] - place[(size_t)i]) != 1) return 0;
        }
    }
    return 1;
}

void ZUIModelView::dropPan() {
    eraseModelKey("stateTransX");
    eraseModelKey("stateTransY");
    putF("nudgeX", 0);
    putF("nudgeY", 0);
}

int ZUIModelView::layoutBegin(const char* which, int& count) {
    printf("%s...\n", which);
    float ph = parent ? parent->h : 0;
    count = modelGraph ? modelGraph->vertices.count : 0;
    if (count == 0 || ph == 0) {
        printf("  skipped nodes:%d parenth:%g\n", count, (double)ph);
        return -1;
    }
    dropPan();
    int n = 0;
    for (int i = 0; i < count; i++) n += isSpeciesNode(modelGraph->vertices.vec[i]);
    return n;
}

void ZUIModelView::layoutLinear() { layoutLine(0); }

// A row from left to right, or a column from top to bottom.
void ZUIModelView::layoutLine(int vertical) {
    int count = 0, n = layoutBegin("layoutLinear", count);
    if (n < 0) return;
    float R = getF("layoutRadius", 3);
    int k = 0;
    for (int i = 0; i < count; i++) {
        if (!isSpeciesNode(modelGraph->vertices.vec[i])) continue;
        float along = (float)k * R - (float)(n - 1) * R / 2;
        putNodePos(i, vertical ? FVec2(0, -along) : FVec2(along, 0));
        k++;
    }
    putI("dirty", 1);
}

void ZUIModelView::layoutCircular() {
    int count = 0, n = layoutBegin("layoutCircular", count);
    if (n < 0) return;
    float R = getF("layoutRadius", 3);
    float rho = R * (float)(n / 10 + 1);
    int k = 0;
    for (int i = 0; i < count && n > 0; i++) {
        if (!isSpeciesNode(modelGraph->vertices.vec[i])) continue;
        double theta = 1.57 - (double)k * 6.28 / n;
        putNodePos(i, FVec2((float)(rho * std::cos(theta)), (float)(rho * std::sin(theta))));
        k++;
    }
    putI("dirty", 1);
}

void ZUIModelView::layoutRecenter() {
    if (modelGraph && modelGraph->vertices.count) {
        float x0 = FLT_MAX, y0 = FLT_MAX, x1 = -FLT_MAX, y1 = -FLT_MAX;
        for (int i = 0; i < modelGraph->vertices.count; i++) {
            if (!isSpeciesNode(modelGraph->vertices.vec[i])) continue;
            FVec2 p = getNodePos(i);
            x0 = std::min(x0, p.x);
            x1 = std::max(x1, p.x);
            y0 = std::min(y0, p.y);
            y1 = std::max(y1, p.y);
        }
        if (x0 <= x1) {
            float cx = (x0 + x1) / 2, cy = (y0 + y1) / 2;
            for (int i = 0; i < modelGraph->vertices.count; i++) {
                if (!isSpeciesNode(modelGraph->vertices.vec[i])) continue;
                FVec2 p = getNodePos(i);
                putNodePos(i, FVec2(p.x - cx, p.y - cy));
            }
        }
        putI("dirty", 1);
    }
    dropPan();
}

// The offset is the view's own, never stored: the project's pan changes only when the user
// moves it, so a project opened and saved again keeps its bytes.
void ZUIModelView::layoutNudgeOnscreen() {
    if (!modelGraph || modelGraph->vertices.count == 0) return;
    float s = getF("scale", 40), pw = 0, ph = 0;
    viewSize(pw, ph);
    float tx = kSystem.viewInfo.getF("stateTransX", 0), ty = kSystem.viewInfo.getF("stateTransY", 0);
    float x0 = FLT_MAX, y0 = FLT_MAX, x1 = -FLT_MAX, y1 = -FLT_MAX;
    for (int i = 0; i < modelGraph->vertices.count; i++) {
        if (!isSpeciesNode(modelGraph->vertices.vec[i])) continue;
        FVec2 p = getNodePos(i);
        x0 = std::min(x0, p.x);
        x1 = std::max(x1, p.x);
        y0 = std::min(y0, p.y);
        y1 = std::max(y1, p.y);
    }
    if (x0 > x1) return;
    float left = tx + pw / 2 + s * x0, right = tx + pw / 2 + s * x1;
    float bottom = ty + ph / 2 + s * y0, top = ty + ph / 2 + s * y1;
    float nx = 0, ny = 0;
    // A drawing that overhangs both edges of an axis fills it already: either shift would
    // only swap its overhangs.
    if (left < 0 && right <= pw) nx = 50 - left;
    if (right > pw && left >= 0) nx = -(right - pw + 50);
    if (bottom < 0 && top <= ph) ny = 50 - bottom;
    if (top > ph && bottom >= 0) ny = -(top - ph + 50);
    // Centres 50 pixels in may still leave a long name's box over the edge: on until every
    // box is inside, where the drawing fits the cell at all.
    float bx0 = 0, by0 = 0, bx1 = 0, by1 = 0;
    if (drawingBox(bx0, by0, bx1, by1)) {
        nx += shiftInside(tx + nx + pw / 2 + bx0, tx + nx + pw / 2 + bx1, pw);
        ny += shiftInside(ty + ny + ph / 2 + by0, ty + ny + ph / 2 + by1, ph);
    }
    putF("nudgeX", nx);
    putF("nudgeY", ny);
    ZUI::dirty(0, 0, 0, 0);
}

void ZUIModelView::applyScale(float s) {
    putF("scale", s);
    updateNodeBoundaries();
    layoutEdgesAndLigands();
}

void ZUIModelView::fitToCell(int centre) {
    if (!modelGraph || modelGraph->vertices.count == 0) return;
    float pw = 0, ph = 0;
    viewSize(pw, ph);
    putF("fitW", w);
    putF("fitH", h);
    putI("fitCentred", centre);
    float room = 2 * kModelViewCellMargin;
    if (!(pw > room) || !(ph > room)) return;
    // Boxes keep their labels' size in pixels, so the drawing does not shrink in
    // proportion to the scale: the largest scale that fits is searched for.
    auto fits = [&](float s) {
        applyScale(s);
        float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
        return !drawingBox(x0, y0, x1, y1) || (x1 - x0 <= pw - room && y1 - y0 <= ph - room);
    };
    if (!fits(kModelViewMaxScale)) {
        float lo = kModelViewMinScale, hi = kModelViewMaxScale;
        for (int k = 0; k < 20; k++) {
            float mid = (lo + hi) / 2;
            if (fits(mid)) lo = mid;
            else hi = mid;
        }
        applyScale(lo);
    }
    putI("dirty", 0);
    if (!centre) {
        layoutNudgeOnscreen();
        return;
    }
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    drawingBox(x0, y0, x1, y1);
    putF("nudgeX", -(x0 + x1) / 2 - kSystem.viewInfo.getF("stateTransX", 0));
    putF("nudgeY", -(y0 + y1) / 2 - kSystem.viewInfo.getF("stateTransY", 0));
    ZUI::dirty(0, 0, 0, 0);
}

void ZUIModelView::saveNodePosByName() {
    if (!modelGraph) return;
    for (int i = 0; i < modelGraph->vertices.count; i++) {
        ZHashTable* v = modelGraph->vertices.vec[i];
        std::string name = v->getS("name", "");
        FVec2 p = getNodePos(i);
        trace("saving nodepos %d for %s at %g,%g\n", i, name.c_str(), (double)p.x, (double)p.y);
        kSystem.viewInfo.putF(nameKey(name.c_str(), 'x').c_str(), p.x);
        kSystem.viewInfo.putF(nameKey(name.c_str(), 'y').c_str(), p.y);
    }
}

void ZUIModelView::restoreNodePosByName() {
    if (!modelGraph) return;
    for (int i = 0; i < modelGraph->vertices.count; i++) {
        ZHashTable* v = modelGraph->vertices.vec[i];
        std::string name = v->getS("name", "");
        float x = kSystem.viewInfo.getF(nameKey(name.c_str(), 'x').c_str(), FLT_MAX);
        float y = kSystem.viewInfo.getF(nameKey(name.c_str(), 'y').c_str(), FLT_MAX);
        trace("restoring nodepos %d for %s at %g,%g\n", i, name.c_str(), (double)x, (double)y);
        if (x < FLT_MAX && y < FLT_MAX) putNodePos(i, FVec2(x, y));
    }
}

// The species a mechanism edit kept go back where they were, unless the new reactions
// would then run an arrow through a box (closing a ring of three on a line) or a new
// species would sit on an old one: then the default layout stands.
void ZUIModelView::layoutRestoreUnlessItClashes() {
    if (!modelGraph || modelGraph->vertices.count == 0) return;
    restoreNodePosByName();
    layoutEdgesAndLigands();
    fitToCell(1);
    if (!layoutClashes()) return;
    trace("ZUIModelView: the kept positions would draw an arrow through a species; the default layout stands\n");
    layoutDefault();
}

FVec2 ZUIModelView::findSnapToNeighborPos(FVec2 pos, int node) {
    FVec2 best(0.5f, 0.5f);
    if (modelGraph && node >= 0 && node < modelGraph->vertices.count) {
        ZHashTableList* next = modelGraph->successors(modelGraph->vertices.vec[node]);
        for (int j = 0; next && j < next->count; j++) {
            FVec2 q = getNodePos(vertexIndex(next->vec[j]));
            FVec2 d(q.x - pos.x, q.y - pos.y);
            if (std::fabs(d.x) < std::fabs(best.x)) best.x = d.x;
            if (std::fabs(d.y) < std::fabs(best.y)) best.y = d.y;
        }
    }
    return FVec2(std::fabs(best.x) < 0.5f ? pos.x + best.x : pos.x, std::fabs(best.y) < 0.5f ? pos.y + best.y : pos.y);
}

// ---------------------------------------------------------------------------
// Dragging
// ---------------------------------------------------------------------------

// A box let go past the cell's edge would be drawn where nothing shows it, and stay there:
// it stops at the edge, where the pointer leaves the cell. An axis the box cannot fit
// keeps the position.
FVec2 ZUIModelView::keptInCell(int node, FVec2 p) {
    if (!modelGraph || node < 0 || node >= modelGraph->vertices.count) return p;
    ZHashTable* v = modelGraph->vertices.vec[node];
    float pw = 0, ph = 0;
    viewSize(pw, ph);
    float s = getF("scale", 40);
    FVec2 t = pan();
    auto keep = [&](float at, float half, float size, float shift) {
        float lo = (kModelViewCellMargin - size / 2 - shift) / s + half;
        float hi = (size - kModelViewCellMargin - size / 2 - shift) / s - half;
        if (!(s > 0) || lo > hi) return at;
        return std::min(std::max(at, lo), hi);
    };
    return FVec2(keep(p.x, v->getF("w2_world_inner", 0), pw, t.x), keep(p.y, v->getF("h2_world_inner", 0), ph, t.y));
}

void ZUIModelView::startDragLayout(ZHashTable* msg) {
    ZHashTable* node = (ZHashTable*)getp("mousedReagentNode");
    ZHashTable* edge = (ZHashTable*)getp("mousedReactionEdge");
    if (msg->isS("which", "L")) {
        if (!node || edge) return;
        putI("moving-state", vertexIndex(node));
    } else {
        if (!node && !edge) return;
        putF("dragStartX", msg->getF("localX", 0));
        putF("dragStartY", msg->getF("localY", 0));
        // The pan starts from what is shown, the nudge included.
        FVec2 t = pan();
        putF("stateTransStartX", t.x);
        putF("stateTransStartY", t.y);
    }
    requestExclusiveMouse(1, 1);
    zMsgMarkUsed(msg);
}

void ZUIModelView::updateDragLayout(ZHashTable* msg) {
    if (msg->getI("l", 0)) {
        int node = getI("moving-state", -1);
        if (node < 0 || !modelGraph || node >= modelGraph->vertices.count) return;
        FVec2 p = winToModelCoords(msg->getF("localX", 0), msg->getF("localY", 0));
        putNodePos(node, keptInCell(node, findSnapToNeighborPos(p, node)));
        putI("dirty", 1);
        zMsgMarkUsed(msg);
        return;
    }
    kSystem.viewInfo.putF("stateTransX", getF("stateTransStartX", 0) + msg->getF("localX", 0) - getF("dragStartX", 0));
    kSystem.viewInfo.putF("stateTransY", getF("stateTransStartY", 0) + msg->getF("localY", 0) - getF("dragStartY", 0));
    putF("nudgeX", 0);
    putF("nudgeY", 0);
    putI("fitCentred", 0);
    ZUI::dirty(0, 0, 0, 0);
    zMsgMarkUsed(msg);
}

void ZUIModelView::stopDragLayout(ZHashTable*) {
    requestExclusiveMouse(1, 0);
    putI("moving-state", -1);
}

void ZUIModelView::initDragValueZUI(int kind, int rateIndex) {
    if (!dragValueEditor) {
        // Named: the framework routes the field's own drag messages by its name.
        dragValueEditor = ZUI::factory(kModelViewRateEditor, "ZUIVar");
        dragValueEditor->putS("type", "double");
        dragValueEditor->putI("stdNotationPowLimit", 3);
        dragValueEditor->putI("significantDigits", 4);
        dragValueEditor->putI("formatShortest", 1);
        dragValueEditor->putD("rangeLow", 0);
        dragValueEditor->putD("rangeHigh", 1e15);
        dragValueEditor->layoutManual = 1;
    }
    if (kind != 1) return;
    int count = 0;
    KineticParameterInfo* rates = kSystem.paramGet(KineticParameterInfo::PI_REACTION_RATE, &count, -1, 0);
    if (!rates || rateIndex < 0 || rateIndex >= count) return;
    fieldShowParam(dragValueEditor, rates[rateIndex]);
    std::string stop = std::string("type=ZUIModelView_StopDragValueAdjust toZUI='") + escapeQuotes(name ? name : "", 1) +
                       "'";
    std::string done = "type=Kin_RateValueEdit which=" + std::to_string(rateIndex) + " twiddleComplete=1; " + stop;
    dragValueEditor->putS("sendMsgOnEditComplete", done.c_str());
    // A value accepted as shown changes nothing, but the field still goes.
    dragValueEditor->putS("sendMsgOnEditUnchanged", stop.c_str());
    dragValueEditor->putKeyStr("sendMsgOnVarChanging", "type=Kin_RateValueEdit which=%d twiddle=1", rateIndex);
    dragValueEditor->putI("disabled", 0);
    if (dragValueEditor->parent != this) {
        if (dragValueEditor->parent) dragValueEditor->detachFrom();
        dragValueEditor->attachTo(this);
    }
    dragValueEditorAttached = 1;
}

void ZUIModelView::startDragValueAdjust(ZHashTable* msg) {
    ZHashTable* edge = (ZHashTable*)getp("mousedReactionEdge");
    if (!edge) return;
    initDragValueZUI(1, edge->getI("reactionIndex", -1));
    zMsgQueue("type=Kin_ZuiControlPanelTop zui=modelEditContainerPanel");
    if (dragValueEditor && !dragValueEditor->getI("disabled", 0) && dragValueEditor->parent == this) {
        // Shown where the press was, so the drag starts on the field.
        dragValueEditor->x = msg->getF("localX", 0);
        dragValueEditor->y = msg->getF("localY", 0);
        dragValueEditor->handleMsg(msg);
    }
}

void ZUIModelView::stopDragValueAdjust() {
    if (!dragValueEditor) return;
    dragValueEditor->putI("disabled", 1);
    if (dragValueEditor->parent) dragValueEditor->detachFrom();
    dragValueEditorAttached = 0;
    ZUI::dirty(0, 0, 0, 0);
}

// ---------------------------------------------------------------------------
// Messages
// ---------------------------------------------------------------------------

void ZUIModelView::handleMsg(ZHashTable* msg) {
    // Without a graph there is nothing to drag, but the view is still shown and hidden.
    if (!modelGraph || modelGraph->vertices.count == 0) {
        ZUI::handleMsg(msg);
        return;
    }
    if (zMsgIs(msg, "ZUIMouseClickOn") && msg->isS("dir", "D") && msg->getI("shift", 0) == 0) {
        if (getp("mousedReactionEdge") && msg->isS("which", "L")) startDragValueAdjust(msg);
        else startDragLayout(msg);
    } else if (zMsgIs(msg, "ZUIExclusiveMouseDrag")) {
        updateDragLayout(msg);
    } else if (zMsgIs(msg, "ZUIMouseReleaseDrag")) {
        stopDragLayout(msg);
        zMsgMarkUsed(msg);
    } else if (zMsgIs(msg, "ZUIModelView_StopDragValueAdjust")) {
        stopDragValueAdjust();
        zMsgMarkUsed(msg);
    } else if (zMsgIs(msg, "ZUIModelView_Update")) {
        putI("dirty", 1);
        zMsgMarkUsed(msg);
    } else if (zMsgIs(msg, "Kin_ModelSavePos")) {
        saveNodePosByName();
        zMsgMarkUsed(msg);
    } else if (zMsgIs(msg, "Kin_ModelLayoutDefault")) {
        layoutDefault();
        if (msg->getI("restore", 0)) layoutRestoreUnlessItClashes();
        zMsgMarkUsed(msg);
    } else if (zMsgIs(msg, "Kin_ModelLayoutLinear")) {
        layoutLinear();
        layoutEdgesAndLigands();
        fitToCell(1);
        zMsgMarkUsed(msg);
    } else if (zMsgIs(msg, "Kin_ModelLayoutCircular")) {
        layoutCircular();
        layoutEdgesAndLigands();
        fitToCell(1);
        zMsgMarkUsed(msg);
    } else if (zMsgIs(msg, "Kin_ModelLayoutRecenter")) {
        layoutRecenter();
        layoutEdgesAndLigands();
        fitToCell(1);
        zMsgMarkUsed(msg);
    } else if (zMsgIs(msg, "ZUIModelView_NudgeOnscreen")) {
        layoutNudgeOnscreen();
        zMsgMarkUsed(msg);
    }
    ZUI::handleMsg(msg);
}
