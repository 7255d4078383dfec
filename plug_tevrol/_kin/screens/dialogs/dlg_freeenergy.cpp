// dlg_freeenergy.cpp: activation free energies of the model's rate constants and the
// linear reaction paths of the free-energy profile.
#include "dlg_freeenergy.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "_kin.h"
#include "kin_modelgraph.h"
#include "kineticbase.h"
#include "zmsg.h"
#include "ztrace.h"
#include "zui.h"
#include "zui_modelview.h"

// Turns the model's rate constants into activation free energies and a reaction text into linear
// paths for the profile. Energies are computed per directional reaction from the settings in
// kSystem.viewInfo and the remembered ligand concentrations. Paths are made separately: each text
// section is matched against the model, mapped to edges of the mechanism graph and split at its
// forks. The resulting path graphs point to the mechanism graph's vertex tables, so they must be
// dropped whenever that graph goes away; pathsGraph records which graph that is.
std::vector<double> freeEnergies;
std::vector<std::string> ligandNames;
ZHashTable ligandConcentrations(64);
ZTLPVec<KinPropertyGraph> freeEnergyGraphs;

namespace {

// The graph the paths were built on: they share its vertex tables.
KinPropertyGraph* pathsGraph = nullptr;
// Used while no mechanism view exists (the dialog can still be asked for).
KinPropertyGraph* ownGraph = nullptr;

const int kMaxPaths = 10;

const char* const kTooComplexText =
    "The reactions specified for the free-energy graph result in too many unique paths to "
    "display legibly.  The first 10 are displayed.  Please specify more precisely the reaction "
    "paths you are interested in.  See the manual for syntax on specifying multiple individual "
    "linear paths.";

std::string ligandKey(const std::string& ligand) { return "feLigand-" + ligand; }

// Directional reactions come in pairs, an even index and the odd one after it: 4 and 5 are each
// other's partner.
int partnerOf(int r) { return (r % 2 == 0) ? r + 1 : r - 1; }

// The (from, to) of the mechanism edge standing for directional reaction index.
int edgeOfReaction(KinPropertyGraph* graph, int index, ZHashTable*& from, ZHashTable*& to) {
    for (int i = 0; i < graph->edges.size; i++) {
        int len = 0;
        char* key = graph->edges.getKey(i, &len);
        // The key holds the two vertex pointers back to back, so an entry with another key length
        // cannot be an edge.
        if (!key || len != 2 * (int)sizeof(ZHashTable*)) continue;
        ZHashTable* edge = (ZHashTable*)graph->edges.getValp(i);
        if (!edge || edge->getI("reactionIndex", -1) != index) continue;
        memcpy(&from, key, sizeof from);
        memcpy(&to, key + sizeof from, sizeof to);
        return 1;
    }
    return 0;
}

int hasVertex(KinPropertyGraph* g, ZHashTable* v) {
    for (int i = 0; i < g->vertices.count; i++)
        if (g->vertices.vec[i] == v) return 1;
    return 0;
}

ZHashTable* addPathEdge(KinPropertyGraph* g, ZHashTable* from, ZHashTable* to, int reactionIndex) {
    ZHashTable* e = g->addAdjacency(from, to, 0);
    e->putI("reactionIndex", reactionIndex);
    return e;
}

void showTooComplex() {
    // Several sections of one text can each reach the limit; the name check keeps a second message
    // from opening over the first.
    if (ZUI::zuiFindByName("freeEnergyTooComplexDialog")) return;
    zuiMessageBox("Path Too Complex", kTooComplexText, 0, nullptr, nullptr, nullptr, nullptr,
                  "freeEnergyTooComplexDialog");
}

// The concentration of ligand for the initialising mode: remembered, else the selected
// experiment's initial concentration, else none.
double initialLigandConcentration(const std::string& ligand, int reagent) {
    std::string key = ligandKey(ligand);
    if (kSystem.viewInfo.has(key.c_str())) return kSystem.viewInfo.getD(key.c_str(), 0);
    if (experimentSelected >= 0 && experimentSelected < kSystem.experiments.count && reagent >= 0)
        return kSystem.paramGetIC(experimentSelected, reagent);
    return 0;
}

double ligandFactor(const char* ligand, int reagent, int initLigands) {
    std::string name = ligand;
    double stored = ligandConcentrations.getD(name.c_str(), 0);
    double c = 0;
    // A ligand met for the first time since the last initialising request (the model
    // grew a bimolecular step) is looked up as an initialising request would.
    if (initLigands || !ligandConcentrations.has(name.c_str())) c = initialLigandConcentration(name, reagent);
    else c = stored;
    // The logarithm of a zero concentration would be infinite, so a tiny one takes its place. It
    // is also what gets stored, so the next call finds a non-zero entry.
    if (c == 0) {
        trace("Warning: setting 0-rate to 1e-9 to compute free energy.\n");
        c = 1e-9;
    }
    if (stored == 0) {
        ligandConcentrations.putD(name.c_str(), c);
        int known = 0;
        // Keeps ligandNames free of duplicates when a zero entry is filled again.
        for (const std::string& l : ligandNames) known |= l == name;
        if (!known) ligandNames.push_back(name);
    }
    return c;
}

}  // namespace

// ---------------------------------------------------------------------------
// Settings and energies
// ---------------------------------------------------------------------------

double freeEnergyTemperature() {
    double t = kSystem.viewInfo.getD("feTemp", 300);
    // Exactly 37 is taken as degrees Celsius; other values pass through as Kelvin.
    return t == 37 ? 310.15 : t;
}

double freeEnergyTransmission() { return kSystem.viewInfo.getD("feTrans", 1); }

int freeEnergyJoules() { return kSystem.viewInfo.getI("feJoules", 0); }

std::string freeEnergySettingsProblem() {
    double t = kSystem.viewInfo.getD("feTemp", 300), k = freeEnergyTransmission();
    // Written as a negated comparison so that NaN is refused too.
    if (!(t > 0) || !std::isfinite(t)) return "The temperature must be a number greater than 0 K.";
    if (!(k > 0) || !std::isfinite(k)) return "The transmission coefficient must be a number greater than 0.";
    return "";
}

// Fills freeEnergies with one entry per directional reaction and returns 1; unusable settings
// leave it empty and return 0. The energy is -RT ln(k * conc / (frequency * kappa)) / 1000, so a
// rate equal to frequency * kappa gives 0 and slower rates give positive barriers.
int computeFreeEnergies(int initLigands) {
    if (!freeEnergySettingsProblem().empty()) {
        freeEnergies.clear();
        return 0;
    }
    double T = kSystem.viewInfo.getD("feTemp", 300);
    if (T == 37) {
        printf("bumping temp by 273 to convert to Kelvin...\n");
        T = 310.15;
    }
    double kappa = freeEnergyTransmission();
    double R = freeEnergyJoules() ? kFreeEnergyGasKJ : kFreeEnergyGasKcal;
    int n = kSystem.reactionCount();
    freeEnergies.assign((size_t)n, 0.0);
    double frequency = kFreeEnergyBoltzmann * T / kFreeEnergyPlanck;
    for (int i = 0; i < n; i++) {
        double k = kSystem.paramGetReactionRate(i);
        // A zero rate has no finite logarithm; the small substitute gives a high but drawable
        // barrier.
        if (k == 0) {
            trace("Warning: setting 0-rate to 1e-4 to compute free energy.\n");
            k = 1e-4;
        }
        char *a = nullptr, *b = nullptr, *c = nullptr, *d = nullptr;
        kSystem.reactionGetReagents(i, &a, &b, &c, &d);
        double conc = 1;
        // A second reagent turns the rate constant into an effective first-order rate at that
        // ligand's concentration; with a single reagent the factor stays 1.
        if (b) conc = ligandFactor(b, kSystem.reactions[(size_t)i].in1, initLigands);
        freeEnergies[(size_t)i] = -R * T * std::log(k * conc / (frequency * kappa)) / 1000;
    }
    return 1;
}

// ---------------------------------------------------------------------------
// The mechanism graph
// ---------------------------------------------------------------------------

KinPropertyGraph* freeEnergyMechanismGraph() {
    // The view's graph takes precedence, and the private one is dropped once a view exists.
    // Without a view the private graph is built on first use and then kept until
    // freeEnergyDropOwnGraph.
    ZUIModelView* view = dynamic_cast<ZUIModelView*>(ZUI::zuiFindByName("Kin_ModelViewFS"));
    if (view && view->modelGraph) {
        if (ownGraph) freeEnergyDropOwnGraph();
        return view->modelGraph;
    }
    if (!ownGraph) ownGraph = parseKineticSystemToModelViewGraph(kSystem);
    return ownGraph;
}

void freeEnergyDropOwnGraph() {
    if (!ownGraph) return;
    // The paths must go before the graph, since they point to its vertex tables.
    if (pathsGraph == ownGraph) resetFreeEnergyGraphs();
    delete ownGraph;
    ownGraph = nullptr;
}

void freeEnergyMechanismGraphGone(KinPropertyGraph* graph) {
    // Paths built on another graph are left alone, and so is everything when graph is null.
    if (graph && graph == pathsGraph) resetFreeEnergyGraphs();
}

// ---------------------------------------------------------------------------
// Paths
// ---------------------------------------------------------------------------

void resetFreeEnergyGraphs() {
    freeEnergyGraphs.clear();
    pathsGraph = nullptr;
}

void dfsClear(KinPropertyGraph* graph) {
    if (!graph) return;
    for (int i = 0; i < graph->vertices.count; i++) graph->vertices.vec[i]->bputB("dfsVisit", -1, nullptr, 0, 0);
    for (int i = 0; i < graph->edges.size; i++) {
        if (!graph->edges.getKey(i)) continue;
        ZHashTable* edge = (ZHashTable*)graph->edges.getValp(i);
        if (!edge) continue;
        // The names are collected first, so that the edge's table is not changed while its slots
        // are being walked.
        std::vector<std::string> marks;
        for (int j = 0; j < edge->size; j++) {
            const char* key = edge->getKey(j);
            if (key && key[0] == 'd' && key[1] == 'G') marks.push_back(key);
        }
        for (const std::string& k : marks) edge->bputB(k.c_str(), -1, nullptr, 0, 0);
    }
}

// Appends to paths the linear paths that start at the graph's first vertex, so the order in which
// vertices were added decides the start. The first usable successor extends the current path and
// each further one makes a new path: with A to B, B to C and B to D, the first path becomes A, B,
// C and a second starts as A, B, D. The list doubles as the work queue, so new paths are extended
// in their turn.
void splitGraphToLinearPaths(KinPropertyGraph* graph, ZTLPVec<KinPropertyGraph>& paths) {
    dfsClear(graph);
    if (!graph || graph->vertices.count == 0) return;
    ZTLPVec<KinPropertyGraph> local;
    // Runs parallel to local, as closed does: entry k holds the reactions path k has used.
    std::vector<std::set<int>> used;
    // A branch whose first step returns to its own path is complete as made.
    std::vector<int> closed;
    KinPropertyGraph* first = new KinPropertyGraph;
    first->vertices.add(graph->vertices.vec[0]);
    local.add(first);
    used.emplace_back();
    closed.push_back(0);
    for (int k = 0; k < local.count; k++) {
        // Stops the branching, whose number of paths can multiply with every fork.
        if (local.count >= kMaxPaths) {
            showTooComplex();
            local.setCount(kMaxPaths);
            break;
        }
        if (closed[(size_t)k]) continue;
        KinPropertyGraph* p = local.vec[k];
        ZHashTable* v = p->vertices.vec[p->vertices.count - 1];
        for (;;) {
            ZHashTableList* next = graph->successors(v);
            ZHashTable* taken = nullptr;
            int takenWasOnPath = 0;
            for (int s = 0; next && s < next->count; s++) {
                ZHashTable* w = next->vec[s];
                ZHashTable* edge = graph->getEdge(v, w);
                if (!edge) continue;
                int r = edge->getI("reactionIndex", -1);
                // Fetched anew for each successor, because used.push_back below can move the sets.
                std::set<int>& mine = used[(size_t)k];
                // Refusing the partner keeps a path from stepping straight back: after reaction 0
                // from A to B, reaction 1 from B to A is not taken.
                if (mine.count(r) || mine.count(partnerOf(r))) continue;
                if (!taken) {
                    takenWasOnPath = hasVertex(p, w);
                    if (!takenWasOnPath) p->vertices.add(w);
                    addPathEdge(p, v, w, r);
                    mine.insert(r);
                    taken = w;
                    continue;
                }
                KinPropertyGraph* q = new KinPropertyGraph;
                std::set<int> qUsed;
                ZHashTable* prev = nullptr;
                // Copies the path only as far as v, because p may already have been extended past
                // the fork by the taken step.
                for (int i = 0; i < p->vertices.count; i++) {
                    ZHashTable* c = p->vertices.vec[i];
                    if (!hasVertex(q, c)) q->vertices.add(c);
                    if (prev) {
                        ZHashTable* ge = graph->getEdge(prev, c);
                        int gi = ge ? ge->getI("reactionIndex", -1) : -1;
                        addPathEdge(q, prev, c, gi);
                        qUsed.insert(gi);
                    }
                    prev = c;
                    if (c == v) break;
                }
                int back = hasVertex(q, w);
                if (!back) q->vertices.add(w);
                addPathEdge(q, v, w, r);
                qUsed.insert(r);
                local.add(q);
                used.push_back(qUsed);
                // When w is already on the path, the last vertex of q is still v, so walking on
                // from there would continue from the wrong place.
                closed.push_back(back);
            }
            // The walk ends at a dead end, or after the edge that closes a cycle.
            if (!taken || takenWasOnPath) break;
            v = taken;
        }
    }
    for (int i = 0; i < local.count; i++) {
        paths.add(local.vec[i]);
        // Clearing the slot hands the path over to paths; otherwise local would delete it on
        // return.
        local.vec[i] = nullptr;
    }
}

// Replaces all paths by those of text, whose "PATH:" markers separate independent sections;
// without a marker the whole text is one section. A section that does not parse or names an
// unknown reaction is skipped and the others still count.
void updateFreeEnergyGraphFromText(const char* text) {
    resetFreeEnergyGraphs();
    KinPropertyGraph* mechanism = freeEnergyMechanismGraph();
    std::string all = text ? text : "";
    std::vector<std::string> sections;
    size_t start = 0;
    for (;;) {
        size_t at = all.find("PATH:", start);
        sections.push_back(all.substr(start, at == std::string::npos ? std::string::npos : at - start));
        if (at == std::string::npos) break;
        start = at + 5;
    }
    for (const std::string& section : sections) {
        KineticSystem scratch;
        if (scratch.reactionsAddByFullText(section.c_str()) != 1) continue;
        ZTLVec<int> indices;
        if (findUnmatchedReactions(kSystem, scratch, indices) != -1) {
            trace("free energy: a path section names a reaction the model lacks; skipped\n");
            continue;
        }
        // This graph is temporary, but its vertices are the mechanism's own tables, so the paths
        // split from it can outlive it.
        KinPropertyGraph g;
        for (int i = 0; i < indices.count; i += 2) {
            ZHashTable *from = nullptr, *to = nullptr;
            // Very large repeated schemes have no edge for their later copies.
            if (!edgeOfReaction(mechanism, indices.vec[i], from, to)) {
                trace("free energy: reaction %d has no edge in the mechanism graph; skipped\n", indices.vec[i]);
                continue;
            }
            if (!hasVertex(&g, from)) g.vertices.add(from);
            if (!hasVertex(&g, to)) g.vertices.add(to);
            addPathEdge(&g, from, to, indices.vec[i]);
        }
        if (g.vertices.count == 0) continue;
        splitGraphToLinearPaths(&g, freeEnergyGraphs);
    }
    // Without paths nothing depends on the mechanism graph, so none is recorded.
    pathsGraph = freeEnergyGraphs.count ? mechanism : nullptr;
    zMsgQueue("type=ZUISet key=selected val=%d toZUI=freeEnergyPathOverlap",
              kSystem.viewInfo.getI("freeEnergyPathOverlap", 1));
    // Overlap has no meaning for fewer than two paths, so the control is hidden then.
    zMsgQueue("type=%s toZUI=freeEnergyPathOverlap", freeEnergyGraphs.count < 2 ? "ZUIHide" : "ZUIShow");
}
