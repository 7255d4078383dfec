// kin_pathconstraint.cpp: reading paths, their rate-matrix rows, products and the fit's
// linear equality constraints.
#include "kin_pathconstraint.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "kin_project.h"
#include "fitdata.h"
#include "kin_modelgraph.h"
#include "kineticbase.h"
#include "zmat_nr3.h"
#include "zplatform.h"
#include "zstr.h"

namespace {

// Rate constants are floored here so that products and logarithms stay finite.
const double kSmallestRate = 1e-15;
// Target of a path whose "EQPATH:" key was never set.
const double kDefaultPathTarget = 100.0;

// Even columns are forward rates and odd ones reverse, with lines counted from 1: column 0 is k+1,
// column 1 is k-1 and column 5 is k-3.
std::string rateName(int column) {
    return (column % 2 == 0 ? "k+" : "k-") + std::to_string(column / 2 + 1);
}

char* heapCopy(const std::string& s) {
    // The copy comes from malloc, so whoever ends up owning it must release it with free.
    char* out = (char*)malloc(s.size() + 1);
    zassert(out);
    memcpy(out, s.c_str(), s.size() + 1);
    return out;
}

}  // namespace

// ---------------------------------------------------------------------------
// Helpers
// ---------------------------------------------------------------------------

int matrixRank(ZMat& m) {
    if (m.rows == 0 || m.cols == 0) return 0;
    // The decomposition is taken of the taller of m and its transpose: both have
    // the same rank, and the tall form is the one the decomposition is made for.
    ZMat tall;
    if (m.rows < m.cols)
        zmatTranspose(m, tall);
    else
        tall.copy(m);
    ZMatSVDSolver_NR3 solver(tall, 1);
    // A failed decomposition counts as rank 0, so the callers treat the rows as dependent and turn
    // the path down.
    if (!solver.decompose()) return 0;
    return solver.rank();
}

int matrixIsFullRank(ZMat& m) {
    // Full rank here means independent rows; a matrix without rows passes, as 0 equals 0.
    return matrixRank(m) == m.rows;
}

// ---------------------------------------------------------------------------
// PathConstraints
// ---------------------------------------------------------------------------

PathConstraints::PathConstraints() : system(nullptr), graph(nullptr) {}

PathConstraints::~PathConstraints() {
    clear();
}

void PathConstraints::forgetLists(ZHashTableLists& lists) {
    // The entries are nulled first so that clear() has no lists to act on; they stay intact for
    // their other holder.
    for (int i = 0; i < lists.count; i++) lists.vec[i] = nullptr;
    lists.clear();
}

void PathConstraints::clear() {
    // With system null, the methods that assert on it need a new init() before they can be used.
    system = nullptr;
    delete graph;
    graph = nullptr;
    paths.clear();
    pathsText.clear();
    eqProductTargets.count = 0;
    eqProducts.count = 0;
    rateMatrix.clear();
}

int PathConstraints::init(KineticSystem& s, int parseText) {
    clear();
    system = &s;
    // The graph has to exist before the text is read, because paths are made of its edges.
    graph = parseKineticSystemToCycleDetectGraph2(s);
    if (!parseText) return 1;
    char* text = s.viewInfo.getS("pathConstraintsReactionText", "", gBuf, resetGBufLen());
    if (!text || !*text) return 1;
    // The text lies in the shared gBuf, so it is copied before the parsing below can reuse that
    // buffer.
    std::string copy = text;
    return createPathsFromTextInput(copy.c_str());
}

void PathConstraints::setRateMatrixRowFromPath(ZMat& m, int row, ZHashTableList& path) {
    for (int i = 0; i < path.count; i++) {
        // The rate in the direction travelled gets +1 and its opposite -1, so the row stands for
        // the product of forward over reverse rates along the path. Reaction 3 puts -1 in column 2
        // and +1 in column 3. The row must be zero beforehand, and a repeated step does not add
        // up.
        int r = path.vec[i]->getI("reactionIndex", 0);
        if (r % 2 == 0) {
            m.putD(row, r, 1.0);
            m.putD(row, r + 1, -1.0);
        } else {
            m.putD(row, r - 1, -1.0);
            m.putD(row, r, 1.0);
        }
    }
}

int PathConstraints::augmentRateMatrixIfIndependent(ZHashTableList& path, int testOnly) {
    zassert(system);
    int cols = system->reactionCount();
    // The first path becomes the first row without a rank test; a test-only call goes on to the
    // general case and leaves the matrix alone.
    if (rateMatrix.rows == 0 && !testOnly) {
        rateMatrix.alloc(1, cols, zmatF64);
        setRateMatrixRowFromPath(rateMatrix, 0, path);
        return 1;
    }
    ZMat grown(rateMatrix.rows + 1, cols, zmatF64);
    for (int r = 0; r < rateMatrix.rows; r++)
        for (int c = 0; c < cols; c++) grown.putD(r, c, rateMatrix.getD(r, c));
    setRateMatrixRowFromPath(grown, rateMatrix.rows, path);
    // The rows already held are independent, so the rank falls short exactly when the new row is a
    // combination of them, as for a cycle made up of two accepted ones.
    if (matrixRank(grown) != grown.rows) return 0;
    if (!testOnly) rateMatrix.copy(grown);
    return 1;
}

int PathConstraints::pathsIndependent(ZHashTableList& a, ZHashTableList& b) {
    zassert(system);
    ZMat two(2, system->reactionCount(), zmatF64);
    setRateMatrixRowFromPath(two, 0, a);
    setRateMatrixRowFromPath(two, 1, b);
    return matrixRank(two) == 2;
}

void PathConstraints::setRateMatrixFromPaths() {
    zassert(system);
    if (paths.count == 0) {
        rateMatrix.clear();
        return;
    }
    rateMatrix.alloc(paths.count, system->reactionCount(), zmatF64);
    for (int i = 0; i < paths.count; i++) setRateMatrixRowFromPath(rateMatrix, i, *paths.vec[i]);
    // Row i belongs to paths.vec[i]. The list must hold independent paths only, which
    // augmentRateMatrixIfIndependent ensures when they are added.
    zassert(matrixIsFullRank(rateMatrix));
}

// Each piece after a "PATH:" is parsed as a small mechanism of its own and matched to the system's
// reactions. A reaction the system lacks discards all paths and returns 0; a piece that does not
// parse, does not fit the graph or depends on earlier paths is merely left out. paths should be
// empty on entry, as init() leaves it, because the matrix is built up from nothing.
int PathConstraints::createPathsFromTextInput(const char* text) {
    zassert(system);
    ZStr* pieces = zStrSplit("PATH:", text ? text : "");
    rateMatrix.clear();
    eqProductTargets.count = 0;
    int result = 1;
    for (ZStr* piece = pieces; piece && result; piece = piece->next) {
        KineticSystem parsed;
        if (parsed.reactionsAddByFullText(piece->getS()) != 1) continue;
        ZTLVec<int> indices;
        if (findUnmatchedReactions(*system, parsed, indices) != -1) {
            rateMatrix.clear();
            paths.clear();
            eqProductTargets.count = 0;
            result = 0;
            break;
        }
        ZHashTableList* list = new ZHashTableList;
        // Each parsed line fills two entries, one per direction; the first of them is the
        // direction in which the path was written.
        for (int i = 0; i < indices.count && list; i += 2) {
            char *a = nullptr, *c = nullptr;
            system->reactionGetReagents(indices.vec[i], &a, nullptr, &c, nullptr);
            // Edges are looked up by first reactant and first product, so second species do not
            // appear in the name.
            std::string name = std::string(a ? a : "") + "-" + (c ? c : "");
            ZHashTable* edge = graph ? graph->getEdgeByName(name.c_str()) : nullptr;
            // The graph keeps one edge per species pair, and none at all for a large
            // expanded scheme: a step it cannot express makes the path unusable.
            if (!edge || edge->getI("reactionIndex", -1) != indices.vec[i]) {
                printf("The path %s cannot be expressed in the reaction graph (step %s) and will "
                       "not be used.\n", piece->getS(), name.c_str());
                delete list;
                list = nullptr;
                break;
            }
            list->add(edge);
        }
        if (!list) continue;
        if (augmentRateMatrixIfIndependent(*list, 0)) {
            // paths takes the list over, and a target is added with it to keep both arrays in
            // step. A target of 1 is that of a closed cycle, whose rate ratios multiply to 1.
            paths.add(list);
            eqProductTargets.add(1.0);
        } else {
            delete list;
        }
    }
    zStrDelete(pieces);
    // Also needed after a failure: paths is then empty and the old texts have to go.
    updatePathsText();
    return result;
}

char* PathConstraints::edgeListText(ZHashTableList& list) {
    std::string out;
    std::string single;  // the previous step's only product, "" when it had two
    for (int i = 0; i < list.count; i++) {
        int r = list.vec[i]->getI("reactionIndex", -1);
        zassert(r != -1);
        char *a = nullptr, *b = nullptr, *c = nullptr, *d = nullptr;
        system->reactionGetReagents(r, &a, &b, &c, &d);
        // A step that starts from just the single product of the previous one continues the chain:
        // A to B followed by B to C adds only "=C". Otherwise a semicolon and the full reaction
        // follow.
        if (i > 0 && !single.empty() && !b && a && single == a) {
            out += "=";
            out += c ? c : "";
            if (d) out += std::string("+") + d;
        } else {
            if (i > 0) out += ";";
            out += system->reactionGetString(r, 0);
        }
        // Kept as a copy, since the next round fetches new reagent names.
        single = (c && !d) ? c : "";
    }
    return heapCopy(out);
}

void PathConstraints::updatePathsText(ZHashTableLists* lists, ZTLPVec<char>* texts) {
    // Null arguments stand for the object's own paths and texts, each independently of the other.
    if (!lists) lists = &paths;
    if (!texts) texts = &pathsText;
    texts->clear();
    for (int i = 0; i < lists->count; i++) texts->add(edgeListText(*lists->vec[i]));
}

int PathConstraints::pathsContainsZeroRate(int bothDirections) {
    if (!system) return 0;
    for (int p = 0; p < paths.count; p++) {
        for (int e = 0; e < paths.vec[p]->count; e++) {
            int r = paths.vec[p]->vec[e]->getI("reactionIndex", 0);
            if (system->paramGetReactionRate(r) == 0.0) return 1;
            // r ^ 1 is the opposite direction of the same line: 4 and 5 map to each other.
            if (bothDirections && system->paramGetReactionRate(r ^ 1) == 0.0) return 1;
        }
    }
    return 0;
}

void PathConstraints::computePathsEqProduct(FitData* fit, int reloadTargets) {
    // Rebuilding first makes the matrix rows match the current order of paths.
    setRateMatrixFromPaths();
    zassert(system && "ks");
    int n = paths.count;
    while (eqProducts.count < n) eqProducts.add(0.0);
    while (eqProductTargets.count < n) eqProductTargets.add(0.0);
    // The loops above only lengthen the arrays; this also shortens them when there are fewer paths
    // than before.
    eqProducts.count = eqProductTargets.count = n;
    for (int i = 0; i < n; i++) {
        double product = 1.0;
        for (int j = 0; j < rateMatrix.cols; j++) {
            double e = rateMatrix.getD(i, j);
            if (e == 0.0) continue;
            ParamInfo* p = fit ? fit->paramByName(rateName(j).c_str()) : nullptr;
            // The fit's best value goes before the system's own rate. Rates 10 and 2 for the first
            // line and 3 and 5 for the second give 10 / 2 * 3 / 5 = 3.
            double k = p ? p->bestFitVal : system->paramGetReactionRate(j);
            k = std::max(k, kSmallestRate);
            product = e > 0 ? product * k : product / k;
        }
        eqProducts.vec[i] = product;
        if (reloadTargets) {
            // Targets are stored under the path's text, so pathsText must be up to date before
            // they are reloaded.
            std::string key = std::string("EQPATH:") + (i < pathsText.count ? pathsText.vec[i] : "");
            eqProductTargets.vec[i] = system->viewInfo.getD(key.c_str(), kDefaultPathTarget);
        }
    }
}

// Taking logarithms turns each path's product into a linear equation, the sum of c * ln k = ln
// target, over the fitted parameters. The return value is the number of rows kept, packed at the
// front of A. Without paths A and b are left untouched; otherwise, unless the constraints are
// rejected as too many, the caller receives both arrays and must free them even if the count is 0.
int PathConstraints::createLinearEqualityConstraintSystem(FitData* fit, double*& A, double*& b) {
    zassert(system && "ks");
    zassert(paths.count == rateMatrix.rows);
    if (paths.count == 0) return 0;
    int m = fit->paramCount(-1, 1, 0);
    int rows = paths.count;
    // At least one column is allocated, so that the row stride stays above zero when nothing is
    // fitted.
    double* a = (double*)calloc((size_t)rows * (size_t)std::max(m, 1), sizeof(double));
    double* bb = (double*)calloc((size_t)rows, sizeof(double));
    zassert(a && bb);
    int k = 0;
    for (int d = 0; d < rows; d++) {
        const char* text = d < pathsText.count ? pathsText.vec[d] : "";
        double target = d < eqProductTargets.count ? eqProductTargets.vec[d] : 1.0;
        // The logarithm needs a positive target; this form of the test also turns away NaN.
        if (!(target > 0.0)) {
            printf("  The constraint via path %s has the target %g, which is not above 0, and "
                   "will not be used.\n", text, target);
            continue;
        }
        // Placed by k, the rows kept so far, not by d, so that a skipped path leaves no gap.
        double* row = a + (size_t)k * (size_t)std::max(m, 1);
        bb[k] = log(target);
        for (int j = 0; j < rateMatrix.cols; j++) {
            double c = rateMatrix.getD(d, j);
            if (c == 0.0) continue;
            std::string name = rateName(j);
            int index = fit->fitIndexByParamName(name.c_str());
            if (index >= 0) {
                // Added rather than assigned, because a rate tied to this one by a ratio puts its
                // coefficient into the same column.
                row[index] += c;
                continue;
            }
            ParamInfo* p = fit->paramByName(name.c_str());
            zassert(p && (p->constraint == CT_FIXED || p->constraint == CT_RATIO));
            double v;
            if (p->constraint == CT_FIXED) {
                v = std::max(p->initValue, kSmallestRate);
            } else {
                ParamInfo* master = fit->paramByName(p->ratioMasterParamName);
                zassert(master);
                int masterIndex = fit->fitIndexByParamName(master->name);
                if (masterIndex >= 0) {
                    // ln(ratio * master) splits in two: the master's logarithm stays an unknown in
                    // its own column and only the ratio goes to the right-hand side. If the master
                    // is not fitted, the whole product is a constant.
                    row[masterIndex] += c;
                    v = p->ratio;
                } else {
                    v = p->ratio * master->initValue;
                }
            }
            // Known factors move across with the opposite sign: for target 1 and a fixed rate of
            // 10 with c = 1, b becomes 0 - ln 10, about -2.303.
            bb[k] -= c * log(v);
        }
        // A row becomes zero when all its rates are fixed, or when coefficients cancel, as for a
        // reverse rate tied by ratio to its own forward rate. It then constrains nothing fitted.
        int zero = 1;
        for (int j = 0; j < m && zero; j++) zero = row[j] == 0.0;
        if (m < 1 || zero) {
            // k does not advance, so the next path reuses this row and needs it cleared, as
            // coefficients are added to what is there.
            memset(row, 0, sizeof(double) * (size_t)std::max(m, 1));
            bb[k] = 0.0;
            continue;
        }
        // Paths independent over all rates can become dependent once the fixed ones have left the
        // columns, so the rank is tested again over the fitted parameters. The first row needs no
        // test, being nonzero.
        if (k > 0) {
            ZMat upTo(k + 1, m, zmatF64);
            for (int r = 0; r <= k; r++)
                for (int j = 0; j < m; j++) upTo.putD(r, j, a[(size_t)r * m + j]);
            if (matrixRank(upTo) != k + 1) {
                memset(row, 0, sizeof(double) * (size_t)m);
                bb[k] = 0.0;
                printf("  The constraint via path %s is not linearly independent and will not be "
                       "used.\n", text);
                continue;
            }
        }
        k++;
    }
    // The fitter needs at least one free direction left: as many independent rows as
    // varied parameters would leave nothing to fit.
    if (k > 0 && k >= m) {
        // Two rows for two fitted parameters already end here: the whole set is dropped, not just
        // the surplus rows, and the caller gets null pointers.
        free(a);
        free(bb);
        A = nullptr;
        b = nullptr;
        printf("Rejecting constraints, too many for fitted params.\n");
        return 0;
    }
    A = a;
    b = bb;
    return k;
}
