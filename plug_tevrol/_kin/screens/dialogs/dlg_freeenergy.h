// dlg_freeenergy.h: the free-energy profile of the model: activation free energies by
// transition-state theory, the linear reaction paths to draw ("PATH:" sections or the
// whole mechanism), the walk that lays each path out along the reaction coordinate with
// its state labels, and the dialog "kinFreeEnergyDialog" that draws and exports it.
//
// Sections:
//   Computation   - freeEnergies, ligands, path graphs (dlg_freeenergy.cpp)
//   Walk, labels  - points of each drawn path and their texts (dlg_freeenergy_walk.cpp)
//   Dialog        - handlers, drawing, label layout, export (dlg_freeenergy_dialog.cpp)
//
// Threads: main thread only (message handlers and the plot's draw callback).
#pragma once

#include <string>
#include <vector>

#include "kin_propertygraph.h"

// ---------------------------------------------------------------------------
// Computation
// ---------------------------------------------------------------------------

// Constants of the Eyring equation as the profile uses them.
const double kFreeEnergyBoltzmann = 1.3807e-23;   // J/K
const double kFreeEnergyPlanck = 6.626e-34;       // J s
const double kFreeEnergyGasKJ = 8.309424;         // J/(mol K), 1.986 x 4.184
const double kFreeEnergyGasKcal = 1.986;          // cal/(mol K)

// Activation free energy of each directional reaction of kSystem (2N forward, 2N+1
// reverse), kJ/mol or kcal/mol by "feJoules".
extern std::vector<double> freeEnergies;
// Ligands in order of first meeting (copies of kSystem's reagent names).
extern std::vector<std::string> ligandNames;
// Ligand name -> concentration of the pseudo-first-order correction.
extern ZHashTable ligandConcentrations;
// The linear paths to draw, owned; their vertices are the mechanism graph's tables.
extern ZTLPVec<KinPropertyGraph> freeEnergyGraphs;

// The settings as the computation reads them: "feTemp" (37 exactly is taken for
// degrees Celsius: 310.15), "feTrans", "feJoules".
double freeEnergyTemperature();
double freeEnergyTransmission();
int freeEnergyJoules();
// Why the settings cannot give finite energies ("" when they can): a temperature or
// transmission coefficient of 0 or below has no logarithm.
std::string freeEnergySettingsProblem();

// Refills freeEnergies from kSystem's rate constants; with initLigands the ligands met
// are registered (the caller emptied the lists). 0, with freeEnergies emptied, when the
// settings are refused (freeEnergySettingsProblem); else 1.
int computeFreeEnergies(int initLigands);

// The mechanism graph the paths and the walk use: the one of the view "Kin_ModelViewFS",
// or, while no view exists, one of this module built from kSystem.
KinPropertyGraph* freeEnergyMechanismGraph();
// Forgets this module's own graph (and the paths on it); the next request builds it anew.
void freeEnergyDropOwnGraph();
// The view's graph is about to be deleted: paths that share its vertices go with it.
void freeEnergyMechanismGraphGone(KinPropertyGraph* graph);

// Replaces freeEnergyGraphs by the linear paths of the "PATH:" sections of text and
// queues the two path-overlap messages.
void updateFreeEnergyGraphFromText(const char* text);
void resetFreeEnergyGraphs();
// Appends the linear paths of graph (new graphs, owned by the receiver) to paths.
void splitGraphToLinearPaths(KinPropertyGraph* graph, ZTLPVec<KinPropertyGraph>& paths);
// Removes "dfsVisit" from every vertex and every key beginning "dG" from every edge.
void dfsClear(KinPropertyGraph* graph);

// ---------------------------------------------------------------------------
// Walk and labels
// ---------------------------------------------------------------------------

// One point of a drawn profile.
struct feName {
    int reactionIndex;   // the step that reaches the point (the start: the first step)
    char name[64];       // label text
    int isStart;         // first state of a path: text from the step's reactants
    int isTransition;    // a transition state: no text, never printed or exported
    float x, y;
    float worldX, worldY;    // label position in plot units
    float screenX, screenY;  // label position in window pixels
};

// A species that joins a path after its start, and the point whose step brings it in.
struct balanceReagent {
    const char* name;   // a kSystem reagent name
    int labelIndex;
};

struct FEPoint {
    float x, y;
};

extern std::vector<std::vector<feName>> freeEnergyLabels;
extern std::vector<std::vector<FEPoint>> freeEnergyVertices;
extern double xmax;
extern double ymax;
extern int firstReaction;

// Walks path from vertex (at reaction coordinate x, free energy g0), recording points.
void dfsRecurseRender(ZHashTable* vertex, KinPropertyGraph* path, KinPropertyGraph* mechanism,
                      double g0, int x, int pathIndex);
// One cubic Hermite piece: eleven points appended to the path's vertex list.
void renderFreeEnergyDelta(double x1, double y1, double slope1, double x2, double y2,
                           double slope2, int pathIndex);
void findExtraInputReagents(std::vector<feName>& points, std::vector<balanceReagent>& extras);
// The label text of point index; a buffer that the next call overwrites.
char* massBalancedNetReactionForIndex(std::vector<feName>& points,
                                      std::vector<balanceReagent>& extras, int index);
// Walks every path (freeEnergyGraphs, else the mechanism graph alone) and adds the tails:
// the numbers the plot draws, without drawing.
void freeEnergyWalkPaths();
// The tails of every path of two points or more.
void drawFreeEnergyProfileTails();
// Writes every non-transition point's label text.
void freeEnergyComposeLabels();
// Orders two FEPoint by x: -1, 0 or 1.
int freeEnergyVertexCompare(const void* a, const void* b);

// ---------------------------------------------------------------------------
// Dialog
// ---------------------------------------------------------------------------

extern int labelFontSizeIndex;
extern const int labelOpenGLFontSize[4];
extern const int labelExportFontSize[4];
const int labelFontSizeCount = 4;

void displayFreeEnergyDialog(const char* title, const char* xLabel, int userid, int rebuildLigands);
void rebuildLigandConcUI();
void freeEnergyPlotCallback(int userid);
void layoutFreeEnergyLabels(float& yBottom, int& fontIndex);
void printFreeEnergyLabels(const char* fontName);
// The export text of the last drawing ("\nReactionCoordinate\t<unit>\n", the curve by x,
// the labels) for every drawn path.
std::string freeEnergyExportText();
