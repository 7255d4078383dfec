// levmar.h: double-precision Levenberg-Marquardt least squares with an analytic Jacobian.
//
// Sections: sizes and defaults; callbacks; the three solvers.
//
// Every solver minimises ||x - hx(p)||^2 over the m parameters p, from n >= m measurements x
// (null x means zero, so the error vector is -hx). The step is a damped Gauss-Newton step solved
// by QR (the normal matrix is never formed, so its conditioning is not squared), damped in the
// running column scale of the Jacobian so that parameters of very different magnitudes converge
// alike. mu follows Nielsen's update after an accepted step, but after a very good one it falls
// until the next step may be 1.5 times as long, and after a rejected step it rises until the
// step is as short as a parabola along the failed one suggests (a tenth to a half). Bounds are
// kept by projection with a projected-gradient line search; equality constraints A p = b are eliminated onto the null space of A.
//
// opts (null for the defaults): [0] initial mu scale (mu damps each parameter in proportion to the
// largest squared norm its Jacobian column has had), [1] gradient threshold on ||J^T e||_inf,
// [2] relative step threshold on ||Dp||_2 / ||p||_2, [3] error threshold on ||e||_2^2 (it stops
// a fit only once the last step is also below its square root relative to ||p||_2).
// info (may be null), LM_INFO_SZ entries, all describing the parameters returned:
//   [0] ||e||^2 at the start, [1] ||e||^2 at the returned p, [2] ||J^T e||_inf (of the free
//   directions) at the last Jacobian, [3] ||Dp||_2 of the last step tried, [4] mu relative to
//   the largest diagonal entry of J^T J, [5] iterations, [6] stop reason, [7] function
//   evaluations, [8] Jacobian evaluations, [9] linear systems solved.
// Stop reasons: 1 small gradient, 2 small relative step (or a step whose predicted reduction of
// ||e||^2 is below its rounding, which more damping cannot raise), 3 iteration limit, 4 singular matrix that
// no mu could cure, 5 no error reduction possible, 6 small error, 7 NaN or infinity in the error
// vector at the start or in the Jacobian (p is then the last point whose error was finite). A
// trial point whose error is not finite is a rejected step: mu grows and the step shrinks.
// The return value is the number of iterations, or -1 for bad arguments (n < m, null callbacks
// or p, lb > ub, dependent or infeasible constraints, out of memory).
// work: null, or a caller array of the documented size below; the library never keeps it.
// covar: null, or m x m (row-major) for the covariance of the returned parameters, estimated
// from the last Jacobian as (J^T J)^+ ||e||^2 / (n - rank), restricted to the constraints' null space.
// No static or global state: concurrent calls on different data never interact.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

// ---- sizes and defaults ----
#define LM_OPTS_SZ 5
#define LM_INFO_SZ 10
#define LM_INIT_MU 1e-03
#define LM_STOP_THRESH 1e-17
#define LM_DER_WORKSZ(npar, nmeas) ((npar) * ((npar) + (nmeas) + 4) + 2 * (nmeas))
#define LM_BC_DER_WORKSZ(npar, nmeas) LM_DER_WORKSZ(npar, nmeas)
#define LM_BLEC_DER_WORKSZ(npar, nmeas, nconstr) \
    (((npar) - (nconstr)) * (2 * (npar) - (nconstr) + (nmeas) + 4) + 2 * ((nmeas) + (npar)))

// ---- callbacks ----
// Model: hx (n values) at p (m values).
typedef void (*dlevmar_func)(double* p, double* hx, int m, int n, void* adata);
// Jacobian of hx at p, row-major n x m: j[i * m + l] = d hx[i] / d p[l].
typedef void (*dlevmar_jacf)(double* p, double* j, int m, int n, void* adata);

// ---- the three solvers ----
// Unconstrained.
int dlevmar_der(dlevmar_func func, dlevmar_jacf jacf, double* p, double* x, int m, int n,
                int itmax, double* opts, double* info, double* work, double* covar, void* adata);

// Box bounds lb <= p <= ub (either may be null; +-HUGE_VAL for an open side). A start outside
// the box is projected in. dscl (may be null) must be positive when given; the damping already
// follows the column scale of J, so a diagonal rescaling changes nothing further.
int dlevmar_bc_der(dlevmar_func func, dlevmar_jacf jacf, double* p, double* x, int m, int n,
                   double* lb, double* ub, double* dscl, int itmax, double* opts, double* info,
                   double* work, double* covar, void* adata);

// Box bounds plus k linear equality constraints A p = b (A row-major k x m, full row rank,
// k < m). A start that violates them is first projected onto the feasible set. wghts (may be
// null) is accepted for the signature: constraints are eliminated exactly, never penalised.
int dlevmar_blec_der(dlevmar_func func, dlevmar_jacf jacf, double* p, double* x, int m, int n,
                     double* lb, double* ub, double* A, double* b, int k, double* wghts, int itmax,
                     double* opts, double* info, double* work, double* covar, void* adata);

#ifdef __cplusplus
}
#endif
