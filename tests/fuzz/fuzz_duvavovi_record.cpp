// The DuvAvovi record: a load (which sorts the sets by the best fit's parameters and
// builds the normalized set), then what the user does next: the text report, the
// extreme values of each parameter, a scatter plot of the first three, a save.
#include <cstdio>
#include <string>

#include "fuzz_support.h"
#include "kin_duvavovi2.h"

namespace {

void explore(DuvAvoviData& d) {
    std::string report = fuzzWriteFile("report.txt", nullptr, 0);
    d.saveText(report.c_str());
    char* names[3] = {nullptr, nullptr, nullptr};
    for (int i = 0; i < d.bestFit.paramTotal(); i++) {
        ParamInfo* p = d.bestFit.paramByOrder(i);
        if (!p) continue;
        if (i < 3) names[i] = p->name;
        d.getMinParamValueForChi2Threshold(p->name, 1e300, nullptr, true, false);
        d.getMaxParamValueForChi2Threshold(p->name, 1e300, nullptr, true, true);
    }
    d.isWellConstrained(nullptr);
    if (names[2]) d.newScatterPlot(0.5, names);
    FitSet* within = d.createFitSetForChi2Threshold(0.5, 0);
    if (within) {
        within->clear(false);
        delete within;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FILE* f = fuzzMemFile(data, size);
    if (!f) return 0;
    DuvAvoviData* d = new DuvAvoviData;
    if (d->loadBinary(f)) {
        explore(*d);
        FILE* out = fopen("/dev/null", "wb");
        if (out) {
            d->saveBinary(out);
            fclose(out);
        }
    }
    fclose(f);
    delete d;
    return 0;
}
