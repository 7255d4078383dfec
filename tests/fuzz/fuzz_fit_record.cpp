// Fit records: one fit, a set of fits and a grid of fits, in either byte order.
#include "fitdata.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    int kind = (data[0] >> 1) % 3;
    int swap = 0;
    FILE* f = fuzzRecordFile(data, size, swap);
    if (!f) return 0;
    if (kind == 0) {
        FitData fit;
        fit.loadBinary(f, swap);
    } else if (kind == 1) {
        FitSet set;
        set.loadBinary(f, swap);
    } else {
        GridSet grid;
        grid.loadBinary(f, swap);
    }
    fclose(f);
    return 0;
}
