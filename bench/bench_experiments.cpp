// bench_experiments: how the cost of a global model fit grows with the number of
// experiments. A = B = C with one observable per experiment and 1,000 measured points
// each, at 100, 1,000 and 2,000 experiments: one residual evaluation of the model fit
// (every experiment simulated, every point compared) and one simulation of every
// experiment, in seconds per 1,000 points (one experiment), CPU time of the calling
// thread (which does all the work) and wall time, repeated rounds with median and
// range; then the per-point ratio of the largest count to the smallest, round by round
// (median and range of the per-round ratios), which stays near 1 while the cost grows
// linearly; the machine's load is printed before and after. Building the model, the fit set-up and a save
// and load of the system are timed once per count; the check lines let two builds be
// compared for equal results.
// Release build only; not a test. Arguments: experiment counts (default 100 1000 2000).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

#include "_kin.h"
#include "kin_fit.h"
#include "kin_fit_funjac.h"
#include "kineticbase.h"
#include "ztime.h"

#include "bench_timing.h"

namespace {

typedef KineticParameterInfo KPI;

const int kPoints = 1000;
const double kEnd = 10.0;
const double kRates[4] = {3.0, 0.5, 1.0, 0.3};
const int kRounds = 5;

// CPU and wall seconds of one run of f.
struct Timing {
    double cpu, wall;
};
template <class F>
Timing timeOnce(F f) {
    double c0 = zTimeThreadCpuSeconds();
    BenchStopwatch watch;
    f();
    return {zTimeThreadCpuSeconds() - c0, watch.seconds()};
}

// A different start concentration per experiment, so no two runs are the same work.
double startOf(int experiment) { return 1.0 + 0.001 * (experiment % 500); }

void buildModel(KineticSystem& s, int experiments) {
    s.reactionsAddByFullText("A = B\nB = C");
    for (int e = 0; e < experiments; e++) {
        KineticExperiment* x = s.newExperiment();
        x->mixstepSetDuration(0, kEnd);
        x->observableInstructions.add(strdup("B"));
    }
    s.allocParameterInfo(nullptr);
    for (int r = 0; r < 4; r++) s.paramSetReactionRate(r, kRates[r]);
    int a = s.reagentFindByName("A");
    for (KPI& p : s.paramInfo)
        if (p.type == KPI::PI_INIT_COND) p.value = p.reagent == a ? startOf(p.experiment) : 0.0;
    s.compile();
}

// Measured points: the model's own curve with a small deterministic ripple.
void addData(KineticSystem& s) {
    s.simulate(1, -1);
    for (int e = 0; e < s.experiments.count; e++) {
        KineticExperiment* x = s.experiments.vec[e];
        KineticTrace* t = new KineticTrace(1, 0);
        for (int i = 0; i < kPoints; i++) {
            double time = kEnd * (i + 1) / kPoints;
            double v = x->getTraceOCSLERP(time, 0, 0) + 0.002 * sin(0.7 * i + e);
            double sigma = 0.002;
            t->add(time, &v, nullptr, &sigma);
        }
        x->measuredOwned = 1;
        while (x->measured.count < 1) x->measured.add(nullptr);
        x->measured[0] = t;
        x->fitContext.observableFitEnabled[0] = 1;
    }
}

// Per-1,000-point figures of one kind of work at one count, round by round.
struct Row {
    std::vector<double> cpu, wall;
};

Row measure(int experiments, int rounds, void (*work)(void*), void* arg) {
    std::vector<double> cpu, wall;
    work(arg);  // warm-up
    for (int r = 0; r < rounds; r++) {
        Timing t = timeOnce([&] { work(arg); });
        cpu.push_back(t.cpu / experiments);
        wall.push_back(t.wall / experiments);
    }
    return {cpu, wall};
}

struct Case {
    KineticSystem* system;
    FitData* fd;
    std::vector<double> p, out;
};

void residualOnce(void* arg) {
    Case* c = (Case*)arg;
    int status = func_model_piecewise(c->p.data(), c->fd, c->out.data());
    if (status != 0) {
        fprintf(stderr, "residual evaluation failed: %d\n", status);
        exit(1);
    }
}

void simulateOnce(void* arg) {
    Case* c = (Case*)arg;
    if (!c->system->simulate(1, -1)) {
        fprintf(stderr, "simulation failed\n");
        exit(1);
    }
}

void printRow(const char* what, int experiments, const Row& r) {
    BenchSpread cpu = benchSpread(r.cpu), wall = benchSpread(r.wall);
    printf("%-10s %6d %10.3e %10.3e %10.3e %10.3e %10.3e %10.3e\n", what, experiments, cpu.median, cpu.lo, cpu.hi,
           wall.median, wall.lo, wall.hi);
}

// Round r of b over round r of a, for every round both have.
BenchSpread perRoundRatio(const std::vector<double>& b, const std::vector<double>& a) {
    std::vector<double> ratio;
    for (size_t r = 0; r < b.size() && r < a.size(); r++) ratio.push_back(b[r] / a[r]);
    return benchSpread(ratio);
}

// Seconds per 1,000 points of a save and a load of the whole system through a temporary file.
void timeSaveLoad(KineticSystem& s, int experiments, double& save, double& load) {
    FILE* f = tmpfile();
    if (!f) {
        save = load = NAN;
        return;
    }
    save = timeOnce([&] { s.saveBinary(f); }).wall / experiments;
    rewind(f);
    KineticSystem copy;
    load = timeOnce([&] {
               if (!copy.loadBinary(f)) fprintf(stderr, "load failed\n");
           }).wall /
           experiments;
    fclose(f);
}

}  // namespace

int main(int argc, char** argv) {
    setvbuf(stdout, nullptr, _IOLBF, 0);
    std::vector<int> counts;
    for (int i = 1; i < argc; i++) counts.push_back(atoi(argv[i]));
    if (counts.empty()) counts = {100, 1000, 2000};
    printf("A = B = C, one observable of %d points per experiment; seconds per 1,000 points, "
           "%d rounds after a warm-up\n",
           kPoints, kRounds);
    benchPrintLoad("before");
    printf("%-10s %6s %10s %10s %10s %10s %10s %10s\n", "work", "exps", "cpu med", "cpu min", "cpu max", "wall med",
           "wall min", "wall max");
    std::vector<Row> residual, simulation;
    std::vector<int> done;
    for (int n : counts) {
        if (n < 1) continue;
        KineticSystem s;
        double build = timeOnce([&] { buildModel(s, n); }).wall;
        addData(s);
        FitData fd;
        fd.fitSystem = &s;
        fd.jacSystem = nullptr;
        fd.fitFuncType = FT_MODEL;
        fd.typeOfDataToFit = DT_EMPIRICAL;
        double setup = timeOnce([&] {
                           setupExpFitDataContexts(fd, n);
                       }).wall;
        for (int i = 0; i < fd.paramTotal(); i++)
            if (fd.paramByOrder(i)->paramType == 7) fd.paramByOrder(i)->constraint = CT_FIXED;
        double* vec = nullptr;
        int m = fd.createParamVectorFromParams(&vec, 1);
        Case c{&s, &fd, std::vector<double>(vec, vec + m), std::vector<double>((size_t)fd.nDataPointsToFit, 0.0)};
        free(vec);
        if (fd.nDataPointsToFit != n * kPoints) {
            fprintf(stderr, "fit set-up compares %d points, not %d\n", fd.nDataPointsToFit, n * kPoints);
            return 1;
        }
        residual.push_back(measure(n, kRounds, residualOnce, &c));
        printRow("residual", n, residual.back());
        simulation.push_back(measure(n, kRounds, simulateOnce, &c));
        printRow("simulate", n, simulation.back());
        // Sums that change with any change of the results, to compare builds by.
        double sse = 0, simulated = 0;
        for (double r : c.out) sse += r * r;
        for (int e = 0; e < n; e++) {
            KineticTrace& t = s.experiments.vec[e]->traceOC;
            for (int k = 0; k < t.cols; k++) simulated += t.time[k] + t.data[(size_t)k * t.rows];
        }
        printf("%-10s %6d residual sum of squares %.17g, simulated sum %.17g\n", "check", n, sse, simulated);
        double save = 0, load = 0;
        timeSaveLoad(s, n, save, load);
        printf("%-10s %6d build %.3e  fit set-up %.3e  save %.3e  load %.3e (wall, once)\n", "set-up", n,
               build / n, setup / n, save, load);
        done.push_back(n);
    }
    if (done.size() >= 2) {
        size_t a = 0, b = done.size() - 1;
        for (auto* rows : {&residual, &simulation}) {
            const Row& x = (*rows)[a];
            const Row& y = (*rows)[b];
            BenchSpread cpu = perRoundRatio(y.cpu, x.cpu), wall = perRoundRatio(y.wall, x.wall);
            printf("per-point ratio %d vs %d, %s, per round: cpu %.2f (%.2f .. %.2f), wall %.2f (%.2f .. %.2f)\n",
                   done[b], done[a], rows == &residual ? "residual" : "simulate", cpu.median, cpu.lo, cpu.hi,
                   wall.median, wall.lo, wall.hi);
        }
    }
    benchPrintLoad("after");
    return 0;
}
