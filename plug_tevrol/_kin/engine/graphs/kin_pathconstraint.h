// kin_pathconstraint.h: PathConstraints, reaction paths whose equilibrium-constant
// products a fit must reproduce, as linear equality constraints on ln k.
//
// Sections:
//   PathConstraints - the paths of a model, their rate-matrix rows, products and targets
//   Helpers         - numerical rank of a set of rows
#pragma once

#include "kin_propertygraph.h"
#include "zmat.h"
#include "ztl.h"

class KineticSystem;
struct FitData;

// ---------------------------------------------------------------------------
// PathConstraints
// ---------------------------------------------------------------------------

// The reaction paths of a model with their target equilibrium products.
class PathConstraints {
  public:
    KineticSystem* system;             // not owned; null after clear
    KinPropertyGraph* graph;           // the model's cycle-detection graph, owned
    ZHashTableLists paths;             // one edge list of graph per path
    ZTLPVec<char> pathsText;           // one text per path
    ZTLVec<double> eqProductTargets;   // target product per path
    ZTLVec<double> eqProducts;         // current product per path
    ZMat rateMatrix;                   // one row per path, one column per directional reaction

    PathConstraints();
    ~PathConstraints();
    PathConstraints(const PathConstraints&) = delete;
    PathConstraints& operator=(const PathConstraints&) = delete;

    // Forgets the model, the graph, the paths and every derived value.
    void clear();
    // Binds the model and builds its graph; with parseText reads the model's
    // "pathConstraintsReactionText". 0 when a path names a reaction the model lacks.
    int init(KineticSystem& system, int parseText);
    // Paths separated by "PATH:", each written as mechanism text. 0 when a piece
    // names a reaction the model lacks; then no path is left.
    int createPathsFromTextInput(const char* text);
    // 1 when the path's row is independent of rateMatrix's rows; without testOnly
    // the row is then appended to rateMatrix.
    int augmentRateMatrixIfIndependent(ZHashTableList& path, int testOnly);
    void updatePathsText(ZHashTableLists* lists = nullptr, ZTLPVec<char>* texts = nullptr);
    int pathsContainsZeroRate(int bothDirections);
    // Rate constants from the fit's best values when fit is given, else from the model.
    void computePathsEqProduct(FitData* fit, int reloadTargets);
    void setRateMatrixFromPaths();
    void setRateMatrixRowFromPath(ZMat& m, int row, ZHashTableList& path);
    int pathsIndependent(ZHashTableList& a, ZHashTableList& b);
    // Rows A (k x m, row-major, m = parameters the fitter varies) and b of A x = b
    // over the fitter's vector with each varied rate as ln k. Returns k; the arrays
    // belong to the caller. Without paths returns 0 and leaves A and b as they are.
    int createLinearEqualityConstraintSystem(FitData* fit, double*& A, double*& b);

  protected:
    // Empties paths without freeing lists another owner holds.
    static void forgetLists(ZHashTableLists& lists);
    // Text of an edge list as a chain of reactions (A+B=AB=C), heap string.
    char* edgeListText(ZHashTableList& list);
};

// ---------------------------------------------------------------------------
// Helpers
// ---------------------------------------------------------------------------

// Numerical rank of m (singular values above the rounding threshold).
int matrixRank(ZMat& m);
// 1 when m's numerical rank equals its row count.
int matrixIsFullRank(ZMat& m);
