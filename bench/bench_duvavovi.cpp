// bench_duvavovi: a full DuvAvovi run (boundaries and grids) on the four-rate fit of
// A = B = C to two experiments of noisy data, serially and on 2, 4 and 8 workers: wall
// time, speed-up against one worker, and the number of refits.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <unistd.h>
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

void drain() {
    while (ZHashTable* m = zMsgDequeue()) delete m;
}

}  // namespace

int main() {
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

    printf("DuvAvovi of A = B = C, 4 rates, 2 experiments x %d points, grids %d x %d\n", kPoints,
           Kin_duvavoviGridSteps, Kin_duvavoviGridSteps);
    printf("%8s %10s %8s %8s\n", "workers", "seconds", "speedup", "fits");
    double one = 0;
    for (int workers : {1, 2, 4, 8}) {
        gDuvAvoviData.clear();
        drain();
        BenchStopwatch watch;
        if (workers == 1) {
            DuvAvoviSettings serial = duvAvoviSettingsFromTuning();
            serial.pool = 0;
            gDuvAvoviData.computeDuvAvovi(fd, Kin_duvavoviSSETolerance, serial);
        } else {
            // One more thread than workers: the run itself waits on one.
            g_pThreadPool = new ThreadPool();
            g_pThreadPool->alloc(workers + 1);
            TP_REQUEST_duvAvovi(&fd);
            while (!gComputingDuvAvovi) {}
            while (gComputingDuvAvovi) usleep(1000);
            delete g_pThreadPool;
            g_pThreadPool = nullptr;
        }
        double s = watch.seconds();
        if (workers == 1) one = s;
        int fits = fitsIn(gDuvAvoviData.boundaryFitSets) + fitsIn(gDuvAvoviData.gridFitSets);
        printf("%8d %10.3f %8.2f %8d\n", workers, s, one / s, fits);
    }
    gDuvAvoviData.clear();
    drain();
    return 0;
}
