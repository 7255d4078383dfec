// zintegrator.h: adaptive integration of stiff ordinary differential equations.
//
// Tolerances: a step is accepted when its error norm is at most 1, where
//   err = sqrt((1/n) * sum_i (e_i / (atol + rtol * max(|y_i|, |ynew_i|)))^2),
// e_i being the difference of the order-4 and embedded order-3 solutions of
// component i over the step, y_i its value before and ynew_i after it. atol is an
// absolute error in the units of y (it governs components near zero), rtol a
// relative one (1e-6 asks for about six significant digits). Both must be finite
// and not negative: evolve, step and integrate refuse others with
// ZINTEGRATOR_BAD_TOLERANCE before calling the right-hand side. With both zero no
// step can be accepted (ZINTEGRATOR_TOO_SMALL). A span with an infinite or NaN start or
// end is refused the same way, with ZINTEGRATOR_BAD_SPAN.
//
// Threads: an integrator object is used by one thread at a time; it holds no locks
// and no shared state, so separate objects may run on separate threads. The
// callbacks run on the calling thread. Another thread may stop a run through the
// integrator's cancel signal: evolve, step and integrate look at it before every
// step and return ZINTEGRATOR_CANCELLED, leaving the state at the last accepted point.
//
// Sections:
//   Callbacks   - right-hand side and Jacobian supplied by the caller
//   ZIntegrator - state, step-size bookkeeping, end handling, stored points
//   Rosenbrock  - the linearly implicit order-4(3) step
#pragma once

#include <atomic>
#include <cstdint>

struct ZMatLUSolver_NR3;
struct ZSparseLU;
struct ZSparseLUPattern;

// ---------------------------------------------------------------------------
// Callbacks (their results are ignored)
// ---------------------------------------------------------------------------

// Writes f(x, y) into dydx (n values).
typedef int (*ZIntegratorDerivs)(double x, double* y, double* dydx, void* user);
// Writes df_i/dy_j into dfdy[i + n * j] (column-major) and df_i/dx into dfdx.
typedef int (*ZIntegratorJacobian)(double x, double* y, double* dfdy, double* dfdx, void* user);
// Writes the entries of df/dy in the order of the pattern given to useSparse, and
// df_i/dx into dfdx.
typedef int (*ZIntegratorJacobianSparse)(double x, double* y, double* values, double* dfdx, void* user);

// ---------------------------------------------------------------------------
// Cancel signal
// ---------------------------------------------------------------------------

// Set once the counter has passed serial. A job's serial against a counter that a stop
// raises past it, or a plain flag (a counter going from 0 to 1, serial 0). Without a
// counter it is never set. A step costs far more than the one relaxed load it takes
// to look, so the integrator looks before every step.
struct ZCancelSignal {
    const std::atomic<int64_t>* counter = nullptr;
    int64_t serial = 0;
};

inline int zCancelSignalled(const ZCancelSignal& s) {
    return s.counter && s.counter->load(std::memory_order_relaxed) > s.serial;
}

// ---------------------------------------------------------------------------
// ZIntegrator
// ---------------------------------------------------------------------------

// Status values returned by evolve, step and integrate.
enum {
    ZINTEGRATOR_OK = 0,         // step taken, or start point recorded
    ZINTEGRATOR_END = 2,        // end reached
    // The step size fell below its floor (a step that cannot be taken shrinks down to it
    // first), or the derivatives at the current point are not finite.
    ZINTEGRATOR_TOO_SMALL = 3,
    ZINTEGRATOR_TOO_MANY = 4,   // step limit reached
    ZINTEGRATOR_BAD_TOLERANCE = 5,  // atol or rtol negative, infinite or not a number
    ZINTEGRATOR_CANCELLED = 6,      // the cancel signal was set; x and y are the last accepted point
    ZINTEGRATOR_BAD_SPAN = 7,       // the span's start or end is infinite or not a number
};

// The step limit of integrate. evolve and step have none: their caller bounds a run
// (the kinetic layer by what the run costs, kineticbase.h).
const int ZINTEGRATOR_MAX_STEPS = 100000;

// Drives dy/dx = f(x, y) from x1 to x2; subclasses supply the step.
struct ZIntegrator {
    int n;
    double x;
    double* y;     // n values, the current state
    double* dydx;  // f at the current point
    double x1, x2;
    double h1;     // first trial step
    int maxSteps;  // step limit of integrate
    double h;      // step the next step will try
    double atol, rtol;
    ZIntegratorDerivs derivs;
    ZIntegratorJacobian jacobian;
    void* user;
    int storedAlloc, storedCount;  // stored points (only when keep is set)
    double* storedX;               // one per point
    double* storedY;               // n per point
    double* storedDydx;            // n per point
    int keep;       // store every accepted point
    int firstCall;  // the first evolve only records the start point
    int status;     // last status returned
    ZCancelSignal cancel;  // looked at before every step

    ZIntegrator(int n, double* y0, double x1, double x2, double atol, double rtol, double h1, int keep,
                ZIntegratorDerivs derivs, ZIntegratorJacobian jacobian, void* user);
    ZIntegrator(const ZIntegrator&) = delete;
    ZIntegrator& operator=(const ZIntegrator&) = delete;

    virtual void loadY(int i, double v);
    // Takes one step of at most h from x; hnext receives the proposed next step.
    virtual int stepper(double& hnext);
    // Stores the current point when keep is set.
    virtual void outAdd();
    // One adaptive step towards x2.
    virtual int evolve();
    // From x to exactly x + dx, in as many adaptive steps as needed.
    virtual int step(double dx);
    // From x to x2, storing every point.
    virtual int integrate();
    // Frees y, dydx and the stored points.
    virtual ~ZIntegrator();

    // 1 when atol and rtol are finite and not negative.
    int tolerancesValid() const;
    // 1 when a span's start and end are finite: a step over an infinite one is infinite,
    // and neither taken nor made shorter by rejection.
    int spanValid(double from, double to) const;

  protected:
    int finish(int s);
    void approachEnd();
    void snapToEnd();
};

// ---------------------------------------------------------------------------
// Rosenbrock
// ---------------------------------------------------------------------------

// Stiffly stable Rosenbrock method of order 4 with an embedded order-3 error
// estimate; one Jacobian per step, one LU decomposition per attempt.
struct ZIntegratorRosenbrockStifflyStable : ZIntegrator {
    double* dfdy;   // n x n, column-major as the callback writes it (null until a dense attempt)
    double* stage;  // n x n row-major stage matrix I / (gamma h) - J (null until a dense attempt)
    double* dfdx;
    double *k1, *k2, *k3, *k4, *k5;
    double* err;    // error vector
    double* yTrial;
    double* yNew;
    double* dydxNew;
    double* g;      // derivative at a stage point
    double* rhs;    // right-hand side of a stage
    double* yStage; // argument of a stage evaluation
    int reject;     // a rejection since the last accepted step
    int firstStep;
    double errold, hold;
    ZMatLUSolver_NR3* lu;  // over stage; null until a dense attempt
    // Sparse stage matrix (see useSparse): the Jacobian's entries in pattern
    // order, the stage matrix over the same pattern and its factors.
    ZIntegratorJacobianSparse jacobianSparse = nullptr;
    ZSparseLU* sparse = nullptr;
    double* jacValues = nullptr;
    double* stageValues = nullptr;
    int* diagonalAt = nullptr;  // pattern position of each diagonal entry
    int denseAttempt = 0;       // the sparse factors failed: this attempt is dense

    ZIntegratorRosenbrockStifflyStable(int n, double* y0, double x1, double x2, double atol, double rtol,
                                       double h1, int keep, ZIntegratorDerivs derivs, ZIntegratorJacobian jacobian,
                                       void* user);
    ~ZIntegratorRosenbrockStifflyStable() override;
    int stepper(double& hnext) override;
    // Takes the Jacobian as the entries of a sparse pattern (shared, not owned,
    // holding every diagonal entry) and factors the stage matrix over it; the
    // method and its results are those of the dense form, the cost follows the
    // pattern. Call before the first step; 0 (dense form kept) when the pattern
    // does not fit.
    int useSparse(ZSparseLUPattern* pattern, ZIntegratorJacobianSparse jacobian);

  private:
    void allocDense();
    int attempt(double& errNorm);
    int decomposeStage();
    void solveStage(double* b, double* out);
    void accept(double errNorm, double fac, double& hnext);
    int derivativesFinite() const;
    double firstStepLeap() const;
};
