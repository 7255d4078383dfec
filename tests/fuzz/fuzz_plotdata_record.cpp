// The DuvAvovi scatter plots' record: a load, each plot found by its id, one deleted,
// and a save.
#include <cstdio>

#include "fuzz_support.h"
#include "kin_duvavovi_plotdata.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FILE* f = fuzzMemFile(data, size);
    if (!f) return 0;
    DuvAvoviPlotData plots;
    if (plots.loadBinary(f)) {
        for (int i = 0; i < plots.plots.count; i++) {
            PlotData* p = plots.plots.vec[i];
            plots.getPlotDataFromId(p->properties.getI("id", -1));
        }
        if (plots.plots.count) plots.delPlotData(plots.plots.vec[0]);
        FILE* out = fopen("/dev/null", "wb");
        if (out) {
            plots.saveBinary(out);
            fclose(out);
        }
    }
    fclose(f);
    return 0;
}
