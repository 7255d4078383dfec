// Initial guesses of the empirical fits: assumed rates, sample times, amplitudes from a
// small linear solve, and the half-saturation guess.
#include "sffit_shared.h"

#include <cmath>
#include <cstdio>

#include "kineticbase_trace.h"
#include "matrixn_lu.h"
#include "zplatform.h"
#include "ztrace.h"

namespace {

// Most exponential terms of any type, and the size of the amplitude system.
const int kMaxExps = 4;
// One more than the exponential terms, for the constant term; it sizes the stack arrays in
// guess_amplitudes.
const int kMaxTerms = kMaxExps + 1;

// Time of a point; -1 outside the trace.
double pointTime(KineticTrace* trace, int c) {
    return (c >= 0 && c < trace->cols) ? trace->time[c] : -1;
}

// Data are stored point after point, so a value sits at c * rows + row. Only the point index is
// checked; row must be valid. Outside the trace the value is 0.
double pointValue(KineticTrace* trace, int c, int row) {
    return (c >= 0 && c < trace->cols) ? trace->data[(long)c * trace->rows + row] : 0;
}

// The row's value at time t, smooth or linear as the fit's settings say.
double sampleAt(KineticTrace* trace, double t, int row, int smooth) {
    return smooth ? trace->getElemSLERP(t, row) : trace->getElemLERP(t, row);
}

// Turns the solved A_j into the rising form: a_j = -A_j and a0 = A_E + sum A_j, the value
// at the first point.
void toRisingForm(int nExps, VectorN& amplitudes) {
    // A_j has to be added to the constant before its sign is flipped. With A_0 = -3 and A_E = 5
    // the result is a_0 = 3 and a0 = 2, since 5 - 3e^(-kt) equals 2 + 3(1 - e^(-kt)).
    for (int j = 0; j < nExps; j++) {
        amplitudes[nExps] += amplitudes[j];
        amplitudes[j] = -amplitudes[j];
    }
}

}  // namespace

void getNumExponentials(int type, int* nExps, bool* hasLinear) {
    // Indexed by type: 1 is the plain line, 2 to 5 have one to four terms without a slope, 6 to 8
    // have one to three terms with one. Entry 0 only pads the table.
    static const int exps[] = {0, 0, 1, 2, 3, 4, 1, 2, 3};
    bool inTable = type >= 1 && type <= 8;
    *nExps = inTable ? exps[type] : 0;
    *hasLinear = inTable && (type == 1 || type >= 6);
}

void get_assumed_rates(int n, double tStart, double tEnd, const VectorN& ms, VectorN& rates) {
    int num_ms = n;
    zassert(ms.n == num_ms);
    zassert(rates.n == (num_ms + 1));
    // A term with multiplier 1 decays by 64 over the whole span, one with multiplier 8 within an
    // eighth of it. For a span of 10 these rates are about 0.416 and 3.33.
    for (int j = 0; j < n; j++) rates[j] = SFFIT_LN64 / (tEnd - tStart) * ms[j];
    // The last entry is the slope, which guessInitialParams fills in later.
    rates[n] = 0;
}

void get_assumed_rates(int nTerms, double tStart, double tEnd, int nExps, bool hasLinear,
                       double* slopeStartFraction, VectorN& rates) {
    static const double exp1[] = {1}, exp2[] = {6, 1}, exp3[] = {8, 3, 1}, exp4[] = {8, 3, 2, 1};
    static const double burst1[] = {4}, burst2[] = {10, 3}, burst3[] = {10, 3, 2};
    const double* table = nullptr;
    // The multipliers fall from the fastest term to the slowest, and four terms exist only without
    // a slope. Other combinations leave table null and are stopped by the assertion.
    if (!hasLinear && nExps >= 1 && nExps <= 4) {
        const double* pure[] = {exp1, exp2, exp3, exp4};
        table = pure[nExps - 1];
    } else if (hasLinear && nExps <= 3) {
        const double* bursts[] = {nullptr, burst1, burst2, burst3};
        table = bursts[nExps];
        if (nExps == 0) table = exp1;  // no terms: the table is not read
    }
    zassert(table && "Invalid model");
    zassert(nTerms == nExps + 1 && rates.n == nTerms);
    VectorN ms;
    ms.init_from_array(table, nExps);
    get_assumed_rates(nExps, tStart, tEnd, ms, rates);
    // The last multiplier belongs to the slowest term, so this is the part of the span after which
    // that term too has decayed by 64, such as 1/3 for two terms with a slope.
    if (slopeStartFraction) *slopeStartFraction = nExps > 0 ? 1.0 / ms[nExps - 1] : 0.0;
    ms.destroy();
}

void get_desired_sample_times(int nRates, const VectorN& rates, double tStart, double tEnd,
                              VectorN& times) {
    zassert(rates.n == nRates && times.n == nRates);
    // With tStart 0 each time is span / multiplier: a span of 9 and multipliers 10 and 3 give 0.9
    // and 3.
    for (int j = 0; j < nRates - 1; j++)
        times[j] = SFFIT_LN64 / rates[j] * (tEnd - tStart) / tEnd + tStart;
    // The last entry of rates is a slope and may be 0, so it must not be divided by; its slot
    // samples the start instead.
    times[nRates - 1] = tStart;
}

void guess_amplitudes(int nExps, const VectorN& rates, const VectorN& times,
                      const VectorN& samps, VectorN& amplitudes) {
    int n = nExps + 1;
    zassert(n <= kMaxTerms);
    zassert(rates.n == n);
    zassert(times.n == n);
    zassert(samps.n == n);
    zassert(amplitudes.n == n);
    double cells[kMaxTerms][kMaxTerms], b[kMaxTerms];
    double* a[kMaxTerms];
    int pivot[kMaxTerms];
    double slope = rates[nExps];
    for (int i = 0; i < n; i++) {
        // The solver takes an array of row pointers, which here point into the fixed stack block.
        a[i] = cells[i];
        for (int j = 0; j < nExps; j++) cells[i][j] = exp(-rates[j] * times[i]);
        cells[i][nExps] = 1;
        // The linear part is known already and moves to the right-hand side, leaving only the
        // amplitudes and the constant as unknowns.
        b[i] = samps[i] - slope * times[i];
    }
    try {
        matrix_lu_decompose(a, pivot, n);
        // The back substitution needs the factors and the pivot order of the decomposition, and
        // leaves the solution in b.
        matrix_lu_backsub(a, pivot, b, n);
        for (int i = 0; i < n; i++) amplitudes[i] = b[i];
    } catch (const MatrixN_Exception& e) {
        printf("Exception in LU system. Using all ones as guess.\n");
        printf("MatrixN error %d : %s\n", e.code, e.message.c_str());
        amplitudes.fill(1.0);
    }
}

void guessInitialParams(int type, KineticTrace* trace, int first, int last, int row,
                        VectorN& rates, VectorN& amplitudes, const FitSettings& settings) {
    if (type > 8) {
        rates.fill(0.0);
        amplitudes.fill(0.0);
        return;
    }
    double t0 = pointTime(trace, first), t1 = pointTime(trace, last);
    double span = t1 - t0;
    double yLast = pointValue(trace, last, row);
    // Written as !(span > 0) so that a NaN span is caught as well; a run of one point gives 0.
    if (!(span > 0) || !std::isfinite(span)) {
        // Every rate is ln 64 / span: a run without extent gets a unit span instead.
        ::trace("Initial guess: time span %g of the fitted points is not positive; assuming 1.\n",
              span);
        span = 1;
    }
    int nExps;
    bool linear;
    getNumExponentials(type, &nExps, &linear);
    zassert(rates.n == (nExps + 1));
    zassert(amplitudes.n == (nExps + 1));

    double fraction = 0;
    // Rates and sample times are worked out from a start at 0; t0 is added only when the trace is
    // read.
    get_assumed_rates(nExps + 1, 0, span, nExps, linear, &fraction, rates);
    VectorN times, samples;
    times.alloc(nExps + 1);
    samples.alloc(nExps + 1);
    get_desired_sample_times(nExps + 1, rates, 0, span, times);
    for (int j = 0; j <= nExps; j++) {
        // The time is scaled before it is used for sampling, so the amplitude system sees the same
        // time the sample was taken at.
        times[j] *= settings.sampleFudge;
        samples[j] = sampleAt(trace, t0 + times[j], row, settings.useSLERP);
    }

    double slope = 0;
    if (linear) {
        // The slope is taken from where the slowest term has died out to the last point. With
        // fraction 1/3 and a span of 9 it runs from t0 + 3 to t0 + 9; without exponential terms it
        // covers the whole span.
        double ts = t0 + fraction * span;
        double yS = sampleAt(trace, ts, row, settings.useSLERP);
        if (t0 + span - ts > 0) slope = (yLast - yS) / (t0 + span - ts);
        if (!std::isfinite(slope)) {
            ::trace("Initial guess: the data give no finite slope; starting from 0.\n");
            slope = 0;
        }
    }
    // This must come before guess_amplitudes, which reads the slope from this entry.
    rates[nExps] = slope;

    guess_amplitudes(nExps, rates, times, samples, amplitudes);
    bool finite = true;
    // The solve can yield infinities or NaN without throwing, so its result is checked separately.
    for (int j = 0; j <= nExps; j++) finite &= std::isfinite(amplitudes[j]) != 0;
    if (!finite) {
        ::trace("Initial guess: the data give no finite amplitudes; using all ones.\n");
        amplitudes.fill(1.0);
    }
    // The all-ones fallback is converted too: for one term {1, 1} becomes {-1, 2}.
    toRisingForm(nExps, amplitudes);
    times.destroy();
    samples.destroy();
}

double guessKdHyperbola(KineticTrace* trace, int row, int first, int last) {
    double y0 = pointValue(trace, first, row), y1 = pointValue(trace, last, row);
    int c = trace->findClosestDataCol((y0 + y1) / 2, row);
    double x = pointTime(trace, c);
    // On a hyperbola starting at x = 0, q = x / (K + x), hence K = x (1 - q) / q: x = 2 and q =
    // 0.4 give 3. A q of 0 would divide by zero, so x itself is used. Equal end values make k NaN,
    // which leads to the fallback below.
    double q = (pointValue(trace, c, row) - y0) / (y1 - y0);
    double k = q == 0 ? x : x * (1 - q) / q;
    if (std::isfinite(k)) return k;
    // Flat data have no rise to halve: start at the middle of the abscissas instead.
    double mid = pointTime(trace, (first + last) / 2);
    k = std::isfinite(mid) && mid > 0 ? mid : 1.0;
    ::trace("Initial guess: the data give no finite half-saturation point; using %g.\n", k);
    return k;
}
