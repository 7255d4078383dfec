// bench_levmar.cpp: our Levenberg-Marquardt library against MINPACK's lmder on the reference
// regression problems (tests/levmar/strd), both from the same starts with the same analytic
// Jacobians. Prints for each run the correct digits (minimum log relative error over the
// parameters), iterations, function and Jacobian evaluations and the time per fit, then the
// solved counts and the per-fit ratios (geometric mean, median, range) over the fits both
// solve, once with tight thresholds and once with the program's defaults.
// Release build only; not a test.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include <cminpack.h>

#include "bench_timing.h"
#include "levmar.h"
#include "strd_problems.h"

namespace {

// One solver's outcome on one problem and start.
struct Run {
    double lre = 0;
    int iterations = 0, fev = 0, jev = 0, stop = 0;
    double seconds = 0;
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

// The seconds of one fit: the fastest of five batches of at least 4 ms each, so that other
// work on the machine inflates the figure as little as possible.
template <class Fit>
double timePerFit(Fit fit) {
    double best = HUGE_VAL;
    for (int batch = 0; batch < 5; batch++) best = std::min(best, benchSecondsPerRun(fit, 0.004, 1));
    return best;
}

Run runOurs(StrdProblem& pr, const std::vector<double>& start, const Settings& s) {
    Run r;
    std::vector<double> p;
    double info[LM_INFO_SZ];
    auto fit = [&] {
        p = start;
        dlevmar_der(strdFunc, strdJac, p.data(), pr.ys.data(), (int)p.size(), (int)pr.ys.size(), s.itmax,
                    (double*)s.opts, info, nullptr, nullptr, &pr);
    };
    r.seconds = timePerFit(fit);
    r.lre = minLre(pr, p);
    r.iterations = (int)info[5];
    r.stop = (int)info[6];
    r.fev = (int)info[7];
    r.jev = (int)info[8];
    return r;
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

Run runMinpack(StrdProblem& pr, const std::vector<double>& start, const Settings& s) {
    Run r;
    int n = (int)start.size(), m = (int)pr.ys.size(), nfev = 0, njev = 0, info = 0;
    std::vector<double> x, fvec(m), fjac((size_t)m * n), diag(n), qtf(n), wa1(n), wa2(n), wa3(n), wa4(m);
    std::vector<int> ipvt(n);
    auto fit = [&] {
        x = start;
        info = lmder(minpackFcn, &pr, m, n, x.data(), fvec.data(), fjac.data(), m, s.ftol, s.xtol, s.gtol,
                     s.maxfev, diag.data(), 1, 100.0, 0, &nfev, &njev, ipvt.data(), qtf.data(), wa1.data(),
                     wa2.data(), wa3.data(), wa4.data());
    };
    r.seconds = timePerFit(fit);
    r.lre = minLre(pr, x);
    r.iterations = njev;  // one Jacobian an iteration
    r.stop = info;
    r.fev = nfev;
    r.jev = njev;
    return r;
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
    printf("%-9s %5s | %6s %5s %5s %5s %4s %9s | %6s %5s %5s %4s %9s\n", "problem", "start", "LRE", "iter",
           "fev", "jev", "stop", "us", "LRE", "fev", "jev", "info", "us");
    int runs = 0, solvedOurs = 0, solvedPeer = 0;
    std::vector<double> fev, jev, time;
    for (StrdProblem& pr : all)
        for (int st = 0; st < 2; st++) {
            const std::vector<double>& start = st ? pr.start2 : pr.start1;
            Run a = runOurs(pr, start, s), b = runMinpack(pr, start, s);
            runs++;
            solvedOurs += a.lre >= 6;
            solvedPeer += b.lre >= 6;
            if (a.lre >= 6 && b.lre >= 6) {
                fev.push_back((double)a.fev / b.fev);
                jev.push_back((double)a.jev / b.jev);
                time.push_back(a.seconds / b.seconds);
            }
            printf("%-9s %5d | %6.1f %5d %5d %5d %4d %9.1f | %6.1f %5d %5d %4d %9.1f\n", pr.name.c_str(), st + 1,
                   a.lre, a.iterations, a.fev, a.jev, a.stop, a.seconds * 1e6, b.lre, b.fev, b.jev, b.stop,
                   b.seconds * 1e6);
        }
    printf("solved to 6 digits: ours %d, lmder %d of %d fits\n", solvedOurs, solvedPeer, runs);
    printf("per-fit ratios ours / lmder over the %zu fits both solve:\n", fev.size());
    printRatios("function evaluations", fev);
    printRatios("Jacobian evaluations", jev);
    printRatios("time", time);
    printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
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
    printf("Levenberg-Marquardt: ours vs MINPACK lmder, %zu reference problems from both starts\n\n", all.size());
    const Settings tight = {"tight thresholds: ours (1e-3, 1e-15, 1e-15, 1e-20), lmder ftol = xtol = 1e-15",
                            {1e-3, 1e-15, 1e-15, 1e-20}, 10000, 1e-15, 1e-15, 0, 100000};
    const Settings loose = {"program defaults: ours (1e-4, 1e-8, 1e-8, 1e-12), 500 iterations; lmder ftol = xtol = 1e-8",
                            {1e-4, 1e-8, 1e-8, 1e-12}, 500, 1e-8, 1e-8, 0, 100000};
    compare(all, tight);
    compare(all, loose);
    return 0;
}
