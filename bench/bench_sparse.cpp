// bench_sparse.cpp: simulation cost against mechanism size. Random stiff reaction
// networks of 20 to 500 species (each species in 2 to 4 reversible unimolecular or
// bimolecular steps, rates spread over six decades), reversible chains written with
// the repetition shorthand, a 20-species mechanism with many couplings and the
// three-species stiff problem, each simulated through the whole path
// (KineticSystem::simulate: compiled rate code, our integrator, every step recorded,
// observables evaluated) at our default tolerance and at a tight one, against, in the
// same run: CVODE (BDF) with its dense solver and with its KLU sparse solver, and
// scipy's LSODA (dense or, where the Jacobian is banded after a bandwidth-reducing
// reordering, banded) and BDF (sparse Jacobian) with the analytic Jacobian
// (peers_scipy.py, started here). The peers run at matched accuracy: the loosest
// tolerance whose end-state error is no larger than ours. Every solver is timed in
// CPU time over repeated rounds; the ratios of ours to each peer are taken per round
// and summarised by their median and range. Release build only; not a test.
//
// Arguments (optional): a word that the case names must contain ("random", "chain"),
// and the number of rounds (default 5). "--profile CASE TOL RUNS" runs ours alone on
// one case (for a profiler) and prints its steps, time and the size of its factors.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

#include <cvode/cvode.h>
#include <nvector/nvector_serial.h>
#include <sundials/sundials_context.h>
#include <sunlinsol/sunlinsol_dense.h>
#include <sunlinsol/sunlinsol_klu.h>
#include <sunmatrix/sunmatrix_dense.h>
#include <sunmatrix/sunmatrix_sparse.h>

#include "bench_timing.h"
#include "kineticbase.h"
#include "kineticbase_vm.h"
#include "zplatform.h"
#include "zsparselu.h"

#ifndef KIN_BENCH_DIR
#define KIN_BENCH_DIR "bench"
#endif

namespace {

typedef KineticParameterInfo KPI;

// Our "integratorErrorTolerance": the default and a tight one.
const double kTolerances[] = {1e-7, 1e-9};
// Species below this at the end are not compared: at our absolute tolerance of
// 1e-7 their relative error says little about the method.
const double kErrorFloor = 1e-6;
// CVODE's dense solver is left out above this size: its cubic factorisations make
// it no contender and would take most of the bench's time.
const int kCvodeDenseMaxSpecies = 200;
// Likewise ours with the dense factorisation forced.
const int kForcedDenseMaxSpecies = 200;
// Each solver's time in a round: repeated runs until at least this much wall time.
const double kRoundSeconds = 0.2;

// ---------------------------------------------------------------------------
// Cases
// ---------------------------------------------------------------------------

struct Case {
    std::string name;
    std::string mechanism;
    std::function<double(int)> rate;  // by reaction, forward 2N-2 and reverse 2N-1
    std::vector<std::pair<std::string, double>> start;
    double tEnd;
    int random = 0;  // a random network (counted in the growth figures)
};

// A random network of n species S0 .. S(n-1): each species takes part in 2 to 4
// reversible steps A = B or A + B = C, forward and reverse rates spread over six
// decades (1e-2 to 1e4), a third of the species (S0 always) start between 0.1 and 1.
Case randomNetwork(int n, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::vector<int> want((size_t)n), have((size_t)n, 0);
    for (int& w : want) w = 2 + (int)(rng() % 3);
    std::vector<int> order((size_t)n);
    for (int i = 0; i < n; i++) order[(size_t)i] = i;
    // A partner that still wants steps, else any other species.
    auto partner = [&](int a, int b) {
        for (int tries = 0; tries < 4 * n; tries++) {
            int c = (int)(rng() % (unsigned)n);
            if (c != a && c != b && have[(size_t)c] < want[(size_t)c]) return c;
        }
        for (;;) {
            int c = (int)(rng() % (unsigned)n);
            if (c != a && c != b) return c;
        }
    };
    auto name = [](int i) { return "S" + std::to_string(i); };
    std::string text;
    std::vector<double> rates;
    std::shuffle(order.begin(), order.end(), rng);
    for (int a : order) {
        while (have[(size_t)a] < want[(size_t)a]) {
            int b = partner(a, -1);
            if (unit(rng) < 0.5) {
                text += name(a) + " = " + name(b) + "\n";
                have[(size_t)b]++;
            } else {
                int c = partner(a, b);
                text += unit(rng) < 0.5 ? name(a) + " + " + name(b) + " = " + name(c) + "\n"
                                        : name(c) + " = " + name(a) + " + " + name(b) + "\n";
                have[(size_t)b]++, have[(size_t)c]++;
            }
            have[(size_t)a]++;
            rates.push_back(pow(10.0, -2.0 + 6.0 * unit(rng)));
            rates.push_back(pow(10.0, -2.0 + 6.0 * unit(rng)));
        }
    }
    std::vector<std::pair<std::string, double>> start;
    for (int i = 0; i < n; i++)
        if (i == 0 || unit(rng) < 1.0 / 3.0) start.push_back({name(i), 0.1 + 0.9 * unit(rng)});
    Case c{"random " + std::to_string(n), text, [rates](int r) { return rates[(size_t)r]; }, start, 100.0};
    c.random = 1;
    return c;
}

std::string chainText(int n) {
    return "{A(i) = A(i+1)}(i=1," + std::to_string(n - 1) + ")";
}

// 19 unimolecular steps along a chain and 11 association steps across it.
std::string couplingText() {
    std::string t;
    for (int i = 0; i + 1 < 20; i++) t += "S" + std::to_string(i) + " = S" + std::to_string(i + 1) + "\n";
    for (int i = 0; i < 11; i++) {
        int a = i % 10, b = a + 5, c = std::min(a + 10, 19);
        if (i == 10) a = 10, b = 15, c = 19;
        t += "S" + std::to_string(a) + " + S" + std::to_string(b) + " = S" + std::to_string(c) + "\n";
    }
    return t;
}

// Rates spread over six decades so the problem is stiff.
double couplingRate(int r) {
    int step = r / 2;
    if (step < 19) return r % 2 == 0 ? pow(10.0, 4.0 - 6.0 * step / 18) : 0.3 * pow(10.0, -2.0 + 5.0 * step / 18);
    return r % 2 == 0 ? pow(10.0, 3.0 + (step % 3)) : pow(10.0, -1.0 + (step % 2));
}

std::vector<Case> cases() {
    std::vector<Case> c;
    // The shorthand links the chain's rates: one forward and one reverse constant.
    for (int n : {20, 50, 100, 200, 500}) c.push_back(randomNetwork(n, 1000u + (unsigned)n));
    for (int n : {5, 20, 100, 200})
        c.push_back({"chain " + std::to_string(n), chainText(n), [](int r) { return r % 2 == 0 ? 1e3 : 5e2; },
                     {{"A1", 1.0}}, 1.0});
    c.push_back({"20 coupled", couplingText(), couplingRate, {{"S0", 1.0}, {"S5", 0.5}, {"S9", 0.2}}, 10.0});
    // A -> B (0.04), B + C -> A + C (1e4), 2B -> B + C (3e7).
    c.push_back({"3 stiff", "A = B\nB + C = A + C\nB + B = B + C",
                 [](int r) { return r == 0 ? 0.04 : r == 2 ? 1e4 : r == 4 ? 3e7 : 0.0; }, {{"A", 1.0}}, 40.0});
    return c;
}

// ---------------------------------------------------------------------------
// Our whole path
// ---------------------------------------------------------------------------

struct Model {
    KineticSystem s;
    KineticExperiment* e = nullptr;
    explicit Model(const Case& c) {
        if (s.reactionsAddByFullText(c.mechanism.c_str()) != 1) {
            fprintf(stderr, "mechanism of %s refused\n", c.name.c_str());
            exit(1);
        }
        e = s.newExperiment();
        e->mixstepSetDuration(0, c.tEnd);
        e->observableInstructions.add(strdup(s.reagents.vec[s.reagentCount() - 1]));
        s.allocParameterInfo(nullptr);
        for (int r = 0; r < s.reactionCount(); r++) s.paramSetReactionRate(r, c.rate(r));
        for (auto& p : s.paramInfo) {
            if (p.type != KPI::PI_INIT_COND) continue;
            p.value = 0;
            for (auto& st : c.start)
                if (st.first == s.reagents.vec[p.reagent]) p.value = st.second;
        }
        s.compile();
    }
    std::vector<double> start() {
        std::vector<double> v;
        for (auto& p : s.paramInfo)
            if (p.type == KPI::PI_INIT_COND && p.mixstep == 0) v.push_back(p.value);
        return v;
    }
};

// ---------------------------------------------------------------------------
// Hand-written C right-hand side and Jacobian for the CVODE peers
// ---------------------------------------------------------------------------

// Directed mass-action reactions with the Jacobian's terms laid out once.
struct Rates {
    int n = 0;
    std::vector<int> in0, in1, out0, out1;
    std::vector<double> k;
    struct RhsTerm {
        int species, reaction;
        double coef;
    };
    struct JacTerm {
        int dense, sparse, reaction, other;  // other: the second factor, -1 for none
        double coef;
    };
    std::vector<RhsTerm> rhsTerms;
    std::vector<JacTerm> jacTerms;
    std::vector<sunindextype> colStart, rowIndex;  // the Jacobian's pattern and the diagonal

    Rates(KineticSystem& s, const Case& c) : n(s.reagentCount()) {
        std::map<std::pair<int, int>, int> entries;  // (column, row)
        for (int i = 0; i < n; i++) entries[{i, i}] = 0;
        struct Raw {
            int row, col, reaction, other;
            double coef;
        };
        std::vector<Raw> raw;
        for (int r = 0; r < s.reactionCount(); r++) {
            KineticSystem::Reaction& re = s.reactions[(size_t)r];
            if (c.rate(r) == 0.0) continue;
            in0.push_back(re.in0), in1.push_back(re.in1), k.push_back(c.rate(r));
            out0.push_back(re.out0), out1.push_back(re.out1);
            int j = (int)k.size() - 1;
            std::map<int, int> change;
            for (int sp : {re.in0, re.in1})
                if (sp >= 0) change[sp]--;
            for (int sp : {re.out0, re.out1})
                if (sp >= 0) change[sp]++;
            for (auto& ch : change) {
                if (!ch.second) continue;
                rhsTerms.push_back({ch.first, j, (double)ch.second});
                raw.push_back({ch.first, re.in0, j, re.in1, (double)ch.second});
                if (re.in1 >= 0) raw.push_back({ch.first, re.in1, j, re.in0, (double)ch.second});
            }
        }
        for (auto& t : raw) entries[{t.col, t.row}] = 0;
        colStart.assign((size_t)n + 1, 0);
        for (auto& e : entries) {
            e.second = (int)rowIndex.size();
            rowIndex.push_back(e.first.second);
            colStart[(size_t)e.first.first + 1]++;
        }
        for (int j = 0; j < n; j++) colStart[(size_t)j + 1] += colStart[(size_t)j];
        for (auto& t : raw) jacTerms.push_back({t.row + n * t.col, entries[{t.col, t.row}], t.reaction, t.other, t.coef});
    }
    void rhs(const double* c, double* f) const {
        for (int i = 0; i < n; i++) f[i] = 0;
        for (const RhsTerm& t : rhsTerms) {
            size_t r = (size_t)t.reaction;
            f[t.species] += t.coef * k[r] * c[in0[r]] * (in1[r] >= 0 ? c[in1[r]] : 1.0);
        }
    }
    void jacobian(const double* c, double* out, int sparse) const {
        size_t count = sparse ? rowIndex.size() : (size_t)n * (size_t)n;
        for (size_t i = 0; i < count; i++) out[i] = 0;
        for (const JacTerm& t : jacTerms)
            out[sparse ? t.sparse : t.dense] += t.coef * k[(size_t)t.reaction] * (t.other >= 0 ? c[t.other] : 1.0);
    }
};

const Rates* cvRates = nullptr;

int cvRhs(realtype, N_Vector y, N_Vector f, void*) {
    cvRates->rhs(N_VGetArrayPointer(y), N_VGetArrayPointer(f));
    return 0;
}
int cvJacDense(realtype, N_Vector y, N_Vector, SUNMatrix J, void*, N_Vector, N_Vector, N_Vector) {
    cvRates->jacobian(N_VGetArrayPointer(y), SUNDenseMatrix_Data(J), 0);
    return 0;
}
int cvJacSparse(realtype, N_Vector y, N_Vector, SUNMatrix J, void*, N_Vector, N_Vector, N_Vector) {
    const Rates& r = *cvRates;
    std::copy(r.colStart.begin(), r.colStart.end(), SM_INDEXPTRS_S(J));
    std::copy(r.rowIndex.begin(), r.rowIndex.end(), SM_INDEXVALS_S(J));
    r.jacobian(N_VGetArrayPointer(y), SM_DATA_S(J), 1);
    return 0;
}

struct PeerRun {
    std::vector<double> end;
    long steps = 0;
    int failed = 0;
};

// One CVODE integration from 0 to tEnd with our tolerance convention.
PeerRun runCvode(const Rates& rates, const std::vector<double>& y0, double tEnd, double rtol, double atol, int klu) {
    cvRates = &rates;
    int n = rates.n;
    SUNContext ctx;
    SUNContext_Create(nullptr, &ctx);
    N_Vector y = N_VNew_Serial(n, ctx);
    memcpy(N_VGetArrayPointer(y), y0.data(), (size_t)n * sizeof(double));
    SUNMatrix A = klu ? SUNSparseMatrix(n, n, (sunindextype)rates.rowIndex.size(), CSC_MAT, ctx) : SUNDenseMatrix(n, n, ctx);
    SUNLinearSolver LS = klu ? SUNLinSol_KLU(y, A, ctx) : SUNLinSol_Dense(y, A, ctx);
    void* mem = CVodeCreate(CV_BDF, ctx);
    CVodeInit(mem, cvRhs, 0.0, y);
    CVodeSetLinearSolver(mem, LS, A);
    CVodeSetJacFn(mem, klu ? cvJacSparse : cvJacDense);
    // Loose tolerances can drive association steps to negative concentrations
    // and a collapsing step: such a run fails quickly instead of crawling.
    CVodeSetMaxNumSteps(mem, 200000);
    CVodeSetMaxHnilWarns(mem, -1);
    CVodeSetErrFile(mem, nullptr);
    CVodeSStolerances(mem, rtol, atol);
    CVodeSetStopTime(mem, tEnd);
    realtype t = 0;
    PeerRun r;
    r.failed = CVode(mem, tEnd, y, &t, CV_NORMAL) < 0;
    CVodeGetNumSteps(mem, &r.steps);
    double* yy = N_VGetArrayPointer(y);
    r.end.assign(yy, yy + n);
    CVodeFree(&mem);
    SUNLinSolFree(LS);
    SUNMatDestroy(A);
    N_VDestroy(y);
    SUNContext_Free(&ctx);
    return r;
}

// ---------------------------------------------------------------------------
// Measuring
// ---------------------------------------------------------------------------

double maxRelError(const std::vector<double>& y, const std::vector<double>& ref) {
    double e = 0;
    for (size_t i = 0; i < ref.size(); i++)
        if (fabs(ref[i]) > kErrorFloor) e = std::max(e, fabs(y[i] - ref[i]) / fabs(ref[i]));
    return e;
}

double maxStart(const std::vector<double>& y0) {
    double m = 0;
    for (double v : y0) m = std::max(m, v);
    return m;
}

// One solver of a case: its settings, the accuracy it reached and its time per round.
struct Row {
    std::string method;
    double tol = 0, err = 0;
    long steps = 0;
    int peer = 0;
    std::function<void()> run;    // one integration (ours and CVODE)
    std::vector<double> cpu, wall;  // per round
    double cpuMedian() const { return benchSpread(cpu).median; }
};

// The loosest tolerance of a ladder whose error is no larger than target (the
// tightest tried when none reaches it).
Row matchedCvode(const char* name, const Rates& rates, const std::vector<double>& y0, double tEnd,
                 const std::vector<double>& ref, double target, int klu) {
    Row row;
    row.method = name;
    row.peer = 1;
    double maxC = maxStart(y0);
    for (double tol = 1e-4; tol >= 1e-13; tol /= sqrt(10.0)) {
        PeerRun r = runCvode(rates, y0, tEnd, tol, std::max(2.220446049250313e-15, maxC * tol), klu);
        row.tol = tol, row.err = r.failed ? INFINITY : maxRelError(r.end, ref), row.steps = r.steps;
        if (row.err <= target) break;
    }
    double atol = std::max(2.220446049250313e-15, maxC * row.tol), tol = row.tol;
    const Rates* pr = &rates;
    row.run = [pr, y0, tEnd, tol, atol, klu] { runCvode(*pr, y0, tEnd, tol, atol, klu); };
    return row;
}

// Writes the problem for peers_scipy.py; "" when no file can be made.
std::string writeScipyProblem(const Rates& rates, const std::vector<double>& y0, double tEnd,
                              const std::vector<double>& ref, double target) {
    char path[] = "/tmp/bench_sparse_XXXXXX";
    int fd = mkstemp(path);
    if (fd < 0) return "";
    FILE* f = fdopen(fd, "w");
    fprintf(f, "%d %d %.17g 1 %.17g %.17g\n", rates.n, (int)rates.k.size(), tEnd, target, kErrorFloor);
    for (size_t r = 0; r < rates.k.size(); r++)
        fprintf(f, "%d %d %d %d %.17g\n", rates.in0[r], rates.in1[r], rates.out0[r], rates.out1[r], rates.k[r]);
    for (double v : y0) fprintf(f, "%.17g ", v);
    fprintf(f, "\n");
    for (double v : ref) fprintf(f, "%.17g ", v);
    fprintf(f, "\n");
    fclose(f);
    return path;
}

// Runs peers_scipy.py on the problem: with tolerances empty it searches them (and
// times each method once), otherwise it times the methods at those tolerances.
// Returns its rows (none when Python or scipy is missing); each holds one round.
std::vector<Row> scipyRows(const std::string& path, const std::vector<double>& tolerances) {
    std::vector<Row> rows;
    std::string script = std::string(KIN_BENCH_DIR) + "/peers_scipy.py";
    std::vector<std::string> args = {access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3", script,
                                     path};
    char secs[32];
    snprintf(secs, sizeof secs, "%g", kRoundSeconds);
    args.push_back(secs);
    for (double t : tolerances) {
        char w[32];
        snprintf(w, sizeof w, "%.17g", t);
        args.push_back(w);
    }
    std::vector<const char*> argv;
    for (auto& a : args) argv.push_back(a.c_str());
    argv.push_back(nullptr);
    static char out[8192];
    int status = zPlatformSystemCapture(argv.data(), out, sizeof out, nullptr);
    if (status != 0) {
        printf("  (scipy peers unavailable: status %d)\n", status);
        return rows;
    }
    char method[64];
    for (char* line = strtok(out, "\n"); line; line = strtok(nullptr, "\n")) {
        Row r;
        double wall, cpu;
        if (sscanf(line, "%63s %lf %lf %lf %ld %lf", method, &r.tol, &wall, &cpu, &r.steps, &r.err) != 6) continue;
        r.method = std::string("scipy ") + method;
        r.peer = 1;
        r.wall.push_back(wall);
        r.cpu.push_back(cpu);
        rows.push_back(r);
    }
    return rows;
}

// Slope of log(time) over log(species) by least squares.
double growth(const std::vector<std::pair<int, double>>& points) {
    double sx = 0, sy = 0, sxx = 0, sxy = 0, n = (double)points.size();
    for (auto& p : points) {
        double x = log((double)p.first), y = log(p.second);
        sx += x, sy += y, sxx += x * x, sxy += x * y;
    }
    double d = n * sxx - sx * sx;
    return n >= 2 && d > 0 ? (n * sxy - sx * sy) / d : 0.0;
}

struct Summary {
    std::string name;
    int n = 0, random = 0;
    double tol = 0;
    std::string ours, bestName;
    double oursCpu = 0, bestCpu = 0, lsodaCpu = 0;
    BenchSpread vsBest, vsLsoda, vsOther;
};

// Every solver of one case at one tolerance: accuracy matched, then timed in rounds.
Summary measure(const Case& c, double tol, int rounds) {
    Model m(c);
    int n = m.s.reagentCount();
    m.e->viewInfo.putD("integratorErrorTolerance", tol);
    Rates rates(m.s, c);
    std::vector<double> y0 = m.start();
    PeerRun ref = runCvode(rates, y0, c.tEnd, 1e-13, 1e-15 * std::max(1.0, maxStart(y0)), n > 100);

    std::vector<Row> rows;
    // Ours as chosen, then the other factorisation forced.
    kineticSetLinearAlgebra(KIN_LINALG_AUTO);
    int autoSparse = kineticUsesSparse(m.s.vmd);
    for (int mode : {KIN_LINALG_AUTO, autoSparse ? KIN_LINALG_DENSE : KIN_LINALG_SPARSE}) {
        if (mode == KIN_LINALG_DENSE && n > kForcedDenseMaxSpecies) continue;
        Row r;
        if (mode == KIN_LINALG_AUTO)
            r.method = autoSparse ? "ours (sparse LU)" : "ours (dense LU)";
        else
            r.method = autoSparse ? "ours, dense LU forced" : "ours, sparse LU forced";
        r.tol = tol;
        kineticSetLinearAlgebra(mode);
        m.s.simulate(1, -1);
        KineticTrace& tc = m.e->traceC;
        r.steps = tc.cols - 1;
        r.err = maxRelError(std::vector<double>(tc.getLastColPtr(), tc.getLastColPtr() + n), ref.end);
        KineticSystem* sys = &m.s;
        r.run = [sys, mode] {
            kineticSetLinearAlgebra(mode);
            sys->simulate(1, -1);
        };
        rows.push_back(r);
    }
    kineticSetLinearAlgebra(KIN_LINALG_AUTO);
    double target = rows[0].err;
    if (n <= kCvodeDenseMaxSpecies) rows.push_back(matchedCvode("CVODE dense", rates, y0, c.tEnd, ref.end, target, 0));
    rows.push_back(matchedCvode("CVODE KLU", rates, y0, c.tEnd, ref.end, target, 1));
    std::string problem = writeScipyProblem(rates, y0, c.tEnd, ref.end, target);
    std::vector<double> scipyTols;
    size_t firstScipy = rows.size();
    if (!problem.empty()) {
        for (Row& r : scipyRows(problem, {})) {
            scipyTols.push_back(r.tol);
            r.cpu.clear(), r.wall.clear();
            rows.push_back(r);
        }
    }

    // Rounds: every solver once per round, so a change of load hits all alike.
    for (Row& r : rows)
        if (r.run) r.run();  // warm-up
    for (int round = 0; round < rounds; round++) {
        for (Row& r : rows) {
            if (!r.run) continue;
            BenchTime t = benchTimePerRun(r.run, kRoundSeconds, 1, 0);
            r.cpu.push_back(t.cpu), r.wall.push_back(t.wall);
        }
        if (!scipyTols.empty()) {
            std::vector<Row> timed = scipyRows(problem, scipyTols);
            for (size_t i = 0; i < timed.size() && firstScipy + i < rows.size(); i++) {
                rows[firstScipy + i].cpu.push_back(timed[i].cpu[0]);
                rows[firstScipy + i].wall.push_back(timed[i].wall[0]);
            }
        }
    }
    kineticSetLinearAlgebra(KIN_LINALG_AUTO);
    if (!problem.empty()) unlink(problem.c_str());

    // Per-round ratios of ours to each solver.
    auto ratios = [&](const Row& other) {
        std::vector<double> v;
        for (size_t i = 0; i < rows[0].cpu.size() && i < other.cpu.size(); i++) v.push_back(rows[0].cpu[i] / other.cpu[i]);
        return benchSpread(v);
    };
    printf("\n%s: %d species, %d reactions, t = 0 .. %g, our tolerance %.0e\n", c.name.c_str(), n, m.s.reactionCount(),
           c.tEnd, tol);
    printf("  %-26s %9s %10s %10s %8s %10s %22s\n", "", "tol", "CPU [ms]", "wall [ms]", "steps", "max rel err",
           "ours/it CPU (range)");
    const Row* best = nullptr;
    const Row* lsoda = nullptr;
    for (const Row& r : rows) {
        if (r.peer && !r.cpu.empty() && (!best || r.cpuMedian() < best->cpuMedian())) best = &r;
        if (r.method.compare(0, 11, "scipy LSODA") == 0) lsoda = &r;
    }
    for (const Row& r : rows) {
        BenchSpread q = ratios(r);
        printf("  %-26s %9.1e %10.3f %10.3f %8ld %10.2e %8.2f (%.2f-%.2f)\n", r.method.c_str(), r.tol,
               r.cpuMedian() * 1e3, benchSpread(r.wall).median * 1e3, r.steps, r.err, q.median, q.lo, q.hi);
    }
    Summary sum;
    sum.name = c.name, sum.n = n, sum.random = c.random, sum.tol = tol, sum.ours = rows[0].method;
    sum.oursCpu = rows[0].cpuMedian();
    if (!rows[1].peer) sum.vsOther = ratios(rows[1]);
    if (best) {
        sum.bestName = best->method, sum.bestCpu = best->cpuMedian(), sum.vsBest = ratios(*best);
        printf("  ours / best peer (%s), CPU per round: median %.2f, range %.2f-%.2f\n", best->method.c_str(),
               sum.vsBest.median, sum.vsBest.lo, sum.vsBest.hi);
    }
    if (lsoda) sum.lsodaCpu = lsoda->cpuMedian(), sum.vsLsoda = ratios(*lsoda);
    return sum;
}

// Ours alone, for a profiler: "--profile CASE TOL RUNS" simulates the named case
// RUNS times with the automatic choice and prints the steps and CPU time per run.
int profileOurs(const char* name, double tol, int runs) {
    for (const Case& c : cases()) {
        if (c.name != name) continue;
        Model m(c);
        m.e->viewInfo.putD("integratorErrorTolerance", tol);
        double t0 = benchCpuSeconds();
        for (int i = 0; i < runs; i++) m.s.simulate(1, -1);
        double cpu = (benchCpuSeconds() - t0) / runs;
        const ZSparseLUPattern* p = m.s.vmd->jacPattern;
        printf("%s at %.0e: %s, %d steps, %.3f ms CPU per run; Jacobian %d entries, factors %d, %.3g flops, "
               "dense tail %d\n",
               name, tol, kineticUsesSparse(m.s.vmd) ? "sparse" : "dense", m.e->traceC.cols - 1, cpu * 1e3,
               p ? p->nnz : 0, p ? p->factorEntries : 0, p ? p->factorFlops : 0.0, p ? p->denseTail : 0);
        return 0;
    }
    fprintf(stderr, "no case named '%s'\n", name);
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    setvbuf(stdout, nullptr, _IOLBF, 0);
    if (argc == 5 && !strcmp(argv[1], "--profile")) return profileOurs(argv[2], atof(argv[3]), std::max(1, atoi(argv[4])));
    // Ours runs on one thread; so do the Python peers' linear algebra libraries,
    // whose thread pools otherwise fight the other processes of a busy machine.
    setenv("OPENBLAS_NUM_THREADS", "1", 0);
    benchSingleThreadedBlas();
    setenv("OMP_NUM_THREADS", "1", 0);
    setenv("MKL_NUM_THREADS", "1", 0);
    const char* filter = argc > 1 ? argv[1] : "";
    int rounds = argc > 2 ? std::max(1, atoi(argv[2])) : 5;
    printf("Simulation cost against mechanism size: whole path; peers at matched accuracy (the loosest\n"
           "tolerance whose end-state error is no larger than ours). Error: largest relative error of the end\n"
           "state over species above %.0e, against CVODE at tolerance 1e-13. Times: process CPU (and wall)\n"
           "per integration, median of %d rounds; ratios: ours over the other's CPU time, per round.\n",
           kErrorFloor, rounds);
    benchPrintLoad("before");
    std::vector<Summary> summary;
    for (double tol : kTolerances)
        for (const Case& c : cases())
            if (strstr(c.name.c_str(), filter)) summary.push_back(measure(c, tol, rounds));

    printf("\nSummary (CPU time of ours over the peer's, median and range of the per-round ratios;\n"
           "below 1 means ours is faster; 'other LU': ours over ours with the other factorisation)\n");
    printf("  %-11s %5s %7s %10s %-22s %10s %19s %19s %19s %7s\n", "case", "tol", "species", "ours [ms]",
           "best peer", "its [ms]", "ours/best", "ours/LSODA", "ours/other LU", "choice");
    int wrong = 0;
    for (auto& s : summary) {
        // The estimate that chose the factorisation is checked here: the other one
        // must not be clearly faster (10 % leaves room for noise).
        const char* choice = s.vsOther.median == 0 ? "-" : s.vsOther.median <= 1.1 ? "ok" : "WRONG";
        wrong += s.vsOther.median > 1.1;
        printf("  %-11s %5.0e %7d %10.3f %-22s %10.3f %6.2f (%.2f-%.2f) %6.2f (%.2f-%.2f) %6.2f (%.2f-%.2f) %7s\n",
               s.name.c_str(), s.tol, s.n, s.oursCpu * 1e3, s.bestName.c_str(), s.bestCpu * 1e3, s.vsBest.median,
               s.vsBest.lo, s.vsBest.hi, s.vsLsoda.median, s.vsLsoda.lo, s.vsLsoda.hi, s.vsOther.median,
               s.vsOther.lo, s.vsOther.hi, choice);
    }
    printf("Automatic choice of the factorisation (%s): %s\n", "estimated cost, zSparseLUCheaperThanDense",
           wrong ? "WRONG where marked" : "right or within 10 % wherever both were timed");
    for (double tol : kTolerances) {
        std::vector<std::pair<int, double>> ours, lsoda;
        for (auto& s : summary) {
            if (!s.random || s.tol != tol) continue;
            ours.push_back({s.n, s.oursCpu});
            if (s.lsodaCpu > 0) lsoda.push_back({s.n, s.lsodaCpu});
        }
        if (ours.size() >= 2)
            printf("Growth over the random networks at %.0e: ours n^%.2f, LSODA n^%.2f\n", tol, growth(ours),
                   growth(lsoda));
    }
    benchPrintLoad("after");
    return 0;
}
