// The Levenberg-Marquardt iteration shared by the three solvers.
//
// Each iteration works in the subspace of directions that keep the equality constraints and
// do not push a variable through the bound it sits on (Z, orthonormal). The damped step
// minimises ||J Z dz - e||^2 + mu ||U dz||^2 with U^T U = Z^T D Z, D the running maximum of the
// squared column norms of J: a QR of J Z once per Jacobian, then a small QR of [R; sqrt(mu) U]
// per mu, so the conditioning of J is never squared. After an accepted step mu follows Nielsen's
// rule, except that a very good step (ratio of actual to predicted reduction at least 3/4)
// lets the next one grow to 1.5 times its scaled length; a rejected step is shortened to
// where a parabola along it has its minimum, mu solved for that length. A trial point is
// projected onto the feasible set; when a projected step fails, a projected-gradient line
// search (Armijo) looks for a decrease before mu is raised.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <vector>

#include "levmar_internal.h"
#include "levmar_lapack.h"

namespace {

// Relative size of a predicted reduction of ||e||^2 that rounding hides.
const double kUnmeasurable = 16 * DBL_EPSILON;
// Relative size of a change of ||e||^2 that its rounding may still produce.
const double kRoundingBand = 64 * DBL_EPSILON;

// Everything one fit keeps between iterations.
struct LmState {
    const LmProblem& pr;
    std::vector<double> own;  // storage not taken from the caller's work area
    double* e = nullptr;      // x - hx at p (n)
    double* eT = nullptr;     // x - hx at the trial point (n)
    double* J = nullptr;      // row-major n x m at p
    std::vector<double> p, pT, g, d, h, s;
    std::vector<unsigned char> held;  // variables held on their bound this iteration
    std::vector<double> Z, Jz, tauQ, qte, U;
    // Scratch kept between iterations so that an iteration allocates nothing.
    std::vector<double> col, zv, S, rhs, tauS;
    int q = 0;
    bool plain = false;  // Z is the identity: no constraints, nothing held
    double F = 0, F0 = 0, mu = 0, nu = 2, gnorm = 0, dpnorm = 0, maxDiag = 0;
    int nfev = 0, njev = 0, nlss = 0, iter = 0, reason = 0;
    double reach = 0;    // scaled length the next step may take after a very good one; 0: none
    double lastLen = 0;  // scaled length of the last accepted damped step; 0: none

    explicit LmState(const LmProblem& problem) : pr(problem) {}
};

double dot(const double* a, const double* b, int n) {
    double s = 0;
    for (int i = 0; i < n; i++) s += a[i] * b[i];
    return s;
}

bool allFinite(const double* a, long n) {
    for (long i = 0; i < n; i++)
        if (!std::isfinite(a[i])) return false;
    return true;
}

// e and eT (and J when it fits) come from the caller's work area; the rest is our own.
void allocate(LmState& st, double* work, long workSize) {
    long n = st.pr.n, m = st.pr.m;
    if (work && workSize >= 2 * n + n * m) {
        st.e = work;
        st.J = work + 2 * n;
    } else if (work && workSize >= 2 * n) {
        st.own.assign(n * m, 0.0);
        st.e = work;
        st.J = st.own.data();
    } else {
        st.own.assign(2 * n + n * m, 0.0);
        st.e = st.own.data();
        st.J = st.own.data() + 2 * n;
    }
    st.eT = st.e + n;
    st.p.assign(m, 0.0);
    st.pT.assign(m, 0.0);
    st.g.assign(m, 0.0);
    st.d.assign(m, 0.0);
    st.h.assign(m, 0.0);
    st.s.assign(m, 0.0);
    st.held.assign(m, 0);
    st.col.assign(m, 0.0);
    st.zv.assign(m, 0.0);
}

// out = Z c (m entries) for c with q entries.
void zTimes(const LmState& st, const double* c, double* out) {
    int m = st.pr.m;
    if (st.plain) {
        std::copy(c, c + m, out);
        return;
    }
    std::fill(out, out + m, 0.0);
    for (int t = 0; t < st.q; t++)
        for (int l = 0; l < m; l++) out[l] += st.Z[(size_t)t * m + l] * c[t];
}

// out = Z^T v (q entries) for v with m entries.
void zTransTimes(const LmState& st, const double* v, double* out) {
    int m = st.pr.m;
    if (st.plain) {
        std::copy(v, v + m, out);
        return;
    }
    for (int t = 0; t < st.q; t++) out[t] = dot(&st.Z[(size_t)t * m], v, m);
}

// Error vector x - hx(at) into out and its squared norm; false when not finite.
bool evaluate(LmState& st, double* at, double* out, double& F) {
    const LmProblem& pr = st.pr;
    pr.func(at, out, pr.m, pr.n, pr.adata);
    st.nfev++;
    for (int i = 0; i < pr.n; i++) out[i] = (pr.x ? pr.x[i] : 0.0) - out[i];
    F = dot(out, out, pr.n);
    return std::isfinite(F);
}

// Jacobian at p, gradient J^T e and the running column scale; false when not finite.
bool jacobian(LmState& st) {
    const LmProblem& pr = st.pr;
    int n = pr.n, m = pr.m;
    pr.jacf(st.p.data(), st.J, m, n, pr.adata);
    st.njev++;
    if (!allFinite(st.J, (long)n * m)) return false;
    std::fill(st.g.begin(), st.g.end(), 0.0);
    std::vector<double>& col = st.col;
    std::fill(col.begin(), col.end(), 0.0);
    for (int i = 0; i < n; i++) {
        const double* row = st.J + (long)i * m;
        for (int l = 0; l < m; l++) {
            st.g[l] += row[l] * st.e[i];
            col[l] += row[l] * row[l];
        }
    }
    st.maxDiag = 0;
    for (int l = 0; l < m; l++) {
        st.maxDiag = std::max(st.maxDiag, col[l]);
        st.d[l] = std::max(st.d[l], col[l]);
    }
    return allFinite(st.g.data(), m);
}

// Bound-held variables: on a bound with the descent direction (projected onto the equality
// constraints' null space) pointing out of the box.
void holdBlockedVariables(LmState& st) {
    const LmProblem& pr = st.pr;
    std::fill(st.held.begin(), st.held.end(), 0);
    if (!pr.lb) return;
    std::vector<double> dir = st.g;
    if (pr.k > 0) {
        std::vector<double> Z0;
        int q0 = 0, rank = 0;
        if (lmNullSpace(pr, nullptr, Z0, q0, rank)) {
            std::fill(dir.begin(), dir.end(), 0.0);
            for (int t = 0; t < q0; t++) {
                double c = dot(&Z0[(size_t)t * pr.m], st.g.data(), pr.m);
                for (int l = 0; l < pr.m; l++) dir[l] += Z0[(size_t)t * pr.m + l] * c;
            }
        }
    }
    for (int l = 0; l < pr.m; l++)
        st.held[l] = (st.p[l] <= pr.lb[l] && dir[l] < 0) || (st.p[l] >= pr.ub[l] && dir[l] > 0);
}

// ||Z Z^T g||_inf: the gradient along the directions the step may take.
double freeGradientNorm(LmState& st) {
    double mx = 0;
    if (st.plain) {
        for (double v : st.g) mx = std::max(mx, std::fabs(v));
        return mx;
    }
    std::vector<double> c(st.q);
    zTransTimes(st, st.g.data(), c.data());
    zTimes(st, c.data(), st.zv.data());
    for (double v : st.zv) mx = std::max(mx, std::fabs(v));
    return mx;
}

// QR of J Z, Q^T e and the damping factor U; false when a decomposition fails.
bool factorise(LmState& st) {
    const LmProblem& pr = st.pr;
    int n = pr.n, m = pr.m, q = st.q;
    st.Jz.assign((size_t)n * q, 0.0);
    for (int t = 0; t < q; t++) {
        double* out = &st.Jz[(size_t)t * n];
        if (st.plain) {
            for (int i = 0; i < n; i++) out[i] = st.J[(long)i * m + t];
            continue;
        }
        const double* z = &st.Z[(size_t)t * m];
        for (int l = 0; l < m; l++) {
            if (z[l] == 0) continue;
            for (int i = 0; i < n; i++) out[i] += st.J[(long)i * m + l] * z[l];
        }
    }
    st.tauQ.assign(q, 0.0);
    st.qte.assign(st.e, st.e + n);
    if (!lmQr(st.Jz.data(), n, q, st.tauQ.data())) return false;
    if (!lmApplyQt(st.Jz.data(), n, q, st.tauQ.data(), st.qte.data())) return false;
    // U^T U = Z^T D Z, with a zero column of J damped as if it had unit norm.
    st.U.assign((size_t)q * q, 0.0);
    if (st.plain) {
        for (int l = 0; l < m; l++) st.U[(size_t)l * q + l] = std::sqrt(st.d[l] > 0 ? st.d[l] : 1.0);
        return true;
    }
    for (int a = 0; a < q; a++)
        for (int b = 0; b <= a; b++) {
            double v = 0;
            for (int l = 0; l < m; l++)
                v += st.Z[(size_t)a * m + l] * (st.d[l] > 0 ? st.d[l] : 1.0) * st.Z[(size_t)b * m + l];
            st.U[(size_t)a * q + b] = st.U[(size_t)b * q + a] = v;
        }
    return lmCholesky(st.U.data(), q);
}

// The damped step h = Z dz for the current mu; false when the system is numerically singular.
bool dampedStep(LmState& st) {
    int q = st.q, n = st.pr.n, rows = 2 * q;
    std::vector<double>&S = st.S, &rhs = st.rhs, &tau = st.tauS;
    S.assign((size_t)rows * q, 0.0);
    rhs.assign(rows, 0.0);
    tau.assign(q, 0.0);
    double root = std::sqrt(st.mu);
    for (int c = 0; c < q; c++)
        for (int r = 0; r <= c; r++) {
            S[(size_t)c * rows + r] = st.Jz[(size_t)c * n + r];
            S[(size_t)c * rows + q + r] = root * st.U[(size_t)c * q + r];
        }
    std::copy(st.qte.begin(), st.qte.begin() + q, rhs.begin());
    st.nlss++;
    if (!lmQr(S.data(), rows, q, tau.data()) || !lmApplyQt(S.data(), rows, q, tau.data(), rhs.data()))
        return false;
    for (int c = 0; c < q; c++)
        if (!(std::fabs(S[(size_t)c * rows + c]) > 0)) return false;
    if (!lmSolveUpper(S.data(), rows, q, rhs.data(), 0) || !allFinite(rhs.data(), q)) return false;
    zTimes(st, rhs.data(), st.h.data());
    return allFinite(st.h.data(), st.pr.m);
}

// ||e||^2 - ||e - J s||^2 for a step s that projection may have changed.
double predictedDirect(const LmState& st, const double* s) {
    int n = st.pr.n, m = st.pr.m;
    double js2 = 0;
    for (int i = 0; i < n; i++) {
        double v = dot(st.J + (long)i * m, s, m);
        js2 += v * v;
    }
    return 2 * dot(s, st.g.data(), m) - js2;
}

// The same for the unchanged damped step, where it equals h^T (mu D h + g) without cancellation.
double predictedDamped(const LmState& st) {
    double v = 0;
    for (int l = 0; l < st.pr.m; l++)
        v += st.h[l] * (st.mu * (st.d[l] > 0 ? st.d[l] : 1.0) * st.h[l] + st.g[l]);
    return v;
}

void accept(LmState& st, double FT) {
    st.p = st.pT;
    std::swap(st.e, st.eT);
    st.F = FT;
}

enum TrialResult { TRIAL_ACCEPTED, TRIAL_REJECTED };

// Projected-gradient search: from a step as long as the failed one, halving until Armijo's
// sufficient decrease holds.
TrialResult gradientSearch(LmState& st) {
    const LmProblem& pr = st.pr;
    int m = pr.m, q = st.q;
    std::vector<double> w(q), dir(m, 0.0);
    zTransTimes(st, st.g.data(), w.data());
    if (!lmSolveUpper(st.U.data(), q, q, w.data(), 1) || !lmSolveUpper(st.U.data(), q, q, w.data(), 0))
        return TRIAL_REJECTED;
    zTimes(st, w.data(), dir.data());
    double len = std::sqrt(dot(dir.data(), dir.data(), m));
    if (!(len > 0)) return TRIAL_REJECTED;
    double step = std::sqrt(dot(st.h.data(), st.h.data(), m)) / len;
    std::vector<double> y(m);
    for (int tries = 0; tries < 10; tries++, step *= 0.5) {
        for (int l = 0; l < m; l++) y[l] = st.p[l] + step * dir[l];
        if (!lmProjectFeasible(pr, y.data(), st.pT.data())) return TRIAL_REJECTED;
        for (int l = 0; l < m; l++) st.s[l] = st.pT[l] - st.p[l];
        double descent = dot(st.s.data(), st.g.data(), m);
        if (!(descent > 0)) continue;
        double FT;
        if (evaluate(st, st.pT.data(), st.eT, FT) && FT <= st.F - 2e-4 * descent) {
            accept(st, FT);
            return TRIAL_ACCEPTED;
        }
    }
    return TRIAL_REJECTED;
}

// Raises mu after a failure; false when it cannot grow any further.
bool raiseMu(LmState& st) {
    st.mu *= st.nu;
    st.nu *= 2;
    return st.mu < 1e300 && st.nu < 1e300;
}

// Length of the step h in the damping's scale, the norm the damping acts on.
double scaledLength(const LmState& st) {
    double v = 0;
    for (int l = 0; l < st.pr.m; l++) v += (st.d[l] > 0 ? st.d[l] : 1.0) * st.h[l] * st.h[l];
    return std::sqrt(v);
}

// After a trial that raised the error: the fraction of the step where a parabola through
// ||e||^2 at both ends and the slope at the start has its minimum, kept within [0.1, 0.5] (a
// trial whose error is not finite gets the least).
double shorteningFraction(const LmState& st, bool finite, double FT) {
    if (!finite) return 0.1;
    double slope = dot(st.g.data(), st.h.data(), st.pr.m);  // -1/2 d||e||^2 along h
    double denom = FT - st.F + 2 * slope;
    double f = denom > 0 && slope > 0 ? slope / denom : 0.1;
    return std::min(0.5, std::max(0.1, f));
}

// Raises mu until the damped step's scaled length is about frac of the rejected one's: a
// fixed factor on mu barely shortens a step while mu is below the small eigenvalues of
// J^T J, and each further try costs an evaluation. The length falls with mu at a log-log
// slope between -1 and 0, so a secant in log mu within a bracket settles it in a few small
// solves. False when no damped step can be solved.
bool shortenStep(LmState& st, double frac) {
    double target = frac * scaledLength(st);
    double lo = st.mu, loLen = scaledLength(st), hi = 0, hiLen = 0;  // hi 0: none found yet
    double mu = lo * loLen / target;  // exact where the length falls as 1/mu, short of it elsewhere
    for (int k = 0; k < 12; k++) {
        if (!(mu < 1e300)) return false;  // raiseMu's own limit then ends the fit
        st.mu = mu;
        if (!dampedStep(st)) return false;
        double len = scaledLength(st);
        if (len <= 1.1 * target && len >= 0.7 * target) break;
        double prevMu = lo, prevLen = loLen;
        if (len > target) {
            lo = mu, loLen = len;
        } else {
            hi = mu, hiLen = len;
        }
        if (hi == 0) {
            // Still too long: go on at the slope seen since the last point, at least a twentieth.
            double slope = std::max(0.05, std::log(prevLen / len) / std::log(mu / prevMu));
            mu *= std::pow(len / target, 1 / std::min(1.0, slope));
        } else {
            double t = std::log(loLen / target) / std::log(loLen / hiLen);
            mu = lo * std::pow(hi / lo, std::min(0.9, std::max(0.1, t)));
        }
    }
    return true;
}

// After a very good step: lowers mu until the damped step reaches the given scaled length, or
// until lowering it hardly lengthens the step (it is Gauss-Newton's, shorter than that).
// Nielsen's factor of at most 3 per step makes a long way over a plateau, or down a valley
// whose model holds, cost many iterations. mu stays where it was when no step can be solved.
// True when h is the damped step for the mu left.
bool lengthenStep(LmState& st, double target) {
    if (!dampedStep(st)) return false;  // the inner loop raises mu
    double len = scaledLength(st);
    if (len >= target) return true;
    double hi = st.mu, hiLen = len, lo = 0, loLen = 0;  // lo 0: none found yet
    double mu = hi * len / target;  // the length grows at most as 1/mu
    for (int k = 0; k < 12; k++) {
        st.mu = mu;
        if (!dampedStep(st)) {
            st.mu = hi;
            return false;
        }
        len = scaledLength(st);
        if (len <= 1.3 * target && len >= 0.9 * target) return true;
        if (len > target) {
            lo = mu, loLen = len;
        } else {
            // Hardly longer than at the higher mu: the small eigenvalues no longer feel mu.
            if (len < 1.01 * hiLen * std::pow(hi / mu, 0.02)) return true;
            hi = mu, hiLen = len;
        }
        if (lo == 0) {
            mu = std::min(0.5 * hi * hiLen / target, hi / 4);
        } else {
            double t = std::log(target / hiLen) / std::log(loLen / hiLen);
            mu = hi * std::pow(lo / hi, std::min(0.9, std::max(0.1, t)));
        }
    }
    return true;
}
// Tries steps with growing mu until one lowers the error or a stop applies (reason set).
// stepReady: h is already the damped step for the current mu.
void innerLoop(LmState& st, bool stepReady) {
    const LmProblem& pr = st.pr;
    int m = pr.m;
    for (;;) {
        bool ready = stepReady;
        stepReady = false;
        if (!ready && !dampedStep(st)) {
            if (!raiseMu(st)) st.reason = 4;
            if (st.reason) return;
            continue;
        }
        double hn = std::sqrt(dot(st.h.data(), st.h.data(), m));
        double pn = std::sqrt(dot(st.p.data(), st.p.data(), m));
        st.dpnorm = hn;
        if (hn <= pr.eps2 * (pn + pr.eps2)) {
            st.reason = 2;
            return;
        }
        for (int l = 0; l < m; l++) st.pT[l] = st.p[l] + st.h[l];
        bool clipped = false, moved = true;
        if (pr.lb) {
            std::vector<double> y = st.pT;
            moved = lmProjectFeasible(pr, y.data(), st.pT.data()) != 0;
            for (int l = 0; l < m; l++) clipped |= st.pT[l] != y[l];
        }
        for (int l = 0; l < m; l++) st.s[l] = st.pT[l] - st.p[l];
        moved = moved && std::any_of(st.s.begin(), st.s.end(), [](double v) { return v != 0; });
        if (!moved) {
            // The bounds swallowed the whole step: nothing to evaluate, shorten it.
            if (!raiseMu(st)) {
                st.reason = 5;
                return;
            }
            continue;
        }
        double FT;
        // A trial whose error is not finite went too far: rejected like one that raised the
        // error, so the step shrinks.
        bool finite = evaluate(st, st.pT.data(), st.eT, FT);
        double pred = clipped ? predictedDirect(st, st.s.data()) : predictedDamped(st);
        double len = scaledLength(st);
        if (finite && FT < st.F && pred > 0) {
            double rho = (st.F - FT) / pred, t = 2 * rho - 1;
            accept(st, FT);
            st.lastLen = clipped ? 0 : len;
            st.reach = rho >= 0.75 ? 1.5 * len : 0;
            st.mu *= std::max(1.0 / 3, 1 - t * t * t);
            st.nu = 2;
            return;
        }
        // Once the predicted reduction is within the rounding of ||e||^2, comparing errors says
        // nothing about the step, while the step solved by QR still refines p: it is taken as
        // long as the steps converge, each at most half the last, and the error stays within
        // its rounding.
        bool refines = finite && !clipped && pred > 0 && pred <= kRoundingBand * st.F &&
                       FT <= st.F * (1 + kRoundingBand) && len <= 0.5 * st.lastLen;
        if (refines) {
            accept(st, FT);
            st.lastLen = len;
            st.nu = 2;
            return;
        }
        // A reduction below the rounding of ||e||^2 cannot be seen, and more damping only
        // shrinks it: the step is too small to matter, whatever its relative size.
        if (finite && !clipped && pred <= kUnmeasurable * st.F) {
            st.reason = 2;
            return;
        }
        if (clipped && finite) {
            TrialResult r = gradientSearch(st);
            if (r == TRIAL_ACCEPTED) {
                st.lastLen = 0;
                raiseMu(st);
                return;
            }
        }
        if (!clipped && shortenStep(st, shorteningFraction(st, finite, FT))) {
            st.nu = 2;
            stepReady = true;
            continue;
        }
        if (!raiseMu(st)) {
            st.reason = 5;
            return;
        }
    }
}

// Covariance of the returned parameters from the last Jacobian, restricted to the null space
// of the equality constraints: Z (Z^T J^T J Z)^+ Z^T ||e||^2 / (n - rank).
void covariance(LmState& st, double* covar) {
    const LmProblem& pr = st.pr;
    int n = pr.n, m = pr.m, q0 = 0, rank = 0;
    std::fill(covar, covar + (size_t)m * m, 0.0);
    std::vector<double> Z0;
    if (!lmNullSpace(pr, nullptr, Z0, q0, rank) || q0 == 0) return;
    std::vector<double> jz((size_t)n * q0, 0.0), sv(q0), vt((size_t)q0 * q0);
    for (int t = 0; t < q0; t++)
        for (int i = 0; i < n; i++) jz[(size_t)t * n + i] = dot(st.J + (long)i * m, &Z0[(size_t)t * m], m);
    if (!lmSvd(jz.data(), n, q0, sv.data(), nullptr, vt.data())) return;
    int r = lmRank(sv.data(), q0, n, q0);
    double fac = n > r ? st.F / (n - r) : 1.0;
    // W = Z V S^-1 (m x r): covar = W W^T * fac.
    std::vector<double> W((size_t)m * r, 0.0);
    for (int j = 0; j < r; j++)
        for (int t = 0; t < q0; t++) {
            double c = vt[(size_t)t * q0 + j] / sv[j];
            for (int l = 0; l < m; l++) W[(size_t)j * m + l] += Z0[(size_t)t * m + l] * c;
        }
    for (int a = 0; a < m; a++)
        for (int b = 0; b < m; b++) {
            double v = 0;
            for (int j = 0; j < r; j++) v += W[(size_t)j * m + a] * W[(size_t)j * m + b];
            covar[(size_t)a * m + b] = v * fac;
        }
}

void fillInfo(const LmState& st, double* info) {
    if (!info) return;
    double maxD = 0;
    for (double v : st.d) maxD = std::max(maxD, v);
    info[0] = st.F0;
    info[1] = st.F;
    info[2] = st.gnorm;
    info[3] = st.dpnorm;
    info[4] = st.maxDiag > 0 ? st.mu * maxD / st.maxDiag : st.mu;
    info[5] = st.iter;
    info[6] = st.reason;
    info[7] = st.nfev;
    info[8] = st.njev;
    info[9] = st.nlss;
}

// A small error alone does not end a fit whose parameters still move: with exact data the
// error falls below any threshold long before the parameters have settled. The last step must
// also be small on the threshold's own scale, relative to the parameters.
bool smallStep(const LmState& st) {
    double r = std::sqrt(st.pr.eps3), pn = std::sqrt(dot(st.p.data(), st.p.data(), st.pr.m));
    return st.dpnorm <= r * (pn + r);
}

// One outer iteration: Jacobian, stopping tests, then the damped steps.
void iterate(LmState& st) {
    const LmProblem& pr = st.pr;
    if (!jacobian(st)) {
        st.reason = 7;
        return;
    }
    holdBlockedVariables(st);
    st.plain = pr.k == 0 && std::none_of(st.held.begin(), st.held.end(), [](unsigned char h) { return h; });
    int rank = 0;
    if (st.plain) {
        st.q = pr.m;
    } else if (!lmNullSpace(pr, st.held.data(), st.Z, st.q, rank)) {
        st.reason = 4;
        return;
    }
    st.gnorm = freeGradientNorm(st);
    if (st.gnorm <= pr.eps1) {
        st.reason = 1;
        return;
    }
    if (!factorise(st)) {
        st.reason = 4;
        return;
    }
    if (st.iter == 0) st.mu = pr.tau;
    bool stepReady = st.reach > 0 && lengthenStep(st, st.reach);
    st.reach = 0;
    innerLoop(st, stepReady);
    if (st.reason) return;
    st.iter++;
    if (st.F <= pr.eps3 && smallStep(st)) st.reason = 6;
}

}  // namespace

int lmSolve(const LmProblem& pr, double* p, double* info, double* work, long workSize,
            double* covar) {
    LmState st(pr);
    allocate(st, work, workSize);
    std::copy(p, p + pr.m, st.p.begin());
    if (!evaluate(st, st.p.data(), st.e, st.F)) {
        st.reason = 7;
        st.F0 = st.F;
        fillInfo(st, info);
        return 0;
    }
    st.F0 = st.F;
    if (st.F <= pr.eps3) st.reason = 6;
    while (!st.reason && st.iter < pr.itmax) iterate(st);
    if (!st.reason) st.reason = 3;
    std::copy(st.p.begin(), st.p.end(), p);
    if (covar && st.njev > 0) covariance(st, covar);
    fillInfo(st, info);
    return st.iter;
}
