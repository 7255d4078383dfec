// incgammabeta.cpp: incomplete gamma and beta functions by their series and continued
// fractions (evaluated with the modified Lentz method), Gauss-Legendre quadrature of the
// integrands for large parameters where those converge slowly, and Halley inversions.
#include "incgammabeta.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "gamma.h"
#include "nr3.h"

namespace {

const double EPS = DBL_EPSILON;
const double FPMIN = DBL_MIN / DBL_EPSILON;

// Nodes and weights of the 18-point Gauss-Legendre rule on [0, 1], found once by Newton's
// method on the Legendre polynomial P18 from the Chebyshev-like starting roots.
struct GaussLegendre18 {
    enum { N = 18 };
    double x[N], w[N];
    GaussLegendre18() {
        for (int i = 0; i < N; i++) {
            double z = cos(M_PI * (i + 0.75) / (N + 0.5)), dp = 0;
            for (int it = 0; it < 100; it++) {
                double p0 = 1, p1 = 0;
                for (int j = 1; j <= N; j++) {
                    double p2 = p1;
                    p1 = p0;
                    p0 = ((2.0 * j - 1) * z * p1 - (j - 1.0) * p2) / j;
                }
                dp = N * (z * p0 - p1) / (z * z - 1);
                double z1 = z;
                z = z1 - p0 / dp;
                if (fabs(z - z1) < 1e-15) break;
            }
            x[i] = 0.5 * (1 - z);
            w[i] = 1.0 / ((1 - z * z) * dp * dp);  // half of 2 / ((1 - z^2) P'^2) for [0, 1]
        }
    }
};

const GaussLegendre18& gauss18() {
    static const GaussLegendre18 g;
    return g;
}

}  // namespace

// ---------------------------------------------------------------------------
// Gamma
// ---------------------------------------------------------------------------

// The series and the continued fraction only end when they converge, which a NaN or an
// infinite x never does: those are settled before them.
double Gamma::gammp(double a, double x) {
    if (!(x >= 0) || !(a > 0)) NR_ERROR("bad args in gammp");
    if (x == 0) return 0;
    if (std::isinf(x)) return 1;
    if ((int)a >= 100) return gammpapprox(a, x, 1);
    if (x < a + 1) return gser(a, x);
    return 1 - gcf(a, x);
}

double Gamma::gammq(double a, double x) {
    if (!(x >= 0) || !(a > 0)) NR_ERROR("bad args in gammq");
    if (x == 0) return 1;
    if (std::isinf(x)) return 0;
    if ((int)a >= 100) return gammpapprox(a, x, 0);
    if (x < a + 1) return 1 - gser(a, x);
    return gcf(a, x);
}

// P(a, x) = e^-x x^a / Gamma(a) * sum x^n / (a (a+1) ... (a+n)).
double Gamma::gser(double a, double x) {
    gln = gammln(a);
    double ap = a, del = 1 / a, sum = del;
    for (;;) {
        ++ap;
        del *= x / ap;
        sum += del;
        if (fabs(del) < fabs(sum) * EPS) return sum * exp(-x + a * log(x) - gln);
    }
}

// Q(a, x) = e^-x x^a / Gamma(a) * 1/(x+1-a- 1(1-a)/(x+3-a- 2(2-a)/(x+5-a- ...))).
double Gamma::gcf(double a, double x) {
    gln = gammln(a);
    double b = x + 1 - a, c = 1 / FPMIN, d = 1 / b, h = d;
    for (int i = 1;; i++) {
        double an = -i * (i - a);
        b += 2;
        d = an * d + b;
        if (fabs(d) < FPMIN) d = FPMIN;
        c = b + an / c;
        if (fabs(c) < FPMIN) c = FPMIN;
        d = 1 / d;
        double del = d * c;
        h *= del;
        if (fabs(del - 1) <= EPS) break;
    }
    return exp(-x + a * log(x) - gln) * h;
}

// The integrand t^(a-1) e^-t peaks at a-1 with width sqrt(a-1): integrate from x towards
// the near tail, far enough out that the rest is below double precision.
double Gamma::gammpapprox(double a, double x, int psig) {
    const GaussLegendre18& g = gauss18();
    double a1 = a - 1, lna1 = log(a1), sqrta1 = sqrt(a1);
    gln = gammln(a);
    double xu;
    if (x > a1)
        xu = std::max(a1 + 11.5 * sqrta1, x + 6 * sqrta1);
    else
        xu = std::max(0.0, std::min(a1 - 7.5 * sqrta1, x - 5 * sqrta1));
    double sum = 0;
    for (int j = 0; j < GaussLegendre18::N; j++) {
        double t = x + (xu - x) * g.x[j];
        sum += g.w[j] * exp(-(t - a1) + a1 * (log(t) - lna1));
    }
    double ans = sum * (xu - x) * exp(a1 * (lna1 - 1) - gln);
    if (x > a1) return psig ? 1 - ans : ans;  // ans is Q
    return psig ? -ans : 1 + ans;             // -ans is P
}

double Gamma::invgammp(double p, double a) {
    if (a <= 0) NR_ERROR("a must be pos in invgammap");
    if (p >= 1) return std::max(100.0, a + 100 * sqrt(a));
    if (p <= 0) return 0;
    double a1 = a - 1, lna1 = 0, afac = 0, gln0 = gammln(a), x, t;
    if (a > 1) {
        // Wilson-Hilferty: (x/a)^(1/3) is nearly normal with mean 1 - 1/(9a).
        lna1 = log(a1);
        afac = exp(a1 * (lna1 - 1) - gln0);
        double pp = p < 0.5 ? p : 1 - p;
        t = sqrt(-2 * log(pp));
        x = (2.30753 + t * 0.27061) / (1 + t * (0.99229 + t * 0.04481)) - t;
        if (p < 0.5) x = -x;
        x = std::max(1e-3, a * pow(1 - 1 / (9 * a) - x / (3 * sqrt(a)), 3));
    } else {
        // Small a: P behaves like x^a / Gamma(a+1) near 0 and like 1 - e^-x beyond.
        t = 1 - a * (0.253 + a * 0.12);
        x = p < t ? pow(p / t, 1 / a) : 1 - log(1 - (p - t) / (1 - t));
    }
    for (int j = 0; j < 12; j++) {
        if (x <= 0) return 0;
        double err = gammp(a, x) - p;
        t = a > 1 ? afac * exp(-(x - a1) + a1 * (log(x) - lna1)) : exp(-x + a1 * log(x) - gln0);
        double u = err / t;
        x -= (t = u / (1 - 0.5 * std::min(1.0, u * (a1 / x - 1))));
        if (x <= 0) x = 0.5 * (x + t);
        if (fabs(t) < 1e-8 * x) break;
    }
    return x;
}

// ---------------------------------------------------------------------------
// Beta
// ---------------------------------------------------------------------------

double Beta::betai(double a, double b, double x) {
    if (a <= 0 || b <= 0) NR_ERROR("Bad a or b in routine betai");
    if (x < 0 || x > 1) NR_ERROR("Bad x in routine betai");
    if (x == 0 || x == 1) return x;
    if (a > 3000 && b > 3000) return betaiapprox(a, b, x);
    double bt = exp(gammln(a + b) - gammln(a) - gammln(b) + a * log(x) + b * log(1 - x));
    // The fraction converges fast below the mean; above it use I_x(a,b) = 1 - I_1-x(b,a).
    if (x < (a + 1) / (a + b + 2)) return bt * betacf(a, b, x) / a;
    return 1 - bt * betacf(b, a, 1 - x) / b;
}

// The continued fraction 1/(1+ d1/(1+ d2/(1+ ...))) of I_x(a, b) with
// d(2m+1) = -(a+m)(a+b+m)x / ((a+2m)(a+2m+1)), d(2m) = m(b-m)x / ((a+2m-1)(a+2m)).
double Beta::betacf(double a, double b, double x) {
    double qab = a + b, qap = a + 1, qam = a - 1, c = 1, d = 1 - qab * x / qap;
    if (fabs(d) < FPMIN) d = FPMIN;
    d = 1 / d;
    double h = d;
    for (int m = 1; m < 10000; m++) {
        int m2 = 2 * m;
        double aa = m * (b - m) * x / ((qam + m2) * (a + m2));
        d = 1 + aa * d;
        if (fabs(d) < FPMIN) d = FPMIN;
        c = 1 + aa / c;
        if (fabs(c) < FPMIN) c = FPMIN;
        d = 1 / d;
        h *= d * c;
        aa = -(a + m) * (qab + m) * x / ((a + m2) * (qap + m2));
        d = 1 + aa * d;
        if (fabs(d) < FPMIN) d = FPMIN;
        c = 1 + aa / c;
        if (fabs(c) < FPMIN) c = FPMIN;
        d = 1 / d;
        double del = d * c;
        h *= del;
        if (fabs(del - 1) <= EPS) break;
    }
    return h;
}

// The integrand peaks at the mean a/(a+b) with the standard deviation t: integrate from x
// towards the near tail, ten deviations out.
double Beta::betaiapprox(double a, double b, double x) {
    const GaussLegendre18& g = gauss18();
    double a1 = a - 1, b1 = b - 1, mu = a / (a + b), lnmu = log(mu), lnmuc = log(1 - mu);
    double t = sqrt(a * b / ((a + b) * (a + b) * (a + b + 1))), xu;
    if (x > a / (a + b)) {
        if (x >= 1) return 1;
        xu = std::min(1.0, std::max(mu + 10 * t, x + 5 * t));
    } else {
        if (x <= 0) return 0;
        xu = std::max(0.0, std::min(mu - 10 * t, x - 5 * t));
    }
    double sum = 0;
    for (int j = 0; j < GaussLegendre18::N; j++) {
        t = x + (xu - x) * g.x[j];
        sum += g.w[j] * exp(a1 * (log(t) - lnmu) + b1 * (log(1 - t) - lnmuc));
    }
    double ans = sum * (xu - x) *
                 exp(a1 * lnmu - gammln(a) + b1 * lnmuc - gammln(b) + gammln(a + b));
    return ans > 0 ? 1 - ans : -ans;
}

double Beta::invbetai(double p, double a, double b) {
    if (p <= 0) return 0;
    if (p >= 1) return 1;
    double a1 = a - 1, b1 = b - 1, x, t;
    if (a >= 1 && b >= 1) {
        // Normal quantile, then the approximation of the beta quantile through it.
        double pp = p < 0.5 ? p : 1 - p;
        t = sqrt(-2 * log(pp));
        x = (2.30753 + t * 0.27061) / (1 + t * (0.99229 + t * 0.04481)) - t;
        if (p < 0.5) x = -x;
        double al = (x * x - 3) / 6;
        double h = 2 / (1 / (2 * a - 1) + 1 / (2 * b - 1));
        double w = x * sqrt(al + h) / h - (1 / (2 * b - 1) - 1 / (2 * a - 1)) * (al + 5.0 / 6 - 2 / (3 * h));
        x = a / (a + b * exp(2 * w));
    } else {
        // Small a or b: the integrand's power laws at the two ends.
        double lna = log(a / (a + b)), lnb = log(b / (a + b));
        t = exp(a * lna) / a;
        double u = exp(b * lnb) / b, w = t + u;
        x = p < t / w ? pow(a * w * p, 1 / a) : 1 - pow(b * w * (1 - p), 1 / b);
    }
    double afac = -gammln(a) - gammln(b) + gammln(a + b);
    for (int j = 0; j < 10; j++) {
        if (x == 0 || x == 1) return x;
        double err = betai(a, b, x) - p;
        t = exp(a1 * log(x) + b1 * log(1 - x) + afac);
        double u = err / t;
        x -= (t = u / (1 - 0.5 * std::min(1.0, u * (a1 / x - b1 / (1 - x)))));
        if (x <= 0) x = 0.5 * (x + t);
        if (x >= 1) x = 0.5 * (x + t + 1);
        if (fabs(t) < 1e-8 * x && j > 0) break;
    }
    return x;
}

// ---------------------------------------------------------------------------
// Fdist
// ---------------------------------------------------------------------------

Fdist::Fdist(double n1, double n2) : nu1(n1), nu2(n2) {
    if (nu1 <= 0 || nu2 <= 0) NR_ERROR("bad nu1,nu2 in Fdist");
    fac = 0.5 * (nu1 * log(nu1) + nu2 * log(nu2)) + gammln(0.5 * (nu1 + nu2)) -
          gammln(0.5 * nu1) - gammln(0.5 * nu2);
}

double Fdist::p(double f) {
    if (f <= 0) NR_ERROR("bad f in Fdist");
    return exp((0.5 * nu1 - 1) * log(f) - 0.5 * (nu1 + nu2) * log(nu2 + nu1 * f) + fac);
}

double Fdist::cdf(double f) {
    if (f < 0) NR_ERROR("bad f in Fdist");
    return betai(0.5 * nu1, 0.5 * nu2, nu1 * f / (nu2 + nu1 * f));
}

double Fdist::invcdf(double pr) {
    if (pr <= 0 || pr >= 1) NR_ERROR("bad p in Fdist");
    double x = invbetai(pr, 0.5 * nu1, 0.5 * nu2);
    return nu2 * x / (nu1 * (1 - x));
}
