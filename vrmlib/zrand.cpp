/*
 * Draws from three separate generators: the twister array mt with its index mti, the C library's
 * rand, and the word nrv. zrandSeed sets the first two; zrandNRI advances nrv by itself. The
 * weighted, Zipf and Gaussian functions draw through zrandI or zrandF, so they use up twister
 * outputs and shift what later twister calls return.
 */
#include "zrand.h"

#include "zplatform.h"

#include <sys/time.h>
#include <cmath>
#include <cstdlib>

uint64_t nrv = 4101842887655102017ULL;

namespace {

// ---------------------------------------------------------------------------
// Mersenne Twister, 1998 reference form
// ---------------------------------------------------------------------------

const int N = 624;
const int M = 397;
const uint32_t kMatrixA = 0x9908B0DFu;
const uint32_t kUpperMask = 0x80000000u;
const uint32_t kLowerMask = 0x7FFFFFFFu;

uint32_t mt[N];
// N + 1 marks a twister that was never seeded, which draw then seeds itself; N means seeded or
// used up.
int mti = N + 1;
const uint32_t mag01[2] = {0x0u, kMatrixA};

void seedTwister(uint32_t seed) {
    mt[0] = seed;
    for (mti = 1; mti < N; mti++) mt[mti] = 69069u * mt[mti - 1];
}

// Rewrites all N words in place, in ascending order. From index 227 (N - M) on, mt[kk + (M - N)]
// reads words already renewed in this pass, so the order matters.
void regenerate() {
    int kk = 0;
    uint32_t y;
    for (; kk < N - M; kk++) {
        y = (mt[kk] & kUpperMask) | (mt[kk + 1] & kLowerMask);
        mt[kk] = mt[kk + M] ^ (y >> 1) ^ mag01[y & 1u];
    }
    for (; kk < N - 1; kk++) {
        y = (mt[kk] & kUpperMask) | (mt[kk + 1] & kLowerMask);
        mt[kk] = mt[kk + (M - N)] ^ (y >> 1) ^ mag01[y & 1u];
    }
    y = (mt[N - 1] & kUpperMask) | (mt[0] & kLowerMask);
    mt[N - 1] = mt[M - 1] ^ (y >> 1) ^ mag01[y & 1u];
    mti = 0;
}

uint32_t draw() {
    if (mti >= N) {
        if (mti == N + 1) zrandSeed(4357);
        regenerate();
    }
    uint32_t y = mt[mti++];
    y ^= y >> 11;
    y ^= (y << 7) & 0x9D2C5680u;
    y ^= (y << 15) & 0xEFC60000u;
    y ^= y >> 18;
    return y;
}

float gaussLast = 0.f;
int gaussLastGood = 0;

}  // namespace

void zrandSeed(unsigned int seed) {
    seedTwister(seed);
    srand(seed);
}

unsigned int zrandSeedFromTime() {
    struct timeval tv;
    gettimeofday(&tv, nullptr);
    unsigned int seed = (unsigned int)tv.tv_usec;
    zrandSeed(seed);
    return seed;
}

int zrandI(int lo, int hi) {
    if (lo == hi) return hi;
    zassert(hi > lo);
    // Subtracting in 64 bits lets the widest span, 4294967295, fit without signed overflow.
    uint32_t range = (uint32_t)((int64_t)hi - lo);
    return (int)((int64_t)lo + draw() % range);
}

float zrandF(float lo, float hi) {
    // The highest draws round up to 2^32 as floats, so the factor can reach 1 and hi can be
    // returned.
    return lo + (hi - lo) * ((float)draw() * 2.3283064365386963e-10f);
}

double zrandD(double lo, double hi) {
    return lo + (hi - lo) * ((double)draw() / 4294967295.0);
}

int zrandFastI(int lo, int hi) {
    if (lo == hi) return lo;
    int mn = lo < hi ? lo : hi;
    int mx = lo < hi ? hi : lo;
    uint32_t range = (uint32_t)((int64_t)mx - mn);
    return (int)((int64_t)mn + (uint32_t)rand() % range);
}

float zrandFastF(float lo, float hi) {
    float mn = lo < hi ? lo : hi;
    float mx = lo < hi ? hi : lo;
    return mn + (float)(rand() & 0x7FFF) * (1.f / 32768.f) * (mx - mn);
}

double zrandFastD(double lo, double hi) {
    double mn = lo < hi ? lo : hi;
    double mx = lo < hi ? hi : lo;
    return mn + (double)(rand() & 0x7FFF) * (1.0 / 32768.0) * (mx - mn);
}

// Steps nrv before comparing the bounds, so even lo == hi uses up a state, whereas zrandI then
// draws nothing.
int zrandNRI(int lo, int hi) {
    uint64_t x = nrv;
    x ^= x >> 21;
    x ^= x << 25;
    x ^= x >> 4;
    x *= 0x2545F4914F6CDD1DULL;
    nrv = x;
    if (lo == hi) return lo;
    zassert(hi > lo);
    uint32_t range = (uint32_t)((int64_t)hi - lo);
    return (int)((int64_t)lo + (uint32_t)x % range);
}

int zrandBiasI(const int* weights, int count, int total) {
    if (total < 0) {
        total = 0;
        for (int i = 0; i < count; i++) total += weights[i];
        if (total == 0) return count - 1;
    } else if (total == 0) {
        return zrandI(0, count);
    }
    // With weights 2, 0, 3 and total 5, r of 0 or 1 returns index 0 and r of 2 to 4 returns index
    // 2; the loop passes over the zero weight.
    int r = zrandI(0, total);
    int sum = 0;
    for (int i = 0; i < count; i++) {
        sum += weights[i];
        if (sum > r) return i;
    }
    return count - 1;
}

double zrandZipf(double s) {
    zassert(s > 1.0);
    double a = s - 1.0;
    double b = pow(2.0, a);
    double x, t;
    // Rejection loop taking two draws per try. If u is 0, x becomes infinite and the test compares
    // NaN, which is false, so another pair is drawn.
    do {
        double u = zrandF(0.f, 1.f);
        double v = zrandF(0.f, 1.f);
        x = floor(pow(u, -1.0 / a));
        t = pow(1.0 + 1.0 / x, a);
        if (v * x * (t - 1.0) / (b - 1.0) <= t / b) break;
    } while (true);
    return x;
}

float zrandGaussianF() {
    if (gaussLastGood) {
        gaussLastGood = 0;
        return gaussLast;
    }
    float x, y, r;
    // Keeps only points inside the unit circle and off its centre, where the logarithm and the
    // division by r would break down.
    do {
        x = 2.f * zrandF(0.f, 1.f) - 1.f;
        y = 2.f * zrandF(0.f, 1.f) - 1.f;
        r = x * x + y * y;
    } while (r >= 1.f || r == 0.f);
    float f = sqrtf(-2.f * logf(r) / r);
    gaussLast = y * f;
    gaussLastGood = 1;
    return x * f;
}

float zrandGaussianNormalizedF(float scale) {
    float v = zrandGaussianF() * scale + 0.5f;
    if (v < 0.f) return 0.f;
    if (v > 1.f) return 1.f;
    return v;
}
