// bench_sparse.cpp: simulation cost against mechanism size. Reversible chains of
// 10 to 200 species written with the repetition shorthand, a 20-species mechanism
// with many couplings and the three-species stiff problem, each simulated through
// the whole path (KineticSystem::simulate: compiled rate code, our integrator,
// every step recorded, observables evaluated), against, in the same run: CVODE
// (BDF) with its dense solver and with its KLU sparse solver, and scipy's LSODA
// and BDF with the analytic Jacobian (peers_scipy.py, started here). The peers
// run at matched accuracy: the loosest tolerance whose end-state error is no
// larger than ours. Prints time, steps and error of each, and the ratio of ours
// to the best peer. Release build only; not a test.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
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

#ifndef KIN_BENCH_DIR
#define KIN_BENCH_DIR "bench"
#endif

namespace {

typedef KineticParameterInfo KPI;

const double kTol = 1e-7;          // our "integratorErrorTolerance"
// Species below this at the end are not compared: at our absolute tolerance of
// 1e-7 their relative error says little about the method.
const double kErrorFloor = 1e-6;

// ---------------------------------------------------------------------------
// Cases
// ---------------------------------------------------------------------------

struct Case {
    std::string name;
    std::string mechanism;
    std::function<double(int)> rate;  // by reaction, forward 2N-2 and reverse 2N-1
    std::vector<std::pair<std::string, double>> start;
    double tEnd;
};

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
    for (int n : {10, 20, 50, 100, 200})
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
        e->viewInfo.putD("integratorErrorTolerance", kTol);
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

template <class F>
double secondsPerRun(F run) {
    return benchSecondsPerRun(run, 0.5, 3);
}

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

struct Row {
    std::string method;
    double tol = 0, seconds = 0, err = 0;
    long steps = 0;
    int peer = 0;
};

// The loosest tolerance of a ladder whose error is no larger than target (the
// tightest tried when none reaches it), timed.
Row matchedCvode(const char* name, const Rates& rates, const std::vector<double>& y0, double tEnd,
                 const std::vector<double>& ref, double target, int klu) {
    Row row{name, 0, 0, 0, 0, 1};
    double maxC = maxStart(y0);
    for (double tol = 1e-4; tol >= 1e-12; tol /= sqrt(10.0)) {
        PeerRun r = runCvode(rates, y0, tEnd, tol, std::max(2.220446049250313e-15, maxC * tol), klu);
        row.tol = tol, row.err = r.failed ? INFINITY : maxRelError(r.end, ref), row.steps = r.steps;
        if (row.err <= target) break;
    }
    double atol = std::max(2.220446049250313e-15, maxC * row.tol);
    row.seconds = secondsPerRun([&] { runCvode(rates, y0, tEnd, row.tol, atol, klu); });
    return row;
}

// Writes the problem for peers_scipy.py and reads its two rows; none when Python
// or scipy is missing.
std::vector<Row> scipyRows(const Rates& rates, const std::vector<double>& y0, double tEnd,
                           const std::vector<double>& ref, double target) {
    char path[] = "/tmp/bench_sparse_XXXXXX";
    int fd = mkstemp(path);
    if (fd < 0) return {};
    FILE* f = fdopen(fd, "w");
    fprintf(f, "%d %d %.17g 1 %.17g %.17g\n", rates.n, (int)rates.k.size(), tEnd, target, kErrorFloor);
    for (size_t r = 0; r < rates.k.size(); r++)
        fprintf(f, "%d %d %d %d %.17g\n", rates.in0[r], rates.in1[r], rates.out0[r], rates.out1[r], rates.k[r]);
    for (double v : y0) fprintf(f, "%.17g ", v);
    fprintf(f, "\n");
    for (double v : ref) fprintf(f, "%.17g ", v);
    fprintf(f, "\n");
    fclose(f);
    std::vector<Row> rows;
    std::string script = std::string(KIN_BENCH_DIR) + "/peers_scipy.py";
    const char* argv[] = {access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3", script.c_str(), path,
                          nullptr};
    static char out[4096];
    int status = zPlatformSystemCapture(argv, out, sizeof out, nullptr);
    unlink(path);
    if (status != 0) {
        printf("  (scipy peers unavailable: status %d)\n", status);
        return rows;
    }
    char method[32];
    Row r;
    for (char* line = strtok(out, "\n"); line; line = strtok(nullptr, "\n")) {
        if (sscanf(line, "%31s %lf %lf %ld %lf", method, &r.tol, &r.seconds, &r.steps, &r.err) != 5) continue;
        r.method = std::string("scipy ") + method;
        r.peer = 1;
        rows.push_back(r);
    }
    return rows;
}

}  // namespace

int main() {
    setvbuf(stdout, nullptr, _IOLBF, 0);
    // Ours runs on one thread; so do the Python peers' linear algebra libraries,
    // whose thread pools otherwise fight the other processes of a busy machine.
    setenv("OPENBLAS_NUM_THREADS", "1", 0);
    setenv("OMP_NUM_THREADS", "1", 0);
    setenv("MKL_NUM_THREADS", "1", 0);
    struct Summary {
        std::string name;
        int n;
        double ours, best, lsoda;
        std::string bestName;
    };
    std::vector<Summary> summary;
    printf("Simulation cost against mechanism size: whole path at tolerance %.0e; peers at matched accuracy\n"
           "(the loosest tolerance whose end-state error is no larger than ours). Error: largest relative\n"
           "error of the end state over species above %.0e, against CVODE at tolerance 1e-13.\n",
           kTol, kErrorFloor);
    for (const Case& c : cases()) {
        Model m(c);
        int n = m.s.reagentCount();
        Rates rates(m.s, c);
        std::vector<double> y0 = m.start();
        PeerRun ref = runCvode(rates, y0, c.tEnd, 1e-13, 1e-15 * std::max(1.0, maxStart(y0)), 0);

        std::vector<Row> rows;
        // Ours as chosen by size and density, then the other factorisation forced.
        kineticSetLinearAlgebra(KIN_LINALG_AUTO);
        int autoSparse = kineticUsesSparse(m.s.vmd);
        for (int mode : {KIN_LINALG_AUTO, autoSparse ? KIN_LINALG_DENSE : KIN_LINALG_SPARSE}) {
            kineticSetLinearAlgebra(mode);
            Row r;
            if (mode == KIN_LINALG_AUTO)
                r.method = autoSparse ? "ours (sparse LU)" : "ours (dense LU)";
            else
                r.method = autoSparse ? "ours, dense LU forced" : "ours, sparse LU forced";
            r.tol = kTol;
            r.seconds = secondsPerRun([&] { m.s.simulate(1, -1); });
            KineticTrace& tc = m.e->traceC;
            r.steps = tc.cols - 1;
            r.err = maxRelError(std::vector<double>(tc.getLastColPtr(), tc.getLastColPtr() + n), ref.end);
            rows.push_back(r);
        }
        kineticSetLinearAlgebra(KIN_LINALG_AUTO);
        double target = rows[0].err;
        rows.push_back(matchedCvode("CVODE dense", rates, y0, c.tEnd, ref.end, target, 0));
        rows.push_back(matchedCvode("CVODE KLU", rates, y0, c.tEnd, ref.end, target, 1));
        for (Row& r : scipyRows(rates, y0, c.tEnd, ref.end, target)) rows.push_back(r);

        printf("\n%s: %d species, %d reactions, t = 0 .. %g\n", c.name.c_str(), n, m.s.reactionCount(), c.tEnd);
        printf("  %-24s %9s %11s %8s %12s %8s\n", "", "tol", "time [ms]", "steps", "max rel err", "ours/it");
        Row* best = nullptr;
        Row* lsoda = nullptr;
        for (Row& r : rows) {
            if (r.peer && (!best || r.seconds < best->seconds)) best = &r;
            if (r.method == "scipy LSODA") lsoda = &r;
        }
        for (Row& r : rows)
            printf("  %-24s %9.1e %11.3f %8ld %12.2e %8.2f\n", r.method.c_str(), r.tol, r.seconds * 1e3, r.steps, r.err,
                   rows[0].seconds / r.seconds);
        printf("  ratio ours / best peer (%s): %.2f\n", best->method.c_str(), rows[0].seconds / best->seconds);
        summary.push_back({c.name, n, rows[0].seconds, best->seconds, lsoda ? lsoda->seconds : 0.0, best->method});
    }
    printf("\nSummary (time of ours / time of the peer; below 1 means ours is faster)\n");
    printf("  %-12s %8s %11s %-14s %11s %10s %10s\n", "case", "species", "ours [ms]", "best peer", "its [ms]",
           "ours/best", "ours/LSODA");
    for (auto& s : summary)
        printf("  %-12s %8d %11.3f %-14s %11.3f %10.2f %10.2f\n", s.name.c_str(), s.n, s.ours * 1e3, s.bestName.c_str(),
               s.best * 1e3, s.ours / s.best, s.lsoda > 0 ? s.ours / s.lsoda : 0.0);
    return 0;
}
