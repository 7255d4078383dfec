// kin_jobs.cpp: the open fit or DuvAvovi job (see kin_jobs.h).
#include "kin_jobs.h"

#include <atomic>

#include "kin_loadsave.h"
#include "kin_project.h"
#include "kin_thread2.h"

namespace {

// Written on the main thread only; atomic because drawing and tests read them elsewhere.
std::atomic<int> gOpenKind{KJ_NONE};
std::atomic<int> gOpenRun{0};
int gRuns = 0;

int fitWorkerActive() { return globalFit.busy || repoFit.busy || kinJobWorkerBusy(); }

}  // namespace

int kinJobOpen(KinJobKind kind) {
    int run = ++gRuns;
    // Read before gOpenRun is overwritten: with fit run 3 open, a new fit gets run 4 and previous
    // 3, while a DuvAvovi job gets previous 0.
    int previous = gOpenKind == kind ? gOpenRun.load() : 0;
    gOpenRun = run;
    gOpenKind = kind;
    fitRecordKeptJobOpened(previous, run);
    return run;
}

void kinJobClose(int run) {
    // Run 0 needs its own test because gOpenRun is also 0 when nothing is open, so the comparison
    // alone would let it through.
    if (run == 0 || run != gOpenRun) return;
    gOpenKind = KJ_NONE;
    gOpenRun = 0;
    fitRecordKeptJobClosed(run);
}

int kinJobRun(KinJobKind kind) { return gOpenKind == kind ? gOpenRun.load() : 0; }

KinJobKind kinJobOpenKind() {
    // Loaded once, so the value tested is the value returned.
    int open = gOpenKind;
    if (open != KJ_NONE) return (KinJobKind)open;
    // Comes before fitWorkerActive, which counts DuvAvovi jobs too and would report them as a fit.
    if (gComputingDuvAvovi) return KJ_DUVAVOVI;
    return fitWorkerActive() ? KJ_FIT : KJ_NONE;
}

int kinJobIsOpen() { return kinJobOpenKind() != KJ_NONE; }

int kinJobWorkerBusy() { return tpFitJobLive() || tpFitJobWorking(); }

// Unlike fitWorkerActive, this leaves out repoFit.busy.
int kinJobWorkerMayWrite() { return globalFit.busy || kinJobWorkerBusy(); }

int kinJobDuvAvoviWorking() { return gComputingDuvAvovi ? 1 : 0; }

int kinJobDuvAvoviStarting() { return !gComputingDuvAvovi && tpFitJobLive(); }
