// Kinetic system records: a load, then what a user does next (simulate, save).
#include <cstdio>

#include "fuzz_support.h"
#include "kineticbase.h"
#include "kineticbase_vm.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FILE* f = fuzzMemFile(data, size);
    if (!f) return 0;
    KineticSystem s;
    if (s.loadBinary(f) && s.vmd && s.reagentCount() <= 64) {
        for (int i = 0; i < s.experiments.count; i++) {
            KineticExperiment* e = s.experiments.vec[i];
            // A bounded run: long or stiff damaged models must not make a slow input.
            for (int m = 0; m < e->mixstepCount; m++) {
                if (!(e->mixsteps[m].duration <= 10.0)) e->mixsteps[m].duration = 10.0;
            }
        }
        s.simulate(1, 8);
        for (int i = 0; i < s.experiments.count; i++) s.experiments.vec[i]->computeSSEPerObservable(ntNone, nullptr);
    }
    fclose(f);
    FILE* out = fopen("/dev/null", "wb");
    if (out) {
        s.saveBinary(out);
        fclose(out);
    }
    return 0;
}
