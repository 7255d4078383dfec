// Mechanism texts: parse, allocate the parameters, compile, and a short simulation.
#include "fuzz_support.h"
#include "kineticbase.h"
#include "kineticbase_vm.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text = fuzzText(data, size);
    KineticSystem s;
    int r = s.reactionsAddByFullText(text.c_str());
    KineticSystem::parseIsEmpty();
    // Ends here unless the parser returned exactly 1 and gave at most 200 reagents.
    if (r != 1 || s.reagentCount() > 200) return 0;
    KineticExperiment* e = s.newExperiment();
    e->mixsteps[0].duration = 1.0;
    s.allocParameterInfo(nullptr);
    // The second allocation starts from the table that the first one was saved into.
    ZHashTable store(8);
    s.saveParameterInfo(store);
    s.allocParameterInfo(&store);
    s.compile();
    // With 41 to 200 reagents the system is compiled but not simulated.
    if (s.vmd && s.reagentCount() <= 40) s.simulate(1, 4);
    return 0;
}
