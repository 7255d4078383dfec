// dlg_freeenergy_walk.cpp: the walk that lays a linear path out along the reaction
// coordinate, its curve points, and the mass-balanced texts of its states.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>

#include "_kin.h"
#include "dlg_freeenergy.h"
#include "hermite_cubic.h"
#include "kineticbase.h"

// Turns reaction paths into curve points and labelled states. freeEnergyWalkPaths empties the
// results, then runs dfsRecurseRender from each path's first vertex, adding up energies from 0 and
// moving one unit along x per reaction. Tails and label texts follow, since both are derived from
// the recorded points. Visit and edge marks are kept on the mechanism graph that the paths share,
// so they are cleared before each path and after the last.
std::vector<std::vector<feName>> freeEnergyLabels;
std::vector<std::vector<FEPoint>> freeEnergyVertices;
double xmax = -1e10;
double ymax = -1e10;
// Is 1 until the current path's start state has been recorded. The recursion clears it and
// freeEnergyWalkPaths sets it again for each path.
int firstReaction = 1;

namespace {

feName point(int reactionIndex, int isStart, int isTransition, double x, double y) {
    feName p;
    memset(&p, 0, sizeof p);
    p.reactionIndex = reactionIndex;
    p.isStart = isStart;
    p.isTransition = isTransition;
    p.x = (float)x;
    p.y = (float)y;
    return p;
}

int validReaction(int r) { return r >= 0 && r < kSystem.reactionCount() && r < (int)freeEnergies.size(); }

// Path 2 gives "dG0-2". The "dG" prefix matters, since dfsClear finds the edge marks by it.
std::string markKey(int pathIndex) { return "dG0-" + std::to_string(pathIndex); }

}  // namespace

void renderFreeEnergyDelta(double x1, double y1, double slope1, double x2, double y2, double slope2,
                           int pathIndex) {
    // Points lie closer together near both ends. The count of eleven is also relied on by the
    // drawing, which splits the list into groups of that size.
    static const double steps[11] = {0, 0.05, 0.1, 0.15, 0.25, 0.5, 0.75, 0.85, 0.9, 0.95, 1};
    if (pathIndex < 0 || pathIndex >= (int)freeEnergyVertices.size()) return;
    double d = x2 - x1, xs[11], ys[11], d1[11], d2[11], d3[11];
    for (int i = 0; i < 11; i++) xs[i] = x1 + d * steps[i];
    hermite_cubic_value(x1, y1, slope1, x2, y2, slope2, 11, xs, ys, d1, d2, d3);
    // The ends are the given values themselves, not the cubic's rounding of them.
    ys[0] = y1;
    ys[10] = y2;
    for (int i = 0; i < 11; i++) freeEnergyVertices[(size_t)pathIndex].push_back({(float)xs[i], (float)ys[i]});
}

void dfsRecurseRender(ZHashTable* vertex, KinPropertyGraph* path, KinPropertyGraph* mechanism, double g0, int x,
                      int pathIndex) {
    if (!vertex || !path || !mechanism || vertex->getI("dfsVisit", 0)) return;
    if (pathIndex < 0 || pathIndex >= (int)freeEnergyLabels.size()) return;
    vertex->putI("dfsVisit", 1);
    std::string mark = markKey(pathIndex);
    ZHashTableList* next = path->successors(vertex);
    for (int s = 0; next && s < next->count; s++) {
        ZHashTable* w = next->vec[s];
        ZHashTable* forward = mechanism->getEdge(vertex, w);
        ZHashTable* reverse = mechanism->getEdge(w, vertex);
        // A mark on the reverse edge means this step was already walked from the other side. The
        // visit test alone would be too late: it acts on entering the next vertex, after the curve
        // and labels have been added.
        if (!forward || !reverse || reverse->has(mark.c_str())) continue;
        int f = forward->getI("reactionIndex", -1), b = reverse->getI("reactionIndex", -1);
        if (!validReaction(f) || !validReaction(b)) continue;
        // From g0 = 0, a forward barrier of 60 and a reverse barrier of 70 put the transition
        // state at 60 and the next state at -10.
        double gTS = g0 + freeEnergies[(size_t)f];
        double g1 = gTS - freeEnergies[(size_t)b];
        forward->putD(mark.c_str(), g0);
        std::vector<feName>& labels = freeEnergyLabels[(size_t)pathIndex];
        renderFreeEnergyDelta(x, g0, 0, x + 0.5, gTS, 0, pathIndex);
        if (firstReaction == 1) {
            labels.push_back(point(f, 1, 0, x, g0));
            firstReaction = 0;
        }
        renderFreeEnergyDelta(x + 0.5, gTS, 0, x + 1, g1, 0, pathIndex);
        labels.push_back(point(f, 0, 1, x + 0.5, gTS));
        labels.push_back(point(f, 0, 0, x + 1, g1));
        // One unit past the state just reached: a step from x = 1 ends at 2 and gives 3, which is
        // also where the next path starts when overlap is off.
        xmax = std::max(xmax, (double)x + 2);
        ymax = std::max(ymax, gTS);
        dfsRecurseRender(w, path, mechanism, g1, x + 1, pathIndex);
    }
}

void findExtraInputReagents(std::vector<feName>& points, std::vector<balanceReagent>& extras) {
    if (points.empty()) return;
    std::set<std::string> seen;
    auto step = [](int r, char** in, char** out) {
        in[0] = in[1] = out[0] = out[1] = nullptr;
        if (r >= 0 && r < kSystem.reactionCount()) kSystem.reactionGetReagents(r, &in[0], &in[1], &out[0], &out[1]);
    };
    char *in[2], *out[2];
    step(points[0].reactionIndex, in, out);
    for (char* n : {in[0], in[1], out[0], out[1]})
        if (n) seen.insert(n);
    for (size_t i = 1; i < points.size(); i++) {
        if (points[i].isTransition) continue;
        step(points[i].reactionIndex, in, out);
        // Inputs are tested before this step's outputs are marked as seen. A reagent first
        // consumed in the second step gets index 4, after the start, two transition states and one
        // state.
        for (char* n : {in[0], in[1]}) {
            if (!n || seen.count(n)) continue;
            extras.push_back({n, (int)i});
            seen.insert(n);
        }
        for (char* n : {out[0], out[1]})
            if (n) seen.insert(n);
    }
}

char* massBalancedNetReactionForIndex(std::vector<feName>& points, std::vector<balanceReagent>& extras, int index) {
    static thread_local char buf[128];
    buf[0] = 0;
    if (index < 0 || index >= (int)points.size()) return buf;
    const feName& p = points[(size_t)index];
    char *a = nullptr, *b = nullptr, *c = nullptr, *d = nullptr;
    if (p.reactionIndex >= 0 && p.reactionIndex < kSystem.reactionCount())
        kSystem.reactionGetReagents(p.reactionIndex, &a, &b, &c, &d);
    std::string text = p.isStart ? (a ? a : "") : (c ? c : "");
    const char* second = p.isStart ? b : d;
    if (second) text += std::string("+") + second;
    // A reagent that joins at point 4 is added to the labels of points 0 and 2 and left out from 4
    // on, where the step has taken it up.
    for (const balanceReagent& e : extras)
        if (e.labelIndex > index) text += std::string("+") + e.name;
    // Longer texts are cut: a label is a hint, and the export keeps the same cut.
    snprintf(buf, sizeof buf, "%s", text.c_str());
    return buf;
}

void freeEnergyComposeLabels() {
    for (std::vector<feName>& points : freeEnergyLabels) {
        std::vector<balanceReagent> extras;
        findExtraInputReagents(points, extras);
        for (size_t j = 0; j < points.size(); j++) {
            if (points[j].isTransition) continue;
            snprintf(points[j].name, sizeof points[j].name, "%s",
                     massBalancedNetReactionForIndex(points, extras, (int)j));
        }
    }
}

void drawFreeEnergyProfileTails() {
    for (size_t i = 0; i < freeEnergyLabels.size(); i++) {
        std::vector<feName>& pts = freeEnergyLabels[i];
        if (pts.size() < 2) continue;
        const feName *firstTS = nullptr, *lastTS = nullptr;
        for (const feName& p : pts) {
            if (!p.isTransition) continue;
            if (!firstTS) firstTS = &p;
            lastTS = &p;
        }
        if (!firstTS) continue;
        // The tail meets its outer end halfway to the nearest transition state. With y0 = 0 and a
        // transition state at 60, m0 is 30 and the slope -120, the straight fall over a width of
        // 0.25.
        double x0 = pts.front().x, y0 = pts.front().y, m0 = (y0 + firstTS->y) / 2;
        double xn = pts.back().x, yn = pts.back().y, m1 = (yn + lastTS->y) / 2;
        renderFreeEnergyDelta(x0 - 0.25, m0, 4 * (y0 - m0), x0, y0, 0, (int)i);
        renderFreeEnergyDelta(xn, yn, 0, xn + 0.25, m1, 4 * (m1 - yn), (int)i);
    }
}

void freeEnergyWalkPaths() {
    KinPropertyGraph* mechanism = freeEnergyMechanismGraph();
    xmax = -1e10;
    ymax = -1e10;
    freeEnergyLabels.clear();
    freeEnergyVertices.clear();
    std::vector<KinPropertyGraph*> paths;
    for (int i = 0; i < freeEnergyGraphs.count; i++) paths.push_back(freeEnergyGraphs.vec[i]);
    if (paths.empty() && mechanism) paths.push_back(mechanism);
    int overlap = kSystem.viewInfo.getI("freeEnergyPathOverlap", 1);
    for (size_t i = 0; i < paths.size(); i++) {
        // The lower bound of 1 serves the first path, when xmax is still -1e10.
        int x = overlap ? 1 : (int)std::max(1.0, xmax);
        // The entries must exist before the walk, which ignores a path index beyond the lists.
        freeEnergyLabels.emplace_back();
        freeEnergyVertices.emplace_back();
        dfsClear(mechanism);
        firstReaction = 1;
        if (paths[i]->vertices.count)
            dfsRecurseRender(paths[i]->vertices.vec[0], paths[i], mechanism, 0, x, (int)i);
    }
    dfsClear(mechanism);
    drawFreeEnergyProfileTails();
    freeEnergyComposeLabels();
}

int freeEnergyVertexCompare(const void* a, const void* b) {
    float xa = ((const FEPoint*)a)->x, xb = ((const FEPoint*)b)->x;
    // Compared rather than subtracted: a difference such as 0.05 would become 0 as an int.
    return xa < xb ? -1 : (xa > xb ? 1 : 0);
}
