// KineticExperiment: residuals against the measured traces, their weighting and sums,
// the observables' value range, the custom weighting profile and the fit context.
#include "kineticbase.h"

#include <cfloat>
#include <cmath>
#include <cstdio>

#include "zplatform.h"

namespace {

// The tolerance is absolute. From 2 upward neighbouring doubles lie at least 4.4e-16 apart, so
// there it adds nothing to an exact match; it only helps at small times.
const double kTimeTolerance = 2.220446049250313e-16;

// A divisor that is zero, negative or not a number would turn residuals infinite,
// NaN or sign-flipped; such a weighting cannot be applied.
bool usableDivisor(double d) {
    // Every comparison with NaN is false, so this form refuses NaN without a separate test.
    return d > 0.0;
}

// The weighting mode of one observable: an explicit mode, else the trace's own choice.
normalizeType chooseMode(normalizeType mode, KineticTrace& data) {
    // Modes numbered below 7 are taken as given for every observable; 7 and above let each trace
    // choose for itself.
    return mode < 7 ? mode : data.weightingForFit();
}

// The divisor of every residual of an observable under mode m (per point for
// "Sigma"); 0 when the mode cannot be applied to this trace.
double observableDivisor(normalizeType m, KineticTrace& data) {
    // Refusal is signalled through the value: missing sigma gives 0 and a missing attribute gives
    // -1, both of which usableDivisor turns down. Modes without a common divisor fall to 1, which
    // leaves the residual as it is.
    switch (m) {
    case ntSigmaAvg:
        return data.sigma ? data.getSigmaAvg(0, 0, 0) : 0.0;
    case ntSigmaAvgExternal:
        return data.attributes.getD("sigmaAvgExternal", -1.0);
    case ntSigmaAvgAFit:
        return data.attributes.getD("sigmaAvgAFit", -1.0);
    case ntSigmaAvgAFitFamily:
        return data.attributes.getD("sigmaAvgAFitFamily", -1.0);
    case ntMaxData: {
        // The bounds start inverted, so a maximum that was never set stays at -DBL_MAX and is
        // refused as a divisor, like any maximum of 0 or less.
        double lo = DBL_MAX, hi = -DBL_MAX;
        data.getBoundsForRow(0, lo, hi, 0);
        return hi;
    }
    default:
        return 1.0;
    }
}

bool inWindow(double t, double t0, double t1) {
    return (t0 <= t && t <= t1) || fabs(t - t0) <= kTimeTolerance || fabs(t - t1) <= kTimeTolerance;
}

// The range must start inverted (lo huge, hi hugely negative) so that the first value sets both
// ends. NaN fails both tests and leaves the range alone.
void widen(double v, double& lo, double& hi) {
    if (v < lo) lo = v;
    if (v > hi) hi = v;
}

}  // namespace

// ---------------------------------------------------------------------------
// Residuals and sums
// ---------------------------------------------------------------------------

int KineticExperiment::computeSSEPerObservable(normalizeType mode, v2::ZTLVec<double>* divisors) {
    // Held to the end, since the model trace is read for every point. The weighting lock is taken
    // inside this one; code that needs both must keep that order or risk a deadlock.
    PMutexLock lock(traceMutex);
    size_t n = traceOC.rows > 0 ? (size_t)traceOC.rows : 0;
    ssePerObservable.resize(n, 0.0);
    normalizeTypePerObservable.resize(n, ntNone);
    if (divisors) divisors->resize(n, 0.0);

    // A trace without values (no columns, or columns of no rows, as a damaged file
    // can give) counts as no data.
    auto dataOf = [&](size_t k) -> KineticTrace* {
        KineticTrace* data = k < (size_t)measured.count ? measured[k] : nullptr;
        return data && data->cols > 0 && data->rows > 0 ? data : nullptr;
    };
    // One entry is added per observable, null where there is no data, so that residuals, sums and
    // modes share the index k.
    residuals.clear();
    for (size_t k = 0; k < n; k++) {
        KineticTrace* data = dataOf(k);
        residuals.add(data ? new KineticTrace(1, data->cols) : nullptr);
    }

    int wholeExperiment = isEquilibriumOrPulseChase();
    // weightingProfileAt takes no lock itself, so the profile is held here for the whole loop;
    // otherwise setWeightingProfileExp1 could clear it between two points.
    PMutexLock profileLock(weightingMutex);
    for (size_t k = 0; k < n; k++) {
        ssePerObservable[k] = 0.0;
        KineticTrace* data = dataOf(k);
        if (!data) {
            normalizeTypePerObservable[k] = ntInvalid;
            continue;
        }
        normalizeType m = chooseMode(mode, *data);
        normalizeTypePerObservable[k] = m;
        double d = 1.0;
        // The range test relies on the enum keeping the modes with one divisor per trace
        // contiguous from ntSigmaAvg to ntMaxData. A refused divisor is recorded as ntNone, so the
        // stored mode tells what was really applied.
        if (m >= ntSigmaAvg && m <= ntMaxData) {
            d = observableDivisor(m, *data);
            if (!usableDivisor(d)) {
                normalizeTypePerObservable[k] = ntNone;
                d = 1.0;
            }
        }
        bool perPoint = m == ntSigma && data->sigma;
        if (m == ntSigma && !data->sigma) normalizeTypePerObservable[k] = ntNone;
        if (divisors && !perPoint) (*divisors)[k] = d;

        KineticTrace* res = residuals.vec[k];
        for (int j = 0; j < data->cols; j++) {
            double t = data->time[j];
            // Values are stored column by column, so j * rows is row 0 of time point j; further
            // rows of a measured trace do not enter the residual.
            double y = data->data[(long)j * data->rows];
            double r = y - getTraceOCSLERP(t, (int)k, wholeExperiment);
            if (perPoint) {
                double s = data->sigma[(long)j * data->rows];
                // One bad sigma leaves just its own point undivided, and the observable still
                // counts as ntSigma. The caller's divisor can hold a single number, so it gets
                // that of the first point.
                double div = usableDivisor(s) ? s : 1.0;
                if (divisors && j == 0) (*divisors)[k] = div;
                r /= div;
            } else {
                r /= d;
            }
            // The root makes the squared residual scale with the weight itself. With y = 10, a
            // model value of 8, divisor 2 and weight 0.25, r is 2 / 2 * 0.5 = 0.5 and adds 0.25 to
            // the sum.
            r *= sqrt(weightingProfileAt(t));
            res->add(t, &r, nullptr, nullptr);
            ssePerObservable[k] += r * r;
        }
    }
    return 1;
}

// Adds up what the last computeSSEPerObservable stored and recomputes nothing. Observables without
// data were stored as 0 and do not change the sum.
double KineticExperiment::getExpSSE() {
    double sum = 0.0;
    for (double s : ssePerObservable) sum += s;
    return sum;
}

// Each member contributes its own stored sums, so all of them must have been computed beforehand.
// For equilibrium and pulse-chase experiments the list holds the master alone.
double KineticExperiment::getSeriesSSE() {
    v2::ZTLVec<KineticExperiment*> members;
    getSeries(members, 0);
    double sum = 0.0;
    for (KineticExperiment* e : members) {
        if (e) sum += e->getExpSSE();
    }
    return sum;
}

// ---------------------------------------------------------------------------
// Value range of the observables
// ---------------------------------------------------------------------------

void KineticExperiment::observablesGetMinMax(double& min, double& max, int withMeasured,
                                             int plottedOnly, int withDerivatives, int firstRow,
                                             int lastRow) {
    min = 1e300;
    max = -1e300;
    // An equilibrium experiment has one further row per reagent after its observables.
    int n = observableInstructions.count + (equilibriumExperiment ? reagentCount() : 0);
    int last = (lastRow >= 0 && lastRow < n) ? lastRow : n - 1;
    int first = firstRow < 0 ? 0 : firstRow;

    double t0 = 0.0, t1 = 0.0;
    // Without a selected step the window covers all of them: durations 5 and 10 give 0 to 15.
    for (int i = 0; i < mixstepCount; i++) t1 += mixsteps[i].duration;
    if (mixstepDomain >= 0 && mixstepDomain < mixstepCount) {
        if (viewInfo.getI("isEquilibrium", 0)) {
            eqMixstepInfo(mixstepDomain, t0, t1);
        } else {
            double dilution;
            mixstepInfo(mixstepDomain, t0, t1, dilution);
            // Every step but the last ends early by the dilution time: a step from 0 to 5 with a
            // dilution time of 0.1 is searched up to 4.9.
            if (mixstepDomain != mixstepCount - 1) t1 -= mixstepDilutionTime;
        }
    }

    v2::ZTLVec<KineticExperiment*> members;
    getSeries(members, 0);
    for (int row = first; row <= last; row++) {
        char key[32];
        snprintf(key, sizeof key, "obs%d-plot", row);
        // The plot flags, like the time window, come from this experiment and are applied to all
        // members of its series.
        if (plottedOnly && !viewInfo.getI(key, 0)) continue;
        for (KineticExperiment* e : members) {
            if (!e) continue;
            KineticTrace& oc = e->traceOC;
            // The row test sits in the loop condition because members may have fewer rows than
            // this experiment; such a member adds nothing for that row.
            for (int c = 0; row < oc.rows && c < oc.cols; c++) {
                if (!inWindow(oc.time[c], t0, t1)) continue;
                widen(oc.data[(long)c * oc.rows + row], min, max);
                if (withDerivatives && oc.derivs) widen(oc.derivs[(long)c * oc.rows + row], min, max);
            }
            KineticTrace* data = (withMeasured && row < e->measured.count) ? e->measured[(size_t)row] : nullptr;
            for (int c = 0; data && c < data->cols; c++) {
                if (!inWindow(data->time[c], t0, t1)) continue;
                for (int r = 0; r < data->rows; r++) widen(data->data[(long)c * data->rows + r], min, max);
            }
        }
    }
    // An end still near its starting value means that no point was in the window, and the caller
    // gets 0 instead of a huge number.
    if (min > 1e299) min = 0.0;
    if (max < -1e299) max = 0.0;
}

// ---------------------------------------------------------------------------
// Custom weighting profile
// ---------------------------------------------------------------------------

void KineticExperiment::setWeightingProfileExp1(double a, double b, double c) {
    double tmin = DBL_MAX, tmax = -DBL_MAX;
    for (int i = 0; i < traceOC.cols; i++) widen(traceOC.time[i], tmin, tmax);
    // With one time point the span is 0: the profile starts (and ends) at a + c.
    double span = tmax > tmin ? tmax - tmin : 0.0;

    PMutexLock lock(weightingMutex);
    weightingProfile.clear();
    weightingProfile.init(1, traceOC.cols > 0 ? traceOC.cols : 1024, 0, 0);
    for (int i = 0; i < traceOC.cols; i++) {
        double t = traceOC.time[i];
        // Time is mapped to 0..1 over the trace, so b does not depend on the time unit. For times
        // 0 to 10 with a = 1, b = 2, c = 0.1, the weight is 1.1 at the start and exp(-1) + 0.1 =
        // 0.468 at t = 5.
        double x = span > 0.0 ? (t - tmin) / span : 0.0;
        double w = a * exp(-b * x) + c;
        weightingProfile.add(t, &w, nullptr, nullptr);
    }
    weightingProfile.polyFit();
}

// The caller must hold weightingMutex. Without a custom profile the weight is 1, which leaves
// residuals unchanged.
double KineticExperiment::weightingProfileAt(double t) {
    KineticTrace& w = weightingProfile;
    if (!viewInfo.getI("customWeightingProfile", 0) || w.cols <= 0 || w.rows <= 0) return 1.0;
    // A straight line carried past the profile's ends could turn negative.
    double first = w.time[0], last = w.time[w.cols - 1];
    double v = w.getElemLERP(t < first ? first : (t > last ? last : t), 0);
    // NaN also ends up as 0 here, so the square root taken by the caller is defined.
    return v > 0.0 ? v : 0.0;
}

// ---------------------------------------------------------------------------
// Fit context
// ---------------------------------------------------------------------------

void KineticExperiment::resetFitContext(int alsoSecondArray) {
    fitDataContext& fc = fitContext;
    fc.nObservables = 0;
    for (int i = 0; i < FDC_FITOBSERVABLES_MAX; i++) {
        fc.observableFitEnabled[i] = 0;
        fc.nPointsToFit[i] = 0;
        fc.firstPoint[i] = 0;
        // Trace pointers are dropped, not deleted; the context does not free what it pointed to.
        fc.dataTrace[i] = nullptr;
        fc.dataRow[i] = 0;
        if (alsoSecondArray) fc.spareFitFlags[i] = 0;
    }
    fc.windowBegin = 0.0;
    fc.windowEnd = 0.0;
    fc.spectralResiduals = nullptr;
    fc.clearEvalTraces();
}

void KineticExperiment::enableObservableFit(int observable, int wholeSeries) {
    // The index goes straight into fixed arrays, in this experiment and in every series member.
    zassert(observable >= 0 && observable < FDC_FITOBSERVABLES_MAX);
    if (!wholeSeries) {
        fitContext.observableFitEnabled[observable] = 1;
        return;
    }
    v2::ZTLVec<KineticExperiment*> members;
    getSeries(members, 0);
    for (KineticExperiment* e : members) {
        if (e) e->fitContext.observableFitEnabled[observable] = 1;
    }
}

// The observable constants lie in one run of the table, from the first of them.
int KineticExperiment::getObservableConstantsForExperiment(v2::ZTLVec<KineticParameterInfo*>& out) {
    out.clear();
    if (!system) return 0;
    KineticParameterTable& table = system->paramInfo;
    size_t i = 0;
    while (i < table.size() && !(table[i].type == KineticParameterInfo::PI_OBS_CONST && table[i].mixstep == 0))
        i++;
    for (; i < table.size(); i++) {
        KineticParameterInfo& p = table[i];
        if (p.type != KineticParameterInfo::PI_OBS_CONST || p.mixstep != 0) break;
        // Constants absent from this experiment's own table, or holding -1 there, are left out.
        // The pointers lead into the system's parameter table, so the caller must not free them.
        if (observableConstants.has(p.name) && observableConstants.getI(p.name, -1) != -1) out.add(&p);
    }
    return (int)out.count;
}
