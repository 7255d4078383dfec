// Kinetic experiment records read into an experiment of a small system.
#include "fuzz_support.h"
#include "kineticbase.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    int swap = 0;
    FILE* f = fuzzRecordFile(data, size, swap);
    if (!f) return 0;
    KineticSystem s;
    s.reactionsAddByFullText("A + B = C");
    KineticExperiment* e = s.newExperiment();
    if (e->loadBinary(f, swap)) {
        s.allocParameterInfo(nullptr);
        s.compile();
    }
    fclose(f);
    return 0;
}
