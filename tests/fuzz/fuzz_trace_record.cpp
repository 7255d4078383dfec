// Kinetic trace records in either byte order, then the trace's own lookups.
#include "fuzz_support.h"
#include "kineticbase_trace.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    int swap = 0;
    FILE* f = fuzzRecordFile(data, size, swap);
    if (!f) return 0;
    KineticTrace t;
    if (t.loadBinary(f, swap) && t.cols > 0 && t.rows > 0) {
        t.getElemSLERP(t.time[0], 0);
        t.getElemSLERP(t.time[t.cols - 1], t.rows - 1);
    }
    fclose(f);
    return 0;
}
