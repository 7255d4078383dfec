/*
 * Evaluates and integrates cubics fixed by value and slope at two ends, then chains them into a
 * spline over a node table. The one-interval routines are closed formulas; the spline routines
 * find the interval of a point or limit with r8vec_bracket3 and hand that interval's two nodes to
 * them. Nothing is kept between calls except the text buffer of timestamp, and search guesses live
 * in the caller's locals. Nodes must be strictly increasing, because most formulas divide by the
 * interval length.
 */
#include "hermite_cubic.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace {

// Coefficients of dx^2 and dx^3 in f1 + d1 dx + c2 dx^2 + c3 dx^3.
void cubicCoefficients(double x1, double f1, double d1, double x2, double f2, double d2,
                       double* c2, double* c3) {
    // The slopes and the mean slope df fix both coefficients. For x^2 on [0, 2], df = 2, d1 = 0
    // and d2 = 4, so c2 = -(0 - 6 + 4) / 2 = 1 and c3 = 0.
    double h = x2 - x1;
    double df = (f2 - f1) / h;
    *c2 = -(2.0 * d1 - 3.0 * df + d2) / h;
    *c3 = (d1 - 2.0 * df + d2) / h / h;
}

// Twice the antiderivative of 3u^2 - 2u^3, the value basis function, with P(0) = 0 and P(1) = 1.
// Callers supply the missing factor h / 2.
double P(double u) {
    return u * u * u * (2.0 - u);
}

// Twelve times the antiderivative of u^2 (u - 1), the slope basis function without its factor h.
// Q(1) = -1, which is where the minus sign of the right-hand slope weight comes from.
double Q(double u) {
    return u * u * u * (3.0 * u - 4.0);
}

double* newArray(int n) {
    // A negative n becomes a zero-byte request; multiplied directly, it would convert to a huge
    // unsigned size.
    return (double*)malloc(sizeof(double) * (n > 0 ? n : 0));
}

[[noreturn]] void fatal(const char* title, const char* detail) {
    fputs("\n", stderr);
    fputs(title, stderr);
    fputs(detail, stderr);
    fflush(stderr);
    exit(1);
}

// Integral over interval i of the table from lo to hi.
double intervalIntegrate(int i, const double* xn, const double* fn, const double* dn, double lo,
                         double hi) {
    return hermite_cubic_integrate(xn[i], fn[i], dn[i], xn[i + 1], fn[i + 1], dn[i + 1], lo, hi);
}

// A NaN value reaches here with low above high (it fails every comparison of
// the caller); "<" ends that search at once instead of never.
int binarySearch(const double* t, double tval, int low, int high) {
    // Holds t[low] <= tval < t[high + 1] throughout, which the callers establish before the call.
    // The midpoint rounds up so that low = mid makes progress: with low 3 and high 4, rounding
    // down would pick 3 forever.
    while (low < high) {
        int mid = (low + high + 1) / 2;
        if (tval >= t[mid])
            low = mid;
        else
            high = mid - 1;
    }
    return low;
}

}  // namespace

// ---------------------------------------------------------------------------
// One interval
// ---------------------------------------------------------------------------

void hermite_cubic_value(double x1, double f1, double d1, double x2, double f2, double d2, int n,
                         const double* x, double* f, double* d, double* s, double* t) {
    if (n <= 0) return;
    double c2, c3;
    cubicCoefficients(x1, f1, d1, x2, f2, d2, &c2, &c3);
    for (int i = 0; i < n; i++) {
        double dx = x[i] - x1;
        // Horner form in dx, not x, so the result at x1 is exactly f1.
        f[i] = f1 + dx * (d1 + dx * (c2 + dx * c3));
        d[i] = d1 + dx * (2.0 * c2 + 3.0 * c3 * dx);
        s[i] = 2.0 * c2 + 6.0 * c3 * dx;
        t[i] = 6.0 * c3;
    }
}

double hermite_cubic_integral(double x1, double f1, double d1, double x2, double f2, double d2) {
    double h = x2 - x1;
    // Trapezoid rule plus a correction from the end slopes. For x^2 on [0, 2] this is 4 + 4 * (0 -
    // 4) / 12 = 8/3, the exact integral.
    return 0.5 * h * (f1 + f2) + h * h * (d1 - d2) / 12.0;
}

double hermite_cubic_integrate(double x1, double f1, double d1, double x2, double f2, double d2,
                               double a, double b) {
    double h = x2 - x1;
    // Each limit is measured from both ends, as the basis functions of the left node mirror those
    // of the right. The left node's differences therefore run in reverse order, P(ta2) - P(tb2).
    // Fractions are not clamped, so limits outside the interval extend the cubic.
    double ta1 = (a - x1) / h, tb1 = (b - x1) / h;
    double ta2 = (x2 - a) / h, tb2 = (x2 - b) / h;
    return 0.5 * h *
           (f1 * (P(ta2) - P(tb2)) + f2 * (P(tb1) - P(ta1)) +
            h / 6.0 * (d1 * (Q(tb2) - Q(ta2)) + d2 * (Q(tb1) - Q(ta1))));
}

double* hermite_cubic_lagrange_integral(double x1, double x2) {
    double h = x2 - x1;
    double* q = newArray(4);
    // The order is f1, d1, f2, d2; the dot product with those four numbers equals
    // hermite_cubic_integral.
    q[0] = h / 2.0;
    q[1] = h * h / 12.0;
    q[2] = h / 2.0;
    q[3] = -h * h / 12.0;
    return q;
}

double* hermite_cubic_lagrange_integrate(double x1, double x2, double a, double b) {
    double h = x2 - x1;
    double ta1 = (a - x1) / h, tb1 = (b - x1) / h;
    double ta2 = (x2 - a) / h, tb2 = (x2 - b) / h;
    double* q = newArray(4);
    q[0] = h / 2.0 * (P(ta2) - P(tb2));
    q[1] = h * h / 12.0 * (Q(tb2) - Q(ta2));
    q[2] = h / 2.0 * (P(tb1) - P(ta1));
    q[3] = h * h / 12.0 * (Q(tb1) - Q(ta1));
    return q;
}

void hermite_cubic_lagrange_value(double x1, double x2, int n, const double* x, double* f,
                                  double* d, double* s, double* t) {
    double h = x2 - x1;
    for (int j = 0; j < n; j++) {
        double dx = x[j] - x1;
        double tt = dx / h;
        double* fj = f + 4 * j;
        double* dj = d + 4 * j;
        double* sj = s + 4 * j;
        double* tj = t + 4 * j;
        // The two value functions sum to 1, so their derivatives below are exact opposites. At x1
        // this row is 1, 0, 0, 0 and the first-derivative row 0, 1, 0, 0.
        fj[0] = 1.0 + (2.0 * tt - 3.0) * dx * dx / (h * h);
        fj[1] = dx + (tt - 2.0) * dx * dx / h;
        fj[2] = (3.0 - 2.0 * tt) * dx * dx / (h * h);
        fj[3] = (tt - 1.0) * dx * dx / h;
        dj[0] = (6.0 * tt - 6.0) * dx / (h * h);
        dj[1] = 1.0 + (3.0 * tt - 4.0) * tt;
        dj[2] = (6.0 - 6.0 * tt) * dx / (h * h);
        dj[3] = (3.0 * tt - 2.0) * tt;
        sj[0] = (12.0 * tt - 6.0) / (h * h);
        sj[1] = (6.0 * tt - 4.0) / h;
        sj[2] = (6.0 - 12.0 * tt) / (h * h);
        sj[3] = (6.0 * tt - 2.0) / h;
        tj[0] = 12.0 / (h * h * h);
        tj[1] = 6.0 / (h * h);
        tj[2] = -12.0 / (h * h * h);
        tj[3] = 6.0 / (h * h);
    }
}

void hermite_cubic_to_power_cubic(double x1, double f1, double d1, double x2, double f2, double d2,
                                  double* c0, double* c1, double* c2, double* c3) {
    double q2, q3;
    cubicCoefficients(x1, f1, d1, x2, f2, d2, &q2, &q3);
    // Coefficients in dx = x - x1, shifted to x by repeated synthetic division.
    double c[4] = {f1, d1, q2, q3};
    // Pass i finishes c[i]; j must run downwards because each step uses the c[j + 1] just updated.
    // With x1 = 1 and dx^2, {0, 0, 1, 0} becomes {1, -1, 1, 0} and then {1, -2, 1, 0}, that is 1 -
    // 2x + x^2.
    for (int i = 0; i < 3; i++)
        for (int j = 2; j >= i; j--) c[j] -= x1 * c[j + 1];
    *c0 = c[0];
    *c1 = c[1];
    *c2 = c[2];
    *c3 = c[3];
}

// Evaluates the polynomial and its derivative at each end by Horner's rule, undoing
// hermite_cubic_to_power_cubic up to rounding. No interval length is divided by here.
void power_cubic_to_hermite_cubic(double c0, double c1, double c2, double c3, double x1, double x2,
                                  double* f1, double* d1, double* f2, double* d2) {
    *f1 = c0 + x1 * (c1 + x1 * (c2 + x1 * c3));
    *d1 = c1 + x1 * (2.0 * c2 + 3.0 * c3 * x1);
    *f2 = c0 + x2 * (c1 + x2 * (c2 + x2 * c3));
    *d2 = c1 + x2 * (2.0 * c2 + 3.0 * c3 * x2);
}

// ---------------------------------------------------------------------------
// Spline
// ---------------------------------------------------------------------------

double hermite_cubic_spline_integral(int nn, const double* xn, const double* fn,
                                     const double* dn) {
    double q = 0.0;
    for (int i = 0; i + 1 < nn; i++)
        q += hermite_cubic_integral(xn[i], fn[i], dn[i], xn[i + 1], fn[i + 1], dn[i + 1]);
    return q;
}

double* hermite_cubic_spline_integrate(int nn, const double* xn, const double* fn,
                                       const double* dn, int n, const double* a, const double* b) {
    double* q = newArray(n);
    // Only starting guesses: r8vec_bracket3 replaces one outside the table, and each result seeds
    // the next search, which makes neighbouring limits cheap.
    int left1 = n / 2, left2 = n / 2;
    for (int i = 0; i < n; i++) {
        // The pieces are summed from low to high; the sign for reversed limits is restored when
        // q[i] is stored.
        double lo = a[i] < b[i] ? a[i] : b[i];
        double hi = a[i] < b[i] ? b[i] : a[i];
        r8vec_bracket3(nn, xn, lo, &left1);
        r8vec_bracket3(nn, xn, hi, &left2);
        double sum;
        // Equal limits on a node may bracket to neighbouring intervals in the
        // wrong order; one interval's cubic then gives the (empty) integral.
        if (left1 >= left2) {
            sum = intervalIntegrate(left1, xn, fn, dn, lo, hi);
        } else {
            // Partial first interval, whole intervals between, partial last one. With nodes 0, 1,
            // 2, 3 and limits 0.5 to 2.5, the pieces are 0.5 to 1, 1 to 2 and 2 to 2.5.
            sum = intervalIntegrate(left1, xn, fn, dn, lo, xn[left1 + 1]);
            for (int j = left1 + 1; j < left2; j++)
                sum += hermite_cubic_integral(xn[j], fn[j], dn[j], xn[j + 1], fn[j + 1], dn[j + 1]);
            sum += intervalIntegrate(left2, xn, fn, dn, xn[left2], hi);
        }
        q[i] = a[i] > b[i] ? -sum : sum;
    }
    return q;
}

double* hermite_cubic_spline_quad_rule(int nn, const double* xn) {
    double* w = newArray(2 * nn);
    // A single node spans nothing: its weights are those of a zero integral.
    if (nn < 2) {
        for (int i = 0; i < 2 * nn; i++) w[i] = 0.0;
        return w;
    }
    double h0 = xn[1] - xn[0];
    w[0] = 0.5 * h0;
    w[1] = h0 * h0 / 12.0;
    for (int i = 1; i < nn - 1; i++) {
        double span = xn[i + 1] - xn[i - 1];
        w[2 * i] = 0.5 * span;
        // The slope weights of the two adjoining intervals combine to (right^2 - left^2) / 12,
        // factored here as difference times sum. Nodes 0, 1, 3 give 1 * 3 / 12 = 0.25; even
        // spacing gives zero, leaving only the end slopes.
        w[2 * i + 1] = (xn[i + 1] - 2.0 * xn[i] + xn[i - 1]) * span / 12.0;
    }
    double hl = xn[nn - 1] - xn[nn - 2];
    w[2 * nn - 2] = 0.5 * hl;
    w[2 * nn - 1] = -hl * hl / 12.0;
    return w;
}

void hermite_cubic_spline_value(int nn, const double* xn, const double* fn, const double* dn,
                                int n, const double* x, double* f, double* d, double* s,
                                double* t) {
    int left = n / 2;
    for (int i = 0; i < n; i++) {
        // At a node either adjoining interval may be chosen, depending on the previous guess.
        // Value and first derivative agree there, but the second and third may differ between the
        // two.
        r8vec_bracket3(nn, xn, x[i], &left);
        int r = left + 1;
        hermite_cubic_value(xn[left], fn[left], dn[left], xn[r], fn[r], dn[r], 1, x + i, f + i,
                            d + i, s + i, t + i);
    }
}

// ---------------------------------------------------------------------------
// Helpers
// ---------------------------------------------------------------------------

void r8vec_bracket3(int n, const double* t, double tval, int* left) {
    if (n < 2) fatal("R8VEC_BRACKET3 - Fatal error\n", "  N must be at least 2.\n");
    int l = *left;
    // An unusable guess restarts in the middle, which is at most n - 2 for every n >= 2, so t[l +
    // 1] exists.
    if (l < 0 || l > n - 2) l = (n - 1) / 2;

    // Tries the guess, its neighbour and the end interval before bisecting, so a good guess costs
    // a few comparisons.
    if (tval < t[l]) {
        if (l == 0) {
        } else if (l == 1) {
            l = 0;
        } else if (tval >= t[l - 1]) {
            l = l - 1;
        } else if (tval <= t[1]) {
            l = 0;
        } else {
            // Here t[1] < tval < t[l - 1], which gives exactly the bounds binarySearch needs.
            l = binarySearch(t, tval, 1, l - 2);
        }
    } else if (tval <= t[l + 1] || l == n - 2) {
    } else if (l == n - 3 || tval <= t[l + 2]) {
        l = l + 1;
    } else if (tval >= t[n - 2]) {
        l = n - 2;
    } else {
        l = binarySearch(t, tval, l + 2, n - 3);
    }
    *left = l;
}

double r8_abs(double x) {
    return x >= 0.0 ? x : -x;
}

double r8_uniform_01(int* seed) {
    // Schrage's form keeps every product within 32 bits.
    int k = *seed / 127773;
    *seed = 16807 * (*seed - k * 127773) - k * 2836;
    // The difference can be negative; adding the modulus brings it back into range. A seed of 1
    // becomes 16807 and returns about 7.83E-6.
    if (*seed < 0) *seed += 2147483647;
    return *seed * 4.656612875E-10;
}

double* r8vec_uniform_01_new(int n, int* seed) {
    // Zero maps to itself in the generator, so every number drawn would be 0.
    if (*seed == 0) fatal("R8VEC_UNIFORM_01_NEW - Fatal error!\n", "  Input value of SEED = 0.\n");
    double* r = newArray(n);
    for (int i = 0; i < n; i++) r[i] = r8_uniform_01(seed);
    return r;
}

double* r8vec_even_new(int n, double alo, double ahi) {
    double* a = newArray(n);
    // Handled apart because the general formula divides by n - 1.
    if (n == 1) {
        a[0] = 0.5 * (alo + ahi);
        return a;
    }
    for (int i = 0; i < n; i++) a[i] = ((n - 1 - i) * alo + i * ahi) / (n - 1);
    // The weighted form can round the ends (3 * 0.1 / 3 is not 0.1); callers
    // rely on hitting them exactly.
    if (n > 1) {
        a[0] = alo;
        a[n - 1] = ahi;
    }
    return a;
}

void timestamp() {
    static thread_local char time_buffer[40];
    time_t now = time(nullptr);
    struct tm tmv;
    // A failed conversion empties the buffer, so a blank line is printed instead of stale or
    // undefined text.
    if (!localtime_r(&now, &tmv) || strftime(time_buffer, sizeof time_buffer,
                                             "%d %B %Y %I:%M:%S %p", &tmv) == 0)
        time_buffer[0] = '\0';
    printf("%s\n", time_buffer);
}
