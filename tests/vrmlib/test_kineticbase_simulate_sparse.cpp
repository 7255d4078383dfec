// Every whole-path simulation test of test_kineticbase_simulate.cpp once more with
// the integrator's stage matrices factored sparsely whatever the model's size,
// then the sparse Jacobian form of the rate code and the agreement of the dense
// and sparse paths on the test mechanisms.
#include <gtest/gtest.h>

#include <set>

#include "kinetic_test_model.h"
#include "kineticbase_vm.h"
#include "zsparselu.h"

// Set before any test runs; the tests below that need another mode restore it.
static const int forceSparse = (kineticSetLinearAlgebra(KIN_LINALG_SPARSE), 1);

#define Simulate SimulateSparse
#include "test_kineticbase_simulate.cpp"
#undef Simulate

namespace {

// Restores the forced sparse mode when a test leaves.
struct LinearAlgebraMode {
    explicit LinearAlgebraMode(int mode) { kineticSetLinearAlgebra(mode); }
    ~LinearAlgebraMode() { kineticSetLinearAlgebra(KIN_LINALG_SPARSE); }
};

struct PatternCase {
    const char* mechanism;
    const char* partial;  // or null
    std::vector<int> colStart, rowIndex;
};

TEST(SparseRateCode, PatternHoldsTheBlocksWithTermsAndTheDiagonal) {
    std::vector<PatternCase> cases = {
        // Tridiagonal: each species meets its neighbours only.
        {"A = B = C", nullptr, {0, 2, 5, 7}, {0, 1, 0, 1, 2, 1, 2}},
        // Every species of A + B = C depends on both inputs and on C.
        {"A + B = C", nullptr, {0, 3, 6, 9}, {0, 1, 2, 0, 1, 2, 0, 1, 2}},
        // A partial species has an empty row and column: only its diagonal.
        {"A = B", "A::1", {0, 2, 4, 5}, {0, 1, 0, 1, 2}},
    };
    for (auto& pc : cases) {
        SCOPED_TRACE(pc.mechanism);
        KineticSystem s;
        ASSERT_EQ(s.reactionsAddByFullText(pc.mechanism), 1);
        if (pc.partial) kintest::addPartial(s, pc.partial);
        // Without an experiment every reagent counts as held everywhere.
        s.newExperiment();
        kintest::allocParams(s, {3.0, 0.5, 2.0, 0.25});
        s.compile();
        ZSparseLUPattern* p = s.vmd->jacPattern;
        ASSERT_NE(p, nullptr);
        int n = p->n;
        ASSERT_EQ(std::vector<int>(p->colStart, p->colStart + n + 1), pc.colStart);
        ASSERT_EQ(std::vector<int>(p->rowIndex, p->rowIndex + p->nnz), pc.rowIndex);

        // The sparse entries are the dense Jacobian's; the dense one is zero off the pattern.
        std::vector<double> c = {0.7, 0.2, 0.4}, dense((size_t)(n * n)), sparse((size_t)p->nnz);
        c.resize((size_t)n, 0.0);
        std::vector<double> p0((size_t)s.vmd->P, 0.0);
        for (int r = 0; r < s.reactionCount(); r++) p0[(size_t)r] = s.paramInfo[(size_t)r].value;
        s.vmd->regLoadP(p0.data());
        s.vmd->execute_dD_dC(c.data(), dense.data());
        s.vmd->execute_dD_dC_sparse(c.data(), sparse.data());
        std::vector<double> scattered((size_t)(n * n), 0.0);
        for (int j = 0; j < n; j++)
            for (int k = p->colStart[j]; k < p->colStart[j + 1]; k++) scattered[(size_t)(p->rowIndex[k] + n * j)] = sparse[(size_t)k];
        EXPECT_EQ(scattered, dense);
    }
    // A = B: dD_A/dA = -k+1, dD_B/dA = k+1, dD_A/dB = k-1, dD_B/dB = -k-1.
}

TEST(SparseRateCode, CompileWithoutJacobianHasNoPattern) {
    KineticSystem s;
    ASSERT_EQ(s.reactionsAddByFullText("A = B"), 1);
    kintest::allocParams(s, {1.0, 1.0});
    KineticVMCodeD code(&s, s.reactionCount() + 5, 0);
    EXPECT_EQ(code.jacPattern, nullptr);
    EXPECT_EQ(kineticUsesSparse(&code), 0);
}

// A reversible chain of n species written with the repetition shorthand.
std::string chain(int n) {
    return "{A(i) = A(i+1)}(i=1," + std::to_string(n - 1) + ")";
}

// The automatic mode takes the factorisation estimated cheaper for the pattern: a
// chain gains from 5 species (measured with bench_sparse), a fully coupled
// mechanism never does.
TEST(SparseRateCode, AutomaticModeChoosesTheCheaperFactorisation) {
    struct Case {
        std::string mechanism;
        int mode, sparse;
    };
    std::vector<Case> cases = {
        {"A = B", KIN_LINALG_AUTO, 0},       {chain(60), KIN_LINALG_AUTO, 1},
        {"A = B", KIN_LINALG_SPARSE, 1},     {chain(60), KIN_LINALG_DENSE, 0},
        {"A + B = C", KIN_LINALG_AUTO, 0},   {chain(3), KIN_LINALG_AUTO, 0},
        {chain(5), KIN_LINALG_AUTO, 1},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.mechanism + " mode " + std::to_string(c.mode));
        LinearAlgebraMode mode(c.mode);
        KineticSystem s;
        ASSERT_EQ(s.reactionsAddByFullText(c.mechanism.c_str()), 1);
        s.newExperiment();
        kintest::allocParams(s, {1.0, 1.0});
        s.compile();
        EXPECT_EQ(kineticUsesSparse(s.vmd), c.sparse);
    }
}

struct AgreeCase {
    std::string name, mechanism;
    std::vector<std::pair<const char*, double>> ic;
    const char* partial;  // or null
    int hold;             // hold A in the second mixing step
    // Largest difference of equally spaced points, relative to the largest value: the
    // two factorisations pivot in different orders, which shows in the rounding where
    // the stage matrices couple many species far from the diagonal.
    double fixedStepRounding = 1e-12;
};

// Rates over several decades, so that the problems are stiff.
double stiffRate(int r) {
    return r % 2 == 0 ? pow(10.0, 3.0 - (r / 2) % 5) : 0.2 * pow(10.0, -((r / 2) % 3));
}

// What a run recorded: times and concentrations, column by column.
struct Recorded {
    int rows = 0, cols = 0;
    std::vector<double> time, data, derivs;
};

// The concentration trace of a run in the given mode.
Recorded runIn(const AgreeCase& ac, int mode, int points) {
    LinearAlgebraMode m(mode);
    Sim sim(ac.mechanism.c_str(), {}, 2.0, {{0.5, 3.0}});
    if (ac.partial) addPartial(sim.s, ac.partial);
    sim.alloc();
    for (int r = 0; r < sim.s.reactionCount(); r++) sim.s.paramSetReactionRate(r, stiffRate(r));
    for (auto& ic : ac.ic) setIC(sim.s, 0, 0, ic.first, ic.second);
    setIC(sim.s, 0, 1, ac.ic[0].first, 0.3);
    if (ac.hold) sim.e->viewInfo.putI("purgeReagentMix1AHold", 1);
    addObservable(sim.e, "A");
    EXPECT_EQ(sim.run(points), 1);
    KineticTrace& t = sim.e->traceC;
    Recorded r;
    r.rows = t.rows, r.cols = t.cols;
    r.time.assign(t.time, t.time + t.cols);
    r.data.assign(t.data, t.data + (long)t.rows * t.cols);
    r.derivs.assign(t.derivs, t.derivs + (long)t.rows * t.cols);
    return r;
}

// A random network of n species S0 .. S(n-1), each in 2 to 4 reversible steps A = B,
// A + B = C or C = A + B, from a fixed seed: the shape of large mechanisms, whose
// factors fill in, where chains do not.
std::string randomNetwork(int n, unsigned seed) {
    unsigned state = seed;
    auto next = [&state](unsigned m) {
        state = state * 1103515245u + 12345u;
        return (state >> 8) % m;
    };
    auto name = [](unsigned i) { return "S" + std::to_string(i); };
    std::set<std::string> steps;
    for (unsigned a = 0; a < (unsigned)n; a++) {
        int want = 2 + (int)next(3);
        for (int tries = 0; tries < 100 && want > 0; tries++) {
            unsigned b = next((unsigned)n), c = next((unsigned)n);
            if (b == a || c == a || c == b) continue;
            std::string step;
            switch (next(3)) {
            case 0: step = name(a) + " = " + name(b); break;
            case 1: step = name(a) + " + " + name(b) + " = " + name(c); break;
            default: step = name(c) + " = " + name(a) + " + " + name(b); break;
            }
            if (steps.insert(step).second) want--;
        }
    }
    std::string text;
    for (const std::string& step : steps) text += step + "\n";
    return text;
}

TEST(SparseSimulate, DenseAndSparsePathsAgreeToRounding) {
    std::vector<AgreeCase> cases = {
        {"A = B", "A = B", {{"A", 1.0}}, nullptr, 0},
        {"A + B = C", "A + B = C", {{"A", 1.0}, {"B", 0.6}}, nullptr, 0},
        {"2A = B", "A + A = B", {{"A", 1.0}}, nullptr, 0},
        {"A + E = A + P", "A + E = A + P\nA = B", {{"A", 1.0}, {"E", 0.5}}, nullptr, 0},
        {"held A", "A = B = C\nB + C = D", {{"A", 1.0}}, nullptr, 1},
        {"partial A::1", "A = B\nB + C = D", {{"A", 1.0}, {"C", 0.4}}, "A::1", 0},
        {"chain of 40", chain(40), {{"A1", 1.0}}, nullptr, 0},
        {"binding chain", "{E(i) + S = E(i+1)}(i=1,24)\nS = P", {{"E1", 0.2}, {"S", 3.0}}, nullptr, 0},
        {"random network of 30", randomNetwork(30, 7u), {{"S0", 1.0}, {"S5", 0.4}, {"S11", 0.7}}, nullptr, 0, 1e-11},
    };
    for (auto& ac : cases) {
        for (int points : {-1, 30}) {
            SCOPED_TRACE(ac.name + (points < 0 ? ", adaptive" : ", fixed step"));
            Recorded dense = runIn(ac, KIN_LINALG_DENSE, points);
            Recorded sparse = runIn(ac, KIN_LINALG_SPARSE, points);
            // The same steps are accepted and rejected.
            ASSERT_EQ(dense.cols, sparse.cols);
            ASSERT_EQ(dense.rows, sparse.rows);
            ASSERT_GT(dense.cols, 2);
            double scale = 0.0;
            for (double v : dense.data) scale = std::max(scale, fabs(v));
            double dtMax = 0, dcMax = 0;
            for (int col = 0; col < dense.cols; col++) {
                size_t c = (size_t)col;
                double dt = sparse.time[c] - dense.time[c];
                dtMax = std::max(dtMax, fabs(dt) / std::max(1e-300, fabs(dense.time[c])));
                for (int i = 0; i < dense.rows; i++) {
                    size_t k = c * (size_t)dense.rows + (size_t)i;
                    dcMax = std::max(dcMax, fabs(sparse.data[k] - dense.data[k] - dense.derivs[k] * dt) / scale);
                }
            }
            // Equally spaced points are the same times: only rounding separates the
            // values. Adaptive step sizes come from an error estimate that cancels
            // terms much larger than itself, which lifts rounding to about 1e-6 of a
            // step; along the trajectory the values still agree to rounding.
            EXPECT_LE(dtMax, points > 0 ? 0.0 : 1e-4);
            EXPECT_LE(dcMax, points > 0 ? ac.fixedStepRounding : 1e-11);
        }
    }
}

}  // namespace
