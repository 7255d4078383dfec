// bench_globalfit: the global model fit of A = B = C = D (four species, six rate
// constants) to three experiments of 400 noisy points each, ours against the scipy fit a
// scientist would write (peers_globalfit.py), from the same start on the same data, with
// the same integrator tolerances; CPU and wall time per fit over repeated rounds, and
// the median and range of the per-round ratios.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

#include "bench_fit_record.h"
#include "bench_timing.h"
#include "kin_fit.h"
#include "zplatform.h"

#ifndef KIN_BENCH_DIR
#define KIN_BENCH_DIR "bench"
#endif

namespace {

const double kTrue[6] = {3.0, 0.5, 1.0, 0.3, 0.7, 0.2};
const double kStart[6] = {1.5, 1.0, 2.0, 0.15, 0.35, 0.4};
const double kA0[3] = {1.0, 2.0, 4.0};
const char* const kObs[3] = {"B", "C", "D"};
const int kPoints = 400;
const double kEnd = 10.0;
const double kSigma = 0.005;
// Integrator tolerance of ours; the peer's rtol and atol are set to the same.
const double kTol = 1e-8;

void build(KineticSystem& s, const double* k) {
    s.reactionsAddByFullText("A = B\nB = C\nC = D");
    for (int e = 0; e < 3; e++) {
        KineticExperiment* x = s.newExperiment();
        x->mixstepSetDuration(0, kEnd);
        x->observableInstructions.add(strdup(kObs[e]));
        x->viewInfo.putD("integratorErrorTolerance", kTol);
    }
    s.allocParameterInfo(nullptr);
    for (int i = 0; i < 6; i++) s.paramSetReactionRate(i, k[i]);
    int a = s.reagentFindByName("A");
    for (KineticParameterInfo& p : s.paramInfo)
        if (p.type == KineticParameterInfo::PI_INIT_COND) p.value = p.reagent == a ? kA0[p.experiment] : 0.0;
    s.compile();
}

const int kRounds = 7;
// Long enough for several of the peer's fits per round, so one slow fit does not make a round.
const double kRoundSeconds = 1.0;

// One fit's outcome.
struct Result {
    double chi2 = 0;
    int fn = 0, jac = 0;
    double k[6] = {0, 0, 0, 0, 0, 0};
};

// Ours from the start on fresh systems, as often as fills kRoundSeconds; the set-up
// is not timed.
BenchTime timeOurs(const std::vector<BenchData>& data, Result& out) {
    BenchTime total;
    int fits = 0;
    while (fits == 0 || total.wall < kRoundSeconds) {
        KineticSystem fitSys, jacSys;
        build(fitSys, kStart);
        build(jacSys, kStart);
        for (int e = 0; e < 3; e++) benchSetData(fitSys.experiments.vec[e], data[e], kSigma);
        FitData fd;
        benchModelFitRecord(fd, fitSys, jacSys);
        BenchStopwatch watch;
        fit(fd, 0, nullptr);
        total.wall += watch.seconds();
        total.cpu += watch.cpuSeconds();
        fits++;
        out.chi2 = fd.chi2, out.fn = fd.fnCount, out.jac = fd.jacCount;
        const char* names[6] = {"k+1", "k-1", "k+2", "k-2", "k+3", "k-3"};
        for (int i = 0; i < 6; i++) out.k[i] = fd.paramByName(names[i])->bestFitVal;
    }
    total.wall /= fits;
    total.cpu /= fits;
    return total;
}

// The peer in its own process; wall 0 when it cannot run.
BenchTime timePeer(const char* path, Result& out) {
    BenchTime t;
    std::string script = std::string(KIN_BENCH_DIR) + "/peers_globalfit.py";
    char seconds[32];
    snprintf(seconds, sizeof seconds, "%g", kRoundSeconds);
    const char* argv[] = {access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3", script.c_str(),
                          path, seconds, nullptr};
    static char text[4096];
    int status = zPlatformSystemCapture(argv, text, sizeof text, nullptr);
    if (status != 0 || sscanf(text, "%lf %lf %d %lf %lf %lf %lf %lf %lf %lf", &t.wall, &t.cpu, &out.fn, &out.chi2,
                              &out.k[0], &out.k[1], &out.k[2], &out.k[3], &out.k[4], &out.k[5]) != 10)
        t.wall = 0;
    return t;
}

}  // namespace

int main() {
    setvbuf(stdout, nullptr, _IOLBF, 0);
    setenv("OPENBLAS_NUM_THREADS", "1", 0);
    benchSingleThreadedBlas();
    setenv("OMP_NUM_THREADS", "1", 0);
    // Data: the true model sampled, plus seeded noise.
    std::vector<BenchData> data(3);
    {
        KineticSystem truth;
        build(truth, kTrue);
        truth.simulate(1, -1);
        std::mt19937 rng(11);
        std::normal_distribution<double> noise(0.0, kSigma);
        for (int e = 0; e < 3; e++) {
            for (int i = 0; i < kPoints; i++) {
                double t = kEnd * (i + 1) / kPoints;
                data[e].t.push_back(t);
                data[e].y.push_back(truth.experiments.vec[e]->getTraceOCSLERP(t, 0, 0) + noise(rng));
            }
        }
    }

    // The problem file of the peer: both solvers integrate with the same rtol and, per
    // experiment, the same absolute tolerance (ours: the tolerance times the largest
    // starting concentration).
    char path[] = "/tmp/bench_globalfit_XXXXXX";
    int fdesc = mkstemp(path);
    if (fdesc < 0) return 1;
    FILE* f = fdopen(fdesc, "w");
    fprintf(f, "%.17g\n", kTol);
    for (double k : kStart) fprintf(f, "%.17g ", k);
    fprintf(f, "\n3\n");
    for (int e = 0; e < 3; e++) {
        fprintf(f, "%.17g %.17g %d %d\n", kA0[e], std::max(2.220446049250313e-15, kA0[e] * kTol), e + 1, kPoints);
        for (double v : data[e].t) fprintf(f, "%.17g ", v);
        fprintf(f, "\n");
        for (double v : data[e].y) fprintf(f, "%.17g ", v);
        fprintf(f, "\n");
        for (int i = 0; i < kPoints; i++) fprintf(f, "%.17g ", kSigma);
        fprintf(f, "\n");
    }
    fclose(f);

    printf("Global fit of A = B = C = D, 6 rates, 3 experiments x %d points, sigma %g, tolerance %g for both\n",
           kPoints, kSigma, kTol);
    printf("%d rounds; in each, ours fits from the start as often as fills %.1f s and the peer likewise in one\n"
           "process; times are per fit. Ratio: the peer's time over ours, per round.\n",
           kRounds, kRoundSeconds);
    benchPrintLoad("before");
    std::vector<double> oursWall, oursCpu, peerWall, peerCpu, ratioWall, ratioCpu;
    Result ours, peer;
    for (int round = 0; round < kRounds; round++) {
        BenchTime t = timeOurs(data, ours);
        BenchTime p = timePeer(path, peer);
        if (p.wall <= 0) {
            printf("(scipy peer unavailable)\n");
            unlink(path);
            return 0;
        }
        oursWall.push_back(t.wall), oursCpu.push_back(t.cpu), peerWall.push_back(p.wall), peerCpu.push_back(p.cpu);
        ratioWall.push_back(p.wall / t.wall), ratioCpu.push_back(p.cpu / t.cpu);
    }
    unlink(path);
    printf("%-8s %12s %12s %8s %8s %14s   rates\n", "", "wall [ms]", "CPU [ms]", "fn", "jac", "chi2");
    for (int who = 0; who < 2; who++) {
        Result& r = who ? peer : ours;
        printf("%-8s %12.3f %12.3f %8d %8s %14.6f  ", who ? "scipy" : "ours",
               1e3 * benchSpread(who ? peerWall : oursWall).median, 1e3 * benchSpread(who ? peerCpu : oursCpu).median,
               r.fn, who ? "-" : std::to_string(r.jac).c_str(), r.chi2);
        for (double v : r.k) printf(" %.5g", v);
        printf("\n");
    }
    BenchSpread w = benchSpread(ratioWall), c = benchSpread(ratioCpu);
    printf("ratio scipy / ours: CPU %.2f (range %.2f-%.2f), wall %.2f (range %.2f-%.2f)\n", c.median, c.lo, c.hi,
           w.median, w.lo, w.hi);
    benchPrintLoad("after");
    return 0;
}
