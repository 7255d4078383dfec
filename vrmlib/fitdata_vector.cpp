// The fitter's view of a fit record: the parameter vector and its bounds in the
// fitter's coordinates, writing a vector back, ratio values, the covariance and
// standard errors, and the data the residuals are compared with.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fitdata.h"
#include "kineticbase.h"
#include "zmat_nr3.h"
#include "zplatform.h"
#include "zregexp.h"

namespace {

// Bounded rates are fitted as logarithms; 0 has none, so it enters as this.
const double kSmallestRate = 1e-15;
// Bound of a parameter that has none.
const double kUnbounded = 1e15;

bool fitsLogRate(const FitData& fd, const ParamInfo& p) {
    return p.constraint == CT_BOUNDED && p.paramType == 1 && fd.logRates;
}

// The fitter's variable x of a parameter with value v.
double toFitter(const FitData& fd, const ParamInfo& p, double v) {
    switch (p.constraint) {
    case CT_NONNEGATIVE: return sqrt(v);
    case CT_NONPOSITIVE: return sqrt(fabs(v));
    default: break;
    }
    if (fitsLogRate(fd, p)) return log(v == 0.0 ? kSmallestRate : v);
    return v;
}

// The parameter's value v for the fitter's variable x.
double fromFitter(const FitData& fd, const ParamInfo& p, double x) {
    switch (p.constraint) {
    case CT_NONNEGATIVE: return x * x;
    case CT_NONPOSITIVE: return -x * x;
    default: break;
    }
    if (fitsLogRate(fd, p)) return exp(x);
    return x;
}

}  // namespace

// dv/dx of the mapping above, by which the Jacobian's column is divided to give
// derivatives with respect to the value itself.
double fitParamValueDerivative(const FitData& fd, const ParamInfo& p, double x) {
    switch (p.constraint) {
    case CT_NONNEGATIVE: return 2.0 * x;
    case CT_NONPOSITIVE: return -2.0 * x;
    default: break;
    }
    if (fitsLogRate(fd, p)) return exp(x);
    return 1.0;
}

namespace {

// The box of one bounded parameter, from the record's properties.
void boundsOf(FitData& fd, const ParamInfo& p, double& lower, double& upper) {
    static const char* const kScale = "scale_(\\d+)[a-z]";
    static const char* const kOffset = "offset_(\\d+)[a-z]";
    if (ZRegExp(kScale).test(p.name)) {
        lower = fd.properties.getD("scaleConstantL", 0.9);
        upper = fd.properties.getD("scaleConstantU", 1.1);
    } else if (ZRegExp(kOffset).test(p.name)) {
        lower = fd.properties.getD("offsetConstantL", -0.1);
        upper = fd.properties.getD("offsetConstantU", 0.1);
    } else {
        std::string key = p.name;
        lower = fd.properties.getD((key + "L").c_str(), 0.0);
        upper = fd.properties.getD((key + "U").c_str(), kUnbounded);
        if (fitsLogRate(fd, p)) {
            lower = log(lower > kSmallestRate ? lower : kSmallestRate);
            upper = log(upper);
        }
    }
}

}  // namespace

int FitData::createParamVectorFromParams(double** vec, int useBestFit) {
    int n = paramCount(-1, 1, 0);
    if (n == 0) return 0;
    double* v = (double*)malloc(sizeof(double) * n);
    zassert(v);
    int count = 0;
    for (int pos = 0; pos < paramTotal(); pos++) {
        ParamInfo* p = paramByOrder(pos);
        zassert(p);
        if (!p->usedByFit()) {
            p->fitIndex = -1;
            continue;
        }
        p->fitIndex = count;
        paramsByFitIndex.bputP(&count, sizeof count, p);
        v[count++] = toFitter(*this, *p, useBestFit ? p->bestFitVal : p->initValue);
    }
    int vecsize = n;
    zassert(count == vecsize);
    *vec = v;
    return n;
}

int FitData::createParamBoundsVectors(double** lower, double** upper) {
    int n = paramCount(-1, 1, 0);
    if (n == 0) return 0;
    double* lo = (double*)malloc(sizeof(double) * n);
    double* hi = (double*)malloc(sizeof(double) * n);
    zassert(lo && hi);
    int count = 0;
    for (int pos = 0; pos < paramTotal(); pos++) {
        ParamInfo* p = paramByOrder(pos);
        zassert(p);
        if (!p->usedByFit()) continue;
        lo[count] = -kUnbounded;
        hi[count] = kUnbounded;
        if (p->constraint == CT_BOUNDED) {
            boundsOf(*this, *p, lo[count], hi[count]);
            p->lb = lo[count];
            p->ub = hi[count];
            printf("Bounds for parameter %s: %g, %g\n", p->name, p->lb, p->ub);
        }
        count++;
    }
    int vecsize = n;
    zassert(count == vecsize);
    *lower = lo;
    *upper = hi;
    return n;
}

void FitData::updateParamsFromParamVector(const double* x) {
    for (int pos = 0; pos < paramTotal(); pos++) {
        ParamInfo* pi = paramByOrder(pos);
        zassert(pi);
        pi->bestFitValLast = pi->bestFitVal;
        pi->bestFitVal = pi->usedByFit() ? fromFitter(*this, *pi, x[pi->fitIndex]) : pi->initValue;
    }
    computeRatioParamValues();
}

void FitData::computeRatioParamValues() {
    for (int pos = 0; pos < paramTotal(); pos++) {
        ParamInfo* p = paramByOrder(pos);
        if (!p || p->constraint != CT_RATIO) continue;
        // A master lost from a damaged project file leaves the follower at its own value.
        ParamInfo* master = paramByName(p->ratioMasterParamName);
        if (!master) continue;
        p->bestFitVal = master->bestFitVal * p->ratio;
        p->covarStdError = p->ratio * master->covarStdError;
    }
}

namespace {

double columnNorm(ZMat& J, int c) {
    double s = 0;
    for (int r = 0; r < J.rows; r++) s += J.getD(r, c) * J.getD(r, c);
    return sqrt(s);
}

// The varied parameter with fit index k, or null.
ParamInfo* paramWithFitIndex(FitData& fd, int k) {
    for (int pos = 0; pos < fd.paramTotal(); pos++) {
        ParamInfo* p = fd.paramByOrder(pos);
        if (p && p->usedByFit() && p->fitIndex == k) return p;
    }
    return nullptr;
}

// Why the variance of parameter k cannot be had from J: its column is empty (the residuals
// do not move with it), or it runs along another's (the two move the residuals alike, and
// only their combination is fitted).
std::string undeterminedReason(FitData& fd, ZMat& J, int k) {
    ParamInfo* p = paramWithFitIndex(fd, k);
    std::string name = p ? p->name : "a parameter";
    double own = columnNorm(J, k);
    if (!std::isfinite(own) && fd.jacobianFailure)
        return std::string("No error could be computed: ") + fd.jacobianFailure;
    if (!std::isfinite(own)) return name + " has no derivative: the fit could not be evaluated beside its value";
    if (!(own > 0)) return name + " does not change the fit";
    int tied = -1;
    double best = 0;
    for (int c = 0; c < J.cols; c++) {
        double other = columnNorm(J, c);
        if (c == k || !(other > 0)) continue;
        double dot = 0;
        for (int r = 0; r < J.rows; r++) dot += J.getD(r, k) * J.getD(r, c);
        double cosine = fabs(dot) / (own * other);
        if (cosine > best) best = cosine, tied = c;
    }
    ParamInfo* q = tied >= 0 ? paramWithFitIndex(fd, tied) : nullptr;
    if (q && best > 0.999) {
        // Named in fit order, so that the pair reads the same from either side.
        std::string first = tied < k ? q->name : name, second = tied < k ? name : q->name;
        return first + " and " + second + " are tied: they change the fit alike, so only their combination is fitted";
    }
    return name + " is tied to a combination of the other parameters: the fit cannot tell it apart from them";
}

// The varied parameters (fit indices) whose column of J is not finite (no derivative) or 0 (no
// effect), or that a direction J cannot tell from none takes part in, and into C the
// covariance of the other parameters from the directions J does tell (or, when J has no
// column to scale, nothing: C untouched). The columns are scaled to length 1 first, so
// that units do not count: a singular value of the scaled J below tol times the largest is
// within the Jacobian's own error of 0 (Weyl: an error E moves every singular value by at
// most |E|). A parameter takes part in such directions when its unit vector has a component
// above sqrt(tol) in them: the directions themselves are known only to |E| over their
// distance from the others (Wedin), so smaller components may be their error.
std::vector<int> undeterminedParams(ZMat& J, double tol, ZMat& C) {
    int m = J.rows, n = J.cols;
    std::vector<double> norm((size_t)n);
    for (int c = 0; c < n; c++) norm[(size_t)c] = columnNorm(J, c);
    std::vector<int> kept, out;
    std::vector<bool> undetermined((size_t)n, false);
    for (int c = 0; c < n; c++) {
        if (!std::isfinite(norm[(size_t)c]) || !(norm[(size_t)c] > 0)) undetermined[(size_t)c] = true, out.push_back(c);
        else kept.push_back(c);
    }
    int q = (int)kept.size();
    if (m < q || q == 0) return out;
    ZMat S(m, q, zmatF64), U, w, Vt;
    for (int k = 0; k < q; k++)
        for (int r = 0; r < m; r++) S.getD(r, k) = J.getD(r, kept[(size_t)k]) / norm[(size_t)kept[(size_t)k]];
    std::vector<bool> told((size_t)q, true);
    if (q > 0) {
        ZMatSVDSolver_NR3 svd(S, 1);
        if (!svd.decompose()) return std::vector<int>();
        svd.zmatGet(U, w, Vt);
        double top = w.getD(0, 0);
        for (int i = 0; i < q; i++) told[(size_t)i] = w.getD(i, 0) >= tol * top;
    }
    // A Jacobian whose measured error is larger than itself (tol above 1) tells no direction:
    // a parameter that no told direction reaches has no variance to give, whatever its share.
    for (int k = 0; k < q; k++) {
        double share = 0, variance = 0;
        for (int i = 0; i < q; i++) {
            if (!told[(size_t)i]) share += Vt.getD(i, k) * Vt.getD(i, k);
            else variance += Vt.getD(i, k) * Vt.getD(i, k) / (w.getD(i, 0) * w.getD(i, 0));
        }
        if (share > tol || !(variance > 0)) undetermined[(size_t)kept[(size_t)k]] = true, out.push_back(kept[(size_t)k]);
    }
    // The covariance of the told directions, V diag(1 / w^2) V^T, back in the parameters' units.
    C.alloc(n, n, zmatF64);
    for (int a = 0; a < q; a++) {
        for (int b = 0; b < q; b++) {
            double v = 0;
            for (int i = 0; i < q; i++)
                if (told[(size_t)i]) v += Vt.getD(i, a) * Vt.getD(i, b) / (w.getD(i, 0) * w.getD(i, 0));
            C.getD(kept[(size_t)a], kept[(size_t)b]) = v / (norm[(size_t)kept[(size_t)a]] * norm[(size_t)kept[(size_t)b]]);
        }
    }
    for (int k = 0; k < n; k++) {
        if (!undetermined[(size_t)k]) continue;
        for (int c = 0; c < n; c++) C.getD(k, c) = C.getD(c, k) = NAN;
    }
    return out;
}

// Why the variance v of parameter k, which the Jacobian gives, is no error to show: the
// single-precision covariance the record keeps cannot hold it.
std::string unheldReason(FitData& fd, int k, double v) {
    ParamInfo* p = paramWithFitIndex(fd, k);
    std::string name = p ? p->name : "a parameter";
    if (v > FLT_MAX) return name + "'s error is too large to be held as a number: the data hardly fix it";
    return name + "'s error is too small to be held as a number";
}

// The determined parameters (not in undetermined) whose variance in C single precision cannot
// hold: beyond its largest number, or below its smallest normal one, where its digits go (an
// error of 0, or a few digits of rounding, would read as a result). Each joins undetermined,
// its row and column of C NaN, and its reason goes into why.
void leaveUnheldVariancesUndetermined(FitData& fd, ZMat& C, std::vector<int>& undetermined,
                                      std::vector<std::pair<int, std::string>>& why) {
    int n = C.rows;
    for (int k = 0; k < n; k++) {
        if (std::find(undetermined.begin(), undetermined.end(), k) != undetermined.end()) continue;
        double v = C.getD(k, k);
        if (v >= FLT_MIN && v <= FLT_MAX) continue;
        why.push_back({k, unheldReason(fd, k, v)});
        undetermined.push_back(k);
        for (int c = 0; c < n; c++) C.getD(k, c) = C.getD(c, k) = NAN;
    }
}

void noteUndeterminedErrors(FitData& fd, ZMat& J, ZMat& C, const std::vector<std::pair<int, std::string>>& unheld) {
    std::string why;
    for (int k = 0; k < C.rows; k++) {
        double v = C.getD(k, k);
        if (std::isfinite(v) && v > 0 && std::isfinite(sqrt(v))) continue;
        auto own = std::find_if(unheld.begin(), unheld.end(), [k](const std::pair<int, std::string>& u) { return u.first == k; });
        std::string line = own != unheld.end() ? own->second : undeterminedReason(fd, J, k);
        // Two tied parameters are one line.
        if (why.find(line) != std::string::npos) continue;
        why += (why.empty() ? "" : "\n") + line;
    }
    fd.properties.putS("undeterminedWhy", why.empty() ? nullptr : why.c_str());
}

}  // namespace

void FitData::computeCovarFromJacobian(const double* x, const double* jac, int transposed) {
    int n = paramCount(-1, 1, 0);
    int m = nDataPointsToFit;
    // J in the parameters' own coordinates, m x n.
    ZMat J(m, n, zmatF64);
    for (int r = 0; r < m; r++) {
        for (int c = 0; c < n; c++) {
            J.getD(r, c) = transposed ? jac[(size_t)r * n + c] : jac[(size_t)c * m + r];
        }
    }
    for (int pos = 0; pos < paramTotal(); pos++) {
        ParamInfo* p = paramByOrder(pos);
        if (!p || !p->usedByFit()) continue;
        int k = p->fitIndex;
        zassert(k >= 0 && k < n);
        double d = fitParamValueDerivative(*this, *p, x[k]);
        if (d == 1.0) continue;
        for (int r = 0; r < m; r++) J.getD(r, k) /= d;
    }
    ZMat C;
    std::vector<int> undetermined = undeterminedParams(J, jacobianTolerance, C);
    if (C.rows != n || C.cols != n) {
        // More parameters than residuals, or none with a column: every cell is undetermined.
        C.alloc(n, n, zmatF64);
        for (int r = 0; r < n; r++)
            for (int c = 0; c < n; c++) C.getD(r, c) = NAN;
        undetermined.clear();
        for (int k = 0; k < n; k++) undetermined.push_back(k);
    }
    std::vector<std::pair<int, std::string>> unheld;
    leaveUnheldVariancesUndetermined(*this, C, undetermined, unheld);
    noteUndeterminedErrors(*this, J, C, unheld);
    // Negative covariances are real information; an undetermined cell is NaN. Every variance
    // left is one single precision holds, and so is every covariance beside it; a product that
    // is not a finite number is stored as 0.
    covariance.alloc(n, n, zmatF32);
    for (int r = 0; r < n; r++) {
        bool rowUndetermined = std::find(undetermined.begin(), undetermined.end(), r) != undetermined.end();
        for (int c = 0; c < n; c++) {
            bool cellUndetermined =
                rowUndetermined || std::find(undetermined.begin(), undetermined.end(), c) != undetermined.end();
            double v = C.getD(r, c);
            if (cellUndetermined) {
                covariance.putF(r, c, NAN);
                continue;
            }
            if (!std::isfinite(v)) v = 0.0;
            if (v > FLT_MAX) v = FLT_MAX;
            if (v < -FLT_MAX) v = -FLT_MAX;
            covariance.putF(r, c, (float)v);
        }
    }
}

void FitData::updateParamErrorsFromCovar(double scale) {
    for (int pos = 0; pos < paramTotal(); pos++) {
        ParamInfo* pi = paramByOrder(pos);
        zassert(pi);
        if (!pi->usedByFit()) {
            pi->covarStdError = 0.0;
            continue;
        }
        float c = covariance.fetchF(pi->fitIndex, pi->fitIndex);
        // A variance of exactly 0 stays the error 0 shown as "ND".
        pi->covarStdError = c < 0 || !std::isfinite(c) ? NAN : sqrtf(c) * scale;
    }
}

namespace {

// Copies the data value of every fitted point.
struct DataToFitVisitor : FitLayoutVisitor {
    double* vec;
    int n;
    void point(const FitPoint& p) override {
        zassert(p.row < n && "wrong count in getDataToFit");
        vec[p.row] = p.y;
    }
};

}  // namespace

double* FitData::getDataToFit(double* vec) {
    zassert(fitSystem && nDataPointsToFit && "no fitSystem or data in getDataToFit");
    if (!vec) {
        vec = (double*)malloc(sizeof(double) * nDataPointsToFit);
        zassert(vec && "alloc failed in getDataToFit");
    }
    DataToFitVisitor v;
    v.vec = vec;
    v.n = nDataPointsToFit;
    int count = walkFitLayout(fitSystem, v);
    zassert(count == nDataPointsToFit && "wrong count in getDataToFit");
    return vec;
}
