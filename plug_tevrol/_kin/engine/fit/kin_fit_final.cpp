// kin_fit_final.cpp: the end of a model fit. The iteration's Jacobian steps coarsely (10 % of
// a value, or an absolute 0.1 below it) so that it steps over the integrator's noise far from
// the minimum, which makes it a poor derivative there: standard errors taken from it are off
// by up to a factor of 3 for small rates, and its gradient can look small where it is not.
// So the statistics get their own Jacobian, with every simulation at a tightened tolerance:
// central differences at two steps per parameter, extrapolated, whose difference measures the
// column's error; a column that is not accurate is taken again at smaller steps (an
// oscillator's phase after hundreds of periods is linear only over a tiny step), and the
// measured error, not a fixed worst case, sets which directions the statistics can tell from
// none. That error includes what both steps share, the simulation's own error at its
// tolerance, measured from the columns again at a tighter and a looser one: with a fast
// equilibrium it can be all that a tied direction's columns hold. A column within the simulation's own noise is 0: the parameter does not change the
// fit, and levmar holds it (as the iteration's Jacobian does). While that Jacobian
// says a Gauss-Newton step would still lower chi2 by more than a sliver of one standard
// error, levmar takes further steps with it before the statistics are computed.
// Far from the minimum the coarse Jacobian stalls: it steers levmar towards a point where its
// own gradient vanishes, and the iteration creeps there for hundreds of iterations. So the
// iteration runs in short stretches and hands over once it gains less than a standard error's
// worth of chi2 per iteration, or its gains shrink only slowly; the end's first steps use
// forward differences at the fit's own tolerance (they cost what an iteration does and are good
// enough for steps), the later ones one central difference per column at the tight tolerance
// while the minimum is still far, and the last ones and the statistics the accurate Jacobian;
// at the iteration limit only the statistics' Jacobian is taken. A DuvAvovi
// search, which reports no standard errors, runs levmar as the fit options say and no end.
#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "kin_project.h"
#include "kin_fit.h"
#include "kin_fit_funjac.h"
#include "zmat_nr3.h"
#include "ztrace.h"

namespace {

// Step of the forward differences of the end's first rounds, relative to the variable's scale
// (ln k moves by it as it is): they only steer steps far from the minimum.
const double kRoughStep = 1e-2;
// First step of the accurate Jacobian's differences, relative as above. Its truncation error
// goes with the square of the step (1e-6 of a derivative for a decay over five lifetimes) and
// the simulation's error with its inverse (1e-6 at the tightened tolerance); where the
// derivative's own scale is smaller (an oscillator's phase after hundreds of periods), the
// error estimate below asks for smaller steps.
const double kFirstStep = 1e-3;
// Each column is the Richardson extrapolation of central differences at a step h and h / 2,
// and |D(h) - D(h / 2)| measures its error (truncation and simulation noise). A column whose
// error is above this fraction of its length is taken again at a smaller step...
const double kColumnAccuracy = 1e-5;
// ...at most this many steps in all, each smaller by a factor within these, as the error's
// square law asks; a step that no longer lowers the error by half has reached the simulation's
// noise, and the best so far is kept.
const int kStepLevels = 3;
const double kMinShrink = 1.0 / 64, kMaxShrink = 0.25;
// The tolerance the statistics get (FitData::jacobianTolerance): this many times the measured
// error of the Jacobian with its columns scaled to length 1, a bound on what that error does
// to its singular values (taken along each direction: measuredTolerance). A singular value
// within it cannot be told from 0 (the sum that is all A -> B, A -> C seen through A fixes;
// the rates of A = B = C with every spectrum unknown, whose two smallest come out near 5 and
// 0.6 times the measured error); weakly fixed but
// determined directions lie far above it (NIST's Lanczos3 as kinetics near 7 times it, with
// a measured error of 1.5e-6, three decays at rates 1, 3 and 5 near 60 times).
const double kToleranceMargin = 10;
// The shared error of the accurate Jacobian's columns (addSharedError) is measured at this
// factor of the tight tolerance and at its inverse...
const double kSharedFactor = 0.1;
// ...where the simulation's error grows at least this many times its tight one: it grows
// about as the tolerance to a power between 0.8 and 1 (9 times over a factor of 10 at 1, 5.3
// at 0.8).
const double kLooserGrowth = 5;
// The simulations of the fit's end run at this fraction of the experiment's tolerance...
const double kToleranceFactor = 1e-2;
// ...but never tighter than the integrator can hold.
const double kTightestTolerance = 1e-13;
// The integrator's tolerance when an experiment names none.
const double kDefaultTolerance = 1e-7;
// Initial mu scale of the further steps: with an accurate Jacobian near the minimum the
// Gauss-Newton step is the one to try first, also along directions the data hardly fix.
const double kFinalMu = 1e-10;
// A Gauss-Newton step predicted to lower chi2 by less than this many units (the change of
// chi2 that moves a value by its standard error) moves the parameters by less than 10 % of a
// standard error: not worth another round, and not much above what the simulation's own error
// makes of chi2 along weakly fixed directions.
const double kSmallDecrease = 1e-2;
// A step that gains less than that ends the rounds only if it also gains less than this
// fraction of the decrease its Jacobian predicted: a curved valley along a weakly fixed
// direction (Lanczos3) is followed by steps that gain a steady part of it.
const double kPredictionGained = 0.1;
// An acceleration a with 2 |a| above this fraction of its step's length (both in levmar's
// scaling) says the step reaches past where the valley's curvature is its second derivative:
// the step is not bent.
const double kAccelerationRatio = 0.75;
// The accurate Jacobian's steps are bent while a Gauss-Newton step is predicted to lower chi2
// by more than this many units (as kSmallDecrease). Closer to the minimum levmar's straight
// steps take over, so that the rounds end there as they did; bent steps there walk on along a
// direction the data hardly fix (a fast equilibrium's tied rates), gaining a sliver each, and
// carry a rate off to where nothing changes.
const double kBendAbove = 5;
// A straight step that gains at least this fraction of what J's model predicted is taken as it
// is: the valley does not bend within it.
const double kStraightHolds = 0.75;
// A decrease of chi2 below this fraction of it is within its rounding.
const double kUnmeasurableDecrease = 16 * std::numeric_limits<double>::epsilon();
// Damped steps tried in one round before it takes none.
const int kGeodesicAttempts = 10;
// The end's steps take the accurate Jacobian once a Gauss-Newton step is predicted to lower
// chi2 by less than this many units; before that the forward differences do.
const double kRoughAbove = 10;
// Iterations of one stretch of the coarse iteration: few, so that differences that creep, or a
// damping that failed steps have raised until no step is taken, are left after a few iterations
// (longer stretches carried such a damping into the finer differences, which then crept too).
const int kStretch = 3;
// A stretch that lowers chi2 by less than this times chi2 / dof per iteration has stalled: the
// coarse Jacobian creeps, and the end's accurate one goes on from there.
const double kStallDecrease = 1.0;
// ...unless it still lowers chi2 by more than this fraction, and by more than chi2 / dof: a
// curved valley is followed slowly but surely by small steps, and its end is further than the
// stretch's gain suggests. A stretch that gains less than a standard error's worth creeps,
// however large chi2 is (Lanczos3 crept for hundreds of iterations at a thousandth of chi2).
const double kStillGaining = 1e-3;
// Beyond this the Gauss-Newton step still predicted at the end, in the units above (a step
// that moves the values by half a standard error gains a quarter), the fit has not reached
// its minimum.
const double kConvergedDecrease = 0.25;

// The tolerance key of every experiment of the fit system, tightened; put back on leaving.
struct TightTolerance {
    KineticSystem* s;
    std::vector<int> had;
    std::vector<double> old, tight;
    explicit TightTolerance(KineticSystem* sys) : s(sys) {
        static const char* key = "integratorErrorTolerance";
        for (int i = 0; i < s->experiments.count; i++) {
            ZHashTable& v = s->experiments.vec[i]->viewInfo;
            had.push_back(v.has(key) ? 1 : 0);
            double tol = v.getD(key, 0.0);
            old.push_back(tol);
            if (!(tol > 0)) tol = kDefaultTolerance;
            tight.push_back(std::max(tol * kToleranceFactor, kTightestTolerance));
            v.putD(key, tight.back());
        }
    }
    // 1 when every experiment's tight tolerance can be made smaller by factor.
    bool canTighten(double factor) const {
        for (double t : tight)
            if (t * factor < kTightestTolerance) return false;
        return true;
    }
    // Every experiment at factor times its tight tolerance (1: the tight one again).
    void scale(double factor) {
        static const char* key = "integratorErrorTolerance";
        for (int i = 0; i < s->experiments.count && i < (int)tight.size(); i++)
            s->experiments.vec[i]->viewInfo.putD(key, tight[(size_t)i] * factor);
    }
    ~TightTolerance() {
        static const char* key = "integratorErrorTolerance";
        for (int i = 0; i < s->experiments.count && i < (int)had.size(); i++) {
            ZHashTable& v = s->experiments.vec[i]->viewInfo;
            if (had[i]) v.putD(key, old[i]);
            else v.putS(key, nullptr);
        }
    }
};

// Everything the end's callbacks need: the fit's own residual callback, the steps and the
// last Jacobian (levmar asks again for the point it has just had).
struct FinalFit {
    dlevmar_func func;
    void* adata;
    int m, n;
    double unit;       // the change of chi2 that moves a value by one of its standard errors
    const double* lb;  // null when the fit has no box
    const double* ub;
    KineticSystem* system;
    FitData* fd;
    std::vector<double> roughSteps;  // the forward differences'
    std::vector<double> steps;       // the accurate Jacobian's first step of each column, as last chosen
    std::vector<double> at, J, base;
    std::vector<double> noise;       // the simulation's own noise in each residual at the point
    std::vector<double> error;       // the measured error of each column of J (0 for one held)
    std::vector<double> atStep;      // row-major as J: each column's quotient at its chosen step
    double tolerance = 0;            // of J, for the statistics
    bool haveJ = false;
    // The residuals at the iterate and at the last point evaluated: levmar asks again for the
    // point a round starts from and the rounds for the step levmar has just accepted, and a
    // simulation repeated at the same values and tolerance gives the same residuals.
    std::vector<double> iterate, iterateHx, last, lastHx;
    // The fit system holds the simulation of last: no evaluation has been made since.
    bool systemAtLast = false;
    // Forward differences at the fit's tolerance; cleared (for good) by tighten().
    bool rough = true;
    // At the tight tolerance, one central difference per column, while the minimum is far.
    bool steering = false;
    std::unique_ptr<TightTolerance> tight;
    int firstCount = 0;  // fd->fnCount as the end began: the end's simulations are counted from it
};

// Where the end's simulations go, for the trace: what begins now, after how many.
void tracePhase(const FinalFit& ff, const char* what) {
    trace("fit's end: %s after %d simulations\n", what, ff.fd->fnCount - ff.firstCount);
}

// Also false for a trial the model could not be simulated at (kFailedTrialResidual).
bool allFinite(const std::vector<double>& v) {
    for (double x : v)
        if (!(fabs(x) < kFailedTrialResidual)) return false;
    return true;
}

// The step of each fitted variable: relative of its size (of its start when it sits at 0), and
// relative itself for a rate fitted as ln k, where it is a relative step of k.
std::vector<double> centralSteps(FitData& fd, const double* p, const double* start, int m, double relative) {
    std::vector<double> h((size_t)m, relative);
    for (int j = 0; j < m; j++) {
        ParamInfo* pi = fd.paramByFitIndex(j);
        bool logRate = pi && pi->constraint == CT_BOUNDED && pi->paramType == 1 && fd.logRates;
        if (logRate) continue;
        double size = fabs(p[j]) > 0 ? fabs(p[j]) : fabs(start[j]);
        if (size > 0) h[(size_t)j] = relative * size;
    }
    return h;
}

double sumSquares(const std::vector<double>& v) {
    double s = 0;
    for (double x : v) s += x * x;
    return s;
}

// A tolerance changed: no residual evaluated before holds.
void forgetResiduals(FinalFit& ff) {
    ff.iterate.clear();
    ff.last.clear();
    ff.systemAtLast = false;
}

// hx at p (m values) into out, from the remembered residuals when p is one of their points.
void residuals(FinalFit& ff, const double* p, double* out) {
    int m = ff.m, n = ff.n;
    for (const std::vector<double>* at : {&ff.iterate, &ff.last}) {
        if (at->size() != (size_t)m || !std::equal(at->begin(), at->end(), p)) continue;
        const std::vector<double>& hx = at == &ff.iterate ? ff.iterateHx : ff.lastHx;
        std::copy(hx.begin(), hx.end(), out);
        return;
    }
    ff.systemAtLast = false;
    ff.func(const_cast<double*>(p), out, m, n, ff.adata);
    // A cancelled or failed evaluation is asked again.
    if (!std::all_of(out, out + n, [](double v) { return std::isfinite(v); })) return;
    ff.last.assign(p, p + m);
    ff.lastHx.assign(out, out + n);
    ff.systemAtLast = true;
}

// The residuals at p are those of the fit's iterate.
void rememberIterate(FinalFit& ff, const double* p, const std::vector<double>& hx) {
    ff.iterate.assign(p, p + ff.m);
    ff.iterateHx = hx;
}

// hx at x into out; false when it is not finite (a failed or cancelled evaluation).
bool evaluate(FinalFit& ff, std::vector<double>& x, std::vector<double>& out) {
    out.assign((size_t)ff.n, 0.0);
    residuals(ff, x.data(), out.data());
    return allFinite(out);
}

// Column j of the forward differences at p (ff.base holds hx at p); 0 where the change is
// within the simulation's noise.
bool roughColumn(FinalFit& ff, const double* p, int j, double* jac) {
    int m = ff.m, n = ff.n;
    double h = ff.roughSteps[(size_t)j];
    std::vector<double> x(p, p + m), a;
    bool down = !ff.lb || p[j] - h >= ff.lb[j], up = !ff.ub || p[j] + h <= ff.ub[j];
    if (!up && !down) return false;
    double s = up ? h : -h;
    x[j] = p[j] + s;
    if (!evaluate(ff, x, a)) return false;
    for (int i = 0; i < n; i++) a[i] -= ff.base[i];
    bool held = fitChangeIsNoise(a.data(), 1, 1.0, ff.noise.data(), n);
    for (int i = 0; i < n; i++) jac[(size_t)i * m + j] = held ? 0.0 : a[i] / s;
    return true;
}

// The difference quotient of column j at step h into d, and into delta the change of the
// residuals it divides: central, or one-sided of second order where one side would leave the
// box (ff.base holds hx at p).
bool quotient(FinalFit& ff, const double* p, int j, double h, std::vector<double>& d, std::vector<double>& delta) {
    int m = ff.m, n = ff.n;
    std::vector<double> x(p, p + m), a, b;
    bool down = !ff.lb || p[j] - h >= ff.lb[j], up = !ff.ub || p[j] + h <= ff.ub[j];
    d.assign((size_t)n, 0.0);
    delta.assign((size_t)n, 0.0);
    if (up && down) {
        x[j] = p[j] + h;
        double hi = x[j];
        if (!evaluate(ff, x, a)) return false;
        x[j] = p[j] - h;
        double lo = x[j];
        if (!evaluate(ff, x, b)) return false;
        for (int i = 0; i < n; i++) delta[i] = a[i] - b[i], d[i] = delta[i] / (hi - lo);
        return true;
    }
    if (!up && !down) return false;
    // (-3 f(x) + 4 f(x + s) - f(x + 2s)) / 2s, s = +-h.
    double s = up ? h : -h;
    x[j] = p[j] + s;
    if (!evaluate(ff, x, a)) return false;
    x[j] = p[j] + 2 * s;
    if (!evaluate(ff, x, b)) return false;
    for (int i = 0; i < n; i++) delta[i] = b[i] - ff.base[i], d[i] = (-3 * ff.base[i] + 4 * a[i] - b[i]) / (2 * s);
    return true;
}

double norm(const std::vector<double>& v) { return sqrt(sumSquares(v)); }

// Column j of the Jacobian that steers the steps while the minimum is far: one central
// difference at the column's step, at the tight tolerance. Far from the minimum the step's
// own nonlinearity, not a derivative's last digits, limits what a step gains, so the second
// step of the extrapolation and the measured error wait for the steps near the minimum.
bool steeringColumn(FinalFit& ff, const double* p, int j, double* jac) {
    int m = ff.m, n = ff.n;
    std::vector<double> d, delta;
    if (!quotient(ff, p, j, ff.steps[(size_t)j], d, delta)) return false;
    bool held = fitChangeIsNoise(delta.data(), 1, 1.0, ff.noise.data(), n);
    for (int i = 0; i < n; i++) jac[(size_t)i * m + j] = held ? 0.0 : d[i];
    return true;
}

// Column j of the accurate Jacobian at p into jac, its measured error into ff.error[j]: the
// Richardson extrapolation (4 D(h / 2) - D(h)) / 3 of two difference quotients, at smaller
// steps while |D(h) - D(h / 2)| says the column is not yet accurate and a smaller step helps.
// A column whose change at the first step is within the simulation's noise is 0 (error 0).
bool accurateColumn(FinalFit& ff, const double* p, int j, double* jac) {
    int m = ff.m, n = ff.n;
    double h = ff.steps[(size_t)j], bestR = HUGE_VAL, lastR = HUGE_VAL;
    std::vector<double> best((size_t)n, 0.0), d1, d2, delta1, delta2, c((size_t)n);
    ff.error[(size_t)j] = 0.0;
    for (int level = 0; level < kStepLevels; level++) {
        if (!quotient(ff, p, j, h, d1, delta1)) return false;
        // A column within the noise needs no second step.
        if (level == 0 && fitChangeIsNoise(delta1.data(), 1, 1.0, ff.noise.data(), n)) {
            best.assign((size_t)n, 0.0);
            break;
        }
        if (!quotient(ff, p, j, h / 2, d2, delta2)) return false;
        double e = 0;
        for (int i = 0; i < n; i++) {
            c[i] = (4 * d2[i] - d1[i]) / 3;
            e += (d1[i] - d2[i]) * (d1[i] - d2[i]);
        }
        e = sqrt(e);
        double size = norm(c), r = size > 0 ? e / size : HUGE_VAL;
        if (r < bestR || level == 0) {
            best = c;
            bestR = r;
            ff.error[(size_t)j] = e;
            ff.steps[(size_t)j] = h;
            for (int i = 0; i < n; i++) ff.atStep[(size_t)i * m + j] = d1[i];
        }
        if (!(r > kColumnAccuracy) || (level > 0 && !(r < 0.5 * lastR))) break;
        lastR = r;
        h *= std::min(kMaxShrink, std::max(kMinShrink, 0.5 * sqrt(kColumnAccuracy / r)));
    }
    for (int i = 0; i < n; i++) jac[(size_t)i * m + j] = best[i];
    return true;
}

// The SVD of ff.J with its columns scaled to unit length (columns that are all 0 left out:
// kept names the others, size holds their lengths), so that directions compare whatever the
// parameters' units, as the errors compare them. false when there is none.
bool scaledSVD(const FinalFit& ff, std::vector<int>& kept, std::vector<double>& size, ZMat& U, ZMat& w, ZMat& Vt) {
    int m = ff.m, n = ff.n;
    for (int j = 0; j < m; j++) {
        double s = 0;
        for (int i = 0; i < n; i++) s += ff.J[(size_t)i * m + j] * ff.J[(size_t)i * m + j];
        if (!(s > 0)) continue;
        kept.push_back(j);
        size.push_back(sqrt(s));
    }
    int q = (int)kept.size();
    if (q == 0 || n < q) return false;
    ZMat S(n, q, zmatF64);
    for (int k = 0; k < q; k++)
        for (int i = 0; i < n; i++) S.getD(i, k) = ff.J[(size_t)i * m + kept[(size_t)k]] / size[(size_t)k];
    ZMatSVDSolver_NR3 svd(S, 1);
    if (!svd.decompose()) return false;
    svd.zmatGet(U, w, Vt);
    return w.getD(0, 0) > 0;
}

// The tolerance of J for the statistics: kToleranceMargin times the Frobenius norm of the
// measured errors of its columns scaled to length 1 (a bound on the 2-norm of the scaled
// error), never below the rounding of an exact Jacobian...
double globalTolerance(const FinalFit& ff) {
    double sum = 0;
    for (int j = 0; j < ff.m; j++) {
        double size = 0;
        for (int i = 0; i < ff.n; i++) size += ff.J[(size_t)i * ff.m + j] * ff.J[(size_t)i * ff.m + j];
        if (size > 0) sum += ff.error[(size_t)j] * ff.error[(size_t)j] / size;
    }
    return std::max(kJacobianRoundingTolerance, kToleranceMargin * sqrt(sum));
}

// ...which holds for every direction alike, so that one column measured poorly (a rate that
// hardly changes the fit, known to a few per cent) would leave every direction undetermined,
// also those that column takes no part in (a well-fixed second decay beside a fast
// equilibrium). What the errors can do to a direction v of the scaled J is at most
// sum_j |v_j| e_j with e_j the column's relative error: a singular value within
// kToleranceMargin times that (of the largest, as above) cannot be told from 0. The statistics
// take one tolerance for all directions: the global one where it separates the directions as
// this does, else one between the largest singular value that cannot be told and the smallest
// above it that can. Never below the rounding of an exact Jacobian.
double measuredTolerance(const FinalFit& ff) {
    double global = globalTolerance(ff);
    std::vector<int> kept;
    std::vector<double> size, relative;
    ZMat U, w, Vt;
    if (!scaledSVD(ff, kept, size, U, w, Vt)) return global;
    int q = (int)kept.size();
    for (int k = 0; k < q; k++) relative.push_back(ff.error[(size_t)kept[(size_t)k]] / size[(size_t)k]);
    double top = w.getD(0, 0);
    // The largest singular value that cannot be told, and the smallest above it that can.
    double untold = 0, told = HUGE_VAL;
    for (int i = 0; i < q; i++) {
        double bound = 0;
        for (int k = 0; k < q; k++) bound += fabs(Vt.getD(i, k)) * relative[(size_t)k];
        double v = w.getD(i, 0) / top;
        if (v < kToleranceMargin * bound) untold = std::max(untold, v);
    }
    for (int i = 0; i < q; i++) {
        double v = w.getD(i, 0) / top;
        if (v > untold) told = std::min(told, v);
    }
    if (global > untold && global <= told) return global;
    if (told == HUGE_VAL) return std::max(global, 2 * untold);
    double between = 0.5 * told > untold ? 0.5 * told : sqrt(untold * told);
    return std::max(kJacobianRoundingTolerance, between);
}

// The Jacobian at p (row-major n x m, levmar's layout) into ff.J: forward differences while
// ff.rough, else the accurate one with its tolerance in ff.tolerance; false when an evaluation
// failed. Either holds a parameter whose column is within the simulation's noise (column 0).
bool accurateJacobian(FinalFit& ff, const double* p) {
    if (ff.haveJ && std::equal(ff.at.begin(), ff.at.end(), p)) return true;
    ff.haveJ = false;
    ff.J.assign((size_t)ff.n * ff.m, 0.0);
    ff.atStep.assign((size_t)ff.n * ff.m, 0.0);
    ff.error.assign((size_t)ff.m, 0.0);
    // hx at p, and the noise of the simulation there: the fit system must hold p's simulation,
    // which it does when the last evaluation was at p (the step a round has just accepted).
    ff.base.assign((size_t)ff.n, 0.0);
    if (ff.systemAtLast && ff.last.size() == (size_t)ff.m && std::equal(ff.last.begin(), ff.last.end(), p))
        ff.base = ff.lastHx;
    else {
        ff.systemAtLast = false;
        ff.func(const_cast<double*>(p), ff.base.data(), ff.m, ff.n, ff.adata);
    }
    if (!allFinite(ff.base)) return false;
    rememberIterate(ff, p, ff.base);
    ff.noise.assign((size_t)ff.n, 0.0);
    fitSimulationNoise(*ff.fd, ff.noise.data());
    for (int j = 0; j < ff.m; j++)
        if (!(ff.rough      ? roughColumn(ff, p, j, ff.J.data())
              : ff.steering ? steeringColumn(ff, p, j, ff.J.data())
                            : accurateColumn(ff, p, j, ff.J.data())))
            return false;
    if (!allFinite(ff.J)) return false;
    ff.tolerance = measuredTolerance(ff);
    ff.at.assign(p, p + ff.m);
    ff.haveJ = true;
    return true;
}

// The error both difference steps of a column share, which |D(h) - D(h / 2)| cannot see: the
// simulation's own error, whose change with the parameter is part of every quotient at a given
// tolerance (with a fast equilibrium it can be all a rate's column holds). Each column's
// quotient at its chosen step is taken again at a tighter and at a looser tolerance: the
// simulation's error shrinks at the one (the change is about the tight column's error) and
// grows at the other (the change over kLooserGrowth is). Where the integrator can go no
// tighter, the looser one alone; else the smaller of the two, since a change that only one of
// them shows is that simulation's own noise, not the tight column's. It is added to the
// column's measured error. false when an evaluation failed; ff.J at p is the accurate Jacobian.
bool sharedChange(FinalFit& ff, const double* p, double factor, std::vector<double>& change) {
    int m = ff.m, n = ff.n;
    std::vector<double> keepBase = ff.base, x(p, p + m), d, delta;
    change.assign((size_t)m, 0.0);
    forgetResiduals(ff);
    ff.tight->scale(factor);
    bool ok = evaluate(ff, x, ff.base);
    for (int j = 0; ok && j < m; j++) {
        bool held = true;
        for (int i = 0; i < n && held; i++) held = ff.J[(size_t)i * m + j] == 0.0;
        if (held) continue;
        ok = quotient(ff, p, j, ff.steps[(size_t)j], d, delta);
        double e = 0;
        for (int i = 0; ok && i < n; i++) {
            double diff = d[i] - ff.atStep[(size_t)i * m + j];
            e += diff * diff;
        }
        change[(size_t)j] = sqrt(e);
    }
    ff.tight->scale(1.0);
    forgetResiduals(ff);
    ff.base = keepBase;
    return ok;
}

bool addSharedError(FinalFit& ff, const double* p) {
    std::vector<double> looser, tighter;
    if (!sharedChange(ff, p, 1 / kSharedFactor, looser)) return false;
    bool both = ff.tight->canTighten(kSharedFactor);
    if (both && !sharedChange(ff, p, kSharedFactor, tighter)) return false;
    for (int j = 0; j < ff.m; j++) {
        double e = looser[(size_t)j] / kLooserGrowth;
        if (both) e = std::min(e, tighter[(size_t)j]);
        ff.error[(size_t)j] += e;
    }
    ff.tolerance = measuredTolerance(ff);
    return true;
}

// (A + mu D) v = b for the symmetric positive semi-definite m x m A (row-major) and the
// diagonal D, by Cholesky; false when mu does not make it positive definite.
bool solveDamped(const std::vector<double>& A, const std::vector<double>& D, int m, double mu,
                 const std::vector<double>& b, std::vector<double>& v) {
    std::vector<double> L((size_t)m * m, 0.0);
    for (int i = 0; i < m; i++)
        for (int j = 0; j <= i; j++) {
            double sum = A[(size_t)i * m + j] + (i == j ? mu * D[(size_t)i] : 0.0);
            for (int k = 0; k < j; k++) sum -= L[(size_t)i * m + k] * L[(size_t)j * m + k];
            if (i == j) {
                if (!(sum > 0)) return false;
                L[(size_t)i * m + i] = sqrt(sum);
            }
            else
                L[(size_t)i * m + j] = sum / L[(size_t)j * m + j];
        }
    v = b;
    for (int i = 0; i < m; i++) {
        for (int k = 0; k < i; k++) v[(size_t)i] -= L[(size_t)i * m + k] * v[(size_t)k];
        v[(size_t)i] /= L[(size_t)i * m + i];
    }
    for (int i = m - 1; i >= 0; i--) {
        for (int k = i + 1; k < m; k++) v[(size_t)i] -= L[(size_t)k * m + i] * v[(size_t)k];
        v[(size_t)i] /= L[(size_t)i * m + i];
    }
    return std::all_of(v.begin(), v.end(), [](double x) { return std::isfinite(x); });
}

// One levmar iteration with geodesic acceleration, from x (residuals hx) with ff.J at x and
// the damping mu relative to each column's squared length, as levmar's. Along a curved
// valley the damped step v is straight while the valley bends: what the residuals miss of
// J v is their second derivative along v, which the trial at x + v gives for free (that miss
// is quadratic in the step there), and the acceleration a that J fits to it bends the step
// back into the valley, x + v + a / 2, at one simulation more. The damping then falls while
// the bent steps gain what the model predicts, where the straight ones would stay short.
// y receives the point taken and info (levmar's layout) chi2 there, the damping and the
// evaluations; returns 1 for a step taken, 0 for none that lowers chi2. The damping falls
// by Nielsen's rule with the bent step's gain over what J's model predicted for v.
int geodesicStep(FinalFit& ff, const std::vector<double>& x, const std::vector<double>& hx, double mu,
                 std::vector<double>& y, double* info) {
    int m = ff.m, n = ff.n;
    std::vector<double> A((size_t)m * m, 0.0), g((size_t)m, 0.0), v, a, xv, hv, xz, hz, b((size_t)m);
    for (int i = 0; i < n; i++) {
        const double* row = &ff.J[(size_t)i * m];
        for (int p = 0; p < m; p++) {
            g[(size_t)p] -= row[p] * hx[(size_t)i];
            for (int q = 0; q < m; q++) A[(size_t)p * m + q] += row[p] * row[q];
        }
    }
    // Levmar's scaling: the damping goes with each column's squared length.
    std::vector<double> D((size_t)m, 1.0);
    bool any = false;
    for (int p = 0; p < m; p++)
        if (A[(size_t)p * m + p] > 0) D[(size_t)p] = A[(size_t)p * m + p], any = true;
    if (!any) return 0;
    double F = sumSquares(hx), damping = mu, nu = 2;
    int evaluations = 0;
    info[0] = F;
    // A step's length in levmar's scaling.
    auto scaledLength = [&](const std::vector<double>& s) {
        double l = 0;
        for (int p = 0; p < m; p++) l += D[(size_t)p] * s[(size_t)p] * s[(size_t)p];
        return sqrt(l);
    };
    // A rejected step is shortened as levmar shortens it: to where a parabola through chi2 at
    // both ends, with the slope at the start, has its minimum (kept within [0.1, 0.5] of it),
    // the damping raised until the step is that short. Raising it by a fixed factor barely
    // shortens a step along a direction the data hardly fix, and each try costs simulations.
    double target = HUGE_VAL;
    for (int attempt = 0; attempt < kGeodesicAttempts; attempt++) {
        if (!solveDamped(A, D, m, damping, g, v)) {
            damping *= nu, nu *= 2;
            continue;
        }
        for (int raise = 0; raise < 200 && scaledLength(v) > target; raise++)
            if (!solveDamped(A, D, m, damping *= 2, g, v)) break;
        xv = x;
        for (int p = 0; p < m; p++) xv[(size_t)p] += v[(size_t)p];
        std::vector<double> Jv((size_t)n, 0.0);
        double L = 0;
        for (int i = 0; i < n; i++) {
            for (int p = 0; p < m; p++) Jv[(size_t)i] += ff.J[(size_t)i * m + p] * v[(size_t)p];
            L += -2 * Jv[(size_t)i] * hx[(size_t)i] - Jv[(size_t)i] * Jv[(size_t)i];
        }
        // Levmar's own stops: a step too small against the values, or a decrease that rounding
        // hides, takes none.
        double eps2 = ff.fd->settings.levmarTol2;
        if (!(L > kUnmeasurableDecrease * F) || norm(v) <= eps2 * (norm(x) + eps2)) break;
        evaluations++;
        double slope = 0;  // of chi2 along v at x
        for (int i = 0; i < n; i++) slope += 2 * Jv[(size_t)i] * hx[(size_t)i];
        if (!evaluate(ff, xv, hv)) {
            target = 0.1 * scaledLength(v);
            continue;
        }
        double Fv = sumSquares(hv), Fz = HUGE_VAL;
        // A straight step that gains what the model predicts needs no bending (nor its
        // simulation): it is levmar's step.
        bool straight = Fv < F && (F - Fv) / L >= kStraightHolds;
        // The acceleration: (J^T J + mu D) a = -J^T r'' with r'' = 2 (hx(x + v) - hx - J v).
        std::fill(b.begin(), b.end(), 0.0);
        for (int i = 0; i < n; i++) {
            double miss = 2 * (hv[(size_t)i] - hx[(size_t)i] - Jv[(size_t)i]);
            for (int p = 0; p < m; p++) b[(size_t)p] -= ff.J[(size_t)i * m + p] * miss;
        }
        if (!straight && solveDamped(A, D, m, damping, b, a) && 2 * scaledLength(a) <= kAccelerationRatio * scaledLength(v)) {
            xz = x;
            for (int p = 0; p < m; p++) xz[(size_t)p] += v[(size_t)p] + 0.5 * a[(size_t)p];
            evaluations++;
            if (evaluate(ff, xz, hz)) Fz = sumSquares(hz);
        }
        double best = std::min(Fv, Fz);
        if (!(best < F)) {
            double curve = Fv - F - slope, t = curve > 0 ? -slope / (2 * curve) : 0.5;
            target = std::min(0.5, std::max(0.1, t)) * scaledLength(v);
            continue;
        }
        double rho = (F - best) / L;
        damping *= std::max(1.0 / 3, 1 - pow(2 * rho - 1, 3));
        y = Fz < Fv ? xz : xv;
        info[1] = best;
        info[4] = damping;
        info[7] = evaluations;
        return 1;
    }
    info[1] = F;
    info[4] = damping;
    info[7] = evaluations;
    return 0;
}

void finalFunc(double* p, double* hx, int m, int n, void* data) {
    FinalFit& ff = *static_cast<FinalFit*>(data);
    assert(m == ff.m && n == ff.n);
    (void)m;
    (void)n;
    residuals(ff, p, hx);
}

void finalJac(double* p, double* jac, int m, int n, void* data) {
    FinalFit& ff = *static_cast<FinalFit*>(data);
    if (!accurateJacobian(ff, p)) {
        jac[0] = std::numeric_limits<double>::quiet_NaN();
        return;
    }
    memcpy(jac, ff.J.data(), sizeof(double) * (size_t)m * (size_t)n);
}

// g^T (J^T J)^+ g with g = J^T hx: how much a Gauss-Newton step would lower chi2.
double predictedDecrease(const FinalFit& ff, const std::vector<double>& hx) {
    int m = ff.m, n = ff.n;
    ZMat A(m, m, zmatF64), C;
    std::vector<double> g((size_t)m, 0.0);
    for (int i = 0; i < n; i++) {
        const double* row = &ff.J[(size_t)i * m];
        for (int a = 0; a < m; a++) {
            g[(size_t)a] += row[a] * hx[(size_t)i];
            for (int b = 0; b <= a; b++) A.getD(a, b) += row[a] * row[b];
        }
    }
    for (int a = 0; a < m; a++)
        for (int b = 0; b < a; b++) A.getD(b, a) = A.getD(a, b);
    zmatPseudoInverseViaSVD(A, C);
    double v = 0;
    for (int a = 0; a < m; a++)
        for (int b = 0; b < m; b++) v += g[(size_t)a] * C.getD(a, b) * g[(size_t)b];
    return v;
}

// What a Gauss-Newton step would gain along the directions the Jacobian tells from none
// (scaled singular values at least its tolerance times the largest: the directions the errors
// come from). Along the others the gradient is the simulations' own error, and the errors call
// the parameters there undetermined: a step there is no minimum left to reach. Where no
// direction is told, the whole step's gain.
double toldDecrease(const FinalFit& ff, const std::vector<double>& hx) {
    std::vector<int> kept;
    std::vector<double> size;
    ZMat U, w, Vt;
    if (!scaledSVD(ff, kept, size, U, w, Vt)) return predictedDecrease(ff, hx);
    double top = w.getD(0, 0), v = 0;
    int told = 0;
    for (int i = 0; i < (int)kept.size(); i++) {
        if (!(w.getD(i, 0) >= ff.tolerance * top)) continue;
        double d = 0;
        for (int r = 0; r < ff.n; r++) d += U.getD(r, i) * hx[(size_t)r];
        v += d * d;
        told++;
    }
    return told ? v : predictedDecrease(ff, hx);
}

// From the forward differences to the accurate Jacobian (steering: to the one that steers
// while the minimum is far): the simulations tighten, hx is evaluated again at x. false when
// that evaluation failed.
bool tighten(FinalFit& ff, std::vector<double>& x, std::vector<double>& hx, bool steering = false) {
    if (!ff.rough) return true;
    ff.rough = false;
    ff.steering = steering;
    ff.haveJ = false;
    forgetResiduals(ff);
    ff.tight.reset(new TightTolerance(ff.system));
    tracePhase(ff, steering ? "steering differences" : "accurate Jacobian");
    return evaluate(ff, x, hx);
}

// While the Jacobian at x says a Gauss-Newton step would still lower chi2 noticeably, one
// levmar iteration with it (its first request is the Jacobian at hand); hx holds the residuals
// at x throughout. false when an evaluation failed; reason says why the rounds ended.
bool finalRounds(FinalFit& ff, const FitFinalSolver& solver, std::vector<double>& x, std::vector<double>& hx,
                 int& rounds, int& reason) {
    double mu = kFinalMu;
    // At the iteration limit no step is taken: the accurate Jacobian the errors need anyway says
    // whether the minimum is reached, and no forward differences are taken for a step.
    if (solver.maxRounds <= 0 && !tighten(ff, x, hx)) return false;
    for (;;) {
        double F = sumSquares(hx), scale = ff.unit > 0 ? ff.unit : F / (ff.n - ff.m);
        if (!accurateJacobian(ff, x.data())) return false;
        double decrease = predictedDecrease(ff, hx);
        if (ff.rough && !(decrease > kRoughAbove * scale)) {
            if (!tighten(ff, x, hx)) return false;
            continue;
        }
        if (ff.steering && !(decrease > kRoughAbove * scale)) {
            ff.steering = false;
            ff.haveJ = false;
            tracePhase(ff, "accurate Jacobian");
            continue;
        }
        if (!(decrease > kSmallDecrease * scale)) {
            reason = 1;
            return true;
        }
        // Every round is an iteration of the fit's own limit.
        if (rounds >= solver.maxRounds) {
            reason = 3;
            return true;
        }
        std::vector<double> y = x;
        double info[LM_INFO_SZ] = {0};
        // The accurate Jacobian's steps are bent along the valley while it still holds more than
        // a few units; the forward and steering differences' are levmar's, and so are a boxed
        // fit's (levmar's box variant) and the last ones near the minimum.
        bool bent = !ff.lb && !ff.rough && !ff.steering && decrease > kBendAbove * scale;
        int r = bent ? geodesicStep(ff, x, hx, mu, y, info) : 0;
        // Where no bent step lowers chi2, levmar's own search (its line search and refinement
        // steps) has the last word.
        if (r < 1) {
            y = x;
            r = solver.run(finalFunc, finalJac, y.data(), 1, mu, info, &ff);
        }
        rounds++;
        // The next round starts from the damping this one ended with, unless it took no step:
        // damping raised by steps that failed would keep the next ones too small to gain.
        mu = r >= 1 ? std::max(info[4], kFinalMu) : kFinalMu;
        if (r < 1 || !(info[1] < F)) {
            // The forward differences may be too poor for a step; the accurate Jacobian decides.
            if (ff.rough) {
                if (!tighten(ff, x, hx, true)) return false;
                continue;
            }
            if (ff.steering) {
                ff.steering = false;
                ff.haveJ = false;
                tracePhase(ff, "accurate Jacobian");
                continue;
            }
            // A step that lowers nothing ends the rounds.
            reason = 5;
            return true;
        }
        x = y;
        if (!evaluate(ff, x, hx)) return false;
        double gain = F - sumSquares(hx);
        // A forward-difference step that gains less than a standard error's worth is as far
        // as they go.
        if (ff.rough && !(gain > scale)) {
            if (!tighten(ff, x, hx, true)) return false;
            continue;
        }
        // A step that gained next to nothing, also against what the Jacobian predicted, says
        // the rest of the prediction is the simulation's error, not a slope of chi2; one that
        // gains a good part of it is the way down a weakly fixed direction, and goes on.
        if (!ff.rough && !ff.steering && !(gain > kSmallDecrease * scale) && !(decrease > kConvergedDecrease * scale) &&
            !(gain > kPredictionGained * decrease)) {
            reason = 2;
            return true;
        }
    }
}

// The iteration's callbacks, remembering the residuals of the last evaluation: each stretch's
// levmar run begins by evaluating the point the last one accepted, which that one's last
// evaluation was, and which the fit system still holds (the Jacobian's moved simulations run on
// the second copy of the model); a repeated simulation gives the same residuals. Not when the
// Jacobian reads the whole-spectra residuals of the last evaluation, which lie in the buffer of
// the levmar run that made them.
struct StretchCallbacks {
    const FitFinalSolver* solver;
    bool remember;
    std::vector<double> last, lastHx;
};

void stretchFunc(double* p, double* hx, int m, int n, void* data) {
    StretchCallbacks& c = *static_cast<StretchCallbacks*>(data);
    if (c.remember && c.last.size() == (size_t)m && std::equal(c.last.begin(), c.last.end(), p)) {
        std::copy(c.lastHx.begin(), c.lastHx.end(), hx);
        return;
    }
    c.last.clear();
    c.solver->func(p, hx, m, n, c.solver->adata);
    // A cancelled or failed evaluation is not remembered.
    if (!std::all_of(hx, hx + n, [](double v) { return fabs(v) < kFailedTrialResidual; })) return;
    c.last.assign(p, p + m);
    c.lastHx.assign(hx, hx + n);
}

void stretchJac(double* p, double* jac, int m, int n, void* data) {
    StretchCallbacks& c = *static_cast<StretchCallbacks*>(data);
    c.solver->jacf(p, jac, m, n, c.solver->adata);
}

}  // namespace

int fitIterateUntilStalled(const FitFinalSolver& solver, double* p, int m, int n, int maxIter, double mu,
                           double* info, int& stalled) {
    stalled = 0;
    if (maxIter < 1) return solver.run(solver.func, solver.jacf, p, maxIter, mu, info, solver.adata);
    int done = 0;
    const double firstMu = mu;
    double iterations = 0, fn = 0, jac = 0, first = 0;
    StretchCallbacks callbacks = {&solver, !globalFit.properties.getI("fitSpectraTotal3D", 0), {}, {}};
    bool finest = false;
    for (int stretch = 0; done < maxIter; stretch++) {
        int itmax = std::min(solver.stretch > 0 ? solver.stretch : kStretch, maxIter - done);
        double part[LM_INFO_SZ] = {0};
        double began = mu;  // this stretch's starting damping
        int r = solver.run(stretchFunc, stretchJac, p, itmax, mu, part, &callbacks);
        if (stretch == 0) first = part[0];
        iterations += part[5], fn += part[7], jac += part[8];
        std::copy(part, part + LM_INFO_SZ, info);
        info[0] = first, info[5] = iterations, info[7] = fn, info[8] = jac;
        if (r < 0) return r;
        done += r;
        // The next stretch goes on with the damping this one ended with.
        mu = part[4] > 0 ? part[4] : mu;
        int reason = (int)part[6];
        // The iterations are used up, levmar found the gradient or the error small, or a residual
        // was no number, which finer differences do not mend.
        if (done >= maxIter || reason == 1 || reason == 6 || reason == 7) return done;
        // A stretch that still gains goes on.
        double gain = part[0] - part[1];
        double perDof = part[1] / (n - m);
        if (reason == 3 && (gain > kStallDecrease * r * perDof || (gain > kStillGaining * part[1] && gain > perDof))) continue;
        // The difference Jacobian creeps, or can take no further step (a step too small, or
        // none that lowers chi2): finer differences, as a Refine takes them, before the end.
        if (!finest && solver.finer && solver.finer()) {
            trace("fit: the difference steps creep or stop (levmar reason %d) at chi2 %g; going on with finer ones\n",
                  reason, part[1]);
            // A stretch that took no step from a damping below the Jacobian's own scale (steps
            // near Gauss-Newton's) failed for the coarse differences' error and raised its
            // damping only by the steps it rejected: the finer ones begin where it began. A
            // damping already large says the valley's curve held the steps short, and stays.
            if (r == 0 && began < 1) mu = began;
            // A whole run ended where its damping, raised by the coarse differences' failed
            // steps, allowed no step that counts: the finer ones begin afresh.
            if (solver.stretch > 0) mu = firstMu;
            continue;
        }
        // The finest differences go on while a stretch gains what the end would take a further
        // round for: their steps cost a fraction of the end's accurate ones.
        finest = true;
        double unit = solver.unit > 0 ? solver.unit : perDof;
        if (reason == 3 && gain > kSmallDecrease * unit) continue;
        stalled = 1;
        return done;
    }
    return done;
}

int fitFinalJacobian(FitData& fd, const FitFinalSolver& solver, double* p, const double* start, int m,
                     int n, double* jac, double& chi2, int& rounds, int& reason) {
    rounds = 0;
    reason = 0;
    if (!fd.fitSystem || m < 1 || n <= m) return 0;
    FinalFit ff;
    ff.func = solver.func;
    ff.adata = solver.adata;
    ff.m = m;
    ff.n = n;
    ff.unit = solver.unit;
    ff.lb = solver.lb;
    ff.ub = solver.ub;
    ff.system = fd.fitSystem;
    ff.fd = &fd;
    ff.roughSteps = centralSteps(fd, p, start, m, kRoughStep);
    ff.steps = centralSteps(fd, p, start, m, kFirstStep);
    ff.firstCount = fd.fnCount;
    trace("fit's end: begins after the iteration's %d residuals and %d Jacobians (%d simulations)\n", fd.fnCount,
          fd.jacCount, fd.fnCount + fd.jacCount * m);
    std::vector<double> x(p, p + m), hx;
    bool ok = evaluate(ff, x, hx) && finalRounds(ff, solver, x, hx, rounds, reason);
    tracePhase(ff, "the errors' Jacobian");
    // The rounds may end at the iteration limit while the steering Jacobian is at hand.
    if (ff.steering) ff.steering = false, ff.haveJ = false;
    ok = ok && tighten(ff, x, hx) && accurateJacobian(ff, x.data());
    // chi2 at the end point as the rounds' tight simulations give it, for the trace: the one
    // reported is the fit's own (its curves', and the one the iteration and an independent
    // fitter at that tolerance minimise), which differs from it by that simulation's error.
    double tightChi2 = ok ? sumSquares(hx) : 0.0;
    if (ok) tracePhase(ff, "the simulation's shared error");
    ok = ok && addSharedError(ff, x.data());
    tracePhase(ff, "the last evaluation");
    ff.tight.reset();
    forgetResiduals(ff);
    // The statistics read the fit system's simulation: it is left at the end point (or, when
    // the end failed, at the fit's own end), simulated as the fit did, and chi2 is the fit's
    // own there.
    if (!ok || !evaluate(ff, x, hx)) {
        std::vector<double> back(p, p + m);
        evaluate(ff, back, hx);
        // No error may come from the iteration's coarse Jacobian instead: every one is
        // undetermined, and the record says why.
        std::fill(jac, jac + (size_t)m * (size_t)n, std::numeric_limits<double>::quiet_NaN());
        fd.jacobianFailure = "the simulations for the error estimate failed";
        trace("fit's end: a simulation for the error estimate failed; the errors are undetermined\n");
        return 0;
    }
    std::copy(x.begin(), x.end(), p);
    memcpy(jac, ff.J.data(), sizeof(double) * (size_t)m * (size_t)n);
    // How far the minimum still is: what a Gauss-Newton step would gain, in the change of chi2
    // that moves a value by its standard error.
    double scale = solver.unit > 0 ? solver.unit : sumSquares(hx) / (n - m);
    double left = scale > 0 ? toldDecrease(ff, hx) / scale : 0.0;
    fd.properties.putI("fitConverged", left <= kConvergedDecrease ? 1 : 0);
    fd.properties.putD("fitRemainingDecrease", left);
    fd.jacobianTolerance = ff.tolerance;
    chi2 = sumSquares(hx);
    trace("fit's end: %d further rounds (reason %d), chi2 %.10g (%.10g at the tight tolerance), Jacobian "
          "tolerance %.3g\n",
          rounds, reason, chi2, tightChi2, ff.tolerance);
    return 1;
}
