// bench_duvavovi: a full DuvAvovi run (boundaries and grids) on the four-rate fit of
// A = B = C to two experiments of noisy data, serially and on 2 to 8 workers: wall and
// CPU time, speed-up against one worker (median and range of the per-round ratios), the
// number of refits, the sum of their chi2 (equal for every worker count when the search
// does not depend on how many workers ran it) and the machine's load.
// Run: bench_duvavovi [rounds] (trace lines go to standard output with the table).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "_kin.h"
#include "bench_fit_record.h"
#include "bench_timing.h"
#include "kin_duvavovi2.h"
#include "kin_fit.h"
#include "kin_thread2.h"
#include "kin_threadpool.h"
#include "kin_tuning.h"
#include "zmsg.h"

namespace {

const double kTrue[4] = {2.0, 0.5, 1.0, 0.3};
const double kA0[2] = {1.0, 2.0};
const char* const kObs[2] = {"B", "C"};
const int kPoints = 60;
const double kEnd = 8.0;
const double kSigma = 0.01;

void build(KineticSystem& s, const double* k) {
    s.reactionsAddByFullText("A = B\nB = C");
    for (int e = 0; e < 2; e++) {
        KineticExperiment* x = s.newExperiment();
        x->mixstepSetDuration(0, kEnd);
        x->observableInstructions.add(strdup(kObs[e]));
        x->viewInfo.putD("integratorErrorTolerance", 1e-7);
    }
    s.allocParameterInfo(nullptr);
    for (int i = 0; i < 4; i++) s.paramSetReactionRate(i, k[i]);
    int a = s.reagentFindByName("A");
    for (KineticParameterInfo& p : s.paramInfo)
        if (p.type == KineticParameterInfo::PI_INIT_COND) p.value = p.reagent == a ? kA0[p.experiment] : 0.0;
    s.compile();
}

int fitsIn(ZHashTable& table) {
    int n = 0;
    for (int i = 0; i < table.size; i++)
        if (table.getKey(i)) n += ((FitSet*)table.getValp(i))->fitCount;
    return n;
}

double chi2SumIn(ZHashTable& table) {
    double sum = 0;
    for (int i = 0; i < table.size; i++) {
        if (!table.getKey(i)) continue;
        FitSet* s = (FitSet*)table.getValp(i);
        for (int k = 0; k < s->fitCount; k++) sum += s->ppFitData[k]->chi2;
    }
    return sum;
}

void drain() {
    while (ZHashTable* m = zMsgDequeue()) delete m;
}

// Rounds of every worker count; the first argument sets another number.
const int kDefaultRounds = 5;
const int kMaxWorkers = 8;

// One full search on that many workers (1: serially on this thread); returns the
// number of refits. A pooled search goes through the request the program makes and is
// waited for: its job ends only after every boundary and grid job it started.
int runOnce(FitData& fd, int workers) {
    gDuvAvoviData.clear();
    drain();
    if (workers == 1) {
        DuvAvoviSettings serial = duvAvoviSettingsFromTuning();
        serial.pool = 0;
        gDuvAvoviData.computeDuvAvovi(fd, Kin_duvavoviSSETolerance, serial);
    } else {
        Kin_threadPool = 1;
        // One more thread than workers: the run itself waits on one.
        g_pThreadPool = new ThreadPool();
        g_pThreadPool->alloc(workers + 1);
        TP_REQUEST_duvAvovi(&fd);
        TP_WAIT_fitJobsIdle();
        delete g_pThreadPool;
        g_pThreadPool = nullptr;
    }
    return fitsIn(gDuvAvoviData.boundaryFitSets) + fitsIn(gDuvAvoviData.gridFitSets);
}

}  // namespace

int main(int argc, char** argv) {
    setvbuf(stdout, nullptr, _IOLBF, 0);
    KineticSystem truth;
    build(truth, kTrue);
    truth.simulate(1, -1);
    KineticSystem fitSys, jacSys;
    build(fitSys, kTrue);
    build(jacSys, kTrue);
    std::mt19937 rng(7);
    std::normal_distribution<double> noise(0.0, kSigma);
    for (int e = 0; e < 2; e++) {
        KineticTrace* t = new KineticTrace(1, 0);
        for (int i = 0; i < kPoints; i++) {
            double tt = kEnd * (i + 1) / kPoints;
            double v = truth.experiments.vec[e]->getTraceOCSLERP(tt, 0, 0) + noise(rng);
            t->add(tt, &v, nullptr, nullptr);
        }
        KineticExperiment* x = fitSys.experiments.vec[e];
        x->measuredOwned = 1;
        while (x->measured.count < 1) x->measured.add(nullptr);
        x->measured[0] = t;
        x->fitContext.observableFitEnabled[0] = 1;
    }
    FitData fd;
    benchModelFitRecord(fd, fitSys, jacSys);
    fit(fd, 0, nullptr);
    fd.properties.putI("gridsample", 1);
    zMsgMutex = msgQueueMutexFunc;

    int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : kDefaultRounds;
    printf("DuvAvovi of A = B = C, 4 rates, 2 experiments x %d points, grids %d x %d, %d rounds\n", kPoints,
           Kin_duvavoviGridSteps, Kin_duvavoviGridSteps, rounds);
    printf("Each round runs every worker count in turn. Speed-up: the round's serial wall time over this\n"
           "count's, median and range over rounds. CPU: process CPU seconds (all threads); CPU/wall: how many\n"
           "cores the run had on average. load: median of the 1-minute load average as the count's rounds\n"
           "began (it counts this benchmark's own threads). same: every round gave the serial run's number\n"
           "of refits and sum of their chi2.\n");
    benchPrintLoad("before");
    const int kinds = kMaxWorkers;
    std::vector<double> wall[kinds], cpu[kinds], speedup[kinds], load[kinds];
    int fits[kinds] = {};
    double chi2Sum[kinds] = {};
    bool same[kinds];
    for (int k = 0; k < kinds; k++) same[k] = true;
    for (int round = 0; round < rounds; round++) {
        double one = 0;
        for (int k = 0; k < kinds; k++) {
            load[k].push_back(benchLoadAverage());
            BenchStopwatch watch;
            fits[k] = runOnce(fd, k + 1);
            double s = watch.seconds();
            double c = watch.cpuSeconds();
            chi2Sum[k] = chi2SumIn(gDuvAvoviData.boundaryFitSets) + chi2SumIn(gDuvAvoviData.gridFitSets);
            if (fits[k] != fits[0] || chi2Sum[k] != chi2Sum[0]) same[k] = false;
            if (k == 0) one = s;
            wall[k].push_back(s);
            cpu[k].push_back(c);
            speedup[k].push_back(one / s);
        }
    }
    printf("%8s %10s %10s %9s %22s %7s %7s %21s %5s\n", "workers", "wall [s]", "CPU [s]", "CPU/wall",
           "speed-up (range)", "load", "fits", "chi2 sum", "same");
    for (int k = 0; k < kinds; k++) {
        BenchSpread w = benchSpread(wall[k]), c = benchSpread(cpu[k]), x = benchSpread(speedup[k]);
        double l = benchSpread(load[k]).median;
        printf("%8d %10.3f %10.3f %9.2f %8.2f (%5.2f - %5.2f) %7.2f %7d %21.14g %5s\n", k + 1, w.median, c.median,
               c.median / w.median, x.median, x.lo, x.hi, l, fits[k], chi2Sum[k], same[k] ? "yes" : "NO");
    }
    benchPrintLoad("after");
    gDuvAvoviData.clear();
    drain();
    return 0;
}
