// How mu moves: a rejected step is shortened in one try, a run of very good steps lengthens
// the steps, and steps whose reduction is within the rounding of the error still refine the
// parameters. Truth is the certified values of the reference problems (strd/README.md) and,
// for the evaluation counts, what MINPACK's lmder needs for the same fit (bench_levmar).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "levmar.h"
#include "strd_problems.h"

namespace {

// hx = sqrt(p) t, not finite for p < 0; the data have p = 4.
void rootFunc(double* p, double* hx, int, int n, void*) {
    for (int i = 0; i < n; i++) hx[i] = std::sqrt(p[0]) * (i + 1);
}
void rootJac(double* p, double* j, int, int n, void*) {
    for (int i = 0; i < n; i++) j[i] = (i + 1) / (2 * std::sqrt(p[0]));
}

// From p = 100 with almost no damping the first step lands near p = -60, where the model has
// no value. Doubling a mu that small would barely shorten the step, one evaluation per try;
// the step is cut to a tenth at once, and the fit needs no further rejection.
TEST(LevmarDamping, RejectedStepIsShortenedInOneTry) {
    double x[5], p[1] = {100}, info[LM_INFO_SZ];
    for (int i = 0; i < 5; i++) x[i] = 2.0 * (i + 1);
    double opts[4] = {1e-12, 1e-15, 1e-15, 1e-30};
    int ret = dlevmar_der(rootFunc, rootJac, p, x, 1, 5, 100, opts, info, nullptr, nullptr, nullptr);
    EXPECT_GT(ret, 0);
    EXPECT_NEAR(p[0], 4.0, 1e-10);
    // The start, one evaluation per accepted step, the one rejected trial and at most one
    // more that could not tell at the end.
    EXPECT_LE(info[7], info[5] + 3) << "iterations " << info[5];
}

// One reference fit: the digits it must reach and, where set, lmder's evaluations for it.
struct DampingCase {
    const char* name;
    int start;
    bool tight;  // tight thresholds, else the program's defaults with 500 iterations
    double minLre;
    int lmderFev;  // 0: no bound
};

TEST(LevmarDamping, ReferenceFitsReachTheirDigitsWithinLmdersEvaluations) {
    const char* root = getenv("KIN_TEST_DATA");
    std::string folder = std::string(root ? root : "tests") + "/levmar/strd/";
    const DampingCase cases[] = {
        // Down a valley whose model holds: Nielsen's factor of 3 per step took 97 iterations.
        {"Lanczos3", 2, true, 8.0, 18},
        // A long way from a far start: the program's defaults ran out of iterations.
        {"MGH17", 1, false, 6.0, 594},
        // Linear convergence into the rounding of the error: stopping at the first trial
        // that cannot be told from the last point left 7.5 digits.
        {"Kirby2", 1, true, 10.0, 0},
        {"Chwirut2", 1, true, 10.0, 0},
    };
    for (const DampingCase& c : cases) {
        StrdProblem pr;
        std::string error;
        ASSERT_TRUE(strdLoad(folder + c.name + ".dat", c.name, pr, error)) << error;
        std::vector<double> p = c.start == 1 ? pr.start1 : pr.start2;
        double tight[4] = {1e-3, 1e-15, 1e-15, 1e-20}, defaults[4] = {1e-4, 1e-8, 1e-8, 1e-12};
        double info[LM_INFO_SZ];
        dlevmar_der(strdFunc, strdJac, p.data(), pr.ys.data(), (int)p.size(), (int)pr.ys.size(),
                    c.tight ? 10000 : 500, c.tight ? tight : defaults, info, nullptr, nullptr, &pr);
        double lre = 11;
        for (size_t j = 0; j < p.size(); j++) lre = std::min(lre, strdLre(p[j], pr.certified[j]));
        EXPECT_GE(lre, c.minLre) << c.name << " start " << c.start << " stop " << info[6];
        if (c.lmderFev > 0) {
            EXPECT_LE(info[7], c.lmderFev) << c.name << " start " << c.start;
        }
    }
}

}  // namespace
