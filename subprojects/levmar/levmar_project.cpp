// Feasible sets of the constrained solvers: null spaces of the equality constraints and
// projections onto the box, the affine set and their intersection.
#include <algorithm>
#include <cmath>
#include <vector>

#include "levmar_internal.h"
#include "levmar_lapack.h"

namespace {

// The columns of A (row-major k x m) listed in cols, as a column-major k x cols.size() matrix.
std::vector<double> columnsOf(const LmProblem& pr, const std::vector<int>& cols) {
    std::vector<double> a((size_t)pr.k * cols.size());
    for (size_t c = 0; c < cols.size(); c++)
        for (int r = 0; r < pr.k; r++) a[c * pr.k + r] = pr.A[(size_t)r * pr.m + cols[c]];
    return a;
}

// Minimum-norm change dx of the listed variables that makes A dx = r as nearly as possible,
// and the multipliers lambda = -(A^T)^+ dx of the free variables' projection; 0 on failure.
int minNormCorrection(const LmProblem& pr, const std::vector<int>& cols, const double* r,
                      std::vector<double>& dx) {
    int mc = (int)cols.size(), k = pr.k, mn = std::min(k, mc);
    dx.assign(mc, 0.0);
    if (mc == 0) return 1;
    std::vector<double> a = columnsOf(pr, cols), s(mn), u((size_t)k * mn), vt((size_t)mc * mc);
    if (!lmSvd(a.data(), k, mc, s.data(), u.data(), vt.data())) return 0;
    int rank = lmRank(s.data(), mn, k, mc);
    for (int j = 0; j < rank; j++) {
        double c = 0;
        for (int i = 0; i < k; i++) c += u[(size_t)j * k + i] * r[i];
        c /= s[j];
        for (int i = 0; i < mc; i++) dx[i] += vt[(size_t)i * mc + j] * c;
    }
    return 1;
}

// Residual A p - b.
std::vector<double> constraintResidual(const LmProblem& pr, const double* p) {
    std::vector<double> r(pr.k);
    for (int i = 0; i < pr.k; i++) {
        double v = -pr.b[i];
        for (int j = 0; j < pr.m; j++) v += pr.A[(size_t)i * pr.m + j] * p[j];
        r[i] = v;
    }
    return r;
}

double constraintScale(const LmProblem& pr, const double* p) {
    double s = 0;
    for (int i = 0; i < pr.k; i++) {
        s = std::max(s, std::fabs(pr.b[i]));
        for (int j = 0; j < pr.m; j++)
            s = std::max(s, std::fabs(pr.A[(size_t)i * pr.m + j] * p[j]));
    }
    return s;
}

// Orthogonal projection onto A p = b moving only the variables whose state is 0.
int projectAffine(const LmProblem& pr, const std::vector<int>& state, double* p) {
    std::vector<int> cols;
    for (int j = 0; j < pr.m; j++)
        if (!state[j]) cols.push_back(j);
    std::vector<double> r = constraintResidual(pr, p), dx;
    if (!minNormCorrection(pr, cols, r.data(), dx)) return 0;
    for (size_t c = 0; c < cols.size(); c++) p[cols[c]] -= dx[c];
    std::vector<double> after = constraintResidual(pr, p);
    double tol = 1e3 * pr.m * 2.2e-16 * std::max(1.0, constraintScale(pr, p));
    for (double v : after)
        if (!(std::fabs(v) <= tol)) return 0;
    return 1;
}

// Multiplier of each variable held on a bound in the projection of y: negative when letting
// the variable go would bring the projection closer to y. The affine multipliers come from
// the free variables' displacement, which is a combination of the rows of A.
std::vector<double> boundMultipliers(const LmProblem& pr, const std::vector<int>& state,
                                     const double* y, const double* p) {
    std::vector<int> freeCols;
    for (int j = 0; j < pr.m; j++)
        if (!state[j]) freeCols.push_back(j);
    std::vector<double> lambda(pr.k, 0.0), nu(pr.m, 0.0);
    int mc = (int)freeCols.size(), k = pr.k, mn = std::min(k, mc);
    if (mc > 0) {
        std::vector<double> a = columnsOf(pr, freeCols), s(mn), u((size_t)k * mn), vt((size_t)mc * mc);
        if (lmSvd(a.data(), k, mc, s.data(), u.data(), vt.data())) {
            int rank = lmRank(s.data(), mn, k, mc);
            // A_R^T lambda = -(p_R - y_R), solved through A_R = U S V^T.
            for (int j = 0; j < rank; j++) {
                double c = 0;
                for (int i = 0; i < mc; i++) c -= vt[(size_t)i * mc + j] * (p[freeCols[i]] - y[freeCols[i]]);
                c /= s[j];
                for (int i = 0; i < k; i++) lambda[i] += u[(size_t)j * k + i] * c;
            }
        }
    }
    for (int j = 0; j < pr.m; j++) {
        if (!state[j]) continue;
        double v = p[j] - y[j];
        for (int i = 0; i < k; i++) v += pr.A[(size_t)i * pr.m + j] * lambda[i];
        nu[j] = state[j] < 0 ? v : -v;
    }
    return nu;
}

// Nearest point to y with A p = b and lb <= p <= ub: an active-set method over the variables
// held on a bound, each pass fixing the worst violator or freeing the variable whose
// multiplier has the wrong sign.
int projectPolytope(const LmProblem& pr, const double* y, double* out) {
    int m = pr.m;
    std::vector<int> state(m, 0);  // -1 held at lb, +1 held at ub
    std::vector<double> p(m);
    for (int pass = 0; pass < 10 * m + 10; pass++) {
        for (int j = 0; j < m; j++) p[j] = state[j] < 0 ? pr.lb[j] : state[j] > 0 ? pr.ub[j] : y[j];
        if (!projectAffine(pr, state, p.data())) {
            // Too many variables held: let go of the last one held, if any.
            int last = -1;
            for (int j = 0; j < m; j++)
                if (state[j]) last = j;
            if (last < 0) return 0;
            state[last] = 0;
            continue;
        }
        int worst = -1;
        double worstGap = 0;
        for (int j = 0; j < m; j++) {
            if (state[j]) continue;
            double gap = std::max(pr.lb[j] - p[j], p[j] - pr.ub[j]);
            if (gap > worstGap) worstGap = gap, worst = j;
        }
        if (worst >= 0) {
            state[worst] = p[worst] < pr.lb[worst] ? -1 : 1;
            continue;
        }
        std::vector<double> nu = boundMultipliers(pr, state, y, p.data());
        int release = -1;
        double most = -1e-14 * (1 + *std::max_element(p.begin(), p.end(), [](double a, double b) {
                                    return std::fabs(a) < std::fabs(b);
                                }));
        for (int j = 0; j < m; j++)
            if (state[j] && nu[j] < most) most = nu[j], release = j;
        if (release < 0) {
            std::copy(p.begin(), p.end(), out);
            return 1;
        }
        state[release] = 0;
    }
    return 0;
}

}  // namespace

int lmNullSpace(const LmProblem& pr, const unsigned char* fixedFlags, std::vector<double>& Z,
                int& q, int& rank) {
    std::vector<int> cols;
    for (int j = 0; j < pr.m; j++)
        if (!fixedFlags || !fixedFlags[j]) cols.push_back(j);
    int mc = (int)cols.size(), mn = std::min(pr.k, mc);
    rank = 0;
    std::vector<double> vt((size_t)mc * mc), s(mn > 0 ? mn : 1);
    if (pr.k > 0 && mc > 0) {
        std::vector<double> a = columnsOf(pr, cols);
        if (!lmSvd(a.data(), pr.k, mc, s.data(), nullptr, vt.data())) return 0;
        rank = lmRank(s.data(), mn, pr.k, mc);
    } else {
        for (int i = 0; i < mc; i++) vt[(size_t)i * mc + i] = 1;
    }
    q = mc - rank;
    Z.assign((size_t)pr.m * q, 0.0);
    // Rows rank.. of V^T span the null space of the free columns.
    for (int t = 0; t < q; t++)
        for (int c = 0; c < mc; c++) Z[(size_t)t * pr.m + cols[c]] = vt[(size_t)c * mc + rank + t];
    return 1;
}

int lmProjectFeasible(const LmProblem& pr, const double* y, double* out) {
    int m = pr.m;
    if (pr.k == 0) {
        for (int j = 0; j < m; j++) out[j] = pr.lb ? std::min(std::max(y[j], pr.lb[j]), pr.ub[j]) : y[j];
        return 1;
    }
    if (!pr.lb) {
        std::copy(y, y + m, out);
        return projectAffine(pr, std::vector<int>(m, 0), out);
    }
    return projectPolytope(pr, y, out);
}
