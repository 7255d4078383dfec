// KineticExperiment: synthetic measured data sampled from the simulation with noise.
#include "kineticbase.h"

#include <atomic>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "zplatform.h"
#include "zrand.h"

namespace {

const double kTimeTolerance = 2.220446049250313e-16;
const double kTwoPi = 6.283185307179586;

// Where and how one observable is sampled.
struct SamplePlan {
    int windows = 1;      // sampled windows (one per mixing step, or one)
    double base = 0.0;    // start of the sampled step or slot: stored times are local to it
    double start = 0.0;   // first window's start
    double span = 0.0;    // first window's length
    int points = 0;       // points per window
    int firstCol = 0;     // with n < 0: first simulated column inside the window
    int total = 0;        // points generated into the trace
};

// Generations that follow each other within one clock tick must still draw fresh
// noise, so every seed also counts the generations made so far.
std::atomic<unsigned> generations(0);

void seedNoise() {
    unsigned fromClock = zrandSeedFromTime();
    zrandSeed(fromClock + 7919u * ++generations);
}

double stepSpan(KineticExperiment& e, int step) {
    double span = e.mixsteps[step].duration;
    if (step != e.mixstepCount - 1) span -= e.mixstepDilutionTime;
    return span;
}

double stepStart(KineticExperiment& e, int step) {
    double start, end, dilution;
    e.mixstepInfo(step, start, end, dilution);
    return start;
}

SamplePlan planWindows(KineticExperiment& e, int n, double deadTime, int logTime) {
    SamplePlan p;
    KineticTrace& oc = e.traceOC;
    double t0 = oc.cols > 0 ? oc.time[0] : -1.0;
    double t1 = oc.cols > 0 ? oc.time[oc.cols - 1] : 0.0;
    p.start = t0;
    p.span = t1 - t0;
    int domain = e.mixstepDomain;
    if (domain < 0) {
        p.windows = e.mixstepCount;
    } else if (!e.viewInfo.getI("isEquilibrium", 0) || domain < e.mixstepIndexForSeries) {
        zassert(domain < e.mixstepCount && "mixstep < mixstepCount");
        p.base = stepStart(e, domain);
        p.span = stepSpan(e, domain);
    } else {
        double end;
        e.eqMixstepInfo(domain, p.base, end);
        double e0 = e.viewInfo.getD("eqStart", 0.0), e1 = e.viewInfo.getD("eqEnd", 0.0);
        if (e.seriesReagentIsPH()) {
            p.start = -log10(e1 / 1000000.0);
            p.span = log10(e1 / 1000000.0) - log10(e0 / 1000000.0);
        } else {
            p.start = e0;
            p.span = e1 - e0;
        }
    }
    if (n >= 0) {
        p.points = n;
        p.total = p.windows * n;
        return p;
    }
    // The simulation's own time points inside one window.
    zassert(!logTime);
    p.windows = 1;
    p.start = p.base + deadTime;
    p.span -= deadTime;
    int count = 0;
    for (int c = 0; c < oc.cols; c++) {
        double t = oc.time[c];
        if (t > p.start + p.span + kTimeTolerance) break;
        if (t < p.start - kTimeTolerance) continue;
        if (count++ == 0) p.firstCol = c;
    }
    p.points = p.total = count;
    return p;
}

// Simulated value of an observable at experiment time t; rows the simulation does
// not hold (an expression added since the last simulation) read as 0.
double simulatedValue(KineticExperiment& e, double t, int row) {
    if (row >= e.traceOC.rows) return 0.0;
    for (int m = 0; m < e.mixstepCount; m++) {
        KineticTrace& s = e.mixsteps[m].trace;
        if (s.rows > 0 && row >= s.rows) return 0.0;
    }
    return e.getTraceOCSLERP(t, row, e.isEquilibriumOrPulseChase());
}

int generateObservable(KineticExperiment& e, v2::ZTLVec<KineticTrace*>& out, int k, int n,
                       double sigma, double deadTime, int logTime, double** times, int noiseModel,
                       double frequency, double amplitude) {
    SamplePlan p = planWindows(e, n, deadTime, logTime);
    if ((size_t)out.count <= (size_t)k) out.resize((size_t)k + 1, nullptr);
    if (!out[(size_t)k]) {
        KineticTrace* t = new KineticTrace;
        t->init(1, p.total, 1, 0);
        out[(size_t)k] = t;
    }
    KineticTrace* tr = out[(size_t)k];

    // Existing points of the sampled range give way; the times stored are local.
    double gapStart = n >= 0 ? p.start : p.start - p.base;
    double tol = kTimeTolerance;
    if (tr->cols > 0) tol = fmax(kTimeTolerance, tr->time[tr->cols - 1] / 10000.0);
    int col = tr->insertGapForRange(p.total, gapStart, gapStart + p.span, tol);

    for (int i = 0; i < FDC_FITOBSERVABLES_MAX; i++) e.fitContext.nPointsToFit[i] = 0;
    seedNoise();
    char source[96];
    snprintf(source, sizeof source, "Generated: (sigma %.3lf, N=%d)", sigma, p.total);
    tr->attributes.putS("source", source);

    double start = p.start + deadTime, span = p.span - deadTime;
    bool havePhase = false;
    double phase = 0.0;
    int c = 0;
    for (int w = 0; w < p.windows; w++) {
        if (p.windows > 1) {
            start = stepStart(e, w);
            span = stepSpan(e, w);
            if (w == 0) {
                start += deadTime;
                span -= deadTime;
            }
        }
        double x0 = start, dx = 0.0;
        if (logTime) {
            double first = start;
            if (first == 0.0) {
                double smallest = DBL_MAX;
                e.traceOC.getMinNonzeroTime(smallest, 1);
                first = fmin(smallest, pow(10.0, e.viewInfo.getD("minLogscaleExponentX", -3.0)));
            }
            x0 = log10(first);
            // A single point stays at the window start instead of at 0/0.
            if (p.points > 1) dx = (log10(first + span) - log10(first)) / (p.points - 1);
        } else if (p.points > 1) {
            dx = span / (p.points - 1);
        }
        for (int i = 0; i < p.points; i++, c++) {
            double t = x0 + i * dx;
            if (logTime) t = pow(10.0, t);
            if (times && times[k]) t = times[k][c];
            double sampleAt = t + p.base, stored = t;
            if (n < 0) {
                sampleAt = e.traceOC.time[p.firstCol + i];
                stored = sampleAt - p.base;
            }
            double noise = 0.0;
            if (sigma != 0.0 && (noiseModel == 0 || noiseModel == 1)) {
                noise = zrandGaussianF() * sigma;
                if (noiseModel == 1) {
                    if (!havePhase) phase = zrandD(0.0, kTwoPi);
                    havePhase = true;
                    noise += amplitude * sin(i * frequency * kTwoPi / p.points + phase);
                }
            }
            double v = simulatedValue(e, sampleAt, k) + noise;
            tr->set(col + c, 0, stored, v, tr->sigma ? &sigma : nullptr);
        }
    }
    return p.total;
}

}  // namespace

int KineticExperiment::measuredCreateFakeForMixsteps(v2::ZTLVec<KineticTrace*>& out, int n,
                                                     double sigma, double deadTime, int logTime,
                                                     double** times, int noiseModel,
                                                     double frequency, double amplitude) {
    int rowCount = observableInstructions.count + (equilibriumExperiment ? reagentCount() : 0);
    int result = 0;
    for (int k = 0; k < rowCount; k++) {
        char key[32];
        snprintf(key, sizeof key, "obs%d-plot", k);
        if (!viewInfo.getI(key, 0)) continue;
        result = generateObservable(*this, out, k, n, sigma, deadTime, logTime, times, noiseModel,
                                    frequency, amplitude);
    }
    return result;
}

int KineticExperiment::measuredCreateFakeForMixsteps(int n, double sigma, double deadTime,
                                                     int logTime, double** times, int noiseModel,
                                                     double frequency, double amplitude) {
    return measuredCreateFakeForMixsteps(measured, n, sigma, deadTime, logTime, times, noiseModel,
                                         frequency, amplitude);
}

void KineticExperiment::measuredCreateFake(int, double sigma) {
    if (equilibriumExperiment) return;
    measuredClear();
    // The list is empty now: the traces made here are the experiment's own.
    measuredOwned = 1;
    zassert(mixstepCount == 1);
    zassert(traceOC.cols > 0);
    int rows = traceOC.rows;
    for (int r = 0; r < rows; r++) measured.add(new KineticTrace(1, 1024));
    double first = traceOC.time[0], last = traceOC.time[traceOC.cols - 1];
    double step = (last - first) / 1000.0;
    v2::ZTLVec<double> values;
    values.resize((size_t)rows, 0.0);
    // Counted steps: a step lost in the rounding of large times cannot stall the walk.
    for (int i = 0; i < 1000; i++) {
        double t = first + i * step;
        if (!(t < last)) break;
        traceOC.getColSLERP(t, values.data());
        for (int r = 0; r < rows; r++) {
            double v = values[(size_t)r] + zrandGaussianF() * sigma;
            measured[(size_t)r]->add(t, &v, nullptr, nullptr);
        }
    }
}
