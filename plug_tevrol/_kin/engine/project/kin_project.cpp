// kin_project.cpp: the globals of the current project that the engine owns.
#include "kin_project.h"

// The project objects, constructed in this order and destroyed in reverse at exit.
TevrolSystem kSystem;
TevrolSystem fitSystem;
FitData globalFit;
// Fits running side by side (DuvAvovi's boundary and grid jobs) all read its options
// ("fitSpectraTotal3D"); a plain table's reads share one scratch buffer.
static struct GlobalFitLocks {
    GlobalFitLocks() { globalFit.properties.setThreadSafe(1); }
} globalFitLocks;
FitData repoFit;
TevrolSystem repoSystem;
FitData lastModelFit;
FitSet stdErrBoundFits;
ProjectData projectData;
ZHashTable projectOptions(64);
ThermodynamicCycles kSystemCycles;
PathConstraints kSystemPaths;

ThreadPool* g_pThreadPool = nullptr;
int gMultiThreaded = 1;
std::atomic<int> fitRequest{0};
std::atomic<bool> gComputingDuvAvovi{false};

int experimentSelected = -1;
char gBuf[GBUF_SIZE];
int gBufLen = GBUF_SIZE;

int* resetGBufLen() {
    gBufLen = GBUF_SIZE;
    return &gBufLen;
}

// ---------------------------------------------------------------------------
// Model helpers
// ---------------------------------------------------------------------------

int findUnmatchedReactions(KineticSystem& parsed, ZTLVec<int>& indices) {
    return findUnmatchedReactions(kSystem, parsed, indices);
}
