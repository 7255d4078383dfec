// kin_exp_equilibrium.cpp: equilibrium titrations and pulse-chase experiments, whose
// slaves compute derived points into their master's simulated observables, and the
// titration profile that redistributes the titration points.
#include "kin_exp.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "kineticbase_vm.h"
#include "pmutex.h"
#include "zintegrator.h"
#include "ztime.h"
#include "ztrace.h"

namespace {

typedef KineticParameterInfo KPI;

// Attribute of a titration master's traceOC: how many leading columns are its own.
const char* const kOwnColumnsKey = "eqOwnColumns";

// The titrant named "pH" is given as hydrogen-ion concentration in micromolar.
double pHOf(double micromolar) {
    return -log10(micromolar / 1000000.0);
}

// The profile's path comes from a project file and is opened while the project is read:
// only a regular file is read, so a FIFO or a device cannot hold the open up.
FILE* openRegularFile(const char* path) {
    int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        trace("ERROR: the titration profile %s is not a regular file\n", path);
        close(fd);
        return nullptr;
    }
    FILE* f = fdopen(fd, "r");
    if (!f) close(fd);
    return f;
}

// Moves the experiment (and its master) from simulating to simulated: the master's new
// curve is whole, and the former one is no longer needed.
void finishStates(KineticExperiment* e, KineticExperiment* master) {
    if (TevrolExperiment* m = dynamic_cast<TevrolExperiment*>(master)) m->settleFormerObservables(0);
    PMutexLock lock(e->system->simulationStateMutex);
    if (e->simState == SIM_SIMULATING) {
        e->simState = SIM_SIMULATED;
        master->simState = SIM_SIMULATED;
    }
}

// A run that ends before its last point leaves the master's former curve, not a part of
// the new one.
void restoreFormer(KineticExperiment* master) {
    if (TevrolExperiment* m = dynamic_cast<TevrolExperiment*>(master)) m->settleFormerObservables(1);
}

// A run with nothing to simulate (no observables, no master, no points) is over at once:
// the experiment must not stay "simulating", or the window never idles.
void finishNothing(KineticExperiment* e) {
    PMutexLock lock(e->system->simulationStateMutex);
    if (e->simState == SIM_SIMULATING) e->simState = SIM_SIMULATED;
}

// A stopped run is no result: the experiment takes the state its runner gave stopped runs.
void cancelStates(KineticExperiment* e, int point) {
    trace("Titration of experiment %d cancelled at point %d\n", e->id, point);
    PMutexLock lock(e->system->simulationStateMutex);
    if (e->simState == SIM_SIMULATING) e->simState = e->system->stoppedSimState;
}

// A long run that another thread waits behind ends between its points, so a save or an
// edit is not held up for the whole run; it needs simulating again. Returns 1 when it ends.
int givesWay(KineticExperiment* e, const char* what, int point) {
    KineticSystem* s = e->system;
    if (!s->structureWanted()) return 0;
    trace("%s of experiment %d gave way to waiting work at point %d; it runs again after it\n", what, e->id, point);
    s->runYielded = 1;
    PMutexLock lock(s->simulationStateMutex);
    if (e->simState == SIM_SIMULATING) e->simState = SIM_NEEDS;
    return 1;
}

// The initial concentrations of the experiment at list index for step m.
std::vector<double> initialConcentrations(KineticSystem* s, int index, int m) {
    int n = 0;
    double* v = s->paramGetVector(KPI::PI_INIT_COND, &n, index, m);
    std::vector<double> out((size_t)s->reagentCount(), 0.0);
    for (int i = 0; i < n && i < (int)out.size(); i++) out[(size_t)i] = v[i];
    free(v);
    return out;
}

// The slave's observables at the end of its trace: the expressions, then in an
// equilibrium experiment one row per reagent. The core's plain run evaluates no
// observables of an experiment marked as a titration; this one does, leaving the marks
// alone, since the window reads them (its slot count) while the titration runs.
void computeSlaveObservables(KineticExperiment* e, double* P) {
    PMutexLock lock(e->traceMutex);
    e->traceC.polyFit();
    e->computeOCOfTitrationPoint(P);
}

// Slot r of the slave's final observables.
double slaveSlotValue(TevrolExperiment* e, int r) {
    int n = e->observableInstructions.count;
    if (r < n) return e->traceOC.cols > 0 && r < e->traceOC.rows ? e->traceOC.getLastColPtr()[r] : 0.0;
    int reagent = r - n;
    return e->traceC.cols > 0 && reagent < e->traceC.rows ? e->traceC.getLastColPtr()[reagent] : 0.0;
}

// Integrates from ic over [start, end] on a fresh integrator into the experiment's traceC.
int integrateInto(KineticExperiment* e, KineticVMCodeD* code, double* P, double tol, std::vector<double>& ic,
                  double start, double end, int* held) {
    KineticIntegrator ki(KI_ROSENBROCK_STIFFLY_STABLE, code, tol, tol, nullptr);
    std::vector<double> c0(ic);
    c0.resize((size_t)code->R + (size_t)code->X + 1, 0.0);
    ki.integrateD(c0.data(), P, end, start, 0.0, held);
    int ok = ki.integrator && (ki.integrator->status == ZINTEGRATOR_END || ki.integrator->status == ZINTEGRATOR_OK);
    PMutexLock lock(e->traceMutex);
    e->traceC.stealOwnershipFrom(ki.traceC);
    e->traceG.setCount(0);
    return ok;
}

// Leaves the master's own leading columns in its observable trace (none when the series
// step is the first or the rows changed) with room for extra more; returns their count.
// The caller holds the master's trace lock.
int keepOwnColumns(KineticTrace& oc, int slots, int s, int extra) {
    if (s == 0 || oc.rows != slots) {
        oc.clear();
        oc.init(slots, std::max(extra, 1), 0, 0);
        oc.cols = 0;
        oc.attributes.putI(kOwnColumnsKey, 0);
    } else {
        // Only the master's own columns stay: a slave run without a master run in
        // between would otherwise append its points again and again.
        oc.cols = std::min(oc.cols, oc.attributes.getI(kOwnColumnsKey, oc.cols));
        oc.attributes.putI(kOwnColumnsKey, oc.cols);
        oc.growColsAlloced(oc.cols + extra, 0);
    }
    return oc.cols;
}

// The titration's columns, computed apart and put into the master's trace whole, under
// its lock: the window draws, ranges and sums the master's trace while the points are
// computed, and must see either the former result or the new one.
struct TitrationColumns {
    int slots = 0;
    std::vector<double> times;
    std::vector<double> values;  // slots per column

    TitrationColumns(int slotCount, int n)
        : slots(slotCount), times((size_t)n, 0.0), values((size_t)n * (size_t)slotCount, 0.0) {}
    int count() const { return (int)times.size(); }
    double* column(int c) { return values.data() + (size_t)c * (size_t)slots; }

    // With done, the master's trace takes the columns after its own; else it keeps only its
    // own (a stopped run is no result).
    void publish(KineticExperiment* master, int s, int done) {
        PMutexLock lock(master->traceMutex);
        KineticTrace& oc = master->traceOC;
        int n = done ? count() : 0;
        int own = keepOwnColumns(oc, slots, s, n);
        oc.cols = own + n;
        for (int c = 0; c < n; c++) {
            oc.time[own + c] = times[(size_t)c];
            memcpy(oc.getColPtr(own + c), column(c), sizeof(double) * (size_t)slots);
        }
        oc.touch();
    }
};

double tolerance(KineticExperiment* e) {
    return std::min(1e-4, 1000.0 * e->viewInfo.getD("integratorErrorTolerance", 1e-8));
}

}  // namespace

// ---------------------------------------------------------------------------
// Former observables
// ---------------------------------------------------------------------------

void TevrolExperiment::keepFormerObservables() {
    if (formerObservables) return;
    std::unique_ptr<KineticTrace> kept(new KineticTrace);
    PMutexLock lock(traceMutex);
    kept->copy(traceOC);
    formerObservables = std::move(kept);
}

void TevrolExperiment::settleFormerObservables(int restore) {
    if (!formerObservables) return;
    std::unique_ptr<KineticTrace> kept = std::move(formerObservables);
    if (!restore) return;
    PMutexLock lock(traceMutex);
    traceOC.copy(*kept);
}

void experimentsSettleFormerObservables(KineticSystem& system, int restore) {
    for (int i = 0; i < system.experiments.count; i++)
        if (TevrolExperiment* e = dynamic_cast<TevrolExperiment*>(system.experiments.vec[i]))
            e->settleFormerObservables(restore);
}

// ---------------------------------------------------------------------------
// Titration points and profile
// ---------------------------------------------------------------------------

double TevrolExperiment::getTitrationProfileLERP(double lo, double hi, double x) {
    KineticTrace& p = titrationProfile;
    double u = (x - lo) / (hi - lo);
    double y = 0.0;
    if (p.cols > 0) {
        y = p.data[(long)(p.cols - 1) * p.rows];
        for (int c = 0; c + 1 < p.cols; c++) {
            double x0 = p.time[c], x1 = p.time[c + 1];
            if (u > x1) continue;
            double y0 = p.data[(long)c * p.rows], y1 = p.data[(long)(c + 1) * p.rows];
            // Before the first point the profile starts at its first value.
            y = (u <= x0 || x1 == x0) ? y0 : y0 + (y1 - y0) * (u - x0) / (x1 - x0);
            break;
        }
    }
    return lo + (hi - lo) * y;
}

int TevrolExperiment::getTitrationPoints(KineticExperiment* master, std::vector<double>& amounts,
                                         std::vector<double>& xs) {
    amounts.clear();
    xs.clear();
    double a = master->viewInfo.getD("eqStart", 0.0);
    double e = master->viewInfo.getD("eqEnd", 0.0);
    int N = master->viewInfo.getI("eqSteps", 0);
    if (!kineticTitrationPointsValid(N)) {
        trace("ERROR: the titration has %d points (\"eqSteps\"); from 0 to %d are allowed\n", N,
              KIN_TITRATION_POINTS_MAX);
        return 0;
    }
    if (N < 3) N = 2;
    int logSpacing = master->viewInfo.getI("eqStepsExp", 0);
    if (logSpacing && a == 0.0) a = pow(10.0, master->viewInfo.getD("minLogscaleExponentX", -3.0));
    int ph = seriesReagentIsPH();
    if ((ph || logSpacing) && !(a > 0.0 && e > 0.0)) {
        trace("ERROR: the titration from %g to %g needs amounts above 0 for %s spacing\n", a, e,
              ph ? "pH" : "logarithmic");
        return 0;
    }
    if (ph) {
        double a2 = pHOf(e), e2 = pHOf(a);
        a = a2;
        e = e2;
    }
    if (logSpacing) {
        a = log10(a);
        e = log10(e);
    }
    int profile = master->titrationProfile.cols > 0 && master->viewInfo.getI("useTitrationProfile", 0);
    if (profile && e == a) {
        trace("ERROR: the titration profile cannot map a titration whose first and last amounts are equal\n");
        return 0;
    }
    TevrolExperiment* tm = dynamic_cast<TevrolExperiment*>(master);
    double hi = std::max(a, e);
    double step = (e - a) / (N - 1);
    for (int k = 0; k < N; k++) {
        double v = std::min(a + k * step, hi);
        if (profile && tm) v = tm->getTitrationProfileLERP(a, e, v);
        if (logSpacing) v = pow(10.0, v);
        if (ph) v = pow(10.0, -v) * 1000000.0;
        amounts.push_back(v);
        xs.push_back(ph ? pHOf(v) : v);
    }
    return 1;
}

int TevrolExperiment::loadTitrationProfile(char* path) {
    auto refuse = [&](const char* why) {
        titrationProfileRefusal = why;
        trace("ERROR: the titration profile %s %s\n", path ? path : "", why);
        return 0;
    };
    FILE* f = path ? openRegularFile(path) : nullptr;
    if (!f) return refuse("cannot be opened as a regular file");
    std::vector<std::pair<double, double>> points;
    double x, y;
    int finite = 1;
    while (finite && fscanf(f, "%lf %lf", &x, &y) == 2) {
        finite = std::isfinite(x) && std::isfinite(y);
        points.push_back({x, y});
    }
    fclose(f);
    if (points.empty()) return refuse("holds no pair of numbers");
    // One such point would turn every mapped titration point into NaN.
    if (!finite) return refuse("holds a point that is not a finite number");
    // The mapping walks the points by rising x.
    std::stable_sort(points.begin(), points.end(),
                     [](const std::pair<double, double>& a, const std::pair<double, double>& b) {
                         return a.first < b.first;
                     });
    std::vector<double> xs, ys;
    for (auto& p : points) {
        xs.push_back(p.first);
        ys.push_back(p.second);
    }
    auto xr = std::minmax_element(xs.begin(), xs.end());
    auto yr = std::minmax_element(ys.begin(), ys.end());
    double xmin = *xr.first, xspan = *xr.second - xmin;
    double ymin = *yr.first, yspan = *yr.second - ymin;
    // A span beyond the largest double would turn the normalised points into NaN.
    if (!(xspan > 0.0) || !(yspan > 0.0) || !std::isfinite(xspan) || !std::isfinite(yspan))
        return refuse("is a single point or flat; it needs a span in x and y");
    titrationProfile.clear();
    titrationProfile.init(1, std::max(1024, (int)xs.size()), 0, 0);
    for (size_t i = 0; i < xs.size(); i++) {
        double v = (ys[i] - ymin) / yspan;
        titrationProfile.add((xs[i] - xmin) / xspan, &v, nullptr, nullptr);
    }
    std::string name = attributeName();
    titrationProfile.attributes.putS("optime", ("Exp" + name + " " + zTimeGetLocalTimeString()).c_str());
    titrationProfile.attributes.putS("source", path);
    titrationProfile.attributes.putS("name", "TP");
    titrationProfileRefusal.clear();
    return 1;
}

std::string TevrolExperiment::attributeName() {
    char buf[256];
    int len = sizeof buf;
    std::string name = viewInfo.getS("name", "Experiment ", buf, &len);
    // Names given by the renaming start with "Experiment "; a shorter one is used whole.
    return name.size() > 11 ? name.substr(11) : std::string();
}

// ---------------------------------------------------------------------------
// Equilibrium titration
// ---------------------------------------------------------------------------

void TevrolExperiment::simulateEquilibriumTevrol(KineticVMCodeD* code, double* P) {
    int slots = slotCount();
    if (slots == 0) {
        finishNothing(this);
        return;
    }
    if (isMaster()) {
        keepFormerObservables();
        if (mixstepIndexForSeries > 0) KineticExperiment::simulate(code, P, -1);
        // The core evaluates no observables of a titration master: its observable trace
        // holds only what its slave computes, so an earlier run's points go now.
        {
            PMutexLock lock(traceMutex);
            traceOC.cols = 0;
            traceOC.attributes.putI(kOwnColumnsKey, 0);
        }
        // A master run alone (its slave not requested) has nothing more to wait for.
        finishNothing(this);
        return;
    }
    KineticExperiment* master = system->getExperimentById(slaveToExperimentId);
    if (!master) {
        trace("ERROR: the titration experiment %d has no master\n", id);
        finishNothing(this);
        return;
    }
    int masterIndex = master->getExperimentIndex();
    std::vector<double> amounts, xs;
    if (!getTitrationPoints(master, amounts, xs)) {
        finishNothing(this);
        return;
    }
    int N = (int)amounts.size();
    int s = std::max(0, mixstepIndexForSeries);
    int R = system->reagentCount();
    int titrant = reagentIndexForSeries;
    double tol = tolerance(this);
    ZMat fixedM;
    int anyHeld = getReagentFixedMatrix(fixedM, system->fixedReagentFlags);
    std::vector<int> held((size_t)R + 1, 0);
    for (int k = 0; k < R && anyHeld; k++) held[(size_t)k] = fixedM.getI(k, s);

    int steps = std::min(mixstepCount, master->mixstepCount);
    // A run of the slave alone replaces the curve too.
    if (TevrolExperiment* m = dynamic_cast<TevrolExperiment*>(master)) m->keepFormerObservables();
    TitrationColumns points(slots, N * std::max(0, steps - s));
    int incremental = master->viewInfo.getI("incrementalTitration", 0);
    std::vector<double> pre((size_t)R, 0.0), saved((size_t)R, 0.0);
    if (s > 0 && master->traceC.cols > 0) {
        for (int i = 0; i < R && i < master->traceC.rows; i++) pre[(size_t)i] = master->traceC.getLastColPtr()[i];
    }
    double prev = 0.0;
    for (int k = 0; k < N; k++) {
        // Each point's integrator stops within a step; the points left are not begun.
        int cancelled = kineticCancelled();
        if (cancelled || givesWay(this, "Titration", k)) {
            points.publish(master, s, 0);
            restoreFormer(master);
            if (cancelled) cancelStates(this, k);
            return;
        }
        double v = amounts[(size_t)k];
        for (int m = s; m < steps; m++) {
            double start, end, dilution, eqStart, eqEnd;
            master->mixstepInfo(m, start, end, dilution);
            master->eqMixstepInfo(m, eqStart, eqEnd);
            std::vector<double> ic((size_t)R, 0.0);
            if (m == s && incremental && k > 0) {
                ic = saved;
                if (titrant >= 0) ic[(size_t)titrant] += v - prev;
            } else {
                std::vector<double> src = pre;
                if (m > s && traceC.cols > 0)
                    for (int i = 0; i < R; i++) src[(size_t)i] = traceC.getLastColPtr()[i];
                std::vector<double> ics = initialConcentrations(system, masterIndex, m);
                if (m == s && titrant >= 0) ics[(size_t)titrant] = v;
                for (int i = 0; i < R; i++) ic[(size_t)i] = src[(size_t)i] * dilution + ics[(size_t)i];
            }
            if (!integrateInto(this, code, P, tol, ic, start, end, anyHeld ? held.data() : nullptr))
                trace("ERROR: the titration point %d of experiment %d did not integrate to its end\n", k, id);
            computeSlaveObservables(this, P);
            int col = k + (m - s) * N;
            points.times[(size_t)col] = eqStart + xs[(size_t)k];
            for (int r = 0; r < slots; r++) points.column(col)[r] = slaveSlotValue(this, r);
            if (incremental && m == s) {
                for (int i = 0; i < R && traceC.cols > 0; i++) saved[(size_t)i] = traceC.getLastColPtr()[i];
                prev = v;
            }
        }
    }
    points.publish(master, s, 1);
    finishStates(this, master);
}

// ---------------------------------------------------------------------------
// Pulse-chase
// ---------------------------------------------------------------------------

void TevrolExperiment::simulatePulseChaseTevrol(KineticVMCodeD* code, double* P) {
    if (isMaster()) {
        keepFormerObservables();
        KineticExperiment::simulate(code, P, -1);
        // The slave overwrites the chased rows, so derivatives and smoothing fits of the
        // pulse alone would describe the wrong curve.
        PMutexLock lock(traceMutex);
        for (KineticTrace* t : {&traceC, &traceOC}) {
            if (!t->derivs) continue;
            free(t->derivs);
            t->derivs = nullptr;
            t->polyMat.clear();
        }
        return;
    }
    if (slotCount() == 0) {
        finishNothing(this);
        return;
    }
    KineticExperiment* master = system->getExperimentById(slaveToExperimentId);
    if (!master) {
        trace("ERROR: the pulse-chase experiment %d has no master\n", id);
        finishNothing(this);
        return;
    }
    int L = mixstepCount - 1;
    if (L < 0 || L >= master->mixstepCount) {
        finishNothing(this);
        return;
    }
    double start, end, dilution;
    master->mixstepInfo(L, start, end, dilution);
    int R = system->reagentCount();
    std::vector<double> ics = initialConcentrations(system, master->getExperimentIndex(), L);
    double tol = tolerance(this);
    KineticTrace& moc = master->traceOC;
    KineticTrace& mc = master->traceC;
    std::vector<int> chased;
    for (int r = 0; r < moc.rows && r < master->observableInstructions.count; r++) {
        const char* text = master->observableInstructions.vec[r];
        if (text && text[0] == '>') chased.push_back(r);
    }
    // The chased rows are computed apart and put into the master's trace under its lock,
    // as far as the run got: the window draws that trace meanwhile.
    std::vector<double> chasedValues;
    auto publish = [&](int columns) {
        PMutexLock lock(master->traceMutex);
        for (int col = 0; col < columns; col++)
            for (size_t j = 0; j < chased.size(); j++)
                moc.getColPtr(col)[chased[j]] = chasedValues[(size_t)col * chased.size() + j];
        moc.touch();
    };
    // Column col's chased rows take the slave's last values (a row the slave lacks keeps its own).
    auto keepLast = [&](int col) {
        for (int r : chased)
            chasedValues.push_back(r < traceOC.rows && traceOC.cols > 0 ? traceOC.getLastColPtr()[r]
                                                                        : moc.getColPtr(col)[r]);
    };
    int c = 0;
    if (TevrolExperiment* m = dynamic_cast<TevrolExperiment*>(master)) m->keepFormerObservables();
    // A column past the end of the pulse trace has no pulse state to chase from.
    for (; c < moc.cols && c < mc.cols && mc.time[c] < start; c++) {
        if (kineticCancelled()) {
            publish(c);
            restoreFormer(master);
            cancelStates(this, c);
            return;
        }
        if (givesWay(this, "Pulse-chase", c)) {
            publish(c);
            restoreFormer(master);
            return;
        }
        std::vector<double> ic((size_t)R, 0.0);
        for (int i = 0; i < R && i < mc.rows; i++) ic[(size_t)i] = mc.getColPtr(c)[i] * dilution + ics[(size_t)i];
        if (!integrateInto(this, code, P, tol, ic, start, end, nullptr))
            trace("ERROR: the chase of column %d of experiment %d did not integrate to its end\n", c, id);
        computeSlaveObservables(this, P);
        keepLast(c);
    }
    for (; c < moc.cols; c++) keepLast(c);
    publish(c);
    finishStates(this, master);
}
