// bench_simulate.cpp: simulation throughput of the whole path (compiled rate code
// run by the virtual machine inside our stiff integrator, points recorded,
// observables evaluated) on a mechanism of 20 species and 30 reversible steps with
// two mixing steps, against SUNDIALS CVODE (BDF, dense LU) integrating the same
// rate equations through a hand-written C right-hand side and Jacobian at matched
// tolerances. Prints both CPU (and wall) times over repeated rounds, the median
// and range of their per-round ratios, the accuracy of both against a tight
// reference, and the share of the simulation spent in the virtual machine.
// Release build only; not a test.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <cvode/cvode.h>
#include <nvector/nvector_serial.h>
#include <sundials/sundials_context.h>
#include <sunlinsol/sunlinsol_dense.h>
#include <sunmatrix/sunmatrix_dense.h>

#include "kineticbase.h"
#include "kineticbase_vm.h"
#include "zintegrator.h"

#include "bench_timing.h"

namespace {

// KPI::PI_INIT_COND picks the start concentrations out of the parameter table, which holds other
// kinds of entry too.
typedef KineticParameterInfo KPI;

// Not free to change alone: mechanismText writes S10, S15 and S19 as fixed indices, rateOf divides
// by 18 as the last chain step, and HandRates has room for 64 directed reactions, of which this
// mechanism takes 60.
const int kSpecies = 20;
// The two durations are the lengths of the mixing steps. kDilution is the fraction of each
// concentration carried into the second one. kTol serves both as the relative tolerance and, times
// the largest concentration, as the absolute one.
const double kDuration0 = 10.0, kDuration1 = 10.0, kDilution = 0.5, kTol = 1e-7;

// 19 unimolecular steps along a chain and 11 association steps across it.
std::string mechanismText() {
    std::string t;
    // The bound i + 1 < kSpecies gives S0 = S1 up to S18 = S19. These come first in the text, and
    // rateOf counts on that order when it tells chain steps from associations.
    for (int i = 0; i + 1 < kSpecies; i++) t += "S" + std::to_string(i) + " = S" + std::to_string(i + 1) + "\n";
    for (int i = 0; i < 11; i++) {
        // For i from 0 to 9 this gives S0 + S5 = S10 up to S9 + S14 = S19.
        int a = i % 10, b = a + 5, c = std::min(a + 10, kSpecies - 1);
        // At i = 10 the modulo would wrap round to S0 + S5 again, so the last association is set
        // by hand: S10 + S15 = S19.
        if (i == 10) a = 10, b = 15, c = 19;
        t += "S" + std::to_string(a) + " + S" + std::to_string(b) + " = S" + std::to_string(c) + "\n";
    }
    return t;
}

// Rates spread over six decades so the problem is stiff.
double rateOf(int r) {
    // Directed reactions come in pairs, forward at even r and back at odd r, so r = 6 and r = 7
    // are the two directions of step 3.
    int step = r / 2;
    // Along the chain the forward rates fall from 1e4 at step 0 to 1e-2 at step 18, while the back
    // rates rise from 0.003 to 300, so the equilibrium turns from strongly forward to strongly
    // back.
    if (step < kSpecies - 1) return r % 2 == 0 ? pow(10.0, 4.0 - 6.0 * step / 18) : 0.3 * pow(10.0, -2.0 + 5.0 * step / 18);
    // Associations cycle through forward rates of 1e3, 1e4 and 1e5 and back rates of 0.1 and 1.
    // Step 19, the first of them, has 19 % 3 = 1 and 19 % 2 = 1, which gives 1e4 forward and 1
    // back.
    return r % 2 == 0 ? pow(10.0, 3.0 + (step % 3)) : pow(10.0, -1.0 + (step % 2));
}

struct Start {
    const char* name;
    double v;
};
const Start kStart0[] = {{"S0", 1.0}, {"S5", 0.5}, {"S9", 0.2}};
// What the second mixing step adds. The integrations written out below put it on top of the
// diluted state that the first step leaves.
const Start kStart1[] = {{"S3", 0.4}, {"S12", 0.3}};

// The parameter table with the benchmark's rates and start concentrations.
void setParams(KineticSystem& s) {
    // The table must be allocated before rates and start values can be written into it.
    s.allocParameterInfo(nullptr);
    for (int r = 0; r < s.reactionCount(); r++) s.paramSetReactionRate(r, rateOf(r));
    for (auto& p : s.paramInfo) {
        if (p.type != KPI::PI_INIT_COND) continue;
        // Zero first, so a species not named in the start list for its mixing step starts at 0 and
        // not at whatever the table held.
        p.value = 0;
        for (const Start& st : p.mixstep == 0 ? std::vector<Start>(kStart0, kStart0 + 3) : std::vector<Start>(kStart1, kStart1 + 2))
            if (!strcmp(st.name, s.reagents.vec[p.reagent])) p.value = st.v;
    }
}

// The constructor's order matters: the reactions, the experiment and both mixing steps are set up
// before setParams allocates and fills the parameter table, and compile comes last. The
// hand-written side reads its reactions and start values from here, so both sides integrate one
// mechanism.
struct Model {
    KineticSystem s;
    KineticExperiment* e = nullptr;
    Model() {
        s.reactionsAddByFullText(mechanismText().c_str());
        e = s.newExperiment();
        e->mixstepSetDuration(0, kDuration0);
        e->newMixstep(nullptr, kDilution, kDuration1);
        e->viewInfo.putD("integratorErrorTolerance", kTol);
        e->observableInstructions.add(strdup("S19 + S18"));
        e->observableInstructions.add(strdup("[DERIV]S0"));
        setParams(s);
        s.compile();
    }
    // Start concentrations of mixing step m, without what is carried over from the step before.
    // Callers use the position in the result as the species index, so the table has to list these
    // entries in species order.
    std::vector<double> ic(int m) {
        std::vector<double> v;
        for (auto& p : s.paramInfo)
            if (p.type == KPI::PI_INIT_COND && p.mixstep == m) v.push_back(p.value);
        return v;
    }
};

// ---------------------------------------------------------------------------
// Hand-written C right-hand side and Jacobian over the directed reactions
// ---------------------------------------------------------------------------

struct HandRates {
    // n is the number of species and count the number of directed reactions, each direction of a
    // reversible step being a reaction of its own. A negative in1 or out1 means there is no second
    // reactant or product. The arrays are not bounds-checked when main fills them.
    int n = 0, count = 0;
    int in0[64], in1[64], out0[64], out1[64];
    double k[64];
};
// Filled once by main before the first runCvode. The CVODE callbacks read it directly, which is
// why their user data goes unused.
HandRates hand;

void handRhs(const double* c, double* f) {
    for (int i = 0; i < hand.n; i++) f[i] = 0;
    for (int r = 0; r < hand.count; r++) {
        // Mass action: k times the first reactant, and times the second if there is one. The same
        // flux leaves each reactant and enters each product, so for A + B = C with k = 2, A = 3
        // and B = 5 the forward flux of 30 is taken from A and B and added to C.
        double flux = hand.k[r] * c[hand.in0[r]];
        if (hand.in1[r] >= 0) flux *= c[hand.in1[r]];
        f[hand.in0[r]] -= flux;
        if (hand.in1[r] >= 0) f[hand.in1[r]] -= flux;
        f[hand.out0[r]] += flux;
        if (hand.out1[r] >= 0) f[hand.out1[r]] += flux;
    }
}

// J[i + n * j] = df_i / dc_j
void handJac(const double* c, double* J) {
    int n = hand.n;
    // Cleared here because several reactions add to the same entry below.
    for (int i = 0; i < n * n; i++) J[i] = 0;
    for (int r = 0; r < hand.count; r++) {
        int a = hand.in0[r], b = hand.in1[r];
        int cols[2] = {a, b};
        // Derivatives of the flux by each reactant: k * c[b] by a and k * c[a] by b, or just k for
        // a single reactant. With k = 2, c[a] = 3 and c[b] = 5 they are 10 and 6.
        double d[2] = {b >= 0 ? hand.k[r] * c[b] : hand.k[r], b >= 0 ? hand.k[r] * c[a] : 0};
        // One column per reactant. The rows take the signs of handRhs, minus for what is consumed
        // and plus for what is made, so a change to either function needs the same change in the
        // other.
        for (int q = 0; q < (b >= 0 ? 2 : 1); q++) {
            int j = cols[q];
            J[a + n * j] -= d[q];
            if (b >= 0) J[b + n * j] -= d[q];
            J[hand.out0[r] + n * j] += d[q];
            if (hand.out1[r] >= 0) J[hand.out1[r] + n * j] += d[q];
        }
    }
}

int cvRhs(realtype, N_Vector y, N_Vector f, void*) {
    handRhs(N_VGetArrayPointer(y), N_VGetArrayPointer(f));
    return 0;
}
int cvJac(realtype, N_Vector y, N_Vector, SUNMatrix J, void*, N_Vector, N_Vector, N_Vector) {
    // A dense SUNMatrix stores its columns one after another, which is the layout handJac writes,
    // so no copy is needed.
    handJac(N_VGetArrayPointer(y), SUNDenseMatrix_Data(J));
    return 0;
}

// Both mixing steps with CVODE; returns the state at the end of the experiment.
std::vector<double> runCvode(Model& m, double rtol, double atolFactor, long* steps) {
    int n = hand.n;
    SUNContext ctx;
    SUNContext_Create(nullptr, &ctx);
    N_Vector y = N_VNew_Serial(n, ctx);
    SUNMatrix A = SUNDenseMatrix(n, n, ctx);
    SUNLinearSolver LS = SUNLinSol_Dense(y, A, ctx);
    void* mem = CVodeCreate(CV_BDF, ctx);
    std::vector<double> c = m.ic(0);
    double t0 = 0;
    *steps = 0;
    for (int step = 0; step < 2; step++) {
        if (step == 1) {
            std::vector<double> ic1 = m.ic(1);
            // Mixing: half of the old state plus what the second step adds. An S3 of 0.2 becomes
            // 0.4 + 0.5 * 0.2 = 0.5.
            for (int i = 0; i < n; i++) c[i] = ic1[i] + kDilution * c[i];
        }
        // The absolute tolerance scales with the largest concentration at the start of the step.
        // In the first step that is 1.0, so a factor of 1e-7 gives 1e-7, while the reference's
        // 1e-15 falls below the lower limit and 2.22e-15 is used.
        double maxC = 0;
        for (double v : c) maxC = std::max(maxC, v);
        // The first step stops 1e-10 short of the mixing time, and t0 is moved on by the same
        // 1e-10 afterwards, so the second one starts at 10. runCounted uses the same times, which
        // keeps the runs comparable.
        double t1 = step == 0 ? kDuration0 - 1e-10 : kDuration0 + kDuration1;
        memcpy(N_VGetArrayPointer(y), c.data(), n * sizeof(double));
        if (step == 0) {
            // CVodeInit may be called only once for a solver, and the linear solver has to be
            // attached before its Jacobian. The second step goes through CVodeReInit, which keeps
            // these settings but drops the step history, as it must after the jump in
            // concentrations.
            CVodeInit(mem, cvRhs, t0, y);
            CVodeSetLinearSolver(mem, LS, A);
            CVodeSetJacFn(mem, cvJac);
            CVodeSetMaxNumSteps(mem, 10000000);
        } else {
            CVodeReInit(mem, t0, y);
        }
        CVodeSStolerances(mem, rtol, std::max(2.220446049250313e-15, maxC * atolFactor));
        // Without a stop time CV_NORMAL steps past t1 and interpolates back. With it the last step
        // ends on t1.
        CVodeSetStopTime(mem, t1);
        realtype t = t0;
        CVode(mem, t1, y, &t, CV_NORMAL);
        long s = 0;
        // CVodeReInit sets the solver's step counter back to zero, so the counts of the two mixing
        // steps are added up.
        CVodeGetNumSteps(mem, &s);
        *steps += s;
        double* yy = N_VGetArrayPointer(y);
        c.assign(yy, yy + n);
        t0 = t1 + 1e-10;
    }
    CVodeFree(&mem);
    SUNLinSolFree(LS);
    SUNMatDestroy(A);
    N_VDestroy(y);
    // The context goes last, since the other objects were created in it.
    SUNContext_Free(&ctx);
    return c;
}

// ---------------------------------------------------------------------------
// Our integrator on the compiled code, as the driver runs it, counting callbacks
// ---------------------------------------------------------------------------

struct Counts {
    // The callbacks get this struct as their user pointer, so it carries the compiled code as well
    // as the counters. runCounted sets vmd but does not reset the counters, so each count needs a
    // fresh struct.
    KineticVMCodeD* vmd;
    long rhs = 0, jac = 0, steps = 0;
};
int countRhs(double, double* y, double* f, void* user) {
    Counts* c = (Counts*)user;
    c->rhs++;
    c->vmd->execute_D(y, f);
    return 0;
}
int countJac(double, double* y, double* J, double* dfdx, void* user) {
    Counts* c = (Counts*)user;
    c->jac++;
    c->vmd->execute_dD_dC(y, J);
    // The rate equations do not depend on time, so the derivative by the independent variable is
    // zero for all R species.
    for (int i = 0; i < c->vmd->R; i++) dfdx[i] = 0;
    return 0;
}

std::vector<double> runCounted(Model& m, Counts& counts) {
    KineticVMCodeD* vmd = m.s.vmd;
    counts.vmd = vmd;
    // Sized for all P parameters of the compiled code. The reaction rates fill the first slots and
    // the others stay 0.
    std::vector<double> rates((size_t)vmd->P, 0.0);
    for (int r = 0; r < m.s.reactionCount(); r++) rates[(size_t)r] = rateOf(r);
    // The rates must be loaded before the first callback, because execute_D and execute_dD_dC are
    // handed only concentrations.
    vmd->regLoadP(rates.data());
    std::vector<double> c = m.ic(0);
    double t0 = 0;
    for (int step = 0; step < 2; step++) {
        if (step == 1) {
            std::vector<double> ic1 = m.ic(1);
            for (size_t i = 0; i < c.size(); i++) c[i] = ic1[i] + kDilution * c[i];
        }
        double maxC = 0;
        for (double v : c) maxC = std::max(maxC, v);
        double t1 = step == 0 ? kDuration0 - 1e-10 : kDuration0 + kDuration1;
        ZIntegratorRosenbrockStifflyStable z((int)c.size(), c.data(), t0, t1, std::max(2.220446049250313e-15, maxC * kTol),
                                             kTol, (t1 - t0) / 1000, 0, countRhs, countJac, &counts);
        z.firstCall = 0;
        while (z.evolve() == ZINTEGRATOR_OK) counts.steps++;
        c.assign(z.y, z.y + c.size());
        t0 = t1 + 1e-10;
    }
    return c;
}

// Species whose reference value is at or below floor are left out, since a relative error against
// almost nothing would swamp the rest. A value of 0.4999 against 0.5 counts as 2e-4.
double maxRelError(const std::vector<double>& y, const std::vector<double>& ref, double floor) {
    double e = 0;
    for (size_t i = 0; i < ref.size(); i++)
        if (fabs(ref[i]) > floor) e = std::max(e, fabs(y[i] - ref[i]) / fabs(ref[i]));
    return e;
}

}  // namespace

int main() {
    Model m;
    int n = m.s.reagentCount();
    hand.n = n;
    hand.count = m.s.reactionCount();
    for (int r = 0; r < hand.count; r++) {
        KineticSystem::Reaction& re = m.s.reactions[(size_t)r];
        // The reaction index r is shared by the model, these arrays and rateOf, so every run uses
        // the same rate for the same reaction.
        hand.in0[r] = re.in0, hand.in1[r] = re.in1, hand.out0[r] = re.out0, hand.out1[r] = re.out1;
        hand.k[r] = rateOf(r);
    }
    printf("Simulation: %d species, %d reversible steps, two mixing steps (%.0f + %.0f, dilution %.1f), tol %.0e\n", n,
           m.s.reactionCount() / 2, kDuration0, kDuration1, kDilution, kTol);

    // The whole path: simulate records every step and evaluates two observables.
    m.s.simulate(1, -1);
    KineticTrace& tc = m.e->traceC;
    // A copy, because the timed rounds below simulate again into the same trace.
    std::vector<double> ours(tc.getLastColPtr(), tc.getLastColPtr() + n);

    Counts counts;
    std::vector<double> counted = runCounted(m, counts);

    long cvSteps = 0;
    std::vector<double> cv = runCvode(m, kTol, kTol, &cvSteps);
    long refSteps = 0;
    // The reference for all the errors, with a relative tolerance six decades tighter than kTol.
    std::vector<double> ref = runCvode(m, 1e-13, 1e-15, &refSteps);

    double floor = 1e-9;
    // Matched accuracy: the loosest CVODE tolerance whose error is no larger than ours.
    double oursErr = maxRelError(ours, ref, floor), rtolMatched = 0, errMatched = 0;
    long stepsMatched = 0;
    // Half a decade at a time: 1e-7, 3.2e-8, 1e-8 and so on. If no tolerance reaches our error,
    // the matched values stay those of the last one tried.
    for (double rtol = kTol; rtol >= 1e-12; rtol /= sqrt(10.0)) {
        std::vector<double> y = runCvode(m, rtol, rtol, &stepsMatched);
        errMatched = maxRelError(y, ref, floor);
        rtolMatched = rtol;
        printf("  (CVODE tol %.1e: max rel err %.2e)\n", rtol, errMatched);
        if (errMatched <= oursErr) break;
    }

    // Rounds: each of the four runs once per round, so a change of load hits all alike.
    const int kRounds = 5;
    // KINDS is the number of kinds and sizes the arrays.
    enum { SIM, BARE, CV, CV_MATCHED, KINDS };
    std::vector<double> cpu[KINDS], wall[KINDS], ratio[4];
    for (int round = 0; round < kRounds; round++) {
        BenchTime t[KINDS];
        int warm = round == 0;
        t[SIM] = benchTimePerRun([&] { m.s.simulate(1, -1); }, 0.1, 1, warm);
        t[BARE] = benchTimePerRun(
            [&] {
                Counts c;
                runCounted(m, c);
            },
            0.1, 1, warm);
        // runCvode zeroes its step count on entry, so cvSteps still holds the steps of a single
        // run after many repeats.
        t[CV] = benchTimePerRun([&] { runCvode(m, kTol, kTol, &cvSteps); }, 0.1, 1, warm);
        t[CV_MATCHED] = benchTimePerRun([&] { runCvode(m, rtolMatched, rtolMatched, &stepsMatched); }, 0.1, 1, warm);
        for (int k = 0; k < KINDS; k++) cpu[k].push_back(t[k].cpu), wall[k].push_back(t[k].wall);
        // The order of the four ratios is the order in which they are printed at the end:
        // simulate, then bare integration, each against CVODE at the same tolerance and then at
        // matched accuracy.
        ratio[0].push_back(t[SIM].cpu / t[CV].cpu), ratio[1].push_back(t[SIM].cpu / t[CV_MATCHED].cpu);
        ratio[2].push_back(t[BARE].cpu / t[CV].cpu), ratio[3].push_back(t[BARE].cpu / t[CV_MATCHED].cpu);
    }
    double tSim = benchSpread(cpu[SIM]).median;

    // The virtual machine's share: cost per evaluation times the evaluations of one simulation.
    std::vector<double> c = m.ic(0), f((size_t)n), J((size_t)(n * n));
    // Most species start at 0, so all are raised a little and every flux is computed from nonzero
    // concentrations.
    for (auto& v : c) v += 0.01;
    int calls = 200000;
    BenchStopwatch watchD;
    for (int i = 0; i < calls; i++) {
        // Each call gets a slightly different input. Over 200,000 calls a species moves by only
        // 10,000 * 1e-12 = 1e-8, so the work stays the same. The rates in use are those loaded by
        // the last runCounted.
        c[i % n] += 1e-12;
        m.s.vmd->execute_D(c.data(), f.data());
    }
    double tD = watchD.seconds() / calls;
    calls = 20000;
    BenchStopwatch watchJ;
    for (int i = 0; i < calls; i++) {
        c[i % n] += 1e-12;
        m.s.vmd->execute_dD_dC(c.data(), J.data());
    }
    double tJ = watchJ.seconds() / calls;
    long evalsD = counts.rhs, evalsJ = counts.jac;
    // The counts come from the single runCounted above, not from simulate itself. For example,
    // 2,000 evaluations at 100 ns and 500 Jacobians at 1,000 ns make 0.7 ms, half of a 1.4 ms
    // simulation.
    double vmShare = (evalsD * tD + evalsJ * tJ) / tSim;

    printf("\n%d rounds; times: median CPU (and wall) per run; ratios: CPU per round, median (range)\n", kRounds);
    benchPrintLoad("now");
    printf("\n  %-44s %10s %10s %8s %12s\n", "", "CPU [ms]", "wall [ms]", "steps", "max rel err");
    // Takes the medians over the rounds for kind k and turns seconds into milliseconds.
    auto row = [&](const char* label, int k, long steps, double err) {
        printf("  %-44s %10.3f %10.3f %8ld %12.2e\n", label, benchSpread(cpu[k]).median * 1e3,
               benchSpread(wall[k]).median * 1e3, steps, err);
    };
    row("ours: KineticSystem::simulate (whole path)", SIM, tc.cols - 2, oursErr);
    row("ours: integration on the compiled code only", BARE, counts.steps, maxRelError(counted, ref, floor));
    row("CVODE BDF, hand-written C rhs and Jacobian", CV, cvSteps, maxRelError(cv, ref, floor));
    char label[64];
    snprintf(label, sizeof label, "CVODE at matched accuracy (tol %.1e)", rtolMatched);
    row(label, CV_MATCHED, stepsMatched, errMatched);
    BenchSpread q[4];
    for (int i = 0; i < 4; i++) q[i] = benchSpread(ratio[i]);
    printf("\n  ratio simulate / CVODE: %.2f (%.2f-%.2f) at the same tolerance, %.2f (%.2f-%.2f) at matched accuracy\n",
           q[0].median, q[0].lo, q[0].hi, q[1].median, q[1].lo, q[1].hi);
    printf("  ratio integration only / CVODE: %.2f (%.2f-%.2f) at the same tolerance, %.2f (%.2f-%.2f) at matched "
           "accuracy\n",
           q[2].median, q[2].lo, q[2].hi, q[3].median, q[3].lo, q[3].hi);
    printf("  virtual machine: %.0f ns per rate evaluation, %.0f ns per Jacobian; %ld + %ld evaluations per run\n",
           tD * 1e9, tJ * 1e9, evalsD, evalsJ);
    printf("  share of simulate spent in the virtual machine: %.1f%%\n", 100.0 * vmShare);
    return 0;
}
