// bench_integrator.cpp: our stiff Rosenbrock integrator against SUNDIALS CVODE
// (BDF, dense direct solver, the same analytic Jacobian) on the same stiff
// problems at matched tolerances. Prints steps, right-hand-side and Jacobian
// evaluations, the final error against a tight reference and the CPU and wall
// time of both over repeated rounds, with the median and range of the per-round
// time ratios. Release build only; not a test.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include <cvode/cvode.h>
#include <nvector/nvector_serial.h>
#include <sundials/sundials_context.h>
#include <sunlinsol/sunlinsol_dense.h>
#include <sunmatrix/sunmatrix_dense.h>

#include "zintegrator.h"

#include "bench_timing.h"

namespace {

// ---------------------------------------------------------------------------
// Problems: right-hand side and column-major Jacobian, shared by both solvers
// ---------------------------------------------------------------------------

typedef void (*RhsFn)(double t, const double* y, double* f);
typedef void (*JacFn)(double t, const double* y, double* J);  // J[i + n * j] = df_i/dy_j

struct Problem {
    const char* name;
    int n;
    std::vector<double> y0;
    double tEnd;
    RhsFn rhs;
    JacFn jac;
    double atolPerRtol;  // atol = rtol * this: the size of the smallest species that matters
    std::vector<double> reference;  // empty: computed by a tight CVODE run
    const char* referenceSource;
};

// The classic stiff three-species chemical test problem.
void robRhs(double, const double* y, double* f) {
    f[0] = -0.04 * y[0] + 1e4 * y[1] * y[2];
    f[2] = 3e7 * y[1] * y[1];
    f[1] = -f[0] - f[2];
}
void robJac(double, const double* y, double* J) {
    const int n = 3;
    J[0 + n * 0] = -0.04, J[0 + n * 1] = 1e4 * y[2], J[0 + n * 2] = 1e4 * y[1];
    J[2 + n * 0] = 0, J[2 + n * 1] = 6e7 * y[1], J[2 + n * 2] = 0;
    for (int j = 0; j < n; j++) J[1 + n * j] = -J[0 + n * j] - J[2 + n * j];
}

// y1' = -y1, y2' = 999 y1 - 1000 y2: y1 = e^-t, y2 = e^-t - e^-1000t.
void linRhs(double, const double* y, double* f) {
    f[0] = -y[0];
    f[1] = 999 * y[0] - 1000 * y[1];
}
void linJac(double, const double*, double* J) {
    J[0] = -1, J[1] = 999, J[2] = 0, J[3] = -1000;
}

// E + S <-> ES -> E + P by mass action: y = (E, S, ES, P).
const double kOn = 1e6, kOff = 1e3, kCat = 10;
void mmRhs(double, const double* y, double* f) {
    double bind = kOn * y[0] * y[1] - kOff * y[2], cat = kCat * y[2];
    f[0] = -bind + cat;
    f[1] = -bind;
    f[2] = bind - cat;
    f[3] = cat;
}
void mmJac(double, const double* y, double* J) {
    const int n = 4;
    double dE[4] = {-kOn * y[1], -kOn * y[1], kOn * y[1], 0};  // column of E
    double dS[4] = {-kOn * y[0], -kOn * y[0], kOn * y[0], 0};
    double dC[4] = {kOff + kCat, kOff, -kOff - kCat, kCat};
    for (int i = 0; i < n; i++) {
        J[i + n * 0] = dE[i];
        J[i + n * 1] = dS[i];
        J[i + n * 2] = dC[i];
        J[i + n * 3] = 0;
    }
}

// A chain of 20 reversible steps A_i <-> A_(i+1) whose rates spread from 1e4
// down to 1e-2 per second: 21 species, a non-symmetric tridiagonal Jacobian.
const int kChain = 21;
double chainRate(int i) { return pow(10.0, 4.0 - 6.0 * i / (kChain - 2)); }
// Computed once, so that a right-hand side costs what a kinetic one does.
struct ChainRates {
    double kf[kChain - 1], kr[kChain - 1];
    ChainRates() {
        for (int i = 0; i + 1 < kChain; i++) kf[i] = chainRate(i), kr[i] = 0.3 * chainRate(kChain - 2 - i);
    }
};
const ChainRates chainRates;
double chainForward(int i) { return chainRates.kf[i]; }
double chainReverse(int i) { return chainRates.kr[i]; }
void chainRhs(double, const double* y, double* f) {
    for (int i = 0; i < kChain; i++) f[i] = 0;
    for (int i = 0; i + 1 < kChain; i++) {
        double r = chainForward(i) * y[i] - chainReverse(i) * y[i + 1];
        f[i] -= r;
        f[i + 1] += r;
    }
}
void chainJac(double, const double*, double* J) {
    const int n = kChain;
    for (int k = 0; k < n * n; k++) J[k] = 0;
    for (int i = 0; i + 1 < n; i++) {
        double kf = chainForward(i), kr = chainReverse(i);
        J[i + n * i] -= kf, J[i + n * (i + 1)] += kr;
        J[(i + 1) + n * i] += kf, J[(i + 1) + n * (i + 1)] -= kr;
    }
}

std::vector<Problem> problems() {
    std::vector<Problem> ps;
    ps.push_back({"three-species chemical test, t=40", 3, {1, 0, 0}, 40.0, robRhs, robJac, 1e-6,
                  {0.7158270687193772, 9.185534764557053e-06, 0.2841637457458583}, "published"});
    ps.push_back({"three-species chemical test, t=4e5", 3, {1, 0, 0}, 4e5, robRhs, robJac, 1e-6, {}, "tight CVODE"});
    ps.push_back({"stiff non-symmetric linear, t=20", 2, {1, 0}, 20.0, linRhs, linJac, 1e-3,
                  {exp(-20.0), exp(-20.0) - exp(-20000.0)}, "closed form"});
    ps.push_back({"enzyme mass action (4 species), t=500", 4, {1e-6, 1e-3, 0, 0}, 500.0, mmRhs, mmJac, 1e-9, {},
                  "tight CVODE"});
    std::vector<double> c0(kChain, 0.0);
    c0[0] = 1;
    ps.push_back({"reversible chain (21 species), t=50", kChain, c0, 50.0, chainRhs, chainJac, 1e-6, {},
                  "tight CVODE"});
    return ps;
}

// ---------------------------------------------------------------------------
// Runs
// ---------------------------------------------------------------------------

struct RunResult {
    int ok = 0;
    long steps = 0, rhsEvals = 0, jacEvals = 0;
    std::vector<double> y;
    double seconds = 0;      // CPU per run
    double wallSeconds = 0;  // wall per run
};

struct Counted {
    const Problem* p;
    long rhs = 0, jac = 0;
};

int zDerivs(double t, double* y, double* f, void* user) {
    Counted* c = (Counted*)user;
    c->rhs++;
    c->p->rhs(t, y, f);
    return 0;
}
int zJacobian(double t, double* y, double* J, double* dfdx, void* user) {
    Counted* c = (Counted*)user;
    c->jac++;
    c->p->jac(t, y, J);
    for (int i = 0; i < c->p->n; i++) dfdx[i] = 0;  // autonomous problems
    return 0;
}

// As the simulation driver runs it: first step a thousandth of the interval,
// the first evolve steps at once, evolve until the end.
RunResult runOurs(const Problem& p, double rtol, double atol) {
    RunResult r;
    Counted c{&p};
    std::vector<double> y0 = p.y0;
    ZIntegratorRosenbrockStifflyStable z(p.n, y0.data(), 0.0, p.tEnd, atol, rtol, p.tEnd / 1000, 0, zDerivs, zJacobian,
                                         &c);
    z.firstCall = 0;
    int s = 0;
    while (s == 0) {
        s = z.evolve();
        if (s == 0) r.steps++;
    }
    r.ok = s == ZINTEGRATOR_END;
    r.rhsEvals = c.rhs;
    r.jacEvals = c.jac;
    r.y.assign(z.y, z.y + p.n);
    return r;
}

int cvRhs(realtype t, N_Vector y, N_Vector f, void* user) {
    ((const Problem*)user)->rhs(t, N_VGetArrayPointer(y), N_VGetArrayPointer(f));
    return 0;
}
int cvJac(realtype t, N_Vector y, N_Vector, SUNMatrix J, void* user, N_Vector, N_Vector, N_Vector) {
    // A dense SUNMatrix is column-major, as our Jacobian callback writes it.
    ((const Problem*)user)->jac(t, N_VGetArrayPointer(y), SUNDenseMatrix_Data(J));
    return 0;
}

RunResult runCvode(const Problem& p, double rtol, double atol) {
    RunResult r;
    SUNContext ctx;
    if (SUNContext_Create(nullptr, &ctx)) return r;
    N_Vector y = N_VNew_Serial(p.n, ctx);
    memcpy(N_VGetArrayPointer(y), p.y0.data(), p.n * sizeof(double));
    SUNMatrix A = SUNDenseMatrix(p.n, p.n, ctx);
    SUNLinearSolver LS = SUNLinSol_Dense(y, A, ctx);
    void* mem = CVodeCreate(CV_BDF, ctx);
    int flag = CVodeInit(mem, cvRhs, 0.0, y);
    flag |= CVodeSetUserData(mem, (void*)&p);
    flag |= CVodeSStolerances(mem, rtol, atol);
    flag |= CVodeSetLinearSolver(mem, LS, A);
    flag |= CVodeSetJacFn(mem, cvJac);
    flag |= CVodeSetMaxNumSteps(mem, 10000000);
    flag |= CVodeSetStopTime(mem, p.tEnd);
    realtype t = 0;
    if (!flag) flag = CVode(mem, p.tEnd, y, &t, CV_NORMAL);
    r.ok = flag >= 0 && t == p.tEnd;
    CVodeGetNumSteps(mem, &r.steps);
    long fe = 0, fls = 0;
    CVodeGetNumRhsEvals(mem, &fe);
    CVodeGetNumLinRhsEvals(mem, &fls);
    r.rhsEvals = fe + fls;
    CVodeGetNumJacEvals(mem, &r.jacEvals);
    double* yy = N_VGetArrayPointer(y);
    r.y.assign(yy, yy + p.n);
    CVodeFree(&mem);
    SUNLinSolFree(LS);
    SUNMatDestroy(A);
    N_VDestroy(y);
    SUNContext_Free(&ctx);
    return r;
}

const int kRounds = 5;

// Times both solvers in rounds, each run repeated for at least a tenth of a second
// per round, so that a change of the machine's load falls on both alike. The CPU
// and wall times are the medians; ratio gets ours over CVODE per round (CPU).
template <class F, class G>
void timeRounds(F ours, G cvode, RunResult& o, RunResult& c, BenchSpread& ratio) {
    std::vector<double> oc, ow, cc, cw, q;
    ours(), cvode();  // warm-up
    for (int round = 0; round < kRounds; round++) {
        BenchTime a = benchTimePerRun(ours, 0.1, 1, 0), b = benchTimePerRun(cvode, 0.1, 1, 0);
        oc.push_back(a.cpu), ow.push_back(a.wall), cc.push_back(b.cpu), cw.push_back(b.wall);
        q.push_back(a.cpu / b.cpu);
    }
    o.seconds = benchSpread(oc).median, o.wallSeconds = benchSpread(ow).median;
    c.seconds = benchSpread(cc).median, c.wallSeconds = benchSpread(cw).median;
    ratio = benchSpread(q);
}

// Largest error relative to the reference, over components above the floor;
// -1 when no component is.
double maxRelError(const std::vector<double>& y, const std::vector<double>& ref, double floor) {
    double e = -1;
    for (size_t i = 0; i < ref.size(); i++) {
        if (fabs(ref[i]) <= floor) continue;
        e = fmax(e, fabs(y[i] - ref[i]) / fabs(ref[i]));
    }
    return e;
}

double maxAbsError(const std::vector<double>& y, const std::vector<double>& ref) {
    double e = 0;
    for (size_t i = 0; i < ref.size(); i++) e = fmax(e, fabs(y[i] - ref[i]));
    return e;
}

void printRow(const char* who, const RunResult& r, const std::vector<double>& ref, double floor) {
    char rel[32];
    double e = maxRelError(r.y, ref, floor);
    if (e < 0)
        snprintf(rel, sizeof rel, "%9s", "-");
    else
        snprintf(rel, sizeof rel, "%9.2e", e);
    printf("  %-9s %-4s %8ld %9ld %7ld   %s %9.2e %11.1f %11.1f\n", who, r.ok ? "ok" : "FAIL", r.steps, r.rhsEvals,
           r.jacEvals, rel, maxAbsError(r.y, ref), r.seconds * 1e6, r.wallSeconds * 1e6);
}

}  // namespace

int main() {
    const double rtols[] = {1e-4, 1e-6, 1e-8};
    printf("Stiff integrators: ours (Rosenbrock 4(3), evolve) vs CVODE (BDF, dense LU, analytic Jacobian)\n");
    printf("Tolerances matched: the same scalar rtol and atol for both. Times: CPU (and wall) per run, median\n"
           "of %d rounds; the time ratio is ours over CVODE's CPU time per round, median (range).\n",
           kRounds);
    benchPrintLoad("before");
    printf("\n");
    double sumLogTime = 0, sumLogRhs = 0;
    int rows = 0;
    for (const Problem& p : problems()) {
        std::vector<double> ref = p.reference;
        if (ref.empty()) {
            RunResult tight = runCvode(p, 1e-13, 1e-13 * p.atolPerRtol * 1e-2);
            RunResult check = runOurs(p, 1e-12, 1e-12 * p.atolPerRtol * 1e-2);
            ref = tight.y;
            printf("%s\n  reference: %s (rtol 1e-13); our rtol 1e-12 run agrees to %.2e relative\n", p.name,
                   p.referenceSource, maxRelError(check.y, ref, p.atolPerRtol * 1e-6));
        } else {
            printf("%s\n  reference: %s\n", p.name, p.referenceSource);
        }
        for (double rtol : rtols) {
            double atol = rtol * p.atolPerRtol;
            double floor = 10 * atol;  // relative errors of values near atol say nothing
            RunResult ours = runOurs(p, rtol, atol), cv = runCvode(p, rtol, atol);
            BenchSpread ratio;
            timeRounds([&] { runOurs(p, rtol, atol); }, [&] { runCvode(p, rtol, atol); }, ours, cv, ratio);
            printf(" rtol %.0e atol %.0e\n", rtol, atol);
            printf("  %-9s %-4s %8s %9s %7s   %9s %9s %11s %11s\n", "solver", "", "steps", "rhs", "jac", "max rel", "max abs",
                   "CPU [us]", "wall [us]");
            printRow("ours", ours, ref, floor);
            printRow("CVODE", cv, ref, floor);
            printf("  ratio ours/CVODE: steps %.2f  rhs %.2f  jac %.2f  time %.2f (range %.2f-%.2f)\n",
                   (double)ours.steps / cv.steps, (double)ours.rhsEvals / cv.rhsEvals,
                   (double)ours.jacEvals / cv.jacEvals, ratio.median, ratio.lo, ratio.hi);
            sumLogTime += log(ratio.median);
            sumLogRhs += log((double)ours.rhsEvals / cv.rhsEvals);
            rows++;
        }
        printf("\n");
    }
    printf("geometric mean over %d runs, ours/CVODE: time (median CPU ratios) %.2f  rhs evaluations %.2f\n", rows,
           exp(sumLogTime / rows), exp(sumLogRhs / rows));
    benchPrintLoad("after");
    return 0;
}
