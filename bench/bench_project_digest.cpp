// bench_project_digest: the cost of asking whether the project is unsaved. The question
// makes the bytes a save would write, in memory, and digests them; it is asked when the
// user leaves the project (New, Open, Batch Fit, the end of the program), never per frame.
// A = B = C with 1,000 experiments (the default; other counts as arguments), each with a
// measured trace of 1,000 points in the repository and assigned to it; the project's
// size and the median and range of five rounds of the digest, in CPU and wall seconds.
// Release build only; not a test.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "_kin.h"
#include "kin_exp.h"
#include "kin_loadsave.h"
#include "kin_options.h"
#include "kineticbase.h"

#include "bench_timing.h"

namespace {

typedef KineticParameterInfo KPI;

const int kPoints = 1000;
const double kEnd = 10.0;

void buildProject(int experiments) {
    modelClear(1);
    projectOptions.clear();
    setDefaultProjectOptions(1, 0);
    kSystem.reactionsAddByFullText("A = B\nB = C");
    for (int e = 0; e < experiments; e++) {
        KineticTrace* t = new KineticTrace(1, 0);
        for (int i = 0; i < kPoints; i++) {
            double time = kEnd * (i + 1) / kPoints, sigma = 0.002;
            double v = 1 - exp(-0.3 * time) + 0.002 * sin(0.7 * i + e);
            t->add(time, &v, nullptr, &sigma);
        }
        int id = projectData.add(t);
        TevrolExperiment* x = dynamic_cast<TevrolExperiment*>(kSystem.newExperiment());
        x->mixstepSetDuration(0, kEnd);
        x->observableInstructions.add(strdup("B"));
        x->mixstepDataRefsSet(projectData.getTraceFromId(id), 0, -1, nullptr);
    }
    kSystem.allocParameterInfo(nullptr);
    kSystem.compile();
    modelValid = 1;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<int> counts;
    for (int i = 1; i < argc; i++) counts.push_back(atoi(argv[i]));
    if (counts.empty()) counts.push_back(1000);
    benchPrintLoad("before");
    printf("%-12s %12s %10s %10s %10s %10s %10s %10s\n", "experiments", "bytes", "cpu med", "cpu lo", "cpu hi",
           "wall med", "wall lo", "wall hi");
    for (int n : counts) {
        buildProject(n);
        char* data = nullptr;
        size_t size = 0;
        FILE* f = open_memstream(&data, &size);
        if (!f || !saveBinary(f)) {
            fprintf(stderr, "the project could not be written\n");
            return 1;
        }
        fclose(f);
        free(data);
        unsigned long long first = 0, d = 0;
        if (!projectDigest(first)) return 1;
        std::vector<double> cpu, wall;
        for (int r = 0; r < 5; r++) {
            BenchStopwatch watch;
            if (!projectDigest(d) || d != first) {
                fprintf(stderr, "the digest of an unchanged project changed\n");
                return 1;
            }
            cpu.push_back(watch.cpuSeconds());
            wall.push_back(watch.seconds());
        }
        BenchSpread c = benchSpread(cpu), w = benchSpread(wall);
        printf("%-12d %12zu %10.4f %10.4f %10.4f %10.4f %10.4f %10.4f\n", n, size, c.median, c.lo, c.hi, w.median,
               w.lo, w.hi);
    }
    benchPrintLoad("after");
    return 0;
}
