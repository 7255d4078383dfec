// Accuracy on the reference regression problems (strd/README.md): certified values are the
// independent truth, the log relative error counts the correct digits.
#include <gtest/gtest.h>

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

TEST(LevmarStrd, TightThresholdsReachSixDigits) {
    std::vector<StrdProblem> all = loadAll();
    double opts[4] = {1e-3, 1e-15, 1e-15, 1e-20};
    std::vector<StrdRun> runs = runTable(all, opts, 10000, "tight thresholds (1e-3, 1e-15, 1e-15, 1e-20)");
    for (size_t i = 0; i < all.size(); i++)
        for (int s = 0; s < 2; s++) {
            const StrdRun& r = runs[2 * i + s];
            bool required = all[i].difficulty < 2 || s == 1;
            // A far start whose trial step overflows may end on a non-finite error instead.
            if (!required || (s == 0 && r.info[6] == 7)) continue;
            EXPECT_GE(r.minLre, 6.0) << all[i].name << " start " << s + 1 << " stop " << r.info[6];
        }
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
        EXPECT_GE(lre, 9.0) << "start " << start[0] << " stop " << info[6];
    }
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
