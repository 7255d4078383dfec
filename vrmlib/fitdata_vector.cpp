// The fitter's view of a fit record: the parameter vector and its bounds in the
// fitter's coordinates, writing a vector back, ratio values, the covariance and
// standard errors, and the data the residuals are compared with.
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>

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

// dv/dx of the mapping above, by which the Jacobian's column is divided to give
// derivatives with respect to the value itself.
double valueDerivative(const FitData& fd, const ParamInfo& p, double x) {
    switch (p.constraint) {
    case CT_NONNEGATIVE: return 2.0 * x;
    case CT_NONPOSITIVE: return -2.0 * x;
    default: break;
    }
    if (fitsLogRate(fd, p)) return exp(x);
    return 1.0;
}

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
        double d = valueDerivative(*this, *p, x[k]);
        if (d == 1.0) continue;
        for (int r = 0; r < m; r++) J.getD(r, k) /= d;
    }
    ZMat Jt, A, C;
    zmatTranspose(J, Jt);
    zmatMul(Jt, J, A);
    zmatPseudoInverseViaSVD(A, C);
    zassert(C.rows == n && C.cols == n && "JTJinv bad dims");
    // Negative covariances are real information; only what single precision
    // cannot hold as a number is stored as 0.
    covariance.alloc(n, n, zmatF32);
    for (int r = 0; r < n; r++) {
        for (int c = 0; c < n; c++) {
            double v = C.getD(r, c);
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
        pi->covarStdError = sqrtf(c) * scale;
    }
}

double* FitData::getDataToFit(double* vec) {
    zassert(fitSystem && nDataPointsToFit && "no fitSystem or data in getDataToFit");
    if (!vec) {
        vec = (double*)malloc(sizeof(double) * nDataPointsToFit);
        zassert(vec && "alloc failed in getDataToFit");
    }
    int count = 0;
    for (int e = 0; e < fitSystem->experiments.count; e++) {
        fitDataContext& ctx = fitSystem->experiments.vec[e]->fitContext;
        int slots = ctx.nObservables < FDC_FITOBSERVABLES_MAX ? ctx.nObservables
                                                              : FDC_FITOBSERVABLES_MAX;
        for (int j = 0; j < slots; j++) {
            int n = ctx.nPointsToFit[j];
            if (!ctx.observableFitEnabled[j] || n <= 0) continue;
            KineticTrace* t = ctx.dataTrace[j];
            int row = ctx.dataRow[j], first = ctx.firstPoint[j];
            zassert(t && row >= 0 && row < t->rows && first >= 0 && first + n <= t->cols);
            zassert(count + n <= nDataPointsToFit && "wrong count in getDataToFit");
            for (int k = 0; k < n; k++) vec[count++] = t->data[(size_t)(first + k) * t->rows + row];
        }
    }
    zassert(count == nDataPointsToFit && "wrong count in getDataToFit");
    return vec;
}
