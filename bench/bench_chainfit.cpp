// bench_chainfit: the global model fit of the reversible chain A = B = ... = J (ten species,
// eighteen rate constants between 0.01 and 1) to six experiments of 500 noisy points each,
// with the program's fit defaults, against the scipy fit a scientist would write
// (peers_chainfit.py: least_squares' trust-region method over ln k, solve_ivp LSODA) on the
// same data at the same tolerances. Prints CPU and wall time of both (minimum, median,
// maximum over rounds), the per-round ratios scipy / ours (median and range), the machine's
// load, chi2 of both, and our reported standard errors against the accurate ones at our end point
// (central differences on scipy's integrator at a tight tolerance) and scipy's own.
// Usage: bench_chainfit [ROUNDS] (default 3). Release build only; not a test.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <random>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "_kin.h"
#include "bench_fit_record.h"
#include "bench_timing.h"
#include "kin_fit.h"
#include "zplatform.h"

#ifndef KIN_BENCH_DIR
#define KIN_BENCH_DIR "bench"
#endif

namespace {

const int kSpecies = 10;
const int kRates = 2 * (kSpecies - 1);
const char* const kNames = "ABCDEFGHIJ";
const int kExperiments = 6;
const int kPoints = 500;
const double kEnd = 400.0;
const double kSigma = 0.005;
// Integrator tolerance of both: ours takes it as the relative tolerance and, times the
// largest starting concentration (1), as the absolute one; the peer gets the same two.
const double kTol = 1e-8;

// Each experiment starts with one species at 1 and sees the absorbance of all of them, with
// the same coefficients in every experiment.
const int kStartSpecies[kExperiments] = {0, 2, 4, 6, 8, 9};
const double kCoefficient[kSpecies] = {0.2, 1.0, 0.5, 1.4, 0.8, 1.8, 1.1, 0.4, 1.6, 0.7};

// True rates 0.01 .. 1, spread over the chain in a scrambled order.
std::vector<double> trueRates() {
    std::vector<double> k(kRates);
    for (int i = 0; i < kRates; i++) k[(size_t)(i * 7) % kRates] = pow(10.0, -2.0 + 2.0 * i / (kRates - 1));
    return k;
}

// The start: each true rate off by a factor between 0.75 and 1.3.
std::vector<double> startRates(const std::vector<double>& truth) {
    const double off[5] = {1.3, 0.75, 1.2, 0.8, 1.15};
    std::vector<double> k(truth);
    for (int i = 0; i < kRates; i++) k[(size_t)i] *= off[i % 5];
    return k;
}

std::string observable() {
    std::string s;
    char term[32];
    for (int i = 0; i < kSpecies; i++) {
        snprintf(term, sizeof term, "%s%g*%c", i ? "+" : "", kCoefficient[i], kNames[i]);
        s += term;
    }
    return s;
}

void build(KineticSystem& s, const std::vector<double>& k) {
    std::string text;
    for (int i = 0; i + 1 < kSpecies; i++) text += std::string(1, kNames[i]) + " = " + kNames[i + 1] + "\n";
    s.reactionsAddByFullText(text.c_str());
    for (int e = 0; e < kExperiments; e++) {
        KineticExperiment* x = s.newExperiment();
        x->mixstepSetDuration(0, kEnd);
        x->observableInstructions.add(strdup(observable().c_str()));
        x->viewInfo.putD("integratorErrorTolerance", kTol);
    }
    s.allocParameterInfo(nullptr);
    for (int i = 0; i < kRates; i++) s.paramSetReactionRate(i, k[(size_t)i]);
    for (KineticParameterInfo& p : s.paramInfo) {
        if (p.type != KineticParameterInfo::PI_INIT_COND) continue;
        std::string start(1, kNames[kStartSpecies[p.experiment]]);
        p.value = p.reagent == s.reagentFindByName(start.c_str()) ? 1.0 : 0.0;
    }
    s.compile();
}

std::string rateName(int i) { return (i % 2 == 0 ? "k+" : "k-") + std::to_string(i / 2 + 1); }

// One fit of ours from the start.
struct Ours {
    double cpu = 0, wall = 0, chi2 = 0;
    int fn = 0, jac = 0;
    std::vector<double> k, se;
    std::string reason;
};

Ours fitOurs(const std::vector<BenchData>& data, const std::vector<double>& start) {
    KineticSystem fitSys, jacSys;
    build(fitSys, start);
    build(jacSys, start);
    for (int e = 0; e < kExperiments; e++) benchSetData(fitSys.experiments.vec[e], data[(size_t)e], kSigma);
    FitData fd;
    benchModelFitRecord(fd, fitSys, jacSys);
    BenchStopwatch watch;
    fit(fd, 0, nullptr);
    Ours o;
    o.cpu = watch.cpuSeconds();
    o.wall = watch.seconds();
    o.chi2 = fd.chi2;
    o.fn = fd.fnCount;
    o.jac = fd.jacCount;
    o.reason = fd.properties.getS("fitStopReason", "");
    for (int i = 0; i < kRates; i++) {
        ParamInfo* p = fd.paramByName(rateName(i).c_str());
        o.k.push_back(p->bestFitVal);
        o.se.push_back(p->covarStdError);
    }
    return o;
}

std::vector<double> numbers(std::istringstream& in) {
    std::vector<double> v;
    double x;
    while (in >> x) v.push_back(x);
    return v;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    size_t n = v.size();
    return n % 2 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

// Round r of peer over round r of ours, for every round both have.
BenchSpread perRoundRatio(const std::vector<double>& peer, const std::vector<double>& ours) {
    std::vector<double> ratio;
    for (size_t r = 0; r < peer.size() && r < ours.size(); r++) ratio.push_back(peer[r] / ours[r]);
    return benchSpread(ratio);
}

}  // namespace

int main(int argc, char** argv) {
    setvbuf(stdout, nullptr, _IOLBF, 0);
    setenv("OPENBLAS_NUM_THREADS", "1", 0);
    benchSingleThreadedBlas();
    setenv("OMP_NUM_THREADS", "1", 0);
    int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 3;
    std::vector<double> truth = trueRates(), start = startRates(truth);
    std::vector<BenchData> data(kExperiments);
    {
        KineticSystem sys;
        build(sys, truth);
        sys.simulate(1, -1);
        std::mt19937 rng(29);
        std::normal_distribution<double> noise(0.0, kSigma);
        for (int e = 0; e < kExperiments; e++)
            for (int i = 0; i < kPoints; i++) {
                double t = kEnd * (i + 1) / kPoints;
                data[(size_t)e].t.push_back(t);
                data[(size_t)e].y.push_back(sys.experiments.vec[e]->getTraceOCSLERP(t, 0, 0) + noise(rng));
            }
    }

    benchPrintLoad("before");
    std::vector<Ours> runs;
    for (int r = 0; r < rounds; r++) runs.push_back(fitOurs(data, start));
    std::vector<double> cpu, wall;
    for (const Ours& o : runs) {
        cpu.push_back(o.cpu);
        wall.push_back(o.wall);
    }
    const Ours& ours = runs.back();
    printf("Global fit of a reversible chain of %d species, %d rates (0.01 .. 1), %d experiments x %d points, "
           "sigma %g, tolerance %g, %d rounds\n",
           kSpecies, kRates, kExperiments, kPoints, kSigma, kTol, rounds);
    printf("ours:  CPU s min %.3f median %.3f max %.3f, fn %d, jac %d, chi2 %.6f, stop \"%s\"\n",
           *std::min_element(cpu.begin(), cpu.end()), median(cpu), *std::max_element(cpu.begin(), cpu.end()),
           ours.fn, ours.jac, ours.chi2, ours.reason.c_str());

    // The peer, on the same data, and the accurate errors at our end point.
    char path[] = "/tmp/bench_chainfit_XXXXXX";
    int fdesc = mkstemp(path);
    if (fdesc < 0) return 1;
    FILE* f = fdopen(fdesc, "w");
    fprintf(f, "%.17g %.17g\n%d %d\n", kTol, kTol * 1.0, kSpecies, kRates);
    for (double k : start) fprintf(f, "%.17g ", k);
    fprintf(f, "\n");
    for (double k : ours.k) fprintf(f, "%.17g ", k);
    fprintf(f, "\n%d\n", kExperiments);
    for (int e = 0; e < kExperiments; e++) {
        for (int s = 0; s < kSpecies; s++) fprintf(f, "%d ", s == kStartSpecies[e] ? 1 : 0);
        fprintf(f, "\n");
        for (double c : kCoefficient) fprintf(f, "%.17g ", c);
        fprintf(f, "\n%d\n", kPoints);
        for (double v : data[(size_t)e].t) fprintf(f, "%.17g ", v);
        fprintf(f, "\n");
        for (double v : data[(size_t)e].y) fprintf(f, "%.17g ", v);
        fprintf(f, "\n");
        for (int i = 0; i < kPoints; i++) fprintf(f, "%.17g ", kSigma);
        fprintf(f, "\n");
    }
    fclose(f);
    std::string script = std::string(KIN_BENCH_DIR) + "/peers_chainfit.py";
    std::string roundsText = std::to_string(rounds);
    const char* args[] = {access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3", script.c_str(), path,
                          roundsText.c_str(), nullptr};
    static char out[65536];
    int status = zPlatformSystemCapture(args, out, sizeof out, nullptr);
    unlink(path);
    std::istringstream lines(out);
    std::string line, word;
    double pMin = 0, pMed = 0, pMax = 0, pChi2 = 0;
    int pFn = 0;
    std::vector<double> pK, pSe, accurate, pCpu, pWall, gradient;
    while (std::getline(lines, line)) {
        std::istringstream in(line);
        in >> word;
        if (word == "scipy") in >> pMin >> pMed >> pMax >> pFn >> pChi2;
        if (word == "rates") pK = numbers(in);
        if (word == "cpu_rounds") pCpu = numbers(in);
        if (word == "wall_rounds") pWall = numbers(in);
        if (word == "errors") pSe = numbers(in);
        if (word == "accurate") accurate = numbers(in);
        if (word == "gradient") gradient = numbers(in);
    }
    if (status != 0 || accurate.size() != (size_t)kRates || pK.size() != (size_t)kRates) {
        printf("(scipy peer unavailable: status %d)\n", status);
        return 0;
    }
    printf("scipy: CPU s min %.3f median %.3f max %.3f, fn %d, chi2 %.6f\n", pMin, pMed, pMax, pFn, pChi2);
    printf("chi2 ours / scipy - 1: %.2e\n", ours.chi2 / pChi2 - 1);
    if (gradient.size() == 2)
        printf("|J^T r| over ln k (accurate Jacobian, tight tolerance): ours %.3g, scipy %.3g\n", gradient[0],
               gradient[1]);
    BenchSpread ours_cpu = benchSpread(cpu), ours_wall = benchSpread(wall);
    BenchSpread peer_wall = benchSpread(pWall);
    printf("wall s: ours min %.3f median %.3f max %.3f; scipy min %.3f median %.3f max %.3f\n", ours_wall.lo,
           ours_wall.median, ours_wall.hi, peer_wall.lo, peer_wall.median, peer_wall.hi);
    printf("CPU / wall: ours %.2f, scipy %.2f (medians)\n", ours_cpu.median / ours_wall.median,
           peer_wall.median > 0 ? pMed / peer_wall.median : 0.0);
    BenchSpread rc = perRoundRatio(pCpu, cpu), rw = perRoundRatio(pWall, wall);
    printf("scipy / ours per round (%d rounds): CPU %.2f (%.2f .. %.2f), wall %.2f (%.2f .. %.2f)\n",
           (int)std::min(pCpu.size(), cpu.size()), rc.median, rc.lo, rc.hi, rw.median, rw.lo, rw.hi);
    benchPrintLoad("after");
    printf("%-6s %10s %10s %11s %11s %11s %8s %8s\n", "rate", "true", "ours", "ours se", "accurate", "scipy se",
           "ours/acc", "scipy/acc");
    std::vector<double> ratio;
    for (int i = 0; i < kRates; i++) {
        double a = accurate[(size_t)i], r = ours.se[(size_t)i] / a;
        ratio.push_back(r);
        printf("%-6s %10.5g %10.5g %11.4g %11.4g %11.4g %8.3f %8.3f\n", rateName(i).c_str(), truth[(size_t)i],
               ours.k[(size_t)i], ours.se[(size_t)i], a, pSe[(size_t)i], r, pSe[(size_t)i] / a);
    }
    printf("ours / accurate standard errors: median %.3f, range %.3f .. %.3f\n", median(ratio),
           *std::min_element(ratio.begin(), ratio.end()), *std::max_element(ratio.begin(), ratio.end()));
    return 0;
}
