// KineticTrace time lookup, linear, cubic Hermite and smooth quintic interpolation.
#include "kineticbase_trace.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "zplatform.h"
#include "zvars.h"

int Kin_simSmoothing3 = 0;

namespace {

// Registered at start-up so that the user can switch the scheme while the program runs.
struct SmoothingVarRegister {
    SmoothingVarRegister() { zVarsAdd("Kin_simSmoothing3", &Kin_simSmoothing3, 0, 1); }
} smoothingVarRegister;

}  // namespace

namespace {

// An interval this much narrower than a neighbouring one is a discontinuity, not a
// step of the integrator: a whole-experiment trace carries the dilution between two
// mixing steps as a 1e-10 wide interval across which the concentrations jump, and a
// polynomial through that jump is wrong by orders of magnitude. The integrator
// changes its step by a few times at most, so smooth stretches never trip this.
const double kDiscontinuityRatio = 1e-3;

// A value change this many times larger than the end slopes allow is a jump too. This
// catches the dilution gap in experiments so short that 1e-10 is not small beside
// their steps. Rows whose slopes are both zero (data without derivatives) tell nothing.
const double kJumpFactor = 100.0;

// True when the interval from column c to c+1 must not be smoothed across.
bool isDiscontinuity(const KineticTrace& k, const std::vector<char>& smoothRow, int c) {
    const double* time = k.time;
    double h = time[c + 1] - time[c];
    if (!(h > 0.0)) return true;  // equal, falling or undefined times
    double before = c > 0 ? time[c] - time[c - 1] : 0.0;
    double after = c + 2 < k.cols ? time[c + 2] - time[c + 1] : 0.0;
    if (h < kDiscontinuityRatio * fmax(before, after)) return true;
    if (!k.derivs) return false;
    for (int r = 0; r < k.rows; r++) {
        if (!smoothRow[r]) continue;
        long o = (long)c * k.rows + r;
        double slopes = fabs(k.derivs[o]) + fabs(k.derivs[o + k.rows]);
        if (slopes > 0.0 && fabs(k.data[o + k.rows] - k.data[o]) > kJumpFactor * slopes * h)
            return true;
    }
    return false;
}

// LU factors with partial pivoting of the 6 x 6 system of one quintic interval,
// decomposed once and solved for every row. Kept here because the decomposition
// library is built on this one and cannot be called from it; a zero pivot becomes
// 1e-40 as it does there.
struct QuinticLU {
    double a[6][6];
    int perm[6];
    double inverseDiagonal[6];  // 1 / a[i][i]: a row's substitution then divides nothing
};

void quinticDecompose(QuinticLU& lu) {
    for (int i = 0; i < 6; i++) lu.perm[i] = i;
    for (int k = 0; k < 6; k++) {
        int p = k;
        for (int i = k + 1; i < 6; i++)
            if (fabs(lu.a[i][k]) > fabs(lu.a[p][k])) p = i;
        if (p != k) {
            for (int j = 0; j < 6; j++) {
                double tmp = lu.a[k][j];
                lu.a[k][j] = lu.a[p][j];
                lu.a[p][j] = tmp;
            }
            int tp = lu.perm[k];
            lu.perm[k] = lu.perm[p];
            lu.perm[p] = tp;
        }
        // The nodes of an interval are distinct, so this only guards against NaN input.
        if (lu.a[k][k] == 0.0) lu.a[k][k] = 1e-40;
        for (int i = k + 1; i < 6; i++) {
            double f = lu.a[i][k] /= lu.a[k][k];
            for (int j = k + 1; j < 6; j++) lu.a[i][j] -= f * lu.a[k][j];
        }
        lu.inverseDiagonal[k] = 1.0 / lu.a[k][k];
    }
}

// Solves for x[from] .. x[5]; the back substitution never reads the lower ones, so
// they are left alone (the smoother sets a0 and a1 from the node at u = 0). It runs
// once per row and interval, hundreds of thousands of times for a large mechanism:
// multiplying by the stored reciprocals spares a chain of dependent divisions.
void quinticSolve(const QuinticLU& lu, const double* b, double* x, int from) {
    double y[6];
    for (int i = 0; i < 6; i++) {
        double s = b[lu.perm[i]];
        for (int j = 0; j < i; j++) s -= lu.a[i][j] * y[j];
        y[i] = s;
    }
    for (int i = 5; i >= from; i--) {
        double s = y[i];
        for (int j = i + 1; j < 6; j++) s -= lu.a[i][j] * x[j];
        x[i] = s * lu.inverseDiagonal[i];
    }
}

// Values and slopes at the local nodes u = 0, 1 and u2 of p(u) = a0 + a1 u + ... + a5 u^5.
void quinticSystem(QuinticLU& lu, double u2) {
    const double nodes[3] = {0.0, 1.0, u2};
    for (int e = 0; e < 3; e++) {
        double u = nodes[e], pw = 1.0;
        for (int j = 0; j < 6; j++) {
            lu.a[e][j] = pw;
            pw *= u;
        }
        pw = 1.0;
        lu.a[e + 3][0] = 0.0;
        for (int j = 1; j < 6; j++) {
            lu.a[e + 3][j] = j * pw;
            pw *= u;
        }
    }
}

double localU(const double* time, int c, double t) {
    double h = time[c + 1] - time[c];
    return h != 0.0 ? (t - time[c]) / h : 0.0;
}

}  // namespace

// ---------------------------------------------------------------------------
// Lookup and per-interval evaluation
// ---------------------------------------------------------------------------

int KineticTrace::findClosestTimeCol(double t) {
    if (cols <= 0) return 0;
    int c = 0;
    if (useLast) {
        // Splicing may have left `last` beyond the columns in use.
        c = last >= 0 && last < cols ? last : 0;
        if (time[c] > t) c = 0;
    }
    while (c < cols - 1 && t >= time[c + 1]) c++;
    if (useLast) last = c;
    return c;
}

int KineticTrace::isDerivativeOnly(int row) {
    char key[48];
    snprintf(key, sizeof key, "row%d_derivative_only", row);
    return attributes.getI(key, 0) != 0;
}

int KineticTrace::hasCoefShape(int row, int matRows, int matCols) {
    if (polyMat.count != rows || row < 0 || row >= rows) return 0;
    ZMat* m = polyMat.vec[row];
    return m && m->type == zmatF64 && m->rows == matRows && m->cols == matCols;
}

double KineticTrace::lerpAt(int c, double t, int row) {
    double y0 = data[(long)c * rows + row];
    if (c >= cols - 1) return y0;
    double h = time[c + 1] - time[c];
    // Equal neighbouring times hold a step, not a slope.
    if (h == 0.0) return y0;
    return y0 + (t - time[c]) * (data[(long)(c + 1) * rows + row] - y0) / h;
}

double KineticTrace::cubicAt(int c, double t, int row) {
    if (c >= cols - 1) return data[(long)c * rows + row];
    const double* ab = (const double*)polyMat.vec[row]->data + 2 * (long)c;
    double y0 = data[(long)c * rows + row], y1 = data[(long)(c + 1) * rows + row];
    double u = localU(time, c, t), v = 1.0 - u;
    return v * y0 + u * y1 + u * v * (ab[0] * v + ab[1] * u);
}

double KineticTrace::quinticAt(int c, double t, int row) {
    if (c >= cols - 2) return lerpAt(c, t, row);
    const double* a = (const double*)polyMat.vec[row]->data + 6 * (long)c;
    double u = localU(time, c, t);
    return a[0] + u * (a[1] + u * (a[2] + u * (a[3] + u * (a[4] + u * a[5]))));
}

// ---------------------------------------------------------------------------
// Linear
// ---------------------------------------------------------------------------

// A row the trace does not hold reads 0 as an empty trace does: a mixing step's trace can
// be older than an observable added since, until the next simulation.
double KineticTrace::getElemLERP(double t, int row) {
    if (row < 0 || row >= rows || cols <= 0) return 0.0;
    return lerpAt(findClosestTimeCol(t), t, row);
}

void KineticTrace::getColLERP(double t, double* out) {
    zassert(cols > 0);
    int c = findClosestTimeCol(t);
    for (int r = 0; r < rows; r++) out[r] = lerpAt(c, t, r);
}

// ---------------------------------------------------------------------------
// Coefficient storage
// ---------------------------------------------------------------------------

// A fit writes every cell of every matrix it shapes, so the cells are not cleared.
// Reusing the matrices matters for large mechanisms: six doubles per species and
// time point, allocated and cleared afresh, cost a simulation of hundreds of species
// a fifth of its time in clearing and first-touch page faults.
void KineticTrace::shapeCoefficients(int matRows, int matCols) {
    if (polyMat.count > rows) polyMat.setCount(rows);
    for (int r = 0; r < rows; r++) {
        ZMat* m = r < polyMat.count ? polyMat.vec[r] : nullptr;
        if (!m) {
            m = new ZMat();
            polyMat.set(r, m);
        }
        if (isDerivativeOnly(r)) {
            m->clear();
            continue;
        }
        size_t bytes = (size_t)matRows * (size_t)matCols * sizeof(double);
        zassert(zmatShapeFits(matRows, matCols, zmatF64));
        // A buffer the matrix does not own (flag 1) is left to its owner.
        char* old = (m->flags & 1) ? nullptr : m->data;
        char* buffer = (char*)realloc(old, bytes > 0 ? bytes : 1);
        zassert(buffer);
        m->rows = matRows;
        m->cols = matCols;
        m->type = zmatF64;
        m->elemSize = (int)sizeof(double);
        m->colStride = matRows * (int)sizeof(double);
        m->flags = 0;
        m->data = buffer;
    }
}

void KineticTrace::passCoefficientsTo(KineticTrace& to) {
    revision++;
    if (&to == this) return;
    to.revision++;
    to.polyMat.setCount(0);
    for (int i = 0; i < polyMat.count; i++) {
        to.polyMat.add(polyMat.vec[i]);
        polyMat.vec[i] = nullptr;
    }
    polyMat.setCount(0);
}

// ---------------------------------------------------------------------------
// Cubic Hermite
// ---------------------------------------------------------------------------

void KineticTrace::cubicFit() {
    revision++;
    if (cols < 2) return;
    shapeCoefficients(2, cols - 1);
    for (int c = 0; c + 1 < cols; c++) {
        double h = time[c + 1] - time[c];
        for (int r = 0; r < rows; r++) {
            ZMat* m = polyMat.vec[r];
            if (m->rows != 2) continue;
            double y0 = data[(long)c * rows + r], y1 = data[(long)(c + 1) * rows + r];
            double d0 = derivs ? derivs[(long)c * rows + r] : 0.0;
            double d1 = derivs ? derivs[(long)(c + 1) * rows + r] : 0.0;
            double delta = y1 - y0;
            double* ab = (double*)m->data + 2 * (long)c;
            ab[0] = d0 * h - delta;
            ab[1] = delta - d1 * h;
        }
    }
}

double KineticTrace::getElemCubic(double t, int row) {
    if (rows <= 0 || cols <= 0) return 0.0;
    int c = findClosestTimeCol(t);
    return hasCoefShape(row, 2, cols - 1) ? cubicAt(c, t, row) : lerpAt(c, t, row);
}

void KineticTrace::getColCubic(double t, double* out) {
    if (cols <= 0) {
        for (int r = 0; r < rows; r++) out[r] = 0.0;
        return;
    }
    int c = findClosestTimeCol(t);
    for (int r = 0; r < rows; r++)
        out[r] = hasCoefShape(r, 2, cols - 1) ? cubicAt(c, t, r) : lerpAt(c, t, r);
}

// ---------------------------------------------------------------------------
// Smooth quintic
// ---------------------------------------------------------------------------

// Each interval's polynomial is kept in the local coordinate u = (t - t_c) / h, so that
// its accuracy does not depend on how far from zero the trace lies. An interval whose
// three points are not on one continuous stretch (mixing-step gap, equal times) keeps
// the straight line instead: the last interval of every stretch is read linearly, as
// the last interval of a trace is.
void KineticTrace::polyFit() {
    revision++;
    if (Kin_simSmoothing3) {
        cubicFit();
        return;
    }
    if (cols < 3) return;
    shapeCoefficients(6, cols - 2);
    std::vector<char> smoothRow(rows);
    for (int r = 0; r < rows; r++) smoothRow[r] = polyMat.vec[r]->rows == 6;
    std::vector<char> gap(cols - 1);
    for (int c = 0; c + 1 < cols; c++) gap[c] = isDiscontinuity(*this, smoothRow, c);

    // Each interval's a2 .. a5 are a fixed combination of its six values and scaled
    // slopes: rows 2 .. 5 of the inverse of its system, taken from the decomposition
    // once per interval. A row then costs 20 independent multiply-adds instead of two
    // dependent substitutions, which matters with hundreds of rows.
    QuinticLU lu;
    double weights[4][6];
    for (int c = 0; c + 2 < cols; c++) {
        bool smooth = !gap[c] && !gap[c + 1];
        double h = time[c + 1] - time[c];
        if (smooth) {
            quinticSystem(lu, (time[c + 2] - time[c]) / h);
            quinticDecompose(lu);
            for (int j = 0; j < 6; j++) {
                double unit[6] = {0, 0, 0, 0, 0, 0}, x[6];
                unit[j] = 1.0;
                quinticSolve(lu, unit, x, 2);
                for (int i = 0; i < 4; i++) weights[i][j] = x[i + 2];
            }
        }
        const double* y0 = data + (long)c * rows;
        const double* d0 = derivs ? derivs + (long)c * rows : nullptr;
        for (int r = 0; r < rows; r++) {
            ZMat* m = polyMat.vec[r];
            if (m->rows != 6) continue;
            double* a = (double*)m->data + 6 * (long)c;
            double b[6] = {y0[r], y0[r + rows], y0[r + 2 * rows], 0.0, 0.0, 0.0};
            if (d0) b[3] = d0[r] * h, b[4] = d0[r + rows] * h, b[5] = d0[r + 2 * rows] * h;
            if (smooth) {
                // A constant added to the values moves only a0, so the weights of the
                // three values sum to zero: taking the values relative to the first keeps
                // a row's level out of the rounding of its shape terms.
                double dy1 = b[1] - b[0], dy2 = b[2] - b[0];
                for (int i = 0; i < 4; i++) {
                    const double* w = weights[i];
                    a[i + 2] = w[1] * dy1 + w[2] * dy2 + w[3] * b[3] + w[4] * b[4] + w[5] * b[5];
                }
                // The node at u = 0 fixes these two exactly; keep them free of rounding.
                a[0] = b[0];
                a[1] = b[3];
            } else {
                memset(a, 0, 6 * sizeof(double));
                a[0] = b[0];
                a[1] = b[1] - b[0];
            }
        }
    }
}

// The smooth readers follow the scheme the trace's coefficients were fitted with, not the
// switch: a switch turned while a worker reads would otherwise read one scheme's
// coefficients as the other's, and the readers run on workers, which never read the switch.
double KineticTrace::smoothAt(int c, double t, int row) {
    if (hasCoefShape(row, 6, cols - 2)) return quinticAt(c, t, row);
    if (hasCoefShape(row, 2, cols - 1)) return cubicAt(c, t, row);
    return lerpAt(c, t, row);
}

double KineticTrace::getElemSLERP(double t, int row) {
    if (row < 0 || row >= rows || cols <= 0) return 0.0;
    return smoothAt(findClosestTimeCol(t), t, row);
}

void KineticTrace::getColSLERP(double t, double* out) {
    if (cols <= 0) {
        for (int r = 0; r < rows; r++) out[r] = 0.0;
        return;
    }
    int c = findClosestTimeCol(t);
    for (int r = 0; r < rows; r++) out[r] = smoothAt(c, t, r);
}
