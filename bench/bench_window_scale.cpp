// bench_window_scale: whether the window keeps up as the project grows, measured in the
// program's own frame loop (mainStartup and mainFrame with the kinetics plug-in and its
// real screen, as the screen tests run it) on whatever OpenGL the display offers. The
// project: a chain of ten species with 18 rates (A1 = A2 ... A9 = A10), every experiment
// observing A10 over 2 time units. Each figure is the CPU time of the main thread, taken
// in a child process of its own (the frame starts once per process); the measurements
// run in turn, round after round, and each ratio is summarised by the median and range
// of its rounds. Printed:
//   - start-up with -f until settled, per experiment, at 2,000 over 100 (target <= 1.5);
//   - the longest frame from start-up to idle at 1,000 (target <= 0.5 s);
//   - an edit of one rate at 100 experiments: the main thread's CPU over the pool
//     workers' (target <= 1; the renderer's threads are not counted). The workers' CPU
//     is what the pool counts of its tasks (each worker adds its thread's CPU time per
//     task), so no other thread enters it; the edit's process runs the renderer with
//     threads of its own (LP_NUM_THREADS is unset there), so that the main thread's
//     figure holds the program's own work and the driver's, not the rasterising;
//   - a frame drawing one experiment of 10^6 measured points over one of 10^4
//     (target <= 2);
//   - idle CPU at 1,000 experiments over one experiment (target <= 1.5);
//   - idle for 5 minutes at 1,000: the last minute's CPU over the first (flat) and the
//     growth of resident memory (none);
//   - the resident memory of the settled window at 1,000 over the engine's for the same
//     project, loaded and simulated without the window (target <= 4).
// Release build only; not a test. Run under a display, e.g.
//   xvfb-run -a -s "-screen 0 1280x800x24 -noreset" bench_window_scale [--quick] [rounds]
// (3 rounds by default; --quick: 2 rounds, 20 against 200 experiments and 30 idle
// seconds, for trying), or "bench_window_scale --one startup|edit|plot|idle|idlelong|engine
// n [idle seconds]" for one measurement in the process itself (to run under a profiler).
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <random>
#include <string>
#include <vector>

#include "_kin.h"
#include "kin_loadsave.h"
#include "kin_project.h"
#include "kin_threadpool.h"
#include "kineticbase.h"
#include "kineticbase_trace.h"
#include "main.h"
#include "pmutex.h"
#include "screen_harness.h"
#include "zglfw3tools.h"
#include "zmsg.h"
#include "ztime.h"

#include "bench_timing.h"

namespace {

const int kSpecies = 10;
const double kEnd = 2.0;

// The CPU time the plug-in's pool has counted of its workers' tasks so far.
double workersCpu() {
    if (!g_pThreadPool) return NAN;
    g_pThreadPool->lockTaskList();
    double cpu = g_pThreadPool->tasksCpuSeconds;
    g_pThreadPool->unlockTaskList();
    return cpu;
}

double wallNow() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec + 1e-9 * ts.tv_nsec;
}

// A project of n experiments saved at path before the program starts.
bool saveProject(const std::string& path, int n) {
    modelClear(1);
    // One text for the whole mechanism: the file keeps the text of the last call only, so
    // a reaction added by a call of its own would be lost with its species on loading.
    std::string mechanism;
    for (int s = 1; s < kSpecies; s++) mechanism += "A" + std::to_string(s) + " = A" + std::to_string(s + 1) + "\n";
    if (kSystem.reactionsAddByFullText(mechanism.c_str()) != 1) return false;
    for (int i = 0; i < n; i++) {
        KineticExperiment* e = kSystem.newExperiment();
        e->observableInstructions.add(strdup("A10"));
        e->mixstepSetDuration(0, kEnd);
    }
    kSystem.allocParameterInfo(nullptr);
    for (int r = 0; r < 2 * (kSpecies - 1); r++) kSystem.paramSetReactionRate(r, r % 2 ? 0.5 : 3.0);
    int a1 = kSystem.reagentFindByName("A1");
    for (int i = 0; i < n; i++) kSystem.paramSetIC(i, a1, 1.0 + 0.01 * i);
    kSystem.compile();
    int ok = modelSave(path.c_str());
    modelClear(1);
    while (ZHashTable* m = zMsgDequeue()) delete m;
    return ok == 1;
}

// Measured A10 of experiment 0 with noise, n points over the run.
void addMeasured(int n) {
    KineticExperiment* e = kSystem.experiments.vec[0];
    std::mt19937 rng(5);
    std::normal_distribution<double> noise(0.0, 0.02);
    KineticTrace* t = new KineticTrace;
    t->init(1, n, 0, 0);
    t->cols = n;
    for (int i = 0; i < n; i++) {
        double x = kEnd * (i + 0.5) / n;
        t->set(i, 0, x, 0.5 * (1 - std::exp(-x)) + noise(rng), nullptr);
    }
    PMutexLock hold(e->measuredMutex);
    e->measuredOwned = 1;
    e->measured.resize(1, nullptr);
    e->measured[0] = t;
}

// The resident memory of this process, MB.
double residentMB() {
    FILE* f = fopen("/proc/self/status", "r");
    if (!f) return NAN;
    char line[256];
    double kb = NAN;
    while (fgets(line, sizeof line, f))
        if (!strncmp(line, "VmRSS:", 6)) kb = atof(line + 6);
    fclose(f);
    return kb / 1024;
}

// The engine alone: the project loaded and simulated without the window; its resident
// memory, MB.
int engineChild(const char* path, int n, FILE* out) {
    if (!saveProject(path, n) || !modelLoad(path)) return 1;
    kSystem.compile();
    if (!kSystem.simulate(1, -1)) return 1;
    fprintf(out, "%g\n", residentMB());
    return 0;
}

// Frames until the frame idles (3 s after the last activity, once nothing runs), then
// a little more, so that an idle window holds no frame of the settling before it: on a
// loaded machine that settling outlasts a fixed wait. Bounded by a minute.
void runUntilIdle(ScreenHarness& screen) {
    screen.runFor(4);
    for (double limit = wallNow() + 60; !gIdling && wallNow() < limit && screen.frame();) {
    }
    screen.runFor(1.5);
}

// Every experiment's simulated A10 halfway through its run.
std::vector<double> observedMidway() {
    std::vector<double> v;
    for (int i = 0; i < kSystem.experiments.count; i++)
        v.push_back(kSystem.experiments.vec[i]->getTraceOCSLERP(kEnd / 2, 0, 1));
    return v;
}

// One measurement in this (child) process; prints its figures on one line to out.
// idleSeconds is the length of the long idle run ("idlelong").
int child(const char* what, int n, FILE* out, double idleSeconds) {
    if (!strcmp(what, "engine")) {
        ScratchFolder dir;
        return engineChild((dir.path + "/project.mec").c_str(), n, out);
    }
    // The renderer's threads are not counted in an edit: let it have them, whatever the
    // caller's environment asked for.
    if (!strcmp(what, "edit")) unsetenv("LP_NUM_THREADS");
    ScreenHarness screen;
    std::string path = screen.dir.path + "/project.mec";
    // For the plot, n counts the points of its one experiment, not experiments: a project
    // of 10^6 experiments would never settle.
    int plot = !strcmp(what, "plot");
    if (!saveProject(path, plot ? 1 : n)) return 1;
    double cpu0 = zTimeThreadCpuSeconds();
    // start() gives up settling after its test-sized limit and answers false although
    // the plug-in runs: a large project is still simulating then, so settle again here
    // with the bench's own limit.
    screen.start({"-f=" + path});
    if (strcmp(curPlugin, "kin") || !screen.settle(3600)) return 2;
    if (kSystem.reagentCount() != kSpecies) return 2;
    double startup = zTimeThreadCpuSeconds() - cpu0;
    if (!strcmp(what, "startup")) {
        // The longest frame also covers the window's first idle frames after start-up,
        // where it gives memory back.
        runUntilIdle(screen);
        fprintf(out, "%g %g %g %g\n", 1000 * startup / n, 1000 * screen.longestFrameCpu,
                1000 * screen.longestFrameWall, residentMB());
    } else if (!strcmp(what, "edit")) {
        std::vector<double> before = observedMidway();
        double main0 = zTimeThreadCpuSeconds(), work0 = workersCpu();
        kSystem.paramSetReactionRate(0, 3.5);
        screen.send("type=Kin_ModelDirty exp=-1");
        if (!screen.settle(600)) return 3;
        fprintf(out, "%g %g\n", 1000 * (zTimeThreadCpuSeconds() - main0), 1000 * (workersCpu() - work0));
        // An edit that re-simulated nothing would be measured as nearly free.
        std::vector<double> after = observedMidway();
        for (size_t i = 0; i < after.size(); i++)
            if (!(after[i] != before[i])) return 4;
    } else if (plot) {
        addMeasured(n);
        screen.send("type=Kin_ModelDirty exp=-1");
        if (!screen.settle(600)) return 3;
        const int frames = 40;
        for (int i = 0; i < 5; i++) zglfwTouchLastActivity(), screen.frame();
        double c0 = zTimeThreadCpuSeconds();
        for (int i = 0; i < frames; i++) {
            zglfwTouchLastActivity();
            screen.frame();
        }
        fprintf(out, "%g\n", 1000 * (zTimeThreadCpuSeconds() - c0) / frames);
    } else if (!strcmp(what, "idle")) {
        runUntilIdle(screen);
        // An idle window spends a few milliseconds in ten seconds, so that one stray wake
        // halved or doubled the figure; half a minute evens such wakes out.
        double c0 = zTimeThreadCpuSeconds(), w0 = wallNow();
        screen.runFor(30);
        fprintf(out, "%g\n", 100 * (zTimeThreadCpuSeconds() - c0) / (wallNow() - w0));
    } else if (!strcmp(what, "idlelong")) {
        // Five slices: the first against the last (a minute each over five minutes).
        runUntilIdle(screen);
        double slice = idleSeconds / 5, first = 0, last = 0, mem0 = residentMB();
        for (int i = 0; i < 5; i++) {
            double c0 = zTimeThreadCpuSeconds(), w0 = wallNow();
            screen.runFor(slice);
            double share = 100 * (zTimeThreadCpuSeconds() - c0) / (wallNow() - w0);
            if (i == 0) first = share;
            last = share;
        }
        fprintf(out, "%g %g %g\n", first, last, residentMB() - mem0);
    }
    return 0;
}

// Runs one measurement in a child process and returns its figures; empty on failure.
std::vector<double> measure(const char* what, int n, double idleSeconds = 0) {
    int status = 0;
    std::vector<double> figures =
        benchFiguresFromChild([&](FILE* out) { return child(what, n, out, idleSeconds); }, status);
    if (!WIFEXITED(status) || WEXITSTATUS(status)) {
        fprintf(stderr, "%s %d: child failed (status %d)\n", what, n, status);
        return {};
    }
    return figures;
}

struct Summary {
    double median, lo, hi;
};

Summary summarise(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    if (v.empty()) return {NAN, NAN, NAN};
    size_t m = v.size() / 2;
    double median = v.size() % 2 ? v[m] : 0.5 * (v[m - 1] + v[m]);
    return {median, v.front(), v.back()};
}

void report(const char* what, const std::vector<double>& v, const char* target) {
    Summary s = summarise(v);
    printf("%-62s median %8.2f  range %.2f-%.2f  (target %s)\n", what, s.median, s.lo, s.hi, target);
}

struct Counts {
    int rounds, small, large, frameAt, idleLarge;
    double idleSeconds;
};

}  // namespace

int main(int argc, char** argv) {
    if (!getenv("DISPLAY")) {
        fprintf(stderr, "bench_window_scale: no display (run under xvfb-run)\n");
        return 1;
    }
    // One measurement in this process, for a profiler: --one what n [idle seconds].
    if ((argc == 4 || argc == 5) && !strcmp(argv[1], "--one"))
        return child(argv[2], atoi(argv[3]), stdout, argc == 5 ? atof(argv[4]) : 300);
    int quick = argc > 1 && !strcmp(argv[1], "--quick");
    Counts c = quick ? Counts{2, 20, 200, 200, 200, 30} : Counts{3, 100, 2000, 1000, 1000, 300};
    if (argc > 1 + quick) c.rounds = atoi(argv[1 + quick]);
    std::vector<double> startup, longest, edit, plot, idle, idleFlat, idleGrowth, memory;
    for (int r = 0; r < c.rounds; r++) {
        std::vector<double> a = measure("startup", c.small), b = measure("startup", c.large);
        if (a.size() == 4 && b.size() == 4) {
            startup.push_back(b[0] / a[0]);
            printf("round %d: start-up %.2f ms per experiment at %d, %.2f at %d\n", r + 1, a[0], c.small, b[0],
                   c.large);
        }
        std::vector<double> w = measure("startup", c.frameAt), g = measure("engine", c.frameAt);
        if (w.size() == 4) {
            longest.push_back(w[1] / 1000);
            printf("round %d: longest frame at %d: %.0f ms of CPU, %.0f ms of wall time\n", r + 1, c.frameAt, w[1],
                   w[2]);
        }
        if (w.size() == 4 && g.size() == 1) {
            memory.push_back(w[3] / g[0]);
            printf("round %d: memory at %d: window %.0f MB, engine %.0f MB\n", r + 1, c.frameAt, w[3], g[0]);
        }
        std::vector<double> e = measure("edit", c.small);
        if (e.size() == 2 && e[1] > 0) {
            edit.push_back(e[0] / e[1]);
            printf("round %d: edit at %d: main thread %.1f ms, workers %.1f ms\n", r + 1, c.small, e[0], e[1]);
        }
        std::vector<double> p4 = measure("plot", 10000), p6 = measure("plot", 1000000);
        if (p4.size() == 1 && p6.size() == 1) {
            plot.push_back(p6[0] / p4[0]);
            printf("round %d: frame %.2f ms at 10^4 points, %.2f ms at 10^6\n", r + 1, p4[0], p6[0]);
        }
        std::vector<double> i1 = measure("idle", 1), iN = measure("idle", c.idleLarge);
        if (i1.size() == 1 && iN.size() == 1) {
            idle.push_back(iN[0] / i1[0]);
            printf("round %d: idle %.2f %% of a core at 1 experiment, %.2f %% at %d\n", r + 1, i1[0], iN[0],
                   c.idleLarge);
        }
        std::vector<double> l = measure("idlelong", c.idleLarge, c.idleSeconds);
        if (l.size() == 3) {
            idleFlat.push_back(l[1] / l[0]);
            idleGrowth.push_back(l[2]);
            printf("round %d: idle %.0f s at %d: %.2f %% of a core in the first fifth, %.2f %% in the last, "
                   "%.1f MB grown\n",
                   r + 1, c.idleSeconds, c.idleLarge, l[0], l[1], l[2]);
        }
        fflush(stdout);
    }
    char text[160];
    snprintf(text, sizeof text, "start-up per experiment, %d over %d:", c.large, c.small);
    report(text, startup, "<= 1.5");
    snprintf(text, sizeof text, "longest frame at %d, s of CPU:", c.frameAt);
    report(text, longest, "<= 0.5");
    snprintf(text, sizeof text, "edit at %d, main thread over workers:", c.small);
    report(text, edit, "<= 1");
    report("frame of 10^6 points over 10^4:", plot, "<= 2");
    snprintf(text, sizeof text, "idle CPU, %d experiments over 1:", c.idleLarge);
    report(text, idle, "<= 1.5");
    snprintf(text, sizeof text, "idle CPU at %d, last fifth of %.0f s over first:", c.idleLarge, c.idleSeconds);
    report(text, idleFlat, "flat, about 1");
    snprintf(text, sizeof text, "resident memory grown over %.0f idle s at %d, MB:", c.idleSeconds, c.idleLarge);
    report(text, idleGrowth, "about 0");
    snprintf(text, sizeof text, "memory at %d, window over engine:", c.frameAt);
    report(text, memory, "<= 4");
    return 0;
}
