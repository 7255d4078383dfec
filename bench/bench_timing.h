// bench_timing.h: the one way the benchmarks time a piece of work and report a
// comparison. On a shared machine wall time says as much about the neighbours as
// about the code, so every figure comes with the process's CPU time beside it, and
// a comparison is made of several rounds whose per-round ratios are summarised by
// their median and range (never a ratio of totals, which one slow round can sway).
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <functional>
#include <vector>

extern "C" void openblas_set_num_threads(int) __attribute__((weak));

// CPU time of the whole process (every thread) in seconds.
inline double benchCpuSeconds() {
    timespec ts;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return ts.tv_sec + 1e-9 * ts.tv_nsec;
}

// Seconds on the monotonic clock and of process CPU time since construction.
struct BenchStopwatch {
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    double cpuStart = benchCpuSeconds();
    double seconds() const {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    double cpuSeconds() const { return benchCpuSeconds() - cpuStart; }
};

// Wall and CPU seconds of one run.
struct BenchTime {
    double wall = 0;
    double cpu = 0;
};

// Seconds per run of run(): one untimed warm-up run (when warmUp is set), then
// repeats until at least minSeconds of wall time have passed and minReps runs were
// made, so short runs average out.
template <class F>
BenchTime benchTimePerRun(F run, double minSeconds = 0.5, int minReps = 5, int warmUp = 1) {
    if (warmUp) run();
    int reps = 0;
    BenchStopwatch watch;
    double elapsed = 0;
    do {
        run();
        reps++;
        elapsed = watch.seconds();
    } while (elapsed < minSeconds || reps < minReps);
    BenchTime t;
    t.wall = elapsed / reps;
    t.cpu = watch.cpuSeconds() / reps;
    return t;
}

// Wall seconds per run, as benchTimePerRun.
template <class F>
double benchSecondsPerRun(F run, double minSeconds = 0.5, int minReps = 5) {
    return benchTimePerRun(run, minSeconds, minReps).wall;
}

// Median and range of a set of per-round values.
struct BenchSpread {
    double median = 0;
    double lo = 0;
    double hi = 0;
};

inline BenchSpread benchSpread(std::vector<double> v) {
    BenchSpread s;
    if (v.empty()) return s;
    std::sort(v.begin(), v.end());
    size_t n = v.size();
    s.median = n % 2 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
    s.lo = v.front();
    s.hi = v.back();
    return s;
}

// The 1-minute load average (0 when unknown).
inline double benchLoadAverage() {
    double load = 0;
    FILE* f = fopen("/proc/loadavg", "r");
    if (f) {
        if (fscanf(f, "%lf", &load) != 1) load = 0;
        fclose(f);
    }
    return load;
}

// The machine's load averages, so that a reader can judge a figure.
inline void benchPrintLoad(const char* when) {
    double load[3] = {0, 0, 0};
    FILE* f = fopen("/proc/loadavg", "r");
    if (f) {
        if (fscanf(f, "%lf %lf %lf", &load[0], &load[1], &load[2]) != 3) load[0] = load[1] = load[2] = 0;
        fclose(f);
    }
    printf("load average %s: %.2f %.2f %.2f\n", when, load[0], load[1], load[2]);
}

// OpenBLAS reads its thread count when it loads, before main: a benchmark that wants one
// thread, as the peers are timed, tells the loaded library.
inline void benchSingleThreadedBlas() {
    if (openblas_set_num_threads) openblas_set_num_threads(1);
}

// Runs child(out) in a forked process, so that a measurement starts from a fresh program,
// and returns the numbers it printed to out; status is its wait status (0: exited 0).
inline std::vector<double> benchFiguresFromChild(const std::function<int(FILE*)>& child, int& status) {
    std::vector<double> figures;
    status = -1;
    int fd[2];
    if (pipe(fd)) return figures;
    fflush(stdout);
    pid_t pid = fork();
    if (pid == 0) {
        close(fd[0]);
        FILE* out = fdopen(fd[1], "w");
        int rc = child(out);
        fflush(out);
        _exit(rc);
    }
    close(fd[1]);
    FILE* in = fdopen(fd[0], "r");
    double v;
    while (fscanf(in, "%lf", &v) == 1) figures.push_back(v);
    fclose(in);
    waitpid(pid, &status, 0);
    return figures;
}
