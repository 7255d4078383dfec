/*
 * Checks the random generators against independent references, replayed seeds and expected
 * distributions. The twister functions draw from one shared state, so most tests seed it first and
 * can then repeat a sequence exactly. Two tests depend on a starting state instead: the unseeded
 * twister and the nrv sequence must not have been drawn from earlier in the process.
 */
#include "zrand.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <sstream>
#include <vector>

namespace {

// One full 32-bit twister output, read back through zrandD's exact scaling.
uint32_t drawWord() {
    // A double has 53 bits of precision, so a 32-bit word survives the scaling and back; rounding
    // instead of truncating absorbs the last error.
    return (uint32_t)llround(zrandD(0.0, 4294967295.0));
}

// The standard library's MT19937 loaded with the state that the 1998 seeding
// (multiplier 69069) gives: an independent implementation of the same generator.
std::mt19937 referenceSeededLike1998(uint32_t seed) {
    std::ostringstream state;
    uint32_t w = seed;
    for (int i = 0; i < 624; i++) {
        state << w << ' ';
        // The product wraps modulo 2^32: seed 1 gives 1, 69069, 475559465 and so on.
        w = 69069u * w;
    }
    // The read position that ends libstdc++'s text form of the state: 624 marks all words as used,
    // so the first draw generates a new block.
    state << 624;
    std::mt19937 ref;
    std::istringstream in(state.str());
    in >> ref;
    return ref;
}

}  // namespace

// Holds only while nothing has drawn from or seeded the twister before, so this test has to come
// first.
TEST(ZRand, UnseededEqualsSeed4357) {
    std::vector<uint32_t> first;
    for (int i = 0; i < 10; i++) first.push_back(drawWord());
    zrandSeed(4357);
    for (int i = 0; i < 10; i++) EXPECT_EQ(drawWord(), first[i]) << i;
}

TEST(ZRand, TwisterMatchesTheReferenceGenerator) {
    for (uint32_t seed : {4357u, 1u, 123456789u}) {
        std::mt19937 ref = referenceSeededLike1998(seed);
        zrandSeed(seed);
        // 1500 draws run past 624 and 1248, so the state is regenerated between blocks as well as
        // at the start.
        for (int i = 0; i < 1500; i++) ASSERT_EQ(drawWord(), (uint32_t)ref()) << "seed " << seed << " draw " << i;
    }
}

TEST(ZRand, IntegerRanges) {
    zrandSeed(7);
    int seen[6] = {0};
    for (int i = 0; i < 6000; i++) {
        int v = zrandI(-3, 3);
        ASSERT_GE(v, -3);
        ASSERT_LT(v, 3);
        // The upper bound is excluded, so v + 3 runs from 0 to 5. The fatal checks above guard
        // this index. About 1000 hits are expected for each value.
        seen[v + 3]++;
    }
    for (int c : seen) EXPECT_GT(c, 800);
    for (int i = 0; i < 100; i++) {
        float f = zrandF(2.f, 3.f);
        double d = zrandD(-1.0, 1.0);
        EXPECT_TRUE(f >= 2.f && f <= 3.f);
        EXPECT_TRUE(d >= -1.0 && d <= 1.0);
    }
}

TEST(ZRand, EqualBoundsDrawNothing) {
    zrandSeed(99);
    uint32_t expected = drawWord();
    zrandSeed(99);
    // If equal bounds took a word, the next draw would be the second of the sequence and differ
    // from expected.
    EXPECT_EQ(zrandI(5, 5), 5);
    EXPECT_EQ(drawWord(), expected);
}

TEST(ZRand, FastGeneratorsTakeEitherOrder) {
    zrandSeed(3);
    for (int i = 0; i < 1000; i++) {
        // With swapped bounds the smaller one is still included and the larger one excluded.
        int v = zrandFastI(10, 5);
        ASSERT_TRUE(v >= 5 && v < 10);
        float f = zrandFastF(1.f, -1.f);
        ASSERT_TRUE(f >= -1.f && f < 1.f);
        double d = zrandFastD(0.0, 2.0);
        ASSERT_TRUE(d >= 0.0 && d < 2.0);
        // Steps of 1/32768 of the range.
        double steps = d / 2.0 * 32768.0;
        // Dividing by 2 and multiplying by 32768 are exact in binary, so the comparison needs no
        // tolerance.
        ASSERT_EQ(steps, std::floor(steps));
    }
    EXPECT_EQ(zrandFastI(4, 4), 4);
}

// Expected values computed independently from the generator's definition
// (shifts 21, 25, 4 and the multiplier 0x2545F4914F6CDD1D).
TEST(ZRand, XorshiftMultiplySequence) {
    EXPECT_EQ(nrv, 0x38ECAC5FB3251641ULL);
    EXPECT_EQ(zrandNRI(0, 1000), 329);
    EXPECT_EQ(nrv, 0x87a533f03d9c1d71ULL);
    EXPECT_EQ(zrandNRI(0, 1000), 196);
    EXPECT_EQ(zrandNRI(0, 1000), 264);
    EXPECT_EQ(zrandNRI(100, 2000000000), 100 + 1068696717);
}

TEST(ZRand, WeightedChoice) {
    zrandSeed(11);
    const int zeroZeroThree[] = {0, 0, 3};
    for (int i = 0; i < 200; i++) ASSERT_EQ(zrandBiasI(zeroZeroThree, 3, -1), 2);
    const int zeros[] = {0, 0, 0};
    // When all weights are zero the last index is chosen; with no entries the answer is -1.
    EXPECT_EQ(zrandBiasI(zeros, 3, -1), 2);
    EXPECT_EQ(zrandBiasI(zeros, 0, -1), -1);

    const int ones[] = {1, 1, 1};
    int counts[3] = {0};
    // The third argument is the total drawn against: of 10 parts the first two entries get 1 each,
    // and the last takes the remaining 8.
    for (int i = 0; i < 10000; i++) counts[zrandBiasI(ones, 3, 10)]++;
    EXPECT_NEAR(counts[0], 1000, 150);
    EXPECT_NEAR(counts[1], 1000, 150);
    EXPECT_NEAR(counts[2], 8000, 300);

    int uniform[3] = {0};
    // A total of 0 ignores the weights, so even the entries of weight 0 come up about 1000 times
    // each.
    for (int i = 0; i < 3000; i++) uniform[zrandBiasI(zeroZeroThree, 3, 0)]++;
    for (int c : uniform) EXPECT_GT(c, 850);
}

TEST(ZRand, GaussianPairFromOnePolarDraw) {
    zrandSeed(2024);
    float g1 = zrandGaussianF();
    // The second value must come from the pair already made. If it drew again, both g2 and the
    // word after it would differ from the replay below.
    float g2 = zrandGaussianF();
    uint32_t after = drawWord();

    zrandSeed(2024);
    float x, y, r;
    do {
        x = 2.f * zrandF(0.f, 1.f) - 1.f;
        y = 2.f * zrandF(0.f, 1.f) - 1.f;
        r = x * x + y * y;
    } while (r >= 1.f);
    float f = std::sqrt(-2.f * std::log(r) / r);
    EXPECT_FLOAT_EQ(g1, x * f);
    EXPECT_FLOAT_EQ(g2, y * f);
    EXPECT_EQ(drawWord(), after);
}

TEST(ZRand, GaussianMoments) {
    zrandSeed(5);
    const int n = 40000;
    double sum = 0, sum2 = 0;
    for (int i = 0; i < n; i++) {
        double g = zrandGaussianF();
        sum += g;
        sum2 += g * g;
    }
    // The mean of 40000 draws has a standard error of 0.005, so the tolerance is six of them.
    EXPECT_NEAR(sum / n, 0.0, 0.03);
    EXPECT_NEAR(sum2 / n, 1.0, 0.05);
    for (int i = 0; i < 1000; i++) {
        float v = zrandGaussianNormalizedF(0.5f);
        ASSERT_TRUE(v >= 0.f && v <= 1.f);
    }
}

// For exponent 2 the share of ones is 1 / zeta(2) = 6 / pi^2.
TEST(ZRand, ZipfDistribution) {
    zrandSeed(17);
    const int n = 20000;
    int ones = 0, twos = 0;
    for (int i = 0; i < n; i++) {
        double v = zrandZipf(2.0);
        ASSERT_GE(v, 1.0);
        ASSERT_EQ(v, std::floor(v));
        if (v == 1.0) ones++;
        if (v == 2.0) twos++;
    }
    EXPECT_NEAR((double)ones / n, 6.0 / (M_PI * M_PI), 0.02);
    // Shares fall with the square of the value, so twos are a quarter of the ones: about 0.152
    // against 0.608.
    EXPECT_NEAR((double)twos / n, 6.0 / (M_PI * M_PI) / 4, 0.015);
}

TEST(ZRand, SeedFromTime) {
    unsigned int seed = zrandSeedFromTime();
    EXPECT_LT(seed, 1000000u);
    uint32_t a = drawWord();
    zrandSeed(seed);
    EXPECT_EQ(drawWord(), a);
}
