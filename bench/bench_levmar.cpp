// bench_levmar.cpp: our Levenberg-Marquardt library against MINPACK's lmder on the reference
// regression problems (tests/levmar/strd), both from the same starts with the same analytic
// Jacobians. Prints for each run the correct digits (minimum log relative error over the
// parameters), iterations, function and Jacobian evaluations and the CPU and wall time per fit
// (medians over rounds), then the solved counts and the per-fit ratios (geometric mean,
// median, range) over the fits both solve, once with tight thresholds and once with the
// program's defaults. Each round times ours and lmder one after the other on the same fit, so
// that both see the same load; a fit's time ratio is the median of its per-round ratios.
// Release build only; not a test.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <cminpack.h>

#include "bench_timing.h"
#include "levmar.h"
#include "strd_problems.h"

// OpenBLAS's own switch, when OpenBLAS is the LAPACK in use (weak: absent otherwise).

namespace {

const int kRounds = 5;

// One solver's outcome on one problem and start.
struct Run {
    double lre = 0;
    int iterations = 0, fev = 0, jev = 0, stop = 0;
    std::vector<BenchTime> rounds;  // time per fit in each round
};

// Thresholds of one comparison: ours (mu scale, gradient, step, error) and lmder's.
struct Settings {
    const char* name;
    double opts[4];
    int itmax;
    double ftol, xtol, gtol;
    int maxfev;
};

double minLre(const StrdProblem& pr, const std::vector<double>& p) {
    double v = 11;
    for (size_t j = 0; j < p.size(); j++) v = std::min(v, strdLre(p[j], pr.certified[j]));
    return v;
}

// One round's time of one fit: repeated for at least 4 ms, so that short fits average out.
template <class Fit>
BenchTime timePerFit(Fit fit) {
    return benchTimePerRun(fit, 0.004, 1);
}

// One round of ours on the fit; the outcome goes into r.
BenchTime runOurs(StrdProblem& pr, const std::vector<double>& start, const Settings& s, Run& r) {
    std::vector<double> p;
    double info[LM_INFO_SZ];
    auto fit = [&] {
        p = start;
        dlevmar_der(strdFunc, strdJac, p.data(), pr.ys.data(), (int)p.size(), (int)pr.ys.size(), s.itmax,
                    (double*)s.opts, info, nullptr, nullptr, &pr);
    };
    BenchTime t = timePerFit(fit);
    r.lre = minLre(pr, p);
    r.iterations = (int)info[5];
    r.stop = (int)info[6];
    r.fev = (int)info[7];
    r.jev = (int)info[8];
    return t;
}

// lmder's callback: fvec = model - y, fjac column-major m x n.
int minpackFcn(void* adata, int m, int n, const double* x, double* fvec, double* fjac, int ldfjac, int iflag) {
    const StrdProblem& pr = *(const StrdProblem*)adata;
    std::vector<double> dy(n);
    double y;
    for (int i = 0; i < m; i++) {
        pr.model(x, pr.xs[i], &y, iflag == 2 ? dy.data() : nullptr);
        if (iflag == 1) fvec[i] = y - pr.ys[i];
        if (iflag == 2)
            for (int j = 0; j < n; j++) fjac[i + (size_t)j * ldfjac] = dy[j];
    }
    return 0;
}

// One round of lmder on the fit; the outcome goes into r.
BenchTime runMinpack(StrdProblem& pr, const std::vector<double>& start, const Settings& s, Run& r) {
    int n = (int)start.size(), m = (int)pr.ys.size(), nfev = 0, njev = 0, info = 0;
    std::vector<double> x, fvec(m), fjac((size_t)m * n), diag(n), qtf(n), wa1(n), wa2(n), wa3(n), wa4(m);
    std::vector<int> ipvt(n);
    auto fit = [&] {
        x = start;
        info = lmder(minpackFcn, &pr, m, n, x.data(), fvec.data(), fjac.data(), m, s.ftol, s.xtol, s.gtol,
                     s.maxfev, diag.data(), 1, 100.0, 0, &nfev, &njev, ipvt.data(), qtf.data(), wa1.data(),
                     wa2.data(), wa3.data(), wa4.data());
    };
    BenchTime t = timePerFit(fit);
    r.lre = minLre(pr, x);
    r.iterations = njev;  // one Jacobian an iteration
    r.stop = info;
    r.fev = nfev;
    r.jev = njev;
    return t;
}

// Median over the rounds of a run's CPU or wall time per fit.
double medianTime(const Run& r, bool cpu) {
    std::vector<double> v;
    for (const BenchTime& t : r.rounds) v.push_back(cpu ? t.cpu : t.wall);
    return benchSpread(v).median;
}

// Median over the rounds of the per-round ratios ours / lmder.
double medianRatio(const Run& a, const Run& b, bool cpu) {
    std::vector<double> v;
    for (size_t k = 0; k < a.rounds.size(); k++)
        v.push_back(cpu ? a.rounds[k].cpu / b.rounds[k].cpu : a.rounds[k].wall / b.rounds[k].wall);
    return benchSpread(v).median;
}

// Geometric mean, median and range of per-fit ratios.
struct RatioSummary {
    double geomean = 0, median = 0, low = 0, high = 0;
};

RatioSummary summarise(std::vector<double> v) {
    RatioSummary s;
    if (v.empty()) return s;
    double logs = 0;
    for (double x : v) logs += std::log(x);
    s.geomean = std::exp(logs / v.size());
    std::sort(v.begin(), v.end());
    size_t k = v.size();
    s.median = k % 2 ? v[k / 2] : 0.5 * (v[k / 2 - 1] + v[k / 2]);
    s.low = v.front();
    s.high = v.back();
    return s;
}

void printRatios(const char* what, const std::vector<double>& v) {
    RatioSummary s = summarise(v);
    printf("  %-22s geometric mean %5.2f, median %5.2f, range %.2f .. %.2f\n", what, s.geomean, s.median, s.low,
           s.high);
}

// Totals hide the per-fit picture (one long fit dominates them): the ratios ours / lmder are
// taken per fit, over the fits that both solve to 6 digits.
void compare(std::vector<StrdProblem>& all, const Settings& s) {
    printf("%s\n", s.name);
    printf("%-9s %5s | %6s %5s %5s %5s %4s %8s %8s | %6s %5s %5s %4s %8s %8s\n", "problem", "start", "LRE",
           "iter", "fev", "jev", "stop", "cpu us", "wall us", "LRE", "fev", "jev", "info", "cpu us", "wall us");
    int runs = 0, solvedOurs = 0, solvedPeer = 0;
    std::vector<double> fev, jev, cpu, wall;
    for (StrdProblem& pr : all)
        for (int st = 0; st < 2; st++) {
            const std::vector<double>& start = st ? pr.start2 : pr.start1;
            Run a, b;
            for (int round = 0; round < kRounds; round++) {
                a.rounds.push_back(runOurs(pr, start, s, a));
                b.rounds.push_back(runMinpack(pr, start, s, b));
            }
            runs++;
            solvedOurs += a.lre >= 6;
            solvedPeer += b.lre >= 6;
            if (a.lre >= 6 && b.lre >= 6) {
                fev.push_back((double)a.fev / b.fev);
                jev.push_back((double)a.jev / b.jev);
                cpu.push_back(medianRatio(a, b, true));
                wall.push_back(medianRatio(a, b, false));
            }
            printf("%-9s %5d | %6.1f %5d %5d %5d %4d %8.1f %8.1f | %6.1f %5d %5d %4d %8.1f %8.1f\n",
                   pr.name.c_str(), st + 1, a.lre, a.iterations, a.fev, a.jev, a.stop, medianTime(a, true) * 1e6,
                   medianTime(a, false) * 1e6, b.lre, b.fev, b.jev, b.stop, medianTime(b, true) * 1e6,
                   medianTime(b, false) * 1e6);
        }
    printf("solved to 6 digits: ours %d, lmder %d of %d fits\n", solvedOurs, solvedPeer, runs);
    printf("per-fit ratios ours / lmder over the %zu fits both solve:\n", fev.size());
    printRatios("function evaluations", fev);
    printRatios("Jacobian evaluations", jev);
    printRatios("CPU time", cpu);
    printRatios("wall time", wall);
    printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
    // Neither solver may gain from threads on a shared machine; lmder has none.
    setenv("OPENBLAS_NUM_THREADS", "1", 1);
    benchSingleThreadedBlas();
    std::string folder = argc > 1 ? std::string(argv[1]) + "/" : KIN_STRD_DIR;
    std::vector<StrdProblem> all;
    for (const std::string& name : strdNames()) {
        StrdProblem pr;
        std::string error;
        if (!strdLoad(folder + name + ".dat", name, pr, error)) {
            fprintf(stderr, "%s\n", error.c_str());
            return 1;
        }
        all.push_back(pr);
    }
    printf("Levenberg-Marquardt: ours vs MINPACK lmder, %zu reference problems from both starts, %d rounds\n",
           all.size(), kRounds);
    benchPrintLoad("at start");
    printf("\n");
    const Settings tight = {"tight thresholds: ours (1e-3, 1e-15, 1e-15, 1e-20), lmder ftol = xtol = 1e-15",
                            {1e-3, 1e-15, 1e-15, 1e-20}, 10000, 1e-15, 1e-15, 0, 100000};
    const Settings loose = {"program defaults: ours (1e-4, 1e-8, 1e-8, 1e-12), 500 iterations; lmder ftol = xtol = 1e-8",
                            {1e-4, 1e-8, 1e-8, 1e-12}, 500, 1e-8, 1e-8, 0, 100000};
    compare(all, tight);
    compare(all, loose);
    benchPrintLoad("at end");
    return 0;
}
