// Accuracy on the reference regression problems (strd/README.md): certified values are the
// independent truth, the log relative error counts the correct digits.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "levmar.h"
#include "strd_problems.h"

namespace {

std::string dataFolder() {
    const char* root = getenv("KIN_TEST_DATA");
    return std::string(root ? root : "tests") + "/levmar/strd/";
}

std::vector<StrdProblem> loadAll() {
    std::vector<StrdProblem> all;
    for (const std::string& name : strdNames()) {
        StrdProblem pr;
        std::string error;
        EXPECT_TRUE(strdLoad(dataFolder() + name + ".dat", name, pr, error)) << error;
        all.push_back(pr);
    }
    return all;
}

// One fit's outcome.
struct StrdRun {
    std::vector<double> p;
    double info[LM_INFO_SZ];
    int ret;
    double minLre;
};

StrdRun fitFrom(StrdProblem& pr, const std::vector<double>& start, double* opts, int itmax) {
    StrdRun r;
    r.p = start;
    r.ret = dlevmar_der(strdFunc, strdJac, r.p.data(), pr.ys.data(), (int)start.size(), (int)pr.ys.size(),
                        itmax, opts, r.info, nullptr, nullptr, &pr);
    r.minLre = 11;
    for (size_t j = 0; j < start.size(); j++) r.minLre = std::min(r.minLre, strdLre(r.p[j], pr.certified[j]));
    return r;
}

const char* difficultyName(int d) { return d == 0 ? "lower" : d == 1 ? "average" : "higher"; }

// Prints the accuracy table and checks that info describes the parameters returned.
std::vector<StrdRun> runTable(std::vector<StrdProblem>& all, double* opts, int itmax, const char* title) {
    std::vector<StrdRun> runs;
    printf("%s\n%-9s %-8s %5s %6s %6s %5s %5s %5s %6s\n", title, "problem", "level", "start", "minLRE",
           "iter", "stop", "fev", "jev", "lss");
    for (StrdProblem& pr : all)
        for (int s = 0; s < 2; s++) {
            StrdRun r = fitFrom(pr, s ? pr.start2 : pr.start1, opts, itmax);
            printf("%-9s %-8s %5d %6.1f %6d %5g %5g %5g %6g\n", pr.name.c_str(), difficultyName(pr.difficulty),
                   s + 1, r.minLre, r.ret, r.info[6], r.info[7], r.info[8], r.info[9]);
            EXPECT_GE(r.ret, 0) << pr.name;
            if (std::isfinite(r.info[1])) {
                EXPECT_NEAR(r.info[1], strdRss(pr, r.p.data()), 1e-12 * r.info[1]) << pr.name << " start " << s + 1;
            }
            EXPECT_EQ(r.info[5], r.ret);
            runs.push_back(r);
        }
    return runs;
}

TEST(LevmarStrd, ModelsReproduceCertifiedSumsAndJacobians) {
    std::vector<StrdProblem> all = loadAll();
    for (StrdProblem& pr : all) {
        EXPECT_NEAR(strdRss(pr, pr.certified.data()), pr.certifiedRss, 1e-10 * pr.certifiedRss) << pr.name;
        // The analytic Jacobian against central differences at the first start.
        int m = (int)pr.start1.size(), n = (int)pr.xs.size();
        std::vector<double> jac((size_t)n * m), b = pr.start2, hp(n), hm(n);
        strdJac(b.data(), jac.data(), m, n, &pr);
        for (int l = 0; l < m; l++) {
            double h = 1e-7 * (b[l] != 0 ? std::fabs(b[l]) : 1.0), keep = b[l];
            b[l] = keep + h;
            strdFunc(b.data(), hp.data(), m, n, &pr);
            b[l] = keep - h;
            strdFunc(b.data(), hm.data(), m, n, &pr);
            b[l] = keep;
            // Rounding in the differences grows with the column's size, so compare on that scale.
            double scale = 0;
            for (int i = 0; i < n; i++) scale = std::max(scale, std::fabs(jac[(size_t)i * m + l]));
            for (int i = 0; i < n; i++) {
                double fd = (hp[i] - hm[i]) / (2 * h), an = jac[(size_t)i * m + l];
                EXPECT_NEAR(an, fd, 1e-5 * scale) << pr.name << " b" << l + 1 << " x " << pr.xs[i];
            }
        }
    }
}

// Every fit from both starts, far ones included, to 7 digits; the problems of lower
// difficulty to 9. The certified values carry 10 to 11 digits.
TEST(LevmarStrd, TightThresholdsReachSevenDigitsFromEveryStart) {
    std::vector<StrdProblem> all = loadAll();
    double opts[4] = {1e-3, 1e-15, 1e-15, 1e-20};
    std::vector<StrdRun> runs = runTable(all, opts, 10000, "tight thresholds (1e-3, 1e-15, 1e-15, 1e-20)");
    for (size_t i = 0; i < all.size(); i++)
        for (int s = 0; s < 2; s++) {
            const StrdRun& r = runs[2 * i + s];
            EXPECT_NE(r.info[6], 7) << all[i].name << " start " << s + 1;
            EXPECT_GE(r.minLre, all[i].difficulty == 0 ? 9.0 : 7.0)
                << all[i].name << " start " << s + 1 << " stop " << r.info[6];
        }
}

// The model through a counter of evaluations whose values are not all finite.
struct CountingProblem {
    StrdProblem* pr;
    int evaluations = 0, nonFinite = 0;
};

void countingFunc(double* b, double* hx, int m, int n, void* adata) {
    CountingProblem& c = *(CountingProblem*)adata;
    strdFunc(b, hx, m, n, c.pr);
    c.evaluations++;
    for (int i = 0; i < n; i++)
        if (!std::isfinite(hx[i])) {
            c.nonFinite++;
            break;
        }
}

void countingJac(double* b, double* jac, int m, int n, void* adata) {
    strdJac(b, jac, m, n, ((CountingProblem*)adata)->pr);
}

// From their far starts MGH17 and BoxBOD try steps into overflow, where the model has no
// finite value: those trials are rejected steps, and the fits go on to the certified values.
TEST(LevmarStrd, FarStartsThroughNonFiniteTrialsSolve) {
    std::vector<StrdProblem> all = loadAll();
    double opts[4] = {1e-3, 1e-15, 1e-15, 1e-20};
    int fitsThrough = 0;
    for (StrdProblem& pr : all)
        for (int s = 0; s < 2; s++) {
            CountingProblem c{&pr};
            std::vector<double> p = s ? pr.start2 : pr.start1;
            double info[LM_INFO_SZ];
            dlevmar_der(countingFunc, countingJac, p.data(), pr.ys.data(), (int)p.size(), (int)pr.ys.size(), 10000,
                        opts, info, nullptr, nullptr, &c);
            if (c.nonFinite == 0) continue;
            fitsThrough++;
            double lre = 11;
            for (size_t j = 0; j < p.size(); j++) lre = std::min(lre, strdLre(p[j], pr.certified[j]));
            EXPECT_NE(info[6], 7) << pr.name << " start " << s + 1;
            EXPECT_GE(lre, 9.0) << pr.name << " start " << s + 1 << " after " << c.nonFinite << " non-finite trials";
            EXPECT_TRUE(std::isfinite(info[1]));
        }
    EXPECT_GE(fitsThrough, 2);
}

// A caller may run the fit in pieces (the kinetics fit runs one iteration at a time at its end),
// each going on from the last one's parameters with its reported mu as the initial mu scale.
// That mu must be the damping the fit would have gone on with, the trust radius's growth after
// a well predicted step included. Reporting the mu of the last step taken instead froze the step
// length: the pieces then solved 17 of the 28 fits and needed 6.5 times the Jacobians of one
// fit (geometric mean). A piece still starts afresh in one respect, the column scale, so a few
// fits go their own way (the far starts of MGH17 and BoxBOD, where a column that has vanished is
// damped by its current norm alone and a huge step is taken): most reach the certified values
// with fewer Jacobians than one fit.
TEST(LevmarStrd, OneIterationAtATimeGoesOnWithTheReportedDamping) {
    std::vector<StrdProblem> all = loadAll();
    double opts[4] = {1e-3, 1e-15, 1e-15, 1e-20};
    double logSum = 0;
    int fits = 0, solved = 0;
    for (StrdProblem& pr : all)
        for (int s = 0; s < 2; s++) {
            const std::vector<double>& start = s ? pr.start2 : pr.start1;
            StrdRun whole = fitFrom(pr, start, opts, 10000);
            if (whole.minLre < 6) continue;
            std::vector<double> p = start;
            double mu = opts[0], info[LM_INFO_SZ] = {0};
            int jacobians = 0;
            for (int piece = 0; piece < 2000; piece++) {
                double o[4] = {mu, opts[1], opts[2], opts[3]};
                dlevmar_der(strdFunc, strdJac, p.data(), pr.ys.data(), (int)p.size(), (int)pr.ys.size(), 1, o, info,
                            nullptr, nullptr, &pr);
                jacobians += (int)info[8];
                if (info[6] != 3) break;
                // None: the Gauss-Newton step fitted in the radius; the least mu gives it.
                mu = std::max(info[4], 1e-12);
            }
            double lre = 11;
            for (size_t j = 0; j < p.size(); j++) lre = std::min(lre, strdLre(p[j], pr.certified[j]));
            printf("%-9s start %d: %4d Jacobians in pieces (%4.1f digits), %4g in one fit\n", pr.name.c_str(), s + 1,
                   jacobians, lre, whole.info[8]);
            solved += lre >= 6;
            logSum += std::log(jacobians / whole.info[8]);
            fits++;
        }
    ASSERT_GE(fits, 26);
    EXPECT_GE(solved, fits - 2);
    EXPECT_LE(std::exp(logSum / fits), 1.2);
}

// Lanczos' three exponentials sampled exactly at 24 points (the generating function of the
// reference data): the error falls below the threshold while the parameters are still
// moving, and the fit must go on until they settle on the generating values.
TEST(LevmarStrd, SmallErrorDoesNotStopMovingParameters) {
    StrdProblem pr;
    pr.model = strd::lanczos3;
    const std::vector<double> truth = {0.0951, 1.0, 0.8607, 3.0, 1.5576, 5.0};
    for (int i = 0; i < 24; i++) {
        double y;
        pr.xs.push_back(0.05 * i);
        pr.model(truth.data(), pr.xs.back(), &y, nullptr);
        pr.ys.push_back(y);
    }
    double opts[4] = {1e-3, 1e-15, 1e-15, 1e-20};
    for (const std::vector<double>& start : {std::vector<double>{1.2, 0.3, 5.6, 5.5, 6.5, 7.6},
                                             std::vector<double>{0.5, 0.7, 3.6, 4.2, 4, 6.3}}) {
        std::vector<double> p = start;
        double info[LM_INFO_SZ];
        dlevmar_der(strdFunc, strdJac, p.data(), pr.ys.data(), 6, 24, 10000, opts, info, nullptr, nullptr, &pr);
        double lre = 11;
        for (int j = 0; j < 6; j++) lre = std::min(lre, strdLre(p[j], truth[j]));
        EXPECT_GE(lre, 10.0) << "start " << start[0] << " stop " << info[6];
    }
}

// From its second start Lanczos3 follows a curved valley where the ratio of actual to predicted
// reduction stays near a half: a damping that moves by that ratio alone crawls along it (97
// Jacobians before), a trust radius does not.
TEST(LevmarStrd, CurvedValleyTakesFewIterations) {
    std::vector<StrdProblem> all = loadAll();
    for (StrdProblem& pr : all) {
        if (pr.name != "Lanczos3") continue;
        std::vector<double> p = pr.start2;
        double opts[4] = {1e-3, 1e-15, 1e-15, 1e-20}, info[LM_INFO_SZ];
        dlevmar_der(strdFunc, strdJac, p.data(), pr.ys.data(), 6, (int)pr.ys.size(), 10000, opts, info, nullptr,
                    nullptr, &pr);
        double lre = 11;
        for (int j = 0; j < 6; j++) lre = std::min(lre, strdLre(p[j], pr.certified[j]));
        EXPECT_GE(lre, 6.0);
        EXPECT_LE(info[8], 20);
        return;
    }
    FAIL() << "Lanczos3 not loaded";
}

TEST(LevmarStrd, ProgramDefaultsTable) {
    std::vector<StrdProblem> all = loadAll();
    double opts[4] = {1e-4, 1e-8, 1e-8, 1e-12};
    std::vector<StrdRun> runs = runTable(all, opts, 500, "program defaults (1e-4, 1e-8, 1e-8, 1e-12), 500 iterations");
    // Even with the loose defaults the easy problems from the near start come out right to 4 digits.
    for (size_t i = 0; i < all.size(); i++)
        if (all[i].difficulty == 0) {
            EXPECT_GE(runs[2 * i + 1].minLre, 4.0) << all[i].name;
        }
}

}  // namespace
