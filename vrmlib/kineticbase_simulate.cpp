// Simulation driver: experiments integrated mixing step by mixing step with the
// compiled rate code, then their observables evaluated.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "kineticbase_vm.h"
#include "zintegrator.h"
#include "zplatform.h"
#include "zsparselu.h"
#include "ztrace.h"

typedef KineticParameterInfo KPI;

// ---------------------------------------------------------------------------
// Dense or sparse stage matrices
// ---------------------------------------------------------------------------

static std::atomic<int> linearAlgebraMode(KIN_LINALG_AUTO);

// A step factors the stage matrix once and solves with it six times.
static const int kStageSolvesPerStep = 6;

void kineticSetLinearAlgebra(int mode) {
    zassert(mode == KIN_LINALG_AUTO || mode == KIN_LINALG_DENSE || mode == KIN_LINALG_SPARSE);
    linearAlgebraMode.store(mode);
}

int kineticGetLinearAlgebra() {
    return linearAlgebraMode.load();
}

int kineticUsesSparse(KineticVMCodeD* vmd) {
    if (!vmd || !vmd->jacPattern) return 0;
    int mode = linearAlgebraMode.load();
    if (mode != KIN_LINALG_AUTO) return mode == KIN_LINALG_SPARSE;
    return zSparseLUCheaperThanDense(vmd->jacPattern, kStageSolvesPerStep);
}

// ---------------------------------------------------------------------------
// Cancelling simulations
// ---------------------------------------------------------------------------

static thread_local ZCancelSignal threadCancel;
std::atomic<void (*)()> kineticStepObserver{nullptr};

void kineticSetThreadCancel(ZCancelSignal signal) {
    threadCancel = signal;
}

ZCancelSignal kineticThreadCancel() {
    return threadCancel;
}

int kineticCancelled() {
    return zCancelSignalled(threadCancel);
}

// ---------------------------------------------------------------------------
// What a simulation may cost
// ---------------------------------------------------------------------------

static std::atomic<long long> traceBudget(KIN_TRACE_BUDGET_DEFAULT);
// A trace's column count is an int; half its range leaves the doubling room to spare.
static const int kMostTracePoints = 1 << 30;
static thread_local long long threadSteps = 0;
static thread_local long long threadStepCeiling = 0;  // 0: no budget
static thread_local long long threadStepBudget = 0;   // the budget as it was set

long long kineticSetTraceBudget(long long bytes) {
    zassert(bytes > 0);
    return traceBudget.exchange(bytes);
}

long long kineticTraceBudget() {
    return traceBudget.load();
}

long long kineticThreadSteps() {
    return threadSteps;
}

void kineticSetThreadStepBudget(long long steps) {
    threadStepBudget = steps > 0 ? steps : 0;
    threadStepCeiling = steps > 0 ? threadSteps + steps : 0;
}

// Bytes in binary units, as the budget is set: "256 MiB".
static std::string budgetText(long long bytes) {
    const char* units[] = {"bytes", "KiB", "MiB", "GiB"};
    int u = 0;
    double v = (double)bytes;
    while (u < 3 && v >= 1024.0) {
        v /= 1024.0;
        u++;
    }
    char buf[64];
    snprintf(buf, sizeof buf, "%.4g %s", v, units[u]);
    return buf;
}

// The words of a run that passed a cost budget, or null for another failure; points is
// what the trace held when the next point did not fit.
static std::string overBudget(int status, long long points, int species) {
    if (status == KIN_TRACE_OVER_BUDGET) {
        return "its trace would pass the memory budget of " + budgetText(traceBudget.load()) + " (" +
               std::to_string(points) + " points of " + std::to_string(species) + " species)";
    }
    if (status == KIN_STEPS_OVER_BUDGET)
        return "the run passed its budget of " + std::to_string(threadStepBudget) + " integrator steps";
    return std::string();
}

// Bytes of a trace of points of rows values, with their time derivatives.
static long long traceBytes(long long points, int rows) {
    return points * (1 + 2 * (long long)rows) * (long long)sizeof(double);
}

// Bytes per point of a trace's smoothing: the coefficients of each row's interval (six
// for the quintic, two for the cubic) and one gap flag per interval.
static long long smoothingBytesPerPoint(int rows) {
    long long perInterval = Kin_simSmoothing3 ? 2 : 6;
    return perInterval * (long long)rows * (long long)sizeof(double) + 1;
}

// ---------------------------------------------------------------------------
// KineticIntegrator
// ---------------------------------------------------------------------------

KineticIntegrator::KineticIntegrator(int type, KineticVMCodeD* vmd_, double absTolFactor_, double relTol_,
                                     KineticVMCodeH* vmh_)
    : vmd(vmd_),
      vmh(vmh_),
      absTolFactor(absTolFactor_ == 0.0 ? 1e-7 : absTolFactor_),
      relTol(relTol_ == 0.0 ? 1e-7 : relTol_),
      integratorType(type),
      integrator(nullptr),
      sensitivityParam(-1),
      held(nullptr),
      bytesPerPointAfterRun(smoothingBytesPerPoint(vmd_ ? vmd_->R + vmd_->X : 0)) {}

KineticIntegrator::~KineticIntegrator() {
    delete integrator;
}

int KineticIntegrator::adapator_compute_D(double x, double* C, double* dCdt, void* user) {
    return ((KineticIntegrator*)user)->compute_D(x, C, dCdt);
}

int KineticIntegrator::adapator_compute_dD_dC(double x, double* C, double* J, double* dfdx, void* user) {
    return ((KineticIntegrator*)user)->compute_dD_dC(x, C, J, dfdx);
}

// A held reagent does not move inside a step either: its rate and its Jacobian
// row are zero, so the species it feeds see it constant, not only at the points.
int KineticIntegrator::compute_D(double, double* C, double* dCdt) {
    vmd->execute_D(C, dCdt);
    if (held) {
        for (int k = 0; k < vmd->R; k++)
            if (held[k]) dCdt[k] = 0.0;
    }
    return 0;
}

int KineticIntegrator::compute_dD_dC(double, double* C, double* J, double* dfdx) {
    vmd->execute_dD_dC(C, J);
    int n = vmd->R + vmd->X;
    if (held) {
        for (int k = 0; k < vmd->R; k++)
            if (held[k])
                for (int j = 0; j < n; j++) J[k + n * j] = 0.0;
    }
    // The rate equations do not depend on time.
    for (int i = 0; i < n; i++) dfdx[i] = 0.0;
    return 0;
}

int KineticIntegrator::adapator_compute_dD_dC_sparse(double x, double* C, double* values, double* dfdx, void* user) {
    return ((KineticIntegrator*)user)->compute_dD_dC_sparse(x, C, values, dfdx);
}

int KineticIntegrator::compute_dD_dC_sparse(double, double* C, double* values, double* dfdx) {
    vmd->execute_dD_dC_sparse(C, values);
    const ZSparseLUPattern* p = vmd->jacPattern;
    if (held) {
        for (int k = 0; k < p->nnz; k++)
            if (p->rowIndex[k] < vmd->R && held[p->rowIndex[k]]) values[k] = 0.0;
    }
    for (int i = 0; i < p->n; i++) dfdx[i] = 0.0;
    return 0;
}

double KineticIntegrator::time() {
    return integrator ? integrator->x : 0.0;
}

double* KineticIntegrator::state() {
    return integrator ? integrator->y : startC.data();
}

int KineticIntegrator::prepareD(double* C0, double* P, double t1, double t0) {
    zassert(vmd && vmd->isCompiled());
    zassert(nullptr != C0 && "nullptr != icC");
    zassert(nullptr != P && "nullptr != P");
    int R = vmd->R, n = vmd->R + vmd->X;
    startC.resize((size_t)n, 0.0);
    for (int i = 0; i < n; i++) startC[(size_t)i] = i < R ? C0[i] : 0.0;
    // The room set aside at the start counts against the budget as much as room grown later.
    if (t0 == 0.0 || traceC.rows != n)
        traceC.init(n, (int)std::max(1LL, std::min((long long)std::max(1024, expectedPoints), pointsWithinBudget())),
                    0, 0);
    vmd->regLoadP(P);
    scratch.resize((size_t)n, 0.0);
    vmd->execute_D(startC.data(), scratch.data());
    double maxC = 0.0;
    for (int i = 0; i < R; i++) maxC = std::max(maxC, C0[i]);
    delete integrator;
    integrator = nullptr;
    zassert(integratorType == KI_ROSENBROCK_STIFFLY_STABLE && "Unsupported integator type");
    double atol = std::max(2.220446049250313e-15, maxC * absTolFactor);
    integrator = new ZIntegratorRosenbrockStifflyStable(n, startC.data(), t0, t1, atol, relTol, (t1 - t0) / 1000.0, 0,
                                                        adapator_compute_D, adapator_compute_dD_dC, this);
    integrator->firstCall = 0;
    integrator->cancel = threadCancel;
    if (kineticUsesSparse(vmd)) integrator->useSparse(vmd->jacPattern, adapator_compute_dD_dC_sparse);
    memcpy(integrator->dydx, scratch.data(), (size_t)n * sizeof(double));
    held = nullptr;
    if (!roomForPoint()) return integrator->status = KIN_TRACE_OVER_BUDGET;
    traceC.add(t0, startC.data(), scratch.data(), nullptr);
    return 0;
}

// One accepted step; held reagents go back to their start values after it.
int KineticIntegrator::evolveHeld() {
    if (threadStepCeiling && threadSteps >= threadStepCeiling) return integrator->status = KIN_STEPS_OVER_BUDGET;
    int s = integrator->evolve();
    if (s == ZINTEGRATOR_OK) threadSteps++;
    if (void (*observer)() = kineticStepObserver.load(std::memory_order_relaxed)) observer();
    if (s == ZINTEGRATOR_OK && held) {
        for (int k = 0; k < vmd->R; k++)
            if (held[k]) integrator->y[k] = startC[(size_t)k];
    }
    return s;
}

// The most points a run may record: the trace and what the run makes of each point
// afterwards together within the memory budget.
long long KineticIntegrator::pointsWithinBudget() {
    long long perPoint = traceBytes(1, vmd->R + vmd->X) + bytesPerPointAfterRun;
    return std::min(traceBudget.load(std::memory_order_relaxed) / perPoint, (long long)kMostTracePoints);
}

// The trace grows by doubling, and while it grows it holds its old arrays beside the new
// ones; the last growth takes only the room the budget leaves, so that neither the
// growth nor the finished run with its smoothing passes the budget.
int KineticIntegrator::roomForPoint() {
    if (traceC.cols < traceC.colsAlloced) return 1;
    long long now = traceC.colsAlloced;
    long long growing = traceBudget.load(std::memory_order_relaxed) / traceBytes(1, traceC.rows) - now;
    long long next = std::min(std::min(2 * now, pointsWithinBudget()), growing);
    if (next <= now) return 0;
    traceC.growColsAllocedTo((int)next, 0);
    return 1;
}

// The integrator keeps dC/dt of its current point (an accepted step evaluates it
// there, with held rates zeroed by compute_D), so no evaluation is repeated here.
int KineticIntegrator::recordPoint() {
    if (!roomForPoint()) return KIN_TRACE_OVER_BUDGET;
    traceC.add(integrator->x, integrator->y, integrator->dydx, nullptr);
    return 0;
}

int KineticIntegrator::integrateD(double* C0, double* P, double t1, double t0, double minStep, int* held_) {
    zassert(vmd && vmd->isCompiled());
    if (prepareD(C0, P, t1, t0)) return 1;
    held = held_;
    for (;;) {
        // The hold is applied in evolveHeld, so the recorded rate of a held reagent is zeroed too.
        if (evolveHeld() != ZINTEGRATOR_OK) return 1;
        if ((integrator->status = recordPoint())) return 1;
        if (minStep > 0.0 && minStep > integrator->h) return 0;
    }
}

int KineticIntegrator::stepTo(double t1, int record) {
    zassert(integrator);
    integrator->x2 = t1;
    // The steps between output points keep nothing: only the recorded points cost memory.
    int s;
    while ((s = evolveHeld()) == ZINTEGRATOR_OK) {
    }
    if (s == ZINTEGRATOR_END) s = ZINTEGRATOR_OK;
    if (record) {
        int r = recordPoint();
        if (s == ZINTEGRATOR_OK) s = r;
    }
    integrator->status = s;
    return s;
}

int KineticIntegrator::stepD(double dt) {
    return stepTo(time() + dt, 1);
}

void KineticIntegrator::getDilutedC(double dilution, double* IC, double* out) {
    double* c = state();
    for (int k = 0; k < vmd->R; k++) out[k] = IC[k] + dilution * c[k];
}

void KineticIntegrator::allocTraceG() {
    traceG.setCount(0);
    for (int k = 0; k < vmd->P; k++) {
        KineticTrace* t = new KineticTrace();
        t->init(vmd->R, 1024, 0, 0);
        traceG.add(t);
    }
}

// ---------------------------------------------------------------------------
// Parameter values read from the table
// ---------------------------------------------------------------------------

// Values of the records of one type, experiment and mixing step (-1: any); the
// allocation keeps such records in one contiguous run. Returns the record count.
static int paramValues(KineticSystem* s, int type, int experiment, int mixstep, double* out, int max) {
    int count = 0;
    KineticParameterInfo* first = s->paramGet(type, &count, experiment, mixstep);
    KineticParameterInfo* end = s->paramInfo.data() + s->paramInfo.count;
    for (int i = 0; i < count && i < max && first + i < end && first[i].type == type; i++) out[i] = first[i].value;
    return count;
}

static double firstValue(KineticSystem* s, int type, int experiment, int mixstep, double dflt) {
    KineticParameterInfo* p = s->paramGet(type, nullptr, experiment, mixstep);
    return p ? p->value : dflt;
}

// The series concentration of an experiment in a mixing step: its series reagent's
// initial concentration, 1.0 without a series reagent.
static double seriesConcentration(KineticSystem* s, KineticExperiment* e, int experiment, int mixstep) {
    int r = e->reagentIndexForSeries;
    if (r < 0) return 1.0;
    std::vector<double> ic((size_t)s->reagentCount() + 1, 1.0);
    int n = paramValues(s, KPI::PI_INIT_COND, experiment, mixstep, ic.data(), (int)ic.size());
    return r < n && r < (int)ic.size() ? ic[(size_t)r] : 1.0;
}

// ---------------------------------------------------------------------------
// KineticSystem::simulate
// ---------------------------------------------------------------------------

int KineticSystem::simulate(int all, int points) {
    v2::ZTLVec<int> fixed;
    fixedReagentFlags = reagentsGetFixedFlag(fixed) ? &fixed : nullptr;
    int ok = 1;
    // Q holds every experiment's rows, so reading it for each experiment made a run cost
    // the square of the experiment count. It is read once, at the first experiment that
    // runs: simulations do not change parameter values, and the steps read the table's
    // values directly while they integrate anyway.
    ZMat Q;
    int haveQ = 0;
    runYielded = 0;
    for (int i = 0; i < experiments.count; i++) {
        // The experiments left keep their states and traces: nothing was simulated for them.
        if (kineticCancelled() || runYielded) {
            ok = 0;
            break;
        }
        KineticExperiment* e = experiments.vec[i];
        ZMat P;
        int run = 0;
        {
            PMutexLock lock(simulationStateMutex);
            run = all || e->simState == SIM_REQUESTED;
            if (run) {
                if (!haveQ) getQ(Q);
                haveQ = 1;
                e->simState = SIM_SIMULATING;
            }
        }
        if (!run) continue;
        getP(Q, i, P, 0);
        double* p = (double*)P.data;
        // Without rate code (a mechanism too large to compile) every run fails.
        if (!vmd)
            ok &= e->simulate(vmd, p, points);
        else if (e->viewInfo.getI("isEquilibrium"))
            e->simulateEquilibriumTevrol(vmd, p);
        else if (e->viewInfo.getI("isPulseChase"))
            e->simulatePulseChaseTevrol(vmd, p);
        else
            ok &= e->simulate(vmd, p, points);
    }
    fixedReagentFlags = nullptr;
    return ok && !runYielded;
}

int KineticSystem::structureWanted() const {
    return yieldStructure && structureMutex.waiters() > runsWaitingForStructure.load();
}

// ---------------------------------------------------------------------------
// KineticExperiment::simulate
// ---------------------------------------------------------------------------

double KineticExperiment::simulationDuration() {
    double total = 0.0;
    for (int m = 0; m < mixstepCount && m < MAX_MIX_STEPS; m++) total += mixsteps[m].duration;
    return total;
}

// Moves a simulating experiment to simulated; a state an edit set meanwhile stays.
static void finishState(KineticExperiment* e) {
    e->system->simulationStateMutex.lock();
    if (e->simState == SIM_SIMULATING) e->simState = SIM_SIMULATED;
    e->system->simulationStateMutex.unlock();
}

// A stopped run is no result: the former traces stay, and the experiment takes the state
// its runner gave stopped runs (by default it needs a simulation again).
static int cancelSimulation(KineticExperiment* e, double reached) {
    trace("Simulation of experiment %d cancelled at t = %g\n", e->id, reached);
    e->system->simulationStateMutex.lock();
    if (e->simState == SIM_SIMULATING) e->simState = e->system->stoppedSimState;
    e->system->simulationStateMutex.unlock();
    return 0;
}

static int failSimulation(KineticExperiment* e, const char* why, double reached) {
    char buf[128];
    int bufLen = sizeof buf;
    const char* name = e->viewInfo.getS("name", "unnamed", buf, &bufLen);
    trace("Simulation of experiment %d ('%s') failed at t = %g: %s\n", e->id, name, reached, why);
    e->viewInfo.putI("simulationFailed", 1);
    e->viewInfo.putD("simulationFailedTime", reached);
    finishState(e);
    return 0;
}

// A run whose trace filled the memory budget has no result: smoothing and evaluating
// that trace would take the rest of the budget over again. Its former traces go too,
// since they belong to other values than the ones that failed.
static int failOverBudget(KineticExperiment* e, KineticIntegrator& ki, const char* why, double reached) {
    ki.traceC.clear();
    {
        PMutexLock lock(e->traceMutex);
        e->traceC.clear();
        e->traceOC.clear();
        e->traceG.setCount(0);
        for (int m = 0; m < MAX_MIX_STEPS; m++) e->mixsteps[m].trace.clear();
    }
    return failSimulation(e, why, reached);
}

// Why the experiment cannot be simulated, or null when it can.
static const char* refusal(KineticExperiment* e, KineticVMCodeD* vmd) {
    KineticSystem* s = e->system;
    if (s->reactionCount() == 0 || paramValues(s, KPI::PI_REACTION_RATE, -1, 0, nullptr, 0) < s->reactionCount())
        return "the mechanism is empty or has no rate constants";
    if (vmd->R != s->reagentCount() || vmd->X != s->partialReagents.count || !vmd->isCompiled())
        return "the compiled rate code does not match the mechanism";
    if (e->mixstepCount < 1 || e->mixstepCount > MAX_MIX_STEPS) return "the experiment has no mixing steps";
    // An equilibrium experiment integrates only the steps before its series step.
    int W = e->viewInfo.getI("isEquilibrium") ? e->mixstepIndexForSeries : e->mixstepCount;
    for (int m = 0; m < W && m < e->mixstepCount; m++)
        if (!(e->mixsteps[m].duration > 0.0)) return "a mixing step has a duration of zero or less";
    // Every step but the last ends the dilution time early; a step no longer than that
    // would end before it starts and be integrated backwards in time.
    if (!(e->mixstepDilutionTime >= 0.0)) return "the dilution time is negative";
    for (int m = 0; m < W && m < e->mixstepCount - 1; m++)
        if (!(e->mixsteps[m].duration > e->mixstepDilutionTime))
            return "a mixing step is no longer than the dilution time";
    if (!(e->simulationDuration() > 0.0)) return "the total duration is zero or less";
    double tol = e->viewInfo.getD("integratorErrorTolerance", 0.0);
    if (!std::isfinite(tol) || tol < 0.0) return "the integrator tolerance is negative or not finite";
    return nullptr;
}

// Rates of mixing step m of the experiment at list index: table values at the step's
// conditions, then the single-molecule switches.
static void stepRates(KineticExperiment* e, int index, int m, double* rates) {
    KineticSystem* s = e->system;
    int reactions = s->reactionCount();
    paramValues(s, KPI::PI_REACTION_RATE, -1, 0, rates, reactions);
    switch (s->viewInfo.getI("rateDependType", -1)) {
    case KineticSystem::DependVoltage: s->updateVoltageDependentRates(index, m, rates); break;
    case KineticSystem::DependTemperature: s->updateTemperatureDependentRates(index, m, rates); break;
    case KineticSystem::DependSolventConc: s->updateConcentrationDependentRates(index, m, rates); break;
    default: break;
    }
    if (!e->viewInfo.getI("singleMolecule")) return;
    for (int j = 0; j < reactions; j++) {
        std::string key = "singleMoleculeRate" + std::to_string(j);
        if (e->viewInfo.has(key.c_str())) rates[j] = 0.0;
    }
}

// Start state of mixing step m: the step's initial concentrations plus the
// diluted carry-over, except for purged reagents.
static void stepStart(KineticExperiment* e, int index, int m, KineticIntegrator& ki, double* C0) {
    KineticSystem* s = e->system;
    int R = s->reagentCount();
    std::vector<double> ic((size_t)R, 0.0);
    paramValues(s, KPI::PI_INIT_COND, index, m, ic.data(), R);
    if (m == 0) {
        for (int k = 0; k < R; k++) C0[k] = ic[(size_t)k];
        return;
    }
    ki.getDilutedC(e->mixsteps[m].dilution, ic.data(), C0);
    for (int k = 0; k < R; k++) {
        std::string key = "purgeReagentMix" + std::to_string(m) + s->reagents.vec[k];
        if (e->viewInfo.has(key.c_str())) C0[k] = ic[(size_t)k];
    }
}

// Bytes per recorded point of what evaluateAfterIntegration makes of a trace of species
// rows: the species' smoothing, the observables with their time derivatives, and their
// smoothing (over one copy split by mixing step when there are several steps).
static long long evaluationBytesPerPoint(KineticExperiment* e, int species) {
    long long bytes = smoothingBytesPerPoint(species);
    int observables = e->observableInstructions.count;
    if (e->equilibriumExperiment || e->viewInfo.getI("isEquilibrium") || observables == 0) return bytes;
    bytes += traceBytes(1, observables);
    if (!e->viewInfo.getI("Kin_fitUseSLERP", 1)) return bytes;
    if (e->mixstepCount > 1) bytes += traceBytes(1, observables);
    return bytes + smoothingBytesPerPoint(observables);
}

// Observables over the whole trace, then the derivative-only rows and the smoothing fits.
static void evaluateAfterIntegration(KineticExperiment* e, int index, double* P, int machineP) {
    KineticSystem* s = e->system;
    int equilibrium = e->viewInfo.getI("isEquilibrium");
    e->traceC.polyFit();
    if (e->mixstepCount == 1 || equilibrium) {
        e->computeOC(P);
    } else {
        int len = s->getPLength();
        std::vector<double> block((size_t)len * e->mixstepCount);
        for (int i = 0; i < e->mixstepCount; i++) {
            double* v = block.data() + (size_t)len * i;
            memcpy(v, P, (size_t)len * sizeof(double));
            if (i == 0) continue;
            double* cond = v + machineP - 5;
            cond[0] = firstValue(s, KPI::PI_VOLTAGE, index, i, cond[0]);
            cond[1] = firstValue(s, KPI::PI_TEMPERATURE, index, i, cond[1]);
            cond[2] = firstValue(s, KPI::PI_PRESSURE, index, i, cond[2]);
            cond[3] = firstValue(s, KPI::PI_SOLVENTCONC, index, i, cond[3]);
            cond[4] = seriesConcentration(s, e, index, i);
        }
        e->computeOCMixsteps(block.data(), len);
    }
    for (int r = 0; r < e->observableInstructions.count; r++) {
        const char* text = e->observableInstructions.vec[r];
        if (!text) trace("ERROR: observable instruction %d is NULL!\n", r);
        char key[64];
        snprintf(key, sizeof key, "row%d_derivative_only", r);
        if (text && !strncmp(text, "[DERIV]", 7) && r < e->traceOC.rows) {
            for (int c = 0; c < e->traceOC.cols; c++)
                e->traceOC.data[(long)c * e->traceOC.rows + r] = e->traceOC.derivs[(long)c * e->traceOC.rows + r];
            e->traceOC.touch();
            e->traceOC.attributes.putI(key, 1);
        } else {
            e->traceOC.attributes.putS(key, nullptr);
        }
    }
    if (!e->viewInfo.getI("Kin_fitUseSLERP", 1)) return;
    if (e->mixstepCount == 1) {
        e->traceOC.polyFit();
        return;
    }
    double start = 0.0;
    for (int i = 0; i < e->mixstepCount; i++) {
        double end = start + e->mixsteps[i].duration + (i == e->mixstepCount - 1 ? 1.0 : 0.0);
        e->mixsteps[i].trace.copyRange(e->traceOC, start, end);
        e->mixsteps[i].trace.polyFit();
        start += e->mixsteps[i].duration;
    }
}

int KineticExperiment::simulate(KineticVMCodeD* vmd, double* P, int points) {
    if (!vmd) return failSimulation(this, "the mechanism is not compiled", 0.0);
    const char* refused = refusal(this, vmd);
    if (refused) return failSimulation(this, refused, 0.0);
    double tol = viewInfo.getD("integratorErrorTolerance", 0.0);
    if (tol == 0.0) tol = 1e-7;
    KineticIntegrator ki(KI_ROSENBROCK_STIFFLY_STABLE, vmd, tol, tol, nullptr);
    ki.bytesPerPointAfterRun = evaluationBytesPerPoint(this, vmd->R + vmd->X);
    // An eighth more leaves room for a run that takes a few more steps.
    {
        PMutexLock lock(traceMutex);
        if (traceC.rows == vmd->R + vmd->X && traceC.cols < (1 << 24)) ki.expectedPoints = traceC.cols + traceC.cols / 8;
    }
    int index = getExperimentIndex();
    int R = reagentCount();
    ZMat fixedM;
    int anyHeld = getReagentFixedMatrix(fixedM, system->fixedReagentFlags);
    int W = viewInfo.getI("isEquilibrium") ? mixstepIndexForSeries : mixstepCount;
    if (W > mixstepCount) W = mixstepCount;
    std::vector<double> rates((size_t)vmd->P, 0.0), C0((size_t)R + 1, 0.0);
    std::vector<int> held((size_t)R + 1, 0);
    double s = 0.0;
    int failed = 0, cancelled = 0;
    for (int m = 0; m < W && !failed && !cancelled; m++) {
        double e = s + mixsteps[m].duration;
        if (m < mixstepCount - 1) e -= mixstepDilutionTime;
        memcpy(rates.data(), P, (size_t)vmd->P * sizeof(double));
        stepRates(this, index, m, rates.data());
        stepStart(this, index, m, ki, C0.data());
        for (int k = 0; k < R; k++) held[(size_t)k] = anyHeld ? fixedM.getI(k, m) : 0;
        int status;
        if (points < 1) {
            ki.integrateD(C0.data(), rates.data(), e, s, 0.0, anyHeld ? held.data() : nullptr);
            status = ki.integrator->status == ZINTEGRATOR_END ? ZINTEGRATOR_OK : ki.integrator->status;
        } else {
            status = ki.prepareD(C0.data(), rates.data(), e, s);
            ki.held = anyHeld ? held.data() : nullptr;
            // One point still integrates the step, so the next step starts from its end state.
            if (points == 1 && status == ZINTEGRATOR_OK) status = ki.stepTo(e, 0);
            for (int j = 1; j < points && status == ZINTEGRATOR_OK; j++)
                status = ki.stepTo(j == points - 1 ? e : s + (e - s) * j / (points - 1), 1);
        }
        if (status == ZINTEGRATOR_CANCELLED)
            cancelled = 1;
        else if (status != ZINTEGRATOR_OK)
            failed = status;
        s = e + mixstepDilutionTime;
    }
    double reached = ki.integrator ? ki.time() : 0.0;
    if (cancelled) return cancelSimulation(this, reached);
    std::string why = overBudget(failed, ki.traceC.cols, vmd->R + vmd->X);
    if (failed == KIN_TRACE_OVER_BUDGET) return failOverBudget(this, ki, why.c_str(), reached);
    {
        PMutexLock lock(traceMutex);
        // The new trace is smoothed at once below; it reshapes its predecessor's
        // coefficient matrices rather than allocating its own (a fit simulates the
        // same mechanism over and over). Too short a trace is not smoothed and so
        // gets none, as it would have before.
        if (ki.traceC.cols >= 3) traceC.passCoefficientsTo(ki.traceC);
        traceC.stealOwnershipFrom(ki.traceC);
        traceG.setCount(0);
        evaluateAfterIntegration(this, index, P, vmd->P);
    }
    if (failed) {
        return failSimulation(this, why.empty() ? "the integrator could not continue" : why.c_str(), reached);
    }
    viewInfo.putS("simulationFailed", nullptr);
    viewInfo.putS("simulationFailedTime", nullptr);
    finishState(this);
    return 1;
}
