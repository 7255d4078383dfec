// zrand.h: process-wide random numbers: a Mersenne Twister (1998 form), the
// platform's rand, a 64-bit xorshift-multiply generator, and distributions.
// The state is shared and unlocked: one thread at a time.
//
// Threads: The generators keep unlocked process-wide state: callers use them on one thread at a time.
#pragma once

#include <cstdint>

// Seeds the twister (1998 seeding by the multiplier 69069) and rand with seed.
void zrandSeed(unsigned int seed);
// Seeds both with the microseconds part of the current time and returns that seed.
unsigned int zrandSeedFromTime();

// Twister draws; each takes exactly one output y.
int zrandI(int lo, int hi);          // lo + y mod (hi - lo), in [lo, hi); lo when lo == hi
float zrandF(float lo, float hi);    // [lo, hi]
double zrandD(double lo, double hi); // [lo, hi]

// From rand: the arguments may come in either order.
int zrandFastI(int lo, int hi);
float zrandFastF(float lo, float hi);
double zrandFastD(double lo, double hi);

// The 64-bit generator: lo + (low 32 bits of the new state) mod (hi - lo).
int zrandNRI(int lo, int hi);
// State of zrandNRI, 0x38ECAC5FB3251641 at start.
extern uint64_t nrv;

// Index i with probability weights[i] / total; total < 0 means their sum, 0 a uniform choice.
int zrandBiasI(const int* weights, int count, int total);
// A Zipf-distributed integer >= 1 for exponent s > 1.
double zrandZipf(double s);
// Standard normal deviate (Marsaglia polar); the pair's second deviate is cached.
float zrandGaussianF();
// g * scale + 0.5 for a standard normal g, clamped to [0, 1].
float zrandGaussianNormalizedF(float scale);
