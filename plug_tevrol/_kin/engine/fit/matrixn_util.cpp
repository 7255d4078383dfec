/*
 * Loops over arrays owned by the caller fill, scale, multiply, search, print and check them,
 * without allocating anything. A matrix is an array of row pointers, so several matrix routines
 * simply pass one row after another to their vector counterpart. The minimum and maximum searches
 * all end in one helper that skips null outputs, and they report an empty range as zeros with a
 * return value of 0. The zero checks print a warning for an element above the lower limit and stop
 * through zassert at the first one that is also above the upper limit.
 */
#include "matrixn_util.h"

#include <cmath>

#include "zplatform.h"

// ---------------------------------------------------------------------------
// Fills
// ---------------------------------------------------------------------------

void vector_fill(double* v, int n, double x) {
    for (int i = 0; i < n; i++) v[i] = x;
}

void ivector_fill(int* v, int n, int x) {
    for (int i = 0; i < n; i++) v[i] = x;
}

void matrix_fill(double** m, int rows, int cols, double x) {
    for (int i = 0; i < rows; i++) vector_fill(m[i], cols, x);
}

int vector_fill_from_array(double* dst, int n, const double* src) {
    for (int i = 0; i < n; i++) dst[i] = src[i];
    return n;
}

int ivector_fill_from_array(int* dst, int n, const int* src) {
    for (int i = 0; i < n; i++) dst[i] = src[i];
    return n;
}

// The source is an array of row pointers like the destination, not one flat block.
void matrix_fill_from_array(double** dst, int rows, int cols, double* const* src) {
    for (int i = 0; i < rows; i++) vector_fill_from_array(dst[i], cols, src[i]);
}

void vector_fill_equal_spaced(double* v, int n, double a, double b) {
    // A single point has no step; without this it would become 0 * inf = NaN.
    if (n == 1) {
        v[0] = a;
        return;
    }
    // n points enclose n - 1 steps: five points from 0 to 1 are 0.25 apart. Each value is computed
    // from i rather than by adding up steps, so rounding errors do not accumulate.
    double step = (b - a) / (n - 1);
    for (int i = 0; i < n; i++) v[i] = i * step + a;
}

void vector_fill_equal_log_spaced(double* v, int n, double x_0, double x_1) {
    zassert(x_0 > 0.0);
    zassert(x_1 > 0.0);
    if (n == 1) {
        v[0] = x_0;
        return;
    }
    // Equal steps in the logarithm are equal ratios: from 1 to 100 with n = 3, lstep is log(10)
    // and the values are 1, 10, 100. The logarithm is why both ends must be positive.
    double lstep = log(x_1 / x_0) / (n - 1);
    for (int i = 0; i < n; i++) v[i] = x_0 * exp(i * lstep);
}

void ivector_fill_incremented(int* v, int n, int start, int step) {
    for (int i = 0; i < n; i++) v[i] = start + i * step;
}

void matrix_fill_identity(double** m, int n) {
    for (int i = 0; i < n; i++)
        for (int j = 0; j < n; j++) m[i][j] = (i == j) ? 1.0 : 0.0;
}

void matrix_fill_symmetric_from_below(double** m, int n) {
    // The inner loop stops before the diagonal, which stays as it is. Row 2 supplies m[0][2] and
    // m[1][2].
    for (int i = 0; i < n; i++)
        for (int j = 0; j < i; j++) m[j][i] = m[i][j];
}

void matrix_fill_symmetric_from_above(double** m, int n) {
    // Here the source lies right of the diagonal: row 0 of a 3 x 3 matrix supplies m[1][0] and
    // m[2][0].
    for (int i = 0; i < n; i++)
        for (int j = i + 1; j < n; j++) m[j][i] = m[i][j];
}

// ---------------------------------------------------------------------------
// Arithmetic
// ---------------------------------------------------------------------------

void vector_scale(double* v, int n, double x) {
    for (int i = 0; i < n; i++) v[i] *= x;
}

void ivector_scale(int* v, int n, int x) {
    for (int i = 0; i < n; i++) v[i] *= x;
}

void matrix_scale(double** m, int rows, int cols, double x) {
    for (int i = 0; i < rows; i++) vector_scale(m[i], cols, x);
}

void matrix_times_vector(double* const* m, const double* v, double* out, int n) {
    for (int i = 0; i < n; i++) {
        double s = 0.0;
        for (int j = 0; j < n; j++) s += m[i][j] * v[j];
        // Later rows still read all of v, so if out were v, row 1 would already use the new
        // element 0.
        out[i] = s;
    }
}

void matrix_times_matrix(double* const* a, double* const* b, double** c, int n) {
    for (int i = 0; i < n; i++)
        for (int j = 0; j < n; j++) {
            double s = 0.0;
            for (int k = 0; k < n; k++) s += a[i][k] * b[k][j];
            // Later elements still read whole rows of a and columns of b, so writing into either
            // would spoil them.
            c[i][j] = s;
        }
}

void vector_subtract(const double* a, const double* b, double* out, int n) {
    // Each element is read before its own position is written, so out may be a or b;
    // matrix_lu_test_inverse relies on this through matrix_subtract.
    for (int i = 0; i < n; i++) out[i] = a[i] - b[i];
}

void matrix_subtract(double* const* a, double* const* b, double** c, int rows, int cols) {
    for (int i = 0; i < rows; i++) vector_subtract(a[i], b[i], c[i], cols);
}

// ---------------------------------------------------------------------------
// Searches
// ---------------------------------------------------------------------------

int vector_find_index_of_nearest(const double* v, int n, double x) {
    int best = 0;
    double bestDist = 0.0;
    for (int i = 0; i < n; i++) {
        double d = fabs(v[i] - x);
        // The first element is taken unconditionally, as bestDist has no meaningful value yet. The
        // strict comparison settles ties: for {1, 3} and x = 2 both distances are 1 and index 0
        // stays.
        if (i == 0 || d < bestDist) {
            best = i;
            bestDist = d;
        }
    }
    return best;
}

namespace {

// Writes whichever outputs the caller asked for.
void putMinMax(double minV, int minI, double maxV, int maxI, double* min, int* imin, double* max,
               int* imax) {
    if (min) *min = minV;
    if (imin) *imin = minI;
    if (max) *max = maxV;
    if (imax) *imax = maxI;
}

// Minimum and maximum over n elements stride apart; strict comparisons keep the first.
int stridedMinMax(const double* p, int n, int stride, double* min, int* imin, double* max,
                  int* imax) {
    if (n < 1) {
        putMinMax(0.0, 0, 0.0, 0, min, imin, max, imax);
        return 0;
    }
    // Starting from the first element instead of 0 keeps the result right when all values are
    // negative or all are positive.
    double lo = p[0], hi = p[0];
    int ilo = 0, ihi = 0;
    for (int i = 1; i < n; i++) {
        // The product is formed in long, which avoids int overflow where long is the wider type.
        // The reported index counts elements, not array positions, so it stays i whatever the
        // stride.
        double x = p[(long)i * stride];
        if (x < lo) {
            lo = x;
            ilo = i;
        }
        if (x > hi) {
            hi = x;
            ihi = i;
        }
    }
    putMinMax(lo, ilo, hi, ihi, min, imin, max, imax);
    return 1;
}

}  // namespace

int vector_find_min_max(const double* v, int n, double* min, int* imin, double* max, int* imax) {
    return stridedMinMax(v, n, 1, min, imin, max, imax);
}

int matrix_find_min_max(double* const* m, int rows, int cols, double* min, int* rmin, int* cmin,
                        double* max, int* rmax, int* cmax) {
    double lo = 0.0, hi = 0.0;
    int lr = 0, lc = 0, hr = 0, hc = 0;
    int found = 0;
    for (int i = 0; i < rows; i++)
        for (int j = 0; j < cols; j++) {
            double x = m[i][j];
            // Until found is set, the first element becomes both minimum and maximum. The walk
            // goes row by row, so equal values resolve to the lowest row and, within it, the
            // lowest column.
            if (!found || x < lo) {
                lo = x;
                lr = i;
                lc = j;
            }
            if (!found || x > hi) {
                hi = x;
                hr = i;
                hc = j;
            }
            found = 1;
        }
    // The helper carries one index per extreme, so it gets the rows, and the columns are written
    // separately with their own null checks.
    putMinMax(lo, lr, hi, hr, min, rmin, max, rmax);
    if (cmin) *cmin = lc;
    if (cmax) *cmax = hc;
    return found;
}

int matrix_row_find_min_max(double* const* m, int rows, int cols, int irow, double* min, int* jmin,
                            double* max, int* jmax) {
    (void)rows;
    // The row pointer is read before the length is tested, so irow must be valid even when cols is
    // 0.
    return stridedMinMax(m[irow], cols, 1, min, jmin, max, jmax);
}

int matrix_column_find_min_max(double* const* m, int rows, int cols, int icol, double* min,
                               int* imin, double* max, int* imax) {
    (void)cols;
    // Rows of a row-pointer matrix need not be evenly spaced, so no strided walk.
    if (rows < 1) {
        putMinMax(0.0, 0, 0.0, 0, min, imin, max, imax);
        return 0;
    }
    // Reading row 0 is allowed only because the empty case has returned above; icol itself is not
    // checked.
    double lo = m[0][icol], hi = m[0][icol];
    int ilo = 0, ihi = 0;
    for (int i = 1; i < rows; i++) {
        double x = m[i][icol];
        if (x < lo) {
            lo = x;
            ilo = i;
        }
        if (x > hi) {
            hi = x;
            ihi = i;
        }
    }
    putMinMax(lo, ilo, hi, ihi, min, imin, max, imax);
    return 1;
}

// ---------------------------------------------------------------------------
// Output
// ---------------------------------------------------------------------------

void vector_fprintf(FILE* file, const char* name, const double* v, int n) {
    if (name) fprintf(file, "%s[%d]=\n", name, n);
    // Each element goes on its own line, with a comma after all but the last. Eight decimals give
    // nine significant digits, so reading the text back need not restore the exact double.
    for (int i = 0; i < n; i++) fprintf(file, "%.8e%s\n", v[i], i + 1 < n ? "," : "");
}

void ivector_fprintf(FILE* file, const char* name, const int* v, int n) {
    if (name) fprintf(file, "%s[%d]=\n", name, n);
    for (int i = 0; i < n; i++) fprintf(file, "%d%s\n", v[i], i + 1 < n ? "," : "");
}

void matrix_fprintf(FILE* file, const char* name, double* const* m, int rows, int cols) {
    if (name) fprintf(file, "%s[%d][%d]=\n", name, rows, cols);
    for (int i = 0; i < rows; i++) {
        // The comma belongs to the format of every column but the first, so a row 1, 2 prints as
        // 1.00000000e+00,2.00000000e+00.
        for (int j = 0; j < cols; j++) fprintf(file, j ? ",%.8e" : "%.8e", m[i][j]);
        fprintf(file, "\n");
    }
}

namespace {

// A NaN residual is no more zero than a large one, so it counts as above both limits.
bool aboveLimit(double x, double limit) {
    // The negated comparison is what catches NaN, since fabs(x) > limit would be false for it. A
    // value equal to the limit passes, so an exact zero passes a limit of 0.
    return !(fabs(x) <= limit);
}

}  // namespace

void vector_check_zero(const double* v, int n, double warn, double fail) {
    for (int i = 0; i < n; i++) {
        // Only elements above warn reach the test against fail, so warn must not be larger than
        // fail.
        if (!aboveLimit(v[i], warn)) continue;
        printf("warning: v[%d] = %g\n", i, v[i]);
        if (aboveLimit(v[i], fail)) {
            // The warning names the offending element and must leave the buffer before zassert can
            // end the program.
            fflush(stdout);
            zassert(0 && "vector element not zero.");
        }
    }
}

void matrix_check_zero(double* const* m, int rows, int cols, double warn, double fail) {
    for (int i = 0; i < rows; i++)
        for (int j = 0; j < cols; j++) {
            if (!aboveLimit(m[i][j], warn)) continue;
            printf("warning: m[%d][%d] = %g\n", i, j, m[i][j]);
            if (aboveLimit(m[i][j], fail)) {
                // As in vector_check_zero, the flush has to come before zassert, or the element's
                // position and value could be lost.
                fflush(stdout);
                zassert(0 && "matrix element not zero.");
            }
        }
}
