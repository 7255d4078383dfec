// Re-entrancy: fits running on two threads at once give bit-identical results to serial runs.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <thread>

#include "levmar.h"
#include "strd_problems.h"
#include "toy_problems.h"

namespace {

// One fit's complete outcome, compared bit for bit.
struct Outcome {
    std::vector<double> p;
    double info[LM_INFO_SZ];
    int ret;
};

bool same(const Outcome& a, const Outcome& b) {
    return a.ret == b.ret && a.p == b.p && memcmp(a.info, b.info, sizeof a.info) == 0;
}

Outcome fitStrd(StrdProblem& pr, int start) {
    Outcome o;
    o.p = start ? pr.start2 : pr.start1;
    double opts[4] = {1e-3, 1e-15, 1e-15, 1e-20};
    o.ret = dlevmar_der(strdFunc, strdJac, o.p.data(), pr.ys.data(), (int)o.p.size(), (int)pr.ys.size(), 5000,
                        opts, o.info, nullptr, nullptr, &pr);
    return o;
}

// The constrained toy fit with a bound and an equality constraint.
Outcome fitConstrained() {
    ToyData d = decayData(2, 0.5, 0.3, 40, 10, 0.01);
    double lb[3] = {-5, -5, -5}, ub[3] = {5, 5, 0.2}, A[3] = {1, -1, 0}, b[1] = {1};
    Outcome o;
    o.p = {3, 0.2, 0.9};
    o.ret = dlevmar_blec_der(decayFunc, decayJac, o.p.data(), d.y.data(), 3, 40, lb, ub, A, b, 1, nullptr, 500,
                             nullptr, o.info, nullptr, nullptr, &d);
    return o;
}

// Every fit of one thread's share: problems of one parity, both starts, and the constrained toy.
std::vector<Outcome> share(std::vector<StrdProblem>& all, int parity) {
    std::vector<Outcome> out;
    for (size_t i = parity; i < all.size(); i += 2)
        for (int s = 0; s < 2; s++) out.push_back(fitStrd(all[i], s));
    out.push_back(fitConstrained());
    return out;
}

TEST(LevmarThreads, TwoThreadsMatchSerialRunsBitForBit) {
    const char* root = getenv("KIN_TEST_DATA");
    std::string folder = std::string(root ? root : "tests") + "/levmar/strd/";
    std::vector<StrdProblem> all;
    for (const std::string& name : strdNames()) {
        StrdProblem pr;
        std::string error;
        ASSERT_TRUE(strdLoad(folder + name + ".dat", name, pr, error)) << error;
        all.push_back(pr);
    }
    std::vector<Outcome> serial[2] = {share(all, 0), share(all, 1)};
    for (int round = 0; round < 3; round++) {
        std::vector<Outcome> parallel[2];
        std::thread a([&] { parallel[0] = share(all, 0); });
        std::thread b([&] { parallel[1] = share(all, 1); });
        a.join();
        b.join();
        for (int t = 0; t < 2; t++) {
            ASSERT_EQ(parallel[t].size(), serial[t].size());
            for (size_t i = 0; i < serial[t].size(); i++)
                EXPECT_TRUE(same(parallel[t][i], serial[t][i])) << "thread " << t << " fit " << i << " round " << round;
        }
    }
}

}  // namespace
