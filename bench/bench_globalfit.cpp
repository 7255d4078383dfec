// bench_globalfit: whole model fits (the iterations and the standard errors at the end) on the
// reference problems, ours against the scipy fit a scientist would write (peers_globalfit.py:
// least_squares over ln k, solve_ivp LSODA with the analytic Jacobian of the rate equations,
// method "lm" or "trf", whichever is faster there) from the same start on the same data with
// the same integrator tolerances and fit thresholds. Each round fits every problem with ours
// and then with the peer, so that both see the same load; a problem's figures are the median
// over rounds of the CPU time per fit and its evaluations (ours: simulations of the whole
// system, the Jacobian's included; the peer: residual evaluations, its finite differences
// included), and the ratios are per problem, the median and range of its per-round ratios.
// Usage: bench_globalfit [ROUNDS [PROBLEM-NAME-PART]] (default 3 rounds, every problem); with
// BENCH_TRACE set, our fits' trace lines (the end's simulations per phase) go to standard error.
// Release build only; not a test.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

#include "bench_fit_record.h"
#include "bench_timing.h"
#include "kin_fit.h"
#include "reference_curves.h"
#include "zplatform.h"

#ifndef KIN_BENCH_DIR
#define KIN_BENCH_DIR "bench"
#endif
#ifndef KIN_TEST_DATA_DIR
#define KIN_TEST_DATA_DIR "tests/kin/data"
#endif

// Every simulation of a whole system, counted on the way through (the link wraps the
// library's KineticSystem::simulate(int, int)).
static std::atomic<long> gSimulations{0};
extern "C" int __real__ZN13KineticSystem8simulateEii(KineticSystem* s, int all, int points);
extern "C" int __wrap__ZN13KineticSystem8simulateEii(KineticSystem* s, int all, int points) {
    gSimulations++;
    return __real__ZN13KineticSystem8simulateEii(s, all, points);
}

namespace {

// One observable: the sum of the species named, and its measured trace.
struct Observed {
    std::vector<std::string> species;
    BenchData data;
};

struct Experiment {
    double duration = 0;
    std::vector<std::pair<std::string, double>> start;  // the others start at 0
    std::vector<Observed> observed;
};

struct Problem {
    std::string name;
    std::string mechanism;  // one reaction a line
    std::vector<Experiment> experiments;
    std::vector<double> start;         // two rates a reaction: forward, back
    std::vector<int> held;             // indices into start of the rates held
    std::vector<std::string> fitted;   // species whose starting concentration is fitted
    double sigma = 0;                  // of every point; 0: unweighted
    double tolerance = 1e-7;           // the integrator's
};

using refcurves::evenTimes;
using refcurves::Lcg;
using refcurves::rk4;
using refcurves::State;

// The study a newcomer makes: "A + B = C", "C = D" seen as C + D in two experiments (A0 1,
// B0 1 and 2), 200 points on 0..5 s with sigma 0.002, drawn at 2, 0.5, 1, 0.1 with the noise of
// seed, at the tolerance a new experiment gets (seed 20261215: the data of the "Fit All" screen
// test and of the fit's convergence tests; seed 4: noise on which the iteration's coarse
// differences stall far from the minimum from 1/1/1/1).
Problem newcomerStudy(const char* name, uint64_t seed, const std::vector<double>& start) {
    Problem p{name, "A + B = C\nC = D", {}, start, {}, {}, 0.002, 1e-8};
    const double k[4] = {2, 0.5, 1, 0.1};
    auto f = [&](const State& y) {
        double r1 = k[0] * y[0] * y[1] - k[1] * y[2], r2 = k[2] * y[2] - k[3] * y[3];
        return State{-r1, -r1, r1 - r2, r2};
    };
    std::vector<double> times = evenTimes(200, 5.0);
    Lcg g{seed};
    for (double b0 : {1.0, 2.0}) {
        Experiment x{5.0, {{"A", 1.0}, {"B", b0}}, {{{"C", "D"}, {times, {}}}}};
        for (const State& y : rk4(f, {1.0, b0, 0, 0}, times)) x.observed[0].data.y.push_back(y[2] + y[3] + p.sigma * g.gauss());
        p.experiments.push_back(x);
    }
    return p;
}

// The reversible chain A = B = ... = J (18 rates), three experiments from A, E and J seeing
// three species each, 100 points on 0..10 s with sigma 0.005; from every rate 1.
Problem chain18() {
    Problem p{"18-rate chain", "A = B\nB = C\nC = D\nD = E\nE = F\nF = G\nG = H\nH = I\nI = J", {},
              std::vector<double>(18, 1.0), {}, {}, 0.005, 1e-9};
    const double kf[9] = {1.5, 0.8, 2.2, 1.1, 0.6, 1.9, 1.3, 0.9, 2.5};
    const double kb[9] = {0.4, 0.3, 0.7, 0.5, 0.2, 0.6, 0.35, 0.45, 0.8};
    auto f = [&](const State& y) {
        State d(10, 0.0);
        for (size_t i = 0; i < 9; i++) {
            double r = kf[i] * y[i] - kb[i] * y[i + 1];
            d[i] -= r, d[i + 1] += r;
        }
        return d;
    };
    const char* names = "ABCDEFGHIJ";
    const int first[3] = {0, 4, 9};
    const int seen[3][3] = {{1, 4, 7}, {0, 5, 9}, {2, 6, 8}};
    std::vector<double> times = evenTimes(100, 10.0);
    Lcg g{918};
    for (int e = 0; e < 3; e++) {
        Experiment x{10.0, {{std::string(1, names[first[e]]), 1.0}}, {}};
        State y0(10, 0.0);
        y0[(size_t)first[e]] = 1.0;
        std::vector<State> ys = rk4(f, y0, times);
        for (int o = 0; o < 3; o++) {
            Observed ob{{std::string(1, names[seen[e][o]])}, {times, {}}};
            for (const State& y : ys) ob.data.y.push_back(y[(size_t)seen[e][o]] + p.sigma * g.gauss());
            x.observed.push_back(ob);
        }
        p.experiments.push_back(x);
    }
    return p;
}

// NIST StRD Lanczos3 as three decays A = P, B = Q, C = R seen as A + B + C: the rates and the
// starting A, B, C fitted, unweighted, from NIST's second start.
Problem lanczos3() {
    const double y[24] = {2.5134, 2.0443, 1.6684, 1.3664, 1.1232, 0.9269, 0.7679, 0.6389,
                          0.5338, 0.4479, 0.3776, 0.3197, 0.2720, 0.2325, 0.1997, 0.1723,
                          0.1493, 0.1301, 0.1138, 0.1000, 0.0883, 0.0783, 0.0698, 0.0624};
    Problem p{"Lanczos3 as kinetics", "A = P\nB = Q\nC = R", {}, {0.7, 0, 4.2, 0, 6.3, 0}, {1, 3, 5},
              {"A", "B", "C"}, 0, 1e-11};
    p.experiments.push_back({1.15, {{"A", 0.5}, {"B", 3.6}, {"C", 4.0}},
                             {{{"A", "B", "C"}, {evenTimes(24, 1.15), std::vector<double>(y, y + 24)}}}});
    return p;
}

// Pseudo-noise of variance 1 (the error tests' and their numpy references'): sqrt(6) times the
// sum of the fractional parts of i (sqrt(5) - 1) / 2 and i sqrt(2), less 1.
double fixedNoise(int i) {
    double a = i * ((sqrt(5.0) - 1) / 2), b = i * sqrt(2.0);
    return sqrt(6.0) * ((a - floor(a)) + (b - floor(b)) - 1.0);
}

// Three decays at rates 1, 3 and 5 from 1 each, 200 points 0.02 apart, sigma 5e-4, seen as their
// sum; the rates and the starting concentrations fitted from a fifth to a half off.
Problem threeDecays() {
    Problem p{"three decays", "A = P\nB = Q\nC = R", {}, {1.2, 0, 2.4, 0, 6.0, 0}, {1, 3, 5}, {"A", "B", "C"},
              5e-4, 1e-7};
    Experiment x{3.98, {{"A", 1.2}, {"B", 0.8}, {"C", 1.2}}, {{{"A", "B", "C"}, {}}}};
    for (int i = 0; i < 200; i++) {
        double t = 0.02 * i;
        x.observed[0].data.t.push_back(t);
        x.observed[0].data.y.push_back(exp(-t) + exp(-3 * t) + exp(-5 * t) + 5e-4 * fixedNoise(i));
    }
    p.experiments.push_back(x);
    return p;
}

// Lotka-Volterra X = X + X, X + Y = Y + Y, Y = W seen through X from X 1.5, Y 1 (the error
// tests' data files, made at rates 1, 1, 1 with sigma 0.01), fitted from 2 % off the truth.
Problem lotkaVolterra(const char* name, const char* file) {
    Problem p{name, "X = X + X\nX + Y = Y + Y\nY = W", {}, {1.02, 0, 1.02, 0, 0.98, 0}, {1, 3, 5}, {}, 0.01, 1e-7};
    Experiment x{0, {{"X", 1.5}, {"Y", 1.0}}, {{{"X"}, {}}}};
    std::ifstream in(std::string(KIN_TEST_DATA_DIR) + "/" + file);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream row(line);
        double t, v;
        if (row >> t >> v) x.observed[0].data.t.push_back(t), x.observed[0].data.y.push_back(v);
    }
    if (x.observed[0].data.t.empty()) return {};
    x.duration = x.observed[0].data.t.back();
    p.experiments.push_back(x);
    return p;
}

// The four-species chain A = B = C = D (six rates) in three experiments from A0 1, 2, 4 seeing
// B, C and D, 400 points each on 0..10 s with sigma 0.005, from half or twice the truth.
Problem fourSpeciesChain() {
    const double truth[6] = {3.0, 0.5, 1.0, 0.3, 0.7, 0.2};
    Problem p{"A = B = C = D", "A = B\nB = C\nC = D", {}, {1.5, 1.0, 2.0, 0.15, 0.35, 0.4}, {}, {}, 0.005, 1e-8};
    auto f = [&](const State& y) {
        double r1 = truth[0] * y[0] - truth[1] * y[1], r2 = truth[2] * y[1] - truth[3] * y[2],
               r3 = truth[4] * y[2] - truth[5] * y[3];
        return State{-r1, r1 - r2, r2 - r3, r3};
    };
    std::vector<double> times;
    for (int i = 0; i < 400; i++) times.push_back(10.0 * (i + 1) / 400);
    std::mt19937 rng(11);
    std::normal_distribution<double> noise(0.0, p.sigma);
    const double a0[3] = {1.0, 2.0, 4.0};
    for (int e = 0; e < 3; e++) {
        Experiment x{10.0, {{"A", a0[e]}}, {{{std::string(1, "BCD"[e])}, {times, {}}}}};
        for (const State& y : rk4(f, {a0[e], 0, 0, 0}, times)) x.observed[0].data.y.push_back(y[(size_t)e + 1] + noise(rng));
        p.experiments.push_back(x);
    }
    return p;
}

std::vector<Problem> problems() {
    return {newcomerStudy("newcomer study", 20261215, {10, 1, 10, 1}),
            newcomerStudy("study, noise 4, 10/1/10/1", 4, {10, 1, 10, 1}),
            newcomerStudy("study, noise 4, 1/1/1/1", 4, {1, 1, 1, 1}),
            chain18(),
            lanczos3(),
            threeDecays(),
            lotkaVolterra("Lotka-Volterra 15 periods", "lotka_volterra_15.txt"),
            lotkaVolterra("Lotka-Volterra 91 periods", "lotka_volterra_91.txt"),
            fourSpeciesChain()};
}

std::string rateName(int i) { return (i % 2 == 0 ? "k+" : "k-") + std::to_string(i / 2 + 1); }

std::string sum(const std::vector<std::string>& names) {
    std::string s;
    for (const std::string& n : names) s += (s.empty() ? "" : " + ") + n;
    return s;
}

void build(KineticSystem& s, const Problem& p) {
    s.reactionsAddByFullText(p.mechanism.c_str());
    for (const Experiment& e : p.experiments) {
        KineticExperiment* x = s.newExperiment();
        x->mixstepSetDuration(0, e.duration);
        for (const Observed& o : e.observed) x->observableInstructions.add(strdup(sum(o.species).c_str()));
        x->viewInfo.putD("integratorErrorTolerance", p.tolerance);
    }
    s.allocParameterInfo(nullptr);
    for (size_t r = 0; r < p.start.size(); r++) s.paramSetReactionRate((int)r, p.start[r]);
    for (KineticParameterInfo& q : s.paramInfo)
        if (q.type == KineticParameterInfo::PI_INIT_COND) q.value = 0.0;
    for (size_t e = 0; e < p.experiments.size(); e++)
        for (const auto& c : p.experiments[e].start) s.paramSetIC((int)e, s.reagentFindByName(c.first.c_str()), c.second);
    s.compile();
}

// The fitted starting concentration of a species (in any experiment) when name is one.
bool fittedStart(const Problem& p, const ParamInfo* q) {
    if (q->paramType != 7) return false;
    for (const std::string& f : p.fitted)
        if (!strncmp(q->name, f.c_str(), f.size()) && q->name[f.size()] == '_') return true;
    return false;
}

// One fit's outcome.
struct Outcome {
    double cpu = 0, wall = 0, chi2 = 0;
    long evaluations = 0;
    int notConverged = 0;
    int fn = 0, jac = 0;  // ours: the fitter's residual and Jacobian calls
    std::string why;      // ours: why a fit did not converge
    std::vector<double> values;  // fitted rates in order, then fitted starts
};

// A fit of ours from the start on fresh systems; the set-up is not timed.
Outcome fitOurs(const Problem& p) {
    // The library's report lines go to standard output; the table is what this program says.
    fflush(stdout);
    int saved = dup(1), quiet = open(getenv("BENCH_TRACE") ? "/dev/stderr" : "/dev/null", O_WRONLY);
    dup2(quiet, 1);
    close(quiet);
    KineticSystem fitSys, jacSys;
    build(fitSys, p);
    build(jacSys, p);
    for (size_t e = 0; e < p.experiments.size(); e++) {
        KineticExperiment* x = fitSys.experiments.vec[e];
        const std::vector<Observed>& obs = p.experiments[e].observed;
        for (size_t o = 0; o < obs.size(); o++) {
            KineticTrace* t = new KineticTrace(1, 0);
            for (size_t i = 0; i < obs[o].data.t.size(); i++) {
                double v = obs[o].data.y[i], s = p.sigma;
                t->add(obs[o].data.t[i], &v, nullptr, p.sigma > 0 ? &s : nullptr);
            }
            x->measuredOwned = 1;
            while (x->measured.count <= (int)o) x->measured.add(nullptr);
            x->measured[o] = t;
            x->fitContext.observableFitEnabled[o] = 1;
        }
    }
    for (KineticParameterInfo& q : fitSys.paramInfo)
        if (q.type == KineticParameterInfo::PI_INIT_COND)
            for (const std::string& f : p.fitted) q.fitFlag = q.fitFlag || f == fitSys.reagents.vec[q.reagent];
    FitData fd;
    fd.fitSystem = &fitSys;
    fd.jacSystem = &jacSys;
    fd.fitFuncType = FT_MODEL;
    fd.typeOfDataToFit = DT_EMPIRICAL;
    fd.normalizeType = ntNone;
    setupExpFitDataContexts(fd, 9999);
    for (int i = 0; i < fd.paramTotal(); i++) {
        ParamInfo* q = fd.paramByOrder(i);
        if (q->paramType == 7 && !fittedStart(p, q)) q->constraint = CT_FIXED;
    }
    for (int r : p.held) fd.paramByName(rateName(r).c_str())->constraint = CT_FIXED;
    gSimulations = 0;
    BenchStopwatch watch;
    fit(fd, 0, nullptr);
    Outcome o;
    o.cpu = watch.cpuSeconds();
    o.wall = watch.seconds();
    o.evaluations = gSimulations;
    fflush(stdout);
    dup2(saved, 1);
    close(saved);
    o.chi2 = fd.chi2;
    o.notConverged = fd.properties.getI("fitNotConverged", 0) || fd.properties.getI("aborted", 0) ||
                     fd.properties.getI("fitFailed", 0);
    o.fn = fd.fnCount, o.jac = fd.jacCount;
    char why[1024] = {0};
    int len = sizeof why - 1;
    const char* text = fd.properties.getS("fitNotConvergedWhy", "", why, &len);
    o.why = text ? text : "";
    for (size_t r = 0; r < p.start.size(); r++)
        if (std::find(p.held.begin(), p.held.end(), (int)r) == p.held.end())
            o.values.push_back(fd.paramByName(rateName((int)r).c_str())->bestFitVal);
    for (int i = 0; i < fd.paramTotal(); i++)
        if (fittedStart(p, fd.paramByOrder(i))) o.values.push_back(fd.paramByOrder(i)->bestFitVal);
    return o;
}

void writeNumbers(FILE* f, const std::vector<double>& v) {
    fprintf(f, "[");
    for (size_t i = 0; i < v.size(); i++) fprintf(f, "%s%.17g", i ? "," : "", v[i]);
    fprintf(f, "]");
}

// The peer's problem file (JSON): both integrate at the same relative tolerance and, per
// experiment, the same absolute one (ours: the tolerance times the largest starting
// concentration).
bool writePeerProblem(const Problem& p, const char* path) {
    FILE* f = fopen(path, "w");
    if (!f) return false;
    fprintf(f, "{\"mechanism\": [");
    std::istringstream lines(p.mechanism);
    std::string line;
    for (int i = 0; std::getline(lines, line); i++) fprintf(f, "%s\"%s\"", i ? "," : "", line.c_str());
    fprintf(f, "],\n\"rtol\": %.17g,\n\"rates\": ", p.tolerance);
    writeNumbers(f, p.start);
    fprintf(f, ",\n\"fitted_rates\": [");
    for (size_t r = 0, n = 0; r < p.start.size(); r++)
        if (std::find(p.held.begin(), p.held.end(), (int)r) == p.held.end()) fprintf(f, "%s%zu", n++ ? "," : "", r);
    fprintf(f, "],\n\"experiments\": [");
    for (size_t e = 0; e < p.experiments.size(); e++) {
        const Experiment& x = p.experiments[e];
        double largest = 0;
        fprintf(f, "%s\n{\"duration\": %.17g, \"start\": {", e ? "," : "", x.duration);
        for (size_t i = 0; i < x.start.size(); i++) {
            fprintf(f, "%s\"%s\": %.17g", i ? "," : "", x.start[i].first.c_str(), x.start[i].second);
            largest = std::max(largest, x.start[i].second);
        }
        fprintf(f, "}, \"atol\": %.17g, \"fitted_starts\": [", std::max(2.220446049250313e-15, largest * p.tolerance));
        for (size_t i = 0; i < p.fitted.size(); i++) fprintf(f, "%s\"%s\"", i ? "," : "", p.fitted[i].c_str());
        fprintf(f, "], \"observables\": [");
        for (size_t o = 0; o < x.observed.size(); o++) {
            const Observed& ob = x.observed[o];
            fprintf(f, "%s\n{\"species\": [", o ? "," : "");
            for (size_t i = 0; i < ob.species.size(); i++) fprintf(f, "%s\"%s\"", i ? "," : "", ob.species[i].c_str());
            fprintf(f, "], \"t\": ");
            writeNumbers(f, ob.data.t);
            fprintf(f, ", \"y\": ");
            writeNumbers(f, ob.data.y);
            fprintf(f, ", \"sigma\": ");
            writeNumbers(f, std::vector<double>(ob.data.t.size(), p.sigma));
            fprintf(f, "}");
        }
        fprintf(f, "]}");
    }
    fprintf(f, "]}\n");
    return fclose(f) == 0;
}

// One round of the peer: both methods, each fitted as often as fills seconds; the faster
// one's outcome (by CPU per fit), its name in method. cpu 0 when the peer cannot run.
Outcome fitPeer(const char* path, double seconds, std::string& method) {
    Outcome best;
    std::string script = std::string(KIN_BENCH_DIR) + "/peers_globalfit.py";
    std::string secondsText = std::to_string(seconds);
    const char* argv[] = {access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3", script.c_str(), path,
                          secondsText.c_str(), nullptr};
    static char text[1 << 16];
    int status = zPlatformSystemCapture(argv, text, sizeof text, nullptr);
    if (status != 0) {
        fprintf(stderr, "scipy peer: wait status %d, output:\n%.2000s\n", status, text);
        return best;
    }
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream in(line);
        std::string word;
        in >> word;
        if (word == "values") {
            double v;
            while (in >> v) best.values.push_back(v);
            continue;
        }
        Outcome o;
        int status = 0;
        if (!(in >> o.wall >> o.cpu >> o.evaluations >> o.chi2 >> status)) continue;
        o.notConverged = status <= 0;
        if (best.cpu == 0 || o.cpu < best.cpu) {
            best = o;
            method = word;
        }
    }
    if (best.cpu == 0) fprintf(stderr, "scipy peer: no result in its output:\n%.2000s\n", text);
    return best;
}

double median(std::vector<double> v) { return benchSpread(std::move(v)).median; }

}  // namespace

int main(int argc, char** argv) {
    setvbuf(stdout, nullptr, _IOLBF, 0);
    setenv("OPENBLAS_NUM_THREADS", "1", 0);
    benchSingleThreadedBlas();
    setenv("OMP_NUM_THREADS", "1", 0);
    int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 3;
    const char* only = argc > 2 ? argv[2] : "";
    // A short peer fit is repeated to fill this much wall time, so that one fit's noise does
    // not make its round; ours likewise.
    const double kLeast = 0.3;

    std::vector<Problem> all;
    for (Problem& p : problems())
        if (!p.name.empty() && strstr(p.name.c_str(), only)) all.push_back(p);
    printf("Whole model fits, ours against scipy's least_squares (faster of lm and trf), same starts, data,\n"
           "tolerances and thresholds; %d rounds, each fitting every problem with ours and then the peer.\n"
           "Figures: medians over rounds; evaluations: ours simulations of the whole system, scipy residual\n"
           "evaluations; ratios scipy / ours per round, median (range). '*' marks a fit not converged.\n",
           rounds);
    benchPrintLoad("before");

    struct Row {
        std::vector<double> ourCpu, ourEval, peerCpu, peerEval, cpuRatio, evalRatio;
        Outcome ours, peer;
        std::string method;
    };
    std::vector<Row> rows(all.size());
    char path[] = "/tmp/bench_globalfit_XXXXXX";
    int fdesc = mkstemp(path);
    if (fdesc < 0) return 1;
    close(fdesc);
    bool peerFailed = false;
    for (int round = 0; round < rounds; round++) {
        for (size_t i = 0; i < all.size(); i++) {
            Row& row = rows[i];
            Outcome o;
            double cpu = 0, wall = 0;
            int fits = 0;
            while (fits == 0 || wall < kLeast) {
                o = fitOurs(all[i]);
                cpu += o.cpu, wall += o.wall, fits++;
            }
            o.cpu = cpu / fits;
            row.ours = o;
            row.ourCpu.push_back(o.cpu);
            row.ourEval.push_back((double)o.evaluations);
            if (!writePeerProblem(all[i], path)) continue;
            Outcome q = fitPeer(path, kLeast, row.method);
            if (q.cpu <= 0) {
                peerFailed = true;
                continue;
            }
            row.peer = q;
            row.peerCpu.push_back(q.cpu);
            row.peerEval.push_back((double)q.evaluations);
            row.cpuRatio.push_back(q.cpu / o.cpu);
            row.evalRatio.push_back((double)q.evaluations / (double)o.evaluations);
        }
    }
    unlink(path);
    if (peerFailed) printf("(the scipy peer gave no result where its columns are empty, see standard error; it needs /usr/bin/python3 with scipy)\n");
    printf("%-26s | %-37s | %-37s | %s\n", "", "ours", "scipy (method)", "scipy / ours");
    printf("%-26s | %9s %8s %14s %4s | %9s %8s %14s %4s | %-18s %-18s\n", "problem", "CPU [ms]", "evals", "chi2", "",
           "CPU [ms]", "evals", "chi2", "", "CPU", "evals");
    for (size_t i = 0; i < all.size(); i++) {
        const Row& r = rows[i];
        printf("%-26s | %9.1f %8.0f %14.6g %-4s |", all[i].name.c_str(), 1e3 * median(r.ourCpu), median(r.ourEval),
               r.ours.chi2, r.ours.notConverged ? "*" : "");
        if (r.peerCpu.empty()) {
            printf("\n");
            continue;
        }
        BenchSpread c = benchSpread(r.cpuRatio), e = benchSpread(r.evalRatio);
        char cpuText[64], evalText[64];
        snprintf(cpuText, sizeof cpuText, "%.2f (%.2f-%.2f)", c.median, c.lo, c.hi);
        snprintf(evalText, sizeof evalText, "%.2f (%.2f-%.2f)", e.median, e.lo, e.hi);
        printf(" %9.1f %8.0f %14.6g %-4s | %-18s %-18s %s\n", 1e3 * median(r.peerCpu), median(r.peerEval),
               r.peer.chi2, (r.method + (r.peer.notConverged ? "*" : "")).c_str(), cpuText, evalText, "");
    }
    printf("ours' residual and Jacobian calls of the fitter, and why a fit did not converge:\n");
    for (size_t i = 0; i < all.size(); i++)
        printf("  %-26s fn %d, jac %d%s%s\n", all[i].name.c_str(), rows[i].ours.fn, rows[i].ours.jac,
               rows[i].ours.why.empty() ? "" : "; ", rows[i].ours.why.c_str());
    printf("values (ours; scipy), fitted rates in order, then fitted starts:\n");
    for (size_t i = 0; i < all.size(); i++) {
        printf("  %-26s", all[i].name.c_str());
        for (double v : rows[i].ours.values) printf(" %.6g", v);
        printf(";");
        for (double v : rows[i].peer.values) printf(" %.6g", v);
        printf("\n");
    }
    benchPrintLoad("after");
    return 0;
}
