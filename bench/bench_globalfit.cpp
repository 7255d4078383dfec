// bench_globalfit: the global model fit of A = B = C = D (four species, six rate
// constants) to three experiments of 400 noisy points each, ours against the scipy fit a
// scientist would write (peers_globalfit.py), from the same start on the same data.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

#include "bench_fit_record.h"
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

// One experiment's data.
struct Data {
    std::vector<double> t, y;
};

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

void setData(KineticExperiment* x, const Data& d) {
    KineticTrace* t = new KineticTrace(1, 0);
    for (size_t i = 0; i < d.t.size(); i++) {
        double v = d.y[i], s = kSigma;
        t->add(d.t[i], &v, nullptr, &s);
    }
    x->measuredOwned = 1;
    while (x->measured.count < 1) x->measured.add(nullptr);
    x->measured[0] = t;
    x->fitContext.observableFitEnabled[0] = 1;
}

}  // namespace

int main() {
    setvbuf(stdout, nullptr, _IOLBF, 0);
    setenv("OPENBLAS_NUM_THREADS", "1", 0);
    setenv("OMP_NUM_THREADS", "1", 0);
    // Data: the true model sampled, plus seeded noise.
    std::vector<Data> data(3);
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

    // Ours.
    KineticSystem fitSys, jacSys;
    build(fitSys, kStart);
    build(jacSys, kStart);
    for (int e = 0; e < 3; e++) setData(fitSys.experiments.vec[e], data[e]);
    FitData fd;
    benchModelFitRecord(fd, fitSys, jacSys);
    auto t0 = std::chrono::steady_clock::now();
    fit(fd, 0, nullptr);
    double ours = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    printf("Global fit of A = B = C = D, 6 rates, 3 experiments x %d points, sigma %g\n", kPoints, kSigma);
    printf("%-8s %10s %8s %8s %14s   rates\n", "", "seconds", "fn", "jac", "chi2");
    printf("%-8s %10.4f %8d %8d %14.6f  ", "ours", ours, fd.fnCount, fd.jacCount, fd.chi2);
    const char* names[6] = {"k+1", "k-1", "k+2", "k-2", "k+3", "k-3"};
    for (const char* n : names) printf(" %.5g", fd.paramByName(n)->bestFitVal);
    printf("\n");

    // The peer, from the same start on the same data.
    char path[] = "/tmp/bench_globalfit_XXXXXX";
    int fdesc = mkstemp(path);
    if (fdesc < 0) return 1;
    FILE* f = fdopen(fdesc, "w");
    fprintf(f, "%.17g %.17g\n", kTol, kTol * 1e-2);
    for (double k : kStart) fprintf(f, "%.17g ", k);
    fprintf(f, "\n3\n");
    for (int e = 0; e < 3; e++) {
        fprintf(f, "%.17g %d %d\n", kA0[e], e + 1, kPoints);
        for (double v : data[e].t) fprintf(f, "%.17g ", v);
        fprintf(f, "\n");
        for (double v : data[e].y) fprintf(f, "%.17g ", v);
        fprintf(f, "\n");
        for (int i = 0; i < kPoints; i++) fprintf(f, "%.17g ", kSigma);
        fprintf(f, "\n");
    }
    fclose(f);
    std::string script = std::string(KIN_BENCH_DIR) + "/peers_globalfit.py";
    const char* argv[] = {access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3", script.c_str(),
                          path, nullptr};
    static char out[4096];
    int status = zPlatformSystemCapture(argv, out, sizeof out, nullptr);
    unlink(path);
    double secs = 0, chi2 = 0, k[6] = {0};
    int nfev = 0;
    if (status != 0 || sscanf(out, "%lf %d %lf %lf %lf %lf %lf %lf %lf", &secs, &nfev, &chi2, &k[0], &k[1], &k[2],
                              &k[3], &k[4], &k[5]) != 9) {
        printf("(scipy peer unavailable: status %d)\n", status);
        return 0;
    }
    printf("%-8s %10.4f %8d %8s %14.6f  ", "scipy", secs, nfev, "-", chi2);
    for (double v : k) printf(" %.5g", v);
    printf("\nratio scipy / ours: %.1f\n", secs / ours);
    return 0;
}
