// bench_timing.h: the one way the benchmarks time a piece of work.
#pragma once

#include <chrono>

// Seconds on the monotonic clock since construction.
struct BenchStopwatch {
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    double seconds() const {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
};

// Seconds per run of run(): one untimed warm-up run, then repeats until at least
// minSeconds have passed and minReps runs were made, so short runs average out.
template <class F>
double benchSecondsPerRun(F run, double minSeconds = 0.5, int minReps = 5) {
    run();
    int reps = 0;
    BenchStopwatch watch;
    double elapsed = 0;
    do {
        run();
        reps++;
        elapsed = watch.seconds();
    } while (elapsed < minSeconds || reps < minReps);
    return elapsed / reps;
}
