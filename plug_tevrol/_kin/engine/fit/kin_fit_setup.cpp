// Fit set-up: which points of every experiment a fit compares (the fit contexts, and
// with them the residual layout) and which parameters it varies, from where and within
// which bounds.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "kin_project.h"
#include "kin_fit.h"
#include "kin_fit_funjac.h"
#include "kin_util.h"
#include "kineticbase_seriesindex.h"
#include "matrixn.h"
#include "sffit_shared.h"
#include "zmsg.h"
#include "zplatform.h"
#include "zregexp.h"
#include "ztrace.h"

using KPI = KineticParameterInfo;

namespace {

// Data times closer than this to a window edge count as on it.
const double kTimeTolerance = 1e-9;

// Within the tolerance, allowing for the rounding of the difference itself.
bool onTime(double a, double b) { return fabs(a - b) <= kTimeTolerance * (1.0 + 1e-6); }

const char* const kNonMonotonicText =
    "Some of the data you attempted to fit contains time values that are not monotonically "
    "increasing or decreasing.\n\nThis data cannot be fit.  Try reimporting your original data, "
    "or setting a user-defined fit range.";

// An experiment's fit context is set up per observable selected for fitting, in six steps:
//   1. the trace it is compared with: its simulated observables, the spectral trace or its
//      measured trace;
//   2. the window: the simulated times (the data's when nothing is simulated yet),
//   3. narrowed to the mixing-step domain,
//   4. and to the user's fit range;
//   5. the points of the trace inside the window;
//   6. their times, which must run one way;
//   7. and the measured points, which must all be numbers.

// The fit window of an experiment and whether its end point takes part.
struct FitWindow {
    double begin, end;  // the context's window
    double t0, u;       // the times that select points
    bool includeEnd;    // a point on u is selected
};

// Why the last set-up on this thread failed, when it can say.
thread_local std::string gFitSetupWhy;

// "The experiment" with its name, as a refusal starts.
std::string theExperiment(KineticExperiment* e) {
    std::string name = attributeText(e->viewInfo, "name", "");
    return "The experiment" + (name.empty() ? std::string() : " \"" + name + "\"");
}

// Steps 2 to 4 of the window: simulated times, the mixing-step domain, the user's range.
int computeWindow(int type, KineticExperiment* e, KineticTrace* data, FitWindow& w) {
    KineticTrace& oc = e->traceOC;
    w.begin = oc.cols > 0 ? oc.time[0] : -1.0;
    w.end = oc.cols > 0 ? oc.time[oc.cols - 1] : 0.0;
    if (w.begin < 0 && type != DT_EMPIRICAL) {
        // Before its first simulation has ended (or after one that failed) a simulated
        // experiment has no times: a message may ask for its fit at any moment.
        gFitSetupWhy = theExperiment(e) + " has no simulated times yet: it can be evaluated once its simulation has run.";
        trace("Datafit ERROR: experiment %d has no simulated times to fit\n", e->id);
        return 0;
    }
    if (w.begin < 0) {
        w.begin = 0.0;
        w.end = data->cols > 0 ? data->time[data->cols - 1] : 0.0;
    }
    bool endOfExperiment = true;
    int domain = e->mixstepDomain;
    if (domain >= 0) {
        if (domain >= e->mixstepCount) {
            // A stored domain beyond the steps in use cannot limit anything.
            trace("Datafit ERROR: mixstep domain %d of experiment %d does not exist!\n", domain,
                  e->id);
            return 0;
        }
        double start, stepEnd, dilution;
        e->mixstepInfo(domain, start, stepEnd, dilution);
        w.begin = start;
        w.end = std::min(stepEnd, e->simulationDuration());
        endOfExperiment = e->mixstepCount == 1 || domain == e->mixstepCount - 1;
        if (e->viewInfo.getI("isEquilibrium", 0) && domain >= e->mixstepIndexForSeries) {
            e->eqMixstepInfo(domain, w.begin, w.end);
            endOfExperiment = true;
        }
    }
    w.t0 = std::max(w.begin, e->viewInfo.getD("fitTimeBegin", 0.0));
    double t1 = e->viewInfo.getD("fitTimeEnd", w.end);
    w.u = std::min(t1, w.end);
    w.includeEnd = endOfExperiment || t1 < w.end;
    return 1;
}

// Step 6: every consecutive pair of the run follows the direction of the first pair
// that differs; increasing runs may repeat a time, decreasing ones may not.
bool timesMonotonic(const KineticTrace* t, int first, int n) {
    if (n <= 2) return true;
    bool increasing = false;
    for (int c = first + 1; c < first + n; c++) {
        if (t->time[c] != t->time[c - 1]) {
            increasing = t->time[c - 1] < t->time[c];
            break;
        }
    }
    for (int c = first + 1; c < first + n; c++) {
        bool ok = increasing ? t->time[c] >= t->time[c - 1] : t->time[c] < t->time[c - 1];
        if (!ok) return false;
    }
    return true;
}

// The refusal of point c of t, row r, whose time, value or sigma is no number.
bool refuseNonFinite(KineticExperiment* e, KineticTrace* t, int c, int r) {
    long k = (long)c * t->rows + r;
    char where[160];
    snprintf(where, sizeof where, "point %d (t = %g) holds %g%s", c + 1, t->time[c], t->data[k],
             t->sigma && !std::isfinite(t->sigma[k]) ? " with a sigma that is no finite number" : "");
    std::string name = t->attributes.getS("name", "");
    gFitSetupWhy = theExperiment(e) + " has data that is not a finite number: " +
                   (name.empty() ? std::string() : "in \"" + name + "\", ") + where +
                   ". Correct or remove the value and import the data again.";
    trace("Datafit ERROR: experiment %d: a point of its data is no finite number\n", e->id);
    return false;
}

bool finiteTimes(KineticExperiment* e, KineticTrace* t, int count) {
    for (int c = 0; c < count; c++)
        if (!std::isfinite(t->time[c])) return refuseNonFinite(e, t, c, 0);
    return true;
}

// Step 7: every compared point is a number. A value beyond the doubles (1e400 in a data
// file) reads as infinite and leaves the fit nothing it could decrease.
bool finiteRun(KineticExperiment* e, KineticTrace* t, int rowBegin, int rowEnd, int first, int n) {
    for (int c = first; c < first + n; c++) {
        for (int r = rowBegin; r < rowEnd; r++) {
            long k = (long)c * t->rows + r;
            if (!std::isfinite(t->time[c]) || !std::isfinite(t->data[k]) || (t->sigma && !std::isfinite(t->sigma[k])))
                return refuseNonFinite(e, t, c, r);
        }
    }
    return true;
}

}  // namespace

int fitExperimentIsSpectral(KineticExperiment* e) {
    if (!globalFit.properties.getI("fitSpectraTotal3D", 0)) return 0;
    if (!e->viewInfo.has("spectralData")) return 0;
    return e->isMaster() || !e->isEquilibriumOrPulseChase();
}

int fitDataContext::setupFitForExperiment(int type, KineticExperiment* e) {
    zassert(type == DT_SIMULATED || type == DT_EMPIRICAL);
    bool spectral = type == DT_EMPIRICAL && fitExperimentIsSpectral(e);
    nObservables = e->observableInstructions.count + (e->equilibriumExperiment ? e->reagentCount() : 0);
    int slots = std::min(nObservables, FDC_FITOBSERVABLES_MAX);
    int total = 0;
    for (int i = 0; i < slots; i++) {
        if (!observableFitEnabled[i]) continue;
        // Step 1: the trace.
        if (type == DT_SIMULATED) {
            // An observable added since the last simulation (one paused, or a mechanism that
            // does not compile) has no row of simulated values yet.
            if (e->traceOC.cols > 0 && i >= e->traceOC.rows) {
                gFitSetupWhy = theExperiment(e) + " has observables that have not been simulated yet: they can be "
                                                  "evaluated once its simulation has run.";
                trace("Datafit ERROR: observable %d of experiment %d is not in its simulation\n", i, e->id);
                return 0;
            }
            nPointsToFit[i] = e->traceOC.cols;
            dataTrace[i] = &e->traceOC;
            dataRow[i] = i;
        } else if (spectral) {
            spectralResiduals = nullptr;
            KineticTrace* d = projectData.getTraceFromId(e->viewInfo.getI("spectralData", -1));
            if (!d) {
                trace("Datafit ERROR: spectral data %d of experiment %d is not in the repository!\n",
                      e->viewInfo.getI("spectralData"), e->id);
                return 0;
            }
            dataTrace[i] = d;
            dataRow[i] = 0;
            firstPoint[i] = 0;
            nPointsToFit[i] = d->rows * d->cols;
        } else {
            KineticTrace* m = i < e->measured.count ? e->measured[(size_t)i] : nullptr;
            if (!m || m->cols < 1) {
                gFitSetupWhy = theExperiment(e) + " has no measured data for its observable " +
                               std::to_string(i + 1) + ", which is selected for the fit.";
                trace("Datafit ERROR: All observables selected for fit must have data!\n");
                return 0;
            }
            nPointsToFit[i] = m->cols;
            dataTrace[i] = m;
            dataRow[i] = 0;
        }
        FitWindow w;
        if (!computeWindow(type, e, dataTrace[i], w)) return 0;
        windowBegin = w.begin;
        windowEnd = w.end;
        // The whole spectral trace is one block that the spectral solve fills.
        if (spectral) {
            if (!finiteRun(e, dataTrace[i], 0, dataTrace[i]->rows, 0, dataTrace[i]->cols)) return 0;
            total += nPointsToFit[i];
            continue;
        }

        // Step 5: the points inside the window, which only times that are numbers can tell.
        KineticTrace* t = dataTrace[i];
        int count = nPointsToFit[i];
        if (type == DT_EMPIRICAL && !finiteTimes(e, t, count)) return 0;
        int first = count;
        for (int c = 0; c < count; c++) {
            if (t->time[c] >= w.t0 || onTime(t->time[c], w.t0)) {
                first = c;
                break;
            }
        }
        int end = count;
        for (int c = first; c < count; c++) {
            if (t->time[c] < w.u) continue;
            if (w.includeEnd && onTime(t->time[c], w.u)) continue;
            end = c;
            break;
        }
        firstPoint[i] = first;
        nPointsToFit[i] = end - first;
        if (nPointsToFit[i] <= 0) {
            gFitSetupWhy = theExperiment(e) + " has no data points in its fit window.";
            trace("DATAFIT Error: mixstep selection for datafit includes 0 datapoints!\n");
            return 0;
        }
        if (type == DT_EMPIRICAL && !finiteRun(e, t, dataRow[i], dataRow[i] + 1, first, nPointsToFit[i])) return 0;
        if (!timesMonotonic(t, first, nPointsToFit[i])) {
            trace("Datafit ERROR: data time is not monotonically increasing!\n");
            zMsgQueue("type=Kin_MessageBox msgText='%s' msgTitle='Fitting Error' errColor=1",
                      escapeQuotes(kNonMonotonicText, 1));
            return 0;
        }
        total += nPointsToFit[i];
    }
    return total;
}

int setupExpFitDataContexts(FitData& fd, int maxExperiments) {
    zassert(fd.fitFuncType > FT_NONE && "fd.fitFuncType > FT_NONE");
    zassert(fd.fitSystem);
    fd.contextsSetUp = 0;
    fd.nDataPointsToFit = 0;
    gFitSetupWhy.clear();
    // A record read from a file may name a data type there is none of: nothing to fit to.
    if (fd.typeOfDataToFit != DT_SIMULATED && fd.typeOfDataToFit != DT_EMPIRICAL) {
        trace("fit: the record's data type %d is neither simulated nor measured data; not set up\n",
              fd.typeOfDataToFit);
        return 0;
    }
    KineticSystem* s = fd.fitSystem;
    for (int i = 0; i < s->experiments.count && i < maxExperiments; i++) {
        KineticExperiment* e = s->experiments.vec[i];
        int n = e->fitContext.setupFitForExperiment(fd.typeOfDataToFit, e);
        // The experiment's simulations keep what the fit's data reading needs.
        e->viewInfo.putI("Kin_fitUseSLERP", fd.settings.useSLERP);
        if (n == 0 && !e->isEquilibriumOrPulseChase()) {
            if (gFitSetupWhy.empty()) gFitSetupWhy = theExperiment(e) + " has no data points to fit.";
            return 0;
        }
        e->viewInfo.putI("nDataPointsToFit", n);
        if (fd.jacSystem && i < fd.jacSystem->experiments.count)
            fd.jacSystem->experiments.vec[i]->viewInfo.putI("nDataPointsToFit", n);
        fd.nDataPointsToFit += n;
    }
    if (fd.paramTotal() == 0) initFitParams(fd);
    fd.contextsSetUp = 1;
    return fd.paramCount(-1, 0, 0);
}

const char* fitSetupRefusal() { return gFitSetupWhy.c_str(); }

void setupExperimentSpectralFit(FitData&) {}

// ---------------------------------------------------------------------------
// initFitParams
// ---------------------------------------------------------------------------

namespace {

// "Box": bounded fitting with levmar.
bool boxFit(const FitData& fd) { return fd.settings.levmarBox && fd.settings.whichFitter == 1; }

constraintType fittedConstraint(const FitData& fd) { return boxFit(fd) ? CT_BOUNDED : CT_NONNEGATIVE; }

// Guesses of the exponential and burst functions: terms per type 2 .. 8.
int guessTerms(int type) {
    static const int terms[] = {2, 3, 4, 5, 2, 3, 4};
    return type >= FT_EXP1 && type <= FT_BURST3 ? terms[type - FT_EXP1] : 1;
}

void add(FitData& fd, const char* name, double v, int paramType, constraintType ct) {
    fd.addParameter(name, v, paramType, ct);
}

// The empirical function's parameters, seeded from the slot's data.
int initEmpiricalParams(FitData& fd, fitDataContext& ctx) {
    int type = fd.fitFuncType;
    int slot = -1;
    for (int i = 0; i < FDC_FITOBSERVABLES_MAX && slot < 0; i++)
        if (ctx.observableFitEnabled[i]) slot = i;
    fd.clearParams();
    if (slot < 0 || !ctx.dataTrace[slot] || ctx.nPointsToFit[slot] < 1) {
        trace("Datafit ERROR: no observable with data is selected for the fit!\n");
        return 0;
    }
    KineticTrace* t = ctx.dataTrace[slot];
    int row = ctx.dataRow[slot];
    int first = ctx.firstPoint[slot], last = first + ctx.nPointsToFit[slot] - 1;
    zassert(first >= 0 && last < t->cols && row >= 0 && row < t->rows);
    double y0 = t->data[(size_t)first * t->rows + row];
    double y1 = t->data[(size_t)last * t->rows + row];

    int k = guessTerms(type);
    std::vector<double> rates((size_t)k, 0.0), amps((size_t)k, 0.0);
    if (type >= FT_LINEAR && type <= FT_BURST3) {
        // VectorN frees nothing by itself.
        VectorN r, a;
        r.alloc(k);
        a.alloc(k);
        r.fill(0.0);
        a.fill(0.0);
        guessInitialParams(type, t, first, last, row, r, a, fd.settings);
        for (int i = 0; i < k; i++) {
            rates[(size_t)i] = r[i];
            amps[(size_t)i] = a[i];
        }
        r.destroy();
        a.destroy();
    }
    double kd = type >= FT_HYPERBOLA && type <= FT_QUADRATIC ? guessKdHyperbola(t, row, first, last) : 0;

    char name[PARAMNAME_MAXLEN];
    int nExp = 0;
    bool slope = false;
    getNumExponentials(type, &nExp, &slope);
    switch (type) {
    case FT_LINEAR:
        add(fd, "b", rates[0], 1, CT_FREE);
        add(fd, "a0", amps[0], 0, CT_FREE);
        break;
    case FT_EXP1: case FT_EXP2: case FT_EXP3: case FT_EXP4:
    case FT_BURST1: case FT_BURST2: case FT_BURST3:
        for (int j = 0; j < nExp; j++) {
            snprintf(name, sizeof name, "a%d", j + 1);
            add(fd, name, amps[j], 0, CT_FREE);
            snprintf(name, sizeof name, "b%d", j + 1);
            add(fd, name, rates[j], 1, CT_NONNEGATIVE);
        }
        if (slope) {
            snprintf(name, sizeof name, "b%d", nExp + 1);
            add(fd, name, rates[nExp], 1, CT_FREE);
        }
        add(fd, "a0", amps[nExp], 0, CT_FREE);
        break;
    case FT_POLY:
        for (int j = 1; j <= fitPolynomialDegree(fd.settings.polynomialDegree); j++) {
            snprintf(name, sizeof name, "a%d", j);
            add(fd, name, 1.0, 0, CT_FREE);
        }
        add(fd, "a0", y0, 0, CT_FREE);
        break;
    case FT_HYPERBOLA:
        add(fd, "a", y1 - y0, 0, CT_FREE);
        add(fd, "Kd", kd, 1, CT_NONNEGATIVE);
        add(fd, "a0", y0, 0, CT_FREE);
        break;
    case FT_MM:
        add(fd, "kcat", y1 - y0, 1, CT_NONNEGATIVE);
        add(fd, "Km", kd, 1, CT_NONNEGATIVE);
        break;
    case FT_MM2:
        add(fd, "kon", kd, 1, CT_NONNEGATIVE);
        add(fd, "kcat", y1 - y0, 1, CT_NONNEGATIVE);
        break;
    case FT_QUADRATIC:
        add(fd, "a", y1 - y0, 0, CT_FREE);
        add(fd, "Kd", kd / 2, 1, CT_NONNEGATIVE);
        add(fd, "E", kd, 1, CT_NONNEGATIVE);
        add(fd, "a0", y0, 0, CT_FREE);
        break;
    case FT_HILL:
        add(fd, "a", y1 - y0, 0, CT_FREE);
        add(fd, "K", 1.0, 1, CT_NONNEGATIVE);
        add(fd, "n", 2.0, 0, CT_FREE);
        add(fd, "a0", y0, 0, CT_FREE);
        break;
    case FT_2SBINDING: case FT_3SBINDING: case FT_4SBINDING:
        add(fd, "a", y1 - y0, 0, CT_FREE);
        for (int j = 1; j <= type - FT_2SBINDING + 2; j++) {
            snprintf(name, sizeof name, "K%d", j);
            add(fd, name, 1.0, 1, CT_NONNEGATIVE);
        }
        add(fd, "a0", y0, 0, CT_FREE);
        break;
    default: zassert(false); break;
    }
    return fd.paramCount(-1, 0, 0);
}

void addRateConstants(FitData& fd, KineticSystem& s) {
    for (KPI& p : s.paramInfo) {
        if (p.type != KPI::PI_REACTION_RATE) continue;
        constraintType ct = p.group == 1 ? CT_FIXED : fittedConstraint(fd);
        trace("!!! Adding parameter %s - value %f - contraint type %d, group %d\n", p.name, p.value,
              (int)ct, p.group);
        add(fd, p.name, p.value, 1, ct);
    }
}

// Only the first kind of condition a rate depends on gets a fitted coefficient.
void addRateCoefficients(FitData& fd, KineticSystem& s) {
    int rates = 0;
    for (KPI& p : s.paramInfo) rates += p.type == KPI::PI_REACTION_RATE;
    for (int j = 0; j < rates; j++) {
        for (int kind = 0; kind < 4; kind++) {
            int coefType = KineticSystem::rateDependCoefTypes[kind];
            if (!s.isRateDependent(j, coefType, 0)) continue;
            KPI* pair = s.paramGetRateCoefs(j, coefType);
            zassert(pair && "kpi");
            KPI* c = pair + 1;
            constraintType ct = c->group == 1                         ? CT_FIXED
                                : coefType == KPI::PI_SOLVENTCONC_COEF ? CT_FREE
                                                                       : fittedConstraint(fd);
            add(fd, c->name, c->value, 3 + kind, ct);
            break;
        }
    }
}

void addObservableConstants(FitData& fd, KineticSystem& s) {
    ZRegExp svd("svd_\\d+");
    ZRegExp offset("offset_(\\d+)[a-z]");
    for (KPI& p : s.paramInfo) {
        if (p.type != KPI::PI_OBS_CONST) continue;
        constraintType ct;
        if (!p.fitFlag || svd.test(p.name))
            ct = CT_FIXED;
        else if (offset.test(p.name))
            ct = boxFit(fd) ? CT_BOUNDED : CT_FREE;
        else
            ct = fittedConstraint(fd);
        add(fd, p.name, p.value, 2, ct);
    }
}

// Parameter records hold names of at most PARAMNAME_MAXLEN - 1 characters (project files
// store them so): a species whose starting-concentration name is longer is left out
// of the fit, and the fit's result says so.
void noteNotFitted(std::string& warning, const char* species) {
    std::string line = std::string("Not fitted: the starting concentration of '") + species +
                       "', whose name is too long for a fit parameter.";
    if (warning.find(line) != std::string::npos) return;
    if (!warning.empty()) warning += "\n";
    warning += line;
}

// The starting concentrations of every series; members whose concentration does not
// vary across the series follow the master's.
void addSeriesConcentrations(FitData& fd, KineticSystem& s) {
    std::string warning;
    double pct = fd.settings.concentrationBoundaryPercent;
    // One pass over the experiments and the table's index, not one scan of each per experiment.
    KineticSeriesIndex series(s);
    for (int mi = 0; mi < s.experiments.count; mi++) {
        KineticExperiment* master = s.experiments.vec[mi];
        if (!master->isMaster()) continue;
        v2::ZTLVec<KineticExperiment*> members;
        series.members(master, members);
        for (int q = 0; q < (int)members.count; q++) {
            KineticExperiment* x = members[(size_t)q];
            if (!x) continue;
            int xi = series.indexOf(x);
            for (int m = 0; m < x->mixstepCount && m < MAX_MIX_STEPS; m++) {
                const std::vector<int>* records = s.paramInfo.positions(KPI::PI_INIT_COND, xi, m);
                for (size_t r = 0; records && r < records->size(); r++) {
                    KPI& p = s.paramInfo[(size_t)(*records)[r]];
                    std::string name = fitInitCondParamName(p.name, x->id, x->mixsteps[m].id);
                    if (!fitParamNameFits(name.c_str(), "reagent", p.name)) {
                        noteNotFitted(warning, p.name);
                        continue;
                    }
                    if (q > 0 && !master->seriesParamVaries(KPI::PI_INIT_COND, m, p.reagent)) {
                        std::string mname = fitInitCondParamName(p.name, master->id, master->mixsteps[m].id);
                        ParamInfo* pm = fd.paramByName(mname.c_str());
                        // The master's name, with its own ids, may be the one too long.
                        if (!pm) {
                            noteNotFitted(warning, p.name);
                            continue;
                        }
                        if (pm->constraint != CT_FIXED) {
                            add(fd, name.c_str(), p.value, 7, CT_RATIO);
                            ParamInfo* pi = fd.paramByName(name.c_str());
                            zassert(pi && "pi");
                            snprintf(pi->ratioMasterParamName, PARAMNAME_MAXLEN, "%s", mname.c_str());
                            pi->ratio = 1.0;
                        }
                    } else {
                        add(fd, name.c_str(), p.value, 7, p.fitFlag ? fittedConstraint(fd) : CT_FIXED);
                    }
                    fd.properties.putD((name + "L").c_str(), p.value * (1 - pct / 100));
                    fd.properties.putD((name + "U").c_str(), p.value * (1 + pct / 100));
                }
            }
        }
    }
    fd.properties.putS("fitWarning", warning.empty() ? nullptr : warning.c_str());
}

}  // namespace

int initFitParams(FitData& fd) {
    zassert(fd.fitSystem && fd.fitSystem->experiments.count > 0);
    KineticExperiment* first = fd.fitSystem->experiments.vec[0];
    if (fd.fitFuncType > FT_NONE && fd.fitFuncType < FT_MODEL)
        return initEmpiricalParams(fd, first->fitContext);
    zassert(fd.fitFuncType == FT_MODEL && "false");
    fd.clearParams();
    KineticSystem& s = first->system ? *first->system : *fd.fitSystem;
    addRateConstants(fd, s);
    addRateCoefficients(fd, s);
    fd.setupParamRatioConstraintsFromSystem(s);
    addObservableConstants(fd, s);
    addSeriesConcentrations(fd, s);
    return fd.paramCount(-1, 0, 0);
}
