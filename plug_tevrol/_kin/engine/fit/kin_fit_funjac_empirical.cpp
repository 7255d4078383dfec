// The seventeen closed-form (empirical) fit functions: their tables, the parameter
// values the fitter hands them, the models with their analytic derivatives, and the
// residual, Jacobian and curve evaluation shared by all of them.
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "kin_fit_funjac.h"
#include "kineticbase.h"
#include "sffit_shared.h"
#include "zplatform.h"
#include "ztrace.h"

// ---------------------------------------------------------------------------
// Tables
// ---------------------------------------------------------------------------

const int funcTypeNumParams[FT_MODEL] = {0, 2, 3, 5, 7, 9, 4, 6, 8, 0, 3, 2, 2, 4, 4, 4, 5, 6};

const char funcTypeParamNames[FT_MODEL][FIT_FUNC_MAX_NAMES][8] = {
    {""},
    {"b", "a0"},
    {"a1", "b1", "a0"},
    {"a1", "b1", "a2", "b2", "a0"},
    {"a1", "b1", "a2", "b2", "a3", "b3", "a0"},
    {"a1", "b1", "a2", "b2", "a3", "b3", "a4", "b4", "a0"},
    {"a1", "b1", "b2", "a0"},
    {"a1", "b1", "a2", "b2", "b3", "a0"},
    {"a1", "b1", "a2", "b2", "a3", "b3", "b4", "a0"},
    {""},
    {"a", "Kd", "a0"},
    {"kcat", "Km"},
    {"kon", "kcat"},
    {"a", "Kd", "E", "a0"},
    {"a", "K", "n", "a0"},
    {"a", "K1", "K2", "a0"},
    {"a", "K1", "K2", "K3", "a0"},
    {"a", "K1", "K2", "K3", "K4", "a0"},
};

FitFunc fitFuncs[FIT_FUNC_TABLE_SIZE] = {
    nullptr,        func_linear,    func_exp1,      func_exp2,      func_exp3,
    func_exp4,      func_burst1,    func_burst2,    func_burst3,    func_poly,
    func_hyperbola, func_mm,        func_mm2,       func_quadratic, func_hill,
    func_2sBinding, func_3sBinding, func_4sBinding, func_model_piecewise,
};

FitJac fitJacs[FIT_FUNC_TABLE_SIZE] = {
    nullptr,       jac_linear,    jac_exp1,      jac_exp2,      jac_exp3,
    jac_exp4,      jac_burst1,    jac_burst2,    jac_burst3,    jac_poly,
    jac_hyperbola, jac_mm,        jac_mm2,       jac_quadratic, jac_hill,
    jac_2sBinding, jac_3sBinding, jac_4sBinding, jac_model_piecewise,
};

namespace {

// Largest single-precision magnitude: the linear fit's drawn values stay within it.
const double kFloatMax = 3.4028234663852886e38;

// Sites of a binding isotherm type, 0 for other types.
int bindingSites(int type) {
    return (type >= FT_2SBINDING && type <= FT_4SBINDING) ? type - FT_2SBINDING + 2 : 0;
}

bool isEmpiricalType(int type) { return type > FT_NONE && type < FT_MODEL; }

}  // namespace

int fitPolynomialDegree(int setting) {
    int d = setting;
    if (d < 0) return 0;
    return d > FIT_POLY_MAX_DEGREE ? FIT_POLY_MAX_DEGREE : d;
}

int fitFuncParamCount(int type, int degreeSetting) {
    if (!isEmpiricalType(type)) return 0;
    return type == FT_POLY ? fitPolynomialDegree(degreeSetting) + 1 : funcTypeNumParams[type];
}

void fitFuncParamName(int type, int i, int degreeSetting, char* name) {
    zassert(i >= 0 && i < fitFuncParamCount(type, degreeSetting));
    if (type != FT_POLY) {
        snprintf(name, PARAMNAME_MAXLEN, "%s", funcTypeParamNames[type][i]);
        return;
    }
    int degree = fitPolynomialDegree(degreeSetting);
    snprintf(name, PARAMNAME_MAXLEN, "a%d", i < degree ? i + 1 : 0);
}

int fitFuncParamIsSquared(int type, int i) {
    int nExp;
    bool slope;
    getNumExponentials(type, &nExp, &slope);
    if (nExp > 0) return i < 2 * nExp && (i % 2) == 1;
    switch (type) {
    case FT_HYPERBOLA: return i == 1;
    case FT_MM:
    case FT_MM2: return i == 0 || i == 1;
    case FT_QUADRATIC: return i == 1 || i == 2;
    case FT_HILL: return i == 1;
    default: break;
    }
    int sites = bindingSites(type);
    return sites > 0 && i >= 1 && i <= sites;
}

// ---------------------------------------------------------------------------
// Helpers shared with the model fit
// ---------------------------------------------------------------------------

int getEffectiveNormalizeType(FitData* fd, KineticTrace* trace) {
    if (fd->forceNormalizeType || fd->settings.whichFitter > 1) return fd->normalizeType;
    if (!trace) return -1;
    return trace->weightingForFit();
}

int getParamsForAnalyticFnOfType(FitData* fd, int type, double* values, const double* p,
                                 int* varied) {
    int degree = fd->settings.polynomialDegree;
    int n = fitFuncParamCount(type, degree);
    int m = 0;
    for (int i = 0; i < n; i++) {
        char name[PARAMNAME_MAXLEN];
        fitFuncParamName(type, i, degree, name);
        if (!strcmp(name, "c") || !strcmp(name, "C")) {
            trace("Warning: Setting parameter %s name to a0 instead!\n", name);
            strcpy(name, "a0");
        }
        ParamInfo* pi = fd->paramByName(name);
        if (!pi) {
            // A record read from a file may lack a parameter: the fit stops, the program not.
            trace("FATAL ERROR: Trying to find parameter %s but not found..\n", name);
            return -1;
        }
        if (pi->usedByFit() && pi->fitIndex >= 0) {
            values[i] = p[pi->fitIndex];
            varied[i] = 1;
            m++;
            continue;
        }
        // A held parameter is stored as the value the model sees; the function squares
        // exactly the parameters it declares squared, so only those are unsquared here.
        double v = pi->constraint == CT_FIXED ? pi->initValue : pi->bestFitVal;
        values[i] = fitFuncParamIsSquared(type, i) ? sqrt(v) : v;
        varied[i] = 0;
    }
    return m;
}

int getParamsForAnalyticFn(FitData* fd, double* values, const double* p, int* varied) {
    return getParamsForAnalyticFnOfType(fd, fd->fitFuncType, values, p, varied);
}

int evaluateAnalyticFnWithLogTimescale(fitDataContextSingle* view, double* times, int count) {
    KineticSystem* system = view->fitRecord ? view->fitRecord->fitSystem : nullptr;
    if (!system || system->experiments.count < 1) return 0;
    ZHashTable& info = system->experiments.vec[0]->viewInfo;
    if (!info.getI("plotLogX", 0)) return 0;
    double span = view->windowEnd - view->windowBegin;
    // No logarithmic grid spans nothing: the caller draws on a linear one.
    if (!(span > 0) || count < 3) return 0;
    double e = info.getD("minLogscaleExponentX", -3);
    double d = log10(span);
    times[0] = 0;
    for (int i = 1; i < count; i++) times[i] = pow(10.0, e + (i - 1) * (d - e) / (count - 2));
    return 1;
}

// ---------------------------------------------------------------------------
// Models
// ---------------------------------------------------------------------------

namespace {

// Sums of exponential terms a_k (1 - e^(-b_k^2 x)), an optional slope, and a0.
double exponentialModel(const double* q, int nExp, bool slope, double x, double* grad) {
    double f = 0;
    for (int k = 0; k < nExp; k++) {
        double a = q[2 * k], b = q[2 * k + 1];
        double e = exp(-b * b * x);
        f += a * (1 - e);
        if (grad) {
            grad[2 * k] = 1 - e;
            grad[2 * k + 1] = 2 * a * b * x * e;
        }
    }
    int i = 2 * nExp;
    if (slope) {
        f += q[i] * x;
        if (grad) grad[i] = x;
        i++;
    }
    if (grad) grad[i] = 1;
    return f + q[i];
}

// a0 + sum of a_k x^k; q holds a1 .. aD, then a0.
double polynomialModel(const double* q, int nq, double x, double* grad) {
    int degree = nq - 1;
    double f = q[degree], power = 1;
    for (int k = 0; k < degree; k++) {
        power *= x;
        f += q[k] * power;
        if (grad) grad[k] = power;
    }
    if (grad) grad[degree] = 1;
    return f;
}

double hyperbolaModel(const double* q, double x, double* grad) {
    double a = q[0], kd = q[1], d = kd * kd + x;
    if (grad) {
        grad[0] = x / d;
        grad[1] = -2 * kd * a * x / (d * d);
        grad[2] = 1;
    }
    return a * x / d + q[2];
}

double mmModel(const double* q, double x, double* grad) {
    double kcat = q[0], km = q[1], d = km * km + x;
    if (grad) {
        grad[0] = 2 * kcat * x / d;
        grad[1] = -2 * km * kcat * kcat * x / (d * d);
    }
    return kcat * kcat * x / d;
}

double mm2Model(const double* q, double x, double* grad) {
    double kon = q[0], kcat = q[1];
    double kon2 = kon * kon, kcat2 = kcat * kcat;
    double n = kon2 * kcat2 * x, d = kon2 * x + kcat2;
    if (grad) {
        grad[0] = 2 * kon * x * kcat2 * (d - kon2 * x) / (d * d);
        grad[1] = 2 * kcat * kon2 * x * (d - kcat2) / (d * d);
    }
    return n / d;
}

// Tight binding: a (S - R) / (2 E^2) + a0, evaluated as a 2x / (S + R) + a0, which is the
// same quantity without the cancellation of S - R when E^2 x is small beside S^2.
double quadraticModel(const double* q, double x, double* grad, int* guarded) {
    double a = q[0], kd = q[1], e = q[2];
    double e2 = e * e;
    if (e2 == 0) {
        e2 = 1e-9;
        *guarded = 1;
    }
    double s = kd * kd + e2 + x;
    double rad = s * s - 4 * e2 * x;
    if (!(rad > 0)) {
        rad = 1e-250;
        *guarded = 1;
    }
    double r = sqrt(rad), sr = s + r;
    double g = 2 * x / sr;
    if (grad) {
        grad[0] = g;
        // d g / d(Kd^2) = -2x (1 + S/R) / (S + R)^2 = -2x / ((S + R) R)
        grad[1] = a * (-2 * x / (sr * r)) * 2 * kd;
        // d g / d(E^2) = -2x (R + S - 2x) / (R (S + R)^2)
        grad[2] = a * (-2 * x * (r + s - 2 * x) / (r * sr * sr)) * 2 * e;
        grad[3] = 1;
    }
    return a * g + q[3];
}

// x^n, with x = 0 and n < 0 taken at 1e-12 so that the value stays finite.
double hillPower(double x, double n) { return (x == 0 && n < 0) ? pow(1e-12, n) : pow(x, n); }

double hillModel(const double* q, double x, double* grad) {
    double a = q[0], k = q[1], n = q[2];
    double k2 = k * k;
    double xn = hillPower(x, n), qn = pow(k2, n), d = qn + xn;
    if (grad) {
        double lnx = x == 0 ? -1000 : log(x);
        double lnk = k2 <= 0 ? -1000000 : log(k2);
        grad[0] = xn / d;
        grad[1] = -a * n * pow(k2, n - 1) * xn / (d * d) * 2 * k;
        grad[2] = a * xn * lnx / d - a * xn * (xn * lnx + qn * lnk) / (d * d);
        grad[3] = 1;
    }
    return a * xn / d + q[3];
}

// Fraction of n equivalent sites occupied, intrinsic constants K1 .. Kn entering squared:
// numerator sum C(n-1, j-1) P_j x^j, denominator 1 + sum C(n, j) P_j x^j, with P_j the
// product of K1^2 .. Kj^2.
double bindingModel(const double* q, int sites, double x, double* grad) {
    static const double numC[5][5] = {{0}, {0, 1}, {0, 1, 1}, {0, 1, 2, 1}, {0, 1, 3, 3, 1}};
    static const double denC[5][5] = {{0}, {0, 1}, {0, 2, 1}, {0, 3, 3, 1}, {0, 4, 6, 4, 1}};
    double a = q[0], prod[5], xj[5];
    prod[0] = 1;
    xj[0] = 1;
    for (int j = 1; j <= sites; j++) {
        prod[j] = prod[j - 1] * q[j] * q[j];
        xj[j] = xj[j - 1] * x;
    }
    double num = 0, den = 1;
    for (int j = 1; j <= sites; j++) {
        num += numC[sites][j] * prod[j] * xj[j];
        den += denC[sites][j] * prod[j] * xj[j];
    }
    if (grad) {
        grad[0] = num / den;
        for (int i = 1; i <= sites; i++) {
            // dP_j/dK_i for j >= i: 2 K_i times the product of the other factors.
            double dn = 0, dd = 0;
            for (int j = i; j <= sites; j++) {
                double others = 1;
                for (int l = 1; l <= j; l++)
                    if (l != i) others *= q[l] * q[l];
                double dp = 2 * q[i] * others * xj[j];
                dn += numC[sites][j] * dp;
                dd += denC[sites][j] * dp;
            }
            grad[i] = a * (dn * den - num * dd) / (den * den);
        }
        grad[sites + 1] = 1;
    }
    return a * num / den + q[sites + 1];
}

// The model of a type with nq parameters q at x; grad (nq entries) may be null.
double modelValue(int type, const double* q, int nq, double x, double* grad, int* guarded) {
    int nExp;
    bool slope;
    getNumExponentials(type, &nExp, &slope);
    if (type >= FT_LINEAR && type <= FT_BURST3) return exponentialModel(q, nExp, slope, x, grad);
    switch (type) {
    case FT_POLY: return polynomialModel(q, nq, x, grad);
    case FT_HYPERBOLA: return hyperbolaModel(q, x, grad);
    case FT_MM: return mmModel(q, x, grad);
    case FT_MM2: return mm2Model(q, x, grad);
    case FT_QUADRATIC: return quadraticModel(q, x, grad, guarded);
    case FT_HILL: return hillModel(q, x, grad);
    default: break;
    }
    zassert(bindingSites(type) > 0);
    return bindingModel(q, bindingSites(type), x, grad);
}

}  // namespace

double empiricalModelValue(int type, const double* q, int degreeSetting, double x, double* grad,
                           int* guarded) {
    zassert(isEmpiricalType(type));
    int ignored = 0;
    return modelValue(type, q, fitFuncParamCount(type, degreeSetting), x, grad, guarded ? guarded : &ignored);
}

// ---------------------------------------------------------------------------
// Evaluation
// ---------------------------------------------------------------------------

namespace {

// What one call of a fit function works with.
struct EmpiricalCall {
    int type;
    fitDataContextSingle* view;
    FitData* fd;
    int nq;                           // parameters of the function
    int m;                            // varied parameters (Jacobian columns)
    double q[FIT_FUNC_MAX_PARAMS];    // parameter values as the model takes them
    int varied[FIT_FUNC_MAX_PARAMS];  // 1: the fitter varies it
    int mode;                         // effective weighting of the data trace
    double s0;                        // the weight of every point for averaged modes
};

// Fills the call's parameters and weighting; 0 when the record lacks a parameter.
int beginCall(int type, const double* p, void* context, EmpiricalCall& c) {
    c.type = type;
    c.view = static_cast<fitDataContextSingle*>(context);
    c.fd = c.view->fitRecord;
    zassert(c.fd);
    c.nq = fitFuncParamCount(type, c.fd->settings.polynomialDegree);
    c.m = getParamsForAnalyticFnOfType(c.fd, type, c.q, p, c.varied);
    if (c.m < 0) return 0;
    KineticTrace* data = c.view->dataTrace;
    c.mode = getEffectiveNormalizeType(c.fd, data);
    c.s0 = 1.0;
    if (!c.view->evalMode) {
        zassert(data && c.view->firstPoint >= 0 &&
                c.view->firstPoint + c.view->nPoints <= data->cols);
        c.s0 = data->getSigma(c.view->firstPoint, c.view->dataRow, (normalizeType)c.mode, 1.0);
    }
    return 1;
}

double pointSigma(const EmpiricalCall& c, int col) {
    if (c.mode == ntNone) return 1.0;
    if (c.mode == ntSigma) return c.view->dataTrace->getSigma(col, c.view->dataRow, ntSigma, 1.0);
    return c.s0;
}

// Abscissa of residual point i: its time less the x origin.
double pointX(const EmpiricalCall& c, int col) {
    KineticTrace* data = c.view->dataTrace;
    double t = col < data->cols ? data->time[col] : -1;
    return t - c.view->windowBegin;
}

void appendCurve(KineticTrace* ev, double x, double f) {
    if (!ev) return;
    zassert(ev->rows == 1);
    ev->add(x, &f, nullptr, nullptr);
}

// "Try params" line of the types that trace their effective parameters.
void traceTryParams(const EmpiricalCall& c) {
    const double* q = c.q;
    switch (c.type) {
    case FT_HYPERBOLA:
        trace("Try params: a=%g Kd=%g c=%g\n", q[0], q[1] * q[1], q[2]);
        break;
    case FT_MM: trace("Try params: kcat=%g Km=%g\n", q[0] * q[0], q[1] * q[1]); break;
    case FT_MM2: trace("Try params: kon=%g kcat=%g\n", q[0] * q[0], q[1] * q[1]); break;
    case FT_2SBINDING:
        trace("Try params %s: a=%g K1=%g K2=%g c=%g\n", c.view->evalMode ? "EVAL ONLY" : "",
              q[0], q[1] * q[1], q[2] * q[2], q[3]);
        break;
    case FT_3SBINDING:
        trace("Try params: a=%g K1=%g K2=%g K3=%g c=%g\n", q[0], q[1] * q[1], q[2] * q[2],
              q[3] * q[3], q[4]);
        break;
    case FT_4SBINDING:
        trace("Try params: a=%g K1=%g K2=%g K3=%g K4=%g c=%g\n", q[0], q[1] * q[1],
              q[2] * q[2], q[3] * q[3], q[4] * q[4], q[5]);
        break;
    case FT_QUADRATIC:
        trace("Try params: a=%g Kd=%g E0=%g c=%g\n", q[0], q[1] * q[1], q[2] * q[2], q[3]);
        break;
    case FT_HILL:
        trace("Try params: a=%g Kd=%g n=%g c=%g\n", q[0], q[1] * q[1], q[2], q[3]);
        break;
    default: break;
    }
}

// The types whose residual functions trace their sum of squared differences.
bool tracesSSE(int type) { return type >= FT_HYPERBOLA && type != FT_QUADRATIC; }

// Evaluate-only mode: the fitted curve at 200 abscissas over the view's span.
int drawCurve(EmpiricalCall& c) {
    double u[FIT_CURVE_POINTS];
    if (!evaluateAnalyticFnWithLogTimescale(c.view, u, FIT_CURVE_POINTS)) {
        double h = (c.view->windowEnd - c.view->windowBegin) / (FIT_CURVE_POINTS - 1);
        u[0] = 0;
        for (int i = 1; i < FIT_CURVE_POINTS; i++) u[i] = u[i - 1] + h;
    }
    int guarded = 0, finite = 1;
    for (int i = 0; i < FIT_CURVE_POINTS; i++) {
        double f = modelValue(c.type, c.q, c.nq, u[i], nullptr, &guarded);
        finite &= std::isfinite(f);
        appendCurve(c.view->evalTrace, u[i], f);
    }
    return (finite && !guarded) ? 0 : FIT_STATUS_OVERFLOW;
}

int residuals(int type, const double* p, void* context, double* out) {
    EmpiricalCall c;
    if (!beginCall(type, p, context, c)) return FIT_STATUS_OVERFLOW;
    if (c.fd->settings.verbose) traceTryParams(c);
    if (c.view->evalTrace) c.view->evalTrace->cols = 0;
    if (c.view->evalMode) return drawCurve(c);

    KineticTrace* data = c.view->dataTrace;
    double sign = c.fd->residualSign ? -1.0 : 1.0;
    double sse = 0;
    int guarded = 0, finite = 1;
    for (int i = 0; i < c.view->nPoints; i++) {
        int col = c.view->firstPoint + i;
        double x = pointX(c, col);
        double y = data->data[(long)col * data->rows + c.view->dataRow];
        double f = modelValue(type, c.q, c.nq, x, nullptr, &guarded);
        out[i] = sign * (f - y) / pointSigma(c, col);
        finite &= std::isfinite(out[i]);
        sse += (sign * (f - y)) * (sign * (f - y));
        double drawn = f;
        if (type == FT_LINEAR && fabs(f) > kFloatMax) drawn = f > 0 ? kFloatMax : -kFloatMax;
        appendCurve(c.view->evalTrace, x, drawn);
    }
    if (c.fd->settings.verbose && tracesSSE(type)) trace("sumSSE = %g\n", sse);
    // A value that is not finite would pass into the fitter unnoticed: it is an overflow.
    return (finite && !guarded) ? 0 : FIT_STATUS_OVERFLOW;
}

int jacobian(int type, const double* p, void* context, double* jac) {
    EmpiricalCall c;
    if (!beginCall(type, p, context, c)) return FIT_STATUS_OVERFLOW;
    if (type == FT_3SBINDING && c.fd->settings.verbose)
        trace("jac params: a=%g K1=%g K2=%g K3=%g c=%g\n", c.q[0], c.q[1] * c.q[1],
              c.q[2] * c.q[2], c.q[3] * c.q[3], c.q[4]);
    int guarded = 0, finite = 1;
    double grad[FIT_FUNC_MAX_PARAMS];
    for (int i = 0; i < c.view->nPoints; i++) {
        int col = c.view->firstPoint + i;
        modelValue(type, c.q, c.nq, pointX(c, col), grad, &guarded);
        double sigma = pointSigma(c, col);
        double* row = jac + (long)i * c.m;
        for (int j = 0, k = 0; j < c.nq; j++) {
            if (!c.varied[j]) continue;
            row[k] = grad[j] / sigma;
            finite &= std::isfinite(row[k]);
            k++;
        }
    }
    // The guards keep the Jacobian usable, so only values that are not finite stop the fit.
    return finite ? 0 : FIT_STATUS_OVERFLOW;
}

int combined(int type, const double* p, void* context, double* out, double* jac) {
    int status = residuals(type, p, context, out);
    if (status) return status;
    return jacobian(type, p, context, jac);
}

}  // namespace

#define KIN_EMPIRICAL_FIT_DEFINE(name, type)                                         \
    int func_##name(const double* p, void* context, double* out) {                   \
        return residuals(type, p, context, out);                                     \
    }                                                                                \
    int jac_##name(const double* p, void* context, double* jac) {                    \
        return jacobian(type, p, context, jac);                                      \
    }                                                                                \
    int combined_##name(const double* p, void* context, double* out, double* jac) { \
        return combined(type, p, context, out, jac);                                 \
    }
KIN_EMPIRICAL_FIT_DEFINE(linear, FT_LINEAR)
KIN_EMPIRICAL_FIT_DEFINE(exp1, FT_EXP1)
KIN_EMPIRICAL_FIT_DEFINE(exp2, FT_EXP2)
KIN_EMPIRICAL_FIT_DEFINE(exp3, FT_EXP3)
KIN_EMPIRICAL_FIT_DEFINE(exp4, FT_EXP4)
KIN_EMPIRICAL_FIT_DEFINE(burst1, FT_BURST1)
KIN_EMPIRICAL_FIT_DEFINE(burst2, FT_BURST2)
KIN_EMPIRICAL_FIT_DEFINE(burst3, FT_BURST3)
KIN_EMPIRICAL_FIT_DEFINE(poly, FT_POLY)
KIN_EMPIRICAL_FIT_DEFINE(hyperbola, FT_HYPERBOLA)
KIN_EMPIRICAL_FIT_DEFINE(mm, FT_MM)
KIN_EMPIRICAL_FIT_DEFINE(mm2, FT_MM2)
KIN_EMPIRICAL_FIT_DEFINE(quadratic, FT_QUADRATIC)
KIN_EMPIRICAL_FIT_DEFINE(hill, FT_HILL)
KIN_EMPIRICAL_FIT_DEFINE(2sBinding, FT_2SBINDING)
KIN_EMPIRICAL_FIT_DEFINE(3sBinding, FT_3SBINDING)
KIN_EMPIRICAL_FIT_DEFINE(4sBinding, FT_4SBINDING)
#undef KIN_EMPIRICAL_FIT_DEFINE
