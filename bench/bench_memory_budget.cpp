// bench_memory_budget.cpp: what the process holds for one simulation against the memory
// budget it is given. Each run goes in a child process of its own, whose peak resident
// memory (VmHWM) less what it held before the run is set beside the budget: it should
// stay within 1.5 times the budget whether the run finishes or fails at it. The runs:
// Lotka-Volterra to t = 1e7 at 1e-9 recording every step (it fails at the budget), the
// same with 97 spectator species (100 species), the Oregonator with 96 spectator species
// over 119 periods at 1e-9 recording 100 output points (it finishes), and long runs that
// must finish (Lotka-Volterra over 1,500 periods, the Oregonator over 119 recording every
// step, with one and with three observables, and once more with the first run's traces
// held). Each line also gives the integrator's steps, the time reached and the end
// state, to set beside another build's. Arguments: the budget in MiB (default the
// program's), and a part of the runs' names to run only those. Release build only; not a
// test.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "kineticbase.h"
#include "kineticbase_vm.h"

namespace {

typedef KineticParameterInfo KPI;

struct Run {
    const char* name;
    const char* mechanism;
    std::vector<double> rates;  // forward and back of each step; spectators' are 0
    std::vector<std::pair<const char*, double>> start;
    std::vector<const char*> observables;
    int spectators;
    double duration, tol;
    int points;  // -1: every step
    int twice;   // run again while the experiment holds the first run's traces, as a fit does
};

const char* kLotkaVolterra = "X = X + X\nX + Y = Y + Y\nY = W";
const char* kOregonator =
    "Y = X + Y\nX + Y = Y\nX + Y = X\nX = X + X\nX + X = X\nZ = Y + Z\nY = P\nX = X + Z\nZ = Q";

std::vector<Run> runs() {
    std::vector<double> lv = {1, 0, 1, 0, 1, 0};
    std::vector<double> orego = {77.27, 0, 77.27, 0, 1 / 77.27, 0, 77.27,  0, 77.27 * 8.375e-6,
                                 0,     1 / 77.27, 0, 1 / 77.27, 0, 0.161, 0, 0.161, 0};
    return {
        {"Lotka-Volterra to 1e7, every step", kLotkaVolterra, lv, {{"X", 2.0}, {"Y", 1.0}}, {"X"}, 0, 1e7, 1e-9, -1, 0},
        {"Lotka-Volterra, 100 species, to 1e7, every step", kLotkaVolterra, lv, {{"X", 2.0}, {"Y", 1.0}}, {"X"}, 97,
         1e7, 1e-9, -1, 0},
        {"Oregonator, 101 species, 119 periods, 100 points", kOregonator, orego, {{"X", 1.0}, {"Y", 2.0}, {"Z", 3.0}},
         {"X"}, 96, 36000.0, 1e-9, 100, 0},
        {"Lotka-Volterra to 1e4 (1,500 periods), every step", kLotkaVolterra, lv, {{"X", 2.0}, {"Y", 1.0}}, {"X"}, 0,
         1e4, 1e-9, -1, 0},
        {"Oregonator, 119 periods, every step", kOregonator, orego, {{"X", 1.0}, {"Y", 2.0}, {"Z", 3.0}}, {"X"}, 0,
         36000.0, 1e-9, -1, 0},
        {"Oregonator, 119 periods, every step, X Y Z observed", kOregonator, orego,
         {{"X", 1.0}, {"Y", 2.0}, {"Z", 3.0}}, {"X", "Y", "Z"}, 0, 36000.0, 1e-9, -1, 0},
        {"the same, run twice", kOregonator, orego, {{"X", 1.0}, {"Y", 2.0}, {"Z", 3.0}}, {"X", "Y", "Z"}, 0,
         36000.0, 1e-9, -1, 1},
    };
}

// Spectators form a chain of steps of rate zero: they are species of the mechanism and
// of its trace, and nothing moves them.
std::string mechanismOf(const Run& r) {
    std::string t = r.mechanism;
    for (int i = 0; i + 1 < r.spectators; i++) t += "\nS" + std::to_string(i) + " = S" + std::to_string(i + 1);
    return t;
}

long statusKiB(const char* key) {
    FILE* f = fopen("/proc/self/status", "r");
    if (!f) return -1;
    char line[256];
    long v = -1;
    size_t n = strlen(key);
    while (fgets(line, sizeof line, f))
        if (!strncmp(line, key, n)) v = atol(line + n);
    fclose(f);
    return v;
}

struct Result {
    long baseKiB, peakKiB;
    int ok;
    long long steps;
    int cols;
    int species;
    double reached;
    double end[3];
};

// One run in this (child) process.
Result runOne(const Run& r) {
    Result res = {};
    KineticSystem s;
    if (s.reactionsAddByFullText(mechanismOf(r).c_str()) != 1) {
        fprintf(stderr, "%s: mechanism refused\n", r.name);
        exit(2);
    }
    KineticExperiment* e = s.newExperiment();
    e->mixstepSetDuration(0, r.duration);
    e->viewInfo.putD("integratorErrorTolerance", r.tol);
    e->viewInfo.putS("name", r.name);
    for (const char* o : r.observables) e->observableInstructions.add(strdup(o));
    s.allocParameterInfo(nullptr);
    for (int i = 0; i < s.reactionCount(); i++) s.paramSetReactionRate(i, i < (int)r.rates.size() ? r.rates[i] : 0.0);
    for (auto& p : s.paramInfo) {
        if (p.type != KPI::PI_INIT_COND) continue;
        p.value = 0.0;
        for (auto& st : r.start)
            if (p.reagent == s.reagentFindByName(st.first)) p.value = st.second;
    }
    s.compile();
    // Start from the peak so far: the peak is what the run adds.
    FILE* clear = fopen("/proc/self/clear_refs", "w");
    if (clear) {
        fputs("5", clear);
        fclose(clear);
    }
    res.baseKiB = statusKiB("VmRSS:");
    long long before = kineticThreadSteps();
    res.ok = s.simulate(1, r.points);
    if (r.twice) res.ok = s.simulate(1, r.points);
    res.steps = kineticThreadSteps() - before;
    res.peakKiB = statusKiB("VmHWM:");
    res.cols = e->traceC.cols;
    res.species = s.reagentCount();
    res.reached = e->viewInfo.getI("simulationFailed") ? e->viewInfo.getD("simulationFailedTime")
                                                        : e->simulationDuration();
    const char* names[3] = {"X", "Y", "Z"};
    for (int i = 0; i < 3; i++) {
        int k = s.reagentFindByName(names[i]);
        res.end[i] = k >= 0 && e->traceC.cols > 0 ? e->traceC.getLastColPtr()[k] : 0.0;
    }
    return res;
}

}  // namespace

int main(int argc, char** argv) {
    long long budget = argc > 1 ? atoll(argv[1]) << 20 : KIN_TRACE_BUDGET_DEFAULT;
    kineticSetTraceBudget(budget);
    printf("memory budget %lld MiB; peak = resident memory the run added (VmHWM - VmRSS before it)\n", budget >> 20);
    int allWithin = 1;
    for (const Run& r : runs()) {
        if (argc > 2 && !strstr(r.name, argv[2])) continue;
        int fd[2];
        if (pipe(fd)) return 1;
        fflush(stdout);
        pid_t pid = fork();
        if (pid == 0) {
            close(fd[0]);
            Result res = runOne(r);
            ssize_t w = write(fd[1], &res, sizeof res);
            _exit(w == (ssize_t)sizeof res ? 0 : 1);
        }
        close(fd[1]);
        Result res;
        ssize_t got = read(fd[0], &res, sizeof res);
        close(fd[0]);
        int status = 0;
        waitpid(pid, &status, 0);
        if (got != (ssize_t)sizeof res) {
            printf("%-52s child failed (status %d)\n", r.name, status);
            allWithin = 0;
            continue;
        }
        double peakMiB = (res.peakKiB - res.baseKiB) / 1024.0;
        double ratio = peakMiB * 1048576.0 / (double)budget;
        allWithin &= ratio <= 1.5;
        printf("%-52s %-8s peak %8.1f MiB = %5.2f x budget%s\n", r.name, res.ok ? "finished" : "FAILED", peakMiB,
               ratio, ratio <= 1.5 ? "" : "  (over 1.5x)");
        printf("    species %d, steps %lld, points %d, t reached %.17g, end X Y Z %.17g %.17g %.17g\n", res.species,
               res.steps, res.cols, res.reached, res.end[0], res.end[1], res.end[2]);
    }
    printf(allWithin ? "every run within 1.5x the budget\n" : "some run passed 1.5x the budget\n");
    return allWithin ? 0 : 1;
}
