// gamma.cpp: ln Gamma by upward recurrence into the range where Stirling's asymptotic
// series converges to full double precision, and the tables built on it.
#include "gamma.h"

#include <cmath>

#include "nr3.h"

namespace {

// ln Gamma(x) for x >= 15 by Stirling's series with the Bernoulli terms B2k / (2k (2k-1) x^(2k-1)):
// at x = 15 the eighth term is below 1e-20 relative.
double stirlingLnGamma(double x) {
    static const double c[] = {1.0 / 12, -1.0 / 360, 1.0 / 1260, -1.0 / 1680, 1.0 / 1188,
                               -691.0 / 360360, 1.0 / 156, -3617.0 / 122400};
    double x2 = 1.0 / (x * x), sum = 0, pw = 1.0 / x;
    for (double ci : c) {
        sum += ci * pw;
        pw *= x2;
    }
    return (x - 0.5) * log(x) - x + 0.5 * log(2 * M_PI) + sum;
}

}  // namespace

double gammln(double x) {
    if (!(x > 0)) NR_ERROR("bad arg in gammln");
    if (x >= 15) return stirlingLnGamma(x);
    // Gamma(x) = Gamma(x + n) / (x (x+1) ... (x+n-1)); the product stays far from overflow.
    double prod = 1, y = x;
    while (y < 15) prod *= y++;
    return stirlingLnGamma(y) - log(prod);
}

double factrl(int n) {
    static const struct Table {
        double v[171];
        Table() {
            v[0] = 1;
            for (int i = 1; i < 171; i++) v[i] = v[i - 1] * i;
        }
    } table;
    if (n < 0 || n > 170) NR_ERROR("factrl out of range");
    return table.v[n];
}

double factln(int n) {
    static const int N = 2000;
    static const struct Table {
        double v[N];
        Table() {
            for (int i = 0; i < N; i++) v[i] = gammln(i + 1.0);
        }
    } table;
    if (n < 0) NR_ERROR("negative arg in factln");
    return n < N ? table.v[n] : gammln(n + 1.0);
}

double bico(int n, int k) {
    if (n < 0 || k < 0 || n < k) NR_ERROR("bad args in bico");
    if (n < 171) return floor(0.5 + factrl(n) / (factrl(k) * factrl(n - k)));
    return floor(0.5 + exp(factln(n) - factln(k) - factln(n - k)));
}

double beta(double z, double w) { return exp(gammln(z) + gammln(w) - gammln(z + w)); }
