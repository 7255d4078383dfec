// bench_window_reopen: whether reopening one project again and again costs what the first
// reopen cost, in the program's own frame loop (mainStartup and mainFrame with the kinetics
// plug-in and its real screen, as the screen tests run it). Every open tears the panels
// down and builds them again; widgets without a name of their own get a new one each time
// ("zui-N"), so the widget-name table sees hundreds of names go and new ones come at every
// open, and a table that kept the tombstones of the old ones made each new name walk them.
//
// The project: a chain of ten species with 18 rates (A1 = A2 ... A9 = A10) in 100
// experiments observing A10, each with a measured trace of 200 points in the repository.
// Each round runs in a child process of its own (the frame starts once per process): the
// program starts on the project, which is then opened again 20 times ("Open" with the file
// named, as the open panel answers), each open timed as the main thread's CPU until the
// window has settled. Printed per round: the CPU of every reopen, the name table's size and
// tombstones after the last, and the slots a lookup of an absent name walks (what every
// new widget name pays) after the first reopen and after the last. Then, over all rounds,
// the median and range of the ratios of each later reopen to the round's first (target:
// median <= 1.2), of the last to the first, and of the last probe to the first.
//
// Release build only; not a test. Run under a display, e.g.
//   xvfb-run -a -s "-screen 0 1280x800x24 -noreset" bench_window_reopen [rounds]
// (3 rounds by default).
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "_kin.h"
#include "kin_data.h"
#include "kin_loadsave.h"
#include "kin_project.h"
#include "kin_system.h"
#include "kineticbase.h"
#include "kineticbase_trace.h"
#include "main.h"
#include "screen_harness.h"
#include "zmsg.h"
#include "ztime.h"
#include "zui.h"

#include "bench_timing.h"

namespace {

const int kSpecies = 10;
const int kExperiments = 100;
const int kPoints = 200;
const int kOpens = 20;
const double kEnd = 2.0;

// A trace of A10 with noise over the run, as an import would leave it.
KineticTrace* measuredTrace(unsigned seed) {
    std::mt19937 rng(seed);
    std::normal_distribution<double> noise(0.0, 0.02);
    KineticTrace* t = new KineticTrace;
    t->init(1, kPoints, 0, 0);
    t->cols = kPoints;
    for (int i = 0; i < kPoints; i++) {
        double x = kEnd * (i + 0.5) / kPoints;
        t->set(i, 0, x, 0.5 * (1 - std::exp(-x)) + noise(rng), nullptr);
    }
    return t;
}

// The project saved at path before the program starts.
bool saveProject(const std::string& path) {
    modelClear(1);
    std::string mechanism;
    for (int s = 1; s < kSpecies; s++) mechanism += "A" + std::to_string(s) + " = A" + std::to_string(s + 1) + "\n";
    if (kSystem.reactionsAddByFullText(mechanism.c_str()) != 1) return false;
    for (int i = 0; i < kExperiments; i++) {
        KineticExperiment* e = kSystem.newExperiment();
        e->observableInstructions.add(strdup("A10"));
        e->mixstepSetDuration(0, kEnd);
        int id = projectData.add(measuredTrace(7 + (unsigned)i));
        dynamic_cast<TevrolExperiment*>(e)->mixstepDataRefsSet(projectData.getTraceFromId(id), 0, -1, nullptr);
    }
    kSystem.allocParameterInfo(nullptr);
    for (int r = 0; r < 2 * (kSpecies - 1); r++) kSystem.paramSetReactionRate(r, r % 2 ? 0.5 : 3.0);
    int a1 = kSystem.reagentFindByName("A1");
    for (int i = 0; i < kExperiments; i++) kSystem.paramSetIC(i, a1, 1.0 + 0.01 * i);
    kSystem.compile();
    int ok = modelSave(path.c_str());
    modelClear(1);
    while (ZHashTable* m = zMsgDequeue()) delete m;
    return ok == 1;
}

// The mean number of slots a lookup of an absent name walks in the table: from its hash's
// slot to the first empty one.
double absentNameProbe(ZHashTable& t) {
    double total = 0;
    for (int k = 0; k < 1000; k++) {
        std::string key = "absent-" + std::to_string(k);
        unsigned s = zHashTableHash(key.c_str(), (int)key.size() + 1) % (unsigned)t.size;
        int n = 1;
        while (t.records[s] && n <= t.size) {
            s = (s + 1) % (unsigned)t.size;
            n++;
        }
        total += n;
    }
    return total / 1000;
}

// One round in this (child) process: the milliseconds of main-thread CPU of every open,
// then the name table's size, tombstones and the probe of an absent name after the first
// and the last reopen, on one line to out.
int child(FILE* out) {
    ScreenHarness screen;
    std::string path = screen.dir.path + "/project.mec";
    if (!saveProject(path)) return 1;
    // The start-up's open pays for what only a first open does: the reopens are timed.
    screen.start({"-f=" + path});
    if (strcmp(curPlugin, "kin") || !screen.settle(600)) return 2;
    double firstProbe = 0;
    for (int k = 0; k < kOpens; k++) {
        double c0 = zTimeThreadCpuSeconds();
        screen.send("type=Kin_Open filespec='%s'", escapeQuotes(path.c_str(), 1));
        if (!screen.settle(600)) return 3;
        if (kSystem.experiments.count != kExperiments) return 4;
        fprintf(out, "%g ", 1000 * (zTimeThreadCpuSeconds() - c0));
        if (k == 0) firstProbe = absentNameProbe(ZUI::zuiByNameHash);
    }
    ZHashTable& names = ZUI::zuiByNameHash;
    int tombstones = 0;
    for (int i = 0; i < names.size; i++) tombstones += names.records[i] && names.getFlags(i) == zhDELETED;
    fprintf(out, "%d %d %g %g\n", names.size, tombstones, firstProbe, absentNameProbe(names));
    return 0;
}

// Runs one round in a child process and returns its figures; empty on failure.
std::vector<double> runRound() {
    int status = 0;
    std::vector<double> figures = benchFiguresFromChild(child, status);
    if (!WIFEXITED(status) || WEXITSTATUS(status) || figures.size() != kOpens + 4u) {
        fprintf(stderr, "round: child failed (status %d)\n", status);
        return {};
    }
    return figures;
}

void report(const char* what, const std::vector<double>& v, const char* target) {
    BenchSpread s = benchSpread(v);
    printf("%-46s median %6.2f  range %.2f-%.2f  (target %s)\n", what, s.median, s.lo, s.hi, target);
}

}  // namespace

int main(int argc, char** argv) {
    if (!getenv("DISPLAY")) {
        fprintf(stderr, "bench_window_reopen: no display (run under xvfb-run)\n");
        return 1;
    }
    int rounds = argc > 1 ? atoi(argv[1]) : 3;
    std::vector<double> later, last, probes;
    for (int r = 0; r < rounds; r++) {
        std::vector<double> f = runRound();
        if (f.empty()) continue;
        printf("round %d: reopens (ms of CPU):", r + 1);
        for (int k = 0; k < kOpens; k++) printf(" %.0f", f[(size_t)k]);
        printf("; name table %.0f slots, %.0f tombstones; an absent name walks %.1f slots after the first "
               "reopen, %.1f after the last\n",
               f[kOpens], f[kOpens + 1], f[kOpens + 2], f[kOpens + 3]);
        probes.push_back(f[kOpens + 3] / f[kOpens + 2]);
        for (int k = 1; k < kOpens; k++) later.push_back(f[(size_t)k] / f[0]);
        last.push_back(f[kOpens - 1] / f[0]);
        fflush(stdout);
    }
    report("each later reopen over the round's first:", later, "<= 1.2");
    report("the 20th reopen over the first:", last, "<= 1.2");
    report("absent-name probe, last reopen over first:", probes, "<= 1.2");
    return 0;
}
