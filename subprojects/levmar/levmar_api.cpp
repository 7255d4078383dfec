// The three entry points: argument checks, defaults, the feasible start, then the iteration.
#include <cmath>

#include "levmar_internal.h"

namespace {

// Common checks and defaults; 0 for bad arguments.
int setUp(LmProblem& pr, dlevmar_func func, dlevmar_jacf jacf, double* p, double* x, int m, int n,
          int itmax, double* opts, void* adata) {
    // x may be null and is not checked. An itmax of 0 is accepted.
    if (!func || !jacf || !p || m < 1 || n < m || itmax < 0) return 0;
    pr.func = func;
    pr.jacf = jacf;
    pr.adata = adata;
    pr.x = x;
    pr.m = m;
    pr.n = n;
    // Starts without bounds or constraints; the bounded entry points fill these in after this
    // call, so setUp has to run first.
    pr.lb = pr.ub = pr.A = pr.b = nullptr;
    pr.k = 0;
    pr.itmax = itmax;
    // A given opts must hold at least four values, as there is no default for single entries.
    pr.tau = opts ? opts[0] : LM_INIT_MU;
    pr.eps1 = opts ? opts[1] : LM_STOP_THRESH;
    pr.eps2 = opts ? opts[2] : LM_STOP_THRESH;
    pr.eps3 = opts ? opts[3] : LM_STOP_THRESH;
    // The negated comparison refuses NaN, the second test infinity.
    if (!(pr.tau > 0) || !std::isfinite(pr.tau)) return 0;
    for (int i = 0; i < m; i++)
        if (!std::isfinite(p[i])) return 0;
    return 1;
}

// Missing sides become infinite; a crossed or NaN pair is refused.
int setBounds(LmProblem& pr, double* lb, double* ub, std::vector<double>& lo, std::vector<double>& hi) {
    // With neither side given, pr.lb stays null, which start() reads as "no box".
    if (!lb && !ub) return 1;
    lo.assign(pr.m, -HUGE_VAL);
    hi.assign(pr.m, HUGE_VAL);
    for (int i = 0; i < pr.m; i++) {
        if (lb) lo[i] = lb[i];
        if (ub) hi[i] = ub[i];
        if (!(lo[i] <= hi[i])) return 0;
    }
    // pr merely points into lo and hi, so the caller's vectors must outlive the solve and keep
    // their size. That is why the entry points declare them beside pr.
    pr.lb = lo.data();
    pr.ub = hi.data();
    return 1;
}

// Projects the start onto the feasible set, then runs the iteration.
int start(const LmProblem& pr, double* p, double* info, double* work, long workSize, double* covar) {
    // Testing lb is enough for both sides, since setBounds sets the two together.
    if (pr.lb || pr.k > 0) {
        // The start is copied because p is also where the projected point is written.
        std::vector<double> y(p, p + pr.m);
        if (!lmProjectFeasible(pr, y.data(), p)) return -1;
    }
    return lmSolve(pr, p, info, work, workSize, covar);
}

}  // namespace

extern "C" int dlevmar_der(dlevmar_func func, dlevmar_jacf jacf, double* p, double* x, int m, int n,
                           int itmax, double* opts, double* info, double* work, double* covar,
                           void* adata) {
    LmProblem pr;
    if (!setUp(pr, func, jacf, p, x, m, n, itmax, opts, adata)) return -1;
    // The casts make the size macro compute in long, where a large m times n has more room than in
    // int. For m = 3 and n = 10 it gives 3 * 17 + 20 = 71 doubles.
    return start(pr, p, info, work, LM_DER_WORKSZ((long)m, (long)n), covar);
}

extern "C" int dlevmar_bc_der(dlevmar_func func, dlevmar_jacf jacf, double* p, double* x, int m,
                              int n, double* lb, double* ub, double* dscl, int itmax, double* opts,
                              double* info, double* work, double* covar, void* adata) {
    LmProblem pr;
    std::vector<double> lo, hi;
    if (!setUp(pr, func, jacf, p, x, m, n, itmax, opts, adata) || !setBounds(pr, lb, ub, lo, hi))
        return -1;
    // The scales are checked for being positive, NaN being refused too, and are not passed on.
    if (dscl)
        for (int i = 0; i < m; i++)
            if (!(dscl[i] > 0)) return -1;
    return start(pr, p, info, work, LM_BC_DER_WORKSZ((long)m, (long)n), covar);
}

extern "C" int dlevmar_blec_der(dlevmar_func func, dlevmar_jacf jacf, double* p, double* x, int m,
                                int n, double* lb, double* ub, double* A, double* b, int k,
                                double* wghts, int itmax, double* opts, double* info, double* work,
                                double* covar, void* adata) {
    (void)wghts;
    LmProblem pr;
    std::vector<double> lo, hi;
    if (!setUp(pr, func, jacf, p, x, m, n, itmax, opts, adata) || !setBounds(pr, lb, ub, lo, hi))
        return -1;
    // k must stay below m so that at least one direction is left to vary. With k = 0, A and b may
    // be null.
    if (k < 0 || k >= m || (k > 0 && (!A || !b))) return -1;
    pr.A = k > 0 ? A : nullptr;
    pr.b = k > 0 ? b : nullptr;
    pr.k = k;
    if (k > 0) {
        std::vector<double> Z;
        int q = 0, rank = 0;
        // Run here for its rank alone: fewer than k independent rows means dependent constraints,
        // refused before p is changed. Z and q are discarded.
        if (!lmNullSpace(pr, nullptr, Z, q, rank) || rank < k) return -1;
    }
    // For m = 3, n = 10 and k = 1 the size is 2 * 19 + 26 = 64 doubles.
    return start(pr, p, info, work, LM_BLEC_DER_WORKSZ((long)m, (long)n, (long)k), covar);
}
